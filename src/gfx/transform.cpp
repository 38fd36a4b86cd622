/*
 * Keeps the view, projection and world matrices, the viewport, the view rectangle and the culling
 * rectangle, and passes matrix and viewport changes on to the Direct3D 9 device. View setup and
 * world transforms both end in GR_D3D_SetMatrix, which flushes queued drawing, stores the matrix,
 * rebuilds the combined products and then tells the device and the listener. World changes also
 * mark the culling rectangle stale, and GR_UpdateCullBounds recomputes it on demand. Without a
 * device the matrices stay as they are, while view bounds and the projection record still change.
 * Device start-up and release, single-pixel readback and the 3D, depth and orthographic switches
 * live here too.
 */
#include "gfx/transform.h"

#include <climits>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

#include "platform/d3dx/d3dx9.h"
#include "platform/window/window.h"
#include "core/memory_manager.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/device_calls.h"
#include "gfx/render_state.h"
#include "gfx/render_target.h"
#include "gfx/screen_copy.h"

using namespace d3d9;

// Starting from identity matters because GR_D3D_SetMatrix ignores calls without a device: reads
// and stack pushes made before then still get usable matrices.
GR_TransformState g_Transform = [] {
  GR_TransformState s;
  for (Matrix& m : s.matrices) Matrix_Identity(&m);
  return s;
}();

namespace {
GR_ProjectionRecord s_projection;
bool s_3d = false;
float s_depth = 0.0f;
// Set by the orthographic projection built-in; while set, sprites are drawn without culling.
bool s_ortho = false;
// Saved world matrices. s_top is the index of the newest one and -1 means empty, so the 51 slots
// are indexes 0 to 50.
Matrix s_stack[51];
int s_top = -1;
IDirect3DTexture9* s_fontTexture = nullptr;

// Indexed by the matrix number given to GR_D3D_SetMatrix, so the order must match the GR_MATRIX_
// values 0 to 2.
const D3DTRANSFORMSTATETYPE kTransformKinds[3] = {D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_WORLD};

void SetWorld(const Matrix& m) {
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, m);
  GR_MarkViewMatricesDirty();
}

// The new matrix goes on the right of the product. Points are row vectors here (translation sits
// in m[12] to m[14]), so it acts after the transforms already present: a scaling by 2 added after
// a translation by 10 moves the origin to 20.
void AddWorld(const Matrix& m) {
  Matrix out;
  Matrix_Multiply(&out, g_Transform.matrices[GR_MATRIX_WORLD], m);
  SetWorld(out);
}

Matrix Translation(float x, float y, float z) {
  Matrix m;
  Matrix_Identity(&m);
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

Matrix Scaling(float x, float y, float z) {
  Matrix m;
  Matrix_Identity(&m);
  m.m[0] = x;
  m.m[5] = y;
  m.m[10] = z;
  return m;
}

// The angle is negated here, while the X, Y and Z helpers below pass theirs on unchanged.
Matrix Axis(float x, float y, float z, float degrees) {
  Matrix m;
  Vec3 a{x, y, z};
  Matrix_BuildRotationAxis(&m, &a, -degrees);
  return m;
}
Matrix RotationX(float d) {
  Matrix m;
  Matrix_BuildRotationX(&m, d);
  return m;
}
Matrix RotationY(float d) {
  Matrix m;
  Matrix_BuildRotationY(&m, d);
  return m;
}
Matrix RotationZ(float d) {
  Matrix m;
  Matrix_BuildRotationZ(&m, d);
  return m;
}
}  // namespace

const GR_ProjectionRecord& GR_GetProjectionRecord() { return s_projection; }
void GR_SetProjectionRecord(bool orthographic, float n, float f) { s_projection = {orthographic, n, f}; }

// Indexes 0 to 4 include the two combined products; any other index leaves *out untouched. The
// projection comes back with the half-pixel shift, if one was applied.
void GR_D3D_GetMatrix(int i, Matrix* out) {
  if (i >= 0 && i < 5) *out = g_Transform.matrices[i];
}

// Told after every matrix change (the applied shader's matrix uniform follows them).
static void (*s_matrixListener)() = nullptr;

