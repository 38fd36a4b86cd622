// Colours and their conversions, the draw colour state, and the shapes over captured batch
// reservations (kinds, counts, spans, far-edge rules, circle precision, the user primitive).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/batch.h"
#include "draw/colour.h"
#include "draw/primitives.h"

namespace {

// Exercises colour conversions, the current draw colour and shape drawing without needing a
// device. The fixture hands the draw code an allocator that records each vertex reservation in a
// shared list, and the shapes write their vertices straight into the recorded memory. A test then
// draws, and reads back kinds, counts, positions and colours from that list. Because the list,
// draw colour and circle precision outlive a call, the fixture resets them around each shape test,
// and tests clear the list between cases.
struct Res {
  int kind;
  // Serves both as the vertex size in bytes and as the layout selector: 16 means VertexPC, and the
  // accessors read anything else as VertexPCT.
  uint32_t format;
  std::vector<uint8_t> bytes;
  int n;
  const VertexPC& pc(int i) const { return reinterpret_cast<const VertexPC*>(bytes.data())[i]; }
  const VertexPCT& pct(int i) const { return reinterpret_cast<const VertexPCT*>(bytes.data())[i]; }
  float x(int i) const { return format == 16 ? pc(i).x : pct(i).x; }
  float y(int i) const { return format == 16 ? pc(i).y : pct(i).y; }
  uint32_t c(int i) const { return format == 16 ? pc(i).colour : pct(i).colour; }
};
std::vector<Res> g_Res;

// The returned pointer must outlast later reservations, since one shape may make several. Growing
// g_Res moves the entries, but each byte vector keeps its heap buffer, so earlier pointers hold
// until g_Res is cleared.
uint8_t* Capture(int kind, CD3DTexture*, uint32_t format, int n) {
  g_Res.push_back({kind, format, std::vector<uint8_t>(size_t(n) * format), n});
  return g_Res.back().bytes.data();
}

class ShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Res.clear();
    Draw_SetVertexAllocator(Capture);
    GR_Draw_ResetColour();
    GR_Draw_SetCirclePrecision(24);
  }
  void TearDown() override {
    // Drops Capture so that drawing after this test no longer lands in g_Res.
    Draw_SetVertexAllocator(nullptr);
    GR_Draw_ResetColour();
    GR_Draw_SetCirclePrecision(24);
  }
};

TEST(Colour, ConversionsTable) {
  // 0.5 x 255 = 127.5 is cut to 127, not rounded; out-of-range alphas clamp to 0 and 255.
  EXPECT_EQ(Colour_AlphaToByte(0.5f), 127u);
  EXPECT_EQ(Colour_AlphaToByte(1.5f), 255u);
  EXPECT_EQ(Colour_AlphaToByte(-1.0f), 0u);
  // Script colours keep red in the low byte, while ARGB has it in bits 16 to 23, so red and blue
  // swap places.
  EXPECT_EQ(Colour_ToARGB(0x0000FF, 255), 0xFFFF0000u);
  EXPECT_EQ(Colour_ToARGB(0xFF0000, 0x80), 0x800000FFu);
  // Unlike alpha, blending rounds: half of 255 is 127.5 and gives 0x80. Likewise the Lerp below
  // turns 63.75 into 0x40.
  EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5f), 0x808080u);
  EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 0.0f), 0x0000FFu);
  EXPECT_EQ(Colour_Lerp(0x000000, 0x0000FF, 0.25f), 0x000040u);
  // Components are not clamped: a red of 256 carries into the green byte.
  EXPECT_EQ(Colour_MakeRGB(256, 0, 0), 256u);
  EXPECT_EQ(Colour_MakeRGB(0, 0, 255), 16711680u);
}

