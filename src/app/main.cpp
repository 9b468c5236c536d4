// The process entry: refuses a command line or folders it cannot run with, then
// hands the command line to WinMain, as the Windows start-up code would, and
// returns its exit code.
#include "base/system/winmain.h"
#include "platform/command_line.h"
#include "platform/kernel/platform_folders.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (PLATFORM_checkCommandLine(argc, argv, stdout, stderr)) return 0;
    PlatformString notes;
    const PlatformString problem = PLATFORM_checkFolderEnvironment(&notes);
    if (!notes.empty()) std::fputs(notes.c_str(), stderr);
    if (!problem.empty()) PLATFORM_refuseInput("%s", problem.c_str());
    PLATFORM_setCommandLine(argc, argv);
    return WinMain(PLATFORM_getInstance(), nullptr, PLATFORM_getArguments(), SW_SHOWDEFAULT);
}
