/*
 * Gives collision and ragdoll code one way into players, characters and corpses, whose records
 * keep the same things in different places. The lookups try each type with dynamic_cast and fall
 * through to null, 0 or false, which also covers a null entity. The other half works on the
 * animation object: it starts a death animation, or writes a ragdoll's pose into the model.
 * PERSON_poseModel needs its steps in order, because it rewrites the caller's pose array as it
 * goes.
 */
#include "game/core/person.h"

#include "base/maths/matrix.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_model.h"
#include "game/characters/character.h"
#include "game/characters/corpse.h"
#include "game/effects/light_slots.h"
#include "game/player/player.h"
#include "game/ragdoll/ragdoll.h"
#include "lm/instance/lm_instance.h"

namespace {

// The bones whose world matrices the model's first attached parts take (head and hands).
constexpr int32_t kRagdollDrivenParts = 3;
constexpr int32_t kRagdollPartBones[kRagdollDrivenParts] = {1, 6, 14};
// The bone whose world pose becomes the model's world matrix.
constexpr int32_t kRagdollRootBone = 2;
// The animated death: both base-slot flag words, the controller bit cleared,
// and the request's values.
constexpr uint32_t kRagdollDeathSlotFlags = 0x200;
constexpr uint32_t kRagdollControllerBit = 0x40;
constexpr float kRagdollDeathBlend = 0.1f;
constexpr float kRagdollDeathSpeed = 1.0f;

// Every matrix i from 1 on becomes M_i M_0^-1 (M_0 rigid).
void ragdollBonesRelativeToRoot(MATRIX* bones, int32_t count) {
    // The loop starts at 1, so the root stays unchanged while the others are computed from it.
    const MATRIX& root = bones[0];
    for (int32_t i = 1; i < count; ++i) {
        MATRIX& m = bones[i];
        MATRIX out{};
        for (int r = 0; r < 4; ++r) {
            // Only the translation row has the root's position taken off before turning. With an
            // unturned root at (10, 0, 0), a bone at (12, 1, 0) ends at (2, 1, 0).
            const float x = r == 3 ? m.m[3][0] - root.m[3][0] : m.m[r][0];
            const float y = r == 3 ? m.m[3][1] - root.m[3][1] : m.m[r][1];
            const float z = r == 3 ? m.m[3][2] - root.m[3][2] : m.m[r][2];
            // Multiplying by the root's transposed rotation undoes it, which holds only while its
            // rows are unit length and perpendicular.
            for (int c = 0; c < 3; ++c) out.m[r][c] = x * root.m[c][0] + y * root.m[c][1] + z * root.m[c][2];
        }
        out.m[3][3] = 1.0f;
        m = out;
    }
}

}  // namespace

MOTIONBODY* PERSON_body(CELL_ENTITY* entity) {
    if (auto* character = dynamic_cast<CHARACTER*>(entity)) return &character->body;
    if (auto* corpse = dynamic_cast<CORPSE*>(entity)) return &corpse->body;
    return nullptr;
}

// For the player this is the address of a member and so not null; a character or corpse hands over
// its stored pointer, which can be null.
CHARANIM* PERSON_animation(CELL_ENTITY* entity) {
    if (auto* player = dynamic_cast<PLAYER*>(entity)) return &player->anim;
    if (auto* character = dynamic_cast<CHARACTER*>(entity)) return character->animation;
    if (auto* corpse = dynamic_cast<CORPSE*>(entity)) return corpse->animation;
    return nullptr;
}

RAGDOLL* PERSON_ragdoll(CELL_ENTITY* entity) {
    if (auto* player = dynamic_cast<PLAYER*>(entity)) return &player->ragdoll;
    if (auto* corpse = dynamic_cast<CORPSE*>(entity)) return &corpse->ragdoll;
    return nullptr;
}

float PERSON_floorHeight(CELL_ENTITY* entity) {
    if (auto* player = dynamic_cast<PLAYER*>(entity)) return player->ModelPosition().z;
    if (auto* character = dynamic_cast<CHARACTER*>(entity)) return character->groundHeight;
    if (auto* corpse = dynamic_cast<CORPSE*>(entity)) return corpse->groundHeight;
    return 0.0f;
}

bool PERSON_collidable(CELL_ENTITY* entity) {
    const auto* character = dynamic_cast<const CHARACTER*>(entity);
    // One masked compare tests both bits: active must be set and dead clear.
    return character != nullptr &&
           (character->characterFlags & (CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_DEAD)) == CHARACTER_FLAG_ACTIVE;
}

bool PERSON_characterDead(const CELL_ENTITY* entity) {
    const auto* character = dynamic_cast<const CHARACTER*>(entity);
    return character != nullptr && character->Dead();
}

void PERSON_damage(CELL_ENTITY* entity, float amount) {
    if (auto* character = dynamic_cast<CHARACTER*>(entity)) CHAR_damage(character, amount);
}

ANM_SKELETON* PERSON_skeleton(const CHARANIM* animation) {
    return CHARMODEL_skeleton(&animation->model);
}

MATRIX* PERSON_world(CHARANIM* animation) {
    return CHARMODEL_world(&animation->model);
}

void PERSON_updateAnimation(CHARANIM* animation) {
    animation->Update(nullptr);
}

void PERSON_playDeath(CHARANIM* a, int32_t deathAnimation) {
    a->base.flagsA = kRagdollDeathSlotFlags;
    a->base.flagsB = kRagdollDeathSlotFlags;
    // Dropping the pending requests first leaves the death animation as the next one in the queue.
    a->base.queue.read = 0;
    a->base.queue.write = 0;
    ANIM_endBlend(a);
    ANIM_endBlend(a);
    if (a->base.current != nullptr) a->base.flagsA &= ~kRagdollControllerBit;
    ANIM_queueRequest(&a->base.queue, deathAnimation, 1, kRagdollDeathBlend, kRagdollDeathBlend, 0.0f,
                      kRagdollDeathSpeed, 0.0f);
}

void PERSON_poseModel(CELL_ENTITY* owner, CHARANIM* animation, MATRIX* pose) {
    CHARMODEL* model = &animation->model;
    if (model->instance == nullptr) return;
    // A model with fewer attached parts than driven bones gets only as many as it has.
    const int32_t parts = model->partCount < kRagdollDrivenParts ? model->partCount : kRagdollDrivenParts;
    for (int32_t p = 0; p < parts; ++p) {
        // The parts are filled before the pose is made relative below, while it still holds the
        // matrices the caller passed in.
        if (model->parts[p] != nullptr) *LMINSTANCE_getLocalMatrix(model->parts[p]) = pose[kRagdollPartBones[p]];
    }
    CHARMODEL_update(model, owner, 0);
    // Bone 2 becomes the root in slot 0, and the rest are then expressed relative to it, so
    // pose[2] itself ends as the identity.
    pose[0] = pose[kRagdollRootBone];
    ragdollBonesRelativeToRoot(pose, RAGDOLL_POSE_BONES);
    *CHARMODEL_world(model) = pose[0];
    // The instance's world matrix has just been replaced, so what derives from it is refreshed
    // here.
    LMINSTANCE_updateWorld(model->instance);
    if (ANM_SKELETON* skeleton = CHARMODEL_skeleton(model)) {
        MATRIX* bones = skeleton->pose[skeleton->current & 1];
        // Bone 0 is left out because its matrix went into the model's world matrix; writing it
        // here too would apply the root twice.
        for (int32_t i = 1; i < RAGDOLL_POSE_BONES; ++i) bones[i] = pose[i];
    }
    LIGHTS_lightModel(&model->light, owner->cell, nullptr, 1);
}
