// Named timers read from generated timers files: the countdown, stopping, the start
// conditions on an NPC, shared names and what the reader takes from each key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/text/name_hash.h"
#include "game/characters/character.h"
#include "game/entities/entity_manager.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_state.h"
#include "game/objectives/objective.h"
#include "game/script/script.h"
#include "game/script/script_fixture.h"
#include "game/script/timer.h"
#include "lib/script_writer.h"

namespace {

class Timers : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        NPCS_init();
    }
    void TearDown() override {
        TIMER::Unload();
        NPCS_free();
        ScriptFixture::TearDown();
    }

    static void load(const std::vector<tools::TimerSection>& timers) {
        const std::string text = tools::writeTimersFile(timers);
        TIMER::LoadText(text.c_str(), static_cast<uint32_t>(text.size()));
    }
    static tools::TimerSection timer(const char* name, const char* note) {
        return {.name = name, .outcomes = {tools::scriptNoteLine(note)}};
    }
    // The number of updates of dt until the timer's list runs (0 when it never does in 20).
    int updatesUntilFired(TIMER_RECORD* timer, float dt) {
        for (int n = 1; n <= 20; ++n) {
            TIMER::Update(timer, dt);
            if (!takeRan().empty()) return n;
        }
        return 0;
    }
    static CHARACTER* npc(const char* name) {
        return ENTITY_MANAGER_new<CHARACTER>(ENTITY_MANAGER::Find(NPCS_MANAGER_NAME), name);
    }
};

TEST_F(Timers, AStartedTimerCountsDownFromTheNextUpdateAndExpiresAtZero) {
    tools::TimerSection alarm = timer("alarm", "alarm rang");
    alarm.hasTime = true;
    alarm.time = 2.0f;
    load({alarm, timer("quick", "quick rang")});
    TIMER_RECORD* first = TIMER::FindByName("alarm");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->flags, 0u);  // idle and not armed: updates do nothing
    EXPECT_EQ(updatesUntilFired(first, 0.5f), 0);

    TIMER::Start(first, 1);
    EXPECT_EQ(updatesUntilFired(first, 0.5f), 4);  // 1.5, 1.0, 0.5, then 0.0 counts as expired
    EXPECT_EQ(first->flags, TIMER_FLAG_ARMED | TIMER_FLAG_FINISHED);
    TIMER::Start(first, 1);  // a fired timer never runs again
    EXPECT_EQ(updatesUntilFired(first, 0.5f), 0);

    // No time key: -1.0, gone on the first running update.
    TIMER_RECORD* quick = TIMER::FindByName("QUICK");
    EXPECT_EQ(quick->time, -1.0f);
    TIMER::Start(quick, 1);
    EXPECT_EQ(updatesUntilFired(quick, 0.01f), 1);
}

TEST_F(Timers, AStoppedTimerNeverRunsItsListAndADisarmedOneFreezes) {
    tools::TimerSection stopped = timer("stopped", "stopped");
    stopped.hasTime = true;
    stopped.time = 1.0f;
    stopped.run = 1;
    tools::TimerSection frozen = stopped;
    frozen.name = "frozen";
    frozen.outcomes = {tools::scriptNoteLine("frozen")};
    load({stopped, frozen});
    TIMER_RECORD* a = TIMER::FindByName("stopped");
    TIMER::Update(a, 0.5f);
    TIMER::Start(a, 0);
    EXPECT_NE(a->flags & TIMER_FLAG_FINISHED, 0u);
    TIMER::Start(a, 1);
    EXPECT_EQ(updatesUntilFired(a, 0.5f), 0);

    TIMER_RECORD* b = TIMER::FindByName("frozen");
    TIMER::Update(b, 0.5f);
    b->flags &= ~TIMER_FLAG_ARMED;
    for (int i = 0; i < 5; ++i) TIMER::Update(b, 0.5f);
    EXPECT_EQ(b->time, 0.5f);
    b->flags |= TIMER_FLAG_ARMED;
    EXPECT_EQ(updatesUntilFired(b, 0.5f), 1);
}

