// A texture's texels changed in any way between two draws: the second draw shows the new texels,
// whatever the device keeps made from the old ones, at every kernel level and thread count; and
// the change count that tells such copies they are old moves with every write and no read.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/band_pool.h"
#include "platform/d3d9/pixel_ops.h"
#include "tests/gfx/gfx_test_util.h"

namespace gfxtest {
namespace {

// The drawing threads and SIMD level for a scope, the old ones put back after it (a failed ASSERT
// leaving early too).
class RasterSettings {
 public:
  RasterSettings(int threads, int level) : threads_(SetRasterThreads(threads)), level_(SetSimdLevel(level)) {}
  ~RasterSettings() {
    SetSimdLevel(level_);
    SetRasterThreads(threads_);
  }
  RasterSettings(const RasterSettings&) = delete;
  RasterSettings& operator=(const RasterSettings&) = delete;

 private:
  int threads_, level_;
};

constexpr UINT kSide = 16;
constexpr uint32_t kGrey = 0xFF606060u;

// 16 x 16 texels with every kind of alpha: 0, 255 and many between (seeds give other texels).
std::vector<uint32_t> Pattern(uint32_t seed) {
  std::vector<uint32_t> px(kSide * kSide);
  for (uint32_t i = 0; i < px.size(); i++) {
    uint32_t a = (i * 37 + seed * 101) & 0xFF;
    if (i % 7 == 0) a = 0;
    if (i % 5 == 0) a = 255;
    px[i] = a << 24 | (((i + 1) * 0x9E3779B1u + seed * 0x85EBCA77u) >> 8 & 0xFFFFFFu);
  }
  return px;
}

// How the sprite samples the texture: point (the default) or linear, wrapped or clamped (the linear
// one-pass rows read a padded copy of the texture).
struct Sampling {
  const char* name;
  bool linear;
  D3DTEXTUREADDRESS address;
};
constexpr Sampling kSamplings[] = {{"point", false, D3DTADDRESS_WRAP},
                                   {"linear, wrapped", true, D3DTADDRESS_WRAP},
                                   {"linear, clamped", true, D3DTADDRESS_CLAMP}};

// A turned, magnified, untinted sprite of the texture, blended by source alpha: the one-pass rows.
// Sampled as the device is set, or as `sampling` says.
void DrawSprite(DeviceFixture& f, IDirect3DTexture9* t, uint32_t tint = 0xFFFFFFFFu,
                const Sampling* sampling = nullptr) {
  if (sampling) {
    const DWORD filter = sampling->linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, sampling->address);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, sampling->address);
  }
  const float half = 30.0f, ca = std::cos(0.4f), sa = std::sin(0.4f), cx = 48.3f, cy = 47.6f;
  const float lx[4] = {-half, half, half, -half}, ly[4] = {-half, -half, half, half};
  const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
  VertexPCT c[4];
  for (int i = 0; i < 4; i++)
    c[i] = {cx + lx[i] * ca - ly[i] * sa, cy + lx[i] * sa + ly[i] * ca, 0, tint, u[i], v[i]};
  const VertexPCT q[6] = {c[0], c[1], c[2], c[2], c[3], c[0]};
  f.dev->SetTexture(0, t);
  f.dev->SetFVF(kFvfPCT);
  f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q, sizeof(VertexPCT));
  f.dev->SetTexture(0, nullptr);
}

// A device and the texture it draws, its level filled with Pattern(1).
struct Scene {
  DeviceFixture f{96, 96};
  IDirect3DTexture9* tex = nullptr;
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* back = nullptr;
  explicit Scene(D3DFORMAT format) {
    f.Setup2D();
    f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    const bool target = format == D3DFMT_A8R8G8B8;
    EXPECT_EQ(D3D_OK, f.dev->CreateTexture(kSide, kSide, 1, target ? D3DUSAGE_RENDERTARGET : 0, format,
                                           target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &tex, nullptr));
    tex->GetSurfaceLevel(0, &level);
    Lock([&](uint8_t* bits, int pitch) { Write(bits, pitch, Pattern(1)); });
  }
  ~Scene() {
    level->Release();
    tex->Release();
    back->Release();
  }
  // Pixels as the level's format stores them (A4R4G4B4: the top four bits of each channel).
  void Write(uint8_t* bits, int pitch, const std::vector<uint32_t>& px, UINT x0 = 0, UINT y0 = 0,
             UINT x1 = kSide, UINT y1 = kSide) {
    for (UINT y = y0; y < y1; y++)
      for (UINT x = x0; x < x1; x++) {
        const uint32_t p = px[y * kSide + x];
        if (level->format == D3DFMT_A4R4G4B4) {
          const uint16_t q = (uint16_t)((p >> 28) << 12 | ((p >> 20) & 0xF) << 8 | ((p >> 12) & 0xF) << 4 |
                                        ((p >> 4) & 0xF));
          memcpy(bits + (y - y0) * pitch + (x - x0) * 2, &q, 2);
        } else {
          memcpy(bits + (y - y0) * pitch + (x - x0) * 4, &p, 4);
        }
      }
  }
  void Lock(const std::function<void(uint8_t*, int)>& write, const RECT* r = nullptr) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, r, 0));
    write((uint8_t*)lr.pBits, lr.Pitch);
    tex->UnlockRect(0);
  }
  void DrawOn(const std::function<void()>& draw) {  // with the level as the render target
    D3DMATRIX small = Ortho2D((float)kSide, (float)kSide), whole = Ortho2D(96, 96);
    f.dev->SetRenderTarget(0, level);
    f.dev->SetTransform(D3DTS_PROJECTION, &small);
    draw();
    f.dev->SetRenderTarget(0, back);
    f.dev->SetTransform(D3DTS_PROJECTION, &whole);
  }
  std::vector<uint32_t> Texels() const {
    const uint32_t* t = level->Texels();
    return std::vector<uint32_t>(t, t + kSide * kSide);
  }
};

