// Bank slots, audio.ini, ducking, streams and slow-motion sounds. The sound
// slot table lives in sound_slots.cpp.
#include "game/audio/game_audio.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/files/file.h"
#include "base/memory/hash_table.h"
#include "base/memory/memory_pool.h"
#include "base/sound/library.h"
#include "base/sound/state.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/ini_passed_over.h"
#include "base/text/name_hash.h"
#include "base/text/string_format.h"
#include "game/audio/game_sounds.h"
#include "game/audio/sound_slots.h"
#include "game/core/game_state.h"
#include "game/core/settings.h"
#include "game/entities/entity.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_selection.h"
#include "game/movie/movie.h"
#include "platform/ascii_case.h"

namespace {

// What one of the two background channels was last asked for, and the voice that plays it.
// selectStream compares bankSlot and sample with a new request, so they stay set even when the
// start gave no voice; voice alone tells whether there is something to stop.
struct AUDIO_STREAM_CHANNEL {
    int32_t bankSlot;
    int32_t sample;
    int32_t voice;
};

// Bank slot -1 matches no real slot, so the first request after a channel went idle is seen as a
// change and acted on.
constexpr AUDIO_STREAM_CHANNEL kIdleChannel = {-1, -1, -1};
constexpr int kAmbience = 0;
constexpr int kMusic = 1;
// Indices into slowMotion; the name table in Init stands in this same order.
constexpr int kSlowDown = 0;
constexpr int kSlowAmbience = 1;
constexpr int kSpeedUp = 2;

// The state behind the AUDIO functions. Its address also serves as the identity written into the
// GAMESOUNDs that are filled here.
struct AUDIO_STATE {
    int present;
    int playing;
    int effectVolume;
    int musicVolume;
    // The percentages last sent to the volume groups, after ducking. Update sends new ones only on
    // a difference, so -1, which no setting in 0..100 equals, forces the next update to send them.
    int appliedEffect;
    int appliedMusic;
    // The percentage last sent to any group, whichever that was; the slow-motion volume in Update
    // is worked out from it.
    int lastPercent;
    SOUND_BANK* banks[AUDIO_BANK_SLOTS];
    AUDIO_STREAM_CHANNEL streams[2];
    GAMESOUND slowMotion[3];
    int slowMotionState;
    // One block from the memory pool, owned here. cellTable holds pointers into it, so the two are
    // freed together and the block must not move while the table is in use.
    AUDIO_CELL_RECORD* cells;
    int32_t cellCount;      // records allocated
    int32_t nextRecord;     // the record the next section head takes
    int32_t currentRecord;  // the record of the section being read
    HASHTABLE cellTable;
    uint32_t currentCell;
    // Seconds until a channel may change again. Both channels share it, so a start on one also
    // holds back the other.
    float streamDelay;
    int frontendMusic;  // set once a front-end loop was asked for
};

// The values are positional: a field added to or moved in AUDIO_STATE needs the same change here.
AUDIO_STATE g_audio = {0,       1, 100, 100, -1, -1, 0,    {}, {kIdleChannel, kIdleChannel}, {}, 0,
                       nullptr, 0, 0,   0,   {}, 0,  0.0f, 0};

// The front end's two music loops, the menu's and the pause page's; each looked
// up in "MUSICBANK" on first use and forgotten with the banks.
struct FRONTEND_LOOP {
    const char* name;
    bool looked;
    GAMESOUND sound;
    int32_t voice;
};
// Indexed by the pause argument: 0 is the menu's loop, anything else the pause page's.
FRONTEND_LOOP g_frontendLoops[2] = {{GAME_soundName(GAME_SOUND_EYE4EYE), false, {}, -1},
                                    {GAME_soundName(GAME_SOUND_PAUSELOOP), false, {}, -1}};

// The lookups that found nothing, each named once in the log: a sound that the data or the game
// asks for and no bank holds is otherwise only silence. Kept by the pair's two name hashes; the
// first misses that fill the table are named, and one line says that later ones are not.
struct MISSED_EFFECT {
    uint32_t bank;
    uint32_t sample;
};
constexpr int kMissedEffectSlots = 128;
MISSED_EFFECT g_missedEffects[kMissedEffectSlots];
// Runs to one more than the table holds: 0 to 128 counts the entries, and 129 means that the
// closing line was logged too.
int g_missedEffectCount = 0;

// Measures the name with strlen, so it needs a real string; FindEffect replaces null names with
// empty ones before they get here.
uint32_t exactNameHash(const char* name) {
    return NAMETABLE_hashString(name, static_cast<uint32_t>(std::strlen(name)), 0, 0);
}

// The pair is compared as a whole, so one sample name missing from two banks gives two log lines.
// The search runs over every kept entry, but only for lookups that failed.
void noteMissedEffect(const char* bank, const char* sample, bool bankLoaded) {
    const MISSED_EFFECT miss{exactNameHash(bank), exactNameHash(sample)};
    for (int i = 0; i < g_missedEffectCount; ++i) {
        if (g_missedEffects[i].bank == miss.bank && g_missedEffects[i].sample == miss.sample) return;
    }
    if (g_missedEffectCount > kMissedEffectSlots) return;
    // The table is full at 128. Raising the count to 129 makes the test above return for each
    // later miss, so this line is logged once.
    if (g_missedEffectCount == kMissedEffectSlots) {
        DEBUG_printf("AUDIO > more sounds are missing than are named here\n");
        ++g_missedEffectCount;
        return;
    }
    g_missedEffects[g_missedEffectCount++] = miss;
    if (bankLoaded) {
        DEBUG_printf("AUDIO > the bank \"%s\" has no sound \"%s\": it plays nothing\n", bank, sample);
    } else {
        DEBUG_printf("AUDIO > no bank \"%s\" is loaded: its sound \"%s\" plays nothing\n", bank, sample);
    }
}

// Puts the named bank into a slot, or empties the slot when there is no name or the load gives
// null. The new bank is loaded before the old one is unloaded. Voices are not stopped here: a
// caller that may replace a streamed bank calls stopStreamedVoices first, as LoadSettings does.
void loadSlot(int slot, const char* name, bool resident) {
    SOUND_BANK* bank = nullptr;
    if (name != nullptr && name[0] != '\0') {
        char path[260];
        std::snprintf(path, sizeof(path), "AUDIO/%s", name);
        bank = resident ? SOUND_loadBankInMemory(path) : SOUND_loadBank(path);
    }
    // When the load returns the bank already in the slot, nothing has changed, so the aliases and
    // the loops' lookups stay valid and are kept.
    if (bank != g_audio.banks[slot]) {
        AUDIO::ClearAliases();
        // The loops' sounds were looked up in the banks as they stood: a new bank is looked in
        // again, or a loop would keep a sound of a bank that is gone (or none from before it came).
        for (FRONTEND_LOOP& loop : g_frontendLoops) loop.looked = false;
        if (g_audio.banks[slot] != nullptr) SOUND_unloadBank(g_audio.banks[slot]);
        g_audio.banks[slot] = bank;
    }
}

// Voices that read from an open bank file: they must stop before their bank goes.
void stopStreamedVoices() {
    if (!g_audio.present) return;
    SOUND_stopStreamedVoices();
}

// Going back to idle also forgets the sample, so a later request for the same one starts it again
// instead of being taken as already running.
void stopChannel(int channel) {
    AUDIO_STREAM_CHANNEL& stream = g_audio.streams[channel];
    if (stream.voice >= 0) SOUND_stop(stream.voice, 0);
    stream = kIdleChannel;
}

// Makes a channel play the given sample, and is meant to be called again every frame. A request
// made during the delay is dropped, not queued; the repeat picks it up once the delay has run out.
// A negative sample stops what played and leaves the channel silent.
void selectStream(int channel, int32_t bankSlot, int32_t sample) {
    if (g_audio.streamDelay > 0.0f) return;
    AUDIO_STREAM_CHANNEL& stream = g_audio.streams[channel];
    // Must come before stopChannel: without it the repeated request would restart the stream every
    // time the delay ran out.
    if (stream.bankSlot == bankSlot && stream.sample == sample) return;
    stopChannel(channel);
    SOUND_BANK* bank = g_audio.banks[bankSlot];
    if (!g_audio.playing || bank == nullptr || sample < 0) return;
    // The request is stored even if no voice came back, so a failed start is not tried again until
    // the channel is asked for something else or stopped.
    stream = AUDIO_STREAM_CHANNEL{bankSlot, sample, SOUND_play2D(bank, sample)};
    // Only a real start costs a delay. At 60 updates a second, 1/15 s is about four updates before
    // either channel can change again.
    if (stream.voice >= 0) g_audio.streamDelay = AUDIO_STREAM_CHANGE_DELAY;
}

void applyGroupVolume(int group, int percent) {
    SOUND_setGroupVolumePercent(group, percent);
    g_audio.lastPercent = percent;
}

void stopSlowMotionSound(int which) {
    GAMESOUND& sound = g_audio.slowMotion[which];
    if (sound.voice >= 0) SOUND_stop(sound.voice, 1);
    sound.voice = -1;
}

void playSlowMotionSound(int which) {
    GAMESOUND& sound = g_audio.slowMotion[which];
    if (g_audio.playing && sound.bank != nullptr) AUDIO::PlayHandle2D(&sound);
}

// ---- audio.ini ---------------------------------------------------------------------------

// The file being read and its current head, for messages about refused lines.
struct AudioReading {
    const char* path = "audio.ini";
    const BinifileClass* ini = nullptr;
    char head[64] = {};
    uint32_t defaultLine = 0;  // of the [default] read, 0 before one
    INIFILE_PASSED_OVER passedOver;
} g_audioReading;

unsigned audioReadingLine() {
    return g_audioReading.ini != nullptr ? g_audioReading.ini->line : 0u;
}

// A name the line gives that names nothing leaves the cell without that sound or reverb, as the
// file asks; said, so that a misspelt name is not a silent cell.
void audioSayNoName(const INIFILE_TOKENS* tokens, const char* what) {
    char given[160];
    DEBUG_printf("AUDIO > %s line %u: [%s] %s%s names no %s; the cell has none\n", g_audioReading.path,
                 audioReadingLine(), g_audioReading.head, tokens->tokens[0],
                 INIFILE_valuesText(tokens, given, sizeof given), what);
}

// Chooses the record that the following keys write to. A currentRecord of -1 makes onAudioKey skip
// the lines of a refused section.
void onAudioSection(INIFILE_TOKENS* tokens) {
    const char* head = tokens->tokens[0];
    std::snprintf(g_audioReading.head, sizeof g_audioReading.head, "%s", head);
    const bool isDefault = PLATFORM_compareIgnoringCase(head, "default") == 0;
    const bool named =
        PLATFORM_compareIgnoringCase(head, "cell") == 0 || PLATFORM_compareIgnoringCase(head, "swap") == 0;
    // A misspelt head costs its own cells their sounds, not the level its start.
    if (!isDefault && !named) {
        char given[160];
        DEBUG_printf("AUDIO > %s line %u: [%s%s] is no section of the file (default, cell, swap); it is left out\n",
                     g_audioReading.path, audioReadingLine(), head,
                     tokens->count > 1 ? INIFILE_valuesText(tokens, given, sizeof given) : "");
        g_audio.currentRecord = -1;
        return;
    }
    // Record 0 belongs to [default], wherever it stands: a cell section never takes it, and a
    // second [default] would take a record no cell reads, its lines lost without a word.
    if (isDefault) {
        if (g_audioReading.defaultLine != 0) {
            INIFILE_passOver(&g_audioReading.passedOver, audioReadingLine(),
                             "[default] is given a second time (first at line " +
                                 std::to_string(g_audioReading.defaultLine) + "); it and its lines are passed over");
            g_audio.currentRecord = -1;
            return;
        }
        g_audioReading.defaultLine = audioReadingLine();
        g_audio.currentRecord = 0;
        if (g_audio.nextRecord == 0) g_audio.nextRecord = 1;
        return;
    }
    if (g_audio.nextRecord == 0) g_audio.nextRecord = 1;
    // A section that finds no free record is skipped rather than written past the end of the
    // array.
    if (g_audio.nextRecord >= g_audio.cellCount) {
        g_audio.currentRecord = -1;
        return;
    }
    const int32_t index = g_audio.nextRecord++;
    g_audio.currentRecord = index;
    // The cell starts from the defaults as they stand at this moment. If [default] comes first and
    // sets music, a later cell inherits it; a cell placed before [default] starts from -1 in all
    // three fields and does not gain the defaults afterwards.
    g_audio.cells[index] = g_audio.cells[0];
    if (named) {
        // One head may list several cells, which then share a single record. The key is the hash
        // of the name without regard to case, so the ids given to FindCellRecord must be made the
        // same way.
        for (uint32_t t = 1; t < tokens->count; ++t) {
            HASHTABLE_store(&g_audio.cellTable, STRING_hashNoCase(0, tokens->tokens[t]), &g_audio.cells[index]);
        }
    }
}

// Writes one line into the current record. The bank keys work differently: they fill slots shared
// by the whole level, so they count in record 0 alone and are skipped in a cell's section.
void onAudioKey(INIFILE_TOKENS* tokens) {
    if (g_audio.currentRecord < 0) return;
    AUDIO_CELL_RECORD& record = g_audio.cells[g_audio.currentRecord];
    const char* key = tokens->tokens[0];
    const char* value = INIFILE_getString(0, tokens);
    // A key without its name would clear what the cell took from [default] (or load no bank):
    // refused, the cell keeps what it had.
    if (value == nullptr) {
        for (const char* known : {"misc", "speech", "ambient", "music", "reverb"}) {
            if (PLATFORM_compareIgnoringCase(key, known) != 0) continue;
            DEBUG_printf(
                "AUDIO > %s line %u: [%s] %s (no value) is refused: it takes a name; the cell keeps what it "
                "had\n",
                g_audioReading.path, g_audioReading.ini != nullptr ? g_audioReading.ini->line : 0u, g_audioReading.head,
                key);
            return;
        }
    }
    if (PLATFORM_compareIgnoringCase(key, "misc") == 0) {
        if (g_audio.currentRecord == 0 && g_audio.present) loadSlot(3, value, true);
    } else if (PLATFORM_compareIgnoringCase(key, "speech") == 0) {
        if (g_audio.currentRecord == 0 && g_audio.present) loadSlot(4, value, false);
    } else if (PLATFORM_compareIgnoringCase(key, "ambient") == 0 || PLATFORM_compareIgnoringCase(key, "music") == 0) {
        const bool ambient = PLATFORM_compareIgnoringCase(key, "ambient") == 0;
        SOUND_BANK* bank = g_audio.banks[ambient ? 1 : 2];
        // Slots 1 and 2 are filled by Init and not by this file, so the lookup does not depend on
        // the order of the keys. A name that is not found stores a negative sample over the
        // inherited one, which silences that channel in the cell.
        const int32_t sample = g_audio.present ? SOUND_findSample(bank, value) : -1;
        // Without sound or its bank nothing can be looked up, and nothing plays either way.
        if (sample < 0 && g_audio.present && bank != nullptr) {
            audioSayNoName(tokens, ambient ? "sample of the streams bank" : "sample of the music bank");
        }
        (ambient ? record.ambience : record.music) = sample;
    } else if (PLATFORM_compareIgnoringCase(key, "reverb") == 0) {
        record.reverb = SOUND_findReverbPreset(value);
        if (record.reverb < 0) audioSayNoName(tokens, "reverb preset");
    } else {
        char given[160];
        DEBUG_printf(
            "AUDIO > %s line %u: [%s] %s%s is no key of the file (misc, speech, ambient, music, reverb); it "
            "is passed over\n",
            g_audioReading.path, audioReadingLine(), g_audioReading.head, key,
            INIFILE_valuesText(tokens, given, sizeof given));
    }
}

// Also runs when no audio.ini has been read yet. With cells null, FindCellRecord returns before it
// touches the destroyed table.
void freeCellTable() {
    if (g_audio.cells != nullptr) MEM_freeMemory(g_audio.cells);
    g_audio.cells = nullptr;
    g_audio.cellCount = 0;
    HASHTABLE_destroy(&g_audio.cellTable);
}

// Goes through the file twice: the first pass, without callbacks, gives the section count that
// sizes the array and the table, and the second fills them. The old table must have been freed
// before, because its pointers are overwritten here. If the file cannot be opened, no records
// exist.
void readAudioIni(const char* path) {
    BinifileClass* ini = INIFILE_open(path, 0);
    if (ini == nullptr) return;
    const uint32_t sections = INIFILE_parse(ini, nullptr, nullptr, nullptr);
    // A file that opens with a cell section leaves record 0 to the defaults, so
    // one record more than there are sections.
    g_audio.cellCount = static_cast<int32_t>(sections) + 1;
    g_audio.cells = static_cast<AUDIO_CELL_RECORD*>(
        MEM_allocThreadPool(sizeof(AUDIO_CELL_RECORD) * static_cast<size_t>(g_audio.cellCount)));
    // Has to be set before the parse, since each cell section copies it. The other records hold
    // nothing meaningful until their section is reached.
    g_audio.cells[0] = AUDIO_CELL_RECORD{-1, -1, -1};
    HASHTABLE_init(&g_audio.cellTable, sections * 2u + 2u);
    g_audio.nextRecord = 0;
    g_audio.currentRecord = -1;
    g_audioReading.path = path;
    g_audioReading.ini = ini;
    g_audioReading.passedOver = INIFILE_PASSED_OVER{"AUDIO > ", path, 0, false};
    INIFILE_parseSaying(ini, onAudioSection, onAudioKey, nullptr, &g_audioReading.passedOver);
    // Drops the pointers to the path and the reader before the reader is deleted.
    g_audioReading = AudioReading{};
    INIFILE_close(ini);
    delete ini;
}

}  // namespace

