// Vector sprites: the bounded block reader (versions, damaged data refused), gradients, masks and
// the sprite fields derived from a block; drawing checked on captured vertices (colour terms,
// fringe, frames, tiling, draw_shape masks, collision_shape); a golden picture of a generated
// two-shape sprite with a clip mask on the software device; ".zvs" files through sprite_add.
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/value.h"
#include "gamedata/chunk_check.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "gfx/screen_copy.h"
#include "gfx/transform.h"
#include "assets/asset_files.h"
#include "assets/resource_sprites.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/texture.h"
#include "assets/vector_data.h"
#include "assets/vector_draw.h"
#include "draw/builtins.h"
#include "app/gfx_wiring.h"
#include "tests/assets/asset_test_util.h"
#include "tests/assets/vector_block.h"
#include "tests/support/builtin_call.h"

namespace {

using namespace vectortest;

const float kBounds[4] = {0, 40, 0, 30};

std::vector<uint8_t> TwoShapes(int32_t version) {
  std::vector<Shape> shapes = {{7, {Square(0, 0, 400, 0xFF00FF00)}},
                               {9, {Square(100, 100, 200, 0xFFFF0000)}}};
  return Block(version, shapes, {{{0, 1}, {1, 2, 0, 20, 20}}}, kBounds);
}

bool Read(const std::vector<uint8_t>& b, VectorData* d, std::string* error = nullptr) {
  std::string e;
  return VectorData_Read(b.data(), b.size(), d, error ? error : &e);
}

TEST(VectorData, VersionsReadTheirOwnFields) {
  for (int32_t version : {4, 5, 6, 8}) {
    VectorData d;
    std::vector<uint8_t> b = TwoShapes(version);
    if (version == 4) b.erase(b.begin() + 4, b.begin() + 8), b[3] = 0;  // no version word: read as 4
    ASSERT_TRUE(Read(b, &d)) << version;
    EXPECT_EQ(d.version, version);
    ASSERT_EQ(d.items.size(), 2u);
    const VectorSubshape& s = d.items[1].groups[0].subshapes[0];
    EXPECT_EQ(s.fillVerts.size(), 4u);
    EXPECT_EQ(s.fillTris, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(s.fillFringeEdges.size(), version >= 5 ? 8u : 0u) << version;
    EXPECT_EQ(d.items[1].groups[0].fills[0].colour, 0xFFFF0000u);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].objects[1].matrix.tx, 20.0f);
    EXPECT_FLOAT_EQ(d.bounds[1], 2.0f);  // twips to pixels
  }
  // A JPEG-tables block of 6 bytes is skipped with its padding (8 bytes).
  std::vector<uint8_t> b = TwoShapes(6);
  b[0] = 6;
  b.insert(b.begin() + 8, 8, 0xEE);
  VectorData d;
  ASSERT_TRUE(Read(b, &d));
  EXPECT_EQ(d.items.size(), 2u);
}

TEST(VectorData, DamagedBlocksAreRefusedWhole) {
  std::vector<uint8_t> good = TwoShapes(6);
  VectorData d;
  std::string error;
  // Every truncation fails cleanly.
  for (size_t n = 0; n < good.size(); n++) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    EXPECT_FALSE(Read(cut, &d, &error)) << n;
    EXPECT_TRUE(d.items.empty() && d.frames.empty());
    EXPECT_FALSE(error.empty());
  }
  // Byte offsets inside the first shape's subshape (version 6): after kind, id, bounds, group count,
  // three style counts, the fill style (type and colour) and the line colour.
  const size_t sub = 8 + 4 + 8 + 16 + 4 + 12 + 8 + 4;
  auto patched = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    std::memcpy(&b[at], &v, 4);
    return b;
  };
  const struct {
    size_t at;
    uint32_t value;
    const char* why;
  } cases[] = {
      {8, 0x7FFFFFFF, "item count"},                   // far more items than bytes
      {sub + 4, 3, "fill style index"},                // only one fill style
      {sub + 8, 5, "line style index"},                // only one line style
      {sub + 24, 70000, "larger than the data"},       // line vertices the data cannot hold
      {sub + 20, 0x40000000, "larger than the data"},  // fill triangle count
      {sub + 36, 3, "fringe offsets"},                 // 3 offsets for 4 vertices
      {sub + 52 + 32, 4, "fill triangle index"},       // a triangle index equal to the vertex count
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Read(patched(c.at, c.value), &d, &error)) << c.why;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.why << ": " << error;
  }
  // A display object naming a missing item.
  std::vector<uint8_t> b = Block(6, {{7, {Square(0, 0, 400, 0xFF00FF00)}}}, {{{3, 1}}}, kBounds);
  EXPECT_FALSE(Read(b, &d, &error));
  EXPECT_NE(error.find("item that does not exist"), std::string::npos) << error;
  // Masks asking for more memory than any sprite needs.
  b = Block(6, {}, {}, kBounds, 100000, 100000, {{0x85}});
  EXPECT_FALSE(Read(b, &d, &error));
  EXPECT_FALSE(VectorData_Read(nullptr, 0, &d, &error));
}

