// The seven draw operations of CSprite: choose the frame, skip what the view cannot show, and hand
// the frame to the page-entry or texture emitters, or to the vector or skeleton draw.
#include "assets/sprite_draw.h"

#include <cmath>

#include "core/console.h"
#include "core/profile_section.h"
#include "gfx/transform.h"
#include "assets/sprite.h"
#include "assets/tpe_draw.h"
#include "assets/vector_draw.h"

namespace {

// Stands in until a skeleton draw is installed, so the draw methods can call the hook without a
// null test; skeleton sprites then draw nothing.
void NoSkeleton(CSprite*, int32_t, float, float, float, float, float, uint32_t, float) {}

// Both the starting set and the source of the fallbacks for hooks passed as null.
const SpriteDrawHooks kDefaults = {Vector_Draw, Vector_DrawTiled, NoSkeleton, GR_Is3DMode, GR_IsOrthographic};
SpriteDrawHooks g_Hooks = kDefaults;

// The page-entry and texture emitters are given radians, while the vector and skeleton hooks
// receive the angle in degrees as it came in.
constexpr float kDegToRad = 3.1415927410125732f / 180.0f;

// The remainder in C++ keeps the sign of the dividend, so a negative one is lifted by count: with
// 4 frames, 5 gives 1 and -1 gives 3. A count of zero would divide by zero, which is why callers
// return on frameCount < 1 first.
int32_t Wrap(int32_t frame, int32_t count) {
  int32_t f = frame % count;
  return f < 0 ? f + count : f;
}

// The cull rectangle is recomputed only on demand, so this has to run before anything reads
// g_Transform.cullRect; otherwise the test uses the bounds of an earlier view.
void RefreshCull() {
  if (g_Transform.cullStale) GR_UpdateCullBounds();
}

// Either the console or the sprite's name may be null; a null name is printed as an empty string
// because %s needs a real pointer.
void DrawError(const CSprite* s) {
  if (ReleaseConsole) ReleaseConsole->Output("Error attempting to draw sprite %s\n", s->name ? s->name : "");
}

// A sprite outside the view is still drawn when a 3D camera looks at the layer.
bool Visible(float x, float y, float r) {
  // The camera is asked only when the circle misses the view.
  return SpriteDraw_CircleVisible(g_Transform.cullRect, x, y, r) || TPE_CameraNot2D();
}

// Tests the list itself, not the hasFrameEntries flag, so a run-time sprite with page entries of
// its own takes the page-entry path too.
bool HasEntries(const CSprite* s) { return !s->frameEntries.empty(); }

// Only the upper bound is tested, since the frame has already been wrapped and cannot be negative.
// A sprite with fewer textures than frames yields -1.
int32_t TextureOf(const CSprite* s, int32_t frame) {
  return frame < int32_t(s->textureIds.size()) ? s->textureIds[size_t(frame)] : -1;
}

}  // namespace

// Replaces the whole set: a hook left null returns to its default and does not keep the one
// installed before. No hook is null afterwards, which the draw methods rely on.
void SpriteDraw_SetHooks(const SpriteDrawHooks& hooks) {
  g_Hooks = hooks;
  if (!g_Hooks.vectorDraw) g_Hooks.vectorDraw = kDefaults.vectorDraw;
  if (!g_Hooks.vectorDrawTiled) g_Hooks.vectorDrawTiled = kDefaults.vectorDrawTiled;
  if (!g_Hooks.skeletonDraw) g_Hooks.skeletonDraw = kDefaults.skeletonDraw;
  if (!g_Hooks.is3DMode) g_Hooks.is3DMode = kDefaults.is3DMode;
  if (!g_Hooks.orthographic) g_Hooks.orthographic = kDefaults.orthographic;
}
void SpriteDraw_ResetHooks() { g_Hooks = kDefaults; }
// Returns a copy, which can be kept and handed back to SpriteDraw_SetHooks to restore the set.
SpriteDrawHooks SpriteDraw_GetHooks() { return g_Hooks; }

