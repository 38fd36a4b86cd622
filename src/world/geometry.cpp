/*
 * Computes the bounding boxes of instances and tests an instance against a point, rectangle,
 * ellipse, line or other instance. The tests go from cheap to costly: refresh the box, compare
 * boxes, and only then, if precision is asked for and applies, pass the question to the installed
 * sprite or skeleton services. Where no sprite service is installed the box answer stands, while a
 * missing skeleton test answers no. Box edges are whole numbers and the right and bottom ones are
 * inclusive, which is why comparisons add 1 to them.
 */
#include "world/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/profile_section.h"
#include "gamedata/options.h"
#include "world/collision.h"
#include "world/instance.h"

static GeometryServices s_geo;

void Geometry_SetServices(const GeometryServices* services) {
  s_geo = services ? *services : GeometryServices{};
}
const GeometryServices& Geometry_Services() { return s_geo; }

static SkeletonGeometryServices s_skel;

void Geometry_SetSkeletonServices(const SkeletonGeometryServices* services) {
  s_skel = services ? *services : SkeletonGeometryServices{};
}
const SkeletonGeometryServices& Geometry_SkeletonServices() { return s_skel; }

// With no skeleton services installed no instance counts as having a skeleton, so the s_skel calls
// behind this check are not reached.
static bool HasSkeleton(CInstance* inst) { return s_skel.has && s_skel.has(inst); }

static CInstance* s_collisionInstance = nullptr;

CInstance* Geometry_CollisionInstance() { return s_collisionInstance; }

namespace {
// Names the instance whose skeleton is asked for the length of one skeleton call; nested tests (an
// animation event's script testing collisions) leave it as they found it.
struct CollisionInstanceScope {
  CInstance* saved;
  explicit CollisionInstanceScope(CInstance* inst) : saved(s_collisionInstance) {
    s_collisionInstance = inst;
  }
  ~CollisionInstanceScope() { s_collisionInstance = saved; }
  CollisionInstanceScope(const CollisionInstanceScope&) = delete;
  CollisionInstanceScope& operator=(const CollisionInstanceScope&) = delete;
};
}  // namespace

// pi as a float, widened: angles turn into radians with this value.
static const double kPiF = (double)3.1415927410125732f;

// Casting a NaN or an out-of-range double to an integer is undefined, so NaN becomes 0 and large
// values stop at the ends of the range. Fractions drop towards zero: -2.7 gives -2.
int32_t Geometry_Truncate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Geometry_Round(double v) { return Geometry_Truncate(std::nearbyint(v)); }

bool Geometry_SpriteExists(int32_t sprite) {
  CollisionSpriteInfo info;
  return sprite >= 0 && s_geo.spriteInfo && s_geo.spriteInfo(sprite, &info);
}

bool Geometry_SpriteInfo(int32_t sprite, CollisionSpriteInfo* info) {
  return sprite >= 0 && s_geo.spriteInfo && s_geo.spriteInfo(sprite, info);
}

// A mask_index of 0 or more takes the place of the instance's own sprite. On false, info must not
// be relied on.
bool Geometry_CollisionSprite(const CInstance* inst, CollisionSpriteInfo* info) {
  int32_t sprite = inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index;
  return sprite >= 0 && s_geo.spriteInfo && s_geo.spriteInfo(sprite, info);
}

// Taking 1 off an edge, without wrapping at the bottom of the range.
static int32_t Less1(int32_t v) { return v == INT32_MIN ? v : v - 1; }

static int32_t CollisionSpriteIndex(const CInstance* inst) {
  return inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index;
}

// A fractional image_index tests the frame it has reached: 3.9 is frame 3.
static int32_t Frame(const CInstance* inst) { return Geometry_Truncate((double)inst->image_index); }

// Edges are truncated only with fast collisions on and the bbox rule off; every other combination
// rounds. An edge at 10.7 becomes 10 or 11 accordingly.
static bool TruncatingBoxes() {
  return (g_Options.flags & OPTION_FAST_COLLISIONS) && !(g_Options.flags & OPTION_BBOX_RULE);
}

