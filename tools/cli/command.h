// Sub-commands of vantrel-tool register themselves with a static ToolCommand,
// so adding one is adding one file.
#pragma once

#include <string>
#include <vector>

namespace tools {

using CommandFunction = int (*)(const std::vector<std::string>& args);

// Where `vantrel-tool help` lists a command.
enum class ToolGroup {
    Archives,      // MFS archives: pack, list, unpack
    GameData,      // the files of the game's data tree
    TestFixtures,  // files only the tests and benchmarks read
};

struct ToolCommand {
    // summary: one line for the list; usage: the arguments, then (after a line break)
    // lines that explain them, each indented by six blanks.
    ToolCommand(const char* name, ToolGroup group, const char* summary, const char* usage, CommandFunction run);
};

}  // namespace tools
