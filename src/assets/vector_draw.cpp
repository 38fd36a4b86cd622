/*
 * Draws vector sprites as batches of coloured or textured triangles. Vector_Draw builds one sprite
 * matrix and takes a frame's display objects through DrawObject, while Vector_DrawShape places
 * single shapes; both end in DrawShapeItem, which transforms points into shared scratch vectors
 * and passes them to Emit. Colour travels beside the geometry as Terms and is folded into the
 * vertex colours. A clip mask counts the stencil up when it opens and is drawn again to count it
 * down when it closes. Vector_DrawShape keeps open masks in globals between calls, so id -1 must
 * come before the shapes and -2 after them.
 */
#include "assets/vector_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/console.h"
#include "gfx/batch.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/builtins_collision.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "assets/vector_data.h"

namespace {

constexpr int kTriangleList = 4;
// Render-state cache entries and their values.
constexpr int kDepthWrite = 4, kColourWrite = 24, kStencilEnable = 25, kStencilPass = 28, kStencilFunc = 29,
              kStencilRef = 30;
// kDecrement and kAlways are both 8 but belong to different states: the first is a stencil pass
// operation, the second a comparison function.
constexpr uint32_t kKeep = 1, kIncrement = 7, kDecrement = 8, kEqual = 3, kAlways = 8;
constexpr int kAddressU = 2, kAddressV = 3;
constexpr uint32_t kWrap = 0, kClamp = 1;

bool g_AA = false;
float g_AALevel = 1.0f;
// Never null: Vector_SetVertexAllocator puts GR_D3D_AllocVerts back when it is given null, so Emit
// calls it without a test.
Vector_AllocFn g_Alloc = GR_D3D_AllocVerts;

// Scratch points of the subshape being drawn, reused by every shape.
std::vector<VectorPoint> g_Fill, g_FillFringe, g_Line, g_LineFringe;
// Stands in for the fringe when a part has none. Emit takes its vectors by reference, and the
// empty one makes it skip the fringe pass.
const std::vector<VectorPoint> kNone;

// Colour terms in blue, green, red, alpha order.
struct Terms {
  // The fringe pair colours the outer rim of the anti-aliasing strip. Callers set fringeTint's
  // alpha to 0, so the rim fades out unless fringeAdd puts alpha back.
  int32_t tint[4], fringeTint[4], mult[4], add[4], fringeAdd[4];
};

// Gives x' = a*x + b*y + tx and y' = c*x + d*y + ty under Apply. The translation sits in elements
// 12 and 13, so b and c land crosswise, in 4 and 1.
Matrix Affine(float a, float b, float c, float d, float tx, float ty) {
  Matrix m;
  Matrix_Identity(&m);
  m.m[0] = a, m.m[1] = c, m.m[4] = b, m.m[5] = d, m.m[12] = tx, m.m[13] = ty;
  return m;
}
Matrix Placement(const VectorMatrix& v) { return Affine(v.a, v.b, v.c, v.d, v.tx, v.ty); }
// Call sites list the steps in the order a point goes through them: the left matrix acts first,
// the right one second.
Matrix Mul(const Matrix& a, const Matrix& b) {
  Matrix out;
  Matrix_Multiply(&out, a, b);
  return out;
}
Matrix Translate(float x, float y) { return Affine(1, 0, 0, 1, x, y); }
Matrix Scale(float x, float y) { return Affine(x, 0, 0, y, 0, 0); }
Matrix RotateZ(float degrees) {
  Matrix m;
  Matrix_BuildRotationZ(&m, degrees);
  return m;
}
// Treats the point as having z = 0 and w = 1, so only the six elements that Affine fills take
// part.
VectorPoint Apply(const Matrix& m, float x, float y) {
  return {m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13]};
}

// Index 0 is the lowest byte: 0xFF102030 gives 0x30, 0x20, 0x10, 0xFF, which is the order Terms
// uses.
void Bytes(uint32_t word, int32_t out[4]) {
  for (int k = 0; k < 4; k++) out[k] = int32_t((word >> (8 * k)) & 0xFF);
}
// Each value must already be within 0..255, as a larger one would spill into the next channel. The
// colour functions clamp before they call this.
uint32_t Pack(const int32_t c[4]) {
  return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}