// Opens the sound library, loads the banks that outlast a level and looks up the slow-motion
// sounds. The slots are set to null without unloading, so banks from an earlier Init must have
// gone through UnloadBanks first.
void AUDIO::Init() {
    g_audio.playing = 1;
    for (SOUND_BANK*& bank : g_audio.banks) bank = nullptr;
    const SETTINGS* settings = SETTINGS_get();
    // The library is opened even with audio off; present then keeps the banks from being loaded
    // and the lookups from finding any.
    g_audio.present = settings->audio != 0;
    SOUND_open(AUDIO_POOL_BYTES);
    g_audio.effectVolume = settings->sfxvol;
    g_audio.musicVolume = settings->musicvol;
    g_audio.appliedEffect = -1;
    g_audio.appliedMusic = -1;
    g_audio.streams[kAmbience] = kIdleChannel;
    g_audio.streams[kMusic] = kIdleChannel;
    g_audio.streamDelay = 0.0f;
    g_audio.currentCell = 0;
    if (g_audio.present) {
        loadSlot(0, "GLOBAL_EFFECTS", true);
        loadSlot(1, "STREAMS", false);
        loadSlot(2, "MUSICBANK", false);
        loadSlot(3, "", true);
        loadSlot(4, "", false);
    }
    AUDIOSLOTS_init();
    static const char* const kSlowMotionNames[3] = {GAME_soundName(GAME_SOUND_SLOWDOWN),
                                                    GAME_soundName(GAME_SOUND_SLOWAMBIENCE),
                                                    GAME_soundName(GAME_SOUND_SPEEDUP)};
    for (int i = 0; i < 3; ++i) {
        GAMESOUND& sound = g_audio.slowMotion[i];
        // Keeps a direct pointer to the bank in slot 2, so this must follow the loads above.
        // UnloadBanks clears these entries when that bank goes.
        sound = GAMESOUND{&g_audio, g_audio.banks[2], SOUND_findSample(g_audio.banks[2], kSlowMotionNames[i]), -1};
        // A null bank is the sign for "no such sound", which playSlowMotionSound tests before
        // playing.
        if (sound.sample < 0) sound.bank = nullptr;
    }
    g_audio.slowMotionState = AUDIO_SLOWMO_NONE;
}