// The box comes from the first source that has one: the skeleton, then the collision sprite, then
// the bare position. A skeleton whose service gives no box falls through to the sprite.
void Compute_BoundingBox(CInstance* inst, bool update) {
  ProfileScope section(PROFILE_MARKER, kProfileComputeBoundingBox);
  CollisionSpriteInfo s;
  int32_t* b = inst->bbox;
  int32_t skeletonBox[4];
  bool skeletonGave = false;
  if (HasSkeleton(inst) && s_skel.box) {
    CollisionInstanceScope scope(inst);
    skeletonGave = s_skel.box(inst, skeletonBox);
  }
  if (skeletonGave) {
    // The posed skeleton's polygons give the box; its tests are always the polygons' own.
    for (int i = 0; i < 4; i++) b[i] = skeletonBox[i];
    inst->precise = true;
  } else if (!Geometry_CollisionSprite(inst, &s)) {
    // Equal inclusive edges make a box one unit wide and high, not an empty one.
    b[0] = b[2] = Geometry_Truncate((double)inst->x);
    b[1] = b[3] = Geometry_Truncate((double)inst->y);
    inst->precise = false;
  } else {
    int32_t (*toInt)(double) = TruncatingBoxes() ? Geometry_Truncate : Geometry_Round;
    double x = inst->x, y = inst->y, xs = inst->image_xscale, ys = inst->image_yscale;
    if (inst->image_angle == 0.0f) {
      // The sprite's edges are inclusive too, so 0 to 31 is 32 wide. With origin 16, scale 2 and x
      // 100, left is 68 and right 68 + 64 = 132, stored as 131.
      int32_t w = s.right - s.left + 1, h = s.bottom - s.top + 1;
      int32_t left = toInt((double)(float)(s.left - s.xorigin) * xs + x);
      // The right edge is measured from the converted left edge, not from x, so a whole scaled
      // width keeps its size whatever the fraction of x. A negative scale puts right before left,
      // hence the swap: scale -1 in the example above gives 116 and 84, stored as 84 to 115.
      int32_t right = toInt((double)w * xs + (double)left);
      if (left > right) std::swap(left, right);
      int32_t top = toInt((double)(float)(s.top - s.yorigin) * ys + y);
      int32_t bottom = toInt((double)h * ys + (double)top);
      if (top > bottom) std::swap(top, bottom);
      b[0] = left;
      b[1] = top;
      b[2] = Less1(right);
      b[3] = Less1(bottom);
    } else {
      // Offsets of the sprite's edges from its origin, scaled but not yet turned. A negative scale
      // can still leave x1 above x2, which the min and max further down absorb.
      float x1 = (float)((double)(std::min(s.left, s.right) - s.xorigin) * xs);
      float x2 = (float)((double)(std::max(s.left, s.right) - s.xorigin + 1) * xs);
      float y1 = (float)((double)(std::min(s.top, s.bottom) - s.yorigin) * ys);
      float y2 = (float)((double)(std::max(s.top, s.bottom) - s.yorigin + 1) * ys);
      float theta = (float)((double)inst->image_angle * kPiF / 180.0);
      float c = (float)std::cos((double)theta), sn = (float)std::sin((double)theta);
      float cx1 = c * x1, cx2 = c * x2, cy1 = c * y1, cy2 = c * y2;
      float sx1 = sn * x1, sx2 = sn * x2, sy1 = sn * y1, sy2 = sn * y2;
      // Each corner pairs one x offset with one y offset, so adding the separate minima or maxima
      // gives the extreme over all four corners. With rounding, offsets 0 to 32 by 0 to 16 turned
      // 90 degrees at (100, 100) give 100 to 115 across and 68 to 99 down.
      b[0] = toInt(x + (double)std::min(cx1, cx2) + (double)std::min(sy1, sy2));
      b[2] = Less1(toInt(x + (double)std::max(cx1, cx2) + (double)std::max(sy1, sy2)));
      b[1] = toInt(y + (double)std::min(cy1, cy2) - (double)std::max(sx1, sx2));
      b[3] = Less1(toInt(y + (double)std::max(cy1, cy2) - (double)std::min(sx1, sx2)));
    }
    inst->precise = s.precise;
  }
  // The box is finished and marked clean before the collision update receives the instance, so
  // Geometry_RefreshBox called from there would not compute it again.
  inst->bboxDirty = false;
  if (update) Collision_UpdateInstance(inst);
}

