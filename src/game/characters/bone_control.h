// Turns two spine bones after the animation has posed them: by two angles the owner sets (aiming,
// looking) and by a short flinch away from where a hit came from. A strength percentage splits
// each turn between the two bones. The work runs in the skeleton's bone callbacks, so each bone
// turns right after its matrix is made and its children follow it.
#pragma once

#include <cstdint>

struct ANM_SKELETON;
class CHARMODEL;

constexpr int BONECTRL_FIRST_BONE = 18;
constexpr int BONECTRL_SECOND_BONE = 19;
constexpr float BONECTRL_DEFAULT_STRENGTH = 50.0f;
// A flinch: a hit within this long of the last one's start is ignored.
constexpr float BONECTRL_FLINCH_REFRACTORY = 0.2f;
constexpr float BONECTRL_FLINCH_RISE = 0.05f;
constexpr float BONECTRL_FLINCH_LENGTH = 0.6f;
constexpr float BONECTRL_FLINCH_MAX = 30.0f;

struct BONECTRL {
    ANM_SKELETON* skeleton;
    uint32_t enabled;
    float strength;  // percent of the turn the first bone takes
    float angleX;    // degrees
    float angleY;
    float flinchStrength;  // 0 for no flinch
    float flinchTime;      // seconds since the flinch started
    float flinchOffsetX;   // degrees, this frame
    float flinchOffsetY;
    float flinchPeakX;
    float flinchPeakY;
};

void BONECTRL_init(BONECTRL* control);
// Installs the callbacks on the skeleton of the model's body (none without one) and resets.
void BONECTRL_attach(BONECTRL* control, CHARMODEL* model);
void BONECTRL_attachSkeleton(BONECTRL* control, ANM_SKELETON* skeleton);
void BONECTRL_detach(BONECTRL* control);
void BONECTRL_setAngles(BONECTRL* control, float x, float y);
void BONECTRL_setStrength(BONECTRL* control, float percent);
// (dx, dy): the direction the hit travelled in the ground plane; heading: the character's.
void BONECTRL_addHitFlinch(BONECTRL* control, float dx, float dy, float force, float heading);

void BONECTRL_firstBoneCallback(ANM_SKELETON* skeleton, int bone, uintptr_t context);
void BONECTRL_secondBoneCallback(ANM_SKELETON* skeleton, int bone, uintptr_t context);

// An NPC's gun arm raised at what he fires at, over whatever his animation poses: the upper arm
// turned from hanging to straight ahead (raise 1), pitched up or down at the target by `pitch`
// degrees, the forearm and hand following it. The body faces the target, so the arm needs no
// heading of its own. Raise eases between 0 and 1 so the arm comes up and goes down in a few
// frames rather than in one.
struct GUNARM {
    ANM_SKELETON* skeleton;
    int32_t bone;  // the upper arm of the hand the gun is drawn in
    float raise;   // 0 hanging as animated .. 1 straight at the target
    float pitch;   // degrees above level
};

void GUNARM_attach(GUNARM* arm, ANM_SKELETON* skeleton, int32_t upperArmBone);
void GUNARM_detach(GUNARM* arm);
// Eases the raise towards up (1) or down (0) at `rate` per second.
void GUNARM_step(GUNARM* arm, bool up, float pitch, float dt, float rate);
void GUNARM_callback(ANM_SKELETON* skeleton, int bone, uintptr_t context);
