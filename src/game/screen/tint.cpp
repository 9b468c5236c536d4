/*
 * Fades one shared colour towards a target and passes the result to the bloom. The target is the
 * override colour while an override is on, otherwise the current cell's colour weighted by the
 * camera. FADE_setTarget and FADE_setCell only change the record, apart from an override with
 * negative time, which also sets the colour at once; FADE_update does the fading. The cell should
 * be set before the update for that frame's fade to follow it.
 */
#include "game/screen/tint.h"

#include "base/text/ini_file.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/entities/level_setup.h"
#include "lm/bloom/lm_bloom.h"
#include "lm/camera/lm_camera.h"
#include "platform/ascii_case.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTintEpsilon = 1.1920929e-7f;
constexpr float kTintDefaultSpeed = 0.5f;
constexpr uint32_t kTintDirectional = 1;
constexpr uint32_t kTintPoint = 2;

FADE_TINT g_tint = {};
float g_tintSpeed = kTintDefaultSpeed;

// Tests magnitudes, so a darkening colour with negative components does not count as black.
bool tintIsBlack(float red, float green, float blue) {
    return std::fabs(red) < kTintEpsilon && std::fabs(green) < kTintEpsilon && std::fabs(blue) < kTintEpsilon;
}

// The look-at cell's colour weighted by how the camera sees its target.
void tintCellTarget(const CELL* cell, float target[3]) {
    target[0] = target[1] = target[2] = 0.0f;
    if (cell == nullptr) return;
    // Full weight stands when there is no camera or the cell's kind is neither directional nor
    // point.
    float weight = 1.0f;
    if (const LM_Camera* camera = CAMERA_currentEngineCamera()) {
        const auto& m = camera->world.m;
        const VEC4& v = cell->bloomVector;
        if (cell->bloomKind == kTintDirectional) {
            // Dot product with the camera's third axis; a camera turned the other way gives 0, not
            // a negative colour.
            weight = std::max(0.0f, v.x * m[2][0] + v.y * m[2][1] + v.z * m[2][2]);
        } else if (cell->bloomKind == kTintPoint) {
            // Falls off linearly with distance: with range 10, a camera 4 away gets weight 0.6,
            // and one past 10 gets 0.
            const float dx = m[3][0] - v.x;
            const float dy = m[3][1] - v.y;
            const float dz = m[3][2] - v.z;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float range = v.w;
            // A target without range reaches nothing.
            weight = range > 0.0f && d <= range ? 1.0f - d / range : 0.0f;
        }
    }
    target[0] = cell->bloomColour.x * weight;
    target[1] = cell->bloomColour.y * weight;
    target[2] = cell->bloomColour.z * weight;
}

}  // namespace

FADE_TINT* FADE_get() {
    return &g_tint;
}

void FADE_setTarget(FADE_TINT* tint, float red, float green, float blue, float time) {
    if (tintIsBlack(red, green, blue)) {
        // The current colour is kept, so the tint fades from it to the cell's target without a
        // jump.
        tint->overrideOn = 0;
        return;
    }
    tint->overrideOn = 1;
    tint->overrideColour[0] = red;
    tint->overrideColour[1] = green;
    tint->overrideColour[2] = blue;
    if (time >= 0.0f) {
        tint->overrideTime = time;
        return;
    }
    tint->overrideTime = 0.0f;
    std::copy(tint->overrideColour, tint->overrideColour + 3, tint->colour);
}

void FADE_setCell(FADE_TINT* tint, CELL* cell) {
    // A time of exactly 0 marks an override without end; timed ones outlive a change of cell.
    if (cell != tint->cell && tint->overrideOn != 0 && tint->overrideTime == 0.0f) tint->overrideOn = 0;
    tint->cell = cell;
}

void FADE_update(float dt) {
    FADE_TINT& tint = g_tint;
    float target[3];
    if (tint.overrideOn != 0) {
        // Copied before the timer runs, so the frame on which the override expires still aims at
        // its colour.
        std::copy(tint.overrideColour, tint.overrideColour + 3, target);
        if (tint.overrideTime > 0.0f) {
            tint.overrideTime -= dt;
            if (tint.overrideTime <= 0.0f) tint.overrideOn = 0;
        }
    } else {
        tintCellTarget(tint.cell, target);
    }
    const float step = g_tintSpeed * dt;
    // Each component moves by at most step and cannot overshoot: at speed 0.5 and dt 0.1 the step
    // is 0.05, so a gap of 0.02 closes exactly. A negative dt would break std::clamp, whose lower
    // bound must not exceed the upper.
    for (int i = 0; i < 3; ++i) tint.colour[i] += std::clamp(target[i] - tint.colour[i], -step, step);

    // The fade above has already advanced, so a bloom created later picks up the current colour.
    if ((LMBLOOM_getFlags() & LMBLOOM_CREATED) == 0) return;
    if (tintIsBlack(tint.colour[0], tint.colour[1], tint.colour[2])) {
        LMBLOOM_enable(0);
        return;
    }
    // The bloom keeps magnitudes; a negative component makes the whole colour subtract.
    LMBLOOM_setColour(tint.colour[2], tint.colour[1], tint.colour[0]);
    LMBLOOM_setSubtract(tint.colour[0] < 0.0f || tint.colour[1] < 0.0f || tint.colour[2] < 0.0f);
    LMBLOOM_enable(1);
}

void FADE_reset() {
    g_tint.overrideOn = 0;
    g_tint.cell = nullptr;
    g_tint.colour[0] = g_tint.colour[1] = g_tint.colour[2] = 0.0f;
    g_tintSpeed = kTintDefaultSpeed;
    // Zero time means a zero step: the colour stays black, and a created bloom is switched off.
    FADE_update(0.0f);
}

float FADE_getSpeed() {
    return g_tintSpeed;
}

void FADE_sectionHandler(int sectionBegins, INIFILE_TOKENS* tokens) {
    if (sectionBegins != 0 || tokens->count < 1 || PLATFORM_compareIgnoringCase(tokens->tokens[0], "fadespeed") != 0)
        return;
    // The file gives seconds per unit and the speed is its inverse: 4 seconds becomes 0.25 per
    // second.
    const float seconds = INIFILE_getFloat(0, tokens);
    // Without a positive time the speed stays as it was.
    if (seconds > 0.0f) g_tintSpeed = 1.0f / seconds;
}

void FADE_registerSection(LEVEL_SETUP* setup) {
    if (setup != nullptr) LEVEL::RegisterSection(setup, "bloom", FADE_sectionHandler, 1);
}