// Solid fills and lines: the tint scales the colour, then the multiplier (signed) and the add term.
uint32_t SolidColour(uint32_t colour, const int32_t tint[4], const int32_t mult[4], const int32_t add[4]) {
  int32_t c[4], out[4];
  Bytes(colour, c);
  // For example, colour 200 with tint 255 gives 51000 >> 8 = 199; multiplier 255 then gives 50745
  // >> 8 = 198, and the add term comes last.
  for (int k = 0; k < 4; k++) {
    // The product is a signed 32-bit value (it wraps for multipliers far outside the usual range).
    int32_t product = int32_t(uint32_t(int64_t(mult[k]) * ((c[k] * tint[k]) >> 8)));
    // The shift rounds towards minus infinity, so a product of -50745 becomes -199, and an add of
    // 255 brings it to 56. The sum is 64-bit so that a large add term cannot overflow before the
    // clamp.
    int64_t v = int64_t(product >> 8) + add[k];
    out[k] = v >= 255 ? 255 : v < 0 ? 0 : int32_t(v);
  }
  return Pack(out);
}
// Textured fills: tint times multiplier taken unsigned.
uint32_t TexturedColour(const int32_t tint[4], const int32_t mult[4], const int32_t add[4]) {
  int32_t out[4];
  for (int k = 0; k < 4; k++) {
    // A negative multiplier turns into a huge factor here: -1 with tint 255 wraps to 0xFFFFFF01,
    // and the shift leaves 16777215, which clamps to 255. SolidColour would give 0 for a negative
    // product with no add term.
    uint32_t term = (uint32_t(tint[k]) * uint32_t(mult[k])) >> 8;
    int64_t v = int64_t(term) + add[k];
    out[k] = v >= 255 ? 255 : v < 0 ? 0 : int32_t(v);
  }
  return Pack(out);
}

// How one fill or line is painted. Whether texture is null also decides the vertex layout, so Emit
// and Put must work from the same Fill.
struct Fill {
  CD3DTexture* texture = nullptr;  // null: untextured
  // Maps untransformed shape coordinates to texture coordinates. It is not used while fixedUV is
  // set.
  Matrix texMatrix;
  uint32_t colour = 0, fringeColour = 0;
  bool fixedUV = false;  // the anti-aliasing texture: one texture coordinate for all
  float u = 0, v = 0;
};

// While a shader is applied, untextured parts draw with the sprite's first page texture at one
// texture coordinate, so the shader always has a texture to sample.
struct AATexture {
  CD3DTexture* texture = nullptr;
  float u = 0, v = 0;
};
// Refreshed by ChooseAATexture before a shape is drawn, and left with a null texture when no
// shader is applied.
AATexture g_AATexture;
bool (*g_ShaderApplied)() = nullptr;

void SetUntextured(Fill* f) {
  if (!g_AATexture.texture) return;
  f->texture = g_AATexture.texture;
  f->fixedUV = true;
  f->u = g_AATexture.u, f->v = g_AATexture.v;
}

// Writes one vertex of either layout.
void Put(uint8_t*& at, bool textured, VectorPoint p, uint32_t colour, const Fill& f, float sx, float sy) {
  float z = GR_GetDepth();
  if (textured) {
    VertexPCT* v = reinterpret_cast<VertexPCT*>(at);
    VectorPoint uv = f.fixedUV ? VectorPoint{f.u, f.v} : Apply(f.texMatrix, sx, sy);
    *v = {p.x, p.y, z, colour, uv.x, uv.y};
    at += sizeof(VertexPCT);
  } else {
    VertexPC* v = reinterpret_cast<VertexPC*>(at);
    *v = {p.x, p.y, z, colour};
    at += sizeof(VertexPC);
  }
}

