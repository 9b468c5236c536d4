// vantrel-tool cribs-ini: writes the sample ragdoll rig, or the seed files of
// the crib reader's fuzz target into a folder.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/cribs_ini_writer.h"
#include "lib/ini_text_writer.h"

namespace {

// Chooses the output by the number of arguments: a lone argument is the path for the sample rig,
// and --fuzz-seeds with a folder writes the seed set. A lone argument that starts with two dashes
// gets the usage message, so --fuzz-seeds without its folder does not end up as a file of that
// name.
int run(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0].rfind("--", 0) != 0) {
        return tools::writeTextFile(args[0], tools::writeCribsIni(tools::sampleCribRig())) ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "--fuzz-seeds")
        return tools::writeTextFiles(args[1], tools::cribsIniFuzzSeeds()) ? 0 : 1;
    std::fprintf(stderr, "cribs-ini: expected <out> or --fuzz-seeds <folder>\n");
    return 2;
}

const tools::ToolCommand command("cribs-ini", tools::ToolGroup::GameData,
                                 "write the sample ragdoll rig (chars/global/cribs.ini)",
                                 "(<out> | --fuzz-seeds <folder>)\n"
                                 "      writes the sample ragdoll rig (chars/global/cribs.ini of the data tree), or\n"
                                 "      the seed files of the cribs.ini fuzz target",
                                 run);

}  // namespace