// Reads the audio.ini of the current level. For a front-end background level it returns at once,
// and the records already loaded stay. Without the file there are no cell records, and Update then
// leaves streams and reverb alone.
void AUDIO::LoadSettings() {
    if ((LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_FRONTEND_BACKGROUND) != 0) return;
    g_audio.playing = 1;
    // The [default] section may replace the speech bank, which is streamed, so its voices have to
    // end before the file is read.
    stopStreamedVoices();
    g_audio.banks[5] = nullptr;
    freeCellTable();
    char path[300];
    std::snprintf(path, sizeof(path), "%s/audio.ini", LEVEL::Folder());
    if (FILE_exists(path)) readAudioIni(path);
    g_audio.slowMotionState = AUDIO_SLOWMO_NONE;
}

// Ends a level's audio: sounds stop first, then the misc and speech banks that audio.ini brought
// in are unloaded. The three banks named in Init stay loaded for the next level; UnloadBanks is
// what drops those.
void AUDIO::Shutdown() {
    for (int i = 0; i < 3; ++i) stopSlowMotionSound(i);
    g_audio.slowMotionState = AUDIO_SLOWMO_NONE;
    StopAll();
    stopChannel(kAmbience);
    stopChannel(kMusic);
    stopStreamedVoices();
    if (g_audio.banks[4] != nullptr) SOUND_unloadBank(g_audio.banks[4]);
    if (g_audio.banks[3] != nullptr) SOUND_unloadBank(g_audio.banks[3]);
    g_audio.banks[4] = nullptr;
    g_audio.banks[3] = nullptr;
    ClearAliases();
    freeCellTable();
}