// Fringe then triangles of one part (fill or line), in batches of whole quads and triangles.
void Emit(const std::vector<VectorPoint>& src, const std::vector<VectorPoint>& offsets,
          const std::vector<VectorPoint>& pts, const std::vector<VectorPoint>& fringe,
          const std::vector<uint16_t>& edges, const std::vector<uint16_t>& tris, bool aa, float fringeScale,
          const Fill& f) {
  bool textured = f.texture != nullptr;
  // The format must agree with the structure Put writes; both are chosen by the same textured
  // flag.
  uint32_t format = textured ? 24 : 16;
  size_t n = pts.size();
  // Gives a corner in shape coordinates for texture lookup, pushed out by its scaled offset when
  // it lies on the outer rim. A point that has no offset stays where it is.
  auto shapePoint = [&](size_t i, bool outer) {
    VectorPoint s = src[i];
    if (outer && i < offsets.size()) s.x += offsets[i].x * fringeScale, s.y += offsets[i].y * fringeScale;
    return s;
  };
  if (aa && !fringe.empty() && !edges.empty()) {
    // Each edge becomes a quad of two triangles, so six vertices. Rounding down keeps quads whole:
    // a limit of 1000 gives 166 quads, or 996 vertices. The limit must be at least 6 for the loop
    // to advance.
    const size_t perBatch = size_t(GR_D3D_MaxBatchVerts() / 6);
    size_t edgeCount = edges.size() / 2;
    for (size_t start = 0; start < edgeCount; start += perBatch) {
      // The last batch takes what is left, so the allocator is asked for exactly the number of
      // vertices to be written.
      size_t count = std::min(perBatch, edgeCount - start);
      uint8_t* at = g_Alloc(kTriangleList, f.texture, format, int(count * 6));
      if (!at) return;
      for (size_t e = start; e < start + count; e++) {
        size_t a = edges[2 * e], b = edges[2 * e + 1];
        if (a >= n || b >= n || a >= fringe.size() || b >= fringe.size()) return;  // checked at load
        VectorPoint sa = shapePoint(a, false), sb = shapePoint(b, false), oa = shapePoint(a, true),
                    ob = shapePoint(b, true);
        // The quad is cut into inner a, inner b, outer a and then outer a, inner b, outer b. The
        // inner corners carry the fill colour and the outer ones the fringe colour, so the blend
        // between them softens the edge.
        Put(at, textured, pts[a], f.colour, f, sa.x, sa.y);
        Put(at, textured, pts[b], f.colour, f, sb.x, sb.y);
        Put(at, textured, fringe[a], f.fringeColour, f, oa.x, oa.y);
        Put(at, textured, fringe[a], f.fringeColour, f, oa.x, oa.y);
        Put(at, textured, pts[b], f.colour, f, sb.x, sb.y);
        Put(at, textured, fringe[b], f.fringeColour, f, ob.x, ob.y);
      }
    }
  }
  const size_t perBatch = size_t(GR_D3D_MaxBatchVerts() / 3);
  // Index words left over after the last whole triangle are dropped.
  size_t triCount = tris.size() / 3;
  for (size_t start = 0; start < triCount; start += perBatch) {
    size_t count = std::min(perBatch, triCount - start);
    uint8_t* at = g_Alloc(kTriangleList, f.texture, format, int(count * 3));
    if (!at) return;
    for (size_t i = start * 3; i < (start + count) * 3; i++) {
      // An index past the points is turned into vertex 0 instead of being skipped, so that the
      // number of vertices written still equals the number reserved.
      size_t v = tris[i] < n ? tris[i] : 0;
      Put(at, textured, pts[v], f.colour, f, src[v].x, src[v].y);
    }
  }
}

// At most kVectorMaxPoints points are used: the index words reach no further.
void TransformAll(const Matrix& m, const std::vector<VectorPoint>& in, std::vector<VectorPoint>* out) {
  out->resize(std::min<size_t>(in.size(), kVectorMaxPoints));
  for (size_t i = 0; i < out->size(); i++) (*out)[i] = Apply(m, in[i].x, in[i].y);
}
// pts must already be transformed by the same matrix. The offsets are directions, so they take
// only its rotation and scale; adding the translation again would throw the rim far from the
// shape.
void FringeAll(const Matrix& m, const std::vector<VectorPoint>& pts, const std::vector<VectorPoint>& offsets,
               float scale, std::vector<VectorPoint>* out) {
  out->resize(std::min<size_t>(offsets.size(), kVectorMaxPoints));
  for (size_t i = 0; i < out->size() && i < pts.size(); i++) {
    float ox = offsets[i].x * scale, oy = offsets[i].y * scale;
    (*out)[i] = {pts[i].x + m.m[0] * ox + m.m[4] * oy, pts[i].y + m.m[1] * ox + m.m[5] * oy};
  }
}

// The gradient-space matrix: gradient square to texture space.
const Matrix& GradientSpace() {
  // A coordinate of -16384 becomes -0.5 and then 0, while 16384 becomes 0.5 and then 1. The matrix
  // is built on first use and then shared.
  static const Matrix g = Mul(Scale(1.0f / 32768, 1.0f / 32768), Translate(0.5f, 0.5f));
  return g;
}

CD3DTexture* EntryTexture(const CSprite* s, int32_t index, const TPageEntry** entry) {
  // On this early return *entry is left untouched, so callers must test the returned texture
  // before they read through the entry.
  if (index < 0 || size_t(index) >= s->frameEntries.size() || !s->frameEntries[size_t(index)]) return nullptr;
  *entry = s->frameEntries[size_t(index)];
  return Texture_Get((*entry)->texture);
}

