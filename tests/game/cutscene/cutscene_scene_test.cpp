// The scene commands of cutscenes: camera cuts on player 1's view, the black fade, particle
// effects held by handle, sounds, debug text and the pip pages a cutscene reads its pages into.
#include "game/cutscene/cutscene_scene_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cutscene_lines.h"
#include "game/camera/camera.h"
#include "game/effects/effects_fixture.h"
#include "game/entities/entity_manager.h"
#include "game/screen/screen_fx.h"
#include "game/ui/ui_fixture.h"
#include "game/view/viewport.h"
#include "lm/core/lm_lib.h"
#include "platform/d3d9_test_device.h"

namespace {

using cutscenetest::CommandLines;
using cutscenetest::fire;
using cutscenetest::later;

// Fires scene commands by hand, one step at a time, and looks at the engine state they borrow and
// have to give back: the view's camera, the black slot of the screen effects, a particle system
// held by handle. fire() starts a command, later() lets time run, and reset() or a forced execute
// ends it early. This first fixture makes three cameras, with main_ attached to player 1's view as
// the camera a cut must return to. The last test runs without a sound system or a level and uses
// no fixture.
class CutsceneCameraCut : public ::testing::Test {
protected:
    void SetUp() override {
        VIEWPORT::Init();
        view_ = VIEWPORT::Player1();
        main_ = makeCamera("player1");
        shot_ = makeCamera("shot");
        other_ = makeCamera("other");
        VIEWPORT::AttachCamera(view_, &main_->view);
        main_->cameraFlags |= CAMERA_FLAG_ENABLED;
    }
    void TearDown() override {
        CAMERA::Destroy();
        VIEWPORT::DestroyAll();
    }
    static CAMERA* makeCamera(const char* name) {
        CAMERA_SETTINGS settings{};
        std::snprintf(settings.name, sizeof settings.name, "%s", name);
        settings.enable = 1;
        return ENTITY_MANAGER_new<CAMERA>(CAMERA::Manager(), settings);
    }

    VIEWPORT* view_ = nullptr;
    CAMERA* main_ = nullptr;
    CAMERA* shot_ = nullptr;
    CAMERA* other_ = nullptr;
};

TEST_F(CutsceneCameraCut, TheViewShowsTheCutCameraForItsTimeAndThenItsOwnAgain) {
    CommandLines lines;
    auto* cut = lines.add<CutsceneCameraCutTo>("CameraCutTo 0.5 SHOT");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->duration, 0.5f);
    // Switched off by hand so that both halves show: the cut turns the camera on while it is shown
    // and puts back the state it found.
    shot_->cameraFlags &= ~CAMERA_FLAG_ENABLED;
    fire(cut);
    EXPECT_EQ(view_->camera, &shot_->view);
    EXPECT_NE(shot_->cameraFlags & CAMERA_FLAG_ENABLED, 0u) << "the camera shown runs";
    // The timer goes 0.5, 0.25, 0; quarters are exact in binary, so it lands on 0 itself and the
    // following 0.01 takes it below.
    later(cut, 0.25f);
    later(cut, 0.25f);
    EXPECT_EQ(view_->camera, &shot_->view) << "a timer at exactly 0 has not run out";
    later(cut, 0.01f);
    EXPECT_EQ(view_->camera, &main_->view);
    // Both ends of the link are checked: the view points at its camera and the camera's view
    // points back at the viewport.
    EXPECT_EQ(main_->view.view, view_);
    EXPECT_NE(main_->cameraFlags & CAMERA_FLAG_ENABLED, 0u);
    EXPECT_EQ(shot_->view.view, nullptr);
    EXPECT_EQ(shot_->cameraFlags & CAMERA_FLAG_ENABLED, 0u) << "a camera its level left off is off again";
    EXPECT_EQ(cut->state, 0u);
}

