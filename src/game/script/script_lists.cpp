/*
 * Keeps a level's script lists and carries their commands from parsed line to execution. List
 * heads are entered in a hash table by name id, and each head starts a linked chain of commands.
 * Heads made on demand come from the level arena, which Init must open first and Shutdown closes.
 * A reader sets the place it is at before parsing into a list, and that place is found again by
 * command address when the command later speaks. Running a list executes its chain once, while
 * commands that last longer sit in a fixed array updated each frame.
 */
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/memory/hash_table.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/script/script.h"
#include "game/script/timer.h"

namespace {

SCRIPT_ARENA g_levelArena;
HASHTABLE g_listTable = {};
bool g_listTableMade = false;
SCRIPT_COMMAND* g_active[SCRIPT_MAX_ACTIVE] = {};
int32_t g_activeCount = 0;
// Zero while no list runs; RunList sets it and puts the former value back.
uint32_t g_runningListId = 0;
// Where each command read from a file was read, for what it says when it runs (an entities.ini
// outcome runs long after its file is read). Kept beside the commands: each kind's arena bytes
// are fixed. The files are kept each once, and a place names its file by index.
struct COMMAND_PLACE {
    uint32_t file;
    uint32_t line;
};
// Entries are only appended, even across Shutdown, so an index held in a COMMAND_PLACE stays
// valid.
std::vector<std::string> g_placeFiles;
std::unordered_map<const SCRIPT_COMMAND*, COMMAND_PLACE> g_commandPlaces;
// Borrowed from the caller of SetReadingPlace, so the text must live until the next call; null
// means that parsed commands get no place.
const char* g_readingPath = nullptr;
uint32_t g_readingLine = 0;
const SCRIPT_COMMAND* g_runningCommand = nullptr;

// Runs one command with its place known to what it says.
template <class F>
void runAsPlaced(SCRIPT_COMMAND* command, F&& run) {
    // Saved and restored rather than cleared, because a command may run another list from inside
    // its own run; afterwards the outer command's place must be current again.
    const SCRIPT_COMMAND* outer = g_runningCommand;
    g_runningCommand = command;
    run();
    g_runningCommand = outer;
}

// Without a table the head still works for whoever holds its pointer, but FindList cannot reach
// it.
void enterList(SCRIPT_LIST* head) {
    if (g_listTableMade) HASHTABLE_insert(&g_listTable, head->nameId, head);
}

}  // namespace

