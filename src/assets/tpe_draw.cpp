/*
 * Turns draw requests into textured vertices. A typical call finds the live texture slot, works
 * out four corners, a texture rectangle and corner colours, then reserves vertices and fills them
 * in place. Single quads share the Placer, Corners and WriteQuad helpers, while the tiled draws
 * first work out how many copies are needed and write their vertices themselves. The allocator,
 * alpha source, camera test and corner-id switch are state shared by the whole file, so a change
 * made through the TPE_Set functions applies from the next draw on.
 */
#include "assets/tpe_draw.h"

#include <algorithm>
#include <cmath>

#include "gfx/batch.h"
#include "gfx/transform.h"
#include "assets/texture.h"
#include "assets/tpage.h"

namespace {

bool g_CornerIds = false;
float OneAlpha() { return 1.0f; }
bool No3DCamera() { return false; }
// This pointer and the two below are never null: their setters put the default back when given
// null, so the draw code calls them unchecked.
float (*g_Alpha)() = OneAlpha;
bool (*g_CameraNot2D)() = No3DCamera;
TPE_AllocFn g_Alloc = GR_D3D_AllocVerts;

constexpr int kTriangleList = 4, kTriangleFan = 6;

// The memory returned belongs to the renderer's batch, so a caller must fill all n vertices it
// asked for. A null result means nothing was reserved, and callers test for it before writing.
VertexPCT* Reserve(int kind, CD3DTexture* texture, int n) {
  return reinterpret_cast<VertexPCT*>(g_Alloc(kind, texture, 24, n));
}

// The live slot behind an id; the slot's renderer texture is never null while in use.
TextureSlot* Slot(int32_t id) { return const_cast<TextureSlot*>(Texture_Slot(id)); }
// A null entry and a texture id without a live slot both come back as null, so the entry draws
// need only one test.
TextureSlot* EntrySlot(const TPageEntry* e) { return e ? Slot(e->texture) : nullptr; }

uint32_t RoundedColour(uint32_t colour, float alpha) {
  // Rounds alpha to the nearest step after clamping it to the byte range; the colour's red and
  // blue bytes then swap places. Script red 0x0000FF with alpha 1 becomes 0xFFFF0000.
  float a = std::nearbyint(std::clamp(alpha * 255.0f, 0.0f, 255.0f));
  return uint32_t(a) << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

uint32_t Corner(uint32_t colour, int id) { return g_CornerIds ? TPE_ApplyCornerId(colour, id) : colour; }

// Corner offsets (lx, ly) from the anchor, rotated unless the angle is below the threshold.
struct Placer {
  float x, y, c = 1, s = 0;
  bool rotate = false;
  Placer(float ax, float ay, float angle, float threshold) : x(ax), y(ay) {
    // Below the threshold c and s stay at 1 and 0 and At only adds, so unrotated quads get no
    // trigonometric rounding. With y growing downward a positive angle turns anticlockwise: at a
    // quarter turn c is about 0 and s is 1, so the offset (10, 0) lands at (x, y - 10).
    if (std::fabs(angle) >= threshold) {
      rotate = true;
      c = std::cos(angle);
      s = std::sin(angle);
    }
  }
  void At(float lx, float ly, float* px, float* py) const {
    if (!rotate) {
      *px = x + lx;
      *py = y + ly;
    } else {
      *px = x + c * lx + s * ly;
      *py = y - s * lx + c * ly;
    }
  }
};

// The standard quad: TL, TR, BR, BR, BL, TL.
void WriteQuad(VertexPCT* v, const float px[4], const float py[4], float uL, float vT, float uR, float vB,
               const uint32_t col[4], float z) {
  // Position, colour and texture coordinates are all picked by the same corner index k, so the
  // four arrays must keep the order top-left, top-right, bottom-right, bottom-left. The two
  // triangles share the diagonal from corner 0 to corner 2.
  const float u[4] = {uL, uR, uR, uL}, t[4] = {vT, vT, vB, vB};
  static const int order[6] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < 6; i++) {
    int k = order[i];
    v[i] = {px[k], py[k], z, col[k], u[k], t[k]};
  }
}

// The four corners of the rectangle (lx0, ly0)-(lx1, ly1) placed about the anchor.
void Corners(const Placer& p, float lx0, float ly0, float lx1, float ly1, float px[4], float py[4]) {
  // The order here is the one WriteQuad expects. A negative scale puts lx1 left of lx0 while the
  // texture coordinates stay with their corners, which is what mirrors the image.
  p.At(lx0, ly0, &px[0], &py[0]);
  p.At(lx1, ly0, &px[1], &py[1]);
  p.At(lx1, ly1, &px[2], &py[2]);
  p.At(lx0, ly1, &px[3], &py[3]);
}

bool EmitPlaced(TextureSlot* slot, const Placer& p, float lx0, float ly0, float lx1, float ly1, float uL,
                float vT, float uR, float vB, const uint32_t col[4]) {
  VertexPCT* v = Reserve(kTriangleList, slot->texture, 6);
  // A failed reservation still counts as handled: false is kept for a missing slot, which the
  // callers have already ruled out.
  if (!v) return true;
  float px[4], py[4];
  Corners(p, lx0, ly0, lx1, ly1, px, py);
  WriteQuad(v, px, py, uL, vT, uR, vB, col, GR_GetDepth());
  return true;
}

void FixCrop(TPageEntry* e) {
  // This writes to the entry itself, so the crop of 1 remains for every later user of the entry,
  // not just for this draw.
  if (e->cropWidth == 0) e->cropWidth = 1;
  if (e->cropHeight == 0) e->cropHeight = 1;
}

// Clips a rectangle in frame coordinates to the entry's cropped image, moving the anchor along the
// rotated axes by what is cut from the start. False when nothing is left.
bool ClipToCrop(const TPageEntry* e, float* left, float* top, float* width, float* height, float* x, float* y,
                float xscale, float yscale, float angle) {
  float s = std::sin(angle), c = std::cos(angle);
  // From here on left is measured from the cropped image instead of the frame. With xOffset 10,
  // left 4 and width 20, d is 6: width drops to 14 and left becomes 0, and at scale 2 without
  // rotation the anchor moves 12 to the right. The move is truncated to whole pixels.
  if (e->xOffset > *left) {
    float d = e->xOffset - *left;
    *x += std::trunc(d * c * xscale);
    *y -= std::trunc(d * s * yscale);
    *width -= d;
    *left = 0;
  } else {
    *left -= e->xOffset;
  }
  if (e->yOffset > *top) {
    float d = e->yOffset - *top;
    *x += std::trunc(d * s * xscale);
    *y += std::trunc(d * c * yscale);
    *height -= d;
    *top = 0;
  } else {
    *top -= e->yOffset;
  }
  // Left and top must already be relative to the crop here. A rectangle starting beyond the image
  // ends up negative: left 20 and width 5 against a crop of 16 give a width of -4, which the final
  // test rejects.
  if (*left + *width > e->cropWidth) *width = e->cropWidth - *left;
  if (*top + *height > e->cropHeight) *height = e->cropHeight - *top;
  return *width > 0 && *height > 0;
}

}  // namespace

