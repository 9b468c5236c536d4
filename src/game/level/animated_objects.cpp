/*
 * Plays the skeleton animations that a level's "animate" sections describe and moves furniture
 * along with their bones. The section handler fills a fixed table while the level is read, and
 * each object in it is on one of two lists, active or inactive. ANIMATE_updateAll walks the active
 * list: an object gets its skeleton and controllers on first need, its clock advances, the script
 * lists of the frame times just passed run, and the bound furniture is placed. Scripts and other
 * callers steer an object through ANIMATE_command, ANIMATE_setSpeed and ANIMATE_holdFrame.
 * ANIMATE_deleteTable has to run before another level's sections are read, or they would be added
 * to the old table.
 */
#include "game/level/animated_objects.h"

#include <cstdio>

#include "anim/anm_controller.h"
#include "anim/anm_file.h"
#include "anim/anm_system.h"
#include "base/files/data_table.h"
#include "base/files/file.h"
#include "base/maths/math_types.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/section.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "game/furniture/furniture.h"
#include "game/script/script.h"
#include "platform/ascii_case.h"

namespace {

// A bound instance in any of these states is left where it is.
constexpr uint32_t kAnimateSkipFlags = ENTITY_FLAG_FROZEN | ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED;

// Made by the first "animate" section and null until then, so a level without such sections has no
// table at all.
ANIMATE_TABLE* g_animateTable = nullptr;
// The object whose section is being read; null while lines are ignored.
ANIMATE_OBJECT* g_animateCurrent = nullptr;

// The array is made at full size and never grows, so the list links, the current object and the
// index taken from an object's address all stay valid while sections are read.
ANIMATE_TABLE* animateMakeTable() {
    auto* table = new ANIMATE_TABLE{};
    table->objects = new ANIMATE_OBJECT[ANIMATE_MAX_OBJECTS];
    return table;
}

// The subtraction only means something for an object that lies in the table's own array.
int32_t animateIndex(const ANIMATE_OBJECT* object) {
    return g_animateTable != nullptr ? static_cast<int32_t>(object - g_animateTable->objects) : 0;
}

// Unlinks the object from the list headed at *head; false when it is not there.
bool animateUnlink(ANIMATE_OBJECT** head, ANIMATE_OBJECT* object) {
    // Walking the links themselves rather than the objects lets the first object be removed in the
    // same way as a later one.
    for (ANIMATE_OBJECT** link = head; *link != nullptr; link = &(*link)->next) {
        if (*link != object) continue;
        *link = object->next;
        object->next = nullptr;
        return true;
    }
    return false;
}

// Appends, so that the update runs the objects in the order they were started.
void animateAppend(ANIMATE_OBJECT** head, ANIMATE_OBJECT* object) {
    ANIMATE_OBJECT** link = head;
    while (*link != nullptr) link = &(*link)->next;
    // An object has one next pointer for both lists. It must be unlinked from the other list
    // before this, or clearing the pointer would cut off the rest of that list.
    object->next = nullptr;
    *link = object;
}

// A missing word becomes an empty text, so callers can print or hash the result without a test.
const char* animateName(const INIFILE_TOKENS* tokens, int index) {
    const char* text = INIFILE_getString(index, tokens);
    return text != nullptr ? text : "";
}

void animateSetFlag(ANIMATE_OBJECT* object, uint32_t flag, bool on) {
    if (on) {
        object->flags |= flag;
    } else {
        object->flags &= ~flag;
    }
}

// The cell the current section starts in: where a bound instance goes when its position lies in
// no cell.
CELL* animateSectionCell() {
    const SECTION* section = SECTION::Find(SECTION::Current());
    if (section == nullptr || section->cellCount <= 0 || section->cells == nullptr) return nullptr;
    // A start index outside the section's cells falls back to its first cell.
    const int32_t index =
        section->startIndex >= 0 && section->startIndex < section->cellCount ? section->startIndex : 0;
    return section->cells[index].cell;
}

void animateRunEvents(const ANIMATE_OBJECT* object, float t0, float t1) {
    for (int32_t i = 0; i < object->eventCount; ++i) {
        const float e = object->eventTimes[i];
        // The start of the span is left out and its end is included, so consecutive updates do not
        // run a time twice: going from 10 to 12 runs an event at 12, and the next step, from 12
        // on, passes it over.
        if (!(t0 < e && e <= t1)) continue;
        if (const SCRIPT_LIST* list = SCRIPT::FindList(ANIMATE_eventKey(object, e))) SCRIPT::RunList(list);
    }
}

// The instance is looked up by name id on each update, so one that is deleted or not yet there is
// skipped without leaving a stale pointer behind.
void animatePlaceBound(const ANIMATE_OBJECT* object, int32_t binding) {
    ENTITY_MANAGER* manager = FURNITURE::Manager();
    if (manager == nullptr) return;
    auto* instance = static_cast<FURNITURE*>(ENTITY_MANAGER::FindById(manager, object->boundNames[binding]));
    if (instance == nullptr || instance->cell == nullptr || (instance->flags & kAnimateSkipFlags) != 0) return;
    MATRIX bone;
    ANM_getBoneMatrix(object->skeleton, object->bones[binding], &bone);
    // A drawn instance takes the bone's whole matrix; one without a render instance takes only the
    // position, from the matrix's fourth row.
    if (instance->renderInstance != nullptr) {
        FURNITURE_setRenderMatrix(instance, bone);
    } else {
        instance->bodyPosition = VEC3{bone.m[3][0], bone.m[3][1], bone.m[3][2]};
    }
    const VEC3 position{bone.m[3][0], bone.m[3][1], bone.m[3][2]};
    if ((object->flags & ANIMATE_TRAVERSE_CELLS) != 0) {
        // An instance still inside its cell needs no search. A held frame searches regardless,
        // since it may put the instance anywhere in one jump.
        const bool stays =
            CELL::ContainsPoint(instance->cell, position) && (object->flags & ANIMATE_HOLD_ONE_FRAME) == 0;
        if (!stays) {
            CELL* cell = CELL::FindCellContaining(position);
            // When neither the search nor the section gives a cell, the instance keeps the one it
            // has.
            if (cell == nullptr) cell = animateSectionCell();
            if (cell != nullptr) CELL_ENTITY::SetCell(instance, cell);
        }
    }
    // The body is built last, once the new place and the cell are both set.
    FURNITURE::BuildBody(instance);
}

// Word 0 is the key and the value indices count from the word after it: in "bone 4 crate", value 0
// is 4 and value 1 is "crate". A key that is not listed here is ignored.
void animateKeyLine(ANIMATE_OBJECT* object, INIFILE_TOKENS* tokens) {
    const char* key = tokens->tokens[0];
    if (PLATFORM_equalsIgnoringCase(key, "file")) {
        // A second "file" line replaces the first, whose data has to be released before the
        // pointer is overwritten.
        if (object->file != nullptr) DATABASE_release(object->file);
        // A name of the level's own folder first, as the level's other files are named.
        char path[LEVEL_FOLDER_PATH_SIZE * 2];
        std::snprintf(path, sizeof path, "%s/%s", LEVEL::Folder(), animateName(tokens, 0));
        if (!FILE_exists(path)) std::snprintf(path, sizeof path, "%s", animateName(tokens, 0));
        uint32_t size = 0;
        object->file = DATABASE_load(&size, DATABASE_getGlobal(), path, 0, 0, 0);
        if (object->file == nullptr)
            DEBUG_printf("animate: \"%s\" cannot be loaded, the object has no animation\n", animateName(tokens, 0));
    } else if (PLATFORM_equalsIgnoringCase(key, "pivot")) {
        object->pivot = STRING_hashNoCase(0, animateName(tokens, 0));
    } else if (PLATFORM_equalsIgnoringCase(key, "bone")) {
        // Bones and bound names are parallel arrays, so a line beyond the limit is dropped whole
        // and the count rises only after both entries are written.
        if (object->boundCount >= ANIMATE_MAX_BOUND) {
            DEBUG_printf("animate: more than %d \"bone\" lines, \"%s\" ignored\n", ANIMATE_MAX_BOUND,
                         animateName(tokens, 1));
            return;
        }
        object->bones[object->boundCount] = INIFILE_getInt(0, tokens);
        object->boundNames[object->boundCount] = STRING_hashNoCase(0, animateName(tokens, 1));
        ++object->boundCount;
    } else if (PLATFORM_equalsIgnoringCase(key, "looped")) {
        animateSetFlag(object, ANIMATE_LOOPED, INIFILE_getBool(0, tokens) != 0);
    } else if (PLATFORM_equalsIgnoringCase(key, "traverse_cells")) {
        animateSetFlag(object, ANIMATE_TRAVERSE_CELLS, INIFILE_getBool(0, tokens) != 0);
    } else if (PLATFORM_equalsIgnoringCase(key, "enable")) {
        // Enabling only moves the object to the active list; its skeleton and controllers are made
        // at its first update, when all of its lines have been read. A false value does not
        // deactivate it.
        if (INIFILE_getBool(0, tokens) != 0) ANIMATE_activate(object);
    } else if (PLATFORM_equalsIgnoringCase(key, "frame")) {
        ANIMATE_keyHandler(object, tokens);
    }
}

}  // namespace

