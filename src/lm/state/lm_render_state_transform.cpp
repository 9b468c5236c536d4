// Texture-coordinate generation, the world, view and projection matrices, render targets and
// viewports.
#include "base/system/settings.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/device/lm_render_target.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state_internal.h"

#include <cstring>

namespace {

// Sends the device its transforms and its drawing surfaces, and records what was chosen. Texture
// transforms are built when they are set, from the current view, projection, texture and time, so
// they must be set again when one of those changes. Matrices are recorded as pointers, and each
// send also refreshes the combined world-view-projection matrix. Binding a target sets the
// surfaces first, then the clipped viewport, then the camera's projection; the target and viewport
// setters skip repeats and end in that same call.
LMRS_ProgramEvaluator g_evaluator = nullptr;

using Program = float[4][3];

// Fills in an identity matrix with no translation before calling the evaluator, so without one the
// program changes nothing.
void evaluate(const void* program, Program out) {
    // The size must come from the type: the parameter is really a pointer, so sizeof(out) would
    // not give the 48 bytes of the array.
    std::memset(out, 0, sizeof(Program));
    out[0][0] = 1.0f;
    out[1][1] = 1.0f;
    out[2][2] = 1.0f;
    if (g_evaluator) g_evaluator(program, lmrs::record().time, out);
}

void setTextureMatrix(uint8_t stage, const D3DXMATRIX& m) {
    if (IDirect3DDevice9* d = lmrs::device()) {
        d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &m);
    }
}

D3DXMATRIX zero() {
    D3DXMATRIX m;
    std::memset(&m, 0, sizeof(m));
    return m;
}

// A recorded matrix pointer may be null, which stands for identity.
const D3DXMATRIX& matrixOr(const D3DXMATRIX* m) {
    return m ? *m : lmrs::record().identity;
}

}  // namespace

// Matrices already sent are not recomputed; the new evaluator takes effect at the next
// LMRS_setTexTransform.
void LMRS_setProgramEvaluator(LMRS_ProgramEvaluator evaluator) {
    g_evaluator = evaluator;
}

