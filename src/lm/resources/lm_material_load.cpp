// The material chunk of an engine database, read field by field. Every count, size, index and
// offset is checked against what the chunk can hold before anything is allocated or followed;
// a chunk that fails a check is refused with a message and leaves nothing behind.
//
// Layout (little-endian): a 16-byte chunk header (version at 8, must be 0); a 96-byte body
// (name[64], sort bias, pass count, data block size, stream description size, a word kept,
// flag byte at 0x57); the data block; the stream description; then per pass a 72-byte body, the
// modifier name, the pass data, the parameter list, the byte-list block, the pass stream
// description and 64 bytes per stage.
#include "lm/resources/lm_material.h"

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "lm/core/lm_field_cursor.h"
#include "lm/core/lm_pool.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_texture_anim.h"
#include "lm/resources/lm_vshader.h"
#include "platform/little_endian.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kChunkHeaderSize = 16;
constexpr uint32_t kBodySize = 96;
constexpr uint32_t kPassBodySize = 72;
constexpr uint32_t kStageSize = 64;
constexpr uint32_t kElementSize = 16;
// Stage data offset of a stage without a texture program. Offset 0 is a real position, the first
// byte of the data block.
constexpr uint32_t kNoStageData = 0xFFFFFFFFu;
// Capacity of the element array handed to the declaration builder, end marker included.
constexpr uint32_t kMaxDeclarationElements = 64;

using MaterialChunkReader = LM_StreamReader;
using FieldCursor = LM_FieldCursor;

// A view of one stream inside the block it was parsed from. The elements are not copied, so the
// block has to outlive the view.
struct ParsedStream {
    uint32_t elementCount;
    const uint8_t* elements;  // elementCount records of 16 bytes
};

// A stream description: stream count, (when `skipWords`) a word not read, then per stream an
// element count and its elements, followed by `skipWords` words not read.
bool parseStreams(const std::vector<uint8_t>& block, bool skipWords, std::vector<ParsedStream>* streams,
                  uint64_t* elements) {
    streams->clear();
    *elements = 0;
    if (block.empty()) return true;
    FieldCursor cursor(block.data(), block.size());
    uint32_t count = 0, unused = 0;
    if (!cursor.u32(&count)) return false;
    if (skipWords && !cursor.u32(&unused)) return false;
    // Each stream takes at least its count word: a count beyond that cannot be real.
    if (count > block.size() / 4) return false;
    // The check above bounds this reservation by the bytes really present: a 40-byte block can ask
    // for 10 streams at most, whatever its count word says.
    streams->reserve(count);
    for (uint32_t s = 0; s < count; ++s) {
        ParsedStream stream{};
        if (!cursor.u32(&stream.elementCount)) return false;
        stream.elements = cursor.take(stream.elementCount, kElementSize);
        if (!stream.elements) return false;
        // The two trailing words belong to the material's own description; a pass's description
        // has neither these nor the word after the count.
        if (skipWords && !cursor.take(2, 4)) return false;
        *elements += stream.elementCount;
        streams->push_back(stream);
    }
    return true;
}

// Takes 13 of each record's 16 bytes: three little-endian words and the byte at 12. Bytes 13 to 15
// are ignored. The caller provides room for elementCount entries.
void copyElements(const ParsedStream& from, LM_StreamElement* to) {
    for (uint32_t e = 0; e < from.elementCount; ++e) {
        const uint8_t* element = from.elements + static_cast<size_t>(e) * kElementSize;
        for (int w = 0; w < 3; ++w) to[e].words[w] = LE_getU32(element + 4 * w);
        to[e].low = element[12];
    }
}

// Fills `descs` and the elements after them from the parsed streams.
void fillStreams(const std::vector<ParsedStream>& streams, LM_StreamDesc* descs, LM_StreamElement* elements) {
    // The streams' elements are packed back to back. With streams of 3 and 2 elements, the second
    // description points 3 entries after the first, and the caller needs room for 5.
    for (size_t s = 0; s < streams.size(); ++s) {
        descs[s].elementCount = streams[s].elementCount;
        descs[s].elements = elements;
        descs[s].spare = 0;
        copyElements(streams[s], elements);
        elements += streams[s].elementCount;
    }
}

