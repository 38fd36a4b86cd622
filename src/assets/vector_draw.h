// Drawing vector sprites: the frame's display objects are placed by their matrices, each shape's
// pre-cut triangles are transformed and coloured (solid, gradient or bitmap fills and lines), an
// anti-aliasing fringe is added while it is switched on, and clip layers are made with the stencil
// buffer (a mask increments it, the objects it clips draw where it equals the number of open
// masks, and the mask is drawn again with decrement when it closes). Plus the single-shape forms
// behind draw_shape and collision_shape.
#pragma once
#include <cstdint>

class CSprite;
class CD3DTexture;

// The anti-aliasing switch (off at start) and level (0..1, 1 at start) of vector drawing.
void Vector_SetAntiAlias(bool on);
bool Vector_GetAntiAlias();
void Vector_SetAntiAliasLevel(float level);
float Vector_GetAntiAliasLevel();

// One frame (wrapped into the frame count) with the sprite's origin, scale, angle in degrees, the
// colour 0x00BBGGRR and alpha.
void Vector_Draw(CSprite* sprite, int32_t frame, float xorigin, float yorigin, float x, float y, float xscale,
                 float yscale, float angle, uint32_t colour, float alpha);
// The frame tiled over an area; nothing when a scale is 0.
void Vector_DrawTiled(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale,
                      bool horizontal, bool vertical, float areaLeft, float areaTop, float areaWidth,
                      float areaHeight, uint32_t colour, float alpha);

// Most clip masks draw_shape keeps pending; a further mask is refused (false, nothing drawn).
constexpr int32_t kVectorMaxPendingMasks = 256;
// draw_shape: id -1 begins a sequence, -2 ends it (undoing the masks still pending); any other id
// draws that shape. False only for a refused mask.
bool Vector_DrawShape(CSprite* sprite, int32_t id, int32_t depth, int32_t clipDepth, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour, uint32_t colour2,
                      float alpha);
int32_t Vector_PendingMasks();
// collision_shape: whether the point lies in a fill triangle of the shape placed so.
bool Vector_CollisionShape(CSprite* sprite, int32_t id, float x, float y, float angle, float xscale,
                           float yscale, float px, float py);

// Where vertices are reserved (GR_D3D_AllocVerts unless a test or fuzz target watches); null
// restores it.
typedef uint8_t* (*Vector_AllocFn)(int kind, CD3DTexture* texture, uint32_t format, int count);
void Vector_SetVertexAllocator(Vector_AllocFn alloc);
// Whether a shader is applied (the shaders install the query at start-up, Shader_Install): untextured
// parts then draw with the sprite's first page texture. Null: never.
void Vector_SetShaderQuery(bool (*applied)());
auto Vector_ShaderQuery() -> bool (*)();  // as installed

// Registers draw_shape, draw_shape_string and collision_shape (vector_builtins.cpp).
void Vector_RegisterShapeFunctions();
