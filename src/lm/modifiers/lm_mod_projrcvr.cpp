// What the three projector receivers share: the projector slot pools, the shader lookups and
// tables, the projector and pair set-ups and the texture stages of the projector passes.
#include "lm/modifiers/lm_mod_projrcvr.h"

#include "base/files/environment.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_shader_archives.h"
#include "lm/draw/lm_render.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/objects/lm_vdecl.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_material_textures.h"
#include "lm/resources/lm_vshader.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3dx/d3dx9_math.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Holds the machinery the projector receivers build their passes from. At binding, the variant
// rows of a receiver become a table of acquired shaders, kept in the pass's modifierData. During a
// frame, control codes push projector slots from a fixed pool onto a batch's passData list, which
// the receiver's render method walks. For a slot or pair it picks a shader, writes the matrix,
// range and colour constants, then sets the texture stages before drawing. Stage settings persist
// between draws, so the stage methods also undo what an earlier pass left.
constexpr uint32_t kDeclarationCapacity = 24;
constexpr uint32_t kPassStreams = 8;

const LM_Object* ownerPart(const LM_PBatch* batch) {
    return static_cast<const LM_Object*>(batch->owner);
}

// A batch with no owner counts as having no matrix of its own. The answer also picks the light's
// fields, matrixB and scaleB or matrixC and scaleC, so projectorMatrix and LMPR_isBig must share
// this test.
bool hasOwnMatrix(const LM_PBatch* batch) {
    const LM_Object* part = ownerPart(batch);
    return part && (part->flags & LMOBJECT_TRANSFORM);
}

bool isOrthographic(const LM_LIGHT* light) {
    return light->kind == LMLIGHT_ORTHOGRAPHIC || light->kind == LMLIGHT_POINT;
}

// Object space to the projector's clip space.
D3DXMATRIX projectorMatrix(const LM_LIGHT* light, const LM_PBatch* batch) {
    // The light's world matrix is rigid: its inverse is the transposed rotation with the
    // translation turned back.
    D3DXMATRIX v;
    D3DXMatrixIdentity(&v);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) v.m[r][c] = light->world.m[c][r];
    }
    // The last row is the negated light position taken through the transposed rotation. An
    // unrotated light at (5, 0, 0) gives (-5, 0, 0), which moves the light to the origin.
    for (int c = 0; c < 3; ++c) {
        v.m[3][c] =
            -(light->world.m[3][0] * v.m[0][c] + light->world.m[3][1] * v.m[1][c] + light->world.m[3][2] * v.m[2][c]);
    }
    D3DXMATRIX projection;
    const bool own = hasOwnMatrix(batch);
    std::memcpy(&projection.m, own ? light->matrixB.m : light->matrixC.m, sizeof projection.m);
    if (own) {
        D3DXMATRIX part;
        std::memcpy(&part.m, ownerPart(batch)->world.m, sizeof part.m);
        D3DXMATRIX placed;
        // D3DX matrices multiply row vectors, so the left factor applies first: the part's
        // placement, then the light's inverse, and the projection last.
        D3DXMatrixMultiply(&placed, &part, &v);
        v = placed;
    }
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &v, &projection);
    return out;
}

// Sets the colour half of a stage; the alpha operation stays as it was. The result goes to
// CURRENT, which also takes back a stage that an earlier pass had sent to TEMP, so a caller
// wanting TEMP must set it after this call.
void setStage(uint8_t stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
    LMRS_setStageState(stage, LMRS_TSS_COLOROP, op);
    LMRS_setStageState(stage, LMRS_TSS_COLORARG1, arg1);
    LMRS_setStageState(stage, LMRS_TSS_COLORARG2, arg2);
    LMRS_setStageState(stage, LMRS_TSS_RESULTARG, D3DTA_CURRENT);
}

void disableStage(uint8_t stage) {
    LMRS_setTexture(nullptr, stage);
    LMRS_setStageState(stage, LMRS_TSS_COLOROP, D3DTOP_DISABLE);
    LMRS_setStageState(stage, LMRS_TSS_ALPHAOP, D3DTOP_DISABLE);
}

bool plainProjector(const LM_LIGHT* light) {
    return (light->flags & (LMPR_LIGHT_PLAIN_128 | LMPR_LIGHT_PLAIN_256)) != 0;
}

void projectorOp(uint8_t stage, const LM_LIGHT* light, uint32_t firstArgument) {
    const uint32_t second =
        (light->flags & LMPR_LIGHT_PLAIN_128) ? (D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE) : D3DTA_TEXTURE;
    setStage(stage, plainProjector(light) ? D3DTOP_MODULATE : D3DTOP_MODULATE2X, firstArgument, second);
}

