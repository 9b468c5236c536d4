// The lit model's render pass: its light record (the engine's shadow caster) follows the
// instance, takes its strength from how brightly the model is lit and turns slowly towards the
// light falling on the model, then joins the frame's records.
#include <cmath>

#include "base/system/clock.h"
#include "game/characters/char_model.h"
#include "game/effects/lights.h"
#include "lm/instance/lm_instance.h"
#include "lm/resources/lm_light.h"
#include "lm/shadow/lm_shadowmap.h"

namespace {

// Shadows fall at least this steeply, so that a low light does not stretch them across the room.
constexpr float kRenderSteepestZ = -0.8191f;
constexpr float kRenderSteepSquared = 0.67092484f;
constexpr float kRenderTurnRate = 0.6f;
constexpr float kRenderNoWeight = 1.1920929e-7f;
constexpr float kRenderLevelFloor = 0.1f;
constexpr float kRenderLevelScale = 1.1111112f;

VEC3 renderNormalised(VEC3 d) {
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 0.0f)) return VEC3{0.0f, 0.0f, 1.0f};
    return VEC3{d.x / length, d.y / length, d.z / length};
}

// The unit direction, lowered to z = -0.8191 when it is flatter, keeping its heading. A light
// straight up casts straight down.
VEC3 renderSteepen(VEC3 d) {
    d = renderNormalised(d);
    if (d.z <= kRenderSteepestZ) return d;
    const float flat = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(flat > 0.0f)) return VEC3{0.0f, 0.0f, -1.0f};
    const float scale = std::sqrt(1.0f - kRenderSteepSquared) / flat;
    return VEC3{d.x * scale, d.y * scale, kRenderSteepestZ};
}

// The scene's main light, leaned towards the model's own slot lights by the weights the model
// lighting gave them.
VEC3 renderTargetDirection(const MODELINST* model) {
    const VEC3 main = renderSteepen(LIGHTS_shadowDirection());
    float total = 0.0f;
    VEC3 mixed{0.0f, 0.0f, 0.0f};
    for (int k = 0; k < LIGHTS_MODEL_SLOTS; ++k) {
        const LM_DirectionalLight* light = model->light.engineLights[k];
        const float w = model->light.shadowWeights[k];
        if (light == nullptr || w == 0.0f) continue;
        const VEC3 d = renderSteepen(VEC3{light->direction[0], light->direction[1], light->direction[2]});
        total += w;
        mixed.x += d.x * w;
        mixed.y += d.y * w;
        mixed.z += d.z * w;
    }
    if (total <= kRenderNoWeight) return main;
    const float rest = 1.0f - total;
    return renderNormalised(VEC3{main.x * rest + mixed.x, main.y * rest + mixed.y, main.z * rest + mixed.z});
}

float renderApproach(float from, float to, float step) {
    if (to > from + step) return from + step;
    if (to < from - step) return from - step;
    return to;
}

LM_ShadowCaster* renderMakeRecord(const MODELINST* model) {
    auto* record = new LM_ShadowCaster{};
    LMSHADOWMAP_initLight(record);
    record->blurPasses = LMSHADOWMAP_getMode() == 2 ? 2 : 1;
    if (model->flags & MODELINST_RECORD_EVERY_FRAME) record->flags |= LMSHADOW_EVERY_FRAME;
    record->projection[0] = 1.0f;
    record->projection[1] = 4.0f;
    return record;
}

}  // namespace

void MODELINST::Render(LM_Instance* first, LM_Instance* second) {
    drawCount = 0;
    if (instance == nullptr) return;
    if (lightRecord == nullptr) lightRecord = renderMakeRecord(this);
    LM_ShadowCaster* record = lightRecord;

    const MATRIX& world = instance->node.world;
    for (int i = 0; i < 3; ++i) record->centre[i] = world.m[3][i] + offset[i];
    record->radius = radius;
    record->instanceCount = 0;
    for (LM_Instance* drawn : {instance, first, second}) {
        if (drawn != nullptr) record->instances[record->instanceCount++] = drawn;
    }

    float strength = (light.brightness - kRenderLevelFloor) * kRenderLevelScale;
    strength = strength < 0.0f ? 0.0f : strength > 1.0f ? 1.0f : strength;
    record->shade[0] = strength;

    const VEC3 target = renderTargetDirection(this);
    if (LMSHADOWMAP_getDirectionFreeze()) {
        record->direction[0] = target.x;
        record->direction[1] = target.y;
        record->direction[2] = target.z;
        record->flags |= LMSHADOW_NO_FADE_IN;
    } else {
        const float step = SYS_getFrameTime() * kRenderTurnRate;
        const VEC3 turned = renderNormalised(VEC3{renderApproach(record->direction[0], target.x, step),
                                                  renderApproach(record->direction[1], target.y, step),
                                                  renderApproach(record->direction[2], target.z, step)});
        record->direction[0] = turned.x;
        record->direction[1] = turned.y;
        record->direction[2] = turned.z;
    }
    // Beyond the engine's sixteen records a model simply casts nothing this frame.
    LMSHADOWMAP_register(record);
    drawList[drawCount++] = instance;
}

void MODELINST_releaseLightRecord(MODELINST* model) {
    if (model->lightRecord == nullptr) return;
    LMSHADOWMAP_releaseLight(model->lightRecord);
    delete model->lightRecord;
    model->lightRecord = nullptr;
}
