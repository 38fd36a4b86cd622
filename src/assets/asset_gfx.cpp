#include "assets/asset_gfx.h"

namespace {

int32_t NoCreate(const uint32_t*, int32_t, int32_t) { return -1; }
void NoFree(int32_t) {}
bool NoSize(int32_t, int32_t*, int32_t*) { return false; }
void NoUpdate(int32_t, const uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
AssetVertexPCT* NoVerts(int32_t, int32_t) { return nullptr; }
void NoFlush() {}
void NoStrip(const float*, int32_t) {}
void NoGeneral(int32_t, float, float, float, float, float, float, float, float, float, uint32_t, uint32_t, uint32_t,
               uint32_t) {}
int64_t NoFrame() { return 0; }
float NoDepth() { return 0.0f; }
bool NoRead(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t*) { return false; }
int32_t MaxSize() { return 16384; }

const AssetGfx kNone = {NoCreate, NoFree, NoSize, NoUpdate, NoVerts, NoFlush, NoStrip, NoGeneral, NoFrame, NoDepth, NoRead, MaxSize};
AssetGfx g_Gfx = kNone;

}  // namespace

void AssetGfx_Set(const AssetGfx& gfx) {
  g_Gfx = gfx;
  // A layer that plugs in only part of the set keeps the inert stand-ins for the rest.
  if (!g_Gfx.createTexture) g_Gfx.createTexture = NoCreate;
  if (!g_Gfx.freeTexture) g_Gfx.freeTexture = NoFree;
  if (!g_Gfx.textureSize) g_Gfx.textureSize = NoSize;
  if (!g_Gfx.updateRegion) g_Gfx.updateRegion = NoUpdate;
  if (!g_Gfx.allocVerts) g_Gfx.allocVerts = NoVerts;
  if (!g_Gfx.flush) g_Gfx.flush = NoFlush;
  if (!g_Gfx.lineStrip) g_Gfx.lineStrip = NoStrip;
  if (!g_Gfx.drawGeneral) g_Gfx.drawGeneral = NoGeneral;
  if (!g_Gfx.frameNumber) g_Gfx.frameNumber = NoFrame;
  if (!g_Gfx.depth) g_Gfx.depth = NoDepth;
  if (!g_Gfx.readPixels) g_Gfx.readPixels = NoRead;
  if (!g_Gfx.maxTextureSize) g_Gfx.maxTextureSize = MaxSize;
}

void AssetGfx_Reset() { g_Gfx = kNone; }
const AssetGfx& AssetGfx_Get() { return g_Gfx; }

uint32_t AssetGfx_VertexColour(uint32_t colour, float alpha) {
  float a = alpha * 255.0f;
  uint32_t ab = a < 0 ? 0 : a > 255 ? 255 : uint32_t(a);
  return ab << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}
