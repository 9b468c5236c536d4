// The frame, its targets and the shared drawing operations.
#include "lm/draw/lm_render.h"

#include "base/system/settings.h"
#include "base/text/name_hash.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_lib.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/device/lm_render_target.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"

#include <cstring>

namespace {

// Off-screen targets and the roles the frame gives them. The frame and other targets are the
// draw path's own records: they borrow the surfaces of whichever target plays the role, so the
// registered targets keep their own objects across device resets.
struct FrameBuffers {
    // The two registered targets are owned here: LMRENDER_createBuffers makes them and
    // LMRENDER_releaseBuffers destroys them.
    LM_RenderTarget* front;  // "frontBuffer": pair A
    LM_RenderTarget* back;   // "backBuffer": pair B
    LM_Texture* frontTexture;
    LM_Texture* backTexture;
    // In off-screen mode this flips between 1 and 2 with each prepared frame; 0 means there are no
    // pairs to draw into.
    int currentPair;  // 0 none, 1 A, 2 B
    LM_RenderTarget frameTarget;
    LM_RenderTarget otherTarget;
    // Aliases of backTexture and frontTexture, not records of their own. They stay with their role
    // while the pairs swap, so the record named "backBuffer" can be showing pair A's texture.
    LM_Texture* frameTexture;
    LM_Texture* otherTexture;
    // References taken from the device for the open frame; giveBackKeptSurfaces releases them.
    IDirect3DSurface9* keptBackBuffer;
    IDirect3DSurface9* keptDepth;
    // Set once the targets and textures exist; `initialised` follows when the roles have been
    // handed out as well.
    uint32_t created;
    uint32_t initialised;
    uint32_t frameOpen;  // from LMRENDER_beginFrame to LMRENDER_endFrame
};

FrameBuffers g_buffers;

// The filter quad and the border outline keep the geometry of their first call.
struct FilterVertex {
    // Four coordinate sets per vertex, one for each tap of the filter: 16 + 32 = 48 bytes, as the
    // D3DFVF_TEX4 format expects.
    float x, y, z, rhw;
    float uv[4][2];
};
FilterVertex g_filterQuad[4];
bool g_filterQuadBuilt = false;
// The far edge of the outline in pixels, replaced on the first call of LMRS_drawBorder.
float g_borderFar = 255.0f;
bool g_borderSized = false;

LM_RenderState& drawState() {
    return *LMRS_get();
}

IDirect3DDevice9* drawDevice() {
    return LM_getDevice();
}

// A texture record showing a target's colour texture; without a target (its objects could not
// be made) an empty record keeps the role's texture pointer valid.
LM_Texture* textureFor(const char* name, LM_RenderTarget* target) {
    if (target) return LMTEXTURE_createProcedural(name, target);
    LM_Texture* texture = LM_allocResourceOf<LM_Texture>(LM_KIND_TEXTURE);
    std::strncpy(texture->name, name, LM_TEXTURE_NAME_SIZE - 1);
    texture->nameHash = LM_hashTextureName(name);
    texture->sourceKind = LM_TEXSOURCE_PROCEDURAL;
    texture->textureKind = LM_TEXKIND_2D;
    return texture;
}

void dropTexture(LM_Texture*& texture) {
    LMTEXTURE_destroy(texture);
    texture = nullptr;
}

LM_RenderTarget* pairTarget(int pair) {
    return pair == 1 ? g_buffers.front : pair == 2 ? g_buffers.back : nullptr;
}

// A role record takes a target's objects; its texture record shows them.
void playRole(LM_RenderTarget* role, const LM_RenderTarget* target, LM_Texture* texture) {
    // The copy below replaces the whole record, but the role's depth surface is the frame's and
    // not the target's, so it is carried across.
    IDirect3DSurface9* depth = role->depth;
    *role = target ? *target : LM_RenderTarget{};
    // The copied pointers are borrowed without extra references: a role must be emptied or played
    // again before its target's objects are released.
    role->depth = depth;
    role->textureRecord = texture;
    if (texture) {
        // With no target the role is empty, so its texture record shows nothing and has size 0.
        texture->d3dTexture = role->texture;
        texture->width = texture->imageWidth = role->width;
        texture->height = texture->imageHeight = role->height;
    }
}

// The state cache holds raw copies of the roles' texture pointers, so this has to run after a
// change of roles or it would keep stale ones.
void syncStateRoles() {
    LM_RenderState& rs = drawState();
    rs.frameTarget = g_buffers.initialised ? &g_buffers.frameTarget : nullptr;
    rs.frameTexture = g_buffers.initialised ? g_buffers.frameTarget.texture : nullptr;
    rs.otherFrameTarget = g_buffers.initialised ? &g_buffers.otherTarget : nullptr;
    rs.otherFrameTexture = g_buffers.initialised ? g_buffers.otherTarget.texture : nullptr;
}

void giveBackKeptSurfaces() {
    if (g_buffers.keptBackBuffer) g_buffers.keptBackBuffer->Release();
    if (g_buffers.keptDepth) g_buffers.keptDepth->Release();
    g_buffers.keptBackBuffer = nullptr;
    g_buffers.keptDepth = nullptr;
}

// The open frame draws into the device's back buffer and depth surface (one reference each,
// given back when the frame ends), or in off-screen mode into the current pair's surface.
void takeFrameSurfaces(IDirect3DDevice9* d) {
    // A reset in mid-frame comes here again, so earlier references are dropped before new ones
    // overwrite them.
    giveBackKeptSurfaces();
    d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &g_buffers.keptBackBuffer);
    d->GetDepthStencilSurface(&g_buffers.keptDepth);
    if (!g_buffers.initialised) return;
    g_buffers.frameTarget.colour = g_buffers.keptBackBuffer;
    g_buffers.frameTarget.depth = g_buffers.keptDepth;
    // Off-screen mode replaces just the colour surface; the depth surface is still the device's,
    // shared by both pairs.
    if (LMRS_getFrameMode() == 1) g_buffers.frameTarget.colour = LMRENDER_getFrameSurface();
}

