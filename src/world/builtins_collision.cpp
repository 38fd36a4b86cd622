/*
 * Answers the scripts' questions about what lies where. Most built-ins read their arguments, hand
 * the search to a Command_ function and turn the outcome into 1 or 0, or into an instance id with
 * -4 for none. position_meeting chooses between the collision tree and a linear walk itself, and
 * the distance built-ins measure between bounding boxes they refresh first. The point and
 * rectangle tests at the end use nothing but their arguments.
 */
#include "world/builtins_collision.h"

#include <algorithm>
#include <cmath>

#include "core/arg_readers.h"
#include "core/value.h"
#include "world/collision.h"
#include "world/commands.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/object.h"

#define BUILTIN(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

// Yes and no are stored as the reals 1 and 0; position_meeting alone answers with a boolean value.
static void Answer(RValue* result, bool yes) { ValueMakeReal(result, yes ? 1 : 0); }
static void AnswerId(RValue* result, CInstance* inst) { ValueMakeReal(result, inst ? inst->id : -4); }

// -1 and -2 become self's and other's ids where the language resolves them.
static int32_t ResolveTarget(int32_t target, CInstance* self, CInstance* other) {
  // Without a self or other the target stays -1 or -2, and the search that follows has to deal
  // with it.
  if (target == -1 && self) target = self->id;
  if (target == -2 && other) target = other->id;
  return target;
}

bool F_PlaceFree(CInstance* self, float x, float y) { return Command_PlaceFree(self, x, y); }

BUILTIN(place_free) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  Answer(result, Command_PlaceFree(self, x, y));
}
BUILTIN(place_empty) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  Answer(result, Command_PlaceEmpty(self, x, y));
}
BUILTIN(place_meeting) {
  int32_t target = ResolveTarget(ArgInt32(args, 2), self, other);
  // -4 is what a failed lookup answers, so passing such a result on meets nothing, and the point
  // is not even read.
  if (target == -4) {
    Answer(result, false);
    return;
  }
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  Answer(result, Command_PlaceMeeting(self, target, x, y));
}

// Off the grid by 0.001 or more on an axis with a positive snap.
static bool OffGrid(double v, double snap) {
  // A zero, negative or NaN snap leaves the axis unchecked, which also keeps the division below
  // away from zero.
  if (!(snap > 0)) return false;
  // Measures the distance to the nearest grid line: with a snap of 16, 35 is nearest to 32 and 3
  // away, so off the grid, while 32.0005 is within the tolerance and counts as snapped.
  return std::fabs(std::nearbyint(v / snap) * snap - v) >= 0.001;
}

BUILTIN(place_snapped) {
  double hs = ArgReal(args, 0), vs = ArgReal(args, 1);
  // Without an instance there is no position to test, so the answer is false even when both snaps
  // are zero.
  if (!self) {
    Answer(result, false);
    return;
  }
  Answer(result, !OffGrid(self->x, hs) && !OffGrid(self->y, vs));
}

BUILTIN(instance_place) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  AnswerId(result, Command_InstancePlace(self, x, y, ArgInt32(args, 2)));
}
BUILTIN(collision_point) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  int32_t target = ArgInt32(args, 2);
  bool precise = ArgBool(args, 3), notMe = ArgBool(args, 4);
  AnswerId(result, Command_CollisionPoint(self, x, y, target, precise, notMe));
}

// The four corners, the target and the two flags of the rectangle, ellipse and line built-ins.
struct ShapeArgs {
  float x1, y1, x2, y2;
  int32_t target;
  bool precise, notMe;
};
static ShapeArgs ReadShape(RValue* args) {
  ShapeArgs s;
  s.x1 = ArgFloat(args, 0);
  s.y1 = ArgFloat(args, 1);
  s.x2 = ArgFloat(args, 2);
  s.y2 = ArgFloat(args, 3);
  s.target = ArgInt32(args, 4);
  s.precise = ArgBool(args, 5);
  s.notMe = ArgBool(args, 6);
  return s;
}

BUILTIN(collision_rectangle) {
  ShapeArgs s = ReadShape(args);
  AnswerId(result, Command_CollisionRectangle(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notMe));
}
BUILTIN(collision_ellipse) {
  ShapeArgs s = ReadShape(args);
  AnswerId(result, Command_CollisionEllipse(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notMe));
}
BUILTIN(collision_line) {
  ShapeArgs s = ReadShape(args);
  AnswerId(result, Command_CollisionLine(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notMe));
}
BUILTIN(collision_circle) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1), r = ArgFloat(args, 2);
  int32_t target = ArgInt32(args, 3);
  bool precise = ArgBool(args, 4), notMe = ArgBool(args, 5);
  // A circle is searched as the ellipse in the square around it: centre (10, 10) with radius 4
  // gives the corners (6, 6) and (14, 14).
  AnswerId(result, Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, target, precise, notMe));
}

