// The surface built-ins over the surface table: creation and sizes, targets, drawing, copies, pixel
// reads and PNG saves.
#include <cmath>
#include <cstdint>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "gfx/batch.h"
#include "gfx/render_state.h"
#include "gfx/screen_copy.h"
#include "world/debug_tag.h"
#include "world/error_report.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/bitmap32.h"
#include "assets/png_write.h"
#include "assets/texture.h"
#include "draw/builtins.h"
#include "draw/primitives.h"
#include "draw/room_draw.h"
#include "draw/surface.h"

namespace {
const char kMissing[] = "Trying to use non-existing surface.";

// Colours are integer arguments: a value beyond the 32-bit range reads as the integer reader reads it.
uint32_t Colour(const RValue* args, int32_t i) { return uint32_t(ArgInt32(args, i)); }

// The guard of most built-ins here. It shows the message itself, so a caller only has to return,
// leaving its result as it was.
bool Exists(int32_t id) {
  if (GR_Surface_Exists(id)) return true;
  Error_Show(kMissing, false);
  return false;
}

// A size of 0 raises a runtime error and stores no result. Otherwise the result is the new id, or
// -1 when the surface could not be made.
void Create(RValue* r, RValue* a, bool special) {
  int32_t w = ArgInt32(a, 0), h = ArgInt32(a, 1);
  if (w == 0 || h == 0) {
    RuntimeError("Can't create a surface with either a width or height of 0");
    return;
  }
  // Passing -1 asks for a new id. Argument 2, the format, is read only in the special form, since
  // the plain one is registered with two arguments.
  int32_t id = special ? GR_Surface_CreateExt(w, h, -1, ArgInt32(a, 2)) : GR_Surface_Create(w, h, -1);
  if (id >= 0) DebugTag(4, "Create %ix%i surface (id %i)", w, h, id);
  ValueMakeReal(r, id);
}
void F_surface_create(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Create(r, a, false); }
void F_surface_create_special(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Create(r, a, true); }
// Reads none of its arguments: it answers -1 and shows a message.
void F_surface_create_ext(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueMakeReal(r, -1);
  Error_Show("surface_create_ext() not supported", false);
}

void F_surface_resize(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0), w = ArgInt32(a, 1), h = ArgInt32(a, 2);
  // Both limits are inclusive: 1 and 8192 pass, 0 and 8193 do not. The refusing paths below return
  // without setting a result.
  if (w < 1 || w > 8192 || h < 1 || h > 8192) {
    Error_Show("Invalid surface dimensions", false);
    return;
  }
  // The application surface is not resized here. The wanted size is stored and marked as pending,
  // and the answer is 1 at once, so its width and height read the same as before right after the
  // call.
  if (id == g_AppSurface.id) {
    g_AppSurface.resizeWidth = w;
    g_AppSurface.resizeHeight = h;
    g_AppSurface.resizePending = true;
    DebugTag(4, "Resize surface to %ix%i (id %i)", w, h, id);
    ValueMakeReal(r, 1);
    return;
  }
  if (!GR_Surface_Exists(id)) {
    Error_Show("Surface does not exist", false);
    return;
  }
  if (!GR_Surface_Resize(id, w, h)) return;
  DebugTag(4, "Resize surface to %ix%i (id %i)", w, h, id);
  ValueMakeReal(r, 1);
}

