/*
 * Tests polygons, chains, edges and mass data against conditions that Box2D asserts, redoing its
 * arithmetic without changing the body or shape. A failed test returns false with the condition's
 * text in why; a passed one leaves why alone. Shape tests bound the coordinates with PointsOk
 * before computing lengths or areas. Mass tests add up shapes through AddShape into one MassSum,
 * which Finish then judges. Limits are often written as !(x > limit) so that a NaN fails.
 */
#include "physics/physics_checks.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr double kValueLimit = 1e9;
constexpr double kLengthLimit = 1e6;
// The engine's tolerances (b2_linearSlop with one length unit per metre, b2_epsilon).
constexpr float kSlop = 0.005f;
constexpr float kEpsilon = 1.19209289550781250000000000000000000e-7F;
// How far above the engine's own limits a value must lie: rounding differences between this
// arithmetic and the engine's then cannot decide the outcome.
constexpr float kMargin = 4.0f;

float Cross(b2Vec2 a, b2Vec2 b) { return a.x * b.y - a.y * b.x; }
float Dot(b2Vec2 a, b2Vec2 b) { return a.x * b.x + a.y * b.y; }
float DistanceSquared(b2Vec2 a, b2Vec2 b) {
  b2Vec2 c(a.x - b.x, a.y - b.y);
  return Dot(c, c);
}

bool PointsOk(const b2Vec2* points, int32_t count, const char** why) {
  for (int32_t i = 0; i < count; i++)
    if (!Physics_LengthOk(points[i].x) || !Physics_LengthOk(points[i].y)) {
      *why = "b2IsValid(vertex) && |vertex| <= 1e6";
      return false;
    }
  return true;
}

// The signed area as the engine's centroid and mass computations sum it (triangles from the first
// vertex).
float PolygonArea(const b2Vec2* vs, int32_t count) {
  // For the square (0,0), (1,0), (1,1), (0,1) the first and last triangles are flat and add 0, and
  // the middle two add 0.5 each, giving 1. The same points clockwise give -1.
  float area = 0.0f;
  b2Vec2 s = vs[0];
  for (int32_t i = 0; i < count; ++i) {
    b2Vec2 e1(vs[i].x - s.x, vs[i].y - s.y);
    b2Vec2 next = i + 1 < count ? vs[i + 1] : vs[0];
    b2Vec2 e2(next.x - s.x, next.y - s.y);
    area += 0.5f * Cross(e1, e2);
  }
  return area;
}

}  // namespace

bool Physics_ValueOk(double v) { return std::isfinite(v) && std::fabs(v) <= kValueLimit; }
bool Physics_LengthOk(double v) { return std::isfinite(v) && std::fabs(v) <= kLengthLimit; }

