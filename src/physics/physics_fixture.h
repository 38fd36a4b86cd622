// Fixture records: reusable descriptions of one collision shape with its material, which scripts
// create, shape and bind to instances. Binding copies the description into each instance's body,
// so changing or deleting a record afterwards leaves bound fixtures alone. Records live in a
// global table under ids counted from 1 and never reused within a run.
#pragma once
#include <cstdint>
#include <vector>

#include <box2d/box2d.h>

class CInstance;

enum PhysicsShapeKind : int32_t {
  kShapeNone = -1,
  kShapeCircle = 0,
  kShapeEdge = 1,
  kShapePolygon = 2,
  kShapeChain = 3,
};

class CPhysicsFixture {
 public:
  explicit CPhysicsFixture(int32_t id);

  // Lengths in metres. Each setter replaces the shape and empties the point list.
  void SetCircleShape(float radius);
  void SetBoxShape(float halfWidth, float halfHeight);
  void SetEdgeShape(float x1, float y1, float x2, float y2);
  void SetPolygonShape();
  void SetChainShape(bool closed);
  // Appends a polygon or chain point; false when refused (a ninth polygon point, a point that
  // makes the polygon concave or anti-clockwise, any point for a circle or an edge).
  bool AddPoint(float x, float y);
  // The list grows to a capacity (kept as the capacity the description reports).
  void GrowPoints(int32_t capacity);
  // The polygon so far is convex and clockwise on the screen; otherwise the fatal report naming
  // this record, and false.
  bool ValidatePolygon();

  float linearDamping = 0, angularDamping = 0;
  bool awake = true;
  bool kinematic = false;
  bool closed = false;
  int32_t id;
  int32_t kind = kShapeNone;
  bool isBox = false;  // a polygon made by SetBoxShape (no point list)
  std::vector<b2Vec2> points;
  int32_t pointCapacity = 0;
  // The definition's material and filter (the filter's sets are 32 bits wide).
  float friction = 0.2f, restitution = 0, density = 0;
  bool sensor = false;
  uint32_t categoryBits = 1, maskBits = 0xFFFF;
  int16_t groupIndex = 0;
  // Shapes whose geometry is known when set (polygon and chain shapes are built at binding).
  b2CircleShape circle;
  b2EdgeShape edge;
  b2PolygonShape box;
};

CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
// Binds the record to every live instance of the target (self as self and other); the last
// fixture id given, or -1 (with the report when the record or the world is missing).
int32_t PhysicsFixture_Bind(int32_t id, CInstance* self, int32_t target, float offsetX, float offsetY);
// Program exit: every record goes; ids start again from 1 (a new run).
void PhysicsFixture_FreeAll();
int32_t PhysicsFixture_Count();
