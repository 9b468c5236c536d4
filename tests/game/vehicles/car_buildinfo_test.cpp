/*
 * Checks how a vehicle's settings text becomes a CAR_RIG: the row table, the section and line
 * rules, the defaults and the cutting of long names. The text tests go through carReadText, which
 * returns a rig by value, and values not taken from the rig are looked up afterwards in the block
 * behind CAR_lastBuildInfo. That block is shared state, so such a lookup has to follow its own
 * read before another read happens. The last tests go through the file layer and compare the fuzz
 * corpus on disk with what the writer produces.
 */
#include "game/vehicles/car_buildinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/files/file_layer_fixture.h"
#include "base/text/name_hash.h"
#include "lib/car_ini_writer.h"
#include "lib/ini_text_writer.h"
#include "support/source_file.h"

namespace {

// The groups hold different values (tracks 1.5 and 1.4, wheelbase 2.6, widths 0.15, radii 0.25),
// so a default that lands in the wrong group's field fails a comparison.
constexpr CAR_DEFAULTS kCarDefaults = {1.5f, 1.4f, 2.6f, {0.15f, 0.15f, 0.15f, 0.15f}, {0.25f, 0.25f, 0.25f, 0.25f}};

// The rig starts as zero bytes, so a field the reader leaves alone compares as 0 or as an empty
// name. Null defaults mean there are no fallback sizes.
CAR_RIG carReadText(const std::string& text, const CAR_DEFAULTS* defaults = nullptr) {
    CAR_RIG rig;
    std::memset(&rig, 0, sizeof rig);
    CAR_readBuildInfoText(text.data(), text.size(), &rig, defaults);
    return rig;
}

std::string carSection(const std::string& lines) {
    return "[buildinfo]\n" + lines;
}

// Goes from row to slot to float, so the row must be of type 'F': slots are counted per type, and
// the slot of an 'I' row would pick an unrelated float.
float carFloatOfRow(int row) {
    return CAR_lastBuildInfo()->floats[CAR_buildInfoTable[row].slot];
}

TEST(CarBuildInfoTable, RowsAreTheKeyIdsOfTheirTextsAndSlotsAreDense) {
    int counts[128] = {};
    int rows = 0;
    for (const CAR_BUILDINFO_ROW* row = CAR_buildInfoTable; row->type != 0; ++row, ++rows) {
        // The count before the increment is the expected slot: the first 'F' row must have slot 0
        // and the second slot 1, whatever other types stand between them. The row of type 0 ends
        // the loop uncounted.
        EXPECT_EQ(row->slot, static_cast<uint32_t>(counts[static_cast<int>(row->type)]++)) << rows;
    }
    EXPECT_EQ(rows, CAR_BUILDINFO_ROWS);
    EXPECT_EQ(counts['F'], 72);
    EXPECT_EQ(counts['I'], 18);
    EXPECT_EQ(counts['S'], 6);
    EXPECT_EQ(counts['V'], 4);
    EXPECT_EQ(counts['T'], 2);
    // The writer's key texts land on the rows the car reads.
    const std::pair<const char*, int> keys[] = {
        {"description", CAR_BI_ROW_KIND},
        {"max_forward_speed", CAR_BI_ROW_TOP_SPEED},
        {"accel_speed_factor", CAR_BI_ROW_SPEED_FACTOR},
        {"front_wheel_radius", CAR_BI_ROW_FRONT_WHEEL_RADIUS},
        {"back_wheel_radius", CAR_BI_ROW_BACK_WHEEL_RADIUS},
        {"spanzf", CAR_BI_ROW_FRONT_TRACK},
        {"spanzb", CAR_BI_ROW_BACK_TRACK},
        {"spanx", CAR_BI_ROW_WHEELBASE},
        {"engine_start", CAR_BI_ROW_FIRST_SOUND},
        {"engine_loop_nonhr", CAR_BI_ROW_FIRST_SOUND + 3},
        {"engine_stop", CAR_BI_ROW_FIRST_SOUND + 4},
    };
    for (const auto& [text, row] : keys) EXPECT_EQ(CAR_buildInfoTable[row].keyId, NAMEID(text)) << text;
    EXPECT_EQ(NAMEID("buildinfo"), CAR_SECTION_ID);
    EXPECT_EQ(NAMEID("helicopter"), CAR_HELICOPTER_KIND_ID);
}

TEST(CarBuildInfo, SectionWithoutKeysGivesZerosOrTheDefaults) {
    const CAR_RIG plain = carReadText(carSection(""));
    EXPECT_EQ(plain.topSpeed, 0.0f);
    EXPECT_EQ(plain.speedFactor, 0.0f);
    EXPECT_EQ(plain.wheelbase, 0.0f);
    EXPECT_EQ(plain.frontWheelRadius, 0.0f);
    EXPECT_EQ(plain.helicopter, 0u);
    for (const auto& name : plain.soundNames) EXPECT_STREQ(name, "");
    // This row holds 0.1 with neither a key nor defaults. It is checked before the next read,
    // which brings its own block.
    EXPECT_FLOAT_EQ(carFloatOfRow(CAR_BI_ROW_STARTS_AT_TENTH), 0.1f);

    const CAR_RIG given = carReadText(carSection(""), &kCarDefaults);
    EXPECT_EQ(given.frontTrack, 1.5f);
    EXPECT_EQ(given.backTrack, 1.4f);
    EXPECT_EQ(given.wheelbase, 2.6f);
    EXPECT_EQ(given.frontWheelRadius, 0.25f);
    EXPECT_EQ(given.backWheelRadius, 0.25f);
    EXPECT_EQ(carFloatOfRow(CAR_BI_ROW_FRONT_WHEEL_WIDTH), 0.15f);
    EXPECT_EQ(given.topSpeed, 0.0f);
}

TEST(CarBuildInfo, ValuesBelowATenthOfACentimetreTakeTheDefault) {
    struct Case {
        const char* value;
        // The limit itself is valid: 0.001 is kept and 0.0005 is not. A negative number and a word
        // take the default too.
        float expected;
    } cases[] = {{"0.0005", 0.25f}, {"0.001", 0.001f}, {"-1", 0.25f}, {"0.4", 0.4f}, {"wheel", 0.25f}};
    for (const Case& c : cases) {
        const CAR_RIG rig = carReadText(carSection(std::string("front_wheel_radius ") + c.value + "\n"), &kCarDefaults);
        EXPECT_EQ(rig.frontWheelRadius, c.expected) << c.value;
        const CAR_RIG bare = carReadText(carSection(std::string("front_wheel_radius ") + c.value + "\n"));
        EXPECT_NE(bare.frontWheelRadius, 0.25f) << c.value;
    }
}

TEST(CarBuildInfo, LinesWithTheWrongValueCountAreIgnoredAndTheLaterKeyWins) {
    // Two values leave the vector at 1 2 3, the integer at 4 and the torque table at 0. Both spanx
    // lines have the right count, so 3.5 replaces 2.
    carReadText(
        carSection("front_wing_position 1 2 3\nfront_wing_position 7 8\nspanx 2\nspanx 3.5\n"
                   "num_wheels 4\nnum_wheels 6 7\nrpm_table 1 2 3 4 5 6 7 8 9 10 11\ntorque_table 1 2\n"));
    const CAR_BUILDINFO* block = CAR_lastBuildInfo();
    const VEC3& wing = block->vectors[CAR_buildInfoTable[9].slot];
    EXPECT_EQ(wing.x, 1.0f);
    EXPECT_EQ(wing.y, 2.0f);
    EXPECT_EQ(wing.z, 3.0f);
    EXPECT_EQ(carFloatOfRow(CAR_BI_ROW_WHEELBASE), 3.5f);
    EXPECT_EQ(block->integers[CAR_buildInfoTable[1].slot], 4);
    EXPECT_EQ(block->tables[0][10], 11.0f);
    EXPECT_EQ(block->tables[1][0], 0.0f);
}

TEST(CarBuildInfo, OnlyTheVehicleSectionCounts) {
    // Keys before the first heading, under [other] and under [more] change nothing. [BuildInfo]
    // matches despite its capitals, so the 30 arrives and not the 4 above it.
    const CAR_RIG rig = carReadText(
        "spanx 9\n[other]\nspanx 8\nmax_forward_speed 4\n[BuildInfo]\nmax_forward_speed 30\n"
        "[more]\naccel_speed_factor 3\n");
    EXPECT_EQ(rig.wheelbase, 0.0f);
    EXPECT_EQ(rig.topSpeed, 30.0f);
    EXPECT_EQ(rig.speedFactor, 0.0f);
}

TEST(CarBuildInfo, KindNameInAnyCaseMakesAHelicopter) {
    for (const char* kind : {"helicopter", "HELICOPTER", "HeliCopter"}) {
        EXPECT_EQ(carReadText(carSection(std::string("description ") + kind + "\n")).helicopter, 1u) << kind;
    }
    // The whole word has to match; a longer word that starts with the kind's name does not count.
    EXPECT_EQ(carReadText(carSection("description helicopters\n")).helicopter, 0u);
}

TEST(CarBuildInfo, SoundNamesGoInOrderAndLongNamesAreCut) {
    const std::string longName(100, 'x');
    tools::CarIni car = tools::sampleCarIni();
    car.engineStop = longName;
    const CAR_RIG rig = carReadText(tools::writeCarIni(car));
    EXPECT_STREQ(rig.soundNames[0], "car_start");
    EXPECT_STREQ(rig.soundNames[1], "car_idle");
    EXPECT_STREQ(rig.soundNames[2], "car_loop");
    EXPECT_STREQ(rig.soundNames[3], "car_loop_near");
    // The 100 characters are cut to 63. Building a std::string from the field also depends on a
    // terminator after them.
    EXPECT_EQ(std::string(rig.soundNames[4]), longName.substr(0, 63));
    EXPECT_EQ(rig.topSpeed, 30.0f);
    EXPECT_EQ(rig.speedFactor, 10.0f);
    EXPECT_EQ(rig.frontWheelRadius, 0.3f);
}

using CarBuildInfoFile = FileLayerTest;

TEST_F(CarBuildInfoFile, MissingFileKeepsTheRigUnlessDefaultsAreGiven) {
    CAR_RIG rig;
    std::memset(&rig, 0, sizeof rig);
    rig.topSpeed = 12.0f;
    // One rig goes through all three reads, so the 12 set above shows that a missing file without
    // defaults does not clear it.
    CAR_readBuildInfoFile("furn/nocar.ini", &rig, nullptr);
    EXPECT_EQ(rig.topSpeed, 12.0f);
    EXPECT_EQ(rig.frontWheelRadius, 0.0f);
    CAR_readBuildInfoFile("furn/nocar.ini", &rig, &kCarDefaults);
    EXPECT_EQ(rig.frontWheelRadius, 0.25f);
    EXPECT_EQ(rig.wheelbase, 2.6f);

    writeHostFile("furn/van.ini", tools::writeCarIni(tools::sampleHelicopterIni()));
    CAR_readBuildInfoFile("furn/van.ini", &rig, &kCarDefaults);
    EXPECT_EQ(rig.helicopter, 1u);
    EXPECT_EQ(rig.topSpeed, 60.0f);
    EXPECT_STREQ(rig.soundNames[2], "heli_loop");
}

TEST(CarIniFuzzSeeds, AreWriterOutput) {
    const auto seeds = tools::carIniFuzzSeeds();
    for (const auto& [name, text] : seeds) {
        // The stored seeds must equal the writer's output byte for byte, so a change to the writer
        // or its samples needs the corpus files written again.
        EXPECT_EQ(readSourceFile("tests/fuzz/corpus/car_ini/" + name), text) << name;
    }
    size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(VANTREL_SOURCE_DIR) / "tests/fuzz/corpus/car_ini")) {
        (void)entry;
        ++files;
    }
    // The loop above finds a missing or outdated seed; the count finds a leftover file that no
    // seed names.
    EXPECT_EQ(files, seeds.size());
}

}  // namespace
