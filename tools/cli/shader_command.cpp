// vantrel-tool shaders <source-dir> <vertex-out-dir> <pixel-out-dir>
// Assembles the shader templates (data/shaders) into every .vso and _pc.pso the engine loads.
#include "command.h"

#include "lib/shader_build.h"

#include <cstdio>

namespace {

int runShaders(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vantrel-tool shaders <source-dir> <vertex-out-dir> <pixel-out-dir>\n");
        return 2;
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

const tools::ToolCommand kCommand("shaders", "<source-dir> <vertex-out-dir> <pixel-out-dir>", runShaders);

}  // namespace
