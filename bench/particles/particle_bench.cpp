// 10,000 particles of five mixed types (rain lines, tinted discs, additive turning sparks, wiggling
// snow flakes and a small sprite) in one system of an 854 x 480 room, kept at about 10,000 by
// streaming emitters, on the software device with one drawing thread:
//   BM_ParticleStep           one step of the system (life pass, motion, appearance, streams);
//   BM_ParticleStepVertices   the step and the drawing's vertex writing (the renderer's batch is
//                             replaced by a sink), the particle engine's own share of a frame;
//   BM_ParticleStepDraw/1     the step and the whole drawing: the frame, the quads rasterized,
//                             flushed and presented (/4: with four drawing threads).
// Set-up draws one frame with one and with four drawing threads and stops with an error when the
// pixels differ (counter same_pixels = 1).
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/d3d9/band_pool.h"
#include "platform/d3d9/d3d9.h"
#include "core/random.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "assets/tpe_draw.h"
#include "draw/primitives.h"
#include "particles/particles.h"
#include "tests/support/built_game.h"

namespace {

constexpr int32_t kWidth = 854, kHeight = 480;

GameDescription Game() {
  GameDescription g;
  g.header.gameName = "particlebench";
  g.header.width = kWidth;
  g.header.height = kHeight;
  SpriteDescription dot;
  dot.name = "sDot";
  Picture p{8, 8, std::vector<uint32_t>(64, 0)};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      if ((x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5) < 12)
        p.pixels[size_t(y) * 8 + size_t(x)] = 0xFFFFD080u;
  dot.frames = {p, p};
  dot.originX = dot.originY = 4;
  g.sprites = {dot};
  RoomDescription room;
  room.name = "rParticles";
  room.width = kWidth;
  room.height = kHeight;
  g.rooms = {room};
  return g;
}

int32_t g_System = -1;

// Five types, each streamed over the room at 20 a step with a life of 100 steps.
void MakeParticles() {
  Particle_Reset();
  WellRandomSeed(99);
  int32_t rain = ParticleType_Create();
  ParticleType_Shape(rain, 3);
  ParticleType_Size(rain, 0.2f, 0.3f, 0, 0);
  ParticleType_Orientation(rain, 0, 0, 0, 0, true);
  ParticleType_Speed(rain, 6, 8, 0, 0);
  ParticleType_Direction(rain, 255, 265, 0, 0);
  ParticleType_Alpha1(rain, 0.5f);
  int32_t disc = ParticleType_Create();
  ParticleType_Shape(disc, 1);
  ParticleType_Size(disc, 0.1f, 0.25f, -0.001f, 0);
  ParticleType_Colour2(disc, 0x2080FF, 0xFF4020);
  ParticleType_Alpha2(disc, 1, 0);
  ParticleType_Speed(disc, 0.5f, 2, 0, 0);
  ParticleType_Direction(disc, 0, 360, 0, 0);
  ParticleType_Gravity(disc, 0.05f, 270);
  int32_t spark = ParticleType_Create();
  ParticleType_Shape(spark, 9);
  ParticleType_Size(spark, 0.2f, 0.4f, 0, 0.1f);
  ParticleType_Orientation(spark, 0, 360, 5, 10, false);
  ParticleType_Colour1(spark, 0x40C0FF);
  ParticleType_Blend(spark, true);
  int32_t snow = ParticleType_Create();
  ParticleType_Shape(snow, 13);
  ParticleType_Size(snow, 0.1f, 0.25f, 0, 0);
  ParticleType_Speed(snow, 1, 2, 0, 0.5f);
  ParticleType_Direction(snow, 250, 290, 0, 20);
  ParticleType_Orientation(snow, 0, 360, 1, 0, false);
  ParticleType_Alpha3(snow, 0, 0.8f, 0);
  int32_t sprite = ParticleType_Create();
  ParticleType_Sprite(sprite, 0, true, false, true);
  ParticleType_Speed(sprite, 1, 3, 0, 0);
  ParticleType_Direction(sprite, 0, 360, 0, 0);
  ParticleType_ColourMix(sprite, 0xFFFFFF, 0x80FF80);
  g_System = ParticleSystem_Create(-1, true);
  ParticleSystem_AutomaticDraw(g_System, false);
  for (int32_t t : {rain, disc, spark, snow, sprite}) {
    ParticleType_Life(t, 100, 100);
    int32_t e = ParticleSystem_EmitterCreate(g_System);
    ParticleSystem_EmitterRegion(g_System, e, 0, float(kWidth), 0, float(kHeight), PS_SHAPE_RECTANGLE,
                                 PS_DISTR_LINEAR);
    ParticleSystem_EmitterStream(g_System, e, t, 20);
  }
  for (int i = 0; i < 100; i++) ParticleSystem_Update(g_System);
}

void DrawFrame() {
  Start_Frame();
  GR_Draw_Clear(0xFF101820u);
  ParticleSystem_DrawIt(g_System);
  GraphicsFlush();
}

std::vector<uint8_t> BackBuffer() {
  std::vector<uint8_t> out;
  d3d9::IDirect3DSurface9* back = nullptr;
  g_D3D.device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &back);
  if (!back) return out;
  d3d9::D3DLOCKED_RECT lr;
  if (back->LockRect(&lr, nullptr, 0) == 0) {
    for (int y = 0; y < kHeight; y++) {
      const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch);
      out.insert(out.end(), row, row + size_t(kWidth) * 4);
    }
    back->UnlockRect();
  }
  back->Release();
  return out;
}

