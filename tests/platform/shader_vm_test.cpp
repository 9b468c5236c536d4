// The interpreter: a table of small programs per instruction against hand-computed values,
// the ranges and modifiers of ps_1_x, co-issue, texkill, depth outputs, and a decoder that
// refuses malformed token streams.
#include "shader_test_support.h"

#include "platform/shader/shader_tokens.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Expected value of the rcp of zero case, which expectVec4 compares exactly.
const float kInf = std::numeric_limits<float>::infinity();

// Compares four components one at a time, so a failure names the case and the component that
// differs. Both pointers must reach four floats.
void expectVec4(const float* actual, const float* expected, const std::string& what) {
    for (int c = 0; c < 4; ++c) {
        // Infinity cannot go through the tolerance branch: infinity minus infinity is NaN, which
        // fails a near comparison even when both sides agree. FLT_MAX is also compared exactly,
        // because a tolerance scaled to it would be about 7e32 and would accept clearly wrong
        // results.
        if (std::isinf(expected[c]) || std::fabs(expected[c]) == FLT_MAX) {
            EXPECT_EQ(actual[c], expected[c]) << what << " component " << c;
        } else {
            // The tolerance is absolute up to magnitude 1 and relative above it. An expected 0.5
            // allows 2e-6, while an expected 33 allows 6.6e-5, since float spacing grows with the
            // value.
            float tolerance = 2e-6f * std::fmax(1.0f, std::fabs(expected[c]));
            EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " component " << c;
        }
    }
}

// ---- vertex instructions --------------------------------------------------------------------------
// Inputs v0 = (1, -2, 3, 4), v1 = (0.5, 0.25, -0.75, 2); constants below. Each body leaves its
// result in r0, which the harness copies to oPos.
struct VertexConstants {
    // Zeroed first, because the table below fills c0 to c12 only and c13 to c15 must read as zero.
    float c[16][4] = {};
    VertexConstants() {
        // Every row is a full register, so a row's position is its register number and inserting
        // one shifts all later registers. The expected values in the vertex table depend on these
        // positions, for instance on c10 to c12 telling which register a relative read reached.
        const float rows[][4] = {
            {2, 3, -1, 0.5f},                                                      // c0
            {-3, 1, 4, -2},                                                        // c1
            {1, 0, 0, 1},                                                          // c2..c5: a matrix
            {0, 2, 0, 2},     {0, 0, 3, 3}, {1, 1, 1, 4}, {1.6f, 2.4f, -0.4f, 0},  // c6: address values and a zero
            {0, 0, 0, 0},     {0, 0, 0, 0}, {0, 0, 0, 0}, {10, 11, 12, 13},        // c10
            {20, 21, 22, 23},                                                      // c11
            {30, 31, 32, 33},                                                      // c12
        };
        // The bound follows the table, so a row can be appended without touching the loop, up to
        // the 16 registers of c.
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
            for (int k = 0; k < 4; ++k) c[i][k] = rows[i][k];
    }
};

// One row of the vertex table. The body is placed after the declarations of v0 and v1 and must
// leave all four components of r0 defined, because the harness copies the whole register to the
// position.
struct VertexCase {
    const char* name;
    const char* body;
    float expected[4];
};

// GoogleTest finds this by argument-dependent lookup and prints the case name for a parameter
// instead of its raw bytes. It has to stay in the namespace of VertexCase to be found.
void PrintTo(const VertexCase& c, std::ostream* os) {
    *os << c.name;
}

class ShaderVertexInstructions : public ::testing::TestWithParam<VertexCase> {};

// Runs a body between a fixed header and a final copy of r0. The position serves as the result
// because it is not held to 0..1 as the colour outputs are, so values such as -7 or infinity come
// through unchanged.
TEST_P(ShaderVertexInstructions, GiveTheHandComputedResult) {
    const VertexCase& c = GetParam();
    SHADER_Program program =
        programOf(std::string("vs_1_1\ndcl_position v0\ndcl_normal v1\n") + c.body + "\nmov oPos, r0\n");
    // Only the first two registers are given; the remaining ones are zero by aggregate
    // initialization.
    float inputs[kShaderVertexInputs][4] = {{1, -2, 3, 4}, {0.5f, 0.25f, -0.75f, 2}};
    VertexConstants constants;
    SHADER_VertexOutput out;
    // The count is in registers, not floats. With 16 passed, c[a0.x + 20] with a0.x = 2 asks for
    // c22, beyond the caller's array, and the table expects zero for it.
    SHADERVM_runVertex(program, inputs, &constants.c[0][0], 16, &out);
    expectVec4(out.position, c.expected, c.name);
}

