/*
 * Draws skinned batches with vertex shaders chosen by bone influence count and light
 * configuration. Binding a pass fills a shader table that hangs on its modifierData, and linking a
 * batch either drops the modifier where there are no bones or binds a pass that names none. For
 * each draw, the frame setup uploads the constants of the pass, the instance setup uploads
 * matrices, lights and bones and leaves the configuration in g_skin, and the render picks its
 * shader by it. The setups must therefore run before the render of the same batch.
 */
#include "lm/modifiers/lm_mod_skin.h"

#include "base/files/environment.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_shader_archives.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_instance.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/objects/lm_vdecl.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kSkinElementCapacity = 40;
// A light takes its register and the next one, direction then colour, so slot 0 fills 19 and 20.
// The point slots below reuse 11 and 15, the places of directional slots 3 and 2. That is why four
// directional lights leave no room for a point light and three leave room for one.
constexpr uint32_t kSkinDirectionRegister[4] = {19, 17, 15, 11};  // directional slots 0 to 3
constexpr uint32_t kSkinPointRegister[2] = {11, 15};              // point slots 0 and 1

const char* const kSkinLightTokens[LMSKIN_LIGHT_CONFIGURATIONS] = {"0",     "1D",    "2D",    "3D",    "4D",
                                                                   "1D_1P", "1D_2P", "2D_1P", "2D_2P", "3D_1P"};

struct SkinModuleState {
    LM_ModifierDesc* self;
    bool fullBright;
    uint32_t configuration;
    uint16_t directional;
    uint16_t point;
};
SkinModuleState g_skin{nullptr, false, LMSKIN_NO_CONFIGURATION, 0, 0};

LM_VShader** skinPassTable(const LM_MATERIAL* material, uint32_t pass) {
    return static_cast<LM_VShader**>(material->passes[pass]->modifierData);
}

D3DXMATRIX skinDeviceTransform(D3DTRANSFORMSTATETYPE which) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (IDirect3DDevice9* device = LM_getDevice()) device->GetTransform(which, &m);
    return m;
}

bool isSkinDirectional(const LM_BaseResource* light) {
    return light->type == LMLIGHT_DIRECTIONAL_TYPE;
}

bool isSkinPointLight(const LM_BaseResource* light) {
    return light->type == LMLIGHT_TYPE && reinterpret_cast<const LM_LIGHT*>(light)->kind == LMLIGHT_POINT;
}

void setSkinSpecular(uint32_t on) {
    if (IDirect3DDevice9* device = LM_getDevice()) device->SetRenderState(D3DRS_SPECULARENABLE, on);
}

