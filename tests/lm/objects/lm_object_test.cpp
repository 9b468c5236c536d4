// Object parts and primitive batches read from bytes our writer makes: parts with their
// transform, sphere, list and instances; the index block sizes of lists and
// strips with their padding, the vertex buffers and stream entries, refusal of data that lies
// (the batch then holds nothing and the stream is not trusted), and the binding of a batch's
// passes to modifiers.
#include "lm/objects/lm_object.h"
#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/text/name_hash.h"
#include "lib/lmd_batch_writer.h"
#include "lib/lmd_material_writer.h"
#include "lm/core/lm_pool.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/lm_test_device.h"
#include "lm/modifiers/lm_modifier.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_material_textures.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_texture_anim.h"
#include "platform/little_endian.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Goes first into each load context here, and the material test looks its material up under the
// same value. Where a test needs a different owner it passes one to loadObject instead, such as
// 0x77.
constexpr uint32_t kBatchTestOwner = 0x0B47;
// Written right after a batch by batchBytes and read back by the fixture's read(). Finding it
// whole proves that the reader stopped exactly at the end of the batch, neither short of it nor
// beyond.
constexpr uint32_t kBatchSentinel = 0x5EA1ED00;

// Two stand-in modifiers (the skinning one is found by its name hash); every bind and unbind
// of a batch pass is logged as "bind <modifier> <pass>".
char g_batchModifierSlots[2];
// Shared by the free hook functions, which have no fixture to write to. Tests compare the whole
// vector, so the order of calls counts, and it has to be cleared before each step whose calls are
// checked.
std::vector<std::string> g_batchModifierLog;

// The pointer serves as an identity and leads to a single char, too small for a descriptor. The
// hooks below compare it and read nothing through it; a test in which a descriptor's fields are
// read needs a real LM_ModifierDesc, as the per-batch operation case has.
LM_ModifierDesc* batchSkin() {
    return reinterpret_cast<LM_ModifierDesc*>(&g_batchModifierSlots[0]);
}
LM_ModifierDesc* batchProjector() {
    return reinterpret_cast<LM_ModifierDesc*>(&g_batchModifierSlots[1]);
}
std::string batchModifierName(LM_ModifierDesc* modifier) {
    return modifier == batchSkin() ? "skin" : modifier == batchProjector() ? "projector" : "?";
}

LM_ModifierDesc* findBatchModifier(uint32_t hash) {
    return hash == STRING_hashNoCase(0, "SKIN_D3D") ? batchSkin() : nullptr;
}
void bindBatchModifier(LM_ModifierDesc* modifier, LM_PBatch*, uint32_t pass) {
    g_batchModifierLog.push_back("bind " + batchModifierName(modifier) + " " + std::to_string(pass));
}
void unbindBatchModifier(LM_ModifierDesc* modifier, LM_PBatch*, uint32_t pass) {
    g_batchModifierLog.push_back("unbind " + batchModifierName(modifier) + " " + std::to_string(pass));
}
// Reports success and logs nothing, so that passes bound on the material side do not mix with the
// batch entries that the tests compare. It fills the last two slots of the material hooks.
int bindMaterialPass(LM_ModifierDesc*, LM_MATERIAL*, uint32_t) {
    return 1;
}

// A quad of four vertices (position and colour) in one buffer, as a list or a strip.
tools::LmdBatch quadBatch(uint32_t d3dType, uint32_t triangles) {
    // The parts have to agree with each other: 4 vertices of stride 16 make the 64 bytes below,
    // and the stream's two elements fill one vertex, 12 bytes of position and 4 of colour. A test
    // that changes one field alone therefore makes a batch that contradicts itself.
    tools::LmdBatch batch;
    batch.d3dPrimitiveType = d3dType;
    batch.primitiveCount = triangles;
    batch.vertexCount = 4;
    batch.strides = {16};
    std::vector<uint8_t> vertices(64);
    // Each byte holds its own offset, so misplaced data shows up. The colour of vertex 0, for
    // example, lies in bytes 12 to 15 and reads as 0x0F0E0D0C.
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<uint8_t>(i);
    batch.vertexData = {vertices};
    // An element is three words and a low value, followed after the list by the index of the
    // buffer the stream reads. The second element comes back as words[1] == 7 and low == 9.
    batch.streams = {{{{{0, 2, 0, 0}, {4, 7, 3, 9}}}, 0}};
    // A list (type 4) takes three indices a triangle, a strip two more than its triangles: 10
    // triangles need 30 indices as a list and 12 as a strip.
    const size_t indexCount = d3dType == 4 ? triangles * 3u : triangles + 2u;
    // The remainder keeps each index within the four vertices, however many triangles a test asks
    // for.
    for (size_t i = 0; i < indexCount; ++i) batch.indices.push_back(static_cast<uint16_t>(i % 4));
    // The first component of each corner is its own number, so a test can tell corner 5 from
    // corner 7 after reading.
    for (int c = 0; c < 8; ++c) batch.corners[c][0] = static_cast<float>(c);
    batch.values = {7, 8};
    return batch;
}

// Equal batches must give equal bytes: the refusal test compares two results of this function to
// learn whether a case changed the bytes or the fields.
std::vector<uint8_t> batchBytes(const tools::LmdBatch& batch) {
    tools::ByteWriter out;
    tools::writeLmdBatch(out, batch);
    out.u32(kBatchSentinel);
    return out.take();
}

