// Texturing: stage operations and arguments, address modes, filters and mip levels, cube
// maps, DXT textures, coordinate generation and texture transforms.
#include "d3d9_test_device.h"

#include <cstring>
#include <functional>

using namespace d3d9test;

namespace {

// Shortens the usual course of a texture test: bind a texture to a stage, make stage 0 output it
// in place of the diffuse colour that createDevice() selects, then cover the back buffer with a
// quad of chosen coordinates and check single pixels. The fixture builds a new device for each
// test, so states set here need no undoing at the end of a test, only between cases that share
// one.
class TextureTest : public DeviceTest {
protected:
    // Takes over the caller's reference: after this call the texture belongs to the device binding
    // and the caller must not release it. A null texture, as makeTexture() returns on failure,
    // fails the test here, but the assertion leaves only this helper and the calling test runs on.
    void useTexture(IDirect3DBaseTexture9* texture, DWORD stage = 0) {
        ASSERT_NE(texture, nullptr);
        device->SetTexture(stage, texture);
        texture->Release();  // the binding keeps it alive
    }
    // Colour and alpha both come straight from the sampled texel, so the vertex colour drops out
    // and EXPECT_PIXEL can compare alpha as well, which the DXT tests depend on.
    void selectTexture() {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
    // Covers the 64 x 64 back buffer. The corners are moved by half a pixel because D3D9 puts
    // pixel centres on whole coordinates, so pixel x samples u0 + (u1 - u0) * (x + 0.5) / 64. The
    // worked coordinates in the tests below rest on this formula.
    void quadWithCoordinates(float u0, float v0, float u1, float v1, D3DCOLOR colour = 0xFFFFFFFF) {
        TLVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, colour, u0, v0},
                            {63.5f, -0.5f, 0.5f, 1, colour, u1, v0},
                            {-0.5f, 63.5f, 0.5f, 1, colour, u0, v1},
                            {63.5f, 63.5f, 0.5f, 1, colour, u1, v1}};
        device->SetFVF(kTLVertexFVF);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex));
        device->EndScene();
    }
};

}  // namespace

TEST_F(TextureTest, StageOperations) {
    // Texture 0x80C04020 against diffuse 0x40808040, both arguments, colour and alpha.
    struct Case {
        D3DTEXTUREOP colourOp, alphaOp;
        uint32_t expected;
    };
    // Worked per channel and clamped to 0..255. Red under MODULATE is 0xC0 * 0x80 / 255 = 0x60;
    // under ADD it would be 0x140 and saturates to 0xFF; green under SUBTRACT is 0x40 - 0x80 and
    // stops at 0. MULTIPLYADD adds argument 0, so red is 0x80 + 0x60 = 0xE0. DOTPRODUCT3 writes
    // one value to all four channels: blue gives nearly the whole sum, about 0.373, or 0x5F.
    const Case cases[] = {
        {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 0x80C04020u},
        {D3DTOP_SELECTARG2, D3DTOP_SELECTARG2, 0x40808040u},
        {D3DTOP_MODULATE, D3DTOP_MODULATE, 0x20602008u},
        {D3DTOP_MODULATE2X, D3DTOP_MODULATE2X, 0x40C04010u},
        {D3DTOP_ADD, D3DTOP_ADD, 0xC0FFC060u},
        {D3DTOP_SUBTRACT, D3DTOP_SUBTRACT, 0x40400000u},
        {D3DTOP_ADDSIGNED, D3DTOP_ADDSIGNED, 0x40C14000u},
        {D3DTOP_BLENDTEXTUREALPHA, D3DTOP_ADD, 0xC0A06030u},
        {D3DTOP_MULTIPLYADD, D3DTOP_MODULATE, 0x20E0A048u},
        {D3DTOP_LERP, D3DTOP_LERP, 0x50A06038u},
        {D3DTOP_DOTPRODUCT3, D3DTOP_DOTPRODUCT3, 0x5F5F5F5Fu},
    };
    // With a single texel each coordinate reads the same colour, so filters and address modes
    // cannot affect the arithmetic under test.
    useTexture(makeTexture(device, 1, 1, [](UINT, UINT, UINT) { return 0x80C04020u; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour op " << c.colourOp << " alpha op " << c.alphaOp);
        clear(0xFF000000);
        device->SetTextureStageState(0, D3DTSS_COLOROP, c.colourOp);
        // Argument 0 is read by the three-argument operations only, here MULTIPLYADD and LERP. In
        // stage 0 CURRENT is the diffuse colour, so argument 0 equals argument 2.
        device->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_CURRENT);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG0, D3DTA_CURRENT);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        fullScreenQuad(0x40808040);
        EXPECT_PIXEL(32, 32, c.expected, 2);
    }
}

