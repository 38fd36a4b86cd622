// Where the runner core meets physics: worlds of runtime rooms, bodies of instances of objects
// that use physics, the motion phase, and the physics built-in variables.
#include <cmath>
#include <cstdio>

#include "gamedata/game_header.h"
#include "world/builtin_variables_services.h"
#include "world/error_report.h"
#include "world/frame_clock.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_hooks.h"
#include "world/run_room.h"
#include "assets/sprite.h"
#include "physics/physics_checks.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_runner.h"
#include "physics/physics_world.h"

namespace {

// Steps a second for the per-step speeds: the room's speed, in the layer mode the game-speed timer's
// rate. 0 when the game is stopped (game_set_speed(0)): a step then has no length in seconds.
double StepsPerSecond() {
  if (g_GameHeader.layerMode) return g_GameSpeedTimer.GetFPS() > 0 ? g_GameSpeedTimer.GetFPS() : 0;
  return CurrentRoom ? CurrentRoom->speed : 30;
}
// Metres a second, on one axis or as a length, to pixels a step.
double PerStep(double metresPerSecond, float inverse) {
  const double steps = StepsPerSecond();
  // With a scale of 0.1 metres a pixel inverse is 10, so 6 metres a second at 30 steps a second is
  // 6 * 10 / 30 = 2 pixels a step. A stopped game gives 0 instead of a division by zero.
  return steps > 0 ? metresPerSecond * inverse / steps : 0;
}

// ---- the built-in variables ----

enum : int32_t {
  // Get and Set receive these values as a plain int32_t, so renumbering them changes what a
  // caller's number means. The order matters too: Get treats everything from kCollisionPoints on
  // as contact data, so a new body variable belongs before it.
  kRotation,
  kPositionX,
  kPositionY,
  kAngularVelocity,
  kLinearVelocityX,
  kLinearVelocityY,
  kSpeedX,
  kSpeedY,
  kAngularDamping,
  kLinearDamping,
  kBullet,
  kFixedRotation,
  kActive,
  kMass,
  kInertia,
  kComX,
  kComY,
  kSpeed,
  kDynamic,
  kKinematic,
  kSleeping,
  kPositionXPrevious,
  kPositionYPrevious,
  kCollisionPoints,
  kCollisionX,
  kCollisionY,
  kColNormalX,
  kColNormalY
};

bool HasBody(CInstance* self) {
  CPhysicsObject* o = PhysicsObjectOf(self);
  return o && o->body;
}

bool RoomHasWorld() { return Physics_CurrentWorld() != nullptr; }

// Returns false with *out untouched when there is nothing to read: no world for the contact
// variables, no body for the others. Only the contact coordinates and normals use index.
bool Get(CInstance* self, int32_t which, int32_t index, double* out) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  // World scale is metres a pixel, so 0.1 gives 10 pixels a metre. Without a current world the
  // factor is 1 and lengths stay in metres.
  float inverse = w ? 1.0f / w->scale : 1.0f;
  if (which >= kCollisionPoints) {
    if (!w) return false;
    float x = 0, y = 0;
    switch (which) {
      case kCollisionPoints: *out = w->GetContactPointCount(self); return true;
      case kCollisionX:
        // Both coordinates are fetched and one is kept. They go out as the world gives them,
        // without the multiplication by inverse that body positions get below.
        if (!w->GetContactPoint(self, index, &x, &y)) return false;
        *out = x;
        return true;
      case kCollisionY:
        if (!w->GetContactPoint(self, index, &x, &y)) return false;
        *out = y;
        return true;
      case kColNormalX:
        if (!w->GetContactNormal(self, index, &x, &y)) return false;
        *out = x;
        return true;
      case kColNormalY:
        if (!w->GetContactNormal(self, index, &x, &y)) return false;
        *out = y;
        return true;
      default: return false;
    }
  }
  CPhysicsObject* o = PhysicsObjectOf(self);
  if (!o || !o->body) return false;
  b2Body* b = o->body;
  switch (which) {
    case kRotation: *out = Physics_ToDegrees(b->GetAngle()); return true;
    case kPositionX: *out = b->GetPosition().x * inverse; return true;
    case kPositionY: *out = b->GetPosition().y * inverse; return true;
    case kAngularVelocity: *out = Physics_ToDegrees(b->GetAngularVelocity()); return true;
    case kLinearVelocityX: *out = b->GetLinearVelocity().x * inverse; return true;
    case kLinearVelocityY: *out = b->GetLinearVelocity().y * inverse; return true;
    // Pixels a step, where the linear velocity above is pixels a second: at scale 0.1 and 30 steps
    // a second, 3 metres a second reads as 30 there and as 1 here.
    case kSpeedX: *out = PerStep(b->GetLinearVelocity().x, inverse); return true;
    case kSpeedY: *out = PerStep(b->GetLinearVelocity().y, inverse); return true;
    case kAngularDamping: *out = b->GetAngularDamping(); return true;
    case kLinearDamping: *out = b->GetLinearDamping(); return true;
    case kBullet: *out = b->IsBullet() ? 1 : 0; return true;
    case kFixedRotation: *out = b->IsFixedRotation() ? 1 : 0; return true;
    case kActive: *out = b->IsEnabled() ? 1 : 0; return true;
    case kMass: *out = b->GetMass(); return true;
    case kInertia: *out = b->GetInertia(); return true;
    case kComX: *out = b->GetWorldCenter().x * inverse; return true;
    case kComY: *out = b->GetWorldCenter().y * inverse; return true;
    case kSpeed: *out = PerStep(b->GetLinearVelocity().Length(), inverse); return true;
    case kDynamic: *out = b->GetType() == b2_dynamicBody ? 1 : 0; return true;
    case kKinematic: *out = b->GetType() == b2_kinematicBody ? 1 : 0; return true;
    case kSleeping: *out = b->IsAwake() ? 0 : 1; return true;
    case kPositionXPrevious: *out = o->previousX * inverse; return true;
    case kPositionYPrevious: *out = o->previousY * inverse; return true;
    default: return false;
  }
}

