// The 3D primitive store and shapes.
#include "gfx/d3d_primitives.h"

#include <cmath>
#include <cstring>

#include "gfx/d3d_model.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "draw/colour.h"
#include "draw/primitives.h"

// The one store every primitive and shape goes through. GR_D3D_PrimitiveBegin empties it, Add
// fills it, and GR_D3D_PrimitiveEnd hands it on without resetting the count, so the next Begin or
// Flush has to.
D3DPrimitiveStore g_D3DPrims;

namespace {

D3DPrimAllocFn s_alloc = GR_D3D_AllocVerts;

// Flush thresholds per kind: whole primitives of every list kind fit below the store's size.
constexpr int32_t kThreshold[7] = {0, 1000, 1000, 1000, 999, 1000, 1000};
constexpr float kPi = 3.1415927f;

// Hands on a full piece of a long primitive and carries over what the next piece needs to join it:
// a line strip's last vertex, a triangle strip's last two, a fan's centre and last rim vertex.
// Lists carry nothing. A strip of 1,500 goes out as vertices 0 to 999, then 998 to 1,499; 998 is
// even, so the winding of the triangles carries on unchanged.
void Flush() {
  D3DPrimitiveStore& s = g_D3DPrims;
  VertexPNCT keep[2];
  int kept = 0;
  if (s.kind == 3 && s.count >= 1) {
    keep[kept++] = s.verts[s.count - 1];
  } else if (s.kind == 5 && s.count >= 2) {
    keep[kept++] = s.verts[s.count - 2];
    keep[kept++] = s.verts[s.count - 1];
  } else if (s.kind == 6 && s.count >= 1) {
    keep[kept++] = s.verts[0];
    if (s.count >= 2) keep[kept++] = s.verts[s.count - 1];
  }
  GR_D3D_PrimitiveEnd();
  s.count = 0;
  for (int i = 0; i < kept; i++) s.verts[s.count++] = keep[i];
}

// Appends one vertex to the store. mapUV says that u and v run over the texture the script named,
// so for a texture-page entry they have to be moved into its rectangle.
void Add(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v,
         bool mapUV) {
  D3DPrimitiveStore& s = g_D3DPrims;
  // Testing before the append means a strip of exactly 1,000 vertices is left for
  // GR_D3D_PrimitiveEnd, and a piece is split off only when another vertex really follows.
  if (s.count >= s.threshold) Flush();
  if (s.count >= kD3DPrimStoreSize) return;  // a kind with threshold above the store never gets here
  // From entry units to page units: with an entry at x 64, 32 wide, on a page 256 wide, u 0.5
  // becomes (64 + 16) / 256 = 0.3125.
  if (mapUV && s.hasEntry) {
    u = (s.entryX + s.entryWidth * u) / s.pageWidth;
    v = (s.entryY + s.entryHeight * v) / s.pageHeight;
  }
  s.verts[s.count++] = {x, y, z, nx, ny, nz, colour, u, v};
}

// The frame every shape is drawn in: the open batch flushed and texture repeat on around it.
class ShapeFrame {
 public:
  // Flushing first keeps vertices batched earlier from being drawn with repeat on. The old setting
  // is read before the body changes it.
  ShapeFrame() : saved_(GR_Texture_GetRepeat()) {
    GraphicsFlush();
    GR_Texture_SetRepeatAll(true);
  }
  // The shape's own vertices must leave the batch while repeat is still on, so the flush comes
  // before the restore. As a destructor it also covers the early returns of the wall and floor.
  ~ShapeFrame() {
    GraphicsFlush();
    GR_Texture_SetRepeatAll(saved_);
  }

 private:
  bool saved_;
};

// Cosine, sine and horizontal texture position for each point of a circle; 129 places hold 128
// steps and the closing point.
struct Ring {
  int steps;
  float c[129], s[129], u[129];
};

// Clamps steps to 3..128 and fills steps + 1 points. The last lies where the first does but
// carries u = hrepeat instead of 0, so the texture does not run backwards over the closing
// segment: 4 steps with hrepeat 2 give u 0, 0.5, 1, 1.5, 2.
void MakeRing(Ring* r, int32_t steps, float hrepeat) {
  if (steps < 3) steps = 3;
  if (steps > 128) steps = 128;
  r->steps = steps;
  for (int i = 0; i <= steps; i++) {
    float a = float(2 * i) * kPi / float(steps);
    r->c[i] = std::cos(a);
    r->s[i] = std::sin(a);
    r->u[i] = float(i) * hrepeat / float(steps);
  }
}

// The cap at z1 of cylinders and cones. The rim is walked backwards, opposite to the cylinder's
// top cap, so that the winding faces down like the normal.
void BottomFan(const Ring& r, float cx, float cy, float rx, float ry, float z1, int64_t texture) {
  GR_D3D_PrimitiveBegin(6, texture);
  uint32_t col = GR_D3D_DrawColour();
  Add(cx, cy, z1, 0, 0, -1, col, 0, 0, true);
  for (int i = r.steps; i >= 0; i--) Add(cx + r.c[i] * rx, cy + r.s[i] * ry, z1, 0, 0, -1, col, 0, 0, true);
  GR_D3D_PrimitiveEnd();
}

}  // namespace