bool Physics_PolygonOk(const b2Vec2* points, int32_t count, const char** why) {
  // The count is bounded first because ps, hull and vs below hold only b2_maxPolygonVertices
  // entries.
  if (count < 3 || count > b2_maxPolygonVertices) {
    *why = "3 <= count && count <= 8";
    return false;
  }
  if (!PointsOk(points, count, why)) return false;
  // Welding: a point within half the linear slop of one kept before is dropped.
  b2Vec2 ps[b2_maxPolygonVertices];
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    bool unique = true;
    // Only kept points are compared. With half the slop at 0.0025, points at x = 0, 0.002 and
    // 0.004 on one line lose the second but keep the third.
    for (int32_t j = 0; j < n && unique; ++j)
      if (DistanceSquared(points[i], ps[j]) < ((0.5f * kSlop) * (0.5f * kSlop))) unique = false;
    if (unique) ps[n++] = points[i];
  }
  if (n < 3) {
    *why = "the polygon has fewer than 3 distinct points";
    return false;
  }
  // The hull by gift wrapping from the right-most point, as the engine builds it.
  int32_t i0 = 0;
  float x0 = ps[0].x;
  for (int32_t i = 1; i < n; ++i) {
    float x = ps[i].x;
    // On equal x the lower y wins, so the start is a true corner even when several points share
    // the right-most side.
    if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
      i0 = i;
      x0 = x;
    }
  }
  int32_t hull[b2_maxPolygonVertices];
  int32_t m = 0, ih = i0;
  for (;;) {
    // Rounding could keep the wrap from meeting i0 again; this stops it before it writes past
    // hull.
    if (m >= b2_maxPolygonVertices) {
      *why = "m < 8";
      return false;
    }
    hull[m] = ih;
    int32_t ie = 0;
    for (int32_t j = 1; j < n; ++j) {
      // A candidate equal to the current corner would make r zero and every cross product 0, so
      // the next point replaces it untested.
      if (ie == ih) {
        ie = j;
        continue;
      }
      b2Vec2 r(ps[ie].x - ps[hull[m]].x, ps[ie].y - ps[hull[m]].y);
      b2Vec2 v(ps[j].x - ps[hull[m]].x, ps[j].y - ps[hull[m]].y);
      float c = Cross(r, v);
      // A negative cross product puts j clockwise of the candidate, so j takes over and the hull
      // comes out anti-clockwise, with positive area. On a tie the farther point wins, dropping
      // points inside a straight side: from (2,0), (2,2) is chosen over (2,1).
      if (c < 0.0f) ie = j;
      if (c == 0.0f && Dot(v, v) > Dot(r, r)) ie = j;
    }
    ++m;
    ih = ie;
    if (ie == i0) break;
  }
  if (m < 3) {
    *why = "the polygon's points lie on one line";
    return false;
  }
  b2Vec2 vs[b2_maxPolygonVertices];
  for (int32_t i = 0; i < m; ++i) vs[i] = ps[hull[i]];
  for (int32_t i = 0; i < m; ++i) {
    b2Vec2 a = vs[i], b = vs[i + 1 < m ? i + 1 : 0];
    if (!(DistanceSquared(b, a) > kMargin * kEpsilon * kEpsilon)) {
      *why = "edge.LengthSquared() > b2_epsilon * b2_epsilon";
      return false;
    }
  }
  if (!(PolygonArea(vs, m) > kMargin * kEpsilon)) {
    *why = "area > b2_epsilon";
    return false;
  }
  return true;
}

bool Physics_PolygonAreaOk(const b2PolygonShape& shape, const char** why) {
  if (shape.m_count < 3 || !PointsOk(shape.m_vertices, shape.m_count, why)) {
    if (shape.m_count < 3) *why = "m_count >= 3";
    return false;
  }
  if (!(PolygonArea(shape.m_vertices, shape.m_count) > kMargin * kEpsilon)) {
    *why = "area > b2_epsilon";
    return false;
  }
  return true;
}

bool Physics_ChainOk(const b2Vec2* points, int32_t count, bool closed, const char** why) {
  if (count < (closed ? 3 : 2)) {
    *why = closed ? "count >= 3" : "count >= 2";
    return false;
  }
  if (!PointsOk(points, count, why)) return false;
  // About 2.525e-5, one per cent above the squared slop: points 0.005 apart are refused, points
  // 0.0051 apart pass.
  const float limit = 1.01f * kSlop * kSlop;
  for (int32_t i = 1; i < count; ++i)
    if (!(DistanceSquared(points[i - 1], points[i]) > limit)) {
      *why = "b2DistanceSquared(vertices[i-1], vertices[i]) > b2_linearSlop * b2_linearSlop";
      return false;
    }
  if (closed && !(DistanceSquared(points[count - 1], points[0]) > limit)) {
    *why = "b2DistanceSquared(vertices[count-1], vertices[0]) > b2_linearSlop * b2_linearSlop";
    return false;
  }
  return true;
}

bool Physics_EdgeOk(b2Vec2 a, b2Vec2 b, const char** why) {
  b2Vec2 both[2] = {a, b};
  if (!PointsOk(both, 2, why)) return false;
  if (!(DistanceSquared(a, b) > 1.01f * kSlop * kSlop)) {
    *why = "b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop";
    return false;
  }
  return true;
}

