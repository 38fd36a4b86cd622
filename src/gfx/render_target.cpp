/*
 * Switches the device's render targets and keeps, per slot, the texture bound there. A caller that
 * wants the old targets back pushes first, binds its textures slot by slot, then pops; binding
 * alone saves nothing. A push stores the device's surfaces and the matching textures together, so
 * a pop can restore both the device and the record in s_current. The surfaces in a stack entry
 * carry the references the device's getters added, and the pop releases them.
 */
#include "gfx/render_target.h"

#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/device_calls.h"
#include "gfx/texture.h"

using namespace d3d9;

namespace {

struct TargetEntry {
  IDirect3DSurface9* surfaces[4] = {};
  IDirect3DSurface9* depth = nullptr;
  CD3DTexture* textures[4] = {};
};

CD3DTexture* s_current[4] = {};
TargetEntry s_stack[8];
int s_depth = 0;

// Clamped to the four slots the arrays have and to at least one: a count of 0 gives 1, a count of
// 8 gives 4.
int UsableSlots() {
  int n = g_D3D.maxRenderTargets;
  return n < 1 ? 1 : n > 4 ? 4 : n;
}

}  // namespace

bool GR_D3D_PushRenderTargets() {
  if (s_depth >= 8) return false;
  IDirect3DDevice9* dev = g_D3D.device;
  TargetEntry& e = s_stack[s_depth];
  for (int i = 0; i < UsableSlots(); i++) {
    e.surfaces[i] = nullptr;
    // An unbound slot makes the getter fail; it is saved as null, and the pop then unbinds the
    // slot again.
    if (dev && FAILED(dev->GetRenderTarget(DWORD(i), &e.surfaces[i]))) e.surfaces[i] = nullptr;
    e.textures[i] = s_current[i];
  }
  e.depth = nullptr;
  if (dev && FAILED(dev->GetDepthStencilSurface(&e.depth))) e.depth = nullptr;
  s_depth++;
  return true;
}

bool GR_Texture_SetRenderTarget(int slot, CD3DTexture* t) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev || slot < 0 || slot >= UsableSlots() || !t) return false;
  GraphicsFlush();
  if (GR_Texture_CreateOnDemand()) GR_Texture_EnsureCreated(t);
  HRESULT hr = gfxdev::SetRenderTarget(dev, DWORD(slot), t->renderSurface);
  // The depth surface follows slot 0 alone; binding slots 1 to 3 leaves it as it is.
  if (slot == 0) hr = gfxdev::SetDepthStencilSurface(dev, t->depthSurface);
  s_current[slot] = t;
  t->flags |= TEX_NEEDS_RESOLVE;
  return SUCCEEDED(hr);
}

bool GR_D3D_PopRenderTargets() {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev || s_depth == 0) return false;
  GraphicsFlush();
  s_depth--;
  TargetEntry& e = s_stack[s_depth];
  for (int i = 0; i < UsableSlots(); i++) {
    HRESULT hr = gfxdev::SetRenderTarget(dev, DWORD(i), e.surfaces[i]);
    // Setting null on a slot above 0 only unbinds it, so a failure there is tolerated; other
    // failures end the pop.
    if (FAILED(hr) && !(i > 0 && !e.surfaces[i])) {
      // The rest of the entry is dropped with its references.
      for (int k = i; k < 4; k++) {
        if (e.surfaces[k]) e.surfaces[k]->Release();
        e.surfaces[k] = nullptr;
        e.textures[k] = nullptr;
      }
      if (e.depth) e.depth->Release();
      e.depth = nullptr;
      return false;
    }
    if (e.surfaces[i]) e.surfaces[i]->Release();
    e.surfaces[i] = nullptr;
    s_current[i] = e.textures[i];
    if (e.textures[i]) {
      if (GR_Texture_CreateOnDemand()) GR_Texture_EnsureCreated(e.textures[i]);
      e.textures[i]->flags |= TEX_NEEDS_RESOLVE;
      e.textures[i] = nullptr;
    }
  }
  HRESULT hr = gfxdev::SetDepthStencilSurface(dev, e.depth);
  if (e.depth) e.depth->Release();
  e.depth = nullptr;
  return SUCCEEDED(hr);
}

void GR_D3D_PopAllRenderTargets() {
  // A pop that fails on a live device has still lowered s_depth, so the loop ends. Without a
  // device the depth stays put, hence the break.
  while (s_depth > 0)
    if (!GR_D3D_PopRenderTargets() && !g_D3D.device) break;
}

int GR_RenderTargets_Depth() { return s_depth; }
CD3DTexture* GR_RenderTargets_Current(int slot) { return slot >= 0 && slot < 4 ? s_current[slot] : nullptr; }

bool GR_RenderTargets_IsSaved(const CD3DTexture* t) {
  for (int d = 0; d < s_depth; d++)
    for (int i = 0; i < 4; i++)
      if (s_stack[d].textures[i] == t) return true;
  return false;
}

void GR_RenderTargets_ClearSlotsHolding(const CD3DTexture* t) {
  for (int i = 0; i < 4; i++)
    if (s_current[i] == t) s_current[i] = nullptr;
}

void GR_RenderTargets_ForgetTexture(const CD3DTexture* t) {
  // Only the texture pointers go: the saved surfaces keep their references, and a later pop still
  // restores them.
  GR_RenderTargets_ClearSlotsHolding(t);
  for (int d = 0; d < s_depth; d++)
    for (int i = 0; i < 4; i++)
      if (s_stack[d].textures[i] == t) s_stack[d].textures[i] = nullptr;
}
