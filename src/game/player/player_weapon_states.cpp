// The player's arms with a weapon: a timed state machine stepped once a frame. Each action of
// the weapon is a frame window of its pose animation on the upper-body layer, played by moving
// the layer's frame from the window's start to its end as the state's timer runs down. States
// that end part-way through a frame hand the rest of the frame to the next state.
#include <algorithm>
#include <cmath>

#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_sounds.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_bones.h"
#include "game/common/target.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

// A zero-length window still takes a little time, so that its state ends on a later pass.
constexpr float kEmptyWindowTime = 0.00001f;
constexpr float kLayerBindBlend = 0.1333f;
// How many states may follow each other within one frame; what is left goes to the next frame.
constexpr int kMaxChainedStates = 16;
// Values of weaponPhase. SetWeaponState puts the enter value in, and states 5 and 10 swap it for
// the running one after their once-only work, so that work is not repeated on later steps of the
// same visit.
constexpr int32_t kPhaseEnter = 17;
constexpr int32_t kPhaseRunning = 18;
// Bits of coverFlags, heeded only while the player is in the cover state. The first holds states
// 1, 2 and 3, the second holds state 5; a held state returns before it touches its timer.
constexpr uint32_t kCoverHoldFire = 0x2;
constexpr uint32_t kCoverHoldFireState = 0x4;
constexpr int32_t kBoneRightHand = 14;
constexpr int32_t kBoneLeftHand = 6;
constexpr float kDualBodyTurnRate = 1200.0f;  // degrees a second

bool weaponInCover(const PLAYER* player, uint32_t bit) {
    return player->stateWord == PLAYER_STATE_COVER && (player->coverFlags & bit) != 0;
}

// Runs the weapon timer down; true when it has run out, with the overshoot kept as carried time.
bool weaponTimerEnds(PLAYER* player, float dt) {
    // The timer is left negative on purpose: weaponChain reads the overshoot from it. With 0.010 s
    // left and a step of 0.016 s it ends at -0.006.
    player->weaponTimer -= dt;
    return player->weaponTimer <= 0.0f;
}

// The next state with the rest of this frame's time handed to it.
void weaponChain(PLAYER* player, int32_t state) {
    // A timer at -0.006 hands 0.006 s on. This must run before weaponStartTimer, which would
    // overwrite the overshoot.
    player->carriedTime = player->weaponTimer < 0.0f ? -player->weaponTimer : 0.0f;
    PLAYER::SetWeaponState(player, state, 1);
}

// With a pair of guns out and the trigger held, the return turns the body after the aim so that
// both arms keep the target in reach. The aim heading is counted from the aim back to the body;
// the body faces the other way along it.
void weaponTurnBodyToAim(PLAYER* player) {
    const float aim = PLAYER::GetCameraAimHeading(player, nullptr);
    if (aim == HEADING_NONE) return;
    // An aim of 30 gives a facing of 210; an aim of 270 gives 450, which wraps to 90.
    const float facing = std::fmod(aim + 180.0f, 360.0f);
    player->heading = std::fmod(TARGET::TurnTowards(player->heading, facing, kDualBodyTurnRate, TURN_SHORTEST), 360.0f);
    // The animation keeps its own copy of the heading, so both are written together or the drawn
    // body would lag behind the player's heading.
    player->anim.orientation[2] = player->heading;
}

// Timer and length are set as a pair because PlayWindow works out its position from their ratio.
// Code that changes the timer alone, as states 9 and 13 do, moves the position within the same
// length.
void weaponStartTimer(PLAYER* player, float time) {
    player->weaponTimer = time;
    player->weaponTimerLength = time;
}

void weaponPlayBoneSound(PLAYER* player, int32_t bone) {
    VEC3 at{};
    ANIM_getBoneWorldPos(&player->anim, bone, &at);
    AUDIO::PlayEffectAt(GAME_soundBank(GAME_SOUND_MOSSBERG_RELOAD), GAME_soundName(GAME_SOUND_MOSSBERG_RELOAD), &at.x);
    PLAYER_noteStep(bone == kBoneRightHand ? "MOSSBERG_RELOAD 14" : "MOSSBERG_RELOAD 6");
}

