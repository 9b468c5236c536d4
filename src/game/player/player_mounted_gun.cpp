// A gun standing on a pivot in the world: the player crouches behind it, takes it as the hand
// weapon from the inventory's fifth slot and turns it with the aim, never further than a
// quarter turn either side of where it stood. The use action lets go of it again, and the
// weapons held before come back as they were.
#include <cmath>

#include "base/maths/matrix.h"
#include "collide/vec3_ops.h"
#include "game/camera/camera.h"
#include "game/common/target.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "game/weapons/world_weapon.h"

namespace {

// The current camera's eye while the gun is manned: close about the gun's pivot rather than
// behind the body; and the player camera's own mode, taken back on leaving.
constexpr uint32_t kMountedCameraMode = CAMERA_MODE_SHORT_RADIUS | CAMERA_MODE_RELATIVE | CAMERA_MODE_TARGET;
constexpr uint32_t kPlayerCameraMode = CAMERA_MODE_RELATIVE | CAMERA_MODE_PLAYER_ANCHOR | CAMERA_MODE_TARGET;

// The player's two camera offsets (the camera height step's lean and height) as the gun is manned;
// the mounted update's camera height step takes them over from its first frame.
constexpr float kMountedCameraLean = 0.0f;
constexpr float kMountedCameraHeight = -0.15f;
// The manned view's lens, radians: the object linked to the current camera takes it each frame.
constexpr float kMountedViewAngle = 0.96f;

constexpr int32_t kMountedActionUse = 54;
constexpr int32_t kMountedSlot = 4;
constexpr int32_t kMountedClips = 5;
constexpr float kMountedQuarterTurn = 90.0f;
constexpr float kMountedBackReach = 1.25f;
constexpr float kMountedPivotRaise = 0.05f;
// Turns smaller than this (degrees) are not noted in the call log.
constexpr float kMountedTurnNoted = 0.5f;
// The grip sits this far behind the pivot along the gun's forward axis.
constexpr float kMountedGripBehind = 0.5f;

float mountedWrap(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f) d += 360.0f;
    return d;
}

// The heading brought within the quarter turns either side of the rest heading.
float mountedClamp(float heading, float rest) {
    float offset = mountedWrap(heading - rest);
    if (offset > 180.0f) offset -= 360.0f;
    if (offset > kMountedQuarterTurn) offset = kMountedQuarterTurn;
    if (offset < -kMountedQuarterTurn) offset = -kMountedQuarterTurn;
    return mountedWrap(rest + offset);
}

MATRIX mountedMatrix(FURNITURE* gun) {
    MATRIX m;
    if (const MATRIX* render = FURNITURE_renderMatrix(gun)) {
        m = *render;
    } else {
        MAT_identity(&m);
        gun->GetPosition(reinterpret_cast<VEC3*>(&m.m[3][0]));
    }
    return m;
}

VEC3 mountedForward(const MATRIX& m) {
    return VEC3{m.m[0][0], m.m[0][1], m.m[0][2]};
}

VEC3 mountedTranslation(const MATRIX& m) {
    return VEC3{m.m[3][0], m.m[3][1], m.m[3][2]};
}

// The pivot is the gun's origin and the muzzle the armoury type's muzzle point, both carried by
// the gun's matrix. Answers the muzzle (the pivot for a gun without a type).
VEC3 mountedPoints(PLAYER* player, const MATRIX& m) {
    player->gunPivot = mountedTranslation(m);
    player->gunGrip = cv::madd(player->gunPivot, mountedForward(m), -kMountedGripBehind);
    VEC3 muzzlePoint = player->gunPivot;
    const WeaponInstance* held = player->inventory != nullptr ? player->inventory->InHand(1) : nullptr;
    if (const auto* gun = held != nullptr ? dynamic_cast<const WeaponTypeGun*>(held->type) : nullptr) {
        const VEC3 muzzle{gun->muzzle[0], gun->muzzle[1], gun->muzzle[2]};
        MAT_transformPoint(&m, &muzzle, &muzzlePoint);
    }
    return muzzlePoint;
}

}  // namespace

