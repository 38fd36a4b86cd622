#include "gfx/texture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/d3dx/d3dx9.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/device_calls.h"
#include "gfx/render_target.h"

using namespace d3d9;

namespace {

CD3DTexture* s_head = nullptr;
bool s_onDemand = false;
int s_globalScale = 1;  // texture_global_scale's: 1, 2, 4, ...
const uint8_t* s_gameData = nullptr;
size_t s_gameDataSize = 0;
const uint8_t* s_builtin = nullptr;
size_t s_builtinSize = 0;
size_t s_builtinImageBytes = 0;
uint64_t s_switches = 0;
IDirect3DTexture9* s_lastBound = nullptr;
bool s_gameDataInFile = false;
uint64_t s_frame = 1;  // frames ended, from 1 (GR_Texture_EndFrame)
uint64_t s_decodes = 0;
// What decoded images of data that lasts may hold together past the frame that drew them, and the
// frames after which one not drawn or read is given back whatever they hold.
size_t s_decodedBudget = size_t(24) << 20;
uint64_t s_idleFrames = 300;

// The largest image side a texture may have: a "RAW " header can claim anything.
constexpr uint32_t kMaxImageSide = 16384;

D3DPOOL DevicePool() { return g_D3D.plainDevice ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT; }

void Unlink(CD3DTexture* t) {
  for (CD3DTexture** p = &s_head; *p; p = &(*p)->next)
    if (*p == t) {
      *p = t->next;
      return;
    }
}

// The pixel copy is a pixel store of the device's: from 64 KiB on it lies in memory the kernel hands
// over as zeros, so a copy nothing writes (a surface's, until the device loses its texture) takes no
// page, where a cleared heap block was written whole when it was made.
void AllocPixels(CD3DTexture* t) {
  const size_t bytes = size_t(t->width) * size_t(t->height) * 4;
  try {
    t->pixelBlock = static_cast<uint8_t*>(d3d9::AllocatePixels(bytes));
    t->pixelBytes = bytes;
  } catch (const std::bad_alloc&) {  // no memory for the copy: the texture goes on without one
    t->pixelBlock = nullptr;
  }
  t->pixels = t->pixelBlock;
}

int SizeUp(int asked) {
  int limit = GR_Texture_MaxSize();
  int s = 1;
  while (s < asked) {
    s *= 2;
    if (s > limit) return limit;
  }
  return s;
}

}  // namespace

struct DecodeAhead {
  std::thread worker;
  IDirect3DTexture9* texture = nullptr;  // locked for writing until the worker is joined
  bool ok = false;
};

