/*
 * Reads the global and the level's set-up files through small parser subclasses that write into
 * one LEVEL_SETUP. CreateSetup collects the search folders, callers then register section
 * handlers, and ReadSections parses both files again and passes matching sections to those
 * handlers. The parser callbacks keep their place in the LEVEL_SETUP itself, through currentList,
 * currentHandler and pass, so these are reset between files. The folder queries read the collected
 * lists until FreeSetup releases them.
 */
#include "game/entities/level_setup.h"

#include <cstdio>
#include <cstring>

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "game/entities/level_selection.h"
#include "platform/ascii_case.h"
#include "platform/command_line.h"

namespace {

// A borrowed pointer: setting it transfers no ownership, and FreeSetup clears it when it frees
// that same object.
LEVEL_SETUP* g_currentSetup = nullptr;

// Null counts as empty text, so a null name matches an empty one.
bool sameSetupText(const char* a, const char* b) {
    return PLATFORM_equalsIgnoringCase(a != nullptr ? a : "", b != nullptr ? b : "");
}

void copySetupText(char* field, size_t size, const char* text) {
    std::snprintf(field, size, "%s", text != nullptr ? text : "");
}

// The capacity holds for each list separately, and an entry past it is dropped without a message.
// The array is allocated at full capacity on the first entry, so entry pointers don't move as the
// list grows.
void addFolderEntry(LEVEL_SETUP* setup, int32_t list, const char* name, const char* path) {
    int32_t& count = setup->entryCounts[list];
    if (count >= setup->entryCapacity) return;
    LEVEL_FOLDER_ENTRY*& entries = setup->entries[list];
    if (entries == nullptr) {
        entries = static_cast<LEVEL_FOLDER_ENTRY*>(
            MEM_allocThreadPoolFlagged(sizeof(LEVEL_FOLDER_ENTRY) * static_cast<size_t>(setup->entryCapacity)));
        if (entries == nullptr) return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (sameSetupText(entries[i].name, path)) return;
    }
    copySetupText(entries[count].name, LEVEL_FOLDER_NAME_SIZE, name);
    copySetupText(entries[count].path, LEVEL_FOLDER_PATH_SIZE, path);
    ++count;
}

// A section header picks the list that the following key lines go to; the choice lives in the
// setup object, not in the reader.
class SetupFolderReader : public BinifileClass {
public:
    SetupFolderReader(const char* fileName, LEVEL_SETUP* setup) : BinifileClass(fileName, 0u), m_setup(setup) {}

    void onSection(INIFILE_TOKENS* line) override {
        const char* head = line->count > 0 ? line->tokens[0] : "";
        if (sameSetupText(head, "FILES")) {
            m_setup->currentList = LEVEL_LIST_FILES;
        } else if (sameSetupText(head, "FOLDERS")) {
            m_setup->currentList = LEVEL_LIST_FOLDERS;
        } else {
            // Any other section closes the list, so its key lines are not taken for folders.
            m_setup->currentList = -1;
        }
    }

    void onKeyLine(INIFILE_TOKENS* line) override {
        if (m_setup->currentList < 0 || line->count == 0) return;
        // The first token is the name and the second the path; a line with a name alone is passed
        // on with an empty path.
        addFolderEntry(m_setup, m_setup->currentList, line->tokens[0], line->count > 1 ? line->tokens[1] : "");
    }

private:
    LEVEL_SETUP* m_setup;
};

// The file and line being handed to a section handler, while the section pass runs.
const char* g_setupReadingFile = nullptr;
uint32_t g_setupReadingLine = 0;

// Finds the handler at each section header and sends it the key lines up to the next header. The
// pass number decides whether a handler's flag is tested or cleared.
class SetupSectionReader : public BinifileClass {
public:
    SetupSectionReader(const char* fileName, LEVEL_SETUP* setup)
        : BinifileClass(fileName, 0u), m_setup(setup), m_fileName(fileName) {}

