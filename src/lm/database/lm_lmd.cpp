// The database reader. Every count, size, name and index of a file is checked against what the
// file still holds and against the reader's limits before it is used; a file that lies is
// refused whole, and whatever its load had made goes again (materials and textures it entered
// stay cached without references, for the next purge to take).
#include "lm/database/lm_database.h"

#include "base/files/file.h"
#include "base/maths/matrix.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "lm/core/lm_field_cursor.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_lmd_lights.h"
#include "lm/database/lm_model_cache.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_texture.h"
#include "platform/little_endian.h"

#include <cstdio>
#include <cstring>

namespace {

// The smallest material chunk (chunk header and body) and object chunk (chunk header and
// header): a count that could not fit in the bytes left is refused before anything is read.
constexpr uint32_t kSmallestMaterial = 16 + 96;
constexpr uint32_t kSmallestObject = 16 + LMOBJECT_HEADER_SIZE;

// One load of one database, used for a single call of run. The section readers work in file order
// on one stream and fill the same template; the first to fail ends the load, and run alone does
// the cleaning up.
class DatabaseLoad {
public:
    DatabaseLoad(LM_Database* entry, const char* path, FILE_RECORD* stream)
        : entry_(entry), path_(path), reader_(stream) {
        // The stream pointer is stored after the clearing, which would otherwise wipe it.
        std::memset(&header_, 0, sizeof header_);
        header_.stream = stream;
    }

    // 1 read and registered; 0 refused (the template made so far is destroyed).
    int run() {
        entry_->loadHeader = &header_;
        const bool read = readAll();
        // The table ends holding no reference of its own: the materials and lights took theirs.
        // It held one while loading, so that a light giving its texture back could not destroy
        // one that a later record of the table still names.
        for (uint32_t i = 0; i < textureCount_; ++i) LMTEXTURE_removeRef(textures_[i]);
        // Both pointers lead into this loader, which does not outlive the load, so they are
        // cleared whether it succeeded or not.
        entry_->textures = nullptr;
        entry_->loadHeader = nullptr;
        if (!read) {
            // model_ is still null when the file header itself was refused or the template could
            // not be made.
            if (model_) LMINSTANCE_destroy(model_);
            entry_->model = nullptr;
            entry_->objectCount = 0;
            return 0;
        }
        // Registration waits until all the wanted sections have been read, so a refused template
        // is never passed to it.
        LM_registerModel(model_);
        return 1;
    }

private:
    // Always returns false, so that a reader can report and fail in one return statement.
    bool refuse(const char* why) {
        DEBUG_printf("[LM] Database \"%s\" refused: %s\n", path_, why);
        return false;
    }

    bool readAll() {
        if (!reader_.read(header_.file, LMD_FILE_HEADER_SIZE)) return refuse("its header runs past the end");
        const uint32_t flags = LE_getU32(header_.file + 0x20);
        const uint32_t entries = LE_getU32(header_.file + 0x24);
        // The product is taken in 64 bits: 0x20000000 entries would come to 0 in 32 bits and pass
        // as nothing to skip.
        if (!reader_.skip(uint64_t{entries} * 8)) return refuse("its header entries run past the end");
        // Made before the sections because they store their results in it.
        model_ = LMINSTANCE_createTemplate(entry_->nameHash);
        if (!model_) return refuse("no memory for its model");
        entry_->model = model_;
        // Textures come first for a reason beyond file order: materials, objects and lights are
        // all given the table that this step fills.
        if ((flags & LMD_SECTION_TEXTURES) && !readTextures()) return false;
        if ((flags & LMD_SECTION_BONES) && !readBones()) return false;
        if ((flags & LMD_SECTION_OBJECTS) && !readObjects()) return false;
        // Lights are the last section, so leaving them unread does not put any later read out of
        // place.
        if ((flags & LMD_SECTION_LIGHTS) && (entry_->loadFlags & (LMD_LOAD_READ_LIGHTS | LMD_LOAD_BUILD_LIGHTS)) &&
            !readLights())
            return false;
        return true;
    }

