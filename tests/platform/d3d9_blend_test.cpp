// Frame-buffer blending (factors and operations), alpha test and fog.
#include "d3d9_test_device.h"

#include <bit>

using namespace d3d9test;

namespace {

// Float render states pass through SetRenderState as a DWORD holding the float's bits; a numeric
// conversion would turn 0.25 into 0.
DWORD floatBits(float f) {
    return std::bit_cast<DWORD>(f);
}

class BlendTest : public DeviceTest {};

}  // namespace

// Each row clears to dst, blends src over it and reads one pixel. Factors are fractions of 255:
// SRCALPHA is 0x40 / 255 = 0.251, so with INVSRCALPHA red is 192 * 0.251 + 64 * 0.749 = 96, or
// 0x60.
TEST_F(BlendTest, BlendFactorsAndOperations) {
    // Destination 0x80 40 C0 20 (a, r, g, b); source 0x40 C0 80 40.
    const uint32_t dst = 0x8040C020u, src = 0x40C08040u;
    struct Case {
        D3DBLEND srcFactor, destFactor;
        D3DBLENDOP op;
        uint32_t expected;
    };
    // Results clamp to a byte: ONE plus ONE gives red 0x40 + 0xC0 = 0x100, kept as 0xFF, and
    // SUBTRACT (source minus destination) gives alpha 0x40 - 0x80, kept as 0. BOTHSRCALPHA
    // overrides the destination factor, so its row expects the INVSRCALPHA result despite naming
    // ZERO.
    const Case cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, src},
        {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, dst},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xC0FFFF60u},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x7060B028u},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x20306008u},
        {D3DBLEND_DESTALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xA0A0FF40u},
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 0x70A0A028u},
        {D3DBLEND_INVDESTALPHA, D3DBLEND_DESTALPHA, D3DBLENDOP_ADD, 0x6080A030u},
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x20902038u},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0x00800020u},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x40004000u},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, 0x40408020u},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 0x80C0C040u},
        {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x7060B028u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "src " << c.srcFactor << " dest " << c.destFactor << " op " << c.op);
        clear(dst);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, c.srcFactor);
        device->SetRenderState(D3DRS_DESTBLEND, c.destFactor);
        device->SetRenderState(D3DRS_BLENDOP, c.op);
        fullScreenQuad(src);
        EXPECT_PIXEL(32, 32, c.expected, 2);
    }
}

TEST_F(BlendTest, SeparateAlphaBlendAndBlendFactor) {
    clear(0x80402010);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_BLENDFACTOR, 0x80808080);
    // Colour still uses the constant factor: red is 0x80 * 0x80 / 255 + 0x40 = 0x80. Alpha has its
    // own pair of zeros and must end at 0; sharing the colour factors would saturate it to 0xFF.
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
    fullScreenQuad(0xFF808080);
    EXPECT_PIXEL(32, 32, 0x00806050u, 2);
}

TEST_F(BlendTest, BlendingOntoAnXrgbTargetReadsOpaqueDestination) {
    // Reset to an X8R8G8B8 back buffer: the destination alpha reads as 1.
    D3DPRESENT_PARAMETERS p = parameters;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    // Reset returns the device's states to their defaults, so these are set again before drawing.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The clear's alpha is 0 on purpose: if that value reached the DESTALPHA factor, the colour
    // would be multiplied away to black. The white source has factor ZERO and adds nothing.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00204060, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
    fullScreenQuad(0xFFFFFFFF);
    EXPECT_PIXEL(32, 32, 0xFF204060u, 0);
}

// References of 100 and 101 probe both sides of the boundary. NEVER with 0 and ALWAYS with 255
// show that the reference is ignored there, since a greater-or-equal test would give the opposite
// answers. A rejected quad leaves the black of the clear.
TEST_F(BlendTest, AlphaTestComparesAgainstTheReference) {
    struct Case {
        D3DCMPFUNC func;
        DWORD reference;
        bool passes;
    };
    // The quad's alpha is 0x64 (100).
    const Case cases[] = {{D3DCMP_GREATEREQUAL, 100, true}, {D3DCMP_GREATEREQUAL, 101, false},
                          {D3DCMP_GREATER, 100, false},     {D3DCMP_LESS, 101, true},
                          {D3DCMP_EQUAL, 100, true},        {D3DCMP_NOTEQUAL, 100, false},
                          {D3DCMP_NEVER, 0, false},         {D3DCMP_ALWAYS, 255, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "func " << c.func << " ref " << c.reference);
        clear(0xFF000000);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        device->SetRenderState(D3DRS_ALPHAREF, c.reference);
        fullScreenQuad(0x64FFFFFF);
        EXPECT_PIXEL(32, 32, c.passes ? 0x64FFFFFFu : 0xFF000000u, 0);
    }
}

