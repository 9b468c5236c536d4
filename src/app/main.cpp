// The process entry: checks the command line and the folders before anything
// starts (a wrong word ends the program with status 2, a folder or file it
// cannot use with status 1), chooses the data tree, routes the run's messages
// to stderr and the log, registers the game's start-up hook and main function,
// then hands the command line to WinMain, as the Windows start-up code would,
// and returns its exit code.
#include "base/sound/library.h"
#include "base/system/debug.h"
#include "base/system/run_log.h"
#include "base/system/startup.h"
#include "base/system/winmain.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/app/app_init.h"
#include "game/app/command_line.h"
#include "game/app/data_tree.h"
#include "game/app/game_main.h"
#include "game/app/profile_slots.h"
#include "game/app/view_check.h"
#include "game/cells/portal.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/cutscene/cutscene.h"
#include "game/entities/level_flags.h"
#include "game/player/player.h"
#include "game/ui/front_screens.h"
#include "game/ui/pips.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/dsound/dsound_sim.h"
#include "platform/kernel/files.h"
#include "platform/kernel/platform_folders.h"
#include "platform/window/input_script.h"
#include "platform/window/screenshot.h"
#include "vantrel_version.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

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

// The data tree of this run: data=, else VANTREL_DATA_DIR, else the folder the
// program starts in, else the tree installed beside the program. Refuses (status 1)
// a folder that is no data tree, saying where it looked and how to name one.
void chooseDataTree(const PlatformString& dataWord) {
    if (!dataWord.empty()) {
        if (access(dataWord.c_str(), R_OK | X_OK) != 0 || !PLATFORM_setDataRoot(dataWord.c_str()))
            PLATFORM_refuseInput("data=%s does not name a folder the game can read", dataWord.c_str());
        if (!DATATREE_isDataTree(PLATFORM_getDataRoot()))
            PLATFORM_refuseInput("data=%s: not a data tree (%s)", dataWord.c_str(), DATATREE_WHAT_IS_MISSING);
        return;
    }
    const char* variable = std::getenv("VANTREL_DATA_DIR");
    if (variable != nullptr && variable[0] != '\0') {
        if (!DATATREE_isDataTree(PLATFORM_getDataRoot()))
            PLATFORM_refuseInput("VANTREL_DATA_DIR=%s: not a data tree (%s)", variable, DATATREE_WHAT_IS_MISSING);
        return;
    }
    const PlatformString here = PLATFORM_getDataRoot();
    if (DATATREE_isDataTree(here.c_str())) return;
    const std::string installed = DATATREE_installedTree(PLATFORM_getExecutableFolder());
    if (!installed.empty() && PLATFORM_setDataRoot(installed.c_str())) {
        std::fprintf(stderr, "vantrel: %s is not a data tree; running on the installed one in %s\n", here.c_str(),
                     installed.c_str());
        return;
    }
    PLATFORM_refuseInput(
        "%s is not a data tree (%s): start vantrel in one, or name one with data=FOLDER or VANTREL_DATA_DIR",
        here.c_str(), DATATREE_WHAT_IS_MISSING);
}