// Matrix rows are consecutive constants: m4x4 with v0 = (1, -2, 3, 4) gives 1 + 4 = 5 from c2, -4
// + 8 = 4 from c3, 9 + 12 = 21 from c4 and 1 - 2 + 3 + 16 = 18 from c5. For expp of 2.4 the parts
// are 2^2 = 4, the fraction 0.4, 2^2.4 = 5.278 and 1. For logp of -3 the sign is dropped, leaving
// exponent 1, mantissa 1.5 and log2(3) = 1.585. The address register floors toward minus infinity,
// so -1.6 becomes -2 and c[a0.x + 12] reads c10. The m4x3, m3x3 and m3x2 cases preload r0 from c0
// to show which components stay untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, ShaderVertexInstructions,
    ::testing::Values(
        VertexCase{"mov swizzle and negate", "mov r0, -v0.wzyx", {-4, -3, 2, -1}},
        VertexCase{"add", "add r0, v0, c0", {3, 1, 2, 4.5f}}, VertexCase{"sub", "sub r0, v0, c1", {4, -3, -1, 6}},
        VertexCase{"mul", "mul r0, v0, c0", {2, -6, -3, 2}},
        VertexCase{"mad", "mov r1, c1\nmad r0, v0, c0, r1", {-1, -5, 1, 0}},
        VertexCase{"dp3 replicates", "dp3 r0, v0, c0", {-7, -7, -7, -7}},
        VertexCase{"dp4 replicates", "dp4 r0, v0, c0", {-5, -5, -5, -5}},
        VertexCase{"min", "min r0, v0, c1", {-3, -2, 3, -2}}, VertexCase{"max", "max r0, v0, c1", {1, 1, 4, 4}},
        VertexCase{"slt", "slt r0, v0, c0", {1, 1, 0, 0}}, VertexCase{"sge", "sge r0, v0, c0", {0, 0, 1, 1}},
        VertexCase{"sge on equal values", "sge r0, c2, c2.x", {1, 0, 0, 1}},
        VertexCase{"slt on equal values", "slt r0, c2, c2.x", {0, 1, 1, 0}},
        VertexCase{"rcp takes w without a swizzle", "rcp r0, v0", {0.25f, 0.25f, 0.25f, 0.25f}},
        VertexCase{"rcp of a replicated component", "rcp r0, v1.y", {4, 4, 4, 4}},
        VertexCase{"rcp of zero", "rcp r0, c6.w", {kInf, kInf, kInf, kInf}},
        VertexCase{"rsq", "rsq r0, c1.z", {0.5f, 0.5f, 0.5f, 0.5f}},
        VertexCase{"rsq of the absolute value", "rsq r0, c1.x", {0.57735026f, 0.57735026f, 0.57735026f, 0.57735026f}},
        VertexCase{"exp", "exp r0, c0.y", {8, 8, 8, 8}},
        VertexCase{"exp of a negative", "exp r0, c1.w", {0.25f, 0.25f, 0.25f, 0.25f}},
        VertexCase{"log", "log r0, c1.z", {2, 2, 2, 2}},
        VertexCase{"log of the absolute value", "log r0, -c1.w", {1, 1, 1, 1}},
        VertexCase{"log of zero", "log r0, c6.w", {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}},
        VertexCase{"expp", "expp r0, c6.y", {4, 0.4f, 5.2780316f, 1}},
        VertexCase{"logp", "logp r0, c1.x", {1, 1.5f, 1.5849625f, 1}},
        VertexCase{"lit lights a facing vertex", "def c20, 0.5, 0.25, 0, 2\nlit r0, c20", {1, 0.5f, 0.0625f, 1}},
        VertexCase{"lit of a back face", "def c20, -0.5, 0.25, 0, 2\nlit r0, c20", {1, 0, 0, 1}},
        VertexCase{"lit without specular", "def c20, 0.5, -0.25, 0, 2\nlit r0, c20", {1, 0.5f, 0, 1}},
        VertexCase{"dst", "dst r0, v0, c0", {1, -6, 3, 0.5f}}, VertexCase{"frc", "frc r0, c6", {0.6f, 0.4f, 0.6f, 0}},
        VertexCase{"m4x4", "m4x4 r0, v0, c2", {5, 4, 21, 18}},
        VertexCase{"m4x3 leaves w", "mov r0, c0\nm4x3 r0, v0, c2", {5, 4, 21, 0.5f}},
        VertexCase{"m3x4", "m3x4 r0, v0, c2", {1, -4, 9, 2}},
        VertexCase{"m3x3 leaves w", "mov r0, c0\nm3x3 r0, v0, c2", {1, -4, 9, 0.5f}},
        VertexCase{"m3x2 leaves z and w", "mov r0, c0\nm3x2 r0, v0, c2", {1, -4, -1, 0.5f}},
        VertexCase{
            "m4x4 from temporaries", "mov r2, c2\nmov r3, c3\nmov r4, c4\nmov r5, c5\nm4x4 r0, v0, r2", {5, 4, 21, 18}},
        VertexCase{"write mask", "mov r0, c0\nmov r0.xz, v0", {1, 3, 3, 0.5f}},
        VertexCase{"mov a0 floors 1.6 to 1", "mov a0.x, c6.x\nmov r0, c[a0.x + 9]", {10, 11, 12, 13}},
        VertexCase{"mov a0 floors 2.4 to 2", "mov a0.x, c6.y\nmov r0, c[a0.x + 8]", {10, 11, 12, 13}},
        VertexCase{"mov a0 floors -0.4 to -1", "mov a0.x, c6.z\nmov r0, c[a0.x + 12]", {20, 21, 22, 23}},
        VertexCase{"a0 negative", "mov a0.x, -c6.x\nmov r0, c[a0.x + 12]", {10, 11, 12, 13}},
        VertexCase{"relative read past c255 is zero", "mov a0.x, c6.y\nmov r0, c[a0.x + 255]", {0, 0, 0, 0}},
        VertexCase{"relative read below c0 is zero", "mov a0.x, -c6.y\nmov r0, c[a0.x + 1]", {0, 0, 0, 0}},
        VertexCase{
            "relative read past the caller's constants is zero", "mov a0.x, c6.y\nmov r0, c[a0.x + 20]", {0, 0, 0, 0}},
        VertexCase{"relative matrix rows", "mov a0.x, c6.x\nm4x4 r0, v0, c[a0.x + 1]", {5, 4, 21, 18}},
        VertexCase{"def replaces the caller's constant", "def c0, 9, 8, 7, 6\nmov r0, c0", {9, 8, 7, 6}},
        VertexCase{
            "relative read reaches a def", "def c10, 1, 2, 3, 4\nmov a0.x, c6.x\nmov r0, c[a0.x + 9]", {1, 2, 3, 4}},
        VertexCase{"def rows of a matrix", "def c3, 0, 1, 0, 0\nm4x4 r0, v0, c2", {5, -2, 21, 18}}));

