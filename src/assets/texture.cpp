/*
 * Hands out integer ids for textures and passes the real work to a replaceable TextureDevice.
 * Creation paths check sizes, ask the device for a texture and end in Fill, which stores it in a
 * free slot; -1 reports failure. Lookups go through SlotInUse, so a bad or freed id gives a
 * harmless default. The built-in device only records sizes until a Direct3D device is set, after
 * which it makes real textures as well. Freed slots stay in the table and are reused, so other ids
 * do not shift.
 */
#include "assets/texture.h"

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx9.h"
#include "core/memory_manager.h"
#include "gamedata/le_bytes.h"
#include "assets/bitmap32.h"

namespace {

// ---- the built-in device ----

struct BuiltinTexture {
  // Kept even without a software device, because BuiltinUpload checks new pixels against them.
  uint32_t width, height;
  d3d9::IDirect3DTexture9* d3d;  // null without a software device
};

// Textures made while this is null never gain a Direct3D texture later, so it should be set before
// any are created.
d3d9::IDirect3DDevice9* s_d3d = nullptr;

// These casts hold only for pointers the built-in device made itself; a texture from another
// device must not pass through them.
CD3DTexture* AsRenderer(BuiltinTexture* t) { return reinterpret_cast<CD3DTexture*>(t); }
BuiltinTexture* AsBuiltin(CD3DTexture* t) { return reinterpret_cast<BuiltinTexture*>(t); }

bool CopyToD3D(d3d9::IDirect3DTexture9* tex, const uint8_t* bgra, uint32_t width, uint32_t height) {
  d3d9::D3DLOCKED_RECT locked;
  if (tex->LockRect(0, &locked, nullptr, 0) != d3d9::D3D_OK) return false;
  // Copied row by row because the locked surface may pad its rows: 3 pixels take 12 bytes, while
  // Pitch can be larger.
  for (uint32_t y = 0; y < height; y++)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                bgra + size_t(y) * width * 4, size_t(width) * 4);
  tex->UnlockRect(0);
  return true;
}

BuiltinTexture* NewBuiltin(uint32_t width, uint32_t height, const uint8_t* bgra) {
  auto* t = new BuiltinTexture{width, height, nullptr};
  if (s_d3d) {
    // One mip level in the managed pool, which lets Direct3D restore the contents after a lost
    // device.
    if (s_d3d->CreateTexture(width, height, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_MANAGED, &t->d3d,
                             nullptr) != d3d9::D3D_OK) {
      delete t;
      return nullptr;
    }
    if (bgra) CopyToD3D(t->d3d, bgra, width, height);
  }
  return t;
}

CD3DTexture* BuiltinCreate(uint32_t width, uint32_t height, uint32_t, int32_t format, uint32_t* texW,
                           uint32_t* texH) {
  // Only format 6 is supported; the 12 and 13 that Texture_CreateBlank can ask for give null here,
  // and so an id of -1.
  if (format != 6 || width == 0 || height == 0) return nullptr;
  BuiltinTexture* t = NewBuiltin(width, height, nullptr);
  *texW = width;
  *texH = height;
  return AsRenderer(t);
}

CD3DTexture* BuiltinFromPixels(const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t* texW,
                               uint32_t* texH) {
  if (width == 0 || height == 0) return nullptr;
  *texW = width;
  *texH = height;
  return AsRenderer(NewBuiltin(width, height, bgra));
}

