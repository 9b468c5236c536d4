// The cell load of a level: sections, CELLPORT.BIN and COLLISION.BIN, the
// cells and portals, the level-wide lights and the cell INI files; and the
// matching release at the level's end.

#include <cstdio>

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/cells/section.h"
#include "game/effects/lights.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "platform/ascii_case.h"

namespace {

constexpr const char* kCellGlobalCellport = "places\\global\\cells\\CELLPORT.BIN";
// The level-wide lights of the "setup" record go into the game's light tables,
// which the level load has just reset.
void cellSetUpLevelLights(const CELLBIN_CELL& record) {
    for (uint32_t i = 0; i < record.lightCount; ++i) {
        CELLBIN_LIGHT item;
        CELLBIN_light(record, i, &item);
        LIGHTS_loadLevelObject(CELL::LightObject(item));
    }
}

void cellLoadCellport(CELLBIN* bin, const char* path) {
    if (!CELLBIN_load(bin, path)) DEBUG_abortPrintf("CELL::LoadLevel > Cannot use '%s'\n", path);
}

}  // namespace

void CELL::LoadLevel() {
    SECTION::LoadAll();
    BeginLevel();

    char path[LEVEL_PATH_SIZE + 32];
    std::snprintf(path, sizeof path, "%s\\cells\\%s", LEVEL::Folder(), "CELLPORT.BIN");
    CELLBIN level;
    cellLoadCellport(&level, path);
    CELLBIN global;
    uint32_t first = 0;
    CELLBIN_CELL levelWide = {};
    CELLBIN_CELL record = {};
    if (CELLBIN_readCell(&level, 0, &record) && PLATFORM_compareIgnoringCase(record.name, CELLBIN_SETUP_NAME) == 0) {
        levelWide = record;
        first = 1;
    } else {
        cellLoadCellport(&global, kCellGlobalCellport);
        // The level-wide record must come from somewhere: a global file without
        // a cell record is unusable data, not an empty light set.
        if (!CELLBIN_readCell(&global, 0, &levelWide)) {
            DEBUG_abortPrintf("CELL::LoadLevel > '%s' holds no cell record for the level-wide lights\n",
                              kCellGlobalCellport);
        }
    }
    cellSetUpLevelLights(levelWide);

    std::snprintf(path, sizeof path, "%s\\cells\\COLLISION.BIN", LEVEL::Folder());
    size_t collisionSize = 0;
    void* collisionImage = FILE_load(path, 0, &collisionSize);
    if (collisionImage == nullptr && level.cellCount > first) {
        DEBUG_abortPrintf("CELL::LoadLevel > Cannot load '%s'\n", path);
    }
    FILE_RECORD* stream =
        collisionImage != nullptr ? FILE_openMemory(collisionImage, static_cast<uint32_t>(collisionSize)) : nullptr;
    SetupCells(&level, first, stream);
    if (stream != nullptr) FILE_close(stream);
    if (collisionImage != nullptr) MEM_freeMemory(collisionImage);

    PORTAL::SetupAll(&level);
    LinkPortals(&level, first);
    SECTION::ResolveCells();

    if (LEVEL_SETUP* setup = LEVEL::CurrentSetup()) {
        LEVEL::RegisterSection(setup, "portal", PORTAL::ReadPortalLine, 0);
        for (int32_t n = 0; const char* entry = LEVEL::GetFolder(setup, LEVEL_LIST_FILES, "visible", n); ++n) {
            std::snprintf(path, sizeof path, "%s\\%s", LEVEL::Folder(), entry);
            ReadCellIni(path);
        }
    }
    // The alternative lights the level left out fall back on its own.
    LIGHTS_fillDefaults();
    CELLBIN_free(&level);
    CELLBIN_free(&global);
}

void CELL::UnloadLevel() {
    EndLevel();
}
