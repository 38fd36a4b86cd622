/*
 * Carries out the script calls on sprites, turns screen and surface areas into images, and looks
 * assets up by name. A call resolves its index to a sprite or null, checks the sprite's kind where
 * that matters, and then works on it. Several edits end in Sprite_RefreshInstances, so that placed
 * instances have their boxes worked out again. Grabbed pictures travel as temporary images that
 * the built-in deletes once the sprite has taken them; surface pictures need a reader installed
 * beforehand. Registration chooses argument lists by format version, and several built-ins tell
 * the lists apart by argc.
 */
#include "assets/resource_sprites.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "gfx/batch.h"
#include "gfx/screen_copy.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/collision.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/script.h"
#include "world/timeline.h"
#include "lib/save_area.h"
#include "audio/audio_engine.h"
#include "audio/sound_older.h"
#include "assets/background.h"
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "assets/font.h"
#include "assets/image_decode.h"
#include "assets/path.h"
#include "assets/png_write.h"
#include "assets/sprite.h"
#include "assets/sprite_runtime.h"
#include "assets/texture.h"
#include "assets/vector_data.h"

namespace {

#define BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)

void Real(RValue* r, double v) { ValueMakeReal(r, v); }
void Report(const char* text) { Error_Report(text, false); }

// Null for an index without a sprite. Built-ins that need the index again later read it themselves
// and call this instead of Find.
CSprite* SpriteAt(int32_t index) { return Sprite_Exists(index) ? Sprite_Data(index) : nullptr; }
// The index is read once, so a bad one is reported once.
CSprite* Find(RValue* args, int32_t i) { return SpriteAt(ArgInt32(args, i)); }

// Getters: -1 for a missing sprite.
template <typename F>
void Get(RValue* result, RValue* args, F field) {
  // The field function runs only on a sprite that was found, so the lambdas below need no null
  // check. The cast to double lets integer and flag fields share this one template.
  CSprite* s = Find(args, 0);
  Real(result, s ? double(field(s)) : -1.0);
}

BUILTIN(sprite_exists) {
  (void)argc;
  Real(result, Sprite_Exists(ArgInt32(args, 0)) ? 1 : 0);
}
BUILTIN(sprite_get_name) {
  (void)argc;
  ValueMakeString(result, Sprite_GetName(ArgInt32(args, 0)));
}
BUILTIN(sprite_get_number) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->frameCount; });
}
BUILTIN(sprite_get_width) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->width; });
}
BUILTIN(sprite_get_height) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->height; });
}
BUILTIN(sprite_get_transparent) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->transparent ? 1 : 0; });
}
BUILTIN(sprite_get_smooth) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->smooth ? 1 : 0; });
}
BUILTIN(sprite_get_preload) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->preload ? 1 : 0; });
}
BUILTIN(sprite_get_precise) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->precise ? 1 : 0; });
}
BUILTIN(sprite_get_xoffset) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->xorigin; });
}
BUILTIN(sprite_get_yoffset) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->yorigin; });
}
BUILTIN(sprite_get_bbox_mode) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->bboxMode; });
}
BUILTIN(sprite_get_bbox_left) {
  (void)argc;
  // The box is stored as left, top, right, bottom, so right is element 2 and top is element 1.
  Get(result, args, [](CSprite* s) { return s->bbox[0]; });
}
BUILTIN(sprite_get_bbox_right) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->bbox[2]; });
}
BUILTIN(sprite_get_bbox_top) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->bbox[1]; });
}
BUILTIN(sprite_get_bbox_bottom) {
  (void)argc;
  Get(result, args, [](CSprite* s) { return s->bbox[3]; });
}

