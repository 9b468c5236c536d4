// vantrel-tool ani: writes an animation image (.ANI) from its text description, or the seed files
// of the animation parser's fuzz target into a folder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "lib/ani_writer.h"
#include "lib/byte_writer.h"
#include "lib/input_file.h"

namespace {

// Handles one tool command with three forms: two options write built-in data, and the plain form
// turns a text description into an animation image. On the plain path the text is read whole,
// parsed into a description and encoded, and only then is the output written, so bad input leaves
// the output path untouched. Status 2 means the arguments fit no form, 1 that reading, parsing or
// writing failed, and 0 success.
int writeAniSeeds(const std::string& folder) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        std::fprintf(stderr, "ani: cannot make %s: %s\n", folder.c_str(), failure.message().c_str());
        return 1;
    }
    for (const auto& [name, bytes] : tools::aniFuzzSeeds()) {
        // The first failed write ends the run with status 1; seeds written before it stay in the
        // folder.
        if (!tools::writeFile((std::filesystem::path(folder) / name).string(), bytes)) return 1;
    }
    return 0;
}

int runAni(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "--fuzz-seeds") return writeAniSeeds(args[1]);
    if (args.size() == 2 && args[0] == "--walk-cycle")
        return tools::writeFile(args[1], tools::writeAni(tools::walkCycleAni())) ? 0 : 1;
    // The option forms must be matched before this test, which refuses a first argument starting
    // with "--". A mistyped option such as "--walk out.ani" thus gives the usage message instead
    // of being opened as a description file.
    if (args.size() != 2 || args[0].rfind("--", 0) == 0) {
        std::fprintf(stderr, "ani: expected <description.txt> <out>, --walk-cycle <out> or --fuzz-seeds <folder>\n");
        return 2;
    }
    std::string text;
    std::string error;
    if (!tools::readInputText(args[0], &text, &error)) {
        std::fprintf(stderr, "ani: %s\n", error.c_str());
        return 1;
    }
    tools::AniDescription description;
    // The parser is given only the text, not its path, so the path is put in front of its message
    // here.
    if (!tools::parseAniDescription(text, &description, &error)) {
        std::fprintf(stderr, "ani: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    return tools::writeFile(args[1], tools::writeAni(description)) ? 0 : 1;
}

const tools::ToolCommand aniCommand("ani", tools::ToolGroup::GameData,
                                    "write an animation (.ANI) from its text description",
                                    "(<description.txt> <out> | --walk-cycle <out> | --fuzz-seeds <folder>)\n"
                                    "      writes an animation image from its text description (layout, version,\n"
                                    "      alignment, padding, length, roof, bone, rot, pos, scale, event and\n"
                                    "      without lines), the generated 20-bone walk cycle, or the seed files\n"
                                    "      of the animation fuzz target",
                                    runAni);

}  // namespace
