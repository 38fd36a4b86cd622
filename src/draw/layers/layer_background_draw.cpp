// In the layer mode a background index names a sprite: the draw_background family then draws frame
// 0 of that sprite through the sprite operations of the same form. RegisterLayerFunctions puts
// these in place of the background forms when the game data switches the layer mode on.
#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "world/error_report.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/sprite.h"
#include "draw/layers/layer_builtins.h"
#include "draw/primitives.h"

// Only the argument array gets a name, so these bodies write no result and do not look at the
// argument count.
#define BUILTIN(name) static void name(RValue*, CInstance*, CInstance*, int32_t, RValue* args)

namespace {

float RA(RValue* a, int i) { return ArgFloat(a, i); }
// The colour is read as a signed number and its bits are kept, so -1 becomes 0xFFFFFFFF.
uint32_t CA(RValue* a, int i) { return uint32_t(ArgInt32(a, i)); }
// Without a current room both sizes are 0, and the tiled forms pass an empty area.
float RoomW() { return CurrentRoom ? float(CurrentRoom->width) : 0.0f; }
float RoomH() { return CurrentRoom ? float(CurrentRoom->height) : 0.0f; }

// A missing sprite is reported as non-fatal and gives null. Each caller tests the pointer before
// it reads its other arguments, so those are neither read nor reported in that case.
CSprite* SpriteArg(RValue* args) {
  CSprite* s = Sprite_Data(ArgInt32(args, 0));
  if (!s) Error_Report("Trying to draw non-existing background.", false);
  return s;
}

// The position and size arguments are read into locals first to last: read inside the call, the
// compiler would evaluate (and so report) them last to first.
BUILTIN(draw_background) {
  if (CSprite* s = SpriteArg(args)) {
    float x = RA(args, 1), y = RA(args, 2);
    s->SpriteDrawSimple(0, x, y);
  }
}
BUILTIN(draw_background_ext) {
  if (CSprite* s = SpriteArg(args)) {
    float x = RA(args, 1), y = RA(args, 2), xscale = RA(args, 3), yscale = RA(args, 4), rot = RA(args, 5);
    uint32_t colour = CA(args, 6);
    float alpha = RA(args, 7);
    s->SpriteDraw(0, x, y, xscale, yscale, rot, colour, alpha);
  }
}
BUILTIN(draw_background_part) {
  if (CSprite* s = SpriteArg(args)) {
    float left = RA(args, 1), top = RA(args, 2), w = RA(args, 3), h = RA(args, 4), x = RA(args, 5),
          y = RA(args, 6);
    // The forms without colour and alpha arguments pass scale 1, white and the current draw alpha;
    // the ext form below takes all of these from the script.
    s->DrawPart(0, left, top, w, h, x, y, 1, 1, 0xFFFFFF, GR_Draw_GetAlpha());
  }
}
BUILTIN(draw_background_part_ext) {
  if (CSprite* s = SpriteArg(args)) {
    float left = RA(args, 1), top = RA(args, 2), w = RA(args, 3), h = RA(args, 4), x = RA(args, 5),
          y = RA(args, 6), xscale = RA(args, 7), yscale = RA(args, 8);
    uint32_t colour = CA(args, 9);
    float alpha = RA(args, 10);
    s->DrawPart(0, left, top, w, h, x, y, xscale, yscale, colour, alpha);
  }
}
BUILTIN(draw_background_general) {
  if (CSprite* s = SpriteArg(args)) {
    float left = RA(args, 1), top = RA(args, 2), w = RA(args, 3), h = RA(args, 4), x = RA(args, 5),
          y = RA(args, 6), xscale = RA(args, 7), yscale = RA(args, 8), rot = RA(args, 9);
    uint32_t c1 = CA(args, 10), c2 = CA(args, 11), c3 = CA(args, 12), c4 = CA(args, 13);
    float alpha = RA(args, 14);
    // This form takes four separate colours and a rotation; the alpha comes last, as argument 14.
    s->DrawGeneral(0, left, top, w, h, x, y, xscale, yscale, rot, c1, c2, c3, c4, alpha);
  }
}
BUILTIN(draw_background_stretched) {
  if (CSprite* s = SpriteArg(args)) {
    float x = RA(args, 1), y = RA(args, 2), w = RA(args, 3), h = RA(args, 4);
    // The width and height here are the size to fill, not scale factors.
    s->DrawStretched(0, x, y, w, h, 0xFFFFFF, GR_Draw_GetAlpha());
  }
}
BUILTIN(draw_background_stretched_ext) {
  if (CSprite* s = SpriteArg(args)) {
    float x = RA(args, 1), y = RA(args, 2), w = RA(args, 3), h = RA(args, 4);
    uint32_t colour = CA(args, 5);
    float alpha = RA(args, 6);
    s->DrawStretched(0, x, y, w, h, colour, alpha);
  }
}
BUILTIN(draw_background_tiled) {
  if (CSprite* s = SpriteArg(args)) {
    float x = RA(args, 1), y = RA(args, 2);
    // The area handed over starts at 0, 0 and has the current room's size, not the view's. It is
    // read at each call, so a room change takes effect at once.
    s->DrawTiled(0, x, y, 1, 1, true, true, 0, 0, RoomW(), RoomH(), 0xFFFFFF, GR_Draw_GetAlpha());
  }
}
BUILTIN(draw_background_tiled_ext) {
  if (CSprite* s = SpriteArg(args)) {
    float x = RA(args, 1), y = RA(args, 2), xscale = RA(args, 3), yscale = RA(args, 4);
    uint32_t colour = CA(args, 5);
    float alpha = RA(args, 6);
    s->DrawTiled(0, x, y, xscale, yscale, true, true, 0, 0, RoomW(), RoomH(), colour, alpha);
  }
}

}  // namespace

// Called at the end of RegisterLayerFunctions. Function_Replace goes by name, so a new background
// form needs both a function above and a line here.
void LayerMode_ReplaceBackgroundDrawing() {
// The macro turns the function's own name into the table name, so each function above must be
// spelled exactly like the script function it replaces.
#define REPLACE(name) Function_Replace(#name, name)
  REPLACE(draw_background);
  REPLACE(draw_background_ext);
  REPLACE(draw_background_part);
  REPLACE(draw_background_part_ext);
  REPLACE(draw_background_general);
  REPLACE(draw_background_stretched);
  REPLACE(draw_background_stretched_ext);
  REPLACE(draw_background_tiled);
  REPLACE(draw_background_tiled_ext);
#undef REPLACE
}
