// The shadow-map process: slots and the render budget, the caster's light and camera, the
// silhouette maps with their blur, and the hand-over of the static batches under each visible
// caster to the projector receivers.
#include "lm/shadow/lm_shadowmap.h"

#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_process.h"
#include "lm/context/lm_projector_gather.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_render_target.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_instance.h"
#include "lm/modifiers/lm_mod_projrcvr.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3dx/d3dx_shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char kBlurShaderText[] =
    "ps_1_1\n"
    "def c0, 0.25, 0.25, 0.25, 0.0\n"
    "tex t0\n"
    "tex t1\n"
    "tex t2\n"
    "tex t3\n"
    "mul r0, c0, t0\n"
    "mad r0, c0, t1, r0\n"
    "mad r0, c0, t2, r0\n"
    "mad r0, c0, t3, r0\n";

// The light flags a caster's projector carries: a projector (bit 1) whose map is addressed with
// a black border (bit 2); never additive.
constexpr uint32_t kProjectorLight = 2;

// The five modifiers told when full-bright drawing of the silhouettes begins and ends.
constexpr uint32_t kToldModifiers[5] = {LMMOD_SKIN_HASH, LMMOD_PROJRCVR0_HASH, LMMOD_PROJRCVR1_HASH,
                                        LMMOD_PROJRCVR2_HASH, LMMOD_BUMPMAP1_HASH};

struct ShadowModule {
    LM_RenderTarget* targets[LMSHADOWMAP_SLOTS];
    LM_Texture* textures[LMSHADOWMAP_SLOTS];
    LM_RenderTarget* scratchTarget;
    LM_Texture* scratchTexture;
    ID3DXBuffer* blurCode;
    LM_PShader blurShader;
    LM_ShadowCaster* casters[LMSHADOWMAP_MAX_CASTERS];
    uint32_t casterCount;
    uint32_t frame;
    uint32_t renders;
    // The state cache keeps pointers to the matrices it is given.
    D3DXMATRIX mapView;
    D3DXMATRIX mapProjection;
    float white[4];
};

ShadowModule g_shadow{{}, {}, nullptr, nullptr, nullptr, {}, {}, 0, 0, 0, {}, {}, {1.0f, 1.0f, 1.0f, 1.0f}};

struct Basis {
    D3DXVECTOR3 x, y, z;
};

D3DXVECTOR3 vectorOf(const float v[3]) {
    return D3DXVECTOR3(v[0], v[1], v[2]);
}

// The light's axes from the shadow's direction d: x = up x d, y = d x x, z = -d; a direction
// along up takes fixed axes.
Basis basisFor(const float direction[3]) {
    D3DXVECTOR3 d = vectorOf(direction);
    // A direction of no length counts as straight down; a longer one as its unit vector, so
    // that the light's matrix stays rigid.
    if (D3DXVec3Length(&d) <= 0.0f) d = D3DXVECTOR3(0.0f, 0.0f, -1.0f);
    D3DXVec3Normalize(&d, &d);
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 side;
    D3DXVec3Cross(&side, &up, &d);
    Basis b;
    if (D3DXVec3Length(&side) < 1e-5f) {
        b.x = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
        b.y = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        b.z = d.z >= 0.0f ? D3DXVECTOR3(0.0f, 0.0f, -1.0f) : D3DXVECTOR3(0.0f, 0.0f, 1.0f);
        return b;
    }
    D3DXVec3Normalize(&b.x, &side);
    D3DXVec3Cross(&b.y, &d, &b.x);
    D3DXVec3Normalize(&b.y, &b.y);
    b.z = D3DXVECTOR3(-d.x, -d.y, -d.z);
    return b;
}

void setMatrixRow(MATRIX& m, int row, const D3DXVECTOR3& v, float w) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    m.m[row][3] = w;
}

D3DXVECTOR3 matrixRow(const MATRIX& m, int r) {
    return D3DXVECTOR3(m.m[r][0], m.m[r][1], m.m[r][2]);
}

D3DXVECTOR3 pointOnAxis(const float centre[3], const D3DXVECTOR3& axis, float distance) {
    return D3DXVECTOR3(centre[0] + axis.x * distance, centre[1] + axis.y * distance, centre[2] + axis.z * distance);
}

