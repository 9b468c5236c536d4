// Lost device and reset through the device's lost-device simulation: the restore answers 0
// until the device can be reset, then 1 once; textures, render targets and vertex shaders come
// back with their counts; a screen-relative render target follows a new size; a failed reset
// is retried; the engine locks and the render-target registry.
#include "lm/device/lm_device_reset.h"
#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/memory/lock_record.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "base/system/startup.h"
#include "lib/byte_writer.h"
#include "lib/texture_file_writer.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_lib.h"
#include "lm/core/lm_locks.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/device/lm_render_target.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state.h"
#include "platform/kernel/platform_folders.h"
#include "platform/window/window.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lmtest;

// Gives a texture a default-pool Direct3D texture, which a reset must release and reload.
int makeDefaultPoolTexture(LM_Texture* texture) {
    IDirect3DTexture9* made = nullptr;
    if (LM_getDevice()->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &made, nullptr) != D3D_OK) {
        return 0;
    }
    texture->d3dTexture = made;
    return 1;
}

const D3DVERTEXELEMENT9 kPosition[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                       {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
const D3DVERTEXELEMENT9 kPositionColour[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                             {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                             {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};

// Sizes the engine's window by its client area and puts it back afterwards: the window outlives
// the engine, and the next test's device takes its size from it.
struct WindowSizer {
    explicit WindowSizer(HWND w) : window(w) {
        GetWindowRect(window, &outer);
        RECT client{};
        GetClientRect(window, &client);
        frameWidth = (outer.right - outer.left) - client.right;
        frameHeight = (outer.bottom - outer.top) - client.bottom;
    }
    ~WindowSizer() {
        ShowWindow(window, SW_RESTORE);
        MoveWindow(window, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, TRUE);
    }
    void clientSize(int width, int height) const {
        MoveWindow(window, outer.left, outer.top, width + frameWidth, height + frameHeight, TRUE);
    }
    HWND window;
    RECT outer{};
    int frameWidth = 0, frameHeight = 0;
};

class ResetTest : public EngineTest {
protected:
    void SetUp() override {
        // The reload finds "wall" as a 16 x 16 ".wim" file in the data root.
        startFileLayerOn(folder.path());
        const auto wall = tools::makeWimImage(tools::WimFormat::A8R8G8B8, 16, 16, false, 1,
                                              [](uint32_t, uint32_t, uint32_t) { return 0xFF00FF00u; });
        ASSERT_TRUE(tools::writeFile((folder / "wall.wim").string(), tools::writeWim({wall})));
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
        // A file texture outside the managed pool held three times.
        texture = LM_allocResourceOf<LM_Texture>(LM_KIND_TEXTURE);
        texture->sourceKind = LM_TEXSOURCE_FILE;
        texture->textureKind = LM_TEXKIND_2D;
        std::snprintf(texture->name, sizeof(texture->name), "%s", "wall");
        texture->nameHash = LM_hashTextureName("wall");
        ASSERT_EQ(makeDefaultPoolTexture(texture), 1);
        LMTEXTURE_link(texture);
        texture->references = 3;
        // And one in the managed pool, which a reset leaves alone.
        managed = LM_allocResourceOf<LM_Texture>(LM_KIND_TEXTURE);
        managed->sourceKind = LM_TEXSOURCE_FILE;
        managed->textureKind = LM_TEXKIND_2D;
        managed->nameHash = LM_hashTextureName("managed");  // the list holds one texture per name
        IDirect3DTexture9* d3dManaged = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &d3dManaged, nullptr), D3D_OK);
        managed->d3dTexture = d3dManaged;
        LMTEXTURE_link(managed);
        managed->references = 1;
        LM_RenderTargetDesc screenDesc{LM_RT_COLOUR | LM_RT_TARGET_USAGE | LM_RT_DEPTH,
                                       0.0f,
                                       LM_RT_SCREEN,
                                       LM_RT_HALF,
                                       D3DFMT_A8R8G8B8,
                                       D3DFMT_D24S8};
        screen = LMRT_createSingle(&screenDesc);
        ASSERT_NE(screen, nullptr);
        LM_RenderTargetDesc fixedDesc{
            LM_RT_COLOUR | LM_RT_TARGET_USAGE, 0.0f, 128, 128, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN};
        fixed = LMRT_createSingle(&fixedDesc);
        ASSERT_NE(fixed, nullptr);
        shader = LMVS_acquire(nullptr, kPosition);
        ASSERT_NE(shader, nullptr);
        ASSERT_EQ(LMVS_acquire(nullptr, kPosition), shader);
    }

    void TearDown() override {
        EngineTest::TearDown();
        stopFileLayer();
    }

    // A texture reloaded from its file shows the file's size (the record started at 0 x 0).
    bool reloaded() const { return texture->width == 16 && texture->d3dTexture != nullptr; }

    test_support::TempFolder folder;

    IDirect3DDevice9* device = nullptr;
    LM_Texture* texture = nullptr;
    LM_Texture* managed = nullptr;
    LM_RenderTarget* screen = nullptr;
    LM_RenderTarget* fixed = nullptr;
    LM_VShader* shader = nullptr;
};

TEST_F(ResetTest, AWorkingDeviceIsLeftAlone) {
    EXPECT_EQ(LMD3D_restoreDevice(), 0);
    EXPECT_FALSE(reloaded());
}

TEST_F(ResetTest, ALostDeviceIsRestoredOnceItCanBeResetWithEveryObjectAndCount) {
    IDirect3DBaseTexture9* managedBefore = managed->d3dTexture;
    D3D9SIM_loseDevice(device, 2);
    EXPECT_EQ(LMD3D_restoreDevice(), 0);
    EXPECT_EQ(LMD3D_restoreDevice(), 0);
    EXPECT_NE(texture->d3dTexture, nullptr);  // nothing released while the device is lost
    EXPECT_EQ(LMD3D_restoreDevice(), 1);
    EXPECT_EQ(LMD3D_restoreDevice(), 0);
    EXPECT_FALSE(D3D9SIM_isDeviceLost(device));

    EXPECT_TRUE(reloaded());
    EXPECT_EQ(texture->references, 3);
    EXPECT_NE(texture->d3dTexture, nullptr);
    EXPECT_EQ(LMTEXTURE_countWaiting(), 0u);
    EXPECT_EQ(managed->d3dTexture, managedBefore);
    ASSERT_NE(screen->texture, nullptr);
    EXPECT_NE(screen->colour, nullptr);
    EXPECT_NE(screen->depth, nullptr);
    EXPECT_EQ(screen->width, 320);
    EXPECT_EQ(screen->height, 120);
    EXPECT_NE(fixed->texture, nullptr);
    EXPECT_EQ(shader->references, 2);
    EXPECT_NE(shader->declaration, nullptr);
    EXPECT_EQ(LMVS_getList(), shader);
    EXPECT_NE(LM_getDepthSurface(), nullptr);
    EXPECT_EQ(LMD3D_getGlobals()->objectsValid, 1);
    EXPECT_EQ(LMRS_get()->world, &LMRS_get()->identity);  // the state cache was reset
}

TEST_F(ResetTest, AFailedResetIsReportedAndTriedAgainNextFrame) {
    // A default-pool object the engine does not know keeps the device from resetting.
    IDirect3DTexture9* stray = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &stray, nullptr), D3D_OK);
    D3D9SIM_loseDevice(device, 0);
    EXPECT_EQ(LMD3D_restoreDevice(), 0);
    EXPECT_FALSE(reloaded());  // nothing rebuilt on a device that is not reset
    EXPECT_EQ(texture->d3dTexture, nullptr);
    EXPECT_EQ(LMTEXTURE_countWaiting(), 1u);
    EXPECT_EQ(LMD3D_restoreDevice(), 0);
    EXPECT_EQ(LMTEXTURE_countWaiting(), 1u);  // released once, whatever the retries
    stray->Release();
    EXPECT_EQ(LMD3D_restoreDevice(), 1);
    EXPECT_TRUE(reloaded());
    EXPECT_NE(texture->d3dTexture, nullptr);
    EXPECT_EQ(texture->references, 3);
    EXPECT_NE(screen->texture, nullptr);
}

