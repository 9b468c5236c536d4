// vantrel-tool collis-ini: writes the sample collision material table, or the
// seed files of the reader's fuzz target into a folder.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/collis_ini_writer.h"
#include "lib/ini_text_writer.h"

namespace {

// Writes built-in collision materials to one file, or a set of seed files into a folder, choosing
// the form by the number of arguments and a leading "--".
int run(const std::vector<std::string>& args) {
    // "--fuzz-seeds" without a folder is one argument too, so the prefix test keeps it from being
    // taken as an output file; it ends in the usage message with status 2.
    if (args.size() == 1 && args[0].rfind("--", 0) != 0) {
        return tools::writeTextFile(args[0], tools::writeCollisIni(tools::sampleCollisMaterials())) ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "--fuzz-seeds")
        return tools::writeTextFiles(args[1], tools::collisIniFuzzSeeds()) ? 0 : 1;
    std::fprintf(stderr, "collis-ini: expected <out> or --fuzz-seeds <folder>\n");
    return 2;
}

const tools::ToolCommand command("collis-ini", tools::ToolGroup::GameData,
                                 "write the sample collision materials (global/inis/collis.ini)",
                                 "(<out> | --fuzz-seeds <folder>)\n"
                                 "      writes the sample collision materials (global/inis/collis.ini of the data\n"
                                 "      tree), or the seed files of the collis.ini fuzz target",
                                 run);

}  // namespace
