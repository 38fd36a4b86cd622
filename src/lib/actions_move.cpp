// Movement and instance actions, the if-tests, room actions, the relative flag and the registration
// of every action built-in.
#include <cmath>
#include <cstring>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/random.h"
#include "core/value.h"
#include "ds/ds_compare.h"
#include "world/builtin_variables_services.h"
#include "world/commands.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "lib/actions.h"
#include "lib/library.h"

// Moves, creates, tests and destroys instances on behalf of the calling instance, and makes the
// action functions known to the function table. The relative flag in g_BuiltinSeam is the shared
// state: action_set_relative writes it, and it holds for the actions that follow until it is
// written again. A typical action reads its arguments, offsets a position through RelPosition and
// hands the work to a Motion or Command function. RegisterActionFunctions sets up the services and
// the flag hooks before it adds the functions.
#define ACTION(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

// ---------------------------------------------------------------------------------------------
// The relative flag lives with the built-in variables, which read it as argument_relative.

void Action_SetRelative(uint8_t flag) { g_BuiltinSeam.argumentRelative = flag != 0; }
uint8_t Action_GetRelative() { return g_BuiltinSeam.argumentRelative ? 1 : 0; }

static bool Relative() { return g_BuiltinSeam.argumentRelative; }

// A position argument pair, offset by self's position while the flag is set (in double, stored as
// float as the instance fields are).
static void RelPosition(const CInstance* self, float* x, float* y) {
  // Without self the position is taken as absolute even when the flag is set, so objects can still
  // be created with no calling instance.
  if (Relative() && self) {
    *x = (float)((double)*x + self->x);
    *y = (float)((double)*y + self->y);
  }
}

// ---------------------------------------------------------------------------------------------
// The move

// Keypad layout of the mask: first character bottom left, last top right; position 4 stops.
static const float kMaskDirections[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};

void F_ActionMove(CInstance* self, const char* mask, float speed) {
  // Nine characters are required because the pick below indexes the mask from 0 to 8.
  if (!mask || strlen(mask) != 9) {
    Event_ReportError("Wrong argument to action_move().", false);
    return;
  }
  // A mask without any '1' must leave here, or the draw below would never end. The speed isn't
  // touched in that case.
  if (!self || !strchr(mask, '1')) return;
  float newSpeed = Relative() ? (float)((double)self->speed + speed) : speed;
  Motion_SetSpeed(self, newSpeed);
  uint32_t pick;
  do {
    // Drawing again until a marked position comes up gives each '1' the same chance. Mask
    // "100000001" gives direction 225 or 45. The pick >= 9 test comes first in the condition, so
    // the mask is never read past its end.
    pick = WellRandomInt(9);
  } while (pick >= 9 || mask[pick] != '1');
  Motion_SetDirection(self, kMaskDirections[pick]);
  // Position 4 means stop. This has to come after the earlier speed call, which would otherwise
  // leave the instance moving.
  if (pick == 4) Motion_SetSpeed(self, 0);
}

ACTION(action_set_relative) { Action_SetRelative(ArgBool(args, 0) ? 1 : 0); }

ACTION(action_move) {
  CArgString mask = ArgString(args, 0);
  float speed = ArgFloat(args, 1);
  F_ActionMove(self, mask.c_str(), speed);
}

ACTION(action_set_motion) {
  if (!self) return;
  float direction = ArgFloat(args, 0), speed = ArgFloat(args, 1);
  // Relative passes direction and speed as one motion to Motion_AddMotion, instead of adding each
  // number to its current value as action_set_gravity does.
  if (Relative()) {
    Motion_AddMotion(self, direction, speed);
  } else {
    Motion_SetDirection(self, direction);
    Motion_SetSpeed(self, speed);
  }
}

ACTION(action_set_hspeed) {
  if (!self) return;
  float v = ArgFloat(args, 0);
  Motion_SetHSpeed(self, Relative() ? (float)((double)self->hspeed + v) : v);
}

ACTION(action_set_vspeed) {
  if (!self) return;
  float v = ArgFloat(args, 0);
  Motion_SetVSpeed(self, Relative() ? (float)((double)self->vspeed + v) : v);
}