// The sprite drawn from a texture made afresh with these texels.
std::vector<uint32_t> FreshPicture(const std::vector<uint32_t>& texels, const Sampling& sampling) {
  DeviceFixture f(96, 96);
  f.Setup2D();
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
  IDirect3DTexture9* t = f.MakeTexture(kSide, kSide, texels);
  DrawSprite(f, t, 0xFFFFFFFFu, &sampling);
  t->Release();
  return f.Pixels();
}

struct WritePath {
  const char* name;
  std::function<void(Scene&)> change;  // after a first draw of the texture
  D3DFORMAT format = D3DFMT_A8R8G8B8;
  std::function<void(Scene&)> after = nullptr;  // once the second picture is taken
};

const std::vector<WritePath>& WritePaths() {
  static const std::vector<WritePath> paths = {
      {"LockRect", [](Scene& s) { s.Lock([&](uint8_t* b, int p) { s.Write(b, p, Pattern(2)); }); }},
      {"LockRect of a part",
       [](Scene& s) {
         const RECT r = {3, 2, 11, 9};
         s.Lock([&](uint8_t* b, int p) { s.Write(b, p, Pattern(2), 3, 2, 11, 9); }, &r);
       }},
      {"Row",
       [](Scene& s) {
         for (UINT y = 4; y < 12; y++) memcpy(s.level->Row((int)y), &Pattern(2)[y * kSide], kSide * 4);
       }},
      {"Bits", [](Scene& s) { memcpy(s.level->Bits().data(), Pattern(3).data(), kSide * kSide * 4); }},
      {"a draw into it", [](Scene& s) { s.DrawOn([&] { s.f.Quad(2, 3, 13, 11, 0x80FF8000u); }); }},
      {"a turned sprite drawn into it",
       [](Scene& s) {
         // Itself one-pass rows from another texture, into the one drawn next.
         IDirect3DTexture9* other = s.f.MakeTexture(kSide, kSide, Pattern(4));
         s.DrawOn([&] {
           const VertexPCT q[6] = {{1, 2, 0, 0xFFFFFFFFu, 0, 0},   {15, 4, 0, 0xFFFFFFFFu, 1, 0},
                                   {13, 15, 0, 0xFFFFFFFFu, 1, 1}, {13, 15, 0, 0xFFFFFFFFu, 1, 1},
                                   {0, 13, 0, 0xFFFFFFFFu, 0, 1},  {1, 2, 0, 0xFFFFFFFFu, 0, 0}};
           s.f.dev->SetTexture(0, other);
           s.f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q, sizeof(VertexPCT));
           s.f.dev->SetTexture(0, nullptr);
         });
         other->Release();
       }},
      {"Clear",
       [](Scene& s) {
         const RECT r = {4, 0, 9, 16};
         s.DrawOn([&] { s.f.dev->Clear(1, &r, D3DCLEAR_TARGET, 0x40123456u, 1.0f, 0); });
       }},
      {"StretchRect",
       [](Scene& s) {
         IDirect3DSurface9* from = nullptr;
         s.f.dev->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &from,
                                              nullptr);
         memcpy(from->Bits().data(), Pattern(5).data(), kSide * kSide * 4);
         const RECT to = {0, 2, 16, 10};
         EXPECT_EQ(D3D_OK, s.f.dev->StretchRect(from, nullptr, s.level, &to, D3DTEXF_POINT));
         from->Release();
       }},
      {"GetRenderTargetData",
       [](Scene& s) {
         IDirect3DSurface9* rt = nullptr;
         s.f.dev->CreateRenderTarget(kSide, kSide, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &rt, nullptr);
         memcpy(rt->Bits().data(), Pattern(6).data(), kSide * kSide * 4);
         EXPECT_EQ(D3D_OK, s.f.dev->GetRenderTargetData(rt, s.level));
         rt->Release();
       }},
      {"GetFrontBufferData",
       [](Scene& s) {
         DeviceFixture other(kSide, kSide);
         other.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x9040A0C0u, 1.0f, 0);
         other.dev->Present(nullptr, nullptr, nullptr, nullptr);
         EXPECT_EQ(D3D_OK, other.dev->GetFrontBufferData(0, s.level));
       }},
      {"LockRect, A4R4G4B4", [](Scene& s) { s.Lock([&](uint8_t* b, int p) { s.Write(b, p, Pattern(2)); }); },
       D3DFMT_A4R4G4B4},
      {"Bits and RefreshExpanded, A4R4G4B4",
       [](Scene& s) {
         s.Write(s.level->Bits().data(), s.level->pitch, Pattern(3));
         s.level->RefreshExpanded();
       },
       D3DFMT_A4R4G4B4},
      {"drawn while locked",
       [](Scene& s) {
         // Draws between the lock and the writes, more after them before the unlock.
         D3DLOCKED_RECT lr;
         ASSERT_EQ(D3D_OK, s.tex->LockRect(0, &lr, nullptr, 0));
         DrawSprite(s.f, s.tex);
         DrawSprite(s.f, s.tex);
         s.f.Pixels();
         s.Write((uint8_t*)lr.pBits, lr.Pitch, Pattern(7));
       },
       D3DFMT_A8R8G8B8, [](Scene& s) { s.tex->UnlockRect(0); }},
  };
  return paths;
}

