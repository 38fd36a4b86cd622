// The 3D, matrix, light and GPU-state built-ins and their registration.
#include "gfx/d3d_builtins.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "gamedata/game_header.h"
#include "gfx/batch.h"
#include "gfx/d3d_lights.h"
#include "gfx/d3d_model.h"
#include "gfx/d3d_primitives.h"
#include "gfx/render_state.h"
#include "gfx/transform.h"
#include "world/event_dispatch.h"
#include "lib/library.h"
#include "assets/texture.h"
#include "draw/primitives.h"

// Plane coefficients a, b, c, d, read by frustum_test_sphere and rewritten by frustum_build. Until
// the first build all six hold the same placeholder: a sphere at (1, 1, 1) with radius 1 gives
// -299997 + 1, which is below zero, so it tests as outside.
float g_FrustumPlanes[6][4] = {
    {-99999, -99999, -99999, 0}, {-99999, -99999, -99999, 0}, {-99999, -99999, -99999, 0},
    {-99999, -99999, -99999, 0}, {-99999, -99999, -99999, 0}, {-99999, -99999, -99999, 0},
};
// entries[top] is the current matrix and top stays between 0 and 50. Layer mode registration puts
// an identity in entries[0], so there is a current matrix before any script call.
D3DMatrixStack g_MatrixStack;

