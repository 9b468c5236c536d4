// The player's gaits: the stick becomes standing, walking, running, strafing or stepping back, each
// on the base slot at a speed that follows the stick, with the feet kept in step when one gait
// turns into another; the body turns towards the travel; standing still long enough fidgets.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/maths/random.h"
#include "game/camera/camera.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_bones.h"
#include "game/collision/shape_query.h"
#include "game/controls/controls.h"
#include "game/core/constants.h"
#include "game/npc/npc_board.h"
#include "game/player/player.h"
#include "game/player/player_locomotion.h"
#include "game/player/player_pose_sets.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/player/slow_motion.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

// The manned gun's view anchor stands this far above the feet, and this far ahead of the stand
// point along the gun's rest heading: the eye, half a unit behind the anchor, then stands out over
// the barrel, ahead of the gunner's body and of the arms he raises to fire, whichever way the gun
// turns. Over the stand point itself his back and arms would fill the aim.
constexpr float kMountedAnchorHeight = 1.0f;
constexpr float kMountedAnchorAhead = 1.0f;
constexpr int32_t kGaitWeaponReady = PLAYER_WEAPON_IDLE;
constexpr int32_t kGaitWeaponLowering = 10;
// StandingStep must add up more than this much idle time before a fidget starts.
constexpr float kFidgetAfter = 2.0f;
constexpr int32_t kFidgetBone = 18;
constexpr float kFidgetSpace = 0.5f;
constexpr uint32_t kFidgetSpaceMask = 0xFE;
constexpr int32_t kFidgetA = 2;
// Turn-on-the-spot animations: standing, standing two-handed, crouched, crouched two-handed,
// right then left.
constexpr int32_t kTurnAnimations[4][2] = {{203, 204}, {205, 206}, {217, 218}, {219, 220}};

// The fidget played last, shared by every player (B 0, C 1, A 2).
int32_t g_lastFidget = kFidgetA;

bool weaponBusy(const PLAYER* player) {
    return player->weaponState != kGaitWeaponReady && player->weaponState != kGaitWeaponLowering;
}

// What the base slot shows now: the incoming animation while a blend runs.
int32_t baseCurrent(const PLAYER* player) {
    return player->anim.base.idB != -1 ? player->anim.base.idB : player->anim.base.idA;
}

bool baseHasController(const PLAYER* player) {
    return player->anim.base.current != nullptr || player->anim.base.incoming != nullptr;
}

// Current, coming in, or waiting in the slot's queue.
bool basePlaysOrQueued(const PLAYER* player, int32_t id) {
    const ANIMSLOT& slot = player->anim.base;
    if (slot.idA == id || slot.idB == id) return true;
    const ANIM_REQUEST_RING& queue = slot.queue;
    // Only the newest request is looked at, the one just behind the write index. Adding the ring
    // size before the modulo keeps the index in range: with write at 0 it reads the last entry.
    return queue.read != queue.write &&
           queue.entries[(queue.write + ANIM_REQUEST_RING_SIZE - 1) % ANIM_REQUEST_RING_SIZE].id == id;
}

// Duplicates are allowed, so a caller that must not restart a running animation has to compare ids
// first.
void playOnBase(PLAYER* player, int32_t id, float blend, float startFrame) {
    ANIM_playBase(&player->anim, id, ANIM_PLAY_EMPTY_QUEUE | ANIM_PLAY_ALLOW_DUPLICATE, 0.0f, blend, 0.0f, 1.0f,
                  startFrame);
}

// The frame of the new gait that keeps the step: the old gait's phase times the new one's length.
float matchPhase(float time, float fromLength, float toLength) {
    // Half way through a gait of length 0.6 (time 0.3), a new gait of length 1.0 starts at 0.5. A
    // length of 0 starts it at the beginning.
    return fromLength > 0.0f ? time / fromLength * toLength : 0.0f;
}

float wrapHeading(float heading) {
    // fmod keeps the sign of its input, so -30 stays -30 and needs the extra turn to become 330;
    // 725 gives 5 directly.
    const float h = std::fmod(heading, 360.0f);
    return h < 0.0f ? h + 360.0f : h;
}

