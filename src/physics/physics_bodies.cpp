// Binding fixture records to instances (the body made on the first binding), the 32 collision
// categories, the overlap test, and destroying bodies.
#include <cstdio>
#include <vector>

#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/object.h"
#include "physics/physics_checks.h"
#include "physics/physics_fixture.h"
#include "physics/physics_fixture_data.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace {

// Turns a fixture record into Box2D fixtures on an instance's body, creating that body when the
// instance has none yet. BindFixture leads: BuildShapes checks the geometry, SetupCategory finds a
// collision slot from the object pairs that Partners lists, and DefinitionOf copies the material
// and the slot's bits for each new fixture. The slots in `categories` are shared, so a later
// binding can widen an older slot's mask, and RefreshFilters then carries the change to fixtures
// already made. TestOverlap and DestroyBody work on finished bodies, and the latter frees the data
// the fixtures carry.
std::vector<int32_t> Partners(int32_t objectIndex) {
  std::vector<int32_t> out;
  int32_t count = 0;
  const CollisionPair* pairs = CollisionPairs_Get(&count);
  for (int32_t i = 0; i < count; i++) {
    int32_t p = -1;
    // A pair may name the object on either side. A pair of an object with itself gives that object
    // once, through the first branch.
    if (pairs[i].first == objectIndex)
      p = pairs[i].second;
    else if (pairs[i].second == objectIndex)
      p = pairs[i].first;
    else
      continue;
    // Repeats are kept, so the list's size counts matching pairs, which is the figure
    // FindCategoryOwner compares.
    if (p != -1) out.push_back(p);
  }
  return out;
}

// A fatal error naming the instance's object: a framed run-time error report, or with `asItStands` the
// text alone (a record bound before it was given a shape).
void ReportFatal(const char* format, int32_t objectIndex, bool asItStands = false) {
  char text[1024];
  const char* name = Object_GetName(objectIndex);
  // The format must hold a single %s. Longer text is cut to the buffer, and a null name is
  // replaced because printing null through %s is undefined.
  std::snprintf(text, sizeof text, format, name ? name : "<undefined>");
  if (asItStands)
    Error_Show(text, true);
  else
    Error_Report(text, true);
}

// A fixture definition filled from a record: the material, the shape, and the runner's filter.
b2FixtureDef DefinitionOf(const CPhysicsFixture* record, const b2Shape* shape, const PhysicsCategory* slot,
                          bool twin, CInstance* instance) {
  b2FixtureDef def;
  def.shape = shape;
  def.friction = record->friction;
  def.restitution = record->restitution;
  def.density = record->density;
  def.isSensor = record->sensor;
  // Each definition gets its own data, so a chain's two fixtures do not share one. The fixture
  // carries it as a bare pointer, and DestroyBody deletes it.
  auto* data = new PhysicsFixtureData();
  data->categoryBits = slot ? slot->categoryBits : 0;
  data->maskBits = slot ? slot->maskBits : 0;
  data->groupIndex = record->groupIndex;
  data->twin = twin;
  // The category bits are not passed to this filter; they sit in the user data, so a changed mask
  // has to be written there by RefreshFilters.
  def.filter = FixtureObjectFilter(instance->object_index, record->groupIndex);
  def.userData.pointer = reinterpret_cast<uintptr_t>(data);
  return def;
}

// The engine shapes a record binds as: one shape, or two chains facing opposite ways. False, with
// the report made, when the record's geometry cannot be built.
struct BuiltShapes {
  b2PolygonShape polygon;
  b2ChainShape front, back;
  // `first` points into the record (circle, edge, box) or into this struct (polygon, chain), so
  // the record must outlive it, and a copied struct would still point at the old one. `second` is
  // set for chains alone.
  const b2Shape* first = nullptr;
  const b2Shape* second = nullptr;
};

