// Shader behaviours where the software device must answer as Direct3D 9 does: the ps_1_x
// register range, depth written by the shader, the address register, the fog output, user clip
// planes in clip space and the projected texture lookup.
#include "d3d9_test_device.h"

#include "platform/d3dx/d3dx_shader.h"
#include "platform/shader/shader_device_hooks.h"

#include <cstring>
#include <vector>

namespace {

using d3d9test::makeTexture;

// Fixture for drawing with small shaders on the simulated device and comparing pixels. Tests build
// shaders from source with pixelShader or vertexShader, bind them, draw, then unbind and release
// them, because create passes its reference on to the caller.
class ShaderConformanceTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, SHADERDEVICE_runPixel);
    }

    // Returns the tokens as a copy, since the code buffer is released before the return. Text that
    // does not assemble records a failure with the assembler's message and yields an empty vector.
    std::vector<DWORD> assemble(const char* text) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, &errors),
                  S_OK)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "") << text;
        if (errors) errors->Release();
        if (!code) return {};
        const auto* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        std::vector<DWORD> result(tokens, tokens + code->GetBufferSize() / sizeof(DWORD));
        code->Release();
        return result;
    }

    // A shader object of the device's kind (CreatePixelShader or CreateVertexShader) from a text.
    template <class Shader>
    Shader* create(const char* text, HRESULT (IDirect3DDevice9::*make)(const DWORD*, Shader**)) {
        std::vector<DWORD> tokens = assemble(text);
        Shader* shader = nullptr;
        // Empty tokens leave shader null without calling the device, which is why the tests assert
        // on the result before binding it. The member pointer fixes both the method called and the
        // deduced Shader type.
        if (!tokens.empty()) {
            EXPECT_EQ((device->*make)(tokens.data(), &shader), D3D_OK);
        }
        return shader;
    }
    IDirect3DPixelShader9* pixelShader(const char* text) { return create(text, &IDirect3DDevice9::CreatePixelShader); }
    IDirect3DVertexShader9* vertexShader(const char* text) {
        return create(text, &IDirect3DDevice9::CreateVertexShader);
    }

    // A full-screen quad of clip-space positions for a vertex shader.
    void drawClipSpaceQuad() {
        // The vertices carry no w, and a vertex shader input defaults it to 1, so copying v0 to
        // oPos gives clip-space positions that the divide leaves unchanged.
        const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
        device->SetFVF(D3DFVF_XYZ);
        // A failed ASSERT leaves only this helper; the calling test still goes on to its pixel
        // check.
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }
};

}  // namespace

TEST_F(ShaderConformanceTest, Ps1xArithmeticKeepsTheRangeTheCapsReport) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    // 1 + 1 = 2 survives until the multiply by 0.25; _sat still clamps where it is asked for.
    const Case cases[] = {
        {"ps_1_1\ndef c0, 1, 1, 1, 1\ndef c1, 0.25, 0.25, 0.25, 0.25\nadd r0, c0, c0\nmul r0, r0, c1\n", 0x80808080u},
        {"ps_1_3\ndef c0, 1, 1, 1, 1\ndef c1, 0.25, 0.25, 0.25, 0.25\nadd r0, c0, c0\nmul r0, r0, c1\n", 0x80808080u},
        {"ps_1_1\ndef c0, 1, 1, 1, 1\ndef c1, 0.25, 0.25, 0.25, 0.25\nadd_sat r0, c0, c0\nmul r0, r0, c1\n",
         0x40404040u},
        {"ps_1_2\ndef c0, 1, 1, 1, 1\ndef c1, 0.125, 0.125, 0.125, 0.125\nadd_x4 r0, c0, c0\nmul r0, r0, c1\n",
         0xFFFFFFFFu},  // 8 x 0.125
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IDirect3DPixelShader9* shader = pixelShader(c.text);
        ASSERT_NE(shader, nullptr);
        device->SetPixelShader(shader);
        clear(0xFF000000u);
        fullScreenQuad(0xFFFFFFFFu);
        // Half of 255 is 127.5, so a tolerance of one step admits either rounding.
        EXPECT_PIXEL(32, 32, c.expected, 1);
        device->SetPixelShader(nullptr);
        shader->Release();
    }
}