// Lights of the instance into the constants; returns the configuration to draw with.
uint32_t setUpSkinLights(const LM_Instance* instance, const D3DXMATRIX& world) {
    LMMOD_setConstants(36, &LMRS_get()->worldViewProjection.m[0][0], 4);
    static LM_BaseResource* const kNoLights[LMINSTANCE_LIGHT_SLOTS] = {};
    LM_BaseResource* const* slots = instance ? instance->lights : kNoLights;

    uint32_t d = 0, p = 0;
    // Counts first, because the number of point lights kept decides both the shader and the slot
    // each light gets in the loop further down.
    for (uint32_t i = 0; i < LMINSTANCE_LIGHT_SLOTS; ++i) {
        if (!slots[i]) continue;
        if (isSkinDirectional(slots[i])) ++d;
        if (isSkinPointLight(slots[i])) ++p;
    }
    // LMSKIN_lightConfiguration has no answer for zero directional lights, so a black one fills
    // slot 0 and is counted. An instance with a single point light and nothing else is thus drawn
    // as 1D_1P.
    if (d == 0) {
        LMMOD_setConstant(kSkinDirectionRegister[0], 1.0f, 0.0f, 0.0f, 0.0f);
        LMMOD_setConstant(kSkinDirectionRegister[0] + 1, 0.0f, 0.0f, 0.0f, 0.0f);
        d = 1;
    }
    // Point lights beyond what the shaders hold for this many directional lights are dropped.
    p = LMSKIN_pointLightsKept(d, p);
    const uint32_t configuration = LMSKIN_lightConfiguration(d, p);
    g_skin.directional = static_cast<uint16_t>(d);
    g_skin.point = static_cast<uint16_t>(p);
    setSkinSpecular(p != 0 && LMRS_getLighting() ? 1 : 0);

    uint32_t k = 0, q = 0;
    float specular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool specularSlotTaken = false;
    D3DXMATRIX inverse;
    for (uint32_t i = 0; i < LMINSTANCE_LIGHT_SLOTS; ++i) {
        const LM_BaseResource* resource = slots[i];
        if (!resource) continue;
        if (resource->type == LMLIGHT_DIRECTIONAL_TYPE) {
            const auto* light = reinterpret_cast<const LM_DirectionalLight*>(resource);
            // The inverse is made once, at the first directional light, and brings directions into
            // object space. D3DXVec3Transform treats its input as a point with w = 1, so the
            // translation row is cleared to keep the instance's position out of the result.
            if (k == 0) {
                D3DXMatrixInverse(&inverse, nullptr, &world);
                inverse.m[3][0] = inverse.m[3][1] = inverse.m[3][2] = 0.0f;
            }
            const D3DXVECTOR3 towards(-light->direction[0], -light->direction[1], -light->direction[2]);
            D3DXVECTOR4 v;
            D3DXVec3Transform(&v, &towards, &inverse);
            const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
            // Scaling in the world matrix changes the length, so it is brought back to 1. A zero
            // direction stays zero instead of causing a division by zero.
            if (lengthSquared != 0.0f) {
                const float scale = 1.0f / std::sqrt(lengthSquared);
                v.x *= scale;
                v.y *= scale;
                v.z *= scale;
            }
            LMMOD_setConstant(kSkinDirectionRegister[k], v.x, v.y, v.z, v.w);
            LMMOD_setConstants(kSkinDirectionRegister[k] + 1, light->colour, 1);
            ++k;
        } else if (resource->type == LMLIGHT_TYPE) {
            const auto* light = reinterpret_cast<const LM_LIGHT*>(resource);
            if (light->kind != LMLIGHT_POINT) {
                DEBUG_ABORT("[LM] Encountered invalid/unimplemented LM_LegacyLight! (type=%d)",
                            static_cast<int>(light->kind));
            }
            if (q >= p) continue;  // dropped
            if (q == 0) {
                if (const LM_Camera* camera = LMRS_get()->camera) {
                    LMMOD_setConstant(10, camera->world.m[3][0], camera->world.m[3][1], camera->world.m[3][2], 1.0f);
                }
                LMMOD_setMatrixTransposed(6, &world);
                D3DXMATRIX worldInverse;
                D3DXMatrixInverse(&worldInverse, nullptr, &world);
                // Sent without transposing, so each register holds a row of the inverse. Dot
                // products of a normal with these rows apply the inverse transpose, which keeps
                // normals right under uneven scaling.
                LMMOD_setConstants(2, &worldInverse.m[0][0], 4);
            }
            // A single point light takes slot 0. With two, the first one that has a specular power
            // gets slot 0, so a plain light followed by a specular one lands in slots 1 and 0.
            uint32_t slot = 1;
            if (p == 1) {
                slot = 0;
            } else if (light->specularPower != 0.0f && !specularSlotTaken) {
                slot = 0;
                specularSlotTaken = true;
            }
            if (light->specularPower != 0.0f) specular[0] = light->specularPower;
            LMMOD_setConstant(kSkinPointRegister[slot], light->world.m[3][0], light->world.m[3][1],
                              light->world.m[3][2], light->specular[0]);
            LMMOD_setConstants(13, light->specular, 1);
            LMMOD_setConstants(kSkinPointRegister[slot] + 1, light->colour, 1);
            LMMOD_setConstant(14, light->attenuation[0], light->attenuation[1], light->attenuation[2], 0.0f);
            ++q;
        } else {
            DEBUG_ABORT("[LM] Encountered invalid/unimplemented LM_BaseResource! (type=%d:0x%02x)",
                        static_cast<int>(resource->type), static_cast<unsigned>(resource->type));
        }
    }
    float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (instance) {
        // Caps each component at 1 and leaves lower values alone: 1.5 becomes 1 and 0.4 stays.
        // Without an instance the ambient stays black.
        for (int c = 0; c < 4; ++c) ambient[c] = instance->colour[c] > 1.0f ? 1.0f : instance->colour[c];
    }
    LMMOD_setConstants(1, ambient, 1);
    if (q != 0) LMMOD_setConstants(21, specular, 1);
    return configuration;
}

}  // namespace

