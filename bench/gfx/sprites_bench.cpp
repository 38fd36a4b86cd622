// 2,000 alpha-blended 64 x 64 sprites from one texture on an 854 x 480 target, per frame (clear + draw),
// in one draw call or (BM_SmallDraws) one call a sprite, and (BM_RainStreaks) a level's rain,
// for each sprite kind (plain, tinted, additive, magnified, alpha-tested, rotated, linear, rotated
// linear) with the cost of one blended pixel (ns_per_px):
// the software device, and beside it the same batch through Mesa's software OpenGL (llvmpipe, EGL
// without a display) and through pixman (one core) as the references. llvmpipe runs in a child process so
// that its thread count (LP_NUM_THREADS) can differ between runs of one program; the child measures 100
// frames once per setting and the parent reports their mean as the iteration time (repetitions reuse it).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef KQ_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "platform/d3d9/band_pool.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/pixel_ops.h"

namespace {

using namespace d3d9;

constexpr int kW = 854, kH = 480, kSprites = 2000, kSize = 64;

struct VertexPCT {
  float x, y, z;
  uint32_t c;
  float u, v;
};

// kind 0: a soft-edged disc (transparent corners, opaque middle, a blended rim) like most sprites;
// kind 1: every texel half transparent, so every pixel takes the full blend.
std::vector<uint32_t> SpriteTexels(int kind) {
  std::vector<uint32_t> p((size_t)kSize * kSize);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      float dx = x - 31.5f, dy = y - 31.5f, d = std::sqrt(dx * dx + dy * dy);
      uint32_t a = kind == 1 ? 0x80 : d < 26 ? 255 : d > 32 ? 0 : (uint32_t)(255 * (32 - d) / 6);
      uint32_t rgb = ((uint32_t)(x * 4) << 16) | ((uint32_t)(y * 4) << 8) | 0x80;
      p[(size_t)y * kSize + x] = (a << 24) | rgb;
    }
  return p;
}

// The same pseudo-random whole-pixel positions for both renderers, each quad in the runner's own
// vertex order (top-left, top-right, bottom-right, bottom-right, bottom-left, top-left). With
// `rotated`, each sprite is turned by 0.3 radians about its centre, which takes the general
// triangle path instead of the axis-aligned one; `scale` magnifies it about its centre, `tint` is
// every vertex's colour.
std::vector<VertexPCT> SpriteBatch(bool rotated = false, float scale = 1.0f, uint32_t tint = 0xFFFFFFFFu) {
  std::vector<VertexPCT> v;
  uint32_t r = 12345;
  auto next = [&r] {
    r = r * 1103515245u + 12345u;
    return (r >> 8) & 0xFFFF;
  };
  const float ca = std::cos(0.3f), sa = std::sin(0.3f);
  for (int i = 0; i < kSprites; i++) {
    float x = (float)(next() % (kW - kSize)), y = (float)(next() % (kH - kSize));
    const float lx[4] = {0, kSize, kSize, 0}, ly[4] = {0, 0, kSize, kSize};
    const float u[4] = {0, 1, 1, 0}, vv[4] = {0, 0, 1, 1};
    VertexPCT c[4];
    for (int k = 0; k < 4; k++) {
      float ox = (lx[k] - kSize / 2) * scale, oy = (ly[k] - kSize / 2) * scale;
      float px = rotated ? ca * ox + sa * oy : ox, py = rotated ? -sa * ox + ca * oy : oy;
      c[k] = {x + kSize / 2 + px, y + kSize / 2 + py, 0, tint, u[k], vv[k]};
    }
    VertexPCT q[6] = {c[0], c[1], c[2], c[2], c[3], c[0]};
    v.insert(v.end(), q, q + 6);
  }
  return v;
}

// What a sprite kind (see RunSprites) draws, for both devices: its magnification, its batch (kinds
// 5 and 7 turned, kind 1 tinted) and whether it filters linearly.
float KindScale(int kind) { return kind == 3 ? 2.0f : kind == 6 ? 1.5f : 1.0f; }
std::vector<VertexPCT> KindBatch(int kind) {
  return SpriteBatch(kind == 5 || kind == 7, KindScale(kind), kind == 1 ? 0xC0FFC080u : 0xFFFFFFFFu);
}
bool KindLinear(int kind) { return kind == 6 || kind == 7; }

