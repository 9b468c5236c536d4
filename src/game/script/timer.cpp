/*
 * Runs the level's countdown timers: reads them from an ini text into one block, counts them down
 * each frame and runs a timer's command list when it rings. The text is parsed twice, first to
 * count the sections and size the block, then to fill the records through the section, key and end
 * callbacks, which share g_timerReader. A timer's name id is also the owner id of its command
 * list. Outcome lines may name timers before these are read, so such names are queued and checked
 * once a load is over. Unload must come before a new table, since it finds the lists through the
 * old records.
 */
#include "game/script/timer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/sound/library.h"
#include "base/text/ini_file.h"
#include "base/text/ini_passed_over.h"
#include "base/text/name_hash.h"
#include "game/characters/character.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_state.h"
#include "game/script/script.h"
#include "game/script/script_kinds.h"
#include "game/script/script_tokens.h"
#include "game/script/script_words.h"

namespace {

// Goes in front of a timer's name before hashing, so sections and outcome lines must both go
// through MakeName to reach the same id. It uses up five of the TIMER_NAME_MAX characters.
constexpr const char* kTimerNamePrefix = "$TIM_";

void* g_timerTable = nullptr;  // the block: the record count, then the records
// Points into g_timerTable, one record past its start, so it is never freed by itself.
TIMER_RECORD* g_timers = nullptr;
int32_t g_timerCount = 0;

// The second pass's state.
struct TIMER_READER {
    // Borrowed from readTimers, as is the where text; both are dropped when the second pass is
    // over.
    const BinifileClass* ini = nullptr;
    const char* where = "";
    // Stays -1 until the first section head, which lets the callbacks tell that no record is open
    // yet.
    int32_t index = -1;
    bool refused = false;  // the current section's name could not be kept
    uint32_t sectionLine = 0;
    bool timeGiven = false;
    bool conditionGiven = false;
    std::vector<uint32_t> lines;  // each record's section line, for a name given twice
    SCRIPT::LEFT_OUT leftOut;
    INIFILE_PASSED_OVER passedOver;
};
TIMER_READER g_timerReader;

// A timer named by an outcome line, waiting for the timers file.
struct TIMER_REFERENCE {
    // Held as strings of their own, since the tokens of the line are gone by the time the timers
    // are loaded.
    std::string where;
    uint32_t line;
    std::string name;
};
std::vector<TIMER_REFERENCE> g_timerReferences;

// Where each timer's npc line stands: timers are read before the level's NPCs are made, so an NPC
// the level lacks is found out, and said once, when the timer first looks for it.
struct TIMER_NPC_LINE {
    // Position in g_timers, not a name id, so two timers of one name keep separate lines.
    int32_t index;
    std::string where;
    uint32_t line;
    std::string name;
    bool said;
};
std::vector<TIMER_NPC_LINE> g_timerNpcLines;

uint32_t readerLine() {
    return g_timerReader.ini != nullptr ? g_timerReader.ini->line : 0u;
}

// The section just read: one with neither a time nor a condition rings the frame it is started,
// which a writer who forgot the time would not expect.
void finishTimerSection() {
    // Called at the next section head and at the end of the text. On the first head the index is
    // still -1, so nothing is reported.
    TIMER_READER& r = g_timerReader;
    if (r.index < 0 || r.index >= g_timerCount || r.refused) return;
    if (!r.timeGiven && !r.conditionGiven) {
        std::fprintf(stderr,
                     "TIMER > %s:%u: the timer gives neither time nor condition; it rings the frame it is started\n",
                     r.where, r.sectionLine);
    }
}

// The record the current key line belongs to, or null before the first section, past the table or
// in a refused section. Key lines under a refused name are thereby dropped without touching the
// record.
TIMER_RECORD* readerRecord() {
    TIMER_READER& r = g_timerReader;
    if (r.index < 0 || r.index >= g_timerCount || r.refused) return nullptr;
    return &g_timers[r.index];
}

void onTimerSection(INIFILE_TOKENS* tokens) {
    TIMER_READER& r = g_timerReader;
    // Must run before the index and the given marks change, as it judges the section that has just
    // ended.
    finishTimerSection();
    ++r.index;
    r.sectionLine = readerLine();
    r.timeGiven = false;
    r.conditionGiven = false;
    // The second pass must not write past the records the first pass counted.
    if (r.index >= g_timerCount) return;
    TIMER_RECORD* timer = &g_timers[r.index];
    // "[timer name]": the first word is not examined.
    const char* name = tokens->count >= 2 ? tokens->tokens[1] : "";
    // Prefix and name together may fill TIMER_NAME_MAX exactly; one character more is refused.
    r.refused = std::strlen(kTimerNamePrefix) + std::strlen(name) > TIMER_NAME_MAX;
    TIMER::InitRecord(timer, r.refused ? "" : name);
    if (r.refused) {
        // A cut name would be another timer's: this one stays finished and nameless.
        timer->nameId = 0;
        timer->flags = TIMER_FLAG_FINISHED;
        std::fprintf(stderr, "TIMER > %s:%u: timer name of %zu characters refused (at most %u with \"%s\")\n", r.where,
                     r.ini != nullptr ? r.ini->line : 0u, std::strlen(name),
                     TIMER_NAME_MAX - static_cast<uint32_t>(std::strlen(kTimerNamePrefix)), kTimerNamePrefix);
        return;
    }
    // Sizes the list at the first accepted section and changes nothing after that. A refused
    // section leaves its entry at 0.
    r.lines.resize(static_cast<size_t>(g_timerCount), 0u);
    r.lines[static_cast<size_t>(r.index)] = r.sectionLine;
    // Both records stay and share one command list (a command finds the first): said, since a
    // copied section would otherwise double the outcomes without a word.
    for (int32_t i = 0; i < r.index; ++i) {
        if (g_timers[i].nameId == timer->nameId) {
            std::fprintf(stderr,
                         "TIMER > %s:%u: timer '%s' is named a second time (first at line %u); both run one command "
                         "list\n",
                         r.where, r.sectionLine, name, r.lines[static_cast<size_t>(i)]);
            // Only the earliest namesake is reported, the one Find returns.
            break;
        }
    }
}

// The position in TIMER_CONDITIONS is the condition number, so "awake" gives 1 and "voicedone"
// gives 4. Reordering that table would change what timers files mean.
uint16_t conditionOf(uint32_t id) {
    for (uint16_t c = 0; c < sizeof TIMER_CONDITIONS / sizeof TIMER_CONDITIONS[0]; ++c) {
        if (TIMER_CONDITIONS[c].id == id) return c;
    }
    return TIMER_START_UNKNOWN;
}

// Applies one key line to the open record. A refused value is reported and the rest of the section
// is still read; keys act in file order, so a later line can override an earlier one.
void onTimerKey(INIFILE_TOKENS* tokens) {
    TIMER_RECORD* timer = readerRecord();
    if (timer == nullptr || tokens->count < 1) return;
    const uint32_t key = STRING_hashNoCase(0, tokens->tokens[0]);
    if (key == TIMER_KEY_TIME.id) {
        // nan never runs out and a negative time is out at once: the timer keeps what it had.
        float time = 0.0f;
        if (tokens->count == 2 && INIFILE_isFloat(tokens->tokens[1], &time) && time >= 0.0f) {
            timer->time = time;
            g_timerReader.timeGiven = true;
        } else {
            char given[160];
            std::fprintf(stderr,
                         "TIMER > %s:%u: time%s is refused: it takes one number of seconds, 0 or more; it stays %g\n",
                         g_timerReader.where, g_timerReader.ini != nullptr ? g_timerReader.ini->line : 0u,
                         INIFILE_valuesText(tokens, given, sizeof given), static_cast<double>(timer->time));
        }
    } else if (key == TIMER_KEY_RUN.id || key == TIMER_KEY_ARMED.id) {
        // A word that is no yes or no would read as no: the timer keeps what it had.
        int32_t on = 0;
        if (tokens->count != 2 || !INIFILE_isEnum(tokens->tokens[1], INIFILE_truthTable, &on)) {
            char given[160];
            std::fprintf(stderr, "TIMER > %s:%u: %s%s is refused: it takes yes or no; the timer keeps its state\n",
                         g_timerReader.where, readerLine(), tokens->tokens[0],
                         INIFILE_valuesText(tokens, given, sizeof given));
        } else if (key == TIMER_KEY_RUN.id) {
            if (on != 0) {
                // Update skips a timer that is not armed, so running needs both bits. With "run
                // yes" followed by "armed no" the timer keeps its running bit but its countdown
                // stands still.
                timer->flags |= TIMER_FLAG_RUNNING | TIMER_FLAG_ARMED;
            } else {
                // Not running but armed: Update then tests the start condition each frame.
                timer->flags = (timer->flags & ~TIMER_FLAG_RUNNING) | TIMER_FLAG_ARMED;
            }
        } else if (on != 0) {
            timer->flags |= TIMER_FLAG_ARMED;
        } else {
            timer->flags &= ~TIMER_FLAG_ARMED;
        }
    } else if (key == TIMER_KEY_STATE.id) {
        const int32_t state = NPCSTATE_fromName(INIFILE_getString(0, tokens));
        // An unknown name gives a negative number; -1, for example, is stored as 65535.
        timer->npcState = static_cast<uint16_t>(state);
        if (state < 0) {
            // Kept as no state at all: the condition never holds, as the writer would find out
            // only by waiting.
            char given[160];
            std::fprintf(stderr,
                         "TIMER > %s:%u: state%s names no state an NPC has; an npcstate condition never holds\n",
                         g_timerReader.where, readerLine(), INIFILE_valuesText(tokens, given, sizeof given));
        }
    } else if (key == TIMER_KEY_CONDITION.id) {
        const char* word = INIFILE_getString(0, tokens);
        timer->condition = conditionOf(word != nullptr ? STRING_hashNoCase(0, word) : 0u);
        // Set even for an unknown word, so the section is not also reported as giving neither time
        // nor condition.
        g_timerReader.conditionGiven = true;
        if (timer->condition == TIMER_START_UNKNOWN) {
            char given[160];
            std::fprintf(stderr,
                         "TIMER > %s:%u: condition%s names no start condition (none, awake, npcstate, speaking, "
                         "voicedone); the timer waits to be started\n",
                         g_timerReader.where, readerLine(), INIFILE_valuesText(tokens, given, sizeof given));
        }
    } else if (key == TIMER_KEY_ENTITY.id) {
        const char* npc = INIFILE_getString(0, tokens);
        timer->entityId = npc != nullptr ? STRING_hashNoCase(0, npc) : 0u;
        if (npc != nullptr) {
            // The name is kept beside its hash because the id alone could not be shown in a later
            // message.
            g_timerNpcLines.push_back({g_timerReader.index, g_timerReader.where, readerLine(), npc, false});
        }
    } else if (key == TIMER_KEY_COMMAND.id) {
        // A section the level does not have would unload the level around the player.
        if (char why[160]; SCRIPT_sectionLineFault(tokens, why, sizeof why)) {
            char given[160];
            std::fprintf(stderr, "TIMER > %s:%u: outcome%s is refused: %s; left out\n", g_timerReader.where,
                         readerLine(), INIFILE_valuesText(tokens, given, sizeof given), why);
            return;
        }
        // The key word stands in the owner's slot the parser skips.
        const SCRIPT_OUTCOME outcome = SCRIPT::ParseOutcome(tokens, timer->nameId);
        // Lines without room are gathered here and reported together after the parse.
        if (outcome == SCRIPT_OUTCOME::NO_ROOM) {
            g_timerReader.leftOut.Note(g_timerReader.where, readerLine());
            return;
        }
        if (outcome == SCRIPT_OUTCOME::NO_COMMAND) {
            char given[160];
            std::fprintf(stderr, "TIMER > %s:%u: outcome%s names no command; the line is refused\n",
                         g_timerReader.where, readerLine(), INIFILE_valuesText(tokens, given, sizeof given));
            return;
        }
        // Noted only for a line that became a command; a timer named here may stand further down
        // the same file, so the check waits for the whole table.
        TIMER::NoteReferences(tokens, g_timerReader.where, readerLine());
    } else {
        INIFILE_passOver(&g_timerReader.passedOver, readerLine(),
                         INIFILE_shownToken(tokens->tokens[0]) +
                             " is no key of a timer (time, run, armed, state, condition, npc, outcome); the line is "
                             "passed over");
    }
}

void onTimerEnd(INIFILE_TOKENS*) {
    // The last section has no following head to close it. Stepping the index on leaves no record
    // open.
    finishTimerSection();
    ++g_timerReader.index;
}

void readTimers(BinifileClass* ini, const char* where) {
    // Comes before the null check, so a text that failed to open still leaves the level with no
    // old timers.
    TIMER::Unload();
    if (ini == nullptr || ini->text == nullptr) return;
    INIFILE_PASSED_OVER passedOver{"TIMER > ", where, 0, true};
    INIFILE_passOverLinesBeforeHead(ini->text, ini->textSize, &passedOver);
    // Without callbacks this pass only returns the number of sections.
    const uint32_t sections = INIFILE_parse(ini, nullptr, nullptr, nullptr);
    // One extra record's space holds the count and keeps the records aligned: three sections take
    // four record sizes.
    const size_t bytes = sizeof(TIMER_RECORD) + static_cast<size_t>(sections) * sizeof(TIMER_RECORD);
    g_timerTable = sections != 0 ? MEM_allocThreadPoolFlagged(bytes) : nullptr;
    if (g_timerTable == nullptr) {
        INIFILE_sayPassedOverCount(&passedOver);
        return;
    }
    // The count leads the block; the records follow at the next record boundary.
    *static_cast<uint32_t*>(g_timerTable) = sections;
    g_timers = reinterpret_cast<TIMER_RECORD*>(static_cast<uint8_t*>(g_timerTable) + sizeof(TIMER_RECORD));
    g_timerCount = static_cast<int32_t>(sections);
    g_timerReader = TIMER_READER{};
    g_timerReader.ini = ini;
    g_timerReader.where = where;
    g_timerReader.passedOver = passedOver;
    INIFILE_parse(ini, onTimerSection, onTimerKey, onTimerEnd);
    INIFILE_sayPassedOverCount(&g_timerReader.passedOver);
    g_timerReader.leftOut.Say("TIMER", true);
    // The caller closes and deletes the ini next, so no pointer to it may stay behind.
    g_timerReader = TIMER_READER{};
}

// Looked up by id on every call, so an NPC made after the timers were read is still found. Null
// means either that no NPC was named or that it is absent; Update tells the two apart by entityId.
CHARACTER* watchedNpc(const TIMER_RECORD* timer) {
    if (timer->entityId == 0) return nullptr;
    const ENTITY_MANAGER* npcs = ENTITY_MANAGER::Find(NPCS_MANAGER_NAME);
    return npcs != nullptr ? static_cast<CHARACTER*>(ENTITY_MANAGER::FindById(npcs, timer->entityId)) : nullptr;
}

// Once for a timer whose NPC is not in the level: a start that waits on it would wait unseen, and
// without such a condition its ring would tell no NPC.
void sayNpcMissing(const TIMER_RECORD* timer) {
    const bool waits = timer->condition == TIMER_START_NPC_AWAKE || timer->condition == TIMER_START_NPC_STATE ||
                       timer->condition == TIMER_START_NPC_SPEECH;
    // Works only for a record inside g_timers, not for a copy.
    const auto index = static_cast<int32_t>(timer - g_timers);
    for (TIMER_NPC_LINE& line : g_timerNpcLines) {
        // Update comes here every frame while the NPC is absent; the said mark keeps the message
        // to one.
        if (line.index != index || line.said) continue;
        line.said = true;
        std::fprintf(stderr, "TIMER > %s:%u: npc '%s' is no NPC in the level; %s\n", line.where.c_str(), line.line,
                     line.name.c_str(), waits ? "the timer waits until one is" : "no NPC hears the timer ring");
    }
}

// The NPC conditions fail while the NPC is absent. "none" and unknown conditions reach the default
// and never hold, so those timers need a run key or Start.
bool startConditionHolds(const TIMER_RECORD* timer, CHARACTER* npc) {
    switch (timer->condition) {
        case TIMER_START_NPC_AWAKE: return npc != nullptr && (npc->characterFlags & CHARACTER_FLAG_ACTIVE) != 0;
        case TIMER_START_NPC_STATE:
            return npc != nullptr && npc->brain.currentState != nullptr &&
                   npc->brain.stateId == static_cast<uint16_t>(timer->npcState);
        case TIMER_START_NPC_SPEECH: return npc != nullptr && NPC_updateSpeech(&npc->brain) != 0;
        // A voice of -1, the value InitRecord sets, counts as done, so an armed timer without a
        // voice starts at its first update.
        case TIMER_START_VOICE_DONE: return timer->voice == -1 || SOUND_isPlaying(timer->voice) == 0;
        default: return false;
    }
}

}  // namespace

