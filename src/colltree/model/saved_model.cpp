/*
 * Writes collision models to a byte stream and reads them back, refusing input whose parts
 * contradict each other. Saving and loading go through the same stages: a magic, for grouped
 * models the remap and leaf tables, then a tail of flags and tree record shared by both forms.
 * Loading empties the target model first, checks each table before the next part is read, and on
 * failure empties the model again. The stages pass failure along as false, with the reason
 * recorded through the reader or writer.
 */
#include "colltree/model/saved_model.h"

#include <cstring>

namespace {

constexpr char kGroupedMagic[4] = {'B', 'Y', 'H', 'O'};
constexpr char kPlainMagic[4] = {'L', 'D', 'M', 'O'};

// Converts up to 256 words at a time in a 1024-byte stack buffer, so 600 words go out as blocks of
// 256, 256 and 88. With a count of 0 the words pointer is not touched and may be null.
bool writeWords(ModelWriter& writer, const uint32_t* words, uint32_t count, const char* what) {
    uint8_t chunk[1024];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < 256 ? count - done : 256;
        for (uint32_t i = 0; i < n; ++i) LE_putU32(chunk + 4 * i, words[done + i]);
        if (!writer.write(chunk, 4 * size_t(n))) return writer.fail("cannot write the %s", what);
        done += n;
    }
    return true;
}

// Reads count words into a new array (count checked against the bytes left first).
uint32_t* readWords(ModelReader& reader, uint32_t count, const char* what) {
    // Comparing before allocating keeps a corrupt count from requesting a huge array. Dividing the
    // bytes left, instead of multiplying the count, avoids overflow: with 10 bytes left, at most 2
    // entries pass.
    if (count > reader.remaining() / 4) {
        reader.fail("%s of %u entries does not fit in the %zu bytes left", what, count, reader.remaining());
        return nullptr;
    }
    // A count of 0 would yield nullptr here and be reported as out of memory, so callers skip the
    // call for empty tables.
    uint32_t* words = COLLTREE_allocArray<uint32_t>(count);
    if (!words) {
        reader.fail("out of memory for the %s", what);
        return nullptr;
    }
    uint8_t chunk[1024];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < 256 ? count - done : 256;
        if (!reader.readBytes(chunk, 4 * size_t(n), what)) {
            COLLTREE_free(words);
            return nullptr;
        }
        for (uint32_t i = 0; i < n; ++i) words[done + i] = LE_getU32(chunk + 4 * i);
        done += n;
    }
    return words;
}

bool readMagic(ModelReader& reader, const char (&expected)[4], const char* form) {
    char magic[4];
    if (!reader.readBytes(magic, 4, "the magic")) return false;
    if (std::memcmp(magic, expected, 4) != 0) return reader.fail("not a %s collision model (bad magic)", form);
    return true;
}

// Range and duplicate checks are enough: count entries, all below count and without repeats, must
// name each triangle once. {2, 0, 1} passes, {0, 2, 2} fails at entry 2.
bool isPermutation(const uint32_t* values, uint32_t count, ModelReader& reader) {
    uint8_t* seen = COLLTREE_allocArray<uint8_t>(count);
    if (!seen) return reader.fail("out of memory checking the remap table");
    std::memset(seen, 0, count);
    bool ok = true;
    for (uint32_t i = 0; ok && i < count; ++i) {
        if (values[i] >= count)
            ok = reader.fail("remap entry %u names triangle %u of %u", i, values[i], count);
        else if (seen[values[i]]++)
            ok = reader.fail("remap table names triangle %u twice", values[i]);
    }
    COLLTREE_free(seen);
    return ok;
}

// The leaf runs must cover positions 0 .. length-1 of the triangle order exactly once.
bool leafRunsCoverOrder(const uint32_t* words, uint32_t count, uint64_t& length, ModelReader& reader) {
    length = 0;
    // The sum is 64-bit, so large counts cannot wrap past the limit check that precedes the
    // allocation.
    for (uint32_t i = 0; i < count; ++i) length += LEAFWORD_count(words[i]);
    if (length > LEAF_MAX_POSITION) return reader.fail("leaves hold too many triangles");
    uint8_t* covered = COLLTREE_allocArray<uint8_t>(size_t(length));
    if (!covered) return reader.fail("out of memory checking the leaf table");
    std::memset(covered, 0, size_t(length));
    bool ok = true;
    for (uint32_t i = 0; ok && i < count; ++i) {
        const uint64_t first = LEAFWORD_first(words[i]);
        // Since the counts add up to length, runs that stay in range and do not overlap leave no
        // gap. A run of 3 from 0 and one of 2 from 3 give length 5 and pass; starting the second
        // at 4 would end it at 6, which is refused.
        if (first + LEAFWORD_count(words[i]) > length) {
            ok = reader.fail("leaf %u runs past the triangle order", i);
            break;
        }
        for (uint32_t k = 0; ok && k < LEAFWORD_count(words[i]); ++k)
            if (covered[first + k]++) ok = reader.fail("leaf %u overlaps another leaf", i);
    }
    COLLTREE_free(covered);
    return ok;
}

bool writeTail(const CollisionModel& model, ModelWriter& writer) {
    // The flags go out before the layout checks, so a refusal below leaves a partly written
    // stream.
    if (!writer.writeU32(model.flags)) return writer.fail("cannot write the flags");
    if (model.flags & MODEL_SINGLE_LEAF) return true;
    if (!model.tree) return writer.fail("model has no tree");
    if (!(model.flags & MODEL_NO_LEAF)) return writer.fail("trees with leaf nodes have no saved form");
    return model.tree->save(writer);
}