TEST_F(ResetTest, TheForcedResetWord) {
    LMD3D_setForceReset(1);
    EXPECT_EQ(LMD3D_restoreDevice(), 1);
    EXPECT_EQ(LMD3D_getForceReset(), 0);
    EXPECT_TRUE(reloaded());
    LMD3D_setForceReset(1);
    D3D9SIM_loseDevice(device, 1);
    EXPECT_EQ(LMD3D_restoreDevice(), 0);
    EXPECT_EQ(LMD3D_getForceReset(), 0);
    LMD3D_setForceReset(-1);
    EXPECT_EQ(LMD3D_restoreDevice(), 0);  // disabled, even with the device ready for a reset
    LMD3D_setForceReset(0);
    EXPECT_EQ(LMD3D_restoreDevice(), 1);
}

TEST_F(ResetTest, AScreenRelativeTargetFollowsAResizedWindow) {
    HWND window = LMD3D_getGlobals()->window;
    ASSERT_NE(window, nullptr);
    const WindowSizer sizer(window);
    sizer.clientSize(400, 300);
    SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
    mode.modeFlags |= SYS_VIDEO_REAPPLIED;  // the back buffer follows the client area
    SYS_setVideoMode(&mode);
    EXPECT_EQ(LMD3D_restoreDevice(), 1);
    EXPECT_EQ(LMD3D_getPresentParameters()->BackBufferWidth, 400u);
    EXPECT_EQ(LMD3D_getPresentParameters()->BackBufferHeight, 300u);
    EXPECT_EQ(screen->width, 400);
    EXPECT_EQ(screen->height, 150);
    EXPECT_EQ(fixed->width, 128);
    EXPECT_EQ(SYS_getVideoMode().width, 400);
    EXPECT_FALSE(SYS_getVideoModeFlags() & SYS_VIDEO_REAPPLIED);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    back->Release();
    EXPECT_EQ(desc.Width, 400u);
}

