// A picture stretched onto the back buffer frame after frame (the application surface) is redrawn
// only where its texels changed and where other writes reached since the last stretch: every frame
// must hold the bytes of a device that draws the whole stretch every time, whatever was written in
// between and however, at every thread count and with the wide kernels on or off.
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/band_pool.h"
#include "platform/d3d9/device_state.h"
#include "platform/d3d9/pixel_ops.h"
#include "tests/gfx/gfx_test_util.h"

namespace gfxtest {
namespace {

constexpr UINT kTexW = 107, kTexH = 61, kBackH = 136;
// The runner's scale (2.23), one wide enough for more than 64 blocks of columns a row, and one of
// more than 2 MiB (a target its rows are streamed into, past the caches).
constexpr UINT kBackW = 240, kWideW = 1300, kStreamedW = 3900;

// The drawing threads, SIMD level and wide kernels for a scope, put back after it.
class Settings {
 public:
  Settings(int threads, int level, bool wide)
      : threads_(SetRasterThreads(threads)), level_(SetSimdLevel(level)), wide_(SetSimdWide(wide)) {}
  ~Settings() {
    SetSimdWide(wide_);
    SetSimdLevel(level_);
    SetRasterThreads(threads_);
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

 private:
  int threads_, level_;
  bool wide_;
};

// Where the picture goes and how it is sampled.
struct Geometry {
  float x0 = 0.72f, y0 = 0.0f, x1 = 239.28f, y1 = 136.0f;
  int texture = 0;  // which of the two textures
  D3DTEXTUREADDRESS address = D3DTADDRESS_CLAMP;
  bool scissor = false;
  RECT scissorRect = {30, 20, 200, 110};
};

// A device with an application surface (a render target), two textures it is copied into, a sprite
// page for the GUI, and the back buffer. `reference` draws every stretch whole: it counts a change
// of the back buffer with no region (Row) just before each.
struct World {
  DeviceFixture f;
  bool reference;
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* app = nullptr;
  IDirect3DTexture9* tex[2] = {};
  IDirect3DSurface9* level[2] = {};
  IDirect3DTexture9* gui = nullptr;

  explicit World(bool ref, UINT backW = kBackW) : f(backW, kBackH), reference(ref) {
    f.Setup2D();
    f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(D3D_OK, f.dev->CreateRenderTarget(kTexW, kTexH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0,
                                                &app, nullptr));
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(D3D_OK, f.dev->CreateTexture(kTexW, kTexH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                             D3DPOOL_DEFAULT, &tex[i], nullptr));
      tex[i]->GetSurfaceLevel(0, &level[i]);
    }
    std::vector<uint32_t> page(32 * 32);
    for (size_t i = 0; i < page.size(); i++)
      page[i] = (uint32_t)((i * 7) & 0xFF) << 24 | (uint32_t)(i * 0x010305u);
    gui = f.MakeTexture(32, 32, page);
  }
  ~World() {
    gui->Release();
    for (int i = 0; i < 2; i++) {
      level[i]->Release();
      tex[i]->Release();
    }
    app->Release();
    back->Release();
  }