// Rounds up to a multiple of the alignment: 5 to 4 gives 8, 8 to 8 stays 8, 0 stays 0. The 64-bit
// arithmetic keeps sums built from 32-bit file counts from wrapping.
uint64_t padTo(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// A view of one parameter's list in the byte-list block. The file spends a 4-byte word on each
// entry, though one byte of it is kept.
struct ParsedByteList {
    uint32_t count;
    const uint8_t* words;
};

// Loads one chunk and is then done. Blocks are hung on the material as soon as they are allocated,
// so a step that fails just returns false and run gives everything back through abandon. Modifiers
// are bound after the last read, which means a refused chunk has nothing to unbind.
class MaterialChunkLoad {
public:
    explicit MaterialChunkLoad(LMD_LoadContext* context) : context_(context), reader_(context->stream) {}

    int run();

private:
    // The false result lets a caller refuse and return in one statement; in run it becomes the 0
    // of a refused chunk. The name is still empty until run has copied it from the body.
    bool refuse(const char* why) {
        DEBUG_printf("[LM] Material \"%s\" refused: %s\n", name_, why);
        return false;
    }
    bool readDataBlock(uint32_t size);
    bool readStreams(uint32_t size);
    bool readPass(uint32_t index, LM_PASS* pass);
    bool readParameterTables(LM_PASS* pass, const std::vector<uint8_t>& parameters,
                             const std::vector<uint8_t>& byteLists, const std::vector<uint8_t>& streamBlock);
    bool readStage(LM_PASS* pass, uint32_t index, uint32_t stage);
    void bindPasses();
    // Gives back what the material took; nothing was bound to a modifier yet.
    void abandon();

    LMD_LoadContext* context_;
    MaterialChunkReader reader_;
    // Owned by this object from its allocation in run until the cache takes it or it is freed.
    LM_MATERIAL* material_ = nullptr;
    // One byte longer than the 64-byte name field, so a name that fills the field is still
    // terminated.
    char name_[65] = {};
};

bool MaterialChunkLoad::readDataBlock(uint32_t size) {
    if (size == 0) return true;
    if (size > reader_.remaining()) return refuse("the data block runs past the end of the file");
    auto* shared = static_cast<LM_SharedData*>(LM_alloc(sizeof(LM_SharedData), MEM_ZERO));
    auto* bytes = static_cast<uint8_t*>(LM_alloc(size, 1));
    // Neither block hangs on the material yet, so abandon would not reach the one that was
    // obtained; both are given back here.
    if (!shared || !bytes) {
        MEM_freeMemory(shared);
        MEM_freeMemory(bytes);
        return refuse("no room for the data block");
    }
    *shared = LM_SharedData{1, size, bytes};
    // Attached before the bytes are read, so a failed read leaves the block to abandon. The
    // material's data and stageData->bytes are the same memory, with this material as its first
    // holder.
    material_->stageData = shared;
    material_->data = bytes;
    material_->dataSize = size;
    if (!reader_.read(bytes, size)) return refuse("the data block cannot be read");
    return true;
}

bool MaterialChunkLoad::readStreams(uint32_t size) {
    if (size == 0) return true;
    std::vector<uint8_t> block;
    if (!reader_.read(&block, size)) return refuse("the stream description runs past the end of the file");
    std::vector<ParsedStream> streams;
    uint64_t elements = 0;
    if (!parseStreams(block, true, &streams, &elements)) return refuse("the stream description is malformed");
    material_->streamCount = static_cast<uint32_t>(streams.size());
    material_->spare0 = 0;
    if (streams.empty()) return true;
    // Descriptions and elements share one allocation, descriptions first, so freeing the streams
    // pointer frees both. For 2 streams with 5 elements in total, the elements begin right after
    // the second description.
    const uint64_t bytes = streams.size() * sizeof(LM_StreamDesc) + elements * sizeof(LM_StreamElement);
    auto* descs = static_cast<LM_StreamDesc*>(LM_alloc(static_cast<size_t>(bytes), MEM_ZERO | 1));
    if (!descs) return refuse("no room for the stream description");
    fillStreams(streams, descs, reinterpret_cast<LM_StreamElement*>(descs + streams.size()));
    material_->streams = descs;
    return true;
}

bool MaterialChunkLoad::readStage(LM_PASS* pass, uint32_t index, uint32_t stage) {
    uint8_t record[kStageSize];
    if (!reader_.read(record, kStageSize)) return refuse("a stage record runs past the end of the file");
    LM_PassStage& s = pass->stages[stage];
    // A texture reference taken here is recorded in the stage at once, so a refusal further down
    // leaves it for LMMAT_release to give back.
    if (!LMMAT_decodeTextureCode(LE_getU32(record), &s.texture, context_)) return refuse("bad texture reference");
    const uint32_t offset = LE_getU32(record + 0x28);
    if (offset != kNoStageData) {
        // Needs the data block to be loaded already, which is why run reads it before the passes.
        if (!material_->data || offset >= material_->dataSize) return refuse("stage data outside the data block");
        const uint8_t* program = static_cast<const uint8_t*>(material_->data) + offset;
        // The program may use only the bytes from its offset to the end of the block: at offset 80
        // of a 100-byte block it must end within 20. A result of 0 means that it does not, and
        // accepting it would let later readers run past the block.
        if (LMTEXANIM_programWords(program, material_->dataSize - offset) == 0) {
            DEBUG_printf("[LM] Pass %u stage %u: its texture program does not end inside the data block\n", index,
                         stage);
            return refuse("a texture program runs past the data block");
        }
        s.program = program;
    }
    // The eight words lie at bytes 4 to 35 of the record, in LM_StageWord order, between the
    // texture code and the data offset at 0x28.
    for (int w = 0; w < LM_STAGE_WORD_COUNT; ++w) s.words[w] = static_cast<int32_t>(LE_getU32(record + 4 + 4 * w));
    return true;
}

// Parses the three blocks into views first, then sizes and fills one allocation from them. Its
// layout is identifiers, list sizes, list pointers, stream descriptions with their elements, and
// last the list bytes. The pass's table pointers all point into that block, so they are not to be
// freed singly.
bool MaterialChunkLoad::readParameterTables(LM_PASS* pass, const std::vector<uint8_t>& parameters,
                                            const std::vector<uint8_t>& byteLists,
                                            const std::vector<uint8_t>& streamBlock) {
    uint32_t count = 0;
    const uint8_t* ids = nullptr;
    if (!parameters.empty()) {
        FieldCursor cursor(parameters.data(), parameters.size());
        if (!cursor.u32(&count) || !(ids = cursor.take(count, 4))) return refuse("the parameter list is malformed");
    }
    // The count has been matched against the identifiers present, so a forged value cannot make
    // this vector huge. With an empty parameter block it is 0 and ids is not read.
    std::vector<ParsedByteList> lists(count);
    uint64_t listBytes = 0;
    FieldCursor listCursor(byteLists.data(), byteLists.size());
    for (ParsedByteList& list : lists) {
        if (!listCursor.u32(&list.count) || !(list.words = listCursor.take(list.count, 4))) {
            return refuse("the byte lists do not fit their block");
        }
        // Lists are padded to 4 bytes in the final block: one of 5 entries takes 8. The fill loop
        // below must advance by the same amount.
        listBytes += padTo(list.count, 4);
    }
    std::vector<ParsedStream> streams;
    uint64_t elements = 0;
    if (!parseStreams(streamBlock, false, &streams, &elements))
        return refuse("the pass stream description is malformed");

    // Both 4-byte tables are padded to 8 so that the pointer table after them is aligned. With 3
    // parameters and 8-byte pointers, identifiers take 16 bytes, sizes 16 and pointers 24, and the
    // streams start at 56.
    const uint64_t idBytes = padTo(uint64_t{count} * 4, 8);
    const uint64_t sizeBytes = padTo(uint64_t{count} * 4, 8);
    const uint64_t pointerBytes = uint64_t{count} * sizeof(uint8_t*);
    const uint64_t streamBytes = streams.size() * sizeof(LM_StreamDesc) + elements * sizeof(LM_StreamElement);
    const uint64_t total = idBytes + sizeBytes + pointerBytes + padTo(streamBytes, 8) + listBytes;
    pass->parameterCount = count;
    pass->streamCount = static_cast<uint32_t>(streams.size());
    pass->spare2 = 0;
    // Reached with neither parameters nor streams; the pass then keeps the table pointers it was
    // created with.
    if (total == 0) return true;
    auto* block = static_cast<uint8_t*>(LM_alloc(static_cast<size_t>(total), MEM_ZERO | 1));
    if (!block) return refuse("no room for the parameter tables");
    pass->parameterTables = block;
    uint8_t* at = block;
    pass->parameterIds = reinterpret_cast<uint32_t*>(at);
    for (uint32_t k = 0; k < count; ++k) pass->parameterIds[k] = LE_getU32(ids + 4 * k);
    at += idBytes;
    pass->parameterSizes = reinterpret_cast<uint32_t*>(at);
    at += sizeBytes;
    pass->parameterLists = reinterpret_cast<uint8_t**>(at);
    at += pointerBytes;
    if (!streams.empty()) {
        pass->streams = reinterpret_cast<LM_StreamDesc*>(at);
        fillStreams(streams, pass->streams, reinterpret_cast<LM_StreamElement*>(pass->streams + streams.size()));
    }
    at += padTo(streamBytes, 8);
    for (uint32_t k = 0; k < count; ++k) {
        pass->parameterSizes[k] = lists[k].count;
        pass->parameterLists[k] = at;
        // Keeps the first byte of each little-endian word, its lowest: a word of 7 is stored as 7,
        // and 0x1FF as 0xFF.
        for (uint32_t m = 0; m < lists[k].count; ++m) at[m] = lists[k].words[4 * m];
        at += padTo(lists[k].count, 4);
    }
    return true;
}

bool MaterialChunkLoad::readPass(uint32_t index, LM_PASS* pass) {
    uint8_t body[kPassBodySize];
    if (!reader_.read(body, kPassBodySize)) return refuse("a pass runs past the end of the file");
    pass->stageCount = LE_getU32(body);
    if (pass->stageCount > LM_MAX_STAGES) return refuse("a pass has more than 4 stages");
    pass->cullMode = static_cast<int32_t>(LE_getU32(body + 0x04));
    pass->blendMode = static_cast<int32_t>(LE_getU32(body + 0x08));
    // The file holds a fraction: 0.5 becomes 127, since 127.5 is truncated.
    pass->alphaRef = LMMAT_alphaRef(LE_getF32(body + 0x18));
    static constexpr struct {
        uint32_t offset;
        uint32_t flag;
    } kFlags[] = {{0x0c, LM_PASSFLAG_DEPTH_TEST},
                  {0x10, LM_PASSFLAG_DEPTH_WRITE},
                  {0x14, LM_PASSFLAG_ALPHA_TEST},
                  {0x1c, LM_PASSFLAG_UNLIT},
                  {0x20, LM_PASSFLAG_FOGGED}};
    // Each flag is set or cleared from its word, so the file decides both ways and the creation
    // value does not show through.
    for (const auto& f : kFlags) {
        if (LE_getU32(body + f.offset) != 0) {
            pass->flags |= f.flag;
        } else {
            pass->flags &= ~f.flag;
        }
    }
    const uint32_t nameSize = LE_getU32(body + 0x24);
    const uint32_t dataSize = LE_getU32(body + 0x28);
    const uint32_t parameterSize = LE_getU32(body + 0x2c);
    const uint32_t byteListSize = LE_getU32(body + 0x30);
    const uint32_t streamSize = LE_getU32(body + 0x34);
    // The first operand is widened, so the whole sum is done in 64 bits; five sizes near 4 GB
    // would wrap in 32 and pass the test. It covers what follows this pass body, before any of the
    // blocks is allocated.
    const uint64_t following = uint64_t{nameSize} + dataSize + parameterSize + byteListSize + streamSize +
                               uint64_t{pass->stageCount} * kStageSize;
    if (following > reader_.remaining()) return refuse("a pass's blocks run past the end of the file");

    pass->modifier = nullptr;
    std::vector<uint8_t> modifierName;
    if (!reader_.read(&modifierName, nameSize)) return refuse("the modifier name cannot be read");
    // The name ends at its first NUL or with its block.
    modifierName.push_back(0);
    const std::string text(reinterpret_cast<const char*>(modifierName.data()));
    // The lookup ignores case. An empty name, or no find hook, leaves the modifier null, and
    // bindPasses then gives the pass a plain declaration.
    if (!text.empty() && LMMAT_getModifierHooks().find) {
        pass->modifier = LMMAT_getModifierHooks().find(STRING_hashNoCase(0, text.c_str()));
    }
    if (dataSize != 0) {
        // Stored in the pass before it is read, so abandon also frees a block whose read failed.
        pass->data = LM_alloc(dataSize, 1);
        if (!pass->data) return refuse("no room for the pass data");
        if (!reader_.read(pass->data, dataSize)) return refuse("the pass data cannot be read");
    }
    // These must live until readParameterTables returns, because its parsed views point into them.
    std::vector<uint8_t> parameters, byteLists, streamBlock;
    if (!reader_.read(&parameters, parameterSize) || !reader_.read(&byteLists, byteListSize) ||
        !reader_.read(&streamBlock, streamSize)) {
        return refuse("the pass tables cannot be read");
    }
    if (!readParameterTables(pass, parameters, byteLists, streamBlock)) return false;
    for (uint32_t s = 0; s < pass->stageCount; ++s) {
        if (!readStage(pass, index, s)) return false;
    }
    return true;
}

// Gives each pass either a bound modifier or a vertex declaration. Runs once the whole chunk has
// been accepted, since abandon does not undo a binding.
void MaterialChunkLoad::bindPasses() {
    const LMMAT_ModifierHooks& hooks = LMMAT_getModifierHooks();
    for (uint32_t i = 0; i < material_->passCount; ++i) {
        LM_PASS* pass = material_->passes[i];
        // A modifier that does not answer 1 sends its pass down the declaration path as well.
        if (pass->modifier && hooks.bind && hooks.bind(pass->modifier, material_, i)) continue;
        D3DVERTEXELEMENT9 elements[kMaxDeclarationElements];
        uint32_t count = 0;
        if (LMMAT_DeclarationBuilder build = LMMAT_getDeclarationBuilder()) {
            count = build(pass, elements, kMaxDeclarationElements);
        }
        // A usable result ends with Direct3D's end marker, whose stream number is 0xFF: for a
        // count of 5, elements[4] must carry it. Testing for 0 first keeps the index from going
        // below the array. Anything else is replaced by an empty declaration, so LMVS_acquire is
        // handed a terminated list.
        if (count == 0 || count > kMaxDeclarationElements || elements[count - 1].Stream != 0xFF) {
            elements[0] = D3DVERTEXELEMENT9 D3DDECL_END();
        }
        pass->declaration = LMVS_acquire(nullptr, elements);
    }
}

void MaterialChunkLoad::abandon() {
    // With the modifier cleared, LMMAT_release does not try to unbind passes that were never
    // bound.
    for (LM_PASS* pass : material_->passes) {
        if (pass) pass->modifier = nullptr;
    }
    LMMAT_release(material_);
    // LMMAT_release frees the contents and leaves the record, which is freed here. The material
    // has not entered the cache, so there is no chain to take it out of.
    LM_freeResourceOf(material_, LM_KIND_MATERIAL);
    material_ = nullptr;
}

// Checks the fixed-size parts, builds the material, reads its blocks in file order, binds the
// passes and offers the result to the cache. Answers 1 also when an equal cached material takes
// its place.
int MaterialChunkLoad::run() {
    uint8_t header[kChunkHeaderSize];
    uint8_t body[kBodySize];
    if (!reader_.read(header, sizeof header) || !reader_.read(body, sizeof body)) {
        DEBUG_printf("[LM] A material chunk runs past the end of the file\n");
        return 0;
    }
    const uint32_t version = LE_getU32(header + 8);
    if (version != 0) {
        DEBUG_printf("LM_LMD_MATERIAL version %d is not supported in this build!\n", static_cast<int>(version));
        return 0;
    }
    std::memcpy(name_, body, 64);
    const uint32_t passCount = LE_getU32(body + 0x44);
    const uint32_t dataSize = LE_getU32(body + 0x48);
    const uint32_t streamSize = LE_getU32(body + 0x4c);
    // Until the material is allocated a refusal has nothing to give back; after that each failure
    // goes through abandon.
    if (passCount > LM_MAX_PASSES) return refuse("more than 8 passes");
    // A lower bound that counts only the fixed pass bodies: 2 passes and a 100-byte data block
    // need at least 244 bytes. readPass checks the variable blocks itself.
    if (uint64_t{dataSize} + streamSize + uint64_t{passCount} * kPassBodySize > reader_.remaining()) {
        return refuse("its blocks run past the end of the file");
    }

    material_ = LMMAT_initDefaults(LM_allocResourceOf<LM_MATERIAL>(LM_KIND_MATERIAL));
    for (uint32_t i = 0; i < passCount; ++i) {
        auto* pass = static_cast<LM_PASS*>(LM_alloc(sizeof(LM_PASS), MEM_ZERO | LM_alignCode(16)));
        if (!pass) {
            refuse("no room for its passes");
            abandon();
            return 0;
        }
        material_->passes[i] = LMMAT_initPass(pass);
        // Counts this material as a holder; clones sharing the pass add their own, and the pass is
        // freed with its last one.
        ++pass->references;
    }
    material_->passCount = passCount;
    if (body[0x57] & 0x80) material_->flags |= LM_MATFLAG_DATABASE;
    bool ok = readDataBlock(dataSize) && readStreams(streamSize);
    material_->databaseWord = LE_getU32(body + 0x50);
    // A bias of -5 gives -10005; 0 or more gives 0.
    material_->sortKey = LMMAT_sortKey(static_cast<int32_t>(LE_getU32(body + 0x40)));
    // Stops at the first failure, since the stream is then no longer at the start of a pass.
    for (uint32_t i = 0; ok && i < passCount; ++i) ok = readPass(i, material_->passes[i]);
    if (!ok) {
        abandon();
        return 0;
    }
    bindPasses();
    const LM_PASS* first = material_->passes[0];
    // Tested after binding, as the kind is not read from the chunk, and before LMCACHE_add,
    // because LMMAT_equal compares the flags. Set later, the flag would make equal materials look
    // different.
    if (first && first->kind == LM_PASSKIND_TEXTURE && first->blendMode != 0) {
        material_->flags |= LM_MATFLAG_BLENDED_FIRST;
    }
    // The add also answers 0 when the cache has no table, and the copy is then given up in the
    // same way.
    if (LMCACHE_add(material_, STRING_hashNoCase(0, name_), context_->ownerKey) == 0) {
        // An equal material is cached and now belongs to this database: this copy gives way.
        LMMAT_discard(material_);
        // LMMAT_discard leaves the record itself, so it is freed separately.
        LM_freeResourceOf(material_, LM_KIND_MATERIAL);
    }
    material_ = nullptr;
    return 1;
}

}  // namespace

int LMMAT_load(LMD_LoadContext* context) {
    if (!context || !context->stream) return 0;
    MaterialChunkLoad load(context);
    return load.run();
}
