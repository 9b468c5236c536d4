// Behaviours where the software device must answer as Direct3D 9 does: texture-transform flags
// and projection, stencil, user clip planes, caps, stage arguments, fog, vertex processing,
// texture levels, and the rules of Clear and the surface copies.
#include "d3d9_test_device.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace d3d9test;

namespace {

// Pre-transformed vertex with four texture coordinates.
struct TLVertex4 {
    // The member order follows the order an FVF code prescribes: position, diffuse, texture
    // coordinates. The draws pass sizeof(TLVertex4) as the stride, so a member added or moved here
    // must be matched in kTLVertex4FVF.
    float x, y, z, rhw;
    D3DCOLOR colour;
    float t[4];
};
// D3DFVF_TEXCOORDSIZE4(0) is needed because an FVF texture coordinate set has two floats unless
// told otherwise. Without it t[2] and t[3] would not be read, and the projection tests would have
// no divisor.
constexpr DWORD kTLVertex4FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0);

// Untransformed vertex with a diffuse and a specular colour.
struct XyzTwoColours {
    // Position, diffuse, specular is the order the FVF code lays down. The specular colour is here
    // for its alpha, which the fog tests use as the fog factor.
    float x, y, z;
    D3DCOLOR diffuse, specular;
};
constexpr DWORD kXyzTwoColoursFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

// The drawing helpers check their calls with ASSERT macros, which return from the helper but not
// from the test that called it. A failed draw is therefore recorded and the test goes on to its
// pixel checks.
class ConformanceTest : public DeviceTest {
protected:
    // A full-screen quad whose every vertex carries the same four texture coordinates.
    void drawWithCoordinates(const float t[4], DWORD fvf = kTLVertex4FVF) {
        // With the same coordinates at each corner there is nothing to interpolate, so the whole
        // quad samples one point and any pixel can be probed. The grey diffuse is none of the
        // colours the callers expect, so a stage that passed the diffuse instead of the texture
        // would be noticed.
        TLVertex4 quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF808080u, {t[0], t[1], t[2], t[3]}},
                             {63.5f, -0.5f, 0.5f, 1, 0xFF808080u, {t[0], t[1], t[2], t[3]}},
                             {-0.5f, 63.5f, 0.5f, 1, 0xFF808080u, {t[0], t[1], t[2], t[3]}},
                             {63.5f, 63.5f, 0.5f, 1, 0xFF808080u, {t[0], t[1], t[2], t[3]}}};
        // The stride below is fixed to TLVertex4, so a caller that passes another fvf must pass
        // one that describes this same layout. Three-coordinate vertices cannot go through here.
        device->SetFVF(fvf);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex4)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // Sets the stage's arguments and addressing but not its operations, which stay as the caller
    // has them. Clamping matters where a coordinate reaches 1: at v = 1 it keeps the sample in the
    // bottom row, where wrapping would take it back to the top one.
    void useTextureOnStage0(IDirect3DBaseTexture9* texture) {
        device->SetTexture(0, texture);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }

    // A full-screen quad of untransformed vertices (identity matrices: clip space is the input).
    void drawClipSpaceQuad(D3DCOLOR diffuse, D3DCOLOR specular = 0xFF000000u, float z = 0.5f) {
        // The corners run top left, top right, bottom left, bottom right, with y pointing up. No w
        // is supplied, so it counts as 1 and z arrives unchanged as the depth; a z outside 0 to 1
        // would be clipped away.
        XyzTwoColours quad[4] = {{-1, 1, z, diffuse, specular},
                                 {1, 1, z, diffuse, specular},
                                 {-1, -1, z, diffuse, specular},
                                 {1, -1, z, diffuse, specular}};
        device->SetFVF(kXyzTwoColoursFVF);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzTwoColours)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // Render states travel as DWORDs, and Direct3D reads these two as the bit pattern of a float.
    // A plain conversion would turn 0.5 into the integer 0; copying the bytes hands over
    // 0x3F000000, which is 0.5.
    void setFogRange(float start, float end) {
        DWORD bits;
        std::memcpy(&bits, &start, 4);
        device->SetRenderState(D3DRS_FOGSTART, bits);
        std::memcpy(&bits, &end, 4);
        device->SetRenderState(D3DRS_FOGEND, bits);
    }

    // Only the stencil flag is given, so the colour and depth arguments have no effect and what
    // was drawn earlier stays.
    void clearStencil(DWORD value) { ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, value), D3D_OK); }

    // The stencil value at the centre, found by drawing with an EQUAL test for each candidate.
    int stencilAtCentre() {
        // For each candidate the target is cleared to black and a white quad drawn with that
        // reference; the first white pixel names the stored value. The states set here stay set
        // and the target is overwritten, so callers check their own pixels before this call and
        // set their stencil, depth and alpha states again for each case.
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        // With two-sided mode left on, a counter-clockwise triangle would be tested with the CCW
        // states, which this method does not set.
        device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_STENCILMASK, 0xFF);
        // KEEP for each outcome makes the search read-only. Any other operation would change the
        // stored value at the first probe, and the later candidates would be compared with
        // something else.
        device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        // Depth and alpha tests are switched off so that the stencil test alone decides whether
        // the white quad shows. A depth value left by the caller could otherwise hide a match.
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        for (int value = 0; value < 256; ++value) {
            // The last argument is a stencil value, but without D3DCLEAR_STENCIL it is not used.
            // Adding that flag would wipe the value being looked for.
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            device->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(value));
            fullScreenQuad(0xFFFFFFFFu);
            if (pixel(32, 32) == 0xFFFFFFFFu) return value;
        }
        // Reached when no reference let the quad through, for example because nothing was drawn at
        // the centre. The expected values lie between 0 and 255, so -1 fails the comparison.
        return -1;
    }
};

}  // namespace

// ---- texture-transform flags and projection --------------------------------------------------------

TEST_F(ConformanceTest, TextureTransformFlagsAreClampedAndProjectionDividesByTheLastCoordinate) {
    // The texture made from `quadrants` has red at the top left, green at the top right, blue at
    // the bottom left and white at the bottom right, so the colour read back tells which way the
    // coordinates went.
    IDirect3DTexture9* texture = makeTexture(device, 2, 2, quadrants);
    ASSERT_NE(texture, nullptr);
    useTextureOnStage0(texture);
    struct Case {
        DWORD flags;
        // The 9 marks a coordinate that must not be the divisor. With COUNT3 | PROJECTED, (1.5,
        // 0.5) over the third value 2 is (0.75, 0.25), green; over the fourth value 9 it would be
        // about (0.17, 0.06), red. The COUNT2 case has no projection, so there neither 9 may
        // count.
        float coordinates[4];
        uint32_t expected;
    };
    // Identity texture matrix. (0.25, 0.75) is the blue texel, (0.75, 0.25) the green one.
    const Case cases[] = {
        // Any count beyond four names none: the four coordinates supplied divide by the fourth.
        {0xFFFFFFFFu, {0.5f, 1.5f, 9.0f, 2.0f}, 0xFF0000FFu},
        {D3DTTFF_PROJECTED | 0xFF, {0.5f, 1.5f, 9.0f, 2.0f}, 0xFF0000FFu},
        {D3DTTFF_PROJECTED | D3DTTFF_COUNT4, {1.5f, 0.5f, 9.0f, 2.0f}, 0xFF00FF00u},
        {D3DTTFF_PROJECTED | D3DTTFF_COUNT3, {1.5f, 0.5f, 2.0f, 9.0f}, 0xFF00FF00u},
        {D3DTTFF_COUNT2, {0.25f, 0.75f, 9.0f, 9.0f}, 0xFF0000FFu},
        {0x7FFFFF05u & ~D3DTTFF_PROJECTED, {0.25f, 0.75f, 9.0f, 9.0f}, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << hex(c.flags));
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
        // Clearing before each case keeps a draw that produced nothing from passing on the colour
        // of the case before it.
        clear(0xFF000000u);
        drawWithCoordinates(c.coordinates);
        EXPECT_PIXEL(32, 32, c.expected, 0);
    }
    // This gives up the test's own reference while the texture is still bound. A Direct3D 9 device
    // holds a reference to a bound texture, so it lives on until it is unbound.
    texture->Release();
}

