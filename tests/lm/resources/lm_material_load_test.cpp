// Material chunks read from bytes our writer makes: every field of a full material, the worked
// values, refusal of data that lies (with nothing kept and every reference given back), the
// sharing of equal materials, and clones that hold their passes and stage data.
#include "base/files/file.h"
#include "base/text/name_hash.h"
#include "lib/lmd_material_writer.h"
#include "lm/core/lm_pool.h"
#include "lm/lm_test_device.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_material_textures.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_texture_anim.h"
#include "lm/resources/lm_vshader.h"
#include "platform/little_endian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Two database keys, so that a material can be loaded a second time as if from another database.
constexpr uint32_t kMatLoadOwner = 0x0DB0;
constexpr uint32_t kMatLoadOtherOwner = 0x0DB1;

// A stand-in for the registered skinning modifier: found by its name hash, binding and
// unbinding recorded.
char g_fakeSkin;
// One entry per bind or unbind, in call order, so a test can check the number of calls as well as
// their pairing.
struct ModifierCall {
    bool bind;
    LM_MATERIAL* material;
    uint32_t pass;
};
// Global because the hooks are plain functions with no context argument; SetUp empties it so that
// no test sees another's calls.
std::vector<ModifierCall> g_modifierCalls;

// Only the address matters. The descriptor is compared and passed along by these tests but never
// read, so one char is enough to stand behind it.
LM_ModifierDesc* fakeSkin() {
    return reinterpret_cast<LM_ModifierDesc*>(&g_fakeSkin);
}

LM_ModifierDesc* findFakeModifier(uint32_t hash) {
    // The hash ignores case. Any other name gives null, which the loader treats as a pass without
    // a modifier.
    return hash == STRING_hashNoCase(0, "skin_d3d") ? fakeSkin() : nullptr;
}

int bindFake(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t pass) {
    g_modifierCalls.push_back({true, material, pass});
    return 1;
}

int unbindFake(LM_ModifierDesc*, LM_MATERIAL* material, uint32_t pass) {
    g_modifierCalls.push_back({false, material, pass});
    return 1;
}

// Works without the whole engine: the pool, resource types and cache are set up by hand, and the
// textures are plain fixture members whose counts show what the loader took and gave back.
class MaterialLoadTest : public lmtest::EngineDeviceTest {
protected:
    void SetUp() override {
        lmtest::EngineDeviceTest::SetUp();
        LM_createPool();
        LM_initResources(LM_getResourceTypes());
        LMCACHE_create();
        const LMMAT_ModifierHooks hooks{findFakeModifier, bindFake, unbindFake};
        LMMAT_setModifierHooks(&hooks);
        g_modifierCalls.clear();
        // Zeroed counts let every later count be read as the number of references the loader
        // holds.
        std::memset(textures, 0, sizeof(textures));
        std::memset(&fallback, 0, sizeof(fallback));
        for (LM_Texture& t : textures) t.textureKind = LM_TEXKIND_2D;
        fallback.textureKind = LM_TEXKIND_2D;
        // The default texture is kept apart from the table, so a stage that fell back to it can be
        // told from one that used an index.
        LMMAT_setDefaultTexture(&fallback);
        for (int i = 0; i < 2; ++i) table[i] = &textures[i];
    }

    void TearDown() override {
        // The cache goes first because destroying its materials calls the unbind hook and gives
        // back textures and declarations. The hooks, the default texture and the resource types
        // must therefore still be in place.
        LMCACHE_destroy();
        EXPECT_EQ(liveMaterials(), 0) << "every material destroyed";
        EXPECT_EQ(LMVS_getList(), nullptr) << "every declaration given back";
        LMMAT_setModifierHooks(nullptr);
        LMMAT_setDefaultTexture(nullptr);
        LM_destroyResources(LM_getResourceTypes());
        LM_destroyPool();
        lmtest::EngineDeviceTest::TearDown();
    }

    static int liveMaterials() {
        const LM_ResourceType* type = LM_getResourceType(LM_KIND_MATERIAL);
        return type->used + type->overflow;
    }

