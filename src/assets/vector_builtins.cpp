// The single-shape built-ins of vector sprites: draw_shape, draw_shape_string and collision_shape.
#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "world/error_report.h"
#include "assets/sprite.h"
#include "assets/vector_draw.h"

namespace {

#define BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)

CSprite* Find(RValue* args) {
  int32_t index = ArgInt32(args, 0);
  if (Sprite_Exists(index)) return Sprite_Data(index);
  Error_Report("Trying to draw non-existing sprite.", false);
  return nullptr;
}

BUILTIN(draw_shape) {
  (void)argc, (void)result;
  CSprite* s = Find(args);
  if (!s) return;
  // The two colours are integer arguments, as every colour is.
  Vector_DrawShape(s, ArgInt32(args, 1), ArgInt32(args, 2), ArgInt32(args, 3), ArgFloat(args, 4),
                   ArgFloat(args, 5), ArgFloat(args, 6), ArgFloat(args, 7), ArgFloat(args, 8),
                   uint32_t(ArgInt32(args, 9)), uint32_t(ArgInt32(args, 10)), ArgFloat(args, 11));
}
// Text shapes are not drawn, but the arguments are read as for any built-in: a value a reader refuses
// is its error.
BUILTIN(draw_shape_string) {
  (void)argc, (void)result;
  if (!Find(args)) return;
  (void)ArgInt32(args, 1);
  CArgString text = ArgString(args, 2);
  for (int32_t i = 3; i <= 7; i++) (void)ArgFloat(args, i);
  (void)ArgInt32(args, 8);
  (void)ArgInt32(args, 9);
  (void)ArgFloat(args, 10);
}
BUILTIN(collision_shape) {
  (void)argc;
  CSprite* s = Find(args);
  bool hit = s && Vector_CollisionShape(s, ArgInt32(args, 1), ArgFloat(args, 2), ArgFloat(args, 3),
                                        ArgFloat(args, 4), ArgFloat(args, 5), ArgFloat(args, 6),
                                        ArgFloat(args, 7), ArgFloat(args, 8));
  ValueMakeBool(result, hit);
}

}  // namespace

void Vector_RegisterShapeFunctions() {
  Function_Add("collision_shape", collision_shape, 9, true);
  Function_Add("draw_shape", draw_shape, 12, true);
  Function_Add("draw_shape_string", draw_shape_string, 11, true);
}
