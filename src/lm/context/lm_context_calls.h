// What the render contexts ask of engine modules that are not built yet: the modifiers'
// operations, the shadow-map gather and the full-screen bloom. Their stand-ins
// (lm_context_standins.cpp) do nothing, which is what the contexts do when no modifier is
// registered, no shadow caster is registered and the bloom is off.
#pragma once

#include <cstdint>

struct LM_Context;
struct LM_LIGHT;
struct LM_MATERIAL;
struct LM_ModifierDesc;
struct LM_PBatch;

// The registered modifier whose name id is given, or null.
LM_ModifierDesc* LMMOD_findByHash(uint32_t nameHash);
// The modifier's frame set-up for one material pass: 1 when it has one (and ran it), else 0.
int LMMOD_frameSetUp(LM_ModifierDesc* modifier, LM_MATERIAL* material, uint32_t pass);
// The modifier's instance set-up and render of one batch pass, each when present: 1 when its
// render ran, 0 when the caller must draw the batch itself.
int LMMOD_renderBatch(LM_ModifierDesc* modifier, LM_PBatch* batch, uint32_t pass);
// The modifier's control operation (code 2 a new frame of projectors, 3 and 4 a subtractive or
// additive projector reaching the batch); 0 when it has none.
int LMMOD_control(LM_ModifierDesc* modifier, LM_PBatch* batch, uint32_t code, LM_LIGHT* light);

// The shadow-map process's gather for the context's views.
void LMSHADOWMAP_gather(LM_Context* context);
// The full-screen bloom at the end of the World render.
void LMBLOOM_render();
