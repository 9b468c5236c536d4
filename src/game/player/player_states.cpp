// The player's state word and its switch, death by damage and by script, the dead state that
// respawns and restarts the level, and the scripted moves of scripts and cutscenes.
#include <bit>
#include <cmath>
#include <cstdio>

#include "base/sound/library.h"
#include "game/audio/game_sounds.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/collision/character_motion.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/core/ui_hooks.h"
#include "game/entities/level_selection.h"
#include "game/player/player.h"
#include "game/player/player_checkpoint.h"
#include "game/player/player_effects.h"
#include "game/player/player_steps.h"
#include "game/ragdoll/ragdoll.h"
#include "game/weapons/inventory.h"

namespace {

constexpr float kDeathDelayDamage = 8.0f;
constexpr float kDeathDelayScript = 4.0f;
constexpr float kDeathDelayOther = 0.1f;
constexpr float kAligned = 0.001f;
constexpr float kWalkTurnRate = 60.0f;
constexpr float kRunTurnRate = 99500.0f;
constexpr float kArrived2 = 1.0f;
constexpr uint32_t kBaseFlags = 0x200;
constexpr int kPlayerVoiceGroup = 4;
// A kill by script narrows the view on the body.
constexpr float kKillViewDegrees = 35.0f;

// What death and a kill by script share: the meters, mounted gun, slow motion, screen, aim and
// voice all stop.
void playerDeathCommon(PLAYER* player) {
    // Slow motion saved at a checkpoint is lost with the life.
    if (uint32_t* record = PLAYER_gameCheckpoint()) record[PLAYER_CHECKPOINT_METER] = std::bit_cast<uint32_t>(0.0f);
    GAME_STATE.playerDied = 1;
    if (player->mountedGun != 0) PLAYER::LeaveState8(player);
    if (player->slowMotion.remaining > 0.0f) SLOWMOTION::End(&player->slowMotion);
    PLAYER_screenFade(0, 1.0f, 5);
    player->aimScale = 1.0f;
    PLAYER::SetAimEnable(player, 0);
    player->spawned = 0;
    // A dead man says nothing more: his own sounds, his lines and the group of player voices end.
    SOUND_stop(player->voice, 0);
    player->voice = -1;
    SOUND_stop(player->talkVoice, 0);
    player->talkVoice = -1;
    SOUND_stopGroup(kPlayerVoiceGroup);
}

// The base slot back to the given animation, the layers cleared.
void playerResetBase(PLAYER* player, int32_t animation, float blend) {
    player->anim.base.flagsA = kBaseFlags;
    ANIM_queueRequest(&player->anim.base.queue, animation, 0, 0.0f, blend, 0.0f, 1.0f, 0.0f);
}

float playerHeadingTo(const VEC3& from, const VEC3& to) {
    return TARGET::HeadingFromVector(to.x - from.x, to.y - from.y);
}

// Starts a walk or a run when no move is active.
void playerStartMove(const VEC3& point, int32_t mode) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || player->moveMode != PLAYER_MOVE_NONE) return;
    player->moveMode = mode;
    player->moveTarget = point;
    player->moveStart = player->ModelPosition();
    player->moveStartHeading = player->heading;
    player->moveTargetHeading = playerHeadingTo(player->moveStart, point);
    player->movePhase = 0;
}

void playerEndMove(PLAYER* player) {
    player->movePhase = 0;
    player->moveMode = PLAYER_MOVE_NONE;
    PLAYER::SetMoveState(PLAYER_STATE_NORMAL);
}

float playerTurn(PLAYER* player, float rate) {
    const float turned = TARGET::TurnTowards(player->heading, player->moveTargetHeading, rate, TURN_SHORTEST);
    player->heading = std::fmod(turned, 360.0f);
    player->anim.orientation[2] = player->heading;
    return TARGET::AngleBetween(player->heading, player->moveTargetHeading);
}

}  // namespace

