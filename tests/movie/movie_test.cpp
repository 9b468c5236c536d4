// The full-screen movie player over generated movies on the software device: a blocking movie
// shows its frames in order at its frame rate in the presented back buffer, the skip action
// ends a skippable one, a background movie plays with the game's frames, a new movie ends the
// one before, and the volume mapping.
#include "game/movie/movie.h"

#include "base/files/environment.h"
#include "base/input/keys.h"
#include "base/input/manager.h"
#include "base/messages/message.h"
#include "base/system/frame.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "game/ui/pips.h"
#include "lib/movie_writer.h"
#include "lm/context/lm_context.h"
#include "lm/context/lm_context_std.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/core/lm_engine.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/video/lm_video.h"
#include "platform/d3d9/d3d9_sim.h"

#include "platform/d3d9_test_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint32_t g_movieTestClockMs = 0;
uint32_t movieTestClock() {
    return g_movieTestClockMs;
}

// What each loop frame saw: the centre of the frame presented last.
std::vector<uint32_t> g_movieCentres;
int g_movieSkipAtFrame = -1;

uint32_t movieTestFrame(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    // Half a frame of a 25-frames-a-second movie each loop frame.
    g_movieTestClockMs += 20;
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    if (D3D9SIM_lastPresentedFrame(LM_getDevice(), &pixels, &w, &h) && w == 320 && h == 240) {
        g_movieCentres.push_back(pixels[120 * 320 + 160] & 0xFFFFFF);
    } else {
        g_movieCentres.push_back(0xDEADu);
    }
    if (static_cast<int>(g_movieCentres.size()) == g_movieSkipAtFrame) INPUT_state().down[KEY_ESCAPE] = 1;
    return 0;
}

// Within a few steps a channel: the pictures went through a lossy encoding.
bool movieNear(uint32_t a, uint32_t b) {
    return d3d9test::near(a & 0xFFFFFFu, b & 0xFFFFFFu, 6);
}

class MovieTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        // The pause action, on the escape key, skips a skippable movie.
        CONTROLS::Reset();
        INPUT_reset();
        SETTINGS_get()->keyboard = 1;
        const char controls[] = "[keyboard_general]\npause KEY_ESCAPE\n";
        CONTROLS::ParseSettings(controls, sizeof controls - 1);
        for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) CONTROLS::EnablePad(slot, 1);
        LM_immInit(64, 983040, 65536, 0, 0, 0, 64);
        LM_immFlip();
        LM_setImmEnabled(1);
        LM_setRenderThread(0xFFFFFFFF);
        LMCONTEXT_init();
        setUpContexts();
        CONTEXT_init();
        g_movieTestClockMs = 1000;
        g_movieCentres.clear();
        g_movieSkipAtFrame = -1;
        BINKSIM_setClock(movieTestClock);
        MSG_addHandler("SYSMSG_FRAMESYNC", movieTestFrame, MSG_HANDLER_NO_ARGS);
        ENV_setValue("MOVIES", "movies");
        std::filesystem::create_directories(folder.path() / "movies");
        writeMovie("intro", tools::makeTestMovie(10, 25, 64, 48));
    }

    void TearDown() override {
        MOVIE_close();
        PIPS_shutdown();
        CONTROLS::Reset();
        INPUT_reset();
        MSG_removeHandlerCallback("SYSMSG_FRAMESYNC", movieTestFrame);
        BINKSIM_setClock(nullptr);
        CONTEXT_destroyAll();
        for (int slot = 0; slot < CONTEXT_SLOTS; ++slot) CONTEXT_setCallbackSet(slot, nullptr);
        LMCONTEXT_destroyAll();
        LM_immShutdown();
        LM_setImmEnabled(0);
        lmtest::TextureEngineTest::TearDown();
    }

    // The game slots' callback sets, before they are made (none: contexts that draw nothing).
    virtual void setUpContexts() {}

    void writeMovie(const std::string& name, const tools::MovieDescription& movie) {
        std::string error;
        ASSERT_TRUE(tools::writeMovie((folder.path() / "movies" / (name + ".BIK")).string(), movie, &error)) << error;
    }

    // The index of the movie frame a centre shows, -1 for black, -2 for anything else.
    static int frameShown(uint32_t centre) {
        if (centre == 0) return -1;
        for (uint32_t i = 0; i < 10; ++i) {
            if (movieNear(centre, tools::movieFrameColour(i))) return static_cast<int>(i);
        }
        return -2;
    }
};

