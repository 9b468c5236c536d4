// The sound name table's aliases. The table is the sounds of the loaded banks, each found by the
// hash its bank stores for its name; an alias gives some of those names the entry of another,
// so that whatever plays one of them afterwards (a handle resolved before the alias as well)
// plays that other sound. Entries are copied: a name aliased to one that is itself aliased
// later keeps the sound it took.
//
// A bank that changes takes the aliases with it (their entries point into the old banks).
#include <cstdint>
#include <cstring>

#include "base/sound/library.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "base/text/string_format.h"
#include "game/audio/game_audio.h"

namespace {

struct AUDIO_ALIAS {
    SOUND_BANK* fromBank;
    int32_t fromSample;
    SOUND_BANK* toBank;
    int32_t toSample;
};

AUDIO_ALIAS g_aliases[AUDIO_ALIAS_SLOTS];
int32_t g_aliasCount;

AUDIO_ALIAS* findAlias(const SOUND_BANK* bank, int32_t sample) {
    for (int32_t i = 0; i < g_aliasCount; ++i) {
        if (g_aliases[i].fromBank == bank && g_aliases[i].fromSample == sample) return &g_aliases[i];
    }
    return nullptr;
}

// Gives one table entry (bank, sample) the sound `to`; false when the table is full.
bool setAlias(SOUND_BANK* bank, int32_t sample, SOUND_BANK* toBank, int32_t toSample) {
    AUDIO_ALIAS* alias = findAlias(bank, sample);
    if (alias == nullptr) {
        if (g_aliasCount >= AUDIO_ALIAS_SLOTS) return false;
        alias = &g_aliases[g_aliasCount++];
        alias->fromBank = bank;
        alias->fromSample = sample;
    }
    alias->toBank = toBank;
    alias->toSample = toSample;
    return true;
}

}  // namespace

uint32_t AUDIO::SoundNameHash(const char* name) {
    char upper[128];
    STRING_copyBounded(sizeof upper, upper, name != nullptr ? name : "");
    STRING_toUpper(upper);
    return NAMETABLE_hashString(upper, static_cast<uint32_t>(std::strlen(upper)), 0, 0);
}

int32_t AUDIO::AliasSounds(uint32_t nameHash, const uint32_t* aliasHashes, int32_t count) {
    SOUND_BANK* toBank = nullptr;
    int32_t toSample = -1;
    for (int slot = 0; slot < AUDIO_BANK_SLOTS && toSample < 0; ++slot) {
        toBank = GetBank(slot);
        toSample = SOUND_findSampleByHash(toBank, nameHash);
    }
    if (toSample < 0 || aliasHashes == nullptr) return 0;
    ResolveAlias(&toBank, &toSample);
    int32_t changed = 0;
    for (int32_t i = 0; i < count; ++i) {
        for (int slot = 0; slot < AUDIO_BANK_SLOTS; ++slot) {
            SOUND_BANK* bank = GetBank(slot);
            const int32_t sample = SOUND_findSampleByHash(bank, aliasHashes[i]);
            if (sample < 0) continue;
            if (!setAlias(bank, sample, toBank, toSample)) {
                DEBUG_printf("AUDIO > sound alias table full (%d entries): alias %08x not taken\n", AUDIO_ALIAS_SLOTS,
                             aliasHashes[i]);
                return changed;
            }
            ++changed;
        }
    }
    return changed;
}

void AUDIO::ResolveAlias(SOUND_BANK** bank, int32_t* sample) {
    if (g_aliasCount == 0) return;
    if (const AUDIO_ALIAS* alias = findAlias(*bank, *sample)) {
        *bank = alias->toBank;
        *sample = alias->toSample;
    }
}

void AUDIO::ClearAliases() {
    g_aliasCount = 0;
}

int32_t AUDIO::GetAliasCount() {
    return g_aliasCount;
}
