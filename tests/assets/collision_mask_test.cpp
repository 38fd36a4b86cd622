// Masks and the pixel tests, on small hand-made masks: frames placed plain, scaled and rotated,
// one mask serving many frames, the five tests, and masks made from pixels and from shapes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/sprite.h"

namespace {

// A sprite of w x h frames whose masks are drawn by rows of '#' (solid) and '.' (clear).
struct TestSprite : CSprite {
  TestSprite(int32_t frames, const std::vector<std::vector<std::string>>& rows) {
    height = int32_t(rows[0].size());
    width = int32_t(rows[0][0].size());
    frameCount = frames;
    bbox[0] = 0, bbox[1] = 0, bbox[2] = width - 1, bbox[3] = height - 1;
    for (const auto& m : rows) {
      std::vector<uint8_t> bytes;
      for (const std::string& r : m)
        for (char c : r) bytes.push_back(c == '#' ? 1 : 0);
      masks.push_back(bytes);
    }
    masksUnpacked = !rows.empty();
  }
  TestSprite(int32_t w, int32_t h) {  // no masks: solid over the frame
    width = w, height = h, frameCount = 1;
    bbox[0] = 0, bbox[1] = 0, bbox[2] = w - 1, bbox[3] = h - 1;
  }
  // The box of the sprite placed unscaled at (x, y) with its origin.
  std::vector<int32_t> Box(int32_t x, int32_t y) const {
    return {x - xorigin + bbox[0], y - yorigin + bbox[1], x - xorigin + bbox[2], y - yorigin + bbox[3]};
  }
};

// A 4 x 4 ring: solid border, clear 2 x 2 hole.
const std::vector<std::string> kRing = {"####", "#..#", "#..#", "####"};
const std::vector<std::string> kDot = {"#"};

bool Meet(TestSprite& a, int32_t ax, int32_t ay, TestSprite& b, int32_t bx, int32_t by) {
  std::vector<int32_t> ba = a.Box(ax, ay), bb = b.Box(bx, by);
  return PreciseCollision(&a, 0, ba.data(), ax, ay, 1, 1, 0, &b, 0, bb.data(), bx, by, 1, 1, 0);
}

TEST(PreciseCollision, UnscaledFramesMeetOnlyOnSharedSolidPixels) {
  TestSprite ring(1, {kRing}), dot(1, {kDot});
  struct Case {
    int32_t x, y;
    bool meet;
  } cases[] = {{1, 1, false}, {2, 2, false}, {0, 0, true}, {3, 1, true}, {1, 3, true}, {4, 1, false}};
  for (const Case& c : cases) EXPECT_EQ(Meet(ring, 0, 0, dot, c.x, c.y), c.meet) << c.x << "," << c.y;
}

TEST(PreciseCollision, SpriteWithoutMasksIsSolidOverItsFrame) {
  TestSprite ring(1, {kRing}), box(2, 2);
  EXPECT_FALSE(Meet(ring, 0, 0, box, 1, 1));  // the box fits in the hole
  EXPECT_TRUE(Meet(ring, 0, 0, box, 2, 2));
  EXPECT_TRUE(Meet(box, 1, 0, ring, 0, 0));  // either side may be the box
}

// No other sprite, or a sprite without frames, never collides; the shape tests ask for masks first, so
// a sprite without masks leaves the decision to the box even without frames.
TEST(PreciseCollision, MissingSpritesAndFramelessSpritesGiveTheirAnswers) {
  TestSprite dot(1, {kDot}), framelessMasked(0, {kDot}), framelessPlain(1, 1);
  framelessPlain.frameCount = 0;
  int32_t box[4] = {0, 0, 0, 0};
  EXPECT_FALSE(PreciseCollision(&dot, 0, box, 0, 0, 1, 1, 0, nullptr, 0, box, 0, 0, 1, 1, 0));
  EXPECT_FALSE(PreciseCollision(&dot, 0, box, 0, 0, 1, 1, 0, &framelessMasked, 0, box, 0, 0, 1, 1, 0));
  EXPECT_FALSE(PreciseCollision(&framelessPlain, 0, box, 0, 0, 1, 1, 0, &dot, 0, box, 0, 0, 1, 1, 0));
  const struct {
    const char* what;
    TestSprite* sprite;
    bool hit;
  } cases[] = {{"masks, no frames", &framelessMasked, false}, {"no masks, no frames", &framelessPlain, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.sprite->PreciseCollisionPoint(0, box, 0, 0, 1, 1, 0, 0, 0), c.hit) << c.what;
    EXPECT_EQ(c.sprite->PreciseCollisionRectangle(0, box, 0, 0, 1, 1, 0, box), c.hit) << c.what;
    int32_t wide[4] = {-2, -2, 2, 2};
    EXPECT_EQ(c.sprite->PreciseCollisionEllipse(0, box, 0, 0, 1, 1, 0, wide), c.hit) << c.what;
    EXPECT_EQ(c.sprite->PreciseCollisionLine(0, box, 0, 0, 1, 1, 0, 0, 0, 0, 0), c.hit) << c.what;
  }
}

TEST(PreciseCollision, FrameIndexWrapsByTheMaskCount) {
  std::vector<std::vector<std::string>> twenty;
  for (int i = 0; i < 20; i++) twenty.push_back({i == 5 ? "#" : "."});
  TestSprite many(20, twenty), one(20, {kDot}), dot(1, {kDot});
  int32_t box[4] = {0, 0, 0, 0};
  auto hit = [&](TestSprite& s, int32_t frame) {
    return PreciseCollision(&s, frame, box, 0, 0, 1, 1, 0, &dot, 0, box, 0, 0, 1, 1, 0);
  };
  EXPECT_TRUE(hit(many, 25));   // mask 5
  EXPECT_FALSE(hit(many, 24));  // mask 4
  EXPECT_TRUE(hit(one, 25));    // the one mask serves every frame
  std::vector<std::vector<std::string>> lastSolid(20, {"."});
  lastSolid[19] = {"#"};
  TestSprite last(20, lastSolid);
  EXPECT_TRUE(hit(last, -1));
  EXPECT_EQ(last.MaskForFrame(-21), last.MaskForFrame(19));
}

TEST(PreciseCollision, ScaledPlacementTruncatesWhileThePointTestRoundsDown) {
  TestSprite ring(1, {kRing}), dot(1, {kDot});
  // Scale 2 at (10, 0): the column left of the position maps to -0.5, which truncates to 0.
  int32_t ringBox[4] = {9, 0, 17, 7}, dotBox[4] = {9, 0, 9, 0};
  EXPECT_TRUE(PreciseCollision(&ring, 0, ringBox, 10, 0, 2, 2, 0, &dot, 0, dotBox, 9, 0, 1, 1, 0));
  EXPECT_FALSE(ring.PreciseCollisionPoint(0, ringBox, 10, 0, 2, 2, 0, 9, 0));
  EXPECT_TRUE(ring.PreciseCollisionPoint(0, ringBox, 10, 0, 2, 2, 0, 10, 0));
  // The hole, scaled, covers (12..15, 2..5).
  EXPECT_FALSE(ring.PreciseCollisionPoint(0, ringBox, 10, 0, 2, 2, 0, 13, 3));
  int32_t at[4] = {13, 3, 13, 3};
  EXPECT_FALSE(PreciseCollision(&ring, 0, ringBox, 10, 0, 2, 2, 0, &dot, 0, at, 13, 3, 1, 1, 0));
}

TEST(PreciseCollision, RotatedPlacementTurnsTheMask) {
  // A horizontal bar 4 wide at row 0, origin (0, 0); turned 90 degrees it runs upward from the origin.
  TestSprite bar(1, {{"####", "....", "....", "...."}}), dot(1, {kDot});
  int32_t barBox[4] = {-4, -4, 4, 4};
  auto at = [&](int32_t x, int32_t y) {
    int32_t b[4] = {x, y, x, y};
    return PreciseCollision(&bar, 0, barBox, 0, 0, 1, 1, 90, &dot, 0, b, x, y, 1, 1, 0);
  };
  EXPECT_TRUE(at(0, -2));
  EXPECT_FALSE(at(2, 0));
  EXPECT_TRUE(bar.PreciseCollisionPoint(0, barBox, 0, 0, 1, 1, 90, 0, -3));
  EXPECT_FALSE(bar.PreciseCollisionPoint(0, barBox, 0, 0, 1, 1, 90, 3, 0));
  EXPECT_TRUE(bar.PreciseCollisionPoint(0, barBox, 0, 0, 1, 1, 0, 3, 0));
}

TEST(PreciseShapes, PointRectangleEllipseAndLine) {
  TestSprite ring(1, {kRing});
  std::vector<int32_t> box = ring.Box(10, 10);  // 10..13
  struct Rect {
    const char* what;
    int32_t r[4];
    bool rect, ellipse;
  } rects[] = {
      {"the hole", {11, 11, 12, 12}, false, false},
      {"a corner (the ellipse inside it misses the ring)", {8, 8, 10, 10}, true, false},
      {"outside", {20, 20, 30, 30}, false, false},
      {"an ellipse over the ring", {9, 9, 14, 14}, true, true},
      {"too narrow for an ellipse", {10, 10, 11, 20}, true, false},
  };
  for (const Rect& c : rects) {
    EXPECT_EQ(ring.PreciseCollisionRectangle(0, box.data(), 10, 10, 1, 1, 0, c.r), c.rect) << c.what;
    EXPECT_EQ(ring.PreciseCollisionEllipse(0, box.data(), 10, 10, 1, 1, 0, c.r), c.ellipse) << c.what;
  }
  struct Line {
    const char* what;
    int32_t x1, y1, x2, y2;
    bool hit;
  } lines[] = {
      {"through the hole, level", 11, 11, 12, 11, false},  {"across the ring, level", 10, 12, 13, 12, true},
      {"diagonal inside the hole", 11, 11, 12, 12, false}, {"diagonal through a corner", 9, 12, 12, 9, true},
      {"steep, clear of the ring", 15, 0, 16, 20, false},
  };
  for (const Line& c : lines)
    EXPECT_EQ(ring.PreciseCollisionLine(0, box.data(), 10, 10, 1, 1, 0, c.x1, c.y1, c.x2, c.y2), c.hit)
        << c.what;
  EXPECT_TRUE(ring.PreciseCollisionPoint(0, box.data(), 10, 10, 1, 1, 0, 13, 13));
  EXPECT_FALSE(ring.PreciseCollisionPoint(0, box.data(), 10, 10, 1, 1, 0, 12, 12));
  EXPECT_FALSE(ring.PreciseCollisionPoint(0, box.data(), 10, 10, 1, 1, 0, 14, 10));
  // Positions far apart never overflow on the way to the frame.
  EXPECT_FALSE(ring.PreciseCollisionPoint(0, box.data(), INT32_MIN + 1, 0, 1, 1, 0, INT32_MAX, 0));
  TestSprite plain(4, 4);
  EXPECT_TRUE(plain.PreciseCollisionPoint(0, box.data(), 10, 10, 1, 1, 0, 99, 99));  // the box decides alone
}

TEST(SpriteMasks, PackedMasksUnpackMostSignificantBitFirst) {
  // 10 x 2: two bytes per row; row 0 sets pixels 0 and 9, row 1 pixel 8.
  const uint8_t packed[] = {0x80, 0x40, 0x00, 0x80};
  CSprite s;
  s.width = s.packedWidth = 10;
  s.height = s.packedHeight = 2;
  s.frameCount = 1;
  s.packedMaskCount = 1;
  s.packedMasks = packed;
  s.UnpackMasks();
  ASSERT_TRUE(s.masksUnpacked);
  std::vector<uint8_t> want = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(s.masks[0], want);
  s.FreeMasks();
  s.UnpackMasks();  // the packed masks stay, so a released sprite unpacks again
  EXPECT_TRUE(s.masksUnpacked);
}

std::vector<uint32_t> Frame(const std::vector<std::string>& rows, uint32_t solid = 0xFF000000u) {
  std::vector<uint32_t> px;
  for (const std::string& r : rows)
    for (char c : r) px.push_back(c == '#' ? solid : c == '+' ? 0x01FFFFFFu : 0u);
  return px;
}

std::string Mask(const CSprite& s, int32_t frame) {
  std::string out;
  const uint8_t* m = s.masks[size_t(frame)].data();
  for (int32_t i = 0; i < s.width * s.height; i++) out += m[i] ? '#' : '.';
  return out;
}

struct RuntimeSprite : CSprite {
  explicit RuntimeSprite(int32_t frames) {
    width = height = 3;
    frameCount = frames;
  }
};

TEST(SpriteMasks, SharedMasksAddFrameZeroToEachFrame) {
  std::vector<uint32_t> f0 = Frame({"#..", "...", "..."}), f1 = Frame({".#.", "...", "..."}),
                        f2 = Frame({"..#", "...", "..."});
  RuntimeSprite s(3);
  s.SetCollisionMask({f0.data(), f1.data(), f2.data()}, false, BBOX_AUTOMATIC, nullptr, MASK_PRECISE, 0);
  EXPECT_EQ(Mask(s, 2), "#.#......");
  EXPECT_EQ(Mask(s, 1), "##.......");
  s.SetCollisionMask({f0.data(), f1.data(), f2.data()}, true, BBOX_AUTOMATIC, nullptr, MASK_PRECISE, 0);
  EXPECT_EQ(Mask(s, 2), "..#......");
  EXPECT_EQ(s.bbox[0], 0);
  EXPECT_EQ(s.bbox[2], 2);
  EXPECT_EQ(s.bbox[3], 0);
}

TEST(SpriteMasks, ShapesToleranceAndAnEmptyFrame) {
  std::vector<uint32_t> clear = Frame({"...", "...", "..."}), faint = Frame({"+..", "...", "..#"});
  RuntimeSprite s(1);
  s.SetCollisionMask({clear.data()}, true, BBOX_AUTOMATIC, nullptr, MASK_PRECISE, 0);
  EXPECT_EQ(std::vector<int32_t>(s.bbox, s.bbox + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  // Alpha is compared in its place (bits 24-31): any tolerance below 2^24 lets alpha 1 count.
  s.SetCollisionMask({faint.data()}, true, BBOX_AUTOMATIC, nullptr, MASK_PRECISE, 16777215);
  EXPECT_EQ(Mask(s, 0), "#.......#");
  s.SetCollisionMask({faint.data()}, true, BBOX_AUTOMATIC, nullptr, MASK_PRECISE, 16777216);
  EXPECT_EQ(Mask(s, 0), "........#");
  int32_t rect[4] = {-5, 0, 9, 2};  // clamped to the frame
  s.SetCollisionMask({faint.data()}, true, BBOX_MANUAL, rect, MASK_RECTANGLE, 0);
  EXPECT_EQ(Mask(s, 0), "#########");
  s.SetCollisionMask({faint.data()}, true, BBOX_FULL, nullptr, MASK_ELLIPSE, 0);
  EXPECT_EQ(Mask(s, 0), "#########");
  s.SetCollisionMask({faint.data()}, true, BBOX_FULL, nullptr, MASK_DIAMOND, 0);
  EXPECT_EQ(Mask(s, 0), ".#.###.#.");
}

TEST(SpriteMasks, MasksFromPixelsAndTheBoxModes) {
  std::vector<uint32_t> f = Frame({"...", ".#.", "..."});
  RuntimeSprite s(1);
  s.BuildMasks({f.data()});
  EXPECT_EQ(Mask(s, 0), "....#....");
  s.transparent = false;
  s.BuildMasks({f.data()});
  EXPECT_FALSE(s.masksUnpacked);
  s.ComputeBBox({f.data()});  // not transparent: the whole frame
  EXPECT_EQ(s.bbox[2], 2);
  s.transparent = true;
  s.SetBBoxMode(BBOX_FULL);
  s.SetBBoxMode(BBOX_AUTOMATIC);
  s.ComputeBBox({f.data()});
  EXPECT_EQ(std::vector<int32_t>(s.bbox, s.bbox + 4), (std::vector<int32_t>{1, 1, 1, 1}));
  int32_t r[4] = {0, 0, 9, 9};
  s.SetBBox(r);  // only in manual mode
  EXPECT_EQ(s.bbox[2], 1);
  s.SetBBoxMode(BBOX_MANUAL);
  s.SetBBox(r);
  EXPECT_EQ(s.bbox[2], 9);
  s.SetBBoxMode(7);
  EXPECT_EQ(s.bboxMode, BBOX_MANUAL);
}

}  // namespace