    int load(const std::vector<uint8_t>& bytes, uint32_t owner = kMatLoadOwner) {
        // The stream is opened on the caller's bytes and closed before returning, so the vector
        // only has to live through this call.
        FILE_RECORD* stream = FILE_openMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The last value is the number of entries in the table: indices 0 and 1 are valid and 2 is
        // the first one refused.
        LMD_LoadContext context{owner, stream, table, 2};
        const int result = LMMAT_load(&context);
        FILE_close(stream);
        return result;
    }

    // A sum of 0 means every reference was given back, provided no single count went below zero.
    int textureRefs() const { return textures[0].references + textures[1].references + fallback.references; }

    LM_Texture textures[2];
    LM_Texture fallback;
    LM_Texture* table[2];
};

TEST_F(MaterialLoadTest, TheSampleMaterialLoadsEveryField) {
    const tools::LmdMaterial sample = tools::sampleLmdMaterial("Brick_Wall");
    ASSERT_EQ(load(tools::lmdMaterialBytes(sample)), 1);
    // A null database means owner key 0, and the material is filed under kMatLoadOwner, so this
    // lookup must miss.
    LM_MATERIAL* m = LMMAT_find("brick_wall", nullptr);
    EXPECT_EQ(m, nullptr) << "cached under the database's owner key";
    m = LMCACHE_find(STRING_hashNoCase(0, "BRICK_WALL"), kMatLoadOwner);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sortKey, -10005);
    EXPECT_EQ(m->flags, LM_MATFLAG_CREATED | LM_MATFLAG_DATABASE);  // pass 0 has blend mode 0
    EXPECT_EQ(m->word80, 0x80000000u);
    EXPECT_EQ(m->databaseWord, 0x1234u);
    EXPECT_EQ(m->passCount, 2u);
    ASSERT_EQ(m->dataSize, sample.data.size());
    ASSERT_EQ(m->streamCount, 1u);
    ASSERT_EQ(m->streams[0].elementCount, 2u);
    EXPECT_EQ(m->streams[0].elements[1].words[0], 2u);
    EXPECT_EQ(m->streams[0].elements[1].words[2], 1u);

    const LM_PASS* base = m->passes[0];
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->references, 1);
    EXPECT_EQ(base->flags, LM_PASSFLAG_DEPTH_TEST | LM_PASSFLAG_DEPTH_WRITE | LM_PASSFLAG_ALPHA_TEST);
    EXPECT_EQ(base->alphaRef, 127);
    EXPECT_EQ(base->cullMode, 1);
    EXPECT_EQ(base->blendMode, 0);
    EXPECT_EQ(base->modifier, nullptr);
    ASSERT_NE(base->declaration, nullptr) << "a pass without a modifier gets a bare declaration";
    EXPECT_EQ(base->declaration->elementCount, 1u);
    EXPECT_EQ(base->declaration->shader, nullptr);
    EXPECT_EQ(base->streamCount, 1u);
    ASSERT_EQ(base->stageCount, 2u);
    EXPECT_EQ(base->stages[0].texture, reinterpret_cast<uintptr_t>(&textures[0]));
    // The stage points straight into the material's data block rather than at a copy, so the block
    // has to live as long as the pass does.
    EXPECT_EQ(base->stages[0].program, m->data);
    EXPECT_EQ(base->stages[1].texture, reinterpret_cast<uintptr_t>(&fallback)) << "0xFFFFFFFB is the default";
    EXPECT_EQ(base->stages[1].program, nullptr);
    EXPECT_EQ(base->stages[1].words[LM_STAGE_BLEND], 3);
    EXPECT_EQ(base->stages[1].words[LM_STAGE_MIN_FILTER], 2);
    // Slots past the stage count are filled with the empty texture mark and -1 words, not left as
    // zero.
    EXPECT_EQ(base->stages[2].texture, LM_STAGE_NO_TEXTURE);
    EXPECT_EQ(base->stages[2].words[0], -1);
    // One reference each: pass 0 uses this texture and the default once, and the special slot in
    // pass 1 takes none.
    EXPECT_EQ(textures[0].references, 1);
    EXPECT_EQ(fallback.references, 1);

    // The stage's program scrolls half a unit per second.
    LM_TexTransform transform;
    // Three seconds at half a unit per second is 1.5; the whole unit is dropped and 0.5 remains.
    const LM_ClockReading at = LM_clockReading(3000);
    LMTEXANIM_runWith(base->stages[0].program, &at, 1, 0, transform);
    EXPECT_NEAR(transform[3][0], 0.5f, 1e-5f);

    const LM_PASS* skinned = m->passes[1];
    ASSERT_NE(skinned, nullptr);
    // A pass has either a modifier or a declaration: pass 1 found its modifier, so it gets no bare
    // declaration.
    EXPECT_EQ(skinned->modifier, fakeSkin());
    EXPECT_EQ(skinned->declaration, nullptr);
    // Only pass 1 names a modifier, so there is exactly one call, made with the finished material
    // and the pass index.
    ASSERT_EQ(g_modifierCalls.size(), 1u);
    EXPECT_TRUE(g_modifierCalls[0].bind);
    EXPECT_EQ(g_modifierCalls[0].material, m);
    EXPECT_EQ(g_modifierCalls[0].pass, 1u);
    ASSERT_NE(skinned->data, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(skinned->data)[4], 5);
    ASSERT_EQ(skinned->parameterCount, 2u);
    EXPECT_EQ(skinned->parameterIds[0], 7u);
    EXPECT_EQ(skinned->parameterIds[1], 9u);
    // Each parameter has its own list length, so the lists are read with their own size: three
    // bytes for the first, one for the second.
    ASSERT_EQ(skinned->parameterSizes[0], 3u);
    ASSERT_EQ(skinned->parameterSizes[1], 1u);
    EXPECT_EQ(skinned->parameterLists[0][2], 2);
    EXPECT_EQ(skinned->parameterLists[1][0], 5);
    ASSERT_EQ(skinned->streamCount, 2u);
    EXPECT_EQ(skinned->streams[1].elements[0].words[0], 6u);
    EXPECT_EQ(skinned->stages[0].texture, 13u) << "special slot 3 is stored as 3 x 4 | 1";

    // The count falls to 0 but the named material stays cached; the purge is what destroys it,
    // gives back the textures and unbinds the modifier.
    LMMAT_releaseRef(m);
    LMMAT_purge(1);
    EXPECT_EQ(textureRefs(), 0);
    ASSERT_EQ(g_modifierCalls.size(), 2u);
    EXPECT_FALSE(g_modifierCalls[1].bind);
    EXPECT_EQ(g_modifierCalls[1].pass, 1u);
}

