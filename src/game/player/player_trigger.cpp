// From the trigger to the bullet: the trigger read once a frame (single shots need it let go,
// automatic guns fire while it is held), the shot's origin and target, and the fire step that
// hands the shot to the gun and applies what a shot does to the player.
#include <cmath>

#include "base/maths/random.h"
#include "base/text/name_hash.h"
#include "collide/vec3_ops.h"
#include "game/camera/camera.h"
#include "game/characters/char_bones.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/objective_events.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/screen/flash.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "lm/camera/lm_camera.h"

namespace {

constexpr float kTriggerRelease = 0.45f;
constexpr float kTriggerFire = 0.5f;
constexpr float kWumoMoving = 1.1920929e-07f;
constexpr int32_t kBoneShoulder = 11;
constexpr float kTriggerSpreadLimit = 1.3f;

// Every fifth shot of a fixed two-handed gun flashes the screen, counted game-wide.
int32_t g_fixedGunShots = 0;

bool triggerInWumo(const PLAYER* player) {
    return player->wumoFinished != 0 || player->wumoRemaining > kWumoMoving;
}

// The current view's right vector (the engine camera's first row points to the screen's left).
VEC3 triggerCameraRight() {
    const LM_Camera* camera = CAMERA_currentEngineCamera();
    if (camera == nullptr) return VEC3{1.0f, 0.0f, 0.0f};
    const auto& m = camera->world.m;
    return VEC3{-m[0][0], -m[0][1], -m[0][2]};
}

// Where a shot aimed through the crosshair starts its line: on the view's line through the
// crosshair, level with the gun. Fired along the gun's own line, at close range the shot passed
// through whoever stood beside what the crosshair covered, and grazed past an edge it covered.
// False when the crosshair covers something nearer the view than he stands (the gun's line is all
// there is then), or without a view.
bool triggerViewLineStart(const VEC3& origin, const VEC3& target, VEC3* out) {
    const LM_Camera* camera = CAMERA_currentEngineCamera();
    if (camera == nullptr) return false;
    const auto& m = camera->world.m;
    const VEC3 eye{m[3][0], m[3][1], m[3][2]};
    const VEC3 line = cv::sub(target, eye);
    const float length = cv::length(line);
    if (length <= 0.0f) return false;
    const VEC3 d = cv::scale(line, 1.0f / length);
    const float along = cv::dot(cv::sub(origin, eye), d);
    if (along <= 0.0f || along >= length) return false;
    *out = cv::madd(eye, d, along);
    return true;
}

}  // namespace

int PLAYER::ReadTrigger(PLAYER* player) {
    const uint32_t coverSub = (player->coverFlags >> 21) & 0xFFu;
    // A blow has no use for the trigger: a pull made in it waits for its end.
    if ((player->stateWord == PLAYER_STATE_COVER && coverSub < 6) || player->throwPhase != 0 ||
        player->throwWord != 0 || player->holstered != 0 || player->meleeState != 0)
        return 0;
    const WeaponTypeGun* type = PLAYER_gunType(player);
    const bool single = type == nullptr || PLAYER_recoilStyle(type) == 0;
    const float v = PLAYER_actionHeld(ACTION_ATTACK);
    if (v == 0.0f) player->continuousFireTime = 0.0f;
    if (triggerInWumo(player)) {
        // The player's own trigger waits for the move's end; its far variant pulls it twice.
        if (WumoShotDue(player) == 0) return 0;
        player->triggerReleased = 1;
    } else {
        if (v <= kTriggerRelease) player->triggerReleased = 1;
        // A click made while the trigger was not read (a throw, a page, a lean's hold) and let go
        // since is still one pull when it is read within the kept time.
        if (PLAYER_actionPressed(ACTION_ATTACK))
            player->triggerReleased = 1;
        else if (v < kTriggerFire)
            return 0;
    }
    if (player->triggerReleased == 0) return 0;
    if (single) player->triggerReleased = 0;
    if (player->stateWord == PLAYER_STATE_COVER) {
        CoverFireStep(player);
        return 1;
    }
    player->aimPostureTimer = player->wumoRunning != 0 ? 3.5f : player->crouched != 0 ? 0.25f : 3.0f;
    return 1;
}

void PLAYER::CoverFireStep(PLAYER* player) {
    PLAYER_noteStep("PLAYER::CoverFireStep");
    // Leaning out to fire, the arms point where the shot goes and stay up as they do for a shot
    // taken standing or crouched in the open.
    UpdateAimTarget(player, 1);
    // Counted from the way the body faces along the wall.
    GAME_noteCall("PLAYER aims from cover", player->aimTargetAngle);
    // Leant out past a wall's end, how far the gun arm points off what the shot is aimed at, noted
    // once the frame has placed the pistol where it is drawn (the player's update): the pistol
    // placed the frame before lags his turn to the aim by a frame.
    const int32_t sub = CoverSubState(player);
    if (sub == 18 || sub == 19) player->leanClickNoted = 1;
    player->aimPostureTimer = player->crouched != 0 ? 0.25f : 3.0f;
}

