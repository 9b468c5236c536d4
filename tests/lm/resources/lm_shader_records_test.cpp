// Vertex-shader records (declaration equality, bare declarations, files that are missing or
// hold no whole shader) and the shared pixel-shader list, on the software device.
#include "base/files/file.h"
#include "lm/core/lm_pool.h"
#include "lm/lm_test_device.h"
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_shader_code.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/resources/lm_vshader.h"
#include "platform/d3dx/d3dx_shader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One float3 position at stream 0, offset 0, matching the dcl_position v0 in the vertex shaders
// assembled below.
const D3DVERTEXELEMENT9 kShaderRecPosition[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
// Just the terminator, which itself counts as an element, so a record made from it has an
// elementCount of 1.
const D3DVERTEXELEMENT9 kShaderRecEndOnly[] = {D3DDECL_END()};

// Turns shader assembly text into its 32-bit tokens. An empty vector means the assembler refused
// the text, which some tests check before using the result.
std::vector<uint32_t> assemble(const char* text) {
    ID3DXBuffer* code = nullptr;
    if (D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr) != D3D_OK) {
        return {};
    }
    std::vector<uint32_t> tokens(code->GetBufferSize() / 4);
    // The tokens must be copied out before Release, since the memory belongs to the buffer object.
    std::memcpy(tokens.data(), code->GetBufferPointer(), tokens.size() * 4);
    code->Release();
    return tokens;
}

// Writes the tokens as raw bytes, leaving the last `cut` bytes off; a cut of 2 ends the file
// halfway through its final token. The cut must not exceed the total size, because the subtraction
// is unsigned.
void writeTokens(const std::string& path, const std::vector<uint32_t>& tokens, size_t cut = 0) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // A failure returns from this helper only; the calling test is marked as failed but goes on.
    ASSERT_NE(file, nullptr);
    std::fwrite(tokens.data(), 1, tokens.size() * 4 - cut, file);
    std::fclose(file);
}

// Shader files go into a data root of the test's own, removed with it afterwards.
class ShaderRecordTest : public lmtest::EngineDeviceTest {
protected:
    // The device comes up first, then the file layer on the temporary folder, then the pool and
    // the types. TearDown undoes these steps in reverse.
    void SetUp() override {
        lmtest::EngineDeviceTest::SetUp();
        lmtest::startFileLayerOn(folder.path());
        LM_createPool();
        LM_initResources(LM_getResourceTypes());
    }
    void TearDown() override {
        // Both shared lists must be empty here, so a test that forgets to release a shader fails
        // at this point, before the types and the pool go away.
        EXPECT_EQ(LMVS_getList(), nullptr);
        EXPECT_EQ(LMPSHADER_getList(), nullptr);
        // Clears the pixel-shader folder that some tests set, so that it does not carry over into
        // the next test.
        LMPS_setFolder(nullptr);
        LM_destroyResources(LM_getResourceTypes());
        LM_destroyPool();
        lmtest::stopFileLayer();
        lmtest::EngineDeviceTest::TearDown();
    }
    // The name relative to the data root.
    std::string file(const std::string& name, const std::vector<uint32_t>& tokens, size_t cut = 0) {
        // Creates the file under the full path but hands back the short name, which the loaders
        // resolve against the data root.
        writeTokens((folder / name).string(), tokens, cut);
        return name;
    }
    test_support::TempFolder folder;
};