TEST(Colour, HueSaturationValue) {
  struct Case {
    int h, s, v;
    // Hue 255 is a full turn, so it must give the same red as hue 0.
    uint32_t colour;
  } make[] = {{0, 0, 255, 0xFFFFFF}, {0, 255, 255, 0x0000FF}, {255, 255, 255, 0x0000FF}, {0, 0, 0, 0}};
  for (const Case& c : make)
    EXPECT_EQ(Colour_MakeHSV(c.h, c.s, c.v), c.colour) << c.h << "," << c.s << "," << c.v;
  // With 255 steps to the turn, green sits at a third (85) and blue at two thirds (170).
  EXPECT_EQ(Colour_ScriptToHSV(0x00FF00).b[0], 85);
  EXPECT_EQ(Colour_ScriptToHSV(0xFF0000).b[0], 170);
  EXPECT_EQ(Colour_ScriptToHSV(0x0000FF).b[1], 255);
  EXPECT_EQ(Colour_ScriptToHSV(0x808080).b[2], 128);
  // A full turn of hues and back stays within one step.
  for (int h = 0; h < 256; h += 17) {
    uint32_t c = Colour_MakeHSV(h, 255, 255);
    int back = Colour_ScriptToHSV(c).b[0];
    // The modulo folds hue 255 onto 0, because red reads back as the start of the circle.
    EXPECT_LE(std::abs(back - h % 255), 1) << h;
  }
}

TEST_F(ShapeTest, ColourStateKeepsAlphaAndClamps) {
  F_DrawSetAlpha(0.5f);
  F_DrawSetColour(0x0000FF);
  EXPECT_EQ(GR_Draw_VertexColourNow(), 0x7FFF0000u);
  // Alpha is stored as a byte, so reading it back gives 127/255 rather than the 0.5 that was set.
  EXPECT_FLOAT_EQ(GR_Draw_GetAlpha(), 127.0f / 255.0f);
  EXPECT_EQ(GR_Draw_GetColour(), 0x7F0000FFu);
  F_DrawSetAlpha(2.0f);
  EXPECT_FLOAT_EQ(GR_Draw_GetAlpha(), 1.0f);
  F_DrawSetAlpha(-1.0f);
  EXPECT_FLOAT_EQ(GR_Draw_GetAlpha(), 0.0f);
  F_DrawSetAlpha(std::nanf(""));
  EXPECT_FLOAT_EQ(GR_Draw_GetAlpha(), 0.0f);
}

TEST_F(ShapeTest, FilledRectangleSpansTheFarRowAndColumn) {
  // The same box with its corners given in different orders; all must cover the same area.
  const float boxes[][4] = {{10, 10, 20, 20}, {20, 20, 10, 10}, {20, 10, 10, 20}};
  for (const auto& b : boxes) {
    g_Res.clear();
    GR_Draw_Rectangle(b[0], b[1], b[2], b[3], false);
    ASSERT_EQ(g_Res.size(), 1u);
    const Res& r = g_Res[0];
    EXPECT_EQ(r.kind, 4);
    ASSERT_EQ(r.n, 6);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 6; i++) {
      minX = std::min(minX, r.x(i)), maxX = std::max(maxX, r.x(i));
      minY = std::min(minY, r.y(i)), maxY = std::max(maxY, r.y(i));
    }
    EXPECT_EQ(minX, 10.0f);
    EXPECT_EQ(minY, 10.0f);
    // The far edge is one past the given 20, so that row and column 20 are filled as well.
    EXPECT_EQ(maxX, 21.0f);
    EXPECT_EQ(maxY, 21.0f);
  }
}

TEST_F(ShapeTest, OutlineRectangleIsAStripAndCornerPoints) {
  GR_Draw_Rectangle(0, 0, 5, 5, true);
  ASSERT_EQ(g_Res.size(), 2u);
  EXPECT_EQ(g_Res[0].kind, 3);
  EXPECT_EQ(g_Res[0].n, 5);
  EXPECT_EQ(g_Res[1].kind, 1);
  EXPECT_EQ(g_Res[1].n, 4);
  // Outline points are shifted by 1 on both axes: 0 becomes 1 and 5 becomes 6.
  EXPECT_EQ(g_Res[0].x(0), 1.0f);
  EXPECT_EQ(g_Res[0].x(2), 6.0f);
}

