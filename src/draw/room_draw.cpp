#include "draw/room_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/value.h"
#include "gamedata/game_header.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "gfx/transform.h"
#include "world/error_report.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/frame_clock.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/program_state.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/background.h"
#include "assets/sprite.h"
#include "draw/camera.h"
#include "draw/follow.h"
#include "draw/layers/layer_draw.h"
#include "draw/layers/layer_model.h"
#include "draw/layers/layer_views.h"
#include "draw/surface.h"
#include "input/io_state.h"
#include "devtools/profiler.h"

AppSurfaceState g_AppSurface;
GuiState g_Gui;
bool g_InGuiPass = false;
CInstance* DrawingInstance = nullptr;
int32_t g_ViewCurrent = 0;

namespace {
enum : int32_t {
  SUB_DRAW = 0,
  SUB_GUI = 64,
  SUB_BEGIN = 72,
  SUB_END = 73,
  SUB_GUI_BEGIN = 74,
  SUB_GUI_END = 75,
  SUB_PRE = 76,
  SUB_POST = 77,
};
RoomDrawParticleHooks s_particles = {nullptr, nullptr, nullptr};

// A profiler section of the runner phase (category 6) for one scope, opened only while the
// profiler runs; every return of the pass closes it.
struct ProfilerSection {
  bool open;
  explicit ProfilerSection(int32_t id) : open(CProfiler_Active()) {
    if (open) CProfiler_Begin(6, id);
  }
  ~ProfilerSection() {
    if (open) CProfiler_End();
  }
  ProfilerSection(const ProfilerSection&) = delete;
  ProfilerSection& operator=(const ProfilerSection&) = delete;
};
constexpr int32_t kProfileDrawRoom = 12, kProfileDrawTheRoom = 13;
constexpr float kNoParticles = -1e9f;

int32_t BackW() { return g_D3D.backBufferWidth; }
int32_t BackH() { return g_D3D.backBufferHeight; }

void ClearToWindowColour() {
  // The window colour with an alpha byte of 0, as the back buffer starts each frame.
  GR_D3D_Clear(GR_Window_GetColour() & 0xFFFFFF, 1.0f, 0, 7);
}

void InstallRect(const int32_t rect[4]) {
  g_Transform.currentView[0] = (float)rect[0];
  g_Transform.currentView[1] = (float)rect[1];
  g_Transform.currentView[2] = (float)(rect[2] - rect[0]);
  g_Transform.currentView[3] = (float)(rect[3] - rect[1]);
  GR_MarkViewMatricesDirty();
}

void CurrentRect(int32_t rect[4]) {
  const float* v = g_Transform.currentView;
  rect[0] = GR_BoundInt(v[0]);
  rect[1] = GR_BoundInt(v[1]);
  rect[2] = GR_BoundInt((double)v[0] + v[2]);
  rect[3] = GR_BoundInt((double)v[1] + v[3]);
}

bool Drawable(const CInstance* inst) { return inst->IsLive() && inst->visible; }

// Whether any object has its own handler for (kind, sub). Without one no instance runs it (children
// inherit from objects of the same table), so the walk over every instance can be skipped: the pass
// asks this seven times a frame. Handlers come only with the object table, so the answers are kept
// until its generation moves: looking at every object each time cost a frame of a game of some 200
// objects about 20 microseconds (their tables are far from the caches by then).
bool AnyObjectHasEvent(int32_t kind, int32_t sub) {
  struct Known {
    int32_t kind, sub;
    bool any;
  };
  static Known known[16];
  static int knownCount = 0;
  static uint32_t knownGeneration = 0;
  static int32_t knownObjects = -1;
  if (knownGeneration != Object_TableGeneration() || knownObjects != Object_Count()) {
    knownGeneration = Object_TableGeneration();
    knownObjects = Object_Count();
    knownCount = 0;
  }
  for (int i = 0; i < knownCount; i++)
    if (known[i].kind == kind && known[i].sub == sub) return known[i].any;
  bool any = false;
  for (int32_t i = 0, n = Object_Count(); i < n && !any; i++) {
    CObject* o = ObjectByIndex(i);
    any = o && o->GetEvent(kind, sub);
  }
  if (knownCount < 16) known[knownCount++] = {kind, sub, any};
  return any;
}

void DrawInstance(CInstance* inst) {
  DrawingInstance = inst;
  if (inst->object && inst->object->HasEvent(EV_DRAW, SUB_DRAW)) {
    PerformInstanceEvent(inst, inst, EV_DRAW, SUB_DRAW);
  } else if (CSprite* spr = Sprite_Data(inst->sprite_index)) {
    // A script may store any number in image_index: NaN and values past the int range read as the
    // indefinite integer, which the sprite wraps to a frame like any other.
    if (inst->image_xscale == 1 && inst->image_yscale == 1 && inst->image_angle == 0 &&
        (inst->image_blend & 0xFFFFFF) == 0xFFFFFF && inst->image_alpha == 1)
      spr->SpriteDrawSimple(TruncToInt32(std::floor(inst->image_index)), inst->x, inst->y);
    else
      spr->SpriteDraw(TruncToInt32(inst->image_index), inst->x, inst->y, inst->image_xscale,
                      inst->image_yscale, inst->image_angle, inst->image_blend, inst->image_alpha);
  }
  DrawingInstance = nullptr;
}

void DrawTile(const RoomTile& t, const int32_t rect[4]) {
  if (!Background_Exists(t.index)) return;
  float x1 = t.x, x2 = t.x + t.w * t.xscale, y1 = t.y, y2 = t.y + t.h * t.yscale;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x2 < rect[0] || x1 > rect[2] || y2 < rect[1] || y1 > rect[3]) return;
  Background_Data(t.index)->DrawPart((float)t.xo, (float)t.yo, (float)t.w, (float)t.h, t.x, t.y, t.xscale,
                                     t.yscale, t.blend, t.alpha);
}

