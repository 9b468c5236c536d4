// The level's set-up files: "places\global\setup.ini", shared by every level,
// and the level's own "<folder>/<set-up name>.INI". Both are read twice per
// level load through one LEVEL_SETUP object:
// - the folder pass (LEVEL::CreateSetup) collects the named search folders of
//   the sections "FILES" and "FOLDERS";
// - the section pass (LEVEL::ReadSections) hands every other section to the
//   handler registered under its name. A section in the level's INI overrides
//   the global file's; for handlers registered with flag 0 only the level's
//   INI counts.
#pragma once

#include <cstdint>

#include "base/text/ini_file.h"

// sectionBegins is 1 for the section's header line, 0 for each of its key lines.
using LEVEL_SECTION_CALLBACK = void (*)(int sectionBegins, INIFILE_TOKENS* tokens);

constexpr int LEVEL_SECTION_NAME_SIZE = 20;
constexpr int LEVEL_FOLDER_NAME_SIZE = 20;
constexpr int LEVEL_FOLDER_PATH_SIZE = 260;
constexpr int32_t LEVEL_SETUP_HANDLERS = 16;
constexpr int32_t LEVEL_SETUP_ENTRIES = 20;
constexpr const char* LEVEL_GLOBAL_SETUP = "places\\global\\setup.ini";

// The two folder lists.
constexpr int32_t LEVEL_LIST_FILES = 0;
constexpr int32_t LEVEL_LIST_FOLDERS = 1;

struct LEVEL_SECTION_HANDLER {
    LEVEL_SECTION_CALLBACK callback;
    uint32_t flag;  // 1: the global file's section counts too
    char name[LEVEL_SECTION_NAME_SIZE];
};

struct LEVEL_FOLDER_ENTRY {
    char name[LEVEL_FOLDER_NAME_SIZE];
    char path[LEVEL_FOLDER_PATH_SIZE];
};

struct LEVEL_SETUP {
    int32_t handlerCapacity;
    int32_t entryCapacity;
    int32_t handlerCount;
    LEVEL_SECTION_HANDLER* handlers;
    int32_t entryCounts[2];
    LEVEL_FOLDER_ENTRY* entries[2];  // allocated on each list's first entry
    int32_t pass;                    // section pass: 0 the level's INI, 1 the global file
    int32_t currentList;             // folder pass: -1 none, else LEVEL_LIST_*
    LEVEL_SECTION_HANDLER* currentHandler;
};

namespace LEVEL {

// Fills the object and runs the folder pass over the global file, then the
// level's INI of the current selection (missing files are skipped).
void CreateSetup(LEVEL_SETUP* setup, int32_t handlerCapacity, int32_t entryCapacity);
// Appends a handler (name cut to 19 characters): 1, or 0 with a message when
// the object is full.
int RegisterSection(LEVEL_SETUP* setup, const char* name, LEVEL_SECTION_CALLBACK callback, uint32_t flag);
void ReadSections(LEVEL_SETUP* setup);
// "<file> line <n>" of the line the section pass is handing to a handler, for the handlers'
// messages about values they refuse; "a set-up file" outside the pass.
const char* ReadingPlace();
void FreeSetup(LEVEL_SETUP* setup);
// Path of the n-th entry (from 0) named name in the list, compared without
// case; null when there are fewer.
const char* GetFolder(const LEVEL_SETUP* setup, int32_t list, const char* name, int32_t n);
int32_t CountFolders(const LEVEL_SETUP* setup, int32_t list, const char* name);
// Searches the "FOLDERS" entries named name for "<levelFolder>/<entry>/<file><extension>"
// in the archives or on disk; on the first hit writes "<levelFolder>/<entry>/"
// to out (LEVEL_FOLDER_PATH_SIZE bytes) and returns 1, else 0.
int FindFile(const LEVEL_SETUP* setup, const char* name, const char* levelFolder, const char* file,
             const char* extension, char* out);

// The set-up object of the level being loaded or run (null between levels);
// the level load sets it.
LEVEL_SETUP* CurrentSetup();
void SetCurrentSetup(LEVEL_SETUP* setup);

}  // namespace LEVEL
