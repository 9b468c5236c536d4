// Sections: reading the "[section <n>]" blocks, and the switch that streams
// cells through the scene loader one step at a time.
#include "game/cells/section.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/cells/cell.h"
#include "game/cells/cell_scene.h"
#include "game/cells/skybox.h"
#include "game/entities/level_selection.h"
#include "game/furniture/furniture_type.h"
#include "game/objectives/objective.h"
#include "lm/context/lm_context_std.h"
#include "lm/core/lm_lib.h"
#include "lm/database/lm_model_cache.h"
#include "lm/text/lm_text_window.h"
#include "platform/ascii_case.h"
#include "platform/kernel/time.h"

// Each loaded cell takes one of the render context's scene slots.
static_assert(SECTION_MAX_CELLS <= LM_SCENE_SLOTS, "a section's cells need a scene slot each");

namespace {

// A block being read.
struct SECTION_DRAFT {
    int32_t number = 0;
    std::string startCell;
    VEC3 startPosition = {0.0f, 0.0f, 0.0f};
    float startAngle = 0.0f;
    int32_t alert = 0;
    // A block with no checkpoint line keeps this 1; only a checkpoint line can turn it to 0.
    int32_t checkpoint = 1;
    std::string sky;
    std::vector<std::string> cells;
    std::vector<std::string> objectives;
};

// Entries below g_sectionTableCount are non-null, and each is a single block that sectionFreeAll
// returns. Entries from the count up are null.
SECTION* g_sectionTable[SECTION_MAX_SECTIONS] = {};
int32_t g_sectionTableCount = 0;
// 0 stands for no current section: SetCurrent(0) unloads the old section and starts no load phase.
int32_t g_sectionCurrent = 0;
// READING is set only while the ini file is parsed. UNLOAD, LOAD and PURGE are the phases of a
// switch that LoadScene still has to work through; with none of them set it reports the switch as
// done.
uint32_t g_sectionState = 0;
// Set when SetCurrent starts a switch, and set again when the unload phase ends, so the elapsed
// time then covers only what follows the unloading.
uint32_t g_sectionSwitchTime = 0;
uint32_t g_sectionElapsed = 0;
// What every pool held when the last switch's unload phase ended: what the cells left behind
// gave back, before the next ones load.
uint64_t g_sectionMemoryTotal = 0;
SECTION_DRAFT g_sectionDraft;
bool g_sectionTableFullReported = false;

// Null text gives an empty string. Longer text is cut to limit bytes, so a caller that passes a
// buffer size less one leaves room for the terminator.
std::string sectionBoundedName(const char* text, size_t limit) {
    std::string name = text != nullptr ? text : "";
    if (name.size() > limit) name.resize(limit);
    return name;
}

// Frees the records only. The cells they point to keep their contents, and each record goes back
// through the plain operator delete that matches its allocation in sectionBuild.
void sectionFreeAll() {
    for (int32_t i = 0; i < g_sectionTableCount; ++i) {
        ::operator delete(g_sectionTable[i]);
        g_sectionTable[i] = nullptr;
    }
    g_sectionTableCount = 0;
}

// One allocation: the record, its cell entries, then the names.
SECTION* sectionBuild(const SECTION_DRAFT& draft) {
    // Each name adds its length plus a terminator: cells "hall" and "yard" take sizeof(SECTION) +
    // 2 * sizeof(SECTION_CELL) + 10 bytes. Because the names live inside the block, freeing the
    // record also invalidates every cells[i].name.
    size_t size = sizeof(SECTION) + draft.cells.size() * sizeof(SECTION_CELL);
    for (const std::string& name : draft.cells) size += name.size() + 1;
    auto* bytes = static_cast<uint8_t*>(::operator new(size, std::nothrow));
    if (bytes == nullptr) return nullptr;
    // The zero fill is relied on later: cell pointers stay null until ResolveCells, flags start
    // clear, and objective slots the block did not fill stay null.
    std::memset(bytes, 0, size);
    auto* section = reinterpret_cast<SECTION*>(bytes);
    section->number = draft.number;
    section->size = static_cast<uint32_t>(size);
    section->cellCount = static_cast<int32_t>(draft.cells.size());
    section->cells = reinterpret_cast<SECTION_CELL*>(bytes + sizeof(SECTION));
    char* names = reinterpret_cast<char*>(section->cells + section->cellCount);
    for (int32_t i = 0; i < section->cellCount; ++i) {
        const std::string& name = draft.cells[static_cast<size_t>(i)];
        std::memcpy(names, name.c_str(), name.size() + 1);
        section->cells[i].name = names;
        names += name.size() + 1;
        // Index 0 doubles as "not found", so a start cell that no load line names falls back to
        // the first cell.
        if (section->startIndex == 0 && PLATFORM_compareIgnoringCase(name.c_str(), draft.startCell.c_str()) == 0) {
            section->startIndex = i;
        }
    }
    section->startPosition = draft.startPosition;
    section->startAngle = draft.startAngle;
    section->alert = draft.alert;
    section->checkpoint = draft.checkpoint;
    section->sky = SKYBOX_addModel(draft.sky.c_str());
    // No bound check is needed here, since sectionOnLine stops adding to the draft at
    // SECTION_MAX_OBJECTIVES.
    for (size_t i = 0; i < draft.objectives.size(); ++i) {
        section->objectives[i] = OBJECTIVE_find(draft.objectives[i].c_str());
    }
    return section;
}

// Turns the open draft into a table entry. The READING bit makes it do nothing when no section
// block is open, so both the head and the end callback can call it without checking.
void sectionFinishBlock() {
    if ((g_sectionState & SECTION_STATE_READING) == 0) return;
    g_sectionState &= ~SECTION_STATE_READING;
    // A block that finds the table full is dropped. The message appears once per file, because
    // LoadAllFrom clears the reported flag.
    if (g_sectionTableCount >= SECTION_MAX_SECTIONS) {
        if (!g_sectionTableFullReported) {
            std::fprintf(stderr, "SECTION > More than %d sections: section %d and later ones are left out\n",
                         SECTION_MAX_SECTIONS, g_sectionDraft.number);
        }
        g_sectionTableFullReported = true;
        return;
    }
    SECTION* section = sectionBuild(g_sectionDraft);
    if (section == nullptr) {
        std::fprintf(stderr, "SECTION > Out of memory for section %d\n", g_sectionDraft.number);
        return;
    }
    g_sectionTable[g_sectionTableCount++] = section;
}

// Any head closes the block before it, not just a section head. After a head of another kind
// READING stays clear, so sectionOnLine skips that block's lines.
void sectionOnHead(INIFILE_TOKENS* tokens) {
    sectionFinishBlock();
    if (tokens->count < 1 || PLATFORM_compareIgnoringCase(tokens->tokens[0], "section") != 0) return;
    // A fresh draft keeps the cells, sky and start values of the previous block out of this one.
    g_sectionDraft = SECTION_DRAFT{};
    g_sectionDraft.number = INIFILE_getInt(0, tokens);
    g_sectionState |= SECTION_STATE_READING;
}

void sectionOnLine(INIFILE_TOKENS* tokens) {
    if ((g_sectionState & SECTION_STATE_READING) == 0 || tokens->count < 1) return;
    const char* key = tokens->tokens[0];
    const char* value = INIFILE_getString(0, tokens);
    if (PLATFORM_compareIgnoringCase(key, "cell") == 0) {
        g_sectionDraft.startCell = sectionBoundedName(value, SECTION_NAME_SIZE - 1);
        // The count includes the key: "cell name x y z" is 5 tokens, and a sixth gives the angle.
        // With fewer than 5 the start position stays at the origin.
        if (tokens->count >= 5) {
            g_sectionDraft.startPosition = {INIFILE_getFloat(1, tokens), INIFILE_getFloat(2, tokens),
                                            INIFILE_getFloat(3, tokens)};
        }
        if (tokens->count >= 6) g_sectionDraft.startAngle = INIFILE_getFloat(4, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "alert") == 0) {
        const int32_t alert = INIFILE_getInt(0, tokens);
        // Clamped to 0..2: 5 becomes 2 and -1 becomes 0.
        g_sectionDraft.alert = alert > 2 ? 2 : (alert < 0 ? 0 : alert);
    } else if (PLATFORM_compareIgnoringCase(key, "load") == 0 && value != nullptr) {
        if (static_cast<int32_t>(g_sectionDraft.cells.size()) < SECTION_MAX_CELLS) {
            g_sectionDraft.cells.push_back(sectionBoundedName(value, SECTION_NAME_SIZE - 1));
        } else {
            std::fprintf(stderr, "SECTION > Section %d loads more than %d cells: '%s' left out\n",
                         g_sectionDraft.number, SECTION_MAX_CELLS, value);
        }
    } else if (PLATFORM_compareIgnoringCase(key, "objective") == 0 && value != nullptr) {
        if (static_cast<int32_t>(g_sectionDraft.objectives.size()) < SECTION_MAX_OBJECTIVES) {
            g_sectionDraft.objectives.push_back(sectionBoundedName(value, SECTION_NAME_SIZE - 1));
        } else {
            std::fprintf(stderr, "SECTION > Section %d names more than %d objectives: '%s' left out\n",
                         g_sectionDraft.number, SECTION_MAX_OBJECTIVES, value);
        }
    } else if (PLATFORM_compareIgnoringCase(key, "skybox") == 0 && value != nullptr) {
        g_sectionDraft.sky = sectionBoundedName(value, SECTION_SKY_NAME_SIZE - 1);
    } else if (PLATFORM_compareIgnoringCase(key, "checkpoint") == 0) {
        // Any value other than "true", or no value at all, gives 0.
        g_sectionDraft.checkpoint = value != nullptr && PLATFORM_compareIgnoringCase(value, "true") == 0 ? 1 : 0;
    }
}

// No head follows the last block to close it, so it is added to the table here.
void sectionOnEnd(INIFILE_TOKENS*) {
    sectionFinishBlock();
}

// Changes the flags of every section with this number, and with withNext also those of number + 1,
// then sets or clears KEPT on their resolved cells. KEPT belongs to the cell, not the section, so
// where two sections share a cell the later call decides. The INT32_MAX test keeps number + 1 from
// overflowing.
void sectionMark(int32_t number, bool withNext, uint32_t set, uint32_t clear, bool keep) {
    for (int32_t i = 0; i < g_sectionTableCount; ++i) {
        SECTION* section = g_sectionTable[i];
        if (section->number != number && !(withNext && number < INT32_MAX && section->number == number + 1)) continue;
        section->flags = (section->flags & ~clear) | set;
        for (int32_t c = 0; c < section->cellCount; ++c) {
            CELL* cell = section->cells[c].cell;
            if (cell == nullptr) continue;
            if (keep) {
                cell->flags |= CELL_FLAG_KEPT;
            } else {
                cell->flags &= ~CELL_FLAG_KEPT;
            }
        }
    }
}

// Unloads at most one cell or one skybox per call, which spreads the work over many calls. Each
// call scans from the start again; it moves on because UnloadContents clears the cell's scene, so
// that cell is passed over next time. It returns false even when the phase ends, as the purge is
// still to come.
bool sectionUnloadStep() {
    // A scene the loader is making, or has made but not yet handed over, must reach the render
    // lists before it can be taken out of them.
    if (CELL::LoaderBusy()) return false;
    CELL_commitScenes();
    for (int32_t i = 0; i < g_sectionTableCount; ++i) {
        SECTION* section = g_sectionTable[i];
        if ((section->flags & SECTION_FLAG_UNLOAD) == 0) continue;
        for (int32_t c = 0; c < section->cellCount; ++c) {
            CELL* cell = section->cells[c].cell;
            // A kept cell is also wanted by a section about to load, so it stays in memory instead
            // of being streamed again.
            if (cell == nullptr || cell->scene == nullptr || (cell->flags & CELL_FLAG_KEPT) != 0) continue;
            CELL::UnloadContents(cell);
            return false;
        }
    }
    const SECTION* current = SECTION::Find(g_sectionCurrent);
    if (SKYBOX_SLOT* other = SKYBOX_getCurrentIfOther(current != nullptr ? current->sky : 0)) {
        SKYBOX_unloadSlot(other);
        return false;
    }
    g_sectionState &= ~SECTION_STATE_UNLOAD;
    g_sectionMemoryTotal = CELL::SampleMemory().all;
    g_sectionSwitchTime = timeGetTime();
    // LoadScene tests PURGE before LOAD, so what the unloaded cells left unused is purged before
    // the first new cell is requested.
    g_sectionState |= SECTION_STATE_PURGE;
    return false;
}

// Posts at most one request per call and does nothing while the loader is busy, as a request made
// then would be dropped. The phase ends on the first call that finds the loader idle and nothing
// left to request.
bool sectionLoadStep() {
    if (!CELL::IsLoaderIdle()) return false;
    // What the loader made since the last step reaches the render lists.
    CELL_commitScenes();
    for (int32_t i = 0; i < g_sectionTableCount; ++i) {
        SECTION* section = g_sectionTable[i];
        if ((section->flags & SECTION_FLAG_LOAD) == 0) continue;
        for (int32_t c = 0; c < section->cellCount; ++c) {
            CELL* cell = section->cells[c].cell;
            if (cell == nullptr) continue;
            if ((cell->flags & (CELL_FLAG_LOADING | CELL_FLAG_LOADED)) == 0) {
                // The loader keeps this name pointer, not a copy, so the section's block must
                // outlive the request.
                CELL::RequestInstanceLoad(cell, section->cells[c].name);
                return false;
            }
            // The loader thread clears ACTIVE when it starts a cell and sets LOADED when done.
            // ACTIVE is set here, on a later step, after the scene has been committed. Cells kept
            // from the previous section pass straight through.
            if ((cell->flags & CELL_FLAG_LOADED) != 0) cell->flags |= CELL_FLAG_ACTIVE;
        }
    }
    const SECTION* current = SECTION::Find(g_sectionCurrent);
    // The load phase cannot end while SKYBOX_findSlot still returns a slot for the current
    // section's sky.
    if (SKYBOX_SLOT* sky = current != nullptr ? SKYBOX_findSlot(current->sky) : nullptr) {
        CELL::RequestLoad(SKYBOX_slotNumber(sky));
        return false;
    }
    g_sectionState &= ~SECTION_STATE_LOAD;
    FURNTYPE_releaseModels();
    for (int32_t i = 0; i < g_sectionTableCount; ++i) {
        SECTION* section = g_sectionTable[i];
        if ((section->flags & SECTION_FLAG_LOAD) == 0) continue;
        for (int32_t c = 0; c < section->cellCount; ++c) {
            CELL* cell = section->cells[c].cell;
            if (cell != nullptr && (cell->flags & CELL_FLAG_LOADED) != 0) cell->flags |= CELL_FLAG_ACTIVE;
        }
    }
    // The switch is complete only on the next LoadScene call, which purges and then returns true
    // if no other phase is pending.
    g_sectionState |= SECTION_STATE_PURGE;
    return false;
}

}  // namespace

