// vantrel-tool car-ini: writes the sample car or helicopter file, or the seed files of the car
// file reader's fuzz target into a folder.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/car_ini_writer.h"
#include "lib/ini_text_writer.h"

namespace {

int run(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "--fuzz-seeds")
        return tools::writeTextFiles(args[1], tools::carIniFuzzSeeds()) ? 0 : 1;
    if (args.size() == 2 && (args[0] == "car" || args[0] == "helicopter")) {
        const tools::CarIni car = args[0] == "car" ? tools::sampleCarIni() : tools::sampleHelicopterIni();
        return tools::writeTextFile(args[1], tools::writeCarIni(car)) ? 0 : 1;
    }
    std::fprintf(stderr, "car-ini: expected car|helicopter <out> or --fuzz-seeds <folder>\n");
    return 2;
}

const tools::ToolCommand command("car-ini", tools::ToolGroup::GameData, "write the sample car or helicopter file",
                                 "(car <out> | helicopter <out> | --fuzz-seeds <folder>)\n"
                                 "      writes the sample car or helicopter file (<model>.ini), or the seed\n"
                                 "      files of the car file fuzz target",
                                 run);

}  // namespace