TEST_F(Timers, StartConditionsWatchTheirNpcAndStartTheCountdownTheFrameAfter) {
    struct Case {
        int condition;
        const char* state;
        void (*hold)(CHARACTER*);
    };
    // Condition 3 (the NPC speaks) needs a playing voice: the voice timers' tests hold it.
    const Case cases[] = {
        {1, "", [](CHARACTER* c) { c->characterFlags |= CHARACTER_FLAG_ACTIVE; }},
        {2, "state_flee", [](CHARACTER* c) { NPC_enterState(&c->brain, NPC_STATE_FLEE, nullptr); }},
    };
    for (const Case& c : cases) {
        tools::TimerSection watch = timer("watch", "watched");
        watch.armed = 1;
        watch.condition = c.condition;
        watch.state = c.state;
        watch.npc = "guard";
        load({watch});
        TIMER_RECORD* t = TIMER::FindByName("watch");
        ASSERT_EQ(t->condition, c.condition);
        // No NPC of that name yet: the condition does not hold.
        TIMER::Update(t, 0.1f);
        EXPECT_EQ(t->flags & TIMER_FLAG_RUNNING, 0u) << c.condition;

        CHARACTER* guard = npc("guard");
        NPC_initBrainEmpty(&guard->brain, guard);
        NPC_enterState(&guard->brain, NPC_STATE_COWER, nullptr);
        TIMER::Update(t, 0.1f);
        EXPECT_EQ(t->flags & TIMER_FLAG_RUNNING, 0u) << c.condition;
        c.hold(guard);
        TIMER::Update(t, 0.1f);
        EXPECT_NE(t->flags & TIMER_FLAG_RUNNING, 0u) << c.condition;
        EXPECT_TRUE(takeRan().empty()) << c.condition;
        TIMER::Update(t, 0.1f);  // time -1.0: fires on its first running update
        EXPECT_EQ(takeRan(), std::vector<std::string>{"watched"}) << c.condition;
        EXPECT_NE(guard->brain.aiFlags & TIMER_NPC_FIRED_FLAG, 0u) << c.condition;
        guard->Delete(1);
    }
}

TEST_F(Timers, ConditionFourWithoutAVoiceStartsAtOnceAndAStartCommandClearsTheCondition) {
    tools::TimerSection after = timer("after", "after");
    after.armed = 1;
    after.condition = 4;
    tools::TimerSection waiting = after;
    waiting.name = "waiting";
    waiting.condition = 2;
    waiting.npc = "nobody";
    load({after, waiting});
    TIMER_RECORD* a = TIMER::FindByName("after");
    TIMER::Update(a, 0.1f);
    EXPECT_NE(a->flags & TIMER_FLAG_RUNNING, 0u);

    TIMER_RECORD* w = TIMER::FindByName("waiting");
    TIMER::Start(w, 1);
    EXPECT_EQ(w->condition, TIMER_START_NONE);
    EXPECT_EQ(updatesUntilFired(w, 0.1f), 1);
}

TEST_F(Timers, TheReaderTakesEachKeyAndIgnoresWhatItDoesNotKnow) {
    const std::string text =
        "run yes\n"  // before the first section: ignored
        "[timer first]\n"
        "time 2.5\nrun no\nstate state_patrol\ncondition speaking\nnpc Guard_1\ncolour red\n"
        "[timer second]\n"
        "run yes\narmed off\ncondition sometimes\n"
        "[lonely]\n"
        "armed yes\n";
    TIMER::LoadText(text.c_str(), static_cast<uint32_t>(text.size()));
    ASSERT_EQ(TIMER::Count(), 3);
    const TIMER_RECORD* first = TIMER::At(0);
    EXPECT_EQ(first->nameId, NAMEID("$TIM_first"));
    EXPECT_EQ(first->time, 2.5f);
    EXPECT_EQ(first->flags, TIMER_FLAG_ARMED);
    EXPECT_EQ(first->npcState, NPCSTATE_fromName("state_patrol"));
    EXPECT_EQ(first->condition, TIMER_START_NPC_SPEECH);
    EXPECT_EQ(first->entityId, NAMEID("guard_1"));
    EXPECT_EQ(first->voice, -1);
    const TIMER_RECORD* second = TIMER::At(1);
    EXPECT_EQ(second->flags, TIMER_FLAG_RUNNING);
    EXPECT_EQ(second->condition, TIMER_START_UNKNOWN);
    // A head of one word names the timer "$TIM_" alone.
    EXPECT_EQ(TIMER::At(2)->nameId, NAMEID("$TIM_"));
    EXPECT_EQ(TIMER::At(2)->flags, TIMER_FLAG_ARMED);
}

