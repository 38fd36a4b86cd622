// Pictures drawn through the device and compared pixel for pixel with tests/golden/*.png, with each
// level of kernels (best, SSE2, scalar): every one must give the golden picture exactly.
#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "platform/d3d9/band_pool.h"
#include "platform/d3d9/pixel_ops.h"
#include "tests/gfx/gfx_test_util.h"

namespace gfxtest {
namespace {

constexpr uint32_t kGrey = 0xFF404040u;

// 16 x 16: red/white checker, a blue frame, alpha rising from left (0x40) to right (0xFF).
std::vector<uint32_t> SpriteTexels() {
  std::vector<uint32_t> p(256);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      uint32_t rgb = ((x / 4 + y / 4) & 1) ? 0xFF2020 : 0xF0F0F0;
      if (x == 0 || y == 0 || x == 15 || y == 15) rgb = 0x2040FF;
      uint32_t a = 0x40 + (uint32_t)x * 0xBF / 15;
      p[(size_t)y * 16 + x] = (a << 24) | rgb;
    }
  return p;
}

// Four opaque stripes to blend onto.
void Stripes(DeviceFixture& f) {
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
  const uint32_t colors[4] = {0xFF000000u, 0xFF3060C0u, 0xFFE0C020u, 0xFFFFFFFFu};
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  f.dev->SetTexture(0, nullptr);
  for (int i = 0; i < 4; i++) f.Quad(0, 16.0f * i, 64, 16.0f * (i + 1), colors[i]);
}

void BlendPicture(DeviceFixture& f, DWORD src, DWORD dst, DWORD op, bool enabled) {
  Stripes(f);
  IDirect3DTexture9* t = f.MakeTexture(16, 16, SpriteTexels());
  f.dev->SetTexture(0, t);
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, enabled);
  f.dev->SetRenderState(D3DRS_SRCBLEND, src);
  f.dev->SetRenderState(D3DRS_DESTBLEND, dst);
  f.dev->SetRenderState(D3DRS_BLENDOP, op);
  f.dev->SetRenderState(D3DRS_BLENDFACTOR, 0x80C04010u);
  f.Quad(8, 4, 56, 60, 0xFFFFFFFFu);    // texels magnified 3x, linear not set: point
  f.Quad(20, 20, 36, 36, 0xC080FF80u);  // one texel per pixel, tinted
  f.dev->SetTexture(0, nullptr);
  t->Release();
}

struct PictureCase {
  const char* name;
  bool depth;
  std::function<void(DeviceFixture&)> draw;
  bool readBack = false;  // compare the surface the drawing left in readBackSurface
};

IDirect3DSurface9* g_readBack = nullptr;

// A 16 x 16 sprite of `scale` pixels a texel turned by `angle` about (cx, cy), texture coordinates
// spanning `uvSpan` about the middle, in the runner's quad order: top-left, top-right, bottom-right,
// bottom-right, bottom-left, top-left.
struct TurnedSprite {
  float angle, scale, uvSpan;
  uint32_t tint;
};
std::vector<VertexPCT> TurnedQuad(const TurnedSprite& k, float cx = 150.0f, float cy = 140.0f) {
  const float half = 8.0f * k.scale, ca = std::cos(k.angle), sa = std::sin(k.angle);
  const float lo = 0.5f - k.uvSpan / 2, hi = 0.5f + k.uvSpan / 2;
  const float lx[4] = {-half, half, half, -half}, ly[4] = {-half, -half, half, half};
  const float u[4] = {lo, hi, hi, lo}, vv[4] = {lo, lo, hi, hi};
  VertexPCT c[4];
  for (int i = 0; i < 4; i++)
    c[i] = {cx + lx[i] * ca - ly[i] * sa, cy + lx[i] * sa + ly[i] * ca, 0, k.tint, u[i], vv[i]};
  return {c[0], c[1], c[2], c[2], c[3], c[0]};
}

