// Furniture hits: the ray test weapons use, bullet hits, damage with its
// stages (the mesh and body swapped per stage), effects and decals.
#include <cmath>

#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/system/debug.h"
#include "collide/contact_dispatch.h"
#include "collide/primitive.h"
#include "dynamics/body.h"
#include "game/audio/game_audio.h"
#include "game/cells/cell.h"
#include "game/core/call_trace.h"
#include "game/core/player_hooks.h"
#include "game/effects/hit_shots.h"
#include "game/effects/particles.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/furniture_type.h"
#include "game/weapons/armoury.h"
#include "game/weapons/weapon.h"
#include "lm/database/lm_database.h"
#include "lm/instance/lm_instance.h"
#include "physics/collision_material.h"
#include "physics/contact.h"
#include "physics/sim.h"

namespace {

// Damage runs from 0 up to this value. Hit ignores instances that have already reached it, so the
// destruction branch runs once per instance unless the damage is lowered elsewhere.
constexpr float FURN_DAMAGE_DESTROYED = 100.0f;
constexpr float FURN_SMALLEST_TOUGHNESS = 1.1920929e-07f;
constexpr float FURN_DEFAULT_UNIT = 1000.0f;

bool furnDamageHasEffect(const PARTICLEDEF* definition) {
    return definition != nullptr;
}

// An effect of the type's at the instance.
PARTICLESYS* furnCreateEffect(PARTICLEDEF* const* definition, const VEC3& position) {
    return PARTICLESYS::CreateAt(definition, position);
}

// The kept effect forgets its owner, leaves any node it followed and goes.
void furnDeleteEffect(uint32_t handle) {
    // The effect may already have ended by itself, in which case the handle resolves to null and
    // nothing is left to delete.
    PARTICLESYS* effect = PARTICLES_fromHandle(handle);
    if (effect == nullptr) return;
    effect->SetOwner(nullptr, nullptr);
    effect->AttachEmitters(nullptr);
    effect->RequestDelete();
}

// An effect kept by an instance is never cut short for a newer one; when it ends on its own the
// instance's handle simply no longer resolves.
void furnEffectEnded(void*) {}

// The armoury's unit, kept away from the divisor's zero.
float furnDamageUnit() {
    const float unit = ARMOURY::FurnitureUnit();
    // Hit divides by this value less 0.1, so anything at or below 0.1 would give a zero or
    // negative divisor. The default is used instead.
    return unit > 0.1f ? unit : FURN_DEFAULT_UNIT;
}

void furnDamagePlay(GAMESOUND* sound, const VEC3& position) {
    const float at[3] = {position.x, position.y, position.z};
    AUDIO::PlayHandleStoreVoice(sound, at);
}

VEC3 furnDamagePosition(FURNITURE* f) {
    VEC3 p;
    f->GetPosition(&p);
    return p;
}

}  // namespace

