// The process entry: refuses a command line or folders it cannot run with,
// registers the game's start-up hook and main function, then hands the command
// line to WinMain, as the Windows start-up code would, and returns its exit
// code.
#include "base/system/startup.h"
#include "base/system/winmain.h"
#include "game/app/app_init.h"
#include "game/app/game_main.h"
#include "game/app/profile_slots.h"
#include "game/core/call_trace.h"
#include "game/core/settings.h"
#include "platform/ascii_case.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/kernel/platform_folders.h"
#include "platform/window/screenshot.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// A settings key of the command line ([options] or [pc]).
bool isSettingsKey(std::string_view key) {
    for (const INFILE_LINE_DATA* table : {SETTINGS_OPTIONS_LINES, SETTINGS_PC_LINES}) {
        for (const INFILE_LINE_DATA* row = table; row->keyword != nullptr; ++row) {
            if (PLATFORM_equalsIgnoringCase(key, row->keyword)) return true;
        }
    }
    return false;
}

// A word made only of settings ("level=m05", "width=800,height=600"): the
// game reads it, so the platform's check of unknown words leaves it alone.
bool isSettingsWord(std::string_view word) {
    if (word.find('=') == std::string_view::npos) return false;
    while (!word.empty()) {
        const size_t comma = word.find(',');
        const std::string_view pair = word.substr(0, comma);
        const size_t equals = pair.find('=');
        if (equals == 0 || equals == std::string_view::npos || !isSettingsKey(pair.substr(0, equals))) return false;
        if (comma == std::string_view::npos) break;
        word.remove_prefix(comma + 1);
    }
    return true;
}

void listSettingsWords(std::FILE* out) {
    std::fprintf(out,
                 "settings (as in settings.ini's [options] and [pc]; several may share a word, "
                 "width=800,height=600):\n ");
    for (const INFILE_LINE_DATA* table : {SETTINGS_OPTIONS_LINES, SETTINGS_PC_LINES}) {
        for (const INFILE_LINE_DATA* row = table; row->keyword != nullptr; ++row)
            std::fprintf(out, " %s", row->keyword);
    }
    std::fprintf(out, "\n");
}

// A path of the command line as a host path that does not depend on the
// current directory.
PlatformString hostPathFromStartFolder(const PlatformString& path) {
    if (path.empty() || path[0] == '/') return path;
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) return path;
    PlatformString absolute(folder);
    absolute += '/';
    absolute += path;
    return absolute;
}

constexpr float kHeadlessFrameStep = 1.0f / 30.0f;

// The frames= word: a whole number from 1 to a million, or the default when absent.
uint32_t headlessFrameCount(const PlatformString& word) {
    if (word.empty()) return SYS_DEFAULT_FRAMES;
    char* end = nullptr;
    errno = 0;
    const unsigned long frames = std::strtoul(word.c_str(), &end, 10);
    if (errno != 0 || end == word.c_str() || *end != '\0' || word[0] == '-' || frames < 1 || frames > 1000000)
        PLATFORM_refuseInput("frames=%s is not a number of frames from 1 to 1000000", word.c_str());
    return static_cast<uint32_t>(frames);
}

std::FILE* g_mainCallLog;

void writeMainCallLog(const char* step, float dt) {
    std::fprintf(g_mainCallLog, "%s %.6f\n", step, static_cast<double>(dt));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> platformWords{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!isSettingsWord(argv[i])) platformWords.push_back(argv[i]);
    }
    if (PLATFORM_checkCommandLine(static_cast<int>(platformWords.size()), platformWords.data(), stdout, stderr)) {
        listSettingsWords(stdout);
        return 0;
    }
    PLATFORM_setCommandLine(argc, argv);
    // Taken from the folder the user started in: the data tree becomes the
    // current directory before the run.
    const PlatformString screenshot = hostPathFromStartFolder(PLATFORM_commandLineValue("screenshot"));
    const PlatformString profileReport = hostPathFromStartFolder(PLATFORM_commandLineValue("profile"));
    const PlatformString callLog = hostPathFromStartFolder(PLATFORM_commandLineValue("calllog"));
    const PlatformString dataFolder = PLATFORM_commandLineValue("data");
    // The command line names the data tree for this run only; the variable
    // would otherwise be checked, and could refuse a run that does not use it.
    if (!dataFolder.empty()) unsetenv("VANTREL_DATA_DIR");
    PlatformString notes;
    const PlatformString problem = PLATFORM_checkFolderEnvironment(&notes);
    if (!notes.empty()) std::fputs(notes.c_str(), stderr);
    if (!problem.empty()) PLATFORM_refuseInput("%s", problem.c_str());
    if (!dataFolder.empty() &&
        (access(dataFolder.c_str(), R_OK | X_OK) != 0 || !PLATFORM_setDataRoot(dataFolder.c_str())))
        PLATFORM_refuseInput("data=%s does not name a folder the game can read", dataFolder.c_str());
    if (!screenshot.empty()) PLATFORM_keepPresentedFrames(1);
    if (!callLog.empty()) {
        g_mainCallLog = std::fopen(callLog.c_str(), "w");
        if (g_mainCallLog == nullptr) PLATFORM_refuseInput("calllog=%s cannot be written", callLog.c_str());
        GAME_setCallObserver(writeMainCallLog);
    }
    APP_registerHooks();
    // Nobody can close a headless run by hand: it ends after a fixed number of game frames, and
    // since its frames take no time to show, each one is a fixed step of game time.
    if (PLATFORM_getBackendKind() == PLATFORM_BACKEND_HEADLESS) {
        GAME_setFrameLimit(headlessFrameCount(PLATFORM_commandLineValue("frames")));
        GAME_setFixedFrameStep(kHeadlessFrameStep);
    }
    const int exitCode = WinMain(PLATFORM_getInstance(), nullptr, PLATFORM_getArguments(), SW_SHOWDEFAULT);
    int status = exitCode;
    if (g_mainCallLog != nullptr) {
        GAME_setCallObserver(nullptr);
        if (std::fclose(g_mainCallLog) != 0) {
            std::fprintf(stderr, "vantrel: cannot write the call log %s\n", callLog.c_str());
            if (status == 0) status = 1;
        }
        g_mainCallLog = nullptr;
    }
    if (!profileReport.empty()) {
        std::FILE* report = std::fopen(profileReport.c_str(), "w");
        if (report != nullptr) PROFILE_writeSlotReport(report, GAME_STATE.frameCounter);
        if (report == nullptr || std::fclose(report) != 0) {
            std::fprintf(stderr, "vantrel: cannot write the profile report %s\n", profileReport.c_str());
            if (status == 0) status = 1;
        }
    }
    if (!screenshot.empty() && !PLATFORM_writeKeptFrame(screenshot.c_str())) {
        std::fprintf(stderr, "vantrel: cannot write the screenshot %s (%s)\n", screenshot.c_str(),
                     PLATFORM_getKeptFrameSize(nullptr, nullptr) ? "the file cannot be written" : "no frame was shown");
        if (status == 0) status = 1;
    }
    return status;
}
