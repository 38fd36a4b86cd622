// The three image decoders over small images made here, and damaged images, each a clean failure.
#include <gtest/gtest.h>
#include <png.h>

#include "gfx/texture.h"
#include "assets/image_decode.h"
#include "tests/assets/asset_test_util.h"

using namespace assettest;

namespace {

// Owns the pixels of one decode and frees them when the test leaves, also through a failed ASSERT.
// A failed decode leaves a null pointer, which Image_Free is given too. Copying a Decoded would
// free the same pixels twice, so pass it by reference, as Take does.
struct Decoded {
  uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  ~Decoded() { Image_Free(pixels); }
};

// Copies the pixels, so call it only after the pointer was checked for null.
std::vector<uint32_t> Take(const Decoded& d) { return std::vector<uint32_t>(d.pixels, d.pixels + d.w * d.h); }

TEST(PngDecode, FormsComeOutAsEightBitBgra) {
  struct Case {
    const char* what;
    PngSpec spec;
    std::vector<uint32_t> expected;
  };
  PngSpec grey{3, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255, 10, 20, 30}, {}, {}};
  // The last list gives alpha per palette entry: entry 0 is red with alpha 0, entry 1 blue with
  // alpha 200, which is 0xC8 in the expected pixels.
  PngSpec palette{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {255, 0, 0, 0, 0, 255}, {0, 200}};
  PngSpec paletteOpaque{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {255, 0, 0, 0, 0, 255}, {}};
  PngSpec rgba{1, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4}, {}, {}};
  // 16-bit samples are stored high byte first and only that byte survives: 0x1234 becomes 0x12.
  PngSpec rgb16{1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {}, {}};
  // One byte holds all eight pixels, leftmost in the highest bit. 0xA0 is 10100000, so pixels 0
  // and 2 are white.
  PngSpec grey1{8, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0}, {}, {}};
  // Grey 0x8000 becomes 0x80 in all three colour channels, and alpha 0x4000 becomes 0x40.
  PngSpec greyAlpha16{1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x80, 0, 0x40, 0}, {}, {}};
  std::vector<Case> cases = {
      {"grey 3x2", grey, {0xFF000000, 0xFF808080, 0xFFFFFFFF, 0xFF0A0A0A, 0xFF141414, 0xFF1E1E1E}},
      {"palette with tRNS", palette, {0x00FF0000, 0xC80000FF}},
      {"palette without tRNS", paletteOpaque, {0xFFFF0000, 0xFF0000FF}},
      {"rgba", rgba, {0x04010203}},
      {"16-bit rgb", rgb16, {0xFF12569A}},
      {"1-bit grey",
       grey1,
       {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}},
      {"16-bit grey alpha", greyAlpha16, {0x40808080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = EncodePng(c.spec);
    Decoded d;
    d.pixels = PNG_Decode(file.data(), file.size(), &d.w, &d.h, false);
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.w, c.spec.width);
    EXPECT_EQ(d.h, c.spec.height);
    EXPECT_EQ(Take(d), c.expected);
  }
}

TEST(PngDecode, TextureScaleHalvesUntilOneSideIsOne) {
  struct Case {
    int w, h, scale, ew, eh;
  };
  // Halving rounds down, so 101 x 60 becomes 50 x 30. At scale 4 the 3 x 3 image is halved once to
  // 1 x 1 and then stops, since a side has reached 1.
  for (Case c : {Case{101, 60, 2, 50, 30}, Case{3, 3, 4, 1, 1}, Case{8, 8, 1, 8, 8}}) {
    PngSpec s{c.w, c.h, PNG_COLOR_TYPE_GRAY, 8, std::vector<uint8_t>(size_t(c.w * c.h), 100), {}, {}};
    std::vector<uint8_t> file = EncodePng(s);
    GR_Texture_SetGlobalScale(c.scale);
    int gw, gh;
    ASSERT_TRUE(PNG_GetSize(file.data(), file.size(), &gw, &gh, true));
    Decoded d;
    d.pixels = PNG_Decode(file.data(), file.size(), &d.w, &d.h, true);
    // The scale is global and would otherwise shrink later decodes that ask for texture scaling.
    GR_Texture_SetGlobalScale(1);
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.w, c.ew);
    EXPECT_EQ(d.h, c.eh);
    if (c.scale == 2) {
      EXPECT_EQ(gw, c.ew);
    }
    // The image is one flat grey, 100 or 0x64, so the value holds however the pixels are combined
    // while shrinking.
    EXPECT_EQ(d.pixels[0], 0xFF646464u);
  }
}

