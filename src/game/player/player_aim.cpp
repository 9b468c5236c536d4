// Arm aiming: the world point under the crosshair gives a pitch from the shoulder and an angle
// from the body; the arms bend by the pitch (one-handed guns) or the upper body twists (guns held
// in both hands), and a wide angle turns the player on the spot.
#include <algorithm>
#include <cmath>

#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "base/maths/quaternion.h"
#include "game/camera/camera.h"
#include "game/characters/char_model.h"
#include "game/common/target.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

constexpr float kAimRadians = 0.017453292f;
constexpr float kAimDegreesPerRadian = 57.29578f;
constexpr float kTwistLimit = 45.0f;
constexpr float kMeleeTwistLow = -20.0f;
constexpr float kFadeFactor = 0.97f;
// The wanted twist lets go faster than the arms: a tenth a frame.
constexpr float kTwistFade = 0.9f;
constexpr float kFollowerFall = 120.0f;
constexpr float kFollowerRise = 480.0f;
constexpr float kTiltStep = 8.0f;
constexpr float kOneHandAimOffset = 6.0f;
constexpr int32_t kShoulderBone = 11;
constexpr uint32_t kTriggerDualPair = 4;
// Below this share of the bend towards the aim the arms are the pose's own.
constexpr float kAimWeightGone = 0.01f;

const WeaponType* handOneType(const PLAYER* player) {
    const WeaponInstance* weapon = player->inventory != nullptr ? player->inventory->InHand(1) : nullptr;
    return weapon != nullptr ? weapon->type : nullptr;
}

bool handOneIsBoth(const PLAYER* player) {
    const WeaponType* type = handOneType(player);
    return type != nullptr && type->handMode == WEAPON_HAND_BOTH;
}

bool handOneIsMelee(const PLAYER* player) {
    const WeaponType* type = handOneType(player);
    return type != nullptr && type->kind == WEAPON_KIND_MELEE;
}

bool handOneGunEmpty(const PLAYER* player) {
    const WeaponType* type = handOneType(player);
    if (type == nullptr || type->kind != WEAPON_KIND_GUN) return false;
    return static_cast<const GunInstance*>(player->inventory->InHand(1))->empty != 0;
}

// Moves value towards goal by at most step, never past it.
float approach(float value, float goal, float step) {
    return value < goal ? std::min(value + step, goal) : std::max(value - step, goal);
}

void refreshTiltTarget(PLAYER* player) {
    if (handOneIsMelee(player)) return;
    player->armTiltTarget = PLAYER_canUseWeapon(player) ? 0.0f : PLAYER::BaseAnimationTwist(player);
}

void setLookActive(PLAYER* player) {
    player->boneControl.enabled =
        (player->lookValues[0] != 0.0f || player->lookValues[1] != 0.0f || player->boneControl.angleY != 0.0f) ? 1u
                                                                                                               : 0u;
}

// The row-vector matrix of a turn by angle (radians) about a unit axis.
MATRIX axisTurn(const VEC3& axis, float angle) {
    QUAT q{};
    const float h = angle * 0.5f;
    QUAT_set(&q, axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h));
    MATRIX m{};
    QUAT_toMatrix(&q, &m);
    MAT_transpose(&m);
    return m;
}

// The pose bank of the player's skeleton (its bones' matrices, model space) when the skeleton
// has at least that many bones; null before the model is loaded.
MATRIX* playerPoseBank(PLAYER* player, int32_t bones) {
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&player->anim.model);
    if (skeleton == nullptr || skeleton->boneCount < bones) return nullptr;
    return skeleton->pose[skeleton->current & 1];
}

// A bone's world matrix; 0 without a skeleton that has it.
int playerBoneWorld(PLAYER* player, int32_t bone, MATRIX* out) {
    const MATRIX* bones = playerPoseBank(player, bone + 1);
    const MATRIX* world = CHARMODEL_world(&player->anim.model);
    if (bones == nullptr || world == nullptr) return 0;
    MAT_multiply(world, &bones[bone], out);
    return 1;
}