// Adds damage, swaps the stage, then plays effects and sounds. Returns 1 only when the instance is
// destroyed and the caller should delete it; TakeBulletHit turns that into a delete request.
// Destroyed furniture with no destruction effect returns 0 and stays in the world in its current
// stage.
int FURNITURE::Hit(float amount, int32_t kind) {
    if (type == nullptr || damage >= FURN_DAMAGE_DESTROYED) return 0;
    const int32_t oldStage = FURNTYPE_stageForDamage(type, damage);
    float added = amount;
    // Crush, projectile and silent hits bring amounts already on the damage scale. The other kinds
    // bring weapon damage, which is scaled down by the armoury's unit and the type's toughness.
    if (kind != FURNITURE_HIT_CRUSH && kind != FURNITURE_HIT_PROJECTILE && kind != FURNITURE_HIT_SILENT) {
        const float toughness = type->toughness <= FURN_SMALLEST_TOUGHNESS ? 1.0f : type->toughness;
        // With a unit of 1000 and toughness 1 the divisor is 999.9 * 0.01 = 9.999, so a hit of 50
        // adds about 5 damage. Toughness 2 halves that.
        added = amount / ((furnDamageUnit() - 0.1f) * 0.01f * toughness);
    }
    damage += added;
    // EnsureIdleEffect tests the same threshold, so an idle effect released here is not started
    // again.
    if (attachedEffect != 0 && damage >= type->effectReleaseDamage) ReleaseEffect(this);
    const int32_t newStage = FURNTYPE_stageForDamage(type, damage);
    // The bit describes the latest hit only, so it is cleared before the stages are compared.
    stateBits &= ~FURNITURE_STATE_STAGE_CHANGED;
    bool sounded = false;
    const VEC3 position = furnDamagePosition(this);
    const bool destructionEffect = furnDamageHasEffect(type->effects[0]);
    if (newStage != oldStage) {
        if (kind != FURNITURE_HIT_SILENT) {
            int32_t event = 0;
            if (furnDamageHasEffect(type->effects[1])) event = 1;
            // The last stage prefers effect 2 and falls back to effect 1 when the type has none.
            // With four stages, reaching stage 3 selects 2, while reaching stage 1 or 2 selects 1.
            if (newStage == type->stageCount - 1 && furnDamageHasEffect(type->effects[2])) event = 2;
            // A hit that also destroys the furniture leaves the show to the destruction effect
            // below, when the type has one.
            if (event != 0 && (damage < FURN_DAMAGE_DESTROYED || !destructionEffect)) {
                AttachEffect(this, furnCreateEffect(&type->effects[event], position));
                // Crush hits play the sound about one time in eight, and quiet hits never do. The
                // event counts as sounded either way, which also suppresses the impact sound at
                // the end.
                const bool play = kind == FURNITURE_HIT_CRUSH ? (RAND_next() & 7u) == 3u : kind != FURNITURE_HIT_QUIET;
                if (play) furnDamagePlay(&type->sounds[event], position);
                sounded = true;
            }
        }
        SetDamageStage(this, newStage);
        GAME_noteCallf("FURNITURE %s stage %d", name, static_cast<int>(newStage));
        if (cell != nullptr) ++cell->furnitureChanges;
        stateBits |= FURNITURE_STATE_STAGE_CHANGED;
    }
    if (damage >= FURN_DAMAGE_DESTROYED) {
        if (destructionEffect) {
            GAME_noteCallf("FURNITURE %s breaks", name);
            // A silent destruction skips the effect, the sound and the projectile, but still asks
            // the caller to delete the instance.
            if (kind == FURNITURE_HIT_SILENT) return 1;
            AttachEffect(this, furnCreateEffect(&type->effects[0], position));
            if (kind != FURNITURE_HIT_CRUSH) furnDamagePlay(&type->sounds[0], position);
            if (cell != nullptr) ++cell->furnitureChanges;
            // The projectile has just been attached to this instance, so 0 is returned to stop the
            // caller from deleting it.
            if (type->explodes) {
                PROJECTILE::Attach(this, type->projectileId, 1);
                return 0;
            }
            return 1;
        }
        if (type->explodes && kind != FURNITURE_HIT_SILENT) PROJECTILE::Attach(this, type->projectileId, 0);
    }
    // Reached when the furniture survives, or is destroyed without a destruction effect. A stage
    // event replaces the plain impact sound.
    if (!sounded && kind != FURNITURE_HIT_QUIET && kind != FURNITURE_HIT_SILENT) {
        const uint32_t random = RAND_next();
        // One of the material's impact sounds, drawn with the same number that gates bullets.
        COLLISMATERIAL* material = type->material;
        if (material != nullptr && (kind != FURNITURE_HIT_BULLET || (random & 7u) == 3u)) {
            const int32_t count = material->impactSoundCount;
            const uint32_t variant = count > 0 ? random % static_cast<uint32_t>(count) : 0u;
            furnDamagePlay(&material->impactSounds[variant], position);
        }
    }
    return 0;
}

void FURNITURE::TakeBulletHit(const FURNITURE_BULLET_HIT& hit) {
    // A follow-up of a shot must not hit again the furniture it was told to ignore.
    if (hit.repeatTarget != 0 && hit.target == this) return;
    PLAYER_hooks().noteFurnitureShot();
    // Only furniture with a body that may be woken by touch and has no update hook is pushed. The
    // damage below applies regardless.
    if ((flags & ENTITY_FLAG_HAS_BODY) && !(flags & ENTITY_FLAG_NOT_WOKEN_BY_TOUCH) && body != nullptr &&
        updateHook == nullptr) {
        PHYS_addForceAtPoint(body, hit.point, hit.impulse);
        // The wake request needs a free active slot, and the next line withdraws it when the group
        // as a whole cannot be activated.
        if (ActiveCount() < FURNITURE_MAX_ACTIVE) stateBits |= FURNITURE_STATE_WAKE;
        if (!CanActivateGroup(this)) stateBits &= ~FURNITURE_STATE_WAKE;
    }
    float amount = hit.weaponDamage;
    // A filter of 0 accepts every weapon. On a mismatch the hit still goes through Hit with no
    // damage, so the impact sound can still play.
    if (type != nullptr && type->weaponFilter != 0 && type->weaponFilter != hit.weaponFilter) amount = 0.0f;
    if (Hit(amount, FURNITURE_HIT_BULLET)) flags |= ENTITY_FLAG_DELETE_REQUESTED;
}