TEST_F(TextureTest, StageArgumentsAndResultRegister) {
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x11223344);
    struct Case {
        const char* name;
        DWORD colourArg, alphaArg;
        uint32_t expected;
    };
    // The complement is taken per channel: 0xFF - 0x11 = 0xEE down to 0xFF - 0x44 = 0xBB. Alpha
    // replicate copies the factor's alpha, 0x11, into red, green and blue. The last case leaves
    // stage 0 without a texture, so the diffuse colour comes through.
    const Case cases[] = {
        {"factor", D3DTA_TFACTOR, D3DTA_TFACTOR, 0x11223344u},
        {"complement", D3DTA_TFACTOR | D3DTA_COMPLEMENT, D3DTA_TFACTOR | D3DTA_COMPLEMENT, 0xEEDDCCBBu},
        {"alpha replicate", D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE, D3DTA_TFACTOR, 0x11111111u},
        {"diffuse", D3DTA_DIFFUSE, D3DTA_DIFFUSE, 0x40808040u},
        {"unbound texture passes the stage's input", D3DTA_TEXTURE, D3DTA_TEXTURE, 0x40808040u},
    };
    // Blending is off by default, so each quad overwrites the one before it and no clear is needed
    // between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, c.colourArg);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg);
        fullScreenQuad(0x40808040);
        EXPECT_PIXEL(32, 32, c.expected, 1);
    }
    // Stage 0 writes the factor into TEMP; stage 1 adds TEMP to CURRENT (still the diffuse colour).
    device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    // The colour sums are 0x80 + 0x22 = 0xA2, 0x80 + 0x33 = 0xB3 and 0x40 + 0x44 = 0x84. Had stage
    // 0 still written to CURRENT, the diffuse colour would be lost before this stage ran.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEMP);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    fullScreenQuad(0x40808040);
    EXPECT_PIXEL(32, 32, 0x40A2B384u, 1);  // alpha: stage 1's alpha is off, CURRENT's alpha stays
    // A disabled first stage passes the diffuse colour.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Stage 1 still holds its ADD from above. A disabled colour operation ends the chain at that
    // stage, so stage 1 must not run and the result is the diffuse colour exactly.
    fullScreenQuad(0x40808040);
    EXPECT_PIXEL(32, 32, 0x40808040u, 0);
}

