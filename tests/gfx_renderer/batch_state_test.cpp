// The vertex batcher and the render-state cache, watched through the device's call log.
#include <cstring>

#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/transform.h"

#include "renderer_fixture.h"

using namespace d3d9;

namespace {

// Gives every batching test two textures to switch between, an empty batch and an empty call log,
// so the draw counts and offsets it checks come from its own reservations.
class BatchTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    tex = GR_Texture_Create(16, 16, 1, 0, 6);
    other = GR_Texture_Create(16, 16, 1, 0, 6);
    // The flush has to come before the clear: it pushes pending states to the device while their
    // calls can still be wiped. The other way round, they would show up in the test's first flush.
    GraphicsFlush();
    ClearLog();
  }
  // Reserves n sprite vertices (24-byte layout) and fills them so the memory is really written.
  uint8_t* Reserve(int kind, CD3DTexture* t, int n) {
    // The reservation can be refused with null, so the fill is guarded and null is passed on to
    // the test.
    uint8_t* p = GR_D3D_AllocVerts(kind, t, 24, n);
    if (p) std::memset(p, 0, size_t(n) * 24);
    return p;
  }
  CD3DTexture* tex = nullptr;
  CD3DTexture* other = nullptr;
};

TEST_F(BatchTest, SameTextureTwiceIsOneDrawWithAdjacentMemory) {
  uint8_t* a = Reserve(4, tex, 6);
  uint8_t* b = Reserve(4, tex, 6);
  // The second reservation starts 6 * 24 = 144 bytes after the first, which is what lets one draw
  // cover both.
  EXPECT_EQ(b, a + 6 * 24);
  GraphicsFlush();
  auto draws = Calls("DrawPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a, uint64_t(D3DPT_TRIANGLELIST));
  EXPECT_EQ(draws[0].c, 4u);  // 12 vertices, 4 triangles
}

TEST_F(BatchTest, WhatEndsABatch) {
  struct Case {
    const char* what;
    void (*between)(CD3DTexture* other, CD3DTexture** next);
    size_t draws;
  };
  // The lambdas capture nothing, so they convert to plain function pointers; that is why the
  // textures are passed in as arguments.
  const Case cases[] = {
      {"nothing", [](CD3DTexture*, CD3DTexture**) {}, 1},
      {"state set and set back",
       [](CD3DTexture*, CD3DTexture**) {
         // The value is back to 0 before the next reservation, so the batch must survive: what
         // counts is a net change, not the setter call.
         GR_SetBlendMode(1);
         GR_SetBlendMode(0);
       },
       1},
      {"state changed", [](CD3DTexture*, CD3DTexture**) { GR_SetBlendMode(1); }, 2},
      {"sampler changed", [](CD3DTexture*, CD3DTexture**) { GR_Texture_SetRepeat(7, true); }, 2},
      {"other texture", [](CD3DTexture* o, CD3DTexture** next) { *next = o; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier rows leave blend mode 1 or a repeating sampler behind. Resetting and flushing here
    // keeps that out of this row's count.
    GR_SetBlendMode(0);
    GR_Texture_SetRepeatAll(false);
    GraphicsFlush();
    ClearLog();
    CD3DTexture* next = tex;
    Reserve(4, tex, 6);
    c.between(other, &next);
    Reserve(4, next, 6);
    GraphicsFlush();
    EXPECT_EQ(Calls("DrawPrimitive").size(), c.draws);
  }
}

TEST_F(BatchTest, StripsAndFansNeverMerge) {
  // Two reservations of kind 2 or 4 share a draw, while kinds 3, 5 and 6 need one each. Joining
  // two strips or fans would create primitives that bridge the two shapes.
  const struct {
    int kind;
    size_t draws;
  } cases[] = {{2, 1}, {3, 2}, {4, 1}, {5, 2}, {6, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ClearLog();
    Reserve(c.kind, tex, 6);
    Reserve(c.kind, tex, 6);
    GraphicsFlush();
    EXPECT_EQ(Calls("DrawPrimitive").size(), c.draws);
  }
}

TEST_F(BatchTest, IncompleteTrianglesAreDroppedAndDoNotLeak) {
  // Two vertices make no triangle, so nothing is drawn. If they stayed in the batch, the next
  // three would make five and the triangle would start with stale vertices.
  Reserve(4, tex, 2);
  GraphicsFlush();
  EXPECT_TRUE(Calls("DrawPrimitive").empty());
  Reserve(4, tex, 3);
  GraphicsFlush();
  auto draws = Calls("DrawPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].c, 1u);
  // The stream starts after the two dropped vertices.
  auto streams = Calls("SetStreamSource");
  ASSERT_EQ(streams.size(), 1u);
  // The offset is in bytes. Taking it modulo one triangle (72 bytes) ignores whole triangles ahead
  // of it, leaving the 48 bytes of the two dropped vertices.
  EXPECT_EQ(streams[0].b % (3 * 24), 2u * 24);
}

TEST_F(BatchTest, ReturnedVerticesAreHandedOutAgain) {
  uint8_t* a = Reserve(4, tex, 6);
  GR_D3D_ReturnVerts(6);
  EXPECT_EQ(Reserve(4, tex, 6), a);
}

TEST_F(BatchTest, RingWrapsWithADiscardingLock) {
  const uint32_t ring = GR_Batch_RingSize();
  const int perSprite = 6 * 24;
  // Fill the ring up to less than one sprite from its end, then ask for one more.
  int fits = int(ring / perSprite);
  for (int i = 0; i < fits; i++) Reserve(4, tex, 6);
  // Cleared before the overflowing reservation, not after it, so the log catches the draw of the
  // full ring as well as the wrapped sprite's.
  ClearLog();
  Reserve(4, tex, 6);
  GraphicsFlush();
  auto locks = Calls("Lock");
  ASSERT_FALSE(locks.empty());
  EXPECT_EQ(locks.back().b, 0u);                 // offset
  EXPECT_EQ(locks.back().d, D3DLOCK_DISCARD);    // flags
  EXPECT_EQ(Calls("DrawPrimitive").size(), 2u);  // the full ring, then the wrapped sprite
}

TEST_F(BatchTest, RingGrowsByDoubling) {
  const uint32_t ring = GR_Batch_RingSize();
  // Uses the ring at its first size before the log is cleared, so the single creation checked
  // below belongs to the growth.
  Reserve(4, tex, 3);
  GraphicsFlush();
  ClearLog();
  // Rounding down loses less than one vertex per ring and the extra 3 make up for it, so the
  // request always exceeds three rings. Twice the size is too small and four times is enough; n is
  // also a multiple of 3, so no vertex is dropped.
  int n = int(ring / 24) * 3 + 3;  // a little over three rings' worth
  Reserve(4, tex, n);
  GraphicsFlush();
  EXPECT_EQ(GR_Batch_RingSize(), ring * 4);
  auto created = Calls("CreateVertexBuffer");
  // One creation means the ring goes straight to its final size, with no buffer made for the
  // doubling in between.
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].a, uint64_t(ring) * 4);
  EXPECT_EQ(Calls("DrawPrimitive").at(0).c, uint64_t(n / 3));
}

TEST_F(BatchTest, PoolBuffersRestFourFrames) {
  GR_D3D_SetVertexBufferMethod(GR_VB_POOL);
  Reserve(4, tex, 3);
  GraphicsFlush();
  ASSERT_EQ(Calls("CreateVertexBuffer").size(), 1u);
  // Frames f+1 .. f+4 each need a buffer of their own; at f+5 the first is rested.
  size_t created[6];
  for (int f = 1; f <= 5; f++) {
    Frame();
    Reserve(4, tex, 3);
    GraphicsFlush();
    // The log is not cleared between frames, so this is a running total: 1 before the loop, 2
    // after frame 1, 5 after frame 4, and still 5 once frame 5 reuses a buffer.
    created[f] = Calls("CreateVertexBuffer").size();
  }
  EXPECT_EQ(created[1], 2u);
  EXPECT_EQ(created[4], 5u);
  EXPECT_EQ(created[5], 5u);
}

TEST_F(BatchTest, SystemMemoryModeDrawsFromClientMemory) {
  GR_D3D_SetVertexBufferMethod(GR_VB_SYSTEM);
  Reserve(4, tex, 6);
  Reserve(4, tex, 6);
  GraphicsFlush();
  auto draws = Calls("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 1u);
  // DrawPrimitiveUP takes no start vertex, so the primitive count is argument b here rather than
  // c. Twelve vertices give 4 triangles.
  EXPECT_EQ(draws[0].b, 4u);
  EXPECT_TRUE(Calls("DrawPrimitive").empty());
}

TEST_F(BatchTest, FlushWithoutABatchStillSendsStates) {
  GR_SetAlphaTestRef(77);
  GraphicsFlush();
  auto sets = Calls("SetRenderState");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].a, uint64_t(D3DRS_ALPHAREF));
  EXPECT_EQ(sets[0].b, 77u);
  EXPECT_TRUE(Calls("DrawPrimitive").empty());
}

TEST_F(BatchTest, AFormatWithoutASizeIsRefused) {
  EXPECT_EQ(GR_D3D_AllocVerts(4, tex, 0x1000005u, 3), nullptr);
  GraphicsFlush();
  EXPECT_TRUE(Calls("DrawPrimitive").empty());
}

// ---- the cache on its own --------------------------------------------------------------------------

class StateCacheTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    GraphicsFlush();  // the start-up's view set-up leaves the fog range to send
    ClearLog();
  }
};