void SetItemDepth(float d) { GR_SetDepth(std::min(d, 11000.0f)); }

// The active list runs from the lowest depth to the highest, so descending depth walks it backwards.
void DrawContent(CRoom* room, const int32_t rect[4]) {
  CInstance* inst = room->active.tail;
  while (inst && !Drawable(inst)) inst = inst->previous;
  int32_t ti = 0;
  auto nextTile = [&]() {
    while (ti < room->tileCount && !room->tiles[ti].visible) ti++;
  };
  nextTile();
  float pd = s_particles.maxDrawDepth ? s_particles.maxDrawDepth() : kNoParticles;
  for (;;) {
    bool haveInst = inst != nullptr, haveTile = ti<room->tileCount, haveParticle = pd> - 1e8f;
    if (!haveInst && !haveTile && !haveParticle) break;
    if (haveParticle && (!haveInst || pd > inst->depth) && (!haveTile || pd >= room->tiles[ti].depth)) {
      SetItemDepth(pd);
      if (s_particles.drawAtDepth) s_particles.drawAtDepth(pd);
      pd = s_particles.nextDrawDepth ? s_particles.nextDrawDepth(pd) : kNoParticles;
    } else if (haveTile && (!haveInst || room->tiles[ti].depth > inst->depth)) {
      SetItemDepth(room->tiles[ti].depth);
      DrawTile(room->tiles[ti], rect);
      ti++;
      nextTile();
    } else {
      CInstance* prev = inst->previous;
      SetItemDepth(inst->depth);
      DrawInstance(inst);
      // The draw event may have destroyed or moved it; its neighbour was taken before.
      inst = prev;
      while (inst && !Drawable(inst)) inst = inst->previous;
    }
    if (!CurrentRoom) break;
  }
  GraphicsFlush();
}