// The heading the camera looks along; 0 without a camera or for one that does not steer, and
// HEADING_NONE for a camera that has not been placed yet (it looks nowhere).
float cameraViewHeading() {
    const CAMERA* camera = CAMERA::Current();
    if (camera == nullptr || (camera->cameraFlags & CAMERA_FLAG_NO_STEER) != 0) return 0.0f;
    return TARGET::HeadingFromVector(camera->lookAt.x - camera->eye.x, camera->lookAt.y - camera->eye.y);
}

bool inventoryHoldsAWeapon(const PLAYER* player) {
    if (player->inventory == nullptr) return false;
    for (int slot = 0; slot < 3; ++slot) {
        if (player->inventory->GetSlot(slot) != nullptr) return true;
    }
    return false;
}

// A run or walk that starts from standing takes the body from a turn on the spot still under
// way: the turn's target is let go, or the look step would keep pulling the body back towards it
// against the stick's own turn, and the two would settle half way, the body off the way he is
// pushed for as long as he moves.
void endTurnOnTheSpot(PLAYER* player) {
    // Bit 0 of lookFlags marks the turn under way; without it the look target is left as it is.
    if ((player->lookFlags & 0x1u) == 0) return;
    player->lookFlags &= ~0x3u;
    player->lookHeading = HEADING_NONE;
    player->lookRate = 0.0f;
    player->idleTurnTimer = 0.0f;
}

}  // namespace

// StandingStep rolls for B or C only when the last fidget was A, so setting 0 or 1 here makes the
// next one A.
void PLAYER_setLastFidget(int32_t index) {
    g_lastFidget = index;
}

int32_t PLAYER_lastFidget() {
    return g_lastFidget;
}

// The current controller is asked before the incoming one; with neither the time is 0.
float PLAYER::BaseTime(PLAYER* player) {
    ANIMSLOT& slot = player->anim.base;
    if (slot.current != nullptr) return slot.current->GetTime();
    if (slot.incoming != nullptr) return slot.incoming->GetTime();
    return 0.0f;
}

void PLAYER::SetStance(PLAYER* player, uint16_t value) {
    // Setting the same stance again must change nothing, or its timer would restart on each step.
    // On a real change only the new stance's timer is zeroed; the others keep their last count.
    if (value == player->stance) return;
    player->previousStance = player->stance;
    player->stance = value;
    if (value < std::size(player->stanceTimers)) player->stanceTimers[value] = 0.0f;
}

// Stores the stick, then offers the step to fall, scripted control, melee, run, strafe and walk in
// that order. The first to take it ends the step, and if none does ResetStance brings the player
// to a stand.
void PLAYER::LocomotionStep(PLAYER* player, float x, float y) {
    const float dt = player->stepTime;
    // With the walk action each axis is at most 0.5, so the squared magnitude is at most 0.25 +
    // 0.25 = 0.5, too little for RunStep.
    if (CONTROLS::IsActionActive(PLAYER_ACTION_WALK, 2) != 0.0f) {
        x = std::clamp(x, -0.5f, 0.5f);
        y = std::clamp(y, -0.5f, 0.5f);
    }
    player->moveX = x;
    player->moveY = y;
    const float heading = TARGET::HeadingFromVector(x, -y);
    player->stickHeading = heading == HEADING_NONE ? 0.0f : heading;
    // This is the squared length and every gait threshold is measured against it: a stick pushed
    // half way along one axis counts as 0.25, and a full diagonal can reach 2.
    float m = x * x + y * y;
    // Pulled back with the weapon not ready, 0.91 lies just under the 0.92 a run needs to go on,
    // so a run ends. It still meets StrafeStep's 0.91 test for the busy step back.
    if (player->weaponState != kGaitWeaponReady && player->stickHeading > 100.0f && player->stickHeading < 260.0f) {
        m = std::clamp(m, 0.0f, 0.91f);
    }
    // Water's 0.98 is below the 0.99 that starts a run but above the 0.92 that keeps one, so a run
    // already under way carries on. The aim view's 0.91 stops both.
    if (player->inWater != 0) m = std::clamp(m, 0.0f, 0.98f);
    if (player->aimView != 0) m = std::clamp(m, 0.0f, 0.91f);
    player->stickMagnitude = m;

    // A fall or landing owns the base slot; a gait started now would replace its animation.
    if (FallAnimationStep(player, dt) != 0) return;
    if (player->scriptedControl != 0) {
        ResetStance(player);
        return;
    }
    if (player->meleeState != 0) {
        PLAYER::UpdateMelee(player);
        return;
    }
    if (RunStep(player, dt) != 0) return;
    if (player->stance == PLAYER_STANCE_RUNNING) player->stanceTimers[6] += dt;
    // Strafing is asked before walking because WalkStep does not look at the stick's direction and
    // would take the side and back steps for itself.
    if (StrafeStep(player, dt) != 0) return;
    if (WalkStep(player, dt) != 0) return;
    ResetStance(player);
}

