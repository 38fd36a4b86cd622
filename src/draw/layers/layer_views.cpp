// Views in the layer mode: every room view owns a camera, made from the view record when the room
// loads and copied for each running room; the drawing pass makes a view's camera active for the
// view, and whole-target set-ups go through the default camera.
#include "draw/layers/layer_views.h"

#include "gamedata/game_header.h"
#include "gfx/transform.h"
#include "world/room.h"
#include "draw/camera.h"

// Copies the view's rectangle, speeds, borders, followed object and angle into a new camera and
// returns its id, or -1 when the view is null or no camera could be made.
int32_t LayerViews_CameraFromView(const CView* v) {
  if (!v) return -1;
  CCamera* c = g_CameraManager.CreateCamera();
  if (!c) return -1;
  c->viewX = v->xview, c->viewY = v->yview, c->viewW = v->wview, c->viewH = v->hview;
  c->speedX = float(v->hspeed), c->speedY = float(v->vspeed);
  c->borderX = float(v->hborder), c->borderY = float(v->vborder);
  c->target = v->objectToFollow;
  c->angle = v->angle;
  // Build2D takes the centre, not the corner: a view at (100, 50) of 640 by 480 gives (420, 290).
  c->Build2D(c->viewX + c->viewW / 2, c->viewY + c->viewH / 2);
  return c->id;
}

int32_t LayerViews_CopyCamera(int32_t id) {
  CCamera* src = g_CameraManager.GetCamera(id);
  if (!src) return -1;
  // The source is copied by value first, so src is not read again once the manager has created
  // another camera.
  CCamera copy = *src;
  CCamera* c = g_CameraManager.CreateCamera();
  if (!c) return -1;
  int32_t newId = c->id;
  *c = copy;
  // The whole-object assignment also overwrote the id, so the one the manager gave is put back.
  c->id = newId;
  return newId;
}

void LayerViews_TakeCameras(CRoom* room, const CRoom* source, int32_t listed) {
  if (!room || !g_GameHeader.layerMode) return;
  // A source room takes precedence over `listed`; without one, view k gets a camera only while k
  // is below `listed`.
  for (int32_t k = 0; k < ROOM_VIEW_COUNT; k++)
    room->views[k]->cameraId = source       ? LayerViews_CopyCamera(source->views[k]->cameraId)
                               : k < listed ? LayerViews_CameraFromView(room->views[k])
                                            : -1;
  room->ownsViewCameras = true;
}

void LayerViews_FreeCameras(CRoom* room) {
  // The ownership flag makes a second call do nothing, and a room that only borrows its cameras
  // deletes none.
  if (!room || !room->ownsViewCameras) return;
  for (CView* v : room->views) {
    if (v->cameraId != g_DefaultCameraId) g_CameraManager.DeleteCamera(v->cameraId);
    v->cameraId = -1;
  }
  room->ownsViewCameras = false;
}

bool LayerViews_BeginView(const CView* v) {
  if (!g_GameHeader.layerMode || !v) return false;
  g_CameraManager.SetActiveById(v->cameraId);
  CCamera* c = g_CameraManager.GetActiveCamera();
  if (!c) return false;
  // The id is kept because the pointer may dangle after the begin script has run.
  const int32_t id = c->id;
  c->RunBeginScript();
  // The script may have destroyed the camera: the view then shows its own rectangle.
  c = g_CameraManager.GetCamera(id);
  if (!c) return false;
  c->Apply();
  return true;
}

void LayerViews_EndView() {
  // The end script runs while its camera is still the active one.
  if (CCamera* c = g_CameraManager.GetActiveCamera()) c->RunEndScript();
  g_CameraManager.SetActive(nullptr);
}

bool LayerViews_CameraCorners(const CView* v, double corners[4][2]) {
  CCamera* c = v ? g_CameraManager.GetCamera(v->cameraId) : nullptr;
  if (!c) return false;
  // Clip-space corners in order round the rectangle; the inverse matrix takes them back to room
  // coordinates.
  const float clip[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; i++) {
    Vec3 p = Matrix_TransformPoint(c->invViewProj, {clip[i][0], clip[i][1], 0});
    corners[i][0] = p.x;
    corners[i][1] = p.y;
  }
  return true;
}

void LayerViews_UpdateCameras(CRoom* room) {
  if (!g_GameHeader.layerMode || !room || !room->viewsEnabled) return;
  for (CView* v : room->views)
    if (v->visible)
      if (CCamera* c = g_CameraManager.GetCamera(v->cameraId)) c->Update();
}

bool RoomDraw_SetDefaultCameraView(float x, float y, float w, float h, float angle) {
  CCamera* c = g_CameraManager.GetCamera(g_DefaultCameraId);
  if (!c) return false;
  c->viewX = x, c->viewY = y, c->viewW = w, c->viewH = h, c->angle = angle;
  // The camera keeps its kind of projection; only rectangle and angle change.
  if (c->is2D)
    c->Build2D(x + w / 2, y + h / 2);
  else
    c->Build3D(x + w / 2, y + h / 2);
  g_CameraManager.SetActive(c);
  c->Apply();
  return true;
}
