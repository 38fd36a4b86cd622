// Draws recorded for the drawing threads: a frame of every kind of draw gives the one-thread pixels
// with several threads, every way of reading or writing pixels outside the draw path sees the
// recorded draws done first, and a texture released while a recorded draw uses it is drawn first.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>

#include "platform/d3d9/band_pool.h"
#include "platform/d3d9/pixel_ops.h"
#include "tests/gfx/gfx_test_util.h"

namespace gfxtest {
namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlack = 0xFF000000u;

struct VertexRhwC {
  float x, y, z, rhw;
  uint32_t c;
};  // FVF 0x44

std::vector<uint32_t> Checker(UINT w, UINT h, uint32_t a, uint32_t b) {
  std::vector<uint32_t> px((size_t)w * h);
  for (UINT y = 0; y < h; y++)
    for (UINT x = 0; x < w; x++)
      px[(size_t)y * w + x] = ((x ^ y) & 1) ? a : (b & 0x00FFFFFFu) | ((x * 37 + y * 11) & 0xFF) << 24;
  return px;
}

// Draws through one reused vertex buffer that is scribbled over after each call, as a caller's
// data may be gone once the call returns.
struct Scribbled {
  IDirect3DDevice9* dev;
  std::vector<uint8_t> buf;
  template <class V>
  void Draw(D3DPRIMITIVETYPE kind, UINT count, const std::vector<V>& v) {
    buf.assign((const uint8_t*)v.data(), (const uint8_t*)(v.data() + v.size()));
    dev->DrawPrimitiveUP(kind, count, buf.data(), sizeof(V));
    std::fill(buf.begin(), buf.end(), 0xA5);
  }
};

std::vector<VertexPCT> Sprite(float cx, float cy, float half, float turn, uint32_t c, float uv = 1) {
  const float ca = std::cos(turn), sa = std::sin(turn);
  const float lx[4] = {-half, half, half, -half}, ly[4] = {-half, -half, half, half};
  const float u[4] = {0, uv, uv, 0}, v[4] = {0, 0, uv, uv};
  VertexPCT q[4];
  for (int i = 0; i < 4; i++)
    q[i] = {cx + lx[i] * ca - ly[i] * sa, cy + lx[i] * sa + ly[i] * ca, 0, c, u[i], v[i]};
  return {q[0], q[1], q[2], q[2], q[3], q[0]};
}

// A frame of many small and large draws of every kind, with state changes, clears, a draw into a
// texture that a later draw samples, and a texture upload between draws. Returns the back buffer
// and the drawn-into texture.
std::vector<uint32_t> DrawFrame(int threads) {
  int old = SetRasterThreads(threads);
  std::vector<uint32_t> out;
  {
    DeviceFixture f(200, 150, true);
    f.Setup2D();
    IDirect3DDevice9* d = f.dev;
    Scribbled s{d, {}};
    IDirect3DTexture9* tex = f.MakeTexture(8, 8, Checker(8, 8, 0xFFFFC040u, 0x80209060u));
    IDirect3DTexture9* target = nullptr;
    d->CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    IDirect3DSurface9 *back = nullptr, *depth = nullptr, *targetLevel = nullptr;
    d->GetRenderTarget(0, &back);
    d->GetDepthStencilSurface(&depth);
    target->GetSurfaceLevel(0, &targetLevel);
    d->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);

    // Many sprites in one call, then many one-sprite calls with the state changing between them.
    d->SetTexture(0, tex);
    d->SetFVF(kFvfPCT);
    std::vector<VertexPCT> batch;
    for (int i = 0; i < 150; i++) {
      std::vector<VertexPCT> q =
          Sprite((float)(i * 37 % 190), (float)(i * 53 % 140), 4.0f + i % 9, 0, 0xFFFFFFFFu);
      batch.insert(batch.end(), q.begin(), q.end());
    }
    s.Draw(D3DPT_TRIANGLELIST, 300, batch);
    // A list long enough to have its vertices and pairs worked out on the drawing threads: sprite
    // rectangles, turned quads and lone triangles that shift which triangles pair up.
    std::vector<VertexPCT> mixed;
    for (int i = 0; i < 600; i++) {
      float x = (float)(i * 41 % 200), y = (float)(i * 67 % 150);
      std::vector<VertexPCT> q = Sprite(x, y, 2.0f + i % 6, i % 3 == 1 ? 0.5f : 0.0f,
                                        0xFF000000u | (uint32_t)(i * 0x030201) | 0x404040u);
      if (i % 7 == 3) q.resize(3);  // a lone triangle
      mixed.insert(mixed.end(), q.begin(), q.end());
    }
    s.Draw(D3DPT_TRIANGLELIST, (UINT)(mixed.size() / 3), mixed);
    // Long lists of nothing but pairs, whose items the drawing threads make in place. Under a
    // scissor: sprite rectangles and turned quads, many of them above it (pairs that draw nothing),
    // and an odd last triangle; then a list with one pair inside the scissor, and one with none.
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    const RECT middle = {0, 40, 200, 110};
    d->SetScissorRect(&middle);
    std::vector<VertexPCT> pairs, above;
    for (int i = 0; i < 700; i++) {
      const float x = (float)(i * 43 % 200), turn = i % 4 == 2 ? 0.3f : 0.0f;
      std::vector<VertexPCT> q =
          Sprite(x, (float)(i * 29 % 150), 2.0f + i % 5, turn, 0xFF303030u | (uint32_t)(i * 0x050301));
      pairs.insert(pairs.end(), q.begin(), q.end());
      q = Sprite(x, (float)(i % 30), 3.0f, turn, 0xFFFFFFFFu);
      above.insert(above.end(), q.begin(), q.end());
    }
    pairs.insert(pairs.end(), pairs.begin() + 6, pairs.begin() + 9);
    s.Draw(D3DPT_TRIANGLELIST, (UINT)(pairs.size() / 3), pairs);
    std::vector<VertexPCT> one = above, inside = Sprite(100, 75, 6.0f, 0.3f, 0xC0FFFFFFu);
    std::copy(inside.begin(), inside.end(), one.begin() + 6 * 350);
    s.Draw(D3DPT_TRIANGLELIST, (UINT)(one.size() / 3), one);
    s.Draw(D3DPT_TRIANGLELIST, (UINT)(above.size() / 3), above);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    // A long list of sprites from a texture of one value, a large one one texel a pixel (looked at
    // for texels of one value).
    IDirect3DTexture9* shade = f.MakeTexture(128, 128, std::vector<uint32_t>(128 * 128, 0x80406080u));
    d->SetTexture(0, shade);
    std::vector<VertexPCT> shaded = Sprite(100, 75, 64.0f, 0, 0xFFFFFFFFu);
    for (int i = 0; i < 600; i++) {
      std::vector<VertexPCT> q =
          Sprite((float)(i * 31 % 200), (float)(i * 17 % 150), 1.0f + i % 4, 0, 0xFFFFFFFFu);
      shaded.insert(shaded.end(), q.begin(), q.end());
    }
    s.Draw(D3DPT_TRIANGLELIST, (UINT)(shaded.size() / 3), shaded);
    d->SetTexture(0, tex);
    shade->Release();
    for (int i = 0; i < 60; i++) {
      d->SetRenderState(D3DRS_DESTBLEND, i % 3 == 0 ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
      d->SetRenderState(D3DRS_ALPHATESTENABLE, i % 4 == 1);
      d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
      d->SetRenderState(D3DRS_ALPHAREF, 0x60);
      d->SetSamplerState(0, D3DSAMP_MAGFILTER, i % 5 == 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
      d->SetSamplerState(0, D3DSAMP_ADDRESSU, i % 2 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
      float turn = i % 3 == 2 ? 0.1f * i : 0.0f;
      s.Draw(D3DPT_TRIANGLELIST, 2,
             Sprite((float)(i * 71 % 200), (float)(i * 29 % 150), 3.0f + i % 30, turn,
                    0xFF000000u | (uint32_t)(i * 0x0A1B2C), 1.0f + (i % 3)));
      if (i == 30) {
        // A clear of part of the target between draws, and an upload into a texture drawn before.
        RECT r = {40, 30, 120, 90};
        d->Clear(1, &r, D3DCLEAR_TARGET, 0xFF605040u, 1.0f, 0);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
        ((uint32_t*)lr.pBits)[9] = 0xFF0000FFu;
        tex->UnlockRect(0);
      }
    }
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);

    // Into the texture, then sampled from it on the back buffer.
    d->SetRenderTarget(0, targetLevel);
    d->SetDepthStencilSurface(nullptr);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    s.Draw(D3DPT_TRIANGLELIST, 2, Sprite(32, 24, 20, 0.4f, 0xFFFFFFFFu));
    d->SetRenderTarget(0, back);
    d->SetDepthStencilSurface(depth);
    d->SetTexture(0, target);
    s.Draw(D3DPT_TRIANGLELIST, 2, Sprite(150, 110, 30, 0.2f, 0x80FFFFFFu));
    d->SetTexture(0, nullptr);

    // Untextured: a fan reaching far off the target (clipped), a strip, flat shading, lines and
    // points, wireframe, fog, a scissor and a smaller viewport. Everything from here on is half
    // transparent, so a fault in what was drawn before still shows.
    const uint32_t kHalfRed = 0x80FF0000u, kHalfGreen = 0x8000FF00u;
    d->SetFVF(kFvfPC);
    std::vector<VertexPC> fan = {{100, 75, 0, 0xC0FF0000u},
                                 {-900, -40, 0, 0xC000FF00u},
                                 {260, -500, 0, 0x800000FFu},
                                 {400, 200, 0, 0xC0FFFF00u},
                                 {20, 900, 0, 0x80FF00FFu}};
    s.Draw(D3DPT_TRIANGLEFAN, 3, fan);
    std::vector<VertexPC> strip;
    for (int i = 0; i < 12; i++)
      strip.push_back({10.0f + i * 15, i % 2 ? 140.0f : 100.0f, 0, 0x80000000u | (uint32_t)(i * 0x151515)});
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    s.Draw(D3DPT_TRIANGLESTRIP, 10, strip);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    std::vector<VertexPC> lines;
    for (int i = 0; i < 40; i++)
      lines.push_back({(float)(i * 13 % 200), (float)(i * 7 % 150), 0, 0xFFFFFFFFu - (uint32_t)i * 0x030507});
    s.Draw(D3DPT_LINELIST, 20, lines);
    s.Draw(D3DPT_LINESTRIP, 39, lines);
    float size = 3.0f;
    DWORD bits;
    std::memcpy(&bits, &size, 4);
    d->SetRenderState(D3DRS_POINTSIZE, bits);
    s.Draw(D3DPT_POINTLIST, 40, lines);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    s.Draw(D3DPT_TRIANGLELIST, 1,
           std::vector<VertexPC>{{5, 5, 0, kRed}, {190, 20, 0, kGreen}, {60, 145, 0, 0xFF0000FFu}});
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_FOGENABLE, 1);
    d->SetRenderState(D3DRS_FOGCOLOR, 0xFF8080FFu);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    s.Draw(D3DPT_TRIANGLELIST, 1,
           std::vector<VertexPC>{
               {0, 60, 0.2f, kHalfRed}, {200, 70, 0.9f, kHalfGreen}, {90, 150, 0.5f, kHalfRed}});
    d->SetRenderState(D3DRS_FOGENABLE, 0);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    RECT scissor = {30, 20, 170, 65};
    d->SetScissorRect(&scissor);
    s.Draw(
        D3DPT_TRIANGLELIST, 1,
        std::vector<VertexPC>{{0, 0, 0, 0x80FFFFFFu}, {200, 0, 0, 0x80FFFFFFu}, {100, 150, 0, 0x80000000u}});
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);

    // Depth-tested triangles crossing each other, then pretransformed vertices in a viewport.
    d->SetRenderState(D3DRS_ZENABLE, 1);
    s.Draw(D3DPT_TRIANGLELIST, 2,
           std::vector<VertexPC>{{10, 10, 0.2f, kHalfRed},
                                 {190, 40, 0.8f, kHalfRed},
                                 {20, 140, 0.2f, kHalfRed},
                                 {190, 10, 0.3f, kHalfGreen},
                                 {180, 140, 0.3f, kHalfGreen},
                                 {10, 60, 0.6f, kHalfGreen}});
    d->SetRenderState(D3DRS_ZENABLE, 0);
    D3DVIEWPORT9 vp = {20, 16, 150, 120, 0, 1};
    d->SetViewport(&vp);
    d->SetFVF(0x44);
    std::vector<VertexRhwC> rhw;
    for (int i = 0; i < 30; i++) {
      float x = (float)(i * 17 % 180), y = (float)(i * 23 % 140);
      VertexRhwC a{x, y, 0.5f, 1, 0x80000000u | (uint32_t)(i * 0x080402)}, b{x + 25, y + 3, 0.5f, 1, a.c},
          c{x + 7, y + 30, 0.5f, 1, a.c};
      rhw.insert(rhw.end(), {a, b, c});
    }
    s.Draw(D3DPT_TRIANGLELIST, 30, rhw);
    // A long pretransformed list with one vertex far out of range: drawn as nothing.
    std::vector<VertexRhwC> far;
    for (int i = 0; i < 1100; i++) far.insert(far.end(), {rhw[0], rhw[1], rhw[2]});
    far[2000].x = 1e7f;
    s.Draw(D3DPT_TRIANGLELIST, 1100, far);
    d->EndScene();

    out = f.Pixels();
    for (UINT y = 0; y < 48; y++) {
      const uint32_t* row = (const uint32_t*)targetLevel->Row((int)y);
      out.insert(out.end(), row, row + 64);
    }
    targetLevel->Release();
    depth->Release();
    back->Release();
    target->Release();
    tex->Release();
  }
  SetRasterThreads(old);
  return out;
}