std::vector<PictureCase> Cases() {
  std::vector<PictureCase> v;
  v.push_back({"textured_quad_vertex_colour", false, [](DeviceFixture& f) {
                 f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
                 IDirect3DTexture9* t = f.MakeTexture(16, 16, SpriteTexels());
                 f.dev->SetTexture(0, t);
                 f.Quad(4, 4, 36, 36, 0xFFFFFFFFu);
                 f.Quad(28, 28, 60, 60, 0xFF80FFC0u);
                 // Per-vertex colours: a gradient quad with the texture, as a strip.
                 VertexPCT s[4] = {{4, 40, 0, 0xFFFF0000u, 0, 0},
                                   {24, 40, 0, 0xFF00FF00u, 1, 0},
                                   {4, 60, 0, 0xFF0000FFu, 0, 1},
                                   {24, 60, 0, 0x80FFFFFFu, 1, 1}};
                 f.dev->SetFVF(kFvfPCT);
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, s, sizeof(VertexPCT));
                 f.dev->SetTexture(0, nullptr);
                 t->Release();
               }});
  struct Mode {
    const char* name;
    DWORD src, dst, op;
    bool on;
  };
  const Mode modes[] = {
      {"blend_off", D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, false},
      {"blend_normal", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true},
      {"blend_add", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, true},
      {"blend_max", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, true},
      {"blend_subtract", D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, true},
      {"blend_multiply", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, true},
      {"blend_dest_alpha", D3DBLEND_INVDESTALPHA, D3DBLEND_DESTALPHA, D3DBLENDOP_ADD, true},
      {"blend_factor", D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD, true},
      {"blend_src_alpha_sat", D3DBLEND_SRCALPHASAT, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true},
      {"blend_both_inv_src_alpha", D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, true},
      {"blend_op_subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, true},
      {"blend_op_revsubtract", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, true},
      {"blend_op_min", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, true},
      {"blend_op_max", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, true},
  };
  for (const Mode& m : modes)
    v.push_back({m.name, false, [m](DeviceFixture& f) { BlendPicture(f, m.src, m.dst, m.op, m.on); }});

  v.push_back({"wrap_vs_clamp", false, [](DeviceFixture& f) {
                 f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
                 IDirect3DTexture9* t = f.MakeTexture(16, 16, SpriteTexels());
                 f.dev->SetTexture(0, t);
                 f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                 f.Quad(0, 0, 31, 64, 0xFFFFFFFFu, -1.0f, -0.5f, 1.5f, 2.5f);
                 f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
                 f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
                 f.Quad(33, 0, 64, 64, 0xFFFFFFFFu, -1.0f, -0.5f, 1.5f, 2.5f);
                 f.dev->SetTexture(0, nullptr);
                 t->Release();
               }});
  v.push_back({"point_vs_linear", false, [](DeviceFixture& f) {
                 f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
                 std::vector<uint32_t> px = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu,
                                             0xFF000000u, 0xFFFFFF00u, 0x00FF00FFu, 0xFF00FFFFu,
                                             0xFF808080u, 0xFF400000u, 0xFF004000u, 0xFF000040u,
                                             0xFFFFFFFFu, 0x80000000u, 0xFFFF8000u, 0xFF0080FFu};
                 IDirect3DTexture9* t = f.MakeTexture(4, 4, px);
                 f.dev->SetTexture(0, t);
                 f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
                 f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
                 f.Quad(0, 0, 32, 32, 0xFFFFFFFFu);
                 f.Quad(8, 36, 28, 60, 0xFFFFFFFFu);  // a scale that is not whole
                 f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
                 f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
                 f.Quad(32, 0, 64, 32, 0xFFFFFFFFu);
                 f.Quad(36, 36, 56, 60, 0xFFFFFFFFu);
                 f.dev->SetTexture(0, nullptr);
                 t->Release();
               }});
  v.push_back(
      {"colour_write_mask", false, [](DeviceFixture& f) {
         f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
         f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
         const DWORD masks[4] = {D3DCOLORWRITEENABLE_RED,
                                 D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_ALPHA,
                                 D3DCOLORWRITEENABLE_BLUE, 0};
         for (int i = 0; i < 4; i++) {
           f.dev->SetRenderState(D3DRS_COLORWRITEENABLE, masks[i]);
           float x = (i % 2) * 32.0f, y = (i / 2) * 32.0f;
           f.Quad(x + 4, y + 4, x + 28, y + 28, 0x60F0F0F0u);
         }
         // A blended triangle under a red+alpha mask across all four.
         f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
         f.dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
         VertexPC tri[3] = {{2, 30, 0, 0x80000000u}, {62, 20, 0, 0x80000000u}, {40, 50, 0, 0x80000000u}};
         f.dev->SetFVF(kFvfPC);
         f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(VertexPC));
         f.dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
       }});
  v.push_back({"lines_and_points", false, [](DeviceFixture& f) {
                 f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
                 f.dev->SetFVF(kFvfPC);
                 VertexPC strip[7] = {{2, 2, 0, 0xFFFF0000u},        {60, 10, 0, 0xFF00FF00u},
                                      {10, 30, 0, 0xFF0000FFu},      {40, 62, 0, 0xFFFFFF00u},
                                      {41, 20, 0, 0xFFFF00FFu},      {62, 61, 0, 0xFFFFFFFFu},
                                      {30.5f, 40.5f, 0, 0xFF00FFFFu}};
                 f.dev->DrawPrimitiveUP(D3DPT_LINESTRIP, 6, strip, sizeof(VertexPC));
                 VertexPC list[4] = {{2.5f, 50, 0, 0xFFFF8000u},
                                     {20.5f, 50, 0, 0xFFFF8000u},
                                     {5, 40.25f, 0, 0xFF80FF00u},
                                     {5, 60.75f, 0, 0xFF80FF00u}};
                 f.dev->DrawPrimitiveUP(D3DPT_LINELIST, 2, list, sizeof(VertexPC));
                 std::vector<VertexPC> pts;
                 for (int i = 0; i < 8; i++)
                   for (int j = 0; j < 3; j++)
                     pts.push_back({48.0f + 2 * j + 0.25f * i, 4.0f + 2 * i, 0,
                                    0xFF000000u | (0x20u * i << 16) | 0xFFu});
                 f.dev->DrawPrimitiveUP(D3DPT_POINTLIST, (UINT)pts.size(), pts.data(), sizeof(VertexPC));
               }});
  v.push_back({"stencil_masked_fill", true, [](DeviceFixture& f) {
                 f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL | D3DCLEAR_ZBUFFER, 0xFF202020u,
                              1.0f, 0);
                 f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                 f.dev->SetRenderState(D3DRS_STENCILENABLE, 1);
                 f.dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
                 f.dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
                 f.dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
                 f.dev->SetFVF(kFvfPC);
                 VertexPC a[3] = {{32, 2, 0, 0}, {62, 58, 0, 0}, {2, 50, 0, 0}};
                 VertexPC b[3] = {{10, 10, 0, 0}, {54, 14, 0, 0}, {30, 62, 0, 0}};
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, a, sizeof(VertexPC));
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, b, sizeof(VertexPC));
                 f.dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
                 f.dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
                 const struct {
                   DWORD func, ref;
                   uint32_t color;
                 } fills[3] = {{D3DCMP_EQUAL, 1, 0xFF20C040u},
                               {D3DCMP_EQUAL, 2, 0xFFF0E020u},
                               {D3DCMP_GREATER, 1, 0xFF2040A0u}};
                 for (const auto& fl : fills) {
                   f.dev->SetRenderState(D3DRS_STENCILFUNC, fl.func);
                   f.dev->SetRenderState(D3DRS_STENCILREF, fl.ref);
                   f.Quad(0, 0, 64, 64, fl.color);
                 }
                 f.dev->SetRenderState(D3DRS_STENCILENABLE, 0);
               }});
  v.push_back(
      {"depth_tested_triangles", true, [](DeviceFixture& f) {
         f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
         f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
         f.dev->SetRenderState(D3DRS_ZENABLE, 1);
         f.dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
         f.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
         f.dev->SetFVF(kFvfPC);
         VertexPC a[3] = {{4, 8, 0.2f, 0xFFE02020u}, {60, 20, 0.8f, 0xFFE02020u}, {8, 60, 0.2f, 0xFFFF8080u}};
         VertexPC b[3] = {
             {60, 4, 0.5f, 0xFF20E020u}, {56, 60, 0.5f, 0xFF20E020u}, {2, 34, 0.5f, 0xFF80FF80u}};
         f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, a, sizeof(VertexPC));
         f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, b, sizeof(VertexPC));
         f.dev->SetRenderState(D3DRS_ZENABLE, 0);
       }});
  v.push_back({"render_target_read_back", false,
               [](DeviceFixture& f) {
                 IDirect3DTexture9* rt = nullptr;
                 ASSERT_EQ(D3D_OK, f.dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                        D3DPOOL_DEFAULT, &rt, nullptr));
                 IDirect3DSurface9 *surf = nullptr, *back = nullptr;
                 rt->GetSurfaceLevel(0, &surf);
                 f.dev->GetRenderTarget(0, &back);
                 ASSERT_EQ(D3D_OK, f.dev->SetRenderTarget(0, surf));
                 D3DMATRIX proj = Ortho2D(32, 32);
                 f.dev->SetTransform(D3DTS_PROJECTION, &proj);
                 f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
                 std::vector<VertexPC> fan;
                 fan.push_back({16, 16, 0, 0xFFFFFFFFu});
                 for (int i = 0; i <= 10; i++) {
                   float a = (float)i * 6.2831853f / 10;
                   fan.push_back({16 + 14 * std::cos(a), 16 + 14 * std::sin(a), 0,
                                  0xFF000000u | (0x19u * i << 8) | 0xC0u});
                 }
                 f.dev->SetFVF(kFvfPC);
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 10, fan.data(), sizeof(VertexPC));
                 f.dev->SetRenderTarget(0, back);
                 f.Setup2D();
                 f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
                 f.dev->SetTexture(0, rt);
                 f.Quad(0, 0, 32, 32, 0xFFFFFFFFu);
                 f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
                 f.Quad(24, 24, 64, 64, 0xFFFFFFFFu);
                 f.dev->SetTexture(0, nullptr);
                 IDirect3DSurface9* copy = nullptr;
                 f.dev->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                    nullptr);
                 ASSERT_EQ(D3D_OK, f.dev->GetRenderTargetData(back, copy));
                 g_readBack = copy;
                 back->Release();
                 surf->Release();
                 rt->Release();
               },
               true});
  v.push_back({"fill_rule_shared_edges", false, [](DeviceFixture& f) {
                 f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
                 f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
                 f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
                 f.dev->SetFVF(kFvfPC);
                 // Two triangles sharing a sloped edge, one sharing a horizontal and a vertical edge.
                 VertexPC q[6] = {{4, 4, 0, 0xFF404040u},  {30, 8, 0, 0xFF404040u},  {6, 30, 0, 0xFF404040u},
                                  {30, 8, 0, 0xFF004080u}, {28, 28, 0, 0xFF004080u}, {6, 30, 0, 0xFF004080u}};
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q, sizeof(VertexPC));
                 VertexPC r[6] = {{34, 4, 0, 0xFF404040u},  {60, 4, 0, 0xFF404040u},
                                  {34, 30, 0, 0xFF404040u}, {60, 4, 0, 0xFF800040u},
                                  {60, 30, 0, 0xFF800040u}, {34, 30, 0, 0xFF800040u}};
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, r, sizeof(VertexPC));
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, r + 3, sizeof(VertexPC));
                 std::vector<VertexPC> fan;
                 fan.push_back({32.3f, 47.6f, 0, 0xFF303030u});
                 for (int i = 0; i <= 12; i++) {
                   float a = (float)i * 6.2831853f / 12;
                   fan.push_back({32.3f + 27.7f * std::cos(a), 47.6f + 15.3f * std::sin(a), 0,
                                  i % 2 ? 0xFF303030u : 0xFF103050u});
                 }
                 fan.back() = fan[1];
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 12, fan.data(), sizeof(VertexPC));
               }});
  v.push_back({"fill_modes_and_flat_shading", false, [](DeviceFixture& f) {
                 f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
                 f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                 f.dev->SetFVF(kFvfPC);
                 VertexPC t[3] = {{4, 4, 0, 0xFFFF0000u}, {28, 10, 0, 0xFF00FF00u}, {8, 28, 0, 0xFF0000FFu}};
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(VertexPC));  // Gouraud
                 for (auto& p : t) p.x += 32;
                 f.dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);  // the first vertex's colour
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(VertexPC));
                 f.dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
                 for (auto& p : t) {
                   p.x -= 32;
                   p.y += 32;
                 }
                 f.dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(VertexPC));
                 for (auto& p : t) p.x += 32;
                 f.dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(VertexPC));
                 f.dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
                 // A larger point size draws squares.
                 float size = 3.0f;
                 DWORD bits;
                 memcpy(&bits, &size, 4);
                 f.dev->SetRenderState(D3DRS_POINTSIZE, bits);
                 VertexPC pt[2] = {{56, 56, 0, 0xFFFFFF00u}, {48.3f, 40.6f, 0, 0xFF00FFFFu}};
                 f.dev->DrawPrimitiveUP(D3DPT_POINTLIST, 2, pt, sizeof(VertexPC));
               }});
  v.push_back({"projected_textured_floor", true, [](DeviceFixture& f) {
                 f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF304050u, 1.0f, 0);
                 f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                 f.dev->SetRenderState(D3DRS_ZENABLE, 1);
                 // Left-handed perspective, 90 degrees, near 0.5, far 50; the camera looks along +z.
                 D3DMATRIX proj{};
                 proj.m[0][0] = 1;
                 proj.m[1][1] = 1;
                 proj.m[2][2] = 50.0f / 49.5f;
                 proj.m[2][3] = 1;
                 proj.m[3][2] = -0.5f * 50.0f / 49.5f;
                 D3DMATRIX id = Identity();
                 f.dev->SetTransform(D3DTS_PROJECTION, &proj);
                 f.dev->SetTransform(D3DTS_VIEW, &id);
                 f.dev->SetTransform(D3DTS_WORLD, &id);
                 IDirect3DTexture9* t = f.MakeTexture(16, 16, SpriteTexels());
                 f.dev->SetTexture(0, t);
                 f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                 // A floor from behind the camera (clipped at the near plane) to far ahead, repeating.
                 VertexPCT q[4] = {{-4, -1, -2, 0xFFFFFFFFu, 0, 0},
                                   {4, -1, -2, 0xFFFFFFFFu, 4, 0},
                                   {-4, -1, 20, 0xFFFFFFFFu, 0, 11},
                                   {4, -1, 20, 0xFFFFFFFFu, 4, 11}};
                 f.dev->SetFVF(kFvfPCT);
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(VertexPCT));
                 // A wall standing in the floor, drawn after it: depth decides.
                 VertexPC w[4] = {{-1, -2, 6, 0xFF40C040u},
                                  {-1, 1, 6, 0xFF40C040u},
                                  {1, -2, 3, 0xFFC0C040u},
                                  {1, 1, 3, 0xFFC0C040u}};
                 f.dev->SetTexture(0, nullptr);
                 f.dev->SetFVF(kFvfPC);
                 f.dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, w, sizeof(VertexPC));
                 t->Release();
               }});
  // Sprites of every kind the game draws, over the stripes: turned, scaled up and down, tinted,
  // additive, alpha-tested, point and linear, wrapped and clamped texture coordinates.
  struct Sprite {
    const char* name;
    float angle, scale;
    uint32_t tint;
    DWORD dst;       // destination blend factor (source alpha at the source)
    DWORD alphaRef;  // alpha test "greater than" this when non-zero
    bool linear, clamp;
    float uvSpan;  // texture coordinates run over this many copies of the texture, centred
  };
  const Sprite sprites[] = {
      {"sprite_rotated", 0.5f, 2.0f, 0xFFFFFFFFu, D3DBLEND_INVSRCALPHA, 0, false, false, 1.0f},
      {"sprite_rotated_linear", -0.8f, 2.5f, 0xFFFFFFFFu, D3DBLEND_INVSRCALPHA, 0, true, false, 1.0f},
      {"sprite_scaled", 0.0f, 2.5f, 0xFFFFFFFFu, D3DBLEND_INVSRCALPHA, 0, false, false, 1.0f},
      {"sprite_scaled_linear_clamped", 0.0f, 3.0f, 0xFFFFFFFFu, D3DBLEND_INVSRCALPHA, 0, true, true, 1.5f},
      {"sprite_scaled_wrapped", 0.0f, 1.75f, 0xFFFFFFFFu, D3DBLEND_INVSRCALPHA, 0, false, false, 2.5f},
      {"sprite_rotated_clamped_wrapped", 1.1f, 2.0f, 0xFFFFFFFFu, D3DBLEND_INVSRCALPHA, 0, false, true, 1.8f},
      {"sprite_tinted_rotated", 0.3f, 2.2f, 0xC080FF80u, D3DBLEND_INVSRCALPHA, 0, false, false, 1.0f},
      {"sprite_additive", 0.2f, 2.0f, 0xFFFFC080u, D3DBLEND_ONE, 0, false, false, 1.0f},
      {"sprite_alpha_tested", 0.7f, 2.2f, 0xFFFFFFFFu, D3DBLEND_INVSRCALPHA, 0x90, false, false, 1.0f},
      {"sprite_alpha_tested_scaled", 0.0f, 1.6f, 0xE0FFFFFFu, D3DBLEND_INVSRCALPHA, 0xA0, true, false, 1.0f},
      {"sprite_minified_linear", 1.0f, 0.6f, 0xFFFFFFFFu, D3DBLEND_INVSRCALPHA, 0, true, false, 2.0f},
  };
  for (const Sprite& sp : sprites)
    v.push_back({sp.name, false, [sp](DeviceFixture& f) {
                   Stripes(f);
                   IDirect3DTexture9* t = f.MakeTexture(16, 16, SpriteTexels());
                   f.dev->SetTexture(0, t);
                   f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
                   f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                   f.dev->SetRenderState(D3DRS_DESTBLEND, sp.dst);
                   if (sp.alphaRef) {
                     f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
                     f.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
                     f.dev->SetRenderState(D3DRS_ALPHAREF, sp.alphaRef);
                   }
                   DWORD filter = sp.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
                   f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
                   f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
                   DWORD address = sp.clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
                   f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
                   f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV,
                                          sp.clamp ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
                   const std::vector<VertexPCT> q =
                       TurnedQuad({sp.angle, sp.scale, sp.uvSpan, sp.tint}, 31.3f, 32.6f);
                   f.dev->SetFVF(kFvfPCT);
                   f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof(VertexPCT));
                   f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
                   f.dev->SetTexture(0, nullptr);
                   t->Release();
                 }});
  return v;
}

