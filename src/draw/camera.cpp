/*
 * Keeps the game's cameras and turns each one's view and projection matrices into the current view
 * and the device matrices. Update moves a camera by its script, its target or a pending change,
 * and Rebuild makes new matrices from the view rectangle; the matrix setters refresh the inverses
 * and the 2D flag, and Apply sends the result to the device. The manager owns the cameras in an
 * array ordered by ascending id, which its lookup depends on. Save and Load must read and write
 * the same fields in the same order.
 */
#include "draw/camera.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/value.h"
#include "core/value_serialise.h"
#include "gamedata/game_header.h"
#include "gfx/transform.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/script.h"
#include "draw/follow.h"

CCameraManager g_CameraManager;
int32_t g_DefaultCameraId = -1;

bool Camera_ActiveNot2D() {
  const CCamera* c = g_CameraManager.GetActiveCamera();
  return g_GameHeader.layerMode && c && !c->is2D;
}

namespace {
constexpr float kDegToRad = 0.01745329238474369f;
constexpr int32_t kItemS32 = 6, kItemF32 = 8;

void RunWithRunner(int32_t script, CInstance* self) {
  RValue result;
  ValueSetUndefined(&result);
  Script_Execute(script, self, self, 0, &result, nullptr);
  ValueRelease(&result);
}
CameraScriptRunner s_runScript = RunWithRunner;

void Zero(Matrix* m) { std::memset(m->m, 0, sizeof m->m); }
}  // namespace

// Null brings back the default runner, so s_runScript can be called without a test.
void Camera_SetScriptRunner(CameraScriptRunner runner) { s_runScript = runner ? runner : RunWithRunner; }

// A matrix that cannot be inverted is left as it was.
void Matrix_InvertInPlace(Matrix* m) {
  Matrix out;
  if (Matrix_Invert(&out, *m)) *m = out;
}

CCamera::CCamera() {
  Matrix_Identity(&proj);
  Matrix_Identity(&view);
  Zero(&viewProj);
  Matrix_Identity(&invProj);
  Matrix_Identity(&invView);
  Zero(&invViewProj);
}

void CCamera::Recompute() {
  // View comes first because points are row vectors: a world point goes through the view, then the
  // projection.
  Matrix_Multiply(&viewProj, view, proj);
  Matrix inv;
  if (Matrix_Invert(&inv, viewProj)) invViewProj = inv;
  // NaN compares unequal to 0, so it counts as non-zero as wanted.
  const float* p = proj.m;
  const float* v = view.m;
  // The projection may only scale and shift, without mixing axes or dividing by depth (element
  // 11). View elements 2 and 6 being 0 means depth does not depend on x or y, so a turn about the
  // z axis still counts as 2D.
  is2D = p[1] == 0 && p[2] == 0 && p[4] == 0 && p[6] == 0 && p[8] == 0 && p[9] == 0 && p[11] == 0 &&
         v[2] == 0 && v[6] == 0;
}

void CCamera::SetViewMat(const Matrix& m) {
  // A singular matrix keeps the previous inverse.
  view = m;
  Matrix inv;
  if (Matrix_Invert(&inv, m)) invView = inv;
  Recompute();
}

void CCamera::SetProjMat(const Matrix& m) {
  proj = m;
  Matrix inv;
  if (Matrix_Invert(&inv, m)) invProj = inv;
  Recompute();
}

// The eye stands at z -16000 and looks towards 0, so depths 1 to 32000 cover z from -15999 to
// 16000. The angle turns the up vector: 0 gives (0, 1, 0) and 90 gives (-1, 0, 0).
void CCamera::Build2D(float cx, float cy) {
  float a = -angle * kDegToRad;
  Matrix v, p;
  Matrix_BuildLookAt(&v, {cx, cy, -16000.0f}, {cx, cy, 0.0f}, {std::sin(a), std::cos(a), 0.0f});
  Matrix_BuildOrtho(&p, viewW, viewH, 1.0f, 32000.0f);
  SetViewMat(v);
  SetProjMat(p);
}