TEST_F(MaterialLoadTest, WorkedValuesOfSortKeysAlphaReferencesAndTextureCodes) {
    const struct {
        // A negative bias is moved down by 10000, so -5 gives -10005, and zero or more gives 0.
        // The lowest integer stays as it is, since subtracting from it would overflow.
        int32_t bias, key;
    } keys[] = {{-5, -10005},
                {7, 0},
                {0, 0},
                {-1, -10001},
                {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()}};
    for (const auto& k : keys) EXPECT_EQ(LMMAT_sortKey(k.bias), k.key) << k.bias;
    const struct {
        // The value is clamped to 0..1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5
        // and so 127. NaN must come out as 0, because converting it to an integer is undefined.
        float value;
        uint8_t ref;
    } refs[] = {{0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {2.0f, 255}, {-1.0f, 0}, {std::nanf(""), 0}};
    for (const auto& r : refs) EXPECT_EQ(LMMAT_alphaRef(r.value), r.ref) << r.value;

    // Decoding needs the owner's texture table but no stream, so a null stream is enough here.
    const LMD_LoadContext context{kMatLoadOwner, nullptr, table, 2};
    // The top two bits choose the case: 00 is an index into the table, 01 a special slot stored as
    // slot x 4 | 1, 10 is refused, and 11 is accepted only for the default texture.
    const struct {
        uint32_t code;
        int ok;
        uintptr_t texture;
    } codes[] = {
        {0xFFFFFFFBu, 1, reinterpret_cast<uintptr_t>(&fallback)},
        {0xC0000000u, 1, reinterpret_cast<uintptr_t>(&fallback)},
        {0x40000003u, 1, 13},
        {1, 1, reinterpret_cast<uintptr_t>(&textures[1])},
        {2, 0, 0},            // past the table
        {0x80000000u, 0, 0},  // type code 10
        {0xC0000001u, 0, 0},  // special value other than the default
    };
    for (const auto& c : codes) {
        uintptr_t texture = 0;
        EXPECT_EQ(LMMAT_decodeTextureCode(c.code, &texture, &context), c.ok) << std::hex << c.code;
        if (c.ok) {
            EXPECT_EQ(texture, c.texture) << std::hex << c.code;
        }
    }
    // Two codes named the default and one named table entry 1. The special slot and the refused
    // codes took no reference.
    EXPECT_EQ(fallback.references, 2);
    EXPECT_EQ(textures[1].references, 1);
}

TEST_F(MaterialLoadTest, DataThatLiesIsRefusedAndNothingIsKept) {
    using Edit = std::function<void(tools::LmdMaterial&)>;
    // Most edits damage pass 1, by which time pass 0 may already hold textures and a declaration,
    // so a refusal must also undo work that had succeeded.
    const struct {
        const char* what;
        Edit edit;
    } cases[] = {
        {"version 1", [](tools::LmdMaterial& m) { m.version = 1; }},
        {"nine passes", [](tools::LmdMaterial& m) { m.passCountField = 9; }},
        {"more passes than written", [](tools::LmdMaterial& m) { m.passCountField = 3; }},
        {"five stages", [](tools::LmdMaterial& m) { m.passes[1].stageCountField = 5; }},
        {"texture index past the table", [](tools::LmdMaterial& m) { m.passes[1].stages[0].textureCode = 2; }},
        {"texture type code 10", [](tools::LmdMaterial& m) { m.passes[1].stages[0].textureCode = 0x80000001u; }},
        {"unknown special texture", [](tools::LmdMaterial& m) { m.passes[1].stages[0].textureCode = 0xC0000002u; }},
        {"stage data past the block",
         [](tools::LmdMaterial& m) { m.passes[1].stages[0].dataOffset = static_cast<uint32_t>(m.data.size()); }},
        {"program without its end", [](tools::LmdMaterial& m) { m.data.resize(m.data.size() - 4); }},
        {"stage data without a block",
         [](tools::LmdMaterial& m) {
             // The block is emptied while a stage still names offset 0, which no longer lies
             // inside it.
             m.data.clear();
             m.passes[0].stages[0].dataOffset = 0;
         }},
        {"byte lists missing", [](tools::LmdMaterial& m) { m.passes[1].byteLists.pop_back(); }},
    };
    for (const auto& c : cases) {
        tools::LmdMaterial m = tools::sampleLmdMaterial("liar");
        // Each case edits a fresh sample, so one lie cannot hide another.
        c.edit(m);
        EXPECT_EQ(load(tools::lmdMaterialBytes(m)), 0) << c.what;
        EXPECT_EQ(liveMaterials(), 0) << c.what;
        EXPECT_EQ(textureRefs(), 0) << c.what;
        EXPECT_EQ(LMVS_getList(), nullptr) << c.what;
        // Pass 1 names a modifier, yet not even a bind followed by an unbind is allowed: a refused
        // chunk must never reach the hooks.
        EXPECT_TRUE(g_modifierCalls.empty()) << c.what;
    }
}

TEST_F(MaterialLoadTest, EveryCutShortChunkIsRefused) {
    const std::vector<uint8_t> whole = tools::lmdMaterialBytes(tools::sampleLmdMaterial("cut"));
    // Runs from the empty stream to one byte short, so the cut falls inside every field once. The
    // assertions stop at the first bad length, and its size names the place.
    for (size_t size = 0; size < whole.size(); ++size) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_EQ(load(part), 0) << size << " of " << whole.size() << " bytes";
        ASSERT_EQ(liveMaterials(), 0) << size;
        ASSERT_EQ(textureRefs(), 0) << size;
    }
}

