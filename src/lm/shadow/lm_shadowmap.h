// Shadow maps: a soft projected shadow under chosen model instances. The game keeps one caster
// record per shadowed object (its instances, a bounding sphere, the shadow's direction, an
// orthographic camera and a projector light) and registers the casters it wants every frame.
// The "World" gather then runs the process: casters get one of 16 map slots, at most four maps
// are drawn a frame (new casters always are; the others take turns), each as a flat grey
// silhouette in a 128 x 128 target, optionally blurred by a four-tap pixel shader, and the
// static scene batches under a visible caster receive the map through the projector-receiver
// modifiers, which take it away from the surface they draw.
//
// Main thread only (inside the World gather); the registry is emptied by every gather.
#pragma once

#include "platform/d3dx/d3dx9_math.h"

#include <cstdint>

struct LM_Camera;
struct LM_Context;
struct LM_Instance;
struct LM_LIGHT;
struct LM_PShader;
struct LM_RenderTarget;
struct LM_Texture;

constexpr int LMSHADOWMAP_SLOTS = 16;
constexpr uint32_t LMSHADOWMAP_SIZE = 128;
// Maps drawn a frame besides those of new casters and of casters drawn every frame.
constexpr uint32_t LMSHADOWMAP_BUDGET = 4;
constexpr int LMSHADOWMAP_MAX_CASTERS = 16;
constexpr int LMSHADOWMAP_MAX_INSTANCES = 8;

// Caster flags.
constexpr uint32_t LMSHADOW_EVERY_FRAME = 1;  // the game's: drawn every frame, outside the budget
constexpr uint32_t LMSHADOW_VISIBLE = 2;      // this frame: some view sees it and it has a map
constexpr uint32_t LMSHADOW_RENDER = 4;       // this frame: its map is drawn
constexpr uint32_t LMSHADOW_MAP_VALID = 8;    // its slot holds its map
constexpr uint32_t LMSHADOW_NO_FADE_IN = 16;  // the game's: starts fully faded in

// The game owns the record; LMSHADOWMAP_initLight fills it.
struct LM_ShadowCaster {
    int32_t blurPasses;  // 0: no blur
    uint32_t flags;
    LM_Camera* camera;  // orthographic, no visibility id: gathers what the shadow reaches
    LM_LIGHT* light;    // an orthographic projector showing the caster's map
    int32_t instanceCount;
    LM_Instance* instances[LMSHADOWMAP_MAX_INSTANCES];
    float direction[3];  // where the shadow falls
    float radius;
    float centre[3];
    float shade[2];       // the silhouette's grey is shade[0] x shade[1] x fade
    float fade;           // rises by 0.1 a frame once the caster has a slot
    float distance;       // of the caster camera from the centre, towards the light
    float projection[2];  // near and far distances of the light and of the caster camera
    int32_t slot;         // -1: none
    uint32_t frameStamp;  // the process frame it was last registered in
};

// Engine open: the 16 slot targets, the blur scratch and the blur shader. Without a device no
// target is made (and no map is drawn). Aborts when the blur shader cannot be made.
void LMSHADOWMAP_create();
// Engine close: the targets, their textures and the shader.
void LMSHADOWMAP_release();

// Defaults, a new camera and a new projector light (attenuation "$(LM)\attenuation").
void LMSHADOWMAP_initLight(LM_ShadowCaster* caster);
// Frees the camera and the light; the slot's texture stays the process's.
void LMSHADOWMAP_releaseLight(LM_ShadowCaster* caster);

// Adds the caster to this frame's registry: 1, or 0 when 16 are registered already. A caster
// not registered in the previous frame loses its slot. Registering a caster twice in one frame
// changes nothing (1).
int LMSHADOWMAP_register(LM_ShadowCaster* caster);
void LMSHADOWMAP_clear();
uint32_t LMSHADOWMAP_registeredCount();

// The process step of the World gather, after the projector-receiver gather.
void LMSHADOWMAP_gather(LM_Context* context);

// --- Steps of the gather, for the World gather and its tests ------------------------------

// Stamps every registered caster with the current frame and hands out slots and renders: kept
// slots fade in further; casters without a slot take the lowest free ones (each drawn this
// frame); then, while fewer than four are drawn, the others take turns from (frame mod count).
void LMSHADOWMAP_assignSlots();
// Places the caster's light and camera over its bounding sphere: 1 when a view of the context
// (one whose camera has a visibility id) overlaps the caster camera's volume. 0 without a light,
// a camera or a positive radius.
int LMSHADOWMAP_placeCaster(LM_ShadowCaster* caster, LM_Context* context);
// The view and projection the caster's silhouettes are drawn with (after LMSHADOWMAP_placeCaster).
void LMSHADOWMAP_mapMatrices(const LM_ShadowCaster* caster, D3DXMATRIX* view, D3DXMATRIX* projection);
// Draws the caster's map into its slot and makes it the light's projector texture.
void LMSHADOWMAP_renderMap(LM_ShadowCaster* caster);
// Assembles the blur text and makes its pixel shader; aborts with a message naming the step that
// failed.
void LMSHADOWMAP_buildBlurShader(const char* text);

// --- Settings the game's casters read -------------------------------------------------------

// The engine's shadow mode (0 at start): in mode 2 the game's casters blur their maps twice.
void LMSHADOWMAP_setMode(int32_t mode);
int32_t LMSHADOWMAP_getMode();
// The direction freeze (off at start): casters take their direction at once and skip their
// fade-in, as a paused or replayed scene wants.
void LMSHADOWMAP_setDirectionFreeze(int on);
int LMSHADOWMAP_getDirectionFreeze();

// --- Inspection -----------------------------------------------------------------------------

uint32_t LMSHADOWMAP_getFrame();
// Maps drawn by the last gather.
uint32_t LMSHADOWMAP_getRenderCount();
LM_RenderTarget* LMSHADOWMAP_getSlotTarget(int slot);
LM_Texture* LMSHADOWMAP_getSlotTexture(int slot);
LM_PShader* LMSHADOWMAP_getBlurShader();
