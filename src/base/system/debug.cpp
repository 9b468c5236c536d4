#include "base/system/debug.h"

#include "base/memory/memory_pool.h"
#include "base/system/renderer.h"
#include "platform/windows.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

DEBUG_RECORD g_debug;

thread_local const char* t_abortFile;
thread_local int t_abortLine;
thread_local char t_errorText[32];

std::atomic<uint32_t (*)()> g_videoModeFlagsSource{nullptr};
std::atomic<const char* (*)()> g_abortKeeper{nullptr};
std::atomic<bool> g_aborting{false};
thread_local bool t_aborting = false;

// The box style of the abort: exclamation icon, system modal, top-most.
constexpr UINT kAbortBoxStyle = MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TOPMOST;

void formatInto(char* buffer, size_t size, const char* format, va_list args) {
    if (format == nullptr) {
        buffer[0] = '\0';
        return;
    }
    if (std::vsnprintf(buffer, size, format, args) < 0) {
        buffer[0] = '\0';
    }
}

}  // namespace

void DEBUG_setAbortLocation(const char* file, int line) {
    t_abortFile = file;
    t_abortLine = line;
}

const char* DEBUG_getAbortFile() {
    return t_abortFile;
}

int DEBUG_getAbortLine() {
    return t_abortLine;
}

void DEBUG_setVideoModeFlagsSource(uint32_t (*source)()) {
    g_videoModeFlagsSource.store(source);
}

void DEBUG_setAbortKeeper(const char* (*keeper)()) {
    g_abortKeeper.store(keeper);
}

void DEBUG_abortPrintf(const char* format, ...) {
    // The process ends here without its exit handlers: they free what other
    // threads still use (the main thread drawing the loading screen while a
    // loader thread gives up), and would run while those threads go on.
    // An abort raised by the abort's own steps (the box, say) comes after the
    // report is out.
    if (t_aborting) std::_Exit(DEBUG_ABORT_EXIT_CODE);
    t_aborting = true;
    // One report: a thread aborting while another one does waits for that one
    // to end the process.
    if (g_aborting.exchange(true)) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    char message[DEBUG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    formatInto(message, sizeof(message), format, args);
    va_end(args);
    // Callers often end their message with a line break; the report adds its own.
    size_t length = std::strlen(message);
    while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r')) message[--length] = '\0';

    // The place is named only when the caller recorded one.
    const char* file = t_abortFile;
    if (file != nullptr) {
        const char* inSources = std::strstr(file, "src/");
        if (inSources != nullptr) file = inSources + 4;
    }
    char line[DEBUG_TEXT_SIZE + 160];
    if (file != nullptr)
        std::snprintf(line, sizeof(line), "fatal: %s (%s, line %d)", message, file, t_abortLine);
    else
        std::snprintf(line, sizeof(line), "fatal: %s", message);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    if (const char* (*keeper)() = g_abortKeeper.load(); keeper != nullptr) {
        if (const char* kept = keeper(); kept != nullptr) std::fprintf(stderr, "%s\n", kept);
        std::fflush(stderr);
    }

    // The box repeats the message for a player with no terminal; without a screen to show it
    // on it would only print the same text a second time.
    uint32_t (*source)() = g_videoModeFlagsSource.load();
    if (source != nullptr && (source() & DEBUG_VIDEO_MODE_ABORT_BOX) != 0 && PLATFORM_canShowMessageBoxes()) {
        char text[DEBUG_TEXT_SIZE];
        if (file != nullptr)
            std::snprintf(text, sizeof(text), "\nABORT in file %s at line %d\n\n  %s\n", file, t_abortLine, message);
        else
            std::snprintf(text, sizeof(text), "\nABORT\n\n  %s\n", message);
        MessageBoxA(nullptr, text, "DEBUG_abortPrintf().", kAbortBoxStyle);
    }
    std::_Exit(DEBUG_ABORT_EXIT_CODE);
}

void DEBUG_printf(const char* format, ...) {
    char text[DEBUG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    formatInto(text, sizeof(text) - 1, format, args);
    va_end(args);
    size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\n') {
        text[length++] = '\n';
        text[length] = '\0';
    }
    std::fputs(text, stderr);
}

void DEBUG_printAt(int x, int y, const char* format, ...) {
    if (g_debug.outputOn == 0) {
        return;
    }
    char text[DEBUG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    formatInto(text, sizeof(text), format, args);
    va_end(args);
    SYS_DEBUG_TEXT record{x, y, text};
    SYS_callRenderer(SYS_RENDERER_DEBUG_TEXT, &record);
}

void DEBUG_drawAt(int x, int y, int width, int height, uint32_t colour) {
    SYS_DEBUG_RECT record{x + g_debug.xOffset, y + g_debug.yOffset, width, height, colour};
    SYS_callRenderer(SYS_RENDERER_DEBUG_RECT, &record);
}

void DEBUG_setOffsets(int x, int y) {
    g_debug.xOffset = x;
    g_debug.yOffset = y;
}

void DEBUG_getOffsets(int* x, int* y) {
    if (x != nullptr) {
        *x = g_debug.xOffset;
    }
    if (y != nullptr) {
        *y = g_debug.yOffset;
    }
}

void DEBUG_setOutput(int on) {
    g_debug.outputOn = on;
}

int DEBUG_getOutput() {
    return g_debug.outputOn;
}

const DEBUG_RECORD* DEBUG_getRecord() {
    return &g_debug;
}

void DEBUG_start() {
    g_debug.flags |= 2;
    g_debug.outputOn = 1;
}

int DEBUG_reset() {
    g_debug.xOffset = 0;
    g_debug.yOffset = 0;
    g_debug.flags = 1;
    return 1;
}

void DEBUG_close() {
    if (g_debug.buffer != nullptr) {
        MEM_destroyPool("DEBUG POOL");
        MEM_freeMemory(g_debug.buffer);
    }
    std::memset(&g_debug, 0, sizeof(g_debug));
}

void DEBUG_exit() {
    std::exit(0);
}

const char* DEBUG_errorText(int code) {
    std::snprintf(t_errorText, sizeof(t_errorText), "code %d", code);
    return t_errorText;
}
