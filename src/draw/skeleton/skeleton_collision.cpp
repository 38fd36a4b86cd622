// Skeleton bounds and collision tests: the bounding polygons of a posed skeleton against a point, a
// segment, a rectangle, an ellipse, another instance's sprite and another skeleton.
#include <algorithm>
#include <cmath>

#include "assets/sprite.h"
#include "draw/skeleton/skeleton.h"

namespace {

int32_t Trunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// The integer scan area: the skeleton's box clipped to the other rectangle.
void ScanArea(const SkelSkeletonBounds* b, const int32_t rect[4], int32_t out[4]) {
  // Both ends are inclusive: a box from 10.6 to 20.3 against a rectangle from 15 to 40 gives 15 to
  // 20. Where the two lie apart, the start can come out above the end, and the callers' loops then
  // run no steps.
  out[0] = Trunc(std::max(b->minX, float(rect[0])));
  out[1] = Trunc(std::max(b->minY, float(rect[1])));
  out[2] = Trunc(std::min(b->maxX, float(rect[2])));
  out[3] = Trunc(std::min(b->maxY, float(rect[3])));
}

// Scans never run past this many points: a pathological overlap cannot stall a frame for long.
constexpr int64_t kMaxScanPoints = int64_t(1) << 22;

// Widening before the subtraction keeps a span across the whole int32 range from overflowing. An
// area of 2048 by 2048 is exactly the limit and still scanned; one more column is too many, and
// the callers then report no collision. An empty area is not too large, as its loops end at once.
bool ScanTooLarge(const int32_t a[4]) {
  int64_t w = int64_t(a[2]) - a[0] + 1, h = int64_t(a[3]) - a[1] + 1;
  return w > 0 && h > 0 && w * h > kMaxScanPoints;
}

}  // namespace

bool CSkeletonInstance::GetBoundingBox(int32_t box[4], int32_t frame, float x, float y, float xscale,
                                       float yscale, float angle) {
  // A skeleton never posed (nor drawn, nor tested precisely) has no polygons yet: no box, and the
  // instance's sprite box stands in until then.
  if (!bounds_ || bounds_->count == 0) return false;
  // The null owner means that asking for the box runs no animation-update event.
  Pose(frame, x, y, xscale, yscale, angle, nullptr);
  // Adding a half before truncating rounds positive coordinates to the nearest pixel: 10.4 gives
  // 10 and 10.6 gives 11.
  box[0] = Trunc(bounds_->minX + 0.5);
  box[1] = Trunc(bounds_->minY + 0.5);
  box[2] = Trunc(bounds_->maxX + 0.5);
  box[3] = Trunc(bounds_->maxY + 0.5);
  return true;
}

// Unlike GetBoundingBox this takes no frame or placement: it measures the skeleton as it now
// stands and gives unrounded floats. The outputs are left untouched when it returns false.
bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY) {
  if (!bounds_ || bounds_->count == 0) return false;
  SkelSkeleton_UpdateWorldTransform(skeleton_);
  SkelSkeletonBounds_Update(bounds_, skeleton_, true);
  *minX = bounds_->minX, *minY = bounds_->minY, *maxX = bounds_->maxX, *maxY = bounds_->maxY;
  return true;
}

// Refreshes the polygon list before counting, but without recomputing the world transform as
// GetMinMax and GetBounds do.
int32_t CSkeletonInstance::GetNumBounds() {
  if (!bounds_ || !skeleton_) return 0;
  SkelSkeletonBounds_Update(bounds_, skeleton_, true);
  return bounds_->count;
}

bool CSkeletonInstance::GetBounds(int32_t index, std::string* name, int32_t* count,
                                  std::vector<float>* points) {
  if (!bounds_ || !skeleton_ || index < 0 || index >= bounds_->count) return false;
  if (name) *name = bounds_->boundingBoxes[size_t(index)]->name;
  SkelSkeleton_UpdateWorldTransform(skeleton_);
  SkelSkeletonBounds_Update(bounds_, skeleton_, true);
  // The refresh may have changed the number of polygons, so the index checked on entry has to be
  // checked again before it reaches the polygon array.
  if (index >= bounds_->count) return false;
  const std::vector<float>& v = bounds_->polygons[size_t(index)].vertices;
  // The vertices are x, y pairs, so 8 floats are 4 points.
  if (count) *count = int32_t(v.size() / 2);
  if (points) *points = v;
  return true;
}

