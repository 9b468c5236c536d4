/*
 * Turns the raw little-endian bytes of a light record into an engine light in two stages. The
 * parse copies fixed offsets into an LMD_LightRecord and answers null or the reason it stopped.
 * The build then indexes the texture table and hashes the map name without checking them again, so
 * a record must first have parsed to null against the count of that same table. Building takes
 * texture references, sets the projection and, as its last step, offers the light to the engine
 * list.
 */
#include "lm/database/lm_lmd_lights.h"

#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "lm/database/lm_model_cache.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_texture.h"
#include "platform/little_endian.h"

#include <cstring>

namespace {

constexpr const char* kAttenuationTexture = "$(LM)\\attenuation";
// Degrees per radian as the directional size has always been scaled.
constexpr float kDegreesPerRadian = 57.2957763671875f;

// Render-flag bits taken from bit 0 of the record's flag words, in LMD_LightRecord order.
constexpr uint32_t kFlagBits[6] = {3, 4, 5, 6, 9, 1};

// -1 stands for no index and passes even with an empty table. With a count of 3, the values -1, 0,
// 1 and 2 fit, while 3 and -2 are refused.
bool indexFits(int32_t index, uint32_t textureCount) {
    return index == -1 || (index >= 0 && static_cast<uint32_t>(index) < textureCount);
}

}  // namespace

// Reads up to offset 0x11F with no length to check against, so the caller must supply that many
// bytes. After a non-null answer the record is only partly filled.
const char* LMD_parseLightRecord(const uint8_t* r, uint32_t textureCount, LMD_LightRecord* light) {
    std::memset(light, 0, sizeof *light);
    // The name's 68 bytes end where the matrix starts, at 0x44; without a zero among them the hash
    // below would run on into it.
    if (!std::memchr(r, 0, LMD_LIGHT_NAME_SIZE)) return "has a name without an end";
    light->nameHash = STRING_hashNoCase(0, reinterpret_cast<const char*>(r));
    for (int i = 0; i < 16; ++i) light->world.m[i / 4][i % 4] = LE_getF32(r + 0x44 + 4 * i);
    light->on = LE_getU32(r + 0x84);
    light->enabled = LE_getU32(r + 0x88);
    light->type = LE_getU32(r + 0x8C);
    for (int i = 0; i < 3; ++i) light->colour[i] = LE_getF32(r + 0x94 + 4 * i);
    light->parameter = LE_getF32(r + 0xA0);
    light->angle = LE_getF32(r + 0xA4);
    light->nearDistance = LE_getF32(r + 0xA8);
    light->farDistance = LE_getF32(r + 0xAC);
    // The last offset is the enabled word read a second time, which is how its bit 0 reaches the
    // light flags.
    const uint32_t offsets[6] = {0xB0, 0xB4, 0x108, 0x10C, 0x110, 0x88};
    for (int i = 0; i < 6; ++i) light->flagWords[i] = LE_getU32(r + offsets[i]);
    light->projectorTexture = static_cast<int32_t>(LE_getU32(r + 0xB8));
    light->attenuationTexture = static_cast<int32_t>(LE_getU32(r + 0xBC));
    if (!indexFits(light->projectorTexture, textureCount)) return "names a projector texture outside the table";
    if (!indexFits(light->attenuationTexture, textureCount)) return "names an attenuation texture outside the table";
    if (!std::memchr(r + 0xC0, 0, LMD_LIGHT_MAP_NAME_SIZE)) return "has a projector map name without an end";
    std::memcpy(light->mapName, r + 0xC0, LMD_LIGHT_MAP_NAME_SIZE);
    light->mapWidth = LE_getU32(r + 0x100);
    light->mapHeight = LE_getU32(r + 0x104);
    // Sizes are held to the range only with a map name: 32767 passes, 0 and 32768 do not. Without
    // a name any sizes go through.
    if (light->mapName[0] && (light->mapWidth == 0 || light->mapHeight == 0 || light->mapWidth > LMD_MAX_MAP_SIZE ||
                              light->mapHeight > LMD_MAX_MAP_SIZE))
        return "has a projector map size out of range";
    light->aspect = LE_getF32(r + 0x114);
    light->scales[0] = LE_getF32(r + 0x118);
    light->scales[1] = LE_getF32(r + 0x11C);
    return nullptr;
}

