// A collision material: what a surface does to world queries and how contacts
// with it behave. The level's static primitives and collision triangles keep a
// material index; the material table read from "collis.ini" turns it into one
// of these records.
//
// Only the fields the collision layer reads are here so far; the materials
// reader adds the impact and footstep effects to the same record.
#pragma once

#include <cstdint>

struct COLLISMATERIAL {
    // Name id of the material's section name ("DEFAULT" for the built-in one).
    uint32_t nameHash;
    // Per-material factors for the material's users.
    float coefficient1;
    float coefficient2;
    float coefficient3;
    // Which world queries the surface stops or lets through (bits 2 .. 256).
    uint32_t queryFlags;
    // Chance, in percent, that a chance-tested query is stopped: 0 or less
    // never, 100 or more always.
    int32_t collidePercent;
};

// Writes the values of a freshly made record: name id 0, coefficients 0.6,
// 1.3 and 0.0, no query flags, collide percentage 100.
void COLLISMATERIAL_init(COLLISMATERIAL* material);

// Whether a chance-tested query is stopped by the material: never for a
// percentage below 1, always above 99; otherwise the base library's random
// generator modulo 100 decides (below the percentage: stopped). A value is
// drawn only in that last case.
bool COLLISMATERIAL_rollPercent(const COLLISMATERIAL* material);
