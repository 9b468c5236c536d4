#include "lm/core/lm_lib.h"

#include "base/input/window.h"
#include "base/messages/message.h"
#include "base/system/app_info.h"
#include "base/system/debug.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "lm/bloom/lm_bloom.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_clock.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_locks.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_model_cache.h"
#include "lm/device/lm_api.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/device/lm_device_reset.h"
#include "lm/device/lm_render_target.h"
#include "lm/draw/lm_render.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_vdecl.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_texture_anim.h"
#include "lm/resources/lm_vshader.h"
#include "lm/shadow/lm_shadowmap.h"
#include "lm/state/lm_render_state.h"
#include "lm/text/lm_text_window.h"

#include <cstring>

namespace {

uint32_t g_open = 0;
uint32_t g_renderingEnabled = 0;
uint32_t g_noFrameYet = 0;
LM_Camera* g_defaultCamera = nullptr;
uint8_t g_visibility[LM_VISIBILITY_IDS] = {};
uint32_t g_mainThread = 0xFFFFFFFF;

uint32_t LMLIB_onFrameSync(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    LM_stepFrameClock();
    return 0;
}

const SYS_RENDERER_CALLBACK kCallbacks[SYS_RENDERER_SLOTS] = {
    nullptr, nullptr, LMSYS_videoModeCallback, LMRENDER_debugText, LMRENDER_debugRect, nullptr, nullptr};

}  // namespace

int LMLIB_open() {
    SYS_APPINFO* app = SYS_getAppInfo();
    if (!app->window) {
        HWND window = nullptr;
        if (WINDOW_registerClass(app->instance)) window = WINDOW_create(app->instance);
        if (!window) DEBUG_ABORT("LMLIB_open() Error creating PC Window!!!\n");
        app->window = window;
    }
    LM_createPool();
    g_noFrameYet = 1;
    LMRS_init();
    LMTEXANIM_install();
    // Database passes get their vertex declarations from their stream descriptions.
    LMMAT_setDeclarationBuilder(LMVDECL_buildPass);
    LM_initResources(LM_getResourceTypes());
    LMCACHE_create();
    LM_getSharedLoadLock();
    LM_createLoaderLock();
    LMD3D_Globals* g = LMD3D_getGlobals();
    g->backBufferRequest = D3DFMT_A8R8G8B8;
    g->depthRequest = D3DFMT_D24S8;
    if (LMAPI_initVideoMode() == -1) {
        // An engine that did not open gives materials loaded after it bare declarations, as a
        // closed one does: its builder would hand them declarations for a device never made.
        LMMAT_setDeclarationBuilder(nullptr);
        return 0;
    }
    LM_initTables();
    g_defaultCamera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 1000.0f, 0);
    std::memset(g_visibility, 0, sizeof(g_visibility));
    LM_resetFrameClock();
    MSG_addHandler("SYSMSG_FRAMESYNC", LMLIB_onFrameSync, 32);
    LMRENDER_initBuffers();
    LMSHADOWMAP_create();
    LMMOD_install();
    g_open = 1;
    LM_getEngineWords()->open = 1;
    g_renderingEnabled = 1;
    LM_setImmEnabled(1);
    return 1;
}

int LMLIB_close() {
    LMD3D_getGlobals()->screenCopy = 0;
    if (!g_noFrameYet) {
        LMRENDER_endFrame();
        g_noFrameYet = 1;
    }
    MSG_removeHandlerCallback("SYSMSG_FRAMESYNC", LMLIB_onFrameSync);
    LMRENDER_releaseBuffers();
    LMCAMERA_destroy(g_defaultCamera);
    g_defaultCamera = nullptr;
    // Models and lights give their buffers, render targets and textures back while the device
    // and the texture list still exist.
    LMBLOOM_release();
    LMSHADOWMAP_release();
    // Immediate mode keeps its sort list (made on first use even when it was never set up),
    // batch records and vertex buffers in the pool and on the device: all go before they do,
    // so that a reopened engine makes them anew instead of writing through stale pointers.
    LM_immShutdown();
    LM_shutdownTables();
    LMMOD_shutdownAll();
    // Device objects of records that die with the pool go back to the device first.
    for (uint16_t i = 0; LM_RenderTarget* target = LMRT_get(i); ++i) LMRT_releaseObjects(target);
    LMRT_forgetAll();
    while (LM_VShader* shader = LMVS_getList()) LMVS_release(shader);
    LMVS_forgetAll();
    while (LM_PShader* shader = LMPSHADER_getList()) {
        shader->references = 1;
        LMPSHADER_release(shader);
    }
    for (LM_Texture* texture = LMTEXTURE_getList(); texture; texture = texture->listNext) {
        if (texture->d3dTexture && texture->sourceKind == LM_TEXSOURCE_FILE) texture->d3dTexture->Release();
        texture->d3dTexture = nullptr;
    }
    LMTEXTURE_forgetAll();
    LMCACHE_destroy();
    LM_destroyResources(LM_getResourceTypes());
    // The builder was the engine's: materials loaded while it is closed get bare declarations.
    LMMAT_setDeclarationBuilder(nullptr);
    LMAPI_shutdown();
    // A reset asked for (a level load's end asks one) goes with the device it was for.
    LMD3D_setForceReset(0);
    LMD3D_destroyDeviceObject();
    LM_destroyLoaderLock();
    LM_destroyPool();
    g_open = 0;
    LM_getEngineWords()->open = 0;
    // The switches the open set go with it: a closed engine neither renders nor takes immediate
    // geometry, and callers that ask (model lighting, tracers) leave their models alone.
    g_renderingEnabled = 0;
    LM_setImmEnabled(0);
    return 1;
}

