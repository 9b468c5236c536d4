// The player's frame: housekeeping, the state function, then what must see the state's result.
#include <algorithm>
#include <cmath>

#include "anim/anm_system.h"
#include "base/input/pad.h"
#include "base/maths/matrix.h"
#include "base/sound/library.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/section.h"
#include "game/characters/char_model.h"
#include "game/characters/character.h"
#include "game/characters/corpse.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/effects/light_slots.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_flags.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/weapons/inventory.h"
#include "lm/context/lm_game_contexts.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// Gaps smaller than this count as settled in UpdateEyeHeight, which keeps its sign computation
// from dividing zero by zero.
constexpr float kEyeFlat = 1.1920929e-07f;
// Squared, so it stands for 50 units and is compared with squared distances without taking a root.
constexpr float kLookRange2 = 2500.0f;
// How long the head keeps turning to one person or corpse, and when it may turn to it again.
struct LOOK_RHYTHM {
    // Seconds of attention after which the entity's own timer stops making it a candidate and
    // starts its rest.
    float lookedAt;
    // Timer value at which the rest ends and the timer returns to zero. It counts from the first
    // look, so a person rests 10 seconds (5 to 15) and a corpse 11 (3 to 14).
    float rested;
};
constexpr LOOK_RHYTHM kLookPerson{5.0f, 15.0f};
constexpr LOOK_RHYTHM kLookCorpse{3.0f, 14.0f};
constexpr float kClockLimit = 1000.0f;
constexpr uint32_t kRespawnTintColour = 0x408080u;
constexpr float kRespawnTintTime = 5.0f;
// Phase units per second. A full pulse is 2 units, so it lasts half a second and the five-second
// tint holds about ten.
constexpr float kRespawnTintRate = 4.0f;
constexpr uint32_t kModelTintFlag = 8;

void playerStopMotor(const PLAYER* player, int motor) {
    PAD_setVibration(player->padIndex, motor, 0.0f);
}

// The eye point the cameras follow: the position lifted to eye height, kept while cover holds
// the view still (sub-states 10 and 13).
void playerUpdateEyePoint(PLAYER* player) {
    VEC3 at{};
    player->GetSecondPosition(&at);
    // An override replaces the whole position, but its height still goes through the adjustments
    // below.
    if (player->eyeOverrideSet != 0) at = player->eyeOverride;
    at.z = at.z - player->rootHeightOffset + 1.0f;
    if (player->stateWord == PLAYER_STATE_COVER) {
        // In cover the height comes from the head's motion instead, discarding the root-based
        // height computed above.
        at.z = player->motionHead[1] + 1.0f;
        const uint32_t sub = (player->coverFlags >> 21) & 0xFFu;
        if (sub == 10 || sub == 13) {
            // The held view reuses the point stored by the last frame outside these two
            // sub-states, so eyeKept has to be refreshed on every other path.
            at = player->eyeKept;
        } else {
            player->eyeKept = at;
        }
    } else {
        player->eyeKept = at;
    }
    player->eyePoint = at;
    player->eyeHeading = player->heading;
}

}  // namespace

// Must run after the state function in a normal frame, because it reads the position, stateWord
// and cover sub-state that the state may have changed.
void PLAYER::UpdateViewPoint(PLAYER* player) {
    playerUpdateEyePoint(player);
}

// The suspended player's step: a running slow motion ends at once, and only the eye follows.
void PLAYER::UpdateSuspendedViewPoint(PLAYER* player) {
    if (player->slowMotion.remaining > 0.0f) SLOWMOTION::Reset(&player->slowMotion);
    playerUpdateEyePoint(player);
}

