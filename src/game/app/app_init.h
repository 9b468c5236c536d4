// The game's start-up hook, the last step of the base library's
// initialisation: it names the profiler slots, mounts the two archives, reads
// the settings and the command line, hands the video mode and the region to
// the base library, probes the movie folders for the text language, sets up
// and names the engine and defines the path macros every later file name uses.
#pragma once

#include <cstdint>

struct MFS_ARCHIVE;

constexpr const char* APP_FIRST_ARCHIVE = "DUVU.MFS";
constexpr const char* APP_SECOND_ARCHIVE = "KVT.MFS";
constexpr const char* APP_ENGINE_NAME = "Lumora Engine";
constexpr uint32_t APP_ENGINE_POOL_SIZE = 25165824;

void APP_init();
// Sets the base library's text language from the first movie folder found
// ("VIDEO/ENG", "VIDEO/FRE", "VIDEO/GER", "VIDEO/ITA", "VIDEO/SPA",
// "VIDEO/RUS": 0 to 5); 0 when there is none. Answers 0.
int APP_detectVideoLanguage();

// The archives APP_init mounted (null when missing), first then second.
MFS_ARCHIVE* APP_getArchive(int index);
// Unmounts the first archive, then the second (WinMain's close at the end).
void APP_closeArchives();

// Refuses a start level (settings.ini's or level=) that the data tree does not
// hold, before the loader looks for it: one line "vantrel: level 'NAME' is not
// in the data tree (looked for ...)" and PLATFORM_BAD_INPUT_EXIT_CODE. A level
// is a folder with "setup.ini" or a "NAME.ini" set-up file, on disk or in an
// archive.
void APP_checkStartLevel();

// Refuses page=NAME when neither pip file has a page of that name, before the
// window opens: "vantrel: page=NAME: ..." and CMDLINE_USAGE_EXIT_CODE.
void APP_checkStartPage();

// Registers APP_init (followed by APP_checkStartLevel and APP_checkStartPage)
// and GAME_main with the base library.
void APP_registerHooks();
