// Fonts rendered at run time from a font file (DejaVu from fonts-dejavu-core) and the glyph cache.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "assets/asset_files.h"
#include "assets/font.h"
#include "tests/assets/asset_test_util.h"

using namespace assettest;

// Test access to the cache (font_freetype.cpp).
bool GlyphCache_Cached(const GlyphCacheState* c, int32_t glyphIndex);
// Declared by hand here, so a change to the definition's signature has to be repeated on this
// line.
int32_t GlyphCache_CellCount(const GlyphCacheState* c);

namespace {

// Fails only if the file can't be opened. A read error ends the loop just as the end of the file
// does, and what was read so far is returned with true.
bool ReadPlain(const char* name, std::string* bytes) {
  FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  bytes->clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  std::fclose(f);
  return true;
}

class FileFonts : public ::testing::Test {
 protected:
  // The reader must be in place before a test calls Font_Add, since the font file is read through
  // it.
  void SetUp() override {
    AssetFile_SetReader(ReadPlain);
    Font_Init();
  }
  // The reader, cache size and anti-alias flag are global, so they go back to the values other
  // tests expect, such as the 1024-pixel texture. The fonts go first, while the gfx member still
  // exists: it is destroyed only after TearDown returns.
  void TearDown() override {
    Font_Init();
    AssetFile_SetReader(nullptr);
    Font_SetCacheTextureSize(1024);
    Font_SetAddAntiAlias(true);
  }
  FakeGfx gfx;
};

TEST_F(FileFonts, AddRecordsItsRangeAndEveryCharacterOfTheFont) {
  // The range is cut to 0..255, so -5 becomes 0 and 300 becomes 255. It is only recorded and
  // doesn't limit which characters can be drawn.
  int32_t i = Font_Add(DejaVuPath().c_str(), 12, false, false, -5, 300);
  CFontKQ* f = Font_Data(i);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetFirst(), 0);
  EXPECT_EQ(f->GetLast(), 255);
  EXPECT_GT(f->GetGlyphCount(), 1000);
  EXPECT_NE(f->GetGlyph(0x4E8), nullptr);  // well past `last`
  EXPECT_GT(f->TextWidth(Utf16("Hello").data()), 20);
  EXPECT_GT(f->GetLineHeight(), 12);
  EXPECT_EQ(gfx.textures.at(f->GetTextureId()).width, 1024);
}

TEST_F(FileFonts, MissingFileMeasuresNothing) {
  testing::internal::CaptureStdout();
  int32_t i = Font_Add("no-such-font.ttf", 12, false, false, 32, 128);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "FreeType :: unable to find font file no-such-font.ttf\n");
  // A failed load still takes a slot. The font in it measures 0 and draws nothing, so callers can
  // use the index without a special case.
  ASSERT_TRUE(Font_Exists(i));
  EXPECT_EQ(Font_Data(i)->TextWidth(Utf16("abc").data()), 0);
  Font_Data(i)->Draw(0, 0, Utf16("abc").data(), 0xFFFFFF, 1);
  EXPECT_TRUE(gfx.vertices.empty());
}

TEST_F(FileFonts, NotAFontFile) {
  testing::internal::CaptureStdout();
  // A file that can be read but holds no font: the reader succeeds and the error comes from the
  // library, unlike the missing file above.
  int32_t i = Font_Add("/etc/hostname", 12, false, false, 32, 128);
  std::string out = testing::internal::GetCapturedStdout();
  // The library's code, in eight hexadecimal digits and in decimal, and the file.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      out, m,
      std::regex(
          "FreeType :: error = ([0-9a-f]{8})\\(([0-9]+)\\) :: Unable to open font file /etc/hostname\n")))
      << out;
  // Both groups must give the same number when read in their own base, as 0000000a and 10 would.
  EXPECT_EQ(std::stol(m[1].str(), nullptr, 16), std::stol(m[2].str())) << out;
  EXPECT_NE(m[2].str(), "0");
  EXPECT_EQ(Font_Data(i)->GetGlyphCount(), 0);
}

TEST_F(FileFonts, GoldenHello) {
  CFontKQ* f = Font_Data(Font_Add(DejaVuPath().c_str(), 14, false, false, 32, 128));
  f->Draw(3, 1, Utf16("Hello, açaí").data(), 0xFFFFFF, 1);
  // No flush means that all glyphs of the line found a cell without one of this frame being
  // reused.
  EXPECT_EQ(gfx.flushes, 0);
  std::vector<uint32_t> canvas = gfx.Render(110, 24, 0xFF402020);
  EXPECT_EQ(MatchGolden(canvas, 110, 24, "font_add_hello"), "");
}

