/*
 * Answers message boxes through one process-wide handler pointer. MessageBoxA passes the box to
 * the installed handler, or with none prints it to stderr and takes the answer from a table of
 * default buttons. The pointer is atomic, so the handler may be swapped while other threads open
 * boxes.
 */
#include "platform/kernel/message_box.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<PLATFORM_MessageBoxHandler> g_handler{nullptr};

}  // namespace

int PLATFORM_defaultMessageBoxAnswer(UINT type) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},                  // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},          // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},        // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},             // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},                 // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},       // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE},  // MB_CANCELTRYCONTINUE
    };
    // The low four bits pick the row and bits 8 to 11 the column: MB_YESNO | MB_DEFBUTTON2 is
    // 0x104, so row 4, column 1, IDNO.
    UINT buttons = type & 0xF;
    UINT defaultButton = (type >> 8) & 0xF;
    if (buttons > 6) return IDOK;
    // Two-button rows repeat their second button for column 2; a column above 2, as with
    // MB_DEFBUTTON4, falls back to the first button.
    return kButtons[buttons][defaultButton > 2 ? 0 : defaultButton];
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (!caption) caption = "Error";
    if (!text) text = "";
    if (PLATFORM_MessageBoxHandler handler = g_handler.load()) return handler(owner, text, caption, type);
    size_t length = std::strlen(text);
    bool endsLine = length > 0 && text[length - 1] == '\n';
    std::fprintf(stderr, "%s: %s%s", caption, text, endsLine ? "" : "\n");
    std::fflush(stderr);
    return PLATFORM_defaultMessageBoxAnswer(type);
}

int PLATFORM_canShowMessageBoxes() {
    return g_handler.load() != nullptr ? 1 : 0;
}

PLATFORM_MessageBoxHandler PLATFORM_setMessageBoxHandler(PLATFORM_MessageBoxHandler handler) {
    return g_handler.exchange(handler);
}
