// The player's blows and doors: the melee input with its latch, the choice of blow, the hit
// test each frame of the animation's hit window with a shape built from the bones (and the held
// weapon), and the door step that shoves or kicks the nearest door open.
#include <cmath>

#include "base/maths/matrix.h"
#include "base/text/name_hash.h"
#include "collide/vec3_ops.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_sounds.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/character.h"
#include "game/characters/player_anim.h"
#include "game/collision/shape_query.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/core/person.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_type.h"
#include "game/npc/npc_brain.h"
#include "game/player/player.h"
#include "game/player/player_effects.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

constexpr int32_t kMeleeActionMelee = 58;
constexpr int32_t kMeleeActionMeleeKey = 52;
constexpr int32_t kMeleeActionMeleePad = 62;
constexpr int32_t kMeleeActionUse = 54;
constexpr int32_t kMeleeQueryPressed = 1;
constexpr int32_t kMeleeQueryHeld = 2;
constexpr float kMeleeLatchRelease = 0.15f;
constexpr float kMeleeBlowThreshold = 0.4f;
constexpr float kMeleeNearMissTime = 10.0f;
constexpr float kMeleeBlowBlend = 0.15f;
constexpr float kMeleeBlowTimer = 10000.0f;
constexpr float kMeleeBlowImpulse = 60.0f;
constexpr float kMeleeUnawareFactor = 20.0f;
constexpr float kMeleeDoorReach2 = 4.0f;
constexpr float kMeleeDoorKickHold = 0.5f;
constexpr float kMeleeShoveSpeed = 1.0f;
constexpr float kMeleeKickSpeed = 3.0f;
constexpr uint32_t kMeleeGone = ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED;
// Objects (furniture and cars) and characters.
constexpr uint32_t kMeleeTargets =
    (1u << CELL_ENTITY_FURNITURE) | (1u << CELL_ENTITY_CHARACTER) | (1u << CELL_ENTITY_CAR);

constexpr int32_t kMeleeAnimPunch = 158;
constexpr int32_t kMeleeAnimKick = 159;
constexpr int32_t kMeleeAnimGunPunch = 160;
constexpr int32_t kMeleeAnimGunStrike = 161;
constexpr int32_t kMeleeAnimSwing = 162;
constexpr int32_t kMeleeAnimKnife = 163;
constexpr int32_t kMeleeAnimWumoBlow = 164;
constexpr int32_t kMeleeAnimDoorKick = 166;
constexpr int32_t kMeleeAnimDoorShove = 167;
constexpr int32_t kMeleePoseBlow = 0;
constexpr int32_t kMeleePoseRest = 4;
constexpr int32_t kMeleeWeaponStatesReloadFirst = 12;
constexpr int32_t kMeleeWeaponStatesReloadLast = 14;

bool meleeAction(int32_t action, int32_t query) {
    if (query == kMeleeQueryPressed) return PLAYER_actionPressed(action);
    return CONTROLS::IsActionActive(action, query) != 0.0f;
}

WeaponInstance* meleeHand(const PLAYER* player) {
    return player->inventory != nullptr ? player->inventory->InHand(1) : nullptr;
}

int32_t meleeHandKind(const PLAYER* player) {
    const WeaponInstance* weapon = meleeHand(player);
    return weapon != nullptr && weapon->type != nullptr ? weapon->type->kind : -1;
}

FURNITURE* meleeHandModel(const PLAYER* player) {
    return player->inventory != nullptr ? player->inventory->handModels[1] : nullptr;
}

// A gun in hand 1 with nothing left to fire in it, nor in any gun of slots 0-2.
bool meleeGunIsDry(const PLAYER* player) {
    const INVENTORY* inventory = player->inventory;
    if (inventory == nullptr) return false;
    const GunInstance* held = WEAPON::AsGun(inventory->InHand(1));
    if (held == nullptr || held->clip != 0 || held->reserve != 0) return false;
    for (int32_t slot = 0; slot < 3; ++slot) {
        const GunInstance* gun = WEAPON::AsGun(inventory->GetSlot(slot));
        if (gun != nullptr && (gun->clip > 0 || gun->reserve > 0)) return false;
    }
    return true;
}