// Goes by the dirty flag alone: unlike in the shape tests, a skeleton's clean box is not asked for
// again.
void Geometry_RefreshBox(CInstance* inst) {
  if (inst->bboxDirty) Compute_BoundingBox(inst, true);
}

// The box test of the shape tests, in double with the box edges taken as floats (past 2^24 an edge
// rounds to a float neighbour).
static bool BoxMeets(const CInstance* inst, double minX, double minY, double maxX, double maxY) {
  const int32_t* b = inst->bbox;
  double left = (float)b[0], top = (float)b[1], right = (float)b[2], bottom = (float)b[3];
  // A box from 10 to 19 covers positions from 10 up to but not including 20, so 19.9 meets it and
  // 20 does not.
  return minX < right + 1.0 && maxX >= left && minY < bottom + 1.0 && maxY >= top;
}

// The common start of the shape tests: a dirty box is brought up to date, then the box test.
static bool CommonStart(CInstance* inst, double minX, double minY, double maxX, double maxY) {
  if (inst->markedForRemoval) return false;
  // A skeleton moves without the instance changing: its box is asked for every time.
  if (inst->bboxDirty || HasSkeleton(inst)) Compute_BoundingBox(inst, true);
  return BoxMeets(inst, minX, minY, maxX, maxY);
}

bool Instance_CollisionPoint(CInstance* inst, float px, float py, bool precise) {
  if (!CommonStart(inst, px, py, px, py)) return false;
  CollisionSpriteInfo s;
  // A point needs a collision sprite with frames even for the plain box answer.
  if (!Geometry_CollisionSprite(inst, &s) || s.frames <= 0) return false;
  if (!(precise && s.precise)) return true;
  if (HasSkeleton(inst)) {
    CollisionInstanceScope scope(inst);
    return s_skel.point && s_skel.point(inst, px, py);
  }
  if (!s_geo.precisePoint) return true;
  return s_geo.precisePoint(CollisionSpriteIndex(inst), Frame(inst), inst->bbox, Geometry_Round(inst->x),
                            Geometry_Round(inst->y), inst->image_xscale, inst->image_yscale,
                            inst->image_angle, Geometry_Round(px), Geometry_Round(py));
}

bool Instance_CollisionRectangle(CInstance* inst, float x1, float y1, float x2, float y2, bool precise) {
  double minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
  if (!CommonStart(inst, minX, minY, maxX, maxY)) return false;
  // inst->precise was set together with the box, and is true for a skeleton's box. When it is
  // false the box answer stands, even for an instance without a sprite.
  if (!(precise && inst->precise)) return true;
  CollisionSpriteInfo s;
  if (!Geometry_CollisionSprite(inst, &s) || s.frames <= 0) return false;
  if (HasSkeleton(inst)) {
    CollisionInstanceScope scope(inst);
    return s_skel.rectangle && s_skel.rectangle(inst, x1, y1, x2, y2);
  }
  if (!s_geo.preciseRectangle) return true;
  // The sprite service gets the corners in ascending order, while the skeleton service above gets
  // them as the caller gave them.
  int32_t rect[4] = {Geometry_Round(minX), Geometry_Round(minY), Geometry_Round(maxX), Geometry_Round(maxY)};
  return s_geo.preciseRectangle(CollisionSpriteIndex(inst), Frame(inst), inst->bbox, Geometry_Round(inst->x),
                                Geometry_Round(inst->y), inst->image_xscale, inst->image_yscale,
                                inst->image_angle, rect);
}

bool EllipseContainsPoint(const int32_t* e, int32_t px, int32_t py) {
  // The edges of e are left, top, right, bottom. Centre and radii are whole numbers, in 64 bits so
  // the sums cannot overflow. For 0, 0, 10, 10 both are 5: the point (8, 8) gives 0.72, inside,
  // and (9, 9) gives 1.28, outside.
  int64_t cx = ((int64_t)e[0] + e[2]) / 2, rx = ((int64_t)e[2] - e[0]) / 2;
  int64_t cy = ((int64_t)e[1] + e[3]) / 2, ry = ((int64_t)e[3] - e[1]) / 2;
  double qx = (double)(px - cx) / (double)rx, qy = (double)(py - cy) / (double)ry;
  return qx * qx + qy * qy <= 1.0;  // a zero radius gives an infinity or a NaN: outside
}