namespace TIMER {

void Load() {
    Unload();
    const LEVEL_SETUP* setup = LEVEL::CurrentSetup();
    if (setup == nullptr) return;
    // An entry in the file list wins over one in the folder list.
    const char* entry = LEVEL::GetFolder(setup, LEVEL_LIST_FILES, "timers", 0);
    if (entry == nullptr) entry = LEVEL::GetFolder(setup, LEVEL_LIST_FOLDERS, "timers", 0);
    if (entry == nullptr) {
        // The table is empty here, so each queued reference is reported as naming no timer.
        CheckReferences();
        return;
    }
    char path[LEVEL_PATH_SIZE + LEVEL_FOLDER_PATH_SIZE + 2];
    // The two extra bytes of the buffer are for the separator and the terminating zero.
    std::snprintf(path, sizeof path, "%s\\%s", LEVEL::Folder(), entry);
    LoadFile(path);
}

void LoadFile(const char* path) {
    char resolved[ENV_PATH_SIZE];
    // Falls back to the path as given when it cannot be resolved; messages show the given path
    // either way.
    const char* name = ENV_resolvePath(path, resolved) != nullptr ? resolved : path;
    if (!FILE_exists(name)) {
        Unload();
        CheckReferences();
        return;
    }
    BinifileClass* ini = INIFILE_open(name, 0);
    readTimers(ini, path);
    if (ini != nullptr) {
        INIFILE_close(ini);
        delete ini;
    }
    CheckReferences();
}

void LoadText(const char* text, uint32_t size) {
    BinifileClass* ini = INIFILE_openMemory(text, size);
    readTimers(ini, "timers text");
    if (ini != nullptr) {
        INIFILE_close(ini);
        delete ini;
    }
    CheckReferences();
}

void NoteReferences(const INIFILE_TOKENS* tokens, const char* where, uint32_t line) {
    if (SCRIPT_kindOfLine(tokens) != SCRIPT_KIND_TIMER) return;
    const bool listed =
        SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_TIMER_ENABLE) || SCRIPT_tokenIs(tokens, 2, SCRIPT_WORD_TIMER_DISABLE);
    // With enable or disable, every token from 3 on is a timer name; otherwise only token 2 is. "O
    // timer enable a b" notes a and b, while "O timer a b" notes a alone.
    for (uint32_t t = listed ? 3u : 2u; t < tokens->count; ++t) {
        g_timerReferences.push_back({where != nullptr ? where : "", line, tokens->tokens[t]});
        if (!listed) break;
    }
}

