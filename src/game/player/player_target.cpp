// The aim step: the aim stick or mouse turns the player camera's orbit through a shaped,
// accelerating response; weapon kick, the mounted gun and cover restrict or bend the turn; and
// the crosshair's render state is chosen and drawn.
#include <algorithm>
#include <cmath>

#include "base/system/clock.h"
#include "game/camera/camera.h"
#include "game/common/target.h"
#include "game/controls/controls.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/view/crosshair.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

constexpr float kAimDeadZone = 0.13f;
constexpr float kAimFullDeflection = 0.88f;  // x^2 + y^2 beyond which the acceleration builds
constexpr float kAimBaseGain = 2.0f;
constexpr float kAimDegreesPerSecond = 60.0f;
constexpr float kAimMountedWeight = 0.65f;
constexpr float kAimAimingWeight = 0.22f;
constexpr float kAimKickThreshold = 0.3f;
constexpr float kAimPitchLow = -60.0f;
constexpr float kAimPitchHigh = 50.0f;
constexpr float kMountedYaw = 90.0f;
constexpr float kMountedPitchLow = -15.0f;
constexpr float kMountedPitchHigh = 20.0f;
constexpr float kZoomWeight = 0.65f;
constexpr uint32_t kCoverAimBit = 32;
constexpr int kActionAimUp = 38;
constexpr int kActionAimDown = 39;

// The kick added to the last frame's turn, taken back on the next. Kept across levels.
struct AimKick {
    VEC3 vector;
    int applied;
};
AimKick g_aimKick = {};

float deadZoned(float v) {
    return (v > -kAimDeadZone && v < kAimDeadZone) ? 0.0f : v;
}

}  // namespace

void TARGET::CopyPadSettings(TARGET* target) {
    const INPUT_PAD* pad = CONTROLS::CurrentPad();
    target->debug = 0;
    target->breakpoints[0] = 0.0f;
    if (pad == nullptr) return;
    for (int k = 0; k < 4; ++k) target->breakpoints[k + 1] = pad->stickX[k];
    for (int k = 0; k < TARGET_SLOPES; ++k) target->slopes[k] = pad->stickC[k];
    target->accelerationGain = pad->stickS[0];
    target->accelerationTime = pad->stickS[1];
    target->accelerationRate = pad->stickS[2];
    target->verticalScale = pad->stickS[3];
}

void TARGET::Init(TARGET* target, ENTITY* owner) {
    *target = TARGET{};
    CopyPadSettings(target);
    target->opacity = 1.0f;
    target->baseSize = 24.0f;
    target->spread = 24.0f;
    target->owner = owner;
    // A player may start holding a gun from the level's set-up, which runs no weapon choice: it
    // aims along the view (and may take cover) from the start.
    target->aimEnable = 1;
    // A new player mans no gun yet.
    TARGET_withdrawAimPoints();
    PLAYER_noteStep("TARGET::Init");
}

float TARGET::Curve(const TARGET* target, float value) {
    const float a = std::fabs(value);
    const float* b = target->breakpoints;
    const float* s = target->slopes;
    int segment = 0;
    while (segment < TARGET_BREAKPOINTS - 1 && a > b[segment + 1]) ++segment;
    // The curve's value at the start of the segment: the sum of the full segments below it.
    float at = 0.0f;
    for (int k = 0; k < segment; ++k) at += s[k] * (b[k + 1] - b[k]);
    const float out = at + s[segment] * (a - b[segment]);
    return value < 0.0f ? -out : out;
}

void TARGET::ShapeAxes(TARGET* target, float x, float y, float dt, float* outX, float* outY) {
    x = deadZoned(x);
    y = deadZoned(y);
    const float frame = target->frameTime;
    if (x * x + y * y > kAimFullDeflection) {
        target->accelerationTimer += target->accelerationRate * frame;
    } else {
        target->accelerationTimer -= target->accelerationRate * frame * 0.5f;
    }
    target->accelerationTimer = std::clamp(target->accelerationTimer, 0.0f, std::max(target->accelerationTime, 0.0f));
    // No acceleration time means no boost (the ratio would divide by it).
    const float boost = target->accelerationTime > 0.0f
                            ? target->accelerationGain * target->accelerationTimer / target->accelerationTime
                            : 0.0f;
    *outX = (boost + kAimBaseGain) * kAimDegreesPerSecond * dt * Curve(target, x);
    *outY = (target->verticalScale * boost + kAimBaseGain) * kAimDegreesPerSecond * dt * Curve(target, y);
}

int PLAYER::CrosshairRenderState(PLAYER* player) {
    player->lowAmmo = 0;
    const INVENTORY* inventory = player->inventory;
    const WeaponInstance* weapon = inventory != nullptr ? inventory->InHand(1) : nullptr;
    if (weapon == nullptr || weapon->type == nullptr) return CROSSHAIR_HIDDEN;
    if (IsHoldingSniper(player)) return CROSSHAIR_HIDDEN;
    if (weapon->type->handMode == WEAPON_HAND_BOTH_FIXED) return CROSSHAIR_READY;
    if (weapon->type->kind != WEAPON_KIND_GUN) return CROSSHAIR_HIDDEN;
    const auto* gun = static_cast<const GunInstance*>(weapon);
    const auto* type = static_cast<const WeaponTypeGun*>(weapon->type);
    if (gun->clip < 2 || gun->clip * 3 <= type->clipSize) player->lowAmmo = 1;
    const bool reloading = inventory->IsReloading(1) != 0;
    if (player->stateWord == PLAYER_STATE_COVER && (player->coverFlags & kCoverAimBit) == 0) {
        return reloading ? CROSSHAIR_COVER_RELOADING : CROSSHAIR_COVER;
    }
    return reloading ? CROSSHAIR_RELOADING : CROSSHAIR_READY;
}