// A stage whose texture is not bound passes its incoming colour through, whatever its operation,
// on every path a row may take: the general path (a stencil test that passes everything sends
// every pixel there), the spans with their AVX2 forms and with SSE2 only, and the one-pixel span
// (a mipmapped stage before the empty one needs a level of detail per pixel).
TEST_F(TextureTest, StageWithoutTexturePassesWhatEntersIt) {
    const D3DCOLOR diffuse = 0x80C06040;
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40808080);
    // Zero levels asks for the full mip chain, which the mipmapped case needs for its level
    // choice. White leaves the diffuse colour unchanged under MODULATE, so that case can expect
    // the diffuse colour too.
    IDirect3DTexture9* white = makeTexture(
        device, 16, 16, [](UINT, UINT, UINT) { return 0xFFFFFFFFu; }, 0);
    ASSERT_NE(white, nullptr);
    struct Case {
        const char* name;
        // Run inside the loop after the common reset, so a case sets only what differs from it.
        // The lambdas capture by reference and may use white, which is released only after the
        // last draw.
        std::function<void()> states;
        uint32_t expected;
    };
    const Case cases[] = {
        {"the default first stage: modulate the texture by current, select the texture's alpha",
         [&] {
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
         },
         diffuse},
        {"add the texture to diffuse",
         [&] { stage(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TEXTURE); },
         diffuse},
        {"the complement of the texture, blended by its alpha",
         [&] {
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, D3DTOP_BLENDTEXTUREALPHA,
                   D3DTA_DIFFUSE, D3DTA_TFACTOR);
         },
         diffuse},
        {"a second empty stage after a first that selects diffuse",
         [&] {
             stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
             stage(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
         },
         diffuse},
        {"an empty stage that reads no texture runs its operations",
         [&] {
             // Stage 0 has no texture and hands on the diffuse colour. Stage 1 has none either but
             // does not read one, so it multiplies by the factor: 0xC0, 0x60 and 0x40 times 0x80 /
             // 255 give 0x60, 0x30 and 0x20, and alpha becomes the factor's 0x40.
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
             // The alpha's first argument names the texture, but the selection of the second never reads it.
             stage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR);
         },
         0x40603020u},
        {"an empty stage after a mipmapped one",
         [&] {
             // The loop unbinds stage 0 before each case, so the texture has to be bound here.
             // Stage 1 stays empty and its ADD must not change what stage 0 made.
             device->SetTexture(0, white);
             device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
             stage(1, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
         },
         diffuse},
    };
    for (const bool generalPath : {false, true}) {
        for (const bool avx2 : {true, false}) {
            SCOPED_TRACE(generalPath ? "general path" : avx2 ? "spans, AVX2 allowed" : "spans, SSE2 only");
            // This switch lives outside the device states, so it is put back to true after the
            // loops.
            D3D9SIM_allowAvx2(avx2);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                // Returns to an empty stage 0 without mip filtering and a disabled stage 1.
                // Without this the last case would leak its white texture, mip filter and second
                // stage into the next round of the loops, where the first cases expect an unbound
                // stage 0.
                device->SetTexture(0, nullptr);
                device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
                device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
                device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
                c.states();
                device->SetRenderState(D3DRS_STENCILENABLE, generalPath);
                device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
                // Most cases expect the same colour, so without the clear a draw that wrote
                // nothing would pass on the pixels of the case before it.
                clear(0xFF000000);
                quadWithCoordinates(0.0f, 0.0f, 1.0f, 1.0f, diffuse);
                // The strip's two triangles meet along x + y = 63. Pixel (32, 32) lies below that
                // diagonal and (10, 50) above it, so the pair checks both triangles.
                EXPECT_PIXEL(32, 32, c.expected, 1);
                EXPECT_PIXEL(10, 50, c.expected, 1);
            }
        }
    }
    D3D9SIM_allowAvx2(true);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);

    // The texture coming and going between draws of one state: the stage reads it while it is
    // bound and passes current while it is not.
    IDirect3DTexture9* grey = makeTexture(device, 4, 4, [](UINT, UINT, UINT) { return 0xFF808080u; });
    ASSERT_NE(grey, nullptr);
    stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    // The last case above left stage 1 adding; the sequence is about stage 0 alone.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Only the binding changes between these draws, no stage state, so anything the device derives
    // from the states must also follow the texture. Bound, grey halves the diffuse colour: 0xC0,
    // 0x60, 0x40 become 0x60, 0x30, 0x20 with the texture's alpha 0xFF. Each change of binding, on
    // and off, occurs after a draw.
    const struct {
        IDirect3DTexture9* texture;
        uint32_t expected;
    } sequence[] = {{grey, 0xFF603020u}, {nullptr, diffuse}, {grey, 0xFF603020u}, {nullptr, diffuse}};
    for (const auto& step : sequence) {
        SCOPED_TRACE(step.texture ? "bound" : "unbound");
        device->SetTexture(0, step.texture);
        quadWithCoordinates(0.0f, 0.0f, 1.0f, 1.0f, diffuse);
        EXPECT_PIXEL(32, 32, step.expected, 1);
    }
    device->SetTexture(0, nullptr);
    grey->Release();
    white->Release();
}

