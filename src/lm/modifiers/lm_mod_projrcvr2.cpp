// "PROJRCVR_2_D3D": a lit base pass whose stage-1 blend runs in a pixel shader, then one blended
// pass per projector (or per pair of subtractive projectors). One shader table serves every
// pass bound to it, built from the first bound pass.
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/draw/lm_render.h"
#include "lm/modifiers/lm_mod_projrcvr.h"
#include "lm/modifiers/lm_mod_skin.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_pshader.h"
#include "lm/state/lm_render_state.h"

#include <cstdio>

namespace {

constexpr uint32_t kPr2Lights = 10;
constexpr uint32_t kPr2Forms = 5;
constexpr uint32_t kPr2LookupSize = 5 * kPr2Lights * kPr2Forms * 3;  // 750
// The ten light configurations give 5 + 5 rows each and the four closing loops of buildPr2Rows
// give 5 each: 100 + 20 = 120. Any loop added or removed there has to change this count too.
constexpr uint32_t kPr2RowCount = 120;
constexpr uint32_t kPr2PixelShaders = 16;

const char* const kPr2LitTokens[11] = {"L0",     "L1D",    "L2D",    "L3D",    "L4D",      "L1D_1P",
                                       "L1D_2P", "L2D_1P", "L2D_2P", "L3D_1P", "LADD_SPEC"};

// The lit rows: position, normal, colour and two coordinate sets.
const D3DVERTEXELEMENT9 kPr2LitElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},  {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},  {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 36, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1}, D3DDECL_END()};
// The subtractive projector rows read no colour: a placeholder keeps the offsets.
const D3DVERTEXELEMENT9 kPr2PlainElements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                               {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                               {0, 24, 255, 0, D3DDECLUSAGE_COLOR, 0},
                                               {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                               D3DDECL_END()};
const D3DVERTEXELEMENT9 kPr2AdditiveElements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                                  {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                                  {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                                  {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                                  D3DDECL_END()};

// Ordered by blend code: code times two is the entry without point lights, the next one the entry
// with them. Replace has a single shader, so its name stands twice to keep the pairs regular. Code
// 16 has its pair at 12 and 13.
const char* const kPr2PixelShaderNames[kPr2PixelShaders] = {
    "projrcvr\\projrcvr2_receive0_replace",     "projrcvr\\projrcvr2_receive0_replace",
    "projrcvr\\projrcvr2_receive0_mul",         "projrcvr\\projrcvr2_receive0_mul_spec",
    "projrcvr\\projrcvr2_receive0_additive",    "projrcvr\\projrcvr2_receive0_additive_spec",
    "projrcvr\\projrcvr2_receive0_subtract",    "projrcvr\\projrcvr2_receive0_subtract_spec",
    "projrcvr\\projrcvr2_receive0_alpha",       "projrcvr\\projrcvr2_receive0_alpha_spec",
    "projrcvr\\projrcvr2_receive0_muladd",      "projrcvr\\projrcvr2_receive0_muladd_spec",
    "projrcvr\\projrcvr2_receive0_mul2x",       "projrcvr\\projrcvr2_receive0_mul2x_spec",
    "projrcvr\\projrcvr2_receive1_alpha_extra", "projrcvr\\projrcvr2_receive1_extra"};
constexpr uint32_t kAlphaExtra = 14;
constexpr uint32_t kExtra = 15;

// One state for every pass bound to the modifier. The instance setup writes configuration and
// pointLights and the render reads them, so each batch must be set up before it is drawn. The
// lookup holds row pointers rather than copies, so rows must stay in place while it is used.
struct Receiver2State {
    LMPR_Row rows[kPr2RowCount];
    const LMPR_Row* lookup[kPr2LookupSize];
    LMPR_SlotPool pool;
    bool fullBright;
    uint32_t configuration;
    bool pointLights;
    LM_VShader** table;
    uint32_t bindings;
    LM_PShader* pixelShaders[kPr2PixelShaders];
};
Receiver2State g_pr2{};

void addPr2Row(uint32_t* at, uint32_t s, uint32_t l, uint32_t p, uint32_t d, const D3DVERTEXELEMENT9* elements,
               const char* name) {
    LMPR_setRow(&g_pr2.rows[(*at)++], s, l, p, d, elements, name);
}

void buildPr2Rows() {
    uint32_t at = 0;
    char name[48];
    for (uint32_t l = 0; l < kPr2Lights; ++l) {
        for (uint32_t s = 0; s <= 4; ++s) {
            std::snprintf(name, sizeof name, "_projrcvr2_S%u_P0_%s_F1", s, kPr2LitTokens[l]);
            addPr2Row(&at, s, l, 0, 2, kPr2LitElements, name);
        }
        for (uint32_t s = 0; s <= 4; ++s) {
            // Configurations from 5 up contain point lights, and their names carry an extra
            // _NOSPEC here. For s = 2 and l = 5 the result is _projrcvr2_S2_P1A_L1D_1P_NOSPEC_F1,
            // 34 characters of the 48 available.
            std::snprintf(name, sizeof name, "_projrcvr2_S%u_P1A_%s%s_F1", s, kPr2LitTokens[l],
                          l >= 5 ? "_NOSPEC" : "");
            addPr2Row(&at, s, l, 1, 1, kPr2LitElements, name);
        }
    }
    for (uint32_t s = 0; s <= 4; ++s) {
        std::snprintf(name, sizeof name, "_projrcvr2_S%u_P0_LADD_SPEC_F1", s);
        addPr2Row(&at, s, 10, 0, 2, kPr2LitElements, name);
    }
    // Projector passes do not depend on the light configuration, so their rows are filed under
    // light 0. For p and d, (2, 0) is one subtractive projector, (2, 1) one additive and (3, 0) a
    // subtractive pair; the draw code asks with the same numbers.
    for (uint32_t s = 0; s <= 4; ++s) {
        std::snprintf(name, sizeof name, "_projrcvr0_S%u_P1S_F1", s);
        addPr2Row(&at, s, 0, 2, 0, kPr2PlainElements, name);
    }
    for (uint32_t s = 0; s <= 4; ++s) {
        std::snprintf(name, sizeof name, "_projrcvr0_2BT_S%u_P1A_F1", s);
        addPr2Row(&at, s, 0, 2, 1, kPr2AdditiveElements, name);
    }
    for (uint32_t s = 0; s <= 4; ++s) {
        std::snprintf(name, sizeof name, "_projrcvr0_S%u_P2S_F1", s);
        addPr2Row(&at, s, 0, 3, 0, kPr2PlainElements, name);
    }
}

// Callers take false to mean that this combination has no shader and skip that draw, while the
// other passes of the batch still go ahead.
bool pr2Use(const LM_PBatch* batch, uint32_t l, uint32_t p, uint32_t d) {
    return LMPR_useShader(g_pr2.table, batch, l, p, d, kPr2Lights, kPr2Forms);
}

void setSpecular(uint32_t on) {
    if (IDirect3DDevice9* device = LM_getDevice()) device->SetRenderState(D3DRS_SPECULARENABLE, on);
}

int32_t stageOneBlend(const LM_PASS* pass) {
    return pass->stages[1].words[LM_STAGE_BLEND];
}

// The lit pass, or the unlit one for an unlit pass or full-bright drawing.
void drawBasePass(LM_PBatch* batch, uint32_t passIndex) {
    LM_MATERIAL* material = batch->material;
    const LM_PASS* pass = material->passes[passIndex];
    if (!g_pr2.fullBright) LMRENDER_setPass(material, passIndex);
    bool ready;
    if ((pass->flags & LM_PASSFLAG_UNLIT) || g_pr2.fullBright) {
        ready = pr2Use(batch, 0, 0, 2);
        setSpecular(0);
    } else {
        ready = pr2Use(batch, g_pr2.configuration, 0, 2);
        setSpecular(LMRS_getLighting() ? 1 : 0);
    }
    if (!ready) return;
    LMMOD_resetStages();
    // With stage-1 blend 2 and point lights this is entry 2 * 2 + 1 = 5, the additive shader with
    // specular. A blend without a shader yields null, and the texture stages do the work.
    LMRS_setPixelShader(LMPR2_pixelShaderFor(stageOneBlend(pass), g_pr2.pointLights));
    LMRENDER_drawBatchNoDecl(batch, passIndex);
    // Cleared at once, because the subtractive passes that may follow are built from texture
    // stages, which a bound pixel shader would override.
    LMRS_setPixelShader(nullptr);
}

// The additive projector pass: the surface from the pass's own stages 0 and 1, the projector
// on stage 2 and its attenuation on stage 3, all combined by the pixel shader.
void pr2AdditiveStages(const LM_PASS* pass, const LM_LIGHT* light, bool big) {
    LMRS_setStageState(0, LMRS_TSS_TEXTURETRANSFORMFLAGS, 0);
    LMRS_setStageState(1, LMRS_TSS_TEXTURETRANSFORMFLAGS, 0);
    // Stage 2 holds the projector texture, so its coordinates are the projected ones.
    LMPR_projectorStage(2, light, big);
    if (light->flags & LMPR_LIGHT_PLAIN_128)
        LMRS_setStageState(2, LMRS_TSS_COLORARG2, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    LMPR_attenuationStage(3, light);
    LMRS_setBlendMode(14);
    // The base pass may have left specular on for a lit surface, so it is switched off before the
    // blended draw.
    setSpecular(0);
    // Blend 4 is the one stage-1 blend with a projector shader of its own; the others share entry
    // 15, even those that have no base shader.
    LMRS_setPixelShader(g_pr2.pixelShaders[stageOneBlend(pass) == 4 ? kAlphaExtra : kExtra]);
}

void LMPR2_render(LM_ModifierDesc*, LM_PBatch* batch, uint32_t passIndex) {
    LM_MATERIAL* material = batch->material;
    const LM_PASS* pass = material->passes[passIndex];
    if (g_pr2.pointLights) {
        if (!LMRS_getLighting()) LMRS_enableLighting();
        setSpecular(LMRS_getLighting() ? 1 : 0);
    }
    LMPR_ProjSlot* list = LMPR_slotList(batch, passIndex);
    if (batch->boneInfluences != 0) LMMOD_bindSkinStream(batch, passIndex);
    if (!list || g_pr2.fullBright) {
        drawBasePass(batch, passIndex);
        return;
    }
    bool first = true;
    // Two walks over the same list draw the additive projectors before the subtractive ones,
    // whatever their order in it. A list of S1 then A1 is drawn as base, A1, S1.
    for (uint32_t walk = 0; walk < 2; ++walk) {
        const uint32_t kind = walk == 0 ? LMPR_KIND_ADDITIVE : LMPR_KIND_SUBTRACTIVE;
        for (LMPR_ProjSlot* slot = list; slot;) {
            if (slot->kind != kind) {
                slot = slot->next;
                continue;
            }
            // The base pass waits for the first matching slot and is drawn once for both walks. It
            // has to come before the projector passes, since they blend over what it wrote.
            if (first) {
                drawBasePass(batch, passIndex);
                first = false;
                continue;  // the same slot again, as a later pass
            }
            const bool big = LMPR_isBig(slot->light, batch);
            // A true result is relied on to mean that slot->next exists, as its light is read
            // without a test.
            if (kind == LMPR_KIND_SUBTRACTIVE && LMPR_pairsWithNext(slot, 2)) {
                if (pr2Use(batch, 0, 3, 0)) {
                    LMPR_setUpPair(slot->light, slot->next->light, batch);
                    LMPR_twoProjectorStages(slot->light, big, slot->next->light, LMPR_isBig(slot->next->light, batch),
                                            true);
                    if (LMRS_getColourWrite(3)) LMRS_setColourWrite(3, 0);
                    LMRENDER_drawBatchNoDecl(batch, passIndex);
                    LMRS_setColourWrite(3, 1);
                }
                // Moves past both lights even when no shader was found; otherwise the walk would
                // stay on this slot for good.
                slot = slot->next->next;
                continue;
            }
            if (kind == LMPR_KIND_SUBTRACTIVE) {
                if (pr2Use(batch, 0, 2, 0)) {
                    LMPR_setUpProjector(slot->light, batch);
                    LMPR_oneSubtractiveStages(slot->light, big, 16);
                    LMRENDER_drawBatchNoDecl(batch, passIndex);
                }
            } else if (pr2Use(batch, 0, 2, 1)) {
                LMPR_setUpProjector(slot->light, batch);
                pr2AdditiveStages(pass, slot->light, big);
                if (LMRS_getColourWrite(3)) LMRS_setColourWrite(3, 0);
                LMRENDER_drawBatchNoDecl(batch, passIndex);
                LMRS_setColourWrite(3, 1);
                LMRS_setPixelShader(nullptr);
            }
            slot = slot->next;
        }
    }
}

void LMPR2_init(LM_ModifierDesc*) {
    buildPr2Rows();
    LMPR_buildLookup(g_pr2.rows, kPr2RowCount, kPr2Lights, kPr2Forms, g_pr2.lookup);
    LMPR_createPool(&g_pr2.pool);
    g_pr2.fullBright = false;
}

void LMPR2_shutdown(LM_ModifierDesc*) {
    LMPR_freePool(&g_pr2.pool);
    // The shared table and the shader records go with the engine that is closing.
    g_pr2.table = nullptr;
    // With the count at zero, a later unbind returns early instead of releasing records that are
    // gone, and the next bind acquires everything again.
    g_pr2.bindings = 0;
    for (LM_PShader*& shader : g_pr2.pixelShaders) shader = nullptr;
}

// Only the binding that raises the count from 0 to 1 acquires anything. Later ones take the same
// table pointer, so no single pass owns it.
void LMPR2_bind(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t pass) {
    if (++g_pr2.bindings == 1) {
        g_pr2.table = LMPR_acquireTable(g_pr2.lookup, kPr2LookupSize, material->passes[pass]);
        for (uint32_t i = 0; i < kPr2PixelShaders; ++i) {
            if (!g_pr2.pixelShaders[i]) g_pr2.pixelShaders[i] = LMPSHADER_acquire(kPr2PixelShaderNames[i]);
        }
    }
    material->passes[pass]->modifierData = g_pr2.table;
}

void LMPR2_unbind(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t pass) {
    material->passes[pass]->modifierData = nullptr;
    // The release waits for the last pass: with three bound, the first two unbinds stop here and
    // the third goes on. A count already at zero stops too, so it cannot wrap around.
    if (g_pr2.bindings == 0 || --g_pr2.bindings != 0) return;
    LMPR_releaseTable(g_pr2.table, kPr2LookupSize);
    g_pr2.table = nullptr;
    for (LM_PShader*& shader : g_pr2.pixelShaders) {
        if (shader) LMPSHADER_release(shader);
        shader = nullptr;
    }
}

void LMPR2_frameSetup(LM_ModifierDesc*, LM_MATERIAL*, uint32_t) {
    LMPR1_frameConstants(g_pr2.fullBright);
}

void LMPR2_instanceSetup(LM_ModifierDesc*, LM_PBatch* batch, uint32_t) {
    g_pr2.configuration = LMPR1_setupLights(batch, &g_pr2.pointLights);
    if (batch->boneInfluences != 0) LMMOD_setBonePalette(batch);
}

void LMPR2_control(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t code, void* argument) {
    // The flag is set before the code is passed on to the slots, and the full-bright codes are
    // passed on as well.
    if (code == LMMOD_FULL_BRIGHT_ON) g_pr2.fullBright = true;
    if (code == LMMOD_FULL_BRIGHT_OFF) g_pr2.fullBright = false;
    LMPR_controlSlots(&g_pr2.pool, self, batch, code, static_cast<LM_LIGHT*>(argument));
}

}  // namespace

// Turns a blend code into an index of kPr2PixelShaderNames. Code 4 without point lights gives 8,
// the alpha shader, and code 16 with them gives 13. The entries are null until the first bind, so
// null can also mean that nothing is bound.
LM_PShader* LMPR2_pixelShaderFor(int32_t blendCode, bool pointLights) {
    const uint32_t f = pointLights ? 1 : 0;
    if (blendCode >= 0 && blendCode <= 5) return g_pr2.pixelShaders[static_cast<uint32_t>(blendCode) * 2 + f];
    if (blendCode == 16) return g_pr2.pixelShaders[12 + f];
    return nullptr;  // no pixel shader emulates this blend: the draw runs without one
}

LM_VShader* const* LMPR2_getTable() {
    return g_pr2.table;
}

uint32_t LMPR2_getBindings() {
    return g_pr2.bindings;
}

LM_ModifierDesc* LMMOD_registerProjRcvr2() {
    // The entries are matched by position, so their order must follow the fields of
    // LM_ModifierDesc. The null after LMPR2_unbind is the link step, which this modifier does
    // without.
    static const LM_ModifierDesc kOperations{
        0,       nullptr, LMPR2_init,       LMPR2_shutdown,      LMPR2_bind,   LMPR2_unbind,
        nullptr, nullptr, LMPR2_frameSetup, LMPR2_instanceSetup, LMPR2_render, LMPR2_control};
    return LMMOD_registerAs("PROJRCVR_2_D3D", kOperations);
}
