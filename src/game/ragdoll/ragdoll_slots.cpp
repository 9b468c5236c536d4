// Index: slot tables and parameters; level load and unload; slot policy and
// starting a death; seeding the rig from the pose; the update and one
// sub-step; writing the pose back; timers and release; views.
#include <cmath>
#include <cstring>

#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "base/sound/game_sound.h"
#include "base/system/debug.h"
#include "base/system/settings.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "dynamics/body.h"
#include "dynamics/crib_build.h"
#include "dynamics/sim_info.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_sounds.h"
#include "game/cells/cell_entity.h"
#include "game/core/person.h"
#include "game/entities/entity_flags.h"
#include "game/entities/level_setup.h"
#include "game/ragdoll/ragdoll.h"
#include "game/ragdoll/ragdoll_internal.h"
#include "physics/crib.h"
#include "physics/rigid_body.h"
#include "physics/sim.h"

namespace {

// RAGDOLL_tickTimers refills the settle timer to this value while the body moves fast or has not
// landed, so the slot goes back about two seconds after the body calms down.
constexpr float kRagdollSettleTime = 2.0f;
constexpr float kRagdollCorpseSettleTime = 5.0f;
// Counts from the start of the death and is not refilled by movement, so a body that never comes
// to rest still gives its slot back after about ten simulated seconds.
constexpr float kRagdollLifeTime = 10.0f;
// Frame times below the single-precision epsilon step nothing.
constexpr float kRagdollSmallestFrame = 1.1920929e-7f;
constexpr float kRagdollShortestStep = 0.01f;
// Together with the limit of three sub-steps this caps a frame at about 0.0333 simulated seconds;
// on longer frames the bodies fall in slow motion instead of taking larger steps.
constexpr float kRagdollLongestStep = 0.011111f;
// Another sub-step follows only while more than this is left of the frame.
constexpr float kRagdollStepRemainder = 0.0055555f;
constexpr int32_t kRagdollMaxSubSteps = 3;
constexpr float kRagdollLandingHeight = 0.4f;
constexpr float kRagdollSettleSpeed = 1.0f;
constexpr float kRagdollLinearDamping = 10.0f;
constexpr float kRagdollAngularDamping = 0.1f;
constexpr uint32_t kRagdollGoingAway = ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED;

RAGDOLL_SLOT_TABLES* g_tables = nullptr;
// Rises with each ordinary start. Once it reaches g_limit, ragdollChooseSlot turns ordinary deaths
// into animated ones and lets in just RAGDOLL_MODE_ANY_SLOT.
int32_t g_highMark = 0;
int32_t g_limit = 2;
SIMINFO g_ragdollInfo{};
// Scratch shared by all slots: world bone matrices on their way into a rig when seeding, and out
// of it when posing the model. Its contents count only within one such operation, since the next
// slot overwrites them.
MATRIX g_pose[RAGDOLL_POSE_BONES];
// Null selects ragdollPlayThroughAudio.
RAGDOLL_SOUND_PLAYER g_soundPlayer = nullptr;

void ragdollPlayThroughAudio(const char* bank, const char* effect, CELL_ENTITY* entity) {
    GAMESOUND handle;
    GAMESOUND_init(&handle);
    AUDIO::FindEffect(bank, effect, &handle);
    AUDIO::PlayHandleAtEntity(&handle, entity);
}

void ragdollNoSectionLines(int, INIFILE_TOKENS*) {}

// Clears the whole block first, so a field not set below is zero. The timestep written here is
// fixed, while the sub-step length, which varies between 0.01 and 0.011111, is handed on
// separately by RAGDOLL_step.
void ragdollWriteParameters(SIMINFO* info) {
    std::memset(info, 0, sizeof *info);
    info->timestep = 0.01f;
    info->projection_timestep_multiplier = 1.4f;
    info->contacts_relaxation_timestep_multiplier = 5.0f;
    info->penetration_tolerance = 0.000001f;
    info->angular_tolerance = 0.00001f;
    info->contact_buffer_width = 0.01f;
    info->max_linear_error_to_compensate = 0.45f;
    info->max_angular_error_to_compensate = 0.3f;
    info->implicit_force_to_constraint_error = 1;
    info->implicit_force_to_constraint_velocity = 1;
    info->max_NO_iterations_coeffecient = 8.0f;
    info->do_shock_propogation = 0.0f;
    info->pair_diagonal_scale = 1.1f;
    info->do_collision_resolution_for_contacts = 1;
    info->do_error_resolution_for_contacts = 1;
    info->do_collision_resolution_for_joints = 1;
    info->do_error_resolution_for_joints = 1;
    info->do_collision_resolution_for_hinges = 1;
    info->do_error_resolution_for_hinges = 1;
    info->do_collision_resolution_for_universals = 1;
    info->do_error_resolution_for_universals = 1;
    info->use_contact_pairs = 1;
    info->fast_limits = 0;
}

// A slot whose rig has no live body counts as having none. Callers that got past this test may
// read liveBodies[0] and divide by the body count.
bool ragdollSlotHasRig(int32_t slot) {
    return g_tables != nullptr && slot >= 0 && slot < RAGDOLL_SLOTS && g_tables->cribs[slot].liveBodyCount > 0;
}

bool ragdollCanDie(const CELL_ENTITY* entity) {
    return CELL_ENTITY_isPerson(entity->type) || entity->type == CELL_ENTITY_CORPSE;
}

// A limp body needs a world to collide in and a skeleton to seed from and drive.
bool ragdollCanGoLimp(const RAGDOLL* ragdoll) {
    // The tests run left to right: the animation must be known to exist before PERSON_skeleton is
    // asked about it.
    return SIM_world != nullptr && g_tables != nullptr && ragdoll->animation != nullptr &&
           PERSON_skeleton(ragdoll->animation) != nullptr;
}

// Both ends are included: first 3, last 1, step -1 tries slots 3, 2 and 1. The loop ends on the
// exact value last + step, so last must lie in the direction of step from first, or the walk runs
// past the tables.
int32_t ragdollFreeSlot(int32_t first, int32_t last, int32_t step) {
    for (int32_t slot = first; slot != last + step; slot += step) {
        if (g_tables->flags[slot] == RAGDOLL_SLOT_FREE && ragdollSlotHasRig(slot)) return slot;
    }
    return -1;
}

// The slot policy: -1 for an animated death; *ordinary tells whether the
// slot came from the ordinary path.
int32_t ragdollChooseSlot(int32_t mode, bool* ordinary) {
    *ordinary = false;
    if (mode == RAGDOLL_MODE_ANIMATED) return -1;
    // Ordinary path, open to both limp modes: the lowest free slot. If none is free the result is
    // -1 with *ordinary still true, which does no harm because RAGDOLL_start looks at the slot
    // first.
    if (g_highMark < g_limit) {
        *ordinary = true;
        return ragdollFreeSlot(0, RAGDOLL_SLOTS - 1, 1);
    }
    if (mode == RAGDOLL_MODE_ANY_SLOT) {
        // Past the limit, a death that insists on a slot searches from the top down and stops at
        // the limit, leaving the lower slots to ordinary deaths. With a limit of 2, slots 0 and 1
        // are not tried. A negative limit is treated as 0 so the index stays in range.
        const int32_t lowest = g_limit < 0 ? 0 : g_limit;
        if (lowest > RAGDOLL_SLOTS - 1) return -1;
        return ragdollFreeSlot(RAGDOLL_SLOTS - 1, lowest, -1);
    }
    return -1;
}

// The fallback when no slot is to be had, and the normal path for corpses. The state is set even
// without an animation to play, and landed is set at once because no fall follows that would need
// a landing sound.
void ragdollStartAnimated(RAGDOLL* ragdoll, int32_t deathAnimation) {
    ragdoll->state = RAGDOLL_STATE_ANIMATED;
    ragdoll->stateCopy = RAGDOLL_STATE_ANIMATED;
    ragdoll->slot = -1;
    if (CHARANIM* a = ragdoll->animation) PERSON_playDeath(a, deathAnimation);
    ragdoll->landed = 1;
}

// Matrices keep their translation in the fourth row.
VEC3 ragdollTranslation(const MATRIX& m) {
    return VEC3{m.m[3][0], m.m[3][1], m.m[3][2]};
}

// World matrices of the first 20 bones into the pose buffer.
void RAGDOLL_worldBones(CHARANIM* animation) {
    const ANM_SKELETON* skeleton = PERSON_skeleton(animation);
    if (skeleton == nullptr) return;
    // The skeleton has two pose buffers, and the low bit of current picks the one in use.
    const MATRIX* bones = skeleton->pose[skeleton->current & 1];
    const MATRIX* world = PERSON_world(animation);
    for (int32_t i = 0; i < RAGDOLL_POSE_BONES; ++i) MAT_multiply(world, &bones[i], &g_pose[i]);
}

// Velocities from one animation tick of the first driven bone of each body,
// plus the entity's velocity; no tick length, the entity's velocity alone.
void RAGDOLL_setVelocities(CRIB* crib, CHARANIM* animation, const VEC3& velocity) {
    // Expects g_pose to hold the bones from before the animation tick, while the skeleton already
    // holds those after it; the difference divided by the tick is the bone's speed. A bone that
    // moved 0.05 in a tick of 0.02 adds 2.5 per second to the entity's velocity.
    const float tick = ANM_getSystem()->frameTime;
    const ANM_SKELETON* skeleton = PERSON_skeleton(animation);
    for (int32_t i = 0; i < crib->bodyCount; ++i) {
        const CCribBody& description = crib->bodies[i];
        if (description.liveIndex < 0) continue;
        RIGIDBODY* body = &crib->liveBodies[description.liveIndex];
        VEC3 v = velocity;
        if (tick > 0.0f && description.boneCount > 0 && skeleton != nullptr) {
            // This index also reads g_pose, so the first driven bone of a body must be below
            // RAGDOLL_POSE_BONES.
            const int32_t bone = description.bones[0];
            MATRIX now;
            MAT_multiply(PERSON_world(animation), &skeleton->pose[skeleton->current & 1][bone], &now);
            const VEC3 moved = cv::sub(ragdollTranslation(now), ragdollTranslation(g_pose[bone]));
            v = cv::madd(v, moved, 1.0f / tick);
        }
        // A very short tick can turn a small move into a huge speed, so each component is limited
        // before the body gets it.
        PHYS_clampComponents(&v, PHYS_MAX_LINEAR_VELOCITY);
        body->velocity = v;
        // Just the linear motion is carried over from the animation; the bodies start without
        // spin.
        body->angularVelocity = VEC3{0.0f, 0.0f, 0.0f};
        body->changed = 1;
        body->linearDampingTime = kRagdollLinearDamping;
        body->angularDampingTime = kRagdollAngularDamping;
    }
}

// The order matters. The bones are captured and the rig placed on them first, then the animation
// advances one tick, and the velocities come from the distance between the two poses. Ticking
// before the capture would make that distance zero and the limbs would lose their own motion.
void RAGDOLL_seedFromPose(RAGDOLL* ragdoll, const VEC3& velocity) {
    CRIB* crib = &g_tables->cribs[ragdoll->slot];
    CHARANIM* animation = ragdoll->animation;
    RAGDOLL_worldBones(animation);
    CRIB_update(crib, g_pose);
    PERSON_updateAnimation(animation);
    RAGDOLL_setVelocities(crib, animation, velocity);
}

void RAGDOLL_applyToModel(CELL_ENTITY* owner, RAGDOLL* ragdoll, const CRIB* crib) {
    CRIB_writeBoneMatrices(crib, g_pose);
    CHARANIM* animation = ragdoll->animation;
    if (animation == nullptr) return;
    PERSON_poseModel(owner, animation, g_pose);
}

// The entity follows the plain average of the shape positions, not weighted by mass: shapes at x =
// 1, 2 and 6 put it at x = 3. Shapes and live bodies share their index, so liveBodyCount bounds
// both.
void RAGDOLL_updateCentre(CELL_ENTITY* owner, RAGDOLL* ragdoll, const CRIB* crib) {
    if (crib->liveBodyCount <= 0) return;
    VEC3 sum{0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; k < crib->liveBodyCount; ++k) sum = cv::add(sum, crib->shapes[k]->position);
    ragdoll->position = cv::scale(sum, 1.0f / static_cast<float>(crib->liveBodyCount));
    CELL_ENTITY::MoveToCell(owner, ragdoll->position);
}

void RAGDOLL_integrate(CRIB* crib, float h) {
    for (int32_t k = 0; k < crib->liveBodyCount; ++k) PHYS_integrate(&crib->liveBodies[k], h);
}

// Every shape follows its live body.
void RAGDOLL_syncShapes(CRIB* crib) {
    for (int32_t k = 0; k < crib->liveBodyCount; ++k) crib->shapes[k]->MatchBody(crib->liveBodies[k]);
}

// The bodies move first and the shapes are matched to them before RAGDOLL_build, so the shapes it
// finds stand where this sub-step put the bodies. The model is posed from the rig after that.
void RAGDOLL_step(CELL_ENTITY* owner, RAGDOLL* ragdoll, float h, int32_t* touched) {
    CRIB* crib = &g_tables->cribs[ragdoll->slot];
    RAGDOLL_integrate(crib, h);
    RAGDOLL_syncShapes(crib);
    RAGDOLL_build(owner, ragdoll, h, touched);
    RAGDOLL_applyToModel(owner, ragdoll, crib);
    // Landing is judged by the owner's position before RAGDOLL_updateCentre below moves it. The
    // flag is set the first time the height over the floor drops under 0.4, so the body-fall sound
    // plays once per death.
    if (!ragdoll->landed) {
        VEC3 at;
        owner->GetPosition(&at);
        if (std::fabs(at.z - PERSON_floorHeight(owner)) < kRagdollLandingHeight) {
            ragdoll->landed = 1;
            (g_soundPlayer != nullptr ? g_soundPlayer : ragdollPlayThroughAudio)(
                GAME_soundBank(GAME_SOUND_BODYFALL), GAME_soundName(GAME_SOUND_BODYFALL), owner);
        }
    }
    RAGDOLL_updateCentre(owner, ragdoll, crib);
}

void RAGDOLL_tickTimers(RAGDOLL* ragdoll, float h) {
    const CRIB* crib = RAGDOLL_rigOf(ragdoll);
    if (crib == nullptr) return;
    // The first live body speaks for the whole rig. Above the settle speed, or before landing, the
    // countdown restarts from 2.0; after that, sub-steps of 0.01 need about 200 in a row to run it
    // out.
    if (cv::length(crib->liveBodies[0].velocity) > kRagdollSettleSpeed || !ragdoll->landed) {
        ragdoll->settleTimer = kRagdollSettleTime;
    }
    ragdoll->settleTimer -= h;
    ragdoll->lifeTimer -= h;
    // The release clears the owner entry, so RAGDOLL_update passes over this slot in the frame's
    // remaining sub-steps.
    if (ragdoll->settleTimer < 0.0f || ragdoll->lifeTimer < 0.0f) RAGDOLL_release(ragdoll);
}

// Gives a slot back: the high mark falls when the slot lies below it.
void ragdollFreeSlotEntry(int32_t slot) {
    if (slot < g_highMark) --g_highMark;
    // The rig and its query list stay allocated for the next death; RAGDOLL_start clears the
    // touched value and the kept models and seeds the rig anew.
    g_tables->flags[slot] = RAGDOLL_SLOT_FREE;
    g_tables->owners[slot] = nullptr;
}

}  // namespace