// The cache's target rule: a change records the target, forgets the viewport and binds it.
void makeTargetCurrent(LM_RenderTarget* target) {
    LM_RenderState& rs = drawState();
    // Targets are compared by address alone. Swapping the surfaces inside a record that is already
    // current does not bind them.
    if (rs.target == target) return;
    rs.target = target;
    rs.viewport = nullptr;
    LMRS_setRenderTarget(target, nullptr, nullptr);
}

void dropRecordedTarget() {
    LM_RenderState& rs = drawState();
    if (!rs.target) return;
    rs.target = nullptr;
    rs.viewport = nullptr;
    LMRS_setRenderTarget(nullptr, nullptr, nullptr);
}

// The fraction is cut off, so 0.5 gives 127 and 1.0 gives 255. Values outside 0 to 1 wrap instead
// of clamping: 1.1 comes to 280 and is kept as 24.
uint32_t colourByte(float value) {
    return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFF;
}

void setStage(uint8_t stage, LMRS_StageStateIndex index, uint32_t value) {
    LMRS_setStageState(stage, index, value);
}

}  // namespace

// --- Off-screen targets ----------------------------------------------------------------------

void LMRENDER_createBuffers() {
    // If the front target could not be made last time, the call clears up and tries again.
    if (g_buffers.created && g_buffers.front) return;
    LMRENDER_releaseBuffers();
    // A descriptor of its own for each: the creation writes the screen size over the codes, and
    // both targets must stay screen-sized across resets.
    auto screenSized = [] {
        const LMD3D_Globals* globals = LMD3D_getGlobals();
        LM_RenderTargetDesc desc{};
        // 13 is LM_RT_COLOUR + LM_RT_KEEP_CLEAR + LM_RT_TARGET_USAGE (1 + 4 + 8). Without
        // LM_RT_DEPTH no depth texture is made, as the frame uses the device's depth surface.
        desc.flags = 13;
        desc.width = LM_RT_SCREEN;
        desc.height = LM_RT_SCREEN;
        desc.colourFormat = globals->present.BackBufferFormat;
        desc.depthFormat = globals->depthFormat;
        return LMRT_createSingle(&desc);
    };
    g_buffers.front = screenSized();
    g_buffers.frontTexture = textureFor("frontBuffer", g_buffers.front);
    g_buffers.back = screenSized();
    // Cameras drawing into the frame targets see the display's aspect, not the targets' own.
    for (LM_RenderTarget* target : {g_buffers.front, g_buffers.back}) {
        if (target) target->aspect = SYS_getVideoModeRecord()->value;
    }
    g_buffers.backTexture = textureFor("backBuffer", g_buffers.back);
    if (IDirect3DDevice9* d = drawDevice()) {
        for (LM_RenderTarget* target : {g_buffers.front, g_buffers.back}) {
            if (!target) continue;
            // Clear works on the bound target, so each one is bound in turn; a new texture's
            // contents are undefined until then.
            d->SetRenderTarget(0, target->colour);
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        }
    }
    g_buffers.created = 1;
}

