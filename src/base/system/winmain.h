// The program's entry: starts the base library, opens the window, runs the
// game's main function and shuts everything down again.
#pragma once

#include "platform/win_types.h"

// Returns the process exit code: the parameter of the last window message (the
// quit message's code), or SYS_EXIT_NO_WINDOW when no window could be made.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

constexpr int SYS_EXIT_NO_WINDOW = 1;

// Makes the program's data tree the current directory. On this platform the
// data tree, not the folder the executable sits in, is the program's folder:
// the folder the program was started in, or the one the environment names
// (platform_folders.h). 1 done, 0 when the folder could not be entered.
int SYS_setStartDirectory();