namespace {

// Waits for a decode ahead and hands back its texture (unlocked) when it succeeded, else null.
IDirect3DTexture9* FinishDecodeAhead(CD3DTexture* t) {
  DecodeAhead* a = t->ahead;
  if (!a) return nullptr;
  t->ahead = nullptr;
  a->worker.join();
  IDirect3DTexture9* tex = a->texture;
  if (tex) {
    tex->UnlockRect(0);
    if (!a->ok) {
      tex->Release();
      tex = nullptr;
    }
  }
  delete a;
  return tex;
}

void ReleaseDeviceObjects(CD3DTexture* t) {
  if (IDirect3DTexture9* early = FinishDecodeAhead(t)) early->Release();
  if (t->renderSurface) t->renderSurface->Release();
  t->renderSurface = nullptr;
  if (t->depthSurface) t->depthSurface->Release();
  t->depthSurface = nullptr;
  if (t->texture) {
    if (t->texture == s_lastBound) s_lastBound = nullptr;
    t->texture->Release();
  }
  t->texture = nullptr;
}

// Makes the three device objects of a render target; false when any of them fails.
bool CreateTargetObjects(CD3DTexture* t, const char* failText) {
  IDirect3DDevice9* dev = g_D3D.device;
  D3DFORMAT f = GR_Texture_DeviceFormat(t->format);
  HRESULT hr = dev->CreateTexture(t->width, t->height, 1, D3DUSAGE_RENDERTARGET, f, D3DPOOL_DEFAULT,
                                  &t->texture, nullptr);
  if (SUCCEEDED(hr))
    hr = dev->CreateRenderTarget(t->width, t->height, f, D3DMULTISAMPLE_TYPE(g_D3D.multisampleLevel), 0, 0,
                                 &t->renderSurface, nullptr);
  if (SUCCEEDED(hr))
    hr = dev->CreateDepthStencilSurface(t->width, t->height, g_D3D.present.AutoDepthStencilFormat,
                                        D3DMULTISAMPLE_TYPE(g_D3D.multisampleLevel), 0, 1, &t->depthSurface,
                                        nullptr);
  // Each call is checked: a target whose texture failed must not look usable.
  if (FAILED(hr)) {
    ReleaseConsole->Output(failText, unsigned(hr));
    ReleaseDeviceObjects(t);
    return false;
  }
  return true;
}

// Copies rows of pixels into level 0 of the device texture (managed pool: directly; default pool:
// through a system-memory staging texture).
bool SendRows(CD3DTexture* t, int level, const uint8_t* src, int srcPitch, int rowBytes, int rows) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!t->texture || !dev) return false;
  D3DLOCKED_RECT lr;
  if (t->flags & TEX_POOL_MANAGED) {
    if (FAILED(t->texture->LockRect(level, &lr, nullptr, 0))) return false;
    for (int y = 0; y < rows; y++)
      std::memcpy((uint8_t*)lr.pBits + size_t(y) * lr.Pitch, src + size_t(y) * srcPitch, rowBytes);
    t->texture->UnlockRect(level);
    return true;
  }
  IDirect3DTexture9* staging = nullptr;
  if (FAILED(dev->CreateTexture(t->width, t->height, 1, 0, GR_Texture_DeviceFormat(t->format),
                                D3DPOOL_SYSTEMMEM, &staging, nullptr))) {
    ReleaseConsole->Output("Failed CreateTexture on SystemMem");
    return false;
  }
  bool ok = false;
  if (SUCCEEDED(staging->LockRect(0, &lr, nullptr, 0))) {
    for (int y = 0; y < rows; y++)
      std::memcpy((uint8_t*)lr.pBits + size_t(y) * lr.Pitch, src + size_t(y) * srcPitch, rowBytes);
    staging->UnlockRect(0);
    t->texture->AddDirtyRect(nullptr);
    // The software device has no separate video memory: copy the level across.
    IDirect3DSurface9 *from = nullptr, *to = nullptr;
    staging->GetSurfaceLevel(0, &from);
    t->texture->GetSurfaceLevel(0, &to);
    // Bits(): waits for recorded draws that still read the level, and counts the change.
    if (from && to && from->ReadBits().size() == to->ReadBits().size()) {
      to->Bits() = from->ReadBits();
      to->RefreshExpanded();
      ok = true;
    }
    if (from) from->Release();
    if (to) to->Release();
  }
  staging->Release();
  return ok;
}

// Image data that lasts as long as the textures made from it: the game data and the built-in images.
bool DataLasts(const uint8_t* data, size_t size) {
  if (s_gameData && data >= s_gameData && data + size <= s_gameData + s_gameDataSize) return true;
  return s_builtin && data >= s_builtin && data + size <= s_builtin + s_builtinSize;
}

// Pages of memory wholly inside an image file of the game data, once read: when the game data is the
// program file's mapping they leave the process (reading them touched them, and the system's
// read-around brought in their neighbours too) and are read from the file again on the next decode.
// Nothing writes into image files, so what comes back is what was there.
void DropReadImage(const uint8_t* data, size_t size) {
  if (!s_gameDataInFile || !data || data < s_gameData || data + size > s_gameData + s_gameDataSize) return;
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (uintptr_t(data) + page - 1) & ~(page - 1),
                  end = (uintptr_t(data) + size) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// Image bytes whose header was read at creation, to be dropped as above in one call: a page's image
// runs to the end of its chunk (its own length is not stored), so the ranges of a chunk's pages
// overlap and one call over their union does what a call each did (each flushed the address
// translations: with a page for every sprite that was a tenth of start-up). Done before the first
// decode and at the end of a frame.
const uint8_t* s_readFrom = nullptr;
const uint8_t* s_readTo = nullptr;
void DropReadImagesNow() {
  if (s_readTo > s_readFrom) DropReadImage(s_readFrom, size_t(s_readTo - s_readFrom));
  s_readFrom = s_readTo = nullptr;
}
void DropReadImageSoon(const uint8_t* data, size_t size) {
  if (s_readTo && (data + size < s_readFrom || data > s_readTo))
    DropReadImagesNow();  // apart: what is held goes first
  if (!s_readTo) {
    s_readFrom = data;
    s_readTo = data + size;
    return;
  }
  s_readFrom = std::min(s_readFrom, data);
  s_readTo = std::max(s_readTo, data + size);
}

// The data to make the device texture from later. The caller's buffer may not outlive the call (a
// file read for sprite_add), so a copy is kept unless the data lies in the game data, which lasts.
void KeepPending(CD3DTexture* t, const uint8_t* data, size_t size) {
  t->pendingSize = size;
  if (DataLasts(data, size)) {
    t->pendingData = data;
    t->pendingOwned = false;
    return;
  }
  auto* copy = static_cast<uint8_t*>(KQ_ALLOC(size));
  std::memcpy(copy, data, size);
  t->pendingData = copy;
  t->pendingOwned = true;
}

}  // namespace