// Drops every bank and closes the library. The slow-motion entries and the front-end loops are
// cleared as well, since they would otherwise keep pointers to unloaded banks and the numbers of
// voices that are gone.
void AUDIO::UnloadBanks() {
    AUDIOSLOTS_release();
    ClearAliases();
    if (SOUND_isOpen()) {
        SOUND_lock();
        for (SOUND_BANK*& bank : g_audio.banks) {
            if (bank != nullptr) SOUND_unloadBank(bank);
            bank = nullptr;
        }
        SOUND_unlock();
    }
    for (GAMESOUND& sound : g_audio.slowMotion) sound = GAMESOUND{&g_audio, nullptr, -1, -1};
    for (FRONTEND_LOOP& loop : g_frontendLoops) {
        loop.looked = false;
        loop.voice = -1;
    }
    g_audio.frontendMusic = 0;
    SOUND_close();
}

// Runs once a frame in a fixed order: the stream delay and the volumes first, which the front end
// needs too, then the expiry of slots, slow motion, and last the current cell's reverb and
// streams. Each early return leaves the later steps untouched for that frame.
void AUDIO::Update(float dt) {
    if (g_audio.streamDelay > 0.0f) g_audio.streamDelay -= dt;

    int effect = g_audio.effectVolume;
    int music = g_audio.musicVolume;
    // Ducking changes only these local values, so the settings survive and the full volumes return
    // by themselves once speech ends. With both settings at 80, effects drop to 40 and music to
    // 28; the divisions round down, so 75 gives 37 and 26. With effects at 0 the speech is silent
    // too, and music is not lowered for it.
    if (!GAME_STATE.paused && SOUND_isGroupPlaying(AUDIO_GROUP_SPEECH)) {
        applyGroupVolume(AUDIO_GROUP_SPEECH, effect);
        if (effect != 0) {
            effect = effect * 50 / 100;
            music = music * 35 / 100;
        }
    }
    if (effect != g_audio.appliedEffect) {
        for (int group : {5, 0, 2}) applyGroupVolume(group, effect);
        g_audio.appliedEffect = effect;
    }
    if (music != g_audio.appliedMusic) {
        for (int group : {1, 3}) applyGroupVolume(group, music);
        g_audio.appliedMusic = music;
    }

    if ((LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_FRONTEND_BACKGROUND) != 0) return;

    AUDIOSLOTS_expire();

    if (GAME_STATE.slowMotion != 0) {
        if (g_audio.present) {
            // Gives 0 at 64 percent, 3600 at 100 and -1400 at 50. Because the applied volumes are
            // forgotten below, every further slow-motion update first sends all groups their
            // percentages, music last; from the second one on, the percentage used here is
            // therefore the music volume.
            const int32_t offset = 100 * (g_audio.lastPercent - 64);
            SOUND_setGroupVolume(offset, 3);
            SOUND_setGroupVolume(offset, 2);
        }
        // After slow motion the volumes are applied afresh.
        g_audio.appliedEffect = -1;
        g_audio.appliedMusic = -1;
        return;
    }
    // Slow motion may be over in the game while its sounds have not been told to end; the streams
    // stay off until the state is back to none.
    if (g_audio.slowMotionState != AUDIO_SLOWMO_NONE) return;
    // Stopping leaves both channels idle, so the cell's streams are started anew by the updates
    // after the movie.
    if (MOVIE_isPlaying()) {
        stopChannel(kAmbience);
        stopChannel(kMusic);
        return;
    }
    if (g_audio.cells == nullptr || g_audio.currentCell == 0) return;
    const AUDIO_CELL_RECORD* record = FindCellRecord(g_audio.currentCell);
    SOUND_setReverbPreset(record->reverb);
    // Ambience is asked for first. If a new cell changes both, ambience starts now and its delay
    // blocks the music, which follows about 1/15 s later.
    if (g_audio.banks[1] != nullptr && g_audio.banks[2] != nullptr) {
        selectStream(kAmbience, 1, record->ambience);
        selectStream(kMusic, 2, record->music);
    }
}

