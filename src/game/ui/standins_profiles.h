// STAND-INS for what the profiles, options and redefinition pages call and the game does not
// have yet:
//   STANDIN_messageBox*   -> the front end's message box (create, texts, the button hit test,
//                            the per-frame update that runs its answer handler); until then one
//                            box at a time, never drawn, its button answer set by the caller
//   STANDIN_playerApplyCheckpoint -> PLAYER::ApplyCheckpoint: the record is kept as the game's
//                            pending checkpoint record, which the level load hands on
// Each records its calls for the tests.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

struct STANDIN_MESSAGE_BOX;
// Non-zero keeps the box open, 0 closes it.
using STANDIN_MESSAGE_HANDLER = int (*)(STANDIN_MESSAGE_BOX* box);

struct STANDIN_MESSAGE_BOX {
    WCHAR title[256];
    WCHAR body[256];
    WCHAR buttons[256];
    STANDIN_MESSAGE_HANDLER handler;
    float time;
    uintptr_t user;
};

struct STANDIN_PROFILE_CALLS {
    uint32_t boxesOpened;
    uint32_t boxesClosed;
    int32_t refuseNextBox;  // 1: the next create finds no memory
    int32_t buttonAnswer;   // what the hit test reports (-1: no button pressed)
    uint32_t checkpointsApplied;
};

// A new box becomes the current one; null when it cannot be allocated.
STANDIN_MESSAGE_BOX* STANDIN_messageBoxCreate();
void STANDIN_messageBoxSetTitle(STANDIN_MESSAGE_BOX* box, const WCHAR* text);
void STANDIN_messageBoxSetBody(STANDIN_MESSAGE_BOX* box, const WCHAR* text);
void STANDIN_messageBoxSetButtons(STANDIN_MESSAGE_BOX* box, const WCHAR* text);
void STANDIN_messageBoxSetHandler(STANDIN_MESSAGE_BOX* box, STANDIN_MESSAGE_HANDLER handler);
// The pressed button's index, or -1.
int STANDIN_messageBoxHitTest(STANDIN_MESSAGE_BOX* box);
// The current box, or null.
STANDIN_MESSAGE_BOX* STANDIN_messageBoxCurrent();
// One frame of the current box: its handler runs, and a 0 closes it.
void STANDIN_messageBoxUpdate();
// Closes any open box (tests).
void STANDIN_messageBoxCloseAll();

// The 34-word checkpoint record handed to the player; 1 when applied.
int STANDIN_playerApplyCheckpoint(const uint32_t* record);

STANDIN_PROFILE_CALLS* STANDIN_profileCalls();
