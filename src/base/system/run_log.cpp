#include "base/system/run_log.h"

#include "platform/ascii_case.h"
#include "platform/kernel/files.h"
#include "platform/kernel/quiet_thread.h"
#include "platform/platform_allocator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string_view>

namespace {

struct RouteStream {
    const char* name;
    PlatformString pending;  // the log's part of a line not ended yet
};

struct Route {
    std::mutex mutex;
    bool running = false;
    int logFile = -1;
    PlatformString logPath;
    timespec start{};
    std::FILE* originalOut = nullptr;
    std::FILE* originalErr = nullptr;
    std::FILE* routedOut = nullptr;
    std::FILE* routedErr = nullptr;
    RouteStream out{"stdout", {}};
    RouteStream err{"stderr", {}};
    bool exitHandler = false;
};

// Never destroyed: the exit's flush of the routed streams comes after static destructors may run.
Route& route() {
    static Route* r = new (std::malloc(sizeof(Route))) Route();
    return *r;
}

double secondsSinceStart(const Route& r) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - r.start.tv_sec) + static_cast<double>(now.tv_nsec - r.start.tv_nsec) * 1e-9;
}

// Writes to the log; a log that takes no more (a full disk) is closed and said once, into
// *problem or else as a line on the terminal: a log that silently stays empty hides every later
// line. Route lock held.
void writeLog(Route& r, const PlatformString& text, std::string* problem = nullptr) {
    if (r.logFile < 0) return;
    const int failure = PLATFORM_writeWhole(r.logFile, text.data(), text.size(), nullptr);
    if (failure == 0) return;
    ::close(r.logFile);
    r.logFile = -1;
    const std::string said = std::string(r.logPath.c_str()) + ": cannot be written: " + std::strerror(failure) +
                             "; the run goes on without it";
    if (problem != nullptr) {
        *problem = said;
        return;
    }
    const std::string line = "vantrel: " + said + "\n";
    PLATFORM_writeWhole(STDERR_FILENO, line.data(), line.size(), nullptr);
}

// One line of output: shown on stderr (unless a quiet thread wrote it), and with its time (and,
// when it names no module, the stream's name) in the log.
void emitLine(Route& r, const RouteStream& stream, const char* line, size_t length, bool onTerminal = true) {
    PlatformString shown = RUNLOG_presentLine(line, length);
    shown += '\n';
    if (onTerminal) PLATFORM_writeWhole(STDERR_FILENO, shown.data(), shown.size(), nullptr);
    if (r.logFile < 0) return;
    char stamp[32];
    const int stampLength = std::snprintf(stamp, sizeof stamp, "%9.3f ", secondsSinceStart(r));
    PlatformString text(stamp, static_cast<size_t>(stampLength));
    if (RUNLOG_moduleOf(shown).empty()) {
        text += stream.name;
        text += ": ";
    }
    text += shown;
    writeLog(r, text);
}

ssize_t routeWrite(void* cookie, const char* data, size_t size) {
    Route& r = route();
    auto* stream = static_cast<RouteStream*>(cookie);
    std::lock_guard<std::mutex> lock(r.mutex);
    // Kept in the C heap: a message may come from the memory pools themselves.
    stream->pending.append(data, size);
    size_t begin = 0;
    for (size_t end; (end = stream->pending.find('\n', begin)) != PlatformString::npos; begin = end + 1) {
        emitLine(r, *stream, stream->pending.data() + begin, end - begin, !PLATFORM_isThreadQuiet());
    }
    stream->pending.erase(0, begin);
    return static_cast<ssize_t>(size);
}

void flushPending(Route& r) {
    for (RouteStream* stream : {&r.out, &r.err}) {
        if (stream->pending.empty()) continue;
        emitLine(r, *stream, stream->pending.data(), stream->pending.size());
        stream->pending.clear();
    }
}

// At the exit the routed streams are flushed after this runs: flush them first, so that
// a last line that never got its line break is shown and logged too.
void atProgramExit() {
    Route& r = route();
    if (!r.running) return;
    std::fflush(r.routedOut);
    std::fflush(r.routedErr);
    std::lock_guard<std::mutex> lock(r.mutex);
    flushPending(r);
}

constexpr auto isUpper = PLATFORM_isUpperAscii;
constexpr auto isLower = PLATFORM_isLowerAscii;
bool isNameCharacter(char c) {
    return isUpper(c) || isLower(c) || (c >= '0' && c <= '9') || c == '_';
}
bool allOf(std::string_view word, bool (*test)(char)) {
    for (char c : word) {
        if (!test(c)) return false;
    }
    return !word.empty();
}

// The module a prefix names: lower case, up to the first of `stops`.
PlatformString moduleName(std::string_view prefix, const char* stops) {
    PlatformString name;
    for (char c : prefix.substr(0, prefix.find_first_of(stops))) name += PLATFORM_toLowerAscii(c);
    return name;
}

int openLog(const char* folder, std::string* problem) {
    const std::string path = std::string(folder) + "/" + RUNLOG_FILE_NAME;
    const std::string previous = std::string(folder) + "/" + RUNLOG_PREVIOUS_FILE_NAME;
    if (::rename(path.c_str(), previous.c_str()) != 0 && errno != ENOENT) {
        *problem = path + ": cannot keep it as " + RUNLOG_PREVIOUS_FILE_NAME + ": " + std::strerror(errno);
    }
    // Only a regular file of the folder itself is the log: a link there (left when the old log
    // could not be moved aside) would have the run written over a file elsewhere, and a FIFO
    // would hold the start in its open until someone reads it. Emptied only once known a file.
    // A device is never opened to be looked at: its open may act.
    struct stat standing {};
    const bool other = lstat(path.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode);
    const int fd =
        other ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    const char* reason = nullptr;
    struct stat opened {};
    if (other)
        reason = S_ISLNK(standing.st_mode) ? "it is a link" : "it is not a regular file";
    else if (fd < 0)
        reason = errno == ELOOP ? "it is a link" : errno == ENXIO ? "it is not a regular file" : std::strerror(errno);
    else if (fstat(fd, &opened) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(opened.st_mode))
        reason = "it is not a regular file";
    else if (ftruncate(fd, 0) != 0)
        reason = std::strerror(errno);
    if (reason != nullptr) {
        if (fd >= 0) ::close(fd);
        *problem = path + ": cannot be written: " + reason + "; the run goes on without it";
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status != -1) (void)fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

}  // namespace

