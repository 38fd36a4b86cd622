/*
 * Keeps the fixture records that scripts build up by id before binding them to instances. A record
 * starts in PhysicsFixture_Create, takes its shape from one of the Set methods, gains points
 * through AddPoint if it is a polygon or chain, and is turned into fixtures by PhysicsFixture_Bind
 * through the current world. The table owns the records, so pointers from Create or Find die with
 * Delete or FreeAll.
 */
#include "physics/physics_fixture.h"

#include <cmath>
#include <map>

#include "core/runtime_error.h"
#include "world/instance.h"
#include "world/object.h"
#include "physics/physics_world.h"

namespace {

std::map<int32_t, CPhysicsFixture*> s_table;
// Ids start at 1 and are not reused after a delete, only after PhysicsFixture_FreeAll.
int32_t s_lastId = 0;

}  // namespace

CPhysicsFixture::CPhysicsFixture(int32_t id_) : id(id_) {}

void CPhysicsFixture::SetCircleShape(float radius) {
  kind = kShapeCircle;
  points.clear();
  pointCapacity = 0;
  circle = b2CircleShape();
  // A negative radius would turn the shape's box inside out; its size is what is meant.
  circle.m_radius = std::fabs(radius);
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight) {
  kind = kShapePolygon;
  isBox = true;
  points.clear();
  pointCapacity = 0;
  // Negative half sizes would leave the box's corners against its edge normals.
  box.SetAsBox(std::fabs(halfWidth), std::fabs(halfHeight));
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
  kind = kShapeEdge;
  edge = b2EdgeShape();
  edge.SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
  points = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
  pointCapacity = 2;
}

void CPhysicsFixture::SetPolygonShape() {
  kind = kShapePolygon;
  isBox = false;
  points.clear();
  pointCapacity = 8;
}

void CPhysicsFixture::SetChainShape(bool closed_) {
  kind = kShapeChain;
  closed = closed_;
  points.clear();
  pointCapacity = 8;
}

void CPhysicsFixture::GrowPoints(int32_t capacity) {
  pointCapacity = capacity;
  // A negative capacity is taken as 0, since the cast to size_t would make it huge.
  points.reserve(size_t(capacity > 0 ? capacity : 0));
}

bool CPhysicsFixture::AddPoint(float x, float y) {
  if (kind == kShapePolygon) {
    if (isBox) {  // points replace the box
      isBox = false;
      pointCapacity = 8;
    }
    if (points.size() >= 8) return false;
    points.push_back(b2Vec2(x, y));
    return ValidatePolygon();
  }
  if (kind == kShapeChain) {
    int32_t n = int32_t(points.size());
    // Grows by half, or by at least one: a full chain of 8 goes to 12, while one of capacity 1
    // goes to 2, because 1 * 3 / 2 is still 1.
    if (n >= pointCapacity) GrowPoints(n * 3 / 2 > pointCapacity ? n * 3 / 2 : pointCapacity + 1);
    points.push_back(b2Vec2(x, y));
    return true;
  }
  return false;
}

bool CPhysicsFixture::ValidatePolygon() {
  size_t n = points.size();
  if (n < 3) return true;
  for (size_t i = 0; i < n; i++) {
    size_t j = (i + 1) % n;
    const b2Vec2 pi = points[i], pj = points[j];
    for (size_t k = 0; k < n; k++) {
      if (k == i || k == j) continue;
      const b2Vec2 pk = points[k];
      // The cross product of edge i-j with the vector to point k must not be negative for any
      // other point. (0,0), (1,0), (1,1) gives 1 and passes; (0,0), (1,1), (1,0) gives -1 and
      // fails. The small tolerance lets points on one line through.
      float c = (pk.y - pi.y) * (pj.x - pi.x) - (pk.x - pi.x) * (pj.y - pi.y);
      if (c <= -0.00001f) {
        RuntimeError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
        return false;
      }
    }
  }
  return true;
}

CPhysicsFixture* PhysicsFixture_Create() {
  int32_t id = ++s_lastId;
  auto* f = new CPhysicsFixture(id);
  s_table[id] = f;
  return f;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id) {
  auto it = s_table.find(id);
  return it == s_table.end() ? nullptr : it->second;
}

bool PhysicsFixture_Delete(int32_t id) {
  auto it = s_table.find(id);
  if (it == s_table.end()) return false;
  delete it->second;
  s_table.erase(it);
  return true;
}

int32_t PhysicsFixture_Bind(int32_t id, CInstance* self, int32_t target, float offsetX, float offsetY) {
  CPhysicsFixture* record = PhysicsFixture_Find(id);
  if (!record) {
    Physics_ReportError("The physics fixture does not exist");
    return -1;
  }
  CPhysicsWorld* world = Physics_CurrentWorld();
  if (!world) {
    Physics_ReportError("Cannot bind a fixture if no physics world exists for the current room");
    return -1;
  }
  int32_t result = -1;
  for (InstanceIterator it(target, self, self, false); CInstance* inst = it.Current(); it.Next()) {
    // Instances on their way out or deactivated get no fixture.
    if (inst->markedForRemoval || inst->deactivated) continue;
    result = world->BindFixture(record, inst, offsetX, offsetY);
  }
  // With several matching instances this is the result of the last one bound, and -1 when none
  // was.
  return result;
}

void PhysicsFixture_FreeAll() {
  for (auto& e : s_table) delete e.second;
  s_table.clear();
  // Numbering restarts, so an id held from before may later name a different record.
  s_lastId = 0;
}

int32_t PhysicsFixture_Count() { return int32_t(s_table.size()); }
