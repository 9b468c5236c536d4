// Fuzzes the input-script reader over arbitrary text, then plays what it accepted
// into a headless window and devices.
#include <cstddef>
#include <cstdint>

#include "platform/backend.h"
#include "platform/window/input_script.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace {

// Every input gets the headless backend and a shown window before any text is read. A script the
// reader accepts is then played frame by frame, with the queued messages dispatched to the window,
// and the backend is shut down whether or not the script was accepted.
LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PLATFORM_selectBackend(PLATFORM_BACKEND_HEADLESS);
    WNDCLASSEXA c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = procedure;
    c.lpszClassName = "Fuzz";
    RegisterClassExA(&c);
    HWND window =
        CreateWindowExA(0, "Fuzz", "fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    char error[128];
    if (PLATFORM_setInputScript(reinterpret_cast<const char*>(data), size, error, sizeof(error))) {
        // Playback ends as soon as the script has nothing remaining, and is cut off after 64
        // frames otherwise, so a very long script cannot stall the run.
        for (int frame = 0; frame < 64 && PLATFORM_inputScriptRemaining() > 0; ++frame) {
            PLATFORM_beginFrame();
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
    }
    PLATFORM_shutdownBackend();
    return 0;
}
