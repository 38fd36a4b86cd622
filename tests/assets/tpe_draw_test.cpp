// The page-entry and texture emitters over captured batch reservations, and the sprite draw
// operations' frame choice, culling and dispatch.
#include "assets/tpe_draw.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "gfx/batch.h"
#include "gfx/transform.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/texture.h"

namespace {

// One request for vertices: what the emitter asked for, and the storage it then fills in.
struct Reservation {
  int kind;
  CD3DTexture* texture;
  std::vector<VertexPCT> v;
};
std::vector<Reservation> g_Res;

// Takes the place of the batch allocator. The emitter writes through the returned pointer after
// this returns; a later push_back may move the Reservation, but moving a vector keeps its buffer,
// so earlier pointers stay good until g_Res is cleared.
uint8_t* Capture(int kind, CD3DTexture* texture, uint32_t format, int n) {
  EXPECT_EQ(format, 24u);
  g_Res.push_back({kind, texture, std::vector<VertexPCT>(size_t(n))});
  return reinterpret_cast<uint8_t*>(g_Res.back().v.data());
}

// Emitters without an alpha argument ask for the draw alpha through a function, so a test changes
// it here between draws.
float g_Alpha = 1.0f;
float Alpha() { return g_Alpha; }

// Sends every emitter's vertices to g_Res and fixes the state they read: the draw alpha, one page
// texture and the cull rectangle.
class EmitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Res.clear();
    g_Alpha = 1.0f;
    TPE_SetVertexAllocator(Capture);
    TPE_SetDrawAlphaSource(Alpha);
    // At 1024 x 1024, a page pixel divided by 1024 is its texture coordinate, which the expected
    // values below rely on.
    page = Texture_CreateBlank(1024, 1024, false, false, 0);
    ASSERT_GE(page, 0);
    // The culling and tiling numbers below are worked out for this 854 x 480 view. A test may
    // enlarge it, since it is set again before each one.
    g_Transform.cullRect[0] = 0, g_Transform.cullRect[1] = 0;
    g_Transform.cullRect[2] = 854, g_Transform.cullRect[3] = 480;
    g_Transform.cullStale = false;
  }
  void TearDown() override {
    TPE_SetVertexAllocator(nullptr);
    TPE_SetDrawAlphaSource(nullptr);
    // One test turns corner ids on; left on, they would change the vertex colours expected
    // elsewhere.
    TPE_SetCornerIds(false);
    SpriteDraw_ResetHooks();
    Texture_Free(page);
  }
  // The entry of the worked example: 74 x 74 at (946, 82), offsets 15, frame 104 x 104.
  TPageEntry Entry() const { return {946, 82, 74, 74, 15, 15, 74, 74, 104, 104, int16_t(page)}; }
  // Returns an empty list when nothing was reserved, so the caller's size check fails before it
  // indexes a vertex. The reference dies with g_Res.clear(), which is why tests call this again
  // after each clear.
  const std::vector<VertexPCT>& Only() {
    EXPECT_EQ(g_Res.size(), 1u);
    static const std::vector<VertexPCT> none;
    return g_Res.empty() ? none : g_Res[0].v;
  }
  int32_t page = -1;
};

// Compares only the extremes of the six vertices, so mirrored and rotated quads can be checked
// without knowing which corner comes first. The ASSERT leaves this helper only, not the calling
// test.
void ExpectBox(const std::vector<VertexPCT>& v, float l, float t, float r, float b, const char* what) {
  ASSERT_EQ(v.size(), 6u) << what;
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  for (const VertexPCT& p : v) {
    minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x);
    minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);
  }
  EXPECT_NEAR(minX, l, 1e-3) << what;
  EXPECT_NEAR(minY, t, 1e-3) << what;
  EXPECT_NEAR(maxX, r, 1e-3) << what;
  EXPECT_NEAR(maxY, b, 1e-3) << what;
}

