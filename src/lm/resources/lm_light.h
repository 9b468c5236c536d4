// Light records as typed resources. The engine core only allocates and lists them; the lights
// themselves add their fields behind the header.
#pragma once

#include "lm/resources/lm_resource.h"

#include <cstdint>

struct LM_LIGHT {
    LM_BaseResource resource;
    uint32_t kind;
    uint32_t flags;
    float colour[4];
    float world[4][4];
    float projector[4][4];
    float nearDistance;
    float farDistance;
    float ranges[2];
};

struct LM_DirectionalLight {
    LM_BaseResource resource;
    uint32_t flags;
    float direction[3];
    float colour[4];
};