// The light's projection twice as narrow: the caster's sphere across the whole map.
MATRIX mapExtent(const MATRIX& projection) {
    MATRIX p = projection;
    p.m[0][0] *= 2.0f;
    p.m[1][1] *= 2.0f;
    return p;
}

// The projection the map is drawn with: the map's extent, with depth running over ten radii.
MATRIX mapProjectionOf(const LM_ShadowCaster* caster) {
    MATRIX p = mapExtent(caster->light->projection);
    p.m[2][2] = 1.0f / (caster->radius * 10.0f);
    return p;
}

// The static scene under the caster: every enabled, loaded scene octree lists, through the
// caster's camera, the batches of database materials it reaches. How many have a receiver.
uint32_t gatherReceivers(LM_Context* context, LM_View* view, LM_ShadowCaster* caster, uint32_t maskA, uint32_t maskB) {
    view->camera = caster->camera;
    return LMPROJ_handOver(
        context, view,
        {caster->light, LMMOD_PROJECTOR_SUBTRACT, 1u << LMPROC_KIND_OCTREE, LM_MATFLAG_DATABASE, maskA, maskB});
}

void drawSilhouettes(const LM_ShadowCaster* caster) {
    const float grey = caster->shade[0] * caster->shade[1] * caster->fade;
    const int32_t count = std::clamp<int32_t>(caster->instanceCount, 0, LMSHADOWMAP_MAX_INSTANCES);
    for (int32_t i = 0; i < count; ++i) {
        LM_Instance* instance = caster->instances[i];
        if (!instance || !(instance->flags & LMINSTANCE_FLAG1)) continue;
        for (uint32_t k = 0; k < instance->partCount; ++k) {
            LM_Object* part = k == 0 ? instance->firstPart : (instance->parts ? instance->parts[k - 1] : nullptr);
            // The parts with a matrix of their own come first; the first without one ends the walk.
            if (!part || !(part->flags & LMOBJECT_TRANSFORM)) break;
            for (uint32_t b = 0; b < part->batchCount; ++b) {
                LM_PBatch* batch = &part->batches[b];
                LM_MATERIAL* material = batch->material;
                if (!material || material->passCount == 0 || !material->passes[0]) continue;
                LMRS_setMatrix(LMRS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&part->world), 0);
                LM_ModifierDesc* modifier = batch->passModifiers[0];
                if (!modifier || !LMMOD_frameSetUp(modifier, material, 0)) LMRENDER_setPass(material, 0);
                if (modifier && modifier->instanceSetup) modifier->instanceSetup(modifier, batch, 0);
                LMRS_setFlatColour(grey, grey, grey);
                if (modifier && modifier->render) {
                    modifier->render(modifier, batch, 0);
                    continue;
                }
                LMRENDER_drawPassLit(batch, 0);
            }
        }
    }
}

void makeSlots() {
    LM_RenderTargetDesc desc{};
    desc.flags = LM_RT_COLOUR | LM_RT_TARGET_USAGE;
    desc.width = static_cast<int16_t>(LMSHADOWMAP_SIZE);
    desc.height = static_cast<int16_t>(LMSHADOWMAP_SIZE);
    desc.colourFormat = D3DFMT_A8R8G8B8;
    desc.depthFormat = D3DFMT_UNKNOWN;
    for (int s = 0; s < LMSHADOWMAP_SLOTS; ++s) {
        g_shadow.targets[s] = LMRT_createSingle(&desc);
        g_shadow.textures[s] =
            g_shadow.targets[s] ? LMTEXTURE_createProcedural("Shadow map", g_shadow.targets[s]) : nullptr;
    }
    g_shadow.scratchTarget = LMRT_createSingle(&desc);
    g_shadow.scratchTexture =
        g_shadow.scratchTarget ? LMTEXTURE_createProcedural("Shadow map blur", g_shadow.scratchTarget) : nullptr;
}

void releaseTarget(LM_RenderTarget** target, LM_Texture** texture) {
    if (*texture) LMTEXTURE_destroy(*texture);
    if (*target) LMRT_destroy(*target);
    *texture = nullptr;
    *target = nullptr;
}

}  // namespace

