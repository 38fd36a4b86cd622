/*
 * Gives scripts control over the life of instances: finding, creating, copying, destroying, and
 * switching them on and off, along with room changes, saving and sleeping. Built-ins read their
 * arguments and then act through a Command_ function, an InstanceIterator walk or a snapshot of
 * the room's lists. The snapshot and the region are file-level state that each call using them
 * overwrites, so they hold good only within one built-in. RegisterInstanceFunctions finally enters
 * these built-ins, together with the motion and collision ones, in the function table.
 */
#include "world/builtins_instance.h"

#include <cstdlib>
#include <initializer_list>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/timing.h"
#include "core/value.h"
#include "world/builtins_collision.h"
#include "world/builtins_motion.h"
#include "world/commands.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/script_object.h"

#define BUILTIN(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

static GameSaveServices s_save;
// The handlers are copied. Until they are set, or after null is passed, the save and load
// built-ins read their argument and do nothing more.
void GameSave_SetServices(const GameSaveServices* services) {
  s_save = services ? *services : GameSaveServices{};
}
const GameSaveServices& GameSave_Services() { return s_save; }

// An instance as the language answers it: its id (or -4), or with the object runtime on the
// instance itself as an object value.
static void AnswerInstance(RValue* result, CInstance* inst, double none) {
  // The object runtime ignores none and answers a missing instance as a null value. Otherwise none
  // is the number for a failure, which differs by caller: -4 for instance_find and
  // instance_create_layer, -1 for instance_create and instance_create_depth.
  if (ScriptObject_ObjectRuntime()) {
    ValueMakeObject(result, inst);
    if (!inst) result->kind = VALUE_NULL;
    return;
  }
  ValueMakeReal(result, inst ? inst->id : none);
}

// ---------------------------------------------------------------------------------------------
// Finding, counting, creating

BUILTIN(instance_find) {
  int32_t target = ArgInt32(args, 0), n = ArgInt32(args, 1);
  // Starts at -1 so that the first live instance is number 0. A negative n matches nothing and
  // ends in the no-instance answer.
  int32_t counter = -1;
  for (InstanceIterator it(target, self, other, false); CInstance* inst = it.Current(); it.Next()) {
    if (!inst->IsLive()) continue;
    if (++counter == n) {
      AnswerInstance(result, inst, -4);
      return;
    }
  }
  AnswerInstance(result, nullptr, -4);
}

// Stops at the first live instance, so it is cheaper than counting them.
bool F_InstanceExists(CInstance* self, CInstance* other, int32_t target) {
  for (InstanceIterator it(target, self, other, false); CInstance* inst = it.Current(); it.Next())
    if (inst->IsLive()) return true;
  return false;
}

BUILTIN(instance_exists) { ValueMakeReal(result, F_InstanceExists(self, other, ArgInt32(args, 0)) ? 1 : 0); }

int32_t F_InstanceNumber(CInstance* self, CInstance* other, int32_t target) {
  // Self and other are settled here because Command_InstanceNumber receives neither; each counts
  // as 1 when present and live, else 0.
  if (target == -1 || target == -2) {
    CInstance* inst = target == -1 ? self : other;
    return inst && inst->IsLive() ? 1 : 0;
  }
  return Command_InstanceNumber(target);
}

BUILTIN(instance_number) { ValueMakeReal(result, F_InstanceNumber(self, other, ArgInt32(args, 0))); }

// Plain-number form of instance_create: it returns the id, or -1 when nothing was created, whether
// or not the object runtime is on.
int32_t InstanceCreateAt(float x, float y, int32_t object) {
  CInstance* inst = Command_InstanceCreate(object, x, y);
  return inst ? inst->id : -1;
}

BUILTIN(instance_create) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  AnswerInstance(result, Command_InstanceCreate(ArgInt32(args, 2), x, y), -1);
}

BUILTIN(instance_create_depth) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  int32_t depth = ArgInt32(args, 2), object = ArgInt32(args, 3);
  AnswerInstance(result, Command_InstanceCreateDepth(object, x, y, depth), -1);
}

