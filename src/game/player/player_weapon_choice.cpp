// The rest of the player's weapon use around the state machine: the weapon queries, the accuracy
// spread and sway, the aim posture that raises and lowers the arms, the cover fire handling,
// choosing, drawing and holstering weapons, and dropping them.
#include <algorithm>
#include <cmath>

#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/player/player_weapon.h"
#include "game/view/crosshair.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

// Each update turns the player's buttons, stance and weapon state into what his hands hold, how
// his arms stand and how his shots scatter. A change of weapon goes through the inventory first,
// then ReArm or HolsterBoth brings the second hand, the dual bit and the animation sets into line,
// and choiceAfterChange puts the state machine and the arms back to rest. The aim posture is a
// small state machine driven by a countdown, which weapon states 1 to 9 keep above zero. Accuracy
// and the crosshair read the weapon in hand, so they follow whatever the choice left there.
constexpr int32_t kActionPrevious = 42;
constexpr int32_t kActionNext = 43;
constexpr int32_t kActionDual = 44;
constexpr int32_t kActionHolster = 45;
// The first of three consecutive actions, 46 to 48, which take slots 0 to 2 directly: the slot is
// the action less this number.
constexpr int32_t kActionGroupFirst = 46;
constexpr float kContinuousFireLimit = 100.0f;

// The wheel steps round the filled slots of what he carries (the three weapons and the
// throwables), in either direction and round again: stepping off either end put his weapons away,
// and from empty hands it found nothing at all. The mounted gun's slot is the gun's, not his.
// Answers the slot to take, or -1 when no other slot is filled.
int32_t wheelSlot(const INVENTORY* inventory, int32_t direction) {
    constexpr int32_t kRing = PLAYER_THROWABLE_SLOT + 1;
    const int32_t from = inventory->current[1];
    const bool inRing = from >= 0 && from < kRing;
    // A slot outside the ring starts one step before the end it will enter by, so the first step
    // forward lands on slot 0 and the first step back on the last slot.
    const int32_t start = inRing ? from : (direction > 0 ? -1 : kRing);
    for (int32_t step = 1; step <= kRing; ++step) {
        // The remainder of a negative number is negative in C++, so the ring is added and the
        // remainder taken again. With a ring of 4, stepping back from slot 0 gives -1, then 3.
        const int32_t slot = ((start + direction * step) % kRing + kRing) % kRing;
        // Back at the slot he started from, the whole ring has been tried. Without this test the
        // weapon already in hand would be answered as a new choice.
        if (inRing && slot == from) return -1;
        if (inventory->GetSlot(slot) != nullptr) return slot;
    }
    return -1;
}

// After any change of weapon: the sets for it, the arms at rest and lowered, the machine idle.
void choiceAfterChange(PLAYER* player) {
    // The sets come first because the last line reads the rest frame out of the pose set; read
    // earlier, it could belong to the weapon just put away.
    PLAYER::ChoosePoseSetByStance(player);
    PLAYER::ChooseDrawSet(player);
    player->triggerNote = 0;
    player->throwPhase = 0;
    player->throwHoldWord = 0;
    PLAYER::SetWeaponState(player, PLAYER_WEAPON_IDLE, 1);
    player->aimPosture = 0;
    // With the timer at 0 the raise value is 0 as well, so the next posture update stays in
    // posture 0 instead of going straight to 2.
    player->aimPostureTimer = 0.0f;
    player->postureActive = 0;
    player->weaponLowered = 1;
    PLAYER::RequestPose(player, 4, 0.25f);
    PLAYER::SetLayerFrame(player, player->poseSet.restFrame);
}

}  // namespace

// Asks about hand 1 only, and answers 0 when the player has no inventory.
int PLAYER::IsMainWeaponFixedTwoHanded(PLAYER* player) {
    return player->inventory != nullptr && player->inventory->GetHandMode(1) == WEAPON_HAND_BOTH_FIXED;
}

