#include "physics/physics_world.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "devtools/runner_hooks.h"
#include "physics/physics_checks.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_fixture_data.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "runner/collision.h"
#include "runner/error_report.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/instance.h"
#include "runner/object.h"
#include "runner/path_motion.h"
#include "runner/room.h"
#include "runner/room_switch.h"
#include "runner/run_room.h"

namespace {

void (*s_stepObserver)(CPhysicsWorld*, float) = nullptr;

CInstance* InstanceOf(const b2Body* body) {
  return body ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

}  // namespace

void Physics_SetStepObserver(void (*observer)(CPhysicsWorld*, float)) { s_stepObserver = observer; }

void Physics_ReportError(const char* text) { Error_Report(text, false); }

void Physics_ReportRefusal(const char* condition) {
  char text[1024];
  std::snprintf(text, sizeof text, "%s %s", condition, "");
  Error_Report(text, false);
}

b2Vec2 Physics_RotateVector(float angle, b2Vec2 v) {
  if (v.x == 0 && v.y == 0) return v;
  float s = std::sin(angle), c = std::cos(angle);
  return b2Vec2(float(double(v.x) * c - double(v.y) * s), float(double(v.x) * s + double(v.y) * c));
}

CPhysicsWorld* Physics_CurrentWorld() {
  return CurrentRoom ? static_cast<CPhysicsWorld*>(CurrentRoom->physicsWorld) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Contact records

PhysicsContactStack::PhysicsContactStack() {
  capacity = 10;
  records = static_cast<PhysicsContact*>(KQ_ALLOC_CLEAR(sizeof(PhysicsContact) * size_t(capacity)));
}

PhysicsContactStack::~PhysicsContactStack() { KQ_FREE(records); }

void PhysicsContactStack::Push(b2Contact* contact) {
  const b2Manifold* manifold = contact->GetManifold();
  b2Fixture* a = contact->GetFixtureA();
  b2Fixture* b = contact->GetFixtureB();
  const b2Fixture* low = a < b ? a : b;
  const b2Fixture* high = a < b ? b : a;
  if (count == 0 && indexInUse) {
    for (IndexSlot& slot : index) slot.record = -1;
    indexInUse = false;
  }
  int32_t found = Find(low, high);
  if (found >= 0) {
    PhysicsContact& r = records[found];
    if (r.manifoldCount >= 8) {
      ReleaseConsole->Output("WARNING: Too many manifolds in collision\n");
      return;
    }
    PhysicsContactManifold& m = r.manifolds[r.manifoldCount++];
    m.manifold = *manifold;
    m.xfA = a->GetBody()->GetTransform();
    m.xfB = b->GetBody()->GetTransform();
    return;
  }
  if (count >= capacity) {
    // Doubles, so that a pile of thousands of contacts is not copied over and over in its first frame.
    int32_t grownCapacity = capacity * 2;
    auto* grown = static_cast<PhysicsContact*>(KQ_ALLOC(sizeof(PhysicsContact) * size_t(grownCapacity)));
    std::memcpy(grown, records, sizeof(PhysicsContact) * size_t(count));
    KQ_FREE(records);
    records = grown;
    capacity = grownCapacity;
  }
  Enter(low, high, count);
  PhysicsContact& r = records[count++];
  r.manifoldCount = 1;
  r.fixtureA = a;
  r.fixtureB = b;
  r.manifolds[0].manifold = *manifold;
  r.manifolds[0].xfA = a->GetBody()->GetTransform();
  r.manifolds[0].xfB = b->GetBody()->GetTransform();
}

PhysicsContact* PhysicsContactStack::Pop() { return count > 0 ? &records[--count] : nullptr; }

namespace {

size_t PairHash(const b2Fixture* low, const b2Fixture* high) {
  uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(low)) * 0x9E3779B97F4A7C15ull;
  h ^= uint64_t(reinterpret_cast<uintptr_t>(high)) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  return size_t(h ^ (h >> 29));
}

}  // namespace

int32_t PhysicsContactStack::Find(const b2Fixture* low, const b2Fixture* high) const {
  if (index.empty() || !indexInUse) return -1;
  size_t mask = index.size() - 1;
  for (size_t i = PairHash(low, high) & mask;; i = (i + 1) & mask) {
    const IndexSlot& slot = index[i];
    if (slot.record < 0) return -1;
    if (slot.low == low && slot.high == high) return slot.record;
  }
}

void PhysicsContactStack::Enter(const b2Fixture* low, const b2Fixture* high, int32_t record) {
  if (size_t(count + 1) * 2 > index.size()) {
    // Grows to twice the size and enters the records gathered so far again.
    index.assign(index.empty() ? 64 : index.size() * 2, IndexSlot{nullptr, nullptr, -1});
    indexInUse = false;
    for (int32_t k = 0; k < count; k++) {
      const b2Fixture* a = records[k].fixtureA;
      const b2Fixture* b = records[k].fixtureB;
      Enter(a < b ? a : b, a < b ? b : a, k);
    }
  }
  indexInUse = true;
  size_t mask = index.size() - 1;
  size_t i = PairHash(low, high) & mask;
  while (index[i].record >= 0) i = (i + 1) & mask;
  index[i] = IndexSlot{low, high, record};
}

void PhysicsContactStack::RemoveFixture(const b2Fixture* fixture) {
  for (int32_t i = 0; i < count; i++) {
    if (records[i].fixtureA == fixture) records[i].fixtureA = nullptr;
    if (records[i].fixtureB == fixture) records[i].fixtureB = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

namespace {

void GroupGone(void* context, ParticleGroup* group) {
  // The system destroyed an emptied group on its own: its handle names nothing from now on.
  auto* w = static_cast<CPhysicsWorld*>(context);
  for (ParticleGroup*& slot : w->groupTable)
    if (slot == group) slot = nullptr;
}

}  // namespace

CPhysicsWorld::CPhysicsWorld(float scale_, int32_t updateSpeed_) {
  updateSpeed = updateSpeed_;
  scale = scale_;
  iterations = 10;
  world = new b2World(b2Vec2(0, 10));
  Init();
}

CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& source) {
  updateSpeed = source.updateSpeed;
  iterations = source.iterations;
  scale = source.scale;
  world = new b2World(source.world->GetGravity());
  Init();
}

void CPhysicsWorld::Init() {
  paused = false;
  currentContact = nullptr;
  groupTable.clear();
  listener = new CRunnerContactListener(this);
  world->SetContactListener(listener);
  filter = new CRunnerContactFilter();
  world->SetContactFilter(filter);
  for (PhysicsCategory& c : categories) c = PhysicsCategory();
  debugRender = new CPhysicsDebugRender(this);
  debugRender->SetFlags(0);
  world->SetDebugDraw(debugRender);
  particles = new ParticleSystem(world);
  particles->groupDestroyed = GroupGone;
  particles->groupDestroyedContext = this;
  groupDef.destroyAutomatically = true;
}

CPhysicsWorld::~CPhysicsWorld() {
  groupTable.clear();
  world->SetContactListener(nullptr);
  delete listener;
  listener = nullptr;
  // Every body wrapper of this world goes, whichever room is current, so no instance keeps one.
  FreeInstanceBodies();
  PhysicsJoint_ForgetWorld(this);
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) delete FixtureData(f);
  delete particles;
  delete world;
  delete filter;
  delete debugRender;
}

void CPhysicsWorld::FreeInstanceBodies() {
  while (CPhysicsObject* o = objects) {
    if (o->instance && o->instance->physicsObject == o) o->instance->physicsObject = nullptr;
    delete o;  // unlinks itself
  }
}

// ---------------------------------------------------------------------------------------------
// Stepping

void CPhysicsWorld::SetGravity(float x, float y) {
  if (!Physics_ValueOk(x) || !Physics_ValueOk(y)) {
    Physics_ReportRefusal("gravity.IsValid()");
    return;
  }
  world->SetGravity(b2Vec2(x, y));
  if (x == 0 && y == 0) return;
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
    if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

void CPhysicsWorld::UpdatePaths() {
  for (CInstance* inst = RoomSwitch_ActiveHead(); inst;) {
    CInstance* next = inst->next;
    if (inst->path_index >= 0) {
      if (PathMotion_Advance(inst)) PerformInstanceEvent(inst, inst, EV_OTHER, EV_END_OF_PATH);
      CPhysicsObject* o = PhysicsObjectOf(inst);
      if (o && o->body && o->body->GetType() != b2_dynamicBody) o->SetPosition(inst->x * scale, inst->y * scale);
    }
    inst = next;
  }
}

void CPhysicsWorld::SnapshotPositions() {
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
    CInstance* inst = InstanceOf(b);
    CPhysicsObject* o = PhysicsObjectOf(inst);
    if (!o) continue;
    o->previousX = b->GetPosition().x;
    o->previousY = b->GetPosition().y;
  }
}

void CPhysicsWorld::UpdateInstances() {
  float inverse = 1.0f / scale;
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
    CInstance* inst = InstanceOf(b);
    CPhysicsObject* o = PhysicsObjectOf(inst);
    if (!o) continue;
    float a = b->GetAngle();
    b2Vec2 r = Physics_RotateVector(a, b2Vec2(o->offsetX, o->offsetY));
    b2Vec2 p = b->GetPosition();
    inst->SetPosition(p.x * inverse + r.x, p.y * inverse + r.y);
    inst->SetImageAngle(float(-double(a) * 180.0 / kPhysicsPi));
    inst->bboxDirty = true;
    Collision_MarkMoved(inst);
  }
}