void DrawBackgrounds(CRoom* room, const int32_t rect[4], bool foreground) {
  for (int i = 0; i < ROOM_BACKGROUND_COUNT; i++) {
    RoomBackground* b = room->backgrounds[i];
    if (!b || !b->visible || b->foreground != foreground || !Background_Exists(b->index)) continue;
    Background_Data(b->index)->DrawTiled(b->x, b->y, b->xscale, b->yscale, b->htiled, b->vtiled,
                                         (float)rect[0], (float)rect[1], (float)(rect[2] - rect[0]),
                                         (float)(rect[3] - rect[1]), (uint32_t)b->blend, b->alpha);
  }
}

void SetView(float x, float y, float w, float h, float angle) { GR_D3D_SetView(x, y, w, h, angle); }

// Whether the application surface's copy (blending off, every colour channel written, no world
// transform left by a script) will write every pixel of `covered` (left, top, right, bottom), so that
// only the back buffer outside it needs clearing: false when it cannot be told (colour writes masked,
// a world transform in place).
bool CopyCovers(const AppSurfaceState& app, int32_t covered[4]) {
  CSurface* s = GR_Surface_Get(app.id);
  if (!s || s->texture < 0 || (g_States.GetRenderState(24) & 0xF) != 0xF) return false;
  Matrix identity;
  Matrix_Identity(&identity);
  if (std::memcmp(&g_Transform.matrices[GR_MATRIX_WORLD], &identity, sizeof identity) != 0) return false;
  float r[4];
  GR_AppSurface_FitRect((float)s->width, (float)s->height, 0, 0, (float)BackW(), (float)BackH(),
                        g_D3D.keepAspect, r);
  return GR_AppSurface_CopyCovered(r, covered);
}

// The layer model applies to a room with at least one layer.
bool HasLayers(const CRoom* room) { return room && room->layerData && room->layerData->layers.count > 0; }
}  // namespace

void RoomDraw_DrawInstance(CInstance* inst) { DrawInstance(inst); }

void RoomDraw_SetParticleHooks(const RoomDrawParticleHooks* hooks) {
  s_particles = hooks ? *hooks : RoomDrawParticleHooks{nullptr, nullptr, nullptr};
}
const RoomDrawParticleHooks& RoomDraw_ParticleHooks() { return s_particles; }

int32_t RoomDraw_MergeOrder(const float* id, int32_t ni, const float* td, int32_t nt, const float* pdp,
                            int32_t np, DepthMergeItem* out) {
  int32_t i = 0, t = 0, p = 0, n = 0;
  for (;;) {
    bool hi = i < ni, ht = t < nt, hp = p < np && pdp[p] > -1e8f;
    if (!hi && !ht && !hp) break;
    if (hp && (!hi || pdp[p] > id[i]) && (!ht || pdp[p] >= td[t]))
      out[n++] = {'p', p++};
    else if (ht && (!hi || td[t] > id[i]))
      out[n++] = {'t', t++};
    else
      out[n++] = {'i', i++};
  }
  return n;
}

bool RoomDraw_PerformEventWithClear(const int32_t rect[4], int32_t kind, int32_t sub, bool clearFirst) {
  InstallRect(rect);
  bool cleared = false;
  CRoom* room = CurrentRoom;
  if (!room) return false;
  if (HasLayers(room))
    return RoomDraw_LayerEvents(kind, sub, clearFirst ? ClearToWindowColour : nullptr) == 1;
  if (!AnyObjectHasEvent(kind, sub)) return false;
  for (CInstance* inst = room->active.tail; inst;) {
    CInstance* prev = inst->previous;
    if (Drawable(inst) && inst->object && inst->object->HasEvent(kind, sub)) {
      if (clearFirst && !cleared) {
        ClearToWindowColour();
        cleared = true;
      }
      // Through the room-change filter: once a handler has asked for another room, the frame's
      // remaining draw events are dropped.
      PerformInstanceEvent(inst, inst, kind, sub);
      if (CurrentRoom != room) break;
    }
    inst = prev;
  }
  return cleared;
}

