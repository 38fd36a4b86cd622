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

#define BUILTIN(name) static void name(RValue*, CInstance*, CInstance*, int32_t, RValue* args)

namespace {

float RA(RValue* a, int i) { return ArgFloat(a, i); }
uint32_t CA(RValue* a, int i) { return uint32_t(ArgInt32(a, i)); }
float RoomW() { return CurrentRoom ? float(CurrentRoom->width) : 0.0f; }
float RoomH() { return CurrentRoom ? float(CurrentRoom->height) : 0.0f; }

CSprite* SpriteArg(RValue* args) {
  CSprite* s = Sprite_Data(ArgInt32(args, 0));
  if (!s) Error_Report("Trying to draw non-existing background.", false);
  return s;
}

BUILTIN(draw_background) {
  if (CSprite* s = SpriteArg(args)) s->SpriteDrawSimple(0, RA(args, 1), RA(args, 2));
}
BUILTIN(draw_background_ext) {
  if (CSprite* s = SpriteArg(args))
    s->SpriteDraw(0, RA(args, 1), RA(args, 2), RA(args, 3), RA(args, 4), RA(args, 5), CA(args, 6),
                  RA(args, 7));
}
BUILTIN(draw_background_part) {
  if (CSprite* s = SpriteArg(args))
    s->DrawPart(0, RA(args, 1), RA(args, 2), RA(args, 3), RA(args, 4), RA(args, 5), RA(args, 6), 1, 1,
                0xFFFFFF, GR_Draw_GetAlpha());
}
BUILTIN(draw_background_part_ext) {
  if (CSprite* s = SpriteArg(args))
    s->DrawPart(0, RA(args, 1), RA(args, 2), RA(args, 3), RA(args, 4), RA(args, 5), RA(args, 6), RA(args, 7),
                RA(args, 8), CA(args, 9), RA(args, 10));
}
BUILTIN(draw_background_general) {
  if (CSprite* s = SpriteArg(args))
    s->DrawGeneral(0, RA(args, 1), RA(args, 2), RA(args, 3), RA(args, 4), RA(args, 5), RA(args, 6),
                   RA(args, 7), RA(args, 8), RA(args, 9), CA(args, 10), CA(args, 11), CA(args, 12),
                   CA(args, 13), RA(args, 14));
}
BUILTIN(draw_background_stretched) {
  if (CSprite* s = SpriteArg(args))
    s->DrawStretched(0, RA(args, 1), RA(args, 2), RA(args, 3), RA(args, 4), 0xFFFFFF, GR_Draw_GetAlpha());
}
BUILTIN(draw_background_stretched_ext) {
  if (CSprite* s = SpriteArg(args))
    s->DrawStretched(0, RA(args, 1), RA(args, 2), RA(args, 3), RA(args, 4), CA(args, 5), RA(args, 6));
}
BUILTIN(draw_background_tiled) {
  if (CSprite* s = SpriteArg(args))
    s->DrawTiled(0, RA(args, 1), RA(args, 2), 1, 1, true, true, 0, 0, RoomW(), RoomH(), 0xFFFFFF,
                 GR_Draw_GetAlpha());
}
BUILTIN(draw_background_tiled_ext) {
  if (CSprite* s = SpriteArg(args))
    s->DrawTiled(0, RA(args, 1), RA(args, 2), RA(args, 3), RA(args, 4), true, true, 0, 0, RoomW(), RoomH(),
                 CA(args, 5), RA(args, 6));
}

}  // namespace

void LayerMode_ReplaceBackgroundDrawing() {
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