TEST_F(CutsceneCameraCut, AMissingCameraKeepsTheViewAndAResetGivesItBack) {
    CommandLines lines;
    auto* missing = lines.add<CutsceneCameraCutTo>("CameraCutTo 0 nosuchcamera");
    auto* found = lines.add<CutsceneCameraCutTo>("CameraCutTo 0 Shot");
    // The line builds although no camera has that name, because the name is looked up when the cut
    // fires.
    ASSERT_NE(missing, nullptr);
    // Said when it cuts, once, and kept: the cut keeps the view it has.
    testing::internal::CaptureStderr();
    fire(found);
    later(found, 0.1f);
    fire(missing);
    later(missing, 0.1f);
    fire(missing);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[CUTSCENE] (no file) line 0: camera 'nosuchcamera' is none of the level's; the cut keeps the view "
              "it has\n");
    EXPECT_EQ(view_->camera, &main_->view);
    // Ends the firing left running above, so that the next one starts afresh and saves main_ as
    // the camera to return to.
    missing->reset();
    fire(missing);
    EXPECT_EQ(view_->camera, &main_->view);
    // Meanwhile something else takes the view; the missing cut's end still gives back its camera.
    VIEWPORT::AttachCamera(view_, &other_->view);
    later(missing, 0.1f);
    EXPECT_EQ(view_->camera, &main_->view);

    auto* cut = lines.add<CutsceneCameraCutTo>("CameraCutTo 5 shot");
    fire(cut);
    ASSERT_EQ(view_->camera, &shot_->view);
    cut->reset();
    EXPECT_EQ(view_->camera, &main_->view);
    EXPECT_EQ(cut->timer, -1.0f);
    cut->reset();
    EXPECT_EQ(view_->camera, &main_->view) << "nothing is held twice";
}

TEST_F(CutsceneCameraCut, ASavedCameraThatWentIsReplacedByTheCurrentOne) {
    CAMERA::SetCurrent(other_);
    CommandLines lines;
    auto* cut = lines.add<CutsceneCameraCutTo>("CameraCutTo 0 shot");
    fire(cut);
    // The cut kept main_ when it fired. With that camera deleted, attaching it again would leave
    // the view on something that is gone, so the end of the cut falls back on CAMERA's current
    // one, other_.
    main_->Delete(1);
    later(cut, 0.1f);
    EXPECT_EQ(view_->camera, &other_->view);
}

// The black fade on the engine's screen effects, drawn as the screen overlays are.
class CutsceneFade : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!LMLIB_isOpen()) {
            ASSERT_EQ(LMLIB_open(), 1);
        }
        // The slots are shared by the whole process, so they are emptied before and after a test.
        SCREENFX_reset();
        startImmediate();
    }
    void TearDown() override {
        SCREENFX_reset();
        UiTest::TearDown();
    }
    std::vector<uint32_t> overlays() {
        IDirect3DDevice9* device = LM_getDevice();
        // The target starts mid-grey, so an overlay of black shows and one that was not drawn
        // leaves 0x808080. The alpha byte is masked off below, as the comparisons are on colour
        // alone.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
        LMRS_beginScene();
        LM_immDrawScreenLayers();
        LMRS_endScene();
        UINT w = 0, h = 0;
        std::vector<uint32_t> pixels = d3d9test::targetPixels(device, &w, &h);
        for (uint32_t& p : pixels) p &= 0xFFFFFFu;
        return pixels;
    }
};

