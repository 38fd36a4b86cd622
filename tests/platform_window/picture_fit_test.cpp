#include "platform/window/picture_fit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct FitCase {
  int pictureW, pictureH, windowW, windowH;
  TPictureFit expected;
};

// The largest rectangle of the picture's shape, centred: the bug this guards against showed a
// picture's corner at its own size in a window smaller than the picture.
TEST(PictureFit, KeepsTheShapeAndCentres) {
  const FitCase cases[] = {
      {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},  // the window's own size: filled exactly
      {1920, 1080, 854, 480, {0, 0, 853, 480}},      // full screen that never happened
      {1920, 1080, 1000, 700, {0, 68, 1000, 563}},   // taller window: bars above and below
      {1920, 1080, 1200, 400, {244, 0, 711, 400}},   // wider window: bars at the sides
      {854, 480, 1920, 1080, {0, 0, 1920, 1079}},    // a smaller picture is enlarged
      {1280, 720, 1920, 1080, {0, 0, 1920, 1080}},
      {4, 2, 1, 1, {0, 0, 1, 1}},                    // never empty for a window of any size
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(PictureFit_Compute(c.pictureW, c.pictureH, c.windowW, c.windowH), c.expected)
        << c.pictureW << " x " << c.pictureH << " in " << c.windowW << " x " << c.windowH;
  }
  EXPECT_EQ(PictureFit_Compute(0, 1080, 800, 600), TPictureFit());
  EXPECT_EQ(PictureFit_Compute(1920, 1080, 0, 600), TPictureFit());
}

uint32_t PixelAt(const std::vector<uint8_t>& window, int windowW, int x, int y) {
  uint32_t v;
  std::memcpy(&v, &window[(size_t(y) * windowW + x) * 4], 4);
  return v;
}

// A 2 x 1 picture (red, blue) in a 6 x 6 window: it fills the width, three rows high from row 1;
// the rows above and below are black, whatever the window held before.
TEST(PictureFit, DrawsEachPixelFromUnderItsCentreWithBlackBars) {
  const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
  const uint32_t picture[2] = {red, blue};
  const int w = 6, h = 6;
  std::vector<uint8_t> window(size_t(w) * h * 4, 0x77);
  std::vector<int> scratch;
  TPictureFit fit = PictureFit_Compute(2, 1, w, h);
  PictureFit_Draw(reinterpret_cast<const uint8_t*>(picture), 2, 1, 8, window.data(), w, h, w * 4, fit, true, &scratch);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const uint32_t expected = y < 1 || y > 3 ? 0u : x < 3 ? red : blue;
      EXPECT_EQ(PixelAt(window, w, x, y), expected) << x << ", " << y;
    }
  }
}

// A picture of the window's size is copied as it is, whatever the rows' padding on either side.
TEST(PictureFit, SameSizeCopiesEveryPixel) {
  const int w = 5, h = 3, picturePitch = 7 * 4, windowPitch = 6 * 4;
  std::vector<uint8_t> picture(size_t(picturePitch) * h, 0xEE);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t v = 0xFF000000u | uint32_t(y * 16 + x);
      std::memcpy(&picture[size_t(y) * picturePitch + size_t(x) * 4], &v, 4);
    }
  std::vector<uint8_t> window(size_t(windowPitch) * h, 0);
  std::vector<int> scratch;
  PictureFit_Draw(picture.data(), w, h, picturePitch, window.data(), w, h, windowPitch, PictureFit_Compute(w, h, w, h),
                  true, &scratch);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t v;
      std::memcpy(&v, &window[size_t(y) * windowPitch + size_t(x) * 4], 4);
      EXPECT_EQ(v, 0xFF000000u | uint32_t(y * 16 + x)) << x << ", " << y;
    }
}

// Pointer positions go back through the same fit: the 1,920 x 1,080 picture shown in an 854 x 480
// window (a full screen nobody carried out) takes a click on the picture pixel shown there; the last
// column (853) is the bar beside the picture.
TEST(PictureFit, WindowPointsMapBackIntoThePicture) {
  struct Point {
    int x, y, px, py;
  };
  const TPictureFit fit = PictureFit_Compute(1920, 1080, 854, 480);
  const Point points[] = {{0, 0, 1, 1}, {426, 240, 960, 541}, {852, 479, 1918, 1078}, {853, 0, 1921, 1}};
  for (const Point& p : points) {
    int px = -1, py = -1;
    ASSERT_TRUE(PictureFit_WindowToPicture(fit, 1920, 1080, p.x, p.y, &px, &py));
    EXPECT_EQ(px, p.px) << p.x << ", " << p.y;
    EXPECT_EQ(py, p.py) << p.x << ", " << p.y;
  }
  // On a bar the point lies outside the picture, on the side the bar is.
  const TPictureFit tall = PictureFit_Compute(1920, 1080, 1000, 700);
  int px = 0, py = 0;
  ASSERT_TRUE(PictureFit_WindowToPicture(tall, 1920, 1080, 500, 10, &px, &py));
  EXPECT_LT(py, 0);
  ASSERT_TRUE(PictureFit_WindowToPicture(tall, 1920, 1080, 500, 690, &px, &py));
  EXPECT_GE(py, 1080);
  EXPECT_FALSE(PictureFit_WindowToPicture(TPictureFit(), 1920, 1080, 1, 1, &px, &py));
}

}  // namespace
