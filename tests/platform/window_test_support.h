// A window whose procedure records the messages it gets, for the platform tests.
#pragma once

#include <vector>

#include "platform/backend.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace window_test {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Seen>& seen() {
    static std::vector<Seen> list;
    return list;
}

// What the procedure answers for WM_CREATE, and the maximised size it gives
// WM_GETMINMAXINFO (0: leave the default).
inline LRESULT& createAnswer() {
    static LRESULT answer = 0;
    return answer;
}
inline POINT& maxSize() {
    static POINT size{0, 0};
    return size;
}

inline LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seen().push_back(Seen{window, message, wParam, lParam});
    if (message == WM_CREATE) return createAnswer();
    if (message == WM_GETMINMAXINFO && maxSize().x) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMaxSize = maxSize();
        info->ptMaxTrackSize = maxSize();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

constexpr DWORD kGameStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

inline void registerClass(const char* name = "TestClass") {
    WNDCLASSEXA c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = recordingProcedure;
    c.cbWndExtra = 4;
    c.lpszClassName = name;
    RegisterClassExA(&c);
}

// A window whose client area is width x height at client (x, y) of the screen.
inline HWND makeWindow(int x, int y, int width, int height, DWORD style = kGameStyle) {
    registerClass();
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, style, FALSE);
    return CreateWindowExA(0, "TestClass", "test", style, x + r.left, y + r.top, r.right - r.left, r.bottom - r.top,
                           nullptr, nullptr, nullptr, nullptr);
}

// Takes every queued message (without dispatching), oldest first.
inline std::vector<MSG> drain() {
    std::vector<MSG> out;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) out.push_back(m);
    return out;
}

inline std::vector<UINT> messagesOf(const std::vector<Seen>& list) {
    std::vector<UINT> out;
    for (const Seen& s : list) out.push_back(s.message);
    return out;
}

}  // namespace window_test
