// "PROJRCVR_0_D3D": draws no surface of its own; for each projector registered for the batch
// it blends one pass (or one per pair of subtractive projectors) over what is already drawn.
#include "lm/core/lm_engine.h"
#include "lm/draw/lm_render.h"
#include "lm/modifiers/lm_mod_projrcvr.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material.h"
#include "lm/state/lm_render_state.h"

#include <cstdio>

namespace {

// Blends projected light and shadow over a surface that is already drawn. Initialisation names the
// shader variants and creates the slot pool, binding a pass acquires its shader table, and control
// codes fill the batch lists. LMPR0_render then walks the pass's list twice, additive projectors
// first and subtractive ones second, drawing the batch again for a projector or subtractive pair
// that has a shader. The rows, lookup, pool and full-bright flag live in one state shared by all
// batches of this receiver.
constexpr uint32_t kPr0Lights = 2;
constexpr uint32_t kPr0Forms = 4;
constexpr uint32_t kPr0LookupSize = 5 * kPr0Lights * kPr0Forms * 3;  // 120
constexpr uint32_t kPr0RowCount = 15;

const D3DVERTEXELEMENT9 kPr0Elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};

struct Receiver0State {
    LMPR_Row rows[kPr0RowCount];
    const LMPR_Row* lookup[kPr0LookupSize];
    LMPR_SlotPool pool;
    bool fullBright;
};
Receiver0State g_pr0{};

void buildPr0Rows() {
    static const char* const kForms[3] = {"P1S", "P1A", "P2S"};
    static const uint8_t kP[3] = {1, 1, 2};
    static const uint8_t kD[3] = {0, 1, 0};
    uint32_t at = 0;
    // Three forms for five influence counts make the 15 rows. Form 1 with s 2 is
    // _projrcvr0_S2_P1A_F1, stored with p 1 and d 1, which LMPR_index puts at ((2 x 2 + 0) x 4 +
    // 1) x 3 + 1 = 52.
    for (uint32_t form = 0; form < 3; ++form) {
        for (uint32_t s = 0; s <= 4; ++s) {
            char name[48];
            std::snprintf(name, sizeof name, "_projrcvr0_S%u_%s_F1", s, kForms[form]);
            LMPR_setRow(&g_pr0.rows[at++], s, 0, kP[form], kD[form], kPr0Elements, name);
        }
    }
}