TEST(RecordedDraws, SeveralThreadsGiveTheOneThreadPixels) {
  const std::vector<uint32_t> one = DrawFrame(1);
  size_t distinct = 0;
  for (size_t i = 1; i < one.size(); i++) distinct += one[i] != one[i - 1];
  ASSERT_GT(distinct, 3000u);  // a busy picture, not a blank one
  for (int threads : {2, 3, 4}) {
    for (int level : {2, 1, 0}) {
      int oldLevel = SetSimdLevel(level);
      std::vector<uint32_t> several = DrawFrame(threads);
      SetSimdLevel(oldLevel);
      // The bands drew it, each timed.
      const BandTimes times = LastBandTimes();
      EXPECT_GT(times.count, 1) << threads << " threads";
      EXPECT_LE(times.count, threads);
      for (int k = 0; k < times.count; k++) EXPECT_GE(times.cpu[k], 0.0);
      ASSERT_EQ(one.size(), several.size());
      size_t diff = 0;
      for (size_t i = 0; i < one.size(); i++) diff += one[i] != several[i];
      EXPECT_EQ(0u, diff) << threads << " threads, level " << level;
    }
  }
  // Bands handed on part-drawn: the calling thread waits after each few units of its band until
  // another thread has taken the lower part of what is left, and the takers halve each other's
  // bands down to two rows, so many bands are split at many units, inside draws and between them.
  // A calling thread held off its core while the others start takes no part in the splitting (its
  // band is taken whole), so a frame on a busy machine may split less: such a frame is drawn again,
  // and every frame drawn must still give the one-thread pixels.
  for (int threads : {2, 4}) {
    int stolen = 0;
    for (int attempt = 0; attempt < 20 && stolen < 8; attempt++) {
      const bool oldSplit = SetBandSplitTest(true);
      std::vector<uint32_t> split = DrawFrame(threads);
      SetBandSplitTest(oldSplit);
      stolen = LastBandTimes().stolen;
      ASSERT_EQ(one.size(), split.size());
      size_t diff = 0;
      for (size_t i = 0; i < one.size(); i++) diff += one[i] != split[i];
      EXPECT_EQ(0u, diff) << threads << " threads, bands split";
    }
    EXPECT_GE(stolen, 8) << threads << " threads";
  }
  // Four threads on one core: the calling thread mostly draws the bands of threads that have not
  // run yet, and each band is still drawn once.
  cpu_set_t all, first;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
  CPU_ZERO(&first);
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &first);
      break;
    }
  ASSERT_EQ(0, sched_setaffinity(0, sizeof first, &first));
  const std::vector<uint32_t> pinned = DrawFrame(4);
  ASSERT_EQ(0, sched_setaffinity(0, sizeof all, &all));
  ASSERT_EQ(one.size(), pinned.size());
  size_t diff = 0;
  for (size_t i = 0; i < one.size(); i++) diff += one[i] != pinned[i];
  EXPECT_EQ(0u, diff);
}