// The gun arms' chains: the right arm holds hand 1's gun, the left a dual pair's second.
constexpr int32_t kArmShoulder[2] = {11, 3};
constexpr int32_t kArmHand[2] = {14, 6};

float elevation(const VEC3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? std::asin(std::clamp(v.z / length, -1.0f, 1.0f)) * kAimDegreesPerRadian : 0.0f;
}

// The bend that lays an arm's posed shoulder-to-hand line onto the line from its shoulder to the
// aim point: the raise between the two lines' elevations, and the turn (counter-clockwise from
// above) between their headings, held to the upper body's reach either way. Both are measured in
// the skeleton's frame, whose vertical is the one the bend turns about. 0 without a skeleton.
int armBendTowards(PLAYER* player, int arm, const VEC3& aim, float* pitch, float* turn) {
    const MATRIX* bones = playerPoseBank(player, kArmHand[0] + 1);
    const MATRIX* world = CHARMODEL_world(&player->anim.model);
    MATRIX toSkeleton{};
    if (bones == nullptr || world == nullptr || !MAT_invert(world, &toSkeleton)) return 0;
    // Row vectors, as the bones are placed in the world (the bone's matrix, then the model's).
    const auto& m = toSkeleton.m;
    const VEC3 target{aim.x * m[0][0] + aim.y * m[1][0] + aim.z * m[2][0] + m[3][0],
                      aim.x * m[0][1] + aim.y * m[1][1] + aim.z * m[2][1] + m[3][1],
                      aim.x * m[0][2] + aim.y * m[1][2] + aim.z * m[2][2] + m[3][2]};
    const MATRIX& shoulder = bones[kArmShoulder[arm]];
    const VEC3 to{target.x - shoulder.m[3][0], target.y - shoulder.m[3][1], target.z - shoulder.m[3][2]};
    VEC3 posed = player->armPosed[arm];
    if (posed.x == 0.0f && posed.y == 0.0f && posed.z == 0.0f) {
        const MATRIX& hand = bones[kArmHand[arm]];
        posed = VEC3{hand.m[3][0] - shoulder.m[3][0], hand.m[3][1] - shoulder.m[3][1], hand.m[3][2] - shoulder.m[3][2]};
    }
    *pitch = elevation(to) - elevation(posed);
    const float across = posed.x * to.y - posed.y * to.x;
    const float along = posed.x * to.x + posed.y * to.y;
    *turn = (across == 0.0f && along == 0.0f)
                ? 0.0f
                : std::clamp(std::atan2(across, along) * kAimDegreesPerRadian, -kTwistLimit, kTwistLimit);
    return 1;
}

}  // namespace