TEST_F(EmitTest, TheWorkedEntryExampleLandsWhereItsCropSays) {
  TPageEntry e = Entry();
  ASSERT_TRUE(TPE_Draw(&e, 100, 200));
  const auto& v = Only();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(g_Res[0].kind, 4);
  EXPECT_EQ(g_Res[0].texture, Texture_Get(page));
  // TL, TR, BR, BR, BL, TL with the page rectangle's coordinates.
  const float xs[6] = {115, 189, 189, 189, 115, 115}, ys[6] = {215, 215, 289, 289, 289, 215};
  const float us[6] = {946, 1020, 1020, 1020, 946, 946}, vs[6] = {82, 82, 156, 156, 156, 82};
  for (int i = 0; i < 6; i++) {
    EXPECT_FLOAT_EQ(v[i].x, xs[i]) << i;
    EXPECT_FLOAT_EQ(v[i].y, ys[i]) << i;
    EXPECT_FLOAT_EQ(v[i].u, us[i] / 1024) << i;
    EXPECT_FLOAT_EQ(v[i].v, vs[i] / 1024) << i;
    EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
  }
}

TEST_F(EmitTest, PlacementTable) {
  static constexpr float kPi = 3.14159265f;
  // Each row makes one draw and gives the box it must fill. For the first, 300 - 52 + 15 = 263 and
  // 263 + 74 = 337; at scale 2 the crop's 15..89 becomes 30..178, and at scale -1 it becomes
  // -89..-15. The lambdas capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* what;
    bool (*draw)(TPageEntry* e, int32_t id);
    float l, t, r, b;
  } cases[] = {
      {"ext about the origin",
       [](TPageEntry* e, int32_t) { return TPE_DrawExt(e, 52, 52, 300, 300, 1, 1, 0, 0xFFFFFF, 1); }, 263,
       263, 337, 337},
      {"ext scaled 2",
       [](TPageEntry* e, int32_t) { return TPE_DrawExt(e, 0, 0, 0, 0, 2, 2, 0, 0xFFFFFF, 1); }, 30, 30, 178,
       178},
      {"ext mirrored about the origin",
       [](TPageEntry* e, int32_t) { return TPE_DrawExt(e, 0, 0, 0, 0, -1, 1, 0, 0xFFFFFF, 1); }, -89, 15, -15,
       89},
      {"ext below the angle threshold",
       [](TPageEntry* e, int32_t) { return TPE_DrawExt(e, 0, 0, 0, 0, 1, 1, 0.0005f, 0xFFFFFF, 1); }, 15, 15,
       89, 89},
      {"ext half a turn",
       [](TPageEntry* e, int32_t) { return TPE_DrawExt(e, 0, 0, 0, 0, 1, 1, kPi, 0xFFFFFF, 1); }, -89, -89,
       -15, -15},
      {"texture ext, whole page scaled",
       [](TPageEntry*, int32_t id) { return Texture_DrawExt(id, 512, 0, 0, 0, 0.5f, 0.25f, 0, 0xFFFFFF, 1); },
       -256, 0, 256, 256},
      {"texture ext below the threshold",
       [](TPageEntry*, int32_t id) { return Texture_DrawExt(id, 0, 0, 10, 10, 1, 1, 0.0009f, 0xFFFFFF, 1); },
       10, 10, 1034, 1034},
      {"texture part",
       [](TPageEntry*, int32_t id) {
         // 10 source columns at scale 2 reach 50 + 20 = 70, and 20 rows reach 60 + 20 = 80. The
         // source corner (5, 6) affects only the texture coordinates.
         return Texture_DrawPart(id, 5, 6, 10, 20, 50, 60, 2, 1, 0, 0xFFFFFF, 1);
       },
       50, 60, 70, 80},
      {"entry part clipped at the start",
       [](TPageEntry* e, int32_t) { return TPE_DrawPart(e, 0, 15, 40, 10, 100, 100, 2, 1, 0, 0xFFFFFF, 1); },
       130, 100, 180, 110},
      {"entry part clipped at the end",
       [](TPageEntry* e, int32_t) { return TPE_DrawPart(e, 80, 80, 30, 30, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }, 0,
       0, 9, 9},
      {"entry general rotates above 0.0001",
       [](TPageEntry* e, int32_t) {
         // The same 0.0005 angle that the ext form ignores must turn this quad: its right corner
         // rises by 10 * 0.0005 = 0.005, well beyond ExpectBox's tolerance of 0.001.
         return TPE_DrawGeneral(e, 15, 15, 10, 10, 0, 0, 1, 1, 0.0005f, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                0xFFFFFF, 1);
       },
       0, -0.005f, 10.005f, 10},
      {"texture general quarter turn",
       [](TPageEntry*, int32_t id) {
         // Positive angles turn counter-clockwise on a y-down screen: the corner (10, 0) goes to
         // (0, -10) and (0, 20) goes to (20, 0).
         return Texture_DrawGeneral(id, 0, 0, 10, 20, 0, 0, 1, 1, kPi / 2, 0, 0, 0, 0, 1);
       },
       0, -10, 20, 0},
      {"pos keeps the four points",
       [](TPageEntry* e, int32_t) { return TPE_DrawPos(e, 1, 2, 30, 4, 31, 40, 0, 41, 0xFFFFFF, 1); }, 0, 2,
       31, 41},
  };
  for (const Case& c : cases) {
    g_Res.clear();
    // A fresh entry for each row, because drawing can write to the entry it is given.
    TPageEntry e = Entry();
    ASSERT_TRUE(c.draw(&e, page)) << c.what;
    ASSERT_EQ(g_Res.size(), 1u) << c.what;
    ExpectBox(g_Res[0].v, c.l, c.t, c.r, c.b, c.what);
  }
}

