/*
 * Changes single face bones in place after the rig has posed them. HEADRIG_boneModifier takes the
 * clock, channels and last blink from the model's head state, and HEADRIG_modifyBone picks the
 * turn or scale by bone index. Evaluating a channel also settles it, so each call may write to the
 * state it reads.
 */
#include "game/characters/head_rig.h"

#include <cmath>

#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "game/characters/char_model.h"

namespace {

constexpr float kHeadRigEarliest = 1.1920929e-7f;

void headRigScaleRow(MATRIX* m, float s) {
    // Row 2 is the bone's own third axis: the bone stretches along it, while its other axes and
    // its position in row 3 stay.
    for (float& value : m->m[2]) value *= s;
}

void headRigTurn(MATRIX* m, float angle) {
    MATRIX turned;
    MAT_rotateX(m, angle, &turned);
    *m = turned;
}

}  // namespace

float HEADRIG_channelValue(HEADRIG_CHANNEL* channel, float t) {
    const float elapsed = t - channel->start;
    // A zero duration is already over: it jumps rather than dividing 0 by 0.
    if (elapsed > channel->duration || channel->duration <= 0.0f) {
        channel->from = channel->to;
        return channel->to;
    }
    return channel->from + (channel->to - channel->from) * elapsed / channel->duration;
}

float HEADRIG_pulse(float t, float pulseStart) {
    // Before the pulse x is negative and the result is 1. At 0.125 s x is 1.5, on the way down,
    // giving 3 - 1.5 = 1.5.
    const float x = (t - pulseStart) * 12.0f;
    if (x >= 0.0f && x <= 1.0f) return 1.0f + x;
    if (x > 1.0f && x <= 2.0f) return 3.0f - x;
    return 1.0f;
}

void HEADRIG_modifyBone(MATRIX* bone, int index, float t, HEADRIG_CHANNEL* first, HEADRIG_CHANNEL* second,
                        float pulseStart) {
    if (t < kHeadRigEarliest) return;
    const float v = HEADRIG_channelValue(first, t);
    switch (index) {
        case 1:
        case 4:
        case 13: headRigScaleRow(bone, HEADRIG_channelValue(second, t)); break;
        case 3: headRigTurn(bone, std::sin(v * 0.10471976f)); break;
        case 6:
        case 15: headRigScaleRow(bone, HEADRIG_pulse(t, pulseStart)); break;
        case 8:
        case 17: headRigScaleRow(bone, 1.0f - 0.15f * v); break;
        // At v = 1 the jaw's angle is sin(0.3927), about 0.383, against 0.259 for bone 10 and
        // -0.259 for bone 12.
        case HEADRIG_JAW_BONE: headRigTurn(bone, std::sin(v * 0.3926991f)); break;
        case 10: headRigTurn(bone, std::sin(v * 0.2617994f)); break;
        case 12:
            headRigTurn(bone, std::sin(v * -0.2617994f));
            headRigScaleRow(bone, 1.0f - 0.075f * v);
            break;
        default: break;
    }
}

void HEADRIG_boneModifier(ANM_SKELETON* skeleton, int bone, uintptr_t context) {
    auto* model = reinterpret_cast<CHARMODEL*>(context);
    HEAD_STATE& head = model->head;
    // The mouth is copied out of a plain array, so a finished glide must be written back below;
    // only from can have changed.
    HEADRIG_CHANNEL mouth = {head.mouth[0], head.mouth[1], head.mouth[2], head.mouth[3]};
    HEADRIG_modifyBone(&skeleton->pose[skeleton->current][bone], bone, head.clock, &mouth, &head.second,
                       head.lastBlink);
    head.mouth[0] = mouth.from;
}