// Box2D locks its world while it steps, contact callbacks included, and bodies must not be
// restructured then. A change asked for at such a time is reported and dropped, not postponed.
bool Unlocked(b2Body* b) {
  if (!b->GetWorld()->IsLocked()) return true;
  Physics_ReportRefusal("IsLocked() == false");
  return false;
}

// Writes to an instance without a body are ignored silently, and so are writes to variables that
// have no case here, such as mass, centre of mass, total speed and the contact data.
void Set(CInstance* self, int32_t which, double v) {
  CPhysicsObject* o = PhysicsObjectOf(self);
  if (!o || !o->body) return;
  b2Body* b = o->body;
  CPhysicsWorld* w = Physics_CurrentWorld();
  float scale = w ? w->scale : 1.0f;
  float f = float(v);
  const char* why = nullptr;
  switch (which) {
    case kRotation: o->SetRotation(f); break;
    // The setter takes both axes, so the other one is read back from the body, already in metres,
    // and stays as it was. At scale 0.1, writing 100 pixels passes 10 metres.
    case kPositionX: o->SetPosition(float(v * scale), b->GetPosition().y); break;
    case kPositionY: o->SetPosition(b->GetPosition().x, float(v * scale)); break;
    case kAngularVelocity: o->SetAngularVelocity(f); break;
    case kLinearVelocityX: o->SetLinearVelocity(float(v * scale), b->GetLinearVelocity().y); break;
    case kLinearVelocityY: o->SetLinearVelocity(b->GetLinearVelocity().x, float(v * scale)); break;
    // The reverse of PerStep: 2 pixels a step at scale 0.1 and 30 steps a second becomes 6 metres
    // a second. When the game is stopped the product is 0, so the write halts the body on this
    // axis.
    case kSpeedX: o->SetLinearVelocity(float(v * scale * StepsPerSecond()), b->GetLinearVelocity().y); break;
    case kSpeedY: o->SetLinearVelocity(b->GetLinearVelocity().x, float(v * scale * StepsPerSecond())); break;
    case kAngularDamping:
      // The engine takes only a finite damping of 0 or more.
      if (!(f >= 0) || !Physics_ValueOk(f))
        return Physics_ReportRefusal("b2IsValid(angularDamping) && angularDamping >= 0.0f");
      b->SetAngularDamping(f);
      break;
    case kLinearDamping:
      // Written as !(f >= 0) and not f < 0 so that NaN, which fails every comparison, is refused
      // as well. The early return leaves the old damping in place.
      if (!(f >= 0) || !Physics_ValueOk(f))
        return Physics_ReportRefusal("b2IsValid(linearDamping) && linearDamping >= 0.0f");
      b->SetLinearDamping(f);
      break;
    case kBullet: b->SetBullet(v > 0.5); break;
    case kFixedRotation:
      // Fixing or freeing the rotation makes Box2D recompute the body's mass data, so the outcome
      // is checked beforehand; why receives the text for the report.
      if (!Physics_MassOk(b, nullptr, 0, v > 0.5 ? 1 : 0, &why)) return Physics_ReportRefusal(why);
      if (Unlocked(b)) b->SetFixedRotation(v > 0.5);
      break;
    case kActive:
      if (Unlocked(b)) b->SetEnabled(v > 0.5);
      break;
    default: break;
  }
}

}  // namespace

