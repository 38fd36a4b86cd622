// Renderer textures: the device texture of one texture-table entry, with a copy of its pixels in
// memory so the device objects can be released and made again. Render targets (surfaces) are
// renderer textures too, with their own render surface and depth-stencil surface.
//
// Engine formats: 0 image loader's choice, 1-5 DXT1-5, 6 A8R8G8B8, 7 D32, 8 D24S8, 9 R16F, 10 R32F,
// 11 A4R4G4B4; other values go to the device unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"

enum : uint32_t {
  TEX_NEEDS_RESOLVE = 1,  // the render surface holds drawing the texture has not received yet
  TEX_POOL_DEFAULT = 0x10000,
  TEX_POOL_MANAGED = 0x20000,
};

class CD3DTexture {
 public:
  int32_t format = 6;
  // The device size; only an image file's texture made on demand under a global texture scale is
  // smaller on the device (the record keeps the file's size, which texture coordinates are taken in).
  int32_t width = 0, height = 0;
  int32_t mipLevels = 1;
  uint32_t flags = 0;
  d3d9::IDirect3DTexture9* texture = nullptr;
  d3d9::IDirect3DSurface9* renderSurface = nullptr;
  d3d9::IDirect3DSurface9* depthSurface = nullptr;
  uint8_t* pixelBlock = nullptr;  // owned: a pixel store of pixelBytes bytes (d3d9::AllocatePixels)
  size_t pixelBytes = 0;
  uint8_t* pixels = nullptr;  // pixelBlock; width x height x 4 bytes
  const uint8_t* pendingData = nullptr;
  size_t pendingSize = 0;
  bool pendingOwned = false;
  bool decodeOnUse = false;             // image data that lasts, decoded when first drawn or read
  struct DecodeAhead* ahead = nullptr;  // a decode under way on another thread (GR_Texture_DecodeAhead)
  uint64_t lastUsedFrame = 0;           // the frame count (GR_Texture_EndFrame) when last bound, read or made
  bool renderTarget = false;
  CD3DTexture* next = nullptr;
};

// Image information as the file-data creation reports it.
struct GR_ImageInfo {
  uint32_t width, height, depth, mipLevels, format, resourceType, fileFormat;
};

// On-demand creation (options.ini CreateTexturesOnDemand); -compresstextures is not supported.
// Textures made while there is no device yet (the game data loads before the device starts) are
// recorded the same way and made on the device when first bound, read or targeted.
void GR_Texture_SetCreateOnDemand(bool on);
bool GR_Texture_CreateOnDemand();
// The global texture scale (texture_global_scale: 1, 2, 4, ...; 1 at each game's start). It acts on the
// device textures made on demand from image files, which are made at their size divided by it; images
// decoded into pixels (sprite_add, background_add, the game's pages made at once) keep their size.
void GR_Texture_SetGlobalScale(int scale);
int GR_Texture_GlobalScale();
// True for a texture whose device texture was made smaller than its record by the scale: its pixels
// cannot be read or written at the record's coordinates.
bool GR_Texture_ScaledOnDevice(CD3DTexture* texture);
// Where the game data lies: pending data inside it is never copied or freed, and its images (with the
// built-in ones) are decoded when first drawn or read, not when loaded. `inProgramFile`: the range is
// the program file's own mapping, whose pages of image files (only ever read) are handed back to the
// system once the image's header or pixels are read; they come back from the file when next read.
void GR_Texture_SetGameDataRange(const void* start, size_t size, bool inProgramFile = false);

CD3DTexture* GR_Texture_Create(int width, int height, int mipLevels, uint32_t flags, int format);
CD3DTexture* GR_Texture_CreateFromPixels(const uint32_t* pixels, int width, int height, GR_ImageInfo* info);
// A "RAW " block, a PNG file or another image file the image loader reads. RAW data is converted in
// place (it lives in the writable game data). Null for data that cannot be read.
CD3DTexture* GR_Texture_CreateFromFileData(uint8_t* data, size_t size, GR_ImageInfo* info, int format);
bool GR_Texture_Upload(CD3DTexture* t, int level, int width, int height, const void* pixels);
bool GR_Texture_UpdateRegion(CD3DTexture* t, int x, int y, int width, int height);
void SetupD3DTexture(CD3DTexture* t);
void GR_Texture_EnsureCreated(CD3DTexture* t);
// Pixels are about to be written into the texture: an image decoded from data that lasts now differs
// from its data, so it keeps its pixels from now on.
void GR_Texture_NoteWritten(CD3DTexture* t);
void GR_Texture_Prefetch(CD3DTexture* t);
// Starts decoding an image that waits for its first use on a thread of its own, into the device
// texture it will become: a room about to be drawn for the first time has its pages ready sooner
// (the frame's wait overlaps the decoding). The first use takes the result, or decodes as before when
// the decode failed. Nothing happens for a texture that is made or has no such image.
void GR_Texture_DecodeAhead(CD3DTexture* t);
// Ends a frame for the decoded images of data that lasts (decodeOnUse): those not used for a while,
// and past a bound on what they hold together the least recently used ones not used in this frame,
// give back their pixels; they are decoded again from the same data when next drawn or read.
void GR_Texture_EndFrame();
// The bound on what they hold together (24 MiB) and the frames after which an unused one goes (300).
void GR_Texture_SetDecodedBounds(size_t bytes, uint64_t idleFrames);
// What the decoded images of data that lasts hold now, in bytes, and how many times one was decoded.
size_t GR_Texture_DecodedBytes();
uint64_t GR_Texture_DecodeCount();
// With on-demand creation: releases the device objects (the data stays for re-creation).
void GR_Texture_Flush(CD3DTexture* t);
void GR_Texture_FlushAll();
// false when the texture is still saved on the render-target stack (nothing is freed then; the
// texture table keeps its entry).
bool GR_Texture_Free(CD3DTexture* t);
void GR_Texture_Bind(int stage, CD3DTexture* t);
// The stage batches, frozen buffers and models bind their texture on: 0, or the applied shader's
// base-texture sampler (-1 when it has none: nothing is bound then).
void GR_Texture_SetBaseStage(int stage);
int GR_Texture_BaseStage();
void GR_Texture_Preload(CD3DTexture* t);
void GR_Texture_SetPriority(CD3DTexture* t, uint32_t priority);
int GR_Texture_MaxSize();
// Frees every renderer texture (shut-down).
void GR_Texture_FreeAll();
uint64_t GR_Texture_SwitchCount();
void GR_Texture_ResetSwitchCount();
// The built-in image table: u32 count, then count {u32 size, u32 offset} pairs.
void GR_SetBuiltinImages(const uint8_t* table, size_t size);
CD3DTexture* GR_Texture_CreateBuiltinImage(int index);
bool GR_IsBuiltinImageData(const void* p);
// Registers the table linked into the program (src/builtin_images, in kq_builtin_images).
void GR_RegisterBuiltinImages();
// Bytes per pixel of an engine format in the pixel block.
int GR_Texture_BytesPerPixel(int format);
d3d9::D3DFORMAT GR_Texture_DeviceFormat(int format);