void TPE_SetCornerIds(bool on) { g_CornerIds = on; }
bool TPE_CornerIds() { return g_CornerIds; }
uint32_t TPE_ApplyCornerId(uint32_t colour, int corner) {
  // Bit 1 of the id goes to the lowest bit of red and bit 0 to the lowest bit of blue in the
  // vertex layout. Both bits are cleared first so that the colour's own value cannot be read as an
  // id: white 0xFFFFFFFF with corner 0 becomes 0xFFFEFFFE. A channel changes by one step at most.
  colour &= ~0x00010001u;
  if (corner & 2) colour |= 0x00010000u;
  if (corner & 1) colour |= 0x00000001u;
  return colour;
}
void TPE_SetDrawAlphaSource(float (*alpha)()) { g_Alpha = alpha ? alpha : OneAlpha; }
float TPE_DrawAlpha() { return g_Alpha(); }
void TPE_SetCameraNot2DSource(bool (*not2D)()) { g_CameraNot2D = not2D ? not2D : No3DCamera; }
bool TPE_CameraNot2D() { return g_CameraNot2D(); }
void TPE_SetVertexAllocator(TPE_AllocFn alloc) { g_Alloc = alloc ? alloc : GR_D3D_AllocVerts; }

bool Texture_Draw(int32_t id, float x, float y) {
  TextureSlot* slot = Slot(id);
  if (!slot) return false;
  uint32_t c = Texture_VertexColour(0xFFFFFF, g_Alpha());
  const uint32_t col[4] = {Corner(c, 0), Corner(c, 1), Corner(c, 2), Corner(c, 3)};
  float W = slot->width, H = slot->height;
  // The far texture edge is size times reciprocal, not a fixed 1, because the image may fill only
  // part of the coordinate space: 100 pixels with a reciprocal of 1/128 end at 0.78125. Threshold
  // 1 with angle 0 keeps the placer from rotating.
  return EmitPlaced(slot, Placer(x, y, 0, 1), 0, 0, W, H, 0, 0, W * slot->recipWidth, H * slot->recipHeight,
                    col);
}