void LMSHADOWMAP_buildBlurShader(const char* text) {
    ID3DXBuffer* errors = nullptr;
    ID3DXBuffer* code = nullptr;
    const HRESULT assembled =
        D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, &errors);
    if (errors) errors->Release();
    if (assembled != D3D_OK || !code) DEBUG_ABORT("[LM] Cannot assemble blur shader\n");
    IDirect3DDevice9* device = LM_getDevice();
    IDirect3DPixelShader9* shader = nullptr;
    if (!device || device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader) != D3D_OK ||
        !shader) {
        code->Release();
        DEBUG_ABORT("[LM] Cannot create blur pixel shader\n");
    }
    if (g_shadow.blurShader.shader) g_shadow.blurShader.shader->Release();
    if (g_shadow.blurCode) g_shadow.blurCode->Release();
    g_shadow.blurCode = code;
    g_shadow.blurShader.shader = shader;
}

void LMSHADOWMAP_create() {
    LMSHADOWMAP_release();
    if (!LM_getDevice()) return;
    makeSlots();
    LMSHADOWMAP_buildBlurShader(kBlurShaderText);
}

void LMSHADOWMAP_release() {
    for (int s = 0; s < LMSHADOWMAP_SLOTS; ++s) releaseTarget(&g_shadow.targets[s], &g_shadow.textures[s]);
    releaseTarget(&g_shadow.scratchTarget, &g_shadow.scratchTexture);
    if (LMRS_getPixelShader() == &g_shadow.blurShader) LMRS_setPixelShader(nullptr);
    if (g_shadow.blurShader.shader) g_shadow.blurShader.shader->Release();
    g_shadow.blurShader.shader = nullptr;
    if (g_shadow.blurCode) g_shadow.blurCode->Release();
    g_shadow.blurCode = nullptr;
}

void LMSHADOWMAP_initLight(LM_ShadowCaster* caster) {
    *caster = LM_ShadowCaster{};
    caster->direction[2] = -1.0f;
    caster->radius = 1.0f;
    caster->shade[0] = caster->shade[1] = 1.0f;
    caster->projection[0] = 1.0f;
    caster->projection[1] = 4.0f;
    caster->slot = -1;
    caster->frameStamp = 0xFFFFFFFFu;
    caster->camera = LMCAMERA_create(1.0f, 0.0f, 1.0f, 0.0f, 0);
    LM_LIGHT* light = LMLIGHT_initResource(LM_allocResourceOf<LM_LIGHT>(LM_KIND_LIGHT));
    light->flags = (light->flags | kProjectorLight | LMPR_LIGHT_BORDER) & ~LMPR_LIGHT_ADDITIVE;
    light->resource.flags |= LMLIGHT_RESOURCE_ACTIVE;
    light->kind = LMLIGHT_ORTHOGRAPHIC;
    light->attenuationTexture = LMTEXTURE_acquire("$(LM)\\attenuation");
    for (float& c : light->colour) c = 1.0f;
    caster->light = light;
}

void LMSHADOWMAP_releaseLight(LM_ShadowCaster* caster) {
    if (LM_Camera* camera = caster->camera) LMCAMERA_destroy(camera);
    caster->camera = nullptr;
    if (LM_LIGHT* light = caster->light) {
        // The map belongs to its slot, not to the light.
        light->projectorTexture = nullptr;
        light->flags &= ~LMLIGHT_LIVE;
        LMLIGHT_release(light);
        LM_freeResourceOf(light, LM_KIND_LIGHT);
    }
    caster->light = nullptr;
    // A caster still registered this frame would be walked with its light gone.
    for (uint32_t i = 0; i < g_shadow.casterCount; ++i) {
        if (g_shadow.casters[i] != caster) continue;
        std::memmove(&g_shadow.casters[i], &g_shadow.casters[i + 1],
                     (g_shadow.casterCount - i - 1) * sizeof(g_shadow.casters[0]));
        --g_shadow.casterCount;
        break;
    }
}

