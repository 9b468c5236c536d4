/*
 * Reads cutscene files into time-sorted keyframes, each with a chain of commands, and plays them
 * by moving a time window along the list. CUTSCENE_load links a new cutscene into
 * g_cutsceneManager, lets CutsceneFileReader fill it, then sorts and measures it. CUTSCENE_play
 * resets the commands and runs a step of zero length; CUTSCENE_updateAll then advances every
 * cutscene by the frame time. The manager must be created first, since without it loading and
 * finding return null. It owns the cutscenes, and they own their keyframes and commands.
 */
#include "game/cutscene/cutscene.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files/file.h"
#include "base/files/path.h"
#include "base/memory/memory_pool.h"
#include "base/text/ini_file.h"
#include "base/text/ini_passed_over.h"
#include "game/core/call_trace.h"
#include "game/cutscene/cutscene_command.h"
#include "game/cutscene/cutscene_tokens.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/player/player.h"
#include "platform/ascii_case.h"

CUTSCENE_MANAGER* g_cutsceneManager = nullptr;
char g_cutsceneFolder[CUTSCENE_FOLDER_CHARS] = {};

namespace {

// The part after the last "/" or "\" without its extension, cut to what out holds.
void cutsceneBaseName(const char* path, char* out, size_t capacity) {
    // "levels/one/intro.ini" gives "intro". Only the last dot cuts, so "a.b.ini" gives "a.b". The
    // capacity must be at least 1, or the subtraction below wraps round.
    const char* start = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (PATH_isSeparator(*c)) start = c + 1;
    }
    size_t length = std::strlen(start);
    const char* dot = std::strrchr(start, '.');
    if (dot != nullptr) length = static_cast<size_t>(dot - start);
    length = std::min(length, capacity - 1);
    std::memcpy(out, start, length);
    out[length] = '\0';
}

void cutsceneStoreFolder(const char* path) {
    const char* last = nullptr;
    for (const char* c = path; *c != '\0'; ++c) {
        if (PATH_isSeparator(*c)) last = c;
    }
    // The separator itself is left out: "cut/intro.ini" stores "cut". A path without a separator
    // stores an empty folder.
    size_t length = last != nullptr ? static_cast<size_t>(last - path) : 0;
    length = std::min(length, static_cast<size_t>(CUTSCENE_FOLDER_CHARS - 1));
    std::memcpy(g_cutsceneFolder, path, length);
    g_cutsceneFolder[length] = '\0';
}

void cutsceneFreeKeyframes(CUTSCENE* cutscene) {
    CUTSCENE_KEYFRAME* keyframe = cutscene->keyframes;
    while (keyframe != nullptr) {
        CutsceneCommand* command = keyframe->commands;
        while (command != nullptr) {
            // The next pointer is taken before the delete, as the command cannot be read
            // afterwards.
            CutsceneCommand* next = command->next;
            delete command;
            command = next;
        }
        CUTSCENE_KEYFRAME* next = keyframe->next;
        // Keyframes come from the thread pool in cutsceneEnterTime, so they go back through
        // MEM_freeMemory, not delete.
        MEM_freeMemory(keyframe);
        keyframe = next;
    }
    cutscene->keyframes = nullptr;
}

bool cutsceneUnlink(CUTSCENE* cutscene) {
    if (g_cutsceneManager == nullptr) return false;
    // Walks the links rather than the cutscenes, so the first entry is taken out in the same way
    // as a later one. The given pointer is not read until it is found in the list.
    for (CUTSCENE** link = &g_cutsceneManager->first; *link != nullptr; link = &(*link)->next) {
        if (*link == cutscene) {
            *link = cutscene->next;
            return true;
        }
    }
    return false;
}

// Unlink the cutscene before this call, or the manager's list keeps a pointer to freed memory.
void cutsceneFree(CUTSCENE* cutscene) {
    cutsceneFreeKeyframes(cutscene);
    MEM_freeMemory(cutscene);
}