TEST_F(Timers, TwoSectionsOfOneNameMakeTwoRecordsThatShareOneList) {
    load({timer("twice", "first"), timer("twice", "second")});
    ASSERT_EQ(TIMER::Count(), 2);
    EXPECT_EQ(TIMER::FindByName("twice"), TIMER::At(0));
    SCRIPT::RunList(SCRIPT::FindList(TIMER::At(1)->nameId));
    EXPECT_EQ(takeRan(), (std::vector<std::string>{"second", "first"}));
}

TEST_F(Timers, AnOverlongNameIsRefusedWithItsLineAndTheOthersLoad) {
    const std::string name(TIMER_NAME_MAX - 4, 'n');  // "$TIM_" makes it 256
    const std::string text = "[timer ok]\noutcome note ok\n\n[timer " + name + "]\noutcome note cut\n";
    testing::internal::CaptureStderr();
    TIMER::LoadText(text.c_str(), static_cast<uint32_t>(text.size()));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("timers text:4: timer name of 251 characters refused"), std::string::npos) << said;
    ASSERT_EQ(TIMER::Count(), 2);
    EXPECT_EQ(TIMER::At(1)->nameId, 0u);
    EXPECT_EQ(TIMER::FindByName(name.c_str()), nullptr);
    TIMER_RECORD* ok = TIMER::FindByName("ok");
    TIMER::Start(ok, 1);
    TIMER::UpdateAll(0.1f);
    EXPECT_EQ(takeRan(), std::vector<std::string>{"ok"});

    uint32_t id = 1;
    EXPECT_TRUE(TIMER::MakeName(&id, std::string(TIMER_NAME_MAX - 5, 'm').c_str()));
    EXPECT_FALSE(TIMER::MakeName(&id, name.c_str()));
    EXPECT_EQ(id, 0u);
}

// A time that is no number of seconds from 0 is refused naming the line, and the timer keeps the
// time it had: nan would never run out, and a negative time would ring at once.
TEST_F(Timers, ATimeThatIsNoNumberOfSecondsIsRefusedAndTheTimeStays) {
    struct Case {
        const char* line;
        float time;
    };
    const Case cases[] = {
        {"time 9", 9.0f},  {"time 0", 0.0f},    {"time nan", 4.0f}, {"time 1e39", 4.0f},
        {"time -5", 4.0f}, {"time soon", 4.0f}, {"time", 4.0f},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("[timer t]\ntime 4\n") + c.line + "\n";
        testing::internal::CaptureStderr();
        TIMER::LoadText(text.c_str(), static_cast<uint32_t>(text.size()));
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_EQ(TIMER::Count(), 1) << c.line;
        EXPECT_EQ(TIMER::At(0)->time, c.time) << c.line;
        if (c.time != 4.0f) {
            EXPECT_EQ(said, "") << c.line;
            continue;
        }
        const std::string given = std::string(c.line) == "time" ? "time (no value)" : c.line;
        EXPECT_EQ(said, "TIMER > timers text:3: " + given +
                            " is refused: it takes one number of seconds, 0 or more; it stays 4\n")
            << c.line;
    }
}