TEST_F(MovieTest, ABlockingMovieShowsItsFramesInOrderAtItsFrameRate) {
    ASSERT_EQ(MOVIE_open(), 1);
    ASSERT_EQ(MOVIE_start("$(MOVIES)\\intro"), 1);
    EXPECT_EQ(MOVIE_isPlaying(), 0);  // ended, stopped
    EXPECT_EQ(LM_getVideoSystem()->count, 0);

    // Ten frames of 40 ms at 20 ms a loop frame: the loop ends on the 19th loop frame, when the
    // last picture is decoded. A picture decoded on one loop frame is drawn on the next and
    // presented at the start of the one after, where this test sees it: each picture is seen
    // on two loop frames.
    std::vector<int> shown;
    for (uint32_t centre : g_movieCentres) shown.push_back(frameShown(centre));
    std::vector<int> expected = {-1, -1};  // black until the first picture is presented
    for (int frame = 0; frame < 10; ++frame) {
        expected.push_back(frame);
        expected.push_back(frame);
    }
    expected.resize(19);
    EXPECT_EQ(shown, expected);
}

// The UI's current page is held still while a movie plays, and let go when it ends however it
// ends; without pips or without a page the player plays all the same.
TEST_F(MovieTest, TheCurrentPageIsHeldStillWhileAMoviePlays) {
    ASSERT_EQ(MOVIE_open(), 1);
    ASSERT_EQ(MOVIE_play("$(MOVIES)\\intro", 0), 1);
    MOVIE_get()->stop();

    PIPS_init("T");
    PIP* pip = PIPS_get();
    ASSERT_NE(pip, nullptr);
    ASSERT_EQ(MOVIE_play("$(MOVIES)\\intro", 0), 1);  // a pip without a page
    MOVIE_get()->stop();

    PIP_PAGE page{};
    pip->current = &page;
    ASSERT_EQ(MOVIE_play("$(MOVIES)\\intro", 0), 1);
    EXPECT_EQ(page.lay.flags & LAYPAGE_FROZEN, LAYPAGE_FROZEN);
    // A movie that cannot be opened ends the one playing and holds nothing.
    EXPECT_EQ(MOVIE_play("$(MOVIES)\\missing", 0), 0);
    EXPECT_EQ(page.lay.flags & LAYPAGE_FROZEN, 0u);
    ASSERT_EQ(MOVIE_play("$(MOVIES)\\intro", 0), 1);
    EXPECT_EQ(MOVIE_close(), 1);
    EXPECT_EQ(page.lay.flags & LAYPAGE_FROZEN, 0u);

    // Only bit 0: the page's other flags stay as they were.
    page.lay.flags = LAYPAGE_STOPPED;
    ASSERT_EQ(MOVIE_open(), 1);
    ASSERT_EQ(MOVIE_play("$(MOVIES)\\intro", MOVIE_BLOCKING), 1);
    EXPECT_EQ(page.lay.flags, LAYPAGE_STOPPED);
    pip->current = nullptr;
    PIPS_shutdown();
}

TEST_F(MovieTest, TheSkipActionEndsOnlyASkippableMovie) {
    ASSERT_EQ(MOVIE_open(), 1);
    g_movieSkipAtFrame = 5;
    ASSERT_EQ(MOVIE_start("$(MOVIES)\\intro"), 1);
    EXPECT_EQ(g_movieCentres.size(), 5u);
    EXPECT_EQ(MOVIE_isPlaying(), 0);

    // Without the skip flag the action is ignored and the movie plays to its end.
    g_movieCentres.clear();
    g_movieSkipAtFrame = 5;
    INPUT_state().down[KEY_ESCAPE] = 0;
    ASSERT_EQ(MOVIE_play("$(MOVIES)\\intro", MOVIE_BLOCKING), 1);
    EXPECT_EQ(g_movieCentres.size(), 19u);

    // Kept in place: the movie stays open after its blocking loop until its owner stops it.
    ASSERT_EQ(MOVIE_play("$(MOVIES)\\intro", MOVIE_BLOCKING | MOVIE_KEEP), 1);
    EXPECT_EQ(MOVIE_isPlaying(), 1);
    EXPECT_EQ(MOVIE_get()->isFinished(), 1);
    MOVIE_get()->stop();
    EXPECT_EQ(MOVIE_isPlaying(), 0);
}