TEST_F(TextureTest, SpecularArgumentAndSpecularAdd) {
    struct SpecularVertex {
        float x, y, z, rhw;
        D3DCOLOR diffuse, specular;
    };
    const D3DCOLOR d = 0xFF202020, s = 0xFF104080;
    SpecularVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, d, s},
                              {63.5f, -0.5f, 0.5f, 1, d, s},
                              {-0.5f, 63.5f, 0.5f, 1, d, s},
                              {63.5f, 63.5f, 0.5f, 1, d, s}};
    // Both draws use the same vertices; what changes between them is the state that decides how
    // the specular colour enters the pixel.
    auto draw = [&] {
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SpecularVertex));
        device->EndScene();
    };
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_SPECULAR);
    draw();
    EXPECT_PIXEL(32, 32, 0xFF104080u, 0);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The specular colour is now added after the stages instead of being read by one: 0x20 + 0x10
    // = 0x30, 0x20 + 0x40 = 0x60 and 0x20 + 0x80 = 0xA0. In the first draw this state was still
    // off, so the colour was not counted twice.
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    draw();
    EXPECT_PIXEL(32, 32, 0xFF3060A0u, 0);
}

TEST_F(TextureTest, AddressModes) {
    // A 2 x 1 texture, red then blue; u runs from -1 to 3 across the screen (8 pixels a texel).
    struct Case {
        D3DTEXTUREADDRESS mode;
        uint32_t at4, at12, at20, at36;
    };
    const uint32_t r = 0xFFFF0000u, b = 0xFF0000FFu, g = 0xFF00FF00u;
    // Columns 4, 12, 20 and 36 have u of about -0.72, -0.22, 0.28 and 1.28; below 0.5 is red,
    // above it blue. WRAP keeps the fraction, so -0.72 becomes 0.28, red. MIRROR folds it to 0.72,
    // blue, and 1.28 to 0.72, blue. CLAMP sticks to the nearest edge texel, and BORDER gives green
    // for each u outside 0..1.
    const Case cases[] = {{D3DTADDRESS_WRAP, r, b, r, r},
                          {D3DTADDRESS_MIRROR, b, r, r, b},
                          {D3DTADDRESS_CLAMP, r, r, r, b},
                          {D3DTADDRESS_BORDER, g, g, r, g},
                          {D3DTADDRESS_MIRRORONCE, b, r, r, b}};
    useTexture(makeTexture(device, 2, 1, [](UINT x, UINT, UINT) { return x ? 0xFF0000FFu : 0xFFFF0000u; }));
    selectTexture();
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF00FF00);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        quadWithCoordinates(-1.0f, 0.5f, 3.0f, 0.5f);
        EXPECT_PIXEL(4, 32, c.at4, 0);
        EXPECT_PIXEL(12, 32, c.at12, 0);
        EXPECT_PIXEL(20, 32, c.at20, 0);
        EXPECT_PIXEL(36, 32, c.at36, 0);
    }
}

