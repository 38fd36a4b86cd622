// CBitmap32: construction forms, resize, background removal, smoothing, alpha, bounds, gradients.
#include "assets/bitmap32.h"

#include <gtest/gtest.h>

#include "core/memory_manager.h"
#include "assets/bitmap.h"

namespace {

// Test pixels enter as 0xAARRGGBB values, top row first, and pass through a BitmapLoader.
// GetImage(0) hands out an image that the caller must delete, so the bitmap is built from it
// before the delete. The last constructor argument decides what happens to alpha: 1 keeps it as
// given, 0 makes the pixels opaque.
CBitmap32 FromPixels(int w, int h, const std::vector<uint32_t>& p, bool keep = true) {
  BitmapLoader loader(p.data(), w, h);
  IBitmap* image = loader.GetImage(0);
  CBitmap32 b(image, false, false, uint8_t(keep ? 1 : 0));
  delete image;
  return b;
}

// Copies width x height pixels out, so a whole bitmap can be compared in one expectation and the
// result outlives a temporary bitmap.
std::vector<uint32_t> All(const CBitmap32& b) {
  return std::vector<uint32_t>(b.Pixels(), b.Pixels() + b.GetWidth() * b.GetHeight());
}

TEST(Bitmap32, FilledPartAndCopy) {
  // A width of 0 comes out as 1. The colour has red in its low byte, so 0x0000FF is stored as
  // opaque red, 0xFFFF0000.
  CBitmap32 filled(0, 2, 0x0000FF);
  EXPECT_EQ(filled.GetWidth(), 1);
  EXPECT_EQ(filled.Pixel(0, 1), 0xFFFF0000u);
  CBitmap32 src(4, 4, 0);
  // The part must lie wholly inside the source: x 2 plus width 3 ends at 5, past the 4 columns. A
  // negative x is refused too, while 1 + 3 = 4 below just fits.
  EXPECT_FALSE(CBitmap32(src, 2, 0, 3, 1).IsValid());
  EXPECT_FALSE(CBitmap32(src, -1, 0, 1, 1).IsValid());
  CBitmap32 part(src, 1, 1, 3, 3);
  EXPECT_TRUE(part.IsValid());
  EXPECT_EQ(part.GetWidth(), 3);
  CBitmap32 copy(part);
  EXPECT_EQ(All(copy), All(part));
}

TEST(Bitmap32, ResizePicksNearestSourcePixels) {
  std::vector<uint32_t> p(16);
  for (int i = 0; i < 16; i++) p[size_t(i)] = 0xFF000000u | uint32_t(i);
  CBitmap32 b = FromPixels(4, 4, p);
  b.Resize(2, 2);
  EXPECT_EQ(b.GetData().first, 16);
  // Halving both sides steps by 2, so columns 0 and 2 of rows 0 and 2 survive: indexes 0, 2, 8 and
  // 10.
  EXPECT_EQ(All(b), (std::vector<uint32_t>{p[0], p[2], p[8], p[10]}));
  b.Resize(3, 1);
  // This resize starts from the 2 x 2 result, not the first picture. Columns 0, 1, 2 map to x * 2
  // / 3 rounded down, which is 0, 0, 1.
  EXPECT_EQ(All(b), (std::vector<uint32_t>{p[0], p[0], p[2]}));
}

TEST(Bitmap32, OpaqueAndKeepingForms) {
  std::vector<uint32_t> p = {0x00112233, 0x80445566};
  EXPECT_EQ(All(FromPixels(2, 1, p, false)), (std::vector<uint32_t>{0xFF112233, 0xFF445566}));
  EXPECT_EQ(All(FromPixels(2, 1, p, true)), p);
}

TEST(Bitmap32, RemoveBackgroundBleedsNeighbourColours) {
  const uint32_t M = 0xFFFF00FF, R = 0xFFFF0000, G = 0xFF00FF00;
  // Bottom-left is magenta: every magenta pixel turns transparent and takes a neighbour's colour.
  std::vector<uint32_t> p = {R, M, G,  //
                             M, M, M, M, G, M};
  CBitmap32 b = FromPixels(3, 3, p);
  b.RemoveBackground();
  // The top middle pixel lies between R and G and takes R, from its left. The centre touches R
  // only diagonally and takes G. Alpha drops to 0 while the borrowed colour stays.
  std::vector<uint32_t> expected = {R,          0x00FF0000, G,  //
                                    0x00FF0000, 0x0000FF00, 0x0000FF00, 0x0000FF00, G, 0x0000FF00};
  EXPECT_EQ(All(b), expected);
}

TEST(Bitmap32, SmoothEdgesSoftensNextToTransparent) {
  const uint32_t O = 0xFFFFFFFF, T = 0x00FFFFFF;
  CBitmap32 row = FromPixels(3, 1, {O, T, O});
  row.SmoothEdges();
  // One transparent neighbour lowers alpha from 255 by 32; the pixel with one on both sides below
  // loses 64 and ends at 191.
  EXPECT_EQ(row.Pixel(0, 0) >> 24, 223u);
  CBitmap32 between = FromPixels(3, 1, {T, O, T});
  between.SmoothEdges();
  EXPECT_EQ(between.Pixel(1, 0) >> 24, 191u);
}

TEST(Bitmap32, AlphaFromBrightness) {
  CBitmap32 b(2, 2, 0xFFFFFF);
  b.SetAlphaFrom(CBitmap32(1, 1, 0x000000));
  EXPECT_EQ(b.Pixel(0, 0) >> 24, 0u);
  // The 1 x 1 source covers only pixel (0, 0), so the rest keep their alpha.
  EXPECT_EQ(b.Pixel(1, 1) >> 24, 255u);
  CBitmap32 c(2, 2, 0xFFFFFF);
  c.SetAlphaFrom(CBitmap32(2, 2, 0xFFFFFF));
  EXPECT_EQ(c.Pixel(1, 1) >> 24, 255u);
  CBitmap32 d(1, 1, 0);
  d.SetAlphaFrom(CBitmap32(1, 1, 0x603000));  // (0 + 48 + 96) / 3 = 48
  EXPECT_EQ(d.Pixel(0, 0) >> 24, 48u);
}

TEST(Bitmap32, OpaqueBounds) {
  const uint32_t T = 0, O = 0xFF000000;
  CBitmap32 b = FromPixels(4, 3, {T, T, T, T, T, O, O, T, T, T, O, T});
  // The box holds left, top, right, bottom, with the last two inclusive. The caller releases it
  // with KQ_FREE.
  int32_t* box = b.GetOpaqueBounds();
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{1, 1, 2, 2}));
  KQ_FREE(box);
  CBitmap32 clear = FromPixels(2, 2, {T, T, T, T});
  box = clear.GetOpaqueBounds();
  // With no opaque pixel, left is greater than right, so a user of the box must test for that
  // first.
  EXPECT_GT(box[0], box[2]);
  KQ_FREE(box);
}

