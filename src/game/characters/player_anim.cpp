#include "game/characters/player_anim.h"

#include <cmath>

#include "anim/anm_system.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_model.h"

namespace {

constexpr float kSwitchTimer = 0.0001f;

// What a slot hands on: its cross-fade while one runs, else what it plays.
ANM_CONTROLLERBASE* playerSlotOutput(ANIMSLOT* slot) {
    if (slot->blend != nullptr) return slot->blend;
    return slot->current;
}

// The time a slot has reached. A cross-fade has no time of its own: the animation coming in
// carries the phase on.
float playerSlotTime(ANIMSLOT* slot) {
    if (slot->blend != nullptr && slot->incoming != nullptr) return slot->incoming->GetTime();
    return slot->current != nullptr ? slot->current->GetTime() : 0.0f;
}

int playerLayerIndex(PLAYERANIM* object, const ANIMSLOT* slot) {
    for (int n = 0; n < PLAYERANIM_LAYERS; ++n) {
        if (slot == &object->layers[n]) return n;
    }
    return -1;
}

void playerTakeChild(ANM_NODE* node, ANM_CONTROLLERBASE* controller) {
    if (node->first == controller) {
        node->first = nullptr;
        controller->parent = nullptr;
    }
    if (node->second == controller) {
        node->second = nullptr;
        controller->parent = nullptr;
    }
}

// Holds a layer node still with `share` of the layer shown.
void playerHoldLayer(ANIMLAYERBLEND* node, float share) {
    node->fade.flags &= ~ANM_FADE_RUNNING;
    node->weight = share;
    node->fade.value = 1.0f - share;
}

void playerDropNode(PLAYERANIM* object, int n) {
    ANIMLAYERBLEND* node = object->layerBlend[n];
    if (node == nullptr) return;
    for (ANM_CONTROLLERBASE* child : {node->first, node->second}) {
        if (child != nullptr && child->parent == node) child->parent = nullptr;
    }
    if (ANM_SKELETON* skeleton = CHARMODEL_skeleton(&object->model)) {
        if (skeleton->rootController == node) skeleton->rootController = nullptr;
    }
    node->~ANIMLAYERBLEND();
    object->layerBlend[n] = nullptr;
}

// The top of layer n over `below` (the base's output, or layer 0's for layer 1).
ANM_CONTROLLERBASE* playerLayerTop(PLAYERANIM* object, int n, ANM_CONTROLLERBASE* below,
                                   ANM_CONTROLLERBASE* baseOutput) {
    ANIMSLOT* slot = &object->layers[n];
    ANM_CONTROLLERBASE* output = playerSlotOutput(slot);
    ANIMLAYERBLEND* node = object->layerBlend[n];
    if (node == nullptr) {
        if (output == nullptr) return baseOutput;
        // Without a mask, or with nothing below it yet, the layer cannot be mixed in.
        if (object->masks[n] == nullptr || below == nullptr) return nullptr;
        node = new (object->layerStorage[n])
            ANIMLAYERBLEND(below, 0, output, 1.0f, 0.0f, slot->blendDuration, object->masks[n]->weights);
        object->layerBlend[n] = node;
        // A layer bound without a request of its own (a held pose) has no blend time to come in
        // over: it shows at once, as far as its mask lets it.
        if (!(slot->blendDuration > 0.0f)) playerHoldLayer(node, 1.0f);
        return node;
    }
    if (output == nullptr) {
        if (node->second != nullptr) ANIM_unlinkFromBlend(object, n, node->second);
        playerDropNode(object, n);
        return baseOutput;
    }
    if (node->first == nullptr && below != nullptr) {
        node->first = below;
        below->parent = node;
    }
    if (node->second == nullptr) {
        node->second = output;
        output->parent = node;
    }
    return node->first != nullptr ? node : nullptr;
}

void playerOrientation(ANIMSLOT* slot) {
    slot->orientation = VEC3{0.0f, 0.0f, 0.0f};
    ANIMCTRL* current = slot->current;
    if (current == nullptr) return;
    const VEC3 a = current->GetVector();
    if (slot->blend == nullptr || slot->incoming == nullptr) {
        slot->orientation = a;
        return;
    }
    const VEC3 b = slot->incoming->GetVector();
    // The fade value is the share of the animation going out.
    float v = slot->blend->fade.value;
    if (current->GetWord() != 0) v = v < 0.5f ? 2.0f * v : 1.0f - 2.0f * (v - 0.5f);
    // Headings meet the shorter way round, whichever of the two lies past the seam.
    float from = a.z;
    float to = b.z;
    if (to - from > 180.0f) from += 360.0f;
    if (from - to > 180.0f) to += 360.0f;
    slot->orientation.x = a.x * v + b.x * (1.0f - v);
    slot->orientation.z = std::fmod(from * v + to * (1.0f - v), 360.0f);
}

}  // namespace

