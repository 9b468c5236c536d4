// vantrel-tool's own command line: help on stdout, one command's usage, a line of
// description for every command, the statuses of wrong words, and the archive
// commands that list and unpack what mfs-pack packs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/byte_writer.h"
#include "lib/level_builder.h"
#include "lib/mfs_writer.h"
#include "platform/ffmpeg_library.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The tests run the built tool as a separate process and judge it by its status, its two output
// streams and the files it leaves. GoogleTest makes a new fixture for each test, so files in the
// temporary folder are shared by the runs of one test but not between tests.
class ToolCommandLine : public ::testing::Test {
protected:
    struct Run {
        int status;
        std::string out, errors;
    };

    // The arguments reach the shell as they are, so one string can hold several words; a path
    // among them has to go through quoted() to stay one word.
    Run tool(const std::string& arguments) const {
        Run r;
        r.status = test_support::runCommandApart("'" + std::string(VANTREL_TOOL) + "' " + arguments, temp_.path(),
                                                 &r.out, &r.errors);
        return r;
    }
    fs::path at(const std::string& relative) const { return temp_ / relative; }
    std::string quoted(const std::string& relative) const { return "'" + at(relative).string() + "'"; }
    // Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an
    // empty string, and two such files would compare equal, so check first that the command
    // writing them succeeded.
    std::string bytesOf(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test_support::TempFolder temp_;
};

TEST_F(ToolCommandLine, HelpGoesToStdoutWithALineForEveryCommandInItsGroup) {
    for (const char* word : {"help", "--help", "-h"}) {
        const Run r = tool(word);
        EXPECT_EQ(r.status, 0) << word;
        // A match at position 0 means that the usage is the very first thing printed.
        EXPECT_EQ(r.out.rfind("usage: vantrel-tool COMMAND", 0), 0u) << word << ": " << r.out;
        EXPECT_EQ(r.errors, "") << word;
    }
    // What a user sees first through a pager or head.
    std::string head;
    // A pipeline normally returns the status of its last command, here head, so the text checks
    // below are what judge the tool. The first group's heading has to fall within four lines.
    const int status =
        test_support::runCommand("'" + std::string(VANTREL_TOOL) + "' help | head -n 4", at("head.log"), &head);
    EXPECT_EQ(status, 0);
    EXPECT_NE(head.find("usage: vantrel-tool COMMAND"), std::string::npos) << head;
    EXPECT_NE(head.find("archives:"), std::string::npos) << head;

    const std::string list = tool("help").out;
    size_t commands = 0;
    std::string group;
    for (size_t start = 0; start < list.size();) {
        const size_t end = list.find('\n', start);
        const std::string line = list.substr(start, end - start);
        start = end + 1;
        // A line ending in a colon opens a group. Indented lines before the first group are not
        // commands, which is why an empty group skips them.
        if (!line.empty() && line.back() == ':') group = line;
        if (line.rfind("  ", 0) != 0 || group.empty()) continue;
        // "  name   what it does": a name, then a description on the same line.
        const size_t nameEnd = line.find(' ', 2);
        // For "  mfs-list   lists" the name starts at 2 and the next space is at 10, so 8
        // characters are taken. A line with a name alone leaves no text to find, and the ASSERT
        // below stops there.
        const std::string name = line.substr(2, nameEnd - 2);
        const size_t text = line.find_first_not_of(' ', nameEnd);
        ASSERT_NE(text, std::string::npos) << line;
        EXPECT_GT(line.size() - text, 10u) << line;
        ++commands;
        // help NAME gives that command's usage.
        const Run usage = tool("help " + name);
        EXPECT_EQ(usage.status, 0) << name;
        // The space after the name keeps a longer command name with the same beginning from
        // passing.
        EXPECT_NE(usage.out.find("usage: vantrel-tool " + name + " "), std::string::npos) << usage.out;
    }
    // Without a least count the loop could pass by recognising no command line at all.
    EXPECT_GE(commands, 20u);
    for (const char* group : {"archives:", "game data", "test fixtures"}) {
        EXPECT_NE(list.find(group), std::string::npos) << group;
    }
}

// Status 2 answers a command line that is wrong in itself, status 1 a well-formed one whose input
// is not there.
TEST_F(ToolCommandLine, WrongWordsSizesOutOfRangeAndMissingInputsHaveTheirStatus) {
    // The folder exists, so the mfs-pack case is refused for its block size and not for a missing
    // input.
    fs::create_directories(at("empty"));
    struct Case {
        std::string arguments;
        int status;
        std::string said;  // on stderr
    };
    // The font sizes lie on either side of the range: 50 is below 100 and 5000 above 4096.
    const Case cases[] = {
        {"", 2, "usage: vantrel-tool COMMAND"},
        {"nope", 2, "vantrel-tool: unknown command 'nope' (vantrel-tool help lists them)\n"},
        {"help nope", 2, "vantrel-tool: help: no command 'nope'"},
        {"font-grid " + quoted("f.tga") + " 50", 2, "size: 100 to 4096"},
        {"font-grid " + quoted("f.tga") + " 5000", 2, "size: 100 to 4096"},
        {"movie " + quoted("m.BIK") + " 5 size=8x8", 2, "16 to 4096"},
        {"movie " + quoted("m.BIK") + " 0", 2, "frames 1 to 100000"},
        {"texture " + quoted("t.wim") + " a8r8g8b8 0 4 1", 2, "usage: vantrel-tool texture"},
        {"mfs-pack " + quoted("empty") + " " + quoted("a.mfs") + " --block 0", 2, "--block needs a size"},
        // A folder that is not there is one line, not one line for each file it should hold.
        {"shaders " + quoted("missing") + " " + quoted("vs") + " " + quoted("ps"), 1,
         "shaders: " + at("missing").string() + ": no such folder\n"},
        {"mfs-list " + quoted("missing.mfs"), 1, "missing.mfs"},
    };
    for (const Case& c : cases) {
        const Run r = tool(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.errors;
        EXPECT_NE(r.errors.find(c.said), std::string::npos) << c.arguments << ": " << r.errors;
        // Refusals belong on stderr, so a caller that redirects stdout gets no error text in its
        // file.
        EXPECT_EQ(r.out, "") << c.arguments;
    }
    const std::string missing = tool("shaders " + quoted("missing") + " " + quoted("vs") + " " + quoted("ps")).errors;
    // The first newline must also be the last character. With no newline, npos + 1 wraps to 0,
    // which differs from the size of a message that has text.
    EXPECT_EQ(missing.find('\n') + 1, missing.size()) << "one line: " << missing;
}

// The tool starts without FFmpeg and loads it only to write a movie: with a library file that
// is no library found first, the other commands still run and the movie command says why it
// cannot write, writing nothing.
TEST_F(ToolCommandLine, AMovieCommandThatCannotLoadFfmpegSaysWhichLibraryAndTheRestStillRuns) {
    const std::string soname = platform::ffmpegInstalledSoname(platform::FFMPEG_AVCODEC);
    fs::create_directories(at("broken"));
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // tool starts.
    std::ofstream(at("broken") / soname) << "not a shared library\n";
    // An assignment written before a command holds for that command alone; the later call through
    // tool() does not get it.
    const std::string apart = "LD_LIBRARY_PATH=" + quoted("broken") + " ";

    Run r;
    r.status = test_support::runCommandApart(apart + "'" + std::string(VANTREL_TOOL) + "' help", temp_.path(), &r.out,
                                             &r.errors);
    EXPECT_EQ(r.status, 0) << r.errors;
    r.status = test_support::runCommandApart(
        apart + "'" + std::string(VANTREL_TOOL) + "' movie " + quoted("m.BIK") + " 2", temp_.path(), &r.out, &r.errors);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("vantrel-tool movie: cannot write movies: FFmpeg's \"" + soname + "\" cannot be loaded"),
              std::string::npos)
        << r.errors;
    // The same name is written successfully below, so its absence here shows that the failed run
    // did not even leave an empty file.
    EXPECT_FALSE(fs::exists(at("m.BIK")));
    // The installed libraries write it.
    EXPECT_EQ(tool("movie " + quoted("m.BIK") + " 2").status, 0);
    EXPECT_TRUE(fs::exists(at("m.BIK")));
}

// Pack, list, unpack and pack again, once with the default layout and once with other options. The
// names include subfolders and an upper-case one, whose case must survive the trip.
TEST_F(ToolCommandLine, AnUnpackedArchivePacksBackIntoTheSameBytes) {
    fs::create_directories(at("pack/global/inis"));
    std::ofstream(at("pack/settings.ini")) << "[options]\n";
    std::ofstream(at("pack/global/inis/a.ini")) << std::string(5000, 'a');
    std::ofstream(at("pack/global/inis/B.INI")) << "b";
    for (const std::string options : {"", "--linear --block 512"}) {
        // Clears what the previous round unpacked, so that the second archive is made from this
        // round's files. On the first round there is no folder, which remove_all does not treat as
        // an error.
        fs::remove_all(at("out"));
        ASSERT_EQ(tool("mfs-pack " + quoted("pack") + " " + quoted("first.mfs") + " " + options).status, 0);
        const Run listed = tool("mfs-list " + quoted("first.mfs"));
        ASSERT_EQ(listed.status, 0) << listed.errors;
        EXPECT_NE(listed.out.find("  5000  "), std::string::npos) << listed.out;
        for (const char* name : {"settings.ini\n", "global/inis/a.ini\n", "global/inis/B.INI\n"}) {
            EXPECT_NE(listed.out.find(name), std::string::npos) << options << ": " << listed.out;
        }
        // The count is of the packed files; the name list stored beside them is not included.
        EXPECT_NE(listed.out.find("3 files"), std::string::npos) << listed.out;
        const Run unpacked = tool("mfs-unpack " + quoted("first.mfs") + " " + quoted("out"));
        ASSERT_EQ(unpacked.status, 0) << unpacked.errors;
        EXPECT_EQ(bytesOf("out/global/inis/a.ini"), std::string(5000, 'a'));
        // Were the list unpacked too, packing the folder again would take it for a fourth file.
        EXPECT_FALSE(fs::exists(at("out") / tools::MFS_NAME_LIST)) << "the list is the archive's, not a file of it";
        ASSERT_EQ(tool("mfs-pack " + quoted("out") + " " + quoted("second.mfs") + " " + options).status, 0);
        // The two source folders have different names, "pack" and "out", so equal bytes also show
        // that the folder's own name stays out of the archive.
        EXPECT_EQ(bytesOf("first.mfs"), bytesOf("second.mfs")) << options;
    }
}

TEST_F(ToolCommandLine, AnArchiveWithoutNamesUnpacksByHashAndNamesNeverLeaveTheFolder) {
    std::vector<uint8_t> bytes;
    std::string error;
    // The archive is built without calling addMfsNameList, so it holds no list from which the name
    // "a.txt" could be recovered.
    ASSERT_TRUE(tools::buildMfsArchive({{"a.txt", {'x'}}}, {}, &bytes, &error)) << error;
    ASSERT_TRUE(tools::writeFile(at("plain.mfs").string(), bytes));
    const Run listed = tool("mfs-list " + quoted("plain.mfs"));
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("(no name)"), std::string::npos) << listed.out;
    const Run unpacked = tool("mfs-unpack " + quoted("plain.mfs") + " " + quoted("plain"));
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_NE(unpacked.errors.find("1 files had no name"), std::string::npos) << unpacked.errors;
    // The nameless file is put in the "unnamed" subfolder; counting entries avoids relying on the
    // name it gets there.
    EXPECT_EQ(std::distance(fs::directory_iterator(at("plain/unnamed")), fs::directory_iterator()), 1);