// The second field of each row equals the row's position, from 0 to 10; keep the two in step when
// changing the table.
const RAGDOLL_BODY_PART RAGDOLL_bodyParts[RAGDOLL_BODY_PARTS] = {
    {"Chest", 0, 100.0f},       {"Pelvis", 1, 90.0f},        {"Head", 2, 80.0f},          {"RightUpperarm", 3, 30.0f},
    {"LeftUpperarm", 4, 30.0f}, {"RightForearm", 5, 10.0f},  {"LeftForearm", 6, 10.0f},   {"RightUpperleg", 7, 30.0f},
    {"LeftUpperleg", 8, 30.0f}, {"RightLowerleg", 9, 10.0f}, {"LeftLowerleg", 10, 10.0f},
};

RAGDOLL_SLOT_TABLES* RAGDOLL_tables() {
    return g_tables;
}

// Null covers an animated or finished death, a slot of -1, a rig without live bodies and the time
// when the tables do not exist, so callers need no other test before using the rig.
CRIB* RAGDOLL_rigOf(const RAGDOLL* ragdoll) {
    if (ragdoll == nullptr || ragdoll->state != RAGDOLL_STATE_RAGDOLL || !ragdollSlotHasRig(ragdoll->slot)) {
        return nullptr;
    }
    return &g_tables->cribs[ragdoll->slot];
}

