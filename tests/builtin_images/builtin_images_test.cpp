// The built-in image table linked into the program: the header and offsets stay inside the block,
// every entry decodes to its size, the pictures hold something, and the debug font's atlas has ink
// in the cells of the glyph table and none outside them.
#include "builtin_images/builtin_images.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "assets/font.h"
#include "assets/image_decode.h"

namespace {

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

struct Entry {
  const uint8_t* data;
  uint32_t size;
};
Entry EntryAt(int i) {
  const uint8_t* t = BuiltinImages_Data();
  return {t + U32(t + 8 + 8 * i), U32(t + 4 + 8 * i)};
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB
};
Decoded Decode(int i) {
  Entry e = EntryAt(i);
  Decoded d;
  uint32_t* p = PNG_Decode(e.data, e.size, &d.width, &d.height, false);
  if (p) d.pixels.assign(p, p + size_t(d.width) * size_t(d.height));
  PNG_Release(p);
  return d;
}

TEST(BuiltinImages, LayoutStaysInsideTheBlock) {
  const uint8_t* t = BuiltinImages_Data();
  size_t size = BuiltinImages_Size();
  ASSERT_GE(size, 256u);
  ASSERT_EQ(U32(t), uint32_t(kBuiltinImageCount));
  uint32_t end = 256;
  for (int i = 0; i < kBuiltinImageCount; i++) {
    uint32_t s = U32(t + 4 + 8 * i), off = U32(t + 8 + 8 * i);
    EXPECT_GE(off, end) << "entry " << i << " overlaps the header or the entry before it";
    EXPECT_GT(s, 0u) << i;
    EXPECT_LE(uint64_t(off) + s, size) << i;
    end = off + s;
  }
}

TEST(BuiltinImages, EveryEntryDecodesToItsSize) {
  for (int i = 0; i < kBuiltinImageCount; i++) {
    int w = 64, h = 64;
    if (i == 15) w = 256, h = 128;
    if (i == 16) w = h = 1024;
    if (i == 17) w = 1920, h = 1080;
    Decoded d = Decode(i);
    EXPECT_EQ(d.width, w) << "entry " << i;
    EXPECT_EQ(d.height, h) << "entry " << i;
    if (i >= 16) continue;
    // Shapes and the font are white, with something drawn in alpha, and clear in the corner.
    bool ink = false;
    for (uint32_t p : d.pixels) ink = ink || (p >> 24) > 128;
    EXPECT_TRUE(ink) << "entry " << i << " is empty";
    ASSERT_FALSE(d.pixels.empty());
    EXPECT_EQ(d.pixels[0] >> 24, 0u) << "entry " << i;
  }
}

// Overlapping or out-of-image cells would draw pieces of neighbouring glyphs.
TEST(BuiltinImages, DebugGlyphCellsLieInTheImageWithoutOverlapping) {
  std::vector<int> owner(size_t(256) * 128, -1);
  for (int c = 1; c < 105; c++) {  // the space (never drawn) sits at the image's edge
    const uint8_t* g = kDebugGlyphTable[c];
    EXPECT_GE(g[2], 4) << "character " << (32 + c);
    EXPECT_LE(g[2], 18) << "character " << (32 + c);
    ASSERT_LE(g[0] + g[2], 256) << "character " << (32 + c);
    ASSERT_LE(g[1] + g[3], 128) << "character " << (32 + c);
    for (int y = g[1]; y < g[1] + g[3]; y++)
      for (int x = g[0]; x < g[0] + g[2]; x++) {
        int& o = owner[size_t(y) * 256 + size_t(x)];
        ASSERT_EQ(o, -1) << "characters " << (32 + o) << " and " << (32 + c) << " overlap at " << x << ", "
                         << y;
        o = c;
      }
  }
}

TEST(BuiltinImages, DebugFontInkStaysInTheGlyphCells) {
  Decoded d = Decode(kBuiltinImageDebugFont);
  ASSERT_EQ(d.pixels.size(), size_t(256) * 128);
  std::vector<bool> inCell(d.pixels.size(), false);
  for (int c = 0; c < 105; c++) {
    const uint8_t* g = kDebugGlyphTable[c];
    bool ink = false;
    for (int y = g[1]; y < g[1] + g[3] && y < 128; y++)
      for (int x = g[0]; x < g[0] + g[2] && x < 256; x++) {
        inCell[size_t(y) * 256 + size_t(x)] = true;
        ink = ink || (d.pixels[size_t(y) * 256 + size_t(x)] >> 24) > 0;
      }
    EXPECT_EQ(ink, c != 0) << "character " << (32 + c);  // the space is blank, the rest are drawn
  }
  for (size_t i = 0; i < d.pixels.size(); i++) {
    if (inCell[i]) continue;
    ASSERT_EQ(d.pixels[i] >> 24, 0u) << "ink outside the cells at " << i % 256 << ", " << i / 256;
  }
}

}  // namespace