// Compares the type's hashed id, not its name string. An empty hand 1 gives no gun and so answers
// 0.
int PLAYER::IsHoldingSniper(PLAYER* player) {
    const WeaponInstance* held = PLAYER_gun(player);
    return held != nullptr && held->type->id == NAMEID("sniper");
}

int PLAYER::IsHoldingShotgun(PLAYER* player) {
    const WeaponInstance* held = PLAYER_gun(player);
    return held != nullptr && (held->type->id == NAMEID("sawnoff") || held->type->id == NAMEID("mossberg"));
}

// Works out this step's spread and the sway that follows from it. The gun's figures are copied in
// on every call, so a change of weapon needs no separate reset; with no gun in hand the last gun's
// sway scales stay in force while the spread dies away.
void PLAYER::UpdateAccuracy(PLAYER* player, float dt) {
    const bool steady = player->stateWord == PLAYER_STATE_COVER || player->crouched != 0;
    // The recovery is itself a ramp up to 1, so spread comes off slowly at first. From 0 it is
    // full after a fifth of a second, or a sixth when crouched or in cover.
    player->spreadRecovery = std::min(1.0f, player->spreadRecovery + (steady ? 6.0f : 5.0f) * dt);
    if (const WeaponTypeGun* type = PLAYER_gunType(player)) {
        player->spreadIncrease = type->recoil[0];
        player->spreadCap = type->recoil[1] * (PLAYER_dualGun(player) ? 1.5f : 1.0f);
        player->spreadRecoveryRate = type->recoil[2];
        player->swayScale[0] = type->sway[0];
        player->swayScale[1] = type->sway[1];
        if (player->spread > 0.0f) {
            // At half recovery, a rate of 2 and a step of 0.1 s, the spread drops by 0.5 * 2 * 0.1
            // = 0.1.
            player->spread = std::max(0.0f, player->spread - player->spreadRecovery * player->spreadRecoveryRate * dt);
        }
        if (!steady) {
            // Unless he is crouched or in cover the spread cannot settle at 0; the stance sets the
            // floor. It is applied after the recovery, so the recovery cannot take the spread
            // below it.
            const float least = (player->stance == 2 || player->stance == 3) ? 0.2f
                                : player->stance == 4                        ? 0.3f
                                                                             : 0.125f;
            player->spread = std::max(player->spread, least);
        }
    } else if (player->spread > 0.0f) {
        player->spread = std::clamp(player->spread - dt, 0.0f, 100.0f);
    }
    // Only spread above 0.3 makes the aim sway, so none of the stance floors causes sway alone. A
    // spread of 0.5 with a dual pair and the boost gives 0.2 * 1.2 * 1.5 = 0.36 times the gun's
    // sway scale.
    const float excess = std::max(0.0f, player->spread - 0.3f);
    const float f = (GAME_STATE.swayBoost != 0 ? 1.2f : 1.0f) * (PLAYER_dualGun(player) ? 1.5f : 1.0f);
    player->sway[0] = player->swayScale[0] * excess * f;
    player->sway[1] = player->swayScale[1] * excess * f;
    player->sway[2] = 0.0f;
}

