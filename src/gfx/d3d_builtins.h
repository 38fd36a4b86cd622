// The 3D built-ins: 3D mode, projections, world transforms, primitives and shapes, 3D models, lights,
// matrices and the frustum, the GPU state getters and setters with their push, pop and map forms,
// and draw_flush. Which names exist depends on the layer mode at registration: older games get the
// names beginning with d3d, layer-mode games the gpu_, matrix-stack and newer light names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/matrix.h"

struct D3DBuiltinName {
  std::string name;
  int32_t argc;
  bool pure;
};
// The names, argument counts and pure flags registered for one mode, in registration order.
std::vector<D3DBuiltinName> D3D_BuiltinNames(bool layerMode);
// Registers for the game header's mode.
void RegisterD3DFunctions();
void RegisterD3DFunctionsFor(bool layerMode);

// matrix_build's matrix (angles in degrees).
void D3D_MatrixBuild(Matrix* out, float x, float y, float z, float xr, float yr, float zr, float xs, float ys,
                     float zs);

// The frustum planes (left, right, top, bottom, near, far) and the matrix stack, for tests.
extern float g_FrustumPlanes[6][4];
struct D3DMatrixStack {
  Matrix entries[51];
  int32_t top = 0;
};
extern D3DMatrixStack g_MatrixStack;