// The log's first line: what ran, when, on what.
std::string logHeader() {
    char when[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::string header = std::string("vantrel: Vantrel ") + VANTREL_VERSION + ", started " + when +
                         " as: " + GetCommandLineA() + "; data tree " + PLATFORM_getDataRoot();
    return header;
}

constexpr float kHeadlessFrameStep = 1.0f / 30.0f;

// calllog=: written beside its path through the run and given the name at its end, as the other
// outputs are: a full disk or a run that stops keeps what stood there. Lines are gathered and
// written a few kilobytes at a time; the observer is called one step at a time.
PLATFORM_HostFileDraft g_mainCallLog;
std::string g_mainCallLogLines;
constexpr size_t kMainCallLogChunk = 16 * 1024;

// The lines are the abort's as well, which may come from a loader thread.
std::mutex g_mainCallLogLock;

void writeMainCallLog(const char* step, float dt) {
    char line[200];
    const int length = std::snprintf(line, sizeof line, "%s %.6f\n", step, static_cast<double>(dt));
    std::lock_guard<std::mutex> hold(g_mainCallLogLock);
    if (length > 0) g_mainCallLogLines.append(line, std::min(static_cast<size_t>(length), sizeof line - 1));
    if (g_mainCallLogLines.size() >= kMainCallLogChunk) {
        PLATFORM_writeHostFile(&g_mainCallLog, g_mainCallLogLines.data(), g_mainCallLogLines.size());
        g_mainCallLogLines.clear();
    }
}

// 0, or why the log could not be written; nothing when there is no log.
int finishMainCallLog() {
    if (g_mainCallLog.fd < 0) return 0;
    GAME_setCallObserver(nullptr);
    DEBUG_setAbortKeeper(nullptr);
    std::lock_guard<std::mutex> hold(g_mainCallLogLock);
    PLATFORM_writeHostFile(&g_mainCallLog, g_mainCallLogLines.data(), g_mainCallLogLines.size());
    g_mainCallLogLines.clear();
    return PLATFORM_finishHostFile(&g_mainCallLog);
}

// A fatal ends the run without its exit handlers: the lines gathered so far go to the draft, which
// keeps its own name (the log of a run that did not end is no finished log to put in the old
// one's place), and the report names it. The lock is only tried for a while: the thread that
// aborts may be the one that holds it.
const char* keepMainCallLogOnAbort() {
    static char said[2 * MAX_PATH + 160];
    if (g_mainCallLog.fd < 0) return nullptr;
    std::unique_lock<std::mutex> hold(g_mainCallLogLock, std::defer_lock);
    for (int tries = 0; tries < 100 && !hold.try_lock(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (hold.owns_lock()) {
        PLATFORM_writeHostFile(&g_mainCallLog, g_mainCallLogLines.data(), g_mainCallLogLines.size());
        g_mainCallLogLines.clear();
    }
    if (g_mainCallLog.failure != 0 || fsync(g_mainCallLog.fd) != 0) {
        std::snprintf(said, sizeof said, "vantrel: the call log of the run so far could not be written to %s (%s)",
                      g_mainCallLog.beside.c_str(),
                      PLATFORM_hostFileProblem(g_mainCallLog.failure != 0 ? g_mainCallLog.failure : errno));
    } else {
        std::snprintf(said, sizeof said, "vantrel: the call log of the run so far is in %s; %s stays as it was",
                      g_mainCallLog.beside.c_str(), g_mainCallLog.target.c_str());
    }
    return said;
}

// A run that a refusal ends on its way still leaves the log of what it did.
void finishMainCallLogAtExit() {
    if (g_mainCallLog.fd < 0) return;
    const std::string path = g_mainCallLog.target;
    if (const int failure = finishMainCallLog(); failure != 0)
        std::fprintf(stderr, "vantrel: cannot write the call log %s (%s)\n", path.c_str(),
                     PLATFORM_hostFileProblem(failure));
}

// A headless run's legal pages are timed by its game frames, as its sound is: the run shows the
// same pages in the same frames on any machine, and an input script can rely on them. A window
// driven by an input script takes the same clock.
uint32_t headlessFrontEndClock() {
    return static_cast<uint32_t>(static_cast<double>(GAME_STATE.frameCounter) * kHeadlessFrameStep * 1000.0);
}

// A headless run's sound clock is its game time: each game frame mixes that frame's time
// of sound, so what it plays, and a recording of it, is the same on any machine however
// fast the frames run. The fraction of a sample frame left over carries to the next frame.
bool g_mainSoundFollowsFrames;
double g_mainSoundDue;
// The longest recording kept (an hour), whatever the frame limit.
constexpr double kMainLongestRecordingSeconds = 3600.0;
// opendoor=: the portal whose doors open once the level runs; empty once done.
PlatformString g_mainDoorToOpen;

// cutscene=: the level's cutscene to play once the level runs; empty once done.
PlatformString g_mainCutsceneToPlay;

// placescript=: where player1 is put, and at which of the input script's frames; the next to do.
struct MainPlacement {
    int frame;
    int line;  // of the file, for a refusal
    float x, y, heading;
};
std::vector<MainPlacement> g_mainPlacements;
size_t g_mainNextPlacement;
PlatformString g_mainPlaceScript;
// Whether the places have been tried against the level (once it runs).
bool g_mainPlacementsChecked;
// As large as an input script may be: a place a line, far more places than a run has frames.
constexpr size_t kMainPlaceScriptMostBytes = 64u << 20;
// A line of the place script, as an input script's, holds at most this many characters.
constexpr size_t kMainPlaceLineMost = 255;
// The largest heading a place may give, either way, in degrees.
constexpr float kMainPlaceHeadingMost = 360.0f;

// One word of a place line as a whole number of 0..INT_MAX (a frame), or as a finite float.
bool placeFrameWord(const std::string& word, int* out) {
    if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos) return false;
    const long long value = std::strtoll(word.c_str(), nullptr, 10);
    if (value > INT_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

bool placeFloatWord(const std::string& word, float* out) {
    // Decimal only, as a place is written by hand: the reader below would take "0x5" as hexadecimal
    // and "inf" or "nan" as words of its own.
    if (word.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

// A developer's way round the level: each line "FRAME X Y HEADING" stands player1 on the floor
// there, facing the heading with the view behind him, and keeps him from harm for the run.
// Read whole at the start, as the input script is: a line that is not a place stops the run
// before the level loads, under its own line number.
void readPlacements(const PlatformString& path) {
    if (path.empty()) return;
    g_mainPlaceScript = path;
    std::string text;
    int error = 0;
    switch (PLATFORM_readScriptFile(path.c_str(), kMainPlaceScriptMostBytes, &text, &error)) {
        case PLATFORM_SCRIPT_FILE_READ: break;
        case PLATFORM_SCRIPT_FILE_UNOPENED:
            PLATFORM_refuseInput("placescript=%s cannot be read: %s", path.c_str(), std::strerror(error));
        case PLATFORM_SCRIPT_FILE_FOLDER:
            PLATFORM_refuseInput("placescript=%s: a folder, not a place script", path.c_str());
        case PLATFORM_SCRIPT_FILE_NOT_REGULAR: PLATFORM_refuseInput("placescript=%s: not a regular file", path.c_str());
        case PLATFORM_SCRIPT_FILE_TOO_LARGE:
            PLATFORM_refuseInput("placescript=%s: larger than a place script may be", path.c_str());
        case PLATFORM_SCRIPT_FILE_SHORT:
            PLATFORM_refuseInput("placescript=%s: cannot be read to its end", path.c_str());
    }
    int number = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (line.size() > kMainPlaceLineMost)
            PLATFORM_refuseInput("placescript=%s line %d: longer than %zu characters", path.c_str(), number,
                                 kMainPlaceLineMost);
        // A zero byte would end the line early for the reader below: bytes that are not text are refused.
        const bool binary = std::any_of(line.begin(), line.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 32 && c != '\t' && c != '\r';
        });
        if (!binary) {
            if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        }
        std::vector<std::string> words;
        for (size_t at = 0; !binary && at < line.size();) {
            at = line.find_first_not_of(" \t\r", at);
            if (at == std::string::npos) break;
            const size_t stop = std::min(line.find_first_of(" \t\r", at), line.size());
            words.push_back(line.substr(at, stop - at));
            at = stop;
        }
        MainPlacement p{};
        p.line = number;
        if (binary || words.size() != 4 || !placeFloatWord(words[1], &p.x) || !placeFloatWord(words[2], &p.y) ||
            !placeFloatWord(words[3], &p.heading)) {
            PLATFORM_refuseInput("placescript=%s line %d: not FRAME X Y HEADING", path.c_str(), number);
        }
        if (!placeFrameWord(words[0], &p.frame))
            PLATFORM_refuseInput("placescript=%s line %d: the frame is not a whole number of 0 to %d", path.c_str(),
                                 number, INT_MAX);
        // A heading past a turn either way is no heading anyone means, and one near the float's
        // end turns to nonsense once it is brought into a turn.
        if (std::fabs(p.heading) > kMainPlaceHeadingMost)
            PLATFORM_refuseInput("placescript=%s line %d: the heading is not a number of degrees of -%.0f to %.0f",
                                 path.c_str(), number, static_cast<double>(kMainPlaceHeadingMost),
                                 static_cast<double>(kMainPlaceHeadingMost));
        g_mainPlacements.push_back(p);
    }
    std::stable_sort(g_mainPlacements.begin(), g_mainPlacements.end(),
                     [](const MainPlacement& a, const MainPlacement& b) { return a.frame < b.frame; });
}

void placePlayer() {
    // The level's cells and walls are known once it runs: every place is tried then, so that a
    // place he cannot stand at stops the run at its start, not when its frame comes.
    if (!g_mainPlacementsChecked) {
        g_mainPlacementsChecked = true;
        for (const MainPlacement& p : g_mainPlacements) {
            if (const char* problem = PLAYER::DeveloperPlaceProblem(p.x, p.y))
                PLATFORM_refuseInput("placescript=%s line %d: %.2f %.2f is %s", g_mainPlaceScript.c_str(), p.line,
                                     static_cast<double>(p.x), static_cast<double>(p.y), problem);
        }
    }
    const int frame = PLATFORM_getInputScriptFrame();
    // Of the places due by this frame only the last counts: each would replace the one before, and
    // a script of many places on one frame must not make that frame wait for all of them.
    size_t last = g_mainNextPlacement;
    while (last < g_mainPlacements.size() && g_mainPlacements[last].frame <= frame) ++last;
    if (last == g_mainNextPlacement) return;
    g_mainNextPlacement = last;
    const MainPlacement& p = g_mainPlacements[last - 1];
    PLAYER::PlaceForDeveloper(p.x, p.y, p.heading);
    GAME_noteCallf("PLACE %d", frame);
}

// page=: the page to open once the front end shows (or, in a level, once the level runs and the
// in-game pages show); empty once done.
PlatformString g_mainPageToOpen;

void openRequestedPage() {
    PIP* pip = PIPS_find("FEUI");
    if ((pip == nullptr || pip->current == nullptr) &&
        (LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_RUNNING) != 0) {
        pip = GAME_STATE.inGameUi;
    }
    if (pip == nullptr || pip->current == nullptr) return;
    // The front end loads its words as the legal pages end; a page opened over them would read
    // "not found" on every line, so its words come first.
    if (pip != GAME_STATE.inGameUi && FRONTEND_splashShown() == 0) FRONTEND_loadLanguage();
    if (PIPS_pushToPage(pip, NAMEHASH_fromString(g_mainPageToOpen.c_str())) == nullptr) {
        std::fprintf(stderr, "vantrel: page=%s: the pages shown have no page of that name\n", g_mainPageToOpen.c_str());
    }
    g_mainPageToOpen.clear();
}

// A window that an input script drives steps every frame by the headless runs' fixed time, so
// that the script plays there as it plays headless; its frames are held to that time of the
// wall clock as well, so that the run is watched (and heard) at its own speed and not faster.
bool g_mainPaceFrames;

void paceMainFrame() {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point due;
    const Clock::time_point now = Clock::now();
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kHeadlessFrameStep));
    // A frame that took longer than its time (drawing, a load) is not made up for by rushing the
    // next ones: the pace starts again from now.
    if (due + step < now) due = now;
    due += step;
    if (due > now) std::this_thread::sleep_until(due);
}

void stepMainFrame(float dt) {
    if (g_mainPaceFrames) paceMainFrame();
    if (!g_mainPageToOpen.empty()) openRequestedPage();
    if (g_mainSoundFollowsFrames) {
        g_mainSoundDue += static_cast<double>(dt) * DSOUND_getOutputRate();
        const auto frames = static_cast<uint32_t>(g_mainSoundDue);
        g_mainSoundDue -= frames;
        if (frames != 0 && DSOUND_advanceFrames(frames) != 0) SOUND_serviceVoices();
    }
    if (!g_mainDoorToOpen.empty() && (LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_RUNNING) != 0) {
        PORTAL* portal = PORTAL::FindByName(g_mainDoorToOpen.c_str());
        if (portal == nullptr) {
            std::fprintf(stderr, "vantrel: opendoor=%s: the level has no portal of that name\n",
                         g_mainDoorToOpen.c_str());
        } else if (portal->doorCount == 0) {
            std::fprintf(stderr, "vantrel: opendoor=%s: the portal has no doors\n", g_mainDoorToOpen.c_str());
        } else {
            PORTAL::OpenDoors(portal, nullptr, 1, 1.0f);
        }
        g_mainDoorToOpen.clear();
    }
    if (g_mainNextPlacement < g_mainPlacements.size() &&
        (LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_RUNNING) != 0) {
        placePlayer();
    }
    if (!g_mainCutsceneToPlay.empty() && (LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_RUNNING) != 0) {
        CUTSCENE* cutscene = CUTSCENE_loadFromLevel(g_mainCutsceneToPlay.c_str());
        if (cutscene == nullptr) {
            std::fprintf(stderr, "vantrel: cutscene=%s: the level has no cutscene of that name\n",
                         g_mainCutsceneToPlay.c_str());
        } else {
            CUTSCENE_play(cutscene);
        }
        g_mainCutsceneToPlay.clear();
    }
}

// Where the mix goes: a headless run mixes in memory by its game time (and records it when
// asked); a windowed one plays through SDL, and records what it played when asked.
void chooseSoundOutput(const PlatformString& recording, uint32_t frameLimit) {
    // Every output of the platform's sound device is there to open.
    SOUND_setEnabled(1);
    const bool headless = PLATFORM_getBackendKind() == PLATFORM_BACKEND_HEADLESS;
    if (headless) {
        DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
        g_mainSoundFollowsFrames = true;
        // The voices are serviced after each frame's mix (stepMainFrame), never by a thread
        // on the wall clock: two runs of the same input play and record the same sound.
        SOUND_setThreadless(1);
    } else if (DSOUND_hasSdlOutput()) {
        DSOUND_setOutput(DSOUND_OUTPUT_SDL);
    } else {
        // No SDL audio in this build: the mix still runs, in memory with the wall clock.
        DSOUND_setOutput(DSOUND_OUTPUT_MEMORY_REALTIME);
    }
    if (recording.empty()) return;
    double seconds = kMainLongestRecordingSeconds;
    if (headless && frameLimit != 0)
        seconds = std::min(seconds, frameLimit * static_cast<double>(kHeadlessFrameStep) + 1.0);
    DSOUND_setCaptureLimit(static_cast<uint64_t>(seconds * DSOUND_getOutputRate()));
    DSOUND_setCaptureFile(recording.c_str());
}

// A file the run writes at its end, tried at its start: a name that cannot be written stops
// the run before its window opens, not after the whole run. Only a regular file or a new name is
// taken: the file is replaced by a rename, which a device or a FIFO must never meet. Why not, or
// "" when it can be written.
std::string mainWriteProblem(const PlatformString& path) {
    const int problem = PLATFORM_checkHostFileTarget(path.c_str());
    return problem == 0 ? std::string() : PLATFORM_hostFileProblem(problem);
}

void refuseUnwritable(const char* word, const PlatformString& path) {
    if (path.empty()) return;
    const std::string problem = mainWriteProblem(path);
    if (!problem.empty()) PLATFORM_refuseInput("%s=%s cannot be written: %s", word, path.c_str(), problem.c_str());
}

struct MainFileWord {
    const char* word;
    PlatformString path;
};

// An output written over one of the run's own inputs, over another output or over a file the game
// keeps in the user folder would replace it without a word, and the run would pass for a good
// one: such a run is refused before anything is written, naming both.
void refuseOutputsOverOtherFiles(const MainFileWord (&outputs)[4], const MainFileWord (&inputs)[2]) {
    const char* user = PLATFORM_getUserDataFolder();
    for (size_t i = 0; i < std::size(outputs); ++i) {
        const MainFileWord& output = outputs[i];
        if (output.path.empty()) continue;
        for (const MainFileWord& input : inputs) {
            if (PLATFORM_sameHostFile(output.path.c_str(), input.path.c_str()))
                PLATFORM_refuseInput("%s=%s names the file of %s=%s, which the run reads", output.word,
                                     output.path.c_str(), input.word, input.path.c_str());
        }
        for (size_t j = 0; j < i; ++j) {
            if (PLATFORM_sameHostFile(output.path.c_str(), outputs[j].path.c_str()))
                PLATFORM_refuseInput("%s=%s names the file of %s=%s; each output needs a file of its own", output.word,
                                     output.path.c_str(), outputs[j].word, outputs[j].path.c_str());
        }
        if (user != nullptr && PLATFORM_hostFileInside(output.path.c_str(), user))
            PLATFORM_refuseInput("%s=%s is in the user folder %s, whose files are the game's own", output.word,
                                 output.path.c_str(), user);
    }
}

// The report is made in memory and saved whole, as the other outputs: a disk that fills leaves
// the previous report, never half of this one.
// 0, or the errno of the failure.
int writeProfileReport(const PlatformString& path, uint32_t frames) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* report = open_memstream(&text, &size);
    if (report == nullptr) return errno != 0 ? errno : ENOMEM;
    PROFILE_writeSlotReport(report, frames);
    const bool made = std::fclose(report) == 0;
    const PLATFORM_FilePiece piece{text, size};
    const int failure = made ? PLATFORM_saveHostFile(path.c_str(), &piece, 1) : ENOMEM;
    std::free(text);
    return failure;
}

}  // namespace