// The reload sound of a gun that loads whole clips, once the reload passes its frame.
void weaponReloadSound(PLAYER* player) {
    GunInstance* gun = PLAYER_gun(player);
    // PLAYER_startReload clears the played flag, so the sound comes once per reload although
    // states 12, 13 and 14 all call this on each step.
    if (gun == nullptr || gun->shellByShell != 0 || player->reloadSoundPlayed != 0) return;
    const PLAYER_POSE_SET& s = player->poseSet;
    // A window may run backwards, so its ends are put in order first. With a loop of 100 to 130
    // and a sound frame of 115, frame 118 plays the sound, while frame 95 or 140, outside the
    // loop, does not.
    const float lo = std::min(s.shellLoop.start, s.shellLoop.end);
    const float hi = std::max(s.shellLoop.start, s.shellLoop.end);
    if (player->layerFrame < lo || player->layerFrame > hi || player->layerFrame < s.reloadSoundFrame) return;
    player->reloadSoundPlayed = 1;
    VEC3 at{};
    ANIM_getBoneWorldPos(&player->anim, kBoneRightHand, &at);
    if (WeaponTypeGun* type = gun->Gun()) AUDIO::PlayHandleAt(&type->reloadSound.sound, &at.x);
    PLAYER_noteStep("reload sound");
    GAME_noteCall("PLAYER reload sound");
}

// The recoil window of the next shot, by hand mode, the recoil style and the alternating variant.
PLAYER_WINDOW weaponChooseRecoil(PLAYER* player) {
    const WeaponTypeGun* type = PLAYER_gunType(player);
    const int32_t style = type != nullptr ? PLAYER_recoilStyle(type) : 0;
    const int32_t mode = player->inventory != nullptr ? player->inventory->GetHandMode(1) : INVENTORY_NONE;
    const PLAYER_WINDOW* r = player->poseSet.recoil;
    // Steps the variant 1, 2, 0, 1 and so on. It is kept on the player between shots, and moves
    // only when the gun has a non-zero recoil style.
    const auto advance = [player] {
        player->recoilVariant = player->recoilVariant >= 2 ? 0 : player->recoilVariant + 1;
        return player->recoilVariant;
    };
    // With a gun in each hand the variants 0, 1 and 2 map straight to windows 0, 1 and 2. A single
    // gun with a style uses windows 2, 3 and 4 instead, so the recoil table needs five entries.
    if (mode == WEAPON_HAND_BOTH || mode == WEAPON_HAND_BOTH_FIXED) {
        if (type == nullptr || style == 0) return r[0];
        const int32_t v = advance();
        return v == 1 ? r[1] : v == 2 ? r[2] : r[0];
    }
    if (style != 0) {
        const int32_t v = advance();
        return v == 1 ? r[3] : v == 2 ? r[4] : r[2];
    }
    return type != nullptr && PLAYER_alternateRecoil(type) ? r[1] : r[0];
}

}  // namespace

// Common entry to state 12 from idle and from the pause after a shot. The window is kept on the
// player because the two callers start from different poses and state 12 plays whichever was
// given. The reload pose blends in over half the window: 0.2 s for a window of 0.4 s.
void PLAYER_startReload(PLAYER* player, int32_t request, const PLAYER_WINDOW& window, float countdown) {
    player->reloadRequest = request;
    player->reloadStartCurrent = window;
    player->reloadSoundPlayed = 0;
    PLAYER::SetWeaponState(player, 12, 1);
    const float t = PLAYER::WindowTime(window, PLAYER_POSE_RATE);
    weaponStartTimer(player, t);
    PLAYER::RequestPose(player, 2, t * 0.5f);
    if (GunInstance* gun = PLAYER_gun(player)) gun->SetReloadTimer(countdown);
}

