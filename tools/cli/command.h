// Sub-commands of vantrel-tool register themselves with a static ToolCommand,
// so adding one is adding one file.
#pragma once

#include <string>
#include <vector>

namespace tools {

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct ToolCommand {
    ToolCommand(const char* name, const char* usage, CommandFunction run);
};

}  // namespace tools
