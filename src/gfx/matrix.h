// 4 x 4 matrix builders in the fixed-function conventions: left-handed, row vectors, translation in
// the fourth row. Element (row r, column c) is m[4r + c]; a point p becomes p x M; A x B applies A
// first.
#pragma once

struct Matrix {
  float m[16];
};
struct Vec3 {
  float x, y, z;
};

void Matrix_Identity(Matrix* out);
// out must not be a or b.
void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b);
void Matrix_BuildLookAt(Matrix* out, Vec3 eye, Vec3 at, Vec3 up);
void Matrix_BuildRotationX(Matrix* out, float degrees);
void Matrix_BuildRotationY(Matrix* out, float degrees);
void Matrix_BuildRotationZ(Matrix* out, float degrees);
// Normalises the caller's axis in place.
void Matrix_BuildRotationAxis(Matrix* out, Vec3* axis, float degrees);
void Matrix_BuildPerspective(Matrix* out, float width, float height, float nearPlane, float farPlane);
void Matrix_BuildPerspectiveFov(Matrix* out, float fov, float aspect, float nearPlane, float farPlane);
void Matrix_BuildOrtho(Matrix* out, float width, float height, float nearPlane, float farPlane);
void Vec3_NormalizeTo(Vec3 in, Vec3* out);
// false for a singular matrix (out then holds the identity).
bool Matrix_Invert(Matrix* out, const Matrix& in);
// The point (x, y, z, 1) times m, without the division by w.
Vec3 Matrix_TransformPoint(const Matrix& m, Vec3 p);
