// Video textures: the video system's eight slots and its once-a-frame pass over them (paused,
// looping, finished sources), and a generated movie decoded into its render target at the
// movie's frame rate and drawn as a screen-filling quad.
#include "lm/video/lm_video.h"

#include "base/files/environment.h"
#include "base/system/frame.h"
#include "lib/movie_writer.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_render_target.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_texture_fixture.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A source that counts what the system asks of it.
class CountingSource : public LM_VideoSource {
public:
    CountingSource() : LM_VideoSource("counting") {}
    // Opening and closing report success but leave flags alone, so a test puts the source into a
    // state by writing flags itself.
    int open() override { return 1; }
    int close() override { return 1; }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    // Answers with the field, so a case can place a source at its end without playing any frames.
    int isFinished() override { return finished; }
    int rewind() override { return 1; }
    uint32_t getWidth() override { return 0; }
    uint32_t getHeight() override { return 0; }
    int nextFrame() override {
        ++advances;
        return 1;
    }
    int draw(uint32_t) override {
        ++draws;
        return 1;
    }
    int advances = 0, draws = 0, pauses = 0, resumes = 0, finished = 0;
};

TEST(VideoSystemTest, EightSourcesFitAndTheNinthIsRefused) {
    LM_VideoSystem system;
    // Declared after the system, so the sources are destroyed first, while the system they may
    // still point to is alive.
    CountingSource sources[9];
    for (int i = 0; i < 8; ++i) EXPECT_EQ(system.addSource(&sources[i]), 1) << i;
    EXPECT_EQ(system.addSource(&sources[8]), 0);
    // A refused source must not keep a link to a system that has no slot for it.
    EXPECT_EQ(sources[8].system, nullptr);
    EXPECT_EQ(system.count, 8);
    EXPECT_EQ(sources[3].system, &system);

    // A removed source frees its slot for the next; deleting a source leaves the system too.
    system.removeSource(&sources[3]);
    EXPECT_EQ(sources[3].system, nullptr);
    EXPECT_EQ(system.addSource(&sources[8]), 1);
    // With the other seven slots taken, the newcomer can only land in slot 3, the one just freed.
    EXPECT_EQ(system.slots[3], &sources[8]);
    {
        // The inner scope makes the destructor run before the checks below. The temporary takes
        // slot 0 from sources[0], bringing the count back to 8; its destruction must lower it to 7
        // and clear the slot.
        CountingSource temporary;
        system.removeSource(&sources[0]);
        ASSERT_EQ(system.addSource(&temporary), 1);
        EXPECT_EQ(system.count, 8);
    }
    EXPECT_EQ(system.count, 7);
    EXPECT_EQ(system.slots[0], nullptr);

    system.pauseAll();
    system.resumeAll();
    EXPECT_EQ(sources[1].pauses, 1);
    EXPECT_EQ(sources[1].resumes, 1);
    system.removeAll();
    EXPECT_EQ(system.count, 0);
    EXPECT_EQ(sources[8].system, nullptr);
}

