// The steps the World and UI+HUD contexts share: the per-view gather, the frame's clear, the
// bucketing of one view, the bucket draw loop with the immediate-mode layers between sort keys,
// and the end of the render.
#pragma once

#include "lm/context/lm_context_std.h"

// Pushes one view per camera (so views run in reverse camera-list order), then per view sets the
// camera up and runs every enabled, loaded process's gather with marks accumulated. With uiRules,
// cameras without a visibility id get neither.
void LMCONTEXT_gatherViews(LM_Context* context, bool uiRules);
// Defaults, BeginScene and the context's clear (the context must be current).
void LMCONTEXT_beginRender(LM_Context* context);
// The view's batches in buckets (with testMarks, only those whose visibility words meet the
// masks); returns the first bucket, null when none.
LM_RenderBucket* LMCONTEXT_bucketView(LM_BucketScratch* scratch, const LM_View* view, uint32_t maskA, uint32_t maskB,
                                      bool testMarks);
// Draws the buckets through the camera between its immediate-mode layers; the World draw also
// resets the texture stages per bucket and sets a depth layer per pass.
void LMCONTEXT_drawBuckets(LM_RenderBucket* first, LM_Camera* camera, bool world);
// With a device: the frame target, identity matrices, the bloom (World), the immediate-mode
// overlays and EndScene. With screenLayers the context's sorted immediate-mode batches are drawn
// onto the screen before the overlays (a context no camera drew them through).
void LMCONTEXT_endRender(bool bloom, bool screenLayers);