class PBatchTest : public lmtest::EngineDeviceTest {
protected:
    void SetUp() override {
        // The base fixture comes first, then pool, resource types and cache; TearDown takes them
        // apart in the opposite order. Hooks and default texture are set last, before any test
        // loads a material or a batch.
        lmtest::EngineDeviceTest::SetUp();
        LM_createPool();
        LM_initResources(LM_getResourceTypes());
        LMCACHE_create();
        const LMPB_ModifierHooks hooks{findBatchModifier, bindBatchModifier, unbindBatchModifier};
        LMPB_setModifierHooks(&hooks);
        const LMMAT_ModifierHooks materialHooks{findBatchModifier, bindMaterialPass, bindMaterialPass};
        LMMAT_setModifierHooks(&materialHooks);
        g_batchModifierLog.clear();
        // The texture has no initialiser of its own, so it is zeroed before its kind is set and
        // its address is handed out as the default.
        std::memset(&fallback, 0, sizeof(fallback));
        fallback.textureKind = LM_TEXKIND_2D;
        LMMAT_setDefaultTexture(&fallback);
    }

    void TearDown() override {
        // The part list is reached through a free function and not through the fixture, so it is
        // dropped here: the list test expects its first part at the head, and the refusal test
        // expects no list at all.
        LMOBJECT_forgetList();
        LMCACHE_destroy();
        LMPB_setModifierHooks(nullptr);
        LMMAT_setModifierHooks(nullptr);
        // The default texture is a member of this fixture, so the pointer to it must be withdrawn
        // before the fixture goes away.
        LMMAT_setDefaultTexture(nullptr);
        LM_destroyResources(LM_getResourceTypes());
        LM_destroyPool();
        lmtest::EngineDeviceTest::TearDown();
    }

    // Reads one batch; the word after it tells whether the stream was left where it ends.
    int read(const std::vector<uint8_t>& bytes, LM_PBatch* batch, uint32_t* after = nullptr) {
        // The stream reads from the caller's vector, which stays alive for the whole call; the
        // stream is closed before returning.
        FILE_RECORD* stream = FILE_openMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // Batches are read here without a texture table, hence the null and the count of 0. The
        // material test passes a real table of two entries.
        LMD_LoadContext context{kBatchTestOwner, stream, nullptr, 0};
        const int result = LMPB_readHeader(&context, batch);
        // The read goes on from wherever LMPB_readHeader stopped. If fewer than four bytes are
        // left the answer is 0, which differs from the sentinel, so a reader that ran too far
        // cannot pass.
        if (after) {
            uint8_t word[4] = {};
            *after = FILE_read(4, word, stream) == 4 ? LE_getU32(word) : 0;
        }
        FILE_close(stream);
        return result;
    }

    // The owner of the part is an argument of its own, while the context keeps kBatchTestOwner;
    // this lets the list test load one name under several owners. A refused load gives null,
    // otherwise the caller has to destroy the part.
    LM_Object* loadObject(const tools::LmdObject& object, uint32_t sectionFlags, uint32_t owner = kBatchTestOwner) {
        tools::ByteWriter out;
        tools::writeLmdObject(out, object);
        const std::vector<uint8_t> bytes = out.take();
        FILE_RECORD* stream = FILE_openMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The bytes are local to this function, so the stream over them is closed before they go;
        // the part that is returned has to stand without either.
        LMD_LoadContext context{kBatchTestOwner, stream, nullptr, 0};
        LM_Object* part = LMOBJECT_load(&context, owner, sectionFlags);
        FILE_close(stream);
        return part;
    }

    // Reads the word at offset 12 of each vertex, just past the three position floats, stepping by
    // the stride of stream 0. It suits batches laid out as quadBatch makes them. A failed lock
    // gives an empty list, which does not equal the four colours a test expects.
    static std::vector<uint32_t> vertexColours(const LM_PBatch& batch) {
        std::vector<uint32_t> colours;
        void* data = nullptr;
        if (batch.streams[0].vertexBuffer->Lock(0, 0, &data, 0) != D3D_OK) return colours;
        for (uint32_t v = 0; v < batch.vertexCount; ++v)
            colours.push_back(LE_getU32(static_cast<uint8_t*>(data) + v * batch.streams[0].stride + 12));
        batch.streams[0].vertexBuffer->Unlock();
        return colours;
    }

    // The count is in indices of two bytes each and must not exceed what the buffer holds, since
    // the copy takes it as given. A failed lock gives an empty vector, which then differs from the
    // indices that were written.
    std::vector<uint16_t> indicesOf(LM_PBatch* batch, size_t count) {
        std::vector<uint16_t> out(count);
        void* data = nullptr;
        if (batch->indexBuffer->Lock(0, 0, &data, 0) != D3D_OK) return {};
        std::memcpy(out.data(), data, count * 2);
        batch->indexBuffer->Unlock();
        return out;
    }

    LM_Texture fallback;
};