// A version-6 block: bitmap item 5 (kind, width, height, three blocks), then shape 7 filled with it.
std::vector<uint8_t> BitmapBlock(uint32_t imageKind, uint32_t w, uint32_t h,
                                 const std::vector<uint8_t> blocks[3], uint32_t fillBitmapId = 5) {
  Writer x;
  x.U32(0x80000000u), x.U32(6), x.U32(2);
  x.U32(2), x.U32(5), x.U32(imageKind), x.U32(w), x.U32(h);
  for (int i = 0; i < 3; i++) x.U32(uint32_t(blocks[i].size()));
  for (int i = 0; i < 3; i++) x.b.insert(x.b.end(), blocks[i].begin(), blocks[i].end());
  while (x.b.size() % 4) x.b.push_back(0);
  x.U32(1), x.U32(7);
  for (int i = 0; i < 4; i++) x.F32(0);
  x.U32(1), x.U32(1), x.U32(0), x.U32(1);      // one group: one fill, no lines, one subshape
  x.U32(3), x.U32(0), x.U32(fillBitmapId);     // bitmap fill, repeating
  x.Matrix(1.0f / 20, 0, 0, 0, 1.0f / 20, 0);  // twips to bitmap pixels
  x.U32(0), x.U32(0), x.U32(uint32_t(-1)), x.U32(3), x.U32(0), x.U32(1), x.U32(0), x.U32(0);
  x.U32(0), x.U32(0), x.U32(0), x.U32(0);
  for (float f : {0.0f, 0.0f, 40.0f, 0.0f, 0.0f, 40.0f}) x.F32(f);
  x.U32(0), x.U32(1), x.U32(2);
  x.U32(0), x.U32(1);  // timeline: one frame
  for (int i = 0; i < 4; i++) x.F32(40);
  x.U32(0), x.U32(0), x.U32(0);
  x.U32(1);
  for (int i = 0; i < 4; i++) x.F32(0);
  x.U32(1), x.U32(1), x.U32(1), x.U32(0);
  for (int i = 0; i < 4; i++) x.U32(256);
  for (int i = 0; i < 4; i++) x.U32(0);
  for (int i = 0; i < 4; i++) x.F32(0);
  x.Matrix(1, 0, 0, 0, 1, 0);
  return x.b;
}

TEST(VectorData, BitmapsDecodeWithinTheirBlocks) {
  std::vector<uint8_t> none;
  // 8-bit indexed, 3 x 2, rows padded to 4 bytes; index 2 is past a two-entry palette.
  std::vector<uint8_t> indexed[3] = {{0, 1, 2, 0, 1, 1, 0, 0}, none, {10, 20, 30, 255, 40, 50, 60, 128}};
  // 32-bit, 2 x 2, but only three pixels given.
  std::vector<uint8_t> raw[3] = {{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}, none, none};
  VectorData d;
  ASSERT_TRUE(Read(BitmapBlock(5, 3, 2, indexed), &d));
  ASSERT_EQ(d.items[0].kind, VITEM_BITMAP);
  EXPECT_EQ(d.items[0].pixels,
            (std::vector<uint32_t>{0xFF0A141E, 0x8028323C, 0, 0x8028323C, 0x8028323C, 0xFF0A141E}));
  EXPECT_EQ(d.items[1].groups[0].fills[0].bitmapItem, 0);
  ASSERT_TRUE(Read(BitmapBlock(6, 2, 2, raw), &d));
  EXPECT_EQ(d.items[0].pixels, (std::vector<uint32_t>{0xFF010203, 0xFF040506, 0xFF070809, 0}));
  ASSERT_TRUE(Read(BitmapBlock(42, 2, 2, raw), &d));
  EXPECT_TRUE(d.items[0].pixels.empty());
  // A fill naming an id that comes later (or nowhere) finds no bitmap.
  ASSERT_TRUE(Read(BitmapBlock(6, 2, 2, raw, 7), &d));
  EXPECT_EQ(d.items[1].groups[0].fills[0].bitmapItem, -1);
  // Block sizes past the data are refused.
  std::vector<uint8_t> b = BitmapBlock(6, 2, 2, raw);
  b[32] = 0xFF, b[33] = 0xFF;  // the first block's size
  EXPECT_FALSE(Read(b, &d));
}