BUILTIN(sprite_collision_mask) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  // A missing sprite, or one without frames to make masks from, ends the call before the other
  // arguments are read.
  if (!s || s->frameCount <= 0) return;
  if (s->kind != SPRITE_BITMAP) {
    Report("sprite_collision_mask: not supported for vector sprites");
    return;
  }
  // Numbers above 0 count as true; 0 and negatives count as false. Most flags in this file are
  // read this way.
  bool separate = ArgInt32(args, 1) > 0;
  int32_t bboxMode = ArgInt32(args, 2);
  // A braced list is evaluated from left to right, so arguments 3 to 6 are read in script order.
  int32_t rect[4] = {ArgInt32(args, 3), ArgInt32(args, 4), ArgInt32(args, 5), ArgInt32(args, 6)};
  int32_t kind = ArgInt32(args, 7);
  // A negative tolerance wraps when converted: -1 becomes 4294967295.
  uint32_t tolerance = uint32_t(ArgInt32(args, 8));
  // Every kind, shapes included, makes masks that only a precise sprite's collisions consult.
  s->precise = true;
  s->SetCollisionMask(s->FrameBitmapPixels(), separate, bboxMode, rect, kind, tolerance);
  Sprite_RefreshInstances(index);
}
// One shared body for several script names that accept arguments, ignore them and answer 0.
BUILTIN(resource_zero) {
  (void)argc, (void)args;
  Real(result, 0);
}
BUILTIN(sprite_set_offset) {
  (void)argc, (void)result;
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  if (!s) return;
  // Moving the origin moves the box of each instance showing the sprite, hence the refresh after
  // both values are set.
  s->xorigin = ArgInt32(args, 1);
  s->yorigin = ArgInt32(args, 2);
  Sprite_RefreshInstances(index);
}
BUILTIN(sprite_set_bbox_mode) {
  (void)argc, (void)result;
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  if (!s) return;
  s->SetBBoxMode(ArgInt32(args, 1));
  Sprite_RefreshInstances(index);
}
BUILTIN(sprite_set_bbox) {
  (void)argc, (void)result;
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  if (!s) return;
  int32_t rect[4] = {ArgInt32(args, 1), ArgInt32(args, 2), ArgInt32(args, 3), ArgInt32(args, 4)};
  s->SetBBox(rect);
  Sprite_RefreshInstances(index);
}
BUILTIN(sprite_set_precise) {
  (void)argc, (void)result;
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  if (!s) return;
  bool on = ArgInt32(args, 1) > 0;
  // Precise collision needs masks, and only a bitmap sprite has frame pixels to build them from.
  // Other kinds may be switched on only if they already have masks; switching off is allowed in
  // any case.
  if (on && s->kind != SPRITE_BITMAP && s->masks.empty()) {
    Report(
        "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated");
    return;
  }
  s->SetPrecise(on, s->FrameBitmapPixels());
  Sprite_RefreshInstances(index);
}
BUILTIN(sprite_set_alpha_from_sprite) {
  (void)argc, (void)result;
  // Both indices are read before either sprite is tested, so the second is read even when the
  // first names nothing.
  CSprite* dst = Find(args, 0);
  CSprite* src = Find(args, 1);
  if (!dst || !src) return;
  if (dst->kind != SPRITE_BITMAP) {
    Report(
        "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector "
        "sprite");
    return;
  }
  if (src->kind != SPRITE_BITMAP) {
    Report(
        "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency "
        "from is a "
        "vector sprite");
    return;
  }
  dst->SetAlphaFromSprite(src);
}

BUILTIN(sprite_add) {
  // Each argument read once, in order, so a bad one is named once and the first bad one first.
  const std::string file = ArgText(args, 0);
  // A vector file needs only an origin, taken from the last two arguments so that both list
  // lengths work: positions 4 and 5 of six, or 6 and 7 of eight. The arguments between are not
  // read.
  if (Vector_IsFile(file.c_str())) {
    const int32_t x = ArgInt32(args, argc - 2);
    const int32_t y = ArgInt32(args, argc - 1);
    Real(result, Sprite_AddVectorFile(file.c_str(), x, y));
    return;
  }
  // Position 0 is the file name, so argument i lands in n[i - 1]. The short list fills n[0] to
  // n[4]; the long one fills all seven.
  int32_t n[7] = {};
  for (int32_t i = 1; i <= (argc == 6 ? 5 : 7); i++) n[i - 1] = ArgInt32(args, i);
  // The short list lacks two flags, which are passed as false, and its origin sits in n[3] and
  // n[4]. In the long list the origin is in n[5] and n[6].
  if (argc == 6)
    Real(result, Sprite_Add(file.c_str(), n[0], false, n[1] > 0, n[2] > 0, false, n[3], n[4]));
  else
    Real(result, Sprite_Add(file.c_str(), n[0], n[1] > 0, n[2] > 0, n[3] > 0, n[4] > 0, n[5], n[6]));
}
BUILTIN(sprite_replace) {
  int32_t index = ArgInt32(args, 0);
  // Any argument count other than the two known lists is refused with -1, just like a missing
  // sprite, before anything more is read.
  if (!Sprite_Exists(index) || (argc != 7 && argc != 9)) {
    Real(result, -1);
    return;
  }
  std::string file = ArgText(args, 1);
  int32_t n[7] = {};
  // Index and file come first, so argument i lands in n[i - 2]: seven arguments fill n[0] to n[4],
  // nine fill all seven.
  for (int32_t i = 2; i < argc; i++) n[i - 2] = ArgInt32(args, i);
  bool ok;
  // Replacing reads images only: a ".zvs" file goes to the image loaders like any other name (only
  // sprite_add makes vector sprites from files).
  if (argc == 7) {
    // The two flags absent from the short list are passed as true here, while sprite_add passes
    // false for them.
    ok = Sprite_Replace(index, file.c_str(), n[0], true, n[1] > 0, n[2] > 0, true, n[3], n[4]);
  } else {
    ok = Sprite_Replace(index, file.c_str(), n[0], n[1] > 0, n[2] > 0, n[3] > 0, n[4] > 0, n[5], n[6]);
  }
  // Instances are refreshed only if the sprite really changed. A script sees 1 for success, 0 for
  // a failed replacement and -1 for a bad index or count.
  if (ok) Sprite_RefreshInstances(index);
  Real(result, ok ? 1 : 0);
}

}  // namespace