namespace {

// Fire request from the ready and return states; the chain goes on.
void weaponFireAgain(PLAYER* player, int32_t from, float dt) {
    // The whole step is carried on, so the state that follows in this frame loses no time. The
    // callers return true after this, and the pass limit in UpdateCombat bounds the chain even if
    // the state has not changed.
    PLAYER::RequestFire(player);
    player->carriedTime = dt;
    player->triggerNote = 0;
    PLAYER::CoverFire(player, from);
}

// Needs a round in the clip, no reload under way and no shot already pending. State 10 applies
// this test only to shots before its window ends; at the end it goes by the held trigger and the
// pending cycle instead.
bool weaponCanFireAgain(PLAYER* player) {
    GunInstance* gun = PLAYER_gun(player);
    return gun != nullptr && gun->clip > 0 && !gun->IsReloading() && player->firePending == 0;
}

// Clears everything a finished action may have left behind, and is repeated on each idle step. A
// reload asked for meanwhile is picked up last, since PLAYER_startReload sets the state and timer
// that the lines above reset.
void weaponIdle(PLAYER* player) {
    player->continuousFireTime = 0.0f;
    player->weaponTimer = player->weaponTimerLength = 0.0f;
    player->ownTimer = player->ownTimerLength = 0.0f;
    player->weaponPhase = kPhaseEnter;
    player->weaponAnimating = 0;
    player->weaponReady = 1;
    player->refireWindow = 0;
    if (player->reloadRequest == 0) return;
    GunInstance* gun = PLAYER_gun(player);
    const WeaponTypeGun* type = PLAYER_gunType(player);
    // reloadTime is used as a rate, frames a second, when state 13 times its loop. The countdown
    // is therefore the time of 20 frames at that rate: a reloadTime of 40 gives 0.5 s. A zero or
    // negative rate gives -1 and avoids the division.
    const float countdown = type != nullptr && type->reloadTime > 0.0f ? 20.0f / type->reloadTime : -1.0f;
    PLAYER_startReload(player, 2, player->poseSet.reloadStartIdle, gun != nullptr ? countdown : -1.0f);
}

// One state's work; true when the next state runs at once with the carried time.
bool weaponStep(PLAYER* player, float dt) {
    PLAYER_POSE_SET& s = player->poseSet;
    INVENTORY* inventory = player->inventory;
    const int32_t mode = inventory != nullptr ? inventory->GetHandMode(1) : INVENTORY_NONE;
    const bool triggerHeld = (player->triggerFlags & PLAYER_TRIGGER_HELD) != 0;
    switch (player->weaponState) {
        case 1:
            if (weaponInCover(player, kCoverHoldFire)) return false;
            player->weaponAnimating = 1;
            player->weaponReady = 0;
            player->refireWindow = 0;
            // The state waits here, step after step, until weaponLowered is set.
            if (player->weaponLowered != 0) {
                PLAYER::SetWeaponState(player, 2, 1);
                weaponStartTimer(player, 0.15f);
                PLAYER::RequestPose(player, 1, 0.15f);
            }
            return false;
        case 2: {
            if (weaponInCover(player, kCoverHoldFire)) return false;
            // Only part of the raise time is used, so the window plays faster than the pose rate:
            // a raise of 0.4 s takes 0.2 s with both hands and 0.1 s otherwise. With nothing in
            // hand the time is zero and state 3 goes straight to the window's last frame.
            const float share = mode == WEAPON_HAND_BOTH ? 0.5f : 0.25f;
            const float t = PLAYER_hand1(player) != nullptr ? PLAYER::WindowTime(s.raise, PLAYER_POSE_RATE) : 0.0f;
            PLAYER::SetWeaponState(player, 3, 1);
            weaponStartTimer(player, t * share);
            return false;
        }
        case 3: {
            if (weaponInCover(player, kCoverHoldFire)) return false;
            const bool end = weaponTimerEnds(player, dt);
            // The timer is stepped before the window is played, so the frame shown belongs to this
            // step and not the one before.
            PLAYER::PlayWindow(player, player->raiseFromRest == 0 ? s.alternateRaise : s.raise);
            if (!end) return false;
            // Whichever raise was played, the arms finish on the same frame, which states 4 and 5
            // go on holding.
            PLAYER::SetLayerFrame(player, s.raise.end);
            PLAYER::SetWeaponState(player, 4, 1);
            weaponStartTimer(player, PLAYER::IsHoldingSniper(player) ? 0.055f : 0.066f);
            return false;
        }
        case 4:
            // Cleared once the raise is over, so a later pass through state 3 plays the alternate
            // raise unless the flag is set again.
            player->raiseFromRest = 0;
            PLAYER::SetLayerFrame(player, s.raise.end);
            if (!weaponTimerEnds(player, dt)) return false;
            weaponChain(player, 5);
            return true;
        case 5: {
            if (weaponInCover(player, kCoverHoldFireState)) return false;
            PLAYER::SetLayerFrame(player, s.raise.end);
            // States 4 and 7 leave the timer at or below zero and do not restart it for this
            // state. Its negative value therefore counts the seconds spent waiting for the arms to
            // settle.
            if (player->settleCount == 0) {
                // At a wall the arms may never settle on an aim the body does not turn to (after a
                // lean in slow motion): the pull waits for them as long as any press is kept, and
                // is dropped then, not fired out of cover seconds later.
                player->weaponTimer -= dt;
                if (player->stateWord == PLAYER_STATE_COVER && player->weaponTimer < -PLAYER_PRESS_KEPT_SECONDS) {
                    PLAYER::SetWeaponState(player, PLAYER_WEAPON_IDLE, 1);
                    // Run at once so that the flags and timers are reset in this step. It comes
                    // after the state change because a waiting reload request makes it move on to
                    // state 12.
                    weaponIdle(player);
                }
                return false;
            }
            // A cue marked done makes no sound. Both start as done, and only pellet guns held in
            // both hands arm them again: the right hand for any shot, the left only when the dual
            // trigger is active.
            player->pumpCueDone[0] = player->pumpCueDone[1] = 1;
            const bool dualActive = (player->triggerFlags & PLAYER_TRIGGER_DUAL) != 0;
            if (inventory != nullptr && inventory->GetWeaponClass(1) == WEAPON_CLASS_PELLET &&
                mode == WEAPON_HAND_BOTH) {
                player->pumpCueDone[0] = 0;
                if (dualActive) player->pumpCueDone[1] = 0;
            }
            if (player->weaponPhase == kPhaseEnter) {
                player->weaponPhase = kPhaseRunning;
                PLAYER::FireHand(player, 1);
                // Marks the second gun's shot as owed. State 6 fires it once the recoil passes
                // secondGunFrame, so the two guns do not go off together.
                if (dualActive) player->triggerFlags |= PLAYER_TRIGGER_SECOND_GUN;
            }
            player->recoilCurrent = weaponChooseRecoil(player);
            const WeaponTypeGun* type = PLAYER_gunType(player);
            // The window's length cancels out, so the recoil lasts exactly the time between shots:
            // 20 frames at 0.5 s between shots give a rate of 40 and a time of 0.5 s. A pair of
            // guns cuts that to 0.425 s unless the style is 2.
            float t = PLAYER::WindowTime(player->recoilCurrent, PLAYER_recoilRate(type, player->recoilCurrent));
            if (PLAYER_dualGun(player) && type != nullptr && PLAYER_recoilStyle(type) != 2) t *= 0.85f;
            // Firing takes no time of its own, so state 6 receives the full step in this same
            // frame.
            player->carriedTime = dt;
            PLAYER::SetWeaponState(player, 6, 1);
            weaponStartTimer(player, t);
            return true;
        }
        case 6: {
            const bool end = weaponTimerEnds(player, dt);
            PLAYER::PlayWindow(player, player->recoilCurrent);
            player->weaponAnimating = 0;
            player->weaponReady = 1;
            player->refireWindow = 1;
            // Both bits must be set: the dual trigger still active and the second shot still owed.
            // The owed bit is cleared before firing, so the second gun fires once per recoil.
            // Comparing with "greater than" means a long step that jumps over the frame still
            // fires.
            if ((player->triggerFlags & (PLAYER_TRIGGER_DUAL | PLAYER_TRIGGER_SECOND_GUN)) ==
                    (PLAYER_TRIGGER_DUAL | PLAYER_TRIGGER_SECOND_GUN) &&
                player->layerFrame > s.secondGunFrame) {
                player->triggerFlags &= ~PLAYER_TRIGGER_SECOND_GUN;
                PLAYER::FireHand(player, 0);
            }
            if (player->pumpCueDone[0] == 0 && player->layerFrame > s.pumpFrames[0]) {
                player->pumpCueDone[0] = 1;
                weaponPlayBoneSound(player, kBoneRightHand);
            }
            if (player->pumpCueDone[1] == 0 && player->layerFrame > s.pumpFrames[1]) {
                player->pumpCueDone[1] = 1;
                weaponPlayBoneSound(player, kBoneLeftHand);
            }
            if (!end) return false;
            // The pause of state 9 is skipped in the aim view and while the gun's cycle is
            // pending; those go straight to state 10, which sets its own timer on entry.
            if (player->aimView == 0 && !PLAYER_cyclePending(player)) {
                // Later lines override earlier ones: two-gun modes give 0.001 s even in cover, and
                // cover gives 0.0525 s even with a sniper rifle.
                float t = PLAYER::IsHoldingSniper(player) ? 0.65f : 0.35f;
                if (player->stateWord == PLAYER_STATE_COVER) t = 0.0525f;
                if (mode == WEAPON_HAND_BOTH || mode == WEAPON_HAND_BOTH_FIXED) t = 0.001f;
                // The chain comes first because it reads the overshoot of the recoil timer, which
                // the next line replaces.
                weaponChain(player, 9);
                weaponStartTimer(player, t);
            } else {
                weaponChain(player, 10);
            }
            return true;
        }
        case 7:
        case 8: {
            const bool end = weaponTimerEnds(player, dt);
            PLAYER::PlayWindow(player, player->coverPopUp);
            if (!end) return false;
            // State 8 plays the first pop-up window, then swaps in the second and passes to state
            // 7 for 0.15 s. State 7 ends on the raised frame and joins the normal shot at state 5.
            if (player->weaponState == 7) {
                PLAYER::SetLayerFrame(player, s.raise.end);
                PLAYER::SetWeaponState(player, 5, 1);
            } else {
                player->coverPopUp = s.coverPopUp2;
                PLAYER::SetWeaponState(player, 7, 1);
                weaponStartTimer(player, 0.15f);
            }
            return false;
        }
        case 9: {
            player->weaponAnimating = 1;
            player->refireWindow = 1;
            GunInstance* gun = PLAYER_gun(player);
            // A requested reload goes before a held trigger, so it is not put off by continuous
            // fire.
            if (player->reloadRequest != 0 && (gun == nullptr || !gun->IsReloading())) {
                PLAYER_startReload(player, 1, s.reloadStartShot, -1.0f);
                return false;
            }
            if (triggerHeld) {
                if (player->autoReload != 0 && gun != nullptr && !gun->IsReloading() && gun->clip <= 0 &&
                    gun->reserve > 0 && PLAYER::CanReload(player)) {
                    // Only the request is made here; the next step finds it at the top of this
                    // state and starts the reload. Dropping the held flag stops the same press
                    // from firing after the reload.
                    player->reloadRequest = 1;
                    player->triggerFlags &= ~PLAYER_TRIGGER_HELD;
                    return false;
                }
                if (weaponCanFireAgain(player)) {
                    weaponFireAgain(player, 9, dt);
                    return true;
                }
            }
            // Turning about cuts the pause short. The timer goes to zero and then to minus the
            // step, so the whole step is carried into state 10.
            if (PLAYER_turnedAbout(player)) player->weaponTimer = 0.0f;
            if (!weaponTimerEnds(player, dt)) return false;
            weaponChain(player, 10);
            return true;
        }
        case 10: {
            player->weaponAnimating = 1;
            player->refireWindow = 1;
            PLAYER::UpdateAimTilt(player);
            const bool cover = player->stateWord == PLAYER_STATE_COVER;
            const PLAYER_WINDOW& window = player->armedStance != 0 ? s.aimHold : s.lower;
            bool chained = false;
            if (player->weaponPhase == kPhaseEnter) {
                // The entry step only starts the timer and shows the window's first frame; time
                // begins to count on the next step. The pose blends below take their length from
                // this timer, so it has to be set first: 0.9 of 0.45 s is 0.405 s, and 0.5 in
                // cover is 0.225 s.
                weaponStartTimer(player, PLAYER_turnedAbout(player) ? 0.225f : 0.45f);
                player->weaponPhase = kPhaseRunning;
                if (player->armedStance != 0) {
                    if (player->aimView == 0) {
                        if (PLAYER_canUseWeapon(player)) {
                            PLAYER::RequestPose(player, 4, 1.5f);
                        } else {
                            PLAYER::RequestPose(player, 3, 0.9f * player->weaponTimerLength);
                        }
                    }
                } else {
                    PLAYER::RequestPose(player, 4, (cover ? 0.5f : 0.9f) * player->weaponTimerLength);
                }
                PLAYER::PlayWindow(player, window);
            } else {
                if (triggerHeld && (player->triggerFlags & PLAYER_TRIGGER_DUAL) != 0 && player->weaponTimer > 0.0f)
                    weaponTurnBodyToAim(player);
                const bool end = weaponTimerEnds(player, dt);
                PLAYER::PlayWindow(player, window);
                if (end) {
                    // A trigger still held when the window ends starts another shot. The aim
                    // target is refreshed first so the request uses the current one.
                    if (triggerHeld && !PLAYER_cyclePending(player)) {
                        PLAYER::UpdateAimTarget(player, 1);
                        weaponFireAgain(player, 10, dt);
                        return true;
                    }
                    player->weaponReady = 1;
                    player->refireWindow = 0;
                    PLAYER::SetWeaponState(player, PLAYER_WEAPON_IDLE, 1);
                    return false;
                }
            }
            // Also reached on the entry step, so a held trigger can break off the return at any
            // point without waiting for the window to end.
            if (triggerHeld && weaponCanFireAgain(player)) {
                weaponFireAgain(player, 10, dt);
                chained = true;
            }
            return chained;
        }
        case 12: {
            // Cleared on each step of this state, so a press held over from before the reload does
            // not fire afterwards.
            player->triggerFlags &= ~PLAYER_TRIGGER_HELD;
            player->triggerNote = 0;
            player->weaponAnimating = 1;
            player->armAction = 5;
            // The loop starts as if a cartridge had just gone in. State 13 then clears this at or
            // before loopBackFrame, which begins the first forward pass.
            player->shellInHand = 1;
            const bool end = weaponTimerEnds(player, dt);
            PLAYER::PlayWindow(player, player->reloadStartCurrent);
            weaponReloadSound(player);
            if (!end) return false;
            const WeaponTypeGun* type = PLAYER_gunType(player);
            PLAYER::SetWeaponState(player, 13, 1);
            // The loop is timed at the gun's own rate: 30 frames at a reloadTime of 20 last 1.5 s.
            weaponStartTimer(player, type != nullptr ? PLAYER::WindowTime(s.shellLoop, type->reloadTime) : 0.0f);
            PLAYER::SetLayerFrame(player, s.shellLoop.start);
            return false;
        }
        case 13: {
            GunInstance* gun = PLAYER_gun(player);
            if (player->weaponTimer > 0.0f) {
                // For guns loaded shell by shell the window swings back and forth, driven by the
                // timer's direction. With a loop of 100 to 130 over 1.5 s, loopBackFrame 110 and
                // cartridgeInFrame 125, a cartridge goes in with 0.25 s left, the timer climbs to
                // 1.0 s at frame 110, then runs down again. Guns that cannot take a cartridge play
                // the window through once.
                const bool canLoad = PLAYER_canLoadCartridge(player);
                // canLoad is true only when there is a gun, so the call below needs no null test.
                // A noted trigger press with at least one round loaded takes no further cartridge;
                // the window then runs on to its end and the reload finishes early.
                if (canLoad && player->shellInHand == 0 && player->layerFrame >= s.cartridgeInFrame &&
                    !(player->triggerNote != 0 && gun != nullptr && gun->clip > 0)) {
                    gun->SetReloadTimer(0.1f);
                    player->shellInHand = 1;
                    PLAYER_noteStep("cartridge");
                }
                if (canLoad && player->shellInHand != 0 && player->layerFrame > s.loopBackFrame) {
                    player->weaponTimer += dt;
                } else {
                    if (canLoad && player->layerFrame <= s.loopBackFrame) player->shellInHand = 0;
                    player->weaponTimer -= dt;
                }
                // Running backwards must not pass the start of the window, so the timer is capped
                // at its full length.
                if (player->weaponTimer > player->weaponTimerLength) player->weaponTimer = player->weaponTimerLength;
            }
            PLAYER::PlayWindow(player, s.shellLoop);
            weaponReloadSound(player);
            if (player->weaponTimer > 0.0f) return false;
            player->reloadEndCurrent = s.reloadEnd;
            PLAYER::SetWeaponState(player, 14, 1);
            weaponStartTimer(player, PLAYER::WindowTime(s.reloadEnd, PLAYER_POSE_RATE));
            player->reloadRequest = 0;
            if (player->stateWord == PLAYER_STATE_COVER) PLAYER::RequestPose(player, 4, 0.5f);
            return false;
        }
        case 14: {
            player->reloadRequest = 0;
            const bool end = weaponTimerEnds(player, dt);
            PLAYER::PlayWindow(player, player->reloadEndCurrent);
            weaponReloadSound(player);
            if (!end) {
                // State 12 keeps clearing the held flag, so after a normal reload a held trigger
                // here was set later on. It can break into the closing window, but nothing is
                // chained: whatever follows begins on the next frame.
                if (triggerHeld && !PLAYER_cyclePending(player)) {
                    PLAYER::UpdateAimTarget(player, 1);
                    PLAYER::RequestFire(player);
                    PLAYER::CoverFire(player, 14);
                }
                return false;
            }
            player->aimPosture = 0;
            player->weaponLowered = 0;
            PLAYER::RequestPose(player, 4, 0.5f);
            player->triggerFlags &= ~PLAYER_TRIGGER_HELD;
            player->aimPostureTimer = 0.0f;
            player->postureActive = 0;
            PLAYER::SetWeaponState(player, PLAYER_WEAPON_IDLE, 1);
            return false;
        }
        case 15:
            // Counts by the player's frame time and not by the step passed in, so carried time
            // does not shorten it.
            player->weaponTimer -= player->frameTime;
            if (player->weaponTimer < 0.0f) PLAYER::SetWeaponState(player, PLAYER_WEAPON_IDLE, 1);
            return false;
        case 16: PLAYER_throwState(player, dt); return false;
        default: weaponIdle(player); return false;
    }
}

// Whatever the state: a crouched dual pair, the aim view or the far WUMO move hold the gun up.
void weaponEndStep(PLAYER* player) {
    const int32_t state = player->weaponState;
    // These states move the arms themselves, so the aim view and the far WUMO move leave them
    // alone. A crouched pair is held up even then. This runs after the state's own step, so its
    // frame replaces the one the state set.
    const bool busy = state == 4 || state == 5 || state == 6 || state == 9 || state == 12 || state == 13 || state == 14;
    // PLAYER_dualGun is true only with an inventory, so it must stay first in this test.
    const bool crouchedPair =
        PLAYER_dualGun(player) && player->inventory->GetHandMode(1) == WEAPON_HAND_BOTH && player->crouched != 0;
    const bool held = player->aimView != 0 || (player->wumoStarted != 0 && player->wumoFar != 0);
    if (crouchedPair || (held && !busy)) {
        PLAYER::RequestPose(player, 1, 0.15f);
        PLAYER::SetLayerFrame(player, player->poseSet.raise.end);
    }
}

}  // namespace