// Draws one shape item.
void DrawShapeItem(const CSprite* s, const VectorData* d, const VectorItem& item, const Matrix& m,
                   float fringeScale, bool aa, const Terms& t) {
  if (item.kind != VITEM_SHAPE) return;
  // Within a subshape the fill is drawn before the line, so the outline lies on top. A continue in
  // the fill part therefore skips the line too.
  for (const VectorStyleGroup& g : item.groups) {
    for (const VectorSubshape& sub : g.subshapes) {
      if (sub.fillStyle >= 0 && !sub.fillTris.empty()) {
        // A fill with more points than the index words reach is skipped with its line.
        if (sub.fillVerts.size() > kVectorMaxPoints) {
          if (DebugConsole) DebugConsole->Output("SWF subshape has too many verts!!");
          continue;
        }
        TransformAll(m, sub.fillVerts, &g_Fill);
        // Points without offsets draw with a hard edge even while anti-aliasing is on.
        bool fringe = aa && !sub.fillFringeOffsets.empty();
        if (fringe && sub.fillFringeOffsets.size() > kVectorMaxPoints) {
          if (DebugConsole) DebugConsole->Output("SWF subshape has too many aa verts!!");
          continue;
        }
        if (fringe) FringeAll(m, g_Fill, sub.fillFringeOffsets, fringeScale, &g_FillFringe);
        const VectorFillStyle& fs = g.fills[size_t(sub.fillStyle)];
        Fill f;
        bool draw = true;
        if (fs.type == VFILL_SOLID) {
          // The style's own colour enters here. Textured styles get theirs further down from the
          // tint, multiplier and add term alone, because the texture supplies the rest.
          f.colour = SolidColour(fs.colour, t.tint, t.mult, t.add);
          f.fringeColour = SolidColour(fs.colour, t.fringeTint, t.mult, t.fringeAdd);
          SetUntextured(&f);
        } else if (fs.type == VFILL_GRADIENT) {
          const TPageEntry* e = nullptr;
          // With a page entry the gradient is one rectangle on a shared texture page; otherwise it
          // has a texture of its own, which it fills completely.
          if (fs.pageEntry >= 0) {
            f.texture = EntryTexture(s, fs.pageEntry, &e);
            if (!f.texture || f.texture->width <= 0 || f.texture->height <= 0)
              break;  // the rest of the group
            float tw = float(f.texture->width), th = float(f.texture->height);
            // Fill matrix, then 0..1 gradient space, then the entry's rectangle on the page. An
            // entry 256 wide at x 512 on a 1024 page covers u from 0.5 to 0.5 + 255/1024, about
            // 0.749. The width less one keeps the far end inside the entry.
            f.texMatrix = Mul(Mul(Mul(Placement(fs.matrix), GradientSpace()),
                                  Scale((e->width - 1) / tw, (e->height - 1) / th)),
                              Translate(e->x / tw, e->y / th));
          } else {
            f.texture = Texture_Get(fs.texture);
            f.texMatrix = Mul(Placement(fs.matrix), GradientSpace());
          }
          draw = f.texture != nullptr;
          // Clamping stops the colours from starting again past the texture's edge. The state
          // outlives this function, so Vector_Draw and Vector_DrawShape put the old values back.
          g_States.SetSamplerState(0, kAddressU, kClamp);
          g_States.SetSamplerState(0, kAddressV, kClamp);
        } else if (fs.type == VFILL_BITMAP) {
          // Stays false when the bitmap index is outside the item list, so such a fill draws
          // nothing while its line still does.
          draw = false;
          if (fs.bitmapItem >= 0 && size_t(fs.bitmapItem) < d->items.size()) {
            const VectorItem& bm = d->items[size_t(fs.bitmapItem)];
            if (bm.pageEntry < 0) {
              f.texture = Texture_Get(bm.texture);
              if (f.texture && f.texture->width > 0 && f.texture->height > 0)
                f.texMatrix =
                    Mul(Placement(fs.matrix), Scale(1.0f / f.texture->width, 1.0f / f.texture->height));
            } else {
              const TPageEntry* e = nullptr;
              f.texture = EntryTexture(s, bm.pageEntry, &e);
              if (!f.texture || f.texture->width <= 0 || f.texture->height <= 0 || e->originalWidth <= 0 ||
                  e->originalHeight <= 0 || e->width <= 0 || e->height <= 0)
                break;  // the rest of the group
              // k and l are page pixels per original pixel, below 1 when the image is stored
              // smaller than it was.
              float k = float(e->width) / e->originalWidth, l = float(e->height) / e->originalHeight;
              // The entry's position is divided by k first because the scale that follows
              // multiplies it back. With original width 200, stored width 100, x 40 and a 1024
              // texture, pixel 200 gives (200 + 80) * 0.5 / 1024 = 140 / 1024, the entry's right
              // edge.
              f.texMatrix = Mul(Mul(Placement(fs.matrix), Translate(e->x / k, e->y / l)),
                                Scale(k / f.texture->width, l / f.texture->height));
            }
            // The width test also drops a texture of no size, for which no texture matrix was
            // built above.
            draw = f.texture != nullptr && f.texture->width > 0;
            // Kinds 0 and 2 repeat the texture and the others hold its edge pixels.
            uint32_t address = fs.bitmapFillKind == 0 || fs.bitmapFillKind == 2 ? kWrap : kClamp;
            g_States.SetSamplerState(0, kAddressU, address);
            g_States.SetSamplerState(0, kAddressV, address);
          }
        } else {
          draw = false;
        }
        if (draw && fs.type != VFILL_SOLID) {
          f.colour = TexturedColour(t.tint, t.mult, t.add);
          f.fringeColour = TexturedColour(t.fringeTint, t.mult, t.fringeAdd);
        }
        if (draw)
          Emit(sub.fillVerts, sub.fillFringeOffsets, g_Fill, fringe ? g_FillFringe : kNone,
               sub.fillFringeEdges, sub.fillTris, fringe, fringeScale, f);
      }
      if (sub.lineStyle >= 0 && !sub.lineTris.empty()) {
        TransformAll(m, sub.lineVerts, &g_Line);
        // Lines decide on their fringe separately from the fill, so one subshape can have a soft
        // outline and a hard fill, or the reverse.
        bool fringe = aa && !sub.lineFringeOffsets.empty();
        if (fringe) FringeAll(m, g_Line, sub.lineFringeOffsets, fringeScale, &g_LineFringe);
        uint32_t colour = g.lineColours[size_t(sub.lineStyle)];
        Fill f;
        f.colour = SolidColour(colour, t.tint, t.mult, t.add);
        f.fringeColour = SolidColour(colour, t.fringeTint, t.mult, t.fringeAdd);
        SetUntextured(&f);
        Emit(sub.lineVerts, sub.lineFringeOffsets, g_Line, fringe ? g_LineFringe : kNone, sub.lineFringeEdges,
             sub.lineTris, fringe, fringeScale, f);
      }
    }
  }
}