  void Target(IDirect3DSurface9* s) {
    f.dev->SetRenderTarget(0, s);
    D3DMATRIX proj = Ortho2D((float)s->width, (float)s->height);
    f.dev->SetTransform(D3DTS_PROJECTION, &proj);
  }
  // The application surface copied into the texture, as a texture bound after drawing is resolved.
  void Copy(const Geometry& g) {
    EXPECT_EQ(D3D_OK, f.dev->StretchRect(app, nullptr, level[g.texture], nullptr, D3DTEXF_NONE));
  }
  // The stretch: blending off, linear, untinted (or tinted: not a stretch the device remembers).
  void Stretch(const Geometry& g, uint32_t colour = 0xFFFFFFFFu) {
    Target(back);
    if (reference) back->Row(0);
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, g.address);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, g.address);
    f.dev->SetRenderState(D3DRS_SCISSORTESTENABLE, g.scissor ? 1 : 0);
    if (g.scissor) f.dev->SetScissorRect(&g.scissorRect);
    f.dev->SetTexture(0, tex[g.texture]);
    f.Quad(g.x0, g.y0, g.x1, g.y1, colour);
    f.dev->SetTexture(0, nullptr);
    f.dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  }
  // A blended sprite from the GUI page on the current target.
  void Sprite(float x0, float y0, float x1, float y1, uint32_t colour = 0xFFFFFFFFu) {
    f.dev->SetTexture(0, gui);
    f.Quad(x0, y0, x1, y1, colour);
    f.dev->SetTexture(0, nullptr);
  }
  // Writes pixels of r through a lock of s.
  static void LockWrite(IDirect3DSurface9* s, const RECT& r, uint32_t seed) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, s->LockRect(&lr, &r, 0));
    for (int y = 0; y < r.bottom - r.top; y++)
      for (int x = 0; x < r.right - r.left; x++) {
        const uint32_t v = (uint32_t)(x * 0x01F1E3u + y * 0x3C0A05u) ^ seed;
        std::memcpy((uint8_t*)lr.pBits + (size_t)y * lr.Pitch + 4 * x, &v, 4);
      }
    s->UnlockRect();
  }
  // The back buffer as it is, read without counting a change.
  std::vector<uint32_t> Picture() const {
    const UINT w = back->width;
    std::vector<uint32_t> out((size_t)w * back->height);
    for (UINT y = 0; y < back->height; y++) std::memcpy(&out[(size_t)y * w], back->ReadRow((int)y), w * 4);
    return out;
  }
  uint64_t Partial() const { return f.dev->state()->stretch.partial; }
};

RECT RandomRect(std::mt19937& rng, int w, int h, int most) {
  const int l = (int)(rng() % (unsigned)w), t = (int)(rng() % (unsigned)h);
  const int r = std::min(w, l + 1 + (int)(rng() % (unsigned)most)),
            b = std::min(h, t + 1 + (int)(rng() % (unsigned)most));
  return {l, t, r, b};
}

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
  return n;
}

// One frame's work, the same on both worlds: the application surface changed in a few places (or
// not at all), copied into its texture, other writes on the back buffer before the stretch, the
// stretch, and a GUI sprite after it.
using Step = std::function<void(World&)>;

std::vector<Step> RandomFrame(std::mt19937& rng, Geometry& g, int frame, const Geometry& first, int backW) {
  std::vector<Step> steps;
  if (frame % 13 == 12) {  // the geometry changes now and then
    Geometry n = g;
    switch (rng() % 5) {
      case 0:
        n.x0 += 0.5f;
        n.x1 -= 17.25f;
        n.y0 += 3.0f;
        break;
      case 1: n.texture ^= 1; break;
      case 2: n.address = n.address == D3DTADDRESS_CLAMP ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP; break;
      case 3: n.scissor = !n.scissor; break;
      default: n = first; break;
    }
    g = n;
  }
  const int changes = (int)(rng() % 5);  // 0: the picture stays as it is
  for (int i = 0; i < changes; i++) {
    const RECT r = RandomRect(rng, kTexW, kTexH, 12);
    const uint32_t colour = (uint32_t)rng();
    switch (rng() % 3) {
      case 0:
        steps.push_back([=](World& w) {
          w.Target(w.app);
          w.f.dev->Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0);
        });
        break;
      case 1: steps.push_back([=](World& w) { World::LockWrite(w.app, r, colour); }); break;
      default:
        steps.push_back([=](World& w) {
          w.Target(w.app);
          w.Sprite((float)r.left + 0.3f, (float)r.top, (float)r.right + 4.6f, (float)r.bottom + 3.2f,
                   colour | 0x80000000u);
        });
        break;
    }
  }
  if (rng() % 20 == 0) {  // the texture written other than by the copy
    const RECT r = RandomRect(rng, kTexW, kTexH, 20);
    const uint32_t seed = (uint32_t)rng();
    steps.push_back([=](World& w) { World::LockWrite(w.level[g.texture], r, seed); });
  }
  const Geometry at = g;
  if (rng() % 8 != 0) steps.push_back([=](World& w) { w.Copy(at); });
  // Before the stretch: the bars of a clear outside the picture (inside its edges by a pixel), a
  // sprite, a lock of the back buffer.
  if (rng() % 2) {
    const RECT bars[4] = {{0, 0, backW, 2},
                          {0, (int32_t)kBackH - 2, backW, (int32_t)kBackH},
                          {0, 2, 1, (int32_t)kBackH - 2},
                          {backW - 1, 2, backW, (int32_t)kBackH - 2}};
    steps.push_back([=](World& w) {
      w.Target(w.back);
      w.f.dev->Clear(4, bars, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    });
  }
  if (rng() % 6 == 0) {
    const RECT r = RandomRect(rng, backW, kBackH, 40);
    steps.push_back([=](World& w) {
      w.Target(w.back);
      w.Sprite((float)r.left, (float)r.top, (float)r.right, (float)r.bottom);
    });
  }
  if (rng() % 6 == 0) {
    const RECT r = RandomRect(rng, backW, kBackH, 30);
    const uint32_t seed = (uint32_t)rng();
    steps.push_back([=](World& w) { World::LockWrite(w.back, r, seed); });
  }
  steps.push_back([=](World& w) { w.Stretch(at); });
  // After it, a GUI sprite somewhere (the next stretch has to take it off again).
  const RECT gui = RandomRect(rng, backW, kBackH, 60);
  steps.push_back([=](World& w) {
    w.Sprite((float)gui.left + 0.5f, (float)gui.top, (float)gui.right, (float)gui.bottom);
  });
  return steps;
}

