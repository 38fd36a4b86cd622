// Views in the layer mode: one camera per room view (made from the view record for a template,
// copied for a running room, deleted with the room that made it), applied by the drawing pass for
// its view; whole-target set-ups through the default camera.
#pragma once
#include <cstdint>

class CRoom;
struct CView;

// A new camera looking at the view's rectangle, following its object with its borders and speeds.
int32_t LayerViews_CameraFromView(const CView* view);
// A copy of a camera under a new id; -1 when the camera does not exist.
int32_t LayerViews_CopyCamera(int32_t id);
// Layer mode only: the room's views get cameras, made from the first `listed` views (the views the
// room's data lists; the others get none) when there is no source, or copied from the source room's
// views; the room then owns them.
void LayerViews_TakeCameras(CRoom* room, const CRoom* source, int32_t listed = 8);  // 8: every view slot
// Deletes the cameras the room owns (a room read from a save owns the loaded cameras its views
// name); the default camera is never freed with a room, even when a damaged save names it.
void LayerViews_FreeCameras(CRoom* room);
// The view's camera becomes active, runs its begin script and is applied; false without one (the
// caller then sets the view directly).
bool LayerViews_BeginView(const CView* view);
// The active camera's end script; no camera is active afterwards.
void LayerViews_EndView();
// The corners of what the view's camera shows, in room coordinates, going round the rectangle (from
// the camera's inverse view-projection, so a turned camera gives a turned rectangle); false when the
// view has no camera.
bool LayerViews_CameraCorners(const CView* view, double corners[4][2]);
// Following and update scripts of the visible views' cameras (layer mode, views enabled).
void LayerViews_UpdateCameras(CRoom* room);
// The default camera looks at the rectangle and becomes active; false when it does not exist.
bool RoomDraw_SetDefaultCameraView(float x, float y, float w, float h, float angle);