void PLAYER::ComputeAimAngles(PLAYER* player, float* horizontal, float* pitch) {
    VEC3 shoulder = player->ModelPosition();
    MATRIX bone{};
    if (playerBoneWorld(player, kShoulderBone, &bone)) {
        shoulder = VEC3{bone.m[3][0], bone.m[3][1], bone.m[3][2]};
    } else {
        shoulder.z += 1.4f;
    }
    // The WUMO move aims at its victim, not at what the crosshair covers.
    VEC3 aim{};
    if (player->wumoStarted != 0) {
        aim = player->wumoTarget;
    } else {
        TARGET::GetAimPoint(player->aimScreen[0], player->aimScreen[1], &aim);
    }
    player->shotTarget = aim;
    const VEC3 d{aim.x - shoulder.x, aim.y - shoulder.y, aim.z - shoulder.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float dz = length > 0.0f ? d.z / length : 0.0f;
    // The tangent of the unit vector's vertical part, not its arc sine.
    *pitch = std::tan(dz) * kAimDegreesPerRadian;
    float h = TARGET::HeadingFromVector(shoulder.x - aim.x, shoulder.y - aim.y);
    if (h != HEADING_NONE && player->stateWord != PLAYER_STATE_MOUNTED_GUN && !handOneIsBoth(player)) {
        h += kOneHandAimOffset;
    }
    *horizontal = h;
}

float PLAYER::MuzzleOffAim(PLAYER* player) {
    MATRIX bone{};
    VEC3 muzzle{};
    if (!playerBoneWorld(player, kShoulderBone, &bone) || GetMuzzlePoint(player, &muzzle) == 0) return -1.0f;
    // The arm runs to where the hand holds the gun. The shot's muzzle point adds the gun's muzzle
    // offset unturned (a fixed step along the level's axes whichever way he faces), which would
    // swing this line by up to 20 degrees with his heading alone.
    player->inventory->handModels[1]->GetPosition(&muzzle);
    const VEC3 shoulder{bone.m[3][0], bone.m[3][1], bone.m[3][2]};
    const VEC3 arm{muzzle.x - shoulder.x, muzzle.y - shoulder.y, muzzle.z - shoulder.z};
    const VEC3 aim{player->shotTarget.x - shoulder.x, player->shotTarget.y - shoulder.y,
                   player->shotTarget.z - shoulder.z};
    const float lengths =
        std::sqrt((arm.x * arm.x + arm.y * arm.y + arm.z * arm.z) * (aim.x * aim.x + aim.y * aim.y + aim.z * aim.z));
    if (lengths <= 0.0f) return -1.0f;
    const float c = (arm.x * aim.x + arm.y * aim.y + arm.z * aim.z) / lengths;
    return std::acos(std::clamp(c, -1.0f, 1.0f)) * kAimDegreesPerRadian;
}

float PLAYER::DrawnGunOffAim(PLAYER* player) {
    const FURNITURE* gun = player->inventory != nullptr ? player->inventory->handModels[1] : nullptr;
    if (gun == nullptr || gun->renderInstance == nullptr) return -1.0f;
    const MATRIX& m = *FURNITURE_renderMatrix(gun);
    // A gun hangs from the hand along the hand's -z: its barrel points that way.
    const VEC3 barrel{-m.m[2][0], -m.m[2][1], -m.m[2][2]};
    VEC3 aim{};
    TARGET::GetAimPoint(player->aimScreen[0], player->aimScreen[1], &aim);
    const VEC3 to{aim.x - m.m[3][0], aim.y - m.m[3][1], aim.z - m.m[3][2]};
    const float lengths = std::sqrt((barrel.x * barrel.x + barrel.y * barrel.y + barrel.z * barrel.z) *
                                    (to.x * to.x + to.y * to.y + to.z * to.z));
    if (lengths <= 0.0f) return -1.0f;
    const float c = (barrel.x * to.x + barrel.y * to.y + barrel.z * to.z) / lengths;
    return std::acos(std::clamp(c, -1.0f, 1.0f)) * kAimDegreesPerRadian;
}

void PLAYER::SetAimAngles(PLAYER* player, float a, float b, float turnA, float turnB) {
    const bool melee = handOneIsMelee(player);
    const float lo = melee ? kMeleeTwistLow : -kTwistLimit;
    const float hi = melee ? 0.0f : kTwistLimit;
    const float dt = player->frameTime;
    if (handOneIsBoth(player)) {
        // Arms straight: the upper body turns instead.
        player->armTiltTarget = 0.0f;
        player->twistWanted = a == -1.0f ? player->twistWanted * kTwistFade : -a;
        player->animationTwist = BaseAnimationTwist(player);
        const bool raised =
            player->aimView != 0 || (player->weaponState >= 1 && player->weaponState <= 6) || player->weaponState == 9;
        player->twistGoal = raised ? player->animationTwist : player->twistGoal * kFadeFactor;
        if (player->twistGoal == 0.0f && player->twistFollower != 0.0f) {
            player->twistFollower = std::max(player->twistFollower - dt * kFollowerFall, 0.0f);
        } else {
            player->twistFollower = approach(player->twistFollower, player->twistGoal, dt * kFollowerRise);
        }
        player->lookValues[0] = std::clamp(player->twistWanted - player->twistFollower, lo, hi);
        setLookActive(player);
        player->armPitch[0] = 0.0f;
        player->armPitch[1] = 0.0f;
        player->armTurn[0] = 0.0f;
        player->armTurn[1] = 0.0f;
        player->flags &= ~PLAYER_ENTITY_AIM_BEND;
        return;
    }
    const WeaponType* type = handOneType(player);
    if (type != nullptr && type->handMode == WEAPON_HAND_SINGLE && player->aimView != 0 && player->aimInput != 0) {
        refreshTiltTarget(player);
    }
    player->lookValues[0] = 0.0f;
    setLookActive(player);
    player->armPitch[0] = a == -1.0f ? player->armPitch[0] * kFadeFactor : a;
    player->armPitch[1] = b == -1.0f ? player->armPitch[1] * kFadeFactor : b;
    player->armTurn[0] = a == -1.0f ? player->armTurn[0] * kFadeFactor : turnA;
    player->armTurn[1] = b == -1.0f ? player->armTurn[1] * kFadeFactor : turnB;
    player->armAimWeight = a == -1.0f ? player->armAimWeight * kFadeFactor : 0.0f;
    if (player->armPitch[0] != 0.0f || player->armPitch[1] != 0.0f || player->armTurn[0] != 0.0f ||
        player->armTurn[1] != 0.0f) {
        player->flags |= PLAYER_ENTITY_AIM_BEND;
    } else {
        player->flags &= ~PLAYER_ENTITY_AIM_BEND;
    }
}

float PLAYER::BaseAnimationTwist(const PLAYER* player) {
    return player->anim.base.orientation.x;
}

float PLAYER::GetCameraAimHeading(PLAYER* player, VEC3* direction) {
    float a = 0.0f;
    const CAMERA* camera = CAMERA::Current();
    if (IsAimEnabled(player) != 0 && camera != nullptr) {
        const float view =
            TARGET::HeadingFromVector(camera->lookAt.x - camera->eye.x, camera->lookAt.y - camera->eye.y);
        const float screen = TARGET::HeadingFromVector(player->aimScreen[0], player->aimScreen[1]);
        a = ((view == HEADING_NONE ? 0.0f : view) + (screen == HEADING_NONE ? 0.0f : screen)) * kAimRadians;
    }
    const float h = TARGET::HeadingFromVector(-std::sin(a), -std::cos(a));
    if (direction != nullptr) {
        const float r = h * kAimRadians;
        *direction = VEC3{std::sin(r), std::cos(r), 0.0f};
    }
    return h;
}

// The aim's headings (from the aim point back to the shoulder, and the camera's aim heading) point
// at the player, while the body's heading is the way he faces: counted from his back, an aim
// straight ahead is angle 0, the way the side turns and the aim poses read it.
float PLAYER::AimBaseHeading(const PLAYER* player) {
    return std::fmod(player->heading + 180.0f, 360.0f);
}

// The aim target angle of a world heading: counted from the way the body faces, which in cover
// is turned from the heading by the facing along the wall.
static float aimAngleFromHeading(const PLAYER* player, float heading) {
    return std::fmod(
        heading - PLAYER::AimBaseHeading(player) - player->facingAngle + player->anim.base.orientation.z + 3600.0f,
        360.0f);
}

float PLAYER::GetAimTargetAngle(PLAYER* player, float heading) {
    if (heading == -1.0f) heading = GetCameraAimHeading(player, nullptr);
    return aimAngleFromHeading(player, heading);
}

void PLAYER::SetAimTargetAngle(PLAYER* player, float angle) {
    player->aimTargetAngle = angle;
    if (angle == -1.0f || player->aimOffset == -1.0f) {
        player->aimTargetDifference = -1.0f;
        return;
    }
    float d = std::fabs(angle - player->aimOffset);
    if (d < 0.0f) d += 360.0f;
    if (d > 180.0f) d = 360.0f - d;
    player->aimTargetDifference = d;
}

void PLAYER::AimAtHeading(PLAYER* player, float heading) {
    SetAimTargetAngle(player, aimAngleFromHeading(player, heading));
}

void PLAYER::ChooseSideTurn(PLAYER* player, float a) {
    player->idleTurnOffset = 0.0f;
    if (player->stateWord == PLAYER_STATE_COVER || player->mountedGun != 0 || player->stance != 0) return;
    const WeaponType* type = handOneType(player);
    const bool bigGun = type != nullptr && type->kind == WEAPON_KIND_GUN && type->handMode == WEAPON_HAND_BOTH &&
                        static_cast<const WeaponTypeGun*>(type)->weaponClass == WEAPON_CLASS_PELLET;
    int turn = 0;
    if (bigGun) {
        if (a > 20.0f && a <= 100.0f) {
            turn = 90;
        } else if (a > 100.0f && a <= 180.0f) {
            turn = 180;
        } else if (a > 180.0f && a < 270.0f) {
            turn = -90;
        }
    } else if (a > 90.0f && a <= 180.0f) {
        turn = 90;
    } else if (a > 180.0f && a < 270.0f) {
        turn = -90;
    }
    if (turn == 0) return;
    player->turnStarted = turn;
    player->sideTurn = turn > 0 ? 1 : -1;
    PLAYER_noteStep(turn == 180 ? "turn 180" : (turn > 0 ? "turn right 90" : "turn left 90"));
    TurnOnTheSpot(player, static_cast<float>(turn > 0 ? turn : -turn), turn > 0 ? 1 : 0);
}

// The arms' angles for the aim point just found. A gun held in both hands keeps its arms straight
// and takes the pitch as the upper body's twist. A one-handed gun's arm is bent from the line the
// animation posed it along onto the line from its shoulder to the aim point, raised by the angle
// between their elevations and turned between their headings: the pitch as the tangent of the
// unit vector's height raised the arm past the point (49 degrees for 45 down), and the view stands
// over his shoulder, so a near point under the crosshair lies up to 40 degrees to the side of
// where his body faces.
static void aimArms(PLAYER* player, float pitch) {
    const bool dual = (player->triggerFlags & kTriggerDualPair) != 0;
    const WeaponType* type = handOneType(player);
    const bool oneHandedGun = type != nullptr && type->kind == WEAPON_KIND_GUN && type->handMode != WEAPON_HAND_BOTH;
    float arm[2][2] = {};
    if (oneHandedGun && armBendTowards(player, 0, player->shotTarget, &arm[0][0], &arm[0][1])) {
        if (dual) armBendTowards(player, 1, player->shotTarget, &arm[1][0], &arm[1][1]);
        PLAYER::SetAimAngles(player, arm[0][0], arm[1][0], arm[0][1], arm[1][1]);
        player->armAimWeight = 1.0f;
        return;
    }
    PLAYER::SetAimAngles(player, pitch, dual ? pitch : 0.0f);
}

int PLAYER::HoldArmsOnAim(PLAYER* player) {
    const int32_t s = player->weaponState;
    if (s != PLAYER_WEAPON_IDLE && s != 10) return 0;
    const WeaponType* type = handOneType(player);
    if (type == nullptr || type->kind != WEAPON_KIND_GUN || type->handMode == WEAPON_HAND_BOTH ||
        handOneGunEmpty(player))
        return 0;
    // A blow, a throw and the finishing move pose the arms themselves, from the pose's own arm: the
    // bend that held the arm on the aim, measured from the aim pose's arm, would throw their swing
    // wide (a blow right after a shot missed the guard a step away).
    if (player->wumoStarted != 0 || player->wumoBlock != 0 || player->meleeState != PLAYER_MELEE_NONE ||
        player->throwPhase != 0 || player->throwHoldWord != 0) {
        SetAimAngles(player, 0.0f, 0.0f);
        return 1;
    }
    if (IsArmsRaised(player) == 0) return 0;
    float h = 0.0f;
    float p = 0.0f;
    ComputeAimAngles(player, &h, &p);
    aimArms(player, p);
    return 1;
}

void PLAYER::UpdateAimTarget(PLAYER* player, int32_t force) {
    if (player->weaponState == 12 || player->weaponState == 13 || handOneGunEmpty(player)) return;
    const bool farWumo = player->wumoStarted != 0 && player->wumoFar != 0;
    if (force == 0 && (player->weaponState == 23 || player->weaponState == 10) && !farWumo && player->aimView == 0)
        return;
    float h = 0.0f;
    float p = 0.0f;
    ComputeAimAngles(player, &h, &p);
    aimArms(player, p);
    const float angle = GetAimTargetAngle(player, h);
    ChooseSideTurn(player, angle);
    SetAimTargetAngle(player, angle);
}

void PLAYER::UpdateBodyLean(PLAYER* player, float x, float y, float factor) {
    const float h = TARGET::HeadingFromVector(x, -y);
    player->bodyLeanPrevious = player->bodyLean;
    float d = 0.0f;
    if (h != HEADING_NONE && player->bodyLeanHeading != HEADING_NONE) {
        d = std::clamp(TARGET::AngleBetween(h, player->bodyLeanHeading), 0.0f, 90.0f);
        if (h > player->bodyLeanHeading && h - player->bodyLeanHeading < 180.0f) d = -d;
    }
    const float e = player->bodyLean - d;
    const float s = std::fabs(e) < 1.1920929e-07f ? 0.0f : e / std::fabs(e);
    const float dt = player->frameTime;
    player->bodyLean -= (2.0f * e + e * dt * s * s) * dt;
    player->bodyLeanHeading = h;
    player->lookValues[1] = player->bodyLean * factor;
}

void PLAYER::UpdateAimTilt(PLAYER* player) {
    const int32_t w = player->weaponState;
    if (player->aimView != 0 || w == 4 || w == 5 || w == 6 || w == 9) {
        refreshTiltTarget(player);
    } else {
        player->armTiltTarget = 0.0f;
    }
    if (player->armTiltTarget == 0.0f && player->armTilt != 0.0f) {
        player->armTilt *= kFadeFactor;
    } else {
        player->armTilt = approach(player->armTilt, player->armTiltTarget, kTiltStep);
    }
}

int PLAYER::TwistArm(float first, float second, MATRIX* m1, MATRIX* m2, MATRIX* m3) {
    MATRIX inverse1{};
    MATRIX inverse2{};
    if (!MAT_invert(m1, &inverse1) || !MAT_invert(m2, &inverse2)) return 0;
    float ex = 0.0f, ey = 0.0f, ez = 0.0f;
    // MAT_toEuler reads a column-vector rotation; the bones are row-vector matrices.
    MATRIX columns{};
    MAT_transpose3x3(m2, &columns);
    MAT_toEuler(&columns, &ex, &ey, &ez);
    MATRIX r{};
    // The forearm's heading: R turns the pitch axis with the arm so that it stays square to it.
    // Headings count clockwise seen from above and our Euler angles the other way, so R is the
    // turn by z itself rather than by 2 pi - z.
    MAT_fromEuler(&r, 0.0f, 0.0f, ez);
    // The pitch axis is -y turned by R (a row vector times R), in a frame whose forward is +x. Our
    // skeletons face +y (the sample character's toes and its aim pose's arms point along it), so
    // the axis takes the quarter turn about the vertical that carries +x onto +y.
    const VEC3 down{0.0f, -1.0f, 0.0f};
    const VEC3 stated{down.x * r.m[0][0] + down.y * r.m[1][0] + down.z * r.m[2][0],
                      down.x * r.m[0][1] + down.y * r.m[1][1] + down.z * r.m[2][1],
                      down.x * r.m[0][2] + down.y * r.m[1][2] + down.z * r.m[2][2]};
    const VEC3 axis{-stated.y, stated.x, stated.z};
    const MATRIX pitch = axisTurn(axis, second * kAimRadians);
    const MATRIX yaw = axisTurn(VEC3{0.0f, 0.0f, 1.0f}, first * kAimRadians);
    // Row vectors: a point of the upper arm goes through its old rotation into the skeleton's
    // frame, then through the pitch, then the yaw, so both turn about the skeleton's axes at the
    // shoulder and the pitch stays a raise whatever the bone's own axes are.
    MATRIX turn{};
    MAT_multiply(&yaw, &pitch, &turn);
    MATRIX upper{};
    MAT_multiply3x3(m1, &turn, &upper);
    // Forearm and hand keep their places relative to the bone above them.
    MATRIX local2{};
    MAT_multiply(&inverse1, m2, &local2);
    MATRIX newM2{};
    MAT_multiply(&upper, &local2, &newM2);
    MATRIX local3{};
    MAT_multiply(&inverse2, m3, &local3);
    MATRIX newM3{};
    MAT_multiply(&newM2, &local3, &newM3);
    *m1 = upper;
    *m2 = newM2;
    *m3 = newM3;
    return 1;
}

void PLAYER::UpdateAimBend(PLAYER* player) {
    PLAYER_noteStep("PLAYER::UpdateAimBend");
    UpdateAimTilt(player);
    MATRIX* bones = playerPoseBank(player, 15);
    if (bones == nullptr) return;
    // The arms as the animation posed them, before any bend: the next aim step bends from these.
    for (int arm = 0; arm < 2; ++arm) {
        const MATRIX& shoulder = bones[kArmShoulder[arm]];
        const MATRIX& hand = bones[kArmHand[arm]];
        player->armPosed[arm] =
            VEC3{hand.m[3][0] - shoulder.m[3][0], hand.m[3][1] - shoulder.m[3][1], hand.m[3][2] - shoulder.m[3][2]};
    }
    if (player->armAimWeight > 0.0f) {
        const float w = player->armAimWeight;
        const bool dual = (player->triggerFlags & kTriggerDualPair) != 0;
        float arm[2][2] = {};
        armBendTowards(player, 0, player->shotTarget, &arm[0][0], &arm[0][1]);
        if (dual) armBendTowards(player, 1, player->shotTarget, &arm[1][0], &arm[1][1]);
        for (int i = 0; i < 2; ++i) {
            player->armPitch[i] = arm[i][0] * w;
            player->armTurn[i] = arm[i][1] * w;
        }
        if (w < kAimWeightGone) {
            player->armAimWeight = 0.0f;
            player->armPitch[0] = player->armPitch[1] = player->armTurn[0] = player->armTurn[1] = 0.0f;
            player->flags &= ~PLAYER_ENTITY_AIM_BEND;
        } else {
            player->flags |= PLAYER_ENTITY_AIM_BEND;
        }
    }
    if ((player->flags & PLAYER_ENTITY_AIM_BEND) == 0) return;
    const float first = player->armTilt + player->armTurn[0];
    if (first + player->armPitch[0] != 0.0f) {
        TwistArm(first, player->armPitch[0], &bones[11], &bones[13], &bones[14]);
    }
    // The twist turns about the skeleton's axes, which both arms share, so the left arm takes its
    // pitch as it is: 360 - B would suit a twist in the left bones' own, mirrored, frames.
    if (player->armPitch[1] != 0.0f || player->armTurn[1] != 0.0f)
        TwistArm(player->armTurn[1], player->armPitch[1], &bones[3], &bones[5], &bones[6]);
}
