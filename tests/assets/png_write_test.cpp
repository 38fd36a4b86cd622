// PNG files written into the save area and read back with libpng, and the 2 x 2 downsampling that
// the decoder applies under a texture scale.
#include "assets/png_write.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include "core/console.h"
#include "lib/save_area.h"
#include "assets/image_decode.h"
#include "tests/support/builtin_call.h"

namespace {

struct Read {
  bool ok = false;
  int w = 0, h = 0, depth = 0, colourType = -1;
  std::vector<uint8_t> rgba;
};

// Reads an 8-bit RGBA file with the plain libpng reader (no conversions asked for).
Read ReadRgbaFile(const std::string& path) {
  Read out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    out.ok = false;
    return out;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.w = int(png_get_image_width(png, info));
  out.h = int(png_get_image_height(png, info));
  out.depth = png_get_bit_depth(png, info);
  out.colourType = png_get_color_type(png, info);
  out.rgba.resize(size_t(out.w) * out.h * 4);
  std::vector<png_bytep> rows(size_t(out.h));
  for (int y = 0; y < out.h; y++) rows[size_t(y)] = out.rgba.data() + size_t(y) * out.w * 4;
  if (out.colourType == PNG_COLOR_TYPE_RGB_ALPHA && out.depth == 8) png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  out.ok = true;
  return out;
}

class PngWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TEST_TMPDIR");
    folder = std::string(tmp ? tmp : "/tmp") + "/kq_png_write_" + std::to_string(getpid()) + "/";
    LoadSave_SetFoldersForTest(folder.c_str(), folder.c_str());
  }
  void TearDown() override { LoadSave_SetFoldersForTest(nullptr, nullptr); }
  std::string folder;
};

TEST_F(PngWrite, RgbaRowsComeBackAsAnEightBitRgbaFile) {
  // 1 x 1 and a 3 x 2 picture with every channel different, into a folder that does not exist yet.
  const uint8_t one[4] = {10, 20, 30, 40};
  ASSERT_TRUE(write_png_file("one.png", one, 1, 1));
  Read r = ReadRgbaFile(folder + "one.png");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.w, 1);
  EXPECT_EQ(r.depth, 8);
  EXPECT_EQ(r.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(r.rgba, std::vector<uint8_t>(one, one + 4));

  std::vector<uint8_t> px(3 * 2 * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 11);
  ASSERT_TRUE(write_png_file("shots/deeper/six.png", px.data(), 3, 2));
  r = ReadRgbaFile(folder + "shots/deeper/six.png");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.h, 2);
  EXPECT_EQ(r.rgba, px);

  // 0xAARRGGBB words, kept or made opaque.
  const uint32_t argb[2] = {0x80112233u, 0x00FFFFFFu};
  ASSERT_TRUE(PNG_WriteArgbFile("argb.png", argb, 2, 1, false));
  r = ReadRgbaFile(folder + "argb.png");
  EXPECT_EQ(r.rgba, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x80, 0xFF, 0xFF, 0xFF, 0x00}));
  ASSERT_TRUE(PNG_WriteArgbFile("argb.png", argb, 2, 1, true));
  r = ReadRgbaFile(folder + "argb.png");
  EXPECT_EQ(r.rgba[3], 255);
  EXPECT_EQ(r.rgba[7], 255);
}

TEST_F(PngWrite, RefusedNamesAndEmptySizesWriteNothing) {
  const uint8_t px[4] = {1, 2, 3, 4};
  EXPECT_FALSE(write_png_file("/etc/kq_png_write_should_not_exist.png", px, 1, 1));
  struct stat st;
  EXPECT_NE(stat("/etc/kq_png_write_should_not_exist.png", &st), 0);
  EXPECT_FALSE(write_png_file("../outside.png", px, 1, 1));
  EXPECT_NE(stat((folder + "../outside.png").c_str(), &st), 0);
  EXPECT_FALSE(write_png_file("empty.png", px, 0, 1));
  EXPECT_FALSE(write_png_file("empty.png", px, 1, -3));
  EXPECT_FALSE(write_png_file(nullptr, px, 1, 1));
  EXPECT_FALSE(write_png_file("null.png", nullptr, 1, 1));
  EXPECT_NE(stat((folder + "empty.png").c_str(), &st), 0);
}

