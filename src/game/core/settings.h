// The start-up configuration: what level to start, sound and volumes, region
// and language, the player and save-game names, the video mode and two
// switches. Filled once at start-up: the built-in defaults, then
// "settings.ini" in the start folder, then the command line.
#pragma once

#include "game/core/ini_sections.h"

#include <cstdint>

constexpr int SETTINGS_TEXT_SIZE = 260;

struct SETTINGS {
    // The region run, handed to the base library's region settings in this order.
    const char* namePointer;      // points at name
    const char* saveGamePointer;  // points at savegame
    int32_t territory;
    int32_t secondLanguage;
    int32_t language;
    int32_t tvStandard;
    int32_t regionWordA;
    int32_t regionWordB;
    uint32_t regionFlags;

    char name[SETTINGS_TEXT_SIZE];
    char savegame[SETTINGS_TEXT_SIZE];
    char level[SETTINGS_TEXT_SIZE];
    int32_t audio;
    int32_t musicvol;
    int32_t sfxvol;

    // The video-mode run, handed to the base library's video mode in this order.
    uint32_t videoWordA;
    uint32_t videoWordB;
    int32_t width;
    int32_t height;
    int32_t depth;
    uint32_t videoFlags;

    int32_t windowed;
    int32_t editor;
    int32_t keyboard;
};

// Bit of the video flags set from `windowed` (the engine turns it into its
// full-screen flag when it checks the mode).
constexpr uint32_t SETTINGS_VIDEO_WINDOWED = 8;

// "options", "registration", "env", "pc", then a null row.
extern const APP_INI_SECTION SETTINGS_SCHEMA[];
extern const INFILE_LINE_DATA SETTINGS_OPTIONS_LINES[];
extern const INFILE_LINE_DATA SETTINGS_PC_LINES[];

extern const INIFILE_ENUM SETTINGS_TERRITORIES[];
extern const INIFILE_ENUM SETTINGS_LANGUAGES[];
extern const INIFILE_ENUM SETTINGS_TV_STANDARDS[];

SETTINGS* SETTINGS_get();
// Back to the built-in defaults (start-up and tests).
void SETTINGS_reset();

// Reads "settings.ini" (or the named file) into the record; nothing when the
// file does not exist. check refuses values the run cannot use (the start-up
// passes the command line's own check, so a hand-edited file and a typed word
// are held to one rule).
void SETTINGS_read(const char* fileName = "settings.ini", APP_INI_CHECK check = nullptr);

// Handler of `define` in [options]: accepted, stores nothing.
void SETTINGS_define(void* field, INIFILE_TOKENS* tokens);
// Handler of `set NAME value` in [env]: defines the path macro NAME.
void SETTINGS_envSet(void* field, INIFILE_TOKENS* tokens);
