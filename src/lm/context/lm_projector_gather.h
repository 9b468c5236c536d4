// Handing a projector to the projector receivers. The World gather does it for the projector
// lights on its context's light list, the shadow-map process for each visible caster: the
// context's processes list what the projector's camera sees, and every listed batch that a view
// of the frame also sees is registered with the receivers of its passes.
//
// Main thread, inside a context's gather (the views and entries are render cells of the frame).
#pragma once

#include <cstdint>

struct LM_Camera;
struct LM_Context;
struct LM_LIGHT;
struct LM_View;

// Masks A and B (visible and partial bits) of every view of the frame that the game draws
// (cameras with a visibility id).
void LMPROJ_viewMasks(LM_Context* context, uint32_t* maskA, uint32_t* maskB);
// Whether the projector camera's volume (its corners) reaches some view of the frame that the
// game draws.
bool LMPROJ_reachesAView(LM_Context* context, const LM_Camera* projector);

struct LMPROJ_HandOver {
    LM_LIGHT* light;
    uint32_t code;    // the control code the receivers get: LMMOD_PROJECTOR_SUBTRACT or _ADD
    uint32_t kinds;   // a bit (1 << kind) for each process kind that lists the projector's batches
    uint32_t filter;  // material flags added to each process's filter while it lists (0: none)
    uint32_t maskA;   // the drawn views' masks (LMPROJ_viewMasks)
    uint32_t maskB;
};

// Each enabled, loaded process of the context of a kind in `kinds` lists into `view` (whose
// camera is the projector's) what the projector reaches, without visibility marks; each listed
// batch whose part and batch words meet the masks is handed to every distinct receiver of its
// passes once. The view is emptied after each process. Returns how many batches had a receiver.
uint32_t LMPROJ_handOver(LM_Context* context, LM_View* view, const LMPROJ_HandOver& handOver);
