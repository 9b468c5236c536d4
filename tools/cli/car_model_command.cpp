// vantrel-tool car-model: writes the sample car or helicopter model into a folder: its engine
// database ("<name>.lmd") with its textures ("<name>_paint.wim", "_tyre", "_glass"), collision
// primitives with the seat markers ("<name>.cpr") and car file ("<name>.ini").
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/byte_writer.h"
#include "lib/car_model_writer.h"
#include "lib/ini_text_writer.h"

namespace {

// Writes one of two built-in vehicle models as a set of files that share a base name. The first
// argument picks the model, which then supplies the mesh, the collision data and the car file, so
// these three agree with each other. The texture files are written last, and a failure anywhere
// turns the result into status 1.
int run(const std::vector<std::string>& args) {
    if ((args.size() != 2 && args.size() != 3) || (args[0] != "car" && args[0] != "helicopter")) {
        std::fprintf(stderr, "car-model: expected car|helicopter <folder> [<folder as the game names it>]\n");
        return 2;
    }
    const tools::CarModel model = args[0] == "car" ? tools::sampleCarModel() : tools::sampleHelicopterModel();
    const std::string base = args[1] + "/" + model.name;
    // This folder goes into the mesh only; the files themselves land in args[1]. Without a third
    // argument it is empty.
    const std::string textureFolder = args.size() == 3 ? args[2] : std::string();
    // The && chain stops at the first failure: if the .lmd cannot be written, the .cpr and .ini
    // are not attempted.
    bool written =
        tools::writeFile(base + ".lmd",
                         tools::lmdDatabaseBytes(tools::buildLmdDatabase(tools::carModelMesh(model, textureFolder)))) &&
        tools::writeFile(base + ".cpr", tools::writeCpr(tools::carModelCpr(model))) &&
        tools::writeTextFile(base + ".ini", tools::writeCarIni(model.ini));
    // Once written is false, the remaining passes neither build nor write a texture. The picture
    // depends on the texture name alone, so car and helicopter get the same ones.
    for (const char* name : tools::kCarTextureNames)
        written = written && tools::writeFile(base + "_" + name + ".wim", tools::carModelTextureWim(name));
    return written ? 0 : 1;
}

const tools::ToolCommand command("car-model", tools::ToolGroup::GameData,
                                 "write the sample car or helicopter model: database, textures, seats, car file",
                                 "(car | helicopter) <folder> [<game folder>]\n"
                                 "      writes the sample car or helicopter model (.lmd with its part nodes and\n"
                                 "      their textures, .cpr with its seats, .ini car file) into the folder; the\n"
                                 "      model names its textures in the game folder (none: the default texture)",
                                 run);

}  // namespace
