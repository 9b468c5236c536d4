#include "lm/resources/lm_material.h"

#include "base/memory/memory_pool.h"

int LMMAT_equal(const LM_MATERIAL* a, const LM_MATERIAL* b) {
    if (a->flags != b->flags || a->dataSize != b->dataSize || a->word80 != b->word80 ||
        a->databaseWord != b->databaseWord || a->passCount != b->passCount) {
        return 0;
    }
    const uint32_t passes = a->passCount < LM_MAX_PASSES ? a->passCount : LM_MAX_PASSES;
    for (uint32_t i = 0; i < passes; ++i) {
        const LM_PASS* pa = a->passes[i];
        const LM_PASS* pb = b->passes[i];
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
    for (LM_PASS*& pass : material->passes) {
        if (!pass) continue;
        if (pass->references > 0) --pass->references;
        if (pass->references == 0) {
            if (pass->releaseHook) pass->releaseHook(pass);
            MEM_freeMemory(pass->data);
            MEM_freeMemory(pass->parameterTables);
            MEM_freeMemory(pass->streams);
            MEM_freeMemory(pass);
        }
        pass = nullptr;
    }
    material->passCount = 0;
    MEM_freeMemory(material->data);
    material->data = nullptr;
    material->dataSize = 0;
    MEM_freeMemory(material->streams);
    material->streams = nullptr;
    material->streamCount = 0;
}
