// The physics built-ins: the world, fixture records, the calling instance's body and joints. Each
// reads its arguments, converts room units to metres with the current room world's scale, and
// calls one operation of the world, the fixture record, the body or the joint registry. Failures are
// non-fatal reports that end the built-in with its result as already set.
#include "physics/physics_builtins.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "world/frame_clock.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_room.h"
#include "physics/physics_checks.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

// Makes the physics engine callable by name: a static table pairs names with functions, and
// RegisterPhysicsFunctions adds each entry to the function table. Small helpers look up the
// record, body, joint or world a call needs and report a missing one, so a function body can
// simply stop. Shapes are scaled when they are set, so a world must exist before a circle, box,
// edge or point is given to a record, and that record is bound afterwards. Numbers pass through
// Physics_ArgFloat, which turns 1e300 into the largest float, about 3.4e38, and keeps the sign.
float Physics_ArgFloat(const RValue* args, int32_t i) {
  float f = ArgFloat(args, i);
  if (!std::isinf(f)) return f;
  // ArgFloat turns what is not finite into 0, so an infinity here is a finite number too large.
  return f > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
}

namespace {

void Number(RValue* result, double v) { ValueMakeReal(result, v); }

constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoJoint = "A joint does not exist";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";

void Report(const char* text) { Physics_ReportError(text); }

// Takes degrees and gives radians: 180 becomes about 3.1416.
float Deg(double degrees) { return Physics_ToRadians(degrees); }

// ---- world ----

BUILTIN(physics_world_create) {
  // A built-in returns nothing, and so does Report, so `return Report(...)` reports and leaves in
  // one statement.
  if (!CurrentRoom) return Report(kNoRoom);
  // The reciprocal is tested along with the scale because drawing divides by it to get from metres
  // back to room units.
  float scale = Physics_ArgFloat(args, 0);
  // A scale that is not a positive number would make every conversion infinite or undefined.
  if (!(scale > 0) || !Physics_ValueOk(scale) || !Physics_ValueOk(1.0 / scale))
    return Report("physics_world_create() The scale must be a positive number");
  // The game's frames a second: the room's speed, in the layer mode the game-speed timer's.
  int32_t speed = FrameClock_GameSpeed();
  // A second call keeps the world and everything in it. Only the scale and speed change; lengths
  // already stored in metres are not converted again here.
  if (auto* w = static_cast<CPhysicsWorld*>(CurrentRoom->physicsWorld)) {
    w->scale = scale;
    w->updateSpeed = speed;
    return;
  }
  CurrentRoom->physicsWorld = new CPhysicsWorld(scale, speed);
}

BUILTIN(physics_world_gravity) {
  if (!CurrentRoom) return Report(kNoRoom);
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return Report(kNoWorld);
  float x = Physics_ArgFloat(args, 0), y = Physics_ArgFloat(args, 1);
  // Gravity goes in as given, without the scale that lengths get.
  w->SetGravity(x, y);
}

BUILTIN(physics_world_update_speed) {
  if (!CurrentRoom) return Report(kNoRoom);
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return Report(kNoWorld);
  // Replaces the speed physics_world_create took from the game. Calling that function again in the
  // same room overwrites this value.
  w->updateSpeed = ArgInt32(args, 0);
}

BUILTIN(physics_world_update_iterations) {
  if (!CurrentRoom) return Report(kNoRoom);
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return Report(kNoWorld);
  w->iterations = ArgInt32(args, 0);
}

BUILTIN(physics_world_draw_debug) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return Report(kNoWorld);
  w->DrawDebug(ArgUInt32(args, 0));
}

BUILTIN(physics_pause_enable) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w)
    return Report("physics_pause_enable() The current room does not have a physics world representation");
  w->paused = ArgBool(args, 0);
}

// ---- fixture records ----

CPhysicsFixture* Record(const RValue* args) {
  // Argument 0 names the record in every built-in that calls this. Null means the report has been
  // made, so callers only have to stop.
  CPhysicsFixture* f = PhysicsFixture_Find(ArgInt32(args, 0));
  if (!f) Report(kNoFixture);
  return f;
}

// The world's scale for a record's lengths; null (with the report) without a world.
CPhysicsWorld* ScaleWorld() {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) Report(kNoWorld);
  return w;
}