// Every flag bit set names no count: behind fixed-function vertex processing the stage then takes
// the coordinates the declaration supplies, transformed and divided by the last of them, as
// COUNTn | PROJECTED would for n coordinates.
TEST_F(ConformanceTest, AllTransformFlagsProjectTheSuppliedCoordinates) {
    IDirect3DTexture9* texture = makeTexture(device, 2, 2, quadrants);
    ASSERT_NE(texture, nullptr);
    useTextureOnStage0(texture);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0xFFFFFFFFu);
    struct Case {
        // The type alone decides how many of the four floats are supplied, and so which one
        // divides. For FLOAT3 the fourth float is 0, so dividing by it would not give blue. For
        // FLOAT2 the divisor is v itself, so v becomes 1 and clamping puts the sample in the
        // bottom row.
        BYTE type;
        float coordinates[4];
        uint32_t expected;
    };
    // (0.6, 1.8) over 2.4 is (0.25, 0.75), the blue texel; (1.5, 0.5) over 2 is (0.75, 0.25), green.
    const Case cases[] = {
        {D3DDECLTYPE_FLOAT3, {0.6f, 1.8f, 2.4f, 0.0f}, 0xFF0000FFu},
        {D3DDECLTYPE_FLOAT4, {1.5f, 0.5f, 9.0f, 2.0f}, 0xFF00FF00u},
        {D3DDECLTYPE_FLOAT2, {0.375f, 1.5f, 0.0f, 0.0f}, 0xFF0000FFu},  // (0.25, 1): the bottom row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "declaration type " << int(c.type));
        // The coordinates start at offset 12, right after the three position floats. One 28-byte
        // vertex serves all three cases, because a FLOAT2 or FLOAT3 element leaves the remaining
        // floats unread while the stride still steps over them.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, c.type, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        device->SetVertexDeclaration(declaration);
        struct XyzTex {
            float x, y, z, t[4];
        };
        // Corners in strip order. Clip space has y up, so the first two are the top edge.
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        XyzTex quad[4];
        for (int i = 0; i < 4; ++i) {
            quad[i] = {corners[i][0], corners[i][1], 0.5f, {}};
            std::copy(c.coordinates, c.coordinates + 4, quad[i].t);
        }
        clear(0xFF000000u);
        device->BeginScene();
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzTex)), D3D_OK);
        device->EndScene();
        EXPECT_PIXEL(32, 32, c.expected, 0);
        // A second point, well away from the centre, must give the same colour: the coordinates
        // are constant over the quad, and so is their quotient.
        EXPECT_PIXEL(12, 50, c.expected, 0);
        // Unbinding comes before the release, so the next case does not begin with this case's
        // declaration still in force.
        device->SetVertexDeclaration(nullptr);
        declaration->Release();
    }
    texture->Release();
}

TEST_F(ConformanceTest, ProjectionWithoutATransformDividesByTheLastSuppliedCoordinate) {
    IDirect3DTexture9* texture = makeTexture(device, 2, 2, quadrants);
    ASSERT_NE(texture, nullptr);
    useTextureOnStage0(texture);
    // PROJECTED alone names no count, which means the texture matrix is not applied. The division
    // must happen all the same, with the divisor picked by the number of coordinates in the
    // vertex.
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
    struct Case {
        // Chooses the vertex layout as well as the divisor. The four-coordinate case has 0 as its
        // third value, so taking the third as divisor could not give (0.5, 1.5) / 2 = (0.25,
        // 0.75), the blue texel.
        DWORD fvf;
        float coordinates[4];
        uint32_t expected;
    };
    const Case cases[] = {
        // Three coordinates: the third divides, the (absent) fourth plays no part.
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), {1.5f, 0.5f, 2.0f, 0.0f}, 0xFF00FF00u},
        {kTLVertex4FVF, {0.5f, 1.5f, 0.0f, 2.0f}, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        // The vertex layout must match the FVF: pack three-coordinate vertices by hand.
        clear(0xFF000000u);
        if (c.fvf == kTLVertex4FVF) {
            drawWithCoordinates(c.coordinates);
        } else {
            // Same layout as TLVertex4 but with three coordinates, 32 bytes in place of 36. The
            // diffuse colour may be 0 because the stage takes its colour from the texture.
            struct V3 {
                float x, y, z, rhw;
                D3DCOLOR colour;
                float t[3];
            } quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, {c.coordinates[0], c.coordinates[1], c.coordinates[2]}},
                         {63.5f, -0.5f, 0.5f, 1, 0, {c.coordinates[0], c.coordinates[1], c.coordinates[2]}},
                         {-0.5f, 63.5f, 0.5f, 1, 0, {c.coordinates[0], c.coordinates[1], c.coordinates[2]}},
                         {63.5f, 63.5f, 0.5f, 1, 0, {c.coordinates[0], c.coordinates[1], c.coordinates[2]}}};
            device->SetFVF(c.fvf);
            device->BeginScene();
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V3));
            device->EndScene();
        }
        EXPECT_PIXEL(32, 32, c.expected, 0);
    }
    texture->Release();
}

// ---- stencil ----------------------------------------------------------------------------------------

TEST_F(ConformanceTest, StencilComparesTheMaskedReferenceWithTheMaskedStoredValue) {
    struct Case {
        D3DCMPFUNC func;
        // The LESS and GREATER rows pin the operand order: reference 4 against stored 5 passes
        // LESS, so the reference stands on the left. The last two rows pin the mask: 0x13 and 0x23
        // are both 3 under 0x0F, so EQUAL passes; 0x01 and 0x0F are both 0 under 0xF0, so LESS
        // fails although 1 < 15.
        DWORD ref, mask, stored;
        bool passes;
    };
    // The test is (ref & mask) func (stored & mask).
    const Case cases[] = {
        {D3DCMP_NEVER, 5, 0xFF, 5, false},        {D3DCMP_ALWAYS, 5, 0xFF, 9, true},
        {D3DCMP_EQUAL, 5, 0xFF, 5, true},         {D3DCMP_EQUAL, 5, 0xFF, 6, false},
        {D3DCMP_LESS, 4, 0xFF, 5, true},          {D3DCMP_LESS, 5, 0xFF, 5, false},
        {D3DCMP_LESSEQUAL, 5, 0xFF, 5, true},     {D3DCMP_GREATER, 6, 0xFF, 5, true},
        {D3DCMP_GREATER, 4, 0xFF, 5, false},      {D3DCMP_NOTEQUAL, 4, 0xFF, 5, true},
        {D3DCMP_GREATEREQUAL, 4, 0xFF, 5, false}, {D3DCMP_EQUAL, 0x13, 0x0F, 0x23, true},
        {D3DCMP_LESS, 0x01, 0xF0, 0x0F, false},
    };
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "func " << c.func << " ref " << c.ref << " stored " << c.stored);
        clear(0xFF000000u);
        // The stored value is written anew for each case, so nothing a stencil operation did in
        // the previous draw carries over.
        clearStencil(c.stored);
        device->SetRenderState(D3DRS_STENCILFUNC, c.func);
        device->SetRenderState(D3DRS_STENCILREF, c.ref);
        device->SetRenderState(D3DRS_STENCILMASK, c.mask);
        fullScreenQuad(0xFF00FF00u);
        // Green means the quad passed the test; the black of the clear means it was rejected.
        EXPECT_PIXEL(32, 32, c.passes ? 0xFF00FF00u : 0xFF000000u, 0);
    }
}