TEST(TextureChanges, ASpriteDrawnAfterAnyWriteShowsTheNewTexels) {
  for (const WritePath& path : WritePaths()) {
    for (const Sampling& sampling : kSamplings) {
      std::vector<uint32_t> texels, expected;
      for (int threads : {1, 4}) {
        for (int level : {2, 1, 0}) {
          const std::string what = std::string(path.name) + ", " + sampling.name + ", " +
                                   std::to_string(threads) + " threads, level " + std::to_string(level);
          const RasterSettings settings(threads, level);
          {
            Scene s(path.format);
            const std::vector<uint32_t> before = s.Texels();
            // Drawn twice (a premultiplied copy is made for the second), with several threads still
            // recorded when the change comes; then the first draw after it and one with the copy
            // made anew.
            s.f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
            DrawSprite(s.f, s.tex, 0xFFFFFFFFu, &sampling);
            DrawSprite(s.f, s.tex, 0xFFFFFFFFu, &sampling);
            path.change(s);
            std::vector<uint32_t> pictures[2];
            for (std::vector<uint32_t>& picture : pictures) {
              s.f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
              DrawSprite(s.f, s.tex, 0xFFFFFFFFu, &sampling);
              picture = s.f.Pixels();
            }
            if (texels.empty()) {
              texels = s.Texels();
              size_t changed = 0;
              for (size_t i = 0; i < texels.size(); i++) changed += texels[i] != before[i];
              EXPECT_GE(changed, 16u) << what << ": the path changed too little to show";
              SetSimdLevel(0);
              expected = FreshPicture(texels, sampling);
              SetSimdLevel(level);
              EXPECT_NE(expected, FreshPicture(before, sampling)) << what;
            }
            EXPECT_TRUE(texels == s.Texels()) << what;
            EXPECT_TRUE(expected == pictures[0]) << what << ", the first draw after the change";
            EXPECT_TRUE(expected == pictures[1]) << what << ", the next";
            // The copy is what was drawn from: premultiplied for point samples, padded for linear ones.
            const int modes = sampling.address == D3DTADDRESS_WRAP ? 3 : 0;
            const bool copied =
                sampling.linear ? s.level->paddedAt[modes] != 0 : !s.level->premultiplied.empty();
            EXPECT_EQ(SimdLevel() > (sampling.linear ? 1 : 0), copied)
                << what << ": the copy is what was drawn from";
            if (path.after) path.after(s);
          }
        }
      }
    }
  }
}

// An upright sprite scaled with linear filtering (no texel a pixel), as a 2D game draws its clouds
// and its GUI's sprites frame after frame.
struct ScaledSprite {
  float x0, y0, x1, y1;
  uint32_t tint;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  int texture = 0;  // which of the frame's textures
};
void DrawScaled(DeviceFixture& f, IDirect3DTexture9* t, const ScaledSprite& p) {
  f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  f.dev->SetTexture(0, t);
  f.Quad(p.x0, p.y0, p.x1, p.y1, p.tint, p.u0, p.v0, p.u1, p.v1);
  f.dev->SetTexture(0, nullptr);
}
// The frame of these sprites on a device and textures made for it, so every sprite is new to it.
std::vector<uint32_t> FreshScaledPicture(const std::vector<std::vector<uint32_t>>& textures,
                                         const std::vector<ScaledSprite>& frame) {
  DeviceFixture f(96, 96);
  f.Setup2D();
  std::vector<IDirect3DTexture9*> t;
  for (const std::vector<uint32_t>& texels : textures) t.push_back(f.MakeTexture(kSide, kSide, texels));
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
  for (const ScaledSprite& p : frame) DrawScaled(f, t[(size_t)p.texture], p);
  for (IDirect3DTexture9* x : t) x->Release();
  return f.Pixels();
}