int PLAYER::RunStep(PLAYER* player, float dt) {
    if (player->crouched != 0) return 0;
    const float m = player->stickMagnitude;
    // A run starts at 0.99 but holds down to 0.92, so a stick wavering near full does not flip
    // between gaits. wumoStarted blocks only the start, not a run in progress.
    if (player->stance == PLAYER_STANCE_RUNNING) {
        if (m < 0.92f) return 0;
    } else if (m < 0.99f || player->wumoStarted != 0) {
        return 0;
    }
    const uint16_t* anims = player->stanceAnims;
    int32_t run = anims[PLAYER_STANCE_RUN];
    // An id of 0 means the stance set has no busy run, and the plain one stays. Full gaitBlend
    // skips the easing from half speed. The near-miss run below is tested last and so wins over
    // both.
    if (anims[PLAYER_STANCE_BUSY_RUN] != 0 && weaponBusy(player)) {
        run = anims[PLAYER_STANCE_BUSY_RUN];
        player->gaitBlend = 1.0f;
    }
    if (PLAYER::UpdateNearMissCount(player) != 0) run = anims[PLAYER_STANCE_ALT_RUN];

    const int32_t current = baseCurrent(player);
    if (current == run) {
        // The speed climbs from 0.5 to 1.0 as gaitBlend goes from 0 to 1 at 2 per second, in half
        // a second; a gaitBlend of 0.5 gives 0.75.
        player->gaitBlend = std::fmin(player->gaitBlend + 2.0f * dt, 1.0f);
        ANIM_setSpeed(&player->anim, player->gaitBlend * 0.5f + 0.5f);
    }
    player->idleTime = 0.0f;
    // A reload run through does not bring the close view back once it ends.
    player->aimResume = 0;
    // Stands only where BodyTurn returns early; otherwise BodyTurn works out its own rate and
    // overwrites this one.
    player->turnRate = 1800.0f;
    // The right id is not enough: with no controller on the slot nothing is running, so the run is
    // started again.
    if (current != run || !baseHasController(player)) {
        float blend = player->stance == PLAYER_STANCE_STRAFING && player->stanceTimers[3] >= 0.1f ? 0.1333f : 0.0667f;
        float start = 0.0f;
        const float time = BaseTime(player);
        if (current == anims[PLAYER_STANCE_WALK] || current == anims[PLAYER_STANCE_ALT_WALK]) {
            start = matchPhase(time, player->walkLength, player->runLength);
            // Coming from a walk, the run begins its easing at the bottom.
            player->gaitBlend = 0.0f;
        } else if (current == anims[PLAYER_STANCE_BUSY_RUN] || current == anims[PLAYER_STANCE_FURTHER_RUN]) {
            // Both runs share one length, so the phase carries over unchanged.
            start = matchPhase(time, player->runLength, player->runLength);
            blend = 0.1333f;
        } else if (current == anims[PLAYER_STANCE_ALT_RUN]) {
            start = matchPhase(time, player->runLength, player->runLength);
            blend = 0.5333f;
        }
        if (player->stance == PLAYER_STANCE_STANDING) {
            player->heading = wrapHeading(player->heading);
            endTurnOnTheSpot(player);
        }
        playOnBase(player, run, blend, start);
        ChoosePoseSet(player, 3);
        SetStance(player, PLAYER_STANCE_RUNNING);
        player->moveTargetWord = 0;
        // The run is heard: a sensory event of kind 1 at the player for the NPCs.
        PLAYER_noteStep("NPC_postStimulus");
        const VEC3 at = player->ModelPosition();
        // Posted only when a run animation is started, not on every running step.
        NPC_postStimulus(at, 1, 1, at);
    }
    // Has to come after SetStance, since BodyTurn leaves the heading alone while the stance is
    // still standing.
    BodyTurn(player, player->moveX, player->moveY);
    return 1;
}