// Gives a new 32-bit image that the caller must delete, or null when the clipped area is empty or
// larger than a texture may be.
IBitmap* Resource_ScreenImage(int32_t x, int32_t y, int32_t w, int32_t h) {
  // The rectangle is held to the area the current view shows: an origin left of or above it reads
  // from its edge with the size kept, a size past it stops at its far edge.
  const int32_t* bounds = g_Transform.viewBounds;
  // Worked in 64 bits because left + width can pass the 32-bit range when a script gives large
  // numbers.
  const int64_t visibleW = int64_t(bounds[2]) - bounds[0], visibleH = int64_t(bounds[3]) - bounds[1];
  const int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
  int64_t width = w, height = h;
  // In a view 640 wide, x = 600 with w = 100 gives a width of 40, while x = -20 with w = 100
  // starts at 0 and stays 100 wide.
  if (left + width > visibleW) width = visibleW - left;
  if (top + height > visibleH) height = visibleH - top;
  // Also catches an origin past the far edge: x = 700 in a view 640 wide leaves a width of -60.
  if (width <= 0 || height <= 0) return nullptr;
  // A view larger than any texture cannot give a picture that size (nor memory for it).
  const int64_t side = GR_Texture_MaxSize();
  if (width > side || height > side) return nullptr;
  TBitmap* image = new TBitmap();
  image->SetFormat(BMP_FMT_32);
  image->SetWidth(int32_t(width));
  image->SetHeight(int32_t(height));
  uint8_t* row = nullptr;
  int32_t stride = 0;
  image->Lock(0, &row, &stride);
  // The read may give less than the picture's size (the target is smaller) or nothing at all; the
  // picture keeps its size and what is not read stays clear.
  int rw = int(width), rh = int(height);
  uint8_t* px =
      GR_D3D_GetScreenPixels(int(std::min<int64_t>(visibleW, INT32_MAX)),
                             int(std::min<int64_t>(visibleH, INT32_MAX)), int(left), int(top), &rw, &rh);
  if (px) {
    // The pixels read are packed at rw * 4 bytes a row, while the image moves on by its own
    // stride, so rows are copied one at a time. rw and rh are used because the read may have
    // lowered them.
    for (int32_t r = 0; r < rh; r++, row += stride)
      std::memcpy(row, px + size_t(r) * size_t(rw) * 4, size_t(rw) * 4);
    // The buffer belongs to this function once the read returns, and it is released with the
    // memory manager's own call.
    KQ_FREE(px);
  }
  image->Unlock();
  return image;
}

// Copies tightly packed 4-byte pixels into a new image that the caller must delete. The source
// stays with the caller and can be freed straight after. Null pixels or a size of 0 or less give
// null.
IBitmap* Resource_ReadBackImage(const void* pixels, int32_t w, int32_t h) {
  if (!pixels || w <= 0 || h <= 0) return nullptr;
  TBitmap* b = new TBitmap();
  b->SetFormat(BMP_FMT_32);
  b->SetWidth(w);
  b->SetHeight(h);
  uint8_t* row = nullptr;
  int32_t stride = 0;
  b->Lock(0, &row, &stride);
  const uint8_t* from = static_cast<const uint8_t*>(pixels);
  // The source advances by w * 4 bytes and the target by its stride; the two need not be equal.
  for (int32_t y = 0; y < h; y++, row += stride)
    std::memcpy(row, from + size_t(y) * size_t(w) * 4, size_t(w) * 4);
  b->Unlock();
  return b;
}

