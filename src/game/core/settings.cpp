/*
 * Keeps the single start-up configuration record and the tables by which an INI reader writes into
 * it. The defaults are stored during static initialisation; SETTINGS_read then lays a file's
 * values over them, each table row giving the field's offset in the record. SETTINGS_read clears
 * nothing first, so call SETTINGS_reset before it when older values must go.
 */
#include "game/core/settings.h"

#include "base/files/environment.h"
#include "game/core/ini_sections.h"

#include <cstddef>
#include <cstring>

namespace {

SETTINGS g_settingsRecord;

// The name texts are set before any other code runs, so a reset keeps them.
struct SettingsRecordDefaults {
    // The record is defined above this object, and objects of one file are initialised in order,
    // so the reset writes to a record that is ready.
    SettingsRecordDefaults() { SETTINGS_reset(); }
} g_settingsDefaults;

}  // namespace

// Three words share the number 2, so a stored territory cannot be turned back into its word. The
// null row ends the table.
const INIFILE_ENUM SETTINGS_TERRITORIES[] = {
    {"europe", 0}, {"usa", 1}, {"japan", 2}, {"korea", 2}, {"australasia", 2}, {nullptr, 0},
};

// The number beside the word is what counts, not the row: "russian" stands last and gives 5.
const INIFILE_ENUM SETTINGS_LANGUAGES[] = {
    {"english", 0},    {"french", 1},   {"german", 2}, {"italian", 3},    {"spanish", 4},
    {"american", 6},   {"japanese", 7}, {"korean", 8}, {"australian", 9}, {"dutch", 10},
    {"portugese", 11}, {"russian", 5},  {nullptr, 0},
};

const INIFILE_ENUM SETTINGS_TV_STANDARDS[] = {
    {"pal", 1}, {"ntsc", 0}, {"mpal", 2}, {"secam", 3}, {nullptr, 0},
};

// The third column depends on the kind: the buffer size for a text, the handler for a call.
const INFILE_LINE_DATA SETTINGS_OPTIONS_LINES[] = {
    {"level", INIFILE_TEXT, SETTINGS_TEXT_SIZE, offsetof(SETTINGS, level)},
    {"audio", INIFILE_BOOL, 0, offsetof(SETTINGS, audio)},
    {"musicvol", INIFILE_INTS, 1, offsetof(SETTINGS, musicvol)},
    {"sfxvol", INIFILE_INTS, 1, offsetof(SETTINGS, sfxvol)},
    {"define", INIFILE_CALL, SETTINGS_define, 0},
    {nullptr, 0, 0, 0},
};

namespace {

// The two texts land in the arrays inside the record, so namePointer and saveGamePointer show the
// new text without being set again.
const INFILE_LINE_DATA kSettingsRegistrationLines[] = {
    {"territory", INIFILE_CHOICE, SETTINGS_TERRITORIES, offsetof(SETTINGS, territory)},
    {"language", INIFILE_CHOICE, SETTINGS_LANGUAGES, offsetof(SETTINGS, language)},
    {"tv", INIFILE_CHOICE, SETTINGS_TV_STANDARDS, offsetof(SETTINGS, tvStandard)},
    {"name", INIFILE_TEXT, SETTINGS_TEXT_SIZE, offsetof(SETTINGS, name)},
    {"savegame", INIFILE_TEXT, SETTINGS_TEXT_SIZE, offsetof(SETTINGS, savegame)},
    {nullptr, 0, 0, 0},
};

const INFILE_LINE_DATA kSettingsEnvLines[] = {
    {"set", INIFILE_CALL, SETTINGS_envSet, 0},
    {nullptr, 0, 0, 0},
};

}  // namespace

const INFILE_LINE_DATA SETTINGS_PC_LINES[] = {
    {"width", INIFILE_INTS, 1, offsetof(SETTINGS, width)},
    {"height", INIFILE_INTS, 1, offsetof(SETTINGS, height)},
    {"depth", INIFILE_INTS, 1, offsetof(SETTINGS, depth)},
    {"windowed", INIFILE_BOOL, 0, offsetof(SETTINGS, windowed)},
    {"keyboard", INIFILE_BOOL, 0, offsetof(SETTINGS, keyboard)},
    {"editor", INIFILE_BOOL, 0, offsetof(SETTINGS, editor)},
    {nullptr, 0, 0, 0},
};

const APP_INI_SECTION SETTINGS_SCHEMA[] = {
    {"options", SETTINGS_OPTIONS_LINES},
    {"registration", kSettingsRegistrationLines},
    {"env", kSettingsEnvLines},
    {"pc", SETTINGS_PC_LINES},
    {nullptr, nullptr},
};

SETTINGS* SETTINGS_get() {
    return &g_settingsRecord;
}

void SETTINGS_reset() {
    SETTINGS& s = g_settingsRecord;
    // Clears the whole record, level and the video words included, so it has to come before the
    // assignments below.
    s = SETTINGS{};
    // These point into this very record; a copy of SETTINGS would still point at the original's
    // texts.
    s.namePointer = s.name;
    s.saveGamePointer = s.savegame;
    // By the tables above these defaults read "usa", "american" and "ntsc".
    s.territory = 1;
    s.secondLanguage = 6;
    s.language = 6;
    s.tvStandard = 0;
    s.regionWordA = 2;
    s.regionWordB = 1;
    std::strcpy(s.name, "VANTREL");
    std::strcpy(s.savegame, "VANTREL");
    s.audio = 1;
    s.musicvol = 100;
    s.sfxvol = 100;
    s.width = 1024;
    s.height = 768;
    s.depth = 32;
    s.editor = 1;
    s.keyboard = 1;
}

void SETTINGS_read(const char* fileName, APP_INI_CHECK check) {
    INIFILE_readSchema(fileName, SETTINGS_SCHEMA, &g_settingsRecord, check);
}

void SETTINGS_define(void*, INIFILE_TOKENS* tokens) {
    if (tokens->count >= 3) (void)INIFILE_getInt(1, tokens);
}

void SETTINGS_envSet(void*, INIFILE_TOKENS* tokens) {
    // The word "set" is itself a token, so a full line counts three: "set DATA files" defines DATA
    // as "files". A line of another length is ignored without a message.
    if (tokens->count != 3) return;
    // The macro table keeps its own copies of name and value.
    ENV_setValue(tokens->tokens[1], tokens->tokens[2]);
}