// The id passes through an unsigned type, so one with its top bit set still comes out as a
// positive number.
BUILTIN(physics_fixture_create) { Number(result, double(uint32_t(PhysicsFixture_Create()->id))); }

// There is no argument and so no way to switch the flag off here. BindFixture looks at it only
// when the density is not above 0.
BUILTIN(physics_fixture_set_kinematic) {
  if (CPhysicsFixture* f = Record(args)) f->kinematic = true;
}
// Counts only when this record creates the body; binding it to an instance that already has one
// ignores it.
BUILTIN(physics_fixture_set_awake) {
  if (CPhysicsFixture* f = Record(args)) f->awake = ArgBool(args, 1);
}
// A density above 0 also makes the body dynamic. Bad values are not refused here but in
// BindFixture, as with friction and restitution.
BUILTIN(physics_fixture_set_density) {
  if (CPhysicsFixture* f = Record(args)) f->density = Physics_ArgFloat(args, 1);
}
BUILTIN(physics_fixture_set_restitution) {
  if (CPhysicsFixture* f = Record(args)) f->restitution = Physics_ArgFloat(args, 1);
}
BUILTIN(physics_fixture_set_friction) {
  if (CPhysicsFixture* f = Record(args)) f->friction = Physics_ArgFloat(args, 1);
}
// Keeps the low 16 bits and reads them as signed: 65535 becomes -1 and 70000 becomes 4464.
BUILTIN(physics_fixture_set_collision_group) {
  if (CPhysicsFixture* f = Record(args))
    f->groupIndex = int16_t(uint16_t(uint32_t(ArgInt32(args, 1)) & 0xFFFF));
}
// Changes the record alone. A fixture bound earlier had the flag copied into its definition and
// does not follow.
BUILTIN(physics_fixture_set_sensor) {
  if (CPhysicsFixture* f = Record(args)) f->sensor = ArgBool(args, 1);
}
// A negative damping is accepted here but refused by BindFixture when the record is to create a
// body.
BUILTIN(physics_fixture_set_linear_damping) {
  if (CPhysicsFixture* f = Record(args)) f->linearDamping = Physics_ArgFloat(args, 1);
}
BUILTIN(physics_fixture_set_angular_damping) {
  if (CPhysicsFixture* f = Record(args)) f->angularDamping = Physics_ArgFloat(args, 1);
}
BUILTIN(physics_fixture_set_circle_shape) {
  CPhysicsFixture* f = Record(args);
  if (!f) return;
  CPhysicsWorld* w = ScaleWorld();
  if (!w) return;
  // The record holds metres: a radius of 16 at a scale of 0.1 is stored as 1.6, and a later change
  // of scale does not reach it.
  f->SetCircleShape(Physics_ArgFloat(args, 1) * w->scale);
}
BUILTIN(physics_fixture_set_box_shape) {
  CPhysicsFixture* f = Record(args);
  if (!f) return;
  CPhysicsWorld* w = ScaleWorld();
  if (!w) return;
  float hw = Physics_ArgFloat(args, 1), hh = Physics_ArgFloat(args, 2);
  f->SetBoxShape(hw * w->scale, hh * w->scale);
}
BUILTIN(physics_fixture_set_edge_shape) {
  CPhysicsFixture* f = Record(args);
  if (!f) return;
  CPhysicsWorld* w = ScaleWorld();
  if (!w) return;
  float s = w->scale;
  float x1 = Physics_ArgFloat(args, 1), y1 = Physics_ArgFloat(args, 2), x2 = Physics_ArgFloat(args, 3),
        y2 = Physics_ArgFloat(args, 4);
  f->SetEdgeShape(x1 * s, y1 * s, x2 * s, y2 * s);
}
// Takes no points. They follow one at a time through physics_fixture_add_point, and binding needs
// at least three.
BUILTIN(physics_fixture_set_polygon_shape) {
  if (CPhysicsFixture* f = Record(args)) f->SetPolygonShape();
}
// The flag says whether the chain is closed; BuildShapes then makes loops instead of open chains
// with ghost points.
BUILTIN(physics_fixture_set_chain_shape) {
  if (CPhysicsFixture* f = Record(args)) f->SetChainShape(ArgBool(args, 1));
}
BUILTIN(physics_fixture_add_point) {
  CPhysicsFixture* f = Record(args);
  if (!f) return;
  CPhysicsWorld* w = ScaleWorld();
  if (!w) return;
  float x = Physics_ArgFloat(args, 1), y = Physics_ArgFloat(args, 2);
  // AddPoint decides whether the point may join the record; a false answer leads only to the
  // report, and the call has no result to set.
  if (!f->AddPoint(x * w->scale, y * w->scale))
    Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}