int LMSHADOWMAP_register(LM_ShadowCaster* caster) {
    if (!caster) return 0;
    for (uint32_t i = 0; i < g_shadow.casterCount; ++i) {
        if (g_shadow.casters[i] == caster) return 1;
    }
    if (g_shadow.casterCount >= LMSHADOWMAP_MAX_CASTERS) return 0;
    if (caster->frameStamp != g_shadow.frame) caster->slot = -1;
    g_shadow.casters[g_shadow.casterCount++] = caster;
    return 1;
}

void LMSHADOWMAP_clear() {
    g_shadow.casterCount = 0;
}

uint32_t LMSHADOWMAP_registeredCount() {
    return g_shadow.casterCount;
}

void LMSHADOWMAP_assignSlots() {
    bool taken[LMSHADOWMAP_SLOTS] = {};
    bool someWithout = false;
    const uint32_t count = g_shadow.casterCount;
    for (uint32_t i = 0; i < count; ++i) {
        LM_ShadowCaster* caster = g_shadow.casters[i];
        caster->frameStamp = g_shadow.frame;
        if (caster->slot >= 0 && caster->slot < LMSHADOWMAP_SLOTS) {
            caster->flags &= ~LMSHADOW_RENDER;
            caster->fade = std::min(caster->fade + 0.1f, 1.0f);
            taken[caster->slot] = true;
        } else {
            caster->slot = -1;
            someWithout = true;
        }
    }
    uint32_t renders = 0;
    if (someWithout) {
        for (uint32_t i = 0; i < count; ++i) {
            LM_ShadowCaster* caster = g_shadow.casters[i];
            if (caster->slot >= 0) continue;
            int free = 0;
            while (free < LMSHADOWMAP_SLOTS && taken[free]) ++free;
            // All slots in use: the caster has no map this frame and tries again next frame.
            if (free == LMSHADOWMAP_SLOTS) continue;
            taken[free] = true;
            caster->slot = free;
            caster->flags = (caster->flags | LMSHADOW_RENDER) & ~LMSHADOW_MAP_VALID;
            caster->fade = (caster->flags & LMSHADOW_NO_FADE_IN) ? 1.0f : 0.0f;
            ++renders;
        }
    }
    if (renders >= LMSHADOWMAP_BUDGET || count == 0) return;
    const uint32_t start = g_shadow.frame % count;
    uint32_t i = start;
    do {
        LM_ShadowCaster* caster = g_shadow.casters[i];
        // A turn given to a caster without a slot would draw nothing.
        if (!(caster->flags & LMSHADOW_RENDER) && caster->slot >= 0) {
            caster->flags |= LMSHADOW_RENDER;
            ++renders;
        }
        i = (i + 1) % count;
    } while (renders < LMSHADOWMAP_BUDGET && i != start);
}

int LMSHADOWMAP_placeCaster(LM_ShadowCaster* caster, LM_Context* context) {
    LM_LIGHT* light = caster->light;
    LM_Camera* camera = caster->camera;
    if (!light || !camera || !(caster->radius > 0.0f)) return 0;
    const float r = caster->radius;
    LMLIGHT_setOrthographic(light, 2.0f * r, 2.0f * r);
    // The projector reaches the receivers through the saved projections, which take the map's
    // extent: the map shows the caster's sphere across its whole width, and so must the
    // projection of it onto the ground.
    light->scaleB = light->scaleC = 1.0f;
    light->matrixB = light->matrixC = mapExtent(light->projection);
    const Basis b = basisFor(caster->direction);
    MATRIX& m = light->world;
    setMatrixRow(m, 0, b.x, 0.0f);
    setMatrixRow(m, 1, b.y, 0.0f);
    setMatrixRow(m, 2, b.z, 0.0f);
    setMatrixRow(m, 3, pointOnAxis(caster->centre, b.z, r + 1.0f), 1.0f);
    light->local = m;
    light->nearDistance = caster->projection[0];
    light->farDistance = caster->projection[1];

    LMCAMERA_detach(camera);
    camera->viewport = nullptr;
    if (camera->visibilityBit >= 0) {
        LMCAMERA_freeVisibilityId(camera->visibilityBit);
        camera->visibilityBit = -1;
        for (uint64_t& mask : camera->masks) mask = 0;
    }
    std::memcpy(&camera->world, &m, sizeof(m));
    for (int c = 0; c < 3; ++c) camera->world.m[2][c] = -m.m[2][c];
    const D3DXVECTOR3 position = pointOnAxis(caster->centre, b.z, caster->distance);
    camera->world.m[3][0] = position.x;
    camera->world.m[3][1] = position.y;
    camera->world.m[3][2] = position.z;
    // An orthographic camera's extent gives it the light's 1 / (2 r) scale; with the half-size
    // flag its volume spans the sphere's width.
    camera->orthoWidth = camera->orthoHeight = 2.0f * r;
    camera->nearDistance = caster->projection[0];
    camera->farDistance = caster->projection[1];
    camera->projectionFlags |= LM_CAMPROJ_ORTHO | LM_CAMPROJ_HALF;
    camera->flags |= LM_CAMERA_DIRTY;
    LMCAMERA_viewFromWorld(camera);
    LMCAMERA_update(camera);
    LMCAMERA_computeCorners(camera);

    return context && LMPROJ_reachesAView(context, camera) ? 1 : 0;
}

