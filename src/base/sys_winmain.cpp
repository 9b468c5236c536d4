#include "base/sys_winmain.h"

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The base library's start-up and the game main are registered here as
    // they are built; with nothing registered the program has nothing to run.
    return 0;
}