TEST_F(ConformanceTest, StencilOperationsUpdateTheBufferThroughTheWriteMask) {
    struct Case {
        D3DSTENCILOP op;
        // Only the bits set in writeMask change. In the last row REPLACE writes 0x0F over 0xF0
        // through 0x03: (0xF0 & ~0x03) | (0x0F & 0x03) = 0xF3. The rows that start at 255 and 0
        // separate the saturating operations, which stay at the limit, from INCR and DECR, which
        // wrap to 0 and 255.
        DWORD start, ref, writeMask;
        int expected;
    };
    const Case cases[] = {
        {D3DSTENCILOP_KEEP, 7, 3, 0xFF, 7},
        {D3DSTENCILOP_ZERO, 7, 3, 0xFF, 0},
        {D3DSTENCILOP_REPLACE, 7, 3, 0xFF, 3},
        {D3DSTENCILOP_INCRSAT, 7, 0, 0xFF, 8},
        {D3DSTENCILOP_INCRSAT, 255, 0, 0xFF, 255},
        {D3DSTENCILOP_DECRSAT, 0, 0, 0xFF, 0},
        {D3DSTENCILOP_DECRSAT, 7, 0, 0xFF, 6},
        {D3DSTENCILOP_INVERT, 0x0F, 0, 0xFF, 0xF0},
        {D3DSTENCILOP_INCR, 255, 0, 0xFF, 0},
        {D3DSTENCILOP_DECR, 0, 0, 0xFF, 255},
        {D3DSTENCILOP_REPLACE, 0xF0, 0x0F, 0x03, 0xF3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " start " << c.start);
        clearStencil(c.start);
        // Set inside the loop because stencilAtCentre, at the end of each round, leaves the
        // function at EQUAL, the pass operation at KEEP and the reference at the value it found.
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILPASS, c.op);
        device->SetRenderState(D3DRS_STENCILREF, c.ref);
        device->SetRenderState(D3DRS_STENCILWRITEMASK, c.writeMask);
        fullScreenQuad(0xFF00FF00u);
        // stencilAtCentre does not touch the write mask, so it is put back here. Otherwise the
        // narrowed mask of one case would still be in force when the next one begins.
        device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
        EXPECT_EQ(stencilAtCentre(), c.expected);
    }
}

TEST_F(ConformanceTest, StencilFailDepthFailAndPassEachTakeTheirOperation) {
    struct Case {
        // The three outcomes give 9, 5 and 0, which differ from each other and from the starting
        // 4, so a wrong operation shows in the result. In the NEVER case the quad at 0.25 would
        // pass the depth test; the 9 shows that a stencil failure is settled first.
        D3DCMPFUNC stencilFunc;
        float quadZ;  // the depth buffer holds 0.5, the test is LESS
        int expected;
        bool drawn;
    };
    // fail -> REPLACE with 9, depth fail -> INCR, pass -> ZERO; the buffer starts at 4.
    const Case cases[] = {
        {D3DCMP_NEVER, 0.25f, 9, false},
        {D3DCMP_ALWAYS, 0.75f, 5, false},
        {D3DCMP_ALWAYS, 0.25f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "func " << c.stencilFunc << " z " << c.quadZ);
        // Colour, depth and stencil are reset together, because the passing case may write its own
        // depth of 0.25 and would change the outcome of a case after it.
        ASSERT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 0.5f, 4),
            D3D_OK);
        // Depth testing must be switched on again for each case, since stencilAtCentre turns it
        // off.
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_STENCILFUNC, c.stencilFunc);
        device->SetRenderState(D3DRS_STENCILREF, 9);
        device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_REPLACE);
        device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
        fullScreenQuad(0xFF00FF00u, c.quadZ);
        // The pixel is read before the stencil, because stencilAtCentre clears and redraws the
        // target.
        EXPECT_PIXEL(32, 32, c.drawn ? 0xFF00FF00u : 0xFF000000u, 0);
        EXPECT_EQ(stencilAtCentre(), c.expected);
    }
}

TEST_F(ConformanceTest, AlphaTestedPixelsLeaveTheStencilAlone) {
    // The 4 is a value that the ZERO operation below would visibly destroy.
    clearStencil(4);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // Had the discarded pixels reached the stencil stage, this would have left 0. Alpha 0x10 is
    // not greater than the reference 0x80, so the pixel is dropped and 4 remains.
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
    fullScreenQuad(0x10FFFFFFu);  // alpha 0x10: discarded
    EXPECT_EQ(stencilAtCentre(), 4);
}

TEST_F(ConformanceTest, TwoSidedStencilUsesTheCounterClockwiseOperationsForCounterClockwiseTriangles) {
    struct Case {
        // Without two-sided mode both windings use the ordinary states, hence 7 for the last case
        // although its triangles are counter-clockwise. The results also need the
        // counter-clockwise quad to be rasterised: if it were culled, the buffer would still hold
        // 2.
        bool twoSided;
        bool counterClockwise;
        int expected;
    };
    // Clockwise: REPLACE with 7; counter-clockwise: INCR. The buffer starts at 2.
    const Case cases[] = {{true, false, 7}, {true, true, 3}, {false, true, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "two-sided " << c.twoSided << " ccw " << c.counterClockwise);
        clearStencil(2);
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        // Set again for each case, since stencilAtCentre switches two-sided mode off, just as it
        // replaces the function, the reference and the pass operation.
        device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, c.twoSided);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILREF, 7);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
        // The CCW states are set in each round but take part only while two-sided mode is on. The
        // last case depends on their being ignored.
        device->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_INCR);
        if (c.counterClockwise) {
            drawQuad(64, 0, 0, 64, 0xFF00FF00u);  // mirrored: the strip winds the other way
        } else {
            fullScreenQuad(0xFF00FF00u);
        }
        EXPECT_EQ(stencilAtCentre(), c.expected);
    }
}

// ---- user clip planes -------------------------------------------------------------------------------

