// The viewport record: a rectangle of the render target given as fractions of its size, and a
// depth range.
#pragma once

#include "lm/resources/lm_resource.h"

#include <cstdint>

struct LM_Camera;

constexpr int LM_VIEWPORT_CAMERAS = 4;

struct LM_Viewport {
    LM_BaseResource resource;
    float left;  // fractions of the target's width and height
    float top;
    float width;
    float height;
    float minZ;
    float maxZ;
    uint32_t type;
    LM_Camera* cameras[LM_VIEWPORT_CAMERAS];
};
