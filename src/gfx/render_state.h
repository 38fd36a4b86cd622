// The render-state cache: every fixed-function render and sampler state reaches the device through
// it. Callers set the value they want; an entry is dirty exactly while the wanted value differs from
// the one last sent, any dirty entry ends the open vertex batch, and Flush (run by GraphicsFlush)
// sends the dirty entries. Beside it: the engine-level switches (blend mode, fog, depth test, texture
// filtering and repeat ...) and the translation of entries into device states.
#pragma once
#include <cstdint>

constexpr int kRenderEntries = 36;
constexpr int kSamplers = 8;
constexpr int kSamplerStates = 10;
constexpr int kStateStackDepth = 32;

class CRenderStateCache {
 public:
  CRenderStateCache() { Reset(); }
  void Reset();
  void SetRenderState(int entry, uint32_t value);
  void SetSamplerState(int sampler, int state, uint32_t value);
  uint32_t GetRenderState(int entry) const;
  uint32_t GetSamplerState(int sampler, int state) const;
  void PushState();
  void PopState();
  void Flush();
  void ForceFlush();
  // Render entries 1-35 as 35 little-endian words into out (140 bytes); returns 35.
  int WriteRenderStates(uint8_t* out) const;

  bool AnyDirty() const { return anyDirty != 0; }
  int Depth() const { return depth; }

  uint64_t renderDirty = 0;
  uint64_t samplerDirty[2] = {0, 0};  // bit sampler * 10 + state
  uint32_t appliedRender[kRenderEntries];
  uint32_t appliedSampler[kSamplers][kSamplerStates];
  uint32_t currentRender[kRenderEntries];
  uint32_t currentSampler[kSamplers][kSamplerStates];
  uint32_t anyDirty = 0;
  uint32_t stack[kStateStackDepth][kRenderEntries + kSamplers * kSamplerStates];
  int32_t depth = 0;

 private:
  void UpdateAnyDirty() { anyDirty = (renderDirty | samplerDirty[0] | samplerDirty[1]) != 0; }
};
extern CRenderStateCache g_States;

// Translation of one entry to its device state (nothing for unmapped entries). Needs a device.
void GR_D3D_SetRenderState(int entry, uint32_t value);
void GR_D3D_SetSamplerState(int sampler, int state, uint32_t value);
// The device value an engine value becomes (for tests and the application-surface pass).
uint32_t GR_MapBlend(uint32_t v);
uint32_t GR_MapCompare(uint32_t v);
void GR_D3D_EnableNormalize();
void GR_D3D_SetTextureBlending(bool on);

// Switches.
struct GR_SwitchState {
  bool fogOn = false;
  uint32_t fogColour = 0;  // vertex colour 0xAARRGGBB
  float fogStart = 0.0f, fogEnd = 1.0f;
  bool zTestWish = true;
  bool perspective = true;
  bool interpolation[kSamplers] = {true, true, true, true, true, true, true, true};
  bool repeat[kSamplers] = {};
};
extern GR_SwitchState g_Switches;

void GR_SetBlend(uint32_t src, uint32_t dst);
void GR_SetBlendMode(int mode);
void GR_SetColourWrite(bool r, bool g, bool b, bool a);
void GR_SetCulling(bool on);
void GR_SetZTest(bool on);
void GR_SetZWrite(bool on);
void GR_SetLighting(bool on);
void GR_SetShading(bool smooth);
void GR_SetAlphaTest(bool on);
void GR_SetAlphaTestRef(uint32_t value);
bool GR_GetAlphaTestEnable();
uint32_t GR_GetAlphaTestRef();
void GR_SetPerspective(bool on);
// colour is a script colour 0x00BBGGRR.
void GR_SetFog(bool on, uint32_t colour, int16_t start, int16_t end);
void GR_UpdateFogRange();
void GR_Texture_SetInterpolationAll(bool on);
void GR_Texture_SetInterpolation(int sampler, bool on);
void GR_Texture_SetRepeatAll(bool on);
void GR_Texture_SetRepeat(int sampler, bool on);
bool GR_Texture_GetRepeat();
bool GR_Texture_GetInterpolation();
void GR_Texture_SetBlending(bool on);
void GR_D3D_RestoreStates();
// The runner's names for the cache's global operations.
void CRenderStateCache_ForceFlush();
void CRenderStateCache_Reset();
