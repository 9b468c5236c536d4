// The shader tool: the file names the engine computes, every variant assembling, the files it
// writes, and the projector receiver's pixel shaders doing what the stage blend modes do.
#include "shader_test_support.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

TEST(ShaderBuild, NamesFollowTheEngine) {
    // The array index is the stage and the value is the second digit of its tag, so {3, 2, 0, 0}
    // becomes TT03_TT12_TT20_TT30. The light argument is an index too: 5 gives L1D_1P and 0 gives
    // L0.
    const int onePlainStage[4] = {1, 0, 0, 0}, generated[4] = {3, 2, 0, 0};
    EXPECT_EQ(tools::skinningShaderName(2, 5, onePlainStage), "_SKINNING_S2_L1D_1P_TT01_TT10_TT20_TT30_F1.vso");
    EXPECT_EQ(tools::skinningShaderName(4, 0, generated), "_SKINNING_S4_L0_TT03_TT12_TT20_TT30_F1.vso");
    size_t skinning = 0, pixel = 0, receivers = 0;
    std::set<std::string> names;
    for (const tools::ShaderJob& job : tools::shaderJobs()) {
        skinning += job.output.rfind("_SKINNING_", 0) == 0;
        receivers += job.output.rfind("_projrcvr", 0) == 0;
        pixel += job.pixel;
        // insert reports false for a name already in the set. Two jobs with one output path would
        // overwrite each other's file, so the names must be unique.
        EXPECT_TRUE(names.insert(job.output).second) << job.output << " is made twice";
    }
    EXPECT_EQ(skinning, 4u * 10u * 121u) << "4 influence counts, 10 light set-ups, 121 stage set-ups";
    // Per influence count 0 to 4: 4 shared projector passes, and for receivers 1 and 2 eleven
    // lit passes and ten lit passes with a first additive projector.
    EXPECT_EQ(receivers, 5u * (4u + 2u * 21u));
    // These spot checks pin the spelling, which the counts cannot do: 5 x 46 = 230 receivers would
    // still add up if a suffix were spelled differently.
    for (const char* name :
         {"_projrcvr1_S0_P0_L0_F1.vso", "_projrcvr1_S3_P1A_L1D_1P_NOSPEC_F1.vso", "_projrcvr1_S4_P0_LADD_SPEC_F1.vso",
          "_projrcvr2_S2_P1A_L2D_1P_NOSPEC_F1.vso", "_projrcvr2_S1_P0_L1D_F1.vso", "_projrcvr0_2BT_S0_P1A_F1.vso",
          "_projrcvr0_S4_P2S_F1.vso", "projrcvr/projrcvr2_receive0_mul2x_spec_pc.pso"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(pixel, 15u) << "16 pixel-shader names, one of them shared";
}

TEST(ShaderBuild, EveryFileIsWrittenAsItsLittleEndianTokenStream) {
    test_support::TempFolder folder;
    const std::string root = folder.path().string();
    std::string errors;
    // The return value counts the files written, so it has to equal the length of the job list; on
    // a mismatch the collected error text is printed.
    int written = tools::buildShaders(VANTREL_SOURCE_DIR "/data/shaders", root + "/vs", root + "/ps", &errors);
    EXPECT_EQ(written, static_cast<int>(tools::shaderJobs().size())) << errors;

    std::ifstream in(root + "/ps/projrcvr/projrcvr2_receive0_mul_spec_pc.pso", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The checks below take four bytes from each end, which is undefined on a shorter vector, so
    // the test must stop here.
    ASSERT_GE(bytes.size(), 8u);
    // Read low byte first, these are 0xFFFF0101, the ps_1_1 version token that opens the stream;
    // the last four bytes are the end token, 0x0000FFFF.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4),
              (std::vector<unsigned char>{0x01, 0x01, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 4, bytes.end()),
              (std::vector<unsigned char>{0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_TRUE(std::filesystem::exists(root + "/vs/_SKINNING_S4_L3D_1P_TT03_TT13_TT23_TT33_F1.vso"));
}

TEST(ShaderBuild, AMissingTemplateIsReportedAndNothingClaimsSuccess) {
    std::string errors;
    int written = tools::buildShaders(::testing::TempDir() + "no_such_source", ::testing::TempDir() + "vs_out",
                                      ::testing::TempDir() + "ps_out", &errors);
    // Failure is -1 and not a partial count, so a caller can tell it from a build that wrote few
    // files.
    EXPECT_EQ(written, -1);
    EXPECT_NE(errors.find("cannot read"), std::string::npos) << errors;
}

// Stage 0 reads (0.5, 0.25, 1, 0.5), stage 1 (0.25, 0.5, 0.5, 0.25), stage 2 and 3 fixed colours.
void stageColours(const void*, uint32_t stage, const float*, float out[4]) {
    // The coordinates are ignored, so a result depends on the combine arithmetic alone. The values
    // are binary fractions, which floats hold exactly.
    static const float colours[4][4] = {
        {0.5f, 0.25f, 1, 0.5f}, {0.25f, 0.5f, 0.5f, 0.25f}, {0.5f, 0.5f, 0.25f, 1}, {1, 0.5f, 0.5f, 1}};
    for (int c = 0; c < 4; ++c) out[c] = colours[stage & 3][c];
}

struct ReceiverCase {
    const char* file;
    float expected[4];
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReceiverCase; without it a failing case is printed as raw bytes.
void PrintTo(const ReceiverCase& c, std::ostream* os) {
    *os << c.file;
}

class ShaderReceiverPixels : public ::testing::TestWithParam<ReceiverCase> {};

// Diffuse v0 = (0.5, 1, 0.5, 1): stage 0 gives current = (0.25, 0.25, 0.5, 0.5).
// Specular v1 = (0.25, 0.125, 0, 0).
TEST_P(ShaderReceiverPixels, CombineTheStagesAsTheBlendModeSays) {
    const ReceiverCase& c = GetParam();
    SHADER_Program program = programOfJob(c.file);
    SHADER_PixelInput input{};
    const float diffuse[4] = {0.5f, 1, 0.5f, 1}, specular[4] = {0.25f, 0.125f, 0, 0};
    for (int k = 0; k < 4; ++k) {
        input.diffuse[k] = diffuse[k];
        input.specular[k] = specular[k];
    }
    SHADER_Sampler sampler;
    sampler.sample = stageColours;
    SHADER_PixelOutput out;
    ASSERT_TRUE(SHADERVM_runPixel(program, input, nullptr, 0, sampler, nullptr, &out));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out.color[k], c.expected[k], 1e-6f) << c.file << " component " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShaderReceiverPixels,
    ::testing::Values(ReceiverCase{"projrcvr/projrcvr2_receive0_replace_pc.pso", {0.25f, 0.5f, 0.5f, 0.25f}},
                      ReceiverCase{"projrcvr/projrcvr2_receive0_mul_pc.pso", {0.0625f, 0.125f, 0.25f, 0.125f}},
                      ReceiverCase{"projrcvr/projrcvr2_receive0_mul_spec_pc.pso", {0.3125f, 0.25f, 0.25f, 0.125f}},
                      ReceiverCase{"projrcvr/projrcvr2_receive0_additive_pc.pso", {0.5f, 0.75f, 1, 0.125f}},
                      ReceiverCase{"projrcvr/projrcvr2_receive0_subtract_pc.pso", {0, 0.25f, 0, 0.125f}},
                      ReceiverCase{"projrcvr/projrcvr2_receive0_alpha_pc.pso", {0.25f, 0.3125f, 0.5f, 0.75f}},
                      ReceiverCase{"projrcvr/projrcvr2_receive0_muladd_spec_pc.pso", {0.5625f, 0.5f, 0.75f, 0.125f}},
                      ReceiverCase{"projrcvr/projrcvr2_receive0_mul2x_pc.pso", {0.125f, 0.25f, 0.5f, 0.25f}},
                      // Surface (stage 0, or stage 1 over stage 0 by alpha) x specular x 2 projector x attenuation.
                      ReceiverCase{"projrcvr/projrcvr2_receive1_extra_pc.pso", {0.125f, 0.015625f, 0, 0}},
                      ReceiverCase{"projrcvr/projrcvr2_receive1_alpha_extra_pc.pso", {0.109375f, 0.01953125f, 0, 0}}));

}  // namespace