// Only the three source matrices can be set; the combined ones are derived from them here. The
// culling rectangle is not marked stale by this function, so that is left to the caller.
void GR_D3D_SetMatrix(int i, const Matrix& m) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev || i < 0 || i > 2) return;
  // Must come before the stored matrix changes, so that queued drawing goes out under the old one.
  GraphicsFlush();
  Matrix& stored = g_Transform.matrices[i];
  stored = m;
  // Clip space is 2 units wide, so 1/vw is half a pixel: 1/800 for a viewport 800 wide. The
  // viewport size is read at this moment, so set the viewport before the projection. A size of
  // zero or less counts as 1 to avoid dividing by zero.
  if (i == GR_MATRIX_PROJECTION && g_Transform.halfPixelOffset) {
    double vw = g_Transform.viewport[2] > 0 ? g_Transform.viewport[2] : 1;
    double vh = g_Transform.viewport[3] > 0 ? g_Transform.viewport[3] : 1;
    stored.m[12] = float(double(m.m[12]) - 1.0 / vw);
    stored.m[13] = float(double(m.m[13]) + 1.0 / vh);
  }
  Matrix_Multiply(&g_Transform.matrices[GR_MATRIX_WORLD_VIEW], g_Transform.matrices[GR_MATRIX_WORLD],
                  g_Transform.matrices[GR_MATRIX_VIEW]);
  Matrix_Multiply(&g_Transform.matrices[GR_MATRIX_WVP], g_Transform.matrices[GR_MATRIX_WORLD_VIEW],
                  g_Transform.matrices[GR_MATRIX_PROJECTION]);
  D3DMATRIX dm;
  std::memcpy(&dm, stored.m, sizeof(dm));
  gfxdev::SetTransform(dev, kTransformKinds[i], &dm);
  if (i == GR_MATRIX_PROJECTION) GR_UpdateFogRange();
  // Runs last, when the products and the device are up to date. A listener must not set a matrix
  // itself, since nothing here stops the recursion.
  if (s_matrixListener) s_matrixListener();
}

// There is one slot: a new listener replaces the old one, and null turns the notice off.
void GR_SetMatrixListener(void (*listener)()) { s_matrixListener = listener; }
auto GR_MatrixListener() -> void (*)() { return s_matrixListener; }

void GR_D3D_SetViewport(int x, int y, int w, int h) {
  IDirect3DDevice9* dev = g_D3D.device;
  if (!dev) return;
  GraphicsFlush();
  g_Transform.viewport[0] = x;
  g_Transform.viewport[1] = y;
  g_Transform.viewport[2] = w;
  g_Transform.viewport[3] = h;
  D3DVIEWPORT9 vp{DWORD(x), DWORD(y), DWORD(w), DWORD(h), 0.0f, 1.0f};
  gfxdev::SetViewport(dev, &vp);
}

void GR_D3D_GetViewportSize(int* w, int* h) {
  *w = g_Transform.screenWidth;
  *h = g_Transform.screenHeight;
}

// The size is limited to the display's before it is compared, so asking for 2500 on a display 1920
// wide changes nothing if the width is already 1920 and the height is the same. A display size of
// 0 sets no limit. The viewport is set before the view because the projection's half-pixel shift
// depends on it.
void GR_D3D_SetScreenSize(int w, int h) {
  int dw = 0, dh = 0;
  Window_GetDisplaySize(&dw, &dh);
  if (dw > 0 && w > dw) w = dw;
  if (dh > 0 && h > dh) h = dh;
  if (w == g_Transform.screenWidth && h == g_Transform.screenHeight) return;
  g_Transform.screenWidth = w;
  g_Transform.screenHeight = h;
  if (g_D3D.device) {
    GraphicsFlush();
    GR_D3D_SetViewport(0, 0, w, h);
  }
  GR_D3D_SetView(0, 0, float(w), float(h), 0);
}