CD3DTexture* BuiltinFromFileData(const uint8_t* data, uint32_t size, uint32_t* width, uint32_t* height,
                                 uint32_t* texW, uint32_t* texH) {
  *width = *height = *texW = *texH = 0;
  // The raw form is a 16-byte header, the tag followed by width, height and kind as little-endian
  // 32-bit values, and then the pixels: 4 bytes each for kind 0, 2 bytes each for kind 1.
  if (size >= 16 && std::memcmp(data, "RAW ", 4) == 0) {
    uint32_t w = Le_ReadU32(data + 4), h = Le_ReadU32(data + 8), kind = Le_ReadU32(data + 12);
    *width = *texW = w;
    *height = *texH = h;
    // The pixels must fit in what follows the header. Since size is at least 16 here, the
    // subtraction cannot wrap; a 4 by 4 image of kind 1 needs 32 bytes, so a size of 48 or more.
    if (kind > 1 || w == 0 || h == 0 || uint64_t(w) * h * (kind == 0 ? 4 : 2) > size - 16) return nullptr;
    std::vector<uint8_t> bgra;
    if (kind == 1 && s_d3d) {
      // 16-bit pixels (already in the renderer's order) widened for the 32-bit software texture.
      bgra.resize(size_t(w) * h * 4);
      for (size_t i = 0; i < size_t(w) * h; i++) {
        uint16_t p = Le_ReadU16(data + 16 + 2 * i);
        uint8_t a = uint8_t((p >> 12) & 15), r = uint8_t((p >> 8) & 15), g = uint8_t((p >> 4) & 15),
                b = uint8_t(p & 15);
        // Multiplying by 17 spreads 4 bits over the full 8-bit range, 0 to 0 and 15 to 255. The
        // pixel 0xF80C has alpha 15, red 8, green 0 and blue 12, and is stored as the bytes 204,
        // 0, 136, 255.
        bgra[4 * i] = uint8_t(b * 17);
        bgra[4 * i + 1] = uint8_t(g * 17);
        bgra[4 * i + 2] = uint8_t(r * 17);
        bgra[4 * i + 3] = uint8_t(a * 17);
      }
    }
    // Without a software device kind 1 is not widened, so the pixels are null and just the size is
    // recorded.
    return AsRenderer(NewBuiltin(w, h, kind == 0 ? data + 16 : (bgra.empty() ? nullptr : bgra.data())));
  }
  d3dx::D3DXIMAGE_INFO info{};
  // The size is read from the image header even without a device, so data D3DX does not recognise
  // fails either way.
  if (d3dx::D3DXGetImageInfoFromFileInMemory(data, size, &info) != d3d9::D3D_OK) return nullptr;
  *width = *texW = info.Width;
  *height = *texH = info.Height;
  auto* t = new BuiltinTexture{info.Width, info.Height, nullptr};
  if (s_d3d && d3dx::D3DXCreateTextureFromFileInMemoryEx(s_d3d, data, size, 0, 0, 1, 0, d3d9::D3DFMT_A8R8G8B8,
                                                         d3d9::D3DPOOL_MANAGED, d3dx::D3DX_FILTER_NONE,
                                                         d3dx::D3DX_FILTER_NONE, 0, nullptr, nullptr,
                                                         &t->d3d) != d3d9::D3D_OK) {
    delete t;
    return nullptr;
  }
  return AsRenderer(t);
}

bool BuiltinUpload(CD3DTexture* texture, const uint8_t* bgra, uint32_t width, uint32_t height) {
  BuiltinTexture* t = AsBuiltin(texture);
  // A smaller image is accepted and written from the top left corner; a larger one would run past
  // the locked surface.
  if (!t || width > t->width || height > t->height) return false;
  // With no Direct3D texture behind it there is nothing to copy, and that counts as success.
  return !t->d3d || CopyToD3D(t->d3d, bgra, width, height);
}

// The result tells Texture_Free whether the slot may be reused; the built-in device never holds a
// texture back.
bool BuiltinRelease(CD3DTexture* texture) {
  BuiltinTexture* t = AsBuiltin(texture);
  if (t && t->d3d) t->d3d->Release();
  delete t;
  return true;
}

void BuiltinPreload(CD3DTexture* texture) {
  if (BuiltinTexture* t = AsBuiltin(texture); t && t->d3d) t->d3d->PreLoad();
}

void BuiltinSetPriority(CD3DTexture* texture, uint32_t priority) {
  if (BuiltinTexture* t = AsBuiltin(texture); t && t->d3d) t->d3d->SetPriority(priority);
}

void BuiltinFlushAll(bool) {}