void CPhysicsWorld::Update(int32_t roomSpeed, bool anyPath) {
  bool profiled = CProfiler_Active();
  if (profiled) CProfiler_Begin(6, 6);
  if (roomSpeed > 0) {
    if (anyPath) UpdatePaths();
    if (!paused) {
      SnapshotPositions();
      float dt = 1.0f / float(updateSpeed);
      float n = float(updateSpeed) / float(roomSpeed);
      // Iterations beyond a thousand only stall the frame.
      int32_t its = iterations > 1000 ? 1000 : iterations;
      for (int32_t steps = 0; n > 0 && steps < kMaxSubSteps; steps++, n -= 1) {
        float h = n > 1 ? dt : n * dt;
        world->Step(h, its, its);
        particles->Step(h);
        if (s_stepObserver) s_stepObserver(this, h);
      }
      world->ClearForces();
      UpdateInstances();
      DispatchCollisions();
    }
  }
  if (profiled) CProfiler_End();
}

void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t roomSpeed, bool anyPath) {
  if (world) world->Update(roomSpeed, anyPath);
}

// ---------------------------------------------------------------------------------------------
// Contacts and collision events

void CPhysicsWorld::AddContact(b2Contact* contact) {
  // Only the events read a record: a pair whose objects have no collision event with each other
  // (nor with each other's ancestors) is not recorded at all.
  CInstance* a = InstanceOf(contact->GetFixtureA()->GetBody());
  CInstance* b = InstanceOf(contact->GetFixtureB()->GetBody());
  if (a && b && !PairHasEvents(a->object_index, b->object_index)) return;
  contacts.Push(contact);
}