    bool sectionHeader(uint8_t* header, uint32_t size) {
        return reader_.skip(LMD_CHUNK_HEADER_SIZE) && reader_.read(header, size);
    }

    // A block of `count` NUL-terminated names in `bytes` bytes; the name starts go to `starts`.
    bool readNames(int32_t bytes, uint32_t count, char* block, const char** starts, const char* what) {
        char why[96];
        // The size is taken as signed, so a stored value of 0x80000000 or more arrives negative
        // and is refused here together with zero.
        if (bytes <= 0) {
            std::snprintf(why, sizeof why, "it lists %u %s but holds no bytes of them", count, what);
            return refuse(why);
        }
        // The limit is also the size of block_, so this test must come before the read into it.
        if (static_cast<uint32_t>(bytes) > LMD_MAX_NAME_BYTES) {
            std::snprintf(why, sizeof why, "its %s take %d bytes (at most %u)", what, bytes, LMD_MAX_NAME_BYTES);
            return refuse(why);
        }
        if (!reader_.read(block, static_cast<uint32_t>(bytes))) {
            std::snprintf(why, sizeof why, "its %s run past the end", what);
            return refuse(why);
        }
        uint32_t at = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Five bytes holding "ab", NUL, "c", NUL give starts 0 and 3 and leave at equal to 5.
            // A third name would then find no bytes left, and the first test refuses it without
            // searching past the block.
            const void* end = at < static_cast<uint32_t>(bytes) ? std::memchr(block + at, 0, bytes - at) : nullptr;
            if (!end) {
                std::snprintf(why, sizeof why, "its %s block ends inside name %u of %u", what, i, count);
                return refuse(why);
            }
            // The starts point into the block and hold only until it is filled again.
            starts[i] = block + at;
            at = static_cast<uint32_t>(static_cast<const char*>(end) - block) + 1;
        }
        return true;
    }

    bool readTextures() {
        if (!sectionHeader(header_.textures, LMD_TEXTURES_HEADER_SIZE))
            return refuse("its textures header runs past the end");
        const uint8_t* h = header_.textures;
        const uint32_t materialCount = LE_getU32(h + 0x00);
        const uint32_t textureCount = LE_getU32(h + 0x04);
        const auto textureBytes = static_cast<int32_t>(LE_getU32(h + 0x08));
        const uint32_t nameCount = LE_getU32(h + 0x0C);
        const auto nameBytes = static_cast<int32_t>(LE_getU32(h + 0x10));
        char why[96];
        // Both counts are checked before the name arrays below are filled, since those have
        // exactly these limits as their sizes.
        if (textureCount > LMD_MAX_TEXTURES) {
            std::snprintf(why, sizeof why, "it names %u textures (at most %u)", textureCount, LMD_MAX_TEXTURES);
            return refuse(why);
        }
        if (nameCount > LMD_MAX_NAMES) {
            std::snprintf(why, sizeof why, "it has %u model names (at most %u)", nameCount, LMD_MAX_NAMES);
            return refuse(why);
        }
        const char* textureNames[LMD_MAX_TEXTURES];
        // With a count of zero the byte size is not looked at and nothing is read.
        if (textureCount != 0 && !readNames(textureBytes, textureCount, block_, textureNames, "texture names"))
            return false;
        for (uint32_t i = 0; i < textureCount; ++i) {
            textures_[i] = LMTEXTURE_acquire(textureNames[i]);
            // This count tells run how many references to drop, and it is the bound handed on with
            // the table to the later readers. It stays 0 when the file has no textures section.
            textureCount_ = i + 1;
        }
        entry_->textures = textures_;
        const char* names[LMD_MAX_NAMES];
        if (nameCount != 0) {
            // Reuses block_, so the pointers in textureNames are stale from here on.
            if (!readNames(nameBytes, nameCount, block_, names, "model names")) return false;
            model_->nameCount = nameCount;
            // Only the hash is kept, so the model holds no pointer into block_.
            for (uint32_t i = 0; i < nameCount; ++i) model_->names[i].hash = STRING_hashNoCase(0, names[i]);
        }
        // The smallest material takes 112 bytes, so with 1000 bytes left 8 materials (896) pass
        // and 9 (1008) are refused.
        if (uint64_t{materialCount} * kSmallestMaterial > reader_.remaining()) {
            std::snprintf(why, sizeof why, "its %u materials cannot fit in the bytes left", materialCount);
            return refuse(why);
        }
        // The context carries the same stream that reader_ uses. The reader asks the stream for
        // its position each time, so it stays right after other code has read from it.
        LMD_LoadContext context{entry_->nameHash, header_.stream, textures_, textureCount_};
        for (uint32_t i = 0; i < materialCount; ++i) {
            if (!LMMAT_load(&context)) {
                std::snprintf(why, sizeof why, "material %u of %u was refused", i, materialCount);
                return refuse(why);
            }
        }
        return true;
    }