// With no shot being applied the damage stays 0, and the hit only pushes the furniture and perhaps
// sounds.
void FURNITURE::ApplyHit(const VEC3* point, const VEC3* impulse) {
    FURNITURE_BULLET_HIT hit{*point, *impulse, 0.0f, 0, 0, nullptr};
    if (const HITFX_SHOT* shot = HITFX_shotBeingApplied()) {
        hit.weaponDamage = HITFX_effectiveBullet(*shot).damage;
        // No weapon of the armoury carries a filter word: a type with a filter takes no bullet damage.
        hit.repeatTarget = shot->followUp;
        hit.target = shot->ignored;
    }
    TakeBulletHit(hit);
}

// Returns 1 at the first primitive in list order that yields a contact, which need not be the
// nearest along the ray. Point and normal are written only in that case.
int FURNITURE::HitTestRay(const CLinePrimitive& ray, VEC3* point, VEC3* normal) {
    // The qualified name is needed because FURNITURE has its own type member, the pointer to its
    // furniture type.
    if (CELL_ENTITY::type == CELL_ENTITY_PICKUP) return 0;
    if (flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) return 0;
    if (cell != nullptr && (cell->flags & CELL_FLAG_ACTIVE) == 0) return 0;
    if (bounds != nullptr && !COLL_overlap(ray, *bounds)) return 0;
    for (int32_t i = 0; i < primitiveCount; ++i) {
        // The plain overlap test spares the contact calculation for primitives the ray misses.
        if (!COLL_overlap(ray, *primitives[i])) continue;
        CONTACT contact{};
        // There is space for one contact only. The call receives the count by address, so it is
        // checked again afterwards.
        uint32_t room = 1;
        if (COLL_contacts(ray, *primitives[i], &contact, &room) && room > 0) {
            *point = contact.point;
            *normal = contact.normal;
            return 1;
        }
    }
    return 0;
}