const TextureDevice kBuiltinDevice = {BuiltinCreate,      BuiltinFromPixels, BuiltinFromFileData,
                                      BuiltinUpload,      BuiltinRelease,    BuiltinPreload,
                                      BuiltinSetPriority, BuiltinFlushAll};
// A copy of the function table rather than a pointer, so the caller's structure need not outlive
// Texture_SetDevice.
TextureDevice s_device = kBuiltinDevice;

// ---- the table ----

// Never destroyed: the table lives as long as the process. Shut-down empties it (Texture_Quit);
// a process that exits without one (a test program) keeps it whole and reachable to the end, where
// destroying the vector alone would strand every slot (the sanitizer's leak report).
std::vector<TextureSlot*>& s_slots = *new std::vector<TextureSlot*>();
bool s_surfaceDepth = true;

// The single check for ids from outside: negative, past the end and freed ids all give null.
TextureSlot* SlotInUse(int32_t id) {
  if (id < 0 || size_t(id) >= s_slots.size() || !s_slots[size_t(id)]->inUse) return nullptr;
  return s_slots[size_t(id)];
}

float Recip(uint32_t v) { return 1.0f / float(v); }

// Fills a slot for a texture the renderer made; a texture it could not make gives the slot back.
int32_t Fill(CD3DTexture* texture, uint32_t width, uint32_t height, uint32_t texW, uint32_t texH) {
  if (!texture) return -1;
  int32_t id = Texture_AllocSlot();
  TextureSlot* s = s_slots[size_t(id)];
  s->texture = texture;
  // The slot stores 16-bit sizes, which is why callers refuse anything above 65535 first.
  s->width = uint16_t(width);
  s->height = uint16_t(height);
  // Taken from the size the device really allocated, which may be larger than the picture;
  // Texture_GetWidth and Texture_GetHeight depend on the difference.
  s->recipWidth = Recip(texW);
  s->recipHeight = Recip(texH);
  s->inUse = 1;
  return id;
}

}  // namespace

// Null brings the built-in device back. Later calls go to the new device even for textures the old
// one made, so switch only while the table holds none.
void Texture_SetDevice(const TextureDevice* device) { s_device = device ? *device : kBuiltinDevice; }
void Texture_SetD3DDevice(d3d9::IDirect3DDevice9* device) { s_d3d = device; }
d3d9::IDirect3DTexture9* Texture_BuiltinD3DTexture(CD3DTexture* texture) {
  return texture ? AsBuiltin(texture)->d3d : nullptr;
}

// Returns the lowest free slot without marking it as used. Until Fill sets inUse, a second call
// would return the same id.
int32_t Texture_AllocSlot() {
  for (size_t i = 0; i < s_slots.size(); i++)
    if (!s_slots[i]->inUse) return int32_t(i);
  auto* slot = new TextureSlot{};
  s_slots.push_back(slot);
  return int32_t(s_slots.size() - 1);
}

int32_t Texture_CreateBlank(int32_t width, int32_t height, bool renderTarget, bool secondFlag,
                            int32_t format) {
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return -1;
  uint32_t flags = 0;
  // The extra bits apply to render targets only: with secondFlag and surface depth both on, flags
  // is 2 | 8 | 4 = 14. The depth switch is read at creation, so changing it does not affect
  // existing surfaces.
  if (renderTarget) flags = 2 | (secondFlag ? 8 : 0) | (s_surfaceDepth ? 4 : 0);
  int32_t rendererFormat = format == 1 ? 12 : format == 2 ? 13 : 6;
  uint32_t texW = 0, texH = 0;
  CD3DTexture* t = s_device.create(uint32_t(width), uint32_t(height), flags, rendererFormat, &texW, &texH);
  return Fill(t, uint32_t(width), uint32_t(height), texW, texH);
}

void Texture_SetSurfaceDepth(bool on) { s_surfaceDepth = on; }
bool Texture_SurfaceDepth() { return s_surfaceDepth; }

int32_t Texture_Wrap(CD3DTexture* texture, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return -1;
  // The given size also serves as the allocated size, so the texture counts as filled to its
  // edges. From here on the table releases it, and a null texture gives -1.
  return Fill(texture, uint32_t(width), uint32_t(height), uint32_t(width), uint32_t(height));
}

