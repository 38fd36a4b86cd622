// What other layers draw or read through the drawing layer: paths as line-strip user primitives in
// the draw colour, sprite fonts through the sprite drawing operations, the byte buffers' surface
// transfers over the surface table, and the surfaces the resource built-ins read.
#include <cstring>

#include "gfx/screen_copy.h"
#include "lib/buffer_table.h"
#include "assets/asset_gfx.h"
#include "assets/bitmap32.h"
#include "assets/font.h"
#include "assets/resource_sprites.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "draw/draw_builtins.h"
#include "draw/primitives.h"
#include "draw/surface.h"

namespace {

// Strips longer than the user primitive are cut by the path drawing itself (1001 points each).
void LineStrip(const float* xy, int32_t count) {
  // One point makes no line, so nothing is begun.
  if (!xy || count < 2) return;
  GR_Draw_PrimitiveBegin(3, -1);
  for (int32_t i = 0; i < count; i++) GR_Draw_Vertex(xy[2 * i], xy[2 * i + 1]);
  GR_Draw_PrimitiveEnd();
}

bool SpriteExists(int32_t sprite) { return Sprite_Exists(sprite); }
// A missing sprite has 0 frames; the test comes first because the data is dereferenced.
int32_t SpriteFrames(int32_t sprite) { return Sprite_Exists(sprite) ? Sprite_Data(sprite)->frameCount : 0; }
void SpriteSize(int32_t sprite, int32_t* width, int32_t* height) {
  CSprite* s = Sprite_Data(sprite);
  *width = s ? s->width : 0;
  *height = s ? s->height : 0;
}
void SpriteExtent(int32_t sprite, int32_t frame, int32_t* left, int32_t* right) {
  *left = *right = 0;
  // A missing sprite keeps the zero extent set above.
  if (CSprite* s = Sprite_Data(sprite)) s->GetFrameExtent(frame, left, right);
}
void SpriteDrawFrame(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha) {
  if (CSprite* s = Sprite_Data(sprite)) s->SpriteDraw(frame, x, y, xscale, yscale, angle, colour, alpha);
}
void SpriteDrawGeneral(int32_t sprite, int32_t frame, float left, float top, float width, float height,
                       float x, float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                       uint32_t c3, uint32_t c4, float alpha) {
  if (CSprite* s = Sprite_Data(sprite))
    s->DrawGeneral(frame, left, top, width, height, x, y, xscale, yscale, angle, c1, c2, c3, c4, alpha);
}
// Filled by position, so the order must match the fields of FontSpriteSource.
const FontSpriteSource kSpriteSource = {SpriteExists, SpriteFrames,    SpriteSize,
                                        SpriteExtent, SpriteDrawFrame, SpriteDrawGeneral};

bool SurfaceSize(int32_t id, int32_t* w, int32_t* h) {
  // On false the outputs are left untouched, which is why the two callers below start from 0.
  if (!GR_Surface_Exists(id)) return false;
  *w = GR_Surface_GetWidth(id);
  *h = GR_Surface_GetHeight(id);
  return true;
}
// The caller provides room for width times height words and learns the size from SurfaceSize. On
// false nothing has been copied.
bool SurfaceRead(int32_t id, uint32_t* out) {
  int32_t w = 0, h = 0;
  if (!SurfaceSize(id, &w, &h)) return false;
  CBitmap32* bitmap = GR_Surface_GetPixels(id, 0, 0, w, h);
  if (!bitmap) return false;
  // Four bytes a pixel: a 64 by 32 surface copies 8192. Widening before the product keeps it out
  // of 32-bit arithmetic.
  std::memcpy(out, bitmap->Pixels(), size_t(w) * size_t(h) * 4);
  // The bitmap returned by GR_Surface_GetPixels is owned here and must be freed after the copy.
  delete bitmap;
  return true;
}
bool SurfaceWrite(int32_t id, const uint32_t* pixels) {
  int32_t w = 0, h = 0;
  // Goes from surface id to texture id to texture; a missing surface or texture ends in null and a
  // false result. The pixels must cover the whole surface, as the full size is uploaded.
  CD3DTexture* t = SurfaceSize(id, &w, &h) ? Texture_Get(GR_Surface_GetTexture(id)) : nullptr;
  if (!t) return false;
  GR_D3D_SetTexturePixels(reinterpret_cast<const uint8_t*>(pixels), t, 0, 0, w, h);
  return true;
}
const BufferSurfaceAccess kSurfaceAccess = {SurfaceSize, SurfaceRead, SurfaceWrite};

}  // namespace

// Passes pointers to constant tables that live as long as the program, so the receivers may keep
// them.
void Draw_InstallAssetHooks() {
  Buffer_SetSurfaceAccess(&kSurfaceAccess);
  // Read, changed and set back, so that the other entries of the table keep their values.
  AssetGfx g = AssetGfx_Get();
  g.lineStrip = LineStrip;
  AssetGfx_Set(g);
  Font_SetSpriteSource(&kSpriteSource);
  Resource_SetSurfaceReader(GR_Surface_GetPixels);
}