// Starts a shot from cover, with the entry state picking the window and the next weapon state. It
// needs bit 0 of the cover flags and either rounds in the clip or a mounted gun; refused, it
// leaves the continuous fire time as it was, while an entry state it does not handle sets that
// time to 0.
void PLAYER::CoverFire(PLAYER* player, int32_t from) {
    GunInstance* gun = PLAYER_gun(player);
    const bool allowed =
        (player->coverFlags & 0x1u) != 0 && ((gun != nullptr && gun->clip > 0) || player->mountedGun != 0);
    if (!allowed) return;
    if (from != 9 && from != 10 && from != 13 && from != 14) {
        player->continuousFireTime = 0.0f;
        return;
    }
    player->continuousFireTime = std::min(kContinuousFireLimit, player->continuousFireTime + player->frameTime);
    const PLAYER_POSE_SET& s = player->poseSet;
    switch (from) {
        case 9: {
            const WeaponTypeGun* type = PLAYER_gunType(player);
            // Bursts and automatic fire go to state 5. Single shots, and a mounted gun with no gun
            // in hand, go to state 4 with a fixed time of 0.066 s.
            if (type != nullptr && PLAYER_recoilStyle(type) != 0) {
                SetWeaponState(player, 5, 1);
            } else {
                SetWeaponState(player, 4, 1);
                player->weaponTimer = player->weaponTimerLength = 0.066f;
                player->ownTimer = player->ownTimerLength = 0.066f;
            }
            break;
        }
        case 10: {
            // The window starts at the frame the layer shows now, so the arms move on from where
            // they are without a jump.
            player->coverPopUp = {player->layerFrame, player->armedStance != 0 ? s.aimHold.start : s.lower.start};
            SetWeaponState(player, 7, 1);
            // A quarter of the window's time at the pose rate: a window of 0.4 s gives a timer of
            // 0.1 s, and the pose request gets half of that, 0.05.
            const float t = WindowTime(player->coverPopUp, PLAYER_POSE_RATE) * 0.25f;
            player->weaponTimer = player->weaponTimerLength = t;
            RequestPose(player, 1, t * 0.5f);
            break;
        }
        case 13: {
            player->coverPopUp = s.coverPopUp2;
            SetWeaponState(player, 7, 1);
            const float t = WindowTime(player->coverPopUp, PLAYER_POSE_RATE) * 0.85f;
            player->weaponTimer = player->weaponTimerLength = t;
            break;
        }
        // Only 14 gets here, since the test above the switch has turned away every other value.
        default:
            player->coverPopUp = {player->layerFrame, s.reloadEnd.start};
            SetWeaponState(player, 8, 1);
            player->weaponTimer = player->weaponTimerLength = 0.05f;
            RequestPose(player, 1, 0.025f);
            break;
    }
}

// Puts the posture at 2, so once the reason for holding the arms ready has gone, the posture
// update carries on from there and not from rest.
void PLAYER::HoldArmsReady(PLAYER* player) {
    player->raiseFromRest = 1;
    player->weaponLowered = 1;
    player->aimPosture = 2;
}

