// The process command line, as the program's entry hands it over. Windows
// gives a program one command-line string; main() builds that string from
// argv (quoting words that contain blanks) so the rest of the code reads the
// same text a Windows program would.
#pragma once

#include "platform/platform_allocator.h"
#include "platform/win_types.h"

#include <cstdio>

// Records argv for GetCommandLineA and the module instance. Call once from main().
void PLATFORM_setCommandLine(int argc, const char* const* argv);

// The whole command line, program name first.
LPSTR GetCommandLineA();

// The words after the program name (what WinMain receives as its command line).
LPSTR PLATFORM_getArguments();

// The folder that holds the executable (no trailing separator).
const char* PLATFORM_getExecutableFolder();

HINSTANCE PLATFORM_getInstance();

// The value of a "key=value" word of the command line (the key in any case;
// quotes group words), or "" when no word has the key.
PlatformString PLATFORM_commandLineValue(const char* key);

// The words the program knows on its command line ("key=value"; the key in any
// case), with a line of help each.
struct PLATFORM_CommandWord {
    const char* key;
    const char* value;
    const char* help;
};
extern const PLATFORM_CommandWord PLATFORM_commandWords[];
extern const size_t PLATFORM_commandWordCount;

// Checks argv against the known words. "--help" or "-h" anywhere: the words are
// listed on `out` and the answer is 1 (the caller exits 0). Any other unknown
// word is reported on `errors` and ignored (shortcuts often carry extra words).
int PLATFORM_checkCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* errors);

// The one way the program refuses bad input from the user (a folder, a script):
// the message, prefixed with the program's name, goes to stderr and the process
// ends with PLATFORM_BAD_INPUT_EXIT_CODE.
constexpr int PLATFORM_BAD_INPUT_EXIT_CODE = 1;
[[noreturn]] void PLATFORM_refuseInput(const char* format, ...) __attribute__((format(printf, 1, 2)));