bool Instance_CollisionEllipse(CInstance* inst, float x1, float y1, float x2, float y2, bool precise) {
  double minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
  if (!CommonStart(inst, minX, minY, maxX, maxY)) return false;
  // Edges that round to the same number, such as 3.2 and 3.4, leave a flat ellipse with a zero
  // radius, so the rectangle test answers instead.
  if (Geometry_Round(x1) == Geometry_Round(x2) || Geometry_Round(y1) == Geometry_Round(y2))
    return Instance_CollisionRectangle(inst, x1, y1, x2, y2, precise);
  int32_t e[4] = {Geometry_Round(minX), Geometry_Round(minY), Geometry_Round(maxX), Geometry_Round(maxY)};
  const int32_t* b = inst->bbox;
  double cx = ((double)x1 + (double)x2) * 0.5, cy = ((double)y1 + (double)y2) * 0.5;
  // The boxes already overlap. If the ellipse's centre lies within the box's columns or rows, one
  // of its axes crosses the box; otherwise only a corner of the box can reach inside. For an
  // ellipse in 0, 0, 10, 10 and a box from (9, 9) to (20, 20), neither holds, so they miss.
  bool meets = (cx >= b[0] && cx <= b[2]) || (cy >= b[1] && cy <= b[3]) ||
               EllipseContainsPoint(e, b[0], b[1]) || EllipseContainsPoint(e, b[0], b[3]) ||
               EllipseContainsPoint(e, b[2], b[1]) || EllipseContainsPoint(e, b[2], b[3]);
  if (!meets) return false;
  if (!(precise && inst->precise)) return true;
  if (HasSkeleton(inst)) {
    CollisionInstanceScope scope(inst);
    return s_skel.ellipse && s_skel.ellipse(inst, e);
  }
  CollisionSpriteInfo s;
  if (!Geometry_CollisionSprite(inst, &s) || s.frames <= 0) return false;
  if (!s_geo.preciseEllipse) return true;
  return s_geo.preciseEllipse(CollisionSpriteIndex(inst), Frame(inst), inst->bbox, Geometry_Round(inst->x),
                              Geometry_Round(inst->y), inst->image_xscale, inst->image_yscale,
                              inst->image_angle, e);
}

bool Instance_CollisionLine(CInstance* inst, float x1, float y1, float x2, float y2, bool precise) {
  double minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
  if (!CommonStart(inst, minX, minY, maxX, maxY)) return false;
  // The clipping below needs the ends ordered left to right; both coordinates swap so that the
  // line stays the same.
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int32_t* b = inst->bbox;
  // The box test guarantees x1 < right + 1 and x2 >= left, so neither clip divides by zero.
  if ((double)x1 < (double)b[0]) {
    // Cuts the line at the box's left edge. From (0, 0) to (20, 40) with left at 10, the start
    // becomes (10, 20).
    y1 = (float)((double)y1 + ((double)b[0] - x1) * ((double)y2 - y1) / ((double)x2 - x1));
    x1 = (float)b[0];
  }
  if ((double)x2 > (double)b[2] + 1.0) {
    // Works from the start as already clipped. In the same example, with the right edge at 14, the
    // end becomes (15, 30).
    y2 = (float)((double)y1 + ((double)b[2] + 1.0 - x1) * ((double)y2 - y1) / ((double)x2 - x1));
    x2 = (float)((double)b[2] + 1.0);
  }
  // What remains spans only the box's columns, so it misses exactly when both ends are above the
  // box or both below it. The precise tests that follow receive this clipped piece, not the
  // caller's line.
  if ((y1 < b[1] && y2 < b[1]) || ((double)y1 >= (double)b[3] + 1.0 && (double)y2 >= (double)b[3] + 1.0))
    return false;
  if (!(precise && inst->precise)) return true;
  CollisionSpriteInfo s;
  if (!Geometry_CollisionSprite(inst, &s) || s.frames <= 0) return false;
  if (HasSkeleton(inst)) {
    CollisionInstanceScope scope(inst);
    return s_skel.line && s_skel.line(inst, x1, y1, x2, y2);
  }
  if (!s_geo.preciseLine) return true;
  return s_geo.preciseLine(CollisionSpriteIndex(inst), Frame(inst), inst->bbox, Geometry_Round(inst->x),
                           Geometry_Round(inst->y), inst->image_xscale, inst->image_yscale, inst->image_angle,
                           Geometry_Round(x1), Geometry_Round(y1), Geometry_Round(x2), Geometry_Round(y2));
}