// Writes some outputs, one of them partly, and leaves others alone, so saturation and defaults are
// checked in one run.
TEST(ShaderVertexOutputs, ColoursSaturateAndUnwrittenOutputsHaveTheirDefaults) {
    SHADER_Program program = programOf(
        "vs_1_1\ndcl_position v0\ndcl_texcoord1 v1\n"
        "mov oPos, v0\nmov oD1, c1\nmov oT2.xy, v1\nmov oFog.x, c0.w\n");
    // The nines in v1.zw would appear in oT2 if the .xy write mask were ignored.
    float inputs[kShaderVertexInputs][4] = {{1, 2, 3, 1}, {0.5f, 0.25f, 9, 9}};
    VertexConstants constants;
    SHADER_VertexOutput out;
    SHADERVM_runVertex(program, inputs, &constants.c[0][0], 16, &out);
    // oD1 receives c1 = (-3, 1, 4, -2), which saturates to (0, 1, 1, 0). An unwritten oD0 is
    // opaque white, whereas texture coordinates start as (0, 0, 0, 1), which also supplies the zw
    // of oT2.
    const float specular[4] = {0, 1, 1, 0}, diffuse[4] = {1, 1, 1, 1}, unit[4] = {0, 0, 0, 1},
                t2[4] = {0.5f, 0.25f, 0, 1};
    expectVec4(out.specular, specular, "oD1 saturated");
    expectVec4(out.diffuse, diffuse, "oD0 unwritten");
    expectVec4(out.texcoord[0], unit, "oT0 unwritten");
    expectVec4(out.texcoord[2], t2, "oT2.xy written, zw default");
    EXPECT_FLOAT_EQ(out.fog, 0.5f);
    EXPECT_FLOAT_EQ(out.pointSize, 0.0f);  // unwritten: the device's point size applies
}

// Register numbers and the order of the delivered attributes are deliberately unrelated here: the
// position comes last in the array but belongs in v0, and texcoord1 belongs in v5.
TEST(ShaderVertexOutputs, InputsAreMatchedByUsageAndIndexAndMissingOnesReadDefaults) {
    SHADER_Program program = programOf(
        "vs_1_1\ndcl_position v0\ndcl_texcoord1 v5\ndcl_color v7\n"
        "mov oPos, v0\nmov oT0, v5\nmov oD0, v7\n");
    const SHADER_VertexAttribute attributes[] = {
        {shadertoken::kUsageTexCoord, 0, {9, 9, 9, 9}},  // texcoord0: not declared
        {shadertoken::kUsageTexCoord, 1, {0.5f, 0.75f, 0, 1}},
        {shadertoken::kUsagePosition, 0, {1, 2, 3, 1}},
    };
    // Left uninitialized, so what the program reads has to come from SHADERVM_gatherInputs,
    // including the default for the colour in v7 that no attribute delivers.
    float inputs[kShaderVertexInputs][4];
    SHADERVM_gatherInputs(program, attributes, 3, inputs);
    SHADER_VertexOutput out;
    // Null constants with a count of zero are enough here because the program reads no constant
    // register.
    SHADERVM_runVertex(program, inputs, nullptr, 0, &out);
    const float position[4] = {1, 2, 3, 1}, t0[4] = {0.5f, 0.75f, 0, 1}, missing[4] = {0, 0, 0, 1};
    expectVec4(out.position, position, "position");
    expectVec4(out.texcoord[0], t0, "texcoord1 into v5");
    expectVec4(out.diffuse, missing, "undelivered colour");
}

