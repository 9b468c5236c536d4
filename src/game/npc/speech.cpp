/*
 * Turns a level's speech text into a table of sounds and picks the next one a speaker may say. The
 * text is read twice: the first pass counts the lines and notes where the runs of each speaker
 * lie, the second fills an array allocated to that count, so both passes must number the lines
 * alike. SPEECH_pickLine then tests the timers that SPEECH_updateTimers counts down, steps the
 * speaker's index and starts the timers again. The parse handlers keep their progress in one
 * global record, so two parses must not overlap.
 */
#include "game/npc/speech.h"

#include <cstdio>
#include <new>

#include "base/maths/random.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/player/player.h"

namespace {

constexpr const char* kSpeechBank = "SPEECH";

struct SpeechHead {
    uint32_t first;
    uint32_t second;
};
// The position of a pair is its kind number: moving a row would change which lines the callers'
// kind numbers select.
constexpr SpeechHead kSpeechHeads[SPEECH_KINDS] = {
    {NAMEID("logic"), NAMEID("whimper")},      {NAMEID("logic"), NAMEID("covershoot")},
    {NAMEID("logic"), NAMEID("shot")},         {NAMEID("logic"), NAMEID("doubletap")},
    {NAMEID("player"), NAMEID("doubletap")},   {NAMEID("event"), NAMEID("seeenemy")},
    {NAMEID("event"), NAMEID("seegrenade")},   {NAMEID("event"), NAMEID("seecorpse")},
    {NAMEID("event"), NAMEID("hearnoise")},    {NAMEID("event"), NAMEID("hearexplosion")},
    {NAMEID("group"), NAMEID("shot")},         {NAMEID("group"), NAMEID("death")},
    {NAMEID("group"), NAMEID("lostenemy")},    {NAMEID("group"), NAMEID("changecover")},
    {NAMEID("attached"), NAMEID("lostenemy")}, {NAMEID("attached"), NAMEID("playernothit")},
};

SPEECH_TABLE g_speech{};

// The parse's state: the handlers are plain functions.
struct SpeechParse {
    SPEECH_TABLE* table;
    const char* what;
    // Lines read so far in this pass, those outside a known section included, which makes it the
    // index into the table's lines.
    int32_t line;
    // 0 right after a section head, so that the next line starts a new run.
    uint32_t previousSpeaker;
    bool warned;
};
SpeechParse g_speechParse{};

int32_t speakerRow(SPEECH_TABLE* table, uint32_t nameId) {
    for (int32_t i = 0; i < table->speakerCount; ++i) {
        if (table->speakers[i].nameId == nameId) return i;
    }
    return -1;
}

void speechSection(INIFILE_TOKENS* tokens) {
    SPEECH_TABLE* table = g_speechParse.table;
    table->currentKind = -1;
    // A speaker may end one section and open the next. Without this reset the new kind's run would
    // not be seen to start and its first index would stay 0.
    g_speechParse.previousSpeaker = 0;
    if (tokens->count < 2) return;
    const uint32_t first = NAMEHASH_fromString(tokens->tokens[0]);
    const uint32_t second = NAMEHASH_fromString(tokens->tokens[1]);
    for (int32_t kind = 0; kind < SPEECH_KINDS; ++kind) {
        if (kSpeechHeads[kind].first == first && kSpeechHeads[kind].second == second) table->currentKind = kind;
    }
}

void speechCountLine(INIFILE_TOKENS* tokens) {
    SPEECH_TABLE* table = g_speechParse.table;
    // The number is taken before any return, because the fill pass numbers the skipped lines too.
    const int32_t index = g_speechParse.line++;
    const int32_t kind = table->currentKind;
    if (kind < 0 || tokens->count < 1) return;
    const uint32_t speaker = NAMEHASH_fromString(tokens->tokens[0]);
    int32_t row = table->currentSpeaker;
    if (row < 0 || table->speakers[row].nameId != speaker) row = speakerRow(table, speaker);
    if (row < 0) {
        if (table->speakerCount >= SPEECH_SPEAKERS) {
            if (!g_speechParse.warned) {
                std::fprintf(stderr, "SPEECH > %s: more than %d speakers; \"%s\" and later ones are ignored\n",
                             g_speechParse.what, SPEECH_SPEAKERS, tokens->tokens[0]);
                g_speechParse.warned = true;
            }
            return;
        }
        row = table->speakerCount++;
        table->speakers[row] = SPEECH_SPEAKER{};
        table->speakers[row].nameId = speaker;
    }
    table->currentSpeaker = row;
    SPEECH_SPEAKER& s = table->speakers[row];
    if (speaker != g_speechParse.previousSpeaker) {
        s.first[kind] = static_cast<int16_t>(index);
        s.count[kind] = 0;
    }
    g_speechParse.previousSpeaker = speaker;
    s.count[kind] = static_cast<int16_t>(s.count[kind] + 1);
}

void speechFillLine(INIFILE_TOKENS* tokens) {
    SPEECH_TABLE* table = g_speechParse.table;
    const int32_t index = g_speechParse.line++;
    if (index >= table->lineCount) return;
    AUDIO::PlaySpeech(kSpeechBank, tokens->count >= 3 ? tokens->tokens[2] : "", &table->lines[index]);
}

// Sets the line number back to zero for a pass. The warned flag is carried over, since
// SPEECH_parse clears it once for both passes.
void speechRestart(SPEECH_TABLE* table, const char* what) {
    g_speechParse = SpeechParse{table, what, 0, 0, g_speechParse.warned};
    table->currentKind = -1;
    table->currentSpeaker = -1;
}

}  // namespace