void LMSHADOWMAP_mapMatrices(const LM_ShadowCaster* caster, D3DXMATRIX* view, D3DXMATRIX* projection) {
    const MATRIX& m = caster->light->world;
    const D3DXVECTOR3 axis = matrixRow(m, 2);
    const D3DXVECTOR3 rows[3] = {matrixRow(m, 0), matrixRow(m, 1), D3DXVECTOR3(-axis.x, -axis.y, -axis.z)};
    const D3DXVECTOR3 eye = pointOnAxis(caster->centre, axis, caster->radius + 1.0f);
    D3DXMatrixIdentity(view);
    for (int r = 0; r < 3; ++r) {
        view->m[0][r] = rows[r].x;
        view->m[1][r] = rows[r].y;
        view->m[2][r] = rows[r].z;
        view->m[3][r] = -D3DXVec3Dot(&rows[r], &eye);
    }
    for (int r = 0; r < 4; ++r) view->m[r][1] = -view->m[r][1];
    const MATRIX p = mapProjectionOf(caster);
    std::memcpy(projection->m, p.m, sizeof(p.m));
}

void LMSHADOWMAP_renderMap(LM_ShadowCaster* caster) {
    const int s = caster->slot;
    if (s < 0 || s >= LMSHADOWMAP_SLOTS || !g_shadow.targets[s] || !caster->light) return;
    LM_RenderTarget* target = g_shadow.targets[s];
    LMRS_beginScene();
    LMRS_setDefaults();
    LMRS_setTarget(target);
    // The map has no depth surface: only its colour is cleared.
    LMRS_clear(0.0f, 0.0f, 0.0f, 0.0f, 1, 0);
    LMSHADOWMAP_mapMatrices(caster, &g_shadow.mapView, &g_shadow.mapProjection);
    LMRS_setMatrix(LMRS_VIEW, &g_shadow.mapView, 0);
    LMRS_setMatrix(LMRS_PROJECTION, &g_shadow.mapProjection, 0);
    drawSilhouettes(caster);
    const bool blur = caster->blurPasses > 0 && g_shadow.scratchTarget && g_shadow.blurShader.shader;
    if (!blur) LMRS_drawBorder(static_cast<float>(LMSHADOWMAP_SIZE));
    LMRS_endScene();
    LMRS_setTarget(nullptr);
    if (blur) {
        LMRS_beginScene();
        LMRS_setDefaults();
        LMRS_setPixelShader(&g_shadow.blurShader);
        for (int32_t pass = 0; pass < caster->blurPasses; ++pass) {
            LMRENDER_drawFilterQuad(g_shadow.textures[s], g_shadow.scratchTarget);
            LMRENDER_drawFilterQuad(g_shadow.scratchTexture, target);
        }
        LMRS_setPixelShader(nullptr);
        LMRS_drawBorder(static_cast<float>(LMSHADOWMAP_SIZE));
        LMRS_endScene();
        LMRS_setTarget(nullptr);
    }
    caster->light->projectorTexture = g_shadow.textures[s];
    ++g_shadow.renders;
}