bool CPhysicsWorld::PairHasEvents(int32_t objectA, int32_t objectB) {
  int32_t n = Object_Count();
  if (objectA < 0 || objectB < 0 || objectA >= n || objectB >= n) return true;
  if (n != pairObjects) {
    pairObjects = n;
    pairEvents.assign(size_t(n) * size_t(n), 0);
  }
  uint8_t& known = pairEvents[size_t(objectA) * size_t(n) + size_t(objectB)];
  if (known == 0) {
    bool any = FindEvent(objectA, EV_COLLISION, objectB, nullptr) || FindEvent(objectB, EV_COLLISION, objectA, nullptr);
    known = any ? 2 : 1;
  }
  return known == 2;
}

void CPhysicsWorld::DispatchCollisions() {
  while (PhysicsContact* c = contacts.Pop()) {
    if (!c->fixtureA || !c->fixtureB) continue;
    CInstance* a = InstanceOf(c->fixtureA->GetBody());
    CInstance* b = InstanceOf(c->fixtureB->GetBody());
    currentContact = c;
    if (a && b) {
      PerformInstanceEvent(a, b, EV_COLLISION, b->object_index);
      PerformInstanceEvent(b, a, EV_COLLISION, a->object_index);
    }
    currentContact = nullptr;
  }
}

