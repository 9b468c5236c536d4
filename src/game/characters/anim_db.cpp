/*
 * Owns the animation table, the file images behind it, the morph maps and the blending between
 * them. The global ENT image becomes the table of entries and its DAT image holds their data;
 * entries of size 0 are placeholders that class files fill later. Morph maps have to be loaded
 * first, because that step creates the database record and entries look up their map while
 * loading. Lookups turn a name hash into a table index, which then gives the entry or its
 * controller. The global DAT image can also be lent as scratch memory, after which its animations
 * are read and parsed again in place.
 */
#include "game/characters/anim_db.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "anim/anm_file.h"
#include "anim/anm_system.h"
#include "base/files/file.h"
#include "base/memory/block_list.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/entities/level_setup.h"
#include "platform/ascii_case.h"

// The ENT images are used in place: their fields are little-endian like the host.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr const char* kGlobalEnt = "CHARS/ANIM_DB_GLOBAL.ENT";
constexpr const char* kGlobalDat = "CHARS/ANIM_DB_GLOBAL.DAT";
// Data images start on a 16-byte boundary (allocation alignment code 3).
constexpr uint32_t kDataAlignment = 3;
// One less than the bone count, because weight 0 is never read from the file.
constexpr int32_t kMorphValues = MORPHMAP_BONES - 1;

ANIMDB* g_database = nullptr;
MORPHMAP g_maps[MORPHMAP_MAX];
int32_t g_mapCount = 0;

// The morph-map reader's state between lines.
struct MorphReader {
    MORPHMAP* map;  // the map whose values are being collected, null while lines are ignored
    float values[kMorphValues];
    int32_t valueCount;
};
MorphReader g_reader{};

// Values land one place up: three values read fill weights 1 to 3, while weight 0 and those from 4
// on stay 0.
void morphFlush() {
    MORPHMAP* map = g_reader.map;
    if (map == nullptr) return;
    for (float& w : map->weights) w = 0.0f;
    for (int32_t k = 0; k < g_reader.valueCount; ++k) map->weights[k + 1] = g_reader.values[k];
}

void morphOnSection(INIFILE_TOKENS* tokens) {
    // A new heading is what ends the previous map's values, so they are stored before the reader
    // moves on.
    morphFlush();
    if (tokens->count == 0) return;
    const char* head = tokens->tokens[0];
    if (PLATFORM_equalsIgnoringCase(head, "PALETTE")) {
        g_reader.valueCount = 0;
        if (g_mapCount >= MORPHMAP_MAX) {
            DEBUG_printf("chars/morph_maps.ini: more than %d morph maps, \"%s\" ignored\n", MORPHMAP_MAX,
                         tokens->count > 1 ? tokens->tokens[1] : "");
            // With no map set, the value lines of the surplus palette are skipped.
            g_reader.map = nullptr;
            return;
        }
        MORPHMAP* map = &g_maps[g_mapCount++];
        std::memset(map, 0, sizeof *map);
        map->nameHash = STRING_hashNoCase(0, tokens->count > 1 ? tokens->tokens[1] : "");
        g_reader.map = map;
    } else if (PLATFORM_equalsIgnoringCase(head, "CONFIG")) {
        g_reader.map = nullptr;
    }
}

void morphOnLine(INIFILE_TOKENS* tokens) {
    // Values beyond the last bone are ignored.
    if (g_reader.map == nullptr || g_reader.valueCount >= kMorphValues) return;
    g_reader.values[g_reader.valueCount++] = INIFILE_getFloat(0, tokens);
}

void morphOnEnd(INIFILE_TOKENS*) {
    // No heading follows the last map, so its values are stored here.
    morphFlush();
    g_reader = MorphReader{};
}

// The table stores index + 1, because a null result means "not found": entry 0 is stored as 1, and
// ANIMDB_findByHash takes the 1 off again.
void databaseEnterName(ANIMDB* db, int32_t index) {
    HASHTABLE_store(&db->names, db->entries[index].nameHash, reinterpret_cast<void*>(uintptr_t(index) + 1));
}