// A device drawing with four threads, a red quad recorded on a black target: not drawn yet when the
// draw call returns. With one thread, the quad is an opaque red sprite one texel a pixel, held with
// the clear before it (which it might have covered) and so not drawn yet either.
struct Recorded {
  DeviceFixture f{96, 80};
  IDirect3DSurface9* back = nullptr;
  IDirect3DTexture9* red = nullptr;
  int oldThreads;
  explicit Recorded(int threads = 4) : oldThreads(SetRasterThreads(threads)) {
    f.Setup2D();
    f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    f.dev->SetTexture(0, nullptr);
    if (threads > 1) {
      Quad(kRed);
      return;
    }
    red = f.MakeTexture(82, 72, std::vector<uint32_t>((size_t)82 * 72, kRed));
    f.dev->SetTexture(0, red);
    Quad(0xFFFFFFFFu);
    f.dev->SetTexture(0, nullptr);
  }
  void Quad(uint32_t c) { f.Quad(8, 4, 90, 76, c); }
  ~Recorded() {
    if (red) red->Release();
    back->Release();
    SetRasterThreads(oldThreads);
  }
};

uint32_t At(const uint8_t* row, int x) {
  uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  return v;
}

struct PresentCapture : PresentSink {
  uint32_t pixel = 0;
  void PresentFrame(const uint8_t* bgra, int, int, int pitch) override { pixel = At(bgra + 50 * pitch, 40); }
};