BUILTIN(physics_fixture_bind) {
  int32_t fixture = ArgInt32(args, 0), target = ArgInt32(args, 1);
  Number(result, PhysicsFixture_Bind(fixture, self, target, 0, 0));
}
BUILTIN(physics_fixture_bind_ext) {
  int32_t fixture = ArgInt32(args, 0), target = ArgInt32(args, 1);
  float ox = Physics_ArgFloat(args, 2), oy = Physics_ArgFloat(args, 3);
  // The offsets stay in room units on purpose: BindFixture subtracts them from the instance's
  // position before it applies the scale, so scaling them here would shrink them twice.
  Number(result, PhysicsFixture_Bind(fixture, self, target, ox, oy));
}
// Fixtures bound earlier do not depend on the record, because Box2D cloned their shapes and
// DefinitionOf copied the other values.
BUILTIN(physics_fixture_delete) {
  if (!PhysicsFixture_Delete(ArgInt32(args, 0))) Report(kNoFixture);
}

// ---- the calling instance's body ----

CPhysicsObject* Body(CInstance* self) {
  CPhysicsObject* o = PhysicsObjectOf(self);
  // The object can outlast its body, since DestroyBody clears the pointer but leaves the object,
  // so both are tested.
  if (!o || !o->body) {
    Report(kNoBody);
    return nullptr;
  }
  return o;
}

// The body and the world of a force or impulse built-in; the body test comes first.
bool BodyAndWorld(CInstance* self, CPhysicsObject** o, CPhysicsWorld** w) {
  *o = Body(self);
  if (!*o) return false;
  *w = Physics_CurrentWorld();
  if (!*w) {
    Report(kNoWorld);
    return false;
  }
  return true;
}

enum PushKind { kForce, kImpulse, kLocalForce, kLocalImpulse };

// Shared by the four force and impulse built-ins, which differ only in the method called. The
// point is a length and is scaled, while the force is not: at 0.1, the point (200, 50) becomes
// (20, 5) and a force of 10 stays 10.
void Push(CInstance* self, const RValue* args, PushKind kind) {
  CPhysicsObject* o;
  CPhysicsWorld* w;
  if (!BodyAndWorld(self, &o, &w)) return;
  float px = Physics_ArgFloat(args, 0) * w->scale, py = Physics_ArgFloat(args, 1) * w->scale;
  float fx = Physics_ArgFloat(args, 2), fy = Physics_ArgFloat(args, 3);
  switch (kind) {
    case kForce: o->ApplyForce(px, py, fx, fy); break;
    case kImpulse: o->ApplyImpulse(px, py, fx, fy); break;
    case kLocalForce: o->ApplyLocalForce(px, py, fx, fy); break;
    case kLocalImpulse: o->ApplyLocalImpulse(px, py, fx, fy); break;
  }
}

BUILTIN(physics_apply_force) { Push(self, args, kForce); }
BUILTIN(physics_apply_impulse) { Push(self, args, kImpulse); }
BUILTIN(physics_apply_local_force) { Push(self, args, kLocalForce); }
BUILTIN(physics_apply_local_impulse) { Push(self, args, kLocalImpulse); }

// Nothing here is a length, so no world is asked for.
BUILTIN(physics_apply_torque) {
  if (CPhysicsObject* o = Body(self)) o->ApplyTorque(Physics_ArgFloat(args, 0));
}

BUILTIN(physics_apply_angular_impulse) {
  CPhysicsObject* o;
  CPhysicsWorld* w;
  // Unlike torque, this also reports a missing world, although the impulse itself is not scaled.
  if (!BodyAndWorld(self, &o, &w)) return;
  o->ApplyAngularImpulse(Physics_ArgFloat(args, 0));
}

