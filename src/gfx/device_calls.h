// The device calls the renderer makes, each one a thin forward to the software device that can also
// be written to a call log. Tests switch the log on to see exactly which calls reached the device and
// in which order (draw calls, state sets, locks, transforms); the program never does.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"

// One logged call. What a to d hold depends on the method, in the order its wrapper passes them,
// and unused ones are 0. Pointers are stored as numbers, good for comparing but not for following,
// since the object may be gone. The name is not copied, so it has to outlive the log.
struct GfxDeviceCall {
  const char* name;  // the device method, e.g. "DrawPrimitive"
  uint64_t a, b, c, d;
};

// Null (the default) records nothing.
extern std::vector<GfxDeviceCall>* g_GfxCallLog;

// The wrappers log before they call the device, so a call that fails is in the log too, and its
// result is not.
inline void GfxLogCall(const char* name, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0) {
  if (g_GfxCallLog) g_GfxCallLog->push_back({name, a, b, c, d});
}

namespace gfxdev {
using namespace d3d9;

inline HRESULT SetRenderState(IDirect3DDevice9* dev, D3DRENDERSTATETYPE s, DWORD v) {
  GfxLogCall("SetRenderState", s, v);
  return dev->SetRenderState(s, v);
}
inline HRESULT SetSamplerState(IDirect3DDevice9* dev, DWORD sampler, D3DSAMPLERSTATETYPE s, DWORD v) {
  GfxLogCall("SetSamplerState", sampler, s, v);
  return dev->SetSamplerState(sampler, s, v);
}
inline HRESULT SetTextureStageState(IDirect3DDevice9* dev, DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) {
  GfxLogCall("SetTextureStageState", stage, s, v);
  return dev->SetTextureStageState(stage, s, v);
}
inline HRESULT SetTexture(IDirect3DDevice9* dev, DWORD stage, IDirect3DTexture9* t) {
  GfxLogCall("SetTexture", stage, reinterpret_cast<uintptr_t>(t));
  return dev->SetTexture(stage, t);
}
inline HRESULT SetFVF(IDirect3DDevice9* dev, DWORD fvf) {
  GfxLogCall("SetFVF", fvf);
  return dev->SetFVF(fvf);
}
// The stream number is fixed at 0 and not logged; the first logged value is the buffer.
inline HRESULT SetStreamSource(IDirect3DDevice9* dev, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) {
  GfxLogCall("SetStreamSource", reinterpret_cast<uintptr_t>(vb), offset, stride);
  return dev->SetStreamSource(0, vb, offset, stride);
}
// Both start and count are logged as given: start is a vertex, count a number of primitives, not
// of vertices.
inline HRESULT DrawPrimitive(IDirect3DDevice9* dev, D3DPRIMITIVETYPE kind, UINT start, UINT count) {
  GfxLogCall("DrawPrimitive", kind, start, count);
  return dev->DrawPrimitive(kind, start, count);
}
// The vertex pointer is left out of the log.
inline HRESULT DrawPrimitiveUP(IDirect3DDevice9* dev, D3DPRIMITIVETYPE kind, UINT count, const void* v,
                               UINT stride) {
  GfxLogCall("DrawPrimitiveUP", kind, count, stride);
  return dev->DrawPrimitiveUP(kind, count, v, stride);
}
inline HRESULT CreateVertexBuffer(IDirect3DDevice9* dev, UINT bytes, DWORD usage, DWORD fvf, D3DPOOL pool,
                                  IDirect3DVertexBuffer9** vb) {
  GfxLogCall("CreateVertexBuffer", bytes, usage, fvf, pool);
  return dev->CreateVertexBuffer(bytes, usage, fvf, pool, vb, nullptr);
}
// Logged under the device's own name, Lock. A size of 0 asks for the whole buffer.
inline HRESULT LockVertexBuffer(IDirect3DVertexBuffer9* vb, UINT offset, UINT size, void** p, DWORD flags) {
  GfxLogCall("Lock", reinterpret_cast<uintptr_t>(vb), offset, size, flags);
  return vb->Lock(offset, size, p, flags);
}
// Only the kind of transform is logged, so setting two different matrices leaves identical
// entries.
inline HRESULT SetTransform(IDirect3DDevice9* dev, D3DTRANSFORMSTATETYPE which, const D3DMATRIX* m) {
  GfxLogCall("SetTransform", which);
  return dev->SetTransform(which, m);
}
// vp is read for the log's arguments even when no log is installed, so it must not be null. The
// depth range is not logged.
inline HRESULT SetViewport(IDirect3DDevice9* dev, const D3DVIEWPORT9* vp) {
  GfxLogCall("SetViewport", vp->X, vp->Y, vp->Width, vp->Height);
  return dev->SetViewport(vp);
}
// Passes no rectangles, so the whole viewport is cleared. The depth value is not logged.
inline HRESULT Clear(IDirect3DDevice9* dev, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  GfxLogCall("Clear", flags, colour, stencil);
  return dev->Clear(0, nullptr, flags, colour, z, stencil);
}
inline HRESULT SetRenderTarget(IDirect3DDevice9* dev, DWORD i, IDirect3DSurface9* s) {
  GfxLogCall("SetRenderTarget", i, reinterpret_cast<uintptr_t>(s));
  return dev->SetRenderTarget(i, s);
}
inline HRESULT SetDepthStencilSurface(IDirect3DDevice9* dev, IDirect3DSurface9* s) {
  GfxLogCall("SetDepthStencilSurface", reinterpret_cast<uintptr_t>(s));
  return dev->SetDepthStencilSurface(s);
}
// Always filters linearly. The rectangles, where null means the whole surface, are not logged.
inline HRESULT StretchRect(IDirect3DDevice9* dev, IDirect3DSurface9* src, const RECT* sr,
                           IDirect3DSurface9* dst, const RECT* dr) {
  GfxLogCall("StretchRect", reinterpret_cast<uintptr_t>(src), reinterpret_cast<uintptr_t>(dst));
  return dev->StretchRect(src, sr, dst, dr, D3DTEXF_LINEAR);
}
}  // namespace gfxdev
