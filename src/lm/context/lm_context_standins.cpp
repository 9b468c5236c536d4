// Stand-in for the shadow-map process, which is not built yet.
#include "lm/context/lm_context_calls.h"

void LMSHADOWMAP_gather(LM_Context*) {}
