/*
 * Simulates round particles beside the rigid bodies of a Box2D world. Particles live in parallel
 * arrays sharing one index, and a group owns one unbroken range of them, so whatever moves
 * particles must keep the arrays and the ranges in step. Deletion only marks a particle; the next
 * Step removes it, which shifts the indices behind it. Step then adds gravity, finds contacts
 * between particles and with nearby fixtures, turns them into velocity changes, moves the
 * particles against the fixtures, and finally moves rigid groups as a whole.
 */
#include "physics/physics_particles.h"

#include <algorithm>
#include <cmath>

#include "physics/physics_fixture_data.h"

namespace {

// With a radius of 0.5 the diameter is 1 and the particles stand 0.75 apart, so neighbours in a
// fresh group already overlap and touch. The particle mass is based on the same spacing.
constexpr float kStride = 0.75f;    // grid spacing of a group's particles, in diameters
constexpr float kMinWeight = 1.0f;  // crowding below which a particle feels no pressure
// Share of the critical pressure gained per unit of crowding above kMinWeight.
constexpr float kPressureStrength = 0.05f;
// Cap as a share of the critical pressure. At 0.05 per unit it is reached with a crowding of 1 +
// 0.25 / 0.05 = 6.
constexpr float kMaxPressure = 0.25f;
constexpr float kViscousStrength = 0.25f;
constexpr float kPowderStrength = 0.5f;
// Halved again in use, so each channel moves a quarter of the way: 0 and 200 become 50 and 150.
constexpr float kColourMixing = 0.5f;
// Cells a group's grid may test: beyond this the shape is refused rather than filled.
constexpr int64_t kGroupCellLimit = 4000000;
// Cell coordinates stay well inside 32 bits whatever a particle's position.
constexpr double kCellLimit = 1 << 29;

float Cross(b2Vec2 a, b2Vec2 b) { return a.x * b.y - a.y * b.x; }

int32_t CellOf(float v, float inverse) {
  // Floor rather than truncation, so that -0.2 falls in cell -1 and not in cell 0, which would
  // otherwise be twice as wide. The clamp comes before the cast because converting an out-of-range
  // double to int32_t is undefined.
  double c = std::floor(double(v) * inverse);
  if (!(c > -kCellLimit)) c = -kCellLimit;  // NaN too
  if (c > kCellLimit) c = kCellLimit;
  return int32_t(c);
}

// The column (or row) of a grid n cells wide holding a coordinate given in cells: the first for
// anything before it (and for NaN), the last for anything past it.
int32_t GridCell(double cells, int32_t n) {
  if (!(cells >= 0)) return 0;
  if (cells >= n - 1) return n - 1;
  return int32_t(cells);
}

// Packs a cell into one sortable number, row in the high half and column in the low half. The
// offset makes negative coordinates sort before positive ones: -1 becomes 0x7FFFFFFF and 0 becomes
// 0x80000000. Neighbouring columns of a row are therefore neighbouring keys, which FindContacts
// relies on.
uint64_t Key(int32_t x, int32_t y) {
  return uint64_t(uint32_t(y) + 0x80000000u) << 32 | uint64_t(uint32_t(x) + 0x80000000u);
}

// The shape's own part a fixture child names (a chain's child is one of its edges).
const b2Shape* ChildShape(const b2Fixture* f, int32_t child, b2EdgeShape* scratch) {
  // For a chain the result points into scratch, so it holds only until scratch is filled again or
  // goes out of scope.
  const b2Shape* s = f->GetShape();
  if (s->GetType() != b2Shape::e_chain) return s;
  static_cast<const b2ChainShape*>(s)->GetChildEdge(scratch, child);
  return scratch;
}

// Signed distance from a world point to a shape child placed at xf, with the unit direction
// from the shape to the point (outward). For a segment (zero thickness) the side is the one the
// particle came from.
bool Distance(const b2Shape* s, const b2Transform& xf, b2Vec2 p, b2Vec2 from, float* dist, b2Vec2* normal) {
  // Returns false with dist and normal unset for shapes that have no usable surface, so callers
  // must test the result before reading them.
  switch (s->GetType()) {
    case b2Shape::e_circle: {
      const auto* c = static_cast<const b2CircleShape*>(s);
      b2Vec2 centre = b2Mul(xf, c->m_p);
      b2Vec2 d = p - centre;
      // At the very centre there is no direction to take, and a fixed one, (0, -1), is used
      // instead of dividing by zero.
      float len = d.Length();
      *normal = len > 1e-9f ? (1.0f / len) * d : b2Vec2(0, -1);
      *dist = len - c->m_radius;
      return true;
    }
    case b2Shape::e_polygon: {
      const auto* poly = static_cast<const b2PolygonShape*>(s);
      if (poly->m_count < 3) return false;
      b2Vec2 lp = b2MulT(xf, p);
      // The largest separation belongs to the nearest face when the point is inside. For a box
      // reaching 1 from its centre and a point at (0.8, 0), the right face gives -0.2 and the left
      // -1.8, so the way out is to the right by 0.2.
      float best = -b2_maxFloat;
      int32_t face = 0;
      for (int32_t i = 0; i < poly->m_count; i++) {
        float sep = b2Dot(poly->m_normals[i], lp - poly->m_vertices[i]);
        if (sep > best) best = sep, face = i;
      }
      if (best <= 0) {  // inside: out through the nearest face
        *normal = b2Mul(xf.q, poly->m_normals[face]);
        *dist = best - poly->m_radius;
        return true;
      }
      // Outside: the nearest point of the outline.
      float bestD2 = b2_maxFloat;
      b2Vec2 bestQ = lp;
      for (int32_t i = 0; i < poly->m_count; i++) {
        b2Vec2 a = poly->m_vertices[i], b = poly->m_vertices[i + 1 < poly->m_count ? i + 1 : 0];
        b2Vec2 e = b - a;
        float t = b2Dot(lp - a, e);
        float ee = b2Dot(e, e);
        // Clamping keeps the nearest point on the edge rather than on its endless line; an edge of
        // no length counts as its first vertex.
        t = ee > 0 ? b2Clamp(t / ee, 0.0f, 1.0f) : 0.0f;
        b2Vec2 q = a + t * e;
        float d2 = b2DistanceSquared(lp, q);
        if (d2 < bestD2) bestD2 = d2, bestQ = q;
      }
      float len = std::sqrt(bestD2);
      // A point right on the outline has no direction of its own, so the face with the largest
      // separation lends its normal.
      b2Vec2 n = len > 1e-9f ? (1.0f / len) * (lp - bestQ) : poly->m_normals[face];
      *normal = b2Mul(xf.q, n);
      *dist = len - poly->m_radius;
      return true;
    }
    case b2Shape::e_edge: {
      const auto* edge = static_cast<const b2EdgeShape*>(s);
      b2Vec2 a = b2Mul(xf, edge->m_vertex1), b = b2Mul(xf, edge->m_vertex2);
      b2Vec2 e = b - a;
      float ee = b2Dot(e, e);
      // Without length the edge has no perpendicular. The negated test refuses NaN too.
      if (!(ee > 0)) return false;
      float t = b2Clamp(b2Dot(p - a, e) / ee, 0.0f, 1.0f);
      b2Vec2 q = a + t * e;
      b2Vec2 perp(e.y, -e.x);
      perp.Normalize();
      // PushOut passes the position before the move as `from`, so a particle that slipped through
      // is recognised. FindBodyContacts passes the point itself, which gives the side it is on
      // now.
      float side = b2Dot(from - a, perp);
      // A start exactly on the line tells no side, so the present point decides.
      if (side == 0) side = b2Dot(p - a, perp);
      b2Vec2 facing = side >= 0 ? perp : -perp;
      b2Vec2 w = p - q;
      float len = w.Length();
      // The distance turns negative here: 0.1 beyond a segment with a skin of 0.01 gives -0.11,
      // and the push back covers that depth as well as the particle's radius.
      if (b2Dot(w, facing) < 0) {  // crossed over: back to the side it came from
        *normal = facing;
        *dist = -len - edge->m_radius;
      } else {
        *normal = len > 1e-9f ? (1.0f / len) * w : facing;
        *dist = len - edge->m_radius;
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

PhysicsParticleSystem::PhysicsParticleSystem(b2World* w) : world(w) {}

// The groups are owned here and the world is not. The groupDestroyed callback is not called for
// groups that end this way.
PhysicsParticleSystem::~PhysicsParticleSystem() {
  for (ParticleGroup* g : groups) delete g;
}

bool PhysicsParticleSystem::Full() const {
  int32_t n = Count();
  // The hard limit holds whatever maxCount says; a maxCount of 0 sets no further limit.
  return n >= kParticleHardLimit || (maxCount > 0 && n >= maxCount);
}

// Adds one entry to every per-particle array, which must keep equal lengths. A new array also has
// to be handled in Rotate and RemoveZombies.
void PhysicsParticleSystem::Append(const ParticleDef& def, ParticleGroup* owner) {
  flags.push_back(def.flags);
  position.push_back(def.position);
  velocity.push_back(def.velocity);
  colour.push_back(def.colour);
  userData.push_back(def.userData);
  group.push_back(owner);
}

// Returns the new index, or -1 when full. The index lasts only until a removal or a group join
// reorders the arrays.
int32_t PhysicsParticleSystem::CreateParticle(const ParticleDef& def) {
  if (Full()) return -1;
  Append(def, nullptr);
  return Count() - 1;
}

void PhysicsParticleSystem::DestroyParticle(int32_t index) {
  // Marks only, so indices stay put until the next Step. An index out of range is ignored.
  if (index >= 0 && index < Count()) flags[size_t(index)] |= kParticleZombie;
}

// Marks the particles whose centre is inside the shape; their radius does not matter. One that was
// already marked is counted again.
int32_t PhysicsParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf) {
  int32_t marked = 0;
  for (int32_t i = 0; i < Count(); i++)
    if (shape.TestPoint(xf, position[size_t(i)])) {
      flags[size_t(i)] |= kParticleZombie;
      marked++;
    }
  return marked;
}

// One grid square of material. With radius 0.5 and density 2 the spacing is 0.75, and the mass is
// 2 * 0.5625 = 1.125.
float PhysicsParticleSystem::ParticleMass() const {
  float stride = kStride * 2 * radius;
  return density * stride * stride;
}

// Fills the shape with a grid of particles. The group is registered and returned in every case,
// even when it stays empty or the shape is too large, so callers learn of a refusal through
// tooMany. The system keeps ownership.
ParticleGroup* PhysicsParticleSystem::CreateGroup(const ParticleGroupDef& def, bool* tooMany) {
  if (tooMany) *tooMany = false;
  auto* g = new ParticleGroup();
  g->groupFlags = def.groupFlags;
  g->strength = def.strength;
  g->transform.Set(def.position, def.angle);
  g->userData = def.userData;
  g->destroyAutomatically = def.destroyAutomatically;
  // The particles are appended from here on without a break, which gives the group its single
  // range.
  g->first = Count();
  groups.push_back(g);
  const b2Shape* shape = def.shape;
  if (!shape ||
      (shape->GetType() == b2Shape::e_polygon && static_cast<const b2PolygonShape*>(shape)->m_count < 3))
    return g;
  // The grid is laid out in the shape's own frame, and each accepted point is then placed by the
  // group's transform, so a turned group has a turned grid.
  b2Transform identity;
  identity.SetIdentity();
  b2AABB box;
  shape->ComputeAABB(&box, identity, 0);
  float stride = kStride * 2 * radius;
  // Starts on a multiple of the spacing. A box from 0.1 to 2 with spacing 0.75 starts at 0 and has
  // ceil(2 / 0.75) = 3 columns, at 0, 0.75 and 1.5.
  double x0 = std::floor(double(box.lowerBound.x) / stride) * stride;
  double y0 = std::floor(double(box.lowerBound.y) / stride) * stride;
  double nx = std::ceil((double(box.upperBound.x) - x0) / stride),
         ny = std::ceil((double(box.upperBound.y) - y0) / stride);
  // Counted in doubles so a huge shape cannot overflow, and negated so that NaN is refused as
  // well.
  if (!(nx >= 0 && ny >= 0 && nx * ny <= double(kGroupCellLimit))) {
    if (tooMany) *tooMany = true;
    return g;
  }
  ParticleDef pd;
  pd.flags = def.flags;
  pd.colour = def.colour;
  pd.userData = def.userData;
  for (int64_t j = 0; j < int64_t(ny); j++) {
    float y = float(y0 + double(j) * stride);
    if (!(y < box.upperBound.y)) break;
    for (int64_t i = 0; i < int64_t(nx); i++) {
      float x = float(x0 + double(i) * stride);
      if (!(x < box.upperBound.x)) break;
      b2Vec2 p(x, y);
      if (!shape->TestPoint(identity, p)) continue;
      if (Full()) {
        // Reaching maxCount ends the filling without setting tooMany; only the hard limit sets it.
        // Particles placed so far are kept.
        if (tooMany && Count() >= kParticleHardLimit) *tooMany = true;
        return g;
      }
      pd.position = b2Mul(g->transform, p);
      // The group's linear velocity plus the part from turning about def.position, so the
      // particles start out as one turning body.
      pd.velocity = def.linearVelocity + b2Cross(def.angularVelocity, pd.position - def.position);
      Append(pd, g);
      g->count++;
    }
  }
  return g;
}

// Swaps the neighbouring ranges [start, middle) and [middle, end) in all arrays. Both must consist
// of whole groups and loose particles, since a group cut in two would lose its single range.
void PhysicsParticleSystem::Rotate(int32_t start, int32_t middle, int32_t end) {
  if (start >= middle || middle >= end) return;
  auto r = [&](auto& v) { std::rotate(v.begin() + start, v.begin() + middle, v.begin() + end); };
  r(flags), r(position), r(velocity), r(colour), r(userData), r(group);
  // Whole groups inside the range move with their particles.
  for (ParticleGroup* g : groups) {
    if (g->count == 0 || g->first < start || g->first >= end) continue;
    // With start 2, middle 5 and end 9, the front part moves up by 4 and the back part down by 3.
    g->first += g->first < middle ? end - middle : -(middle - start);
  }
}

// Makes b's particles part of a and deletes b without calling groupDestroyed. A null group, or
// joining a group to itself, does nothing.
void PhysicsParticleSystem::JoinGroups(ParticleGroup* a, ParticleGroup* b) {
  if (!a || !b || a == b) return;
  if (b->count > 0) {
    // The ranges are first made neighbours. With a at 0-1, others at 2-4 and b at 5-6, b ends at
    // 2-3 and the others at 4-6. Rotate updates the first index of the groups it moves, so
    // a->first is right again afterwards.
    if (a->count == 0)
      a->first = b->first;
    else if (a->first < b->first)
      Rotate(a->first + a->count, b->first, b->first + b->count);  // what lies between goes behind b
    else
      Rotate(b->first, b->first + b->count, a->first + a->count);  // b goes behind a
    // Must come before b is deleted, or its particles would keep a pointer to freed memory.
    for (int32_t i = a->first; i < a->first + a->count + b->count; i++) group[size_t(i)] = a;
    a->count += b->count;
  }
  a->groupFlags |= b->groupFlags;
  b->count = 0;
  DestroyGroup(b, false);
}

void PhysicsParticleSystem::DestroyParticlesInGroup(ParticleGroup* g) {
  if (!g) return;
  for (int32_t i = g->first; i < g->first + g->count; i++) flags[size_t(i)] |= kParticleZombie;
}

// Leaves the particles' group pointers alone, so no particle may still point to g when this is
// called. A group not in the list is ignored. The callback gets g after it has left the list but
// before it is deleted.
void PhysicsParticleSystem::DestroyGroup(ParticleGroup* g, bool tell) {
  auto it = std::find(groups.begin(), groups.end(), g);
  if (it == groups.end()) return;
  groups.erase(it);
  if (tell && groupDestroyed) groupDestroyed(groupDestroyedContext, g);
  delete g;
}

// Removes marked particles while keeping the order of the rest, so each group's range stays
// unbroken.
void PhysicsParticleSystem::RemoveZombies() {
  bool any = false;
  for (uint32_t f : flags)
    if (f & kParticleZombie) {
      any = true;
      break;
    }
  if (!any) return;
  // Survivors before each index, so each group's range can be mapped.
  std::vector<int32_t> before(flags.size() + 1);
  int32_t kept = 0;
  for (size_t i = 0; i < flags.size(); i++) {
    before[i] = kept;
    if (!(flags[i] & kParticleZombie)) kept++;
  }
  // One entry past the end, since a group's range may end at the particle count.
  before[flags.size()] = kept;
  for (ParticleGroup* g : groups) {
    int32_t newFirst = before[size_t(g->first)];
    // If only particle 1 of 4 is marked, before is 0, 1, 1, 2, 3. A group with first 1 and count 3
    // then gets first 1 and count 3 - 1 = 2. The old first is needed here, so it is overwritten
    // afterwards.
    g->count = before[size_t(g->first + g->count)] - newFirst;
    g->first = newFirst;
  }
  // w does not run ahead of i, so copying within the same arrays overwrites no survivor that is
  // still to be read.
  size_t w = 0;
  for (size_t i = 0; i < flags.size(); i++) {
    if (flags[i] & kParticleZombie) continue;
    flags[w] = flags[i];
    position[w] = position[i];
    velocity[w] = velocity[i];
    colour[w] = colour[i];
    userData[w] = userData[i];
    group[w] = group[i];
    w++;
  }
  flags.resize(w), position.resize(w), velocity.resize(w), colour.resize(w), userData.resize(w),
      group.resize(w);
  // Groups left without particles go, unless they may stay empty.
  std::vector<ParticleGroup*> empty;
  for (ParticleGroup* g : groups)
    if (g->count == 0 && g->destroyAutomatically && !(g->groupFlags & kGroupCanBeEmpty)) empty.push_back(g);
  // Done from a separate list because DestroyGroup erases from groups, which would upset a loop
  // over it.
  for (ParticleGroup* g : empty) DestroyGroup(g, true);
}

// Averages the group's particles into the motion of one body. All have the same mass, so the
// centre and the velocity are plain means. A null or empty group gives the default stats.
ParticleGroupStats PhysicsParticleSystem::GroupStats(const ParticleGroup* g) const {
  ParticleGroupStats s;
  if (!g || g->count <= 0) return s;
  float m = ParticleMass();
  b2Vec2 c(0, 0), v(0, 0);
  for (int32_t i = g->first; i < g->first + g->count; i++) {
    c += position[size_t(i)];
    v += velocity[size_t(i)];
  }
  float inv = 1.0f / float(g->count);
  s.mass = m * float(g->count);
  s.centre = inv * c;
  s.linearVelocity = inv * v;
  float inertia = 0, angular = 0;
  for (int32_t i = g->first; i < g->first + g->count; i++) {
    b2Vec2 r = position[size_t(i)] - s.centre;
    b2Vec2 dv = velocity[size_t(i)] - s.linearVelocity;
    inertia += m * b2Dot(r, r);
    angular += m * Cross(r, dv);
  }
  s.inertia = inertia;
  // Angular momentum about the centre over inertia. A single particle has no inertia about itself,
  // and gets 0 instead of a division by zero.
  s.angularVelocity = inertia > 0 ? angular / inertia : 0;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Stepping

void PhysicsParticleSystem::FindContacts() {
  contacts.clear();
  int32_t n = Count();
  float diameter = 2 * radius, inverse = 1.0f / diameter, d2max = diameter * diameter;
  proxies.resize(size_t(n));
  for (int32_t i = 0; i < n; i++) {
    b2Vec2 p = position[size_t(i)];
    proxies[size_t(i)] = {Key(CellOf(p.x, inverse), CellOf(p.y, inverse)), i};
  }
  // Cells are one diameter wide, so touching particles are in the same or neighbouring cells.
  // Sorting puts these close together in the list, and the scan below looks only ahead and at the
  // next row, so a pair is met once.
  std::sort(proxies.begin(), proxies.end());
  auto test = [&](int32_t a, int32_t b) {
    b2Vec2 d = position[size_t(b)] - position[size_t(a)];
    float dd = b2Dot(d, d);
    // Negated so that a NaN distance makes no contact.
    if (!(dd < d2max)) return;
    ParticleGroup* ga = group[size_t(a)];
    // A rigid group's particles keep their places; they need no forces among themselves.
    if (ga && ga == group[size_t(b)] && (ga->groupFlags & kGroupRigid)) return;
    if ((flags[size_t(a)] & kParticleWall) && (flags[size_t(b)] & kParticleWall)) return;
    float dist = std::sqrt(dd);
    b2Vec2 normal = dist > 0 ? (1.0f / dist) * d : b2Vec2(0, 0);
    // The weight is 1 at the same spot and 0 a diameter apart; at a quarter of a diameter it is
    // 0.75. Two particles at the same spot get a zero normal, so pressure cannot separate them.
    contacts.push_back({a, b, 1.0f - dist * inverse, normal});
  };
  for (size_t k = 0; k < proxies.size(); k++) {
    uint64_t key = proxies[k].first;
    // Undoes Key to get the signed cell back.
    int32_t x = int32_t(uint32_t(key) - 0x80000000u), y = int32_t(uint32_t(key >> 32) - 0x80000000u);
    int32_t a = proxies[k].second;
    // Same row: this cell and the next one to the right.
    uint64_t rowEnd = Key(x + 1, y);
    for (size_t j = k + 1; j < proxies.size() && proxies[j].first <= rowEnd; j++) test(a, proxies[j].second);
    // The row below: three cells.
    uint64_t lo = Key(x - 1, y + 1), hi = Key(x + 1, y + 1);
    // An index of -1 sorts before every real one, so the search lands on the first particle of the
    // cell. The row below has larger keys, so starting after k skips nothing.
    auto it = std::lower_bound(proxies.begin() + long(k) + 1, proxies.end(), std::make_pair(lo, int32_t(-1)));
    for (; it != proxies.end() && it->first <= hi; ++it) test(a, it->second);
  }
}

// Turns both contact lists into velocity changes, so FindContacts and FindBodyContacts must have
// run for the present positions. Positions are not touched here.
void PhysicsParticleSystem::SolveContacts(float dt) {
  int32_t n = Count();
  float inv_dt = 1.0f / dt;
  float diameter = 2 * radius;
  // The speed that covers one diameter in a step: 0.1 in 0.02 seconds gives 5. Pressure, powder
  // and damping are measured against it, and it is also the final speed limit.
  float criticalVelocity = diameter * inv_dt;
  float criticalPressure = density * criticalVelocity * criticalVelocity;
  float pressurePerWeight = kPressureStrength * criticalPressure;
  float maxPressure = kMaxPressure * criticalPressure;
  float velocityPerPressure = dt / (density * diameter);
  weight.assign(size_t(n), 0.0f);
  for (const Contact& c : contacts) {
    weight[size_t(c.a)] += c.weight;
    weight[size_t(c.b)] += c.weight;
  }
  for (const BodyContact& c : bodyContacts) weight[size_t(c.particle)] += c.weight;
  for (int32_t i = 0; i < n; i++) {
    // A crowding of 3 gives 0.05 * (3 - 1) = 0.1 of the critical pressure. The weights must be
    // complete for all particles before this loop reuses the array.
    float h = pressurePerWeight * std::max(0.0f, weight[size_t(i)] - kMinWeight);
    weight[size_t(i)] = std::min(h, maxPressure);  // from here on: the pressure
  }
  float quadratic = 1.0f / criticalVelocity;
  float powder = kPowderStrength * criticalVelocity;
  for (const Contact& c : contacts) {
    size_t a = size_t(c.a), b = size_t(c.b);
    uint32_t fa = flags[a], fb = flags[b];
    // Pressure apart.
    b2Vec2 f = (velocityPerPressure * c.weight * (weight[a] + weight[b])) * c.normal;
    // Powder only repels, and only when packed closer than the grid.
    if (((fa | fb) & kParticlePowder) && c.weight > 1.0f - kStride)
      f += (powder * (c.weight - (1.0f - kStride))) * c.normal;
    velocity[a] -= f;
    velocity[b] += f;
    // The approach is damped.
    b2Vec2 rel = velocity[b] - velocity[a];
    float vn = b2Dot(rel, c.normal);
    if (vn < 0) {
      // The damped share is the larger of the set damping and a part that grows with the approach
      // speed, the latter at most one half.
      float d = std::max(damping * c.weight, std::min(-quadratic * vn, 0.5f));
      d = std::min(d, 1.0f);
      // Each particle takes half. With d = 0.5 and an approach of -4, each changes by 1 and the
      // approach drops to -2.
      b2Vec2 g = (0.5f * d * vn) * c.normal;
      velocity[a] += g;
      velocity[b] -= g;
    }
    if ((fa | fb) & kParticleViscous) {
      // Acts on the whole relative velocity, sideways motion included. One viscous particle in the
      // pair is enough.
      b2Vec2 g = (kViscousStrength * c.weight) * (velocity[b] - velocity[a]);
      velocity[a] += g;
      velocity[b] -= g;
    }
    // Unlike powder and viscosity, mixing needs the flag on both particles.
    if (fa & fb & kParticleColourMixing) {
      ParticleColour& ca = colour[a];
      ParticleColour& cb = colour[b];
      auto mix = [](uint8_t& x, uint8_t& y) {
        // One gains what the other loses, so the sum is kept and no channel leaves 0 to 255.
        // Differences under 4 truncate to 0 and stay.
        int32_t d = int32_t(float(int32_t(y) - int32_t(x)) * kColourMixing * 0.5f);
        x = uint8_t(int32_t(x) + d);
        y = uint8_t(int32_t(y) - d);
      };
      mix(ca.r, cb.r), mix(ca.g, cb.g), mix(ca.b, cb.b), mix(ca.a, cb.a);
    }
  }
  // Fixtures push particles off with the particle's own pressure and damp their approach; a
  // dynamic body takes the opposite impulses.
  float m = ParticleMass();
  for (const BodyContact& c : bodyContacts) {
    size_t a = size_t(c.particle);
    // The normal points from the fixture to the particle, so this is the spot on the particle's
    // rim that faces the fixture, where the body takes its impulse.
    b2Vec2 point = position[a] - radius * c.normal;
    b2Vec2 f = (velocityPerPressure * c.weight * weight[a]) * c.normal;
    velocity[a] += f;
    bool dynamic = c.body->GetType() == b2_dynamicBody;
    if (dynamic) c.body->ApplyLinearImpulse(-m * f, point, true);
    // Measured after the pressure push, against the body's velocity at this point, so a turning
    // body counts with its local speed.
    float vn = b2Dot(velocity[a] - c.body->GetLinearVelocityFromWorldPoint(point), c.normal);
    if (vn < 0) {
      float d = std::min(std::max(damping * c.weight, std::min(-quadratic * vn, 0.5f)), 1.0f);
      b2Vec2 g = (d * vn) * c.normal;
      velocity[a] -= g;
      if (dynamic) c.body->ApplyLinearImpulse(m * g, point, true);
    }
  }
  // No particle moves more than a diameter in one step.
  float limit2 = criticalVelocity * criticalVelocity;
  for (int32_t i = 0; i < n; i++) {
    b2Vec2& v = velocity[size_t(i)];
    float vv = b2Dot(v, v);
    if (!(vv <= limit2)) v = vv > limit2 ? std::sqrt(limit2 / vv) * v : b2Vec2(0, 0);  // NaN stops
  }
}

// Replaces the separate velocities of a rigid group by one shared motion. It must follow
// SolveCollision, whose corrected velocities are what GroupStats averages here.
void PhysicsParticleSystem::SolveRigid(float dt) {
  float inv_dt = 1.0f / dt;
  for (ParticleGroup* g : groups) {
    if (!(g->groupFlags & kGroupRigid) || g->count <= 0) continue;
    ParticleGroupStats s = GroupStats(g);
    b2Rot rotation(dt * s.angularVelocity);
    b2Vec2 centre = s.centre + dt * s.linearVelocity;
    // Turns about the group's centre rather than the origin: the old centre lands exactly on the
    // new one.
    b2Transform step(centre - b2Mul(rotation, s.centre), rotation);
    g->transform = b2Mul(step, g->transform);
    // Velocities that carry each particle exactly to its rigid position in one step.
    b2Transform vt;
    vt.p = inv_dt * step.p;
    vt.q.s = inv_dt * step.q.s;
    // The step minus the identity, divided by dt, so a group that does not turn or move gets zero
    // velocity.
    vt.q.c = inv_dt * (step.q.c - 1);
    for (int32_t i = g->first; i < g->first + g->count; i++)
      if (!(flags[size_t(i)] & kParticleWall)) velocity[size_t(i)] = b2Mul(vt, position[size_t(i)]);
  }
}

namespace {

// Collects the fixture children whose own boxes overlap the searched box, so a long chain brings
// in only its nearby edges. Returning true keeps the query going.
struct AabbGather : b2QueryCallback {
  std::vector<std::pair<b2Fixture*, int32_t>>* out;
  b2AABB box;
  bool ReportFixture(b2Fixture* f) override {
    const PhysicsFixtureData* data = FixtureData(f);
    if (f->IsSensor() || (data && data->twin)) return true;  // sensors and chain twins push nothing
    for (int32_t c = 0; c < f->GetShape()->GetChildCount(); c++)
      if (b2TestOverlap(f->GetAABB(c), box)) out->push_back({f, c});
    return true;
  }
};

}  // namespace

// Finds the fixture children near the particles' paths and sorts them into a coarse grid, so the
// later stages look at one cell instead of every fixture.
void PhysicsParticleSystem::GatherCandidates(float dt) {
  candidates.clear();
  // A width of 0 means no candidates; the early returns below rely on it being set first.
  gridW = gridH = 0;
  int32_t n = Count();
  if (n == 0) return;
  b2AABB all;
  all.lowerBound = b2Vec2(b2_maxFloat, b2_maxFloat);
  all.upperBound = b2Vec2(-b2_maxFloat, -b2_maxFloat);
  // A point that left the numbers (a particle on its way out as a zombie) takes no part: a NaN
  // would make the box forget every particle before it.
  for (int32_t i = 0; i < n; i++) {
    b2Vec2 p = position[size_t(i)], q = p + dt * velocity[size_t(i)];
    for (b2Vec2 r : {p, q})
      if (r.IsValid()) {
        all.lowerBound = b2Min(all.lowerBound, r);
        all.upperBound = b2Max(all.upperBound, r);
      }
  }
  // Past the box of the particles' paths: a fixture up to a diameter away touches them, and
  // their velocities may still change (by at most a diameter a step) before they move.
  b2Vec2 pad(5 * radius, 5 * radius);
  all.lowerBound -= pad;
  all.upperBound += pad;
  if (!all.IsValid() || !std::isfinite(all.lowerBound.x) || !std::isfinite(all.upperBound.x)) return;
  std::vector<std::pair<b2Fixture*, int32_t>>& found = gathered;
  found.clear();
  AabbGather q;
  q.out = &found;
  q.box = all;
  world->QueryAABB(&q, all);
  // A fixture whose box left the numbers (its body's position is not a number) has no place on the
  // grid and touches nothing.
  for (auto& f : found) {
    const b2AABB& box = f.first->GetAABB(f.second);
    if (box.lowerBound.IsValid() && box.upperBound.IsValid()) candidates.push_back({f.first, f.second, box});
  }
  if (candidates.empty()) return;
  // A grid of at most 64 x 64 cells, none smaller than four diameters. The extent is taken in double:
  // particles near both ends of the float range span more than a float holds.
  double extX = double(all.upperBound.x) - all.lowerBound.x,
         extY = double(all.upperBound.y) - all.lowerBound.y;
  // With a radius of 0.1 and an extent of 128, the cell is max(0.8, 2) = 2 wide, which gives 64
  // columns.
  gridCell = float(std::max(8.0 * radius, std::max(extX, extY) / 64.0));
  gridOrigin = all.lowerBound;
  gridW = GridCell(extX / gridCell, 64) + 1;
  gridH = GridCell(extY / gridCell, 64) + 1;
  std::vector<int32_t>& counts = cellFill;
  counts.assign(size_t(gridW * gridH) + 1, 0);
  // The cells a box covers once widened by pad. Because the widening is done here, a particle only
  // has to look in its own cell.
  auto range = [&](const b2AABB& b, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    b2Vec2 lo = b.lowerBound - pad - gridOrigin, hi = b.upperBound + pad - gridOrigin;
    *x0 = GridCell(lo.x / gridCell, gridW);
    *y0 = GridCell(lo.y / gridCell, gridH);
    *x1 = GridCell(hi.x / gridCell, gridW);
    *y1 = GridCell(hi.y / gridCell, gridH);
  };
  for (const Candidate& c : candidates) {
    int32_t x0, y0, x1, y1;
    range(c.box, &x0, &y0, &x1, &y1);
    for (int32_t y = y0; y <= y1; y++)
      for (int32_t x = x0; x <= x1; x++) counts[size_t(y * gridW + x)]++;
  }
  cellStart.assign(size_t(gridW * gridH) + 1, 0);
  // Running sums turn counts into starts: counts 2, 0, 3 give 0, 2, 2, 5, and cell k owns the
  // items from start k up to start k + 1.
  for (int32_t k = 0; k < gridW * gridH; k++)
    cellStart[size_t(k) + 1] = cellStart[size_t(k)] + counts[size_t(k)];
  cellItems.assign(size_t(cellStart.back()), 0);
  // The same vector as counts under another name. The counts are overwritten here, so they must
  // already be summed into cellStart.
  std::vector<int32_t>& fill = cellFill;
  fill.assign(cellStart.begin(), cellStart.end() - 1);
  for (int32_t i = 0; i < int32_t(candidates.size()); i++) {
    int32_t x0, y0, x1, y1;
    range(candidates[size_t(i)].box, &x0, &y0, &x1, &y1);
    for (int32_t y = y0; y <= y1; y++)
      for (int32_t x = x0; x <= x1; x++) cellItems[size_t(fill[size_t(y * gridW + x)]++)] = i;
  }
}

// Returns a begin and end pointer into cellItems, valid until the next gathering. A point outside
// the grid gets the nearest border cell.
std::pair<const int32_t*, const int32_t*> PhysicsParticleSystem::CellCandidates(b2Vec2 p) const {
  if (gridW == 0) return {nullptr, nullptr};
  b2Vec2 local = p - gridOrigin;
  int32_t x = GridCell(local.x / gridCell, gridW), y = GridCell(local.y / gridCell, gridH);
  size_t cell = size_t(y * gridW + x);
  return {cellItems.data() + cellStart[cell], cellItems.data() + cellStart[cell + 1]};
}

void PhysicsParticleSystem::FindBodyContacts() {
  bodyContacts.clear();
  if (gridW == 0) return;
  float diameter = 2 * radius, inverse = 1.0f / diameter;
  b2EdgeShape scratch;
  for (int32_t i = 0; i < Count(); i++) {
    size_t k = size_t(i);
    // Wall particles do not move, so fixtures have nothing to push.
    if (flags[k] & kParticleWall) continue;
    b2Vec2 p = position[k];
    auto [first, last] = CellCandidates(p);
    for (const int32_t* it = first; it != last; ++it) {
      const Candidate& c = candidates[size_t(*it)];
      // A cheap box test ahead of the exact distance, with the same reach of one diameter.
      if (p.x + diameter < c.box.lowerBound.x || p.x - diameter > c.box.upperBound.x ||
          p.y + diameter < c.box.lowerBound.y || p.y - diameter > c.box.upperBound.y)
        continue;
      b2Body* body = c.fixture->GetBody();
      float dist;
      b2Vec2 normal;
      if (!Distance(ChildShape(c.fixture, c.child, &scratch), body->GetTransform(), p, p, &dist, &normal))
        continue;
      if (!(dist < diameter)) continue;
      // The distance is negative inside a shape, so the weight is capped: half a diameter deep
      // would give 1.5 and counts as 1.
      bodyContacts.push_back({i, body, std::min(1.0f - dist * inverse, 1.0f), normal});
    }
  }
}

// Moves a particle out of the fixtures it overlaps, one after another, each starting from the
// position the last one left. The candidates come from the cell of the incoming position. Returns
// whether anything pushed.
bool PhysicsParticleSystem::PushOut(int32_t i, b2Vec2 previous, b2Vec2* p, b2Vec2* v) {
  auto [first, last] = CellCandidates(*p);
  bool moved = false;
  float m = ParticleMass();
  b2EdgeShape scratch;
  for (const int32_t* it = first; it != last; ++it) {
    const Candidate& c = candidates[size_t(*it)];
    b2AABB box = c.box;
    if (p->x + radius < box.lowerBound.x || p->x - radius > box.upperBound.x ||
        p->y + radius < box.lowerBound.y || p->y - radius > box.upperBound.y)
      continue;
    b2Body* body = c.fixture->GetBody();
    float dist;
    b2Vec2 normal;
    if (!Distance(ChildShape(c.fixture, c.child, &scratch), body->GetTransform(), *p, previous, &dist,
                  &normal))
      continue;
    if (!(dist < radius)) continue;
    *p += (radius - dist) * normal;
    b2Vec2 bodyVelocity = body->GetLinearVelocityFromWorldPoint(*p);
    // Only motion into the surface is removed, so the particle may slide along it or leave. A
    // dynamic body gets the matching momentum in the opposite direction.
    float vn = b2Dot(*v - bodyVelocity, normal);
    if (vn < 0) {
      *v -= vn * normal;
      if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse((m * vn) * normal, *p, true);
    }
    moved = true;
  }
  (void)i;
  return moved;
}

namespace {

struct FirstHit : b2RayCastCallback {
  float fraction = 1;
  b2Vec2 normal = b2Vec2(0, 0);
  b2Fixture* fixture = nullptr;
  float ReportFixture(b2Fixture* f, const b2Vec2&, const b2Vec2& n, float t) override {
    // Returning -1 makes the ray go on as if the sensor were not there. Returning t below shortens
    // the ray to this hit, so farther surfaces drop out.
    if (f->IsSensor()) return -1;
    if (t < fraction) fraction = t, normal = n, fixture = f;
    return t;
  }
};

}  // namespace

void PhysicsParticleSystem::SolveCollision(float dt) {
  int32_t n = Count();
  float inv_dt = 1.0f / dt;
  // The square of half a radius. Shorter moves skip the ray, as PushOut can still see the surface
  // from there.
  float sweep2 = 0.25f * radius * radius;
  for (int32_t i = 0; i < n; i++) {
    size_t k = size_t(i);
    if (flags[k] & kParticleWall) continue;
    b2Vec2 p0 = position[k], v = velocity[k];
    b2Vec2 p = p0 + dt * v;
    // Without a grid no fixture is near the paths, so the ray is skipped.
    if (b2DistanceSquared(p, p0) > sweep2 && gridW > 0) {
      // Fast: stop at the first surface on the way.
      FirstHit hit;
      world->RayCast(&hit, p0, p);
      if (hit.fixture) {
        // Stops a little short, a hit at 0.5 becoming 0.49 of the way, so the particle stays on
        // the side it came from.
        p = p0 + (hit.fraction * 0.98f) * (p - p0);
        float vn = b2Dot(v, hit.normal);
        if (vn < 0) v -= vn * hit.normal;
      }
    }
    // Runs for slow and fast particles alike, since a ray only follows the centre and leaves the
    // radius overlapping the surface.
    PushOut(i, p0, &p, &v);
    ParticleGroup* g = group[k];
    if (g && (g->groupFlags & kGroupRigid)) {
      velocity[k] = inv_dt * (p - p0);  // moved as a whole by SolveRigid
    } else {
      position[k] = p;
      velocity[k] = v;
    }
  }
}

void PhysicsParticleSystem::Step(float dt) {
  if (!(dt > 0) || !std::isfinite(dt)) return;
  // Comes first, so the count and the indices stay fixed for the rest of the step.
  RemoveZombies();
  int32_t n = Count();
  if (n == 0) return;
  b2Vec2 g = (dt * gravityScale) * world->GetGravity();
  for (int32_t i = 0; i < n; i++) {
    size_t k = size_t(i);
    // A particle that left the numbers behind is dropped at the next step.
    if (!std::isfinite(position[k].x) || !std::isfinite(position[k].y)) flags[k] |= kParticleZombie;
    if (!(flags[k] & kParticleWall)) velocity[k] += g;
  }
  // The order matters: body contacts need the gathered candidates, the solver needs both contact
  // lists, and positions change only from SolveCollision on.
  FindContacts();
  GatherCandidates(dt);
  FindBodyContacts();
  SolveContacts(dt);
  SolveCollision(dt);
  SolveRigid(dt);
  bool anyRigid = false;
  for (ParticleGroup* grp : groups) anyRigid = anyRigid || (grp->groupFlags & kGroupRigid);
  for (int32_t i = 0; i < n; i++) {
    size_t k = size_t(i);
    if (flags[k] & kParticleWall) {
      // Contacts may have given a wall particle some velocity; it is cleared so it does not build
      // up.
      velocity[k] = b2Vec2(0, 0);
      continue;
    }
    // Particles of rigid groups move only now, with the velocities SolveRigid gave them; the
    // others were moved in SolveCollision.
    if (anyRigid && group[k] && (group[k]->groupFlags & kGroupRigid)) position[k] += dt * velocity[k];
  }
}
