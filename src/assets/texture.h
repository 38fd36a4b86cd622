// The texture table: every image the game draws is a texture named by a small id, the index of its
// TextureSlot. A slot holds the renderer's texture, the image size drawing uses and the reciprocals
// that turn page pixel positions into texture coordinates. Freed slots are reused, lowest id first;
// the table only grows.
//
// The renderer's side sits behind TextureDevice, so the renderer back end can replace how textures
// reach the device without changing this interface. Until it does, the built-in device keeps each
// texture as a record of its size (and, when a software device was handed in with
// Texture_SetD3DDevice, as a texture of that device).
#pragma once
#include <cstdint>

class CBitmap32;
class CD3DTexture;  // the renderer's record; opaque here

struct TextureSlot {
  CD3DTexture* texture;  // never null while in use
  uint16_t width, height;
  float recipWidth, recipHeight;
  uint8_t inUse;
};

// What the renderer offers. Every creator returns null on failure and reports, through texW/texH,
// the size of the texture's coordinate space (the device texture's size).
struct TextureDevice {
  // An empty texture. flags: 2 render target, 4 depth buffer, 8 second flag. format: 6, 12 or 13.
  CD3DTexture* (*create)(uint32_t width, uint32_t height, uint32_t flags, int32_t format, uint32_t* texW,
                         uint32_t* texH);
  // 32-bit pixels, bytes blue, green, red, alpha, rows from the top, unpadded.
  CD3DTexture* (*createFromPixels)(const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t* texW,
                                   uint32_t* texH);
  // Encoded image data (PNG or the raw form) of at most `size` bytes; *width/*height get the image's size.
  CD3DTexture* (*createFromFileData)(const uint8_t* data, uint32_t size, uint32_t* width, uint32_t* height,
                                     uint32_t* texW, uint32_t* texH);
  // Replaces level 0's pixels (width x height, bgra as above); false on failure.
  bool (*upload)(CD3DTexture* texture, const uint8_t* bgra, uint32_t width, uint32_t height);
  // False when the renderer refuses (a surface that is still a render target); the texture stays.
  bool (*release)(CD3DTexture* texture);
  void (*preload)(CD3DTexture* texture);
  void (*setPriority)(CD3DTexture* texture, uint32_t priority);
  // Hands every renderer texture to the renderer's flush (all: include the ones normally kept).
  void (*flushAll)(bool all);
};
// Null restores the built-in device. Textures already made must be freed with the device that made them.
void Texture_SetDevice(const TextureDevice* device);
// The software device the built-in device creates its textures on; null keeps size records only.
namespace d3d9 {
class IDirect3DDevice9;
}
void Texture_SetD3DDevice(d3d9::IDirect3DDevice9* device);
// The software device's texture behind a renderer texture of the built-in device (null when none).
namespace d3d9 {
class IDirect3DTexture9;
}
d3d9::IDirect3DTexture9* Texture_BuiltinD3DTexture(CD3DTexture* texture);

int32_t Texture_AllocSlot();
// Format 1 asks the renderer for format 12, 2 for 13, anything else for 6. Every creator returns -1
// and keeps no slot when the renderer cannot make the texture.
int32_t Texture_CreateBlank(int32_t width, int32_t height, bool renderTarget, bool secondFlag,
                            int32_t format);
// Whether render targets made from now on get a depth buffer (surface_depth_disable turns it off).
void Texture_SetSurfaceDepth(bool on);
bool Texture_SurfaceDepth();
int32_t Texture_Wrap(CD3DTexture* texture, int32_t width, int32_t height);
// Raw 32-bit pixels 0xAARRGGBB (the renderer's layout) when size is exactly width x height x 4, else
// encoded image data.
int32_t Texture_CreateFromRGBA(int32_t width, int32_t height, const uint8_t* data, uint32_t size);
// The TXTR loader's call. "RAW " data is converted in place, so `data` must be writable.
int32_t Texture_CreateFromFileData(uint8_t* data, uint32_t size, int32_t unused, int32_t flag);
int32_t Texture_CreateFromBitmap(const CBitmap32* bitmap);  // -1 for null
// A white texture whose alpha comes from `alpha` (width x height bytes); -1 when the upload fails.
int32_t Texture_CreateAlpha(int32_t width, int32_t height, const uint8_t* alpha, uint32_t length);

bool Texture_Exists(int32_t id);
CD3DTexture* Texture_Get(int32_t id);
const TextureSlot* Texture_Slot(int32_t id);  // null unless the id is in use
int32_t Texture_Count();
float Texture_GetWidth(int32_t id);
float Texture_GetHeight(int32_t id);
void Texture_Preload(int32_t id);
void Texture_SetPriority(int32_t id, uint32_t priority);
// Releases the renderer texture and frees the slot; a refusal by the renderer keeps the slot.
void Texture_Free(int32_t id);
void Texture_Flush(bool all);
void Texture_ResetTable();
void Texture_FreeAll();
void Texture_Quit();

// A script colour (0x00BBGGRR) and an alpha from 0 to 1 as the renderer's vertex colour 0xAARRGGBB.
uint32_t Texture_VertexColour(uint32_t colour, float alpha);

// The raw texture form: "RAW ", u32 width, u32 height, u32 kind (0: 32-bit, 1: 16-bit), pixels.
// Converts the pixels in place to the renderer's layout (kind 0: bytes blue, green, red, alpha;
// kind 1: alpha in bits 12-15, then red, green, blue). False, with the header's size still given,
// for an unknown kind or pixels that do not fit in `size`.
bool Texture_ConvertRaw(uint8_t* data, uint32_t size, uint32_t* width, uint32_t* height, uint32_t* kind);

// The TXTR loader's creator (gamedata/texture_setup.h) over this table.
int32_t Texture_CreateForGameData(const uint8_t* image, uint32_t size, int flags);