// Scaled sprites drawn again frame after frame (the rows of one drawn as before are kept and only
// blended): every frame shows what a device that never drew them before shows, whether the sprite
// stays, moves by whole pixels or by less, changes its tint or its texture, is cut by the target's
// edge or is drawn twice in a frame; at every kernel level, on one thread or four.
TEST(TextureChanges, ScaledSpritesDrawnAgainDrawWhatAFreshDeviceDraws) {
  const ScaledSprite grown{10, 12, 47, 41, 0xFFFFFFFFu}, tinted{10, 12, 47, 41, 0x8EFFE0C0u};
  const ScaledSprite shrunk{30, 20, 39.5f, 27, 0xC0FFFFFFu, 1, 0, 0, 1};  // mirrored too
  auto moved = [](ScaledSprite p, float dx, float dy) {
    p.x0 += dx;
    p.x1 += dx;
    p.y0 += dy;
    p.y1 += dy;
    return p;
  };
  auto with = [](ScaledSprite p, uint32_t tint, int texture) {
    p.tint = tint;
    p.texture = texture;
    return p;
  };
  struct Case {
    const char* name;
    std::vector<ScaledSprite> still;  // drawn for three frames first
    std::vector<std::vector<ScaledSprite>> then;
  };
  const Case cases[] = {
      {"still, untinted", {grown}, {{grown}, {grown}}},
      {"still, tinted", {tinted}, {{tinted}}},
      {"minified and mirrored", {shrunk}, {{shrunk}, {moved(shrunk, 3, 0)}}},
      {"moved by whole pixels", {tinted}, {{moved(tinted, 5, 3)}, {moved(tinted, -7, 20)}}},
      {"moved by part of a pixel",
       {tinted},
       {{moved(tinted, 0.5f, 0)}, {moved(tinted, 0, 0.25f)}, {moved(tinted, 0.75f, 0.5f)}}},
      {"another tint", {tinted}, {{with(tinted, 0x8E40FFC0u, 0)}, {with(tinted, 0x50FFE0C0u, 0)}}},
      {"another texture", {tinted}, {{with(tinted, tinted.tint, 1)}}},
      {"cut by the edge",
       {moved(grown, 70, 60)},
       {{moved(grown, 70, 60)}, {moved(grown, 72, 61)}, {moved(grown, -20, -15)}}},
      {"twice a frame", {tinted, moved(tinted, 40, 44)}, {{moved(tinted, 1, 0), moved(tinted, 41, 44)}}},
  };
  const std::vector<std::vector<uint32_t>> textures = {Pattern(1), Pattern(2)};
  for (const Case& c : cases) {
    std::vector<std::vector<ScaledSprite>> frames(3, c.still);
    frames.insert(frames.end(), c.then.begin(), c.then.end());
    std::vector<std::vector<uint32_t>> expected;
    {
      const RasterSettings settings(1, 0);
      for (const std::vector<ScaledSprite>& frame : frames)
        expected.push_back(FreshScaledPicture(textures, frame));
    }
    for (int threads : {1, 4})
      for (int level : {2, 1, 0}) {
        const RasterSettings settings(threads, level);
        DeviceFixture f(96, 96);
        f.Setup2D();
        std::vector<IDirect3DTexture9*> t;
        for (const std::vector<uint32_t>& texels : textures) t.push_back(f.MakeTexture(kSide, kSide, texels));
        for (size_t k = 0; k < frames.size(); k++) {
          f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
          for (const ScaledSprite& p : frames[k]) DrawScaled(f, t[(size_t)p.texture], p);
          EXPECT_TRUE(expected[k] == f.Pixels())
              << c.name << ", frame " << k << ", " << threads << " threads, level " << level;
        }
        for (IDirect3DTexture9* x : t) x->Release();
      }
  }
}

// A scaled sprite drawn over frames whose texture then changes in any way: the next frames show the
// new texels, not the rows kept from the old ones.
TEST(TextureChanges, AScaledSpriteDrawnAgainAfterAnyWriteShowsTheNewTexels) {
  const ScaledSprite sprite{10, 12, 47, 41, 0x8EFFE0C0u};
  for (const WritePath& path : WritePaths())
    for (int threads : {1, 4})
      for (int level : {2, 0}) {
        const RasterSettings settings(threads, level);
        const std::string what = std::string(path.name) + ", " + std::to_string(threads) +
                                 " threads, level " + std::to_string(level);
        Scene s(path.format);
        for (int k = 0; k < 3; k++) {  // the rows kept by the third
          s.f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
          DrawScaled(s.f, s.tex, sprite);
          s.f.Pixels();
        }
        path.change(s);
        std::vector<uint32_t> pictures[2];
        for (std::vector<uint32_t>& picture : pictures) {
          s.f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
          DrawScaled(s.f, s.tex, sprite);
          picture = s.f.Pixels();
        }
        const std::vector<uint32_t> texels = s.Texels();
        if (path.after) path.after(s);
        std::vector<uint32_t> expected;
        {
          const RasterSettings scalar(1, 0);
          expected = FreshScaledPicture({texels}, {sprite});
        }
        EXPECT_TRUE(expected == pictures[0]) << what << ", the first frame after the change";
        EXPECT_TRUE(expected == pictures[1]) << what << ", the next";
      }
}

