// The message queue: one queue for the program's windows, in arrival order
// (characters from TranslateMessage go to its front, to be taken next, as the
// window system hands out posted messages before further input).
#include "platform/window/message_queue.h"
#include "platform/ascii_case.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/window/cursor.h"
#include "platform/window/key_state_table.h"
#include "platform/window/keyboard_layout.h"
#include "platform/window/window.h"
#include "platform/window/window_host.h"

namespace {

struct Entry {
    MSG message;
    UINT kind;  // QS_ bit
};

// The lock guards the other three fields. It is not recursive, so nothing that may post a message
// can be called while it is held.
struct Queue {
    std::mutex lock;
    std::deque<Entry> entries;
    // Gathers the kinds of posted messages until GetQueueStatus or a successful PeekMessageA
    // clears it; removing an entry does not take its kind out.
    UINT newKinds = 0;
    // A name's position is its message number less WM_REGISTERED_FIRST, so names are only added at
    // the end, and cleared only all together.
    std::vector<std::string> registered;
};

Queue& queue() {
    static Queue q;
    return q;
}

bool inRange(UINT message, UINT first, UINT last) {
    if (first == 0 && last == 0) return true;
    // The quit message passes every range.
    return message == WM_QUIT || (message >= first && message <= last);
}

// The range takes in the character messages between the two as well as key-down and key-up.
bool isKeyMessage(UINT message) {
    return message >= WM_KEYDOWN && message <= WM_SYSCHAR;
}

}  // namespace

// Time and cursor position are those of the posting, not of the later read, and are fetched before
// the lock is taken.
void WNDHOST_post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT kind, bool atFront) {
    Queue& q = queue();
    POINT cursor{};
    GetCursorPos(&cursor);
    Entry e{MSG{window, message, wParam, lParam, PLATFORM_eventTime(), cursor}, kind};
    std::lock_guard<std::mutex> guard(q.lock);
    if (atFront)
        q.entries.push_front(e);
    else
        q.entries.push_back(e);
    q.newKinds |= kind;
}

void WNDHOST_dropMessagesOf(HWND window) {
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    std::erase_if(q.entries, [window](const Entry& e) { return e.message.hwnd == window; });
}

void WNDHOST_resetQueue() {
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.entries.clear();
    q.newKinds = 0;
    q.registered.clear();
}

// The host is polled before the lock is taken, because collecting its events can post messages,
// and WNDHOST_post needs the same lock.
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
    if (!message) return FALSE;
    PLATFORM_pollHost();
    Queue& q = queue();
    Entry taken;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        auto it = q.entries.begin();
        for (; it != q.entries.end(); ++it) {
            const MSG& m = it->message;
            const bool forWindow = !window || m.hwnd == window || m.message == WM_QUIT;
            if (forWindow && inRange(m.message, first, last)) break;
        }
        if (it == q.entries.end()) return FALSE;
        taken = *it;
        if (remove & PM_REMOVE) q.entries.erase(it);
        // Cleared by a mere look too, but not when no message matched.
        q.newKinds = 0;
    }
    *message = taken.message;
    // Only a removed message moves the key state on, so looking at a key message leaves
    // GetKeyState's answer as it was.
    if ((remove & PM_REMOVE) && isKeyMessage(taken.message.message)) KEYSTATE_takeKeyMessage(taken.message);
    return TRUE;
}

BOOL TranslateMessage(const MSG* message) {
    if (!message) return FALSE;
    const UINT m = message->message;
    if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return FALSE;
    const uintptr_t lParam = static_cast<uintptr_t>(message->lParam);
    // Bits 16-22 hold the scan code, and the extended flag adds 0x80: keypad Enter has scan code
    // 0x1C and becomes 0x9C, DIK_NUMPADENTER, while the main Enter stays 0x1C.
    const int keyIndex = static_cast<int>(((lParam >> 16) & 0x7F) | ((lParam & KF_EXTENDED_BIT) ? 0x80 : 0));
    // These answers date from the last key message removed, so a message should be translated
    // before the next one is taken.
    const bool shift = KEYSTATE_isDown(VK_SHIFT);
    const bool caps = KEYSTATE_isToggled(VK_CAPITAL);
    // Control together with Alt does not count as Control, so Ctrl+Alt+C types 'c' and not
    // character 3.
    const bool control = KEYSTATE_isDown(VK_CONTROL) && !KEYSTATE_isDown(VK_MENU);
    const int character = PLATFORM_characterOfKeyIndex(keyIndex, shift, caps, control);
    if (character) {
        WNDHOST_post(message->hwnd, m == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(character),
                     message->lParam, QS_POSTMESSAGE, true);
    }
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (!message || !message->hwnd) return 0;
    return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !IsWindow(window)) return FALSE;
    WNDHOST_post(window, message, wParam, lParam, QS_POSTMESSAGE, false);
    return TRUE;
}

// Runs the procedure on the calling thread with the queue's lock free, so the procedure may itself
// post or read messages.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* w = WINDOW_record(window);
    if (!w) return 0;
    return w->procedure(w, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    // The cast through 32 bits keeps a negative code from being sign-extended: -1 becomes
    // 0xFFFFFFFF even where WPARAM has 64 bits.
    WNDHOST_post(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<uint32_t>(exitCode)), 0, QS_POSTMESSAGE, false);
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) return 0;
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    for (size_t i = 0; i < q.registered.size(); ++i) {
        if (PLATFORM_equalsIgnoringCase(q.registered[i].c_str(), name))
            return WM_REGISTERED_FIRST + static_cast<UINT>(i);
    }
    // The search comes first, so known names are still answered when the list is full. The highest
    // number given is WM_REGISTERED_FIRST + 0x3FFE.
    if (q.registered.size() >= 0x3FFF) return 0;
    q.registered.emplace_back(name);
    return WM_REGISTERED_FIRST + static_cast<UINT>(q.registered.size() - 1);
}

DWORD GetQueueStatus(UINT flags) {
    PLATFORM_pollHost();
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    UINT present = 0;
    // Worked out afresh from the entries, so a kind disappears once its last message has been
    // taken.
    for (const Entry& e : q.entries) present |= e.kind;
    const DWORD result = ((present & flags) << 16) | (q.newKinds & flags);
    q.newKinds = 0;
    return result;
}