// Each row goes through writer and reader and is then compared with the source indices. The sizes
// checked are those of the indices alone; that the padding was consumed shows in the word read
// after the batch.
TEST_F(PBatchTest, IndexBlocksOfListsAndStripsReadTheirBytesAndPadding) {
    struct Case {
        uint32_t d3dType;
        uint32_t triangles;
        uint32_t indexBytes;
        uint32_t padding;
    };
    // The block is filled up to a multiple of four bytes. A strip of 9 triangles has 11 indices,
    // 22 bytes, and needs 2 more; a list of 10 has 30 indices, 60 bytes, and needs none. A list of
    // one triangle has 6 bytes and is padded to 8.
    const Case cases[] = {{4, 10, 60, 0}, {5, 10, 24, 0}, {5, 9, 22, 2}, {4, 1, 6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.d3dType << ", " << c.triangles << " triangles");
        EXPECT_EQ(LMPB_indexBytes(c.d3dType, c.triangles), c.indexBytes);
        const tools::LmdBatch source = quadBatch(c.d3dType, c.triangles);
        LM_PBatch batch{};
        uint32_t after = 0;
        ASSERT_EQ(read(batchBytes(source), &batch, &after), 1);
        // Had the reader left the 2 bytes of padding after a block of 22, this word would be made
        // of the padding and half of the sentinel.
        EXPECT_EQ(after, kBatchSentinel) << "the stream ends up just past the padding";
        ASSERT_NE(batch.indexBuffer, nullptr);
        D3DINDEXBUFFER_DESC desc{};
        batch.indexBuffer->GetDesc(&desc);
        // The buffer is made for the indices without their padding, so 22 bytes stay 22 here.
        EXPECT_EQ(desc.Size, c.indexBytes);
        EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
        EXPECT_EQ(indicesOf(&batch, c.indexBytes / 2), source.indices);
        EXPECT_EQ(batch.d3dPrimitiveType, c.d3dType);
        EXPECT_EQ(batch.primitiveCount, c.triangles);
        // Lets go of what the batch holds and not of the record, which lives on the stack here.
        LMPB_release(&batch);
    }
}

TEST_F(PBatchTest, VertexStreamsHeaderFieldsAndValuesAreKept) {
    tools::LmdBatch source = quadBatch(4, 2);
    // A second buffer read by a second stream; the first stream reads buffer 1.
    source.strides = {16, 8};
    // Four vertices of 8 bytes make 32, so the second buffer fits the vertex count that both
    // buffers share.
    source.vertexData.push_back(std::vector<uint8_t>(32, 0xAB));
    // Streams and buffers are crossed on purpose. A reader that took the stride by the position of
    // the stream would give stream 0 a stride of 16 instead of 8, and the checks on both strides
    // would fail.
    source.streams = {{{{{6, 1, 2, 5}}}, 1}, {{{{0, 2, 0, 0}, {4, 7, 3, 9}}}, 0}};
    source.boneInfluences = 2;
    LM_PBatch batch{};
    ASSERT_EQ(read(batchBytes(source), &batch), 1);
    EXPECT_EQ(batch.vertexCount, 4u);
    EXPECT_EQ(batch.boneInfluences, 2u);
    ASSERT_EQ(batch.streamCount, 2u);
    EXPECT_EQ(batch.streams[0].stride, 8u);
    ASSERT_EQ(batch.streams[0].elementCount, 1u);
    EXPECT_EQ(batch.streams[0].elements[0].words[0], 6u);
    EXPECT_EQ(batch.streams[0].elements[0].words[2], 2u);
    EXPECT_EQ(batch.streams[0].elements[0].low, 5);
    EXPECT_EQ(batch.streams[1].stride, 16u);
    ASSERT_EQ(batch.streams[1].elementCount, 2u);
    EXPECT_EQ(batch.streams[1].elements[1].words[1], 7u);
    EXPECT_EQ(batch.streams[1].elements[1].low, 9);

    void* data = nullptr;
    ASSERT_EQ(batch.streams[1].vertexBuffer->Lock(0, 0, &data, 0), D3D_OK);
    // All 64 bytes of the first buffer, 4 vertices of 16, are reached through the second stream.
    EXPECT_EQ(std::memcmp(data, source.vertexData[0].data(), 64), 0);
    batch.streams[1].vertexBuffer->Unlock();
    ASSERT_EQ(batch.streams[0].vertexBuffer->Lock(0, 0, &data, 0), D3D_OK);
    // Byte 31 is the last of the 32, so the copy has to reach the end of the buffer.
    EXPECT_EQ(static_cast<uint8_t*>(data)[31], 0xAB);
    batch.streams[0].vertexBuffer->Unlock();

    // This is a different field from d3dPrimitiveType, which is 4 for the same batch. quadBatch
    // does not set the writer's type, and the value it has by default is read back as 2.
    EXPECT_EQ(batch.primitiveType, 2u);
    EXPECT_EQ(batch.corners[5][0], 5.0f);
    ASSERT_EQ(batch.valueCount, 2u);
    EXPECT_EQ(batch.values[1], 8u);
    // A name that matches no cached material is no failure: the read above returned 1 and merely
    // left the pointer null.
    EXPECT_EQ(batch.material, nullptr) << "no material of that name is cached";
    LMPB_release(&batch);
}

// Stepping over counts as success. The result is 1 and the sentinel follows, yet no streams or
// index buffer are made, so a caller can go on to the next batch.
TEST_F(PBatchTest, OtherTypesAndUnkeptBatchesAreSteppedOver) {
    tools::LmdBatch other = quadBatch(4, 2);
    other.type = 3;
    LM_PBatch batch{};
    uint32_t after = 0;
    ASSERT_EQ(read(batchBytes(other), &batch, &after), 1);
    EXPECT_EQ(after, kBatchSentinel);
    EXPECT_EQ(batch.streams, nullptr);
    EXPECT_EQ(batch.indexBuffer, nullptr);

    // Without a batch record only the header and the values are stepped over.
    tools::LmdBatch headerOnly = quadBatch(4, 2);
    headerOnly.type = 0;
    // The batch pointer may be null. The sentinel turns up here because a batch of type 0 is
    // written with nothing behind its values.
    ASSERT_EQ(read(batchBytes(headerOnly), nullptr, &after), 1);
    EXPECT_EQ(after, kBatchSentinel);
}

