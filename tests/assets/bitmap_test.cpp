// TBitmap (BMP blocks) and BitmapLoader.
#include "assets/bitmap.h"

#include <cstring>

#include <gtest/gtest.h>

#include "gamedata/le_bytes.h"

namespace {

// A BMP file: 54-byte header, optional palette, bottom-up rows.
std::vector<uint8_t> Bmp(int w, int h, int bits, const std::vector<uint8_t>& palette,
                         const std::vector<uint8_t>& rows, uint32_t offsetDelta = 0) {
  // The two headers take 14 + 40 = 54 bytes. Starting from zeros leaves each field not written
  // below at 0, which includes the compression field, so the pixels are plain.
  std::vector<uint8_t> f(54, 0);
  f[0] = 'B', f[1] = 'M';
  // The pixel offset normally points just past the palette; offsetDelta moves it away from the
  // real rows to make a damaged file.
  Le_WriteU32(&f[10], uint32_t(54 + palette.size()) + offsetDelta);
  Le_WriteU32(&f[14], 40);
  Le_WriteU32(&f[18], uint32_t(w));
  // The cast keeps a negative height as its two's complement bits, so a reader taking the field as
  // signed sees -2 again.
  Le_WriteU32(&f[22], uint32_t(h));
  Le_WriteU16(&f[26], 1);
  Le_WriteU16(&f[28], uint16_t(bits));
  f.insert(f.end(), palette.begin(), palette.end());
  f.insert(f.end(), rows.begin(), rows.end());
  // The file size is written last because it is known only once palette and rows are in.
  Le_WriteU32(&f[2], uint32_t(f.size()));
  return f;
}

TEST(TBitmap, LockAllocatesTheBlockAndAnswersTheRow) {
  TBitmap b;
  b.SetWidth(10);
  b.SetHeight(10);
  uint8_t* row = nullptr;
  int32_t stride = 0;
  // Nothing was allocated before this call. Ten 4-byte pixels make a stride of 40, so the block is
  // 52 + 10 * 40 = 452 bytes and row 2 begins 80 bytes into the pixels.
  uint8_t* pixels = b.Lock(2, &row, &stride);
  EXPECT_EQ(b.BlockSize(), 452u);
  EXPECT_EQ(stride, 40);
  EXPECT_EQ(row, pixels + 80);
  EXPECT_EQ(b.Block() + 52, pixels);
}

TEST(TBitmap, StrideRule) {
  struct Case {
    int width, format, stride;
  };
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and become 12, and
  // 33 one-bit pixels take 5 bytes and become 8.
  for (Case c : {Case{3, BMP_FMT_24, 12}, Case{1, BMP_FMT_1, 4}, Case{33, BMP_FMT_1, 8},
                 Case{5, BMP_FMT_32, 20}, Case{3, BMP_FMT_16, 8}}) {
    EXPECT_EQ(Bitmap_Stride(c.width, c.format), c.stride) << c.width << " " << c.format;
  }
}

TEST(TBitmap, EightBitFileBecomesThirtyTwoBitTopRowFirst) {
  std::vector<uint8_t> palette(256 * 4, 0);
  // Palette entries are 4 bytes in the order blue, green, red, unused, so entry 1 starts at byte
  // 4.
  palette[4] = 0x30, palette[5] = 0x20, palette[6] = 0x10;  // 1: rgb 10 20 30
  // Rows of 4 bytes (2 pixels + padding), bottom row first: bottom (1, 0), top (0, 1).
  std::vector<uint8_t> file = Bmp(2, 2, 8, palette, {1, 0, 0, 0, 0, 1, 0, 0});
  BitmapStream s{file.data(), file.size(), 0};
  TBitmap b;
  b.LoadFromStream(&s);
  ASSERT_EQ(b.GetFormat(), BMP_FMT_32);
  ASSERT_EQ(b.GetWidth(), 2);
  uint8_t* row = nullptr;
  int32_t stride = 0;
  b.Lock(0, &row, &stride);
  // Two 32-bit pixels fill a row of 8 bytes without padding, so p[2] and p[3] are the second row.
  const uint32_t* p = reinterpret_cast<const uint32_t*>(row);
  EXPECT_EQ(p[0], 0xFF000000u);
  EXPECT_EQ(p[1], 0xFF102030u);
  EXPECT_EQ(p[2], 0xFF102030u);
  EXPECT_EQ(p[3], 0xFF000000u);
}

TEST(TBitmap, BadFilesLeaveItEmpty) {
  // Three 24-bit pixels need 9 bytes, padded to 12, so two rows are 24 bytes.
  std::vector<uint8_t> rows(12 * 2, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> shortRows = Bmp(3, 2, 24, {}, rows);
  // Losing 5 bytes leaves the last stored row incomplete, though the header still promises both.
  shortRows.resize(shortRows.size() - 5);
  std::vector<Case> cases = {
      {"not BM", {'X', 'Y', 1, 2, 3}},           {"pixel offset past the end", Bmp(3, 2, 24, {}, rows, 1000)},
      {"rows past the end", shortRows},          {"negative height", Bmp(3, -2, 24, {}, rows)},
      {"too wide", Bmp(20000, 1, 24, {}, rows)}, {"header only", std::vector<uint8_t>{'B', 'M', 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitmapStream s{c.file.data(), c.file.size(), 0};
    TBitmap b;
    b.LoadFromStream(&s);
    EXPECT_EQ(b.Block(), nullptr);
    EXPECT_EQ(b.GetWidth(), 0);
  }
}

TEST(BitmapLoader, OneImageCopiesThePixels) {
  const uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};
  BitmapLoader* loader = BitmapLoader_Create(pixels, 3, 2);
  EXPECT_FALSE(loader->HasSeparateImages());
  EXPECT_EQ(loader->GetImageCount(), 1);
  EXPECT_EQ(loader->GetImage(1), nullptr);
  IBitmap* image = loader->GetImage(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetFormat(), BMP_FMT_32);
  EXPECT_EQ(image->GetWidth(), 3);
  EXPECT_EQ(image->GetHeight(), 2);
  uint8_t* row = nullptr;
  int32_t stride = 0;
  image->Lock(0, &row, &stride);
  // The stride is exactly 3 * 4 = 12 bytes, so one comparison can cover both rows.
  EXPECT_EQ(std::memcmp(row, pixels, sizeof pixels), 0);
  // A copy keeps its pixels where they were in the source's block.
  TBitmap copy;
  copy.Assign(image);
  uint8_t* copyRow = nullptr;
  copy.Lock(0, &copyRow, &stride);
  EXPECT_EQ(std::memcmp(copyRow, pixels, sizeof pixels), 0);
  copy.Assign(&copy);  // to itself: unchanged
  ASSERT_NE(copy.Block(), nullptr);
  // The row is asked for again, so the comparison reads the block the copy holds after assigning
  // to itself.
  copy.Lock(0, &copyRow, &stride);
  EXPECT_EQ(std::memcmp(copyRow, pixels, sizeof pixels), 0);
  delete image;
  delete loader;
}

}  // namespace
