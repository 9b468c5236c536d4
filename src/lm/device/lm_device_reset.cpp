#include "lm/device/lm_device_reset.h"

#include "base/memory/lock_record.h"
#include "base/system/settings.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_locks.h"
#include "lm/device/lm_api.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/device/lm_render_target.h"
#include "lm/draw/lm_render.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state.h"
#include "platform/window/window.h"

#include <algorithm>

namespace {

int32_t g_forceReset = 0;
uint32_t g_resolutionPending = 0;
uint32_t g_pendingWidth = 0, g_pendingHeight = 0;
RECT g_viewport{};
RECT g_client{};
RECT g_previousClient{};
RECT g_savedClient{};
uint8_t g_resizeMarked = 0;
uint8_t g_minimised = 0;
uint8_t g_restorePending = 0;

RECT clientRect() {
    RECT r{};
    HWND window = LMD3D_getGlobals()->window;
    if (window) {
        GetClientRect(window, &r);
    } else {
        const D3DPRESENT_PARAMETERS& p = LMD3D_getGlobals()->present;
        r = RECT{0, 0, static_cast<LONG>(p.BackBufferWidth), static_cast<LONG>(p.BackBufferHeight)};
    }
    return r;
}

bool sameSize(const RECT& a, const RECT& b) {
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

void releaseDeviceObjects() {
    LMD3D_getGlobals()->objectsValid = 0;
    LMRENDER_releaseDeviceSurfaces();
    LMTEXTURE_releaseForReset();
    for (uint16_t i = 0; LM_RenderTarget* target = LMRT_get(i); ++i) LMRT_releaseObjects(target);
    LMVS_releaseAllObjects();
    if (IDirect3DSurface9* depth = LM_getDepthSurface()) depth->Release();
    LM_setDepthSurface(nullptr);
}

void rebuildDeviceObjects() {
    LMTEXTURE_reloadAll();
    // Screen-relative targets follow the display format and the new back-buffer size.
    const D3DFORMAT display = LMD3D_getDisplayFormat();
    if (display != D3DFMT_UNKNOWN) LMD3D_setBackBufferFormat(display);
    for (uint16_t i = 0; LM_RenderTarget* target = LMRT_get(i); ++i) LMRT_createObjects(target);
    LMVS_rebuildAllObjects();
    LMD3D_createDepthStencil(LMD3D_getGlobals()->depthFormat);
    LMD3D_getGlobals()->objectsValid = 1;
    // A reset puts every device state back to the device's defaults, the engine material and the
    // lighting's colour sources too: the engine's defaults go again, in the start-up's order (a
    // lit model would otherwise take its diffuse colour from its vertices).
    LMAPI_setDefaultStates();
    LMD3D_setDefaultStates();
    LMRENDER_takeDeviceSurfaces();
}

// Release, a new present-parameter set with a reset (tried twice), rebuild.
int switchDisplay(int windowed) {
    LMD3D_lockDevice();
    releaseDeviceObjects();
    g_viewport = clientRect();
    HWND window = LMD3D_getGlobals()->window;
    HRESULT result = LMD3D_switchDisplayMode(window, windowed);
    if (result != S_OK) result = LMD3D_switchDisplayMode(window, windowed);
    if (result == S_OK) {
        rebuildDeviceObjects();
        LM_resetStateCache();
    }
    LMD3D_unlockDevice();
    return result == S_OK ? 1 : 0;
}

bool emptyRect(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The window-size tracker, windowed only: a new client size is first only marked, and the back
// buffer follows once the size has held for a frame and the video mode agrees with it, so a
// window being dragged is not reset every frame. A minimise and the restore after it come back
// to the same size: the mark they leave is dropped without a reset. 1 when it reset the device.
int trackWindowSize() {
    LMD3D_Globals* g = LMD3D_getGlobals();
    if (!g->present.Windowed || !g->window) return 0;
    g_client = clientRect();
    if (emptyRect(g_client)) {
        if (emptyRect(g_savedClient)) g_savedClient = g_previousClient;
        g_minimised = 1;
    }
    if (!sameSize(g_client, g_previousClient)) {
        if (!g_resizeMarked) {
            g_viewport = g_previousClient;
            g_resizeMarked = 1;
        }
        return 0;
    }
    if (!g_resizeMarked) {
        // A size message that changed nothing (a window shown at the size it has) leaves the
        // window's size as the video mode's current one; the picture drawn is still the back
        // buffer fitted inside it, and the screen layouts and the pointer read that size.
        const SYS_VIDEOMODE* video = SYS_getVideoModeRecord();
        if (!emptyRect(g_client) && (video->currentWidth != static_cast<LONG>(g->present.BackBufferWidth) ||
                                     video->currentHeight != static_cast<LONG>(g->present.BackBufferHeight)))
            SYS_setVideoModePicture(static_cast<int32_t>(g->present.BackBufferWidth),
                                    static_cast<int32_t>(g->present.BackBufferHeight));
        return 0;
    }
    if (g_minimised) {
        g_savedClient = RECT{};
        g_minimised = 0;
        g_resizeMarked = 0;
        return 0;
    }
    const LONG width = g_client.right - g_client.left, height = g_client.bottom - g_client.top;
    g->present.BackBufferWidth = static_cast<UINT>(width);
    g->present.BackBufferHeight = static_cast<UINT>(height);
    LMD3D_fitBackBuffer(&g->present.BackBufferWidth, &g->present.BackBufferHeight);
    const SYS_VIDEOMODE* video = SYS_getVideoModeRecord();
    if (video->currentWidth != width || video->currentHeight != height) return 0;
    LMD3D_resetDevice();
    // The window keeps the size it was given; what is drawn is the picture fitted inside it.
    SYS_setVideoModePicture(static_cast<int32_t>(g->present.BackBufferWidth),
                            static_cast<int32_t>(g->present.BackBufferHeight));
    g_resizeMarked = 0;
    return 1;
}

// The display switches after the tracker, in their order; 1 when one ran.
int runDisplaySwitches() {
    LMD3D_Globals* g = LMD3D_getGlobals();
    SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
    if (mode.modeFlags & SYS_VIDEO_REAPPLIED) {
        mode.modeFlags &= ~SYS_VIDEO_REAPPLIED;
        const RECT client = clientRect();
        mode.width = client.right - client.left;
        mode.height = client.bottom - client.top;
        SYS_setVideoMode(&mode);
        return switchDisplay(g->present.Windowed ? 1 : 0);
    }
    int ran = 0;
    const int wishedWindowed = (mode.modeFlags & SYS_VIDEO_FULL_SCREEN) ? 0 : 1;
    if (wishedWindowed != (g->present.Windowed ? 1 : 0)) {
        ran = switchDisplay(wishedWindowed);
        if (wishedWindowed) {
            g_viewport = g_savedClient;
            if (g->fullScreen) {
                g->fullScreen = 0;
                if (g->window) ShowWindow(g->window, SW_SHOWNORMAL);
            }
        }
    }
    if (g_resolutionPending) {
        ran |= switchDisplay(g->present.Windowed ? 1 : 0);
        g_resolutionPending = 0;
    }
    return ran;
}

}  // namespace

void LMD3D_lockDevice() {
    LOCK_enter(LM_getSharedLoadLock());
}

void LMD3D_unlockDevice() {
    LOCK_leave(LM_getSharedLoadLock());
}

void LMD3D_setForceReset(int32_t value) {
    g_forceReset = value;
}

int32_t LMD3D_getForceReset() {
    return g_forceReset;
}

void LMD3D_requestResolutionChange(uint32_t width, uint32_t height) {
    g_pendingWidth = width;
    g_pendingHeight = height;
    g_resolutionPending = 1;
}

void LMD3D_pendingResolution(uint32_t* width, uint32_t* height) {
    if (!g_resolutionPending) return;
    *width = g_pendingWidth;
    *height = g_pendingHeight;
}

RECT LMD3D_getViewportRect() {
    return g_viewport;
}

int LMD3D_windowSizeChanged() {
    HWND window = LMD3D_getGlobals()->window;
    if (!window) return 0;
    RECT client{};
    GetClientRect(window, &client);
    const LM_D3DDevice* object = LMD3D_getDeviceObject();
    const RECT stored = object ? object->savedClient : RECT{};
    if (client.right - client.left > 0 && client.bottom - client.top > 0) return sameSize(client, stored) ? 0 : 1;
    if (g_savedClient.left == 0 && g_savedClient.top == 0 && g_savedClient.right == 0 && g_savedClient.bottom == 0) {
        g_savedClient = stored;
        g_restorePending = 1;
    }
    return 0;
}

HRESULT LMD3D_resetDevice() {
    // Both locks in their one order, the shared one first: releasing the render targets takes
    // them again (LM_lock), and a window resize comes here without the shared lock held, so
    // taking the loader lock alone first would invert the order the loader thread keeps.
    LM_lock();
    releaseDeviceObjects();
    IDirect3DDevice9* device = LM_getDevice();
    HRESULT result = device ? device->Reset(&LMD3D_getGlobals()->present) : E_FAIL;
    // A device that is still lost keeps everything released until a reset succeeds.
    if (result == D3D_OK) rebuildDeviceObjects();
    LM_unlock();
    return result;
}

int LMD3D_restoreDevice() {
    if (g_forceReset < 0) return 0;
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) return 0;
    // A new device was made at the client size it found: the tracker starts from there. The
    // device's number, not its address, tells a new one: a device made after a close may take
    // the old one's address, and the old one's sizes would read as a resize to follow.
    static uint32_t tracked = 0;
    if (LMD3D_deviceSerial() != tracked) {
        tracked = LMD3D_deviceSerial();
        // Its back buffer was fitted to the client it found: a client it no longer fits (the window
        // changed since it was made) is followed as a resize.
        const D3DPRESENT_PARAMETERS& made = LMD3D_getGlobals()->present;
        g_client = clientRect();
        UINT fittedWidth = static_cast<UINT>(std::max<LONG>(0, g_client.right - g_client.left));
        UINT fittedHeight = static_cast<UINT>(std::max<LONG>(0, g_client.bottom - g_client.top));
        LMD3D_fitBackBuffer(&fittedWidth, &fittedHeight);
        if (!made.Windowed || fittedWidth != made.BackBufferWidth || fittedHeight != made.BackBufferHeight)
            g_client = RECT{0, 0, static_cast<LONG>(made.BackBufferWidth), static_cast<LONG>(made.BackBufferHeight)};
        g_savedClient = RECT{};
        g_resizeMarked = g_minimised = 0;
    }
    g_previousClient = g_client;
    // A switch leaves the device as its reset left it; a device lost meanwhile is still found
    // below and waits for its own reset.
    int reset = trackWindowSize();
    reset |= runDisplaySwitches();
    const HRESULT level = device->TestCooperativeLevel();
    if (g_forceReset == 0) {
        if (level != D3DERR_DEVICENOTRESET) return reset;
    } else if (level == D3DERR_DEVICELOST) {
        g_forceReset = 0;
        return reset;
    }
    LMD3D_lockDevice();
    g_forceReset = 0;
    LMD3D_Globals* g = LMD3D_getGlobals();
    if (g->present.Windowed) {
        LM_D3DDevice* object = LMD3D_getDeviceObject();
        D3DDISPLAYMODE display{};
        if (!object || !object->direct3d || object->direct3d->GetAdapterDisplayMode(0, &display) != D3D_OK) {
            LMD3D_unlockDevice();
            return reset;
        }
        LMD3D_setBackBufferFormat(display.Format);
    }
    g_viewport = clientRect();
    if (LMD3D_resetDevice() != D3D_OK) {
        LMD3D_unlockDevice();
        return reset;
    }
    LM_resetStateCache();
    LMD3D_unlockDevice();
    return 1;
}
