// Collision masks, bounding boxes and the pixel tests of collisions. Masks are kept one byte per
// pixel so the inner loops are a bounds check and a byte read; the scans cover only the boxes'
// intersection and stop at the first solid pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/profile_section.h"
#include "assets/sprite.h"
#include "assets/vector_data.h"

namespace {

// Pi rounded to single precision and then widened. PointMap and Place both convert degrees with
// it, so the single-sprite and two-sprite tests get the same sine and cosine for an angle.
constexpr double kPiF = 3.1415927410125732;

// The C++ remainder takes the sign of i, so -1 % 4 is -1 and needs n added to become 3. n must not
// be zero; MaskForFrame rejects an empty list first.
int32_t WrapIndex(int32_t i, int32_t n) {
  int32_t r = i % n;
  return r < 0 ? r + n : r;
}

// Saturates because converting an out-of-range double to int is undefined. Flooring keeps -0.3 at
// -1, outside the frame, where truncation would make it pixel 0. NaN becomes INT32_MIN, which the
// callers' u >= 0 and v >= 0 checks reject.
int32_t FloorToInt(double v) {
  v = std::floor(v);
  if (!(v == v) || v < -2147483648.0) return INT32_MIN;
  if (v > 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

// Rounds toward zero, so -0.5 gives 0 where FloorToInt gives -1. Covers uses it for scaled
// placements; NaN again ends as a negative index that is turned away.
int32_t TruncToInt(double v) {
  if (!(v == v) || v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

// Leaves alpha in the top byte instead of shifting it down, so a tolerance compared with it must
// be in the same position: 0x80000000 lets through alpha 0x81 and above.
uint32_t Alpha(uint32_t pixel) { return pixel & 0xFF000000u; }

// The mapping of the single-sprite tests from a scan point to a frame pixel.
struct PointMap {
  const CSprite* s;
  int32_t x, y;
  float xscale, yscale;
  float sn, cs;

  // The angle is in degrees and is negated for the inverse mapping. At 90 degrees sn is -1 and cs
  // is 0, so a point 5 above the position (dy = -5) lands 5 pixels right of the origin in the
  // frame.
  PointMap(const CSprite* sprite, int32_t px, int32_t py, float xs, float ys, float angle)
      : s(sprite), x(px), y(py), xscale(xs), yscale(ys) {
    float t = float(-double(angle) * kPiF / 180.0);
    sn = std::sin(t);
    cs = std::cos(t);
  }
  // Undoes the placement in reverse order: move to the sprite's position, rotate back, divide by
  // the scale, add the origin. A zero scale gives infinity or NaN, which FloorToInt turns into an
  // index outside the frame.
  void Rotated(double X, double Y, int32_t* u, int32_t* v) const {
    // The difference is taken before narrowing to float, so large room coordinates do not lose
    // their low digits first.
    float dx = float(X - x), dy = float(Y - y);
    *u = FloorToInt(double((dy * sn + dx * cs) / xscale + float(s->xorigin)));
    *v = FloorToInt(double((dy * cs - dx * sn) / yscale + float(s->yorigin)));
  }
};

// The bounds tests come before the read, so callers may pass any u and v. The row offset is
// computed in 64 bits to keep it from overflowing on large frames.
bool Solid(const CSprite* s, const uint8_t* mask, int32_t u, int32_t v) {
  return u >= 0 && u < s->width && v >= 0 && v < s->height && mask[int64_t(v) * s->width + u] == 1;
}

}  // namespace

// ---- masks ----

void CSprite::FreeMasks() {
  masks.clear();
  masks.shrink_to_fit();
  // The packed masks are left alone, so a sprite that has them can be expanded again by the next
  // UnpackMasks.
  masksUnpacked = false;
}

// Expands on first use and handles all masks at once, whatever frame is asked for. When it returns
// early the flag stays false, and the single-sprite tests then report a hit without looking at
// pixels.
void CSprite::UnpackMasks(int32_t) {
  if (masksUnpacked || packedMaskCount <= 0 || !packedMasks) return;
  // Packed masks describe the frame size they were stored with; never read them against another.
  if (packedWidth != width || packedHeight != height) return;
  // Rows are padded to whole bytes: a width of 10 takes 2 bytes, the last 6 bits unused.
  size_t rowBytes = size_t((width + 7) / 8);
  masks.assign(size_t(packedMaskCount), {});
  const uint8_t* src = packedMasks;
  for (auto& m : masks) {
    m.assign(size_t(width) * size_t(height), 0);
    // src moves by whole rows and is not reset between masks, so the packed masks must follow one
    // another without gaps.
    for (int32_t y = 0; y < height; y++, src += rowBytes) {
      const uint8_t* byte = src;
      // The highest bit of a byte is the leftmost of its eight pixels.
      uint8_t bit = 0x80;
      for (int32_t x = 0; x < width; x++) {
        m[size_t(y) * size_t(width) + size_t(x)] = (*byte & bit) ? 1 : 0;
        bit >>= 1;
        if (!bit) {
          bit = 0x80;
          byte++;
        }
      }
    }
  }
  masksUnpacked = true;
}

// Null until the masks are expanded. The frame wraps both ways, so -1 means the last mask, and a
// sprite with one mask uses it for every frame. The pointer belongs to masks and is dead once they
// are freed or rebuilt.
const uint8_t* CSprite::MaskForFrame(int32_t frame) const {
  if (!masksUnpacked || masks.empty()) return nullptr;
  return masks[size_t(WrapIndex(frame, int32_t(masks.size())))].data();
}

void CSprite::BuildMasks(const std::vector<FramePixels>& frames) {
  // Freed before the checks, so a sprite that no longer qualifies is left without old masks.
  // SetPrecise relies on this to drop them when the flag is turned off.
  FreeMasks();
  if (!precise || !transparent || frameCount == 0 || kind != SPRITE_BITMAP || UsesGameDataEntries()) return;
  // One pixel pointer per frame is required, though a pointer may be null: that frame's mask then
  // stays empty.
  if (frameCount < 0 || frames.size() < size_t(frameCount)) return;
  size_t n = size_t(width) * size_t(height);
  masks.assign(size_t(frameCount), std::vector<uint8_t>(n, 0));
  for (int32_t f = 0; f < frameCount; f++)
    if (frames[size_t(f)])
      for (size_t i = 0; i < n; i++) masks[size_t(f)][i] = (frames[size_t(f)][i] >> 24) != 0 ? 1 : 0;
  masksUnpacked = true;
}

// Writes one frame's mask into target, which must hold width * height bytes. The precise shape
// looks at pixels; the others are drawn from bbox alone, so bbox has to be final before this is
// called.
void CSprite::MakeMaskShape(const uint8_t* add, uint8_t* target, FramePixels pixels, int32_t shape,
                            uint32_t tolerance) const {
  size_t n = size_t(width) * size_t(height);
  if (shape == MASK_PRECISE) {
    // A frame without pixels gives an empty mask rather than a read through null.
    for (size_t i = 0; i < n; i++) target[i] = pixels && Alpha(pixels[i]) > tolerance ? 1 : 0;
  } else {
    std::memset(target, 0, n);
    // The box may lie partly outside the frame (a kept box); only frame pixels are written.
    int32_t l = std::max(bbox[0], 0), t = std::max(bbox[1], 0);
    int32_t r = std::min(bbox[2], width - 1), b = std::min(bbox[3], height - 1);
    int64_t cx = (int64_t(bbox[0]) + bbox[2]) / 2, cy = (int64_t(bbox[1]) + bbox[3]) / 2;
    // The extra half reaches the outer edge of the border pixels. For a box from 0 to 10, cx is 5
    // and rx is 5.5, so both edge columns score 5 / 5.5 = 0.91 and are kept on the centre row. A
    // one-pixel box gets a radius of 0.5 instead of a division by zero.
    double rx = double(cx) - bbox[0] + 0.5, ry = double(cy) - bbox[1] + 0.5;
    for (int32_t y = t; y <= b; y++)
      for (int32_t x = l; x <= r; x++) {
        bool on = false;
        if (shape == MASK_RECTANGLE) {
          on = true;
        } else if ((shape == MASK_ELLIPSE || shape == MASK_DIAMOND) && rx > 0 && ry > 0) {
          double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
          on = shape == MASK_ELLIPSE ? dx * dx + dy * dy < 1 : std::fabs(dx) + std::fabs(dy) < 1;
        }
        if (on) target[size_t(y) * size_t(width) + size_t(x)] = 1;
      }
  }
  // Merged last because both branches above overwrite the whole target.
  if (add)
    for (size_t i = 0; i < n; i++)
      if (add[i]) target[i] = 1;
}

void CSprite::SetCollisionMask(const std::vector<FramePixels>& frames, bool separate, int32_t mode,
                               const int32_t* rect, int32_t shape, uint32_t tolerance) {
  // Returning before FreeMasks leaves other kinds of sprite exactly as they were; the check after
  // it returns with the expanded masks already gone.
  if (kind != SPRITE_BITMAP) return;
  FreeMasks();
  if (UsesGameDataEntries() || frameCount < 0) return;
  // Frames beyond the end of the list count as having no pixels.
  auto frame = [&](int32_t i) -> FramePixels {
    return size_t(i) < frames.size() ? frames[size_t(i)] : nullptr;
  };
  size_t n = size_t(width) * size_t(height);
  masks.assign(size_t(frameCount), std::vector<uint8_t>(n, 0));

  if (mode == BBOX_AUTOMATIC) {
    // Starts inside out, so the first pixel found sets all four sides, and l still at INT32_MAX
    // afterwards means none was found.
    int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (int32_t f = 0; f < frameCount; f++) {
      FramePixels px = frame(f);
      int32_t fl = INT32_MAX, ft = INT32_MAX, fr = INT32_MIN,
              fb = INT32_MIN;  // alpha above 0, for the entries
      for (int32_t y = 0; px && y < height; y++)
        for (int32_t x = 0; x < width; x++) {
          uint32_t p = px[size_t(y) * size_t(width) + size_t(x)];
          // Two boxes grow in one pass: the collision box over all frames, using the tolerance,
          // and this frame's own box of every pixel with any alpha. The second trims the drawn
          // area, so faint pixels below the tolerance are still drawn.
          if (Alpha(p) > tolerance) {
            l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
          }
          if (Alpha(p) != 0) {
            fl = std::min(fl, x), ft = std::min(ft, y), fr = std::max(fr, x), fb = std::max(fb, y);
          }
        }
      // Only entries the sprite owns are rewritten; others are left untouched.
      TPageEntry* e = ownsEntries ? FrameEntry(f) : nullptr;
      if (e) {
        // Trim from the whole frame, not from what an earlier call left, so that every call gives
        // the same entry (x - x offset and y - y offset always hold the frame's own corner).
        e->x = int16_t(e->x - e->xOffset);
        e->y = int16_t(e->y - e->yOffset);
        e->xOffset = e->yOffset = 0;
        e->width = e->cropWidth = e->originalWidth;
        e->height = e->cropHeight = e->originalHeight;
        if (fl == INT32_MAX) {
          e->xOffset = e->yOffset = 0;
          e->cropWidth = e->cropHeight = 1;
        } else {
          // A 64 by 64 entry at 100, 50 with pixels in columns 10 to 19 and rows 20 to 39 becomes
          // 110, 70 with offset 10, 20 and size 10 by 20. The next call subtracts the offset and
          // starts from 100, 50 again.
          e->x = int16_t(e->x + fl);
          e->y = int16_t(e->y + ft);
          e->xOffset = int16_t(fl);
          e->yOffset = int16_t(ft);
          e->width = e->cropWidth = int16_t(fr - fl + 1);
          e->height = e->cropHeight = int16_t(fb - ft + 1);
        }
      }
    }
    // The box is inclusive, so all zeros still covers the single pixel at the top left.
    if (l == INT32_MAX) l = t = r = b = 0;
    bbox[0] = l, bbox[1] = t, bbox[2] = r, bbox[3] = b;
  } else if (mode == BBOX_FULL) {
    bbox[0] = 0, bbox[1] = 0, bbox[2] = width - 1, bbox[3] = height - 1;
  } else if (mode == BBOX_MANUAL && rect) {
    // Each side is clamped on its own, so swapped corners stay swapped. std::clamp needs a width
    // and height of at least 1. Manual mode without a rect keeps the present box.
    bbox[0] = std::clamp(rect[0], 0, width - 1);
    bbox[1] = std::clamp(rect[1], 0, height - 1);
    bbox[2] = std::clamp(rect[2], 0, width - 1);
    bbox[3] = std::clamp(rect[3], 0, height - 1);
  }

  // Runs after the box is settled, since the rectangle, ellipse and diamond shapes are drawn from
  // it.
  for (int32_t f = 0; f < frameCount; f++) {
    const uint8_t* add = (!separate && f > 0) ? masks[0].data() : nullptr;
    MakeMaskShape(add, masks[size_t(f)].data(), frame(f), shape, tolerance);
  }
  masksUnpacked = true;
}

void CSprite::ComputeBBox(const std::vector<FramePixels>& given) {
  // Done ahead of every early return, so the radius is refreshed even when the box is left as it
  // is.
  ComputeBoundingRadius();
  std::vector<FramePixels> frames = given.empty() ? FrameBitmapPixels() : given;
  if (bboxMode == BBOX_MANUAL) return;
  // A sprite without transparency is solid to its edges, so scanning its pixels would be wasted.
  if (bboxMode == BBOX_FULL || !transparent) {
    bbox[0] = 0, bbox[1] = 0, bbox[2] = width - 1, bbox[3] = height - 1;
    return;
  }
  if (frameCount <= 0) {
    bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
    return;
  }
  if (kind == SPRITE_VECTOR) {
    Sprite_VectorBox(this, bbox);  // without vector data the box stays
    return;
  }
  // Frames kept as page entries have no pixels here: such a sprite keeps its box.
  if (kind != SPRITE_BITMAP || frames.size() < size_t(frameCount)) return;
  // Starts reversed so that the first visible pixel narrows it. If none is visible these values
  // remain: a 16 by 16 sprite ends with 15, 15, 0, 0, whose left lies beyond its right.
  int32_t l = width - 1, t = height - 1, r = 0, b = 0;
  for (int32_t f = 0; f < frameCount; f++) {
    FramePixels px = frames[size_t(f)];
    for (int32_t y = 0; px && y < height; y++)
      for (int32_t x = 0; x < width; x++)
        if (Alpha(px[size_t(y) * size_t(width) + size_t(x)]) != 0) {
          l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        }
  }
  bbox[0] = l, bbox[1] = t, bbox[2] = r, bbox[3] = b;
}

// Ignored outside manual mode, where ComputeBBox decides the box. The values are not clamped to
// the frame; MakeMaskShape clips them when it draws.
void CSprite::SetBBox(const int32_t* rect) {
  if (bboxMode != BBOX_MANUAL) return;
  std::memcpy(bbox, rect, sizeof bbox);
}

// Setting the current mode again does nothing, not even a recompute. A switch to manual keeps the
// box that the previous mode produced as the starting point.
void CSprite::SetBBoxMode(int32_t mode) {
  if (mode < BBOX_AUTOMATIC || mode > BBOX_MANUAL || mode == bboxMode) return;
  bboxMode = mode;
  ComputeBBox();
}

void CSprite::SetPrecise(bool flag, const std::vector<FramePixels>& frames) {
  if (flag == precise) return;
  // Must be set before BuildMasks, which reads it to decide whether masks are wanted at all.
  precise = flag;
  if (kind == SPRITE_BITMAP) BuildMasks(frames.empty() ? FrameBitmapPixels() : frames);
}

// ---- the pixel tests ----

bool CSprite::PreciseCollisionPoint(int32_t frame, const int32_t*, int32_t x, int32_t y, float xscale,
                                    float yscale, float angle, int32_t px, int32_t py) {
  UnpackMasks(frame);
  // Without masks the whole box counts as solid, so the answer is the one the caller's box test
  // already gave.
  if (!masksUnpacked) return true;
  if (frameCount < 1) return false;
  const uint8_t* mask = MaskForFrame(frame);
  int32_t u, v;
  // An angle this small takes the unrotated form, in double throughout. With x 100, xorigin 8 and
  // xscale 2, px 103 gives 3 / 2 + 8 = 9.5, so column 9.
  if (std::fabs(angle) < 0.0001f) {
    u = FloorToInt((double(px) - double(x)) / double(xscale) + xorigin);
    v = FloorToInt((double(py) - double(y)) / double(yscale) + yorigin);
  } else {
    PointMap(this, x, y, xscale, yscale, angle).Rotated(px, py, &u, &v);
  }
  return u >= 0 && u < width && v >= 0 && v < height && mask[int64_t(v) * width + u] != 0;
}

// Maps every point in the overlap of box and rect back into the frame. Both are left, top, right,
// bottom with the far sides included, so an overlap one pixel wide is still scanned.
bool CSprite::PreciseCollisionRectangle(int32_t frame, const int32_t* box, int32_t x, int32_t y, float xscale,
                                        float yscale, float angle, const int32_t* rect) {
  UnpackMasks(frame);
  if (!masksUnpacked) return true;
  if (frameCount < 1) return false;
  const uint8_t* mask = MaskForFrame(frame);
  // The loop counters are 64-bit so that a side at INT32_MAX does not overflow them and keep the
  // loop from ending.
  int64_t l = std::max(box[0], rect[0]), r = std::min(box[2], rect[2]);
  int64_t t = std::max(box[1], rect[1]), b = std::min(box[3], rect[3]);
  bool fast = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
  PointMap map(this, x, y, xscale, yscale, angle);
  for (int64_t X = l; X <= r; X++)
    for (int64_t Y = t; Y <= b; Y++) {
      int32_t u, v;
      if (fast) {
        u = int32_t(xorigin - int64_t(x) + X);
        v = int32_t(yorigin - int64_t(y) + Y);
        // A value changed by the narrowing lay far outside the frame; it is skipped so that it
        // cannot wrap round onto a real pixel.
        if (xorigin - int64_t(x) + X != u || yorigin - int64_t(y) + Y != v) continue;
      } else {
        map.Rotated(double(X), double(Y), &u, &v);
      }
      if (Solid(this, mask, u, v)) return true;
    }
  return false;
}

bool CSprite::PreciseCollisionEllipse(int32_t frame, const int32_t* box, int32_t x, int32_t y, float xscale,
                                      float yscale, float angle, const int32_t* rect) {
  UnpackMasks(frame);
  if (!masksUnpacked) return true;
  if (frameCount < 1) return false;
  const uint8_t* mask = MaskForFrame(frame);
  // Centre and radii are whole numbers. A rect from 10 to 20 gives centre 15 and radius 5, so
  // columns 10 and 20 score exactly 1 and are still inside on the centre row.
  int64_t cx = (int64_t(rect[0]) + rect[2]) / 2, cy = (int64_t(rect[1]) + rect[3]) / 2;
  int64_t rx = (int64_t(rect[2]) - rect[0]) / 2, ry = (int64_t(rect[3]) - rect[1]) / 2;
  if (rx == 0 || ry == 0) return false;  // a rectangle narrower than 2 pixels holds no point
  int64_t l = std::max(box[0], rect[0]), r = std::min(box[2], rect[2]);
  int64_t t = std::max(box[1], rect[1]), b = std::min(box[3], rect[3]);
  bool fast = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
  PointMap map(this, x, y, xscale, yscale, angle);
  for (int64_t X = l; X <= r; X++)
    for (int64_t Y = t; Y <= b; Y++) {
      double dx = double(X - cx) / double(rx), dy = double(Y - cy) / double(ry);
      if (dx * dx + dy * dy > 1) continue;
      int32_t u, v;
      if (fast) {
        int64_t uu = xorigin - int64_t(x) + X, vv = yorigin - int64_t(y) + Y;
        // Checked before narrowing to 32 bits, for the same reason as the round-trip test in the
        // rectangle scan.
        if (uu < 0 || vv < 0 || uu >= width || vv >= height) continue;
        u = int32_t(uu), v = int32_t(vv);
      } else {
        map.Rotated(double(X), double(Y), &u, &v);
      }
      if (Solid(this, mask, u, v)) return true;
    }
  return false;
}

bool CSprite::PreciseCollisionLine(int32_t frame, const int32_t* box, int32_t x, int32_t y, float xscale,
                                   float yscale, float angle, int32_t x1, int32_t y1, int32_t x2,
                                   int32_t y2) {
  // A level or upright line, or a single point, is a rectangle one pixel thick. Sending it there
  // also means the slopes below never divide by zero.
  if (x1 == x2 || y1 == y2) {
    int32_t rect[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    return PreciseCollisionRectangle(frame, box, x, y, xscale, yscale, angle, rect);
  }
  UnpackMasks(frame);
  if (!masksUnpacked) return true;
  if (frameCount < 1) return false;
  const uint8_t* mask = MaskForFrame(frame);
  PointMap map(this, x, y, xscale, yscale, angle);
  int32_t u, v;
  // Steps along the longer axis, so neighbouring samples differ by at most about one pixel on the
  // other axis and the line has no gaps.
  if (std::llabs(int64_t(x2) - x1) >= std::llabs(int64_t(y2) - y1)) {
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    float slope = float(int64_t(y2) - y1) / float(int64_t(x2) - x1);
    // The scan starts at the box but the height is still measured from x1, so clipping does not
    // bend the line. From 0, 0 to 10, 4 the slope is 0.4, and X = 5 samples height 2.
    for (int64_t X = std::max(box[0], x1); X <= std::min(box[2], x2); X++) {
      map.Rotated(double(X), double(float(X - x1) * slope + float(y1)), &u, &v);
      if (Solid(this, mask, u, v)) return true;
    }
  } else {
    if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
    float slope = float(int64_t(x2) - x1) / float(int64_t(y2) - y1);
    for (int64_t Y = std::max(box[1], y1); Y <= std::min(box[3], y2); Y++) {
      map.Rotated(double(float(Y - y1) * slope + float(x1)), double(Y), &u, &v);
      if (Solid(this, mask, u, v)) return true;
    }
  }
  return false;
}

namespace {

// Where a scan pixel lands in one placed frame, in the form chosen once for the whole scan.
struct Placement {
  const CSprite* s;
  const uint8_t* mask;  // null: solid over the whole frame
  int32_t x, y;
  double invX, invY;  // kept as floats, widened
  float sn, cs;

  // kind 0 is neither scaled nor rotated and stays in integers, kind 1 is scaled only, and
  // anything else is the full rotation. All three reject points outside the frame before the mask
  // is consulted, so a null mask is solid only within the frame.
  bool Covers(int kind, int64_t X, int64_t Y) const {
    if (kind == 0) {
      int64_t p = s->xorigin - int64_t(x) + X, q = s->yorigin - int64_t(y) + Y;
      if (p < 0 || q < 0 || p >= s->width || q >= s->height) return false;
      return !mask || mask[q * s->width + p] != 0;
    }
    if (kind == 1) {
      int32_t p = TruncToInt(double(X - x) * invX + s->xorigin),
              q = TruncToInt(double(Y - y) * invY + s->yorigin);
      if (p < 0 || q < 0 || p >= s->width || q >= s->height) return false;
      return !mask || mask[int64_t(q) * s->width + p] != 0;
    }
    float dx = float(X - x), dy = float(Y - y);
    float p = (dx * cs + dy * sn) * float(invX) + float(s->xorigin);
    float q = (dy * cs - dx * sn) * float(invY) + float(s->yorigin);
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    // p and q are then not negative, and the casts below round down.
    if (!(p >= 0 && p < float(s->width) && q >= 0 && q < float(s->height))) return false;
    return !mask || mask[int64_t(q) * s->width + int64_t(p)] != 0;
  }
};

// Call after UnpackMasks, since MaskForFrame gives null before it. Scales are stored as
// reciprocals so the scan multiplies instead of dividing.
Placement Place(CSprite* s, int32_t frame, int32_t x, int32_t y, float xs, float ys, float angle) {
  Placement p{s,
              s->MaskForFrame(frame),
              x,
              y,
              double(float(1.0 / double(xs))),
              double(float(1.0 / double(ys))),
              0.0f,
              1.0f};
  float t = float(-double(angle) * kPiF / 180.0);
  p.sn = std::sin(t);
  p.cs = std::cos(t);
  return p;
}

}  // namespace

bool PreciseCollision(CSprite* s1, int32_t frame1, const int32_t* box1, int32_t x1, int32_t y1, float xscale1,
                      float yscale1, float angle1, CSprite* s2, int32_t frame2, const int32_t* box2,
                      int32_t x2, int32_t y2, float xscale2, float yscale2, float angle2) {
  ProfileScope section(PROFILE_MARKER, kProfilePreciseCollision);
  if (!s1 || !s2 || s1->frameCount < 1 || s2->frameCount < 1) return false;
  // Both sprites are expanded before either is placed; otherwise a precise sprite would be placed
  // with a null mask and treated as solid.
  s1->UnpackMasks(frame1);
  s2->UnpackMasks(frame2);
  Placement a = Place(s1, frame1, x1, y1, xscale1, yscale1, angle1);
  Placement b = Place(s2, frame2, x2, y2, xscale2, yscale2, angle2);
  int64_t l = std::max(box1[0], box2[0]), r = std::min(box1[2], box2[2]);
  int64_t t = std::max(box1[1], box2[1]), bottom = std::min(box1[3], box2[3]);
  if (l > r || t > bottom) return false;
  int kind;
  // One form serves both sprites, so a single rotated or scaled sprite takes the other one along.
  // The angle must be exactly 0 here, without the small margin the single-sprite tests allow.
  if (angle1 == 0 && angle2 == 0)
    kind = (a.invX == 1.0 && a.invY == 1.0 && b.invX == 1.0 && b.invY == 1.0) ? 0 : 1;
  else
    kind = 2;
  for (int64_t X = l; X <= r; X++)
    for (int64_t Y = t; Y <= bottom; Y++)
      if (a.Covers(kind, X, Y) && b.Covers(kind, X, Y)) return true;
  return false;
}
