#include "game/player/slow_motion.h"

#include "base/sound/library.h"
#include "game/audio/game_audio.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/player/player.h"
#include "game/player/player_weapon.h"
#include "game/screen/flash.h"
#include "game/screen/tint.h"

namespace {

float g_slowMotionMeter = 0.0f;
float g_slowMotionMeterMaximum = 1.0f;

void slowMotionReleaseFlash(SLOWMOTION* record) {
    if (record->flash != nullptr) record->flash->active = 0;
    record->flash = nullptr;
}

// The cut of a run: the ease-out, the meter emptied, the tint faded off and the voices back at
// their own pitch. The volume groups come back by themselves: while the flag was set the game
// audio forgot the volumes it had applied, so its next update applies the saved ones.
void slowMotionCutShort(SLOWMOTION* record) {
    SLOWMOTION::End(record);
    g_slowMotionMeter = 0.0f;
    FADE_setTarget(FADE_get(), 0.0f, 0.0f, 0.0f, SLOWMOTION_EASE_OUT);
    SOUND_scaleFrequencyAll(1.0f);
}

}  // namespace

float SLOWMOTION_meter() {
    return g_slowMotionMeter;
}

void SLOWMOTION_setMeter(float value) {
    g_slowMotionMeter = value;
}

float SLOWMOTION_meterMaximum() {
    return g_slowMotionMeterMaximum;
}

void SLOWMOTION_setMeterMaximum(float maximum) {
    g_slowMotionMeterMaximum = maximum;
}

void SLOWMOTION::Initialise(SLOWMOTION* record) {
    record->remaining = 0.0f;
    record->ending = 0;
    GAME_STATE.slowMotion = 0;
}

bool SLOWMOTION::IsInEffect(const SLOWMOTION* record) {
    return IsRunning(record) || GAME_STATE.slowMotion != 0;
}

void SLOWMOTION::Start(SLOWMOTION* record, float duration) {
    if (!(duration > 0.0f)) return;
    GAME_noteCallf("SLOWMOTION::Start %.1f", static_cast<double>(duration));
    AUDIO::SetSlowMotionState(AUDIO_SLOWMO_SLOWING);
    FLASH_RECORD* flash = FLASH_nextSlot();
    if (flash != nullptr) *flash = FLASH_RECORD{1, 0.0f, 0.3f, 0.4f, 100.0f, 2.0f};
    record->flash = flash;
    record->remaining = duration;
    record->duration = duration;
    record->ending = 0;
    record->speedUpStarted = 0;
    record->requested = 0;
    FADE_setTarget(FADE_get(), 1.0f, 0.25f, 0.25f, 30.0f);
}

void SLOWMOTION::Update(SLOWMOTION* record, PLAYER* player, float dt) {
    const bool cut = record->ending == 0 && record->remaining > SLOWMOTION_EASE_OUT &&
                     record->remaining < record->duration - SLOWMOTION_CANCEL_GRACE &&
                     PLAYER_actionPressed(ACTION_SLOW_MOTION);
    if ((player != nullptr && player->stateWord == PLAYER_STATE_DEAD) || cut) {
        slowMotionCutShort(record);
        return;
    }
    if (record->remaining <= 0.0f) {
        if (GAME_STATE.slowMotion != 0) SOUND_scaleFrequencyAll(1.0f);
        GAME_STATE.slowMotion = 0;
        return;
    }
    if (AUDIO::GetSlowMotionState() == AUDIO_SLOWMO_SLOWING) AUDIO::SetSlowMotionState(AUDIO_SLOWMO_SLOWED);
    SOUND_scaleFrequencyAll(SLOWMOTION_PITCH);
    GAME_STATE.slowWorldScale = SLOWMOTION_WORLD_SCALE;
    GAME_STATE.slowParticleScale = SLOWMOTION_PARTICLE_SCALE;
    GAME_STATE.slowMotion = 1;
    record->remaining -= dt;
    if (record->remaining < SLOWMOTION_EASE_OUT && record->speedUpStarted == 0) {
        record->speedUpStarted = 1;
        if (record->flash != nullptr) record->flash->hold = record->flash->age - record->flash->fadeIn;
        // The tint eases out with the world: its own time is far longer than a run, so left
        // alone it would hang over the picture long after the world is back to speed.
        FADE_setTarget(FADE_get(), 0.0f, 0.0f, 0.0f, SLOWMOTION_EASE_OUT);
        AUDIO::SetSlowMotionState(AUDIO_SLOWMO_SPEEDING_UP);
    }
    if (record->ending == 0) g_slowMotionMeter = record->remaining / record->duration * g_slowMotionMeterMaximum;
}

void SLOWMOTION::End(SLOWMOTION* record) {
    record->ending = 1;
    record->remaining = SLOWMOTION_EASE_OUT;
    if (record->flash != nullptr) record->flash->hold = 0.0f;
    FADE_setTarget(FADE_get(), 0.0f, 0.0f, 0.0f, 1.0f);
    AUDIO::SetSlowMotionState(AUDIO_SLOWMO_SPEEDING_UP);
    GAME_STATE.slowMotion = 0;
}

void SLOWMOTION::Cancel(SLOWMOTION* record) {
    const bool ran = IsInEffect(record);
    record->ending = 1;
    record->remaining = -1.0f;
    slowMotionReleaseFlash(record);
    // Cut off without its ease-out, a run still takes its tint away (and only a run: the
    // tint may be a script's own).
    if (ran) FADE_setTarget(FADE_get(), 0.0f, 0.0f, 0.0f, 0.0f);
    AUDIO::SetSlowMotionState(AUDIO_SLOWMO_NONE);
}

void SLOWMOTION::Reset(SLOWMOTION* record) {
    // The voices still playing would keep the slowed pitch into the next life or level.
    if (GAME_STATE.slowMotion != 0) SOUND_scaleFrequencyAll(1.0f);
    slowMotionReleaseFlash(record);
    FADE_setTarget(FADE_get(), 0.0f, 0.0f, 0.0f, 0.0f);
    record->ending = 0;
    record->speedUpStarted = 0;
    record->remaining = -1.0f;
    record->requested = 0;
    GAME_STATE.slowMotion = 0;
    AUDIO::SetSlowMotionState(AUDIO_SLOWMO_NONE);
    g_slowMotionMeter = 0.0f;
}
