// "PROJRCVR_1_D3D": a lit pass from the instance's lights in the vertex shader, optionally
// skinned, then one blended pass per projector (or per pair of subtractive projectors).
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_engine.h"
#include "lm/draw/lm_render.h"
#include "lm/instance/lm_instance.h"
#include "lm/modifiers/lm_mod_projrcvr.h"
#include "lm/modifiers/lm_mod_skin.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cmath>
#include <cstdio>

namespace {

// Draws a batch lit by its instance's lights, then blends projected light and shadow over it.
// LMPR1_instanceSetup must run before LMPR1_render: through LMPR1_setupLights it writes the light
// constants and leaves the chosen configuration and point-light count in g_pr1, which the render
// method reads. Rendering folds the first additive projector into the lit pass when there is one,
// then blends the remaining additive projectors and last the subtractive ones, in pairs where two
// are neighbours. Binding supplies the shader table, and control codes supply the projector slots.
constexpr uint32_t kPr1Lights = 11;
constexpr uint32_t kPr1Forms = 4;
constexpr uint32_t kPr1LookupSize = 5 * kPr1Lights * kPr1Forms * 3;  // 660
// 11 lit configurations x 5 influence counts = 55, 10 configurations with a projector x 5 = 50,
// and 3 later-pass forms x 5 = 15 make 120. addPr1Row does not check the bound, so a new row needs
// a larger count.
constexpr uint32_t kPr1RowCount = 120;
// Each light takes two registers, direction then colour: c32 and c33 for the first. The point
// lights share c24 and c28 with the fourth and third directional ones, so three directional lights
// leave registers for one point light and four leave none.
constexpr uint32_t kPr1DirectionRegister[4] = {32, 30, 28, 24};
constexpr uint32_t kPr1PointRegister[2] = {24, 28};

// The position in this list is the configuration number that LMPR1_setupLights returns, so the
// order must match LMSKIN_lightConfiguration.
const char* const kPr1LitTokens[kPr1Lights] = {"L0",     "L1D",    "L2D",    "L3D",    "L4D",      "L1D_1P",
                                               "L1D_2P", "L2D_1P", "L2D_2P", "L3D_1P", "LADD_SPEC"};

// Stream 0: position, normal, colour, one coordinate set.
const D3DVERTEXELEMENT9 kPr1Elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};

// configuration and pointCount describe the last batch set up, not the whole receiver; a render
// without its own set-up would use another batch's values.
struct Receiver1State {
    LMPR_Row rows[kPr1RowCount];
    const LMPR_Row* lookup[kPr1LookupSize];
    LMPR_SlotPool pool;
    bool fullBright;
    bool flipDirections;
    uint32_t configuration;
    uint32_t pointCount;
};
Receiver1State g_pr1{};

void addPr1Row(uint32_t* at, uint32_t s, uint32_t l, uint32_t p, uint32_t d, const char* name) {
    LMPR_setRow(&g_pr1.rows[(*at)++], s, l, p, d, kPr1Elements, name);
}

void buildPr1Rows() {
    uint32_t at = 0;
    char name[48];
    for (uint32_t l = 0; l < kPr1Lights; ++l) {
        for (uint32_t s = 0; s <= 4; ++s) {
            std::snprintf(name, sizeof name, "_projrcvr1_S%u_P0_%s_F1", s, kPr1LitTokens[l]);
            addPr1Row(&at, s, l, 0, 2, name);
        }
        if (l == 10) continue;
        for (uint32_t s = 0; s <= 4; ++s) {
            // For l 5 and s 0 the name is _projrcvr1_S0_P1A_L1D_1P_NOSPEC_F1.
            std::snprintf(name, sizeof name, "_projrcvr1_S%u_P1A_%s%s_F1", s, kPr1LitTokens[l],
                          l >= 5 ? "_NOSPEC" : "");
            addPr1Row(&at, s, l, 1, 1, name);
        }
    }
    for (uint32_t s = 0; s <= 4; ++s) {
        // Later passes do not repeat the instance's lighting, so these rows use l 0 whatever the
        // configuration is, with p 2 for one projector and p 3 for a pair.
        std::snprintf(name, sizeof name, "_projrcvr0_S%u_P1S_F1", s);
        addPr1Row(&at, s, 0, 2, 0, name);
        std::snprintf(name, sizeof name, "_projrcvr0_S%u_P1A_F1", s);
        addPr1Row(&at, s, 0, 2, 1, name);
        std::snprintf(name, sizeof name, "_projrcvr0_S%u_P2S_F1", s);
        addPr1Row(&at, s, 0, 3, 0, name);
    }
}