// The runner's 2D set-up, half-pixel correction included: transforms, blending by source alpha and
// texels tinted by the vertex colour.
void Runner2DState(IDirect3DDevice9* dev) {
  D3DMATRIX id{}, proj{};
  for (int i = 0; i < 4; i++) id.m[i][i] = 1;
  proj.m[0][0] = 2.0f / kW;
  proj.m[1][1] = -2.0f / kH;
  proj.m[2][2] = 1;
  proj.m[3][0] = -1.0f - 1.0f / kW;
  proj.m[3][1] = 1.0f + 1.0f / kH;
  proj.m[3][3] = 1;
  dev->SetTransform(D3DTS_WORLD, &id);
  dev->SetTransform(D3DTS_VIEW, &id);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// A device drawing into a kW x kH back buffer (and the object it came from, in *d3d).
IDirect3DDevice9* NewDevice(IDirect3D9** d3d) {
  *d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = kW;
  pp.BackBufferHeight = kH;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = 1;
  IDirect3DDevice9* dev = nullptr;
  (*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x42, &pp, &dev);
  return dev;
}

// Such a device with a kSize x kSize texture of these texels, and the
// runner's 2D state with that texture and vertices of position, colour and texel position.
void SpriteDevice(const std::vector<uint32_t>& texels, IDirect3D9** d3d, IDirect3DDevice9** dev,
                  IDirect3DTexture9** tex) {
  *dev = NewDevice(d3d);
  (*dev)->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex, nullptr);
  D3DLOCKED_RECT lr;
  (*tex)->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < kSize; y++)
    memcpy((uint8_t*)lr.pBits + y * lr.Pitch, &texels[(size_t)y * kSize], kSize * 4);
  (*tex)->UnlockRect(0);
  Runner2DState(*dev);
  (*dev)->SetTexture(0, *tex);
  (*dev)->SetFVF(0x142);
}

