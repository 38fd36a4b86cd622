// The instance built-in variables: each getter reads and each setter writes the instance given as
// self, through its change-tested setters where other state depends on the value. Also the
// process-wide values entered in the same registration (async_load, event_data, display_aa,
// delta_time, webgl_enabled).
#include <cmath>

#include "core/runtime_error.h"
#include "core/value.h"
#include "gfx/d3d_device.h"
#include "world/builtin_variables.h"
#include "world/builtin_variables_services.h"
#include "world/frame_clock.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/object.h"
#include "world/path_motion.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/variable_access.h"

// The entries of the table can be null, so the code below tests an entry before calling through
// it; the table itself must already exist, because the pointer is dereferenced at once.
static const BuiltinVariableServices& Svc() { return *BuiltinVariables_Services(); }

// Ids, indices and flags all leave as reals too. The true it returns is the getter's own result,
// so a getter can end on one line; only PhysicsGet below can also answer false.
static bool Answer(RValue* out, double d) {
  ValueMakeReal(out, d);
  return true;
}

// Narrowing happens before anything is stored or rounded, so a whole number above 16777216 can
// change: 16777217 becomes 16777216. A getter widens the float again, so 0.1 reads back as the
// nearest float and not as the double 0.1.
static float F32(const RValue* v) { return (float)BuiltinNumber(v); }
// The number taken as a 32-bit float and rounded to the nearest integer (halves to even).
static int32_t RoundF32(const RValue* v) { return BuiltinRoundInt((double)F32(v)); }

// ---------------------------------------------------------------------------------------------
// Position and motion

static bool GetX(CInstance* s, int32_t, RValue* r) { return Answer(r, s->x); }
// Both coordinates go through SetPosition in one call, with y passed back as it stands, instead of
// a plain store to x: other state depends on the position.
static bool SetX(CInstance* s, int32_t, const RValue* v) {
  s->SetPosition(F32(v), s->y);
  return true;
}
static bool GetY(CInstance* s, int32_t, RValue* r) { return Answer(r, s->y); }
static bool SetY(CInstance* s, int32_t, const RValue* v) {
  s->SetPosition(s->x, F32(v));
  return true;
}

// For fields that are stored with no further step: the setter tells nothing else about the change.
// A field whose change must reach other state needs a setter function of its own, as x and depth
// have. The pasted names must match those used in RegisterInstanceVariables.
#define KQ_FLOAT_FIELD(Name, field)                                                       \
  static bool Get##Name(CInstance* s, int32_t, RValue* r) { return Answer(r, s->field); } \
  static bool Set##Name(CInstance* s, int32_t, const RValue* v) {                         \
    s->field = F32(v);                                                                    \
    return true;                                                                          \
  }

// Makes GetXPrevious and SetXPrevious. Writing this field leaves x alone, and writing x through
// SetX touches this one only if SetPosition does.
KQ_FLOAT_FIELD(XPrevious, xprevious)
KQ_FLOAT_FIELD(YPrevious, yprevious)
KQ_FLOAT_FIELD(XStart, xstart)
KQ_FLOAT_FIELD(YStart, ystart)
KQ_FLOAT_FIELD(Friction, friction)
KQ_FLOAT_FIELD(Gravity, gravity)
KQ_FLOAT_FIELD(GravityDirection, gravity_direction)
KQ_FLOAT_FIELD(ImageIndex, image_index)
KQ_FLOAT_FIELD(ImageAlpha, image_alpha)
KQ_FLOAT_FIELD(ImageSpeed, image_speed)
KQ_FLOAT_FIELD(PathScale, path_scale)
KQ_FLOAT_FIELD(PathOrientation, path_orientation)
KQ_FLOAT_FIELD(TimelinePosition, timeline_position)
KQ_FLOAT_FIELD(TimelineSpeed, timeline_speed)
#undef KQ_FLOAT_FIELD

// The motion setters keep direction/speed and the components in step.
#define KQ_MOTION_FIELD(Name, field, setter)                                              \
  static bool Get##Name(CInstance* s, int32_t, RValue* r) { return Answer(r, s->field); } \
  static bool Set##Name(CInstance* s, int32_t, const RValue* v) {                         \
    setter(s, F32(v));                                                                    \
    return true;                                                                          \
  }

