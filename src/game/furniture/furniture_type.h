// Furniture types: the 396-byte records of level.bin section C, one per type
// name, that set how the instances of a model behave. The record is read field
// by field into FURNITURE_TYPE at level load; the run-time fields (live
// instances, stage models, marker points) are filled as models load.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "base/sound/game_sound.h"
#include "game/entities/level_bin.h"

struct COLLISMATERIAL;
struct PARTICLEDEF;
struct FURNITURE_MODEL;

// Type flag bits (record offset 4).
constexpr uint32_t FURNTYPE_FLAG_MOVES = 0x1;
constexpr uint32_t FURNTYPE_FLAG_KEPT_STILL = 0x2;
constexpr uint32_t FURNTYPE_FLAG_ATTACH_EFFECTS = 0x8;
constexpr uint32_t FURNTYPE_FLAG_IDLE_EFFECT = 0x10;
constexpr uint32_t FURNTYPE_FLAG_NO_LIGHTING_0X100 = 0x40;  // clear: lighting flag 0x100
constexpr uint32_t FURNTYPE_FLAG_INSTANCE_FLAG_4 = 0x80;
constexpr uint32_t FURNTYPE_FLAG_LIGHTING_0X400 = 0x100;

constexpr int32_t FURNTYPE_MAX_STAGES = LEVELBIN_MAX_STAGES;
constexpr int32_t FURNTYPE_FOLDER_SIZE = 64;

// Instance kinds (record offset 148).
constexpr uint32_t FURNTYPE_KIND_FURNITURE = 1;
constexpr uint32_t FURNTYPE_KIND_CAR = 5;
constexpr uint32_t FURNTYPE_KIND_FURNITURE_SECOND = 6;
constexpr uint32_t FURNTYPE_KIND_PICKUP = 7;

struct FURNITURE_TYPE {
    uint32_t nameId;
    uint32_t flags;
    int32_t liveInstances;
    float breakLooseDamage;  // non-zero also makes the type dynamic
    float secondBodyParameter;
    float massFactorA;
    float contactCoefficients[2];  // copied into every primitive of an instance
    float massFactorB;
    float massProperty;
    COLLISMATERIAL* material;
    uint32_t weaponFilter;
    float effectReleaseDamage;
    // Particle definitions named by section C (none when absent or when the
    // effect could not be loaded): destruction, stage change, last stage; and
    // the idle effect.
    PARTICLEDEF* effects[3];
    // The sounds of the same three events, found in the game audio's banks by the
    // names section C gives the type (none: silent).
    GAMESOUND sounds[3];
    PARTICLEDEF* idleEffect;
    uint32_t explodes;
    uint32_t projectileId;
    int32_t constraintCounts[3];
    // Non-zero: a radial push leaves the type's models alone (its models take it).
    uint32_t pushExempt;
    float restSpeed;
    float restTime;
    uint32_t kind;
    float toughness;
    int32_t stageCount;
    float thresholds[FURNTYPE_MAX_STAGES];
    uint32_t stageTakesDamage[FURNTYPE_MAX_STAGES];
    FURNITURE_MODEL* models[FURNTYPE_MAX_STAGES];  // [0] the base model
    uint32_t subKind;
    VEC3 linkPosition;
    VEC3 linkAngles;  // radians
    VEC3 firePosition;
    VEC3 ejectPosition;
    VEC3 tints[2];
    char folder[FURNTYPE_FOLDER_SIZE];
};

// Reads one 396-byte record. The folder text is cut at 63 characters when the
// record has no terminator in it.
void FURNTYPE_readRecord(const uint8_t* record, FURNITURE_TYPE* type);

// Builds the type table from the level's section C (a null level gives an
// empty table); a table already built is freed first. The default type is the
// record named "default".
void FURNTYPE_loadAll(const LEVELBIN* bin);
void FURNTYPE_freeAll();
int32_t FURNTYPE_count();
FURNITURE_TYPE* FURNTYPE_get(int32_t index);
// The type of a name id, else the default type; null when neither exists.
FURNITURE_TYPE* FURNTYPE_find(uint32_t nameId);
FURNITURE_TYPE* FURNTYPE_default();

// A section switch drops the models of the furniture no longer placed: every type with no live
// instance, a base model and a sub-kind other than 2 deletes its stage models (its stage count of
// them) and forgets them; the next instance of the type loads them again.
void FURNTYPE_releaseModels();
// The damage stage of a damage value: the first stage i from 1 below the stage count whose
// threshold lies above the damage gives i - 1; none gives the last stage (0 without stages).
int32_t FURNTYPE_stageForDamage(const FURNITURE_TYPE* type, float damage);