void F_surface_free(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  // Without force GR_Surface_Free leaves the application surface alone, so no free is logged for
  // it.
  if (id != g_AppSurface.id) DebugTag(4, "Free surface (id %i)", id);
  GR_Surface_Free(id, false);
}
void F_surface_exists(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  ValueMakeReal(r, GR_Surface_Exists(ArgInt32(a, 0)) ? 1 : 0);
}
void F_surface_get_width(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  ValueMakeReal(r, GR_Surface_GetWidth(ArgInt32(a, 0)));
}
void F_surface_get_height(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  ValueMakeReal(r, GR_Surface_GetHeight(ArgInt32(a, 0)));
}
void F_surface_get_texture(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // The texture number itself becomes the pointer's value, so texture 5 is pointer 5 and must not
  // be dereferenced. A missing surface gives the pointer form of -1.
  ValueMakePtr(r, (void*)(intptr_t)GR_Surface_GetTexture(ArgInt32(a, 0)));
}
void F_surface_set_target(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  ValueMakeReal(r, GR_Surface_SetTarget(0, id) ? 1 : 0);
}
// Slot and id are both read before the check. A slot outside 0 to 3 is refused by
// GR_Surface_SetTarget and answers 0.
void F_surface_set_target_ext(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  const int32_t slot = ArgInt32(a, 0);
  const int32_t id = ArgInt32(a, 1);
  if (!Exists(id)) return;
  ValueMakeReal(r, GR_Surface_SetTarget(slot, id) ? 1 : 0);
}
void F_surface_reset_target(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueMakeReal(r, GR_Surface_ResetTarget() ? 1 : 0);
}
// The texture layer's own flag: the one the creation of render targets reads.
void F_surface_depth_disable(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  // The script's argument means "disable" and the flag means "enabled", hence the inversion here
  // and the reverse one in surface_get_depth_disable.
  Texture_SetSurfaceDepth(!ArgBool(a, 0));
}
void F_surface_get_depth_disable(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueMakeReal(r, Texture_SurfaceDepth() ? 0 : 1);
}

// The id is checked before the other arguments are read, so a missing surface gives its own
// message and not one about a bad coordinate. The other drawers that call Exists keep this order.
void F_draw_surface(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  const float x = ArgFloat(a, 1), y = ArgFloat(a, 2);
  GR_Surface_Draw(id, x, y);
}
void F_draw_surface_ext(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  const float x = ArgFloat(a, 1), y = ArgFloat(a, 2), xs = ArgFloat(a, 3), ys = ArgFloat(a, 4),
              angle = ArgFloat(a, 5);
  const uint32_t colour = Colour(a, 6);
  const float alpha = ArgFloat(a, 7);
  GR_Surface_DrawExt(id, x, y, xs, ys, angle, colour, alpha);
}
void F_draw_surface_stretched(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  const float x = ArgFloat(a, 1), y = ArgFloat(a, 2), w = ArgFloat(a, 3), h = ArgFloat(a, 4);
  // The plain form draws in white with the current draw alpha; the extended form below takes both
  // from its arguments.
  GR_Surface_DrawStretched(id, x, y, w, h, 0xFFFFFF, GR_Draw_GetAlpha());
}
void F_draw_surface_stretched_ext(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  const float x = ArgFloat(a, 1), y = ArgFloat(a, 2), w = ArgFloat(a, 3), h = ArgFloat(a, 4);
  const uint32_t colour = Colour(a, 5);
  const float alpha = ArgFloat(a, 6);
  GR_Surface_DrawStretched(id, x, y, w, h, colour, alpha);
}
// The part of a surface: its id, then left, top, width, height and x, y, each read in turn.
struct Part {
  int32_t id;
  float left, top, width, height, x, y;
};
// One statement for each read keeps the order first to last. Both part drawers start from here,
// and the extended one goes on at argument 7.
Part PartArgs(const RValue* a) {
  Part p;
  p.id = ArgInt32(a, 0);
  p.left = ArgFloat(a, 1);
  p.top = ArgFloat(a, 2);
  p.width = ArgFloat(a, 3);
  p.height = ArgFloat(a, 4);
  p.x = ArgFloat(a, 5);
  p.y = ArgFloat(a, 6);
  return p;
}
void F_draw_surface_part(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  const Part p = PartArgs(a);
  // There is no Exists call before this: GR_Surface_DrawPart looks the surface up itself, and
  // false means that it is missing. All arguments have been read by then.
  if (!GR_Surface_DrawPart(p.id, p.left, p.top, p.width, p.height, p.x, p.y, 1, 1, 0xFFFFFF,
                           GR_Draw_GetAlpha()))
    Error_Show(kMissing, false);
}
void F_draw_surface_part_ext(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  const Part p = PartArgs(a);
  const float xs = ArgFloat(a, 7), ys = ArgFloat(a, 8);
  const uint32_t colour = Colour(a, 9);
  const float alpha = ArgFloat(a, 10);
  if (!GR_Surface_DrawPart(p.id, p.left, p.top, p.width, p.height, p.x, p.y, xs, ys, colour, alpha))
    Error_Show(kMissing, false);
}
// Uses 15 arguments: the id, nine floats in 1 to 9, four corner colours in 10 to 13 and the alpha
// in 14.
void F_draw_surface_general(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  float f[9];  // left, top, width, height, x, y, x scale, y scale, angle
  for (int32_t i = 0; i < 9; i++) f[i] = ArgFloat(a, 1 + i);
  uint32_t c[4];
  for (int32_t i = 0; i < 4; i++) c[i] = Colour(a, 10 + i);
  const float alpha = ArgFloat(a, 14);
  GR_Surface_DrawGeneral(id, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], c[0], c[1], c[2], c[3],
                         alpha);
}
// The plain form tiles at scale 1 in white with the draw alpha; the extended form reads those after x, y.
void Tiled(RValue* a, bool ext) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  const float x = ArgFloat(a, 1), y = ArgFloat(a, 2);
  float xs = 1, ys = 1, alpha;
  uint32_t colour = 0xFFFFFF;
  if (ext) {
    xs = ArgFloat(a, 3);
    ys = ArgFloat(a, 4);
    colour = Colour(a, 5);
    alpha = ArgFloat(a, 6);
  } else {
    alpha = GR_Draw_GetAlpha();
  }
  // The tiles cover the current room from 0, 0 to its width and height. Without a room the area is
  // 0 by 0.
  float w = CurrentRoom ? (float)CurrentRoom->width : 0, h = CurrentRoom ? (float)CurrentRoom->height : 0;
  GR_Surface_DrawTiled(id, x, y, xs, ys, true, true, 0, 0, w, h, colour, alpha);
}
void F_draw_surface_tiled(RValue*, CInstance*, CInstance*, int32_t, RValue* a) { Tiled(a, false); }
void F_draw_surface_tiled_ext(RValue*, CInstance*, CInstance*, int32_t, RValue* a) { Tiled(a, true); }