BUILTIN(instance_create_layer) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  CInstance* inst;
  // A string names the layer and any other value is read as a layer id. The CArgString has to stay
  // in scope while its c_str is in use, so the creation happens inside this branch.
  if (argc > 2 && ValueKind(&args[2]) == VALUE_STRING) {
    CArgString name = ArgString(args, 2);
    int32_t object = ArgInt32(args, 3);
    inst = Command_InstanceCreateLayerName(object, x, y, name.c_str());
  } else {
    int32_t layer = ArgInt32(args, 2);
    int32_t object = ArgInt32(args, 3);
    inst = Command_InstanceCreateLayer(object, x, y, layer);
  }
  AnswerInstance(result, inst, -4);
}

BUILTIN(instance_copy) {
  bool events = ArgBool(args, 0);
  // There is nothing to copy without a self and nowhere to put the copy without a room.
  if (!self || !CurrentRoom) {
    ValueMakeReal(result, -4);
    return;
  }
  CInstance* copy = CurrentRoom->CreateInstance(self->x, self->y, self->object_index);
  // CopyFrom takes over self's state, so the new instance's own id is kept aside and put back;
  // otherwise two instances could share one id.
  int32_t id = copy->id;
  copy->CopyFrom(self, true);
  copy->id = id;
  Instance_DepthChangeAdd(copy);
  // The events run only now, so they see the copied state rather than that of a fresh instance.
  // Without them the created flag is not set here.
  if (events) {
    PerformInstanceEvent(copy, copy, EV_PRE_CREATE, 0);
    PerformInstanceEvent(copy, copy, EV_CREATE, 0);
    copy->created = true;
  }
  // Answers the numeric id directly, even with the object runtime on.
  ValueMakeReal(result, copy->id);
}

BUILTIN(instance_change) {
  int32_t object = ArgInt32(args, 0);
  bool events = ArgBool(args, 1);
  if (self) Command_InstanceChange(self, object, events);
}

void F_InstanceDestroyTarget(CInstance* self, CInstance* other, int32_t target, bool destroyEvent) {
  for (InstanceIterator it(target, self, other, false); CInstance* inst = it.Current(); it.Next()) {
    // An event of an instance destroyed earlier in this walk may have destroyed this one too, so
    // each is checked again when its turn comes.
    if (!inst->IsLive()) continue;
    if (destroyEvent) {
      Command_InstanceDestroy(inst);
    } else {
      // Without the destroy event the clean-up event still runs, and it runs before the mark is
      // set, so its code works on an instance not yet marked for removal.
      PerformInstanceEvent(inst, inst, EV_CLEANUP, 0);
      inst->markedForRemoval = true;
      RoomDestroyCount++;
    }
  }
}

// Same as the built-in below, but for callers that pass an array of pointers to values instead of
// the values in a row.
void F_InstanceDestroy(CInstance* self, CInstance* other, int32_t argc, RValue** args) {
  int32_t target = argc > 0 ? ValueToInt32(args[0]) : -1;
  bool destroyEvent = argc > 1 ? ValueToBool(args[1]) : true;
  F_InstanceDestroyTarget(self, other, target, destroyEvent);
}

BUILTIN(instance_destroy) {
  // Entered with a variable argument count, so argc is checked before each read: no target means
  // self, and a missing flag means the destroy event runs.
  int32_t target = argc > 0 ? ArgInt32(args, 0) : -1;
  bool destroyEvent = argc > 1 ? ArgBool(args, 1) : true;
  F_InstanceDestroyTarget(self, other, target, destroyEvent);
}

BUILTIN(instance_sprite) {
  int32_t sprite = ArgInt32(args, 0);
  if (self) Command_SetSprite(self, sprite);
}
BUILTIN(position_destroy) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  Command_PositionDestroy(x, y);
}
BUILTIN(position_change) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  int32_t object = ArgInt32(args, 2);
  bool events = ArgBool(args, 3);
  Command_PositionChange(x, y, object, events);
}