// A time section: the keyframe at exactly this time, made and appended when there is none.
void cutsceneEnterTime(CUTSCENE* cutscene, float time) {
    // The loop stops at the matching keyframe's link or at the empty link at the end, so a new
    // keyframe can be stored through the same pointer.
    CUTSCENE_KEYFRAME** link = &cutscene->keyframes;
    for (; *link != nullptr; link = &(*link)->next) {
        if ((*link)->time == time) break;
    }
    if (*link == nullptr) {
        auto* keyframe = static_cast<CUTSCENE_KEYFRAME*>(MEM_allocThreadPool(sizeof(CUTSCENE_KEYFRAME)));
        if (keyframe == nullptr) return;
        *keyframe = CUTSCENE_KEYFRAME{time, -1.0f, nullptr, nullptr};
        *link = keyframe;
    }
    // The cursor says which keyframe the following command lines belong to.
    cutscene->cursor = *link;
    // The length starts at -1, so the first time section lifts it to 0 or more. A section without
    // commands still lengthens the cutscene.
    cutscene->length = std::max(cutscene->length, time);
}

bool cutsceneIsNonInterruptable(const char* head) {
    static const char* const kHeads[] = {"NON_INTERRUPTABLE", "NON_INTERUPTABLE", "NON INTERUPTABLE",
                                         "NON INTERRUPTABLE"};
    for (const char* name : kHeads) {
        if (PLATFORM_compareIgnoringCase(head, name) == 0) return true;
    }
    return false;
}

// Turns the parser's calls into keyframes and commands: a section line moves the cutscene's
// cursor, and key lines add to the keyframe it points at. The path is kept as a pointer, so the
// caller's text must outlive the reader.
class CutsceneFileReader final : public BinifileClass {
public:
    CutsceneFileReader(const char* filePath, CUTSCENE* target)
        : BinifileClass(filePath, uint32_t{0x20000}), cutscene(target), path(filePath) {}

    void onSection(INIFILE_TOKENS* line) override {
        if (line->count == 0) return;
        const char* head = line->tokens[0];
        // This section leaves the cursor alone, so command lines after it still join the time
        // section before it.
        if (cutsceneIsNonInterruptable(head)) {
            cutscene->interruptable = 0;
            return;
        }
        // A time is given in seconds, or in frames after the word FRAME: "FRAME 30" is 30 *
        // 0.033333335, about 1 second.
        const bool byFrame = PLATFORM_compareIgnoringCase(head, "FRAME") == 0;
        const char* given = byFrame ? (line->count > 1 ? line->tokens[1] : "") : head;
        double time = 0.0;
        const bool number = INIFILE_isNumber(given, &time);
        if (number && byFrame) time *= static_cast<double>(CUTSCENE_FRAME_SECONDS);
        // Written as a negated comparison so that a value that is not a number is refused too.
        if (!number || !(time >= 0.0) || time > static_cast<double>(CUTSCENE_LONGEST_SECONDS)) {
            // A time that is no number, lies before the start or past what the frame clock counts
            // down would put its steps at 0 or keep the cutscene playing for ever: the section and
            // its lines are left out.
            CUTSCENE_setReadingPlace(path, this->line);
            CUTSCENE_warn("the time section [%s%s%s] is not a time from 0 to %g seconds; it and its lines are skipped",
                          byFrame ? head : "", byFrame ? " " : "", given,
                          static_cast<double>(CUTSCENE_LONGEST_SECONDS));
            CUTSCENE_setReadingPlace(nullptr, 0);
            // With no cursor, onKeyLine drops the lines that follow until the next valid time
            // section.
            cutscene->cursor = nullptr;
            return;
        }
        // A second section of one time joins the first's steps: said, since a copied section
        // would otherwise run its steps twice without a word.
        const float at = static_cast<float>(time);
        for (const CUTSCENE_KEYFRAME* keyframe = cutscene->keyframes; keyframe != nullptr; keyframe = keyframe->next) {
            if (keyframe->time != at) continue;
            CUTSCENE_setReadingPlace(path, this->line);
            CUTSCENE_warn("the time section [%s%s%s] is given a second time; its lines join the first's",
                          byFrame ? head : "", byFrame ? " " : "", given);
            CUTSCENE_setReadingPlace(nullptr, 0);
            break;
        }
        cutsceneEnterTime(cutscene, at);
    }