void CRIBS_init() {
    // Makes a repeated call start afresh instead of leaking the earlier tables.
    CRIBS_shutdown();
    if (LEVEL_SETUP* setup = LEVEL::CurrentSetup()) LEVEL::RegisterSection(setup, "cribs", ragdollNoSectionLines, 1);
    ragdollWriteParameters(&g_ragdollInfo);
    // Other detail levels leave the limit as it was: the initial 2, or whatever RAGDOLL_setLimit
    // stored last.
    const int32_t detail = SYS_getDetailLevel();
    if (detail == 0) {
        g_limit = 1;
    } else if (detail == 1 || detail == 2) {
        g_limit = 2;
    }
    // The simulation keeps a pointer to this file's block, not a copy, so CRIBS_shutdown has to
    // take it back. Without a world at this moment the block is not installed.
    if (SIM_world != nullptr) SIM_world->parameters = &g_ragdollInfo;
    g_tables = new RAGDOLL_SLOT_TABLES{};
    g_tables->cribs = new CRIB[RAGDOLL_SLOTS]();
    g_tables->flags = new int32_t[RAGDOLL_SLOTS]();
    g_tables->owners = new CELL_ENTITY*[RAGDOLL_SLOTS]();
    g_tables->touched = new int32_t[RAGDOLL_SLOTS]();
    g_tables->queries = new RAGDOLL_QUERY_LIST[RAGDOLL_SLOTS]();
    g_highMark = 0;
    for (int32_t slot = 0; slot < RAGDOLL_SLOTS; ++slot) CRIB_construct(&g_tables->cribs[slot]);
    // The file is read once, into slot 0, and each further slot is copied from the one before it.
    // If the load fails, the tables still exist, and slots without a live body are refused by
    // ragdollSlotHasRig, which makes deaths animated.
    if (CRIB_load(&g_tables->cribs[0], CRIB_DEFAULT_FILE)) {
        for (int32_t slot = 1; slot < RAGDOLL_SLOTS; ++slot)
            CRIB_copy(&g_tables->cribs[slot], &g_tables->cribs[slot - 1]);
    }
    // Has to follow the loading and copying, since a list gets one record per live body of its
    // rig.
    for (int32_t slot = 0; slot < RAGDOLL_SLOTS; ++slot) {
        RAGDOLL_makeQueries(&g_tables->cribs[slot], &g_tables->queries[slot]);
    }
}