TEST_F(MovieTest, ABackgroundMoviePlaysWithTheGamesFramesAndANewMovieEndsIt) {
    writeMovie("loop", tools::makeTestMovie(4, 25, 32, 32));
    ASSERT_EQ(MOVIE_open(), 1);
    ASSERT_EQ(MOVIE_play("$(MOVIES)\\intro", 0), 1);
    EXPECT_EQ(MOVIE_isPlaying(), 1);
    LM_BinkTexture* first = MOVIE_get()->source;
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 4; ++i) SYS_frameSync();
    EXPECT_EQ(first->handle->FrameNum, 2u);  // 80 ms of a 40 ms-a-frame movie
    EXPECT_EQ(LM_getVideoSystem()->count, 1);

    ASSERT_EQ(MOVIE_play("$(MOVIES)\\loop", 0), 1);
    EXPECT_EQ(LM_getVideoSystem()->count, 1);
    EXPECT_NE(MOVIE_get()->source, nullptr);
    EXPECT_EQ(LM_getVideoSystem()->slots[0], static_cast<LM_VideoSource*>(MOVIE_get()->source));
    EXPECT_EQ(MOVIE_get()->source->getWidth(), 32u);

    // A movie that cannot be opened leaves the player idle.
    EXPECT_EQ(MOVIE_play("$(MOVIES)\\missing", 0), 0);
    EXPECT_EQ(MOVIE_isPlaying(), 0);
    EXPECT_EQ(MOVIE_get()->isFinished(), 1);
    EXPECT_EQ(LM_getVideoSystem()->count, 0);

    // Closing the player with a movie still open closes the movie too.
    ASSERT_EQ(MOVIE_play("$(MOVIES)\\loop", 0), 1);
    EXPECT_EQ(MOVIE_close(), 1);
    EXPECT_EQ(MOVIE_get(), nullptr);
    EXPECT_EQ(LM_getVideoSystem()->count, 0);
}

TEST_F(MovieTest, ThePlayerExistsOnlyBetweenOpenAndClose) {
    EXPECT_EQ(MOVIE_start("$(MOVIES)\\intro"), 0);
    EXPECT_EQ(MOVIE_play("$(MOVIES)\\intro", 0), 0);
    EXPECT_EQ(MOVIE_close(), 1);
    ASSERT_EQ(MOVIE_open(), 1);
    MOVIE* player = MOVIE_get();
    EXPECT_EQ(MOVIE_open(), 0);
    EXPECT_EQ(MOVIE_get(), player);
    EXPECT_EQ(LM_getVideoSystem()->contextId, CONTEXT_getId(1));
    EXPECT_NE(LM_getVideoSystem()->flags & LM_VIDEOSYS_RUNNING, 0u);
    EXPECT_EQ(MOVIE_close(), 1);
    EXPECT_EQ(LM_getVideoSystem()->flags & LM_VIDEOSYS_RUNNING, 0u);
    EXPECT_EQ(MOVIE_start("$(MOVIES)\\intro"), 0);
}

// The game's own "World" and "UI+HUD" contexts, as the game sets them up.
class MovieGameContextsTest : public MovieTest {
protected:
    void setUpContexts() override { LMCONTEXT_registerGameContexts(); }
};

TEST_F(MovieGameContextsTest, AMovieOpensPlaysAndClosesWithTheGamesContexts) {
    LM_Context* ui = CONTEXT_get(CONTEXT_UI_HUD);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->callbacks.hint, LMCONTEXT_fernUIHint);
    ASSERT_EQ(MOVIE_open(), 1);
    ASSERT_EQ(MOVIE_start("$(MOVIES)\\intro"), 1);
    EXPECT_EQ(MOVIE_isPlaying(), 0);  // played to its end and closed
    std::vector<int> shown;
    for (uint32_t centre : g_movieCentres) shown.push_back(frameShown(centre));
    ASSERT_EQ(shown.size(), 19u);
    EXPECT_EQ(shown[2], 0);
    EXPECT_EQ(shown[18], 8);

    // Closing a movie drops the render-to-texture jobs the UI context still has queued: one could
    // name the movie's texture, which the close destroys.
    ASSERT_EQ(MOVIE_play("$(MOVIES)\\intro", 0), 1);
    LM_Texture* texture = MOVIE_get()->source->texture;
    ASSERT_NE(texture, nullptr);
    LM_UIRenderJob job{texture, 0, 0, 16, 16, texture};
    ASSERT_EQ(LMCONTEXT_hintContext(ui, LM_UIHINT_QUEUE_JOB, &job), 1);
    SYS_frameSync();
    EXPECT_EQ(MOVIE_close(), 1);
    EXPECT_EQ(static_cast<LM_UIContextData*>(ui->data)->jobCount, 0u);
    EXPECT_EQ(LM_getVideoSystem()->count, 0);
}

TEST(MovieVolumeTest, TheEffectVolumeBecomesTheDecodersVolume) {
    const std::pair<int32_t, int32_t> cases[] = {{100, 32768}, {0, 0}, {50, 16384}, {33, 10813}, {1, 327}};
    for (const auto& [volume, bink] : cases) EXPECT_EQ(MOVIE_binkVolume(volume), bink) << volume;
}

}  // namespace
