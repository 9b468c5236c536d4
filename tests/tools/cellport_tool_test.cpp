// vantrel-tool cellport: the command writes exactly what the writer makes of
// the description, and refuses a bad description by line with status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/byte_writer.h"
#include "lib/cellport_writer.h"
#include "lib/input_file.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the built tool through a shell in a temporary folder and compares its result with a direct
// call to the library. One test parses the same text in-process and expects the file's bytes to
// equal writeCellport's, so nothing here depends on the layout of CELLPORT.BIN. The other covers
// refusals by exit status. The helpers put the descriptions, outputs and log under the fixture's
// folder, and GoogleTest builds a new fixture for each test, so no output is left over from an
// earlier one.
class CellportTool : public ::testing::Test {
protected:
    // The command with each argument quoted.
    int run(const std::vector<std::string>& arguments, std::string* output) const {
        std::string command("'");
        command.append(VANTREL_TOOL).append("' cellport");
        for (const std::string& argument : arguments) command.append(" '").append(argument).append("'");
        return test_support::runCommand(command, temp_.path() / "tool.log", output);
    }
    fs::path at(const char* name) const { return temp_.path() / name; }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the tool opens it.
    void writeText(const char* name, const std::string& text) const { std::ofstream(at(name)) << text; }

private:
    test_support::TempFolder temp_;
};

TEST_F(CellportTool, WritesTheDescribedFile) {
    const std::string text =
        "cell hall centre=0,0,0 half=5,5,2 grid=1,1\ngrid1 0xF800\nref door\n"
        "portal door hall - half=0.1,1,1\ndoor wing door_model\n";
    writeText("level.txt", text);
    std::string output;
    ASSERT_EQ(run({at("level.txt").string(), at("CELLPORT.BIN").string()}, &output), 0) << output;
    std::vector<uint8_t> written;
    std::string error;
    ASSERT_TRUE(tools::readInputFile(at("CELLPORT.BIN").string(), &written, &error)) << error;
    tools::CellportDescription level;
    ASSERT_TRUE(tools::parseCellportDescription(text, &level, &error));
    EXPECT_EQ(written, tools::writeCellport(level));
}

TEST_F(CellportTool, RefusesBadDescriptionsAndWrongArguments) {
    writeText("bad.txt", "cell hall\nsubbox centre=oops\n");
    std::string output;
    EXPECT_EQ(run({at("bad.txt").string(), at("out.bin").string()}, &output), 1);
    EXPECT_NE(output.find("line 2"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(at("out.bin")));
    EXPECT_EQ(run({at("missing.txt").string(), at("out.bin").string()}, &output), 1);
    // Status 2 marks a wrong argument count, while an unreadable or badly written description
    // gives 1.
    EXPECT_EQ(run({"only-one"}, &output), 2);
}

}  // namespace