// Affects only primitives that go to the batch; while a recorder is installed the hook is not
// called.
void GR_D3D_SetPrimitiveAllocHook(D3DPrimAllocFn fn) { s_alloc = fn ? fn : GR_D3D_AllocVerts; }

uint32_t GR_D3D_ScriptColour(uint32_t colour, float alpha) {
  return Colour_ToARGB(colour | 1u, Colour_AlphaToByte(alpha));
}
// Clearing the bit costs at most one step of the lowest channel: 0xFFFFFFFF becomes 0xFFFFFFFE.
uint32_t GR_D3D_DrawColour() { return GR_Draw_VertexColourNow() & 0xFFFFFFFEu; }

// Starts a primitive and drops whatever the store still held. The texture is resolved here once,
// so all vertices that follow share it.
void GR_D3D_PrimitiveBegin(int32_t kind, int64_t texture) {
  D3DPrimitiveStore& s = g_D3DPrims;
  s.count = 0;
  s.kind = kind;
  s.texture = -1;
  s.hasEntry = false;
  // The range is tested before the cast, so that a large entry handle cannot be cut down to 32
  // bits and taken for a texture id.
  if (texture >= 0 && texture <= 0x7FFFFFFF && Texture_Exists(int32_t(texture))) {
    s.texture = int32_t(texture);
  } else if (texture != -1) {
    // Only handles the texture-page table gave out are entries; other numbers draw untextured.
    TPageEntry* e = TPage_FromHandle(texture);
    // An entry whose texture is gone or has no size leaves hasEntry false: the primitive draws
    // untextured, and Add never divides by a zero page size.
    CD3DTexture* t = e && Texture_Exists(e->texture) ? Texture_Get(e->texture) : nullptr;
    if (t && t->width > 0 && t->height > 0) {
      s.hasEntry = true;
      s.entryX = float(e->x);
      s.entryY = float(e->y);
      s.entryWidth = float(e->cropWidth);
      s.entryHeight = float(e->cropHeight);
      s.texture = e->texture;
      s.pageWidth = float(t->width);
      s.pageHeight = float(t->height);
    }
  }
  // Triangle lists stop at 999, which is 333 whole triangles; 1,000 would cut one in two between
  // pieces. Kinds outside 0..6 still get a limit below the store's size, though
  // GR_D3D_PrimitiveEnd hands none of them on.
  s.threshold = kind >= 0 && kind <= 6 ? kThreshold[kind] : 1000;
}

// Hands the stored vertices to the recorder or the batch. Flush calls it too, so a long primitive
// arrives here several times. An unknown kind or an empty store does nothing.
void GR_D3D_PrimitiveEnd() {
  D3DPrimitiveStore& s = g_D3DPrims;
  if (s.kind < 1 || s.kind > 6 || s.count <= 0) return;
  // The recorder takes the vertices without a texture, and the batch is not touched.
  if (CurrentRecorder) {
    CurrentRecorder->Record(s.kind, s.count, s.verts);
    return;
  }
  CD3DTexture* t = s.texture >= 0 ? Texture_Get(s.texture) : nullptr;
  uint8_t* out = s_alloc(s.kind, t, 36, s.count);
  // When no room is given, this piece is dropped.
  if (out) std::memcpy(out, s.verts, size_t(s.count) * sizeof(VertexPNCT));
}

// The vertex calls without a colour read the draw colour at each call, so it may change between
// vertices of one primitive. Those without a normal store a zero normal.
void GR_D3D_Vertex(float x, float y, float z) { Add(x, y, z, 0, 0, 0, GR_D3D_DrawColour(), 0, 0, false); }
void GR_D3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha) {
  Add(x, y, z, 0, 0, 0, GR_D3D_ScriptColour(colour, alpha), 0, 0, false);
}
// Only the calls that take u and v have them mapped into a texture-page entry; the others keep a
// plain 0, 0.
void GR_D3D_VertexTexture(float x, float y, float z, float u, float v) {
  Add(x, y, z, 0, 0, 0, GR_D3D_DrawColour(), u, v, true);
}
void GR_D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha) {
  Add(x, y, z, 0, 0, 0, GR_D3D_ScriptColour(colour, alpha), u, v, true);
}
void GR_D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
  Add(x, y, z, nx, ny, nz, GR_D3D_DrawColour(), 0, 0, false);
}
void GR_D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour,
                               float alpha) {
  Add(x, y, z, nx, ny, nz, GR_D3D_ScriptColour(colour, alpha), 0, 0, false);
}
void GR_D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  Add(x, y, z, nx, ny, nz, GR_D3D_DrawColour(), u, v, true);
}
void GR_D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u,
                                      float v, uint32_t colour, float alpha) {
  Add(x, y, z, nx, ny, nz, GR_D3D_ScriptColour(colour, alpha), u, v, true);
}