KQ_MOTION_FIELD(HSpeed, hspeed, Motion_SetHSpeed)
KQ_MOTION_FIELD(VSpeed, vspeed, Motion_SetVSpeed)
KQ_MOTION_FIELD(Direction, direction, Motion_SetDirection)
KQ_MOTION_FIELD(Speed, speed, Motion_SetSpeed)
#undef KQ_MOTION_FIELD

// ---------------------------------------------------------------------------------------------
// Identity, flags, alarms, depth, layer

static bool GetObjectIndex(CInstance* s, int32_t, RValue* r) { return Answer(r, s->object_index); }
static bool GetId(CInstance* s, int32_t, RValue* r) { return Answer(r, s->id); }

// The script's array index passes through BuiltinIndex with the alarm count before it reaches the
// instance. SetAlarm does the same, so one index names the same alarm for reading and writing.
static bool GetAlarm(CInstance* s, int32_t i, RValue* r) {
  return Answer(r, s->GetAlarm(BuiltinIndex(i, INSTANCE_ALARM_COUNT)));
}
static bool SetAlarm(CInstance* s, int32_t i, const RValue* v) {
  // The alarm takes a whole number, with halves going to the even neighbour: 2.5 is stored as 2,
  // 3.5 as 4, and 0.4 as 0.
  s->SetAlarm(BuiltinIndex(i, INSTANCE_ALARM_COUNT), RoundF32(v));
  return true;
}

// solid, visible and persistent: any value that rounds to a non-zero integer, negative included.
#define KQ_BOOL_FIELD(Name, field)                                                                \
  static bool Get##Name(CInstance* s, int32_t, RValue* r) { return Answer(r, s->field ? 1 : 0); } \
  static bool Set##Name(CInstance* s, int32_t, const RValue* v) {                                 \
    s->field = RoundF32(v) != 0;                                                                  \
    return true;                                                                                  \
  }

// The rounding decides the flag: 0.5 goes to the even 0 and gives false, 0.6 gives true, and -1
// gives true. The getter always answers 0 or 1, not the number that was written.
KQ_BOOL_FIELD(Solid, solid)
KQ_BOOL_FIELD(Visible, visible)
KQ_BOOL_FIELD(Persistent, persistent)
#undef KQ_BOOL_FIELD

static bool GetDepth(CInstance* s, int32_t, RValue* r) { return Answer(r, s->depth); }
// An accepted change takes three steps in order: store the depth, tell the layer service if there
// is one, then queue the instance on the depth-change list.
static bool SetDepth(CInstance* s, int32_t, const RValue* v) {
  // The comparison below uses the narrowed value, so a difference too small for a float counts as
  // no change: writing 16777217 over a depth of 16777216 does nothing.
  float d = F32(v);
  // The depth-change list is re-sorted after the phase; an unchanged depth must not join it.
  if ((double)d == (double)s->depth) return true;
  // Stored before the two calls below, because both receive only the instance and can learn the
  // new depth only from it.
  s->depth = d;
  if (Svc().layerUpdateDepth) Svc().layerUpdateDepth(s);
  Instance_DepthChangeAdd(s);
  return true;
}

// The stored layer id alone is not enough. The instance must be marked as on a layer and the
// service must report state 1 for that id; in any other case, a missing service included, the
// answer is -1.
static bool GetLayer(CInstance* s, int32_t, RValue* r) {
  int32_t state = s->onLayer && Svc().layerState ? Svc().layerState(s->layerId) : 0;
  return Answer(r, state == 1 ? s->layerId : -1);
}
// Moves the instance in a fixed order: leave the old layer, clear the mark, store the new id, then
// join the new layer if it exists.
static bool SetLayer(CInstance* s, int32_t, const RValue* v) {
  // Must come before layerId is overwritten: the service is given only the instance, so the old id
  // has to be still in place.
  if (Svc().layerRemoveInstance) Svc().layerRemoveInstance(s);
  s->onLayer = false;
  double d = BuiltinNumber(v);
  // Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3. NaN, infinities and magnitudes from
  // 2147483648 up become INT32_MIN, because converting a double outside the int32 range is
  // undefined behaviour in C++.
  s->layerId = std::isfinite(d) && std::fabs(d) < 2147483648.0 ? (int32_t)std::trunc(d) : INT32_MIN;
  // Any non-zero state lets the instance join, while GetLayer answers the id only for state 1.
  // With state 0 the id stays stored but onLayer stays false, so the variable reads -1.
  if (Svc().layerState && Svc().layerState(s->layerId) != 0 && Svc().layerAddInstance)
    Svc().layerAddInstance(s, s->layerId);
  // The write counts as done even if no layer took the instance; a script can tell only by reading
  // the variable back.
  return true;
}