struct Param {
  size_t index;
  int level;        // kernels: 0 scalar, 1 SSE2, 2 the best the processor has
  int threads = 1;  // drawing threads (bands of rows drawn at once)
};
std::string LevelName(int level, int threads = 1) {
  std::string name = level == 0 ? "scalar" : level == 1 ? "sse2" : "best";
  return threads == 1 ? name : name + "_" + std::to_string(threads) + "_threads";
}
void PrintTo(const Param& p, std::ostream* os) {
  *os << "case " << p.index << " " << LevelName(p.level, p.threads);
}

class GoldenPicture : public ::testing::TestWithParam<Param> {};

TEST_P(GoldenPicture, MatchesGolden) {
  static const std::vector<PictureCase> cases = Cases();
  const PictureCase& c = cases[GetParam().index];
  int old = SetSimdLevel(GetParam().level);
  int oldThreads = SetRasterThreads(GetParam().threads);
  DeviceFixture f(64, 64, c.depth);
  ASSERT_NE(f.dev, nullptr);
  f.Setup2D();
  ASSERT_EQ(D3D_OK, f.dev->BeginScene());
  g_readBack = nullptr;
  c.draw(f);
  f.dev->EndScene();
  SetSimdLevel(old);
  SetRasterThreads(oldThreads);
  IDirect3DSurface9* surface = nullptr;
  if (c.readBack) {
    ASSERT_NE(g_readBack, nullptr);
    surface = g_readBack;
  } else {
    f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
  }
  EXPECT_EQ("", MatchGolden(surface, c.name));
  surface->Release();
}

