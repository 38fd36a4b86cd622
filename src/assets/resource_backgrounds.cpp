// The background and font families of the resource built-ins: each finds the background or font in
// its table and calls its operation.
#include <string>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "gfx/batch.h"
#include "gfx/texture.h"
#include "world/error_report.h"
#include "assets/background.h"
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "assets/font.h"
#include "assets/page_entry_bytes.h"
#include "assets/resource_sprites.h"
#include "assets/sprite.h"
#include "assets/texture.h"

namespace {

// The two CInstance pointers stay unnamed because no body here uses them. Arguments are read by
// position from args, and argc is consulted only where a trailing argument is optional or its
// presence picks a form; elsewhere the cast to void keeps the compiler quiet about the unused
// parameter.
#define BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)

void Real(RValue* r, double v) { ValueMakeReal(r, v); }
void Report(const char* text) { Error_Report(text, false); }
void Log(const char* format, const char* op, int32_t value) {
  if (DebugConsole) DebugConsole->Output(format, op, value);
}

// Reads argument i as an index and tests it before touching the table, so an index that does not
// exist comes back as null. Callers must check the pointer before using it.
CBackground* FindBackground(RValue* args, int32_t i) {
  int32_t index = ArgInt32(args, i);
  return Background_Exists(index) ? Background_Data(index) : nullptr;
}
// The font counterpart of FindBackground, with the same null answer for an index that does not
// exist.
CFontKQ* FindFont(RValue* args, int32_t i) {
  int32_t index = ArgInt32(args, i);
  return Font_Exists(index) ? Font_Data(index) : nullptr;
}

// Shared body of the background getters. The field function runs only on a background that was
// found, so the lambdas passed in need no null check. A missing background gives -1, also for the
// yes/no getters, which lets a script tell "no such background" (-1) from "off" (0).
template <typename F>
void Get(RValue* result, RValue* args, F field) {
  CBackground* b = FindBackground(args, 0);
  Real(result, b ? double(field(b)) : -1.0);
}

BUILTIN(background_exists) {
  (void)argc;
  Real(result, Background_Exists(ArgInt32(args, 0)) ? 1 : 0);
}
// No existence test is made here; whatever Background_GetName returns for the index goes straight
// into the string value.
BUILTIN(background_get_name) {
  (void)argc;
  ValueMakeString(result, Background_GetName(ArgInt32(args, 0)));
}
BUILTIN(background_get_width) {
  (void)argc;
  Get(result, args, [](CBackground* b) { return b->GetWidth(); });
}
BUILTIN(background_get_height) {
  (void)argc;
  Get(result, args, [](CBackground* b) { return b->GetHeight(); });
}
BUILTIN(background_get_transparent) {
  (void)argc;
  Get(result, args, [](CBackground* b) { return b->GetTransparent() ? 1 : 0; });
}
BUILTIN(background_get_smooth) {
  (void)argc;
  Get(result, args, [](CBackground* b) { return b->GetSmooth() ? 1 : 0; });
}
BUILTIN(background_get_preload) {
  (void)argc;
  Get(result, args, [](CBackground* b) { return b->GetPreload() ? 1 : 0; });
}
// Argument 0 is the background that is changed and argument 1 the one that supplies the alpha. If
// either is missing nothing happens, and no error is reported.
BUILTIN(background_set_alpha_from_background) {
  (void)argc, (void)result;
  CBackground* dst = FindBackground(args, 0);
  CBackground* src = FindBackground(args, 1);
  if (dst && src) dst->SetAlphaFrom(*src);
}
BUILTIN(background_create_color) {
  int32_t width = ArgInt32(args, 0), height = ArgInt32(args, 1);
  uint32_t colour = uint32_t(ArgInt32(args, 2));
  // The preload flag is optional: formats from 800 on register this built-in with three arguments,
  // older ones with four. With three, args[3] must not be read, so the flag defaults to true.
  bool preload = argc >= 4 ? ArgBool(args, 3) : true;
  // The slot is added first and then filled in place, so the index is known before the pixels
  // exist.
  int32_t index = Background_AddEmpty();
  Background_Data(index)->CreateFilled(width, height, colour, preload);
  Real(result, index);
}
// Works like background_create_color, with two colours and a gradient kind that is passed on
// unchecked. The optional preload flag is the sixth argument here, hence the test for argc >= 6.
BUILTIN(background_create_gradient) {
  int32_t width = ArgInt32(args, 0), height = ArgInt32(args, 1);
  uint32_t colour1 = uint32_t(ArgInt32(args, 2)), colour2 = uint32_t(ArgInt32(args, 3));
  int32_t kind = ArgInt32(args, 4);
  bool preload = argc >= 6 ? ArgBool(args, 5) : true;
  int32_t index = Background_AddEmpty();
  Background_Data(index)->CreateGradient(width, height, colour1, colour2, kind, preload);
  Real(result, index);
}
// The new index is set as the result before anything is captured. A wrong argument count or a
// failed capture therefore still leaves an empty background in the table, and the script receives
// its index.
BUILTIN(background_create_from_screen) {
  int32_t index = Background_AddEmpty();
  Real(result, index);
  if (argc != 6 && argc != 7) return;
  int32_t rect[4];
  for (int32_t i = 0; i < 4; i++) rect[i] = ArgInt32(args, i);
  IBitmap* image = Resource_ScreenImage(rect[0], rect[1], rect[2], rect[3]);
  if (!image) return;
  // These flags are read as integers and count as set only above zero, so -1 means off here, while
  // the other creators go through ArgBool.
  bool remove = ArgInt32(args, 4) > 0, smooth = ArgInt32(args, 5) > 0;
  // The argument count picks the form. With six arguments the fourth parameter is false and the
  // last is the opposite of remove, so remove = 0 ends in (false, true). With seven, the fourth
  // comes from args[6] and the last is false whatever remove is.
  if (argc == 6)
    Background_Data(index)->CreateFromBitmap(image, remove, smooth, false, !remove);
  else
    Background_Data(index)->CreateFromBitmap(image, remove, smooth, ArgInt32(args, 6) > 0, false);
  // The captured image belongs to this function, so it has to be deleted here after the background
  // has been built from it. The early returns above happen before there is an image to free.
  delete image;
}
// Keeps the order of the screen version: slot and result first, pixels second. When the surface
// yields no pixels, the script holds the index of an empty background.
BUILTIN(background_create_from_surface) {
  int32_t index = Background_AddEmpty();
  Real(result, index);
  int32_t area[5];  // surface, x, y, width, height
  for (int32_t i = 0; i < 5; i++) area[i] = ArgInt32(args, i);
  CBitmap32* pixels = Resource_SurfacePixels(area[0], area[1], area[2], area[3], area[4]);
  if (!pixels) return;
  bool remove = ArgBool(args, 5), smooth = ArgBool(args, 6);
  bool preload = argc >= 8 ? ArgBool(args, 7) : true;
  // The size comes from the returned bitmap and not from the requested area, so the dimensions
  // match the pixel buffer being passed.
  Background_Data(index)->CreateFromPixels(pixels->Pixels(), pixels->GetWidth(), pixels->GetHeight(), remove,
                                           smooth, preload, !remove);
  // The pixel copy is owned here and is released once the background has been created.
  delete pixels;
}
// The result is whatever Background_Add returns. Preload is the optional fourth argument and
// defaults to true when the call has only three.
BUILTIN(background_add) {
  std::string file = ArgText(args, 0);
  bool remove = ArgBool(args, 1), smooth = ArgBool(args, 2);
  bool preload = argc >= 4 ? ArgBool(args, 3) : true;
  Real(result, Background_Add(file.c_str(), remove, smooth, preload));
}
// Registered only for formats below 800. It takes a file and one flag, with no remove or smooth
// choice.
BUILTIN(background_add_alpha) {
  (void)argc;
  std::string file = ArgText(args, 0);
  Real(result, Background_AddAlpha(file.c_str(), ArgBool(args, 1)));
}
// Answers for the names that formats from 800 on register but that have no working body. It leaves
// a note on the debug console, if there is one, and returns -1.
BUILTIN(background_unsupported) {
  (void)argc, (void)args;
  if (DebugConsole) DebugConsole->Output("unsupported function");
  Real(result, -1);
}
// The index is checked before the file name is read, so a bad index costs one error report and a
// result of 0. Otherwise the result is 1 or 0 by the success of Background_Replace.
BUILTIN(background_replace) {
  int32_t index = ArgInt32(args, 0);
  if (!Background_Exists(index)) {
    Report("Trying to replace non-existing background.");
    Real(result, 0);
    return;
  }
  std::string file = ArgText(args, 1);
  bool remove = ArgBool(args, 2), smooth = ArgBool(args, 3);
  bool preload = argc >= 5 ? ArgBool(args, 4) : true;
  Real(result, Background_Replace(index, file.c_str(), remove, smooth, preload) ? 1 : 0);
}
// Same checks and results as background_replace, but with a single flag after the file name and no
// optional argument.
BUILTIN(background_replace_alpha) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  if (!Background_Exists(index)) {
    Report("Trying to replace non-existing background.");
    Real(result, 0);
    return;
  }
  std::string file = ArgText(args, 1);
  Real(result, Background_ReplaceAlpha(index, file.c_str(), ArgBool(args, 2)) ? 1 : 0);
}
// Returns a success flag: 0 for an index that does not exist, which is also reported, else 1 or 0
// from Background_Delete.
BUILTIN(background_delete) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  if (!Background_Exists(index)) {
    Report("Trying to delete non-existing background.");
    Real(result, 0);
    return;
  }
  Real(result, Background_Delete(index) ? 1 : 0);
}
BUILTIN(background_duplicate) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  if (!Background_Exists(index)) {
    Report("Trying to duplicate non-existing background.");
    // The failure value is -1 and not 0 because a successful call returns an index.
    Real(result, -1);
    return;
  }
  Real(result, Background_Duplicate(index));
}
// The destination comes first and the source second. Neither is checked here; a false result from
// Background_Assign produces the one error report.
BUILTIN(background_assign) {
  (void)argc, (void)result;
  int32_t to = ArgInt32(args, 0), from = ArgInt32(args, 1);
  if (!Background_Assign(to, from)) Report("Error assigning a background.");
}
BUILTIN(background_save) {
  (void)argc, (void)result;
  CBackground* b = FindBackground(args, 0);
  CArgString file = ArgString(args, 1);
  // A missing background and a missing or empty file name share this report. The pointer is tested
  // before its first character is read, so the order of the conditions matters.
  if (!b || !file.c_str() || !*file.c_str()) return Report("Trying to save non-existing background bitmap.");
  const CBitmap32* bitmap = b->GetBitmap();
  // A background can exist without usable pixels in memory. That case is only noted on the debug
  // console and is not raised as a script error.
  if (!bitmap || !bitmap->IsValid()) {
    if (DebugConsole) DebugConsole->Output("background_save() failed - no bitmap data available\n");
    return;
  }
  // Written through the save area: names outside it are refused there.
  Resource_WritePng(file.c_str(), bitmap->Pixels(), bitmap->GetWidth(), bitmap->GetHeight());
}