void CCamera::Build3D(float cx, float cy) {
  float a = -angle * kDegToRad;
  Matrix v, p;
  // The eye distance equals the view width, so a wider view moves the eye back from the z 0 plane.
  Matrix_BuildLookAt(&v, {cx, cy, -viewW}, {cx, cy, 0.0f}, {std::sin(a), std::cos(a), 0.0f});
  Matrix_BuildPerspective(&p, 1.0f, -(viewH / viewW), 1.0f, 32000.0f);
  SetViewMat(v);
  SetProjMat(p);
}

// Works from the centre: a view at x 100 and 640 wide is centred on 420. Element 11 of the present
// projection tells perspective from orthographic, so the kind of projection is kept.
void CCamera::Rebuild() {
  float cx = viewX + viewW * 0.5f, cy = viewY + viewH * 0.5f;
  if (proj.m[11] != 0)
    Build3D(cx, cy);
  else
    Build2D(cx, cy);
}

void CCamera::Apply() {
  float x, y, w, h, ang;
  // The rectangle comes from the matrices, not from viewX and the other fields, so matrices set
  // directly count too. The midpoints of opposite clip edges are taken back to world space, and
  // their distances are the width and height.
  if (proj.m[11] == 0) {
    Vec3 a = Matrix_TransformPoint(invViewProj, {-1, 0, 0});
    Vec3 b = Matrix_TransformPoint(invViewProj, {1, 0, 0});
    Vec3 c = Matrix_TransformPoint(invViewProj, {0, -1, 0});
    Vec3 d = Matrix_TransformPoint(invViewProj, {0, 1, 0});
    float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    w = std::sqrt(dx * dx + dy * dy + dz * dz);
    float vx = d.x - c.x, vy = d.y - c.y, vz = d.z - c.z;
    h = std::sqrt(vx * vx + vy * vy + vz * vz);
    // The translation of the inverse view is the eye position, which is the centre of the view.
    float cx = invView.m[12], cy = invView.m[13];
    x = cx - w / 2;
    y = cy - h / 2;
    Vec3 n;
    Vec3_NormalizeTo({vx, vy, vz}, &n);
    // Rounding can push n.y just past 1, where acos would return NaN. acos covers only half a
    // turn, so the sign of n.x picks the other half: (1, 0) gives 90 degrees and (-1, 0) gives
    // 270.
    float t = std::acos(std::fmax(-1.0f, std::fmin(1.0f, n.y)));
    if (n.x < 0) t = 6.2831855f - t;
    ang = t * 360.0f / 6.2831855f;
  } else {
    // A perspective view has no single rectangle, so the whole room stands in for it, or 1 by 1
    // without a room.
    x = 0;
    y = 0;
    w = CurrentRoom ? (float)CurrentRoom->width : 1.0f;
    h = CurrentRoom ? (float)CurrentRoom->height : 1.0f;
    ang = 0;
  }
  g_Transform.currentView[0] = x;
  g_Transform.currentView[1] = y;
  g_Transform.currentView[2] = w;
  g_Transform.currentView[3] = h;
  g_Transform.currentView[4] = ang;
  GR_SetViewBounds(x, y, w, h, ang);
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, view);
  // The device's y runs down the screen: the projection is multiplied on the right by
  // diag(1, -1, 1, 1), which (row vectors, row-major storage) negates its column 1, so a script
  // projection's y translation and rotation flip with it.
  Matrix p = proj;
  // Only the copy is flipped; proj and its inverse keep the values that were set.
  if (g_Transform.verticalSign != -1.0f)
    for (int r = 0; r < 4; r++) p.m[r * 4 + 1] = -p.m[r * 4 + 1];
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, p);
}

// An update script takes over completely, then a target to follow, and only a camera with neither
// looks at viewChanged. If the target has no instance, the view stays where it is.
void CCamera::Update() {
  if (updateScript != -1) {
    RunScript(updateScript);
    return;
  }
  if (target < 0) {
    if (viewChanged) Rebuild();
    return;
  }
  CInstance* inst = Follow_FindTarget(target, true);
  if (!inst) return;
  float rw = CurrentRoom ? (float)CurrentRoom->width : 1.0f;
  float rh = CurrentRoom ? (float)CurrentRoom->height : 1.0f;
  viewX = Follow_Axis(inst->x, viewX, viewW, borderX, speedX, rw);
  viewY = Follow_Axis(inst->y, viewY, viewH, borderY, speedY, rh);
  Rebuild();
}