// An angle of 0 gives the up vector (0, 1, 0); 90 degrees gives about (-1, 0, 0). The projection
// record is written before the projection matrix is set, so it is current when GR_UpdateFogRange
// runs.
void GR_D3D_SetView(float x, float y, float w, float h, float angle) {
  float* v = g_Transform.currentView;
  v[0] = x;
  v[1] = y;
  v[2] = w;
  v[3] = h;
  v[4] = angle;
  GR_SetViewBounds(x, y, w, h, angle);
  float cx = x + w * 0.5f, cy = y + h * 0.5f;
  float r = -angle * 0.017453292f;
  Vec3 up{float(std::sin(double(r))), float(std::cos(double(r))), 0};
  float s = g_Transform.verticalSign;
  Matrix view, proj;
  // The eye stands w in front of the plane z = 0 and the near plane, at distance 1, is 1 by h/w. A
  // 640 x 480 view therefore sees exactly 640 x 480 units at z = 0, matching the orthographic
  // scale there.
  if (s_3d && g_Switches.perspective) {
    Matrix_BuildLookAt(&view, {cx, cy, -w}, {cx, cy, 0}, up);
    s_projection = {false, 1.0f, 32000.0f};
    Matrix_BuildPerspective(&proj, 1.0f, (h / w) * s, 1.0f, 32000.0f);
  } else {
    // From -16000 with near 1 and far 32000, depths from -15999 to 16000 are visible. Outside 3D
    // mode the height is negated, which turns the y axis over.
    Matrix_BuildLookAt(&view, {cx, cy, -16000.0f}, {cx, cy, 0}, up);
    s_projection = {true, 1.0f, 32000.0f};
    Matrix_BuildOrtho(&proj, w, s_3d ? h * s : -h * s, 1.0f, 32000.0f);
  }
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, view);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, proj);
}

// Stores left, top, right and bottom. An unrotated view is widened by 0.999 on each side; a
// rotated one gets the upright box around it, about the same centre. For 640 x 480 at 90 degrees,
// W is 480 and H is 640, so the box runs from x + 80 to x + 560 and from y - 80 to y + 560.
void GR_SetViewBounds(float x, float y, float w, float h, float angle) {
  int32_t* b = g_Transform.viewBounds;
  if (std::fabs(angle) < 0.001f) {
    b[0] = GR_BoundInt(x - 0.999f);
    b[1] = GR_BoundInt(y - 0.999f);
    b[2] = GR_BoundInt(x + w + 0.999f);
    b[3] = GR_BoundInt(y + h + 0.999f);
    return;
  }
  float r = angle * 0.017453292f;
  float c = std::fabs(std::cos(r)), s = std::fabs(std::sin(r));
  float W = c * w + s * h, H = s * w + c * h;
  b[0] = GR_BoundInt(x + (w - W) * 0.5f);
  b[1] = GR_BoundInt(y + (h - H) * 0.5f);
  b[2] = GR_BoundInt(x + (w + W) * 0.5f);
  b[3] = GR_BoundInt(y + (h + H) * 0.5f);
}

void GR_MarkViewMatricesDirty() { g_Transform.cullStale = true; }

// Takes the view bounds back through the inverse world matrix, so the result is in coordinates
// before the world transform. With a world translation of 100 in x, bounds of 0 to 640 become -100
// to 540. All four corners are needed because a rotation can make any of them the extreme.
void GR_UpdateCullBounds() {
  if (!g_Transform.cullStale) return;
  Matrix inv;
  Matrix_Invert(&inv, g_Transform.matrices[GR_MATRIX_WORLD]);
  const int32_t* b = g_Transform.viewBounds;
  const float cx[4] = {float(b[0]), float(b[2]), float(b[2]), float(b[0])};
  const float cy[4] = {float(b[1]), float(b[1]), float(b[3]), float(b[3])};
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (int k = 0; k < 4; k++) {
    int32_t x = GR_BoundInt(cx[k] * inv.m[0] + cy[k] * inv.m[4] + inv.m[12]);
    int32_t y = GR_BoundInt(cx[k] * inv.m[1] + cy[k] * inv.m[5] + inv.m[13]);
    if (x < minX) minX = x;
    if (y < minY) minY = y;
    if (x > maxX) maxX = x;
    if (y > maxY) maxY = y;
  }
  g_Transform.cullRect[0] = minX;
  g_Transform.cullRect[1] = minY;
  g_Transform.cullRect[2] = maxX;
  g_Transform.cullRect[3] = maxY;
  g_Transform.cullStale = false;
}