namespace {

IBitmap* ScreenImage(int32_t x, int32_t y, int32_t w, int32_t h) { return Resource_ScreenImage(x, y, w, h); }

BUILTIN(sprite_create_from_screen) {
  // The sprite is made and its index returned before the grab, so a failed grab still hands the
  // script a valid index, of a sprite without a picture.
  int32_t index = Sprite_New();
  Real(result, index);
  // Eight arguments are x, y, width, height, remove, smooth and the origin. The ten-argument list
  // adds precise before remove and preload after smooth, so positions shift; with the short list
  // both are taken as true.
  bool gen8 = argc == 8;
  int32_t rect[4];
  for (int32_t i = 0; i < 4; i++) rect[i] = ArgInt32(args, i);
  IBitmap* image = ScreenImage(rect[0], rect[1], rect[2], rect[3]);
  if (!image) return;
  bool precise = gen8 ? true : ArgInt32(args, 4) > 0;
  bool remove = ArgInt32(args, gen8 ? 4 : 5) > 0, smooth = ArgInt32(args, gen8 ? 5 : 6) > 0;
  bool preload = gen8 ? true : ArgInt32(args, 7) > 0;
  int32_t xo = ArgInt32(args, gen8 ? 6 : 8), yo = ArgInt32(args, gen8 ? 7 : 9);
  // The final argument is true only for the short list with the background kept; the long list
  // always passes false.
  Sprite_Data(index)->CreateFromBitmap(image, precise, remove, smooth, preload, xo, yo,
                                       gen8 ? !remove : false);
  delete image;
}
BUILTIN(sprite_add_from_screen) {
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  if (!s) return;
  (void)result;
  if (s->kind != SPRITE_BITMAP) {
    Report("sprite_add_from_screen: not supported with vector sprites");
    return;
  }
  int32_t rect[4];
  // The sprite index comes first, so the rectangle is in arguments 1 to 4.
  for (int32_t i = 0; i < 4; i++) rect[i] = ArgInt32(args, 1 + i);
  IBitmap* image = ScreenImage(rect[0], rect[1], rect[2], rect[3]);
  if (!image) return;
  // The short argument list has no flags: the background stays and edges are not smoothed.
  bool remove = argc > 5 && ArgInt32(args, 5) > 0, smooth = argc > 6 && ArgInt32(args, 6) > 0;
  s->AddFrameFromBitmap(image, remove, smooth, !remove);
  delete image;
  // Runs only after a frame was really added; each earlier exit leaves the sprite as it was.
  Sprite_RefreshInstances(index);
}
// The surface forms read the same lists shifted by one (the surface comes first); a missing
// surface or an empty rectangle leaves the new sprite empty.
BUILTIN(sprite_create_from_surface) {
  int32_t index = Sprite_New();
  Real(result, index);
  // Nine arguments mark the short list and eleven the long one, each one more than in the screen
  // form because of the surface.
  bool gen8 = argc == 9;
  int32_t area[5];  // surface, x, y, width, height
  for (int32_t i = 0; i < 5; i++) area[i] = ArgInt32(args, i);
  // The bitmap returned is owned here and deleted below. Null also comes back when no surface
  // reader has been installed.
  CBitmap32* pixels = Resource_SurfacePixels(area[0], area[1], area[2], area[3], area[4]);
  if (!pixels) return;
  // The sprite takes an IBitmap, so the pixels are copied into one. That copy is independent,
  // which is why the bitmap can be deleted before the image is tested or used.
  IBitmap* image = Resource_ReadBackImage(pixels->Pixels(), pixels->GetWidth(), pixels->GetHeight());
  delete pixels;
  if (!image) return;
  bool precise = gen8 ? true : ArgInt32(args, 5) > 0;
  bool remove = ArgInt32(args, gen8 ? 5 : 6) > 0, smooth = ArgInt32(args, gen8 ? 6 : 7) > 0;
  bool preload = gen8 ? true : ArgInt32(args, 8) > 0;
  int32_t xo = ArgInt32(args, gen8 ? 7 : 9), yo = ArgInt32(args, gen8 ? 8 : 10);
  Sprite_Data(index)->CreateFromBitmap(image, precise, remove, smooth, preload, xo, yo,
                                       gen8 ? !remove : false);
  delete image;
}
BUILTIN(sprite_add_from_surface) {
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  if (!s) return;
  (void)result;
  if (s->kind != SPRITE_BITMAP) {
    Report("sprite_add_from_surface: not supported with vector sprites");
    return;
  }
  int32_t area[5];  // surface, x, y, width, height
  // With the sprite index first, the surface and its rectangle are in arguments 1 to 5, and the
  // optional flags follow at 6 and 7.
  for (int32_t i = 0; i < 5; i++) area[i] = ArgInt32(args, 1 + i);
  CBitmap32* pixels = Resource_SurfacePixels(area[0], area[1], area[2], area[3], area[4]);
  if (!pixels) return;
  IBitmap* image = Resource_ReadBackImage(pixels->Pixels(), pixels->GetWidth(), pixels->GetHeight());
  delete pixels;
  if (!image) return;
  // The short argument list has no flags: the background stays and edges are not smoothed.
  bool remove = argc > 6 && ArgInt32(args, 6) > 0, smooth = argc > 7 && ArgInt32(args, 7) > 0;
  // The last argument is the opposite of remove, so a call without flags adds the frame with its
  // background kept.
  s->AddFrameFromBitmap(image, remove, smooth, !remove);
  delete image;
  Sprite_RefreshInstances(index);
}
BUILTIN(sprite_add_alpha) {
  (void)argc;
  std::string file = ArgText(args, 0);
  int32_t frames = ArgInt32(args, 1);
  bool precise = ArgInt32(args, 2) > 0, preload = ArgBool(args, 3);
  int32_t xo = ArgInt32(args, 4), yo = ArgInt32(args, 5);
  Real(result, Sprite_AddAlpha(file.c_str(), frames, precise, preload, xo, yo));
}
BUILTIN(sprite_replace_alpha) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  if (Sprite_Exists(index)) {
    std::string file = ArgText(args, 1);
    int32_t frames = ArgInt32(args, 2);
    bool precise = ArgInt32(args, 3) > 0, preload = ArgInt32(args, 4) > 0;
    int32_t xo = ArgInt32(args, 5), yo = ArgInt32(args, 6);
    Sprite_ReplaceAlpha(index, file.c_str(), frames, precise, preload, xo, yo);
  }
  Real(result, -1);
}
// Shared by script names that exist but do nothing in the newer format: a console line and -1,
// with no argument read.
BUILTIN(resource_unsupported) {
  (void)argc, (void)args;
  if (DebugConsole) DebugConsole->Output("unsupported function");
  Real(result, -1);
}
BUILTIN(sprite_delete) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  // Three answers: -1 for no such sprite, 0 if the delete failed, 1 if it worked.
  Real(result, Sprite_Exists(index) ? (Sprite_Delete(index) ? 1 : 0) : -1);
}
BUILTIN(sprite_duplicate) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  if (!s) {
    Real(result, -1);
    return;
  }
  // A sprite of a refused kind is reported and result is left as it came; -1 is written only for a
  // missing sprite.
  if (s->kind == SPRITE_VECTOR) return Report("sprite_duplicate: not supported for vector sprites");
  if (s->kind == SPRITE_SKELETON) return Report("sprite_duplicate: not supported for skeleton based sprites");
  Real(result, Sprite_Duplicate(index));
}