void SECTION::LoadAll() {
    char path[LEVEL_PATH_SIZE + 8];
    std::snprintf(path, sizeof path, "%s/%s.ini", LEVEL::Folder(), LEVEL::SetupName());
    LoadAllFrom(path);
}

// Replaces the whole table. The old sections go first, so a file that cannot be opened leaves
// none. The new records have no cell pointers until ResolveCells runs, and the unload and load
// steps skip null cells.
void SECTION::LoadAllFrom(const char* path) {
    sectionFreeAll();
    g_sectionState = 0;
    g_sectionCurrent = 0;
    g_sectionTableFullReported = false;
    BinifileClass* ini = INIFILE_open(path, 0);
    if (ini == nullptr) return;
    if (ini->text != nullptr) INIFILE_parse(ini, sectionOnHead, sectionOnLine, sectionOnEnd);
    INIFILE_close(ini);
    delete ini;
    g_sectionDraft = SECTION_DRAFT{};
    g_sectionState = 0;
}

// Binds each name to its CELL through a hash that ignores case. It can be run again, as it
// overwrites every pointer.
void SECTION::ResolveCells() {
    for (int32_t i = 0; i < g_sectionTableCount; ++i) {
        SECTION* section = g_sectionTable[i];
        for (int32_t c = 0; c < section->cellCount; ++c) {
            section->cells[c].cell = CELL::FindByName(STRING_hashNoCase(0, section->cells[c].name));
        }
    }
}

