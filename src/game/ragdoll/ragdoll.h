// Ragdolls: dying characters and corpses go limp in one of four slots, each
// slot with its own copy of the crib rig of "chars/global/cribs.ini". A death
// takes a slot when the slot policy allows (otherwise it plays as an animated
// death), the rig is seeded from the skeleton's pose, stepped a few times per
// frame against the level and nearby furniture, written back into the skeleton
// and the model, and the slot comes back when the body has settled, after at
// most 10 s, or on release.
//
// Index: records and constants; level load and unload; starting and ending a
// death; the per-frame update; hits, pushes and blasts (ragdoll_collision.cpp);
// tools; views for tests.
//
// Game update thread only, except CRIBS_init and CRIBS_shutdown, which the
// level loader runs while the game update waits. The slot tables and the
// scratch of a sub-step are process-wide and unlocked.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class CELL_ENTITY;
class CHARANIM;
class CPrimitive;
struct CELL;
struct CONTACT;
struct CRIB;
struct SIMINFO;
struct RIGIDBODY;

inline constexpr int32_t RAGDOLL_SLOTS = 4;
// Skeleton bones the pose buffer holds.
inline constexpr int32_t RAGDOLL_POSE_BONES = 20;
inline constexpr int32_t RAGDOLL_BODY_PARTS = 11;
// Most entries of the nearby shape list one sub-step gathers.
inline constexpr int32_t RAGDOLL_NEARBY_CAPACITY = 256;
// Most cells one sub-step collides a rig with: its own and those beyond the portals it reaches.
inline constexpr int32_t RAGDOLL_CELLS_MOST = 6;

enum : int32_t {
    RAGDOLL_STATE_NONE = 0,
    RAGDOLL_STATE_ANIMATED = 1,
    RAGDOLL_STATE_RAGDOLL = 2,
};

// Slot flags.
enum : int32_t {
    RAGDOLL_SLOT_FREE = 0,
    RAGDOLL_SLOT_IN_USE = 2,
};

// RAGDOLL_start modes: 0 the ordinary path; 1 the ordinary path, then the
// slots above the ordinary limit; 2 always an animated death.
enum : int32_t {
    RAGDOLL_MODE_ORDINARY = 0,
    RAGDOLL_MODE_ANY_SLOT = 1,
    RAGDOLL_MODE_ANIMATED = 2,
};

// One per entity that can go limp (a person or a corpse holds one).
struct RAGDOLL {
    int32_t state = RAGDOLL_STATE_NONE;
    int32_t stateCopy = RAGDOLL_STATE_NONE;
    CHARANIM* animation = nullptr;
    int32_t slot = -1;
    // Runs down while the body lies still on the floor.
    float settleTimer = 0.0f;
    // Runs down from the start.
    float lifeTimer = 0.0f;
    // 1 once the floor has been reached (or for an animated death).
    uint8_t landed = 0;
    // The entity's position at the start, then the mean of the rig's shape positions.
    VEC3 position{};
};

// A row of the body-part table: hits name parts by row.
struct RAGDOLL_BODY_PART {
    const char* name;
    // Index in the rig's live body array: the crib file lists its active
    // bodies in this order.
    int32_t body;
    float hitFactor;
};
extern const RAGDOLL_BODY_PART RAGDOLL_bodyParts[RAGDOLL_BODY_PARTS];

// --- Level load and unload ---

// Registers the level section "cribs" (read by nothing), writes the ragdoll
// solver parameters and points the world at them, takes the ordinary limit
// from the detail level, loads slot 0's rig from "chars/global/cribs.ini",
// copies it into slots 1 to 3 and makes each slot's collision query records.
// A refused rig file or no world leaves the slots without rigs: every death
// is then animated.
void CRIBS_init();
// Frees the slot tables and rigs; safe without CRIBS_init.
void CRIBS_shutdown();

// --- Starting and ending a death ---

// Starts the entity's death. Type 2, 3 or 4 only: any other type starts
// nothing and logs it. With a slot (see the mode) the rig is seeded from the
// skeleton's pose and the entity's velocity and goes limp (state 2); without
// one the death animation is queued (state 1).
void RAGDOLL_start(CELL_ENTITY* entity, RAGDOLL* ragdoll, int32_t mode, int32_t deathAnimation, const VEC3& velocity);
// An animated death without a slot (a corpse that does not go limp).
void RAGDOLL_startCorpse(CELL_ENTITY* entity, RAGDOLL* ragdoll, int32_t deathAnimation);
// Gives the slot back (state 2) and ends the death (state 0).
void RAGDOLL_release(RAGDOLL* ragdoll);
void RAGDOLL_setLimit(int32_t limit);
// An entity going away gives back every slot it owns (its ragdoll record goes
// with it).
void RAGDOLL_forgetEntity(CELL_ENTITY* entity);

