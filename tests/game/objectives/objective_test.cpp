// Objectives: definition files, the condition types against the level's state,
// latching, "any" objectives, sections and the command lists they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/system/debug.h"
#include "game/objectives/objectives_fixture.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// single covers the common case, one objective with one condition line; other tests describe
// theirs in full or pass raw text. OBJECTIVE_update checks the active objectives and runs the
// outcomes of those completed, which takeRan then hands over and forgets. OBJECTIVE_check only
// answers for one objective, and the tests use it where outcomes do not matter.
class Objectives : public ObjectivesFixture {
protected:
    // One active objective "goal" of one condition line; its state after one check.
    static OBJECTIVE* single(const Pairs& pairs, bool any = false) {
        tools::ObjectiveDefinition goal;
        goal.name = "goal";
        // All pairs go on one type line, because a later line would replace an earlier one.
        goal.conditionLines = {pairs};
        goal.any = any;
        load({goal});
        return OBJECTIVE_find("goal");
    }
};

TEST_F(Objectives, AnyObjectiveCompletesOnEitherConditionAndRunsItsOutcomesOnce) {
    tools::ObjectiveDefinition escape;
    escape.name = "escape";
    escape.any = true;
    escape.conditionLines = {{{"kills", "gang"}, {"trigger", "gate"}}};
    escape.outcomes = {"note print escaped", "note music stop"};
    load({escape});
    // The gang needs a member and the gate must exist: a missing group counts as wiped out and a
    // missing trigger as fired, so either would complete the objective at once.
    member("gang", "thug");
    TRIGGER* gate = trigger("gate");

    OBJECTIVE_update();
    EXPECT_TRUE(takeRan().empty());
    OBJECTIVE* objective = OBJECTIVE_find("escape");
    ASSERT_NE(objective, nullptr);
    EXPECT_EQ(objective->flags, OBJECTIVE_FLAG_ACTIVE | OBJECTIVE_FLAG_ANY);

    gate->state |= TRIGGER_STATE_FIRED;
    OBJECTIVE_update();
    // Outcomes go to the head of the list: the last line runs first.
    EXPECT_EQ(takeRan(), (std::vector<std::string>{"music stop", "print escaped"}));
    // Completing clears the active flag, which is why the update below runs nothing again.
    EXPECT_EQ(objective->flags & OBJECTIVE_FLAG_ACTIVE, 0u);
    EXPECT_EQ(objective->conditions[0].state, 0u);
    EXPECT_EQ(objective->conditions[1].state, OBJECTIVE_CONDITION_MET);
    OBJECTIVE_update();
    EXPECT_TRUE(takeRan().empty());
}

TEST_F(Objectives, AConditionMetOnceStaysMetWhenTheStateReverts) {
    tools::ObjectiveDefinition hold;
    hold.name = "hold";
    // Without any, both conditions have to be met, though not at the same moment.
    hold.conditionLines = {{{"kills", "gang"}, {"trigger", "gate"}}};
    hold.outcomes = {"note done"};
    load({hold});
    CHARACTER* thug = member("gang", "thug");
    TRIGGER* gate = trigger("gate");

    ENTITY_GROUP::Leave(&thug->group);
    OBJECTIVE_update();  // the gang is wiped out; the gate still shut
    EXPECT_TRUE(takeRan().empty());
    // If the next check read the group afresh, the returned thug would undo the condition; the met
    // state is kept instead, so the gate is all that is missing.
    ENTITY_GROUP::SetAndJoin(&thug->group, thug, NAMEID("gang"));  // back again
    gate->state |= TRIGGER_STATE_FIRED;
    OBJECTIVE_update();
    EXPECT_EQ(takeRan(), std::vector<std::string>{"done"});
}

