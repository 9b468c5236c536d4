// Triangle rows go through a routine chosen per draw for the common states and through the
// general pixel path otherwise. The two must give the same image to the bit: each case draws a
// scene once as it is and once with a stencil test that passes everything (which sends every
// pixel through the general path), or, for pixel shaders, once through the device's own
// interpreter and once through a hook that calls the same interpreter.
#include "d3d9_test_device.h"

#include "platform/d3d9/pipeline.h"
#include "platform/d3dx/d3dx_shader.h"
#include "platform/shader/shader_device_hooks.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using d3d9test::makeTexture;

// A pre-transformed vertex with specular and three coordinate sets.
struct SpanPathVertex {
    // The members follow the order the vertex format prescribes: position with rhw, diffuse,
    // specular, then the coordinate sets. Sixteen bytes of position, eight of colours and 24 of
    // coordinates give the 48-byte stride passed to DrawPrimitiveUP, so a reordered or added
    // member needs a matching change of kSpanPathFVF.
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float t[3][2];
};
// D3DFVF_TEX3 without size bits means two floats for each coordinate set, which is what t[3][2]
// holds.
constexpr DWORD kSpanPathFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3;

// Forwards its arguments unchanged to SHADERDEVICE_runPixel. What matters is that its address
// differs from that function's, so installing it selects the hook route while the arithmetic stays
// the same.
bool spanPathHookPixel(const DWORD* tokens, UINT tokenCount, const D3D9SIM_PixelInput& input,
                       const D3D9SIM_ShaderConstants& constants, const D3D9SIM_PixelSampler& sampler, float outColor[4],
                       float* outDepth) {
    return SHADERDEVICE_runPixel(tokens, tokenCount, input, constants, sampler, outColor, outDepth);
}

