// platform/math/math: vectors, matrices and quaternions with the D3DX conventions.
//
// Conventions (the ones every matrix of the content and of the shaders assumes):
// - Row vectors: a point is transformed as v * M, so M = A * B applies A first, then B.
// - Matrix is row-major: m[row][col]; the translation sits in row 3 (m[3][0..2]).
// - Left-handed view space: +Z looks into the screen; projections map depth to 0..1.
// - Angles in radians; a positive rotation is clockwise when looking along the axis
//   toward the origin (the D3DX sense).
// - Quaternions are (x, y, z, w); QuaternionMultiply(a, b) is "a, then b", matching
//   MatrixRotationQuaternion(a) * MatrixRotationQuaternion(b).
//
// Function names are the D3DX names without the prefix (MatrixLookAtLH, Vec3TransformCoord),
// returning their result by value, so code written against the D3DX API reads the same.
#pragma once

#include <cmath>

namespace math {

constexpr float kPi = 3.141592654f;

struct Vector2 {
  float x = 0.0f, y = 0.0f;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
  Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
  constexpr bool operator==(const Vector2&) const = default;
};

struct Vector3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
  constexpr bool operator==(const Vector3&) const = default;
};

struct Vector4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
  constexpr Vector4() = default;
  constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr Vector4(const Vector3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
  constexpr Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  constexpr Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  constexpr Vector4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
  constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
  Vector4& operator+=(const Vector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
  Vector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
  constexpr bool operator==(const Vector4&) const = default;
  // The first three components.
  constexpr Vector3 xyz() const { return {x, y, z}; }
};

inline constexpr Vector2 operator*(float s, const Vector2& v) { return v * s; }
inline constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }
inline constexpr Vector4 operator*(float s, const Vector4& v) { return v * s; }

struct Quaternion {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;  // identity by default
  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr bool operator==(const Quaternion&) const = default;
};

struct Matrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // identity by default
  constexpr Matrix() = default;
  constexpr Matrix(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                   float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
      : m{{m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}} {}
  float& operator()(int row, int col) { return m[row][col]; }
  float operator()(int row, int col) const { return m[row][col]; }
  // Pointer to 16 floats, row after row (the layout shader constants expect).
  const float* data() const { return &m[0][0]; }
  float* data() { return &m[0][0]; }
  // this * o: applies this first, then o.
  Matrix operator*(const Matrix& o) const;
  Matrix& operator*=(const Matrix& o) { return *this = *this * o; }
  bool operator==(const Matrix& o) const;
};

// ---- scalar helpers ----------------------------------------------------------------------

// Degrees to radians and back.
inline constexpr float ToRadian(float degrees) { return degrees * (kPi / 180.0f); }
inline constexpr float ToDegree(float radians) { return radians * (180.0f / kPi); }

// ---- Vector2 -----------------------------------------------------------------------------

inline float Vec2Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
inline float Vec2Length(const Vector2& v) { return std::sqrt(Vec2Dot(v, v)); }
inline float Vec2LengthSq(const Vector2& v) { return Vec2Dot(v, v); }
// Unit vector; the zero vector stays zero.
Vector2 Vec2Normalize(const Vector2& v);
inline Vector2 Vec2Lerp(const Vector2& a, const Vector2& b, float t) { return a + (b - a) * t; }
// (x, y, 0, 1) * M.
Vector4 Vec2Transform(const Vector2& v, const Matrix& m);
// (x, y, 0, 1) * M, divided by w.
Vector2 Vec2TransformCoord(const Vector2& v, const Matrix& m);

// ---- Vector3 -----------------------------------------------------------------------------

inline float Vec3Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Vec3Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Vec3Length(const Vector3& v) { return std::sqrt(Vec3Dot(v, v)); }
inline float Vec3LengthSq(const Vector3& v) { return Vec3Dot(v, v); }
// Unit vector; the zero vector stays zero.
Vector3 Vec3Normalize(const Vector3& v);
inline Vector3 Vec3Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
// Component-wise product.
inline Vector3 Vec3Modulate(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline Vector3 Vec3Minimize(const Vector3& a, const Vector3& b) {
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}
inline Vector3 Vec3Maximize(const Vector3& a, const Vector3& b) {
  return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}
// (x, y, z, 1) * M.
Vector4 Vec3Transform(const Vector3& v, const Matrix& m);
// (x, y, z, 1) * M, divided by the resulting w (points through a projection).
Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m);
// (x, y, z, 0) * M: directions, translation ignored.
Vector3 Vec3TransformNormal(const Vector3& v, const Matrix& m);
// Object space -> screen pixels of a viewport (x, y, width, height, minZ, maxZ).
Vector3 Vec3Project(const Vector3& v, float vpX, float vpY, float vpWidth, float vpHeight, float minZ,
                    float maxZ, const Matrix& projection, const Matrix& view, const Matrix& world);

