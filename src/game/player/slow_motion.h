// Slow motion ("bullet time"): for a few seconds the world runs at a quarter of its speed and the
// particles at half, every voice is pitched down, the screen is tinted red behind a long flash
// and a sound loop of its own replaces the background; the last two seconds ease back out. The
// record lives in the player; the flag and the time scales the game update reads live in
// GAME_STATE.
#pragma once

#include <cstdint>

class PLAYER;
struct FLASH_RECORD;

// How far the world and the particles are slowed, and the voices' pitch meanwhile.
constexpr float SLOWMOTION_WORLD_SCALE = 0.25f;
constexpr float SLOWMOTION_PARTICLE_SCALE = 0.5f;
constexpr float SLOWMOTION_PITCH = 0.33f;
// The ease-out, and how early in a run the action cannot cut it short yet.
constexpr float SLOWMOTION_EASE_OUT = 2.0f;
constexpr float SLOWMOTION_CANCEL_GRACE = 0.4f;
// The slow-motion action of the controls.
constexpr int ACTION_SLOW_MOTION = 57;

struct SLOWMOTION {
    float remaining;  // seconds left; -1.0 when off
    float duration;   // the length the run was started with
    int32_t ending;   // 1 once the ease-out (or a cancel) has begun
    int32_t speedUpStarted;
    FLASH_RECORD* flash;  // the screen-flash slot taken at the start
    int32_t requested;    // a start asked for that the update has not seen yet

    // Starts a run; a duration of 0 or less does nothing (the meter is a share of it).
    static void Start(SLOWMOTION* record, float duration);
    // Once a frame from the combat input step.
    static void Update(SLOWMOTION* record, PLAYER* player, float dt);
    static void End(SLOWMOTION* record);
    static void Cancel(SLOWMOTION* record);
    static void Reset(SLOWMOTION* record);
    static void Initialise(SLOWMOTION* record);
    // Whether a run (or its ease-out) is under way.
    static bool IsRunning(const SLOWMOTION* record) { return record->remaining > 0.0f; }
    // A run, or the frame after its last one: the world stays slowed until an update has seen
    // the time run out, so the per-frame update and the resets go on until then.
    static bool IsInEffect(const SLOWMOTION* record);
};

// The meter the HUD draws: the share of the run left, times the maximum. Checkpoints keep and
// restore it, and the slow-motion trigger fills it when a run starts.
float SLOWMOTION_meter();
void SLOWMOTION_setMeter(float value);
float SLOWMOTION_meterMaximum();
void SLOWMOTION_setMeterMaximum(float maximum);