// The background's one texture: the page entry's texture when it has one, else its own.
void Residency(CBackground* b, bool flush) {
  // Both sources give a texture id that Texture_Get resolves. The page entry must be tested first,
  // since it is null for a background that does not sit on a page.
  int32_t id = b->GetPageEntry() ? PageEntry_Read(b->GetPageEntry()).texture : b->GetTextureId();
  CD3DTexture* t = Texture_Get(id);
  // A background without a texture is skipped quietly, and the callers still return their normal
  // result.
  if (!t) return;
  if (flush)
    GR_Texture_Flush(t);
  else
    GR_Texture_Prefetch(t);
}
// Shared by the single prefetch and flush. The -1 stands only while the index is being read; both
// ways out replace it with 0, so the result does not tell a found background from a missing one.
// Only the debug log does.
void PrefetchOne(RValue* result, RValue* args, bool flush) {
  Real(result, -1);
  int32_t index = ArgInt32(args, 0);
  CBackground* b = Background_Exists(index) ? Background_Data(index) : nullptr;
  if (!b) {
    Log("%s: Background id %d not found\n", flush ? "background_flush" : "background_prefetch", index);
    Real(result, 0);
    return;
  }
  // Has to come before Residency, so that GraphicsFlush has run by the time the texture is
  // flushed. Prefetching does not need it.
  if (flush) GraphicsFlush();
  Residency(b, flush);
  Real(result, 0);
}
// Supplies the background side of the shared multi-index routine: the name and noun for its
// messages, the existence test and the step for one index. The lambda captures flush by reference,
// so it is valid only while this function runs. It returns true even when the background had no
// texture.
void PrefetchMulti(RValue* result, RValue* args, bool flush) {
  Resource_PrefetchMulti(result, args, flush, flush ? "background_flush_multi" : "background_prefetch_multi",
                         "Background", Background_Exists, [&](int32_t index) {
                           Residency(Background_Data(index), flush);
                           return true;
                         });
}
BUILTIN(background_prefetch) {
  (void)argc;
  PrefetchOne(result, args, false);
}
BUILTIN(background_flush) {
  (void)argc;
  PrefetchOne(result, args, true);
}
BUILTIN(background_prefetch_multi) {
  (void)argc;
  PrefetchMulti(result, args, false);
}
BUILTIN(background_flush_multi) {
  (void)argc;
  PrefetchMulti(result, args, true);
}

