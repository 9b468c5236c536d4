// D3DX maths: products, transpose, inverse, vector transforms and projection matrices.
#include "platform/d3dx/d3dx9_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Scales, then rotates about y, then translates, as row vectors meet the factors from left to
// right. The mixed entries make a transposed or misordered result show up in the inverse test.
D3DXMATRIX sample() {
    D3DXMATRIX rotation, translation, scaling, m;
    D3DXMatrixRotationY(&rotation, 0.7f);
    D3DXMatrixTranslation(&translation, 1.0f, -2.0f, 3.0f);
    D3DXMatrixScaling(&scaling, 2.0f, 0.5f, 1.5f);
    D3DXMatrixMultiply(&m, &scaling, &rotation);
    D3DXMatrixMultiply(&m, &m, &translation);
    m._14 = 0.25f;  // not affine, so the full inverse is exercised
    return m;
}

}  // namespace

TEST(D3dxMath, MultiplyUsesRowVectorsAndMayAlias) {
    D3DXMATRIX translate, scale, m;
    D3DXMatrixTranslation(&translate, 5, 0, 0);
    D3DXMatrixScaling(&scale, 2, 2, 2);
    // A point at 1 gives 1 * 2 + 5 = 7; the opposite order would give (1 + 5) * 2 = 12.
    D3DXMatrixMultiply(&m, &scale, &translate);  // scale, then translate
    D3DXVECTOR3 one(1, 1, 1);
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, &one, &m);
    EXPECT_FLOAT_EQ(r.x, 7.0f);
    EXPECT_FLOAT_EQ(r.w, 1.0f);
    // The output is also the left operand, so the product must not overwrite entries it has still
    // to read.
    D3DXMatrixMultiply(&scale, &scale, &translate);
    EXPECT_FLOAT_EQ(scale._41, 5.0f);
    EXPECT_FLOAT_EQ(scale._11, 2.0f);
}

TEST(D3dxMath, InverseAndTranspose) {
    const D3DXMATRIX m = sample();
    D3DXMATRIX inverse, product;
    float determinant = 0;
    ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &m), nullptr);
    EXPECT_NE(determinant, 0.0f);
    // Rounding in the inverse and in this product adds up, hence a tolerance instead of exact
    // equality.
    D3DXMatrixMultiply(&product, &m, &inverse);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
    }
    D3DXMATRIX singular;
    // A zero y scale makes the determinant 0. The call must then return null and leave its output
    // alone, and it must accept a null determinant pointer.
    D3DXMatrixScaling(&singular, 1, 0, 1);
    D3DXMATRIX untouched = m;
    EXPECT_EQ(D3DXMatrixInverse(&untouched, nullptr, &singular), nullptr);
    EXPECT_FLOAT_EQ(untouched._11, m._11);
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    EXPECT_FLOAT_EQ(t._41, m._14);
    // Transposing in place restores the original: _41 is the x translation, 1, where a failed swap
    // would leave 0.25.
    D3DXMatrixTranspose(&t, &t);
    EXPECT_FLOAT_EQ(t._41, m._41);
}

TEST(D3dxMath, VectorsAndProjections) {
    D3DXVECTOR3 v(3, 0, 4), n;
    D3DXVec3Normalize(&n, &v);
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    // A zero vector has no length to divide by; the result must be zero, not NaN.
    D3DXVECTOR3 zero(0, 0, 0);
    D3DXVec3Normalize(&n, &zero);
    EXPECT_EQ(n.x, 0.0f);
    D3DXMATRIX ortho;
    // Depth 1..101 maps to 0..1: the scale is 1 / (101 - 1) = 0.01, and the offset -0.01 brings
    // the near plane to 0.
    D3DXMatrixOrthoLH(&ortho, 640, 480, 1, 101);
    EXPECT_FLOAT_EQ(ortho._11, 2.0f / 640);
    EXPECT_FLOAT_EQ(ortho._22, 2.0f / 480);
    EXPECT_FLOAT_EQ(ortho._33, 0.01f);
    EXPECT_FLOAT_EQ(ortho._43, -0.01f);
    EXPECT_FLOAT_EQ(ortho._44, 1.0f);
    D3DXMATRIX perspective;
    D3DXMatrixPerspectiveFovLH(&perspective, 1.5707964f, 1.0f, 1.0f, 100.0f);
    D3DXVECTOR3 nearPoint(0, 0, 1), farPoint(0, 0, 100), projected;
    // TransformCoord divides by w, so the near plane lands on depth 0 and the far plane on 1.
    D3DXVec3TransformCoord(&projected, &nearPoint, &perspective);
    EXPECT_NEAR(projected.z, 0.0f, 1e-6f);
    D3DXVec3TransformCoord(&projected, &farPoint, &perspective);
    EXPECT_NEAR(projected.z, 1.0f, 1e-6f);
    D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0), origin(0, 0, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXVec3TransformCoord(&projected, &origin, &view);
    EXPECT_FLOAT_EQ(projected.z, 5.0f);
}