namespace {

#define B(name) void F_##name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
// Expands to one comma expression, so it can stand as its own statement or lead a one-line body,
// where the real call follows as the last operand.
#define UNUSED (void)result, (void)argc, (void)args

constexpr float kDegToRad = 0.01745329238474369f;

// Through the dispatcher's reporter, which the runner points at the error report.
void Report(const char* text) { Event_ReportError(text, false); }
// Both helpers return void, so a built-in can report and leave in one return statement; each
// caller leaves straight after, whatever the reporter does.
void Fatal(const char* text) { Event_ReportError(text, true); }

// Render and sampler states are 32-bit words, so float states such as the fog start travel as
// their bit pattern: 1.0f is stored as 0x3F800000. memcpy does this without breaking the aliasing
// rules.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

void MakeRealArray(RValue* r, const double* values, int n) {
  // The result may already hold a value, such as the -1 that several getters put there first, so
  // it is released before the slot becomes an array.
  ValueRelease(r);
  r->kind = VALUE_ARRAY;
  r->flags = 0;
  r->arr = RefArrayNew(r);
  for (int i = n - 1; i >= 0; i--) {
    RValue v;
    ValueMakeReal(&v, values[i]);
    ArraySetValue(r, &v, i);
  }
}
void MakeMatrix(RValue* r, const Matrix& m) {
  double d[16];
  // The order of m.m is the script's element order: four rows of four, with the translation at
  // indices 12 to 14, as matrix_transform_vertex uses it.
  for (int i = 0; i < 16; i++) d[i] = m.m[i];
  MakeRealArray(r, d, 16);
}

// The first row of an array value, or null when the value is not an array with a row.
const RefArrayRow* FirstRow(const RValue* v) {
  if (ValueKind(v) != VALUE_ARRAY || !v->arr || v->arr->rowCount < 1 || !v->arr->rows) return nullptr;
  const RefArrayRow* row = &v->arr->rows[0];
  // A row without storage passes only when it is empty, so a caller that has seen a positive
  // length may index items.
  return row->items || row->length == 0 ? row : nullptr;
}
int RowLength(const RValue* v) {
  const RefArrayRow* row = FirstRow(v);
  // -1 can match no wanted length, so a single comparison rejects non-arrays and wrong sizes
  // together.
  return row ? row->length : -1;
}
// Array elements are read with the value conversions: the argument readers only reach as far as the
// call's own argument count.
void ReadMatrix(const RValue* v, Matrix* m) {
  // No null or length test here: call this only after RowLength has shown at least 16 elements, as
  // every built-in below does.
  const RefArrayRow* row = FirstRow(v);
  for (int i = 0; i < 16; i++) m->m[i] = float(ValueToReal(&row->items[i]));
}

// Reads args[first] .. args[first + n - 1] as floats, in order: a built-in with several bad arguments
// reports the first of them, which reading them inside one call's argument list would not guarantee.
void ReadFloats(const RValue* args, int first, int n, float* out) {
  for (int i = 0; i < n; i++) out[i] = ArgFloat(args, first + i);
}

// ---- 3D mode, projections, transforms --------------------------------------------------------------

B(d3d_start) {
  UNUSED;
  GR_Set3DMode(true);
  ValueMakeReal(result, 1);
}
B(d3d_end) {
  UNUSED;
  GR_Set3DMode(false);
  ValueMakeReal(result, 1);
}
B(d3d_set_perspective) { UNUSED, GR_SetPerspective(ArgBool(args, 0)); }
B(d3d_set_depth) { UNUSED, GR_SetDepth(ArgFloat(args, 0)); }
B(d3d_set_projection) {
  UNUSED;
  float f[9];
  ReadFloats(args, 0, 9, f);
  GR_D3D_SetProjection(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
}
B(d3d_set_projection_ext) {
  UNUSED;
  float f[13];
  ReadFloats(args, 0, 13, f);
  GR_D3D_SetProjectionExt(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12]);
}
B(d3d_set_projection_ortho) {
  UNUSED;
  float f[5];
  ReadFloats(args, 0, 5, f);
  GR_D3D_SetProjectionOrtho(f[0], f[1], f[2], f[3], f[4]);
}
B(d3d_set_projection_perspective) {
  UNUSED;
  float f[5];
  ReadFloats(args, 0, 5, f);
  GR_D3D_SetProjectionPerspective(f[0], f[1], f[2], f[3], f[4]);
}
// The three or four floats of a transform built-in, read in order before the call.
#define XYZ(f) \
  float f[3];  \
  ReadFloats(args, 0, 3, f)
// Both macros expand to a declaration plus a call and take args from the enclosing body, so each
// is used once per body as a full statement and cannot follow an if without braces.
#define XYZA(f) \
  float f[4];   \
  ReadFloats(args, 0, 4, f)
B(d3d_transform_set_identity) { UNUSED, GR_Transform_SetIdentity(); }
B(d3d_transform_set_translation) {
  UNUSED;
  XYZ(f);
  GR_Transform_SetTranslation(f[0], f[1], f[2]);
}
B(d3d_transform_set_scaling) {
  UNUSED;
  XYZ(f);
  GR_Transform_SetScaling(f[0], f[1], f[2]);
}
B(d3d_transform_set_rotation_x) { UNUSED, GR_Transform_SetRotationX(ArgFloat(args, 0)); }
B(d3d_transform_set_rotation_y) { UNUSED, GR_Transform_SetRotationY(ArgFloat(args, 0)); }
B(d3d_transform_set_rotation_z) { UNUSED, GR_Transform_SetRotationZ(ArgFloat(args, 0)); }
B(d3d_transform_set_rotation_axis) {
  UNUSED;
  XYZA(f);
  GR_Transform_SetRotationAxis(f[0], f[1], f[2], f[3]);
}
B(d3d_transform_add_translation) {
  UNUSED;
  XYZ(f);
  GR_Transform_AddTranslation(f[0], f[1], f[2]);
}
B(d3d_transform_add_scaling) {
  UNUSED;
  XYZ(f);
  GR_Transform_AddScaling(f[0], f[1], f[2]);
}
B(d3d_transform_add_rotation_x) { UNUSED, GR_Transform_AddRotationX(ArgFloat(args, 0)); }
B(d3d_transform_add_rotation_y) { UNUSED, GR_Transform_AddRotationY(ArgFloat(args, 0)); }
B(d3d_transform_add_rotation_z) { UNUSED, GR_Transform_AddRotationZ(ArgFloat(args, 0)); }
B(d3d_transform_add_rotation_axis) {
  UNUSED;
  XYZA(f);
  GR_Transform_AddRotationAxis(f[0], f[1], f[2], f[3]);
}
#undef XYZ
#undef XYZA
B(d3d_transform_stack_clear) { UNUSED, GR_TransformStack_Clear(); }
B(d3d_transform_stack_empty) { UNUSED, ValueMakeReal(result, GR_TransformStack_IsEmpty() ? 1 : 0); }
B(d3d_transform_stack_push) { UNUSED, ValueMakeReal(result, GR_TransformStack_Push() ? 1 : 0); }
B(d3d_transform_stack_pop) { UNUSED, ValueMakeReal(result, GR_TransformStack_Pop() ? 1 : 0); }
B(d3d_transform_stack_top) { UNUSED, ValueMakeReal(result, GR_TransformStack_Top() ? 1 : 0); }
B(d3d_transform_stack_discard) { UNUSED, ValueMakeReal(result, GR_TransformStack_Discard() ? 1 : 0); }
B(d3d_transform_vertex) {
  UNUSED;
  float x = ArgFloat(args, 0), y = ArgFloat(args, 1), z = ArgFloat(args, 2);
  GR_Transform_Vertex(&x, &y, &z);
  double d[3] = {x, y, z};
  MakeRealArray(result, d, 3);
}

// ---- primitives and shapes -------------------------------------------------------------------------

#define F(i) ArgFloat(args, i)
// -1 fills the texture slot that d3d_primitive_begin_texture takes from its second argument.
B(d3d_primitive_begin) { UNUSED, GR_D3D_PrimitiveBegin(ArgInt32(args, 0), -1); }
B(d3d_primitive_begin_texture) {
  UNUSED;
  // Read into locals first because C++ leaves the order of evaluation inside a call's argument
  // list open; the colour and alpha reads below follow the same pattern. The texture is read as 64
  // bits since it can be a pointer as well as a number.
  const int32_t kind = ArgInt32(args, 0);
  const int64_t texture = ArgNumberOrPtr(args, 1);
  GR_D3D_PrimitiveBegin(kind, texture);
}
B(d3d_primitive_end) { UNUSED, GR_D3D_PrimitiveEnd(); }
B(d3d_vertex) {
  UNUSED;
  float f[3];
  ReadFloats(args, 0, 3, f);
  GR_D3D_Vertex(f[0], f[1], f[2]);
}
B(d3d_vertex_colour) {
  UNUSED;
  float f[3];
  ReadFloats(args, 0, 3, f);
  // Colour comes after the coordinates and alpha last, so a bad coordinate is reported before a
  // bad colour. The cast keeps all 32 bits of a negative number: -1 becomes 0xFFFFFFFF.
  const uint32_t colour = uint32_t(ArgInt32(args, 3));
  const float alpha = F(4);
  GR_D3D_VertexColour(f[0], f[1], f[2], colour, alpha);
}
B(d3d_vertex_texture) {
  UNUSED;
  float f[5];
  ReadFloats(args, 0, 5, f);
  GR_D3D_VertexTexture(f[0], f[1], f[2], f[3], f[4]);
}
B(d3d_vertex_texture_colour) {
  UNUSED;
  float f[5];
  ReadFloats(args, 0, 5, f);
  const uint32_t colour = uint32_t(ArgInt32(args, 5));
  const float alpha = F(6);
  GR_D3D_VertexTextureColour(f[0], f[1], f[2], f[3], f[4], colour, alpha);
}
B(d3d_vertex_normal) {
  UNUSED;
  float f[6];
  ReadFloats(args, 0, 6, f);
  GR_D3D_VertexNormal(f[0], f[1], f[2], f[3], f[4], f[5]);
}
B(d3d_vertex_normal_colour) {
  UNUSED;
  float f[6];
  ReadFloats(args, 0, 6, f);
  const uint32_t colour = uint32_t(ArgInt32(args, 6));
  const float alpha = F(7);
  GR_D3D_VertexNormalColour(f[0], f[1], f[2], f[3], f[4], f[5], colour, alpha);
}
B(d3d_vertex_normal_texture) {
  UNUSED;
  float f[8];
  ReadFloats(args, 0, 8, f);
  GR_D3D_VertexNormalTexture(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
}
B(d3d_vertex_normal_texture_colour) {
  UNUSED;
  float f[8];
  ReadFloats(args, 0, 8, f);
  const uint32_t colour = uint32_t(ArgInt32(args, 8));
  const float alpha = F(9);
  GR_D3D_VertexNormalTextureColour(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], colour, alpha);
}
// The nine leading arguments of the shape built-ins: two corners, a texture and its repeats.
struct Box {
  float corners[6];
  int64_t texture;
  float hrepeat, vrepeat;
};
Box ReadBox(const RValue* args) {
  // Takes arguments 0 to 8 in script order, so a shape's own extras begin at argument 9.
  Box b;
  ReadFloats(args, 0, 6, b.corners);
  b.texture = ArgNumberOrPtr(args, 6);
  b.hrepeat = F(7);
  b.vrepeat = F(8);
  return b;
}
#define BOX(b)                                                                                              \
  b.corners[0], b.corners[1], b.corners[2], b.corners[3], b.corners[4], b.corners[5], b.texture, b.hrepeat, \
      b.vrepeat
B(d3d_draw_block) {
  UNUSED;
  const Box b = ReadBox(args);
  GR_D3D_DrawBlock(BOX(b));
}
B(d3d_draw_cylinder) {
  UNUSED;
  const Box b = ReadBox(args);
  const bool closed = ArgBool(args, 9);
  const int32_t steps = ArgInt32(args, 10);
  GR_D3D_DrawCylinder(BOX(b), closed, steps);
}
B(d3d_draw_cone) {
  UNUSED;
  const Box b = ReadBox(args);
  const bool closed = ArgBool(args, 9);
  const int32_t steps = ArgInt32(args, 10);
  GR_D3D_DrawCone(BOX(b), closed, steps);
}
B(d3d_draw_ellipsoid) {
  UNUSED;
  const Box b = ReadBox(args);
  const int32_t steps = ArgInt32(args, 9);
  GR_D3D_DrawEllipsoid(BOX(b), steps);
}
B(d3d_draw_wall) {
  UNUSED;
  const Box b = ReadBox(args);
  GR_D3D_DrawWall(BOX(b));
}
B(d3d_draw_floor) {
  UNUSED;
  const Box b = ReadBox(args);
  GR_D3D_DrawFloor(BOX(b));
}
#undef BOX

// ---- lights ----------------------------------------------------------------------------------------

bool LightIndex(RValue* args, int* index) {
  // On failure index is left unset, so callers must leave at once; the remaining arguments are
  // then not read either.
  int32_t i = ArgInt32(args, 0);
  if (i < 0 || i > 7) {
    Report("Light index out of range - must be between 0 and 7 (inclusive)");
    return false;
  }
  *index = i;
  return true;
}
B(d3d_light_define_ambient) { UNUSED, GR_Light_DefineAmbient(uint32_t(ArgInt32(args, 0))); }
B(d3d_light_define_direction) {
  UNUSED;
  int i;
  if (!LightIndex(args, &i)) return;
  float d[3];
  ReadFloats(args, 1, 3, d);
  const uint32_t colour = uint32_t(ArgInt32(args, 4));
  GR_Light_DefineDirection(i, d[0], d[1], d[2], colour);
}
B(d3d_light_define_point) {
  UNUSED;
  int i;
  if (!LightIndex(args, &i)) return;
  float p[4];
  ReadFloats(args, 1, 4, p);
  const uint32_t colour = uint32_t(ArgInt32(args, 5));
  GR_Light_DefinePoint(i, p[0], p[1], p[2], p[3], colour);
}
B(d3d_light_enable) {
  UNUSED;
  int i;
  if (LightIndex(args, &i)) GR_Light_Enable(i, ArgBool(args, 1));
}
B(d3d_set_lighting) { UNUSED, GR_Light_SetLighting(ArgBool(args, 0)); }
B(draw_light_get_ambient) { UNUSED, ValueMakeReal(result, g_Lights.ambient); }
B(draw_get_lighting) { UNUSED, ValueMakeReal(result, g_Lights.lighting ? 1 : 0); }
B(draw_light_get) {
  if (argc != 1) return Report("draw_light_get() - wrong number of arguments - should take light index");
  int32_t i = ArgInt32(args, 0);
  if (i < 0 || i > 7) return Report("draw_light_get() - light index out of range");
  // Kind 1 lights keep position and range, the others a direction. Both are four floats, so the
  // reply has seven elements either way: enabled, kind, the four floats and the packed colour.
  const float* p = g_Lights.kind[i] == 1 ? g_Lights.posRange[i] : g_Lights.direction[i];
  double d[7] = {g_Lights.enabled[i] != 0.0f ? 1.0 : 0.0, double(g_Lights.kind[i]), p[0], p[1], p[2], p[3],
                 double(GR_Light_PackedColour(i))};
  MakeRealArray(result, d, 7);
}

// ---- older state switches --------------------------------------------------------------------------

B(d3d_set_hidden) { UNUSED, GR_SetZTest(ArgBool(args, 0)); }
B(d3d_set_zwriteenable) { UNUSED, GR_SetZWrite(ArgBool(args, 0)); }
B(d3d_set_culling) { UNUSED, GR_SetCulling(ArgBool(args, 0)); }
B(d3d_set_shading) { UNUSED, GR_SetShading(ArgBool(args, 0)); }
B(d3d_set_fog) {
  UNUSED;
  const bool on = ArgBool(args, 0);
  const double c = ArgReal(args, 1);
  const int32_t start = ArgInt32(args, 2);
  const int32_t end = ArgInt32(args, 3);
  // The colour is reduced modulo 2^32 before rounding, so the rounded value always fits 64 bits:
  // 4294967297 gives 1, and -1 wraps to 0xFFFFFFFF. An infinite or NaN colour becomes 0, since
  // fmod and llround have no usable result for it.
  uint32_t colour = std::isfinite(c) ? uint32_t(int64_t(std::llround(std::fmod(c, 4294967296.0)))) : 0;
  GR_SetFog(on, colour, int16_t(start), int16_t(end));
}
B(draw_enable_alphablend) { UNUSED, g_States.SetRenderState(12, uint32_t(ArgInt32(args, 0))); }
B(draw_flush) {
  UNUSED;
  GraphicsFlush();
  ValueMakeReal(result, 0);
}
B(draw_texture_flush) {
  UNUSED;
  // Draws the pending batch first, while the textures it uses are still loaded.
  GraphicsFlush();
  Texture_Flush(false);
  DebugTag(4, "Flushed all textures");
  ValueMakeReal(result, 0);
}

// ---- matrices and the frustum ----------------------------------------------------------------------

B(matrix_get) {
  (void)argc;
  int32_t kind = ArgInt32(args, 0);
  if (kind < 0 || kind > 2) return Fatal("Illegal matrix type");
  Matrix m;
  GR_D3D_GetMatrix(kind, &m);
  MakeMatrix(result, m);
}
B(matrix_set) {
  (void)result, (void)argc;
  int32_t kind = ArgInt32(args, 0);
  if (kind < 0 || kind > 2) return Fatal("Illegal matrix type");
  // Kind and length are both checked before anything is written, so a bad call leaves the matrices
  // alone. Exactly 16 elements are wanted, where matrix_transform_vertex accepts more.
  if (RowLength(&args[1]) != 16) return Fatal("Illegal matrix");
  Matrix m;
  ReadMatrix(&args[1], &m);
  if (kind == GR_MATRIX_WORLD) GR_MarkViewMatricesDirty();
  GR_D3D_SetMatrix(kind, m);
}
B(matrix_build_identity) {
  UNUSED;
  Matrix m;
  Matrix_Identity(&m);
  MakeMatrix(result, m);
}
B(matrix_build) {
  if (argc != 9) return Fatal("Illegal argument count or type");
  float f[9];
  // Three triples in order: position, rotation in degrees, then scale, as D3D_MatrixBuild takes
  // them.
  ReadFloats(args, 0, 9, f);
  Matrix m;
  D3D_MatrixBuild(&m, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
  MakeMatrix(result, m);
}
B(matrix_build_lookat) {
  UNUSED;
  float f[9];
  ReadFloats(args, 0, 9, f);
  Matrix m;
  Matrix_BuildLookAt(&m, {f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]});
  MakeMatrix(result, m);
}
B(matrix_build_projection_ortho) {
  UNUSED;
  float f[4];
  ReadFloats(args, 0, 4, f);
  Matrix m;
  Matrix_BuildOrtho(&m, f[0], f[1], f[2], f[3]);
  MakeMatrix(result, m);
}
// Each argument is read once: a zero width ends the call before the height is read, and a zero
// height before the depths are.
B(matrix_build_projection_perspective) {
  UNUSED;
  const float w = F(0);
  const float h = w == 0.0f ? 0.0f : F(1);
  if (w == 0.0f || h == 0.0f)
    return Fatal("matrix_build_projection_perspective() - can't have width or height of zero");
  const float zn = F(2), zf = F(3);
  Matrix m;
  Matrix_BuildPerspective(&m, w, h, zn, zf);
  MakeMatrix(result, m);
}
B(matrix_build_projection_perspective_fov) {
  UNUSED;
  // The angle arrives in degrees and is tested for zero before conversion. A zero stops the call
  // before the aspect is read, and a zero aspect stops it before the two depths are.
  const float fov = F(0);
  const float aspect = fov == 0.0f ? 0.0f : F(1);
  if (fov == 0.0f || aspect == 0.0f)
    return Fatal("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
  const float zn = F(2), zf = F(3);
  Matrix m;
  Matrix_BuildPerspectiveFov(&m, fov * kDegToRad, aspect, zn, zf);
  MakeMatrix(result, m);
}
B(matrix_multiply) {
  if (argc != 2) return RuntimeError("Illegal argument count expected 2 got %d", argc);
  if (ValueKind(&args[0]) != VALUE_ARRAY || ValueKind(&args[1]) != VALUE_ARRAY)
    return RuntimeError("Illegal argument type expected array");
  if (RowLength(&args[0]) != 16 || RowLength(&args[1]) != 16)
    return RuntimeError("Illegal matrix expected array with 16 elements");
  Matrix a, b, out;
  ReadMatrix(&args[0], &a);
  ReadMatrix(&args[1], &b);
  Matrix_Multiply(&out, a, b);
  MakeMatrix(result, out);
}
B(matrix_transform_vertex) {
  (void)argc;
  if (RowLength(&args[0]) < 16) return Fatal("Illegal argument type");
  Matrix m;
  ReadMatrix(&args[0], &m);
  float x = F(1), y = F(2), z = F(3);
  const float* e = m.m;
  // Treats the point as a row vector with w = 1 and does not divide by the resulting w. With an
  // identity matrix whose e[12] is 10, (1, 2, 3) becomes (11, 2, 3).
  double d[3] = {x * e[0] + y * e[4] + z * e[8] + e[12], x * e[1] + y * e[5] + z * e[9] + e[13],
                 x * e[2] + y * e[6] + z * e[10] + e[14]};
  MakeRealArray(result, d, 3);
}
B(frustum_build) {
  UNUSED;
  Matrix view, proj, m;
  GR_D3D_GetMatrix(GR_MATRIX_VIEW, &view);
  GR_D3D_GetMatrix(GR_MATRIX_PROJECTION, &proj);
  // View times projection takes a world point straight to clip space, so the planes drawn from it
  // are in world coordinates.
  Matrix_Multiply(&m, view, proj);
  // Element in row r, column j. With row vectors, the dot product of a point and column j is one
  // clip coordinate: 0 is x, 1 is y, 2 is z, 3 is w.
  auto col = [&](int j, int r) { return m.m[4 * r + j]; };
  // Each plane is a clip-space limit rewritten as an expression that is at least zero inside: w +
  // x, w - x, w - y, w + y, z and w - z. The near plane is z alone because Direct3D clip depth
  // runs from 0 to w, not from -w.
  for (int r = 0; r < 4; r++) {
    g_FrustumPlanes[0][r] = col(3, r) + col(0, r);
    g_FrustumPlanes[1][r] = col(3, r) - col(0, r);
    g_FrustumPlanes[2][r] = col(3, r) - col(1, r);
    g_FrustumPlanes[3][r] = col(3, r) + col(1, r);
    g_FrustumPlanes[4][r] = col(2, r);
    g_FrustumPlanes[5][r] = col(3, r) - col(2, r);
  }
  for (float* p : g_FrustumPlanes) {
    // Dividing by the length of the normal turns the plane value into a true distance, which the
    // sphere test needs to compare with a radius. The fourth number is scaled as well: (0, 0, 2,
    // -10) becomes (0, 0, 1, -5), and a point at z = 7 lies 2 units inside.
    float sq = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    float len = std::sqrt(sq);
    float inv = 1.0f / len;
    for (int k = 0; k < 4; k++) p[k] *= inv;
  }
  ValueMakeReal(result, 0);
}
B(frustum_test_sphere) {
  UNUSED;
  // Uses the planes of the last frustum_build; later matrix changes do not move them. The sphere
  // counts as out only when it lies wholly behind one plane, so a sphere outside near a corner can
  // still give 1. With plane (0, 0, 1, -5), a centre at z = 3 and radius 1 give -2 + 1 = -1, so
  // the answer is 0.
  float x = F(0), y = F(1), z = F(2), r = F(3);
  for (const float* p : g_FrustumPlanes)
    if (p[0] * x + p[1] * y + p[2] * z + p[3] + r < 0) return ValueMakeReal(result, 0);
  ValueMakeReal(result, 1);
}

// ---- matrix stack (layer mode) ---------------------------------------------------------------------

B(matrix_stack_push) {
  (void)result;
  D3DMatrixStack& s = g_MatrixStack;
  // The last push allowed is from 49 to 50, so entries is used up to index 50.
  if (s.top >= 50) return Fatal("matrix_stack_push() - stack is full");
  // Without an argument the current matrix is copied, so a later matrix_stack_set on the new level
  // can be undone with a pop.
  if (argc < 1) {
    s.entries[s.top + 1] = s.entries[s.top];
    s.top++;
    return;
  }
  if (ValueKind(&args[0]) != VALUE_ARRAY) return Report("matrix_stack_push() - argument must be matrix");
  if (RowLength(&args[0]) != 16) return Fatal("matrix_stack_multiply() - matrix not valid");
  Matrix a;
  ReadMatrix(&args[0], &a);
  // The new matrix is the left factor, so with row vectors it acts first and the matrix below it
  // second, like a child placed inside its parent. top rises only after the product is stored, so
  // a refused push leaves the stack as it was.
  Matrix_Multiply(&s.entries[s.top + 1], a, s.entries[s.top]);
  s.top++;
}
B(matrix_stack_pop) {
  UNUSED;
  D3DMatrixStack& s = g_MatrixStack;
  // Popping at the bottom is no error: top returns to 0 and the base matrix is reset to identity.
  // From top 2 the pop just makes entries[1] current again.
  if (--s.top < 0) {
    s.top = 0;
    Matrix_Identity(&s.entries[0]);
  }
}
B(matrix_stack_set) {
  (void)result;
  if (argc != 1 || ValueKind(&args[0]) != VALUE_ARRAY) return Report("matrix_stack_set() - expects matrix");
  if (RowLength(&args[0]) != 16) return Fatal("matrix_stack_set() - Illegal matrix");
  ReadMatrix(&args[0], &g_MatrixStack.entries[g_MatrixStack.top]);
}
B(matrix_stack_clear) {
  UNUSED;
  Matrix_Identity(&g_MatrixStack.entries[0]);
  g_MatrixStack.top = 0;
}
B(matrix_stack_top) { UNUSED, MakeMatrix(result, g_MatrixStack.entries[g_MatrixStack.top]); }
// Empty means that only the base level is left; entries[0] still holds a matrix, which
// matrix_stack_top returns.
B(matrix_stack_is_empty) { UNUSED, ValueMakeReal(result, g_MatrixStack.top == 0 ? 1 : 0); }

// ---- GPU state (layer mode) ------------------------------------------------------------------------

struct StateKey {
  const char* key;
  int number;
  // True when the state word holds the bits of a float, so it must pass through BitsFloat and
  // FloatBits.
  bool isFloat;
};
// The array length is written out, so it must change with the list: a length larger than the list
// would leave entries with a null key, which the strcmp in gpu_set_state cannot take. The numbers
// must agree with those in the setters and getters below, as 9 does in gpu_set_zfunc.
const StateKey kRenderKeys[18] = {
    {"blendenable", 12, false},    {"ztestenable", 1, false},     {"zfunc", 9, false},
    {"zwriteenable", 4, false},    {"fogenable", 13, false},      {"fogcolor", 15, false},
    {"fogstart", 17, true},        {"fogend", 18, true},          {"cullmode", 8, false},
    {"srcblend", 6, false},        {"destblend", 7, false},       {"srcblendalpha", 34, false},
    {"destblendalpha", 35, false}, {"sepalphaenable", 33, false}, {"colorwriteenable", 24, false},
    {"alphatestenable", 5, false}, {"alphatestref", 10, false},   {"alphatestfunc", 11, false},
};
// gpu_set_state matches these as prefixes and stops at the first hit, so no key may be the start
// of another; a key "mip" placed ahead of "mipbias" would swallow its entries.
const StateKey kSamplerKeys[10] = {
    {"magfilter", 0, false}, {"minfilter", 1, false}, {"mipfilter", 4, false}, {"addressu", 2, false},
    {"addressv", 3, false},  {"mipmip", 5, true},     {"maxmip", 6, true},     {"mipbias", 7, true},
    {"maxaniso", 8, false},  {"mipenable", 9, false},
};

uint32_t RS(int e) { return g_States.GetRenderState(e); }
void SetRS(int e, uint32_t v) { g_States.SetRenderState(e, v); }
double AsNumber(uint32_t v, bool isFloat) { return isFloat ? double(BitsFloat(v)) : double(v); }

// A form feed, kept in a literal of its own: written inline, the hex escape would run on into the
// following "a", which is also a hex digit. The pieces are joined only after escapes are decoded.
#define FF "\x0c"
// A setter of one render entry from one argument.
#define GPU_SET1(name, entry, READ, message) \
  B(name) {                                  \
    ValueMakeReal(result, -1);               \
    if (argc != 1) return Report(message);   \
    SetRS(entry, READ);                      \
  }
// Each use yields a built-in whose result is -1 even on success. The READ text is pasted after the
// count check, so a wrong count reads no argument and writes no state. Flags read with ArgBool are
// stored as 0 or 1; the other values keep the integer given.
GPU_SET1(gpu_set_blendenable, 12, uint32_t(ArgInt32(args, 0)),
         "gpu_set_blendenable() - wrong number of parameters (takes a single true" FF "alse parameter)")
GPU_SET1(gpu_set_ztestenable, 1, uint32_t(ArgInt32(args, 0)),
         "gpu_set_ztestenable() - wrong number of parameters (takes a single true" FF "alse parameter)")
GPU_SET1(gpu_set_zfunc, 9, uint32_t(ArgInt32(args, 0)),
         "gpu_set_zfunc() - should be passed a single parameter")
GPU_SET1(gpu_set_zwriteenable, 4, ArgBool(args, 0) ? 1u : 0u,
         "gpu_set_zwriteenable() - wrong number of parameters (takes a single true" FF "alse parameter)")
GPU_SET1(gpu_set_cullmode, 8, uint32_t(ArgInt32(args, 0)),
         "gpu_set_cullmode() - should be passed a single parameter")
GPU_SET1(gpu_set_alphatestenable, 5, ArgBool(args, 0) ? 1u : 0u,
         "gpu_set_alphatestenable() - wrong number of parameters (takes a single true" FF "alse parameter)")
GPU_SET1(gpu_set_alphatestref, 10, uint32_t(ArgInt32(args, 0)),
         "gpu_set_alphatestref() - should be passed a single parameter")
GPU_SET1(gpu_set_alphatestfunc, 11, uint32_t(ArgInt32(args, 0)),
         "gpu_set_alphatestfunc() - should be passed a single parameter")

// The values of a call given either as `want` arguments or as one array of (at least, or exactly)
// `want` elements; array elements go through the same readers as arguments.
struct Values {
  // Borrowed, not copied: points at the call's arguments or into the array's first row, so it is
  // valid only while those live.
  const RValue* items = nullptr;
  // Set only by the array branch of Read; it tells Int and Float which reader to use.
  bool array = false;
  int32_t Int(int k) const { return array ? ReadElement(ArgInt32, items, k) : ArgInt32(items, k); }
  float Float(int k) const { return array ? ReadElement(ArgFloat, items, k) : ArgFloat(items, k); }
  bool Read(int32_t argc, RValue* args, int want, bool atLeast) {
    if (argc == want) {
      items = args;
      return true;
    }
    // A lone value that is not an array gets -1 from RowLength and ends up false, like an array of
    // the wrong length. For want 4, a row of 5 passes only with atLeast.
    int n = argc == 1 ? RowLength(&args[0]) : -1;
    if (n == want || (atLeast && n > want)) {
      items = FirstRow(&args[0])->items;
      array = true;
      return true;
    }
    return false;
  }
};

B(gpu_set_fog) {
  ValueMakeReal(result, -1);
  if (argc != 4 && argc != 1)
    return Report("gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");
  Values v;
  if (!v.Read(argc, args, 4, false)) return Report("gpu_set_fog() - invalid array (must be 4 values)");
  // All four are read, so a value of the wrong kind is the readers' error even when fog goes off.
  const int32_t on = v.Int(0);
  const uint32_t c = uint32_t(v.Int(1));
  const float start = v.Float(2), end = v.Float(3);
  // Switching fog off writes only the enable state; colour and distances keep what was set before.
  SetRS(13, uint32_t(on));
  if (on) {
    // Swaps red and blue into device order and forces full alpha: 0x112233 is stored as
    // 0xFF332211.
    SetRS(15, 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    SetRS(17, FloatBits(start));
    SetRS(18, FloatBits(end));
  }
}
B(gpu_set_blendmode) {
  ValueMakeReal(result, -1);
  if (argc != 1) return Report("gpu_set_blendmode() - should be passed a single parameter");
  GR_SetBlendMode(ArgInt32(args, 0));
  // State 33 is sepalphaenable: clearing it ends an earlier gpu_set_blendmode_ext_sepalpha, which
  // would otherwise keep its own alpha factors in force.
  SetRS(33, 0);
}
B(gpu_set_blendmode_ext) {
  ValueMakeReal(result, -1);
  if (argc != 2 && argc != 1) return Report("gpu_set_blendmode_ext() - should be passed two parameters");
  Values v;
  // A longer array is accepted here and its extra elements are not read; the four-value setters
  // want the exact length.
  if (!v.Read(argc, args, 2, true))
    return Report("gpu_set_blendmode_ext() - invalid array (must be 2 values)");
  const uint32_t source = uint32_t(v.Int(0)), dest = uint32_t(v.Int(1));
  GR_SetBlend(source, dest);
  SetRS(33, 0);
}
B(gpu_set_blendmode_ext_sepalpha) {
  ValueMakeReal(result, -1);
  if (argc != 4 && argc != 1)
    return Report("gpu_set_blendmode_ext_sepalpha() - should be passed four parameters");
  Values v;
  if (!v.Read(argc, args, 4, false))
    return Report("gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
  // Colour factors come first, then the alpha factors in 34 and 35; the last write turns on their
  // separate use, which the two simpler blend setters turn off again.
  SetRS(6, uint32_t(v.Int(0)));
  SetRS(7, uint32_t(v.Int(1)));
  SetRS(34, uint32_t(v.Int(2)));
  SetRS(35, uint32_t(v.Int(3)));
  SetRS(33, 1);
}
B(gpu_set_colourwriteenable) {
  ValueMakeReal(result, -1);
  if (argc != 4 && argc != 1) return Report("gpu_set_colourwriteenable() - should be passed four parameters");
  Values v;
  if (!v.Read(argc, args, 4, false))
    return Report("gpu_set_colourwriteenable() - invalid array (must be 4 values)");
  const bool red = v.Int(0) != 0, green = v.Int(1) != 0, blue = v.Int(2) != 0, alpha = v.Int(3) != 0;
  GR_SetColourWrite(red, green, blue, alpha);
}

// Sampler setters: the plain form sets all stages, the _ext form one (stages not below 8 ignored).
void SetSampler(int stage, int state, uint32_t value) {
  // The range test sits here so that the _ext setters can pass the script's stage straight on; a
  // bad stage is dropped without a report.
  if (stage < 0 || stage >= kSamplers) return;
  // States 0 and 1 form the filter pair, 2 and 3 the address pair, so these go to the texture
  // functions instead of a single state write. The value is turned into a bool first: for state 0
  // a 1 means on, for state 2 a 0 means repeat.
  if (state == 0) {  // the filter pair keeps the engine switch in step
    GR_Texture_SetInterpolation(stage, value == 1);
  } else if (state == 2) {
    GR_Texture_SetRepeat(stage, value == 0);
  } else {
    g_States.SetSamplerState(stage, state, value);
  }
}
// Makes the plain and the _ext built-in together. k is the position of the value argument, 0 or 1,
// and the READ text refers to it, so that name is part of the macro's contract. READ is evaluated
// once, before the loop over stages.
#define GPU_SAMPLER_SET(name, state, READ, plainMessage, extMessage) \
  B(name) {                                                          \
    ValueMakeReal(result, -1);                                       \
    if (argc != 1) return Report(plainMessage);                      \
    const int k = 0;                                                 \
    uint32_t value = READ;                                           \
    for (int s = 0; s < kSamplers; s++) SetSampler(s, state, value); \
  }                                                                  \
  B(name##_ext) {                                                    \
    ValueMakeReal(result, -1);                                       \
    if (argc != 2) return Report(extMessage);                        \
    const int stage = ArgInt32(args, 0);                             \
    const int k = 1;                                                 \
    uint32_t value = READ;                                           \
    SetSampler(stage, state, value);                                 \
  }
// The bool is coded the way SetSampler expects: filter on is 1, while in the next use repeat on is
// 0, the reverse.
GPU_SAMPLER_SET(gpu_set_texfilter, 0, ArgBool(args, k) ? 1u : 0u,
                "gpu_set_texfilter() - should be passed a single parameter",
                "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)")
GPU_SAMPLER_SET(gpu_set_texrepeat, 2, ArgBool(args, k) ? 0u : 1u,
                "gpu_set_texrepeat() - should be passed a single parameter",
                "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)")
GPU_SAMPLER_SET(gpu_set_tex_mip_filter, 4, uint32_t(ArgInt32(args, k)),
                "gpu_set_texmipfilter() - should be passed a single parameter",
                "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)")
GPU_SAMPLER_SET(gpu_set_tex_mip_bias, 7, FloatBits(ArgFloat(args, k)),
                "gpu_set_texmipbias() - should be passed a single parameter",
                "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)")
GPU_SAMPLER_SET(gpu_set_tex_min_mip, 5, FloatBits(ArgFloat(args, k)),
                "gpu_set_texminmip() - should be passed a single parameter",
                "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)")
GPU_SAMPLER_SET(gpu_set_tex_max_mip, 6, FloatBits(ArgFloat(args, k)),
                "gpu_set_texmaxmip() - should be passed a single parameter",
                "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)")
GPU_SAMPLER_SET(gpu_set_tex_mip_enable, 9, uint32_t(ArgInt32(args, k)),
                "gpu_set_texmipenable() - should be passed a single parameter",
                "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,enable)")

bool AnisoInRange(int32_t level) {
  // A level outside 1 to 16 goes to the console, not the error reporter, and the built-in ends
  // with the -1 already in result.
  if (level >= 1 && level <= 16) return true;
  ReleaseConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
  return false;
}
B(gpu_set_tex_max_aniso) {
  ValueMakeReal(result, -1);
  if (argc != 1) return Report("gpu_set_texmaxaniso() - should be passed a single parameter");
  int32_t level = ArgInt32(args, 0);
  if (!AnisoInRange(level)) return;
  for (int s = 0; s < kSamplers; s++) SetSampler(s, 8, uint32_t(level));
}
B(gpu_set_tex_max_aniso_ext) {
  ValueMakeReal(result, -1);
  if (argc != 2)
    return Report("gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)");
  // Both are read in order; the level is then tested before the stage.
  const int32_t stage = ArgInt32(args, 0), level = ArgInt32(args, 1);
  if (!AnisoInRange(level)) return;
  SetSampler(stage, 8, uint32_t(level));
}

// Getters.
#define GPU_GET(name, VALUE, dflt, message) \
  B(name) {                                 \
    (void)args;                             \
    ValueMakeReal(result, dflt);            \
    if (argc != 0) return Report(message);  \
    ValueMakeReal(result, VALUE);           \
  }
// The default is in result before the count check, so a call with arguments returns it after the
// report. Enable states are folded to 1 or 0, so any non-zero stored word reads as on.
GPU_GET(gpu_get_blendenable, RS(12) ? 1 : 0, 0, "gpu_get_blendenable() - shouldn't take any arguments")
GPU_GET(gpu_get_ztestenable, RS(1) ? 1 : 0, 0, "gpu_get_ztestenable() - shouldn't take any arguments")
GPU_GET(gpu_get_zfunc, RS(9), 0, "gpu_get_zfunc() - shouldn't take any arguments")
GPU_GET(gpu_get_zwriteenable, RS(4) ? 1 : 0, 0, "gpu_get_zwriteenable() - shouldn't take any arguments")
GPU_GET(gpu_get_cullmode, RS(8), 0, "gpu_get_cullmode() - shouldn't take any arguments")
GPU_GET(gpu_get_blendmode_src, RS(6), 0, "gpu_get_blendmode_src() - shouldn't take any arguments")
GPU_GET(gpu_get_blendmode_dest, RS(7), 0, "gpu_get_blendmode_dest() - shouldn't take any arguments")
GPU_GET(gpu_get_blendmode_srcalpha, RS(34), 0, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments")
GPU_GET(gpu_get_blendmode_destalpha, RS(35), 0,
        "gpu_get_blendmode_destalpha() - shouldn't take any arguments")
GPU_GET(gpu_get_alphatestenable, RS(5) ? 1 : 0, 0, "gpu_get_alphatestenable() - shouldn't take any arguments")
GPU_GET(gpu_get_alphatestref, RS(10), 0, "gpu_get_alphatestref() - shouldn't take any arguments")
GPU_GET(gpu_get_alphatestfunc, RS(11), 0, "gpu_get_alphatestfunc() - shouldn't take any arguments")

int BlendModeNow() {
  uint32_t s = RS(6), d = RS(7);
  // The mode is worked out from the factor states. Alpha factors that differ from the colour ones
  // fit no mode.
  if (s != RS(34) || d != RS(35)) return -1;
  // A pair set through gpu_set_blendmode_ext also reads as a mode when it equals one of these
  // four; source 5 with destination 6 is mode 0. Anything else gives -1.
  if (s == 5 && d == 6) return 0;
  if (s == 5 && d == 2) return 1;
  if (s == 5 && d == 4) return 2;
  if (s == 1 && d == 4) return 3;
  return -1;
}
GPU_GET(gpu_get_blendmode, BlendModeNow(), -1, "gpu_get_blendmode() - shouldn't take any arguments")

B(gpu_get_fog) {
  (void)argc, (void)args;
  double d[4] = {RS(13) ? 1.0 : 0.0, double(RS(15)), BitsFloat(RS(17)), BitsFloat(RS(18))};
  MakeRealArray(result, d, 4);
}
B(gpu_get_blendmode_ext) {
  (void)args;
  ValueMakeReal(result, -1);
  if (argc != 0) return Report("gpu_get_blendmode_ext() - shouldn't take any arguments");
  double d[2] = {double(RS(6)), double(RS(7))};
  MakeRealArray(result, d, 2);
}
B(gpu_get_blendmode_ext_sepalpha) {
  (void)args;
  ValueMakeReal(result, -1);
  if (argc != 0) return Report("gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments");
  double d[4] = {double(RS(6)), double(RS(7)), double(RS(34)), double(RS(35))};
  MakeRealArray(result, d, 4);
}
B(gpu_get_colourwriteenable) {
  (void)args;
  ValueMakeReal(result, 0);
  if (argc != 0) return Report("gpu_get_colorwriteenable_r() - shouldn't take any arguments");
  // Bits 0 to 3 are taken apart in order, so a mask of 5 gives [1, 0, 1, 0] and 15 gives all ones.
  uint32_t m = RS(24);
  double d[4] = {double(m & 1), double((m >> 1) & 1), double((m >> 2) & 1), double((m >> 3) & 1)};
  MakeRealArray(result, d, 4);
}

double SamplerValue(int stage, int state) {
  uint32_t v = g_States.GetSamplerState(stage, state);
  // Undoes the coding of the setters: filter is on when the word is 1, repeat is on when it is 0,
  // and states 5 to 7 are decoded from float bits. Mip filter, anisotropy and mip enable come back
  // as stored.
  switch (state) {
    case 0: return v == 1 ? 1 : 0;
    case 2: return v == 0 ? 1 : 0;
    case 5:
    case 6:
    case 7: return BitsFloat(v);
    default: return double(v);
  }
}
// The plain form answers for stage 0 alone, which matches the plain setter since that writes every
// stage alike. The _ext form leaves the default in result for a stage out of range and reports
// nothing.
#define GPU_SAMPLER_GET(name, state, dflt, plainMessage, extMessage) \
  B(name) {                                                          \
    (void)args;                                                      \
    ValueMakeReal(result, dflt);                                     \
    if (argc != 0) return Report(plainMessage);                      \
    ValueMakeReal(result, SamplerValue(0, state));                   \
  }                                                                  \
  B(name##_ext) {                                                    \
    ValueMakeReal(result, dflt);                                     \
    if (argc != 1) return Report(extMessage);                        \
    int32_t stage = ArgInt32(args, 0);                               \
    if (stage < 0 || stage >= kSamplers) return;                     \
    ValueMakeReal(result, SamplerValue(stage, state));               \
  }
GPU_SAMPLER_GET(gpu_get_texfilter, 0, 0, "gpu_get_texfilter() - shouldn't take any arguments",
                "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index")
GPU_SAMPLER_GET(gpu_get_texrepeat, 2, 0, "gpu_get_texrepeat() - shouldn't take any arguments",
                "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index")
GPU_SAMPLER_GET(gpu_get_tex_mip_filter, 4, -1, "gpu_get_texmipfilter() - shouldn't take any arguments",
                "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index")
GPU_SAMPLER_GET(gpu_get_tex_mip_bias, 7, -1, "gpu_get_texmipbias() - shouldn't take any parameters",
                "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index")
GPU_SAMPLER_GET(gpu_get_tex_min_mip, 5, -1, "gpu_get_texminmip() - shouldn't take any parameters",
                "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index")
GPU_SAMPLER_GET(gpu_get_tex_max_mip, 6, -1, "gpu_get_texmaxmip() - shouldn't take any parameters",
                "gpu_get_texmaxmip_ext() - should take stage index")
GPU_SAMPLER_GET(gpu_get_tex_max_aniso, 8, -1, "gpu_get_texmaxaniso() - shouldn't take any parameters",
                "gpu_get_texmaxaniso_ext() - should take stage index")
GPU_SAMPLER_GET(gpu_get_tex_mip_enable, 9, -1, "gpu_get_texmipenable() - shouldn't take any parameters",
                "gpu_get_texmipenable_ext() - should take stage index")

B(gpu_push_state) { UNUSED, g_States.PushState(); }
B(gpu_pop_state) { UNUSED, g_States.PopState(); }
B(gpu_get_state) {
  UNUSED;
  // Held until the function returns, so creating the map and filling it happen under one lock.
  DsMutexHold hold;
  // A fresh map for the script, filled with 18 render entries and one entry per sampler key and
  // stage, for example "mipbias3". Nothing here destroys it later; the script gets the index.
  int32_t index = DsMapFromPairs(0);
  CDS_Map* map = DsMapGet(index);
  if (map) {
    for (const StateKey& k : kRenderKeys) map->AddKeyValue(k.key, AsNumber(RS(k.number), k.isFloat), nullptr);
    for (const StateKey& k : kSamplerKeys)
      for (int s = 0; s < kSamplers; s++) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%d", k.key, s);
        map->AddKeyValue(key, AsNumber(g_States.GetSamplerState(s, k.number), k.isFloat), nullptr);
      }
  }
  ValueMakeReal(result, index);
}
// A map value read by the argument readers, so a value of the wrong kind is their error. Integer
// entries go through the 64-bit reader: gpu_get_state gives them as unsigned 32-bit numbers, which
// must come back whole.
uint32_t ReadStateValue(const RValue* v, bool isFloat) {
  // Float states survive the trip exactly, since float to double and back loses nothing. As an
  // integer example, a fog colour of 0xFF332211 is 4281541137, above the signed 32-bit limit.
  return isFloat ? FloatBits(ReadElement(ArgFloat, v, 0)) : uint32_t(ReadElement(ArgInt64, v, 0));
}
B(gpu_set_state) {
  ValueMakeReal(result, -1);
  if (argc != 1) return Report("gpu_set_state() - wrong number of arguments - should take ds_map");
  // Taken before the lookup and kept to the end, so no other holder of this lock can change or
  // destroy the map during the walk.
  DsMutexHold hold;
  CDS_Map* map = DsMapGet(ArgInt32(args, 0));
  if (!map) return Report("gpu_set_state() - ds_map index is invalid");
  // Each pair is applied as it is met, so a partial map changes only the states it names, and keys
  // that match nothing are skipped without a report.
  for (DsMapPair* p = map->FindFirst(); p; p = map->FindNext(&p->key)) {
    if (ValueKind(&p->key) != VALUE_STRING) continue;
    // key points into text, so text has to stay alive for as long as key is used.
    CArgString text = ArgString(&p->key, 0);
    const char* key = text.c_str();
    if (!key) continue;
    bool done = false;
    for (const StateKey& k : kRenderKeys)
      if (std::strcmp(key, k.key) == 0) {
        SetRS(k.number, ReadStateValue(&p->value, k.isFloat));
        done = true;
        break;
      }
    if (done) continue;
    for (const StateKey& k : kSamplerKeys) {
      // "addressu3" matches on its first eight letters, and strtol then reads the 3 after them.
      size_t n = std::strlen(k.key);
      if (std::strncmp(key, k.key, n) != 0) continue;
      // A decimal number after the key (none reads as stage 0); anything out of range is ignored.
      // Each key writes its own state with the value as given: a map holds every state on its own,
      // so the paired filter and address states are not written together as their setters do.
      long stage = std::strtol(key + n, nullptr, 10);
      if (stage >= 0 && stage < kSamplers)
        g_States.SetSamplerState(int(stage), k.number, ReadStateValue(&p->value, k.isFloat));
      // The prefix has settled which key this is, so the search ends even when the stage was out
      // of range.
      break;
    }
  }
}

#undef B

struct Entry {
  const char* name;
  BuiltinFunction fn;
  // -1 marks the setters that take either separate values or one array; they check the count
  // themselves.
  int32_t argc;
  int mode;  // 0: layer mode off only, 1: always, 2: layer mode only
};
#define E(name, argc, mode) \
  { #name, F_##name, argc, mode }
// Gives one function a second script name, such as the color and colour spellings, or the
// draw_light names under which layer mode offers the d3d_light functions.
#define EA(name, impl, argc, mode) \
  { #name, F_##impl, argc, mode }
// The one table behind both D3D_BuiltinNames and registration. The d3d_ family is offered with
// layer mode off, the gpu_ and matrix_stack_ families with it on, and the matrix, frustum and
// flush calls in both.
const Entry kEntries[] = {
    E(d3d_start, 0, 0),
    E(d3d_end, 0, 0),
    E(d3d_set_perspective, 1, 0),
    E(d3d_set_hidden, 1, 0),
    E(d3d_set_depth, 1, 0),
    E(d3d_set_shading, 1, 0),
    E(d3d_set_fog, 4, 0),
    E(d3d_set_culling, 1, 0),
    E(d3d_set_zwriteenable, 1, 0),
    E(d3d_primitive_begin, 1, 0),
    E(d3d_primitive_begin_texture, 2, 0),
    E(d3d_primitive_end, 0, 0),
    E(d3d_vertex, 3, 0),
    EA(d3d_vertex_color, d3d_vertex_colour, 5, 0),
    E(d3d_vertex_colour, 5, 0),
    E(d3d_vertex_texture, 5, 0),
    EA(d3d_vertex_texture_color, d3d_vertex_texture_colour, 7, 0),
    E(d3d_vertex_texture_colour, 7, 0),
    E(d3d_vertex_normal, 6, 0),
    EA(d3d_vertex_normal_color, d3d_vertex_normal_colour, 8, 0),
    E(d3d_vertex_normal_colour, 8, 0),
    E(d3d_vertex_normal_texture, 8, 0),
    EA(d3d_vertex_normal_texture_color, d3d_vertex_normal_texture_colour, 10, 0),
    E(d3d_vertex_normal_texture_colour, 10, 0),
    E(d3d_draw_block, 9, 0),
    E(d3d_draw_cylinder, 11, 0),
    E(d3d_draw_cone, 11, 0),
    E(d3d_draw_ellipsoid, 10, 0),
    E(d3d_draw_wall, 9, 0),
    E(d3d_draw_floor, 9, 0),
    E(d3d_set_projection, 9, 0),
    E(d3d_set_projection_ext, 13, 0),
    E(d3d_set_projection_ortho, 5, 0),
    E(d3d_set_projection_perspective, 5, 0),
    E(d3d_transform_set_identity, 0, 0),
    E(d3d_transform_set_translation, 3, 0),
    E(d3d_transform_set_scaling, 3, 0),
    E(d3d_transform_set_rotation_x, 1, 0),
    E(d3d_transform_set_rotation_y, 1, 0),
    E(d3d_transform_set_rotation_z, 1, 0),
    E(d3d_transform_set_rotation_axis, 4, 0),
    E(d3d_transform_add_translation, 3, 0),
    E(d3d_transform_add_scaling, 3, 0),
    E(d3d_transform_add_rotation_x, 1, 0),
    E(d3d_transform_add_rotation_y, 1, 0),
    E(d3d_transform_add_rotation_z, 1, 0),
    E(d3d_transform_add_rotation_axis, 4, 0),
    E(d3d_transform_stack_clear, 0, 0),
    E(d3d_transform_stack_empty, 0, 0),
    E(d3d_transform_stack_push, 0, 0),
    E(d3d_transform_stack_pop, 0, 0),
    E(d3d_transform_stack_top, 0, 0),
    E(d3d_transform_stack_discard, 0, 0),
    E(d3d_transform_vertex, 3, 0),
    E(d3d_model_create, 0, 0),
    E(d3d_model_destroy, 1, 0),
    E(d3d_model_clear, 1, 0),
    E(d3d_model_load, 2, 0),
    E(d3d_model_save, 2, 0),
    E(d3d_model_load_buffer, 2, 0),
    E(d3d_model_save_buffer, 2, 0),
    E(d3d_model_draw, 5, 0),
    E(d3d_model_primitive_begin, 2, 0),
    E(d3d_model_primitive_end, 1, 0),
    E(d3d_model_vertex, 4, 0),
    EA(d3d_model_vertex_color, d3d_model_vertex_colour, 6, 0),
    E(d3d_model_vertex_colour, 6, 0),
    E(d3d_model_vertex_texture, 6, 0),
    EA(d3d_model_vertex_texture_color, d3d_model_vertex_texture_colour, 8, 0),
    E(d3d_model_vertex_texture_colour, 8, 0),
    E(d3d_model_vertex_normal, 7, 0),
    EA(d3d_model_vertex_normal_color, d3d_model_vertex_normal_colour, 9, 0),
    E(d3d_model_vertex_normal_colour, 9, 0),
    E(d3d_model_vertex_normal_texture, 9, 0),
    EA(d3d_model_vertex_normal_texture_color, d3d_model_vertex_normal_texture_colour, 11, 0),
    E(d3d_model_vertex_normal_texture_colour, 11, 0),
    E(d3d_model_block, 9, 0),
    E(d3d_model_cylinder, 11, 0),
    E(d3d_model_cone, 11, 0),
    E(d3d_model_ellipsoid, 10, 0),
    E(d3d_model_wall, 9, 0),
    E(d3d_model_floor, 9, 0),
    E(d3d_light_define_ambient, 1, 0),
    E(d3d_light_define_direction, 5, 0),
    E(d3d_light_define_point, 6, 0),
    E(d3d_light_enable, 2, 0),
    E(d3d_set_lighting, 1, 0),
    EA(Tesk_EnableAlphaBlend, draw_enable_alphablend, 1, 0),
    E(draw_enable_alphablend, 1, 0),
    // Always.
    E(matrix_get, 1, 1),
    E(matrix_set, 2, 1),
    E(matrix_build_identity, 0, 1),
    E(matrix_build, 9, 1),
    E(matrix_build_lookat, 9, 1),
    E(matrix_build_projection_ortho, 4, 1),
    E(matrix_build_projection_perspective, 4, 1),
    E(matrix_build_projection_perspective_fov, 4, 1),
    E(matrix_multiply, 2, 1),
    E(matrix_transform_vertex, 4, 1),
    E(frustum_build, 0, 1),
    E(frustum_test_sphere, 4, 1),
    E(draw_texture_flush, 0, 1),
    E(draw_flush, 0, 1),
    // Layer mode.
    E(matrix_stack_push, 0, 2),
    E(matrix_stack_pop, 0, 2),
    E(matrix_stack_set, 1, 2),
    E(matrix_stack_clear, 0, 2),
    E(matrix_stack_top, 0, 2),
    E(matrix_stack_is_empty, 0, 2),
    E(gpu_set_blendenable, 1, 2),
    E(gpu_set_ztestenable, 1, 2),
    E(gpu_set_zfunc, 1, 2),
    E(gpu_set_zwriteenable, 1, 2),
    E(gpu_set_fog, -1, 2),
    E(gpu_set_cullmode, 1, 2),
    E(gpu_set_blendmode, 1, 2),
    E(gpu_set_blendmode_ext, -1, 2),
    E(gpu_set_blendmode_ext_sepalpha, -1, 2),
    EA(gpu_set_colorwriteenable, gpu_set_colourwriteenable, -1, 2),
    E(gpu_set_colourwriteenable, -1, 2),
    E(gpu_set_alphatestenable, 1, 2),
    E(gpu_set_alphatestref, 1, 2),
    E(gpu_set_alphatestfunc, 1, 2),
    E(gpu_set_texfilter, 1, 2),
    E(gpu_set_texfilter_ext, 2, 2),
    E(gpu_set_texrepeat, 1, 2),
    E(gpu_set_texrepeat_ext, 2, 2),
    EA(gpu_set_tex_filter, gpu_set_texfilter, 1, 2),
    EA(gpu_set_tex_filter_ext, gpu_set_texfilter_ext, 2, 2),
    EA(gpu_set_tex_repeat, gpu_set_texrepeat, 1, 2),
    EA(gpu_set_tex_repeat_ext, gpu_set_texrepeat_ext, 2, 2),
    E(gpu_set_tex_mip_filter, 1, 2),
    E(gpu_set_tex_mip_filter_ext, 2, 2),
    E(gpu_set_tex_mip_bias, 1, 2),
    E(gpu_set_tex_mip_bias_ext, 2, 2),
    E(gpu_set_tex_min_mip, 1, 2),
    E(gpu_set_tex_min_mip_ext, 2, 2),
    E(gpu_set_tex_max_mip, 1, 2),
    E(gpu_set_tex_max_mip_ext, 2, 2),
    E(gpu_set_tex_max_aniso, 1, 2),
    E(gpu_set_tex_max_aniso_ext, 2, 2),
    E(gpu_set_tex_mip_enable, 1, 2),
    E(gpu_set_tex_mip_enable_ext, 2, 2),
    E(gpu_get_blendenable, 0, 2),
    E(gpu_get_ztestenable, 0, 2),
    E(gpu_get_zfunc, 0, 2),
    E(gpu_get_zwriteenable, 0, 2),
    E(gpu_get_fog, 0, 2),
    E(gpu_get_cullmode, 0, 2),
    E(gpu_get_blendmode, 0, 2),
    E(gpu_get_blendmode_ext, 0, 2),
    E(gpu_get_blendmode_ext_sepalpha, 0, 2),
    E(gpu_get_blendmode_src, 0, 2),
    E(gpu_get_blendmode_dest, 0, 2),
    E(gpu_get_blendmode_srcalpha, 0, 2),
    E(gpu_get_blendmode_destalpha, 0, 2),
    EA(gpu_get_colorwriteenable, gpu_get_colourwriteenable, 0, 2),
    E(gpu_get_colourwriteenable, 0, 2),
    E(gpu_get_alphatestenable, 0, 2),
    E(gpu_get_alphatestref, 0, 2),
    E(gpu_get_alphatestfunc, 0, 2),
    E(gpu_get_texfilter, 0, 2),
    E(gpu_get_texfilter_ext, 1, 2),
    E(gpu_get_texrepeat, 0, 2),
    E(gpu_get_texrepeat_ext, 1, 2),
    EA(gpu_get_tex_filter, gpu_get_texfilter, 0, 2),
    EA(gpu_get_tex_filter_ext, gpu_get_texfilter_ext, 1, 2),
    EA(gpu_get_tex_repeat, gpu_get_texrepeat, 0, 2),
    EA(gpu_get_tex_repeat_ext, gpu_get_texrepeat_ext, 1, 2),
    E(gpu_get_tex_mip_filter, 0, 2),
    E(gpu_get_tex_mip_filter_ext, 1, 2),
    E(gpu_get_tex_mip_bias, 0, 2),
    E(gpu_get_tex_mip_bias_ext, 1, 2),
    E(gpu_get_tex_min_mip, 0, 2),
    E(gpu_get_tex_min_mip_ext, 1, 2),
    E(gpu_get_tex_max_mip, 0, 2),
    E(gpu_get_tex_max_mip_ext, 1, 2),
    E(gpu_get_tex_max_aniso, 0, 2),
    E(gpu_get_tex_max_aniso_ext, 1, 2),
    E(gpu_get_tex_mip_enable, 0, 2),
    E(gpu_get_tex_mip_enable_ext, 1, 2),
    E(gpu_push_state, 0, 2),
    E(gpu_pop_state, 0, 2),
    E(gpu_get_state, 0, 2),
    E(gpu_set_state, 1, 2),
    EA(draw_light_define_ambient, d3d_light_define_ambient, 1, 2),
    EA(draw_light_define_direction, d3d_light_define_direction, 5, 2),
    EA(draw_light_define_point, d3d_light_define_point, 6, 2),
    EA(draw_light_enable, d3d_light_enable, 2, 2),
    EA(draw_set_lighting, d3d_set_lighting, 1, 2),
    E(draw_light_get_ambient, 0, 2),
    E(draw_light_get, 1, 2),
    E(draw_get_lighting, 0, 2),
};

// For modes 0 and 2 the two sides must agree: mode 2 with layer mode on is true == true, mode 0
// with it off is false == false, and the other two combinations fail.
bool InMode(const Entry& e, bool layerMode) { return e.mode == 1 || (e.mode == 2) == layerMode; }
// False for the two alpha blend names and the two flushes, true for every other entry. The flag
// does not mean free of side effects, since setters such as d3d_set_fog get true. It goes by
// script name, so a new alias of draw_flush would need its own test here.
bool IsPure(const Entry& e) {
  return std::strcmp(e.name, "Tesk_EnableAlphaBlend") != 0 &&
         std::strcmp(e.name, "draw_enable_alphablend") != 0 &&
         std::strcmp(e.name, "draw_texture_flush") != 0 && std::strcmp(e.name, "draw_flush") != 0;
}

}  // namespace

// Builds a row-vector matrix: a point is turned about y, then x, then z, then scaled along the
// fixed axes and last moved by x, y, z. Because scale follows rotation, each factor multiplies a
// whole column of the rotation, and the translation row is not scaled.
void D3D_MatrixBuild(Matrix* out, float x, float y, float z, float xr, float yr, float zr, float xsc,
                     float ysc, float zsc) {
  // Angles are negated, then turned into radians. With zr = 90 and the other angles zero, sz is -1
  // and cz is 0, so (1, 0, 0) goes to (0, -ysc, 0) before the move: turned onto the y axis first,
  // then stretched by the y factor.
  float ax = -xr * kDegToRad, ay = -yr * kDegToRad, az = -zr * kDegToRad;
  float sx = std::sin(ax), cx = std::cos(ax), sy = std::sin(ay), cy = std::cos(ay), sz = std::sin(az),
        cz = std::cos(az);
  float* m = out->m;
  m[0] = (cz * cy - sy * sx * sz) * xsc;
  m[1] = (sy * sx * cz + sz * cy) * ysc;
  m[2] = -sy * cx * zsc;
  m[3] = 0;
  m[4] = -sz * cx * xsc;
  m[5] = cz * cx * ysc;
  m[6] = sx * zsc;
  m[7] = 0;
  m[8] = (sx * sz * cy + cz * sy) * xsc;
  m[9] = (sz * sy - sx * cz * cy) * ysc;
  m[10] = cy * cx * zsc;
  m[11] = 0;
  m[12] = x, m[13] = y, m[14] = z, m[15] = 1;
}

std::vector<D3DBuiltinName> D3D_BuiltinNames(bool layerMode) {
  std::vector<D3DBuiltinName> out;
  // Same filter and flag as registration, so the list names what RegisterD3DFunctionsFor would add
  // in that mode, in the same order, without registering anything.
  for (const Entry& e : kEntries)
    if (InMode(e, layerMode)) out.push_back({e.name, e.argc, IsPure(e)});
  return out;
}

void RegisterD3DFunctionsFor(bool layerMode) {
  for (const Entry& e : kEntries) {
    // A side effect tied to one table entry: on reaching it in layer mode the drawing colour word
    // is set to all ones, once per registration, just before the entry is added.
    if (e.mode == 2 && layerMode && std::strcmp(e.name, "matrix_stack_push") == 0)
      GR_Draw_SetColourWord(0xFFFFFFFFu);
    if (InMode(e, layerMode)) Function_Add(e.name, e.fn, e.argc, IsPure(e));
  }
  // The stack starts at its base with an identity, ready for the first matrix_stack_top or push.
  // With layer mode off no stack built-in is registered, so it is left alone.
  if (layerMode) {
    Matrix_Identity(&g_MatrixStack.entries[0]);
    g_MatrixStack.top = 0;
  }
}

// Takes the mode from the game header, so the header must be loaded before this runs.
void RegisterD3DFunctions() { RegisterD3DFunctionsFor(g_GameHeader.layerMode); }