void RoomDraw_PerformEvent(const int32_t rect[4], int32_t kind, int32_t sub) {
  RoomDraw_PerformEventWithClear(rect, kind, sub, false);
}

void RoomDraw_UpdateViews() {
  CRoom* room = CurrentRoom;
  if (!room) return;
  if (!room->viewsEnabled) {
    for (int i = 0; i < 8; i++) GR_Window_ClearViewPortSlot(i);
    return;
  }
  LayerViews_UpdateCameras(room);
  for (int i = 0; i < ROOM_VIEW_COUNT; i++) {
    CView* v = room->views[i];
    if (!v || !v->visible) continue;
    if (g_GameHeader.layerMode && g_CameraManager.GetCamera(v->cameraId)) continue;  // its camera follows
    CInstance* inst = Follow_FindTarget(v->objectToFollow, false);
    if (!inst) continue;
    float nx =
        Follow_Axis(inst->x, v->xview, v->wview, (float)v->hborder, (float)v->hspeed, (float)room->width);
    float ny =
        Follow_Axis(inst->y, v->yview, v->hview, (float)v->vborder, (float)v->vspeed, (float)room->height);
    v->xview = nx;
    v->yview = ny;
  }
  float minX = 999999, minY = 999999, maxX = -999999, maxY = -999999;
  for (int i = 0; i < ROOM_VIEW_COUNT; i++) {
    GR_Window_ClearViewPortSlot(i);
    CView* v = room->views[i];
    if (!v || !v->visible) continue;
    GR_Window_SetViewPortSlot(i, (float)v->xport, (float)v->yport, (float)v->wport, (float)v->hport, v->xview,
                              v->yview, v->wview, v->hview, v->angle, v->surfaceId, v->cameraId);
    minX = std::min(minX, (float)v->xport);
    minY = std::min(minY, (float)v->yport);
    maxX = std::max(maxX, (float)v->xport + (float)v->wport);
    maxY = std::max(maxY, (float)v->yport + (float)v->hport);
  }
  // Ports that are all empty in one direction would divide by zero: such views keep a scale of 1.
  g_AppSurface.portScaleX = maxX > minX ? (float)g_AppSurface.width / (maxX - minX) : 1.0f;
  g_AppSurface.portScaleY = maxY > minY ? (float)g_AppSurface.height / (maxY - minY) : 1.0f;
}

void DrawTheRoom(const int32_t rect[4]) {
  ProfilerSection section(kProfileDrawTheRoom);
  InstallRect(rect);
  CRoom* room = CurrentRoom;
  if (!room) return;
  uint32_t flags = GR_Is3DMode() || HasLayers(room) ? 2 : 0;
  uint32_t colour = 0;
  if (room->showColour) {
    flags |= 1;
    colour = room->colour | 0xFF000000u;
  }
  if (flags) GR_D3D_Clear(colour, 1.0f, 0, flags | 6);
  RoomDraw_PerformEvent(rect, EV_DRAW, SUB_BEGIN);
  if (CurrentRoom != room) return;
  if (HasLayers(room)) {
    RoomDraw_Layers(rect);
    if (CurrentRoom != room) return;
    RoomDraw_PerformEvent(rect, EV_DRAW, SUB_END);
    return;
  }
  GR_SetDepth(12000.0f);
  DrawBackgrounds(room, rect, false);
  room->SortTiles();
  DrawContent(room, rect);
  if (CurrentRoom != room) return;
  GR_SetDepth(-12000.0f);
  DrawBackgrounds(room, rect, true);
  GR_SetDepth(-13000.0f);
  RoomDraw_PerformEvent(rect, EV_DRAW, SUB_END);
}