TEST_F(TextureTest, MagnificationFilters) {
    useTexture(makeTexture(device, 2, 1, [](UINT x, UINT, UINT) { return x ? 0xFF0000FFu : 0xFFFF0000u; }));
    selectTexture();
    // Pixel 8 lies left of texel 0's centre, where linear filtering reaches for a neighbour
    // outside the texture. Clamping makes that neighbour red again; wrapping would mix in blue and
    // break the exact check on that pixel.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    // The two filters are set to opposite kinds in each case. Two texels across 64 pixels is
    // magnification, so a device that picked the minification filter by mistake would show the
    // other case's colour at pixel 31.
    struct Case {
        D3DTEXTUREFILTERTYPE mag, min;
        uint32_t at31;
    };
    // Pixel 31: u = 31.5 / 64, 0.484 of the way from texel 0's centre to texel 1's.
    const Case cases[] = {{D3DTEXF_POINT, D3DTEXF_LINEAR, 0xFFFF0000u}, {D3DTEXF_LINEAR, D3DTEXF_POINT, 0xFF84007Bu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mag " << c.mag);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.mag);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, c.min);
        quadWithCoordinates(0.0f, 0.5f, 1.0f, 0.5f);
        EXPECT_PIXEL(31, 32, c.at31, 3);
        EXPECT_PIXEL(8, 32, 0xFFFF0000u, 0);
    }
}

TEST_F(TextureTest, MipLevelSelection) {
    // 64 x 64 with level colours red, green, blue, then white.
    useTexture(makeTexture(
        device, 64, 64,
        [](UINT, UINT, UINT level) {
            // Each level is one flat colour, so the pixel tells which level was read wherever it
            // falls. White marks the levels from 3 on, which no case should reach.
            static const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
            return level < 3 ? colours[level] : 0xFFFFFFFFu;
        },
        0));
    selectTexture();
    struct Case {
        D3DTEXTUREFILTERTYPE mip;
        float repeats;
        DWORD maxMipLevel;
        uint32_t expected;
    };
    // The texture is as wide as the screen, so the repeat count is the number of texels per pixel
    // and the level is its base-2 logarithm: 1, 2 and 4 select levels 0, 1 and 2. Without a mip
    // filter level 0 is used at any scale. A maximum level of 1 bars level 0 although the scale
    // asks for it. 2.828427 gives 1.5, an even mix of green and blue.
    const Case cases[] = {{D3DTEXF_POINT, 1.0f, 0, 0xFFFF0000u}, {D3DTEXF_POINT, 2.0f, 0, 0xFF00FF00u},
                          {D3DTEXF_POINT, 4.0f, 0, 0xFF0000FFu}, {D3DTEXF_NONE, 4.0f, 0, 0xFFFF0000u},
                          {D3DTEXF_POINT, 1.0f, 1, 0xFF00FF00u}, {D3DTEXF_LINEAR, 2.828427f, 0, 0xFF008080u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mip " << c.mip << " repeats " << c.repeats << " max " << c.maxMipLevel);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mip);
        device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxMipLevel);
        quadWithCoordinates(0.0f, 0.0f, c.repeats, c.repeats);
        EXPECT_PIXEL(32, 32, c.expected, 3);
    }
}

TEST_F(TextureTest, CubeMapFaceSelection) {
    // Indexed by the D3DCUBEMAP_FACES values: +X, -X, +Y, -Y, +Z, -Z.
    static const uint32_t faceColours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (UINT face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 4; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < 4; ++x) row[x] = faceColours[face];
        }
        // A marker texel at (3, 1) of +Z shows the face's orientation.
        if (face == D3DCUBEMAP_FACE_POSITIVE_Z) {
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + locked.Pitch)[3] = 0xFF808080;
        }
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    useTexture(cube);
    selectTexture();
    struct DirectionVertex {
        float x, y, z, rhw;
        float u, v, w;
    };
    struct Case {
        float x, y, z;
        uint32_t expected;
    };
    // The component of largest magnitude picks the face and the other two, divided by it, pick the
    // texel. On +Z the coordinates are (x / z + 1) / 2 and (1 - y / z) / 2, so (0.5, 0.5, 1) gives
    // 0.75 and 0.25, texel (3, 1) of four, the marker. The small components in the other cases
    // keep clear of it: (0.1, 0.2, 1) lands on texel (2, 1).
    const Case cases[] = {{1, 0.1f, 0.2f, faceColours[0]}, {-1, 0.1f, 0.2f, faceColours[1]},
                          {0.1f, 1, 0.2f, faceColours[2]}, {0.1f, -1, 0.2f, faceColours[3]},
                          {0.1f, 0.2f, 1, faceColours[4]}, {0.1f, 0.2f, -1, faceColours[5]},
                          {0.5f, 0.5f, 1, 0xFF808080u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        DirectionVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, c.x, c.y, c.z},
                                   {63.5f, -0.5f, 0.5f, 1, c.x, c.y, c.z},
                                   {-0.5f, 63.5f, 0.5f, 1, c.x, c.y, c.z},
                                   {63.5f, 63.5f, 0.5f, 1, c.x, c.y, c.z}};
        // TEXCOORDSIZE3 declares set 0 as three floats; it has to agree with u, v, w in
        // DirectionVertex, or the device would step through the vertices wrongly.
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(DirectionVertex));
        device->EndScene();
        EXPECT_PIXEL(32, 32, c.expected, 0);
    }
}