int PLAYER::WalkStep(PLAYER* player, float dt) {
    const float m = player->stickMagnitude;
    if (m <= (player->stance == PLAYER_STANCE_WALKING ? 0.1f : 0.05f)) return 0;
    const uint16_t* anims = player->stanceAnims;
    const int32_t walk =
        PLAYER::UpdateNearMissCount(player) != 0 ? anims[PLAYER_STANCE_ALT_WALK] : anims[PLAYER_STANCE_WALK];
    const int32_t current = baseCurrent(player);
    if (current == walk) {
        const bool water = player->inWater != 0;
        // On land the walk is at full pace after half a second, in water after about 1.8. On land
        // a gaitBlend of 0.5 gives (0.375 + 0.25) * 1.1 = 0.6875; the range is 0.275 to 1.1.
        player->gaitBlend = std::fmin(player->gaitBlend + dt * (water ? 0.55f : 2.0f), 1.0f);
        const float g = player->gaitBlend;
        const float speed =
            water ? (g * 0.5f + 0.5f) * (player->crouched != 0 ? 0.6f : 1.15f) : (g * 0.75f + 0.25f) * 1.1f;
        ANIM_setSpeed(&player->anim, speed);
    }
    // Giving up here sends LocomotionStep on to ResetStance, which also clears motionBlend, so the
    // block does not outlast the step by itself.
    if (player->wumoStarted != 0 || player->motionBlend >= 0.5f) return 0;
    player->turnRate = 360.0f;
    if (current != walk) {
        if (player->stance == PLAYER_STANCE_STANDING) endTurnOnTheSpot(player);
        float start = 0.0f;
        const float time = BaseTime(player);
        // Only the plain run and the alternate walk hand their phase on; from any other animation
        // the walk starts at frame 0.
        if (current == anims[PLAYER_STANCE_RUN]) {
            start = matchPhase(time, player->runLength, player->walkLength);
        } else if (current == anims[PLAYER_STANCE_ALT_WALK]) {
            start = matchPhase(time, player->walkLength, player->walkLength);
        }
        playOnBase(player, walk, 0.1333f, start);
        SetStance(player, PLAYER_STANCE_WALKING);
        ChoosePoseSet(player, 1);
        player->walkTimeScale = 1.0f;
    }
    BodyTurn(player, player->moveX, player->moveY);
    return 1;
}