std::vector<Param> AllParams() {
  std::vector<Param> p;
  size_t n = Cases().size();
  for (size_t i = 0; i < n; i++) {
    for (int level : {2, 1, 0}) p.push_back({i, level});
    p.push_back({i, 2, 3});  // three threads: bands of one picture drawn at once, same pixels
  }
  return p;
}

INSTANTIATE_TEST_SUITE_P(Pictures, GoldenPicture, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           static const std::vector<PictureCase> cases = Cases();
                           return std::string(cases[info.param.index].name) + "_" +
                                  LevelName(info.param.level, info.param.threads);
                         });

// Pixels of `draw` (which makes its own device) at a kernel level and thread count, the settings put
// back after.
std::vector<uint32_t> PixelsAt(int level, int threads, const std::function<std::vector<uint32_t>()>& draw) {
  int old = SetSimdLevel(level);
  int oldThreads = SetRasterThreads(threads);
  std::vector<uint32_t> px = draw();
  SetSimdLevel(old);
  SetRasterThreads(oldThreads);
  return px;
}

// Draws with the scalar kernels on one thread, then at SSE2, the best level and the best level on
// three threads, expecting the scalar pixels each time; returns the scalar pixels.
std::vector<uint32_t> ExpectScalarPixelsAtEveryLevel(const std::function<std::vector<uint32_t>()>& draw,
                                                     const std::string& what) {
  const std::vector<uint32_t> scalar = PixelsAt(0, 1, draw);
  EXPECT_TRUE(scalar == PixelsAt(1, 1, draw)) << what << ", SSE2";
  EXPECT_TRUE(scalar == PixelsAt(2, 1, draw)) << what << ", best level";
  EXPECT_TRUE(scalar == PixelsAt(2, 3, draw)) << what << ", best level, three threads";
  return scalar;
}

size_t CountNot(const std::vector<uint32_t>& px, uint32_t colour) {
  size_t n = 0;
  for (uint32_t p : px) n += p != colour;
  return n;
}

void BlendBySourceAlpha(DeviceFixture& f) {
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Draws six vertices as two blended triangles from `t` on a grey target and gives the pixels.
std::vector<uint32_t> DrawPair(DeviceFixture& f, IDirect3DTexture9* t, const VertexPCT* q) {
  f.dev->SetTexture(0, t);
  BlendBySourceAlpha(f);
  f.dev->SetFVF(kFvfPCT);
  f.dev->BeginScene();
  f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q, sizeof(VertexPCT));
  f.dev->EndScene();
  f.dev->SetTexture(0, nullptr);
  t->Release();
  return f.Pixels();
}