bool TPE_Draw(TPageEntry* e, float x, float y) {
  TextureSlot* slot = EntrySlot(e);
  if (!slot) return false;
  FixCrop(e);
  uint32_t c = Texture_VertexColour(0xFFFFFF, g_Alpha());
  const uint32_t col[4] = {Corner(c, 0), Corner(c, 1), Corner(c, 2), Corner(c, 3)};
  float rw = slot->recipWidth, rh = slot->recipHeight;
  // The quad takes its size from the crop but its texture rectangle from width and height, so the
  // page image is stretched when the two differ. FixCrop has to run before this.
  return EmitPlaced(slot, Placer(x + e->xOffset, y + e->yOffset, 0, 1), 0, 0, e->cropWidth, e->cropHeight,
                    e->x * rw, e->y * rh, (e->x + e->width) * rw, (e->y + e->height) * rh, col);
}

bool TPE_DrawPos(TPageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                 float y4, uint32_t colour, float alpha) {
  TextureSlot* slot = EntrySlot(e);
  if (!slot) return false;
  VertexPCT* v = Reserve(kTriangleList, slot->texture, 6);
  if (!v) return true;
  uint32_t c = Texture_VertexColour(colour, alpha);
  const uint32_t col[4] = {Corner(c, 0), Corner(c, 1), Corner(c, 2), Corner(c, 3)};
  // The points are used as given. Offsets and crop play no part, so the page rectangle fills the
  // whole shape even when the frame was trimmed.
  const float px[4] = {x1, x2, x3, x4}, py[4] = {y1, y2, y3, y4};
  float rw = slot->recipWidth, rh = slot->recipHeight;
  WriteQuad(v, px, py, e->x * rw, e->y * rh, (e->x + e->width) * rw, (e->y + e->height) * rh, col,
            GR_GetDepth());
  return true;
}

bool Texture_DrawExt(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha) {
  TextureSlot* slot = Slot(id);
  if (!slot) return false;
  // A slot without a size is given one of 8 by 8, with reciprocals that make the texture rectangle
  // run from 0 to 1. The values are stored in the table, so later calls see them too.
  if (slot->width == 0 || slot->height == 0) {
    slot->width = slot->height = 8;
    slot->recipWidth = slot->recipHeight = 0.125f;
  }
  uint32_t c = Texture_VertexColour(colour, alpha);
  const uint32_t col[4] = {c, c, c, c};
  float W = slot->width, H = slot->height;
  // Places the origin on (x, y), which is also the point the quad turns about. With xorig 16,
  // xscale 2 and a width of 64 the quad runs from -32 to 96 around the anchor.
  float lx0 = -xscale * xorig, ly0 = -yscale * yorig;
  return EmitPlaced(slot, Placer(x, y, angle, 0.001f), lx0, ly0, lx0 + xscale * W, ly0 + yscale * H, 0, 0,
                    W * slot->recipWidth, H * slot->recipHeight, col);
}

bool TPE_DrawExt(TPageEntry* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha) {
  TextureSlot* slot = EntrySlot(e);
  if (!slot) return false;
  uint32_t c = Texture_VertexColour(colour, alpha);
  const uint32_t col[4] = {Corner(c, 0), Corner(c, 1), Corner(c, 2), Corner(c, 3)};
  // The origin is given in whole-frame pixels but the quad covers only the cropped image, so the
  // offset is taken off first. With xorig 32, xOffset 10 and xscale 2 the left edge is at -44, and
  // a crop of 40 puts the right edge at 36.
  float lx0 = (xorig - e->xOffset) * -xscale, ly0 = (yorig - e->yOffset) * -yscale;
  FixCrop(e);
  float rw = slot->recipWidth, rh = slot->recipHeight;
  return EmitPlaced(slot, Placer(x, y, angle, 0.001f), lx0, ly0, lx0 + xscale * e->cropWidth,
                    ly0 + yscale * e->cropHeight, e->x * rw, e->y * rh, (e->x + e->width) * rw,
                    (e->y + e->height) * rh, col);
}

bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour, float alpha) {
  TextureSlot* slot = Slot(id);
  if (!slot) return false;
  uint32_t c = Texture_VertexColour(colour, alpha);
  const uint32_t col[4] = {c, c, c, c};
  float rw = slot->recipWidth, rh = slot->recipHeight;
  // The part's own top-left corner is the anchor, so rotation turns about that corner.
  return EmitPlaced(slot, Placer(x, y, angle, 0.001f), 0, 0, width * xscale, height * yscale, left * rw,
                    top * rh, (left + width) * rw, (top + height) * rh, col);
}

bool TPE_DrawPart(TPageEntry* e, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, float angle, uint32_t colour, float alpha) {
  TextureSlot* slot = EntrySlot(e);
  if (!slot) return false;
  // The clip rewrites this call's own copies of the rectangle and position, so everything below
  // must use them after this line. An empty result is still a handled draw.
  if (!ClipToCrop(e, &left, &top, &width, &height, &x, &y, xscale, yscale, angle)) return true;
  VertexPCT* v = Reserve(kTriangleList, slot->texture, 6);
  if (!v) return true;
  // Frame pixels to page pixels (a crop of 0 counts as 1 rather than dividing by it).
  float fx = float(e->width) / float(e->cropWidth > 0 ? e->cropWidth : 1);
  float fy = float(e->height) / float(e->cropHeight > 0 ? e->cropHeight : 1);
  float rw = slot->recipWidth, rh = slot->recipHeight;
  // Left and width are in crop pixels and are scaled to page pixels before the page position is
  // added. If a crop of 64 is stored 32 wide, fx is 0.5 and a left of 10 samples 5 pixels into the
  // page rectangle.
  float uL = (e->x + fx * left) * rw, vT = (e->y + fy * top) * rh;
  float uR = (e->x + fx * left + fx * width) * rw, vB = (e->y + fy * top + fy * height) * rh;
  float px[4], py[4];
  Corners(Placer(x, y, angle, 0.001f), 0, 0, width * xscale, height * yscale, px, py);
  uint32_t c = Texture_VertexColour(colour, alpha);
  float z = GR_GetDepth();
  // TL, TR, BL, TR, BR, BL.
  const float u[4] = {uL, uR, uR, uL}, t[4] = {vT, vT, vB, vB};
  // These triangles share the top-right to bottom-left diagonal, the opposite of WriteQuad's, so
  // that helper cannot stand in here without changing how the corner colours blend.
  static const int order[6] = {0, 1, 3, 1, 2, 3};
  for (int i = 0; i < 6; i++) {
    int k = order[i];
    v[i] = {px[k], py[k], z, Corner(c, k), u[k], t[k]};
  }
  return true;
}

bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4, float alpha) {
  TextureSlot* slot = Slot(id);
  if (!slot) return false;
  const uint32_t col[4] = {Texture_VertexColour(c1, alpha), Texture_VertexColour(c2, alpha),
                           Texture_VertexColour(c3, alpha), Texture_VertexColour(c4, alpha)};
  float rw = slot->recipWidth, rh = slot->recipHeight;
  // The rotation threshold is ten times finer than in the part draws: an angle of 0.0005 turns the
  // quad here but is ignored there.
  return EmitPlaced(slot, Placer(x, y, angle, 0.0001f), 0, 0, width * xscale, height * yscale, left * rw,
                    top * rh, (left + width) * rw, (top + height) * rh, col);
}

bool TPE_DrawGeneral(TPageEntry* e, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha) {
  TextureSlot* slot = EntrySlot(e);
  if (!slot) return false;
  if (!ClipToCrop(e, &left, &top, &width, &height, &x, &y, xscale, yscale, angle)) return true;
  float rw = slot->recipWidth, rh = slot->recipHeight;
  float px[4], py[4];
  Corners(Placer(x, y, angle, 0.0001f), 0, 0, width * xscale, height * yscale, px, py);
  // Texture_EmitQuad writes colours as it gets them, so rounding and corner ids have to be applied
  // before the call.
  return Texture_EmitQuad(slot->texture, px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3],
                          (e->x + left) * rw, (e->y + top) * rh, (e->x + left + width) * rw,
                          (e->y + top + height) * rh, Corner(RoundedColour(c1, alpha), 0),
                          Corner(RoundedColour(c2, alpha), 1), Corner(RoundedColour(c3, alpha), 2),
                          Corner(RoundedColour(c4, alpha), 3));
}

