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
  int32_t shape = ArgInt32(args, 1), depth = ArgInt32(args, 2), clipDepth = ArgInt32(args, 3);
  float place[5];  // x, y, x scale, y scale, angle
  for (int32_t i = 0; i < 5; i++) place[i] = ArgFloat(args, 4 + i);
  // The two colours are integer arguments, as every colour is.
  uint32_t colour = uint32_t(ArgInt32(args, 9)), colour2 = uint32_t(ArgInt32(args, 10));
  float alpha = ArgFloat(args, 11);
  Vector_DrawShape(s, shape, depth, clipDepth, place[0], place[1], place[2], place[3], place[4], colour,
                   colour2, alpha);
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
  bool hit = false;
  if (s) {
    int32_t shape = ArgInt32(args, 1);
    float v[7];  // x, y, angle, x scale, y scale, point x, point y
    for (int32_t i = 0; i < 7; i++) v[i] = ArgFloat(args, 2 + i);
    hit = Vector_CollisionShape(s, shape, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  }
  ValueMakeBool(result, hit);
}

}  // namespace

void Vector_RegisterShapeFunctions() {
  Function_Add("collision_shape", collision_shape, 9, true);
  Function_Add("draw_shape", draw_shape, 12, true);
  Function_Add("draw_shape_string", draw_shape_string, 11, true);
}