// Large turned sprites, where blended rows' texel starts are stepped from row to row over hundreds
// of pixels (and taken afresh along the way): every level and thread count gives the scalar pixels.
// Turns of a quarter and a half make many texel positions land near whole numbers, where the exact
// sum decides.
TEST(LargeTurnedSprites, EveryLevelGivesTheScalarPixels) {
  const float quarter = 1.5707963f;
  const TurnedSprite cases[] = {{0.3f, 14.0f, 1.0f, 0xFFFFFFFFu},
                                {-1.2f, 9.0f, 3.0f, 0xC080FF80u},
                                {quarter, 12.0f, 1.0f, 0xFFFFFFFFu},
                                {2 * quarter, 15.0f, 2.0f, 0xFFFFFFFFu},
                                {0.05f, 16.0f, 0.5f, 0xFFFFFFFFu},
                                {0.9f, 3.0f, 8.0f, 0xFFFF8040u},
                                // The shared edge level: one triangle above the other, no row with both.
                                {-quarter / 2, 11.0f, 1.0f, 0xFFFFFFFFu},
                                {3 * quarter / 2, 11.0f, 1.0f, 0xFFFFFFFFu}};
  for (const TurnedSprite& k : cases) {
    auto draw = [&k] {
      DeviceFixture f(300, 280);
      f.Setup2D();
      f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
      return DrawPair(f, f.MakeTexture(16, 16, SpriteTexels()), TurnedQuad(k).data());
    };
    const std::string what = "angle " + std::to_string(k.angle);
    EXPECT_GT(CountNot(ExpectScalarPixelsAtEveryLevel(draw, what), kGrey), 2000u) << what;
  }
}

// Turned sprites whose rows end at the target's last column, one or a few short of it, past it, and
// at a viewport's right edge short of the target's (the pixels between stay as they were): a row's
// short last group may be written whole into the room after it, which must leave those pixels.
// Drawn twice, the second time from the premultiplied copy. Every level and one and four threads
// give the scalar pixels.
TEST(TurnedSpritesAtTheRightEdge, EveryLevelGivesTheScalarPixels) {
  const int kW = 93, kH = 64;
  struct Case {
    const char* name;
    float right;
    int viewportW;
    uint32_t tint;
  };
  const Case cases[] = {
      {"at the last column", kW - 0.6f, kW, 0xFFFFFFFFu},
      {"one short", kW - 1.7f, kW, 0xFFFFFFFFu},
      {"a few short", kW - 4.2f, kW, 0xC080FF80u},
      {"past the edge", kW + 3.3f, kW, 0xFFFFFFFFu},
      {"viewport short of the target", kW - 9.5f, kW - 6, 0xFFFFFFFFu},
  };
  for (const Case& k : cases) {
    auto draw = [&k] {
      DeviceFixture f(kW, kH);
      f.Setup2D();
      f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
      D3DVIEWPORT9 vp = {0, 0, (DWORD)k.viewportW, kH, 0, 1};
      f.dev->SetViewport(&vp);
      // Half the diagonal of 16 texels of two pixels turned by 0.5: the right corner's reach.
      const TurnedSprite t{0.5f, 2.0f, 1.0f, k.tint};
      const float reach = 16.0f * (std::cos(0.5f) + std::sin(0.5f));
      const std::vector<VertexPCT> q = TurnedQuad(t, k.right - reach, 32.0f);
      IDirect3DTexture9* tex = f.MakeTexture(16, 16, SpriteTexels());
      f.dev->SetTexture(0, tex);
      BlendBySourceAlpha(f);
      f.dev->SetFVF(kFvfPCT);
      f.dev->BeginScene();
      for (int i = 0; i < 2; i++) f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q.data(), sizeof(VertexPCT));
      f.dev->EndScene();
      f.dev->SetTexture(0, nullptr);
      tex->Release();
      return f.Pixels();
    };
    const std::vector<uint32_t> scalar = ExpectScalarPixelsAtEveryLevel(draw, k.name);
    EXPECT_TRUE(scalar == PixelsAt(2, 4, draw)) << k.name << ", best level, four threads";
    EXPECT_GT(CountNot(scalar, kGrey), 500u) << k.name;
    for (int y = 0; y < kH; y++) {
      for (int x = k.viewportW; x < kW; x++)
        ASSERT_EQ(kGrey, scalar[(size_t)y * kW + x]) << k.name << " " << x << "," << y;
    }
  }
}

// Pairs drawn as quads that are not turned rectangles: convex with one, two or three edges on the
// left, corners on pixel centres, clockwise and not, cut by the target's edges, and pairs the quad
// walk must leave to the triangles (a notched quad whose rows have two spans, a level outer or
// shared edge): every level and thread count gives the scalar pixels.
TEST(QuadPairs, EveryLevelGivesTheScalarPixels) {
  struct Case {
    const char* name;
    float x[4], y[4];
    uint32_t tint;
  };
  const Case cases[] = {
      {"convex", {10.3f, 120.2f, 100.6f, 30.9f}, {5.7f, 30.1f, 110.4f, 90.2f}, 0xFFFFFFFFu},
      {"counter-clockwise", {30.9f, 100.6f, 120.2f, 10.3f}, {90.2f, 110.4f, 30.1f, 5.7f}, 0xC080FF80u},
      {"three left edges", {60.2f, 70.7f, 20.1f, 30.4f}, {5.3f, 120.6f, 80.2f, 40.9f}, 0xFFFFFFFFu},
      {"three right edges", {60.2f, 100.4f, 110.1f, 55.7f}, {5.3f, 40.9f, 80.2f, 120.6f}, 0xFFFF8040u},
      {"corners on pixel centres", {64, 124, 64, 4}, {4, 64, 124, 64}, 0xFFFFFFFFu},
      {"corners on pixel centres, off square", {40, 121, 90, 7}, {3, 50, 126, 77}, 0xFFFFFFFFu},
      {"cut by the target", {-20.5f, 150.2f, 140.7f, -10.1f}, {-15.3f, 10.8f, 150.4f, 120.6f}, 0xFFFFFFFFu},
      {"notched", {60.3f, 110.6f, 60.2f, 10.4f}, {70.1f, 20.7f, 120.5f, 20.2f}, 0xFFFFFFFFu},
      {"level outer edge", {20.5f, 100.3f, 120.6f, 5.2f}, {10, 10, 90.4f, 90.4f}, 0xFFFFFFFFu},
      {"level shared edge", {10.2f, 60.7f, 110.4f, 60.1f}, {60, 10.3f, 60, 110.8f}, 0xFFFFFFFFu},
  };
  for (const Case& k : cases) {
    auto draw = [&k] {
      DeviceFixture f(128, 128);
      f.Setup2D();
      f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
      const float u[4] = {0, 1.5f, 1.5f, 0}, v[4] = {0, 0, 1.25f, 1.25f};
      VertexPCT c[4];
      for (int i = 0; i < 4; i++) c[i] = {k.x[i], k.y[i], 0, k.tint, u[i], v[i]};
      const VertexPCT q[6] = {c[0], c[1], c[2], c[2], c[3], c[0]};
      return DrawPair(f, f.MakeTexture(16, 16, SpriteTexels()), q);
    };
    EXPECT_GT(CountNot(ExpectScalarPixelsAtEveryLevel(draw, k.name), kGrey), 2000u) << k.name;
  }
}

