// The physics world's particle system: liquid-like particles that move with gravity, push each
// other apart, damp each other's approach and slide off the world's fixtures. Box2D has no
// particles, so this is the runner's own, kept deliberately simple and stable:
//   - neighbours are found each step through a sorted spatial hash (cells one particle diameter
//     wide), and each close pair pushes the two apart by a pressure that grows with how crowded
//     each particle is, and damps their approach (viscous particles also share velocity); a
//     fixture within a diameter crowds a particle likewise, pushes it off and damps its approach;
//   - particles are swept against the fixtures (ray casts for fast ones) and pushed out of any
//     they overlap, giving the touched dynamic body the impulse they lose;
//   - rigid groups move as one: after the forces, every rigid group's particles get the velocity
//     of the group's rigid motion;
//   - wall particles never move; zombie particles are removed at the start of the next step.
// The bookkeeping is that of the scripts' particle model: particles are indices into parallel
// buffers (flags, position, velocity, colour, user data); a group owns a contiguous index range;
// removing particles closes the gaps (indices shift) and keeps every group contiguous; joining
// moves one group's range next to the other's. All lengths are metres.
#pragma once
#include <cstdint>
#include <vector>

#include <box2d/box2d.h>

// Particle flags (a 32-bit word the scripts pass through unchanged).
enum : uint32_t {
  kParticleWater = 0,
  kParticleZombie = 1u << 1,
  kParticleWall = 1u << 2,
  kParticleSpring = 1u << 3,
  kParticleElastic = 1u << 4,
  kParticleViscous = 1u << 5,
  kParticlePowder = 1u << 6,
  kParticleTensile = 1u << 7,
  kParticleColourMixing = 1u << 8,
};
// Group flags.
enum : uint32_t {
  kGroupSolid = 1u << 0,
  kGroupRigid = 1u << 1,
  kGroupCanBeEmpty = 1u << 2,
};

// Most particles one world holds (whatever its own maximum says): more would only exhaust memory.
constexpr int32_t kParticleHardLimit = 1000000;

struct ParticleColour {
  uint8_t r, g, b, a;
};

struct ParticleDef {
  uint32_t flags = 0;
  b2Vec2 position = b2Vec2(0, 0), velocity = b2Vec2(0, 0);
  ParticleColour colour = {0, 0, 0, 0};
  int32_t userData = 0;
};

struct ParticleGroupDef {
  uint32_t flags = 0, groupFlags = 0;
  b2Vec2 position = b2Vec2(0, 0);
  float angle = 0;
  b2Vec2 linearVelocity = b2Vec2(0, 0);
  float angularVelocity = 0;
  ParticleColour colour = {0, 0, 0, 0};
  float strength = 1;
  const b2Shape* shape = nullptr;  // circle or polygon; null makes an empty group
  bool destroyAutomatically = true;
  int32_t userData = 0;
};

struct ParticleGroup {
  int32_t first = 0, count = 0;  // buffer range [first, first + count)
  uint32_t groupFlags = 0;
  float strength = 1;
  b2Transform transform;
  int32_t userData = 0;
  bool destroyAutomatically = true;
  void* owner = nullptr;  // the holder of a handle to this group (the world's table), told on destruction
};

struct ParticleGroupStats {
  float mass = 0, inertia = 0, angularVelocity = 0;
  b2Vec2 centre = b2Vec2(0, 0), linearVelocity = b2Vec2(0, 0);
};

class PhysicsParticleSystem {
 public:
  explicit PhysicsParticleSystem(b2World* world);
  ~PhysicsParticleSystem();
  PhysicsParticleSystem(const PhysicsParticleSystem&) = delete;
  PhysicsParticleSystem& operator=(const PhysicsParticleSystem&) = delete;

  // The new particle's index, or -1 when the maximum count (or the hard limit) is reached.
  int32_t CreateParticle(const ParticleDef& def);
  // Marks the particle as a zombie: it goes at the next step. Out-of-range indices are ignored.
  void DestroyParticle(int32_t index);
  // Marks every particle inside the shape placed at xf; the number marked.
  int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);
  // A group filled with particles on a grid of 0.75 diameters inside the shape. *tooMany is set
  // (and an empty group made) when the shape would need more than the hard limit.
  ParticleGroup* CreateGroup(const ParticleGroupDef& def, bool* tooMany = nullptr);
  // Moves b's particles next to a's and merges them into a; b is destroyed.
  void JoinGroups(ParticleGroup* a, ParticleGroup* b);
  void DestroyParticlesInGroup(ParticleGroup* group);
  ParticleGroupStats GroupStats(const ParticleGroup* group) const;
  float ParticleMass() const;

  void Step(float dt);

  int32_t Count() const { return int32_t(flags.size()); }
  const std::vector<ParticleGroup*>& Groups() const { return groups; }

  // Told when the system destroys a group on its own (its last particle gone), before it is freed.
  void (*groupDestroyed)(void* context, ParticleGroup* group) = nullptr;
  void* groupDestroyedContext = nullptr;

  // Parameters.
  float radius = 1.0f, density = 1.0f, damping = 1.0f, gravityScale = 1.0f;
  int32_t maxCount = 0;  // 0: no limit but the hard one

  // The particle buffers, one entry per particle.
  std::vector<uint32_t> flags;
  std::vector<b2Vec2> position, velocity;
  std::vector<ParticleColour> colour;
  std::vector<int32_t> userData;
  std::vector<ParticleGroup*> group;

 private:
  struct Contact {
    int32_t a, b;
    float weight;
    b2Vec2 normal;
  };
  struct Candidate {
    b2Fixture* fixture;
    int32_t child;
    b2AABB box;
  };
  // A particle within a diameter of a fixture: it is crowded by the fixture as by particles, so
  // that the fixture's pressure holds a pool up and pushes what piles against a wall back in.
  struct BodyContact {
    int32_t particle;
    b2Body* body;
    float weight;
    b2Vec2 normal;  // from the fixture towards the particle
  };
  bool Full() const;
  void Append(const ParticleDef& def, ParticleGroup* owner);
  void RemoveZombies();
  void DestroyGroup(ParticleGroup* group, bool tell);
  void Rotate(int32_t start, int32_t middle, int32_t end);
  void FindContacts();
  void SolveContacts(float dt);
  void SolveRigid(float dt);
  void GatherCandidates(float dt);
  void FindBodyContacts();
  // The candidates of the grid cell holding p (none when there is no grid).
  std::pair<const int32_t*, const int32_t*> CellCandidates(b2Vec2 p) const;
  void SolveCollision(float dt);
  bool PushOut(int32_t i, b2Vec2 previous, b2Vec2* p, b2Vec2* v);

  b2World* world;
  std::vector<ParticleGroup*> groups;
  std::vector<Contact> contacts;
  std::vector<uint64_t> proxyKeys;
  std::vector<int32_t> proxyIndex;
  std::vector<std::pair<uint64_t, int32_t>> proxies;
  std::vector<float> weight;
  std::vector<Candidate> candidates;
  std::vector<BodyContact> bodyContacts;
  // A coarse grid over the particles' box: the candidates touching each cell.
  std::vector<int32_t> cellStart, cellItems;
  // Scratch of the gathering, kept so that a step allocates nothing once the buffers have grown.
  std::vector<std::pair<b2Fixture*, int32_t>> gathered;
  std::vector<int32_t> cellFill;
  b2Vec2 gridOrigin = b2Vec2(0, 0);
  float gridCell = 1;
  int32_t gridW = 0, gridH = 0;
};
