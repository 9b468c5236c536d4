// What the render contexts ask of the shadow-map process, which is not built yet. Its
// stand-in (lm_context_standins.cpp) does nothing, which is what the contexts do when no
// shadow caster is registered.
#pragma once

struct LM_Context;

// The shadow-map process's gather for the context's views.
void LMSHADOWMAP_gather(LM_Context* context);