int32_t Texture_CreateFromRGBA(int32_t width, int32_t height, const uint8_t* data, uint32_t size) {
  if (!data || width <= 0 || height <= 0 || width > 65535 || height > 65535) return -1;
  uint32_t texW = 0, texH = 0;
  CD3DTexture* t;
  // A size of exactly width * height * 4, such as 64 for 4 by 4, means plain pixels; any other
  // size is handed over as an encoded image. Either way the slot records the caller's width and
  // height.
  if (uint64_t(width) * uint64_t(height) * 4 == size) {
    t = s_device.createFromPixels(data, uint32_t(width), uint32_t(height), &texW, &texH);
  } else {
    uint32_t w, h;
    t = s_device.createFromFileData(data, size, &w, &h, &texW, &texH);
  }
  return Fill(t, uint32_t(width), uint32_t(height), texW, texH);
}

// Converts the pixels in place to the order the device expects. Both conversions are their own
// inverse, so running this twice over one buffer would bring the old order back.
bool Texture_ConvertRaw(uint8_t* data, uint32_t size, uint32_t* width, uint32_t* height, uint32_t* kind) {
  *width = *height = *kind = 0;
  if (size < 16 || std::memcmp(data, "RAW ", 4) != 0) return false;
  *width = Le_ReadU32(data + 4);
  *height = Le_ReadU32(data + 8);
  *kind = Le_ReadU32(data + 12);
  if (*kind > 1) return false;
  uint64_t bytes = uint64_t(*width) * *height * (*kind == 0 ? 4 : 2);
  if (bytes > size - 16) return false;
  uint8_t* p = data + 16;
  if (*kind == 0) {
    // Exchanges the first and third byte of each pixel, red and blue; green and alpha stay where
    // they are.
    for (uint64_t i = 0; i < bytes; i += 4) std::swap(p[i], p[i + 2]);
  } else {
    for (uint64_t i = 0; i < bytes; i += 2) {
      uint16_t v = Le_ReadU16(p + i);
      // Reverses the order of the four 4-bit channels: 0x1234 becomes 0x4321.
      v = uint16_t((v & 0xF) << 12 | (v & 0xF0) << 4 | (v & 0xF00) >> 4 | (v & 0xF000) >> 12);
      Le_WriteU16(p + i, v);
    }
  }
  return true;
}

int32_t Texture_CreateFromFileData(uint8_t* data, uint32_t size, int32_t, int32_t) {
  if (!data) return -1;
  // Raw pixels are converted inside the caller's buffer before the device sees them, so the buffer
  // must be writable and passed in only once.
  if (size >= 16 && std::memcmp(data, "RAW ", 4) == 0) {
    uint32_t w, h, kind;
    if (!Texture_ConvertRaw(data, size, &w, &h, &kind)) return -1;
  }
  uint32_t w = 0, h = 0, texW = 0, texH = 0;
  CD3DTexture* t = s_device.createFromFileData(data, size, &w, &h, &texW, &texH);
  // A device that fails before setting the sizes leaves the zeros from above and ends here. A
  // texture that was made but has an unusable size is released directly, as no slot owns it yet.
  if (w == 0 || h == 0 || w > 65535 || h > 65535) {
    if (t) s_device.release(t);
    return -1;
  }
  return Fill(t, w, h, texW, texH);
}

int32_t Texture_CreateFromBitmap(const CBitmap32* bitmap) {
  if (!bitmap || !bitmap->IsValid()) return -1;
  // The size passed matches the dimensions, which selects the plain-pixel path in
  // Texture_CreateFromRGBA.
  return Texture_CreateFromRGBA(bitmap->GetWidth(), bitmap->GetHeight(),
                                reinterpret_cast<const uint8_t*>(bitmap->Pixels()),
                                uint32_t(bitmap->GetWidth()) * uint32_t(bitmap->GetHeight()) * 4);
}

int32_t Texture_CreateForGameData(const uint8_t* image, uint32_t size, int flags) {
  // The game data is writable: the raw form is converted where it lies.
  return Texture_CreateFromFileData(const_cast<uint8_t*>(image), size, 0, flags);
}