TEST_F(ShapeTest, FourColourRectangleCornersAndFarEdges) {
  GR_Draw_RectangleColour(0, 0, 100, 50, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, false);
  ASSERT_EQ(g_Res.size(), 1u);
  const Res& r = g_Res[0];
  EXPECT_EQ(r.kind, 6);
  ASSERT_EQ(r.n, 5);
  EXPECT_EQ(r.c(0), 0xFFFF0000u);  // top-left
  EXPECT_EQ(r.c(1), 0xFF00FF00u);  // top-right
  EXPECT_EQ(r.c(2), 0xFF0000FFu);  // bottom-right
  EXPECT_EQ(r.c(3), 0xFFFFFFFFu);  // bottom-left
  EXPECT_EQ(r.x(0), 0.0f);
  // A whole-number far edge gains 1 plus a nudge of 0.01, so 100 becomes 101.01.
  EXPECT_FLOAT_EQ(r.x(1), 101.01f);
  EXPECT_FLOAT_EQ(r.y(2), 51.01f);
  g_Res.clear();
  GR_Draw_RectangleColour(0, 0, 10.5f, 10, 0, 0, 0, 0, true);
  EXPECT_EQ(g_Res[0].kind, 3);
  EXPECT_FLOAT_EQ(g_Res[0].x(1), 11.5f);  // not a whole number: no nudge
}

TEST_F(ShapeTest, CirclePrecisionTable) {
  struct Case {
    // The request is clamped to 4..64 and cut down to a multiple of 4: 30 gives 28, and 7 gives 4.
    int asked, segments;
  } cases[] = {{30, 28}, {2, 4}, {100, 64}, {24, 24}, {-5, 4}, {7, 4}};
  for (const Case& c : cases) {
    g_Res.clear();
    GR_Draw_SetCirclePrecision(c.asked);
    EXPECT_EQ(GR_Draw_CirclePrecision(), c.segments) << c.asked;
    GR_Draw_Circle(50, 50, 10, false);
    ASSERT_EQ(g_Res.size(), 1u);
    EXPECT_EQ(g_Res[0].kind, 4);
    // Each filled segment is a separate triangle, so 28 segments take 84 vertices.
    EXPECT_EQ(g_Res[0].n, 3 * c.segments);
    GR_Draw_Circle(50, 50, 10, true);
    EXPECT_EQ(g_Res[1].kind, 3);
    // The extra point closes the ring. Index 1 is right here because the filled circle above is
    // still entry 0.
    EXPECT_EQ(g_Res[1].n, c.segments + 1);
  }
  // Point 0 is on the right, with the offset.
  GR_Draw_SetCirclePrecision(24);
  g_Res.clear();
  GR_Draw_Circle(50, 50, 10, true);
  EXPECT_FLOAT_EQ(g_Res[0].x(0), 61.0f);
  EXPECT_FLOAT_EQ(g_Res[0].y(0), 51.0f);
}

TEST_F(ShapeTest, WideLinesAndArrows) {
  struct Case {
    float x1, y1, x2, y2, w;
    float halfAcross;  // expected distance of corner 0 from the line
  } cases[] = {{0, 0, 10, 0, 4, 2}, {0, 0, 0, 10, 1, 0.5f}, {5, 5, 5, 5, 4, -1}};
  for (const Case& c : cases) {
    g_Res.clear();
    GR_Draw_LineWidth(c.x1, c.y1, c.x2, c.y2, c.w);
    // A negative halfAcross marks the line of zero length, which must reserve nothing.
    if (c.halfAcross < 0) {
      EXPECT_TRUE(g_Res.empty());
      continue;
    }
    ASSERT_EQ(g_Res.size(), 1u);
    EXPECT_EQ(g_Res[0].kind, 6);
    EXPECT_EQ(g_Res[0].n, 4);
    // Corners 0 and 3 lie at the same end of the line, so the distance between them is the full
    // width.
    float dx = g_Res[0].x(0) - g_Res[0].x(3), dy = g_Res[0].y(0) - g_Res[0].y(3);
    EXPECT_FLOAT_EQ(std::sqrt(dx * dx + dy * dy), c.w);
  }
  g_Res.clear();
  GR_Draw_Arrow(3, 3, 3, 3, 5);
  EXPECT_TRUE(g_Res.empty());
  GR_Draw_Arrow(0, 0, 30, 0, 9);
  ASSERT_EQ(g_Res.size(), 2u);
  EXPECT_EQ(g_Res[0].kind, 2);
  EXPECT_EQ(g_Res[1].kind, 4);
  EXPECT_FLOAT_EQ(g_Res[1].x(1), 31.0f);
  // The head's base lies 9 back from the tip: 30 - 9 + 1 = 22. Its half-width is a third of the
  // size, 3, and the offset of 1 applies on both axes.
  EXPECT_FLOAT_EQ(g_Res[1].x(0), 22.0f);
  EXPECT_FLOAT_EQ(g_Res[1].y(0), 1.0f + 3.0f);
}

