// The live half of a crib rig: bodies, shapes and joints built from the
// description (physics/crib.h), placed on a skeleton pose, and driving the
// skeleton's bones back.
#pragma once

#include <cstdint>

#include "physics/crib.h"

struct MATRIX;

// Builds the live rig from the active description entries, replacing any rig
// the crib had: one rigid body and one shape per active body (a solid box's
// mass density x size.x x size.y x size.z and its moments, whatever the shape),
// then the active points, hinges and universals, limits turned from degrees
// into radians. A world side gets a null body. A joint the dynamics refuse
// (both sides the world) is left out.
void CRIB_build(CRIB* crib);

// CRIB_loadDescription, then CRIB_build when the description is sound.
int32_t CRIB_load(CRIB* crib, const char* fileName);
int32_t CRIB_loadDefault(CRIB* crib);

// CRIB_copyDescription, then CRIB_build: the copy has its own live rig.
void CRIB_copy(CRIB* destination, const CRIB* source);

// Places every live body on a pose given as the skeleton's world bone matrices
// (row vectors, translation in the last row), and records the further driven
// bones' rotations and offsets relative to their bodies.
void CRIB_update(CRIB* crib, const MATRIX* boneWorld);

// Writes every driven bone's world matrix from its body into bones[bone index].
void CRIB_writeBoneMatrices(const CRIB* crib, MATRIX* bones);
