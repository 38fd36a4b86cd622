// 500 blended 64 x 64 sprites from one texture page a frame, each through CSprite::SpriteDraw with
// a scale, an angle and a colour (as draw_sprite_ext asks): the whole frame on the software device,
// and the sprite and emitter work alone (vertices into a scratch buffer).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "assets/sprite.h"
#include "assets/texture.h"
#include "assets/tpe_draw.h"
#include "bench/support/draw_bench.h"

namespace {

constexpr int kW = 854, kH = 480, kSprites = 500, kSize = 64;

struct Setup {
  TPageEntry entry{};
  CSprite sprite;
  std::vector<float> xs, ys;
  Setup() {
    DrawBench_Open(kW, kH);
    std::vector<uint32_t> texels(size_t(256) * 256, 0);
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        float dx = x - 31.5f, dy = y - 31.5f, d = std::sqrt(dx * dx + dy * dy);
        uint32_t a = d < 26 ? 255 : d > 32 ? 0 : uint32_t(255 * (32 - d) / 6);
        texels[size_t(y) * 256 + x] = (a << 24) | (uint32_t(x * 4) << 16) | (uint32_t(y * 4) << 8) | 0x80;
      }
    int32_t page =
        Texture_CreateFromRGBA(256, 256, reinterpret_cast<const uint8_t*>(texels.data()), 256 * 256 * 4);
    entry = {0, 0, kSize, kSize, 0, 0, kSize, kSize, kSize, kSize, int16_t(page)};
    sprite.frameCount = 1;
    sprite.width = sprite.height = kSize;
    sprite.xorigin = sprite.yorigin = kSize / 2;
    sprite.boundingRadius = 46;
    sprite.hasFrameEntries = true;
    sprite.frameEntries = {&entry};
    DrawBench_Places(kSprites, kW, kH, kSize / 2, &xs, &ys);
    g_Transform.cullRect[2] = kW, g_Transform.cullRect[3] = kH;
    g_Transform.cullStale = false;
  }
  // Rotated sprites leave the device's axis-aligned fast path; unrotated ones stay on it.
  void Draw(int frame, bool rotate) {
    for (int i = 0; i < kSprites; i++)
      sprite.SpriteDraw(0, xs[size_t(i)], ys[size_t(i)], 1.0f, 1.0f, rotate ? float((i + frame) % 360) : 0.0f,
                        0xFFFFFF, 1.0f);
  }
};

Setup& Get() {
  static Setup s;
  return s;
}

void BM_SpriteFrame(benchmark::State& state) {
  Setup& s = Get();
  int frame = 0;
  for (auto _ : state) DrawBench_Frame(kW, kH, [&] { s.Draw(frame++, state.range(0) != 0); });
}
BENCHMARK(BM_SpriteFrame)->Arg(0)->Arg(1)->ArgName("rotated")->Unit(benchmark::kMillisecond);

std::vector<uint8_t> g_Scratch(size_t(kSprites) * 6 * 24);
size_t g_Used = 0;
uint8_t* Scratch(int, CD3DTexture*, uint32_t, int n) {
  if (g_Used + size_t(n) * 24 > g_Scratch.size()) g_Used = 0;
  uint8_t* p = g_Scratch.data() + g_Used;
  g_Used += size_t(n) * 24;
  return p;
}

void BM_SpriteEmitOnly(benchmark::State& state) {
  Setup& s = Get();
  TPE_SetVertexAllocator(Scratch);
  int frame = 0;
  for (auto _ : state) {
    s.Draw(frame++, state.range(0) != 0);
    benchmark::DoNotOptimize(g_Scratch.data());
  }
  TPE_SetVertexAllocator(nullptr);
}
BENCHMARK(BM_SpriteEmitOnly)->Arg(0)->Arg(1)->ArgName("rotated")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
