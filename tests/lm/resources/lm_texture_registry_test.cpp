// The engine texture list: sharing by canonical path, reference counts that never go below
// zero, the default texture standing in for missing files, animated textures counting their
// frames, marks.
#include "lm/resources/lm_texture_fixture.h"

#include "base/text/name_hash.h"
#include "lm/core/lm_pool.h"
#include "lm/resources/lm_material.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_resource.h"

namespace {

using namespace lmtest;
using tools::WimFormat;

// Every test starts with three planted files: the default texture (side 4), brick (side 8) and
// stone (side 16). The sides differ so that a texture's width shows which file it came from.
class TextureRegistry : public TextureEngineTest {
protected:
    void SetUp() override {
        // The texture settings are the process's: a test that changes them puts them back.
        settingsBefore_ = *LMTEXTURE_getSettings();
        TextureEngineTest::SetUp();
        ASSERT_EQ(ENV_setValue("LM", "engine"), ENV_DONE);
        // TEX refers to SUB, so the tests' paths need nested expansion: $(TEX)/brick becomes
        // levels/$(SUB)/brick and then levels/walls/brick, the place where the file is planted.
        ASSERT_EQ(ENV_setValue("TEX", "levels/$(SUB)"), ENV_DONE);
        ASSERT_EQ(ENV_setValue("SUB", "walls"), ENV_DONE);
        plantWim("engine/default.wim", 4, 0xFFFFFFFFu);
        plantWim("levels/walls/brick.wim", 8, 0xFFFF0000u);
        plantWim("levels/walls/stone.wim", 16, 0xFF00FF00u);
    }

    void TearDown() override {
        // The base fixture closes first, still under the test's own settings. The saved copy goes
        // back last, mirroring SetUp, which takes it before the base starts.
        TextureEngineTest::TearDown();
        *LMTEXTURE_getSettings() = settingsBefore_;
    }

    void plantWim(const std::string& relative, uint16_t side, uint32_t colour) {
        plant(relative, tools::writeWim({tools::makeWimImage(WimFormat::DXT1, side, side, false, 1,
                                                             [=](uint32_t, uint32_t, uint32_t) { return colour; })}));
    }

    LM_TextureSettings settingsBefore_{};
};

TEST_F(TextureRegistry, SpellingsOfOnePathShareOneTexture) {
    char canonical[LM_TEXTURE_NAME_SIZE];
    // The canonical form has variables expanded, lower case, backslashes and no extension.
    LMTEXTURE_canonicalPath("$(TEX)/Brick", canonical);
    EXPECT_STREQ(canonical, "levels\\walls\\brick");

    LM_Texture* first = LMTEXTURE_acquire("levels\\walls\\brick");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 8u);
    EXPECT_EQ(first->mark, LM_TEXTURE_LINK_MARK);
    for (const char* spelling : {"Levels/Walls/BRICK", "$(TEX)/brick", "$(TEX)\\Brick"}) {
        EXPECT_EQ(LMTEXTURE_acquire(spelling), first) << spelling;
    }
    // One reference from the first acquire and one for each of the three spellings.
    EXPECT_EQ(first->references, 4);
    EXPECT_EQ(LMTEXTURE_find("LEVELS/walls/brick"), first);
    LM_Texture* other = LMTEXTURE_acquire("$(TEX)/stone");
    EXPECT_NE(other, first);
    EXPECT_EQ(other->width, 16u);
    // Acquiring left the link mark on the texture; clearing sets the mark to 0 but leaves the
    // texture listed.
    LMTEXTURE_clearMarks();
    EXPECT_EQ(first->mark, 0);
}

