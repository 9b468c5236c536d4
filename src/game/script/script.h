// Script commands and the named command lists that level behaviour runs on: the bump arena
// that holds both, the list table, running a list, and the few commands that need a
// per-frame update after they ran.
//
// The arena and the list table are filled on the level loader thread while the level is
// built and read on the main thread during play; the two never overlap, so nothing here
// takes a lock.
#pragma once

#include <cstdint>
#include <string>

struct INIFILE_TOKENS;

// A bump allocator over one block: allocations are never returned one by one, the whole
// block goes at once. A value type, so that owners other than the level (UI pages) can
// keep commands of their own; SCRIPT::LevelArena() is the level's.
struct SCRIPT_ARENA {
    uint8_t* base = nullptr;
    uint8_t* cursor = nullptr;  // next free byte; null when the block was never taken
    uint32_t remaining = 0;
    // Asks of an open block that found no room: a reader compares it before and after a line to
    // tell a full block from a line that names no command.
    uint32_t refused = 0;

    // Takes a block of `bytes` from the calling thread's pool. False (and no block) when
    // the pool has no room; every allocation then fails.
    bool Open(uint32_t bytes);
    // Frees the block (from any thread); the arena is empty afterwards.
    void Close();
    // `size` rounded up to a multiple of 8, or null (nothing changes but the count of refused
    // asks) when that is more than what remains.
    void* Alloc(uint32_t size);
    // Whether `bytes` (rounded as Alloc rounds them) fit in what remains of an open block;
    // when they do not, the ask is counted as refused.
    bool Holds(uint32_t bytes);
};

constexpr uint32_t SCRIPT_ARENA_BYTES = 32768;

// The base of every command: made from one tokenised line, run by its list.
class SCRIPT_COMMAND {
public:
    SCRIPT_COMMAND() = default;
    virtual ~SCRIPT_COMMAND() = default;
    SCRIPT_COMMAND(const SCRIPT_COMMAND&) = delete;
    SCRIPT_COMMAND& operator=(const SCRIPT_COMMAND&) = delete;

    virtual void Execute() {}
    // Lasting commands only: advanced every frame while they are active.
    virtual void Update(float) {}

    SCRIPT_COMMAND* next = nullptr;  // the following command of the same list
    uint16_t kind = 0;               // the SCRIPT_KIND the parser built; 0 for a plain command
};

// A named command list: a name id and the first command (16 arena bytes).
struct SCRIPT_LIST {
    uint32_t nameId = 0;
    SCRIPT_COMMAND* first = nullptr;
};

constexpr int SCRIPT_MAX_ACTIVE = 8;
constexpr uint32_t SCRIPT_LIST_TABLE_SLOTS = 256;
// A formatted line (SCRIPT::RunCommand) holds at most this many characters.
constexpr uint32_t SCRIPT_RUN_LINE_MAX = 1023;

// The farthest from the level's origin a script's point may lie, in metres: no level reaches it,
// and past it a float no longer holds a point to the centimetre.
constexpr float SCRIPT_FARTHEST_POINT = 100000.0f;

// Why an NPC line cannot run as written, into why (size bytes): a point that is not three numbers
// within SCRIPT_FARTHEST_POINT, a mode word's missing name, a state no NPC has, or a patrol post
// that is not a whole number of 0 or more. False (why untouched) when it can, and for any other
// line. Token 0 is the owner's tag, token 1 "npc" or "npcgroup", 2 the name, 3 the selector.
bool SCRIPT_npcLineFault(const INIFILE_TOKENS* tokens, char* why, uint32_t size);
// Whether a death line names a section the level does not have (a number past an int among them),
// as SCRIPT_npcLineFault says an NPC line's fault.
bool SCRIPT_sectionLineFault(const INIFILE_TOKENS* tokens, char* why, uint32_t size);
// The text an NPC line gave for a name id (an NPC's or a navnode's), for messages; null when no
// line of this level gave it.
const char* SCRIPT_nameText(uint32_t id);
// Forgets those names (the level load, with SCRIPT::Init).
void SCRIPT_forgetNames();

// What became of an outcome line a reader handed on.
enum class SCRIPT_OUTCOME { KEPT, NO_COMMAND, NO_ROOM };

namespace SCRIPT {

// Level load: the level's arena, the list table, no active command. Init again without a
// Shutdown first frees what the earlier one took.
void Init();
// Level end: no active command, the table, then the arena.
void Shutdown();
// From the level's arena.
void* Alloc(uint32_t size);
SCRIPT_ARENA* LevelArena();

SCRIPT_LIST* FindList(uint32_t nameId);
// The head of that id, made from the arena and entered in the table when absent; null when
// the arena has no room for it.
SCRIPT_LIST* FindOrCreateList(uint32_t nameId);
// Heads in the caller's storage: the id of the name (0 for null), entered in the table.
SCRIPT_LIST* CreateList(SCRIPT_LIST* head, const char* name);
SCRIPT_LIST* CreateListByHash(SCRIPT_LIST* head, uint32_t nameId);
// The number of heads in the table.
int32_t CountLists();

// Token 0 is the owner's tag, token 1 the keyword. Null when the line names no known
// command, lacks what its kind needs, or the arena is full (nothing is then taken).
SCRIPT_COMMAND* ParseCommand(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena = LevelArena());
void PrependCommand(SCRIPT_COMMAND* command, SCRIPT_LIST* list);
// Parses the line into a command at the head of the list of that id (made when absent): NO_ROOM,
// with nothing kept, when the level's command memory is full, NO_COMMAND when the line names no
// command or lacks what its kind needs.
SCRIPT_OUTCOME ParseOutcome(const INIFILE_TOKENS* tokens, uint32_t listId);
// The outcomes a reader left out because the level's command memory was full: where the first
// stood, and how many from there on.
struct LEFT_OUT {
    std::string file;
    uint32_t line = 0;
    uint32_t count = 0;

    void Note(const char* path, uint32_t at);
    // Once, when any was left out: "<reader> > <file> line <n>: the level's command memory is
    // full; ...", with the count ("<file>:<n>" when colonLine, as the reader's other lines).
    void Say(const char* reader, bool colonLine = false) const;
};
// Parses the line and puts the command made at the head of the list.
void ParseIntoList(const INIFILE_TOKENS* tokens, SCRIPT_LIST* list, SCRIPT_ARENA* arena = LevelArena());
// Formats one line (a longer one is refused with a message), parses it and prepends the
// command to the list.
void RunCommand(SCRIPT_LIST* list, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The file and line the lines parsed into lists next come from (a null path: none); each
// command made keeps them.
void SetReadingPlace(const char* path, uint32_t line);
// "<file> line <n>: " of the command running now, or "" when it was read from no file: the
// start of what its messages say.
const char* RunningPlace();
// Execute of every command, in list order.
void RunList(const SCRIPT_LIST* list);
// The name id of the list whose commands run now (the innermost), 0 outside any list: what a
// command's message can name its script by.
uint32_t RunningListId();
// Destroys every command of the list; the head keeps its first pointer.
void DeleteListCommands(SCRIPT_LIST* list);
// Runs the destructor chain and leaves a plain base command in the same bytes.
void DestroyCommand(SCRIPT_COMMAND* command);

// The active array: a lasting command puts itself here when it starts and takes itself
// out when it is done. No duplicate check: a command started twice is updated twice. False
// (and nothing kept) when the array is full.
bool Activate(SCRIPT_COMMAND* command);
void Deactivate(SCRIPT_COMMAND* command);
int32_t ActiveCount();
// Update of each active command, by index, while the index is below the count.
void UpdateActive(float dt);

}  // namespace SCRIPT