TEST_F(ShaderConformanceTest, DepthWrittenByTheShaderIsWhatTheDepthTestSees) {
    struct Case {
        float shaderDepth;
        bool drawn;
    };
    // The quad lies at z 0.25 in front of the cleared 0.5; the shader moves it.
    const Case cases[] = {{0.9f, false}, {0.1f, true}};
    // Depth 0.9 must fail the LESS test against 0.5 although the quad's own 0.25 would pass. Depth
    // 0.1 passes as 0.25 would, so the read-back is needed to show which of the two was stored.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shader depth " << c.shaderDepth);
        char text[200];
        // texdepth writes r5.r / r5.g, so c0 = (depth, 1, 0, 0) gives depth / 1. In ps_1_4 it
        // belongs to the second phase, as does reading v0, so both follow the phase marker.
        std::snprintf(text, sizeof(text), "ps_1_4\ndef c0, %g, 1, 0, 0\nmov r5, c0\nphase\ntexdepth r5\nmov r0, v0\n",
                      static_cast<double>(c.shaderDepth));
        IDirect3DPixelShader9* shader = pixelShader(text);
        ASSERT_NE(shader, nullptr);
        device->SetPixelShader(shader);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        clear(0xFF000000u, 0.5f);
        fullScreenQuad(0xFF00FF00u, 0.25f);
        EXPECT_PIXEL(32, 32, c.drawn ? 0xFF00FF00u : 0xFF000000u, 0);
        // A pixel that fails the depth test stores no depth, so only the drawn case has a shader
        // value to read back.
        if (c.drawn) {
            IDirect3DSurface9* depth = nullptr;
            device->GetDepthStencilSurface(&depth);
            std::vector<float> values;
            ASSERT_TRUE(D3D9SIM_readDepth(depth, &values, nullptr, nullptr));
            EXPECT_NEAR(values[32 * 64 + 32], c.shaderDepth, 1e-6);
            depth->Release();
        }
        device->SetPixelShader(nullptr);
        shader->Release();
    }
}

TEST_F(ShaderConformanceTest, MovToTheAddressRegisterFloors) {
    IDirect3DVertexShader9* shader =
        vertexShader("vs_1_1\ndcl_position v0\nmov a0.x, c0.x\nmov oPos, v0\nmov oD0, c[a0.x + 2]\n");
    ASSERT_NE(shader, nullptr);
    device->SetVertexShader(shader);
    const float colours[4][4] = {{1, 0, 0, 1}, {1, 1, 1, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};  // c1..c4
    // Start and count are in registers of four floats, so this fills c1 to c4 and leaves c0 for
    // the index.
    device->SetVertexShaderConstantF(1, &colours[0][0], 4);
    struct Case {
        float index;
        uint32_t expected;
    };
    // floor(1.7) = 1 reads c3 (green), floor(-0.3) = -1 reads c1 (red).
    const Case cases[] = {{1.7f, 0xFF00FF00u}, {-0.3f, 0xFFFF0000u}, {2.0f, 0xFF0000FFu}};
    // Other conversions would give other colours: rounding 1.7 to 2 would read c4 (blue), and
    // truncating -0.3 to 0 would read c2 (white).
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a0.x from " << c.index);
        const float c0[4] = {c.index, 0, 0, 0};
        device->SetVertexShaderConstantF(0, c0, 1);
        clear(0xFF000000u);
        drawClipSpaceQuad();
        EXPECT_PIXEL(32, 32, c.expected, 0);
    }
    device->SetVertexShader(nullptr);
    shader->Release();
}

TEST_F(ShaderConformanceTest, AVertexShaderWithoutFogOutputIsFullyFogged) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    // Fog blends factor x colour + (1 - factor) x fog colour. An unwritten oFog counts as 0,
    // leaving pure blue fog; the second shader writes 1 and keeps its red.
    const Case cases[] = {
        {"vs_1_1\ndcl_position v0\ndef c0, 1, 0, 0, 1\nmov oPos, v0\nmov oD0, c0\n", 0xFF0000FFu},
        {"vs_1_1\ndcl_position v0\ndef c0, 1, 0, 0, 1\nmov oPos, v0\nmov oD0, c0\nmov oFog, c0.x\n", 0xFFFF0000u},
    };
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
    // With table fog off, the factor comes from the vertex shader instead of from pixel depth.
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IDirect3DVertexShader9* shader = vertexShader(c.text);
        ASSERT_NE(shader, nullptr);
        device->SetVertexShader(shader);
        clear(0xFF000000u);
        drawClipSpaceQuad();
        EXPECT_PIXEL(32, 32, c.expected, 1);
        device->SetVertexShader(nullptr);
        shader->Release();
    }
}

TEST_F(ShaderConformanceTest, ClipPlanesOfAVertexShaderAreInClipSpace) {
    IDirect3DVertexShader9* shader =
        vertexShader("vs_1_1\ndcl_position v0\ndef c0, 1, 0, 0, 1\nmov oPos, v0\nmov oD0, c0\n");
    ASSERT_NE(shader, nullptr);
    device->SetVertexShader(shader);
    // The fixed-function view would move world x = 0 to pixel 16; the shader ignores it.
    D3DMATRIX view{};
    view._11 = view._22 = view._33 = view._44 = 1.0f;
    view._41 = -0.5f;
    device->SetTransform(D3DTS_VIEW, &view);
    // The plane keeps points where x >= 0, which in clip space is the right half of the target.
    const float keepPositiveX[4] = {1, 0, 0, 0};
    device->SetClipPlane(1, keepPositiveX);
    // Bit n enables plane n, so the value 2 enables plane 1 alone.
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1u << 1);
    clear(0xFF000000u);
    drawClipSpaceQuad();
    // Pixel 24 is about x = -0.25, cut away here but drawn red if the view had moved the plane's
    // edge to pixel 16.
    EXPECT_PIXEL(24, 32, 0xFF000000u, 0);
    EXPECT_PIXEL(40, 32, 0xFFFF0000u, 0);
    device->SetVertexShader(nullptr);
    shader->Release();
}