// Linear-filtered sprites on axis-aligned rectangles, blended by source alpha, plain and tinted:
// magnified by whole and broken factors, minified, mirrored, wrapped and clamped across the
// texture's edges, cut by the target's edges, at widths that are not whole groups of eight, from a
// texture with clear, opaque and part-transparent texels and one narrower than eight: every level
// and thread count gives the scalar pixels.
TEST(LinearScaledSprites, EveryLevelGivesTheScalarPixels) {
  struct Case {
    float x0, y0, x1, y1, u0, v0, u1, v1;
    bool clampU, clampV, narrow;
    uint32_t tint;
  };
  const uint32_t white = 0xFFFFFFFFu, faded = 0x80FFFFFFu, tinted = 0xE0C08040u;
  const Case cases[] = {
      {10, 12, 106, 108, 0, 0, 1, 1, false, false, false, white},  // 1.5x, as most scaled sprites
      {-7.5f, 3.25f, 60.5f, 71, -0.7f, 0.2f, 1.9f, 1.3f, false, false, false,
       tinted},  // wraps, cut on the left
      {150, -20, 215, 90, 1, 1, 0, 0, true, true, false,
       white},  // mirrored, clamped, cut on the right and top
      {20, 90, 173, 149, -0.3f, -0.4f, 1.2f, 1.1f, true, false, false, faded},  // clamped at both ends of u
      {70, 20, 81, 30, 0, 0, 1, 1, false, false, false, white},                 // minified
      {30, 40, 131, 95, -0.5f, 0, 1.5f, 1, false, true, true, white},      // a texture of five texels a row
      {100, 60, 190, 140, 0.1f, 0, 0.9f, 1, false, false, false, tinted},  // tinted, 1.5x
  };
  // 16 x 16: clear columns, opaque ones, then alpha rising, over a checker of colours.
  std::vector<uint32_t> texels(256);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      uint32_t a = x < 4 ? 0 : x < 8 ? 0xFF : 0x20 + (uint32_t)(x - 8) * 0x1F;
      if (y >= 12 && x < 10) a = 0;  // a clear corner
      uint32_t rgb = ((x / 3 + y / 3) & 1) ? 0xFF4020 : 0x30C0F0;
      texels[(size_t)y * 16 + x] = (a << 24) | (rgb ^ (uint32_t)(x * 0x0A0B0C + y * 0x0D0E0F));
    }
  const std::vector<uint32_t> narrow = {0x00FF0000u, 0xFF00FF00u, 0x800000FFu, 0xFFFFFFFFu, 0x40808080u,
                                        0xFF102030u, 0x00000000u, 0xC0F0E0D0u, 0xFF000000u, 0x20FFFF00u,
                                        0x80FF00FFu, 0xFF00FFFFu, 0x00FFFFFFu, 0xE0400000u, 0xFF4080C0u};
  auto draw = [&] {
    DeviceFixture f(200, 150);
    f.Setup2D();
    f.dev->BeginScene();
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
    f.dev->SetTexture(0, nullptr);
    for (int i = 0; i < 5; i++)
      f.Quad(40.0f * i, 0, 40.0f * i + 40, 150, 0xFF000000u | (uint32_t)(i * 0x30507F));
    IDirect3DTexture9* wide = f.MakeTexture(16, 16, texels);
    IDirect3DTexture9* thin = f.MakeTexture(5, 3, narrow);
    f.TextureBlending(true);
    BlendBySourceAlpha(f);
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    for (const Case& k : cases) {
      f.dev->SetTexture(0, k.narrow ? thin : wide);
      f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, k.clampU ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
      f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, k.clampV ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
      f.Quad(k.x0, k.y0, k.x1, k.y1, k.tint, k.u0, k.v0, k.u1, k.v1);
    }
    f.dev->EndScene();
    f.dev->SetTexture(0, nullptr);
    wide->Release();
    thin->Release();
    return f.Pixels();
  };
  const std::vector<uint32_t> scalar = ExpectScalarPixelsAtEveryLevel(draw, "linear rectangles");
  const std::vector<uint32_t> background = [] {
    std::vector<uint32_t> p(200 * 150);
    for (int y = 0; y < 150; y++)
      for (int x = 0; x < 200; x++) p[(size_t)y * 200 + x] = 0xFF000000u | (uint32_t)(x / 40 * 0x30507F);
    return p;
  }();
  size_t drawn = 0;
  for (size_t i = 0; i < scalar.size(); i++) drawn += scalar[i] != background[i];
  EXPECT_GT(drawn, 15000u);  // the sprites are there
}

// Turned linear-filtered sprites (the triangle path's bilinear rows), large enough that positions
// are stepped over hundreds of pixels; quarter and half turns put many positions on whole numbers,
// where the exact sums decide; texture coordinates beyond the texture wrap or clamp; plain, tinted
// and faded; as a quad in the runner's order (rows over both triangles) and as two triangles drawn
// apart; from a texture one texel wide too. Every level and thread count gives the scalar pixels.
TEST(LinearTurnedSprites, EveryLevelGivesTheScalarPixels) {
  struct Case {
    TurnedSprite sprite;
    bool clamp, apart, thin = false;
  };
  const float quarter = 1.5707963f;
  const uint32_t white = 0xFFFFFFFFu;
  const Case cases[] = {
      {{0.3f, 14.0f, 1.0f, white}, false, false},           {{-1.2f, 9.0f, 3.0f, 0xC080FF80u}, true, false},
      {{quarter, 12.0f, 1.0f, white}, false, false},        {{2 * quarter, 15.0f, 2.0f, white}, true, false},
      {{0.9f, 3.0f, 8.0f, 0xFFFF8040u}, false, false},      {{0.3f, 10.0f, 1.0f, 0x80FFFFFFu}, false, true},
      {{-quarter / 2, 11.0f, 1.0f, white}, true, false},    {{2.5f, 7.0f, 1.5f, 0xE0A0C0FFu}, false, true},
      {{0.7f, 8.0f, 2.0f, 0xC0FFFFFFu}, false, false, true}};
  for (const Case& k : cases) {
    auto draw = [&k] {
      DeviceFixture f(300, 280);
      f.Setup2D();
      f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
      std::vector<uint32_t> column(16);
      for (int y = 0; y < 16; y++) column[(size_t)y] = SpriteTexels()[(size_t)y * 16 + 9];
      IDirect3DTexture9* t = k.thin ? f.MakeTexture(1, 16, column) : f.MakeTexture(16, 16, SpriteTexels());
      f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      const DWORD address = k.clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
      f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
      f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
      std::vector<VertexPCT> q = TurnedQuad(k.sprite);
      if (k.apart) {                // not the runner's quad order: each triangle's rows on their own
        const VertexPCT c3 = q[4];  // corners 0, 1, 2 | 0, 2, 3
        q[3] = q[0];
        q[4] = q[2];
        q[5] = c3;
      }
      return DrawPair(f, t, q.data());
    };
    const std::string what = "angle " + std::to_string(k.sprite.angle);
    EXPECT_GT(CountNot(ExpectScalarPixelsAtEveryLevel(draw, what), kGrey), 2000u) << what;
  }
}