void AUDIO::SetPlaying(int on) {
    g_audio.playing = on;
}

int AUDIO::IsPlaying() {
    return g_audio.playing;
}

void AUDIO::SetCurrentCell(uint32_t cellNameId) {
    g_audio.currentCell = cellNameId;
}

uint32_t AUDIO::CurrentCell() {
    return g_audio.currentCell;
}

// Moves between the slow-motion sounds. The caller can repeat a state each frame: a sound that
// still plays is not started a second time.
void AUDIO::SetSlowMotionState(int state) {
    switch (state) {
        case AUDIO_SLOWMO_SLOWING:
            stopChannel(kAmbience);
            stopChannel(kMusic);
            if (!IsHandlePlaying(&g_audio.slowMotion[kSlowDown])) playSlowMotionSound(kSlowDown);
            g_audio.slowMotionState = AUDIO_SLOWMO_SLOWING;
            break;
        case AUDIO_SLOWMO_SLOWED:
            // The slowed state is reached only from slowing, and only after the slow-down sound
            // has ended. Until then the request has no effect, so it must be repeated for the
            // ambience to follow.
            if (g_audio.slowMotionState != AUDIO_SLOWMO_SLOWING) break;
            if (IsHandlePlaying(&g_audio.slowMotion[kSlowDown])) break;
            if (!IsHandlePlaying(&g_audio.slowMotion[kSlowAmbience])) playSlowMotionSound(kSlowAmbience);
            g_audio.slowMotionState = AUDIO_SLOWMO_SLOWED;
            break;
        case AUDIO_SLOWMO_SPEEDING_UP:
            stopSlowMotionSound(kSlowDown);
            stopSlowMotionSound(kSlowAmbience);
            if (!IsHandlePlaying(&g_audio.slowMotion[kSpeedUp])) playSlowMotionSound(kSpeedUp);
            // Stored as none, not as speeding up, so Update may bring the cell's streams back
            // while the speed-up sound is still playing.
            g_audio.slowMotionState = AUDIO_SLOWMO_NONE;
            break;
        default:
            for (int i = 0; i < 3; ++i) stopSlowMotionSound(i);
            g_audio.slowMotionState = state;
            break;
    }
}