// The stage-0 texture of the material's first pass with that stage's addressing and filters.
void surfaceStage(uint8_t stage, const LM_MATERIAL* material, const LM_LIGHT* light) {
    const LM_PASS* first = material->passes[0];
    LM_Texture* texture = nullptr;
    const LM_PassStage* source = first && first->stageCount > 0 ? &first->stages[0] : nullptr;
    if (plainProjector(light)) {
        texture = LMMAT_defaultTexture();
    } else if (source && source->texture != LM_STAGE_NO_TEXTURE) {
        // The low two bits say how the value is stored: 0 means it is the texture pointer itself,
        // 1 means the remaining bits are a table index. A value of 13 has tag 1 and index 13 >> 2
        // = 3.
        switch (source->texture & 3) {
            case 0: texture = reinterpret_cast<LM_Texture*>(source->texture); break;
            case 1: texture = LMRENDER_textureFromTable(static_cast<uint32_t>(source->texture >> 2)); break;
            default: DEBUG_ABORT("[LM] Encountered unsupported texture code!");
        }
    }
    LMRS_setTexture(texture, stage);
    if (source) {
        LMRS_setAddressU(stage, static_cast<uint32_t>(source->words[LM_STAGE_ADDRESS_U]));
        LMRS_setAddressV(stage, static_cast<uint32_t>(source->words[LM_STAGE_ADDRESS_V]));
        LMRS_setMinFilter(stage, static_cast<uint32_t>(source->words[LM_STAGE_MIN_FILTER]));
        LMRS_setTexFilter(stage, static_cast<uint32_t>(source->words[LM_STAGE_MAG_FILTER]) == 0 ? 0 : 1);
    }
    setStage(stage, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_SPECULAR);
}

}  // namespace

int LMPR_createPool(LMPR_SlotPool* pool) {
    pool->slots = static_cast<LMPR_ProjSlot*>(LM_alloc(sizeof(LMPR_ProjSlot) * LMPR_SLOTS, 1));
    pool->handedOut = 0;
    return pool->slots ? 1 : 0;
}

void LMPR_freePool(LMPR_SlotPool* pool) {
    if (pool->slots) MEM_freeMemory(pool->slots);
    pool->slots = nullptr;
    pool->handedOut = 0;
}

void LMPR_controlSlots(LMPR_SlotPool* pool, LM_ModifierDesc* self, LM_PBatch* batch, uint32_t code, LM_LIGHT* light) {
    // Emptying resets the counter alone, so slots are handed out again from index 0; the batches'
    // passData lists are not touched here.
    if (code == LMMOD_FORGET_PROJECTORS) {
        pool->handedOut = 0;
        return;
    }
    if (code != LMMOD_PROJECTOR_SUBTRACT && code != LMMOD_PROJECTOR_ADD) return;
    if (!batch || !light || !batch->material) return;
    for (uint32_t i = 0; i < batch->material->passCount && i < static_cast<uint32_t>(LM_MAX_PASSES); ++i) {
        if (batch->passModifiers[i] != self) continue;
        // A full pool refuses the registration: the projector does not reach this batch.
        if (!pool->slots || pool->handedOut >= LMPR_SLOTS) return;
        LMPR_ProjSlot* slot = &pool->slots[pool->handedOut++];
        slot->light = light;
        slot->kind = code == LMMOD_PROJECTOR_ADD ? LMPR_KIND_ADDITIVE : LMPR_KIND_SUBTRACTIVE;
        // Pushing at the head reverses the order: registering A and then B leaves B, A. Pairing
        // looks at neighbours in this list, so the registration order decides which projectors
        // share a pass.
        slot->next = static_cast<LMPR_ProjSlot*>(batch->passData[i]);
        batch->passData[i] = slot;
        return;
    }
}

LMPR_ProjSlot* LMPR_slotList(const LM_PBatch* batch, uint32_t pass) {
    return static_cast<LMPR_ProjSlot*>(batch->passData[pass]);
}

