// The player's animation object: the character animation object with two more slots, layer 0 and
// layer 1, whose animations lie over the base animation through per-bone weight masks (upper
// body over legs). The tree of controllers is rebuilt every update from what each slot plays.
//
// A layer's node mixes its first child (what lies below: the base, or layer 0 for layer 1) with
// the layer's output, bone by bone through the mask. Its fade value is the share of what lies
// below: 1 shows only the base, 0 the layer wherever the mask is 1.
#pragma once

#include <cstdint>
#include <new>

#include "anim/anm_controller.h"
#include "game/characters/char_anim.h"

struct MORPHBLEND;

constexpr int PLAYERANIM_LAYERS = 2;

// Play flags of ANIM_playBaseAndLayer: restart, keep what is coming in, mark layer 0; soft plays
// only mark it.
constexpr uint32_t PLAYERANIM_PLAY_HARD = 0x10 | 0x8 | 0x1;
constexpr uint32_t PLAYERANIM_PLAY_SOFT = 0x10;

class PLAYERANIM : public CHARANIM {
public:
    PLAYERANIM();
    ~PLAYERANIM() override;

    // Clears the skeleton's root controller when it is that controller, else takes it out of
    // either layer node.
    void DetachController(ANM_CONTROLLERBASE* controller) override;
    void Update(CELL* light) override;
    ANIMSLOT* Layer(int n) override { return n >= 0 && n < PLAYERANIM_LAYERS ? &layers[n] : nullptr; }

    // The embedded node of a layer; it is in use only while layerBlend[n] points at it.
    ANIMLAYERBLEND* layerNode(int n) { return std::launder(reinterpret_cast<ANIMLAYERBLEND*>(layerStorage[n])); }

    float layerWeight;
    MORPHBLEND* masks[PLAYERANIM_LAYERS];           // owned elsewhere; null: the layer is not shown
    ANIMLAYERBLEND* layerBlend[PLAYERANIM_LAYERS];  // null while the layer is not mixed in
    alignas(ANIMLAYERBLEND) unsigned char layerStorage[PLAYERANIM_LAYERS][sizeof(ANIMLAYERBLEND)];
    ANIMSLOT layers[PLAYERANIM_LAYERS];
    ANM_CONTROLLERBASE* tops[PLAYERANIM_LAYERS];  // rebuilt by every update
};

// The slot update of the player's slots: the slot's orientation from its controllers first, and a
// layer whose animation has finished and that waits for nothing ends itself (layer 0 only while
// it is not marked).
void ANIMSLOT_updateLayered(ANIMSLOT* slot, PLAYERANIM* object, float dt);
// Base in the base slot and layer in layer 0, started together; the weight becomes the layer
// weight. Returns 1.
int ANIM_playBaseAndLayer(PLAYERANIM* object, int soft, int32_t baseId, int32_t layerId, float timer, float blendTime,
                          float weight);
// New base and layer animations, each going on from the time its slot has reached. Returns 1.
int ANIM_switchBaseAndLayer(PLAYERANIM* object, int32_t baseId, int32_t layerId, float blendTime, uint32_t flags);
// While layer 0 is marked: unmarks it and lets the base show through both layers.
void ANIM_clearLayerWeight(PLAYERANIM* object);
// A held mix of two database poses in a layer; the weight is pose A's share.
void ANIM_setLayerBlend(PLAYERANIM* object, int layer, int32_t idA, int32_t idB, float weight);
void ANIM_clearLayer(PLAYERANIM* object, int layer);
// Ends what a layer plays, its cross-fade and its queue: the layers above it lie over what is
// below it again.
void ANIM_endLayer(PLAYERANIM* object, int layer);
// Takes the controller out of the layer's node, or off the skeleton's root.
void ANIM_unlinkFromBlend(PLAYERANIM* object, int layer, ANM_CONTROLLERBASE* controller);
// The mask a layer is mixed through (null hides the layer).
void ANIM_setLayerMask(PLAYERANIM* object, int layer, MORPHBLEND* mask);
