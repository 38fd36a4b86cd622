#include "assets/asset_gfx.h"

#include <cmath>

namespace {

int32_t NoCreate(const uint32_t*, int32_t, int32_t) { return -1; }
void NoFree(int32_t) {}
bool NoSize(int32_t, int32_t*, int32_t*) { return false; }
void NoUpdate(int32_t, const uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
AssetVertexPCT* NoVerts(int32_t, int32_t) { return nullptr; }
void NoFlush() {}
void NoStrip(const float*, int32_t) {}
// The general quad over allocVerts: the rectangle (left, top, w, h) of the texture drawn at (x, y),
// scaled, then rotated by `angle` radians counter-clockwise on screen about (x, y).
void BatchedGeneral(int32_t texture, float left, float top, float w, float h, float x, float y, float xs,
                    float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4);
int64_t NoFrame() { return 0; }
float NoDepth() { return 0.0f; }
bool NoRead(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t*) { return false; }
void NoPreload(int32_t) {}

// With this table alone the general quad draws nothing, since NoSize returns false and it stops
// there.
const AssetGfx kNone = {NoCreate, NoFree,         NoSize,  NoUpdate, NoVerts, NoFlush,
                        NoStrip,  BatchedGeneral, NoFrame, NoDepth,  NoRead,  NoPreload};
AssetGfx g_Gfx = kNone;

void BatchedGeneral(int32_t texture, float left, float top, float w, float h, float x, float y, float xs,
                    float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
  int32_t tw = 0, th = 0;
  // The texture coordinates divide by these sizes, so a zero must not get past here.
  if (!g_Gfx.textureSize(texture, &tw, &th) || tw <= 0 || th <= 0) return;
  AssetVertexPCT* v = g_Gfx.allocVerts(texture, 6);
  if (!v) return;
  // Scaling comes before rotation, and a negative scale mirrors the quad about (x, y).
  float c = std::cos(angle), s = std::sin(angle), W = w * xs, H = h * ys, z = g_Gfx.depth();
  const float local[4][2] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  const float uv[4][2] = {{left / tw, top / th},
                          {(left + w) / tw, top / th},
                          {(left + w) / tw, (top + h) / th},
                          {left / tw, (top + h) / th}};
  const uint32_t colour[4] = {c1, c2, c3, c4};
  // Two triangles share the corner 0 to corner 2 diagonal, hence six vertices from four corners.
  static const int order[6] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < 6; i++) {
    int k = order[i];
    float px = local[k][0], py = local[k][1];
    // With y pointing down, a quarter turn (c = 0, s = 1) takes corner (W, 0) to (x, y - W),
    // straight up.
    v[i] = {x + c * px + s * py, y - s * px + c * py, z, colour[k], uv[k][0], uv[k][1]};
  }
}

}  // namespace

void AssetGfx_Set(const AssetGfx& gfx) {
  // The whole table is replaced, so nothing from an earlier set carries over.
  g_Gfx = gfx;
  // A layer that plugs in only part of the set keeps the inert stand-ins for the rest.
  if (!g_Gfx.createTexture) g_Gfx.createTexture = NoCreate;
  if (!g_Gfx.freeTexture) g_Gfx.freeTexture = NoFree;
  if (!g_Gfx.textureSize) g_Gfx.textureSize = NoSize;
  if (!g_Gfx.updateRegion) g_Gfx.updateRegion = NoUpdate;
  if (!g_Gfx.allocVerts) g_Gfx.allocVerts = NoVerts;
  if (!g_Gfx.flush) g_Gfx.flush = NoFlush;
  if (!g_Gfx.lineStrip) g_Gfx.lineStrip = NoStrip;
  if (!g_Gfx.drawGeneral) g_Gfx.drawGeneral = BatchedGeneral;
  if (!g_Gfx.frameNumber) g_Gfx.frameNumber = NoFrame;
  if (!g_Gfx.depth) g_Gfx.depth = NoDepth;
  if (!g_Gfx.readPixels) g_Gfx.readPixels = NoRead;
  if (!g_Gfx.preloadTexture) g_Gfx.preloadTexture = NoPreload;
}

void AssetGfx_Reset() { g_Gfx = kNone; }
const AssetGfx& AssetGfx_Get() { return g_Gfx; }

uint32_t AssetGfx_VertexColour(uint32_t colour, float alpha) {
  float a = alpha * 255.0f;
  // Alpha is clamped to 0..255 and truncated; red and blue then swap places. Colour 0x0000FF at
  // alpha 0.5 gives 127.5, cut to 0x7F, and so 0x7FFF0000.
  uint32_t ab = a < 0 ? 0 : a > 255 ? 255 : uint32_t(a);
  return ab << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}
