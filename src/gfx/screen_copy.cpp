/*
 * Moves rectangles of 32-bit pixels between device surfaces and memory. Each operation flushes the
 * batch, clips the rectangle and then takes one of two routes: a managed texture that is no render
 * target is locked directly, anything else goes through a temporary lockable target and
 * StretchRect. Writes by the second route and copies land in the render surface, so they set
 * TEX_NEEDS_RESOLVE for the sampled texture to be brought up to date.
 */
#include "gfx/screen_copy.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/device_calls.h"
#include "gfx/render_target.h"
#include "gfx/texture.h"

using namespace d3d9;

namespace {

bool DeviceAlive() {
  D3DDISPLAYMODE mode;
  // The display mode itself is not used; the call is a probe, and a missing device or a failed
  // call counts as not alive.
  return g_D3D.device && SUCCEEDED(g_D3D.device->GetDisplayMode(0, &mode));
}

// Copies rect of src into a new lockable target and then out into rows of outPitch bytes.
bool ReadThroughTarget(IDirect3DSurface9* src, const RECT& r, int targetW, int targetH, uint8_t* out,
                       int outPitch) {
  IDirect3DDevice9* dev = g_D3D.device;
  IDirect3DSurface9* tmp = nullptr;
  // The argument 1 makes the target lockable, which LockRect below depends on. A8R8G8B8 gives the
  // four bytes a pixel that the row copy counts on.
  if (FAILED(dev->CreateRenderTarget(UINT(targetW), UINT(targetH), D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1,
                                     &tmp, nullptr)))
    return false;
  int w = r.right - r.left, h = r.bottom - r.top;
  // Source and destination rectangles have the same size, so StretchRect does not scale. The
  // target may be larger than w by h; what lies beyond is not read.
  RECT to{0, 0, w, h};
  bool ok = SUCCEEDED(gfxdev::StretchRect(dev, src, &r, tmp, &to));
  if (ok) {
    D3DLOCKED_RECT lr;
    ok = SUCCEEDED(tmp->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    if (ok) {
      // Copied row by row because lr.Pitch can exceed the bytes of a row, and outPitch can too
      // when the caller's block is wider than the clipped rectangle.
      for (int y = 0; y < h; y++)
        std::memcpy(out + size_t(y) * outPitch, (uint8_t*)lr.pBits + size_t(y) * lr.Pitch, size_t(w) * 4);
      tmp->UnlockRect();
    }
  }
  tmp->Release();
  return ok;
}

}  // namespace

uint8_t* GR_D3D_GetScreenPixels(int limitWidth, int limitHeight, int x, int y, int* width, int* height) {
  GraphicsFlush();
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  int w = *width, h = *height;
  // The sum is taken in 64 bits so that a large x cannot overflow. With a limit of 640, x 600 and
  // w 100, 700 exceeds 640 and w becomes 40. A negative x was moved to 0 above without narrowing
  // w.
  if (int64_t(x) + w > limitWidth) w = limitWidth - x;
  if (int64_t(y) + h > limitHeight) h = limitHeight - y;
  if (w <= 0 || h <= 0 || !DeviceAlive()) return nullptr;
  IDirect3DDevice9* dev = g_D3D.device;
  IDirect3DSurface9* src = nullptr;
  int sw, sh;
  CD3DTexture* target = GR_RenderTargets_Current(0);
  // GetBackBuffer adds a reference that must be released at the end; a texture's render surface is
  // only borrowed and must not be.
  bool ownRef = false;
  if (target) {
    GR_Texture_EnsureCreated(target);
    src = target->renderSurface;
    sw = target->width;
    sh = target->height;
  } else {
    if (FAILED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &src))) return nullptr;
    ownRef = true;
    sw = g_D3D.backBufferWidth;
    sh = g_D3D.backBufferHeight;
  }
  if (!src) return nullptr;
  // The caller's limits need not match the surface, so the size is clipped again to what the
  // surface really holds.
  w = std::min(w, sw - x);
  h = std::min(h, sh - y);
  uint8_t* out = nullptr;
  if (w > 0 && h > 0) {
    *width = w;
    *height = h;
    out = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(size_t(w) * h * 4));
    RECT r{x, y, x + w, y + h};
    // The temporary target's sides are rounded up to multiples of 8, so 33 becomes 40 and 40 stays
    // 40. The output rows stay packed at w * 4 bytes.
    if (!ReadThroughTarget(src, r, (w + 7) & ~7, (h + 7) & ~7, out, w * 4)) {
      KQ_FREE(out);
      out = nullptr;
    }
  }
  if (ownRef) src->Release();
  return out;
}

