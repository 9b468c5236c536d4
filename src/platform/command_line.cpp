#include "platform/command_line.h"

#include "platform/platform_allocator.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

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
