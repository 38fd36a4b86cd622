// Drawing whole textures (Texture_*) and texture-page entries (TPE_*): each call turns one image
// and its placement into textured triangles written straight into the renderer's vertex batch, so
// consecutive draws from one page become one draw call. Every call returns false, reserving
// nothing, when the entry is null or its texture id names no live slot of the texture table; true
// otherwise (also when it decides to draw nothing). Angles are radians, colours 0x00BBGGRR script
// colours with an alpha from 0 to 1 unless named otherwise; z is the 2D drawing depth.
#pragma once
#include <cstdint>

struct TPageEntry;
class CD3DTexture;

bool Texture_Draw(int32_t id, float x, float y);
bool TPE_Draw(TPageEntry* entry, float x, float y);
// The entry mapped onto four points: the image's top-left, top-right, bottom-right, bottom-left.
bool TPE_DrawPos(TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                 float y4, uint32_t colour, float alpha);
bool Texture_DrawExt(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha);
bool TPE_DrawExt(TPageEntry* entry, float xorig, float yorig, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha);
// A rectangle of the image with its top-left corner at (x, y). The texture form samples whatever
// the rectangle covers; the entry form takes the rectangle in the whole frame's coordinates and
// clips it to the cropped image.
bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool TPE_DrawPart(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, float angle, uint32_t colour, float alpha);
// As the part forms, with colours for the top-left, top-right, bottom-right and bottom-left corners.
bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4, float alpha);
bool TPE_DrawGeneral(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha);
// The texture repeated over the caller's area (one fan per tile).
bool Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                       bool horizontal, bool vertical, float areaLeft, float areaTop, float areaWidth,
                       float areaHeight, uint32_t colour, float alpha);
// The entry repeated over the renderer's cull rectangle (the area arguments are not read); drawn
// once when neither flag is set or a 3D camera is applied in layer mode.
bool TPE_DrawTiled(TPageEntry* entry, float xorig, float yorig, float x, float y, float xscale, float yscale,
                   bool horizontal, bool vertical, float areaLeft, float areaTop, float areaWidth,
                   float areaHeight, uint32_t colour, float alpha);
// One quad with explicit corners (top-left, top-right, bottom-right, bottom-left), texture rectangle
// and vertex colours 0xAARRGGBB in that order.
bool Texture_EmitQuad(CD3DTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4, float uL, float vT, float uR, float vB, uint32_t c1, uint32_t c2,
                      uint32_t c3, uint32_t c4);

// Corner ids in the lowest colour bits (shader_enable_corner_id).
void TPE_SetCornerIds(bool on);
bool TPE_CornerIds();
uint32_t TPE_ApplyCornerId(uint32_t colour, int corner);

// What the drawing layer provides: the current draw alpha (1 until plugged) and whether a camera
// that is not a plain 2D one is applied in layer mode (false until plugged). Null restores the default.
void TPE_SetDrawAlphaSource(float (*alpha)());
float TPE_DrawAlpha();
void TPE_SetCameraNot2DSource(bool (*not2D)());
bool TPE_CameraNot2D();

// Where vertices are reserved (GR_D3D_AllocVerts unless replaced; tests capture the batch here).
typedef uint8_t* (*TPE_AllocFn)(int kind, CD3DTexture* texture, uint32_t format, int count);
void TPE_SetVertexAllocator(TPE_AllocFn alloc);

// Tiled entry draws stop at this many vertices: a tiny scale would otherwise ask for billions of tiles.
constexpr int64_t kTPE_MaxTiledVerts = int64_t(1) << 24;