// A refused image keeps its controller without tracks: playing it shows no motion.
void databaseParseEntry(ANM_FILECONTROLLER* file, const ANIMDB_FILEENTRY& entry, const uint8_t* image, bool again) {
    if (again) {
        ANM_reinitFileController(file, image, entry.size);
    } else {
        ANM_initFileController(file, image, entry.size);
    }
    // Applies after a first parse and after a repeated one, so an old-format animation with this
    // flag has a zero root offset either way.
    if ((entry.flags & ANIMDB_ZERO_OLD_ROOT) != 0 && file->oldHeader != nullptr) {
        for (float& c : file->rootOffset) c = 0.0f;
    }
}

// Parses entry `index` over its image in `data` (dataSize bytes), or leaves it a name only.
void databaseLoadEntry(ANIMDB* db, int32_t index, const uint8_t* data, uint32_t dataSize, const char* datName) {
    ANIMDB_FILEENTRY& entry = db->entries[index];
    ANIMDB_LOADED& loaded = db->loaded[index];
    loaded = ANIMDB_LOADED{};
    // The name is entered before the size test, so placeholders can be looked up too.
    databaseEnterName(db, index);
    if (entry.size == 0) return;
    // Subtracting instead of adding keeps the test from wrapping on huge values. With 1000 bytes
    // of data and an offset of 900, a size of 100 passes and 101 is refused.
    if (entry.offset > dataSize || entry.size > dataSize - entry.offset) {
        DEBUG_printf("%s: animation %d (%u bytes at %u) lies outside the file's %u bytes, left out\n", datName, index,
                     entry.size, entry.offset, dataSize);
        // Size 0 turns the entry back into a placeholder, with neither data nor controller.
        entry.size = 0;
        return;
    }
    loaded.data = data + entry.offset;
    auto* file = static_cast<ANM_FILECONTROLLER*>(BLOCLIST_alloc(ANM_getSystem()->fileControllers));
    if (file == nullptr) DEBUG_abortPrintf("%s: no file controller left for animation %d\n", datName, index);
    databaseParseEntry(file, entry, loaded.data, false);
    loaded.controller = file;
    // The map pointer is fixed at load time; an index outside the loaded maps gives null.
    loaded.morphMap = MORPHMAP_get(static_cast<int32_t>(entry.morphMap));
}

// Null when the file does not exist; a table of placeholders only has an empty DAT.
uint8_t* databaseLoadData(const char* name, uint32_t* size) {
    // An existing but empty file yields a small zeroed block, so that null keeps meaning failure
    // and the caller has a block to own and free like any other image.
    size_t bytes = 0;
    auto* data = static_cast<uint8_t*>(FILE_load(name, kDataAlignment, &bytes));
    if (data == nullptr && FILE_exists(name) && FILE_getSize(name) == 0) {
        data = static_cast<uint8_t*>(MEM_alloc(16, kDataAlignment | MEM_ZERO));
    }
    *size = static_cast<uint32_t>(bytes);
    return data;
}

}  // namespace

// --- Scratch lending -------------------------------------------------------------------------

namespace {

// The global DAT image lent out as scratch memory: a bump cursor over it and whether anything
// was carved (the animations read from it are then overwritten and must be read again).
struct Scratch {
    bool lent;
    bool carved;
    size_t used;
};
Scratch g_scratch{};

// Tells by address whether a block lies in the global image. Class images are separate allocations
// and do not count.
bool scratchOwns(const void* p) {
    const ANIMDB* db = g_database;
    if (db == nullptr || db->data[0] == nullptr || p == nullptr) return false;
    const auto* byte = static_cast<const uint8_t*>(p);
    return byte >= db->data[0] && byte < db->data[0] + db->globalDataSize;
}

}  // namespace

void ANIMDB_lendScratch() {
    const ANIMDB* db = g_database;
    if (db == nullptr || db->dataCount == 0 || db->data[0] == nullptr) return;
    // Lending starts with the cursor at the front of the image and nothing carved.
    g_scratch = Scratch{true, false, 0};
}