void Physics_Install() {
  BuiltinVariableServices services = {};
  // The whole services struct is replaced below, so it starts as a copy of the current one;
  // otherwise services installed by others would be lost.
  if (const BuiltinVariableServices* current = BuiltinVariables_Services()) services = *current;
  services.physicsHasBody = HasBody;
  services.physicsRoomHasWorld = RoomHasWorld;
  services.physicsGet = Get;
  services.physicsSet = Set;
  BuiltinVariables_SetServices(&services);
  RoomPhysicsHooks rooms = {};
  rooms.roomBuilt = Physics_RoomBuilt;
  rooms.roomCleared = Physics_RoomCleared;
  rooms.createFixture = Physics_CreateInstanceFixture;
  rooms.replaceBody = Physics_ReplaceInstanceBody;
  rooms.instanceDestroyed = Physics_InstanceDestroyed;
  Room_SetPhysicsHooks(&rooms);
}

void Physics_Shutdown() {
  PhysicsJoint_FreeAll();
  PhysicsFixture_FreeAll();
}

void Physics_RoomBuilt(CRoom* room) {
  // A room that is built again gives up its old world first, as the pointer is overwritten below.
  if (room->physicsWorld) Physics_RoomCleared(room);
  // A scale that is not a positive number would make every conversion infinite.
  float scale = room->pixelsToMetres > 0 && std::isfinite(room->pixelsToMetres) ? room->pixelsToMetres : 0.1f;
  auto* w = new CPhysicsWorld(scale, FrameClock_GameSpeedOf(room));
  w->SetGravity(float(room->gravityX), float(room->gravityY));
  room->physicsWorld = w;
}

void Physics_RoomCleared(CRoom* room) {
  auto* w = static_cast<CPhysicsWorld*>(room->physicsWorld);
  // Cleared before the delete, so that code reached from the world's destructor finds no
  // half-destroyed world through the room. A room without a world passes through harmlessly, since
  // deleting null does nothing.
  room->physicsWorld = nullptr;
  delete w;
}