TEST_F(ConformanceTest, FixedFunctionClipPlanesAreInWorldSpace) {
    // The view moves everything half a unit left: world x = 0 lands at clip x = -0.5 (pixel 16).
    D3DMATRIX view{};
    // Direct3D multiplies row vectors by the matrix, so the translation sits in the fourth row: x'
    // = x + _41.
    view._11 = view._22 = view._33 = view._44 = 1.0f;
    view._41 = -0.5f;
    device->SetTransform(D3DTS_VIEW, &view);
    // A plane (a, b, c, d) keeps the points where ax + by + cz + d >= 0. The first therefore keeps
    // x >= 0 and the second y <= 0.
    const float keepPositiveX[4] = {1, 0, 0, 0};
    const float keepNegativeY[4] = {0, -1, 0, 0};
    ASSERT_EQ(device->SetClipPlane(0, keepPositiveX), D3D_OK);
    // Index 3 rather than 1 leaves a gap, so the test also checks that bit n of the enable mask
    // belongs to plane n and not to the nth plane that was set.
    ASSERT_EQ(device->SetClipPlane(3, keepNegativeY), D3D_OK);
    struct Case {
        DWORD enable;
        // Pixel 8 is clip x -0.75, world x -0.25; pixel 24 is clip x -0.25, world x 0.25. With
        // plane 0 on, the first must go and the second stay. A plane applied after the view
        // transform would remove both, since both have a negative x there. Row 48 has y = -0.5 and
        // row 16 has y = 0.5.
        uint32_t at8_48, at24_48, at24_16;
    };
    const uint32_t red = 0xFFFF0000u, black = 0xFF000000u;
    const Case cases[] = {
        {0, red, red, red},
        {1u << 0, black, red, red},
        {(1u << 0) | (1u << 3), black, red, black},
        {1u << 5, red, red, red},  // an enabled plane left at zero keeps everything (0 >= 0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enable " << c.enable);
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, c.enable);
        clear(black);
        // The quad reaches two units each way, so after the shift it still covers the viewport,
        // from clip x -2.5 to 1.5. A black pixel can then come only from a clip plane, not from
        // the edge of the quad.
        XyzTwoColours quad[4] = {
            {-2, 2, 0.5f, red, 0}, {2, 2, 0.5f, red, 0}, {-2, -2, 0.5f, red, 0}, {2, -2, 0.5f, red, 0}};
        device->SetFVF(kXyzTwoColoursFVF);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzTwoColours));
        device->EndScene();
        EXPECT_PIXEL(8, 48, c.at8_48, 0);
        EXPECT_PIXEL(24, 48, c.at24_48, 0);
        EXPECT_PIXEL(24, 16, c.at24_16, 0);
    }
}

// ---- caps -------------------------------------------------------------------------------------------

TEST_F(ConformanceTest, CapsReportWhatTheDeviceDoes) {
    D3DCAPS9 caps;
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    const DWORD allStencilOps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE |
                                D3DSTENCILCAPS_INCRSAT | D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT |
                                D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR | D3DSTENCILCAPS_TWOSIDED;
    // Compared for equality, so an operation missing from the caps fails and so does an extra bit.
    // The stencil tests above exercise each of these operations and the two-sided mode.
    EXPECT_EQ(caps.StencilCaps, allStencilOps);
    // Six planes means indices 0 to 5; the clip-plane test above enables the last of them.
    EXPECT_EQ(caps.MaxUserClipPlanes, 6u);
    EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_PERSTAGECONSTANT);
    // This too is an exact set: a declaration type added to the device's caps has to be added
    // here.
    EXPECT_EQ(caps.DeclTypes, D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N |
                                  D3DDTCAPS_USHORT2N | D3DDTCAPS_USHORT4N | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N |
                                  D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4);
    EXPECT_EQ(caps.PixelShader1xMaxValue, 8.0f);
    EXPECT_TRUE(caps.FVFCaps & D3DFVFCAPS_PSIZE);
    // What is not built is not claimed.
    EXPECT_FALSE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC);
    // 1 is the value that stands for no anisotropy, in step with the filter bit refused above.
    EXPECT_EQ(caps.MaxAnisotropy, 1u);
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 0u);
    // The automatic mipmap test further down creates a texture with the usage this bit announces.
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP);
}

// ---- points -----------------------------------------------------------------------------------------

TEST_F(ConformanceTest, PointSizesAndSprites) {
    auto floatBits = [](float f) {
        DWORD bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    };
    // An FVF vertex has the point size between the position and the diffuse colour, so `size` must
    // stay ahead of `colour`.
    struct SizedPoint {
        float x, y, z, rhw, size;
        D3DCOLOR colour;
    };
    // A point of size s reaches s / 2 either side of 32, and probe is the distance to the right at
    // which it is looked for. Size 8 ends at 36, so pixel 35 is covered and pixel 37 is not. Held
    // to 4 it ends at 34, and pixel 35 drops out.
    auto covered = [&](float size, float probe) {
        // A pre-transformed point with its own size at the centre (pixel 32 spans 31.5..32.5).
        SizedPoint point{32.0f, 32.0f, 0.5f, 1.0f, size, 0xFFFFFFFFu};
        clear(0xFF000000u);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(point));
        device->EndScene();
        return pixel(static_cast<UINT>(32 + probe), 32) == 0xFFFFFFFFu;
    };
    // Vertex sizes, held to POINTSIZE_MAX.
    EXPECT_TRUE(covered(8.0f, 3.0f));
    EXPECT_FALSE(covered(8.0f, 5.0f));
    device->SetRenderState(D3DRS_POINTSIZE_MAX, floatBits(4.0f));
    EXPECT_FALSE(covered(8.0f, 3.0f));
    // The limit goes up again, or the 32-pixel point below would be cut down to 4.
    device->SetRenderState(D3DRS_POINTSIZE_MAX, floatBits(64.0f));

    // Scaled points: 64 * 0.25 * sqrt(1 / d^2) at eye distance d = 0.5 is 32 pixels.
    device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    // The scaled size is viewport height * size * sqrt(1 / (A + B d + C d^2)). With A at 0 and C
    // at 1, and B left at its default of 0, only the square of the distance remains.
    device->SetRenderState(D3DRS_POINTSCALE_A, floatBits(0.0f));
    device->SetRenderState(D3DRS_POINTSCALE_C, floatBits(1.0f));
    device->SetRenderState(D3DRS_POINTSIZE, floatBits(0.25f));
    // Identity matrices put the point in the middle of the target and make its z the eye distance
    // of 0.5.
    XyzTwoColours centre{0, 0, 0.5f, 0xFFFFFFFFu, 0};
    clear(0xFF000000u);
    device->SetFVF(kXyzTwoColoursFVF);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &centre, sizeof(centre));
    device->EndScene();
    // 32 pixels around 32 span 16 to 48, so 46 is inside and 50 outside. Unscaled, the point would
    // be a quarter of a pixel wide and 46 would be black.
    EXPECT_PIXEL(46, 32, 0xFFFFFFFFu, 0);
    EXPECT_PIXEL(50, 32, 0xFF000000u, 0);
    // Switched off again so that the sprite's size of 16 is taken in pixels.
    device->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);

    // A sprite spreads the texture over the point: the four quadrants of the 2 x 2 texture.
    IDirect3DTexture9* texture = makeTexture(device, 2, 2, quadrants);
    ASSERT_NE(texture, nullptr);
    useTextureOnStage0(texture);
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSIZE, floatBits(16.0f));
    // The vertex has no size of its own, so the render state supplies it: 16 pixels, from 24 to
    // 40. Its texture coordinates are both 0, so without sprite coordinates the whole point would
    // show the red texel and the other three checks would fail.
    TLVertex sprite{32.0f, 32.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
    clear(0xFF000000u);
    device->SetFVF(kTLVertexFVF);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &sprite, sizeof(sprite));
    device->EndScene();
    EXPECT_PIXEL(27, 27, 0xFFFF0000u, 0);
    EXPECT_PIXEL(37, 27, 0xFF00FF00u, 0);
    EXPECT_PIXEL(27, 37, 0xFF0000FFu, 0);
    EXPECT_PIXEL(37, 37, 0xFFFFFFFFu, 0);
    texture->Release();
}