// --- The per-frame update ---

// Steps every active ragdoll: up to three sub-steps of 0.01 to 0.011111 s.
void RAGDOLL_update(float dt);
// The sub-step lengths RAGDOLL_update uses for a frame time; returns their
// count (0 to 3).
int32_t RAGDOLL_subSteps(float dt, float out[3]);

// Where the landing sound goes: by default AUDIO::FindEffect and
// AUDIO::PlayHandleAtEntity. Null restores the default.
using RAGDOLL_SOUND_PLAYER = void (*)(const char* bank, const char* effect, CELL_ENTITY* entity);
void RAGDOLL_setSoundPlayer(RAGDOLL_SOUND_PLAYER player);

// --- Collision, hits, pushes and blasts ---

// Contacts of the rig against the owner's cell (both cells of a portal it stands in) and the
// cells beyond the portals its box reaches, their static shapes and nearby furniture, then the
// solve of one sub-step h.
void RAGDOLL_build(CELL_ENTITY* owner, RAGDOLL* ragdoll, float h, int32_t* touched);
// The row of the body part whose centre the line through o along d passes
// nearest (squared distance below 0.5; ties keep the earlier row), or -1. The
// part's body position goes to `at` when given.
int32_t RAGDOLL_hitBodyPart(const VEC3& d, const VEC3& o, const RAGDOLL* ragdoll, VEC3* at);
// Force a x s1 on one body; every body gains velocity b x s2 and takes angular
// velocity b x s1 (a and b normalised; components clamped to the body limits).
void RAGDOLL_applyImpulse(CRIB* rig, int32_t body, const VEC3& a, const VEC3& b, float s1, float s2);
// Hits of a limp body (state 2; anything else, or no part hit, does nothing).
void RAGDOLL_hit(RAGDOLL* ragdoll, const VEC3& d, const VEC3& o, const VEC3& b, const float* strength, float f,
                 float g);
void RAGDOLL_hitScaled(RAGDOLL* ragdoll, const VEC3& d, const VEC3& o, const float strengths[2], float scale);
void RAGDOLL_push(RAGDOLL* ragdoll, const VEC3& d, const VEC3& o, float strength, float secondStrength);
// A shot's shape (line, sphere or capsule) against a limp body: 1 and a push
// on the part it reaches (its body position in `at`), else 0.
int32_t RAGDOLL_lineHitPart(RAGDOLL* ragdoll, const CPrimitive& shape, float strength, VEC3* at);
// A blast: every limp person or corpse not going away is pushed away from the
// centre when one of its bodies lies within the radius.
void RAGDOLL_forEachActive(const VEC3& centre, float strength, float radius);
void RAGDOLL_blastPush(RAGDOLL* ragdoll, const VEC3& centre, float radius, float strength);
// The force the run of contacts puts on the other side of each contact with
// `body`: the sum of depth x normal, negated where `body` is side A.
VEC3 RAGDOLL_contactPush(const CONTACT* first, int32_t count, const RIGIDBODY* body);

// --- Tools ---

// Draws the box around the rig's shape positions and their smallest sphere.
void RAGDOLL_debugDraw(const RAGDOLL* ragdoll);
// True when nothing stops a line of `distance` from the model's position along
// the model's heading turned by `degrees` about z (the model's world matrix; null: false).
bool RAGDOLL_isHeadingClear(const MATRIX* world, CELL* cell, float degrees, float distance);

// --- Views for tests ---

int32_t RAGDOLL_slotFlag(int32_t slot);
CELL_ENTITY* RAGDOLL_slotOwner(int32_t slot);
int32_t RAGDOLL_slotTouched(int32_t slot);
// The slot's rig, null without slot tables.
CRIB* RAGDOLL_slotCrib(int32_t slot);
int32_t RAGDOLL_highMark();
int32_t RAGDOLL_limit();
SIMINFO* RAGDOLL_parameters();
// The nearby list of the last sub-step: its count and the two marks.
int32_t RAGDOLL_nearbyCount();
int32_t RAGDOLL_nearbyStaticEnd();
int32_t RAGDOLL_nearbyEntityEnd();
