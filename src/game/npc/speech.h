// NPC speech lines: each level's speech file lists, per speaker and per kind of situation, the
// lines an NPC may say. The table spaces lines out with a global gap and a repeat delay that
// grows while one speaker keeps talking, and rotates through each speaker's lines of a kind from
// a random start.
//
// The file: sections headed by two words select a kind (the words of the heads are the game's
// vocabulary, "[logic whimper]" to "[attached playernothit]"); every line under one is
// "<speaker> <unread word> <sample>", its sample in the "SPEECH" bank. A speaker's lines of one
// kind are one run of consecutive lines (a later run replaces an earlier one). At most 8
// speakers.
//
// Main thread (loaded on the level loader thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/sound/game_sound.h"

constexpr int32_t SPEECH_KINDS = 16;
constexpr int32_t SPEECH_SPEAKERS = 8;
constexpr float SPEECH_GAP_SECONDS = 3.0f;
constexpr float SPEECH_START_GAP_SECONDS = 2.0f;

struct SPEECH_SPEAKER {
    uint32_t nameId;
    int16_t first[SPEECH_KINDS];
    int16_t count[SPEECH_KINDS];
    int16_t next[SPEECH_KINDS];
};

struct SPEECH_TABLE {
    int32_t speakerCount;
    SPEECH_SPEAKER speakers[SPEECH_SPEAKERS];
    int32_t lineCount;
    GAMESOUND* lines;
    float gapTimer;
    float repeatTimer;
    int32_t currentKind;
    int32_t currentSpeaker;
    float gapLength;
    float repeatDelay;
    uint32_t lastSpeaker;
};

// The level's table.
SPEECH_TABLE* SPEECH_table();

// Reads the file of the level's "speech" folder ("<folder>\<level name>"); without one the
// table stays empty.
void SPEECH_load();
// Parses speech text into a table (cleared first). `what` names it in messages (a ninth speaker
// is ignored with a message).
void SPEECH_parse(SPEECH_TABLE* table, const char* text, size_t size, const char* what);
// Frees the lines and clears the counts.
void SPEECH_free(SPEECH_TABLE* table = SPEECH_table());
// Once a frame: the gap runs out first, then the repeat delay.
void SPEECH_updateTimers(float dt, SPEECH_TABLE* table = SPEECH_table());
// The sound of the speaker's next line of a kind, or null (timers running unless forced, no
// living player1, no such speaker or line, a line without a bank).
GAMESOUND* SPEECH_pickLine(SPEECH_TABLE* table, uint32_t speaker, int32_t kind, int force);
// Kind A's next line becomes kind B's next line when that is one of kind A's: 1, else 0.
int SPEECH_matchLine(SPEECH_TABLE* table, uint32_t speaker, int32_t kindA, int32_t kindB);