// ---- texture stages ---------------------------------------------------------------------------------

TEST_F(ConformanceTest, StageArgumentsAndOperations) {
    struct Case {
        const char* name;
        // There is no second alpha argument because the alpha operations used here select the
        // first. In the first case the texture is asked for but none is bound; reading it as black
        // or as white would give that colour in place of the orange diffuse.
        DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1;
        D3DCOLOR diffuse;
        uint32_t expected;
    };
    const Case cases[] = {
        // No texture on the stage: what enters the stage (diffuse) passes, whatever the operation.
        {"empty texture select", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
         0x80FF4000u, 0x80FF4000u},
        {"empty texture modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         0xFF808080u, 0xFF808080u},
        // DOTPRODUCT3 fills all four channels, whatever the alpha operation says.
        {"dot3 replicates into alpha", D3DTOP_DOTPRODUCT3, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_SELECTARG1,
         D3DTA_DIFFUSE, 0x00FF8080u, 0xFFFFFFFFu},
    };
    // Must stay null for the loop: the first two cases are about a stage with no texture.
    device->SetTexture(0, nullptr);
    // DOTPRODUCT3 takes 0.5 from each channel and multiplies the sum of products by 4. Red gives 4
    // * 0.5 * 0.5 = 1, and green and blue, at about 0.5, add next to nothing. The result is white,
    // and the alpha must be 0xFF although the diffuse alpha is 0.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF8080u);  // (1, 0.5, 0.5): dot with diffuse = 1
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, c.colorArg2);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
        clear(0xFF000000u);
        fullScreenQuad(c.diffuse);
        EXPECT_PIXEL(32, 32, c.expected, 2);
    }
}

// ---- fog --------------------------------------------------------------------------------------------

TEST_F(ConformanceTest, FogFactorSources) {
    struct Case {
        const char* name;
        // Table fog is off in each case here. The vertex mode then decides the source of the
        // factor: computed from the depth, or taken from the specular alpha if that mode is off as
        // well.
        DWORD tableMode, vertexMode;
        float start, end;
        // In the first case the specular alpha is 0xFF, which would mean no fog and a red pixel.
        // The expected blue shows that vertex fog does not use it.
        D3DCOLOR specular;
        // With start and end both 0.5 the formula (end - z) / (end - start) divides by zero. The
        // vertex at 0.25 lies in front of both, yet full fog is expected.
        float z;
        uint32_t expected;
    };
    // Fog colour blue, object red; identity matrices, so the eye depth is the vertex z.
    const Case cases[] = {
        {"linear vertex fog, start == end: full fog", D3DFOG_NONE, D3DFOG_LINEAR, 0.5f, 0.5f, 0xFF000000u, 0.25f,
         0xFF0000FFu},
        {"no fog modes: specular alpha 0 is full fog", D3DFOG_NONE, D3DFOG_NONE, 0.0f, 1.0f, 0x00000000u, 0.5f,
         0xFF0000FFu},
        {"no fog modes: specular alpha 1 is no fog", D3DFOG_NONE, D3DFOG_NONE, 0.0f, 1.0f, 0xFF000000u, 0.5f,
         0xFFFF0000u},
    };
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
        // The range matters only to the first case. The other two compute no factor from the depth
        // and should ignore it.
        setFogRange(c.start, c.end);
        clear(0xFF000000u);
        drawClipSpaceQuad(0xFFFF0000u, c.specular, c.z);
        EXPECT_PIXEL(32, 32, c.expected, 2);
    }
}

TEST_F(ConformanceTest, TableFogReadsTheUnclampedDepth) {
    // Pre-transformed z = 1.5 with linear table fog from 0 to 2: factor 0.25, not the 0.5 a
    // depth clamped to 1 would give.
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // Black fog over a white quad makes the pixel the factor itself: (2 - 1.5) / (2 - 0) = 0.25,
    // and 0.25 * 255 is 0x40. The clamped depth would give 0.5, about 0x80.
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000u);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    setFogRange(0.0f, 2.0f);
    clear(0xFF000000u);
    // A pre-transformed quad at z = 1.5 has to be drawn although it lies beyond the usual depth
    // range; if it were clipped, the pixel would stay black.
    fullScreenQuad(0xFFFFFFFFu, 1.5f);
    EXPECT_PIXEL(32, 32, 0xFF404040u, 2);
}

// ---- vertex processing and rasterisation ------------------------------------------------------------

TEST_F(ConformanceTest, FlatShadingTakesEachTrianglesFirstVertex) {
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    clear(0xFF000000u);
    // Strip of two triangles: (0, 1, 2) takes vertex 0's red, (1, 2, 3) vertex 1's green.
    TLVertex strip[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000u, 0, 0},
                         {63.5f, -0.5f, 0.5f, 1, 0xFF00FF00u, 0, 0},
                         {-0.5f, 63.5f, 0.5f, 1, 0xFF0000FFu, 0, 0},
                         {63.5f, 63.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0}};
    device->SetFVF(kTLVertexFVF);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(TLVertex));
    device->EndScene();
    // The first probe is in the upper left triangle, the second in the lower right one. Smooth
    // shading would mix the corner colours, and taking the last vertex of each triangle would give
    // blue and white.
    EXPECT_PIXEL(8, 8, 0xFFFF0000u, 0);
    EXPECT_PIXEL(56, 56, 0xFF00FF00u, 0);
}

TEST_F(ConformanceTest, FixedFunctionPositionsIgnoreTheirW) {
    // The w is part of the vertex only so that it can be ignored: the position is taken as (x, y,
    // z, 1) before the matrices.
    struct XyzwColour {
        float x, y, z, w;
        D3DCOLOR colour;
    } quad[4] = {{-1, 1, 0.5f, 4, 0xFFFF0000u},
                 {1, 1, 0.5f, 4, 0xFFFF0000u},
                 {-1, -1, 0.5f, 4, 0xFFFF0000u},
                 {1, -1, 0.5f, 4, 0xFFFF0000u}};
    clear(0xFF000000u);
    device->SetFVF(D3DFVF_XYZW | D3DFVF_DIFFUSE);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzwColour));
    device->EndScene();
    // With w in use, x / 4 would leave the quad between -0.25 and 0.25, pixels 24 to 40, and this
    // corner would be black.
    EXPECT_PIXEL(4, 4, 0xFFFF0000u, 0);  // w = 4 would have shrunk the quad to the middle
}

