#include "game/characters/bone_control.h"

#include <algorithm>
#include <cmath>

#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "game/characters/char_model.h"
#include "game/common/target.h"

namespace {

constexpr float kBoneCtrlRadians = 0.017453292f;

void resetControl(BONECTRL* c) {
    c->enabled = 0;
    c->strength = BONECTRL_DEFAULT_STRENGTH;
    c->angleX = c->angleY = 0.0f;
    c->flinchStrength = 0.0f;
    c->flinchTime = 0.0f;
    c->flinchOffsetX = c->flinchOffsetY = 0.0f;
    c->flinchPeakX = c->flinchPeakY = 0.0f;
}

void updateEnabled(BONECTRL* c) {
    c->enabled = (c->angleX != 0.0f || c->angleY != 0.0f || c->flinchStrength != 0.0f) ? 1u : 0u;
}

void flinchStep(BONECTRL* c, float dt) {
    const float before = c->flinchTime;
    const float t = before + dt;
    c->flinchTime = t;
    if (t >= BONECTRL_FLINCH_LENGTH) {
        c->flinchOffsetX = c->flinchOffsetY = 0.0f;
        c->flinchStrength = 0.0f;
        if (c->angleX == 0.0f && c->angleY == 0.0f) c->enabled = 0;
        return;
    }
    // A quick rise to the peak, then a fall from a little over half of it to nothing at the end.
    // The rise is shorter than two frames at 30 Hz, so no frame landed on the peak and the drawn
    // body never showed it (two thirds of it at most): the first frame past the top, when it comes
    // within another rise's length, shows the top.
    float share = t < BONECTRL_FLINCH_RISE ? t / BONECTRL_FLINCH_RISE : 0.55f - (t - BONECTRL_FLINCH_RISE);
    if (before < BONECTRL_FLINCH_RISE && t > BONECTRL_FLINCH_RISE && t < 2.0f * BONECTRL_FLINCH_RISE) share = 1.0f;
    c->flinchOffsetX = c->flinchPeakX * share;
    c->flinchOffsetY = c->flinchPeakY * share;
}

void turnBone(ANM_SKELETON* skeleton, int bone, const BONECTRL* c, float share) {
    MATRIX* pose = ANM_getBoneMatrixAddress(skeleton, bone, -1);
    if (pose == nullptr) return;
    const float x = (c->flinchOffsetX + c->angleX) * share;
    const float y = (c->flinchOffsetY + c->angleY) * share;
    if (x != 0.0f) MAT_rotateX(pose, x * kBoneCtrlRadians, pose);
    if (y != 0.0f) MAT_rotateY(pose, y * kBoneCtrlRadians, pose);
}

}  // namespace

void BONECTRL_init(BONECTRL* control) {
    control->skeleton = nullptr;
    resetControl(control);
}

void BONECTRL_attachSkeleton(BONECTRL* control, ANM_SKELETON* skeleton) {
    control->skeleton = skeleton;
    if (skeleton != nullptr) {
        const auto context = reinterpret_cast<uintptr_t>(control);
        ANM_setBoneCallback(skeleton, BONECTRL_FIRST_BONE, BONECTRL_firstBoneCallback, context);
        ANM_setBoneCallback(skeleton, BONECTRL_SECOND_BONE, BONECTRL_secondBoneCallback, context);
    }
    resetControl(control);
}

void BONECTRL_attach(BONECTRL* control, CHARMODEL* model) {
    BONECTRL_attachSkeleton(control, model != nullptr ? CHARMODEL_skeleton(model) : nullptr);
}

void BONECTRL_detach(BONECTRL* control) {
    if (control->skeleton != nullptr) {
        ANM_clearBoneCallback(control->skeleton, BONECTRL_FIRST_BONE);
        ANM_clearBoneCallback(control->skeleton, BONECTRL_SECOND_BONE);
    }
    control->skeleton = nullptr;
}

void BONECTRL_setAngles(BONECTRL* control, float x, float y) {
    control->angleX = x;
    control->angleY = y;
    updateEnabled(control);
}