void PLAYER::SetMoveState(int32_t state) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    if (state < 0 || state >= PLAYER_STATE_COUNT || player->stateFunctions[state] == nullptr) {
        std::printf("player: no state %d to move to\n", state);
        return;
    }
    player->stance = PLAYER_NO_STANCE;
    if ((player->coverFlags & PLAYER_COVER_BIT) != 0) PLAYER::LeaveCover(player, state);
    // The other states run no throw step: a throw they took over would be launched only when he
    // has control again, seconds after the key and wherever he then stands.
    if (state != PLAYER_STATE_NORMAL && state != PLAYER_STATE_COVER && state != PLAYER_STATE_MOUNTED_GUN)
        PLAYER::CallOffThrow(player);
    player->stateWord = state;
    player->currentState = player->stateFunctions[state];
}

void PLAYER::Die(int32_t variant) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || player->health > 0.0f || player->stateWord == PLAYER_STATE_DEAD) return;
    PLAYER_noteStep("PLAYER::Die");
    GAME_noteCall("PLAYER dies");
    playerDeathCommon(player);
    if (variant == 1) PLAYER_playSound(player, GAME_soundName(GAME_SOUND_FATAL));
    player->bodyFlags &= ~1u;
    // The arms' second layer stops mixing in: the ragdoll takes the body from its pose.
    ANIM_endBlendSlot(&player->anim, player->anim.Layer(1));
    SetMoveState(PLAYER_STATE_DEAD);
    PLAYER_noteStep(variant == 1 ? "RAGDOLL_start 25" : "RAGDOLL_start 244");
    RAGDOLL_start(player, &player->ragdoll, RAGDOLL_MODE_ORDINARY,
                  variant == 1 ? PLAYER_ANIM_DEATH_HIT : PLAYER_ANIM_RESET_POSE, player->velocity);
    player->timeSinceSpawn = 0.0f;
    player->deathDelay = variant == 1 ? kDeathDelayDamage : kDeathDelayOther;
    if (CAMERA* camera = CAMERA::Current()) CAMERA::StartDeathView(camera);
    PLAYER::ResetAim(player);
    PLAYER_screenFade(0, 0.1f, 3);
    if (variant != 1) {
        PLAYER_screenFade(0, 0.1f, 3);
        return;
    }
    PLAYER_screenFade(0, 8.0f, 3);
    PLAYER::HolsterBoth(player);
    if (player->inventory != nullptr) player->inventory->DropProp(0.0f, 0.0f);
}

void PLAYER::Kill() {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    PLAYER_noteStep("PLAYER::Kill");
    playerDeathCommon(player);
    player->bodyFlags &= ~1u;
    ANIM_endBlendSlot(&player->anim, player->anim.Layer(1));
    player->stance = PLAYER_NO_STANCE;
    if ((player->coverFlags & PLAYER_COVER_BIT) != 0) PLAYER::LeaveCover(player, PLAYER_STATE_DEAD);
    player->stateWord = PLAYER_STATE_DEAD;
    player->currentState = player->stateFunctions[PLAYER_STATE_DEAD];
    player->nearMissCount = player->nearMissPrevious = 0;
    playerResetBase(player, player->idleAnimation, 0.1f);
    if (const CAMERA* camera = CAMERA::Current()) {
        // He looks along his heading, so facing the camera is the way from him to its eye.
        const float towards = playerHeadingTo(player->ModelPosition(), camera->eye);
        if (towards != HEADING_NONE) player->heading = std::fmod(towards, 360.0f);
        // The dead state leaves the body as it lies: the model takes the turn here or never.
        player->anim.orientation[2] = player->heading;
    }
    player->timeSinceSpawn = 0.0f;
    player->deathDelay = kDeathDelayScript;
    PLAYER::ResetAim(player);
    if (CAMERA* camera = CAMERA::Current()) CAMERA::SetFieldOfView(camera, kKillViewDegrees);
    PLAYER_screenFade(0, 0.1f, 3);
    PLAYER_screenFade(0, 4.0f, 3);
}