// Six faces of two triangles each, written as one triangle list. The vertices are put in the store
// directly, not through Add, so the entry mapping is repeated in the loop.
void GR_D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h,
                      float w) {
  ShapeFrame frame;
  GR_D3D_PrimitiveBegin(4, texture);
  struct Face {
    float n[3];
    float p[4][3];
  };
  const Face faces[6] = {
      {{0, 0, -1}, {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}}},
      {{0, 0, 1}, {{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}},
      {{0, 1, 0}, {{x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}}},
      {{1, 0, 0}, {{x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}, {x2, y1, z1}}},
      {{0, -1, 0}, {{x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}, {x1, y1, z1}}},
      {{-1, 0, 0}, {{x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}}},
  };
  // Texture positions for corners 0 to 3 of a face. The face at z2 lists its corners the other way
  // round and needs uvTop, so that on both flat faces u follows x and v follows y. On the four
  // sides v grows from z1 to z2.
  const float uvSide[4][2] = {{0, 0}, {0, w}, {h, w}, {h, 0}};
  const float uvTop[4][2] = {{0, 0}, {h, 0}, {h, w}, {0, w}};
  // Two triangles, 0-1-2 and 2-3-0, sharing the diagonal between corners 0 and 2.
  static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
  D3DPrimitiveStore& s = g_D3DPrims;
  uint32_t col = GR_D3D_DrawColour();
  // The 36 vertices go in at once: the store starts empty and holds them all.
  for (int f = 0; f < 6; f++) {
    const float(*uv)[2] = f == 1 ? uvTop : uvSide;
    for (int k : kOrder) {
      float u = uv[k][0], v = uv[k][1];
      if (s.hasEntry) {
        u = (s.entryX + s.entryWidth * u) / s.pageWidth;
        v = (s.entryY + s.entryHeight * v) / s.pageHeight;
      }
      const Face& fc = faces[f];
      s.verts[s.count++] = {fc.p[k][0], fc.p[k][1], fc.p[k][2], fc.n[0], fc.n[1], fc.n[2], col, u, v};
    }
  }
  GR_D3D_PrimitiveEnd();
}

// Top fan if closed, side strip, bottom fan if closed. Each is a primitive of its own because the
// normals differ at the rim. With at most 128 steps the strip has 258 vertices, well under a
// flush.
void GR_D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                         float hrepeat, float vrepeat, bool closed, int32_t steps) {
  ShapeFrame frame;
  Ring r;
  MakeRing(&r, steps, hrepeat);
  float cx = (x1 + x2) / 2, rx = (x2 - x1) / 2, cy = (y1 + y2) / 2, ry = (y2 - y1) / 2;
  uint32_t col = GR_D3D_DrawColour();
  if (closed) {
    GR_D3D_PrimitiveBegin(6, texture);
    // Every vertex of a cap has the same texture position, so a cap takes its colour from one spot
    // of the texture.
    Add(cx, cy, z2, 0, 0, 1, col, 0, vrepeat, true);
    for (int i = 0; i <= r.steps; i++)
      Add(cx + r.c[i] * rx, cy + r.s[i] * ry, z2, 0, 0, 1, col, 0, vrepeat, true);
    GR_D3D_PrimitiveEnd();
  }
  GR_D3D_PrimitiveBegin(5, texture);
  for (int i = 0; i <= r.steps; i++) {
    float px = cx + r.c[i] * rx, py = cy + r.s[i] * ry;
    Add(px, py, z2, r.c[i], r.s[i], 0, col, r.u[i], vrepeat, true);
    Add(px, py, z1, r.c[i], r.s[i], 0, col, r.u[i], 0, true);
  }
  GR_D3D_PrimitiveEnd();
  if (closed) BottomFan(r, cx, cy, rx, ry, z1, texture);
}