TEST(RecordedDraws, EveryWayOfReadingPixelsSeesTheDrawsDone) {
  struct Path {
    const char* name;
    std::function<uint32_t(Recorded&)> read;  // the pixel at (40, 50)
    uint32_t expected = kRed;
  };
  const Path paths[] = {
      {"Row", [](Recorded& r) { return At(r.back->Row(50), 40); }},
      {"Bits", [](Recorded& r) { return At(r.back->Bits().data() + 50 * r.back->pitch, 40); }},
      {"Texels", [](Recorded& r) { return r.back->Texels()[50 * 96 + 40]; }},
      {"LockRect",
       [](Recorded& r) {
         D3DLOCKED_RECT lr;
         EXPECT_EQ(D3D_OK, r.back->LockRect(&lr, nullptr, D3DLOCK_READONLY));
         uint32_t v = At((const uint8_t*)lr.pBits + 50 * lr.Pitch, 40);
         r.back->UnlockRect();
         return v;
       }},
      {"GetRenderTargetData",
       [](Recorded& r) {
         IDirect3DSurface9* copy = nullptr;
         r.f.dev->CreateOffscreenPlainSurface(96, 80, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
         EXPECT_EQ(D3D_OK, r.f.dev->GetRenderTargetData(r.back, copy));
         uint32_t v = ((const uint32_t*)copy->bits.data())[50 * 96 + 40];
         copy->Release();
         return v;
       }},
      {"StretchRect",
       [](Recorded& r) {
         IDirect3DSurface9* copy = nullptr;
         r.f.dev->CreateRenderTarget(48, 40, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &copy, nullptr);
         EXPECT_EQ(D3D_OK, r.f.dev->StretchRect(r.back, nullptr, copy, nullptr, D3DTEXF_POINT));
         uint32_t v = ((const uint32_t*)copy->bits.data())[25 * 48 + 20];
         copy->Release();
         return v;
       }},
      {"Present to a sink",
       [](Recorded& r) {
         PresentCapture sink;
         r.f.dev->SetPresentSink(&sink);
         r.f.dev->Present(nullptr, nullptr, nullptr, nullptr);
         r.f.dev->SetPresentSink(nullptr);
         return sink.pixel;
       }},
      {"Present headless",
       [](Recorded& r) {
         r.f.dev->Present(nullptr, nullptr, nullptr, nullptr);
         IDirect3DSurface9* front = nullptr;
         r.f.dev->CreateOffscreenPlainSurface(96, 80, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr);
         EXPECT_EQ(D3D_OK, r.f.dev->GetFrontBufferData(0, front));
         uint32_t v = ((const uint32_t*)front->bits.data())[50 * 96 + 40];
         front->Release();
         return v;
       }},
      {"Reset",
       [](Recorded& r) {
         // A reset keeps the size here: the buffer is cleared, so a draw left over would show.
         D3DPRESENT_PARAMETERS pp{};
         pp.BackBufferWidth = 96;
         pp.BackBufferHeight = 80;
         pp.BackBufferFormat = D3DFMT_A8R8G8B8;
         pp.Windowed = 1;
         EXPECT_EQ(D3D_OK, r.f.dev->Reset(&pp));
         return ((const uint32_t*)r.back->bits.data())[50 * 96 + 40];
       },
       0u},
      {"another thread setting",
       [](Recorded& r) {
         SetRasterThreads(2);
         return ((const uint32_t*)r.back->bits.data())[50 * 96 + 40];
       }},
      {"another kernel level",
       [](Recorded& r) {
         int old = SetSimdLevel(0);
         SetSimdLevel(old);
         return ((const uint32_t*)r.back->bits.data())[50 * 96 + 40];
       }},
  };
  for (int threads : {4, 1})
    for (const Path& p : paths) {
      Recorded r(threads);
      ASSERT_NE(nullptr, r.back->pendingDevice)
          << p.name << ", " << threads << " threads: the draw was not recorded";
      EXPECT_EQ(p.expected, p.read(r)) << p.name << ", " << threads << " threads";
      EXPECT_EQ(nullptr, r.back->pendingDevice) << p.name << ", " << threads << " threads";
      if (p.expected == kRed) {
        EXPECT_EQ(kBlack, r.f.Pixel(2, 2)) << p.name << ", " << threads << " threads: the clear";
      }
    }
}

TEST(RecordedDraws, WritesOutsideTheDrawPathComeAfterTheRecordedDraws) {
  // Written through Row: the recorded red quad is not drawn over it afterwards.
  {
    Recorded r;
    ((uint32_t*)r.back->Row(50))[40] = kGreen;
    EXPECT_EQ(kGreen, r.f.Pixel(40, 50));
    EXPECT_EQ(kRed, r.f.Pixel(41, 50));
  }
  // A texture upload after a recorded draw that samples it: the draw has the old texels, the next
  // draw the new ones.
  {
    Recorded r;
    IDirect3DTexture9* t = r.f.MakeTexture(2, 2, {kRed, kRed, kRed, kRed});
    r.f.dev->SetTexture(0, t);
    r.f.TextureBlending(false);
    r.f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    r.f.Quad(0, 0, 48, 80, 0xFFFFFFFFu);
    ASSERT_NE(nullptr, t->level->pendingDevice);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, 0));
    const uint32_t green[2] = {kGreen, kGreen};
    for (int y = 0; y < 2; y++) std::memcpy((uint8_t*)lr.pBits + y * lr.Pitch, green, 8);
    t->UnlockRect(0);
    r.f.Quad(48, 0, 96, 80, 0xFFFFFFFFu);
    EXPECT_EQ(kRed, r.f.Pixel(20, 40));
    EXPECT_EQ(kGreen, r.f.Pixel(70, 40));
    r.f.dev->SetTexture(0, nullptr);
    t->Release();
  }
}