// Records mode and program even for a mode the switch does not list; such a mode sends nothing to
// the device.
void LMRS_setTexTransform(uint8_t stage, const void* program, uint32_t mode) {
    if (stage >= LMRS_STAGES) return;
    LM_RenderState& rs = lmrs::record();
    LM_StageState& s = rs.stages[stage];
    s.generationMode = mode;
    s.program = program;
    switch (mode) {
        case 0: {
            lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, s.coordIndex);
            if (!program) {
                LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
                break;
            }
            Program p;
            evaluate(program, p);
            D3DXMATRIX m = zero();
            m.m[0][0] = p[0][0];
            m.m[0][1] = p[0][1];
            m.m[1][0] = p[1][0];
            m.m[1][1] = p[1][1];
            // Two-component coordinates reach the matrix as (u, v, 1, 0), so row 2 is the one that
            // translates: with p[3][0] at 0.25, u moves from 0.5 to 0.75. The engine word moves
            // the offset to row 3 instead.
            const int row = LM_getEngineWords()->translationRow ? 3 : 2;
            m.m[row][0] = p[3][0];
            m.m[row][1] = p[3][1];
            setTextureMatrix(stage, m);
            LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
            break;
        }
        case 1: {
            lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
            D3DXMATRIX m = zero();
            // Maps the camera-space normal from -1..1 to 0..1 with v flipped: x of -1 gives u 0, x
            // of 1 gives u 1, and y of 1 gives v 0. Generated coordinates carry a fourth component
            // of 1, so the offset sits in row 3.
            m.m[0][0] = 0.5f;
            m.m[1][1] = -0.5f;
            m.m[3][0] = 0.5f;
            m.m[3][1] = 0.5f;
            setTextureMatrix(stage, m);
            LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
            break;
        }
        case 2: lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR); break;
        case 3: {
            lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
            const D3DXMATRIX& v = matrixOr(rs.view);
            D3DXMATRIX m = zero();
            for (int i = 0; i < 3; ++i) {
                // Transposing the view's rotation inverts it, which turns the camera-space normal
                // back into world space. This holds for a view without scaling. The view's
                // translation lands in column 3, which COUNT3 drops.
                for (int j = 0; j < 4; ++j) m.m[i][j] = v.m[j][i];
            }
            setTextureMatrix(stage, m);
            LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
            break;
        }
        case 4: {
            lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
            const D3DXMATRIX& j = matrixOr(rs.projection);
            D3DXMATRIX m = j;
            // Half a texel of the stage's texture; a stage without a sized texture takes none.
            const LM_Texture* t = s.texture;
            const float halfU = t && t->width ? 0.5f / static_cast<float>(t->width) : 0.0f;
            const float halfV = t && t->height ? 0.5f / static_cast<float>(t->height) : 0.0f;
            m.m[0][0] = 0.5f * j.m[0][0];
            m.m[1][1] = -0.5f * j.m[1][1];
            // The offset is in row 2 so that it is multiplied by depth and survives the projected
            // divide, given a projection whose w is the depth. With a texture 256 wide and m[2][0]
            // of 0 in the projection, a point at x 0 and depth 10 gets u = 10 * (0.5 + 0.00195) /
            // 10, about 0.502.
            m.m[2][0] = j.m[2][0] + 0.5f + halfU;
            m.m[2][1] = j.m[2][1] + 0.5f + halfV;
            if (program) {
                Program p;
                evaluate(program, p);
                for (int i = 0; i < 3; ++i) {
                    // Both old values are read first, since each new one needs the pair.
                    const float a = m.m[i][0], b = m.m[i][1];
                    m.m[i][0] = a * p[0][0] + b * p[1][0];
                    m.m[i][1] = a * p[0][1] + b * p[1][1];
                }
                // The program's translation also goes in row 2, so the divide leaves it a constant
                // shift.
                m.m[2][0] += p[3][0];
                m.m[2][1] += p[3][1];
            }
            setTextureMatrix(stage, m);
            LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED | D3DTTFF_COUNT4);
            break;
        }
        case 6: {
            lmrs::stageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
            const D3DXMATRIX& r = matrixOr(rs.view);
            D3DXMATRIX m = zero();
            // Mode 1's mapping applied to the world-space normal: the view's transposed rotation
            // is folded into the 0.5 and -0.5 scales, so the result does not turn with the camera.
            // A normal pointing along world +y gives v 0.
            m.m[0][0] = 0.5f * r.m[0][0];
            m.m[0][1] = -0.5f * r.m[1][0];
            m.m[1][0] = 0.5f * r.m[0][1];
            m.m[1][1] = -0.5f * r.m[1][1];
            m.m[2][0] = 0.5f * r.m[0][2];
            m.m[2][1] = -0.5f * r.m[1][2];
            m.m[3][0] = 0.5f;
            m.m[3][1] = 0.5f;
            setTextureMatrix(stage, m);
            LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
            break;
        }
        default: break;
    }
}

// --- Matrices -------------------------------------------------------------------------------

void LMRS_setMatrix(LMRS_Matrix which, const D3DXMATRIX* matrix, int onlyWhenDifferent) {
    LM_RenderState& rs = lmrs::record();
    const D3DXMATRIX** slot = which == LMRS_WORLD ? &rs.world : which == LMRS_VIEW ? &rs.view : &rs.projection;
    // Compares pointers, not contents. A matrix edited in place is resent only when the caller
    // passes 0. The pointer is kept, so the matrix must outlive its use here.
    if (onlyWhenDifferent && *slot == matrix) return;
    *slot = matrix;
    IDirect3DDevice9* d = lmrs::device();
    if (!d) return;
    // Indexed by the LMRS_Matrix value, so the enum must keep the order world, view, projection
    // from 0.
    static constexpr D3DTRANSFORMSTATETYPE kStates[3] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
    const D3DXMATRIX copy = matrixOr(matrix);
    d->SetTransform(kStates[which], &copy);
    D3DXMATRIX m[3];
    for (int i = 0; i < 3; ++i) {
        if (i == which) {
            m[i] = copy;
        } else {
            // The other two come from the device, so the product reflects what it really holds,
            // not the recorded pointers.
            d->GetTransform(kStates[i], &m[i]);
        }
    }
    D3DXMATRIX worldView;
    D3DXMatrixMultiply(&worldView, &m[0], &m[1]);
    D3DXMatrixMultiply(&rs.worldViewProjection, &worldView, &m[2]);
    // Stored transposed; code that reads worldViewProjection must expect that layout.
    D3DXMatrixTranspose(&rs.worldViewProjection, &rs.worldViewProjection);
}

const D3DXMATRIX* LMRS_getWorld() {
    return lmrs::record().world;
}

const D3DXMATRIX* LMRS_getView() {
    return lmrs::record().view;
}

const D3DXMATRIX* LMRS_getProjection() {
    return lmrs::record().projection;
}