// Puts per-life and per-level working values back to their starting state. Running rumble channels
// and the respawn tint are not touched here.
void PLAYER::ResetRuntimeState(PLAYER* player) {
    player->target.yawDelta = player->target.pitchDelta = 0.0f;
    player->moveMode = PLAYER_MOVE_NONE;
    player->movePhase = 0;
    player->velocity = VEC3{};
    // Clears the cover mark and the sub-state field together, so no stale sub-state can be read
    // later; bits outside these masks are kept.
    player->coverFlags &= ~(PLAYER_COVER_BIT | PLAYER_COVER_SUBSTATE_MASK);
    player->lookValues[0] = player->lookValues[1] = 0.0f;
    player->lookHoldTime = 0.0f;
    player->timeSinceDamage = 0.0f;
    player->nearMissCount = player->nearMissPrevious = 0;
    player->nearMissTimer = 0.0f;
    player->hudFlashTimers[0] = player->hudFlashTimers[1] = 0.0f;
    player->weaponState = PLAYER_WEAPON_IDLE;
    player->idleAnimation = PLAYER_ANIM_IDLE;
    player->holdMode = -1;
    MAT_identity(&player->rippleLocal);
    MAT_identity(&player->rippleWorld);
    player->stance = PLAYER_NO_STANCE;
    player->checkpointNote = 0;
    player->inWater = 0;
    player->detectors[0] = player->detectors[1] = PLAYER_DETECTOR{};
    GAME_getPlayer1();  // caches "player1" when it is not cached yet
    PLAYER_noteStep("CAMERA snap to player");
    // The view starts where it settles: no spring carries it over from where it was.
    if (CAMERA* camera = CAMERA::Current()) {
        // Both ends of the camera's blend are snapped, since a spring left running in either one
        // would still show as drift.
        CAMERA::Snap(&camera->source);
        CAMERA::Snap(&camera->dest);
    }
}

// Starts a rumble on player 1, whichever player caused it. Channel -1 stops both motors, other
// channels outside 0 and 1 are ignored, and the motor itself is driven later by UpdateRumble.
void PLAYER::StartRumble(int32_t channel, float strength, float riseTime, float fallTime) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    if (channel == -1) {
        for (int c = 0; c < 2; ++c) {
            if (player->rumble[c].state != 0) playerStopMotor(player, c);
            player->rumble[c].state = 0;
        }
        return;
    }
    if (channel < 0 || channel > 1) return;
    PLAYER_RUMBLE& r = player->rumble[channel];
    // A busy channel refuses the new request, so rapid shots do not restart or strengthen a rumble
    // that is still fading.
    if (r.state != 0) return;
    r.strength = strength;
    r.riseTime = riseTime;
    r.fallTime = fallTime;
    r.timer = 0.0f;
    r.state = 1;
}

// Steps each channel through its states: 0 idle, 1 waiting, 2 fading, 3 stopping. It measures time
// with player->frameTime, which Update must set first.
void PLAYER::UpdateRumble(PLAYER* player) {
    for (int c = 0; c < 2; ++c) {
        PLAYER_RUMBLE& r = player->rumble[c];
        switch (r.state) {
            case 1:
                // The rise time is a silent delay, not a ramp: the motor is held at zero until the
                // timer passes it. Even with a rise time of 0 the vibration starts on the
                // following call.
                playerStopMotor(player, c);
                r.timer += player->frameTime;
                if (r.timer > r.riseTime) {
                    r.timer = 0.0f;
                    r.state = 2;
                }
                break;
            case 2:
                r.timer += player->frameTime;
                // A channel with no fall time stops at once rather than dividing by it.
                if (r.fallTime > 0.0f && r.timer <= r.fallTime) {
                    // Linear fade from full strength to zero. With strength 1, fall time 0.2 and
                    // steps of 0.05, successive calls send 0.75, 0.5, 0.25 and 0.
                    PAD_setVibration(player->padIndex, c, (1.0f - r.timer / r.fallTime) * r.strength);
                } else {
                    playerStopMotor(player, c);
                    r.state = 3;
                }
                break;
            case 3:
                // The stop is sent once more before the channel becomes idle, so StartRumble still
                // refuses it for this one extra update.
                playerStopMotor(player, c);
                r.state = 0;
                break;
            default: break;
        }
    }
}