// The window-size tracker, frame by frame: a new client size is only marked; the back buffer
// follows once the size holds and the video mode agrees with it, with one reset; a minimise and
// the restore to the same size reset nothing, and the next real resize is still followed.
TEST_F(ResetTest, TheWindowSizeTrackerFollowsASizeThatHolds) {
    HWND window = LMD3D_getGlobals()->window;
    ASSERT_NE(window, nullptr);
    const WindowSizer sizer(window);
    enum class Step { Hold, Resize, Minimise, Restore };
    struct Row {
        const char* what;
        Step step;
        int width, height;  // the client size a resize asks for
        bool videoFollows;  // the window layer has taken the client size as the video mode's
        int reset;
        UINT backBufferWidth;
    };
    const Row rows[] = {
        {"steady", Step::Hold, 0, 0, false, 0, 320},
        {"resized", Step::Resize, 400, 300, false, 0, 320},
        {"held, the video mode still at the old size", Step::Hold, 0, 0, false, 0, 320},
        {"held, the video mode at the new size", Step::Hold, 0, 0, true, 1, 400},
        {"held again", Step::Hold, 0, 0, false, 0, 400},
        {"minimised", Step::Minimise, 0, 0, false, 0, 400},
        {"restored", Step::Restore, 0, 0, false, 0, 400},
        {"held after the restore", Step::Hold, 0, 0, false, 0, 400},
        {"resized once more", Step::Resize, 352, 288, true, 0, 400},
        {"held at that size", Step::Hold, 0, 0, false, 1, 352},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        switch (row.step) {
            case Step::Hold: break;
            case Step::Resize: sizer.clientSize(row.width, row.height); break;
            case Step::Minimise: ShowWindow(window, SW_MINIMIZE); break;
            case Step::Restore: ShowWindow(window, SW_RESTORE); break;
        }
        if (row.videoFollows) {
            RECT client{};
            GetClientRect(window, &client);
            SYS_setVideoModeSize(client.right, client.bottom);
        }
        EXPECT_EQ(LMD3D_restoreDevice(), row.reset);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        back->Release();
        EXPECT_EQ(desc.Width, row.backBufferWidth);
    }
    EXPECT_EQ(texture->references, 3);
}

// However large the window is made (a script's resize, a window manager's), its back buffer and
// depth surface are no larger than the largest picture the game draws, 7680 x 4320: one of
// 32767 x 32767 took gigabytes and was still allocating. The picture keeps its own shape (4:3)
// inside a window of any other, so the largest is 5760 x 4320.
TEST_F(ResetTest, AWindowLargerThanTheLargestPictureIsDrawnNoLargerThanIt) {
    HWND window = LMD3D_getGlobals()->window;
    ASSERT_NE(window, nullptr);
    const WindowSizer sizer(window);
    struct Row {
        int width, height;  // the window's client size
        UINT backW, backH;  // the back buffer's
    };
    const Row rows[] = {
        {1, 1, 1, 1},           {7680, 4320, 5760, 4320}, {7681, 4321, 5760, 4320}, {32767, 32767, 5760, 4320},
        {32767, 240, 320, 240}, {400, 300, 400, 300},     {320, 600, 320, 240},     {600, 240, 320, 240},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        sizer.clientSize(row.width, row.height);
        EXPECT_EQ(LMD3D_restoreDevice(), 0) << "marked";
        SYS_setVideoModeSize(row.width, row.height);
        ASSERT_EQ(LMD3D_restoreDevice(), 1) << "held, and the video mode agrees";
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        back->Release();
        EXPECT_EQ(desc.Width, row.backW);
        EXPECT_EQ(desc.Height, row.backH);
        ASSERT_NE(LM_getDepthSurface(), nullptr);
        LM_getDepthSurface()->GetDesc(&desc);
        EXPECT_EQ(desc.Width, row.backW);
        EXPECT_EQ(desc.Height, row.backH);
        EXPECT_EQ(screen->width, static_cast<int>(row.backW)) << "a screen-relative target follows the back buffer";
        // The views and the screen layouts are drawn at the picture's size; the window keeps its own.
        const SYS_VIDEOMODE* video = SYS_getVideoModeRecord();
        EXPECT_EQ(video->currentWidth, static_cast<int>(row.backW));
        EXPECT_EQ(video->currentHeight, static_cast<int>(row.backH));
        EXPECT_EQ(video->requestedWidth, row.width);
        EXPECT_EQ(video->requestedHeight, row.height);
    }
    EXPECT_EQ(texture->references, 3);
}