TEST_F(BlendTest, AlphaTestRejectedPixelsLeaveDepthAlone) {
    IDirect3DSurface9* depth = nullptr;
    device->GetDepthStencilSurface(&depth);
    clear(0xFF000000, 1.0f);
    // Depth is written only while the depth test is enabled, so without this the check would pass
    // for the wrong reason.
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // Alpha 0x10 fails GREATER 0x80. The quad's depth of 0.25 is nearer than the cleared 1.0, so
    // only the alpha test keeps it out of the depth buffer.
    fullScreenQuad(0x10FFFFFF, 0.25f);
    std::vector<float> values;
    D3D9SIM_readDepth(depth, &values, nullptr, nullptr);
    // Depth values are stored row by row, kSize to a row; this is the pixel at 32, 32.
    EXPECT_FLOAT_EQ(values[32 * kSize + 32], 1.0f);
    // GetDepthStencilSurface added a reference, which is given back here.
    depth->Release();
}

TEST_F(BlendTest, TableFogModes) {
    // Pre-transformed vertices fog by their z: 0.5 between start 0.25 and end 0.75 is half fogged.
    struct Case {
        D3DFOGMODE mode;
        float z;
        uint32_t expected;
    };
    // The result is f * yellow + (1 - f) * blue. Linear f is (end - z) / (end - start), clamped to
    // 0..1: z 0.1 gives 1.3, so no fog, and z 0.9 gives -0.3, so full fog. For EXP, 0.368 * 255 is
    // 0x5E in red and green, leaving 0xA1 in blue.
    const Case cases[] = {{D3DFOG_LINEAR, 0.5f, 0xFF7F7F80u},
                          {D3DFOG_LINEAR, 0.1f, 0xFFFFFF00u},
                          {D3DFOG_LINEAR, 0.9f, 0xFF0000FFu},
                          {D3DFOG_EXP, 0.5f, 0xFF5E5EA1u},    // density 2: f = exp(-1) = 0.368
                          {D3DFOG_EXP2, 0.5f, 0xFF91916Eu}};  // density 1.5: f = exp(-0.5625) = 0.570
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " z " << c.z);
        clear(0xFF000000);
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
        device->SetRenderState(D3DRS_FOGTABLEMODE, c.mode);
        device->SetRenderState(D3DRS_FOGSTART, floatBits(0.25f));
        device->SetRenderState(D3DRS_FOGEND, floatBits(0.75f));
        // Only the exponential modes read the density, and only the linear one reads start and
        // end.
        device->SetRenderState(D3DRS_FOGDENSITY, floatBits(c.mode == D3DFOG_EXP2 ? 1.5f : 2.0f));
        fullScreenQuad(0xFFFFFF00, c.z);
        EXPECT_PIXEL(32, 32, c.expected, 2);
    }
}

TEST_F(BlendTest, VertexFogOfPretransformedVerticesComesFromSpecularAlpha) {
    // The member order must match the FVF set below: position with rhw, then diffuse, then
    // specular.
    struct SpecularVertex {
        float x, y, z, rhw;
        D3DCOLOR diffuse, specular;
    };
    const D3DCOLOR d = 0xFFFFFFFF, s = 0x40000000;  // fog factor 0x40 / 255
    // Direct3D 9 pixel centres lie on whole coordinates, so the half-pixel shift puts the edges
    // between centres.
    SpecularVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, d, s},
                              {63.5f, -0.5f, 0.5f, 1, d, s},
                              {-0.5f, 63.5f, 0.5f, 1, d, s},
                              {63.5f, 63.5f, 0.5f, 1, d, s}};
    clear(0xFF000000);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SpecularVertex));
    device->EndScene();
    // No table mode is set here, so f comes from the vertices: white * 0x40 / 255 over black fog
    // leaves 0x40 in each colour channel.
    EXPECT_PIXEL(32, 32, 0xFF404040u, 1);
}