// Steps the arms' posture. From rest (0) a raise value leads to 2; when that value is back at 0,
// posture 2 starts a window and goes to 3; a new raise there leads through 1 back to 2. Postures
// 4, and 5 followed by 6, end at rest. Melee clears the timer, while throws and reloads leave both
// timer and posture as they stand.
void PLAYER::UpdateAimPosture(PLAYER* player) {
    if (player->meleeState != 0) {
        player->aimPostureTimer = 0.0f;
        return;
    }
    if (player->throwPhase != 0 || player->throwHoldWord != 0 || PLAYER_isReloadState(player)) return;
    GunInstance* gun = PLAYER_gun(player);
    if (gun != nullptr && gun->IsReloading()) return;
    const float dt = player->stepTime;
    if (player->weaponState >= 1 && player->weaponState <= 9) {
        // Keeps the timer just above 0 through weapon states 1 to 9 without shortening a longer
        // one. After such a state a timer of 0.001 is gone in one ordinary step.
        if (player->aimPostureTimer <= 0.0f) player->aimPostureTimer = 0.001f;
    } else {
        // A countdown: run out, it stays at 0 (the raise value is the timer, and only 0 rests).
        player->aimPostureTimer = std::max(0.0f, player->aimPostureTimer - dt);
    }
    // Tested before the empty hand, so a mounted gun holds the arms ready even when he carries
    // nothing in hand 1.
    if (player->armedStance == 0 || player->mountedGun != 0 || player->aimView != 0) {
        HoldArmsReady(player);
        return;
    }
    if (PLAYER_hand1(player) == nullptr) return;
    if (player->holstered != 0) {
        if (player->stateWord != PLAYER_STATE_COVER) ANIM_clearLayer(&player->anim, 1);
        return;
    }
    const float raise = PLAYER::GetRaiseValue(player);
    if (CAMERA* camera = CAMERA::Current()) {
        // Cleared and then set again as needed, so the camera's flag follows this step's posture
        // and not an earlier one.
        camera->cameraFlags &= ~CAMERA_FLAG_ARMS_RAISED;
        if (IsArmsRaised(player) || raise != 0.0f || player->aimPosture == 1 || player->aimPosture == 2 ||
            player->aimPosture == 5)
            camera->cameraFlags |= CAMERA_FLAG_ARMS_RAISED;
    }
    const PLAYER_POSE_SET& s = player->poseSet;
    // The inventory is read with no test of its own; this relies on the hand 1 query above having
    // found a weapon.
    const int32_t mode = player->inventory->GetHandMode(1);
    switch (player->aimPosture) {
        case 0:
            player->triggerFlags &= ~PLAYER_TRIGGER_HELD;
            player->weaponLowered = 0;
            player->postureActive = 0;
            SetLayerFrame(player, s.restFrame);
            if (raise != 0.0f) {
                player->aimPosture = 2;
                player->raiseFromRest = 1;
                player->weaponLowered = 1;
            }
            break;
        case 1:
            player->postureActive = 0;
            if (PlayWindowOwnTimer(player, 0.0f, 0, s.lower) != 0) {
                player->aimPosture = 2;
                player->weaponLowered = 1;
            }
            break;
        case 2:
            if (player->weaponAnimating != 0 || raise != 0.0f) break;
            player->postureActive = 1;
            // A two-handed weapon at idle loses its lowered mark and held trigger as soon as the
            // arms start to move. Other hand modes keep both into posture 3.
            if ((mode == WEAPON_HAND_BOTH || mode == WEAPON_HAND_BOTH_FIXED) &&
                player->weaponState == PLAYER_WEAPON_IDLE) {
                player->triggerFlags &= ~PLAYER_TRIGGER_HELD;
                player->weaponLowered = 0;
            }
            PlayWindowOwnTimer(player, 1.25f, 1, s.raiseToAim);
            player->aimPosture = 3;
            break;
        case 3:
            player->postureActive = 1;
            RequestPose(player, 4, 1.0f);
            if (raise != 0.0f) {
                const float aimLength = std::fabs(s.aim.end - s.aim.start);
                // Turns back from the frame now showing, so a raise that interrupts the movement
                // does not snap. The rate is 0.15 over the aim window's length, 0.05 for 3 frames,
                // and the test keeps an empty window from dividing by zero.
                PlayWindowOwnTimer(player, aimLength > 0.0f ? 0.15f / aimLength : 0.15f, 1,
                                   PLAYER_WINDOW{player->layerFrame, s.raiseToAim.start});
                player->aimPosture = 1;
            } else {
                PlayWindowOwnTimer(player, 0.0f, 0, s.raiseToAim);
            }
            break;
        case 4:
            // While this countdown runs UpdateWeaponChoice refuses any change, so the posture has
            // to reach 0 before a weapon key is answered.
            player->ownTimer -= dt;
            if (player->ownTimer <= 0.0f) {
                player->aimPosture = 0;
                player->weaponLowered = 0;
                player->postureActive = 0;
                player->ownTimer = 0.0f;
            }
            break;
        case 5:
            player->postureActive = 1;
            RequestPose(player, 4, 0.25f);
            PlayWindowOwnTimer(player, 0.25f, 1, s.lower);
            player->aimPosture = 6;
            break;
        case 6:
            player->postureActive = 1;
            if (PlayWindowOwnTimer(player, 0.0f, 0, s.lower) != 0) player->aimPosture = 0;
            break;
        default: break;
    }
}

void PLAYER::ChooseDrawSet(PLAYER* player) {
    if (player->crouched != 0) {
        CrouchedStanceSet(player);
    } else {
        StandingStanceSet(player);
    }
    ChooseIdle(player);
}

