/*
 * Stands between callers and one engine body: bad numbers are reported and dropped before the
 * engine sees them, as are moves, mass changes and fixture removals during a step. Each object is
 * a link in its world's list from construction to destruction, and on the way out its joints go
 * before its body. Fixtures are reached through ids that index a table, where an entry may hold a
 * twin that gets the same changes as the first fixture. Debug drawing reads shapes and joints
 * straight from the engine.
 */
#include "physics/physics_object.h"

#include <cmath>
#include <vector>

#include "draw/primitives.h"
#include "physics/physics_checks.h"
#include "physics/physics_fixture_data.h"
#include "physics/physics_joint.h"
#include "physics/physics_world.h"

namespace {

// Stops at the first bad value, so there is one report per call. The condition is only the text of
// that report.
bool Finite(std::initializer_list<double> values, const char* condition) {
  for (double v : values)
    if (!Physics_ValueOk(v)) {
      Physics_ReportRefusal(condition);
      return false;
    }
  return true;
}

// The engine cannot move bodies, change their type or mass, or destroy fixtures in the middle of a
// step.
bool Unlocked(const b2Body* body) {
  if (!body->GetWorld()->IsLocked()) return true;
  Physics_ReportRefusal("m_world->IsLocked() == false");
  return false;
}

}  // namespace

CPhysicsObject::CPhysicsObject(CPhysicsWorld* w, CInstance* inst, b2Body* b, int32_t cat, float ox, float oy)
    : body(b), offsetX(ox), offsetY(oy), category(cat), world(w), instance(inst) {
  previousX = b->GetPosition().x;
  previousY = b->GetPosition().y;
  // New objects go in at the front of the world's list, so the newest comes first.
  next = w->objects;
  if (next) next->previous = this;
  w->objects = this;
}

CPhysicsObject::~CPhysicsObject() {
  if (body && world) {
    // The body's joints leave the registry first (gears over them too), then the body goes.
    std::vector<int32_t> ids;
    // Deleting a joint edits this edge list, so the ids are gathered first. A gear may already
    // have gone with an earlier joint; its id is then not found.
    for (b2JointEdge* e = body->GetJointList(); e; e = e->next)
      if (CPhysicsJoint* j = PhysicsJoint_FindByJoint(e->joint)) ids.push_back(j->id);
    for (int32_t id : ids) PhysicsJoint_Delete(id);
    world->DestroyBody(this);
  }
  // Unlinking comes after the body is destroyed. The head moves only when it is this object.
  if (world) {
    if (previous)
      previous->next = next;
    else if (world->objects == this)
      world->objects = next;
    if (next) next->previous = previous;
  }
}

// ---------------------------------------------------------------------------------------------
// The body

void CPhysicsObject::SetPosition(float x, float y) {
  // Numbers are tested before the lock, so a refused call makes one report, not two.
  if (!Finite({x, y}, "position.IsValid()") || !Unlocked(body)) return;
  body->SetTransform(b2Vec2(x, y), body->GetAngle());
  body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees) {
  float angle = Physics_ToRadians(degrees);
  if (!Finite({angle}, "b2IsValid(angle)") || !Unlocked(body)) return;
  body->SetTransform(body->GetPosition(), angle);
  body->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
  if (!Finite({vx, vy}, "v.IsValid()") || !Unlocked(body)) return;
  float v2 = vx * vx + vy * vy;
  // The engine ignores velocity on a static body, so a nonzero one makes the body kinematic. A
  // velocity of (3, 4) gives v2 = 25 and converts it; (0, 0) leaves it static. Nothing here turns
  // it back.
  if (v2 > 0 && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
  if (body->GetType() != b2_staticBody) {
    if (v2 > 0) body->SetAwake(true);
    body->SetLinearVelocity(b2Vec2(vx, vy));
  }
  body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond) {
  float w = Physics_ToRadians(degreesPerSecond);
  if (!Finite({w}, "b2IsValid(w)")) return;
  // Unlike a linear velocity, a spin does not change the type: a static body stays static and does
  // not turn.
  if (body->GetType() != b2_staticBody) {
    if (w * w > 0) body->SetAwake(true);
    body->SetAngularVelocity(w);
  }
  body->SetAwake(true);
}

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy) {
  // Only dynamic bodies respond to forces, so others return before the numbers are checked and
  // report nothing. The point is in world coordinates, and a force off the centre of mass also
  // turns the body.
  if (body->GetType() != b2_dynamicBody || !Finite({px, py, fx, fy}, "b2IsValid(force)")) return;
  body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy) {
  if (body->GetType() != b2_dynamicBody || !Finite({px, py, ix, iy}, "b2IsValid(impulse)")) return;
  body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy) {
  if (body->GetType() != b2_dynamicBody || !Finite({px, py, fx, fy}, "b2IsValid(force)")) return;
  // A point is rotated and moved, a force only rotated. For a body at (10, 0) turned 90 degrees,
  // local point (1, 0) becomes (10, 1) and force (5, 0) becomes (0, 5).
  b2Vec2 p = body->GetWorldPoint(b2Vec2(px, py)), f = body->GetWorldVector(b2Vec2(fx, fy));
  ApplyForce(p.x, p.y, f.x, f.y);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy) {
  if (body->GetType() != b2_dynamicBody || !Finite({px, py, ix, iy}, "b2IsValid(impulse)")) return;
  b2Vec2 p = body->GetWorldPoint(b2Vec2(px, py)), i = body->GetWorldVector(b2Vec2(ix, iy));
  ApplyImpulse(p.x, p.y, i.x, i.y);
}