    void onSection(INIFILE_TOKENS* line) override {
        // The place is recorded before any callback runs, so that ReadingPlace already names this
        // line if the handler complains about it.
        g_setupReadingFile = m_fileName;
        g_setupReadingLine = this->line;
        const char* head = line->count > 0 ? line->tokens[0] : "";
        LEVEL_SECTION_HANDLER* handler = nullptr;
        // The first match wins, so a second handler registered under the same name is not reached.
        for (int32_t i = 0; i < m_setup->handlerCount; ++i) {
            if (sameSetupText(m_setup->handlers[i].name, head)) {
                handler = &m_setup->handlers[i];
                break;
            }
        }
        m_setup->currentHandler = nullptr;
        if (handler == nullptr) return;
        // A handler registered with flag 1 gets the global section only if the level's INI lacked
        // it: a match in pass 0 sets the flag to 0, and pass 1 then stops here. A section repeated
        // within the level's INI is still delivered each time, as pass 0 does not test the flag.
        if (m_setup->pass == 1 && handler->flag == 0) return;
        // Read from the level's INI: the global file's section of the same
        // name must not be applied over it.
        if (m_setup->pass == 0) handler->flag = 0;
        m_setup->currentHandler = handler;
        if (handler->callback != nullptr) handler->callback(1, line);
    }

    void onKeyLine(INIFILE_TOKENS* line) override {
        g_setupReadingFile = m_fileName;
        g_setupReadingLine = this->line;
        LEVEL_SECTION_HANDLER* handler = m_setup->currentHandler;
        if (handler != nullptr && handler->callback != nullptr) handler->callback(0, line);
    }

private:
    LEVEL_SETUP* m_setup;
    const char* m_fileName;
};

// A name too long for the path buffer names no file, rather than a cut one that might. The file
// layer folds case; the name is written as the data tree spells it, so that messages name it so.
void levelIniName(char* out) {
    const int length = std::snprintf(out, LEVEL_FOLDER_PATH_SIZE, "%s/%s.ini", LEVEL::Folder(), LEVEL::SetupName());
    if (length < 0 || length >= LEVEL_FOLDER_PATH_SIZE) out[0] = '\0';
}

template <typename Reader>
void readSetupFile(const char* fileName, LEVEL_SETUP* setup) {
    Reader reader(fileName, setup);
    INIFILE_parseVirtual(&reader);
}

}  // namespace

