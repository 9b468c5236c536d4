// The process command line, as the program's entry hands it over. Windows
// gives a program one command-line string; main() builds that string from
// argv (quoting words that contain blanks) so the rest of the code reads the
// same text a Windows program would.
#pragma once

#include "platform/win_types.h"

// Records argv for GetCommandLineA and the module instance. Call once from main().
void PLATFORM_setCommandLine(int argc, const char* const* argv);

// The whole command line, program name first.
LPSTR GetCommandLineA();

// The words after the program name (what WinMain receives as its command line).
LPSTR PLATFORM_getArguments();

// The folder that holds the executable (no trailing separator).
const char* PLATFORM_getExecutableFolder();

HINSTANCE PLATFORM_getInstance();
