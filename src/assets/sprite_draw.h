// What sprite drawing asks of the layers around it: the vector draws (vector_draw.h) and the
// skeleton draw (nothing until its owner plugs it in) and the renderer's 3D-mode and orthographic-projection
// flags.
#pragma once
#include <cstdint>

class CSprite;

struct SpriteDrawHooks {
  // Angles in degrees.
  void (*vectorDraw)(CSprite* sprite, int32_t frame, float xorig, float yorig, float x, float y, float xscale,
                     float yscale, float angle, uint32_t colour, float alpha);
  void (*vectorDrawTiled)(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale,
                          bool horizontal, bool vertical, float areaLeft, float areaTop, float areaWidth,
                          float areaHeight, uint32_t colour, float alpha);
  void (*skeletonDraw)(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale,
                       float angle, uint32_t colour, float alpha);
  bool (*is3DMode)();      // GR_Is3DMode by default
  bool (*orthographic)();  // GR_IsOrthographic by default
};
// Members left null keep their defaults.
void SpriteDraw_SetHooks(const SpriteDrawHooks& hooks);
SpriteDrawHooks SpriteDraw_GetHooks();
void SpriteDraw_ResetHooks();

// Whether a circle of radius r about (x, y) reaches the cull rectangle {left, top, right, bottom}.
bool SpriteDraw_CircleVisible(const int32_t cull[4], float x, float y, float r);
// Whether a circle of radius r about (x, y) may show: it reaches the view's cull rectangle (brought up
// to date first), or a 3D camera looks at the layer. Other things drawn with a bounding circle use it
// to be left out as sprites are.
bool SpriteDraw_InView(float x, float y, float r);
