// A room's physics world: one Box2D world tied to the room's instances. It converts room units
// (pixels) to metres with its scale, steps the engine at its own update speed inside the frame
// step's motion phase, copies body positions and angles back to the instances, turns the contacts
// the engine reports into the instances' collision events, gives each object one of 32 collision
// categories (decided by the world's contact filter, since the engine's own filter is 16 bits
// wide), draws the engine's debug view, and holds the particle system with its group table.
//
// Every call into the engine that the engine could refuse by stopping the process is checked
// first (physics_checks.h) and refused with a non-fatal report instead.
#pragma once
#include <cstdint>
#include <vector>

#include <box2d/box2d.h>

#include "physics/physics_particles.h"

class CEvent;
class CInstance;
class CSprite;
class IBuffer;
class CPhysicsObject;
class CPhysicsFixture;
class CPhysicsJoint;

// Pi as single precision holds it, widened: the conversions between degrees and radians use it.
constexpr double kPhysicsPi = 3.1415927410125732;

// The contacts of one pair of fixtures reported during one world update: one manifold for every
// engine step in which the pair was solved (or one when a sensor started touching), eight at most.
// Each manifold keeps the two bodies' transforms of its step, so that the contact points and
// normal in world space are worked out only when a getter asks for them. A record's manifolds are
// chained through the stack's manifold pool, which keeps the records small: a pile of thousands of
// contacts, each with one manifold a frame, stays within the caches.
struct PhysicsContactManifold {
  b2Manifold manifold;
  b2Transform xfA;
  b2Transform xfB;
  int32_t next;  // the record's next manifold in the pool, -1 for the last
};

struct PhysicsContact {
  b2Fixture* fixtureA;  // null once the fixture has gone
  b2Fixture* fixtureB;
  // The bodies' instances when the record was made (the events' selves; a body's instance never
  // changes, and a record whose body has gone has its fixtures cleared).
  CInstance* instanceA;
  CInstance* instanceB;
  int32_t manifoldCount;
  int32_t firstManifold;  // index in the stack's manifold pool
  int32_t lastManifold;
};

struct PhysicsContactStack {
  PhysicsContact* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  // The manifolds of the gathered records; emptied with the stack.
  PhysicsContactManifold* manifolds = nullptr;
  int32_t manifoldCount = 0;
  int32_t manifoldCapacity = 0;
  // The record of each fixture pair while records gather (open addressing, at most half full,
  // emptied with the stack), so that a pile of thousands of contacts finds its record at once
  // rather than by walking them all.
  struct IndexSlot {
    const b2Fixture* low;
    const b2Fixture* high;
    int32_t record;  // -1: empty
  };
  std::vector<IndexSlot> index;
  bool indexInUse = false;

  PhysicsContactStack();
  ~PhysicsContactStack();
  PhysicsContactStack(const PhysicsContactStack&) = delete;
  PhysicsContactStack& operator=(const PhysicsContactStack&) = delete;
  void Push(b2Contact* contact, CInstance* instanceA, CInstance* instanceB);
  // The record on top (last added), valid until the next push; null when empty.
  PhysicsContact* Pop();
  // Clears the fixture from every pending record, whose events are then skipped.
  void RemoveFixture(const b2Fixture* fixture);
  // Manifold k (0 to the record's count - 1) of a record.
  const PhysicsContactManifold& Manifold(const PhysicsContact& record, int32_t k) const;

 private:
  int32_t Find(const b2Fixture* low, const b2Fixture* high) const;
  void Enter(const b2Fixture* low, const b2Fixture* high, int32_t record);
  int32_t AddManifold(b2Contact* contact);
};

struct PhysicsCategory {
  int32_t owner = -1;  // object index, -1 while free
  uint32_t categoryBits = 0;
  uint32_t maskBits = 0;
};

class CPhysicsDebugRender;
class CRunnerContactListener;
class CRunnerContactFilter;

class CPhysicsWorld {
 public:
  CPhysicsWorld(float scale, int32_t updateSpeed);
  // A fresh world with the source's update speed, iterations, scale and current gravity (the
  // runtime copy of a room template): no bodies, joints, particles, categories or groups.
  explicit CPhysicsWorld(const CPhysicsWorld& source);
  ~CPhysicsWorld();
  CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

