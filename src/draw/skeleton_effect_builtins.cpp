// The skeleton built-ins' front ends and the simple effects. No skeleton runtime exists yet, so every
// instance answers as one whose sprite has no skeleton and the skeleton draws draw nothing. Simple
// effects go to the particle layer through EffectParticles; until that is plugged they create nothing.
#include <cmath>
#include <cstdio>

#include "assets/sprite.h"
#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "draw/draw_builtins.h"
#include "runner/error_report.h"
#include "runner/instance.h"

#define BUILTIN(name) static void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

namespace {

const EffectParticles* g_Particles = nullptr;

void Report(const char* text) { Error_Report(text, false); }

void MakeArray(RValue* r, const RValue* values, int32_t n) {
  ValueRelease(r);
  r->kind = VALUE_ARRAY;
  r->flags = 0;
  r->arr = RefArrayNew(r);
  for (int32_t i = n - 1; i >= 0; i--) ArraySetValue(r, &values[i], i);
}

// No instance has a skeleton instance yet.
bool HasSkeleton(CInstance*) { return false; }

BUILTIN(skeleton_minus_one) { ValueMakeReal(result, -1); }
BUILTIN(skeleton_set_zero) { ValueMakeReal(result, HasSkeleton(self) ? 1 : 0); }
BUILTIN(skeleton_zero) { ValueMakeReal(result, 0); }
BUILTIN(skeleton_empty_string) { ValueSetString(result, ""); }
BUILTIN(skeleton_get_minmax) {
  RValue zeros[4];
  for (RValue& z : zeros) ValueMakeReal(&z, 0);
  MakeArray(result, zeros, 4);
}
BUILTIN(skeleton_get_bounds) {
  RValue v[2];
  ValueMakeReal(&v[0], 0);
  ValueMakeString(&v[1], "");
  MakeArray(result, v, 2);
  ValueRelease(&v[1]);
}
void ListFrontEnd(RValue* result, RValue* args, const char* message) {
  ValueMakeReal(result, -1);
  int32_t sprite = ArgInt32(args, 0);
  CSprite* s = Sprite_Data(sprite);
  if (!s || s->kind != SPRITE_SKELETON) Report(message);
  // A skeleton sprite has no skeleton data to list until the skeleton runtime exists.
}
BUILTIN(skeleton_animation_list) { ListFrontEnd(result, args, "skeleton_animation_list: Sprite is not a Skeleton"); }
BUILTIN(skeleton_skin_list) { ListFrontEnd(result, args, "skeleton_skin_list: Sprite is not a Skeleton"); }
BUILTIN(skeleton_slot_data) { ListFrontEnd(result, args, "skeleton_slot_map: Sprite is not a Skeleton"); }
BUILTIN(draw_skeleton_nothing) { ValueMakeReal(result, -1); }
BUILTIN(draw_skeleton_instance) {
  ValueMakeReal(result, -1);
  int32_t id = ArgInt32(args, 0);
  CInstance* inst = InstanceById(id);
  if (!inst) ReleaseConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
  else if (!HasSkeleton(inst))
    ReleaseConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
}

}  // namespace

float GR_Effect_TimeFactor(float roomSpeed, float fps) {
  if (roomSpeed > 30 && fps > 30) return roomSpeed / fps < 1.2f ? 30.0f / roomSpeed : 30.0f / fps;
  return 1.0f;
}

void GR_Effect_SetParticles(const EffectParticles* particles) { g_Particles = particles; }

bool GR_Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour) {
  if (kind < 0 || kind > 11) return false;
  if (size != 0 && size != 2) size = 1;
  if (g_Particles && g_Particles->create) g_Particles->create(below, kind, x, y, size, colour);
  return true;
}

void GR_Effect_Clear() {
  if (g_Particles && g_Particles->clear) g_Particles->clear();
}

void Draw_RegisterSkeletonFunctions() {
  Function_Add("skeleton_animation_set", skeleton_set_zero, 1, true);
  Function_Add("skeleton_animation_set_ext", skeleton_minus_one, 2, true);
  Function_Add("skeleton_animation_get", skeleton_empty_string, 0, true);
  Function_Add("skeleton_animation_get_ext", skeleton_empty_string, 1, true);
  Function_Add("skeleton_animation_get_duration", skeleton_zero, 1, true);
  Function_Add("skeleton_animation_get_frames", skeleton_zero, 1, true);
  Function_Add("skeleton_animation_clear", skeleton_minus_one, 1, true);
  Function_Add("skeleton_animation_get_frame", skeleton_zero, 1, true);
  Function_Add("skeleton_animation_set_frame", skeleton_minus_one, 2, true);
  Function_Add("skeleton_animation_mix", skeleton_minus_one, 3, true);
  Function_Add("skeleton_skin_set", skeleton_minus_one, 2, true);
  Function_Add("skeleton_skin_get", skeleton_empty_string, 2, true);
  Function_Add("skeleton_attachment_set", skeleton_minus_one, 2, true);
  Function_Add("skeleton_attachment_get", skeleton_empty_string, 2, true);
  Function_Add("skeleton_attachment_create", skeleton_minus_one, 8, true);
  Function_Add("skeleton_collision_draw_set", skeleton_minus_one, 1, true);
  Function_Add("skeleton_bone_data_get", skeleton_minus_one, 2, true);
  Function_Add("skeleton_bone_data_set", skeleton_minus_one, 2, true);
  Function_Add("skeleton_bone_state_get", skeleton_minus_one, 2, true);
  Function_Add("skeleton_bone_state_set", skeleton_minus_one, 2, true);
  Function_Add("skeleton_get_minmax", skeleton_get_minmax, 0, true);
  Function_Add("skeleton_get_num_bounds", skeleton_zero, 0, true);
  Function_Add("skeleton_get_bounds", skeleton_get_bounds, 1, true);
  Function_Add("draw_skeleton", draw_skeleton_nothing, 11, true);
  Function_Add("draw_skeleton_time", draw_skeleton_nothing, 11, true);
  Function_Add("draw_skeleton_collision", draw_skeleton_nothing, 9, true);
  Function_Add("draw_skeleton_instance", draw_skeleton_instance, 11, true);
  Function_Add("skeleton_animation_list", skeleton_animation_list, 2, true);
  Function_Add("skeleton_skin_list", skeleton_skin_list, 2, true);
  Function_Add("skeleton_slot_data", skeleton_slot_data, 2, true);
}