int FURNITURE::SetDamageStage(FURNITURE* instance, int32_t stage) {
    FURNITURE_TYPE* type = instance->type;
    if (type == nullptr || stage < 0 || stage >= FURNTYPE_MAX_STAGES) return 0;
    FURNITURE_MODEL* model = type->models[stage];
    if (model == instance->model) return 1;
    // Refused before anything is changed, so the instance keeps its old model, body and mesh.
    if (model == nullptr || model->database == nullptr) return 0;
    const uint32_t kind = instance->CELL_ENTITY::type;
    if (kind != CELL_ENTITY_FURNITURE && kind != CELL_ENTITY_CAR && kind != CELL_ENTITY_FURNITURE_SECOND &&
        kind != CELL_ENTITY_PICKUP) {
        DEBUG_ABORT("Unknown cell entity type %d", static_cast<int>(kind));
    }
    MATRIX world;
    if (instance->renderInstance != nullptr) {
        world = *FURNITURE_renderMatrix(instance);
    } else {
        MAT_identity(&world);
    }
    VEC3 velocity{};
    VEC3 angular{};
    const bool moving = (instance->flags & ENTITY_FLAG_MOVING) != 0;
    // The velocities must be read before MakeBody replaces the body.
    if (instance->body != nullptr) {
        velocity = instance->body->velocity;
        angular = instance->body->angularVelocity;
    }
    instance->model = model;
    const VEC3& c = model->centreOffset;
    // The model's centre offset is turned by the matrix rows and added to the translation row.
    // Without rotation, a translation of (10, 0, 5) and an offset of (0, 1, 0) give (10, 1, 5).
    const VEC3 bodyPosition{world.m[3][0] + c.x * world.m[0][0] + c.y * world.m[1][0] + c.z * world.m[2][0],
                            world.m[3][1] + c.x * world.m[0][1] + c.y * world.m[1][1] + c.z * world.m[2][1],
                            world.m[3][2] + c.x * world.m[0][2] + c.y * world.m[1][2] + c.z * world.m[2][2]};
    // The new body keeps the moving state and the velocities (within the body limits).
    const int32_t activeBefore = ActiveCount();
    // After MakeBody this pointer serves only for comparison with the contacts and must not be
    // dereferenced.
    const RIGIDBODY* oldBody = instance->body;
    MakeBody(instance, bodyPosition, world);
    // A hit from a contact reaction comes between gathering and solving the
    // contacts: those of the freed body go to the new one (or the fixed world).
    if (SIM_world != nullptr && oldBody != nullptr) {
        for (int32_t i = 0; i < SIM_world->contactCount && i < SIM_CONTACT_CAPACITY; ++i) {
            CONTACT& contact = SIM_world->contacts[i];
            if (contact.bodyA == oldBody) contact.bodyA = instance->body;
            if (contact.bodyB == oldBody) contact.bodyB = instance->body;
        }
    }
    if (moving && instance->body != nullptr) {
        instance->flags |= ENTITY_FLAG_MOVING;
        // Puts back the count taken before MakeBody, so swapping the body of a moving instance
        // leaves the number of active ones unchanged.
        SetActiveCount(activeBefore);
        PHYS_setVelocity(instance->body, velocity);
        PHYS_setAngularVelocity(instance->body, angular);
    }
    ClearDecals(instance);
    if (instance->renderInstance != nullptr) {
        FURNITURE_showInWorld(instance->renderInstance, 0);
        // Only one replaced mesh is kept, hidden and stamped with the frame. A still older one is
        // destroyed before its slot is reused.
        if (instance->oldRenderInstance != nullptr) LMINSTANCE_destroy(instance->oldRenderInstance);
        instance->oldRenderInstance = instance->renderInstance;
        instance->oldRenderFrame = instance->frameStamp;
    }
    instance->renderInstance = model->database->model != nullptr ? LMINSTANCE_create(model->database->model) : nullptr;
    if (instance->renderInstance != nullptr) {
        if (type->flags & FURNTYPE_FLAG_INSTANCE_FLAG_4) instance->renderInstance->flags |= LMINSTANCE_FLAG4;
        // The matrix saved at the start puts the new mesh exactly where the old one stood.
        FURNITURE_setRenderMatrix(instance, world);
        // The new stage's mesh shows as the old one did.
        FURNITURE_lightModel(instance->renderInstance,
                             instance->oldRenderInstance != nullptr && LMINSTANCE_isFlag1(instance->oldRenderInstance));
        FURNITURE_showInWorld(instance->renderInstance, 1);
    }
    instance->stage = stage;
    return 1;
}

// Without the type's flag the effect is not recorded and runs unowned. Otherwise it replaces the
// earlier one, which is stopped even when the new effect could not be created.
void FURNITURE::AttachEffect(FURNITURE* instance, PARTICLESYS* effect) {
    if (instance->type == nullptr || (instance->type->flags & FURNTYPE_FLAG_ATTACH_EFFECTS) == 0) return;
    StopSecondEffect(instance);
    if (effect == nullptr) return;
    effect->SetOwner(furnEffectEnded, instance);
    instance->secondEffect = effect->handle;
}

void FURNITURE::ReleaseEffect(FURNITURE* instance) {
    furnDeleteEffect(instance->attachedEffect);
    instance->attachedEffect = 0;
}

void FURNITURE::StopSecondEffect(FURNITURE* instance) {
    furnDeleteEffect(instance->secondEffect);
    instance->secondEffect = 0;
}

// Can be called repeatedly: it does nothing while the kept effect is alive, and starts a new one
// once the handle no longer resolves.
void FURNITURE::EnsureIdleEffect(FURNITURE* instance) {
    const FURNITURE_TYPE* type = instance->type;
    if (PARTICLES_fromHandle(instance->attachedEffect) != nullptr || type == nullptr ||
        (type->flags & FURNTYPE_FLAG_IDLE_EFFECT) == 0)
        return;
    if (instance->damage >= type->effectReleaseDamage || !furnDamageHasEffect(type->idleEffect)) return;
    PARTICLESYS* idle = furnCreateEffect(&type->idleEffect, furnDamagePosition(instance));
    if (idle == nullptr) return;
    idle->SetOwner(furnEffectEnded, instance);
    instance->attachedEffect = idle->handle;
}

void FURNITURE::ClearDecals(FURNITURE* instance) {
    DECAL_releaseList(&instance->decals);
}