void pr1WriteDefaultDirectional() {
    // A unit direction with a black colour fills the first light's registers, so a shader
    // expecting one directional light runs but gets nothing from it.
    LMMOD_setConstant(kPr1DirectionRegister[0], 1.0f, 0.0f, 0.0f, 0.0f);
    LMMOD_setConstant(kPr1DirectionRegister[0] + 1, 0.0f, 0.0f, 0.0f, 0.0f);
}

// The configuration of d directional and p point lights, with the default light standing in
// for no directional one and extra point lights dropped.
uint32_t pr1SelectConfiguration(uint32_t d, uint32_t p) {
    const uint32_t directional = d == 0 ? 1 : d;
    return LMSKIN_lightConfiguration(directional, LMSKIN_pointLightsKept(directional, p));
}

void pr1WriteDirection(uint32_t slot, const float direction[3], const float colour[4], const D3DXMATRIX& inverse,
                       bool keepZero) {
    // Lights store the way the light travels and the constant holds the way towards it, hence the
    // minus signs. The caller's matrix must have no translation, since D3DXVec3Transform treats
    // its input as a point with w 1.
    const D3DXVECTOR3 towards(-direction[0], -direction[1], -direction[2]);
    D3DXVECTOR4 v;
    D3DXVec3Transform(&v, &towards, &inverse);
    v.w = 1.0f;
    if (g_pr1.flipDirections) {
        v.x = -v.x;
        v.y = -v.y;
        v.z = -v.z;
    }
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    // A legacy light's axis of zero length keeps the zero vector too: it lights nothing.
    if (lengthSquared != 0.0f || !keepZero) {
        // A direction of (0, 0, -2) in an unturned object becomes (0, 0, 2); its squared length 4
        // gives a scale of 0.5 and the result (0, 0, 1). A zero length must not reach the
        // division.
        const float scale = lengthSquared != 0.0f ? 1.0f / std::sqrt(lengthSquared) : 0.0f;
        v.x *= scale;
        v.y *= scale;
        v.z *= scale;
    }
    LMMOD_setConstant(kPr1DirectionRegister[slot], v.x, v.y, v.z, v.w);
    LMMOD_setConstants(kPr1DirectionRegister[slot] + 1, colour, 1);
}