// The cull rectangle is left, top, right, bottom. Each side is compared separately, so this tests
// the square around the circle, and a circle just past a corner may still count as visible.
// Touching counts: with left 0 and r 10, x = -10 passes and x = -11 does not.
bool SpriteDraw_CircleVisible(const int32_t cull[4], float x, float y, float r) {
  return float(cull[1]) - y <= r && y - float(cull[3]) <= r && float(cull[0]) - x <= r &&
         x - float(cull[2]) <= r;
}

bool SpriteDraw_InView(float x, float y, float r) {
  RefreshCull();
  return Visible(x, y, r);
}

void CSprite::SpriteDraw(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha) {
  if (frameCount < 1) return;
  ProfileScope section(PROFILE_MARKER, kProfileSpriteDraw);
  frame = Wrap(frame, frameCount);
  RefreshCull();
  // The larger absolute scale keeps the circle around the sprite when it is mirrored or stretched:
  // radius 10 with scales -3 and 2 gives 30.
  float r = std::fmax(std::fabs(boundingRadius * xscale), std::fabs(boundingRadius * yscale));
  bool always = g_Hooks.is3DMode() || g_Hooks.orthographic() || kind == SPRITE_SKELETON;
  if (!always && !Visible(x, y, r)) return;
  if (kind == SPRITE_VECTOR) {
    g_Hooks.vectorDraw(this, frame, float(xorigin), float(yorigin), x, y, xscale, yscale, angle, colour,
                       alpha);
  } else if (kind == SPRITE_SKELETON) {
    g_Hooks.skeletonDraw(this, frame, x, y, xscale, yscale, angle, colour, alpha);
  } else {
    bool ok = HasEntries(this) ? TPE_DrawExt(FrameEntry(frame), float(xorigin), float(yorigin), x, y, xscale,
                                             yscale, angle * kDegToRad, colour, alpha)
                               : Texture_DrawExt(TextureOf(this, frame), float(xorigin), float(yorigin), x, y,
                                                 xscale, yscale, angle * kDegToRad, colour, alpha);
    if (!ok) DrawError(this);
  }
}

void CSprite::SpriteDrawSimple(int32_t frame, float x, float y) {
  ProfileScope section(PROFILE_MARKER, kProfileSpriteDrawSimple);
  if (frameCount < 1) return;
  frame = Wrap(frame, frameCount);
  RefreshCull();
  // The 3D-mode flag is not consulted here: this path culls in 3D mode too.
  bool always = g_Hooks.orthographic() || kind == SPRITE_SKELETON;
  // This path has no scale, so the bounding radius is used as it is.
  if (!always && !Visible(x, y, float(boundingRadius))) return;
  if (kind == SPRITE_VECTOR) {
    g_Hooks.vectorDraw(this, frame, float(xorigin), float(yorigin), x, y, 1, 1, 0, 0xFFFFFFFF, 1);
  } else if (kind == SPRITE_SKELETON) {
    g_Hooks.skeletonDraw(this, frame, x, y, 1, 1, 0, 0xFFFFFFFF, 1);
  } else {
    // The simple emitters take no origin, so it is subtracted here: x = 100 with an xorigin of 16
    // draws from 84.
    float dx = x - float(xorigin), dy = y - float(yorigin);
    bool ok =
        HasEntries(this) ? TPE_Draw(FrameEntry(frame), dx, dy) : Texture_Draw(TextureOf(this, frame), dx, dy);
    if (!ok) DrawError(this);
  }
}