// Fixture for comparing two ways of drawing one scene. A test packs its device states into a
// callback, render() or renderMagnified() applies it and reads the back buffer, and
// expectSameImage() compares the two results. States stay on the device after a render, so tests
// whose cases set different states call TearDown() and SetUp() between them to get back to the
// defaults. The AVX2 switch is not part of that: SetUp() leaves it alone, and a test that changes
// it sets it back to true at its end.
class SpanPathTest : public d3d9test::DeviceTest {
protected:
    // The base fixture goes first because makeTexture needs its device. The shader hooks are set
    // again on each call, so a rebuilt fixture starts with the device's own interpreter.
    void SetUp() override {
        DeviceTest::SetUp();
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, SHADERDEVICE_runPixel);
        // The fixed seed makes each SetUp() produce the same texels, so a mismatch can be
        // reproduced. The unsigned arithmetic wraps at 32 bits: the first value is 12345 * 1664525
        // + 1013904223 modulo 2^32, or 87628868. The second texture goes on from where the first
        // one stopped, so the order of the two calls decides the contents.
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed;
        };
        // Power-of-two and odd sizes, with a mip chain on the first.
        textures[0] = makeTexture(
            device, 32, 16, [&](UINT, UINT, UINT) { return next(); }, 0);
        textures[1] = makeTexture(device, 12, 10, [&](UINT, UINT, UINT) { return next(); });
        // A failed assertion leaves SetUp() only. When a test body has called it directly, that
        // test carries on with the next statement.
        ASSERT_NE(textures[0], nullptr);
        ASSERT_NE(textures[1], nullptr);
    }

    // Textures are released before the base fixture takes the device down. Test bodies call this
    // directly and gtest calls it once more at the end, so each pointer is cleared: if a later
    // SetUp() stops before making its textures, the next TearDown() finds null and does not
    // release the old ones again.
    void TearDown() override {
        for (IDirect3DTexture9*& t : textures) {
            if (t) t->Release();
            t = nullptr;
        }
        DeviceTest::TearDown();
    }

    // Two overlapping triangles with perspective (uneven rhw), coordinates beyond 0..1 and
    // colours whose alpha varies; the second lies partly behind the first.
    void drawScene() {
        // Positions such as -8 and 70 lie outside the target, so rows are also cut at its edges.
        // The depths straddle the cleared 0.8: the corner at 0.9 fails a less-than test even where
        // nothing was drawn before. The specular alphas, 0x00 to 0x50, serve as the fog factor
        // when fog is on without a table mode, as is usual for pre-transformed vertices, so
        // changing them changes the fog cases too.
        const SpanPathVertex v[6] = {
            {-4, -3, 0.2f, 1.0f, 0x80FF4020, 0x20103050, {{-0.7f, -0.4f}, {0, 0}, {1.5f, 0.2f}}},
            {70, 5, 0.6f, 0.25f, 0xF020C040, 0x40402010, {{2.3f, 0.1f}, {1, 0}, {-0.5f, 0.9f}}},
            {10, 66, 0.9f, 0.5f, 0x1040A0FF, 0x10801020, {{0.2f, 3.1f}, {0, 1}, {0.3f, -1.2f}}},
            {60, -8, 0.7f, 0.8f, 0xC0FFFFFF, 0x00000000, {{1.0f, -1.0f}, {2, 0}, {0.0f, 0.5f}}},
            {66, 70, 0.1f, 0.3f, 0x60806040, 0x30303030, {{-2.0f, 2.0f}, {2, 2}, {0.7f, 0.7f}}},
            {-6, 40, 0.5f, 1.5f, 0xFF0000FF, 0x50505050, {{0.5f, 0.5f}, {0, 2}, {1.1f, 0.1f}}},
        };
        device->SetFVF(kSpanPathFVF);
        // The fatal assertions work here because the function returns void. They end drawScene()
        // only, and render() still goes on to read the back buffer.
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SpanPathVertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // Makes one image from a full clear, the given states and the fixed scene. Callers pass two of
    // these calls as arguments of one function, and C++ leaves open which runs first, so neither
    // may depend on the other: each clears all three buffers and sets the stencil switch
    // explicitly, to 0 as well as to 1. The callback runs once per image and therefore has to give
    // the same state when it is applied a second time.
    std::vector<uint32_t> render(const std::function<void()>& states, bool generalPath) {
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x80402010, 0.8f, 0),
                  D3D_OK);
        states();
        // Set after states() so that a callback cannot undo the choice of path. The comparison
        // always passes, so the switch changes the route of a pixel and not whether it is drawn.
        device->SetRenderState(D3DRS_STENCILENABLE, generalPath);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        drawScene();
        return backBufferPixels();
    }

    // The two images are the same to the bit, and the scene drew at least minDrawn pixels over the
    // clear colour.
    static void expectSameImage(const std::vector<uint32_t>& specialised, const std::vector<uint32_t>& general,
                                size_t minDrawn) {
        // The loop indexes both images by the size of one, so unequal sizes have to stop here.
        ASSERT_EQ(specialised.size(), general.size());
        size_t differing = 0, drawn = 0;
        for (size_t i = 0; i < general.size(); ++i) {
            // Each comparison adds 0 or 1. Whole 32-bit values are compared, so a difference in
            // alpha alone counts as well.
            differing += specialised[i] != general[i];
            // Counted in the general image only. A pixel that was drawn but came out as exactly
            // the clear colour is not counted, so the number is a lower bound. The constant has to
            // stay equal to the colour used in the Clear calls.
            drawn += general[i] != 0x80402010u;
        }
        EXPECT_EQ(differing, 0u);
        // Two empty images would also be equal, so this makes sure that the states let enough of
        // the scene through. The limit is strict: with minDrawn 500, exactly 500 pixels fail.
        EXPECT_GT(drawn, minDrawn);
    }

    // The whole target, with rhw 1 and white, over the first texture magnified twice (coordinate
    // sets 0 and 2): bilinear weights of a quarter and a half put many products exactly halfway
    // between two bytes, where a result one unit in the last place off rounds the other way.
    std::vector<uint32_t> renderMagnified(const std::function<void()>& states, bool generalPath) {
        // EXPECT is used because gtest's fatal assertions return without a value and do not
        // compile in a function that returns one.
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x80402010, 0.8f, 0),
                  D3D_OK);
        states();
        device->SetRenderState(D3DRS_STENCILENABLE, generalPath);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        // Pixel centres lie on whole coordinates, so -0.5 to 63.5 covers columns 0 to 63 with no
        // centre on an edge. Across those 64 pixels u runs from 0 to 1 over 32 texels, two pixels
        // to a texel. Pixel 1 has u = 1.5 / 64, which is texel position 1.5 / 64 * 32 - 0.5 =
        // 0.25. Down the target v runs to 2 over 16 texels, which gives the same scale and needs
        // wrapping for the second half.
        const float e = 63.5f;
        // Strip order: top left, top right, bottom left, bottom right. The depth of 0.5 is nearer
        // than the cleared 0.8, so less-than tests pass the whole quad.
        const SpanPathVertex v[4] = {
            {-0.5f, -0.5f, 0.5f, 1.0f, 0xFFFFFFFF, 0, {{0, 0}, {0, 0}, {0, 0}}},
            {e, -0.5f, 0.5f, 1.0f, 0xFFFFFFFF, 0, {{1, 0}, {1, 0}, {1, 0}}},
            {-0.5f, e, 0.5f, 1.0f, 0xFFFFFFFF, 0, {{0, 2}, {0, 2}, {0, 2}}},
            {e, e, 0.5f, 1.0f, 0xFFFFFFFF, 0, {{1, 2}, {1, 2}, {1, 2}}},
        };
        device->SetFVF(kSpanPathFVF);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SpanPathVertex)), D3D_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        return backBufferPixels();
    }

    // Assembles the text and creates a shader from it. The caller owns the returned reference and
    // has to release it. On failure the result is null, after the failed expectation has put the
    // program text into the test output.
    IDirect3DPixelShader9* pixelShader(const char* text) {
        ID3DXBuffer* code = nullptr;
        EXPECT_EQ(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr),
                  S_OK)
            << text;
        if (!code) return nullptr;
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
        // The device has taken what it needs from the token stream once CreatePixelShader returns,
        // so the buffer can go whether or not creation succeeded. If it failed, shader is still
        // null.
        code->Release();
        return shader;
    }

    // Binds textures[which], where which must be 0 or 1, to sampler s. Minification and
    // magnification get the same filter, so the choice does not change across a triangle seen in
    // perspective. The mip filter is left as it was; its default is none, so the first texture's
    // smaller levels come into play only in a case that sets D3DSAMP_MIPFILTER.
    void texture(DWORD s, int which, DWORD filter, DWORD address) {
        device->SetTexture(s, textures[which]);
        device->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
        device->SetSamplerState(s, D3DSAMP_ADDRESSU, address);
        device->SetSamplerState(s, D3DSAMP_ADDRESSV, address);
    }

    // Null from the start, so TearDown() can run even if SetUp() stopped before filling them.
    IDirect3DTexture9* textures[2] = {};
};

