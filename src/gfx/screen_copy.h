// Pixels between the device and memory, and between two device surfaces. Pixels are 32-bit
// 0xAARRGGBB words (bytes blue, green, red, alpha), rows packed. Every operation draws the open
// batch first so that what was drawn is in the surfaces. Returned blocks come from the tracking
// allocator; the caller frees them with KQ_FREE.
#pragma once
#include <cstdint>

class CD3DTexture;

// Reads a region of the current render target (the surface in slot 0, else the back buffer). x, y,
// width and height are clipped; the final size is written back.
uint8_t* GR_D3D_GetScreenPixels(int limitWidth, int limitHeight, int x, int y, int* width, int* height);
uint8_t* GR_D3D_GetTexturePixels(CD3DTexture* t, int x, int y, int width, int height);
inline uint8_t* GR_Texture_GetPixels(CD3DTexture* t, int x, int y, int width, int height) {
  return GR_D3D_GetTexturePixels(t, x, y, width, height);
}
void GR_D3D_SetTexturePixels(const uint8_t* pixels, CD3DTexture* t, int x, int y, int width, int height);
void GR_D3D_CopyTextureRegion(CD3DTexture* dst, int dx, int dy, CD3DTexture* src, int sx, int sy, int width,
                              int height);