// A texture locked for writing and drawn scaled frame after frame while its texels are written
// between the frames (nothing counts those writes): each frame shows the texels as they are then.
TEST(TextureChanges, AScaledSpriteDrawnWhileLockedShowsEachWrite) {
  const ScaledSprite sprite{10, 12, 47, 41, 0x8EFFE0C0u};
  for (int threads : {1, 4})
    for (int level : {2, 0}) {
      const RasterSettings settings(threads, level);
      const std::string what = std::to_string(threads) + " threads, level " + std::to_string(level);
      Scene s(D3DFMT_A8R8G8B8);
      D3DLOCKED_RECT lr;
      ASSERT_EQ(D3D_OK, s.tex->LockRect(0, &lr, nullptr, 0));
      for (uint32_t seed : {2u, 2u, 2u, 3u, 3u, 4u}) {
        s.Write((uint8_t*)lr.pBits, lr.Pitch, Pattern(seed));
        s.f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
        DrawScaled(s.f, s.tex, sprite);
        const std::vector<uint32_t> picture = s.f.Pixels();
        std::vector<uint32_t> expected;
        {
          const RasterSettings scalar(1, 0);
          expected = FreshScaledPicture({Pattern(seed)}, {sprite});
        }
        EXPECT_TRUE(expected == picture) << what << ", texels of seed " << seed;
      }
      s.tex->UnlockRect(0);
    }
}

// A texture drawn while locked read-only (an A4R4G4B4 one, whose unlock refreshes the texels
// sampling reads): the draws recorded then draw as without the lock, whatever the draws after the
// unlock (with a context of their own) do with the texture's copies.
TEST(TextureChanges, DrawsRecordedWhileLockedReadOnlyKeepTheirCopy) {
  for (const Sampling& sampling : kSamplings) {
    for (int level : {2, 1}) {
      const std::string what = std::string(sampling.name) + ", level " + std::to_string(level);
      const RasterSettings settings(4, level);
      std::vector<uint32_t> pictures[2];
      for (int lock : {0, 1}) {
        Scene s(D3DFMT_A4R4G4B4);
        s.f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
        DrawSprite(s.f, s.tex, 0xFFFFFFFFu, &sampling);
        DrawSprite(s.f, s.tex, 0xFFFFFFFFu, &sampling);  // the copy made
        s.f.Pixels();
        D3DLOCKED_RECT lr;
        if (lock) {
          ASSERT_EQ(D3D_OK, s.tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)) << what;
        }
        DrawSprite(s.f, s.tex, 0xFFFFFFFFu, &sampling);  // recorded, reading the copy
        if (lock) s.tex->UnlockRect(0);
        s.f.TextureBlending(false);
        DrawSprite(s.f, s.tex, 0x80FF8040u, &sampling);
        s.f.TextureBlending(true);
        DrawSprite(s.f, s.tex, 0xFFFFFFFFu, &sampling);
        pictures[lock] = s.f.Pixels();
      }
      EXPECT_TRUE(pictures[0] == pictures[1]) << what;
    }
  }
}