void LMPR1_render(LM_ModifierDesc*, LM_PBatch* batch, uint32_t passIndex) {
    LM_MATERIAL* material = batch->material;
    const LM_PASS* pass = material->passes[passIndex];
    const bool unlit = (pass->flags & LM_PASSFLAG_UNLIT) != 0;
    IDirect3DDevice9* device = LM_getDevice();
    if (g_pr1.pointCount != 0) {
        if (!LMRS_getLighting()) LMRS_enableLighting();
        if (device) device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    }
    LMPR_ProjSlot* list = LMPR_slotList(batch, passIndex);
    LM_VShader* const* table = LMPR_passTable(material, passIndex);
    auto use = [&](uint32_t l, uint32_t p, uint32_t d) {
        return LMPR_useShader(table, batch, l, p, d, kPr1Lights, kPr1Forms);
    };
    const uint32_t n = LMPR_countSlots(list);
    if (batch->boneInfluences != 0) LMMOD_bindSkinStream(batch, passIndex);
    const uint32_t lit = unlit ? 0 : g_pr1.configuration;
    // Without projectors, or in full-bright mode, one draw is all there is. Full-bright uses
    // configuration 0 and skips LMRENDER_setPass, so the pass states already in force are used.
    if (n == 0 || g_pr1.fullBright) {
        if (!use(unlit || g_pr1.fullBright ? 0 : lit, 0, 2)) return;
        if (!g_pr1.fullBright) LMRENDER_setPass(material, passIndex);
        LMMOD_resetStages();
        LMRENDER_drawBatchNoDecl(batch, passIndex);
        return;
    }
    bool first = true;
    // Counts slots of both kinds still to draw. The additive walk lowers it for each of its slots,
    // so in the second walk it is the number of subtractive slots left.
    uint32_t remaining = n;
    for (uint32_t walk = 0; walk < 2; ++walk) {
        const uint32_t kind = walk == 0 ? LMPR_KIND_ADDITIVE : LMPR_KIND_SUBTRACTIVE;
        for (LMPR_ProjSlot* slot = list; slot;) {
            if (slot->kind != kind) {
                slot = slot->next;
                continue;
            }
            const bool pair = LMPR_pairsWithNext(slot, remaining);
            const bool big = LMPR_isBig(slot->light, batch);
            // The lit pass and the first additive projector go out in one draw. A list of
            // subtractive, subtractive, additive draws the additive one with the surface, then the
            // pair: two draws for three projectors.
            if (first && kind == LMPR_KIND_ADDITIVE) {
                LMPR_setUpProjector(slot->light, batch);
                LMRENDER_setPass(material, passIndex);
                LMMOD_resetStages();
                if (use(lit, 1, 1)) {
                    LMPR_firstPassStages(material, slot->light, big);
                    LMRENDER_drawBatchNoDecl(batch, passIndex);
                }
                first = false;
                --remaining;
                slot = slot->next;
                continue;
            }
            // Reached when the list has no additive slot: the surface must be down before a
            // subtractive pass can blend over it. A single subtractive projector therefore costs
            // two draws.
            if (first) {
                if (use(lit, 0, 2)) {
                    LMRENDER_setPass(material, passIndex);
                    LMMOD_resetStages();
                    LMRENDER_drawBatchNoDecl(batch, passIndex);
                }
                first = false;
                continue;  // the same slot again, as a later pass
            }
            if (kind == LMPR_KIND_SUBTRACTIVE && pair) {
                if (use(0, 3, 0)) {
                    LMPR_setUpPair(slot->light, slot->next->light, batch);
                    LMPR_twoProjectorStages(slot->light, big, slot->next->light, LMPR_isBig(slot->next->light, batch),
                                            false);
                    // Colour write 3 is off during the pair's draw and is left at 1 afterwards,
                    // whatever it was before.
                    if (LMRS_getColourWrite(3)) LMRS_setColourWrite(3, 0);
                    LMRENDER_drawBatchNoDecl(batch, passIndex);
                    LMRS_setColourWrite(3, 1);
                }
                remaining -= 2;
                slot = slot->next->next;
                continue;
            }
            if (kind == LMPR_KIND_SUBTRACTIVE) {
                if (use(0, 2, 0)) {
                    LMPR_setUpProjector(slot->light, batch);
                    // The blend mode in force is read before the call replaces it: 0 gives 7, and
                    // others give 16.
                    LMPR_oneSubtractiveStages(slot->light, big, LMRS_getBlendMode() == 0 ? 7 : 16);
                    LMRENDER_drawBatchNoDecl(batch, passIndex);
                }
            } else if (use(0, 2, 1)) {
                LMPR_setUpProjector(slot->light, batch);
                LMPR_laterAdditiveStages(material, slot->light, big);
                LMRENDER_drawBatchNoDecl(batch, passIndex);
            }
            --remaining;
            slot = slot->next;
        }
    }
}

void LMPR1_init(LM_ModifierDesc*) {
    buildPr1Rows();
    LMPR_buildLookup(g_pr1.rows, kPr1RowCount, kPr1Lights, kPr1Forms, g_pr1.lookup);
    LMPR_createPool(&g_pr1.pool);
    g_pr1.flipDirections = false;
    g_pr1.fullBright = false;
}

void LMPR1_shutdown(LM_ModifierDesc*) {
    LMPR_freePool(&g_pr1.pool);
}

void LMPR1_bind(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t pass) {
    material->passes[pass]->modifierData = LMPR_acquireTable(g_pr1.lookup, kPr1LookupSize, material->passes[pass]);
}

void LMPR1_unbind(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t pass) {
    LMPR_unbindPassTable(material, pass, kPr1LookupSize);
}