TEST_F(SpanPathTest, SpecialisedRowsDrawWhatTheGeneralPathDraws) {
    struct Case {
        const char* name;
        // The lambdas capture by reference and read the device and the textures when they are
        // called, not when the list is built. That lets one list serve for the whole test although
        // the fixture is rebuilt after each case.
        std::function<void()> states;
    };
    const Case cases[] = {
        {"diffuse only", [] {}},
        {"bilinear wrap, modulate",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
         }},
        {"point sampling of an odd size, clamped",
         [&] {
             // 12 by 10 is not a power of two, so coordinates cannot be reduced with a bit mask
             // here. The scene's coordinates run from -2 to 3.1, so clamping acts at both ends.
             texture(0, 1, D3DTEXF_POINT, D3DTADDRESS_CLAMP);
             stage(0, D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
         }},
        {"two stages, modifiers, temp register",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR);
             texture(1, 1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 2);
             stage(0, D3DTOP_MODULATE2X, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, D3DTOP_ADD,
                   D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_SPECULAR);
             // With its result sent to the temp register, stage 0 leaves current as it was, which
             // at the first stage is the diffuse colour. Stage 1 therefore reads two different
             // values through D3DTA_TEMP and through the current alpha of its blend.
             device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
             stage(1, D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_TEMP, D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR);
             // The lerp takes a third colour argument, set here apart from the two that stage() is
             // given.
             device->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE);
             device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x9060A030);
         }},
        {"dot product and an unbound texture stage",
         [&] {
             device->SetTexture(0, nullptr);
             stage(0, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_SPECULAR, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
         }},
        {"empty stages, modulating and adding through a complement",
         [&] {
             device->SetTexture(0, nullptr);
             device->SetTexture(1, nullptr);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
             stage(1, D3DTOP_ADD, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_SPECULAR, D3DTOP_SUBTRACT, D3DTA_DIFFUSE,
                   D3DTA_TEXTURE);
         }},
        {"mipmapped with a level of detail",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             // This turns on blending between mip levels. The uneven rhw makes the texel density
             // vary over the triangles, so the level of detail varies with it.
             device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
             stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
         }},
        {"source-alpha blend, specular, fog",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
             device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
             device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
             // No table mode is set, so the fog factor is the interpolated specular alpha.
             // Specular is added to the colour before fog is applied.
             device->SetRenderState(D3DRS_FOGENABLE, TRUE);
             device->SetRenderState(D3DRS_FOGCOLOR, 0x00306090);
         }},
        {"other blends, colour mask, alpha test",
         [&] {
             texture(0, 1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
             // Reversed subtraction gives destination * 1 - source * destination. Over the cleared
             // red of 64, a source red of 128 leaves 64 - 128 * 64 / 255, about 32.
             device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
             device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
             device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
             // Green and blue keep the clear colour's values, so only a change of red or alpha
             // makes a pixel count as drawn.
             device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
             device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
             device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             // The comparison is strict: alpha 0x40 is dropped and 0x41 passes.
             device->SetRenderState(D3DRS_ALPHAREF, 0x40);
         }},
        {"depth test and write, table fog",
         [&] {
             device->SetRenderState(D3DRS_ZENABLE, TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
             device->SetRenderState(D3DRS_FOGENABLE, TRUE);
             device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
             float start = 0.1f, end = 0.9f;
             DWORD startBits, endBits;
             // SetRenderState takes a DWORD, and for these two states the device expects the bit
             // pattern of a float. A numeric conversion would turn both 0.1 and 0.9 into 0. With
             // these limits the linear factor at distance d is (0.9 - d) / 0.8, so 0.5 gives one
             // half.
             std::memcpy(&startBits, &start, 4);
             std::memcpy(&endBits, &end, 4);
             device->SetRenderState(D3DRS_FOGSTART, startBits);
             device->SetRenderState(D3DRS_FOGEND, endBits);
         }},
        {"point sampling wrapped by mask, alpha test, vertex fog, partly hidden rows",
         [&] {
             texture(0, 0, D3DTEXF_POINT, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
             device->SetRenderState(D3DRS_ZENABLE, TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
             device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
             device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
             device->SetRenderState(D3DRS_ALPHAREF, 0x30);
             device->SetRenderState(D3DRS_FOGENABLE, TRUE);
             device->SetRenderState(D3DRS_FOGCOLOR, 0x00A05020);
         }},
        {"two wrapped stages of plain operations over the factor, depth written",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             texture(1, 0, D3DTEXF_POINT, D3DTADDRESS_WRAP);
             device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 2);
             stage(0, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR);
             // The disabled alpha operation lets stage 0's alpha through while the colour is still
             // worked on, so the two channels stop at different stages.
             stage(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
             device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x5060A030);
             device->SetRenderState(D3DRS_ZENABLE, TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
         }},
        {"stages that select, add and quadruple, alpha test, vertex fog, source-alpha blend",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             texture(1, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE);
             stage(1, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_CURRENT);
             device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
             device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
             device->SetRenderState(D3DRS_ALPHAREF, 0x50);
             device->SetRenderState(D3DRS_FOGENABLE, TRUE);
             device->SetRenderState(D3DRS_FOGCOLOR, 0x00205080);
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
             device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
         }},
        {"diffuse selected, depth tested and written",
         [&] {
             // At the first stage current stands for diffuse, so the colour and the alpha
             // operation read the same input under two names.
             stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE);
             device->SetRenderState(D3DRS_ZENABLE, TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
         }},
        {"source-alpha blend through a colour mask, depth test without writes",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
             device->SetRenderState(D3DRS_ZENABLE, TRUE);
             device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
             // With depth writes off the buffer keeps the cleared 0.8, so the second triangle is
             // not tested against the first one's depth.
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_NOTEQUAL);
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
             // D3DBLEND_BOTHSRCALPHA implies inverse source alpha for the destination and
             // overrides D3DRS_DESTBLEND, which is why no destination blend is set.
             device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
             device->SetRenderState(D3DRS_COLORWRITEENABLE,
                                    D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
         }},
    };
    // The spans' AVX2 forms (where the processor has AVX2) and their SSE2 forms.
    for (const bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2 ? "AVX2 allowed" : "SSE2 only");
        D3D9SIM_allowAvx2(avx2);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            expectSameImage(render(c.states, false), render(c.states, true), 500);
            // Start the next case from the fixture's state.
            TearDown();
            // The last SetUp() in the loop is matched by the TearDown() that gtest runs after the
            // test body.
            SetUp();
        }
    }
    // The switch outlasts this fixture, so without this line the tests that run later would keep
    // to SSE2.
    D3D9SIM_allowAvx2(true);
}