TEST_F(TextureTest, DxtBlocksDecodeWhenSampled) {
    // 8 x 4 DXT1 texture: left block red/blue palette by index, right block in three-colour mode.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // For a block format the pitch spans a row of blocks, not of texels: two DXT1 blocks of 8
    // bytes. This one row of blocks holds all four texel rows, so a single copy of 16 bytes fills
    // the level.
    EXPECT_EQ(locked.Pitch, 16);
    const uint8_t blocks[16] = {
        0x00, 0xF8, 0x1F, 0x00,  // c0 red (0xF800) > c1 blue (0x001F): four colours
        0x00, 0x55, 0xAA, 0xFF,  // rows: index 0, 1, 2, 3
        0x1F, 0x00, 0x00, 0xF8,  // c0 blue <= c1 red: three colours and transparent
        0xFF, 0xFF, 0x00, 0x00,  // rows 0-1 index 3 (transparent), rows 2-3 index 0
    };
    std::memcpy(locked.pBits, blocks, sizeof(blocks));
    texture->UnlockRect(0);
    useTexture(texture);
    selectTexture();
    quadWithCoordinates(0, 0, 1, 1);
    // Each texel covers 8 x 16 pixels.
    EXPECT_PIXEL(4, 8, 0xFFFF0000u, 0);    // row 0: red
    EXPECT_PIXEL(4, 24, 0xFF0000FFu, 0);   // row 1: blue
    EXPECT_PIXEL(4, 40, 0xFFAA0055u, 1);   // row 2: 2/3 red + 1/3 blue
    EXPECT_PIXEL(4, 56, 0xFF5500AAu, 1);   // row 3: 1/3 red + 2/3 blue
    // Column 36 is texel 4, the first of the right block. Alpha 0 reaches the back buffer because
    // selectTexture() takes alpha from the texture and blending is off.
    EXPECT_PIXEL(36, 8, 0x00000000u, 0);   // transparent black
    EXPECT_PIXEL(36, 40, 0xFF0000FFu, 0);  // c0
}

