/*
 * Builds view, projection and rotation matrices, multiplies and inverts them, and carries points
 * through them. Each builder fills all sixteen elements, so out needs no preparation, and no state
 * is kept between calls. The look-at and axis builders get their unit vectors from
 * Vec3_NormalizeTo, while the rotations share SinCos, which takes degrees. The projection builders
 * and the inversion fall back to the identity where a divisor would be zero.
 */
#include "gfx/matrix.h"

#include <cmath>
#include <cstring>

namespace {
constexpr float kDegToRad = 0.01745329238474369f;

float Radians(float degrees) { return float(degrees * kDegToRad); }
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
}  // namespace

void Matrix_Identity(Matrix* out) {
  std::memset(out->m, 0, sizeof(out->m));
  out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
}

// Each element is stored as soon as it is summed, so an out that was also a or b would feed new
// values into later sums.
void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      double s = 0;
      for (int k = 0; k < 4; k++) s += double(a.m[r * 4 + k]) * double(b.m[k * 4 + c]);
      out->m[r * 4 + c] = float(s);
    }
}

// The input is a copy, so out may point at the same vector. It must have a length: for a zero
// vector inv is infinite and 0 x infinity makes every component NaN.
void Vec3_NormalizeTo(Vec3 in, Vec3* out) {
  float sq = in.x * in.x + in.y * in.y + in.z * in.z;
  float inv = float(1.0 / std::sqrt(double(sq)));
  *out = {in.x * inv, in.y * inv, in.z * inv};
}

// Eye (0,0,-10), target at the origin and up (0,1,0) give f = (0,0,1), s = (1,0,0), u = (0,1,0)
// and m[14] = 10, so the target lands 10 in front of the viewer. An up parallel to the view
// direction leaves no cross product to normalise.
void Matrix_BuildLookAt(Matrix* out, Vec3 eye, Vec3 at, Vec3 up) {
  Vec3 f, u0, s, u;
  Vec3_NormalizeTo(Sub(at, eye), &f);
  Vec3_NormalizeTo(up, &u0);
  Vec3_NormalizeTo(Cross(u0, f), &s);
  Vec3_NormalizeTo(Cross(f, s), &u);
  float* m = out->m;
  m[0] = s.x;
  m[1] = u.x;
  m[2] = f.x;
  m[3] = 0;
  m[4] = s.y;
  m[5] = u.y;
  m[6] = f.y;
  m[7] = 0;
  m[8] = s.z;
  m[9] = u.z;
  m[10] = f.z;
  m[11] = 0;
  // Projecting the eye on the three axes and negating moves the eye itself to the origin.
  m[12] = -Dot(s, eye);
  m[13] = -Dot(u, eye);
  m[14] = -Dot(f, eye);
  m[15] = 1;
}

static void SinCos(float degrees, float* s, float* c) {
  float r = Radians(degrees);
  *s = float(std::sin(double(r)));
  *c = float(std::cos(double(r)));
}

// At 90 degrees this takes (0,1,0) to (0,0,-1).
void Matrix_BuildRotationX(Matrix* out, float degrees) {
  float s, c;
  SinCos(degrees, &s, &c);
  std::memset(out->m, 0, sizeof(out->m));
  out->m[0] = out->m[15] = 1;
  out->m[5] = c;
  out->m[6] = -s;
  out->m[9] = s;
  out->m[10] = c;
}

void Matrix_BuildRotationY(Matrix* out, float degrees) {
  float s, c;
  SinCos(degrees, &s, &c);
  std::memset(out->m, 0, sizeof(out->m));
  out->m[5] = out->m[15] = 1;
  out->m[0] = c;
  out->m[2] = s;
  out->m[8] = -s;
  out->m[10] = c;
}

void Matrix_BuildRotationZ(Matrix* out, float degrees) {
  float s, c;
  SinCos(degrees, &s, &c);
  std::memset(out->m, 0, sizeof(out->m));
  out->m[10] = out->m[15] = 1;
  out->m[0] = c;
  out->m[1] = -s;
  out->m[4] = s;
  out->m[5] = c;
}

