/*
 * Checks the reader of CELLPORT.BIN images against bytes that the test tools' writer makes from a
 * text description. Good images are loaded from memory and read back record by record, and the
 * writer's block layout is checked through raw offsets. Damaged images are made by patching a good
 * one, and the load has to refuse them and leave an empty header. The layout behind the offsets is
 * a 12-byte header, cell records of 108 bytes, portal records of 116 and then the blocks they
 * point to.
 */
#include "game/cells/cellport_bin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/cellport_writer.h"
#include "platform/little_endian.h"

namespace {

// The dash in the portal line stands for no second cell and reads back as an empty name. Changing
// any item here moves the offsets and counts that the tests below work out by hand.
const char* const kCellportTwoCells = R"(
cell setup
light ambient colour=0.5,0.5,0.5 shadow=1
cell hall centre=1,2,3 half=4,5,6 angles=0,90,0 grid=2,1
subbox centre=1,2,3 half=1,1,1
blockb 2
grid1 0x1234 0xF81F
grid2 0xABCD 0xF81F
light light3:lock pos=1,2,3 dir=0,0,-1 colour=1,0.5,0.25 params=7,8,9 shadow=5
ref door
portal door hall - centre=5,0,0 half=0.1,1,2
door wing_left door_model pos=5,1,0 angles=0,0,90
door wing_right door_model
)";

std::vector<uint8_t> cellportBytes(const char* text) {
    tools::CellportDescription level;
    std::string error;
    // EXPECT is used because ASSERT needs a function that returns void. After a parse error the
    // writer still runs on what was parsed, so later failures may only be consequences of this
    // one.
    EXPECT_TRUE(tools::parseCellportDescription(text, &level, &error)) << error;
    return tools::writeCellport(level);
}

TEST(CellportFile, AWrittenFileReadsBackRecordByRecord) {
    const std::vector<uint8_t> bytes = cellportBytes(kCellportTwoCells);
    CELLBIN bin;
    ASSERT_EQ(CELLBIN_loadMemory(&bin, bytes.data(), bytes.size(), "two"), 1);
    EXPECT_EQ(bin.cellCount, 2u);
    EXPECT_EQ(bin.portalCount, 1u);

    CELLBIN_CELL setup;
    ASSERT_TRUE(CELLBIN_readCell(&bin, 0, &setup));
    EXPECT_STREQ(setup.name, CELLBIN_SETUP_NAME);
    EXPECT_EQ(setup.subBoxes, nullptr);
    ASSERT_EQ(setup.lightCount, 1u);

    CELLBIN_CELL hall;
    ASSERT_TRUE(CELLBIN_readCell(&bin, 1, &hall));
    EXPECT_STREQ(hall.name, "hall");
    EXPECT_EQ(hall.centre.z, 3.0f);
    EXPECT_EQ(hall.halfExtents.y, 5.0f);
    EXPECT_EQ(hall.angles.y, 90.0f);
    VEC3 centre;
    VEC3 half;
    ASSERT_EQ(hall.subBoxCount, 1u);
    CELLBIN_subBox(hall, 0, &centre, &half);
    EXPECT_EQ(centre.y, 2.0f);
    EXPECT_EQ(half.x, 1.0f);
    EXPECT_EQ(hall.blockBCount, 2u);
    ASSERT_EQ(hall.gridWidth * hall.gridHeight, 2u);
    EXPECT_EQ(CELLBIN_gridValue(hall.grid1, 0), 0x1234);
    EXPECT_EQ(CELLBIN_gridValue(hall.grid2, 0), 0xABCD);
    EXPECT_EQ(CELLBIN_gridValue(hall.grid2, 1), 0xF81F);
    CELLBIN_LIGHT light;
    CELLBIN_light(hall, 0, &light);
    EXPECT_STREQ(light.name, "light3:lock");
    EXPECT_EQ(light.direction.z, -1.0f);
    EXPECT_EQ(light.colour.z, 0.25f);
    EXPECT_EQ(light.parameters[2], 9.0f);
    EXPECT_EQ(light.shadowFlag, 5u);
    ASSERT_EQ(hall.portalRefCount, 1u);
    EXPECT_STREQ(CELLBIN_portalRef(hall, 0), "door");

    CELLBIN_PORTAL door;
    ASSERT_TRUE(CELLBIN_readPortal(&bin, 0, &door));
    EXPECT_STREQ(door.name, "door");
    EXPECT_STREQ(door.firstCell, "hall");
    EXPECT_STREQ(door.secondCell, "");
    EXPECT_EQ(door.halfExtents.x, 0.1f);
    ASSERT_EQ(door.doorCount, 2u);
    const char* instance = nullptr;
    const char* model = nullptr;
    ASSERT_TRUE(CELLBIN_doorNames(CELLBIN_door(door, 1), &instance, &model));
    EXPECT_STREQ(instance, "wing_right");
    EXPECT_STREQ(model, "door_model");
    EXPECT_EQ(LE_getF32(CELLBIN_door(door, 0) + 4), 1.0f);    // position y
    EXPECT_EQ(LE_getF32(CELLBIN_door(door, 0) + 32), 90.0f);  // angle z

    // An index equal to the count is the first one out of range: the file holds cells 0 and 1 and
    // portal 0.
    EXPECT_FALSE(CELLBIN_readCell(&bin, 2, &hall));
    EXPECT_EQ(CELLBIN_portalRecord(&bin, 1), nullptr);
}

