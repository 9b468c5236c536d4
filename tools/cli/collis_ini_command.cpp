// vantrel-tool collis-ini: writes the sample collision material table, or the
// seed files of the reader's fuzz target into a folder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "lib/collis_ini_writer.h"
#include "lib/ini_text_writer.h"

namespace {

int run(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0].rfind("--", 0) != 0) {
        return tools::writeTextFile(args[0], tools::writeCollisIni(tools::sampleCollisMaterials())) ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "--fuzz-seeds") {
        std::error_code error;
        std::filesystem::create_directories(args[1], error);
        for (const auto& [name, text] : tools::collisIniFuzzSeeds()) {
            if (!tools::writeTextFile((std::filesystem::path(args[1]) / name).string(), text)) return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "collis-ini: expected <out> or --fuzz-seeds <folder>\n");
    return 2;
}

const tools::ToolCommand command("collis-ini",
                                 "(<out> | --fuzz-seeds <folder>)\n"
                                 "      writes the sample collision materials (global/inis/collis.ini of the data\n"
                                 "      tree), or the seed files of the collis.ini fuzz target",
                                 run);

}  // namespace