// Carves from the lent image while there is room, otherwise allocates from the memory pool.
// Callers need not know which they got, provided they give the block back through
// ANIMDB_scratchFree.
void* ANIMDB_scratchAlloc(size_t size, uint32_t flags) {
    const ANIMDB* db = g_database;
    if (g_scratch.lent && db != nullptr && db->data[0] != nullptr) {
        // The low four flag bits are the alignment code: code 3 gives 2 << 3 = 16 bytes.
        const size_t alignment = size_t{2} << (flags & 15u);
        const auto base = reinterpret_cast<uintptr_t>(db->data[0]);
        // Rounds the absolute address up, not the offset. With a 16-byte aligned base, 20 bytes
        // used and alignment 16, the block starts at offset 32; a size of 100 then moves the
        // cursor to 132.
        const uintptr_t at = (base + g_scratch.used + alignment - 1) & ~(uintptr_t{alignment} - 1);
        const size_t offset = at - base;
        // The offset is tested first so that the subtraction cannot wrap when rounding up has
        // passed the end of the image.
        if (offset <= db->globalDataSize && size <= db->globalDataSize - offset) {
            g_scratch.used = offset + size;
            g_scratch.carved = true;
            return reinterpret_cast<void*>(at);
        }
    }
    return MEM_alloc(size, flags);
}

void ANIMDB_scratchFree(void* p) {
    // A carved block goes back with the whole image when the lending ends.
    if (p == nullptr || scratchOwns(p)) return;
    MEM_freeMemory(p);
}

void ANIMDB_endScratch() {
    // Taken before the reset below, which clears both flags. If nothing was carved the image is
    // still intact and no reading is needed.
    const bool carved = g_scratch.lent && g_scratch.carved;
    g_scratch = Scratch{};
    ANIMDB* db = g_database;
    if (!carved || db == nullptr || db->data[0] == nullptr) return;
    size_t bytes = 0;
    void* fresh = FILE_load(kGlobalDat, kDataAlignment, &bytes);
    if (fresh != nullptr) {
        // Copied into the old block rather than replacing it, because the loaded entries point
        // into that memory. The copy is limited to the size the block was loaded with.
        std::memcpy(db->data[0], fresh, std::min<size_t>(bytes, db->globalDataSize));
        MEM_freeMemory(fresh);
    } else {
        DEBUG_printf("%s: cannot be read again after its memory was lent\n", kGlobalDat);
    }
    for (int32_t i = 0; i < db->count; ++i) {
        const ANIMDB_LOADED& loaded = db->loaded[i];
        // Entries from class files are skipped, as their images were never lent.
        if (loaded.controller == nullptr || !scratchOwns(loaded.data)) continue;
        // The existing controller is set up again in place, so pointers to it remain valid.
        databaseParseEntry(loaded.controller, db->entries[i], loaded.data, true);
    }
}

// --- Morph maps ---------------------------------------------------------------------------------

void MORPHMAPS_parse(const char* text, uint32_t size) {
    g_mapCount = 0;
    g_reader = MorphReader{};
    BinifileClass* ini = INIFILE_openMemory(text, size);
    INIFILE_parse(ini, morphOnSection, morphOnLine, morphOnEnd);
    delete ini;
}

void MORPHMAPS_load() {
    ANM_getSystem();
    g_mapCount = 0;
    size_t size = 0;
    if (auto* text = static_cast<char*>(FILE_load("chars/morph_maps.ini", 0, &size))) {
        MORPHMAPS_parse(text, static_cast<uint32_t>(size));
        MEM_freeMemory(text);
    } else {
        DEBUG_printf("chars/morph_maps.ini: not found, no morph maps\n");
    }
    // The database record is created even without a morph map file, since ANIMDB_loadGlobal aborts
    // if there is none. An existing record is kept.
    if (g_database == nullptr) g_database = new ANIMDB{};
}

int32_t MORPHMAPS_count() {
    return g_mapCount;
}

const MORPHMAP* MORPHMAP_get(int32_t index) {
    return index >= 0 && index < g_mapCount ? &g_maps[index] : nullptr;
}

const MORPHMAP* MORPHMAP_findByHash(uint32_t hash) {
    for (int32_t i = 0; i < g_mapCount; ++i) {
        if (g_maps[i].nameHash == hash) return &g_maps[i];
    }
    return nullptr;
}

// Uses the same case-blind hash as the reader, so case does not matter.
const MORPHMAP* MORPHMAP_findByName(const char* name) {
    return MORPHMAP_findByHash(STRING_hashNoCase(0, name));
}