TEST(RecordedDraws, ATextureReleasedWhileARecordedDrawUsesItIsDrawnFirst) {
  Recorded r;
  IDirect3DTexture9* t = r.f.MakeTexture(4, 4, std::vector<uint32_t>(16, kGreen));
  r.f.dev->SetTexture(0, t);
  r.f.TextureBlending(false);
  r.f.Quad(0, 0, 96, 40, 0xFFFFFFFFu);
  r.f.dev->SetTexture(0, nullptr);
  ASSERT_NE(nullptr, t->level->pendingDevice);
  t->Release();  // the last reference
  // Memory freed with it is likely to be handed out again: filled with another colour.
  IDirect3DTexture9* other = r.f.MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF0000FFu));
  EXPECT_EQ(kGreen, r.f.Pixel(40, 20));
  EXPECT_EQ(kRed, r.f.Pixel(40, 60));
  other->Release();
  r.f.TextureBlending(true);  // untextured: the vertex colour

  // A render target drawn into and released before anything reads it.
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(D3D_OK,
            r.f.dev->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &rt, nullptr));
  r.f.dev->SetRenderTarget(0, rt);
  r.f.Quad(0, 0, 32, 32, kGreen);
  r.f.dev->SetRenderTarget(0, r.back);
  ASSERT_NE(nullptr, rt->pendingDevice);
  rt->Release();
  r.f.Quad(0, 0, 96, 80, kGreen);
  EXPECT_EQ(kGreen, r.f.Pixel(40, 60));
}

