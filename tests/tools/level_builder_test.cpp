// The level builder and the COLLISION.BIN writer: the entries' layout, the
// files of a level folder, and descriptions refused by line.
#include "lib/level_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lib/collision_bin_writer.h"
#include "platform/little_endian.h"

namespace {

TEST(CollisionBinWriter, EntriesFollowEachOtherWithoutHeaderOrPadding) {
    std::vector<tools::CollisionBinCell> cells(2);
    const float centre[3] = {0.0f, 0.0f, 1.0f};
    const float half[3] = {2.0f, 3.0f, 1.0f};
    cells[1].hasModel = true;
    cells[1].mesh = tools::boxFloorMesh(centre, half);
    cells[1].materials = {7};
    cells[1].shapes = {1, 2, 3};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tools::writeCollisionBin(cells, &bytes, &error)) << error;
    // A cell without model or shapes is two zero words.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(LE_getU32(bytes.data()), 0u);
    EXPECT_EQ(LE_getU32(bytes.data() + 4), 0u);
    EXPECT_EQ(LE_getU32(bytes.data() + 8), 1u);
    // The tail of the second entry: two triangles, their materials, then the shape image.
    const uint8_t* end = bytes.data() + bytes.size();
    EXPECT_EQ(end[-1], 3);
    EXPECT_EQ(LE_getU32(end - 7), 3u);
    EXPECT_EQ(LE_getU16(end - 9), 0u);  // the second triangle has no material given
    EXPECT_EQ(LE_getU16(end - 11), 7u);
    EXPECT_EQ(LE_getU32(end - 11 - 24 - 4), 2u);

    // A cell whose mesh cannot carry a model is refused.
    cells[0].hasModel = true;
    EXPECT_FALSE(tools::writeCollisionBin(cells, &bytes, &error));
    EXPECT_NE(error.find("cell 0"), std::string::npos) << error;
}

TEST(LevelBuilder, TheSampleGivesEveryFileOfALevelFolder) {
    std::vector<tools::LevelFile> files;
    std::string error;
    ASSERT_TRUE(tools::buildLevelFiles(tools::sampleLevelDescription(), "setup", &files, &error)) << error;
    std::map<std::string, std::vector<uint8_t>> byName(files.begin(), files.end());
    for (const char* name : {"cells/CELLPORT.BIN", "cells/COLLISION.BIN", "cells/entry.wcd", "cells/roof.wcd",
                             "level.bin", "setup.ini", "entities.ini"}) {
        EXPECT_EQ(byName.count(name), 1u) << name;
    }
    EXPECT_EQ(byName.count("cells/setup.wcd"), 0u);  // the level-wide record is no cell
    const std::string setup(byName["setup.ini"].begin(), byName["setup.ini"].end());
    EXPECT_NE(setup.find("[section 2]\ncell yard 20 0 0.1 0\ncheckpoint true\nload hall\n"), std::string::npos)
        << setup;
}

TEST(LevelBuilder, BadDescriptionsAreRefusedByLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"cell a\nload a\n", "line 2: load before any section"},
        {"cell a\nsection x\n", "line 2: section: expected a section number"},
        {"cell a\nsection 1 pos=1,2\n", "line 2: section: pos= wants x,y,z"},
        {"cell a\nbogus\n", "line 2: unknown line 'bogus'"},
        {"cell a\n\nportal p\n", "line 3:"},  // the cellport lines keep their numbers
    };
    for (const auto& c : cases) {
        std::vector<tools::LevelFile> files;
        std::string error;
        EXPECT_FALSE(tools::buildLevelFiles(c.text, "setup", &files, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