// ---- pixel instructions ---------------------------------------------------------------------------
// The sampler answers (u, v, w, stage / 8) held to 0..1, so a result shows where it sampled.
void coordinateSampler(const void*, uint32_t stage, const float coords[4], float out[4]) {
    // Held to 0..1 per component, so a coordinate of -0.3 reads back as 0 and one of 1.4 as 1.
    // Expected texture results in the tables have this clamp applied.
    for (int c = 0; c < 3; ++c) out[c] = std::fmin(1.0f, std::fmax(0.0f, coords[c]));
    // Dividing by 8 keeps every stage distinct, within 0..1 and exact in float: stage 3 answers
    // 0.375. An alpha of 0.375 in a table row therefore means that the read went through stage 3.
    out[3] = static_cast<float>(stage) / 8.0f;
}

// Holds everything a pixel run needs besides the program. Each test builds its own, and may change
// single fields before calling run, so no change carries over to another test. The expected
// colours in both pixel tables are computed from the values set in the constructor.
struct PixelHarness {
    SHADER_PixelInput input{};
    SHADER_StageState stages[kShaderStages];
    float constants[8][4] = {};
    SHADER_Sampler sampler;

    PixelHarness() {
        const float v0[4] = {0.5f, 0.25f, 1, 0.75f}, v1[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        // The xyz of t1, t2 and t3 are the unit axes, so the texm3x3 family multiplies by the
        // identity and gives back the t0 sample (0.25, 0.5, 0.75). Their w values 0.5, 0.25 and
        // 0.125 form the eye vector that texm3x3vspec reads.
        const float tc[8][4] = {{0.25f, 0.5f, 0.75f, 1},  {1, 0, 0, 0.5f},          {0, 1, 0, 0.25f}, {0, 0, 1, 0.125f},
                                {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0},     {0, 0, 0, 0}};
        for (int c = 0; c < 4; ++c) {
            input.diffuse[c] = v0[c];
            input.specular[c] = v1[c];
        }
        for (int t = 0; t < 8; ++t)
            for (int c = 0; c < 4; ++c) input.texcoord[t][c] = tc[t][c];
        const float c7[4] = {2, -3, 0.5f, 0.25f};  // out of range: reads (1, -1, 0.5, 0.25)
        for (int c = 0; c < 4; ++c) constants[7][c] = c7[c];
        // The order is m00, m01, m10, m11. For texbem on stage 1 the t0 sample gives du = 0.25 and
        // dv = 0.5, so u = 1 + 0.5 * 0.25 - 0.25 * 0.5 = 1 and v = 0 + 0.25 * 0.25 + 1 * 0.5 =
        // 0.5625. Stage 2 has a plain scale by one half, used by the bem case.
        const float bump1[4] = {0.5f, 0.25f, -0.25f, 1}, bump2[4] = {0.5f, 0, 0, 0.5f};
        for (int c = 0; c < 4; ++c) {
            stages[1].bumpMatrix[c] = bump1[c];
            stages[2].bumpMatrix[c] = bump2[c];
        }
        // For texbeml the blue of the t0 sample gives a luminance of 0.75 * 0.5 + 0.125 = 0.5.
        // That halves the colour of the texbem result and leaves its alpha at 0.125.
        stages[1].luminanceScale = 0.5f;
        stages[1].luminanceOffset = 0.125f;
        sampler.sample = coordinateSampler;
    }

    // Returns false when the pixel is discarded and true when it is kept. The count 8 must match
    // the number of rows in constants.
    bool run(const SHADER_Program& program, SHADER_PixelOutput* out) const {
        return SHADERVM_runPixel(program, input, &constants[0][0], 8, sampler, stages, out);
    }
};

// One row of the pixel tables. The source is a complete text with its own version line, because
// several rules under test, such as how cnd selects, differ between versions.
struct PixelCase {
    const char* name;
    const char* source;
    float expected[4];
};

// Same purpose as the printer for VertexCase: failures show the case name.
void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << c.name;
}

class ShaderPixelInstructions : public ::testing::TestWithParam<PixelCase> {};

// Stops at a discarded pixel, since its colour would mean nothing. None of the table programs
// writes depth, so the flag must stay clear for each of them.
TEST_P(ShaderPixelInstructions, GiveTheHandComputedColour) {
    const PixelCase& c = GetParam();
    SHADER_Program program = programOf(c.source);
    PixelHarness harness;
    SHADER_PixelOutput out;
    ASSERT_TRUE(harness.run(program, &out));
    expectVec4(out.color, c.expected, c.name);
    EXPECT_FALSE(out.depthWritten);
}

