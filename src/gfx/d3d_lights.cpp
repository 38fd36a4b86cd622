// The light table and its device side.
#include "gfx/d3d_lights.h"

#include <cmath>

#include "gfx/d3d_device.h"
#include "gfx/render_state.h"

using namespace d3d9;

// Each call writes the light's record in g_Lights first and only then, if there is a device, sends
// the matching fixed-function light, material or render state, so the table is filled even without
// one. Defining a light does not switch it on; GR_Light_Enable does that separately. The slot
// index is used unchecked.
GR_LightTable g_Lights;

namespace {
constexpr float kInv255 = 0.003921569f;

// Red is the low byte: 0x000080FF is stored as 1, about 0.502, 0. The top byte is ignored and
// alpha is 1.
void StoreColour(int i, uint32_t c) {
  g_Lights.colour[i][0] = float(c & 0xFF) * kInv255;
  g_Lights.colour[i][1] = float((c >> 8) & 0xFF) * kInv255;
  g_Lights.colour[i][2] = float((c >> 16) & 0xFF) * kInv255;
  g_Lights.colour[i][3] = 1.0f;
}
D3DCOLORVALUE Diffuse(uint32_t c) {
  return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f, 0.0f};
}
}  // namespace

void GR_Light_DefineAmbient(uint32_t colour) {
  g_Lights.ambient = colour;
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev) return;
  D3DMATERIAL9 m{};
  m.Diffuse = m.Ambient = m.Specular = {1, 1, 1, 1};
  m.Emissive = {0, 0, 0, 0};
  m.Power = 1;
  dev->SetMaterial(&m);
  // Direct3D colours keep blue in the low byte, so red and blue change places: 0x00112233 becomes
  // 0x00332211.
  uint32_t swapped = (colour & 0xFF00FF00u) | ((colour & 0xFF) << 16) | ((colour >> 16) & 0xFF);
  dev->SetRenderState(D3DRS_AMBIENT, swapped);
}

void GR_Light_DefineDirection(int i, float dx, float dy, float dz, uint32_t colour) {
  float sum = dx * dx + dy * dy + dz * dz;
  float root = std::sqrt(sum);
  // A zero vector gives a zero direction instead of a division by zero.
  float k = root > 0.0f ? 1.0f / root : 0.0f;
  // The table points towards the light, the device along its rays: (0, 0, -2) gives k = 0.5,
  // stored z 1 and device z -1.
  g_Lights.direction[i][0] = -dx * k;
  g_Lights.direction[i][1] = -dy * k;
  g_Lights.direction[i][2] = -dz * k;
  g_Lights.direction[i][3] = 1.0f;
  StoreColour(i, colour);
  // A slot that held a point light must not keep its old position and range.
  for (float& p : g_Lights.posRange[i]) p = 0.0f;
  g_Lights.kind[i] = 0;
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev) return;
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = Diffuse(colour);
  l.Direction = {dx * k, dy * k, dz * k};
  dev->SetLight(DWORD(i), &l);
}

void GR_Light_DefinePoint(int i, float x, float y, float z, float range, uint32_t colour) {
  g_Lights.posRange[i][0] = x;
  g_Lights.posRange[i][1] = y;
  g_Lights.posRange[i][2] = z;
  g_Lights.posRange[i][3] = range;
  StoreColour(i, colour);
  for (float& d : g_Lights.direction[i]) d = 0.0f;
  g_Lights.kind[i] = 1;
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev) return;
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_POINT;
  l.Diffuse = Diffuse(colour);
  l.Position = {x, y, z};
  l.Range = range;
  l.Attenuation0 = 1.0f;
  // With Attenuation0 at 1, brightness falls as 1 / (1 + d / range), one half at the full range.
  l.Attenuation1 = range > 0.0f ? 1.0f / range : 0.0f;
  dev->SetLight(DWORD(i), &l);
}

void GR_Light_Enable(int i, bool on) {
  g_Lights.enabled[i] = on ? 1.0f : 0.0f;
  if (g_D3D.device) g_D3D.device->LightEnable(DWORD(i), on);
}

void GR_Light_SetLighting(bool on) {
  g_Lights.lighting = on;
  GR_SetLighting(on);
}

uint32_t GR_Light_PackedColour(int i) {
  uint32_t out = 0;
  for (int k = 0; k < 4; k++) {
    float f = g_Lights.colour[i][k] * 255.0f;
    // Clamped before the cast, because converting a float outside the integer's range is
    // undefined.
    uint32_t b = f >= 255.0f ? 255u : f <= 0.0f ? 0u : uint32_t(f);
    out |= b << (8 * k);
  }
  return out;
}