void ANIMATE_register(LEVEL_SETUP* setup) {
    // The previous level's table went with its unload.
    g_animateCurrent = nullptr;
    if (setup != nullptr) LEVEL::RegisterSection(setup, "animate", ANIMATE_sectionHandler, 0);
}

// Called once for a section's header, with sectionBegins non-zero, and then for each of its lines.
// When the table is full the current object becomes null, which makes the lines of the refused
// section fall through unread.
void ANIMATE_sectionHandler(int sectionBegins, INIFILE_TOKENS* tokens) {
    if (sectionBegins != 0) {
        if (g_animateTable == nullptr) g_animateTable = animateMakeTable();
        // The header's words: the section type, then the object's name.
        const char* name = animateName(tokens, 0);
        if (g_animateTable->count >= ANIMATE_MAX_OBJECTS) {
            DEBUG_printf("animate: more than %d objects, \"%s\" ignored\n", ANIMATE_MAX_OBJECTS, name);
            g_animateCurrent = nullptr;
            return;
        }
        ANIMATE_OBJECT* object = &g_animateTable->objects[g_animateTable->count++];
        object->name = name[0] != '\0' ? STRING_hashNoCase(0, name) : 0;
        // New objects start on the inactive list with ANIMATE_ACTIVE clear; the list and the flag
        // must agree, because activating and deactivating trust the flag.
        animateAppend(&g_animateTable->inactive, object);
        g_animateCurrent = object;
        return;
    }
    if (g_animateCurrent == nullptr || tokens->count < 1) return;
    animateKeyLine(g_animateCurrent, tokens);
}

