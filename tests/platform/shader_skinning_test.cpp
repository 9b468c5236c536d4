// The skinning vertex shaders of data/shaders, built by the shader tool and run by the
// interpreter with the registers the skinning modifier writes, against the same skinning and
// lighting done on the CPU.
#include "shader_test_support.h"

#include <cmath>

namespace {

using Mat4 = float[4][4];  // row-vector convention: p' = p * M, translation in row 3

// Checks the skinning vertex shaders by running them in the interpreter and repeating their
// arithmetic on the CPU. A scene object holds bones, a projection and one vertex; its constructor
// writes the matrices into the constant registers, and its helpers fill the input registers and
// compute the reference position and normal. Each test picks a shader variant, runs one vertex and
// compares the outputs within a tolerance. Changes to the scene's weights or indices must come
// before the input registers are filled, because those hold copies.
void transformPoint(const Mat4 m, const float p[4], float out[4]) {
    for (int j = 0; j < 4; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + p[3] * m[3][j];
}

// Turns by yaw about z, then by pitch about x, then translates. The upper 3 x 3 part is a pure
// rotation, so normals can go through it directly and keep their length.
void rotationTranslation(float yaw, float pitch, float tx, float ty, float tz, Mat4 m) {
    float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const float rows[4][4] = {{cy, sy * cp, sy * sp, 0}, {-sy, cy * cp, cy * sp, 0}, {0, -sp, cp, 0}, {tx, ty, tz, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = rows[i][j];
}

struct Constants {
    float c[96][4] = {};
    // A matrix handed to the shader is transposed: register base + k holds column k.
    void setMatrix(int base, const Mat4 m) {
        // With columns in registers, the dot product of a point with register base + k gives
        // component k of the result. The translation, row 3 of the matrix, ends up in the fourth
        // component of the registers.
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j) c[base + k][j] = m[j][k];
    }
    void set(int reg, float x, float y, float z, float w) {
        c[reg][0] = x;
        c[reg][1] = y;
        c[reg][2] = z;
        c[reg][3] = w;
    }
};

SHADER_Program skinningProgram(int influences, int light, const int modes[4]) {
    return programOfJob(tools::skinningShaderName(influences, light, modes));
}

// Six bones in the palette, a vertex weighted over four of them, and a projection.
struct SkinnedScene {
    Mat4 bones[6];
    // The last column makes clip w equal to z + 5, so the test covers a projection whose w varies
    // with depth.
    Mat4 viewProjection = {{1.2f, 0, 0, 0}, {0, 1.6f, 0, 0}, {0, 0, 1.001f, 1}, {0.3f, -0.2f, 4.5f, 5}};
    Constants constants;
    float position[4] = {0.4f, -1.25f, 2.0f, 1.0f};
    float normal[4] = {0.3f, 0.8f, -0.52f, 1.0f};
    // The bones are out of order and skip 1 and 4, so a shader that ignored the indices and took
    // the palette in sequence would not match.
    float indices[4] = {5, 2, 0, 3};
    float weights[4] = {0.4f, 0.3f, 0.2f, 0.1f};

    SkinnedScene() {
        for (int b = 0; b < 6; ++b) {
            float f = static_cast<float>(b);
            // Each bone gets its own rotation and translation, so picking the wrong one changes
            // the result. Bone 0 has yaw -0.7 and moves by (-2.5, 0, 1.5); bone 5 has yaw 0.8 and
            // moves by (2.5, 2.5, 0.25).
            rotationTranslation(0.3f * f - 0.7f, 0.2f * f + 0.1f, f - 2.5f, 0.5f * f, 1.5f - 0.25f * f, bones[b]);
        }
        constants.set(0, 4, 4, 4, 4);
        constants.setMatrix(36, viewProjection);
        // The six bones fill c40 to c63, four registers each, which is the stride stored in c0.
        for (int b = 0; b < 6; ++b) constants.setMatrix(40 + 4 * b, bones[b]);
    }

    void inputs(float v[kShaderVertexInputs][4]) const {
        // Registers not set below keep (0, 0, 0, 1); texture coordinates are left for the tests to
        // fill in.
        for (uint32_t i = 0; i < kShaderVertexInputs; ++i) {
            v[i][0] = v[i][1] = v[i][2] = 0;
            v[i][3] = 1;
        }
        for (int c = 0; c < 4; ++c) {
            v[0][c] = position[c];
            v[1][c] = normal[c];
            v[7][c] = weights[c];
            v[8][c] = indices[c];
        }
        v[1][3] = 1;
        v[2][3] = 0.625f;  // vertex colour alpha
    }

    // Keeps the first `influences` weights, scaled to sum to 1 as a model's weights do.
    void useInfluences(int influences) {
        float sum = 0;
        for (int i = 0; i < influences; ++i) sum += weights[i];
        // For two influences the weights 0.4 and 0.3 become about 0.571 and 0.429. The count must
        // be at least 1, or the sum would be zero.
        for (int i = 0; i < 4; ++i) weights[i] = i < influences ? weights[i] / sum : 0.0f;
    }

    // CPU skinning over the first `influences` bones.
    void skin(int influences, float outPosition[4], float outNormal[3]) const {
        float p[4] = {0, 0, 0, 0}, n[3] = {0, 0, 0};
        for (int i = 0; i < influences; ++i) {
            const Mat4& m = bones[static_cast<int>(indices[i])];
            float tp[4];
            transformPoint(m, position, tp);
            // The fourth component adds up the weights, so it stays 1 only while they sum to 1;
            // otherwise the projection's translation would be scaled too.
            for (int c = 0; c < 4; ++c) p[c] += weights[i] * tp[c];
            for (int j = 0; j < 3; ++j)
                n[j] += weights[i] * (normal[0] * m[0][j] + normal[1] * m[1][j] + normal[2] * m[2][j]);
        }
        // Blending differently rotated normals shortens the result, so it is brought back to unit
        // length before any lighting uses it.
        float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int c = 0; c < 4; ++c) outPosition[c] = p[c];
        for (int j = 0; j < 3; ++j) outNormal[j] = n[j] / length;
    }
};

void expectNear4(const float* actual, const float* expected, float tolerance, const char* what) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " component " << c;
}

TEST(ShaderSkinning, FourBonePaletteMovesVerticesAsCpuSkinningDoes) {
    const int plain[4] = {1, 0, 0, 0};
    for (int influences = 1; influences <= 4; ++influences) {
        SHADER_Program program = skinningProgram(influences, 0, plain);
        // A fresh scene is needed on each pass because useInfluences overwrites the weights.
        SkinnedScene scene;
        scene.useInfluences(influences);
        float v[kShaderVertexInputs][4];
        scene.inputs(v);
        v[3][0] = 0.25f;  // texcoord0
        v[3][1] = 0.75f;
        SHADER_VertexOutput out;
        SHADERVM_runVertex(program, v, &scene.constants.c[0][0], 96, &out);

        float skinned[4], normal[3], clip[4];
        scene.skin(influences, skinned, normal);
        transformPoint(scene.viewProjection, skinned, clip);
        // The tolerance grows with clip w, since x and y are later divided by it and an error
        // counts in proportion.
        expectNear4(out.position, clip, 1e-4f * std::fabs(clip[3]), "oPos");
        const float unlit[4] = {1, 1, 1, 0.625f}, tex[4] = {0.25f, 0.75f, 0, 1};
        expectNear4(out.diffuse, unlit, 1e-6f, "unlit colour");
        expectNear4(out.texcoord[0], tex, 1e-6f, "plain coordinates");
    }
}

TEST(ShaderSkinning, DirectionalAndPointLightsShadeTheSkinnedNormal) {
    // Configuration 5: one directional light (slot 0) and one point light (slot 0) with specular.
    const int none[4] = {0, 0, 0, 0};
    SHADER_Program program = skinningProgram(4, 5, none);
    SkinnedScene scene;
    float skinned[4], n[3];
    scene.skin(4, skinned, n);
    Mat4 world;
    rotationTranslation(0.4f, -0.3f, 1.0f, 2.0f, -0.5f, world);
    float wp[4], wn[3];
    transformPoint(world, skinned, wp);
    // The normal takes only the rotation part of the world matrix; the translation must not affect
    // a direction.
    for (int j = 0; j < 3; ++j) wn[j] = n[0] * world[0][j] + n[1] * world[1][j] + n[2] * world[2][j];
    // Lights and eye placed in front of the vertex, off its normal.
    float dir[3] = {n[0] + 0.3f, n[1] - 0.2f, n[2] + 0.1f};
    float dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (float& c : dir) c /= dl;
    Constants& k = scene.constants;
    k.set(1, 0.1f, 0.15f, 0.2f, 1);                                                                 // ambient
    k.setMatrix(6, world);                                                                          // world, transposed
    // The eye sits 3 units and the light 2 units along the world normal, each with a sideways
    // shift shorter than that distance, so both stay in front of the surface.
    k.set(10, wp[0] + 3 * wn[0] + 0.5f, wp[1] + 3 * wn[1] + 0.4f, wp[2] + 3 * wn[2] - 0.2f, 1);     // eye
    k.set(11, wp[0] + 2 * wn[0] + 0.3f, wp[1] + 2 * wn[1] - 0.2f, wp[2] + 2 * wn[2] + 0.1f, 0.5f);  // point light
    k.set(12, 0.6f, 0.5f, 0.4f, 1);                                                                 // point colour
    k.set(13, 0.3f, 0.3f, 0.2f, 1);                                                                 // specular colour
    k.set(14, 1.0f, 0.05f, 0.01f, 0);                                                               // attenuation
    // This direction is compared with the skinned normal before the world matrix, whereas the
    // point light and eye are in world space. Mixing the two spaces would give wrong angles.
    k.set(19, dir[0], dir[1], dir[2], 1);  // directional light: towards the light, object space
    k.set(20, 0.5f, 0.4f, 0.3f, 1);
    k.set(21, 8, 0, 0, 0);  // specular power

    float v[kShaderVertexInputs][4];
    scene.inputs(v);
    SHADER_VertexOutput out;
    SHADERVM_runVertex(program, v, &k.c[0][0], 96, &out);

    float diffuse[4] = {0.1f, 0.15f, 0.2f, 0.625f}, specular[4] = {0, 0, 0, 0};
    float ndotl = std::fmax(0.0f, n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2]);
    for (int c = 0; c < 3; ++c) diffuse[c] += k.c[20][c] * ndotl;
    // Point light in world space.
    float wl = std::sqrt(wn[0] * wn[0] + wn[1] * wn[1] + wn[2] * wn[2]);
    float l[3], e[3], h[3];
    for (int j = 0; j < 3; ++j) {
        wn[j] /= wl;
        l[j] = k.c[11][j] - wp[j];
        e[j] = k.c[10][j] - wp[j];
    }
    float d = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    float el = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    for (int j = 0; j < 3; ++j) {
        l[j] /= d;
        // The half vector is the sum of the unit vectors to the light and to the eye; its length
        // is divided out later, in nh.
        h[j] = l[j] + e[j] / el;
    }
    float hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    float attenuation = 1.0f / (1.0f + 0.05f * d + 0.01f * d * d);
    float nl = wn[0] * l[0] + wn[1] * l[1] + wn[2] * l[2];
    float nh = (wn[0] * h[0] + wn[1] * h[1] + wn[2] * h[2]) / hl;
    // The reference sum below does not clamp these dot products, so it holds only when both are
    // positive. Moving the lights or the eye may trip these checks.
    ASSERT_GT(nl, 0.0f) << "the scene must light the vertex from the front";
    ASSERT_GT(nh, 0.0f);
    for (int c = 0; c < 3; ++c) {
        diffuse[c] += k.c[12][c] * nl * attenuation;
        // The exponent must equal the specular power stored in c21. The specular term cannot pass
        // its largest colour value, 0.3, so only the diffuse colour needs saturating.
        specular[c] = k.c[13][c] * std::pow(nh, 8.0f) * attenuation;
    }
    for (int c = 0; c < 4; ++c) diffuse[c] = std::fmin(1.0f, diffuse[c]);  // colours leave the shader saturated
    expectNear4(out.diffuse, diffuse, 2e-5f, "oD0");
    expectNear4(out.specular, specular, 2e-5f, "oD1");
}