// 1 / (half the longer screen length of the object's unit vectors), times the level.
float FringeScale(const Matrix& m) {
  Matrix wvp;
  GR_D3D_GetMatrix(GR_MATRIX_WVP, &wvp);
  int vw = 0, vh = 0;
  GR_D3D_GetViewportSize(&vw, &vh);
  float z = GR_GetDepth();
  VectorPoint p[3];
  const float unit[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  for (int i = 0; i < 3; i++) {
    VectorPoint q = Apply(m, unit[i][0], unit[i][1]);
    float x = q.x * wvp.m[0] + q.y * wvp.m[4] + z * wvp.m[8] + wvp.m[12];
    float y = q.x * wvp.m[1] + q.y * wvp.m[5] + z * wvp.m[9] + wvp.m[13];
    float w = q.x * wvp.m[3] + q.y * wvp.m[7] + z * wvp.m[11] + wvp.m[15];
    // Avoids dividing by zero for a point whose w comes out as 0.
    if (w == 0) w = 1;
    p[i] = {x / w * float(vw), y / w * float(vh)};
  }
  float l1 = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y), l2 = std::hypot(p[2].x - p[0].x, p[2].y - p[0].y);
  // Clip space is two units wide, so multiplying by the full viewport size gives lengths twice too
  // long, hence the half. A unit vector spanning 0.04 in clip space on a 1000-pixel view gives 40,
  // half of it 20, and a scale of 0.05: an offset of length 1 becomes one pixel.
  float half = std::max(l1, l2) * 0.5f;
  // An object squeezed to nothing has no length to divide by, so its offsets keep their own size
  // times the level.
  return (half > 0 ? 1.0f / half : 1.0f) * g_AALevel;
}

void ChooseAATexture(const CSprite* s) {
  // Cleared first, so an early return cannot leave the texture of the previous sprite in place.
  g_AATexture = AATexture();
  if (!g_ShaderApplied || !g_ShaderApplied() || s->frameEntries.empty() || !s->frameEntries[0]) return;
  const TPageEntry* e = s->frameEntries[0];
  CD3DTexture* t = Texture_Get(e->texture);
  if (!t || t->width <= 0 || t->height <= 0) return;
  // Points at the entry's top left corner: x 64 on a texture 256 wide gives u = 0.25.
  g_AATexture = {t, float(e->x) / float(t->width), float(e->y) / float(t->height)};
}

// The tints belong to the whole draw call, while the multiplier and add terms come from the single
// display object.
Terms ObjectTerms(const int32_t tint[4], const int32_t fringeTint[4], const VectorDisplayObject& o) {
  Terms t;
  for (int k = 0; k < 4; k++) {
    t.tint[k] = tint[k], t.fringeTint[k] = fringeTint[k];
    t.mult[k] = o.mult[k], t.add[k] = o.add[k], t.fringeAdd[k] = o.fringeAdd[k];
  }
  return t;
}

void DrawObject(const CSprite* s, const VectorData* d, const VectorDisplayObject& o, const Matrix& spriteM,
                const int32_t tint[4], const int32_t fringeTint[4], bool aa) {
  // Character 0 and an item index past the list both mean there is nothing to draw.
  if (o.characterId == 0 || o.itemIndex >= d->items.size()) return;
  Matrix m = Mul(Placement(o.matrix), spriteM);
  // The fringe scale is worked out for each object because it depends on the object's final size
  // on screen.
  float scale = aa ? FringeScale(m) : 1.0f;
  ChooseAATexture(s);
  DrawShapeItem(s, d, d->items[o.itemIndex], m, scale, aa, ObjectTerms(tint, fringeTint, o));
}