// Follows the voice in talkVoice, where -1 means none. While it plays, its level drives the mouth;
// once it ends, the talking state is shut down over two calls.
void PLAYER::UpdateTalk(PLAYER* player) {
    if (player->talkVoice == -1) {
        // The talking flag makes this shutdown run once instead of on every silent frame.
        if (player->talking != 0) {
            player->talking = 0;
            player->talkLevel = 0.0f;
            HEAD_setTalking(0, &player->anim.model);
        }
        return;
    }
    if (SOUND_isPlaying(player->talkVoice)) {
        // The mouth follows the line: open on its loud stretches, shut in its pauses.
        player->voiceLevel = SOUND_getVoiceLevel(player->talkVoice);
        // Scales the integer level so that 65535 becomes 1.0; the head model takes the unscaled
        // value.
        player->talkLevel = static_cast<float>(player->voiceLevel) / 65535.0f;
        player->anim.model.head.soundLevel = player->voiceLevel;
        return;
    }
    // Only the handle is dropped here. The next call finds -1 and clears talking, the level and
    // the head's talking state.
    player->talkVoice = -1;
}

// Eases the camera's eye height towards the animated height by a share of the remaining gap, at
// half the rate in cover. A dt of zero leaves the height where it is.
void PLAYER::UpdateEyeHeight(PLAYER* player, float dt) {
    // The base animation's own second value lifts or drops the followed height.
    player->eyeFollowedHeight = player->eyeBaseHeight + player->anim.base.orientation.y;
    player->eyePreviousSmoothed = player->eyeSmoothed;
    const float d = player->eyeSmoothed - player->eyeFollowedHeight;
    // The sign of the gap, or 0 when it is nearly closed. It is used squared below, so it merely
    // switches the second-order term on or off.
    const float s = std::fabs(d) < kEyeFlat ? 0.0f : d / std::fabs(d);
    const bool cover = player->stateWord == PLAYER_STATE_COVER;
    const float k1 = cover ? 2.0f : 4.0f;
    const float k2 = cover ? 1.0f : 2.0f;
    // With dt 0.02 and a gap of 0.5 outside cover, the step is 0.02 * 0.5 * (4 + 0.04) = 0.0404;
    // in cover it is 0.0202.
    player->eyeSmoothed = player->eyeSmoothed - dt * d * (k1 + dt * k2 * s * s);
    if (CAMERA* camera = CAMERA::Current()) camera->eyeHeight = player->eyeSmoothed;
}

// Overwrites the whole record, so starting again during a tint restarts both its time and its
// pulse.
void PLAYER::StartRespawnTint(PLAYER* player) {
    player->respawnTint = PLAYER_RESPAWN_TINT{1, kRespawnTintTime, 0.0f, kRespawnTintRate, kRespawnTintColour};
}

// Pulses the model between black and the tint colour as a triangle wave until the time runs out.
void PLAYER::UpdateRespawnTint(PLAYER* player, float dt) {
    PLAYER_RESPAWN_TINT& t = player->respawnTint;
    if (t.running == 0) return;
    t.remaining -= dt;
    if (t.remaining < 0.0f) {
        t.running = 0;
        // The flag has to be cleared on expiry, because it is set again on every tinted frame and
        // nothing else in this function removes it.
        player->anim.model.flags &= ~kModelTintFlag;
        return;
    }
    t.phase += t.rate * dt;
    // Keeps the phase in [0, 2). One subtraction suffices as long as a step is shorter than half a
    // second.
    if (t.phase >= 2.0f) t.phase -= 2.0f;
    // Folds the phase into a weight that climbs from 0 to 1 and falls back: phase 0.5 and phase
    // 1.5 both give 0.5.
    const float w = t.phase >= 1.0f ? 2.0f - t.phase : t.phase;
    const auto channel = [&](int shift) {
        // Weights one colour byte and rounds it to a whole level before scaling to 0..1. At weight
        // 0.5, 0x80 gives 64/255 and 0x40 gives 32/255.
        return std::round(static_cast<float>((t.colour >> shift) & 0xFFu) * w) / 255.0f;
    };
    CHARMODEL_setTint(&player->anim.model, channel(16), channel(8), channel(0), 1.0f);
    player->anim.model.flags |= kModelTintFlag;
}