void LMPR0_render(LM_ModifierDesc*, LM_PBatch* batch, uint32_t passIndex) {
    LM_MATERIAL* material = batch->material;
    if (IDirect3DDevice9* device = LM_getDevice()) device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    LMPR_ProjSlot* list = LMPR_slotList(batch, passIndex);
    LM_VShader* const* table = LMPR_passTable(material, passIndex);
    auto use = [&](uint32_t l, uint32_t p, uint32_t d) {
        return LMPR_useShader(table, batch, l, p, d, kPr0Lights, kPr0Forms);
    };
    // With no projectors, or in full-bright mode, the batch is not drawn at all, since this
    // receiver has no surface pass to fall back on.
    if (list && !g_pr0.fullBright) {
        LMMOD_setConstants(36, &LMRS_get()->worldViewProjection.m[0][0], 4);
        if (batch->boneInfluences != 0) {
            LMMOD_setBonePalette(batch);
            LMMOD_bindSkinStream(batch, passIndex);
        }
        // The material's pass is set once for all the projector draws and comes first, because the
        // stage methods below overwrite parts of it.
        LMRENDER_setPass(material, passIndex);
        LMMOD_resetStages();
        for (uint32_t walk = 0; walk < 2; ++walk) {
            const uint32_t kind = walk == 0 ? LMPR_KIND_ADDITIVE : LMPR_KIND_SUBTRACTIVE;
            for (LMPR_ProjSlot* slot = list; slot;) {
                if (slot->kind != kind) {
                    slot = slot->next;
                    continue;
                }
                const bool big = LMPR_isBig(slot->light, batch);
                // Passing 2 always meets the remaining-count test, so just a neighbour of the same
                // kind matters. Three subtractive slots in a row give one pair and one single; an
                // additive slot between two of them keeps them apart.
                if (kind == LMPR_KIND_SUBTRACTIVE && LMPR_pairsWithNext(slot, 2)) {
                    if (use(0, 2, 0)) {
                        LMPR_setUpPair(slot->light, slot->next->light, batch);
                        LMPR_twoProjectorStages(slot->light, big, slot->next->light,
                                                LMPR_isBig(slot->next->light, batch), true);
                        LMRENDER_drawBatchNoDecl(batch, passIndex);
                    }
                    // Both slots are passed over even when no shader was found, so the second is
                    // not taken again on its own.
                    slot = slot->next->next;
                    continue;
                }
                if (kind == LMPR_KIND_SUBTRACTIVE) {
                    if (use(0, 1, 0)) {
                        LMPR_setUpProjector(slot->light, batch);
                        LMMOD_setConstants(25, slot->light->colour, 1);
                        LMPR_oneSubtractiveStages(slot->light, big, 16);
                        LMRENDER_drawBatchNoDecl(batch, passIndex);
                    }
                } else if (use(0, 1, 1)) {
                    LMPR_setUpProjector(slot->light, batch);
                    LMMOD_setConstants(25, slot->light->colour, 1);
                    LMPR_laterAdditiveStages(material, slot->light, big);
                    LMRS_setDepthBias(passIndex);
                    LMRENDER_drawBatchNoDecl(batch, passIndex);
                }
                slot = slot->next;
            }
        }
    }
    if (!LMRS_getColourWrite(3)) LMRS_setColourWrite(3, 1);
}

void LMPR0_init(LM_ModifierDesc*) {
    buildPr0Rows();
    LMPR_buildLookup(g_pr0.rows, kPr0RowCount, kPr0Lights, kPr0Forms, g_pr0.lookup);
    // If there is no room for the pool, registrations are refused and the receiver draws nothing.
    LMPR_createPool(&g_pr0.pool);
    g_pr0.fullBright = false;
}

void LMPR0_shutdown(LM_ModifierDesc*) {
    LMPR_freePool(&g_pr0.pool);
}

void LMPR0_bind(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t pass) {
    material->passes[pass]->modifierData = LMPR_acquireTable(g_pr0.lookup, kPr0LookupSize, material->passes[pass]);
}

void LMPR0_unbind(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t pass) {
    // The size must match the one used in LMPR0_bind, as the table does not carry its own length.
    LMPR_unbindPassTable(material, pass, kPr0LookupSize);
}

void LMPR0_frameSetup(LM_ModifierDesc*, LM_MATERIAL*, uint32_t) {
    LMMOD_setConstant(13, 0.0f, 0.0f, 0.0f, 0.0f);
}

void LMPR0_instanceSetup(LM_ModifierDesc*, LM_PBatch*, uint32_t) {}

void LMPR0_control(LM_ModifierDesc* self, LM_PBatch* batch, uint32_t code, void* argument) {
    if (code == LMMOD_FULL_BRIGHT_ON) g_pr0.fullBright = true;
    if (code == LMMOD_FULL_BRIGHT_OFF) g_pr0.fullBright = false;
    // The argument counts as a light just for the two registration codes; for others
    // LMPR_controlSlots returns before using it.
    LMPR_controlSlots(&g_pr0.pool, self, batch, code, static_cast<LM_LIGHT*>(argument));
}

}  // namespace

LM_ModifierDesc* LMMOD_registerProjRcvr0() {
    static const LM_ModifierDesc kOperations{
        0,       nullptr, LMPR0_init,       LMPR0_shutdown,      LMPR0_bind,   LMPR0_unbind,
        nullptr, nullptr, LMPR0_frameSetup, LMPR0_instanceSetup, LMPR0_render, LMPR0_control};
    return LMMOD_registerAs("PROJRCVR_0_D3D", kOperations);
}
