// vantrel-tool movie <out.BIK> <frames> [fps=N] [size=WxH] [tone=HZ]
// Writes a test movie the game's movie player opens: MJPEG frames of the generated colour
// sequence and a PCM tone (tone=0: silent) in an AVI container under the name given.
#include "command.h"

#include "lib/description_text.h"
#include "lib/movie_writer.h"

#include <cstdio>
#include <string>

namespace {

// Checks the command's words, builds a movie description from them and has it written under the
// first argument's name. runMovie reads the frame count and options before it calls makeTestMovie,
// so a bad argument ends in the usage text and exit code 2 with no file touched; a failed write
// returns 1 with the writer's message. This text serves both the usage message and the command's
// registration, and its limits must be changed together with the checks in runMovie.
constexpr const char* kMovieUsage =
    "<out.BIK> <frames> [fps=N] [size=WxH] [tone=HZ]\n"
    "      frames 1 to 100000; fps 1 to 1000 (25); size even, 16 to 4096 each way (64x48);\n"
    "      tone 0 (silent) to 20000 Hz (440)";

int movieUsage() {
    std::fprintf(stderr, "usage: vantrel-tool movie %s\n", kMovieUsage);
    return 2;
}

int runMovie(const std::vector<std::string>& args) {
    uint32_t frames = 0;
    if (args.size() < 2 || !tools::parseNumber(args[1], &frames) || frames == 0 || frames > 100000) return movieUsage();
    uint32_t fps = 25, width = 64, height = 48, tone = 440;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option.rfind("fps=", 0) == 0) {
            if (!tools::parseNumber(option.substr(4), &fps) || fps == 0 || fps > 1000) return movieUsage();
        } else if (option.rfind("size=", 0) == 0) {
            // The search starts just past "size=", so "size=320x240" finds the x at 8 and yields
            // 320 and 240. Both sides must be even and within 16 to 4096.
            const size_t x = option.find('x', 5);
            if (x == std::string::npos || !tools::parseNumber(option.substr(5, x - 5), &width) ||
                !tools::parseNumber(option.substr(x + 1), &height) || width < 16 || height < 16 || width > 4096 ||
                height > 4096 || width % 2 != 0 || height % 2 != 0) {
                return movieUsage();
            }
        } else if (option.rfind("tone=", 0) == 0) {
            // Only the upper limit is checked: the number is unsigned, and 0 is allowed because it
            // means silence.
            if (!tools::parseNumber(option.substr(5), &tone) || tone > 20000) return movieUsage();
        } else {
            return movieUsage();
        }
    }
    tools::MovieDescription movie = tools::makeTestMovie(frames, fps, width, height);
    // makeTestMovie takes no tone, so it is set on the description before writing.
    movie.toneHz = tone;
    std::string error;
    if (!tools::writeMovie(args[0], movie, &error)) {
        std::fprintf(stderr, "vantrel-tool movie: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

const tools::ToolCommand kMovieCommand("movie", tools::ToolGroup::TestFixtures,
                                       "write a test movie the movie player opens", kMovieUsage, runMovie);

}  // namespace