TEST(VectorData, GradientsAndMaskRuns) {
  VectorFillStyle g;
  g.type = VFILL_GRADIENT;
  g.gradientKind = 0;
  g.stops = {{0, 0xFFFF0000}, {255, 0xFF0000FF}};
  uint32_t mid = VectorGradient_Sample(g, 128);  // f = 128 * 256 / 255 = 128
  EXPECT_EQ(mid, 0xFE7F007Fu);                   // each channel (c1 f) / 256 + (c0 (256 - f)) / 256
  EXPECT_EQ(VectorGradient_Sample(g, -5), 0xFFFF0000u);
  EXPECT_EQ(VectorGradient_Sample(g, 999), 0xFF0000FFu);
  g.stops = {{40, 0xFF123456}};
  for (int32_t r : {0, 40, 200}) EXPECT_EQ(VectorGradient_Sample(g, r), 0xFF123456u);
  int32_t w = 0, h = 0;
  EXPECT_EQ(VectorGradient_Pixels(g, &w, &h).size(), 256u);
  g.gradientKind = 1;
  EXPECT_EQ(VectorGradient_Pixels(g, &w, &h).size(), 64u * 64u);
  g.gradientKind = 7;
  EXPECT_TRUE(VectorGradient_Pixels(g, &w, &h).empty());

  EXPECT_EQ(VectorMask_Unpack({0x85, 0x00}, 4, 2), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(VectorMask_Unpack({0xFF}, 3, 1), (std::vector<uint8_t>{1, 1, 1}));  // cut at the end
}

TEST(VectorData, SpriteFieldsComeFromTheBlock) {
  VectorData d;
  ASSERT_TRUE(Read(TwoShapes(6), &d));
  CSprite s;
  s.precise = true;
  Sprite_SetVectorData(&s, &d, 5, 6, false);
  EXPECT_EQ(s.kind, SPRITE_VECTOR);
  EXPECT_FALSE(s.precise);  // no masks
  EXPECT_EQ(s.width, 2);
  EXPECT_EQ(s.bbox[2], 2);
  EXPECT_EQ(s.xorigin, 5);
  EXPECT_EQ(s.frameCount, 1);
  EXPECT_EQ(s.boundingRadius, 7);  // (5, 6) to (0, 0)
  ASSERT_NE(Sprite_VectorData(&s), nullptr);
  ASSERT_TRUE(Read(Block(6, {}, {{}}, kBounds, 4, 2, {{0x85}}), &d));
  CSprite m;
  Sprite_SetVectorData(&m, &d, 0, 0, false);
  EXPECT_TRUE(m.precise);
  EXPECT_EQ(m.width, 4);
  ASSERT_EQ(m.masks.size(), 1u);
  EXPECT_EQ(m.masks[0], (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 0}));
  // The frame collides by its mask, not as a solid rectangle.
  EXPECT_TRUE(m.masksUnpacked);
  EXPECT_TRUE(m.PreciseCollisionPoint(0, m.bbox, 0, 0, 1, 1, 0, 1, 1));
  EXPECT_FALSE(m.PreciseCollisionPoint(0, m.bbox, 0, 0, 1, 1, 0, 2, 1));
  m.Clear();
  EXPECT_EQ(Sprite_VectorData(&m), nullptr);
  // Bounds no sprite can have are held to whole pixels that fit.
  const float huge[4] = {-1e30f, 1e30f, 0, 3e12f};
  ASSERT_TRUE(Read(Block(6, {}, {{}}, huge), &d));
  CSprite h;
  Sprite_SetVectorData(&h, &d, 0, 0, false);
  EXPECT_EQ(h.width, 1 << 30);
  EXPECT_EQ(h.bbox[0], -(1 << 30));
  EXPECT_GT(h.boundingRadius, 0);
  Texture_FreeAll();
}

// ---- drawing on captured vertices ----