BUILTIN(physics_mass_properties) {
  CPhysicsObject* o;
  CPhysicsWorld* w;
  if (!BodyAndWorld(self, &o, &w)) return;
  float mass = Physics_ArgFloat(args, 0), cx = Physics_ArgFloat(args, 1), cy = Physics_ArgFloat(args, 2),
        inertia = Physics_ArgFloat(args, 3);
  // Only the centre of mass is a length and gets the scale; mass and inertia go through as given.
  o->SetMassProperties(mass, cx * w->scale, cy * w->scale, inertia);
}

BUILTIN(physics_draw_debug) {
  CPhysicsObject* o = PhysicsObjectOf(self);
  // An instance without physics is passed over without a report, unlike in the force built-ins.
  if (!o) return;
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return Report(kNoWorld);
  // The reciprocal leads from metres back to room units: a scale of 0.1 gives a factor of 10.
  o->DebugDraw(1.0f / w->scale);
}

BUILTIN(physics_test_overlap) {
  // Set before the first check, so a failure reads as no overlap.
  Number(result, 0);
  if (!Body(self)) return;
  int32_t obj = ArgInt32(args, 3);
  // With -1 the caller is tested against its own body where it now stands, which tells whether the
  // trial placement still touches it.
  if (obj == -1) obj = self->id;
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return Report(kNoWorld);
  float x = Physics_ArgFloat(args, 0) * w->scale, y = Physics_ArgFloat(args, 1) * w->scale;
  // TestOverlap wants radians. The sign is kept as given, whereas BindFixture negates the image
  // angle.
  float angle = Deg(Physics_ArgFloat(args, 2));
  for (InstanceIterator it(obj, self, other, false); CInstance* inst = it.Current(); it.Next()) {
    if (inst->markedForRemoval || inst->deactivated) continue;
    // One hit is enough. An instance without a body gives false in TestOverlap and the search goes
    // on.
    if (w->TestOverlap(self, inst, x, y, angle)) return Number(result, 1);
  }
}

BUILTIN(physics_remove_fixture) {
  // Stays -1 when no instance reached by the loop has a physics object.
  Number(result, -1);
  if (!Physics_CurrentWorld()) return Report(kNoBindWorld);
  int32_t target = ArgInt32(args, 0), id = ArgInt32(args, 1);
  for (InstanceIterator it(target, self, other, false); CInstance* inst = it.Current(); it.Next()) {
    if (inst->markedForRemoval || inst->deactivated) continue;
    // The same fixture id is tried on each instance, and every try overwrites the result, so the
    // last one with a physics object decides: 1, 0, 1 gives 1.
    if (CPhysicsObject* o = PhysicsObjectOf(inst)) Number(result, o->RemoveFixture(id) ? 1 : 0);
  }
}

enum Material { kFriction, kDensity, kRestitution };

void GetMaterial(RValue* result, CInstance* self, const RValue* args, Material m) {
  // Remains the answer when the caller has no body, after Body has made the report.
  Number(result, -1);
  CPhysicsObject* o = Body(self);
  if (!o) return;
  int32_t id = ArgInt32(args, 0);
  Number(result, m == kFriction  ? o->GetFriction(id)
                 : m == kDensity ? o->GetDensity(id)
                                 : o->GetRestitution(id));
}

void SetMaterial(RValue* result, CInstance* self, const RValue* args, Material m) {
  // On failure the result is left as it came in; no -1 is set first as in GetMaterial.
  CPhysicsObject* o = Body(self);
  if (!o) return;
  int32_t id = ArgInt32(args, 0);
  float v = Physics_ArgFloat(args, 1);
  if (m == kFriction)
    o->SetFriction(id, v);
  else if (m == kDensity)
    o->SetDensity(id, v);
  else
    o->SetRestitution(id, v);
  // The 0 says only that a body was there; how the setter fared with the id is not looked at.
  Number(result, 0);
}

BUILTIN(physics_get_friction) { GetMaterial(result, self, args, kFriction); }
BUILTIN(physics_get_density) { GetMaterial(result, self, args, kDensity); }
BUILTIN(physics_get_restitution) { GetMaterial(result, self, args, kRestitution); }
BUILTIN(physics_set_friction) { SetMaterial(result, self, args, kFriction); }
BUILTIN(physics_set_density) { SetMaterial(result, self, args, kDensity); }
BUILTIN(physics_set_restitution) { SetMaterial(result, self, args, kRestitution); }

// ---- joints ----