    bool readBones() {
        if (!sectionHeader(header_.bones, LMD_BONES_HEADER_SIZE)) return refuse("its bones header runs past the end");
        const uint32_t boneCount = LE_getU32(header_.bones + 0x00);
        const uint32_t skip = LE_getU32(header_.bones + 0x04);
        // The header gives a number of bytes to step over between itself and the first record.
        if (!reader_.skip(skip)) return refuse("its bones skip past the end");
        const uint64_t bytes = uint64_t{boneCount} * LMD_BONE_SIZE;
        // Tested before any memory is taken, so a false count cannot ask for more than the file
        // still holds.
        if (bytes > reader_.remaining()) return refuse("its bone records run past the end");
        // A section without bones is valid and leaves the template's bone fields as they were.
        if (bytes == 0) return true;
        std::vector<uint8_t> records;
        reader_.read(&records, bytes);
        // Alignment code 2 means 8 bytes. The size comes from the 64-byte file record, so MATRIX
        // must not be larger than that.
        auto* bones = static_cast<MATRIX*>(LM_alloc(static_cast<size_t>(bytes), MEM_ZERO | 2));
        if (!bones) return refuse("no memory for its bones");
        // Floats go in row by row: number 6 of a record, at byte 24, lands in m[1][2].
        for (uint32_t b = 0; b < boneCount; ++b)
            for (int i = 0; i < 16; ++i)
                bones[b].m[i / 4][i % 4] = LE_getF32(records.data() + b * LMD_BONE_SIZE + 4 * i);
        // Set after the copy, so a refusal above leaves the model without a half-filled bone
        // array.
        model_->boneCount = boneCount;
        model_->bones = bones;
        model_->size += static_cast<uint32_t>(bytes);
        return true;
    }

    bool readObjects() {
        if (!sectionHeader(header_.objects, LMD_OBJECTS_HEADER_SIZE))
            return refuse("its objects header runs past the end");
        const uint8_t* h = header_.objects;
        const uint32_t count = LE_getU32(h + 0x00);
        const uint32_t sectionFlags = LE_getU32(h + 0x04);
        char why[96];
        // objectCount has 16 bits, so 65536 objects would be stored as 0; the first test stops
        // that.
        if (count > 0xFFFF || uint64_t{count} * kSmallestObject > reader_.remaining()) {
            std::snprintf(why, sizeof why, "its %u objects cannot fit in the bytes left", count);
            return refuse(why);
        }
        // The first object has its own field, so three objects need an array of two and a single
        // one needs none.
        if (count >= 2) {
            model_->parts = static_cast<LM_Object**>(LM_alloc(sizeof(LM_Object*) * (count - 1), MEM_ZERO | 2));
            if (!model_->parts) return refuse("no memory for its object array");
        }
        model_->boundingSphere = {LE_getF32(h + 0x08), LE_getF32(h + 0x0C), LE_getF32(h + 0x10), LE_getF32(h + 0x14)};
        // Six floats from 0x18 to 0x2C, directly after the four of the sphere.
        for (int i = 0; i < 6; ++i) model_->boundingBox[i] = LE_getF32(h + 0x18 + 4 * i);
        entry_->objectCount = static_cast<uint16_t>(count);
        LMD_LoadContext context{entry_->nameHash, header_.stream, textures_, textureCount_};
        for (uint32_t i = 0; i < count; ++i) {
            LM_Object* object = LMOBJECT_load(&context, entry_->nameHash, sectionFlags);
            if (!object) {
                std::snprintf(why, sizeof why, "object %u of %u was refused", i, count);
                return refuse(why);
            }
            object->ownerInstance = model_;
            if (i == 0) {
                model_->firstPart = object;
            } else {
                // Object 1 goes to parts[0], object 2 to parts[1].
                model_->parts[i - 1] = object;
            }
            // Counted as it arrives, so that a refusal part-way destroys exactly what was read.
            model_->partCount = i + 1;
        }
        return true;
    }

