/*
 * Implements the script-callable motion commands and the front end of motion planning. Each body
 * converts its script arguments, then hands the work to the Command_, Motion_ or PathMotion_
 * functions, or to a callback in the shared table s_mp; random placement, wrapping and the choice
 * in move_contact are worked out here. Planning calls test their callback before using it, so they
 * can run before MotionPlanning_SetServices has installed a table. Movement commands leave the
 * result untouched, while planning queries write a number to it.
 */
#include "world/builtins_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/arg_readers.h"
#include "core/random.h"
#include "core/value.h"
#include "world/commands.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/object.h"
#include "world/path_motion.h"
#include "world/room.h"
#include "world/run_room.h"

static MotionPlanningServices s_mp;

// The table is copied, so the caller's struct need not outlive the call. Null puts back an empty
// table, which turns the planning built-ins off again.
void MotionPlanning_SetServices(const MotionPlanningServices* services) {
  s_mp = services ? *services : MotionPlanningServices{};
}
const MotionPlanningServices& MotionPlanning_Services() { return s_mp; }

// No body reads argc, so args must hold at least as many values as the body indexes. The signature
// has to stay the same as the one KQ_MOTION_BUILTIN declares in the header.
#define BUILTIN(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

// A random start plus an integer below the width of the range. An empty range (a box exactly as
// wide as the room) has nothing to draw from: the start itself is the candidate.
static int32_t DrawInRange(int32_t start, int32_t end) {
  // The subtraction is done in 64 bits because two int32 ends can lie further apart than an int32
  // holds. The absolute value keeps the width positive when end is below start, as when the box is
  // wider than the room; the draw still counts upwards from start.
  int64_t width = std::llabs((int64_t)end - start);
  if (width <= 0) return start;
  if (width > INT32_MAX) width = INT32_MAX;
  return (int32_t)((uint32_t)start + WellRandomInt((int32_t)width));
}

// Tries up to 100 random positions and takes the first that Command_PlaceFree accepts. If none is
// free, the instance stays where it was.
BUILTIN(move_random) {
  if (!self || !CurrentRoom) return;
  int32_t w = CurrentRoom->width, h = CurrentRoom->height;
  int32_t x0 = 0, x1 = w, y0 = 0, y1 = h;
  if (Geometry_SpriteExists(self->sprite_index) || Geometry_SpriteExists(self->mask_index)) {
    // The box has to match the current position, since the limits below are offsets between the
    // origin and the box edges. With x 100, a box from 90 to 115 and a room 640 wide, x0 is 10 and
    // x1 is 625, the origins at which the box touches the left and right room edges.
    Geometry_RefreshBox(self);
    const int32_t* b = self->bbox;
    x0 = Geometry_Round((double)self->x - b[0]);
    x1 = Geometry_Round((double)w + self->x - b[2]);
    y0 = Geometry_Round((double)self->y - b[1]);
    y1 = Geometry_Round((double)h + self->y - b[3]);
  }
  int32_t hsnap = ArgInt32(args, 0), vsnap = ArgInt32(args, 1);
  for (int32_t attempt = 0; attempt < 100; attempt++) {
    int32_t cx = DrawInRange(x0, x1);
    int32_t cy = DrawInRange(y0, y1);
    // Floor rounds down for negative values too, where integer division would round towards zero:
    // with a snap of 32, 70 becomes 64 and -5 becomes -32. A snap of zero or less leaves that axis
    // as drawn, which also avoids dividing by zero.
    if (hsnap > 0) cx = (int32_t)std::floor((double)cx / hsnap) * hsnap;
    if (vsnap > 0) cy = (int32_t)std::floor((double)cy / vsnap) * vsnap;
    if (Command_PlaceFree(self, (float)cx, (float)cy)) {
      self->SetPosition((float)cx, (float)cy);
      return;
    }
  }
}