TEST_F(Objectives, ConditionTypesReadTheirTargetsAtCheckTime) {
    // One row per situation: several pairs in a row must all be met, and a null arrange leaves the
    // level as the fixture sets it up.
    struct Case {
        const char* what;
        Pairs pairs;
        std::function<void(Objectives*)> arrange;
        bool met;
    };
    const std::vector<Case> kCases = {
        {"a group that does not exist", {{"kills", "nobody"}}, nullptr, true},
        {"a group with a member", {{"kills", "gang"}}, [](Objectives* t) { t->member("gang", "a"); }, false},
        {"two of three gone from a group",
         {{"kills_2", "gang"}},
         [](Objectives* t) {
             // A group counts its losses: three joined and two left, which reaches the 2 of
             // kills_2 though one member still stands.
             t->member("gang", "a");
             ENTITY_GROUP::Leave(&t->member("gang", "b")->group);
             ENTITY_GROUP::Leave(&t->member("gang", "c")->group);
         },
         true},
        {"one of three gone from a group",
         {{"kills_2", "gang"}},
         [](Objectives* t) {
             t->member("gang", "a");
             t->member("gang", "b");
             ENTITY_GROUP::Leave(&t->member("gang", "c")->group);
         },
         false},
        {"an NPC above the health line",
         {{"healthbelow_50", "boss"}},
         [](Objectives* t) {
             CHARACTER* boss = t->npc("boss");
             // The NPC is made active because one left as npc makes it meets the condition, as a
             // row below shows; then 60 would prove nothing about the line at 50.
             boss->characterFlags = CHARACTER_FLAG_ACTIVE;
             boss->health = 60.0f;
         },
         false},
        {"an NPC below the health line",
         {{"healthbelow_50", "boss"}},
         [](Objectives* t) {
             CHARACTER* boss = t->npc("boss");
             boss->characterFlags = CHARACTER_FLAG_ACTIVE;
             boss->health = 49.0f;
         },
         true},
        {"an NPC not yet active", {{"healthbelow_50", "boss"}}, [](Objectives* t) { t->npc("boss"); }, true},
        {"a car in working order", {{"vehicle_finish", "van"}}, [](Objectives* t) { t->car("van"); }, false},
        {"a finished car", {{"vehicle_finish", "van"}}, [](Objectives* t) { t->car("van")->arrived = 1; }, true},
        {"furniture that never existed", {{"destroys", "crate"}}, nullptr, false},
        {"standing furniture", {{"destroys", "crate"}}, [](Objectives* t) { t->furniture("crate"); }, false},
        {"destroyed furniture",
         {{"destroys", "crate"}},
         [](Objectives* t) { t->furniture("crate")->flags |= ENTITY_FLAG_DESTROYED; },
         true},
        {"furniture damaged enough",
         {{"damaged_40", "crate"}},
         [](Objectives* t) { t->furniture("crate")->damage = 40.0f; },
         true},
        {"furniture damaged too little",
         {{"damaged_40", "crate"}},
         [](Objectives* t) { t->furniture("crate")->damage = 39.0f; },
         false},
        {"a damaged car", {{"damaged_40", "van"}}, [](Objectives* t) { t->car("van")->damage = 75.0f; }, true},
        {"damage to nothing ever seen", {{"damaged_40", "van"}}, nullptr, false},
        {"a trigger not yet fired", {{"trigger", "gate"}}, [](Objectives* t) { t->trigger("gate"); }, false},
        {"a missing trigger", {{"trigger", "gate"}}, nullptr, true},
        {"a missing generator", {{"expired", "spawner"}}, nullptr, true},
        {"external", {{"external", "anything"}}, nullptr, true},
        {"a player event raised", {{"player", "fires"}}, [](Objectives*) { OBJECTIVE_raiseEvent(1); }, true},
        {"another player event raised",
         {{"player", "pickupammo"}},
         [](Objectives*) { OBJECTIVE_raiseEvent(OBJECTIVE_EVENT_FIRES); },
         false},
        {"an unarmed player", {{"player", "unarmed"}}, [](Objectives*) { playertest::makePlayer1(); }, true},
        {"no player is not unarmed", {{"player", "unarmed"}}, nullptr, false},
        {"a player in cover",
         {{"player", "cover"}},
         [](Objectives*) {
             PLAYER* player = playertest::makePlayer1();
             // Both cover rows set the same state, so the state alone does not decide: the cover
             // flags count too. Here the bits from 21 up hold 9, in the next row 8.
             player->stateWord = PLAYER_STATE_COVER;
             player->coverFlags = (9u << 21) | 0x1fu;
         },
         true},
        {"a player in the wrong cover",
         {{"player", "cover"}},
         [](Objectives*) {
             PLAYER* player = playertest::makePlayer1();
             player->stateWord = PLAYER_STATE_COVER;
             player->coverFlags = 8u << 21;
         },
         false},
        {"an unknown player event", {{"player", "juggles"}}, nullptr, true},
        {"portals and cells that do not exist",
         {{"portal_open", "door"}, {"portal_closed", "door"}, {"destroyed_3", "hall"}},
         nullptr,
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        OBJECTIVE_freeAll();
        // Each row gets a level of its own, or a crate or group from one row would answer for the
        // next. Torn down first and set up again, the fixture stays balanced with the pair of
        // calls the test framework makes around the whole test.
        TearDown();
        SetUp();
        // Arranged once the objective is read: it reads its targets when it checks, and a player
        // event raised before the objectives were read is no event of theirs.
        OBJECTIVE* goal = single(c.pairs);
        ASSERT_NE(goal, nullptr);
        // Calling an empty std::function throws, so rows without an arrangement are passed over.
        if (c.arrange) c.arrange(this);
        EXPECT_EQ(OBJECTIVE_check(goal), c.met);
    }
}

TEST_F(Objectives, FurnitureMustBeSeenBeforeItsDisappearanceCounts) {
    // With any set, one met condition would be enough, so a false answer shows that neither is
    // met.
    OBJECTIVE* goal = single({{"destroys", "crate"}, {"damaged_10", "barrel"}}, true);
    EXPECT_FALSE(OBJECTIVE_check(goal));
    FURNITURE* crate = furniture("crate");
    // This check is a needed step: it is the check that notes the crate as seen, and without it
    // the removal below would count for nothing.
    EXPECT_FALSE(OBJECTIVE_check(goal));
    EXPECT_EQ(goal->conditions[0].state, OBJECTIVE_CONDITION_SEEN);
    crate->Delete(1);
    EXPECT_TRUE(OBJECTIVE_check(goal));
    // Seen and now missing counts as destroyed. The barrel never existed, so its condition has
    // neither bit.
    EXPECT_EQ(goal->conditions[0].state, OBJECTIVE_CONDITION_SEEN | OBJECTIVE_CONDITION_MET);
    EXPECT_EQ(goal->conditions[1].state, 0u);
}

TEST_F(Objectives, ValuesComeFromTheTypeTokens) {
    OBJECTIVE* goal = single(
        {{"kills_35", "a"}, {"healthbelow_25.5", "b"}, {"damaged_7", "c"}, {"destroyed_12", "d"}, {"kills", "e"}});
    ASSERT_EQ(goal->conditionCount, 5u);
    const uint32_t codes[] = {2, 3, 6, 12, 0};
    // The number after the underscore becomes the value: healthbelow_25.5 gives 25.5 and
    // destroyed_12 gives 12, but kills_35 gives 3.
    const float values[] = {3.0f, 25.5f, 7.0f, 12.0f, 0.0f};  // "kills_" keeps one character
    for (uint32_t c = 0; c < 5; ++c) {
        EXPECT_EQ(goal->conditions[c].type, codes[c]) << c;
        EXPECT_FLOAT_EQ(goal->conditions[c].value, values[c]) << c;
    }
    EXPECT_EQ(goal->conditions[0].target, NAMEID("a"));
    uint32_t key = 0;
    OBJECTIVE_textId(&key, "goal");
    // The key is the id of the name behind the prefix $OBJ_, and OBJECTIVE_textId makes the same
    // one, so code that knows only the name can reach the objective's list.
    EXPECT_EQ(goal->key, NAMEID("$OBJ_goal"));
    EXPECT_EQ(goal->key, key);
}

TEST_F(Objectives, ALaterConditionLineReplacesAnEarlierOneAndNineConditionsAreRefused) {
    tools::ObjectiveDefinition goal;
    goal.name = "goal";
    Pairs nine;
    for (int c = 0; c < 9; ++c) nine.push_back({"external", "x" + std::to_string(c)});
    // The second line starts the conditions afresh. Were it added to the three kills, the eight
    // places would hold only x0 to x4 after them; instead they hold x0 to x7, and x8 is refused.
    goal.conditionLines = {{{"kills", "first"}, {"kills", "second"}, {"kills", "third"}}, nine};
    testing::internal::CaptureStderr();
    load({goal});
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("objective 'goal': a condition line holds more than 8 conditions"), std::string::npos)
        << warnings;
    OBJECTIVE* objective = OBJECTIVE_find("goal");
    ASSERT_NE(objective, nullptr);
    ASSERT_EQ(objective->conditionCount, 8u);
    EXPECT_EQ(objective->conditions[0].type, uint32_t{OBJECTIVE_EXTERNAL});
    EXPECT_EQ(objective->conditions[7].target, NAMEID("x7"));
}