void LMRENDER_initBuffers() {
    if (g_buffers.initialised) return;
    LMRENDER_createBuffers();
    g_buffers.frameTarget = LM_RenderTarget{};
    g_buffers.otherTarget = LM_RenderTarget{};
    g_buffers.frameTexture = g_buffers.backTexture;
    g_buffers.otherTexture = g_buffers.frontTexture;
    playRole(&g_buffers.frameTarget, g_buffers.back, nullptr);
    playRole(&g_buffers.otherTarget, g_buffers.front, nullptr);
    // The frame role starts on pair B although this says A: the first off-screen frame flips 1 to
    // 2 before it draws, and so lands on B.
    g_buffers.currentPair = 1;
    g_buffers.initialised = 1;
    syncStateRoles();
}

void LMRENDER_releaseBuffers() {
    LM_RenderState& rs = drawState();
    // A role that is still bound must not outlive its surfaces.
    if (rs.target == &g_buffers.frameTarget || rs.target == &g_buffers.otherTarget || rs.target == g_buffers.front ||
        rs.target == g_buffers.back) {
        rs.target = nullptr;
        rs.viewport = nullptr;
    }
    for (LM_RenderTarget** target : {&g_buffers.front, &g_buffers.back}) {
        // Targets go before textures: LMRT_destroy clears a target's link to its record, so the
        // record is not left pointing at freed memory.
        LMRT_destroy(*target);
        *target = nullptr;
    }
    dropTexture(g_buffers.frontTexture);
    dropTexture(g_buffers.backTexture);
    // These were aliases of the two textures just destroyed, so they are cleared and not destroyed
    // again.
    g_buffers.frameTexture = nullptr;
    g_buffers.otherTexture = nullptr;
    // The roles' surfaces were borrowed, so the records are emptied without releasing anything.
    g_buffers.frameTarget = LM_RenderTarget{};
    g_buffers.otherTarget = LM_RenderTarget{};
    g_buffers.currentPair = 0;
    g_buffers.created = 0;
    g_buffers.initialised = 0;
    // The filter quad and the border outline are sized by their first call: a reopened engine's
    // shadow maps may have another size.
    g_filterQuadBuilt = false;
    g_borderSized = false;
    LMRENDER_releasePassShaders();
    // With `initialised` at 0 this clears the cache's role pointers.
    syncStateRoles();
}

void LMRENDER_destroyBuffers() {
    LMRENDER_releaseBuffers();
}

LM_RenderTarget* LMRENDER_getFrameTarget() {
    return g_buffers.initialised ? &g_buffers.frameTarget : nullptr;
}

LM_RenderTarget* LMRENDER_getOtherTarget() {
    return g_buffers.initialised ? &g_buffers.otherTarget : nullptr;
}

LM_Texture* LMRENDER_getFrameTexture() {
    return g_buffers.frameTexture;
}

