/*
 * Renders small Direct3D 9 scenes for tests and checks the resulting pixels. A fixture owns the
 * device; its 2D setup must run before quads are placed in pixel coordinates, and the back buffer
 * is then read back one pixel at a time, as a whole, or through a comparison with a stored PNG.
 * The comparison reports by string: empty means a match, otherwise the text says what went wrong.
 * An environment variable switches it from comparing to rewriting the stored pictures.
 */
#include "tests/gfx/gfx_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/d3dx/d3dx9.h"

namespace gfxtest {

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; i++) m.m[i][i] = 1;
  return m;
}

// Maps pixel coordinates with y pointing down to clip space: (0,0) goes to (-1,1) and (w,h) to
// (1,-1). Vectors are rows in Direct3D 9, so the translation sits in row 3.
D3DMATRIX Ortho2D(float w, float h, bool halfPixel) {
  D3DMATRIX m{};
  m.m[0][0] = 2.0f / w;
  m.m[1][1] = -2.0f / h;
  m.m[2][2] = 1.0f;
  m.m[3][0] = -1.0f;
  m.m[3][1] = 1.0f;
  m.m[3][3] = 1.0f;
  // One pixel spans 2/w in clip space, so 1/w is half a pixel; at w = 64 that is 1/64. Direct3D 9
  // puts pixel centres on whole coordinates, and this shift left and up lines texels up with
  // pixels.
  if (halfPixel) {
    m.m[3][0] -= 1.0f / w;
    m.m[3][1] += 1.0f / h;
  }
  return m;
}

DeviceFixture::DeviceFixture(UINT w, UINT h, bool depth) : width(w), height(h) {
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = w;
  pp.BackBufferHeight = h;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.BackBufferCount = 1;
  // The copy swap effect keeps the back buffer's contents across Present and requires a back
  // buffer count of 1.
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = 1;
  pp.EnableAutoDepthStencil = depth;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x42, &pp, &dev);
}

DeviceFixture::~DeviceFixture() {
  if (dev) dev->Release();
  if (d3d) d3d->Release();
}