TEST_F(Objectives, AConditionWithoutATargetIsIgnoredWithAWarning) {
    // Tokens are read in pairs of type and target, so the kills at the end is left with no
    // partner; external x before it stays.
    const std::string text = "[objective goal]\ntype external x kills\n";
    testing::internal::CaptureStderr();
    OBJECTIVE_loadText(text.c_str(), static_cast<uint32_t>(text.size()));
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("OBJECTIVE > objective text, objective 'goal': condition 'kills' names no target"),
              std::string::npos)
        << warnings;
    ASSERT_NE(OBJECTIVE_find("goal"), nullptr);
    EXPECT_EQ(OBJECTIVE_find("goal")->conditionCount, 1u);
}

// A section number no 32-bit whole number holds, or a player condition on no event the player
// has, is refused naming the line and the objective: the objective would wait for ever. So are a
// type line with no condition, a word that is no yes or no (the objective keeps what it had) and
// an outcome that names no command; a name given twice is said.
TEST_F(Objectives, ASectionOrPlayerEventNoLevelHasIsRefusedNamingTheLine) {
    // The trailing fields are what the objective must hold afterwards; flags defaults to active
    // because the text's third line sets it.
    struct Case {
        const char* line;
        const char* said;  // after "objective text line 4, objective 'goal': "; empty when taken
        uint32_t section;
        uint32_t conditions;
        uint32_t flags = OBJECTIVE_FLAG_ACTIVE;
    };
    const Case cases[] = {
        {"section 2", "", 2, 1},
        {"section 99999999999", "section 99999999999 is refused: it takes one whole section number of 0 to 2147483647",
         0, 1},
        {"section -1", "section -1 is refused: it takes one whole section number of 0 to 2147483647", 0, 1},
        {"section two", "section two is refused: it takes one whole section number of 0 to 2147483647", 0, 1},
        {"type player fires", "", 0, 1},
        {"type player dances", "condition 'player dances' names no player event; the line is refused", 0, 1},
        {"type external y player dances", "condition 'player dances' names no player event; the line is refused", 0, 1},
        {"type", "type (no value) is refused; the conditions stay", 0, 1},
        {"active maybe", "active maybe is refused: it takes yes or no; it stays yes", 0, 1},
        {"active", "active (no value) is refused: it takes yes or no; it stays yes", 0, 1},
        {"any_type sometimes", "any_type sometimes is refused: it takes yes or no; it stays no", 0, 1},
        {"any_type yes", "", 0, 1, OBJECTIVE_FLAG_ACTIVE | OBJECTIVE_FLAG_ANY},
        {"outcome note fine", "", 0, 1},
        {"outcome bogus thing", "outcome bogus thing names no command; the line is refused", 0, 1},
        // The second section is the objective found: it has no conditions and is not active.
        {"[objective goal]", "the name is given a second time; both run one command list", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Without this, a goal from the row before would still be in the list, and the name would
        // be reported as given twice.
        OBJECTIVE_freeAll();
        const std::string text = std::string("[objective goal]\ntype external x\nactive yes\n") + c.line + "\n";
        testing::internal::CaptureStderr();
        OBJECTIVE_loadText(text.c_str(), static_cast<uint32_t>(text.size()));
        const std::string said = testing::internal::GetCapturedStderr();
        // Of two objectives with one name the newer is found, which is why the last row expects an
        // empty one.
        const OBJECTIVE* goal = OBJECTIVE_find("goal");
        ASSERT_NE(goal, nullptr) << c.line;
        EXPECT_EQ(goal->section, c.section) << c.line;
        EXPECT_EQ(goal->conditionCount, c.conditions) << c.line;
        EXPECT_EQ(goal->flags, c.flags) << c.line;
        // An accepted line must be silent. The type check below is skipped, since an accepted type
        // line replaces the external condition.
        if (c.said[0] == '\0') {
            EXPECT_EQ(said, "") << c.line;
            continue;
        }
        if (c.conditions > 0) {
            EXPECT_EQ(goal->conditions[0].type, uint32_t{OBJECTIVE_EXTERNAL}) << c.line;
        }
        EXPECT_EQ(said, "OBJECTIVE > objective text line 4, objective 'goal': " + std::string(c.said) + "\n") << c.line;
    }
}

// What the reader passes over is said naming the line, as every reader says it: a key no
// objective has, a head that is no [objective name] (its lines go nowhere), lines before any head,
// and a file of other bytes, its first lines one by one and the rest counted.
TEST_F(Objectives, WhatTheReaderPassesOverIsSaidNamingTheLine) {
    const std::string at = "OBJECTIVE > objective text line ";
    struct Case {
        std::string text;
        std::string said;
    };
    std::string bytes;
    // Nine lines, one more than the reader reports singly: eight messages and a count of 1.
    for (int line = 0; line < 9; ++line) bytes += std::string("\x89PNG\xff\xfe\n", 7);
    std::string bytesSaid;
    for (int line = 1; line <= 8; ++line) {
        // Bytes that are not printable are shown as question marks. The literal is split because
        // two question marks followed by an apostrophe form a trigraph, which older C++ standards
        // turn into another character.
        bytesSaid += at + std::to_string(line) +
                     ": '?PNG?"
                     "?' stands before any section; the line is passed over\n";
    }
    // Every text ends up with a goal of one condition, so the reader must carry on after what it
    // passes over.
    const Case cases[] = {
        {"[objective goal]\ntype external x\ncolour red\n",
         at + "3: objective 'goal': colour is no key of an objective (type, active, any_type, section, outcome); the "
              "line is passed over\n"},
        {"[goal]\noutcome note lost\n[objective goal]\ntype external x\n",
         at + "1: [goal] is no [objective name] section; its lines are passed over\n"},
        {"active yes\n[objective goal]\ntype external x\n",
         at + "1: 'active' stands before any section; the line is passed over\n"},
        {bytes + "[objective goal]\ntype external x\n",
         bytesSaid + "OBJECTIVE > objective text: 1 more lines are passed over\n"},
    };
    for (const Case& c : cases) {
        OBJECTIVE_freeAll();
        testing::internal::CaptureStderr();
        OBJECTIVE_loadText(c.text.c_str(), static_cast<uint32_t>(c.text.size()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.text;
        const OBJECTIVE* goal = OBJECTIVE_find("goal");
        ASSERT_NE(goal, nullptr) << c.text;
        EXPECT_EQ(goal->conditionCount, 1u) << c.text;
        // No row may leave a command list: the outcome under [goal] must not end up with the
        // objective that follows.
        EXPECT_EQ(SCRIPT::FindList(goal->key), nullptr) << c.text;
    }
}

// The level's command memory is one block: once full, every later outcome is left out, which is
// said once where the first stands with how many were, not as lines that name no command.
TEST_F(Objectives, AFullCommandMemoryIsSaidOnceWithTheOutcomesLeftOut) {
    std::vector<tools::ObjectiveDefinition> all;
    // A thousand outcomes are more than the memory takes; the bounds on kept below prove that some
    // were stored and some left out.
    for (int i = 0; i < 1000; ++i) {
        all.push_back({.name = "goal" + std::to_string(i),
                       .conditionLines = {{{"external", "x"}}},
                       .outcomes = {"note reached"}});
    }
    const std::string text = tools::writeObjectivesIni(all);
    testing::internal::CaptureStderr();
    OBJECTIVE_loadText(text.c_str(), static_cast<uint32_t>(text.size()));
    const std::string said = testing::internal::GetCapturedStderr();
    int kept = 0;
    for (int i = 0; i < 1000; ++i) {
        const OBJECTIVE* goal = OBJECTIVE_find(("goal" + std::to_string(i)).c_str());
        ASSERT_NE(goal, nullptr) << i;
        const SCRIPT_LIST* list = SCRIPT::FindList(goal->key);
        // An objective whose outcome was left out is still made, and a list alone would not show
        // that the command was stored, so the first command decides.
        if (list != nullptr && list->first != nullptr) ++kept;
    }
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, 1000);
    // Outcomes are stored in file order until the memory is full, so the count of those kept is
    // also the index of the first left out: with 600 kept, goal0 to goal599 would have theirs and
    // goal600 would not.
    const size_t head = text.find("[objective goal" + std::to_string(kept) + "]");
    ASSERT_NE(head, std::string::npos);
    const size_t outcome = text.find("outcome", head);
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(outcome), '\n');
    EXPECT_EQ(said, "OBJECTIVE > objective text line " + std::to_string(line) +
                        ": the level's command memory (32768 bytes) is full; " + std::to_string(1000 - kept) +
                        " outcomes from this line on are left out\n");
}

TEST_F(Objectives, ObjectivesWithoutConditionsAndInactiveOnes) {
    // With no conditions, needing all of them is met at once, while needing any one of them is
    // not, so only the first runs.
    tools::ObjectiveDefinition all{.name = "all", .outcomes = {"note all"}};
    tools::ObjectiveDefinition any{.name = "any", .any = true, .outcomes = {"note any"}};
    // Its external condition would be met at once, but an inactive objective is not completed.
    tools::ObjectiveDefinition idle{.name = "idle", .conditionLines = {{{"external", "x"}}}, .active = false};
    load({all, any, idle});
    OBJECTIVE_update();
    EXPECT_EQ(takeRan(), std::vector<std::string>{"all"});
    EXPECT_EQ(OBJECTIVE_find("idle")->flags, 0u);
    EXPECT_EQ(OBJECTIVE_find("missing"), nullptr);
    // Newest first.
    EXPECT_EQ(OBJECTIVE_first(), OBJECTIVE_find("idle"));
}

// Running an objective's list by its id needs the objective: a list of that id with no
// objective behind it (a trigger or timer list) is not run.
TEST_F(Objectives, RunListRunsTheListOfAnObjectiveThatExists) {
    // The objective is inactive, yet its list can be run directly; only its existence counts.
    load({{.name = "door", .active = false, .outcomes = {"note opened", "note lit"}}});
    uint32_t id = 0;
    OBJECTIVE_textId(&id, "door");
    OBJECTIVE_runList(id);
    EXPECT_EQ(takeRan(), (std::vector<std::string>{"lit", "opened"}));
    // The stray list holds a command, so an empty result shows that it was not run, not that it
    // had nothing to run.
    SCRIPT::RunCommand(SCRIPT::FindOrCreateList(NAMEID("stray")), "x note stray");
    OBJECTIVE_runList(NAMEID("stray"));
    EXPECT_TRUE(takeRan().empty());
    // Its commands go with the objectives; the list stays until the level's arena goes.
    OBJECTIVE_freeAll();
    SCRIPT::RunList(SCRIPT::FindList(id));
    EXPECT_TRUE(takeRan().empty());
}

TEST_F(Objectives, ASectionObjectiveWaitsForItsSection) {
    tools::ObjectiveDefinition upstairs{
        .name = "upstairs", .conditionLines = {{{"external", "x"}}}, .section = 2, .outcomes = {"note up"}};
    load({upstairs});
    // The external condition is met at once, so the section is all that holds the objective back.
    SECTION::SetCurrent(1, 0, 0);
    OBJECTIVE_update();
    EXPECT_TRUE(takeRan().empty());
    SECTION::SetCurrent(2, 0, 0);
    OBJECTIVE_update();
    EXPECT_EQ(takeRan(), std::vector<std::string>{"up"});
}

TEST_F(Objectives, TheEventWordLastsOneUpdate) {
    OBJECTIVE* goal = single({{"player", "pickuphealth"}});
    goal->flags = 0;  // not checked: the word still clears
    OBJECTIVE_raiseEvent(OBJECTIVE_EVENT_PICKUP_HEALTH);
    EXPECT_EQ(OBJECTIVE_eventWord(), OBJECTIVE_EVENT_PICKUP_HEALTH);
    OBJECTIVE_update();
    EXPECT_EQ(OBJECTIVE_eventWord(), 0u);
    goal->flags = OBJECTIVE_FLAG_ACTIVE;
    // Active again, but the word is already gone, and the condition was not checked while it
    // stood, so nothing was latched.
    EXPECT_FALSE(OBJECTIVE_check(goal));
}

// A word raised before the objectives were read (the last level's last frame, a test before this
// one) is no event of theirs: a fresh objective of that event does not complete on it.
TEST_F(Objectives, AWordRaisedBeforeTheLoadIsNoEventOfTheNewObjectives) {
    OBJECTIVE_raiseEvent(OBJECTIVE_EVENT_PICKUP_HEALTH | OBJECTIVE_EVENT_PICKUP_WEAPON);
    OBJECTIVE* goal = single({{"player", "pickuphealth"}});
    // Loading clears the whole word, not only the bits the new objective asks for.
    EXPECT_EQ(OBJECTIVE_eventWord(), 0u);
    EXPECT_FALSE(OBJECTIVE_check(goal));
}

TEST_F(Objectives, LinesOutsideAnObjectiveAndMissingFilesAddNothing) {
    // Under [notes], the type and outcome lines must reach neither an objective nor a command
    // list, even with a valid objective right after.
    const std::string text = "[notes]\ntype external x\noutcome stray\n[objective kept]\ntype external x\n";
    OBJECTIVE_loadText(text.c_str(), static_cast<uint32_t>(text.size()));
    ASSERT_NE(OBJECTIVE_find("kept"), nullptr);
    EXPECT_EQ(OBJECTIVE_first()->next, nullptr);
    EXPECT_EQ(SCRIPT::CountLists(), 0);
    OBJECTIVE_loadFile("no_such_folder\\objectives.ini");
    EXPECT_EQ(OBJECTIVE_first()->next, nullptr);
}

TEST(ObjectiveDeath, AnUnknownConditionTypeEndsTheProgram) {
    const std::string text = "[objective bad]\ntype explodes crate\n";
    // The load runs in a child process that has to exit with the abort code and print the message,
    // so the test program itself goes on. A condition without a target only warns; an unknown type
    // stops everything.
    EXPECT_EXIT(OBJECTIVE_loadText(text.c_str(), static_cast<uint32_t>(text.size())),
                testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "Unkown objective type explodes");
}

TEST(ObjectiveDeath, TheOldResultKeyEndsTheProgram) {
    const std::string text = "[objective old]\nresult win\n";
    // This key is fatal, although a key no objective knows is otherwise only reported and passed
    // over.
    EXPECT_EXIT(OBJECTIVE_loadText(text.c_str(), static_cast<uint32_t>(text.size())),
                testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "old stylee RESULT cack");
}

}  // namespace