// Returns 0 when the readback fails. The pixel buffer belongs to this function and is freed here.
uint32_t GR_D3D_GetPixel(int x, int y) {
  int w = 1, h = 1;
  uint8_t* p = GR_D3D_GetScreenPixels(g_Transform.screenWidth, g_Transform.screenHeight, x, y, &w, &h);
  if (!p) return 0;
  uint32_t v;
  std::memcpy(&v, p, 4);
  KQ_FREE(p);
  // Swaps the lowest and third bytes: 0xFF112233 becomes 0xFF332211.
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16);
}

// Table fog is preferred: 1 is returned even when vertex fog is also supported, 2 for vertex fog
// alone and 0 for neither.
int GR_D3D_GetFogCaps() {
  if (g_D3D.caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE) return 1;
  if (g_D3D.caps.RasterCaps & D3DPRASTERCAPS_FOGVERTEX) return 2;
  return 0;
}

void GR_D3D_StartUp() {
  g_D3D.sceneDepth = 0;
  struct stat st;
  // The font is optional: it is loaded once, from the working directory, and only if it is a
  // regular file.
  if (g_D3D.device && !s_fontTexture && stat("font.png", &st) == 0 && S_ISREG(st.st_mode))
    d3dx::D3DXCreateTextureFromFile(g_D3D.device, "font.png", &s_fontTexture);
}

void GR_D3D_Release() {
  GR_D3D_PopAllRenderTargets();
  if (s_fontTexture) s_fontTexture->Release();
  s_fontTexture = nullptr;
  if (g_D3D.device) {
    // The texture stages hold references too; let them go before the device.
    for (DWORD s = 0; s < D3DMAXSAMPLERS; s++) g_D3D.device->SetTexture(s, nullptr);
    g_D3D.device->SetPresentSink(nullptr);
    // Releases until the count reaches zero, so a device pointer kept elsewhere is invalid
    // afterwards. Device objects have to be let go before this point.
    while (g_D3D.device->Release() > 0) {}
  }
  g_D3D.device = nullptr;
  if (g_D3D.d3d) g_D3D.d3d->Release();
  g_D3D.d3d = nullptr;
  g_D3D.savedWindowedWidth = g_D3D.savedWindowedHeight = -1;
}

// ---- 3D mode and the transform stack --------------------------------------------------------------

bool GR_Set3DMode(bool on) {
  if (on == s_3d) return true;
  GraphicsFlush();
  s_3d = on;
  GR_SetPerspective(on);
  GR_SetZTest(on);
  return true;
}
bool GR_Is3DMode() { return s_3d; }
static bool s_layerMode = false;
void GR_SetLayerMode(bool on) { s_layerMode = on; }
// Depth is forced to 0 unless 3D or layer mode is on; otherwise it is limited to 16000 either way,
// so 20000 becomes 16000.
void GR_SetDepth(float z) {
  if (!s_3d && !s_layerMode) {
    s_depth = 0;
    return;
  }
  s_depth = z < -16000.0f ? -16000.0f : z > 16000.0f ? 16000.0f : z;
}
float GR_GetDepth() { return s_depth; }
bool GR_IsOrthographic() { return s_ortho; }
void GR_SetOrthographic(bool on) { s_ortho = on; }

// Replaces the view matrix only; the projection, its record and the orthographic flag stay.
void GR_D3D_SetProjection(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy,
                          float uz) {
  Matrix view;
  Matrix_BuildLookAt(&view, {fx, fy, fz}, {tx, ty, tz}, {ux, uy, uz});
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, view);
  GR_MarkViewMatricesDirty();
}

void GR_D3D_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy,
                             float uz, float angle, float aspect, float n, float f) {
  GR_D3D_SetProjection(fx, fy, fz, tx, ty, tz, ux, uy, uz);
  s_projection = {false, n, f};
  Matrix proj;
  Matrix_BuildPerspectiveFov(&proj, float(angle * 0.01745329238474369f), aspect, n, f);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, proj);
  GR_MarkViewMatricesDirty();
  s_ortho = false;
}

