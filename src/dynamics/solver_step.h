// The constraint solver step: one greedy relaxation per simulation step.
//
// Each iteration resolves only the most violated constraint (velocity and
// position measures, each behind its own gate) and tells every other
// constraint on the moved bodies what changed, so that cached errors stay
// current. The measures are kept in blocks that each know their worst, so
// finding the worst costs a pass over the blocks whose constraints changed,
// not over every constraint. The step ends when nothing is violated or an
// iteration budget proportional to the number of constraints runs out.
//
// Order (ties go to the first): contact velocity, contact position, point
// position, point velocity, hinge position, hinge velocity, universal
// position, universal velocity; within a kind, by index.
#pragma once

#include <cstdint>

#include "physics/contact.h"

struct SIMINFO;
struct PHYS_POINT;
struct PHYS_HINGE;
struct PHYS_UNIVERSAL;

// Any array may be null when its count is 0. Returns 0. A `timestep` that is
// not finite and positive changes nothing.
int32_t PHYS_step(CONTACT* contacts, int32_t contactCount, PHYS_POINT* points, int32_t pointCount, PHYS_HINGE* hinges,
                  int32_t hingeCount, PHYS_UNIVERSAL* universals, int32_t universalCount, SIMINFO* info);

// Writes the six derived fields of `info` from its inputs.
void PHYS_writeDerivedInfo(SIMINFO* info);

// The iteration budget for `registered` constraints: registered x coefficient,
// truncated, never negative and never beyond what an int32 holds.
int32_t PHYS_iterationBudget(int32_t registered, float coefficient);

// What the last PHYS_step did, for tests and benchmarks: the constraints it
// registered, the iterations it ran and, per iteration up to the capacity, the
// winner (kind 0 contact, 1 point, 2 hinge, 3 universal; through a position or
// velocity measure).
struct PHYS_STEP_TRACE {
    static constexpr int32_t kCapacity = 64;
    int32_t registered;
    int32_t iterations;
    int32_t recorded;
    struct Winner {
        int32_t kind;
        int32_t index;
        int32_t position;
    } winners[kCapacity];
};
// Records into `trace` from the next PHYS_step on; null stops recording.
void PHYS_setStepTrace(PHYS_STEP_TRACE* trace);
