// 3D primitives written vertex by vertex and the ready-made shapes (block, cylinder, cone, ellipsoid,
// wall, floor). Vertices collect in one store of 1,001 VertexPNCT; a primitive longer than the store
// is handed on in pieces, strips and fans continuing across pieces. While a model is being recorded
// the pieces go to the recorder instead of the batcher. Main thread only.
#pragma once
#include <cstdint>

#include "gfx/batch.h"

constexpr int kD3DPrimStoreSize = 1001;

struct D3DPrimitiveStore {
  VertexPNCT verts[kD3DPrimStoreSize];
  int32_t count = 0;
  int32_t kind = 0;
  int32_t texture = -1;  // texture id, -1 for none
  // When the texture came as a texture-page entry: the entry's rectangle on its page, copied (the
  // entry may go before the vertices do).
  bool hasEntry = false;
  float entryX = 0, entryY = 0, entryWidth = 0, entryHeight = 0;
  float pageWidth = 1.0f, pageHeight = 1.0f;
  int32_t threshold = 0;
};
extern D3DPrimitiveStore g_D3DPrims;

// texture: a texture id, -1 for none, or a texture-page entry handle; anything else draws untextured.
void GR_D3D_PrimitiveBegin(int32_t kind, int64_t texture);
void GR_D3D_PrimitiveEnd();
void GR_D3D_Vertex(float x, float y, float z);
void GR_D3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void GR_D3D_VertexTexture(float x, float y, float z, float u, float v);
void GR_D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void GR_D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour,
                               float alpha);
void GR_D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u,
                                      float v, uint32_t colour, float alpha);

void GR_D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                      float hrepeat, float vrepeat);
void GR_D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                         float hrepeat, float vrepeat, bool closed, int32_t steps);
void GR_D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                     float hrepeat, float vrepeat, bool closed, int32_t steps);
void GR_D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                          float hrepeat, float vrepeat, int32_t steps);
void GR_D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                     float hrepeat, float vrepeat);
void GR_D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                      float hrepeat, float vrepeat);

// The vertex colour a script colour and alpha give here: its lowest bit set, so that recorded models
// can tell coloured vertices from those that took the draw colour.
uint32_t GR_D3D_ScriptColour(uint32_t colour, float alpha);
// The draw colour as uncoloured vertices carry it (lowest bit cleared).
uint32_t GR_D3D_DrawColour();

// Where primitive ends reserve batch room (GR_D3D_AllocVerts unless a test watches); null restores.
using D3DPrimAllocFn = uint8_t* (*)(int kind, CD3DTexture* texture, uint32_t format, int n);
void GR_D3D_SetPrimitiveAllocHook(D3DPrimAllocFn fn);