TEST_F(StateCacheTest, PushOverflowAndPopUnderflowKeepTheCacheConsistent) {
  CaptureRelease capture;
  CRenderStateCache& c = g_States;
  for (int i = 0; i < 32; i++) {
    // Each saved level holds its own index, 0 to 31, so a later pop shows which level it restored.
    c.SetRenderState(10, uint32_t(i));
    c.PushState();
  }
  c.SetRenderState(10, 99);
  c.PushState();  // the 33rd
  EXPECT_NE(capture.Text().find("GPU state stack has run out of space\n"), std::string::npos);
  EXPECT_EQ(c.Depth(), 32);
  // A refused push leaves both the depth and the live value alone.
  EXPECT_EQ(c.GetRenderState(10), 99u);
  c.PopState();
  // Getting 31 rather than 99 shows that the refused push overwrote nothing.
  EXPECT_EQ(c.GetRenderState(10), 31u);  // the 32nd entry
  while (c.Depth() > 0) c.PopState();
  EXPECT_EQ(c.GetRenderState(10), 0u);
  c.SetRenderState(10, 5);
  // Even at depth 0 a pop discards the live value: the 5 is replaced by the 0 saved first.
  c.PopState();  // below the bottom: the bottom entry comes back
  EXPECT_NE(capture.Text().find("Attempting to drop below bottom of GPU state stack\n"), std::string::npos);
  EXPECT_EQ(c.Depth(), 0);
  EXPECT_EQ(c.GetRenderState(10), 0u);
}