bool Texture_EmitQuad(CD3DTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4, float uL, float vT, float uR, float vB, uint32_t c1, uint32_t c2,
                      uint32_t c3, uint32_t c4) {
  // There is no table lookup here: the texture goes straight to the allocator, so the caller must
  // have found a usable one.
  VertexPCT* v = Reserve(kTriangleList, texture, 6);
  if (!v) return true;
  const float px[4] = {x1, x2, x3, x4}, py[4] = {y1, y2, y3, y4};
  const uint32_t col[4] = {c1, c2, c3, c4};
  WriteQuad(v, px, py, uL, vT, uR, vB, col, GR_GetDepth());
  return true;
}

namespace {

// The first tile position (a multiple of step from `pos`) whose far edge reaches `areaStart`. Worked
// out directly in double: stepping a float there would take areaStart / step turns and stalls for good
// once the step falls below the float spacing (a far camera over a narrow tile).
double FirstTile(double pos, int32_t step, double areaStart) {
  // With pos 10, step 32 and areaStart 100, p starts at -22, moves on by three steps and ends at
  // 74, whose far edge 106 is the first to reach 100. The step must be above zero, which the
  // caller checks.
  double s = step, p = std::fmod(pos, s);
  if (p > 0) p -= s;
  if (areaStart > p + s) {
    p += (std::ceil((areaStart - p) / s) - 1) * s;
    if (areaStart > p + s) p += s;  // a quotient rounded down by one
    if (areaStart <= p) p -= s;     // or up by one
  }
  return p;
}

// Tiles from `first` while below `end`, advancing by step.
double TileCount(double first, int32_t step, double end) {
  // A partly covered last tile counts as a whole one: from 74 to an end of 300 with step 32 gives
  // 8 tiles, the last starting at 298.
  return first < end ? std::ceil((end - first) / double(step)) : 0;
}

}  // namespace

bool Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                       bool horizontal, bool vertical, float areaLeft, float areaTop, float areaWidth,
                       float areaHeight, uint32_t colour, float alpha) {
  TextureSlot* slot = Slot(id);
  if (!slot) return false;
  float W = slot->width, H = slot->height;
  // The spacing is cut to whole pixels, while the quads keep their full scaled size. A width of 10
  // at scale 1.25 is drawn 12.5 wide but repeats every 12.
  float fw = std::trunc(W * xscale), fh = std::trunc(H * yscale);
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes. The
  // upper limit keeps the conversions to int32_t in range, and a tile under one pixel never
  // reaches FirstTile as a step of 0.
  if (!(fw > 0) || !(fh > 0) || fw > 1e9f || fh > 1e9f) return false;
  int32_t iw = int32_t(fw), ih = int32_t(fh);
  uint32_t c = RoundedColour(colour, alpha);
  float left = -xscale * xorig, right = W * xscale - xscale * xorig;
  float top = -yscale * yorig, bottom = H * yscale - yscale * yorig;
  float uR = W * slot->recipWidth, vB = H * slot->recipHeight, z = GR_GetDepth();
  // Positions are whole numbers worked out in double and rounded once, so they are exact wherever a
  // float can hold them, and a far-off area costs no more than a near one.
  double col0 = std::nearbyint(x), row0 = std::nearbyint(y), cols = 1, rows = 1;
  // An axis that does not repeat keeps its single tile at the rounded position, whatever the area
  // is.
  if (horizontal) {
    col0 = FirstTile(col0, iw, areaLeft);
    cols = TileCount(col0, iw, areaLeft + areaWidth);
  }
  if (vertical) {
    row0 = FirstTile(row0, ih, areaTop);
    rows = TileCount(row0, ih, areaTop + areaHeight);
  }
  if (!(cols >= 1) || !(rows >= 1)) return true;
  // A tiny tile over a vast area would ask for more tiles than any screen shows: draw nothing rather
  // than hang.
  if (cols * rows * 4 > double(kTPE_MaxTiledVerts)) return true;
  // The limit above leaves at most 4,194,304 tiles, so the casts fit. Positions are computed from
  // the index instead of being added up, so rounding errors do not build up across the area.
  for (int64_t i = 0; i < int64_t(cols); i++) {
    float cx = float(col0 + double(i) * iw);
    for (int64_t j = 0; j < int64_t(rows); j++) {
      float cy = float(row0 + double(j) * ih);
      // One fan cannot hold separate quads, so each tile needs its own reservation of four
      // vertices.
      VertexPCT* v = Reserve(kTriangleFan, slot->texture, 4);
      if (!v) return true;
      v[0] = {cx + left, cy + top, z, c, 0, 0};
      v[1] = {cx + right, cy + top, z, c, uR, 0};
      v[2] = {cx + right, cy + bottom, z, c, uR, vB};
      v[3] = {cx + left, cy + bottom, z, c, 0, vB};
    }
  }
  return true;
}

