// Bounding polygons: the world polygons of the bounding-box attachments a skeleton shows, their
// enclosing box, and the point and segment tests against them.
#include <algorithm>

#include "platform/skeleton/skeleton_runtime.h"

// Collects world-space polygons from the slots that show bounding boxes and answers hit tests on
// that snapshot. Update must run after the skeleton's world transforms are computed, and again
// after each pose change, before the queries are used. Entry i of polygons belongs to entry i of
// boundingBoxes, and only the first count polygons are current. The queries go in slot order and
// return the first hit, a pointer the bounds do not own.
SkelSkeletonBounds* SkelSkeletonBounds_Create() { return new SkelSkeletonBounds(); }

void SkelSkeletonBounds_Dispose(SkelSkeletonBounds* bounds) { delete bounds; }

void SkelSkeletonBounds_Update(SkelSkeletonBounds* b, const SkelSkeleton* s, bool updateAabb) {
  b->boundingBoxes.clear();
  b->count = 0;
  for (const SkelSlot& slot : s->slots) {
    if (!slot.attachment || slot.attachment->type != SKEL_ATTACHMENT_BOUNDING_BOX) continue;
    auto* box = static_cast<SkelBoundingBoxAttachment*>(slot.attachment);
    // Polygons are kept between updates to reuse their storage, so the vector may be longer than
    // count. It grows before the reference below is taken, since growth can move its elements.
    if (size_t(b->count) >= b->polygons.size()) b->polygons.emplace_back();
    SkelPolygon& p = b->polygons[size_t(b->count)];
    p.vertices.resize(size_t(box->worldVerticesLength));
    SkelVertexAttachment_ComputeWorldVertices(box, &slot, p.vertices.data());
    b->boundingBoxes.push_back(box);
    b->count++;
  }
  // Without the request the enclosing box keeps the values of an earlier update, which may not
  // match the new polygons.
  if (!updateAabb) return;
  bool any = false;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int32_t i = 0; i < b->count; i++) {
    const std::vector<float>& v = b->polygons[size_t(i)].vertices;
    for (size_t k = 0; k + 1 < v.size(); k += 2) {
      // The first vertex seeds all four limits; starting from zero would stretch a box spanning 5
      // to 9 down to 0. With no vertices the box is all zeros.
      if (!any) {
        minX = maxX = v[k], minY = maxY = v[k + 1];
        any = true;
        continue;
      }
      minX = std::min(minX, v[k]), maxX = std::max(maxX, v[k]);
      minY = std::min(minY, v[k + 1]), maxY = std::max(maxY, v[k + 1]);
    }
  }
  b->minX = minX, b->minY = minY, b->maxX = maxX, b->maxY = maxY;
}

// Even-odd test: each edge crossed to the right of the point flips the result. In a square from 0
// to 4, the point (1, 2) passes one edge, at x = 4, and is inside; (5, 2) passes none. The
// straddle test comes first and rules out horizontal edges, so yj - yi is not zero in the
// division.
bool SkelPolygon_ContainsPoint(const SkelPolygon& p, float x, float y) {
  const std::vector<float>& v = p.vertices;
  size_t n = v.size() / 2;
  if (n < 3) return false;
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    float xi = v[i * 2], yi = v[i * 2 + 1], xj = v[j * 2], yj = v[j * 2 + 1];
    // The edge straddles the point's row (half-open, so a vertex on the row counts once) and
    // crosses it left of the point.
    if ((yi > y) != (yj > y) && x < xi + (y - yi) / (yj - yi) * (xj - xi)) inside = !inside;
  }
  return inside;
}

namespace {

// The sign of the turn a -> b -> c (double, so that the products of float coordinates are exact).
int Orientation(double ax, double ay, double bx, double by, double cx, double cy) {
  double v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

bool OnSegment(double ax, double ay, double bx, double by, double px, double py) {
  return px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) && py <= std::max(ay, by);
}

bool SegmentsMeet(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  int o1 = Orientation(ax, ay, bx, by, cx, cy), o2 = Orientation(ax, ay, bx, by, dx, dy);
  int o3 = Orientation(cx, cy, dx, dy, ax, ay), o4 = Orientation(cx, cy, dx, dy, bx, by);
  // Each segment's ends lie on different sides of the other, or one end lies on its line.
  // Collinear segments give four zeros and fall through to the range tests: 0..4 and 3..8 on one
  // row meet, 0..4 and 6..8 do not.
  if (o1 != o2 && o3 != o4) return true;
  return (o1 == 0 && OnSegment(ax, ay, bx, by, cx, cy)) || (o2 == 0 && OnSegment(ax, ay, bx, by, dx, dy)) ||
         (o3 == 0 && OnSegment(cx, cy, dx, dy, ax, ay)) || (o4 == 0 && OnSegment(cx, cy, dx, dy, bx, by));
}

}  // namespace

// Tests the outline only, including the edge from last vertex to first; a segment wholly inside
// the polygon touches no edge and gives false.
bool SkelPolygon_IntersectsSegment(const SkelPolygon& p, float x1, float y1, float x2, float y2) {
  const std::vector<float>& v = p.vertices;
  size_t n = v.size() / 2;
  if (n < 2) return false;
  for (size_t i = 0, j = n - 1; i < n; j = i++)
    if (SegmentsMeet(x1, y1, x2, y2, v[j * 2], v[j * 2 + 1], v[i * 2], v[i * 2 + 1])) return true;
  return false;
}

SkelBoundingBoxAttachment* SkelSkeletonBounds_ContainsPoint(const SkelSkeletonBounds* b, float x, float y) {
  for (int32_t i = 0; i < b->count; i++)
    if (SkelPolygon_ContainsPoint(b->polygons[size_t(i)], x, y)) return b->boundingBoxes[size_t(i)];
  return nullptr;
}

SkelBoundingBoxAttachment* SkelSkeletonBounds_IntersectsSegment(const SkelSkeletonBounds* b, float x1,
                                                                float y1, float x2, float y2) {
  for (int32_t i = 0; i < b->count; i++)
    if (SkelPolygon_IntersectsSegment(b->polygons[size_t(i)], x1, y1, x2, y2))
      return b->boundingBoxes[size_t(i)];
  return nullptr;
}
