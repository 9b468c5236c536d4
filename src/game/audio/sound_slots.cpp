/*
 * Leases a fixed set of slots to playing effects and names each lease by a handle. A slot moves
 * between a free list and an active list that share its link field. PlayEffect takes a free slot
 * and starts the voice, ExtendSound moves the end time, and StopSound, StopAll or
 * AUDIOSLOTS_expire give the slot back through freeSlot. AUDIOSLOTS_init has to run first, because
 * the zeroed table has an empty free list and PlayEffect then returns 0.
 */
#include "game/audio/sound_slots.h"

#include "base/sound/library.h"
#include "game/audio/game_audio.h"
#include "game/nav/game_clock.h"

namespace {

struct GAMESOUND_SLOT {
    uint32_t handle;  // 0: free
    float endTime;
    GAMESOUND sound;
    GAMESOUND_SLOT* link;
};

struct AUDIO_SLOT_TABLE {
    GAMESOUND_SLOT slots[AUDIO_SOUND_SLOTS];
    GAMESOUND_SLOT* freeList;
    GAMESOUND_SLOT* activeList;
    uint16_t serial;
};

AUDIO_SLOT_TABLE g_audioSlots = {};

GAMESOUND_SLOT* slotOf(uint32_t handle) {
    // Slot 3 with serial 7 has the handle 0x00030007. The shift gives back 3, and the comparison
    // of the whole handle then rejects an older serial.
    const uint32_t index = handle >> 16;
    if (handle == 0 || index >= AUDIO_SOUND_SLOTS) return nullptr;
    GAMESOUND_SLOT* slot = &g_audioSlots.slots[index];
    return slot->handle == handle ? slot : nullptr;
}

void freeSlot(GAMESOUND_SLOT* slot) {
    // Walking the links by address lets the head be unlinked like any other slot. This has to come
    // before link is reused for the free list.
    for (GAMESOUND_SLOT** at = &g_audioSlots.activeList; *at != nullptr; at = &(*at)->link) {
        if (*at == slot) {
            *at = slot->link;
            break;
        }
    }
    if (slot->sound.voice >= 0) SOUND_stop(slot->sound.voice, 0);
    slot->sound.voice = -1;
    slot->handle = 0;
    slot->link = g_audioSlots.freeList;
    g_audioSlots.freeList = slot;
}

}  // namespace

void AUDIOSLOTS_init() {
    g_audioSlots.freeList = nullptr;
    g_audioSlots.activeList = nullptr;
    for (int i = AUDIO_SOUND_SLOTS - 1; i >= 0; --i) {
        GAMESOUND_SLOT& slot = g_audioSlots.slots[i];
        slot = GAMESOUND_SLOT{0, 0.0f, GAMESOUND{nullptr, nullptr, -1, -1}, g_audioSlots.freeList};
        g_audioSlots.freeList = &slot;
    }
}

void AUDIOSLOTS_release() {
    AUDIO::StopAll();
}

void AUDIOSLOTS_expire() {
    const float now = GAMECLOCK_now();
    GAMESOUND_SLOT* slot = g_audioSlots.activeList;
    while (slot != nullptr) {
        // Read before freeSlot, which points link into the free list.
        GAMESOUND_SLOT* next = slot->link;
        if (now > slot->endTime || !SOUND_isPlaying(slot->sound.voice)) freeSlot(slot);
        slot = next;
    }
}

int AUDIOSLOTS_activeCount() {
    int count = 0;
    for (GAMESOUND_SLOT* slot = g_audioSlots.activeList; slot != nullptr; slot = slot->link) ++count;
    return count;
}

uint32_t AUDIO::PlayEffect(const GAMESOUND* ref, const float* position) {
    GAMESOUND_SLOT* slot = g_audioSlots.freeList;
    if (slot == nullptr) return 0;
    g_audioSlots.freeList = slot->link;
    // The serial skips 0 when it wraps, since slot 0 with serial 0 would give the handle that
    // means none.
    if (++g_audioSlots.serial == 0) g_audioSlots.serial = 1;
    const auto index = static_cast<uint32_t>(slot - g_audioSlots.slots);
    slot->handle = (index << 16) | g_audioSlots.serial;
    // The lease ends now unless ExtendSound prolongs it: played at 10.0 and extended by 0.5, it
    // lasts until the clock passes 10.5.
    slot->endTime = GAMECLOCK_now();
    slot->sound = GAMESOUND{ref->identity, ref->bank, ref->sample, -1};
    slot->link = g_audioSlots.activeList;
    g_audioSlots.activeList = slot;
    if (IsPlaying() && ref->bank != nullptr) {
        SOUND_BANK* bank = ref->bank;
        int32_t sample = ref->sample;
        // Only the local copies are redirected, so the slot keeps the bank and sample it was asked
        // for.
        ResolveAlias(&bank, &sample);
        slot->sound.voice = SOUND_play(position, bank, sample, 0);
    }
    if (slot->sound.voice < 0) {
        freeSlot(slot);
        return 0;
    }
    return slot->handle;
}

void AUDIO::ExtendSound(uint32_t handle, float seconds, int repitch) {
    GAMESOUND_SLOT* slot = slotOf(handle);
    if (slot == nullptr) return;
    slot->endTime = GAMECLOCK_now() + seconds;
    if (repitch) SOUND_randomizePitch(slot->sound.voice);
}

int AUDIO::IsHandleValid(uint32_t handle) {
    return slotOf(handle) != nullptr ? 1 : 0;
}

void AUDIO::StopSound(uint32_t handle) {
    if (GAMESOUND_SLOT* slot = slotOf(handle)) freeSlot(slot);
}

void AUDIO::ReleaseSound(uint32_t handle) {
    if (handle != 0) StopSound(handle);
}

void AUDIO::StopAll() {
    while (g_audioSlots.activeList != nullptr) freeSlot(g_audioSlots.activeList);
}

int32_t AUDIO::GetSlotVoice(uint32_t handle) {
    const GAMESOUND_SLOT* slot = slotOf(handle);
    return slot != nullptr ? slot->sound.voice : -1;
}