// Each geometry is tested before it reaches Box2D, whose own checks are assertions. On false
// `out->first` is still null.
bool BuildShapes(CPhysicsFixture* record, CInstance* instance, BuiltShapes* out) {
  const char* why = nullptr;
  switch (record->kind) {
    case kShapeCircle:
      if (!Physics_LengthOk(record->circle.m_radius) || !Physics_LengthOk(record->circle.m_p.x) ||
          !Physics_LengthOk(record->circle.m_p.y)) {
        Physics_ReportRefusal("b2IsValid(m_radius)");
        return false;
      }
      out->first = &record->circle;
      return true;
    case kShapeEdge:
      if (!Physics_EdgeOk(record->edge.m_vertex1, record->edge.m_vertex2, &why)) {
        Physics_ReportRefusal(why);
        return false;
      }
      out->first = &record->edge;
      return true;
    case kShapePolygon:
      // In the order Box2D's SetAsBox writes corners, 0 and 2 are opposite, so their four
      // coordinates cover both extents of the box.
      if (record->isBox) {
        if (!Physics_LengthOk(record->box.m_vertices[2].x) ||
            !Physics_LengthOk(record->box.m_vertices[2].y) ||
            !Physics_LengthOk(record->box.m_vertices[0].x) ||
            !Physics_LengthOk(record->box.m_vertices[0].y)) {
          Physics_ReportRefusal("b2IsValid(hx) && b2IsValid(hy)");
          return false;
        }
        out->first = &record->box;
        return true;
      }
      if (record->points.size() < 3) {
        // The fatal report ends the game; should it return (errors switched off), nothing is bound.
        ReportFatal("Too few vertices in polygon shape fixture for %s", instance->object_index);
        return false;
      }
      if (!Physics_PolygonOk(record->points.data(), int32_t(record->points.size()), &why)) {
        Physics_ReportRefusal(why);
        return false;
      }
      out->polygon.Set(record->points.data(), int32_t(record->points.size()));
      out->first = &out->polygon;
      return true;
    case kShapeChain: {
      int32_t n = int32_t(record->points.size());
      if (!Physics_ChainOk(record->points.data(), n, record->closed, &why)) {
        Physics_ReportRefusal(why);
        return false;
      }
      // A Box2D chain collides from one side, set by the order of its points. The same points
      // reversed give the other side, so the pair blocks from both.
      std::vector<b2Vec2> reversed(record->points.rbegin(), record->points.rend());
      if (record->closed) {
        out->front.CreateLoop(record->points.data(), n);
        out->back.CreateLoop(reversed.data(), n);
      } else {
        // Ghost points continue the end edges straight on, so the ends collide like the middle.
        auto ghosts = [](const std::vector<b2Vec2>& p, b2ChainShape* chain) {
          size_t k = p.size();
          // For points (0,0), (2,0), (3,1) the ghosts are (-2,0) and (4,2). Reading p[1] and p[k -
          // 2] needs at least two points, and the count is not tested again here.
          b2Vec2 before = 2.0f * p[0] - p[1], after = 2.0f * p[k - 1] - p[k - 2];
          chain->CreateChain(p.data(), int32_t(k), before, after);
        };
        ghosts(record->points, &out->front);
        ghosts(reversed, &out->back);
      }
      out->first = &out->front;
      out->second = &out->back;
      return true;
    }
    default: break;
  }
  ReportFatal("No fixture shape data present for %s\n", instance->object_index, true);
  return false;
}

}  // namespace