void GR_AppSurface_FitRect(float sw, float sh, float x, float y, float w, float h, bool keepAspect,
                           float out[4]) {
  out[0] = x;
  out[1] = y;
  out[2] = w;
  out[3] = h;
  if (!keepAspect || sw <= 0 || sh <= 0) return;
  float a = sw / sh;
  if (w / a < h) {
    float dh = (sh / sw) * w;
    out[1] = y + (h - dh) / 2;
    out[3] = dh;
  } else if (h < w / a) {
    float dw = h * a;
    out[0] = x + (w - dw) / 2;
    out[2] = dw;
  }
}

bool GR_AppSurface_CopyCovered(const float r[4], int32_t covered[4]) {
  // An edge on a whole pixel lies half a pixel from the nearest pixel centres (the copy is drawn
  // half a pixel up and left) or exactly on them (without that shift, where the top-left rule decides):
  // the pixels from it inwards are written either way. Elsewhere a pixel inside the edge by a whole
  // pixel is written whatever the rounding.
  const float left = r[0], top = r[1], right = r[0] + r[2], bottom = r[1] + r[3];
  covered[0] = left == std::floor(left) ? (int32_t)left : (int32_t)std::ceil(left) + 1;
  covered[1] = top == std::floor(top) ? (int32_t)top : (int32_t)std::ceil(top) + 1;
  covered[2] = right == std::floor(right) ? (int32_t)right : (int32_t)std::floor(right) - 1;
  covered[3] = bottom == std::floor(bottom) ? (int32_t)bottom : (int32_t)std::floor(bottom) - 1;
  return covered[0] < covered[2] && covered[1] < covered[3];
}

void GR_AppSurface_DrawToWindow(int32_t id, float x, float y, float w, float h, bool keepAspect, bool,
                                bool setStates) {
  GraphicsFlush();
  CSurface* s = GR_Surface_Get(id);
  if (!s || s->texture < 0) return;
  if (setStates)
    for (int entry : {1, 8, 21, 13, 12, 5, 25}) GR_D3D_SetRenderState(entry, 0);
  float r[4];
  GR_AppSurface_FitRect((float)s->width, (float)s->height, x, y, w, h, keepAspect, r);
  GR_Surface_DrawStretched(id, r[0], r[1], r[2], r[3], 0xFFFFFF, 1.0f);
  GraphicsFlush();
  if (setStates) {
    GR_AppSurface_SetInfo(s->width, s->height, true);
    CRenderStateCache_ForceFlush();
  }
}

