// Animated level objects without a level: the "animate" section read line by line over a
// generated path, the frame events between two times, the held frame, the script modes and the
// limits of the fixed tables. Bound furniture is followed in the level load's tests.
#include "game/level/animated_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../script/script_fixture.h"
#include "anim/anm_controller.h"
#include "anim/anm_system.h"
#include "base/files/file_layer_fixture.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/core/call_trace.h"
#include "game/script/script.h"
#include "lib/ani_writer.h"

namespace {

// A bone moving along x by one unit a frame over 30 frames.
std::vector<uint8_t> animateSlideAni() {
    tools::AniDescription d;
    d.length = 30.0f;
    tools::AniBone root;
    root.rotations = {{0.0f, {0.0f, 0.0f, 0.0f, 1.0f}}};
    root.positions = {{0.0f, {0.0f, 0.0f, 0.0f}}, {30.0f, {30.0f, 0.0f, 0.0f}}};
    d.bones.push_back(root);
    return tools::writeAni(d);
}

class AnimatedObjects : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        const std::vector<uint8_t> ani = animateSlideAni();
        writeHostFile("slide.ani", std::string(ani.begin(), ani.end()));
        ANM_getSystem()->frameTime = 1.0f / 30.0f;
        SCRIPT::Init();
        ANIMATE_register(nullptr);
        recordScriptCommands(&ran_);
    }
    void TearDown() override {
        GAME_setCallObserver(nullptr);
        ANIMATE_deleteTable();
        SCRIPT::Shutdown();
        ANM_shutdown();
        FileLayerTest::TearDown();
    }

    // Feeds "[animate <name>]" then its lines, as the level's set-up reader does.
    static ANIMATE_OBJECT* read(const char* name, const std::vector<const char*>& lines) {
        INIFILE_TOKENS* tokens = INIFILE_allocTokens();
        const std::string head = std::string("animate ") + name;
        INIFILE_tokenizeLine(head.c_str(), head.c_str() + head.size(), tokens);
        ANIMATE_sectionHandler(1, tokens);
        for (const char* line : lines) {
            INIFILE_tokenizeLine(line, line + std::strlen(line), tokens);
            ANIMATE_sectionHandler(0, tokens);
        }
        INIFILE_freeTokens(tokens);
        return ANIMATE_find(STRING_hashNoCase(0, name));
    }

    static float boneX(const ANIMATE_OBJECT* object) {
        MATRIX m;
        ANM_getBoneMatrix(object->skeleton, 0, &m);
        return m.m[3][0];
    }

    std::vector<std::string> takeRan() { return std::exchange(ran_, {}); }

    std::vector<std::string> ran_;
};

TEST_F(AnimatedObjects, ASectionMakesAnInactiveObjectThatEnableStarts) {
    ANIMATE_OBJECT* idle = read("idle", {"file slide.ani", "bone 0 box", "pivot hinge"});
    ANIMATE_OBJECT* running =
        read("running", {"file slide.ani", "looped yes", "traverse_cells yes", "enable yes", "enable no"});
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(idle->flags, 0u);
    EXPECT_EQ(idle->boundCount, 1);
    EXPECT_EQ(idle->boundNames[0], STRING_hashNoCase(0, "box"));
    EXPECT_EQ(idle->pivot, STRING_hashNoCase(0, "hinge"));
    EXPECT_FLOAT_EQ(idle->speed, 1.0f);
    // "enable no" after "enable yes" does not stop it: only scripts do.
    EXPECT_EQ(running->flags, ANIMATE_ACTIVE | ANIMATE_LOOPED | ANIMATE_TRAVERSE_CELLS);
    const ANIMATE_TABLE* table = ANIMATE_getTable();
    EXPECT_EQ(table->active, running);
    EXPECT_EQ(table->inactive, idle);
    EXPECT_EQ(idle->next, nullptr);

    ANIMATE_updateAll();
    EXPECT_EQ(idle->controller, nullptr) << "an inactive object is not set up";
    ASSERT_NE(running->controller, nullptr);
    EXPECT_FLOAT_EQ(running->controller->GetTime(), 1.0f);
    EXPECT_NEAR(boneX(running), 1.0f, 1e-4f);
    EXPECT_NE(running->flags & ANIMATE_UPDATED, 0u);
}

