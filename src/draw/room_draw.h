// The room drawing pass: once a frame DrawRoom keeps the application surface alive and sized, moves
// the views that follow an instance, draws the room per visible view (legacy depth order of
// instances, tiles and particles), runs the draw events of every sub-kind at their fixed points,
// copies the application surface to the back buffer (letterboxed), runs the GUI events in window
// coordinates and draws the cursor sprite.
#pragma once
#include <cstdint>

class CInstance;

struct AppSurfaceState {
  bool enabled = true, enabledLastFrame = true, drawAutomatically = true;
  int32_t id = (int32_t)0xFEEEDEAD;
  int32_t width = 854, height = 480;
  int32_t restoreWidth = -1, restoreHeight = -1;
  int32_t resizeWidth = -1, resizeHeight = -1;
  bool resizePending = false;
  float portScaleX = 1.0f, portScaleY = 1.0f;
};
extern AppSurfaceState g_AppSurface;

struct GuiState {
  int32_t width = -1, height = -1;
  bool maximise = false;
  float offsetX = 2147483648.0f, offsetY = 2147483648.0f;
  float scaleX = 1.0f, scaleY = 1.0f;
  float inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int32_t bounds[4] = {0, 0, 0, 0};  // the visible GUI rectangle x1, y1, x2, y2
};
extern GuiState g_Gui;

extern bool g_InGuiPass;
extern CInstance* DrawingInstance;
extern int32_t g_ViewCurrent;

// Start-up: application-surface and GUI state, the surface table, the camera manager.
void GR_Draw_Init();
// Draws the room (the frame step's draw phase and the redraw of the sleep action).
void DrawRoom();
// The legacy form the runner calls; the active list is the current room's.
void DrawRoom(CInstance* activeHead);
void DrawTheRoom(const int32_t rect[4]);
void RoomDraw_UpdateViews();
void RoomDraw_PerformEvent(const int32_t rect[4], int32_t kind, int32_t sub);
bool RoomDraw_PerformEventWithClear(const int32_t rect[4], int32_t kind, int32_t sub, bool clearFirst);
// The letterboxed (or pillarboxed) rectangle a w x h surface takes in a W x H window (x, y, w, h).
void GR_AppSurface_FitRect(float surfaceW, float surfaceH, float x, float y, float w, float h,
                           bool keepAspect, float out[4]);
// The pixels (left, top, right, bottom) the application surface's copy into r (x, y, w, h, as
// GR_AppSurface_FitRect gives it) writes whatever the rounding; false when that is none.
bool GR_AppSurface_CopyCovered(const float r[4], int32_t covered[4]);
void GR_AppSurface_DrawToWindow(int32_t id, float x, float y, float w, float h, bool keepAspect,
                                bool interpolate, bool setStates);
void GR_BeginGuiPass();
void GR_SetGuiViewMatrix();
void GR_Window_FitToRoom();
// The application-surface and GUI state back to their start values (start-up, restart, tests).
void RoomDraw_Reset(int32_t width, int32_t height);
// The order in which the pass visits instances (i), tiles (t) and particle depths (p); the depth
// merge as a pure function over descending depth lists (ties: an instance before a tile, a particle
// depth before a tile but after an instance).
struct DepthMergeItem {
  char kind;
  int32_t index;
};
int32_t RoomDraw_MergeOrder(const float* instanceDepths, int32_t ni, const float* tileDepths, int32_t nt,
                            const float* particleDepths, int32_t np, DepthMergeItem* out);
// Particles: the depths of the automatic particle systems and drawing at one; null draws none.
struct RoomDrawParticleHooks {
  float (*maxDrawDepth)();
  float (*nextDrawDepth)(float after);
  void (*drawAtDepth)(float depth);
};
void RoomDraw_SetParticleHooks(const RoomDrawParticleHooks* hooks);
// The table as installed (every member null until then).
const RoomDrawParticleHooks& RoomDraw_ParticleHooks();