uint32_t LMPR_countSlots(const LMPR_ProjSlot* list) {
    uint32_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

void LMPR_setRow(LMPR_Row* row, uint32_t s, uint32_t l, uint32_t p, uint32_t d, const D3DVERTEXELEMENT9* elements,
                 const char* name) {
    row->s = static_cast<uint8_t>(s);
    row->l = static_cast<uint8_t>(l);
    row->p = static_cast<uint8_t>(p);
    row->d = static_cast<uint8_t>(d);
    row->elements = elements;
    std::snprintf(row->name, sizeof row->name, "%s", name);
}

void LMPR_buildLookup(const LMPR_Row* rows, uint32_t rowCount, uint32_t lights, uint32_t forms,
                      const LMPR_Row** lookup) {
    // The lookup must hold 5 x lights x forms x 3 entries, since s runs from 0 to 4. With 2 lights
    // and 4 forms, s 1, l 0, p 1, d 0 lands at ((1 x 2 + 0) x 4 + 1) x 3 + 0 = 27.
    for (uint32_t s = 0; s <= 4; ++s) {
        for (uint32_t l = 0; l < lights; ++l) {
            for (uint32_t p = 0; p < forms; ++p) {
                for (uint32_t d = 0; d < 3; ++d) {
                    const LMPR_Row* found = nullptr;
                    for (uint32_t r = 0; r < rowCount && !found; ++r) {
                        if (rows[r].s == s && rows[r].l == l && rows[r].p == p && rows[r].d == d) found = &rows[r];
                    }
                    lookup[LMPR_index(s, l, p, d, lights, forms)] = found;
                }
            }
        }
    }
}

LM_VShader** LMPR_acquireTable(const LMPR_Row* const* lookup, uint32_t size, const LM_PASS* pass) {
    // Zeroed so that entries skipped below stay null, which LMPR_releaseTable passes over and
    // LMPR_useShader answers with false.
    auto** table = static_cast<LM_VShader**>(LM_alloc(sizeof(LM_VShader*) * size, MEM_ZERO));
    if (!table) return nullptr;
    // The pass says which of a row's elements each of its device streams carries: a pass that
    // splits its vertices over two buffers, or a skinned one whose weights take the stream after
    // them, gets a layout matching the buffers it binds rather than the row's single stream.
    LMVDECL_StreamMap maps[kPassStreams]{};
    const uint32_t streams = pass ? std::min<uint32_t>(pass->parameterCount, kPassStreams) : 0;
    for (uint32_t k = 0; k < streams; ++k) {
        if (pass->parameterSizes && pass->parameterLists) maps[k] = {pass->parameterSizes[k], pass->parameterLists[k]};
    }
    for (uint32_t i = 0; i < size; ++i) {
        const LMPR_Row* row = lookup[i];
        if (!row) continue;
        const uint32_t tableSize = LMVDECL_count(row->elements) - 1;
        // An index past the row's list names an element this variant's shader does not read
        // (the second coordinate set of a lit row, for a plain projector row): left out.
        uint8_t kept[kPassStreams][kDeclarationCapacity];
        LMVDECL_StreamMap rowMaps[kPassStreams]{};
        for (uint32_t k = 0; k < streams; ++k) {
            for (uint32_t e = 0; e < maps[k].count && rowMaps[k].count < kDeclarationCapacity; ++e) {
                // Kept indices are packed: with a tableSize of 4, a stream list of 0, 1, 4 becomes
                // 0, 1 with a count of 2. The filtering is done afresh for each row because
                // tableSize depends on the row's elements.
                if (maps[k].indices[e] < tableSize) kept[k][rowMaps[k].count++] = maps[k].indices[e];
            }
            rowMaps[k].indices = kept[k];
        }
        D3DVERTEXELEMENT9 elements[kDeclarationCapacity];
        if (LMVDECL_buildProjRcvr(row->elements, tableSize, rowMaps, streams, row->s, elements, kDeclarationCapacity) ==
            0)
            continue;
        char name[ENV_PATH_SIZE + 64];
        std::snprintf(name, sizeof name, "%s\\%s.vso", LMMOD_getShaderFolder(), row->name);
        table[i] = LMVS_acquire(name, elements);
    }
    return table;
}

void LMPR_releaseTable(LM_VShader** table, uint32_t size) {
    if (!table) return;
    for (uint32_t i = 0; i < size; ++i) {
        if (table[i]) LMVS_release(table[i]);
    }
    MEM_freeMemory(table);
}

LM_VShader** LMPR_passTable(const LM_MATERIAL* material, uint32_t pass) {
    return static_cast<LM_VShader**>(material->passes[pass]->modifierData);
}

void LMPR_unbindPassTable(LM_MATERIAL* material, uint32_t pass, uint32_t size) {
    LMPR_releaseTable(LMPR_passTable(material, pass), size);
    // Cleared so a later look at this pass finds no table instead of freed memory.
    material->passes[pass]->modifierData = nullptr;
}

bool LMPR_useShader(LM_VShader* const* table, const LM_PBatch* batch, uint32_t l, uint32_t p, uint32_t d,
                    uint32_t lights, uint32_t forms) {
    // More than 4 influences, or an l past the last configuration, would index another variant or
    // run off the table. p and d are not tested, so callers must keep p below forms and d below 3.
    if (!table || batch->boneInfluences > 4 || l >= lights) return false;
    LM_VShader* shader = table[LMPR_index(batch->boneInfluences, l, p, d, lights, forms)];
    if (!shader) return false;
    LMMOD_useShader(shader);
    return true;
}

bool LMPR_isBig(const LM_LIGHT* light, const LM_PBatch* batch) {
    return (hasOwnMatrix(batch) ? light->scaleB : light->scaleC) > 1.0f;
}

void LMPR_setUpProjector(const LM_LIGHT* light, const LM_PBatch* batch) {
    const D3DXMATRIX matrix = projectorMatrix(light, batch);
    LMMOD_setMatrixTransposed(1, &matrix);
    if (isOrthographic(light)) {
        LMMOD_setConstant(11, 0.5f, 0.5f, 0.0f, 1.0f);
    } else {
        LMMOD_setConstant(11, 0.5f, 0.5f, 1.0f, 0.0f);
    }
    // The second value is the near distance as a fraction of the far one: near 1 and far 100 give
    // 0.01. farDistance is a divisor, so it must not be zero.
    LMMOD_setConstant(12, light->nearDistance, light->nearDistance / light->farDistance, 0.0f, 0.0f);
    LMMOD_setConstants(9, light->colour, 1);
}

void LMPR_setUpPair(const LM_LIGHT* a, const LM_LIGHT* b, const LM_PBatch* batch) {
    const D3DXMATRIX matrixA = projectorMatrix(a, batch);
    const D3DXMATRIX matrixB = projectorMatrix(b, batch);
    LMMOD_setMatrixTransposed(1, &matrixA);
    LMMOD_setMatrixTransposed(5, &matrixB);
    if (isOrthographic(a)) {
        LMMOD_setConstant(11, 0.5f, 0.5f, 0.0f, 1.0f);
    } else {
        LMMOD_setConstant(11, 0.5f, 0.5f, 1.0f, 0.0f);
    }
    const bool orthoB = isOrthographic(b);
    // c11 carries projector A's form, so B's goes into the last two parts of c12 with the same
    // coding: 0, 1 for orthographic and 1, 0 otherwise.
    LMMOD_setConstant(12, a->nearDistance, a->nearDistance / a->farDistance, orthoB ? 0.0f : 1.0f,
                      orthoB ? 1.0f : 0.0f);
    LMMOD_setConstant(13, b->nearDistance, b->nearDistance / b->farDistance, 0.0f, 0.0f);
    LMMOD_setConstants(9, a->colour, 1);
    LMMOD_setConstants(10, b->colour, 1);
}

void LMPR_projectorStage(uint8_t stage, const LM_LIGHT* light, bool big) {
    LMRS_setTexture(light->projectorTexture, stage);
    // PROJECTED divides the coordinates by the last one, as a perspective projector needs. The
    // orthographic case writes 0 rather than skipping the call, since a previous projector may
    // have left the flag on this stage.
    LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS,
                       isOrthographic(light) ? 0u : static_cast<uint32_t>(D3DTTFF_PROJECTED));
    uint32_t address = LMRS_ADDRESS_CLAMP;
    // The big test comes first, so a big projector wraps even when its light has the border flag.
    if (big) {
        address = LMRS_ADDRESS_WRAP;
    } else if (light->flags & LMPR_LIGHT_BORDER) {
        address = LMRS_ADDRESS_BORDER;  // the state cache clamps on a device without borders
    }
    LMRS_setAddressU(stage, address);
    LMRS_setAddressV(stage, address);
    LMRS_setMinFilter(stage, 0);
    LMRS_setTexFilter(stage, 1);
}