// The eight-pixel spans are built once per common state (stage operations, filter, tests, write),
// with what the state fixes resolved at compile time: every one of them, and the general one that
// takes the other states, must draw what the general path draws, and each must be picked by the
// state it was built for.
TEST_F(SpanPathTest, EveryRoutineBuiltForAStateMatchesTheGeneralPath) {
    // Cases come in two lists that are crossed: the first fixes the stages or the pixel program,
    // the second the filter, tests, fog and blend. An entry of the second list runs after one of
    // the first and may override it.
    struct Case {
        const char* name;
        std::function<void()> states;
    };
    const Case stages[] = {
        {"modulate",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
         }},
        {"modulate current, the texture's alpha",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
         }},
        {"texture selected second",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
         }},
        {"diffuse only",
         [&] {
             device->SetTexture(0, nullptr);
             stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_CURRENT, D3DTA_DIFFUSE);
         }},
        {"the default stage with no texture",
         [&] {
             device->SetTexture(0, nullptr);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
         }},
        {"add, diffuse first",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE);
         }},
        {"two stages, the second modulating twice",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             texture(1, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 2);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
             stage(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE2X, D3DTA_CURRENT, D3DTA_TEXTURE);
         }},
        {"two stages, the second modulating the colour only",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             texture(1, 0, D3DTEXF_POINT, D3DTADDRESS_WRAP);
             device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 2);
             stage(0, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
             stage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
         }},
        {"modulate, then three stages that select current",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
             // D3DTOP_SELECTARG1 ignores its second argument, so naming diffuse there must not
             // make these stages count as work.
             for (DWORD st = 1; st < 4; ++st) {
                 stage(st, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                       D3DTA_CURRENT);
             }
         }},
        {"diffuse's alpha kept, then a stage that selects current",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             // With stage 0's alpha operation disabled, the alpha that reaches stage 1 is still
             // the diffuse one. Stage 1 then picks current as its second colour argument and its
             // first alpha argument.
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
             stage(1, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
         }},
        {"a pixel program modulating the texture by the colour",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             IDirect3DPixelShader9* shader = pixelShader("ps_1_1\ntex t0\nmul r0, t0, v0\n");
             device->SetPixelShader(shader);
             // The device keeps its own reference to a bound shader, so the local one is dropped
             // at once. This callback runs for each image and creates a new shader each time;
             // without the release each run would leak one. A null shader has already been
             // reported by pixelShader().
             if (shader) shader->Release();
         }},
        {"no routine of its own: quadrupled, the factor",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             // This state has no routine built for it, so it exercises the general eight-pixel
             // span. It adds nothing to the set of picked routines checked below.
             stage(0, D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TFACTOR);
             device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x9060A030);
         }},
    };
    // Shared by two entries of the list below, which hold it by reference, so it has to be
    // declared before them and outlive the loops.
    auto sourceAlpha = [&] {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    };
    const Case tests[] = {
        {"no depth, no tests", [&] { device->SetRenderState(D3DRS_ZENABLE, FALSE); }},
        {"depth tested and written",
         [&] {
             device->SetRenderState(D3DRS_ZENABLE, TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
         }},
        {"point sampled, alpha test, vertex fog, depth tested and kept",
         [&] {
             // Only sampler 0 is switched to point sampling. In the two-stage cases the second
             // sampler keeps the filter its own case chose.
             device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
             device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
             device->SetRenderState(D3DRS_ZENABLE, TRUE);
             device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
             device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
             device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             device->SetRenderState(D3DRS_ALPHAREF, 0x30);
             device->SetRenderState(D3DRS_FOGENABLE, TRUE);
             device->SetRenderState(D3DRS_FOGCOLOR, 0x00A05020);
         }},
        {"source-alpha blend, no depth",
         [&] {
             device->SetRenderState(D3DRS_ZENABLE, FALSE);
             sourceAlpha();
         }},
        {"source-alpha blend, depth written, alpha test",
         [&] {
             sourceAlpha();
             device->SetRenderState(D3DRS_ZENABLE, TRUE);
             device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
             device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             device->SetRenderState(D3DRS_ALPHAREF, 0x40);
         }},
    };
    for (const bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2 ? "AVX2 allowed" : "SSE2 only");
        D3D9SIM_allowAvx2(avx2);
        // The result is thrown away: the call empties the record, so that draws made earlier, by
        // other tests or by the previous round, do not count as picked in this one.
        d3d9sim::PIXEL_takeSpecialisedSpansPicked();
        for (const Case& s : stages) {
            SCOPED_TRACE(s.name);
            for (const Case& t : tests) {
                SCOPED_TRACE(t.name);
                // The order matters, because the point-sampling entry has to replace the linear
                // filter that the stage entry sets.
                auto states = [&] {
                    s.states();
                    t.states();
                };
                // Twelve stage entries, five test entries and two scenes make 120 comparisons, or
                // 240 images, for each AVX2 setting.
                for (const bool aligned : {false, true}) {
                    SCOPED_TRACE(aligned ? "texture magnified twice, white" : "perspective scene");
                    if (aligned) {
                        expectSameImage(renderMagnified(states, false), renderMagnified(states, true), 500);
                    } else {
                        expectSameImage(render(states, false), render(states, true), 500);
                    }
                    TearDown();
                    SetUp();
                }
            }
        }
        const uint64_t picked = d3d9sim::PIXEL_takeSpecialisedSpansPicked();
        // Allowing AVX2 is not enough, as the processor must have it too. Otherwise none of the
        // eight-pixel routines can run and the record has to be empty.
        if (avx2 && d3d9sim::SAMPLER_useAvx2()) {
            const int count = d3d9sim::PIXEL_specialisedSpanCount();
            // With a count of 0 the expected mask would be 0 too, and the comparison below would
            // pass without proving anything.
            ASSERT_GT(count, 0);
            // One bit stands for each routine: a count of 5 gives (1 << 5) - 1 = 0b11111. Shifting
            // a 64-bit value by 64 is undefined, so a full mask is written out separately. If
            // picked were 0b10111, the message would show 8, the bit of the routine that was not
            // used. A routine added without a matching case above fails here.
            const uint64_t all = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
            EXPECT_EQ(picked, all) << "routines never picked: " << std::hex << (all & ~picked);
        } else {
            EXPECT_EQ(picked, 0u);
        }
    }
    D3D9SIM_allowAvx2(true);
}

