/*
 * Keeps a cached copy of the render and sampler states and sends only the differences to the
 * Direct3D 9 device. The GR_ setters write wishes into g_States, where a dirty bit marks each
 * entry that differs from what was last applied; Flush then passes those entries through the
 * translation functions to the device. g_Switches remembers settings such as fog, depth test and
 * repeat in the caller's terms, so that GR_D3D_RestoreStates can replay them. Texture stage states
 * and normal normalisation have no cache entry and go straight to the device.
 */
#include "gfx/render_state.h"

#include <cstring>

#include "core/console.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/device_calls.h"
#include "gfx/texture.h"
#include "gfx/transform.h"

using namespace d3d9;

CRenderStateCache g_States;
GR_SwitchState g_Switches;

namespace {

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Indexed by the cache's own entry numbers, not by D3DRS values. Entries 34 and 35 repeat the
// blend factors of 6 and 7, as GR_SetBlend does.
const uint32_t kRenderDefaults[kRenderEntries] = {
    0, 0, 3, 2, 1, 0,  5, 6, 0, 4, 0, 5, 1,           0,           0, 0, 1, FloatBits(0.0f), FloatBits(1.0f),
    0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6};

const uint32_t kSamplerDefaults[kSamplerStates] = {
    1, 1, 0, 0, 1, FloatBits(0.0f), FloatBits(16.0f), FloatBits(0.0f), 16, 2};

// The set spans two 64-bit words: bit 70 is bit 6 of word 1.
inline bool SamplerBit(const uint64_t* set, int bit) { return (set[bit >> 6] >> (bit & 63)) & 1; }
inline void SetSamplerBit(uint64_t* set, int bit, bool on) {
  if (on)
    set[bit >> 6] |= uint64_t(1) << (bit & 63);
  else
    set[bit >> 6] &= ~(uint64_t(1) << (bit & 63));
}

}  // namespace

// Applied and current are made equal, yet all bits are set dirty, because the device may hold
// something else and Flush must send the defaults. The switches return to their defaults too.
void CRenderStateCache::Reset() {
  for (int i = 0; i < kRenderEntries; i++) appliedRender[i] = currentRender[i] = kRenderDefaults[i];
  for (int s = 0; s < kSamplers; s++)
    for (int t = 0; t < kSamplerStates; t++)
      appliedSampler[s][t] = currentSampler[s][t] = kSamplerDefaults[t];
  renderDirty = (uint64_t(1) << kRenderEntries) - 1;
  samplerDirty[0] = ~uint64_t(0);
  // Bits from 64 upward live in the second word, so this shift needs kSamplers * kSamplerStates to
  // be between 64 and 127.
  samplerDirty[1] = (uint64_t(1) << (kSamplers * kSamplerStates - 64)) - 1;
  std::memset(stack, 0, sizeof(stack));
  depth = 0;
  UpdateAnyDirty();
  g_Switches = GR_SwitchState();
}

// The dirty bit follows the applied value, not the previous one: with 1 applied, setting 0 marks
// the entry and setting 1 again clears it, so a change that is undone before the flush costs no
// device call.
void CRenderStateCache::SetRenderState(int entry, uint32_t value) {
  if (entry < 0 || entry >= kRenderEntries || currentRender[entry] == value) return;
  currentRender[entry] = value;
  if (value != appliedRender[entry])
    renderDirty |= uint64_t(1) << entry;
  else
    renderDirty &= ~(uint64_t(1) << entry);
  UpdateAnyDirty();
}

void CRenderStateCache::SetSamplerState(int sampler, int state, uint32_t value) {
  if (sampler < 0 || sampler >= kSamplers || state < 0 || state >= kSamplerStates) return;
  if (currentSampler[sampler][state] == value) return;
  currentSampler[sampler][state] = value;
  // Flush undoes this numbering with / and %, so both must keep the same layout.
  SetSamplerBit(samplerDirty, sampler * kSamplerStates + state, value != appliedSampler[sampler][state]);
  UpdateAnyDirty();
}

