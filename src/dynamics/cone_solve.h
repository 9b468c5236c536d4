// Two contacts resolved together under their friction cones.
//
// An active-set walk without a loop: each contact is separated, sticking,
// normal-only or sliding; a stage solves its active set for a direction, moves
// along it to the first event (a cone reached, a separated contact starting to
// approach, a normal impulse falling to zero) and passes to the stage the event
// selects. A call makes at most five dense solves.
#pragma once

#include <cstdint>

// A: the symmetric 6x6 pair matrix (upper triangle read), components 0-2 the
// first contact's normal and two tangents, 3-5 the second's. e: the pair's
// contact-space error, updated by every applied step (e += A d). L: the
// impulses, written. Returns 0 when neither contact approaches (L zero, e
// untouched), else 1. Degenerate matrices are not tested: the caller checks L.
int32_t PHYS_solveConeImpulse(const float A[36], float e[6], float L[6], float mu1, float mu2);
// The same, counting the dense solves it made into *denseSolves.
int32_t PHYS_solveConeImpulseCounted(const float A[36], float e[6], float L[6], float mu1, float mu2,
                                     int32_t* denseSolves);
