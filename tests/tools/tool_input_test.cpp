// vantrel-tool on bad input: every refusal is a message that names the file and
// exit status 1, never an abort; what it does write, the game can read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/byte_writer.h"
#include "lib/mfs_writer.h"
#include "lib/shader_build.h"
#include "lib/wav.h"
#include "platform/little_endian.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;  // exit status, or 128 + signal
    std::string output;
};

class ToolInput : public ::testing::Test {
protected:
    fs::path at(const std::string& relative) const { return temp_ / relative; }

    // A run still going after `limit` seconds (0: no limit) is killed.
    ToolRun tool(const std::string& arguments, int limit = 0) const {
        ToolRun run;
        std::string command = limit > 0 ? "timeout -s KILL " + std::to_string(limit) + " '" : "'";
        command += VANTREL_TOOL;
        command += "' " + arguments;
        run.status = test_support::runCommand(command, temp_ / "tool.log", &run.output);
        return run;
    }

    void writeWav(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        ASSERT_TRUE(tools::writeFile(at(relative).string(), bytes));
    }

private:
    test_support::TempFolder temp_;
};

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A folder or a FIFO where an input file belongs is refused by name; a FIFO is never waited on
// for a writer (the tool is killed after a minute, so that a wait fails its row).
TEST_F(ToolInput, AFolderOrAFifoWhereAFileBelongsIsRefusedByName) {
    fs::create_directories(at("sounds.wav"));
    fs::create_directories(at("mesh.obj"));
    fs::create_directories(at("shaders/" + tools::shaderJobs().front().source));
    fs::create_directories(at("piped"));
    ASSERT_EQ(mkfifo(at("piped/sounds.wav").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(at("piped/mesh.obj").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string arguments;
        fs::path named;
        const char* said;
    };
    const Case cases[] = {
        {"sound-bank", "sound-bank " + quoted(at("bank")) + " " + quoted(at("sounds.wav")), at("sounds.wav"),
         ": is a folder"},
        {"collision-model", "collision-model " + quoted(at("mesh.obj")) + " " + quoted(at("model")), at("mesh.obj"),
         ": is a folder"},
        {"shaders", "shaders " + quoted(at("shaders")) + " " + quoted(at("vs")) + " " + quoted(at("ps")),
         at("shaders/" + tools::shaderJobs().front().source), ": is a folder"},
        {"sound-bank from a FIFO", "sound-bank " + quoted(at("bank")) + " " + quoted(at("piped/sounds.wav")),
         at("piped/sounds.wav"), ": is not a regular file"},
        {"collision-model from a FIFO", "collision-model " + quoted(at("piped/mesh.obj")) + " " + quoted(at("model")),
         at("piped/mesh.obj"), ": is not a regular file"},
    };
    for (const Case& c : cases) {
        const ToolRun run = tool(c.arguments, 60);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.named.string() + c.said), std::string::npos) << c.what << ": " << run.output;
    }
}

TEST_F(ToolInput, SoundBankRefusesWavsTheSoundLibraryWouldReject) {
    tools::PcmSound lowRate = tools::makeConstant(50, 1, 16, 7);
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty.wav", tools::encodeWav(tools::makeConstant(22050, 1, 0, 0)), "not whole frames"},
        {"low.wav", tools::encodeWav(lowRate), "sample rate 50"},
    };
    for (const Case& c : cases) {
        writeWav(c.file, c.bytes);
        const ToolRun run = tool("sound-bank " + quoted(at("bank")) + " " + quoted(at(c.file)));
        EXPECT_EQ(run.status, 1) << c.file << ": " << run.output;
        EXPECT_NE(run.output.find(at(c.file).string()), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << c.file << ": " << run.output;
        EXPECT_FALSE(fs::exists(at("bank.wwb"))) << c.file;
    }
    writeWav("good.wav", tools::encodeWav(tools::makeConstant(22050, 1, 16, 7)));
    EXPECT_EQ(tool("sound-bank " + quoted(at("bank")) + " " + quoted(at("good.wav"))).status, 0);
}