int PLAYER::GetMuzzlePoint(PLAYER* player, VEC3* out) {
    INVENTORY* inventory = player->inventory;
    FURNITURE* model = inventory != nullptr ? inventory->handModels[1] : nullptr;
    const WeaponTypeGun* type = PLAYER_gunType(player);
    if (model == nullptr) return 0;
    const int32_t s = player->weaponState;
    const bool aiming = type != nullptr && type->weaponClass == WEAPON_CLASS_PELLET
                            ? (s == 4 || s == 5 || s == 7)
                            : (IsArmsRaised(player) != 0 || s == 4 || s == 5 || s == 6 || s == 7 || s == 9);
    if (!aiming) return 0;
    VEC3 at{};
    model->GetPosition(&at);
    if (type != nullptr) at = VEC3{at.x + type->muzzle[0], at.y + type->muzzle[1], at.z + type->muzzle[2]};
    *out = at;
    return 1;
}

void PLAYER::PrepareShot(PLAYER* player) {
    player->triggerFlags &= ~0x1u;
    player->fireAgain = 1;
    VEC3 origin{};
    ANIM_getBoneWorldPos(&player->anim, kBoneShoulder, &origin);
    GetMuzzlePoint(player, &origin);
    player->turnOffset = 0.0f;
    if (IsArmsRaised(player) == 0) {
        const float heading = SetupTurn(player, GetCameraAimHeading(player, nullptr));
        AimAtHeading(player, heading);
    }
    if (player->wumoStarted != 0) player->shotTarget = player->wumoTarget;
    player->shotOrigin = origin;
    player->shotDirection = cv::sub(player->shotTarget, origin);
    player->shotTraceDirection = player->shotDirection;
    player->shotTraceCount = 0;
    player->shotTracePending = 1;
}

int PLAYER::FireHand(PLAYER* player, int32_t hand) {
    player->armAction = 5;
    if (player->holstered != 0 || player->inventory == nullptr) return 0;
    GAME_noteCall("PLAYER::FireHand", static_cast<float>(hand));
    // Which way the view looked at the shot, for the body's facing to be read against it.
    if (const CAMERA* camera = CAMERA::Current()) {
        GAME_noteCallf("PLAYER shoots along the view %.1f",
                       TARGET::HeadingFromVector(camera->lookAt.x - camera->eye.x, camera->lookAt.y - camera->eye.y));
    }
    if (PLAYER_dualGun(player)) {
        const float r = 0.035f + 0.035f * (static_cast<float>(RAND_next()) / 4294967296.0f);
        player->shotTarget = cv::madd(player->shotTarget, triggerCameraRight(), hand == 1 ? r : -r);
    }
    FIRE_REQUEST request;
    request.source = player->shotOrigin;
    request.target = player->shotTarget;
    request.shooter = nullptr;
    // The finishing move aims at its victim and a manned gun from its own pivot; every other shot
    // goes where the crosshair is.
    VEC3 lineFrom{};
    if (player->wumoStarted == 0 && player->mountedGun == 0 &&
        triggerViewLineStart(player->shotOrigin, player->shotTarget, &lineFrom)) {
        request.lineFrom = &lineFrom;
    }
    request.extra = 1;
    request.dry = (player->slowMotion.remaining > 0.0f || player->mountedGun != 0 || player->wumoBlock != 0 ||
                   player->wumoProtectionTime > 0.0f)
                      ? 1
                      : 0;
    ENTITY* previous = WEAPON_player();
    WEAPON_setPlayer(player);
    const int32_t fired = player->inventory->Fire(hand, request);
    WEAPON_setPlayer(previous);
    if (fired == 0) {
        player->autoSwitch = 1;
        return 0;
    }
    WeaponTypeGun* type = PLAYER_gunType(player);
    if (type != nullptr) {
        const PLAYER_GUN_RUMBLE rumble = PLAYER_gunRumble(type);
        if (rumble.strength > 0.0f) StartRumble(rumble.channel, rumble.strength, rumble.riseTime, rumble.fallTime);
    }
    player->spread += player->spreadIncrease;
    if (player->spread > kTriggerSpreadLimit) player->spread = kTriggerSpreadLimit;
    if (player->spread > player->spreadCap) player->spread = player->spreadCap;
    player->spreadRecovery = 0.0f;
    if (player->wumoStarted != 0) {
        if (CAMERA* wumo = CAMERA::FindById(NAMEID("WUMO"))) CAMERA::StartShake(wumo, 2.0f, 1.0f);
    }
    OBJECTIVE_raiseEvent(OBJECTIVE_EVENT_FIRES);
    if (IsMainWeaponFixedTwoHanded(player) != 0) {
        const float t = std::fmin(player->continuousFireTime, 3.0f);
        if (++g_fixedGunShots > 4) {
            g_fixedGunShots = 0;
            if (FLASH_RECORD* flash = FLASH_nextSlot())
                *flash = FLASH_RECORD{1, 0.0f, t * 0.1f + 0.001f, 0.25f, 0.0001f, 0.25f};
        }
        if (CAMERA* camera = CAMERA::Current()) CAMERA::StartShake(camera, t * 3.0f + 1.5f, 0.15f);
    }
    if (!(player->shotPulse > 0.0f)) player->shotPulse = 0.2f;
    ++player->shotCount;
    player->clockTimer = 0.0f;
    player->lastHandFired = hand == 1 ? 1 : 0;
    return 1;
}

PLAYER_GUN_RUMBLE PLAYER_gunRumble(const WeaponTypeGun* type) {
    // The armoury has no rumble record for guns yet: the sway line's last two values give the
    // strength and the fall time of a kick on the first motor.
    return PLAYER_GUN_RUMBLE{0, type->sway[2], 0.0f, type->sway[3]};
}