// The kind checks that assign and merge share; false after a report.
bool KindsAllowed(CSprite* dst, CSprite* src, const char* op) {
  const char* texts[4][2] = {{"vector sprites - destination sprite is a vector sprite", nullptr},
                             {"vector sprites - source sprite is a vector sprite", nullptr},
                             {"skeleton based sprites - destination sprite is a skeleton sprite", nullptr},
                             {"skeleton based sprites - source sprite is a skeleton sprite", nullptr}};
  // Entry i here belongs to texts[i], so the two lists must keep the same order. That order also
  // decides which message appears: with a vector destination and a skeleton source, only the
  // vector one is reported.
  const bool fail[4] = {dst->kind == SPRITE_VECTOR, src->kind == SPRITE_VECTOR, dst->kind == SPRITE_SKELETON,
                        src->kind == SPRITE_SKELETON};
  for (int i = 0; i < 4; i++)
    if (fail[i]) {
      Report((std::string(op) + ": not supported for " + texts[i][0]).c_str());
      return false;
    }
  return true;
}
BUILTIN(sprite_assign) {
  (void)argc, (void)result;
  // Both indices are kept as numbers because Sprite_Assign takes indices; the pointers serve only
  // the checks.
  int32_t to = ArgInt32(args, 0), from = ArgInt32(args, 1);
  CSprite* dst = SpriteAt(to);
  CSprite* src = SpriteAt(from);
  if (!dst || !src) return Report("Cannot assign to or from non-existing sprite");
  if (!KindsAllowed(dst, src, "sprite_assign")) return;
  if (!Sprite_Assign(to, from)) Report("Error assigning a sprite.");
}
BUILTIN(sprite_merge) {
  (void)argc, (void)result;
  CSprite* dst = Find(args, 0);
  CSprite* src = Find(args, 1);
  if (!dst || !src) return Report("Cannot merge to or from non-existing sprite");
  if (!KindsAllowed(dst, src, "sprite_merge")) return;
  dst->Merge(src);
}

// Visits the frames of one sprite, finds the texture of each and either flushes or prefetches it.
// The answer is 0 even if no frame had a texture. Frames that share a texture repeat the call for
// it.
void Residency(RValue* result, CSprite* s, bool flush) {
  for (int32_t f = 0; f < s->frameCount; f++) {
    int32_t id = -1;
    // A sprite with frame entries takes the texture id from the entry; otherwise the id comes from
    // its own list, which may be shorter than the frame count. A frame found in neither keeps -1
    // and is skipped when no texture comes back.
    if (!s->frameEntries.empty()) {
      if (TPageEntry* e = s->FrameEntry(f)) id = e->texture;
    } else if (size_t(f) < s->textureIds.size()) {
      id = s->textureIds[size_t(f)];
    }
    CD3DTexture* t = Texture_Get(id);
    if (!t) continue;
    if (flush)
      GR_Texture_Flush(t);
    else
      GR_Texture_Prefetch(t);
  }
  Real(result, 0);
}
void PrefetchOne(RValue* result, RValue* args, bool flush) {
  // This -1 remains only for a vector sprite. A missing sprite gives 0, and so does a completed
  // run through Residency.
  Real(result, -1);
  const char* op = flush ? "sprite_flush" : "sprite_prefetch";
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  if (!s) {
    if (DebugConsole) DebugConsole->Output("%s: Sprite id %d not found\n", op, index);
    Real(result, 0);
    return;
  }
  if (s->kind == SPRITE_VECTOR) {
    if (DebugConsole)
      DebugConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", op, index);
    return;
  }
  // Comes before the first texture is flushed; prefetching does not need it.
  if (flush) GraphicsFlush();
  Residency(result, s, flush);
}
BUILTIN(sprite_prefetch) {
  (void)argc;
  PrefetchOne(result, args, false);
}
BUILTIN(sprite_flush) {
  (void)argc;
  PrefetchOne(result, args, true);
}

void PrefetchMulti(RValue* result, RValue* args, bool flush) {
  const char* op = flush ? "sprite_flush_multi" : "sprite_prefetch_multi";
  // The shared walker checks the array and each id, so the function passed in sees only sprites
  // that exist and can use Sprite_Data directly.
  Resource_PrefetchMulti(result, args, flush, op, "Sprite", Sprite_Exists, [&](int32_t index) {
    CSprite* s = Sprite_Data(index);
    if (s->kind == SPRITE_VECTOR) {
      if (DebugConsole)
        DebugConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", op, index);
      // False stops the walk: sprites earlier in the array have been handled, later ones are not
      // reached, and the script gets -1.
      return false;
    }
    Residency(result, s, flush);
    return true;
  });
}
BUILTIN(sprite_prefetch_multi) {
  (void)argc;
  PrefetchMulti(result, args, false);
}
BUILTIN(sprite_flush_multi) {
  (void)argc;
  PrefetchMulti(result, args, true);
}