struct Reservation {
  int kind;
  uint32_t format;
  int count;
  std::vector<uint8_t> bytes;
};
std::deque<Reservation> g_Reserved;
uint8_t* Capture(int kind, CD3DTexture*, uint32_t format, int count) {
  g_Reserved.push_back({kind, format, count, std::vector<uint8_t>(size_t(count) * format)});
  return g_Reserved.back().bytes.data();
}
std::vector<VertexPC> PlainVerts() {
  std::vector<VertexPC> out;
  for (const Reservation& r : g_Reserved)
    if (r.format == 16)
      for (int i = 0; i < r.count; i++) {
        VertexPC v;
        std::memcpy(&v, r.bytes.data() + size_t(i) * 16, 16);
        out.push_back(v);
      }
  return out;
}

class VectorDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Reserved.clear();
    Vector_SetVertexAllocator(Capture);
    Vector_SetAntiAlias(false);
    Vector_SetAntiAliasLevel(1);
  }
  void TearDown() override {
    Vector_SetVertexAllocator(nullptr);
    Vector_SetAntiAlias(false);
    Vector_SetAntiAliasLevel(1);
    sprite.Clear();
    Texture_FreeAll();
  }
  void Load(const std::vector<uint8_t>& block) {
    VectorData d;
    ASSERT_TRUE(Read(block, &d));
    Sprite_SetVectorData(&sprite, &d, 0, 0, false);
  }
  CSprite sprite;
};

TEST_F(VectorDraw, ColourTermsOfSolidFills) {
  const struct {
    uint32_t fill;
    int32_t mult[4];  // R, G, B, A as written
    uint32_t want;
  } cases[] = {
      {0xFF808080, {256, 256, 256, 256}, 0xFE7F7F7F},         // (128 x 255) / 256 and (255 x 255) / 256
      {0xFF808080, {-256, 256, 256, 256}, 0xFE007F7F},        // a negative multiplier gives 0 on solid fills
      {0xFF808080, {0x7FFFFFFF, 256, 256, 256}, 0xFEFF7F7F},  // a huge one saturates, never overflows
  };
  for (const auto& c : cases) {
    g_Reserved.clear();
    Placed p{0, 1};
    std::memcpy(p.mult, c.mult, sizeof p.mult);
    Load(Block(6, {{7, {Square(0, 0, 400, c.fill)}}}, {{p}}, kBounds));
    Vector_Draw(&sprite, 0, 0, 0, 10, 20, 1, 1, 0, 0xFFFFFF, 1);
    std::vector<VertexPC> v = PlainVerts();
    ASSERT_EQ(v.size(), 6u);  // two triangles, no fringe with anti-aliasing off
    EXPECT_EQ(v[0].colour, c.want);
    EXPECT_FLOAT_EQ(v[0].x, 10);  // twips to pixels, then placed
    EXPECT_FLOAT_EQ(v[1].x, 30);
    EXPECT_FLOAT_EQ(v[2].y, 40);
  }
}

