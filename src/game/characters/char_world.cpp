/*
 * Carries out the visible and audible side of characters: effects hung on a body, rendering with
 * the held weapons, blood, ground lookup and sounds. An effect passes through three steps:
 * CHAR_keepEffect creates it with an owner callback, CHAR_passEffect gives it to another holder,
 * and CHAR_dropEffect cuts the callback before asking for deletion. The functions keep no state of
 * their own, so the holder has to store the effect pointer. Ground questions share one short
 * vertical line query, and the material it meets decides whether the floor is water.
 */
#include "game/characters/char_world.h"

#include <cstdio>

#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/cells/cell_entity.h"
#include "game/characters/char_model.h"
#include "game/collision/world_query.h"
#include "game/core/call_trace.h"
#include "game/effects/decal_mesh.h"
#include "game/effects/decals.h"
#include "game/effects/hit_effects.h"
#include "game/furniture/furniture.h"
#include "game/weapons/inventory.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/instance/lm_instance.h"
#include "physics/collision_material.h"

namespace {

constexpr VEC3 kBodyEffectOffset{0.0f, 0.0f, -0.5f};
constexpr float kBloodPoolSize = 1.5f;
constexpr uint32_t kWaterMaterial = NAMEID("WATER");
// The ground contact: what a short line through the point meets, with the furniture standing on
// it (types 1 and 6) counting as ground.
constexpr float kGroundAbove = 0.3f;
constexpr float kGroundBelow = 0.3f;
// Bit n stands for entity type n: 0x42 is 0x02 + 0x40, which are bits 1 and 6.
constexpr uint32_t kGroundEntityTypes = 0x42;

// Null for a model without an instance too, so callers test one pointer to learn whether an effect
// can hang on the body.
LM_Node* bodyNode(CHARMODEL* model) {
    return model != nullptr && model->instance != nullptr ? &model->instance->node : nullptr;
}

}  // namespace

// The creation point means two things: with a body it is an offset from that body, without one it
// is the given point itself. A null return leaves the holder with nothing to release.
PARTICLESYS* CHAR_keepEffect(const char* file, CHARMODEL* model, const VEC3& at, PARTICLES_RELEASE ended,
                             void* holder) {
    LM_Node* body = bodyNode(model);
    PARTICLESYS* effect = PARTICLESYS::CreateByName(file, body != nullptr ? kBodyEffectOffset : at, nullptr, body);
    if (effect == nullptr) return nullptr;
    if (effect->system == nullptr) {
        // No system to lend: the entity would only wait for its manager to notice.
        effect->Delete(1);
        return nullptr;
    }
    // Set after creation in both cases, so with a body the field holds the given point and not the
    // creation offset.
    effect->position = at;
    effect->SetOwner(ended, holder);
    return effect;
}

// NPCS_init calls this each time it runs; looking the system up first keeps one that is already
// there from being loaded again.
void CHAR_loadEffects() {
    for (const char* file : {CHAR_FIRE_EFFECT, CHAR_SMOKE_EFFECT}) {
        if (PARTICLES_findSystem(file) == nullptr) PARTICLES_loadSystem(PARTICLES_DEFAULT_INSTANCES, file, file);
    }
}

// Without a body on the new model the emitters stay attached where they were, but the owner is
// replaced all the same.
void CHAR_passEffect(PARTICLESYS* effect, CHARMODEL* model, PARTICLES_RELEASE ended, void* holder) {
    if (effect == nullptr) return;
    if (LM_Node* body = bodyNode(model)) effect->AttachEmitters(body);
    effect->SetOwner(ended, holder);
}

// The owner is cleared first, so that nothing after it calls back into a holder that is letting
// go. The emitters must leave the body before its model is freed, which is why the CHARACTER
// destructor calls this ahead of deleting the animation.
void CHAR_dropEffect(PARTICLESYS* effect) {
    if (effect == nullptr) return;
    effect->SetOwner(nullptr, nullptr);
    effect->AttachEmitters(nullptr);
    effect->RequestDelete();
}

// The sample skeleton's head, neck and pelvis.
constexpr int32_t kDrawnHead = 1;
constexpr int32_t kDrawnNeck = 19;
constexpr int32_t kDrawnHips = 2;
// The elbows and shoulders (upper arms) of the hands the hand models are held in.
constexpr int32_t kDrawnElbows[2] = {5, 13};
constexpr int32_t kDrawnShoulders[2] = {3, 11};

void CHAR_hideModel(CHARMODEL* model) {
    model->SetVisible(false);
    if (model->instance != nullptr) CONTEXT_removeInstance(CONTEXT_WORLD, model->instance);
}