    // A name list that names a path outside the folder.
    std::vector<tools::MfsFile> files{{"..\\escape.txt", {'x'}}};
    // The list is added to the files before the archive is built, because it is packed as one of
    // them.
    ASSERT_TRUE(tools::addMfsNameList(&files, &error)) << error;
    ASSERT_TRUE(tools::buildMfsArchive(files, {}, &bytes, &error)) << error;
    ASSERT_TRUE(tools::writeFile(at("bad.mfs").string(), bytes));
    const Run refused = tool("mfs-unpack " + quoted("bad.mfs") + " " + quoted("inside"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("leaves the folder"), std::string::npos) << refused.errors;
    // From "inside", the "..\\" would lead to the temporary folder itself, so that is where an
    // escaped file would appear. The backslash counts as a separator here.
    EXPECT_FALSE(fs::exists(at("escape.txt")));
}

TEST_F(ToolCommandLine, TheSampleLevelsDescriptionIsPrintedToStartFrom) {
    const Run printed = tool("level --print-sample");
    ASSERT_EQ(printed.status, 0) << printed.errors;
    // The text must match exactly, without a heading or an extra newline, so that redirected
    // output is a valid description.
    EXPECT_EQ(printed.out, tools::sampleLevelDescription());
    std::ofstream(at("mine.txt")) << printed.out;
    // The printed text is fed back as a user's own file, and the "level" folder is left for the
    // command to create.
    const Run written = tool("level " + quoted("mine.txt") + " " + quoted("level"));
    EXPECT_EQ(written.status, 0) << written.errors;
    EXPECT_TRUE(fs::exists(at("level/setup.ini")));
}

}  // namespace