int AUDIO::GetSlowMotionState() {
    return g_audio.slowMotionState;
}

void AUDIO::FindEffect(const char* bank, const char* sample, GAMESOUND* ref) {
    FindEffectQuietly(bank, sample, ref);
    if (ref->bank == nullptr && g_audio.present && SOUND_isOpen()) {
        noteMissedEffect(bank != nullptr ? bank : "", sample != nullptr ? sample : "", SOUND_findBank(bank) != nullptr);
    }
}

// Leaves ref with both a bank and a sample, or with a null bank, so callers need test only the
// bank. The voice is reset without being stopped: a ref whose sound should end must be stopped
// before it is filled again.
void AUDIO::FindEffectQuietly(const char* bank, const char* sample, GAMESOUND* ref) {
    ref->identity = &g_audio;
    ref->bank = g_audio.present ? SOUND_findBank(bank) : nullptr;
    ref->sample = SOUND_findSample(ref->bank, sample);
    ref->voice = -1;
    if (ref->sample < 0) ref->bank = nullptr;
}

void AUDIO::ReportMissingEffect(const char* bank, const char* sample) {
    GAMESOUND ref;
    FindEffect(bank, sample, &ref);
}

void AUDIO::FindMaterialEffect(GAMESOUND* ref, const char* bank, const char* sample) {
    FindEffect(bank, sample, ref);
}