int PLAYER::MountGun(PLAYER* player, FURNITURE* gun) {
    if (player == nullptr || gun == nullptr || player->inventory == nullptr) return 0;
    if (player->throwPhase != 0 || player->meleeState == PLAYER_MELEE_RUNNING) return 0;
    // Manned already: mounting again would raise the stand point by the crouch it already took.
    if (player->mountedGun != 0) return 0;
    int32_t rounds = 0;
    const WeaponType* type = WORLDWEAPON_type(gun, &rounds);
    if (type == nullptr) return 0;
    INVENTORY* inventory = player->inventory;
    WeaponInstance* carried = inventory->GetWeapon(type->id);
    if (carried == nullptr) {
        // A gun whose weapon cannot be made is not manned.
        carried = ARMOURY::CreateWeapon(type->id, -1, 0);
        if (carried == nullptr) return 0;
        if (inventory->weapons[kMountedSlot] != nullptr) ARMOURY::DestroyWeapon(inventory->weapons[kMountedSlot]);
        inventory->weapons[kMountedSlot] = carried;
    } else {
        WEAPON::AddClips(carried, kMountedClips);
    }

    PLAYER::ResetStance(player);
    player->meleeState = PLAYER_MELEE_NONE;
    player->detectors[0] = player->detectors[1] = PLAYER_DETECTOR{};
    // A reload asked for the weapon in hand must not reload the gun about to be manned, and the
    // arms start lowered at rest behind it.
    player->reloadRequest = 0;
    player->weaponState = PLAYER_WEAPON_IDLE;
    player->aimPosture = 0;
    player->postureActive = 0;
    player->weaponLowered = 1;
    player->aimPostureTimer = 0.0f;

    const WeaponInstance* held = inventory->InHand(1);
    player->gunHadWeapon = held != nullptr && held != carried ? 1 : 0;
    player->gunPreviousType = player->gunHadWeapon != 0 ? held->type->id : 0;
    player->gunPreviousDual = player->gunHadWeapon != 0 ? held->dual : 0;
    for (int32_t hand = 0; hand < 2; ++hand) {
        inventory->previous[hand] = inventory->current[hand];
        inventory->Holster(hand);
    }
    player->holstered = 1;
    PLAYER::ResetAim(player);

    player->gunMatrix = mountedMatrix(gun);
    player->mountedGun = 1;
    if (player->crouched == 0) PLAYER::ToggleCrouch(player);
    if (CAMERA* camera = CAMERA::Current()) CAMERA::SetViewMode(camera, kMountedCameraMode);
    player->cameraLean = kMountedCameraLean;
    player->cameraHeight = kMountedCameraHeight;
    PLAYER::SetMoveState(PLAYER_STATE_MOUNTED_GUN);
    GAME_noteCall("PLAYER mans the mounted gun");

    const VEC3 forward = mountedForward(player->gunMatrix);
    player->gunRestHeading = mountedWrap(TARGET::HeadingFromVector(forward.x, forward.y));
    player->gunYaw = player->gunTargetYaw = player->gunRestHeading;
    player->gunPitch = player->gunTargetPitch = 0.0f;
    player->gunYawLimits[0] = player->gunRestHeading - kMountedQuarterTurn;
    player->gunYawLimits[1] = player->gunRestHeading + kMountedQuarterTurn;
    for (float& limit : player->gunYawLimits) {
        if (limit > 360.0f) limit -= 360.0f;
    }
    player->heading = player->gunRestHeading;
    // The aim step holds the view within the quarter turns either side of the barrel: its orbit
    // centres the view half a turn from the heading it is handed, so it is handed the heading
    // back along the gun.
    player->mountedGunHeading = mountedWrap(player->gunRestHeading + 180.0f);
    // The view starts along the barrel, wherever it looked before.
    if (CAMERA* camera = CAMERA::Current()) CAMERA::PlaceBehindPlayer(camera, player->gunRestHeading);

    inventory->Select(1, type->id);
    player->holstered = 0;
    PLAYER::ReArm(player);
    // The gun's armoury type shows the tripod gun's own model: drawn again in the hand it would
    // hang a second gun in front of the eye. The hand keeps the gun without a model.
    inventory->Leave(1);

    mountedPoints(player, player->gunMatrix);
    const VEC3 me = player->ModelPosition();
    // He crouches on the ground he stood on: his model stands on its feet, so the metre the
    // stand point could add would leave him floating over the gun.
    player->gunStand = VEC3{player->gunPivot.x, player->gunPivot.y, me.z};
    player->gunBack = cv::madd(player->gunGrip, cv::sub(player->gunPivot, player->gunGrip), -kMountedBackReach);
    // He steps back onto the ground he crouched on, not at the height of the gun's grip, from
    // which he fell a metre as he left it.
    player->gunBack.z = me.z;
    player->SetModelPosition(player->gunStand);
    // Whatever the base slot was fading to is cut: the crouch's idle shows behind the gun at once.
    ANIM_endBlend(&player->anim);
    player->moveTargetWord = 0;
    player->mountedEntity = gun;
    player->gunTypeId = type->id;
    PLAYER_noteStep("PLAYER::MountGun");
    return 1;
}

