// The device's default state and the shared quad-strip index buffer.
#include "lm/device/lm_api.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/lm_test_device.h"
#include "lm/state/lm_render_state.h"

#include <cstring>

namespace {

using namespace lmtest;

// Checks the engine's Direct3D defaults and its shared index buffer for quads by reading the
// results back from the device. The strip tests build the buffer with LMAPI_createQuadIndices,
// then compare its contents through quadIndices or draw with it and look at the back buffer. The
// state tests apply defaults through the engine's calls and then ask the device itself what it
// holds. ApiTest gives the shared buffer back before the base fixture is torn down.
class ApiTest : public EngineDeviceTest {
protected:
    void TearDown() override {
        // The default-states test creates no strip of its own, so this call also has to work when
        // there is nothing to release.
        LMAPI_releaseQuadIndices();
        EngineDeviceTest::TearDown();
    }

    // Reads the whole strip back as 16-bit indices. A test must have created the buffer first,
    // because the pointer is used unchecked.
    std::vector<uint16_t> quadIndices() {
        IDirect3DIndexBuffer9* buffer = LMAPI_getQuadIndices();
        D3DINDEXBUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        void* data = nullptr;
        // Offset 0 and size 0 lock the entire buffer. EXPECT is used because ASSERT returns
        // without a value and does not compile in a function that returns one.
        EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        // The indices are copied out here because the pointer from Lock may not be used after
        // Unlock. Two bytes make one index, so a 20-byte buffer gives 10.
        std::vector<uint16_t> out(static_cast<const uint16_t*>(data),
                                  static_cast<const uint16_t*>(data) + desc.Size / 2);
        buffer->Unlock();
        return out;
    }
};

// The engine opened: the render-state cache and the device agree, so a setter asking for the
// engine's default reaches the device whatever the device's own defaults were.
class OpenedEngineStatesTest : public EngineTest {};

TEST_F(OpenedEngineStatesTest, SettersAskingForTheCachedDefaultsFindTheDeviceThere) {
    ASSERT_EQ(LMLIB_open(), 1);
    IDirect3DDevice9* device = LM_getDevice();
    ASSERT_NE(device, nullptr);
    // Direct3D itself starts with counter-clockwise culling and with the texture as colour
    // argument 1. A setter that skipped the device because its cached value already matched would
    // show up in those two rows.
    LMRS_setCullMode(LMRS_CULL_NONE);
    LMRS_setAlphaRef(0);
    LMRS_setMinFilter(0, 0);
    LMRS_setStageState(0, LMRS_TSS_COLORARG1, 0);
    struct Row {
        const char* what;
        DWORD value;
        DWORD expected;
    };
    // No row expects 0xDEAD, so a query that writes nothing fails its comparison.
    DWORD cull = 0xDEAD, reference = 0xDEAD, minFilter = 0xDEAD, mipFilter = 0xDEAD, argument = 0xDEAD;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    device->GetRenderState(D3DRS_ALPHAREF, &reference);
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
    device->GetSamplerState(0, D3DSAMP_MIPFILTER, &mipFilter);
    device->GetTextureStageState(0, D3DTSS_COLORARG1, &argument);
    const Row rows[] = {{"cull mode", cull, D3DCULL_NONE},
                        {"alpha reference", reference, 0},
                        {"minification filter", minFilter, D3DTEXF_POINT},
                        {"mip filter", mipFilter, D3DTEXF_NONE},
                        {"colour argument 1", argument, 0}};
    for (const Row& row : rows) EXPECT_EQ(row.value, row.expected) << row.what;
}

TEST(LmApiFormats, ColourDepthChoosesTheFormats) {
    D3DFORMAT backBuffer, depth;
    LMAPI_formatsForDepth(16, &backBuffer, &depth);
    EXPECT_EQ(backBuffer, D3DFMT_R5G6B5);
    EXPECT_EQ(depth, D3DFMT_D16);
    // Depths other than 16, even 0, are expected to give the 32-bit back buffer with a 24-bit
    // depth and 8-bit stencil format.
    for (int colourDepth : {32, 24, 0}) {
        LMAPI_formatsForDepth(colourDepth, &backBuffer, &depth);
        EXPECT_EQ(backBuffer, D3DFMT_A8R8G8B8) << colourDepth;
        EXPECT_EQ(depth, D3DFMT_D24S8) << colourDepth;
    }
}

TEST_F(ApiTest, TheStripForTwoQuadsJoinsThemWithADegeneratePair) {
    ASSERT_EQ(LMAPI_createQuadIndices(2), D3D_OK);
    D3DINDEXBUFFER_DESC desc{};
    LMAPI_getQuadIndices()->GetDesc(&desc);
    // Each quad takes 4 indices and each join 2 more: 2 * 4 + 2 = 10 indices of 2 bytes, so 20
    // bytes.
    EXPECT_EQ(desc.Size, 20u);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(quadIndices(), (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7}));
}