// Returns the new fixture's id, or -1 after a report. Every refusal comes before a body or fixture
// is created, though a category slot may already have been taken by then.
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* record, CInstance* instance, float offsetX,
                                   float offsetY) {
  if (world->IsLocked()) {
    Physics_ReportRefusal("IsLocked() == false");
    return -1;
  }
  BuiltShapes shapes;
  if (!BuildShapes(record, instance, &shapes)) return -1;
  const char* why = nullptr;
  if (!Physics_ValueOk(record->friction) || !Physics_ValueOk(record->restitution) ||
      !Physics_ValueOk(record->density)) {
    Physics_ReportRefusal("b2IsValid(def->friction) && b2IsValid(def->density)");
    return -1;
  }
  // An object without collision partners gets -1, hence a null category and zero bits in its
  // fixtures; the binding still goes on.
  int32_t slot = SetupCategory(instance->object_index);
  const PhysicsCategory* category = slot >= 0 ? &categories[slot] : nullptr;

  CPhysicsObject* object = PhysicsObjectOf(instance);
  if (object && object->world != this) {
    // A body of another world (a room left behind): it cannot take fixtures here.
    Physics_ReportRefusal("body->GetWorld() == world");
    return -1;
  }
  if (object) {
    // Only the first shape is tested for mass: a second one exists for chains alone, and a Box2D
    // chain adds no mass.
    if (!Physics_MassOk(object->body, shapes.first, record->density, -1, &why)) {
      Physics_ReportRefusal(why);
      return -1;
    }
    b2FixtureDef def = DefinitionOf(record, shapes.first, category, false, instance);
    b2Fixture* f = object->body->CreateFixture(&def);
    b2Fixture* twin = nullptr;
    if (shapes.second) {
      b2FixtureDef back = DefinitionOf(record, shapes.second, category, true, instance);
      twin = object->body->CreateFixture(&back);
    }
    return object->AddFixture(f, twin);
  }

  b2BodyDef bd;
  // Density wins over the kinematic flag: 0.5 with the flag set is still dynamic, while 0 gives
  // kinematic with it and static without. Type, damping and the awake state come from the record
  // that creates the body; later records only add fixtures.
  bd.type = record->density > 0 ? b2_dynamicBody : record->kinematic ? b2_kinematicBody : b2_staticBody;
  float angle = Physics_ToRadians(-double(instance->image_angle));
  b2Vec2 r = Physics_RotateVector(angle, b2Vec2(offsetX, offsetY));
  bd.angle = angle;
  // With the instance at x 100, an offset of 10, no rotation and a scale of 0.1, the body's x is
  // (100 - 10) * 0.1 = 9. The offset is still in room units until this product.
  bd.position.Set((instance->x - r.x) * scale, (instance->y - r.y) * scale);
  // Tested after the arithmetic, so a product that overflowed is caught along with a bad input.
  if (!Physics_ValueOk(bd.position.x) || !Physics_ValueOk(bd.position.y)) {
    Physics_ReportRefusal("bd->position.IsValid()");
    return -1;
  }
  if (!Physics_ValueOk(bd.angle)) {
    Physics_ReportRefusal("b2IsValid(bd->angle)");
    return -1;
  }
  if (!Physics_ValueOk(record->linearDamping) || record->linearDamping < 0) {
    Physics_ReportRefusal("b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f");
    return -1;
  }
  if (!Physics_ValueOk(record->angularDamping) || record->angularDamping < 0) {
    Physics_ReportRefusal("b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f");
    return -1;
  }
  // Box2D gives static and kinematic bodies no mass, so only a dynamic one needs this test.
  if (bd.type == b2_dynamicBody && !Physics_MassOk(nullptr, shapes.first, record->density, 0, &why)) {
    Physics_ReportRefusal(why);
    return -1;
  }
  bd.linearDamping = record->linearDamping;
  bd.angularDamping = record->angularDamping;
  bd.awake = record->awake;
  bd.allowSleep = true;
  bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
  b2Body* body = world->CreateBody(&bd);
  b2FixtureDef def = DefinitionOf(record, shapes.first, category, false, instance);
  b2Fixture* f = body->CreateFixture(&def);
  b2Fixture* twin = nullptr;
  if (shapes.second) {
    b2FixtureDef back = DefinitionOf(record, shapes.second, category, true, instance);
    twin = body->CreateFixture(&back);
  }
  object = new CPhysicsObject(this, instance, body, slot, offsetX, offsetY);
  instance->physicsObject = object;
  int32_t id = object->AddFixture(f, twin);
  // SetupCategory may have added this slot's bit to the masks of others, whose fixtures still hold
  // the old copy.
  RefreshFilters();
  return id;
}

int32_t CPhysicsWorld::SetupCategory(int32_t objectIndex) {
  std::vector<int32_t> partners = Partners(objectIndex);
  if (partners.empty()) return -1;
  int32_t owner = FindCategoryOwner(objectIndex, int32_t(partners.size()));
  int32_t slot = AssignCategory(owner);
  if (slot < 0) return -1;
  // The link is made both ways. If this object has slot 3 and a partner owns slot 0, slot 3's mask
  // gains 1 and slot 0's gains 8. Slots with owner -1 are free and must not match.
  for (int32_t p : partners)
    for (PhysicsCategory& c : categories)
      if (c.owner == p && c.owner != -1) {
        categories[slot].maskBits |= c.categoryBits;
        c.maskBits |= categories[slot].categoryBits;
      }
  return slot;
}

