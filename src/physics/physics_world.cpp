/*
 * Runs the contact bookkeeping, life cycle and frame update of a physics world. In an unpaused
 * update, path movement comes first, then the sub-steps, then the copy of body poses to instances,
 * and last the collision events, so those events see the new positions. Contacts passed to
 * AddContact are filtered by object pair and gathered in PhysicsContactStack, one record per
 * fixture pair. DispatchCollisions pops those records and sets currentContact around the events,
 * which is what the contact getters read. Whoever destroys a fixture or body must call
 * ForgetFixture or ForgetBody first, because the records hold raw fixture pointers.
 */
#include "physics/physics_world.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "world/collision.h"
#include "world/error_report.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/path_motion.h"
#include "world/room.h"
#include "world/run_room.h"
#include "physics/physics_checks.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_fixture_data.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "devtools/runner_hooks.h"

namespace {

void (*s_stepObserver)(CPhysicsWorld*, float) = nullptr;

// Null when the body carries no instance; AddContact drops such contacts.
CInstance* InstanceOf(const b2Body* body) {
  return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

}  // namespace

void Physics_SetStepObserver(void (*observer)(CPhysicsWorld*, float)) { s_stepObserver = observer; }

void Physics_ReportError(const char* text) { Error_Report(text, false); }

void Physics_ReportRefusal(const char* condition) {
  char text[1024];
  // snprintf cuts the text to fit, so a condition of more than 1023 characters loses its end
  // instead of overrunning the buffer.
  std::snprintf(text, sizeof text, "%s %s", condition, "");
  Error_Report(text, false);
}

b2Vec2 Physics_RotateVector(float angle, b2Vec2 v) {
  // Instances without an offset take this exit in UpdateInstances and skip the sine and cosine.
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
  manifoldCapacity = 10;
  manifolds = static_cast<PhysicsContactManifold*>(
      KQ_ALLOC(sizeof(PhysicsContactManifold) * size_t(manifoldCapacity)));
}

PhysicsContactStack::~PhysicsContactStack() {
  KQ_FREE(records);
  KQ_FREE(manifolds);
}

// Copies the contact's manifold and both body transforms as they are now, because the engine
// changes them in the next sub-step. Returns an index and not a pointer, since growing the pool
// moves it; a reference into the pool holds only until the next growth.
int32_t PhysicsContactStack::AddManifold(b2Contact* contact) {
  if (manifoldCount >= manifoldCapacity) {
    int32_t grownCapacity = manifoldCapacity * 2;
    auto* grown = static_cast<PhysicsContactManifold*>(
        KQ_ALLOC(sizeof(PhysicsContactManifold) * size_t(grownCapacity)));
    std::memcpy(grown, manifolds, sizeof(PhysicsContactManifold) * size_t(manifoldCount));
    KQ_FREE(manifolds);
    manifolds = grown;
    manifoldCapacity = grownCapacity;
  }
  PhysicsContactManifold& m = manifolds[manifoldCount];
  m.manifold = *contact->GetManifold();
  m.xfA = contact->GetFixtureA()->GetBody()->GetTransform();
  m.xfB = contact->GetFixtureB()->GetBody()->GetTransform();
  m.next = -1;
  return manifoldCount++;
}

// Follows the chain from the first manifold, so the cost grows with k. There is no bounds check: k
// must be below the record's manifoldCount, or the walk runs into the -1 end mark.
const PhysicsContactManifold& PhysicsContactStack::Manifold(const PhysicsContact& record, int32_t k) const {
  int32_t at = record.firstManifold;
  while (k-- > 0) at = manifolds[at].next;
  return manifolds[at];
}

// Adds a manifold to the pair's existing record, or starts a new record. Ordering the two fixture
// addresses gives the same key whichever way round the contact names them, while the record itself
// keeps the A and B order of its first contact.
void PhysicsContactStack::Push(b2Contact* contact, CInstance* instanceA, CInstance* instanceB) {
  b2Fixture* a = contact->GetFixtureA();
  b2Fixture* b = contact->GetFixtureB();
  const b2Fixture* low = a < b ? a : b;
  const b2Fixture* high = a < b ? b : a;
  // The manifold pool is emptied here and not in Pop, so that the events of the last popped record
  // can still read its manifolds.
  if (count == 0) {
    manifoldCount = 0;
    if (indexInUse) {
      for (IndexSlot& slot : index) slot.record = -1;
      indexInUse = false;
    }
  }
  int32_t found = Find(low, high);
  if (found >= 0) {
    PhysicsContact& r = records[found];
    // A ninth manifold is dropped with a warning; the record keeps its first eight and its events
    // still run.
    if (r.manifoldCount >= 8) {
      ReleaseConsole->Output("WARNING: Too many manifolds in collision\n");
      return;
    }
    // The index is taken before manifolds is used again, because AddManifold may have replaced the
    // pool.
    int32_t m = AddManifold(contact);
    manifolds[r.lastManifold].next = m;
    r.lastManifold = m;
    r.manifoldCount++;
    return;
  }
  if (count >= capacity) {
    // Doubles, so that a pile of thousands of contacts is not copied over and over in its first frame.
    int32_t grownCapacity = capacity * 2;
    auto* grown =
        static_cast<PhysicsContact*>(KQ_ALLOC_CLEAR(sizeof(PhysicsContact) * size_t(grownCapacity)));
    std::memcpy(grown, records, sizeof(PhysicsContact) * size_t(count));
    KQ_FREE(records);
    records = grown;
    capacity = grownCapacity;
  }
  // Must run before count goes up: when the index grows, Enter re-enters the records below count,
  // and the new one has no fixtures filled in yet.
  Enter(low, high, count);
  PhysicsContact& r = records[count++];
  r.fixtureA = a;
  r.fixtureB = b;
  r.instanceA = instanceA;
  r.instanceB = instanceB;
  r.manifoldCount = 1;
  r.firstManifold = r.lastManifold = AddManifold(contact);
}

// Only lowers count; the record stays in the array, which is why the pointer remains usable until
// a push takes its place.
PhysicsContact* PhysicsContactStack::Pop() { return count > 0 ? &records[--count] : nullptr; }

namespace {

// The result depends on the order of the arguments, so callers must pass the lower address first.
size_t PairHash(const b2Fixture* low, const b2Fixture* high) {
  uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(low)) * 0x9E3779B97F4A7C15ull;
  h ^= uint64_t(reinterpret_cast<uintptr_t>(high)) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  return size_t(h ^ (h >> 29));
}

}  // namespace