// 0xAABBGGRR of the pixel, 0 when it cannot be read.
uint32_t PixelAt(int32_t id, int32_t x, int32_t y) {
  CSurface* s = GR_Surface_Get(id);
  CD3DTexture* t = s ? Texture_Get(s->texture) : nullptr;
  // Coordinates run from 0 to size - 1, so x = 64 on a 64-wide surface reads as 0, just like a
  // missing texture.
  if (!t || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0;
  uint8_t* px = GR_D3D_GetTexturePixels(t, x, y, 1, 1);
  if (!px) return 0;
  // Building the word byte by byte gives the same value whatever the machine's byte order.
  uint32_t p = uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16 | uint32_t(px[3]) << 24;
  KQ_FREE(px);
  // Swaps the lowest and the third byte and keeps the other two: 0xFF112233 becomes 0xFF332211.
  return (p & 0xFF00FF00u) | (p & 0xFF) << 16 | (p >> 16 & 0xFF);
}
void F_surface_getpixel_ext(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  const int32_t x = ArgInt32(a, 1), y = ArgInt32(a, 2);
  ValueMakeReal(r, PixelAt(id, x, y));
}
void F_surface_getpixel(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  const int32_t x = ArgInt32(a, 1), y = ArgInt32(a, 2);
  // Drops the top byte, the alpha, which surface_getpixel_ext keeps: 0xFF332211 is answered as
  // 0x332211.
  ValueMakeReal(r, PixelAt(id, x, y) & 0xFFFFFF);
}

// Writes a block of the surface to a PNG file. It does nothing, and shows no message, when there
// is no texture, when the read fails or when GR_Surface_BlockFits refuses the size, which includes
// a width or height of 0 or less.
void Save(int32_t id, const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
  CSurface* s = GR_Surface_Get(id);
  CD3DTexture* t = s ? Texture_Get(s->texture) : nullptr;
  if (!t || !GR_Surface_BlockFits(w, h)) return;
  uint8_t* px = GR_D3D_GetTexturePixels(t, x, y, w, h);
  if (!px) return;
  PNG_WriteArgbFile(name, reinterpret_cast<const uint32_t*>(px), w, h, false);
  KQ_FREE(px);
}
void F_surface_save(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  CArgString name = ArgString(a, 1);
  Save(id, name.c_str(), 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}
void F_surface_save_part(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t id = ArgInt32(a, 0);
  if (!Exists(id)) return;
  CArgString name = ArgString(a, 1);
  const int32_t x = ArgInt32(a, 2), y = ArgInt32(a, 3), w = ArgInt32(a, 4), h = ArgInt32(a, 5);
  Save(id, name.c_str(), x, y, w, h);
}

// Copies a block of src to x, y on dst. With whole set, the passed source rectangle is ignored and
// replaced by the full size of src.
void Copy(int32_t dst, int32_t x, int32_t y, int32_t src, int32_t l, int32_t t, int32_t w, int32_t h,
          bool whole) {
  if (!Exists(dst) || !Exists(src)) return;
  if (whole) {
    l = t = 0;
    w = GR_Surface_GetWidth(src);
    h = GR_Surface_GetHeight(src);
  }
  // The destination is the target only for the length of the copy. If the switch fails the
  // function leaves before anything is pushed; after it, the state and then the target are put
  // back in the reverse order of their saving.
  if (!GR_Surface_SetTarget(0, dst)) return;
  g_States.PushState();
  GR_D3D_CopyTextureRegion(Texture_Get(GR_Surface_GetTexture(dst)), x, y,
                           Texture_Get(GR_Surface_GetTexture(src)), l, t, w, h);
  g_States.PopState();
  GR_Surface_ResetTarget();
}
// The arguments are read first to last, so a call with several bad ones reports the first.
void CopyArgs(RValue* a, int32_t count, int32_t* out) {
  // The out array must have room for count values; the callers pass 4 and 8, the same numbers
  // their built-ins are registered with.
  for (int32_t i = 0; i < count; i++) out[i] = ArgInt32(a, i);
}
void F_surface_copy(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t v[4];
  CopyArgs(a, 4, v);
  // The order is destination, x, y, source. The four zeros are placeholders that Copy overwrites
  // because whole is true.
  Copy(v[0], v[1], v[2], v[3], 0, 0, 0, 0, true);
}
void F_surface_copy_part(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  int32_t v[8];
  CopyArgs(a, 8, v);
  Copy(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], false);
}
}  // namespace