// A size libpng refuses fails in the header step, which names itself on the release console; the
// file that was there before is kept. A file that cannot be opened fails without a word of its own.
TEST_F(PngWrite, ALibraryFailureNamesItsStep) {
  const uint8_t old[4] = {9, 9, 9, 9};
  ASSERT_TRUE(write_png_file("wide.png", old, 1, 1));
  std::vector<uint8_t> row(size_t(PNG_USER_WIDTH_MAX + 1) * 4);
  kqtest::CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  EXPECT_FALSE(write_png_file("wide.png", row.data(), PNG_USER_WIDTH_MAX + 1, 1));
  ReleaseConsole = saved;
  EXPECT_EQ(console.writes, std::vector<std::string>{"[write_png_file] Error during writing header\n"});
  EXPECT_EQ(ReadRgbaFile(folder + "wide.png").rgba, std::vector<uint8_t>(old, old + 4));

  ASSERT_TRUE(write_png_file("taken/x.png", old, 1, 1));
  ReleaseConsole = &console;
  console.writes.clear();
  EXPECT_FALSE(write_png_file("taken/x.png/y.png", old, 1, 1));  // a file where a folder would be
  ReleaseConsole = saved;
  for (const std::string& w : console.writes) EXPECT_EQ(w.find("[write_png_file]"), std::string::npos) << w;
}

TEST(ImageDownsample, AveragesTwoByTwoBlocks) {
  // A 4 x 4 image, left half white and right half black, halves to a white and a black column.
  std::vector<uint32_t> img(16);
  for (int i = 0; i < 16; i++) img[size_t(i)] = (i % 4) < 2 ? 0xFFFFFFFFu : 0xFF000000u;
  std::vector<uint32_t> out(4, 0x12345678u);
  Image_Downsample(2, 2, out.data(), 4, 4, img.data());
  EXPECT_EQ(out, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u}));

  struct Case {
    uint32_t a, b, c, d, want;
  };
  // Channels truncate separately; four opaque pixels stay opaque.
  for (Case k : {Case{0xFF010203u, 0xFF010203u, 0xFF010203u, 0xFF000000u, 0xFF000102u},
                 Case{0x00000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xBF000000u},
                 Case{0x40FF0000u, 0x40FF0000u, 0x40FF0000u, 0x40FF0000u, 0x40FF0000u}}) {
    const uint32_t src[4] = {k.a, k.b, k.c, k.d};
    uint32_t dst = 0;
    Image_Downsample(1, 1, &dst, 2, 2, src);
    EXPECT_EQ(dst, k.want) << std::hex << k.a;
  }

  // In place, with sizes that are not halves: every block stays inside the source.
  std::vector<uint32_t> odd(5 * 3);
  for (size_t i = 0; i < odd.size(); i++) odd[i] = 0xFF000000u | uint32_t(i * 4);
  Image_Downsample(2, 1, odd.data(), 5, 3, odd.data());
  EXPECT_EQ(odd[0], 0xFF000000u | ((0 + 4 + 20 + 24) / 4));
  EXPECT_EQ(odd[1], 0xFF000000u | ((8 + 12 + 28 + 32) / 4));  // x = 1 starts at column 2 (step 2.5)
  // A source of one column or row repeats its edge; a larger destination is refused.
  const uint32_t column[2] = {0xFF000008u, 0xFF000004u};
  uint32_t one = 0;
  Image_Downsample(1, 1, &one, 1, 2, column);
  EXPECT_EQ(one, 0xFF000006u);
  uint32_t untouched[4] = {7, 7, 7, 7};
  Image_Downsample(2, 2, untouched, 1, 1, column);
  EXPECT_EQ(untouched[0], 7u);
}

}  // namespace