// Events fire when the time passes them in a step: t0 < e <= t1; a loop wrap fires nothing.
TEST_F(AnimatedObjects, AnEventAtTheStartOfAStepDoesNotFireAndOneAtItsEndDoes) {
    ANIMATE_OBJECT* object = read("events", {"file slide.ani", "looped yes", "enable yes", "frame 0 note at_zero",
                                             "frame 2 note at_two", "frame 3 note at_three"});
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->eventCount, 3);
    ANM_getSystem()->frameTime = 2.0f / 30.0f;
    ANIMATE_updateAll();
    EXPECT_EQ(takeRan(), std::vector<std::string>{"at_two"});
    ANIMATE_updateAll();
    EXPECT_EQ(takeRan(), std::vector<std::string>{"at_three"});
    // Round the loop: from 28 to 0 nothing fires, not even the event at 0.
    object->controller->SetTime(28.0f);
    ANIMATE_updateAll();
    EXPECT_LT(object->controller->GetTime(), 28.0f);
    EXPECT_TRUE(takeRan().empty());
}

TEST_F(AnimatedObjects, TwoFrameLinesWithOneTimeGiveOneTimeAndTwoCommands) {
    ANIMATE_OBJECT* object =
        read("twice", {"file slide.ani", "enable yes", "frame 1.5 note first", "frame 1.5 note second"});
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->eventCount, 1);
    // The list is keyed by the object's table index and the time in hundredths.
    EXPECT_EQ(ANIMATE_eventKey(object, 1.5f), STRING_hashNoCase(0, "00000000:00000096"));
    const SCRIPT_LIST* list = SCRIPT::FindList(ANIMATE_eventKey(object, 1.5f));
    ASSERT_NE(list, nullptr);
    int commands = 0;
    for (const SCRIPT_COMMAND* c = list->first; c != nullptr; c = c->next) ++commands;
    EXPECT_EQ(commands, 2);
    ANIMATE_updateAll();
    ANIMATE_updateAll();
    std::vector<std::string> ran = takeRan();
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST_F(AnimatedObjects, AHeldFrameShowsForOneUpdateAndTheObjectIsInactiveAgain) {
    ANIMATE_OBJECT* object = read("held", {"file slide.ani", "frame 12 note passed"});
    ANIMATE_holdFrame(object, 12.0f);
    EXPECT_NE(object->flags & ANIMATE_ACTIVE, 0u);
    ANIMATE_updateAll();
    EXPECT_NEAR(boneX(object), 12.0f, 1e-4f);
    EXPECT_EQ(object->flags & (ANIMATE_ACTIVE | ANIMATE_HOLD_ONE_FRAME), 0u);
    EXPECT_EQ(ANIMATE_getTable()->active, nullptr);
    EXPECT_TRUE(takeRan().empty()) << "holding a frame passes no time";
    ANIMATE_updateAll();
    EXPECT_FLOAT_EQ(object->controller->GetTime(), 12.0f);

    // Continue plays on from the held time; start plays from the first frame.
    ANIMATE_command(ANIMATE_COMMAND_CONTINUE, object);
    ANIMATE_setSpeed(object, 2.0f);
    ANIMATE_updateAll();
    EXPECT_FLOAT_EQ(object->controller->GetTime(), 14.0f);
    ANIMATE_command(ANIMATE_COMMAND_START, object);
    EXPECT_FLOAT_EQ(object->controller->GetTime(), 0.0f);
    ANIMATE_updateAll();
    EXPECT_NEAR(boneX(object), 2.0f, 1e-4f);
    for (const int32_t stop : {ANIMATE_COMMAND_STOP, ANIMATE_COMMAND_STOP_TOO}) {
        ANIMATE_command(ANIMATE_COMMAND_CONTINUE, object);
        ANIMATE_command(stop, object);
        EXPECT_EQ(object->flags & ANIMATE_ACTIVE, 0u) << stop;
    }
}

// A non-looped animation stays on its last frame, and its last event fires once.
TEST_F(AnimatedObjects, APlayedOutAnimationStaysOnItsLastFrame) {
    ANIMATE_OBJECT* object = read("once", {"file slide.ani", "enable yes", "frame 29 note end"});
    ANM_getSystem()->frameTime = 10.0f / 30.0f;
    for (int i = 0; i < 6; ++i) ANIMATE_updateAll();
    EXPECT_FLOAT_EQ(object->controller->GetTime(), 29.0f);
    EXPECT_NEAR(boneX(object), 29.0f, 1e-4f);
    EXPECT_EQ(takeRan(), std::vector<std::string>{"end"});
}

