#pragma once

#include "platform/win_types.h"

// The program's start-up routine: initialises the base library, runs the game
// main and returns the process exit code.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