ACTION(action_set_gravity) {
  if (!self) return;
  float direction = ArgFloat(args, 0), amount = ArgFloat(args, 1);
  if (Relative()) {
    // Direction and strength are added separately as plain numbers, so direction 90 with a
    // relative 45 is stored as 135.
    self->gravity_direction = (float)((double)self->gravity_direction + direction);
    self->gravity = (float)((double)self->gravity + amount);
  } else {
    self->gravity_direction = direction;
    self->gravity = amount;
  }
}

ACTION(action_set_friction) {
  if (!self) return;
  float v = ArgFloat(args, 0);
  self->friction = Relative() ? (float)((double)self->friction + v) : v;
}

ACTION(action_move_to) {
  if (!self) return;
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  RelPosition(self, &x, &y);
  self->SetPosition(x, y);
}

ACTION(action_move_point) {
  if (!self) return;
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1), speed = ArgFloat(args, 2);
  // The offset applies to the target point; the speed is used as given, even with the flag on.
  RelPosition(self, &x, &y);
  Command_MoveTowardsPoint(self, x, y, speed);
}

ACTION(action_move_start) {
  if (self) self->SetPosition(self->xstart, self->ystart);
}

// A random start plus an integer below the width of the range; an empty range (a box as wide as
// the room) has only its start to offer, so no draw divides by 0.
static int32_t DrawInRange(int32_t start, int32_t end) {
  // The width is 64-bit because end - start can exceed the int32_t range. For 0 and 640 the result
  // runs from 0 to 639.
  int64_t width = (int64_t)end - start;
  if (width <= 0) return start;
  if (width > INT32_MAX) width = INT32_MAX;
  return (int32_t)((int64_t)start + WellRandomInt((int32_t)width));
}

ACTION(action_move_random) {
  // The room is needed for its size, so without one the instance stays where it is.
  if (!self || !CurrentRoom) return;
  int32_t hsnap = ArgInt32(args, 0), vsnap = ArgInt32(args, 1);
  int32_t w = CurrentRoom->width, h = CurrentRoom->height;
  int32_t x0 = 0, x1 = w, y0 = 0, y1 = h;
  if (Geometry_SpriteExists(self->sprite_index) || Geometry_SpriteExists(self->mask_index)) {
    // The box is refreshed before it is read, so the limits below match the current position and
    // sprite.
    Geometry_RefreshBox(self);
    // The limits keep the whole box in the room. With x 100, a box from 84 to 115 and a room 640
    // wide, x0 is 16 and x1 is 640 + 100 - 115 = 625. The draw gives 16 to 624, which puts the box
    // between 0 and 639. Without a sprite or mask, the full room size is the range.
    x0 = Geometry_Round((double)self->x - self->bbox[0]);
    x1 = Geometry_Round((double)w + self->x - self->bbox[2]);
    y0 = Geometry_Round((double)self->y - self->bbox[1]);
    y1 = Geometry_Round((double)h + self->y - self->bbox[3]);
  }
  // The number of tries is limited because a crowded room may have no free spot. After 99 failures
  // the instance keeps its position.
  for (int32_t attempt = 0; attempt < 99; attempt++) {
    double cx = DrawInRange(x0, x1);
    double cy = DrawInRange(y0, y1);
    // Snapping rounds down to a multiple: 70 with a snap of 32 becomes 64. A snap of 0 or less is
    // skipped, which also avoids dividing by zero.
    if (hsnap > 0) cx = std::floor(cx / hsnap) * hsnap;
    if (vsnap > 0) cy = std::floor(cy / vsnap) * vsnap;
    if (Command_PlaceFree(self, (float)cx, (float)cy)) {
      self->SetPosition((float)cx, (float)cy);
      return;
    }
  }
}

ACTION(action_snap) {
  float h = ArgFloat(args, 0), v = ArgFloat(args, 1);
  if (self) Command_MoveSnap(self, h, v);
}

ACTION(action_wrap) {
  if (!self) return;
  int32_t how = ArgInt32(args, 0);
  if (how < 0 || how > 2) return;
  // The choice becomes two flags: 0 gives true and false, 1 gives false and true, 2 gives both
  // true. Other values have already returned.
  Command_MoveWrap(self, how != 1, how != 0);
}

ACTION(action_reverse_xdir) {
  if (self) Motion_SetHSpeed(self, -self->hspeed);
}
ACTION(action_reverse_ydir) {
  if (self) Motion_SetVSpeed(self, -self->vspeed);
}