// Gives -1 for a pointer outside the maps in use.
int32_t MORPHMAP_indexOf(const MORPHMAP* map) {
    if (map < g_maps || map >= g_maps + g_mapCount) return -1;
    return static_cast<int32_t>(map - g_maps);
}

// Starts a transition towards a map and returns the blend's own weights, which later updates
// change in place. A blend without a target takes the map at once, whatever the duration. Asking
// for the present target again leaves a running transition alone.
const float* MORPHMAP_setTarget(MORPHBLEND* blend, const MORPHMAP* map, float duration) {
    if (blend->target == nullptr) {
        blend->target = map;
        if (map != nullptr) std::memcpy(blend->weights, map->weights, sizeof blend->weights);
        return blend->weights;
    }
    if (map == blend->target) return blend->weights;
    if (blend->source == nullptr) {
        // No transition is running, so the weights already equal the old target's and it can serve
        // as the source directly.
        blend->source = blend->target;
    } else {
        // Interrupted midway, the weights match no map. They are copied so that the new transition
        // starts from the present pose without a jump.
        std::memcpy(blend->snapshot.weights, blend->weights, sizeof blend->weights);
        blend->source = &blend->snapshot;
    }
    blend->target = map;
    blend->elapsed = 0.0f;
    blend->duration = duration;
    // A step of zero time brings the weights up to date; with a duration of 0 it finishes the
    // transition immediately.
    MORPHMAP_update(blend, 0.0f);
    return blend->weights;
}

void MORPHMAP_update(MORPHBLEND* blend, float dt) {
    // A null source marks a blend at rest.
    if (blend->source == nullptr) return;
    const float* from = blend->source->weights;
    const float* to = blend->target != nullptr ? blend->target->weights : nullptr;
    blend->elapsed += dt;
    bool done = false;
    if (blend->elapsed >= blend->duration) {
        blend->elapsed = blend->duration;
        done = true;
    }
    // A transition of no length is at its target at once.
    const float u = blend->duration > 0.0f ? blend->elapsed / blend->duration : 1.0f;
    for (int32_t i = 0; i < MORPHMAP_BONES; ++i) {
        const float target = to != nullptr ? to[i] : 0.0f;
        // Halfway from 0.2 to 1.0 gives 0.2 + 0.8 * 0.5 = 0.6. The last step writes the target
        // itself, free of rounding, and a null target fades the weights to 0.
        blend->weights[i] = done ? target : from[i] + (target - from[i]) * u;
    }
    if (done) blend->source = nullptr;
}

// Turns a running transition round by swapping its ends; a blend at rest is left as it is.
void MORPHMAP_reverse(MORPHBLEND* blend, float duration) {
    if (blend->source == nullptr) return;
    const MORPHMAP* source = blend->source;
    const float oldDuration = blend->duration;
    const float oldElapsed = blend->elapsed;
    blend->source = blend->target;
    blend->target = source;
    blend->duration = duration;
    // Elapsed time is mirrored and scaled so the pose does not jump. At 3 of 10 with a new
    // duration of 20 it becomes 7 * 20 / 10 = 14, which is 0.7 of the way back and so the same
    // pose as 0.3 of the way forward.
    blend->elapsed = oldDuration > 0.0f ? (oldDuration - oldElapsed) * duration / oldDuration : 0.0f;
}

// --- The database -------------------------------------------------------------------------------

ANIMDB* ANIMDB_get() {
    return g_database;
}