// Starts no voice: it fills ref, and the caller plays it. The names are upper-cased in local
// copies because the lookup compares the exact spelling; the buffers limit each name to 127
// characters.
void AUDIO::PlaySpeech(const char* bank, const char* sample, GAMESOUND* ref) {
    char bankName[128];
    char sampleName[128];
    STRING_copyBounded(sizeof(bankName), bankName, bank != nullptr ? bank : "");
    STRING_copyBounded(sizeof(sampleName), sampleName, sample != nullptr ? sample : "");
    STRING_toUpper(bankName);
    STRING_toUpper(sampleName);
    FindEffect(bankName, sampleName, ref);
}

// The alias is resolved on local copies at each play. An alias added after the lookup therefore
// takes effect, and ref still names its own sound once the aliases are cleared. The voice is
// returned but not stored in ref.
int32_t AUDIO::PlayHandleAt(GAMESOUND* ref, const float* position) {
    if (!g_audio.playing || ref->bank == nullptr) return -1;
    SOUND_BANK* bank = ref->bank;
    int32_t sample = ref->sample;
    ResolveAlias(&bank, &sample);
    return SOUND_play(position, bank, sample, 0);
}

int32_t AUDIO::PlayHandleAtPosition(GAMESOUND* ref, const float* position) {
    return PlayHandleAt(ref, position);
}

int32_t AUDIO::PlayHandleStoreVoice(GAMESOUND* ref, const float* position) {
    ref->voice = PlayHandleAt(ref, position);
    return ref->voice;
}

// For an entity that is null or being deleted, ref keeps the voice it had, so a sound started
// earlier can still be followed or stopped. Otherwise the new voice replaces it, even when it is
// -1.
void AUDIO::PlayHandleAtEntity(GAMESOUND* ref, ENTITY* entity) {
    const int32_t voice = PlayHandleAtEntityVoice(ref, entity);
    if (entity != nullptr && (entity->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) == 0) {
        ref->voice = voice;
    }
}

