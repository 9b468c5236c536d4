// Projector lights of an engine database: the 304-byte records of its lights section, checked
// whole before any light is built, and the lights built from them onto the engine light list.
#pragma once

#include "base/maths/math_types.h"

#include <cstdint>

struct LM_LIGHT;
struct LM_Texture;

constexpr uint32_t LMD_LIGHT_NAME_SIZE = 68;
constexpr uint32_t LMD_LIGHT_MAP_NAME_SIZE = 64;
// Render-target sizes are 16-bit, and negative ones mean sizes relative to the screen.
constexpr uint32_t LMD_MAX_MAP_SIZE = 0x7FFF;

struct LMD_LightRecord {
    uint32_t nameHash;
    MATRIX world;
    uint32_t on;
    uint32_t enabled;
    uint32_t type;  // 1 spot, 2 directional, 3 and 4 kinds that cannot project
    float colour[3];
    float parameter;
    float angle;
    float nearDistance;
    float farDistance;
    uint32_t flagWords[6];  // the words giving light-flag bits 3, 4, 5, 6, 9 and 1, in that order
    int32_t projectorTexture;
    int32_t attenuationTexture;
    char mapName[LMD_LIGHT_MAP_NAME_SIZE];
    uint32_t mapWidth;
    uint32_t mapHeight;
    float aspect;
    float scales[2];
};

// Reads one record; null when it is sound, else why not (texture indices outside the table of
// textureCount entries, names without an end, projector map sizes out of range).
const char* LMD_parseLightRecord(const uint8_t* record, uint32_t textureCount, LMD_LightRecord* light);

// Builds the record's light and puts it on the engine light list; a light of the same name
// already listed wins and the new one is given back. The light, or null when discarded. A type
// other than 1 to 4, or a type that cannot project, ends the program.
LM_LIGHT* LMD_buildLight(const LMD_LightRecord& record, LM_Texture* const* textures, uint32_t databaseHash);