// A ragdoll that is still limp is not told. With g_tables null, RAGDOLL_rigOf gives null for it
// and RAGDOLL_release leaves the tables alone.
void CRIBS_shutdown() {
    if (g_tables == nullptr) return;
    delete[] g_tables->owners;
    delete[] g_tables->touched;
    for (int32_t slot = RAGDOLL_SLOTS - 1; slot >= 0; --slot) {
        // The queries go before their rig, because freeing them takes the rig as an argument.
        RAGDOLL_freeQueries(&g_tables->cribs[slot], &g_tables->queries[slot]);
        CRIB_free(&g_tables->cribs[slot]);
    }
    delete[] g_tables->cribs;
    delete[] g_tables->flags;
    delete[] g_tables->queries;
    delete g_tables;
    g_tables = nullptr;
    g_highMark = 0;
    // Detaches the parameters just when they are still this file's, so a block installed by other
    // code stays in place.
    if (SIM_world != nullptr && SIM_world->parameters == &g_ragdollInfo) SIM_world->parameters = nullptr;
}

// The position, timers and animation are filled in before the choice, so a death that ends up
// animated has them too. The slot is taken only after ragdollCanGoLimp has vouched for the tables,
// the world and the skeleton.
void RAGDOLL_start(CELL_ENTITY* entity, RAGDOLL* ragdoll, int32_t mode, int32_t deathAnimation, const VEC3& velocity) {
    if (entity == nullptr || ragdoll == nullptr) return;
    if (!ragdollCanDie(entity)) {
        DEBUG_printf("RAGDOLL > entity '%s' of type %u cannot die as a ragdoll\n", entity->name, entity->type);
        return;
    }
    entity->GetPosition(&ragdoll->position);
    ragdoll->settleTimer = kRagdollSettleTime;
    ragdoll->lifeTimer = kRagdollLifeTime;
    ragdoll->animation = PERSON_animation(entity);
    bool ordinary = false;
    const int32_t slot = ragdollCanGoLimp(ragdoll) ? ragdollChooseSlot(mode, &ordinary) : -1;
    if (slot < 0) {
        ragdollStartAnimated(ragdoll, deathAnimation);
        return;
    }
    g_tables->flags[slot] = RAGDOLL_SLOT_IN_USE;
    // Must be set before RAGDOLL_seedFromPose, which finds the rig through ragdoll->slot.
    ragdoll->slot = slot;
    ragdoll->state = RAGDOLL_STATE_RAGDOLL;
    ragdoll->stateCopy = RAGDOLL_STATE_RAGDOLL;
    g_tables->owners[slot] = entity;
    g_tables->touched[slot] = 0;
    RAGDOLL_resetQueries(&g_tables->queries[slot]);
    // Slots taken through the any-slot path are not counted, so they do not use up the ordinary
    // allowance.
    if (ordinary) ++g_highMark;
    RAGDOLL_seedFromPose(ragdoll, velocity);
    ragdoll->landed = 0;
}

