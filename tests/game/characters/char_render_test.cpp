// The sample character from chars.ini, walking in the "World" context on the software device:
// its skinned body drawn by the skinning shaders in the platform's interpreter stands where the
// character is, and the legs bend between frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/anm_file.h"
#include "anim/anm_system.h"
#include "anim_db_support.h"
#include "base/files/environment.h"
#include "base/memory/block_list.h"
#include "base/system/clock.h"
#include "base/text/name_hash.h"
#include "game/characters/char_anim.h"
#include "game/characters/chars_ini.h"
#include "game/characters/head_rig.h"
#include "lib/anim_db_writer.h"
#include "lib/char_model_writer.h"
#include "lib/texture_file_writer.h"
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_engine.h"
#include "lm/database/lm_model_cache.h"
#include "lm/modifiers/lm_modifier_fixture.h"
#include "lm/resources/lm_texture_fixture.h"

namespace {

constexpr int32_t kRenderWalk = 11;

class CharRender : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        ENV_setValue("LM", "lm");
        plantSolid("lm/default.wim", 0xFFFF00FFu);
        // The skinning shaders of one plain texture stage, which the body's materials have.
        D3D9SIM_setShaderHooks(SHADERDEVICE_runVertex, SHADERDEVICE_runPixel);
        modtest::writeShaders((folder / "shaders").string(), [](const std::string& name) {
            return name.rfind("_SKINNING_", 0) == 0 && name.find("_TT01_TT10_TT20_TT30_") != std::string::npos;
        });
        LMMOD_initAll(nullptr, "shaders", "");
        for (const auto& [relative, bytes] : tools::sampleCharacterFiles()) plant(relative, bytes);
        animdbtest::writeDatabase(folder.path(), "GLOBAL", tools::walkAnimDbEntries());
        MORPHMAPS_load();
        ANIMDB_loadGlobal();
        CHARS_clearBindPoses();
        CHARS_load("places/global/", CHARS_GLOBAL_BANK);
        ANM_getSystem()->frameTime = 1.0f / 30.0f;
        LMCONTEXT_init();
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        // From the character's right, level with its hips, the whole body in view: the first
        // update's root motion has already taken the walk about a stride along y.
        viewport = LMVIEWPORT_create();
        camera = LMCAMERA_create(1.2f, 0.0f, 0.1f, 100.0f, 1);
        LM_attachCamera(viewport, camera);
        camera->viewport = viewport;
        const D3DXVECTOR3 from(4.0f, 1.6f, 0.9f), to(0.0f, 1.6f, 0.9f);
        ASSERT_EQ(LMCAMERA_lookAt(camera, &from, &to, 0.0f, 0.0f), 0);
        CONTEXT_addCamera(CONTEXT_WORLD, camera);
    }

    void TearDown() override {
        animation.reset();
        CONTEXT_destroyAll();
        LMCAMERA_destroy(camera);
        LMVIEWPORT_destroy(viewport);
        LMCONTEXT_destroyAll();
        CHARS_unloadAll();
        HEAD_freeRig();
        ANIMDB_shutdown();
        ANM_shutdown();
        lmtest::TextureEngineTest::TearDown();
        D3D9SIM_setShaderHooks(nullptr, nullptr);
    }

    std::vector<uint32_t> frame() {
        CONTEXT_renderFrame();
        LMCONTEXT_frameStep();
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_TRUE(D3D9SIM_lastPresentedFrame(LM_getDevice(), &pixels, &w, &h));
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return pixels;
    }

    void step(int updates) {
        for (int i = 0; i < updates; ++i) {
            animation->Update(nullptr);
            CHARMODEL_update(&animation->model, nullptr, 1);
        }
    }

    static bool isBody(uint32_t pixel) {
        const uint32_t want = tools::kSampleCharacterBodyColour;
        for (int shift : {16, 8, 0}) {
            const int a = static_cast<int>((pixel >> shift) & 0xFFu), b = static_cast<int>((want >> shift) & 0xFFu);
            if (a - b > 8 || b - a > 8) return false;
        }
        return true;
    }

    // The controller is one of the live animation system's, playing the sample's head rig file.
    static void expectTheSampleRig(ANM_FILECONTROLLER* file) {
        std::vector<uint8_t> rig;
        for (const auto& [relative, bytes] : tools::sampleCharacterFiles()) {
            if (relative.find("headrig.ani") != std::string::npos) rig = bytes;
        }
        ASSERT_FALSE(rig.empty()) << "the sample's head rig";
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(BLOCKLIST_contains(ANM_getSystem()->fileControllers, file));
        ASSERT_EQ(file->size, rig.size()) << "the rig's controller plays another file";
        EXPECT_EQ(std::memcmp(file->image, rig.data(), rig.size()), 0);
    }

    std::unique_ptr<CHARANIM> animation = std::make_unique<CHARANIM>();
    LM_Camera* camera = nullptr;
    LM_Viewport* viewport = nullptr;
    int width = 0;
    int height = 0;
};

