// Shaders through the software device: D3DXAssembleShader, CreatePixelShader and
// CreateVertexShader, draws, and the pixels read back.
#include "d3d9_test_device.h"
#include "shader_test_support.h"

#include "platform/d3dx/d3dx_shader.h"
#include "platform/shader/shader_device_hooks.h"

#include <cmath>
#include <cstring>

namespace {

using d3d9test::makeTexture;

// Runs shaders through a Direct3D 9 device and judges them by the pixels left in the back buffer.
// The fixture installs the vertex and pixel shader hooks after the base set-up and turns shader
// text into a pixel shader that the calling test must release. The blur tests hand that shader to
// a shared draw-and-compare routine, which works out the same filter on the CPU; the texkill and
// skinning tests build their own geometry and probe single pixels. Each test clears the target
// first, since probes outside the drawn area rely on the clear colour.
class ShaderDeviceTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, SHADERDEVICE_runPixel);
    }

    IDirect3DPixelShader9* pixelShader(const char* text) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        // A fatal ASSERT cannot be used in a function that returns a value, so a failure is
        // recorded here and signalled by a null result, which callers check with ASSERT_NE.
        EXPECT_EQ(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, &errors),
                  S_OK)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        if (!code) return nullptr;
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
        code->Release();
        return shader;
    }

    void drawFourTaps(IDirect3DPixelShader9* shader, const int offsets[4][2], const float weights[4]);
};

// A 16 x 8 texture of uneven values: red and green vary, blue marks one texel, alpha is opaque.
uint32_t texel(UINT x, UINT y, UINT) {
    // The products wrap at 256, so neighbouring texels differ sharply and a tap that lands one
    // texel off shows. Texel (7, 3) has red 292 % 256 = 36, green 854 % 256 = 86 and blue 255,
    // giving 0xFF2456FF.
    uint32_t r = (x * 37 + y * 11) % 256, g = (x * 5 + y * 29) * 7 % 256, b = x == 7 && y == 3 ? 255 : 0;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// The member order must match the vertex format set before the draw: a transformed position, then
// four two-component coordinate sets, 48 bytes in all.
struct FourTapVertex {
    float x, y, z, rhw;
    float uv[4][2];
};

// Draws the 16 x 8 texture through a four-tap shader into the top-left 16 x 8 pixels, tap i
// displaced by offsets[i] texels, and checks every pixel against the weighted texels.
void ShaderDeviceTest::drawFourTaps(IDirect3DPixelShader9* shader, const int offsets[4][2], const float weights[4]) {
    const float w = 16, h = 8;
    IDirect3DTexture9* texture = makeTexture(device, 16, 8, texel);
    ASSERT_NE(texture, nullptr);
    // In ps_1_1 texture register n samples stage n with coordinate set n, so the one texture is
    // bound to all four stages. Point filtering makes each tap read a single texel, and clamping
    // matches the std::clamp calls in the expected sum.
    for (DWORD stage = 0; stage < 4; ++stage) {
        device->SetTexture(stage, texture);
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    device->SetPixelShader(shader);
    FourTapVertex quad[4];
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int v = 0; v < 4; ++v) {
        // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift makes pixel
        // x sample at (x + 0.5) / 16, a texel centre. Pixel 3 with an offset of -1 reads u = 2.5 /
        // 16, which is texel 2; without the shift, samples would fall on texel edges.
        quad[v] = {corners[v][0] * w - 0.5f, corners[v][1] * h - 0.5f, 0.5f, 1.0f, {}};
        for (int i = 0; i < 4; ++i) {
            quad[v].uv[i][0] = corners[v][0] + static_cast<float>(offsets[i][0]) / w;
            quad[v].uv[i][1] = corners[v][1] + static_cast<float>(offsets[i][1]) / h;
        }
    }
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX4);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(FourTapVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetPixelShader(nullptr);
    texture->Release();

    std::vector<uint32_t> pixels = backBufferPixels();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            float sum[3] = {0, 0, 0};
            for (int i = 0; i < 4; ++i) {
                int tx = std::clamp(x + offsets[i][0], 0, 15), ty = std::clamp(y + offsets[i][1], 0, 7);
                uint32_t t = texel(static_cast<UINT>(tx), static_cast<UINT>(ty), 0);
                for (int c = 0; c < 3; ++c)
                    sum[c] += weights[i] * static_cast<float>((t >> (16 - 8 * c)) & 0xFF) / 255.0f;
            }
            // For the diagonal blur, red at pixel (0, 0) averages texels (0, 0), (1, 0), (0, 1)
            // and (1, 1) after clamping: (0 + 37 + 11 + 48) / 4 = 24.
            uint32_t expected = static_cast<uint32_t>(std::lround(sum[0] * 255)) << 16 |
                                static_cast<uint32_t>(std::lround(sum[1] * 255)) << 8 |
                                static_cast<uint32_t>(std::lround(sum[2] * 255));
            // Rows of the back buffer are 64 pixels apart although the quad is 16 wide.
            uint32_t actual = pixels[static_cast<size_t>(y) * 64 + static_cast<size_t>(x)];
            EXPECT_TRUE(d3d9test::near(actual, expected, 1))
                << "pixel (" << x << ", " << y << ") is " << d3d9test::hex(actual) << ", expected "
                << d3d9test::hex(expected);
        }
    }
}