// Takes no slot. The position and life timer are left as they were, and RAGDOLL_tickTimers does
// not count the settle timer down, since it returns for a ragdoll without a rig.
void RAGDOLL_startCorpse(CELL_ENTITY* entity, RAGDOLL* ragdoll, int32_t deathAnimation) {
    if (entity == nullptr || ragdoll == nullptr) return;
    if (!ragdollCanDie(entity)) {
        DEBUG_printf("RAGDOLL > entity '%s' of type %u cannot die as a corpse\n", entity->name, entity->type);
        return;
    }
    ragdoll->settleTimer = kRagdollCorpseSettleTime;
    ragdoll->animation = PERSON_animation(entity);
    ragdollStartAnimated(ragdoll, deathAnimation);
}

// Only a limp body holds a slot, so other states just become NONE. A second call finds that state
// and cannot free the slot twice. stateCopy keeps its value and still tells how the death was
// started.
void RAGDOLL_release(RAGDOLL* ragdoll) {
    if (ragdoll == nullptr) return;
    if (ragdoll->state == RAGDOLL_STATE_RAGDOLL) {
        if (g_tables != nullptr && ragdoll->slot >= 0 && ragdoll->slot < RAGDOLL_SLOTS) {
            ragdollFreeSlotEntry(ragdoll->slot);
        }
        ragdoll->slot = -1;
    }
    ragdoll->state = RAGDOLL_STATE_NONE;
}