void GR_Texture_SetCreateOnDemand(bool on) { s_onDemand = on; }
bool GR_Texture_CreateOnDemand() { return s_onDemand; }
void GR_Texture_SetGlobalScale(int scale) { s_globalScale = scale < 1 ? 1 : scale; }
int GR_Texture_GlobalScale() { return s_globalScale; }
bool GR_Texture_ScaledOnDevice(CD3DTexture* t) {
  if (!t || !t->texture || t->renderTarget) return false;
  D3DSURFACE_DESC desc{};
  return SUCCEEDED(t->texture->GetLevelDesc(0, &desc)) &&
         (int32_t(desc.Width) != t->width || int32_t(desc.Height) != t->height);
}
void GR_Texture_SetGameDataRange(const void* start, size_t size, bool inProgramFile) {
  s_gameData = static_cast<const uint8_t*>(start);
  s_gameDataSize = size;
  s_gameDataInFile = inProgramFile && start;
}

int GR_Texture_BytesPerPixel(int format) { return format == 11 ? 2 : 4; }

D3DFORMAT GR_Texture_DeviceFormat(int format) {
  switch (format) {
    case 0: return D3DFORMAT(0xFFFFFFFFu);
    case 1: return D3DFMT_DXT1;
    case 2: return D3DFORMAT(0x32545844u);
    case 3: return D3DFORMAT(0x33545844u);
    case 4: return D3DFORMAT(0x34545844u);
    case 5: return D3DFMT_DXT5;
    case 6: return D3DFMT_A8R8G8B8;
    case 7: return D3DFMT_D32;
    case 8: return D3DFMT_D24S8;
    case 9: return D3DFMT_R16F;
    case 10: return D3DFMT_R32F;
    case 11: return D3DFMT_A4R4G4B4;
    default: return D3DFORMAT(uint32_t(format));
  }
}

int GR_Texture_MaxSize() {
  if (g_D3D.caps.MaxTextureWidth == 0 || g_D3D.caps.MaxTextureHeight == 0) return 8192;
  return int(std::min(g_D3D.caps.MaxTextureWidth, g_D3D.caps.MaxTextureHeight));
}

