#include "base/system/run_log.h"

#include "platform/platform_allocator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

namespace {

struct RouteStream {
    const char* name;
    PlatformString pending;  // the log's part of a line not ended yet
};

struct Route {
    std::mutex mutex;
    bool running = false;
    int logFile = -1;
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

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        data += done;
        size -= static_cast<size_t>(done);
    }
}

double secondsSinceStart(const Route& r) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - r.start.tv_sec) + static_cast<double>(now.tv_nsec - r.start.tv_nsec) * 1e-9;
}

// One log line: time, then the line as it stands when it names its channel, else the stream's name first.
void logLine(Route& r, const RouteStream& stream, const char* line, size_t length) {
    if (r.logFile < 0) return;
    char stamp[32];
    const int stampLength = std::snprintf(stamp, sizeof stamp, "%9.3f ", secondsSinceStart(r));
    PlatformString text(stamp, static_cast<size_t>(stampLength));
    if (RUNLOG_channelOf(line, length).empty()) {
        text += stream.name;
        text += ": ";
    }
    text.append(line, length);
    text += '\n';
    writeAll(r.logFile, text.data(), text.size());
}

ssize_t routeWrite(void* cookie, const char* data, size_t size) {
    Route& r = route();
    auto* stream = static_cast<RouteStream*>(cookie);
    // Kept in the C heap: a message may come from the memory pools themselves.
    PlatformString shown(data, size);
    for (char& c : shown) {
        if (c == '\\') c = '/';
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    writeAll(STDERR_FILENO, shown.data(), shown.size());
    stream->pending += shown;
    size_t begin = 0;
    for (size_t end; (end = stream->pending.find('\n', begin)) != PlatformString::npos; begin = end + 1) {
        logLine(r, *stream, stream->pending.data() + begin, end - begin);
    }
    stream->pending.erase(0, begin);
    return static_cast<ssize_t>(size);
}

void flushPending(Route& r) {
    for (RouteStream* stream : {&r.out, &r.err}) {
        if (stream->pending.empty()) continue;
        logLine(r, *stream, stream->pending.data(), stream->pending.size());
        stream->pending.clear();
    }
}

// At the exit the routed streams are flushed after this runs: flush them first, so that
// the log keeps a last line that never got its line break.
void atProgramExit() {
    Route& r = route();
    if (!r.running) return;
    std::fflush(r.routedOut);
    std::fflush(r.routedErr);
    std::lock_guard<std::mutex> lock(r.mutex);
    flushPending(r);
}

int openLog(const char* folder, std::string* problem) {
    const std::string path = std::string(folder) + "/" + RUNLOG_FILE_NAME;
    const std::string previous = std::string(folder) + "/" + RUNLOG_PREVIOUS_FILE_NAME;
    if (::rename(path.c_str(), previous.c_str()) != 0 && errno != ENOENT) {
        *problem = path + ": cannot keep it as " + RUNLOG_PREVIOUS_FILE_NAME + ": " + std::strerror(errno);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) *problem = path + ": cannot be written: " + std::strerror(errno);
    return fd;
}

}  // namespace

std::string RUNLOG_channelOf(const char* line, size_t length) {
    size_t i = 0;
    for (; i < length && i < 32; ++i) {
        const char c = line[i];
        const bool nameCharacter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                   c == '_' || c == '-' || c == '.';
        if (!nameCharacter) break;
    }
    if (i == 0 || i == 32 || i + 1 >= length || line[i] != ':' || line[i + 1] != ' ') return {};
    return std::string(line, i);
}

int RUNLOG_start(const char* folder, const char* header, std::string* problem) {
    Route& r = route();
    if (r.running) return r.logFile >= 0 ? 1 : 0;
    clock_gettime(CLOCK_MONOTONIC, &r.start);
    std::string why;
    if (folder != nullptr && folder[0] != '\0') r.logFile = openLog(folder, &why);
    if (r.logFile >= 0 && header != nullptr) logLine(r, r.err, header, std::strlen(header));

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

std::FILE* RUNLOG_userOutput() {
    Route& r = route();
    return r.running ? r.originalOut : stdout;
}
