// A level's cells and portals built from a description, the way the level load
// builds them: CELLPORT.BIN and the cells' ".wcd" files in a fresh data tree,
// the "POINT LIGHTS" manager, the furniture (a "default" type whose models lie
// in "doors", holding "door_model"), then the cells, the portals and their links.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../furniture/furniture_engine_models.h"
#include "base/text/name_hash.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/cell_scene.h"
#include "game/cells/portal.h"
#include "game/cells/section.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_bin.h"
#include "game/entities/level_fixture.h"
#include "game/entities/level_selection.h"
#include "game/furniture/furniture.h"
#include "lib/cellport_writer.h"
#include "lib/collis_ini_writer.h"
#include "lib/level_bin_writer.h"
#include "lm/database/lm_model_cache.h"
#include "physics/collision_material.h"
#include "platform/kernel/platform_folders.h"

// Three cells and two portals: the hall (x -5..5, y -5..5) opens on the
// kitchen (x 5..15) through a double door and on the yard (y 5..15, with
// sub-boxes) through an arch without doors.
inline const char* const kCellsThreeRooms = R"(
cell setup
cell hall centre=0,0,0 half=5,5,2 grid=2,2
grid1 0xF800 0x07E0 0x001F 0xFFFF
grid2 0x0000 0x0000 0x0000 0x0000
light light1 dir=0,0,-2 colour=1,1,1 params=1,2,3
light light2:lock dir=0,0,-1 colour=1,1,1
light lamp:4 pos=1,1,1 colour=1,1,1
ref door_a
ref arch_b
cell kitchen centre=10,0,0 half=5,5,2 grid=2,1
grid1 0x001F 0xF81F
grid2 0x0000 0xF81F
ref door_a
cell yard centre=0,10,0 half=5,5,2
subbox centre=0,7,0 half=5,2,2
subbox centre=0,16,0 half=1,1,1
ref arch_b
portal door_a hall kitchen centre=5,0,0 half=0.1,1,1.5
door wing_left door_model pos=5,-1,0
door wing_right door_model pos=5,1,0
door wing_spare door_model
portal arch_b hall yard centre=0,5,0 half=1,0.1,1.5
)";

inline const char* const kCellsLevelFolder = "places/test/c01";

namespace cellstest {

// Writes a file of the data tree the test made current.
inline void writeDataFile(const std::string& relative, const std::string& contents) {
    const std::filesystem::path path = std::filesystem::path(PLATFORM_getDataRoot()) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// A file of the level's cells folder.
inline std::string cellsPath(const char* name, const char* extension = "") {
    std::string path(kCellsLevelFolder);
    path.append("/cells/").append(name).append(extension);
    return path;
}

// What the cells of a level need around them: the engine's model cache, no sections, the
// "POINT LIGHTS" manager and the level selected.
inline void openLevel(ENTITY_MANAGER* pointLights) {
    furntest::openModelCache();
    SECTION::LoadAllFrom("no sections.ini");
    ENTITY_MANAGER::Create(pointLights, POINTLIGHT_MANAGER_NAME, sizeof(POINTLIGHT), 16, 8);
    LEVEL::Select(kCellsLevelFolder, 1, LEVEL_MODE_FRONTEND_BACKGROUND);
}

// The level unload's order: the furniture, with the door instances, before the cells.
inline void closeLevel(ENTITY_MANAGER* pointLights) {
    FURNITURE::Unload();
    CELL::EndLevel();
    LEVEL::FreeLevelBin();
    furntest::closeModelCache();
    COLLISMATERIAL_free();
    ENTITY_MANAGER::Destroy(pointLights);
}

// The furniture's level start with the one type every door model falls back to.
inline void startFurniture() {
    tools::LevelBinDescription levelBin;
    levelBin.types.resize(1);
    levelBin.types[0].name = "default";
    levelBin.types[0].folder = "doors";
    const std::vector<uint8_t> bytes = tools::writeLevelBin(levelBin);
    writeDataFile(std::string(kCellsLevelFolder) + "/level.bin", std::string(bytes.begin(), bytes.end()));
    writeDataFile("doors/door_model.lmd", furntest::namedDatabaseBytes("door_model"));
    ASSERT_EQ(LEVEL::ReadLevelBin(), 1);
    writeDataFile("global/inis/collis.ini", tools::writeCollisIni({}));
    COLLISMATERIAL_load();
    FURNITURE::Init();
}

// Writes the level's files (a ".wcd" for every cell but those named in missing) and builds
// its cells and portals.
inline void buildLevel(CELLBIN* bin, const char* description, const std::vector<std::string>& missing = {}) {
    tools::CellportDescription level;
    std::string error;
    ASSERT_TRUE(tools::parseCellportDescription(description, &level, &error)) << error;
    const std::vector<uint8_t> bytes = tools::writeCellport(level);
    writeDataFile(cellsPath("CELLPORT.BIN"), std::string(bytes.begin(), bytes.end()));
    for (const tools::CellportCell& cell : level.cells) {
        bool skip = cell.name == "setup";
        for (const std::string& name : missing) skip = skip || name == cell.name;
        if (!skip) writeDataFile(cellsPath(cell.name.c_str(), ".wcd"), "");
    }
    ASSERT_EQ(CELLBIN_load(bin, cellsPath("CELLPORT.BIN").c_str()), 1);
    startFurniture();
    const uint32_t first = !level.cells.empty() && level.cells[0].name == "setup" ? 1 : 0;
    CELL::BeginLevel();
    CELL::SetupCells(bin, first);
    PORTAL::SetupAll(bin);
    CELL::LinkPortals(bin, first);
}

}  // namespace cellstest

class CellsLevelFixture : public WorldLevelFixture {
protected:
    void SetUp() override {
        WorldLevelFixture::SetUp();
        cellstest::openLevel(&pointLights);
    }
    void TearDown() override {
        cellstest::closeLevel(&pointLights);
        WorldLevelFixture::TearDown();
    }

    void buildLevel(const char* description, const std::vector<std::string>& missing = {}) {
        cellstest::buildLevel(&bin, description, missing);
    }
    static void startFurniture() { cellstest::startFurniture(); }
    static std::string cellsPath(const char* name, const char* extension = "") {
        return cellstest::cellsPath(name, extension);
    }

    static CELL* cell(const char* name) { return CELL::FindByName(STRING_hashNoCase(0, name)); }
    static PORTAL* portal(const char* name) { return PORTAL::FindByName(name); }

    ENTITY_MANAGER pointLights{};
    CELLBIN bin;
};