TEST(ShaderRecordDeclarations, EqualityComparesCountsThenEveryField) {
    const D3DVERTEXELEMENT9 a[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                   {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                   D3DDECL_END()};
    D3DVERTEXELEMENT9 b[3];
    std::memcpy(b, a, sizeof(a));
    // The count includes the end marker: two elements plus D3DDECL_END give 3.
    EXPECT_EQ(LMVDECL_count(a), 3u);
    EXPECT_EQ(LMVDECL_equal(a, b, 3, 3), 1);
    // The array b has no fourth element, so the unequal counts must settle the answer before
    // elements are compared.
    EXPECT_EQ(LMVDECL_equal(a, b, 3, 4), 0);
    EXPECT_EQ(LMVDECL_equal(kShaderRecEndOnly, kShaderRecEndOnly, 1, 1), 1);
    EXPECT_EQ(LMVDECL_equal(a, b, 0, 0), 1);
    b[1].UsageIndex = 1;
    EXPECT_EQ(LMVDECL_equal(a, b, 3, 3), 0);
    // Undoes the first change so that the offset, 16 against 12, is the sole difference in the
    // last comparison.
    b[1].UsageIndex = 0;
    b[1].Offset = 16;
    EXPECT_EQ(LMVDECL_equal(a, b, 3, 3), 0);
}

TEST_F(ShaderRecordTest, ABareDeclarationHasNoCodeAndNoShader) {
    LM_VShader* bare = LMVS_loadFile(nullptr, kShaderRecEndOnly);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->elementCount, 1u);
    EXPECT_EQ(bare->code, nullptr);
    EXPECT_EQ(bare->shader, nullptr);
    EXPECT_NE(bare->declaration, nullptr);
    EXPECT_EQ(bare->references, 0);
    // LMVS_loadFile returns a record with no references, so it is destroyed directly; records from
    // LMVS_acquire are given back with LMVS_release.
    LMVS_destroy(bare);
}

TEST_F(ShaderRecordTest, AVertexShaderFileGivesCodeAndAShader) {
    const std::string name = file("shader_rec_ok.vso", assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n"));
    LM_VShader* shader = LMVS_acquire(name.c_str(), kShaderRecPosition);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(shader->code, nullptr);
    EXPECT_NE(shader->shader, nullptr);
    LMVS_release(shader);
}

// A file that fails to load does not make LMVS_acquire return null: the record still comes back
// with its declaration, but with neither code nor shader.
TEST_F(ShaderRecordTest, MissingOrBrokenShaderFilesGiveDeclarationOnlyRecords) {
    const std::vector<uint32_t> good = assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n");
    ASSERT_GE(good.size(), 4u);
    std::vector<uint32_t> longComment = good;
    longComment.insert(longComment.begin() + 1, 0x7FFFFFFEu);  // a comment of 0x7FFF words
    std::vector<uint32_t> noEnd = good;
    // Overwrites the closing end token, so the file keeps its full length but never terminates.
    noEnd.back() = 0;
    // A def whose first value looks like a comment header to a token scan that steps one word
    // at a time: the interpreter reads it as a value, the device would skip 0x3F80 words.
    std::vector<uint32_t> patched = assemble("vs_1_1\ndef c0, 1.0, 0, 0, 0\ndcl_position v0\nmov oPos, v0\n");
    ASSERT_FALSE(patched.empty());
    for (uint32_t& t : patched) {
        // The low half, 0xFFFE, is what marks a comment token, and the high half, 0x3F80, would be
        // its length in words.
        if (t == 0x3F800000u) t = 0x3F80FFFEu;  // 1.0078: still a plain value
    }
    // The file() calls run while this array is built, so the files exist before the loop starts;
    // the first name is deliberately never written.
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"missing", "shader_rec_missing.vso"},
        {"cut short", file("shader_rec_cut.vso", good, 2)},
        {"comment past the end", file("shader_rec_comment.vso", longComment)},
        {"no end token", file("shader_rec_noend.vso", noEnd)},
        {"a pixel shader", file("shader_rec_pixel.vso", assemble("ps_1_1\nmov r0, v0\n"))},
        {"device scan leaves the file", file("shader_rec_deceptive.vso", patched)},
    };
    for (const auto& c : cases) {
        LM_VShader* shader = LMVS_acquire(c.name.c_str(), kShaderRecPosition);
        ASSERT_NE(shader, nullptr) << c.what;
        EXPECT_EQ(shader->code, nullptr) << c.what;
        EXPECT_EQ(shader->shader, nullptr) << c.what;
        EXPECT_NE(shader->declaration, nullptr) << c.what;
        LMVS_release(shader);
    }
}

