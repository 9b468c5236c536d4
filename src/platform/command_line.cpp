#include "platform/command_line.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string g_commandLine;
std::string g_arguments;
std::string g_executableFolder;

// A word with a blank or a quote in it is wrapped in quotes so that the
// command-line scanners split it back into the same word.
void appendWord(std::string& out, const char* word) {
    std::string w(word);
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
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && argc > 0) exe = std::filesystem::absolute(argv[0], ec);
    g_executableFolder = exe.parent_path().string();
}

LPSTR GetCommandLineA() { return g_commandLine.data(); }

LPSTR PLATFORM_getArguments() { return g_arguments.data(); }

const char* PLATFORM_getExecutableFolder() { return g_executableFolder.c_str(); }

HINSTANCE PLATFORM_getInstance() {
    // One module per process; any stable non-null value identifies it.
    static char instanceTag;
    return reinterpret_cast<HINSTANCE>(&instanceTag);
}