// Generated sounds: noise is the same for the same seed on every run and differs for
// another; --min-distance goes into the sounds that follow it; a malformed generator or
// distance is refused with the word it could not use.
TEST_F(ToolInput, SoundBankGeneratesNoiseAndKeepsTheMinimumDistance) {
    const auto bytesOf = [&](const std::string& name) {
        std::ifstream in(at(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ASSERT_EQ(tool("sound-bank " + quoted(at("a")) + " noise:N:22050:1:64:3000:7").status, 0);
    ASSERT_EQ(tool("sound-bank " + quoted(at("b")) + " noise:N:22050:1:64:3000:7").status, 0);
    ASSERT_EQ(tool("sound-bank " + quoted(at("c")) + " noise:N:22050:1:64:3000:8").status, 0);
    // The bank's name is part of the wave file: compare the wave data only.
    const std::vector<uint8_t> a = bytesOf("a.wwb"), b = bytesOf("b.wwb"), c = bytesOf("c.wwb");
    ASSERT_EQ(a.size(), 40u + 24u + 128u);
    EXPECT_TRUE(std::equal(a.end() - 128, a.end(), b.end() - 128));
    EXPECT_FALSE(std::equal(a.end() - 128, a.end(), c.end() - 128));

    ASSERT_EQ(tool("sound-bank " + quoted(at("d")) + " --positional tone:T1:22050:1:64:3000:20 --min-distance 4.5 " +
                   "tone:T2:22050:1:64:3000:20")
                  .status,
              0);
    const std::vector<uint8_t> table = bytesOf("d.wsb");
    ASSERT_GE(table.size(), 56u);
    // Alternatives' offsets follow the 48-byte header; the minimum distance is at +36.
    EXPECT_FLOAT_EQ(LE_getF32(table.data() + LE_getU32(table.data() + 48) + 36), 1.0f);
    EXPECT_FLOAT_EQ(LE_getF32(table.data() + LE_getU32(table.data() + 52) + 36), 4.5f);

    for (const char* bad :
         {"noise:N:22050:3:64:3000:7", "noise:N:22050:1:64:3000", "--min-distance 0 noise:N:22050:1:64:3000:7",
          "--min-distance far noise:N:22050:1:64:3000:7"}) {
        const ToolRun run = tool("sound-bank " + quoted(at("e")) + " " + bad);
        EXPECT_EQ(run.status, 2) << bad << ": " << run.output;
        EXPECT_FALSE(fs::exists(at("e.wsb"))) << bad;
    }
}

// A WAV whose samples end in a partial frame is read up to it: the bank is written from the whole
// frames, and one warning names the file and what was dropped.
TEST_F(ToolInput, SoundBankTakesTheWholeFramesOfAWavEndingInAPartialOne) {
    std::vector<uint8_t> partial = tools::encodeWav(tools::makeConstant(22050, 2, 40, 7));
    partial[40] = 155;  // the data chunk claims 38 frames and three quarters of one
    writeWav("partial.wav", partial);
    const ToolRun run = tool("sound-bank " + quoted(at("bank")) + " " + quoted(at("partial.wav")));
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string warning = "warning: " + at("partial.wav").string() + ": ";
    const size_t first = run.output.find(warning);
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(warning, first + 1), std::string::npos) << "one warning: " << run.output;
    EXPECT_NE(run.output.find("partial sample frame", first), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(at("bank.wwb")));
    // Cut short before its samples, it is still refused.
    partial.resize(40);
    writeWav("header.wav", partial);
    EXPECT_EQ(tool("sound-bank " + quoted(at("bank2")) + " " + quoted(at("header.wav"))).status, 1);
}

TEST_F(ToolInput, MfsPackKeepsLinkNamesAndRefusesLinksLeavingTheFolder) {
    fs::create_directories(at("pack/sub"));
    fs::create_directories(at("outside"));
    std::ofstream(at("pack/a.txt")) << "alpha";
    std::ofstream(at("outside/secret.txt")) << "secret";
    fs::create_symlink("a.txt", at("pack/b.txt"));          // a link pair inside: two names, one content
    fs::create_directory_symlink("sub", at("pack/alias"));  // a folder link inside
    std::ofstream(at("pack/sub/c.txt")) << "gamma";

    std::vector<tools::MfsFile> files;
    std::string error;
    ASSERT_TRUE(tools::collectMfsFolder(at("pack").string(), &files, &error)) << error;
    std::vector<std::string> names;
    for (const tools::MfsFile& f : files) names.push_back(f.path + "=" + std::string(f.data.begin(), f.data.end()));
    EXPECT_EQ(names,
              (std::vector<std::string>{"a.txt=alpha", "alias\\c.txt=gamma", "b.txt=alpha", "sub\\c.txt=gamma"}));
    EXPECT_EQ(tool("mfs-pack " + quoted(at("pack")) + " " + quoted(at("ok.mfs"))).status, 0);

    struct Case {
        const char* what;
        const char* link;
        fs::path target;
        bool folder;
        const char* reason;
    };
    const Case cases[] = {
        {"file outside", "pack/leak.txt", at("outside/secret.txt"), false, "outside the packed folder"},
        {"folder outside", "pack/up", "../outside", true, "outside the packed folder"},
        {"dangling", "pack/gone.txt", "missing.txt", false, "a link to nothing"},
        {"loop", "pack/sub/loop", "..", true, "a loop"},
        {"backslash name", "pack/x\\y.txt", "a.txt", false, "cannot open a name"},
    };
    for (const Case& c : cases) {
        if (c.folder) {
            fs::create_directory_symlink(c.target, at(c.link));
        } else {
            fs::create_symlink(c.target, at(c.link));
        }
        const ToolRun run = tool("mfs-pack " + quoted(at("pack")) + " " + quoted(at("bad.mfs")));
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find("mfs-pack: " + at(c.link).string() + ": "), std::string::npos)
            << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << c.what << ": " << run.output;
        EXPECT_FALSE(fs::exists(at("bad.mfs"))) << c.what;
        fs::remove(at(c.link));
    }
}

}  // namespace