TEST_F(ConformanceTest, NormalsUseTheFullInverseTransposeOfTheWorldViewMatrix) {
    // World: x' = x + w, w' = 0.5 x + w. The upper 3x3 of its inverse scales x by 2, so the
    // normal (1, 0, 1) turns into (2, 0, 1) / sqrt(5); a light along -x gives 2 / sqrt(5).
    D3DMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    // In row-vector form _14 feeds x into w, and _41 feeds w into x. Over x and w the matrix is
    // (1, 0.5; 1, 1) with determinant 0.5, so the x entry of its inverse is 1 / 0.5 = 2. The upper
    // 3x3 by itself is the identity and would leave the normal as it was.
    world._14 = 0.5f;
    world._41 = 1.0f;
    device->SetTransform(D3DTS_WORLD, &world);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    // The direction is the way the light travels, so the surface is lit from +x and the diffuse
    // term is the x of the unit normal.
    light.Direction = {-1, 0, 0};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    // The vertices have no colour, so the material supplies it. Its other terms are zero here,
    // which leaves the diffuse term alone in the first result.
    material.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    // x runs from -1 to 0 because the matrix moves it: at x = -1, x' is 0 and w' is 0.5; at x = 0
    // both are 1. After the division the quad covers clip x 0 to 1, the right half of the target,
    // where the first probe lies.
    struct XyzNormal {
        float x, y, z, nx, ny, nz;
    } quad[4] = {{-1, 1, 0.5f, 1, 0, 1}, {0, 1, 0.5f, 1, 0, 1}, {-1, -1, 0.5f, 1, 0, 1}, {0, -1, 0.5f, 1, 0, 1}};
    clear(0xFF000000u);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzNormal));
    device->EndScene();
    // 2 / sqrt(5) is 0.894, and times 255 that is 0xE4. A normal left unturned would give 0.707,
    // or 0xB4.
    EXPECT_PIXEL(48, 32, 0xFFE4E4E4u, 2);

    // A singular world-view matrix turns no normal: (1, 0, 1) / sqrt(2) against the light along
    // -x gives 0.71, and the ambient 0.25 adds to it.
    D3DMATRIX flat{};
    // _33 stays 0, so the matrix has no inverse. Without the earlier shift in x, the same quad now
    // lies in the left half, which is why the second probe is at pixel 16.
    flat._11 = flat._22 = flat._44 = 1.0f;
    device->SetTransform(D3DTS_WORLD, &flat);
    material.Ambient = {0.25f, 0.25f, 0.25f, 1};
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    clear(0xFF000000u);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzNormal));
    device->EndScene();
    // 0.707 + 0.25 = 0.957, and times 255 that is 0xF4. A normal lost to the missing inverse would
    // leave the ambient term alone, 0x40.
    EXPECT_PIXEL(16, 32, 0xFFF4F4F4u, 2);
}

TEST_F(ConformanceTest, ElementsInUnboundStreamsReadZero) {
    // The colour is declared in stream 1, but DrawPrimitiveUP supplies stream 0 only. The element
    // is therefore declared with nothing behind it.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    device->SetVertexDeclaration(declaration);
    const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    // White on purpose. A vertex with no diffuse element at all counts as white, so treating the
    // unbound colour as undeclared would look like this background and fail.
    clear(0xFFFFFFFFu);
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
    device->EndScene();
    EXPECT_PIXEL(32, 32, 0x00000000u, 0);  // drawn in the zero colour
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
}

// ---- texture levels ---------------------------------------------------------------------------------

TEST_F(ConformanceTest, TheMostDetailedLevelFollowsSetLodAndMaxMipLevel) {
    // Four levels: red, green, blue, white. Magnified, so the most detailed allowed level shows.
    IDirect3DTexture9* texture = makeTexture(
        device, 8, 8,
        [](UINT, UINT, UINT level) {
            // The colour stands for the level number, so the pixel tells which level was sampled.
            static const uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
            return colours[level];
        },
        4);
    ASSERT_NE(texture, nullptr);
    useTextureOnStage0(texture);
    struct Case {
        // With a mip filter the larger of the two limits wins: 1 and 2 give level 2, and so do 2
        // and 1. With the filter at NONE only the LOD counts, so 1 and 2 give level 1. An LOD of 9
        // is held to the last of the four levels, the white one.
        DWORD lod, maxMipLevel, mipFilter;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 0, D3DTEXF_NONE, 0xFF00FF00u},  {1, 2, D3DTEXF_NONE, 0xFF00FF00u},  {1, 2, D3DTEXF_POINT, 0xFF0000FFu},
        {2, 1, D3DTEXF_POINT, 0xFF0000FFu}, {0, 0, D3DTEXF_POINT, 0xFFFF0000u}, {9, 0, D3DTEXF_NONE, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lod " << c.lod << " max " << c.maxMipLevel << " mip " << c.mipFilter);
        texture->SetLOD(c.lod);
        device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxMipLevel);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
        clear(0xFF000000u);
        fullScreenQuad(0xFFFFFFFFu);
        // Eight texels spread over 64 pixels ask for level 0 or finer, so a smaller level can show
        // only because a limit forced it.
        EXPECT_PIXEL(32, 32, c.expected, 0);
    }
    texture->Release();
}

TEST_F(ConformanceTest, AutomaticMipmapsFollowTheTopLevel) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    // The levels below the top exist, as the draws further down show, but the texture reports one
    // level and does not hand out the others.
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    IDirect3DSurface9* hidden = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(1, &hidden), D3DERR_INVALIDCALL);
    IDirect3DTexture9* refused = nullptr;
    // An automatic chain takes a level count of 0 or 1. Asking for two would make a hidden level
    // visible, so the creation is refused.
    EXPECT_EQ(
        device->CreateTexture(8, 8, 2, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &refused, nullptr),
        D3DERR_INVALIDCALL);
    // Top level: columns alternate red and blue; the 1x1 level is their average.
    auto fill = [&](uint32_t even, uint32_t odd) {
        // Rows are stepped by Pitch, which counts bytes and may be more than 8 * 4. The lambda
        // only writes and unlocks the top level; the test never asks for the smaller levels to be
        // built.
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 8; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 8; ++x) row[x] = (x & 1) ? odd : even;
        }
        texture->UnlockRect(0);
    };
    fill(0xFFFF0000u, 0xFF0000FFu);
    useTextureOnStage0(texture);
    // Without a mip filter the top level alone would be sampled, and the generated ones would go
    // unseen.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // Minified: an 8x8 texture over a 1-pixel quad reads the 1x1 level.
    clear(0xFF000000u);
    drawQuad(10, 10, 11, 11, 0xFFFFFFFFu);
    // Half the columns are red and half blue, so each of those channels averages to about 0x80.
    // The top level by itself could give only pure red or pure blue for a single texel.
    EXPECT_PIXEL(10, 10, 0xFF800080u, 2);
    // A change of the top level reaches the levels below.
    fill(0xFF00FF00u, 0xFF00FF00u);
    clear(0xFF000000u);
    drawQuad(10, 10, 11, 11, 0xFFFFFFFFu);
    // A chain built once and kept would still show the purple of the first fill.
    EXPECT_PIXEL(10, 10, 0xFF00FF00u, 2);
    texture->Release();
}

// ---- state blocks -----------------------------------------------------------------------------------

TEST_F(ConformanceTest, CreatedStateBlocksCaptureTheStatesOfTheirType) {
    struct Case {
        D3DSTATEBLOCKTYPE type;
        // True where Apply should bring back the first value; false where the state is outside the
        // block's type and must keep the second.
        bool pixel, vertex;  // TEXTUREFACTOR is pixel state, LIGHTING vertex state
    };
    const Case cases[] = {
        {D3DSBT_ALL, true, true}, {D3DSBT_PIXELSTATE, true, false}, {D3DSBT_VERTEXSTATE, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF112233u);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        IDirect3DStateBlock9* block = nullptr;
        ASSERT_EQ(device->CreateStateBlock(c.type, &block), D3D_OK);
        // Both states are changed after the block was created, so each one that returns to its
        // first value must have come from the block.
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF445566u);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        ASSERT_EQ(block->Apply(), D3D_OK);
        DWORD factor = 0, lighting = 0;
        device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
        device->GetRenderState(D3DRS_LIGHTING, &lighting);
        EXPECT_EQ(factor, c.pixel ? 0xFF112233u : 0xFF445566u);
        EXPECT_EQ(lighting, c.vertex ? DWORD{TRUE} : DWORD{FALSE});
        block->Release();
    }
}