// A fade of no length sets its record but draws nothing: the quad is only for a fade to start
// from, and there is none.
TEST_F(CutsceneFade, KindFiveCoversTheScreenAndRampsDownKindThreeRampsUpUndrawn) {
    struct Case {
        const char* line;
        float duration;
        uint32_t flags;
        uint32_t centre;  // the middle of the screen on the firing frame
    };
    // A last token of 0 starts black and clears, so the firing frame is 0x000000; 'yes' starts
    // clear and darkens, so that frame is still the grey.
    const Case cases[] = {
        {"ScreenFade 2 1 0 0 0", 2.0f, SCREENFX_ACTIVE | SCREENFX_RAMP_DOWN, 0x000000},
        {"ScreenFade 2 1 0 0 yes", 2.0f, SCREENFX_ACTIVE | SCREENFX_RAMP_UP, 0x808080},
        {"ScreenFade 0 1 0 0 0", 0.0f, SCREENFX_ACTIVE | SCREENFX_RAMP_DOWN, 0x808080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SCREENFX_reset();
        LM_immFlip();
        CommandLines lines;
        auto* fade = lines.add<CutsceneScreenFade>(c.line);
        ASSERT_NE(fade, nullptr);
        fire(fade);
        const SCREENFX_Slot* slot = SCREENFX_getSlot(SCREENFX_BLACK);
        EXPECT_EQ(slot->frameDelay, 0u);
        EXPECT_EQ(slot->duration, c.duration);
        EXPECT_EQ(slot->remaining, c.duration);
        EXPECT_EQ(slot->flags, c.flags);
        // Pins the flag values themselves: 3 for the line ending in the 's' of 'yes', 5 for those
        // ending in 0.
        EXPECT_EQ(c.flags, static_cast<uint32_t>(std::string(c.line).back() == 's' ? 3 : 5));
        const std::vector<uint32_t> pixels = overlays();
        EXPECT_TRUE(d3d9test::near(at(pixels, 320, 240), c.centre, 3)) << d3d9test::hex(at(pixels, 320, 240));
        if (c.duration == 0.0f) {
            later(fade, 0.01f);
            EXPECT_EQ(fade->state, 0u);
            continue;
        }
        // Two steps of 1 s bring the timer of 2 to exactly 0, which still counts as running; 0.01
        // more ends the fade, and its timer is set to 0 and not left below it.
        later(fade, 1.0f);
        later(fade, 1.0f);
        EXPECT_EQ(fade->state, 1u);
        later(fade, 0.01f);
        EXPECT_EQ(fade->state, 0u);
        EXPECT_EQ(fade->timer, 0.0f);
    }
}

class CutsceneEffects : public effects_test::EffectsTest {};

TEST_F(CutsceneEffects, AnEffectOfNoDurationIsAskedToGoTheStepAfterItsFiring) {
    plantEffect("effects/a.pea", effects_test::loopingEffect());
    start();
    ASSERT_NE(PARTICLES_loadSystem(0, "effects/a.pea", "spark"), nullptr);
    CommandLines lines;
    auto* effect = lines.add<CutscenePSystemCreate>("PSystemCreate spark -3 1 2 3 0 0 0");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->duration, 0.0f) << "a negative duration counts as none";
    fire(effect);
    PARTICLESYS* live = PARTICLES_fromHandle(effect->handle);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->position.z, 3.0f);
    EXPECT_EQ(live->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    // The effect has no time, so the first step after the firing ends it. Removal is a request,
    // which is why live can still be read here.
    later(effect, 0.1f);
    EXPECT_NE(live->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_EQ(effect->handle, 0u);
}

TEST_F(CutsceneEffects, AReclaimedEffectIsNotTouchedAgain) {
    plantEffect("effects/a.pea", effects_test::loopingEffect());
    start();
    PARTICLEDEF* def = PARTICLES_loadSystem(1, "effects/a.pea", "spark");
    ASSERT_NE(def, nullptr);
    CommandLines lines;
    auto* effect = lines.add<CutscenePSystemCreate>("PSystemCreate spark 5 0 0 0");
    fire(effect);
    PARTICLESYS* first = PARTICLES_fromHandle(effect->handle);
    ASSERT_NE(first, nullptr);
    // The only system is lent to a newer effect: the command's effect is reclaimed.
    PARTICLESYS* newer = PARTICLESYS::CreateAt(&def, VEC3{0, 0, 0});
    // The handle no longer resolves, although first and newer use the same system. reset() goes by
    // the handle; by a kept pointer it would ask the newer effect to go.
    EXPECT_EQ(PARTICLES_fromHandle(effect->handle), nullptr);
    effect->reset();
    EXPECT_EQ(newer->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_EQ(effect->handle, 0u);
    // A later step without firing makes nothing new.
    later(effect, 0.1f);
    EXPECT_EQ(effect->handle, 0u);
    // An unknown effect makes nothing.
    auto* unknown = lines.add<CutscenePSystemCreate>("PSystemCreate nothing 1 0 0 0");
    fire(unknown);
    EXPECT_EQ(unknown->handle, 0u);
    (void)first;
}

TEST(CutsceneSceneLines, TokensAreReadAsEachCommandNamesThem) {
    CommandLines lines;
    auto* flat = lines.add<CutscenePlaySound>("PlaySound LEVELMISC creak other 1 2 3");
    auto* positional = lines.add<CutscenePlaySound>("PlaySound LEVELMISC creak THREED 1 -2 3");
    // The word after the sound decides: 'threed' in either case makes the sound positional,
    // another word makes it flat.
    EXPECT_EQ(flat->flat, 1);
    EXPECT_EQ(positional->flat, 0);
    EXPECT_EQ(positional->position[1], -2.0f);
    EXPECT_STREQ(positional->bank, "LEVELMISC");
    auto* voice = lines.add<CutscenePlayVoiceOver>("PlayVoiceOver INTRO_LINE");
    EXPECT_STREQ(voice->sound, "INTRO_LINE");
    // The quotes keep the two words together as one token.
    auto* debug = lines.add<CutsceneDebugText>("DebugText 2 10 20 \"hello there\"");
    EXPECT_EQ(debug->x, 10);
    EXPECT_EQ(debug->y, 20);
    EXPECT_EQ(debug->text, "hello there");
    fire(debug);
    later(debug, 1.5f);
    EXPECT_EQ(debug->state, 1u);
    debug->execute(nullptr, 0, 1, 0.0f);
    EXPECT_EQ(debug->state, 0u) << "a forced call ends it";
    EXPECT_EQ(debug->timer, -1.0f);
    // Without a sound system nothing plays, and the commands still run their course.
    fire(voice);
    EXPECT_EQ(voice->voice, -1);
    EXPECT_EQ(voice->state, 1u);
    voice->execute(nullptr, 0, 1, 0.0f);
    EXPECT_EQ(voice->state, 0u);

    // A name that does not fit is refused with the file and line named.
    CUTSCENE_setReadingPlace("levels/CutScene/long.ini", 7);
    testing::internal::CaptureStderr();
    // A name of 128 characters is refused whole, not cut, and leaves the field empty; 127 fit,
    // which with the terminator makes 128 bytes. The next token is still read.
    auto* tooLong = lines.add<CutscenePlaySound>("PlaySound " + std::string(128, 'b') + " creak");
    const std::string said = testing::internal::GetCapturedStderr();
    CUTSCENE_setReadingPlace(nullptr, 0);
    EXPECT_STREQ(tooLong->bank, "");
    EXPECT_STREQ(tooLong->sound, "creak");
    EXPECT_NE(said.find("levels/CutScene/long.ini line 7"), std::string::npos) << said;
    fire(tooLong);
    EXPECT_EQ(tooLong->voice, -1);
    auto* fits = lines.add<CutscenePlaySound>("PlaySound " + std::string(127, 'b') + " creak");
    EXPECT_EQ(std::string(fits->bank), std::string(127, 'b'));

    // A scary pip without a level to find its page in adds no command.
    const int before = lines.count();
    EXPECT_EQ(lines.add("PlayScaryPip boo"), nullptr);
    EXPECT_EQ(lines.count(), before);
}

}  // namespace
