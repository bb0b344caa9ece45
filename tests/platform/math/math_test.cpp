// Matrix, vector and quaternion functions against results worked out by hand
// with the D3DX conventions (row vectors, left-handed, depth 0..1).
#include "platform/math/math.h"

#include <gtest/gtest.h>

using namespace math;

namespace {

// Checks the math functions against hand-worked numbers and against each other, for example a
// rotation built as a matrix and the same one built as a quaternion. Matrices and vectors are
// compared element by element within a tolerance, rotations by a dot product that ignores sign.
// With row vectors, A * B applies A first and a translation sits in the bottom row; the expected
// values throughout depend on both. Exact comparison is kept for results that need no rounding or
// must be left untouched.
constexpr float kEps = 1e-5f;

void ExpectMatrixNear(const Matrix& expected, const Matrix& actual, float eps = kEps) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected.m[r][c], actual.m[r][c], eps) << "at " << r << "," << c;
}

void ExpectVecNear(const Vector3& e, const Vector3& a, float eps = kEps) {
  EXPECT_NEAR(e.x, a.x, eps);
  EXPECT_NEAR(e.y, a.y, eps);
  EXPECT_NEAR(e.z, a.z, eps);
}

// Quaternions q and -q are the same rotation.
void ExpectSameRotation(const Quaternion& e, const Quaternion& a) {
  // The dot product of two unit quaternions is the cosine of half the angle between the rotations,
  // so 1e-5 lets through about 0.009 radians. Both must have unit length: lengths 2 and 0.5 along
  // the same line would also give 1.
  float d = std::fabs(QuaternionDot(e, a));
  EXPECT_NEAR(1.0f, d, 1e-5f) << "(" << a.x << "," << a.y << "," << a.z << "," << a.w << ")";
}

}  // namespace

TEST(MathTest, ElementaryMatricesMoveAxesTheD3dxWay) {
  // The axis {0, 2, 0} is deliberately not of unit length, so MatrixRotationAxis has to normalize
  // it. The two scale and translate cases fix the product order: (1,1,1) goes to (2,3,4) and then
  // (3,3,4), or to (2,1,1) and then (4,3,4).
  struct Case {
    const char* name;
    Matrix m;
    Vector3 in, out;
  } cases[] = {
      {"rotX 90 sends +Y to +Z", MatrixRotationX(kPi / 2), {0, 1, 0}, {0, 0, 1}},
      {"rotY 90 sends +X to -Z", MatrixRotationY(kPi / 2), {1, 0, 0}, {0, 0, -1}},
      {"rotZ 90 sends +X to +Y", MatrixRotationZ(kPi / 2), {1, 0, 0}, {0, 1, 0}},
      {"axis Y equals rotY", MatrixRotationAxis({0, 2, 0}, kPi / 2), {1, 0, 0}, {0, 0, -1}},
      {"yaw alone is rotY", MatrixRotationYawPitchRoll(kPi / 2, 0, 0), {1, 0, 0}, {0, 0, -1}},
      // Roll first, then pitch: +X -> roll 90 -> +Y -> pitch 90 -> +Z.
      {"roll then pitch", MatrixRotationYawPitchRoll(0, kPi / 2, kPi / 2), {1, 0, 0}, {0, 0, 1}},
      {"translation", MatrixTranslation(1, 2, 3), {1, 1, 1}, {2, 3, 4}},
      {"scale then translate", MatrixScaling(2, 3, 4) * MatrixTranslation(1, 0, 0), {1, 1, 1}, {3, 3, 4}},
      {"translate then scale", MatrixTranslation(1, 0, 0) * MatrixScaling(2, 3, 4), {1, 1, 1}, {4, 3, 4}},
      {"quaternion about Z", MatrixRotationQuaternion(QuaternionRotationAxis({0, 0, 1}, kPi / 2)), {1, 0, 0},
       {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVecNear(c.out, Vec3TransformCoord(c.in, c.m));
  }
  // Normals ignore translation.
  ExpectVecNear({1, 0, 0}, Vec3TransformNormal({1, 0, 0}, MatrixTranslation(5, 6, 7)));
}

TEST(MathTest, ViewAndProjectionMatrices) {
  // Eye on +X looking at the origin: the origin is 5 ahead, +Z is to the right.
  Matrix view = MatrixLookAtLH({5, 0, 0}, {0, 0, 0}, {0, 1, 0});
  // The columns are the camera's right, up and forward axes: (0,0,1), (0,1,0) and (-1,0,0). The
  // bottom row holds minus the dot product of each with the eye, which gives 5 for forward.
  ExpectMatrixNear(Matrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 5, 1), view);
  ExpectMatrixNear(MatrixTranslation(0, 0, 5), MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}));

  // The angle is the vertical one: the y scale is cot(45 degrees) = 1, and the aspect of 2 halves
  // it to 0.5 for x. Depth uses 101 / (101 - 1) = 1.01 and -1 * 1.01.
  Matrix proj = MatrixPerspectiveFovLH(kPi / 2, 2.0f, 1.0f, 101.0f);
  ExpectMatrixNear(Matrix(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0), proj);
  EXPECT_NEAR(0.0f, Vec3TransformCoord({0, 0, 1}, proj).z, kEps);
  EXPECT_NEAR(1.0f, Vec3TransformCoord({0, 0, 101}, proj).z, kEps);
  // Depth is not linear after the divide by w: halfway between the planes, (51 * 1.01 - 1.01) / 51
  // is already about 0.99.
  EXPECT_NEAR(50.5f / 51.0f, Vec3TransformCoord({0, 0, 51}, proj).z, kEps);
  // Vec3Transform leaves out the divide by w, so x is 2 * 0.5 = 1 and w carries the view depth.
  Vector4 clip = Vec3Transform({2, 3, 51}, proj);
  EXPECT_NEAR(51.0f, clip.w, kEps);
  EXPECT_NEAR(1.0f, clip.x, kEps);

  // Scales are 2/4, 2/8 and 1/(3 - 1), and the depth offset is -1/(3 - 1).
  ExpectMatrixNear(Matrix(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.5f, 0, 0, 0, -0.5f, 1),
                   MatrixOrthoLH(4, 8, 1, 3));
  // Pixel-space ortho with the top row at y = 0.
  Matrix px = MatrixOrthoOffCenterLH(0, 640, 480, 0, 0, 1);
  ExpectVecNear({-1, 1, 0}, Vec3TransformCoord({0, 0, 0}, px));
  ExpectVecNear({1, -1, 1}, Vec3TransformCoord({640, 480, 1}, px));

  // A point on the view axis lands in the middle of the 640 x 360 viewport. Floats near 320 are
  // about 3e-5 apart, so kEps would be too fine here.
  Vector3 s = Vec3Project({0, 0, 51}, 0, 0, 640, 360, 0, 1, proj, Matrix(), Matrix());
  ExpectVecNear({320, 180, 50.5f / 51.0f}, s, 1e-3f);
}

