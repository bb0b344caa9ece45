// platform/math/math: D3DX-convention vector, matrix and quaternion functions.
#include "platform/math/math.h"

namespace math {

// Implements the out-of-line vector, matrix and quaternion functions. Points are row vectors, so
// the point functions funnel into Vec4Transform, and products read left to right in the order they
// are applied. The rotation builders, in matrix and in quaternion form, use the same sense and
// order, so either form can stand in for the other. Nothing is shared between calls; results come
// back by value except in the inverse and decompose functions, which write through pointers and
// report failure with false.
Matrix Matrix::operator*(const Matrix& o) const {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] + m[i][3] * o.m[3][j];
  return r;
}

// Compares exactly, with no tolerance, so MatrixIsIdentity rejects a matrix that differs from the
// identity by one rounding step. A NaN element makes a matrix unequal even to itself.
bool Matrix::operator==(const Matrix& o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != o.m[i][j]) return false;
  return true;
}

Vector2 Vec2Normalize(const Vector2& v) {
  float len = Vec2Length(v);
  // Testing for greater than zero also sends a NaN length to the zero vector. Components so small
  // that their squares underflow, such as 1e-30, end up there too.
  return len > 0.0f ? v / len : Vector2();
}

Vector4 Vec2Transform(const Vector2& v, const Matrix& m) {
  return Vec4Transform(Vector4(v.x, v.y, 0.0f, 1.0f), m);
}

Vector2 Vec2TransformCoord(const Vector2& v, const Matrix& m) {
  Vector4 r = Vec2Transform(v, m);
  // An affine matrix leaves w at 1 and the division changes nothing. Under a projection the caller
  // must keep w away from zero.
  return {r.x / r.w, r.y / r.w};
}

Vector3 Vec3Normalize(const Vector3& v) {
  float len = Vec3Length(v);
  return len > 0.0f ? v / len : Vector3();
}

Vector4 Vec3Transform(const Vector3& v, const Matrix& m) { return Vec4Transform(Vector4(v, 1.0f), m); }

Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m) {
  Vector4 r = Vec3Transform(v, m);
  return {r.x / r.w, r.y / r.w, r.z / r.w};
}

// Leaving out row 3 is what drops the translation. The result is not renormalised: (1, 0, 0)
// through a scaling by 2 gives (2, 0, 0).
Vector3 Vec3TransformNormal(const Vector3& v, const Matrix& m) {
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Vector3 Vec3Project(const Vector3& v, float vpX, float vpY, float vpWidth, float vpHeight, float minZ,
                    float maxZ, const Matrix& projection, const Matrix& view, const Matrix& world) {
  // With row vectors this product takes the point through world, then view, then projection;
  // another order gives a different transform.
  Vector3 c = Vec3TransformCoord(v, world * view * projection);
  // Maps x from -1..1 to the viewport width and flips y, because clip space points up while screen
  // rows count down. In an 800 x 600 viewport at the origin, c = (0.5, 0.5) lands on x = 1.5 * 400
  // = 600 and y = 0.5 * 300 = 150.
  return {vpX + (1.0f + c.x) * vpWidth * 0.5f, vpY + (1.0f - c.y) * vpHeight * 0.5f,
          minZ + c.z * (maxZ - minZ)};
}

Vector4 Vec4Normalize(const Vector4& v) {
  float len = Vec4Length(v);
  return len > 0.0f ? v / len : Vector4();
}

Vector4 Vec4Transform(const Vector4& v, const Matrix& m) {
  float in[4] = {v.x, v.y, v.z, v.w};
  float out[4];
  // Each output is the dot product of v with one column. With m[3][0] = 10 and the rest identity,
  // (1, 2, 3, 1) gives x = 1 + 10 = 11, while w = 0 would leave x at 1.
  for (int j = 0; j < 4; ++j)
    out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
  return {out[0], out[1], out[2], out[3]};
}

Matrix MatrixTranspose(const Matrix& m) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[j][i];
  return r;
}