// Steps sideways or back while the body goes on facing along the camera's view. It returns 0 for
// directions that belong to WalkStep, so the order of the tests below decides which gait a stick
// direction gets.
int PLAYER::StrafeStep(PLAYER* player, float dt) {
    const float m = player->stickMagnitude;
    if (m <= (player->stance == PLAYER_STANCE_STRAFING ? 0.1f : 0.05f)) return 0;
    const uint16_t* anims = player->stanceAnims;
    const bool alternate = PLAYER::UpdateNearMissCount(player) != 0;
    const int32_t sideA = anims[alternate ? PLAYER_STANCE_ALT_SIDE_A : PLAYER_STANCE_SIDE_A];
    const int32_t sideB = anims[alternate ? PLAYER_STANCE_ALT_SIDE_B : PLAYER_STANCE_SIDE_B];
    int32_t back = anims[alternate ? PLAYER_STANCE_ALT_BACK : PLAYER_STANCE_BACK];
    const bool busy = weaponBusy(player);
    if (busy && m >= 0.91f) back = anims[PLAYER_STANCE_BUSY_BACK];

    const float h = player->stickHeading;
    const float view = cameraViewHeading();
    // travel is the stick's direction in the world and a is that direction as seen from the body.
    // With the stick at 180, the view at 90 and the body at 90, travel is 270 and a is 180,
    // straight behind him. Without a view the body's own heading stands in, and a equals h.
    const float travel = wrapHeading(h + (view == HEADING_NONE ? player->heading : view));
    const float a = wrapHeading(travel - player->heading);
    const bool notWalking = player->stance != PLAYER_STANCE_WALKING;
    // A full push sideways is no side step, except when crouched with a busy weapon.
    const bool slow = m < 0.99f || (player->crouched != 0 && busy);
    int32_t chosen = -1;
    float blend = 0.1f;
    float turnX = 0.0f;
    // A walk under way is not broken into side steps; notWalking leaves it to WalkStep.
    if (notWalking && h > 70.0f && h < 100.0f && slow) {
        chosen = sideA;
    } else if (notWalking && h > 260.0f && h < 290.0f && slow) {
        chosen = sideB;
        blend = 0.1333f;
    } else if (h < 70.0f || h > 290.0f) {
        return 0;
    } else if (notWalking && a >= 90.0f && a <= 270.0f && m < 0.99f) {
        chosen = back;
        blend = 0.1333f;
        // The body leans a little against the sideways push while backing; 0.35 against a forward
        // 1 limits that to about 19 degrees.
        turnX = -std::clamp(player->moveX, -0.35f, 0.35f);
    } else if (busy && (player->inventory == nullptr || player->inventory->IsReloading(1) == 0)) {
        chosen = back;
    } else {
        return 0;
    }
    if (baseCurrent(player) != chosen) playOnBase(player, chosen, blend, 0.0f);
    SetStance(player, PLAYER_STANCE_STRAFING);
    // Reaches normal speed at the run threshold: 0.99 * 0.50505 + 0.5 is 1.0, while 0.5 gives
    // about 0.75.
    float speed = m * 0.50505f + 0.5f;
    if (player->inWater != 0) {
        player->gaitBlend = std::fmin(player->gaitBlend + dt, 1.0f);
        speed = (player->gaitBlend * 0.5f + 0.5f) * (chosen == sideA ? 0.5f : 0.6f);
    }
    ANIM_setSpeed(&player->anim, speed);
    // A y of -1 is a stick pushed forward, so BodyTurn turns the body towards the view and not
    // towards the travel.
    BodyTurn(player, turnX, -1.0f);
    return 1;
}

// Ends whatever gait was playing by blending into the idle, longest after a run. StandingStep runs
// only once the stance is already standing, so it starts on the following step at the earliest.
void PLAYER::ResetStance(PLAYER* player) {
    player->turnRate = 0.0f;
    player->gaitBlend = 0.0f;
    player->motionBlend = 0.0f;
    float blend = 0.1f;
    switch (player->stance) {
        case PLAYER_STANCE_STANDING: StandingStep(player); return;
        case PLAYER_STANCE_RUNNING: blend = 0.3333f; break;
        case PLAYER_STANCE_WALKING:
            if (player->weaponLowered != 0) {
                player->heading = wrapHeading(player->heading);
                ChoosePoseSet(player, 0);
            }
            break;
        case PLAYER_STANCE_STRAFING: blend = 0.1333f; break;
        default: break;
    }
    playOnBase(player, player->idleAnimation, blend, 0.0f);
    SetStance(player, PLAYER_STANCE_STANDING);
}

bool PLAYER::TurnOnTheSpotRuns(const PLAYER* player) {
    // While a blend is running the turn does not count yet, even if its animation is the one
    // coming in.
    if (player->anim.base.blend != nullptr) return false;
    const int32_t current = baseCurrent(player);
    for (const auto& pair : kTurnAnimations) {
        if (current == pair[0] || current == pair[1]) return true;
    }
    return false;
}