void LMSHADOWMAP_gather(LM_Context* context) {
    ++g_shadow.frame;
    g_shadow.renders = 0;
    if (g_shadow.casterCount == 0) return;
    LMSHADOWMAP_assignSlots();
    LM_ModifierDesc* told[5] = {};
    for (int i = 0; i < 5; ++i) {
        told[i] = LMMOD_find(kToldModifiers[i]);
        LMMOD_control(told[i], nullptr, LMMOD_FULL_BRIGHT_ON, g_shadow.white);
    }
    for (uint32_t i = 0; i < g_shadow.casterCount; ++i) {
        LM_ShadowCaster* caster = g_shadow.casters[i];
        caster->flags &= ~LMSHADOW_VISIBLE;
        // Without a slot there is no map to project; without a turn, only a map drawn before.
        if (caster->slot < 0 || !LMSHADOWMAP_placeCaster(caster, context)) continue;
        if (caster->flags & (LMSHADOW_EVERY_FRAME | LMSHADOW_RENDER | LMSHADOW_MAP_VALID)) {
            caster->flags |= LMSHADOW_VISIBLE;
        }
    }
    // The receivers hear of each visible caster's projector before its map is drawn, so that a
    // map nothing would show is not drawn: on the software device a map and its blur cost as much
    // as a good part of the frame. The projector takes its texture when the map is drawn, before
    // anything is rendered with it.
    bool received[LMSHADOWMAP_MAX_CASTERS] = {};
    uint32_t maskA = 0, maskB = 0;
    LMPROJ_viewMasks(context, &maskA, &maskB);
    if (LM_View* view = LM_takeView(nullptr)) {
        for (uint32_t i = 0; i < g_shadow.casterCount; ++i) {
            LM_ShadowCaster* caster = g_shadow.casters[i];
            if (!(caster->flags & LMSHADOW_VISIBLE)) continue;
            caster->light->world.m[3][0] = caster->camera->world.m[3][0];
            caster->light->world.m[3][1] = caster->camera->world.m[3][1];
            caster->light->world.m[3][2] = caster->camera->world.m[3][2];
            received[i] = gatherReceivers(context, view, caster, maskA, maskB) != 0;
        }
        *view = LM_View{};
    }
    for (uint32_t i = 0; i < g_shadow.casterCount; ++i) {
        LM_ShadowCaster* caster = g_shadow.casters[i];
        if (!(caster->flags & LMSHADOW_VISIBLE) || !(caster->flags & (LMSHADOW_EVERY_FRAME | LMSHADOW_RENDER))) {
            continue;
        }
        if (received[i]) {
            LMSHADOWMAP_renderMap(caster);
            caster->flags |= LMSHADOW_MAP_VALID;
        } else {
            // Its turn passed undrawn: the slot's old map is not its shadow any more.
            caster->flags &= ~LMSHADOW_MAP_VALID;
        }
    }
    for (LM_ModifierDesc* modifier : told) LMMOD_control(modifier, nullptr, LMMOD_FULL_BRIGHT_OFF, nullptr);
    g_shadow.casterCount = 0;
}

namespace {

int32_t g_shadowMode = 0;
int g_shadowDirectionFreeze = 0;

}  // namespace

void LMSHADOWMAP_setMode(int32_t mode) {
    g_shadowMode = mode;
}

int32_t LMSHADOWMAP_getMode() {
    return g_shadowMode;
}

void LMSHADOWMAP_setDirectionFreeze(int on) {
    g_shadowDirectionFreeze = on != 0 ? 1 : 0;
}

int LMSHADOWMAP_getDirectionFreeze() {
    return g_shadowDirectionFreeze;
}

uint32_t LMSHADOWMAP_getFrame() {
    return g_shadow.frame;
}

uint32_t LMSHADOWMAP_getRenderCount() {
    return g_shadow.renders;
}

LM_RenderTarget* LMSHADOWMAP_getSlotTarget(int slot) {
    return slot >= 0 && slot < LMSHADOWMAP_SLOTS ? g_shadow.targets[slot] : nullptr;
}

LM_Texture* LMSHADOWMAP_getSlotTexture(int slot) {
    return slot >= 0 && slot < LMSHADOWMAP_SLOTS ? g_shadow.textures[slot] : nullptr;
}

LM_PShader* LMSHADOWMAP_getBlurShader() {
    return g_shadow.blurShader.shader ? &g_shadow.blurShader : nullptr;
}