void LMPR1_frameSetup(LM_ModifierDesc*, LM_MATERIAL*, uint32_t) {
    LMPR1_frameConstants(g_pr1.fullBright);
}

void LMPR1_instanceSetup(LM_ModifierDesc*, LM_PBatch* batch, uint32_t) {
    const LM_Instance* instance = LMMOD_batchInstance(batch);
    LMMOD_setSlotTable(instance && instance->nameCount != 0 ? instance : nullptr);
    bool points = false;
    g_pr1.configuration = LMPR1_setupLights(batch, &points);
    if (batch->boneInfluences != 0) LMMOD_setBonePalette(batch);
}

void LMPR1_control(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t code, void* argument) {
    if (code == LMMOD_FULL_BRIGHT_ON) g_pr1.fullBright = true;
    if (code == LMMOD_FULL_BRIGHT_OFF) g_pr1.fullBright = false;
    if (code == 5) g_pr1.flipDirections = true;
    if (code == 6) g_pr1.flipDirections = false;
    LMPR_controlSlots(&g_pr1.pool, self, batch, code, static_cast<LM_LIGHT*>(argument));
}

}  // namespace

void LMPR1_frameConstants(bool fullBright) {
    LMMOD_setConstant(13, 0.0f, 0.0f, 0.0f, 0.0f);
    LMMOD_setConstant(35, 0.0f, 0.0f, 0.0f, 0.0f);
    // LMPR1_setupLights writes c14 again with the instance's own ambient light, so this value
    // holds until the next instance set-up.
    LMMOD_setAmbientConstant(14, fullBright);
}