TEST(VideoSystemTest, TheFramePassAdvancesAndDrawsOnlyOpenPlayingSources) {
    LM_VideoSystem system;
    struct Case {
        const char* what;
        uint32_t flags;
        int finished;
        int advances;
        int draws;
    };
    // The flags decide whether a source takes part at all, and the rest decides what it does.
    // Pausing stops the advance but not the drawing, reaching the end stops both, and the loop
    // flag overrides the end: with finished at 1 the looping source still gets one advance and one
    // draw.
    const Case cases[] = {
        {"playing", LM_VIDEO_OPEN | LM_VIDEO_PLAYING, 0, 1, 1},
        {"paused: the last picture again", LM_VIDEO_OPEN | LM_VIDEO_PLAYING | LM_VIDEO_PAUSED, 0, 0, 1},
        {"finished: no longer drawn", LM_VIDEO_OPEN | LM_VIDEO_PLAYING, 1, 0, 0},
        {"looping: on past the end", LM_VIDEO_OPEN | LM_VIDEO_PLAYING | LM_VIDEO_LOOP, 1, 1, 1},
        {"not playing", LM_VIDEO_OPEN, 0, 0, 0},
        {"closed", LM_VIDEO_PLAYING, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CountingSource source;
        source.flags = c.flags;
        source.finished = c.finished;
        ASSERT_EQ(system.addSource(&source), 1);
        system.update();  // not running yet: nothing happens
        EXPECT_EQ(source.draws, 0) << c.what;
        system.enable();
        system.update();
        EXPECT_EQ(source.advances, c.advances) << c.what;
        EXPECT_EQ(source.draws, c.draws) << c.what;
        // Clearing the flags stops the system again, so the next case's first update is once more
        // one before enable. The source must also leave before it goes out of scope at the end of
        // this pass.
        system.flags = 0;
        system.removeSource(&source);
    }
}

// Time in milliseconds as the decoder sees it. It moves only when a test adds to it, so frame
// timing is exact and no test waits.
uint32_t g_videoClockMs = 0;
uint32_t videoClock() {
    return g_videoClockMs;
}

// Within a few steps a channel: the pictures went through a lossy encoding.
bool videoNear(uint32_t a, uint32_t b) {
    // The mask drops the top byte, so alpha plays no part in the comparison.
    return d3d9test::near(a & 0xFFFFFFu, b & 0xFFFFFFu, 6);
}

class BinkTextureTest : public lmtest::TextureEngineTest {
protected:
    void SetUp() override {
        lmtest::TextureEngineTest::SetUp();
        g_videoClockMs = 5000;
        BINKSIM_setClock(videoClock);
        ENV_setValue("MOVIES", "movies");
        std::filesystem::create_directories(folder.path() / "movies");
        std::string error;
        // Three frames at ten a second, 32 by 16 pixels: a frame is due every 100 ms. The tests
        // open this file as INTRO or intro without its extension, so opening has to supply the
        // extension and ignore case.
        ASSERT_TRUE(tools::writeMovie((folder.path() / "movies/intro.BIK").string(),
                                      tools::makeTestMovie(3, 10, 32, 16), &error))
            << error;
    }
    void TearDown() override {
        // The decoder must not go on reading this test's clock in later tests.
        BINKSIM_setClock(nullptr);
        lmtest::TextureEngineTest::TearDown();
    }

    // Reads pixel (16, 8), the middle of the 32 by 16 target. Pitch is in bytes, so the step down
    // eight rows is made on a byte pointer before the cast to 32-bit pixels. The surface is
    // unlocked again before returning, so that it can be drawn to afterwards.
    static uint32_t targetCentre(LM_BinkTexture& source) {
        D3DLOCKED_RECT rect{};
        EXPECT_EQ(source.target->colour->LockRect(&rect, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rect.pBits) + 8 * rect.Pitch);
        const uint32_t centre = row[16];
        source.target->colour->UnlockRect();
        return centre;
    }
};

TEST_F(BinkTextureTest, AMovieDecodesIntoItsTargetAtItsFrameRate) {
    LM_BinkTexture source("$(MOVIES)\\INTRO");
    EXPECT_EQ(source.isFinished(), 1);  // closed
    EXPECT_EQ(source.nextFrame(), 0);
    EXPECT_EQ(source.rewind(), 0);
    ASSERT_EQ(source.open(), 1);
    // Kept to show that the refused second open neither replaces nor loses the handle.
    HBINK first = source.handle;
    EXPECT_EQ(source.open(), 0);  // a second open keeps the first handle
    EXPECT_EQ(source.handle, first);
    EXPECT_NE(source.flags & LM_VIDEO_OPEN, 0u);
    EXPECT_EQ(source.getWidth(), 32u);
    EXPECT_EQ(source.getHeight(), 16u);
    ASSERT_NE(source.target, nullptr);
    EXPECT_EQ(source.target->width, 32);
    ASSERT_NE(source.texture, nullptr);
    EXPECT_EQ(LMRT_getTexture(source.target), source.texture);

    // The first picture is due at once, without the clock having moved since the open.
    ASSERT_EQ(source.nextFrame(), 1);
    EXPECT_TRUE(videoNear(targetCentre(source), tools::movieFrameColour(0)));
    // Faster than ten frames a second: nothing new, the picture stays.
    g_videoClockMs += 99;
    EXPECT_EQ(source.nextFrame(), 0);
    EXPECT_TRUE(videoNear(targetCentre(source), tools::movieFrameColour(0)));
    // The 99 ms before and this one make the full 100 ms of a frame, so the second picture falls
    // due exactly here.
    g_videoClockMs += 1;
    ASSERT_EQ(source.nextFrame(), 1);
    EXPECT_TRUE(videoNear(targetCentre(source), tools::movieFrameColour(1)));
    // Paused, nothing is due however long it waits.
    source.pause();
    // Ten frames' worth of time, none of which may count while paused.
    g_videoClockMs += 1000;
    EXPECT_EQ(source.nextFrame(), 0);
    source.resume();
    // One frame's time after resuming brings the third and last picture, which is why the source
    // then reports that it is finished.
    g_videoClockMs += 100;
    ASSERT_EQ(source.nextFrame(), 1);
    EXPECT_EQ(source.isFinished(), 1);
    EXPECT_EQ(source.rewind(), 1);
    EXPECT_EQ(source.isFinished(), 0);

    EXPECT_EQ(source.close(), 1);
    EXPECT_EQ(source.handle, nullptr);
    EXPECT_EQ(source.target, nullptr);
    // A closed source counts as finished, the same answer as before it was opened.
    EXPECT_EQ(source.isFinished(), 1);
    EXPECT_EQ(source.flags & LM_VIDEO_OPEN, 0u);
}

TEST_F(BinkTextureTest, AMissingMovieLeavesTheSourceClosed) {
    LM_BinkTexture source("$(MOVIES)\\none");
    EXPECT_EQ(source.open(), 0);
    EXPECT_EQ(source.handle, nullptr);
    EXPECT_EQ(source.target, nullptr);
    EXPECT_EQ(source.flags & LM_VIDEO_OPEN, 0u);
    EXPECT_EQ(source.isFinished(), 1);
    EXPECT_EQ(source.draw(0), 0);
    // There is no handle to pass the volume to; the call just has to return.
    source.setVolume(100);
}

TEST_F(BinkTextureTest, TheQuadFillsTheScreenWithTheMoviesPicture) {
    LM_immInit(64, 65536, 0, 0, 0, 0, 16);
    LM_immFlip();
    LM_setImmEnabled(1);
    LM_setRenderThread(0xFFFFFFFF);
    LM_BinkTexture source("$(MOVIES)\\intro");
    ASSERT_EQ(source.open(), 1);
    ASSERT_EQ(source.nextFrame(), 1);
    // This queues the quad in the immediate buffer. Nothing reaches the screen until the sorted
    // list is drawn below, which is why the clear can come afterwards.
    ASSERT_EQ(source.draw(0), 1);
    IDirect3DDevice9* device = LM_getDevice();
    LMRS_beginScene();
    // Grey behind the quad, so a pixel it misses shows up as grey instead of the movie's colour.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040u, 1.0f, 0);
    LM_immBuildSortList(nullptr);
    LM_immDrawSorted(INT_MAX);
    LMRS_endScene();
    UINT w = 0, h = 0;
    const std::vector<uint32_t> pixels = d3d9test::targetPixels(device, &w, &h);
    ASSERT_EQ(w, 320u);
    // Two points near opposite corners of the 320 by 240 screen and its centre: a quad that is too
    // small or shifted misses at least one corner point.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{160, 120}, std::pair{317, 237}}) {
        EXPECT_TRUE(videoNear(pixels[y * w + x], tools::movieFrameColour(0)))
            << x << "," << y << " " << std::hex << pixels[y * w + x];
    }
    source.close();
    LM_immShutdown();
    LM_setImmEnabled(0);
}

}  // namespace
