// A standing 20-bone figure posed by hand: each bone a pure translation, so the body-part shapes
// sit where the table says and a test line can pass through exactly one of them.
#pragma once

#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "game/characters/char_anim.h"

namespace chartest {

struct PosedBone {
    int bone;
    VEC3 at;
};

// Head bone 1 (sphere centre 0.1 above it), torso 2-10, legs 9-7-4 and 17-15-12, arms 3-5-6 and
// 11-13-14 held out sideways at shoulder height.
inline constexpr PosedBone kStandingPose[] = {
    {0, {0.0f, 0.0f, 0.0f}},   {1, {0.0f, 0.0f, 1.7f}},   {2, {0.0f, 0.0f, 1.0f}},   {10, {0.0f, 0.0f, 1.45f}},
    {9, {-0.1f, 0.0f, 0.9f}},  {7, {-0.1f, 0.0f, 0.5f}},  {4, {-0.1f, 0.0f, 0.1f}},  {17, {0.1f, 0.0f, 0.9f}},
    {15, {0.1f, 0.0f, 0.5f}},  {12, {0.1f, 0.0f, 0.1f}},  {3, {-0.25f, 0.0f, 1.4f}}, {5, {-0.5f, 0.0f, 1.4f}},
    {6, {-0.75f, 0.0f, 1.4f}}, {11, {0.25f, 0.0f, 1.4f}}, {13, {0.5f, 0.0f, 1.4f}},  {14, {0.75f, 0.0f, 1.4f}},
    {8, {0.0f, 0.0f, 1.5f}},   {16, {0.0f, 0.0f, 1.5f}},  {18, {0.0f, 0.0f, 1.5f}},  {19, {0.0f, 0.0f, 1.5f}},
};

// Writes the pose into the skeleton's current buffer, with every other bone at the origin.
inline void poseStanding(ANM_SKELETON* skeleton) {
    for (int b = 0; b < ANM_MAX_BONES; ++b) MAT_identity(&skeleton->pose[skeleton->current][b]);
    for (const PosedBone& p : kStandingPose) {
        MAT_translation(&skeleton->pose[skeleton->current][p.bone], p.at.x, p.at.y, p.at.z);
    }
}

}  // namespace chartest
