// Vertex declarations built from stream descriptions: usages and types by element kind and
// size code, running offsets per stream, the blend-weight stream, the projector receivers'
// remapped tables, and buffers too small to hold the list.
#include "lm/objects/lm_vdecl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Mirrors a Direct3D vertex element without its method, which these tests do not compare. The
// defaulted equality lets whole declarations be compared as vectors, order included.
struct DeclEntry {
    int stream, offset, type, usage, usageIndex;
    bool operator==(const DeclEntry&) const = default;
};

std::vector<DeclEntry> declEntries(const D3DVERTEXELEMENT9* out, uint32_t count) {
    std::vector<DeclEntry> entries;
    for (uint32_t i = 0; i < count; ++i)
        entries.push_back({out[i].Stream, out[i].Offset, out[i].Type, out[i].Usage, out[i].UsageIndex});
    return entries;
}

// The standard Direct3D end marker. It counts as an element in the results, so a declaration of 7
// elements returns 8.
constexpr DeclEntry kDeclEnd{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0};

TEST(VertexDeclarationTest, SkinDeclarationsFollowKindsAndSizeCodes) {
    // Offsets run on by the size of each element and start again at 0 in each stream. In the
    // first, two elements of 12 bytes put the colour at 24 and its 4 bytes put the texture
    // coordinate at 28.
    LM_StreamElement first[] = {{{0, 2, 0}, 0}, {{1, 2, 0}, 0}, {{4, 7, 3}, 0}, {{6, 1, 0}, 0}};
    LM_StreamElement second[] = {{{9, 3, 0}, 0}, {{5, 7, 3}, 0}, {{8, 0, 0}, 0}};
    const LM_StreamDesc streams[] = {{4, first, 0}, {3, second, 0}};
    const std::vector<DeclEntry> body = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},  {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},  {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 3},  {1, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1},
        {1, 20, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_TEXCOORD, 2},
    };
    struct Case {
        uint32_t weights;
        std::vector<DeclEntry> blend;
    };
    // The blend data takes the stream after the last one described, here 2, and its indices begin
    // where the weights end: 3 floats put them at 12. Without weights no such stream is added.
    const Case cases[] = {
        {0, {}},
        {1,
         {{2, 0, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_BLENDWEIGHT, 0},
          {2, 4, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_BLENDINDICES, 0}}},
        {3,
         {{2, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BLENDWEIGHT, 0},
          {2, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BLENDINDICES, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.weights << " weights");
        std::vector<DeclEntry> expected = body;
        expected.insert(expected.end(), c.blend.begin(), c.blend.end());
        expected.push_back(kDeclEnd);
        D3DVERTEXELEMENT9 out[16];
        const uint32_t before = LMVDECL_getBuildCount();
        const uint32_t count = LMVDECL_buildSkin(streams, 2, c.weights, out, 16);
        EXPECT_EQ(declEntries(out, count), expected);
        EXPECT_EQ(LMVDECL_getBuildCount(), before + 1);
    }
    D3DVERTEXELEMENT9 small[7];
    // Seven elements fill the array, and the end marker would be the eighth. The answer is 0 and
    // not a shortened list.
    EXPECT_EQ(LMVDECL_buildSkin(streams, 2, 0, small, 7), 0u) << "no room for the end marker";
    EXPECT_EQ(LMVDECL_buildSkin(streams, 2, 5, small, 7), 0u) << "more than four weights";
}

TEST(VertexDeclarationTest, AnEmptyDescriptionGivesTheEndMarkerOnly) {
    D3DVERTEXELEMENT9 out[4];
    // A null array is allowed together with a count of 0. The result is 1, for the marker, which
    // keeps it apart from the 0 of a failure.
    const uint32_t count = LMVDECL_buildSkin(nullptr, 0, 0, out, 4);
    EXPECT_EQ(declEntries(out, count), std::vector<DeclEntry>{kDeclEnd});
    LM_PASS pass{};
    EXPECT_EQ(declEntries(out, LMVDECL_buildPass(&pass, out, 4)), std::vector<DeclEntry>{kDeclEnd});
}

TEST(VertexDeclarationTest, SizeCodesGiveTheirLayoutBytes) {
    // Codes 0 to 3 grow by 4 bytes and codes 4 to 7 by one. Code 13 has no size and gives 0.
    const uint32_t expected[] = {4, 8, 12, 16, 1, 2, 3, 4, 2, 2, 4, 6, 8, 0};
    for (uint32_t code = 0; code < 14; ++code) EXPECT_EQ(LMVDECL_sizeCodeBytes(code), expected[code]) << code;
}

TEST(VertexDeclarationTest, ProjectorReceiverTablesAreRemappedPerStream) {
    const D3DVERTEXELEMENT9 table[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, 255, 0, D3DDECLUSAGE_COLOR, 0},
        {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 36, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
    };
    const uint8_t firstList[] = {0, 1};
    const uint8_t secondList[] = {2, 3, 4};
    // Each map picks entries of the table by index, and its place in the array becomes the stream
    // number.
    const LMVDECL_StreamMap streams[] = {{2, firstList}, {3, secondList}};
    D3DVERTEXELEMENT9 out[8];
    const uint32_t count = LMVDECL_buildProjRcvr(table, 5, streams, 2, 2, out, 8);
    // The entry of type 255 is left out, yet its 4 bytes still count, so the first texture
    // coordinate sits at 4 in stream 1 and the second at 4 + 8 = 12. Two weights add stream 2,
    // with the indices after 2 floats at 8.
    const std::vector<DeclEntry> expected = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
        {1, 4, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
        {1, 12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1},
        {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {2, 8, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_BLENDINDICES, 0},
        kDeclEnd,
    };
    EXPECT_EQ(declEntries(out, count), expected);
    // The table has 5 entries, so index 7 must be refused before it is used to read one.
    const uint8_t outside[] = {7};
    const LMVDECL_StreamMap bad[] = {{1, outside}};
    EXPECT_EQ(LMVDECL_buildProjRcvr(table, 5, bad, 1, 0, out, 8), 0u) << "an index outside the table";
}

}  // namespace