float PLAYER_actionHeld(int32_t action) {
    return CONTROLS::IsActionActive(action, CONTROLS_QUERY_HELD);
}

WeaponInstance* PLAYER_hand1(const PLAYER* player) {
    return player->inventory != nullptr ? player->inventory->InHand(1) : nullptr;
}

GunInstance* PLAYER_gun(const PLAYER* player) {
    return WEAPON::AsGun(PLAYER_hand1(player));
}

// Null when no gun is in hand; callers test for it and fall back to a default time or window.
WeaponTypeGun* PLAYER_gunType(const PLAYER* player) {
    GunInstance* gun = PLAYER_gun(player);
    return gun != nullptr ? gun->Gun() : nullptr;
}

// The gun's sight mode serves as its recoil style. Zero means no cycling through variants; 2 also
// keeps the recoil of a gun pair at full length.
int32_t PLAYER_recoilStyle(const WeaponTypeGun* type) {
    return type->sightMode;
}

bool PLAYER_alternateRecoil(const WeaponTypeGun* type) {
    return type->recoil[3] != 0.0f;
}

// The rate at which the window takes exactly the time between shots. With no type or no such time
// it returns zero, which WindowTime turns into the tiny empty-window time.
float PLAYER_recoilRate(const WeaponTypeGun* type, const PLAYER_WINDOW& window) {
    if (type == nullptr || type->timeBetweenShots <= 0.0f) return 0.0f;
    return std::fabs(window.end - window.start) / type->timeBetweenShots;
}