TEST(MathTest, InverseDeterminantTranspose) {
  Matrix m = MatrixScaling(2, 3, 4) * MatrixRotationYawPitchRoll(0.3f, -0.7f, 1.1f) * MatrixTranslation(1, -2, 3);
  float det = 0;
  Matrix inv;
  ASSERT_TRUE(MatrixInverse(&inv, &det, m));
  // Only the scale changes volume: 2 * 3 * 4 = 24, while rotation and translation each contribute
  // a factor of 1.
  EXPECT_NEAR(24.0f, det, 1e-4f);
  EXPECT_NEAR(24.0f, MatrixDeterminant(m), 1e-4f);
  ExpectMatrixNear(Matrix(), m * inv, 1e-5f);
  ExpectMatrixNear(Matrix(), inv * m, 1e-5f);

  Matrix singular = MatrixScaling(1, 0, 1);
  Matrix untouched = MatrixTranslation(9, 9, 9);
  // On failure the determinant is still written but the output matrix keeps its old value. The
  // overload that returns a matrix has no way to report failure and gives the identity.
  EXPECT_FALSE(MatrixInverse(&untouched, &det, singular));
  EXPECT_EQ(0.0f, det);
  EXPECT_EQ(MatrixTranslation(9, 9, 9), untouched);
  EXPECT_EQ(Matrix(), MatrixInverse(singular));

  Matrix t = MatrixTranspose(MatrixTranslation(1, 2, 3));
  EXPECT_EQ(1.0f, t.m[0][3]);
  EXPECT_EQ(3.0f, t.m[2][3]);
  EXPECT_EQ(0.0f, t.m[3][0]);
}