void TARGET::Update(TARGET* target) {
    auto* player = static_cast<PLAYER*>(target->owner);
    if (player == nullptr || target->wumoBlock != 0 || !PLAYER::IsAlive() || player->spawned == 0) return;
    float centre = player->heading;

    const float x = CONTROLS::IsActionActive(ACTION_AIM_RIGHT, CONTROLS_QUERY_HELD) -
                    CONTROLS::IsActionActive(ACTION_AIM_LEFT, CONTROLS_QUERY_HELD);
    const float y = CONTROLS::IsActionActive(kActionAimUp, CONTROLS_QUERY_HELD) -
                    CONTROLS::IsActionActive(kActionAimDown, CONTROLS_QUERY_HELD);
    // The keyboard-and-mouse pad takes the mouse's motion as it comes; sticks go through the
    // dead zone, the curve and the acceleration.
    float yaw = x;
    float pitch = y;
    if (!CONTROLS::IsKeyboardMode()) ShapeAxes(target, x, y, SYS_getFrameTime(), &yaw, &pitch);

    if (player->stateWord == PLAYER_STATE_MOUNTED_GUN) {
        yaw *= kAimMountedWeight;
        pitch *= kAimMountedWeight;
    } else if (player->aimView != 0) {
        yaw *= kAimAimingWeight;
        pitch *= kAimAimingWeight;
    }
    // The crosshair is drawn where the aim's line is cast through: its target is the aim's screen
    // offsets, and the smoothing eases the drawn mark there from the last target.
    target->previousX = target->targetX;
    target->previousY = target->targetY;
    target->targetX = player->aimScreen[0];
    target->targetY = player->aimScreen[1];
    CROSSHAIR::Smooth(target, target->frameTime);

    // A kick turns the view for one frame only: what was added last frame is taken back first.
    if (g_aimKick.applied) {
        yaw -= g_aimKick.vector.x;
        pitch -= g_aimKick.vector.y;
        g_aimKick.applied = 0;
    }
    if (player->kickStrength > kAimKickThreshold) {
        g_aimKick.vector = player->kickVector;
        yaw += g_aimKick.vector.x;
        pitch += g_aimKick.vector.y;
        g_aimKick.applied = 1;
    }
    target->yawDelta = yaw;
    target->pitchDelta = pitch;

    const int state = PLAYER::CrosshairRenderState(player);

    CAMERA* camera = CAMERA::Current();
    float yawLo = 0.0f;
    float yawHi = 0.0f;
    float pitchLo = kAimPitchLow * CAMERA_DEGREES_TO_RADIANS;
    float pitchHi = kAimPitchHigh * CAMERA_DEGREES_TO_RADIANS;
    if (player->stateWord == PLAYER_STATE_MOUNTED_GUN) {
        player->mountedGunTurn = target->yawDelta * 0.5f;
        centre = player->mountedGunHeading;
        yawLo = -kMountedYaw * CAMERA_DEGREES_TO_RADIANS;
        yawHi = kMountedYaw * CAMERA_DEGREES_TO_RADIANS;
        pitchLo = kMountedPitchLow * CAMERA_DEGREES_TO_RADIANS;
        pitchHi = kMountedPitchHigh * CAMERA_DEGREES_TO_RADIANS;
    } else if (player->stateWord == PLAYER_STATE_COVER) {
        if ((player->coverFlags & kCoverAimBit) == 0) {
            target->yawDelta = 0.0f;
            target->pitchDelta = 0.0f;
        }
        player->aimHeading = player->coverHeading;
        centre = std::fmod(player->coverHeading + 180.0f, 360.0f);
        yawLo = -player->coverViewLimits[0] * CAMERA_DEGREES_TO_RADIANS;
        yawHi = player->coverViewLimits[1] * CAMERA_DEGREES_TO_RADIANS;
    }
    // A field of view of 0 or less leaves the zoom unscaled (the scale divides by it).
    const float fov = CAMERA_globalSettings()->fov;
    if (target->zoom != 0 && fov > 0.0f) {
        const float scale = std::max(target->magnification * kZoomWeight, 1.0f) / fov;
        target->yawDelta *= scale;
        target->pitchDelta *= scale;
    }
    if (camera != nullptr) {
        CAMERA::Snap(&camera->source);
        CAMERA::Snap(&camera->dest);
        // The look-at eases in towards the cover's framing on the frame's own time, as the springs
        // do; the cover's own framing is fitted to the nearer look-at (the camera's collision).
        CAMERA::RotateOrbit(camera, centre, target->yawDelta, -target->pitchDelta, yawLo, yawHi, pitchLo, pitchHi,
                            target->frameTime, 0);
    }
    CROSSHAIR::DrawDebug(target);
    CROSSHAIR::Render(target, state, player->crosshairPulseStep, player->kickStrength);
}
