// What characters and corpses show and leave in the world besides their models: the flames and
// smoke they keep on their bodies, blood where they are hit, the pool under a body, the material
// of the floor they stand on (water makes them wade and float) and the sounds they make.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/effects/particles.h"

class CELL_ENTITY;
class CHARMODEL;
struct INVENTORY;
struct CELL;
struct COLLISMATERIAL;

// The flames of a burning character or corpse and the smoke of a burnt one.
constexpr const char* CHAR_FIRE_EFFECT = "effects\\jfireperson.pea";
constexpr const char* CHAR_SMOKE_EFFECT = "effects\\corpse_smoke.pea";

// Body zones of the blood tables.
constexpr int32_t CHAR_BLOOD_HEAD = 0;
constexpr int32_t CHAR_BLOOD_TORSO = 1;
constexpr int32_t CHAR_BLOOD_LIMB = 2;

// An effect kept on a body: found among the loaded effects, or loaded with 5 instances when
// missing, and hung under the body's matrix half a unit down (at the point when the model has no
// body). `ended` runs with `holder` when the effect goes by itself, so the holder can forget it.
// Null when no system of the effect could be had.
PARTICLESYS* CHAR_keepEffect(const char* file, CHARMODEL* model, const VEC3& at, PARTICLES_RELEASE ended, void* holder);
// A kept effect changes hands (a burning character's flames go on burning on its corpse).
void CHAR_passEffect(PARTICLESYS* effect, CHARMODEL* model, PARTICLES_RELEASE ended, void* holder);
// Loads the flames and smoke unless they are loaded: effects load only while a level loads, and
// a character may catch fire any time later.
void CHAR_loadEffects();
// The holder lets its effect go: it leaves the body and is deleted without calling back.
void CHAR_dropEffect(PARTICLESYS* effect);

// The model's lighting off and its instance off the "World" render list.
void CHAR_hideModel(CHARMODEL* model);
// The render operation of a person or a body: the model's render pass, with the models in the
// owner's hands (none without an inventory), while the model lighting has the model shown. A
// named one notes in the call log where its drawn skeleton puts the head, the neck and the
// hips, for the run tests to judge what a picture shows of the body.
void CHAR_renderModel(CHARMODEL* model, const INVENTORY* inventory, const char* who = nullptr);

// Blood of a zone's table (index 0 light, 1 heavy, 2 lethal) starting at a point along a normal.
void CHAR_blood(int32_t zone, int32_t index, const VEC3& at, const VEC3& normal);
// A blood pool laid on the ground under the entity.
void CHAR_bloodPool(CELL_ENTITY* entity);

// The collision material of the ground a short line through the point meets in the cell, and
// where it meets it; null when there is none.
COLLISMATERIAL* CHAR_groundMaterial(CELL* cell, const VEC3& at, VEC3* ground = nullptr);
bool CHAR_groundIsWater(CELL* cell, const VEC3& at);
// Whether the collision material of that index is the water.
bool CHAR_isWater(uint32_t material);

// A sound of "GLOBAL_EFFECTS" at the point; its handle, -1 when none plays.
int32_t CHAR_playSoundAt(const char* sound, const VEC3& at);