void Physics_CreateInstanceFixture(CInstance* inst, CRoom* room) {
  if (!inst || !room || !room->physicsWorld) return;
  CObject* object = ObjectByIndex(inst->object_index);
  // The body comes from the object's shape, which is drawn around its sprite: without one, no body.
  if (!object || !object->usesPhysics || !Sprite_Exists(inst->sprite_index)) return;
  auto* w = static_cast<CPhysicsWorld*>(room->physicsWorld);
  // A temporary record: filled from the object, bound to the instance, then deleted at the end.
  // Invalid shapes clear shaped and carry on instead of returning, so that the deletion is still
  // reached.
  CPhysicsFixture* f = PhysicsFixture_Create();
  float scale = w->scale;
  float ox = 0, oy = 0;
  bool shaped = true;
  char text[1024];
  const char* name = object->name ? object->name : "<undefined>";
  switch (object->shapeKind) {
    case 0: {
      // A circle needs two points: the first gives the offset, the x of the second gives the
      // radius.
      if (object->pointCount < 2 || !object->points) {
        std::snprintf(text, sizeof text, "Corrupt shape data for %s\n", name);
        Error_Show(text, false);
        shaped = false;
        break;
      }
      float s = inst->image_xscale;
      // A circle cannot be stretched, so unequal scales are reported and size 1 is used: scales 2
      // and 1 give s = 1.
      if (!(std::fabs(float(inst->image_xscale - inst->image_yscale)) < 0.0001f)) {
        std::snprintf(
            text, sizeof text,
            "Image scale for physics object using circle collision should not vary across axes: %s\n", name);
        Error_Show(text, false);
        s = 1;
      }
      // The offset stays in pixels while the radius is turned into metres. With a first point of
      // (16, 16), a second x of 8, s = 2 and scale 0.1, the offset is (-32, -32) and the radius
      // 1.6.
      ox = -object->points[0].x * s;
      oy = -object->points[0].y * s;
      f->SetCircleShape(object->points[1].x * scale * s);
      break;
    }
    case 1:
    case 2: {
      f->SetPolygonShape();
      // Mirroring on one axis reverses the winding of the points, so they are then added last to
      // first to restore it. Two negative scales amount to a half turn, which keeps the winding.
      bool mirrored = inst->image_xscale * inst->image_yscale < 0;
      for (int32_t k = 0; k < object->pointCount && object->points; k++) {
        const ObjectPoint& p = object->points[mirrored ? object->pointCount - 1 - k : k];
        f->AddPoint(p.x * scale * inst->image_xscale, p.y * scale * inst->image_yscale);
      }
      break;
    }
    default: shaped = false; break;
  }
  f->linearDamping = object->linearDamping;
  f->angularDamping = object->angularDamping;
  f->sensor = object->physicsSensor != 0;
  // Keeps the low 16 bits and reads them as signed, the width of Box2D's group index: 65535
  // becomes -1 and 65536 becomes 0. The sign matters, as Box2D never collides fixtures sharing a
  // negative group and always collides those sharing a positive one.
  f->groupIndex = int16_t(uint16_t(uint32_t(object->collisionGroup) & 0xFFFF));
  f->density = object->density;
  f->restitution = object->restitution;
  f->friction = object->friction;
  f->awake = object->awake != 0;
  if (object->kinematic) f->kinematic = true;
  // Without a valid shape nothing is bound here, and the instance gets no body from this call.
  if (shaped) w->BindFixture(f, inst, ox, oy);
  PhysicsFixture_Delete(f->id);
}

void Physics_ReplaceInstanceBody(CInstance* inst, CRoom* room) {
  if (!inst) return;
  // The old body must go first, because creation may return early (no world, no physics, no
  // sprite) and the instance must then be left with none.
  Physics_InstanceDestroyed(inst);
  Physics_CreateInstanceFixture(inst, room);
}

void Physics_InstanceDestroyed(CInstance* inst) {
  auto* o = static_cast<CPhysicsObject*>(inst->physicsObject);
  // Detached before the delete, so that nothing run by the destructor can reach the dying object
  // through the instance.
  inst->physicsObject = nullptr;
  delete o;
}

bool Physics_MotionPhase(bool anyPath) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return false;
  w->Update(FrameClock_GameSpeed(), anyPath);
  return true;
}