// Object 2 at frame 12.5 gives the text "00000002:000004e2", as 1250 is 4e2 in hexadecimal. The
// cast drops what lies beyond the hundredths, so 12.501 and 12.509 share a key. Reading and
// running both build the key here and must go on doing so, or the lists would not be found.
uint32_t ANIMATE_eventKey(const ANIMATE_OBJECT* object, float time) {
    char key[24];
    std::snprintf(key, sizeof key, "%08x:%08x", static_cast<uint32_t>(animateIndex(object)),
                  static_cast<uint32_t>(static_cast<int32_t>(time * 100.0f)));
    return STRING_hashNoCase(0, key);
}

void ANIMATE_keyHandler(ANIMATE_OBJECT* object, const INIFILE_TOKENS* tokens) {
    if (object == nullptr || tokens->count < 2) return;
    // The list is found by the time in hundredths of a frame: a time the clock never reaches
    // (before 0, not a number) would never run, and past the last frame whose hundredths a float
    // holds one list would answer for several times, or the hundredths would have no int.
    float time = 0.0f;
    // The range is tested in the positive and then negated, because a value that is not a number
    // fails both comparisons and is refused that way.
    if (!INIFILE_isFloat(tokens->tokens[1], &time) || !(time >= 0.0f && time <= ANIMATE_LAST_EVENT_FRAME)) {
        DEBUG_printf("animate: %s: frame %s is not a frame of 0 to %g; the line is refused\n", LEVEL::ReadingPlace(),
                     tokens->tokens[1], static_cast<double>(ANIMATE_LAST_EVENT_FRAME));
        return;
    }
    const uint32_t key = ANIMATE_eventKey(object, time);
    SCRIPT_LIST* list = SCRIPT::FindList(key);
    // Only the first line at a time takes an event slot. A second line at frame 30 finds the list
    // already there and adds its command to it, so the list still runs once per pass.
    if (list == nullptr) {
        // An event time without a list would never run anything: a ninth time is refused whole.
        if (object->eventCount >= ANIMATE_MAX_EVENTS) {
            DEBUG_printf("animate: more than %d frame times, the line at %g ignored\n", ANIMATE_MAX_EVENTS,
                         static_cast<double>(time));
            return;
        }
        object->eventTimes[object->eventCount++] = time;
        list = SCRIPT::FindOrCreateList(key);
        if (list == nullptr) return;
    }
    // The command is the words after the time; the time stands where the owner's tag goes.
    INIFILE_TOKENS command = *tokens;
    // Only the copy's pointer and count move; the caller's tokens stay as they were.
    command.tokens += 1;
    command.count -= 1;
    SCRIPT::ParseIntoList(&command, list);
}