void PLAYER::DeadState(PLAYER* player, float dt) {
    player->timeSinceDeath += dt;
    // No HUD page stays open over the death (an open page would take the keys of the restart).
    UI_hooks().closePage();
    if (player->timeSinceDeath <= player->deathDelay) {
        player->rootTime = ANIM_getTime(&player->anim);
        // A body that went limp keeps the pose its ragdoll left when it came to rest: the
        // animation under it is the pose the ragdoll started from, and would stand him up again.
        if (player->ragdoll.stateCopy == RAGDOLL_STATE_RAGDOLL && player->ragdoll.state == RAGDOLL_STATE_NONE) return;
        // The body lies where it fell: the animation runs on the spot.
        const VEC3 at = player->ModelPosition();
        player->anim.Update(nullptr);
        player->SetModelPosition(at);
        return;
    }
    PLAYER_noteStep("respawn");
    // His body leaves where it lay for the restart's place before the level loads again.
    GAME_noteCall("PLAYER respawns");
    // The death's fade to black is taken out again as the level comes back, else every frame
    // after the restart, the pause page's too, would stay black.
    PLAYER_screenFade(0, 1.0f, 5);
    // The body's ragdoll slot goes back to the level for whoever dies next.
    if (player->ragdoll.slot >= 0) RAGDOLL_release(&player->ragdoll);
    // Nor does the next life's body lie still as this one did.
    player->ragdoll.stateCopy = RAGDOLL_STATE_NONE;
    ResetInventory(player);
    ANIM_resetRoot(&player->anim);
    // A restart cuts whatever the base slot was fading to, and a wait for its end, so the reset
    // pose is what the body shows.
    ResetBaseSlot(player, PLAYER_ANIM_RESET_POSE, 0.0001f);
    player->SetModelPosition(player->restartPosition);
    player->boneControlAngle = 50.0f;
    BONECTRL_setStrength(&player->boneControl, player->boneControlAngle);
    player->lookValues[0] = player->lookValues[1] = 0.0f;
    player->bodyFlags |= 1u;
    GAME_STATE.playerDied = 0;
    player->timeSinceDeath = 0.0f;
    player->timeSinceSpawn = 0.0f;
    StartRespawnTint(player);
    ResetRuntimeState(player);
    PLAYER_noteStep("CAMERA player mode");
    if (CAMERA* camera = CAMERA::Current()) CAMERA::SetPlayerMode(camera);
    player->timeSinceDeath = PLAYER_TIME_SINCE_DEATH_RESPAWNED;
    CELL_ENTITY::SetCell(player, CELL::FindCellContaining(player->restartPosition));
    ResetMotionHead(player);
    // The level loads again from the checkpoint's section.
    const GAMEINST* instance = GAME_STATE.instance;
    const int32_t section = instance != nullptr && instance->saveRecord != nullptr
                                ? static_cast<int32_t>(instance->saveRecord[1])
                                : LEVEL::StartPoint();
    PLAYER_noteStep("LEVEL restart from checkpoint");
    LEVEL::RequestStart(section, LEVEL_MODE_CHECKPOINT_RESTART);
}

void PLAYER::RunTo(const VEC3& point) {
    playerStartMove(point, PLAYER_MOVE_RUN);
}

void PLAYER::WalkTo(const VEC3& point) {
    playerStartMove(point, PLAYER_MOVE_WALK);
}

void PLAYER::TurnInPlace(const VEC3& point, int32_t snap) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || player->moveMode != PLAYER_MOVE_NONE) return;
    player->moveMode = PLAYER_MOVE_TURN;
    player->moveTarget = point;
    player->moveStart = player->ModelPosition();
    player->moveTargetHeading = playerHeadingTo(player->moveStart, point);
    if (snap != 0 && TARGET::AngleBetween(player->heading, player->moveTargetHeading) > kAligned) {
        player->heading = std::fmod(player->moveTargetHeading, 360.0f);
        player->anim.orientation[2] = player->heading;
        playerEndMove(player);
    }
}

