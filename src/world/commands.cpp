/*
 * Carries out what a game asks of its instances and rooms: creating, changing, destroying, finding
 * and moving instances, and choosing what runs next. Instance commands wrap a change of state in
 * the events that belong to it, while room and game commands leave their request in NewRoom. Shape
 * queries hand a test function to one shared walk over the target's candidates. Placement tests
 * move the instance to the tested point, test there and move it back, and the contact, outside and
 * bounce moves are built on them. Layer and screen work goes through optional callbacks, checked
 * before use.
 */
#include "world/commands.h"

#include <cmath>
#include <cstdio>

#include "core/console.h"
#include "core/runtime_error.h"
#include "world/collision.h"
#include "world/debug_tag.h"
#include "world/error_report.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/object.h"
#include "world/path_motion.h"
#include "world/program_state.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"

static CommandServices s_services;

void Commands_SetServices(const CommandServices* services) {
  // The struct is copied, so the caller's own may go away afterwards. Null puts back the defaults.
  s_services = services ? *services : CommandServices{};
}
const CommandServices& Commands_Services() { return s_services; }

// A message followed by a number, reported through the event dispatcher's error report.
static void ReportNumber(const char* text, int32_t number, bool fatal) {
  // A message too long for the buffer is cut to 511 characters, which may drop the number at its
  // end.
  char buffer[512];
  snprintf(buffer, sizeof buffer, "%s%d", text, number);
  Event_ReportError(buffer, fatal);
}

// ---------------------------------------------------------------------------------------------
// Instance lifetime

static CInstance* Created(CInstance* inst) {
  // The created flag is set after both events, so code they run still finds it as it was. The
  // instance is returned even when its own create event destroyed it, so a caller may receive one
  // whose destroyed flag is set.
  PerformInstanceEvent(inst, inst, EV_PRE_CREATE, 0);
  PerformInstanceEvent(inst, inst, EV_CREATE, 0);
  inst->created = true;
  return inst;
}

static bool CanCreate(int32_t object) {
  // A missing object is reported as a non-fatal error, but a missing room makes creation fail
  // without a message.
  if (!Object_Exists(object)) {
    ReportNumber("Creating instance for non-existing object: ", object, false);
    return false;
  }
  return CurrentRoom != nullptr;
}

CInstance* Command_InstanceCreate(int32_t object, float x, float y) {
  if (!CanCreate(object)) return nullptr;
  return Created(CurrentRoom->CreateInstance(x, y, object));
}

CInstance* Command_InstanceCreateDepth(int32_t object, float x, float y, int32_t depth) {
  if (!CanCreate(object)) return nullptr;
  return Created(CurrentRoom->CreateInstanceDepth(x, y, depth, object));
}

static CInstance* CreateOnLayer(int32_t object, float x, float y, int32_t layer) {
  if (!CanCreate(object)) return nullptr;
  CInstance* inst = CurrentRoom->CreateInstance(x, y, object);
  // The layer is set before the events run, so the create event already finds the instance on it.
  // Without the callback the instance stays where CreateInstance put it.
  if (s_services.placeOnLayer) s_services.placeOnLayer(inst, layer);
  return Created(inst);
}

CInstance* Command_InstanceCreateLayer(int32_t object, float x, float y, int32_t layer) {
  // Without the callback no layer counts as existing. This form only writes a console line and
  // returns null, whereas the form by name raises a runtime error.
  if (!s_services.layerExistsById || !s_services.layerExistsById(layer)) {
    ReleaseConsole->Output("Specified layer does not exist");
    return nullptr;
  }
  return CreateOnLayer(object, x, y, layer);
}

CInstance* Command_InstanceCreateLayerName(int32_t object, float x, float y, const char* name) {
  // A missing callback, a null name and a negative answer all count as "not found".
  int32_t layer = s_services.layerFindByName && name ? s_services.layerFindByName(name) : -1;
  if (layer < 0) {
    RuntimeError("instance_create_layer :: specified layer \"%s\" does not exist", name ? name : "");
    return nullptr;
  }
  return CreateOnLayer(object, x, y, layer);
}