int32_t AUDIO::PlayHandleAtEntityVoice(GAMESOUND* ref, ENTITY* entity) {
    if (entity == nullptr || (entity->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0) {
        return -1;
    }
    VEC3 position;
    entity->GetPosition(&position);
    const float at[3] = {position.x, position.y, position.z};
    return PlayHandleAt(ref, at);
}

void AUDIO::PlayHandle2D(GAMESOUND* ref) {
    SOUND_BANK* bank = ref->bank;
    int32_t sample = ref->sample;
    ResolveAlias(&bank, &sample);
    ref->voice = (g_audio.playing && bank != nullptr) ? SOUND_play2D(bank, sample) : -1;
}

// Also forgets a voice that has ended, so that a later stop does not act on its old number.
int AUDIO::IsHandlePlaying(GAMESOUND* ref) {
    if (ref->voice >= 0 && SOUND_isPlaying(ref->voice)) return 1;
    ref->voice = -1;
    return 0;
}

int32_t AUDIO::PlayEffectOnEntity(const char* bank, const char* sample, ENTITY* entity) {
    GAMESOUND ref;
    FindEffect(bank, sample, &ref);
    return PlayHandleAtEntityVoice(&ref, entity);
}

int32_t AUDIO::PlayEffect2D(const char* bank, const char* sample) {
    GAMESOUND ref;
    FindEffect(bank, sample, &ref);
    if (!g_audio.playing || ref.bank == nullptr) return -1;
    ResolveAlias(&ref.bank, &ref.sample);
    return SOUND_play2D(ref.bank, ref.sample);
}

int32_t AUDIO::PlayEffectAt(const char* bank, const char* sample, const float* position) {
    GAMESOUND ref;
    FindEffect(bank, sample, &ref);
    return PlayHandleAt(&ref, position);
}

// Pausing keeps the channel's request and voice, so selectStream still finds them matching and
// starts nothing new. StopGroups resets the channel instead, and a later Update can start the
// stream from new.
void AUDIO::SetBackgroundLoops(int ambience, int music) {
    const int on[2] = {ambience, music};
    for (int channel = 0; channel < 2; ++channel) {
        const int32_t voice = g_audio.streams[channel].voice;
        if (voice < 0) continue;
        if (on[channel]) {
            SOUND_resumeVoice(voice);
        } else {
            SOUND_pauseVoice(voice);
        }
    }
}

void AUDIO::StopGroups(int ambience, int music, int effects, int streamed) {
    if (ambience) stopChannel(kAmbience);
    if (music) stopChannel(kMusic);
    if (effects) StopAll();
    if (streamed) stopStreamedVoices();
}

SOUND_BANK* AUDIO::GetBank(int slot) {
    return slot >= 0 && slot < AUDIO_BANK_SLOTS ? g_audio.banks[slot] : nullptr;
}

// A cell without a section of its own gets the default record, so null means that no audio.ini is
// loaded. The pointer is good until the records are freed by LoadSettings or Shutdown.
const AUDIO_CELL_RECORD* AUDIO::FindCellRecord(uint32_t cellNameId) {
    if (g_audio.cells == nullptr) return nullptr;
    auto* record = static_cast<const AUDIO_CELL_RECORD*>(HASHTABLE_find(&g_audio.cellTable, cellNameId));
    return record != nullptr ? record : &g_audio.cells[0];
}

int32_t AUDIO::GetCellRecordCount() {
    return g_audio.cellCount;
}

// The channel is not checked here or in GetStreamSample: it must be 0 or 1.
int32_t AUDIO::GetStreamVoice(int channel) {
    return g_audio.streams[channel].voice;
}

int32_t AUDIO::GetStreamSample(int channel) {
    return g_audio.streams[channel].sample;
}

float AUDIO::GetStreamChangeDelay() {
    return g_audio.streamDelay;
}

int32_t AUDIO::GetEffectVolume() {
    return g_audio.effectVolume;
}

void AUDIO::SetVolumes(int32_t effect, int32_t music) {
    g_audio.effectVolume = effect;
    g_audio.musicVolume = music;
}

int32_t AUDIO::GetAppliedEffectVolume() {
    return g_audio.appliedEffect;
}

int32_t AUDIO::GetAppliedMusicVolume() {
    return g_audio.appliedMusic;
}

const GAMESOUND* AUDIO::GetSlowMotionSound(int which) {
    return which >= 0 && which < 3 ? &g_audio.slowMotion[which] : nullptr;
}

// Looks the sound up once and remembers even a failed lookup, until a bank changes. A call while
// the loop still plays changes nothing, so it can be repeated every frame. The request is noted
// even if the sound is missing.
void MUSIC_playFrontendLoop(int pause) {
    FRONTEND_LOOP& loop = g_frontendLoops[pause != 0 ? 1 : 0];
    if (!loop.looked) {
        AUDIO::FindEffect("MUSICBANK", loop.name, &loop.sound);
        loop.looked = true;
    }
    if (loop.voice >= 0 && SOUND_isPlaying(loop.voice) != 0) return;
    g_audio.frontendMusic = 1;
    if (loop.sound.bank != nullptr) loop.voice = SOUND_play2D(loop.sound.bank, loop.sound.sample);
}

// A voice that has already ended is just forgotten, without a stop call.
void MUSIC_stopFrontendLoops() {
    for (FRONTEND_LOOP& loop : g_frontendLoops) {
        if (loop.voice < 0) continue;
        if (SOUND_isPlaying(loop.voice) != 0) SOUND_stop(loop.voice, 1);
        loop.voice = -1;
    }
}

int MUSIC_frontendMusicAsked() {
    return g_audio.frontendMusic;
}

void MUSIC_clearFrontendMusicAsked() {
    g_audio.frontendMusic = 0;
}

int32_t MUSIC_frontendLoopVoice(int pause) {
    return g_frontendLoops[pause != 0 ? 1 : 0].voice;
}