LM_Texture* LMRENDER_getOtherTexture() {
    return g_buffers.otherTexture;
}

// Returns a texture holding the frame's picture. Off-screen mode already draws into it; otherwise
// the device's back buffer is copied into the "backBuffer" target first. Null means there is no
// picture to show.
LM_Texture* LMRENDER_captureFrameTexture() {
    if (!g_buffers.initialised || !g_buffers.frameTexture) return nullptr;
    if (LMRS_getFrameMode() == 1) return g_buffers.frameTexture;
    // The frame texture shows the "backBuffer" target, which nothing draws into in this mode.
    IDirect3DDevice9* d = drawDevice();
    if (!d || !g_buffers.back || !g_buffers.back->colour) return nullptr;
    IDirect3DSurface9* shown = nullptr;
    if (d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &shown) != D3D_OK || !shown) return nullptr;
    const HRESULT copied = d->StretchRect(shown, nullptr, g_buffers.back->colour, nullptr, D3DTEXF_NONE);
    // GetBackBuffer added a reference, which goes whether or not the copy worked.
    shown->Release();
    return copied == D3D_OK ? g_buffers.frameTexture : nullptr;
}

// The surface is borrowed from the current pair's target, so the caller does not release it.
IDirect3DSurface9* LMRENDER_getFrameSurface() {
    const LM_RenderTarget* target = pairTarget(g_buffers.currentPair);
    return target ? target->colour : nullptr;
}

// --- The frame -------------------------------------------------------------------------------

void LMRENDER_prepareFrameBuffers() {
    if (!g_buffers.initialised) return;
    if (LMRS_getFrameMode() == 1 && g_buffers.currentPair) {
        // Going from pair 2 to pair 1 makes A the frame and B the other, so the other role shows
        // the picture drawn in the frame before.
        g_buffers.currentPair = g_buffers.currentPair == 1 ? 2 : 1;
        const int other = g_buffers.currentPair == 1 ? 2 : 1;
        playRole(&g_buffers.frameTarget, pairTarget(g_buffers.currentPair), g_buffers.frameTexture);
        playRole(&g_buffers.otherTarget, pairTarget(other), g_buffers.otherTexture);
    } else {
        // In direct mode the pairs do not swap. The front target plays the other role and is wiped
        // to white each frame.
        playRole(&g_buffers.otherTarget, g_buffers.front, g_buffers.otherTexture);
        if (g_buffers.front) {
            makeTargetCurrent(g_buffers.front);
            if (IDirect3DDevice9* d = drawDevice()) d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
        }
        // The front target was bound just for the clear, so the record goes back to no target.
        dropRecordedTarget();
    }
    syncStateRoles();
}

void LMRENDER_beginFrame() {
    LMRENDER_prepareFrameBuffers();
    IDirect3DDevice9* d = drawDevice();
    if (!d) return;
    // This follows the role change, because playRole copies the target's own colour surface into
    // the frame role and would overwrite the back buffer put there.
    takeFrameSurfaces(d);
    // While this is set, LMRENDER_takeDeviceSurfaces fetches the surfaces again after a reset.
    g_buffers.frameOpen = 1;
}

void LMRENDER_endFrame() {
    LM_RenderState& rs = drawState();
    // The copy draws into the kept back buffer, so it has to come before the references are given
    // back below.
    if (LMRS_getFrameMode() == 1) LMRENDER_copyToBackBuffer();
    // Unbinding all stages keeps a texture from still being read when a later frame draws into it.
    for (uint8_t stage = 0; stage < LMRS_STAGES; ++stage) LMRS_setTexture(nullptr, stage);
    if (rs.indices || rs.indexWord) LMRS_setIndices(nullptr, 0);
    LM_RenderTarget* frame = LMRENDER_getFrameTarget();
    if (rs.target != frame) {
        rs.target = frame;
        rs.viewport = nullptr;
        LMRS_setRenderTarget(frame, nullptr, nullptr);
    }
    // Reached with a viewport just when the target was already the frame target; a target change
    // above has cleared it.
    if (rs.viewport) {
        rs.viewport = nullptr;
        LMRS_setRenderTarget(rs.target, nullptr, nullptr);
    }
    // The frame target's surfaces are the kept ones: they go with the frame.
    g_buffers.frameTarget.colour = nullptr;
    g_buffers.frameTarget.depth = nullptr;
    giveBackKeptSurfaces();
    g_buffers.frameOpen = 0;
    // Present comes last, when the frame's surface references are gone and the frame counts as
    // closed.
    if (IDirect3DDevice9* d = drawDevice()) d->Present(nullptr, nullptr, nullptr, nullptr);
}

