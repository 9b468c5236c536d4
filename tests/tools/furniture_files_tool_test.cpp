// vantrel-tool cpr and ins: the text descriptions give the bytes the writers
// make, and bad lines are refused by number; car-model writes the sample car's files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/car_model_writer.h"
#include "lib/cpr_writer.h"
#include "lib/ins_writer.h"
#include "platform/little_endian.h"
#include "support/temp_folder.h"

namespace {

// Drives the cpr, ins and car-model commands through a shell and reads back what they write. The
// cpr test picks fields out at fixed offsets, which pins the binary layout itself, while the ins,
// seed and car tests mostly compare whole files with the library writers. Each test writes its
// description into the fixture's temporary folder, runs the tool, then loads the result. A refusal
// is judged by exit status and message.
class FurnitureFilesTool : public ::testing::Test {
protected:
    std::string at(const std::string& relative) const { return (temp_ / relative).string(); }
    int tool(const std::string& arguments, std::string* output) const {
        std::string command = "'";
        command += VANTREL_TOOL;
        command += "' " + arguments;
        return test_support::runCommand(command, temp_ / "tool.log", output);
    }
    void writeText(const std::string& relative, const std::string& text) const {
        std::ofstream(at(relative), std::ios::binary) << text;
    }
    // A file that does not exist reads as an empty vector, so the size and emptiness checks below
    // also catch an output that was never written.
    std::vector<uint8_t> readBytes(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    test_support::TempFolder temp_;
};

TEST_F(FurnitureFilesTool, CprDescriptionsWriteEveryField) {
    writeText("crate.txt",
              "version 2\n"
              "box body size=2,6,4 pos=0,0,1 scale=1,2,3 rot=0,0,90 material=3  # a comment\n"
              "capsule pipe radius=0.5 length=3\n"
              "marker crate:cog pos=0,0,0.5\n");
    std::string output;
    ASSERT_EQ(tool("cpr '" + at("crate.txt") + "' '" + at("crate.cpr") + "'", &output), 0) << output;
    const std::vector<uint8_t> bytes = readBytes("crate.cpr");
    // An 8-byte header, three 64-byte records, then the names with their terminators: "body" 5,
    // "pipe" 5 and "crate:cog" 10, 220 bytes in all. This is an ASSERT because the reads below
    // index into the buffer.
    ASSERT_EQ(bytes.size(), 8u + 3 * 64 + 5 + 5 + 10);
    EXPECT_EQ(LE_getU32(bytes.data()), 2u);
    EXPECT_EQ(LE_getU32(bytes.data() + 4), 3u);
    const uint8_t* box = bytes.data() + 8;
    // Name offsets count from the start of the file. The first name directly follows the records,
    // at 8 + 192 = 200.
    EXPECT_EQ(LE_getU32(box + 4), 8u + 3 * 64);
    EXPECT_EQ(LE_getF32(box + 16), 1.0f);   // position z
    EXPECT_EQ(LE_getF32(box + 24), 2.0f);   // scale y
    EXPECT_EQ(LE_getF32(box + 40), 90.0f);  // rotation z
    EXPECT_EQ(LE_getF32(box + 44), 2.0f);   // x
    // The description gives size=2,6,4 as x, y, z, but the record stores 2, 4, 6.
    EXPECT_EQ(LE_getF32(box + 48), 4.0f);   // z before y
    EXPECT_EQ(LE_getF32(box + 52), 6.0f);
    EXPECT_EQ(LE_getU32(box + 60), 3u);
    const uint8_t* capsule = box + 64;
    EXPECT_EQ(LE_getU32(capsule), 2u);
    EXPECT_EQ(LE_getF32(capsule + 48), 3.0f);
    EXPECT_EQ(LE_getF32(capsule + 56), 0.5f);
    EXPECT_EQ(LE_getU32(capsule + 60), 0xFFFFFFFFu);  // the default material
    // The marker is the record after the capsule, and its word at 4 is the name's offset. Building
    // the string relies on the terminator stored in the file.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + LE_getU32(capsule + 64 + 4))), "crate:cog");

    writeText("old.txt", "version 1\nsphere ball radius=1\n");
    ASSERT_EQ(tool("cpr '" + at("old.txt") + "' '" + at("old.cpr") + "'", &output), 0) << output;
    // Version 1 records take 60 bytes instead of 64, so one sphere named "ball" gives 8 + 60 + 5 =
    // 73.
    EXPECT_EQ(readBytes("old.cpr").size(), 8u + 60 + 5);
}

TEST_F(FurnitureFilesTool, InsDescriptionsKeepHashNamesAndWriteNameOffsets) {
    writeText("hall.txt",
              "# the hall\n"
              "instance crate01 crate pos=1,2,3 rot=0,0,90\n"
              "instance barrel# barrel2 scale=2,2,2\n");
    std::string output;
    ASSERT_EQ(tool("ins '" + at("hall.txt") + "' '" + at("hall.ins") + "'", &output), 0) << output;
    const std::vector<uint8_t> bytes = readBytes("hall.ins");
    // A # at the start of a line begins a comment, but one inside a word, as in barrel#, belongs
    // to the name. Values left out become position 0, rotation 0 and scale 1.
    EXPECT_EQ(bytes, tools::writeIns({{"crate01", "crate", {1, 2, 3}, {1, 1, 1}, {0, 0, 90}},
                                      {"barrel#", "barrel2", {0, 0, 0}, {2, 2, 2}, {0, 0, 0}}}));
    // Records are 44 bytes from offset 8, so this reads the word at 36 in the second one. It must
    // point past the header, both records, "crate01" (8 with its terminator) and "crate" (6), to
    // 110, where "barrel#" starts.
    EXPECT_EQ(LE_getU32(bytes.data() + 8 + 44 + 36), 8u + 88 + 8 + 6);
}

TEST_F(FurnitureFilesTool, BadDescriptionsAreRefusedByLine) {
    struct Case {
        const char* command;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"cpr", "version 3\n", "line 1: expected version <1|2>"},
        {"cpr", "box a size=1,2\n", "line 1: bad option 'size=1,2'"},
        {"cpr", "\ncone a\n", "line 2: unknown item 'cone'"},
        {"cpr", "sphere radius=1\n", "line 1: expected sphere <name>"},
        {"ins", "instance a\n", "line 1: expected instance <name> <model>"},
        {"ins", "instance a b pos=1,2,3,4\n", "line 1: bad option 'pos=1,2,3,4'"},
    };
    for (const Case& c : cases) {
        writeText("bad.txt", c.text);
        std::string output;
        EXPECT_EQ(tool(std::string(c.command) + " '" + at("bad.txt") + "' '" + at("out") + "'", &output), 1) << c.text;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    std::string output;
    // Wrong arguments give 2, unlike the 1 for a description that is missing or refused.
    EXPECT_EQ(tool("cpr only-one", &output), 2);
    EXPECT_EQ(tool("ins '" + at("missing.txt") + "' '" + at("out") + "'", &output), 1);
    EXPECT_NE(output.find("missing.txt"), std::string::npos) << output;
}

TEST_F(FurnitureFilesTool, FuzzSeedsAreWrittenIntoAFolder) {
    std::string output;
    ASSERT_EQ(tool("cpr --fuzz-seeds '" + at("cpr_seeds") + "'", &output), 0) << output;
    EXPECT_EQ(readBytes("cpr_seeds/sample.cpr"), tools::writeCpr(tools::sampleCpr()));
    ASSERT_EQ(tool("ins --fuzz-seeds '" + at("ins_seeds") + "'", &output), 0) << output;
    // This relies on the order of insFuzzSeeds: its second entry must stay the one written as
    // two.ins.
    EXPECT_EQ(readBytes("ins_seeds/two.ins"), tools::insFuzzSeeds()[1].second);
}

// The car's database, collision primitives, car file and the three textures its parts show,
// which the database names in the folder the game reads them from.
TEST_F(FurnitureFilesTool, CarModelWritesTheModelItsTexturesAndItsCarFile) {
    std::string output;
    // The last argument is not where the files go: they land in the temporary folder, and "cars"
    // only becomes the folder in the texture names inside the database.
    ASSERT_EQ(tool("car-model car '" + at("") + "' cars", &output), 0) << output;
    for (const char* name : {"saloon.cpr", "saloon.ini", "saloon_paint.wim", "saloon_tyre.wim", "saloon_glass.wim"})
        EXPECT_FALSE(readBytes(name).empty()) << name;
    const tools::CarModel car = tools::sampleCarModel();
    EXPECT_EQ(readBytes("saloon.lmd"),
              tools::lmdDatabaseBytes(tools::buildLmdDatabase(tools::carModelMesh(car, "cars"))));
    const std::vector<uint8_t> lmd = readBytes("saloon.lmd");
    // The string is built from the byte range, so zero bytes in the database do not cut the search
    // short.
    const std::string text(lmd.begin(), lmd.end());
    EXPECT_NE(text.find("cars\\saloon_paint"), std::string::npos);
    EXPECT_EQ(readBytes("saloon_paint.wim"), tools::carModelTextureWim("paint"));
    // Without the game's folder the parts show the engine's default texture.
    ASSERT_EQ(tool("car-model helicopter '" + at("") + "'", &output), 0) << output;
    const std::vector<uint8_t> heli = readBytes("helicopter.lmd");
    EXPECT_EQ(std::string(heli.begin(), heli.end()).find("helicopter_paint"), std::string::npos);
    EXPECT_NE(tool("car-model car", &output), 0);
}

}  // namespace
