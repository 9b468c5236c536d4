// Stand-ins for the modifiers, the shadow-map process and the bloom, which are not built yet.
#include "lm/context/lm_context_calls.h"

LM_ModifierDesc* LMMOD_findByHash(uint32_t) {
    return nullptr;
}

int LMMOD_frameSetUp(LM_ModifierDesc*, LM_MATERIAL*, uint32_t) {
    return 0;
}

int LMMOD_renderBatch(LM_ModifierDesc*, LM_PBatch*, uint32_t) {
    return 0;
}

int LMMOD_control(LM_ModifierDesc*, LM_PBatch*, uint32_t, LM_LIGHT*) {
    return 0;
}

void LMSHADOWMAP_gather(LM_Context*) {}

void LMBLOOM_render() {}