TEST(MathTest, QuaternionsAgreeWithMatrices) {
  Quaternion a = QuaternionRotationAxis({1, 2, 3}, 0.8f);
  Quaternion b = QuaternionRotationYawPitchRoll(0.4f, -1.2f, 2.0f);
  // Multiply is "a, then b", like the matrix product.
  ExpectMatrixNear(MatrixRotationQuaternion(a) * MatrixRotationQuaternion(b),
                   MatrixRotationQuaternion(QuaternionMultiply(a, b)));
  ExpectMatrixNear(MatrixRotationYawPitchRoll(0.4f, -1.2f, 2.0f), MatrixRotationQuaternion(b));
  ExpectMatrixNear(MatrixRotationAxis({1, 2, 3}, 0.8f), MatrixRotationQuaternion(a));
  // Matrix -> quaternion for rotations that exercise every branch (trace > 0, and each
  // largest diagonal element).
  for (Quaternion q : {a, b, QuaternionRotationAxis({1, 0, 0}, 3.0f), QuaternionRotationAxis({0, 1, 0}, 3.0f),
                       QuaternionRotationAxis({0, 0, 1}, 3.0f)})
    ExpectSameRotation(q, QuaternionRotationMatrix(MatrixRotationQuaternion(q)));

  Quaternion n = QuaternionNormalize({0, 0, 3, 4});
  EXPECT_NEAR(0.6f, n.z, kEps);
  EXPECT_NEAR(0.8f, n.w, kEps);
  Quaternion ident = QuaternionMultiply(a, QuaternionInverse(a));
  ExpectSameRotation(Quaternion(), ident);
}

TEST(MathTest, SlerpTakesTheShorterArc) {
  Quaternion a;  // identity
  Quaternion b = QuaternionRotationAxis({0, 0, 1}, kPi / 2);
  // From the identity, negB has a negative dot product. Without flipping its sign, the halfway
  // point would be a turn of -135 degrees instead of 45.
  Quaternion negB{-b.x, -b.y, -b.z, -b.w};
  struct Case {
    Quaternion to;
    float t;
    float angle;
  } cases[] = {{b, 0.0f, 0.0f}, {b, 1.0f, kPi / 2}, {b, 0.5f, kPi / 4}, {negB, 0.5f, kPi / 4}, {b, 0.25f, kPi / 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    ExpectSameRotation(QuaternionRotationAxis({0, 0, 1}, c.angle), QuaternionSlerp(a, c.to, c.t));
  }
  // Nearly equal inputs take the linear path and stay finite.
  Quaternion close = QuaternionRotationAxis({0, 0, 1}, 1e-6f);
  // The half angle is so small that w rounds to 1, and the usual formula would divide zero by the
  // sine of zero.
  Quaternion mid = QuaternionSlerp(a, close, 0.5f);
  EXPECT_TRUE(std::isfinite(mid.w));
  EXPECT_NEAR(1.0f, QuaternionLength(mid), 1e-5f);
}

TEST(MathTest, DecomposeRebuildsTheMatrix) {
  Quaternion rot = QuaternionRotationYawPitchRoll(0.3f, 0.2f, -0.5f);
  // Scale, rotate, translate is the order that MatrixDecompose takes apart; the lengths of the
  // upper three rows then give 2, 3 and 4.
  Matrix m = MatrixScaling(2, 3, 4) * MatrixRotationQuaternion(rot) * MatrixTranslation(7, 8, 9);
  Vector3 s, t;
  Quaternion r;
  ASSERT_TRUE(MatrixDecompose(&s, &r, &t, m));
  ExpectVecNear({2, 3, 4}, s, 1e-5f);
  ExpectVecNear({7, 8, 9}, t);
  ExpectSameRotation(rot, r);
  // A zero scale leaves a row with no direction, so no rotation can be recovered from it.
  EXPECT_FALSE(MatrixDecompose(&s, &r, &t, MatrixScaling(1, 0, 1)));
}

TEST(MathTest, VectorHelpers) {
  // A zero vector stays zero instead of turning into NaN through a division by its length.
  ExpectVecNear({0, 0, 0}, Vec3Normalize({0, 0, 0}));
  ExpectVecNear({0.6f, 0, 0.8f}, Vec3Normalize({3, 0, 4}));
  // Left-handed cross product of X and Y is Z (the formula is the same; the handedness is in the view).
  ExpectVecNear({0, 0, 1}, Vec3Cross({1, 0, 0}, {0, 1, 0}));
  EXPECT_FLOAT_EQ(5.0f, Vec3Length({3, 0, 4}));
  ExpectVecNear({2, 3, 4}, Vec3Lerp({0, 1, 2}, {4, 5, 6}, 0.5f));
  // A 2D point is taken as z = 0, w = 1, so the translation applies.
  Vector2 p = Vec2TransformCoord({1, 1}, MatrixTranslation(1, 2, 0));
  EXPECT_FLOAT_EQ(2.0f, p.x);
  EXPECT_FLOAT_EQ(3.0f, p.y);
  // With w = 0 the bottom row adds nothing, so the translation has no effect.
  Vector4 v = Vec4Transform({1, 2, 3, 0}, MatrixTranslation(5, 5, 5));
  EXPECT_EQ(Vector4(1, 2, 3, 0), v);
  EXPECT_FLOAT_EQ(kPi, ToRadian(180.0f));
}
