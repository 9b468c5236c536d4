// vantrel-tool shaders <source-dir> <vertex-out-dir> <pixel-out-dir>
// Assembles the shader templates (data/shaders) into every .vso and _pc.pso the engine loads.
#include "command.h"

#include "lib/shader_build.h"

#include <cstdio>
#include <filesystem>

namespace {

int runShaders(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vantrel-tool shaders <source-dir> <vertex-out-dir> <pixel-out-dir>\n");
        return 2;
    }
    // Without its sources every shader would be refused, each with a line of its own.
    std::error_code code;
    if (!std::filesystem::is_directory(args[0], code)) {
        std::fprintf(stderr, "shaders: %s: %s\n", args[0].c_str(),
                     std::filesystem::exists(args[0], code) ? "not a folder" : "no such folder");
        return 1;
    }
    std::string errors;
    int written = tools::buildShaders(args[0], args[1], args[2], &errors);
    if (written < 0) {
        std::fprintf(stderr, "%s", errors.c_str());
        return 1;
    }
    std::printf("%d shader files written\n", written);
    return 0;
}

const tools::ToolCommand kCommand("shaders", tools::ToolGroup::GameData,
                                  "assemble the engine's .vso and _pc.pso files from the shader sources",
                                  "<source-dir> <vertex-out-dir> <pixel-out-dir>\n"
                                  "      assembles the shader templates of source-dir (data/shaders) into every\n"
                                  "      .vso and _pc.pso file the engine loads",
                                  runShaders);

}  // namespace
