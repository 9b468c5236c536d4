/*
 * Holds the single published pair of aim points and does the heading arithmetic in degrees.
 * TurnTowards builds on AngleBetween and on the frame time in GAME_STATE.
 */
#include "game/common/target.h"

#include <algorithm>
#include <cmath>

#include "game/core/game_state.h"

namespace {
TARGET_AIM_POINTS g_aimPoints{};
}  // namespace

void TARGET_publishAimPoints(const VEC3& first, const VEC3& second, CELL_ENTITY* gun) {
    g_aimPoints.first = first;
    g_aimPoints.second = second;
    g_aimPoints.gun = gun;
    g_aimPoints.published = true;
}

void TARGET_withdrawAimPoints() {
    g_aimPoints = TARGET_AIM_POINTS{};
}

const TARGET_AIM_POINTS& TARGET_aimPoints() {
    return g_aimPoints;
}

float TARGET::HeadingFromVector(float dx, float dy) {
    const float squared = dx * dx + dy * dy;
    if (squared == 0.0f) return HEADING_NONE;
    // Rounding can push the quotient just past 1, where acos returns nan.
    const float c = std::clamp(dy / std::sqrt(squared), -1.0f, 1.0f);
    const float h = std::acos(c) * 57.295776f;
    // acos covers only 0 to 180, so the sign of dx picks the side: (1, 0) gives 90, (-1, 0) gives
    // 270.
    return dx < 0.0f ? 360.0f - h : h;
}

float TARGET::AngleBetween(float a, float b) {
    if (a == HEADING_NONE || b == HEADING_NONE) return HEADING_NONE;
    float d = a - b;
    if (d < 0.0f) d += 360.0f;
    // 350 and 10 differ by 340 one way, so the answer is 20.
    if (d > 180.0f) d = 360.0f - d;
    return d;
}

float TARGET::TurnTowards(float current, float wanted, float rate, int mode, float* step) {
    // fmod keeps the sign of its first argument; the added 3600 brings -10 to 350.
    const float from = std::fmod(current + 3600.0f, 360.0f);
    const float to = std::fmod(wanted + 3600.0f, 360.0f);
    const float difference = AngleBetween(from, to);
    float amount = std::min(rate * GAME_STATE.frameTimeMs * 0.001f, difference);
    bool negative = false;
    if (mode == TURN_SHORTEST) {
        // Positive when wanted lies up to 180 degrees ahead of current.
        negative = std::fmod(to - from + 360.0f, 360.0f) > 180.0f;
    } else if (mode == TURN_NEGATIVE) {
        negative = true;
    }
    if (negative) amount = -amount;
    if (step != nullptr) *step = amount;
    return std::fmod(from + amount + 3600.0f, 360.0f);
}
