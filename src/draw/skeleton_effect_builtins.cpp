// The skeleton built-ins (over draw/skeleton) and the simple effects. Simple effects go to the
// particle layer through EffectParticles; until that is plugged they create nothing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "ds/ds_list.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "assets/sprite.h"
#include "draw/draw_builtins.h"
#include "draw/skeleton/skeleton.h"

// Gives each built-in the same parameter list, so a body can use result, self, argc and args
// although it never declares them.
#define BUILTIN(name) \
  static void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

namespace {

// Held, not owned: only the pointer is kept, so the table it points to must stay alive for as long
// as effects may be made or cleared.
const EffectParticles* g_Particles = nullptr;

void Report(const char* text) { Error_Report(text, false); }

// Turns n values into an array in r. The old value of r is released before its kind is
// overwritten, so r must hold a valid value on entry. With n = 0 the result is a new array into
// which nothing is stored.
void MakeArray(RValue* r, const RValue* values, int32_t n) {
  ValueRelease(r);
  r->kind = VALUE_ARRAY;
  r->flags = 0;
  r->arr = RefArrayNew(r);
  // Stores from the highest index down: for n = 4 the order is 3, 2, 1, 0, so the first store
  // already names the last element.
  for (int32_t i = n - 1; i >= 0; i--) ArraySetValue(r, &values[i], i);
}

// The calling instance's skeleton state (made on first use), or null.
CSkeletonInstance* Skel(CInstance* self) { return Skeleton_GetInstance(self); }

// Tells a name from any other kind of argument. The drawing built-ins pass null for a non-string,
// and skeleton_attachment_set reads it as a sprite index.
bool IsString(const RValue* v) { return ValueKind(v) == VALUE_STRING; }

// Copies the argument into a std::string, so that the text outlives the CArgString that read it. A
// null text becomes an empty one, because building a std::string from null is undefined.
std::string Text(RValue* args, int32_t i) {
  CArgString s = ArgString(args, i);
  return s.c_str() ? s.c_str() : "";
}

// Arguments are read one after the other into these, never inside one call's argument list (whose
// order the compiler chooses), so that a wrong kind is reported for the first bad argument.
struct Floats {
  // Room for five values: count must not exceed 5, and entries from count on are left unset.
  float v[5];
  // Argument first + i lands in v[i]. With first = 3 and count = 5, v[0] is argument 3 and v[4] is
  // argument 7.
  Floats(RValue* args, int32_t first, int32_t count) {
    for (int32_t i = 0; i < count; i++) v[i] = ArgFloat(args, first + i);
  }
};
// x, y, x scale, y scale, angle, colour and alpha from argument `first` on.
struct Placement {
  float x, y, xscale, yscale, angle;
  uint32_t colour;
  float alpha;
  // Uses seven arguments. With first = 4 the angle is argument 8, the colour 9 and the alpha 10,
  // which is why the built-ins that use it are registered with 11 arguments. The reads are
  // separate statements, so their order is fixed; keep it when changing them.
  Placement(RValue* args, int32_t first) {
    x = ArgFloat(args, first);
    y = ArgFloat(args, first + 1);
    xscale = ArgFloat(args, first + 2);
    yscale = ArgFloat(args, first + 3);
    angle = ArgFloat(args, first + 4);
    colour = uint32_t(ArgInt32(args, first + 5));
    alpha = ArgFloat(args, first + 6);
  }
};

// Answers 1 when the instance has a skeleton state and 0 when not; in the second case the name is
// not read and image_index stays as it was.
BUILTIN(skeleton_animation_set) {
  CSkeletonInstance* s = Skel(self);
  ValueMakeReal(result, s ? 1 : 0);
  if (!s) return;
  s->SetAnimation(Text(args, 0).c_str());
  self->image_index = 0;
}
// The -1 stored first is the answer when there is no skeleton state, unlike the 0 of
// skeleton_animation_set.
BUILTIN(skeleton_animation_set_ext) {
  ValueMakeReal(result, -1);
  CSkeletonInstance* s = Skel(self);
  if (!s) return;
  const std::string name = Text(args, 0);
  const int32_t track = ArgInt32(args, 1);
  s->SetAnimationExt(name.c_str(), track);
  // Only track 0 is tied to the instance's own frame position. Setting an animation on track 1,
  // for example, leaves image_index alone.
  if (track == 0) self->image_index = 0;
  ValueMakeReal(result, 1);
}
// Serves two script names: with one argument it reads the track, otherwise it uses track 0.
// Without a skeleton the track is not read and the answer is empty text. The c_str() pointer is
// used within the same full expression, so the text it points to lives until ValueSetString
// returns.
BUILTIN(skeleton_animation_get) {
  CSkeletonInstance* s = Skel(self);
  ValueSetString(result, s ? s->GetAnimationName(argc == 1 ? ArgInt32(args, 0) : 0).c_str() : "");
}
// The 0 stored first stands when there is no skeleton state, and the name is then not read. The
// other numeric getters here work the same way.
BUILTIN(skeleton_animation_get_duration) {
  ValueMakeReal(result, 0);
  if (CSkeletonInstance* s = Skel(self)) ValueMakeReal(result, s->GetDuration(Text(args, 0).c_str()));
}
BUILTIN(skeleton_animation_get_frames) {
  ValueMakeReal(result, 0);
  if (CSkeletonInstance* s = Skel(self)) ValueMakeReal(result, s->GetFrames(Text(args, 0).c_str()));
}
BUILTIN(skeleton_animation_clear) {
  ValueMakeReal(result, -1);
  if (CSkeletonInstance* s = Skel(self)) {
    // Success is 0 here and in skeleton_animation_set_frame, while skeleton_animation_mix and
    // skeleton_skin_set answer 1. What they share is that -1 means no skeleton state.
    ValueMakeReal(result, 0);
    s->ClearTrack(ArgInt32(args, 0));
  }
}
BUILTIN(skeleton_animation_get_frame) {
  ValueMakeReal(result, 0);
  if (CSkeletonInstance* s = Skel(self)) ValueMakeReal(result, s->GetFrame(ArgInt32(args, 0)));
}
BUILTIN(skeleton_animation_set_frame) {
  ValueMakeReal(result, -1);
  if (CSkeletonInstance* s = Skel(self)) {
    ValueMakeReal(result, 0);
    const int32_t track = ArgInt32(args, 0);
    const float frame = ArgFloat(args, 1);
    s->SetFrame(track, frame);
  }
}
BUILTIN(skeleton_animation_mix) {
  ValueMakeReal(result, -1);
  if (CSkeletonInstance* s = Skel(self)) {
    // Declarators in one declaration are evaluated left to right, so argument 0 is read before
    // argument 1.
    const std::string from = Text(args, 0), to = Text(args, 1);
    const float duration = ArgFloat(args, 2);
    s->SetMix(from.c_str(), to.c_str(), duration);
    ValueMakeReal(result, 1);
  }
}
BUILTIN(skeleton_skin_set) {
  ValueMakeReal(result, -1);
  if (CSkeletonInstance* s = Skel(self)) {
    s->SetSkin(Text(args, 0).c_str());
    ValueMakeReal(result, 1);
  }
}
// Without a skeleton these two answer -1, not a text: only the animation name reads as empty text.
BUILTIN(skeleton_skin_get) {
  ValueMakeReal(result, -1);
  if (CSkeletonInstance* s = Skel(self)) ValueSetString(result, s->GetSkinName().c_str());
}
// The second argument picks the form: a string names an attachment, any other kind is read as a
// sprite index. The answer is 1 whenever the instance has a skeleton state; it does not tell
// whether the slot or attachment was found.
BUILTIN(skeleton_attachment_set) {
  ValueMakeReal(result, -1);
  CSkeletonInstance* s = Skel(self);
  if (!s) return;
  std::string slot = Text(args, 0);
  if (IsString(&args[1])) {
    s->SetAttachment(slot.c_str(), ValueGetString(&args[1]), false);
  } else {
    // An index without a sprite leaves name null. The creation step is then skipped and
    // SetAttachment gets the null.
    CSprite* sprite = Sprite_Data(ArgInt32(args, 1));
    const char* name = sprite ? sprite->name : nullptr;
    // A sprite's frame 0 becomes an attachment of the sprite's name the first time it is set.
    if (name && !s->FindAttachment(slot.c_str(), name))
      s->CreateAttachment(name, sprite, 0, float(sprite->xorigin), float(sprite->yorigin), 1, 1, 0);
    s->SetAttachment(slot.c_str(), name, false);
  }
  ValueMakeReal(result, 1);
}
BUILTIN(skeleton_attachment_get) {
  ValueMakeReal(result, -1);
  if (CSkeletonInstance* s = Skel(self))
    ValueSetString(result, s->GetAttachmentName(Text(args, 0).c_str()).c_str());
}
BUILTIN(skeleton_attachment_create) {
  ValueMakeReal(result, -1);
  CSkeletonInstance* s = Skel(self);
  if (!s) return;
  const std::string name = Text(args, 0);
  CSprite* sprite = Sprite_Data(ArgInt32(args, 1));
  int32_t frame = ArgInt32(args, 2);
  // Without a sprite, or with a negative frame, nothing is created and arguments 3 to 7 are not
  // read. The answer is still 1, which tells only that the skeleton state exists.
  if (sprite && frame >= 0) {
    const Floats f(args, 3, 5);  // x and y offset, x and y scale, angle
    s->CreateAttachment(name.c_str(), sprite, frame, f.v[0], f.v[1], f.v[2], f.v[3], f.v[4]);
  }
  ValueMakeReal(result, 1);
}
BUILTIN(skeleton_collision_draw_set) {
  ValueMakeReal(result, -1);
  if (CSkeletonInstance* s = Skel(self)) {
    s->drawCollision = ArgBool(args, 0);
    ValueMakeReal(result, 1);
  }
}
// Common body of the bone setters: op is the member to run with a bone name and a map id. The
// answer is -1 without a skeleton state, otherwise 1 or 0 for what op returned.
void Bone(RValue* result, CInstance* self, RValue* args,
          bool (CSkeletonInstance::*op)(const char*, int32_t)) {
  ValueMakeReal(result, -1);
  if (CSkeletonInstance* s = Skel(self)) {
    const std::string bone = Text(args, 0);
    const int32_t map = ArgInt32(args, 1);
    ValueMakeReal(result, (s->*op)(bone.c_str(), map) ? 1 : 0);
  }
}
// The same for const members. It is a separate function because a pointer to a const member
// function does not convert to a pointer to a non-const one.
void BoneConst(RValue* result, CInstance* self, RValue* args,
               bool (CSkeletonInstance::*op)(const char*, int32_t) const) {
  ValueMakeReal(result, -1);
  if (CSkeletonInstance* s = Skel(self)) {
    const std::string bone = Text(args, 0);
    const int32_t map = ArgInt32(args, 1);
    ValueMakeReal(result, (s->*op)(bone.c_str(), map) ? 1 : 0);
  }
}
BUILTIN(skeleton_bone_data_get) { BoneConst(result, self, args, &CSkeletonInstance::GetBoneData); }
BUILTIN(skeleton_bone_data_set) { Bone(result, self, args, &CSkeletonInstance::SetBoneData); }
BUILTIN(skeleton_bone_state_get) { BoneConst(result, self, args, &CSkeletonInstance::GetBoneState); }
BUILTIN(skeleton_bone_state_set) { Bone(result, self, args, &CSkeletonInstance::SetBoneState); }
// The result is an array of four numbers on every path. With no skeleton state, or when GetMinMax
// fails, all four are 0; they are set again after a failure so that nothing the failed call wrote
// gets through.
BUILTIN(skeleton_get_minmax) {
  RValue v[4];
  float box[4] = {0, 0, 0, 0};
  if (CSkeletonInstance* s = Skel(self))
    if (!s->GetMinMax(&box[0], &box[1], &box[2], &box[3])) box[0] = box[1] = box[2] = box[3] = 0;
  for (int i = 0; i < 4; i++) ValueMakeReal(&v[i], box[i]);
  MakeArray(result, v, 4);
}
BUILTIN(skeleton_get_num_bounds) {
  ValueMakeReal(result, 0);
  if (CSkeletonInstance* s = Skel(self)) ValueMakeReal(result, s->GetNumBounds());
}
// The array holds the count, the name and then the point values one by one, so 8 point values give
// 10 elements. With no skeleton state or a failed lookup it is just 0 and an empty name.
BUILTIN(skeleton_get_bounds) {
  std::string name;
  int32_t count = 0;
  std::vector<float> points;
  CSkeletonInstance* s = Skel(self);
  // The || stops at a null s, so the index argument is read only when there is a skeleton state to
  // ask. The clearing below drops whatever a failed call had already put in the outputs.
  if (!s || !s->GetBounds(ArgInt32(args, 0), &name, &count, &points)) {
    name.clear();
    count = 0;
    points.clear();
  }
  std::vector<RValue> v(2 + points.size());
  ValueMakeReal(&v[0], count);
  ValueMakeString(&v[1], name.c_str());
  for (size_t i = 0; i < points.size(); i++) ValueMakeReal(&v[2 + i], points[i]);
  MakeArray(result, v.data(), int32_t(v.size()));
  // v[1] is the one element made as a string, so it is the one released here. This must come after
  // MakeArray, which still reads it.
  ValueRelease(&v[1]);
}
// Shared checks of the three list built-ins: first the sprite, then the list id, each with its own
// report. The script's result is -1 on every path, success included, since the data goes to the
// list and not to the result.
void ListFrontEnd(RValue* result, RValue* args, const char* message,
                  void (CSkeletonSprite::*op)(int32_t) const) {
  ValueMakeReal(result, -1);
  CSprite* s = Sprite_Data(ArgInt32(args, 0));
  if (!s || s->kind != SPRITE_SKELETON) return Report(message);
  int32_t list = ArgInt32(args, 1);
  if (!DsListGet(list)) return Report("Data structure with index does not exist.");
  // A skeleton sprite whose skeleton pointer is null passes the checks and leaves the list as it
  // is, without a report.
  if (s->skeleton) (s->skeleton->*op)(list);
}
BUILTIN(skeleton_animation_list) {
  ListFrontEnd(result, args, "skeleton_animation_list: Sprite is not a Skeleton",
               &CSkeletonSprite::AnimationList);
}
BUILTIN(skeleton_skin_list) {
  ListFrontEnd(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSprite::SkinList);
}
BUILTIN(skeleton_slot_data) {
  ListFrontEnd(result, args, "skeleton_slot_map: Sprite is not a Skeleton", &CSkeletonSprite::SlotData);
}
// Argument 0 is the sprite, 1 the animation, 2 the skin, 3 the frame and 4 to 10 the placement. An
// animation or skin that is not a string is handed on as null, which differs from an empty name.
// The result is -1 whether or not anything was drawn, as in the other draw_skeleton built-ins.
BUILTIN(draw_skeleton) {
  ValueMakeReal(result, -1);
  CSkeletonSprite* s = Skeleton_SpriteOf(Sprite_Data(ArgInt32(args, 0)));
  if (!s) return;
  std::string anim = Text(args, 1), skin = Text(args, 2);
  // The frame truncated and held to the int range, as the drawing does with a time's frame.
  double frame = ArgFloat(args, 3);
  // For example 2.9 gives 2, -0.5 gives 0 and 1e12 gives 2147483647; NaN and the infinities give
  // 0. The later cast to int32_t depends on this, because converting a value outside the int range
  // is undefined.
  frame = std::isfinite(frame) ? std::clamp(std::trunc(frame), -2147483648.0, 2147483647.0) : 0.0;
  const Placement p(args, 4);
  s->DrawPose(IsString(&args[1]) ? anim.c_str() : nullptr, IsString(&args[2]) ? skin.c_str() : nullptr,
              int32_t(frame), p.x, p.y, p.xscale, p.yscale, p.angle, p.colour, p.alpha, self);
}
// Takes the same arguments as draw_skeleton, except that argument 3 is a time, passed on with its
// fraction.
BUILTIN(draw_skeleton_time) {
  ValueMakeReal(result, -1);
  CSkeletonSprite* s = Skeleton_SpriteOf(Sprite_Data(ArgInt32(args, 0)));
  if (!s) return;
  std::string anim = Text(args, 1), skin = Text(args, 2);
  const float time = ArgFloat(args, 3);
  const Placement p(args, 4);
  s->DrawTime(IsString(&args[1]) ? anim.c_str() : nullptr, IsString(&args[2]) ? skin.c_str() : nullptr, time,
              p.x, p.y, p.xscale, p.yscale, p.angle, p.colour, p.alpha);
}
// There is no skin argument, so everything after the animation sits one place earlier than in
// draw_skeleton: the frame is 2, the placement 3 to 7 and the colour 8.
BUILTIN(draw_skeleton_collision) {
  ValueMakeReal(result, -1);
  CSkeletonSprite* s = Skeleton_SpriteOf(Sprite_Data(ArgInt32(args, 0)));
  if (!s) return;
  std::string anim = Text(args, 1);
  const int32_t frame = ArgInt32(args, 2);
  const Floats f(args, 3, 5);  // x, y, x scale, y scale, angle
  const uint32_t colour = uint32_t(ArgInt32(args, 8));
  s->DrawCollision(IsString(&args[1]) ? anim.c_str() : nullptr, frame, f.v[0], f.v[1], f.v[2], f.v[3], f.v[4],
                   colour);
}
BUILTIN(draw_skeleton_instance) {
  ValueMakeReal(result, -1);
  int32_t id = ArgInt32(args, 0);
  CInstance* inst = InstanceById(id);
  // The skeleton state is looked up only for an instance that was found. Keeping the two results
  // apart lets the checks below print a different message for each failure.
  CSkeletonInstance* si = inst ? Skeleton_GetInstance(inst) : nullptr;
  if (!inst) {
    ReleaseConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
    return;
  }
  if (!si) {
    ReleaseConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
    return;
  }
  // The sprite is the one the named instance has now, not the caller's. If it is not a skeleton
  // sprite the call ends without a message.
  CSkeletonSprite* s = Skeleton_SpriteOf(Sprite_Data(inst->sprite_index));
  if (!s) return;
  std::string anim = Text(args, 1), skin = Text(args, 2);
  const float frame = ArgFloat(args, 3);
  const Placement p(args, 4);
  s->DrawInstance(si, IsString(&args[1]) ? anim.c_str() : nullptr,
                  IsString(&args[2]) ? skin.c_str() : nullptr, frame, p.x, p.y, p.xscale, p.yscale, p.angle,
                  p.colour, p.alpha);
}

}  // namespace