// Unlike GR_D3D_SetView, this negates the height whatever the 3D mode, and leaves the stored view
// rectangle and bounds alone.
void GR_D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
  float a = float(-double(angle) * 3.1415927410125732 / 180.0);
  float cx = float(double(w) * 0.5 + x), cy = float(double(h) * 0.5 + y);
  Matrix view, proj;
  Matrix_BuildLookAt(&view, {cx, cy, -16000.0f}, {cx, cy, 0}, {float(std::sin(a)), float(std::cos(a)), 0});
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, view);
  GR_MarkViewMatricesDirty();
  s_projection = {true, 1.0f, 32000.0f};
  Matrix_BuildOrtho(&proj, w, -h, 1.0f, 32000.0f);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, proj);
  GR_MarkViewMatricesDirty();
  s_ortho = true;
}

// Uses the same eye distance of w as the perspective case of GR_D3D_SetView, so the plane z = 0
// shows at w by h, but without the vertical sign.
void GR_D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
  float a = float(-angle * 0.01745329238474369);
  float cx = float(double(w) * 0.5 + x), cy = float(double(h) * 0.5 + y);
  Matrix view, proj;
  Matrix_BuildLookAt(&view, {cx, cy, -w}, {cx, cy, 0}, {float(std::sin(a)), float(std::cos(a)), 0});
  GR_D3D_SetMatrix(GR_MATRIX_VIEW, view);
  GR_MarkViewMatricesDirty();
  s_projection = {false, 1.0f, 32000.0f};
  Matrix_BuildPerspective(&proj, 1.0f, float(double(h) / double(w)), 1.0f, 32000.0f);
  GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, proj);
  GR_MarkViewMatricesDirty();
  s_ortho = false;
}

void GR_Transform_SetIdentity() {
  Matrix m;
  Matrix_Identity(&m);
  SetWorld(m);
}
void GR_Transform_SetTranslation(float x, float y, float z) { SetWorld(Translation(x, y, z)); }
void GR_Transform_SetScaling(float x, float y, float z) { SetWorld(Scaling(x, y, z)); }
void GR_Transform_SetRotationX(float d) { SetWorld(RotationX(d)); }
void GR_Transform_SetRotationY(float d) { SetWorld(RotationY(d)); }
void GR_Transform_SetRotationZ(float d) { SetWorld(RotationZ(d)); }
void GR_Transform_SetRotationAxis(float x, float y, float z, float d) { SetWorld(Axis(x, y, z, d)); }
void GR_Transform_AddTranslation(float x, float y, float z) { AddWorld(Translation(x, y, z)); }
void GR_Transform_AddScaling(float x, float y, float z) { AddWorld(Scaling(x, y, z)); }
void GR_Transform_AddRotationX(float d) { AddWorld(RotationX(d)); }
void GR_Transform_AddRotationY(float d) { AddWorld(RotationY(d)); }
void GR_Transform_AddRotationZ(float d) { AddWorld(RotationZ(d)); }
void GR_Transform_AddRotationAxis(float x, float y, float z, float d) { AddWorld(Axis(x, y, z, d)); }

void GR_TransformStack_Clear() { s_top = -1; }
bool GR_TransformStack_IsEmpty() { return s_top < 0; }
// Saves a copy of the world matrix and leaves the current one in force. A full stack refuses the
// push and keeps its contents.
bool GR_TransformStack_Push() {
  if (s_top >= 50) return false;
  s_top++;
  GR_D3D_GetMatrix(GR_MATRIX_WORLD, &s_stack[s_top]);
  return true;
}
// Restores the newest saved matrix and removes it; GR_TransformStack_Top restores it but keeps it,
// and GR_TransformStack_Discard removes it without applying it. Each returns false on an empty
// stack.
bool GR_TransformStack_Pop() {
  if (s_top < 0) return false;
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, s_stack[s_top]);
  GR_MarkViewMatricesDirty();
  s_top--;
  return true;
}
bool GR_TransformStack_Top() {
  if (s_top < 0) return false;
  GR_D3D_SetMatrix(GR_MATRIX_WORLD, s_stack[s_top]);
  return true;
}
bool GR_TransformStack_Discard() {
  if (s_top < 0) return false;
  s_top--;
  return true;
}

// Transforms the point in place by the world matrix alone; view and projection play no part.
void GR_Transform_Vertex(float* x, float* y, float* z) {
  Vec3 p = Matrix_TransformPoint(g_Transform.matrices[GR_MATRIX_WORLD], {*x, *y, *z});
  *x = p.x;
  *y = p.y;
  *z = p.z;
}