TEST_F(TextureRegistry, TheLastReleaseDestroysAndExtraReleasesStayAtZero) {
    LM_Texture* texture = LMTEXTURE_acquire("$(TEX)/brick");
    ASSERT_EQ(LMTEXTURE_acquire("$(TEX)/brick"), texture);
    // The count goes from 2 to 1, so the texture must still be listed.
    LMTEXTURE_release(texture);
    EXPECT_EQ(LMTEXTURE_find("$(TEX)/brick"), texture);
    EXPECT_EQ(texture->references, 1);
    // The count reaches 0, and the texture is unlisted and destroyed. The pointer is dead from
    // here on, so the check goes by name.
    LMTEXTURE_release(texture);
    EXPECT_EQ(LMTEXTURE_find("$(TEX)/brick"), nullptr);

    // A texture that is not listed is left alone at 0, however often it is released.
    LM_Texture* loose = LMTEXTURE_load("$(TEX)/stone");
    ASSERT_NE(loose, nullptr);
    // One reference is added and three are dropped, two by release and one by removeRef, so the
    // count would turn negative if either function failed to stop at 0.
    LMTEXTURE_addRef(loose);
    LMTEXTURE_release(loose);
    LMTEXTURE_release(loose);
    LMTEXTURE_removeRef(loose);
    EXPECT_EQ(loose->references, 0);
    // Release did not free the unlisted texture, so whoever loaded it must destroy it.
    LMTEXTURE_destroy(loose);
}

TEST_F(TextureRegistry, AMissingFileGivesTheDefaultTextureWithItsCountRaised) {
    LM_Texture* fallback = LMTEXTURE_acquire("$(TEX)/missing");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback, LMTEXTURE_find("$(LM)/default"));
    // Only the acquire counts; the find on the line before took no reference.
    EXPECT_EQ(fallback->references, 1);
    EXPECT_EQ(LMTEXTURE_acquire("$(TEX)/also-missing"), fallback);
    // Both missing names count on the one default texture, so each acquire needs its own release
    // of the pointer it returned.
    EXPECT_EQ(fallback->references, 2);
    EXPECT_EQ(LMTEXTURE_find("$(TEX)/missing"), nullptr);
    EXPECT_EQ(LMTEXTURE_acquire(""), nullptr);
    EXPECT_EQ(LMTEXTURE_acquire(nullptr), nullptr);
}

TEST_F(TextureRegistry, ABadFileGivesTheDefaultTextureToo) {
    // The file exists but its three bytes cannot hold a header, so the refusal comes from the
    // reader and not from the file search.
    plant("levels/walls/broken.wim", {1, 2, 3});
    LM_Texture* fallback = LMTEXTURE_acquire("$(TEX)/broken");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback, LMTEXTURE_find("$(LM)/default"));
}

TEST_F(TextureRegistry, AMissingDefaultTextureIsOneErrorNotEndlessRecursion) {
    // This must come before the first acquire, while no default texture is loaded yet.
    std::snprintf(LMTEXTURE_getSettings()->defaultName, LM_TEXTURE_NAME_SIZE, "%s", "$(LM)/nowhere");
    testing::internal::CaptureStderr();
    EXPECT_EQ(LMTEXTURE_acquire("$(TEX)/missing"), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("engine\\nowhere"), std::string::npos) << errors;
    // The first and the last match are at the same position only if the name occurs once. The
    // check before it rules out that both are npos.
    EXPECT_EQ(errors.find("nowhere"), errors.rfind("nowhere")) << errors;  // said once
    EXPECT_EQ(LMTEXTURE_getDefault(), nullptr);
}

