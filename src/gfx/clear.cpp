/*
 * Clears the bound render targets, either with the device's own clear call or, when
 * g_D3D.manualClears is set, by drawing a quad over the whole target. Neither path runs without a
 * device or when the scene depth is not exactly 1, and the batch is flushed first so that earlier
 * geometry lands under the clear. The quad path borrows the shared render states, matrices and
 * half pixel switch, and puts them back or resets them after the draw.
 */
#include "gfx/clear.h"

#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/device_calls.h"
#include "gfx/render_state.h"
#include "gfx/render_target.h"
#include "gfx/transform.h"

using namespace d3d9;

// Green and alpha stay in place while red and blue trade bytes: 0x80112233 becomes 0x80332211.
// Running it twice gives the input back.
uint32_t GR_ClearColourToDevice(uint32_t c) {
  return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
}

static void (*s_shaderSetAside)() = nullptr;
static void (*s_shaderRestore)() = nullptr;

void GR_SetClearShaderHooks(void (*setAside)(), void (*restore)()) {
  s_shaderSetAside = setAside;
  s_shaderRestore = restore;
}
auto GR_ClearShaderSetAside() -> void (*)() { return s_shaderSetAside; }
auto GR_ClearShaderRestore() -> void (*)() { return s_shaderRestore; }

static void QuadClear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags) {
  IDirect3DDevice9* dev = g_D3D.device;
  IDirect3DSurface9* targets[4] = {};
  int n = 0;
  for (int i = 0; i < g_D3D.maxRenderTargets && i < 4; i++) {
    IDirect3DSurface9* s = nullptr;
    // GetRenderTarget adds a reference to the surface, so every pointer kept here has to be
    // released at the end.
    if (SUCCEEDED(dev->GetRenderTarget(DWORD(i), &s)) && s) targets[n++] = s;
  }
  IDirect3DSurface9* depthSurface = nullptr;
  if (FAILED(dev->GetDepthStencilSurface(&depthSurface))) depthSurface = nullptr;

  Matrix saved[3];
  for (int i = 0; i < 3; i++) GR_D3D_GetMatrix(i, &saved[i]);
  g_States.PushState();
  if (s_shaderSetAside) s_shaderSetAside();
  // Direct3D 9 writes no depth while the depth test is off, so the test stays on with a comparison
  // that passes always; state 4 alone then decides whether depth is written.
  g_States.SetRenderState(1, 1);
  g_States.SetRenderState(9, D3DCMP_ALWAYS);
  g_States.SetRenderState(12, 0);
  g_States.SetRenderState(5, 0);
  g_States.SetRenderState(21, 0);
  g_States.SetRenderState(8, 0);
  g_States.SetRenderState(24, (flags & 1) ? 15 : 0);
  g_States.SetRenderState(4, (flags & 2) ? 1 : 0);
  // The quad also writes the stencil when asked: stencil test always passing, replacing with the
  // reference value through the full write mask.
  if (flags & 4) {
    g_States.SetRenderState(25, 1);
    g_States.SetRenderState(29, D3DCMP_ALWAYS);
    g_States.SetRenderState(28, D3DSTENCILOP_REPLACE);
    g_States.SetRenderState(27, D3DSTENCILOP_REPLACE);
    g_States.SetRenderState(30, stencil);
    g_States.SetRenderState(32, 0xFFFFFFFFu);
  }
  // Off before the identity matrices go in, so the projection gets no correction and corners at -1
  // and 1 meet the target's edges.
  g_Transform.halfPixelOffset = false;
  Matrix id;
  Matrix_Identity(&id);
  for (int i = 0; i < 3; i++) GR_D3D_SetMatrix(i, id);
  GR_MarkViewMatricesDirty();
  if (n > 1) {
    GR_D3D_PushRenderTargets();
    for (int i = 1; i < n; i++) gfxdev::SetRenderTarget(dev, DWORD(i), nullptr);
  }
  uint32_t c = GR_ClearColourToDevice(colour);
  for (int i = 0; i < n; i++) {
    if (n > 1) {
      gfxdev::SetRenderTarget(dev, 0, targets[i]);
      // Depth and stencil go with the first target only, so they are written once however many
      // colour targets there are.
      gfxdev::SetDepthStencilSurface(dev, i == 0 ? depthSurface : nullptr);
    }
    auto* v = reinterpret_cast<VertexPC*>(GR_D3D_AllocVerts(D3DPT_TRIANGLESTRIP, nullptr, 16, 4));
    if (v) {
      v[0] = {-1, -1, depth, c};
      v[1] = {-1, 1, depth, c};
      v[2] = {1, -1, depth, c};
      v[3] = {1, 1, depth, c};
    }
    GraphicsFlush();
  }
  if (n > 1) GR_D3D_PopRenderTargets();
  for (int i = 0; i < n; i++) targets[i]->Release();
  if (depthSurface) depthSurface->Release();
  g_States.PopState();
  // Restored as saved: the saved projection already carries its correction.
  for (int i = 0; i < 3; i++) GR_D3D_SetMatrix(i, saved[i]);
  GR_MarkViewMatricesDirty();
  if (s_shaderRestore) s_shaderRestore();
  g_Transform.halfPixelOffset = true;
}

void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev || flags == 0 || g_D3D.sceneDepth != 1) return;
  GraphicsFlush();
  if (g_D3D.manualClears) {
    QuadClear(colour, depth, stencil, flags);
    return;
  }
  DWORD f = 0;
  if (flags & 1) f |= D3DCLEAR_TARGET;
  if (flags & 2) f |= D3DCLEAR_ZBUFFER;
  if (flags & 4) f |= D3DCLEAR_STENCIL;
  gfxdev::Clear(dev, f, GR_ClearColourToDevice(colour), 1.0f, 0);
}

void GR_D3D_ClearOutside(uint32_t colour, const int32_t inner[4]) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev || g_D3D.sceneDepth != 1) return;
  if (g_D3D.manualClears) {
    GR_D3D_Clear(colour, 1.0f, 0, 7);
    return;
  }
  GraphicsFlush();
  const int32_t big = 1 << 30;
  const int32_t l = inner[0], t = inner[1], r = inner[2], b = inner[3];
  // Bars above, below, left and right of the inner rectangle, without overlap: for {10, 20, 110,
  // 220} the side bars span only y 20 to 220. The device cuts the huge outer edges to the
  // viewport.
  RECT bars[4] = {{-big, -big, big, t}, {-big, b, big, big}, {-big, t, l, b}, {r, t, big, b}};
  GfxLogCall("Clear", D3DCLEAR_TARGET, GR_ClearColourToDevice(colour), 4);
  dev->Clear(4, bars, D3DCLEAR_TARGET, GR_ClearColourToDevice(colour), 1.0f, 0);
  gfxdev::Clear(dev, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
}