// Lines a timer cannot use are said naming the file and line: a word that is no yes or no keeps
// the timer's state, an unknown condition leaves it waiting to be started, an outcome that names
// no command or a timer the level lacks is said, and so are a name given twice and a timer with
// neither time nor condition.
TEST_F(Timers, LinesATimerCannotUseAreSaidNamingTheLine) {
    struct Case {
        const char* line;  // the fourth line, after "[timer t]", "time 4" and "run yes"
        const char* said;  // what stderr holds, each line after "TIMER > timers text:"
        uint32_t flags;    // of timer t
        uint16_t condition;
    };
    constexpr uint32_t kRunning = TIMER_FLAG_RUNNING | TIMER_FLAG_ARMED;
    const Case cases[] = {
        {"run no", "", TIMER_FLAG_ARMED, TIMER_START_NONE},
        {"run maybe", "4: run maybe is refused: it takes yes or no; the timer keeps its state\n", kRunning,
         TIMER_START_NONE},
        {"run", "4: run (no value) is refused: it takes yes or no; the timer keeps its state\n", kRunning,
         TIMER_START_NONE},
        {"armed perhaps", "4: armed perhaps is refused: it takes yes or no; the timer keeps its state\n", kRunning,
         TIMER_START_NONE},
        {"condition awake", "", kRunning, TIMER_START_NPC_AWAKE},
        {"condition nosuch",
         "4: condition nosuch names no start condition (none, awake, npcstate, speaking, voicedone); the timer "
         "waits to be started\n",
         kRunning, TIMER_START_UNKNOWN},
        {"outcome bogus thing", "4: outcome bogus thing names no command; the line is refused\n", kRunning,
         TIMER_START_NONE},
        {"outcome timer t", "", kRunning, TIMER_START_NONE},
        {"outcome timer nosuch", "4: outcome timer 'nosuch' names no timer of the level; the command does nothing\n",
         kRunning, TIMER_START_NONE},
        {"outcome timer enable t nosuch",
         "4: outcome timer 'nosuch' names no timer of the level; the command does nothing\n", kRunning,
         TIMER_START_NONE},
        {"[timer u]\ncondition awake", "", kRunning, TIMER_START_NONE},
        {"[timer u]", "4: the timer gives neither time nor condition; it rings the frame it is started\n", kRunning,
         TIMER_START_NONE},
        {"[timer t]\ntime 1", "4: timer 't' is named a second time (first at line 1); both run one command list\n",
         kRunning, TIMER_START_NONE},
        {"state state_nosuch", "4: state state_nosuch names no state an NPC has; an npcstate condition never holds\n",
         kRunning, TIMER_START_NONE},
        {"state state_defend", "", kRunning, TIMER_START_NONE},
        {"outcome death 99999999999999999999",
         "4: outcome death 99999999999999999999 is refused: it takes die, endlevel, scripted, 0 or a section the "
         "level has; left out\n",
         kRunning, TIMER_START_NONE},
        {"entity nosuchnpc",
         "4: entity is no key of a timer (time, run, armed, state, condition, npc, outcome); the line is passed over\n",
         kRunning, TIMER_START_NONE},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("[timer t]\ntime 4\nrun yes\n") + c.line + "\n";
        testing::internal::CaptureStderr();
        TIMER::LoadText(text.c_str(), static_cast<uint32_t>(text.size()));
        const std::string said = testing::internal::GetCapturedStderr();
        std::string expected;
        for (size_t from = 0; from < std::strlen(c.said);) {
            const size_t end = std::string(c.said).find('\n', from) + 1;
            expected += "TIMER > timers text:" + std::string(c.said).substr(from, end - from);
            from = end;
        }
        EXPECT_EQ(said, expected) << c.line;
        ASSERT_GE(TIMER::Count(), 1) << c.line;
        EXPECT_EQ(TIMER::At(0)->flags, c.flags) << c.line;
        EXPECT_EQ(TIMER::At(0)->condition, c.condition) << c.line;
        EXPECT_EQ(TIMER::At(0)->time, 4.0f) << c.line;
    }
}

// Timers are read before the level's NPCs are made: a timer whose start waits on an NPC the level
// does not have says so once, naming its npc line, when it first looks for it, and keeps waiting;
// one without such a condition says that its ring tells no NPC.
TEST_F(Timers, ATimerWaitingOnAnNpcTheLevelLacksSaysSoOnce) {
    const std::string text =
        "[timer t]\ntime 1\narmed yes\ncondition awake\nnpc nosuchnpc\n[timer u]\ntime 1\narmed yes\nnpc nobody\n";
    TIMER::LoadText(text.c_str(), static_cast<uint32_t>(text.size()));
    testing::internal::CaptureStderr();
    TIMER::UpdateAll(0.1f);
    TIMER::UpdateAll(0.1f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TIMER > timers text:5: npc 'nosuchnpc' is no NPC in the level; the timer waits until one is\n"
              "TIMER > timers text:9: npc 'nobody' is no NPC in the level; no NPC hears the timer ring\n");
    EXPECT_EQ(TIMER::At(0)->flags & TIMER_FLAG_RUNNING, 0u);
    CHARACTER* guard = npc("nosuchnpc");
    guard->characterFlags |= CHARACTER_FLAG_ACTIVE;
    TIMER::UpdateAll(0.1f);
    EXPECT_NE(TIMER::At(0)->flags & TIMER_FLAG_RUNNING, 0u);
}