    void onKeyLine(INIFILE_TOKENS* line) override {
        // A line before the first time section has no keyframe to join and is dropped.
        if (line->count == 0 || cutscene->cursor == nullptr) return;
        uint32_t id = CUTSCENE_commandId(line->tokens[0]);
        // Constructors that refuse a token say where it stands.
        CUTSCENE_setReadingPlace(path, this->line);
        if (id >= CUTSCENE_COMMAND_COUNT) {
            // A misspelt command would leave its step out of the cutscene without a trace.
            CUTSCENE_warn("'%s' is no cutscene command; the line is skipped", line->tokens[0]);
        } else {
            CUTSCENE_createCommand(line, id, cutscene->cursor);
        }
        // Cleared so that a later warning does not name this line.
        CUTSCENE_setReadingPlace(nullptr, 0);
    }

    void onEnd(INIFILE_TOKENS*) override {}

    CUTSCENE* cutscene;
    const char* path;
};

// Selection sort by time (the first of equal times wins), then the length from the durations.
void cutsceneSortAndMeasure(CUTSCENE* cutscene) {
    // Takes the smallest keyframe out of the old list and appends it to the new one until the old
    // one is empty: times 2, 0, 1 become 0, 1, 2. CUTSCENE_update depends on this order, since it
    // stops at the first keyframe beyond its window.
    CUTSCENE_KEYFRAME* sorted = nullptr;
    CUTSCENE_KEYFRAME** sortedTail = &sorted;
    while (cutscene->keyframes != nullptr) {
        CUTSCENE_KEYFRAME** smallest = &cutscene->keyframes;
        for (CUTSCENE_KEYFRAME** link = &(*smallest)->next; *link != nullptr; link = &(*link)->next) {
            // Strictly less, so keyframes of equal time keep their order.
            if ((*link)->time < (*smallest)->time) smallest = link;
        }
        CUTSCENE_KEYFRAME* keyframe = *smallest;
        *smallest = keyframe->next;
        keyframe->next = nullptr;
        *sortedTail = keyframe;
        sortedTail = &keyframe->next;
    }
    cutscene->keyframes = sorted;
    for (CUTSCENE_KEYFRAME* keyframe = sorted; keyframe != nullptr; keyframe = keyframe->next) {
        for (CutsceneCommand* command = keyframe->commands; command != nullptr; command = command->next) {
            // A command of 1.5 seconds in the keyframe at 2 makes the cutscene at least 3.5
            // seconds long.
            cutscene->length = std::max(cutscene->length, keyframe->time + command->duration);
            keyframe->longest = std::max(keyframe->longest, command->duration);
        }
    }
    // The extra frame gives a cutscene with nothing but instant commands at time 0 a length above
    // 0; at exactly 0 CUTSCENE_play would report that it did not start. Without any time section
    // the length stays below 0, and playing does nothing.
    cutscene->length += CUTSCENE_FRAME_SECONDS;
}

// The call trace hears of every command as it fires, with its keyframe's time.
void cutsceneNoteFiring(const CUTSCENE* cutscene, const CutsceneCommand* command, float time) {
    char step[sizeof(CUTSCENE::name) + 64];
    // The id is checked before it indexes the name table. A text too long for the buffer is cut.
    std::snprintf(step, sizeof step, "CUTSCENE %s %s", cutscene->name,
                  command->id < CUTSCENE_COMMAND_COUNT ? CUTSCENE_commandNames[command->id] : "?");
    GAME_noteCall(step, time);
}

}  // namespace

int CUTSCENE_findLevelFile(const char* kind, const char* name, const char* extension, char* out, size_t size) {
    const LEVEL_SETUP* setup = LEVEL::CurrentSetup();
    if (setup == nullptr || name == nullptr || name[0] == '\0') return 0;
    char folder[LEVEL_FOLDER_PATH_SIZE];
    if (!LEVEL::FindFile(setup, kind, LEVEL::Folder(), name, extension, folder)) return 0;
    // The parts are joined as they are, so the folder has to end in its own separator.
    const int length = std::snprintf(out, size, "%s%s%s", folder, name, extension);
    // snprintf returns the length it wanted to write. A 260-character path in a buffer of 260
    // leaves no room for the terminator, so it counts as not found rather than being used cut
    // short.
    return length > 0 && static_cast<size_t>(length) < size ? 1 : 0;
}

CUTSCENE* CUTSCENE_loadFromLevel(const char* name) {
    if (CUTSCENE* known = CUTSCENE_find(name)) return known;
    char path[LEVEL_FOLDER_PATH_SIZE + sizeof(CUTSCENE::name) + 8];
    if (!CUTSCENE_findLevelFile("CutScene", name, ".ini", path, sizeof path)) return nullptr;
    return CUTSCENE_load(path);
}