BUILTIN(move_snap) {
  if (!self) return;
  float h = ArgFloat(args, 0), v = ArgFloat(args, 1);
  Command_MoveSnap(self, h, v);
}
BUILTIN(move_towards_point) {
  if (!self) return;
  // C++ leaves the evaluation order of call arguments open; reading into locals first fixes the
  // conversions from left to right.
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1), speed = ArgFloat(args, 2);
  Command_MoveTowardsPoint(self, x, y, speed);
}
// The current position decides the direction of work: from a free place the instance moves up to
// contact, from an occupied one it moves out. Both calls pass -1 where the _solid and _all forms
// pass the script's maximum.
BUILTIN(move_contact) {
  if (!self) return;
  float d = ArgFloat(args, 0);
  if (Command_PlaceFree(self, self->x, self->y))
    Command_MoveContact(self, d, -1, false);
  else
    Command_MoveOutside(self, d, -1, false);
}
BUILTIN(move_contact_solid) {
  if (!self) return;
  float direction = ArgFloat(args, 0), maximum = ArgFloat(args, 1);
  Command_MoveContact(self, direction, maximum, false);
}
BUILTIN(move_contact_all) {
  if (!self) return;
  float direction = ArgFloat(args, 0), maximum = ArgFloat(args, 1);
  Command_MoveContact(self, direction, maximum, true);
}
BUILTIN(move_outside_solid) {
  if (!self) return;
  float direction = ArgFloat(args, 0), maximum = ArgFloat(args, 1);
  Command_MoveOutside(self, direction, maximum, false);
}
BUILTIN(move_outside_all) {
  if (!self) return;
  float direction = ArgFloat(args, 0), maximum = ArgFloat(args, 1);
  Command_MoveOutside(self, direction, maximum, true);
}
BUILTIN(move_bounce) {
  if (self) Command_MoveBounce(self, ArgBool(args, 0), false);
}
BUILTIN(move_bounce_all) {
  if (self) Command_MoveBounce(self, ArgBool(args, 0), true);
}

// Shifts by the room size plus both margins, once per call, so an instance very far out can still
// be outside afterwards. With width 640 and margin 16, x -20 becomes 652 and x 660 becomes -12.
BUILTIN(move_wrap) {
  if (!self || !CurrentRoom) return;
  bool horizontal = ArgBool(args, 0), vertical = ArgBool(args, 1);
  double m = ArgFloat(args, 2);
  double w = CurrentRoom->width, h = CurrentRoom->height;
  if (horizontal) {
    if (self->x < -m) self->SetPosition((float)(self->x + w + 2 * m), self->y);
    // This test sees the x just set above, but cannot undo that move: anything that was below -m
    // lands below w + m.
    if (self->x > w + m) self->SetPosition((float)(self->x - w - 2 * m), self->y);
  }
  if (vertical) {
    if (self->y < -m) self->SetPosition(self->x, (float)(self->y + h + 2 * m));
    if (self->y > h + m) self->SetPosition(self->x, (float)(self->y - h - 2 * m));
  }
}

BUILTIN(motion_set) {
  if (!self) return;
  Motion_SetDirection(self, ArgFloat(args, 0));
  Motion_SetSpeed(self, ArgFloat(args, 1));
}
BUILTIN(motion_add) {
  if (!self) return;
  float direction = ArgFloat(args, 0), speed = ArgFloat(args, 1);
  Motion_AddMotion(self, direction, speed);
}

BUILTIN(path_start) {
  if (!self) return;
  int32_t path = ArgInt32(args, 0);
  float speed = ArgFloat(args, 1);
  int32_t endAction = ArgInt32(args, 2);
  bool absolute = ArgBool(args, 3);
  // The script passes an absolute flag while PathMotion_Start takes the opposite sense, hence the
  // negation.
  PathMotion_Start(self, path, speed, 1, 0, !absolute, endAction);
}
BUILTIN(path_end) {
  // Ending a path goes through the same start call, with path -1 and speed 0.
  if (self) PathMotion_Start(self, -1, 0, 1, 0, false, 0);
}