bool PLAYER_dualGun(const PLAYER* player) {
    const WeaponInstance* held = PLAYER_hand1(player);
    return held != nullptr && held->type->kind == WEAPON_KIND_GUN && held->dual != 0;
}

// No gun counts as nothing pending. A pending cycle makes state 6 skip the pause and stops a held
// trigger from firing at the end of state 10 or during state 14.
bool PLAYER_cyclePending(const PLAYER* player) {
    const GunInstance* gun = PLAYER_gun(player);
    return gun != nullptr && gun->word != 0;
}

bool PLAYER_canLoadCartridge(const PLAYER* player) {
    const GunInstance* gun = PLAYER_gun(player);
    if (gun == nullptr || gun->shellByShell == 0) return false;
    // A pair shares one count, so its limit is doubled: a clip size of 6 allows 12.
    const int32_t size = gun->ClipSize() * (gun->dual != 0 ? 2 : 1);
    return gun->clip < size && gun->reserve > 0;
}

// The stick must point strictly between 90 and 270 degrees and be pushed past 0.9. This cuts short
// the pause of state 9 and halves the time of state 10.
bool PLAYER_turnedAbout(const PLAYER* player) {
    return player->stickHeading > 90.0f && player->stickHeading < 270.0f && player->stickMagnitude > 0.9f;
}