// Linear probing from the hashed slot. The loop has no other end than a match or an empty slot,
// and it finishes because Enter keeps at least half of the slots empty.
int32_t PhysicsContactStack::Find(const b2Fixture* low, const b2Fixture* high) const {
  if (index.empty() || !indexInUse) return -1;
  // The size starts at 64 and only doubles, so it is a power of two and size - 1 works as a bit
  // mask.
  size_t mask = index.size() - 1;
  for (size_t i = PairHash(low, high) & mask;; i = (i + 1) & mask) {
    const IndexSlot& slot = index[i];
    if (slot.record < 0) return -1;
    if (slot.low == low && slot.high == high) return slot.record;
  }
}

void PhysicsContactStack::Enter(const b2Fixture* low, const b2Fixture* high, int32_t record) {
  // With 64 slots, the record entered at count 32 gives 33 * 2 = 66 > 64, so the index grows to
  // 128. The nested calls below test the same count against the new size and therefore do not grow
  // it again.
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

// The record stays in the stack with a null fixture, so the indices held by the hash index remain
// right; DispatchCollisions skips it when it is popped.
void PhysicsContactStack::RemoveFixture(const b2Fixture* fixture) {
  for (int32_t i = 0; i < count; i++) {
    if (records[i].fixtureA == fixture) records[i].fixtureA = nullptr;
    if (records[i].fixtureB == fixture) records[i].fixtureB = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

namespace {

// Nulls the slot instead of erasing it, because the scripts' handles are positions in the table
// and the later ones must not shift.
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
  // Positive y is down in room coordinates, so the default gravity pulls towards the bottom of the
  // room.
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

// Shared by both constructors, which must have created the engine world first: the listener,
// filter, debug drawer and particle system are all attached to it here.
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
  particles = new PhysicsParticleSystem(world);
  particles->groupDestroyed = GroupGone;
  particles->groupDestroyedContext = this;
  groupDef.destroyAutomatically = true;
}

// The order matters. The listener is detached before it is deleted, so that bodies going away
// cannot call it. Fixture data is deleted while the engine's body list still exists, and the
// particle system goes before the world it was built on. The filter and the debug drawer go last,
// as the world holds pointers to them.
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
  // Takes the head each time and relies on the destructor to unlink it; without that the loop
  // would meet a deleted object again.
  while (CPhysicsObject* o = objects) {
    // The instance may already point to another physics object, and that pointer must be left
    // alone.
    if (o->instance && o->instance->physicsObject == o) o->instance->physicsObject = nullptr;
    delete o;  // unlinks itself
  }
}

// ---------------------------------------------------------------------------------------------
// Stepping

void CPhysicsWorld::SetGravity(float x, float y) {
  // A refused value leaves the old gravity in force.
  if (!Physics_ValueOk(x) || !Physics_ValueOk(y)) {
    Physics_ReportRefusal("gravity.IsValid()");
    return;
  }
  world->SetGravity(b2Vec2(x, y));
  if (x == 0 && y == 0) return;
  // The engine does not apply gravity to sleeping bodies, so a pile at rest would ignore the
  // change until something touched it.
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
    if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

void CPhysicsWorld::UpdatePaths() {
  for (CInstance* inst = RoomSwitch_ActiveHead(); inst;) {
    // Read before the end-of-path event, which runs script code that may change the list.
    CInstance* next = inst->next;
    if (inst->path_index >= 0) {
      if (PathMotion_Advance(inst)) PerformInstanceEvent(inst, inst, EV_OTHER, EV_END_OF_PATH);
      // Looked up after the event, since the event may have given the instance a different body or
      // none. Static and kinematic bodies follow the path, converted from pixels to metres;
      // dynamic ones are left to the simulation.
      CPhysicsObject* o = PhysicsObjectOf(inst);
      if (o && o->body && o->body->GetType() != b2_dynamicBody)
        o->SetPosition(inst->x * scale, inst->y * scale);
    }
    inst = next;
  }
}

// Both passes walk the world's physics objects, which run in the engine's body order (each list
// takes its newest first) and reach body and instance without going through the body's user data.
void CPhysicsWorld::SnapshotPositions() {
  // Runs once per update, before the first sub-step, so previousX and previousY hold the position
  // in metres at the start of the frame, not of the last sub-step.
  for (CPhysicsObject* o = objects; o; o = o->next) {
    if (!o->body) continue;
    b2Vec2 p = o->body->GetPosition();
    o->previousX = p.x;
    o->previousY = p.y;
  }
}

void CPhysicsWorld::UpdateInstances() {
  float inverse = 1.0f / scale;
  for (CPhysicsObject* o = objects; o; o = o->next) {
    b2Body* b = o->body;
    CInstance* inst = o->instance;
    // Skips a wrapper that its instance no longer points to, so that two wrappers cannot both move
    // one instance.
    if (!b || !inst || inst->physicsObject != o) continue;
    float a = b->GetAngle();
    b2Vec2 p = b->GetPosition();
    // A body that has not moved (asleep, or resting) since its last copy, under the same scale, to
    // an instance that nothing has moved since, would be given the same place again.
    PhysicsObjectCopy& last = o->lastCopy;
    if (last.valid && p.x == last.bodyX && p.y == last.bodyY && a == last.bodyAngle &&
        inverse == last.inverse && inst->x == last.x && inst->y == last.y &&
        inst->image_angle == last.imageAngle)
      continue;
    // The offset is in pixels: it is turned with the body and added after the scaling. With scale
    // 0.1, a body at (2, 3) and no offset puts the instance at (20, 30).
    b2Vec2 r = Physics_RotateVector(a, b2Vec2(o->offsetX, o->offsetY));
    inst->SetPosition(p.x * inverse + r.x, p.y * inverse + r.y);
    // Image angles run the opposite way to body angles, hence the minus: a quarter turn of pi / 2
    // becomes -90 degrees.
    inst->SetImageAngle(float(-double(a) * 180.0 / kPhysicsPi));
    inst->bboxDirty = true;
    Collision_MarkMoved(inst);
    // Stores the values read back from the instance, so that the comparison above matches what it
    // really holds and any later move by a script forces a new copy.
    last = PhysicsObjectCopy{true, p.x, p.y, a, inverse, inst->x, inst->y, inst->image_angle};
  }
}

// A room speed of zero or less does nothing. Pausing stops the simulation and its events, but
// paths still advance.
void CPhysicsWorld::Update(int32_t roomSpeed, bool anyPath) {
  bool profiled = CProfiler_Active();
  if (profiled) CProfiler_Begin(6, 6);
  if (roomSpeed > 0) {
    if (anyPath) UpdatePaths();
    if (!paused) {
      SnapshotPositions();
      float dt = 1.0f / float(updateSpeed);
      // The number of engine steps in one frame, often not whole. Update speed 60 in a room at 40
      // gives n = 1.5: one step of 1/60 s and one of 0.5/60 s, together 1/40 s. Update speed 30 at
      // room speed 60 gives n = 0.5, a single step of 1/60 s.
      float n = float(updateSpeed) / float(roomSpeed);
      // Iterations beyond a thousand only stall the frame.
      int32_t its = iterations > 1000 ? 1000 : iterations;
      // Time left over once kMaxSubSteps is reached is dropped, not carried into the next frame.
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
  // (nor with each other's ancestors), or a pair without two instances, is not recorded at all.
  // The objects come from the fixtures and the instances from the bodies, which the step has
  // just handled, rather than from records elsewhere in memory: a pile has thousands of contacts.
  const b2Fixture* fa = contact->GetFixtureA();
  const b2Fixture* fb = contact->GetFixtureB();
  CInstance* a = InstanceOf(fa->GetBody());
  CInstance* b = InstanceOf(fb->GetBody());
  if (!a || !b) return;
  // Only the known bit set means that neither object has an event for the other.
  if (PairEvents(FixtureObject(fa), FixtureObject(fb)) == kEventsKnown) return;
  contacts.Push(contact, a, b);
}

uint8_t CPhysicsWorld::PairEvents(int32_t objectA, int32_t objectB) {
  int32_t n = Object_Count();
  // Objects outside the table cannot be cached, so both directions are claimed and the contact is
  // recorded.
  if (objectA < 0 || objectB < 0 || objectA >= n || objectB >= n) return kEventsKnown | kEventAB | kEventBA;
  uint32_t generation = Object_TableGeneration();
  if (n != pairObjects || generation != pairGeneration) {
    pairObjects = n;
    pairGeneration = generation;
    // One byte for every ordered pair: 300 objects take 90,000 bytes. Zero means not looked up
    // yet, which is why kEventsKnown is set even when no event is found.
    pairEvents.assign(size_t(n) * size_t(n), 0);
  }
  uint8_t& known = pairEvents[size_t(objectA) * size_t(n) + size_t(objectB)];
  if (known == 0) {
    known = kEventsKnown;
    if (FindEvent(objectA, EV_COLLISION, objectB, nullptr)) known |= kEventAB;
    if (FindEvent(objectB, EV_COLLISION, objectA, nullptr)) known |= kEventBA;
  }
  return known;
}

void CPhysicsWorld::RunCollisionEvent(CInstance* self, CInstance* other) {
  int32_t so = self->object_index, oo = other->object_index;
  uint32_t generation = Object_TableGeneration();
  // The top 8 bits of the 32-bit hash give a slot from 0 to 255, matching the 256 entries. Pairs
  // that share a slot overwrite each other, which costs a new lookup but never gives a wrong
  // event, as the full pair is compared.
  FoundEvent& f = foundEvents[(uint32_t(so) * 0x9E3779B1u ^ uint32_t(oo) * 0x85EBCA77u) >> 24];
  if (f.self != so || f.other != oo || f.generation != generation) {
    f.self = so;
    f.other = oo;
    f.generation = generation;
    // A null result is kept as well, so a pair without an event in this direction is not searched
    // for again.
    f.event = FindEvent(so, EV_COLLISION, oo, &f.owner);
  }
  // A collision event does not run while a room change waits (as PerformEventChecked has it).
  if (!f.event || Event_RoomChangePending()) return;
  PerformFoundEvent(self, other, f.event, f.owner, EV_COLLISION, oo);
}

// Records come off newest first. Each one runs A's event against B and then B's against A; a
// record that lost a fixture is skipped.
void CPhysicsWorld::DispatchCollisions() {
  while (PhysicsContact* c = contacts.Pop()) {
    if (!c->fixtureA || !c->fixtureB) continue;
    CInstance* a = c->instanceA;
    CInstance* b = c->instanceB;
    currentContact = c;
    RunCollisionEvent(a, b);
    RunCollisionEvent(b, a);
    // Outside the events the getters find no current contact and report no points.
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

// Must be called while the fixtures are still attached to the body, because it finds them through
// the body's list.
void CPhysicsWorld::ForgetBody(const b2Body* body) {
  for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) ForgetFixture(f);
}

namespace {

// The current record's manifold holding point `index` of the instance's contact, or null.
const PhysicsContactManifold* ManifoldOf(const PhysicsContactStack& stack, const PhysicsContact* c,
                                         CInstance* inst, int32_t index, int32_t* point) {
  if (!c || !c->fixtureA || !c->fixtureB) return nullptr;
  if (inst != c->instanceA && inst != c->instanceB) return nullptr;
  if (index < 0) return nullptr;
  int32_t first = 0;
  // Points are numbered through all manifolds in order. With manifolds of 2 and 1 points, index 2
  // passes the first (first becomes 2) and lands on point 0 of the second; index 3 finds nothing.
  for (int32_t k = 0, at = c->firstManifold; k < c->manifoldCount; k++) {
    const PhysicsContactManifold& m = stack.manifolds[at];
    int32_t n = m.manifold.pointCount;
    if (index < first + n) {
      *point = index - first;
      return &m;
    }
    first += n;
    at = m.next;
  }
  return nullptr;
}

// A manifold of a record whose fixtures are both there, in world space as of its step.
b2WorldManifold WorldManifoldOf(const PhysicsContact* c, const PhysicsContactManifold& m) {
  b2WorldManifold wm;
  // Uses the transforms saved with the manifold, since the bodies may have moved in later
  // sub-steps. Only the radii are read from the live fixtures, so both must be non-null;
  // ManifoldOf has checked that for its callers.
  wm.Initialize(&m.manifold, m.xfA, c->fixtureA->GetShape()->m_radius, m.xfB,
                c->fixtureB->GetShape()->m_radius);
  return wm;
}

}  // namespace

// Counts the points of every recorded sub-step, so a pair resting on two points through three
// sub-steps reports six.
int32_t CPhysicsWorld::GetContactPointCount(CInstance* inst) {
  const PhysicsContact* c = currentContact;
  if (!c || !c->fixtureA || !c->fixtureB) return 0;
  if (inst != c->instanceA && inst != c->instanceB) return 0;
  int32_t n = 0;
  for (int32_t k = 0; k < c->manifoldCount; k++) n += contacts.Manifold(*c, k).manifold.pointCount;
  return n;
}

// Returns false and leaves x and y untouched when there is no such point; otherwise gives it in
// pixels.
bool CPhysicsWorld::GetContactPoint(CInstance* inst, int32_t index, float* x, float* y) {
  int32_t point = 0;
  const PhysicsContactManifold* m = ManifoldOf(contacts, currentContact, inst, index, &point);
  if (!m) return false;
  b2WorldManifold wm = WorldManifoldOf(currentContact, *m);
  float inverse = 1.0f / scale;
  *x = wm.points[point].x * inverse;
  *y = wm.points[point].y * inverse;
  return true;
}

// The normal is a direction, so it is not scaled. It points from fixture A to fixture B whichever
// of the two instances asks, and all points of one manifold share it.
bool CPhysicsWorld::GetContactNormal(CInstance* inst, int32_t index, float* x, float* y) {
  int32_t point = 0;
  const PhysicsContactManifold* m = ManifoldOf(contacts, currentContact, inst, index, &point);
  if (!m) return false;
  b2WorldManifold wm = WorldManifoldOf(currentContact, *m);
  *x = wm.normal.x;
  *y = wm.normal.y;
  return true;
}