namespace {

// Cofactor expansion of the full 4x4; returns the adjugate and the determinant.
float Adjugate(const Matrix& mm, Matrix* adj) {
  const float* a = mm.data();
  float inv[16];
  // Elements are addressed as a[row * 4 + column]. Each inv entry is the signed 3x3 minor of the
  // transposed position: inv[4] (row 1, column 0) uses no element of row 0 or column 1 of the
  // input. Storing them transposed makes this the adjugate, so dividing by the determinant is all
  // that remains.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // adj must not be the input matrix, since the determinant below still reads the input after this
  // copy.
  if (adj)
    for (int i = 0; i < 16; ++i) adj->data()[i] = inv[i];
  // Expands along row 0, whose cofactors sit in column 0 of the adjugate. For a scaling by (2, 3,
  // 4), inv[0] is 12 and the result is 2 * 12 = 24.
  return a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
}

}  // namespace

float MatrixDeterminant(const Matrix& m) { return Adjugate(m, nullptr); }

// Because the adjugate goes to a local matrix first, out may point at m itself.
bool MatrixInverse(Matrix* out, float* determinant, const Matrix& m) {
  Matrix adj;
  float det = Adjugate(m, &adj);
  // Written before the singularity test, so the caller receives the determinant even when the
  // answer is false.
  if (determinant) *determinant = det;
  // An overflowed or NaN determinant is refused like a zero one. The zero test is exact, so a
  // nearly singular matrix still gets an inverse, with very large elements.
  if (det == 0.0f || !std::isfinite(det)) return false;
  float inv = 1.0f / det;
  for (int i = 0; i < 16; ++i) out->data()[i] = adj.data()[i] * inv;
  return true;
}

Matrix MatrixInverse(const Matrix& m) {
  Matrix r;
  // The result can be ignored because r starts as the identity and a failed inversion does not
  // write to it.
  MatrixInverse(&r, nullptr, m);
  return r;
}