TEST_F(StateCacheTest, OutOfRangeEntriesAreIgnored) {
  // 36, -1, sampler 8 and sampler state 10 lie just outside the accepted ranges. Writes there must
  // not mark anything dirty, and reads give 0.
  g_States.SetRenderState(36, 1);
  g_States.SetRenderState(-1, 1);
  g_States.SetSamplerState(8, 0, 0);
  g_States.SetSamplerState(0, 10, 0);
  EXPECT_FALSE(g_States.AnyDirty());
  EXPECT_EQ(g_States.GetRenderState(36), 0u);
  EXPECT_EQ(g_States.GetSamplerState(8, 0), 0u);
}

TEST_F(StateCacheTest, EngineValuesReachTheDeviceMapped) {
  struct Case {
    int entry;
    uint32_t value;
    D3DRENDERSTATETYPE state;
    uint32_t sent;
  };
  // Rows mix plain mappings with out-of-range values that fall back to a default, such as cull 7
  // to none, and a mask cut from 0x1F to 0xF. Each row must produce exactly one call, so rows
  // sharing an entry need different values.
  const Case cases[] = {
      {6, 0, D3DRS_SRCBLEND, D3DBLEND_ZERO},      {7, 18, D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {9, 0, D3DRS_ZFUNC, D3DCMP_ALWAYS},         {11, 9, D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {24, 0x1F, D3DRS_COLORWRITEENABLE, 0xF},    {8, 1, D3DRS_CULLMODE, D3DCULL_CW},
      {8, 2, D3DRS_CULLMODE, D3DCULL_CCW},        {8, 7, D3DRS_CULLMODE, D3DCULL_NONE},
      {2, 9, D3DRS_FILLMODE, D3DFILL_SOLID},      {3, 1, D3DRS_SHADEMODE, D3DSHADE_FLAT},
      {16, 9, D3DRS_FOGTABLEMODE, D3DFOG_LINEAR}, {26, 9, D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ClearLog();
    g_States.SetRenderState(c.entry, c.value);
    GraphicsFlush();
    auto sets = Calls("SetRenderState");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].a, uint64_t(c.state));
    EXPECT_EQ(sets[0].b, c.sent);
  }
  // Stored but never sent: separate alpha blending and the mip sampler states.
  ClearLog();
  for (int e : {33, 34, 35}) g_States.SetRenderState(e, 9);
  for (int s = 4; s < 10; s++) g_States.SetSamplerState(0, s, 3);
  GraphicsFlush();
  EXPECT_TRUE(Calls("SetRenderState").empty());
  EXPECT_TRUE(Calls("SetSamplerState").empty());
  // Only 1 means linear; sampler 7 is sent like the others.
  g_States.SetSamplerState(7, 0, 2);
  GraphicsFlush();
  auto samp = Calls("SetSamplerState");
  ASSERT_EQ(samp.size(), 1u);
  EXPECT_EQ(samp[0].a, 7u);
  EXPECT_EQ(samp[0].b, uint64_t(D3DSAMP_MAGFILTER));
  EXPECT_EQ(samp[0].c, uint64_t(D3DTEXF_POINT));
}

TEST_F(StateCacheTest, ForceFlushSendsEveryMappedRenderStateAndSamplerZeroOnly) {
  // One minus the current value flips 0 and 1, so the entry really changes whatever the default
  // is.
  g_States.SetSamplerState(3, 2, 1 - g_States.GetSamplerState(3, 2));  // dirty on sampler 3: sent too
  g_States.ForceFlush();
  EXPECT_EQ(Calls("SetRenderState").size(), 29u);
  size_t sampler0 = 0, sampler3 = 0, others = 0;
  // The nested conditional selects one of the three counters itself, and the increment then
  // applies to that counter.
  for (const auto& c : Calls("SetSamplerState")) (c.a == 0 ? sampler0 : c.a == 3 ? sampler3 : others)++;
  // Four because sampler states 4 to 9 are stored but not sent.
  EXPECT_EQ(sampler0, 4u);
  EXPECT_EQ(sampler3, 1u);
  EXPECT_EQ(others, 0u);
}

TEST_F(StateCacheTest, FogRangeIsNormalisedByAnOrthographicProjection) {
  // The depth range spans 32000, so fog start 0 becomes (0 + 16000) / 32000 = 0.5 and fog end
  // 16000 becomes 1.0.
  GR_SetProjectionRecord(true, -16000.0f, 16000.0f);
  GR_SetFog(true, 0x0000FF, 0, 16000);
  float start, end;
  uint32_t s = g_States.GetRenderState(17), e = g_States.GetRenderState(18);
  // The cache keeps floats as raw 32-bit patterns; copying the bytes recovers them, where a cast
  // would convert the integer value.
  std::memcpy(&start, &s, 4);
  std::memcpy(&end, &e, 4);
  EXPECT_FLOAT_EQ(start, 0.5f);
  EXPECT_FLOAT_EQ(end, 1.0f);
  // The engine colour has red in its lowest byte; the device form has it in bits 16 to 23, with
  // alpha filled to 0xFF.
  EXPECT_EQ(g_States.GetRenderState(15), 0xFFFF0000u);  // red as a vertex colour
}

}  // namespace