BUILTIN(instance_position) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  AnswerId(result, Command_InstancePosition(x, y, ArgInt32(args, 2)));
}
BUILTIN(instance_nearest) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  AnswerId(result, Command_InstanceNearest(x, y, ArgInt32(args, 2)));
}
BUILTIN(instance_furthest) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  AnswerId(result, Command_InstanceFurthest(x, y, ArgInt32(args, 2)));
}
BUILTIN(position_empty) {
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
  // The target -3 stands for all instances, so the place is empty when none of them meets the
  // point.
  Answer(result, !Command_PositionMeeting(x, y, -3));
}

// Travels through the tree search as its untyped context: the caller fills in target and point,
// and PointHit sets found.
struct PointQuery {
  int32_t target;
  float x, y;
  bool found;
};

// Called by the tree search for a candidate. It returns true for an instance that does not count,
// so the search goes on, and false at the first hit, as one is enough.
static bool PointHit(CInstance* inst, void* c) {
  PointQuery* q = static_cast<PointQuery*>(c);
  if (inst->markedForRemoval || inst->deactivated) return true;
  // Numbers from OBJECT_INDEX_LIMIT up are instance ids and those from 0 to below it are object
  // indices. A negative target, here -3, passes neither branch, so no candidate is filtered out.
  if (q->target >= OBJECT_INDEX_LIMIT) {
    if (inst->id != q->target) return true;
  } else if (q->target >= 0) {
    // An instance also matches through its object's ancestors, so a parent object finds the
    // instances of its children.
    if (inst->object_index != q->target && !(inst->object && inst->object->IsDescendantOf(q->target)))
      return true;
  }
  if (!Instance_CollisionPoint(inst, q->x, q->y, true)) return true;
  q->found = true;
  return false;
}

// How a point meets a target: the tree for all instances and for objects with at least as many
// instances as the tree is high; the linear walk for an instance id, small objects and without the
// fast option; no search at all for an object that does not exist.
enum class PointSearch { kNone, kTree, kLinear };

static PointSearch ChoosePointSearch(int32_t target) {
  // This test comes first, so kNone is possible only while the tree is active; without it even an
  // object that does not exist goes to the linear walk.
  if (target >= OBJECT_INDEX_LIMIT || !Collision_TreeActive()) return PointSearch::kLinear;
  if (target == -3) return PointSearch::kTree;
  // Negative targets other than -3, such as -4 or a -1 that found no self, name no object and end
  // as kNone.
  CObject* o = target >= 0 ? ObjectByIndex(target) : nullptr;
  if (!o) return PointSearch::kNone;
  // With a tree height of 5, an object with 4 instances, descendants included, is walked and one
  // with 5 is searched in the tree.
  return o->descendantInstances.count >= Collision_TreeHeight() ? PointSearch::kTree : PointSearch::kLinear;
}

// The tree search takes the point in whole numbers.
static bool TreePointMeeting(int32_t target, int32_t x, int32_t y) {
  // Pending changes have to reach the tree before the search, or it would work on outdated boxes.
  Collision_UpdateDirty();
  PointQuery q = {target, (float)x, (float)y, false};
  // The search takes a box, so the point is passed as one whose left and right, and top and
  // bottom, are equal.
  int32_t box[4] = {x, y, x, y};
  Collision_SearchTree(box, PointHit, &q);
  return q.found;
}

// Cuts the coordinates to whole numbers for the tree only, so 10.7 is tested as 10 there but stays
// 10.7 in the linear walk.
bool F_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t target) {
  target = ResolveTarget(target, self, other);
  switch (ChoosePointSearch(target)) {
    case PointSearch::kNone: return false;
    case PointSearch::kTree: return TreePointMeeting(target, Geometry_Truncate(x), Geometry_Truncate(y));
    case PointSearch::kLinear: break;
  }
  return Command_PositionMeeting(x, y, target);
}