const char* LMSKIN_lightToken(uint32_t configuration) {
    return configuration < LMSKIN_LIGHT_CONFIGURATIONS ? kSkinLightTokens[configuration] : "";
}

// The numbers are positions in kSkinLightTokens, so the two must change together: two directional
// lights and one point light give 7, the token 2D_1P. Combinations without a token, such as four
// and one, give LMSKIN_NO_CONFIGURATION.
uint32_t LMSKIN_lightConfiguration(uint32_t directional, uint32_t point) {
    if (point == 0) return directional >= 1 && directional <= 4 ? directional : LMSKIN_NO_CONFIGURATION;
    if (point == 1) {
        if (directional == 1) return 5;
        if (directional == 2) return 7;
        if (directional == 3) return 9;
    }
    if (point == 2) {
        if (directional == 1) return 6;
        if (directional == 2) return 8;
    }
    return LMSKIN_NO_CONFIGURATION;
}

// Drops point lights one at a time until the combination exists: (3, 2) has none, (3, 1) does, so
// one is kept. It also stops at zero when nothing fits, so the result alone does not promise a
// valid configuration.
uint32_t LMSKIN_pointLightsKept(uint32_t directional, uint32_t point) {
    while (point > 0 && LMSKIN_lightConfiguration(directional, point) == LMSKIN_NO_CONFIGURATION) --point;
    return point;
}

// The order of the tests matters: generated coordinates win over a program, and a program over a
// plain stage. A stage the pass does not have gives 0, which lets the file name describe four
// stages for any pass.
uint32_t LMSKIN_stageForm(const LM_PASS* pass, uint32_t stage) {
    if (stage >= pass->stageCount || stage >= static_cast<uint32_t>(LM_MAX_STAGES)) return 0;
    const LM_PassStage& s = pass->stages[stage];
    if (s.words[LM_STAGE_GENERATION] != 0) return 3;
    if (s.program) return 2;
    return 1;
}

// For 2 influences, configuration 5 and a pass with one plain stage the file is
// _SKINNING_S2_L1D_1P_TT01_TT10_TT20_TT30_F1.vso in the shader folder.
void LMSKIN_shaderName(const LM_PASS* pass, uint32_t influences, uint32_t configuration, char* out, uint32_t size) {
    std::snprintf(out, size, "%s\\_SKINNING_S%u_L%s_TT0%u_TT1%u_TT2%u_TT3%u_F1.vso", LMMOD_getShaderFolder(),
                  influences, LMSKIN_lightToken(configuration), LMSKIN_stageForm(pass, 0), LMSKIN_stageForm(pass, 1),
                  LMSKIN_stageForm(pass, 2), LMSKIN_stageForm(pass, 3));
}

LM_ModifierDesc* LMMOD_registerSkin() {
    static const LM_ModifierDesc kOperations{
        0,       nullptr,           LMSKIN_init,          nullptr,       LMSKIN_bind,   LMSKIN_unbind, LMSKIN_link,
        nullptr, LMSKIN_frameSetup, LMSKIN_instanceSetup, LMSKIN_render, LMSKIN_control};
    return LMMOD_registerAs("SKIN_D3D", kOperations);
}