// A full-body animation on the base slot, the upper-body layers let go first. A layer let go
// leaves the body's blend: the weapon's held pose left in it went on posing the arm over every
// blow after the first, which then swung nothing. The held pose is bound again after the blow.
void meleePlayFullBody(PLAYER* player, int32_t animation) {
    for (int layer = 0; layer < 2; ++layer) {
        if (ANIMSLOT* slot = player->anim.Layer(layer)) {
            slot->flagsA |= 512u;
            ANIM_clearLayer(&player->anim, layer);
            ANIM_unlinkFromBlend(&player->anim, layer, slot->current);
            slot->current = nullptr;
            slot->idA = -1;
        }
    }
    player->layerPair[0] = player->layerPair[1] = 0;
    ANIM_queueRequest(&player->anim.base.queue, animation, 0, kMeleeBlowTimer, kMeleeBlowBlend, 0.0f, 1.0f, 0.0f);
}

// A blow or door move over: the weapon's held pose bound again.
void meleeEnd(PLAYER* player) {
    PLAYER::ChooseDrawSet(player);
    PLAYER::RequestPose(player, kMeleePoseRest, 0.15f);
    player->meleeState = PLAYER_MELEE_NONE;
}

// A move whose animation the data lacks (a name-only entry) never reaches the base slot, whose
// looping idle then never finishes: the move would hold him for good. It ends at once instead.
void meleeEndIfUnplayable(PLAYER* player, int32_t animation) {
    if (ANIM_isNameOnly(animation) != 0) meleeEnd(player);
}

void meleeNearMiss(PLAYER* player) {
    player->nearMissCount = 1;
    player->nearMissTimer = kMeleeNearMissTime;
}

// What every blow and door move clears before it starts.
void meleeClearForMove(PLAYER* player) {
    PLAYER::ResetAim(player);
    PLAYER::ResetStance(player);
    player->idleTime = 0.0f;
    player->throwPhase = 0;
    player->throwHoldWord = 0;
    player->weaponState = PLAYER_WEAPON_IDLE;
}

VEC3 meleeBone(PLAYER* player, int32_t bone) {
    VEC3 at{};
    ANIM_getBoneWorldPos(&player->anim, bone, &at);
    return at;
}

CELL* meleeCellAt(PLAYER* player, const VEC3& at) {
    CELL* cell = CELL::FindCellAtPoint(at);
    return cell != nullptr ? cell : player->cell;
}

// A capsule from the base along the vector (its full length); a vector of no length is a sphere.
bool meleeCapsule(PLAYER* player, const VEC3& base, const VEC3& vector, float radius, CELL_ENTITY** hit) {
    const float length = cv::length(vector);
    CELL* cell = meleeCellAt(player, base);
    if (!(length > 0.0f)) return WORLD_querySphere(base, radius, cell, kMeleeTargets, 0xFFFFu, 0, 0, hit, 1);
    return WORLD_queryCapsule(base, length, radius, cv::scale(vector, 1.0f / length), cell, kMeleeTargets, 0xFFFFu, 0,
                              0, hit, 1);
}

// The gun's tip: its muzzle point carried by the hand model's matrix (the model's position for
// a type without one).
VEC3 meleeModelTip(const PLAYER* player, FURNITURE* model) {
    VEC3 at{};
    model->GetPosition(&at);
    const MATRIX* matrix = FURNITURE_renderMatrix(model);
    const WeaponInstance* weapon = meleeHand(player);
    const auto* gun = weapon != nullptr ? dynamic_cast<const WeaponTypeGun*>(weapon->type) : nullptr;
    if (matrix == nullptr || gun == nullptr) return at;
    const VEC3 muzzle{gun->muzzle[0], gun->muzzle[1], gun->muzzle[2]};
    MAT_transformPoint(matrix, &muzzle, &at);
    return at;
}

void meleeSwingSound(PLAYER* player) {
    if (PLAYER_isVoiceSilent(player)) PLAYER_playSound(player, GAME_soundName(GAME_SOUND_THROW_SLOW));
}

WeaponTypeMelee* meleeWeaponType(const PLAYER* player) {
    WeaponInstance* weapon = meleeHand(player);
    return weapon != nullptr ? dynamic_cast<WeaponTypeMelee*>(weapon->type) : nullptr;
}

// A melee weapon's own launch or impact sound, at the player; a type that names none is silent.
void meleeWeaponSound(PLAYER* player, SOUNDREF* sound) {
    if (SOUNDREF_isEmpty(sound)) return;
    PLAYER_noteStep(sound->name);
    GAME_noteCallf("PLAYER melee sound %s", sound->name);
    AUDIO::PlayHandleAtEntityVoice(&sound->sound, player);
}