CD3DTexture* GR_Texture_Create(int width, int height, int, uint32_t flags, int format) {
  bool target = (flags & 2) != 0;
  if (width < 1 || height < 1) return nullptr;
  // Sizes kept as asked (targets, on-demand textures) cannot pass what the device can make; refusing
  // them here keeps a script's huge surface from taking all memory for its pixel copy.
  if ((s_onDemand || target) && (width > GR_Texture_MaxSize() || height > GR_Texture_MaxSize())) {
    // A target made now is refused in the device's own words, as if it had been asked.
    if (target && !s_onDemand && g_D3D.device)
      ReleaseConsole->Output("CreateTexture failed - %08x\n", unsigned(D3DERR_INVALIDCALL));
    return nullptr;
  }
  if (!s_onDemand && !target) {
    width = SizeUp(width);
    height = SizeUp(height);
  }
  auto* t = new CD3DTexture();
  t->width = width;
  t->height = height;
  t->mipLevels = 1;
  t->format = format;
  t->renderTarget = target;
  t->next = s_head;
  s_head = t;
  if (!(target && s_onDemand)) AllocPixels(t);
  // Made before the device exists (the game data loads first): the device objects come on first use.
  if (s_onDemand || !g_D3D.device) {
    t->flags =
        target ? TEX_POOL_DEFAULT : (DevicePool() == D3DPOOL_MANAGED ? TEX_POOL_MANAGED : TEX_POOL_DEFAULT);
    return t;
  }
  IDirect3DDevice9* dev = g_D3D.device;
  bool ok = false;
  if (dev) {
    if (target) {
      ok = CreateTargetObjects(t, "CreateTexture failed - %08x\n");
    } else {
      HRESULT hr = dev->CreateTexture(width, height, 1, 0, GR_Texture_DeviceFormat(format), DevicePool(),
                                      &t->texture, nullptr);
      ok = SUCCEEDED(hr);
      if (!ok) ReleaseConsole->Output("CreateTexture failed - %08x\n", unsigned(hr));
    }
  }
  if (!ok) {
    GR_Texture_Free(t);
    return nullptr;
  }
  if (!t->renderSurface) t->texture->GetSurfaceLevel(0, &t->renderSurface);
  t->flags = (target || DevicePool() == D3DPOOL_DEFAULT) ? TEX_POOL_DEFAULT : TEX_POOL_MANAGED;
  return t;
}

CD3DTexture* GR_Texture_CreateFromPixels(const uint32_t* pixels, int width, int height, GR_ImageInfo* info) {
  CD3DTexture* t = GR_Texture_Create(width, height, 1, 0, 6);
  if (!t) return nullptr;
  GR_Texture_Upload(t, 0, width, height, pixels);
  if (info) *info = {uint32_t(t->width), uint32_t(t->height), 32, 0, 6, 0xFFFFFFFFu, 6};
  return t;
}

void SetupD3DTexture(CD3DTexture* t) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!t || t->texture || !dev) return;
  DropReadImagesNow();
  bool raw = t->pendingData && t->pendingSize >= 16 && std::memcmp(t->pendingData, "RAW ", 4) == 0;
  if (t->renderTarget) {
    if (!CreateTargetObjects(t, "SetupD3DTexture failed - %08x\n")) return;
  } else if (IDirect3DTexture9* early = FinishDecodeAhead(t)) {
    t->texture = early;
  } else if (t->pendingData && !raw) {
    // Made on demand, an image file's device texture takes the global texture scale as it is now: the
    // record keeps the file's size, so texture coordinates stay as they were and only the detail drops.
    UINT w = d3dx::D3DX_DEFAULT, h = d3dx::D3DX_DEFAULT;
    if (s_onDemand && s_globalScale > 1) {
      w = UINT(std::max(1, t->width / s_globalScale));
      h = UINT(std::max(1, t->height / s_globalScale));
    }
    d3dx::D3DXIMAGE_INFO ii{};
    HRESULT hr = d3dx::D3DXCreateTextureFromFileInMemoryEx(
        dev, t->pendingData, UINT(t->pendingSize), w, h, 1, 0, GR_Texture_DeviceFormat(t->format),
        DevicePool(), d3dx::D3DX_DEFAULT, d3dx::D3DX_DEFAULT, 0, &ii, nullptr, &t->texture);
    if (FAILED(hr) && t->decodeOnUse) {
      // The header read at load was sound but the pixels are not: said once, and the texture stays
      // clear at its size (drawing it draws nothing) instead of being decoded again at every use,
      // nor given back as decoded images are.
      ReleaseConsole->Output("an image of the game data cannot be decoded: %s\n", d3dx::LastImageError());
      t->decodeOnUse = false;
      if (FAILED(dev->CreateTexture(t->width, t->height, 1, 0, GR_Texture_DeviceFormat(t->format),
                                    DevicePool(), &t->texture, nullptr)))
        return;
    }
  } else if (raw || t->pixels) {
    const uint8_t* src = raw ? t->pendingData + 16 : t->pixels;
    HRESULT hr = dev->CreateTexture(t->width, t->height, 1, 0, GR_Texture_DeviceFormat(t->format),
                                    DevicePool(), &t->texture, nullptr);
    if (FAILED(hr)) {
      ReleaseConsole->Output("SetupD3DTexture failed - %08x\n", unsigned(hr));
      return;
    }
    int bpp = GR_Texture_BytesPerPixel(t->format);
    SendRows(t, 0, src, t->width * bpp, t->width * bpp, t->height);
  } else {
    return;
  }
  if (t->texture && !t->renderSurface) t->texture->GetSurfaceLevel(0, &t->renderSurface);
  if (t->texture && t->decodeOnUse) {
    t->lastUsedFrame = s_frame;
    s_decodes++;
    DropReadImage(t->pendingData, t->pendingSize);
  }
}