PlatformString RUNLOG_presentLine(const char* line, size_t length) {
    std::string_view text(line, length);
    // The fatal abort's line: the module its message names comes first.
    constexpr std::string_view kFatal = "fatal: ";
    const bool fatal = text.substr(0, kFatal.size()) == kFatal;
    if (fatal) text.remove_prefix(kFatal.size());
    PlatformString module;
    std::string_view rest = text;
    const size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    if (!word.empty() && word.front() == '[' && word.back() == ']' && blank != std::string_view::npos &&
        allOf(word.substr(1, word.size() - 2),
              [](char c) { return isUpper(c) || (c >= '0' && c <= '9') || c == '_'; })) {
        // "[LM] text", "[LM_OCTREE] text": the engine's.
        module = moduleName(word.substr(1, word.size() - 2), "_");
        rest = text.substr(blank + 1);
    } else if (blank != std::string_view::npos && !word.empty() && isUpper(word.front()) &&
               allOf(word, [](char c) { return isNameCharacter(c) || c == ':'; }) &&
               (text.substr(blank, 3) == " > " || text.substr(blank, 4) == " -> ")) {
        // "LEVEL > text", "CELL::Setup > text", "ENTITY_MANAGER:Create -> text": the game's.
        module = moduleName(word, ":");
        rest = text.substr(blank + (text[blank + 1] == '>' ? 3 : 4));
    } else if (blank != std::string_view::npos && word.size() > 3 && isUpper(word.front()) &&
               word.substr(word.size() - 3) == "():" && allOf(word.substr(0, word.size() - 3), isNameCharacter)) {
        // "MFS_open(): text": a function's.
        module = moduleName(word, "_(");
        rest = text.substr(blank + 1);
    } else if (blank != std::string_view::npos && word.size() > 1 && word.back() == ':' &&
               allOf(word.substr(0, word.size() - 1), isNameCharacter) &&
               !allOf(word.substr(0, word.size() - 1), [](char c) { return isLower(c) || (c >= '0' && c <= '9'); })) {
        // "MEM_freeMemory: text", "D3DX: text".
        module = moduleName(word, "_:");
        rest = text.substr(blank + 1);
    }
    PlatformString shown;
    if (!module.empty()) {
        shown = module;
        shown += ": ";
    }
    if (fatal) shown += kFatal;
    shown.append(rest.data(), rest.size());
    for (char& c : shown) {
        if (c == '\\') c = '/';
    }
    return shown;
}

PlatformString RUNLOG_moduleOf(const PlatformString& presented) {
    size_t i = 0;
    while (i < presented.size() && i < 32 &&
           (isLower(presented[i]) || (presented[i] >= '0' && presented[i] <= '9') || presented[i] == '_'))
        ++i;
    if (i == 0 || i + 1 >= presented.size() || presented[i] != ':' || presented[i + 1] != ' ') return {};
    return presented.substr(0, i);
}

int RUNLOG_start(const char* folder, const char* header, std::string* problem) {
    Route& r = route();
    if (r.running) return r.logFile >= 0 ? 1 : 0;
    clock_gettime(CLOCK_MONOTONIC, &r.start);
    std::string why;
    if (folder != nullptr && folder[0] != '\0') {
        r.logFile = openLog(folder, &why);
        r.logPath = folder;
        r.logPath += "/";
        r.logPath += RUNLOG_FILE_NAME;
    }
    if (r.logFile >= 0 && header != nullptr) {
        PlatformString line(header);
        line.insert(0, "    0.000 ");
        line += '\n';
        writeLog(r, line, &why);
    }

    const cookie_io_functions_t functions{nullptr, routeWrite, nullptr, nullptr};
    std::fflush(stdout);
    std::fflush(stderr);
    r.originalOut = stdout;
    r.originalErr = stderr;
    r.routedOut = fopencookie(&r.out, "w", functions);
    r.routedErr = fopencookie(&r.err, "w", functions);
    if (r.routedOut != nullptr && r.routedErr != nullptr) {
        // A line at a time: a line written from two threads at once stays whole.
        setvbuf(r.routedOut, nullptr, _IOLBF, 4096);
        setvbuf(r.routedErr, nullptr, _IOLBF, 4096);
        stdout = r.routedOut;
        stderr = r.routedErr;
        r.running = true;
        if (!r.exitHandler) r.exitHandler = std::atexit(atProgramExit) == 0;
    }
    if (problem != nullptr) *problem = why;
    return r.logFile >= 0 ? 1 : 0;
}

void RUNLOG_stop() {
    Route& r = route();
    if (r.running) {
        std::fflush(r.routedOut);
        std::fflush(r.routedErr);
        stdout = r.originalOut;
        stderr = r.originalErr;
        std::fclose(r.routedOut);
        std::fclose(r.routedErr);
        r.routedOut = r.routedErr = nullptr;
        r.running = false;
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    flushPending(r);
    if (r.logFile >= 0) ::close(r.logFile);
    r.logFile = -1;
}