TEST_F(FileFonts, GlyphsRenderOnceAcrossFrames) {
  CFontKQ* f = Font_Data(Font_Add(DejaVuPath().c_str(), 12, false, false, 32, 128));
  for (int frame = 0; frame < 5; frame++) {
    gfx.frame = frame;
    f->Draw(0, 0, Utf16("aaa").data(), 0xFFFFFF, 1);
  }
  // Five frames of three letters ask for the same glyph 15 times. Only the first request writes to
  // the texture; the others find it cached.
  EXPECT_EQ(gfx.updates, 1);
}

TEST_F(FileFonts, FullCacheFlushesBeforeReusingACellOfThisFrame) {
  // A small cache: (64 - 4) / (cell + 2) cells each way for a 12-point face.
  Font_SetCacheTextureSize(64);
  CFontKQ* f = Font_Data(Font_Add(DejaVuPath().c_str(), 12, false, false, 32, 128));
  int32_t cells = GlyphCache_CellCount(f->GetCache());
  ASSERT_GT(cells, 0);
  std::string text;
  // One character more than there are cells, each different: with 9 cells this would be A to J.
  // The last one has to take a cell that quads of this frame still use, so those must be flushed
  // before its pixels are overwritten.
  for (int i = 0; i <= cells; i++) text += char('A' + i);
  f->Draw(0, 0, Utf16(text).data(), 0xFFFFFF, 1);
  EXPECT_EQ(gfx.flushes, 1);
  // Each glyph was drawn with its own image: the flushed quads kept the texture as it was.
  std::vector<uint32_t> canvas = gfx.Render(400, 30, 0xFF000000);
  int lit = 0;
  for (uint32_t p : canvas) lit += (p & 0xFF) > 128;
  // Asks for more than 20 bright pixels per glyph on average, so blank or lost glyphs show up.
  // White on black makes the low byte enough to judge by.
  EXPECT_GT(lit, 20 * (cells + 1));
  // The next frame refills cells stamped in the last one without flushing.
  gfx.frame = 1;
  std::string next;
  for (int i = 0; i < cells; i++) next += char('a' + i);
  f->Draw(0, 0, Utf16(next).data(), 0xFFFFFF, 1);
  // The counter runs on from the first frame, so 1 means that no further flush took place.
  EXPECT_EQ(gfx.flushes, 1);
}

TEST_F(FileFonts, CacheSizeAffectsOnlyLaterFonts) {
  CFontKQ* first = Font_Data(Font_Add(DejaVuPath().c_str(), 12, false, false, 32, 128));
  Font_SetCacheTextureSize(128);
  CFontKQ* second = Font_Data(Font_Add(DejaVuPath().c_str(), 12, false, false, 32, 128));
  EXPECT_EQ(gfx.textures.at(first->GetTextureId()).width, 1024);
  EXPECT_EQ(gfx.textures.at(second->GetTextureId()).width, 128);
}

TEST_F(FileFonts, CellLargerThanTheTextureDrawsNothing) {
  // By the formula above, (16 - 4) / (cell + 2) is 0 in whole numbers once a cell is larger than
  // 10 pixels, as it is at 40 points.
  Font_SetCacheTextureSize(16);
  CFontKQ* f = Font_Data(Font_Add(DejaVuPath().c_str(), 40, false, false, 32, 128));
  EXPECT_EQ(GlyphCache_CellCount(f->GetCache()), 0);
  // Measuring needs no cell, so the text keeps its width though it can't be drawn.
  EXPECT_GT(f->TextWidth(Utf16("W").data()), 0);
  f->Draw(0, 0, Utf16("WW").data(), 0xFFFFFF, 1);
  EXPECT_TRUE(gfx.vertices.empty());
}

TEST_F(FileFonts, AntiAliasOffGivesOnOffAlpha) {
  Font_SetAddAntiAlias(false);
  CFontKQ* f = Font_Data(Font_Add(DejaVuPath().c_str(), 16, false, false, 32, 128));
  EXPECT_EQ(f->GetAntiAlias(), 0);
  f->Draw(0, 0, Utf16("Qg@").data(), 0xFFFFFF, 1);
  std::set<uint32_t> alphas;
  for (uint32_t p : gfx.textures.at(f->GetTextureId()).pixels) alphas.insert(p >> 24);
  // The sets must be equal, so both values have to occur: 255 inside the glyphs, 0 around them,
  // and nothing between.
  EXPECT_EQ(alphas, (std::set<uint32_t>{0, 255}));
}

}  // namespace