// The shape of this frame's blow; true with what it touched first.
bool meleeShapeHits(PLAYER* player, CELL_ENTITY** hit) {
    *hit = player;
    switch (player->meleeKind) {
        case PLAYER_BLOW_PUNCH: {
            if ((player->blowCount == 1 && player->swingStage == 0) ||
                (player->blowCount == 2 && player->swingStage == 1)) {
                ++player->swingStage;
                meleeSwingSound(player);
            }
            const VEC3 fist = meleeBone(player, player->blowCount == 1 ? 14 : 6);
            return WORLD_querySphere(fist, 0.24f, meleeCellAt(player, fist), kMeleeTargets, 0xFFFFu, 0, 0, hit, 1);
        }
        case PLAYER_BLOW_KICK: {
            if (player->swingStage == 0) {
                player->swingStage = 1;
                meleeSwingSound(player);
            }
            const VEC3 knee = meleeBone(player, 12);
            return meleeCapsule(player, knee, cv::sub(meleeBone(player, 15), knee), 0.24f, hit);
        }
        case PLAYER_BLOW_GUN: {
            FURNITURE* model = meleeHandModel(player);
            if (model == nullptr) return false;
            const VEC3 hand = meleeBone(player, 13);
            return meleeCapsule(player, hand, cv::scale(cv::sub(meleeModelTip(player, model), hand), 1.25f), 0.22f,
                                hit);
        }
        case PLAYER_BLOW_SWING: {
            FURNITURE* model = meleeHandModel(player);
            if (model == nullptr) return false;
            if ((player->blowCount == 1 && player->swingStage == 0) ||
                (player->blowCount == 2 && player->swingStage == 1)) {
                ++player->swingStage;
                if (WeaponTypeMelee* type = meleeWeaponType(player)) meleeWeaponSound(player, &type->launchSound);
            }
            const VEC3 hand = meleeBone(player, 14);
            VEC3 at{};
            model->GetPosition(&at);
            return meleeCapsule(player, hand, cv::scale(cv::sub(at, hand), 3.2f), 0.25f, hit);
        }
        default: return false;
    }
}

void meleeHitObject(PLAYER* player, CELL_ENTITY* target) {
    if (target->type == CELL_ENTITY_FURNITURE || target->type == CELL_ENTITY_CAR) {
        auto* object = static_cast<FURNITURE*>(target);
        if (object->type != nullptr && object->type->kind == FURNTYPE_KIND_PICKUP) player->pickupNote = 1;
        float damage = CONSTANTS.combatDamageFurniture;
        if (player->meleeKind == PLAYER_BLOW_SWING) {
            if (const WeaponTypeMelee* type = meleeWeaponType(player)) damage = type->damageFurniture;
        }
        // A model with no damage stages takes no blow: it still sounds.
        const bool unbreakable = !object->IsDamageable();
        if ((object->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) == 0 && damage > 0.0f &&
            !unbreakable && object->Hit(damage, FURNITURE_HIT_BULLET)) {
            object->flags |= ENTITY_FLAG_DELETE_REQUESTED;
        }
    }
    PLAYER_playSound(player, GAME_soundName(GAME_SOUND_STAMP));
    player->meleeState = PLAYER_MELEE_LANDED;
}

void meleeHitCharacter(PLAYER* player, CELL_ENTITY* target) {
    float damage = CONSTANTS.combatDamageNpc;
    WeaponTypeMelee* blade = player->meleeKind == PLAYER_BLOW_SWING ? meleeWeaponType(player) : nullptr;
    if (blade != nullptr) {
        damage = blade->damageNpc;
        meleeWeaponSound(player, &blade->impactSound);
    } else {
        PLAYER_playSound(player, GAME_soundName(GAME_SOUND_PUNCH));
    }
    auto* character = dynamic_cast<CHARACTER*>(target);
    if (character == nullptr) return;
    // A gang member who is not fighting yet never sees it coming (the attack state marks the
    // ones that are). One that has him in sight is fighting him whatever its state: a guard that
    // charges and punches him from its mental state is marked by no state, and took the blow of
    // one struck from behind.
    const bool seesHim = (character->brain.perception.seenBits & NPC_SEES_PLAYER) != 0;
    if ((character->flags2 & CHARACTER_FLAG2_NO_HEAD_KILL) == 0 && CHARACTER::IsGangSide(character) && !seesHim) {
        damage *= kMeleeUnawareFactor;
        player->stealthNote = 0;
    }
    // The character takes its direction from the blow's point, the player's position.
    CHAR_meleeHit(character, player->ModelPosition(), damage, kMeleeBlowImpulse,
                  player->meleeKind == PLAYER_BLOW_SWING ? 1 : 0, player->stealthNote);
    GAME_noteCallf("PLAYER blow lands on %s, damage %.0f, health %.0f", character->name, damage, character->health);
}

}  // namespace

