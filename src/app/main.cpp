// The process entry: hands the command line to WinMain, as the Windows start-up
// code would, and returns its exit code.
#include "base/system/winmain.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
    PLATFORM_setCommandLine(argc, argv);
    return WinMain(PLATFORM_getInstance(), nullptr, PLATFORM_getArguments(), SW_SHOWDEFAULT);
}