ANIMATE_TABLE* ANIMATE_getTable() {
    return g_animateTable;
}

// When several objects share a name, the first one read is found.
ANIMATE_OBJECT* ANIMATE_find(uint32_t name) {
    if (g_animateTable == nullptr) return nullptr;
    for (int32_t i = 0; i < g_animateTable->count; ++i) {
        if (g_animateTable->objects[i].name == name) return &g_animateTable->objects[i];
    }
    return nullptr;
}

// An object already active is left alone, which keeps its place in the update order and keeps it
// from being linked twice.
void ANIMATE_activate(ANIMATE_OBJECT* object) {
    if (object == nullptr || g_animateTable == nullptr || (object->flags & ANIMATE_ACTIVE) != 0) return;
    animateUnlink(&g_animateTable->inactive, object);
    animateAppend(&g_animateTable->active, object);
    object->flags |= ANIMATE_ACTIVE;
}

// Only the list changes: the skeleton, the controller and its time are kept, so
// ANIMATE_COMMAND_CONTINUE can go on from the same frame.
void ANIMATE_deactivate(ANIMATE_OBJECT* object) {
    if (object == nullptr || g_animateTable == nullptr || (object->flags & ANIMATE_ACTIVE) == 0) return;
    animateUnlink(&g_animateTable->active, object);
    animateAppend(&g_animateTable->inactive, object);
    object->flags &= ~ANIMATE_ACTIVE;
}

// Each part is made only when it is missing. If one cannot be made the function returns with the
// controller still null, and the next call tries again from that part.
void ANIMATE_setup(ANIMATE_OBJECT* object) {
    // Only making the parts resets the held-frame request: an object already set up keeps the one
    // ANIMATE_holdFrame has just made.
    if (object->controller != nullptr || object->file == nullptr) return;
    if (object->fileController == nullptr) {
        object->fileController = ANM_createFileController(object->file->data, object->file->size);
        if (object->fileController == nullptr) return;
    }
    if (object->skeleton == nullptr) {
        int boneCount = object->fileController->boneCount;
        // The skeleton never gets more than ANM_MAX_BONES bones, whatever the file says.
        if (boneCount > ANM_MAX_BONES) boneCount = ANM_MAX_BONES;
        object->skeleton = ANM_createSkeleton(boneCount, 0);
        if (object->skeleton == nullptr) return;
    }
    object->controller = new ANIMCTRL(object->skeleton, object->fileController);
    // A speed of 1 sets 30 and a speed of 0.5 sets 15. ANIMATE_setSpeed uses the same factor, so
    // the two must change together.
    object->controller->SetSpeed(object->speed * 30.0f);
    if ((object->flags & ANIMATE_LOOPED) != 0) object->controller->SetFlags(ANIMCTRL_LOOP);
    object->skeleton->rootController = object->controller;
    ANM_findRootBone(object->controller, object->skeleton, ANM_ROOT_DELTAS);
    object->flags &= ~ANIMATE_HOLD_ONE_FRAME;
}

void ANIMATE_setSpeed(ANIMATE_OBJECT* object, float speed) {
    // The speed is stored even without a controller, so that ANIMATE_setup can apply it later.
    object->speed = speed;
    if (object->controller != nullptr) object->controller->SetSpeed(speed * 30.0f);
}

