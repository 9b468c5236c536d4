// Screen flashes: the rendered frame overlaid with a slightly zoomed, semi-transparent copy of
// itself whose strength rises, holds and falls. Four flashes run at once at most, kept in a ring
// of four records; a caller takes the next record of the ring and starts its flash in it, so a
// fifth flash takes over the oldest.
//
// Main thread only.
#pragma once

#include <cstdint>

struct FLASH_RECORD {
    int32_t active;   // 1 while the record is in use
    float age;        // seconds since the start
    float intensity;  // peak strength, 0..1
    float fadeIn;
    float hold;
    float fadeOut;
};

constexpr int FLASH_RING_SIZE = 4;

// Tuning values of the overlay: its alpha at the corners and the centre, and how far the copy is
// zoomed at full strength (as a fraction of the screen trimmed from each edge).
struct FLASH_TUNING {
    float cornerAlpha;
    float centreAlpha;
    float inset;
};
FLASH_TUNING* FLASH_tuning();

// At start-up: the ring from the calling thread's pool, every record inactive. Without memory the
// ring stays absent and every flash operation does nothing.
void FLASH_init();
void FLASH_shutdown();
// The record at the ring's next index (the index advances, wrapping); null without a ring.
FLASH_RECORD* FLASH_nextSlot();
// The ring's record i (null without a ring or out of range).
FLASH_RECORD* FLASH_slot(int i);

void FLASH_start(FLASH_RECORD* flash, float intensity, float fadeIn, float hold, float fadeOut);
void FLASH_stop(FLASH_RECORD* flash);
void FLASH_stopAll();
// The strength the record shows at its age; 0 once it has ended.
float FLASH_strength(const FLASH_RECORD* flash);
// Ages one record by dt and draws it; 0 when the flash has ended (nothing drawn), else 1.
int FLASH_updateOne(FLASH_RECORD* flash, float dt);
// Every active record in ring order, after the frame is handed to the renderer.
void FLASH_update(float dt);
// One overlay of the previous frame at that strength (clamped to 0..1), among the UI+HUD
// context's screen layers.
void FLASH_draw(float strength);
