// Texture projectors: up to ten of the engine's projector lights that the level animates. A
// "projector" section names one and gives it an enable state, a pulsing brightness ("fade"), a
// procedural transform ("transform") and furniture whose own transforms keep step with it
// ("sync"). The table is updated every frame.
//
// Main thread only (the sections are read by the level loader while nothing else runs).
#pragma once

#include <cstdint>

#include "game/entities/oscillator.h"

struct INIFILE_TOKENS;
struct LEVEL_SETUP;
struct LM_LIGHT;

constexpr int PROJECTOR_ENTRIES = 10;
constexpr int PROJECTOR_NAME_SIZE = 32;
constexpr int PROJECTOR_SYNCS = 4;

constexpr uint32_t PROJECTOR_ENABLED = 1u << 1;
constexpr uint32_t PROJECTOR_FADING = 1u << 2;

struct PROJECTOR_ENTRY {
    char name[PROJECTOR_NAME_SIZE];  // cut to the field; the id below is the whole name's
    uint32_t nameId;
    LM_LIGHT* projector;  // the engine projector of that name, or null
    uint32_t flags;
    float baseColour[3];  // the projector's colour when the entry was bound
    float fadeTime;
    float fadePeriod;
    float fadeAmplitude;
    float fadeBase;
    int32_t syncCount;
    uint32_t syncNames[PROJECTOR_SYNCS];
    OSCILLATOR oscillator;  // drives the projector's matrix
};

// The table as the game starts: every entry cleared, its oscillator about the identity.
void PROJECTOR_initTable();
// At level load: the table emptied and the "projector" section registered.
void PROJECTOR_register(LEVEL_SETUP* setup);
void PROJECTOR_keyHandler(int sectionBegins, INIFILE_TOKENS* tokens);
void PROJECTOR_updateAll(float dt);
// Binds the entry to the engine projector of its name (copying its colour and matrix) when it
// holds another or none, or lets it go when the projector is gone. Every update binds them all
// first.
void PROJECTOR_bindTarget(PROJECTOR_ENTRY* entry);
void PROJECTOR_bindAll();
// Switches the first entry whose projector has that name id on or off.
void PROJECTOR_enable(uint32_t nameId, int on);
void PROJECTOR_enableByName(const char* name, int on);

int32_t PROJECTOR_count();
PROJECTOR_ENTRY* PROJECTOR_entry(int32_t index);