BUILTIN(sprite_set_speed) {
  (void)argc, (void)result;
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  if (!s) {
    if (DebugConsole) DebugConsole->Output("Sprite id %d not found\n", index);
    return;
  }
  // Speed and type are stored as given, with no range check here.
  s->playbackSpeed = ArgFloat(args, 1);
  s->speedType = ArgInt32(args, 2);
}
BUILTIN(sprite_get_speed_type) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  // The message depends on a console being present, but the -1 below does not.
  if (!s && DebugConsole) DebugConsole->Output("Sprite id %d not found\n", index);
  Real(result, s ? s->speedType : -1);
}
BUILTIN(sprite_get_speed) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  CSprite* s = SpriteAt(index);
  if (!s && DebugConsole) DebugConsole->Output("Sprite id %d not found\n", index);
  Real(result, s ? s->playbackSpeed : -1);
}

}  // namespace

// Pixels 0xAARRGGBB as a PNG file in the save area (names outside it are refused by the resolver),
// through the one PNG writer.
bool Resource_WritePng(const char* file, const uint32_t* pixels, int32_t w, int32_t h) {
  return PNG_WriteArgbFile(file, pixels, w, h, false);
}

namespace {

bool WritePng(const char* file, const uint32_t* pixels, int32_t w, int32_t h) {
  return Resource_WritePng(file, pixels, w, h);
}

BUILTIN(sprite_save) {
  (void)argc, (void)result;
  CSprite* s = Find(args, 0);
  if (!s) return;
  // The kind is checked before the frame number and file name are read, so a vector sprite ends
  // here with its report alone.
  if (s->kind == SPRITE_VECTOR) return Report("sprite_save: not supported for vector sprites");
  int32_t frame = ArgInt32(args, 1);
  std::string file = ArgText(args, 2);
  // A frame outside the sprite is not wrapped: it has no image to save, as a game-data frame has none.
  IBitmap* image = s->GetFrameImage(frame);
  if (!image) {
    if (DebugConsole) DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
    return;
  }
  int32_t w = image->GetWidth(), h = image->GetHeight();
  // A packed copy, w pixels a row, since the writer is given no stride. The image's rows may be
  // further apart, hence the copy row by row.
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  uint8_t* row = nullptr;
  int32_t stride = 0;
  image->Lock(0, &row, &stride);
  for (int32_t y = 0; y < h; y++, row += stride)
    std::memcpy(&pixels[size_t(y) * size_t(w)], row, size_t(w) * 4);
  image->Unlock();
  // GetFrameImage's picture is deleted here, after unlocking; the file is written from the copy.
  delete image;
  WritePng(file.c_str(), pixels.data(), w, h);
}

// Lays the frames side by side in one picture as high as the sprite and writes it as a PNG. If one
// frame has no bitmap, nothing is written.
BUILTIN(sprite_save_strip) {
  (void)argc, (void)result;
  CSprite* s = Find(args, 0);
  std::string file = ArgText(args, 1);
  if (!s || file.empty()) return;
  if (s->kind == SPRITE_VECTOR) return Report("sprite_save_strip: not supported for vector sprites");
  if (s->frameCount < 1) return;
  // Multiplied in 64 bits so that many wide frames can't overflow.
  int64_t stripWidth = int64_t(s->frameCount) * s->width;
  // The limit is 262144 pixels: 100 frames of 3000 would need 300000 and end here without a
  // message. It also keeps the later cast to 32 bits exact.
  if (stripWidth > 16384 * 16) return;
  // Filled with opaque black, which stays visible wherever a frame's bitmap is smaller than the
  // sprite.
  std::vector<uint32_t> strip(size_t(stripWidth) * size_t(s->height), 0xFF000000u);
  for (int32_t f = 0; f < s->frameCount; f++) {
    // The bitmap list can be shorter than the frame count, so its size is checked before it is
    // indexed.
    const CBitmap32* b = size_t(f) < s->frameBitmaps.size() ? s->frameBitmaps[size_t(f)] : nullptr;
    if (!b || !b->IsValid()) {
      if (DebugConsole) DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
      return;
    }
    // Both loops stop at the smaller of sprite and bitmap, so a larger bitmap is cropped and can't
    // run into the next frame. With a width of 32, pixel x = 5 of frame 2 goes to column 69.
    for (int32_t y = 0; y < s->height && y < b->GetHeight(); y++)
      for (int32_t x = 0; x < s->width && x < b->GetWidth(); x++)
        strip[size_t(y) * size_t(stripWidth) + size_t(f) * size_t(s->width) + size_t(x)] = b->Pixel(x, y);
  }
  WritePng(file.c_str(), strip.data(), int32_t(stripWidth), s->height);
}

BUILTIN(asset_get_index) {
  (void)argc;
  std::string name = ArgText(args, 0);
  RValue out{};
  // Only a real number counts as an index; an unknown name, or one that gives another type of
  // value, ends as -1.
  if (Code_Constant_AssetIndex(name.c_str(), &out) && ValueKind(&out) == VALUE_REAL)
    Real(result, out.real);
  else
    Real(result, -1);
}

// Shaders are looked up through the constants' asset finders, where the shaders put theirs.
int32_t FindShader(const char* name) {
  // The finder is fetched on each call and may be null, in which case no name counts as a shader.
  ConstantAssetFinder find = Code_Constant_GetAssetFinders().find[ASSET_FIND_SHADER];
  return find ? find(name) : -1;
}

// The first table that holds the name decides, in this order.
BUILTIN(asset_get_type) {
  (void)argc;
  std::string name = ArgText(args, 0);
  const char* n = name.c_str();
  // -1 stays when no table knows the name. The tests below do not follow the numbers they assign:
  // a name shared by a time line and a script gives 8, because time lines are asked first. Sounds
  // count from either sound layer.
  int32_t kind = -1;
  if (Object_Find(n) >= 0)
    kind = 0;
  else if (Sprite_Find(n) >= 0)
    kind = 1;
  else if (Sound_Find(n) >= 0 || Audio_Find(n) >= 0)
    kind = 2;
  else if (Background_Find(n) >= 0)
    kind = 4;
  else if (Path_Find(n) >= 0)
    kind = 5;
  else if (Font_Find(n) >= 0)
    kind = 7;
  else if (TimeLine_Find(n) >= 0)
    kind = 8;
  else if (Script_Find(n) >= 0)
    kind = 6;
  else if (Room_Find(n) >= 0)
    kind = 3;
  else if (FindShader(n) >= 0)
    kind = 10;
  Real(result, kind);
}

}  // namespace

