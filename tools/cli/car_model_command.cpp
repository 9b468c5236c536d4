// vantrel-tool car-model: writes the sample car or helicopter model into a folder: its engine
// database ("<name>.lmd"), collision primitives with the seat markers ("<name>.cpr") and car
// file ("<name>.ini").
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/byte_writer.h"
#include "lib/car_model_writer.h"
#include "lib/ini_text_writer.h"

namespace {

int run(const std::vector<std::string>& args) {
    if (args.size() != 2 || (args[0] != "car" && args[0] != "helicopter")) {
        std::fprintf(stderr, "car-model: expected car|helicopter <folder>\n");
        return 2;
    }
    const tools::CarModel model = args[0] == "car" ? tools::sampleCarModel() : tools::sampleHelicopterModel();
    const std::string base = args[1] + "/" + model.name;
    const bool written =
        tools::writeFile(base + ".lmd", tools::lmdDatabaseBytes(tools::buildLmdDatabase(tools::carModelMesh(model)))) &&
        tools::writeFile(base + ".cpr", tools::writeCpr(tools::carModelCpr(model))) &&
        tools::writeTextFile(base + ".ini", tools::writeCarIni(model.ini));
    return written ? 0 : 1;
}

const tools::ToolCommand command("car-model", tools::ToolGroup::GameData,
                                 "write the sample car or helicopter model: database, seats, car file",
                                 "(car | helicopter) <folder>\n"
                                 "      writes the sample car or helicopter model (.lmd with its part nodes, .cpr\n"
                                 "      with its seats, .ini car file) into the folder",
                                 run);

}  // namespace
