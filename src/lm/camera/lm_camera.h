// The camera record, as far as the engine core reads it: state flags, fog, matrices and the
// viewport it is attached to.
#pragma once

#include "lm/resources/lm_resource.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cstdint>

struct LM_Viewport;
struct LM_RenderTarget;

// State flags.
constexpr uint32_t LM_CAMERA_CLEAR_COLOUR = 1;
constexpr uint32_t LM_CAMERA_CLEAR_DEPTH = 2;
constexpr uint32_t LM_CAMERA_EMPTY_VIEWPORT = 4;  // also the fog switch
constexpr uint32_t LM_CAMERA_DIRTY = 8;
constexpr uint32_t LM_CAMERA_RELEASED = 0x100;

struct LM_Camera {
    LM_BaseResource resource;
    uint32_t flags;
    int32_t identifier;  // -1: takes no part in World views
    LM_Viewport* viewport;
    LM_Camera* viewportNext;
    LM_RenderTarget* target;
    float nearDistance;
    float farDistance;
    uint32_t projectionFlags;
    float projection[2];
    float fogStart;
    float fogEnd;
    float fogColour[4];  // red, green, blue, alpha
    D3DXMATRIX world;
    D3DXMATRIX view;
    D3DXMATRIX projectionMatrix;
    float eye[3];
    float clearColour[3];
};