// Stages after the first that select current into current give back what they are handed: the
// draw takes the routine its first stage alone would (the engine's screen quads set four stages,
// three of them such).
TEST_F(SpanPathTest, StagesThatSelectCurrentKeepTheFirstStagesRoutine) {
    // Without AVX2 no routine is recorded, and the expectation of a non-zero mask below could not
    // hold.
    if (!d3d9sim::SAMPLER_useAvx2()) GTEST_SKIP() << "the eight-pixel routines need AVX2";
    // Draws the scene with the given number of stages and returns the mask of routines that it
    // used. The states are set before the record is emptied, render() gets an empty callback, and
    // the fixture is rebuilt so that stages 1 to 3 do not carry over into the next call.
    auto picked = [&](DWORD stages) {
        texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
        stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
        for (DWORD st = 1; st < stages; ++st) {
            // Current is chosen once as the first and once as the second argument, with diffuse in
            // the ignored place, so both spellings have to be recognised.
            stage(st, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_CURRENT);
        }
        d3d9sim::PIXEL_takeSpecialisedSpansPicked();
        render([] {}, false);
        const uint64_t routines = d3d9sim::PIXEL_takeSpecialisedSpansPicked();
        TearDown();
        SetUp();
        return routines;
    };
    const uint64_t alone = picked(1);
    // Two empty masks would be equal as well, so the single-stage draw must have used a routine
    // before the comparison means anything.
    EXPECT_NE(alone, 0u);
    EXPECT_EQ(picked(4), alone);
}