// The same state drawn with one and with four threads.
bool SamePixelsWithOneAndFourThreads() {
  std::vector<uint8_t> shots[2];
  const int threads[2] = {1, 4};
  for (int i = 0; i < 2; i++) {
    int saved = d3d9::SetRasterThreads(threads[i]);
    DrawFrame();
    shots[i] = BackBuffer();
    End_Frame(false);
    d3d9::SetRasterThreads(saved);
  }
  return !shots[0].empty() && shots[0] == shots[1];
}

std::vector<uint8_t> g_Sink(size_t(65536) * 36);
uint8_t* Sink(int, CD3DTexture*, uint32_t, int) { return g_Sink.data(); }

enum Mode { kStep, kVertices, kDraw };

void Run(benchmark::State& state, Mode mode, int threads = 1) {
  std::string error;
  if (!BuiltGame_Start(Game(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  MakeParticles();
  bool same = SamePixelsWithOneAndFourThreads();
  if (!same) state.SkipWithError("the pixels differ between one and four drawing threads");
  int saved = d3d9::SetRasterThreads(threads);
  if (mode == kVertices) {
    Particle_SetVertexAllocator(Sink);
    TPE_SetVertexAllocator(Sink);  // the sprite particles' quads
  }
  int64_t particles = 0;
  for (auto _ : state) {
    ParticleSystem_Update(g_System);
    particles += ParticleSystem_ParticleCount(g_System);
    if (mode == kVertices) ParticleSystem_DrawIt(g_System);
    if (mode == kDraw) {
      DrawFrame();
      End_Frame(true);
    }
  }
  Particle_SetVertexAllocator(nullptr);
  TPE_SetVertexAllocator(nullptr);
  state.counters["particles"] = state.iterations() ? double(particles) / double(state.iterations()) : 0;
  state.counters["same_pixels"] = same ? 1 : 0;
  d3d9::SetRasterThreads(saved);
  Particle_Reset();
  BuiltGame_Stop();
}

void BM_ParticleStep(benchmark::State& state) { Run(state, kStep); }
void BM_ParticleStepVertices(benchmark::State& state) { Run(state, kVertices); }
void BM_ParticleStepDraw(benchmark::State& state) { Run(state, kDraw, int(state.range(0))); }
BENCHMARK(BM_ParticleStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleStepVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleStepDraw)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