// Saturation happens at the output, so intermediate range needs a second instruction to become
// visible. In the ps_1_1 range case (0.75 + 0.75) * 4 = 6, and 6 * 0.125 = 0.75; a temporary cut
// at 1 would give 0.125. With _x8 the sum 2 becomes 16, is held to 8, and 8 * 0.0625 = 0.5. The
// bias is applied before the negation: -(0.75 - 0.5) = -0.25, plus 0.75 gives 0.5. In the co-issue
// case alpha gets 0.125, the red that r1 held before the pair, not the 0.25 written beside it.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ShaderPixelInstructions,
    ::testing::Values(
        PixelCase{"mov colour", "ps_1_1\nmov r0, v0", {0.5f, 0.25f, 1, 0.75f}},
        PixelCase{"add saturates only at the output", "ps_1_1\nadd r0, v0, v1", {0.6f, 0.45f, 1, 1}},
        PixelCase{"sub", "ps_1_1\nsub r0, v0, v1", {0.4f, 0.05f, 0.7f, 0.35f}},
        PixelCase{"mul", "ps_1_1\ndef c1, 0.75, 0.75, 0.75, 0.75\nmul r0, v0, c1", {0.375f, 0.1875f, 0.75f, 0.5625f}},
        PixelCase{"mad", "ps_1_1\ndef c1, 0.75, 0.75, 0.75, 0.75\nmad r0, v0, c1, v1", {0.475f, 0.3875f, 1, 0.9625f}},
        PixelCase{
            "lrp", "ps_1_1\ndef c1, 0.75, 0.75, 0.75, 0.75\nlrp r0, c1, v0, v1", {0.4f, 0.2375f, 0.825f, 0.6625f}},
        PixelCase{"dp3 replicates into alpha", "ps_1_1\ndp3 r0, v0, v1", {0.4f, 0.4f, 0.4f, 0.4f}},
        PixelCase{"dp4", "ps_1_2\ndp4 r0, v0, v1", {0.7f, 0.7f, 0.7f, 0.7f}},
        PixelCase{"cnd picks src1 above one half",
                  "ps_1_1\ndef c0, 0, 0, 0, 0.75\nmov r0, c0\ncnd r0, r0.a, v0, v1",
                  {0.5f, 0.25f, 1, 0.75f}},
        PixelCase{"cnd picks src2 at one half",
                  "ps_1_1\ndef c0, 0, 0, 0, 0.5\nmov r0, c0\ncnd r0, r0.a, v0, v1",
                  {0.1f, 0.2f, 0.3f, 0.4f}},
        PixelCase{"cnd per component in ps_1_4",
                  "ps_1_4\ndef c0, 0.75, 0.25, 0.5, 1\ncnd r0, c0, v0, v1",
                  {0.5f, 0.2f, 0.3f, 0.75f}},
        PixelCase{"cmp", "ps_1_2\ndef c0, 0.5, -0.5, 0, 1\ncmp r0, c0, v0, v1", {0.5f, 0.2f, 1, 0.75f}},
        PixelCase{"negate of a bias",
                  "ps_1_1\ndef c0, 0.75, 0.25, 1, 0.5\nmov r1, -c0_bias\nadd r0, r1, c0",
                  {0.5f, 0.5f, 0.5f, 0.5f}},
        PixelCase{"_bx2", "ps_1_1\ndef c0, 0.75, 0.25, 0.5, 1\nmov r0, c0_bx2", {0.5f, 0, 0, 1}},
        PixelCase{"1-x", "ps_1_1\ndef c0, 0.75, 0.25, 0.5, 1\nmov r0, 1-c0", {0.25f, 0.75f, 0.5f, 0}},
        PixelCase{
            "_x2 source modifier", "ps_1_4\ndef c0, 0.25, 0.125, 0.5, 0.375\nmov r0, c0_x2", {0.5f, 0.25f, 1, 0.75f}},
        PixelCase{"alpha replicate", "ps_1_1\nmov r0, v0.a", {0.75f, 0.75f, 0.75f, 0.75f}},
        PixelCase{"blue replicate", "ps_1_1\nmov r0, v1.b", {0.3f, 0.3f, 0.3f, 0.3f}},
        PixelCase{"_x2", "ps_1_1\ndef c0, 0.5, 0.5, 0.5, 0.5\nmul_x2 r0, v0, c0", {0.5f, 0.25f, 1, 0.75f}},
        PixelCase{"_x4", "ps_1_1\ndef c0, 0.5, 0.5, 0.5, 0.5\nmul_x4 r0, v1, c0", {0.2f, 0.4f, 0.6f, 0.8f}},
        PixelCase{"_d2", "ps_1_1\nadd_d2 r0, v0, v1", {0.3f, 0.225f, 0.65f, 0.575f}},
        PixelCase{"negative values survive in temporaries",
                  "ps_1_1\ndef c0, 0.5, 0.5, 0.5, 0.5\nsub r1, v1, v0\nadd r0, r1, c0",
                  {0.1f, 0.45f, 0, 0.15f}},
        PixelCase{"_sat cuts negative values",
                  "ps_1_1\ndef c0, 0.5, 0.5, 0.5, 0.5\nsub_sat r1, v1, v0\nadd r0, r1, c0",
                  {0.5f, 0.5f, 0.5f, 0.5f}},
        PixelCase{"ps_1_1 keeps results up to 8 as the caps report",
                  "ps_1_1\ndef c0, 0.75, 0.75, 0.75, 0.75\ndef c1, 0.125, 0.125, 0.125, 0.125\nadd_x4 r1, c0, c0\nmul "
                  "r0, r1, c1",
                  {0.75f, 0.75f, 0.75f, 0.75f}},
        PixelCase{"ps_1_4 keeps results up to 8",
                  "ps_1_4\ndef c0, 0.75, 0.75, 0.75, 0.75\ndef c1, 0.125, 0.125, 0.125, 0.125\nadd_x4 r1, c0, c0\nmul "
                  "r0, r1, c1",
                  {0.75f, 0.75f, 0.75f, 0.75f}},
        PixelCase{
            "ps_1_4 holds results to [-8, 8]",
            "ps_1_4\ndef c0, 1, 1, 1, 1\ndef c1, 0.0625, 0.0625, 0.0625, 0.0625\nadd_x8 r1, c0, c0\nmul r0, r1, c1",
            {0.5f, 0.5f, 0.5f, 0.5f}},
        PixelCase{"caller constants read within [-1, 1]", "ps_1_1\nmul r0, c7, v0", {0.5f, 0, 0.5f, 0.1875f}},
        PixelCase{"def values are held to [-1, 1]",
                  "ps_1_1\ndef c0, 3, 0.5, 0.5, 0.5\nmul r0, c0, v0",
                  {0.5f, 0.125f, 0.5f, 0.375f}},
        PixelCase{"co-issued instructions read the registers before the pair",
                  "ps_1_1\ndef c0, 0.25, 0.5, 0.75, 1\ndef c1, 0.125, 0.2, 0.3, 0.4\nmov r1, c1\n"
                  "mov r1.rgb, c0\n+mov r1.a, r1.r\nmov r0, r1",
                  {0.25f, 0.5f, 0.75f, 0.125f}}));

