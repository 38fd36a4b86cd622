// The drawing built-ins of scripts: draw colour and alpha, shapes and the user primitive, colours,
// blending and the other draw states, text, and the sprite and background drawing families; and the
// direct entries compiled code calls without the table.
#pragma once
#include <cstdint>

class CInstance;

void F_DrawSprite(CInstance* self, int32_t sprite, int32_t frame, float x, float y);
void F_DrawSelf(CInstance* self);
void F_DrawSetFont(int32_t font);
void F_DrawSetHalign(int32_t a);
void F_DrawSetValign(int32_t a);

// shader_enable_corner_id: sprite, background, surface and text drawing mark their corners.
void GR_SetCornerIdFlag(bool on);
bool GR_GetCornerIdFlag();

void Draw_RegisterPrimitiveFunctions();
void Draw_RegisterStateFunctions();
void Draw_RegisterTextFunctions();
void Draw_RegisterSpriteFunctions();
void Draw_RegisterTextureFunctions();
void Draw_RegisterTileFunctions();
void Draw_RegisterSkeletonFunctions();

// Simple effects: kinds 0..11 (explosion .. snow), sizes 0 small, 2 large, anything else medium.
// The particle layer creates them (and registers the three effect built-ins); until it plugs in,
// effects are accepted and create nothing.
struct EffectParticles {
  void (*create)(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
  void (*clear)();
};
void GR_Effect_SetParticles(const EffectParticles* particles);
// False for a kind outside 0..11.
bool GR_Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
void GR_Effect_Clear();
// How much an effect's speeds shrink and its lives grow so it lasts as long at any rate above 30.
float GR_Effect_TimeFactor(float roomSpeed, float fps);
// Path line strips and sprite-font drawing through this layer (after the asset layer's own plugs).
void Draw_InstallAssetHooks();
// All of the above, in that order.
void RegisterGraphicsFunctions();
