// The player's input-driven actions in their fixed order each frame: the full dispatch of the
// normal state, the reduced one of scripted moves, and the movement input (stick, crouch, cover).
#include <iterator>

#include "game/camera/camera.h"
#include "game/controls/controls.h"
#include "game/player/player.h"
#include "game/player/player_locomotion.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"

namespace {

constexpr int32_t kDispatchWeaponLowering = 10;

// Both actions of an axis held: the first (left, forward) wins, negated.
float stickAxis(int negative, int positive) {
    const float n = CONTROLS::IsActionActive(negative, 2);
    return n == 0.0f ? CONTROLS::IsActionActive(positive, 2) : -n;
}

// The look, aim and combat steps the full and reduced dispatch share.
void dispatchInputSteps(PLAYER* player) {
    if (player->dispatchLock != 0) return;
    PLAYER::CollectPickups(player);
    PLAYER::SlowMotionTrigger(player);
    PLAYER_noteStep("PLAYER::LookStep");
    PLAYER::LookStep(player);
    PLAYER::MovementInput(player);
    if (player->stateWord == PLAYER_STATE_COVER) return;
    PLAYER_noteStep("PLAYER::UpdateAimOffset");
    PLAYER::UpdateAimOffset(player);
    PLAYER_noteStep("PLAYER::EndLookIfAligned");
    PLAYER::EndLookIfAligned(player);
    PLAYER_noteStep("aim posture");
    PLAYER::UpdateAimPosture(player);
    PLAYER_noteStep("PLAYER::CombatInputStep");
    PLAYER::CombatInputStep(player);
}

bool weaponFadesArms(int32_t state) {
    return state == PLAYER_WEAPON_IDLE || state == kDispatchWeaponLowering || state == 12 || state == 13 || state == 14;
}

}  // namespace

void PLAYER::NormalState(PLAYER* player, float dt) {
    PLAYER_noteStep("PLAYER::NormalState");
    // Under normal control the gun rests once the aim-hold time runs out and the trigger brings it
    // up again before the shot.
    player->armedStance = 1;
    player->rootTime = BaseTime(player);
    const VEC3 at = player->ModelPosition();
    if (dt > 0.0f) {
        player->velocity = VEC3{(at.x - player->startPosition.x) / dt, (at.y - player->startPosition.y) / dt,
                                (at.z - player->startPosition.z) / dt};
    }
    player->startPosition = at;
    PLAYER_noteStep("PLAYER::Throw");
    Throw(player, dt);
    PLAYER_noteStep("weapon choice");
    UpdateWeaponChoice(player);
    dispatchInputSteps(player);
    PLAYER_noteStep("melee input");
    MeleeInput(player);
    ChooseIdle(player);
    TestCoverAvailable(player, dt);
    player->anim.Update(nullptr);
    FallStep(player, dt);
    PLAYER_noteStep("door step");
    DoorStep(player, dt);
    if (player->stance < std::size(player->stanceTimers)) player->stanceTimers[player->stance] += dt;
}

void PLAYER::ReducedDispatch(PLAYER* player) {
    dispatchInputSteps(player);
}

void PLAYER::ScriptedStickStep(PLAYER* player) {
    if (TurnOnTheSpotRuns(player)) return;
    float x = 0.0f;
    float y = 0.0f;
    // A free camera takes the stick for itself.
    const CAMERA* camera = CAMERA::Current();
    if (camera == nullptr || camera->controlMode != CAMERA_CONTROL_FREECAM) {
        x = stickAxis(ACTION_LEFT, ACTION_RIGHT);
        y = stickAxis(ACTION_FORWARD, ACTION_BACKWARD);
    }
    LocomotionStep(player, x, y);
    if (x != 0.0f || y != 0.0f || player->anim.base.idA == player->idleAnimation) return;
    ANIM_queueRequest(&player->anim.base.queue, player->idleAnimation, ANIM_PLAY_UNLESS_RUNNING, 0.0f, 0.1333f, 0.0f,
                      1.0f, 0.0f);
}

void PLAYER::MovementInput(PLAYER* player) {
    float x = 0.0f;
    float y = 0.0f;
    if (player->inputLock == 0) {
        x = stickAxis(ACTION_LEFT, ACTION_RIGHT);
        y = stickAxis(ACTION_FORWARD, ACTION_BACKWARD);
        UpdateAimView(player, 1);
        UpdateCameraHeight(player, player->stepTime);

        const bool free = player->wumoBlock == 0 && player->meleeState == 0;
        if (CONTROLS::IsKeyboardMode() != 0) {
            // Hold to crouch: letting go always stands up, even during a blow.
            const bool held = CONTROLS::IsActionActive(PLAYER_ACTION_CROUCH, 2) != 0.0f;
            if (player->crouched == 0 ? (held && free) : !held) ToggleCrouch(player);
        } else if (free && PLAYER_actionPressed(PLAYER_ACTION_CROUCH)) {
            ToggleCrouch(player);
        }

        // The cover button takes cover where the wall ahead allows it; a press that may take it
        // ends the step, cover taken or not.
        if (CoverButton(player)) return;
    }
    if (player->moveLock != 0) return;
    LocomotionStep(player, x, y);
    if (PLAYER::IsArmsRaised(player) != 0 || player->throwPhase != 0) {
        UpdateAimTarget(player, 0);
    }
    if (weaponFadesArms(player->weaponState) && player->aimView == 0 && HoldArmsOnAim(player) == 0) {
        SetAimAngles(player, -1.0f, -1.0f);
    }
}