TEST(PngDecode, TwoDecodesDoNotShareState) {
  PngSpec a{1, 1, PNG_COLOR_TYPE_GRAY, 8, {10}, {}, {}}, b{1, 1, PNG_COLOR_TYPE_GRAY, 8, {20}, {}, {}};
  std::vector<uint8_t> fa = EncodePng(a), fb = EncodePng(b);
  Decoded da, db;
  // Both results are kept and read only after the second decode. With a shared buffer, the first
  // would show 20 instead of 10.
  da.pixels = PNG_Decode(fa.data(), fa.size(), &da.w, &da.h, false);
  db.pixels = PNG_Decode(fb.data(), fb.size(), &db.w, &db.h, false);
  ASSERT_TRUE(da.pixels && db.pixels);
  EXPECT_EQ(da.pixels[0], 0xFF0A0A0Au);
  EXPECT_EQ(db.pixels[0], 0xFF141414u);
}

TEST(JpegDecode, GreyAndColour) {
  std::vector<uint8_t> greySamples(16 * 8, 77);
  std::vector<uint8_t> grey = EncodeJpeg(16, 8, 1, greySamples);
  Decoded g;
  g.pixels = JPEG_Decode(grey.data(), grey.size(), &g.w, &g.h);
  ASSERT_NE(g.pixels, nullptr);
  EXPECT_EQ(g.w, 16);
  EXPECT_EQ(g.h, 8);
  // A flat grey picture comes back exactly: 77 is 0x4D in each colour channel.
  for (uint32_t p : Take(g)) EXPECT_EQ(p, 0xFF4D4D4Du);

  std::vector<uint8_t> rgb;
  for (int i = 0; i < 16 * 16; i++) rgb.insert(rgb.end(), {200, 40, 90});
  std::vector<uint8_t> colour = EncodeJpeg(16, 16, 3, rgb);
  Decoded c;
  c.pixels = JPEG_Decode(colour.data(), colour.size(), &c.w, &c.h);
  ASSERT_NE(c.pixels, nullptr);
  // Pixel (5, 5) of the 16-wide picture is index 5 * 16 + 5 = 85. Colour passes through JPEG's
  // luma and chroma form and is rounded, so the channels get a tolerance of 3.
  uint32_t p = c.pixels[5 * 16 + 5];
  EXPECT_EQ(p >> 24, 0xFFu);
  EXPECT_NEAR(int(p >> 16 & 0xFF), 200, 3);
  EXPECT_NEAR(int(p >> 8 & 0xFF), 40, 3);
  EXPECT_NEAR(int(p & 0xFF), 90, 3);
}

TEST(GifDecode, TransparentIndexAndFrameSmallerThanScreen) {
  GifSpec s;
  s.screenWidth = 4;
  s.screenHeight = 3;
  s.left = 1;
  s.top = 1;
  s.width = 2;
  s.height = 2;
  s.indices = {0, 5, 5, 1};
  // Eight entries of 3 bytes, red first, so entry n starts at byte 3 * n: entry 1 at 3 and entry 5
  // at 15.
  std::vector<uint8_t> map(8 * 3, 0);
  map[3] = 255;                           // 1: red
  map[15] = 1, map[16] = 2, map[17] = 3;  // 5
  s.globalMap = map;
  s.transparent = 5;
  std::vector<uint8_t> file = EncodeGif(s);
  Decoded d;
  d.pixels = GIF_Decode(file.data(), file.size(), &d.w, &d.h);
  ASSERT_NE(d.pixels, nullptr);
  EXPECT_EQ(d.w, 4);
  EXPECT_EQ(d.h, 3);
  // The 2 x 2 frame sits at (1, 1) on the 4 x 3 screen, and pixels outside it are 0. Index 0 is
  // opaque black, index 1 opaque red. Index 5 is transparent but keeps its map colour, 0x00010203.
  std::vector<uint32_t> expected = {0, 0,          0,          0,  //
                                    0, 0xFF000000, 0x00010203, 0, 0, 0x00010203, 0xFFFF0000, 0};
  EXPECT_EQ(Take(d), expected);
}

TEST(GifDecode, LocalColourMapWithoutGlobal) {
  GifSpec s;
  s.screenWidth = s.width = 2;
  s.indices = {0, 1};
  // With no global map set, the frame's own two entries, green and blue, have to supply the
  // colours.
  s.localMap = {0, 255, 0, 0, 0, 255};
  std::vector<uint8_t> file = EncodeGif(s);
  Decoded d;
  d.pixels = GIF_Decode(file.data(), file.size(), &d.w, &d.h);
  ASSERT_NE(d.pixels, nullptr);
  EXPECT_EQ(Take(d), (std::vector<uint32_t>{0xFF00FF00, 0xFF0000FF}));
}

