#include "game/core/call_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::atomic<GAME_CALL_OBSERVER> g_gameCallObserver{nullptr};
// The level loader thread reports its steps while the main thread draws
// loading frames: the observer sees one call at a time.
std::mutex g_gameCallLock;
}  // namespace

void GAME_setCallObserver(GAME_CALL_OBSERVER observer) {
    std::lock_guard<std::mutex> hold(g_gameCallLock);
    g_gameCallObserver.store(observer);
}

void GAME_noteCall(const char* step, float dt) {
    if (g_gameCallObserver.load() == nullptr) return;
    std::lock_guard<std::mutex> hold(g_gameCallLock);
    if (GAME_CALL_OBSERVER observer = g_gameCallObserver.load()) observer(step, dt);
}

void GAME_noteCallf(const char* format, ...) {
    if (g_gameCallObserver.load() == nullptr) return;
    char step[192];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(step, sizeof step, format, arguments);
    va_end(arguments);
    GAME_noteCall(step);
}