BUILTIN(instance_id_get) {
  int32_t n = ArgInt32(args, 0);
  // The number is a position in the active list, counted from its head with no check for marked
  // instances. Each call walks from the start, and a negative number or one past the end gives -4.
  CInstance* inst = CurrentRoom && n >= 0 ? CurrentRoom->active.head : nullptr;
  for (int32_t i = 0; inst && i < n; i++) inst = inst->next;
  ValueMakeReal(result, inst ? inst->id : -4);
}

// ---------------------------------------------------------------------------------------------
// Activation and deactivation

// The scratch snapshot: kept between calls and only emptied, so the common case allocates nothing.
static CInstance** s_snapshot;
// The count is the part in use and the capacity the part allocated; only the count goes back to 0
// for a new snapshot.
static int32_t s_snapshotCount, s_snapshotCapacity;

static void SnapshotAdd(CInstance* inst) {
  // Grows by doubling from 32, so a room with 100 matching instances ends at a capacity of 128.
  if (s_snapshotCount >= s_snapshotCapacity) {
    s_snapshotCapacity = s_snapshotCapacity ? s_snapshotCapacity * 2 : 32;
    s_snapshot =
        static_cast<CInstance**>(realloc(s_snapshot, sizeof(CInstance*) * (size_t)s_snapshotCapacity));
  }
  s_snapshot[s_snapshotCount++] = inst;
}

// Live instances (deactivated ones when `deactivated`) of the room's active then inactive list.
static void TakeSnapshot(bool deactivated) {
  // Emptied before the room is checked, so that without a room the callers loop over nothing
  // instead of over old pointers.
  s_snapshotCount = 0;
  if (!CurrentRoom) return;
  for (CInstanceList* list : {&CurrentRoom->active, &CurrentRoom->inactive})
    for (CInstance* inst = list->head; inst; inst = inst->next) {
      // Both lists are walked in either mode and the instance's own flags decide, so the list it
      // currently sits in does not matter.
      bool take = deactivated ? inst->deactivated && !inst->markedForRemoval : inst->IsLive();
      if (take) SnapshotAdd(inst);
    }
}

// Registers the instance as changed and then sets its flag. Deactivation and activation go through
// this pair of helpers, except in instance_deactivate_object, which does the two steps apart.
static void Deactivate(CInstance* inst) {
  Instance_ActivationChangeAdd(inst);
  inst->SetDeactivated(true);
}
static void Activate(CInstance* inst) {
  Instance_ActivationChangeAdd(inst);
  inst->SetDeactivated(false);
}

BUILTIN(instance_deactivate_all) {
  // The argument is about self, so without a self it is not read.
  bool notMe = self ? ArgBool(args, 0) : false;
  TakeSnapshot(false);
  for (int32_t i = 0; i < s_snapshotCount; i++)
    if (s_snapshot[i]->IsLive()) Deactivate(s_snapshot[i]);
  // Self was switched off with the rest and is switched on again here, unless it is marked for
  // removal.
  if (self && notMe && !self->markedForRemoval) Activate(self);
}

BUILTIN(instance_deactivate_object) {
  int32_t target = ArgInt32(args, 0);
  CInstance** gathered = nullptr;
  int32_t count = 0, capacity = 0;
  for (InstanceIterator it(target, self, other, false); CInstance* inst = it.Current(); it.Next()) {
    if (!inst->IsLive()) continue;
    // Only the flag changes during the walk; registering the changes waits until the iterator is
    // finished. The instances are gathered in a local array, which leaves the shared snapshot
    // alone.
    inst->SetDeactivated(true);
    if (count >= capacity) {
      capacity = capacity ? capacity * 2 : 32;
      gathered = static_cast<CInstance**>(realloc(gathered, sizeof(CInstance*) * (size_t)capacity));
    }
    gathered[count++] = inst;
  }
  // With no match the array is still null: this loop does nothing and free accepts null.
  for (int32_t i = 0; i < count; i++) Instance_ActivationChangeAdd(gathered[i]);
  free(gathered);
}

// The region of the region built-ins.
static float s_left, s_top, s_right, s_bottom;
// True makes the region built-ins act on instances that touch the region, false on those wholly
// outside it.
static bool s_inside;

