// The projector receivers' vertex shaders of data/shaders: projector coordinates and depth for
// orthographic and perspective projectors, the colours each pass form carries, and the lit
// passes reading the receivers' own light registers.
#include "shader_test_support.h"

#include <cmath>

namespace {

struct ReceiverConstants {
    float c[96][4] = {};
    void set(int reg, float x, float y, float z, float w) {
        c[reg][0] = x;
        c[reg][1] = y;
        c[reg][2] = z;
        c[reg][3] = w;
    }
    ReceiverConstants() {
        // Identity world x view x projection; projector A maps object space to its clip space
        // by scaling (2, 3, 0.5) and moving z by 1; projector B swaps x and y.
        for (int k = 0; k < 4; ++k) c[36 + k][k] = 1;
        set(1, 2, 0, 0, 0);
        set(2, 0, 3, 0, 0);
        set(3, 0, 0, 0.5f, 1);
        set(4, 0, 0, 1, 0);  // w = z (a perspective divisor)
        set(5, 0, 1, 0, 0);
        set(6, 1, 0, 0, 0);
        set(7, 0, 0, 1, 0);
        set(8, 0, 0, 0, 1);
        set(9, 0.75f, 0.5f, 0.25f, 1);   // A's colour
        set(10, 0.25f, 0.5f, 0.75f, 1);  // B's colour
    }
};

SHADER_VertexOutput runReceiver(const std::string& name, const ReceiverConstants& constants, const float position[4]) {
    SHADER_Program program = programOfJob(name);
    float v[kShaderVertexInputs][4];
    SHADERVM_gatherInputs(program, nullptr, 0, v);  // every input (0, 0, 0, 1)
    for (int c = 0; c < 4; ++c) v[0][c] = position[c];
    v[1][2] = 1;       // normal
    v[3][0] = 0.125f;  // texcoord0
    v[3][1] = 0.375f;
    SHADER_VertexOutput out;
    SHADERVM_runVertex(program, v, &constants.c[0][0], 96, &out);
    return out;
}

void expectVec(const float* actual, std::initializer_list<float> expected, const char* what) {
    int c = 0;
    for (float e : expected) {
        EXPECT_NEAR(actual[c], e, 1e-5f) << what << " component " << c;
        ++c;
    }
}

TEST(ShaderReceivers, OrthographicProjectorCoordinatesAndDepth) {
    ReceiverConstants k;
    k.set(11, 0.5f, 0.5f, 0, 1);  // orthographic: no divide, depth is z
    k.set(12, 1, 0.25f, 0, 0);
    k.set(4, 0, 0, 0, 1);  // w = 1 for an orthographic projector
    const float position[4] = {0.25f, -0.125f, 0.5f, 1};
    SHADER_VertexOutput out = runReceiver("_projrcvr0_S0_P1S_F1.vso", k, position);
    // Clip (0.5, -0.375, 1.25, 1): ((x + w) / 2, (y + w) / 2, z, w).
    expectVec(out.texcoord[0], {0.75f, 0.3125f, 1.25f, 1}, "projector");
    expectVec(out.texcoord[1], {1.25f, 1.25f, 1.25f, 1}, "attenuation");
    expectVec(out.specular, {0.75f, 0.5f, 0.25f, 1}, "projector colour");
    expectVec(out.position, {0.25f, -0.125f, 0.5f, 1}, "position");
}

TEST(ShaderReceivers, PerspectiveProjectorDepthRunsFromNearToFar) {
    ReceiverConstants k;
    k.set(11, 0.5f, 0.5f, 1, 0);  // perspective
    k.set(12, 1, 0.25f, 0, 0);    // near 1, far 4
    for (float z : {1.0f, 2.0f, 4.0f}) {
        const float position[4] = {0.25f, -0.125f, z, 1};
        SHADER_VertexOutput out = runReceiver("_projrcvr0_S0_P1A_F1.vso", k, position);
        float w = z, depth = (1 - 1 / w) / (1 - 0.25f);
        expectVec(out.texcoord[0], {0.125f, 0.375f, 0, 1}, "surface");
        expectVec(out.texcoord[1], {(0.5f + w) / 2, (-0.375f + w) / 2, 0.5f * z + 1, w}, "projector");
        EXPECT_NEAR(out.texcoord[2][0], depth, 1e-5f) << "depth at z = " << z;
    }
}

TEST(ShaderReceivers, TwoProjectorPassCarriesBothColoursAndBothProjections) {
    ReceiverConstants k;
    k.set(11, 0.5f, 0.5f, 0, 1);  // A orthographic
    k.set(12, 1, 0.25f, 1, 0);    // A's depth; B perspective
    k.set(13, 2, 0.5f, 0, 0);     // B: near 2, far 4
    k.set(4, 0, 0, 0, 1);         // A: w = 1
    k.set(8, 0, 0, 1, 0);         // B: w = z
    const float position[4] = {0.25f, -0.125f, 3, 1};
    SHADER_VertexOutput out = runReceiver("_projrcvr0_S0_P2S_F1.vso", k, position);
    expectVec(out.diffuse, {0.75f, 0.5f, 0.25f, 1}, "A's colour");
    expectVec(out.specular, {0.25f, 0.5f, 0.75f, 1}, "B's colour");
    expectVec(out.texcoord[2], {1.4375f, 1.625f, 3, 3}, "B's projector: x and y swapped");
    EXPECT_NEAR(out.texcoord[3][0], (1 - 2.0f / 3) / 0.5f, 1e-5f) << "B: perspective depth";
    EXPECT_NEAR(out.texcoord[1][0], 2.5f, 1e-5f) << "A: orthographic depth z";
}

TEST(ShaderReceivers, LitPassesReadTheReceiverLightRegisters) {
    ReceiverConstants k;
    k.set(14, 0.125f, 0.25f, 0.375f, 1);  // ambient
    k.set(32, 0, 0.6f, 0.8f, 0);          // directional slot 0 direction
    k.set(33, 0.5f, 0.25f, 0.5f, 1);      // and colour
    const float position[4] = {1, 2, 3, 1};
    SHADER_VertexOutput lit = runReceiver("_projrcvr1_S0_P0_L1D_F1.vso", k, position);
    // Normal (0, 0, 1): N . L = 0.8.
    expectVec(lit.diffuse, {0.525f, 0.45f, 0.775f, 1}, "ambient + directional, vertex alpha");
    expectVec(lit.texcoord[0], {0.125f, 0.375f, 0, 1}, "surface");

    k.set(11, 0.5f, 0.5f, 0, 1);
    k.set(4, 0, 0, 0, 1);
    SHADER_VertexOutput first = runReceiver("_projrcvr2_S0_P1A_L1D_F1.vso", k, position);
    expectVec(first.specular, {0.75f, 0.5f, 0.25f, 1}, "first additive pass: projector colour as specular");
    expectVec(first.texcoord[2], {1.5f, 3.5f, 2.5f, 1}, "projector coordinates on stage 2");

    SHADER_VertexOutput unlit = runReceiver("_projrcvr1_S0_P0_LADD_SPEC_F1.vso", k, position);
    expectVec(unlit.diffuse, {1, 1, 1, 1}, "LADD_SPEC is built as the unlit form");
}

}  // namespace