ACTION(action_move_contact) {
  if (!self) return;
  float direction = ArgFloat(args, 0), maximum = ArgFloat(args, 1);
  bool all = ArgBool(args, 2);
  Command_MoveContact(self, direction, maximum, all);
}

ACTION(action_bounce) {
  if (!self) return;
  bool precise = ArgBool(args, 0), all = ArgBool(args, 1);
  Command_MoveBounce(self, precise, all);
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

static CInstance* CreateAt(CInstance* self, int32_t object, float x, float y) {
  RelPosition(self, &x, &y);
  return Command_InstanceCreate(object, x, y);  // reports a missing object; runs the creation events
}

void F_ActionCreateObject(CInstance* self, int32_t object, float x, float y) { CreateAt(self, object, x, y); }

void Action_CreateObjectMotion(CInstance* self, int32_t object, float x, float y, float speed,
                               float direction) {
  // The flag affects only the position; speed and direction are applied to the new instance as
  // given.
  RelPosition(self, &x, &y);
  if (!Object_Exists(object)) {
    Command_InstanceCreate(object, x, y);  // the report
    return;
  }
  if (!CurrentRoom) return;
  // Speed and direction go on before the creation events run, so they see the motion.
  CInstance* inst = CurrentRoom->CreateInstance(x, y, object);
  if (!inst) return;
  Motion_SetSpeed(inst, speed);
  Motion_SetDirection(inst, direction);
  // The pre-create event must run before the create event, and created is set only once both have
  // finished.
  PerformInstanceEvent(inst, inst, EV_PRE_CREATE, 0);
  PerformInstanceEvent(inst, inst, EV_CREATE, 0);
  inst->created = true;
}

void F_ActionKillObject(CInstance* self) { Command_InstanceDestroy(self); }

ACTION(action_create_object) {
  int32_t object = ArgInt32(args, 0);
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  F_ActionCreateObject(self, object, x, y);
}

ACTION(action_create_object_motion) {
  int32_t object = ArgInt32(args, 0);
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2), speed = ArgFloat(args, 3),
        direction = ArgFloat(args, 4);
  Action_CreateObjectMotion(self, object, x, y, speed, direction);
}

ACTION(action_create_object_random) {
  int32_t objects[4];
  bool any = false;
  for (int32_t i = 0; i < 4; i++) {
    objects[i] = ArgInt32(args, i);
    // All four slots are checked up front, since the draw below could not end if none named an
    // existing object.
    any = any || Object_Exists(objects[i]);
  }
  float x = ArgFloat(args, 4), y = ArgFloat(args, 5);
  if (!any) return;
  uint32_t pick;
  do {
    // Slots without an existing object are drawn again, so the valid slots share the chance
    // equally. An object listed in two of three valid slots is picked two times in three.
    pick = WellRandomInt(4);
  } while (pick >= 4 || !Object_Exists(objects[pick]));
  F_ActionCreateObject(self, objects[pick], x, y);
}

ACTION(action_change_object) {
  int32_t object = ArgInt32(args, 0);
  bool perform = ArgBool(args, 1);
  if (self) Command_InstanceChange(self, object, perform);
}

ACTION(action_kill_object) { F_ActionKillObject(self); }

ACTION(action_kill_position) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  RelPosition(self, &x, &y);
  Command_PositionDestroy(x, y);
}

// ---------------------------------------------------------------------------------------------
// If-tests

static void Answer(RValue* result, bool yes) { ValueMakeReal(result, yes ? 1.0 : 0.0); }

static bool IsEmpty(CInstance* self, RValue* args) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  int32_t objects = ArgInt32(args, 2);
  // Without an instance the place counts as empty, so action_if_empty answers yes and
  // action_if_collision no.
  if (!self) return true;
  RelPosition(self, &x, &y);
  // Mode 0 asks Command_PlaceFree and any other value asks Command_PlaceEmpty.
  return objects == 0 ? Command_PlaceFree(self, x, y) : Command_PlaceEmpty(self, x, y);
}

ACTION(action_if_empty) { Answer(result, IsEmpty(self, args)); }
ACTION(action_if_collision) { Answer(result, !IsEmpty(self, args)); }

