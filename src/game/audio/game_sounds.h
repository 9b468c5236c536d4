// The sounds the game plays by names of its own, which no data file names: each with the bank it
// is looked up in. Every place that plays one takes its name from this table, so the table alone
// says which sounds a data tree must hold for the game itself.
#pragma once

enum GAME_SOUND : int {
    // The global effects: the door, the characters' deaths, hurts and coughs, the corpses' falls,
    // fire and last groan, the blows, the player's reloads, throws, grunts and death, a box or
    // weapon taken (RELOAD), the ricochets and blood splashes, and the interface's clicks.
    GAME_SOUND_DOOROPEN,
    GAME_SOUND_QUICK_DEATH1,
    GAME_SOUND_QUICK_DEATH2,
    GAME_SOUND_QUICK_DEATH3,
    GAME_SOUND_QUICK_DEATH4,
    GAME_SOUND_FEM_DEATH,
    GAME_SOUND_BULLETHITFLESH,
    GAME_SOUND_BULLETHITFLESH2,
    GAME_SOUND_BULLETHITFLESH3,
    GAME_SOUND_COUGH1,
    GAME_SOUND_COUGH2,
    GAME_SOUND_COUGH1_F,
    GAME_SOUND_COUGH2_F,
    GAME_SOUND_BODYFALL,
    GAME_SOUND_FIRECRACKLE,
    GAME_SOUND_M2_VOCAL_GUTS,
    GAME_SOUND_PUNCH,
    GAME_SOUND_HEADBUTT,
    GAME_SOUND_STAMP,
    GAME_SOUND_MOSSBERG_RELOAD,
    GAME_SOUND_THROW_SLOW,
    GAME_SOUND_M1_VOCAL_ATTACK,
    GAME_SOUND_M1_VOCAL_GUTS,
    GAME_SOUND_FATAL,
    GAME_SOUND_RELOAD,
    GAME_SOUND_RICOCHET1,
    GAME_SOUND_SPLATTER,
    GAME_SOUND_SPLATTER2,
    GAME_SOUND_GREN_FLOOR,
    GAME_SOUND_EMPTY_CLICK,
    GAME_SOUND_BULLETHITCERAMIC2,
    // The music bank: the slow-motion sounds and the front end's two loops.
    GAME_SOUND_SLOWDOWN,
    GAME_SOUND_SLOWAMBIENCE,
    GAME_SOUND_SPEEDUP,
    GAME_SOUND_EYE4EYE,
    GAME_SOUND_PAUSELOOP,
    // The level's misc bank: the splash of the player stepping into water.
    GAME_SOUND_M26_WATER_DROP,
    GAME_SOUND_COUNT
};

struct GAME_SOUND_NAME {
    const char* bank;
    const char* name;
};

inline constexpr GAME_SOUND_NAME GAME_SOUNDS[GAME_SOUND_COUNT] = {
    {"GLOBAL_EFFECTS", "DOOROPEN"},
    {"GLOBAL_EFFECTS", "QUICK_DEATH1"},
    {"GLOBAL_EFFECTS", "QUICK_DEATH2"},
    {"GLOBAL_EFFECTS", "QUICK_DEATH3"},
    {"GLOBAL_EFFECTS", "QUICK_DEATH4"},
    {"GLOBAL_EFFECTS", "FEM_DEATH"},
    {"GLOBAL_EFFECTS", "BULLETHITFLESH"},
    {"GLOBAL_EFFECTS", "BULLETHITFLESH2"},
    {"GLOBAL_EFFECTS", "BULLETHITFLESH3"},
    {"GLOBAL_EFFECTS", "COUGH1"},
    {"GLOBAL_EFFECTS", "COUGH2"},
    {"GLOBAL_EFFECTS", "COUGH1_F"},
    {"GLOBAL_EFFECTS", "COUGH2_F"},
    {"GLOBAL_EFFECTS", "BODYFALL"},
    {"GLOBAL_EFFECTS", "FIRECRACKLE"},
    {"GLOBAL_EFFECTS", "M2_VOCAL_GUTS"},
    {"GLOBAL_EFFECTS", "PUNCH"},
    {"GLOBAL_EFFECTS", "HEADBUTT"},
    {"GLOBAL_EFFECTS", "STAMP"},
    {"GLOBAL_EFFECTS", "MOSSBERG_RELOAD"},
    {"GLOBAL_EFFECTS", "THROW_SLOW"},
    {"GLOBAL_EFFECTS", "M1_VOCAL_ATTACK"},
    {"GLOBAL_EFFECTS", "M1_VOCAL_GUTS"},
    {"GLOBAL_EFFECTS", "FATAL"},
    {"GLOBAL_EFFECTS", "RELOAD"},
    {"GLOBAL_EFFECTS", "RICOCHET1"},
    {"GLOBAL_EFFECTS", "SPLATTER"},
    {"GLOBAL_EFFECTS", "SPLATTER2"},
    {"GLOBAL_EFFECTS", "GREN_FLOOR"},
    {"GLOBAL_EFFECTS", "EMPTY_CLICK"},
    {"GLOBAL_EFFECTS", "BULLETHITCERAMIC2"},
    {"MUSICBANK", "SLOWDOWN"},
    {"MUSICBANK", "SLOWAMBIENCE"},
    {"MUSICBANK", "SPEEDUP"},
    {"MUSICBANK", "EYE4EYE"},
    {"MUSICBANK", "PAUSELOOP"},
    {"MISC_26", "M26_WATER_DROP"},
};

constexpr const char* GAME_soundName(GAME_SOUND sound) {
    return GAME_SOUNDS[sound].name;
}

constexpr const char* GAME_soundBank(GAME_SOUND sound) {
    return GAME_SOUNDS[sound].bank;
}

// A row left empty (the enum grown without its row) would play nothing and be checked by nobody.
static_assert(GAME_SOUNDS[GAME_SOUND_COUNT - 1].name != nullptr, "every sound has its row");