void ANIMDB_loadGlobal() {
    ANIMDB* db = g_database;
    if (db == nullptr) DEBUG_abortPrintf("ANIMDB_loadGlobal: the database record does not exist yet\n");
    // Loading again first frees the old table together with the class images added to it.
    if (db->entries != nullptr) ANIMDB_freeClass(db);
    // A tree without a usable database leaves it empty: every lookup answers -1 and nothing
    // plays, which a level without characters never notices.
    size_t entBytes = 0;
    auto* entries = static_cast<ANIMDB_FILEENTRY*>(FILE_load(kGlobalEnt, kDataAlignment, &entBytes));
    if (entries == nullptr) {
        DEBUG_printf("%s: cannot be loaded, no animations\n", kGlobalEnt);
        return;
    }
    if (entBytes % ANIMDB_ENTRY_BYTES != 0) {
        DEBUG_printf("%s: %zu bytes is not a whole number of %d-byte entries, no animations\n", kGlobalEnt, entBytes,
                     ANIMDB_ENTRY_BYTES);
        MEM_freeMemory(entries);
        return;
    }
    uint32_t datBytes = 0;
    uint8_t* data = databaseLoadData(kGlobalDat, &datBytes);
    if (data == nullptr) {
        DEBUG_printf("%s: cannot be loaded, no animations\n", kGlobalDat);
        MEM_freeMemory(entries);
        return;
    }

    // The record is filled in only once both files are in memory, so the failures above leave it
    // empty.
    db->count = static_cast<int32_t>(entBytes / ANIMDB_ENTRY_BYTES);
    db->entries = entries;
    db->loaded = new ANIMDB_LOADED[db->count]();
    // Image 0 is the global one, which the scratch functions rely on; classes are appended after
    // it.
    db->dataCount = 1;
    db->globalDataSize = datBytes;
    db->data[0] = data;
    HASHTABLE_init(&db->names, 0);
    for (int32_t i = 0; i < db->count; ++i) databaseLoadEntry(db, i, data, datBytes, kGlobalDat);
}

// Fills a run of placeholders in the global table with a class's entries and returns 1. The checks
// come before the table is changed, so a refused class returns 0 and leaves it as it was.
int ANIMDB_loadClass(ANIMDB* db, const char* name) {
    if (db == nullptr || db->entries == nullptr || name == nullptr) return 0;
    char entName[300];
    char datName[300];
    std::snprintf(entName, sizeof entName, "CHARS/ANIM_DB_%s.ENT", name);
    std::snprintf(datName, sizeof datName, "CHARS/ANIM_DB_%s.DAT", name);
    if (!FILE_exists(entName)) return 0;
    if (db->dataCount >= ANIMDB_MAX_DATA) {
        DEBUG_printf("%s: a level holds at most %d animation classes, class left out\n", entName, ANIMDB_MAX_DATA - 1);
        return 0;
    }
    size_t entBytes = 0;
    // Only a temporary copy: the entries are moved into the table and this block is freed on each
    // path.
    auto* classEntries = static_cast<ANIMDB_FILEENTRY*>(FILE_load(entName, 0, &entBytes));
    if (classEntries == nullptr) return 0;
    const int32_t classCount = static_cast<int32_t>(entBytes / ANIMDB_ENTRY_BYTES);
    if (entBytes % ANIMDB_ENTRY_BYTES != 0) {
        DEBUG_printf("%s: %zu bytes is not a whole number of %d-byte entries, class left out\n", entName, entBytes,
                     ANIMDB_ENTRY_BYTES);
        MEM_freeMemory(classEntries);
        return 0;
    }
    // The class begins at the first placeholder of its first name: an entry of that name that
    // already holds an animation is passed over.
    const uint32_t first = classEntries[0].nameHash;
    int32_t start = -1;
    for (int32_t i = 0; i < db->count && start < 0; ++i) {
        if (db->entries[i].size == 0 && db->entries[i].nameHash == first) start = i;
    }
    if (start < 0) {
        MEM_freeMemory(classEntries);
        return 0;
    }
    // The whole run must land on placeholders of the same names, or it would overwrite loaded
    // entries (and their controllers) or run off the table.
    bool fits = classCount <= db->count - start;
    // A class of 6 entries starting at 95 in a table of 100 is refused, since 5 places remain.
    // Names must also match one by one, so both files need the same order.
    for (int32_t k = 0; fits && k < classCount; ++k) {
        const ANIMDB_FILEENTRY& slot = db->entries[start + k];
        fits = slot.size == 0 && slot.nameHash == classEntries[k].nameHash;
    }
    if (!fits) {
        DEBUG_printf("%s: its %d entries do not fit the placeholders from entry %d, class left out\n", entName,
                     classCount, start);
        MEM_freeMemory(classEntries);
        return 0;
    }
    uint32_t datBytes = 0;
    uint8_t* data = databaseLoadData(datName, &datBytes);
    if (data == nullptr) {
        DEBUG_printf("%s: cannot be loaded, class left out\n", datName);
        MEM_freeMemory(classEntries);
        return 0;
    }
    std::memcpy(db->entries + start, classEntries, static_cast<size_t>(classCount) * sizeof *classEntries);
    MEM_freeMemory(classEntries);
    // The database owns the image from here on and frees it in ANIMDB_freeClass.
    db->data[db->dataCount++] = data;
    for (int32_t k = 0; k < classCount; ++k) {
        // Entries that are empty in the class file too stay placeholders; their names were entered
        // with the global table.
        if (db->entries[start + k].size != 0) databaseLoadEntry(db, start + k, data, datBytes, datName);
    }
    return 1;
}