TEST(StretchDamage, EveryFrameHoldsTheWholeStretchsBytes) {
  struct Config {
    int threads, level;
    bool wide;
    UINT backW;
    float x0 = 0.72f;  // the picture's left edge (0: its blocks start on the rows' cache lines)
  };
  for (const Config& cfg :
       {Config{1, 2, true, kBackW}, Config{1, 2, false, kBackW}, Config{3, 2, true, kBackW},
        Config{3, 1, false, kBackW}, Config{1, 2, true, kWideW}, Config{3, 2, false, kWideW},
        Config{3, 2, true, kStreamedW, 0.0f}}) {
    Settings settings(cfg.threads, cfg.level, cfg.wide);
    const bool avx2 = SimdLevel() >= 2;
    World damaged(false, cfg.backW), full(true, cfg.backW);
    std::mt19937 rng(20261215u + (uint32_t)cfg.threads + cfg.backW);
    Geometry first;
    first.x0 = cfg.x0;
    first.x1 = (float)cfg.backW - 0.72f;
    Geometry g = first;
    const int frames = 160;
    for (int frame = 0; frame < frames; frame++) {
      for (const Step& s : RandomFrame(rng, g, frame, first, (int)cfg.backW)) {
        s(damaged);
        s(full);
      }
      const size_t diff = Differing(damaged.Picture(), full.Picture());
      ASSERT_EQ(0u, diff) << "frame " << frame << ", " << cfg.threads << " threads, level " << cfg.level
                          << (cfg.wide ? ", wide" : "") << ", " << cfg.backW << " pixels wide";
    }
    EXPECT_EQ(0u, full.Partial());
    // Most stretches redid only a part (the others follow a change of geometry or texture).
    if (avx2) {
      EXPECT_GT(damaged.Partial(), (uint64_t)frames / 2) << cfg.threads << " threads";
    }
  }
}

