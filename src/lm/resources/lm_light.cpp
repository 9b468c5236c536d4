// Light records: creation values, projector matrices, procedural projector maps and the set-up
// of the device lights for one draw.
#include "lm/resources/lm_light.h"

#include "base/maths/matrix.h"
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_render_target.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_texture.h"
#include "platform/d3dx/d3dx9_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Holds 0 or 1. It is only the setting: the device state changes when a draw is set up or the
// default is asked for.
int g_specularEnabled = 0;

// The device light descriptions are engine-wide, so what one draw does not fill keeps the
// previous draw's values.
D3DLIGHT9 g_deviceLights[4]{};
// The largest range a device point light takes.
const float kUnboundedRange = std::sqrt(FLT_MAX);

// The engine material: white, so that vertex colours and textures decide; point lights change
// its specular power.
D3DMATERIAL9 g_engineMaterial{{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {}, {}, 0.0f};

// Starts from the projection each time, so repeated calls do not compound the scales. Only the x
// and y factors change: with scaleB 2, a factor of 0.5 becomes 1 in matrixB while depth stays as
// it was. Whoever changes the projection or a scale must call this, or the copies go stale.
void rebuildScaled(LM_LIGHT* light) {
    light->matrixB = light->projection;
    light->matrixB.m[0][0] *= light->scaleB;
    light->matrixB.m[1][1] *= light->scaleB;
    light->matrixC = light->projection;
    light->matrixC.m[0][0] *= light->scaleC;
    light->matrixC.m[1][1] *= light->scaleC;
}

void setSpecular(int on) {
    if (IDirect3DDevice9* d = LM_getDevice()) d->SetRenderState(D3DRS_SPECULARENABLE, on ? TRUE : FALSE);
}

uint32_t channelByte(float value) {
    // Negative channels would wrap round when packed; they count as none.
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    // Rounds to nearest with halves going up: 0.5 gives 127.5 and so 128.
    return static_cast<uint32_t>(std::lround(clamped * 255.0f));
}

}  // namespace

// Textures, material and render target are not set here, and both flag words are only added to.
// The record must therefore arrive initialised, since LMLIGHT_release acts on each of those
// pointers that is not null.
LM_LIGHT* LMLIGHT_initResource(LM_LIGHT* light) {
    light->colour[3] = 1.0f;
    light->kind = LMLIGHT_NONE;
    light->words[0] = 4;
    light->words[1] = light->words[2] = light->words[3] = 0;
    MAT_identity(&light->local);
    MAT_identity(&light->world);
    light->renderFlags |= LMLIGHT_RENDER_CREATED;
    LMLIGHT_initMatrices(light);
    light->flags |= LMLIGHT_LIVE;
    return light;
}

// The local matrix is left alone, so a reset does not lose a light's local direction. The scaled
// copies need no rebuild, as identity times scales of 1 is identity.
void LMLIGHT_initMatrices(LM_LIGHT* light) {
    MAT_identity(&light->world);
    MAT_identity(&light->projection);
    light->scaleC = 1.0f;
    light->scaleB = 1.0f;
    MAT_identity(&light->matrixC);
    MAT_identity(&light->matrixB);
    // Other render flags survive: 0x218 becomes 0x58, with bit 6 added and bit 9 removed.
    light->renderFlags = (light->renderFlags | LMLIGHT_RENDER_MATRICES) & ~LMLIGHT_RENDER_CLEARED_BY_MATRICES;
    light->matrixWord &= ~1u;
}

// Near and far are read at the time of the call, so changing them later needs another call. They
// must differ, and aspect must be above zero, because both end up in divisions.
void LMLIGHT_setPerspective(LM_LIGHT* light, float fieldOfView, float aspect) {
    light->aspect = aspect;
    light->projection = MATRIX{};
    light->projection.m[2][2] = light->farDistance / (light->farDistance - light->nearDistance);
    // Copies depth into w, which makes the later divide by w shrink the image with distance.
    light->projection.m[2][3] = 1.0f;
    // The square root spreads the aspect over both axes, so the product of the two factors depends
    // on the field of view alone. At 90 degrees, aspect 1 gives d = 2 and factors -0.5 and 0.5;
    // aspect 4 gives d = 1 and factors -0.25 and 1. Both products are -0.25.
    const float d = 2.0f * std::sqrt(1.0f / aspect) * std::tan(fieldOfView * 0.5f);
    light->projection.m[0][0] = -(1.0f / (aspect * d));
    light->projection.m[1][1] = 1.0f / d;
    light->kind = LMLIGHT_PERSPECTIVE;
    rebuildScaled(light);
}