void CPhysicsObject::ApplyTorque(float torque) {
  if (body->GetType() != b2_dynamicBody || !Finite({torque}, "b2IsValid(torque)")) return;
  body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse) {
  if (body->GetType() != b2_dynamicBody || !Finite({impulse}, "b2IsValid(impulse)")) return;
  body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::SetMassProperties(float mass, float cx, float cy, float inertia) {
  const char* why = nullptr;
  if (!Physics_MassDataOk(body, mass, b2Vec2(cx, cy), inertia, &why)) {
    Physics_ReportRefusal(why);
    return;
  }
  if (!Unlocked(body)) return;
  b2MassData md;
  md.mass = mass;
  md.center.Set(cx, cy);
  // The engine takes inertia about the body's origin and subtracts mass * distance² to get it
  // about the centre. With mass 2, centre (1, 0) and inertia 5, that leaves 3.
  md.I = inertia;
  body->SetMassData(&md);
}

// ---------------------------------------------------------------------------------------------
// Fixtures

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture, b2Fixture* twin) {
  // The id is used up even when the fixture is not on this body, null included. Such an id finds
  // no fixture.
  int32_t id = nextFixtureId++;
  bool onBody = false;
  for (b2Fixture* f = body->GetFixtureList(); f && !onBody; f = f->GetNext()) onBody = f == fixture;
  if (onBody) {
    // Skipped ids leave empty entries in between, which read as missing.
    if (fixtures.size() <= size_t(id)) fixtures.resize(size_t(id) + 1);
    fixtures[size_t(id)] = Entry{fixture, twin};
  }
  return id;
}

// Null for an id out of range, never filled or already removed, so callers need just one test.
b2Fixture* CPhysicsObject::Fixture(int32_t id) const {
  return id >= 0 && size_t(id) < fixtures.size() ? fixtures[size_t(id)].fixture : nullptr;
}

float CPhysicsObject::GetFriction(int32_t id) const {
  b2Fixture* f = Fixture(id);
  return f ? f->GetFriction() : 0;
}

float CPhysicsObject::GetDensity(int32_t id) const {
  b2Fixture* f = Fixture(id);
  return f ? f->GetDensity() : 0;
}

float CPhysicsObject::GetRestitution(int32_t id) const {
  b2Fixture* f = Fixture(id);
  return f ? f->GetRestitution() : 0;
}

void CPhysicsObject::SetFriction(int32_t id, float value) {
  b2Fixture* f = Fixture(id);
  if (!f || !Finite({value}, "b2IsValid(friction)")) return;
  f->SetFriction(value);
  // Both faces of a chain must carry the same material, or it would differ by the side that is
  // hit.
  if (b2Fixture* t = fixtures[size_t(id)].twin) t->SetFriction(value);
}

void CPhysicsObject::SetRestitution(int32_t id, float value) {
  b2Fixture* f = Fixture(id);
  if (!f || !Finite({value}, "b2IsValid(restitution)")) return;
  f->SetRestitution(value);
  if (b2Fixture* t = fixtures[size_t(id)].twin) t->SetRestitution(value);
}