// A ps_1_x lookup of projected coordinates: behind a vertex shader the divide is by the fourth
// coordinate, whatever the flags' count; behind fixed-function vertices the transform flags decide,
// as they do for the fixed-function stages (a count of 3 divides by the third, no count by the last
// coordinate the vertex supplies).
TEST_F(ShaderConformanceTest, Ps1xProjectedLookupDividesAsTheVertexProcessingDecides) {
    IDirect3DTexture9* texture = makeTexture(device, 2, 2, [](UINT x, UINT y, UINT) {
        static const uint32_t colours[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
        return colours[y][x];
    });
    ASSERT_NE(texture, nullptr);
    IDirect3DPixelShader9* shader = pixelShader("ps_1_1\ntex t0\nmov r0, t0\n");
    ASSERT_NE(shader, nullptr);
    IDirect3DVertexShader9* passThrough =
        vertexShader("vs_1_1\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n");
    ASSERT_NE(passThrough, nullptr);
    device->SetTexture(0, texture);
    device->SetPixelShader(shader);
    const uint32_t green = 0xFF00FF00u, blue = 0xFF0000FFu;
    struct Case {
        const char* name;
        bool vertexShader;
        DWORD flags;
        int supplied;  // coordinates in the vertex
        float t[4];
        uint32_t expected;
    };
    // (1.5, 0.5) over 2 is (0.75, 0.25), green, and over 9 red; (0.6, 1.8) over 2.4 is (0.25, 0.75),
    // blue, and undivided white.
    const Case cases[] = {
        {"fixed-function, count 3", false, D3DTTFF_PROJECTED | D3DTTFF_COUNT3, 4, {1.5f, 0.5f, 2.0f, 9.0f}, green},
        {"fixed-function, count 4", false, D3DTTFF_PROJECTED | D3DTTFF_COUNT4, 4, {1.5f, 0.5f, 9.0f, 2.0f}, green},
        {"fixed-function, a count beyond four", false, 0xFFFFFFFFu, 4, {1.5f, 0.5f, 9.0f, 2.0f}, green},
        {"fixed-function, no count, three supplied", false, D3DTTFF_PROJECTED, 3, {0.6f, 1.8f, 2.4f, 0}, blue},
        {"fixed-function, no count, four supplied", false, D3DTTFF_PROJECTED, 4, {1.5f, 0.5f, 9.0f, 2.0f}, green},
        {"vertex shader, count 3", true, D3DTTFF_PROJECTED | D3DTTFF_COUNT3, 4, {1.5f, 0.5f, 9.0f, 2.0f}, green},
        {"vertex shader, no count", true, D3DTTFF_PROJECTED, 4, {1.5f, 0.5f, 9.0f, 2.0f}, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
        device->SetVertexShader(c.vertexShader ? passThrough : nullptr);
        clear(0xFF000000u);
        // Positions in clip space for the vertex shader, in pixels for the fixed-function draw.
        const float x0 = c.vertexShader ? -1.0f : -0.5f, x1 = c.vertexShader ? 1.0f : 63.5f;
        const float y0 = c.vertexShader ? 1.0f : -0.5f, y1 = c.vertexShader ? -1.0f : 63.5f;
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        std::vector<float> vertices;
        for (const auto& corner : corners) {
            vertices.insert(vertices.end(), {corner[0], corner[1], 0.5f});
            if (!c.vertexShader) vertices.push_back(1.0f);  // rhw
            // Only the supplied coordinates go in; with three, the 0 in t[3] never reaches the
            // vertex.
            vertices.insert(vertices.end(), c.t, c.t + c.supplied);
        }
        const DWORD position = c.vertexShader ? D3DFVF_XYZ : D3DFVF_XYZRHW;
        const DWORD size = c.supplied == 3 ? D3DFVF_TEXCOORDSIZE3(0) : D3DFVF_TEXCOORDSIZE4(0);
        // The four vertices are equal in size: 4 position and 4 texture floats make 32 bytes,
        // while 3 + 4 or 4 + 3 make 28. The order and number of floats must match the FVF set
        // below.
        const UINT stride = static_cast<UINT>(vertices.size() / 4 * sizeof(float));
        device->SetFVF(position | D3DFVF_TEX1 | size);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), stride);
        device->EndScene();
        // The corners share one set of coordinates, so the quad has a single colour. In the
        // pixel-space quad the strip's diagonal is x + y = 63, which puts these two points in
        // different triangles.
        EXPECT_PIXEL(32, 32, c.expected, 0);
        EXPECT_PIXEL(12, 50, c.expected, 0);
    }
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    passThrough->Release();
    shader->Release();
    texture->Release();
}