static void Answer(RValue* result, bool yes) { ValueMakeReal(result, yes ? 1 : 0); }

BUILTIN(mp_linear_step) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1), step = ArgFloat(args, 2);
  bool all = ArgBool(args, 3);
  // The chain stops at the first null, so without an instance or an engine the answer is 0 and
  // nothing is called. This form fixes the target at -3 and passes the script's flag; the _object
  // form passes the script's target and fixes the flag to true.
  Answer(result, self && s_mp.linearStep && s_mp.linearStep(self, x, y, step, -3, all));
}
BUILTIN(mp_linear_step_object) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1), step = ArgFloat(args, 2);
  int32_t object = ArgInt32(args, 3);
  Answer(result, self && s_mp.linearStep && s_mp.linearStep(self, x, y, step, object, true));
}
BUILTIN(mp_potential_step) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1), step = ArgFloat(args, 2);
  bool all = ArgBool(args, 3);
  Answer(result, self && s_mp.potentialStep && s_mp.potentialStep(self, x, y, step, -3, all));
}
BUILTIN(mp_potential_step_object) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1), step = ArgFloat(args, 2);
  int32_t object = ArgInt32(args, 3);
  Answer(result, self && s_mp.potentialStep && s_mp.potentialStep(self, x, y, step, object, true));
}
BUILTIN(mp_potential_settings) {
  // The three numbers are raised to at least 1, so 0.25 becomes 1. With 1.0f as the first operand,
  // std::max also turns a NaN into 1.
  float a = std::max(1.0f, ArgFloat(args, 0)), b = std::max(1.0f, ArgFloat(args, 1));
  float c = std::max(1.0f, ArgFloat(args, 2));
  bool onSpot = ArgBool(args, 3);
  if (s_mp.potentialSettings) s_mp.potentialSettings(a, b, c, onSpot);
}

// The path argument is checked first; a missing path is reported and gives no result.
static bool PathArgument(RValue* args, int32_t i, int32_t* path) {
  *path = ArgInt32(args, i);
  if (Path_Exists(*path)) return true;
  Event_ReportError("Trying to assign to a non-existing path.", false);
  return false;
}

BUILTIN(mp_linear_path) {
  int32_t path;
  // The path is checked before self and the engine, so a missing path is reported even when no
  // planning could run.
  if (!PathArgument(args, 0, &path)) return;
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2), step = ArgFloat(args, 3);
  bool all = ArgBool(args, 4);
  Answer(result, self && s_mp.linearPath && s_mp.linearPath(self, path, x, y, step, -3, all));
}
BUILTIN(mp_linear_path_object) {
  int32_t path;
  if (!PathArgument(args, 0, &path)) return;
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2), step = ArgFloat(args, 3);
  int32_t object = ArgInt32(args, 4);
  Answer(result, self && s_mp.linearPath && s_mp.linearPath(self, path, x, y, step, object, true));
}
BUILTIN(mp_potential_path) {
  int32_t path;
  if (!PathArgument(args, 0, &path)) return;
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2), step = ArgFloat(args, 3), factor = ArgFloat(args, 4);
  bool all = ArgBool(args, 5);
  Answer(result, self && s_mp.potentialPath && s_mp.potentialPath(self, path, x, y, step, factor, -3, all));
}
BUILTIN(mp_potential_path_object) {
  int32_t path;
  if (!PathArgument(args, 0, &path)) return;
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2), step = ArgFloat(args, 3), factor = ArgFloat(args, 4);
  int32_t object = ArgInt32(args, 5);
  Answer(result,
         self && s_mp.potentialPath && s_mp.potentialPath(self, path, x, y, step, factor, object, true));
}