// Scripts give a corner and a size, stored as edges: left 100 and width 50 give a right edge of
// 150. The inside flag is read from the fifth argument, so the callers' own arguments start at
// index 5.
static void SetRegion(RValue* args) {
  float left = ArgFloat(args, 0), top = ArgFloat(args, 1), width = ArgFloat(args, 2),
        height = ArgFloat(args, 3);
  s_left = left;
  s_top = top;
  s_right = left + width;
  s_bottom = top + height;
  s_inside = ArgBool(args, 4);
}

// True only when the box lies wholly beyond one edge. Touching is not outside: a box whose right
// side is 100 still meets a region that starts at 100. The box is recomputed first if it is marked
// dirty.
static bool OutsideByBox(CInstance* inst) {
  if (inst->bboxDirty) Compute_BoundingBox(inst, true);
  const int32_t* b = inst->bbox;
  return s_left > (float)b[2] || (float)b[0] > s_right || s_top > (float)b[3] || (float)b[1] > s_bottom;
}

// Runs after a region deactivation and brings self back if the sweep switched it off; unlike
// instance_deactivate_all it leaves a self that is still active alone.
static void NotMeStep(CInstance* self, bool notMe) {
  if (self && notMe && !self->markedForRemoval && self->deactivated) Activate(self);
}

BUILTIN(instance_deactivate_region) {
  SetRegion(args);
  bool notMe = ArgBool(args, 5);
  TakeSnapshot(false);
  // Outside differing from the inside flag is what selects an instance: with the flag true, an
  // instance that is not outside is taken; with it false, one that is outside.
  for (int32_t i = 0; i < s_snapshotCount; i++)
    if (OutsideByBox(s_snapshot[i]) != s_inside) Deactivate(s_snapshot[i]);
  NotMeStep(self, notMe);
}

BUILTIN(instance_activate_all) {
  TakeSnapshot(true);
  for (int32_t i = 0; i < s_snapshotCount; i++) {
    CInstance* inst = s_snapshot[i];
    // Checked again although the snapshot was already filtered, so that an instance whose flags
    // have changed since is left alone.
    if (inst->deactivated && !inst->markedForRemoval) Activate(inst);
  }
}

BUILTIN(instance_activate_object) {
  int32_t target = ArgInt32(args, 0);
  // Self and other are activated directly, even when they are not deactivated; only a mark for
  // removal prevents it.
  if (target == -1 || target == -2) {
    CInstance* inst = target == -1 ? self : other;
    if (inst && !inst->markedForRemoval) Activate(inst);
    return;
  }
  if (target == -3) {
    // The call passes an argument count of 0, which is fine because instance_activate_all reads no
    // arguments.
    F_instance_activate_all(result, self, other, 0, args);
    return;
  }
  if (target >= OBJECT_INDEX_LIMIT) {
    // An id names a single instance, so it is looked up directly and no snapshot is needed.
    CInstance* inst = InstanceById(target);
    if (inst && !inst->markedForRemoval && inst->deactivated) Activate(inst);
    return;
  }
  TakeSnapshot(true);
  for (int32_t i = 0; i < s_snapshotCount; i++) {
    CInstance* inst = s_snapshot[i];
    if (!inst->deactivated || inst->markedForRemoval) continue;
    // Activating an object includes the instances of its descendants.
    if (inst->object_index == target || (inst->object && inst->object->IsDescendantOf(target)))
      Activate(inst);
  }
}

BUILTIN(instance_activate_region) {
  SetRegion(args);
  TakeSnapshot(true);
  for (int32_t i = 0; i < s_snapshotCount; i++) {
    CInstance* inst = s_snapshot[i];
    bool outside;
    // With neither a sprite nor a mask the instance is tested by its position alone, as a point.
    // As with boxes, a point on the edge of the region is not outside.
    if (!Geometry_SpriteExists(inst->sprite_index) && !Geometry_SpriteExists(inst->mask_index))
      outside = s_left > inst->x || inst->x > s_right || s_top > inst->y || inst->y > s_bottom;
    else
      outside = OutsideByBox(inst);
    // The same selection as in instance_deactivate_region, limited to instances that are still
    // deactivated and not marked for removal.
    if (outside != s_inside && inst->deactivated && !inst->markedForRemoval) Activate(inst);
  }
}