// ---------------------------------------------------------------------------------------------
// Bounding box

static void FreshBox(CInstance* s) { Geometry_RefreshBox(s); }
// The box depends on other values of the instance, so each of the four getters refreshes it before
// reading. Reading bbox without that step could give edges from before the last change.
static bool GetBBoxLeft(CInstance* s, int32_t, RValue* r) {
  FreshBox(s);
  return Answer(r, s->bbox[0]);
}
static bool GetBBoxTop(CInstance* s, int32_t, RValue* r) {
  FreshBox(s);
  return Answer(r, s->bbox[1]);
}
// The array holds left, top, right, bottom in that order, so right is entry 2, although the
// registration lists right before top.
static bool GetBBoxRight(CInstance* s, int32_t, RValue* r) {
  FreshBox(s);
  return Answer(r, s->bbox[2]);
}
static bool GetBBoxBottom(CInstance* s, int32_t, RValue* r) {
  FreshBox(s);
  return Answer(r, s->bbox[3]);
}

// ---------------------------------------------------------------------------------------------
// Sprite and image

static bool GetSpriteIndex(CInstance* s, int32_t, RValue* r) { return Answer(r, s->sprite_index); }
static bool SetSpriteIndex(CInstance* s, int32_t, const RValue* v) {
  // Sprites truncate (ValueToInt32) while masks round: both as the instance code has always done.
  s->SetSpriteIndex(ValueToInt32(v));
  return true;
}

// Joins two fields in one value: a stopped animation (speed exactly 0) gives the current image
// index, a running one gives -1.
static bool GetImageSingle(CInstance* s, int32_t, RValue* r) {
  return Answer(r, s->image_speed == 0 ? (double)s->image_index : -1.0);
}
// Writing 3 sets the index to 3 and the speed to 0, so it reads back as 3. Writing -1 after that
// sets the speed to 1 and leaves the index at 3, and it then reads as -1. A speed set earlier is
// not restored.
static bool SetImageSingle(CInstance* s, int32_t, const RValue* v) {
  // Kept as a double for the sign test: a tiny negative such as -1e-50 would narrow to a negative
  // zero, which is not below 0, and would stop the animation instead of starting it.
  double d = BuiltinNumber(v);
  if (d < 0) {
    s->image_speed = 1;
  } else {
    s->image_index = (float)d;
    s->image_speed = 0;
  }
  return true;
}

// Asked of the instance and not read from a field, and there is no setter to match.
static bool GetImageNumber(CInstance* s, int32_t, RValue* r) { return Answer(r, s->GetImageNumber()); }

// which: 0 width, 1 height, 2 x origin, 3 y origin; times the matching scale.
static bool SpriteMeasure(CInstance* s, int32_t which, RValue* r) {
  // The four slots follow the order of which, so the pointers passed below must stay in the order
  // width, height, x origin, y origin.
  int32_t m[4] = {0, 0, 0, 0};
  // Without the service, or when it reports failure for the sprite index, the measure is 0 and the
  // read still succeeds.
  if (!Svc().spriteInfo || !Svc().spriteInfo(s->sprite_index, &m[0], &m[1], &m[2], &m[3]))
    return Answer(r, 0);
  // The odd measures, height (1) and y origin (3), are vertical and take the y scale; the even
  // ones take the x scale.
  float scale = (which & 1) ? s->image_yscale : s->image_xscale;
  // The sign of the scale is kept: a height of 32 with a y scale of -2 gives -64. Code that needs
  // a size has to take the absolute value itself.
  return Answer(r, (double)m[which] * (double)scale);
}
static bool GetSpriteWidth(CInstance* s, int32_t, RValue* r) { return SpriteMeasure(s, 0, r); }
static bool GetSpriteHeight(CInstance* s, int32_t, RValue* r) { return SpriteMeasure(s, 1, r); }
static bool GetSpriteXOffset(CInstance* s, int32_t, RValue* r) { return SpriteMeasure(s, 2, r); }
static bool GetSpriteYOffset(CInstance* s, int32_t, RValue* r) { return SpriteMeasure(s, 3, r); }

