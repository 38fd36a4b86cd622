// The light table: one ambient colour and eight lights (directional or point), kept for shader
// uniforms and sent at the same time to the device's fixed-function lights and material.
#pragma once
#include <cstdint>

struct GR_LightTable {
  int32_t kind[8] = {};        // 0 directional, 1 point
  float posRange[8][4] = {};   // point lights: x, y, z, range
  float direction[8][4] = {};  // directional lights: towards the light, normalised, then 1
  float colour[8][4] = {};     // red, green, blue, alpha (1)
  float enabled[8] = {};
  uint32_t ambient = 0xFFFFFFFFu;  // script colour, red in the low byte
  bool lighting = false;
};
extern GR_LightTable g_Lights;

// The index checks and their message are the built-ins'; these take an index from 0 to 7.
void GR_Light_DefineAmbient(uint32_t colour);
void GR_Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour);
void GR_Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour);
void GR_Light_Enable(int index, bool on);
void GR_Light_SetLighting(bool on);
// The colour of a light as draw_light_get gives it (bytes red, green, blue, alpha from the low one).
uint32_t GR_Light_PackedColour(int index);