// Turned, tinted, linear-filtered quads of textures that are clear but for a small part (a streak of
// rain: a bar across the middle of a square), many to a draw as particles are drawn: the rows
// are cut to the pixels near the texels that are not clear. Shrunk as rain is and enlarged; at
// angles near and on a quarter turn; the texels seen reaching the texture's edges (where clamping
// repeats them outward), one texel alone, none at all; clamped and wrapped; cut by the target's
// edges. Every level and thread count gives the scalar pixels.
TEST(LinearTurnedStreaks, EveryLevelGivesTheScalarPixels) {
  struct Texture {
    const char* name;
    int x0, x1, y0, y1;
  };  // the texels seen: [x0, x1] x [y0, y1]
  const Texture textures[] = {{"bar", 4, 59, 27, 36},
                              {"bar at the edges", 0, 63, 54, 63},
                              {"one texel", 31, 31, 12, 12},
                              {"upright bar at the left", 0, 5, 3, 60},
                              {"nothing seen", 1, 0, 1, 0}};
  struct Case {
    float angle, width, height;
    uint32_t tint;
    bool wrapU, wrapV;
  };
  const float quarter = 1.5707963f;
  const Case cases[] = {{1.31f, 19.0f, 16.5f, 0x66C0C0C0u, false, false},
                        {quarter, 18.0f, 18.0f, 0x66C0C0C0u, false, false},
                        {-0.2f, 23.5f, 14.2f, 0xFFFFFFFFu, false, false},
                        {2.9f, 150.0f, 120.0f, 0xC080FF80u, false, false},
                        {1.7f, 40.0f, 60.0f, 0xE0FFFFFFu, true, false},
                        {0.6f, 31.0f, 28.0f, 0xFFFF8040u, false, true},
                        {2 * quarter, 26.0f, 21.0f, 0x66C0C0C0u, false, false}};
  for (const Texture& t : textures) {
    size_t drawn = 0;  // over the cases: a texel alone may fall between a shrunk quad's pixels
    for (const Case& k : cases) {
      auto draw = [&t, &k] {
        const int kW = 260, kH = 200, kSize = 64;
        DeviceFixture f(kW, kH);
        f.Setup2D();
        f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
        std::vector<uint32_t> texels((size_t)kSize * kSize);
        for (int y = 0; y < kSize; y++)
          for (int x = 0; x < kSize; x++) {
            const bool seen = x >= t.x0 && x <= t.x1 && y >= t.y0 && y <= t.y1;
            const uint32_t a = seen ? 0x60u + (uint32_t)((x * 7 + y * 5) % 160) : 0u;
            texels[(size_t)y * kSize + x] =
                (a << 24) | (uint32_t)(x * 4) << 16 | (uint32_t)(y * 4) << 8 | (uint32_t)(x ^ y) * 3;
          }
        f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, k.wrapU ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
        f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, k.wrapV ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
        // Quads about the target, the first and last cut by its edges, each turned a little more.
        std::vector<VertexPCT> q;
        const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
        for (int i = 0; i < 12; i++) {
          const float cx = -6.0f + (float)(i % 4) * 85.3f, cy = -4.0f + (float)(i / 4) * 101.7f;
          const float a = k.angle + 0.013f * (float)i, ca = std::cos(a), sa = std::sin(a);
          const float lx[4] = {-k.width / 2, k.width / 2, k.width / 2, -k.width / 2};
          const float ly[4] = {-k.height / 2, -k.height / 2, k.height / 2, k.height / 2};
          VertexPCT c[4];
          for (int j = 0; j < 4; j++)
            c[j] = {cx + lx[j] * ca - ly[j] * sa, cy + lx[j] * sa + ly[j] * ca, 0, k.tint, u[j], v[j]};
          q.insert(q.end(), {c[0], c[1], c[2], c[2], c[3], c[0]});
        }
        IDirect3DTexture9* tex = f.MakeTexture(kSize, kSize, texels);
        f.dev->SetTexture(0, tex);
        BlendBySourceAlpha(f);
        f.dev->SetFVF(kFvfPCT);
        f.dev->BeginScene();
        // Twice: the second draw reads the texture's padded copy (made once a texture is asked
        // for it again unchanged), which tells the texels seen.
        for (int i = 0; i < 2; i++)
          f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)q.size() / 3, q.data(), sizeof(VertexPCT));
        f.dev->EndScene();
        f.dev->SetTexture(0, nullptr);
        tex->Release();
        return f.Pixels();
      };
      const std::string what = std::string(t.name) + ", angle " + std::to_string(k.angle);
      drawn += CountNot(ExpectScalarPixelsAtEveryLevel(draw, what), kGrey);
    }
    if (t.x0 <= t.x1)
      EXPECT_GT(drawn, 0u) << t.name;
    else
      EXPECT_EQ(drawn, 0u) << t.name;
  }
}

