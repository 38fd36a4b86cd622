// One 854 x 480 frame of 500 blended 64 x 64 sprites from one texture page (clear, sprites, end):
// through GR_D3D_AllocVerts and GraphicsFlush as the drawing code does, and through the device alone
// (one DrawPrimitiveUP of the same vertices). The difference is what the batcher costs.
#include <cmath>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/window/window.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/transform.h"

namespace {

// Times the same sprite frame two ways over one shared scene. The first call to Get builds the
// window, device, texture and vertex list, then runs one frame that sets the projection and blend
// mode; neither timed loop sets them again. Both loops clear alike and draw the same vertices, so
// only the submission path differs.
constexpr int kW = 854, kH = 480, kSprites = 500, kSize = 64;

struct Setup {
  CD3DTexture* texture = nullptr;
  std::vector<VertexPCT> vertices;
  Setup() {
    Window_SetHeadless(true);
    GR_Window_Create(kW, kH, 0, "bench");
    GR_D3D_Init(nullptr, kW, kH, 0);
    std::vector<uint32_t> texels(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        float dx = x - 31.5f, dy = y - 31.5f, d = std::sqrt(dx * dx + dy * dy);
        // Alpha is 255 inside radius 26, 0 beyond 32 and a linear ramp between: d = 29 gives 255 *
        // 3 / 6 = 127 after truncation.
        uint32_t a = d < 26 ? 255 : d > 32 ? 0 : uint32_t(255 * (32 - d) / 6);
        texels[size_t(y) * kSize + x] = (a << 24) | (uint32_t(x * 4) << 16) | (uint32_t(y * 4) << 8) | 0x80;
      }
    texture = GR_Texture_Create(kSize, kSize, 1, 0, 6);
    GR_Texture_Upload(texture, 0, kSize, kSize, texels.data());
    uint32_t r = 12345;
    // The fixed seed gives the same positions on every run. The shift drops the generator's low
    // bits, which repeat with short periods.
    auto next = [&r] {
      r = r * 1103515245u + 12345u;
      return (r >> 8) & 0xFFFF;
    };
    for (int i = 0; i < kSprites; i++) {
      // x stays below 790 and y below 416, so each sprite lies wholly inside the frame.
      float x = float(next() % (kW - kSize)), y = float(next() % (kH - kSize));
      VertexPCT c[4] = {{x, y, 0, 0xFFFFFFFFu, 0, 0},
                        {x + kSize, y, 0, 0xFFFFFFFFu, 1, 0},
                        {x + kSize, y + kSize, 0, 0xFFFFFFFFu, 1, 1},
                        {x, y + kSize, 0, 0xFFFFFFFFu, 0, 1}};
      VertexPCT q[6] = {c[0], c[1], c[2], c[2], c[3], c[0]};
      vertices.insert(vertices.end(), q, q + 6);
    }
    Start_Frame();
    GR_D3D_SetProjectionOrtho(0, 0, kW, kH, 0);
    GR_SetBlendMode(0);
    GraphicsFlush();
    End_Frame(false);
  }
};

Setup& Get() {
  static Setup s;
  return s;
}

void BM_Batcher(benchmark::State& state) {
  Setup& s = Get();
  for (auto _ : state) {
    Start_Frame();
    GR_D3D_Clear(0xFF403020u, 1, 0, 1);
    for (int i = 0; i < kSprites; i++) {
      // Each sprite makes its own request, so 500 calls per frame are timed. The returned memory
      // has to be filled before End_Frame.
      void* p = GR_D3D_AllocVerts(4, s.texture, 24, 6);
      std::memcpy(p, &s.vertices[size_t(i) * 6], 6 * sizeof(VertexPCT));
    }
    End_Frame(false);
  }
}

void BM_DeviceAlone(benchmark::State& state) {
  Setup& s = Get();
  // Read only after Get, whose first call initialises the device.
  d3d9::IDirect3DDevice9* dev = g_D3D.device;
  for (auto _ : state) {
    Start_Frame();
    GR_D3D_Clear(0xFF403020u, 1, 0, 1);
    dev->SetTexture(0, s.texture->texture);
    dev->SetFVF(0x142);
    // 1000 triangles take 3000 vertices, which is the 500 * 6 that Setup stored.
    dev->DrawPrimitiveUP(d3d9::D3DPT_TRIANGLELIST, kSprites * 2, s.vertices.data(), sizeof(VertexPCT));
    End_Frame(false);
  }
}

BENCHMARK(BM_Batcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceAlone)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