void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture) {
  contacts.RemoveFixture(fixture);
  // The record whose events are running is off the stack: clear it too.
  if (currentContact) {
    if (currentContact->fixtureA == fixture) currentContact->fixtureA = nullptr;
    if (currentContact->fixtureB == fixture) currentContact->fixtureB = nullptr;
  }
}

void CPhysicsWorld::ForgetBody(const b2Body* body) {
  for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) ForgetFixture(f);
}

namespace {

// The current record's manifold holding point `index` of the instance's contact, or -1.
int32_t ManifoldOf(const PhysicsContact* c, CInstance* inst, int32_t index, int32_t* point) {
  if (!c || !c->fixtureA || !c->fixtureB) return -1;
  if (inst != InstanceOf(c->fixtureA->GetBody()) && inst != InstanceOf(c->fixtureB->GetBody())) return -1;
  if (index < 0) return -1;
  int32_t first = 0;
  for (int32_t k = 0; k < c->manifoldCount; k++) {
    int32_t n = c->manifolds[k].manifold.pointCount;
    if (index < first + n) {
      *point = index - first;
      return k;
    }
    first += n;
  }
  return -1;
}

// Manifold k of a record whose fixtures are both there, in world space as of its step.
b2WorldManifold WorldManifoldOf(const PhysicsContact* c, int32_t k) {
  const PhysicsContactManifold& m = c->manifolds[k];
  b2WorldManifold wm;
  wm.Initialize(&m.manifold, m.xfA, c->fixtureA->GetShape()->m_radius, m.xfB, c->fixtureB->GetShape()->m_radius);
  return wm;
}

}  // namespace

int32_t CPhysicsWorld::GetContactPointCount(CInstance* inst) {
  const PhysicsContact* c = currentContact;
  if (!c || !c->fixtureA || !c->fixtureB) return 0;
  if (inst != InstanceOf(c->fixtureA->GetBody()) && inst != InstanceOf(c->fixtureB->GetBody())) return 0;
  int32_t n = 0;
  for (int32_t k = 0; k < c->manifoldCount; k++) n += c->manifolds[k].manifold.pointCount;
  return n;
}

bool CPhysicsWorld::GetContactPoint(CInstance* inst, int32_t index, float* x, float* y) {
  int32_t point = 0;
  int32_t k = ManifoldOf(currentContact, inst, index, &point);
  if (k < 0) return false;
  b2WorldManifold wm = WorldManifoldOf(currentContact, k);
  float inverse = 1.0f / scale;
  *x = wm.points[point].x * inverse;
  *y = wm.points[point].y * inverse;
  return true;
}

bool CPhysicsWorld::GetContactNormal(CInstance* inst, int32_t index, float* x, float* y) {
  int32_t point = 0;
  int32_t k = ManifoldOf(currentContact, inst, index, &point);
  if (k < 0) return false;
  b2WorldManifold wm = WorldManifoldOf(currentContact, k);
  *x = wm.normal.x;
  *y = wm.normal.y;
  return true;
}