// The compiled game's direct entry for surface_set_target: the same check and message.
bool F_SurfaceSetTarget(int32_t id) { return Exists(id) && GR_Surface_SetTarget(0, id); }

void Draw_RegisterSurfaceBuiltins() {
  Texture_SetSurfaceDepth(true);  // each game starts with depth buffers on its surfaces
  struct Entry {
    const char* name;
    BuiltinFunction f;
    int32_t argc;
  };
// Makes the script name and the function name from one word, so the two cannot drift apart:
// E(surface_free, 1) becomes { "surface_free", F_surface_free, 1 }. A new built-in therefore needs
// a function with the F_ prefix.
#define E(name, n) \
  { #name, F_##name, n }
  static const Entry kEntries[] = {
      E(surface_create, 2),         E(surface_create_special, 3),
      E(surface_create_ext, 3),     E(surface_resize, 3),
      E(surface_free, 1),           E(surface_exists, 1),
      E(surface_get_width, 1),      E(surface_get_height, 1),
      E(surface_get_texture, 1),    E(surface_set_target, 1),
      E(surface_set_target_ext, 2), E(surface_reset_target, 0),
      E(surface_depth_disable, 1),  E(surface_get_depth_disable, 0),
      E(draw_surface, 3),           E(draw_surface_ext, 8),
      E(draw_surface_stretched, 5), E(draw_surface_stretched_ext, 7),
      E(draw_surface_part, 7),      E(draw_surface_part_ext, 11),
      E(draw_surface_general, 15),  E(draw_surface_tiled, 3),
      E(draw_surface_tiled_ext, 7), E(surface_getpixel_ext, 3),
      E(surface_getpixel, 3),       E(surface_save, 2),
      E(surface_save_part, 6),      E(surface_copy, 4),
      E(surface_copy_part, 8),
  };
#undef E
  // The count in each row must cover the highest argument its function reads, as the functions
  // here do not look at the count they are passed.
  for (const Entry& e : kEntries) Function_Add(e.name, e.f, e.argc, true);
}