CInstance* ResolveInstance(int32_t value, CInstance* self, CInstance* other) {
  // Order matters: -1 and -2 are the caller and the other instance, 100000 and up are instance
  // ids, and what remains is taken as an object index.
  if (value == -1) return self;
  if (value == -2) return other;
  if (value >= 100000) return InstanceById(value);
  CObject* o = ObjectByIndex(value);
  // An object stands for the first instance in its list, descendants included, however many there
  // are. Without one the answer is null, and JointBodies reports the value that failed.
  if (!o || !o->descendantInstances.head) return nullptr;
  return o->descendantInstances.head->instance;
}

// The two bodies of a creation built-in; false after the report.
bool JointBodies(const char* name, CInstance* self, CInstance* other, const RValue* args, CPhysicsObject** a,
                 CPhysicsObject** b) {
  char text[256];
  int32_t ia = ArgInt32(args, 0), ib = ArgInt32(args, 1);
  // The first instance is looked up and reported before the second, so two bad arguments give one
  // report, about the first.
  CInstance* first = ResolveInstance(ia, self, other);
  if (!first) {
    std::snprintf(text, sizeof text, "Unable to find instance: %d", ia);
    Report(text);
    return false;
  }
  CInstance* second = ResolveInstance(ib, self, other);
  if (!second) {
    std::snprintf(text, sizeof text, "Unable to find instance: %d", ib);
    Report(text);
    return false;
  }
  *a = PhysicsObjectOf(first);
  *b = PhysicsObjectOf(second);
  // A missing world explains missing bodies better, so it is reported instead of the instance
  // message when there is none.
  if (!*a || !*b || !(*a)->body || !(*b)->body) {
    if (Physics_CurrentWorld()) {
      std::snprintf(text, sizeof text, "%s: An instance does not have an associated physics representation",
                    name);
      Report(text);
    } else {
      Report(kNoWorld);
    }
    return false;
  }
  return true;
}

// `n` numbers from argument `first` on, read in order: reading them inside one call's argument list
// would read (and report) them from the last to the first.
void ReadFloats(const RValue* args, int32_t first, int32_t n, float* out) {
  for (int32_t i = 0; i < n; i++) out[i] = Physics_ArgFloat(args, first + i);
}

// The world of a creation built-in whose two bodies were found; null after the report.
CPhysicsWorld* JointWorld() {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) Report(kNoWorld);
  return w;
}

BUILTIN(physics_joint_distance_create) {
  Number(result, -1);
  CPhysicsObject *a, *b;
  // Arguments 0 and 1 are consumed here, so the numbers start at 2. The others are read only once
  // the bodies and the world are known, so a failed call stops before it touches them.
  if (!JointBodies("physics_joint_distance_create", self, other, args, &a, &b)) return;
  CPhysicsWorld* w = JointWorld();
  if (!w) return;
  float v[4];
  ReadFloats(args, 2, 4, v);
  bool collide = ArgBool(args, 6);
  // The four numbers go on unscaled, here and in the other joint built-ins.
  Number(result, w->CreateDistanceJoint(a, b, v[0], v[1], v[2], v[3], collide));
}

