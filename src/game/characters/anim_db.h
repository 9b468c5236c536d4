// The animation database: every character animation is a numbered entry of one table, loaded at
// level start from "CHARS/ANIM_DB_GLOBAL.ENT" (40-byte entries) and ".DAT" (the animation images,
// concatenated). A level's animation classes fill runs of name-only placeholders that the global
// table declares. Each entry with data gets its file controller at load, so that playing one only
// binds a leaf controller to it.
//
// The entry images stay as read from file; what loading makes of them (the data address, the file
// controller, the morph map) lives in side arrays, so the 32-bit fields keep their file meaning.
//
// Morph maps are named per-bone weight tables from "chars/morph_maps.ini"; a MORPHBLEND moves its
// weights smoothly from one map to the next for the upper-body layer node.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/memory/hash_table.h"

struct ANM_FILECONTROLLER;
struct INIFILE_TOKENS;

constexpr int32_t ANIMDB_ENTRY_BYTES = 40;
constexpr int32_t ANIMDB_MAX_DATA = 8;
constexpr int32_t MORPHMAP_BONES = 20;
constexpr int32_t MORPHMAP_MAX = 256;

// Entry flags.
constexpr uint32_t ANIMDB_LOOPS = 0x2;
constexpr uint32_t ANIMDB_HELD_POSE = 0x10 | 0x20;
constexpr uint32_t ANIMDB_WAIT_FOR_END = 0x40;
constexpr uint32_t ANIMDB_ZERO_OLD_ROOT = 0x100;
constexpr uint32_t ANIMDB_PUBLISH_BLEND = 0x2000;

// One entry as stored in an ENT file (little-endian).
struct ANIMDB_FILEENTRY {
    uint32_t offset;    // of the animation in the matching DAT
    uint32_t size;      // 0: a name only
    uint32_t morphMap;  // index into the morph-map table
    uint32_t nameHash;  // STRING_hashNoCase of the name
    uint32_t flags;
    float speed;  // x 30 frames per second
    float vector[3];
    uint32_t word;
};
static_assert(sizeof(ANIMDB_FILEENTRY) == ANIMDB_ENTRY_BYTES);

struct MORPHMAP {
    uint32_t nameHash;
    float weights[MORPHMAP_BONES];
};

// What loading made of an entry.
struct ANIMDB_LOADED {
    const uint8_t* data;             // the animation image, null for a placeholder
    ANM_FILECONTROLLER* controller;  // null for a placeholder
    const MORPHMAP* morphMap;        // null when the index is out of range
};

struct ANIMDB {
    int32_t count;
    HASHTABLE names;  // name hash -> entry index + 1
    ANIMDB_FILEENTRY* entries;
    ANIMDB_LOADED* loaded;
    int32_t dataCount;
    uint32_t globalDataSize;
    uint8_t* data[ANIMDB_MAX_DATA];
};

// A transition between morph maps, embedded in its owner. Zero-initialise it.
struct MORPHBLEND {
    const MORPHMAP* target;
    const MORPHMAP* source;  // null when no transition runs
    MORPHMAP snapshot;       // the weights reached when a running transition was interrupted
    float elapsed;
    float duration;
    float weights[MORPHMAP_BONES];
};

// Start-up: the AnimLib system, the morph-map table from "chars/morph_maps.ini" and the (empty)
// database record.
void MORPHMAPS_load();
// Replaces the morph-map table with the maps of INI text (what MORPHMAPS_load does with the file).
void MORPHMAPS_parse(const char* text, uint32_t size);
int32_t MORPHMAPS_count();

// Scratch memory lent from the global DAT image while it is not needed: between the lending and
// its end, allocations are carved from the image (alignment 2 << (flags & 15) bytes) and come
// from the pool once it is full or when nothing is lent; frees of carved blocks are ignored.
// Ending the lending reads the DAT into its image again and parses its animations anew when
// anything was carved.
void ANIMDB_lendScratch();
void* ANIMDB_scratchAlloc(size_t size, uint32_t flags);
void ANIMDB_scratchFree(void* p);
void ANIMDB_endScratch();

// The database record, null before MORPHMAPS_load and after ANIMDB_shutdown.
ANIMDB* ANIMDB_get();
// Level load: the global ENT and DAT. When either is missing or the ENT is not a whole number of
// entries, the database stays empty (with a message that names the file).
void ANIMDB_loadGlobal();
// Loads "CHARS/ANIM_DB_<name>.ENT/.DAT" over its placeholders; 1 when the class was placed.
int ANIMDB_loadClass(ANIMDB* database, const char* name);
// The level section "animclass": "load <class>" lines.
void ANIMDB_classSection(int sectionBegins, INIFILE_TOKENS* tokens);
void ANIMDB_registerClassSection();
// Level unload: every controller and image goes, the counts become 0.
void ANIMDB_freeClass(ANIMDB* database);
// Program end: as ANIMDB_freeClass, and the record goes too.
void ANIMDB_shutdown();

int32_t ANIMDB_findByName(const char* name);
int32_t ANIMDB_findByHash(uint32_t hash);
const ANIMDB_FILEENTRY* ANIMDB_getEntry(int32_t index);
const ANIMDB_LOADED* ANIMDB_getLoaded(int32_t index);
// The length in frames of an animation: the frame count of an old-layout image, the loop length of
// a chunked one; 1.0 for an id out of range, a placeholder or an image that was refused.
float ANIMDB_getAnimLength(int32_t index);

const MORPHMAP* MORPHMAP_get(int32_t index);
const MORPHMAP* MORPHMAP_findByHash(uint32_t hash);
const MORPHMAP* MORPHMAP_findByName(const char* name);
int32_t MORPHMAP_indexOf(const MORPHMAP* map);

// Returns the blend's weights.
const float* MORPHMAP_setTarget(MORPHBLEND* blend, const MORPHMAP* map, float duration);
void MORPHMAP_update(MORPHBLEND* blend, float dt);
void MORPHMAP_reverse(MORPHBLEND* blend, float duration);
