// The solve of one batch of the world's contacts together with a joint rig:
// the simulation step runs it once per cell with the cell's rig, a ragdoll
// sub-step with its own.
#pragma once

#include <cstdint>

struct SIM;
struct CRIB;

// Nothing when the world is null, or has no contacts and there is no rig.
// A positive `time` becomes the parameters' time step; the solver step then
// runs over the world's contacts and the rig's live point, hinge and universal
// joints (none without a rig). A world without parameters uses SimInfo.
void SIM_solve(SIM* sim, CRIB* crib, float time);