uint32_t CRenderStateCache::GetRenderState(int entry) const {
  return entry < 0 || entry >= kRenderEntries ? 0 : currentRender[entry];
}

uint32_t CRenderStateCache::GetSamplerState(int sampler, int state) const {
  if (sampler < 0 || sampler >= kSamplers || state < 0 || state >= kSamplerStates) return 0;
  return currentSampler[sampler][state];
}

// Saves the wished values, including those not yet flushed. When the stack is full nothing is
// stored and depth stays as it is.
void CRenderStateCache::PushState() {
  if (depth >= kStateStackDepth) {
    ReleaseConsole->Output("GPU state stack has run out of space\n");
    return;
  }
  std::memcpy(stack[depth], currentRender, sizeof(currentRender));
  std::memcpy(stack[depth] + kRenderEntries, currentSampler, sizeof(currentSampler));
  depth++;
}

void CRenderStateCache::PopState() {
  if (depth > 0)
    depth--;
  else
    ReleaseConsole->Output("Attempting to drop below bottom of GPU state stack\n");
  // depth names the next free slot, so it is lowered before the read. Restoring through the
  // setters marks only what differs from the device, and nothing is sent until a flush.
  const uint32_t* e = stack[depth];
  for (int i = 0; i < kRenderEntries; i++) SetRenderState(i, e[i]);
  for (int s = 0; s < kSamplers; s++)
    for (int t = 0; t < kSamplerStates; t++)
      SetSamplerState(s, t, e[kRenderEntries + s * kSamplerStates + t]);
}

// Without a device the dirty bits stay set, so the changes wait until one exists.
void CRenderStateCache::Flush() {
  if (!g_D3D.device) return;
  for (int i = 0; i < kRenderEntries; i++)
    if ((renderDirty >> i) & 1) {
      // Entries that have no device state are still recorded as applied, which keeps them from
      // staying dirty.
      GR_D3D_SetRenderState(i, currentRender[i]);
      appliedRender[i] = currentRender[i];
    }
  for (int bit = 0; bit < kSamplers * kSamplerStates; bit++)
    if (SamplerBit(samplerDirty, bit)) {
      int s = bit / kSamplerStates, t = bit % kSamplerStates;
      GR_D3D_SetSamplerState(s, t, currentSampler[s][t]);
      appliedSampler[s][t] = currentSampler[s][t];
    }
  renderDirty = 0;
  samplerDirty[0] = samplerDirty[1] = 0;
  anyDirty = 0;
}

void CRenderStateCache::ForceFlush() {
  renderDirty = (uint64_t(1) << kRenderEntries) - 1;
  // Forces the states of sampler 0 only; the or keeps the bits of other samplers that were already
  // waiting.
  samplerDirty[0] |= (uint64_t(1) << kSamplerStates) - 1;
  anyDirty = 1;
  Flush();
}

// Writes each entry as four bytes, lowest first, leaving out entry 0, so entry 2 fills bytes 4 to
// 7. The result counts entries, and out needs four times as many bytes.
int CRenderStateCache::WriteRenderStates(uint8_t* out) const {
  for (int i = 1; i < kRenderEntries; i++) {
    uint32_t v = currentRender[i];
    for (int b = 0; b < 4; b++) out[(i - 1) * 4 + b] = uint8_t(v >> (8 * b));
  }
  return kRenderEntries - 1;
}

void CRenderStateCache_ForceFlush() { g_States.ForceFlush(); }
void CRenderStateCache_Reset() { g_States.Reset(); }

// ---- translation to device states ----------------------------------------------------------------

