// The face's small movements: the head rig's bones scaled and turned from the
// mouth channel, a second channel and the blink pulse, after the rig poses them.
#pragma once

#include <cstdint>

struct ANM_SKELETON;
struct MATRIX;

// A value gliding from `from` to `to` over `duration` seconds from `start`;
// once there, from takes the target so that a later change starts from it.
struct HEADRIG_CHANNEL {
    float from;
    float to;
    float start;
    float duration;
};

// The bone the mouth channel turns furthest: the jaw.
constexpr int HEADRIG_JAW_BONE = 9;

float HEADRIG_channelValue(HEADRIG_CHANNEL* channel, float t);
// 1, rising to 2 at 1/12 s after the pulse and back to 1 at 1/6 s.
float HEADRIG_pulse(float t, float pulseStart);
// One bone's matrix changed in place.
void HEADRIG_modifyBone(MATRIX* bone, int index, float t, HEADRIG_CHANNEL* first, HEADRIG_CHANNEL* second,
                        float pulseStart);
// The rig's bone callback; the context is the head's character model.
void HEADRIG_boneModifier(ANM_SKELETON* skeleton, int bone, uintptr_t context);