struct SavedStates {
  // Save and Restore must list the entries in the same order, and the two accessors below rely on
  // colour write at 4 and depth write at 5.
  uint32_t render[6], sampler[2];
  void Save() {
    const int entries[6] = {kStencilRef,  kStencilEnable, kStencilFunc,
                            kStencilPass, kColourWrite,   kDepthWrite};
    for (int i = 0; i < 6; i++) render[i] = g_States.GetRenderState(entries[i]);
    sampler[0] = g_States.GetSamplerState(0, kAddressU);
    sampler[1] = g_States.GetSamplerState(0, kAddressV);
  }
  // Vector_DrawShape passes false because it puts the sampler states back itself in each drawing
  // call.
  void Restore(bool samplers) const {
    const int entries[6] = {kStencilRef,  kStencilEnable, kStencilFunc,
                            kStencilPass, kColourWrite,   kDepthWrite};
    for (int i = 0; i < 6; i++) g_States.SetRenderState(entries[i], render[i]);
    if (samplers) {
      g_States.SetSamplerState(0, kAddressU, sampler[0]);
      g_States.SetSamplerState(0, kAddressV, sampler[1]);
    }
  }
  uint32_t ColourWrite() const { return render[4]; }
  uint32_t DepthWrite() const { return render[5]; }
};

// The mask must then be drawn exactly as it was when it opened, so that each pixel counted up is
// counted down once. Colour and depth writes are off, so only the stencil changes.
void BeginMaskUndo() {
  g_States.SetRenderState(kStencilFunc, kAlways);
  g_States.SetRenderState(kStencilPass, kDecrement);
  g_States.SetRenderState(kColourWrite, 0);
  g_States.SetRenderState(kDepthWrite, 0);
}
// A pixel passes only when its count equals the number of open masks. With two masks open, a pixel
// inside one of them holds 1 and is rejected. This relies on the stencil being 0 outside the
// masks.
void DrawClipped(const SavedStates& saved, size_t openMasks) {
  g_States.SetRenderState(kStencilRef, uint32_t(openMasks));
  g_States.SetRenderState(kStencilFunc, kEqual);
  g_States.SetRenderState(kStencilPass, kKeep);
  g_States.SetRenderState(kColourWrite, saved.ColourWrite());
  g_States.SetRenderState(kDepthWrite, saved.DepthWrite());
}
// The comparison lets every pixel of the mask through, even outside the masks already open; the
// equality test in DrawClipped is what forms their intersection.
void BeginMask() {
  g_States.SetRenderState(kStencilEnable, 1);
  g_States.SetRenderState(kStencilFunc, kAlways);
  g_States.SetRenderState(kStencilPass, kIncrement);
  g_States.SetRenderState(kColourWrite, 0);
  g_States.SetRenderState(kDepthWrite, 0);
}

void SplitTint(uint32_t colour, float alpha, int32_t tint[4], int32_t fringeTint[4]) {
  Bytes(Texture_VertexColour(colour, alpha), tint);
  for (int k = 0; k < 3; k++) fringeTint[k] = tint[k];
  // Same colour with no alpha, so the rim fades out without shifting towards another colour.
  fringeTint[3] = 0;
}

// ---- draw_shape's pending masks ----

struct PendingMask {
  uint32_t id;
  int32_t depth, clipDepth;
  Matrix m;
  Terms t;
};
// The first g_PendingCount entries are in use, in the order they were opened.
PendingMask g_Pending[kVectorMaxPendingMasks];
int32_t g_PendingCount = 0;
// Filled by id -1 and read by the later calls of the sequence, which take the colour and depth
// write settings from it.
SavedStates g_ShapeSaved;

void DrawPendingMask(const CSprite* s, const VectorData* d, const PendingMask& p) {
  ChooseAATexture(s);
  // Looks the id up in the sprite of the current call, so a sequence should stay with one sprite.
  // Scale 1 and no anti-aliasing match how the mask was first drawn.
  if (const VectorItem* item = Vector_FindItem(d, p.id)) DrawShapeItem(s, d, *item, p.m, 1.0f, false, p.t);
}

}  // namespace

void Vector_SetAntiAlias(bool on) { g_AA = on; }
bool Vector_GetAntiAlias() { return g_AA; }
void Vector_SetAntiAliasLevel(float level) { g_AALevel = level < 0 ? 0 : level > 1 ? 1 : level; }
float Vector_GetAntiAliasLevel() { return g_AALevel; }
void Vector_SetVertexAllocator(Vector_AllocFn alloc) { g_Alloc = alloc ? alloc : GR_D3D_AllocVerts; }
void Vector_SetShaderQuery(bool (*applied)()) { g_ShaderApplied = applied; }
auto Vector_ShaderQuery() -> bool (*)() { return g_ShaderApplied; }