// Climbs the parents while each has as many matching pairs as the starting object, so a family can
// share one slot. Only the counts are compared, not the partners: with 2 pairs for the child, 2
// for its parent and 4 for the grandparent, the parent is the owner.
int32_t CPhysicsWorld::FindCategoryOwner(int32_t objectIndex, int32_t partnerCount) {
  int32_t current = objectIndex;
  // The climb stops at a repeated object too, so a damaged parent chain cannot loop.
  for (int32_t guard = 0; guard < 100000; guard++) {
    CObject* o = ObjectByIndex(current);
    if (!o || o->parentIndex < 0 || !Object_Exists(o->parentIndex) || o->parentIndex == current) break;
    if (int32_t(Partners(o->parentIndex).size()) != partnerCount) break;
    current = o->parentIndex;
  }
  return current;
}

// An owner keeps the slot it has, with the mask gathered so far. Otherwise the first free one is
// claimed, and its index gives its bit: slot 5 becomes 32.
int32_t CPhysicsWorld::AssignCategory(int32_t owner) {
  for (int32_t i = 0; i < 32; i++)
    if (categories[i].owner == owner) return i;
  for (int32_t i = 0; i < 32; i++)
    if (categories[i].owner == -1) {
      categories[i].owner = owner;
      categories[i].categoryBits = 1u << i;
      categories[i].maskBits = 0;
      return i;
    }
  char text[1024];
  const char* name = Object_GetName(owner);
  std::snprintf(
      text, sizeof text,
      "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
      "overheads where possible.",
      name ? name : "<undefined>");
  // Not fatal: the caller sees -1 and binds with zero bits.
  Error_Report(text, false);
  return -1;
}

void CPhysicsWorld::RefreshFilters() {
  for (CPhysicsObject* o = objects; o; o = o->next) {
    if (o->category < 0 || !o->body) continue;
    const PhysicsCategory& c = categories[o->category];
    for (b2Fixture* f = o->body->GetFixtureList(); f; f = f->GetNext()) {
      PhysicsFixtureData* d = FixtureData(f);
      if (!d) continue;
      // Unchanged fixtures are skipped because Refilter makes Box2D look at a fixture's contacts
      // and pairs again. It must follow the writes, or that second look would use the old bits.
      if (d->categoryBits == c.categoryBits && d->maskBits == c.maskBits) continue;
      d->categoryBits = c.categoryBits;
      d->maskBits = c.maskBits;
      f->Refilter();
    }
  }
}

bool CPhysicsWorld::TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle) {
  CPhysicsObject* oa = PhysicsObjectOf(a);
  CPhysicsObject* ob = PhysicsObjectOf(b);
  if (!oa || !ob || !oa->body || !ob->body) return false;
  if (!Physics_ValueOk(x) || !Physics_ValueOk(y) || !Physics_ValueOk(angle)) {
    Physics_ReportRefusal("b2IsValid(transform)");
    return false;
  }
  // Only a trial placement for `a`, in metres and radians; its real body does not move. `b` is
  // tested where it stands, and the first overlapping pair of fixtures settles the answer.
  b2Transform xa(b2Vec2(x, y), b2Rot(angle));
  const b2Transform& xb = ob->body->GetTransform();
  for (b2Fixture* fa = oa->body->GetFixtureList(); fa; fa = fa->GetNext())
    for (b2Fixture* fb = ob->body->GetFixtureList(); fb; fb = fb->GetNext())
      if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, xa, xb)) return true;
  return false;
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* object) {
  b2Body* body = object->body;
  if (!body) return;
  // Cleared first, so a second call on the same object returns early.
  object->body = nullptr;
  ForgetBody(body);
  // The data must be freed while the fixtures can still be walked, since destroying the body takes
  // them along. The zeroed pointer keeps a body that stays behind from leading to freed memory.
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
    delete FixtureData(f);
    f->GetUserData().pointer = 0;
  }
  if (world->IsLocked()) {
    // Cannot go while the engine steps: it stays, owned by nobody, until the world goes.
    body->GetUserData().pointer = 0;
    return;
  }
  world->DestroyBody(body);
}