// The point is read once the search is chosen: as whole numbers for the tree (the integer reader, which
// takes a numeric text too), as reals for the walk, and not at all when there is nothing to search.
BUILTIN(position_meeting) {
  // Stored first, so that the kNone case can return at once with a valid answer.
  ValueMakeBool(result, false);
  int32_t target = ResolveTarget(ArgInt32(args, 2), self, other);
  switch (ChoosePointSearch(target)) {
    case PointSearch::kNone: return;
    case PointSearch::kTree: {
      int32_t x = ArgInt32(args, 0), y = ArgInt32(args, 1);
      ValueMakeBool(result, TreePointMeeting(target, x, y));
      return;
    }
    case PointSearch::kLinear: {
      float x = ArgFloat(args, 0), y = ArgFloat(args, 1);
      ValueMakeBool(result, Command_PositionMeeting(x, y, target));
      return;
    }
  }
}

BUILTIN(distance_to_point) {
  double x = ArgReal(args, 0), y = ArgReal(args, 1);
  if (!self) {
    ValueMakeReal(result, 0);
    return;
  }
  // The box may be out of date after a move, so it is refreshed before its edges are read.
  Geometry_RefreshBox(self);
  const int32_t* b = self->bbox;
  // The gap to the nearer edge, or 0 between the edges: for a box from 10 to 20, x = 25 gives 5, x
  // = 7 gives -3 and x = 15 gives 0. The sign disappears when the gap is squared.
  double gx = x > b[2] ? x - b[2] : (x < b[0] ? x - b[0] : 0);
  double gy = y > b[3] ? y - b[3] : (y < b[1] ? y - b[1] : 0);
  ValueMakeReal(result, std::sqrt(gx * gx + gy * gy));
}

BUILTIN(distance_to_object) {
  int32_t target = ArgInt32(args, 0);
  // This is also the answer when there is no self, no other live instance of the target, or none
  // nearer than that.
  float best = 1000000.0f;
  if (self) {
    Geometry_RefreshBox(self);
    for (InstanceIterator it(target, self, other, false); CInstance* inst = it.Current(); it.Next()) {
      // Self is left out, since its distance to itself would always be 0 when the target includes
      // it.
      if (inst == self || !inst->IsLive()) continue;
      Geometry_RefreshBox(inst);
      const int32_t *a = self->bbox, *b = inst->bbox;
      // The edges are widened to 64 bits because the difference of two far apart int32 values can
      // overflow. Boxes from 0 to 10 and from 15 to 30 have a gap of 5; overlapping ones have 0.
      int64_t gx = b[0] > a[2] ? (int64_t)b[0] - a[2] : (b[2] < a[0] ? (int64_t)b[2] - a[0] : 0);
      int64_t gy = b[1] > a[3] ? (int64_t)b[1] - a[3] : (b[3] < a[1] ? (int64_t)b[3] - a[1] : 0);
      float d = (float)std::sqrt((double)(gx * gx + gy * gy));
      if (d < best) best = d;
    }
  }
  ValueMakeReal(result, best);
}

BUILTIN(point_in_rectangle) {
  float px = ArgFloat(args, 0), py = ArgFloat(args, 1), x1 = ArgFloat(args, 2), y1 = ArgFloat(args, 3),
        x2 = ArgFloat(args, 4), y2 = ArgFloat(args, 5);
  // All four edges count as inside. The corners are not sorted, so with x1 greater than x2 no
  // point is inside.
  Answer(result, x1 <= px && px <= x2 && y1 <= py && py <= y2);
}

bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
  float e0x = x3 - x1, e0y = y3 - y1, e1x = x2 - x1, e1y = y2 - y1, qx = px - x1, qy = py - y1;
  float d00 = e0x * e0x + e0y * e0y, d01 = e0x * e1x + e0y * e1y, d11 = e1x * e1x + e1y * e1y;
  float d02 = qx * e0x + qy * e0y, d12 = qx * e1x + qy * e1y;
  // u is the share of the edge to the third vertex and v that of the edge to the second. For
  // (0,0), (10,0), (0,10) and the point (2,3), u is about 0.3 and v about 0.2, so it is inside.
  // Without area the divisor is 0, and the infinities or NaN that follow fail the test.
  float inv = 1.0f / (d00 * d11 - d01 * d01);
  float u = (d11 * d02 - d01 * d12) * inv, v = (d00 * d12 - d01 * d02) * inv;
  return u >= 0 && v >= 0 && u + v < 1;
}