// The side is a strip whose upper vertex is the tip each time, repeated so that every segment has
// its own u there. Every other triangle of the strip therefore has no area.
void GR_D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                     float hrepeat, float vrepeat, bool closed, int32_t steps) {
  ShapeFrame frame;
  Ring r;
  MakeRing(&r, steps, hrepeat);
  float cx = (x1 + x2) / 2, rx = (x2 - x1) / 2, cy = (y1 + y2) / 2, ry = (y2 - y1) / 2;
  uint32_t col = GR_D3D_DrawColour();
  GR_D3D_PrimitiveBegin(5, texture);
  for (int i = 0; i <= r.steps; i++) {
    Add(cx, cy, z2, 0, 0, 1, col, r.u[i], vrepeat, true);
    Add(cx + r.c[i] * rx, cy + r.s[i] * ry, z1, r.c[i], r.s[i], 0, col, r.u[i], 0, true);
  }
  GR_D3D_PrimitiveEnd();
  if (closed) BottomFan(r, cx, cy, rx, ry, z1, texture);
}

// Stacks strips from z2 down to z1, half as many as there are steps, rounded up: 24 steps give 12
// rings, 7 give 4. v is 0 at z2 and vrepeat at z1, the reverse of the cylinder.
void GR_D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                          float hrepeat, float vrepeat, int32_t steps) {
  ShapeFrame frame;
  Ring r;
  MakeRing(&r, steps, hrepeat);
  float cx = (x1 + x2) / 2, rx = (x2 - x1) / 2, cy = (y1 + y2) / 2, ry = (y2 - y1) / 2;
  float cz = (z1 + z2) / 2, rz = (z2 - z1) / 2;
  int rings = (r.steps + 1) / 2;
  uint32_t col = GR_D3D_DrawColour();
  for (int j = 0; j < rings; j++) {
    // The lower angle of one ring and the upper angle of the next come from the same expression,
    // so their edges meet exactly.
    float t0 = float(j) * kPi / float(rings), t1 = float(j + 1) * kPi / float(rings);
    float s0 = std::sin(t0), c0 = std::cos(t0), s1 = std::sin(t1), c1 = std::cos(t1);
    float v0 = float(j) * vrepeat / float(rings), v1 = float(j + 1) * vrepeat / float(rings);
    GR_D3D_PrimitiveBegin(5, texture);
    for (int i = 0; i <= r.steps; i++) {
      float nx0 = r.c[i] * s0, ny0 = r.s[i] * s0, nx1 = r.c[i] * s1, ny1 = r.s[i] * s1;
      Add(cx + nx0 * rx, cy + ny0 * ry, cz + c0 * rz, nx0, ny0, c0, col, r.u[i], v0, true);
      Add(cx + nx1 * rx, cy + ny1 * ry, cz + c1 * rz, nx1, ny1, c1, col, r.u[i], v1, true);
    }
    GR_D3D_PrimitiveEnd();
  }
}

void GR_D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                     float hrepeat, float vrepeat) {
  ShapeFrame frame;
  float dx = x2 - x1, dy = y2 - y1;
  float length = std::sqrt(dx * dx + dy * dy);
  // A wall with no length in x and y has no normal; it is skipped before the division.
  if (length == 0.0f) return;
  // The normal is the wall's direction turned a quarter: a wall running along +x faces -y.
  float nx = dy / length, ny = -dx / length;
  uint32_t col = GR_D3D_DrawColour();
  GR_D3D_PrimitiveBegin(6, texture);
  Add(x1, y1, z1, nx, ny, 0, col, 0, 0, true);
  Add(x2, y2, z1, nx, ny, 0, col, hrepeat, 0, true);
  Add(x2, y2, z2, nx, ny, 0, col, hrepeat, vrepeat, true);
  Add(x1, y1, z2, nx, ny, 0, col, 0, vrepeat, true);
  GR_D3D_PrimitiveEnd();
}

// A floor may slope along x: the x1 edge lies at z1 and the x2 edge at z2.
void GR_D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture,
                      float hrepeat, float vrepeat) {
  ShapeFrame frame;
  float dx = x2 - x1, dz = z2 - z1;
  float length = std::sqrt(dx * dx + dz * dz);
  if (length == 0.0f) return;
  // Perpendicular to the slope: a level floor with x2 above x1 gets (0, 0, 1), and dx 3 with dz 4
  // gives (-0.8, 0, 0.6).
  float nx = -dz / length, nz = dx / length;
  uint32_t col = GR_D3D_DrawColour();
  GR_D3D_PrimitiveBegin(6, texture);
  Add(x1, y1, z1, nx, 0, nz, col, 0, 0, true);
  Add(x1, y2, z1, nx, 0, nz, col, 0, vrepeat, true);
  Add(x2, y2, z2, nx, 0, nz, col, hrepeat, vrepeat, true);
  Add(x2, y1, z2, nx, 0, nz, col, hrepeat, 0, true);
  GR_D3D_PrimitiveEnd();
}