void LMSKIN_init(LM_ModifierDesc*) {
    g_skin.self = nullptr;
    g_skin.fullBright = false;
}

void LMSKIN_bind(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t passIndex) {
    LM_PASS* pass = material->passes[passIndex];
    D3DVERTEXELEMENT9 elements[kSkinElementCapacity];
    if (LMVDECL_buildPass(pass, elements, kSkinElementCapacity) == 0) elements[0] = D3DVERTEXELEMENT9 D3DDECL_END();
    pass->declaration = LMVS_acquire(nullptr, elements);
    // Zeroed because a slot skipped in the loop below stays null, and both the draw and the unbind
    // test for that.
    auto** table = static_cast<LM_VShader**>(LM_alloc(sizeof(LM_VShader*) * LMSKIN_SHADERS, MEM_ZERO));
    pass->modifierData = table;
    if (!table) return;
    for (uint32_t s = 1; s <= 4; ++s) {
        for (uint32_t l = 0; l < LMSKIN_LIGHT_CONFIGURATIONS; ++l) {
            if (LMVDECL_buildSkin(pass->streams, pass->streamCount, s, elements, kSkinElementCapacity) == 0) continue;
            char name[ENV_PATH_SIZE + 64];
            LMSKIN_shaderName(pass, s, l, name, sizeof name);
            // Rows go by influence count and columns by light configuration: 2 influences and
            // configuration 5 land in (2 - 1) * 10 + 5 = 15. LMSKIN_render has to use the same
            // formula.
            table[(s - 1) * LMSKIN_LIGHT_CONFIGURATIONS + l] = LMVS_acquire(name, elements);
        }
    }
}

void LMSKIN_unbind(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t passIndex) {
    LM_PASS* pass = material->passes[passIndex];
    if (pass->declaration) LMVS_release(pass->declaration);
    pass->declaration = nullptr;
    auto** table = static_cast<LM_VShader**>(pass->modifierData);
    if (!table) return;
    for (uint32_t i = 0; i < LMSKIN_SHADERS; ++i) {
        if (table[i]) LMVS_release(table[i]);
    }
    MEM_freeMemory(table);
    pass->modifierData = nullptr;
}

void LMSKIN_link(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t) {
    if (!g_skin.self) g_skin.self = LMMOD_find(LMMOD_SKIN_HASH);
    LM_MATERIAL* material = batch->material;
    if (!material) return;
    for (uint32_t i = 0; i < material->passCount && i < static_cast<uint32_t>(LM_MAX_PASSES); ++i) {
        if (batch->passModifiers[i] != g_skin.self) continue;
        // Without bone influences there is nothing to skin, so the batch gives up the modifier for
        // this pass and the material stays as it is.
        if (batch->boneInfluences == 0) {
            batch->passModifiers[i] = nullptr;
            continue;
        }
        // A skinned batch draws a pass that names no modifier through this one: the pass gets
        // its shader table here, and the material's release unbinds it like a named one.
        LM_PASS* pass = material->passes[i];
        // These tests keep a pass shared by several batches from being bound twice: the first
        // batch sets its modifier, and later ones find it set.
        if (pass && !pass->modifier && !pass->modifierData) {
            // LMSKIN_bind overwrites the declaration pointer, so the reference held there is
            // released first.
            if (pass->declaration) LMVS_release(pass->declaration);
            pass->declaration = nullptr;
            pass->modifier = self;
            LMSKIN_bind(self, material, i);
        }
    }
}

