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

// The value of the last "key=value" word of the command line with that key
// (the key in any case; quotes group words), so that a later word wins over an
// earlier one; "" when no word has the key or its value is empty.
PlatformString PLATFORM_commandLineValue(const char* key);

// Takes the next word of a command-line text at *cursor: blanks outside double
// quotes separate words, and the quotes themselves are dropped (so "" is an
// empty word). 0 when the text has no more words.
int PLATFORM_nextCommandWord(const char** cursor, PlatformString* word);

// The one way the program refuses bad input from the user (a folder, a script, a
// level): the message, prefixed with the program's name, goes to stderr (and to
// a message box where the back end can show one) and the process ends with
// PLATFORM_BAD_INPUT_EXIT_CODE. From the main thread the exit handlers run; from
// any other thread the process ends as the fatal abort ends it (streams flushed,
// no exit handlers), and one refusal is said however many threads refuse at once.
constexpr int PLATFORM_BAD_INPUT_EXIT_CODE = 1;
[[noreturn]] void PLATFORM_refuseInput(const char* format, ...) __attribute__((format(printf, 1, 2)));