void LMRENDER_releaseDeviceSurfaces() {
    // The back-buffer reference of an open frame would also keep the device from resetting.
    giveBackKeptSurfaces();
    // The pointers in the roles are borrowed, so they are nulled without a Release. The sizes stay
    // until LMRENDER_takeDeviceSurfaces plays the roles again.
    for (LM_RenderTarget* role : {&g_buffers.frameTarget, &g_buffers.otherTarget}) {
        role->colour = nullptr;
        role->depth = nullptr;
        role->texture = nullptr;
        role->depthTexture = nullptr;
    }
    syncStateRoles();
}

void LMRENDER_takeDeviceSurfaces() {
    if (g_buffers.initialised) {
        if (LMRS_getFrameMode() == 1 && g_buffers.currentPair) {
            // Unlike LMRENDER_prepareFrameBuffers, this does not flip the pair: a frame
            // interrupted by a reset goes on with the roles it had.
            const int other = g_buffers.currentPair == 1 ? 2 : 1;
            playRole(&g_buffers.frameTarget, pairTarget(g_buffers.currentPair), g_buffers.frameTexture);
            playRole(&g_buffers.otherTarget, pairTarget(other), g_buffers.otherTexture);
        } else {
            playRole(&g_buffers.frameTarget, g_buffers.back, nullptr);
            playRole(&g_buffers.otherTarget, g_buffers.front, g_buffers.otherTexture);
        }
        // Between frames the frame target draws into whatever the device's back buffer is then.
        g_buffers.frameTarget.colour = nullptr;
        g_buffers.frameTarget.depth = nullptr;
    }
    IDirect3DDevice9* d = drawDevice();
    // This comes after the surfaces are nulled above, so an open frame ends up with the new device
    // surfaces.
    if (g_buffers.frameOpen && d) takeFrameSurfaces(d);
    syncStateRoles();
}