// Chooses what the head turns to. The sources are tried in a fixed order and the first that
// applies returns, so moving a block changes its priority; if none applies, looking is switched
// off.
void PLAYER::UpdateLookAt(PLAYER* player, float dt) {
    // While the hold lasts, the flags and target stay as they were last set, including on the call
    // that brings it down to zero.
    if (player->lookHoldTime > 0.0f) {
        player->lookHoldTime = std::max(0.0f, player->lookHoldTime - dt);
        return;
    }
    CHARANIM& anim = player->anim;
    const bool off = player->stateWord == PLAYER_STATE_COVER ||
                     (player->weaponState != PLAYER_WEAPON_IDLE && player->weaponState != 10) || player->aimView != 0 ||
                     player->health <= 0.0f;
    if (off) {
        anim.flags &= ~CHARANIM_LOOK;
        return;
    }
    if (player->stateWord == PLAYER_STATE_DEAD) {
        if (const CAMERA* camera = CAMERA::Current()) {
            anim.lookTarget = camera->eye;
            anim.lookPitch = -10.5f;
            anim.flags |= CHARANIM_LOOK;
        }
        return;
    }
    // If the named entity does not qualify, control falls through to the other look modes instead
    // of ending here.
    if ((player->flags & PLAYER_ENTITY_LOOK_AHEAD) != 0) {
        // Straight ahead while the named entity is there, made by its manager and not frozen.
        const ENTITY* named = ENTITY_MANAGER::FindAny(player->lookTargetId);
        if (named != nullptr && (named->flags & ENTITY_FLAG_FROM_MANAGER) != 0 &&
            (named->flags & ENTITY_FLAG_FROZEN) == 0) {
            // With the target flag cleared, the zero yaw and pitch take effect instead of a
            // leftover target point.
            anim.flags &= ~CHARANIM_LOOK_TARGET;
            anim.lookYaw = 0.0f;
            anim.lookPitch = 0.0f;
            anim.flags |= CHARANIM_LOOK;
            return;
        }
    }
    if ((player->flags & PLAYER_ENTITY_LOOK_ANGLES) != 0) {
        anim.lookYaw = player->lookAngles[0];
        anim.lookPitch = player->lookAngles[1];
        anim.flags |= CHARANIM_LOOK;
        return;
    }
    if ((player->flags & PLAYER_ENTITY_LOOK_NAMED) != 0) {
        ENTITY* named = ENTITY_MANAGER::FindAny(player->lookTargetId);
        // A missing entity leaves the previous look in place; it does not fall back to the nearest
        // person.
        if (named == nullptr) return;
        named->GetPosition(&anim.lookTarget);
        anim.flags |= CHARANIM_LOOK | CHARANIM_LOOK_TARGET;
        return;
    }
    if ((player->flags & PLAYER_ENTITY_LOOK_NEAREST) != 0 && player->cell != nullptr) {
        // The nearest enabled person or corpse of the player's cell strictly within the look
        // range that is not resting from being looked at.
        const VEC3 at = player->ModelPosition();
        // Points at the timer inside the chosen person or corpse, so that only the winner is
        // charged for the time once the scan is over.
        float* chosen = nullptr;
        VEC3 target{};
        float bestD2 = kLookRange2;
        for (ENTITY* e = player->cell->entities.first; e != nullptr; e = CELL_ENTITY::Next(e)) {
            float* timer = nullptr;
            const LOOK_RHYTHM* rhythm = nullptr;
            if (auto* person = dynamic_cast<CHARACTER*>(e); person != nullptr) {
                if ((person->characterFlags & CHARACTER_FLAG_ACTIVE) == 0) continue;
                timer = &person->playerLookTimer;
                rhythm = &kLookPerson;
            } else if (auto* corpse = dynamic_cast<CORPSE*>(e); corpse != nullptr) {
                timer = &corpse->playerLookTimer;
                rhythm = &kLookCorpse;
            } else {
                continue;
            }
            VEC3 p{};
            e->GetPosition(&p);
            const float d2 = (p.x - at.x) * (p.x - at.x) + (p.y - at.y) * (p.y - at.y) + (p.z - at.z) * (p.z - at.z);
            // Exactly 50 units away is already out of range. Timers of entities out of range stand
            // still, so a rest does not run down while the player is elsewhere.
            if (!(d2 < kLookRange2)) continue;
            // Resting entities advance their timers during the scan, whoever is chosen. One whose
            // rest ends now is still skipped and becomes a candidate on the next call.
            if (*timer >= rhythm->lookedAt) {
                *timer += dt;
                if (*timer >= rhythm->rested) *timer = 0.0f;
                continue;
            }
            // Strict, so at equal distance the entity earlier in the cell's list is kept.
            if (d2 < bestD2) {
                bestD2 = d2;
                chosen = timer;
                target = p;
            }
        }
        if (chosen != nullptr) {
            *chosen += dt;
            anim.lookTarget = target;
            anim.flags |= CHARANIM_LOOK | CHARANIM_LOOK_TARGET;
            return;
        }
    }
    // Reached when no mode supplied a target. The target flag may stay set, since the modes that
    // use angles or a target set what they need.
    anim.flags &= ~CHARANIM_LOOK;
}