void CheckReferences() {
    // A command on a timer the level lacks would do nothing each time it runs.
    for (const TIMER_REFERENCE& reference : g_timerReferences) {
        if (FindByName(reference.name.c_str()) == nullptr) {
            std::fprintf(stderr,
                         "TIMER > %s:%u: outcome timer '%s' names no timer of the level; the command does nothing\n",
                         reference.where.c_str(), reference.line, reference.name.c_str());
        }
    }
    // Emptied so that the next load does not report this level's names again.
    g_timerReferences.clear();
}

// Drops the queued names without reporting them.
void ForgetReferences() {
    g_timerReferences.clear();
}

// Leaves g_timerReferences alone: the loaders call this before CheckReferences, and clearing the
// queue here would lose the names still to be checked.
void Unload() {
    if (g_timerTable != nullptr) {
        // The lists are found through the records' name ids, so they go before the block is freed.
        for (int32_t i = g_timerCount - 1; i >= 0; --i)
            SCRIPT::DeleteListCommands(SCRIPT::FindList(g_timers[i].nameId));
        MEM_freeMemory(g_timerTable);
    }
    g_timerTable = nullptr;
    g_timers = nullptr;
    g_timerCount = 0;
    g_timerNpcLines.clear();
}

void UpdateAll(float dt) {
    // Count and table are read afresh for each timer, so the loop ends if an outcome empties the
    // table.
    for (int32_t i = 0; i < g_timerCount; ++i) Update(&g_timers[i], dt);
}