// Zero or less closes the ordinary path. Bodies already limp keep their slots, and CRIBS_init
// overwrites the value at detail levels 0 to 2.
void RAGDOLL_setLimit(int32_t limit) {
    g_limit = limit;
}

// Has to run before the entity's memory goes, because RAGDOLL_update reads the flags of every
// owner whose slot is in use. The entity's own RAGDOLL record is not changed.
void RAGDOLL_forgetEntity(CELL_ENTITY* entity) {
    if (g_tables == nullptr || entity == nullptr) return;
    for (int32_t slot = 0; slot < RAGDOLL_SLOTS; ++slot) {
        if (g_tables->owners[slot] == entity) ragdollFreeSlotEntry(slot);
    }
}

int32_t RAGDOLL_subSteps(float dt, float out[3]) {
    if (!(dt >= kRagdollSmallestFrame)) return 0;
    float remaining = dt;
    int32_t count = 0;
    do {
        float h = remaining > kRagdollLongestStep ? kRagdollLongestStep : remaining;
        if (h < kRagdollShortestStep) h = kRagdollShortestStep;
        out[count++] = h;
        remaining -= h;
    } while (count < kRagdollMaxSubSteps && remaining > kRagdollStepRemainder);
    return count;
}

void RAGDOLL_update(float dt) {
    float steps[kRagdollMaxSubSteps];
    const int32_t count = RAGDOLL_subSteps(dt, steps);
    if (g_tables == nullptr || SIM_world == nullptr) return;
    // Sub-steps form the outer loop, so the limp bodies advance side by side instead of one
    // finishing its frame before the next begins.
    for (int32_t n = 0; n < count; ++n) {
        for (int32_t slot = 0; slot < RAGDOLL_SLOTS; ++slot) {
            CELL_ENTITY* owner = g_tables->owners[slot];
            if (g_tables->flags[slot] != RAGDOLL_SLOT_IN_USE || owner == nullptr) continue;
            // An entity about to be deleted is neither moved nor timed, but its slot stays taken
            // until it is released or forgotten.
            if ((owner->flags & kRagdollGoingAway) != 0) continue;
            RAGDOLL* ragdoll = PERSON_ragdoll(owner);
            // Table and ragdoll must name each other; an owner whose ragdoll has since been given
            // another slot, or none, is skipped.
            if (ragdoll == nullptr || ragdoll->slot != slot || RAGDOLL_rigOf(ragdoll) == nullptr) continue;
            RAGDOLL_step(owner, ragdoll, steps[n], &g_tables->touched[slot]);
            RAGDOLL_tickTimers(ragdoll, steps[n]);
        }
    }
}