// Draws the frame texture over the whole back buffer. It opens a scene of its own and so must be
// called outside any other. The result is 0 when there is no initialised pair or no device, and 1
// otherwise, even if a lost device made it skip the draw.
int LMRENDER_copyToBackBuffer() {
    if (!g_buffers.currentPair || !g_buffers.initialised) return 0;
    IDirect3DDevice9* d = drawDevice();
    if (!d) return 0;
    LM_RenderState& rs = drawState();
    d->BeginScene();
    LMRS_setDefaults();
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_disableLighting();
    LMRS_disableAlphaTest();
    const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
    // The back buffer's size: a window's requested size may be larger than the picture fitted in it.
    const float w = static_cast<float>(mode->currentWidth), h = static_cast<float>(mode->currentHeight);
    struct CopyVertex {
        float x, y, z, rhw;
        DWORD colour;
        float u, v;
    };
    static_assert(sizeof(CopyVertex) == 28);
    // Direct3D 9 puts pixel centres on whole coordinates, so the quad is moved by half a pixel to
    // line texels up with pixels: a width of 1280 runs from -0.5 to 1279.5.
    const CopyVertex quad[4] = {{-0.5f, -0.5f, 1.0f, 1.0f, 0, 0.0f, 0.0f},
                                {w - 0.5f, -0.5f, 1.0f, 1.0f, 0, 1.0f, 0.0f},
                                {-0.5f, h - 0.5f, 1.0f, 1.0f, 0, 0.0f, 1.0f},
                                {w - 0.5f, h - 0.5f, 1.0f, 1.0f, 0, 1.0f, 1.0f}};
    LMRS_setBlendMode(0);
    LMRS_setTexture(g_buffers.frameTexture, 0);
    rs.stages[0].blendMode = 2;
    setStage(0, LMRS_TSS_ALPHAARG1, D3DTA_TEXTURE);
    setStage(0, LMRS_TSS_ALPHAARG2, D3DTA_CURRENT);
    setStage(0, LMRS_TSS_RESULTARG, D3DTA_CURRENT);
    setStage(0, LMRS_TSS_COLORARG1, D3DTA_TEXTURE);
    setStage(0, LMRS_TSS_COLORARG2, D3DTA_CURRENT);
    // In stage 0 the current colour is the vertex colour, which is 0 here, so adding it leaves the
    // texture's colour unchanged.
    setStage(0, LMRS_TSS_COLOROP, D3DTOP_ADD);
    setStage(0, LMRS_TSS_ALPHAOP, D3DTOP_MODULATE);
    LMRS_setMinFilter(0, 0);
    LMRS_setTexFilter(0, 0);
    LMRS_setAddressU(0, LMRS_ADDRESS_CLAMP);
    LMRS_setAddressV(0, LMRS_ADDRESS_CLAMP);
    d->SetRenderState(D3DRS_WRAP0, 0);
    IDirect3DSurface9* offScreen = g_buffers.frameTarget.colour;
    // The frame role lends out the back buffer while the target is rebound and the quad drawn; its
    // off-screen surface is put back at the end.
    g_buffers.frameTarget.colour = g_buffers.keptBackBuffer;
    LM_EngineWords* words = LM_getEngineWords();
    // The word is raised for this one binding and lowered straight after, so later bindings are
    // not affected.
    words->noDepth = 1;
    rs.target = nullptr;
    rs.viewport = nullptr;
    LMRS_setRenderTarget(nullptr, nullptr, nullptr);
    words->noDepth = 0;
    LMRS_setVertexShader(nullptr);
    LMRS_setFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    LMRS_setPixelShader(nullptr);
    // A lost device skips just the draw; the scene is still closed and the frame role still
    // restored.
    if (d->TestCooperativeLevel() == D3D_OK) {
        const bool wireframe = (rs.flags & LMRS_FLAG_WIREFRAME) != 0;
        // In wireframe the quad would show as lines instead of the picture, so filling is turned
        // on for this draw and the mode put back.
        if (wireframe) LMRS_setSolid();
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CopyVertex));
        if (wireframe) LMRS_setWireframe();
    }
    d->EndScene();
    g_buffers.frameTarget.colour = offScreen;
    return 1;
}

// --- Cameras and clearing --------------------------------------------------------------------

int LMRENDER_beginCamera(LM_Camera* camera) {
    if (!LM_getEngineWords()->open || !drawDevice()) return 0;
    LM_RenderState& rs = drawState();
    if (camera) {
        if (camera->viewport != rs.viewport) {
            rs.viewport = camera->viewport;
            LMRS_setRenderTarget(rs.target, camera->viewport, nullptr);
        }
        if (camera->target != rs.target) {
            rs.target = camera->target;
            // A viewport belongs to the target it was set on, so a new target drops it; the full
            // binding below passes the camera's viewport again.
            rs.viewport = nullptr;
            LMRS_setRenderTarget(camera->target, nullptr, nullptr);
        }
        if (!LMRS_setRenderTarget(camera->target, camera->viewport, camera)) return 0;
        // The clear works on whatever is bound, so it follows the binding. The masked camera flags
        // are turned into 1 or 0 because LMRS_clear compares with exactly 1.
        LMRS_clear(camera->colour[0], camera->colour[1], camera->colour[2], 0.0f,
                   camera->flags & LM_CAMERA_CLEAR_COLOUR ? 1 : 0, camera->flags & LM_CAMERA_CLEAR_DEPTH ? 1 : 0);
        LMRS_setMatrix(LMRS_WORLD, &rs.identity, 1);
        // This has to run before camera->view is handed on, or the cache would get the view of an
        // earlier position.
        LMCAMERA_viewFromWorld(camera);
        LMRS_setMatrix(LMRS_VIEW, &camera->view, 1);
        LMRS_setCameraMatrix(&camera->world);
        return 1;
    }
    if (rs.viewport) {
        rs.viewport = nullptr;
        LMRS_setRenderTarget(rs.target, nullptr, nullptr);
    }
    dropRecordedTarget();
    if (!LMRS_setRenderTarget(nullptr, nullptr, nullptr)) return 0;
    LMRS_setMatrix(LMRS_WORLD, &rs.identity, 1);
    LMRS_setMatrix(LMRS_VIEW, &rs.identity, 1);
    LMRS_setCameraMatrix(nullptr);
    return 1;
}