void Update(TIMER_RECORD* timer, float dt) {
    if ((timer->flags & TIMER_FLAG_ARMED) == 0 || (timer->flags & TIMER_FLAG_FINISHED) != 0) return;
    CHARACTER* npc = watchedNpc(timer);
    if (npc == nullptr && timer->entityId != 0) sayNpcMissing(timer);
    if ((timer->flags & TIMER_FLAG_RUNNING) != 0) {
        // A ring needs the time at 0 or below: 0.5 seconds at 0.25 a frame rings in the second
        // frame. The -1 of a timer with no time rings in its first running frame.
        timer->time -= dt;
        if (timer->time > 0.0f) return;
        // Marked finished before the list runs, so a command in it that calls Start on this same
        // timer has no effect and the timer does not ring twice.
        timer->flags = (timer->flags & ~TIMER_FLAG_RUNNING) | TIMER_FLAG_FINISHED;
        SCRIPT::RunList(SCRIPT::FindList(timer->nameId));
        if (npc != nullptr) npc->brain.aiFlags |= TIMER_NPC_FIRED_FLAG;
        return;
    }
    // The countdown begins in the next frame.
    if (startConditionHolds(timer, npc)) timer->flags |= TIMER_FLAG_RUNNING;
}

// Returns the first match, so of two timers with one name only the earlier can be reached by name.
TIMER_RECORD* Find(uint32_t nameId) {
    for (int32_t i = 0; i < g_timerCount; ++i) {
        if (g_timers[i].nameId == nameId) return &g_timers[i];
    }
    return nullptr;
}

