// 200 vector sprites a frame, each three discs of 64 triangles with a fringe edge per rim segment,
// through Vector_Draw with a scale and an angle: the whole frame on the software device, and the
// vector work alone (vertices into a scratch buffer); with the anti-aliasing fringe off and on.
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "assets/sprite.h"
#include "assets/vector_data.h"
#include "assets/vector_draw.h"
#include "bench/support/draw_bench.h"
#include "tests/assets/vector_block.h"

namespace {

constexpr int kW = 854, kH = 480, kSprites = 200, kSegments = 64;

// A disc of radius r twips about (r, r): a centre and kSegments rim points.
vectortest::Sub Disc(float r, uint32_t colour) {
  vectortest::Sub d;
  d.colour = colour;
  d.verts = {r, r};
  d.offsets = {0, 0};
  for (int i = 0; i < kSegments; i++) {
    float a = float(i) * 6.2831853f / kSegments;
    d.verts.push_back(r + r * std::cos(a));
    d.verts.push_back(r + r * std::sin(a));
    d.offsets.push_back(std::cos(a));
    d.offsets.push_back(std::sin(a));
    uint32_t k = uint32_t(i) + 1, next = uint32_t((i + 1) % kSegments) + 1;
    d.tris.insert(d.tris.end(), {0, k, next});
    d.fringeEdges.insert(d.fringeEdges.end(), {k, next});
  }
  return d;
}

struct Setup {
  CSprite sprite;
  std::vector<float> xs, ys;
  Setup() {
    DrawBench_Open(kW, kH);
    const float bounds[4] = {0, 48, 0, 48};
    std::vector<vectortest::Shape> shapes = {
        {1, {Disc(480, 0xFFE04040)}}, {2, {Disc(320, 0xFF40E040)}}, {3, {Disc(160, 0xFF4040E0)}}};
    std::vector<uint8_t> block =
        vectortest::Block(6, shapes, {{{0, 1}, {1, 2, 0, 160, 160}, {2, 3, 0, 320, 320}}}, bounds);
    VectorData d;
    std::string error;
    VectorData_Read(block.data(), block.size(), &d, &error);
    Sprite_SetVectorData(&sprite, &d, 24, 24, false);
    DrawBench_Places(kSprites, kW, kH, 24, &xs, &ys);
  }
  void Draw(int frame) {
    for (int i = 0; i < kSprites; i++)
      Vector_Draw(&sprite, 0, 24, 24, xs[size_t(i)], ys[size_t(i)], 1.0f, 1.0f, float((i + frame) % 360),
                  0xFFFFFF, 1.0f);
  }
};

Setup& Get() {
  static Setup s;
  return s;
}

void BM_VectorFrame(benchmark::State& state) {
  Setup& s = Get();
  Vector_SetAntiAlias(state.range(0) != 0);
  int frame = 0;
  for (auto _ : state) DrawBench_Frame(kW, kH, [&] { s.Draw(frame++); });
  Vector_SetAntiAlias(false);
}
BENCHMARK(BM_VectorFrame)->Arg(0)->Arg(1)->ArgName("fringe")->Unit(benchmark::kMillisecond);

std::vector<uint8_t> g_Scratch(size_t(65536) * 24);
uint8_t* Scratch(int, CD3DTexture*, uint32_t format, int n) {
  return size_t(n) * format <= g_Scratch.size() ? g_Scratch.data() : nullptr;
}

void BM_VectorEmitOnly(benchmark::State& state) {
  Setup& s = Get();
  Vector_SetAntiAlias(state.range(0) != 0);
  Vector_SetVertexAllocator(Scratch);
  int frame = 0;
  for (auto _ : state) {
    s.Draw(frame++);
    benchmark::DoNotOptimize(g_Scratch.data());
  }
  Vector_SetVertexAllocator(nullptr);
  Vector_SetAntiAlias(false);
}
BENCHMARK(BM_VectorEmitOnly)->Arg(0)->Arg(1)->ArgName("fringe")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