void PLAYER::AnimMoveTo(PLAYER* player, int32_t animation) {
    if (player == nullptr || player->moveMode != PLAYER_MOVE_NONE) return;
    // The arms' layers stop fading too: the scripted animation takes the whole body at once.
    for (int layer = 0; layer < 2; ++layer) ANIM_endBlendSlot(&player->anim, player->anim.Layer(layer));
    ANIM_endBlend(&player->anim);
    ResetBaseSlot(player, animation, 0.1333f);
    player->moveMode = PLAYER_MOVE_ANIMATED;
    player->moveStart = player->ModelPosition();
    player->moveStartHeading = player->heading;
    player->moveTargetHeading = playerHeadingTo(player->moveStart, player->moveTarget);
    player->movePhase = 0;
}

void PLAYER::ReturnToIdleAnim(PLAYER* player) {
    ANIMSLOT& base = player->anim.base;
    ANIM_endBlendSlot(&player->anim, player->anim.Layer(1));
    base.flagsA = kBaseFlags;
    const int32_t idle = player->idleAnimation;
    if (base.idA == idle) return;
    // Already on its way in and not yet over, or the one asked for last: asking again would
    // restart its fade.
    if (base.idB == idle && base.incoming != nullptr && !ANIMCTRL_isFinished(base.incoming)) return;
    if (ANIM_lastRequestId(&base.queue) == idle) return;
    ANIM_queueRequest(&base.queue, idle, 0, 0.0f, 0.0001f, 0.0f, 1.0f, 0.0f);
}

void PLAYER::ResetBaseSlot(PLAYER* player, int32_t animation, float blend) {
    ANIM_playBase(&player->anim, animation, ANIM_PLAY_RESTART, 0.0f, blend, 0.0f, 1.0f, 0.0f);
}

void PLAYER::CutsceneState(PLAYER* player, float) {
    PLAYER_noteStep("PLAYER::CutsceneState");
    // The cutscene's commands move and animate the body; no input reaches it, and it plays
    // where they put it.
    const VEC3 at = player->ModelPosition();
    player->anim.Update(nullptr);
    player->SetModelPosition(at);
}

void PLAYER::ScriptedState(PLAYER* player, float dt) {
    if (player->mountedGun != 0) PLAYER::LeaveState8(player);
    if (player->slowMotion.remaining > 0.0f) SLOWMOTION::Reset(&player->slowMotion);
    switch (player->moveMode) {
        case PLAYER_MOVE_WALK:
        case PLAYER_MOVE_RUN: {
            const bool walk = player->moveMode == PLAYER_MOVE_WALK;
            if (player->movePhase == 0) {
                if (playerTurn(player, walk ? kWalkTurnRate : kRunTurnRate) <= kAligned) {
                    ANIM_queueRequest(&player->anim.base.queue, walk ? PLAYER_ANIM_WALK : PLAYER_ANIM_RUN,
                                      ANIM_PLAY_UNLESS_RUNNING, 0.0f, 0.15f, 0.0f, 1.0f, 0.0f);
                    player->movePhase = walk ? 1 : 2;
                }
                break;
            }
            const VEC3 at = player->ModelPosition();
            const float dx = player->moveTarget.x - at.x, dy = player->moveTarget.y - at.y;
            if (dx * dx + dy * dy < kArrived2) {
                ANIM_queueRequest(&player->anim.base.queue, player->idleAnimation, 0, 0.0f, 0.15f, 0.0f, 1.0f, 0.0f);
                playerEndMove(player);
            }
            break;
        }
        case PLAYER_MOVE_STICK: ScriptedStickStep(player); break;
        case PLAYER_MOVE_TURN:
            if (playerTurn(player, kWalkTurnRate) <= kAligned) playerEndMove(player);
            break;
        case PLAYER_MOVE_ANIMATED:
            if (player->anim.base.incoming == nullptr && ANIM_isFinished(&player->anim)) {
                player->moveMode = PLAYER_MOVE_NONE;
                player->stance = PLAYER_NO_STANCE;
                playerEndMove(player);
            }
            break;
        default: break;
    }
    player->rootTime = ANIM_getTime(&player->anim);
    if (player->moveMode == PLAYER_MOVE_REDUCED) ReducedDispatch(player);
    // The scripted gait carries the body on its animation; the ground and the walls hold it.
    player->anim.Update(nullptr);
    FallStep(player, dt);
    CELL_ENTITY::MoveToCell(player, player->ModelPosition());
}
