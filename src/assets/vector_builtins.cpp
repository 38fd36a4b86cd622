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
  Vector_DrawShape(s, ArgInt32(args, 1), ArgInt32(args, 2), ArgInt32(args, 3), ArgFloat(args, 4),
                   ArgFloat(args, 5), ArgFloat(args, 6), ArgFloat(args, 7), ArgFloat(args, 8),
                   ArgUInt32(args, 9), ArgUInt32(args, 10), ArgFloat(args, 11));
}
// Text shapes are not drawn.
BUILTIN(draw_shape_string) {
  (void)argc, (void)result;
  Find(args);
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
