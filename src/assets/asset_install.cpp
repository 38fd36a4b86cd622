/*
 * Connects the asset code to the concrete texture table, batcher and sprite table. The small
 * adapters translate between the AssetGfx and FontSpriteSource signatures and the renderer's own
 * calls, turning a missing texture into -1, false, null or no action. GameAssets_Install registers
 * the chunk loaders and name finders, then fills one AssetGfx and installs it. From then on, fonts
 * and backgrounds reach the device through these function pointers.
 */
#include "assets/asset_install.h"

#include <cstring>
#include <vector>

#include "core/constants.h"
#include "core/memory_manager.h"
#include "gfx/batch.h"
#include "gfx/screen_copy.h"
#include "gfx/transform.h"
#include "assets/asset_gfx.h"
#include "assets/background.h"
#include "assets/embedded_image.h"
#include "assets/font.h"
#include "assets/path.h"
#include "assets/sprite.h"
#include "assets/texture.h"

namespace {

int32_t CreateTexture(const uint32_t* pixels, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return -1;
  // The table takes the renderer's own 0xAARRGGBB words.
  return Texture_CreateFromRGBA(width, height, reinterpret_cast<const uint8_t*>(pixels),
                                uint32_t(width) * uint32_t(height) * 4);
}

// The slot stores reciprocals, so the size is recovered by dividing and rounding: adding 0.5 keeps
// 99.99999 from truncating to 99. A zero reciprocal is refused before it can be divided by.
bool TextureSize(int32_t id, int32_t* width, int32_t* height) {
  const TextureSlot* slot = Texture_Slot(id);
  if (!slot || slot->recipWidth <= 0 || slot->recipHeight <= 0) return false;
  *width = int32_t(1.0f / slot->recipWidth + 0.5f);
  *height = int32_t(1.0f / slot->recipHeight + 0.5f);
  return true;
}

AssetVertexPCT* AllocVerts(int32_t texture, int32_t count) {
  CD3DTexture* t = Texture_Get(texture);
  if (!t) return nullptr;
  // The cast relies on VertexPCT having the same 24-byte layout as AssetVertexPCT. Change both
  // together.
  return reinterpret_cast<AssetVertexPCT*>(
      GR_D3D_AllocVerts(4 /* triangle list */, t, sizeof(VertexPCT), count));
}

bool SpriteExists(int32_t sprite) { return Sprite_Exists(sprite); }
int32_t SpriteFrames(int32_t sprite) { return Sprite_Exists(sprite) ? Sprite_Data(sprite)->frameCount : 0; }
void SpriteSize(int32_t sprite, int32_t* width, int32_t* height) {
  CSprite* s = Sprite_Data(sprite);
  *width = s ? s->width : 0;
  *height = s ? s->height : 0;
}
void SpriteExtent(int32_t sprite, int32_t frame, int32_t* left, int32_t* right) {
  *left = *right = 0;
  if (CSprite* s = Sprite_Data(sprite)) s->GetFrameExtent(frame, left, right);
}
// Sprite drawing is not there yet: sprite fonts measure, and draw nothing.
const FontSpriteSource kSpriteSource = {SpriteExists, SpriteFrames, SpriteSize,
                                        SpriteExtent, nullptr,      nullptr};

void UpdateRegion(int32_t id, const uint32_t* pixels, int32_t pitch, int32_t x, int32_t y, int32_t w,
                  int32_t h) {
  CD3DTexture* t = Texture_Get(id);
  if (!t || w <= 0 || h <= 0) return;
  // The upload call takes no pitch, so the rectangle is packed first. With pitch 256 and w 16, row
  // 2 is read from pixel 512 and written at 32.
  std::vector<uint32_t> rows(size_t(w) * h);
  for (int32_t r = 0; r < h; r++)
    for (int32_t c = 0; c < w; c++) rows[size_t(r) * w + c] = pixels[size_t(r) * pitch + c];
  GR_D3D_SetTexturePixels(reinterpret_cast<const uint8_t*>(rows.data()), t, x, y, w, h);
}

bool ReadPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
  CD3DTexture* t = Texture_Get(id);
  uint8_t* read = t ? GR_Texture_GetPixels(t, x, y, w, h) : nullptr;
  if (!read) return false;
  std::memcpy(out, read, size_t(w) * h * 4);
  // The buffer returned by GR_Texture_GetPixels is released here, after its copy into the caller's
  // w x h array.
  KQ_FREE(read);
  return true;
}

// The batch's frame: the glyph cache flushes only when it reuses a cell drawn in this very frame.
int64_t FrameNumber() { return int64_t(GR_Batch_FrameNumber()); }

}  // namespace

void GameAssets_Install() {
  Font_SetSpriteSource(&kSpriteSource);
  Background_RegisterLoader();
  Path_RegisterLoader();
  Font_RegisterLoader();
  Code_Constant_SetAssetFinder(ASSET_FIND_BACKGROUND, Background_Find);
  Code_Constant_SetAssetFinder(ASSET_FIND_PATH, Path_Find);
  Code_Constant_SetAssetFinder(ASSET_FIND_FONT, Font_Find);
  EmbeddedImage_RegisterLoader();
  // Value-initialised, so the plugs not assigned below, lineStrip and drawGeneral, reach
  // AssetGfx_Set as null.
  AssetGfx g{};
  g.createTexture = CreateTexture;
  g.freeTexture = Texture_Free;
  g.textureSize = TextureSize;
  g.allocVerts = AllocVerts;
  g.flush = GraphicsFlush;
  g.updateRegion = UpdateRegion;
  g.readPixels = ReadPixels;
  g.preloadTexture = Texture_Preload;
  g.frameNumber = FrameNumber;
  g.depth = GR_GetDepth;
  AssetGfx_Set(g);
}