    bool readLights() {
        if (!sectionHeader(header_.lights, LMD_LIGHTS_HEADER_SIZE))
            return refuse("its lights header runs past the end");
        // A count of zero passes through the whole method with empty vectors and succeeds.
        const uint32_t count = LE_getU32(header_.lights);
        if (uint64_t{count} * LMD_LIGHT_RECORD_SIZE > reader_.remaining())
            return refuse("its light records run past the end");
        // Every record is checked before the first light is built, so a refusal leaves no light.
        std::vector<uint8_t> records;
        reader_.read(&records, uint64_t{count} * LMD_LIGHT_RECORD_SIZE);
        std::vector<LMD_LightRecord> lights(count);
        char why[128];
        for (uint32_t i = 0; i < count; ++i) {
            // Null means the record is good; otherwise the text completes the message below.
            const char* problem =
                LMD_parseLightRecord(records.data() + i * LMD_LIGHT_RECORD_SIZE, textureCount_, &lights[i]);
            if (problem) {
                std::snprintf(why, sizeof why, "light %u of %u %s", i, count, problem);
                return refuse(why);
            }
        }
        // With LMD_LOAD_READ_LIGHTS alone the records are checked, and can still refuse the file,
        // but no light is made.
        if (!(entry_->loadFlags & LMD_LOAD_BUILD_LIGHTS)) return true;
        for (const LMD_LightRecord& light : lights) {
            // A disabled record has been checked like the others and is then passed over.
            if (light.enabled) LMD_buildLight(light, textures_, entry_->nameHash);
        }
        return true;
    }

    LM_Database* entry_;
    const char* path_;
    LM_StreamReader reader_;
    LMD_LoadHeader header_;
    // Null until the template exists; run either registers it or destroys it.
    LM_Instance* model_ = nullptr;
    LM_Texture* textures_[LMD_MAX_TEXTURES] = {};
    uint32_t textureCount_ = 0;
    // Scratch space for both name lists in turn. It is not cleared, because readNames searches
    // only the bytes it has just read.
    char block_[LMD_MAX_NAME_BYTES];
};

}  // namespace

int LMD_load(LM_Database* entry, const char* name) {
    // Cleared before the early returns, so an entry whose file cannot be opened holds no stale
    // pointers.
    entry->model = nullptr;
    entry->objectCount = 0;
    entry->textures = nullptr;
    char path[LM_MODEL_PATH_SIZE + 8];
    // snprintf returns the length it wanted to write. A result equal to the buffer size already
    // means a cut name, as the terminator needs one byte too.
    if (std::snprintf(path, sizeof path, "%s.lmd", name) >= static_cast<int>(sizeof path)) {
        DEBUG_printf("[LM] Database name \"%s\" is too long\n", name);
        return 0;
    }
    FILE_RECORD* stream = FILE_open(path, 0);
    if (!stream) return 0;
    const int result = LMD_loadFrom(entry, path, stream);
    // LMD_loadFrom leaves the stream open, so it is closed here for both results.
    FILE_close(stream);
    return result;
}

// The entry's nameHash and loadFlags must be set beforehand, as the load reads them and does not
// change them.
int LMD_loadFrom(LM_Database* entry, const char* path, FILE_RECORD* stream) {
    entry->model = nullptr;
    entry->objectCount = 0;
    entry->textures = nullptr;
    DatabaseLoad load(entry, path, stream);
    return load.run();
}