PLAYERANIM::PLAYERANIM() : layerWeight(0.0f), masks{}, layerBlend{}, layerStorage{}, tops{} {}

PLAYERANIM::~PLAYERANIM() {
    ANIM_endBlendSlot(this, &base);
    for (int n = 0; n < PLAYERANIM_LAYERS; ++n) ANIM_endBlendSlot(this, &layers[n]);
    for (int n = 0; n < PLAYERANIM_LAYERS; ++n) playerDropNode(this, n);
    if (ANM_SKELETON* skeleton = CHARMODEL_skeleton(&model)) skeleton->rootController = nullptr;
}

void PLAYERANIM::DetachController(ANM_CONTROLLERBASE* controller) {
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&model);
    if (skeleton != nullptr && skeleton->rootController == controller) {
        skeleton->rootController = nullptr;
        return;
    }
    for (ANIMLAYERBLEND* node : layerBlend) {
        if (node != nullptr) playerTakeChild(node, controller);
    }
}

void ANIM_unlinkFromBlend(PLAYERANIM* object, int layer, ANM_CONTROLLERBASE* controller) {
    if (controller == nullptr) return;
    ANIMLAYERBLEND* node = layer >= 0 && layer < PLAYERANIM_LAYERS ? object->layerBlend[layer] : nullptr;
    if (node != nullptr) playerTakeChild(node, controller);
    // A layer's output is also what the layers above it lie over: left there, a layer over it
    // would go on mixing in an animation that has ended, and the base below would never be
    // advanced again (its cross-fade, and every request queued behind it, would wait for ever).
    for (int above = layer + 1; above >= 1 && above < PLAYERANIM_LAYERS; ++above) {
        ANIMLAYERBLEND* over = object->layerBlend[above];
        if (over != nullptr && over->first == controller) playerTakeChild(over, controller);
    }
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&object->model);
    if (skeleton != nullptr && skeleton->rootController == controller) skeleton->rootController = nullptr;
}

void ANIMSLOT_updateLayered(ANIMSLOT* slot, PLAYERANIM* object, float dt) {
    playerOrientation(slot);
    if (ANIMSLOT_step(slot, object, dt, 1) == 0) return;
    const int n = playerLayerIndex(object, slot);
    if (n < 0 || (n == 0 && (object->flags & CHARANIM_LAYER0_MARKED) != 0)) return;
    if (slot->idA == -1 || slot->blend != nullptr || slot->requestTimer >= 0.0f) return;
    if (slot->current == nullptr || !ANIMCTRL_isFinished(slot->current)) return;
    ANIM_unlinkFromBlend(object, n, slot->current);
    slot->current = nullptr;
    slot->idA = -1;
}

void PLAYERANIM::Update(CELL* light) {
    float dt = 0.0f;
    ANM_SKELETON* skeleton = ANIM_prepareUpdate(this, &dt);
    if (skeleton == nullptr) return;
    ANIMSLOT_updateLayered(&base, this, ANM_getSystem()->frameTime);
    for (ANIMSLOT& layer : layers) ANIMSLOT_updateLayered(&layer, this, dt);

    tops[0] = tops[1] = nullptr;
    ANM_CONTROLLERBASE* baseOutput = playerSlotOutput(&base);
    tops[0] = playerLayerTop(this, 0, baseOutput, baseOutput);
    ANM_CONTROLLERBASE* layer0Output = playerSlotOutput(&layers[0]);
    tops[1] = playerLayerTop(this, 1, layer0Output != nullptr ? layer0Output : baseOutput, baseOutput);
    if (tops[1] != nullptr && tops[1] != baseOutput) {
        skeleton->rootController = tops[1];
    } else if (tops[0] != nullptr) {
        skeleton->rootController = tops[0];
    } else {
        // A layer that plays without a mask is not shown: the base is.
        skeleton->rootController = baseOutput;
    }
    if ((flags & CHARANIM_LAYER0_MARKED) != 0 && layerBlend[0] != nullptr) playerHoldLayer(layerBlend[0], layerWeight);
    for (MORPHBLEND* mask : masks) {
        if (mask != nullptr) MORPHMAP_update(mask, dt);
    }

    ANIM_finishUpdate(this, light, dt);
    // A layer's cross-fade ends as the base's does, or its next request would wait for ever.
    for (ANIMSLOT& layer : layers) {
        if (layer.blend != nullptr && layer.blend->fade.finished) ANIM_endBlendSlot(this, &layer);
    }
}

