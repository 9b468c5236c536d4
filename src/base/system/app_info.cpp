/*
 * Holds the process-wide application record and window message numbers, and hands out pointers
 * through which callers read and change them without a lock.
 */
#include "base/system/app_info.h"

#include <cstring>

namespace {

SYS_APPINFO g_appInfo;
SYS_WINDOW_MESSAGE_IDS g_windowMessageIds;

}  // namespace

SYS_APPINFO* SYS_getAppInfo() {
    return &g_appInfo;
}

void SYS_clearAppInfoRecord() {
    // The installed hooks go too, since hookCount returns to 0.
    std::memset(&g_appInfo, 0, sizeof(g_appInfo));
}

HWND SYS_getWindow() {
    return g_appInfo.window;
}

void SYS_setWindow(HWND window) {
    g_appInfo.window = window;
}

SYS_WINDOW_MESSAGE_IDS* SYS_getWindowMessageIds() {
    return &g_windowMessageIds;
}

int SYS_addWindowHook(SYS_WINDOW_HOOK hook) {
    if (hook == nullptr || g_appInfo.hookCount >= SYS_WINDOW_HOOK_COUNT) {
        return 0;
    }
    // hookCount is the next free slot, so hooks stay in installation order.
    g_appInfo.hooks[g_appInfo.hookCount++] = hook;
    return 1;
}

uint32_t SYS_windowHookHandler(MSG_MESSAGE*, const MSG_ARGS& args, void*) {
    SYS_addWindowHook(reinterpret_cast<SYS_WINDOW_HOOK>(args.word[0]));
    return 0;
}

int SYS_getExitCode() {
    return g_appInfo.exitCode;
}
