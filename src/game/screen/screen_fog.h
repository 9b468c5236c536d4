// Screen fog: per-cell fog settings (a distance fog colour and range for every game camera, a set
// of screen sprites floating in front of the camera, and a particle system travelling with it).
// The setting of the cell holding the camera's eye is chosen every frame; on a change the old
// sprite set fades out while the new one fades in, and the fog glides to its new values. The
// level's "fog" sections define the settings and their cells, its "screenfog" sections the
// sprite sets.
//
// Main thread only (the sections are read by the level loader while nothing else runs).
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct INIFILE_TOKENS;
struct LEVEL_SETUP;
struct LM_Camera;
struct PARTICLEDEF;
struct LM_Texture;

// The two corner floats are the corner's texture coordinates.
struct SCREENFOG_CORNER {
    uint32_t colour;  // 0xAARRGGBB
    float u;
    float v;
};

constexpr int SCREENFOG_TOP_LEFT = 0;
constexpr int SCREENFOG_TOP_RIGHT = 1;
constexpr int SCREENFOG_BOTTOM_LEFT = 2;
constexpr int SCREENFOG_BOTTOM_RIGHT = 3;

struct SCREENFOG_LAYER {
    float x;  // screen position 0..1
    float y;
    float depth;  // 0..1
    float angle;  // half-turns, -1..1
    float size;
    float driftX;
    float driftY;
    float alphaLow;
    float alphaHigh;
    SCREENFOG_CORNER corners[4];
};

// Most layers of one set: all of them are drawn in one immediate-mode batch of six vertices each.
constexpr int32_t SCREENFOG_MAX_LAYERS = 1024;

struct SCREENFOG_SPRITES {
    int32_t enabled;
    int32_t restart;  // the camera matrices are taken afresh on the next draw
    int32_t roll;
    MATRIX previous;
    MATRIX current;
    int32_t layerCount;
    LM_Texture* texture;
    int32_t textureOwned;
    VEC3 drift;
    float motionScale;
    float damping;  // read from the data, used by no drawing step
    SCREENFOG_LAYER* layers;
};

struct SCREENFOG_SET {
    SCREENFOG_SET* next;
    uint32_t nameId;
    SCREENFOG_SPRITES sprites;
    float level;  // how far the set has faded in
};

struct SCREENFOG_SETTING {
    SCREENFOG_SETTING* next;
    uint32_t nameId;
    uint32_t spare;
    float colour[4];  // red, green, blue, alpha, 0..1
    float nearDistance;
    float farDistance;
    float spriteScale;  // the level the sprite set fades in to
    uint32_t spriteSetName;
    SCREENFOG_SET* spriteSet;  // resolved from the name on first use
    PARTICLEDEF* particles;    // a particle definition, or null
};

struct SCREENFOG_STATE {
    float colour[4];  // -1 in each until the first update sets them
    float nearDistance;
    float farDistance;
};

// At level load: the "fog" and "screenfog" sections registered, the default setting and the cell
// table made, the fog off on every camera, nothing fading, no particle system, the state unset.
void SCREENFOG_register(LEVEL_SETUP* setup);
void SCREENFOG_keyHandler(int sectionBegins, INIFILE_TOKENS* tokens);
void SCREENFOG_spriteKeyHandler(int sectionBegins, INIFILE_TOKENS* tokens);
void SCREENFOG_update(float dt);
// At level unload: every setting, the cell table and every sprite set freed, the fog off.
void SCREENFOG_release();

// What tests and the benchmark look at.
SCREENFOG_SETTING* SCREENFOG_defaultSetting();
SCREENFOG_SETTING* SCREENFOG_findSetting(uint32_t nameId);
SCREENFOG_SETTING* SCREENFOG_currentSetting();
SCREENFOG_SETTING* SCREENFOG_cellSetting(uint32_t cellNameId);
// The cell of that name id takes the setting (replacing the one it had); nothing without a
// cell table.
void SCREENFOG_setCellSetting(uint32_t cellNameId, SCREENFOG_SETTING* setting);
SCREENFOG_SET* SCREENFOG_findSet(uint32_t nameId);
SCREENFOG_SET* SCREENFOG_fadingSet(int slot);
const SCREENFOG_STATE* SCREENFOG_state();
uint32_t SCREENFOG_particleSystem();
// A set of that many layers, put at the head of the list (null without memory).
SCREENFOG_SET* SCREENFOG_createSet(uint32_t nameId, int32_t layerCount);
// Moves the set's level towards the target and draws it through the camera; true once it has
// faded out.
bool SCREENFOG_updateSet(SCREENFOG_SET* set, float target, float dt, LM_Camera* camera);
// Steps every layer and queues the set's batch (when enabled, with layers and a texture).
void SCREENFOG_drawSprites(SCREENFOG_SPRITES* sprites, LM_Camera* camera, float dt, float level);