// Upright sprites one texel a pixel, blended over the target or added to it, with an alpha test or
// none, whole or cut by the target's edges, a part of the texture, mirrored or upside down: from the
// premultiplied copy (AVX2, each sprite after the first) the pixels of the scalar rows, on one thread
// or three.
TEST(TextureChanges, SpriteRectanglesFromTheCopyDrawTheScalarPixels) {
  struct Mode {
    const char* name;
    DWORD dest, alphaFunc;  // alphaFunc 0: no test
  };
  const Mode modes[] = {{"over", D3DBLEND_INVSRCALPHA, 0},
                        {"added", D3DBLEND_ONE, 0},
                        {"over, tested", D3DBLEND_INVSRCALPHA, D3DCMP_GREATER},
                        {"added, tested", D3DBLEND_ONE, D3DCMP_LESSEQUAL}};
  struct Sprite {
    float x0, y0, x1, y1, u0, v0, u1, v1;
  };
  const Sprite sprites[] = {{5, 7, 21, 23, 0, 0, 1, 1},
                            {-5, 30, 11, 46, 0, 0, 1, 1},
                            {87, 40, 103, 56, 0, 0, 1, 1},
                            {20, 87, 36, 103, 0, 0, 1, 1},
                            {40, 10, 56, 26, 1, 0, 0, 1},
                            {60, 60, 68, 69, 0.25f, 0.25f, 0.75f, 0.8125f},
                            {70, 20, 83, 31, 0.125f, 0, 0.9375f, 0.6875f},
                            {10, 60, 26, 76, 0, 1, 1, 0}};
  for (const Mode& mode : modes) {
    std::vector<uint32_t> expected;
    for (int threads : {1, 3}) {
      for (int level : {0, 2}) {
        if (level == 0 && threads > 1) continue;
        const RasterSettings settings(threads, level);
        if (SimdLevel() != level) continue;  // no AVX2 on this processor
        const std::string what = std::string(mode.name) + ", " + std::to_string(threads) +
                                 " threads, level " + std::to_string(level);
        Scene s(D3DFMT_A8R8G8B8);
        s.f.dev->SetRenderState(D3DRS_DESTBLEND, mode.dest);
        s.f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, mode.alphaFunc != 0);
        s.f.dev->SetRenderState(D3DRS_ALPHAFUNC, mode.alphaFunc);
        s.f.dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
        s.f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
        s.f.dev->SetTexture(0, s.tex);
        for (int pass = 0; pass < 2; pass++)
          for (const Sprite& p : sprites)
            s.f.Quad(p.x0, p.y0, p.x1, p.y1, 0xFFFFFFFFu, p.u0, p.v0, p.u1, p.v1);
        s.f.dev->SetTexture(0, nullptr);
        const std::vector<uint32_t> picture = s.f.Pixels();
        EXPECT_EQ(level == 2, !s.level->premultipliedPlanes.empty()) << what;
        if (expected.empty()) expected = picture;
        EXPECT_TRUE(expected == picture) << what;
      }
    }
  }
}

// A large upright sprite one texel a pixel whose texels all hold one value (a shade over the
// picture) blends that value without reading the texture: drawn whole, cut by the target's edge and
// upside down, then again after one texel it reads changed (by a lock and by a draw into it) and
// after the same texels are written again, it shows the scalar pixels of its texels each time, on
// one thread or four.
TEST(TextureChanges, AShadeOfOneTexelShowsEveryChangeToItsTexels) {
  constexpr UINT kW = 200, kH = 150;  // past the size looked at for one value, even cut
  constexpr uint32_t kShade = 0x4C102030u, kOther = 0xC0F08010u;
  struct Change {
    const char* name;
    std::function<void(DeviceFixture&, IDirect3DTexture9*, IDirect3DSurface9*)> apply;
    bool uniformAfter;
  };
  auto lockTexel = [](uint32_t value) {
    return [value](DeviceFixture&, IDirect3DTexture9* t, IDirect3DSurface9*) {
      const RECT r = {70, 50, 71, 51};
      D3DLOCKED_RECT lr;
      ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, &r, 0));
      memcpy(lr.pBits, &value, 4);
      t->UnlockRect(0);
    };
  };
  const Change changes[] = {
      {"nothing", [](DeviceFixture&, IDirect3DTexture9*, IDirect3DSurface9*) {}, true},
      {"a texel locked and written", lockTexel(kOther), false},
      {"a texel written again as it was", lockTexel(kShade), true},
      {"a draw into it",
       [](DeviceFixture& f, IDirect3DTexture9*, IDirect3DSurface9* level) {
         IDirect3DSurface9* back = nullptr;
         f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
         const D3DMATRIX small = Ortho2D((float)kW, (float)kH),
                         whole = Ortho2D((float)f.width, (float)f.height);
         f.dev->SetRenderTarget(0, level);
         f.dev->SetTransform(D3DTS_PROJECTION, &small);
         f.dev->SetTexture(0, nullptr);
         f.Quad(10, 100, 14, 103, 0xFF00FF00u);
         f.dev->SetRenderTarget(0, back);
         f.dev->SetTransform(D3DTS_PROJECTION, &whole);
         back->Release();
       },
       false},
  };
  struct Placement {
    const char* name;
    float x0, y0, v0, v1;
  };
  const Placement placements[] = {
      {"whole", 20, 10, 0, 1}, {"cut by the edge", 120, 80, 0, 1}, {"upside down", 20, 10, 1, 0}};
  for (const Change& change : changes)
    for (const Placement& at : placements)
      for (int threads : {1, 4})
        for (int level : {2, 0}) {
          const RasterSettings settings(threads, level);
          const std::string what = std::string(change.name) + ", " + at.name + ", " +
                                   std::to_string(threads) + " threads, level " + std::to_string(level);
          DeviceFixture f(260, 200);
          f.Setup2D();
          IDirect3DTexture9* tex = nullptr;
          ASSERT_EQ(D3D_OK, f.dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                 D3DPOOL_DEFAULT, &tex, nullptr));
          IDirect3DSurface9* level0 = nullptr;
          tex->GetSurfaceLevel(0, &level0);
          {
            D3DLOCKED_RECT lr;
            ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
            for (UINT y = 0; y < kH; y++)
              for (UINT x = 0; x < kW; x++) memcpy((uint8_t*)lr.pBits + y * lr.Pitch + x * 4, &kShade, 4);
            tex->UnlockRect(0);
          }
          for (int pass = 0; pass < 2; pass++) {
            if (pass == 1) change.apply(f, tex, level0);
            f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
            f.dev->SetTexture(0, tex);
            f.Quad(at.x0, at.y0, at.x0 + kW, at.y0 + kH, 0xFFFFFFFFu, 0, at.v0, 1, at.v1);
            f.dev->SetTexture(0, nullptr);
            const std::vector<uint32_t> picture = f.Pixels();
            const uint32_t* t = level0->Texels();
            BlendSetup b;
            b.enabled = true;
            b.srcFactor = D3DBLEND_SRCALPHA;
            b.dstFactor = D3DBLEND_INVSRCALPHA;
            for (int y = 0; y < (int)f.height; y++)
              for (int x = 0; x < (int)f.width; x++) {
                const int tx = x - (int)at.x0, row = y - (int)at.y0;
                const bool inside = tx >= 0 && tx < (int)kW && row >= 0 && row < (int)kH;
                const int ty = at.v0 == 0 ? row : (int)kH - 1 - row;
                const uint32_t want = inside ? BlendPixel(t[(size_t)ty * kW + tx], kGrey, b) : kGrey;
                ASSERT_EQ(want, picture[(size_t)y * f.width + x])
                    << what << ", pass " << pass << " at " << x << ", " << y;
              }
          }
          // Found to be one value, or not, as the texels are now.
          bool found = false;
          for (int i = 0; i < level0->knownTexelsCount; i++) found = found || level0->knownTexels[i].uniform;
          EXPECT_EQ(change.uniformAfter, found) << what;
          level0->Release();
          tex->Release();
        }
}