void GR_Texture_EnsureCreated(CD3DTexture* t) {
  if (!t) return;
  t->lastUsedFrame = s_frame;
  if (!t->texture) SetupD3DTexture(t);
}

void GR_Texture_NoteWritten(CD3DTexture* t) {
  if (t) t->decodeOnUse = false;
}

void GR_Texture_Prefetch(CD3DTexture* t) {
  if (s_onDemand) GR_Texture_EnsureCreated(t);
}

void GR_Texture_DecodeAhead(CD3DTexture* t) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!t || !dev || t->texture || t->ahead || !t->decodeOnUse || !t->pendingData || t->renderTarget) return;
  if (GR_Texture_DeviceFormat(t->format) != D3DFMT_A8R8G8B8 || t->width < 1 || t->height < 1) return;
  IDirect3DTexture9* tex = nullptr;
  if (FAILED(dev->CreateTexture(t->width, t->height, 1, 0, D3DFMT_A8R8G8B8, DevicePool(), &tex, nullptr)))
    return;
  D3DLOCKED_RECT lr{};
  if (FAILED(tex->LockRect(0, &lr, nullptr, 0))) {
    tex->Release();
    return;
  }
  auto* a = new DecodeAhead();
  a->texture = tex;
  const uint8_t* data = t->pendingData;
  const size_t size = t->pendingSize;
  const UINT w = UINT(t->width), h = UINT(t->height);
  uint8_t* rows = static_cast<uint8_t*>(lr.pBits);
  const size_t pitch = size_t(lr.Pitch);
  try {
    a->worker = std::thread([a, data, size, w, h, rows, pitch] {
      // Below the game's own threads: on a single core the decoding fills the frame's wait instead
      // of holding up the start of the room until that wait.
      setpriority(PRIO_PROCESS, (id_t)gettid(), 19);
      std::string error;
      a->ok = d3dx::DecodeImageInto(data, UINT(size), w, h, rows, pitch, &error);
    });
  } catch (...) {  // no thread to be had: the first use decodes
    tex->UnlockRect(0);
    tex->Release();
    delete a;
    return;
  }
  t->ahead = a;
}

bool GR_Texture_Upload(CD3DTexture* t, int level, int width, int height, const void* pixels) {
  if (!t || !pixels || !t->pixels || width < 1 || height < 1) return false;
  int bpp = GR_Texture_BytesPerPixel(t->format);
  // Rows are copied one by one at the texture's pitch for every format, so an image narrower than
  // its power-of-two texture keeps its shape.
  int rows = std::min(height, t->height), rowBytes = std::min(width, t->width) * bpp;
  for (int y = 0; y < rows; y++)
    std::memcpy(t->pixels + size_t(y) * t->width * bpp,
                static_cast<const uint8_t*>(pixels) + size_t(y) * width * bpp, rowBytes);
  if (!t->texture) {
    SetupD3DTexture(t);
    return true;
  }
  int w = std::max(1, t->width >> level), h = std::max(1, t->height >> level);
  return SendRows(t, level, t->pixels, t->width * bpp, w * bpp, h);
}