void Command_InstanceDestroy(CInstance* inst) {
  if (!inst || inst->destroyed) return;
  // Set before the events, so a destroy event that destroys its own instance again returns at the
  // check above and the events run once.
  inst->destroyed = true;
  PerformInstanceEvent(inst, inst, EV_DESTROY, 0);
  PerformInstanceEvent(inst, inst, EV_CLEANUP, 0);
  // Set only after both events: queries test this flag and not destroyed, so the instance can
  // still be found by code in its own destroy and cleanup events. It is not unlinked here, which
  // lets walks over the active list go on.
  inst->markedForRemoval = true;
  RoomDestroyCount++;
}

void Command_InstanceChange(CInstance* inst, int32_t object, bool performEvents) {
  if (!inst) return;
  if (!Object_Exists(object)) {
    ReportNumber("Asking to change into non-existing object: ", object, false);
    return;
  }
  // Changing to the object it already has does nothing, not even the events.
  if (object == inst->object_index) return;
  // Destroy and cleanup run while the instance still has its old object, pre-create and create
  // once it has the new one. The check keeps the first pair from running twice on an instance
  // whose destruction has begun.
  if (performEvents && !inst->destroyed) {
    PerformInstanceEvent(inst, inst, EV_DESTROY, 0);
    PerformInstanceEvent(inst, inst, EV_CLEANUP, 0);
  }
  inst->ChangeObject(object);
  if (performEvents) {
    PerformInstanceEvent(inst, inst, EV_PRE_CREATE, 0);
    PerformInstanceEvent(inst, inst, EV_CREATE, 0);
  }
}

void Command_SetSprite(CInstance* inst, int32_t sprite) {
  if (!inst) return;
  if (!Geometry_SpriteExists(sprite)) {
    ReportNumber("Setting instance to non-existing sprite: ", sprite, false);
    return;
  }
  inst->SetSpriteIndex(sprite);
}

static CInstance* ActiveHead() { return CurrentRoom ? CurrentRoom->active.head : nullptr; }

void Command_PositionDestroy(float x, float y) {
  for (CInstance* inst = ActiveHead(); inst;) {
    CInstance* next = inst->next;  // the destroy event may create instances; none leaves the list now
    if (!inst->destroyed && Instance_CollisionPoint(inst, x, y, true)) Command_InstanceDestroy(inst);
    inst = next;
  }
}

void Command_PositionChange(float x, float y, int32_t object, bool performEvents) {
  // Checked once before the walk, so a bad index gives one report and not one for each instance
  // under the point.
  if (!Object_Exists(object)) {
    ReportNumber("Asking to change into non-existing object: ", object, false);
    return;
  }
  for (CInstance* inst = ActiveHead(); inst;) {
    CInstance* next = inst->next;
    if (Instance_CollisionPoint(inst, x, y, true)) Command_InstanceChange(inst, object, performEvents);
    inst = next;
  }
}

