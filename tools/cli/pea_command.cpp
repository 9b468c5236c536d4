// vantrel-tool pea: writes the sample particle effects into a folder, or the seed files of the
// ".pea" fuzz target.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "lib/ini_text_writer.h"
#include "lib/pea_writer.h"

namespace {

// Writes one of two generated sets of files into the folder given, the sample effects or the fuzz
// seeds, chosen by the first word. Both go through writeTextFiles, whose result becomes exit code
// 0 or 1.
int run(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "--samples")
        return tools::writeTextFiles(args[1], tools::peaSampleEffects()) ? 0 : 1;
    if (args.size() == 2 && args[0] == "--fuzz-seeds")
        return tools::writeTextFiles(args[1], tools::peaFuzzSeeds()) ? 0 : 1;
    // A missing folder, an extra argument or an unknown word all end here, before anything is
    // written.
    std::fprintf(stderr, "pea: expected --samples <folder> or --fuzz-seeds <folder>\n");
    return 2;
}

const tools::ToolCommand command("pea", tools::ToolGroup::GameData, "write the sample particle effects (.pea files)",
                                 "(--samples | --fuzz-seeds) <folder>\n"
                                 "      writes the sample particle effects of the data tree (effects/), or the seed\n"
                                 "      files of the .pea fuzz target, into the folder",
                                 run);

}  // namespace
