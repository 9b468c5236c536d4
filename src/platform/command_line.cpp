#include "platform/command_line.h"

#include "platform/platform_allocator.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/kernel/message_box.h"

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

int PLATFORM_nextCommandWord(const char** cursor, PlatformString* word) {
    const char* p = cursor != nullptr && *cursor != nullptr ? *cursor : "";
    while (*p == ' ' || *p == '\t') ++p;
    word->clear();
    if (*p == '\0') {
        if (cursor != nullptr) *cursor = p;
        return 0;
    }
    bool quoted = false;
    for (; *p != '\0' && (quoted || (*p != ' ' && *p != '\t')); ++p) {
        if (*p == '"')
            quoted = !quoted;
        else
            *word += *p;
    }
    *cursor = p;
    return 1;
}

PlatformString PLATFORM_commandLineValue(const char* key) {
    const std::string_view wanted(key);
    const char* cursor = GetCommandLineA();
    PlatformString word;
    PlatformString value;
    // The program's name is not a word of its own.
    if (!PLATFORM_nextCommandWord(&cursor, &word)) return value;
    while (PLATFORM_nextCommandWord(&cursor, &word)) {
        if (word.size() > wanted.size() && word[wanted.size()] == '=' &&
            PLATFORM_equalsIgnoringCase(std::string_view(word).substr(0, wanted.size()), wanted)) {
            value = word.substr(wanted.size() + 1);
        }
    }
    return value;
}

void PLATFORM_refuseInput(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // A thread other than the main one (the level loader) refusing ends the process without
    // the exit handlers: they would free the window and the device while the main thread
    // still draws the loading screen with them. One refusal is said: a second thread refusing
    // meanwhile waits for the first to end the process.
    const bool mainThread = gettid() == getpid();
    static std::atomic<bool> refusing{false};
    if (refusing.exchange(true)) {
        for (;;) pause();
    }
    std::fflush(stdout);
    std::fprintf(stderr, "vantrel: %s\n", message);
    std::fflush(stderr);
    // A player who started the game from a desktop sees no terminal.
    if (PLATFORM_canShowMessageBoxes()) MessageBoxA(nullptr, message, "Vantrel", MB_OK | MB_ICONERROR);
    if (!mainThread) std::_Exit(PLATFORM_BAD_INPUT_EXIT_CODE);
    std::exit(PLATFORM_BAD_INPUT_EXIT_CODE);
}