TEST_F(ShaderDeviceTest, ShadowMapBlurAveragesFourTapsOfAKnownTexture) {
    clear(0xFF102030u);
    IDirect3DPixelShader9* shader = pixelShader(kShadowBlurText);
    ASSERT_NE(shader, nullptr);
    const int diagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const float weights[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    drawFourTaps(shader, diagonal, weights);
    EXPECT_PIXEL(40, 40, 0xFF102030u, 0);  // outside the quad
    shader->Release();
}

TEST_F(ShaderDeviceTest, BloomBlurWeighsFourTapsOfAKnownTexture) {
    clear(0xFF000000u);
    IDirect3DPixelShader9* shader = pixelShader(kBloomBlurText);
    ASSERT_NE(shader, nullptr);
    const int horizontal[4][2] = {{-3, 0}, {-1, 0}, {1, 0}, {3, 0}};
    const int vertical[4][2] = {{0, -3}, {0, -1}, {0, 1}, {0, 3}};
    const float weights[4] = {0.166f, 0.333f, 0.333f, 0.166f};
    drawFourTaps(shader, horizontal, weights);
    // This draw covers the same pixels as the horizontal one. The order is harmless because
    // drawFourTaps reads back and compares before it returns, and it binds the shader again on
    // each call.
    drawFourTaps(shader, vertical, weights);
    shader->Release();
}

TEST_F(ShaderDeviceTest, TexkillDiscardsPixelsWithNegativeCoordinates) {
    clear(0xFF000000u);
    // The instruction texkill drops a pixel when any of the first three coordinates is negative.
    // Pixels that survive take c0, (1, 0.5, 0, 1), which is about 0xFFFF8000; half of 255 is not
    // whole, hence the tolerance of 1 below.
    IDirect3DPixelShader9* shader = pixelShader("ps_1_1\ndef c0, 1, 0.5, 0, 1\ntexkill t0\nmov r0, c0\n");
    ASSERT_NE(shader, nullptr);
    device->SetPixelShader(shader);
    // Across the 64 pixels u runs from -1 to 1 while v stays 0, so u alone decides. Pixel 16 gets
    // -1 + 33 / 64, about -0.48, and pixel 48 about 0.52; the sign changes between pixels 31 and
    // 32.
    d3d9test::TLVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, -1, 0},
                                  {63.5f, -0.5f, 0.5f, 1, 0, 1, 0},
                                  {-0.5f, 63.5f, 0.5f, 1, 0, -1, 0},
                                  {63.5f, 63.5f, 0.5f, 1, 0, 1, 0}};
    device->SetFVF(d3d9test::kTLVertexFVF);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(d3d9test::TLVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_PIXEL(16, 32, 0xFF000000u, 0);  // u < 0: killed
    EXPECT_PIXEL(48, 32, 0xFFFF8000u, 1);
    shader->Release();
}