void BONECTRL_setStrength(BONECTRL* control, float percent) {
    control->strength = std::clamp(percent, 0.0f, 100.0f);
}

void BONECTRL_addHitFlinch(BONECTRL* control, float dx, float dy, float force, float heading) {
    if (control->flinchStrength > 0.0f && control->flinchTime < BONECTRL_FLINCH_REFRACTORY) return;
    const float degrees = std::fmod(TARGET::HeadingFromVector(dx, dy) + 180.0f - heading + 3600.0f, 360.0f);
    const float a = degrees * kBoneCtrlRadians;
    const float s = std::clamp(5.0f * force, 0.0f, BONECTRL_FLINCH_MAX);
    control->flinchPeakX = std::cos(a) * s;
    control->flinchPeakY = -std::sin(a) * s;
    control->flinchStrength = s;
    control->flinchOffsetX = control->flinchOffsetY = 0.0f;
    if (s == 0.0f) return;
    control->flinchTime = 0.0f;
    if (!control->enabled) {
        control->enabled = 1;
        control->angleX = control->angleY = 0.0f;
    }
}

void BONECTRL_firstBoneCallback(ANM_SKELETON* skeleton, int bone, uintptr_t context) {
    auto* control = reinterpret_cast<BONECTRL*>(context);
    if (control == nullptr || !control->enabled) return;
    if (control->flinchStrength > 0.0f) {
        flinchStep(control, ANM_getSystem()->frameTime);
        if (!control->enabled) return;
    }
    turnBone(skeleton, bone, control, control->strength / 100.0f);
}

void BONECTRL_secondBoneCallback(ANM_SKELETON* skeleton, int bone, uintptr_t context) {
    auto* control = reinterpret_cast<BONECTRL*>(context);
    if (control == nullptr || !control->enabled) return;
    turnBone(skeleton, bone, control, 1.0f - control->strength / 100.0f);
}

void GUNARM_attach(GUNARM* arm, ANM_SKELETON* skeleton, int32_t upperArmBone) {
    GUNARM_detach(arm);
    arm->skeleton = skeleton;
    arm->bone = upperArmBone;
    arm->raise = 0.0f;
    arm->pitch = 0.0f;
    if (skeleton != nullptr)
        ANM_setBoneCallback(skeleton, upperArmBone, GUNARM_callback, reinterpret_cast<uintptr_t>(arm));
}

void GUNARM_detach(GUNARM* arm) {
    if (arm->skeleton != nullptr) ANM_clearBoneCallback(arm->skeleton, arm->bone);
    arm->skeleton = nullptr;
    arm->raise = 0.0f;
}

void GUNARM_step(GUNARM* arm, bool up, float pitch, float dt, float rate) {
    const float step = std::max(0.0f, dt) * rate;
    arm->raise = std::clamp(up ? arm->raise + step : arm->raise - step, 0.0f, 1.0f);
    arm->pitch = std::clamp(pitch, -60.0f, 60.0f);
}

void GUNARM_callback(ANM_SKELETON* skeleton, int bone, uintptr_t context) {
    const auto* arm = reinterpret_cast<const GUNARM*>(context);
    if (arm == nullptr || arm->raise <= 0.0f) return;
    MATRIX* pose = ANM_getBoneMatrixAddress(skeleton, bone, -1);
    if (pose == nullptr) return;
    // The arm hangs along the body's -z; a turn about the body's x swings it forward, the hand
    // ahead at a quarter turn and above that beyond it. The animation's own swing of the arm is
    // given up in proportion, so a walking arm comes up as steadily as a standing one.
    const float degrees = (90.0f + arm->pitch) * arm->raise;
    MATRIX turned;
    MAT_identity(&turned);
    MAT_rotateX(&turned, degrees * kBoneCtrlRadians, &turned);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            pose->m[row][col] = pose->m[row][col] * (1.0f - arm->raise) + turned.m[row][col] * arm->raise;
        }
    }
}
