// vantrel-tool random-input <seed> <frames> <file>
// Writes the seeded random play the run tests play (keys, mouse, clicks, pauses and the
// screenshot key every 20th frame) as an input script, to play a seed again by hand.
#include "command.h"

#include "lib/ini_text_writer.h"
#include "lib/random_input_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool parseCount(const std::string& word, long low, long high, long* out) {
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || value < low || value > high) return false;
    *out = value;
    return true;
}

int runRandomInput(const std::vector<std::string>& args) {
    long seed = 0, frames = 0;
    if (args.size() != 3 || !parseCount(args[0], 0, 4294967295L, &seed) ||
        !parseCount(args[1], 100, 1000000, &frames)) {
        std::fprintf(stderr, "usage: vantrel-tool random-input <seed> <frames 100-1000000> <file>\n");
        return 2;
    }
    tools::RandomInputOptions options;
    options.frames = static_cast<int>(frames);
    const std::string text = tools::writeRandomInputScript(static_cast<uint32_t>(seed), options).text;
    if (!tools::writeTextFile(args[2], text)) {
        std::fprintf(stderr, "random-input: cannot write %s\n", args[2].c_str());
        return 1;
    }
    return 0;
}

const tools::ToolCommand kRandomInputCommand("random-input", tools::ToolGroup::TestFixtures,
                                             "write a seeded random play as an input script",
                                             "<seed> <frames> <file>\n"
                                             "      writes the keys, mouse motion, clicks and pauses of the seed for\n"
                                             "      a 320 x 240 window, the same on every machine",
                                             runRandomInput);

}  // namespace
