// The contact constraint: per-step preparation, lazily built effective-mass
// data, velocity resolution inside the friction cone, position projection,
// paired resolution of two contacts through the cone-constrained solve, and
// the change notifications the solver step sends when a body moved.
//
// Change blocks: a resolution reports what it did in two blocks of six floats,
// linear then angular, each holding body A's x, y, z and then body B's.
#pragma once

#include <cstdint>

#include "physics/contact.h"

struct SIMINFO;

void CONTACT_prepare(CONTACT* contact, const SIMINFO* info);
void CONTACT_computeMassData(CONTACT* contact);
// The velocity changes of the frictionless normal impulse that cancels the normal velocity.
void CONTACT_trialNormalResponse(CONTACT* contact, float lin[6], float ang[6]);
// Returns 1 when it also ran the position resolution into posLin / posAng.
int32_t CONTACT_resolveVelocity(CONTACT* contact, float lin[6], float ang[6], float posLin[6], float posAng[6],
                                const SIMINFO* info, float scale);
// Moves the bodies out of penetration and reports the pseudo-velocities.
void CONTACT_resolvePosition(CONTACT* contact, float lin[6], float ang[6], const SIMINFO* info);
// 1 when the contact was resolved together with a partner (the blocks hold the
// pair's velocity changes), 0 when no partner qualifies.
int32_t PHYS_resolveContactCone(CONTACT* contacts, int32_t index, float lin[6], float ang[6], const SIMINFO* info);
// 1 when it moved the bodies, 0 when neither contact of the pair penetrates.
int32_t PHYS_resolveContactPairPosition(CONTACT* contacts, int32_t index, float lin[6], float ang[6],
                                        const SIMINFO* info);
// M += [a x] Iinv [b x].
void PHYS_addCouplingBlock(float M[3][3], const VEC3& a, const float invInertia[3][3], const VEC3& b);

// Constraint interface: a body of the contact changed velocity (or was moved
// by pseudo-velocities over `time`).
void CONTACT_velocityChangedA(CONTACT* contact, const float dv[3], const float dw[3]);
void CONTACT_velocityChangedB(CONTACT* contact, const float dv[3], const float dw[3]);
void CONTACT_motionChangedA(CONTACT* contact, const float dv[3], const float dw[3], float time);
void CONTACT_motionChangedB(CONTACT* contact, const float dv[3], const float dw[3], float time);
// The same told to each contact of one body's list, the body being their side A
// (`sideA`) or side B: what the solver step does after each resolution.
void CONTACT_velocityChangedList(CONTACT* contacts, const int16_t* list, int32_t count, bool sideA, const float dv[3],
                                 const float dw[3]);
void CONTACT_motionChangedList(CONTACT* contacts, const int16_t* list, int32_t count, bool sideA, const float dv[3],
                               const float dw[3], float time);
