// vantrel-tool level-bin: writes a level.bin from its text description, or the
// seed files of the level.bin reader's fuzz target into a folder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "lib/byte_writer.h"
#include "lib/input_file.h"
#include "lib/level_bin_writer.h"

namespace {

// Turns a text description into level.bin bytes by reading, parsing and writing, each step running
// only if the one before it succeeded. The other mode fills a folder with seed files. runLevelBin
// tells the two apart before it touches a file, and returns 2 for a wrong command line and 1 for a
// failed step.
int writeSeeds(const std::string& folder) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        std::fprintf(stderr, "level-bin: cannot make %s: %s\n", folder.c_str(), failure.message().c_str());
        return 1;
    }
    // Stops at the first file that cannot be written; seeds written before it stay in the folder.
    for (const auto& [name, bytes] : tools::levelBinFuzzSeeds()) {
        if (!tools::writeFile((std::filesystem::path(folder) / name).string(), bytes)) return 1;
    }
    return 0;
}

int runLevelBin(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "--fuzz-seeds") return writeSeeds(args[1]);
    // A complete seed request has already returned, so two leading dashes here mean an unknown
    // switch, which must not be opened as a description.
    if (args.size() != 2 || args[0].rfind("--", 0) == 0) {
        std::fprintf(stderr, "level-bin: expected <description.txt> <out> or --fuzz-seeds <folder>\n");
        return 2;
    }
    std::string text;
    std::string error;
    if (!tools::readInputText(args[0], &text, &error)) {
        std::fprintf(stderr, "level-bin: %s\n", error.c_str());
        return 1;
    }
    tools::LevelBinDescription level;
    // Parsing comes before the output is touched, so a refused description leaves an existing
    // output file as it was.
    if (!tools::parseLevelBinDescription(text, &level, &error)) {
        std::fprintf(stderr, "level-bin: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    return tools::writeFile(args[1], tools::writeLevelBin(level)) ? 0 : 1;
}

const tools::ToolCommand levelBinCommand("level-bin", tools::ToolGroup::GameData,
                                         "write a level.bin from its text description",
                                         "(<description.txt> <out> | --fuzz-seeds <folder>)\n"
                                         "      writes a level.bin from its text description (node, target, tail,\n"
                                         "      npc, type, effect and sound lines), or the seed files of the\n"
                                         "      level.bin fuzz target",
                                         runLevelBin);

}  // namespace