// Each way the picture, its texture or the back buffer can change between two stretches, after a
// first one: the second stretch shows it as a whole stretch does.
TEST(StretchDamage, EachChangeBetweenTwoStretchesIsRedrawn) {
  struct Cause {
    const char* name;
    std::function<void(World&, Geometry&)> change;
  };
  auto fill = [](World& w, IDirect3DSurface9* s, uint32_t seed) {
    World::LockWrite(s, {0, 0, (int32_t)s->width, (int32_t)s->height}, seed);
  };
  const std::vector<Cause> causes = {
      {"nothing", [](World&, Geometry&) {}},
      {"the picture, copied",
       [](World& w, Geometry& g) {
         World::LockWrite(w.app, {20, 10, 31, 17}, 7);
         w.Copy(g);
       }},
      {"the texture locked",
       [](World& w, Geometry& g) {
         World::LockWrite(w.level[g.texture], {40, 30, 60, 41}, 9);
       }},
      {"the texture written by Row",
       [](World& w, Geometry& g) { std::memset(w.level[g.texture]->Row(20) + 40, 0x7F, 64); }},
      {"a draw into the texture",
       [](World& w, Geometry& g) {
         w.Target(w.level[g.texture]);
         w.Sprite(3, 4, 50, 33, 0xFF20FF40u);
       }},
      {"the texture locked, then the picture copied",
       [](World& w, Geometry& g) {
         World::LockWrite(w.level[g.texture], {0, 0, 50, 20}, 11);
         World::LockWrite(w.app, {80, 40, 90, 50}, 12);
         w.Copy(g);
       }},
      {"a clear of the back buffer",
       [](World& w, Geometry&) {
         const RECT r = {100, 50, 140, 80};
         w.Target(w.back);
         w.f.dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
       }},
      {"a sprite on the back buffer",
       [](World& w, Geometry&) {
         w.Target(w.back);
         w.Sprite(60, 70, 130, 120);
       }},
      {"many sprites on the back buffer",
       [](World& w, Geometry&) {
         w.Target(w.back);
         for (int i = 0; i < 40; i++) w.Sprite(5.0f * i, 3.0f * i, 5.0f * i + 6, 3.0f * i + 5);
       }},
      {"a tinted stretch", [](World& w, Geometry& g) { w.Stretch(g, 0xFF8080FFu); }},
      {"a sprite, a stretch and another sprite, recorded together",
       [](World& w, Geometry& g) {
         w.Target(w.back);
         w.Sprite(20, 20, 70, 60);
         w.Stretch(g);
         w.Sprite(150, 70, 200, 120);
       }},
      {"the back buffer locked",
       [](World& w, Geometry&) {
         World::LockWrite(w.back, {10, 100, 200, 104}, 13);
       }},
      {"the back buffer written by Row",
       [](World& w, Geometry&) { std::memset(w.back->Row(90) + 200, 0x33, 400); }},
      {"a StretchRect onto the back buffer",
       [](World& w, Geometry& g) {
         const RECT to = {150, 5, 180, 30};
         EXPECT_EQ(D3D_OK,
                   w.f.dev->StretchRect(w.level[g.texture ^ 1], nullptr, w.back, &to, D3DTEXF_LINEAR));
       }},
      {"a reset",
       [](World& w, Geometry&) {
         D3DPRESENT_PARAMETERS pp{};
         pp.BackBufferWidth = kBackW;
         pp.BackBufferHeight = kBackH;
         pp.BackBufferFormat = D3DFMT_A8R8G8B8;
         pp.SwapEffect = D3DSWAPEFFECT_COPY;
         pp.Windowed = 1;
         EXPECT_EQ(D3D_OK, w.f.dev->Reset(&pp));
         w.f.Setup2D();
       }},
      {"the other texture, at the same change count", [](World&, Geometry& g) { g.texture ^= 1; }},
      {"a texel at the edge of a bin, read by the last pixel of a block",
       [](World& w, Geometry& g) {
         World::LockWrite(w.app, {16, 20, 17, 21}, 19);
         w.Copy(g);
       }},
      {"wrapped instead of clamped", [](World&, Geometry& g) { g.address = D3DTADDRESS_WRAP; }},
      {"moved by half a pixel",
       [](World&, Geometry& g) {
         g.x0 += 0.5f;
         g.x1 += 0.5f;
       }},
      {"a stretch cut by a scissor rectangle, the picture changed before it",
       [](World& w, Geometry& g) {
         World::LockWrite(w.app, {0, 0, (int32_t)kTexW, (int32_t)kTexH}, 17);
         w.Copy(g);
         Geometry cut = g;
         cut.scissor = true;
         w.Stretch(cut);
       }},
  };
  // The runner's kind of picture (scaled by 2.23), and one magnified twice both ways: every other
  // column and row sits on a texel, where the right texel or the lower row weighs nothing.
  Geometry magnified;
  magnified.x0 = -0.5f;
  magnified.x1 = 213.5f;
  magnified.y0 = -0.5f;
  magnified.y1 = 121.5f;
  for (int threads : {1, 3}) {
    Settings settings(threads, 2, true);
    for (const Geometry& start : {Geometry(), magnified}) {
      for (const Cause& cause : causes) {
        World damaged(false), full(true);
        for (World* w : {&damaged, &full}) {
          // Both textures filled by one copy each, so their change counts are the same.
          Geometry g = start;
          g.texture = 1;
          fill(*w, w->app, 2);
          w->Copy(g);
          g.texture = 0;
          fill(*w, w->app, 1);
          w->Copy(g);
          w->Stretch(g);
          w->Stretch(g);  // the second one remembered, with nothing to redo
          cause.change(*w, g);
          w->Stretch(g);
        }
        EXPECT_EQ(0u, Differing(damaged.Picture(), full.Picture()))
            << cause.name << ", " << threads << " threads" << (start.x0 < 0 ? ", magnified" : "");
        if (SimdLevel() >= 2) {
          EXPECT_GE(damaged.Partial(), 1u) << cause.name;
        }
      }
    }
  }
}