TEST_F(ShaderRecordTest, PixelShadersAreSharedByNameAndLoadedAgainAfterTheLastRelease) {
    const std::vector<uint32_t> code = assemble("ps_1_1\nmov r0, v0\n");
    // The loader adds "_pc.pso" to the name it is asked for, so this file answers to
    // "shader_rec_tint".
    file("shader_rec_tint_pc.pso", code);
    LMPS_setFolder(".");
    LM_PShader* first = LMPSHADER_acquire("shader_rec_tint");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->shader, nullptr);
    // Names match regardless of case, so this returns the existing record and raises its count to
    // 2.
    LM_PShader* second = LMPSHADER_acquire("SHADER_REC_TINT");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->references, 2);
    // Release returns the references that remain: 1 keeps the record in the list, 0 removes it.
    EXPECT_EQ(LMPSHADER_release(first), 1u);
    EXPECT_EQ(LMPSHADER_getList(), first);
    EXPECT_EQ(LMPSHADER_release(first), 0u);
    EXPECT_EQ(LMPSHADER_getList(), nullptr);
    // Pixel shaders have no block list, so an overflow of 0 shows that the record itself went back
    // to the pool.
    EXPECT_EQ(LM_getResourceType(LM_KIND_PSHADER)->overflow, 0);
    // Loaded again from the file: a change on disk shows.
    file("shader_rec_tint_pc.pso", assemble("ps_1_1\ndef c0, 1, 0, 0, 1\nmov r0, c0\n"));
    LM_PShader* again = LMPSHADER_acquire("shader_rec_tint");
    ASSERT_NE(again->shader, nullptr);
    UINT size = 0;
    // With a null buffer, GetFunction reports just the size in bytes.
    again->shader->GetFunction(nullptr, &size);
    // The added def makes the second program longer, so a different size shows that the old code
    // was not reused.
    EXPECT_NE(size, code.size() * 4);
    LMPSHADER_release(again);
}

TEST_F(ShaderRecordTest, APixelShaderThatCannotBeLoadedKeepsItsRecordWithoutAShader) {
    file("shader_rec_vertex_pc.pso", assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n"));
    LMPS_setFolder(".");
    // The first name has no file; the second has one that holds vertex-shader code, which is
    // refused as a pixel shader.
    for (const char* name : {"shader_rec_absent", "shader_rec_vertex"}) {
        LM_PShader* shader = LMPSHADER_acquire(name);
        ASSERT_NE(shader, nullptr) << name;
        EXPECT_EQ(shader->shader, nullptr) << name;
        EXPECT_STREQ(shader->name, name);
        EXPECT_EQ(LMPSHADER_release(shader), 0u);
    }
}

TEST(ShaderRecordCode, OnlyWholeStreamsOfTheRightKindPass) {
    const std::vector<uint32_t> vs = assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n");
    const std::vector<uint32_t> ps = assemble("ps_1_4\nmov r0, v0\n");
    ASSERT_FALSE(vs.empty());
    ASSERT_FALSE(ps.empty());
    // The last argument selects the expected kind, 0 for vertex and 1 for pixel; the same valid
    // stream fails when asked for as the other kind.
    EXPECT_EQ(LMSHADER_checkCode(vs.data(), vs.size() * 4, 0), 1);
    EXPECT_EQ(LMSHADER_checkCode(vs.data(), vs.size() * 4, 1), 0);
    EXPECT_EQ(LMSHADER_checkCode(ps.data(), ps.size() * 4, 1), 1);
    EXPECT_EQ(LMSHADER_checkCode(ps.data(), ps.size() * 4 - 1, 1), 0);
    // Four bytes hold the version token alone, so no end token is found.
    EXPECT_EQ(LMSHADER_checkCode(ps.data(), 4, 1), 0);
    EXPECT_EQ(LMSHADER_checkCode(nullptr, 8, 1), 0);
}

}  // namespace
