// Windows: creation, destruction, show state, geometry, metrics, system
// parameters and the default window procedure.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/window/backend_ops.h"
#include "platform/window/cursor.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "platform/window/window_class_table.h"
#include "platform/window/window_host.h"

namespace {

// Keeps a list of live window records and implements the Win32-style window calls on top of it,
// with a back end doing the real drawing on the host. The public calls turn a handle into its
// record through WINDOW_record first, so a stale or null handle fails quietly. Changes of size or
// show state run through place(), which updates the record, tells the back end and then calls the
// window procedure directly. That procedure may destroy its own window during any message, so code
// that goes on afterwards looks the record up again. The procedure must not be called while the
// list's lock is held.
constexpr int kCaptionHeight = 19;
// Frame widths that WINDOW_frameOf picks from by style. GetSystemMetrics reports the same
// constants, so a program that works out its own window size agrees with the frames used here.
constexpr int kSizingFrame = 4;
constexpr int kFixedFrame = 3;
constexpr int kBorder = 1;
// Smallest outer size offered in WM_GETMINMAXINFO; the procedure can change it before it is
// applied.
constexpr int kMinTrackWidth = 112;
constexpr int kMinTrackHeight = 27;

// Shared state behind the window calls. Both lists change together under the lock when a window is
// created, but destruction removes the record from `live` alone.
struct Windows {
    std::mutex lock;  // guards `live` (other threads post messages and ask IsWindow)
    // In order of creation: the front is the oldest window, the back the newest.
    // WINDOW_firstWindow and WINDOW_windowAt rely on that order.
    std::vector<HWND__*> live;
    // Destroyed records stay allocated until the back end shuts down, so a
    // procedure still running for a window it destroyed reads valid memory and
    // an old handle never names a new window.
    std::vector<std::unique_ptr<HWND__>> all;
    // Answered and replaced as a whole by SystemParametersInfoA; the back end is not told about
    // it.
    STICKYKEYS stickyKeys{sizeof(STICKYKEYS), SKF_AVAILABLE | SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY};
};

// Built on first use, so it does not depend on the order in which static objects of other sources
// are initialised.
Windows& windows() {
    static Windows w;
    return w;
}

int width(const RECT& r) {
    return r.right - r.left;
}
int height(const RECT& r) {
    return r.bottom - r.top;
}

// The back end fills in both rectangles in one call; this and workAreaRect each keep one of them.
RECT screenRect() {
    RECT screen, work;
    PLATFORM_backend()->screen(&screen, &work);
    return screen;
}

RECT workAreaRect() {
    RECT screen, work;
    PLATFORM_backend()->screen(&screen, &work);
    return work;
}

// Calls the procedure at once on the calling thread, past the message queue. Never call it with
// the list's lock held: the procedure may call back into WINDOW_record, and a std::mutex cannot be
// locked twice by one thread.
LRESULT send(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam) {
    return w->procedure(w, message, wParam, lParam);
}

// What the window procedure makes of the default limits.
MINMAXINFO askMinMax(HWND__* w) {
    // The maximised frame hangs over the edges of the work area so that only caption and client
    // show. With WS_OVERLAPPEDWINDOW and a work area of 1920x1040 at 0,0 the frame is 4/23/4/4,
    // the size 1928x1048 and the position -4,-4, which leaves a client area of 1920x1021 below the
    // caption. frame.left stands in for the top border because frame.top includes the caption.
    const RECT frame = WINDOW_frameOf(w->style);
    const RECT work = workAreaRect();
    const RECT screen = screenRect();
    MINMAXINFO info{};
    info.ptMaxSize = {width(work) + frame.left + frame.right, height(work) + frame.left + frame.bottom};
    info.ptMaxPosition = {work.left - frame.left, work.top - frame.left};
    info.ptMinTrackSize = {kMinTrackWidth, kMinTrackHeight};
    // The largest tracked size lets the client area cover the whole screen: 1920x1080 with a
    // 4/23/4/4 frame gives 1928x1107.
    info.ptMaxTrackSize = {width(screen) + frame.left + frame.right, height(screen) + frame.top + frame.bottom};
    // The procedure edits the local structure in place, so what is returned are its limits, not
    // necessarily the defaults above.
    send(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

// Reports the client size, not the outer one. A minimised window keeps its outer rectangle in the
// record, so the zero size has to be forced here.
void sendSize(HWND__* w, WPARAM type) {
    const RECT client = WINDOW_clientOnScreen(w);
    const bool minimized = type == SIZE_MINIMIZED;
    send(w, WM_SIZE, type, MAKELPARAM(minimized ? 0 : width(client), minimized ? 0 : height(client)));
}

// WM_MOVE carries the corner of the client area. MAKELPARAM keeps the low 16 bits of each
// coordinate, so a receiver must read them back as signed values.
void sendMove(HWND__* w) {
    const RECT client = WINDOW_clientOnScreen(w);
    send(w, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
}

// Applies a new outer rectangle and show state, with the messages they cause.
void place(HWND__* w, const RECT& outer, WindowShowState state) {
    // Hiding and showing in the same state are no size change; every other
    // change of state (or of size while shown) is.
    const WindowShowState before = w->state;
    // Hidden to normal gives false, hidden to maximised true, maximised to normal true, and
    // anything to hidden false.
    const bool stateChanged =
        state != before && state != WINDOW_HIDDEN && (before != WINDOW_HIDDEN || state != WINDOW_NORMAL);
    const bool resized = state != WINDOW_HIDDEN &&
                         (width(outer) != width(w->outer) || height(outer) != height(w->outer) || stateChanged);
    // Both comparisons need the old rectangle, so they are made before w->outer is overwritten.
    const bool moved = outer.left != w->outer.left || outer.top != w->outer.top;
    w->outer = outer;
    w->state = state;
    // Minimising and maximising leave normalOuter alone, which gives SW_RESTORE a rectangle to go
    // back to.
    if (state == WINDOW_NORMAL) w->normalOuter = outer;
    // The back end hears of the change before the procedure does, with the record already holding
    // the new values.
    PLATFORM_backend()->windowChanged(w);
    if (resized) {
        w->needsPaint = true;
        sendSize(w, state == WINDOW_MINIMIZED   ? SIZE_MINIMIZED
                    : state == WINDOW_MAXIMIZED ? SIZE_MAXIMIZED
                                                : SIZE_RESTORED);
    }
    // WM_SIZE may have made the procedure destroy the window, hence the second lookup. The record
    // itself is still allocated, so w can be passed on.
    if (moved && WINDOW_record(w)) sendMove(w);
}

// The maximum size is cut to the tracking limit in each direction, so a procedure that lowers only
// ptMaxTrackSize also limits the maximised window.
RECT maximizedOuter(HWND__* w) {
    const MINMAXINFO info = askMinMax(w);
    const int cx = std::min(info.ptMaxSize.x, info.ptMaxTrackSize.x);
    const int cy = std::min(info.ptMaxSize.y, info.ptMaxTrackSize.y);
    return RECT{info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + cx, info.ptMaxPosition.y + cy};
}

}  // namespace

// --- Records ------------------------------------------------------------------------------------

HWND__* WINDOW_record(HWND window) {
    if (!window) return nullptr;
    Windows& all = windows();
    std::lock_guard<std::mutex> guard(all.lock);
    // The handle is only compared with the listed pointers and is dereferenced after a match, so
    // any stale value can be passed in.
    for (HWND__* w : all.live) {
        if (w == window) return w->magic == WINDOW_RECORD_MAGIC ? w : nullptr;
    }
    return nullptr;
}

// The result holds four widths, not a rectangle. The sizing frame wins over the fixed one and that
// over the plain border: WS_OVERLAPPEDWINDOW gives 4/23/4/4, WS_CAPTION alone 3/22/3/3 and
// WS_BORDER alone 1/1/1/1.
RECT WINDOW_frameOf(DWORD style) {
    int frame = 0;
    if (style & WS_THICKFRAME)
        frame = kSizingFrame;
    else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME))
        frame = kFixedFrame;
    else if (style & WS_BORDER)
        frame = kBorder;
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. Testing for a nonzero result
    // would give a caption to a window with only one of them.
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
    return RECT{frame, frame + caption, frame, frame};
}

RECT WINDOW_clientOnScreen(const HWND__* window) {
    const RECT frame = WINDOW_frameOf(window->style);
    RECT r{window->outer.left + frame.left, window->outer.top + frame.top, window->outer.right - frame.right,
           window->outer.bottom - frame.bottom};
    // An outer rectangle smaller than its frame yields an empty client area rather than a negative
    // size.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Class names are compared without regard to case. Only live windows count; destroyed records no
// longer hold their class.
bool WINDOW_classInUse(const std::string& className) {
    Windows& all = windows();
    std::lock_guard<std::mutex> guard(all.lock);
    for (HWND__* w : all.live) {
        if (PLATFORM_equalsIgnoringCase(w->className.c_str(), className.c_str())) return true;
    }
    return false;
}

HWND WINDOW_firstWindow() {
    Windows& all = windows();
    std::lock_guard<std::mutex> guard(all.lock);
    return all.live.empty() ? nullptr : all.live.front();
}

void WINDOW_postToAll(UINT message, WPARAM wParam, LPARAM lParam) {
    std::vector<HWND__*> live;
    {
        Windows& all = windows();
        std::lock_guard<std::mutex> guard(all.lock);
        // Works on a copy so the lock is free during PostMessageA; a call that came back to
        // WINDOW_record would otherwise deadlock.
        live = all.live;
    }
    for (HWND__* w : live) PostMessageA(w, message, wParam, lParam);
}

HWND WINDOW_windowAt(POINT p) {
    std::vector<HWND__*> live;
    {
        Windows& all = windows();
        std::lock_guard<std::mutex> guard(all.lock);
        live = all.live;
    }
    auto contains = [&p](const HWND__* w) {
        if (w->state == WINDOW_HIDDEN || w->state == WINDOW_MINIMIZED) return false;
        const RECT c = WINDOW_clientOnScreen(w);
        // Left and top edges belong to the client area, right and bottom do not, so adjoining
        // windows never both claim a point.
        return p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom;
    };
    for (HWND__* w : live) {
        if (w->active && contains(w)) return w;
    }
    // Walks from the back of the list, where the newest windows are.
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        if (contains(*it)) return *it;
    }
    return nullptr;
}

// --- Creation and destruction -------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int cx, int cy, HWND,
                     HMENU, HINSTANCE instance, LPVOID parameter) {
    // An unregistered class fails before any record exists, so there is nothing to undo.
    const WindowClass* windowClass = WINDOW_findClass(className);
    if (!windowClass) return nullptr;
    const RECT work = workAreaRect();
    // CW_USEDEFAULT in x replaces y as well, whatever y holds; cx does the same for cy.
    if (x == CW_USEDEFAULT) {
        x = work.left + 32;
        y = work.top + 32;
    }
    if (cx == CW_USEDEFAULT) {
        cx = width(work) * 3 / 4;
        cy = height(work) * 3 / 4;
    }
    auto owned = std::make_unique<HWND__>();
    HWND__* w = owned.get();
    w->magic = WINDOW_RECORD_MAGIC;
    w->procedure = windowClass->description.lpfnWndProc;
    w->instance = instance;
    w->className = windowClass->name;
    w->title = title ? title : "";
    // The visible bit is left out of the record, since w->state tells whether the window is shown.
    // The caller's full style still goes into CREATESTRUCTA and decides about ShowWindow at the
    // end.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->outer = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    w->normalOuter = w->outer;
    w->state = WINDOW_HIDDEN;
    w->active = false;
    w->needsPaint = true;
    w->acceptsFiles = false;
    w->fullScreen = false;
    w->extraBytes.assign(static_cast<size_t>(windowClass->description.cbWndExtra), 0);
    w->native = nullptr;
    {
        Windows& all = windows();
        std::lock_guard<std::mutex> guard(all.lock);
        // Listed before the first message goes out, because DefWindowProcA answers 0 for a handle
        // it cannot find, and a 0 for WM_NCCREATE cancels the creation.
        all.live.push_back(w);
        all.all.push_back(std::move(owned));
    }

    // A sizable window keeps to its tracking limits.
    const MINMAXINFO limits = askMinMax(w);
    if (w->style & WS_THICKFRAME) {
        // With the default limits a requested width of 50 becomes 112. The left and top edges stay
        // where they were asked for.
        w->outer.right =
            w->outer.left + std::clamp<LONG>(width(w->outer), limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x);
        w->outer.bottom =
            w->outer.top + std::clamp<LONG>(height(w->outer), limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y);
        w->normalOuter = w->outer;
    }
    // Opened only now, so the back end sees the limited size.
    if (!PLATFORM_backend()->openWindow(w)) {
        DestroyWindow(w);
        return nullptr;
    }
    // Filled by position: height comes before width and top before left, as in the structure. The
    // size is the limited one, not the caller's.
    CREATESTRUCTA create{parameter,
                         instance,
                         nullptr,
                         nullptr,
                         height(w->outer),
                         width(w->outer),
                         w->outer.top,
                         w->outer.left,
                         static_cast<LONG>(style),
                         title,
                         w->className.c_str(),
                         exStyle};
    // A zero from WM_NCCREATE or -1 from WM_CREATE cancels the window; after a refused
    // WM_NCCREATE, WM_CREATE is not sent.
    if (!send(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        send(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!WINDOW_record(w)) return nullptr;  // the procedure destroyed it
    // Sent here because place() sends no WM_SIZE when a hidden window is shown normally at an
    // unchanged size; the procedure would otherwise not learn its first size.
    sendSize(w, SIZE_RESTORED);
    sendMove(w);
    if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
    return WINDOW_record(w) ? w : nullptr;
}

// Tells the procedure first and removes the record last, so the handle still works inside
// WM_DESTROY and WM_NCDESTROY. Records stay allocated in `all`, which is why w->magic can be read
// even if a nested call finished the job.
BOOL DestroyWindow(HWND window) {
    HWND__* w = WINDOW_record(window);
    if (!w) return FALSE;
    if (w->active) WNDHOST_activate(w, 0, 0);
    if (GetCapture() == w) ReleaseCapture();
    send(w, WM_DESTROY, 0, 0);
    send(w, WM_NCDESTROY, 0, 0);
    if (w->magic != WINDOW_RECORD_MAGIC) return TRUE;  // destroyed while it was told
    PLATFORM_backend()->closeWindow(w);
    w->native = nullptr;
    // Queued messages go before the record does, so none is delivered to a dead window. It runs
    // ahead of the lock, which covers just the removal.
    WNDHOST_dropMessagesOf(w);
    Windows& all = windows();
    std::lock_guard<std::mutex> guard(all.lock);
    w->magic = 0;
    all.live.erase(std::remove(all.live.begin(), all.live.end(), w), all.live.end());
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return WINDOW_record(window) ? TRUE : FALSE;
}

// --- Show state and geometry --------------------------------------------------------------------

BOOL ShowWindow(HWND window, int command) {
    HWND__* w = WINDOW_record(window);
    if (!w) return FALSE;
    const BOOL wasVisible = w->state != WINDOW_HIDDEN;
    bool activate = true;
    switch (command) {
        case SW_HIDE:
            if (w->active) WNDHOST_activate(w, 0, 0);
            place(w, w->outer, WINDOW_HIDDEN);
            return wasVisible;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            // SW_SHOWMINIMIZED activates the window it minimises, while SW_MINIMIZE takes
            // activation away from it.
            activate = command == SW_SHOWMINIMIZED;
            if (command == SW_MINIMIZE && w->active) WNDHOST_activate(w, 0, 0);
            // The outer rectangle stays as it was; only the state marks the window as minimised.
            place(w, w->outer, WINDOW_MINIMIZED);
            break;
        case SW_SHOWMAXIMIZED: place(w, maximizedOuter(w), WINDOW_MAXIMIZED); break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT: place(w, w->normalOuter, WINDOW_NORMAL); break;
        case SW_SHOWNOACTIVATE:
        case SW_SHOW:
        default:
            activate = command != SW_SHOWNOACTIVATE;
            // SW_SHOW and SW_SHOWNOACTIVATE leave an already visible window in its state, so a
            // maximised one stays maximised.
            if (w->state == WINDOW_HIDDEN) place(w, w->normalOuter, WINDOW_NORMAL);
            break;
    }
    // The messages sent by place() may have destroyed or already activated the window, so both are
    // checked again.
    if (activate && WINDOW_record(w) && !w->active) WNDHOST_activate(w, 1, w->state == WINDOW_MINIMIZED);
    return wasVisible;
}

BOOL UpdateWindow(HWND window) {
    HWND__* w = WINDOW_record(window);
    if (!w) return FALSE;
    if (w->needsPaint && w->state != WINDOW_HIDDEN && w->state != WINDOW_MINIMIZED) {
        // Cleared before WM_PAINT goes out, so a resize during painting can mark the window anew
        // without being wiped here afterwards.
        w->needsPaint = false;
        send(w, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int cx, int cy, BOOL) {
    HWND__* w = WINDOW_record(window);
    if (!w) return FALSE;
    // Negative sizes become zero. A visible window ends up in the normal state even if it was
    // maximised or minimised; a hidden one stays hidden.
    place(w, RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)},
          w->state == WINDOW_HIDDEN ? WINDOW_HIDDEN : WINDOW_NORMAL);
    return TRUE;
}

// Changes only the flag and informs the back end; the outer rectangle and show state are untouched
// and no message is sent. Setting the value it already has does nothing.
void PLATFORM_setWindowFullScreen(HWND window, int fullScreen) {
    HWND__* w = WINDOW_record(window);
    if (!w || w->fullScreen == (fullScreen != 0)) return;
    w->fullScreen = fullScreen != 0;
    PLATFORM_backend()->windowChanged(w);
}

int PLATFORM_isWindowFullScreen(HWND window) {
    const HWND__* w = WINDOW_record(window);
    return w && w->fullScreen ? 1 : 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    HWND__* w = WINDOW_record(window);
    if (!w) return FALSE;
    w->title = text ? text : "";
    PLATFORM_backend()->windowChanged(w);
    return TRUE;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
    HWND__* w = WINDOW_record(window);
    if (!w || !text || size <= 0) return 0;
    // One byte is kept for the terminator: a title of 7 characters read with size 4 copies 3 and
    // returns 3.
    const int n = std::min(static_cast<int>(w->title.size()), size - 1);
    std::memcpy(text, w->title.data(), static_cast<size_t>(n));
    text[n] = '\0';
    return n;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    HWND__* w = WINDOW_record(window);
    if (!w || !rect) return FALSE;
    const RECT client = WINDOW_clientOnScreen(w);
    const bool minimized = w->state == WINDOW_MINIMIZED;
    *rect = RECT{0, 0, minimized ? 0 : width(client), minimized ? 0 : height(client)};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    HWND__* w = WINDOW_record(window);
    if (!w || !rect) return FALSE;
    *rect = w->outer;
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    HWND__* w = WINDOW_record(window);
    if (!w || !point) return FALSE;
    // The offset is the client corner, not the outer one, so the frame and caption are taken into
    // account. ScreenToClient subtracts the same corner.
    const RECT client = WINDOW_clientOnScreen(w);
    point->x += client.left;
    point->y += client.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    HWND__* w = WINDOW_record(window);
    if (!w || !point) return FALSE;
    const RECT client = WINDOW_clientOnScreen(w);
    point->x -= client.left;
    point->y -= client.top;
    return TRUE;
}

// Grows a wanted client rectangle to the outer one, the reverse of WINDOW_clientOnScreen when
// there is no menu. For WS_OVERLAPPEDWINDOW, 0,0,640,480 becomes -4,-23,644,484, an outer size of
// 648x507. A menu adds one more row of caption height.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD) {
    if (!rect) return FALSE;
    const RECT frame = WINDOW_frameOf(style);
    rect->left -= frame.left;
    rect->top -= frame.top + (menu ? kCaptionHeight : 0);
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

// --- Metrics and parameters ---------------------------------------------------------------------

int GetSystemMetrics(int index) {
    const RECT screen = screenRect();
    const RECT work = workAreaRect();
    switch (index) {
        case SM_CXSCREEN: return width(screen);
        case SM_CYSCREEN: return height(screen);
        case SM_CYCAPTION: return kCaptionHeight;
        case SM_CXBORDER:
        case SM_CYBORDER: return kBorder;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return kFixedFrame;
        case SM_CXFRAME:
        case SM_CYFRAME: return kSizingFrame;
        // These two describe the client area of a maximised window with a caption: a work area of
        // 1920x1040 gives 1920x1021, the same as askMinMax arrives at.
        case SM_CXFULLSCREEN: return width(work);
        case SM_CYFULLSCREEN: return height(work) - kCaptionHeight;
        default: return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT, LPVOID data, UINT) {
    switch (action) {
        case SPI_GETWORKAREA:
            if (!data) return FALSE;
            *static_cast<RECT*>(data) = workAreaRect();
            return TRUE;
        case SPI_GETSCREENSAVEACTIVE:
            if (data) *static_cast<BOOL*>(data) = FALSE;
            return TRUE;
        case SPI_GETSTICKYKEYS:
        case SPI_SETSTICKYKEYS: {
            auto* keys = static_cast<STICKYKEYS*>(data);
            // The caller has to set cbSize for reading as well as for writing; any other size is
            // refused and nothing is copied.
            if (!keys || keys->cbSize != sizeof(STICKYKEYS)) return FALSE;
            if (action == SPI_GETSTICKYKEYS)
                *keys = windows().stickyKeys;
            else
                windows().stickyKeys = *keys;
            return TRUE;
        }
        default: return FALSE;
    }
}

// --- Default procedure --------------------------------------------------------------------------

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* w = WINDOW_record(window);
    if (!w) return 0;
    switch (message) {
        // Must be nonzero, or CreateWindowExA gives the window up.
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(w); return 0;
        case WM_SYSCOMMAND:
            // The low four bits are not part of the command, so 0xF063 is still treated as
            // SC_CLOSE (0xF060).
            switch (wParam & 0xFFF0) {
                // Goes through WM_CLOSE rather than straight to DestroyWindow, so the procedure
                // can refuse to close. Alt+F4 takes the same way, one queued message earlier.
                case SC_CLOSE: send(w, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowWindow(w, SW_MINIMIZE); break;
                case SC_MAXIMIZE: ShowWindow(w, SW_SHOWMAXIMIZED); break;
                case SC_RESTORE: ShowWindow(w, SW_RESTORE); break;
                default: break;
            }
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & KF_ALTDOWN_BIT))
                PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SETTEXT: SetWindowTextA(w, reinterpret_cast<LPCSTR>(lParam)); return TRUE;
        case WM_GETTEXT: return GetWindowTextA(w, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
        // Without this a window whose procedure ignores WM_PAINT could stay marked for painting.
        case WM_PAINT: w->needsPaint = false; return 0;
        default: return 0;
    }
}

// --- Icons, cursors, brushes, dropped files -----------------------------------------------------

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    // Only the system's own icons (numbered, without an instance) exist.
    if (instance || reinterpret_cast<uintptr_t>(name) >= 0x10000) return nullptr;
    // The number itself becomes the handle, so there is nothing to load or free and it must not be
    // dereferenced.
    return reinterpret_cast<HICON>(const_cast<char*>(name));
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // Possible because HCURSOR is the same type as HICON; the same limits on names apply.
    return LoadIconA(instance, name);
}

HGDIOBJ GetStockObject(int object) {
    // Only the addresses matter: each index gets its own non-null handle that stays the same for
    // the whole run.
    static int stockObjects[32];
    return object >= 0 && object < 32 ? &stockObjects[object] : nullptr;
}

void DragAcceptFiles(HWND window, BOOL accept) {
    if (HWND__* w = WINDOW_record(window)) w->acceptsFiles = accept != FALSE;
}

// --- Reset --------------------------------------------------------------------------------------

void WNDHOST_reset() {
    {
        Windows& all = windows();
        std::vector<HWND__*> live;
        {
            std::lock_guard<std::mutex> guard(all.lock);
            live = all.live;
        }
        // Closes the host windows without sending WM_DESTROY, and without the lock while the back
        // end is called.
        for (HWND__* w : live) {
            PLATFORM_backend()->closeWindow(w);
            w->native = nullptr;
        }
        std::lock_guard<std::mutex> guard(all.lock);
        for (HWND__* w : live) w->magic = 0;
        all.live.clear();
        // Frees the records themselves, so from here on even a pointer kept by a running procedure
        // is invalid. This is the one place where they are freed.
        all.all.clear();
        all.stickyKeys = STICKYKEYS{sizeof(STICKYKEYS), SKF_AVAILABLE | SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY};
    }
    WNDHOST_resetQueue();
    WNDHOST_resetCursor();
    WNDHOST_resetKeys();
    WNDHOST_resetClasses();
    WNDHOST_resetHost();
}