// Screen-aligned quads with one rhw and one colour (or one varying colour) give rows along which
// w and the colour do not change, which the spans take once a row: the pixels must still be the
// general path's, with and without AVX2, for rhw of 1 and of other values, zero channels included.
TEST_F(SpanPathTest, RowsOfOneColourAndDepthMatchTheGeneralPath) {
    // The colours are in strip order: top left, top right, bottom left, bottom right. Equal values
    // within each pair keep the colour constant along a row.
    struct Quad {
        float rhw;
        D3DCOLOR colours[4];
    };
    // An rhw of 0.37 or 2.5 stays constant along a row without being 1, so a routine that takes w
    // once per row still has to divide by it. The quads at 1 would not show a missing division.
    const Quad quads[] = {
        {1.0f, {0xFFC08040, 0xFFC08040, 0xFFC08040, 0xFFC08040}},
        {0.37f, {0x80FF0000, 0x80FF0000, 0x80FF0000, 0x80FF0000}},
        {1.0f, {0x40000000, 0x40000000, 0x80200000, 0x80200000}},  // colour changes down, not along
        {2.5f, {0xC0102030, 0x20F0E0D0, 0xC0102030, 0x20F0E0D0}},  // colour changes along the row
    };
    struct Case {
        const char* name;
        std::function<void()> states;
    };
    const Case cases[] = {
        {"colour only", [&] { device->SetTexture(0, nullptr); }},
        {"bilinear, modulate",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
         }},
        {"two stages, blended, vertex fog",
         [&] {
             texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             texture(1, 0, D3DTEXF_POINT, D3DTADDRESS_WRAP);
             // Coordinate set 2 is all zeros in these quads, so the second stage reads set 1,
             // which varies.
             device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
             stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
             stage(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
             device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
             device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
             device->SetRenderState(D3DRS_FOGENABLE, TRUE);
             device->SetRenderState(D3DRS_FOGCOLOR, 0x00306090);
         }},
        {"depth tested and written, alpha test",
         [&] {
             device->SetRenderState(D3DRS_ZENABLE, TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
             device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
             device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             device->SetRenderState(D3DRS_ALPHAREF, 0x30);
         }},
    };
    for (const bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2 ? "AVX2 allowed" : "SSE2 only");
        D3D9SIM_allowAvx2(avx2);
        for (const Quad& quad : quads) {
            SCOPED_TRACE(quad.rhw);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                // Does what render() does, but with this test's quad in place of the fixed scene.
                // The stencil buffer is not cleared, which makes no difference to a comparison
                // that always passes.
                auto draw = [&](bool generalPath) {
                    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80402010, 0.8f, 0),
                              D3D_OK);
                    c.states();
                    device->SetRenderState(D3DRS_STENCILENABLE, generalPath);
                    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
                    // Two triangles over most of the target, the right edge inside a group of eight.
                    const float r = 61.5f, b = 58.5f;
                    // The quad covers columns 2 to 61 and rows 3 to 58, so 60 * 56 = 3360 pixels.
                    // Sixty is seven groups of eight and a remainder of four, so the short end of
                    // a row is drawn as well. Depth goes from 0.3 to 0.6 downwards only and stays
                    // in front of the cleared 0.8.
                    const SpanPathVertex v[4] = {
                        {1.5f, 2.5f, 0.3f, quad.rhw, quad.colours[0], 0, {{-0.3f, 0.2f}, {0.1f, 0.0f}, {0, 0}}},
                        {r, 2.5f, 0.3f, quad.rhw, quad.colours[1], 0, {{2.2f, 0.2f}, {1.9f, 0.0f}, {0, 0}}},
                        {1.5f, b, 0.6f, quad.rhw, quad.colours[2], 0, {{-0.3f, 1.7f}, {0.1f, 1.0f}, {0, 0}}},
                        {r, b, 0.6f, quad.rhw, quad.colours[3], 0, {{2.2f, 1.7f}, {1.9f, 1.0f}, {0, 0}}},
                    };
                    device->SetFVF(kSpanPathFVF);
                    EXPECT_EQ(device->BeginScene(), D3D_OK);
                    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SpanPathVertex)), D3D_OK);
                    EXPECT_EQ(device->EndScene(), D3D_OK);
                    return backBufferPixels();
                };
                // The minimum of 2000 out of 3360 pixels leaves room for those that the alpha test
                // drops.
                expectSameImage(draw(false), draw(true), 2000);
                TearDown();
                SetUp();
            }
        }
    }
    D3D9SIM_allowAvx2(true);
}

