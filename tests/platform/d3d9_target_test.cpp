// Render targets: drawing into a texture and sampling it, readback, StretchRect, ColorFill.
#include "d3d9_test_device.h"

using namespace d3d9test;

namespace {
// Adds whole-surface readback to the device fixture. EXPECT_PIXEL looks at the back buffer only,
// so a test that fills or stretches into another surface reads it through read() and indexes the
// result as y * width + x.
class TargetTest : public DeviceTest {
protected:
    // Returns 32-bit 0xAARRGGBB values for R5G6B5 surfaces too, so the tests below can compare
    // them with eight-bit colours. The check is EXPECT because a fatal gtest assertion cannot
    // stand in a function that returns a value.
    std::vector<uint32_t> read(IDirect3DSurface9* surface) {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(D3D9SIM_readSurface(surface, &pixels, nullptr, nullptr));
        return pixels;
    }
};
}  // namespace

TEST_F(TargetTest, RenderToTextureThenSampleIt) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
    texture->GetSurfaceLevel(0, &level);
    device->GetRenderTarget(0, &backBuffer);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    // With no depth surface attached D3D9 refuses a clear that names the depth buffer, so the
    // clears from here on pass D3DCLEAR_TARGET alone instead of going through the fixture's
    // clear().
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    drawQuad(16, 0, 32, 32, 0xFF00FF00);  // right half green
    device->SetRenderTarget(0, backBuffer);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    fullScreenQuad(0xFFFFFFFF);
    // Column 16 has u = 16.5 / 64, which is texel 8 of 32 and still red; column 48 gives texel 24,
    // inside the green half that starts at 16.
    EXPECT_PIXEL(16, 32, 0xFFFF0000u, 0);
    EXPECT_PIXEL(48, 32, 0xFF00FF00u, 0);
    // Drawing into the texture again is seen by the next draw that samples it.
    device->SetRenderTarget(0, level);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    device->SetRenderTarget(0, backBuffer);
    fullScreenQuad(0xFFFFFFFF);
    EXPECT_PIXEL(48, 32, 0xFF0000FFu, 0);
    device->SetTexture(0, nullptr);
    level->Release();
    backBuffer->Release();
    texture->Release();
}

TEST_F(TargetTest, GetRenderTargetDataCopiesIntoSystemMemory) {
    clear(0xFF000000);
    drawQuad(0, 0, 32, 64, 0xFF336699);
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetRenderTarget(0, &backBuffer);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(backBuffer, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Pitch counts bytes and may exceed width * 4, so the row is found on a byte pointer. Columns
    // 10 and 50 lie either side of the quad's edge at 32.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + 10 * locked.Pitch);
    EXPECT_EQ(row[10], 0xFF336699u);
    EXPECT_EQ(row[50], 0xFF000000u);
    copy->UnlockRect();
    IDirect3DSurface9* wrongSize = nullptr;
    device->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &wrongSize, nullptr);
    // The destination must match the source in size and live in system memory; this call and the
    // next GetRenderTargetData each break one of these rules.
    EXPECT_EQ(device->GetRenderTargetData(backBuffer, wrongSize), D3DERR_INVALIDCALL);
    IDirect3DSurface9* wrongPool = nullptr;
    device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &wrongPool, nullptr);
    EXPECT_EQ(device->GetRenderTargetData(backBuffer, wrongPool), D3DERR_INVALIDCALL);
    // The back buffer itself cannot be locked without the lockable flag.
    EXPECT_EQ(backBuffer->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
    wrongSize->Release();
    wrongPool->Release();
    copy->Release();
    backBuffer->Release();
}

TEST_F(TargetTest, StretchRectScalesAndConverts) {
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* dest = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &source, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateRenderTarget(2, 2, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, TRUE, &dest, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    source->LockRect(&locked, nullptr, 0);
    for (UINT y = 0; y < 4; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        // Each aligned 2 x 2 block holds two black and two white texels, so its mean is 127.5. In
        // R5G6B5 that rounds to 16 of 31 and 32 of 63, which expand to 0x84 and 0x82.
        for (UINT x = 0; x < 4; ++x) row[x] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;  // checkerboard
    }
    source->UnlockRect();
    struct Case {
        D3DTEXTUREFILTERTYPE filter;
        uint32_t expected;
    };
    // Bilinear halving averages four texels; point sampling takes texel (1, 1), which is black.
    const Case cases[] = {{D3DTEXF_LINEAR, 0xFF848284u}, {D3DTEXF_POINT, 0xFF000000u}};
    for (const Case& c : cases) {
        ASSERT_EQ(device->StretchRect(source, nullptr, dest, nullptr, c.filter), D3D_OK);
        const std::vector<uint32_t> pixels = read(dest);
        EXPECT_TRUE(near(pixels[0], c.expected, 8)) << hex(pixels[0]) << " filter " << c.filter;
    }
    RECT outside{0, 0, 5, 5};
    EXPECT_EQ(device->StretchRect(source, &outside, dest, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    IDirect3DSurface9* plain = nullptr;
    device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr);
    EXPECT_EQ(device->StretchRect(source, nullptr, plain, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);  // not a target
    // RECT excludes its right and bottom edges, so this is the single pixel (1, 1), index 1 * 2 +
    // 1 = 3 of the readback. Index 0 must keep the zero a new surface starts with.
    RECT corner{1, 1, 2, 2};
    EXPECT_EQ(device->ColorFill(plain, &corner, 0xFF00FF00), D3D_OK);
    const std::vector<uint32_t> filled = read(plain);
    EXPECT_EQ(filled[3], 0xFF00FF00u);
    EXPECT_EQ(filled[0], 0x00000000u);
    plain->Release();
    source->Release();
    dest->Release();
}

TEST_F(TargetTest, SixteenBitTargetsQuantise) {
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
              D3D_OK);
    device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(nullptr);
    drawQuad(0, 0, 16, 16, 0xFF8040C0);
    const std::vector<uint32_t> pixels = read(target);
    // Red 0x80 is stored as 16 of 31 and reads back as 0x84, exactly the tolerance of 4; blue 0xC0
    // becomes 23 and reads back as 0xBD.
    EXPECT_TRUE(near(pixels[8 * 16 + 8], 0xFF8040C0u, 4)) << hex(pixels[8 * 16 + 8]);
    target->Release();
}