// When several sections share a number, the first one read is returned.
SECTION* SECTION::Find(int32_t number) {
    for (int32_t i = 0; i < g_sectionTableCount; ++i) {
        if (g_sectionTable[i]->number == number) return g_sectionTable[i];
    }
    return nullptr;
}

int32_t SECTION::Count() {
    return g_sectionTableCount;
}

SECTION* SECTION::At(int32_t index) {
    return index >= 0 && index < g_sectionTableCount ? g_sectionTable[index] : nullptr;
}

int32_t SECTION::Current() {
    return g_sectionCurrent;
}

// Only marks what has to change; repeated LoadScene calls do the work. Unload marks go first so
// that load marks can override them. From 3 to 4 with both load arguments set, 3 and 4 are marked
// for unloading, then 4 and 5 for loading with their cells kept, so only cells found in 3 alone
// are unloaded.
void SECTION::SetCurrent(int32_t number, int loadCurrent, int loadNext) {
    if (number == g_sectionCurrent) return;
    g_sectionSwitchTime = timeGetTime();
    if (g_sectionCurrent != 0) {
        g_sectionState |= SECTION_STATE_UNLOAD;
        // The section after the old one is included because loadNext may have loaded it ahead of
        // time.
        sectionMark(g_sectionCurrent, true, SECTION_FLAG_UNLOAD, 1u | SECTION_FLAG_LOAD, false);
    }
    g_sectionCurrent = number;
    if (number == 0) return;
    // Set even when neither load argument is, so the load step still runs and brings in the new
    // section's sky.
    g_sectionState |= SECTION_STATE_LOAD;
    if (loadCurrent) sectionMark(number, false, SECTION_FLAG_LOAD, 1u | SECTION_FLAG_UNLOAD, true);
    // The last int has no section after it.
    if (loadNext && number < INT32_MAX)
        sectionMark(number + 1, false, SECTION_FLAG_LOAD, 1u | SECTION_FLAG_UNLOAD, true);
}

