// What fonts, backgrounds and paths need of the texture table and the renderer, as plugs that the
// owners of those layers install. Until they do, textures cannot be made (id -1), sizes are
// unknown and nothing is drawn, so the asset logic runs and is tested without a device.
#pragma once
#include <cstdint>

// The textured vertex of the batch: position, colour 0xAARRGGBB, texture coordinates (24 bytes).
struct AssetVertexPCT {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(AssetVertexPCT) == 24, "vertex layout is shared with the batcher");

struct AssetGfx {
  // A texture from 0xAARRGGBB pixels (w x h, rows of w); returns its id or -1.
  int32_t (*createTexture)(const uint32_t* pixels, int32_t width, int32_t height);
  void (*freeTexture)(int32_t id);
  // The device texture's size (for texture coordinates); false when the id names no texture.
  bool (*textureSize)(int32_t id, int32_t* width, int32_t* height);
  // Replaces the rectangle (x, y, w, h) of the texture with rows of `pitch` pixels.
  void (*updateRegion)(int32_t id, const uint32_t* pixels, int32_t pitch, int32_t x, int32_t y, int32_t w,
                       int32_t h);
  // Reserves `count` triangle-list vertices on the texture; null when the batch cannot take them.
  AssetVertexPCT* (*allocVerts)(int32_t texture, int32_t count);
  // Draws what the batch holds.
  void (*flush)();
  // An untextured line strip of `count` points (x, y pairs) in the current colour and alpha.
  void (*lineStrip)(const float* xy, int32_t count);
  // Draws a rectangle of a texture, the four corners coloured c1..c4 (0xAARRGGBB), rotated by
  // `angle` radians about (x, y): the general quad the colour and part forms go through. By
  // default it is two triangles through allocVerts.
  void (*drawGeneral)(int32_t texture, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                      uint32_t c4);
  // Frames drawn so far.
  int64_t (*frameNumber)();
  // The 2D drawing depth.
  float (*depth)();
  // Reads the rectangle (x, y, w, h) of a texture into `out` (w x h pixels); false when it cannot.
  bool (*readPixels)(int32_t texture, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out);
  // Asks the device to make the texture ready now (backgrounds with their preload option).
  void (*preloadTexture)(int32_t id);
};

void AssetGfx_Set(const AssetGfx& gfx);
// Back to the plugs that make nothing.
void AssetGfx_Reset();
const AssetGfx& AssetGfx_Get();

// Script colour 0x00BBGGRR and alpha 0..1 as a vertex colour 0xAARRGGBB.
uint32_t AssetGfx_VertexColour(uint32_t colour, float alpha);