void GR_SetGuiViewMatrix() {
  float W = (float)BackW(), H = (float)BackH();
  float gw = g_Gui.width >= 0 ? (float)g_Gui.width : W;
  float gh = g_Gui.height >= 0 ? (float)g_Gui.height : H;
  int l = 0, t = 0, r = 0, b = 0;
  GR_AppSurface_GetDisplayRect(&l, &t, &r, &b);
  float rw = (float)(r - l), rh = (float)(b - t);
  if (rw <= 0 || rh <= 0) {
    rw = W;
    rh = H;
    l = t = 0;
  }
  float sx, sy, ox, oy;
  if (!g_Gui.maximise) {
    sx = g_Gui.width < 0 || gw == 0 ? 1.0f : rw / gw;
    sy = g_Gui.height < 0 || gh == 0 ? 1.0f : rh / gh;
    // GUI (0, 0) on the display rectangle's top-left corner, the window's centre being the
    // projection's origin. Centring the rectangle instead put the GUI a pixel below the room's picture
    // when the letterbox margin is odd or under a pixel (854 x 480 in 1920 x 1080): a GUI that covers
    // the whole screen left the window's top row of the room showing.
    ox = (float)l - std::floor(W * 0.5f);
    oy = (float)t - std::floor(H * 0.5f);
  } else {
    ox = -std::floor(W * 0.5f) + (g_Gui.offsetX != 2147483648.0f ? g_Gui.offsetX : 0.0f);
    oy = -std::floor(H * 0.5f) + (g_Gui.offsetY != 2147483648.0f ? g_Gui.offsetY : 0.0f);
    sx = g_Gui.scaleX;
    sy = g_Gui.scaleY;
  }
  Matrix m;
  Matrix_Identity(&m);
  m.m[0] = sx;
  m.m[5] = sy;
  m.m[12] = ox;
  m.m[13] = oy;
  m.m[14] = 1;
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, m);
  float* inv = g_Gui.inverse;
  for (int i = 0; i < 16; i++) inv[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  inv[0] = 1 / sx;
  inv[5] = 1 / sy;
  inv[12] = -(W * 0.5f + ox) / sx;
  inv[13] = -(H * 0.5f + oy) / sy;
  inv[14] = -1;
  // A maximise scale of 0 (or NaN) divides to infinity: the bounds stop at a billion.
  g_Gui.bounds[0] = GR_BoundInt(std::floor((-W / 2 - ox) / sx));
  g_Gui.bounds[2] = GR_BoundInt(std::ceil((W / 2 - ox) / sx));
  g_Gui.bounds[1] = GR_BoundInt(std::floor((-H / 2 - oy) / sy));
  g_Gui.bounds[3] = GR_BoundInt(std::ceil((H / 2 - oy) / sy));
  // Sprites drawn in GUI coordinates are culled against what the GUI shows, not the last room view
  // (a negative scale mirrors the GUI and swaps the bounds).
  const int32_t* gb = g_Gui.bounds;
  float gx1 = (float)std::min(gb[0], gb[2]), gx2 = (float)std::max(gb[0], gb[2]);
  float gy1 = (float)std::min(gb[1], gb[3]), gy2 = (float)std::max(gb[1], gb[3]);
  GR_SetViewBounds(gx1, gy1, gx2 - gx1, gy2 - gy1, 0);
  GR_MarkViewMatricesDirty();
}

void GR_BeginGuiPass() {
  int W = BackW(), H = BackH();
  GR_D3D_SetViewport(0, 0, W, H);
  Matrix p;
  Matrix_BuildOrtho(&p, (float)W, -(g_Transform.verticalSign * (float)H), 1.0f, 32000.0f);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, p);
  GR_SetGuiViewMatrix();
}

void GR_Window_FitToRoom() {
  CRoom* room = CurrentRoom;
  if (!room) return;
  int w = room->width, h = room->height;
  if (room->viewsEnabled) {
    w = h = 0;
    for (int i = 0; i < ROOM_VIEW_COUNT; i++) {
      CView* v = room->views[i];
      if (!v || !v->visible) continue;
      w = std::max(w, GR_BoundInt((double)v->xport + v->wport));
      h = std::max(h, GR_BoundInt((double)v->yport + v->hport));
    }
    w = std::max(w, 8);
    h = std::max(h, 8);
  }
  // Without a known display size the window stops at the largest texture side.
  w = std::min(w, Display_GetWidth() > 0 ? Display_GetWidth() : 16384);
  h = std::min(h, Display_GetHeight() > 0 ? Display_GetHeight() : 16384);
  if (w != GR_Window_GetWidth() || h != GR_Window_GetHeight()) GR_Window_SetSize(w, h);
}

void RoomDraw_Reset(int32_t width, int32_t height) {
  g_AppSurface = AppSurfaceState();
  g_AppSurface.width = width;
  g_AppSurface.height = height;
  g_Gui = GuiState();
  g_InGuiPass = false;
  DrawingInstance = nullptr;
  g_ViewCurrent = 0;
}

void DrawRoom(CInstance*) { DrawRoom(); }