// The copy into the texture marks the bin of every pixel it changed and no other, at every bin width
// (a texel, wider past 1,024), a row's last few pixels too, in the kernels of every level; the
// pixels are copied.
TEST(StretchDamage, TheCopyMarksTheBinOfEveryChangedPixel) {
  constexpr int kWords = IDirect3DSurface9::kBinWords;
  for (UINT w : {107u, 1500u, 3000u, 5000u})
    for (int config = 0; config < 3; config++) {
      Settings settings(1, config == 0 ? 0 : 2, config == 2);
      DeviceFixture f(64, 64);
      IDirect3DSurface9 *app = nullptr, *copy = nullptr;
      ASSERT_EQ(D3D_OK,
                f.dev->CreateRenderTarget(w, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &app, nullptr));
      ASSERT_EQ(D3D_OK,
                f.dev->CreateRenderTarget(w, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &copy, nullptr));
      ASSERT_EQ(D3D_OK, f.dev->StretchRect(app, nullptr, copy, nullptr, D3DTEXF_NONE));
      const int bin = IDirect3DSurface9::BinTexels(w);
      const int xs[] = {0,  3,   4,          5,           31,          32,         33,        63,
                        64, 100, (int)w / 2, (int)w - 33, (int)w - 17, (int)w - 2, (int)w - 1};
      std::vector<uint64_t> want((size_t)2 * kWords, 0);
      D3DLOCKED_RECT lr;
      ASSERT_EQ(D3D_OK, app->LockRect(&lr, nullptr, 0));
      for (int y = 0; y < 2; y++)
        for (size_t i = (size_t)y; i < sizeof xs / sizeof xs[0]; i += 2) {
          ((uint32_t*)((uint8_t*)lr.pBits + (size_t)y * lr.Pitch))[xs[i]] = 0x01020304u + (uint32_t)xs[i];
          want[(size_t)y * kWords + (size_t)(xs[i] / bin / 64)] |= uint64_t(1) << (xs[i] / bin % 64);
        }
      app->UnlockRect();
      ASSERT_EQ(D3D_OK, f.dev->StretchRect(app, nullptr, copy, nullptr, D3DTEXF_NONE));
      SCOPED_TRACE("width " + std::to_string(w) + " config " + std::to_string(config));
      EXPECT_EQ(bin, copy->binTexels);
      EXPECT_EQ(want, copy->changedBins);
      for (int y = 0; y < 2; y++)
        EXPECT_EQ(0, std::memcmp(app->ReadRow(y), copy->ReadRow(y), (size_t)w * 4)) << "row " << y;
      copy->Release();
      app->Release();
    }
}