TEST_F(EmitTest, PartClipsToTheCropAndMapsFramePixelsToPagePixels) {
  // Left 0 on an entry offset 10, x scale 2: the anchor moves 20 right and 10 columns are cut.
  TPageEntry e = {100, 200, 40, 30, 10, 0, 20, 30, 40, 30, int16_t(page)};  // page twice the crop wide
  // The part covers frame columns 0..25 and the crop covers 10..30, which leaves columns 10..25.
  // The left edge is 50 + 10 * 2 = 70 and the right edge 70 + 15 * 2 = 100.
  ASSERT_TRUE(TPE_DrawPart(&e, 0, 0, 25, 30, 50, 50, 2, 1, 0, 0xFFFFFF, 1));
  const auto& v = Only();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].x, 70);   // top-left
  EXPECT_FLOAT_EQ(v[1].x, 100);  // top-right: 15 columns x 2
  EXPECT_FLOAT_EQ(v[0].u, 100.0f / 1024);
  EXPECT_FLOAT_EQ(v[1].u, 130.0f / 1024);  // 15 frame pixels are 30 page pixels
  // TL, TR, BL, TR, BR, BL.
  EXPECT_FLOAT_EQ(v[2].y, 80);
  // Vertex 2 is the bottom-left here, while TPE_Draw puts the bottom-right there, so indices
  // cannot be carried over between the two forms.
  EXPECT_FLOAT_EQ(v[2].x, 70);
  EXPECT_FLOAT_EQ(v[4].x, 100);
  EXPECT_FLOAT_EQ(v[4].y, 80);

  // The part ends at column 10, exactly where the crop begins, so the overlap is zero columns
  // wide.
  g_Res.clear();  // entirely outside the cropped image: nothing, and still success
  EXPECT_TRUE(TPE_DrawPart(&e, 0, 0, 10, 10, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  EXPECT_TRUE(g_Res.empty());
}

TEST_F(EmitTest, CropOfZeroIsWrittenBackAsOne) {
  TPageEntry e = Entry();
  e.cropWidth = 0;
  ASSERT_TRUE(TPE_Draw(&e, 0, 0));
  // The change stays in the caller's entry. The quad then runs from 15 to 16 across and keeps its
  // full 74 rows.
  EXPECT_EQ(e.cropWidth, 1);
  ExpectBox(Only(), 15, 15, 16, 89, "one pixel wide");
}

TEST_F(EmitTest, ColoursAlphaAndCornerIds) {
  TPageEntry e = Entry();
  // 0.5 * 255 is 127.5, which tells the two roundings apart: 0x7F when truncated here, 0x80 when
  // rounded in the general form below.
  g_Alpha = 0.5f;
  ASSERT_TRUE(TPE_Draw(&e, 0, 0));
  EXPECT_EQ(Only()[0].colour, 0x7FFFFFFFu);  // the draw alpha, truncated

  g_Res.clear();  // the general form rounds its alpha and colours each corner
  ASSERT_TRUE(
      TPE_DrawGeneral(&e, 15, 15, 10, 10, 0, 0, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0x010203, 0.5f));
  const auto& g = Only();
  ASSERT_EQ(g.size(), 6u);
  // The corner colours carry red in the low byte and the vertices carry it in bits 16 to 23, so
  // 0x0000FF comes out as 0xFF0000. The third colour shows at vertex 2 and the fourth at vertex 4.
  EXPECT_EQ(g[0].colour, 0x80FF0000u);
  EXPECT_EQ(g[1].colour, 0x8000FF00u);
  EXPECT_EQ(g[2].colour, 0x800000FFu);
  EXPECT_EQ(g[4].colour, 0x80030201u);

  TPE_SetCornerIds(true);
  g_Res.clear();
  ASSERT_TRUE(TPE_DrawExt(&e, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  const auto& c = Only();
  ASSERT_EQ(c.size(), 6u);
  // An id lives in bits 0 and 16 of the colour. Vertices 0 and 5 have both cleared, 1 only bit 16,
  // 2 and 3 only bit 0, and 4 neither, so vertices sharing a corner share its id.
  const uint32_t expect[6] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFEFFFE};
  for (int i = 0; i < 6; i++) EXPECT_EQ(c[i].colour, expect[i]) << i;

  g_Res.clear();  // whole-texture placement with an angle never carries ids
  ASSERT_TRUE(Texture_DrawExt(page, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  // Vertex 0 is the telling one: with ids applied it would read 0xFFFEFFFE.
  EXPECT_EQ(Only()[0].colour, 0xFFFFFFFFu);
}

TEST_F(EmitTest, InvalidTexturesReserveNothing) {
  TPageEntry e = Entry();
  TPageEntry freed = Entry();
  freed.texture = 999;
  EXPECT_FALSE(TPE_Draw(nullptr, 0, 0));
  EXPECT_FALSE(TPE_Draw(&freed, 0, 0));
  EXPECT_FALSE(TPE_DrawExt(&freed, 0, 0, 0, 0, 1, 1, 0, 0, 1));
  EXPECT_FALSE(TPE_DrawTiled(&freed, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0, 1));
  EXPECT_FALSE(Texture_Draw(-1, 0, 0));
  EXPECT_FALSE(Texture_DrawTiled(999, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 10, 10, 0, 1));
  // The entry is valid here; a zero or negative scale alone makes the call fail.
  EXPECT_FALSE(TPE_DrawTiled(&e, 0, 0, 0, 0, 0, 1, true, true, 0, 0, 0, 0, 0, 1));
  EXPECT_FALSE(TPE_DrawTiled(&e, 0, 0, 0, 0, -1, 1, true, true, 0, 0, 0, 0, 0, 1));
  EXPECT_TRUE(g_Res.empty());
}

TEST_F(EmitTest, EntryTilesCoverTheCullRectangle) {
  TPageEntry e = {0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page)};
  ASSERT_TRUE(TPE_DrawTiled(&e, 0, 0, 5, 7, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  // Summed over all reservations, because a tiled draw may be split into several.
  size_t total = 0;
  for (const auto& r : g_Res) total += r.v.size();
  // 854 / 32 rounds up to 27 columns and 480 / 32 is 15 rows; two more each way make 29 x 17,
  // enough to cover the view wherever x and y put the grid.
  EXPECT_EQ(total, size_t(29 * 17 * 6));
  // The first tile starts one step before the rectangle, aligned to x, y.
  EXPECT_FLOAT_EQ(g_Res[0].v[1].x, 5 - 32);
  // The tile's top-left corner is read from vertex 1 in this form, not from vertex 0.
  EXPECT_FLOAT_EQ(g_Res[0].v[1].y, 7 - 32);

  g_Res.clear();  // neither flag: one quad as the placed form
  ASSERT_TRUE(TPE_DrawTiled(&e, 0, 0, 5, 7, 1, 1, false, false, 0, 0, 0, 0, 0xFFFFFF, 1));
  ExpectBox(Only(), 5, 7, 37, 39, "single");

  g_Res.clear();  // a huge cull rectangle spills over the batch limit in chunks of whole quads
  g_Transform.cullRect[2] = 32 * 120, g_Transform.cullRect[3] = 32 * 100;
  ASSERT_TRUE(TPE_DrawTiled(&e, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  ASSERT_EQ(g_Res.size(), 2u);
  // 65532 is 10922 whole quads, the largest multiple of 6 that fits in 65535. The remaining 9132
  // of the 74664 vertices go into the second reservation.
  EXPECT_EQ(g_Res[0].v.size(), 65532u);
  EXPECT_EQ(g_Res[0].v.size() + g_Res[1].v.size(), size_t(122 * 102 * 6));

  g_Res.clear();  // a tiny scale draws nothing instead of asking for billions of tiles
  // Tiles of 0.0032 pixels would need over a million columns and a million rows. The call still
  // reports success, unlike the zero scale, which returns false.
  EXPECT_TRUE(TPE_DrawTiled(&e, 0, 0, 0, 0, 0.0001f, 0.0001f, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  EXPECT_TRUE(g_Res.empty());
}

TEST_F(EmitTest, TextureTilesAreFansOverTheCallersArea) {
  // A whole-texture tile takes its step from the texture's own size, so this test needs a small
  // one besides the shared page.
  int32_t small = Texture_CreateBlank(16, 8, false, false, 0);
  ASSERT_GE(small, 0);
  ASSERT_TRUE(Texture_DrawTiled(small, 0, 0, 5, 3, 1, 1, true, true, 0, 0, 40, 20, 0xFFFFFF, 1));
  // Columns from -11 while below 40 (4), rows from -5 while below 20 (4).
  ASSERT_EQ(g_Res.size(), 16u);
  // Each tile is its own reservation of four vertices, not six as in the entry form.
  EXPECT_EQ(g_Res[0].kind, 6);
  EXPECT_EQ(g_Res[0].v.size(), 4u);
  EXPECT_FLOAT_EQ(g_Res[0].v[0].x, -11);
  EXPECT_FLOAT_EQ(g_Res[0].v[0].y, -5);
  g_Res.clear();
  ASSERT_TRUE(Texture_DrawTiled(small, 0, 0, 5, 3, 1, 1, true, false, 0, 0, 40, 20, 0xFFFFFF, 1));
  // With only the horizontal flag set, one row of four columns remains.
  EXPECT_EQ(g_Res.size(), 4u);
  // At this scale a tile is 16 * 0.01 = 0.16 pixels wide, and this form refuses it with false.
  EXPECT_FALSE(Texture_DrawTiled(small, 0, 0, 0, 0, 0.01f, 1, true, true, 0, 0, 40, 20, 0xFFFFFF, 1));
  Texture_Free(small);
}

TEST_F(EmitTest, TextureTilesReachAFarAreaAtOnce) {
  // A 1-pixel tile under an area far past where floats can count in ones: the start column is found
  // without walking there, and only the tiles over the area are drawn.
  int32_t dot = Texture_CreateBlank(1, 1, false, false, 0);
  ASSERT_GE(dot, 0);
  // The first tile is the one whose far edge touches the area (far - 1), then one per pixel.
  const float far = 67108864.0f;  // 2^26
  ASSERT_TRUE(Texture_DrawTiled(dot, 0, 0, 0, 0, 1, 1, true, false, far, 0, 24, 1, 0xFFFFFF, 1));
  ASSERT_EQ(g_Res.size(), 25u);
  // Subtracted as double and rounded once to float, since far - 1 is not a float value itself. The
  // counts of 25 and 9 are the strict check; the position can only be compared to float precision.
  EXPECT_FLOAT_EQ(g_Res[0].v[0].x, float(double(far) - 1));
  EXPECT_FLOAT_EQ(g_Res[24].v[0].x, far + 23);
  g_Res.clear();
  ASSERT_TRUE(Texture_DrawTiled(dot, 0, 0, 0, 0, 1, 1, false, true, 0, far, 1, 8, 0xFFFFFF, 1));
  ASSERT_EQ(g_Res.size(), 9u);
  EXPECT_FLOAT_EQ(g_Res[0].v[0].y, float(double(far) - 1));
  g_Res.clear();  // an endless or vast area draws nothing rather than billions of tiles
  const float inf = INFINITY;
  EXPECT_TRUE(Texture_DrawTiled(dot, 0, 0, 0, 0, 1, 1, true, true, 0, 0, inf, 1, 0xFFFFFF, 1));
  EXPECT_TRUE(Texture_DrawTiled(dot, 0, 0, 0, 0, 1, 1, true, true, inf, 0, 8, 8, 0xFFFFFF, 1));
  // A million by a million tiles of one pixel is finite but still far too many, so it is dropped
  // like the infinite areas, with success reported.
  EXPECT_TRUE(Texture_DrawTiled(dot, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 1e6f, 1e6f, 0xFFFFFF, 1));
  EXPECT_TRUE(g_Res.empty());
  Texture_Free(dot);
}

// ---- sprites ----

struct Calls {
  // Counts how often each hook ran; the skeleton hook leaves colour and alpha alone.
  int vector = 0, skeleton = 0;
  uint32_t colour = 0;
  float alpha = 0;
  int32_t frame = -1;
};
Calls g_Calls;
// The hooks below read these at each call, so a test can switch modes between draws without
// installing hooks again.
bool g_3D = false, g_Ortho = false;

SpriteDrawHooks Hooks() {
  SpriteDrawHooks h{};
  h.vectorDraw = [](CSprite*, int32_t frame, float, float, float, float, float, float, float, uint32_t c,
                    float a) {
    g_Calls.vector++, g_Calls.frame = frame, g_Calls.colour = c, g_Calls.alpha = a;
  };
  h.skeletonDraw = [](CSprite*, int32_t frame, float, float, float, float, float, uint32_t, float) {
    g_Calls.skeleton++, g_Calls.frame = frame;
  };
  h.is3DMode = [] { return g_3D; };
  h.orthographic = [] { return g_Ortho; };
  return h;
}

// Adds a three-frame sprite and recording hooks to the emitter fixture, so a draw shows up either
// in g_Res or in g_Calls.
class SpriteDrawTest : public EmitTest {
 protected:
  void SetUp() override {
    // Has to run first: it creates the page whose id the entries below store.
    EmitTest::SetUp();
    g_Calls = {};
    g_3D = g_Ortho = false;
    SpriteDraw_SetHooks(Hooks());
    // The frames start at page x 0, 100 and 200, so a vertex's u coordinate tells which frame was
    // drawn.
    for (int i = 0; i < 3; i++)
      entries[i] = {int16_t(100 * i), 0, 74, 74, 15, 15, 74, 74, 104, 104, int16_t(page)};
    sprite.frameCount = 3;
    sprite.width = sprite.height = 104;
    // Half the diagonal of a 104 x 104 frame is 73.5, rounded up.
    sprite.boundingRadius = 74;
    sprite.name = "spr_test";
    sprite.hasFrameEntries = true;
    sprite.frameEntries = {&entries[0], &entries[1], &entries[2]};
  }
  void TearDown() override {
    // The entries are members of this fixture and the name is a string literal. Both are detached
    // so that the sprite holds nothing it does not own when it is destroyed.
    sprite.frameEntries.clear();
    sprite.name = nullptr;
    EmitTest::TearDown();
  }
  TPageEntry entries[3];
  CSprite sprite;
};

TEST_F(SpriteDrawTest, CullingTable) {
  // A sprite is drawn when its circle of radius 74 at least touches the view: -74 + 74 = 0 is
  // drawn and -80 + 74 = -6 is not. Scale -2 makes the radius 148, which reaches 8 from -140;
  // below the view, 555 - 74 = 481 is past 480.
  struct Case {
    const char* what;
    int kind;
    bool simple, in3D, ortho;
    float x, y, xscale;
    bool drawn;
  } cases[] = {
      {"80 left of the view", SPRITE_BITMAP, false, false, false, -80, 100, 1, false},
      {"74 left reaches it", SPRITE_BITMAP, false, false, false, -74, 100, 1, true},
      {"negative scale doubles the radius", SPRITE_BITMAP, false, false, false, -140, 100, -2, true},
      {"below the view", SPRITE_BITMAP, false, false, false, 100, 555, 1, false},
      {"3D mode never culls the full form", SPRITE_BITMAP, false, true, false, -500, 100, 1, true},
      {"3D mode still culls the simple form", SPRITE_BITMAP, true, true, false, -500, 100, 1, false},
      {"orthographic flag", SPRITE_BITMAP, true, false, true, -500, 100, 1, true},
      {"skeletons are never culled", SPRITE_SKELETON, false, false, false, -500, 100, 1, true},
      {"simple skeleton", SPRITE_SKELETON, true, false, false, -500, 100, 1, true},
      {"vector culled", SPRITE_VECTOR, false, false, false, -500, 100, 1, false},
  };
  for (const Case& c : cases) {
    g_Res.clear();
    g_Calls = {};
    g_3D = c.in3D, g_Ortho = c.ortho;
    sprite.kind = c.kind;
    if (c.simple)
      sprite.SpriteDrawSimple(0, c.x, c.y);
    else
      sprite.SpriteDraw(0, c.x, c.y, c.xscale, 1, 0, 0xFFFFFF, 1);
    // Bitmaps reach the allocator while vectors and skeletons go to their hooks, so any of the
    // three counts as drawn.
    bool drawn = !g_Res.empty() || g_Calls.vector || g_Calls.skeleton;
    EXPECT_EQ(drawn, c.drawn) << c.what;
  }
}

TEST_F(SpriteDrawTest, FramesWrapInEveryOperation) {
  struct Op {
    const char* what;
    void (*draw)(CSprite& s);
  } ops[] = {
      {"draw", [](CSprite& s) { s.SpriteDraw(-1, 100, 100, 1, 1, 0, 0xFFFFFF, 1); }},
      {"simple", [](CSprite& s) { s.SpriteDrawSimple(-1, 100, 100); }},
      {"part", [](CSprite& s) { s.DrawPart(-1, 20, 20, 10, 10, 0, 0, 1, 1, 0xFFFFFF, 1); }},
      {"general", [](CSprite& s) { s.DrawGeneral(-1, 20, 20, 10, 10, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1); }},
      {"stretched", [](CSprite& s) { s.DrawStretched(-1, 0, 0, 52, 52, 0xFFFFFF, 1); }},
      {"tiled", [](CSprite& s) { s.DrawTiled(-1, 0, 0, 1, 1, false, false, 0, 0, 0, 0, 0xFFFFFF, 1); }},
      {"pos", [](CSprite& s) { s.DrawPos(-1, 0, 0, 1, 0, 1, 1, 0, 1, 0xFFFFFF, 1); }},
  };
  for (const Op& op : ops) {
    g_Res.clear();
    op.draw(sprite);
    ASSERT_EQ(g_Res.size(), 1u) << op.what;
    // Frame 0 ends at page x 74 and frame 1 at 174, so a smallest u of 200 / 1024 can only come
    // from frame 2, which -1 wraps to.
    float u = 200.0f / 1024;  // frame 2's entry starts at page x 200
    float minU = 1;
    for (const VertexPCT& p : g_Res[0].v) minU = std::fmin(minU, p.u);
    EXPECT_GE(minU, u - 1e-6f) << op.what;
  }
}

TEST_F(SpriteDrawTest, KindsAndArgumentsEachOperationTakes) {
  g_Alpha = 0.25f;
  sprite.kind = SPRITE_VECTOR;
  sprite.SpriteDrawSimple(0, 100, 100);  // white and opaque whatever the draw alpha
  EXPECT_EQ(g_Calls.vector, 1);
  EXPECT_EQ(g_Calls.colour, 0xFFFFFFFFu);
  EXPECT_EQ(g_Calls.alpha, 1.0f);
  // Neither the part nor the general form draws a vector sprite, so the count must stay at 1; the
  // stretched form does draw it.
  sprite.DrawPart(0, 0, 0, 10, 10, 0, 0, 1, 1, 0, 1);
  sprite.DrawGeneral(0, 0, 0, 10, 10, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(g_Calls.vector, 1);
  sprite.DrawStretched(0, 0, 0, 52, 52, 0xFFFFFF, 1);
  EXPECT_EQ(g_Calls.vector, 2);
  EXPECT_TRUE(g_Res.empty());

  sprite.kind = SPRITE_BITMAP;
  sprite.SpriteDrawSimple(0, 100, 100);  // a bitmap uses the draw alpha
  ASSERT_EQ(g_Res.size(), 1u);
  // 0.25 * 255 = 63.75, truncated to 63.
  EXPECT_EQ(g_Res[0].v[0].colour >> 24, 63u);
  g_Res.clear();
  sprite.DrawStretched(0, 0, 0, 0, 52, 0xFFFFFF, 1);  // width 0: nothing
  EXPECT_TRUE(g_Res.empty());
  sprite.DrawStretched(0, 10, 20, 52, 208, 0xFFFFFF, 1);  // half wide, twice as tall, from the corner
  // The scales are 52 / 104 = 0.5 and 208 / 104 = 2. The crop offset of 15 becomes 7.5 and 30, and
  // the 74-pixel crop becomes 37 x 148.
  ExpectBox(Only(), 10 + 7.5f, 20 + 30, 10 + 7.5f + 37, 20 + 30 + 148, "stretched");
}

TEST_F(SpriteDrawTest, FailedDrawsReportTheSpriteAndGoOn) {
  TErrStreamConsole text;
  tagIConsole* old = ReleaseConsole;
  ReleaseConsole = &text;
  entries[0].texture = 999;
  sprite.SpriteDraw(0, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
  sprite.SpriteDraw(1, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
  // Put back before the checks, so that the global does not point at the local console once the
  // test ends.
  ReleaseConsole = old;
  // Text() may be null, which std::string cannot be built from. The single message shows that the
  // second draw reported nothing.
  EXPECT_EQ(std::string(text.Text() ? text.Text() : ""), "Error attempting to draw sprite spr_test\n");
  EXPECT_EQ(g_Res.size(), 1u);
}

TEST_F(SpriteDrawTest, GeneralCullsItsRotatedRectangle) {
  g_Res.clear();
  // The part's own half diagonal decides: -30 + 14 stays left of 0. The sprite's radius of 74
  // would have kept this part, as -40 + 74 is inside the view.
  sprite.DrawGeneral(0, 15, 15, 20, 20, -40, 100, 1, 1, 0, 0, 0, 0, 0, 1);  // centre -30, radius 14
  EXPECT_TRUE(g_Res.empty());
  sprite.DrawGeneral(0, 15, 15, 20, 20, -20, 100, 1, 1, 0, 0, 0, 0, 0, 1);  // centre -10 reaches 0
  EXPECT_EQ(g_Res.size(), 1u);
}

}  // namespace