void CCamera::RunBeginScript() { RunScript(beginScript); }
void CCamera::RunEndScript() { RunScript(endScript); }

void CCamera::RunScript(int32_t script) {
  if (script == -1) return;
  CInstance* self = g_CameraManager.ScriptInstance();
  if (!self) return;
  int32_t saved = CurrentEventObject;
  // The event object carries the camera's id while the script runs. The old value is put back
  // because the call may come in the middle of another event.
  CurrentEventObject = id;
  s_runScript(script, self);
  CurrentEventObject = saved;
}

// ---------------------------------------------------------------------------------------------
// The manager

void CCameraManager::Reset() {
  for (int32_t i = 0; i < count; i++) delete cameras[i];
  count = 0;
  nextId = 0;
  active = nullptr;
  DestroyScriptInstance();  // forgetting it without freeing would leak it on a restart
  lastIndex = 0;
}

// Takes ownership of the camera. Capacity goes 8, 16, 32; realloc suits the array because it holds
// plain pointers.
void CCameraManager::Append(CCamera* c) {
  if (count == capacity) {
    int32_t cap = capacity ? capacity * 2 : 8;
    CCamera** grown = (CCamera**)std::realloc(cameras, sizeof(CCamera*) * cap);
    if (!grown) std::abort();
    cameras = grown;
    capacity = cap;
  }
  cameras[count++] = c;
}

CCamera* CCameraManager::CreateCamera() {
  CCamera* c = new CCamera();
  c->id = nextId;
  // Stops at the limit, since going past it would overflow a signed integer.
  if (nextId < INT32_MAX) nextId++;
  Append(c);
  return c;
}

// Tries the last hit first, as lookups tend to repeat. The remembered index is checked against the
// id, so an outdated one only costs a scan.
int32_t CCameraManager::FindIndex(int32_t id) {
  if (lastIndex >= 0 && lastIndex < count && cameras[lastIndex] && cameras[lastIndex]->id == id)
    return lastIndex;
  for (int32_t i = 0; i < count; i++) {
    if (!cameras[i]) continue;
    if (cameras[i]->id == id) {
      lastIndex = i;
      return i;
    }
    // Ids ascend, so the search can stop early: among 0, 2 and 5, looking for 3 ends at 5.
    if (cameras[i]->id > id) return -1;
  }
  return -1;
}

CCamera* CCameraManager::GetCamera(int32_t id) {
  int32_t i = FindIndex(id);
  return i < 0 ? nullptr : cameras[i];
}

void CCameraManager::SetActiveById(int32_t id) {
  if (id == -1) {
    active = nullptr;
    return;
  }
  // An unknown id leaves the active camera as it is; only -1 clears it.
  if (CCamera* c = GetCamera(id)) active = c;
}

void CCameraManager::DeleteCamera(int32_t id) {
  int32_t i = FindIndex(id);
  if (i < 0) return;
  // Cleared before the delete so that active does not point to freed memory.
  if (active == cameras[i]) active = nullptr;
  delete cameras[i];
  // Closes the gap and keeps the order: removing index 1 of 5 moves three pointers.
  std::memmove(cameras + i, cameras + i + 1, sizeof(CCamera*) * (count - i - 1));
  count--;
  lastIndex = 0;
}

void CCameraManager::CreateScriptInstance() {
  if (!scriptInstance) scriptInstance = new CInstance(0, 0, 0, -1, false);
}

void CCameraManager::DestroyScriptInstance() {
  delete scriptInstance;
  scriptInstance = nullptr;
}

void CCameraManager::Destroy() {
  Reset();
  std::free(cameras);
  cameras = nullptr;
  capacity = 0;
}