int32_t Command_InstanceNumber(int32_t target) {
  int32_t n = 0;
  if (target == -3) {
    for (CInstance* inst = ActiveHead(); inst; inst = inst->next) n += inst->IsLive();
    return n;
  }
  if (target >= OBJECT_INDEX_LIMIT) {
    CInstance* inst = InstanceById(target);
    return inst && inst->IsLive() ? 1 : 0;
  }
  CObject* o = ObjectByIndex(target);
  if (!o) return 0;
  for (ObjectInstanceNode* node = o->descendantInstances.head; node; node = node->next)
    n += node->instance->IsLive();
  // Instances in the object-change list are counted on top of those in the node list, and only
  // when their object is exactly the target, not a descendant of it. Empty places in the array are
  // skipped.
  int32_t count = 0;
  CInstance** changes = Instance_ObjectChanges(&count);
  for (int32_t i = 0; i < count; i++)
    if (changes[i] && changes[i]->object_index == target && changes[i]->IsLive()) n++;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Rooms and the game

static void Transition() { g_RunnerGlobals.transitionKind = 0; }

// Once an error has ended the game, its end request stands: the code that goes on after the error
// (a built-in with the 0 its argument reader gave, the rest of the event) changes no room and
// neither restarts nor ends the game another way.
static bool EndedByError() { return ErrorAbort != 0; }

void Command_RoomGoto(int32_t room) {
  if (EndedByError()) return;
  // A later request simply replaces an earlier one: going to a room after Command_GameEnd
  // overwrites its -100. For a room that does not exist, -400 is written after the report, so the
  // bad number does not remain.
  NewRoom = room;
  Transition();
  if (!Room_Exists(room)) {
    ReportNumber("Unexisting room number: ", room, true);
    NewRoom = -400;
  }
}

void Command_RoomGotoPrevious() {
  if (EndedByError()) return;
  // Tested first, so Room_Previous is not asked for a room before the first. The ordinary case
  // goes on through Command_RoomGoto and its checks.
  if (CurrentRoomIndex == Room_First()) {
    Event_ReportError("Moving to previous room before the first room.", true);
    NewRoom = -400;
    return;
  }
  Command_RoomGoto(Room_Previous(CurrentRoomIndex));
}

void Command_RoomGotoNext() {
  if (EndedByError()) return;
  if (CurrentRoomIndex == Room_Last()) {
    Event_ReportError("Moving to next room after the last room.", true);
    NewRoom = -400;
    return;
  }
  Command_RoomGoto(Room_Next(CurrentRoomIndex));
}

void Command_RoomRestart() { Command_RoomGoto(CurrentRoomIndex); }

void Command_GameEnd() {
  if (!EndedByError()) NewRoom = -100;
}

void Command_GameRestart() {
  if (EndedByError()) return;
  NewRoom = -200;
  DebugTag(2, "Game restarted");
}

// ---------------------------------------------------------------------------------------------
// Queries: a linear walk of the target's candidates

typedef bool (*ShapeTest)(CInstance* candidate, const void* context);

static bool Candidate(CInstance* inst, CInstance* self, bool notMe) {
  // With a null self, notMe excludes nobody. The destroyed flag is not looked at, so an instance
  // in the middle of its destroy event is still a candidate.
  return !inst->markedForRemoval && !inst->deactivated && !(notMe && inst == self);
}

static CInstance* FindFirst(int32_t target, CInstance* self, bool notMe, ShapeTest test,
                            const void* context) {
  // The answer is the first match in list order, not the nearest, and the walk stops there. A
  // target of -3 walks the active list, one from OBJECT_INDEX_LIMIT up is a single instance's id,
  // and other non-negative values name an object.
  if (target == -3) {
    for (CInstance* inst = ActiveHead(); inst; inst = inst->next)
      if (Candidate(inst, self, notMe) && test(inst, context)) return inst;
    return nullptr;
  }
  if (target >= OBJECT_INDEX_LIMIT) {
    if (notMe && self && self->id == target) return nullptr;
    CInstance* inst = InstanceById(target);
    return inst && Candidate(inst, self, notMe) && test(inst, context) ? inst : nullptr;
  }
  // Negative targets other than -3 are not looked up and find nothing.
  CObject* o = target >= 0 ? ObjectByIndex(target) : nullptr;
  if (!o) return nullptr;
  for (ObjectInstanceNode* node = o->descendantInstances.head; node; node = node->next)
    if (Candidate(node->instance, self, notMe) && test(node->instance, context)) return node->instance;
  return nullptr;
}

// Passed to the tests as an untyped pointer, so a test that casts to it must be given one. It
// lives on the caller's stack and is needed only while FindFirst runs.
struct ShapeQuery {
  float x1, y1, x2, y2;
  bool precise;
};

static bool PointTest(CInstance* inst, const void* c) {
  const ShapeQuery* q = static_cast<const ShapeQuery*>(c);
  return Instance_CollisionPoint(inst, q->x1, q->y1, q->precise);
}
static bool RectangleTest(CInstance* inst, const void* c) {
  const ShapeQuery* q = static_cast<const ShapeQuery*>(c);
  return Instance_CollisionRectangle(inst, q->x1, q->y1, q->x2, q->y2, q->precise);
}
static bool EllipseTest(CInstance* inst, const void* c) {
  const ShapeQuery* q = static_cast<const ShapeQuery*>(c);
  return Instance_CollisionEllipse(inst, q->x1, q->y1, q->x2, q->y2, q->precise);
}
static bool LineTest(CInstance* inst, const void* c) {
  const ShapeQuery* q = static_cast<const ShapeQuery*>(c);
  return Instance_CollisionLine(inst, q->x1, q->y1, q->x2, q->y2, q->precise);
}

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise,
                                  bool notMe) {
  ShapeQuery q = {x, y, x, y, precise};
  return FindFirst(target, self, notMe, PointTest, &q);
}

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe) {
  ShapeQuery q = {x1, y1, x2, y2, precise};
  return FindFirst(target, self, notMe, RectangleTest, &q);
}

CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe) {
  ShapeQuery q = {x1, y1, x2, y2, precise};
  return FindFirst(target, self, notMe, EllipseTest, &q);
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe) {
  ShapeQuery q = {x1, y1, x2, y2, precise};
  return FindFirst(target, self, notMe, LineTest, &q);
}

CInstance* Command_InstancePosition(float x, float y, int32_t target) {
  // There is no self to leave out, so an instance asking about its own position can get itself
  // back.
  ShapeQuery q = {x, y, x, y, true};
  return FindFirst(target, nullptr, false, PointTest, &q);
}

bool Command_PositionMeeting(float x, float y, int32_t target) {
  return Command_InstancePosition(x, y, target);
}

static CInstance* ByDistance(float x, float y, int32_t target, bool nearest) {
  // Instance ids are not handled here: such a target gives null even when the instance exists.
  if (target >= OBJECT_INDEX_LIMIT) return nullptr;
  CInstance* best = nullptr;
  // The start values let the first candidate win: squared distances are never negative, so even 0
  // beats -1 for the furthest. With no candidates the result stays null.
  float bestDistance = nearest ? 3.4028235e38f : -1.0f;
  auto consider = [&](CInstance* inst, bool roundFirst) {
    if (inst->markedForRemoval || inst->deactivated) return;
    double dx = (double)inst->x - x, dy = (double)inst->y - y;
    double d = dx * dx + dy * dy;
    // The best distance is kept as a float, so this decides ties. Two instances 4096 across and 1
    // down have d = 16777217, kept as 16777216. Rounded first, the second is equal and the earlier
    // one stays; unrounded, 16777217 > 16777216 and the furthest search over -3 takes the later
    // one.
    if (roundFirst) d = (float)d;
    if (nearest ? d < bestDistance : d > bestDistance) {
      bestDistance = (float)d;
      best = inst;
    }
  };
  if (target == -3) {
    for (CInstance* inst = ActiveHead(); inst; inst = inst->next) consider(inst, false);
  } else if (CObject* o = target >= 0 ? ObjectByIndex(target) : nullptr) {
    for (ObjectInstanceNode* node = o->descendantInstances.head; node; node = node->next)
      consider(node->instance, true);
  }
  return best;
}

CInstance* Command_InstanceNearest(float x, float y, int32_t target) {
  return ByDistance(x, y, target, true);
}
CInstance* Command_InstanceFurthest(float x, float y, int32_t target) {
  return ByDistance(x, y, target, false);
}

static bool MeetsSelf(CInstance* inst, const void* self) {
  // Tests against self where it stands now, so the caller must have moved it to the tested point
  // first. The cast only undoes the const of the context pointer.
  return Collision_Instance(inst, const_cast<CInstance*>(static_cast<const CInstance*>(self)), true);
}

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target) {
  if (!self) return nullptr;
  float ox = self->x, oy = self->y;
  // The instance really moves for the length of the search, so the tests see it at the new place.
  // The single exit below puts it back, hit or not.
  self->SetPosition(x, y);
  CInstance* hit = FindFirst(target, self, false, MeetsSelf, self);
  self->SetPosition(ox, oy);
  return hit;
}

bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y) {
  return Command_InstancePlace(self, x, y, target) != nullptr;
}

static bool PlaceClear(CInstance* self, float x, float y, bool solidOnly) {
  // No instance means nothing can be in the way, in line with Command_PlaceMeeting, which answers
  // false for null.
  if (!self) return true;
  float ox = self->x, oy = self->y;
  self->SetPosition(x, y);
  bool clear = true;
  for (CInstance* inst = ActiveHead(); inst && clear; inst = inst->next) {
    // The cheap flags are tested before the collision itself, and the walk ends at the first
    // obstacle. Leaving by the loop condition instead of a return makes sure the old position is
    // restored.
    if (inst->deactivated || Collision_IsExcluded(inst)) continue;
    if (solidOnly && !inst->solid) continue;
    if (Collision_Instance(inst, self, true)) clear = false;
  }
  self->SetPosition(ox, oy);
  return clear;
}

bool Command_PlaceEmpty(CInstance* self, float x, float y) { return PlaceClear(self, x, y, false); }
bool Command_PlaceFree(CInstance* self, float x, float y) { return PlaceClear(self, x, y, true); }

// ---------------------------------------------------------------------------------------------
// Motion

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap) {
  float x = self->x, y = self->y;
  // In the default rounding mode halves go to the even multiple: with a snap of 16, x = 8 gives 0,
  // 24 gives 32 and 40 also gives 32. A snap of 0 or less leaves that axis alone.
  if (hsnap > 0) x = (float)(std::nearbyint((double)x / hsnap) * hsnap);
  if (vsnap > 0) y = (float)(std::nearbyint((double)y / vsnap) * vsnap);
  self->SetPosition(x, y);
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
  // The offset to the point is first set as the speed's two parts, which gives the heading. The
  // speed comes last, or the distance to the point would remain as the speed.
  Motion_SetHSpeed(self, (float)((double)x - self->x));
  Motion_SetVSpeed(self, (float)((double)y - self->y));
  Motion_SetSpeed(self, speed);
}

void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical) {
  if (!CurrentRoom) return;
  float wm = 0, hm = 0;
  CollisionSpriteInfo s;
  // Without a sprite both margins stay 0 and the instance wraps at the room's bare edges.
  if (Geometry_SpriteInfo(self->sprite_index, &s)) {
    wm = (float)((double)s.width * self->image_xscale);
    hm = (float)((double)s.height * self->image_yscale);
  }
  double w = CurrentRoom->width, h = CurrentRoom->height;
  if (horizontal) {
    // In a room 640 wide with a sprite 32 wide at scale 1, x = -5 moving left becomes 640 - 5 + 32
    // = 667, and x = 640 moving right becomes -32. Both places lie outside the room, so the sign
    // of the speed is tested to keep the next call from sending the instance straight back.
    if (self->hspeed < 0 && self->x < 0)
      self->SetPosition((float)(w + self->x + wm), self->y);
    else if (self->hspeed > 0 && self->x >= w)
      self->SetPosition((float)(self->x - w - wm), self->y);
  }
  if (vertical) {
    // Reads x again after the horizontal wrap, so an instance leaving through a corner wraps on
    // both axes.
    if (self->vspeed < 0 && self->y < 0)
      self->SetPosition(self->x, (float)(h + self->y + hm));
    else if (self->vspeed > 0 && self->y >= h)
      self->SetPosition(self->x, (float)(self->y - h - hm));
  }
}

int32_t Command_MoveSteps(float maximum) { return maximum > 0 ? Geometry_Round(maximum) : 1000; }

static bool Free(CInstance* self, float x, float y, bool all) {
  return all ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y);
}