namespace {

// The direction the current camera's view looks along, as it was drawn. The manned view's eye
// stands half a metre from its look-at, and once the collision has moved the eye the line from
// the one to the other need not be the view's: the gun swung a quarter turn away for a frame.
VEC3 mountedViewDirection(const CAMERA* camera) {
    return VEC3{camera->transform.m[2][0], camera->transform.m[2][1], camera->transform.m[2][2]};
}

// The heading the current camera looks along, counted like the gun's rest heading (from its
// barrel's axis); without a camera, or one looking straight up or down, the gun keeps its yaw.
float mountedAimHeading(float keep) {
    const CAMERA* camera = CAMERA::Current();
    if (camera == nullptr) return keep;
    const VEC3 d = mountedViewDirection(camera);
    const float heading = TARGET::HeadingFromVector(d.x, d.y);
    return heading == HEADING_NONE ? keep : heading;
}

// The barrel rises and dips with the view: the current camera's pitch, degrees, up positive (0
// without a camera or with one that has no view yet).
float mountedCameraPitch() {
    const CAMERA* camera = CAMERA::Current();
    if (camera == nullptr) return 0.0f;
    const VEC3 d = mountedViewDirection(camera);
    const float across = std::sqrt(d.x * d.x + d.y * d.y);
    if (across == 0.0f && d.z == 0.0f) return 0.0f;
    return std::atan2(d.z, across) * (180.0f / 3.14159265358979f);
}

}  // namespace