// Null until a reader is set, and until then surface pictures come back as null.
static ResourceSurfaceReader s_surfaceReader = nullptr;

void Resource_SetSurfaceReader(ResourceSurfaceReader reader) { s_surfaceReader = reader; }
ResourceSurfaceReader Resource_SurfaceReader() { return s_surfaceReader; }

// The callers above delete the bitmap they get, so a reader must return one made with new that it
// does not keep.
CBitmap32* Resource_SurfacePixels(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h) {
  return s_surfaceReader ? s_surfaceReader(surface, x, y, w, h) : nullptr;
}

// Call this after a change to a sprite's origin, box, masks or frames. It walks the active and the
// inactive instances of the current room, so deactivated ones are up to date when they return.
// Without a current room it does nothing.
void Sprite_RefreshInstances(int32_t sprite) {
  if (!CurrentRoom) return;
  for (CInstanceList* list : {&CurrentRoom->active, &CurrentRoom->inactive})
    for (CInstance* i = list->head; i; i = i->next)
      if (i->sprite_index == sprite) {
        // Marks the stored box as out of date and then tells the collision code the instance has
        // moved, although its position is the same.
        i->bboxDirty = true;
        Collision_MarkMoved(i);
      }
}

// Registers the sprite built-ins with the argument lists that fit the format. The bodies recognise
// a list by argc, so a count changed here must be changed there as well.
void Resource_RegisterSpriteFunctions(int32_t formatVersion, bool layerMode) {
  // 800 is the first version that gets the newer lists; 799 still gets the older ones.
  bool gen8 = formatVersion >= 800;
  Function_Add("sprite_exists", sprite_exists, 1, false);
  Function_Add("sprite_get_name", sprite_get_name, 1, false);
  Function_Add("sprite_name", sprite_get_name, 1, false);
  Function_Add("sprite_get_number", sprite_get_number, 1, false);
  Function_Add("sprite_get_width", sprite_get_width, 1, false);
  Function_Add("sprite_get_height", sprite_get_height, 1, false);
  Function_Add("sprite_get_transparent", sprite_get_transparent, 1, false);
  Function_Add("sprite_get_smooth", sprite_get_smooth, 1, false);
  Function_Add("sprite_get_preload", sprite_get_preload, 1, false);
  Function_Add("sprite_get_xoffset", sprite_get_xoffset, 1, false);
  Function_Add("sprite_get_yoffset", sprite_get_yoffset, 1, false);
  Function_Add("sprite_get_bbox_mode", sprite_get_bbox_mode, 1, false);
  Function_Add("sprite_get_bbox_left", sprite_get_bbox_left, 1, false);
  Function_Add("sprite_get_bbox_right", sprite_get_bbox_right, 1, false);
  Function_Add("sprite_get_bbox_top", sprite_get_bbox_top, 1, false);
  Function_Add("sprite_get_bbox_bottom", sprite_get_bbox_bottom, 1, false);
  Function_Add("sprite_get_precise", sprite_get_precise, 1, false);
  Function_Add("sprite_collision_mask", sprite_collision_mask, 9, false);
  Function_Add("sprite_set_cache_size", resource_zero, 2, false);
  Function_Add("sprite_set_cache_size_ext", resource_zero, 3, false);
  Function_Add("font_set_cache_size", resource_zero, 2, false);
  Function_Add("sprite_get_tpe", resource_zero, 2, false);
  Function_Add("sprite_set_offset", sprite_set_offset, 3, true);
  Function_Add("sprite_set_bbox_mode", sprite_set_bbox_mode, 2, true);
  Function_Add("sprite_set_bbox", sprite_set_bbox, 5, true);
  Function_Add("sprite_set_precise", sprite_set_precise, 2, true);
  Function_Add("sprite_set_alpha_from_sprite", sprite_set_alpha_from_sprite, 2, true);
  // The newer list is the shorter one here: 6 arguments against 8, since two flags are dropped.
  Function_Add("sprite_add", sprite_add, gen8 ? 6 : 8, true);
  Function_Add("sprite_replace", sprite_replace, gen8 ? 7 : 9, true);
  Function_Add("sprite_create_from_screen", sprite_create_from_screen, gen8 ? 8 : 10, true);
  Function_Add("sprite_create_from_surface", sprite_create_from_surface, gen8 ? 9 : 11, true);
  // For adding frames it is the other way round: the newer list is longer, because it carries the
  // remove and smooth flags that the older one lacks.
  Function_Add("sprite_add_from_screen", sprite_add_from_screen, gen8 ? 7 : 5, true);
  Function_Add("sprite_add_from_surface", sprite_add_from_surface, gen8 ? 8 : 6, true);
  // The alpha pair exists only in the older format. The newer one has two names that answer -1 in
  // its place, and the strip writer.
  if (!gen8) {
    Function_Add("sprite_add_alpha", sprite_add_alpha, 6, true);
    Function_Add("sprite_replace_alpha", sprite_replace_alpha, 7, true);
  } else {
    Function_Add("sprite_add_sprite", resource_unsupported, 1, true);
    Function_Add("sprite_replace_sprite", resource_unsupported, 2, true);
    Function_Add("sprite_save_strip", sprite_save_strip, 2, true);
  }
  Function_Add("sprite_delete", sprite_delete, 1, true);
  Function_Add("sprite_duplicate", sprite_duplicate, 1, true);
  Function_Add("sprite_assign", sprite_assign, 2, true);
  Function_Add("sprite_merge", sprite_merge, 2, true);
  Function_Add("sprite_save", sprite_save, 3, true);
  Function_Add("sprite_prefetch", sprite_prefetch, 1, true);
  Function_Add("sprite_prefetch_multi", sprite_prefetch_multi, 1, true);
  Function_Add("sprite_flush", sprite_flush, 1, true);
  Function_Add("sprite_flush_multi", sprite_flush_multi, 1, true);
  // Playback speed can be reached from scripts only in layer mode; otherwise these names are not
  // registered at all.
  if (layerMode) {
    Function_Add("sprite_set_speed", sprite_set_speed, 3, true);
    Function_Add("sprite_get_speed_type", sprite_get_speed_type, 1, true);
    Function_Add("sprite_get_speed", sprite_get_speed, 1, true);
  }
}