BUILTIN(point_in_triangle) {
  float v[8];
  for (int32_t i = 0; i < 8; i++) v[i] = ArgFloat(args, i);
  Answer(result, PointInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
}

BUILTIN(point_in_circle) {
  float px = ArgFloat(args, 0), py = ArgFloat(args, 1), cx = ArgFloat(args, 2), cy = ArgFloat(args, 3),
        r = ArgFloat(args, 4);
  float dx = px - cx, dy = py - cy;
  float sum = dx * dx + dy * dy;
  // A point exactly on the circle is inside, and a negative radius holds nothing.
  Answer(result, (double)r >= std::sqrt((double)sum));
}

static bool Inside(float x, float y, float l, float t, float r, float b) {
  // Edges are inclusive, and l <= r and t <= b must hold.
  return l <= x && x <= r && t <= y && y <= b;
}

// Answers 1 when the first rectangle lies wholly in the second, 2 when they overlap or touch
// otherwise, and 0 when they are apart. A second rectangle wholly inside the first therefore gives
// 2.
BUILTIN(rectangle_in_rectangle) {
  float a[4], b[4];
  for (int32_t i = 0; i < 4; i++) a[i] = ArgFloat(args, i);
  for (int32_t i = 0; i < 4; i++) b[i] = ArgFloat(args, 4 + i);
  // Sorting lets scripts give any two opposite corners; Inside would reject every point of an
  // unsorted rectangle.
  if (a[0] > a[2]) std::swap(a[0], a[2]);
  if (a[1] > a[3]) std::swap(a[1], a[3]);
  if (b[0] > b[2]) std::swap(b[0], b[2]);
  if (b[1] > b[3]) std::swap(b[1], b[3]);
  auto inA = [&](float x, float y) { return Inside(x, y, a[0], a[1], a[2], a[3]); };
  auto inB = [&](float x, float y) { return Inside(x, y, b[0], b[1], b[2], b[3]); };
  int32_t corners = inB(a[0], a[1]) + inB(a[2], a[1]) + inB(a[2], a[3]) + inB(a[0], a[3]);
  int32_t answer = 0;
  if (corners == 4)
    answer = 1;
  else if (corners > 0)
    answer = 2;
  else if (inA(b[0], b[1]) || inA(b[2], b[1]) || inA(b[2], b[3]) || inA(b[0], b[3]))
    answer = 2;
  else {
    // Two rectangles can cross without either holding a corner of the other. With a = (0,4)-(10,6)
    // and b = (4,0)-(6,10), the edge lines meet at (4,4), which lies in both, so the answer is 2.
    const float cross[8][2] = {{b[0], a[1]}, {b[2], a[1]}, {b[2], a[3]}, {b[0], a[3]},
                               {a[0], b[1]}, {a[2], b[1]}, {a[2], b[3]}, {a[0], b[3]}};
    for (const auto& p : cross)
      if (inA(p[0], p[1]) && inB(p[0], p[1])) answer = 2;
  }
  ValueMakeReal(result, answer);
}

BUILTIN(rectangle_in_triangle) {
  float v[10];
  for (int32_t i = 0; i < 10; i++) v[i] = ArgFloat(args, i);
  const float corners[4][2] = {{v[0], v[1]}, {v[2], v[1]}, {v[2], v[3]}, {v[0], v[3]}};
  int32_t n = 0;
  // Judges by the rectangle's corners alone: four inside the triangle give 1, one to three give 2,
  // none gives 0.
  for (const auto& c : corners) n += PointInTriangle(c[0], c[1], v[4], v[5], v[6], v[7], v[8], v[9]);
  ValueMakeReal(result, n == 4 ? 1 : (n > 0 ? 2 : 0));
}

BUILTIN(rectangle_in_circle) {
  float x1 = ArgFloat(args, 0), y1 = ArgFloat(args, 1), x2 = ArgFloat(args, 2), y2 = ArgFloat(args, 3),
        cx = ArgFloat(args, 4), cy = ArgFloat(args, 5), r = ArgFloat(args, 6);
  float r2 = r * r;
  // Clamping the centre to the rectangle gives its nearest point: a centre at x = 15 beside 0..10
  // gives 10, and a centre inside gives itself. This needs x1 <= x2 and y1 <= y2, as the corners
  // are not sorted here.
  float nx = std::min(std::max(x1, cx), x2), ny = std::min(std::max(y1, cy), y2);
  auto within = [&](float x, float y) {
    float dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r2;
  };
  // If even the nearest point is out of reach, nothing of the rectangle touches the circle.
  if (!within(nx, ny)) {
    ValueMakeReal(result, 0);
    return;
  }
  // A circle is convex, so four corners within it mean the whole rectangle is.
  bool all = within(x1, y1) && within(x2, y1) && within(x2, y2) && within(x1, y2);
  ValueMakeReal(result, all ? 1 : 2);
}