// Premultiplied copies hold at most their bound together: one that would pass it is not made (its
// texture is drawn from its texels), and a copy freed gives its room back.
TEST(TextureChanges, PremultipliedCopiesStayUnderTheirBound) {
  const size_t before = PremultipliedCopy::BytesHeld();
  ASSERT_LT(before, PremultipliedCopy::kMostBytes);
  const size_t room = (PremultipliedCopy::kMostBytes - before) / sizeof(uint64_t);
  {
    PremultipliedCopy a, b;
    EXPECT_FALSE(a.Make(room + 1));
    EXPECT_TRUE(a.empty());
    ASSERT_TRUE(a.Make(room / 2));
    EXPECT_EQ(before + room / 2 * sizeof(uint64_t), PremultipliedCopy::BytesHeld());
    EXPECT_FALSE(b.Make(room - room / 2 + 1));
    EXPECT_TRUE(b.empty());
    ASSERT_TRUE(b.Make(room - room / 2));
    a.Free();
    EXPECT_EQ(before + (room - room / 2) * sizeof(uint64_t), PremultipliedCopy::BytesHeld());
  }
  EXPECT_EQ(before, PremultipliedCopy::BytesHeld());
}

// A premultiplied copy for untinted point-sampled draws: turned ones blended by source alpha (SSE2
// and AVX2), upright sprite rectangles (its planes) blended over the target or added to it (AVX2).
TEST(TextureChanges, OnlyTexturesDrawnUntintedGetACopy) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> draw;
    int copyFrom;  // the lowest kernel level that makes one (3: none)
  };
  const Case cases[] = {
      {"turned, untinted", [](Scene& s) { DrawSprite(s.f, s.tex); }, 1},
      {"turned, texels as they are",
       [](Scene& s) {
         s.f.TextureBlending(false);
         DrawSprite(s.f, s.tex, 0x80FF8040u);
       },
       1},
      {"turned, tinted", [](Scene& s) { DrawSprite(s.f, s.tex, 0xFFFF8040u); }, 3},
      {"turned, filtered",
       [](Scene& s) {
         s.f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
         DrawSprite(s.f, s.tex);
       },
       3},
      {"turned, added",
       [](Scene& s) {
         s.f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
         DrawSprite(s.f, s.tex);
       },
       3},
      {"upright rectangle, magnified",
       [](Scene& s) {
         s.f.dev->SetTexture(0, s.tex);
         s.f.Quad(10, 10, 58, 58, 0xFFFFFFFFu);
         s.f.dev->SetTexture(0, nullptr);
       },
       3},
      {"upright rectangle",
       [](Scene& s) {
         s.f.dev->SetTexture(0, s.tex);
         s.f.Quad(10, 10, 26, 26, 0xFFFFFFFFu);
         s.f.dev->SetTexture(0, nullptr);
       },
       2},
      {"upright rectangle, added",
       [](Scene& s) {
         s.f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
         s.f.dev->SetTexture(0, s.tex);
         s.f.Quad(10, 10, 26, 26, 0xFFFFFFFFu);
         s.f.dev->SetTexture(0, nullptr);
       },
       2},
      {"upright rectangle, tinted",
       [](Scene& s) {
         s.f.dev->SetTexture(0, s.tex);
         s.f.Quad(10, 10, 26, 26, 0xFFFF8040u);
         s.f.dev->SetTexture(0, nullptr);
       },
       3},
  };
  for (int threads : {1, 4}) {
    for (int level : {2, 1, 0}) {
      const RasterSettings settings(threads, level);
      for (const Case& k : cases) {
        Scene s(D3DFMT_A8R8G8B8);
        k.draw(s);
        k.draw(s);  // the first draw of a texture samples it as it is
        s.f.Pixels();
        // Turned sprites read the copy, upright ones its planes.
        EXPECT_EQ(SimdLevel() >= k.copyFrom,
                  !s.level->premultiplied.empty() || !s.level->premultipliedPlanes.empty())
            << k.name << ", " << threads << " threads, level " << level;
      }
      // A texture above the copy's limit, drawn turned and untinted.
      DeviceFixture f(96, 96);
      f.Setup2D();
      IDirect3DTexture9* big = nullptr;
      ASSERT_EQ(D3D_OK,
                f.dev->CreateTexture(2048, 2049, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &big, nullptr));
      DrawSprite(f, big);
      DrawSprite(f, big);
      f.Pixels();
      EXPECT_TRUE(big->level->premultiplied.empty()) << threads << " threads, level " << level;
      // Nor a padded copy when filtered.
      const Sampling linear = {"linear", true, D3DTADDRESS_WRAP};
      DrawSprite(f, big, 0xFFFFFFFFu, &linear);
      DrawSprite(f, big, 0xFFFFFFFFu, &linear);
      f.Pixels();
      EXPECT_EQ(0u, big->level->paddedAt[3]) << threads << " threads, level " << level;
      big->Release();
    }
  }
}