// Colour tells the coordinates used and alpha the stage. For texreg2ar the t2 sample (0, 1, 0,
// 0.25) supplies alpha and red, so stage 3 is read at (0.25, 0). The reflections use 2 * (N.E /
// N.N) * N - E with N = (0.25, 0.5, 0.75) and N.N = 0.875. With E = (0, 0, 1) the factor is 1.5 /
// 0.875 = 1.714, giving (0.429, 0.857, 0.286). With E = (0.5, 0.25, 0.125) the red is -0.304,
// which the sampler clamps to 0. The bem case gives u = 0.25 + 0.5 * 0.5 = 0.5 and v = 0.5 + 0.5 *
// 0.25 = 0.625.
INSTANTIATE_TEST_SUITE_P(
    Texture, ShaderPixelInstructions,
    ::testing::Values(
        PixelCase{"tex samples its stage with its coordinates", "ps_1_1\ntex t2\nmov r0, t2", {0, 1, 0, 0.25f}},
        PixelCase{"texcoord copies coordinates with w = 1", "ps_1_1\ntexcoord t1\nmov r0, t1", {1, 0, 0, 1}},
        PixelCase{"texbem", "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1", {1, 0.5625f, 0, 0.125f}},
        PixelCase{"texbeml scales colour by luminance",
                  "ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1",
                  {0.5f, 0.28125f, 0, 0.125f}},
        PixelCase{"texreg2ar", "ps_1_1\ntex t2\ntexreg2ar t3, t2\nmov r0, t3", {0.25f, 0, 0, 0.375f}},
        PixelCase{"texreg2gb", "ps_1_1\ntex t2\ntexreg2gb t3, t2\nmov r0, t3", {1, 0, 0, 0.375f}},
        PixelCase{"texreg2rgb", "ps_1_2\ntex t2\ntexreg2rgb t3, t2\nmov r0, t3", {0, 1, 0, 0.375f}},
        PixelCase{"texm3x2pad and texm3x2tex",
                  "ps_1_1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2",
                  {0.25f, 0.5f, 0, 0.25f}},
        PixelCase{"texm3x3tex",
                  "ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3",
                  {0.25f, 0.5f, 0.75f, 0.375f}},
        PixelCase{"texm3x3spec reflects the constant eye vector",
                  "ps_1_1\ndef c0, 0, 0, 1, 0\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, "
                  "c0\nmov r0, t3",
                  {0.42857143f, 0.85714286f, 0.28571429f, 0.375f}},
        PixelCase{"texm3x3vspec takes the eye vector from the coordinates' w",
                  "ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3",
                  {0, 0.14285714f, 0.46428571f, 0.375f}},
        PixelCase{"texm3x3 gives the transformed vector",
                  "ps_1_2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3",
                  {0.25f, 0.5f, 0.75f, 1}},
        PixelCase{"texm3x3pad reads a modified source",
                  "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, t0_bx2\nmov r0, t3",
                  {0, 0, 0.5f, 0.375f}},
        PixelCase{"texdp3tex", "ps_1_2\ntex t0\ntexdp3tex t1, t0\nmov r0, t1", {0.25f, 0, 0, 0.125f}},
        PixelCase{"texdp3", "ps_1_2\ntex t0\ntexdp3 t3, t0\nmov r0, t3", {0.75f, 0.75f, 0.75f, 0.75f}},
        PixelCase{"texld samples the stage of its destination", "ps_1_4\ntexld r0, t1", {1, 0, 0, 0}},
        PixelCase{
            "texld _dz divides by z", "ps_1_4\ntexld r2, t0_dz\nmov r0, r2", {0.33333333f, 0.66666667f, 0.75f, 0.25f}},
        PixelCase{"texcrd copies coordinates", "ps_1_4\ntexcrd r1, t0\nmov r0, r1", {0.25f, 0.5f, 0.75f, 1}},
        PixelCase{"texcrd .xyw", "ps_1_4\ntexcrd r1.rgb, t0.xyw\nmov r0, r1", {0.25f, 0.5f, 1, 0}},
        PixelCase{"phase and a dependent read",
                  "ps_1_4\ntexcrd r1.rgb, t0\nphase\ntexld r3, r1\nmov r0, r3",
                  {0.25f, 0.5f, 0.75f, 0.375f}},
        PixelCase{
            "bem then a dependent read",
            "ps_1_4\ndef c0, 0.5, 0.25, 0, 0\ntexcrd r1.rgb, t0\nbem r2.rg, r1, c0\nphase\ntexld r2, r2\nmov r0, r2",
            {0.5f, 0.625f, 0, 0.25f}}));

