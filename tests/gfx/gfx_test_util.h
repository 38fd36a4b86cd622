// Helpers for the device tests: a device on an off-screen back buffer, the runner's 2D projection,
// vertex records, and golden-picture comparison.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace gfxtest {

using namespace d3d9;

struct VertexPC {
  float x, y, z;
  uint32_t c;
};  // FVF 0x42
struct VertexPCT {
  float x, y, z;
  uint32_t c;
  float u, v;
};  // FVF 0x142
struct VertexPNCT {
  float x, y, z, nx, ny, nz;
  uint32_t c;
  float u, v;
};  // FVF 0x152

constexpr DWORD kFvfPC = 0x42, kFvfPCT = 0x142, kFvfPNCT = 0x152;

// Owns a device with an A8R8G8B8 back buffer of w x h (and a D24S8 depth buffer when asked).
class DeviceFixture {
 public:
  DeviceFixture(UINT w, UINT h, bool depth = false);
  ~DeviceFixture();
  IDirect3DDevice9* dev = nullptr;
  IDirect3D9* d3d = nullptr;
  UINT width, height;

  // The runner's 2D set-up: identity world and view, an orthographic projection of (0,0)-(w,h) with
  // the half-pixel correction, lighting and culling off, z off.
  void Setup2D();
  // Sets texture stage 0 for modulate (on) or select-texel (off).
  void TextureBlending(bool on);
  // A texture from 0xAARRGGBB pixels, row by row.
  IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<uint32_t>& pixels);
  // An axis-aligned textured quad as two triangles (6 vertices, triangle list).
  void Quad(float x0, float y0, float x1, float y1, uint32_t color, float u0 = 0, float v0 = 0, float u1 = 1,
            float v1 = 1);
  // The back buffer's pixel at (x, y).
  uint32_t Pixel(int x, int y);
  std::vector<uint32_t> Pixels();
};

D3DMATRIX Identity();
D3DMATRIX Ortho2D(float w, float h, bool halfPixel = true);

// Compares the back buffer (or any colour surface) with tests/golden/<name>.png. With
// KQ_UPDATE_GOLDEN=1 in the environment the file is (re)written instead. On a mismatch the picture
// is written beside the expected one as <name>.actual.png. Returns an empty string when equal, else why not.
std::string MatchGolden(IDirect3DSurface9* surface, const std::string& name);
std::string GoldenDir();

// The same for a device's back buffer ("no back buffer" when it has none), and one of its pixels (0 then).
std::string MatchBackBufferGolden(IDirect3DDevice9* dev, const std::string& name);
uint32_t BackBufferPixel(IDirect3DDevice9* dev, int x, int y);

}  // namespace gfxtest