namespace LEVEL {

// The object is zeroed without freeing what it held, so one already in use must go through
// FreeSetup first. The global file is read first, which puts its entries ahead of the level's in
// both lists and in the order FindFile tries them.
void CreateSetup(LEVEL_SETUP* setup, int32_t handlerCapacity, int32_t entryCapacity) {
    std::memset(setup, 0, sizeof *setup);
    setup->handlerCapacity = handlerCapacity > 0 ? handlerCapacity : 0;
    setup->entryCapacity = entryCapacity > 0 ? entryCapacity : 0;
    setup->currentList = -1;
    if (setup->handlerCapacity > 0) {
        setup->handlers = static_cast<LEVEL_SECTION_HANDLER*>(
            MEM_allocThreadPoolFlagged(sizeof(LEVEL_SECTION_HANDLER) * static_cast<size_t>(setup->handlerCapacity)));
        // With the capacity at 0, RegisterSection refuses every handler instead of writing through
        // the null array.
        if (setup->handlers == nullptr) setup->handlerCapacity = 0;
    }
    char levelIni[LEVEL_FOLDER_PATH_SIZE];
    levelIniName(levelIni);
    // The level's own set-up file that stands there but no open reads (a link to nothing or in a
    // loop, a file without the rights) would run the level empty: it stops the run, named, as a
    // missing one does. The look names what stands there once.
    if (levelIni[0] != '\0' && FILE_exists(levelIni)) {
        FILE_RECORD* file = FILE_open(levelIni, 0);
        if (file == nullptr) PLATFORM_refuseInput("%s: the level's set-up file cannot be read", levelIni);
        FILE_close(file);
    }
    readSetupFile<SetupFolderReader>(LEVEL_GLOBAL_SETUP, setup);
    // Without this reset the level's file would begin inside whichever list the global file ended
    // in.
    setup->currentList = -1;
    readSetupFile<SetupFolderReader>(levelIni, setup);
    setup->currentList = -1;
}

// Belongs between CreateSetup, which makes the handler array, and ReadSections, which searches it.
int RegisterSection(LEVEL_SETUP* setup, const char* name, LEVEL_SECTION_CALLBACK callback, uint32_t flag) {
    if (setup->handlerCount >= setup->handlerCapacity) {
        DEBUG_printf("LEVEL > Too many set-up sections, \"%s\" not registered\n", name);
        return 0;
    }
    LEVEL_SECTION_HANDLER& handler = setup->handlers[setup->handlerCount++];
    handler.callback = callback;
    handler.flag = flag;
    copySetupText(handler.name, LEVEL_SECTION_NAME_SIZE, name);
    return 1;
}

// The level's INI has to come first, because pass 0 clears the flags by which pass 1 skips
// overridden sections. Those flags are not restored, so a repeated call would pass over global
// sections that the level's INI had overridden.
void ReadSections(LEVEL_SETUP* setup) {
    char levelIni[LEVEL_FOLDER_PATH_SIZE];
    levelIniName(levelIni);
    setup->pass = 0;
    setup->currentHandler = nullptr;
    readSetupFile<SetupSectionReader>(levelIni, setup);
    setup->pass = 1;
    setup->currentHandler = nullptr;
    readSetupFile<SetupSectionReader>(LEVEL_GLOBAL_SETUP, setup);
    setup->currentHandler = nullptr;
    g_setupReadingFile = nullptr;
    g_setupReadingLine = 0;
}

// The text sits in one static buffer, so a later call overwrites what an earlier one returned.
const char* ReadingPlace() {
    static char place[LEVEL_FOLDER_PATH_SIZE + 32];
    if (g_setupReadingFile == nullptr) return "a set-up file";
    std::snprintf(place, sizeof place, "%s line %u", g_setupReadingFile, g_setupReadingLine);
    return place;
}

// Pointers and counts are cleared along with the memory, so a second call frees nothing again, and
// the zero handler capacity makes RegisterSection refuse until CreateSetup runs anew.
void FreeSetup(LEVEL_SETUP* setup) {
    for (LEVEL_FOLDER_ENTRY*& entries : setup->entries) {
        if (entries != nullptr) MEM_freeMemory(entries);
        entries = nullptr;
    }
    setup->entryCounts[0] = setup->entryCounts[1] = 0;
    if (setup->handlers != nullptr) MEM_freeMemory(setup->handlers);
    setup->handlers = nullptr;
    setup->handlerCount = 0;
    setup->handlerCapacity = 0;
    if (g_currentSetup == setup) g_currentSetup = nullptr;
}

// Each match before the wanted one takes 1 off n: for entries a, b, a and n = 1, the first a
// lowers n to 0, b is skipped and the third entry's path is returned. The path points into the
// setup's own array and ends with FreeSetup.
const char* GetFolder(const LEVEL_SETUP* setup, int32_t list, const char* name, int32_t n) {
    if (list < 0 || list > 1 || setup->entries[list] == nullptr) return nullptr;
    for (int32_t i = 0; i < setup->entryCounts[list]; ++i) {
        const LEVEL_FOLDER_ENTRY& entry = setup->entries[list][i];
        if (!sameSetupText(entry.name, name)) continue;
        if (n == 0) return entry.path;
        --n;
    }
    return nullptr;
}

int32_t CountFolders(const LEVEL_SETUP* setup, int32_t list, const char* name) {
    if (list < 0 || list > 1 || setup->entries[list] == nullptr) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < setup->entryCounts[list]; ++i) {
        if (sameSetupText(setup->entries[list][i].name, name)) ++count;
    }
    return count;
}

// Tries the folders in list order and leaves out untouched when none holds the file.
int FindFile(const LEVEL_SETUP* setup, const char* name, const char* levelFolder, const char* file,
             const char* extension, char* out) {
    const int32_t count = CountFolders(setup, LEVEL_LIST_FOLDERS, name);
    for (int32_t n = 0; n < count; ++n) {
        const char* folder = GetFolder(setup, LEVEL_LIST_FOLDERS, name, n);
        char candidate[LEVEL_FOLDER_PATH_SIZE];
        const int length = std::snprintf(candidate, sizeof candidate, "%s/%s/%s%s", levelFolder, folder, file,
                                         extension != nullptr ? extension : "");
        // A cut path could name a different file, so a candidate that doesn't fit is skipped and
        // the search goes on.
        if (length < 0 || length >= static_cast<int>(sizeof candidate)) continue;
        // FILE_exists looks in the mounted archives first, then on disk.
        if (FILE_exists(candidate)) {
            // "<levelFolder>/<entry>/" is the start of the candidate.
            const size_t prefix = std::strlen(levelFolder) + 1 + std::strlen(folder) + 1;
            // Only the folder part is copied: "places/gas/m02" and "tex" give 14 + 1 + 3 + 1 = 19
            // characters, "places/gas/m02/tex/", and the terminator follows at index 19.
            std::memcpy(out, candidate, prefix);
            out[prefix] = '\0';
            return 1;
        }
    }
    return 0;
}

LEVEL_SETUP* CurrentSetup() {
    return g_currentSetup;
}

void SetCurrentSetup(LEVEL_SETUP* setup) {
    g_currentSetup = setup;
}

}  // namespace LEVEL