// Index words reach 65,536 points: a subshape with more fill points is skipped whole (its line too)
// with a line on the debug console, and line points past that are cut off without one; the rest
// of the shape draws.
TEST_F(VectorDraw, SubshapesPastTheIndexRangeAreSkippedOrCut) {
  // Unused points (never indexed) bring a part to `count` points.
  auto padded = [](Sub s, bool line, size_t count) {
    (line ? s.lineVerts : s.verts).resize(2 * count, 0.0f);
    return s;
  };
  Sub fill = Square(0, 0, 400, 0xFFFF0000);
  fill.fringeEdges.clear(), fill.offsets.clear();
  fill.lineColour = 0xFF0000FF;
  fill.lineVerts = {0, 0, 400, 0, 400, 400};
  fill.lineTris = {0, 1, 2};
  const size_t limit = kVectorMaxPoints;
  const struct {
    const char* what;
    std::vector<Sub> subs;
    std::string console;
    size_t verts;
  } cases[] = {
      {"too many fill points",
       {padded(fill, false, limit + 1), Square(400, 0, 400, 0xFF00FF00)},
       "SWF subshape has too many verts!!",
       6},
      {"fill points at the limit", {padded(fill, false, limit)}, "", 6 + 3},
      {"too many line points", {padded(fill, true, limit + 1)}, "", 6 + 3},
  };
  for (const auto& c : cases) {
    g_Reserved.clear();
    CaptureConsole console;
    tagIConsole* old = DebugConsole;
    DebugConsole = &console;
    Load(Block(6, {{7, c.subs}}, {{{0, 1}}}, kBounds));
    Vector_Draw(&sprite, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    DebugConsole = old;
    EXPECT_EQ(console.text, c.console) << c.what;
    EXPECT_EQ(PlainVerts().size(), c.verts) << c.what;
    sprite.Clear();
  }
}

TEST_F(VectorDraw, FringeFollowsTheSwitchAndLevel) {
  Load(Block(6, {{7, {Square(0, 0, 400, 0xFFFFFFFF)}}}, {{{0, 1}}}, kBounds));
  Vector_SetAntiAliasLevel(0.5f);
  Vector_Draw(&sprite, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
  EXPECT_EQ(PlainVerts().size(), 6u);  // switch off: no fringe whatever the level
  Vector_SetAntiAlias(true);
  Vector_SetAntiAliasLevel(0);
  g_Reserved.clear();
  Vector_Draw(&sprite, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
  std::vector<VertexPC> v = PlainVerts();
  ASSERT_EQ(v.size(), 4u * 6 + 6);  // four fringe quads first, then the triangles
  for (int e = 0; e < 4; e++) {
    // Level 0: outer points sit on the inner ones; the outer colour has alpha 0.
    EXPECT_FLOAT_EQ(v[size_t(e) * 6 + 2].x, v[size_t(e) * 6 + 0].x);
    EXPECT_FLOAT_EQ(v[size_t(e) * 6 + 2].y, v[size_t(e) * 6 + 0].y);
    EXPECT_EQ(v[size_t(e) * 6 + 2].colour >> 24, 0u);
  }
}

TEST_F(VectorDraw, TheDrawingBuiltinsSetTheSwitchAndLevel) {
  Function_FreeTable();
  Draw_RegisterDisplayBuiltins();
  Call("draw_enable_swf_aa", {1});
  EXPECT_TRUE(Vector_GetAntiAlias());
  Call("draw_set_swf_aa_level", {2.5});
  EXPECT_EQ(Vector_GetAntiAliasLevel(), 1.0f);
  Call("draw_set_swf_aa_level", {0.25});
  EXPECT_EQ(Call("draw_get_swf_aa_level", {}), 0.25);
  Function_FreeTable();
}

TEST_F(VectorDraw, FramesWrapAndTilesCount) {
  std::vector<std::vector<Placed>> frames = {{{0, 1}}, {{0, 1}, {0, 2}}, {{0, 1}, {0, 2}, {0, 3}}};
  Load(Block(6, {{7, {Square(0, 0, 400, 0xFFFFFFFF)}}}, frames, kBounds));
  const struct {
    int32_t frame;
    size_t objects;
  } cases[] = {{-1, 3}, {0, 1}, {4, 2}, {-3, 1}};
  for (const auto& c : cases) {
    g_Reserved.clear();
    Vector_Draw(&sprite, c.frame, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(PlainVerts().size(), 6 * c.objects) << c.frame;
  }
  g_Reserved.clear();
  Vector_DrawTiled(&sprite, 0, 5, 5, 1, 1, false, false, 0, 0, 100, 100, 0xFFFFFF, 1);
  EXPECT_EQ(PlainVerts().size(), 6u);  // neither direction: one copy
  g_Reserved.clear();
  Vector_DrawTiled(&sprite, 0, 5, 5, 1, 1, true, false, 0, 0, 10, 100, 0xFFFFFF, 1);
  EXPECT_EQ(PlainVerts().size(), 6u * 6);  // width 2: floor(10 / 2) + 1 columns
  g_Reserved.clear();
  Vector_DrawTiled(&sprite, 0, 5, 5, 0, 1, true, true, 0, 0, 10, 10, 0xFFFFFF, 1);
  EXPECT_TRUE(PlainVerts().empty());
}

TEST_F(VectorDraw, ClipMasksDrawTwiceAroundWhatTheyClip) {
  // A mask at depth 2 clipping to 5, then objects at 3, 4 and 6.
  std::vector<std::vector<Placed>> frames = {{{0, 2, 5}, {0, 3}, {0, 4}, {0, 6}}};
  Load(Block(6, {{7, {Square(0, 0, 400, 0xFFFFFFFF)}}}, frames, kBounds));
  uint32_t before = g_States.GetRenderState(25);
  Vector_Draw(&sprite, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
  EXPECT_EQ(PlainVerts().size(), 6u * 5);          // the mask, two clipped, the mask again, the last
  EXPECT_EQ(g_States.GetRenderState(25), before);  // stencil state restored
}

TEST_F(VectorDraw, ShapeMasksAreBoundedAndClosedByDepth) {
  Load(TwoShapes(6));
  Vector_DrawShape(&sprite, -1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
  EXPECT_TRUE(Vector_DrawShape(&sprite, 7, 1, 1, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1));
  Vector_DrawShape(&sprite, 9, 1, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
  EXPECT_EQ(Vector_PendingMasks(), 1);  // same depth: still open
  Vector_DrawShape(&sprite, 9, 2, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
  EXPECT_EQ(Vector_PendingMasks(), 0);  // deeper: closed
  for (int i = 0; i < kVectorMaxPendingMasks; i++)
    EXPECT_TRUE(Vector_DrawShape(&sprite, 7, 1, 1000, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1));
  size_t drawn = PlainVerts().size();
  EXPECT_FALSE(Vector_DrawShape(&sprite, 7, 1, 1000, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1));  // the 257th
  EXPECT_EQ(PlainVerts().size(), drawn);
  Vector_DrawShape(&sprite, -2, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
  EXPECT_EQ(Vector_PendingMasks(), 0);
  EXPECT_EQ(PlainVerts().size(), drawn + 6u * kVectorMaxPendingMasks);  // each undone once
}

TEST_F(VectorDraw, CollisionShapeTestsFillsOnly) {
  Sub s = Square(0, 0, 400, 0xFFFFFFFF);
  s.lineColour = 0xFF000000;
  s.lineVerts = {0, 600, 400, 600, 400, 800};  // a stroke below the fill
  s.lineTris = {0, 1, 2};
  Load(Block(6, {{7, {s}}}, {{{0, 1}}}, kBounds));
  const struct {
    float px, py;
    bool hit;
  } cases[] = {{110, 110, true}, {125, 125, false}, {118, 132, false}, {119.9f, 100.1f, true}};
  for (const auto& c : cases)  // placed at (100, 100), scale 1: the fill covers 20 x 20 pixels
    EXPECT_EQ(Vector_CollisionShape(&sprite, 7, 100, 100, 0, 1, 1, c.px, c.py), c.hit) << c.px << "," << c.py;
  EXPECT_FALSE(Vector_CollisionShape(&sprite, 99, 100, 100, 0, 1, 1, 110, 110));
}

// ---- a vector sprite entry of the SPRT chunk ----

// A container holding a SPRT body with one vector entry (payload version 6) and its name; the
// body runs to the end of the data.
std::vector<uint8_t> SpriteChunk(const std::vector<uint8_t>& block) {
  Writer w;
  w.U32(0), w.U32(0);                         // container head (not read)
  w.U32(3);                                   // name length
  w.b.insert(w.b.end(), {'s', 'v', 'g', 0});  // name text at 12
  w.U32(1), w.U32(28);                        // body at 16: one entry at 24... (see below)
  w.b.resize(28, 0);
  w.U32(12);                                          // name
  w.U32(40), w.U32(30);                               // size
  for (int32_t v : {1, 2, 3, 4}) w.U32(uint32_t(v));  // box as stored
  w.U32(1), w.U32(0), w.U32(1), w.U32(2), w.U32(0);   // transparent, smooth, preload, box mode, precise
  w.U32(7), w.U32(8);                                 // origin
  w.U32(uint32_t(-1));                                // frame count -1: a version and a kind follow
  w.U32(1), w.U32(1);                                 // version, kind 1 (vector)
  w.U32(6);                                           // payload version
  w.b.insert(w.b.end(), block.begin(), block.end());
  return w.b;
}

TEST(VectorGameData, SpriteEntriesCarryTheirBlock) {
  std::vector<uint8_t> data = SpriteChunk(TwoShapes(6));
  ChunkCheck c{};
  GameDataError error{};
  c.data = data.data();
  c.size = uint32_t(data.size());
  c.bodyStart = 16;
  c.bodyEnd = uint32_t(data.size());
  c.dataVersion = 16;
  c.codeEntryCount = -1;
  c.error = &error;
  ASSERT_TRUE(Sprite_CheckChunk(&c));
  Sprite_Clear();
  ASSERT_TRUE(Sprite_Load(data.data() + 16, uint32_t(data.size() - 16), data.data()));
  ASSERT_TRUE(Sprite_Exists(0));
  CSprite* s = Sprite_Data(0);
  EXPECT_EQ(s->kind, SPRITE_VECTOR);
  EXPECT_EQ(s->frameCount, 1);
  ASSERT_NE(Sprite_VectorData(s), nullptr);
  EXPECT_EQ(s->bbox[0], 1);  // from the game data: the entry's box and origin stay
  EXPECT_EQ(s->xorigin, 7);
  Sprite_Clear();
  // A damaged block fails the chunk check with the reader's reason.
  std::vector<uint8_t> block = TwoShapes(6);
  block.resize(block.size() - 8);
  std::vector<uint8_t> bad = SpriteChunk(block);
  c.data = bad.data();
  c.size = c.bodyEnd = uint32_t(bad.size());
  EXPECT_FALSE(Sprite_CheckChunk(&c));
  Texture_FreeAll();
}

// ---- sprite_add of a ".zvs" file ----

std::map<std::string, std::string> g_Files;
bool Reader(const char* name, std::string* bytes) {
  auto it = g_Files.find(name);
  if (it == g_Files.end()) return false;
  *bytes = it->second;
  return true;
}

TEST(VectorFiles, SpriteAddReadsZvsFiles) {
  Sprite_Clear();
  Sprite_Add(new CSprite(), "spr_game");
  std::vector<uint8_t> b = TwoShapes(6);
  g_Files["art.zvs"] = std::string(b.begin(), b.end());
  g_Files["broken.zvs"] = std::string(b.begin(), b.begin() + 40);
  AssetFile_SetReader(Reader);
  Function_FreeTable();
  Resource_RegisterSpriteFunctions(800, false);
  for (const auto& c :
       std::vector<std::pair<const char*, double>>{{"art.zvs", 1}, {"broken.zvs", -1}, {"none.zvs", -1}}) {
    RValue r = CallValue("sprite_add", {Text(c.first), Num(0), Num(0), Num(0), Num(3), Num(0)});
    EXPECT_EQ(r.real, c.second) << c.first;
    ValueRelease(&r);
  }
  ASSERT_TRUE(Sprite_Exists(1));
  EXPECT_EQ(Sprite_Data(1)->kind, SPRITE_VECTOR);
  EXPECT_EQ(Sprite_Data(1)->xorigin, 3);
  EXPECT_EQ(Sprite_Number(), 2);
  // Replacing reads images only: a vector file, whole or broken, is no image, so the replacement fails
  // as an undecodable image does and the game's own sprite stays as it was.
  for (const char* file : {"broken.zvs", "art.zvs"}) {
    testing::internal::CaptureStdout();
    RValue r = CallValue("sprite_replace", {Num(0), Text(file), Num(0), Num(0), Num(0), Num(0), Num(0)});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.real, 0) << file;
    ValueRelease(&r);
    EXPECT_EQ(out, "Not a PNGReadPNG :: a PNG error occured") << file;
    EXPECT_EQ(Sprite_Data(0)->kind, SPRITE_BITMAP) << file;
  }
  EXPECT_STREQ(Sprite_Data(0)->name, "spr_game");
  EXPECT_EQ(Sprite_Find("spr_game"), 0);
  Function_FreeTable();
  AssetFile_SetReader(nullptr);
  Sprite_Clear();
  Texture_FreeAll();
}

// Back in the automatic mode a vector sprite's box is its vector bounds again, whatever the manual
// box was; the full mode covers the sprite.
TEST(VectorFiles, TheAutomaticBoxComesFromTheVectorBounds) {
  Sprite_Clear();
  std::vector<uint8_t> b = TwoShapes(6);  // bounds 0 .. 40 by 0 .. 30 twips: 2 by 1.5 pixels
  g_Files["art.zvs"] = std::string(b.begin(), b.end());
  AssetFile_SetReader(Reader);
  Function_FreeTable();
  Resource_RegisterSpriteFunctions(800, false);
  RValue r = CallValue("sprite_add", {Text("art.zvs"), Num(0), Num(0), Num(0), Num(0), Num(0)});
  const double index = r.real;
  ValueRelease(&r);
  ASSERT_GE(index, 0);
  auto box = [&] {
    return std::vector<double>{Call("sprite_get_bbox_left", {index}), Call("sprite_get_bbox_top", {index}),
                               Call("sprite_get_bbox_right", {index}),
                               Call("sprite_get_bbox_bottom", {index})};
  };
  const std::vector<double> bounds = {0, 0, 2, 1};
  EXPECT_EQ(box(), bounds);
  Call("sprite_set_bbox_mode", {index, 2});
  Call("sprite_set_bbox", {index, 5, 6, 7, 8});
  EXPECT_EQ(box(), (std::vector<double>{5, 6, 7, 8}));
  Call("sprite_set_bbox_mode", {index, 0});
  EXPECT_EQ(box(), bounds);
  Call("sprite_set_bbox_mode", {index, 1});
  EXPECT_EQ(box(), (std::vector<double>{0, 0, double(Sprite_Data(int32_t(index))->width - 1),
                                        double(Sprite_Data(int32_t(index))->height - 1)}));
  Function_FreeTable();
  AssetFile_SetReader(nullptr);
  Sprite_Clear();
  Texture_FreeAll();
}

// ---- golden picture ----

constexpr int kW = 64, kH = 48;

TEST(VectorGolden, TwoShapesWithAClipMask) {
  Runner_InstallTextureDevice();
  Window_SetHeadless(true);
  GR_Window_Create(kW, kH, 0, "vector");
  ASSERT_TRUE(GR_D3D_Init(nullptr, kW, kH, 0));
  ASSERT_TRUE(Start_Frame());
  GR_D3D_SetProjectionOrtho(0, 0, kW, kH, 0);
  GR_SetBlendMode(0);
  GR_D3D_Clear(0xFF302820, 1, 0, 7);
  {
    // A green square masked by a small circle-ish diamond, a radial gradient square beside it, and a
    // red square drawn after the mask closes (unclipped).
    Sub diamond;
    diamond.colour = 0xFFFFFFFF;
    diamond.verts = {200, 0, 400, 200, 200, 400, 0, 200};
    diamond.tris = {0, 1, 2, 0, 2, 3};
    Sub grad = Square(0, 0, 400, 0xFFFFFF00);
    grad.gradientKind = 1;
    grad.colour2 = 0xFF0000FF;
    std::vector<Shape> shapes = {{1, {diamond}},
                                 {2, {Square(0, 0, 400, 0xFF20C020)}},
                                 {3, {grad}},
                                 {4, {Square(0, 0, 200, 0xFFE02020)}}};
    std::vector<std::vector<Placed>> frames = {
        {{0, 1, 2, 0, 0}, {1, 2, 0, 0, 0}, {2, 3, 0, 440, 0}, {3, 4, 0, 100, 400}}};
    const float bounds[4] = {0, 44, 0, 30};
    VectorData d;
    std::vector<uint8_t> b = Block(6, shapes, frames, bounds);
    ASSERT_TRUE(Read(b, &d));
    CSprite s;
    Sprite_SetVectorData(&s, &d, 0, 0, false);
    Vector_Draw(&s, 0, 0, 0, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
    Vector_Draw(&s, 0, 0, 0, 4, 40, 0.5f, 0.25f, 0, 0xFFFFFF, 1);  // smaller copy, same masks
    // A triangle filled with a repeating 2 x 2 bitmap, drawn eight times larger.
    std::vector<uint8_t> checker[3] = {
        {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}, {}, {}};
    VectorData bd;
    ASSERT_TRUE(Read(BitmapBlock(6, 2, 2, checker), &bd));
    CSprite bs;
    Sprite_SetVectorData(&bs, &bd, 0, 0, false);
    Vector_Draw(&bs, 0, 0, 0, 44, 30, 8, 8, 0, 0xFFFFFF, 1);
    GraphicsFlush();
    int w = kW, h = kH;
    uint8_t* p = GR_D3D_GetScreenPixels(kW, kH, 0, 0, &w, &h);
    ASSERT_NE(p, nullptr);
    std::vector<uint32_t> px(size_t(w) * h);
    std::memcpy(px.data(), p, px.size() * 4);
    KQ_FREE(p);
    // Inside the mask the green square shows; outside it, at its corner, the clear colour (the read
    // gives red in the low byte).
    uint32_t inside = px[size_t(4 + 10) * kW + 4 + 10], corner = px[size_t(4 + 1) * kW + 4 + 1];
    EXPECT_GT((inside >> 8) & 0xFF, 0xB0u) << std::hex << inside;
    EXPECT_LT(inside & 0xFF, 0x30u) << std::hex << inside;
    EXPECT_EQ(corner & 0xFFFFFF, 0x202830u) << std::hex << corner;
    EXPECT_EQ(assettest::MatchGolden(px, kW, kH, "vector_two_shapes_clip"), "");
    s.Clear();
    bs.Clear();
  }
  Texture_Quit();
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  GR_ReleaseAll();
  Texture_SetDevice(nullptr);
  GR_Window_Destroy();
}

}  // namespace