TEST_F(ApiTest, TheSharedStripDrawsEveryQuadAndNothingBetween) {
    ASSERT_EQ(LMAPI_createQuadIndices(LMAPI_QUAD_COUNT), D3D_OK);
    EXPECT_EQ(LMAPI_getQuadCount(), 256u);
    const std::vector<uint16_t> indices = quadIndices();
    ASSERT_EQ(indices.size(), LMAPI_quadStripIndexCount(256));
    // Quad q uses vertices 4q to 4q + 3, so the last of 256 quads ends at 4 * 255 + 3 = 1023.
    EXPECT_EQ(indices.back(), 1023);
    // Three quads side by side in one strip: each covers its cell, the gaps stay clear.
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    std::vector<Vertex> vertices;
    for (int q = 0; q < 3; ++q) {
        // The cells span x 4 to 16, 24 to 36 and 44 to 56, which leaves gaps 8 pixels wide.
        const float x0 = 4.0f + 20.0f * static_cast<float>(q), x1 = x0 + 12.0f;
        // Top left, top right, bottom left, bottom right: the zigzag order in which a strip's
        // indices 0, 1, 2, 3 form two triangles that fill the quad.
        for (const auto& corner : {std::pair{x0, 8.0f}, {x1, 8.0f}, {x0, 56.0f}, {x1, 56.0f}}) {
            // Direct3D 9 puts pixel centres at whole coordinates. Moving the corners by half a
            // pixel lays the edges between pixels, so the first quad covers columns 4 to 15
            // exactly.
            vertices.push_back({corner.first - 0.5f, corner.second - 0.5f, 0.5f, 1.0f, 0xFFFFFFFF});
        }
    }
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(static_cast<UINT>(vertices.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED,
                                         &buffer, nullptr),
              D3D_OK);
    void* data = nullptr;
    buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
    buffer->Unlock();
    LMRS_setDefaults();
    LMRS_disableZ();
    // Taking the diffuse argument alone makes each pixel the vertex colour, with no texture bound.
    LMRS_setStageState(0, LMRS_TSS_COLORARG1, D3DTA_DIFFUSE);
    LMRS_setStageState(0, LMRS_TSS_COLOROP, D3DTOP_SELECTARG1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    LMRS_setFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    LMRS_setStream(0, buffer, sizeof(Vertex));
    LMRS_setIndices(LMAPI_getQuadIndices(), 0);
    LMRS_beginScene();
    // 3 quads take 16 indices: 14 triangles, 8 of them degenerate (4 at each join).
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 12, 0, LMAPI_quadStripIndexCount(3) - 2), D3D_OK);
    LMRS_endScene();
    const std::vector<uint32_t> pixels = backBufferPixels();
    for (int q = 0; q < 3; ++q) {
        // Row 32 crosses every quad. Column 10 lies inside the first cell and column 19 in the gap
        // after it, and each further quad adds 20. The mask leaves alpha out of the comparison.
        EXPECT_EQ(pixels[32 * kSize + 10 + 20 * q] & 0xFFFFFF, 0xFFFFFFu) << "quad " << q;
        EXPECT_EQ(pixels[32 * kSize + 19 + 20 * q] & 0xFFFFFF, 0u) << "gap after quad " << q;
    }
    // Both buffers are unbound before they are released, so the device does not go on holding
    // references to them.
    LMRS_setIndices(nullptr, 0);
    LMRS_unbindStreams(0);
    buffer->Release();
}

TEST_F(ApiTest, DefaultStatesReachEveryTextureStage) {
    LMAPI_setDefaultStates();
    struct Row {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // Blending is on, but factors one and zero leave the source colour as it is. The alpha test
    // keeps alpha 100 and drops 99. The emissive value 1 selects the first vertex colour, while
    // the zeros select the material.
    const Row rows[] = {{D3DRS_CULLMODE, D3DCULL_CCW},
                        {D3DRS_LIGHTING, 0},
                        {D3DRS_ALPHABLENDENABLE, 1},
                        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                        {D3DRS_SRCBLEND, D3DBLEND_ONE},
                        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
                        {D3DRS_ALPHATESTENABLE, 1},
                        {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
                        {D3DRS_ALPHAREF, 100},
                        {D3DRS_ZENABLE, 1},
                        {D3DRS_FILLMODE, D3DFILL_SOLID},
                        {D3DRS_SPECULARENABLE, 0},
                        {D3DRS_COLORVERTEX, 1},
                        {D3DRS_AMBIENTMATERIALSOURCE, 0},
                        {D3DRS_DIFFUSEMATERIALSOURCE, 0},
                        {D3DRS_EMISSIVEMATERIALSOURCE, 1},
                        {D3DRS_SPECULARMATERIALSOURCE, 0}};
    for (const Row& row : rows) {
        DWORD value = 0xDEAD;
        device->GetRenderState(row.state, &value);
        EXPECT_EQ(value, row.value) << "render state " << row.state;
    }
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // Fixing the count at 8 also makes sure that the loop below really visits stages and cannot
    // pass by being empty.
    ASSERT_EQ(caps.MaxTextureBlendStages, 8u);
    for (DWORD stage = 0; stage < caps.MaxTextureBlendStages; ++stage) {
        DWORD op = 0, arg = 0, filter = 0;
        device->GetTextureStageState(stage, D3DTSS_COLOROP, &op);
        device->GetTextureStageState(stage, D3DTSS_ALPHAARG1, &arg);
        device->GetSamplerState(stage, D3DSAMP_MIPFILTER, &filter);
        EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_DISABLE)) << stage;
        EXPECT_EQ(arg, D3DTA_TEXTURE) << stage;
        EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_LINEAR)) << stage;
    }
}

}  // namespace