TEST_F(AnimatedObjects, AnObjectWithoutAUsableAnimationIsSkipped) {
    writeHostFile("broken.ani", "not an animation");
    testing::internal::CaptureStderr();
    ANIMATE_OBJECT* missing = read("missing", {"file nowhere.ani", "enable yes"});
    ANIMATE_OBJECT* broken = read("broken", {"file broken.ani", "enable yes"});
    ANIMATE_OBJECT* none = read("none", {"enable yes"});
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("nowhere.ani"), std::string::npos) << output;
    ANIMATE_updateAll();
    ANIMATE_holdFrame(none, 3.0f);
    ANIMATE_command(ANIMATE_COMMAND_START, broken);
    ANIMATE_updateAll();
    for (const ANIMATE_OBJECT* object : {missing, broken, none}) {
        EXPECT_EQ(object->controller, nullptr);
        EXPECT_EQ(object->flags & ANIMATE_UPDATED, 0u);
    }
}

// An event time the animation's clock cannot reach, or whose hundredths have no int or no float
// of their own, is refused with a line naming where it stands; no command list is made for it.
TEST_F(AnimatedObjects, AFrameTimeThatCannotBeAFrameIsRefusedWithItsLine) {
    struct Case {
        const char* time;
        bool taken;
    };
    const Case cases[] = {{"0", true},          {"29.5", true},  {"167772", true},    {"1e10", false},
                          {"-30000000", false}, {"nan", false},  {"20000000", false}, {"-1", false},
                          {"1e39", false},      {"soon", false}, {"167773", false}};
    for (const Case& c : cases) {
        const std::string line = std::string("frame ") + c.time + " note cargo_in_hall";
        testing::internal::CaptureStderr();
        ANIMATE_OBJECT* object = read("cargo_run", {"file slide.ani", line.c_str()});
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(object, nullptr) << line;
        if (c.taken) {
            EXPECT_EQ(object->eventCount, 1) << line;
            EXPECT_EQ(said, "") << line;
        } else {
            EXPECT_EQ(object->eventCount, 0) << line;
            EXPECT_EQ(said, "animate: a set-up file: frame " + std::string(c.time) +
                                " is not a frame of 0 to 167772; the line is refused\n")
                << line;
        }
        ANIMATE_deleteTable();
    }
}

// The fixed tables: a ninth "bone" line, a ninth frame time (with its command) and a thirteenth
// object are left out with a message.
TEST_F(AnimatedObjects, LinesBeyondTheFixedTablesAreIgnoredWithAMessage) {
    std::vector<const char*> lines = {"file slide.ani"};
    static const char* const kBones[] = {"bone 0 b0", "bone 0 b1", "bone 0 b2", "bone 0 b3", "bone 0 b4",
                                         "bone 0 b5", "bone 0 b6", "bone 0 b7", "bone 0 b8"};
    static const char* const kFrames[] = {
        "frame 1 note f1", "frame 2 note f2", "frame 3 note f3", "frame 4 note f4", "frame 5 note f5",
        "frame 6 note f6", "frame 7 note f7", "frame 8 note f8", "frame 9 note f9", "frame 8 note f8_again"};
    lines.insert(lines.end(), std::begin(kBones), std::end(kBones));
    lines.insert(lines.end(), std::begin(kFrames), std::end(kFrames));
    testing::internal::CaptureStderr();
    ANIMATE_OBJECT* full = read("full", lines);
    for (int i = 1; i < ANIMATE_MAX_OBJECTS + 1; ++i) read(("extra" + std::to_string(i)).c_str(), {"enable yes"});
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(full->boundCount, ANIMATE_MAX_BOUND);
    EXPECT_EQ(full->boundNames[ANIMATE_MAX_BOUND - 1], STRING_hashNoCase(0, "b7"));
    EXPECT_EQ(full->eventCount, ANIMATE_MAX_EVENTS);
    EXPECT_EQ(SCRIPT::FindList(ANIMATE_eventKey(full, 9.0f)), nullptr);
    EXPECT_EQ(ANIMATE_getTable()->count, ANIMATE_MAX_OBJECTS);
    EXPECT_EQ(ANIMATE_find(STRING_hashNoCase(0, "extra12")), nullptr);
    for (const char* what : {"\"bone\" lines", "frame times", "objects"}) {
        EXPECT_NE(output.find(what), std::string::npos) << what << "\n" << output;
    }

    ANIMATE_command(ANIMATE_COMMAND_START, full);
    ANM_getSystem()->frameTime = 10.0f / 30.0f;
    ANIMATE_update(full);
    std::vector<std::string> ran = takeRan();
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f8_again"}));
}

}  // namespace
