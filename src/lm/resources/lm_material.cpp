/*
 * Manages the lifetime of materials: default values, clones, comparison and release, plus the
 * decoding of database texture codes. A clone shares its source's passes and stage data through
 * counts, and release undoes exactly those counts, so the last holder frees them. Freeing a pass
 * goes through the installed modifier hooks first, then its textures, its own hook and its memory.
 * The hook table and declaration builder are file-wide state that other code installs and reads
 * here.
 */
#include "lm/resources/lm_material.h"

#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "lm/core/lm_pool.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_material_textures.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_vshader.h"

#include <cmath>
#include <cstring>

namespace {

// All null until installed, so the unbind function is tested before use.
LMMAT_ModifierHooks g_modifierHooks{};
LMMAT_DeclarationBuilder g_declarationBuilder = nullptr;

constexpr uint32_t kDefaultTextureCode = 0xC0000000u;
// A second spelling of the default texture. Its top two bits are also 3, so it must be rewritten
// before the decoder rejects other special values.
constexpr uint32_t kDefaultTextureAlias = 0xFFFFFFFBu;

// The low two bits serve as a tag: textures are aligned to at least 4 bytes, so a value with
// either bit set is a code and holds no reference.
bool holdsTexturePointer(uintptr_t texture) {
    return texture != 0 && (texture & 3) == 0;
}

// A material's data is either the shared block itself or a private copy made by LMMAT_create. With
// two holders, releasing the clone frees its copy and leaves one holder; releasing the source then
// frees the shared block once, through the count.
void dropStageData(LM_MATERIAL* material) {
    LM_SharedData* shared = material->stageData;
    material->stageData = nullptr;
    // Compared before anything is freed; freeing the data here when it is the shared block would
    // pull it from under the other holders.
    const bool dataIsShared = shared && material->data == shared->bytes;
    if (!dataIsShared) MEM_freeMemory(material->data);
    material->data = nullptr;
    material->dataSize = 0;
    if (!shared) return;
    if (shared->holders > 0) --shared->holders;
    if (shared->holders == 0) {
        MEM_freeMemory(shared->bytes);
        MEM_freeMemory(shared);
    }
}

// The last holder of a pass gives back what the pass holds and frees it.
void freePass(LM_MATERIAL* material, uint32_t index, LM_PASS* pass) {
    // A non-zero answer means the modifier has dealt with the declaration, so only the other case
    // releases it here. This runs first, while the pass's data is still intact.
    const bool unbound =
        pass->modifier && g_modifierHooks.unbind && g_modifierHooks.unbind(pass->modifier, material, index) != 0;
    if (!unbound && pass->declaration) LMVS_release(pass->declaration);
    pass->declaration = nullptr;
    // A default texture that is not loaded is held by no stage.
    LM_Texture* defaultTexture = LMMAT_heldDefaultTexture();
    for (LM_PassStage& stage : pass->stages) {
        if (!holdsTexturePointer(stage.texture)) continue;
        auto* texture = reinterpret_cast<LM_Texture*>(stage.texture);
        // The default texture only loses the reference that decoding added; other textures go
        // through the full release.
        if (texture == defaultTexture) {
            LMTEXTURE_removeRef(texture);
        } else {
            LMTEXTURE_release(texture);
        }
        stage.texture = LM_STAGE_NO_TEXTURE;
    }
    // Runs before the pass's data and tables are freed, so the hook can still read them.
    LMMAT_runPassHook(pass);
    MEM_freeMemory(pass->data);
    MEM_freeMemory(pass->parameterTables);
    MEM_freeMemory(pass);
}

}  // namespace