// Counts how long the player has stood undisturbed. Up to kFidgetAfter it keeps the idle playing,
// past that it plays fidgets one after another until the idle time is reset.
void PLAYER::StandingStep(PLAYER* player) {
    if (player->wumoStarted != 0 || (player->lookFlags & 1u) != 0 || player->inWater != 0) return;
    // With no weapon out the flag has to go: left set, it would hold idleTime at 0 and stop the
    // idle from being requested below.
    if (player->holstered != 0 || !inventoryHoldsAWeapon(player)) player->weaponLowered = 0;
    const int32_t current = baseCurrent(player);
    if (TurnOnTheSpotRuns(player)) {
        // Drops the saved fidget place, so it is not put back after the turn.
        player->fidgetMoved = 0;
        return;
    }
    if (player->stickMagnitude > 0.05f) {
        player->idleTime = 0.0f;
    } else if (PLAYER::IsArmsRaised(player) == 0 && player->weaponLowered == 0) {
        player->idleTime += player->stepTime;
    } else {
        player->idleTime = 0.0f;
    }

    if (player->idleTime <= kFidgetAfter) {
        ChoosePoseSet(player, 0);
        const uint32_t misses = player->nearMissCount;
        // A fallen near-miss count eases back to the idle slowly. The count is stored before the
        // return below, so one drop is seen only once.
        const float blend = misses < player->nearMissLooked ? 0.55f : 0.15f;
        player->nearMissLooked = misses;
        if (basePlaysOrQueued(player, player->idleAnimation) || player->weaponLowered != 0) return;
        playOnBase(player, player->idleAnimation, blend, 0.0f);
        return;
    }

    const bool fidgetCurrent =
        current == player->fidgets[0] || current == player->fidgets[1] || current == player->fidgets[2];
    // A fidget that has finished blending in is left to play; past this point a new one is always
    // chosen.
    if (fidgetCurrent && player->anim.base.blend == nullptr) {
        ChoosePoseSet(player, 0);
        return;
    }
    // The body returns to the place saved on an earlier pass before the place is saved afresh
    // below, so a chain of fidgets starts from the same spot.
    if (player->fidgetMoved != 0) player->SetModelPosition(player->fidgetSavedPosition);
    float blend = 0.15f;
    bool fidgetQueued = fidgetCurrent;
    for (uint16_t fidget : player->fidgets) fidgetQueued = fidgetQueued || basePlaysOrQueued(player, fidget);
    if (fidgetQueued) {
        player->fidgetSavedPosition = player->ModelPosition();
        player->fidgetMoved = 1;
        // One fidget following another cuts over almost at once, where the first one blends in
        // from the idle.
        blend = 0.000001f;
    }
    // After A, a roll of 0 gives B, 1 gives C and 2 to 5 give A again. B and C also need the
    // sphere query around the bone to find nothing; otherwise A is played. After B or C it is A
    // whatever the roll.
    const uint32_t r = RAND_next() % 6u;
    int32_t index = kFidgetA;
    if (g_lastFidget >= kFidgetA && r <= 1u) {
        VEC3 bone{};
        ANIM_getBoneWorldPos(&player->anim, kFidgetBone, &bone);
        CELL_ENTITY* touched = player;
        if (!WORLD_querySphere(bone, kFidgetSpace, player->cell, kFidgetSpaceMask, 0, 1, 1, &touched, 1)) {
            index = static_cast<int32_t>(r);
        }
    }
    // The array holds A first, so the index is shifted: A (2) reads entry 0, B (0) entry 1 and C
    // (1) entry 2.
    const int32_t fidget = player->fidgets[index == kFidgetA ? 0 : index + 1];
    playOnBase(player, fidget, blend, 0.0f);
    g_lastFidget = index;
    ChoosePoseSet(player, 0);
}