// ---- fonts ----

BUILTIN(font_exists) {
  (void)argc;
  Real(result, Font_Exists(ArgInt32(args, 0)) ? 1 : 0);
}
BUILTIN(font_get_name) {
  (void)argc;
  ValueMakeString(result, Font_GetName(ArgInt32(args, 0)));
}
// For a missing font a null pointer is passed to ValueMakeString in place of a name.
BUILTIN(font_get_fontname) {
  (void)argc;
  CFontKQ* f = FindFont(args, 0);
  ValueMakeString(result, f ? f->GetFontName() : nullptr);
}
// A missing font gives size 0, unlike the background getters, which answer -1.
BUILTIN(font_get_size) {
  (void)argc;
  CFontKQ* f = FindFont(args, 0);
  Real(result, f ? f->GetSize() : 0);
}
// A missing font reads as 0, the same as a font that is not bold; font_get_italic follows the same
// rule.
BUILTIN(font_get_bold) {
  (void)argc;
  CFontKQ* f = FindFont(args, 0);
  Real(result, f && f->GetBold() ? 1 : 0);
}
BUILTIN(font_get_italic) {
  (void)argc;
  CFontKQ* f = FindFont(args, 0);
  Real(result, f && f->GetItalic() ? 1 : 0);
}
// -1 marks a missing font, because 0 could be a real character code. font_get_last does the same.
BUILTIN(font_get_first) {
  (void)argc;
  CFontKQ* f = FindFont(args, 0);
  Real(result, f ? f->GetFirst() : -1);
}
BUILTIN(font_get_last) {
  (void)argc;
  CFontKQ* f = FindFont(args, 0);
  Real(result, f ? f->GetLast() : -1);
}
// Takes no font index: this switch is one setting shared by all fonts, and font_add_get_enable_aa
// reads it back.
BUILTIN(font_add_enable_aa) {
  (void)argc, (void)result;
  Font_SetAddAntiAlias(ArgBool(args, 0));
}
BUILTIN(font_add_get_enable_aa) {
  (void)argc, (void)args;
  Real(result, Font_GetAddAntiAlias() ? 1 : 0);
}
// The values are passed on without checks here, and the index or failure value comes from
// Font_Add.
BUILTIN(font_add) {
  (void)argc;
  std::string file = ArgText(args, 0);
  int32_t size = ArgInt32(args, 1);
  bool bold = ArgBool(args, 2), italic = ArgBool(args, 3);
  int32_t first = ArgInt32(args, 4), last = ArgInt32(args, 5);
  Real(result, Font_Add(file.c_str(), size, bold, italic, first, last));
}
// The sprite is checked before the other arguments are read; a missing one is reported and gives
// -1. The characters are described by the first code alone.
BUILTIN(font_add_sprite) {
  (void)argc;
  int32_t sprite = ArgInt32(args, 0);
  if (!Sprite_Exists(sprite)) {
    Report("Trying to create font from non-existing sprite.");
    Real(result, -1);
    return;
  }
  int32_t first = ArgInt32(args, 1);
  bool proportional = ArgBool(args, 2);
  int32_t separation = ArgInt32(args, 3);
  Real(result, Font_AddSprite(sprite, first, proportional, separation));
}
// Differs from font_add_sprite only in how characters are matched to the sprite: by the text in
// argument 1 instead of a first code.
BUILTIN(font_add_sprite_ext) {
  (void)argc;
  int32_t sprite = ArgInt32(args, 0);
  if (!Sprite_Exists(sprite)) {
    Report("Trying to create font from non-existing sprite.");
    Real(result, -1);
    return;
  }
  std::string chars = ArgText(args, 1);
  bool proportional = ArgBool(args, 2);
  int32_t separation = ArgInt32(args, 3);
  Real(result, Font_AddSpriteExt(sprite, chars.c_str(), proportional, separation));
}
// An emptied font slot is reported but still filled.
bool ReplaceChecks(RValue* result, int32_t font, int32_t sprite) {
  // There is no return after this report, so a replace call goes on when only the font is missing.
  // A missing sprite is what stops it, since there would be nothing to build from.
  if (!Font_Exists(font)) Report("Trying to replace non-existing font.");
  if (!Sprite_Exists(sprite)) {
    Report("Trying to replace font from non-existing sprite.");
    // The result is set here, so a caller that sees false can simply return.
    Real(result, 0);
    return false;
  }
  return true;
}
BUILTIN(font_replace_sprite) {
  (void)argc;
  int32_t font = ArgInt32(args, 0), sprite = ArgInt32(args, 1);
  if (!ReplaceChecks(result, font, sprite)) return;
  int32_t first = ArgInt32(args, 2);
  bool proportional = ArgBool(args, 3);
  int32_t separation = ArgInt32(args, 4);
  Real(result, Font_ReplaceSprite(font, sprite, first, proportional, separation) ? 1 : 0);
}
// Uses the same checks as font_replace_sprite and reads them before the character text, so a
// missing sprite ends the call early.
BUILTIN(font_replace_sprite_ext) {
  (void)argc;
  int32_t font = ArgInt32(args, 0), sprite = ArgInt32(args, 1);
  if (!ReplaceChecks(result, font, sprite)) return;
  std::string chars = ArgText(args, 2);
  bool proportional = ArgBool(args, 3);
  int32_t separation = ArgInt32(args, 4);
  Real(result, Font_ReplaceSpriteExt(font, sprite, chars.c_str(), proportional, separation) ? 1 : 0);
}
BUILTIN(font_delete) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  if (!Font_Exists(index)) {
    Report("Trying to delete non-existing font.");
    Real(result, 0);
    return;
  }
  Real(result, Font_Delete(index) ? 1 : 0);
}
// Like the anti-alias switch, this is one value for all fonts, so no font index is taken.
BUILTIN(font_set_dynamic_texture_size) {
  (void)argc, (void)result;
  Font_SetCacheTextureSize(ArgInt32(args, 0));
}
BUILTIN(font_get_dynamic_texture_size) {
  (void)argc, (void)args;
  Real(result, Font_GetCacheTextureSize());
}

}  // namespace