Matrix MatrixTranslation(float x, float y, float z) {
  Matrix r;
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

Matrix MatrixScaling(float x, float y, float z) {
  Matrix r;
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  return r;
}

// Each row is the image of one basis vector: at a quarter turn row 1 becomes (0, 0, 1), so +Y
// turns to +Z. In the same way MatrixRotationY turns +Z to +X and MatrixRotationZ turns +X to +Y.
Matrix MatrixRotationX(float a) {
  float c = std::cos(a), s = std::sin(a);
  return Matrix(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

Matrix MatrixRotationY(float a) {
  float c = std::cos(a), s = std::sin(a);
  return Matrix(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}

Matrix MatrixRotationZ(float a) {
  float c = std::cos(a), s = std::sin(a);
  return Matrix(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// Axis-angle formula laid out for row vectors; with the axis (1, 0, 0) it reduces to
// MatrixRotationX. The axis must not be zero, as that leaves only cos(a) on the diagonal, which is
// not a rotation.
Matrix MatrixRotationAxis(const Vector3& axis, float a) {
  Vector3 v = Vec3Normalize(axis);
  float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
  return Matrix(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
                t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0,
                t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0,  //
                0, 0, 0, 1);
}

Matrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll) {
  return MatrixRotationZ(roll) * MatrixRotationX(pitch) * MatrixRotationY(yaw);
}

// Expects a unit quaternion, as no normalisation happens here. For a quarter turn about Z, z and w
// are both about 0.7071, so m[0][1] = 2 * 0.5 = 1 and +X turns to +Y, as in MatrixRotationZ.
Matrix MatrixRotationQuaternion(const Quaternion& q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  return Matrix(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,  //
                2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,  //
                2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,  //
                0, 0, 0, 1);
}

Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
  Vector3 zaxis = Vec3Normalize(at - eye);
  // The order up x zaxis gives a left-handed basis: (0, 1, 0) x (0, 0, 1) = (1, 0, 0). eye and at
  // must differ and up must not be parallel to the view direction, or an axis becomes zero and the
  // matrix singular.
  Vector3 xaxis = Vec3Normalize(Vec3Cross(up, zaxis));
  // Needs no normalising, being the cross product of two perpendicular unit vectors.
  Vector3 yaxis = Vec3Cross(zaxis, xaxis);
  // The axes fill the columns, so multiplying a point projects it onto each of them, and row 3
  // moves the eye to the origin. With the eye at (0, 0, -5) looking at the origin, m[3][2] is 5
  // and the origin lands at depth 5.
  return Matrix(xaxis.x, yaxis.x, zaxis.x, 0,  //
                xaxis.y, yaxis.y, zaxis.y, 0,  //
                xaxis.z, yaxis.z, zaxis.z, 0,  //
                -Vec3Dot(xaxis, eye), -Vec3Dot(yaxis, eye), -Vec3Dot(zaxis, eye), 1);
}

Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
  float ys = 1.0f / std::tan(fovY * 0.5f);
  float xs = ys / aspect;
  // zn and zf must differ, and zn must not be zero. With zn = 1 and zf = 5, q is 1.25: depth 1
  // gives (1.25 - 1.25) / 1 = 0 and depth 5 gives (6.25 - 1.25) / 5 = 1.
  float q = zf / (zf - zn);
  // The 1 in row 2, column 3 copies view-space z into w, which makes the later division by w
  // shrink distant points.
  return Matrix(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
}

Matrix MatrixPerspectiveLH(float width, float height, float zn, float zf) {
  float q = zf / (zf - zn);
  // A point at x = width / 2 on the near plane becomes x = zn with w = zn, so it lands on 1 after
  // the division.
  return Matrix(2 * zn / width, 0, 0, 0, 0, 2 * zn / height, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
}

Matrix MatrixOrthoLH(float width, float height, float zn, float zf) {
  // w stays 1, so size does not depend on depth, and z becomes (z - zn) / (zf - zn).
  return Matrix(2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
}

// Row 3 recentres the box. Swapping b and t flips the vertical axis: with l = 0, r = 800, b = 600,
// t = 0, the point (0, 0) maps to (-1, 1) and (800, 600) to (1, -1), which suits pixel coordinates
// counted from the top left.
Matrix MatrixOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
  return Matrix(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0,  //
                (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
}

// Any of the three output pointers may be null. Translation and scale are written even when the
// answer is false; rotation is left alone in that case.
bool MatrixDecompose(Vector3* scale, Quaternion* rotation, Vector3* translation, const Matrix& m) {
  Vector3 rows[3];
  for (int i = 0; i < 3; ++i) rows[i] = {m.m[i][0], m.m[i][1], m.m[i][2]};
  // For scale * rotation with row vectors, each scale factor multiplies a whole row, so the row's
  // length recovers its magnitude. A first row of (0, 2, 0) gives s.x = 2 and the unit row (0, 1,
  // 0).
  Vector3 s(Vec3Length(rows[0]), Vec3Length(rows[1]), Vec3Length(rows[2]));
  if (translation) *translation = {m.m[3][0], m.m[3][1], m.m[3][2]};
  if (scale) *scale = s;
  if (s.x == 0.0f || s.y == 0.0f || s.z == 0.0f) return false;
  Matrix r;
  float sv[3] = {s.x, s.y, s.z};
  for (int i = 0; i < 3; ++i) {
    r.m[i][0] = rows[i].x / sv[i];
    r.m[i][1] = rows[i].y / sv[i];
    r.m[i][2] = rows[i].z / sv[i];
  }
  if (rotation) *rotation = QuaternionRotationMatrix(r);
  return true;
}

Quaternion QuaternionNormalize(const Quaternion& q) {
  float len = QuaternionLength(q);
  // Spelled out because a default Quaternion is the identity, not zero.
  if (len == 0.0f) return {0, 0, 0, 0};
  return {q.x / len, q.y / len, q.z / len, q.w / len};
}

Quaternion QuaternionInverse(const Quaternion& q) {
  float n = QuaternionDot(q, q);
  if (n == 0.0f) return {0, 0, 0, 0};
  // For a unit quaternion n is 1 and this equals the conjugate. Otherwise the length is inverted
  // too: (0, 0, 0, 2) has n = 4 and gives w = 0.5.
  return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b) {
  // Hamilton product b * a: with row vectors the rotation a is applied first.
  return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y,  //
          b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,  //
          b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w,  //
          b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

Quaternion QuaternionRotationAxis(const Vector3& axis, float angle) {
  Vector3 v = Vec3Normalize(axis);
  // A quaternion holds half the angle, so a half turn about Z is (0, 0, 1, 0).
  float s = std::sin(angle * 0.5f);
  return {v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f)};
}

Quaternion QuaternionRotationYawPitchRoll(float yaw, float pitch, float roll) {
  Quaternion qr = QuaternionRotationAxis({0, 0, 1}, roll);
  Quaternion qp = QuaternionRotationAxis({1, 0, 0}, pitch);
  Quaternion qy = QuaternionRotationAxis({0, 1, 0}, yaw);
  // Roll, then pitch, then yaw, the same order as MatrixRotationYawPitchRoll; both must change
  // together.
  return QuaternionMultiply(QuaternionMultiply(qr, qp), qy);
}

Quaternion QuaternionRotationMatrix(const Matrix& mm) {
  const auto& m = mm.m;
  float trace = m[0][0] + m[1][1] + m[2][2];
  Quaternion q;
  // For a rotation the trace is 4w² - 1, so s is 4w and the differences of mirrored elements
  // divided by s give x, y and z. The identity has trace 3, hence s = 4 and w = 1. When w is small
  // that division would lose precision, so the other branches start from the largest of x, y and z
  // instead.
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q.w = 0.25f * s;
    q.x = (m[1][2] - m[2][1]) / s;
    q.y = (m[2][0] - m[0][2]) / s;
    q.z = (m[0][1] - m[1][0]) / s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    // Here the root is of 4x², making s four times x. A half turn about X has the diagonal (1, -1,
    // -1): s = 4, x = 1 and w = 0, where dividing by w would have failed.
    float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
    q.w = (m[1][2] - m[2][1]) / s;
    q.x = 0.25f * s;
    q.y = (m[0][1] + m[1][0]) / s;
    q.z = (m[2][0] + m[0][2]) / s;
  } else if (m[1][1] > m[2][2]) {
    float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
    q.w = (m[2][0] - m[0][2]) / s;
    q.x = (m[0][1] + m[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (m[1][2] + m[2][1]) / s;
  } else {
    float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
    q.w = (m[0][1] - m[1][0]) / s;
    q.x = (m[2][0] + m[0][2]) / s;
    q.y = (m[1][2] + m[2][1]) / s;
    q.z = 0.25f * s;
  }
  return q;
}

// Both inputs should be unit quaternions, as the dot product is taken as the cosine of the angle
// between them. After a sign flip t = 1 yields -b, which is the same rotation as b.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t) {
  float cosom = QuaternionDot(a, b);
  float sign = 1.0f;
  if (cosom < 0.0f) {  // the shorter arc goes to -b
    cosom = -cosom;
    sign = -1.0f;
  }
  float k0, k1;
  // Also keeps acos within its domain: rounding can push cosom slightly above 1, and that case
  // falls to the linear branch. With cosom = 0 and t = 0.5, both weights are sin(45°) / 1, about
  // 0.7071.
  if (1.0f - cosom > 1e-6f) {
    float omega = std::acos(cosom);
    float sinom = std::sin(omega);
    k0 = std::sin((1.0f - t) * omega) / sinom;
    k1 = std::sin(t * omega) / sinom;
  } else {  // nearly equal: linear blend avoids dividing by ~0
    k0 = 1.0f - t;
    k1 = t;
  }
  k1 *= sign;
  return {k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w};
}

}  // namespace math