// A sink that keeps what it was shown from the changes each present tells alone (the whole frame
// only when they are not known, or not counted from the frame it holds), as a window does. One
// that reads the frames where they lie (a segment) checks that nothing changes the pixels before
// it has done reading them.
class KeepingSink : public PresentSink {
 public:
  explicit KeepingSink(bool segments) : segments_(segments) {}
  void PresentFrame(const uint8_t*, int, int, int) override {
    ADD_FAILURE() << "a frame without its changes";
  }
  bool PresentFrameChanges(const uint8_t* bgra, int width, int height, int pitch,
                           const PresentChanges& c) override {
    const bool fromChanges =
        c.blocks && last_ != 0 && c.since == last_ && width == width_ && height == height_;
    if (!fromChanges) {
      width_ = width;
      height_ = height;
      kept.assign((size_t)width * height, 0);
    }
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        const int b = x / ChangedBlocks::kBlockPixels;
        if (fromChanges &&
            !((c.blocks->bits[(size_t)y * c.blocks->words + (size_t)(b / 64)] >> (b % 64)) & 1))
          continue;
        std::memcpy(&kept[(size_t)y * width + x], bgra + (size_t)y * pitch + 4 * x, 4);
      }
    (fromChanges ? known : whole)++;
    last_ = c.frame;
    inSegment = c.segment >= 0;
    if (!segments_) return false;
    reading_ = bgra;
    pitch_ = pitch;
    read_.assign(bgra, bgra + (size_t)height * pitch);
    return true;
  }
  bool ReadsSegments() override { return segments_; }
  void FinishReading() override {
    finishes++;
    if (reading_ && std::memcmp(reading_, read_.data(), read_.size()) != 0) changedWhileRead++;
    reading_ = nullptr;
  }

  std::vector<uint32_t> kept;
  int known = 0, whole = 0, finishes = 0, changedWhileRead = 0;
  bool inSegment = false;

 private:
  bool segments_;
  uint64_t last_ = 0;
  int width_ = 0, height_ = 0, pitch_ = 0;
  const uint8_t* reading_ = nullptr;
  std::vector<uint8_t> read_;
};

// Every present tells the pixels changed since the one before, whatever changed them (draws and
// clears, the stretch redoing part of itself, locks, Row, StretchRect, a reset), at every thread
// count: a sink that takes only those holds every frame. A back buffer a sink reads in its segment
// is not changed before the sink has done reading.
TEST(StretchDamage, ThePresentTellsEveryPixelChangedSinceTheLastOne) {
  struct Config {
    int threads;
    UINT backW;
  };
  for (bool segments : {false, true})
    for (const Config& cfg : {Config{1, kBackW}, Config{3, kBackW}, Config{1, kWideW}, Config{3, kWideW}}) {
      SCOPED_TRACE(std::to_string(cfg.threads) + " threads, " + std::to_string(cfg.backW) + " pixels wide" +
                   (segments ? ", read in its segment" : ""));
      Settings settings(cfg.threads, 2, true);
      World world(false, cfg.backW);
      KeepingSink sink(segments);
      world.f.dev->SetPresentSink(&sink);
      std::mt19937 rng(20261216u + (uint32_t)cfg.threads + cfg.backW);
      Geometry first;
      first.x1 = (float)cfg.backW - 0.72f;
      Geometry g = first;
      const int frames = 120;
      for (int frame = 0; frame < frames; frame++) {
        for (const Step& s : RandomFrame(rng, g, frame, first, (int)cfg.backW)) s(world);
        if (frame % 7 == 3) std::memset(world.back->Row(frame % (int)kBackH) + 40, 0x5A, 64);
        if (frame % 11 == 5) {
          const RECT to = {150, 5, 180, 30};
          ASSERT_EQ(D3D_OK, world.f.dev->StretchRect(world.level[g.texture ^ 1], nullptr, world.back, &to,
                                                     D3DTEXF_LINEAR));
        }
        if (frame == 60) {
          D3DPRESENT_PARAMETERS pp{};
          pp.BackBufferWidth = cfg.backW;
          pp.BackBufferHeight = kBackH;
          pp.BackBufferFormat = D3DFMT_A8R8G8B8;
          pp.SwapEffect = D3DSWAPEFFECT_COPY;
          pp.Windowed = 1;
          ASSERT_EQ(D3D_OK, world.f.dev->Reset(&pp));
          world.f.Setup2D();
        }
        ASSERT_EQ(D3D_OK, world.f.dev->Present(nullptr, nullptr, nullptr, nullptr));
        ASSERT_EQ(0u, Differing(sink.kept, world.Picture())) << "frame " << frame;
      }
      // The frames that came whole: the first, those after a Row and after the reset.
      EXPECT_GT(sink.known, frames * 3 / 4);
      if (segments) {
        EXPECT_TRUE(sink.inSegment);
        EXPECT_GE(sink.finishes, frames - 1);
        EXPECT_EQ(0, sink.changedWhileRead);
      } else {
        EXPECT_FALSE(sink.inSegment);
      }
      world.f.dev->SetPresentSink(nullptr);
    }
}

}  // namespace
}  // namespace gfxtest