// ---- Vector4 -----------------------------------------------------------------------------

inline float Vec4Dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float Vec4Length(const Vector4& v) { return std::sqrt(Vec4Dot(v, v)); }
// Unit vector; the zero vector stays zero.
Vector4 Vec4Normalize(const Vector4& v);
inline Vector4 Vec4Lerp(const Vector4& a, const Vector4& b, float t) { return a + (b - a) * t; }
// v * M.
Vector4 Vec4Transform(const Vector4& v, const Matrix& m);

// ---- Matrix ------------------------------------------------------------------------------

inline Matrix MatrixIdentity() { return Matrix(); }
inline bool MatrixIsIdentity(const Matrix& m) { return m == Matrix(); }
// a * b: applies a first, then b.
inline Matrix MatrixMultiply(const Matrix& a, const Matrix& b) { return a * b; }
Matrix MatrixTranspose(const Matrix& m);
// Transpose(a * b).
inline Matrix MatrixMultiplyTranspose(const Matrix& a, const Matrix& b) { return MatrixTranspose(a * b); }
float MatrixDeterminant(const Matrix& m);
// Writes the inverse into *out and answers true; a singular matrix (determinant 0)
// leaves *out untouched and answers false. `determinant` may be null.
bool MatrixInverse(Matrix* out, float* determinant, const Matrix& m);
// The inverse, or the identity when m is singular.
Matrix MatrixInverse(const Matrix& m);
Matrix MatrixTranslation(float x, float y, float z);
inline Matrix MatrixTranslation(const Vector3& t) { return MatrixTranslation(t.x, t.y, t.z); }
Matrix MatrixScaling(float x, float y, float z);
Matrix MatrixRotationX(float angle);
Matrix MatrixRotationY(float angle);
Matrix MatrixRotationZ(float angle);
// Rotation about an arbitrary axis (normalised here).
Matrix MatrixRotationAxis(const Vector3& axis, float angle);
// Roll about Z, then pitch about X, then yaw about Y.
Matrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll);
Matrix MatrixRotationQuaternion(const Quaternion& q);
// View matrix of an eye at `eye` looking at `at`, `up` giving the vertical.
Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
// Projection from a vertical field of view (radians); depth zn -> 0, zf -> 1.
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf);
// Perspective of a view volume width x height at the near plane.
Matrix MatrixPerspectiveLH(float width, float height, float zn, float zf);
// Orthographic projection of a width x height box centred on the axis.
Matrix MatrixOrthoLH(float width, float height, float zn, float zf);
// Orthographic projection of the box left..right, bottom..top.
Matrix MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zn, float zf);
// Splits an affine matrix into scale, rotation and translation (scale * rotation * translation
// rebuilds it). False when a scale is zero (the rotation is then undefined).
bool MatrixDecompose(Vector3* scale, Quaternion* rotation, Vector3* translation, const Matrix& m);

// ---- Quaternion --------------------------------------------------------------------------

inline Quaternion QuaternionIdentity() { return Quaternion(); }
inline float QuaternionDot(const Quaternion& a, const Quaternion& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline float QuaternionLength(const Quaternion& q) { return std::sqrt(QuaternionDot(q, q)); }
// Unit quaternion; the zero quaternion stays zero.
Quaternion QuaternionNormalize(const Quaternion& q);
inline Quaternion QuaternionConjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
// Conjugate divided by the squared length.
Quaternion QuaternionInverse(const Quaternion& q);
// Rotation a, then rotation b.
Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b);
Quaternion QuaternionRotationAxis(const Vector3& axis, float angle);
Quaternion QuaternionRotationYawPitchRoll(float yaw, float pitch, float roll);
// The rotation of the upper 3x3 of m (assumed orthonormal).
Quaternion QuaternionRotationMatrix(const Matrix& m);
// Spherical interpolation along the shorter arc; t = 0 gives a, t = 1 gives b.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);

}  // namespace math