// The spans that shade four pixels at once write every stage operation out again: each one, as a
// colour and an alpha operation, in a first stage reading a wrapped power-of-two texture and a
// second reading the texture factor, must give what the general path gives.
TEST_F(SpanPathTest, EveryStageOperationMatchesFourPixelsAtATime) {
    // An operation is checked only if it is listed here, so one added to the spans needs an entry
    // as well.
    const DWORD operations[] = {D3DTOP_SELECTARG1,
                                D3DTOP_SELECTARG2,
                                D3DTOP_MODULATE,
                                D3DTOP_MODULATE2X,
                                D3DTOP_MODULATE4X,
                                D3DTOP_ADD,
                                D3DTOP_ADDSIGNED,
                                D3DTOP_ADDSIGNED2X,
                                D3DTOP_SUBTRACT,
                                D3DTOP_ADDSMOOTH,
                                D3DTOP_BLENDDIFFUSEALPHA,
                                D3DTOP_BLENDTEXTUREALPHA,
                                D3DTOP_BLENDFACTORALPHA,
                                D3DTOP_BLENDTEXTUREALPHAPM,
                                D3DTOP_BLENDCURRENTALPHA,
                                D3DTOP_PREMODULATE,
                                D3DTOP_MODULATEALPHA_ADDCOLOR,
                                D3DTOP_MODULATECOLOR_ADDALPHA,
                                D3DTOP_MODULATEINVALPHA_ADDCOLOR,
                                D3DTOP_MODULATEINVCOLOR_ADDALPHA,
                                D3DTOP_DOTPRODUCT3,
                                D3DTOP_MULTIPLYADD,
                                D3DTOP_LERP};
    for (const DWORD op : operations) {
        SCOPED_TRACE(op);
        // The callback sets every state that differs between operations, so nothing carries over
        // and the fixture need not be rebuilt inside the loop.
        auto states = [&] {
            texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
            // The alpha arguments are the colour arguments in reverse order, so an operation that
            // is not symmetric, such as a subtraction, is run both ways round.
            stage(0, op, D3DTA_TEXTURE, D3DTA_DIFFUSE, op, D3DTA_DIFFUSE, D3DTA_TEXTURE);
            // The third arguments matter to multiply-add and lerp; the other operations ignore
            // them. They are set for each operation so that one callback serves the whole list.
            device->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_SPECULAR);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG0, D3DTA_SPECULAR | D3DTA_COMPLEMENT);
            stage(1, op, D3DTA_CURRENT, D3DTA_TFACTOR, op, D3DTA_TFACTOR, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE);
            device->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_DIFFUSE);
            device->SetTextureStageState(1, D3DTSS_ALPHAARG0, D3DTA_CURRENT);
            // The four channels of the factor differ, so mixed-up channels change the result.
            device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x70C02090);
        };
        const std::vector<uint32_t> specialised = render(states, false);
        const std::vector<uint32_t> general = render(states, true);
        size_t differing = 0;
        for (size_t i = 0; i < general.size(); ++i) differing += specialised[i] != general[i];
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(SpanPathTest, InterpreterProgramHeldForTheDrawMatchesTheHook) {
    const char* programs[] = {
        "ps_1_1\ntex t0\nmul r0, t0, v0\n",
        // The forms of one fixed-function stage, which run as that stage does.
        "ps_1_1\ntex t0\nadd r0, v0, t0\n",
        "ps_1_1\ntex t0\nmov r0, v0\n",
        "ps_1_1\ntex t0\nmul r0.rgb, t0, v0\n",
        // Only the third coordinate set: the others are not interpolated for it.
        "ps_1_1\ntexcoord t2\nadd r0, t2, v1\n",
        "ps_1_1\ntex t0\ntex t1\nmad r0, t0, v0, t1\n",
        "ps_1_4\ntexld r1, t2\ntexld r0, t0\nmul r0, r0, r1\n",
        "ps_1_1\ntex t0\ntexkill t2\nmov r0, t0\n",
        // Four pixels at a time: every instruction, modifier, scale and clamp those runs take.
        "ps_1_1\ndef c0, 0.25, -0.5, 2.0, 0.75\ntex t1\nmad_x2 r0, t1_bx2, c0, v0_bias\n",
        "ps_1_1\ntex t1\ntexcoord t2\ndp3_sat r1, t1_bx2, t2_bx2\nlrp r0, r1, t1, v0\n",
        "ps_1_1\ntex t1\nmul r0.rgb, t1, v0\n+add r0.a, t1.a, -v1.a\n",
        "ps_1_1\ntex t1\nmov r0, t1\nsub r1, t1, v0\ncnd r0, r0.a, 1-v0, -r1\n",
        "ps_1_2\ntex t1\nsub r1, t1, v0\ncmp r0, r1, t1, 1-v0\n",
        "ps_1_2\ntex t1\ndp4 r0, t1_bias, v0\n",
        "ps_1_1\ntex t1\nmul_d2 r0, t1, v0\nadd_x4 r0, r0, -v1\n",
        "ps_1_3\ndef c2, 1, 0, 0.5, -1\ntex t1\ntexcoord t2\nsub_sat r1, t2, c2.a\nmad r0, c7, t1, r1\n",
    };
    // One counter covers both choices: run / 2 is the program and run % 2 the instruction set. Run
    // 5, for instance, is program 2 with SSE2 only.
    for (int run = 0; run < 2 * static_cast<int>(std::size(programs)); ++run) {
        const char* text = programs[run / 2];
        const bool avx2 = run % 2 == 0;
        SCOPED_TRACE(text);
        SCOPED_TRACE(avx2 ? "AVX2 allowed" : "SSE2 only");
        D3D9SIM_allowAvx2(avx2);
        IDirect3DPixelShader9* shader = pixelShader(text);
        // Stopping here matters, because with a null shader both images would come from the
        // fixed-function stages and could agree without running the program.
        ASSERT_NE(shader, nullptr);
        auto states = [&] {
            texture(0, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
            texture(1, 1, D3DTEXF_POINT, D3DTADDRESS_CLAMP);
            // Programs of these versions read constants within -1 to 1, so the -2 is taken as -1.
            // Only the last program reads c7; for the others the value has no effect.
            const float constant[4] = {0.3f, -2.0f, 0.6f, 1.0f};  // y beyond the read range
            device->SetPixelShaderConstantF(7, constant, 1);
            device->SetPixelShader(shader);
        };
        // Both images are drawn with the stencil test off, so the installed pixel hook is the only
        // difference between them. Being separate statements, the two renders run in this order,
        // with the hook swapped in between.
        const std::vector<uint32_t> held = render(states, false);
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, spanPathHookPixel);
        const std::vector<uint32_t> hooked = render(states, false);
        // The fixture is not rebuilt between runs, so the direct interpreter has to be put back
        // here. Otherwise the next program would be compared with itself through the hook.
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, SHADERDEVICE_runPixel);
        // Unbinding drops the device's reference and Release() the one from pixelShader(), so no
        // program is left behind for the next run.
        device->SetPixelShader(nullptr);
        shader->Release();
        size_t differing = 0;
        for (size_t i = 0; i < hooked.size(); ++i) differing += held[i] != hooked[i];
        EXPECT_EQ(differing, 0u);
        // Guards against two equal but empty images, for instance when texkill discards more than
        // intended.
        size_t drawn = 0;
        for (uint32_t p : hooked) drawn += p != 0x80402010u;
        EXPECT_GT(drawn, 500u);
    }
    D3D9SIM_allowAvx2(true);
}

}  // namespace