void Vector_Draw(CSprite* sprite, int32_t frame, float xorigin, float yorigin, float x, float y, float xscale,
                 float yscale, float angle, uint32_t colour, float alpha) {
  const VectorData* d = Sprite_VectorData(sprite);
  if (!d || d->items.empty() || d->frames.empty()) return;
  SavedStates saved;
  saved.Save();
  int32_t count = int32_t(d->frames.size());
  int32_t f = frame % count;
  // The remainder keeps the sign of the frame, so with 10 frames -1 stays -1 and becomes 9 here.
  if (f < 0) f += count;
  int32_t tint[4], fringeTint[4];
  SplitTint(colour, alpha, tint, fringeTint);
  // The origin is given in pixels and divided into shape units, because the scale after it
  // converts back. An x origin of 16 with scale 2 thus moves the picture 32 pixels left before
  // rotation, so it turns about its origin.
  Matrix m = Mul(Mul(Mul(Translate(-xorigin / kVectorTwips, -yorigin / kVectorTwips),
                         Scale(kVectorTwips * xscale, kVectorTwips * yscale)),
                     RotateZ(angle)),
                 Translate(x, y));
  std::vector<const VectorDisplayObject*> masks;
  for (const VectorDisplayObject& o : d->frames[size_t(f)].objects) {
    for (size_t i = 0; i < masks.size();) {
      // A mask still clips an object at its own clipDepth and closes at the first deeper one. This
      // relies on the objects being listed in rising depth.
      if (masks[i]->clipDepth < o.depth) {
        BeginMaskUndo();
        DrawObject(sprite, d, *masks[i], m, tint, fringeTint, false);
        // Removed before DrawClipped, so the reference value is the lower count. The index stays
        // put because the next mask slides into this slot.
        masks.erase(masks.begin() + long(i));
        DrawClipped(saved, masks.size());
      } else {
        i++;
      }
    }
    bool isMask = o.clipDepth > 0;
    if (isMask) {
      // Pushed before the object is drawn, so that the stencil test is not switched off below and
      // the count afterwards includes this mask.
      masks.push_back(&o);
      BeginMask();
    }
    if (masks.empty()) g_States.SetRenderState(kStencilEnable, 0);
    DrawObject(sprite, d, o, m, tint, fringeTint, g_AA && !isMask);
    if (isMask) DrawClipped(saved, masks.size());
  }
  // Masks that reach the end of the frame are still counted in the stencil; undoing them brings it
  // back to where it was for the next draw.
  if (!masks.empty()) {
    BeginMaskUndo();
    for (const VectorDisplayObject* o : masks) DrawObject(sprite, d, *o, m, tint, fringeTint, false);
  }
  saved.Restore(true);
}

void Vector_DrawTiled(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale,
                      bool horizontal, bool vertical, float areaLeft, float areaTop, float areaWidth,
                      float areaHeight, uint32_t colour, float alpha) {
  if (xscale == 0 || yscale == 0 || !Sprite_VectorData(sprite)) return;
  float w = std::fabs(xscale) * float(sprite->width), h = std::fabs(yscale) * float(sprite->height);
  // Written as a negated comparison so that a NaN size is turned away as well as zero.
  if (!(w > 0) || !(h > 0)) return;
  float ox = float(sprite->xorigin) * xscale, oy = float(sprite->yorigin) * yscale;
  // A mirrored sprite extends to the other side of its origin. Width 32, origin 8 and scale -1
  // give -8 + 32 = 24, which makes the tile cover 0 to 32 again.
  if (xscale < 0) ox += w;
  if (yscale < 0) oy += h;
  float vx = horizontal ? areaLeft : 0, vy = vertical ? areaTop : 0;
  float sx = WrapFloat(x - vx - ox, w), sy = WrapFloat(y - vy - oy, h);
  // Moves a positive remainder back by one tile: with tiles 32 wide, 10 becomes -22.
  if (sx > 0) sx -= w;
  if (sy > 0) sy -= h;
  // A tiny tile over a large area would ask for millions of copies: stop at a bound.
  double columns = horizontal ? std::floor(areaWidth / w) + 1 : 1,
         rows = vertical ? std::floor(areaHeight / h) + 1 : 1;
  // The negated tests also catch NaN, and the limit keeps the counts small enough for the
  // conversion to int32_t below.
  if (!(columns >= 0) || !(rows >= 0) || columns * rows > 1e6) return;
  // Vector_Draw puts the sprite's origin at the given point, so adding ox and oy brings the tile's
  // top left corner onto the grid.
  for (int32_t j = 0; j < int32_t(rows); j++)
    for (int32_t i = 0; i < int32_t(columns); i++)
      Vector_Draw(sprite, frame, float(sprite->xorigin), float(sprite->yorigin), float(i) * w + ox + vx + sx,
                  float(j) * h + oy + vy + sy, xscale, yscale, 0, colour, alpha);
}