namespace SCRIPT {

void Init() {
    // Closing first lets Init be called over a level that is still open.
    Shutdown();
    SCRIPT_forgetNames();
    TIMER::ForgetReferences();
    g_levelArena.Open(SCRIPT_ARENA_BYTES);
    // Without a table every lookup finds nothing and no head is entered.
    g_listTableMade = HASHTABLE_init(&g_listTable, SCRIPT_LIST_TABLE_SLOTS);
    if (!g_listTableMade) HASHTABLE_destroy(&g_listTable);
    g_activeCount = 0;
}

void Shutdown() {
    g_activeCount = 0;
    if (g_listTableMade) HASHTABLE_destroy(&g_listTable);
    g_listTableMade = false;
    g_levelArena.Close();
    // The keys are addresses, and the next level may put other commands at the same ones; an entry
    // left here would give them a wrong place.
    g_commandPlaces.clear();
}

void* Alloc(uint32_t size) {
    return g_levelArena.Alloc(size);
}

SCRIPT_ARENA* LevelArena() {
    return &g_levelArena;
}

SCRIPT_LIST* FindList(uint32_t nameId) {
    if (!g_listTableMade) return nullptr;
    return static_cast<SCRIPT_LIST*>(HASHTABLE_find(&g_listTable, nameId));
}

// A new head starts empty. Null means that the arena had no room for it.
SCRIPT_LIST* FindOrCreateList(uint32_t nameId) {
    if (SCRIPT_LIST* list = FindList(nameId)) return list;
    void* storage = g_levelArena.Alloc(sizeof(SCRIPT_LIST));
    if (storage == nullptr) return nullptr;
    auto* head = new (storage) SCRIPT_LIST{nameId, nullptr};
    enterList(head);
    return head;
}

SCRIPT_LIST* CreateList(SCRIPT_LIST* head, const char* name) {
    return CreateListByHash(head, name != nullptr ? STRING_hashNoCase(0, name) : 0u);
}

// Uses the caller's head, which must not be null and must stay at its address while the table
// refers to it. Any chain it had is dropped without destroying the commands.
SCRIPT_LIST* CreateListByHash(SCRIPT_LIST* head, uint32_t nameId) {
    head->nameId = nameId;
    head->first = nullptr;
    enterList(head);
    return head;
}

int32_t CountLists() {
    if (!g_listTableMade) return 0;
    int32_t count = 0;
    HASHTABLE_ITER it;
    HASHTABLE_iterBegin(&it, &g_listTable);
    while (HASHTABLE_iterNext(&it) != nullptr) ++count;
    return count;
}

// Adding at the front makes a list run in the reverse of the order it was filled: after adding A,
// B and C it runs C, B, A. Callers pass a failed parse straight in and rely on null being ignored.
void PrependCommand(SCRIPT_COMMAND* command, SCRIPT_LIST* list) {
    if (command == nullptr || list == nullptr) return;
    command->next = list->first;
    list->first = command;
}

SCRIPT_OUTCOME ParseOutcome(const INIFILE_TOKENS* tokens, uint32_t listId) {
    // The arena's count of refusals tells the two failures apart: 5 before and 6 after gives
    // NO_ROOM, 5 and 5 gives NO_COMMAND. A head that found no room counts the same way as a
    // command that found none.
    const uint32_t refused = g_levelArena.refused;
    SCRIPT_COMMAND* command = ParseCommand(tokens);
    SCRIPT_LIST* list = command != nullptr ? FindOrCreateList(listId) : nullptr;
    if (command != nullptr && list != nullptr) {
        PrependCommand(command, list);
        return SCRIPT_OUTCOME::KEPT;
    }
    return g_levelArena.refused != refused ? SCRIPT_OUTCOME::NO_ROOM : SCRIPT_OUTCOME::NO_COMMAND;
}

void LEFT_OUT::Note(const char* path, uint32_t at) {
    // Every call is counted, but only the first sets the file and line that Say reports.
    if (count++ != 0) return;
    file = path != nullptr ? path : "";
    line = at;
}

void LEFT_OUT::Say(const char* reader, bool colonLine) const {
    if (count == 0) return;
    // One line for the whole file: every outcome after the first that found no room finds none.
    DEBUG_printf(
        "%s > %s%s%u: the level's command memory (%u bytes) is full; %u outcome%s from this line on %s left "
        "out\n",
        reader, file.c_str(), colonLine ? ":" : " line ", line, SCRIPT_ARENA_BYTES, count, count == 1 ? "" : "s",
        count == 1 ? "is" : "are");
}

void ParseIntoList(const INIFILE_TOKENS* tokens, SCRIPT_LIST* list, SCRIPT_ARENA* arena) {
    if (list == nullptr) return;
    SCRIPT_COMMAND* command = ParseCommand(tokens, arena);
    if (command != nullptr && g_readingPath != nullptr) {
        // Compares the text and not the pointer, so the same path passed from another buffer
        // shares one entry.
        size_t file = 0;
        while (file < g_placeFiles.size() && g_placeFiles[file] != g_readingPath) ++file;
        if (file == g_placeFiles.size()) g_placeFiles.emplace_back(g_readingPath);
        g_commandPlaces[command] = COMMAND_PLACE{static_cast<uint32_t>(file), g_readingLine};
    } else if (command != nullptr) {
        // Nothing is being read from a file, so a place still recorded for this address would
        // belong to an earlier command.
        g_commandPlaces.erase(command);
    }
    PrependCommand(command, list);
}

void SetReadingPlace(const char* path, uint32_t line) {
    g_readingPath = path;
    g_readingLine = line;
}

const char* RunningPlace() {
    static char text[320];
    if (g_runningCommand == nullptr) return "";
    const auto found = g_commandPlaces.find(g_runningCommand);
    if (found == g_commandPlaces.end()) return "";
    std::snprintf(text, sizeof text, "%s line %u: ", g_placeFiles[found->second.file].c_str(), found->second.line);
    return text;
}

// Only adds the command to the front of the list; it executes when the list is next run.
void RunCommand(SCRIPT_LIST* list, const char* format, ...) {
    char line[SCRIPT_RUN_LINE_MAX + 1];
    va_list arguments;
    va_start(arguments, format);
    // The result is the full length wanted even when the buffer cut it, which is how an overlong
    // line is noticed. The buffer has one extra byte for the terminator, so exactly
    // SCRIPT_RUN_LINE_MAX characters still pass.
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // A cut line would be another command than the one asked for.
    if (length < 0 || static_cast<uint32_t>(length) > SCRIPT_RUN_LINE_MAX) {
        DEBUG_printf("SCRIPT > command line of %d characters refused (at most %u): %.40s...\n", length,
                     SCRIPT_RUN_LINE_MAX, line);
        return;
    }
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    if (tokens == nullptr) return;
    INIFILE_tokenizeLine(line, line + length, tokens);
    SCRIPT_COMMAND* command = ParseCommand(tokens);
    g_commandPlaces.erase(command);
    PrependCommand(command, list);
    // The tokens go here and the line buffer goes on return, so a command must have copied
    // whatever text it needs later.
    INIFILE_freeTokens(tokens);
}

void RunList(const SCRIPT_LIST* list) {
    if (list == nullptr) return;
    const uint32_t outer = g_runningListId;
    g_runningListId = list->nameId;
    // The link is read after Execute, so a command that destroys itself still leads on to the next
    // one. Commands put at the front meanwhile wait for the next run.
    for (SCRIPT_COMMAND* command = list->first; command != nullptr; command = command->next)
        runAsPlaced(command, [command] { command->Execute(); });
    g_runningListId = outer;
}

uint32_t RunningListId() {
    return g_runningListId;
}

void DestroyCommand(SCRIPT_COMMAND* command) {
    // Kept across the rebuild so that the chain, and any walk standing on this command, stays
    // whole.
    SCRIPT_COMMAND* next = command->next;
    g_commandPlaces.erase(command);
    command->~SCRIPT_COMMAND();
    // The bytes stay in the arena: a plain command there runs as nothing.
    auto* plain = new (command) SCRIPT_COMMAND();
    plain->next = next;
}

// The head keeps its chain, now made of plain commands, so the list can still be run and does
// nothing.
void DeleteListCommands(SCRIPT_LIST* list) {
    if (list == nullptr) return;
    SCRIPT_COMMAND* command = list->first;
    while (command != nullptr) {
        SCRIPT_COMMAND* next = command->next;
        DestroyCommand(command);
        command = next;
    }
}

// False when the array is full. Duplicates are not looked for: a command entered twice is updated
// twice a frame and needs two Deactivate calls.
bool Activate(SCRIPT_COMMAND* command) {
    if (g_activeCount >= SCRIPT_MAX_ACTIVE) return false;
    g_active[g_activeCount++] = command;
    return true;
}

void Deactivate(SCRIPT_COMMAND* command) {
    for (int32_t i = 0; i < g_activeCount; ++i) {
        if (g_active[i] != command) continue;
        // Closes the gap in order, so the rest keep their update sequence: A, B, C without B
        // becomes A, C.
        for (int32_t j = i + 1; j < g_activeCount; ++j) g_active[j - 1] = g_active[j];
        --g_activeCount;
        return;
    }
}

int32_t ActiveCount() {
    return g_activeCount;
}

// The count is read anew at each step, so a command activated during the pass gets its first
// Update in this same frame.
void UpdateActive(float dt) {
    // A command that takes itself out moves the next one into its slot: that one waits for
    // the next frame.
    for (int32_t i = 0; i < g_activeCount; ++i) runAsPlaced(g_active[i], [i, dt] { g_active[i]->Update(dt); });
}

}  // namespace SCRIPT
