// The texture built-ins: which texture a sprite frame, background or font lies on, where on its page,
// how much of the device texture it uses, preload and priority, and the global texture scale.
// Handles scripts see are texture ids (small numbers) or page-entry handles from the checked handle
// table, returned as pointer values; a value that is neither is never followed.
#include <cmath>
#include <cstdint>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "gfx/texture.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "assets/background.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "draw/draw_builtins.h"

#define BUILTIN(name) \
  static void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

namespace {

void Report(const char* text) { Error_Report(text, false); }

void MakeRealArray(RValue* r, const double* values, int32_t n) {
  ValueRelease(r);
  r->kind = VALUE_ARRAY;
  r->flags = 0;
  r->arr = RefArrayNew(r);
  for (int32_t i = n - 1; i >= 0; i--) {
    RValue v;
    ValueMakeReal(&v, values[i]);
    ArraySetValue(r, &v, i);
  }
}

// Texture ids and page-entry handles alike go back to scripts as pointer values; the readers of
// handles take either kind and tell the two apart by magnitude.
void MakeHandle(RValue* r, int64_t handle) {
  ValueMakePtr(r, reinterpret_cast<void*>(static_cast<intptr_t>(handle)));
}

// A handle that is a texture id: not above the slot count, or -1.
bool IsTextureId(int64_t handle) { return handle == -1 || (handle >= 0 && handle <= Texture_Count()); }

// The eight texture coordinates of a handle; false (nothing written) for a value that names nothing.
bool HandleUVs(int64_t handle, double out[8]) {
  if (IsTextureId(handle)) {
    const double ids[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; i++) out[i] = ids[i];
    return true;
  }
  const TPageEntry* e = TPage_FromHandle(handle);
  const TextureSlot* slot = e ? Texture_Slot(e->texture) : nullptr;
  if (!slot) return false;
  float rw = slot->recipWidth, rh = slot->recipHeight;
  out[0] = (float)e->x * rw;
  out[1] = (float)e->y * rh;
  out[2] = (float)(e->x + e->cropWidth) * rw;
  out[3] = (float)(e->y + e->cropHeight) * rh;
  out[4] = e->xOffset;
  out[5] = e->yOffset;
  out[6] = e->originalWidth ? (double)e->width / e->originalWidth : 1.0;
  out[7] = e->originalHeight ? (double)e->height / e->originalHeight : 1.0;
  return true;
}

int32_t SpriteFrame(CInstance* self, RValue* args) {
  int32_t f = ArgInt32(args, 1);
  if (f < 0 && self) f = (int32_t)std::floor(self->image_index);
  return f;
}

// The handle of a page entry read in place from the game data, or the texture id.
int64_t EntryOrTexture(const uint8_t* entry, int32_t texture) {
  if (entry) return TPage_Handle(const_cast<TPageEntry*>(reinterpret_cast<const TPageEntry*>(entry)));
  return texture;
}

BUILTIN(sprite_get_texture) {
  int32_t index = ArgInt32(args, 0);
  if (!Sprite_Exists(index)) {
    Report("Trying to get texture from non-existing sprite.");
    return;
  }
  CSprite* s = Sprite_Data(index);
  if (s->kind != SPRITE_BITMAP) {
    ValueMakeReal(result, -1);
    Report(s->kind == SPRITE_VECTOR ? "sprite_get_texture: not supported for vector sprites"
                                    : "sprite_get_texture: not supported for skeleton based sprites");
    return;
  }
  MakeHandle(result, s->GetTexture(SpriteFrame(self, args)));
}
BUILTIN(background_get_texture) {
  int32_t index = ArgInt32(args, 0);
  if (!Background_Exists(index)) {
    Report("Trying to get texture from non-existing background.");
    return;
  }
  CBackground* b = Background_Data(index);
  MakeHandle(result, EntryOrTexture(b->GetPageEntry(), b->GetTextureId()));
}
BUILTIN(font_get_texture) {
  int32_t index = ArgInt32(args, 0);
  if (!Font_Exists(index)) {
    Report("trying to get texture from non-existing font");
    return;
  }
  CFontKQ* f = Font_Data(index);
  MakeHandle(result, EntryOrTexture(f->GetPageEntry(), f->GetTextureId()));
}
BUILTIN(sprite_get_uvs) {
  int32_t index = ArgInt32(args, 0);
  if (!Sprite_Exists(index)) {
    Report("Trying to get texture from non-existing sprite.");
    return;
  }
  CSprite* s = Sprite_Data(index);
  if (s->kind != SPRITE_BITMAP) {
    Report("sprite_get_uvs: not supported for vector sprites");
    return;
  }
  double uv[8];
  if (HandleUVs(s->GetTexture(SpriteFrame(self, args)), uv)) MakeRealArray(result, uv, 8);
}
BUILTIN(background_get_uvs) {
  int32_t index = ArgInt32(args, 0);
  if (!Background_Exists(index)) {
    Report("Trying to get texture from non-existing background.");
    return;
  }
  CBackground* b = Background_Data(index);
  double uv[8];
  if (HandleUVs(b->GetPageEntry() ? EntryOrTexture(b->GetPageEntry(), -1) : -1, uv))
    MakeRealArray(result, uv, 8);
}
BUILTIN(font_get_uvs) {
  int32_t index = ArgInt32(args, 0);
  if (!Font_Exists(index)) {
    Report("trying to get texture from non-existing font");
    return;
  }
  CFontKQ* f = Font_Data(index);
  double uv[8];
  if (HandleUVs(f->GetPageEntry() ? EntryOrTexture(f->GetPageEntry(), -1) : -1, uv))
    MakeRealArray(result, uv, 4);
}
BUILTIN(texture_get_uvs) {
  double uv[8];
  if (HandleUVs(ArgNumberOrPtr(args, 0), uv)) MakeRealArray(result, uv, 8);
}
// The texture id behind a handle, -1 when it names none.
int32_t TextureOf(int64_t handle) {
  if (IsTextureId(handle)) return (int32_t)handle;
  const TPageEntry* e = TPage_FromHandle(handle);
  return e ? e->texture : -1;
}
BUILTIN(texture_exists) { ValueMakeReal(result, Texture_Exists(TextureOf(ArgNumberOrPtr(args, 0))) ? 1 : 0); }
BUILTIN(texture_get_width) {
  int64_t h = ArgNumberOrPtr(args, 0);
  ValueMakeReal(result, IsTextureId(h) ? Texture_GetWidth((int32_t)h) : 1.0);
}
BUILTIN(texture_get_height) {
  int64_t h = ArgNumberOrPtr(args, 0);
  ValueMakeReal(result, IsTextureId(h) ? Texture_GetHeight((int32_t)h) : 1.0);
}
BUILTIN(texture_preload) {
  int32_t id = TextureOf(ArgNumberOrPtr(args, 0));
  if (Texture_Exists(id)) Texture_Preload(id);
}
BUILTIN(texture_set_priority) {
  int32_t id = TextureOf(ArgNumberOrPtr(args, 0));
  if (Texture_Exists(id)) Texture_SetPriority(id, (uint32_t)ArgInt32(args, 1));
}
BUILTIN(texture_global_scale) {
  int32_t s = ArgInt32(args, 0);
  if (s <= 0 || (s & (s - 1)) != 0) {
    RuntimeError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    return;
  }
  GR_Texture_SetGlobalScale(s);
}

}  // namespace

void Draw_RegisterTextureFunctions() {
  Function_Add("sprite_get_texture", sprite_get_texture, 2, true);
  Function_Add("background_get_texture", background_get_texture, 1, true);
  Function_Add("font_get_texture", font_get_texture, 1, true);
  Function_Add("sprite_get_uvs", sprite_get_uvs, 2, true);
  Function_Add("background_get_uvs", background_get_uvs, 2, true);
  Function_Add("font_get_uvs", font_get_uvs, 2, true);
  Function_Add("texture_get_uvs", texture_get_uvs, 1, true);
  Function_Add("texture_exists", texture_exists, 1, true);
  Function_Add("texture_get_width", texture_get_width, 1, true);
  Function_Add("texture_get_height", texture_get_height, 1, true);
  Function_Add("texture_preload", texture_preload, 1, true);
  Function_Add("texture_set_priority", texture_set_priority, 2, true);
  Function_Add("texture_global_scale", texture_global_scale, 1, true);
}