TEST_F(ShapeTest, RoundRectCornersShrinkToTheBox) {
  GR_Draw_RoundRect(0, 0, 5, 20, 10, 10, false);
  ASSERT_EQ(g_Res.size(), 1u);
  const Res& r = g_Res[0];
  EXPECT_EQ(r.kind, 6);
  ASSERT_EQ(r.n, 24 + 6);
  // The box is 6.01 wide after the far-edge nudge; corners as wide as the box put every edge point
  // within it.
  for (int i = 1; i < r.n; i++) {
    EXPECT_GE(r.x(i), 1.0f - 1e-4f);
    EXPECT_LE(r.x(i), 7.01f + 1e-4f);
  }
  // The last vertex repeats the first edge point to close the shape; vertex 0 is not part of that
  // edge.
  EXPECT_EQ(r.x(r.n - 1), r.x(1));
  g_Res.clear();
  GR_Draw_RoundRect(0, 0, 50, 20, 10, 10, true);
  EXPECT_EQ(g_Res[0].kind, 3);
  EXPECT_EQ(g_Res[0].x(0), g_Res[0].x(1));
}

TEST_F(ShapeTest, HealthBarPieces) {
  GR_Draw_Healthbar(0, 0, 100, 10, 0, 0x333333, 0x0000FF, 0x00FFFF, 0x00FF00, 0, true, true);
  EXPECT_EQ(g_Res.size(), 2u);  // back and border only
  g_Res.clear();
  GR_Draw_Healthbar(0, 0, 100, 10, 75, 0x333333, 0x0000FF, 0x00FFFF, 0x00FF00, 0, false, false);
  ASSERT_EQ(g_Res.size(), 1u);
  // Above 50 the colour runs from the middle one to the maximum one, so 75 lies halfway: (75 - 50)
  // / 50 = 0.5.
  EXPECT_EQ(g_Res[0].c(0), Colour_ToARGB(Colour_Merge(0x00FFFF, 0x00FF00, 0.5f), 255));
  EXPECT_FLOAT_EQ(g_Res[0].x(1), 76.01f);
  g_Res.clear();
  GR_Draw_Healthbar(0, 0, 100, 10, 25, 0, 0, 0, 0, 1, false, false);
  // Direction 1 anchors the bar at the right, so 25 percent of 100 starts at 75.
  EXPECT_FLOAT_EQ(g_Res[0].x(0), 75.0f);
}

TEST_F(ShapeTest, UserPrimitiveCountsAndLimit) {
  ASSERT_TRUE(GR_Draw_PrimitiveBegin(4, -1));
  for (int i = 0; i < 1002; i++) GR_Draw_Vertex((float)i, 0);
  // Vertices past the limit are dropped without losing those already stored.
  EXPECT_EQ(GR_Draw_PrimitiveCount(), kUserPrimitiveMax);
  GR_Draw_PrimitiveEnd();
  ASSERT_EQ(g_Res.size(), 1u);
  EXPECT_EQ(g_Res[0].n, kUserPrimitiveMax);
  EXPECT_EQ(g_Res[0].x(1000), 1000.0f);  // no offset on user vertices
  // Too few vertices for one primitive submit nothing; a kind outside 1..6 nothing.
  struct Case {
    // Strips need only enough vertices for their first piece: 2 for kind 3 and 3 for kind 5.
    int kind, verts;
    bool drawn;
  } cases[] = {{2, 1, false}, {3, 2, true}, {4, 2, false}, {5, 3, true}, {7, 6, false}, {1, 1, true}};
  for (const Case& c : cases) {
    g_Res.clear();
    GR_Draw_PrimitiveBegin(c.kind, -1);
    for (int i = 0; i < c.verts; i++) GR_Draw_VertexColour(0, 0, 0x0000FF, 0.5f);
    GR_Draw_PrimitiveEnd();
    EXPECT_EQ(!g_Res.empty(), c.drawn) << c.kind << " " << c.verts;
    if (!g_Res.empty()) {
      // Per-vertex alpha is cut like the draw alpha, 0.5 to 0x7F, and red moves to its ARGB place.
      EXPECT_EQ(g_Res[0].c(0), 0x7FFF0000u);
    }
  }
}

}  // namespace