SPEECH_TABLE* SPEECH_table() {
    return &g_speech;
}

void SPEECH_free(SPEECH_TABLE* table) {
    delete[] table->lines;
    table->lines = nullptr;
    table->lineCount = 0;
    table->speakerCount = 0;
}

void SPEECH_parse(SPEECH_TABLE* table, const char* text, size_t size, const char* what) {
    // Freed before the assignment below, which would overwrite the only pointer to the old lines.
    SPEECH_free(table);
    *table = SPEECH_TABLE{};
    table->gapTimer = SPEECH_START_GAP_SECONDS;
    g_speechParse.warned = false;
    BinifileClass* ini = INIFILE_openMemory(text, size);
    if (ini == nullptr) return;
    speechRestart(table, what);
    INIFILE_parse(ini, speechSection, speechCountLine, nullptr);
    const int32_t total = g_speechParse.line;
    table->lines = new (std::nothrow) GAMESOUND[total > 0 ? total : 1];
    // When the allocation fails lineCount stays 0, and SPEECH_pickLine then turns down every index
    // although the speakers are known.
    if (table->lines != nullptr) {
        table->lineCount = total;
        for (int32_t i = 0; i < total; ++i) GAMESOUND_init(&table->lines[i]);
        speechRestart(table, what);
        INIFILE_parse(ini, nullptr, speechFillLine, nullptr);
    }
    INIFILE_close(ini);
    delete ini;
    table->currentKind = -1;
    table->currentSpeaker = -1;
    table->gapLength = SPEECH_GAP_SECONDS;
    table->repeatDelay = 0.0f;
    table->lastSpeaker = 0;
    for (int32_t row = 0; row < table->speakerCount; ++row) {
        SPEECH_SPEAKER& s = table->speakers[row];
        for (int32_t kind = 0; kind < SPEECH_KINDS; ++kind) {
            // Runs of none or one keep index 0, which also keeps the modulo from a zero divisor. A
            // run of 3 starts at 0, 1 or 2.
            if (s.count[kind] > 1)
                s.next[kind] = static_cast<int16_t>(RAND_next() % static_cast<uint32_t>(s.count[kind]));
        }
    }
}