// A flag counts when it is exactly 1. Depth is cleared to 1.0, the far end of the range.
void LMRS_clear(float red, float green, float blue, float alpha, uint32_t colourFlag, uint32_t depthFlag) {
    DWORD flags = colourFlag == 1 ? D3DCLEAR_TARGET : 0;
    if (depthFlag == 1) {
        const D3DFORMAT depth = LMD3D_getGlobals()->depthFormat;
        // Stencil is included just for the format that has it, since Clear fails when asked for a
        // stencil the surface lacks. A depth format other than these two adds no flag.
        if (depth == D3DFMT_D16) flags |= D3DCLEAR_ZBUFFER;
        if (depth == D3DFMT_D24S8) flags |= D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    }
    if (!flags) return;
    // Packed as alpha, red, green, blue: red 1, green 0.5, blue 0 and alpha 0 give 0x00FF7F00.
    const D3DCOLOR colour =
        (colourByte(alpha) << 24) | (colourByte(red) << 16) | (colourByte(green) << 8) | colourByte(blue);
    if (IDirect3DDevice9* d = drawDevice()) d->Clear(0, nullptr, flags, colour, 1.0f, 0);
}

// Rebuilds the current camera's projection with a far distance 5 units longer per layer. With a
// far distance of 100, layer 2 gives a projection built for 110, while the camera's own field is
// back at 100 afterwards.
void LMRENDER_setDepthLayer(uint32_t layer) {
    LM_RenderState& rs = drawState();
    LM_Camera* camera = rs.camera;
    if (!camera) return;
    camera->flags |= LM_CAMERA_DIRTY;
    // The matrix is rebuilt in place at the same address, so the recorded pointer could not show
    // that its contents changed; it is forgotten first.
    rs.projection = nullptr;
    const float extra = 5.0f * static_cast<float>(layer);
    camera->farDistance += extra;
    LMCAMERA_apply(camera);
    LMRS_setMatrix(LMRS_PROJECTION, &camera->projectionMatrix, 1);
    camera->farDistance -= extra;
}

// --- Shared drawing operations ---------------------------------------------------------------

void LMRS_setFlatColour(float red, float green, float blue) {
    // The colour travels in the texture factor with full alpha, and stage 0 selects it alone, so
    // neither a texture nor the vertex colour has a part in it.
    LMRS_setTextureFactor(0xFF000000u | (colourByte(red) << 16) | (colourByte(green) << 8) | colourByte(blue));
    LMRS_setTexture(nullptr, 0);
    setStage(0, LMRS_TSS_COLORARG1, D3DTA_TFACTOR);
    setStage(0, LMRS_TSS_COLOROP, D3DTOP_SELECTARG1);
    setStage(0, LMRS_TSS_ALPHAOP, D3DTOP_SELECTARG1);
    setStage(0, LMRS_TSS_ALPHAARG1, D3DTA_TFACTOR);
    // Textures left on later stages could still alter the flat colour, so those stages are emptied
    // too.
    for (uint8_t stage = 1; stage < LMRS_STAGES; ++stage) {
        LMRS_setTexture(nullptr, stage);
        LMRS_setStates(stage, -1);
    }
    LMRS_setBlendMode(0);
}