  // ---- stepping (physics_world.cpp) ----
  // One frame: paths, then (unless paused) the snapshot, the sub-steps, the copy back and the
  // collision events.
  void Update(int32_t roomSpeed, bool anyPath);
  void SetGravity(float x, float y);
  void UpdatePaths();
  void SnapshotPositions();
  void UpdateInstances();
  void DispatchCollisions();
  // Sub-steps of one update at most; a higher update speed per room speed is cut to this.
  static constexpr int32_t kMaxSubSteps = 1000;

  // ---- contacts ----
  // Records the contact unless neither instance has a collision event with the other's object.
  void AddContact(b2Contact* contact);
  // Which of two objects have a collision event with the other (kEventAB: A with B, kEventBA: B
  // with A), from the cache below.
  enum : uint8_t { kEventsKnown = 1, kEventAB = 2, kEventBA = 4 };
  uint8_t PairEvents(int32_t objectA, int32_t objectB);
  // The collision event of self's object for other's object, as PerformInstanceEvent runs it.
  void RunCollisionEvent(CInstance* self, CInstance* other);
  int32_t GetContactPointCount(CInstance* instance);
  bool GetContactPoint(CInstance* instance, int32_t index, float* x, float* y);
  bool GetContactNormal(CInstance* instance, int32_t index, float* x, float* y);
  // Clears a fixture (or every fixture of a body) from the pending contact records.
  void ForgetFixture(const b2Fixture* fixture);
  void ForgetBody(const b2Body* body);