TEST_F(CharRender, TheSampleCharacterWalksInTheWorld) {
    CHAR_loadModelByName(tools::kSampleCharacterName, &animation->model, nullptr);
    CHARMODEL& model = animation->model;
    ASSERT_NE(model.instance, nullptr);
    EXPECT_EQ(model.partCount, 3) << "head and hands";
    EXPECT_NE(model.heads[3], nullptr) << "the blink head";
    EXPECT_EQ(model.inverseBind, CHARS_getBindPose(0)->inverseBind);
    // One skinned part whose palette names the skeleton's bones, and the bind pose's inverse
    // matrices as the instance's bone table: a skeleton of 20 nodes, none for the skinned part.
    ASSERT_EQ(model.instance->partCount, 1u);
    const LM_PBatch& skin = model.instance->firstPart->batches[0];
    EXPECT_EQ(skin.boneInfluences, 2u);
    ASSERT_EQ(skin.streamCount, 2u) << "the vertices, then their weights and palette entries";
    EXPECT_EQ(skin.streams[1].stride, 16u);
    ASSERT_EQ(skin.boneCount, static_cast<uint32_t>(CHARMODEL_BONES));
    for (int32_t entry = 0; entry < CHARMODEL_BONES; ++entry) EXPECT_EQ(skin.boneIndices[entry], entry);
    EXPECT_EQ(model.instance->bones, model.inverseBind);
    EXPECT_EQ(model.instance->boneCount, static_cast<uint32_t>(CHARMODEL_BONES));
    CONTEXT_addInstance(CONTEXT_WORLD, model.instance);
    ASSERT_EQ(ANIM_playBase(animation.get(), kRenderWalk, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f), 1);
    step(1);
    ASSERT_NE(CHARMODEL_skeleton(&model), nullptr);
    EXPECT_EQ(CHARMODEL_skeleton(&model)->boneCount, CHARMODEL_BONES);
    const std::vector<uint32_t> first = frame();
    ASSERT_EQ(first.size(), static_cast<size_t>(width * height));
    // The body stands in the middle columns; the legs fill the lower half there.
    int body = 0, outside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!isBody(first[static_cast<size_t>(y * width + x)])) continue;
            ++body;
            outside += x < width / 4 || x > 3 * width / 4;
        }
    }
    EXPECT_GT(body, width * height / 80);
    EXPECT_EQ(outside, 0);
    step(8);
    const std::vector<uint32_t> later = frame();
    int legsMoved = 0;
    for (int y = height / 2; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y * width + x);
            legsMoved += isBody(first[i]) != isBody(later[i]);
        }
    }
    EXPECT_GT(legsMoved, 100);
}

}  // namespace

namespace {

TEST_F(CharRender, ARiggedHeadPlaysTheSharedRigOnItsOwnSkeletonAndStillBlinks) {
    const SYS_FRAME_VALUES saved = SYS_getFrameValues();
    SYS_setFrameValues(SYS_FRAME_VALUES{30.0f, 1.0f / 30.0f, 1.0f, 2.0f});
    CHARMODEL& model = animation->model;
    LM_Instance* head = CHARMODEL_addPart(&model, CHARMODEL_HEAD_KIND, "chars/models/head_closed", 1);
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->animation, nullptr);
    EXPECT_EQ(model.head.rigged, 1u);
    EXPECT_EQ(head->animation->rootController, &model.headRig);
    expectTheSampleRig(model.headRig.file);
    for (int bone = 0; bone < CHARMODEL_BONES; ++bone) {
        const bool rigged = bone >= 1 && bone <= 17;
        EXPECT_EQ(head->animation->callbacks[bone] == HEADRIG_boneModifier, rigged) << bone;
        if (rigged) {
            EXPECT_EQ(head->animation->contexts[bone], reinterpret_cast<uintptr_t>(&model)) << bone;
        }
    }
    // A second rigged head shares the rig's file controller.
    CHARMODEL other;
    ASSERT_NE(CHARMODEL_addPart(&other, CHARMODEL_HEAD_KIND, "chars/models/head_closed", 1), nullptr);
    EXPECT_EQ(other.headRig.file, model.headRig.file);
    // Rigged heads blink by the clock and keep their one head.
    HEAD_blinkNow(&model);
    for (int i = 0; i < 6; ++i) CHARMODEL_update(&model, nullptr, 0);
    EXPECT_GT(model.head.lastBlink, 0.0f);
    EXPECT_GE(model.head.nextBlink, 3.0f);
    EXPECT_EQ(model.parts[0], head);
    SYS_setFrameValues(saved);
}