void CUTSCENE_createManager() {
    // A second call keeps the manager and the cutscenes already loaded.
    if (g_cutsceneManager != nullptr) return;
    g_cutsceneManager = static_cast<CUTSCENE_MANAGER*>(MEM_allocThreadPool(sizeof(CUTSCENE_MANAGER)));
    if (g_cutsceneManager != nullptr) *g_cutsceneManager = CUTSCENE_MANAGER{};
}

void CUTSCENE_destroyAll() {
    if (g_cutsceneManager == nullptr) return;
    while (CUTSCENE* cutscene = g_cutsceneManager->first) {
        // The list moves on before the cutscene is freed, so it holds no freed entry at any point.
        g_cutsceneManager->first = cutscene->next;
        cutsceneFree(cutscene);
    }
    MEM_freeMemory(g_cutsceneManager);
    g_cutsceneManager = nullptr;
}

CUTSCENE* CUTSCENE_find(const char* name) {
    if (g_cutsceneManager == nullptr || name == nullptr) return nullptr;
    for (CUTSCENE* cutscene = g_cutsceneManager->first; cutscene != nullptr; cutscene = cutscene->next) {
        if (PLATFORM_compareIgnoringCase(cutscene->name, name) == 0) return cutscene;
    }
    return nullptr;
}

CUTSCENE* CUTSCENE_load(const char* path) {
    if (g_cutsceneManager == nullptr || path == nullptr) return nullptr;
    char name[sizeof(CUTSCENE::name)];
    cutsceneBaseName(path, name, sizeof(name));
    // Cutscenes are known by base name without regard to case, so a file of the same name in
    // another folder returns the one already loaded.
    if (CUTSCENE* known = CUTSCENE_find(name)) return known;
    if (!FILE_exists(path)) return nullptr;
    auto* cutscene = static_cast<CUTSCENE*>(MEM_allocThreadPool(sizeof(CUTSCENE)));
    if (cutscene == nullptr) return nullptr;
    *cutscene = CUTSCENE{};
    // CUTSCENE_update treats only values below 0 as stopped, so the zero left by the clearing
    // above would count as playing.
    cutscene->remaining = -1.0f;
    cutscene->length = -1.0f;
    cutscene->interruptable = 1;
    cutscene->windowStart = -1.0f;
    cutscene->windowEnd = -1.0f;
    g_cutsceneManager->loading = cutscene;
    // Appended at the end, so cutscenes are updated in the order they were loaded.
    CUTSCENE** tail = &g_cutsceneManager->first;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = cutscene;
    if (!CUTSCENE_readIni(path, cutscene)) {
        // A failed read takes the cutscene out of the list again before it is freed.
        cutsceneUnlink(cutscene);
        cutsceneFree(cutscene);
        g_cutsceneManager->loading = nullptr;
        return nullptr;
    }
    g_cutsceneManager->loading = nullptr;
    // Stored only after a successful read; until then CUTSCENE_find cannot match the half-read
    // cutscene by its name.
    std::memcpy(cutscene->name, name, sizeof(name));
    return cutscene;
}

int CUTSCENE_readIni(const char* path, CUTSCENE* cutscene) {
    if (path == nullptr || cutscene == nullptr || !FILE_exists(path)) return 0;
    // Set before parsing, so commands made during the read already see this file's folder.
    cutsceneStoreFolder(path);
    {
        CutsceneFileReader reader(path, cutscene);
        INIFILE_PASSED_OVER said{"[CUTSCENE] ", path, 0, false};
        INIFILE_parseVirtualSaying(&reader, &said);
    }
    // Playback uses the same field for the keyframe being run, so the parser's last position is
    // cleared.
    cutscene->cursor = nullptr;
    cutsceneSortAndMeasure(cutscene);
    return 1;
}

int CUTSCENE_unload(CUTSCENE* cutscene) {
    // A cutscene the manager does not hold is refused and not freed.
    if (cutscene == nullptr || !cutsceneUnlink(cutscene)) return 0;
    cutsceneFree(cutscene);
    return 1;
}