TEST(ShaderSkinning, StageModesTransformAndGenerateCoordinates) {
    // Stage 0 plain, stage 1 through the texture matrix, stage 2 generated from the
    // camera-space normal, stage 3 from the camera-space position.
    const int modes[4] = {1, 2, 3, 3};
    // Stages 2 and 3 use the same mode in the shader; whether they take the normal or the position
    // is chosen at run time by c34 and c35.
    SHADER_Program program = skinningProgram(1, 0, modes);
    SkinnedScene scene;
    scene.indices[0] = 1;
    // With one influence the weight becomes 0.4 / 0.4 = 1, so bone 1 alone moves the vertex.
    scene.useInfluences(1);
    // Scales u by 2 and v by 3, then adds (0.5, 0.25): the input (0.25, 0.75) becomes (1, 2.5) on
    // stage 1.
    Mat4 texture = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.25f, 0, 1}};
    Mat4 worldView;
    rotationTranslation(-0.6f, 0.25f, 0.2f, -0.4f, 3.0f, worldView);
    scene.constants.setMatrix(28, texture);
    scene.constants.setMatrix(24, worldView);
    scene.constants.set(34, 1, 0, 0, 0);  // stage 2: normal (mode 1 or 6)
    scene.constants.set(35, 0, 1, 0, 0);  // stage 3: position (mode 4)
    float v[kShaderVertexInputs][4];
    scene.inputs(v);
    const float uv[4] = {0.25f, 0.75f, 0, 1};
    for (int c = 0; c < 4; ++c) v[3][c] = v[4][c] = uv[c];
    SHADER_VertexOutput out;
    SHADERVM_runVertex(program, v, &scene.constants.c[0][0], 96, &out);

    float skinned[4], n[3];
    scene.skin(1, skinned, n);
    float stage1[4], cameraPosition[4], stage3[4], stage2[4];
    transformPoint(texture, uv, stage1);
    // The fourth component is 1, so the texture matrix also adds its translation to coordinates
    // generated from a normal.
    float cameraNormal[4] = {0, 0, 0, 1};
    for (int j = 0; j < 3; ++j)
        cameraNormal[j] = n[0] * worldView[0][j] + n[1] * worldView[1][j] + n[2] * worldView[2][j];
    transformPoint(texture, cameraNormal, stage2);
    transformPoint(worldView, skinned, cameraPosition);
    cameraPosition[3] = 1;
    transformPoint(texture, cameraPosition, stage3);
    expectNear4(out.texcoord[0], uv, 1e-6f, "stage 0");
    expectNear4(out.texcoord[1], stage1, 1e-5f, "stage 1");
    // Generated coordinates pass through more matrix steps than the plain ones, and their
    // tolerance is wider.
    expectNear4(out.texcoord[2], stage2, 1e-4f, "stage 2");
    expectNear4(out.texcoord[3], stage3, 1e-4f, "stage 3");
}

}  // namespace