uint32_t GR_MapBlend(uint32_t v) { return v >= 1 && v <= 17 ? v : D3DBLEND_ZERO; }
// Values 1 to 7 match the D3DCMP numbers. 8 is D3DCMP_ALWAYS itself, so the fallback covers it
// along with 0 and anything larger.
uint32_t GR_MapCompare(uint32_t v) { return v >= 1 && v <= 7 ? v : D3DCMP_ALWAYS; }
static uint32_t MapCull(uint32_t v) { return v == 1 ? D3DCULL_CW : v == 2 ? D3DCULL_CCW : D3DCULL_NONE; }
static uint32_t MapFill(uint32_t v) { return v == 1 || v == 2 ? v : D3DFILL_SOLID; }
static uint32_t MapShade(uint32_t v) { return v == 1 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD; }
static uint32_t MapFog(uint32_t v) { return v <= 2 ? v : D3DFOG_LINEAR; }
static uint32_t MapStencilOp(uint32_t v) { return v >= 2 && v <= 8 ? v : D3DSTENCILOP_KEEP; }

// Writes to the device without touching the cache, so calling it outside Flush would leave the
// applied values out of step. Entries without a case, such as 14, 34 and 35, exist only in the
// cache.
void GR_D3D_SetRenderState(int entry, uint32_t v) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev) return;
  D3DRENDERSTATETYPE s;
  uint32_t value = v;
  switch (entry) {
    case 1: s = D3DRS_ZENABLE; break;
    case 2:
      s = D3DRS_FILLMODE;
      value = MapFill(v);
      break;
    case 3:
      s = D3DRS_SHADEMODE;
      value = MapShade(v);
      break;
    case 4: s = D3DRS_ZWRITEENABLE; break;
    case 5: s = D3DRS_ALPHATESTENABLE; break;
    case 6:
      s = D3DRS_SRCBLEND;
      value = GR_MapBlend(v);
      break;
    case 7:
      s = D3DRS_DESTBLEND;
      value = GR_MapBlend(v);
      break;
    case 8:
      s = D3DRS_CULLMODE;
      value = MapCull(v);
      break;
    case 9:
      s = D3DRS_ZFUNC;
      value = GR_MapCompare(v);
      break;
    case 10: s = D3DRS_ALPHAREF; break;
    case 11:
      s = D3DRS_ALPHAFUNC;
      value = GR_MapCompare(v);
      break;
    case 12: s = D3DRS_ALPHABLENDENABLE; break;
    case 13: s = D3DRS_FOGENABLE; break;
    case 15: s = D3DRS_FOGCOLOR; break;
    case 16:
      s = D3DRS_FOGTABLEMODE;
      value = MapFog(v);
      break;
    case 17: s = D3DRS_FOGSTART; break;
    case 18: s = D3DRS_FOGEND; break;
    case 20: s = D3DRS_RANGEFOGENABLE; break;
    case 21: s = D3DRS_LIGHTING; break;
    case 23:
      s = D3DRS_FOGVERTEXMODE;
      value = MapFog(v);
      break;
    case 24:
      s = D3DRS_COLORWRITEENABLE;
      value = v & 0xF;
      break;
    case 25: s = D3DRS_STENCILENABLE; break;
    case 26:
      s = D3DRS_STENCILFAIL;
      value = MapStencilOp(v);
      break;
    case 27:
      s = D3DRS_STENCILZFAIL;
      value = MapStencilOp(v);
      break;
    case 28:
      s = D3DRS_STENCILPASS;
      value = MapStencilOp(v);
      break;
    case 29:
      s = D3DRS_STENCILFUNC;
      value = GR_MapCompare(v);
      break;
    case 30: s = D3DRS_STENCILREF; break;
    case 31: s = D3DRS_STENCILMASK; break;
    case 32: s = D3DRS_STENCILWRITEMASK; break;
    default: return;
  }
  gfxdev::SetRenderState(dev, s, value);
}