void SPEECH_load() {
    // The old table goes before the early returns, so a level without a speech file does not speak
    // the last level's lines.
    SPEECH_free(&g_speech);
    g_speech = SPEECH_TABLE{};
    g_speech.gapTimer = SPEECH_START_GAP_SECONDS;
    // The front end's background level reads no audio settings, so the speech bank its lines
    // name is not loaded: its characters say nothing to a player who is not there.
    if ((LEVEL_FLAGS.load(std::memory_order_acquire) & LEVEL_FLAG_FRONTEND_BACKGROUND) != 0) return;
    LEVEL_SETUP* setup = LEVEL::CurrentSetup();
    const char* folder = setup != nullptr ? LEVEL::GetFolder(setup, LEVEL_LIST_FOLDERS, "speech", 0) : nullptr;
    if (folder == nullptr) return;
    char path[LEVEL_FOLDER_PATH_SIZE * 2];
    std::snprintf(path, sizeof path, "%s\\%s", folder, LEVEL::SetupName());
    BinifileClass* ini = INIFILE_open(path, 0);
    if (ini == nullptr) return;
    if (ini->text != nullptr) SPEECH_parse(&g_speech, ini->text, ini->textSize, path);
    INIFILE_close(ini);
    delete ini;
}

// The repeat timer stands still while the gap runs. With 3 seconds in both, another speaker waits
// about 3 seconds and the same one about 6.
void SPEECH_updateTimers(float dt, SPEECH_TABLE* table) {
    if (table->gapTimer > 0.0f) {
        table->gapTimer -= dt;
    } else if (table->repeatTimer > 0.0f) {
        table->repeatTimer -= dt;
    }
}

GAMESOUND* SPEECH_pickLine(SPEECH_TABLE* table, uint32_t speaker, int32_t kind, int force) {
    if (force == 0) {
        if (table->gapTimer > 0.0f) return nullptr;
        if (table->repeatTimer > 0.0f && speaker == table->lastSpeaker) return nullptr;
    }
    const PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || player->health <= 0.0f || PLAYER::IsDead() != 0) return nullptr;
    const int32_t row = speakerRow(table, speaker);
    if (row < 0 || kind < 0 || kind >= SPEECH_KINDS) return nullptr;
    SPEECH_SPEAKER& s = table->speakers[row];
    if (s.count[kind] <= 0) return nullptr;
    const int32_t line = s.first[kind] + s.next[kind];
    s.next[kind] = static_cast<int16_t>(s.next[kind] + 1 >= s.count[kind] ? 0 : s.next[kind] + 1);
    if (line < 0 || line >= table->lineCount || table->lines[line].bank == nullptr) return nullptr;
    if (speaker == table->lastSpeaker) {
        // With a gap of 3 seconds the delays of one speaker's successive lines are 0, 3 and 6. A
        // line from someone else sets the delay back to 0.
        table->repeatDelay = table->gapLength + table->repeatDelay;
    } else {
        table->repeatDelay = 0.0f;
        table->lastSpeaker = speaker;
    }
    table->gapTimer = table->gapLength;
    table->repeatTimer = table->repeatDelay;
    return &table->lines[line];
}

int SPEECH_matchLine(SPEECH_TABLE* table, uint32_t speaker, int32_t kindA, int32_t kindB) {
    const int32_t row = speakerRow(table, speaker);
    if (row < 0 || kindA < 0 || kindA >= SPEECH_KINDS || kindB < 0 || kindB >= SPEECH_KINDS) return 0;
    SPEECH_SPEAKER& s = table->speakers[row];
    // Both indices count from the start of their own run. Index 2 of kind B fits a run of 3 lines
    // in kind A but not one of 2, and an empty kind A takes none.
    if (s.next[kindB] >= s.count[kindA]) return 0;
    s.next[kindA] = s.next[kindB];
    return 1;
}