TEST_F(MaterialLoadTest, CountsThatOverflowTheirBlocksAreRefused) {
    // Patch counts inside blocks whose sizes stay as written.
    tools::LmdMaterial sample = tools::sampleLmdMaterial("patched");
    const std::vector<uint8_t> whole = tools::lmdMaterialBytes(sample);
    // The stream count follows 16 bytes, then 96 more, then the data block; the first stream's
    // element count lies 8 bytes further on.
    const size_t streamsAt = 16 + 96 + sample.data.size();
    // 0x40000000 x 4 and 0x10000000 x 16 are both 2^32, which is 0 in 32 bits. A size check that
    // multiplied in 32 bits could take such counts for an empty array.
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
    } patches[] = {
        {"material stream count", streamsAt, 0x40000000u},
        {"material element count", streamsAt + 8, 0x10000000u},
    };
    for (const auto& p : patches) {
        std::vector<uint8_t> bytes = whole;
        LE_putU32(bytes.data() + p.offset, p.value);
        EXPECT_EQ(load(bytes), 0) << p.what;
        EXPECT_EQ(liveMaterials(), 0) << p.what;
    }
    // A parameter count larger than its list.
    tools::LmdMaterial lying = sample;
    // The ids are set explicitly so that the byte pattern searched for below does not depend on
    // the sample's own values.
    lying.passes[1].parameterIds = {7, 9};
    std::vector<uint8_t> bytes = tools::lmdMaterialBytes(lying);
    // The count 2 followed by the ids 7 and 9, as little-endian words. Searching for it finds the
    // count without working out the offset of pass 1.
    const uint8_t needle[] = {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(needle), std::end(needle));
    ASSERT_NE(at, bytes.end());
    // The count now claims three ids while the bytes still hold two.
    LE_putU32(&*at, 3);
    EXPECT_EQ(load(bytes), 0);
    EXPECT_EQ(textureRefs(), 0);
}