TIMER_RECORD* FindByName(const char* name) {
    uint32_t id = 0;
    // The result of MakeName has to be tested: a name that is too long yields id 0, which is also
    // the id of refused timers.
    return MakeName(&id, name) ? Find(id) : nullptr;
}

bool MakeName(uint32_t* out, const char* name) {
    char text[TIMER_NAME_MAX + 1];
    const int length = std::snprintf(text, sizeof text, "%s%s", kTimerNamePrefix, name != nullptr ? name : "");
    // snprintf returns the length the whole text would need, so a cut name shows up here instead
    // of being hashed as another timer's.
    if (length < 0 || static_cast<uint32_t>(length) > TIMER_NAME_MAX) {
        *out = 0;
        return false;
    }
    *out = STRING_hashNoCase(0, text);
    return true;
}

// Takes over from the start condition. A nonzero run begins the countdown; zero finishes the timer
// without running its command list. A finished timer is left as it is.
void Start(TIMER_RECORD* timer, int run) {
    if ((timer->flags & TIMER_FLAG_FINISHED) != 0) return;
    timer->condition = TIMER_START_NONE;
    if (run != 0) {
        timer->flags |= TIMER_FLAG_RUNNING | TIMER_FLAG_ARMED;
    } else {
        timer->flags |= TIMER_FLAG_FINISHED;
    }
}

void InitRecord(TIMER_RECORD* timer, const char* name) {
    *timer = TIMER_RECORD{};
    // A name that is too long leaves the id at 0; callers that care must check the length
    // themselves, as onTimerSection does.
    MakeName(&timer->nameId, name);
    timer->time = -1.0f;
    timer->voice = -1;
}

int32_t Count() {
    return g_timerCount;
}

TIMER_RECORD* At(int32_t index) {
    return index >= 0 && index < g_timerCount ? &g_timers[index] : nullptr;
}

}  // namespace TIMER
