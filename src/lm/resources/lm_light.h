// Engine lights. A light record (`LM_LIGHT`) lights geometry through the fixed-function device
// lights and doubles as a projector: it carries a projection for texture projection and shadow
// maps, a projector texture, an attenuation texture and optionally a procedural projector map
// drawn into a render target. Directional lights (`LM_DirectionalLight`) are the smaller second
// kind, used by the fixed-function path only.
#pragma once

#include "lm/resources/lm_resource.h"

#include "base/maths/math_types.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct LM_Camera;
struct LM_Texture;
struct LM_MATERIAL;
struct LM_RenderTarget;

// Light flags.
constexpr uint32_t LMLIGHT_LIVE = 1;
// Directional-light flags: on a light held by an instance, its world direction is its local
// direction turned by the drawing camera's orientation.
constexpr uint32_t LMLIGHT_CAMERA_RELATIVE = 2;

// Render flags.
constexpr uint32_t LMLIGHT_RENDER_CREATED = (1u << 3) | (1u << 4);
constexpr uint32_t LMLIGHT_RENDER_MATRICES = 1u << 6;
constexpr uint32_t LMLIGHT_RENDER_CLEARED_BY_MATRICES = 1u << 9;
// On a light held by an instance: its direction (row 2 of its matrices) follows the drawing
// camera's orientation.
constexpr uint32_t LMLIGHT_RENDER_CAMERA_RELATIVE = 1u << 1;

// Light flags of a projector light, in the same word as LMLIGHT_LIVE and the receivers' border
// and additive bits (the database reader takes them from its records; a new light has none).
constexpr uint32_t LMLIGHT_PROJECTOR = 1u << 1;      // the World gather hands it to the projector receivers
constexpr uint32_t LMLIGHT_GATHER_SCENES = 1u << 3;  // it reaches what the scene octrees list
constexpr uint32_t LMLIGHT_GATHER_PARTS = 1u << 4;   // it reaches the parts the viewport process lists
constexpr uint32_t LMLIGHT_ADDITIVE = 1u << 6;       // it adds light; without it, it takes light away
// In the resource header's flags: the game has switched the projector on.
constexpr uint8_t LMLIGHT_RESOURCE_ACTIVE = 4;

// Light kinds.
enum LM_LightKind : uint32_t {
    LMLIGHT_PERSPECTIVE = 0,
    LMLIGHT_ORTHOGRAPHIC = 1,
    LMLIGHT_POINT = 2,
    LMLIGHT_KIND3 = 3,  // as the database gives it; a draw sets nothing up for it
    LMLIGHT_NONE = 4,
};

// Type bytes of the two light resources.
constexpr uint8_t LMLIGHT_TYPE = 0xF0;
constexpr uint8_t LMLIGHT_DIRECTIONAL_TYPE = 0xF2;

struct LM_LIGHT {
    LM_BaseResource resource;
    uint32_t flags;     // LMLIGHT_LIVE, the projector bits below and the receivers' LMPR_LIGHT_* bits
    uint32_t words[4];  // 4, 0, 0, 0
    MATRIX local;
    MATRIX world;  // its translation row is the light's position
    uint32_t renderFlags;
    uint32_t kind;    // LM_LightKind
    float colour[4];  // diffuse red, green, blue, alpha
    float nearDistance;
    float farDistance;
    LM_Texture* projectorTexture;
    LM_Texture* attenuationTexture;
    LM_MATERIAL* mapMaterial;  // null unless the projector map is procedural
    LM_RenderTarget* renderTarget;
    uint32_t mapHeight;
    uint32_t mapWidth;
    float aspect;
    MATRIX projection;
    uint32_t matrixWord;  // bit 0 cleared when the matrices are reset
    float scaleC;
    float scaleB;
    MATRIX matrixC;  // the projection with (0,0) and (1,1) times scaleC
    MATRIX matrixB;  // the same with scaleB
    float attenuation[3];
    float specularPower;
    float specular[4];
    uint32_t nameHash;  // no-case hash of the name a database gives the light (0: unnamed)
    float angle;        // the projector angle and first parameter a database gives
    float parameter;
    LM_LIGHT* nextLight;  // on the engine's list of named lights
};

struct LM_DirectionalLight {
    LM_BaseResource resource;
    uint32_t flags;  // LMLIGHT_CAMERA_RELATIVE
    float direction[3];
    float colour[4];
    float localDirection[3];  // followed by direction when the light is camera-relative
};

// Creation values: alpha 1, kind none, identity matrices, render flags 3 and 4, live. Returns
// the record.
LM_LIGHT* LMLIGHT_initResource(LM_LIGHT* light);
// World, projection and the two scaled copies identity, scales 1.
void LMLIGHT_initMatrices(LM_LIGHT* light);
// A perspective projector (field of view in radians) using the light's near and far distances.
void LMLIGHT_setPerspective(LM_LIGHT* light, float fieldOfView, float aspect);
void LMLIGHT_setOrthographic(LM_LIGHT* light, float width, float height);
// Stores both scales and rebuilds the scaled copies of the projection.
void LMLIGHT_setScales(LM_LIGHT* light, float scaleB, float scaleC);
// Draws the projector map procedurally with the material into a width x height render target;
// returns the texture that shows it (also the light's projector texture), null when the target
// cannot be made.
LM_Texture* LMLIGHT_createProjectorMap(LM_LIGHT* light, uint32_t width, LM_MATERIAL* material, uint32_t height);
// Gives back the light's textures, material and render target.
void LMLIGHT_release(LM_LIGHT* light);
// Brings the light's data that depend on the drawing camera up to date: a camera-relative light
// (LMLIGHT_RENDER_CAMERA_RELATIVE) turns its local direction (row 2) by the camera's
// orientation into its world direction.
void LMLIGHT_prepareForCamera(LM_LIGHT* light, const LM_Camera* camera);
void LMLIGHT_kill(LM_LIGHT* light);

// Sets up device lights 0 to 3 from four light slots (an `LM_LIGHT` or `LM_DirectionalLight` in
// each, or null) and the ambient colour (four floats, clamped to 1). Returns 0.
int LMLIGHT_setForDraw(LM_BaseResource* const slots[4], const float ambient[4]);
void LMLIGHT_specularOff();
// On when the engine's specular setting is.
void LMLIGHT_specularDefault();
// The engine's specular setting (off until set).
void LMLIGHT_setSpecularEnabled(int enabled);
int LMLIGHT_getSpecularEnabled();
// The engine material the fixed-function path draws with: white until a draw sets a colour.
D3DMATERIAL9* LMLIGHT_getEngineMaterial();
// The ambient colour as a device colour: each channel clamped to 1, times 255 and rounded.
uint32_t LMLIGHT_ambientColour(const float ambient[4]);