// Advances the switch by one step and returns true once nothing is pending, so it has to be called
// repeatedly.
bool SECTION::LoadScene() {
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
    // gives 32.
    g_sectionElapsed = timeGetTime() - g_sectionSwitchTime;
    if ((g_sectionState & SECTION_STATE_PURGE) != 0) {
        g_sectionState &= ~SECTION_STATE_PURGE;
        LM_purgeUnused();
        // The purge after an unload phase is not the end of a switch whose
        // load phase still waits.
        return (g_sectionState & (SECTION_STATE_UNLOAD | SECTION_STATE_LOAD)) == 0;
    }
    if ((g_sectionState & SECTION_STATE_UNLOAD) != 0) return sectionUnloadStep();
    if ((g_sectionState & SECTION_STATE_LOAD) != 0) return sectionLoadStep();
    return true;
}

void SECTION::RunEnterScripts() {
    const SECTION* section = Find(g_sectionCurrent);
    if (section == nullptr) return;
    // An objective's command list shares its key.
    for (OBJECTIVE* objective : section->objectives) {
        if (objective != nullptr) OBJECTIVE_runList(objective->key);
    }
}

// Waits for the loader before freeing, since a request in progress may still read a name stored in
// a section's block. Cell contents are not unloaded here.
void SECTION::UnloadAll() {
    while (!CELL::IsLoaderIdle()) CELL::WaitForLoader(10);
    CELL_commitScenes();
    sectionFreeAll();
    g_sectionCurrent = 0;
    g_sectionState = 0;
}

