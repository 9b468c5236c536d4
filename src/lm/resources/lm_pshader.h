// Pixel-shader records, shared by name (compared without case) and counted.
#pragma once

#include "lm/resources/lm_resource.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct LM_PShader {
    LM_BaseResource resource;
    char* name;
    uint16_t references;
    LM_PShader* next;
    IDirect3DPixelShader9* shader;
};