bool CSkeletonInstance::CollidePoint(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                     float px, float py) {
  Pose(frame, x, y, xscale, yscale, angle, nullptr);
  return bounds_ && SkelSkeletonBounds_ContainsPoint(bounds_, px, py) != nullptr;
}

bool CSkeletonInstance::CollideLine(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                    float x1, float y1, float x2, float y2) {
  Pose(frame, x, y, xscale, yscale, angle, nullptr);
  return bounds_ && SkelSkeletonBounds_IntersectsSegment(bounds_, x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::CollideRectangle(int32_t frame, float x, float y, float xscale, float yscale,
                                         float angle, float x1, float y1, float x2, float y2) {
  Pose(frame, x, y, xscale, yscale, angle, nullptr);
  if (!bounds_) return false;
  // The diagonal goes first, then the four sides. It finds a polygon that lies inside the
  // rectangle across the diagonal, which none of the sides would touch.
  const float seg[5][4] = {
      {x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
  for (const auto& s : seg)
    if (SkelSkeletonBounds_IntersectsSegment(bounds_, s[0], s[1], s[2], s[3])) return true;
  return false;
}

bool CSkeletonInstance::CollideEllipse(int32_t frame, float x, float y, float xscale, float yscale,
                                       float angle, const int32_t rect[4]) {
  Pose(frame, x, y, xscale, yscale, angle, nullptr);
  if (!bounds_ || bounds_->count == 0) return false;
  // A skeleton scaled to nothing has no area; a zero radius would divide by zero below.
  if (xscale == 0 || yscale == 0) return false;
  int32_t area[4];
  ScanArea(bounds_, rect, area);
  if (ScanTooLarge(area)) return false;
  // The halving is done in integers, with 64-bit sums against overflow: sides at 10 and 21 give
  // centre 15 and radius 5.
  float cx = float((int64_t(rect[0]) + rect[2]) / 2), cy = float((int64_t(rect[1]) + rect[3]) / 2);
  float rx = float((int64_t(rect[2]) - rect[0]) / 2), ry = float((int64_t(rect[3]) - rect[1]) / 2);
  // A rectangle less than 2 across halves to radius 0 and so never collides.
  if (rx == 0 || ry == 0) return false;
  const SkelSkeletonBounds* b = bounds_;
  float bw = b->maxX - b->minX, bh = b->maxY - b->minY;
  // The distance from the box's top left corner to the skeleton's origin; x - ox below leads back
  // to the box's left edge when the skeleton stands at x.
  float ox = skeleton_->x - b->minX, oy = skeleton_->y - b->minY;
  // The point's place in the skeleton's box. The box is the posed polygons' world box whatever the
  // angle and scales, so the point is measured in world space: turning it into the skeleton's own
  // axes first would test it against the wrong box and miss polygons of a turned skeleton.
  for (int64_t px = area[0]; px <= area[2]; px++)
    for (int64_t py = area[1]; py <= area[3]; py++) {
      // Scales the ellipse to a unit circle: offsets of 0.6 and 0.6 sum to 0.72 and stay, 0.8 and
      // 0.8 sum to 1.28 and are skipped before the dearer polygon test.
      float qx = (float(px) - cx) / rx, qy = (float(py) - cy) / ry;
      if (qx * qx + qy * qy > 1) continue;
      double i = double(px - Trunc(x - ox - 0.5f));
      double j = double(py - Trunc(y - oy - 0.5f));
      if (!(i >= 0 && i < bw && j >= 0 && j < bh)) continue;
      if (SkelSkeletonBounds_ContainsPoint(b, float(px), float(py))) return true;
    }
  return false;
}

// Walks the whole pixels shared by the skeleton's box and rect, turns each back into the sprite's
// own pixel grid, and asks the polygons only about those the sprite covers.
bool CSkeletonInstance::CollideSprite(int32_t frame, float x, float y, float xscale, float yscale,
                                      float angle, CSprite* sprite, const int32_t rect[4], int32_t image,
                                      float ox, float oy, float oxscale, float oyscale, float oangle) {
  Pose(frame, x, y, xscale, yscale, angle, nullptr);
  if (!sprite || sprite->frameCount <= 0 || !bounds_ || bounds_->count == 0) return false;
  if (oxscale == 0 || oyscale == 0) return false;
  // Has to come before the masks are counted and pointed into.
  sprite->UnpackMasks();
  int32_t n = int32_t(sprite->masks.size());
  const uint8_t* mask = nullptr;
  if (n > 0) {
    // Wraps the image into the mask list, negatives included: with 4 masks, 6 becomes 2 and -1
    // becomes 3.
    image %= n;
    if (image < 0) image += n;
    mask = sprite->masks[size_t(image)].empty() ? nullptr : sprite->masks[size_t(image)].data();
  }
  int32_t area[4];
  ScanArea(bounds_, rect, area);
  if (ScanTooLarge(area)) return false;
  // Undoes the sprite's rotation. At 90 degrees s is -1 and c is 0, so a point 10 above the origin
  // (dy = -10) lands 10 pixels to the right of xorigin in the unscaled sprite.
  float a = -oangle * 0.0174532924f, s = std::sin(a), c = std::cos(a);
  float rxs = 1.0f / oxscale, rys = 1.0f / oyscale;
  const int32_t w = sprite->width, h = sprite->height;
  const size_t maskBytes = size_t(std::max(w, 0)) * size_t(std::max(h, 0));
  // The counters are 64-bit because an area may end at INT32_MAX, where an int32 counter would
  // overflow on its last step.
  for (int64_t px = area[0]; px <= area[2]; px++)
    for (int64_t py = area[1]; py <= area[3]; py++) {
      float dx = float(px) - ox, dy = float(py) - oy;
      double fx = double((s * dy + c * dx) * rxs + float(sprite->xorigin));
      double fy = double((c * dy - s * dx) * rys + float(sprite->yorigin));
      // Written as a negated test so that NaN is rejected too.
      if (!(fx > -1 && fx < double(w) && fy > -1 && fy < double(h))) continue;
      int32_t lx = Trunc(fx), ly = Trunc(fy);
      if (lx < 0 || ly < 0) continue;
      if (sprite->precise) {
        size_t at = size_t(ly) * size_t(w) + size_t(lx);
        // One byte per pixel, row by row: with width 32, column 5 of row 2 is byte 69. The null
        // test must stay first, since without masks the image is no valid index. A missing or
        // short mask never hits.
        if (!mask || at >= maskBytes || sprite->masks[size_t(image)].size() < maskBytes || mask[at] == 0)
          continue;
      }
      if (SkelSkeletonBounds_ContainsPoint(bounds_, float(px), float(py))) return true;
    }
  return false;
}

// Poses both skeletons, then tests each edge of the other's polygons against this one's, stopping
// at the first hit.
bool CSkeletonInstance::CollideInstance(int32_t frame, float x, float y, float xscale, float yscale,
                                        float angle, CSkeletonInstance* other, int32_t oframe, float ox,
                                        float oy, float oxscale, float oyscale, float oangle) {
  Pose(frame, x, y, xscale, yscale, angle, nullptr);
  if (!other || !bounds_) return false;
  other->Pose(oframe, ox, oy, oxscale, oyscale, oangle, nullptr);
  const SkelSkeletonBounds* ob = other->bounds_;
  if (!ob) return false;
  for (int32_t p = 0; p < ob->count; p++) {
    const std::vector<float>& v = ob->polygons[size_t(p)].vertices;
    size_t n = v.size() / 2;
    for (size_t i = 0; i < n; i++) {
      // The wrap closes the polygon: with 4 points the last edge runs from point 3 back to point
      // 0.
      size_t j = (i + 1) % n;
      if (SkelSkeletonBounds_IntersectsSegment(bounds_, v[i * 2], v[i * 2 + 1], v[j * 2], v[j * 2 + 1]))
        return true;
    }
  }
  return false;
}