bool PLAYER_canUseWeapon(const PLAYER* player) {
    const WeaponInstance* held = PLAYER_hand1(player);
    return player->holstered == 0 && held != nullptr && held->type->kind == WEAPON_KIND_GUN &&
           held->type->handMode != WEAPON_HAND_SINGLE && held->dual == 0;
}

bool PLAYER_isReloadState(const PLAYER* player) {
    // Relies on the reload states being numbered 12 to 14 without a gap.
    return player->weaponState >= 12 && player->weaponState <= 14;
}

// Leaves the timer alone: callers start it themselves, and state 5 depends on the value left over.
// The throw's fields survive only a change to state 16, so any other state drops a throw in
// progress.
void PLAYER::SetWeaponState(PLAYER* player, int32_t state, int enter) {
    player->weaponState = state;
    if (state != 16) {
        player->throwPhase = 0;
        player->throwHoldWord = 0;
    }
    if (enter != 0) player->weaponPhase = kPhaseEnter;
}

float PLAYER::WindowTime(const PLAYER_WINDOW& window, float rate) {
    const float length = std::fabs(window.end - window.start);
    // Written as a negated test so that a rate that is not a number also lands here. Otherwise 30
    // frames at a rate of 60 take 0.5 s, in either direction.
    if (!(rate > 0.0f) || length == 0.0f) return kEmptyWindowTime;
    return length / rate;
}