TEST_F(ConformanceTest, RecordedStateBlocksHoldOnlyWhatWasSetAndLeaveTheDeviceAlone) {
    IDirect3DTexture9* texture = makeTexture(device, 2, 2, quadrants);
    ASSERT_NE(texture, nullptr);
    // Known starting values, against which the checks after the recording are made.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    // A second begin is refused without ending the recording in progress: the calls after it are
    // still recorded and EndStateBlock succeeds.
    EXPECT_EQ(device->BeginStateBlock(), D3DERR_INVALIDCALL);
    // While recording, these two calls go into the block and not to the device. The checks below
    // expect the old factor and no texture.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00u);
    device->SetTexture(0, texture);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
    texture->Release();  // the block keeps it

    // Recording did not change the device.
    DWORD factor = 0;
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    device->GetTexture(0, &bound);
    EXPECT_EQ(factor, 0xFF000000u);
    EXPECT_EQ(bound, nullptr);

    // Lighting is changed after the recording, so a block that had captured more than was set
    // would turn it back to FALSE.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    ASSERT_EQ(block->Apply(), D3D_OK);
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(factor, 0xFF00FF00u);
    DWORD lighting = 0;
    device->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, DWORD{TRUE});  // not recorded: untouched
    device->GetTexture(0, &bound);
    ASSERT_NE(bound, nullptr);
    // GetTexture adds a reference for the caller, which is returned here. The pointer stays usable
    // below because the block and the device still hold the texture.
    bound->Release();

    // The applied texture draws; Capture refreshes the recorded states only.
    useTextureOnStage0(bound);
    clear(0xFF000000u);
    drawQuad(0, 0, 64, 64, 0xFFFFFFFFu);
    EXPECT_PIXEL(8, 8, 0xFFFF0000u, 0);
    // Capture replaces the recorded 0xFF00FF00 with this value. The factor is then set to 0, so
    // reading it back after Apply proves it came from the refreshed block.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FFu);
    ASSERT_EQ(block->Capture(), D3D_OK);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0u);
    block->Apply();
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(factor, 0xFF0000FFu);
    // The device lets go of the texture first; the block then gives up the reference it kept.
    device->SetTexture(0, nullptr);
    block->Release();
}