// One picture placed on texture pages at different places (and on pages of different sizes, as the
// data builder packs pictures), drawn the same way from each: scaled by factors whose texel steps
// are not exact in binary, at whole, half and quarter pixels (so many positions land exactly on a
// texel's edge, where a sum's last bit decides), upright, turned a quarter (texture coordinates
// running down the screen) and turned by an angle, as two triangles apart and with a perspective
// (vertices of different w), filtered and point sampled, plain and tinted. Every placement gives the
// same pixels, clamped or wrapped at the page's edges, as the data builder leaves a clear texel all
// round each picture: the sampler's positions for a picture do not depend on where it lies (the
// page's texture coordinates are whole texels over a power of two, exact in float and double), which
// packing the game's pictures by texture group relies on.
TEST(PicturesOnPages, SampleAlikeWhereverThePictureLies) {
  constexpr int kPw = 13, kPh = 11;  // the picture, a clear texel around it on its page
  std::vector<uint32_t> picture((size_t)kPw * kPh);
  for (int y = 0; y < kPh; y++)
    for (int x = 0; x < kPw; x++) {
      const uint32_t a = 0x30 + (uint32_t)(x * 53 + y * 29) % 0xD0;
      picture[(size_t)y * kPw + x] = a << 24 | (uint32_t)((x * 0x47 + y * 0x15) & 0xFF) << 16 |
                                     (uint32_t)((0xF0 - x * 0x3B) & 0xFF) << 8 |
                                     (uint32_t)((y * 0x57 + 9) & 0xFF);
    }
  struct Place {
    int pageW, pageH, x, y;
  };
  const Place places[] = {
      {16, 16, 1, 1}, {64, 32, 40, 17}, {256, 256, 131, 77}, {1024, 1024, 1000, 517}, {1024, 512, 587, 300}};
  struct Draw {
    bool linear;
    uint32_t tint;
    float x, y, scale;  // top left, pixels a texel
    int form;  // 0 upright, 1 a quarter turn, 2 turned by an angle, 3 two triangles apart, 4 perspective
  };
  std::vector<Draw> draws;
  const float scales[] = {1.5f, 3.0f, 1.25f, 0.75f, 2.2f};
  const float fractions[] = {0.0f, 0.5f, 0.25f};
  constexpr int kCell = 44, kColumns = 15;
  for (int form = 0; form < 5; form++)
    for (float scale : scales)
      for (float fraction : fractions)
        for (bool linear : {true, false}) {
          const int k = (int)draws.size();
          draws.push_back({linear, k % 3 == 1 ? 0xC080FF80u : 0xFFFFFFFFu,
                           (float)(k % kColumns * kCell + 2) + fraction,
                           (float)(k / kColumns * kCell + 2) + fraction, scale, form});
        }
  const int kW = kColumns * kCell, kH = ((int)draws.size() + kColumns - 1) / kColumns * kCell;
  auto drawFrom = [&](const Place& at) {
    DeviceFixture f((UINT)kW, (UINT)kH);
    f.Setup2D();
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGrey, 1.0f, 0);
    std::vector<uint32_t> page((size_t)at.pageW * at.pageH, 0);
    for (int y = 0; y < kPh; y++)
      for (int x = 0; x < kPw; x++)
        page[(size_t)(at.y + y) * at.pageW + at.x + x] = picture[(size_t)y * kPw + x];
    IDirect3DTexture9* t = f.MakeTexture((UINT)at.pageW, (UINT)at.pageH, page);
    f.dev->SetTexture(0, t);
    f.TextureBlending(true);
    BlendBySourceAlpha(f);
    // The runner's texture coordinates: page texels times the page's reciprocal, in float.
    const float rw = 1.0f / (float)at.pageW, rh = 1.0f / (float)at.pageH;
    const float uL = (float)at.x * rw, uR = (float)(at.x + kPw) * rw;
    const float vT = (float)at.y * rh, vB = (float)(at.y + kPh) * rh;
    f.dev->BeginScene();
    for (const Draw& d : draws) {
      const DWORD filter = d.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
      f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
      f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
      // Clamped or wrapped at the page's edges: the picture's clear surround is all either reads.
      const DWORD address = (&d - draws.data()) % 4 < 2 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
      f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
      f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
      // Corners top left, top right, bottom right, bottom left.
      const float w = kPw * d.scale, h = (d.form == 1 ? kPw : kPh) * d.scale;
      float px[4] = {d.x, d.x + w, d.x + w, d.x}, py[4] = {d.y, d.y, d.y + h, d.y + h};
      float u[4] = {uL, uR, uR, uL}, v[4] = {vT, vT, vB, vB};
      if (d.form == 1) {  // u runs down, v across from the right: a picture turned a quarter
        const float tu[4] = {uL, uL, uR, uR}, tv[4] = {vB, vT, vT, vB};
        for (int i = 0; i < 4; i++) u[i] = tu[i], v[i] = tv[i];
        px[1] = px[2] = d.x + kPh * d.scale;
      }
      if (d.form == 2) {
        const float ca = std::cos(0.4f), sa = std::sin(0.4f), cx = d.x + 20, cy = d.y + 20;
        for (int i = 0; i < 4; i++) {
          const float lx = px[i] - d.x - w / 2, ly = py[i] - d.y - h / 2;
          px[i] = cx + lx * ca - ly * sa;
          py[i] = cy + lx * sa + ly * ca;
        }
      }
      if (d.form == 4) {
        struct VertexRhw {
          float x, y, z, rhw;
          uint32_t c;
          float u, v;
        };
        const float rhw[4] = {1.0f, 0.8f, 0.5f, 0.7f};
        VertexRhw c[4];
        for (int i = 0; i < 4; i++) c[i] = {px[i], py[i], 0.5f, rhw[i], d.tint, u[i], v[i]};
        const VertexRhw q[6] = {c[0], c[1], c[2], c[2], c[3], c[0]};
        f.dev->SetFVF(0x144);  // pretransformed position, colour, one texture coordinate pair
        f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q, sizeof(VertexRhw));
        continue;
      }
      VertexPCT c[4];
      for (int i = 0; i < 4; i++) c[i] = {px[i], py[i], 0, d.tint, u[i], v[i]};
      const VertexPCT quad[6] = {c[0], c[1], c[2], c[2], c[3], c[0]};
      const VertexPCT apart[6] = {c[0], c[1], c[2], c[0], c[2], c[3]};
      f.dev->SetFVF(kFvfPCT);
      f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, d.form == 3 ? apart : quad, sizeof(VertexPCT));
    }
    f.dev->EndScene();
    f.dev->SetTexture(0, nullptr);
    t->Release();
    return f.Pixels();
  };
  for (int level : {2, 0}) {
    std::vector<std::vector<uint32_t>> drawn;
    for (const Place& at : places) drawn.push_back(PixelsAt(level, 1, [&] { return drawFrom(at); }));
    EXPECT_GT(CountNot(drawn[0], kGrey), (size_t)draws.size() * 100) << "the pictures are there";
    for (size_t k = 1; k < drawn.size(); k++) {
      size_t differ = 0, first = 0;
      for (size_t i = 0; i < drawn[k].size(); i++)
        if (drawn[k][i] != drawn[0][i] && differ++ == 0) first = i;
      EXPECT_EQ(0u, differ) << "level " << level << ", the picture at " << places[k].x << "," << places[k].y
                            << " on a page of " << places[k].pageW << " x " << places[k].pageH
                            << ", first at (" << first % kW << "," << first / kW << ")";
    }
  }
}

}  // namespace
}  // namespace gfxtest