namespace {
// Writing goes on after a failure, but ok stays false, so Save needs to test it only once.
struct Out {
  IValueStream* b;
  bool ok = true;
  void S32(int32_t n) {
    RValue v;
    ValueMakeReal(&v, n);
    if (b->Write(kItemS32, &v) != 0) ok = false;
  }
  void F32(float f) {
    RValue v;
    ValueMakeReal(&v, f);
    if (b->Write(kItemF32, &v) != 0) ok = false;
  }
  void Mat(const Matrix& m) {
    for (float f : m.m) F32(f);
  }
};
// After the first failed read every further item is 0 and the stream is not touched, so Load can
// read a whole camera before testing ok.
struct In {
  IValueStream* b;
  bool ok = true;
  double Item(int32_t type) {
    RValue v;
    ValueSetUndefined(&v);
    if (!ok || b->Read(type, &v) < 0) {
      ok = false;
      return 0;
    }
    double d = ValueKind(&v) == VALUE_INT32 ? v.v32 : v.real;
    ValueRelease(&v);
    return d;
  }
  int32_t S32() { return (int32_t)Item(kItemS32); }
  float F32() { return (float)Item(kItemF32); }
  void Mat(Matrix* m) {
    for (float& f : m->m) f = F32();
  }
};
}  // namespace

bool CCameraManager::Save(IValueStream* buffer) {
  Out o{buffer};
  o.S32(count);
  for (int32_t i = 0; i < count; i++) {
    CCamera* c = cameras[i];
    // An empty slot is written as a lone 0, which Load skips.
    o.S32(c ? 1 : 0);
    if (!c) continue;
    o.S32(c->id);
    o.Mat(c->proj);
    o.Mat(c->view);
    o.Mat(c->viewProj);
    o.Mat(c->invProj);
    o.Mat(c->invView);
    o.Mat(c->invViewProj);
    for (float f :
         {c->viewX, c->viewY, c->viewW, c->viewH, c->speedX, c->speedY, c->borderX, c->borderY, c->angle})
      o.F32(f);
    for (int32_t n : {c->target, c->beginScript, c->endScript, c->updateScript}) o.S32(n);
    o.S32(c->is2D ? 1 : 0);
    o.S32(c->viewChanged ? 1 : 0);
  }
  return o.ok;
}

bool CCameraManager::Load(IValueStream* buffer) {
  // By position: loaded ids need not be ascending, and the id lookup stops at a larger id.
  for (int32_t i = 0; i < count; i++) {
    // Unlike Reset, this keeps nextId and the script instance. The active camera is cleared
    // because its object goes away.
    if (active == cameras[i]) active = nullptr;
    delete cameras[i];
  }
  count = 0;
  lastIndex = 0;
  In r{buffer};
  int32_t n = r.S32();
  for (int32_t i = 0; i < n && r.ok; i++) {
    if (r.S32() <= 0) continue;
    CCamera* c = new CCamera();
    c->id = r.S32();
    r.Mat(&c->proj);
    r.Mat(&c->view);
    r.Mat(&c->viewProj);
    r.Mat(&c->invProj);
    r.Mat(&c->invView);
    r.Mat(&c->invViewProj);
    for (float* f : {&c->viewX, &c->viewY, &c->viewW, &c->viewH, &c->speedX, &c->speedY, &c->borderX,
                     &c->borderY, &c->angle})
      *f = r.F32();
    for (int32_t* p : {&c->target, &c->beginScript, &c->endScript, &c->updateScript}) *p = r.S32();
    c->is2D = r.S32() != 0;
    c->viewChanged = r.S32() != 0;
    // A partly read camera is dropped, while those already appended stay, and the result is false.
    if (!r.ok) {
      delete c;
      break;
    }
    // -1 means no camera to SetActiveById, so a camera stored with it gets a fresh id.
    if (c->id == -1 && nextId < INT32_MAX) c->id = nextId++;
    // Keeps ids unique and ascending for the lookup: later cameras never repeat a loaded id.
    if (c->id >= nextId && c->id < INT32_MAX) nextId = c->id + 1;
    Append(c);
  }
  return r.ok;
}

void Camera_CreateDefault() { g_DefaultCameraId = g_CameraManager.CreateCamera()->id; }
bool CameraManager_Save(IValueStream* buffer) { return g_CameraManager.Save(buffer); }
bool CameraManager_Load(IValueStream* buffer) { return g_CameraManager.Load(buffer); }
