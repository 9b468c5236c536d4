// vantrel-tool level: writes a whole level folder from one text description.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/input_file.h"
#include "lib/level_builder.h"

namespace {

// Picks a description text, from a file or from one of two built-in samples, and gives it to
// writeLevelFolder together with the target folder. In the writing modes the folder is args[1], so
// one call at the end serves them all. Printing the sample returns early and writes no folder.
int runLevel(const std::vector<std::string>& args) {
    std::string text;
    std::string error;
    if (args.size() == 1 && args[0] == "--print-sample") {
        // A modder's starting point: the description the sample level is written from.
        std::fputs(tools::sampleLevelDescription().c_str(), stdout);
        return 0;
    }
    if (args.size() == 2 && args[0] == "--sample") {
        text = tools::sampleLevelDescription();
    } else if (args.size() == 2 && args[0] == "--sample-fight") {
        text = tools::sampleFightLevelDescription();
    } else if (args.size() == 2) {
        // Reached only when args[0] is neither sample switch, so any other first word, even one
        // with leading dashes, is opened as a file.
        if (!tools::readInputText(args[0], &text, &error)) {
            std::fprintf(stderr, "level: %s\n", error.c_str());
            return 1;
        }
    } else {
        std::fprintf(stderr,
                     "level: expected <description.txt> <level folder>, --sample <level folder>, --sample-fight "
                     "<level folder> or --print-sample\n");
        return 2;
    }
    if (!tools::writeLevelFolder(args[1], text, &error)) {
        // In the sample modes args[0] is the switch itself, so the message begins with "level:
        // --sample:" where a file name would otherwise stand.
        std::fprintf(stderr, "level: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

const tools::ToolCommand levelCommand(
    "level", tools::ToolGroup::GameData, "write a level folder from a text description, or the sample level",
    "<description.txt> <level folder> | --sample <level folder> | --sample-fight <level folder>\n"
    "      | --print-sample\n"
    "      writes a loadable level folder (CELLPORT.BIN, COLLISION.BIN, cell\n"
    "      files, level.bin, setup.ini with its sections, entities.ini);\n"
    "      --sample-fight writes the sample level with a walker who pushes the hall's\n"
    "      door open; --print-sample prints the sample level's description to start from",
    runLevel);

}  // namespace