// Maps the full width and height to a span of one unit centred on zero: with width 200, x from
// -100 to 100 becomes -0.5 to 0.5. Depth passes through unscaled, and neither size may be zero.
void LMLIGHT_setOrthographic(LM_LIGHT* light, float width, float height) {
    light->projection = MATRIX{};
    light->projection.m[0][0] = 1.0f / width;
    light->projection.m[1][1] = -1.0f / height;
    light->projection.m[2][2] = 1.0f;
    light->projection.m[3][3] = 1.0f;
    rebuildScaled(light);
    light->kind = LMLIGHT_ORTHOGRAPHIC;
}

// May come before or after the projection is set, since the projection setters also rebuild with
// the stored scales.
void LMLIGHT_setScales(LM_LIGHT* light, float scaleB, float scaleC) {
    light->scaleB = scaleB;
    light->scaleC = scaleC;
    rebuildScaled(light);
}

LM_Texture* LMLIGHT_createProjectorMap(LM_LIGHT* light, uint32_t width, LM_MATERIAL* material, uint32_t height) {
    light->mapWidth = width;
    light->mapHeight = height;
    // No reference is added here although LMLIGHT_release gives one back, so the caller's
    // reference passes to the light. A non-null material also marks the projector texture as
    // procedural for the release.
    light->mapMaterial = material;
    LM_RenderTargetDesc desc{};
    desc.flags = LM_RT_COLOUR | LM_RT_TARGET_USAGE;
    // The target description holds 16-bit signed sizes, so width and height must not exceed 32767.
    desc.width = static_cast<int16_t>(width);
    desc.height = static_cast<int16_t>(height);
    desc.colourFormat = D3DFMT_A8R8G8B8;
    desc.depthFormat = D3DFMT_UNKNOWN;
    light->renderTarget = LMRT_createSingle(&desc);
    // The material and sizes are already stored at this point, so a later release still gives the
    // material back.
    if (!light->renderTarget) return nullptr;
    light->projectorTexture = LMTEXTURE_createProcedural("Procedural projector map", light->renderTarget);
    return light->projectorTexture;
}

// Reads the local matrix and writes the world matrix, so calling it for every camera does not
// accumulate rotation. The camera's translation row is not used, and the light's position row
// stays unchanged.
void LMLIGHT_prepareForCamera(LM_LIGHT* light, const LM_Camera* camera) {
    if (!(light->renderFlags & LMLIGHT_RENDER_CAMERA_RELATIVE)) return;
    const float* in = light->local.m[2];
    const float x = in[0], y = in[1], z = in[2];
    // The local direction is a weighted sum of the camera's three axis rows; a local (0, 0, 1)
    // becomes the camera's row 2.
    for (int c = 0; c < 3; ++c)
        light->world.m[2][c] = x * camera->world.m[0][c] + y * camera->world.m[1][c] + z * camera->world.m[2][c];
}

// The projector texture goes first because the material pointer, cleared further down, decides how
// it is given back. It also goes before the render target it shows. Each pointer is nulled once
// handled, so a second call does nothing.
void LMLIGHT_release(LM_LIGHT* light) {
    if (light->projectorTexture) {
        // A procedural map's texture belongs to this light alone; a file texture is shared.
        if (light->mapMaterial) {
            LMTEXTURE_destroy(light->projectorTexture);
        } else {
            LMTEXTURE_release(light->projectorTexture);
        }
        light->projectorTexture = nullptr;
    }
    if (light->mapMaterial) {
        LMMAT_releaseRef(light->mapMaterial);
        light->mapMaterial = nullptr;
    }
    if (light->renderTarget) {
        LMRT_destroy(light->renderTarget);
        light->renderTarget = nullptr;
    }
    if (light->attenuationTexture) {
        LMTEXTURE_release(light->attenuationTexture);
        light->attenuationTexture = nullptr;
    }
}

// The record itself is not freed; it only stops being live and drops what it holds.
void LMLIGHT_kill(LM_LIGHT* light) {
    light->flags &= ~LMLIGHT_LIVE;
    LMLIGHT_release(light);
}

// Reorders red, green, blue, alpha into the device's alpha-first layout: {1, 0.5, 0, 1} packs to
// 0xFFFF8000.
uint32_t LMLIGHT_ambientColour(const float ambient[4]) {
    return (channelByte(ambient[3]) << 24) | (channelByte(ambient[0]) << 16) | (channelByte(ambient[1]) << 8) |
           channelByte(ambient[2]);
}