// The early return comes before the notes, so a DRAWN line in the log means the model went on to
// Render in the same call.
void CHAR_renderModel(CHARMODEL* model, const INVENTORY* inventory, const char* who) {
    if (model->instance == nullptr || (model->flags & MODELINST_HIDDEN) != 0 ||
        LMINSTANCE_isFlag1(model->instance) == 0) {
        return;
    }
    const ANM_SKELETON* skeleton = CHARMODEL_skeleton(model);
    const MATRIX* world = CHARMODEL_world(model);
    if (who != nullptr && skeleton != nullptr && world != nullptr) {
        VEC3 at[3];
        const int32_t bones[3] = {kDrawnHead, kDrawnNeck, kDrawnHips};
        for (int i = 0; i < 3; ++i) {
            MATRIX bone, placed;
            ANM_getBoneMatrix(skeleton, bones[i], &bone);
            // The bone matrix is relative to the model, so the world matrix is applied to it; row
            // 3 of the product is the bone's place in the world.
            MAT_multiply(world, &bone, &placed);
            at[i] = VEC3{placed.m[3][0], placed.m[3][1], placed.m[3][2]};
        }
        GAME_noteCallf("DRAWN %s head %.3f %.3f %.3f neck %.3f %.3f %.3f hips %.3f %.3f %.3f", who, at[0].x, at[0].y,
                       at[0].z, at[1].x, at[1].y, at[1].z, at[2].x, at[2].y, at[2].z);
        // The hand a gun is drawn in, its elbow and its shoulder: where the gun is, which way the
        // forearm holding it points and how high the arm is raised.
        const int32_t gunHand = inventory == nullptr                  ? -1
                                : inventory->handModels[1] != nullptr ? 1
                                : inventory->handModels[0] != nullptr ? 0
                                                                      : -1;
        // Hand 1 wins when both hands hold a model; -1 means there is no gun to report and the arm
        // note is left out.
        if (gunHand >= 0) {
            VEC3 arm[3];
            // Stored as elbow, hand, shoulder, while the note below prints the hand first, so
            // arm[1] leads its arguments.
            const int32_t armBones[3] = {kDrawnElbows[gunHand],
                                         gunHand == 1 ? INVENTORY_BONE_HAND1 : INVENTORY_BONE_HAND0,
                                         kDrawnShoulders[gunHand]};
            for (int i = 0; i < 3; ++i) {
                MATRIX bone, placed;
                ANM_getBoneMatrix(skeleton, armBones[i], &bone);
                MAT_multiply(world, &bone, &placed);
                arm[i] = VEC3{placed.m[3][0], placed.m[3][1], placed.m[3][2]};
            }
            GAME_noteCallf(
                "DRAWN ARM %s holding a gun, hand %.3f %.3f %.3f elbow %.3f %.3f %.3f shoulder %.3f %.3f %.3f", who,
                arm[1].x, arm[1].y, arm[1].z, arm[0].x, arm[0].y, arm[0].z, arm[2].x, arm[2].y, arm[2].z);
        }
    }
    // An empty hand, or a missing inventory, reaches Render as null.
    LM_Instance* held[2] = {nullptr, nullptr};
    if (inventory != nullptr) {
        for (int hand = 0; hand < 2; ++hand) {
            if (const FURNITURE* object = inventory->handModels[hand]) held[hand] = object->renderInstance;
        }
    }
    model->Render(held[0], held[1]);
}

void CHAR_blood(int32_t zone, int32_t index, const VEC3& at, const VEC3& normal) {
    // A zone other than head and torso falls through to the limb tables.
    PARTICLEDEF** table = zone == CHAR_BLOOD_HEAD    ? HITFX_headBlood(index)
                          : zone == CHAR_BLOOD_TORSO ? HITFX_bodyBlood(index)
                                                     : HITFX_limbBlood(index);
    // Both levels are tested because a table can be found and still have an empty first entry;
    // either way no blood is shown.
    if (table == nullptr || *table == nullptr) return;
    PARTICLESYS::Create(table, at, &normal, nullptr);
}

void CHAR_bloodPool(CELL_ENTITY* entity) {
    DECALMESH* mesh = DECALMESH_alloc();
    if (mesh == nullptr) return;
    DECAL_splatGround(mesh, entity, DECAL_CATEGORY_POOL, kBloodPoolSize);
    // No ground within reach: the record goes back rather than wait in use until it is taken over.
    if (mesh->owner == nullptr) DECALMESH_release(mesh);
}

COLLISMATERIAL* CHAR_groundMaterial(CELL* cell, const VEC3& at, VEC3* ground) {
    if (cell == nullptr || !COLLISMATERIAL_isLoaded()) return nullptr;
    WORLDQUERY query;
    // The line spans 0.6 units: for a point at height 2.0 it runs from 2.3 down to 1.7, so feet
    // slightly above or below the floor still meet it.
    const VEC3 from{at.x, at.y, at.z + kGroundAbove};
    const VEC3 to{at.x, at.y, at.z - kGroundBelow};
    if (!WORLD_queryContactsLine(&query, 0, 1, from, to, cell, kGroundEntityTypes, 0.0f)) return nullptr;
    // Written on a hit and left alone otherwise, so a caller must look at the returned material
    // before using the point.
    if (ground != nullptr) *ground = query.hitPoint;
    // Ground without a material of its own gets the default one, which keeps null for the case of
    // no ground.
    return query.hitMaterial != nullptr ? query.hitMaterial : WORLD_defaultMaterial();
}

bool CHAR_groundIsWater(CELL* cell, const VEC3& at) {
    const COLLISMATERIAL* material = CHAR_groundMaterial(cell, at);
    return material != nullptr && material->nameHash == kWaterMaterial;
}

bool CHAR_isWater(uint32_t material) {
    // The loaded test comes first, so the material table is not asked for an entry before it is
    // there.
    return COLLISMATERIAL_isLoaded() && COLLISMATERIAL_get(material)->nameHash == kWaterMaterial;
}

int32_t CHAR_playSoundAt(const char* sound, const VEC3& at) {
    // The note is cut to 63 characters, which leaves 52 for the name after "CHAR sound "; the
    // sound itself is played by its full name.
    char note[64];
    std::snprintf(note, sizeof note, "CHAR sound %s", sound);
    GAME_noteCall(note);
    const float position[3] = {at.x, at.y, at.z};
    return AUDIO::PlayEffectAt("GLOBAL_EFFECTS", sound, position);
}