TEST_F(ResetTest, SwitchingToFullScreenAndBack) {
    // A display switch may move and size the window, which outlives the engine: the next test's
    // device must find it as this one did.
    const WindowSizer sizer(LMD3D_getGlobals()->window);
    SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
    mode.modeFlags |= SYS_VIDEO_FULL_SCREEN;
    SYS_setVideoMode(&mode);
    EXPECT_EQ(LMD3D_restoreDevice(), 1);
    EXPECT_FALSE(LMD3D_getPresentParameters()->Windowed);
    EXPECT_EQ(LMD3D_getGlobals()->fullScreen, 1u);
    EXPECT_NE(screen->texture, nullptr);
    mode = SYS_getVideoMode();
    mode.modeFlags &= ~SYS_VIDEO_FULL_SCREEN;
    SYS_setVideoMode(&mode);
    EXPECT_EQ(LMD3D_restoreDevice(), 1);
    EXPECT_TRUE(LMD3D_getPresentParameters()->Windowed);
    EXPECT_EQ(LMD3D_getGlobals()->fullScreen, 0u);
    EXPECT_EQ(texture->references, 3);
}

TEST_F(ResetTest, TheRegistryListsNewestFirst) {
    // Behind them the frame's own off-screen targets, made at the open.
    LM_RenderTarget* const older = LMRT_get(2);
    EXPECT_EQ(LMRT_get(0), fixed);
    EXPECT_EQ(LMRT_get(1), screen);
    EXPECT_NE(older, nullptr);
    EXPECT_NE(older, fixed);
    EXPECT_NE(older, screen);
    LMRT_destroy(fixed);
    fixed = nullptr;
    EXPECT_EQ(LMRT_get(0), screen);
    LMRT_unregister(reinterpret_cast<LM_RenderTarget*>(0x1234));  // unknown: ignored
    EXPECT_EQ(LMRT_get(0), screen);
    LMRT_destroy(screen);
    EXPECT_EQ(LMRT_get(0), older);
}