// Format 800 is the dividing line for argument counts and for a few names. For example, version
// 800 registers background_create_color with three arguments and the body falls back to preload =
// true, while version 700 registers four and the body reads args[3]. When a body's argument
// positions change, both counts here must change with it.
void Resource_RegisterBackgroundFunctions(int32_t formatVersion) {
  bool gen8 = formatVersion >= 800;
  Function_Add("background_exists", background_exists, 1, false);
  Function_Add("background_get_name", background_get_name, 1, false);
  // A second name for the same function; background_create_color and background_create_colour
  // share a body in the same way.
  Function_Add("background_name", background_get_name, 1, false);
  Function_Add("background_get_width", background_get_width, 1, false);
  Function_Add("background_get_height", background_get_height, 1, false);
  Function_Add("background_get_transparent", background_get_transparent, 1, false);
  Function_Add("background_get_smooth", background_get_smooth, 1, false);
  Function_Add("background_get_preload", background_get_preload, 1, false);
  Function_Add("background_set_alpha_from_background", background_set_alpha_from_background, 2, true);
  Function_Add("background_create_color", background_create_color, gen8 ? 3 : 4, true);
  Function_Add("background_create_colour", background_create_color, gen8 ? 3 : 4, true);
  Function_Add("background_create_gradient", background_create_gradient, gen8 ? 5 : 6, true);
  // The count matters more here than elsewhere, because the body compares argc with exactly 6 and
  // 7 to choose its form.
  Function_Add("background_create_from_screen", background_create_from_screen, gen8 ? 6 : 7, true);
  Function_Add("background_create_from_surface", background_create_from_surface, gen8 ? 7 : 8, true);
  Function_Add("background_add", background_add, gen8 ? 3 : 4, true);
  // The two generations have different names, not only different counts: the alpha version exists
  // below 800, and from 800 on the other name leads to background_unsupported. The replace pair
  // further down follows the same split.
  if (gen8)
    Function_Add("background_add_background", background_unsupported, 1, true);
  else
    Function_Add("background_add_alpha", background_add_alpha, 2, true);
  Function_Add("background_replace", background_replace, gen8 ? 4 : 5, true);
  if (gen8)
    Function_Add("background_replace_background", background_unsupported, 2, true);
  else
    Function_Add("background_replace_alpha", background_replace_alpha, 3, true);
  Function_Add("background_delete", background_delete, 1, true);
  Function_Add("background_duplicate", background_duplicate, 1, true);
  Function_Add("background_assign", background_assign, 2, true);
  Function_Add("background_save", background_save, 2, true);
  Function_Add("background_prefetch", background_prefetch, 1, true);
  Function_Add("background_prefetch_multi", background_prefetch_multi, 1, true);
  Function_Add("background_flush", background_flush, 1, true);
  Function_Add("background_flush_multi", background_flush_multi, 1, true);
}