TEST_F(ConformanceTest, StateBlockCallsOutOfOrderAreRefused) {
    IDirect3DStateBlock9* block = nullptr;
    // Ending a recording that was not begun is refused.
    EXPECT_EQ(device->EndStateBlock(&block), D3DERR_INVALIDCALL);
    // 0 is none of the three block types.
    EXPECT_EQ(device->CreateStateBlock(static_cast<D3DSTATEBLOCKTYPE>(0), &block), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateStateBlock(D3DSBT_ALL, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    // Creating a block during a recording is refused, yet the recording stays open: the
    // EndStateBlock after it succeeds and returns a block, though nothing was set in between.
    EXPECT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
    ASSERT_NE(block, nullptr);
    block->Release();
    // A block still recording when the device goes is dropped with it.
    EXPECT_EQ(device->BeginStateBlock(), D3D_OK);
}

// ---- Clear and surface copies -----------------------------------------------------------------------

TEST_F(ConformanceTest, ClearRectangleCountAndPointer) {
    // No count and no pointer: the whole viewport.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    EXPECT_PIXEL(32, 32, 0xFF00FF00u, 0);
    // A rectangle with a count of 0 clears nothing, neither the rectangle nor the viewport.
    const D3DRECT middle{8, 8, 56, 56};
    // The count alone would look like the whole-viewport call above; the pointer is what changes
    // the meaning. Both probes, one inside the rectangle and one outside, must therefore stay
    // green.
    ASSERT_EQ(device->Clear(0, &middle, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    EXPECT_PIXEL(32, 32, 0xFF00FF00u, 0);
    EXPECT_PIXEL(4, 32, 0xFF00FF00u, 0);
    // The same rectangle counted clears it only.
    ASSERT_EQ(device->Clear(1, &middle, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    EXPECT_PIXEL(32, 32, 0xFF0000FFu, 0);
    // Column 4 lies left of the rectangle, which starts at 8, so it keeps the green of the first
    // clear.
    EXPECT_PIXEL(4, 32, 0xFF00FF00u, 0);
    // A count without rectangles clears everything.
    ASSERT_EQ(device->Clear(2, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    // Opposite corners of the target, both outside the earlier rectangle, so a clear still
    // confined to it would fail here.
    EXPECT_PIXEL(0, 0, 0xFFFF0000u, 0);
    EXPECT_PIXEL(63, 63, 0xFFFF0000u, 0);
}

TEST_F(ConformanceTest, SurfaceCopyRules) {
    IDirect3DTexture9* plainTexture = nullptr;
    IDirect3DTexture9* targetTexture = nullptr;
    IDirect3DSurface9 *plainA = nullptr, *plainB = nullptr, *plainLarge = nullptr, *dxt = nullptr, *dxtDest = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plainTexture, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &targetTexture,
                                    nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plainA, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plainB, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plainLarge, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_DXT1, D3DPOOL_DEFAULT, &dxt, nullptr), D3D_OK);
    // UpdateSurface copies from system memory to the default pool. In the cases below this surface
    // is the source and `dxt` the destination.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &dxtDest, nullptr), D3D_OK);
    IDirect3DSurface9 *plainLevel = nullptr, *targetLevel = nullptr;
    // Each of these calls hands out a reference of its own, so the level surfaces are released at
    // the end along with their textures.
    plainTexture->GetSurfaceLevel(0, &plainLevel);
    targetTexture->GetSurfaceLevel(0, &targetLevel);

    // DXT1 stores blocks of 4 x 4 texels and the right and bottom edges of a RECT are exclusive.
    // (0, 0, 4, 4) is thus one whole block and (0, 0, 3, 4) cuts through it. smallAt2 has the same
    // size as small, so that copy moves without scaling.
    const RECT aligned{0, 0, 4, 4}, split{0, 0, 3, 4}, small{0, 0, 4, 4}, smallAt2{2, 2, 6, 6};
    // A destination of x = 2 lies inside a block, so even a whole source block cannot be placed
    // there.
    const POINT at0{0, 0}, at2{2, 0};
    struct Case {
        const char* name;
        // The device calls stand in the initialiser, so they run in the order of the list while
        // the array is built. The loop afterwards only compares the results.
        HRESULT actual, expected;
    };
    const Case cases[] = {
        {"ColorFill: texture that is not a render target", device->ColorFill(plainLevel, nullptr, 0xFFFFFFFFu),
         D3DERR_INVALIDCALL},
        {"ColorFill: render-target texture", device->ColorFill(targetLevel, nullptr, 0xFFFFFFFFu), D3D_OK},
        {"ColorFill: whole DXT blocks", device->ColorFill(dxt, &aligned, 0xFFFFFFFFu), D3D_OK},
        {"ColorFill: split DXT block", device->ColorFill(dxt, &split, 0xFFFFFFFFu), D3DERR_INVALIDCALL},
        {"StretchRect: plain to plain, unscaled", device->StretchRect(plainA, &small, plainB, &smallAt2, D3DTEXF_NONE),
         D3D_OK},
        {"StretchRect: plain to plain, scaled", device->StretchRect(plainA, nullptr, plainLarge, nullptr, D3DTEXF_NONE),
         D3DERR_INVALIDCALL},
        {"UpdateSurface: whole blocks", device->UpdateSurface(dxtDest, &aligned, dxt, &at0), D3D_OK},
        {"UpdateSurface: split source block", device->UpdateSurface(dxtDest, &split, dxt, &at0), D3DERR_INVALIDCALL},
        {"UpdateSurface: split destination block", device->UpdateSurface(dxtDest, &aligned, dxt, &at2),
         D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

    // Reached only if the creations succeeded, since a failed ASSERT returns from the test.
    // IUnknown is the common base that lets surfaces and textures share one list.
    for (IUnknown* object : std::initializer_list<IUnknown*>{plainLevel, targetLevel, plainA, plainB, plainLarge, dxt,
                                                             dxtDest, plainTexture, targetTexture}) {
        object->Release();
    }
}

TEST_F(ConformanceTest, UpdateTextureLevelsAndFormatPairs) {
    struct Case {
        // Where either side has no alpha the copy reads as opaque: 0x80112233 becomes 0xFF112233
        // both from A8 to X8 and from X8 to A8. In the second case the 0x80 in the unused byte
        // must not turn into alpha. A change of texel size, as to R5G6B5, is refused.
        D3DFORMAT sourceFormat, destFormat;
        UINT sourceLevels, destLevels;
        HRESULT expected;
        uint32_t expectedTexel;  // destination level 0 after the copy
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 4, 2, D3D_OK, 0x80112233u},
        {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, 1, 1, D3D_OK, 0xFF112233u},
        {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 1, 1, D3D_OK, 0xFF112233u},
        {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, 1, 1, D3DERR_INVALIDCALL, 0},
        {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 2, 4, D3D_OK, 0x80112233u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceFormat << " -> " << c.destFormat << ", " << c.sourceLevels << " -> "
                                        << c.destLevels);
        IDirect3DTexture9 *source = nullptr, *dest = nullptr;
        ASSERT_EQ(device->CreateTexture(8, 8, c.sourceLevels, 0, c.sourceFormat, D3DPOOL_SYSTEMMEM, &source, nullptr),
                  D3D_OK);
        ASSERT_EQ(device->CreateTexture(8, 8, c.destLevels, 0, c.destFormat, D3DPOOL_DEFAULT, &dest, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(source->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 8; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            // Both source formats have 32-bit texels, so writing whole uint32_t values fits
            // either. Only level 0 is filled, and only level 0 is checked.
            for (int x = 0; x < 8; ++x) row[x] = 0x80112233u;
        }
        source->UnlockRect(0);
        EXPECT_EQ(device->UpdateTexture(source, dest), c.expected);
        // After a refusal there is no copy to look at, so the texel is read for the successful
        // cases only.
        if (c.expected == D3D_OK) {
            IDirect3DSurface9* level = nullptr;
            dest->GetSurfaceLevel(0, &level);
            std::vector<uint32_t> pixels;
            // A texture in the default pool without dynamic usage cannot be locked, so its
            // contents are read through this function instead.
            ASSERT_TRUE(D3D9SIM_readSurface(level, &pixels, nullptr, nullptr));
            EXPECT_EQ(hex(pixels[0]), hex(c.expectedTexel));
            level->Release();
        }
        source->Release();
        dest->Release();
    }
}

// The destination's first level is found among the source's; from there as many levels as both
// have are copied, and the destination's smaller levels that the source lacks keep what they held.
TEST_F(ConformanceTest, UpdateTextureCopiesTheLevelsBothHave) {
    // A texture of `size` with `levels` levels, level n filled with base + n.
    auto filled = [&](UINT size, UINT levels, D3DPOOL pool, uint32_t base) {
        IDirect3DTexture9* texture = nullptr;
        // EXPECT and not ASSERT, because the lambda returns a value. A failed creation comes back
        // as null and is caught by the check on all five textures below.
        EXPECT_EQ(device->CreateTexture(size, size, levels, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr), D3D_OK);
        // A texture in the default pool is returned unfilled and its base goes unused, since it
        // cannot be locked. The first UpdateTexture gives it known contents.
        if (!texture || pool != D3DPOOL_SYSTEMMEM) return texture;
        for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
            D3DLOCKED_RECT locked;
            EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
            // Each level halves the side: 8 gives 8, 4, 2 and 1. The lower bound of 1 keeps a
            // longer chain from reaching 0.
            const UINT side = std::max(size >> level, 1u);
            for (UINT y = 0; y < side; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < side; ++x) row[x] = base + level;
            }
            texture->UnlockRect(level);
        }
        return texture;
    };
    auto levelTexel = [](IDirect3DTexture9* texture, UINT level) {
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(level, &surface);
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(D3D9SIM_readSurface(surface, &pixels, nullptr, nullptr));
        surface->Release();
        // For the 1 x 1 level the index is 1 / 2 = 0, the only texel. An empty result gives 0,
        // which is not expected at any level.
        return pixels.empty() ? 0u : pixels[pixels.size() / 2];
    };
    IDirect3DTexture9* dest = filled(8, 4, D3DPOOL_DEFAULT, 0);  // 8, 4, 2 and 1 texels a side
    IDirect3DTexture9* whole = filled(8, 4, D3DPOOL_SYSTEMMEM, 0xFF000010u);
    IDirect3DTexture9* twoLevels = filled(8, 2, D3DPOOL_SYSTEMMEM, 0x80112200u);
    IDirect3DTexture9* fromLarger = filled(16, 3, D3DPOOL_SYSTEMMEM, 0x40AA0000u);  // 16, 8 and 4 a side
    IDirect3DTexture9* smaller = filled(4, 1, D3DPOOL_SYSTEMMEM, 0x20000000u);
    ASSERT_TRUE(dest && whole && twoLevels && fromLarger && smaller);
    // Puts 0xFF000010 to 0xFF000013 into the four levels, so that a level left alone in a later
    // step can be recognised.
    ASSERT_EQ(device->UpdateTexture(whole, dest), D3D_OK);
    struct Step {
        const char* name;
        IDirect3DTexture9* source;
        HRESULT expected;
        // The steps build on each other, so their order matters. Two levels replace the first two
        // and leave ...12 and ...13. The larger source has 16, 8 and 4 texels a side, so its level
        // 1 lands in level 0 and its level 2 in level 1. The refused step must repeat the values
        // of the one before it.
        uint32_t levels[4];  // the destination's levels afterwards
    };
    const Step steps[] = {
        {"two levels of the same size", twoLevels, D3D_OK, {0x80112200u, 0x80112201u, 0xFF000012u, 0xFF000013u}},
        {"a larger source's second and third levels",
         fromLarger,
         D3D_OK,
         {0x40AA0001u, 0x40AA0002u, 0xFF000012u, 0xFF000013u}},
        {"no level of the destination's size: refused, nothing copied",
         smaller,
         D3DERR_INVALIDCALL,
         {0x40AA0001u, 0x40AA0002u, 0xFF000012u, 0xFF000013u}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(device->UpdateTexture(step.source, dest), step.expected);
        // All four levels are compared after each step, the refused one included, so an unwanted
        // write to a level outside the shared range is found too.
        for (UINT level = 0; level < 4; ++level) {
            EXPECT_EQ(hex(levelTexel(dest, level)), hex(step.levels[level])) << "level " << level;
        }
    }
    for (IDirect3DTexture9* texture : {dest, whole, twoLevels, fromLarger, smaller}) texture->Release();
}