// Runs one player frame. The dt argument counts only while the game is paused; otherwise time
// comes from the clock step. The early returns matter: a suspended player, a front-end background
// and a zero step each skip everything below them.
void PLAYER::Update(float dt) {
    PLAYER_noteStep("rumble");
    // The clock's step, not the world's: in slow motion the player moves at half speed in a
    // world at a quarter, and the run's seconds are the player's.
    frameTime = ENTITY_getClockStep();
    // Placed before the suspended test so that a rumble already running still fades and stops
    // while the player is suspended.
    UpdateRumble(this);
    if ((flags & PLAYER_ENTITY_SUSPENDED) != 0) {
        UpdateSuspendedViewPoint(this);
        return;
    }
    DrawCoverMarker(this);
    PLAYER_noteStep("talk");
    UpdateTalk(this);

    PLAYER_noteStep("time step");
    // Two times are kept: frameTime is the full clock step and stepTime is half of it during slow
    // motion. A step of 0.02 gives a stepTime of 0.01.
    stepTime = slowMotion.remaining > 0.0f ? frameTime * 0.5f : frameTime;
    // Comes second so that a pause overrides the slow-motion halving with the caller's own step.
    if (GAME_STATE.paused != 0) stepTime = dt;
    // The aim step runs on the player's frame time: the stick's acceleration, the crosshair's
    // smoothing and the orbit's ease in cover all ask it, and they run before this update.
    target.frameTime = frameTime;
    ANM_getSystem()->frameTime = stepTime;

    if ((LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_FRONTEND_BACKGROUND) != 0 && modelGiven != 0) {
        // Behind the front end the player's model is taken out of the world context, and the pose
        // is evaluated with zero frame time so it does not advance.
        if (anim.model.instance != nullptr) CONTEXT_removeInstance(CONTEXT_WORLD, anim.model.instance);
        const VEC3 at = ModelPosition();
        eyePoint = VEC3{at.x, at.y, at.z - rootHeightOffset + 1.0f};
        eyeHeading = heading;
        ANM_getSystem()->frameTime = 0.0f;
        anim.Update(nullptr);
        bodyFlags &= ~1u;
        return;
    }
    UpdateSectionCheckpoint(GAME_STATE.instance != nullptr ? GAME_STATE.instance->saveRecord : nullptr,
                            SECTION::Current(), stepTime);
    PLAYER_noteStep("PLAYER::UpdateWeaponView");
    UpdateWeaponView(this);
    PLAYER_noteStep("PLAYER::UpdateAccuracy");
    UpdateAccuracy(this, stepTime);
    PLAYER_noteStep("heading matrix");
    // Heading is stored in degrees and turns about the z axis alone.
    MAT_fromEuler(&headingMatrix, 0.0f, 0.0f, heading * kDegreesToRadians);
    PLAYER_noteStep("eye height");
    UpdateEyeHeight(this, stepTime);
    RefreshLocomotion(this);
    // With no time passing, the view, accuracy, eye height and locomotion above are still
    // refreshed, but timers, the death test, the state function and the model updates are skipped.
    if (stepTime == 0.0f) return;

    PLAYER_noteStep("current pad");
    // Every action the state reads below is asked of the current pad: make it the player's own.
    CONTROLS::SelectPad(padIndex);
    PLAYER_noteStep("spawn protection");
    if (timeSinceSpawn < PLAYER_SPAWN_PROTECTION) timeSinceSpawn += stepTime;
    // Tested again after the addition, so the flag drops on the very frame the time reaches the
    // limit.
    if (timeSinceSpawn < PLAYER_SPAWN_PROTECTION) {
        playerFlags |= PLAYER_FLAG_SPAWN_PROTECTED;
    } else {
        playerFlags &= ~PLAYER_FLAG_SPAWN_PROTECTED;
    }
    PLAYER_noteStep("time since damage");
    timeSinceDamage += stepTime;
    PLAYER_noteStep("death test");
    Die(1);
    PLAYER_noteStep("skeleton callback mode");
    anim.flags &= ~0x2u;
    if (currentState != nullptr) currentState(this, stepTime);
    PLAYER_noteStep("eye point");
    UpdateViewPoint(this);
    UpdateWater(this);
    PLAYER_noteStep("clock timer");
    // Uses frameTime, so slow motion does not halve it. FireHand resets it to zero on a successful
    // shot, and the clamp stops it growing without end.
    clockTimer = std::clamp(clockTimer + frameTime, 0.0f, kClockLimit);
    if (stateWord != PLAYER_STATE_DEAD) UpdateAimBend(this);
    PLAYER_noteStep("look offsets");
    if (inputLock != 0) {
        // Halves the offsets per frame, not per second: 8 becomes 1 after three locked frames, so
        // the head eases back instead of jumping.
        lookValues[0] *= 0.5f;
        lookValues[1] *= 0.5f;
    }
    BONECTRL_setAngles(&boneControl, lookValues[0], lookValues[1]);
    PLAYER_noteStep("model lighting");
    LIGHTS_lightModel(&anim.model.light, cell, inventory, 1);
    PLAYER_noteStep("CHARMODEL_update");
    if (anim.model.instance != nullptr) CHARMODEL_update(&anim.model, this, 1);
    PLAYER_noteStep("respawn tint");
    UpdateRespawnTint(this, stepTime);
    PLAYER_noteStep("look-at");
    UpdateLookAt(this, stepTime);
    PLAYER_noteStep("INVENTORY::UpdateModels");
    // Follows the character model's update, and the gun measurements below follow it in turn,
    // because they need the weapon as drawn this frame.
    if (inventory != nullptr) inventory->UpdateModels(stepTime, this);
    // Leant out past a wall's end, how far the gun as drawn points off what the crosshair covers.
    if (stateWord == PLAYER_STATE_COVER) {
        const int32_t sub = CoverSubState(this);
        if (sub == 18 || sub == 19) GAME_noteCall("PLAYER leant out, the drawn gun off the aim", DrawnGunOffAim(this));
        // Set by CoverFireStep when a shot is taken in sub-state 18 or 19, earlier than this
        // point, and reported now that the gun is in place.
        if (leanClickNoted != 0) GAME_noteCall("PLAYER's gun points off the aim", MuzzleOffAim(this));
    }
    // Cleared outside the cover test, so a shot noted just before leaving cover is not reported in
    // a later frame.
    leanClickNoted = 0;
    PLAYER_noteStep("animation clock");
    // Set again so that whatever runs after the player reads this step, even if a call above
    // changed the shared value.
    ANM_getSystem()->frameTime = stepTime;
}
