// Render targets: size codes against the screen and the power-of-two rule, the descriptor's
// flags, and the copy pass that puts the stage-0 texture onto a target (whole, a clamped
// sub-rectangle, or only a clear when switched off).
#include "lm/device/lm_render_target.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/device/lm_render_target_copy.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"

#include <vector>

namespace {

using namespace lmtest;

TEST(RenderTargetSizes, CodesAndThePowerOfTwoRule) {
    const struct {
        int16_t code;
        uint32_t screen;
        int pow2;
        uint16_t expect;
    } cases[] = {
        {-1, 1024, 0, 1024}, {-2, 1024, 0, 512}, {-3, 768, 0, 192}, {-4, 768, 0, 96}, {-2, 768, 1, 256},
        {600, 0, 1, 512},    {640, 0, 1, 512},   {640, 0, 0, 640},  {0, 0, 0, 2},     {128, 0, 1, 128},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LMRT_resolveSize(c.code, c.screen, c.pow2), c.expect) << c.code << " " << c.screen << " " << c.pow2;
    }
}

class RenderTargets : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
    }

    LM_RenderTarget* make(uint32_t flags, int16_t width, int16_t height) {
        LM_RenderTargetDesc desc{flags, 0.5f, width, height, D3DFMT_A8R8G8B8, D3DFMT_D24S8};
        return LMRT_createSingle(&desc);
    }

    static std::vector<uint32_t> read(LM_RenderTarget* target) {
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        D3D9SIM_readSurface(target->colour, &pixels, &w, &h);
        return pixels;
    }

    // A 2D texture of two halves: left colour and right colour.
    IDirect3DTexture9* halves(uint32_t left, uint32_t right) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < 16; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 16; ++x) row[x] = x < 8 ? left : right;
        }
        texture->UnlockRect(0);
        return texture;
    }

    void bindSource(IDirect3DTexture9* d3d) {
        source.sourceKind = LM_TEXSOURCE_FILE;
        source.textureKind = LM_TEXKIND_2D;
        source.d3dTexture = d3d;
        LMRS_setTexture(&source, 0);
    }

    IDirect3DDevice9* device = nullptr;
    LM_Texture source{};
};

TEST_F(RenderTargets, FlagsChooseTheObjectsAndScreenCodesFollowTheBackBuffer) {
    LM_RenderTarget* const engineNewest = LMRT_get(0);  // the engine's own frame targets, if any
    LM_RenderTarget* both = make(LM_RT_COLOUR | LM_RT_TARGET_USAGE | LM_RT_DEPTH | LM_RT_KEEP_CLEAR, -2, -1);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->size, sizeof(LM_RenderTarget));
    EXPECT_EQ(both->width, 160);  // half of 320
    EXPECT_EQ(both->height, 240);
    EXPECT_EQ(both->requestedWidth, -2);
    EXPECT_TRUE(LMRT_isScreenRelative(both));
    EXPECT_NE(both->colour, nullptr);
    ASSERT_NE(both->depthTexture, nullptr);
    D3DSURFACE_DESC depth{};
    both->depthTexture->GetLevelDesc(0, &depth);
    EXPECT_EQ(depth.Usage, static_cast<DWORD>(D3DUSAGE_DEPTHSTENCIL));
    EXPECT_FLOAT_EQ(both->desc.clearValue, 0.5f);

    LM_RenderTarget* colourOnly = make(LM_RT_COLOUR | LM_RT_MANAGED, 32, 16);
    ASSERT_NE(colourOnly, nullptr);
    EXPECT_EQ(colourOnly->depth, nullptr);
    EXPECT_FLOAT_EQ(colourOnly->desc.clearValue, 0.0f);  // not kept without the flag
    D3DSURFACE_DESC colour{};
    colourOnly->texture->GetLevelDesc(0, &colour);
    EXPECT_EQ(colour.Pool, D3DPOOL_MANAGED);
    EXPECT_FALSE(LMRT_isScreenRelative(colourOnly));

    LM_RenderTargetDesc mipped{LM_RT_COLOUR | LM_RT_MANAGED, 0.0f, 64, 64, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN};
    LM_RenderTarget* levels = LMRT_create(&mipped, 3);
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->texture->GetLevelCount(), 3u);

    EXPECT_EQ(LMRT_get(0), levels);
    LMRT_destroy(levels);
    LMRT_destroy(colourOnly);
    LMRT_destroy(both);
    EXPECT_EQ(LMRT_get(0), engineNewest);
}