void PLAYER::SetLayerFrame(PLAYER* player, float frame) {
    player->layerFrame = frame;
    // The layer is bound to the set's raised pose at both ends of its blend.
    const uint16_t pose = player->poseSet.poseIds[0];
    // Bound again only when the pose changes, so the blend is not restarted on every frame. The
    // speed is set to zero because the layer must not advance by itself; its frame comes from here
    // alone. A pose of zero leaves the binding as it is.
    if (pose != 0 && (pose != player->layerPair[0] || pose != player->layerPair[1])) {
        player->layerPair[0] = player->layerPair[1] = pose;
        ANIM_setLayerBlend(&player->anim, 1, pose, pose, 1.0f);
        ANIM_setLayerSpeed(&player->anim, 1, 0.0f);
    }
    // The held pose's slot keeps its paused controllers at its target time each update: the
    // frame goes there, snapped, as well as onto the controllers now.
    if (ANIMSLOT* layer = player->anim.Layer(1)) {
        layer->targetTime = frame;
        layer->timeMode = 0;
    }
    ANIM_setLayerTime(&player->anim, 1, frame);
    (void)kLayerBindBlend;
}

void PLAYER::PlayWindow(PLAYER* player, const PLAYER_WINDOW& window) {
    // With 0.1 s left of 0.4 s the fraction is 0.75, so a window of 10 to 30 shows frame 25. A
    // timer past zero is clamped to the last frame, and a zero length goes there directly.
    const float f = player->weaponTimerLength > 0.0f ? 1.0f - player->weaponTimer / player->weaponTimerLength : 1.0f;
    SetLayerFrame(player, window.start + std::clamp(f, 0.0f, 1.0f) * (window.end - window.start));
}

