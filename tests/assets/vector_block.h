// Writes vector sprite data blocks for tests and fuzz seeds: shape items of one style group whose
// subshapes are solid or gradient fills of given triangles (with optional fringe edges and
// offsets), a timeline of frames placing items, and optional run-length masks. Coordinates are in
// twips (20 per pixel).
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace vectortest {

struct Writer {
  std::vector<uint8_t> b;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
  }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  // 0xAARRGGBB written as R, G, B, A bytes.
  void Colour(uint32_t argb) {
    b.push_back(uint8_t(argb >> 16)), b.push_back(uint8_t(argb >> 8)), b.push_back(uint8_t(argb));
    b.push_back(uint8_t(argb >> 24));
  }
  void Matrix(float a, float bb, float tx, float c, float d, float ty) {
    for (float f : {a, bb, tx, c, d, ty, 0.0f, 0.0f, 1.0f}) F32(f);
  }
};

struct Sub {
  uint32_t colour = 0xFFFFFFFF;  // solid fill colour
  int gradientKind = -1;         // 0 or 1: a gradient fill from `colour` to `colour2` instead
  uint32_t colour2 = 0;
  std::vector<float> verts;    // x, y pairs in twips
  std::vector<uint32_t> tris;  // three indices each
  std::vector<uint32_t> fringeEdges;
  std::vector<float> offsets;  // one x, y pair per vertex, or none
  uint32_t lineColour = 0;     // with line triangles: a line style
  std::vector<float> lineVerts;
  std::vector<uint32_t> lineTris;
};
struct Shape {
  uint32_t id;
  std::vector<Sub> subs;
};
struct Placed {
  uint32_t item;
  int32_t depth, clipDepth = 0;
  float tx = 0, ty = 0;                    // twips
  int32_t mult[4] = {256, 256, 256, 256};  // R, G, B, A as written
  int32_t add[4] = {0, 0, 0, 0};
};

// A block of the given version (5 or more carries fill fringes, 6 line fringes, 8 page entries).
inline std::vector<uint8_t> Block(int32_t version, const std::vector<Shape>& shapes,
                                  const std::vector<std::vector<Placed>>& frames, const float bounds[4],
                                  uint32_t maskW = 0, uint32_t maskH = 0,
                                  const std::vector<std::vector<uint8_t>>& masks = {}) {
  Writer w;
  w.U32(0x80000000u);  // version follows, no JPEG tables
  w.U32(uint32_t(version));
  w.U32(uint32_t(shapes.size()));
  for (const Shape& s : shapes) {
    w.U32(1);
    w.U32(s.id);
    for (int i = 0; i < 4; i++) w.F32(0);
    w.U32(1);  // one style group
    w.U32(uint32_t(s.subs.size()));
    w.U32(uint32_t(s.subs.size()));
    w.U32(uint32_t(s.subs.size()));
    for (const Sub& sub : s.subs) {
      if (sub.gradientKind < 0) {
        w.U32(1);
        w.Colour(sub.colour);
      } else {
        w.U32(2);
        w.U32(uint32_t(sub.gradientKind));
        if (version >= 8) w.U32(uint32_t(-1));
        // Shape space to gradient space: the shape's first 20 x 20 pixels cover the gradient square.
        w.Matrix(32768.0f / 400, 0, -16384, 0, 32768.0f / 400, -16384);
        w.U32(2);
        w.U32(0), w.Colour(sub.colour);
        w.U32(255), w.Colour(sub.colour2);
      }
    }
    for (const Sub& sub : s.subs) w.Colour(sub.lineColour);
    for (size_t k = 0; k < s.subs.size(); k++) {
      const Sub& sub = s.subs[k];
      w.U32(0);
      w.U32(uint32_t(k));
      w.U32(sub.lineTris.empty() ? uint32_t(-1) : uint32_t(k));
      w.U32(uint32_t(sub.verts.size() / 2));
      w.U32(0);
      w.U32(uint32_t(sub.tris.size() / 3));
      w.U32(uint32_t(sub.lineVerts.size() / 2));
      w.U32(uint32_t(sub.lineTris.size() / 3));
      if (version >= 5) w.U32(uint32_t(sub.fringeEdges.size() / 2)), w.U32(uint32_t(sub.offsets.size() / 2));
      if (version >= 6) w.U32(0), w.U32(0);
      for (float f : sub.verts) w.F32(f);
      for (uint32_t i : sub.tris) w.U32(i);
      for (float f : sub.lineVerts) w.F32(f);
      for (uint32_t i : sub.lineTris) w.U32(i);
      if (version >= 5) {
        for (uint32_t i : sub.fringeEdges) w.U32(i);
        for (float f : sub.offsets) w.F32(f);
      }
    }
  }
  w.U32(0);
  w.U32(uint32_t(frames.size()));
  for (int i = 0; i < 4; i++) w.F32(bounds[i]);
  w.U32(uint32_t(masks.size()));
  w.U32(maskW);
  w.U32(maskH);
  for (const std::vector<Placed>& f : frames) {
    w.U32(uint32_t(f.size()));
    for (int i = 0; i < 4; i++) w.F32(bounds[i]);
    for (const Placed& p : f) {
      w.U32(1 + p.item);
      w.U32(p.item);
      w.U32(uint32_t(p.depth));
      w.U32(uint32_t(p.clipDepth));
      for (int32_t m : p.mult) w.U32(uint32_t(m));
      for (int32_t a : p.add) w.U32(uint32_t(a));
      for (int i = 0; i < 4; i++) w.F32(0);
      w.Matrix(1, 0, p.tx, 0, 1, p.ty);
    }
  }
  for (const std::vector<uint8_t>& m : masks) {
    w.U32(uint32_t(m.size()));
    w.b.insert(w.b.end(), m.begin(), m.end());
    while (w.b.size() % 4) w.b.push_back(0);
  }
  return w.b;
}

// A square of side s twips at (x, y) as two triangles, with its four outer edges as fringe edges
// and diagonal outward offsets.
inline Sub Square(float x, float y, float s, uint32_t colour) {
  Sub q;
  q.colour = colour;
  q.verts = {x, y, x + s, y, x + s, y + s, x, y + s};
  q.tris = {0, 1, 2, 0, 2, 3};
  q.fringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
  q.offsets = {-1, -1, 1, -1, 1, 1, -1, 1};
  return q;
}

}  // namespace vectortest