ACTION(action_if_object) {
  int32_t object = ArgInt32(args, 0);
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  if (!self) return Answer(result, false);
  RelPosition(self, &x, &y);
  Answer(result, Command_PlaceMeeting(self, object, x, y));
}

ACTION(action_if_number) {
  int32_t object = ArgInt32(args, 0);
  double number = ArgReal(args, 1);
  int32_t operation = ArgInt32(args, 2);
  // The count is held as a double so it can be compared with a fraction: 2 instances are fewer
  // than 2.5.
  double count = Command_InstanceNumber(object);
  // Operation 1 is less than and 2 is greater than; every other value tests for equality.
  switch (operation) {
    case 1: return Answer(result, count < number);
    case 2: return Answer(result, count > number);
    default: return Answer(result, count == number);
  }
}

bool Action_IsAligned(const CInstance* self, double h, double v) {
  // Each axis is compared with its nearest grid multiple, within 0.001. On a grid of 32, x 63.9995
  // is 0.0005 from 64 and passes, while 48 rounds to 64, is 16 away and fails. A grid size of 0 or
  // less skips that axis, so with both at 0 any instance is aligned.
  if (!self) return false;
  // nearbyint rounds halves to even in the default rounding mode.
  if (h > 0 && std::fabs((double)self->x - std::nearbyint((double)self->x / h) * h) >= 0.001) return false;
  if (v > 0 && std::fabs((double)self->y - std::nearbyint((double)self->y / v) * v) >= 0.001) return false;
  return true;
}

ACTION(action_if_aligned) {
  double h = ArgReal(args, 0), v = ArgReal(args, 1);
  Answer(result, Action_IsAligned(self, h, v));
}

bool Action_CompareValues(const RValue* a, const RValue* b, int32_t operation) {
  // The comparison uses the shared g_MathEpsilon, and the operation then only looks at the sign of
  // the result.
  int32_t c = ValueCompare(a, b, g_MathEpsilon);
  // Unlike action_if_number, this also knows 3 for at most and 4 for at least; unknown codes mean
  // equal.
  switch (operation) {
    case 1: return c < 0;
    case 2: return c > 0;
    case 3: return c <= 0;
    case 4: return c >= 0;
    default: return c == 0;
  }
}

ACTION(action_if_variable) {
  // The third argument holds the operation, so a call with fewer than three answers no before any
  // of them is read.
  if (argc < 3) return Answer(result, false);
  Answer(result, Action_CompareValues(&args[0], &args[1], ArgInt32(args, 2)));
}

// ---------------------------------------------------------------------------------------------
// Rooms: requests only; the frame step changes the room after the current phase.

ACTION(action_current_room) { Command_RoomRestart(); }
ACTION(action_another_room) { Command_RoomGoto(ArgInt32(args, 0)); }
ACTION(action_previous_room) { Command_RoomGotoPrevious(); }
ACTION(action_next_room) { Command_RoomGotoNext(); }
// Compares the first room in the order with the current one, so the answer is no only while the
// first room is current.
ACTION(action_if_previous_room) { Answer(result, Room_First() != CurrentRoomIndex); }
ACTION(action_if_next_room) { Answer(result, Room_Last() != CurrentRoomIndex); }

ACTION(action_nothing) {}

// ---------------------------------------------------------------------------------------------

static int32_t RelativeGet() { return Action_GetRelative(); }
// These two wrappers adapt the flag functions, which use uint8_t, to the int32_t signatures the
// hook table expects. Any non-zero value turns the flag on.
static void RelativeSet(int32_t value) { Action_SetRelative(value != 0 ? 1 : 0); }

void RegisterActionFunctions() {
  ActionParticles_Reset();
  Actions_InstallEngineServices();
  // Static because its address is handed over and must stay valid after this function returns.
  static const EventRelativeHooks hooks = {RelativeGet, RelativeSet};
  Event_SetRelativeHooks(&hooks);
// Each entry in LIB_ACTION_BUILTINS expands to one Function_Add call, with the entry's name turned
// into the string it is registered under. A new action therefore needs an entry in that list as
// well as its function.
#define KQ_ACTION_ADD(name, fn, argc) Function_Add(#name, fn, argc, false);
  LIB_ACTION_BUILTINS(KQ_ACTION_ADD)
#undef KQ_ACTION_ADD
}