// Like PlayWindow, but on a separate timer that it steps itself, leaving the weapon timer
// untouched. Pass restart on the first call only: repeating it refills the timer each time. The
// first call already uses up a step. It returns 1 when the time is out.
int PLAYER::PlayWindowOwnTimer(PLAYER* player, float length, int restart, const PLAYER_WINDOW& window) {
    if (restart != 0) {
        player->ownTimer = length;
        player->ownTimerLength = length;
    }
    player->ownTimer -= player->stepTime;
    const bool out = player->ownTimer <= 0.0f;
    if (window.start == window.end || player->ownTimerLength <= 0.0f) {
        SetLayerFrame(player, window.end);
    } else {
        const float f = std::clamp(1.0f - player->ownTimer / player->ownTimerLength, 0.0f, 1.0f);
        SetLayerFrame(player, window.start + f * (window.end - window.start));
    }
    if (!out) return 0;
    player->ownTimer = player->ownTimerLength = 0.0f;
    return 1;
}

void PLAYER::RequestPose(PLAYER* player, int32_t kind, float blend) {
    // Kinds 1-3 are the set's raised, reload and aimed poses; the rest pose (4) is the raised one.
    const int32_t pose = kind >= 1 && kind <= 4 ? player->poseSet.poseIds[kind == 4 ? 0 : kind - 1] : 0;
    player->poseKind = kind;
    player->poseRequested = pose;
    player->posePending = 1;
    // A kind outside 1 to 4 is still recorded as requested, but the layer's mask stays as it was.
    // The same goes for a pose that is not loaded or has no morph map.
    if (pose == 0) return;
    if (const ANIMDB_LOADED* loaded = ANIMDB_getLoaded(pose); loaded != nullptr && loaded->morphMap != nullptr) {
        MORPHMAP_setTarget(&player->poseMask, loaded->morphMap, blend);
        ANIM_setLayerMask(&player->anim, 1, &player->poseMask);
    }
}

void PLAYER::UpdateCombat(PLAYER* player, float dt) {
    float step = dt;
    for (int pass = 0; pass < kMaxChainedStates; ++pass) {
        // With a frame of 0.016 s and 0.010 s left, the first state runs 0.016 s and the next gets
        // the carried 0.006 s. If the pass limit is reached, the time still carried stays on the
        // player and is added to the next frame's first step.
        step += player->carriedTime;
        player->carriedTime = 0.0f;
        if (!weaponStep(player, step)) break;
        // A chained state runs on what the last one left of the frame.
        step = 0.0f;
    }
    // Runs once per frame after the last chained state, so it acts on the state the frame ended
    // in.
    weaponEndStep(player);
}