// The origin plays no part and no view test is made here; vector and skeleton sprites draw
// nothing.
void CSprite::DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, uint32_t colour, float alpha) {
  if (frameCount < 1 || kind != SPRITE_BITMAP) return;
  frame = Wrap(frame, frameCount);
  bool ok = HasEntries(this) ? TPE_DrawPart(FrameEntry(frame), left, top, width, height, x, y, xscale, yscale,
                                            0, colour, alpha)
                             : Texture_DrawPart(TextureOf(this, frame), left, top, width, height, x, y,
                                                xscale, yscale, 0, colour, alpha);
  if (!ok) DrawError(this);
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, float alpha) {
  if (frameCount < 1 || kind != SPRITE_BITMAP) return;
  frame = Wrap(frame, frameCount);
  RefreshCull();
  float a = angle * kDegToRad, c = std::cos(a), s = std::sin(a);
  float m = xscale > yscale ? xscale : yscale;
  // Centre of the rotated part, with y growing downwards. For a 40 x 20 part at scale 2, angle 0
  // puts it at (x + 40, y + 20) and angle 90 at (x + 20, y - 40). The radius is half the scaled
  // diagonal, about 44.7.
  float cx = (c * width / 2 + s * height / 2) * m + x;
  float cy = y - (s * width / 2 - c * height / 2) * m;
  float r = std::sqrt(width * width + height * height) * m / 2;
  if (!g_Hooks.orthographic()) {
    const int32_t* cull = g_Transform.cullRect;
    bool outside = r < float(cull[1]) - cy || r < cy - float(cull[3]) || r < float(cull[0]) - cx ||
                   r < cx - float(cull[2]);
    // The camera is consulted only for a part outside the view.
    if (outside && !TPE_CameraNot2D()) return;
  }
  bool ok = HasEntries(this) ? TPE_DrawGeneral(FrameEntry(frame), left, top, width, height, x, y, xscale,
                                               yscale, a, c1, c2, c3, c4, alpha)
                             : Texture_DrawGeneral(TextureOf(this, frame), left, top, width, height, x, y,
                                                   xscale, yscale, a, c1, c2, c3, c4, alpha);
  if (!ok) DrawError(this);
}

void CSprite::DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour, float alpha) {
  // The sprite's own width and height are divisors below, so they must be positive as well as the
  // requested size.
  if (frameCount < 1 || w <= 0 || h <= 0 || width <= 0 || height <= 0) return;
  frame = Wrap(frame, frameCount);
  // Turns the requested size into scales: a sprite 64 wide stretched to 160 gets 2.5. The origin
  // is passed as 0 so that it does not shift the result from x, y.
  float xs = float(double(w) / double(width)), ys = float(double(h) / double(height));
  if (kind == SPRITE_VECTOR) {
    g_Hooks.vectorDraw(this, frame, 0, 0, x, y, xs, ys, 0, colour, alpha);
  } else if (kind == SPRITE_BITMAP) {
    bool ok = HasEntries(this)
                  ? TPE_DrawExt(FrameEntry(frame), 0, 0, x, y, xs, ys, 0, colour, alpha)
                  : Texture_DrawExt(TextureOf(this, frame), 0, 0, x, y, xs, ys, 0, colour, alpha);
    if (!ok) DrawError(this);
  }
}

// Skeleton sprites fall through both branches and draw nothing.
void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool horizontal,
                        bool vertical, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                        uint32_t colour, float alpha) {
  if (frameCount < 1) return;
  frame = Wrap(frame, frameCount);
  if (kind == SPRITE_VECTOR) {
    g_Hooks.vectorDrawTiled(this, frame, x, y, xscale, yscale, horizontal, vertical, areaLeft, areaTop,
                            areaWidth, areaHeight, colour, alpha);
  } else if (kind == SPRITE_BITMAP) {
    float xo = float(xorigin), yo = float(yorigin);
    bool ok = HasEntries(this)
                  ? TPE_DrawTiled(FrameEntry(frame), xo, yo, x, y, xscale, yscale, horizontal, vertical,
                                  areaLeft, areaTop, areaWidth, areaHeight, colour, alpha)
                  : Texture_DrawTiled(TextureOf(this, frame), xo, yo, x, y, xscale, yscale, horizontal,
                                      vertical, areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
    if (!ok) DrawError(this);
  }
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, uint32_t colour, float alpha) {
  // Corner placement exists only for page entries, so a sprite with bare textures returns here
  // without an error message.
  if (frameCount < 1 || !HasEntries(this)) return;
  frame = Wrap(frame, frameCount);
  if (!TPE_DrawPos(FrameEntry(frame), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) DrawError(this);
}