// The purge frees materials under the engine's and the cache's locks; the file layer takes its
// own locks first elsewhere, so freeing a material must open no file: the default texture nobody
// asked for stays unloaded, and the material's own texture goes back.
TEST_F(TextureRegistry, FreeingAMaterialLoadsNoDefaultTexture) {
    LM_Texture* brick = LMTEXTURE_acquire("$(TEX)/brick");
    ASSERT_NE(brick, nullptr);
    // findDefault only looks, while getDefault loads the texture when needed. If the default were
    // loaded already, the checks after the purge would prove nothing.
    ASSERT_EQ(LMTEXTURE_findDefault(), nullptr);
    auto* material = LM_allocResourceOf<LM_MATERIAL>(LM_KIND_MATERIAL);
    material->flags = 1;
    material->passCount = 1;
    // The zeroed memory leaves the stages that are not set here without a texture.
    auto* pass = static_cast<LM_PASS*>(LM_alloc(sizeof(LM_PASS), MEM_ZERO));
    pass->kind = LM_PASSKIND_TEXTURE;
    pass->references = 1;
    pass->stageCount = 1;
    // The stage holds the pointer as an integer and takes over the reference from the acquire
    // above, which is why the test never releases brick itself.
    pass->stages[0].texture = reinterpret_cast<uintptr_t>(brick);
    material->passes[0] = pass;
    ASSERT_EQ(LMCACHE_add(material, STRING_hashNoCase(0, "wall"), 0x0DB0), 1);

    LMMAT_purge(0);
    EXPECT_EQ(LMTEXTURE_find("$(TEX)/brick"), nullptr) << "the material kept its texture";
    EXPECT_EQ(LMTEXTURE_findDefault(), nullptr) << "freeing the material loaded the default texture";
    EXPECT_EQ(LMTEXTURE_find("$(LM)/default"), nullptr);
}

TEST_F(TextureRegistry, AnAnimatedTextureCountsItsFrames) {
    // The one reference from each acquire passes to the animation, which gives it back when it is
    // destroyed.
    LM_Texture* frames[2] = {LMTEXTURE_acquire("$(TEX)/brick"), LMTEXTURE_acquire("$(TEX)/stone")};
    const float starts[2] = {0.0f, 0.5f};
    LM_Texture* animated = LMTEXTURE_createAnimated("$(TEX)/flicker", frames, starts, 2, 1.0f);
    ASSERT_NE(animated, nullptr);
    // Linking puts the animation in the list, so the acquires below find it by name although no
    // flicker file exists.
    LMTEXTURE_link(animated);
    EXPECT_EQ(LMTEXTURE_acquire("$(TEX)/flicker"), animated);
    EXPECT_EQ(LMTEXTURE_acquire("$(TEX)/flicker"), animated);
    EXPECT_EQ(animated->references, 2);
    EXPECT_EQ(frames[0]->references, 3);  // its own reference and one per acquire
    // Releasing the animation also drops one reference on each frame: stone goes from 3 to 2.
    LMTEXTURE_release(animated);
    EXPECT_EQ(frames[1]->references, 2);
    LMTEXTURE_release(animated);  // the last: the frames' own references go with it
    EXPECT_EQ(LMTEXTURE_find("$(TEX)/flicker"), nullptr);
    EXPECT_EQ(LMTEXTURE_find("$(TEX)/brick"), nullptr);
    EXPECT_EQ(LMTEXTURE_find("$(TEX)/stone"), nullptr);
}

TEST_F(TextureRegistry, ATextureThatCannotBeReloadedShowsTheDefaultImage) {
    LM_Texture* texture = LMTEXTURE_acquire("$(TEX)/brick");
    ASSERT_NE(texture, nullptr);
    // Loads the default texture up front, so its image is there to be shared after the reload.
    ASSERT_NE(LMTEXTURE_getDefault(), nullptr);
    std::filesystem::remove(folder / "levels/walls/brick.wim");
    // Only the device textures go; the LM_Texture records stay, so pointers held elsewhere remain
    // valid.
    LMTEXTURE_unloadAll(1);
    EXPECT_EQ(texture->d3dTexture, nullptr);
    LMTEXTURE_reloadAll();
    EXPECT_EQ(texture->d3dTexture, LMTEXTURE_getDefault()->d3dTexture);
    // The width is now the default image's 4, not brick's 8, while the record keeps its own
    // reference count.
    EXPECT_EQ(texture->width, 4u);
    EXPECT_EQ(texture->references, 1);
    LMTEXTURE_release(texture);  // its reference on the shared image goes with it
    EXPECT_NE(LMTEXTURE_getDefault()->d3dTexture, nullptr);
}

}  // namespace