int main(int argc, char** argv) {
    switch (CMDLINE_check(argc, argv, stdout, stderr)) {
        case CMDLINE_ANSWERED: return 0;
        case CMDLINE_MISTAKEN: return CMDLINE_USAGE_EXIT_CODE;
        case CMDLINE_RUN: break;
    }
    PLATFORM_setCommandLine(argc, argv);
    // Taken from the folder the user started in: the data tree becomes the
    // current directory before the run.
    const PlatformString screenshot = hostPathFromStartFolder(PLATFORM_commandLineValue("screenshot"));
    const PlatformString profileReport = hostPathFromStartFolder(PLATFORM_commandLineValue("profile"));
    const PlatformString callLog = hostPathFromStartFolder(PLATFORM_commandLineValue("calllog"));
    const PlatformString recording = hostPathFromStartFolder(PLATFORM_commandLineValue("recordsound"));
    g_mainDoorToOpen = PLATFORM_commandLineValue("opendoor");
    g_mainPageToOpen = PLATFORM_commandLineValue("page");
    g_mainCutsceneToPlay = PLATFORM_commandLineValue("cutscene");
    readPlacements(hostPathFromStartFolder(PLATFORM_commandLineValue("placescript")));
    const PlatformString dataFolder = PLATFORM_commandLineValue("data");
    // The command line names the data tree for this run only; the variable
    // would otherwise be checked, and could refuse a run that does not use it.
    if (!dataFolder.empty()) unsetenv("VANTREL_DATA_DIR");
    PlatformString notes;
    const PlatformString problem = PLATFORM_checkFolderEnvironment(&notes);
    if (!notes.empty()) std::fputs(notes.c_str(), stderr);
    if (!problem.empty()) PLATFORM_refuseInput("%s", problem.c_str());
    PlatformString inputScript = PLATFORM_commandLineValue("inputscript");
    if (const char* variable = std::getenv("VANTREL_INPUT_SCRIPT"); inputScript.empty() && variable != nullptr)
        inputScript = variable;
    refuseOutputsOverOtherFiles(
        {{"screenshot", screenshot}, {"profile", profileReport}, {"recordsound", recording}, {"calllog", callLog}},
        {{"inputscript", hostPathFromStartFolder(inputScript)},
         {"placescript", hostPathFromStartFolder(PLATFORM_commandLineValue("placescript"))}});
    chooseDataTree(dataFolder);

    std::string logProblem;
    const int logged = RUNLOG_start(PLATFORM_getUserDataFolder(), logHeader().c_str(), &logProblem);
    if (!logProblem.empty())
        std::fprintf(stderr, "vantrel: %s\n", logProblem.c_str());
    else if (!logged)
        std::fprintf(stderr, "vantrel: no user folder to keep %s in\n", RUNLOG_FILE_NAME);

    refuseUnwritable("screenshot", screenshot);
    refuseUnwritable("profile", profileReport);
    refuseUnwritable("recordsound", recording);
    refuseUnwritable("calllog", callLog);
    if (!screenshot.empty()) PLATFORM_keepPresentedFrames(1);
    // A timed run measures the frames a player sees: every one of them is drawn.
    if (!profileReport.empty()) GAME_setDrawEveryFrame(true);
    int32_t viewCheck = 0;
    if (INIFILE_isEnum(PLATFORM_commandLineValue("viewcheck").c_str(), INIFILE_truthTable, &viewCheck))
        VIEWCHECK_setEnabled(viewCheck != 0);
    if (!callLog.empty()) {
        if (const int problem = PLATFORM_beginHostFile(callLog.c_str(), &g_mainCallLog); problem != 0) {
            PLATFORM_refuseInput("calllog=%s cannot be written: %s", callLog.c_str(),
                                 PLATFORM_hostFileProblem(problem));
        }
        std::atexit(finishMainCallLogAtExit);
        DEBUG_setAbortKeeper(keepMainCallLogOnAbort);
        GAME_setCallObserver(writeMainCallLog);
    }
    // A new name gets an empty recording first: the disk is known to take it before the run.
    // A file already there is left as it is until a whole recording replaces it.
    const bool recordingIsNew = !recording.empty() && access(recording.c_str(), F_OK) != 0;
    if (int failure = 0; recordingIsNew && !DSOUND_writeCapture(recording.c_str(), &failure))
        PLATFORM_refuseInput("recordsound=%s cannot be written: %s", recording.c_str(),
                             PLATFORM_hostFileProblem(failure));
    APP_registerHooks();
    // frames= ends any run; nobody can close a headless run by hand, so it ends after a
    // fixed number of game frames anyway, and since its frames take no time to show, each
    // one is a fixed step of game time.
    const PlatformString frames = PLATFORM_commandLineValue("frames");
    if (!frames.empty()) GAME_setFrameLimit(static_cast<uint32_t>(std::strtoul(frames.c_str(), nullptr, 10)));
    uint32_t frameLimit = frames.empty() ? 0 : static_cast<uint32_t>(std::strtoul(frames.c_str(), nullptr, 10));
    const bool headless = PLATFORM_getBackendKind() == PLATFORM_BACKEND_HEADLESS;
    if (headless && frames.empty()) {
        frameLimit = SYS_DEFAULT_FRAMES;
        GAME_setFrameLimit(frameLimit);
    }
    // A script is keyed by frames: in a window, frames measured by the clock (a slow frame counts
    // up to 1/15 s, the legal pages end by the wall clock) would put its events at other moments
    // of the game than headless, where they were written.
    if (headless || PLATFORM_inputScriptRemaining() > 0) {
        GAME_setFixedFrameStep(kHeadlessFrameStep);
        FRONTEND_setClock(headlessFrontEndClock);
        g_mainPaceFrames = !headless;
    }
    chooseSoundOutput(recording, frameLimit);
    GAME_setFrameHook(stepMainFrame);
    const int exitCode = WinMain(PLATFORM_getInstance(), nullptr, PLATFORM_getArguments(), SW_SHOWDEFAULT);
    GAME_setFrameHook(nullptr);
    int status = exitCode;
    if (const int failure = finishMainCallLog(); failure != 0) {
        std::fprintf(stderr, "vantrel: cannot write the call log %s (%s)\n", callLog.c_str(),
                     PLATFORM_hostFileProblem(failure));
        if (status == 0) status = 1;
    }
    if (!recording.empty()) {
        bool kept = DSOUND_captureFileWritten() && !DSOUND_captureFileFailed();
        // A run whose sound device never closed (or never opened) still leaves its recording.
        if (!DSOUND_captureFileFailed() && !DSOUND_captureFileWritten()) {
            int failure = 0;
            kept = DSOUND_writeCapture(recording.c_str(), &failure);
            if (!kept)
                std::fprintf(stderr, "vantrel: cannot write the recording %s (%s)\n", recording.c_str(),
                             PLATFORM_hostFileProblem(failure));
        }
        // The empty file this run made at its start is no recording of it.
        if (!kept && recordingIsNew) std::remove(recording.c_str());
        if (!kept && status == 0) status = 1;
    }
    if (!profileReport.empty()) {
        if (const int failure = writeProfileReport(profileReport, GAME_STATE.frameCounter); failure != 0) {
            std::fprintf(stderr, "vantrel: cannot write the profile report %s (%s)\n", profileReport.c_str(),
                         PLATFORM_hostFileProblem(failure));
            if (status == 0) status = 1;
        }
    }
    if (int failure = 0; !screenshot.empty() && !PLATFORM_writeKeptFrame(screenshot.c_str(), &failure)) {
        std::fprintf(stderr, "vantrel: cannot write the screenshot %s (%s)\n", screenshot.c_str(),
                     !PLATFORM_getKeptFrameSize(nullptr, nullptr) ? "no frame was shown"
                     : failure != 0                               ? PLATFORM_hostFileProblem(failure)
                                                                  : "the picture cannot be made");
        if (status == 0) status = 1;
    }
    return status;
}