// Makes the second hand, the model owners and the draw set agree with the weapon in hand 1. Call
// it after hand 1 or the gun's dual mark has changed, since it reads both.
void PLAYER::ReArm(PLAYER* player) {
    INVENTORY* inventory = player->inventory;
    if (inventory == nullptr) return;
    if (player->aimView != 0) {
        player->autoSwitch = 0;
        PLAYER::ResetAim(player);
    }
    // The second hand is emptied first, so a gun left from an earlier pair cannot stay there when
    // the new weapon is a single one.
    if (inventory->InHand(0) != nullptr) {
        inventory->Holster(0);
        player->triggerFlags &= ~PLAYER_TRIGGER_DUAL;
    }
    WeaponInstance* held = inventory->InHand(1);
    if (held != nullptr && held->dual != 0) {
        // Both hands point at the same slot: a pair is one weapon instance shown twice, not two
        // slots.
        inventory->SelectSlot(0, inventory->current[1]);
        if (FURNITURE* model = inventory->handModels[0]) FURNITURE::SetOwner(model, player, 0);
        player->triggerFlags |= PLAYER_TRIGGER_DUAL;
    } else {
        player->triggerFlags &= ~PLAYER_TRIGGER_DUAL;
    }
    if (FURNITURE* model = inventory->handModels[1]) FURNITURE::SetOwner(model, player, 1);
    ChooseDrawSet(player);
}

// Empties both hands and marks the player holstered, which also stops the automatic switch. The
// weapons stay in their slots for the holster key to bring back.
void PLAYER::HolsterBoth(PLAYER* player) {
    player->holstered = 1;
    if (player->inventory != nullptr) {
        player->inventory->Holster(0);
        player->inventory->Holster(1);
    }
    player->triggerFlags &= ~PLAYER_TRIGGER_DUAL;
    PLAYER::ResetAim(player);
}