// Scales effects down when the game runs faster than 30 steps a second. At room speed 60 and 60
// fps the ratio is 1, below 1.2, so the factor is 30 / 60 = 0.5. At 60 and 40 fps the ratio is
// 1.5, so the real rate counts: 30 / 40 = 0.75. If either value is 30 or less the factor is 1,
// which also keeps zero out of the divisions.
float GR_Effect_TimeFactor(float roomSpeed, float fps) {
  if (roomSpeed > 30 && fps > 30) return roomSpeed / fps < 1.2f ? 30.0f / roomSpeed : 30.0f / fps;
  return 1.0f;
}

// Passing null unplugs the particle layer again; creating and clearing then do nothing.
void GR_Effect_SetParticles(const EffectParticles* particles) { g_Particles = particles; }

// True means that kind was in range, not that particles were made: it is returned even while no
// particle layer is plugged.
bool GR_Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour) {
  if (kind < 0 || kind > 11) return false;
  // Sizes are 0, 1 and 2, and anything else falls to the middle one, so both -1 and 7 become 1.
  if (size != 0 && size != 2) size = 1;
  if (g_Particles && g_Particles->create) g_Particles->create(below, kind, x, y, size, colour);
  return true;
}

void GR_Effect_Clear() {
  if (g_Particles && g_Particles->clear) g_Particles->clear();
}