void Resource_RegisterAssetLookups() {
  Function_Add("asset_get_index", asset_get_index, 1, true);
  Function_Add("asset_get_type", asset_get_type, 1, true);
}

// Shared walk over an array of asset ids. Entries of the wrong type or with unknown ids are logged
// and skipped, and the answer is still 0; -1 means an unusable argument or that each returned
// false. For [3, "a", 99] with only 3 known, 3 is handled, two lines are logged and the result is
// 0.
void Resource_PrefetchMulti(RValue* result, RValue* args, bool flush, const char* op, const char* kind,
                            bool (*exists)(int32_t), const std::function<bool(int32_t)>& each) {
  ValueMakeReal(result, -1);
  if (ValueKind(&args[0]) != VALUE_ARRAY || !args[0].arr) {
    if (DebugConsole) DebugConsole->Output("%s: parameter should be array of sprite indices\n", op);
    return;
  }
  const RefArray* a = args[0].arr;
  // Only an array of exactly one row is accepted, as ids are read from the first row alone. An
  // empty row is valid and gives 0.
  if (a->rowCount != 1 || !a->rows) {
    if (DebugConsole) DebugConsole->Output("%s: array parameter invalid\n", op);
    return;
  }
  // Done once for the whole array, before the first entry is handled.
  if (flush) GraphicsFlush();
  const RefArrayRow& row = a->rows[0];
  for (int32_t i = 0; i < row.length; i++) {
    const RValue& v = row.items[i];
    if (ValueKind(&v) != VALUE_REAL) {
      if (DebugConsole) DebugConsole->Output("%s: array entry %d has wrong type\n", op, i);
      continue;
    }
    // An id out of the 32-bit range (NaN included) reads as the lowest id, which names nothing.
    int32_t index = TruncToInt32(v.real);
    // This check comes before each, which relies on being given ids that exist.
    if (!exists(index)) {
      if (DebugConsole) DebugConsole->Output("%s: %s id %d not found\n", op, kind, index);
      continue;
    }
    if (!each(index)) {
      // Written again because the callback may have set result for an earlier entry, as Residency
      // does with 0.
      ValueMakeReal(result, -1);
      return;
    }
  }
  ValueMakeReal(result, 0);
}