int LMLIB_isOpen() {
    return g_open ? 1 : 0;
}

uint32_t LMLIB_getRenderingEnabled() {
    return g_renderingEnabled;
}

void LMLIB_setRenderingEnabled(uint32_t enabled) {
    g_renderingEnabled = enabled;
}

uint32_t LMLIB_getNoFrameYet() {
    return g_noFrameYet;
}

void LMLIB_setNoFrameYet(uint32_t value) {
    g_noFrameYet = value;
}

LM_Camera* LMLIB_getDefaultCamera() {
    return g_defaultCamera;
}

uint8_t* LMLIB_getVisibilityIds() {
    return g_visibility;
}

void LMLIB_setMainThread(uint32_t threadId) {
    g_mainThread = threadId;
}

uint32_t LMLIB_getMainThread() {
    return g_mainThread;
}

const SYS_RENDERER_CALLBACK* LMLIB_getRendererCallbacks() {
    return kCallbacks;
}

int LMSYS_videoModeCallback(void* record) {
    auto* mode = static_cast<SYS_VIDEOMODE_VALUES*>(record);
    if (mode->modeFlags & SYS_VIDEO_ABORT_BOX) {
        mode->modeFlags &= ~SYS_VIDEO_FULL_SCREEN;
    } else {
        mode->modeFlags |= SYS_VIDEO_FULL_SCREEN;
    }
    return 1;
}

void LMRENDER_toDeviceCoordinates(float x, float y, float* outX, float* outY) {
    *outX = x * (1.0f / 640.0f) * 2.0f - 1.0f;
    *outY = -(y * (1.0f / 480.0f) * 2.0f - 1.0f);
}

int LMRENDER_debugText(void* request) {
    const auto* text = static_cast<const SYS_DEBUG_TEXT*>(request);
    float x, y;
    LMRENDER_toDeviceCoordinates(static_cast<float>(text->x), static_cast<float>(text->y), &x, &y);
    if (text->text) LMTEXTWIN_printAt(x, y, "%s", text->text);
    return 1;
}

int LMRENDER_debugRect(void* request) {
    const auto* rect = static_cast<const SYS_DEBUG_RECT*>(request);
    float left, top;
    LMRENDER_toDeviceCoordinates(static_cast<float>(rect->x), static_cast<float>(rect->y), &left, &top);
    const float right = left + static_cast<float>(rect->width) * (1.0f / 640.0f) * 2.0f;
    const float bottom = top - static_cast<float>(rect->height) * (1.0f / 480.0f) * 2.0f;
    auto channel = [rect](int shift) { return static_cast<float>((rect->colour >> shift) & 0xFF) * (1.0f / 255.0f); };
    const float red = channel(16), green = channel(8), blue = channel(0), alpha = channel(24);
    LM_immSetOverlayState();
    if (!LM_immBegin(LM_IMM_TRIANGLE_STRIP, 0, 4, 0, 0, static_cast<int32_t>(LM_IMM_DEBUG_KEY), nullptr, 0)) return 1;
    const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    for (const auto& corner : corners) {
        LM_immVertex3(corner[0], corner[1], 1.0f);
        LM_immColor(red, green, blue, alpha);
    }
    LM_immEnd();
    return 1;
}
