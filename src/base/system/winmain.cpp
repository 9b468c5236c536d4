/*
 * Takes the program from process start to exit code in one pass. WinMain fills the shared record
 * from SYS_getAppInfo, which also carries the window from step to step, and sets up COM and the
 * message handlers before it calls the game's main function. Once that returns, shutdown is sent
 * while the window still exists, and only then are the window and COM released.
 */
#include "base/system/winmain.h"

#include "base/input/mouse.h"
#include "base/input/window.h"
#include "base/messages/message.h"
#include "base/system/app_info.h"
#include "base/system/settings.h"
#include "base/system/startup.h"
#include "platform/window/cursor.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "platform/windows.h"

int SYS_setStartDirectory() {
    const char* root = PLATFORM_getDataRoot();
    // A null or empty root gives 0 and leaves the current directory as it was; WinMain ignores the
    // result and goes on.
    return root != nullptr && root[0] != '\0' && SetCurrentDirectoryA(root) ? 1 : 0;
}

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand) {
    SYS_APPINFO* app = SYS_getAppInfo();
    SYS_clearAppInfoRecord();
    app->instance = instance;
    app->previousInstance = previousInstance;
    app->commandLine = commandLine;
    app->showCommand = showCommand;
    app->hookCount = 0;

    SYS_setStartDirectory();
    SYS_init();

    // The init hook may have made the window itself.
    if (app->window == nullptr) {
        if (WINDOW_registerClass(instance) == 0) {
            return SYS_EXIT_NO_WINDOW;
        }
        app->window = WINDOW_create(instance);
        if (app->window == nullptr) {
            return SYS_EXIT_NO_WINDOW;
        }
    }

    SYS_WINDOW_MESSAGE_IDS* ids = SYS_getWindowMessageIds();
    // The system gives equal texts the same id in every program of the session, so these strings
    // are what a partner program must match.
    ids->getAppInfo = RegisterWindowMessageA("UWM_GET_APP_INFO");
    ids->connect = RegisterWindowMessageA("UWM_CONNECT");
    ids->disconnect = RegisterWindowMessageA("UWM_DISCONNECT");

    CoInitializeEx(nullptr, 0);

    MSG_register("WIN_REGMESS_HANDLER", nullptr, MSG_TYPES(MSG_ARG_WORD), MSG_IMMEDIATE);
    MSG_addHandler("WIN_REGMESS_HANDLER", SYS_windowHookHandler, 0);

    app->running = 1;
    ShowCursor(FALSE);
    ShowWindow(app->window, SW_SHOWMAXIMIZED);
    UpdateWindow(app->window);

    const SYS_VIDEOMODE* mode = SYS_getVideoModeRecord();
    if ((mode->modeFlags & SYS_VIDEO_FULL_SCREEN) != 0) {
        const int x = mode->requestedWidth / 2;
        const int y = mode->requestedHeight / 2;
        // Half the requested size: 640 by 480 gives 320, 240, with the system cursor one caption
        // height lower.
        INPUT_setCursorPosition(x, y);
        SetCursorPos(x, y + GetSystemMetrics(SM_CYCAPTION));
    }

    MSG_addHandler("SYSMSG_FRAMESYNC", WINDOW_pumpMessages, MSG_HANDLER_NO_ARGS);

    SYS_getGameMain()();

    SYS_closeMedia();
    app->running = 0;
    SYS_sendShutdown();

    DestroyWindow(app->window);
    app->window = nullptr;  // nothing after the run may reach the destroyed window
    CoUninitialize();
    return SYS_getExitCode();
}
