// Stand-ins for the message box and the player's checkpoint; see the header.
#include "game/ui/standins_profiles.h"

#include "game/core/call_trace.h"
#include "game/core/game_state.h"

#include <cstring>
#include <new>

namespace {

STANDIN_PROFILE_CALLS g_profileCalls = {0, 0, 0, -1, 0};
STANDIN_MESSAGE_BOX* g_currentBox = nullptr;

void copyBoxText(WCHAR* out, const WCHAR* text) {
    size_t n = 0;
    for (; text != nullptr && text[n] != 0 && n + 1 < 256; ++n) out[n] = text[n];
    out[n] = 0;
}

}  // namespace

STANDIN_MESSAGE_BOX* STANDIN_messageBoxCreate() {
    if (g_profileCalls.refuseNextBox != 0) {
        g_profileCalls.refuseNextBox = 0;
        return nullptr;
    }
    STANDIN_messageBoxCloseAll();
    g_currentBox = new (std::nothrow) STANDIN_MESSAGE_BOX{};
    if (g_currentBox != nullptr) ++g_profileCalls.boxesOpened;
    return g_currentBox;
}

void STANDIN_messageBoxSetTitle(STANDIN_MESSAGE_BOX* box, const WCHAR* text) {
    copyBoxText(box->title, text);
}

void STANDIN_messageBoxSetBody(STANDIN_MESSAGE_BOX* box, const WCHAR* text) {
    copyBoxText(box->body, text);
}

void STANDIN_messageBoxSetButtons(STANDIN_MESSAGE_BOX* box, const WCHAR* text) {
    copyBoxText(box->buttons, text);
}

void STANDIN_messageBoxSetHandler(STANDIN_MESSAGE_BOX* box, STANDIN_MESSAGE_HANDLER handler) {
    box->handler = handler;
}

int STANDIN_messageBoxHitTest(STANDIN_MESSAGE_BOX*) {
    return g_profileCalls.buttonAnswer;
}

STANDIN_MESSAGE_BOX* STANDIN_messageBoxCurrent() {
    return g_currentBox;
}

void STANDIN_messageBoxUpdate() {
    STANDIN_MESSAGE_BOX* box = g_currentBox;
    if (box == nullptr || box->handler == nullptr) return;
    if (box->handler(box) == 0 && box == g_currentBox) STANDIN_messageBoxCloseAll();
}

void STANDIN_messageBoxCloseAll() {
    if (g_currentBox == nullptr) return;
    delete g_currentBox;
    g_currentBox = nullptr;
    ++g_profileCalls.boxesClosed;
}

int STANDIN_playerApplyCheckpoint(const uint32_t* record) {
    GAME_noteCall("PLAYER::ApplyCheckpoint");
    GAMEINST* instance = GAME_STATE.instance;
    if (record == nullptr || record[0] == GAMEINST_SAVE_EMPTY) return 0;
    ++g_profileCalls.checkpointsApplied;
    if (instance != nullptr && instance->saveRecord != nullptr) {
        std::memcpy(instance->saveRecord, record, GAMEINST_SAVE_WORDS * sizeof(uint32_t));
    }
    return 1;
}

STANDIN_PROFILE_CALLS* STANDIN_profileCalls() {
    return &g_profileCalls;
}