namespace {

TEST_F(ToolInput, TextureCommandWritesWhatItIsAskedAndRefusesTheRest) {
    struct Case {
        const char* arguments;  // after the output file
        const char* file;
        int status;
        size_t bytes;  // of the file written, 0 when none
    };
    const Case cases[] = {
        // 16 header + 8 table + 20 image header + 8 x 8 x 4 + 4 x 4 x 4 bytes
        {"a8r8g8b8 8 8 2", "two.wim", 0, 16 + 8 + 20 + 256 + 64},
        // 6 faces of 24-byte headers (FourCC) with one 4 x 4 DXT1 block each
        {"dxt1 4 4 1 cube", "cube.wim", 0, 16 + 48 + 6 * (24 + 8)},
        // 32 header + 2 records + 20 image header + 8 x 4 rounded P8 texels
        {"p8 5 3 1 round records=2", "rounded.wff", 0, 32 + 24 + 20 + 32},
        {"rgb 8 8 1", "bad_format.wim", 2, 0},
        {"dxt5 8 8 17", "many_levels.wim", 2, 0},
        {"dxt5 8 8 1 cube", "cube.wff", 1, 0},
        {"dxt5 8 8 1", "no_extension.tex", 2, 0},
    };
    for (const Case& c : cases) {
        const ToolRun run = tool("texture " + quoted(at(c.file)) + " " + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << ": " << run.output;
        if (c.bytes) {
            EXPECT_EQ(fs::file_size(at(c.file)), c.bytes) << c.arguments;
        } else {
            EXPECT_FALSE(fs::exists(at(c.file))) << c.arguments;
        }
    }
}

// "cross" writes the HUD's crosshair: four arms of the colour, a quarter of the picture long and
// wide, from the edges' middles towards a clear middle half; every other texel is clear.
TEST_F(ToolInput, TextureCommandsCrossIsFourArmsAboutAClearMiddle) {
    const ToolRun run = tool("texture " + quoted(at("cross.wim")) + " a8r8g8b8 16 16 1 cross colour=C0FFFFFF");
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream in(at("cross.wim"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 16u + 8u + 20u + 16u * 16u * 4u);
    const auto texel = [&](int x, int y) {
        const size_t at = 16 + 8 + 20 + (static_cast<size_t>(y) * 16 + x) * 4;
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    const struct {
        int x, y;
        uint32_t want;
    } texels[] = {
        {0, 6, 0xC0FFFFFFu}, {3, 9, 0xC0FFFFFFu}, {12, 7, 0xC0FFFFFFu}, {15, 8, 0xC0FFFFFFu},  // left, right
        {6, 0, 0xC0FFFFFFu}, {9, 3, 0xC0FFFFFFu}, {7, 12, 0xC0FFFFFFu}, {8, 15, 0xC0FFFFFFu},  // top, bottom
        {4, 8, 0u},          {8, 8, 0u},          {11, 7, 0u},          {7, 4, 0u},            // the middle
        {0, 5, 0u},          {0, 10, 0u},         {0, 0, 0u},           {15, 15, 0u},          // beside the arms
    };
    for (const auto& t : texels) EXPECT_EQ(texel(t.x, t.y), t.want) << t.x << ", " << t.y;
}

// "blot" writes a round spot: the colour at full alpha in the middle, thinning towards the rim
// and clear at the corners and beyond the rim, its colour channels kept throughout.
TEST_F(ToolInput, TextureCommandsBlotIsARoundSpotThinningToItsRim) {
    const ToolRun run = tool("texture " + quoted(at("blot.wim")) + " a8r8g8b8 16 16 1 blot colour=E0900000");
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream in(at("blot.wim"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 16u + 8u + 20u + 16u * 16u * 4u);
    const auto texel = [&](int x, int y) {
        const size_t at = 16 + 8 + 20 + (static_cast<size_t>(y) * 16 + x) * 4;
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    const uint32_t middle = texel(8, 8), halfway = texel(12, 8), rim = texel(15, 8);
    EXPECT_GE(middle >> 24, 0xDEu);
    EXPECT_LT(halfway >> 24, middle >> 24);
    EXPECT_GT(halfway >> 24, rim >> 24);
    for (uint32_t t : {middle, halfway}) EXPECT_EQ(t & 0xFFFFFFu, 0x900000u);
    for (const auto& corner :
         {std::pair{0, 0}, std::pair{15, 0}, std::pair{0, 15}, std::pair{15, 15}, std::pair{1, 2}}) {
        EXPECT_EQ(texel(corner.first, corner.second), 0u) << corner.first << ", " << corner.second;
    }
}

}  // namespace