LM_LIGHT* LMD_buildLight(const LMD_LightRecord& record, LM_Texture* const* textures, uint32_t databaseHash) {
    LM_LIGHT* light = LMLIGHT_initResource(LM_allocResourceOf<LM_LIGHT>(LM_KIND_LIGHT));
    if (record.type < 1 || record.type > 4)
        DEBUG_ABORT("[LM] Error while loading LMD: Light type not recognised! (type = 0x%08x)", record.type);
    light->kind = record.type - 1;
    light->mapWidth = record.mapWidth;
    light->mapHeight = record.mapHeight;
    // Each of the six bits is set or cleared, so whatever LMLIGHT_initResource left in them is
    // replaced. Only bit 0 of a word counts: a fifth word of 3 sets bit 9 (0x200), one of 2 clears
    // it.
    for (int i = 0; i < 6; ++i) {
        const uint32_t bit = 1u << kFlagBits[i];
        light->flags = (record.flagWords[i] & 1) ? (light->flags | bit) : (light->flags & ~bit);
    }
    light->aspect = record.aspect;
    light->angle = record.angle;
    light->parameter = record.parameter;
    light->farDistance = record.farDistance;
    // A near distance of 0.25 becomes 1.0 and one of 5.0 stays; the far distance is not adjusted
    // to match.
    light->nearDistance = record.nearDistance < 1.0f ? 1.0f : record.nearDistance;
    light->world = record.world;
    light->colour[0] = record.colour[0];
    light->colour[1] = record.colour[1];
    light->colour[2] = record.colour[2];
    light->colour[3] = 1.0f;
    light->nameHash = record.nameHash;

    if (record.projectorTexture != -1) {
        light->projectorTexture = textures[record.projectorTexture];
        if (light->projectorTexture) LMTEXTURE_addRef(light->projectorTexture);
    }
    // Here -1 means the default texture, not none as it does for the projector.
    if (record.attenuationTexture == -1) {
        light->attenuationTexture = LMTEXTURE_acquire(kAttenuationTexture);
    } else {
        light->attenuationTexture = textures[record.attenuationTexture];
        if (light->attenuationTexture) LMTEXTURE_addRef(light->attenuationTexture);
    }
    if (record.mapName[0]) {
        LM_MATERIAL* material = LMCACHE_find(STRING_hashNoCase(0, record.mapName), databaseHash);
        // The procedural map takes the projector texture's place; the reference taken on the
        // table's texture above would otherwise never be given back.
        LMTEXTURE_removeRef(light->projectorTexture);
        light->projectorTexture = nullptr;
        LMLIGHT_createProjectorMap(light, record.mapWidth, material, record.mapHeight);
    }

    if (record.type == 1) {
        LMLIGHT_setPerspective(light, record.angle, record.aspect);
    } else if (record.type == 2) {
        // An angle of 0.5 gives a width of about 57.3, and with an aspect of 2 a height of about
        // 28.6.
        const float width = record.angle * kDegreesPerRadian * 2.0f;
        LMLIGHT_setOrthographic(light, width, width / record.aspect);
    } else {
        // Types 3 and 4 pass the range test at the top and end here.
        DEBUG_ABORT(" [LM]Projectors can only be directional or spot! (type = 0x%08x)", record.type);
    }
    LMLIGHT_setScales(light, record.scales[1], record.scales[0]);
    if (record.on & 1) {
        light->flags |= LMLIGHT_LIVE;
    } else {
        light->flags &= ~LMLIGHT_LIVE;
    }
    // A refused light was never linked, so it goes without the unlinking that LMLIGHT_destroy
    // does. The kill works on the record and must come before the record is given back.
    if (!LMLIGHT_add(light)) {
        LMLIGHT_kill(light);
        LM_freeResourceOf(light, LM_KIND_LIGHT);
        return nullptr;
    }
    return light;
}