bool GR_Texture_UpdateRegion(CD3DTexture* t, int x, int y, int width, int height) {
  if (!t || !t->pixels) return false;
  if (!t->texture) return true;
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(t->width, x + width), y1 = std::min(t->height, y + height);
  if (x1 <= x0 || y1 <= y0) return true;
  int bpp = GR_Texture_BytesPerPixel(t->format);
  if (t->flags & TEX_POOL_MANAGED) {
    RECT r{x0, y0, x1, y1};
    D3DLOCKED_RECT lr;
    if (FAILED(t->texture->LockRect(0, &lr, &r, 0))) return false;
    for (int row = y0; row < y1; row++)
      std::memcpy((uint8_t*)lr.pBits + size_t(row - y0) * lr.Pitch,
                  t->pixels + (size_t(row) * t->width + x0) * bpp, size_t(x1 - x0) * bpp);
    t->texture->UnlockRect(0);
    return true;
  }
  return SendRows(t, 0, t->pixels, t->width * bpp, t->width * bpp, t->height);
}

CD3DTexture* GR_Texture_CreateFromFileData(uint8_t* data, size_t size, GR_ImageInfo* info, int format) {
  GR_ImageInfo dummy{};
  if (!info) info = &dummy;
  *info = {};
  if (!data || size == 0) return nullptr;
  if (size >= 4 && std::memcmp(data, "RAW ", 4) == 0) {
    if (size < 16) return nullptr;
    uint32_t w, h, kind;
    std::memcpy(&w, data + 4, 4);
    std::memcpy(&h, data + 8, 4);
    std::memcpy(&kind, data + 12, 4);
    info->width = w;
    info->height = h;
    info->mipLevels = 0;
    info->resourceType = 0xFFFFFFFFu;
    if (kind > 1) return nullptr;
    // The header is outside input: the pixels it claims must be there.
    uint32_t bpp = kind == 0 ? 4 : 2;
    if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide || uint64_t(w) * h * bpp > size - 16)
      return nullptr;
    uint8_t* px = data + 16;
    size_t n = size_t(w) * h;
    if (kind == 0) {
      for (size_t i = 0; i < n; i++) std::swap(px[i * 4], px[i * 4 + 2]);
      info->depth = 32;
      info->format = info->fileFormat = 6;
    } else {
      for (size_t i = 0; i < n; i++) {
        uint16_t v = uint16_t(px[i * 2] | (px[i * 2 + 1] << 8));
        v = uint16_t(((v & 0xF) << 12) | ((v & 0xF0) << 4) | ((v >> 4) & 0xF0) | (v >> 12));
        px[i * 2] = uint8_t(v);
        px[i * 2 + 1] = uint8_t(v >> 8);
      }
      info->depth = 16;
      info->format = info->fileFormat = 11;
    }
    int texFormat = kind == 0 ? 6 : 11;
    if (s_onDemand || !g_D3D.device) {
      auto* t = new CD3DTexture();
      t->width = int(w);
      t->height = int(h);
      t->format = texFormat;
      KeepPending(t, data, size);
      t->flags = DevicePool() == D3DPOOL_MANAGED ? TEX_POOL_MANAGED : TEX_POOL_DEFAULT;
      t->next = s_head;
      s_head = t;
      return t;
    }
    CD3DTexture* t = GR_Texture_Create(int(w), int(h), 0, 0, texFormat);
    if (t) GR_Texture_Upload(t, 0, int(w), int(h), px);
    return t;
  }
  d3dx::D3DXIMAGE_INFO ii{};
  if (s_onDemand || !g_D3D.device) {
    if (FAILED(d3dx::D3DXGetImageInfoFromFileInMemory(data, UINT(size), &ii))) {
      if (size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        ReleaseConsole->Output("an error occured");
      else
        return nullptr;
      ii.Width = ii.Height = 1;
    }
    auto* t = new CD3DTexture();
    t->width = int(ii.Width);
    t->height = int(ii.Height);
    t->format = format == 0 ? 6 : format;
    KeepPending(t, data, size);
    t->flags = DevicePool() == D3DPOOL_MANAGED ? TEX_POOL_MANAGED : TEX_POOL_DEFAULT;
    t->next = s_head;
    s_head = t;
    *info = {ii.Width, ii.Height, 32, 0, uint32_t(format), uint32_t(ii.ResourceType), 6};
    return t;
  }
  // An image in data that lasts (a page of the game data, a built-in image) is decoded when it is first
  // drawn or read rather than now: most pages are not needed for the first frames, and decoding them
  // all was most of the start-up. Its header gives the size and the information now.
  if (g_D3D.device && DataLasts(data, size) &&
      SUCCEEDED(d3dx::D3DXGetImageInfoFromFileInMemory(data, UINT(size), &ii))) {
    auto* t = new CD3DTexture();
    t->width = int(ii.Width);
    t->height = int(ii.Height);
    t->format = format;
    t->pendingData = data;
    t->pendingSize = size;
    t->decodeOnUse = true;
    DropReadImageSoon(data, size);
    t->flags = DevicePool() == D3DPOOL_MANAGED ? TEX_POOL_MANAGED : TEX_POOL_DEFAULT;
    t->next = s_head;
    s_head = t;
    *info = {ii.Width,
             ii.Height,
             ii.Depth,
             ii.MipLevels,
             uint32_t(format),
             uint32_t(ii.ResourceType),
             uint32_t(ii.ImageFileFormat)};
    return t;
  }
  IDirect3DTexture9* tex = nullptr;
  if (g_D3D.device)
    d3dx::D3DXCreateTextureFromFileInMemoryEx(g_D3D.device, data, UINT(size), d3dx::D3DX_DEFAULT,
                                              d3dx::D3DX_DEFAULT, d3dx::D3DX_DEFAULT, 0,
                                              GR_Texture_DeviceFormat(format), DevicePool(),
                                              d3dx::D3DX_DEFAULT, d3dx::D3DX_DEFAULT, 0, &ii, nullptr, &tex);
  auto* t = new CD3DTexture();
  t->texture = tex;
  t->width = int(ii.Width);
  t->height = int(ii.Height);
  t->format = format;
  t->flags = DevicePool() == D3DPOOL_MANAGED ? TEX_POOL_MANAGED : TEX_POOL_DEFAULT;
  if (tex) tex->GetSurfaceLevel(0, &t->renderSurface);
  t->next = s_head;
  s_head = t;
  *info = {ii.Width,
           ii.Height,
           ii.Depth,
           ii.MipLevels,
           uint32_t(format),
           uint32_t(ii.ResourceType),
           uint32_t(ii.ImageFileFormat)};
  return t;
}

