// The projector receivers: modifiers whose batches receive projected light and shadow from the
// projectors the World context registers for them each frame.
//   "PROJRCVR_0_D3D"  draws only the projector passes, blended over what is there
//   "PROJRCVR_1_D3D"  a lit pass (per-vertex lights in the vertex shader), then projector passes
//   "PROJRCVR_2_D3D"  a lit pass whose stage-1 blend runs in a pixel shader, then projector passes
// Registrations (control codes 3 and 4) take slots from each receiver's own pool of 1,024,
// emptied by code 2; a full pool refuses further registrations until then. A batch keeps one
// list per material pass (newest first) in its per-pass data word.
#pragma once

#include <cstdint>

struct LM_ModifierDesc;
struct LM_MATERIAL;
struct LM_PASS;
struct LM_PBatch;
struct LM_LIGHT;
struct LM_VShader;
struct LM_PShader;
struct D3DVERTEXELEMENT9;

constexpr uint32_t LMPR_SLOTS = 1024;
constexpr uint32_t LMPR_KIND_ADDITIVE = 0;
constexpr uint32_t LMPR_KIND_SUBTRACTIVE = 1;

// Light flags a projector reads.
constexpr uint32_t LMPR_LIGHT_BORDER = 4;
constexpr uint32_t LMPR_LIGHT_ADDITIVE = 64;
constexpr uint32_t LMPR_LIGHT_PLAIN_128 = 128;
constexpr uint32_t LMPR_LIGHT_PLAIN_256 = 256;

struct LMPR_ProjSlot {
    LM_LIGHT* light;
    uint32_t kind;
    LMPR_ProjSlot* next;
};

struct LMPR_SlotPool {
    LMPR_ProjSlot* slots;
    uint32_t handedOut;
};

// A vertex-shader variant: influences S, light configuration L, projector form P, blend form D.
struct LMPR_Row {
    uint8_t s, l, p, d;
    const D3DVERTEXELEMENT9* elements;
    char name[48];
};

// Registration of the three receivers (skin is LMMOD_registerSkin).
LM_ModifierDesc* LMMOD_registerProjRcvr0();
LM_ModifierDesc* LMPR1_register();
LM_ModifierDesc* LMMOD_registerProjRcvr2();

// --- Shared machinery -------------------------------------------------------------------------
// The pool from "LM POOL"; 0 when there is no room.
int LMPR_createPool(LMPR_SlotPool* pool);
void LMPR_freePool(LMPR_SlotPool* pool);
// Codes 2 to 4 on the pool: 2 empties it; 3 and 4 push a subtractive or additive slot on the
// list of the batch's first pass bound to `self` (nothing without one, or with a full pool).
void LMPR_controlSlots(LMPR_SlotPool* pool, LM_ModifierDesc* self, LM_PBatch* batch, uint32_t code, LM_LIGHT* light);
LMPR_ProjSlot* LMPR_slotList(const LM_PBatch* batch, uint32_t pass);
uint32_t LMPR_countSlots(const LMPR_ProjSlot* list);
// The slot and the next one in the list pair up: more than one remains and both are of a kind.
inline bool LMPR_pairsWithNext(const LMPR_ProjSlot* slot, uint32_t remaining) {
    return remaining > 1 && slot->next && slot->next->kind == slot->kind;
}

// Fills one variant row.
void LMPR_setRow(LMPR_Row* row, uint32_t s, uint32_t l, uint32_t p, uint32_t d, const D3DVERTEXELEMENT9* elements,
                 const char* name);
// Fills lookup[index(S, L, P, D)] with the first row of those values (null where none); the
// index runs ((S x lights + L) x forms + P) x 3 + D.
void LMPR_buildLookup(const LMPR_Row* rows, uint32_t rowCount, uint32_t lights, uint32_t forms,
                      const LMPR_Row** lookup);
inline uint32_t LMPR_index(uint32_t s, uint32_t l, uint32_t p, uint32_t d, uint32_t lights, uint32_t forms) {
    return ((s * lights + l) * forms + p) * 3 + d;
}
// A table from "LM POOL" of one acquired shader per lookup entry ("<shader folder>\<name>.vso"),
// each declared with the pass's streams: device stream k carries the row elements the pass's
// k-th list names. Null when there is no room.
LM_VShader** LMPR_acquireTable(const LMPR_Row* const* lookup, uint32_t size, const LM_PASS* pass);
void LMPR_releaseTable(LM_VShader** table, uint32_t size);
// The pass's own table (its modifier data), and its release with the pass's unbinding.
LM_VShader** LMPR_passTable(const LM_MATERIAL* material, uint32_t pass);
void LMPR_unbindPassTable(LM_MATERIAL* material, uint32_t pass, uint32_t size);
// Makes shader (L, P, D) of the batch's influence count current from a table of that many
// light configurations and projector forms; false when the table has none.
bool LMPR_useShader(LM_VShader* const* table, const LM_PBatch* batch, uint32_t l, uint32_t p, uint32_t d,
                    uint32_t lights, uint32_t forms);

// A projector's scale test: above 1.0 (the alternate scale for a part with its own matrix).
bool LMPR_isBig(const LM_LIGHT* light, const LM_PBatch* batch);
// Projector A's matrix to c1-c4, c11, c12, its colour to c9.
void LMPR_setUpProjector(const LM_LIGHT* light, const LM_PBatch* batch);
// Projectors A and B: c1-c8, c9-c13.
void LMPR_setUpPair(const LM_LIGHT* a, const LM_LIGHT* b, const LM_PBatch* batch);

// Texture stages of the projector passes.
void LMPR_firstPassStages(const LM_MATERIAL* material, const LM_LIGHT* light, bool big);
void LMPR_laterAdditiveStages(const LM_MATERIAL* material, const LM_LIGHT* light, bool big);
// blendMode: the frame-buffer blend the pass ends with.
void LMPR_oneSubtractiveStages(const LM_LIGHT* light, bool big, uint32_t blendMode);
// receiverZero: stage 3 takes CURRENT first and TEXTURE second.
void LMPR_twoProjectorStages(const LM_LIGHT* a, bool bigA, const LM_LIGHT* b, bool bigB, bool receiverZero);
// The projector texture on a stage: texture, projected unless orthographic, its addressing,
// point minification without mips, linear magnification.
void LMPR_projectorStage(uint8_t stage, const LM_LIGHT* light, bool big);
// The attenuation texture on a stage: clamped, point filtering, no mips.
void LMPR_attenuationStage(uint8_t stage, const LM_LIGHT* light);

// Receiver 1's light set-up (receiver 2 runs it too): the lights of the batch's instance into
// the constants; returns the configuration (0 to 10) and sets *pointLights when it wrote one.
uint32_t LMPR1_setupLights(const LM_PBatch* batch, bool* pointLights);
// Receiver 1's frame set-up constants (c13, c35, c14) with the given full-bright flag.
void LMPR1_frameConstants(bool fullBright);

// Receiver 2's pixel shader for a stage-1 blend code and the point-light flag (null: none).
LM_PShader* LMPR2_pixelShaderFor(int32_t blendCode, bool pointLights);
// The shared shader table and its binding count (for tests).
LM_VShader* const* LMPR2_getTable();
uint32_t LMPR2_getBindings();