void PLAYER::BodyTurn(PLAYER* player, float x, float y) {
    player->turnInput[0] = x;
    player->turnInput[1] = y;
    const float stick = TARGET::HeadingFromVector(x, -y);
    const float view = cameraViewHeading();
    // Until the camera has a view the stick has nothing to be taken against: the body keeps its
    // heading.
    if (view == HEADING_NONE) return;
    const float target = wrapHeading((stick == HEADING_NONE ? 0.0f : stick) + view);
    player->turnTargetHeading = target;
    // The input and the target heading are already stored, so they are up to date even when the
    // body does not turn.
    if (player->stance == PLAYER_STANCE_STANDING || player->motionBlend >= 0.5f) return;
    // The rate grows with the square of the angle: 180 degrees off gives 3600, 90 gives 900 and 10
    // only about 11, each times turnFactor. The turn is quick when far off and settles softly.
    const float d = TARGET::AngleBetween(player->heading, target) / 180.0f;
    player->turnRate = d * d * 3600.0f * player->turnFactor;
    const float turned = TARGET::TurnTowards(player->heading, target, player->turnRate, TURN_SHORTEST);
    player->heading = std::fmod(turned, 360.0f);
    player->anim.orientation[2] = player->heading;
}

// Sets up a turn by a positive angle to one side. One correction is enough for angles up to 360:
// from 350, 90 to the right gives 440 and so 80; from 30, 90 to the left gives -60 and so 300.
void PLAYER::TurnOnTheSpot(PLAYER* player, float angle, int right) {
    player->idleTurnOffset = right != 0 ? angle : -angle;
    float target = 0.0f;
    if (right != 0) {
        target = player->heading + angle;
        if (target > 360.0f) target -= 360.0f;
    } else {
        target = player->heading - angle;
        if (target < 0.0f) target += 360.0f;
    }
    float rate = player->poseSet.quarterTurnRate;
    // Twice the rate lets a half turn take as long as a quarter turn. Only exactly 180 qualifies.
    if (angle == 180.0f) rate *= 2.0f;
    // The row follows the table's order: crouched adds 2, a usable weapon adds 1. Crouched with a
    // weapon and turning left is row 3, column 1, animation 220.
    const int row = (player->crouched != 0 ? 2 : 0) + (PLAYER_canUseWeapon(player) != 0 ? 1 : 0);
    const float blend = player->crouched != 0 ? 0.0334f : 0.03f;
    ANIM_playBase(&player->anim, kTurnAnimations[row][right != 0 ? 0 : 1],
                  ANIM_PLAY_EMPTY_QUEUE | ANIM_PLAY_ALLOW_DUPLICATE, 0.0f, blend, 0.0f, 1.0f, 0.0f);
    player->anim.base.flagsA = player->anim.base.flagsB = 512;
    player->lookHeading = target;
    player->lookRate = rate;
    // Both sides set bits 0 and 3 and clear 4 to 6. Bits 1 and 2 tell them apart: set for right,
    // cleared for left.
    if (right != 0) {
        player->lookFlags = (player->lookFlags | 0xFu) & ~0x70u;
    } else {
        player->lookFlags = (player->lookFlags | 0x9u) & ~0x76u;
    }
    // Called after target, rate and flags are all set, so the turn is taken up in this same step.
    LookStep(player);
}

void PLAYER::ToggleCrouch(PLAYER* player) {
    // Flipped first, because the branch below goes by the new value.
    player->crouched = player->crouched != 0 ? 0 : 1;
    ChooseIdle(player);
    playOnBase(player, player->idleAnimation, 0.05f, 0.0f);
    player->anim.base.flagsA = player->anim.base.flagsB = 512;
    player->aimResume = 0;
    player->holdMode = 255;
    // Crouched, he leaves no footprints and makes no footstep sounds. Standing up sets both flags
    // again, whatever they were before the crouch.
    if (player->crouched == 0) {
        player->anim.flags |= CHARANIM_FOOTPRINTS | CHARANIM_FOOTSTEP_SOUNDS;
        StandingStanceSet(player);
    } else {
        player->anim.flags &= ~(CHARANIM_FOOTPRINTS | CHARANIM_FOOTSTEP_SOUNDS);
        CrouchedStanceSet(player);
    }
}