TEST_F(MaterialLoadTest, AnEqualMaterialFromAnotherDatabaseGivesWayToTheCachedOne) {
    const std::vector<uint8_t> bytes = tools::lmdMaterialBytes(tools::sampleLmdMaterial("shared"));
    ASSERT_EQ(load(bytes, kMatLoadOwner), 1);
    // Still a success for the loader: the second database gets its material, only as the record
    // that was already cached.
    ASSERT_EQ(load(bytes, kMatLoadOtherOwner), 1);
    EXPECT_EQ(liveMaterials(), 1);
    const uint32_t hash = STRING_hashNoCase(0, "shared");
    // Ownership moved to the second database on the second load, so the first key finds nothing.
    EXPECT_EQ(LMCACHE_find(hash, kMatLoadOwner), nullptr);
    LM_MATERIAL* cached = LMCACHE_find(hash, kMatLoadOtherOwner);
    ASSERT_NE(cached, nullptr);
    // The copy gave its references back: one holder's worth is left.
    EXPECT_EQ(textures[0].references, 1);
    EXPECT_EQ(fallback.references, 1);
    LMMAT_releaseRef(cached);
}

TEST_F(MaterialLoadTest, ClonesHoldTheirPassesAndStageDataUntilTheLastOneGoes) {
    ASSERT_EQ(load(tools::lmdMaterialBytes(tools::sampleLmdMaterial("source"))), 1);
    // This find takes the one reference on the source that is released further down.
    LM_MATERIAL* source = LMCACHE_find(STRING_hashNoCase(0, "source"), kMatLoadOwner);
    ASSERT_NE(source, nullptr);
    LM_MATERIAL* named = LMMAT_create(source, 0);
    LM_MATERIAL* unnamed = LMMAT_create(source, 1);
    // The second argument decides the kind of clone: 0 gives one outside the cache that its holder
    // must destroy, 1 gives one kept on the unnamed list. The source remembers both in its flags.
    EXPECT_EQ(named->flags, LM_MATFLAG_CREATED | LM_MATFLAG_DATABASE | LM_MATFLAG_UNCACHED | LM_MATFLAG_CLONE);
    EXPECT_EQ(unnamed->flags, LM_MATFLAG_CREATED | LM_MATFLAG_DATABASE | LM_MATFLAG_UNNAMED_CLONE);
    EXPECT_TRUE(source->flags & LM_MATFLAG_HAS_CLONE);
    EXPECT_TRUE(source->flags & LM_MATFLAG_HAS_UNNAMED_CLONE);
    EXPECT_EQ(LMCACHE_getUnnamed(), unnamed);
    EXPECT_EQ(named->passes[0], source->passes[0]);
    // The passes are shared by pointer, with one reference each for the source and its two clones.
    EXPECT_EQ(source->passes[0]->references, 3);
    ASSERT_NE(named->data, nullptr);
    // The clone gets its own copy of the data block, but the stages it shares still point into the
    // source's block.
    EXPECT_NE(named->data, source->data);
    EXPECT_EQ(std::memcmp(named->data, source->data, source->dataSize), 0);
    EXPECT_EQ(named->dataSize, source->dataSize);
    // Kept as a bare pointer because the source is about to go; the clones' references keep it
    // valid.
    const LM_PASS* pass = source->passes[0];

    // The source goes first: its passes and the program its stages point at stay for the clones.
    LMMAT_releaseRef(source);
    LMMAT_purge(0);
    // The source was at count 0 and is gone. The purge leaves the two clones, since one is not in
    // the cache and the other is unnamed.
    EXPECT_EQ(liveMaterials(), 2);
    EXPECT_EQ(pass->references, 2);
    // Reads the program through the shared pass, which works only if the source's data block
    // outlived the source itself.
    EXPECT_EQ(LMTEXANIM_programWords(pass->stages[0].program, 16), 4u);
    // Texture references belong to the pass, not to each material, so cloning did not raise the
    // count and losing the source did not lower it.
    EXPECT_EQ(textures[0].references, 1);
    EXPECT_EQ(g_modifierCalls.size(), 1u) << "no unbind while the pass is held";

    // This clone is in no list, so nothing else would destroy it: its contents are released first,
    // then the record.
    LMMAT_release(named);
    LM_freeResourceOf(named, LM_KIND_MATERIAL);
    EXPECT_EQ(pass->references, 1);
    unnamed->references = 1;
    LMMAT_releaseRef(unnamed);  // unnamed: destroyed at 0, the last holder frees the passes once
    EXPECT_EQ(liveMaterials(), 0);
    EXPECT_EQ(textureRefs(), 0);
    // One bind from the load and one unbind when the last holder let the pass go, whatever the
    // number of clones.
    ASSERT_EQ(g_modifierCalls.size(), 2u);
    EXPECT_FALSE(g_modifierCalls[1].bind);
}

