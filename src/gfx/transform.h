// Device transforms (view, projection, world and their two products), the viewport, the 2D view
// set-up, view bounds and the culling rectangle, screen read-back, 3D mode and the world-transform
// stack. Every projection set here gets the half-pixel correction (the device's pixel centres sit
// at integer positions), unless it is switched off around a pass that wants raw clip space.
#pragma once
#include <cmath>
#include <cstdint>

#include "gfx/matrix.h"

enum {
  GR_MATRIX_VIEW = 0,
  GR_MATRIX_PROJECTION = 1,
  GR_MATRIX_WORLD = 2,
  GR_MATRIX_WORLD_VIEW = 3,
  GR_MATRIX_WVP = 4
};

struct GR_ProjectionRecord {
  bool orthographic = true;
  float nearPlane = 1.0f, farPlane = 32000.0f;
};

struct GR_TransformState {
  Matrix matrices[5];
  bool halfPixelOffset = true;
  int32_t viewport[4] = {0, 0, 0, 0};
  int32_t screenWidth = 0, screenHeight = 0;
  float currentView[5] = {};
  int32_t viewBounds[4] = {};
  int32_t cullRect[4] = {};
  bool cullStale = true;
  float verticalSign = 1.0f;
};
extern GR_TransformState g_Transform;

const GR_ProjectionRecord& GR_GetProjectionRecord();
void GR_SetProjectionRecord(bool orthographic, float nearPlane, float farPlane);

void GR_D3D_GetMatrix(int i, Matrix* out);
void GR_D3D_SetMatrix(int i, const Matrix& m);
// Called after every GR_D3D_SetMatrix; null for none.
void GR_SetMatrixListener(void (*listener)());
auto GR_MatrixListener() -> void (*)();  // as installed
void GR_D3D_SetViewport(int x, int y, int w, int h);
void GR_D3D_GetViewportSize(int* w, int* h);
void GR_D3D_SetScreenSize(int w, int h);
void GR_D3D_SetView(float x, float y, float w, float h, float angle);
// Views, ports and transforms come from scripts and may hold any number: pixel values made from them
// stop at a billion (NaN gives 0), so converting them is defined and their widths and sums stay
// inside 32-bit integers.
inline int32_t GR_BoundInt(double v) {
  if (std::isnan(v)) return 0;
  return v < -1e9 ? -1000000000 : v > 1e9 ? 1000000000 : int32_t(v);
}
void GR_SetViewBounds(float x, float y, float w, float h, float angle);
void GR_MarkViewMatricesDirty();
void GR_UpdateCullBounds();
// 0xAABBGGRR at a screen position, 0 when the read fails.
uint32_t GR_D3D_GetPixel(int x, int y);
int GR_D3D_GetFogCaps();
void GR_D3D_StartUp();
void GR_D3D_Release();

// 3D mode and the transform stack.
bool GR_Set3DMode(bool on);
bool GR_Is3DMode();
// The 2D drawing depth: 0 unless the layer mode or 3D mode is on, else z within +-16,000.
void GR_SetDepth(float z);
float GR_GetDepth();
// The game runs in the layer mode (set by start-up from the game's header): 2D drawing keeps depths.
void GR_SetLayerMode(bool on);
bool GR_IsOrthographic();
// The surface stack saves and restores the flag; the cursor draw sets it around itself.
void GR_SetOrthographic(bool on);
void GR_D3D_SetProjection(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy,
                          float uz);
void GR_D3D_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy,
                             float uz, float angle, float aspect, float nearPlane, float farPlane);
void GR_D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);
void GR_Transform_SetIdentity();
void GR_Transform_SetTranslation(float x, float y, float z);
void GR_Transform_SetScaling(float x, float y, float z);
void GR_Transform_SetRotationX(float degrees);
void GR_Transform_SetRotationY(float degrees);
void GR_Transform_SetRotationZ(float degrees);
void GR_Transform_SetRotationAxis(float x, float y, float z, float degrees);
void GR_Transform_AddTranslation(float x, float y, float z);
void GR_Transform_AddScaling(float x, float y, float z);
void GR_Transform_AddRotationX(float degrees);
void GR_Transform_AddRotationY(float degrees);
void GR_Transform_AddRotationZ(float degrees);
void GR_Transform_AddRotationAxis(float x, float y, float z, float degrees);
void GR_TransformStack_Clear();
bool GR_TransformStack_IsEmpty();
bool GR_TransformStack_Push();
bool GR_TransformStack_Pop();
bool GR_TransformStack_Top();
bool GR_TransformStack_Discard();
void GR_Transform_Vertex(float* x, float* y, float* z);