void PLAYER::UpdateCameraHeight(PLAYER* player, float dt) {
    float leanTarget = 0.0f;
    float heightTarget = player->eyeHeight;
    if (player->mountedGun != 0) {
        // Put straight on the targets, so the springs below find no gap to close and the view does
        // not glide while he mans the gun.
        player->cameraLean = 0.0f;
        player->cameraHeight = player->eyeHeight;
    } else if (player->crouched != 0) {
        const bool moving = player->stance != PLAYER_STANCE_STANDING;
        // Crouched and still, the view sinks by about 0.6 and leans; moving, it sinks by only 0.18
        // without a lean.
        leanTarget = moving ? 0.0f : -0.1f;
        heightTarget = player->eyeHeight - (moving ? 0.18f : 0.595452f);
    }
    player->cameraLean = CameraOffsetSpring(player->cameraLean, leanTarget, dt);
    player->cameraHeight = CameraOffsetSpring(player->cameraHeight, heightTarget, dt);
}

float PLAYER::CameraOffsetSpring(float v, float target, float dt) {
    // Closes 6 * dt * (1 + dt) of the gap in each step: from 1 towards 0 with a dt of 0.1, 0.66 of
    // it goes and 0.34 is left. At the target the value stays put.
    return v - ((v - target) * 6.0f - (target - v) * dt * 6.0f) * dt;
}

VEC3 PLAYER::CameraAnchor(const PLAYER* player) {
    const VEC3 at = player->ModelPosition();
    // Manned, the view hangs over the gun, a metre above the feet whatever the body's crouch does
    // to it.
    if (player->mountedGun != 0 && player->mountedEntity != nullptr) {
        // Heading 0 points along +y, hence sine for x and cosine for y: a rest heading of 90 moves
        // the anchor one unit towards +x.
        const float rest = player->gunRestHeading * CAMERA_DEGREES_TO_RADIANS;
        return VEC3{player->gunStand.x + std::sin(rest) * kMountedAnchorAhead,
                    player->gunStand.y + std::cos(rest) * kMountedAnchorAhead,
                    at.z - player->footOffset + kMountedAnchorHeight};
    }
    // The model position lies footOffset above the feet, while cameraHeight is measured from the
    // feet.
    return VEC3{at.x, at.y, at.z - player->footOffset + player->cameraHeight};
}

void PLAYER::SlowMotionTrigger(PLAYER* player) {
    // The meter's full value and the run's length are the kill rack's constants.
    const float full = CONSTANTS.fullCount;
    // A full value of 0 or less turns the trigger off, and the test guards the division after it.
    if (full <= 0.0f || SLOWMOTION_meter() / full < 1.0f) return;
    if (!PLAYER_actionPressed(PLAYER_ACTION_SLOW_MOTION)) return;
    PLAYER_noteStep("SLOWMOTION::Start");
    SLOWMOTION::Start(&player->slowMotion, CONSTANTS.primaryTimer);
    // Cuts off any surplus: a meter at 13 with a full value of 10 starts its run at 10.
    SLOWMOTION_setMeter(full);
}

// The player must already stand at his new place, since the last safe position is read from the
// model here. Crouching is kept, and the stance set is picked to match it.
void PLAYER::ResetLocomotion(PLAYER* player) {
    PLAYER_noteStep("PLAYER::SpawnResets");
    player->gaitBlend = 0.0f;
    player->turnRate = 0.0f;
    player->idleTime = 0.0f;
    player->motionBlend = 0.0f;
    player->fallTime = 0.0f;
    player->verticalSpeed = 0.0f;
    player->falling = player->wasFalling = 0;
    player->fallDepth = 0.0f;
    player->fallAnimStarted = 0;
    player->landingState = 0;
    player->lastSafePosition = player->ModelPosition();
    // With no safe place known, the next FallStep that gets as far as its ground test records
    // where he is instead of starting a fall.
    player->lastSafeKnown = 0;
    player->lookFlags = 0;
    player->fidgetMoved = 0;
    player->cameraLean = 0.0f;
    // Set directly, so the view does not glide up or down from its old height.
    player->cameraHeight = player->eyeHeight;
    if (player->crouched != 0) {
        CrouchedStanceSet(player);
    } else {
        StandingStanceSet(player);
    }
    ChooseIdle(player);
    ChoosePoseSetByStance(player);
}