namespace {

struct MassSum {
  float mass = 0.0f, I = 0.0f;
  b2Vec2 centre = b2Vec2(0.0f, 0.0f);
  bool ok = true;
};

void AddShape(MassSum& s, const b2Shape* shape, float density, const char** why) {
  // A shape without density adds no mass, so its area is not tested.
  if (density == 0.0f || !s.ok) return;
  if (shape->GetType() == b2Shape::e_polygon &&
      !Physics_PolygonAreaOk(*static_cast<const b2PolygonShape*>(shape), why)) {
    s.ok = false;
    return;
  }
  b2MassData md;
  shape->ComputeMass(&md, density);
  s.mass += md.mass;
  b2Vec2 weighted(md.mass * md.center.x, md.mass * md.center.y);
  s.centre.x += weighted.x;
  s.centre.y += weighted.y;
  s.I += md.I;
}

// The end of b2Body::ResetMassData: the centre of mass, then the inertia moved onto it.
bool Finish(MassSum& s, bool fixedRotation, const char** why) {
  if (!s.ok) return false;
  if (!std::isfinite(s.mass) || !std::isfinite(s.I) || !std::isfinite(s.centre.x) ||
      !std::isfinite(s.centre.y)) {
    *why = "b2IsValid(mass) && b2IsValid(I)";
    return false;
  }
  b2Vec2 c = s.centre;
  if (s.mass > 0.0f) {
    float inv = 1.0f / s.mass;
    c.x *= inv;
    c.y *= inv;
  }
  if (s.I > 0.0f && !fixedRotation) {
    // With mass 2, centre (3,0) and I = 20, the inertia about the centre is 20 - 2 * 9 = 2 and
    // passes; with I = 18 it is 0 and fails.
    float centred = s.I - s.mass * Dot(c, c);
    // Beyond the sign the engine tests: an inertia about the centre below a millionth of that about
    // the origin is all rounding, and could come out either way.
    if (!(centred > 0.0f) || !(centred > s.I * 1e-6f) || !std::isfinite(centred)) {
      *why = "m_I > 0.0f";
      return false;
    }
  }
  return true;
}

}  // namespace

bool Physics_MassOk(const b2Body* body, const b2Shape* extra, float extraDensity, int32_t fixedRotation,
                    const char** why) {
  // Only dynamic bodies take mass from their fixtures. A null body counts as dynamic, with extra
  // as its only shape.
  if (body && body->GetType() != b2_dynamicBody) return true;
  MassSum s;
  // The engine puts a new fixture at the head of its list, so extra is summed first: float sums
  // depend on order and should match the engine's.
  if (extra) AddShape(s, extra, extraDensity, why);
  if (body)
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
      AddShape(s, f->GetShape(), f->GetDensity(), why);
  bool fixed = fixedRotation < 0 ? (body && body->IsFixedRotation()) : fixedRotation != 0;
  return Finish(s, fixed, why);
}

bool Physics_MassOkShapes(const b2Shape* const* shapes, const float* densities, int32_t count,
                          bool fixedRotation, const char** why) {
  MassSum s;
  for (int32_t i = 0; i < count; i++) AddShape(s, shapes[i], densities[i], why);
  return Finish(s, fixedRotation, why);
}

bool Physics_MassOkWithDensity(const b2Body* body, const b2Fixture* fixture, float density,
                               const char** why) {
  // Tested before the body type, so a bad density is refused on static bodies too.
  if (!(std::isfinite(density) && density >= 0.0f)) {
    *why = "b2IsValid(density) && density >= 0.0f";
    return false;
  }
  if (body->GetType() != b2_dynamicBody) return true;
  MassSum s;
  for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
    AddShape(s, f->GetShape(), f == fixture ? density : f->GetDensity(), why);
  return Finish(s, body->IsFixedRotation(), why);
}

bool Physics_MassDataOk(const b2Body* body, float mass, b2Vec2 centre, float inertia, const char** why) {
  if (!Physics_ValueOk(mass) || !Physics_LengthOk(centre.x) || !Physics_LengthOk(centre.y) ||
      !Physics_ValueOk(inertia)) {
    *why = "b2IsValid(massData)";
    return false;
  }
  if (body->GetType() != b2_dynamicBody || body->IsFixedRotation() || !(inertia > 0.0f)) return true;
  // The engine replaces a mass of 0 or less by 1; either mass must leave a positive inertia.
  for (float m : {mass, mass > 0.0f ? mass : 1.0f}) {
    // Mass 0, centre (1,0) and inertia 0.5 pass the first round with 0.5 left, but fail the
    // second, where mass 1 leaves -0.5.
    float centred = inertia - m * Dot(centre, centre);
    if (!(centred > 0.0f) || !(centred > inertia * 1e-6f) || !std::isfinite(centred)) {
      *why = "m_I > 0.0f";
      return false;
    }
  }
  return true;
}