// Null is replaced by identity here, whereas LMRS_setMatrix stores a null as it is and its getters
// can return it.
void LMRS_setCameraMatrix(const D3DXMATRIX* matrix) {
    LM_RenderState& rs = lmrs::record();
    rs.cameraMatrix = matrix ? matrix : &rs.identity;
}

const D3DXMATRIX* LMRS_getCameraMatrix() {
    return lmrs::record().cameraMatrix;
}

// --- Targets --------------------------------------------------------------------------------

int LMRS_setRenderTarget(LM_RenderTarget* target, LM_Viewport* viewport, LM_Camera* camera) {
    LM_RenderState& rs = lmrs::record();
    // Recorded before anything can fail. The next LMRS_setBlendMode takes its fog from this
    // camera, and a null one turns fog off.
    rs.camera = camera;
    IDirect3DSurface9* colour = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
    int width = 0, height = 0;
    IDirect3DDevice9* d = lmrs::device();
    if (!target) {
        if (rs.frameTarget && rs.frameTarget->colour) {
            colour = rs.frameTarget->colour;
        } else if (d && d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) == D3D_OK) {
            // Outside a frame (and before the draw path has made its frame target) the back buffer
            // is the frame.
            colour = backBuffer;
        }
        depth = LM_getEngineWords()->noDepth ? nullptr : LM_getDepthSurface();
        const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
        width = mode->currentWidth;
        height = mode->currentHeight;
    } else {
        colour = target->colour;
        depth = target->depth;
        width = target->width;
        height = target->height;
    }
    if (d) {
        // Must come before SetViewport, because Direct3D resets the viewport to the full surface
        // when target 0 changes. With no viewport given, that full size stays.
        d->SetRenderTarget(0, colour);
        d->SetDepthStencilSurface(depth);
    }
    // GetBackBuffer added a reference, which has to be given back; the device holds its own once
    // the surface is bound.
    if (backBuffer) backBuffer->Release();
    if (viewport) {
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        // The viewport is given in fractions of the target, so the same one fits targets of
        // different sizes.
        int x = static_cast<int>(w * viewport->left);
        int y = static_cast<int>(h * viewport->top);
        int vw = static_cast<int>(w * viewport->width);
        int vh = static_cast<int>(h * viewport->height);
        // Cutting off the left part shrinks the width by the same amount: on a 640 target, left
        // -0.25 and width 0.5 give x -160 and width 320, which become 0 and 160.
        if (x < 0) {
            vw += x;
            x = 0;
        }
        if (x + vw > width) vw = width - x;
        if (y < 0) {
            vh += y;
            y = 0;
        }
        if (y + vh > height) vh = height - y;
        // Nothing visible remains. The surfaces are already bound by now, but the viewport, camera
        // and projection are left unapplied, so the caller must heed the 0.
        if (vw <= 0 || vh <= 0) {
            if (camera) camera->flags |= LM_CAMERA_EMPTY_VIEWPORT;
            return 0;
        }
        const D3DVIEWPORT9 rect{static_cast<DWORD>(x),  static_cast<DWORD>(y), static_cast<DWORD>(vw),
                                static_cast<DWORD>(vh), viewport->minZ,        viewport->maxZ};
        if (d) d->SetViewport(&rect);
    }
    if (camera) {
        LMCAMERA_apply(camera);
        LMRS_setMatrix(LMRS_PROJECTION, &camera->projectionMatrix, 1);
    } else {
        LMRS_setMatrix(LMRS_PROJECTION, &rs.identity, 1);
    }
    return 1;
}

// Passes no camera, so the recorded camera becomes null and the projection identity. The same
// pointer again is ignored, even if its contents changed.
void LMRS_setViewport(LM_Viewport* viewport) {
    LM_RenderState& rs = lmrs::record();
    if (rs.viewport == viewport) return;
    rs.viewport = viewport;
    LMRS_setRenderTarget(rs.target, viewport, nullptr);
}

void LMRS_setTarget(LM_RenderTarget* target) {
    LM_RenderState& rs = lmrs::record();
    if (rs.target == target) return;
    rs.target = target;
    // Forgetting the viewport lets the next LMRS_setViewport apply even the same one to the new
    // target.
    rs.viewport = nullptr;
    LMRS_setRenderTarget(target, nullptr, nullptr);
}

LM_Viewport* LMRS_getViewport() {
    return lmrs::record().viewport;
}

LM_RenderTarget* LMRS_getTarget() {
    return lmrs::record().target;
}