// The shared rig's file controller belongs to the animation system it was made in. A rigged head
// made, then the animation system shut down and started again without the rig let go (as a game's
// engine or a test's ends): the next rigged head plays the rig's own file from the live system,
// not whatever that system keeps where the first system kept the rig.
TEST_F(CharRender, ARiggedHeadMadeAfterTheAnimationSystemRestartsPlaysTheRigFromTheLiveSystem) {
    {
        CHARMODEL first;
        ASSERT_NE(CHARMODEL_addPart(&first, CHARMODEL_HEAD_KIND, "chars/models/head_closed", 1), nullptr);
        ASSERT_EQ(first.head.rigged, 1u);
    }
    ANIMDB_shutdown();
    ANM_shutdown();
    ANM_getSystem()->frameTime = 1.0f / 30.0f;
    MORPHMAPS_load();
    ANIMDB_loadGlobal();
    CHARMODEL next;
    ASSERT_NE(CHARMODEL_addPart(&next, CHARMODEL_HEAD_KIND, "chars/models/head_closed", 1), nullptr);
    ASSERT_EQ(next.head.rigged, 1u);
    expectTheSampleRig(next.headRig.file);
}

// A part whose model cannot be had is left out with one line naming the file, the character, the
// key and the model, for every part key: a missing model, a folder, and a name cut at a control
// character.
TEST_F(CharRender, APartThatCannotBeLoadedIsSaidNamingTheFileCharacterAndModel) {
    std::string text =
        "[missing_skinned]\nbody chars/models/body\nhead_skinned chars/models/nohead\n"
        "[folder_skinned]\nhead_skinned chars/models\n"
        "[missing_head]\nhead chars/models/nohead\nhead_closed chars/models/noclosed\n"
        "[missing_body]\nbody chars/models/nobody\n"
        "[missing_hands]\nlefthand chars/models/noleft\nrighthand chars/models/noright\n"
        "[cut_name]\nhead_skinned chars/models/no";
    text += '\x01';
    text += "\n[sound]\nbody chars/models/body\nhead_skinned chars/models/head_rigged\n";
    plant("places/lvl/chars.ini", std::vector<uint8_t>(text.begin(), text.end()));
    CHARS_load("places/lvl/", CHARS_LEVEL_BANK);
    const std::string file = "places/lvl/chars.ini";
    const std::string gone = "; the character goes without it\n";
    struct Case {
        const char* name;
        std::string said;
    };
    const Case cases[] = {
        {"missing_skinned", "[missing_skinned] head_skinned \"chars/models/nohead\" is no model that loads"},
        {"folder_skinned", "[folder_skinned] head_skinned \"chars/models\" is no model that loads"},
        {"missing_head", "[missing_head] head \"chars/models/nohead\" is no model that loads" + gone + "CHARS > " +
                             file + ": [missing_head] head_closed \"chars/models/noclosed\" is no model that loads"},
        {"missing_body", "[missing_body] body \"chars/models/nobody\" is no model that loads"},
        {"missing_hands", "[missing_hands] lefthand \"chars/models/noleft\" is no model that loads" + gone +
                              "CHARS > " + file +
                              ": [missing_hands] righthand \"chars/models/noright\" is no model that loads"},
        {"cut_name", "[cut_name] head_skinned \"chars/models/no\" is no model that loads"},
        {"sound", ""},
    };
    for (const Case& c : cases) {
        const CHARS_MODEL* record = CHARS_findModel(NAMEHASH_fromString(c.name));
        ASSERT_NE(record, nullptr) << c.name;
        CHARMODEL model;
        testing::internal::CaptureStderr();
        CHARS_loadModel(record, &model, nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, c.said.empty() ? std::string() : "CHARS > " + file + ": " + c.said + gone) << c.name;
        // A second character built from the record says nothing again: once per file and key.
        CHARMODEL again;
        testing::internal::CaptureStderr();
        CHARS_loadModel(record, &again, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    }
    // The file read again is said about again.
    CHARS_load("places/lvl/", CHARS_LEVEL_BANK);
    CHARMODEL reread;
    testing::internal::CaptureStderr();
    CHARS_loadModel(CHARS_findModel(NAMEHASH_fromString("missing_body")), &reread, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CHARS > " + file + ": [missing_body] body \"chars/models/nobody\" is no model that loads" + gone);
}

}  // namespace