int ANIM_playBaseAndLayer(PLAYERANIM* object, int soft, int32_t baseId, int32_t layerId, float timer, float blendTime,
                          float weight) {
    const uint32_t flags = soft ? PLAYERANIM_PLAY_SOFT : PLAYERANIM_PLAY_HARD;
    ANIM_playSlot(object, &object->base, baseId, flags, timer, blendTime, 0.0f, 1.0f, 0.0f);
    ANIM_playSlot(object, &object->layers[0], layerId, flags, timer, blendTime, 0.0f, 1.0f, 0.0f);
    object->layerWeight = weight;
    return 1;
}

int ANIM_switchBaseAndLayer(PLAYERANIM* object, int32_t baseId, int32_t layerId, float blendTime, uint32_t flags) {
    const float baseTime = playerSlotTime(&object->base);
    const float layerTime = playerSlotTime(&object->layers[0]);
    ANIM_playSlot(object, &object->base, baseId, flags, kSwitchTimer, blendTime, 0.0f, 1.0f, baseTime);
    ANIM_playSlot(object, &object->layers[0], layerId, flags, kSwitchTimer, blendTime, 0.0f, 1.0f, layerTime);
    return 1;
}

void ANIM_clearLayerWeight(PLAYERANIM* object) {
    if ((object->flags & CHARANIM_LAYER0_MARKED) == 0) return;
    object->flags &= ~CHARANIM_LAYER0_MARKED;
    object->layerWeight = 0.0f;
    // Layer 0's share is the layer weight, so the base shows through it. Layer 1 (the weapon's
    // held pose) keeps what its own fade shows: hidden here, nothing would show it again for as
    // long as its node lives, and the arms would hang whatever pose the weapon binds.
    if (ANIMLAYERBLEND* node = object->layerBlend[0]) playerHoldLayer(node, 0.0f);
    if (ANIMLAYERBLEND* node = object->layerBlend[1]) node->weight = 0.0f;
}

void ANIM_setLayerBlend(PLAYERANIM* object, int layer, int32_t idA, int32_t idB, float weight) {
    ANIMSLOT* slot = object->Layer(layer);
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&object->model);
    const ANIMDB_LOADED* a = ANIMDB_getLoaded(idA);
    const ANIMDB_LOADED* b = ANIMDB_getLoaded(idB);
    if (slot == nullptr || skeleton == nullptr || a == nullptr || b == nullptr || a->controller == nullptr ||
        b->controller == nullptr)
        return;
    ANIM_clearLayer(object, layer);
    if (slot->current != nullptr) ANIM_unlinkFromBlend(object, layer, slot->current);
    ANIMCTRL* first = &slot->controllers[0];
    ANIMCTRL* second = &slot->controllers[1];
    ANIMCTRL_init(first, skeleton, a->controller);
    ANIMCTRL_init(second, skeleton, b->controller);
    slot->current = first;
    slot->incoming = second;
    slot->idA = idA;
    slot->idB = idB;
    slot->flagsA = ANIMDB_PUBLISH_BLEND;
    slot->flagsB = ANIMDB_PUBLISH_BLEND;
    slot->blendValue = weight;
    // A fade of no length stays at its start: pose A's share.
    slot->blend = new (slot->blendStorage) ANM_BLENDCONTROLLER(first, 0, second, weight, weight, 0.0f);
    slot->blend->Pause();
}

void ANIM_clearLayer(PLAYERANIM* object, int layer) {
    ANIMSLOT* slot = object->Layer(layer);
    if (slot == nullptr || slot->blend == nullptr) return;
    ANIM_unlinkFromBlend(object, layer, slot->blend);
    slot->blend->parent = nullptr;
    slot->blend = nullptr;
    if (slot->current != nullptr) slot->current->parent = nullptr;
    if (slot->incoming != nullptr) slot->incoming->parent = nullptr;
    slot->incoming = nullptr;
    slot->idB = -1;
    slot->flagsA &= ~ANIMDB_PUBLISH_BLEND;
    slot->flagsB = 0;
}

void ANIM_endLayer(PLAYERANIM* object, int layer) {
    ANIMSLOT* slot = object->Layer(layer);
    if (slot == nullptr) return;
    ANIM_endBlendSlot(object, slot);
    slot->queue.read = slot->queue.write;
    if (slot->current != nullptr) ANIM_unlinkFromBlend(object, layer, slot->current);
    slot->current = nullptr;
    slot->idA = -1;
    slot->requestTimer = -1.0f;
    if (layer == 0) object->flags &= ~CHARANIM_LAYER0_MARKED;
}

void ANIM_setLayerMask(PLAYERANIM* object, int layer, MORPHBLEND* mask) {
    if (layer < 0 || layer >= PLAYERANIM_LAYERS) return;
    object->masks[layer] = mask;
    if (ANIMLAYERBLEND* node = object->layerBlend[layer]) node->SetWeights(mask != nullptr ? mask->weights : nullptr);
}