// Turns the opposite way to the three single-axis builders: 90 degrees about (0,0,1) takes (1,0,0)
// to (0,1,0), whereas Matrix_BuildRotationZ gives (0,-1,0).
void Matrix_BuildRotationAxis(Matrix* out, Vec3* axis, float degrees) {
  Vec3_NormalizeTo(*axis, axis);
  float s, c;
  SinCos(degrees, &s, &c);
  float t = 1.0f - c, x = axis->x, y = axis->y, z = axis->z;
  float* m = out->m;
  m[0] = c + x * t * x;
  m[1] = s * z + x * t * y;
  m[2] = x * t * z - y * s;
  m[3] = 0;
  m[4] = x * t * y - s * z;
  m[5] = y * t * y + c;
  m[6] = x * s + y * t * z;
  m[7] = 0;
  m[8] = y * s + x * t * z;
  m[9] = y * t * z - x * s;
  m[10] = t * z * z + c;
  m[11] = 0;
  m[12] = m[13] = m[14] = 0;
  m[15] = 1;
}

// w and h are measured on the near plane. m[11] copies z into w, and after the division depth runs
// from 0 to 1: with n = 1 and f = 2, z = 1 gives 0 and z = 2 gives 2 / 2 = 1.
void Matrix_BuildPerspective(Matrix* out, float w, float h, float n, float f) {
  if (w == 0 || h == 0 || n == f) return Matrix_Identity(out);
  std::memset(out->m, 0, sizeof(out->m));
  out->m[0] = 2 * n / w;
  out->m[5] = 2 * n / h;
  out->m[10] = f / (f - n);
  out->m[11] = 1;
  out->m[14] = -n * f / (f - n);
}

// fov is the vertical angle in radians, unlike the degrees of the rotations. An aspect of 2 halves
// the horizontal scale against the vertical one.
void Matrix_BuildPerspectiveFov(Matrix* out, float fov, float aspect, float n, float f) {
  if (fov == 0 || aspect == 0 || n == f) return Matrix_Identity(out);
  float half = fov * 0.5f;
  float y = float(1.0 / std::tan(double(half)));
  std::memset(out->m, 0, sizeof(out->m));
  out->m[0] = y / aspect;
  out->m[5] = y;
  out->m[10] = f / (f - n);
  out->m[11] = 1;
  out->m[14] = -n * f / (f - n);
}

// w stays 1, so size does not depend on depth. With w = 640, x = 320 maps to 1; z = n maps to 0
// and z = f to 1.
void Matrix_BuildOrtho(Matrix* out, float w, float h, float n, float f) {
  if (w == 0 || h == 0 || n == f) return Matrix_Identity(out);
  std::memset(out->m, 0, sizeof(out->m));
  out->m[0] = 2 / w;
  out->m[5] = 2 / h;
  out->m[10] = 1 / (f - n);
  out->m[14] = n / (n - f);
  out->m[15] = 1;
}

// Divides the transposed cofactors by the determinant. They are gathered in a local array, so out
// may be the same matrix as in.
bool Matrix_Invert(Matrix* out, const Matrix& in) {
  const float* m = in.m;
  double inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands along the first row, reusing the cofactors already in the first column of inv. For a
  // scale of 2 on x, y and z, inv[0] is 4 and det is 8, giving 0.5.
  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // Only an exact zero, an infinity or a NaN is refused; a nearly singular matrix still yields a
  // result, with large elements.
  if (det == 0 || !std::isfinite(det)) {
    Matrix_Identity(out);
    return false;
  }
  for (int i = 0; i < 16; i++) out->m[i] = float(inv[i] / det);
  return true;
}

Vec3 Matrix_TransformPoint(const Matrix& m, Vec3 p) {
  const float* a = m.m;
  return {float(double(p.x) * a[0] + double(p.y) * a[4] + double(p.z) * a[8] + a[12]),
          float(double(p.x) * a[1] + double(p.y) * a[5] + double(p.z) * a[9] + a[13]),
          float(double(p.x) * a[2] + double(p.y) * a[6] + double(p.z) * a[10] + a[14])};
}