// The blocks follow the records in the order cells then portals, and within a
// cell sub-boxes, block B, grid 1, grid 2, lights, references.
TEST(CellportFile, BlocksFollowTheRecordsInWriterOrder) {
    const std::vector<uint8_t> bytes = cellportBytes(kCellportTwoCells);
    // Two cells and one portal end at 12 + 216 + 116 = 344. The one light of "setup" takes 80
    // bytes there, so the hall's blocks start at 424.
    const uint32_t recordsEnd = 12 + 2 * 108 + 116;
    const uint8_t* hall = bytes.data() + 12 + 108;
    const uint32_t setupLights = LE_getU32(bytes.data() + 12 + 104);
    EXPECT_EQ(setupLights, recordsEnd);
    const uint32_t hallStart = recordsEnd + 80;
    EXPECT_EQ(LE_getU32(hall + 84), hallStart);                      // sub-boxes
    EXPECT_EQ(LE_getU32(hall + 88), hallStart + 24);                 // block B
    EXPECT_EQ(LE_getU32(hall + 92), hallStart + 24 + 48);            // grid 1
    EXPECT_EQ(LE_getU32(hall + 96), hallStart + 24 + 48 + 4);        // grid 2
    // The record's fields do not follow the order of the blocks: the lights' offset is stored at
    // 104, after the references' at 100, while the lights themselves come first, at 504 against
    // 584.
    EXPECT_EQ(LE_getU32(hall + 104), hallStart + 24 + 48 + 8);       // lights
    EXPECT_EQ(LE_getU32(hall + 100), hallStart + 24 + 48 + 8 + 80);  // references
    const uint32_t doors = LE_getU32(bytes.data() + 12 + 2 * 108 + 112);
    // One reference of 24 bytes after 584 puts the doors at 608, and two items of 564 bytes end
    // the file at 1736.
    EXPECT_EQ(doors, hallStart + 24 + 48 + 8 + 80 + 24);
    EXPECT_EQ(bytes.size(), doors + 2 * 564u);
}

TEST(CellportFile, EmptyFilesAndEmptyBlocksReadAsNothing) {
    const std::vector<uint8_t> empty = cellportBytes("");
    CELLBIN bin;
    ASSERT_EQ(CELLBIN_loadMemory(&bin, empty.data(), empty.size(), "empty"), 1);
    EXPECT_EQ(bin.cellCount, 0u);
    EXPECT_EQ(CELLBIN_cellRecord(&bin, 0), nullptr);

    // A block with count 0 is never followed, whatever its offset says.
    std::vector<uint8_t> bytes = cellportBytes("cell plain grid=0,4\n");
    // Neither patched offset leads to a block: one is far past the end, the other points at the
    // header. The load still passes because the sub-box count is 0 and a grid of 0 x 4 has no
    // values, though gridHeight keeps its 4.
    LE_putU32(bytes.data() + 12 + 84, 0xFFFFFFF0u);
    LE_putU32(bytes.data() + 12 + 92, 0);
    ASSERT_EQ(CELLBIN_loadMemory(&bin, bytes.data(), bytes.size(), "plain"), 1);
    CELLBIN_CELL cell;
    ASSERT_TRUE(CELLBIN_readCell(&bin, 0, &cell));
    EXPECT_EQ(cell.subBoxes, nullptr);
    EXPECT_EQ(cell.grid1, nullptr);
    EXPECT_EQ(cell.gridHeight, 4u);
}