// Filters are linear for 1 and point otherwise; addressing wraps for 0 and clamps otherwise.
// States from 4 up are cached but not sent.
void GR_D3D_SetSamplerState(int sampler, int state, uint32_t v) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev || sampler < 0 || sampler >= kSamplers) return;
  switch (state) {
    case 0:
      gfxdev::SetSamplerState(dev, sampler, D3DSAMP_MAGFILTER, v == 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
      break;
    case 1:
      gfxdev::SetSamplerState(dev, sampler, D3DSAMP_MINFILTER, v == 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
      break;
    case 2:
      gfxdev::SetSamplerState(dev, sampler, D3DSAMP_ADDRESSU, v == 0 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
      break;
    case 3:
      gfxdev::SetSamplerState(dev, sampler, D3DSAMP_ADDRESSV, v == 0 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
      break;
    default: break;
  }
}

// Keeps normals at unit length when the world transform scales them, which would otherwise change
// the lighting.
void GR_D3D_EnableNormalize() {
  if (g_D3D.device) gfxdev::SetRenderState(g_D3D.device, D3DRS_NORMALIZENORMALS, 1);
}

// On multiplies texture by vertex colour: 0.5 and 0.5 give 0.25. Off passes argument 1, the
// texture, through unchanged.
void GR_D3D_SetTextureBlending(bool on) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev) return;
  if (on) {
    gfxdev::SetTextureStageState(dev, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    gfxdev::SetTextureStageState(dev, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    gfxdev::SetTextureStageState(dev, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    gfxdev::SetTextureStageState(dev, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    gfxdev::SetTextureStageState(dev, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    gfxdev::SetTextureStageState(dev, 0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  } else {
    gfxdev::SetTextureStageState(dev, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    gfxdev::SetTextureStageState(dev, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  }
}

// ---- switches ------------------------------------------------------------------------------------

void GR_SetBlend(uint32_t src, uint32_t dst) {
  g_States.SetRenderState(6, src);
  g_States.SetRenderState(34, src);
  g_States.SetRenderState(7, dst);
  g_States.SetRenderState(35, dst);
}

// The numbers are D3DBLEND factors. Mode 1 adds the source weighted by its alpha, mode 3
// multiplies the target by one minus the source colour, so white gives black, and the default is
// ordinary alpha blending.
void GR_SetBlendMode(int mode) {
  switch (mode) {
    case 1: GR_SetBlend(5, 2); break;
    case 2: GR_SetBlend(5, 4); break;
    case 3: GR_SetBlend(1, 4); break;
    default: GR_SetBlend(5, 6); break;
  }
}

void GR_SetColourWrite(bool r, bool g, bool b, bool a) {
  g_States.SetRenderState(24, (r ? 1u : 0u) | (g ? 2u : 0u) | (b ? 4u : 0u) | (a ? 8u : 0u));
}
void GR_SetCulling(bool on) { g_States.SetRenderState(8, on ? 2 : 0); }
void GR_SetZTest(bool on) {
  // The wish is recorded even outside 3D mode, where the test stays off, so that
  // GR_D3D_RestoreStates can apply it later.
  g_Switches.zTestWish = on;
  g_States.SetRenderState(1, on && GR_Is3DMode() ? 1 : 0);
}
void GR_SetZWrite(bool on) { g_States.SetRenderState(4, on ? 1 : 0); }
void GR_SetLighting(bool on) { g_States.SetRenderState(21, on ? 1 : 0); }
void GR_SetShading(bool smooth) { g_States.SetRenderState(3, smooth ? 2 : 1); }
void GR_SetAlphaTest(bool on) {
  // Without a device the request is dropped, not cached as with the other switches.
  if (!g_D3D.device) return;
  g_States.SetRenderState(5, on ? 1 : 0);
}
void GR_SetAlphaTestRef(uint32_t value) { g_States.SetRenderState(10, value); }
bool GR_GetAlphaTestEnable() { return g_States.GetRenderState(5) != 0; }
uint32_t GR_GetAlphaTestRef() { return g_States.GetRenderState(10); }
void GR_SetPerspective(bool on) { g_Switches.perspective = on; }

// Stores the unscaled settings first, for GR_UpdateFogRange and for a later restore. Caps 1
// selects table fog and 2 selects vertex fog with range; any other value turns fog off and clears
// the switch.
static void ApplyFog(bool on, uint32_t vertexColour, float start, float end) {
  g_Switches.fogOn = on;
  g_Switches.fogColour = vertexColour;
  g_Switches.fogStart = start;
  g_Switches.fogEnd = end;
  int caps = GR_D3D_GetFogCaps();
  if (!on || (caps != 1 && caps != 2)) {
    g_States.SetRenderState(13, 0);
    if (caps != 1 && caps != 2) g_Switches.fogOn = false;
    return;
  }
  g_States.SetRenderState(13, 1);
  if (caps == 1) {
    g_States.SetRenderState(16, 3);
  } else {
    g_States.SetRenderState(23, 3);
    g_States.SetRenderState(20, 1);
  }
  g_States.SetRenderState(15, vertexColour);
  GR_UpdateFogRange();
}

void GR_SetFog(bool on, uint32_t colour, int16_t start, int16_t end) {
  // Swaps red and blue and makes the colour opaque: 0x102030 becomes 0xFF302010.
  uint32_t argb = 0xFF000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  ApplyFog(on, argb, float(start), float(end));
}

void GR_UpdateFogRange() {
  const GR_ProjectionRecord& p = GR_GetProjectionRecord();
  float s = g_Switches.fogStart, e = g_Switches.fogEnd;
  // An orthographic projection needs the range as fractions of the near-far depth: near 100, far
  // 1100 and start 350 give 0.25. Starting from the stored distances each time keeps repeated
  // calls from scaling twice.
  if (p.orthographic) {
    double n = p.nearPlane, f = p.farPlane;
    s = float((double(g_Switches.fogStart) - n) / (f - n));
    e = float((double(g_Switches.fogEnd) - n) / (f - n));
  }
  g_States.SetRenderState(17, FloatBits(s));
  g_States.SetRenderState(18, FloatBits(e));
}

void GR_Texture_SetInterpolation(int sampler, bool on) {
  if (sampler < 0 || sampler >= kSamplers) return;
  g_Switches.interpolation[sampler] = on;
  g_States.SetSamplerState(sampler, 0, on ? 1 : 0);
  g_States.SetSamplerState(sampler, 1, on ? 1 : 0);
}
void GR_Texture_SetInterpolationAll(bool on) {
  for (int s = 0; s < kSamplers; s++) GR_Texture_SetInterpolation(s, on);
}
void GR_Texture_SetRepeat(int sampler, bool on) {
  if (sampler < 0 || sampler >= kSamplers) return;
  g_Switches.repeat[sampler] = on;
  g_States.SetSamplerState(sampler, 2, on ? 0 : 1);
  g_States.SetSamplerState(sampler, 3, on ? 0 : 1);
}
void GR_Texture_SetRepeatAll(bool on) {
  for (int s = 0; s < kSamplers; s++) GR_Texture_SetRepeat(s, on);
}
bool GR_Texture_GetRepeat() { return g_Switches.repeat[0]; }
bool GR_Texture_GetInterpolation() { return g_Switches.interpolation[0]; }

void GR_Texture_SetBlending(bool on) {
  // Stage states bypass the cache and act at once, so batched drawing is flushed first under the
  // old setting.
  GraphicsFlush();
  GR_D3D_SetTextureBlending(on);
}

// Replays the settings onto a device whose states were lost. The setters only fill the cache; the
// final forced flush sends them.
void GR_D3D_RestoreStates() {
  if (!g_D3D.device) return;
  GR_D3D_EnableNormalize();
  g_States.SetRenderState(12, 1);
  g_States.SetRenderState(1, GR_Is3DMode() && g_Switches.zTestWish ? 1 : 0);
  ApplyFog(g_Switches.fogOn, g_Switches.fogColour, g_Switches.fogStart, g_Switches.fogEnd);
  GR_Texture_SetBaseStage(0);
  GR_Texture_Bind(0, nullptr);
  GR_Texture_SetInterpolationAll(g_D3D.interpolate);
  GraphicsFlush();
  GR_D3D_SetTextureBlending(true);
  // The repeat setting of sampler 0 is spread to all samplers.
  GR_Texture_SetRepeatAll(g_Switches.repeat[0]);
  // A plain flush would skip entries whose cached applied value still equals the wish, although
  // the device no longer holds it.
  g_States.ForceFlush();
}