TEST(Bitmap32, Gradients) {
  struct Case {
    int kind, w, h;
    std::vector<uint32_t> greys;  // channel values, row by row
  };
  // Pixel x of a width w is mixed at x / w, so four pixels give 0, 64, 128, 191 and the end colour
  // is not reached. Kinds 4 and 5 rise and fall symmetrically across the width and the height.
  // Kinds 3 and 9 give only the start colour at these sizes.
  std::vector<Case> cases = {
      {0, 4, 1, {0, 64, 128, 191}},
      {1, 1, 4, {0, 64, 128, 191}},
      {2, 4, 4, {0, 0, 0, 0, 0, 128, 128, 0, 0, 128, 128, 0, 0, 0, 0, 0}},
      {4, 4, 1, {0, 128, 128, 0}},
      {5, 1, 4, {0, 128, 128, 0}},
      {3, 2, 2, {0, 0, 0, 0}},
      {9, 2, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CBitmap32 g(c.w, c.h, 0x000000, 0xFFFFFF, c.kind);
    std::vector<uint32_t> got;
    for (uint32_t p : All(g)) {
      EXPECT_EQ(p >> 24, 0xFFu);
      EXPECT_EQ(p & 0xFF, p >> 16 & 0xFF);
      got.push_back(p & 0xFF);
    }
    EXPECT_EQ(got, c.greys);
  }
  // Kind 0 mixes the channels of two script colours (red in the low byte).
  CBitmap32 rb(2, 1, 0x0000FF, 0xFF0000, 0);
  EXPECT_EQ(rb.Pixel(0, 0), 0xFFFF0000u);
  // Pixel 1 of 2 sits halfway, so red falls from 255 to 128 while blue rises from 0 to 128.
  EXPECT_EQ(rb.Pixel(1, 0), 0xFF800080u);
}

// A bitmap turned into an image and back keeps its colours through both readers (an image the
// opaque reader takes loses only alpha): red must not come back blue.
TEST(Bitmap32, ToBitmapRoundTrip) {
  std::vector<uint32_t> p = {0x80102030, 0xFFFF0000};
  CBitmap32 b = FromPixels(2, 1, p);
  IBitmap* image = b.ToBitmap();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(All(CBitmap32(image, false, false, uint8_t(1))), p);
  EXPECT_EQ(All(CBitmap32(image, false, false, uint8_t(0))), (std::vector<uint32_t>{0xFF102030, 0xFFFF0000}));
  delete image;
}

}  // namespace