// The skinning vertex shader built from data/shaders, two influences, drawn by the device from
// two vertex streams: a quad whose bones move it by a known amount.
TEST_F(ShaderDeviceTest, SkinnedQuadLandsWhereItsBonesMoveIt) {
    clear(0xFF000000u);
    const int noStages[4] = {0, 0, 0, 0};
    std::vector<uint32_t> code = tokensOfJob(tools::skinningShaderName(2, 0, noStages));
    ASSERT_FALSE(code.empty());
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(code.data(), &shader), D3D_OK);

    // Offsets must follow the two structs below: 28 bytes per vertex in stream 0 and 16 in stream
    // 1. Blend indices are floats here, not packed bytes.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {1, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);

    struct Surface {
        float position[3], normal[3];
        D3DCOLOR colour;
    } surface[4] = {{{-0.5f, 0.5f, 0.5f}, {0, 0, 1}, 0xFFFFFFFFu},
                    {{0.5f, 0.5f, 0.5f}, {0, 0, 1}, 0xFFFFFFFFu},
                    {{-0.5f, -0.5f, 0.5f}, {0, 0, 1}, 0xFFFFFFFFu},
                    {{0.5f, -0.5f, 0.5f}, {0, 0, 1}, 0xFFFFFFFFu}};
    struct Skin {
        float weights[2], indices[2];
    } skin[4] = {{{0.5f, 0.5f}, {2, 5}}, {{0.5f, 0.5f}, {2, 5}}, {{0.5f, 0.5f}, {2, 5}}, {{0.5f, 0.5f}, {2, 5}}};
    IDirect3DVertexBuffer9* buffers[2] = {};
    const void* data[2] = {surface, skin};
    const UINT sizes[2] = {sizeof surface, sizeof skin}, strides[2] = {sizeof(Surface), sizeof(Skin)};
    // The loop index doubles as the stream number, so the surface data must stay first and the
    // skin data second to agree with the declaration.
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(device->CreateVertexBuffer(sizes[s], 0, 0, D3DPOOL_MANAGED, &buffers[s], nullptr), D3D_OK);
        void* locked = nullptr;
        ASSERT_EQ(buffers[s]->Lock(0, 0, &locked, 0), D3D_OK);
        std::memcpy(locked, data[s], sizes[s]);
        buffers[s]->Unlock();
        device->SetStreamSource(static_cast<UINT>(s), buffers[s], 0, strides[s]);
    }

    // c0 = 4; c36-c39 identity (object space is clip space); bone 2 moves by (0.5, 0), bone 5
    // by (0, 0.25): half of each moves the quad by (0.25, 0.125), 8 pixels right and 4 up.
    float constants[64][4] = {};
    // A bone takes four registers starting at c40, so bone 2 starts at c48 and bone 5 at c60. Bone
    // 5 ends at c63, the last of the 64 registers uploaded; a higher bone would need a larger
    // array and count.
    for (int k = 0; k < 4; ++k) {
        constants[0][k] = 4;
        constants[36 + k][k] = 1;
        constants[40 + 8 + k][k] = 1;   // bone 2, transposed: translation in the fourth column
        constants[40 + 20 + k][k] = 1;  // bone 5
    }
    // Each register is one matrix column, so its fourth component is the translation along that
    // axis: the first register of bone 2 moves x, the second of bone 5 moves y.
    constants[40 + 8 + 0][3] = 0.5f;
    constants[40 + 20 + 1][3] = 0.25f;
    device->SetVertexShaderConstantF(0, &constants[0][0], 64);
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(shader);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    // Unmoved, the quad would cover pixels 16..47 in x and y; moved, 24..55 in x and 12..43 in y.
    EXPECT_PIXEL(26, 14, 0xFFFFFFFFu, 0);
    EXPECT_PIXEL(53, 41, 0xFFFFFFFFu, 0);
    // Pixels (20, 30) and (30, 46) lie inside the unmoved quad but outside the moved one, so a
    // draw that ignores the bones fails here. Pixel (58, 30) catches a quad moved or stretched too
    // far right.
    EXPECT_PIXEL(20, 30, 0xFF000000u, 0);
    EXPECT_PIXEL(30, 46, 0xFF000000u, 0);
    EXPECT_PIXEL(58, 30, 0xFF000000u, 0);

    device->SetVertexShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    for (IDirect3DVertexBuffer9* b : buffers) b->Release();
    declaration->Release();
    shader->Release();
}

}  // namespace