TEST(TextureChanges, TheChangeCountMovesWithEveryWriteAndNoRead) {
  struct Use {
    const char* name;
    std::function<void(Scene&)> use;
  };
  auto lockWith = [](DWORD flags) {
    return [flags](Scene& s) {
      D3DLOCKED_RECT lr;
      ASSERT_EQ(D3D_OK, s.tex->LockRect(0, &lr, nullptr, flags));
      s.tex->UnlockRect(0);
    };
  };
  const Use writes[] = {
      {"LockRect", lockWith(0)},
      {"LockRect, discard", lockWith(D3DLOCK_DISCARD)},
      {"Row", [](Scene& s) { s.level->Row(3); }},
      {"Bits", [](Scene& s) { s.level->Bits(); }},
      {"a draw into it", [](Scene& s) { s.DrawOn([&] { s.f.Quad(0, 0, 4, 4, 0xFF00FF00u); }); }},
      {"Clear", [](Scene& s) { s.DrawOn([&] { s.f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }); }},
      {"StretchRect into it",
       [](Scene& s) {
         EXPECT_EQ(D3D_OK, s.f.dev->StretchRect(s.back, nullptr, s.level, nullptr, D3DTEXF_NONE));
       }},
  };
  const Use reads[] = {
      {"LockRect, read-only", lockWith(D3DLOCK_READONLY)},
      {"ReadRow, ReadBits, Texels",
       [](Scene& s) {
         s.level->ReadRow(3);
         s.level->ReadBits();
         s.level->Texels();
       }},
      {"sampled by a draw",
       [](Scene& s) {
         DrawSprite(s.f, s.tex);
         s.f.Pixels();
       }},
      {"StretchRect from it",
       [](Scene& s) {
         EXPECT_EQ(D3D_OK, s.f.dev->StretchRect(s.level, nullptr, s.back, nullptr, D3DTEXF_NONE));
       }},
      {"GetRenderTargetData from it",
       [](Scene& s) {
         IDirect3DSurface9* copy = nullptr;
         s.f.dev->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                              nullptr);
         EXPECT_EQ(D3D_OK, s.f.dev->GetRenderTargetData(s.level, copy));
         copy->Release();
       }},
      {"saved as a picture",
       [](Scene& s) { SaveSurfaceToPng(s.level, (testing::TempDir() + "texture_changes.png").c_str()); }},
  };
  for (int threads : {1, 4}) {
    const int old = SetRasterThreads(threads);
    for (const Use& w : writes) {
      Scene s(D3DFMT_A8R8G8B8);
      const uint64_t was = s.level->changes;
      w.use(s);
      EXPECT_NE(was, s.level->changes) << w.name << ", " << threads << " threads";
    }
    for (const Use& r : reads) {
      Scene s(D3DFMT_A8R8G8B8);
      const uint64_t was = s.level->changes;
      r.use(s);
      EXPECT_EQ(was, s.level->changes) << r.name << ", " << threads << " threads";
    }
    SetRasterThreads(old);
  }
  // A reset makes the back buffer anew.
  DeviceFixture f(32, 32);
  IDirect3DSurface9* back = nullptr;
  f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  const uint64_t was = back->changes;
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 32;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  EXPECT_EQ(D3D_OK, f.dev->Reset(&pp));
  EXPECT_NE(was, back->changes);
  back->Release();
}

}  // namespace
}  // namespace gfxtest