// Flags and tree record. leafCount: how many leaves the tree's links must name (0: any).
bool readTail(CollisionModel& model, ModelReader& reader, uint32_t leafCount) {
    uint32_t flags = 0;
    if (!reader.readU32(flags, "the flags")) return false;
    if (flags & ~MODEL_KNOWN_FLAGS) return reader.fail("unknown model flags 0x%X", flags);
    model.flags = flags;
    if (flags & MODEL_SINGLE_LEAF) return true;
    if (!(flags & MODEL_NO_LEAF))
        return reader.fail("unsupported tree layout (flags %u): leaf nodes are not saved", flags);
    // The tree is attached to the model before it loads, so after a failed load it is still there
    // for the caller's clearModel.
    model.tree = COLLTREE_newTree(flags);
    if (!model.tree) return reader.fail("out of memory for the tree");
    return model.tree->load(reader, leafCount);
}

// Drops the mesh link too. Loading does not set it again, so a loaded model has no mesh until its
// owner attaches one.
void clearModel(CollisionModel& model) {
    AABBTREE_releaseModel(model);
    model.flags = 0;
    model.mesh = nullptr;
}

}  // namespace

bool AABBTREE_saveModelTail(const CollisionModel& model, ModelWriter& writer) {
    return writeTail(model, writer);
}

bool AABBTREE_saveModel(const GroupedCollisionModel& model, ModelWriter& writer) {
    // Checked before the first write, so this refusal leaves the stream untouched.
    if (!(model.flags & MODEL_SINGLE_LEAF) && model.leafCount > 1 && !model.leafTable)
        return writer.fail("model has no leaf table");
    // Without a remap table the saved count is 0, whatever remapCount holds, so count and entries
    // agree.
    const uint32_t remapCount = model.remapTable ? model.remapCount : 0;
    if (!writer.write(kGroupedMagic, 4)) return writer.fail("cannot write the magic");
    if (!writer.writeU32(remapCount)) return writer.fail("cannot write the remap count");
    if (!writeWords(writer, model.remapTable, remapCount, "remap table")) return false;
    if (!writer.writeU32(model.leafCount)) return writer.fail("cannot write the leaf count");
    if (model.leafCount > 1 && !writeWords(writer, model.leafTable, model.leafCount, "leaf table")) return false;
    return writeTail(model, writer);
}

bool AABBTREE_loadModel(GroupedCollisionModel& model, ModelReader& reader) {
    clearModel(model);
    model.releaseTables();
    // From here each read runs only while ok holds, so the first failure skips the later steps and
    // its message is not replaced.
    bool ok = readMagic(reader, kGroupedMagic, "grouped");

    uint32_t remapCount = 0;
    ok = ok && reader.readU32(remapCount, "the remap count");
    if (ok && remapCount) {
        model.remapTable = readWords(reader, remapCount, "remap table");
        model.remapCount = model.remapTable ? remapCount : 0;
        ok = model.remapTable && isPermutation(model.remapTable, remapCount, reader);
    }

    uint32_t leafCount = 0;
    ok = ok && reader.readU32(leafCount, "the leaf count");
    if (ok && leafCount > 1) {
        model.leafTable = readWords(reader, leafCount, "leaf table");
        ok = model.leafTable != nullptr;
        uint64_t orderLength = 0;
        ok = ok && leafRunsCoverOrder(model.leafTable, leafCount, orderLength, reader);
        // The remap table must have one entry per position of the triangle order: runs totalling 5
        // cannot go with a table of 6.
        if (ok && model.remapTable && orderLength != remapCount)
            ok = reader.fail("leaves cover %llu triangles, the remap table %u", (unsigned long long)orderLength,
                             remapCount);
    }
    model.leafCount = ok ? leafCount : 0;

    ok = ok && readTail(model, reader, leafCount);
    if (ok && (model.flags & MODEL_SINGLE_LEAF) && (leafCount != 1 || remapCount != 0))
        ok = reader.fail("single-leaf model with %u leaves and %u remap entries", leafCount, remapCount);
    // A leaf count of 0 reaches readTail as "any", so it is this check that refuses it. A tree
    // needs at least two leaves; a single one is saved with MODEL_SINGLE_LEAF and no tree.
    if (ok && !(model.flags & MODEL_SINGLE_LEAF) && leafCount < 2) ok = reader.fail("tree over %u leaves", leafCount);
    if (!ok) {
        clearModel(model);
        model.releaseTables();
    }
    return ok;
}

bool AABBTREE_savePlainModel(const PlainCollisionModel& model, ModelWriter& writer) {
    if (!writer.write(kPlainMagic, 4)) return writer.fail("cannot write the magic");
    return writeTail(model, writer);
}

bool AABBTREE_loadPlainModel(PlainCollisionModel& model, ModelReader& reader) {
    clearModel(model);
    bool ok = readMagic(reader, kPlainMagic, "plain") && readTail(model, reader, 0);
    // One triangle per leaf: a tree of N nodes names triangles 0 .. N, each once.
    const char* problem = nullptr;
    // The plain form stores no leaf count, so readTail is given 0 and the links are checked here,
    // once nodeCount is known. A tree of 7 nodes must name 8 triangles, 0 to 7.
    if (ok && model.tree && !model.tree->checkLinks(model.tree->nodeCount + 1, &problem))
        ok = reader.fail("bad tree: %s", problem);
    if (!ok) clearModel(model);
    return ok;
}

bool GroupedCollisionModel::load(ModelReader& reader) {
    return AABBTREE_loadModel(*this, reader);
}
bool GroupedCollisionModel::save(ModelWriter& writer) const {
    return AABBTREE_saveModel(*this, writer);
}
bool PlainCollisionModel::load(ModelReader& reader) {
    return AABBTREE_loadPlainModel(*this, reader);
}
bool PlainCollisionModel::save(ModelWriter& writer) const {
    return AABBTREE_savePlainModel(*this, writer);
}