bool TPE_DrawTiled(TPageEntry* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                   bool horizontal, bool vertical, float, float, float, float, uint32_t colour, float alpha) {
  if (!e || !(xscale >= 0.0001f) || !(yscale >= 0.0001f)) return false;
  TextureSlot* slot = EntrySlot(e);
  if (!slot) return false;
  if ((!horizontal && !vertical) || g_CameraNot2D())
    return TPE_DrawExt(e, xorig, yorig, x, y, xscale, yscale, 0, colour, alpha);
  const int32_t* cull = g_Transform.cullRect;
  float fw = e->originalWidth * xscale, fh = e->originalHeight * yscale;
  if (!(fw > 0) || !(fh > 0)) return true;
  float spanW = fw, spanH = fh;
  if (horizontal) {
    // Rounds the cull width up to whole tiles and adds two, because the start below can lie almost
    // two tiles before the cull edge. For a cull range of 0 to 640 and tiles of 100 this gives 9
    // columns; an x of 250 becomes -50, so they reach 850.
    spanW = (float(cull[2] - cull[0]) + (fw - 1)) / fw + 2;
    spanW *= fw;
    x = std::fmod(x - float(cull[0]), fw) + float(cull[0]) - fw;
  }
  if (vertical) {
    spanH = (float(cull[3] - cull[1]) + (fh - 1)) / fh + 2;
    spanH *= fh;
    y = std::fmod(y - float(cull[1]), fh) + float(cull[1]) - fh;
  }
  // An axis that does not repeat still has a span of one tile, so its count comes out as 1.
  double cols = std::trunc(double(spanW / fw)), rows = std::trunc(double(spanH / fh));
  if (!(cols >= 1) || !(rows >= 1)) return true;
  // A tiny scale would ask for more tiles than any screen shows: draw nothing rather than hang.
  if (cols * rows * 6 > double(kTPE_MaxTiledVerts)) return true;
  int64_t total = int64_t(cols) * int64_t(rows) * 6;
  int32_t ncols = int32_t(cols), nrows = int32_t(rows);
  uint32_t c = Texture_VertexColour(colour, alpha);
  // Corner ids here start at the bottom-left and go clockwise, unlike the single-quad draws, which
  // start at the top-left.
  const uint32_t cBL = Corner(c, 0), cTL = Corner(c, 1), cTR = Corner(c, 2), cBR = Corner(c, 3);
  float rw = slot->recipWidth, rh = slot->recipHeight;
  float uL = e->x * rw, vT = e->y * rh, uR = (e->x + e->width) * rw, vB = (e->y + e->height) * rh;
  // Quads have the size of the crop, but the loops step by the original frame size, so the trimmed
  // margins stay as gaps between copies.
  float qw = e->cropWidth * xscale, qh = e->cropHeight * yscale, z = GR_GetDepth();
  VertexPCT* v = nullptr;
  int64_t left = 0;  // vertices left in the current chunk
  float ty = y + e->yOffset * yscale;
  for (int32_t r = 0; r < nrows; r++, ty += fh) {
    float tx = x + e->xOffset * xscale;
    for (int32_t k = 0; k < ncols; k++, tx += fw) {
      // Vertices are reserved in chunks no larger than a batch allows, cut to a multiple of 6 so
      // that no tile is split between two reservations. With a limit of 1000 and 1998 vertices to
      // write, the chunks are 996, 996 and 6.
      if (left == 0) {
        int64_t n = std::min<int64_t>(GR_D3D_MaxBatchVerts(), total);
        if (n > 6) n -= n % 6;
        v = Reserve(kTriangleList, slot->texture, int(n));
        if (!v) return false;
        left = n;
        total -= n;
      }
      float x0 = tx, y0 = ty, x1 = tx + qw, y1 = ty + qh;
      v[0] = {x0, y1, z, cBL, uL, vB};
      v[1] = {x0, y0, z, cTL, uL, vT};
      v[2] = {x1, y0, z, cTR, uR, vT};
      v[3] = {x1, y0, z, cTR, uR, vT};
      v[4] = {x1, y1, z, cBR, uR, vB};
      v[5] = {x0, y1, z, cBL, uL, vB};
      v += 6;
      left -= 6;
    }
  }
  return true;
}