  // ---- bodies and categories (physics_bodies.cpp) ----
  int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);
  int32_t SetupCategory(int32_t objectIndex);
  int32_t FindCategoryOwner(int32_t objectIndex, int32_t partnerCount);
  int32_t AssignCategory(int32_t owner);
  void RefreshFilters();
  bool TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle);
  // Destroys the object's body (its joints first), clearing its fixtures from pending contacts.
  void DestroyBody(CPhysicsObject* object);
  // Frees every physics object of this world and clears its instance's pointer.
  void FreeInstanceBodies();

  // ---- debug drawing (physics_debug_draw.cpp) ----
  void DrawDebug(uint32_t scriptBits);

  // ---- joints (physics_joints.cpp): each returns the new joint id, or -1 ----
  int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                              bool collide);
  int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                          float maxLength, bool collide);
  int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower,
                              float upper, bool limit, float maxTorque, float speed, bool motor,
                              bool collide);
  int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float ax, float ay,
                               float lower, float upper, bool limit, float maxForce, float speed, bool motor,
                               bool collide);
  int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float gx1, float gy1, float gx2, float gy2,
                            float lx1, float ly1, float lx2, float ly2, float ratio, bool collide);
  int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float ax, float ay,
                           bool motor, float maxTorque, float speed, float frequency, float dampingRatio,
                           bool collide);
  int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float angle,
                          float frequency, float dampingRatio, bool collide);
  int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                              float maxTorque, bool collide);
  int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                          float ratio);
  bool DeleteJoint(int32_t id);
  void DeleteAllJoints();

  // ---- particles (physics_world_particles.cpp) ----
  int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                         int32_t category);
  void DeleteParticle(int32_t index);
  void DeleteParticlesInCircle(float x, float y, float radius);
  void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
  void DeleteParticlesInPolygon(const float* xy, int32_t count);
  void SetParticleFlags(int32_t index, uint32_t flags);
  void SetParticleFlagsByCategory(int32_t category, uint32_t flags);
  void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                          float vy, float angularSpeed, int32_t colour, float alpha, float strength,
                          int32_t category);
  void SetGroupCircle(float radius);
  void SetGroupBox(float halfWidth, float halfHeight);
  void SetGroupPolygon();
  void AddParticleGroupPoint(float x, float y);
  int32_t EndParticleGroup();
  void JoinParticleGroups(int32_t group, int32_t other);
  void DeleteParticleGroup(int32_t group);
  void SetGroupFlags(int32_t group, uint32_t flags);
  uint32_t GetGroupFlags(int32_t group);
  int32_t GetGroupParticleCount(int32_t group);
  void GetParticleData(IBuffer* buffer, uint32_t dataFlags);
  void GetParticleDataOne(int32_t index, IBuffer* buffer, uint32_t dataFlags);
  void GetGroupData(int32_t group, IBuffer* buffer, uint32_t dataFlags);
  void WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end);
  // Group queries; which: 0 mass, 1 inertia, 2 centre x, 3 centre y, 4 velocity x, 5 velocity y,
  // 6 angular velocity, 7 x, 8 y, 9 angle.
  float GetGroupValue(int32_t group, int32_t which);
  ParticleGroup* Group(int32_t handle) const;
  int32_t FindFreeGroupSlot();
  void DrawParticles(uint32_t typeFlags, int32_t category, CSprite* sprite, int32_t frame);
  void DrawParticlesExt(uint32_t typeFlags, int32_t category, CSprite* sprite, int32_t frame, float xscale,
                        float yscale, float angle, int32_t colour, float alpha);

  PhysicsContactStack contacts;
  PhysicsContact* currentContact = nullptr;
  b2World* world = nullptr;
  // The particle group being built, and its shape (none, circle, box or polygon, owned here).
  ParticleGroupDef groupDef;
  enum GroupShape { kGroupShapeNone, kGroupShapeCircle, kGroupShapeBox, kGroupShapePolygon };
  GroupShape groupShape = kGroupShapeNone;
  b2CircleShape groupCircle;
  b2PolygonShape groupBox;
  std::vector<b2Vec2> groupPoints;
  std::vector<ParticleGroup*> groupTable;  // the scripts' group handles; null: free
  PhysicsParticleSystem* particles = nullptr;
  CPhysicsDebugRender* debugRender = nullptr;
  CRunnerContactListener* listener = nullptr;
  CRunnerContactFilter* filter = nullptr;
  int32_t updateSpeed = 0;
  int32_t iterations = 10;
  float scale = 0.1f;
  bool paused = false;
  PhysicsCategory categories[32];
  // PairEvents of every two objects as found so far (0: not yet), indexed objectA * pairObjects +
  // objectB; emptied when the object table or a parent changes (Object_TableGeneration).
  std::vector<uint8_t> pairEvents;
  int32_t pairObjects = 0;
  uint32_t pairGeneration = 0;
  // The events RunCollisionEvent found, by object pair (direct-mapped; an entry holds while the
  // object table and parents stay as they were), so that a pile's thousands of events look up none.
  struct FoundEvent {
    int32_t self = -1, other = -1;
    uint32_t generation = 0;
    int32_t owner = 0;
    CEvent* event = nullptr;
  };
  FoundEvent foundEvents[256];
  // The physics objects whose bodies live in this world.
  CPhysicsObject* objects = nullptr;

 private:
  void Init();
};

// The current room's world, or null.
CPhysicsWorld* Physics_CurrentWorld();
// The motion phase's step of a room with a world.
void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t roomSpeed, bool anyPath);

// Pi-based conversions in double precision, stored as floats.
inline float Physics_ToRadians(double degrees) { return float(degrees * kPhysicsPi / 180.0); }
inline float Physics_ToDegrees(double radians) { return float(radians * 180.0 / kPhysicsPi); }
// (x cos a - y sin a, x sin a + y cos a) from single-precision sine and cosine; (0, 0) stays.
b2Vec2 Physics_RotateVector(float angle, b2Vec2 v);

// The non-fatal report of a refused engine call: the condition's text and an empty message.
void Physics_ReportRefusal(const char* condition);
// A non-fatal run-time error with this text.
void Physics_ReportError(const char* text);

// Tests capture the particle quads through this (null: the renderer's batch).
class CD3DTexture;
typedef uint8_t* (*PhysicsParticleAllocFn)(int kind, CD3DTexture* texture, uint32_t format, int count);
void Physics_SetParticleVertexAllocator(PhysicsParticleAllocFn alloc);

// Tests watch every engine step through this (null: nobody).
void Physics_SetStepObserver(void (*observer)(CPhysicsWorld* world, float dt));