// a has a skeleton: its polygons against b's skeleton or b's collision sprite.
static bool CollisionSkeleton(CInstance* a, CInstance* b, bool precise) {
  // The box of a is computed even when clean, since its pose may have changed; a caller may have
  // turned the pair round to put the skeleton first.
  Compute_BoundingBox(a, true);
  if (b->bboxDirty || HasSkeleton(b)) Compute_BoundingBox(b, true);
  const int32_t *ba = a->bbox, *bb = b->bbox;
  if (!((int64_t)bb[0] < (int64_t)ba[2] + 1 && (int64_t)bb[2] + 1 > ba[0] &&
        (int64_t)bb[1] < (int64_t)ba[3] + 1 && (int64_t)bb[3] + 1 > ba[1]))
    return false;
  CollisionSpriteInfo sa, sb;
  // Only b must have a collision sprite with frames; a is represented by its skeleton.
  if (!Geometry_CollisionSprite(b, &sb) || sb.frames <= 0) return false;
  if (!precise) return true;
  // This looks at a's own sprite and ignores its mask. A sprite that does not exist counts as not
  // precise.
  bool aPrecise = Geometry_SpriteInfo(a->sprite_index, &sa) && sa.precise;
  if (!aPrecise && !sb.precise) return true;
  CollisionInstanceScope scope(a);
  return s_skel.instances && s_skel.instances(a, b);
}

bool Collision_Instance(CInstance* a, CInstance* b, bool precise) {
  ProfileScope section(PROFILE_MARKER, kProfileCollisionInstance);
  if (a == b || a->markedForRemoval || b->markedForRemoval) return false;
  // If both have skeletons, a leads and b is handled inside the call. If only b has one, the pair
  // is turned round.
  if (HasSkeleton(a)) return CollisionSkeleton(a, b, precise);
  if (HasSkeleton(b)) return CollisionSkeleton(b, a, precise);
  if (b->bboxDirty) Compute_BoundingBox(b, true);
  if (a->bboxDirty) Compute_BoundingBox(a, true);
  // Two boxes meet when they share at least one whole unit each way: 0 to 9 and 10 to 19 do not, 0
  // to 9 and 9 to 19 do.
  const int32_t *ba = a->bbox, *bb = b->bbox;
  // Widened so that a box at the end of the range cannot wrap.
  if (!((int64_t)bb[0] < (int64_t)ba[2] + 1 && (int64_t)bb[2] + 1 > ba[0] &&
        (int64_t)bb[1] < (int64_t)ba[3] + 1 && (int64_t)bb[3] + 1 > ba[1]))
    return false;
  CollisionSpriteInfo sa, sb;
  if (!Geometry_CollisionSprite(a, &sa) || sa.frames <= 0) return false;
  if (!Geometry_CollisionSprite(b, &sb) || sb.frames <= 0) return false;
  // One precise sprite of the two is enough to go beyond the boxes.
  if (!precise || (!sa.precise && !sb.precise) || !s_geo.preciseInstances) return true;
  // The fast-collision flag alone decides here, while the boxes also depend on the bbox rule: with
  // both flags set, positions are truncated and box edges rounded.
  int32_t (*toInt)(double) = (g_Options.flags & OPTION_FAST_COLLISIONS) ? Geometry_Truncate : Geometry_Round;
  return s_geo.preciseInstances(CollisionSpriteIndex(a), Frame(a), ba, toInt(a->x), toInt(a->y),
                                a->image_xscale, a->image_yscale, a->image_angle, CollisionSpriteIndex(b),
                                Frame(b), bb, toInt(b->x), toInt(b->y), b->image_xscale, b->image_yscale,
                                b->image_angle);
}