static int s_baseStage = 0;
void GR_Texture_SetBaseStage(int stage) { s_baseStage = stage; }
int GR_Texture_BaseStage() { return s_baseStage; }

void GR_Texture_Bind(int stage, CD3DTexture* t) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (stage < 0 || stage > 8 || !dev) return;
  if (!t) {
    gfxdev::SetTexture(dev, DWORD(stage), nullptr);
    return;
  }
  t->lastUsedFrame = s_frame;
  if (!t->texture) SetupD3DTexture(t);
  if ((t->flags & TEX_NEEDS_RESOLVE) && t->renderSurface && t->texture) {
    t->flags &= ~uint32_t(TEX_NEEDS_RESOLVE);
    IDirect3DSurface9* level = nullptr;
    t->texture->GetSurfaceLevel(0, &level);
    if (level && level != t->renderSurface)
      gfxdev::StretchRect(dev, t->renderSurface, nullptr, level, nullptr);
    if (level) level->Release();
  }
  gfxdev::SetTexture(dev, DWORD(stage), t->texture);
  if (t->texture != s_lastBound) {
    s_switches++;
    s_lastBound = t->texture;
  }
}

void GR_Texture_Preload(CD3DTexture* t) {
  if (t && t->texture) t->texture->PreLoad();
}
void GR_Texture_SetPriority(CD3DTexture* t, uint32_t priority) {
  if (t && t->texture) t->texture->SetPriority(priority);
}

namespace {
size_t DecodedBytes(const CD3DTexture* t) { return size_t(t->width) * size_t(t->height) * 4; }
bool Evictable(const CD3DTexture* t) {
  return t->decodeOnUse && t->texture && !t->ahead && !t->renderTarget && t->pendingData;
}
void GiveBack(CD3DTexture* t) {
  GR_Batch_ForgetTexture(t);
  GR_RenderTargets_ForgetTexture(t);
  ReleaseDeviceObjects(t);
}
}  // namespace

size_t GR_Texture_DecodedBytes() {
  size_t held = 0;
  for (CD3DTexture* t = s_head; t; t = t->next)
    if (Evictable(t)) held += DecodedBytes(t);
  return held;
}
uint64_t GR_Texture_DecodeCount() { return s_decodes; }