void DeviceFixture::Setup2D() {
  D3DMATRIX id = Identity(), proj = Ortho2D((float)width, (float)height);
  dev->SetTransform(D3DTS_WORLD, &id);
  dev->SetTransform(D3DTS_VIEW, &id);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Without a depth test, quads layer in the order they are drawn.
  dev->SetRenderState(D3DRS_ZENABLE, 0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  TextureBlending(true);
}

// The setting stays on the device until the next call. When off, vertex colour and alpha are
// ignored and argument 1, the texture, passes through alone.
void DeviceFixture::TextureBlending(bool on) {
  if (on) {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  } else {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  }
}

// Takes w * h tightly packed ARGB values, top row first. Returns null if creation fails; otherwise
// the caller must release the texture.
IDirect3DTexture9* DeviceFixture::MakeTexture(UINT w, UINT h, const std::vector<uint32_t>& pixels) {
  IDirect3DTexture9* t = nullptr;
  if (FAILED(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  // Copies by row because the locked pitch may exceed w * 4 bytes.
  for (UINT y = 0; y < h; y++)
    memcpy((uint8_t*)lr.pBits + (size_t)y * lr.Pitch, &pixels[(size_t)y * w], w * 4);
  t->UnlockRect(0);
  return t;
}

void DeviceFixture::Quad(float x0, float y0, float x1, float y1, uint32_t c, float u0, float v0, float u1,
                         float v1) {
  // Two triangles share the edge from top right to bottom left, both wound the same way.
  VertexPCT v[6] = {{x0, y0, 0, c, u0, v0}, {x1, y0, 0, c, u1, v0}, {x0, y1, 0, c, u0, v1},
                    {x1, y0, 0, c, u1, v0}, {x1, y1, 0, c, u1, v1}, {x0, y1, 0, c, u0, v1}};
  dev->SetFVF(kFvfPCT);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(VertexPCT));
}

uint32_t DeviceFixture::Pixel(int x, int y) {
  IDirect3DSurface9* bb = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  uint32_t p = ((const uint32_t*)bb->Row(y))[x];
  bb->Release();
  return p;
}

// The result has no row padding, so pixel (x, y) is at index y * width + x.
std::vector<uint32_t> DeviceFixture::Pixels() {
  IDirect3DSurface9* bb = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  std::vector<uint32_t> out((size_t)bb->width * bb->height);
  for (UINT y = 0; y < bb->height; y++) memcpy(&out[(size_t)y * bb->width], bb->Row((int)y), bb->width * 4);
  bb->Release();
  return out;
}

std::string MatchBackBufferGolden(IDirect3DDevice9* dev, const std::string& name) {
  IDirect3DSurface9* back = nullptr;
  if (dev) dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  if (!back) return "no back buffer";
  std::string why = MatchGolden(back, name);
  back->Release();
  return why;
}

// Returns 0 on failure, which looks the same as a transparent black pixel.
uint32_t BackBufferPixel(IDirect3DDevice9* dev, int x, int y) {
  IDirect3DSurface9* back = nullptr;
  if (dev) dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  if (!back) return 0;
  D3DLOCKED_RECT lr;
  uint32_t v = 0;
  if (back->LockRect(&lr, nullptr, 0) == 0) {
    // Pitch counts bytes, so the row offset is added to a byte pointer before the cast to pixels.
    v = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch)[x];
    back->UnlockRect();
  }
  back->Release();
  return v;
}

std::string GoldenDir() {
  const char* src = getenv("KQ_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/golden/";
}

// Demands exact equality, with no tolerance per channel.
std::string MatchGolden(IDirect3DSurface9* s, const std::string& name) {
  std::string path = GoldenDir() + name + ".png";
  const char* update = getenv("KQ_UPDATE_GOLDEN");
  // Just the exact value "1" triggers an update, and then nothing is compared.
  if (update && strcmp(update, "1") == 0) {
    return SUCCEEDED(SaveSurfaceToPng(s, path.c_str())) ? "" : "cannot write " + path;
  }
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string actual = GoldenDir() + name + ".actual.png";
  // A missing file and an empty one both end here, since a failed open yields no bytes.
  if (bytes.empty()) {
    SaveSurfaceToPng(s, actual.c_str());
    return "no golden picture " + path + " (run with KQ_UPDATE_GOLDEN=1 to make it)";
  }
  // The expected picture goes through the image loader into a texture of a scratch device.
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 1;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  IDirect3DDevice9* dev = nullptr;
  d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x42, &pp, &dev);
  IDirect3DTexture9* tex = nullptr;
  HRESULT hr = d3dx::D3DXCreateTextureFromFileInMemory(dev, bytes.data(), (UINT)bytes.size(), &tex);
  std::string why;
  if (FAILED(hr)) {
    why = "cannot read " + path + ": " + d3dx::LastImageError();
  } else if (tex->level->width != s->width || tex->level->height != s->height) {
    why = "size differs from " + path;
  } else {
    int diffs = 0;
    char first[160] = "";
    for (UINT y = 0; y < s->height; y++)
      for (UINT x = 0; x < s->width; x++) {
        uint32_t a = ((const uint32_t*)s->Row((int)y))[x];
        // The X8 byte carries no meaning, so it is forced opaque: 0x00336699 compares as
        // 0xFF336699.
        if (s->format == D3DFMT_X8R8G8B8) a |= 0xFF000000u;
        uint32_t e = ((const uint32_t*)tex->level->Row((int)y))[x];
        // The counter rises on mismatches alone, so the text records the first one in row order
        // while the count covers the whole picture.
        if (a != e && diffs++ == 0)
          snprintf(first, sizeof first, "first at (%u,%u): expected %08X, got %08X", x, y, e, a);
      }
    if (diffs) why = std::to_string(diffs) + " pixels differ from " + path + ", " + first;
  }
  if (tex) tex->Release();
  dev->Release();
  d3d->Release();
  // Any failure leaves the rendered picture beside the expected one for viewing.
  if (!why.empty()) SaveSurfaceToPng(s, actual.c_str());
  return why;
}

}  // namespace gfxtest