int32_t Texture_CreateAlpha(int32_t width, int32_t height, const uint8_t* alpha, uint32_t length) {
  // alpha needs at least one byte per pixel; extra bytes are ignored.
  if (!alpha || width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
      uint64_t(width) * uint64_t(height) > length)
    return -1;
  uint32_t texW = 0, texH = 0;
  CD3DTexture* t = s_device.create(uint32_t(width), uint32_t(height), 0, 6, &texW, &texH);
  int32_t id = Fill(t, uint32_t(width), uint32_t(height), texW, texH);
  if (id < 0) return -1;
  std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < size_t(width) * size_t(height); i++) {
    // White pixels with only the alpha varying, so a colour multiplied in when drawing comes out
    // unchanged.
    bgra[4 * i] = bgra[4 * i + 1] = bgra[4 * i + 2] = 0xFF;
    bgra[4 * i + 3] = alpha[i];
  }
  // Fill has already put the texture in a slot, so a failed upload is undone through Texture_Free
  // rather than by releasing the texture alone.
  if (!s_device.upload(t, bgra.data(), uint32_t(width), uint32_t(height))) {
    Texture_Free(id);
    return -1;
  }
  return id;
}

bool Texture_Exists(int32_t id) { return SlotInUse(id) != nullptr; }

CD3DTexture* Texture_Get(int32_t id) {
  TextureSlot* s = SlotInUse(id);
  return s ? s->texture : nullptr;
}

const TextureSlot* Texture_Slot(int32_t id) { return SlotInUse(id); }
int32_t Texture_Count() { return int32_t(s_slots.size()); }

float Texture_GetWidth(int32_t id) {
  TextureSlot* s = SlotInUse(id);
  // Gives the share of the allocated texture that the picture covers: 100 pixels in a texture 128
  // wide give 0.78125. An unknown id counts as fully covered.
  return s ? float(int16_t(s->width)) * s->recipWidth : 1.0f;
}

float Texture_GetHeight(int32_t id) {
  TextureSlot* s = SlotInUse(id);
  return s ? float(int16_t(s->height)) * s->recipHeight : 1.0f;
}

void Texture_Preload(int32_t id) {
  if (TextureSlot* s = SlotInUse(id)) s_device.preload(s->texture);
}

void Texture_SetPriority(int32_t id, uint32_t priority) {
  if (TextureSlot* s = SlotInUse(id)) s_device.setPriority(s->texture, priority);
}

void Texture_Free(int32_t id) {
  TextureSlot* s = SlotInUse(id);
  if (!s) return;
  // A surface the renderer still draws into keeps its id, so nothing reuses it under the renderer.
  if (!s_device.release(s->texture)) return;
  s->texture = nullptr;
  s->inUse = 0;
}

void Texture_Flush(bool all) { s_device.flushAll(all); }

// Deletes the slots without releasing their textures, and every id handed out before becomes
// invalid. Texture_FreeAll is the one that releases them first.
void Texture_ResetTable() {
  for (TextureSlot* s : s_slots) delete s;
  s_slots.clear();
  s_slots.shrink_to_fit();
}

void Texture_FreeAll() {
  for (TextureSlot* s : s_slots)
    if (s->inUse) s_device.release(s->texture);
  Texture_ResetTable();
}

void Texture_Quit() { Texture_FreeAll(); }

uint32_t Texture_VertexColour(uint32_t colour, float alpha) {
  float scaled = alpha * 255.0f;
  // Clamped before the conversion, because turning an out-of-range float into an integer is
  // undefined; the self-comparison catches NaN and makes it 0.
  int32_t a = scaled >= 255.0f ? 255 : scaled <= 0.0f || scaled != scaled ? 0 : int32_t(scaled);
  uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  // Red moves from the low byte to the third: colour 0x0000FF with alpha 0.5 gives 127 for alpha
  // and the result 0x7FFF0000.
  return uint32_t(a) << 24 | red << 16 | green << 8 | blue;
}