void LMPR_attenuationStage(uint8_t stage, const LM_LIGHT* light) {
    LMRS_setTexture(light->attenuationTexture, stage);
    LMRS_setAddressU(stage, LMRS_ADDRESS_CLAMP);
    LMRS_setAddressV(stage, LMRS_ADDRESS_CLAMP);
    LMRS_setMinFilter(stage, 0);
    LMRS_setTexFilter(stage, 0);
}

// Adds one projector to the lit pass in a single draw. Stage 0 keeps the colour operation already
// set for the pass but is sent to TEMP, while stages 1 and 2 build surface x light x projector in
// CURRENT. It must follow the pass set-up, whose later stages it replaces.
void LMPR_firstPassStages(const LM_MATERIAL* material, const LM_LIGHT* light, bool big) {
    LMRS_setStageState(0, LMRS_TSS_RESULTARG, D3DTA_TEMP);
    surfaceStage(1, material, light);
    LMPR_projectorStage(2, light, big);
    projectorOp(2, light, D3DTA_CURRENT);
    LMPR_attenuationStage(3, light);
    // MULTIPLYADD gives ARG0 + ARG1 x ARG2: lit surface 0.2, attenuation 0.5 and projected light
    // 0.6 make 0.2 + 0.3 = 0.5.
    LMRS_setStageState(3, LMRS_TSS_COLOROP, D3DTOP_MULTIPLYADD);
    LMRS_setStageState(3, LMRS_TSS_COLORARG0, D3DTA_TEMP);
    LMRS_setStageState(3, LMRS_TSS_COLORARG1, D3DTA_TEXTURE);
    LMRS_setStageState(3, LMRS_TSS_COLORARG2, D3DTA_CURRENT);
    // Alpha comes from the saved stage 0 result, so the projector stages do not change the
    // surface's alpha.
    LMRS_setStageState(3, LMRS_TSS_ALPHAOP, D3DTOP_SELECTARG1);
    LMRS_setStageState(3, LMRS_TSS_ALPHAARG1, D3DTA_TEMP);
    LMRS_setStageState(3, LMRS_TSS_RESULTARG, D3DTA_CURRENT);
    // The second colour has already been used as a stage argument; with this state on, the device
    // would add it again after the last stage.
    if (IDirect3DDevice9* device = LM_getDevice()) device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}