int CUTSCENE_play(CUTSCENE* cutscene) {
    // A cutscene with time left is refused, not restarted.
    if (cutscene == nullptr || cutscene->remaining > 0.0f) return 0;
    cutscene->remaining = cutscene->length >= 0.0f ? cutscene->length : -1.0f;
    cutscene->finished = 0;
    if (PLAYER* player = GAME_getPlayer1()) player->body.collideWorld = 1;
    for (CUTSCENE_KEYFRAME* keyframe = cutscene->keyframes; keyframe != nullptr; keyframe = keyframe->next) {
        for (CutsceneCommand* command = keyframe->commands; command != nullptr; command = command->next) {
            // All commands are reset before the first step, so none starts with state from an
            // earlier run.
            command->reset();
        }
    }
    // The window from 0 to 0 runs the keyframes at time 0 at once instead of waiting for the next
    // frame.
    CUTSCENE_update(cutscene, 0.0f, 0);
    return cutscene->remaining > 0.0f ? 1 : 0;
}

float CUTSCENE_update(CUTSCENE* cutscene, float dt, int skip) {
    if (cutscene->remaining < 0.0f) return cutscene->remaining;
    // A skip makes the step longer than the whole cutscene. With length 5, 3 seconds remaining and
    // dt 0.1 the window runs from 2 to 7.1, so every keyframe still to come is run and the
    // cutscene ends in this call. One that is not interruptable ignores the skip.
    float step = (skip != 0 && cutscene->interruptable) ? cutscene->length + dt : dt;
    // With length 5, 3 seconds remaining and a step of 0.5 the window is 2 to 2.5. A keyframe at
    // 2.25 fires, one at 1 is run again without firing, and one at 3 is not reached.
    cutscene->windowStart = cutscene->length - cutscene->remaining;
    cutscene->windowEnd = cutscene->windowStart + step;
    for (CUTSCENE_KEYFRAME* keyframe = cutscene->keyframes;
         keyframe != nullptr && keyframe->time <= cutscene->windowEnd; keyframe = keyframe->next) {
        cutscene->cursor = keyframe;
        // Keyframes before the window get 0 here, yet their commands are still executed on each
        // step, which lets a command with a duration carry on.
        int fired = cutscene->windowStart <= keyframe->time ? 1 : 0;
        for (CutsceneCommand* command = keyframe->commands; command != nullptr; command = command->next) {
            if (fired) cutsceneNoteFiring(cutscene, command, keyframe->time);
            command->execute(cutscene, fired, 0, step);
        }
    }
    cutscene->remaining -= step;
    // Exactly 0 still counts as playing, so such a cutscene ends on the next step above zero.
    if (cutscene->remaining < 0.0f) {
        cutscene->remaining = -1.0f;
        cutscene->finished = 1;
    }
    return cutscene->remaining;
}

uint32_t CUTSCENE_updateAll(float dt) {
    GAME_noteCall("CUTSCENE_update", dt);
    if (g_cutsceneManager == nullptr) return 0;
    g_cutsceneManager->playing = 0;
    // The next pointer is read after the update, so a command must not unload the cutscene that is
    // running it.
    for (CUTSCENE* cutscene = g_cutsceneManager->first; cutscene != nullptr; cutscene = cutscene->next) {
        // The exact comparison works because a stopped cutscene holds exactly -1. One that ends in
        // this step no longer counts as playing.
        if (CUTSCENE_update(cutscene, dt, 0) > -1.0f) g_cutsceneManager->playing = 1;
    }
    return g_cutsceneManager->playing;
}

// Answers as of the last CUTSCENE_updateAll; a cutscene started since then does not show yet.
uint32_t CUTSCENE_isPlaying() {
    return g_cutsceneManager != nullptr ? g_cutsceneManager->playing : 0;
}

void CUTSCENE_signalCommands(CUTSCENE* cutscene, uint32_t id) {
    if (cutscene == nullptr) return;
    for (CUTSCENE_KEYFRAME* keyframe = cutscene->keyframes; keyframe != nullptr; keyframe = keyframe->next) {
        for (CutsceneCommand* command = keyframe->commands; command != nullptr; command = command->next) {
            // Reaches the matching commands of all keyframes, including those not yet reached,
            // whether or not the cutscene is playing.
            if (command->id == id) command->signal();
        }
    }
}
