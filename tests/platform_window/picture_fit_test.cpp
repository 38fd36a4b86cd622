#include "platform/window/picture_fit.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
      {4, 2, 1, 1, {0, 0, 1, 1}},  // never empty for a window of any size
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
  PictureFit_Draw(reinterpret_cast<const uint8_t*>(picture), 2, 1, 8, window.data(), w, h, w * 4, fit, true,
                  &scratch);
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
  PictureFit_Draw(picture.data(), w, h, picturePitch, window.data(), w, h, windowPitch,
                  PictureFit_Compute(w, h, w, h), true, &scratch);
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

// Changed blocks of a picture, for the rectangles and the copy below.
struct Changes {
  int width, height, words;
  std::vector<uint64_t> bits;
  std::vector<uint8_t> rowAny;
  Changes(int w, int h) : width(w), height(h), words((w + 16 * 64 - 1) / (16 * 64)) {
    bits.assign(size_t(h) * words, 0);
    rowAny.assign(size_t(h), 0);
  }
  void Set(int y, int block) {
    bits[size_t(y) * words + size_t(block / 64)] |= uint64_t(1) << (block % 64);
    rowAny[size_t(y)] = 1;
  }
  bool Has(int y, int block) const {
    return (bits[size_t(y) * words + size_t(block / 64)] >> (block % 64)) & 1;
  }
  TPictureChanges View() const {
    TPictureChanges c;
    c.frame = 2;
    c.since = 1;
    c.blockPixels = 16;
    c.words = words;
    c.bits = bits.data();
    c.rowAny = rowAny.data();
    return c;
  }
};

// The rectangles hold every changed block, lie inside the picture, never overlap and come in bands
// (top to bottom, left to right, a band's alike in top and height: what the server is told they
// are), whatever the changes: none, one block, a picture whose last block is cut by its edge,
// scattered blocks in their thousands (closed into fewer rectangles), and all of them.
TEST(PictureChanges, RectanglesHoldEveryChangedBlockInBands) {
  struct Pattern {
    const char* name;
    int width, height;
    std::function<void(Changes&, std::mt19937&)> fill;
  };
  const Pattern patterns[] = {
      {"nothing", 1920, 1080, [](Changes&, std::mt19937&) {}},
      {"one block", 1920, 1080, [](Changes& c, std::mt19937&) { c.Set(537, 61); }},
      {"the last block cut by the edge", 1000, 7, [](Changes& c, std::mt19937&) { c.Set(6, 62); }},
      {"rain", 1920, 1080,
       [](Changes& c, std::mt19937& rng) {
         for (int i = 0; i < 24000; i++) c.Set(int(rng() % 1080), int(rng() % 120));
       }},
      {"everything", 1280, 720,
       [](Changes& c, std::mt19937&) {
         for (int y = 0; y < 720; y++)
           for (int b = 0; b < 80; b++) c.Set(y, b);
       }},
  };
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.name);
    Changes changes(p.width, p.height);
    std::mt19937 rng(7);
    p.fill(changes, rng);
    std::vector<TPictureRect> rects;
    PictureChanges_Rects(changes.View(), p.width, p.height, &rects);
    std::vector<uint8_t> covered(size_t(p.width) * p.height, 0);
    for (size_t i = 0; i < rects.size(); i++) {
      const TPictureRect& r = rects[i];
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= p.width &&
                  r.y + r.height <= p.height);
      if (i > 0) {
        const TPictureRect& before = rects[i - 1];
        const bool sameBand = before.y == r.y && before.height == r.height;
        EXPECT_TRUE(sameBand ? before.x + before.width <= r.x : before.y + before.height <= r.y)
            << "rectangle " << i;
      }
      for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++) covered[size_t(y) * p.width + x]++;
    }
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) {
        EXPECT_LE(covered[size_t(y) * p.width + x], 1) << x << ", " << y;
        if (changes.Has(y, x / 16)) {
          ASSERT_EQ(covered[size_t(y) * p.width + x], 1) << x << ", " << y;
        }
      }
    EXPECT_LE(rects.size(), 8192u);
    if (std::string(p.name) == "nothing") {
      EXPECT_TRUE(rects.empty());
    }
    if (std::string(p.name) == "one block") {
      EXPECT_EQ(rects.size(), 1u);
    }
  }
}

// The copy takes exactly the changed blocks' pixels (a last block cut by the picture's edge as far
// as the edge), whatever the rows' padding on either side.
TEST(PictureChanges, CopyTakesTheChangedBlocksAlone) {
  const int w = 1000, h = 6, pitch = 1010 * 4, toPitch = 1003 * 4;
  Changes changes(w, h);
  const int set[][2] = {{0, 0}, {0, 1}, {2, 30}, {2, 32}, {3, 62}, {5, 5}};
  for (const auto& s : set) changes.Set(s[0], s[1]);
  std::vector<uint8_t> picture(size_t(pitch) * h), to(size_t(toPitch) * h, 0xAA);
  for (size_t i = 0; i < picture.size(); i++) picture[i] = uint8_t(i * 7 + 1);
  EXPECT_EQ(PictureChanges_Copy(changes.View(), picture.data(), pitch, to.data(), toPitch, w, h), 16 * 5 + 8);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const bool copied = changes.Has(y, x / 16);
      EXPECT_EQ(std::memcmp(&to[size_t(y) * toPitch + size_t(x) * 4],
                            &picture[size_t(y) * pitch + size_t(x) * 4], 4) == 0,
                copied)
          << x << ", " << y;
    }
  for (int y = 0; y < h; y++)  // nothing past the row's last pixel
    for (int b = w * 4; b < toPitch; b++) EXPECT_EQ(to[size_t(y) * toPitch + size_t(b)], 0xAA);
}

}  // namespace