// A keep or force list holds an instance when a number of the array's first row is its object
// index or its id, or names an existing object its object descends from.
static bool ListHolds(const RValue* list, CInstance* inst) {
  // An absent list arrives here as undefined and so holds nothing, as does an array without rows.
  if (ValueKind(list) != VALUE_ARRAY || !list->arr || list->arr->rowCount < 1) return false;
  const RefArrayRow& row = list->arr->rows[0];
  for (int32_t i = 0; i < row.length; i++) {
    double v = ValueToReal(&row.items[i]);
    // Compared as doubles, so one list may mix object indices and instance ids.
    if (v == inst->object_index || v == inst->id) return true;
    // Only a whole number in the int range can name an object; NaN and larger numbers name none.
    if (!(v >= 0 && v < 2147483648.0)) continue;
    // The range check above makes this cast valid, and casting back rejects fractions: 3.5 becomes
    // 3, which differs from 3.5, so it names no object.
    int32_t o = (int32_t)v;
    if ((double)o == v && Object_Exists(o) && inst->object && inst->object->IsDescendantOf(o)) return true;
  }
  return false;
}

BUILTIN(instance_deactivate_region_special) {
  SetRegion(args);
  bool notMe = ArgBool(args, 5);
  // Both lists are held as counted copies for the length of the sweep. They start undefined so
  // that the releases at the end are valid even when no list was passed.
  RValue keep, force;
  ValueSetUndefined(&keep);
  ValueSetUndefined(&force);
  if (argc > 6 && ValueKind(&args[6]) == VALUE_ARRAY) ValueCopy(&keep, &args[6]);
  if (argc > 7 && ValueKind(&args[7]) == VALUE_ARRAY) ValueCopy(&force, &args[7]);
  TakeSnapshot(false);
  for (int32_t i = 0; i < s_snapshotCount; i++) {
    CInstance* inst = s_snapshot[i];
    // The force list comes first and wins: an instance on both lists is deactivated wherever it
    // is. The keep list only protects from the region test.
    if (ListHolds(&force, inst))
      Deactivate(inst);
    else if (!ListHolds(&keep, inst) && OutsideByBox(inst) != s_inside)
      Deactivate(inst);
  }
  // Balances the ValueCopy calls above; a return added before this point would leak the arrays.
  ValueRelease(&keep);
  ValueRelease(&force);
  // Comes last, so a true notMe brings self back even when the force list named it.
  NotMeStep(self, notMe);
}

// ---------------------------------------------------------------------------------------------
// Rooms and the game

BUILTIN(room_goto) { Command_RoomGoto(ArgInt32(args, 0)); }
BUILTIN(room_goto_previous) { Command_RoomGotoPrevious(); }
BUILTIN(room_goto_next) { Command_RoomGotoNext(); }
BUILTIN(room_restart) { Command_RoomRestart(); }
BUILTIN(room_previous) {
  int32_t room = ArgInt32(args, 0);
  // A room that does not exist has no predecessor and neither does the first one, so Room_Previous
  // is asked only when there is an answer.
  ValueMakeReal(result, !Room_Exists(room) || room == Room_First() ? -1 : Room_Previous(room));
}
BUILTIN(room_next) {
  int32_t room = ArgInt32(args, 0);
  // Mirrors room_previous at the other end of the order: the last room and an unknown one give -1.
  ValueMakeReal(result, !Room_Exists(room) || room == Room_Last() ? -1 : Room_Next(room));
}

void F_GameEnd() { Command_GameEnd(); }
BUILTIN(game_end) { Command_GameEnd(); }
BUILTIN(game_restart) { Command_GameRestart(); }
// The text is held by name until the handler returns; a handler that needs it later has to keep
// its own copy.
BUILTIN(game_save) {
  CArgString name = ArgString(args, 0);
  if (s_save.save) s_save.save(name.c_str());
}
BUILTIN(game_load) {
  CArgString name = ArgString(args, 0);
  if (s_save.load) s_save.load(name.c_str());
}
BUILTIN(game_save_buffer) {
  int32_t buffer = ArgInt32(args, 0);
  if (s_save.saveBuffer) s_save.saveBuffer(buffer);
}
BUILTIN(game_load_buffer) {
  int32_t buffer = ArgInt32(args, 0);
  if (s_save.loadBuffer) s_save.loadBuffer(buffer);
}
// Both transition built-ins leave their arguments unread and answer -1, whatever was asked.
BUILTIN(transition_define) { ValueMakeReal(result, -1); }
BUILTIN(transition_exists) { ValueMakeReal(result, -1); }