void CPhysicsObject::SetDensity(int32_t id, float value) {
  b2Fixture* f = Fixture(id);
  if (!f) return;
  const char* why = nullptr;
  // Tested on the mass the body would have, before either fixture is changed.
  if (!Physics_MassOkWithDensity(body, f, value, &why)) {
    Physics_ReportRefusal(why);
    return;
  }
  if (!Unlocked(body)) return;
  f->SetDensity(value);
  if (b2Fixture* t = fixtures[size_t(id)].twin) t->SetDensity(value);
  // Setting a density does not change the body's mass by itself. Recomputing it from all fixtures
  // also replaces values given to SetMassProperties.
  body->ResetMassData();
}

bool CPhysicsObject::RemoveFixture(int32_t id) {
  b2Fixture* f = Fixture(id);
  if (!f) return false;
  if (!Unlocked(body)) return false;
  // Copied before the slot is cleared, since both pointers are still needed. The slot stays in the
  // table, because erasing it would shift later ids.
  Entry e = fixtures[size_t(id)];
  fixtures[size_t(id)] = Entry{};
  for (b2Fixture* x : {e.fixture, e.twin}) {
    if (!x) continue;
    // The order matters: the world drops its references first, then the user data is freed while
    // the fixture can still be read for its pointer, and the fixture goes last.
    world->ForgetFixture(x);
    delete FixtureData(x);
    body->DestroyFixture(x);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void CPhysicsObject::DebugDraw(float factor) {
  if (!body) return;
  b2Vec2 o = body->GetPosition();
  float a = body->GetAngle(), s = std::sin(a), c = std::cos(a);
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
    const b2Shape* shape = f->GetShape();
    if (shape->GetType() == b2Shape::e_circle) {
      float r = shape->m_radius;
      GR_Draw_Ellipse((o.x - r) * factor, (o.y - r) * factor, (o.x + r) * factor, (o.y + r) * factor, true);
    } else if (shape->GetType() == b2Shape::e_polygon) {
      const auto* p = static_cast<const b2PolygonShape*>(shape);
      for (int32_t i = 0; i < p->m_count; i++) {
        // The last corner joins back to the first: with 4 corners, corner 3 pairs with 0.
        b2Vec2 v = p->m_vertices[i], w = p->m_vertices[i + 1 < p->m_count ? i + 1 : 0];
        // Corners are in the body's own coordinates, so they are rotated, moved to its position,
        // then scaled for drawing.
        GR_Draw_Line((v.x * c - v.y * s + o.x) * factor, (v.x * s + v.y * c + o.y) * factor,
                     (w.x * c - w.y * s + o.x) * factor, (w.x * s + w.y * c + o.y) * factor);
      }
    }
  }
  for (b2JointEdge* e = body->GetJointList(); e; e = e->next) {
    b2Joint* j = e->joint;
    b2Vec2 pa = j->GetAnchorA(), pb = j->GetAnchorB();
    switch (j->GetType()) {
      case e_revoluteJoint: {
        // The offset of 2 is added after scaling, so the cross keeps its size at any factor.
        float ax = pa.x * factor, ay = pa.y * factor;
        GR_Draw_Line(ax - 2, ay - 2, ax + 2, ay + 2);
        GR_Draw_Line(ax - 2, ay + 2, ax + 2, ay - 2);
        break;
      }
      case e_prismaticJoint: GR_Draw_Line(pa.x * factor, pa.y * factor, o.x * factor, o.y * factor); break;
      // Ropes are drawn here too, being distance joints to the engine.
      case e_distanceJoint: GR_Draw_Line(pa.x * factor, pa.y * factor, pb.x * factor, pb.y * factor); break;
      case e_pulleyJoint: {
        auto* pj = static_cast<b2PulleyJoint*>(j);
        // Draws only this body's side of the pulley, then the line between the ground anchors.
        bool isA = j->GetBodyA() == body;
        b2Vec2 mine = isA ? pa : pb, ground = isA ? pj->GetGroundAnchorA() : pj->GetGroundAnchorB();
        GR_Draw_Line(mine.x * factor, mine.y * factor, ground.x * factor, ground.y * factor);
        b2Vec2 ga = pj->GetGroundAnchorA(), gb = pj->GetGroundAnchorB();
        GR_Draw_Line(ga.x * factor, ga.y * factor, gb.x * factor, gb.y * factor);
        break;
      }
      default: break;
    }
  }
}