TEST(RecordedDraws, ADeviceGoingAwayOrAnotherDeviceUsingTheSurfaceDrawsThemFirst) {
  int old = SetRasterThreads(4);
  // A target kept by the caller after its device is released.
  IDirect3DSurface9* kept = nullptr;
  {
    DeviceFixture f(64, 64);
    f.Setup2D();
    f.dev->SetTexture(0, nullptr);
    ASSERT_EQ(D3D_OK,
              f.dev->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &kept, nullptr));
    f.dev->SetRenderTarget(0, kept);
    f.Quad(0, 0, 64, 64, kGreen);
    ASSERT_NE(nullptr, kept->pendingDevice);
  }
  EXPECT_EQ(nullptr, kept->pendingDevice);
  EXPECT_EQ(kGreen, ((const uint32_t*)kept->bits.data())[40 * 64 + 20]);
  kept->Release();

  // A texture one device draws into, sampled by another.
  DeviceFixture a(64, 64), b(64, 64);
  a.Setup2D();
  b.Setup2D();
  IDirect3DTexture9* shared = nullptr;
  ASSERT_EQ(D3D_OK, a.dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         &shared, nullptr));
  IDirect3DSurface9* level = nullptr;
  shared->GetSurfaceLevel(0, &level);
  a.dev->SetTexture(0, nullptr);
  a.dev->SetRenderTarget(0, level);
  a.Quad(0, 0, 64, 64, kRed);
  ASSERT_EQ(a.dev->state(), level->pendingDevice);
  b.dev->SetTexture(0, shared);
  b.TextureBlending(false);
  b.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  b.Quad(0, 0, 64, 64, 0xFFFFFFFFu);
  EXPECT_EQ(kRed, b.Pixel(30, 30));
  b.dev->SetTexture(0, nullptr);
  // Drawn into by one device, then the other: both drawn, in that order.
  a.Quad(0, 0, 64, 64, kRed);
  IDirect3DSurface9* bBack = nullptr;
  b.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bBack);
  b.dev->SetRenderTarget(0, level);
  b.TextureBlending(true);
  b.Quad(0, 0, 32, 64, kGreen);
  EXPECT_EQ(kGreen, At(level->Row(10), 10));
  EXPECT_EQ(kRed, At(level->Row(10), 50));
  b.dev->SetRenderTarget(0, bBack);
  bBack->Release();
  IDirect3DSurface9* aBack = nullptr;
  a.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &aBack);
  a.dev->SetRenderTarget(0, aBack);
  aBack->Release();
  level->Release();
  shared->Release();
  SetRasterThreads(old);
}

TEST(RecordedDraws, OneThreadDrawsAsTheCallReturns) {
  int old = SetRasterThreads(1);
  DeviceFixture f(64, 48);
  f.Setup2D();
  IDirect3DSurface9* back = nullptr;
  f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  f.dev->SetTexture(0, nullptr);
  f.Quad(0, 0, 64, 48, kRed);
  EXPECT_EQ(nullptr, back->pendingDevice);
  EXPECT_EQ(kRed, ((const uint32_t*)back->bits.data())[10 * 64 + 10]);  // no wait on the way
  back->Release();
  SetRasterThreads(old);
}