BUILTIN(mp_grid_create) {
  int32_t v[6];
  // The loop converts the six values in script order before the engine is consulted.
  for (int32_t i = 0; i < 6; i++) v[i] = ArgInt32(args, i);
  ValueMakeReal(result, s_mp.gridCreate ? s_mp.gridCreate(v[0], v[1], v[2], v[3], v[4], v[5]) : -1);
}
BUILTIN(mp_grid_destroy) {
  int32_t g = ArgInt32(args, 0);
  if (s_mp.gridDestroy) s_mp.gridDestroy(g);
}
BUILTIN(mp_grid_clear_all) {
  int32_t g = ArgInt32(args, 0);
  if (s_mp.gridClearAll) s_mp.gridClearAll(g);
}
BUILTIN(mp_grid_clear_cell) {
  int32_t g = ArgInt32(args, 0), h = ArgInt32(args, 1), v = ArgInt32(args, 2);
  if (s_mp.gridClearCell) s_mp.gridClearCell(g, h, v);
}
BUILTIN(mp_grid_clear_rectangle) {
  int32_t g = ArgInt32(args, 0), x1 = ArgInt32(args, 1), y1 = ArgInt32(args, 2), x2 = ArgInt32(args, 3),
          y2 = ArgInt32(args, 4);
  if (s_mp.gridClearRectangle) s_mp.gridClearRectangle(g, x1, y1, x2, y2);
}
BUILTIN(mp_grid_add_cell) {
  int32_t g = ArgInt32(args, 0), h = ArgInt32(args, 1), v = ArgInt32(args, 2);
  if (s_mp.gridAddCell) s_mp.gridAddCell(g, h, v);
}
BUILTIN(mp_grid_get_cell) {
  int32_t g = ArgInt32(args, 0), h = ArgInt32(args, 1), v = ArgInt32(args, 2);
  // Without an engine the answer is -1, the same as for a grid that does not exist.
  ValueMakeReal(result, s_mp.gridGetCell ? s_mp.gridGetCell(g, h, v) : -1);
}
BUILTIN(mp_grid_add_rectangle) {
  int32_t g = ArgInt32(args, 0), x1 = ArgInt32(args, 1), y1 = ArgInt32(args, 2), x2 = ArgInt32(args, 3),
          y2 = ArgInt32(args, 4);
  if (s_mp.gridAddRectangle) s_mp.gridAddRectangle(g, x1, y1, x2, y2);
}
BUILTIN(mp_grid_add_instances) {
  int32_t g = ArgInt32(args, 0), target = ArgInt32(args, 1);
  bool precise = ArgBool(args, 2);
  if (!s_mp.gridAddInstance) return;
  // The iterator resolves the target against self and other, so one call can add many instances;
  // those that are not live are skipped.
  for (InstanceIterator it(target, self, other, false); CInstance* inst = it.Current(); it.Next())
    if (inst->IsLive()) s_mp.gridAddInstance(g, inst, precise);
}
BUILTIN(mp_grid_path) {
  int32_t path;
  // Here the path is the second argument, yet it is still checked before the others are read.
  // Unlike the step and path calls above, this one needs no self.
  if (!PathArgument(args, 1, &path)) return;
  int32_t g = ArgInt32(args, 0);
  int32_t xs = ArgInt32(args, 2), ys = ArgInt32(args, 3), xg = ArgInt32(args, 4), yg = ArgInt32(args, 5);
  bool diagonal = ArgBool(args, 6);
  Answer(result, s_mp.gridPath && s_mp.gridPath(g, path, xs, ys, xg, yg, diagonal));
}
BUILTIN(mp_grid_draw) {
  int32_t g = ArgInt32(args, 0);
  if (s_mp.gridDraw) s_mp.gridDraw(g);
}
BUILTIN(mp_grid_to_ds_grid) {
  int32_t g = ArgInt32(args, 0), ds = ArgInt32(args, 1);
  if (s_mp.gridToDsGrid) s_mp.gridToDsGrid(g, ds);
}