void RAGDOLL_setSoundPlayer(RAGDOLL_SOUND_PLAYER player) {
    g_soundPlayer = player;
}

// This view and the three after it accept any slot number at any time: out of range or without
// tables they answer free, null or 0.
int32_t RAGDOLL_slotFlag(int32_t slot) {
    return g_tables != nullptr && slot >= 0 && slot < RAGDOLL_SLOTS ? g_tables->flags[slot] : RAGDOLL_SLOT_FREE;
}

CELL_ENTITY* RAGDOLL_slotOwner(int32_t slot) {
    return g_tables != nullptr && slot >= 0 && slot < RAGDOLL_SLOTS ? g_tables->owners[slot] : nullptr;
}

int32_t RAGDOLL_slotTouched(int32_t slot) {
    return g_tables != nullptr && slot >= 0 && slot < RAGDOLL_SLOTS ? g_tables->touched[slot] : 0;
}

CRIB* RAGDOLL_slotCrib(int32_t slot) {
    return g_tables != nullptr && slot >= 0 && slot < RAGDOLL_SLOTS ? &g_tables->cribs[slot] : nullptr;
}

int32_t RAGDOLL_highMark() {
    return g_highMark;
}

int32_t RAGDOLL_limit() {
    return g_limit;
}

SIMINFO* RAGDOLL_parameters() {
    return &g_ragdollInfo;
}
