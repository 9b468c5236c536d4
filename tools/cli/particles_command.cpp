// vantrel-tool particles: writes the sample particles ini, or every effect file and decal texture
// the game names, for the sample data tree.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/ini_text_writer.h"
#include "lib/particles_ini_writer.h"

namespace {

// Chooses between three jobs by the first word, each accepted only with its exact number of
// arguments: one text file, a folder of effect files, or a list of names on standard output. The
// contents come from the particles writer, and the write functions' success becomes exit code 0 or
// 1.
int run(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "--ini")
        return tools::writeTextFile(args[1], tools::particlesSampleIni()) ? 0 : 1;
    if (args.size() == 2 && args[0] == "--effects")
        return tools::writeTextFiles(args[1], tools::particlesGameEffects()) ? 0 : 1;
    if (args.size() == 1 && args[0] == "--decal-textures") {
        for (const std::string& name : tools::particlesDecalTextures()) std::printf("%s\n", name.c_str());
        return 0;
    }
    // Reached by an unknown word and also by a known one with too few or too many arguments. It
    // goes to the error stream, so output piped from --decal-textures holds names only.
    std::fprintf(stderr, "particles: expected --ini <file>, --effects <folder> or --decal-textures\n");
    return 2;
}

const tools::ToolCommand command("particles", tools::ToolGroup::GameData,
                                 "write the particles ini and the effects the game names",
                                 "(--ini <file> | --effects <folder> | --decal-textures)\n"
                                 "      writes the sample particles.ini, or every effect file the game names (blood,\n"
                                 "      cartridges, impacts, dust, smoke, fire) into the folder, or lists the decal\n"
                                 "      textures the game names",
                                 run);

}  // namespace
