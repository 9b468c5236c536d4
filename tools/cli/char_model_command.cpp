// vantrel-tool char-model: writes the sample character (a skinned body, heads, hands, their
// texture, the walk cycle, the rest pose and the global chars.ini) under a data root.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "lib/byte_writer.h"
#include "lib/char_model_writer.h"

namespace {

int run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "char-model: expected <data root>\n");
        return 2;
    }
    for (const auto& [relative, bytes] : tools::sampleCharacterFiles()) {
        const std::filesystem::path path = std::filesystem::path(args[0]) / relative;
        std::filesystem::create_directories(path.parent_path());
        if (!tools::writeFile(path.string(), bytes)) return 1;
    }
    return 0;
}

const tools::ToolCommand command(
    "char-model", tools::ToolGroup::GameData, "write the sample character and the global chars.ini",
    "<data root>\n"
    "      writes chars/models (a skinned body, heads and hands), chars/anims/walk.ani,\n"
    "      the bind pose chars/anims/rest.ani, the head rig chars/global/heads/headrig.ani\n"
    "      and places/global/chars.ini under the data root",
    run);

}  // namespace