TEST_F(MaterialLoadTest, PassesWithoutAKnownModifierGetADeclaration) {
    tools::LmdMaterial m = tools::sampleLmdMaterial("plain");
    // The find hook returns null for this name, and the load must still succeed, with the pass
    // treated as an ordinary one.
    m.passes[1].modifier = "NOT_REGISTERED";
    // Any blend mode other than the sample's 0 on pass 0 should raise the flag checked below.
    m.passes[0].blendMode = 2;
    ASSERT_EQ(load(tools::lmdMaterialBytes(m)), 1);
    LM_MATERIAL* material = LMCACHE_find(STRING_hashNoCase(0, "plain"), kMatLoadOwner);
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->flags & LM_MATFLAG_BLENDED_FIRST) << "pass 0 blends";
    EXPECT_EQ(material->passes[1]->modifier, nullptr);
    ASSERT_NE(material->passes[1]->declaration, nullptr);
    // Both passes' declarations are the same bare record.
    EXPECT_EQ(material->passes[1]->declaration, material->passes[0]->declaration);
    // Equal declarations are shared and counted, one reference for each pass.
    EXPECT_EQ(material->passes[0]->declaration->references, 2);
    EXPECT_TRUE(g_modifierCalls.empty());
    LMMAT_releaseRef(material);
}

}  // namespace