// Zero counts as not negative, so a coordinate of exactly 0 keeps the pixel. The ps_1_4 rows cover
// both source kinds, a temporary filled by texcrd and a texture coordinate register read directly.
TEST(ShaderPixelKill, TexkillDiscardsWhenXYOrZIsNegative) {
    struct Case {
        const char* source;
        float coords[4];
        bool kept;
    };
    const Case cases[] = {
        {"ps_1_1\ntexkill t1\nmov r0, v0", {0.5f, -0.01f, 0.5f, 1}, false},
        {"ps_1_1\ntexkill t1\nmov r0, v0", {0.5f, 0.5f, -2, 1}, false},
        {"ps_1_1\ntexkill t1\nmov r0, v0", {0.5f, 0.5f, 0, -1}, true},  // w is not tested
        {"ps_1_4\ntexcrd r1, t1\ntexkill r1\nmov r0, v0", {-1, 0, 0, 0}, false},
        {"ps_1_4\ntexkill t1\nmov r0, v0", {0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SHADER_Program program = programOf(c.source);
        PixelHarness harness;
        // Only set 1 is replaced, the one every program in the list tests.
        for (int k = 0; k < 4; ++k) harness.input.texcoord[1][k] = c.coords[k];
        SHADER_PixelOutput out;
        EXPECT_EQ(harness.run(program, &out), c.kept) << c.source << " at w = " << c.coords[3];
    }
}

// Covers both ways to compute depth as a quotient: two dot products in ps_1_3, and the red and
// green of r5 in ps_1_4.
TEST(ShaderPixelDepth, TexdepthAndTexm3x2depthReplaceTheDepth) {
    PixelHarness harness;
    SHADER_PixelOutput out;
    ASSERT_TRUE(harness.run(programOf("ps_1_3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0"), &out));
    EXPECT_TRUE(out.depthWritten);
    EXPECT_FLOAT_EQ(out.depth, 0.5f);  // (t1 . t0) / (t2 . t0) = 0.25 / 0.5

    // Depth is r5.r / r5.g = 0.25 / 0.5. The register is filled before the phase marker and read
    // after it, so its red and green have to survive the phase change.
    ASSERT_TRUE(
        harness.run(programOf("ps_1_4\ndef c0, 0.25, 0.5, 0, 0\nmov r5, c0\nphase\ntexdepth r5\nmov r0, c0"), &out));
    EXPECT_TRUE(out.depthWritten);
    EXPECT_FLOAT_EQ(out.depth, 0.5f);

    // Here the quotient would be 0.25 / 0. The expected 1.0 also differs from the 0.5 that the
    // previous run left in out, so a stale depth would not pass.
    ASSERT_TRUE(
        harness.run(programOf("ps_1_4\ndef c0, 0.25, 0, 0, 0\nmov r5, c0\nphase\ntexdepth r5\nmov r0, c0"), &out));
    EXPECT_FLOAT_EQ(out.depth, 1.0f) << "a zero divisor gives the far plane";
}

TEST(ShaderPixelSampler, AMissingSamplerReadsOpaqueWhiteAndProjectionDividesCoordinates) {
    SHADER_Program program = programOf("ps_1_1\ntex t0\nmov r0, t0");
    PixelHarness harness;
    SHADER_PixelOutput out;
    // Clears only the callback; the program still executes its tex instruction and must get a
    // colour for it.
    harness.sampler.sample = nullptr;
    ASSERT_TRUE(harness.run(program, &out));
    const float white[4] = {1, 1, 1, 1};
    expectVec4(out.color, white, "no sampler");

    // A fresh harness, because the first one no longer has a sampler.
    PixelHarness projected;
    projected.stages[0].projectDivide = 3;  // coordinates (0.25, 0.5, 0.75) / w
    // The w of 2 makes the division visible; with the harness default of 1 the divided and
    // undivided coordinates would be equal. The result is (0.125, 0.25, 0.375), and its alpha is 0
    // for stage 0.
    const float coords[4] = {0.25f, 0.5f, 0.75f, 2};
    for (int k = 0; k < 4; ++k) projected.input.texcoord[0][k] = coords[k];
    ASSERT_TRUE(projected.run(program, &out));
    const float divided[4] = {0.125f, 0.25f, 0.375f, 0};
    expectVec4(out.color, divided, "projected");
}

// ---- decoder ---------------------------------------------------------------------------------------
TEST(ShaderDecoder, EveryTruncationOfAValidStreamIsRefused) {
    // The text mixes a declaration, a definition with four floats, a relative address and a matrix
    // instruction, so the cuts below fall inside instructions of different lengths as well as
    // between them.
    std::vector<uint32_t> tokens =
        assembleOrFail("vs_1_1\ndcl_position v0\ndef c4, 1, 2, 3, 4\nmov a0.x, c4.x\nm4x4 oPos, v0, c[a0.x + 8]\n");
    SHADER_Program program;
    std::string error;
    ASSERT_TRUE(SHADERVM_decode(tokens.data(), tokens.size(), &program, &error)) << error;
    // Starts at zero tokens, the empty stream, and stops one short of the full length, which was
    // accepted above. The longest prefix lacks just the final token and must still be refused.
    for (size_t n = 0; n < tokens.size(); ++n) {
        std::vector<uint32_t> prefix(tokens.begin(), tokens.begin() + static_cast<long>(n));
        EXPECT_FALSE(SHADERVM_decode(prefix.data(), prefix.size(), &program, &error)) << n << " tokens";
    }
}

// The expected reason matters as much as the refusal: without it a stream could be turned down for
// some other defect and the check it is meant for would go untested.
TEST(ShaderDecoder, MalformedStreamsAreRefusedWithAReason) {
    struct Case {
        std::vector<uint32_t> tokens;
        const char* reason;
    };
    // Each stream is meant to fail at one particular check. In the comment case the upper half of
    // 0x0005FFFE announces 5 tokens while 2 remain in the stream.
    const Case cases[] = {
        {{0xFFFF0200u, 0x0000FFFFu}, "unsupported version"},
        {{0xFFFE0101u, 0x0005FFFEu, 0, 0x0000FFFFu}, "comment runs past the end"},
        {{0xFFFF0101u, 0x00000001u, 0x800F0000u, 0xA0E42000u, 0x0000FFFFu}, "relative addressing"},
        {{0xFFFF0101u, 0x00000001u, 0x800F0000u, 0xA0E40008u, 0x0000FFFFu}, "cannot be read"},     // c8
        {{0xFFFF0101u, 0x00000001u, 0x800F0002u, 0xA0E40000u, 0x0000FFFFu}, "cannot be written"},  // r2
        {{0xFFFF0101u, 0x00000001u, 0x000F0000u, 0xA0E40000u, 0x0000FFFFu}, "parameter token expected"},
        {{0xFFFF0101u, 0x40000001u, 0x800F0000u, 0xA0E40000u, 0x0000FFFFu}, "co-issue"},
        {{0xFFFF0101u, 0x00000001u, 0x800F0000u, 0xAEE40000u, 0x0000FFFFu}, "not a 1_x modifier"},
        {{0xFFFF0101u, 0x00000001u, 0x840F0000u, 0xA0E40000u, 0x0000FFFFu}, "result shift"},
        {{0xFFFE0101u, 0x00000042u, 0x800F0000u, 0x0000FFFFu}, "does not exist in this version"},  // tex in vs
        {{0xFFFE0101u, 0x00000001u, 0xC00F0000u, 0xB0E40000u, 0x0000FFFFu}, "cannot be read"},     // a0 read directly
        {{0xFFFE0101u, 0x00000014u, 0xC00F0000u, 0x90E40000u, 0x90E4000Du, 0x0000FFFFu},
         "cannot be read"},  // rows past v15
        {{0xFFFE0101u, 0x00000001u, 0xC00F0000u, 0x90E40000u}, "no end token"},
    };
    for (const Case& c : cases) {
        // Program and message are new for each stream, so a reason left by an earlier one cannot
        // satisfy the search below.
        SHADER_Program program;
        std::string error;
        EXPECT_FALSE(SHADERVM_decode(c.tokens.data(), c.tokens.size(), &program, &error)) << c.reason;
        // A substring is enough, which leaves the decoder free to put more detail around the
        // reason.
        EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
    }
}

// The comment token announces two payload tokens, and decoding must resume right after them. The
// definition stands behind the instruction that reads c0, so its values have to be in place before
// the program runs, whatever its position in the stream.
TEST(ShaderDecoder, CommentsAreSkippedAndDefsMayFollowTheirReaders) {
    // A comment block, then an instruction reading c0, then the def of c0.
    const std::vector<uint32_t> tokens = {
        0xFFFF0101u, 0x0002FFFEu, 0x12345678u, 0x9ABCDEF0u, 0x00000001u, 0x800F0000u, 0xA0E40000u,
        0x00000051u, 0xA00F0000u, 0x3F000000u, 0x3E800000u, 0x3F800000u, 0x00000000u, 0x0000FFFFu,
    };
    SHADER_Program program;
    std::string error;
    ASSERT_TRUE(SHADERVM_decode(tokens.data(), tokens.size(), &program, &error)) << error;
    PixelHarness harness;
    SHADER_PixelOutput out;
    ASSERT_TRUE(harness.run(program, &out));
    // These are the four float bit patterns of the definition. The harness leaves its own c0 at
    // zero, so this colour can come only from the definition in the stream.
    const float expected[4] = {0.5f, 0.25f, 1, 0};
    expectVec4(out.color, expected, "def after use");
}

}  // namespace