BUILTIN(sleep) {
  // Widened to 64 bits because the product below can pass the int32 range: 3000000 ms is already
  // 3000000000 microseconds.
  int64_t ms = ArgInt32(args, 0);
  if (ms <= 0) return;
  int64_t us = ms * 1000;
  // One call waits at most three seconds: sleep(5000) asks for 5000000 microseconds and gets
  // 3000000.
  Timing_WaitPlatform(us > 3000000 ? 3000000 : us);
}

// ---------------------------------------------------------------------------------------------

void RegisterInstanceFunctions() {
  // One row of the function table. An argc of -1, used by instance_destroy alone, marks a built-in
  // that checks the number of arguments itself.
  struct Entry {
    const char* name;
    BuiltinFunction function;
    int32_t argc;
    bool pure;
  };
  // The order fixes the table indices. mp_grid_to_ds_grid and instance_deactivate_region_special
  // are entered with the number of arguments they read (2 and 8), so a call that passes fewer gives
  // them that many slots, the missing ones unset, and nothing is read past the call's arguments.
  static const Entry kEntries[] = {
      {"move_random", F_move_random, 2, false},
      {"place_free", F_place_free, 2, false},
      {"place_empty", F_place_empty, 2, false},
      {"place_meeting", F_place_meeting, 3, false},
      {"place_snapped", F_place_snapped, 2, false},
      {"move_snap", F_move_snap, 2, false},
      {"move_towards_point", F_move_towards_point, 3, false},
      {"move_contact", F_move_contact, 1, false},
      {"move_contact_solid", F_move_contact_solid, 2, false},
      {"move_contact_all", F_move_contact_all, 2, false},
      {"move_outside_solid", F_move_outside_solid, 2, false},
      {"move_outside_all", F_move_outside_all, 2, false},
      {"move_bounce", F_move_bounce, 1, false},
      {"move_bounce_solid", F_move_bounce, 1, false},
      {"move_bounce_all", F_move_bounce_all, 1, false},
      {"move_wrap", F_move_wrap, 3, false},
      {"motion_set", F_motion_set, 2, false},
      {"motion_add", F_motion_add, 2, false},
      {"distance_to_point", F_distance_to_point, 2, false},
      {"distance_to_object", F_distance_to_object, 1, false},
      {"path_start", F_path_start, 4, false},
      {"path_end", F_path_end, 0, false},
      {"mp_linear_step", F_mp_linear_step, 4, false},
      {"mp_linear_path", F_mp_linear_path, 5, true},
      {"mp_linear_step_object", F_mp_linear_step_object, 4, false},
      {"mp_linear_path_object", F_mp_linear_path_object, 5, true},
      {"mp_potential_settings", F_mp_potential_settings, 4, false},
      {"mp_potential_step", F_mp_potential_step, 4, false},
      {"mp_potential_path", F_mp_potential_path, 6, true},
      {"mp_potential_step_object", F_mp_potential_step_object, 4, false},
      {"mp_potential_path_object", F_mp_potential_path_object, 6, true},
      {"mp_grid_create", F_mp_grid_create, 6, true},
      {"mp_grid_destroy", F_mp_grid_destroy, 1, true},
      {"mp_grid_clear_all", F_mp_grid_clear_all, 1, true},
      {"mp_grid_clear_cell", F_mp_grid_clear_cell, 3, true},
      {"mp_grid_clear_rectangle", F_mp_grid_clear_rectangle, 5, true},
      {"mp_grid_add_cell", F_mp_grid_add_cell, 3, true},
      {"mp_grid_get_cell", F_mp_grid_get_cell, 3, true},
      {"mp_grid_add_rectangle", F_mp_grid_add_rectangle, 5, true},
      {"mp_grid_add_instances", F_mp_grid_add_instances, 3, true},
      {"mp_grid_path", F_mp_grid_path, 7, true},
      {"mp_grid_draw", F_mp_grid_draw, 1, true},
      {"mp_grid_to_ds_grid", F_mp_grid_to_ds_grid, 2, true},
      {"collision_point", F_collision_point, 5, false},
      {"collision_rectangle", F_collision_rectangle, 7, false},
      {"collision_circle", F_collision_circle, 6, false},
      {"collision_ellipse", F_collision_ellipse, 7, false},
      {"collision_line", F_collision_line, 7, false},
      {"instance_find", F_instance_find, 2, false},
      {"instance_exists", F_instance_exists, 1, false},
      {"instance_number", F_instance_number, 1, false},
      {"instance_position", F_instance_position, 3, false},
      {"instance_nearest", F_instance_nearest, 3, false},
      {"instance_furthest", F_instance_furthest, 3, false},
      {"instance_place", F_instance_place, 3, false},
      {"instance_create", F_instance_create, 3, false},
      {"instance_create_depth", F_instance_create_depth, 4, false},
      {"instance_create_layer", F_instance_create_layer, 4, false},
      {"instance_copy", F_instance_copy, 1, false},
      {"instance_change", F_instance_change, 2, false},
      {"instance_destroy", F_instance_destroy, -1, false},
      {"instance_sprite", F_instance_sprite, 1, false},
      {"position_empty", F_position_empty, 2, false},
      {"position_meeting", F_position_meeting, 3, false},
      {"position_destroy", F_position_destroy, 2, false},
      {"position_change", F_position_change, 4, false},
      {"instance_id_get", F_instance_id_get, 1, false},
      {"instance_deactivate_all", F_instance_deactivate_all, 1, false},
      {"instance_deactivate_object", F_instance_deactivate_object, 1, false},
      {"instance_deactivate_region", F_instance_deactivate_region, 6, false},
      {"instance_activate_all", F_instance_activate_all, 0, false},
      {"instance_activate_object", F_instance_activate_object, 1, false},
      {"instance_activate_region", F_instance_activate_region, 5, false},
      {"instance_deactivate_region_special", F_instance_deactivate_region_special, 8, false},
      {"room_goto", F_room_goto, 1, false},
      {"room_goto_previous", F_room_goto_previous, 0, false},
      {"room_goto_next", F_room_goto_next, 0, false},
      {"room_previous", F_room_previous, 1, false},
      {"room_next", F_room_next, 1, false},
      {"room_restart", F_room_restart, 0, false},
      {"game_end", F_game_end, 0, false},
      {"game_restart", F_game_restart, 0, false},
      {"game_load", F_game_load, 1, false},
      {"game_save", F_game_save, 1, false},
      {"game_save_buffer", F_game_save_buffer, 1, false},
      {"game_load_buffer", F_game_load_buffer, 1, false},
      {"transition_define", F_transition_define, 2, true},
      {"transition_exists", F_transition_exists, 1, true},
      {"sleep", F_sleep, 1, false},
      {"point_in_rectangle", F_point_in_rectangle, 6, true},
      {"point_in_triangle", F_point_in_triangle, 8, true},
      {"point_in_circle", F_point_in_circle, 5, true},
      {"rectangle_in_rectangle", F_rectangle_in_rectangle, 8, true},
      {"rectangle_in_triangle", F_rectangle_in_triangle, 10, true},
      {"rectangle_in_circle", F_rectangle_in_circle, 7, true},
  };
  // A new row has to change this number as well. Append it at the end, since a row put in the
  // middle shifts the index of every one after it.
  static_assert(sizeof kEntries / sizeof kEntries[0] == 95, "the instance built-ins are 95");
  // Rows are added in their written order, one entry per name; move_bounce and move_bounce_solid
  // are separate entries that share a function.
  for (const Entry& e : kEntries) Function_Add(e.name, e.function, e.argc, e.pure);
}