// Each case breaks one thing in an otherwise good batch, either a field before writing or bytes
// after it. The batch starts zeroed, so null pointers afterwards show that a refusal part of the
// way through left nothing behind.
TEST_F(PBatchTest, DataThatLiesIsRefusedAndLeavesNothing) {
    struct Case {
        const char* what;
        // Gets both the fields and the written bytes, and each case changes just one of the two.
        void (*spoil)(tools::LmdBatch* batch, std::vector<uint8_t>* bytes);
    };
    // The patched offsets are counted from byte 16: the value count lies at 16 + 0xCC = 220 and
    // the vertex block size at 16 + 0xD0 = 224. A block size of 40 is too short for the 64 bytes
    // of vertices, 400 vertices of stride 16 would need 6400, and 5000 list triangles would need
    // 30000 bytes of indices.
    const Case cases[] = {
        {"cut inside the header", [](tools::LmdBatch*, std::vector<uint8_t>* b) { b->resize(100); }},
        {"material name without its end",
         [](tools::LmdBatch*, std::vector<uint8_t>* b) { std::memset(b->data() + 16, 'a', 108); }},
        {"more values than bytes",
         [](tools::LmdBatch*, std::vector<uint8_t>* b) { LE_putU32(b->data() + 16 + 0xCC, 1u << 28); }},
        {"vertex block past the end",
         [](tools::LmdBatch*, std::vector<uint8_t>* b) { LE_putU32(b->data() + 16 + 0xD0, 0x7FFFFFFF); }},
        {"vertex block too short for its buffers",
         [](tools::LmdBatch*, std::vector<uint8_t>* b) { LE_putU32(b->data() + 16 + 0xD0, 40); }},
        {"stream reads a buffer that is not there",
         [](tools::LmdBatch* s, std::vector<uint8_t>*) { s->streams[0].bufferIndex = 1; }},
        {"five bone influences", [](tools::LmdBatch* s, std::vector<uint8_t>*) { s->boneInfluences = 5; }},
        {"vertex data longer than the block", [](tools::LmdBatch* s, std::vector<uint8_t>*) { s->vertexCount = 400; }},
        {"zero stride", [](tools::LmdBatch* s, std::vector<uint8_t>*) { s->strides = {0}; }},
        {"unknown Direct3D primitive type", [](tools::LmdBatch* s, std::vector<uint8_t>*) { s->d3dPrimitiveType = 6; }},
        {"indices past the end", [](tools::LmdBatch* s, std::vector<uint8_t>*) { s->primitiveCount = 5000; }},
        {"indices of type 1", [](tools::LmdBatch* s, std::vector<uint8_t>*) { s->type = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools::LmdBatch source = quadBatch(4, 2);
        std::vector<uint8_t> probe = batchBytes(source);
        // The probe was written before the case ran, so a changed field is not in it and a changed
        // byte is. Writing the source again picks up the fields, and the comparison with a fresh
        // batch then decides which of the two is read.
        c.spoil(&source, &probe);
        std::vector<uint8_t> bytes = batchBytes(source);
        if (probe != batchBytes(quadBatch(4, 2))) bytes = probe;  // the case spoiled bytes, not fields
        LM_PBatch batch{};
        EXPECT_EQ(read(bytes, &batch), 0);
        EXPECT_EQ(batch.streams, nullptr);
        EXPECT_EQ(batch.indexBuffer, nullptr);
        EXPECT_EQ(batch.values, nullptr);
    }
}

// The bytes are those of a good batch, so the absent device is the one reason for the 0, and the
// failure has to leave the record as empty as bad data does.
TEST_F(PBatchTest, WithoutADeviceTheBatchFails) {
    LM_setDevice(nullptr);
    LM_PBatch batch{};
    EXPECT_EQ(read(batchBytes(quadBatch(4, 2)), &batch), 0);
    EXPECT_EQ(batch.streams, nullptr);
}

// A material made in place with a modifier on some passes.
struct BatchTestMaterial {
    // The length of the list is the number of passes and must not exceed LM_MAX_PASSES. A null
    // entry still makes a pass, one without a modifier of its own.
    explicit BatchTestMaterial(std::initializer_list<LM_ModifierDesc*> modifiers) {
        material.passCount = static_cast<uint32_t>(modifiers.size());
        uint32_t i = 0;
        for (LM_ModifierDesc* modifier : modifiers) {
            passes[i].modifier = modifier;
            material.passes[i] = &passes[i];
            ++i;
        }
    }
    LM_MATERIAL material{};
    // The material's pass pointers lead into this array, so an object of this type must stay where
    // it was made; a copy would still point at the passes of the first.
    LM_PASS passes[LM_MAX_PASSES]{};
};

TEST_F(PBatchTest, PassesBindTheirOwnModifierOrTheDefaultForSkinnedBatches) {
    struct Case {
        const char* what;
        std::initializer_list<LM_ModifierDesc*> passes;
        uint32_t influences;
        std::vector<std::string> log;
    };
    // The choice is made for each pass alone: its own modifier wins, a pass without one takes the
    // skinning modifier when the batch has bone influences, and otherwise nothing is bound. In the
    // last row a single influence is enough to give pass 0 the skinning modifier while pass 1
    // keeps the projector.
    const Case cases[] = {
        {"no modifier, no bones", {nullptr, nullptr}, 0, {}},
        {"no modifier, bones", {nullptr, nullptr}, 2, {"bind skin 0", "bind skin 1"}},
        {"own modifier, no bones", {batchProjector(), nullptr}, 0, {"bind projector 0"}},
        {"own modifier, bones", {nullptr, batchProjector()}, 1, {"bind skin 0", "bind projector 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchTestMaterial made(c.passes);
        LM_PBatch batch{};
        // The batch is not read from bytes; zeroed fields and the influence count are all that the
        // binding needs here.
        batch.boneInfluences = c.influences;
        g_batchModifierLog.clear();
        LMPB_bindMaterial(&batch, &made.material);
        EXPECT_EQ(g_batchModifierLog, c.log);
        // Binding again first unbinds what the earlier binding made.
        g_batchModifierLog.clear();
        // Binding null binds nothing new, so the log holds the unbinds alone, in the same pass
        // order as the binds. It also takes the batch off the material before that goes out of
        // scope at the end of the round.
        LMPB_bindMaterial(&batch, nullptr);
        std::vector<std::string> unbinds;
        // The two hooks word their entries alike, so the prefix turns "bind skin 0" into "unbind
        // skin 0".
        for (const std::string& bind : c.log) unbinds.push_back("un" + bind);
        EXPECT_EQ(g_batchModifierLog, unbinds);
        // The slots must be empty afterwards, or the next binding would unbind the same modifiers
        // a second time.
        for (LM_ModifierDesc* slot : batch.passModifiers) EXPECT_EQ(slot, nullptr);
    }
}

TEST_F(PBatchTest, TheNamedMaterialIsFoundUnderTheDatabaseAndCopiesHoldIt) {
    // The name is spelt in three ways, Wall_Paint when stored, wall_paint in the lookup and
    // WALL_PAINT in the batch. All three meet because the hash ignores case, and because batch and
    // material are loaded under the same owner.
    tools::LmdMaterial sample = tools::sampleLmdMaterial("Wall_Paint");
    const std::vector<uint8_t> materialBytes = tools::lmdMaterialBytes(sample);
    FILE_RECORD* stream = FILE_openMemory(materialBytes.data(), static_cast<uint32_t>(materialBytes.size()));
    LM_Texture* table[2] = {&fallback, &fallback};
    LMD_LoadContext materialContext{kBatchTestOwner, stream, table, 2};
    ASSERT_EQ(LMMAT_load(&materialContext), 1);
    FILE_close(stream);
    LM_MATERIAL* material = LMCACHE_find(STRING_hashNoCase(0, "wall_paint"), kBatchTestOwner);
    ASSERT_NE(material, nullptr);
    // Later counts are measured against this one, so the test does not depend on how many
    // references loading and lookup have taken.
    const int32_t before = material->references;

    tools::LmdBatch source = quadBatch(4, 2);
    source.material = "WALL_PAINT";
    LM_PBatch batch{};
    ASSERT_EQ(read(batchBytes(source), &batch), 1);
    EXPECT_EQ(batch.material, material);
    EXPECT_EQ(material->references, before + 1);

    LM_PBatch copy{};
    // A copy takes a material reference of its own but borrows the buffers. Hence the count rises
    // by one more while the index buffer pointer stays the same.
    LMPB_copy(&copy, &batch);
    EXPECT_EQ(copy.material, material);
    EXPECT_EQ(copy.indexBuffer, batch.indexBuffer) << "copies share the buffers";
    EXPECT_EQ(material->references, before + 2);
    // The copy goes first, while the batch that owns the buffers still holds them. Each release
    // gives back one material reference, which brings the count down to where it began.
    LMPB_release(&copy);
    EXPECT_NE(batch.indexBuffer, nullptr) << "the copy did not own them";
    LMPB_release(&batch);
    EXPECT_EQ(material->references, before);
    LMMAT_releaseRef(material);
}

// The small operations on single records: a batch made empty from its header, the per-batch
// operation handed to each pass's modifier, a point through a part's matrix and the mask test.
std::vector<std::string> g_controlLog;
// Records the code and whether an argument came along, as in "4 arg" or "1 none". A missing batch
// adds a note of its own, so it would break the comparison too.
void logControl(LM_ModifierDesc*, LM_PBatch* batch, uint32_t code, void* argument) {
    g_controlLog.push_back(std::to_string(code) + (argument ? " arg" : " none") + (batch ? "" : " no batch"));
}

TEST_F(PBatchTest, RecordOperationsOfBatchesAndParts) {
    struct Case {
        const char* what;
        // A std::function, because the checks capture by reference. An ASSERT that fails inside
        // one returns from that lambda alone, so the cases after it still run.
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a created batch takes its header and a vertex buffer of 96 bytes a primitive, no indices",
         [&] {
             const std::vector<uint8_t> bytes = batchBytes(quadBatch(4, 3));
             FILE_RECORD* stream = FILE_openMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
             LMD_LoadContext context{kBatchTestOwner, stream, nullptr, 0};
             LM_PBatch* batch = LMPB_create(&context);
             // The stream is closed before the batch is looked at, so what is checked below has to
             // be held by the record itself.
             FILE_close(stream);
             ASSERT_NE(batch, nullptr);
             EXPECT_EQ(batch->primitiveType, 2u);
             EXPECT_EQ(batch->d3dPrimitiveType, 4u);
             EXPECT_EQ(batch->primitiveCount, 3u);
             EXPECT_EQ(batch->corners[7][0], 7.0f);
             ASSERT_EQ(batch->valueCount, 2u);
             EXPECT_EQ(batch->values[0], 7u);
             EXPECT_EQ(batch->indexBuffer, nullptr);
             EXPECT_EQ(batch->streamCount, 0u);
             ASSERT_NE(batch->createdBuffer, nullptr);
             D3DVERTEXBUFFER_DESC desc{};
             batch->createdBuffer->GetDesc(&desc);
             // Three primitives of 96 bytes make 288.
             EXPECT_EQ(desc.Size, 3u * 96);
             EXPECT_NE(desc.Usage & D3DUSAGE_WRITEONLY, 0u);
             // Here the record itself was allocated by LMPB_create, so two steps are needed: the
             // release drops the buffer and clears its pointer, and then the memory of the record
             // is freed. The check between them has to come before the freeing.
             LMPB_release(batch);
             EXPECT_EQ(batch->createdBuffer, nullptr);
             MEM_freeMemory(batch);
         }},
        {"a header of no primitives makes no batch",
         [&] {
             // With no primitives the vertex buffer would have a size of 0 x 96 = 0 bytes, and the
             // caller gets null in place of a batch.
             const std::vector<uint8_t> bytes = batchBytes(quadBatch(4, 0));
             FILE_RECORD* stream = FILE_openMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
             LMD_LoadContext context{kBatchTestOwner, stream, nullptr, 0};
             EXPECT_EQ(LMPB_create(&context), nullptr);
             FILE_close(stream);
         }},
        {"each pass whose modifier has the per-batch operation hears it",
         [&] {
             // Real descriptors are used here, since the control field is looked at to decide
             // which passes are called.
             LM_ModifierDesc withControl{};
             withControl.control = logControl;
             LM_ModifierDesc without{};
             BatchTestMaterial made({&withControl, nullptr, &without, &withControl});
             LM_PBatch batch{};
             LMPB_bindMaterial(&batch, &made.material);
             g_controlLog.clear();
             int argument = 0;
             LMPB_forEachPassModifier(&batch, 4, &argument);
             EXPECT_EQ(g_controlLog, (std::vector<std::string>{"4 arg", "4 arg"}));
             // Unbinds while the descriptors and the material are still alive, and leaves the
             // batch without a material for the next check.
             LMPB_bindMaterial(&batch, nullptr);
             g_controlLog.clear();
             LMPB_forEachPassModifier(&batch, 1, nullptr);
             EXPECT_TRUE(g_controlLog.empty()) << "a batch without a material has no passes";
         }},
        {"a point goes through the part's rotation rows and translation row",
         [&] {
             LM_Object* node = LMOBJECT_createNode();
             MATRIX m{};
             m.m[0][1] = 1.0f;   // x becomes y
             m.m[1][0] = -1.0f;  // y becomes -x
             m.m[2][2] = 2.0f;
             m.m[3][0] = 10.0f;
             m.m[3][1] = 20.0f;
             m.m[3][2] = 30.0f;
             m.m[3][3] = 1.0f;
             LMOBJECT_setMatrix(node, &m);
             // The point is multiplied as a row: x = 2 * -1 + 10 = 8, y = 1 * 1 + 20 = 21 and z =
             // 3 * 2 + 30 = 36. With rows and columns exchanged, x would come out as 2 and the
             // translation would be lost.
             const VEC3 point{1.0f, 2.0f, 3.0f};
             VEC3 out{};
             EXPECT_EQ(LMOBJECT_transformPoint(node, &out, &point), node);
             EXPECT_FLOAT_EQ(out.x, 8.0f);
             EXPECT_FLOAT_EQ(out.y, 21.0f);
             EXPECT_FLOAT_EQ(out.z, 36.0f);
             LMOBJECT_destroy(node);
         }},
        {"masks overlap word by word only",
         [&] {
             struct Row {
                 uint32_t a0, a1, b0, b1;
                 int overlap;
             };
             // The third row has the same bit set in different words, which is no overlap, and an
             // empty mask meets nothing, not even a full one. In the last row 6 & 3 is 2, yet the
             // answer is 1, so the result is a plain yes or no.
             const Row rows[] = {
                 {1, 0, 1, 0, 1}, {0, 8, 0, 8, 1}, {1, 0, 0, 1, 0}, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0}, {6, 0, 3, 0, 1}};
             for (const Row& row : rows) {
                 LM_Object a{};
                 LM_Object b{};
                 a.masks[0] = row.a0;
                 a.masks[1] = row.a1;
                 b.masks[0] = row.b0;
                 b.masks[1] = row.b1;
                 EXPECT_EQ(LMOBJECT_masksOverlap(&a, &b), row.overlap) << row.a0 << " " << row.a1;
                 // The test must not depend on which of the two parts is named first.
                 EXPECT_EQ(LMOBJECT_masksOverlap(&b, &a), row.overlap);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

tools::LmdObject sampleObject(const std::string& name, size_t batches) {
    tools::LmdObject object;
    object.name = name;
    // Element 12 is row 3, column 0 of the matrix, as 3 * 4 + 0 = 12, so it is read back as
    // local.m[3][0].
    object.matrix[12] = 10.0f;  // a translation along x
    const float sphere[4] = {1, 2, 3, 4};
    std::memcpy(object.sphere, sphere, sizeof sphere);
    for (size_t i = 0; i < batches; ++i) object.batches.push_back(quadBatch(4, 2));
    object.furtherLevels = {1};
    return object;
}

TEST_F(PBatchTest, ObjectsReadTheirTransformSphereAndBatches) {
    const uint32_t all = LMOBJECT_SECTION_NAMED | LMOBJECT_SECTION_TRANSFORM | LMOBJECT_SECTION_SPHERE;
    LM_Object* part = loadObject(sampleObject("Door", 2), all);
    ASSERT_NE(part, nullptr);
    // The name and sphere sections leave no trace in the flags; of the three sections asked for,
    // the transform alone is recorded beside the loaded mark.
    EXPECT_EQ(part->flags, LMOBJECT_LOADED | LMOBJECT_TRANSFORM);
    EXPECT_EQ(part->nameHash, STRING_hashNoCase(0, "door"));
    EXPECT_EQ(part->owner, kBatchTestOwner);
    EXPECT_EQ(part->local.m[3][0], 10.0f);
    // Loading fills the local matrix; the world matrix is still zero at this point.
    EXPECT_EQ(part->world.m[3][0], 0.0f);
    // The stored centre is (1, 2, 3) and the translation 10 along x, so x becomes 1 + 10 = 11,
    // while y and the radius in w stay as stored.
    EXPECT_EQ(part->sphere.x, 11.0f) << "the centre moves with the local matrix";
    EXPECT_EQ(part->sphere.y, 2.0f);
    EXPECT_EQ(part->sphere.w, 4.0f);
    EXPECT_EQ(part->sphereCopy.x, 11.0f);
    ASSERT_EQ(part->batchCount, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(part->batches[i].owner, part);
        // The transform section also changes the vertices: the bytes written by quadBatch are
        // replaced by one colour for all four.
        EXPECT_EQ(vertexColours(part->batches[i]), std::vector<uint32_t>(4, 0xFF000000u)) << "opaque black";
    }
    LMOBJECT_destroy(part);

    // Without the sphere flag the stored sphere is taken as it is, not moved and not left zero.
    LM_Object* unmoved = loadObject(sampleObject("Door", 1), LMOBJECT_SECTION_TRANSFORM);
    ASSERT_NE(unmoved, nullptr);
    EXPECT_EQ(unmoved->sphere.x, 1.0f);
    EXPECT_EQ(unmoved->sphere.z, 3.0f);
    EXPECT_EQ(unmoved->sphere.w, 4.0f);
    EXPECT_EQ(unmoved->sphereCopy.w, 4.0f);
    LMOBJECT_destroy(unmoved);

    // With no section flags the name and sphere in the bytes are not taken over, so hash and
    // radius stay 0. The first vertex keeps its stored colour 0x0F0E0D0C.
    LM_Object* plain = loadObject(sampleObject("Door", 1), 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags, LMOBJECT_LOADED);
    EXPECT_EQ(plain->nameHash, 0u);
    EXPECT_EQ(plain->sphere.w, 0.0f);
    EXPECT_NE(vertexColours(plain->batches[0])[0], 0xFF000000u) << "vertices without a transform keep their colour";
    LMOBJECT_destroy(plain);
}

// Parts are added at the end of the list. Name and owner together decide: a second Door of the
// same owner is returned but not linked, while one of owner 0x77 becomes the next entry.
TEST_F(PBatchTest, ThePartListLinksEachNameAndOwnerOnce) {
    const uint32_t door = STRING_hashNoCase(0, "door");
    LM_Object* first = loadObject(sampleObject("Door", 1), LMOBJECT_SECTION_NAMED);
    EXPECT_EQ(LMOBJECT_getList(), first);
    LM_Object* sameOwner = loadObject(sampleObject("Door", 1), LMOBJECT_SECTION_NAMED);
    ASSERT_NE(sameOwner, nullptr) << "returned though not linked";
    EXPECT_EQ(first->next, nullptr);
    LM_Object* other = loadObject(sampleObject("Door", 1), LMOBJECT_SECTION_NAMED, 0x77);
    EXPECT_EQ(first->next, other);
    // A part owned by its own name takes the later loads of that name as further uses.
    LM_Object* self = loadObject(sampleObject("Gate", 1), LMOBJECT_SECTION_NAMED, STRING_hashNoCase(0, "gate"));
    LM_Object* again = loadObject(sampleObject("Gate", 1), LMOBJECT_SECTION_NAMED, 0x99);
    // The second Gate has another owner and would be linked by the rule above, but the part whose
    // owner is its own name takes it as a use, so the count rises and the list does not grow.
    EXPECT_EQ(self->useCount, 1);
    EXPECT_EQ(other->next, self);
    EXPECT_EQ(self->next, nullptr);
    EXPECT_EQ(first->nameHash, door);
    // The two parts that were not linked are destroyed as well, since the caller owns them all the
    // same. The linked ones follow in list order and must leave an empty list.
    for (LM_Object* part : {sameOwner, again, first, other, self}) LMOBJECT_destroy(part);
    EXPECT_EQ(LMOBJECT_getList(), nullptr);
}

TEST_F(PBatchTest, InstancesCopyTheBatchesAndShareTheirBuffers) {
    LM_Object* part = loadObject(sampleObject("Door", 2), LMOBJECT_SECTION_NAMED | LMOBJECT_SECTION_TRANSFORM);
    ASSERT_NE(part, nullptr);
    LM_Object* instance = LMOBJECT_instance(part);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(part->useCount, 1);
    EXPECT_EQ(instance->source, part);
    // An instance does not carry the loaded mark, which belongs to the part that was read; it
    // takes over the transform, the name and the local matrix.
    EXPECT_EQ(instance->flags, LMOBJECT_TRANSFORM);
    EXPECT_EQ(instance->nameHash, part->nameHash);
    EXPECT_EQ(instance->local.m[3][0], 10.0f);
    ASSERT_EQ(instance->batchCount, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        // Each copied batch must name the instance as its owner, although its buffers are still
        // those of the part.
        EXPECT_EQ(instance->batches[i].owner, instance);
        EXPECT_EQ(instance->batches[i].indexBuffer, part->batches[i].indexBuffer);
    }
    const VEC4 moved{1, 1, 1, 9};
    LMOBJECT_setSphere(&moved, instance);
    VEC4 back{};
    LMOBJECT_getSphere(&back, instance);
    EXPECT_EQ(back.w, 9.0f);
    // The instance has to go before its part, as it borrows the part's buffers. Destroying it
    // gives back the use it had counted.
    LMOBJECT_destroy(instance);
    EXPECT_EQ(part->useCount, 0);
    EXPECT_EQ(vertexColours(part->batches[0]).size(), 4u) << "the part's buffers outlive the instance";
    LMOBJECT_destroy(part);
}

TEST_F(PBatchTest, ObjectsThatLieAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>* bytes);
    };
    // The second and third cases patch the same word, at 16 + 0x108 = 280, to nothing and to far
    // too much; the batch count lies at 16 + 292 = 308. The last case drops the final 8 bytes, so
    // the loader has already taken in much of the part when it has to give up.
    const Case cases[] = {
        {"cut inside the header", [](std::vector<uint8_t>* b) { b->resize(200); }},
        {"no batch count", [](std::vector<uint8_t>* b) { LE_putU32(b->data() + 16 + 0x108, 0); }},
        {"values past the end", [](std::vector<uint8_t>* b) { LE_putU32(b->data() + 16 + 0x108, 1u << 29); }},
        {"more batches than bytes", [](std::vector<uint8_t>* b) { LE_putU32(b->data() + 16 + 292, 1000); }},
        {"a batch cut short", [](std::vector<uint8_t>* b) { b->resize(b->size() - 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools::ByteWriter out;
        tools::writeLmdObject(out, sampleObject("Door", 2));
        std::vector<uint8_t> bytes = out.take();
        c.spoil(&bytes);
        FILE_RECORD* stream = FILE_openMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
        LMD_LoadContext context{kBatchTestOwner, stream, nullptr, 0};
        // The load asks for a named part, which would be linked on success, so the empty list
        // below shows that a refused part leaves no entry behind.
        EXPECT_EQ(LMOBJECT_load(&context, kBatchTestOwner, LMOBJECT_SECTION_NAMED), nullptr);
        FILE_close(stream);
        EXPECT_EQ(LMOBJECT_getList(), nullptr);
    }
}

// The bone palette must fit the vertex-shader constant registers the device reports, from c40
// on at four an entry: a device of 96 holds 14 entries, one of 256 holds 54.
class BonePaletteTest : public lmtest::EngineTest {
protected:
    // The limit is set on the simulated adapter before the library opens, so that the device is
    // made with it. The ASSERT ends this helper alone and not the test that calls it.
    void openWith(DWORD constants) {
        D3D9SIM_config().adapters[0].halCaps.MaxVertexShaderConst = constants;
        ASSERT_EQ(LMLIB_open(), 1);
    }
};

TEST_F(BonePaletteTest, APaletteLargerThanTheDevicesRegistersIsRefused) {
    struct Row {
        DWORD constants;
        uint32_t capacity;
    };
    // The capacity is the registers from c40 on divided by four: (96 - 40) / 4 = 14 and (256 - 40)
    // / 4 = 54. With 42 registers just two are left, too few for one entry, so the division gives
    // 0.
    const Row rows[] = {{96, 14}, {256, 54}, {42, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.constants << " constant registers");
        openWith(row.constants);
        EXPECT_EQ(LMPB_paletteCapacity(), row.capacity);
        // One entry more than fits, so that the oversized call below still has valid data for each
        // bone it names and is refused for its count alone.
        const std::vector<int32_t> bones(row.capacity + 1, 0);
        LM_PBatch batch{};
        // A capacity of 0 leaves no palette to accept, so that row checks the refusal only, and
        // the bone count stays at the 0 it started with.
        if (row.capacity > 0) {
            EXPECT_EQ(LMPB_setBonePalette(&batch, row.capacity, bones.data()), 1);
            EXPECT_EQ(batch.boneCount, row.capacity);
        }
        EXPECT_EQ(LMPB_setBonePalette(&batch, row.capacity + 1, bones.data()), 0);
        EXPECT_EQ(batch.boneCount, row.capacity);  // the refused palette changed nothing
        // Each row needs a fresh open with its own limit, so the library is closed before the next
        // round.
        LMLIB_close();
    }
}

}  // namespace
