// Cameras: a view and a projection matrix with the rectangle, following rules and scripts that make
// them, and the one manager that hands out ids, tracks the active camera and saves every camera into
// a saved game.
#pragma once
#include <cstdint>

#include "gfx/matrix.h"

class IValueStream;
class CInstance;

class CCamera {
 public:
  int32_t id = -1;
  Matrix proj, view, viewProj, invProj, invView, invViewProj;
  float viewX = 0, viewY = 0, viewW = 0, viewH = 0;
  float speedX = 0, speedY = 0, borderX = 0, borderY = 0, angle = 0;
  int32_t target = -1, beginScript = -1, endScript = -1, updateScript = -1;
  bool is2D = true, viewChanged = false;

  CCamera();
  void SetViewMat(const Matrix& m);
  void SetProjMat(const Matrix& m);
  void Build2D(float cx, float cy);
  void Build3D(float cx, float cy);
  // Rebuilds from the rectangle's centre, 3D when the projection is a perspective one.
  void Rebuild();
  void Apply();
  void Update();
  void RunBeginScript();
  void RunEndScript();
  void RunScript(int32_t script);

 private:
  void Recompute();
};

class CCameraManager {
 public:
  void Reset();
  CCamera* CreateCamera();
  int32_t FindIndex(int32_t id);
  CCamera* GetCamera(int32_t id);
  void SetActiveById(int32_t id);
  CCamera* GetActiveCamera() const { return active; }
  void SetActive(CCamera* c) { active = c; }
  void DeleteCamera(int32_t id);
  void CreateScriptInstance();
  void DestroyScriptInstance();
  CInstance* ScriptInstance() const { return scriptInstance; }
  bool Save(IValueStream* buffer);
  // Replaces every camera with those of the stream; false when the stream ends early (what was
  // read stays).
  bool Load(IValueStream* buffer);
  void Destroy();
  int32_t Count() const { return count; }
  CCamera* At(int32_t i) const { return i >= 0 && i < count ? cameras[i] : nullptr; }
  int32_t NextId() const { return nextId; }

 private:
  void Append(CCamera* c);
  int32_t nextId = 0;
  CCamera* active = nullptr;
  CInstance* scriptInstance = nullptr;
  CCamera** cameras = nullptr;
  int32_t capacity = 0, count = 0, lastIndex = 0;
};

extern CCameraManager g_CameraManager;
// Whether the layer mode is on and the active camera is not a plain 2D one: sprites are then drawn
// even when they lie outside the view's culling rectangle.
bool Camera_ActiveNot2D();
extern int32_t g_DefaultCameraId;

// General 4 x 4 inverse in place; a singular matrix is left as it was.
void Matrix_InvertInPlace(Matrix* m);
void Camera_CreateDefault();
// The camera section of a saved game.
bool CameraManager_Save(IValueStream* buffer);
bool CameraManager_Load(IValueStream* buffer);
// Scripts that cameras run: the runner's script runner, replaceable by tests.
typedef void (*CameraScriptRunner)(int32_t script, CInstance* self);
void Camera_SetScriptRunner(CameraScriptRunner runner);