// One frame a iteration: clear, the sprites, and one pixel read back, which (as a presented frame
// would) waits for the drawing threads. With `perSprite`, each sprite is its own draw call, with the
// texture set again before each, as a renderer flushing its batch for every state change does.
void RunSprites(benchmark::State& state, bool perSprite) {
  int oldLevel = SetSimdLevel((int)state.range(1));
  int oldThreads = SetRasterThreads((int)state.range(3));
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* tex = nullptr;
  SpriteDevice(SpriteTexels((int)state.range(0)), &d3d, &dev, &tex);
  // Sprite kinds: 0 plain 1:1, 1 tinted, 2 additive, 3 magnified 2x, 4 alpha-tested, 5 rotated,
  // 6 magnified 1.5x with linear filtering, 7 rotated with linear filtering.
  const int kind = (int)state.range(2);
  const float scale = KindScale(kind);
  if (kind == 2) dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  if (kind == 4) {
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x40);
  }
  if (KindLinear(kind)) {
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  }
  std::vector<VertexPCT> batch = KindBatch(kind);
  IDirect3DSurface9* back = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  double recordSeconds = 0;  // wall time in the draw calls (recording them with several threads)
  auto frame = [&] {
    const auto r0 = std::chrono::steady_clock::now();
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
    if (perSprite) {
      for (int i = 0; i < kSprites; i++) {
        dev->SetTexture(0, tex);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, batch.data() + 6 * i, sizeof(VertexPCT));
      }
    } else {
      dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kSprites * 2, batch.data(), sizeof(VertexPCT));
    }
    recordSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    dev->EndScene();
    benchmark::DoNotOptimize(back->Row(0)[0]);
  };
  // The first frame after the texture is filled samples it as it is (its copies are made for the
  // frames after): the steady frames a game draws are what is timed, as pixman's source is
  // premultiplied before its frames.
  frame();
  // With several drawing threads, each band's thread CPU time a frame: the slowest band, and the
  // frame on four free cores estimated as the calling thread's CPU time with its own bands' time
  // (and its waits for the others) replaced by the slowest thread's bands' time (other work on the
  // machine stretches the wall time, not these).
  const bool bands = state.range(3) != 1;
  double slowest = 0, own = 0, all = 0, cut = 0, wake = 0, lastWake = 0, wait = 0, stolen = 0, halved = 0,
         bandSpread = 0, missed = 0;
  recordSeconds = 0;
  timespec c0{}, c1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
  for (auto _ : state) {
    frame();
    if (!bands) continue;
    const BandTimes t = LastBandTimes();
    double most = 0;
    for (int k = 0; k < t.count; k++) {
      most = std::max(most, t.cpu[k]);
      all += t.cpu[k];
    }
    slowest += most;
    own += t.count ? t.cpu[0] + t.waitCpu : 0;
    if (t.count < 2) continue;
    cut += t.cut;
    stolen += t.bands ? (double)t.stolen / t.bands : 0;
    halved += t.stolen;
    double bandMost = 0, bandSum = 0;
    for (int b = 0; b < t.bands; b++) {
      bandMost = std::max(bandMost, t.bandCpu[b]);
      bandSum += t.bandCpu[b];
    }
    bandSpread += bandSum > 0 ? bandMost * t.bands / bandSum : 0;
    double sum = 0, late = 0;
    int joined = 0;
    for (int k = 1; k < t.count; k++) {
      if (t.start[k] < 0) continue;  // too late to take part
      sum += t.start[k];
      late = std::max(late, t.start[k]);
      joined++;
    }
    wake += joined ? sum / joined : 0;
    lastWake += late;
    missed += t.count - 1 - joined;
    wait += t.joined - t.end[0];
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
  if (bands && state.iterations() > 0) {
    const double frames = (double)state.iterations(),
                 caller = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) * 1e-9;
    state.counters["band_slowest_ms"] = slowest / frames * 1e3;
    state.counters["bands_all_ms"] = all / frames * 1e3;
    state.counters["free_cores_ms"] = (caller - own + slowest) / frames * 1e3;
    // The frame's wall time in parts: recording the calls (their vertex stage and pair tests on the
    // threads), cutting the bands, the wake-up of the workers that took part (mean and last)
    // and the calling thread's wait for the others after its bands.
    state.counters["record_ms"] = recordSeconds / frames * 1e3;
    state.counters["cut_ms"] = cut / frames * 1e3;
    state.counters["wake_us"] = wake / frames * 1e6;
    state.counters["last_wake_us"] = lastWake / frames * 1e6;
    state.counters["wait_us"] = wait / frames * 1e6;
    state.counters["missed"] = missed / frames;  // threads a frame that woke too late to draw
    state.counters["stolen"] = stolen / frames;  // the share of bands drawn by other threads than their own
    state.counters["halved"] = halved / frames;  // bands taken from another thread's a frame
    state.counters["band_spread"] = bandSpread / frames;  // the slowest band over the mean band, by CPU time
  }
  back->Release();
  // Which kernels ran: the level (0 scalar, 1 SSE2, 2 AVX2) and whether their 512-bit forms did.
  state.counters["simd_level"] = SimdLevel();
  state.counters["simd_wide"] = SimdWide() ? 1 : 0;
  // Blended pixels a frame (the sprites' area), for the cost of one pixel.
  double pixels = (double)kSprites * kSize * kSize * scale * scale;
  state.counters["ns_per_px"] = benchmark::Counter(pixels * (double)state.iterations() * 1e-9,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  dev->SetTexture(0, nullptr);
  tex->Release();
  dev->Release();
  d3d->Release();
  SetSimdLevel(oldLevel);
  SetRasterThreads(oldThreads);
}
void BM_SoftwareDevice(benchmark::State& state) { RunSprites(state, false); }
void BM_SmallDraws(benchmark::State& state) { RunSprites(state, true); }
BENCHMARK(BM_SoftwareDevice)
    ->ArgNames({"sprite", "kernels", "kind", "threads"})  // kernels: 0 scalar, 1 SSE2, 2 AVX2 where available
    ->Args({0, 2, 0, 1})
    ->Args({1, 2, 0, 1})
    ->Args({0, 1, 0, 1})
    ->Args({1, 1, 0, 1})
    ->Args({0, 0, 0, 1})
    ->Args({1, 0, 0, 1})
    ->Args({0, 2, 1, 1})
    ->Args({0, 2, 2, 1})
    ->Args({0, 2, 3, 1})
    ->Args({0, 2, 4, 1})
    ->Args({0, 2, 5, 1})
    ->Args({1, 2, 5, 1})
    ->Args({0, 1, 5, 1})  // the SSE2 level's one-pass kernel
    ->Args({0, 2, 6, 1})
    ->Args({0, 2, 7, 1})
    ->Args({0, 1, 6, 1})  // the SSE2 level, linear
    ->Args({0, 1, 7, 1})
    ->Args({0, 2, 0, 4})
    ->Args({0, 2, 3, 4})
    ->Args({0, 2, 5, 4})
    ->Args({0, 2, 6, 4})
    ->Args({0, 2, 7, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The same sprites as 2,000 draw calls a frame: recorded with several threads, so the threads wake
// once a frame, not once a call.
BENCHMARK(BM_SmallDraws)
    ->ArgNames({"sprite", "kernels", "kind", "threads"})
    ->Args({0, 2, 0, 1})
    ->Args({0, 2, 0, 4})
    ->Args({0, 2, 5, 1})
    ->Args({0, 2, 5, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Rain as level 98 draws it: 300 streaks a frame in one draw call, each a quad of a 64 x 64 texture
// clear but for a bar across its middle (10 texels by 56), shrunk to about 17 pixels a side, turned
// near upright, tinted and faded, filtered linearly and clamped; the software device alone, one
// thread. Per frame (clear, the streaks, a pixel read back) and per streak.
void BM_RainStreaks(benchmark::State& state) {
  constexpr int kStreaks = 300;
  int oldThreads = SetRasterThreads(1);
  std::vector<uint32_t> texels((size_t)kSize * kSize);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++)
      texels[(size_t)y * kSize + x] = x >= 4 && x < 60 && y >= 27 && y < 37 ? 0xFFFFFFFFu : 0;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* tex = nullptr;
  SpriteDevice(texels, &d3d, &dev, &tex);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  std::vector<VertexPCT> batch;
  uint32_t r = 98;
  auto next = [&r] {
    r = r * 1103515245u + 12345u;
    return (float)((r >> 8) & 0xFFFF) / 65536.0f;
  };
  for (int i = 0; i < kStreaks; i++) {
    const float x = next() * kW, y = next() * kH, side = 16.0f + 2.0f * next(), turn = 1.35f + 0.1f * next();
    const float ca = std::cos(turn), sa = std::sin(turn), h = side / 2;
    const float lx[4] = {-h, h, h, -h}, ly[4] = {-h, -h, h, h}, u[4] = {0, 1, 1, 0}, vv[4] = {0, 0, 1, 1};
    VertexPCT c[4];
    for (int k = 0; k < 4; k++)
      c[k] = {x + lx[k] * ca + ly[k] * sa, y - lx[k] * sa + ly[k] * ca, 0, 0x66C0C0C0u, u[k], vv[k]};
    batch.insert(batch.end(), {c[0], c[1], c[2], c[2], c[3], c[0]});
  }
  IDirect3DSurface9* back = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  auto frame = [&] {
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kStreaks * 2, batch.data(), sizeof(VertexPCT));
    dev->EndScene();
    benchmark::DoNotOptimize(back->Row(0)[0]);
  };
  frame();  // the texture's copies are made for the frames after
  for (auto _ : state) frame();
  state.counters["us_per_streak"] =
      benchmark::Counter(kStreaks * (double)state.iterations() * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  back->Release();
  dev->SetTexture(0, nullptr);
  tex->Release();
  dev->Release();
  d3d->Release();
  SetRasterThreads(oldThreads);
}
BENCHMARK(BM_RainStreaks)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Handing an 854 x 480 frame on: kept in memory (headless, one copy) or given to a sink that
// takes the rows where they are (as the window layer does before its one copy into the screen).
struct NullSink : PresentSink {
  uint64_t sum = 0;
  void PresentFrame(const uint8_t* pixels, int, int, int) override { sum += pixels[0]; }
};
void BM_Present(benchmark::State& state) {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = NewDevice(&d3d);
  NullSink sink;
  if (state.range(0)) dev->SetPresentSink(&sink);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
  for (auto _ : state) dev->Present(nullptr, nullptr, nullptr, nullptr);
  benchmark::DoNotOptimize(sink.sum);
  dev->SetPresentSink(nullptr);
  dev->Release();
  d3d->Release();
}
BENCHMARK(BM_Present)->ArgNames({"sink"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- pixman ----

#ifdef KQ_HAVE_PIXMAN
// The same frame through pixman (the compositor under X and Cairo), on the calling thread: the
// target cleared, then each sprite composited where the batch puts it. pixman's images are
// premultiplied, so the texels are premultiplied once before the frames (as a program using pixman
// keeps them). Per kind: the tint is a solid mask with component alpha (texel times tint, blended);
// additive is pixman's ADD of the premultiplied texel (colour times alpha, added); magnified and
// turned sprites composite their bounding rectangle through a transform of the source (nearest or
// bilinear); pixman has no alpha test, so that kind's source has the texels the test refuses made
// clear.
void BM_Pixman(benchmark::State& state) {
  const int sprite = (int)state.range(0), kind = (int)state.range(1);
  const float scale = KindScale(kind);
  const bool rotated = kind == 5 || kind == 7;
  std::vector<uint32_t> texels = SpriteTexels(sprite);
  for (uint32_t& t : texels) {
    uint32_t a = t >> 24;
    if (kind == 4 && a <= 0x40) a = 0;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    t = (a << 24) | (mul((t >> 16) & 0xFF) << 16) | (mul((t >> 8) & 0xFF) << 8) | mul(t & 0xFF);
  }
  std::vector<uint32_t> target((size_t)kW * kH);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, texels.data(), kSize * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, target.data(), kW * 4);
  pixman_image_t* mask = nullptr;
  if (kind == 1) {  // 0xC0FFC080: alpha C0, red FF, green C0, blue 80, premultiplied
    const uint16_t a = 0xC0 * 257;
    auto pre = [a](uint32_t c) { return (uint16_t)((c * 257u * a + 32767u) / 65535u); };
    pixman_color_t tint = {pre(0xFF), pre(0xC0), pre(0x80), a};
    mask = pixman_image_create_solid_fill(&tint);
    pixman_image_set_component_alpha(mask, 1);
  }
  // The destination rectangle of one sprite and the transform from its pixels to the texture's.
  const double c = std::cos(0.3), sn = std::sin(0.3), side = kSize * scale;
  const int dw = (int)std::ceil(rotated ? side * (std::fabs(c) + std::fabs(sn)) : side), dh = dw;
  if (scale != 1.0f || rotated) {
    // texture = (32, 32) + R^-1 (p - (dw/2, dh/2)) / scale, R the batch's turn (identity unturned).
    const double rc = rotated ? c : 1, rs = rotated ? sn : 0;
    const double m[2][3] = {{rc / scale, -rs / scale, 0}, {rs / scale, rc / scale, 0}};
    double tx = kSize / 2.0 - (m[0][0] * dw / 2.0 + m[0][1] * dh / 2.0);
    double ty = kSize / 2.0 - (m[1][0] * dw / 2.0 + m[1][1] * dh / 2.0);
    pixman_transform_t t = {
        {{pixman_double_to_fixed(m[0][0]), pixman_double_to_fixed(m[0][1]), pixman_double_to_fixed(tx)},
         {pixman_double_to_fixed(m[1][0]), pixman_double_to_fixed(m[1][1]), pixman_double_to_fixed(ty)},
         {0, 0, pixman_fixed_1}}};
    pixman_image_set_transform(src, &t);
  }
  pixman_image_set_filter(src, KindLinear(kind) ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  // The batch's positions: each sprite's centre, as SpriteBatch places it.
  std::vector<std::pair<int, int>> at;
  std::vector<VertexPCT> batch = SpriteBatch();
  for (int i = 0; i < kSprites; i++) {
    float cx = batch[6 * i].x + kSize / 2.0f, cy = batch[6 * i].y + kSize / 2.0f;
    at.emplace_back((int)std::lround(cx - dw / 2.0), (int)std::lround(cy - dh / 2.0));
  }
  const pixman_op_t op = kind == 2 ? PIXMAN_OP_ADD : PIXMAN_OP_OVER;
  const pixman_color_t clear = {0x2020, 0x3030, 0x4040, 0xFFFF};
  const pixman_box32_t whole = {0, 0, kW, kH};
  for (auto _ : state) {
    pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &clear, 1, &whole);
    for (const auto& [x, y] : at) pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, x, y, dw, dh);
    benchmark::DoNotOptimize(target[0]);
  }
  double pixels = (double)kSprites * kSize * kSize * scale * scale;
  state.counters["ns_per_px"] = benchmark::Counter(pixels * (double)state.iterations() * 1e-9,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_Pixman)
    ->ArgNames({"sprite", "kind"})
    ->ArgsProduct({{0}, {0, 1, 2, 3, 4, 5, 6, 7}})
    ->Args({1, 0})
    ->Args({1, 5})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

// ---- llvmpipe ----

const char* kVertexShader =
    "attribute vec2 pos; attribute vec4 col; attribute vec2 uv;\n"
    "uniform vec2 scale;\n"
    "varying vec4 vcol; varying vec2 vuv;\n"
    "void main() { gl_Position = vec4(pos.x * scale.x - 1.0, 1.0 - pos.y * scale.y, 0.0, 1.0);"
    " vcol = col; vuv = uv; }\n";
// Only the alpha-tested kind discards: a discard in every kind's shader made llvmpipe up to 1.7x
// slower than a game's plain sprite shader, flattering the software device.
const char* kFragmentShader =
    "precision mediump float; varying vec4 vcol; varying vec2 vuv; uniform sampler2D tex;\n"
    "void main() { gl_FragColor = texture2D(tex, vuv) * vcol; }\n";
const char* kAlphaTestFragmentShader =
    "precision mediump float; varying vec4 vcol; varying vec2 vuv; uniform sampler2D tex;\n"
    "uniform float alphaRef;\n"
    "void main() { vec4 c = texture2D(tex, vuv) * vcol; if (c.a <= alphaRef) discard; gl_FragColor = c; }\n";

// Runs in the child: returns the mean seconds per frame over `frames`, or a negative number;
// *renderer receives the GL renderer string.
// `draw` is the sprite kind of BM_SoftwareDevice (scale, turn, tint, blend, alpha test, filter).
double MeasureLlvmpipe(int kind, int draw, int frames, char renderer[128]) {
  auto getDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
  if (!getDisplay) return -1;
  EGLDisplay dpy = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) return -2;
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint cfgAttr[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig cfg;
  EGLint n = 0;
  if (!eglChooseConfig(dpy, cfgAttr, &cfg, 1, &n) || n < 1) return -3;
  const EGLint ctxAttr[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, cfg, EGL_NO_CONTEXT, ctxAttr);
  if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) return -4;

  snprintf(renderer, 128, "%s", (const char*)glGetString(GL_RENDERER));
  GLuint target, fbo;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return -5;
  glViewport(0, 0, kW, kH);

  auto compile = [](GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
  };
  GLuint prog = glCreateProgram();
  glAttachShader(prog, compile(GL_VERTEX_SHADER, kVertexShader));
  glAttachShader(prog, compile(GL_FRAGMENT_SHADER, draw == 4 ? kAlphaTestFragmentShader : kFragmentShader));
  glBindAttribLocation(prog, 0, "pos");
  glBindAttribLocation(prog, 1, "col");
  glBindAttribLocation(prog, 2, "uv");
  glLinkProgram(prog);
  GLint linked = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &linked);
  if (!linked) return -6;
  glUseProgram(prog);
  glUniform2f(glGetUniformLocation(prog, "scale"), 2.0f / kW, 2.0f / kH);
  glUniform1i(glGetUniformLocation(prog, "tex"), 0);
  if (draw == 4) glUniform1f(glGetUniformLocation(prog, "alphaRef"), 64.0f / 255.0f);

  // GL wants R, G, B, A bytes; the sprite texels are 0xAARRGGBB.
  std::vector<uint32_t> texels = SpriteTexels(kind);
  std::vector<uint8_t> rgba(texels.size() * 4);
  for (size_t i = 0; i < texels.size(); i++) {
    uint32_t c = texels[i];
    rgba[4 * i] = (uint8_t)(c >> 16);
    rgba[4 * i + 1] = (uint8_t)(c >> 8);
    rgba[4 * i + 2] = (uint8_t)c;
    rgba[4 * i + 3] = (uint8_t)(c >> 24);
  }
  GLuint tex;
  glActiveTexture(GL_TEXTURE0);
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  GLint filter = KindLinear(draw) ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, draw == 2 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);

  // The tint's bytes reach GL in another order: another colour, the same work.
  std::vector<VertexPCT> batch = KindBatch(draw);
  GLuint vbo;
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VertexPCT), (void*)0);
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(VertexPCT), (void*)12);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(VertexPCT), (void*)16);

  auto frame = [&] {
    glClearColor(0.25f, 0.19f, 0.125f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(batch.size() * sizeof(VertexPCT)), batch.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)batch.size());
    glFinish();
  };
  for (int i = 0; i < 20; i++) frame();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) frame();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (glGetError() != GL_NO_ERROR) return -7;
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, ctx);
  eglTerminate(dpy);
  return secs / frames;
}