TEST_F(TextureTest, Dxt3AndDxt5Alpha) {
    struct Case {
        D3DFORMAT format;
        uint8_t alphaBlock[8];
        uint8_t rowAlpha[4];
    };
    const Case cases[] = {
        // Explicit 4-bit alpha: rows 0x0, 0x5, 0xA, 0xF.
        {D3DFMT_DXT3, {0x00, 0x00, 0x55, 0x55, 0xAA, 0xAA, 0xFF, 0xFF}, {0x00, 0x55, 0xAA, 0xFF}},
        // Interpolated: a0 255 > a1 0; rows use index 0, 1, 2 (6/7 a0 + 1/7 a1), 7 (1/7 a0).
        {D3DFMT_DXT5, {0xFF, 0x00, 0x00, 0x90, 0x24, 0x92, 0xF4, 0xFF}, {0xFF, 0x00, 0xDA, 0x24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        // Both formats store 8 bytes of alpha followed by 8 bytes of colour. The zeros left after
        // the first colour make each texel use index 0, so the colour is white throughout and only
        // alpha varies.
        uint8_t block[16] = {};
        std::memcpy(block, c.alphaBlock, 8);
        block[8] = 0xFF;  // colour: white (0xFFFF), all indices 0
        block[9] = 0xFF;
        std::memcpy(locked.pBits, block, 16);
        texture->UnlockRect(0);
        device->SetTexture(0, texture);
        texture->Release();
        selectTexture();
        quadWithCoordinates(0, 0, 1, 1);
        for (UINT row = 0; row < 4; ++row) {
            // A texel row is 16 pixels high, so row * 16 + 8 is its middle. The tolerance of 1
            // absorbs rounding of the interpolated alphas: 6/7 of 255 is 218.6 and 1/7 is 36.4.
            // The colour must stay white even where alpha is 0.
            EXPECT_PIXEL(4, row * 16 + 8, (static_cast<uint32_t>(c.rowAlpha[row]) << 24) | 0xFFFFFFu, 1);
        }
    }
}

TEST_F(TextureTest, CoordinateGenerationFromNormalPositionAndReflection) {
    useTexture(makeTexture(device, 2, 2, quadrants));
    selectTexture();
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // The sphere-map style matrix: u = 0.5 x + 0.5, v = -0.5 y + 0.5.
    D3DMATRIX m{};
    // Vectors multiply from the left, so the fourth row holds the offset. The factor 0.5 and the
    // offset 0.5 bring the range -1..1 into 0..1, and the negative sign turns y, which points up,
    // into v, which runs down.
    m._11 = 0.5f;
    m._22 = -0.5f;
    m._33 = 1.0f;
    m._41 = 0.5f;
    m._42 = 0.5f;
    m._44 = 1.0f;
    device->SetTransform(D3DTS_TEXTURE0, &m);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // World, view and projection are left at identity, so the corners at -1 and 1 fill the screen.
    // The vertices carry coordinates (0, 0), which alone would show the same texel everywhere; the
    // differing colours can only come from generated coordinates.
    auto drawQuadWithNormal = [&](float nx, float ny, float nz) {
        Vertex quad[4] = {{-1, 1, 0.5f, nx, ny, nz, 0xFFFFFFFF, 0, 0},
                          {1, 1, 0.5f, nx, ny, nz, 0xFFFFFFFF, 0, 0},
                          {-1, -1, 0.5f, nx, ny, nz, 0xFFFFFFFF, 0, 0},
                          {1, -1, 0.5f, nx, ny, nz, 0xFFFFFFFF, 0, 0}};
        device->SetFVF(kVertexFVF);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        device->EndScene();
    };
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    drawQuadWithNormal(0.6f, 0.6f, -0.53f);  // u 0.8, v 0.2
    EXPECT_PIXEL(32, 32, 0xFF00FF00u, 0);
    drawQuadWithNormal(-0.6f, -0.6f, -0.53f);  // u 0.2, v 0.8
    EXPECT_PIXEL(32, 32, 0xFF0000FFu, 0);
    // Camera-space position with identity matrices: each screen quadrant shows its texel.
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    // Pixel (16, 16) sits at x = -0.5, y = 0.5, which the matrix turns into (0.25, 0.25), the red
    // texel. The normal no longer takes part.
    drawQuadWithNormal(0, 0, -1);
    EXPECT_PIXEL(16, 16, 0xFFFF0000u, 0);
    EXPECT_PIXEL(48, 16, 0xFF00FF00u, 0);
    EXPECT_PIXEL(16, 48, 0xFF0000FFu, 0);
    EXPECT_PIXEL(48, 48, 0xFFFFFFFFu, 0);
}

TEST_F(TextureTest, ReflectionVectorLooksUpACubeMap) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (UINT face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked;
        cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0);
        for (UINT y = 0; y < 2; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            // Only the -Z face carries the looked-up colour, so a reflection pointing to another
            // face shows black.
            row[0] = row[1] = face == D3DCUBEMAP_FACE_NEGATIVE_Z ? 0xFF123456u : 0xFF000000u;
        }
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    useTexture(cube);
    selectTexture();
    // A mirror facing the camera reflects the view straight back (towards -z).
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    // The view runs along +z and the normal is (0, 0, -1), so the reflected vector is (0, 0, -1).
    // The check reads the centre pixel, where x and y of the position are about zero.
    Vertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                      {1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                      {-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                      {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0}};
    device->SetFVF(kVertexFVF);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    device->EndScene();
    EXPECT_PIXEL(32, 32, 0xFF123456u, 0);
}

TEST_F(TextureTest, TextureTransformsAndProjection) {
    useTexture(makeTexture(device, 2, 2, quadrants));
    selectTexture();
    // 2D coordinates take their translation from the third row of the texture matrix.
    D3DMATRIX shift{};
    shift._11 = shift._22 = shift._33 = shift._44 = 1.0f;
    // A two-component coordinate is extended to (u, v, 1), so the offset must stand in row 3 and
    // not in row 4, where generated three-component coordinates take it from. Here 0.25 + 0.5 =
    // 0.75.
    shift._31 = 0.5f;
    device->SetTransform(D3DTS_TEXTURE0, &shift);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    Vertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0.25f, 0.25f},
                      {1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0.25f, 0.25f},
                      {-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0.25f, 0.25f},
                      {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0.25f, 0.25f}};
    device->SetFVF(kVertexFVF);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    device->EndScene();
    EXPECT_PIXEL(32, 32, 0xFF00FF00u, 0);  // u 0.75, v 0.25

    // Projected coordinates divide by their last counted component per pixel.
    struct ProjectedVertex {
        float x, y, z, rhw;
        float s, t, q;
    };
    ProjectedVertex pq[4] = {{-0.5f, -0.5f, 0.5f, 1, 1.5f, 0.5f, 2.0f},
                             {63.5f, -0.5f, 0.5f, 1, 1.5f, 0.5f, 2.0f},
                             {-0.5f, 63.5f, 0.5f, 1, 1.5f, 0.5f, 2.0f},
                             {63.5f, 63.5f, 0.5f, 1, 1.5f, 0.5f, 2.0f}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    // The first pass divides by q: 1.5 / 2 = 0.75 and 0.5 / 2 = 0.25. The shift matrix is still
    // set, but pre-transformed vertices skip texture transforms, so it adds nothing.
    // D3DTTFF_DISABLE is zero, which lets the check tell the passes apart by flags alone.
    for (DWORD flags : {DWORD{D3DTTFF_COUNT3 | D3DTTFF_PROJECTED}, DWORD{D3DTTFF_DISABLE}}) {
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, flags);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, pq, sizeof(ProjectedVertex));
        device->EndScene();
        // (0.75, 0.25) projected is green; unprojected (1.5, 0.5) wraps to the white texel.
        EXPECT_PIXEL(32, 32, flags ? 0xFF00FF00u : 0xFFFFFFFFu, 0);
    }
}