TEST(ImageDecode, DamagedImagesFailCleanly) {
  std::vector<uint8_t> png = EncodePng({4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 9), {}, {}});
  std::vector<uint8_t> jpeg = EncodeJpeg(8, 8, 1, std::vector<uint8_t>(64, 3));
  GifSpec gs;
  gs.screenWidth = gs.width = 4;
  gs.screenHeight = gs.height = 4;
  gs.indices.assign(16, 1);
  gs.globalMap = {0, 0, 0, 255, 255, 255};
  std::vector<uint8_t> gif = EncodeGif(gs);
  // The vector is taken by value, so the intact image stays usable for the other cases. The same
  // goes for poke.
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
  };
  // A GIF stores its screen width low byte first at bytes 6 and 7, so 0x20 and 0x4E make 0x4E20 =
  // 20,000.
  auto poke = [](std::vector<uint8_t> v, size_t at, uint8_t b) {
    v[at] = b;
    return v;
  };
  // A PNG header claiming 16,385 x 1 (IHDR CRC left wrong: the decoder refuses either way).
  std::vector<uint8_t> wide = png;
  wide[16] = 0, wide[17] = 0, wide[18] = 0x40, wide[19] = 0x01;
  // A JPEG whose frame header says 0 pixels wide.
  std::vector<uint8_t> zeroWide = jpeg;
  // FF C0 marks the frame header. After the marker come 2 bytes of length and 1 of precision, so
  // height is at i + 5 and width at i + 7, each high byte first. The loop bound keeps i + 8 inside
  // the data.
  for (size_t i = 0; i + 8 < zeroWide.size(); i++)
    if (zeroWide[i] == 0xFF && zeroWide[i + 1] == 0xC0) {
      zeroWide[i + 7] = zeroWide[i + 8] = 0;
      break;
    }
  // A JPEG of a few hundred bytes whose frame header claims 16,384 x 16,384 (a gigabyte of pixels).
  std::vector<uint8_t> huge = jpeg;
  for (size_t i = 0; i + 8 < huge.size(); i++)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // High byte 0x40 with low byte 0 is 0x4000 = 16,384 for both sides.
      huge[i + 5] = huge[i + 7] = 0x40;
      huge[i + 6] = huge[i + 8] = 0;
      break;
    }
  // A GIF whose screen is 20,000 wide.
  std::vector<uint8_t> wideGif = poke(poke(gif, 6, 0x20), 7, 0x4E);
  // A GIF without any colour map.
  GifSpec noMap = gs;
  noMap.globalMap.clear();
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  // In the broken checksum case, byte 29 is the first byte of the IHDR checksum: 8 of signature, 4
  // of length, 4 of type and 13 of data come before it. Flipping all its bits is sure to change
  // it.
  std::vector<Case> cases = {
      {"empty", {}},
      {"png signature only", cut(png, 8)},
      {"png cut in the header", cut(png, 20)},
      {"png cut in the data", cut(png, png.size() - 20)},
      {"png with a broken IHDR crc", poke(png, 29, png[29] ^ 0xFF)},
      {"png too wide", wide},
      {"jpeg signature only", cut(jpeg, 3)},
      {"jpeg cut in the header", cut(jpeg, 40)},
      {"jpeg zero wide", zeroWide},
      {"jpeg claiming far more pixels than its data holds", huge},
      {"gif signature only", cut(gif, 6)},
      {"gif cut in the raster", cut(gif, gif.size() - 6)},
      {"gif screen too wide", wideGif},
      {"gif without a colour map", EncodeGif(noMap)},
      {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from 7 shows that a failed decode really writes -1 into both sizes.
    int w = 7, h = 7;
    uint32_t* p = Image_DecodeBySignature(c.data.data(), c.data.size(), &w, &h, true);
    // A truncated JPEG still decodes (the decoder ends it with an end-of-image marker); everything
    // else must fail and report -1 x -1.
    if (p && std::string(c.what).rfind("jpeg cut", 0) == 0) {
      Image_Free(p);
      continue;
    }
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    // Frees an image that was decoded against expectation, so a failing case doesn't leak.
    Image_Free(p);
  }
}

TEST(ImageDecode, SignaturePicksTheDecoder) {
  std::vector<uint8_t> png = EncodePng({1, 1, PNG_COLOR_TYPE_GRAY, 8, {50}, {}, {}});
  std::vector<uint8_t> jpeg = EncodeJpeg(8, 8, 1, std::vector<uint8_t>(64, 50));
  // The whole result is compared, so no other format's bit may be set either.
  EXPECT_EQ(Image_Signatures(png.data(), png.size()), uint32_t(IMAGE_SIG_PNG));
  EXPECT_EQ(Image_Signatures(jpeg.data(), jpeg.size()), uint32_t(IMAGE_SIG_JPEG));
  // Six bytes are enough to recognise the format; no complete image is needed.
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_EQ(Image_Signatures(gif, sizeof gif), uint32_t(IMAGE_SIG_GIF));
  int w, h;
  uint32_t* p = Image_DecodeBySignature(jpeg.data(), jpeg.size(), &w, &h, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(w, 8);
  Image_Free(p);
}

}  // namespace
