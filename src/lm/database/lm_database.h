// Engine databases (".lmd"): one model per file, with its texture names, model names,
// materials, bone records, drawable objects and projector lights. LMD_load reads one file into
// a fresh model template and registers the template with the model cache; the cache
// (lm_model_cache.h) is its only caller and owns the database entry it fills.
//
// File layout, little-endian: a 64-byte header (section flags at 0x20, n at 0x24), n 8-byte
// entries, then for each section flagged (bit 0 textures and materials, bit 1 bones, bit 2
// objects, bit 3 projector lights, in that order) a 16-byte chunk header, the section's own
// header and its body.
#pragma once

#include <cstdint>

struct FILE_RECORD;
struct LM_Instance;
struct LM_Texture;

constexpr uint32_t LMD_FILE_HEADER_SIZE = 64;
constexpr uint32_t LMD_CHUNK_HEADER_SIZE = 16;
constexpr uint32_t LMD_TEXTURES_HEADER_SIZE = 32;
constexpr uint32_t LMD_BONES_HEADER_SIZE = 24;
constexpr uint32_t LMD_OBJECTS_HEADER_SIZE = 160;
constexpr uint32_t LMD_LIGHTS_HEADER_SIZE = 24;
constexpr uint32_t LMD_LIGHT_RECORD_SIZE = 304;
constexpr uint32_t LMD_BONE_SIZE = 64;

// Section flags.
constexpr uint32_t LMD_SECTION_TEXTURES = 1;
constexpr uint32_t LMD_SECTION_BONES = 2;
constexpr uint32_t LMD_SECTION_OBJECTS = 4;
constexpr uint32_t LMD_SECTION_LIGHTS = 8;

// Load flags: either bit reads the projector-light section; the second also builds its lights.
constexpr uint32_t LMD_LOAD_READ_LIGHTS = 1;
constexpr uint32_t LMD_LOAD_BUILD_LIGHTS = 2;
constexpr uint32_t LMD_LOAD_ALL = 15;

// What the reader limits a database to: the bytes of each name block, the texture table and
// the template's name table.
constexpr uint32_t LMD_MAX_NAME_BYTES = 4096;
constexpr uint32_t LMD_MAX_TEXTURES = 255;
constexpr uint32_t LMD_MAX_NAMES = 4;

// The headers of one load: the open stream, the file header and the section headers (as read;
// zero for absent sections).
struct LMD_LoadHeader {
    FILE_RECORD* stream;
    uint8_t file[LMD_FILE_HEADER_SIZE];
    uint8_t textures[LMD_TEXTURES_HEADER_SIZE];
    uint8_t bones[LMD_BONES_HEADER_SIZE];
    uint8_t objects[LMD_OBJECTS_HEADER_SIZE];
    uint8_t lights[LMD_LIGHTS_HEADER_SIZE];
};

// A database the cache keeps: its inputs (name hash, load flags) and what the load made.
struct LM_Database {
    uint32_t nameHash;
    LM_Instance* model;
    uint16_t objectCount;
    uint32_t loadFlags;
    LM_Texture** textures;       // the texture table, only while loading
    LMD_LoadHeader* loadHeader;  // only while loading
    LM_Database* next;           // the cache's database list
};

// Reads "<name>.lmd" (archives first, then the disk) into a new template, registered with the
// cache under the entry's name hash. 1 read; 0 when the file cannot be opened or is refused (a
// message naming it says why; nothing the load made is kept).
int LMD_load(LM_Database* entry, const char* name);
// The same from a stream already open at the database's first byte (the stream stays open);
// path names the database in messages.
int LMD_loadFrom(LM_Database* entry, const char* path, FILE_RECORD* stream);
