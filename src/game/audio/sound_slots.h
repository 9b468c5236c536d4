// The table of leased sound slots behind AUDIO::PlayEffect and its handles.
// A handle is (slot index << 16) | serial, so a handle kept after its slot was
// reused no longer matches the slot and is ignored.
#pragma once

#include <cstdint>

// Builds the table with every slot free.
void AUDIOSLOTS_init();
// Stops every active slot and empties the table.
void AUDIOSLOTS_release();
// Stops and frees every active slot whose end time has passed or whose voice ended.
void AUDIOSLOTS_expire();
int AUDIOSLOTS_activeCount();