// Ties each script name to its function and argument count. skeleton_animation_get is entered
// twice, with 0 and with 1 argument, and tells the two apart by argc; a change to either count
// must keep that test true.
void Draw_RegisterSkeletonFunctions() {
  Function_Add("skeleton_animation_set", skeleton_animation_set, 1, true);
  Function_Add("skeleton_animation_set_ext", skeleton_animation_set_ext, 2, true);
  Function_Add("skeleton_animation_get", skeleton_animation_get, 0, true);
  Function_Add("skeleton_animation_get_ext", skeleton_animation_get, 1, true);
  Function_Add("skeleton_animation_get_duration", skeleton_animation_get_duration, 1, true);
  Function_Add("skeleton_animation_get_frames", skeleton_animation_get_frames, 1, true);
  Function_Add("skeleton_animation_clear", skeleton_animation_clear, 1, true);
  Function_Add("skeleton_animation_get_frame", skeleton_animation_get_frame, 1, true);
  Function_Add("skeleton_animation_set_frame", skeleton_animation_set_frame, 2, true);
  Function_Add("skeleton_animation_mix", skeleton_animation_mix, 3, true);
  Function_Add("skeleton_skin_set", skeleton_skin_set, 2, true);
  Function_Add("skeleton_skin_get", skeleton_skin_get, 2, true);
  Function_Add("skeleton_attachment_set", skeleton_attachment_set, 2, true);
  Function_Add("skeleton_attachment_get", skeleton_attachment_get, 2, true);
  Function_Add("skeleton_attachment_create", skeleton_attachment_create, 8, true);
  Function_Add("skeleton_collision_draw_set", skeleton_collision_draw_set, 1, true);
  Function_Add("skeleton_bone_data_get", skeleton_bone_data_get, 2, true);
  Function_Add("skeleton_bone_data_set", skeleton_bone_data_set, 2, true);
  Function_Add("skeleton_bone_state_get", skeleton_bone_state_get, 2, true);
  Function_Add("skeleton_bone_state_set", skeleton_bone_state_set, 2, true);
  Function_Add("skeleton_get_minmax", skeleton_get_minmax, 0, true);
  Function_Add("skeleton_get_num_bounds", skeleton_get_num_bounds, 0, true);
  Function_Add("skeleton_get_bounds", skeleton_get_bounds, 1, true);
  Function_Add("draw_skeleton", draw_skeleton, 11, true);
  Function_Add("draw_skeleton_time", draw_skeleton_time, 11, true);
  Function_Add("draw_skeleton_collision", draw_skeleton_collision, 9, true);
  Function_Add("draw_skeleton_instance", draw_skeleton_instance, 11, true);
  Function_Add("skeleton_animation_list", skeleton_animation_list, 2, true);
  Function_Add("skeleton_skin_list", skeleton_skin_list, 2, true);
  Function_Add("skeleton_slot_data", skeleton_slot_data, 2, true);
}