void GR_Texture_SetDecodedBounds(size_t bytes, uint64_t idleFrames) {
  s_decodedBudget = bytes;
  s_idleFrames = std::max<uint64_t>(1, idleFrames);
}

void GR_Texture_EndFrame() {
  size_t held = 0;
  for (CD3DTexture* t = s_head; t; t = t->next) {
    if (!Evictable(t)) continue;
    if (s_frame - t->lastUsedFrame >= s_idleFrames)
      GiveBack(t);
    else
      held += DecodedBytes(t);
  }
  // The least recently used first; never one this frame drew or read.
  while (held > s_decodedBudget) {
    CD3DTexture* oldest = nullptr;
    for (CD3DTexture* t = s_head; t; t = t->next)
      if (Evictable(t) && t->lastUsedFrame < s_frame && (!oldest || t->lastUsedFrame < oldest->lastUsedFrame))
        oldest = t;
    if (!oldest) break;
    held -= DecodedBytes(oldest);
    GiveBack(oldest);
  }
  DropReadImagesNow();
  s_frame++;
}

void GR_Texture_FlushAll() {
  for (CD3DTexture* t = s_head; t; t = t->next) GR_Texture_Flush(t);
}

void GR_Texture_Flush(CD3DTexture* t) {
  if (!s_onDemand || !t) return;
  GR_Batch_ForgetTexture(t);
  GR_RenderTargets_ForgetTexture(t);
  ReleaseDeviceObjects(t);
}

bool GR_Texture_Free(CD3DTexture* t) {
  if (!t) return true;
  GR_Batch_ForgetTexture(t);
  if (GR_RenderTargets_IsSaved(t)) {
    const char* text = "Cannot free this surface - call surface_reset_target before calling surface_free\n";
    if (GR_GetRunnerHooks().reportError)
      GR_GetRunnerHooks().reportError(text);
    else
      ErrorConsole->Output("%s", text);
    return false;
  }
  GR_RenderTargets_ClearSlotsHolding(t);
  ReleaseDeviceObjects(t);
  if (t->pendingOwned && t->pendingData) KQ_FREE(const_cast<uint8_t*>(t->pendingData));
  if (t->pixelBlock) d3d9::FreePixels(t->pixelBlock, t->pixelBytes);
  Unlink(t);
  delete t;
  return true;
}

void GR_Texture_FreeAll() {
  while (s_head) {
    CD3DTexture* t = s_head;
    GR_RenderTargets_ForgetTexture(t);
    GR_Texture_Free(t);
  }
  // No texture reads the game data any more; the next game's start names its own.
  s_gameData = nullptr;
  s_gameDataSize = 0;
}

uint64_t GR_Texture_SwitchCount() { return s_switches; }
void GR_Texture_ResetSwitchCount() { s_switches = 0; }

void GR_SetBuiltinImages(const uint8_t* table, size_t size) {
  s_builtin = table;
  s_builtinSize = size;
  s_builtinImageBytes = 0;
  if (!table || size < 4) return;
  uint32_t count;
  std::memcpy(&count, table, 4);
  for (uint32_t i = 0; i < count && 4 + 8 * size_t(i) + 8 <= size; i++) {
    uint32_t s;
    std::memcpy(&s, table + 4 + 8 * size_t(i), 4);
    s_builtinImageBytes += s;
  }
}

CD3DTexture* GR_Texture_CreateBuiltinImage(int index) {
  if (!s_builtin || s_builtinSize < 4 || index < 0) return nullptr;
  uint32_t count;
  std::memcpy(&count, s_builtin, 4);
  if (uint32_t(index) >= count || 4 + 8 * size_t(index) + 8 > s_builtinSize) return nullptr;
  uint32_t size, offset;
  std::memcpy(&size, s_builtin + 4 + 8 * size_t(index), 4);
  std::memcpy(&offset, s_builtin + 8 + 8 * size_t(index), 4);
  if (uint64_t(offset) + size > s_builtinSize) return nullptr;
  return GR_Texture_CreateFromFileData(const_cast<uint8_t*>(s_builtin + offset), size, nullptr, 0);
}

bool GR_IsBuiltinImageData(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return s_builtin && b >= s_builtin && b < s_builtin + s_builtinImageBytes;
}
