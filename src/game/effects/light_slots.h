// The lighting state of a placed model: four slots, each holding a level light or a nearby point
// light, and the four engine lights and the ambient colour the pass writes into the model's engine
// instance once a frame. Point lights push the displaceable level lights out of their slots; the
// newest temporary light in reach replaces level light 3.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CELL;
struct LM_Instance;
struct LM_DirectionalLight;
class POINTLIGHT;

constexpr int32_t LIGHTS_MODEL_SLOTS = 4;
constexpr int32_t LIGHTS_MODEL_POINTS = 5;  // four cell point lights, then the temporary light
constexpr int32_t LIGHTS_TEMPORARY_ENTRY = 4;

// Lighting flags of a model.
constexpr uint32_t LIGHTS_MODEL_BOUND_CLEAR = 0x1;  // cleared by every bind
constexpr uint32_t LIGHTS_MODEL_FIXED_COLOUR1 = 0x2;
constexpr uint32_t LIGHTS_MODEL_FIXED_COLOUR2 = 0x4;
constexpr uint32_t LIGHTS_MODEL_FIXED_AMBIENT = 0x8;
constexpr uint32_t LIGHTS_MODEL_UNLIT = 0x10;
constexpr uint32_t LIGHTS_MODEL_CULLED = 0x20;
constexpr uint32_t LIGHTS_MODEL_HOOK = 0x40;
constexpr uint32_t LIGHTS_MODEL_HOOK2 = 0x80;
constexpr uint32_t LIGHTS_MODEL_NO_LOCKED = 0x100;
constexpr uint32_t LIGHTS_MODEL_STILL = 0x200;
constexpr uint32_t LIGHTS_MODEL_ALTERNATIVE = 0x400;
constexpr uint32_t LIGHTS_MODEL_LIT_ONCE = 0x1000;
constexpr uint32_t LIGHTS_MODEL_CULL_NEXT = 0x2000;
constexpr uint32_t LIGHTS_MODEL_SHOW_NEXT = 0x4000;

// The engine light flag that marks a light locked to the model's own axes.
constexpr uint32_t LIGHTS_ENGINE_LOCKED = 0x2;

// Slot ids: -1 none, 0-3 a level light, 4-7 point entry id - 4.
struct LIGHTS_SLOTSET {
    uint32_t freeMask;
    uint32_t fadingMask;
    int32_t ids[LIGHTS_MODEL_SLOTS];
    float intensity[LIGHTS_MODEL_SLOTS];
};

struct LIGHTS_MODEL;
// Called after the lights are chosen, with the owner's argument (characters light what they hold).
using LIGHTS_HOOK = void (*)(LIGHTS_MODEL* model, void* argument);

struct LIGHTS_MODEL {
    LIGHTS_MODEL();
    ~LIGHTS_MODEL();
    LIGHTS_MODEL(const LIGHTS_MODEL&) = delete;
    LIGHTS_MODEL& operator=(const LIGHTS_MODEL&) = delete;

    LM_Instance* instance = nullptr;
    VEC3 lastPosition = {-99999.98f, 0.0f, 0.0f};  // no position yet: the first pass samples
    LIGHTS_SLOTSET slots;
    LM_DirectionalLight* engineLights[LIGHTS_MODEL_SLOTS] = {};
    int32_t displaced = 0;
    POINTLIGHT* points[LIGHTS_MODEL_POINTS] = {};
    float pointScores[LIGHTS_MODEL_POINTS] = {};
    uint32_t colour1 = 0xFFFFFFFFu;  // packed 0xFFBBGGRR
    uint32_t colour2 = 0xFF808080u;
    uint32_t fixedAmbient = 0xFF000000u;
    // How brightly the model stands: the mean of the second colour's components.
    float brightness = 0.0f;
    // Per slot, how much its light turns the model's shadow away from the scene's main light: a
    // point or temporary light by its score and the slot's intensity, a level light not at all
    // (the main light stands for them). They add up to at most 1.
    float shadowWeights[LIGHTS_MODEL_SLOTS] = {};
    float radius = 1.0f;
    VEC3 centre = {};
    uint32_t flags = 0;
    // A value of the owner that eases toward its cell's shadow intensity (null: none).
    float* attached = nullptr;
    LIGHTS_HOOK hook = nullptr;
};

// Binds the model to a new engine instance (nothing for null): the slots back to the level lights,
// the engine lights attached, the bounding sphere cached in the instance and scaled.
void LIGHTS_bindModel(LIGHTS_MODEL* model, LM_Instance* instance, float scale);
// The frame's pass: cull, colour map, lights chosen, ambient and the four engine lights written.
void LIGHTS_lightModel(LIGHTS_MODEL* model, CELL* cell, void* hookArgument, int32_t updateTransforms);
// Gives the engine lights back (the owner is going).
void LIGHTS_releaseObjectLights(LIGHTS_MODEL* model);
void LIGHTS_chooseLights(CELL* cell, LIGHTS_MODEL* model, int32_t immediate);
void LIGHTS_resetSlots(LIGHTS_MODEL* model);

void LIGHTS_initSlots(LIGHTS_SLOTSET* set);
int32_t LIGHTS_takeSlot(LIGHTS_SLOTSET* set, int32_t id, int32_t immediate);
void LIGHTS_releaseSlot(LIGHTS_SLOTSET* set, int32_t slot, int32_t immediate);
int32_t LIGHTS_findSlot(const LIGHTS_SLOTSET* set, int32_t id);
void LIGHTS_releaseLightSlot(LIGHTS_SLOTSET* set, int32_t id, int32_t immediate);
float LIGHTS_fadeSlot(LIGHTS_SLOTSET* set, int32_t slot, float dt);

// Colours are three floats 0-255; null keeps the stored one.
void LIGHTS_setFixedColour1(LIGHTS_MODEL* model, int32_t enable, const VEC3* colour);
void LIGHTS_setFixedColour2(LIGHTS_MODEL* model, int32_t enable, const VEC3* colour);
void LIGHTS_setFixedAmbient(LIGHTS_MODEL* model, int32_t enable, const VEC3* colour);
void LIGHTS_setHookFlags(LIGHTS_MODEL* model, int32_t hook, int32_t second);

// 0xFFBBGGRR <-> 0-1 components.
uint32_t LIGHTS_packColour(VEC3 colour);
VEC3 LIGHTS_unpackColour(uint32_t packed);