// Lines before any [timer] have no timer to describe, and a file of other bytes is all such lines:
// each is said, the first few one by one and the rest counted, as every reader says them.
TEST_F(Timers, LinesBeforeAnyTimerAreSaidTheFirstFewThenCounted) {
    const std::string keys = "time 4\nrun yes\n[timer t]\ntime 2\n";
    testing::internal::CaptureStderr();
    TIMER::LoadText(keys.c_str(), static_cast<uint32_t>(keys.size()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TIMER > timers text:1: 'time' stands before any section; the line is passed over\n"
              "TIMER > timers text:2: 'run' stands before any section; the line is passed over\n");
    ASSERT_EQ(TIMER::Count(), 1);
    EXPECT_EQ(TIMER::At(0)->time, 2.0f);

    std::string bytes;
    for (int line = 0; line < 11; ++line) bytes += std::string("\x89PNG\xff\xfe\n", 7);
    testing::internal::CaptureStderr();
    TIMER::LoadText(bytes.c_str(), static_cast<uint32_t>(bytes.size()));
    std::string expected;
    for (int line = 1; line <= 8; ++line) {
        expected += "TIMER > timers text:" + std::to_string(line) +
                    ": '?PNG?"
                    "?' stands before any section; the line is passed over\n";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + "TIMER > timers text: 3 more lines are passed over\n");
    EXPECT_EQ(TIMER::Count(), 0);
}

// The level's command memory is one block: once it is full, every later outcome is left out.
// That is said once, where the first left out stands, with how many were; no outcome is called
// a line that names no command, and every one kept runs.
TEST_F(Timers, AFullCommandMemoryIsSaidOnceWithTheOutcomesLeftOut) {
    std::vector<tools::TimerSection> timers;
    for (int i = 0; i < 2000; ++i) {
        tools::TimerSection t = timer(("t" + std::to_string(i)).c_str(), "rang");
        t.hasTime = true;
        t.time = 1.0f;
        timers.push_back(t);
    }
    const std::string text = tools::writeTimersFile(timers);
    testing::internal::CaptureStderr();
    TIMER::LoadText(text.c_str(), static_cast<uint32_t>(text.size()));
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(TIMER::Count(), 2000);
    int kept = 0;
    while (kept < 2000) {
        const SCRIPT_LIST* list = SCRIPT::FindList(TIMER::At(kept)->nameId);
        if (list == nullptr || list->first == nullptr) break;
        ++kept;
    }
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, 2000);
    for (int i = kept; i < 2000; ++i) {
        const SCRIPT_LIST* list = SCRIPT::FindList(TIMER::At(i)->nameId);
        EXPECT_TRUE(list == nullptr || list->first == nullptr) << i;
    }
    // The first left out: the outcome line of the first timer that kept none.
    const size_t at = text.find("[timer t" + std::to_string(kept) + "]");
    ASSERT_NE(at, std::string::npos);
    const size_t outcome = text.find("outcome", at);
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(outcome), '\n');
    EXPECT_EQ(said, "TIMER > timers text:" + std::to_string(line) +
                        ": the level's command memory (32768 bytes) is full; " + std::to_string(2000 - kept) +
                        " outcomes from this line on are left out\n");
    TIMER_RECORD* last = TIMER::At(kept - 1);
    TIMER::Start(last, 1);
    TIMER::UpdateAll(1.5f);
    TIMER::UpdateAll(0.1f);
    EXPECT_EQ(takeRan(), std::vector<std::string>{"rang"});
}

// Objectives are read before the timers: a timer one of their outcomes names is looked for once
// the timers file has been read, and the objective's file and line are said when it is missing.
TEST_F(Timers, AnObjectiveOutcomeOnATimerTheLevelLacksIsSaidWhenTheTimersAreRead) {
    const std::string objectives = "[objective goal]\noutcome timer alarm\noutcome timer nosuch\n";
    testing::internal::CaptureStderr();
    OBJECTIVE_loadText(objectives.c_str(), static_cast<uint32_t>(objectives.size()));
    tools::TimerSection alarm = timer("alarm", "rang");
    alarm.hasTime = true;
    alarm.time = 1.0f;
    load({alarm});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TIMER > objective text:3: outcome timer 'nosuch' names no timer of the level; the command does "
              "nothing\n");
    OBJECTIVE_freeAll();
    // Said once: a later read of the timers says nothing more.
    testing::internal::CaptureStderr();
    load({});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Timers, UnloadingDestroysTheListsCommandsAndForgetsTheTable) {
    load({timer("gone", "gone")});
    const uint32_t id = TIMER::At(0)->nameId;
    TIMER::Unload();
    EXPECT_EQ(TIMER::Count(), 0);
    EXPECT_EQ(TIMER::FindByName("gone"), nullptr);
    SCRIPT::RunList(SCRIPT::FindList(id));
    EXPECT_TRUE(takeRan().empty());
}

}  // namespace
