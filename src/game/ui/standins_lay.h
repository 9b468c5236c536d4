// Stand-ins for what the layout objects call and the game does not have yet: the script
// command lists a key runs. Each records its calls for the tests.
#pragma once

#include <cstdint>

struct STANDIN_LAY_CALLS {
    uint32_t runLists;  // command lists run
    const void* lastList;
};

// Runs a key's command list (the script issue's SCRIPT::RunList).
void STANDIN_scriptRunList(const void* list);
STANDIN_LAY_CALLS* STANDIN_layCalls();