void Command_MoveContact(CInstance* self, float direction, float maximum, bool all) {
  int32_t n = Command_MoveSteps(maximum);
  float r = Motion_Radians(direction);
  // One step is one unit long. The sine is negated because y grows downwards while angles turn
  // counter-clockwise.
  float dx = (float)std::cos((double)r), dy = (float)-std::sin((double)r);
  if (!Free(self, self->x, self->y, all)) return;
  for (int32_t i = 0; i < n; i++) {
    // Each point is tested before the instance moves there, so it ends at the last free point,
    // less than one further step from being blocked. If it is blocked at the start it does not
    // move at all.
    float nx = self->x + dx, ny = self->y + dy;
    if (!Free(self, nx, ny, all)) return;
    self->SetPosition(nx, ny);
  }
}

void Command_MoveOutside(CInstance* self, float direction, float maximum, bool all) {
  int32_t n = Command_MoveSteps(maximum);
  float r = Motion_Radians(direction);
  float dx = (float)std::cos((double)r), dy = (float)-std::sin((double)r);
  if (Free(self, self->x, self->y, all)) return;
  for (int32_t i = 0; i < n; i++) {
    // Moves first and tests afterwards, the reverse of Command_MoveContact, so it ends at the
    // first free point. If none turns up in n steps, it stays at the last point tried.
    self->SetPosition(self->x + dx, self->y + dy);
    if (Free(self, self->x, self->y, all)) return;
  }
}

// The free test at the point one step of the current speed along direction d (degrees).
static bool FreeAlong(CInstance* self, double d, bool all) {
  // At speed 0 every direction tests the instance's own position.
  float r = Motion_Radians((float)d);
  float x = (float)(self->x + std::cos((double)r) * self->speed);
  float y = (float)(self->y - std::sin((double)r) * self->speed);
  return Free(self, x, y, all);
}

void Command_MoveBounce(CInstance* self, bool advanced, bool all) {
  bool collided = false;
  // An instance already overlapping goes back to its previous position, and the tests below start
  // from there. In the advanced case this alone is enough to make it turn.
  if (!Free(self, self->x, self->y, all)) {
    self->SetPosition(self->xprevious, self->yprevious);
    collided = true;
  }
  if (advanced) {
    double base = std::nearbyint((double)self->direction / 10.0) * 10.0;
    double d = base, e = base;
    // Searches away from the rounded heading in steps of 10 degrees, one side after the other, for
    // the first free direction on each. The heading itself is not tested. When a side has none,
    // its angle ends 350 degrees away.
    for (int32_t i = 1; i <= 35; i++) {
      d = base - 10.0 * i;
      if (FreeAlong(self, d, all)) break;
      collided = true;
    }
    for (int32_t i = 1; i <= 35; i++) {
      e = base + 10.0 * i;
      if (FreeAlong(self, e, all)) break;
      collided = true;
    }
    // Mirrors the heading in the surface between the two free directions. Heading 300 onto a flat
    // floor that blocks 190 to 350 finds d = 180 and e = 360, giving 360 + 180 + 180 - 300 = 420,
    // the same heading as 60.
    if (collided) Motion_SetDirection(self, (float)(e + d + 180.0 - base));
    return;
  }
  float x = self->x, y = self->y, hs = self->hspeed, vs = self->vspeed;
  // All three tests use the speeds from before the bounce and finish before either is changed. The
  // diagonal result matters only when each axis alone is free, as at an outer corner, and then
  // both speeds are reversed.
  bool fx = Free(self, x + hs, y, all);
  bool fy = Free(self, x, y + vs, all);
  bool fxy = Free(self, x + hs, y + vs, all);
  if (!fx) {
    Motion_SetHSpeed(self, -hs);
    if (!fy) Motion_SetVSpeed(self, -vs);
  } else if (!fy) {
    Motion_SetVSpeed(self, -vs);
  } else if (!fxy) {
    Motion_SetHSpeed(self, -hs);
    Motion_SetVSpeed(self, -vs);
  }
}

// ---------------------------------------------------------------------------------------------

bool Command_ScreenSave(const char* fileName) {
  if (!fileName || !*fileName) {
    Event_ReportError("Trying to save screen to empty image file name.", false);
    return false;
  }
  // Without the callback the answer is false and nothing is reported.
  return s_services.saveScreen && s_services.saveScreen(fileName);
}
