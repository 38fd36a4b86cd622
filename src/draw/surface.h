// Surfaces: off-screen render-target textures by id (ids are never handed out twice), the view stack
// that a slot-0 target switch saves the view and targets on (over the device's 8-deep target stack),
// drawing a surface as a textured quad and reading its pixels back.
#pragma once
#include <cstdint>
#include <vector>

class CBitmap32;

struct CSurface {
  int32_t id = -1;
  int32_t texture = -1;
  int32_t width = 0, height = 0;
};

constexpr int32_t APP_SURFACE_NONE = (int32_t)0xFEEEDEAD;
// Words per view-stack entry, and the depth at which a push is refused.
constexpr int32_t SURFACE_STACK_ENTRY_WORDS = 14;
constexpr int32_t SURFACE_STACK_LIMIT_WORDS = 497;

int32_t GR_Surface_Create(int32_t w, int32_t h, int32_t id);
int32_t GR_Surface_CreateExt(int32_t w, int32_t h, int32_t id, int32_t format);
CSurface* GR_Surface_Get(int32_t id);
bool GR_Surface_Exists(int32_t id);
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
int32_t GR_Surface_GetTexture(int32_t id);
void GR_Surface_Free(int32_t id, bool force);
bool GR_Surface_Resize(int32_t id, int32_t w, int32_t h);
void GR_Surface_FreeAll();
// The ids of every surface, in table order.
std::vector<int32_t> GR_Surface_Ids();
bool GR_Surface_SetTarget(int32_t slot, int32_t id);
bool GR_Surface_ResetTarget();
// Words on the view stack (0 when balanced).
int32_t GR_Surface_StackDepth();
int32_t GR_Surface_CurrentTarget(int32_t slot);
// A new w x h bitmap of the surface's pixels (0xAARRGGBB words; parts outside the surface are 0), or
// null. The caller owns it.
CBitmap32* GR_Surface_GetPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h);
// Whether a block of w x h pixels read back from a surface may be made: no more pixels than the
// largest texture holds. Scripts give the sizes, and a larger block would only be padding that
// memory cannot hold.
bool GR_Surface_BlockFits(int32_t w, int32_t h);

void GR_Surface_Draw(int32_t id, float x, float y);
void GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha);
void GR_Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha);
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, uint32_t colour, float alpha);
void GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
void GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                          float areaX, float areaY, float areaW, float areaH, uint32_t colour, float alpha);

// Sprite culling against the view is off while the renderer's orthographic flag is set
// (GR_IsOrthographic); each stack entry saves it and the cursor draw sets it around itself.
// Forgets every surface and the counters (start-up of a test, restart).
void GR_Surface_ResetAll();