// Compares settings, not identity: names, reference counts and the data bytes are not looked at,
// only the data size. Passes of a kind other than texture match on their kind alone.
int LMMAT_equal(const LM_MATERIAL* a, const LM_MATERIAL* b) {
    if (a->flags != b->flags || a->dataSize != b->dataSize || a->word80 != b->word80 ||
        a->databaseWord != b->databaseWord || a->passCount != b->passCount) {
        return 0;
    }
    const uint32_t passes = a->passCount < LM_MAX_PASSES ? a->passCount : LM_MAX_PASSES;
    for (uint32_t i = 0; i < passes; ++i) {
        const LM_PASS* pa = a->passes[i];
        const LM_PASS* pb = b->passes[i];
        // Two empty slots match; one empty slot against a filled one does not.
        if (!pa || !pb) {
            if (pa != pb) return 0;
            continue;
        }
        if (pa->kind != pb->kind) return 0;
        if (pa->kind != LM_PASSKIND_TEXTURE) continue;
        if (pa->stageCount != pb->stageCount) return 0;
        const uint32_t stages = pa->stageCount < LM_MAX_STAGES ? pa->stageCount : LM_MAX_STAGES;
        for (uint32_t s = 0; s < stages; ++s) {
            const LM_PassStage& sa = pa->stages[s];
            const LM_PassStage& sb = pb->stages[s];
            // Textures compare by stored value, so two separately loaded copies of one image count
            // as different.
            if (sa.texture != sb.texture || sa.words[LM_STAGE_COORD_INDEX] != sb.words[LM_STAGE_COORD_INDEX] ||
                sa.words[LM_STAGE_GENERATION] != sb.words[LM_STAGE_GENERATION] ||
                sa.words[LM_STAGE_BLEND] != sb.words[LM_STAGE_BLEND]) {
                return 0;
            }
        }
    }
    return 1;
}

void LMMAT_release(LM_MATERIAL* material) {
    MEM_freeMemory(material->streams);
    material->streams = nullptr;
    material->streamCount = 0;
    for (uint32_t i = 0; i < LM_MAX_PASSES; ++i) {
        LM_PASS* pass = material->passes[i];
        if (!pass) continue;
        // Clones hold the same passes: only the last holder frees one. The pass stays in the
        // material while it is freed: a modifier's unbind reads its data through it.
        if (pass->references > 0) --pass->references;
        if (pass->references == 0) freePass(material, i, pass);
        material->passes[i] = nullptr;
    }
    material->passCount = 0;
    // Comes after the passes because they can point into the stage data, and freeing a pass may
    // still read it.
    dropStageData(material);
}

// Leaves the reference count, stage count and the pass's data pointers as they were, so the caller
// must have initialised that memory.
LM_PASS* LMMAT_initPass(LM_PASS* pass) {
    pass->flags = 0;
    pass->kind = LM_PASSKIND_TEXTURE;
    pass->alphaRef = 128;
    pass->blendMode = -1;
    pass->cullMode = -1;
    for (LM_PassStage& stage : pass->stages) {
        stage.texture = LM_STAGE_NO_TEXTURE;
        stage.program = nullptr;
        for (int32_t& word : stage.words) word = -1;
    }
    return pass;
}

// Data, stage data, streams and the pass count are not reset here; a caller reusing a record must
// release it first.
LM_MATERIAL* LMMAT_initDefaults(LM_MATERIAL* material) {
    material->nameHash = 0;
    material->chainNext = nullptr;
    material->references = 0;
    for (LM_PASS*& pass : material->passes) pass = nullptr;
    material->flags = LM_MATFLAG_CREATED;
    material->word80 = 0x80000000u;
    material->depthKey = 0;
    return material;
}

// Makes a second material over the same passes. An unnamed clone is entered in the cache's list,
// under the lock because that list is shared; the other sort is flagged as uncached and entered
// nowhere. The source is marked too, so it shows that clones were made from it.
LM_MATERIAL* LMMAT_create(LM_MATERIAL* source, int unnamed) {
    auto* clone = LMMAT_initDefaults(LM_allocResourceOf<LM_MATERIAL>(LM_KIND_MATERIAL));
    // Only the low three flag bits are inherited; the clone's own marks are added below.
    clone->flags = source->flags & 7;
    clone->nameHash = 0;
    clone->ownerKey = 0;
    clone->chainNext = nullptr;
    clone->references = 0;
    if (unnamed) {
        clone->flags |= LM_MATFLAG_UNNAMED_CLONE;
        LMCACHE_enterLock();
        LMCACHE_addUnnamed(clone);
        LMCACHE_leaveLock();
        source->flags |= LM_MATFLAG_HAS_UNNAMED_CLONE;
    } else {
        clone->flags |= LM_MATFLAG_UNCACHED | LM_MATFLAG_CLONE;
        source->flags |= LM_MATFLAG_HAS_CLONE;
    }
    if (source->data && source->dataSize) {
        // A private copy, so changing the clone's data does not alter the source's. The size is
        // set only once the copy exists.
        clone->data = LM_alloc(source->dataSize, 1);
        if (clone->data) {
            std::memcpy(clone->data, source->data, source->dataSize);
            clone->dataSize = source->dataSize;
        }
    }
    // The shared passes point into the source's stage data: the clone keeps it alive with them.
    clone->stageData = source->stageData;
    if (clone->stageData) ++clone->stageData->holders;
    clone->word80 = source->word80;
    clone->databaseWord = source->databaseWord;
    clone->passCount = source->passCount;
    for (uint32_t i = 0; i < LM_MAX_PASSES; ++i) {
        clone->passes[i] = source->passes[i];
        // A pass held once now counts 2: releasing either material brings it to 1, and only the
        // second release frees it.
        if (clone->passes[i]) ++clone->passes[i]->references;
    }
    return clone;
}

