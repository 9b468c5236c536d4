#include "platform/command_line.h"

#include "platform/platform_allocator.h"

#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/ascii_case.h"

namespace {

// Kept in the C heap: main() builds these before the memory pools exist, and
// building them must not start the base library through operator new.
PlatformString g_commandLine;
PlatformString g_arguments;
PlatformString g_executableFolder;

// A word with a blank or a quote in it is wrapped in quotes so that the
// command-line scanners split it back into the same word.
void appendWord(PlatformString& out, const char* word) {
    std::string_view w(word);
    bool quote = w.empty() || w.find_first_of(" \t\"") != std::string::npos;
    if (!out.empty()) out += ' ';
    if (!quote) {
        out += w;
        return;
    }
    out += '"';
    for (char c : w) {
        if (c != '"') out += c;
    }
    out += '"';
}

}  // namespace

void PLATFORM_setCommandLine(int argc, const char* const* argv) {
    g_commandLine.clear();
    g_arguments.clear();
    for (int i = 0; i < argc; ++i) {
        appendWord(g_commandLine, argv[i]);
        if (i > 0) appendWord(g_arguments, argv[i]);
    }
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (length > 0) {
        g_executableFolder.assign(exe, static_cast<size_t>(length));
    } else if (argc > 0) {
        char* real = realpath(argv[0], nullptr);
        g_executableFolder = real ? real : argv[0];
        std::free(real);
    } else {
        g_executableFolder.clear();
    }
    size_t cut = g_executableFolder.find_last_of('/');
    if (cut == PlatformString::npos) {
        g_executableFolder.clear();
    } else {
        g_executableFolder.resize(cut == 0 ? 1 : cut);
    }
}

LPSTR GetCommandLineA() {
    return g_commandLine.data();
}

LPSTR PLATFORM_getArguments() {
    return g_arguments.data();
}

const char* PLATFORM_getExecutableFolder() {
    return g_executableFolder.c_str();
}

HINSTANCE PLATFORM_getInstance() {
    // One module per process; any stable non-null value identifies it.
    static char instanceTag;
    return reinterpret_cast<HINSTANCE>(&instanceTag);
}

PlatformString PLATFORM_commandLineValue(const char* key) {
    const char* line = GetCommandLineA();
    const size_t keyLength = std::strlen(key);
    PlatformString word;
    auto check = [&](const PlatformString& w) {
        return w.size() > keyLength && w[keyLength] == '=' &&
               PLATFORM_equalsIgnoringCase(std::string_view(w).substr(0, keyLength), key);
    };
    bool quoted = false;
    for (const char* p = line ? line : "";; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (*p == '\0' || (!quoted && (*p == ' ' || *p == '\t'))) {
            if (check(word)) return word.substr(keyLength + 1);
            word.clear();
            if (*p == '\0') break;
            continue;
        }
        word += *p;
    }
    return {};
}

const PLATFORM_CommandWord PLATFORM_commandWords[] = {
    {"backend", "headless|sdl|auto", "the window and input back end (default: sdl with a display, else headless)"},
    {"inputscript", "FILE", "play the input script FILE, one event a line; a bad line stops the run"},
    {"data", "FOLDER", "run on the data tree in FOLDER (an installed copy of the game) instead of VANTREL_DATA_DIR"},
    {"screenshot", "FILE", "at the end of the run, write the last frame shown to FILE as a PNG picture"},
    {"profile", "FILE", "at the end of the run, write the profiler's totals for each timed step to FILE"},
    {"calllog", "FILE", "write each step the game takes (frame loop, game update, stand-ins) with its dt to FILE"},
    {"frames", "N", "a headless run ends after N game frames of 1/30 s each (default 60)"},
};
const size_t PLATFORM_commandWordCount = sizeof(PLATFORM_commandWords) / sizeof(PLATFORM_commandWords[0]);

namespace {

bool isKnownWord(std::string_view word) {
    const size_t equals = word.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    for (size_t i = 0; i < PLATFORM_commandWordCount; ++i) {
        if (PLATFORM_equalsIgnoringCase(word.substr(0, equals), PLATFORM_commandWords[i].key)) return true;
    }
    return false;
}

}  // namespace

int PLATFORM_checkCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* errors) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fprintf(out, "usage: vantrel [word=value]...\nwords:\n");
            for (size_t w = 0; w < PLATFORM_commandWordCount; ++w) {
                const PLATFORM_CommandWord& word = PLATFORM_commandWords[w];
                std::fprintf(out, "  %s=%-20s %s\n", word.key, word.value, word.help);
            }
            std::fprintf(out,
                         "environment: VANTREL_DATA_DIR (the data tree), VANTREL_USER_DIR (the user's folder), "
                         "VANTREL_BACKEND, VANTREL_INPUT_SCRIPT\n");
            return 1;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (!isKnownWord(argv[i]))
            std::fprintf(errors, "vantrel: unknown command-line word '%s' is ignored (vantrel --help lists them)\n",
                         argv[i]);
    }
    return 0;
}

void PLATFORM_refuseInput(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "vantrel: %s\n", message);
    std::fflush(stderr);
    std::exit(PLATFORM_BAD_INPUT_EXIT_CODE);
}
