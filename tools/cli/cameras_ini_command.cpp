// vantrel-tool cameras-ini: writes the sample cameras (global/inis/cameras.ini).
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/cameras_ini_writer.h"
#include "lib/ini_text_writer.h"

namespace {

// Writes a built-in set of cameras as text to the one path given, reading no input; a failed write
// returns 1 and unusable arguments 2.
int run(const std::vector<std::string>& args) {
    // The count is tested first, so args[0] is not touched when there are no arguments. A lone
    // word starting with "--" falls through to the usage message instead of becoming a file name.
    if (args.size() == 1 && args[0].rfind("--", 0) != 0) {
        return tools::writeTextFile(args[0], tools::writeCamerasIni(tools::sampleCameras())) ? 0 : 1;
    }
    std::fprintf(stderr, "cameras-ini: expected <out>\n");
    return 2;
}

const tools::ToolCommand command("cameras-ini", tools::ToolGroup::GameData,
                                 "write the sample cameras (global/inis/cameras.ini)",
                                 "<out>\n"
                                 "      writes the sample cameras (global/inis/cameras.ini of the data tree): the\n"
                                 "      global settings, \"player1\" following the player and a fixed camera",
                                 run);

}  // namespace
