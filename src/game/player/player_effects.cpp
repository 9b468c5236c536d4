/*
 * Plays the player's sounds and starts his screen and blood effects, naming each one to the step
 * recorder first. Both sound calls keep the voice they get in the player's one voice field, which
 * the silence test reads, so a newer sound takes the place of the older one there.
 */
#include "game/player/player_effects.h"

#include "base/sound/library.h"
#include "game/audio/game_audio.h"
#include "game/core/call_trace.h"
#include "game/effects/hit_effects.h"
#include "game/effects/particles.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/screen/flash.h"
#include "game/screen/screen_fx.h"
#include "game/weapons/armoury.h"

void PLAYER_playSound(PLAYER* player, const char* sample) {
    PLAYER_noteStep(sample);
    player->voice = AUDIO::PlayEffectOnEntity("GLOBAL_EFFECTS", sample, player);
}

void PLAYER_playSoundRef(PLAYER* player, const SOUNDREF* sound) {
    if (SOUNDREF_isEmpty(sound)) return;
    PLAYER_noteStep(sound->name);
    // The call takes the handle by address, so it is given a local copy of the const reference's
    // handle.
    GAMESOUND handle = sound->sound;
    player->voice = AUDIO::PlayHandleAtEntityVoice(&handle, player);
}

bool PLAYER_isVoiceSilent(const PLAYER* player) {
    return player->voice == -1 || SOUND_isPlaying(player->voice) == 0;
}

void PLAYER_screenFade(uint32_t delayFrames, float length, int32_t kind) {
    PLAYER_noteStep("screen effect");
    if (kind == static_cast<int32_t>(SCREENFX_ACTIVE | SCREENFX_RAMP_UP)) {
        SCREENFX_fadeOut(SCREENFX_BLACK, delayFrames, length);
    } else if (SCREENFX_isActive(SCREENFX_BLACK)) {
        // Taking out a fade that is not there would draw the black once.
        SCREENFX_fadeIn(SCREENFX_BLACK, delayFrames, length);
    }
}

void PLAYER_hitFlash(float strength) {
    PLAYER_noteStep("hit flash");
    GAME_noteCall("PLAYER hit flash");
    FLASH_start(FLASH_nextSlot(), strength, 0.0f, 0.05f, 0.25f);
}

void PLAYER_blood(const VEC3& at, const VEC3* direction, int32_t variant) {
    PLAYER_noteStep("blood");
    PARTICLESYS::Create(HITFX_bodyBlood(variant), at, direction, nullptr);
}