void DrawRoom() {
  ProfilerSection section(kProfileDrawRoom);
  CRoom* room = CurrentRoom;
  AppSurfaceState& app = g_AppSurface;
  // The size comes from the game's header, which loads after start-up set the state.
  if (app.width <= 0 || app.height <= 0) {
    app.width = g_GameHeader.windowWidth > 0 ? g_GameHeader.windowWidth : BackW();
    app.height = g_GameHeader.windowHeight > 0 ? g_GameHeader.windowHeight : BackH();
  }
  // Application-surface upkeep.
  if (app.enabled) {
    if (!app.enabledLastFrame && app.restoreWidth > 0 && app.restoreHeight > 0) {
      app.width = app.restoreWidth;
      app.height = app.restoreHeight;
    }
    if (app.id < 0 || !GR_Surface_Exists(app.id)) {
      app.id = APP_SURFACE_NONE;
      int32_t id = GR_Surface_Create(app.width, app.height, -1);
      app.id = id < 0 ? APP_SURFACE_NONE : id;
      if (id >= 0) GR_AppSurface_SetInfo(app.width, app.height, true);
    }
    if (app.resizePending) {
      app.resizePending = false;
      if (GR_Surface_Resize(app.id, app.resizeWidth, app.resizeHeight)) {
        app.width = app.resizeWidth;
        app.height = app.resizeHeight;
      }
    }
  } else {
    app.width = BackW();
    app.height = BackH();
    if (GR_Surface_Exists(app.id)) GR_Surface_Free(app.id, true);
    app.id = APP_SURFACE_NONE;
    GR_AppSurface_SetInfo(0, 0, false);
  }
  app.enabledLastFrame = app.enabled;
  bool surfaceOn = app.enabled && GR_Surface_Exists(app.id);

  GR_D3D_SetViewport(0, 0, BackW(), BackH());
  SetView(0, 0, (float)BackW(), (float)BackH(), 0);
  app.portScaleX = app.portScaleY = 1.0f;

  int32_t whole[4];
  CurrentRect(whole);
  // Only the application surface leaves the back buffer free to clear: without it the room is drawn
  // straight into the back buffer, and a clear before the post-draw would wipe it.
  bool clearPending = room && room->clearDisplayBuffer && surfaceOn;
  if (RoomDraw_PerformEventWithClear(whole, EV_DRAW, SUB_PRE, clearPending)) clearPending = false;
  if (CurrentRoom != room) return;

  if (surfaceOn) GR_Surface_SetTarget(0, app.id);
  RoomDraw_UpdateViews();

  if (room && room->viewsEnabled) {
    if (room->clearViewBackground) ClearToWindowColour();
    for (int i = 0; i < ROOM_VIEW_COUNT && CurrentRoom == room; i++) {
      g_ViewCurrent = i;
      CView* v = room->views[i];
      if (!v || !v->visible) continue;
      float savedX = app.portScaleX, savedY = app.portScaleY;
      bool ownSurface = false;
      CSurface* vs = v->surfaceId != -1 ? GR_Surface_Get(v->surfaceId) : nullptr;
      if (vs) {
        GraphicsFlush();
        ownSurface = GR_Surface_SetTarget(0, v->surfaceId);
        GR_D3D_SetViewport(0, 0, vs->width, vs->height);
      } else {
        GR_D3D_SetViewport(
            GR_BoundInt((double)v->xport * app.portScaleX), GR_BoundInt((double)v->yport * app.portScaleY),
            GR_BoundInt((double)v->wport * app.portScaleX), GR_BoundInt((double)v->hport * app.portScaleY));
      }
      // The layer mode looks through the view's camera.
      if (!LayerViews_BeginView(v)) SetView(v->xview, v->yview, v->wview, v->hview, v->angle);
      int32_t rect[4];
      CurrentRect(rect);
      DrawTheRoom(rect);
      if (ownSurface) GR_Surface_ResetTarget();
      if (g_GameHeader.layerMode) LayerViews_EndView();
      app.portScaleX = savedX;
      app.portScaleY = savedY;
    }
    GraphicsFlush();
  } else if (room) {
    g_ViewCurrent = 0;
    GraphicsFlush();
    GR_D3D_SetViewport(0, 0, app.width, app.height);
    if (!g_GameHeader.layerMode ||
        !RoomDraw_SetDefaultCameraView(0, 0, (float)room->width, (float)room->height, 0))
      SetView(0, 0, (float)room->width, (float)room->height, 0);
    int32_t rect[4];
    CurrentRect(rect);
    DrawTheRoom(rect);
  }
  // A draw event that replaced the room ends the pass, with the application surface popped.
  if (surfaceOn) GR_Surface_ResetTarget();
  if (CurrentRoom != room) return;

  bool saved3D = GR_Is3DMode();
  // Switching 3D mode changes the perspective flag; the frame puts it back after the cursor.
  bool perspective = g_Switches.perspective;
  GR_Set3DMode(false);
  GR_D3D_SetViewport(0, 0, BackW(), BackH());
  SetView(0, 0, (float)BackW(), (float)BackH(), 0);
  float keptX = app.portScaleX, keptY = app.portScaleY;
  app.portScaleX = app.portScaleY = 1.0f;
  // The pending clear is left out when nothing could show it: no post-draw handler draws on the back
  // buffer and the application surface's copy is about to cover every pixel of it.
  // Letterboxed, only the bars beside the copy need the colour.
  int32_t covered[4] = {};
  bool copyCovers = clearPending && surfaceOn && app.drawAutomatically && GR_Surface_StackDepth() == 0 &&
                    !AnyObjectHasEvent(EV_DRAW, SUB_POST) && CopyCovers(app, covered);
  bool hidden =
      copyCovers && covered[0] == 0 && covered[1] == 0 && covered[2] == BackW() && covered[3] == BackH();
  if (clearPending && !hidden) {
    if (copyCovers)
      GR_D3D_ClearOutside(GR_Window_GetColour() & 0xFFFFFF, covered);
    else
      ClearToWindowColour();
  }
  CurrentRect(whole);
  RoomDraw_PerformEvent(whole, EV_DRAW, SUB_POST);
  if (CurrentRoom != room) return;

  if (GR_Surface_StackDepth() != 0) {
    Error_Show("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
    return;
  }
  app.portScaleX = keptX;
  app.portScaleY = keptY;
  if (app.drawAutomatically && surfaceOn)
    GR_AppSurface_DrawToWindow(app.id, 0, 0, (float)BackW(), (float)BackH(), g_D3D.keepAspect,
                               g_D3D.interpolate, true);

  GR_Set3DMode(false);
  GR_SetDepth(0);

  g_InGuiPass = true;
  GR_BeginGuiPass();
  for (int32_t sub : {SUB_GUI_BEGIN, SUB_GUI, SUB_GUI_END}) {
    RoomDraw_PerformEvent(g_Gui.bounds, EV_DRAW, sub);
    if (CurrentRoom != room) break;
  }
  g_InGuiPass = false;

  if (CSprite* cursor = Sprite_Data(g_RunnerGlobals.cursorSprite)) {
    Matrix t;
    Matrix_Identity(&t);
    t.m[12] = -BackW() * 0.5f;
    t.m[13] = -BackH() * 0.5f;
    t.m[14] = 16000.0f;
    GR_D3D_SetMatrix(GR_MATRIX_VIEW, t);
    bool cull = GR_IsOrthographic();
    GR_SetOrthographic(true);
    // At device 0's mouse in the frame's input state, where mouse_x is (played-back input moves it).
    int32_t mx = 0, my = 0;
    IO_DeviceMouseWindow(0, &mx, &my);
    cursor->SpriteDraw(FrameStep_StepCounter(), (float)mx, (float)my, 1, 1, 0, 0xFFFFFF, 1);
    GR_SetOrthographic(cull);
  }
  GR_Set3DMode(saved3D);
  GR_SetPerspective(perspective);
  g_ViewCurrent = 0;
}