void LMRS_drawBorder(float size) {
    // Hardware with border addressing needs no outline drawn into the texture.
    if (LM_getDeviceCapsFlags()->borderAddressing) return;
    if (!g_borderSized) {
        // The last pixel of the first size given: 256 makes 255. Later sizes are ignored until
        // LMRENDER_releaseBuffers resets the flag.
        g_borderFar = size - 1.0f;
        g_borderSized = true;
    }
    LMRS_setAddressU(0, LMRS_ADDRESS_CLAMP);
    LMRS_setAddressV(0, LMRS_ADDRESS_CLAMP);
    LMRS_setMinFilter(0, 0);
    LMRS_setTexFilter(0, 0);
    LMRS_setFVF(D3DFVF_XYZRHW);
    LMRS_setFlatColour(0.0f, 0.0f, 0.0f);
    const float s = g_borderFar;
    // Nine points make eight lines: once round the square and then back the other way.
    const float outline[9][4] = {{0, 0, 1, 1}, {s, 0, 1, 1}, {s, s, 1, 1}, {0, s, 1, 1}, {0, 0, 1, 1},
                                 {0, s, 1, 1}, {s, s, 1, 1}, {s, 0, 1, 1}, {0, 0, 1, 1}};
    if (IDirect3DDevice9* d = drawDevice()) d->DrawPrimitiveUP(D3DPT_LINESTRIP, 8, outline, sizeof(outline[0]));
}

// Draws a quad that samples one texture at four neighbouring points per pixel. No pixel shader is
// set here, so the caller's choice decides how the samples are combined. The first call fixes the
// quad's size for later textures; without a texture it is 1 by 1.
void LMRENDER_drawFilterQuad(LM_Texture* texture, LM_RenderTarget* target) {
    if (!g_filterQuadBuilt) {
        const float w = texture ? static_cast<float>(texture->width) : 1.0f;
        const float h = texture ? static_cast<float>(texture->height) : 1.0f;
        static constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        // Offsets in texels around (0.5, 0.5), the half-texel shift that meets the texel centre:
        // one texel left, right, down and up of it. For a width of 256 the first tap moves u by
        // -0.5 / 256.
        static constexpr float kTaps[4][2] = {{-0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 1.5f}, {0.5f, -0.5f}};
        for (int v = 0; v < 4; ++v) {
            FilterVertex& vertex = g_filterQuad[v];
            vertex.x = kCorners[v][0] * w;
            vertex.y = kCorners[v][1] * h;
            vertex.z = 1.0f;
            vertex.rhw = 1.0f;
            for (int k = 0; k < 4; ++k) {
                vertex.uv[k][0] = kCorners[v][0] + kTaps[k][0] / w;
                vertex.uv[k][1] = kCorners[v][1] + kTaps[k][1] / h;
            }
        }
        g_filterQuadBuilt = true;
    }
    makeTargetCurrent(target);
    for (uint8_t stage = 0; stage < LMRS_STAGES; ++stage) {
        // The same texture goes on each stage, and stage n reads coordinate set n, so the stages
        // differ just in their tap.
        LMRS_setTexture(texture, stage);
        LMRS_setAddressU(stage, LMRS_ADDRESS_CLAMP);
        LMRS_setAddressV(stage, LMRS_ADDRESS_CLAMP);
        LMRS_setMinFilter(stage, 2);
        LMRS_setTexFilter(stage, 1);
        LMRS_setTexTransform(stage, nullptr, 0);
        LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        LMRS_setTexCoordIndex(stage, stage);
    }
    LMRS_setBlendMode(0);
    LMRS_setVertexShader(nullptr);
    LMRS_setFVF(D3DFVF_XYZRHW | D3DFVF_TEX4);
    static_assert(sizeof(FilterVertex) == 48);
    if (IDirect3DDevice9* d = drawDevice())
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, g_filterQuad, sizeof(FilterVertex));
}