// Takes no format version, so the same font functions and counts apply to all games.
void Resource_RegisterFontFunctions() {
  Function_Add("font_exists", font_exists, 1, false);
  Function_Add("font_get_name", font_get_name, 1, false);
  Function_Add("font_name", font_get_name, 1, false);
  Function_Add("font_get_fontname", font_get_fontname, 1, false);
  Function_Add("font_get_size", font_get_size, 1, false);
  Function_Add("font_get_bold", font_get_bold, 1, false);
  Function_Add("font_get_italic", font_get_italic, 1, false);
  Function_Add("font_get_first", font_get_first, 1, false);
  Function_Add("font_get_last", font_get_last, 1, false);
  Function_Add("font_add_enable_aa", font_add_enable_aa, 1, true);
  Function_Add("font_add_get_enable_aa", font_add_get_enable_aa, 0, true);
  Function_Add("font_add", font_add, 6, true);
  Function_Add("font_add_sprite", font_add_sprite, 4, true);
  Function_Add("font_add_sprite_ext", font_add_sprite_ext, 4, true);
  Function_Add("font_replace_sprite", font_replace_sprite, 5, true);
  Function_Add("font_replace_sprite_ext", font_replace_sprite_ext, 5, true);
  Function_Add("font_delete", font_delete, 1, true);
  Function_Add("font_set_dynamic_texture_size", font_set_dynamic_texture_size, 1, true);
  Function_Add("font_get_dynamic_texture_size", font_get_dynamic_texture_size, 0, true);
}