// Measures in a child process with LP_NUM_THREADS set to threads (0: llvmpipe's default).
double LlvmpipeFrameSeconds(int kind, int draw, int threads, std::string* renderer) {
  static std::map<std::tuple<int, int, int>, std::pair<double, std::string>> cache;
  auto key = std::make_tuple(kind, draw, threads);
  auto it = cache.find(key);
  if (it != cache.end()) {
    *renderer = it->second.second;
    return it->second.first;
  }
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (threads > 0)
      setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    else
      unsetenv("LP_NUM_THREADS");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    struct {
      double secs;
      char renderer[128];
    } out = {};
    out.secs = MeasureLlvmpipe(kind, draw, 100, out.renderer);
    ssize_t w = write(fds[1], &out, sizeof out);
    (void)w;
    _exit(0);
  }
  close(fds[1]);
  struct {
    double secs;
    char renderer[128];
  } in = {-1, {}};
  if (pid < 0 || read(fds[0], &in, sizeof in) != (ssize_t)sizeof in) in.secs = -1;
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  in.renderer[127] = 0;
  *renderer = in.renderer;
  cache[key] = {in.secs, *renderer};
  return in.secs;
}

void BM_Llvmpipe(benchmark::State& state) {
  std::string renderer;
  double secs =
      LlvmpipeFrameSeconds((int)state.range(0), (int)state.range(2), (int)state.range(1), &renderer);
  if (secs < 0) {
    state.SkipWithError("llvmpipe through EGL (surfaceless) is not available");
    return;
  }
  state.SetLabel(renderer);
  for (auto _ : state) state.SetIterationTime(secs);
  const int draw = (int)state.range(2);
  const double scale = KindScale(draw);
  state.counters["ns_per_px"] = secs * 1e9 / ((double)kSprites * kSize * kSize * scale * scale);
}
BENCHMARK(BM_Llvmpipe)
    ->ArgNames({"sprite", "threads", "kind"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 1, 1})
    ->Args({0, 1, 2})
    ->Args({0, 1, 3})
    ->Args({0, 1, 4})
    ->Args({0, 1, 5})
    ->Args({0, 1, 6})
    ->Args({0, 1, 7})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