// The result tells whether a hook was there. The hook is not cleared, so a second call would run
// it again.
int LMMAT_runPassHook(LM_PASS* pass) {
    if (!pass->releaseHook) return 0;
    pass->releaseHook(pass);
    return 1;
}

LM_MATERIAL* LMMAT_setFlag0(LM_MATERIAL* material) {
    material->flags |= LM_MATFLAG_CREATED;
    return material;
}

LM_MATERIAL* LMMAT_clearFlags(LM_MATERIAL* material) {
    material->flags = 0;
    return material;
}

// The top two bits of the code choose the form: 0 is an index into the database's textures, 1 an
// inline value, 3 the default texture. Each texture stored gains a reference, which freePass gives
// back. On a refusal the output is left untouched.
int LMMAT_decodeTextureCode(uint32_t code, uintptr_t* texture, const LMD_LoadContext* context) {
    if (code == kDefaultTextureAlias) code = kDefaultTextureCode;
    switch (code >> 30) {
        case 0: {
            if (!context || !context->textures || code >= context->textureCount) {
                DEBUG_printf("[LM] Texture index %u is outside the database's %u textures\n", code,
                             context ? context->textureCount : 0);
                return 0;
            }
            LM_Texture* table = context->textures[code];
            // An empty table entry is accepted: the stage gets 0 and no reference is taken.
            if (table) LMTEXTURE_addRef(table);
            *texture = reinterpret_cast<uintptr_t>(table);
            return 1;
        }
        // The shift pushes the two type bits out of the 32-bit value, and the low bit tags it as
        // no pointer: 0x40000005 becomes 0x14 and then 0x15.
        case 1: *texture = static_cast<uint32_t>(code * 4u) | 1u; return 1;
        case 3: {
            if (code != kDefaultTextureCode) {
                DEBUG_printf("[LM] Encountered unknown/unsupported special texture value (0x%08x) in model\n", code);
                return 0;
            }
            LM_Texture* fallback = LMMAT_defaultTexture();
            if (fallback) LMTEXTURE_addRef(fallback);
            *texture = reinterpret_cast<uintptr_t>(fallback);
            return 1;
        }
        default:
            DEBUG_printf("[LM] Encountered unknown/unsupported texture type code(0x%08x) in model\n", code);
            return 0;
    }
}

// Negative biases move below -10000, so -5 gives -10005, while zero and positive ones share key 0.
// The sum is made in 64 bits because a bias near INT32_MIN would overflow, and is then held at
// INT32_MIN.
int32_t LMMAT_sortKey(int32_t bias) {
    if (bias >= 0) return 0;
    const int64_t key = static_cast<int64_t>(bias) - 10000;
    return key < INT32_MIN ? INT32_MIN : static_cast<int32_t>(key);
}

// Truncates rather than rounds: 0.5 gives 127.5 and so 127. Limiting the range first matters
// because converting an out-of-range float to a byte is undefined.
uint8_t LMMAT_alphaRef(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;  // NaN too
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

// Copies the table, so the caller's structure need not outlive the call.
void LMMAT_setModifierHooks(const LMMAT_ModifierHooks* hooks) {
    g_modifierHooks = hooks ? *hooks : LMMAT_ModifierHooks{};
}

// Refers to the live table, so a reference kept by a caller sees later installations.
const LMMAT_ModifierHooks& LMMAT_getModifierHooks() {
    return g_modifierHooks;
}

void LMMAT_setDeclarationBuilder(LMMAT_DeclarationBuilder builder) {
    g_declarationBuilder = builder;
}

// Null until a builder is installed, so callers must test the result.
LMMAT_DeclarationBuilder LMMAT_getDeclarationBuilder() {
    return g_declarationBuilder;
}