// A clear of a surface nothing has touched since it was cleared to the same value is left out: the
// depth buffer must still come back to the cleared value after a draw wrote into it, and a partial
// clear (stencil alone, a rectangle) must still happen, on one thread and on several.
TEST(RecordedDraws, ClearsLeftOutOnlyWhenTheyChangeNothing) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    int old = SetRasterThreads(threads);
    {
      DeviceFixture f(32, 16, true);
      f.Setup2D();
      IDirect3DDevice9* d = f.dev;
      d->SetTexture(0, nullptr);
      d->SetFVF(kFvfPC);
      d->BeginScene();
      auto strip = [&](float z, uint32_t c) {
        std::vector<VertexPC> v{{0, 0, z, c},  {32, 0, z, c},  {0, 16, z, c},
                                {32, 0, z, c}, {32, 16, z, c}, {0, 16, z, c}};
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v.data(), sizeof(VertexPC));
      };
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlack, 1.0f, 0);
      d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);  // the same again
      d->SetRenderState(D3DRS_ZENABLE, 1);
      d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
      d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
      strip(0.25f, kRed);
      d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);  // back to far
      strip(0.5f, kGreen);
      EXPECT_EQ(kGreen, f.Pixel(5, 5));
      // Stencil alone over a cleared buffer, then a test against it.
      d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
      d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 7);
      d->SetRenderState(D3DRS_STENCILENABLE, 1);
      d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
      d->SetRenderState(D3DRS_STENCILREF, 7);
      strip(0.75f, kRed);
      EXPECT_EQ(kRed, f.Pixel(20, 10));
      d->SetRenderState(D3DRS_STENCILENABLE, 0);
      d->SetRenderState(D3DRS_ZENABLE, 0);
      // A colour clear after a draw, and a rectangle of a uniformly cleared target.
      d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
      EXPECT_EQ(kBlack, f.Pixel(20, 10));
      RECT r = {0, 0, 8, 8};
      d->Clear(1, &r, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
      d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
      EXPECT_EQ(kBlack, f.Pixel(2, 2));
      d->EndScene();
    }
    SetRasterThreads(old);
  }
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// A clear of the whole target followed by sprites one texel a pixel: left out when those write every
// pixel of it with opaque texels (a room's tiled background), never otherwise. Each frame shows what
// it shows with the clear kept (a transparent draw right after the clear keeps it), on one thread or
// four, at each kernel level: one texel less than opaque, one pixel short of the edge, tiles that
// overlap by as much as they leave out, a tint's alpha, an adding blend, a scaled sprite, a viewport
// short of the target, the pixels read between the draws.
TEST(RecordedDraws, AClearCoveredByOpaqueSpritesIsLeftOutOnlyThen) {
  constexpr int kSide = 16;
  constexpr uint32_t kClear = 0xFF2040C0u;
  struct Tile {
    float x0, y0, x1, y1;
    uint32_t tint = 0xFFFFFFFFu;
    float u1 = 0, v1 = 0;  // 0: one texel a pixel
  };
  auto grid = [](float x0, float y0, float x1, float y1, float step) {
    std::vector<Tile> tiles;
    for (float y = y0; y < y1; y += step)
      for (float x = x0; x < x1; x += step)
        tiles.push_back({x, y, std::min(x + step, x1), std::min(y + step, y1)});
    return tiles;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Tile>> draws;  // each a draw call of its tiles
    int texel = -1;                        // a texel made 254 alpha
    DWORD destBlend = D3DBLEND_INVSRCALPHA;
    RECT viewport{0, 0, 96, 80};
    bool readBetween = false;
  };
  std::vector<Tile> all = grid(-5, -3, 96, 80, kSide);
  std::vector<Tile> tinted = all;
  tinted[7].tint = 0xFEFFFFFFu;
  std::vector<Tile> overlapping = all;  // the last column moved left by a pixel
  for (Tile& p : overlapping)
    if (p.x1 == 96) {
      p.x0 -= 1;
      p.x1 -= 1;
    }
  const std::vector<Tile> firstRows(all.begin(), all.begin() + 21), lastRows(all.begin() + 21, all.end());
  const std::vector<Case> cases = {
      {"covered", {all}},
      {"covered by two draws", {firstRows, lastRows}},
      {"covered, read between the draws",
       {firstRows, lastRows},
       -1,
       D3DBLEND_INVSRCALPHA,
       {0, 0, 96, 80},
       true},
      {"a texel not opaque", {all}, 37},
      {"one pixel short", {grid(-5, -3, 95, 80, kSide)}},
      {"overlapping as much as left out", {overlapping}},
      {"a tint not opaque", {tinted}},
      {"an adding blend", {all}, -1, D3DBLEND_ONE},
      {"a scaled sprite", {{{0, 0, 96, 80, 0xFFFFFFFFu, 1, 1}}}, 37},
      {"a viewport short of the target", {all}, -1, D3DBLEND_INVSRCALPHA, {0, 0, 90, 80}},
  };
  for (const Case& c : cases)
    for (int threads : {1, 4})
      for (int level : {2, 0}) {
        const int oldThreads = SetRasterThreads(threads), oldLevel = SetSimdLevel(level);
        std::vector<uint32_t> pictures[2];
        for (int keep : {1, 0}) {
          DeviceFixture f(96, 80);
          f.Setup2D();
          std::vector<uint32_t> texels((size_t)kSide * kSide);
          for (size_t i = 0; i < texels.size(); i++)
            texels[i] = 0xFF000000u | (uint32_t)(i * 0x9E3779B1u >> 8);
          if (c.texel >= 0) texels[(size_t)c.texel] = (texels[(size_t)c.texel] & 0xFFFFFFu) | 0xFE000000u;
          IDirect3DTexture9* t = f.MakeTexture(kSide, kSide, texels);
          const D3DVIEWPORT9 vp = {(DWORD)c.viewport.left,
                                   (DWORD)c.viewport.top,
                                   (DWORD)(c.viewport.right - c.viewport.left),
                                   (DWORD)(c.viewport.bottom - c.viewport.top),
                                   0,
                                   1};
          f.dev->SetViewport(&vp);
          const D3DMATRIX ortho = Ortho2D((float)vp.Width, (float)vp.Height);
          f.dev->SetTransform(D3DTS_PROJECTION, &ortho);
          f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
          if (keep) {  // a clear texel drawn over it changes nothing and shows the clear is needed
            f.dev->SetTexture(0, nullptr);
            f.Quad(3, 3, 9, 9, 0x00FFFFFFu);
          }
          f.dev->SetRenderState(D3DRS_DESTBLEND, c.destBlend);
          f.dev->SetTexture(0, t);
          for (const std::vector<Tile>& draw : c.draws) {
            std::vector<VertexPCT> v;
            for (const Tile& p : draw) {
              const float u0 = 0, v0 = 0, u1 = p.u1 > 0 ? p.u1 : (p.x1 - p.x0) / kSide,
                          v1 = p.v1 > 0 ? p.v1 : (p.y1 - p.y0) / kSide;
              const VertexPCT q[6] = {{p.x0, p.y0, 0, p.tint, u0, v0}, {p.x1, p.y0, 0, p.tint, u1, v0},
                                      {p.x0, p.y1, 0, p.tint, u0, v1}, {p.x1, p.y0, 0, p.tint, u1, v0},
                                      {p.x1, p.y1, 0, p.tint, u1, v1}, {p.x0, p.y1, 0, p.tint, u0, v1}};
              v.insert(v.end(), q, q + 6);
            }
            f.dev->SetFVF(kFvfPCT);
            f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)v.size() / 3, v.data(), sizeof(VertexPCT));
            if (c.readBetween) f.Pixels();
          }
          f.dev->SetTexture(0, nullptr);
          pictures[keep] = f.Pixels();
          t->Release();
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << c.name << ", " << threads << " threads, level " << level;
        SetSimdLevel(oldLevel);
        SetRasterThreads(oldThreads);
      }
}