TEST_F(ResetTest, VertexShaderRecordsShareCodeBetweenDeclarations) {
    // A compiled vs_1_1 that only ends, written where the file layer finds it.
    const char* name = "lmcore_reset_test.vso";
    const DWORD tokens[] = {0xFFFE0101, 0x0000FFFF};
    const std::string path = (folder / name).string();
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(tokens, sizeof(tokens), 1, file);
    std::fclose(file);
    LM_VShader* first = LMVS_acquire(name, kPosition);
    LM_VShader* second = LMVS_acquire(name, kPositionColour);
    std::remove(path.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ASSERT_NE(first->code, nullptr);
    EXPECT_NE(first->shader, nullptr);
    EXPECT_EQ(second->codeSource, first);
    EXPECT_NE(second->shader, nullptr);
    EXPECT_EQ(first->references, 2);
    EXPECT_EQ(LMVS_acquire("LMCORE_RESET_TEST.VSO", kPositionColour), second);  // names compare without case
    EXPECT_EQ(second->references, 2);
    LMVS_release(second);
    LMVS_release(second);
    EXPECT_EQ(first->references, 1);
    // Shared code comes back after a reset too.
    LM_VShader* again = LMVS_acquire(name, kPositionColour);
    D3D9SIM_loseDevice(device, 0);
    EXPECT_EQ(LMD3D_restoreDevice(), 1);
    EXPECT_NE(again->shader, nullptr);
    EXPECT_NE(first->shader, nullptr);
    LMVS_release(again);
    LMVS_release(first);
}

// A loader thread makes and drops vertex declarations while the main thread resets the device
// again and again: each declaration is made and listed wholly before or after a reset, never
// during its release and rebuild, so every listed record holds its device object after each reset.
TEST_F(ResetTest, DeclarationsMadeOnALoaderThreadNeverMeetAReset) {
    std::atomic<bool> stop{false};
    std::thread loader([&stop] {
        D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
        for (uint16_t round = 0; !stop.load(); ++round) {
            // A new declaration each round (a colour at another offset) and an old one dropped.
            elements[1].Offset = static_cast<WORD>(12 + 4 * (round % 8));
            LM_VShader* made = LMVS_acquire(nullptr, elements);
            if (made) LMVS_release(made);
        }
    });
    for (int reset = 0; reset < 40; ++reset) {
        ASSERT_EQ(LMD3D_resetDevice(), D3D_OK);
        LM_lock();
        for (LM_VShader* shader = LMVS_getList(); shader; shader = shader->next) {
            EXPECT_NE(shader->declaration, nullptr) << "reset " << reset;
        }
        LM_unlock();
    }
    stop = true;
    loader.join();
}

TEST(LmLocks, TheSharedLockIsMadeOnceWhateverThreadAsksFirst) {
    std::atomic<LOCK_RECORD*> seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i) threads[i] = std::thread([&seen, i] { seen[i] = LM_getSharedLoadLock(); });
    for (std::thread& t : threads) t.join();
    for (auto& s : seen) EXPECT_EQ(s.load(), LM_getSharedLoadLock());
    LM_createLoaderLock();
    LM_lock();
    std::atomic<int> taken{-1};
    std::thread other([&] { taken = LOCK_tryEnter(LM_getLoaderLock()); });
    other.join();
    EXPECT_EQ(taken.load(), 0);
    LM_unlock();
    LM_destroyLoaderLock();
}

// The system's shut-down frees every lock record and the next start-up hands the slots out
// again: the engine's locks must be records of the new list, not the slots another holder
// now owns (the second open used to wait for ever on a lock its own thread held).
class LmLocksAcrossShutdown : public EngineTest {};

TEST_F(LmLocksAcrossShutdown, AnEngineOpenedAgainAfterTheSystemRestartedTakesLocksOfItsOwn) {
    const auto restartSystem = [] {
        SYS_sendShutdown();
        SYS_init();
        SYS_setRenderer("Lumora Engine", LMLIB_getRendererCallbacks());
        setMode(320, 240, 32, true);
    };
    restartSystem();  // a fresh lock list: the engine's records lie in its first storage
    ASSERT_EQ(LMLIB_open(), 1);
    LOCK_RECORD* before = LM_getSharedLoadLock();
    ASSERT_NE(before, nullptr);
    LMLIB_close();
    SYS_sendShutdown();
    EXPECT_EQ(LOCK_countTaken(), 0u);
    restartSystem();
    // Every record of the list's first storage goes to someone else, the slot the old lock sat in
    // among them.
    std::vector<LOCK_RECORD*> others;
    for (int i = 0; i < 48; ++i) others.push_back(LOCK_create());
    EXPECT_NE(std::find(others.begin(), others.end(), before), others.end()) << "the old slot is handed out again";
    const uint32_t takenByOthers = LOCK_countTaken();
    ASSERT_EQ(LMLIB_open(), 1);
    LOCK_RECORD* shared = LM_getSharedLoadLock();
    LOCK_RECORD* loader = LM_getLoaderLock();
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(loader, nullptr);
    for (LOCK_RECORD* other : others) {
        EXPECT_NE(shared, other);
        EXPECT_NE(loader, other);
    }
    EXPECT_GT(LOCK_countTaken(), takenByOthers);
    // The locks work: held here, another thread cannot take either, and once left it can.
    LM_lock();
    std::atomic<int> sharedTaken{-1}, loaderTaken{-1};
    std::thread([&] {
        sharedTaken = LOCK_tryEnter(shared);
        loaderTaken = LOCK_tryEnter(loader);
    }).join();
    EXPECT_EQ(sharedTaken.load(), 0);
    EXPECT_EQ(loaderTaken.load(), 0);
    LM_unlock();
    std::thread([&] {
        sharedTaken = LOCK_tryEnter(shared);
        if (sharedTaken) LOCK_leave(shared);
    }).join();
    EXPECT_NE(sharedTaken.load(), 0);
    LMLIB_close();
    for (LOCK_RECORD* other : others) LOCK_delete(other);
}

}  // namespace