// Every count, offset and name of the file is checked before anything reads
// through it; a bad file leaves the header empty.
TEST(CellportFile, FilesThatPointOutsideThemselvesAreRefused) {
    const std::vector<uint8_t> good = cellportBytes(kCellportTwoCells);
    const size_t hall = 12 + 108;
    const size_t portal = 12 + 2 * 108;
    const size_t doors = LE_getU32(good.data() + portal + 112);
    // Many values sit right at a limit. Two doors of 564 bytes cannot start 564 before the end,
    // and a name offset of 564 is the first byte past its item. Filling 520 bytes from 44 reaches
    // the item's end, so no terminating zero is left. The cell count 0x40000000 times 108 wraps to
    // 0 in 32 bits.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"short header", [](std::vector<uint8_t>& b) { b.resize(8); }},
        {"cell count", [](std::vector<uint8_t>& b) { LE_putU32(b.data() + 4, 0x40000000u); }},
        {"portal count", [](std::vector<uint8_t>& b) { LE_putU32(b.data() + 8, 3); }},
        {"sub-box offset", [&](std::vector<uint8_t>& b) { LE_putU32(b.data() + hall + 84, uint32_t(b.size()) - 8); }},
        {"grid overflow",
         [&](std::vector<uint8_t>& b) {
             // 0x10000 x 0x10000 is 2 to the power of 32, which also wraps to 0 in 32 bits; a
             // check at that width would take the grid for empty.
             LE_putU32(b.data() + hall + 60, 0x10000);
             LE_putU32(b.data() + hall + 64, 0x10000);
         }},
        {"light count", [&](std::vector<uint8_t>& b) { LE_putU32(b.data() + hall + 80, 0x7FFFFFFF); }},
        {"unended cell name", [&](std::vector<uint8_t>& b) { std::memset(b.data() + hall, 'x', 24); }},
        {"unended reference",
         [&](std::vector<uint8_t>& b) { std::memset(b.data() + LE_getU32(b.data() + hall + 100), 'r', 24); }},
        {"unended cell of portal", [&](std::vector<uint8_t>& b) { std::memset(b.data() + portal + 60, 'c', 24); }},
        {"door offset", [&](std::vector<uint8_t>& b) { LE_putU32(b.data() + portal + 112, uint32_t(b.size()) - 564); }},
        {"door name outside item", [&](std::vector<uint8_t>& b) { LE_putU32(b.data() + doors + 36, 564); }},
        {"door name into record", [&](std::vector<uint8_t>& b) { LE_putU32(b.data() + doors + 564 + 40, 8); }},
        {"unended door name", [&](std::vector<uint8_t>& b) { std::memset(b.data() + doors + 44, 'n', 520); }},
    };
    for (const auto& c : cases) {
        // Each case changes a fresh copy, so a refusal comes from that one change and not from an
        // earlier case.
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        CELLBIN bin;
        EXPECT_EQ(CELLBIN_loadMemory(&bin, bytes.data(), bytes.size(), c.what), 0) << c.what;
        EXPECT_EQ(bin.image, nullptr) << c.what;
        EXPECT_EQ(bin.cellCount, 0u) << c.what;
    }
}

TEST(CellportFile, DescriptionErrorsNameTheirLine) {
    // The expected text is only a part of the message. The grid case gives two values for a 1 x 1
    // grid, and the door line lacks its model name.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"cell a\nsubbox centre=1,2\n", "line 2"},
        {"light lamp\n", "line 1: 'light' before any cell"},
        {"cell a grid=1,1\ngrid1 1 2\n", "more grid values"},
        {"cell a\nportal p a b\ndoor only_name\n", "line 3"},
        {"cell a\nwall\n", "unknown item 'wall'"},
    };
    for (const auto& c : cases) {
        tools::CellportDescription level;
        std::string error;
        EXPECT_FALSE(tools::parseCellportDescription(c.text, &level, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
