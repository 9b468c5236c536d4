/*
 * Passes the world's contacts, plus a rig's live joints when there is one, to a single PHYS_step
 * call.
 */
#include "dynamics/sim_solve.h"

#include "dynamics/sim_info.h"
#include "dynamics/solver_step.h"
#include "physics/crib.h"
#include "physics/sim.h"

void SIM_solve(SIM* sim, CRIB* crib, float time) {
    if (sim == nullptr) return;
    if (sim->contactCount <= 0 && crib == nullptr) return;
    SIMINFO* parameters = sim->parameters != nullptr ? sim->parameters : &SimInfo;
    // The step is stored in the parameters themselves, shared SimInfo included, so a later call
    // with zero or negative time reuses it.
    if (time > 0.0f) parameters->timestep = time;
    const int32_t contacts = sim->contactCount < 0 ? 0 : sim->contactCount;
    if (crib == nullptr) {
        PHYS_step(sim->contacts, contacts, nullptr, 0, nullptr, 0, nullptr, 0, parameters);
        return;
    }
    PHYS_step(sim->contacts, contacts, crib->livePoints, crib->livePointCount, crib->liveHinges, crib->liveHingeCount,
              crib->liveUniversals, crib->liveUniversalCount, parameters);
}