// The cast turns a wrapped difference into a negative one: 100 now against 150 at the baseline
// gives -50. The baseline moves only when an unload phase ends, so a switch from section 0 keeps
// the earlier one.
int64_t SECTION::MemorySinceSwitch() {
    return static_cast<int64_t>(CELL::SampleMemory().all - g_sectionMemoryTotal);
}

// Unresolved cells are left out of both figures, and a cell shared by two sections counts in each.
// Row 3 lands at y 56. The text shows kilobytes, but the return value is in bytes.
uint64_t SECTION::PrintStats(int32_t row, const SECTION* section) {
    int32_t cells = 0;
    uint64_t bytes = 0;
    for (int32_t c = 0; c < section->cellCount; ++c) {
        if (const CELL* cell = section->cells[c].cell) {
            ++cells;
            bytes += cell->memoryAll;
        }
    }
    // Rows of 12 pixels on the 640 x 480 screen, from y 20.
    const float y = static_cast<float>(row * 12 + 20);
    float x = 0.0f;
    float top = 0.0f;
    LMRENDER_toDeviceCoordinates(20.0f, y, &x, &top);
    LMTEXTWIN_printAt(x, top, "Section %d", section->number);
    LMRENDER_toDeviceCoordinates(100.0f, y, &x, &top);
    LMTEXTWIN_printAt(x, top, " - Cells=%d Total=%dk", cells, static_cast<int32_t>(bytes >> 10));
    return bytes;
}

// Milliseconds as of the last LoadScene call, not up to now.
uint32_t SECTION::ElapsedSinceSwitch() {
    return g_sectionElapsed;
}

uint32_t SECTION::StateWord() {
    return g_sectionState;
}