void LMSKIN_frameSetup(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t passIndex) {
    LMRENDER_setPass(material, passIndex);
    LMMOD_setAmbientConstant(1, g_skin.fullBright);
    const LM_PASS* pass = material->passes[passIndex];
    for (uint32_t t = 0; t < pass->stageCount && t < static_cast<uint32_t>(LM_MAX_STAGES); ++t) {
        const int32_t mode = pass->stages[t].words[LM_STAGE_GENERATION];
        // Each stage gets one register of switches: x for modes 1 and 6, y for 4, z for 3. Mode 4
        // gives (0, 1, 0, 0). The world-view-projection matrix starts at 36, so there is room for
        // four stages from 32.
        LMMOD_setConstant(32 + t, mode == 1 || mode == 6 ? 1.0f : 0.0f, mode == 4 ? 1.0f : 0.0f,
                          mode == 3 ? 1.0f : 0.0f, 0.0f);
    }
    for (uint8_t t = 0; t < LMRS_STAGES; ++t) {
        if (LMRS_getStageState(t, LMRS_TSS_TEXTURETRANSFORMFLAGS) == 0) continue;
        const D3DXMATRIX transform = skinDeviceTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + t));
        LMMOD_setMatrixTransposed(28, &transform);
    }
}

void LMSKIN_instanceSetup(LM_ModifierDesc*, LM_PBatch* batch, uint32_t passIndex) {
    const LM_Instance* instance = LMMOD_batchInstance(batch);
    if (instance && instance->nameCount != 0) {
        LMMOD_setSlotTable(instance);
        // The frame setup applied the pass before this instance's slot table was set, so the pass
        // is applied again with the table in place.
        LMRENDER_setPass(batch->material, passIndex);
    }
    const D3DXMATRIX world = skinDeviceTransform(D3DTS_WORLD);
    const D3DXMATRIX view = skinDeviceTransform(D3DTS_VIEW);
    D3DXMATRIX worldView;
    D3DXMatrixMultiply(&worldView, &world, &view);
    LMMOD_setMatrixTransposed(24, &worldView);
    g_skin.configuration = setUpSkinLights(instance, world);
    LMMOD_setBonePalette(batch);
}

void LMSKIN_render(LM_ModifierDesc*, LM_PBatch* batch, uint32_t passIndex) {
    const LM_PASS* pass = batch->material->passes[passIndex];
    LM_VShader** table = skinPassTable(batch->material, passIndex);
    const uint32_t influences = batch->boneInfluences;
    // Influence counts are checked when the batch is read; a pass without a table has nothing
    // to draw with.
    if (!table || influences < 1 || influences > 4) return;
    LMMOD_bindSkinStream(batch, passIndex);
    // An unlit pass takes configuration 0, whatever lights the instance has.
    uint32_t configuration = (pass->flags & LM_PASSFLAG_UNLIT) ? 0 : g_skin.configuration;
    // An unusable configuration falls back to one directional light, the slot that the light setup
    // fills with black when the instance has none.
    if (configuration >= LMSKIN_LIGHT_CONFIGURATIONS) configuration = 1;
    LM_VShader* shader = table[(influences - 1) * LMSKIN_LIGHT_CONFIGURATIONS + configuration];
    if (!shader) return;
    LMMOD_useShader(shader);
    LMMOD_resetStages();
    LMRENDER_drawBatchNoDecl(batch, passIndex);
}

void LMSKIN_control(LM_ModifierDesc*, LM_PBatch*, uint32_t code, void*) {
    // Takes effect at the next frame setup, which passes the flag on with the ambient constant.
    if (code == LMMOD_FULL_BRIGHT_ON) g_skin.fullBright = true;
    if (code == LMMOD_FULL_BRIGHT_OFF) g_skin.fullBright = false;
}

LM_VShader* const* LMSKIN_getTable(const LM_MATERIAL* material, uint32_t pass) {
    return skinPassTable(material, pass);
}

// This is the value left by the last instance setup; the unlit choice and the fallback to 1 in
// LMSKIN_render do not show here.
uint32_t LMSKIN_getLightConfiguration() {
    return g_skin.configuration;
}

int LMSKIN_isFullBright() {
    return g_skin.fullBright ? 1 : 0;
}
