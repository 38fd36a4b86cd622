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
// All of the above, in that order.
void RegisterGraphicsFunctions();