TEST_F(TextureTest, CoordinateIndexPicksTheSet) {
    struct TwoSetVertex {
        float x, y, z, rhw;
        float u0, v0, u1, v1;
    };
    TwoSetVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0.25f, 0.25f, 0.25f, 0.75f},
                            {63.5f, -0.5f, 0.5f, 1, 0.25f, 0.25f, 0.25f, 0.75f},
                            {-0.5f, 63.5f, 0.5f, 1, 0.25f, 0.25f, 0.25f, 0.75f},
                            {63.5f, 63.5f, 0.5f, 1, 0.25f, 0.25f, 0.25f, 0.75f}};
    useTexture(makeTexture(device, 2, 2, quadrants));
    selectTexture();
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
    // The vertices do not change; the index alone moves stage 0 from set 0 at (0.25, 0.25), red,
    // to set 1 at (0.25, 0.75), blue.
    for (DWORD set : {0u, 1u}) {
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, set);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TwoSetVertex));
        device->EndScene();
        EXPECT_PIXEL(32, 32, set ? 0xFF0000FFu : 0xFFFF0000u, 0);
    }
}

TEST_F(TextureTest, PalettedTexturesUseTheCurrentPalette) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    *static_cast<uint8_t*>(locked.pBits) = 7;
    texture->UnlockRect(0);
    PALETTEENTRY palette[256] = {};
    // The last member, the entry's flags, serves as alpha for texture palettes, which gives
    // 0xFF102030. All other entries are zero, so a wrong index would show transparent black.
    palette[7] = {0x10, 0x20, 0x30, 0xFF};
    device->SetPaletteEntries(3, palette);
    // Filling palette 3 does not select it. The texture stores only the index 7, so the colour
    // depends on which palette is current when the quad is drawn.
    device->SetCurrentTexturePalette(3);
    useTexture(texture);
    selectTexture();
    quadWithCoordinates(0, 0, 1, 1);
    EXPECT_PIXEL(32, 32, 0xFF102030u, 0);
}