uint8_t* GR_D3D_GetTexturePixels(CD3DTexture* t, int x, int y, int width, int height) {
  GraphicsFlush();
  if (!t) return nullptr;
  GR_Texture_EnsureCreated(t);
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (width <= 0 || height <= 0 || !DeviceAlive()) return nullptr;
  // Only the copied part is clipped; the returned block keeps the requested size. Reading 64
  // pixels from x 40 of a 64-wide texture copies 24 a row, while rows in the block stay 256 bytes
  // apart.
  int cw = std::min(width, t->width - x), ch = std::min(height, t->height - y);
  // Pixels travel as 32-bit words: a texture with smaller pixels has none to give; nor has one made
  // smaller on the device by the global texture scale.
  if (cw <= 0 || ch <= 0 || !t->texture || GR_Texture_BytesPerPixel(t->format) != 4 ||
      GR_Texture_ScaledOnDevice(t))
    return nullptr;
  uint8_t* out = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(size_t(width) * height * 4));
  bool ok;
  if ((t->flags & TEX_POOL_MANAGED) && !t->renderTarget) {
    RECT r{x, y, x + cw, y + ch};
    D3DLOCKED_RECT lr;
    // Locking with a rectangle makes pBits point at its top left corner, so the row loop starts
    // from 0 and not from y.
    ok = SUCCEEDED(t->texture->LockRect(0, &lr, &r, D3DLOCK_READONLY));
    if (ok) {
      for (int row = 0; row < ch; row++)
        std::memcpy(out + size_t(row) * width * 4, (uint8_t*)lr.pBits + size_t(row) * lr.Pitch,
                    size_t(cw) * 4);
      t->texture->UnlockRect(0);
    }
  } else {
    // A surface drawn into since it was last sampled holds its pixels in the render surface.
    RECT r{x, y, x + cw, y + ch};
    ok = t->renderSurface && ReadThroughTarget(t->renderSurface, r, width, height, out, width * 4);
  }
  if (!ok) {
    KQ_FREE(out);
    return nullptr;
  }
  return out;
}

void GR_D3D_SetTexturePixels(const uint8_t* pixels, CD3DTexture* t, int x, int y, int width, int height) {
  GraphicsFlush();
  if (!t || !pixels) return;
  GR_Texture_EnsureCreated(t);
  GR_Texture_NoteWritten(t);
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (width <= 0 || height <= 0 || !DeviceAlive()) return;
  int cw = std::min(width, t->width - x), ch = std::min(height, t->height - y);
  if (cw <= 0 || ch <= 0 || !t->texture || GR_Texture_BytesPerPixel(t->format) != 4 ||
      GR_Texture_ScaledOnDevice(t))
    return;
  IDirect3DDevice9* dev = g_D3D.device;
  if ((t->flags & TEX_POOL_MANAGED) && !t->renderTarget) {
    RECT r{x, y, x + cw, y + ch};
    D3DLOCKED_RECT lr;
    if (FAILED(t->texture->LockRect(0, &lr, &r, 0))) return;
    for (int row = 0; row < ch; row++)
      std::memcpy((uint8_t*)lr.pBits + size_t(row) * lr.Pitch, pixels + size_t(row) * width * 4,
                  size_t(cw) * 4);
    t->texture->UnlockRect(0);
    return;
  }
  IDirect3DSurface9* tmp = nullptr;
  // The temporary target takes the whole width by height block; the clipping is applied
  // afterwards, by copying only cw by ch of it to the texture.
  if (FAILED(dev->CreateRenderTarget(UINT(width), UINT(height), D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1,
                                     &tmp, nullptr)))
    return;
  D3DLOCKED_RECT lr;
  if (SUCCEEDED(tmp->LockRect(&lr, nullptr, 0))) {
    // Reads the full block, also the part outside the texture, so pixels must hold width * height
    // * 4 bytes.
    for (int row = 0; row < height; row++)
      std::memcpy((uint8_t*)lr.pBits + size_t(row) * lr.Pitch, pixels + size_t(row) * width * 4,
                  size_t(width) * 4);
    tmp->UnlockRect();
    RECT from{0, 0, cw, ch}, to{x, y, x + cw, y + ch};
    if (t->renderSurface) gfxdev::StretchRect(dev, tmp, &from, t->renderSurface, &to);
    t->flags |= TEX_NEEDS_RESOLVE;
  }
  tmp->Release();
}

void GR_D3D_CopyTextureRegion(CD3DTexture* dst, int dx_, int dy_, CD3DTexture* src, int sx_, int sy_,
                              int width_, int height_) {
  GraphicsFlush();
  if (!dst || !src || !g_D3D.device) return;
  GR_Texture_EnsureCreated(dst);
  GR_Texture_NoteWritten(dst);
  GR_Texture_EnsureCreated(src);
  // Clipped in 64 bits: a script's corner can lie at either end of the integers, where moving it by
  // the other corner overflows. What survives the clipping lies inside both textures.
  int64_t dx = dx_, dy = dy_, sx = sx_, sy = sy_, width = width_, height = height_;
  // Cutting the source's left edge moves the destination by the same amount: sx -5, dx 10, width
  // 20 become sx 0, dx 15, width 15.
  if (sx < 0) {
    dx -= sx;
    width += sx;
    sx = 0;
  }
  if (sy < 0) {
    dy -= sy;
    height += sy;
    sy = 0;
  }
  // The destination is clipped after the source. This step can only raise sx, so the source corner
  // stays at or above 0: dx -4, sx 2, width 10 become dx 0, sx 6, width 6.
  if (dx < 0) {
    sx -= dx;
    width += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    height += dy;
    dy = 0;
  }
  // The far edges: the width shrinks to the smaller room left in either texture. With 10 columns
  // left in dst and 64 in src, a width of 32 becomes 10. A corner beyond the edge gives a negative
  // size, which the test below rejects.
  width = std::min(width, std::min(int64_t(dst->width) - dx, int64_t(src->width) - sx));
  height = std::min(height, std::min(int64_t(dst->height) - dy, int64_t(src->height) - sy));
  if (width <= 0 || height <= 0 || !src->renderSurface || !dst->renderSurface) return;
  // A source surface drawn into since its last sampling is read from its render surface directly.
  RECT from{int32_t(sx), int32_t(sy), int32_t(sx + width), int32_t(sy + height)},
      to{int32_t(dx), int32_t(dy), int32_t(dx + width), int32_t(dy + height)};
  gfxdev::StretchRect(g_D3D.device, src->renderSurface, &from, dst->renderSurface, &to);
  dst->flags |= TEX_NEEDS_RESOLVE;
}