// Produces one projector's light alone for blending over the surface: surface x light x projector
// x attenuation. surfaceStage brings stage 0 back from TEMP to CURRENT, and stage 3 is shut
// because the first pass uses it.
void LMPR_laterAdditiveStages(const LM_MATERIAL* material, const LM_LIGHT* light, bool big) {
    surfaceStage(0, material, light);
    LMPR_projectorStage(1, light, big);
    projectorOp(1, light, D3DTA_CURRENT);
    LMPR_attenuationStage(2, light);
    setStage(2, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE);
    disableStage(3);
    LMRS_setBlendMode(14);
    if (IDirect3DDevice9* device = LM_getDevice()) device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}

// The surface texture plays no part here: the result is the second colour x projector x
// attenuation.
void LMPR_oneSubtractiveStages(const LM_LIGHT* light, bool big, uint32_t blendMode) {
    LMPR_projectorStage(0, light, big);
    setStage(0, D3DTOP_MODULATE, D3DTA_SPECULAR, D3DTA_TEXTURE);
    LMPR_attenuationStage(1, light);
    setStage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE);
    disableStage(2);
    disableStage(3);
    LMRS_setBlendMode(blendMode);
    if (IDirect3DDevice9* device = LM_getDevice()) device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}

void LMPR_twoProjectorStages(const LM_LIGHT* a, bool bigA, const LM_LIGHT* b, bool bigB, bool receiverZero) {
    LMPR_projectorStage(0, a, bigA);
    setStage(0, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE);
    LMPR_attenuationStage(1, a);
    setStage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE);
    // A's product waits in TEMP while stages 2 and 3 work on B in CURRENT. This must come after
    // setStage, which sends the result to CURRENT.
    LMRS_setStageState(1, LMRS_TSS_RESULTARG, D3DTA_TEMP);
    LMPR_projectorStage(2, b, bigB);
    setStage(2, D3DTOP_MODULATE, D3DTA_SPECULAR, D3DTA_TEXTURE);
    LMPR_attenuationStage(3, b);
    LMRS_setStageState(3, LMRS_TSS_COLOROP, D3DTOP_MULTIPLYADD);
    LMRS_setStageState(3, LMRS_TSS_COLORARG0, D3DTA_TEMP);
    // The two arguments are the factors of the product, so either order gives the same sum of A
    // and B.
    LMRS_setStageState(3, LMRS_TSS_COLORARG1, receiverZero ? D3DTA_CURRENT : D3DTA_TEXTURE);
    LMRS_setStageState(3, LMRS_TSS_COLORARG2, receiverZero ? D3DTA_TEXTURE : D3DTA_CURRENT);
    LMRS_setStageState(3, LMRS_TSS_RESULTARG, D3DTA_CURRENT);
    LMRS_setBlendMode(16);
    if (IDirect3DDevice9* device = LM_getDevice()) device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}