// The depth surface has no storage until a draw tests or writes depth, a clear covers part of it or
// its pixels are locked; until then whole clears only set the value every pixel reads as.
TEST(RecordedDraws, DepthStorageMadeOnFirstRealUse) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    int old = SetRasterThreads(threads);
    {
      DeviceFixture f(32, 16, true);
      f.Setup2D();
      IDirect3DDevice9* d = f.dev;
      IDirect3DSurface9* ds = nullptr;
      ASSERT_EQ(D3D_OK, d->GetDepthStencilSurface(&ds));
      auto at = [&](int x, int y) {
        D3DLOCKED_RECT lr;
        EXPECT_EQ(D3D_OK, ds->LockRect(&lr, nullptr, D3DLOCK_READONLY));
        uint32_t v = ((const uint32_t*)((const uint8_t*)lr.pBits + y * lr.Pitch))[x];
        ds->UnlockRect();
        return v;
      };
      d->SetTexture(0, nullptr);
      d->SetFVF(kFvfPC);
      d->BeginScene();
      auto strip = [&](float z, uint32_t c) {
        std::vector<VertexPC> v{{0, 0, z, c},  {32, 0, z, c},  {0, 16, z, c},
                                {32, 0, z, c}, {32, 16, z, c}, {0, 16, z, c}};
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v.data(), sizeof(VertexPC));
      };
      EXPECT_TRUE(ds->deferred);
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlack, 1.0f, 3);
      strip(0.5f, kRed);                                   // no depth test: the depth surface is not needed
      d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);  // the stencil kept: a whole new value
      EXPECT_TRUE(ds->deferred);
      EXPECT_TRUE(ds->bits.empty());
      d->SetRenderState(D3DRS_ZENABLE, 1);
      d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
      d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
      strip(0.75f, kGreen);  // behind what the clear left
      EXPECT_FALSE(ds->deferred);
      EXPECT_EQ(kRed, f.Pixel(5, 5));
      strip(0.25f, kGreen);
      EXPECT_EQ(kGreen, f.Pixel(5, 5));
      d->SetRenderState(D3DRS_ZENABLE, 0);
      d->EndScene();
      EXPECT_EQ(3u, at(31, 15) & 0xFF);       // the stencil the first clear left
      EXPECT_LT(at(31, 15) >> 8, 0x800000u);  // nearer than the clear's 0.5
      // A reset leaves it without storage again, zero; a clear of a rectangle makes the storage and
      // keeps the rest.
      D3DPRESENT_PARAMETERS pp{};
      pp.BackBufferWidth = 32;
      pp.BackBufferHeight = 16;
      pp.BackBufferFormat = D3DFMT_A8R8G8B8;
      pp.SwapEffect = D3DSWAPEFFECT_COPY;
      pp.Windowed = 1;
      pp.EnableAutoDepthStencil = 1;
      pp.AutoDepthStencilFormat = D3DFMT_D24S8;
      ASSERT_EQ(D3D_OK, d->Reset(&pp));
      EXPECT_TRUE(ds->deferred);
      d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 5);
      RECT r = {0, 0, 8, 8};
      d->Clear(1, &r, D3DCLEAR_STENCIL, 0, 1.0f, 9);
      EXPECT_FALSE(ds->deferred);
      EXPECT_EQ(0xFFFFFF09u, at(2, 2));
      EXPECT_EQ(0xFFFFFF05u, at(20, 10));
      ds->Release();
    }
    SetRasterThreads(old);
  }
}

}  // namespace
}  // namespace gfxtest
