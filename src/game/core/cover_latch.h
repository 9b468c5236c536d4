// The cover latch: set when the screen effects draw the black cover fully opaque, so the model
// lighting skips its work under it; the game update clears it each frame. The lighting stands
// below the screen effects (which follow the cameras), so the word stands here where both reach
// it.
#pragma once

#include <cstdint>

// Set when the black cover is drawn fully opaque: the lighting skips its work under it.
uint32_t SCREENFX_getCoverLatch();
void SCREENFX_setCoverLatch();
void SCREENFX_clearCoverLatch();