// Handles lines whose first token is "load" and whose second is the class name. The global table
// must already be loaded, or the class is ignored.
void ANIMDB_classSection(int sectionBegins, INIFILE_TOKENS* tokens) {
    if (sectionBegins != 0 || tokens == nullptr || tokens->count < 2) return;
    if (!PLATFORM_equalsIgnoringCase(tokens->tokens[0], "load")) return;
    ANIMDB_loadClass(g_database, tokens->tokens[1]);
}

void ANIMDB_registerClassSection() {
    if (LEVEL_SETUP* setup = LEVEL::CurrentSetup()) LEVEL::RegisterSection(setup, "animclass", ANIMDB_classSection, 1);
}

// Empties the whole database, global table and classes alike, but keeps the record so that it can
// be loaded again.
void ANIMDB_freeClass(ANIMDB* db) {
    if (db == nullptr) return;
    // Any lending ends here, because the lent image is about to be freed; carved blocks must no
    // longer be used.
    g_scratch = Scratch{};
    if (db->loaded != nullptr) {
        for (int32_t i = 0; i < db->count; ++i) {
            // Controllers go before the images they were parsed from.
            if (db->loaded[i].controller != nullptr) ANM_freeFileController(db->loaded[i].controller);
        }
        delete[] db->loaded;
        db->loaded = nullptr;
    }
    HASHTABLE_destroy(&db->names);
    if (db->entries != nullptr) MEM_freeMemory(db->entries);
    db->entries = nullptr;
    for (int32_t i = 0; i < db->dataCount; ++i) MEM_freeMemory(db->data[i]);
    for (uint8_t*& data : db->data) data = nullptr;
    db->count = 0;
    db->dataCount = 0;
    db->globalDataSize = 0;
}

void ANIMDB_shutdown() {
    ANIMDB_freeClass(g_database);
    delete g_database;
    g_database = nullptr;
}

// Gives -1 for an unknown name or when no table is loaded. A placeholder's index is returned like
// any other, so finding a name does not mean it has an animation.
int32_t ANIMDB_findByHash(uint32_t hash) {
    if (g_database == nullptr || g_database->entries == nullptr) return -1;
    const uintptr_t value = reinterpret_cast<uintptr_t>(HASHTABLE_find(&g_database->names, hash));
    return value == 0 ? -1 : static_cast<int32_t>(value - 1);
}

int32_t ANIMDB_findByName(const char* name) {
    return name == nullptr ? -1 : ANIMDB_findByHash(STRING_hashNoCase(0, name));
}

// The pointer is into the table itself and lasts until the database is freed or loaded again.
const ANIMDB_FILEENTRY* ANIMDB_getEntry(int32_t index) {
    if (g_database == nullptr || index < 0 || index >= g_database->count) return nullptr;
    return &g_database->entries[index];
}

const ANIMDB_LOADED* ANIMDB_getLoaded(int32_t index) {
    if (g_database == nullptr || index < 0 || index >= g_database->count) return nullptr;
    return &g_database->loaded[index];
}

// Old-format files answer with their frame count, others with the stored length. A bad index, a
// placeholder or a file without tracks gives 1.
float ANIMDB_getAnimLength(int32_t index) {
    const ANIMDB_LOADED* loaded = ANIMDB_getLoaded(index);
    const ANM_FILECONTROLLER* file = loaded != nullptr ? loaded->controller : nullptr;
    if (file == nullptr) return 1.0f;
    if (file->oldHeader != nullptr) return static_cast<float>(file->frameCount);
    return file->anim != nullptr ? file->length : 1.0f;
}