void PLAYER::MeleeInput(PLAYER* player) {
    if (player == nullptr || player->inputLock != 0) return;
    if (player->weaponState >= kMeleeWeaponStatesReloadFirst && player->weaponState <= kMeleeWeaponStatesReloadLast)
        return;
    // A finishing move under way keeps its blows to itself, past its block's end too: a blow the
    // player started in its last second took the move's head blow, whose end never came.
    if (player->stateWord == PLAYER_STATE_COVER || player->wumoBlock != 0 || player->wumoStarted != 0 ||
        player->throwPhase != 0)
        return;
    // A shot on its way up (raised, settling on the aim) goes first: the blow waits for it as a
    // press waits for any move, instead of swallowing the pull.
    if (player->weaponState >= 1 && player->weaponState <= 5) return;
    const float value = CONTROLS::IsActionActive(kMeleeActionMelee, kMeleeQueryHeld);
    if (value < kMeleeLatchRelease) player->meleeLatch = 1;
    if (player->meleeLatch != 0 && value > kMeleeBlowThreshold) {
        const int32_t kind = meleeHandKind(player);
        if (kind == WEAPON_KIND_MELEE || player->holstered != 0 || meleeGunIsDry(player)) {
            // The click is the blow's: it is spent, and fires no shot once a gun is drawn.
            PLAYER_actionPressed(kMeleeActionMelee);
            player->meleeLatch = 0;
            StartMelee(player);
            return;
        }
    }
    if (CONTROLS::IsKeyboardMode()) {
        if (meleeAction(kMeleeActionMeleeKey, kMeleeQueryPressed)) StartMelee(player);
        return;
    }
    if (player->dispatchLock != 0) return;
    if (player->wumoReady != 0 || player->nearItem != 0 || player->useLatch != 0) {
        if (PLAYER::DetectTap(0, kMeleeActionMeleePad)) StartMelee(player);
    } else if (meleeAction(kMeleeActionMeleePad, kMeleeQueryPressed)) {
        StartMelee(player);
    }
}

void PLAYER::StartMelee(PLAYER* player) {
    player->blowLanded = 0;
    player->swingStage = 0;
    if (player->meleeState == PLAYER_MELEE_RUNNING) return;
    if (player->crouched != 0) PLAYER::ToggleCrouch(player);
    meleeClearForMove(player);
    player->blowCount = 0;
    player->blowOpen = 0;
    int32_t animation = kMeleeAnimPunch;
    if (player->wumoStarted != 0) {
        PLAYER_playSound(player, GAME_soundName(GAME_SOUND_M1_VOCAL_ATTACK));
        PLAYER::RequestPose(player, kMeleePoseBlow, 0.15f);
        animation = kMeleeAnimWumoBlow;
        player->meleeKind = PLAYER_BLOW_KICK;
    } else if (PLAYER_canUseWeapon(player)) {
        meleeNearMiss(player);
        player->meleeKind = PLAYER_BLOW_GUN;
        PLAYER_playSound(player, GAME_soundName(GAME_SOUND_M1_VOCAL_ATTACK));
        PLAYER::RequestPose(player, kMeleePoseBlow, 0.05f);
        animation = kMeleeAnimGunStrike;
    } else if (meleeHandKind(player) == WEAPON_KIND_GUN) {
        meleeNearMiss(player);
        PLAYER_playSound(player, GAME_soundName(GAME_SOUND_M1_VOCAL_ATTACK));
        PLAYER::RequestPose(player, kMeleePoseBlow, 0.05f);
        player->meleeKind = PLAYER_BLOW_PUNCH;
        animation = kMeleeAnimGunPunch;
    } else {
        meleeNearMiss(player);
        PLAYER_playSound(player, GAME_soundName(GAME_SOUND_M1_VOCAL_ATTACK));
        const WeaponInstance* weapon = meleeHand(player);
        if (weapon != nullptr && weapon->type != nullptr && weapon->type->kind == WEAPON_KIND_MELEE) {
            PLAYER::RequestPose(player, kMeleePoseBlow, 0.05f);
            animation = weapon->type->id == NAMEID("bknife") ? kMeleeAnimKnife : kMeleeAnimSwing;
            player->meleeKind = PLAYER_BLOW_SWING;
        } else {
            PLAYER::RequestPose(player, kMeleePoseBlow, 0.15f);
            player->punchSide = player->punchSide != 0 ? 0 : 1;
            const bool punch = player->punchSide != 0;
            animation = punch ? kMeleeAnimPunch : kMeleeAnimKick;
            player->meleeKind = punch ? PLAYER_BLOW_PUNCH : PLAYER_BLOW_KICK;
        }
    }
    player->meleeState = PLAYER_MELEE_RUNNING;
    GAME_noteCallf("PLAYER blow %d starts", animation);
    meleePlayFullBody(player, animation);
    meleeEndIfUnplayable(player, animation);
}