BUILTIN(physics_joint_rope_create) {
  Number(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_rope_distance_create", self, other, args, &a, &b)) return;
  CPhysicsWorld* w = JointWorld();
  if (!w) return;
  float v[5];
  // Five numbers take arguments 2 to 6, which puts the collide flag at 7.
  ReadFloats(args, 2, 5, v);
  bool collide = ArgBool(args, 7);
  Number(result, w->CreateRopeJoint(a, b, v[0], v[1], v[2], v[3], v[4], collide));
}

BUILTIN(physics_joint_revolute_create) {
  Number(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_revolute_create", self, other, args, &a, &b)) return;
  CPhysicsWorld* w = JointWorld();
  if (!w) return;
  float v[4];
  ReadFloats(args, 2, 4, v);
  // The limit flag lies between the numbers, so reading is split in three to keep to the argument
  // order.
  bool limit = ArgBool(args, 6);
  float maxTorque = Physics_ArgFloat(args, 7), speed = Physics_ArgFloat(args, 8);
  bool motor = ArgBool(args, 9), collide = ArgBool(args, 10);
  // Only v[2] and v[3] are angles and become radians; the motor speed is handed on as given.
  Number(result, w->CreateRevoluteJoint(a, b, v[0], v[1], Deg(v[2]), Deg(v[3]), limit, maxTorque, speed,
                                        motor, collide));
}

BUILTIN(physics_joint_prismatic_create) {
  Number(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_prismatic_create", self, other, args, &a, &b)) return;
  CPhysicsWorld* w = JointWorld();
  if (!w) return;
  float v[6];
  ReadFloats(args, 2, 6, v);
  // Six numbers fill arguments 2 to 7, so the flags and motor values follow from 8 to 12.
  bool limit = ArgBool(args, 8);
  float maxForce = Physics_ArgFloat(args, 9), speed = Physics_ArgFloat(args, 10);
  bool motor = ArgBool(args, 11), collide = ArgBool(args, 12);
  Number(result, w->CreatePrismaticJoint(a, b, v[0], v[1], v[2], v[3], v[4], v[5], limit, maxForce, speed,
                                         motor, collide));
}

BUILTIN(physics_joint_pulley_create) {
  Number(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_pulley_create", self, other, args, &a, &b)) return;
  CPhysicsWorld* w = JointWorld();
  if (!w) return;
  float v[9];
  // Nine numbers from argument 2 end at 10, and the collide flag is 2 + 9 = 11. A change to the
  // count must move the flag too.
  ReadFloats(args, 2, 9, v);
  bool collide = ArgBool(args, 11);
  Number(result, w->CreatePulleyJoint(a, b, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], collide));
}

BUILTIN(physics_joint_wheel_create) {
  Number(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_wheel_create", self, other, args, &a, &b)) return;
  CPhysicsWorld* w = JointWorld();
  if (!w) return;
  float v[4];
  ReadFloats(args, 2, 4, v);
  bool motor = ArgBool(args, 6);
  // A second run of numbers, arguments 7 to 10, because the motor flag at 6 splits them.
  float m[4];
  ReadFloats(args, 7, 4, m);
  bool collide = ArgBool(args, 11);
  Number(result, w->CreateWheelJoint(a, b, v[0], v[1], v[2], v[3], motor, m[0], m[1], m[2], m[3], collide));
}

BUILTIN(physics_joint_gear_create) {
  Number(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_gear_create", self, other, args, &a, &b)) return;
  CPhysicsJoint* j1 = PhysicsJoint_Find(ArgInt32(args, 2));
  CPhysicsJoint* j2 = PhysicsJoint_Find(ArgInt32(args, 3));
  // Both joints are looked up before this test, so one report covers either or both. It comes
  // ahead of the world check.
  if (!j1 || !j2) return Report(kNoJoint);
  CPhysicsWorld* w = JointWorld();
  if (!w) return;
  // The only creation built-in here without a collide flag; argument 4 is its last.
  Number(result, w->CreateGearJoint(a, b, j1, j2, Physics_ArgFloat(args, 4)));
}

BUILTIN(physics_joint_weld_create) {
  Number(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_weld_create", self, other, args, &a, &b)) return;
  CPhysicsWorld* w = JointWorld();
  if (!w) return;
  float v[5];
  ReadFloats(args, 2, 5, v);
  bool collide = ArgBool(args, 7);
  Number(result, w->CreateWeldJoint(a, b, v[0], v[1], v[2], v[3], v[4], collide));
}

BUILTIN(physics_joint_friction_create) {
  Number(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_friction_create", self, other, args, &a, &b)) return;
  CPhysicsWorld* w = JointWorld();
  if (!w) return;
  float v[4];
  ReadFloats(args, 2, 4, v);
  bool collide = ArgBool(args, 6);
  // Same layout as the distance joint: four numbers from 2 to 5, then the flag at 6.
  Number(result, w->CreateFrictionJoint(a, b, v[0], v[1], v[2], v[3], collide));
}

BUILTIN(physics_joint_enable_motor) {
  // The joint is found by its id alone, so no current world is required, in contrast to
  // physics_joint_delete.
  CPhysicsJoint* j = PhysicsJoint_Find(ArgInt32(args, 0));
  if (!j) return Report(kNoJoint);
  j->EnableMotor(ArgBool(args, 1));
}

BUILTIN(physics_joint_get_value) {
  Number(result, -1);
  CPhysicsJoint* j = PhysicsJoint_Find(ArgInt32(args, 0));
  if (!j) return Report(kNoJoint);
  Number(result, j->GetValue(ArgInt32(args, 1)));
}

BUILTIN(physics_joint_set_value) {
  CPhysicsJoint* j = PhysicsJoint_Find(ArgInt32(args, 0));
  if (!j) return Report(kNoJoint);
  // Read into a local first, because C++ does not fix the order in which one call's arguments are
  // evaluated.
  int32_t code = ArgInt32(args, 1);
  j->SetValue(code, Physics_ArgFloat(args, 2));
}

BUILTIN(physics_joint_delete) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return Report(kNoWorld);
  // The id is passed on without a lookup, so nothing is reported here for an unknown joint.
  w->DeleteJoint(ArgInt32(args, 0));
}

}  // namespace

const PhysicsBuiltin* Physics_BuiltinTable(int32_t* count) {
  static const PhysicsBuiltin kTable[] = {
#define P(name, argc) {#name, name, argc, true}
#define I(name, argc) \
  { #name, name, argc, false }
      P(physics_world_create, 1),
      P(physics_world_gravity, 2),
      P(physics_world_update_speed, 1),
      P(physics_world_update_iterations, 1),
      P(physics_world_draw_debug, 1),
      P(physics_pause_enable, 1),
      P(physics_fixture_create, 0),
      P(physics_fixture_set_kinematic, 1),
      P(physics_fixture_set_awake, 2),
      P(physics_fixture_set_density, 2),
      P(physics_fixture_set_restitution, 2),
      P(physics_fixture_set_friction, 2),
      P(physics_fixture_set_collision_group, 2),
      P(physics_fixture_set_sensor, 2),
      P(physics_fixture_set_linear_damping, 2),
      P(physics_fixture_set_angular_damping, 2),
      P(physics_fixture_set_circle_shape, 2),
      P(physics_fixture_set_box_shape, 3),
      P(physics_fixture_set_edge_shape, 5),
      P(physics_fixture_set_polygon_shape, 1),
      P(physics_fixture_set_chain_shape, 2),
      P(physics_fixture_add_point, 3),
      P(physics_fixture_bind, 2),
      P(physics_fixture_bind_ext, 4),
      P(physics_fixture_delete, 1),
      P(physics_apply_force, 4),
      P(physics_apply_impulse, 4),
      P(physics_apply_angular_impulse, 1),
      P(physics_apply_local_force, 4),
      P(physics_apply_local_impulse, 4),
      P(physics_apply_torque, 1),
      P(physics_mass_properties, 4),
      P(physics_draw_debug, 0),
      P(physics_test_overlap, 4),
      P(physics_remove_fixture, 2),
      P(physics_get_friction, 1),
      P(physics_get_density, 1),
      P(physics_get_restitution, 1),
      P(physics_set_friction, 2),
      P(physics_set_density, 2),
      P(physics_set_restitution, 2),
      P(physics_joint_distance_create, 7),
      P(physics_joint_rope_create, 8),
      P(physics_joint_revolute_create, 11),
      P(physics_joint_prismatic_create, 13),
      P(physics_joint_pulley_create, 12),
      P(physics_joint_wheel_create, 12),
      P(physics_joint_gear_create, 5),
      P(physics_joint_weld_create, 8),
      I(physics_joint_friction_create, 7),
      P(physics_joint_enable_motor, 2),
      P(physics_joint_get_value, 2),
      P(physics_joint_set_value, 3),
      P(physics_joint_delete, 1),
#undef P
#undef I
  };
  int32_t particles = 0;
  const PhysicsBuiltin* particleTable = Physics_ParticleBuiltinTable(&particles);
  static std::vector<PhysicsBuiltin> all;
  // Filled on the first call and not changed after, so the returned pointer stays valid and later
  // calls give the same list. The static vector owns it; callers must not free it.
  if (all.empty()) {
    all.assign(std::begin(kTable), std::end(kTable));
    all.insert(all.end(), particleTable, particleTable + particles);
  }
  *count = int32_t(all.size());
  return all.data();
}

void RegisterPhysicsFunctions() {
  int32_t count = 0;
  const PhysicsBuiltin* table = Physics_BuiltinTable(&count);
  // The particle built-ins come after the physics ones in the same list, so this single loop
  // registers both.
  for (int32_t i = 0; i < count; i++) Function_Add(table[i].name, table[i].fn, table[i].argc, table[i].pure);
}