static bool GetImageXScale(CInstance* s, int32_t, RValue* r) { return Answer(r, s->image_xscale); }
// Unlike image_alpha, which is a plain store, the two scales and the angle go through the
// instance's own setters, since other state depends on them.
static bool SetImageXScale(CInstance* s, int32_t, const RValue* v) {
  s->SetImageXScale(F32(v));
  return true;
}
static bool GetImageYScale(CInstance* s, int32_t, RValue* r) { return Answer(r, s->image_yscale); }
static bool SetImageYScale(CInstance* s, int32_t, const RValue* v) {
  s->SetImageYScale(F32(v));
  return true;
}
static bool GetImageAngle(CInstance* s, int32_t, RValue* r) { return Answer(r, s->image_angle); }
static bool SetImageAngle(CInstance* s, int32_t, const RValue* v) {
  s->SetImageAngle(F32(v));
  return true;
}
static bool GetImageBlend(CInstance* s, int32_t, RValue* r) { return Answer(r, (double)s->image_blend); }
static bool SetImageBlend(CInstance* s, int32_t, const RValue* v) {
  // The value passes through a float and then a signed integer. Whole numbers up to 16777216
  // arrive exact, while 16777217 becomes 16777216. A -1 wraps to 4294967295, and that is what the
  // getter then answers.
  s->image_blend = (uint32_t)RoundF32(v);
  return true;
}
static bool GetMaskIndex(CInstance* s, int32_t, RValue* r) { return Answer(r, s->mask_index); }
// With 2.7 the mask becomes 3, while sprite_index given the same 2.7 becomes 2.
static bool SetMaskIndex(CInstance* s, int32_t, const RValue* v) {
  s->SetMaskIndex(RoundF32(v));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Paths and time lines

static bool GetPathIndex(CInstance* s, int32_t, RValue* r) { return Answer(r, s->path_index); }
static bool GetPathPosition(CInstance* s, int32_t, RValue* r) { return Answer(r, s->path_position); }
// Position, previous position and speed are written through the path motion code, not into the
// fields here, although their getters read the fields directly. Scale and orientation are plain
// stores.
static bool SetPathPosition(CInstance* s, int32_t, const RValue* v) {
  PathMotion_SetPosition(s, F32(v));
  return true;
}
static bool GetPathPositionPrevious(CInstance* s, int32_t, RValue* r) {
  return Answer(r, s->path_positionprevious);
}
static bool SetPathPositionPrevious(CInstance* s, int32_t, const RValue* v) {
  PathMotion_SetPositionPrevious(s, F32(v));
  return true;
}
static bool GetPathSpeed(CInstance* s, int32_t, RValue* r) { return Answer(r, s->path_speed); }
static bool SetPathSpeed(CInstance* s, int32_t, const RValue* v) {
  PathMotion_SetSpeed(s, F32(v));
  return true;
}
static bool GetPathEndAction(CInstance* s, int32_t, RValue* r) { return Answer(r, s->path_endaction); }
// Rounded and stored with no range test, so whatever reads the field has to cope with any integer.
static bool SetPathEndAction(CInstance* s, int32_t, const RValue* v) {
  s->path_endaction = RoundF32(v);
  return true;
}

static bool GetTimelineIndex(CInstance* s, int32_t, RValue* r) { return Answer(r, s->timeline_index); }
// Only the index changes: position, speed, running and loop keep their values, so a script that
// switches time lines must reset the position itself if it wants to start from the beginning.
static bool SetTimelineIndex(CInstance* s, int32_t, const RValue* v) {
  s->timeline_index = RoundF32(v);
  return true;
}
static bool GetTimelineRunning(CInstance* s, int32_t, RValue* r) {
  return Answer(r, s->timeline_running ? 1 : 0);
}
// BuiltinFlag decides what counts as true here and for timeline_loop, not the rounding used for
// solid and visible, so a fraction need not give the same result in both groups.
static bool SetTimelineRunning(CInstance* s, int32_t, const RValue* v) {
  s->timeline_running = BuiltinFlag(v);
  return true;
}
static bool GetTimelineLoop(CInstance* s, int32_t, RValue* r) { return Answer(r, s->timeline_loop ? 1 : 0); }
static bool SetTimelineLoop(CInstance* s, int32_t, const RValue* v) {
  s->timeline_loop = BuiltinFlag(v);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Process-wide values

static bool GetAsyncLoad(CInstance*, int32_t, RValue* r) { return Answer(r, g_BuiltinSeam.asyncLoad); }
// The instance parameter is unnamed in this group because it plays no part: the same value is
// answered whichever instance asks.
static bool GetEventData(CInstance*, int32_t, RValue* r) { return Answer(r, g_BuiltinSeam.eventData); }
// The multisample levels the device found it supports as it started.
static bool GetDisplayAa(CInstance*, int32_t, RValue* r) { return Answer(r, g_D3D.multisampleSupport); }
static bool GetDeltaTime(CInstance*, int32_t, RValue* r) { return Answer(r, (double)FrameStep_DeltaTime()); }
static bool GetWebglEnabled(CInstance*, int32_t, RValue* r) { return Answer(r, 1); }

// ---------------------------------------------------------------------------------------------
// Physics: every value lives in the instance's body, which the physics subsystem owns.

enum PhysicsVar : int32_t {
  // These numbers are handed as they are to the physicsGet and physicsSet services, which must use
  // the same numbering. An entry inserted in the middle shifts all those after it.
  PHY_ROTATION,
  PHY_POSITION_X,
  PHY_POSITION_Y,
  PHY_ANGULAR_VELOCITY,
  PHY_LINEAR_VELOCITY_X,
  PHY_LINEAR_VELOCITY_Y,
  PHY_SPEED_X,
  PHY_SPEED_Y,
  PHY_ANGULAR_DAMPING,
  PHY_LINEAR_DAMPING,
  PHY_BULLET,
  PHY_FIXED_ROTATION,
  PHY_ACTIVE,
  // From here down to the contact values the entries have a getter only.
  PHY_MASS,
  PHY_INERTIA,
  PHY_COM_X,
  PHY_COM_Y,
  PHY_SPEED,
  PHY_DYNAMIC,
  PHY_KINEMATIC,
  PHY_SLEEPING,
  PHY_POSITION_XPREVIOUS,
  PHY_POSITION_YPREVIOUS,
  // PhysicsGet takes this entry and those after it as contact values, which need no body. A new
  // property of the body must therefore go above this line.
  PHY_COLLISION_POINTS,
  PHY_COLLISION_X,
  PHY_COLLISION_Y,
  PHY_COL_NORMAL_X,
  PHY_COL_NORMAL_Y,
  PHY_COUNT
};

// With no service to ask, the answer is that there is no body, so reads of body values fail and
// writes are reported as errors.
static bool PhysicsHasBody(CInstance* s) { return Svc().physicsHasBody && Svc().physicsHasBody(s); }
static bool PhysicsRoomHasWorld() {
  // The service has the last word when it is there; otherwise the current room's physics flag
  // decides, and having no room counts as having no world.
  if (Svc().physicsRoomHasWorld) return Svc().physicsRoomHasWorld();
  return CurrentRoom && CurrentRoom->physics;
}
// Values that convert between metres and pixels need the room's world for its scale.
static bool ConvertsLengths(int32_t which) {
  // A new value measured in lengths has to be listed here, or its reads and writes will skip the
  // test for a world. Contact values are left out because PhysicsGet tests them separately.
  switch (which) {
    case PHY_POSITION_X:
    case PHY_POSITION_Y:
    case PHY_LINEAR_VELOCITY_X:
    case PHY_LINEAR_VELOCITY_Y:
    case PHY_SPEED_X:
    case PHY_SPEED_Y:
    case PHY_SPEED:
    case PHY_COM_X:
    case PHY_COM_Y:
    case PHY_POSITION_XPREVIOUS:
    case PHY_POSITION_YPREVIOUS: return true;
    default: return false;
  }
}

// What a read needs depends on the value: phy_mass needs a body, phy_position_x needs a world and
// a body, and phy_collision_x needs a world only. A missing need returns false without a report
// here, unlike PhysicsSet, which raises its own error.
static bool PhysicsGet(CInstance* s, int32_t which, int32_t index, RValue* r) {
  bool contact = which >= PHY_COLLISION_POINTS;
  if (contact || ConvertsLengths(which)) {
    if (!PhysicsRoomHasWorld()) return false;
  }
  // Contact values pass without a body, so the service can be called for an instance that has
  // none.
  if (!contact && !PhysicsHasBody(s)) return false;
  double d = 0;
  // The service can still refuse after the tests above, for example over the index. The result is
  // then left unwritten, because Answer runs only on success.
  if (!Svc().physicsGet || !Svc().physicsGet(s, which, index, &d)) return false;
  return Answer(r, d);
}

// A refusal is reported here; the write then counts as done, so that the variable access adds no
// failure of its own after the report.
static bool PhysicsSet(CInstance* s, int32_t which, const RValue* v) {
  // The room is tested before the body, so writing phy_position_x with neither present reports the
  // room. Writing phy_bullet in the same place skips this test and reports the object.
  if (ConvertsLengths(which) && !PhysicsRoomHasWorld()) {
    RuntimeError("Can not set any physics properties as physics has not been in this room.");
    return true;
  }
  if (!PhysicsHasBody(s)) {
    RuntimeError(
        "Can not set the physics property for object \"%s\", as physics have not been enabled for this "
        "object.",
        Object_GetName(s->object_index));
    return true;
  }
  // The value goes on as a full double, without the narrowing to a float that most setters above
  // apply.
  if (Svc().physicsSet) Svc().physicsSet(s, which, BuiltinNumber(v));
  return true;
}

// The array index goes through to the service untested, so the range check for it belongs to the
// service.
#define KQ_PHY_R(Name, which) \
  static bool Get##Name(CInstance* s, int32_t i, RValue* r) { return PhysicsGet(s, which, i, r); }
// Built on the read-only macro, so both must stay defined until the last use. The setter drops the
// array index: a physics write always concerns the whole value.
#define KQ_PHY_RW(Name, which) \
  KQ_PHY_R(Name, which)        \
  static bool Set##Name(CInstance* s, int32_t, const RValue* v) { return PhysicsSet(s, which, v); }

KQ_PHY_RW(PhyRotation, PHY_ROTATION)
KQ_PHY_RW(PhyPositionX, PHY_POSITION_X)
KQ_PHY_RW(PhyPositionY, PHY_POSITION_Y)
KQ_PHY_RW(PhyAngularVelocity, PHY_ANGULAR_VELOCITY)
KQ_PHY_RW(PhyLinearVelocityX, PHY_LINEAR_VELOCITY_X)
KQ_PHY_RW(PhyLinearVelocityY, PHY_LINEAR_VELOCITY_Y)
KQ_PHY_RW(PhySpeedX, PHY_SPEED_X)
KQ_PHY_RW(PhySpeedY, PHY_SPEED_Y)
KQ_PHY_RW(PhyAngularDamping, PHY_ANGULAR_DAMPING)
KQ_PHY_RW(PhyLinearDamping, PHY_LINEAR_DAMPING)
KQ_PHY_RW(PhyBullet, PHY_BULLET)
KQ_PHY_RW(PhyFixedRotation, PHY_FIXED_ROTATION)
KQ_PHY_RW(PhyActive, PHY_ACTIVE)
KQ_PHY_R(PhyMass, PHY_MASS)
KQ_PHY_R(PhyInertia, PHY_INERTIA)
KQ_PHY_R(PhyComX, PHY_COM_X)
KQ_PHY_R(PhyComY, PHY_COM_Y)
KQ_PHY_R(PhySpeed, PHY_SPEED)
KQ_PHY_R(PhyDynamic, PHY_DYNAMIC)
KQ_PHY_R(PhyKinematic, PHY_KINEMATIC)
KQ_PHY_R(PhySleeping, PHY_SLEEPING)
KQ_PHY_R(PhyPositionXPrevious, PHY_POSITION_XPREVIOUS)
KQ_PHY_R(PhyPositionYPrevious, PHY_POSITION_YPREVIOUS)
KQ_PHY_R(PhyCollisionPoints, PHY_COLLISION_POINTS)
KQ_PHY_R(PhyCollisionX, PHY_COLLISION_X)
KQ_PHY_R(PhyCollisionY, PHY_COLLISION_Y)
KQ_PHY_R(PhyColNormalX, PHY_COL_NORMAL_X)
KQ_PHY_R(PhyColNormalY, PHY_COL_NORMAL_Y)
#undef KQ_PHY_R
#undef KQ_PHY_RW

// ---------------------------------------------------------------------------------------------

void RegisterInstanceVariables() {
  // Each name is tied to its getter and setter here, and a null setter marks a value that this
  // code offers no way to write. A new variable needs its functions above and a line here.
  BuiltinVariableAdd("x", GetX, SetX);
  BuiltinVariableAdd("y", GetY, SetY);
  BuiltinVariableAdd("xprevious", GetXPrevious, SetXPrevious);
  BuiltinVariableAdd("yprevious", GetYPrevious, SetYPrevious);
  BuiltinVariableAdd("xstart", GetXStart, SetXStart);
  BuiltinVariableAdd("ystart", GetYStart, SetYStart);
  // hspeed, vspeed, direction and speed describe one motion, so writing one of them can change
  // what the other three read.
  BuiltinVariableAdd("hspeed", GetHSpeed, SetHSpeed);
  BuiltinVariableAdd("vspeed", GetVSpeed, SetVSpeed);
  BuiltinVariableAdd("direction", GetDirection, SetDirection);
  BuiltinVariableAdd("speed", GetSpeed, SetSpeed);
  BuiltinVariableAdd("friction", GetFriction, SetFriction);
  BuiltinVariableAdd("gravity", GetGravity, SetGravity);
  BuiltinVariableAdd("gravity_direction", GetGravityDirection, SetGravityDirection);
  BuiltinVariableAdd("object_index", GetObjectIndex, nullptr);
  BuiltinVariableAdd("id", GetId, nullptr);
  BuiltinVariableAdd("alarm", GetAlarm, SetAlarm);
  BuiltinVariableAdd("solid", GetSolid, SetSolid);
  BuiltinVariableAdd("visible", GetVisible, SetVisible);
  BuiltinVariableAdd("persistent", GetPersistent, SetPersistent);
  BuiltinVariableAdd("depth", GetDepth, SetDepth);
  BuiltinVariableAdd("bbox_left", GetBBoxLeft, nullptr);
  BuiltinVariableAdd("bbox_right", GetBBoxRight, nullptr);
  BuiltinVariableAdd("bbox_top", GetBBoxTop, nullptr);
  BuiltinVariableAdd("bbox_bottom", GetBBoxBottom, nullptr);
  BuiltinVariableAdd("sprite_index", GetSpriteIndex, SetSpriteIndex);
  BuiltinVariableAdd("image_index", GetImageIndex, SetImageIndex);
  // Shares its fields with image_index and image_speed: writing it changes the speed and, for
  // values from 0 up, the index as well.
  BuiltinVariableAdd("image_single", GetImageSingle, SetImageSingle);
  BuiltinVariableAdd("image_number", GetImageNumber, nullptr);
  BuiltinVariableAdd("sprite_width", GetSpriteWidth, nullptr);
  BuiltinVariableAdd("sprite_height", GetSpriteHeight, nullptr);
  BuiltinVariableAdd("sprite_xoffset", GetSpriteXOffset, nullptr);
  BuiltinVariableAdd("sprite_yoffset", GetSpriteYOffset, nullptr);
  BuiltinVariableAdd("image_xscale", GetImageXScale, SetImageXScale);
  BuiltinVariableAdd("image_yscale", GetImageYScale, SetImageYScale);
  BuiltinVariableAdd("image_angle", GetImageAngle, SetImageAngle);
  BuiltinVariableAdd("image_alpha", GetImageAlpha, SetImageAlpha);
  BuiltinVariableAdd("image_blend", GetImageBlend, SetImageBlend);
  BuiltinVariableAdd("image_speed", GetImageSpeed, SetImageSpeed);
  BuiltinVariableAdd("mask_index", GetMaskIndex, SetMaskIndex);
  // A script can read which path is followed but not assign it, though position, speed, scale and
  // orientation on the path can be written.
  BuiltinVariableAdd("path_index", GetPathIndex, nullptr);
  BuiltinVariableAdd("path_position", GetPathPosition, SetPathPosition);
  BuiltinVariableAdd("path_positionprevious", GetPathPositionPrevious, SetPathPositionPrevious);
  BuiltinVariableAdd("path_speed", GetPathSpeed, SetPathSpeed);
  BuiltinVariableAdd("path_scale", GetPathScale, SetPathScale);
  BuiltinVariableAdd("path_orientation", GetPathOrientation, SetPathOrientation);
  BuiltinVariableAdd("path_endaction", GetPathEndAction, SetPathEndAction);
  BuiltinVariableAdd("timeline_index", GetTimelineIndex, SetTimelineIndex);
  BuiltinVariableAdd("timeline_position", GetTimelinePosition, SetTimelinePosition);
  BuiltinVariableAdd("timeline_speed", GetTimelineSpeed, SetTimelineSpeed);
  BuiltinVariableAdd("timeline_running", GetTimelineRunning, SetTimelineRunning);
  BuiltinVariableAdd("timeline_loop", GetTimelineLoop, SetTimelineLoop);
  // This and event_data are process-wide, although they stand among the instance values.
  BuiltinVariableAdd("async_load", GetAsyncLoad, nullptr);
  BuiltinVariableAdd("event_data", GetEventData, nullptr);
  BuiltinVariableAdd("phy_rotation", GetPhyRotation, SetPhyRotation);
  BuiltinVariableAdd("phy_position_x", GetPhyPositionX, SetPhyPositionX);
  BuiltinVariableAdd("phy_position_y", GetPhyPositionY, SetPhyPositionY);
  BuiltinVariableAdd("phy_angular_velocity", GetPhyAngularVelocity, SetPhyAngularVelocity);
  BuiltinVariableAdd("phy_linear_velocity_x", GetPhyLinearVelocityX, SetPhyLinearVelocityX);
  BuiltinVariableAdd("phy_linear_velocity_y", GetPhyLinearVelocityY, SetPhyLinearVelocityY);
  BuiltinVariableAdd("phy_speed_x", GetPhySpeedX, SetPhySpeedX);
  BuiltinVariableAdd("phy_speed_y", GetPhySpeedY, SetPhySpeedY);
  BuiltinVariableAdd("phy_angular_damping", GetPhyAngularDamping, SetPhyAngularDamping);
  BuiltinVariableAdd("phy_linear_damping", GetPhyLinearDamping, SetPhyLinearDamping);
  BuiltinVariableAdd("phy_bullet", GetPhyBullet, SetPhyBullet);
  BuiltinVariableAdd("phy_fixed_rotation", GetPhyFixedRotation, SetPhyFixedRotation);
  BuiltinVariableAdd("phy_active", GetPhyActive, SetPhyActive);
  BuiltinVariableAdd("phy_mass", GetPhyMass, nullptr);
  BuiltinVariableAdd("phy_inertia", GetPhyInertia, nullptr);
  BuiltinVariableAdd("phy_com_x", GetPhyComX, nullptr);
  BuiltinVariableAdd("phy_com_y", GetPhyComY, nullptr);
  BuiltinVariableAdd("phy_speed", GetPhySpeed, nullptr);
  BuiltinVariableAdd("phy_dynamic", GetPhyDynamic, nullptr);
  BuiltinVariableAdd("phy_kinematic", GetPhyKinematic, nullptr);
  BuiltinVariableAdd("phy_sleeping", GetPhySleeping, nullptr);
  BuiltinVariableAdd("phy_position_xprevious", GetPhyPositionXPrevious, nullptr);
  BuiltinVariableAdd("phy_position_yprevious", GetPhyPositionYPrevious, nullptr);
  // The five contact values can be read by an instance without a body as long as the room has a
  // world.
  BuiltinVariableAdd("phy_collision_points", GetPhyCollisionPoints, nullptr);
  BuiltinVariableAdd("phy_collision_x", GetPhyCollisionX, nullptr);
  BuiltinVariableAdd("phy_collision_y", GetPhyCollisionY, nullptr);
  BuiltinVariableAdd("phy_col_normal_x", GetPhyColNormalX, nullptr);
  BuiltinVariableAdd("phy_col_normal_y", GetPhyColNormalY, nullptr);
  BuiltinVariableAdd("display_aa", GetDisplayAa, nullptr);
  BuiltinVariableAdd("delta_time", GetDeltaTime, nullptr);
  BuiltinVariableAdd("webgl_enabled", GetWebglEnabled, nullptr);
  // Reading may not give back what was written: with no layer services, assigning 5 stores the id
  // 5 but the variable still reads -1.
  BuiltinVariableAdd("layer", GetLayer, SetLayer);
}