bool Vector_DrawShape(CSprite* sprite, int32_t id, int32_t depth, int32_t clipDepth, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour, uint32_t colour2,
                      float alpha) {
  const VectorData* d = Sprite_VectorData(sprite);
  // Comes before the special ids, so -1 and -2 also do nothing for a sprite without vector items.
  if (!d || d->items.empty()) return true;
  if (id == -1) {
    g_ShapeSaved.Save();
    return true;
  }
  if (id == -2) {
    if (g_PendingCount > 0) {
      // The masks are undone before the restore, because undoing them changes the very states
      // being put back.
      BeginMaskUndo();
      for (int32_t i = 0; i < g_PendingCount; i++) DrawPendingMask(sprite, d, g_Pending[i]);
    }
    g_PendingCount = 0;
    g_ShapeSaved.Restore(false);
    return true;
  }
  // Tested before any state or pending mask is touched, so a refused call changes nothing.
  if (clipDepth > 0 && g_PendingCount >= kVectorMaxPendingMasks) {
    if (DebugConsole) DebugConsole->Output("draw_shape: too many clip masks pending\n");
    return false;
  }
  uint32_t samplerU = g_States.GetSamplerState(0, kAddressU),
           samplerV = g_States.GetSamplerState(0, kAddressV);
  Terms t;
  SplitTint(colour, alpha, t.tint, t.fringeTint);
  Bytes(Texture_VertexColour(colour2, alpha), t.add);
  // draw_shape has no multiplier argument, so all channels use 255.
  for (int k = 0; k < 4; k++) t.mult[k] = 255;
  for (int k = 0; k < 3; k++) t.fringeAdd[k] = t.add[k];
  // No added alpha on the rim, so the edge still fades to nothing whatever alpha colour2 brings.
  t.fringeAdd[3] = 0;
  // Unlike Vector_Draw there is no origin step: the shape's own zero point lands on x, y and is
  // the centre of rotation.
  Matrix m = Mul(Mul(Scale(kVectorTwips * xscale, kVectorTwips * yscale), RotateZ(angle)), Translate(x, y));
  for (int32_t i = 0; i < g_PendingCount;) {
    if (g_Pending[i].clipDepth < depth) {
      BeginMaskUndo();
      DrawPendingMask(sprite, d, g_Pending[i]);
      // Shifts the later masks down so the array stays packed and in order; i is not advanced, as
      // the next mask is now in this slot.
      for (int32_t k = i + 1; k < g_PendingCount; k++) g_Pending[k - 1] = g_Pending[k];
      g_PendingCount--;
      DrawClipped(g_ShapeSaved, size_t(g_PendingCount));
    } else {
      i++;
    }
  }
  // An id that matches no item draws nothing and still returns true, but the masks its depth has
  // passed are closed already.
  const VectorItem* item = Vector_FindItem(d, uint32_t(id));
  if (item) {
    bool isMask = clipDepth > 0;
    if (isMask) {
      // Stored before drawing, so the count passed to DrawClipped includes the new mask.
      g_Pending[g_PendingCount++] = {uint32_t(id), depth, clipDepth, m, t};
      BeginMask();
    }
    if (g_PendingCount == 0) g_States.SetRenderState(kStencilEnable, 0);
    bool aa = g_AA && !isMask;
    ChooseAATexture(sprite);
    DrawShapeItem(sprite, d, *item, m, aa ? FringeScale(m) : 1.0f, aa, t);
    if (isMask) DrawClipped(g_ShapeSaved, size_t(g_PendingCount));
  }
  g_States.SetSamplerState(0, kAddressU, samplerU);
  g_States.SetSamplerState(0, kAddressV, samplerV);
  return true;
}

int32_t Vector_PendingMasks() { return g_PendingCount; }

bool Vector_CollisionShape(CSprite* sprite, int32_t id, float x, float y, float angle, float xscale,
                           float yscale, float px, float py) {
  const VectorData* d = Sprite_VectorData(sprite);
  const VectorItem* item = Vector_FindItem(d, uint32_t(id));
  if (!item || item->kind != VITEM_SHAPE) return false;
  // The same placement as in Vector_DrawShape, so the test agrees with what that call draws for
  // equal arguments.
  Matrix m = Mul(Mul(Scale(kVectorTwips * xscale, kVectorTwips * yscale), RotateZ(angle)), Translate(x, y));
  for (const VectorStyleGroup& g : item->groups)
    for (const VectorSubshape& sub : g.subshapes) {
      // Only fills count as solid; a point on an outline alone is not a hit.
      if (sub.fillStyle < 0 || sub.fillTris.empty()) continue;
      // Overwrites the scratch points that drawing uses, so this must not run in the middle of a
      // shape being drawn.
      TransformAll(m, sub.fillVerts, &g_Fill);
      for (size_t i = 0; i + 2 < sub.fillTris.size(); i += 3) {
        VectorPoint a = g_Fill[sub.fillTris[i]], b = g_Fill[sub.fillTris[i + 1]],
                    c = g_Fill[sub.fillTris[i + 2]];
        if (PointInTriangle(px, py, a.x, a.y, b.x, b.y, c.x, c.y)) return true;
      }
    }
  return false;
}