void ANIMATE_holdFrame(ANIMATE_OBJECT* object, float time) {
    ANIMATE_activate(object);
    ANIMATE_setup(object);
    if (object->controller != nullptr) {
        object->controller->SetTime(time);
        object->controller->Pause();
    }
    // This must come after ANIMATE_setup, which clears the flag when it makes the controller. The
    // next update places the furniture at the held frame and then deactivates the object.
    object->flags |= ANIMATE_HOLD_ONE_FRAME;
}

// Start goes back to frame 0, while continue keeps the time. Both resume the controller, since
// ANIMATE_holdFrame may have left it paused. Other modes do nothing.
void ANIMATE_command(int32_t mode, ANIMATE_OBJECT* object) {
    if (object == nullptr) return;
    switch (mode) {
        case ANIMATE_COMMAND_STOP:
        case ANIMATE_COMMAND_STOP_TOO: ANIMATE_deactivate(object); break;
        case ANIMATE_COMMAND_START:
            ANIMATE_activate(object);
            ANIMATE_setup(object);
            if (object->controller != nullptr) {
                object->controller->SetTime(0.0f);
                object->controller->Resume();
            }
            break;
        case ANIMATE_COMMAND_CONTINUE:
            ANIMATE_activate(object);
            ANIMATE_setup(object);
            if (object->controller != nullptr) object->controller->Resume();
            break;
        default: break;
    }
}

void ANIMATE_update(ANIMATE_OBJECT* object) {
    ANIMATE_setup(object);
    // Without a usable animation there is nothing to advance or to place things by.
    if (object->controller == nullptr) return;
    ANM_SKELETON* skeleton = object->skeleton;
    // The clock is read before and after the controller's update, and the two times bound the span
    // whose events run. The skeleton is evaluated before anything is placed, because
    // animatePlaceBound reads the finished bone matrices.
    const float t0 = object->controller->GetTime();
    ANM_updateRootController(skeleton);
    ANM_evaluateSkeleton(skeleton);
    const float t1 = object->controller->GetTime();
    animateRunEvents(object, t0, t1);
    for (int32_t i = 0; i < object->boundCount; ++i) animatePlaceBound(object, i);
    // The held frame has now been shown once, so the request is cleared and the object leaves the
    // active list.
    if ((object->flags & ANIMATE_HOLD_ONE_FRAME) != 0) {
        object->flags &= ~ANIMATE_HOLD_ONE_FRAME;
        ANIMATE_deactivate(object);
    }
    object->flags |= ANIMATE_UPDATED;
}

void ANIMATE_updateAll() {
    if (g_animateTable == nullptr) return;
    ANIMATE_OBJECT* object = g_animateTable->active;
    while (object != nullptr) {
        // A held frame takes its object off the list during its update.
        ANIMATE_OBJECT* next = object->next;
        ANIMATE_update(object);
        object = next;
    }
}

// Parts go in the reverse order of their making: the controller was built on the skeleton and the
// file controller, and the file controller on the file's data. The skeleton's link to the
// controller is cleared first so that it does not point at a deleted one. Each pointer is nulled,
// so a second call finds nothing to free.
void ANIMATE_destroy(ANIMATE_OBJECT* object) {
    if (object->skeleton != nullptr && object->skeleton->rootController == object->controller)
        object->skeleton->rootController = nullptr;
    delete object->controller;
    object->controller = nullptr;
    if (object->skeleton != nullptr) ANM_freeSkeleton(object->skeleton);
    object->skeleton = nullptr;
    if (object->fileController != nullptr) ANM_freeFileController(object->fileController);
    object->fileController = nullptr;
    if (object->file != nullptr) DATABASE_release(object->file);
    object->file = nullptr;
}

void ANIMATE_deleteTable() {
    // The current object points into the array freed below, so it is dropped first.
    g_animateCurrent = nullptr;
    if (g_animateTable == nullptr) return;
    for (int32_t i = 0; i < g_animateTable->count; ++i) ANIMATE_destroy(&g_animateTable->objects[i]);
    delete[] g_animateTable->objects;
    delete g_animateTable;
    g_animateTable = nullptr;
}

void ANIMATE_freeAll() {
    ANIMATE_deleteTable();
}
