// Fuzz target over the engine database material reader. Whatever it accepts must run every
// stage's texture program, and purging the cache afterwards must give every texture reference
// back and unbind every pass it bound; whatever it refuses must leave nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/files/file.h"
#include "base/text/name_hash.h"
#include "lm/core/lm_clock.h"
#include "lm/core/lm_pool.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_material_textures.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_texture_anim.h"

namespace {

// One engine, shared by all inputs, supplies three textures and a set of modifier hooks that count
// binds against unbinds. Each input is loaded as a material under a fixed owner, found again by
// its name hash, run through its texture programs and released. The purge must then bring the
// material counts, the texture references and the bind count back to zero, because anything left
// over would carry into the next input.
constexpr uint32_t kFuzzOwner = 0xF022;

// Only the address is used, as a non-null descriptor; the hooks below never read through it.
char g_fuzzModifier;
int g_fuzzBound = 0;

LM_ModifierDesc* fuzzFind(uint32_t hash) {
    // Every other name is "registered", so both kinds of pass are reached.
    return (hash & 1) ? reinterpret_cast<LM_ModifierDesc*>(&g_fuzzModifier) : nullptr;
}

int fuzzBind(LM_ModifierDesc*, LM_MATERIAL*, uint32_t) {
    ++g_fuzzBound;
    return 1;
}

int fuzzUnbind(LM_ModifierDesc*, LM_MATERIAL*, uint32_t) {
    --g_fuzzBound;
    return 1;
}

struct FuzzEngine {
    LM_Texture textures[3] = {};
    // The loader is handed just these two. The third texture is the default one, outside the table
    // but still counted by references().
    LM_Texture* table[2] = {&textures[0], &textures[1]};

    FuzzEngine() {
        LM_createPool();
        LM_initResources(LM_getResourceTypes());
        LMCACHE_create();
        const LMMAT_ModifierHooks hooks{fuzzFind, fuzzBind, fuzzUnbind};
        LMMAT_setModifierHooks(&hooks);
        LMMAT_setDefaultTexture(&textures[2]);
    }

    ~FuzzEngine() {
        LMCACHE_destroy();
        LM_destroyResources(LM_getResourceTypes());
        LM_destroyPool();
    }

    int references() const { return textures[0].references + textures[1].references + textures[2].references; }
};

FuzzEngine& engine() {
    static FuzzEngine e;
    return e;
}

void runPrograms(const LM_MATERIAL* material) {
    const LM_ClockReading timers[2] = {LM_clockReading(123456), LM_clockReading(987)};
    for (uint32_t i = 0; i < material->passCount; ++i) {
        const LM_PASS* pass = material->passes[i];
        for (uint32_t s = 0; s < pass->stageCount; ++s) {
            LM_TexTransform transform;
            LMTEXANIM_runWith(pass->stages[s].program, timers, 2, 0, transform);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzEngine& e = engine();
    FILE_RECORD* stream = FILE_openMemory(data, static_cast<uint32_t>(size));
    LMD_LoadContext context{kFuzzOwner, stream, e.table, 2};
    const int loaded = LMMAT_load(&context);
    FILE_close(stream);
    if (loaded) {
        char name[65] = {};
        // The name is bytes 16 to 79 of the input, read on the strength of the loader having
        // accepted it. The 65th byte of the buffer stays zero, so a name that fills all 64 is
        // still terminated.
        std::memcpy(name, data + 16, 64);
        LM_MATERIAL* material = LMCACHE_find(STRING_hashNoCase(0, name), kFuzzOwner);
        if (!material) std::abort();
        runPrograms(material);
        LMMAT_releaseRef(material);
    }
    // Runs after a refusal too, so the zero checks below also cover a material that was only
    // partly loaded.
    LMMAT_purge(1);
    const LM_ResourceType* materials = LM_getResourceType(LM_KIND_MATERIAL);
    if (materials->used + materials->overflow != 0 || e.references() != 0 || g_fuzzBound != 0) std::abort();
    return 0;
}
