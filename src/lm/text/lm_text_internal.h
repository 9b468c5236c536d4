// The print state shared by the text windows' files.
#pragma once

#include "lm/text/lm_text_window.h"

#include <cstdint>

namespace lmtext {

struct PrintState {
    LM_TextWindow* list = nullptr;
    LM_TextWindow* current = nullptr;
    uint8_t* queue = nullptr;
    uint32_t queueCapacity = 0;
    uint32_t queueUsed = 0;
    // Raised each time the queue is emptied: items of an older generation point into reused
    // bytes, so a window that was not drawn before the queue emptied drops them.
    uint32_t queueFrame = 0;
    LM_Context* context = nullptr;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

PrintState& printState();

// The window's items, or none when they belong to an emptied queue.
LM_TextItem* liveItems(LM_TextWindow* window);

}  // namespace lmtext