void PLAYER::UpdateMelee(PLAYER* player) {
    if (player->meleeState == PLAYER_MELEE_NONE) return;
    const ANIMSLOT& base = player->anim.base;
    const bool waiting = base.queue.read != base.queue.write;
    // Another base animation that took over from the blow (the throw's end standing him back
    // into his idle as the blow began) ends it as well: its loop never finishes, and the blow
    // waiting for it held back every later blow and door move for good.
    const bool blowShown = base.idA >= kMeleeAnimPunch && base.idA <= kMeleeAnimDoorShove;
    if (!waiting && base.incoming == nullptr && (ANIM_isFinished(&player->anim) || !blowShown)) {
        meleeEnd(player);
        return;
    }
    if ((player->anim.flags & CHARANIM_EVENT_MARK) == 0) {
        player->blowOpen = 0;
        player->blowLanded = 0;
        return;
    }
    if (player->blowLanded != 0) return;
    if (player->blowOpen == 0) {
        ++player->blowCount;
        player->blowOpen = 1;
    }
    CELL_ENTITY* hit = player;
    if (!meleeShapeHits(player, &hit) || hit == nullptr || hit == player) return;
    if ((hit->flags & kMeleeGone) != 0) return;
    if (hit->type == CELL_ENTITY_CHARACTER) {
        if (!PERSON_collidable(hit)) return;
        player->blowLanded = 1;
        meleeHitCharacter(player, hit);
        return;
    }
    player->blowLanded = 1;
    meleeHitObject(player, hit);
}

void PLAYER::DoorStep(PLAYER* player, float dt) {
    CELL_ENTITY::UpdateCellAtPosition(player, player->ModelPosition());
    player->nearDoor = PORTAL::NearestDoor(player->cell, player->ModelPosition(), kMeleeDoorReach2, false);
    if (player->nearDoor == nullptr) {
        player->doorHoldTime = 0.0f;
        player->doorHeld = 0;
        return;
    }
    if (meleeAction(kMeleeActionUse, kMeleeQueryPressed)) {
        player->doorHeld = 1;
        player->doorHoldTime = 0.0f;
        return;
    }
    if (player->doorHeld == 0) return;
    if (meleeAction(kMeleeActionUse, kMeleeQueryHeld)) {
        player->doorHoldTime += dt;
        if (player->doorHoldTime > kMeleeDoorKickHold) {
            player->doorHeld = 0;
            player->doorHoldTime = 0.0f;
            KickDoor(player);
            GAME_noteCall("PLAYER kicks the door");
            PORTAL::OpenDoors(player->nearDoor, player->cell, 0, kMeleeKickSpeed);
        }
        return;
    }
    player->doorHeld = 0;
    player->doorHoldTime = 0.0f;
    ShoveDoor(player);
    GAME_noteCall("PLAYER shoves the door");
    PORTAL::OpenDoors(player->nearDoor, player->cell, 0, kMeleeShoveSpeed);
}

void PLAYER::ShoveDoor(PLAYER* player) {
    if (player->meleeState == PLAYER_MELEE_RUNNING) return;
    meleeClearForMove(player);
    if (player->crouched == 0) meleePlayFullBody(player, kMeleeAnimDoorShove);
}

void PLAYER::KickDoor(PLAYER* player) {
    if (player->meleeState == PLAYER_MELEE_RUNNING) return;
    if (player->crouched != 0) PLAYER::ToggleCrouch(player);
    meleeClearForMove(player);
    PLAYER_playSound(player, GAME_soundName(GAME_SOUND_M1_VOCAL_ATTACK));
    PLAYER::RequestPose(player, kMeleePoseBlow, 0.15f);
    meleePlayFullBody(player, kMeleeAnimDoorKick);
    player->meleeKind = PLAYER_BLOW_KICK;
    player->meleeState = PLAYER_MELEE_RUNNING;
    player->blowCount = 0;
    player->blowOpen = 0;
    meleeEndIfUnplayable(player, kMeleeAnimDoorKick);
}