void PLAYER::MountedGunState(PLAYER* player, float dt) {
    PLAYER::Throw(player, dt);
    PLAYER::FallStep(player, dt);
    PLAYER::DoorStep(player, dt);
    player->anim.Update(nullptr);
    PLAYER::SlowMotionTrigger(player);
    PLAYER::UpdateCameraHeight(player, dt);
    PLAYER::LookStep(player);
    PLAYER::UpdateAimOffset(player);
    PLAYER::EndLookIfAligned(player);
    FURNITURE* gun = player->mountedEntity;
    if (gun != nullptr) {
        const MATRIX now = mountedMatrix(gun);
        const VEC3 muzzle = mountedPoints(player, now);
        // The gun's bullets leave from its pivot, aimed from there at what the player aims at.
        TARGET_publishAimPoints(cv::add(player->gunPivot, VEC3{0.0f, 0.0f, kMountedPivotRaise}), muzzle, gun);
        // With no model in the hand the gun's own muzzle is where its shots sound and flash.
        if (GunInstance* held = PLAYER_gun(player)) held->muzzle = muzzle;
        // The gun turns with the view: its yaw is the heading the view aims along, held within
        // its quarter turns.
        const float yaw = mountedClamp(mountedAimHeading(player->gunYaw), player->gunRestHeading);
        // The call log shows the gun's turns, each with the yaw it came to.
        if (TARGET::AngleBetween(yaw, player->gunYaw) > kMountedTurnNoted)
            GAME_noteCall("PLAYER turns the mounted gun", yaw);
        player->gunTargetYaw = yaw;
        player->gunYaw = yaw;
        player->gunTargetPitch = mountedCameraPitch();
        player->gunPitch = player->gunTargetPitch;
        FURNITURE::Rotate(gun, VEC3{player->gunPitch, 0.0f, player->gunRestHeading - player->gunYaw},
                          &player->gunMatrix);
    }
    PLAYER::UpdateAimTarget(player, 0);
    PLAYER::UpdateAimPosture(player);
    PLAYER::CombatInputStep(player);
    PLAYER::ResetStance(player);
    if (CAMERA* camera = CAMERA::Current()) {
        CAMERA::SetFieldOfView(camera, kMountedViewAngle * CAMERA_RADIANS_TO_DEGREES);
    }
    if (PLAYER_actionPressed(kMountedActionUse)) LeaveState8(player);
}

void PLAYER::LeaveState8(PLAYER* player) {
    if (player == nullptr) return;
    if (CAMERA* camera = CAMERA::Current()) CAMERA::SetViewMode(camera, kPlayerCameraMode);
    player->moveTargetWord = 0;
    if (FURNITURE* gun = player->mountedEntity) FURNITURE::Rotate(gun, VEC3{}, &player->gunMatrix);
    player->mountedGun = 0;
    TARGET_withdrawAimPoints();
    if (player->crouched != 0) PLAYER::ToggleCrouch(player);
    player->SetModelPosition(player->gunBack);
    // He stands up facing the way the gun last pointed, and the view goes back behind him as it
    // stands when he spawns: the manned view looked along the barrel from ahead of his body, and
    // kept where it was it looked back at his face once he stood behind the gun again.
    player->heading = mountedWrap(player->gunYaw);
    player->anim.orientation[2] = player->heading;
    if (CAMERA* camera = CAMERA::Current()) CAMERA::PlaceBehindPlayer(camera, player->heading);
    INVENTORY* inventory = player->inventory;
    if (inventory != nullptr) {
        inventory->Holster(1);
        player->holstered = 1;
        PLAYER::ResetAim(player);
        if (player->gunTypeId != 0) inventory->RemoveWeapon(player->gunTypeId);
        if (player->gunHadWeapon != 0) {
            inventory->Select(1, player->gunPreviousType);
            if (WeaponInstance* held = inventory->InHand(1)) held->dual = player->gunPreviousDual;
            player->holstered = 0;
            PLAYER::ReArm(player);
            PLAYER::ChooseDrawSet(player);
        }
    }
    // A throw asked for on the gun waited for the gun's hands, which leave with it: left set, it
    // would keep every later shot, throw, blow and weapon key waiting for a throw that never comes.
    PLAYER::CallOffThrow(player);
    player->weaponState = PLAYER_WEAPON_IDLE;
    PLAYER::RequestPose(player, 4, 0.25f);
    player->stance = PLAYER_NO_STANCE;
    player->mountedEntity = nullptr;
    player->gunTypeId = 0;
    PLAYER::SetMoveState(PLAYER_STATE_NORMAL);
    PLAYER::LatchButtons();
    // The press that left the gun (the use and the take share a key) must not man it again.
    player->useLatch = 0;
    player->takeOffer = 0;
    GAME_noteCall("PLAYER leaves the mounted gun");
    PLAYER_noteStep("PLAYER::LeaveState8");
}