// The descriptor comes back with what its codes resolved to on the 320 x 240 screen (and the 2 a
// colour texture of no size is made with); sizes given as sizes stay as given, even when the
// power-of-two rule makes the target smaller. The target keeps the codes for a reset.
TEST_F(RenderTargets, CreationWritesTheResolvedSizesBackIntoTheDescriptor) {
    struct Row {
        uint32_t flags;
        int16_t width, height;
        uint32_t powerOfTwo;
        int16_t descWidth, descHeight;  // as the caller reads them afterwards
        uint16_t madeWidth, madeHeight;
        int16_t requestedWidth, requestedHeight;
    };
    const uint32_t colour = LM_RT_COLOUR | LM_RT_TARGET_USAGE;
    const Row rows[] = {
        {colour, -1, -1, 0, 320, 240, 320, 240, -1, -1},
        {colour, -2, -3, 0, 160, 60, 160, 60, -2, -3},
        {colour, -4, 48, 0, 40, 48, 40, 48, -4, 0},
        {colour, 100, -2, 0, 100, 120, 100, 120, 0, -2},
        {colour, -1, -2, 1, 256, 64, 256, 64, -1, -2},
        {colour, 100, 60, 1, 100, 60, 64, 32, 0, 0},
        {colour, 0, 0, 0, 2, 2, 2, 2, 0, 0},
        {colour | LM_RT_DEPTH, 0, -1, 0, 2, 240, 2, 240, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height
                                        << (row.powerOfTwo ? ", powers of two" : ""));
        LMD3D_getGlobals()->powerOfTwoOnly = row.powerOfTwo;
        LM_RenderTargetDesc desc{row.flags, 0.0f, row.width, row.height, D3DFMT_A8R8G8B8, D3DFMT_D24S8};
        LM_RenderTarget* target = LMRT_createSingle(&desc);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(desc.width, row.descWidth);
        EXPECT_EQ(desc.height, row.descHeight);
        EXPECT_EQ(target->width, row.madeWidth);
        EXPECT_EQ(target->height, row.madeHeight);
        EXPECT_EQ(target->requestedWidth, row.requestedWidth);
        EXPECT_EQ(target->requestedHeight, row.requestedHeight);
        LMRT_destroy(target);
    }
    LMD3D_getGlobals()->powerOfTwoOnly = 0;
}

TEST_F(RenderTargets, ThePowerOfTwoFlagRoundsScreenSizesDown) {
    LMD3D_getGlobals()->powerOfTwoOnly = 1;
    LM_RenderTarget* target = make(LM_RT_COLOUR | LM_RT_TARGET_USAGE, -1, -2);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->width, 256);  // 320
    EXPECT_EQ(target->height, 64);  // 120
    LMRT_destroy(target);
}

TEST_F(RenderTargets, TheCopyPassDrawsTheWholeSourceOrAClampedPart) {
    LM_RenderTarget* target = make(LM_RT_COLOUR | LM_RT_TARGET_USAGE, 64, 64);
    ASSERT_NE(target, nullptr);
    IDirect3DTexture9* d3d = halves(0xFFFF0000u, 0xFF0000FFu);
    bindSource(d3d);

    LMUI_drawPass(target, nullptr);
    std::vector<uint32_t> pixels = read(target);
    ASSERT_EQ(pixels.size(), 64u * 64u);
    EXPECT_EQ(pixels[32 * 64 + 8] & 0xFFFFFF, 0xFF0000u);   // left half red
    EXPECT_EQ(pixels[32 * 64 + 56] & 0xFFFFFF, 0x0000FFu);  // right half blue

    // The right half only, with a left edge below 0 cut back: the whole target turns blue.
    const LMUI_SourceRect right{0.6f, -0.5f, 0.9f, 2.0f};
    LMUI_drawPass(target, &right);
    pixels = read(target);
    EXPECT_EQ(pixels[32 * 64 + 8] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(pixels[32 * 64 + 56] & 0xFFFFFF, 0x0000FFu);

    // A rectangle left of the source draws nothing.
    const LMUI_SourceRect outside{-2.0f, 0.0f, 1.0f, 1.0f};
    device->ColorFill(target->colour, nullptr, 0xFF00FF00u);
    LMUI_drawPass(target, &outside);
    EXPECT_EQ(read(target)[32 * 64 + 32], 0xFF00FF00u);
    d3d->Release();
    LMRT_destroy(target);
}

TEST_F(RenderTargets, SwitchedOffTheCopyPassOnlyClears) {
    LM_RenderTarget* target = make(LM_RT_COLOUR | LM_RT_TARGET_USAGE, 32, 32);
    ASSERT_NE(target, nullptr);
    IDirect3DTexture9* d3d = halves(0xFFFF0000u, 0xFFFF0000u);
    bindSource(d3d);
    LMUI_getDrawPassSwitches()->copy = 0;
    LMUI_drawPass(target, nullptr);
    EXPECT_EQ(read(target)[16 * 32 + 16] & 0xFFFFFF, 0u);
    LMUI_getDrawPassSwitches()->copy = 1;
    LMUI_getDrawPassSwitches()->deviceCopy = 0;
    LMUI_drawPass(target, nullptr);
    EXPECT_EQ(read(target)[16 * 32 + 16], 0xFFFFFFFFu);
    // Each pass ended its scene: another can begin.
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    LMUI_getDrawPassSwitches()->deviceCopy = 1;
    d3d->Release();
    LMRT_destroy(target);
}

}  // namespace