// Answers the weapon keys in a fixed order: dual, holster, then wheel or direct slot, with the
// automatic switch only when no slot was chosen. The busy tests come before any press is asked
// for, so a press made during a throw or a melee move is not used up and can still count within
// its half second.
void PLAYER::UpdateWeaponChoice(PLAYER* player) {
    INVENTORY* inventory = player->inventory;
    if (inventory == nullptr) return;
    if (player->meleeState != 0 || player->wumoBlock != 0 || player->throwPhase != 0 || player->throwHoldWord != 0 ||
        player->aimPosture == 4)
        return;
    // A reload blocks the keys only while another cartridge can go in.
    if (PLAYER_isReloadState(player) && PLAYER_canLoadCartridge(player)) return;
    bool changed = false;
    if (PLAYER_actionPressed(kActionDual)) {
        // The pair shares one count of rounds while both guns are out: the second clip joins the
        // first, and goes back to the reserve when the second gun is put away.
        GunInstance* gun = PLAYER_gun(player);
        if (gun != nullptr && gun->pairCarried != 0) {
            // The mark must be flipped before ReArm, which reads it to fill or empty hand 0. This
            // does not count as a change of weapon, so the reset at the end is not run for it
            // alone.
            gun->dual = gun->dual != 0 ? 0u : 1u;
            if (gun->dual != 0) {
                gun->LoadClip();
            } else {
                gun->UnloadSecondClip();
            }
            ReArm(player);
        }
    }
    if (PLAYER_actionPressed(kActionHolster)) {
        bool anyFilled = false;
        for (int32_t slot = 0; slot < 3; ++slot) anyFilled = anyFilled || inventory->GetSlot(slot) != nullptr;
        if (player->holstered != 0 && anyFilled) {
            // Brings back the slot hand 1 held before, or slot 0 if there was none or it has since
            // been emptied.
            const int32_t slot = inventory->previous[1] >= 0 && inventory->GetSlot(inventory->previous[1]) != nullptr
                                     ? inventory->previous[1]
                                     : 0;
            inventory->SelectSlot(1, slot);
            player->holstered = 0;
            ReArm(player);
            changed = true;
        } else if (inventory->InHand(1) != nullptr) {
            HolsterBoth(player);
            changed = true;
        }
    }
    int32_t chosen = 0;
    if (PLAYER_actionPressed(kActionPrevious)) {
        chosen = kActionPrevious;
    } else if (PLAYER_actionPressed(kActionNext)) {
        chosen = kActionNext;
    } else {
        // Stops at the first direct key found, so with two pressed together the lower slot wins.
        for (int32_t a = kActionGroupFirst; a < kActionGroupFirst + 3 && chosen == 0; ++a) {
            if (PLAYER_actionPressed(a)) chosen = a;
        }
    }
    if (chosen == kActionPrevious || chosen == kActionNext) {
        const int32_t slot = wheelSlot(inventory, chosen == kActionNext ? 1 : -1);
        // Nothing else to step to: what he holds stays in his hand.
        if (slot < 0) chosen = 0;
    }
    if (chosen != 0) {
        // A wheel step is worked out again here with the same answer, as nothing has touched the
        // inventory since the test above. A direct key for an empty slot finds nothing and so puts
        // his weapons away.
        int found = 0;
        if (chosen == kActionPrevious || chosen == kActionNext) {
            found = inventory->SelectSlot(1, wheelSlot(inventory, chosen == kActionNext ? 1 : -1));
        } else {
            found = inventory->SelectSlot(1, chosen - kActionGroupFirst);
        }
        if (found != 0 && inventory->InHand(1) != nullptr) {
            player->holstered = 0;
            if (PLAYER_gun(player) != nullptr && !IsHoldingSniper(player)) SetAimEnable(player, 1);
            ReArm(player);
        } else {
            HolsterBoth(player);
        }
        PLAYER::ChoosePoseSetByStance(player);
        changed = true;
    } else if (player->autoSwitch != 0 && player->holstered == 0) {
        GunInstance* gun = PLAYER_gun(player);
        // Switches only when clip and reserve are both empty and another gun was found; otherwise
        // the empty gun stays in hand.
        if (gun != nullptr && gun->clip <= 0 && gun->reserve <= 0 && inventory->SelectBestGun(1) != 0) {
            ReArm(player);
            changed = true;
        }
    }
    if (!changed) return;
    choiceAfterChange(player);
    // The run tests read what a weapon key left in his hand from the call log.
    const WeaponInstance* held = inventory->InHand(1);
    GAME_noteCallf("PLAYER holds %s", held != nullptr && held->type != nullptr ? held->type->name : "nothing");
}

// Modes 0 and 2 drop from hand 0, any other from hand 1. A hand with no slot, or with a slot
// already empty, drops nothing.
void PLAYER::DropWeapons(PLAYER* player, int32_t mode) {
    INVENTORY* inventory = player->inventory;
    if (inventory == nullptr) return;
    const int32_t hand = (mode == 0 || mode == 2) ? 0 : 1;
    const int32_t slot = inventory->current[hand];
    if (slot < 0 || inventory->GetSlot(slot) == nullptr) return;
    inventory->DropWeapon(slot, hand, player);
}

void PLAYER::UpdateWeaponView(PLAYER* player) {
    const WeaponInstance* held = PLAYER_hand1(player);
    // A held weapon shows its crosshair, raised or not: the aim step's render state says how
    // (reloading, in cover) or that a weapon has none.
    player->target.visible = held != nullptr ? 1u : 0u;
    // With an empty hand only the visible mark changes; the crosshair settings of the last weapon
    // stay until the next one replaces them.
    if (held == nullptr) return;
    const WeaponType* type = held->type;
    // The third word is the type's own texture, the crosshair's default for a type without one.
    LM_Texture* third = type->texture != nullptr ? type->texture : CROSSHAIR::DefaultTexture();
    const CROSSHAIR_SETTINGS view{type->crosshair[0], type->crosshair[1], third, type->crosshairSize[0],
                                  type->crosshairSize[1]};
    CROSSHAIR::SetFromWeaponType(&player->target, &view);
}