int LMLIGHT_setForDraw(LM_BaseResource* const slots[4], const float ambient[4]) {
    for (int i = 0; i < 4; ++i) {
        const LM_BaseResource* slot = slots[i];
        // The type can be read before the light's kind is known because both light structures
        // begin with the resource header, which also makes the casts below work.
        if (slot && slot->type != LMLIGHT_TYPE && slot->type != LMLIGHT_DIRECTIONAL_TYPE) {
            DEBUG_ABORT("[LM] Encountered invalid/unimplemented LM_BaseResource! (type=%d:0x%02x)", slot->type,
                        slot->type);
        }
    }
    IDirect3DDevice9* d = LM_getDevice();
    if (!d) return 0;
    // All four go off first, since empty slots and lights that are not point lights are skipped
    // below and would otherwise keep the previous draw's light on.
    for (DWORD i = 0; i < 4; ++i) d->LightEnable(i, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    // One point light is enough to apply the specular setting; a draw with only directional lights
    // keeps specular off.
    for (int i = 0; i < 4; ++i) {
        const LM_BaseResource* slot = slots[i];
        if (slot && slot->type == LMLIGHT_TYPE && reinterpret_cast<const LM_LIGHT*>(slot)->kind == LMLIGHT_POINT) {
            d->SetRenderState(D3DRS_SPECULARENABLE, g_specularEnabled ? TRUE : FALSE);
            break;
        }
    }
    for (DWORD i = 0; i < 4; ++i) {
        LM_BaseResource* slot = slots[i];
        if (!slot) continue;
        // The slot number is also the device light number, so gaps between slots stay gaps on the
        // device.
        D3DLIGHT9& out = g_deviceLights[i];
        if (slot->type == LMLIGHT_TYPE) {
            const auto* light = reinterpret_cast<const LM_LIGHT*>(slot);
            if (light->kind != LMLIGHT_POINT) continue;
            out.Type = D3DLIGHT_POINT;
            out.Diffuse = {light->colour[0], light->colour[1], light->colour[2], light->colour[3]};
            out.Specular = {light->specular[0], light->specular[1], light->specular[2], light->specular[3]};
            out.Position = {light->world.m[3][0], light->world.m[3][1], light->world.m[3][2]};
            out.Attenuation0 = light->attenuation[0];
            out.Attenuation1 = light->attenuation[1];
            out.Attenuation2 = light->attenuation[2];
            // The engine's point lights reach as far as their attenuation lets them: what a
            // light may touch is chosen before the draw (a model's light slots, the cells a
            // dynamic light is attached to), and a range left at 0 would light nothing.
            out.Range = kUnboundedRange;
            d->SetLight(i, &out);
            // There is one material for all lights, so the last point light in slot order decides:
            // powers 10 in slot 0 and 40 in slot 2 draw with 40.
            g_engineMaterial.Power = light->specularPower;
            d->SetMaterial(&g_engineMaterial);
            d->LightEnable(i, TRUE);
        } else {
            const auto* light = reinterpret_cast<const LM_DirectionalLight*>(slot);
            out.Type = D3DLIGHT_DIRECTIONAL;
            const D3DXVECTOR3 direction(light->direction[0], light->direction[1], light->direction[2]);
            D3DXVECTOR3 normalised;
            D3DXVec3Normalize(&normalised, &direction);
            out.Direction = {normalised.x, normalised.y, normalised.z};
            out.Diffuse = {light->colour[0], light->colour[1], light->colour[2], light->colour[3]};
            d->SetLight(i, &out);
            d->LightEnable(i, TRUE);
        }
    }
    d->SetRenderState(D3DRS_AMBIENT, LMLIGHT_ambientColour(ambient));
    return 0;
}

// Hands out the shared material itself, so a caller's changes persist into later draws; setting up
// a point light overwrites only its power.
D3DMATERIAL9* LMLIGHT_getEngineMaterial() {
    return &g_engineMaterial;
}

void LMLIGHT_specularOff() {
    setSpecular(0);
}

void LMLIGHT_specularDefault() {
    setSpecular(g_specularEnabled);
}

// Touches no device state: a change shows at the next LMLIGHT_setForDraw or
// LMLIGHT_specularDefault.
void LMLIGHT_setSpecularEnabled(int enabled) {
    g_specularEnabled = enabled ? 1 : 0;
}

int LMLIGHT_getSpecularEnabled() {
    return g_specularEnabled;
}