uint32_t LMPR1_setupLights(const LM_PBatch* batch, bool* pointLights) {
    const LM_Instance* instance = LMMOD_batchInstance(batch);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    IDirect3DDevice9* device = LM_getDevice();
    // Directions are turned into object space through the device's world transform, so that must
    // be set for this batch before the call; without a device the identity stays.
    if (device) device->GetTransform(D3DTS_WORLD, &world);
    float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (instance) {
        for (int c = 0; c < 4; ++c) ambient[c] = instance->colour[c];
    }
    LMMOD_setConstants(36, &LMRS_get()->worldViewProjection.m[0][0], 4);
    static LM_BaseResource* const kNoLights[LMINSTANCE_LIGHT_SLOTS] = {};
    LM_BaseResource* const* slots = instance ? instance->lights : kNoLights;

    // The first walk over the slots counts, so the shader configuration and the number of point
    // lights are known before a light is given registers.
    uint32_t d = 0, p = 0;
    for (uint32_t i = 0; i < LMINSTANCE_LIGHT_SLOTS; ++i) {
        const LM_BaseResource* resource = slots[i];
        if (!resource) continue;
        if (resource->type == LMLIGHT_DIRECTIONAL_TYPE) {
            ++d;
        } else if (resource->type == LMLIGHT_TYPE) {
            const uint32_t kind = reinterpret_cast<const LM_LIGHT*>(resource)->kind;
            if (kind == 1) ++d;
            if (kind == LMLIGHT_POINT) ++p;
        } else {
            DEBUG_ABORT("[LM] Encountered invalid/unimplemented LM_BaseResource! (type=%d:0x%02x)",
                        static_cast<int>(resource->type), static_cast<unsigned>(resource->type));
        }
    }
    // With no directional light the default one still takes a place, so it counts as 1 when
    // deciding how many point lights fit.
    const uint32_t keptPoints = LMSKIN_pointLightsKept(d == 0 ? 1 : d, p);
    uint32_t configuration = pr1SelectConfiguration(d, keptPoints);
    if (d == 0) pr1WriteDefaultDirectional();
    if (device) device->SetRenderState(D3DRS_SPECULARENABLE, keptPoints != 0 && LMRS_getLighting() ? 1 : 0);

    uint32_t k = 0, q = 0;
    bool dropped = false, specularSlotTaken = false;
    float specular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &world);
    D3DXMATRIX rotationInverse = inverse;
    // Directions must not be moved, so they use the inverse without its translation; the full
    // inverse goes to c15 to c18 for point lights.
    rotationInverse.m[3][0] = rotationInverse.m[3][1] = rotationInverse.m[3][2] = 0.0f;
    for (uint32_t i = 0; i < LMINSTANCE_LIGHT_SLOTS; ++i) {
        const LM_BaseResource* resource = slots[i];
        if (!resource) continue;
        const float* colour = nullptr;
        const float* direction = nullptr;
        float axis[3];
        bool record = false;
        if (resource->type == LMLIGHT_DIRECTIONAL_TYPE) {
            const auto* light = reinterpret_cast<const LM_DirectionalLight*>(resource);
            colour = light->colour;
            direction = light->direction;
            record = true;
        } else {
            const auto* light = reinterpret_cast<const LM_LIGHT*>(resource);
            if (light->kind == 1) {
                colour = light->colour;
                for (int c = 0; c < 3; ++c) axis[c] = light->world.m[2][c];
                direction = axis;
            } else if (light->kind == 3) {
                // Kind 3 has no registers of its own: it adds to the ambient, which is held to 1.0
                // afterwards, so 0.7 + 0.6 ends as 1.0.
                for (int c = 0; c < 4; ++c) ambient[c] += light->colour[c];
                continue;
            } else if (light->kind == LMLIGHT_POINT) {
                if (q >= keptPoints) continue;  // more than the shaders hold
                if (q == 0) {
                    if (const LM_Camera* camera = LMRS_get()->camera)
                        LMMOD_setConstant(23, camera->world.m[3][0], camera->world.m[3][1], camera->world.m[3][2],
                                          1.0f);
                    LMMOD_setMatrixTransposed(19, &world);
                    LMMOD_setConstants(15, &inverse.m[0][0], 4);
                }
                // Slot 0 goes to a sole point light or to the first with a specular power, because
                // c26 is written for slot 0 alone. With powers 0 and 20, the first light goes to
                // c28 and the second to c24.
                uint32_t slot = 1;
                if (keptPoints == 1) {
                    slot = 0;
                } else if (light->specularPower != 0.0f && !specularSlotTaken) {
                    slot = 0;
                    specularSlotTaken = true;
                }
                if (light->specularPower != 0.0f) specular[0] = light->specularPower;
                LMMOD_setConstant(kPr1PointRegister[slot], light->world.m[3][0], light->world.m[3][1],
                                  light->world.m[3][2], light->specular[0]);
                LMMOD_setConstants(kPr1PointRegister[slot] + 1, light->colour, 1);
                LMMOD_setConstant(27, light->attenuation[0], light->attenuation[1], light->attenuation[2], 0.0f);
                if (slot == 0) LMMOD_setConstants(26, light->specular, 1);
                ++q;
                continue;
            } else {
                DEBUG_ABORT("[LM] Encountered invalid/unimplemented LM_LegacyLight! (type=%d)",
                            static_cast<int>(light->kind));
            }
        }
        if (colour[0] == 0.0f && colour[1] == 0.0f && colour[2] == 0.0f) {
            // A black light is taken out of the count made in the first loop, which included it,
            // so d cannot fall below zero. k does not advance, which keeps the written lights in
            // consecutive register slots.
            --d;
            dropped = true;
            continue;
        }
        if (k < 4) pr1WriteDirection(k, direction, colour, rotationInverse, record);
        ++k;
    }
    for (float& c : ambient) c = c > 1.0f ? 1.0f : c;
    LMMOD_setConstants(14, ambient, 1);
    if (q != 0) LMMOD_setConstants(34, specular, 1);
    if (dropped && keptPoints < 2) {
        // With fewer than two point lights the choice is made again from the lower count: three
        // directional lights with one black leave d at 2. If none is left, the default light takes
        // the first registers.
        configuration = pr1SelectConfiguration(d, keptPoints);
        if (d == 0) pr1WriteDefaultDirectional();
    }
    *pointLights = q != 0;
    g_pr1.pointCount = q;
    return configuration;
}

LM_ModifierDesc* LMPR1_register() {
    static const LM_ModifierDesc kOperations{
        0,       nullptr, LMPR1_init,       LMPR1_shutdown,      LMPR1_bind,   LMPR1_unbind,
        nullptr, nullptr, LMPR1_frameSetup, LMPR1_instanceSetup, LMPR1_render, LMPR1_control};
    return LMMOD_registerAs("PROJRCVR_1_D3D", kOperations);
}
