// Script lines to the calls their commands make: which tokens each kind reads, names looked
// up when the command runs, "-" negation, frames to seconds and the defaults of short lines,
// against services that only write the calls down.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/maths/colour.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/core/game_state.h"
#include "game/entities/entity_group.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_state.h"
#include "game/npc/npc_state_records.h"
#include "game/player/player_fixture.h"
#include "game/script/script.h"
#include "game/script/script_fixture.h"
#include "game/script/script_kinds.h"
#include "game/script/script_services.h"
#include "game/script/script_services_fake.h"
#include "game/script/timer.h"
#include "lib/script_writer.h"

namespace {

// Runs script lines against a fake that writes down the calls it receives as text, such as
// "TriggerFire(gate)". Build parses a line and Run also executes it; both empty the fake's log, so
// the calls made while reading a line never mix with those made while running it.
class ScriptCommands : public ScriptFixture {
protected:
    // The fake must be installed before a line is parsed, because parsing already calls the
    // services. "guard" is the one NPC known from the start, so a line naming another NPC finds
    // nobody unless the test adds it.
    void SetUp() override {
        ScriptFixture::SetUp();
        SCRIPT_setServices(&fake_);
        fake_.AddNpc("guard");
    }
    // Timers, groups and the services pointer outlive a single test, so they are put back here.
    // The pointer is cleared while fake_ still exists, which leaves nothing pointing at a
    // destroyed fixture.
    void TearDown() override {
        TIMER::Unload();
        SCRIPT_setServices(nullptr);
        ENTITY_GROUP::FreeAll();
        ScriptFixture::TearDown();
    }

    // The command of one line in a list of its own; what building it asked is in built_.
    SCRIPT_COMMAND* Build(const char* line) {
        INIFILE_TOKENS* tokens = INIFILE_allocTokens();
        // The second argument points just past the last character, so the terminating zero is not
        // part of the line.
        INIFILE_tokenizeLine(line, line + std::strlen(line), tokens);
        // The fake sees the tokens before the parser does, because ParseCommand can already call
        // it with names from this line.
        fake_.LearnLine(tokens);
        SCRIPT_COMMAND* command = SCRIPT::ParseCommand(tokens);
        // The tokens are gone before the command runs, so a command can rely only on what it took
        // from them while it was parsed.
        INIFILE_freeTokens(tokens);
        // Taking the log here leaves it empty, so the next Take returns only what execution adds.
        built_ = fake_.Take();
        return command;
    }
    // The calls running the line made.
    std::vector<std::string> Run(const char* line) {
        SCRIPT_COMMAND* command = Build(line);
        EXPECT_NE(command, nullptr) << line;
        // EXPECT_NE does not leave the function, so the null case has to return before the call
        // below. The placeholder text keeps a line that failed to build from matching a case that
        // expects no calls.
        if (command == nullptr) return {"<no command>"};
        command->Execute();
        return fake_.Take();
    }
    void LoadTimers(const std::string& text) { TIMER::LoadText(text.c_str(), static_cast<uint32_t>(text.size())); }

    FakeScriptServices fake_;
    // Each Build overwrites this, so it has to be checked before another line is built.
    std::vector<std::string> built_;
};

using Calls = std::vector<std::string>;

// A script line and the calls expected from running it, in order. An empty list still requires the
// line to build a command; it means that running the command calls nothing.
struct LineCase {
    const char* line;
    Calls calls;
};

TEST_F(ScriptCommands, LevelAndScreenLinesCallTheirServiceWithTheirTokens) {
    // Tokens count from 0 with the leading "O", so in "O warbubble bubble1 x toggle" the mode is
    // token 4. Times turn from frames into seconds at 30 a second: 15 gives 0.5 and -15 gives
    // -0.5. Without a number, fade on gets 1 second, hud off 0.5 and letterbox on a third. A
    // negative message number becomes 0, while the view camera keeps its sign. Of eleven fog cells
    // the first ten are passed on.
    const std::vector<LineCase> cases = {
        {"O particles reset", {"ParticlesKillFlagged()"}},
        {"O particles later", {}},
        {"O corpses RESET", {"CorpsesRemoveAll()"}},
        {"O noop thing on", {}},
        // The war bubble's mode is token 4; token 3 is never read.
        {"O warbubble bubble1 x toggle", {"WarBubbleSet(bubble1, 2)"}},
        {"O warbubble bubble1 x on", {"WarBubbleSet(bubble1, 1)"}},
        {"O warbubble bubble1 on", {"WarBubbleSet(bubble1, 0)"}},
        {"O generator gen1 on", {"GeneratorEnable(gen1, 1)"}},
        {"O projector lamp off", {"ProjectorEnable(lamp, 0)"}},
        {"O soundentity drip yes", {"SoundEntityEnable(drip, 1)"}},
        {"O objective reach_yard on", {"ObjectiveEnable(objective:reach_yard, 1)"}},
        {"O trigger gate fire", {"TriggerFire(gate)"}},
        {"O trigger gate clearinside", {"TriggerClearInside(gate)"}},
        {"O trigger gate off", {"TriggerEnable(gate, 0)"}},
        {"O trigger gate true", {"TriggerEnable(gate, 1)"}},
        {"O loops on off", {"BackgroundLoops(1, 0)"}},
        {"O flash 1 0.1 0.2 0.3", {"FlashStopAll()", "FlashStart(1, 0.1, 0.2, 0.3)"}},
        {"O flash 0 1 1 1", {"FlashStopAll()"}},
        {"O flash clear", {"FlashStopAll()"}},
        {"O tint 1 0.5 -0.5 30", {"Tint(1, 0.5, -0.5, 1.0000)"}},
        {"O tint 1 0.5 0.5", {"Tint(1, 0.5, 0.5, 0.0000)"}},
        {"O alias guns gun1 gun2", {"SoundAlias(sound:guns, sound:gun1 sound:gun2)"}},
        {"O car van open boot", {"CarTogglePart(van, boot, 1)"}},
        {"O car van close boot", {"CarTogglePart(van, boot, 0)"}},
        {"O car van route1 pingpong", {"CarSetPath(van, route1, 2)"}},
        {"O car van route1 OneShotHide", {"CarSetPath(van, route1, 4)"}},
        {"O car van route1", {"CarSetPath(van, route1, 0)"}},
        {"O cardriver van clear", {"CarSetDriver(van, -, 0, 99999)"}},
        {"O cardriver van player left 1.5", {"CarSetDriver(van, player, 1, 1.5)"}},
        {"O cardriver van guard right 2", {"CarSetDriver(van, guard, 2, 2)"}},
        {"O cardriver van guard left", {}},
        {"O explosion 1 2 -3 4 5", {"ExplosionPush(1 2 -3, 4, 5)"}},
        {"O animate lift start 0", {"Animate(lift, 2, 0)"}},
        {"O animate lift speed 2", {"Animate(lift, 1, 2)"}},
        {"O animate lift playfrom -1", {"Animate(lift, 4, -1)"}},
        {"O animate lift dance 1", {}},
        // Times in frames; a line without one takes the slot's own.
        {"O fade on 30", {"ScreenEffect(3, 1, 1.0000)"}},
        {"O fade off 15", {"ScreenEffect(3, 0, 0.5000)"}},
        {"O fade on", {"ScreenEffect(3, 1, 1.0000)"}},
        {"O hud off", {"ScreenEffect(4, 0, 0.5000)"}},
        {"O letterbox on", {"ScreenEffect(0, 1, 0.3333)"}},
        {"O letterbox on -15", {"ScreenEffect(0, 1, -0.5000)"}},
        {"O hud message 12", {"HudMessage(0, 12)"}},
        {"O fade exclusive 3", {"HudMessage(1, 3)"}},
        {"O hud message -4", {"HudMessage(0, 0)"}},
        {"O viewcam x 0.5", {"ViewCameraEffect(0.5)"}},
        {"O viewcam x -2", {"ViewCameraEffect(-2)"}},
        {"O viewcam x", {"ViewCameraEffect(0)"}},
        {"O pips pause", {"PipsSetPause(1)"}},
        {"O pips resume", {"PipsSetPause(0)"}},
        {"O pips off", {"PipsSetPause(0)"}},
        {"O pips clear", {"PipsClosePage()"}},
        {"O pips briefing goal", {"SlowMotionEnd()", "PipsClosePage()", "PipsShowPage(5, objective:goal)"}},
        {"O cutscene intro", {"CutscenePlay(intro)"}},
        {"O sound bank effect", {"SoundPlay2D(7)"}},
        {"O sound bank effect 1 2 -3", {"SoundPlayAt(7, 1 2 -3)"}},
        // The portal of a door-time line is token 3, its time token 4.
        {"O door time hall_yard 2", {"DoorTime(hall_yard, 2)"}},
        {"O door time hall_yard -1", {"DoorTime(hall_yard, -1)"}},
        {"O door time hall_yard", {"DoorTime(hall_yard, 0)"}},
        {"O door hall_yard open", {"DoorAction(hall_yard, 0)"}},
        {"O door hall_yard lock", {"DoorAction(hall_yard, 1)"}},
        {"O door hall_yard unlock", {"DoorAction(hall_yard, 2)"}},
        {"O door hall_yard jam", {"DoorAction(hall_yard, 3)"}},
        {"O door hall_yard wiggle", {}},
        {"O screenfog mist distance 5 50", {"FogDistance(mist, 5, 50)"}},
        {"O screenfog mist sprites puffs", {"FogSprites(mist, puffs, 1)"}},
        {"O screenfog mist sprites puffs 2", {"FogSprites(mist, puffs, 2)"}},
        {"O screenfog mist cells c1 c2 c3 c4 c5 c6 c7 c8 c9 c10 c11",
         {"FogCells(mist, c1 c2 c3 c4 c5 c6 c7 c8 c9 c10)"}},
    };
    for (const LineCase& c : cases) EXPECT_EQ(Run(c.line), c.calls) << c.line;
}

TEST_F(ScriptCommands, PlayerNpcAndObjectLinesCallTheirServiceWithTheirTokens) {
    // A negative player damage becomes a kill, but 0.0 stays a damage of 0, and an object receives
    // -5 unchanged. The 7 in the sound calls is the handle the fake gave when the line was built.
    // A patrol argument goes through as a number, or as -1 with a name. "nobody" builds a command
    // that finds no NPC when it runs. A marker that is switched off drops its text.
    const std::vector<LineCase> cases = {
        {"O death die", {"PlayerKill()"}},
        {"O death endlevel", {"EndLevel()"}},
        {"O death scripted", {"PlayerScriptedDeath()"}},
        {"O death 2", {"SectionSetCurrent(2)"}},
        {"O player resetaim", {"PlayerResetAim()"}},
        {"O player damage 10", {"PlayerDamage(10)"}},
        {"O player damage 0.0", {"PlayerDamage(0)"}},
        {"O player damage -1.0", {"PlayerKill()"}},
        {"O player kill", {"PlayerKill()"}},
        {"O player stance on", {"PlayerStance(1)"}},
        {"O player place 1 2 3 90", {"PlayerSetPosition(1 2 3, 90)"}},
        {"O player target npc guard", {"PlayerControlMode(1, guard, 0, 0 0 0)"}},
        {"O player target object crate1", {"PlayerControlMode(2, crate1, 0, 0 0 0)"}},
        {"O player target reset", {"PlayerControlMode(4, -, 0, 0 0 0)"}},
        {"O player target goto on", {"PlayerControlMode(5, -, 1, 0 0 0)"}},
        {"O player target 4 -5 6", {"PlayerControlMode(0, -, 0, 4 -5 6)"}},
        {"O player speed 0.5", {"PlayerScalar(0.5)"}},
        {"O player speech bank hello", {"PlayerSpeech(7, 1)"}},
        {"O player sound bank step", {"PlayerSpeech(7, 0)"}},
        {"O npc allnpcs on", {"NpcWideSwitch(1)"}},
        {"O npc guard wake", {"NpcLifeState(guard, 0)"}},
        {"O npc guard sleep", {"NpcLifeState(guard, 1)"}},
        {"O npc guard remove", {"NpcLifeState(guard, 2)"}},
        {"O npc nobody wake", {}},
        {"O npc guard marker on off Halt", {"NpcMarker(guard, 1, 0, Halt)"}},
        {"O npc guard marker off on Halt", {"NpcMarker(guard, 0, 1, -)"}},
        {"O npc guard head talk on", {"NpcHead(guard, 0, 1)"}},
        {"O npc guard head grow 5", {"NpcHead(guard, 3, 5)"}},
        {"O npc guard head grow", {"NpcHead(guard, 3, 0)"}},
        {"O npc guard speech bank hi", {"NpcSpeech(guard, 7, 1)"}},
        {"O npc guard sound bank hi", {"NpcSpeech(guard, 7, 0)"}},
        {"O npc guard damage 20", {"NpcDamage(guard, 20, 0)"}},
        {"O npc guard state state_patrol", {"NpcEnterState(guard, 1, -)"}},
        {"O npc guard state unknownstate", {}},
        {"O npc guard patrol 3", {"NpcPatrol(guard, 3, -)"}},
        {"O npc guard patrol gate", {"NpcPatrol(guard, -1, gate)"}},
        {"O npc guard setting 4 m", {"NpcIntSetting(guard, 4, 1)"}},
        {"O npc guard setting 4 Post", {"NpcIntSetting(guard, 4, 2)"}},
        {"O npc guard setting -4", {"NpcIntSetting(guard, -4, 0)"}},
        {"O npc guard value 2", {"NpcValue(guard, 2)"}},
        {"O npc guard invulnerable on", {"NpcFlag(guard, 0, 1)"}},
        {"O npc guard nofollow off", {"NpcFlag(guard, 3, 0)"}},
        {"O npc guard fireat 1 2 3 player head", {"NpcFireAt(guard, 1 2 3, player, head)"}},
        {"O npc guard fireat 1 2 3", {"NpcFireAt(guard, 1 2 3, -, -)"}},
        {"O npc guard goto 1 2 3 reset", {"NpcGoTo(guard, 1 2 3, reset)"}},
        {"O npc guard team enemy_1", {"NpcBehaviour(guard, enemy_1)"}},
        // Five tokens place at an entity; eight at a point turned by the heading.
        {"O npc guard place door1", {"NpcPlaceAtEntity(guard, door1)"}},
        {"O npc guard place 1 2 3 90", {"NpcPlaceAtPoint(guard, 1 2 3, 90)"}},
        {"O npc guard range 5", {"NpcFloat(guard, 0, 5)"}},
        {"O npc guard alertness 3", {"NpcFloat(guard, 1, 3)"}},
        {"O npc guard target player", {"NpcTarget(guard, 3, -, 0, 0 0 0)"}},
        {"O npc guard target 1 2 3", {"NpcTarget(guard, 0, -, 0, 1 2 3)"}},
        {"O npc guard fov 1 2", {"NpcFloatPair(guard, 1, 2)"}},
        {"O object crate1 motion 1 2 3 4 -5", {"ObjectMotion(crate1, 1 2 3 4 -5)"}},
        {"O object crate1 effect smoke", {"ObjectEffect(crate1, 3)"}},
        {"O object crate1 damage 50", {"ObjectDamage(crate1, 50)"}},
        {"O object crate1 damage -5", {"ObjectDamage(crate1, -5)"}},
        {"O object crate1 wake", {"ObjectState(crate1, 0)"}},
        {"O object crate1 show", {"ObjectState(crate1, 3)"}},
        {"O object crate1 sound bank creak", {"ObjectSound(crate1, 7)"}},
    };
    for (const LineCase& c : cases) EXPECT_EQ(Run(c.line), c.calls) << c.line;
}

// The tools' example line of every kind builds that kind, and running it reaches the services
// (the lasting debug text and the timer switch work without them).
TEST_F(ScriptCommands, TheWritersExampleOfEveryKindMakesItAndRunsIt) {
    // SCRIPT_KIND_NONE and SCRIPT_KIND_RECORD bound the range and are not tested themselves. A
    // kind added between them is covered without a change here, provided the writer has an example
    // line for it.
    for (int k = SCRIPT_KIND_NONE + 1; k < SCRIPT_KIND_RECORD; ++k) {
        const auto kind = static_cast<SCRIPT_KIND>(k);
        const std::string line = "O " + tools::scriptExampleLine(kind);
        const bool bare =
            kind == SCRIPT_KIND_PLAYER_RESET_AIM || kind == SCRIPT_KIND_PLAYER_SPAWN || kind == SCRIPT_KIND_PLAYER_KILL;
        // The check works both ways: the three bare kinds must list no argument roles, and every
        // other kind must list at least one.
        EXPECT_EQ(tools::scriptArgumentRoles(kind).empty(), bare) << line;
        SCRIPT_COMMAND* command = Build(line.c_str());
        // This has to be an ASSERT, because the command is dereferenced below.
        ASSERT_NE(command, nullptr) << line;
        EXPECT_EQ(SCRIPT_kindOf(command), kind) << line;
        command->Execute();
        const bool quiet = kind == SCRIPT_KIND_NOOP || kind == SCRIPT_KIND_TIMER || kind == SCRIPT_KIND_DEBUG_TEXT;
        // Comparing emptiness with quiet also fails when a quiet kind starts calling the services,
        // not just when another kind stops.
        EXPECT_EQ(fake_.Take().empty(), quiet) << line;
        while (SCRIPT::ActiveCount() > 0) SCRIPT::UpdateActive(100.0f);
        // Ending a lasting command can make calls of its own, such as giving the player back his
        // state. They are dropped so that they don't count for the next kind.
        fake_.Take();
        // A player command can leave the fake in the scripted state with a move going on. Both
        // values go back to 0 so that the next kind starts from the same point.
        fake_.stateWord = 0;
        fake_.moveMode = 0;
    }
}

// Sounds, pages, cutscenes, effects and state parameters are found once, when the line is read.
TEST_F(ScriptCommands, LookupsThatBelongToTheLoadAreMadeWhenTheLineIsBuilt) {
    const std::vector<LineCase> cases = {
        {"O sound bank effect alarm", {"SoundFind(bank, effect)"}},
        {"O player speech bank hello", {"SoundFind(bank, hello)"}},
        {"O npc guard speech bank hi", {"SoundFind(bank, hi)"}},
        {"O object crate1 sound bank creak", {"SoundFind(bank, creak)"}},
        {"O pips briefing", {"PipsLoadPage(briefing)"}},
        {"O cutscene intro", {"CutsceneLoad(intro)"}},
        {"O object crate1 effect smoke", {"ObjectEffectFind(smoke)"}},
        {"O npc guard state state_patrol fast 3", {"NpcStateParams(fast 3)"}},
        {"O door hall_yard open", {}},
    };
    for (const LineCase& c : cases) {
        // Build is used instead of Run because the calls under test are the ones made during
        // parsing, which Run does not return. The door line shows the opposite case: it looks up
        // nothing while it is read.
        ASSERT_NE(Build(c.line), nullptr) << c.line;
        EXPECT_EQ(built_, c.calls) << c.line;
    }
    // The words "fast 3" became a record at build time, so the state is entered with "params". The
    // same line without words passes "-" instead.
    EXPECT_EQ(Run("O npc guard state state_patrol fast 3"), (Calls{"NpcEnterState(guard, 1, params)"}));
}

TEST_F(ScriptCommands, NamesAreLookedUpWhenTheCommandRunsNotWhenItIsRead) {
    // No NPC is called "later" yet, but the line still builds. The same command object then runs
    // twice, first without a match and then, once the NPC exists, with one.
    SCRIPT_COMMAND* command = Build("O npc later wake");
    command->Execute();
    EXPECT_TRUE(fake_.Take().empty());
    fake_.AddNpc("later");
    command->Execute();
    EXPECT_EQ(fake_.Take(), (Calls{"NpcLifeState(later, 0)"}));
}

TEST_F(ScriptCommands, PlayerCommandsDoNothingWithoutALivingPlayer) {
    // The player still exists here but is dead. The speech line does look up its sound while it is
    // built, but Run discards that call, so an empty result means that execution did nothing.
    fake_.alive = false;
    for (const char* line : {"O player damage 10", "O player damage -1", "O player kill", "O death die",
                             "O death scripted", "O player speech bank hello"}) {
        EXPECT_TRUE(Run(line).empty()) << line;
    }
    // A number after "death" sets the current section and does not depend on the player being
    // alive.
    EXPECT_EQ(Run("O death 3"), (Calls{"SectionSetCurrent(3)"}));
    // With no player at all, slow motion, placing, spawning and scripted moves do nothing either.
    fake_.hasPlayer = false;
    for (const char* line : {"O slowmo on 3", "O player place 1 2 3 0", "O player npc", "O player walk 1 2 3"}) {
        EXPECT_TRUE(Run(line).empty()) << line;
    }
}

TEST_F(ScriptCommands, SlowMotionStartsOnlyWhenNoneRunsAndStopsOnlyOneThatRuns) {
    EXPECT_EQ(Run("O slowmo on 3"), (Calls{"SlowMotionStart(3)"}));
    // Without a number the start value is 2. This second start still goes through because the fake
    // only records the call; slowMotion changes when the test sets it below.
    EXPECT_EQ(Run("O slowmo on"), (Calls{"SlowMotionStart(2)"}));
    EXPECT_TRUE(Run("O slowmo off").empty());
    fake_.slowMotion = true;
    EXPECT_TRUE(Run("O slowmo on 3").empty());
    EXPECT_EQ(Run("O slowmo off"), (Calls{"SlowMotionCancel()"}));
}

TEST_F(ScriptCommands, TheFogColourGetsTheFogFilesAdjustmentAndRunsAsFractions) {
    // The expected colour goes through the same COLOUR_darkenContrast as the command should use,
    // so the test checks that the adjustment is applied without fixing its resulting numbers.
    COLOUR expected = {COLOUR_MODE_RGB, {200, 100, 255}};
    COLOUR_darkenContrast(&expected);
    // The channels run from 0 to 255 and are divided by 255.0 to give fractions with three
    // decimals. The alpha is written as 1.000 because 255 / 255 is 1.
    char text[96];
    std::snprintf(text, sizeof text, "FogColour(mist, %.3f %.3f %.3f 1.000)", expected.channel[0] / 255.0,
                  expected.channel[1] / 255.0, expected.channel[2] / 255.0);
    // The blue and alpha the line lacks read as 255.
    EXPECT_EQ(Run("O screenfog mist colour 200 100"), (Calls{text}));
}

// --- timers fed and switched ---

TEST_F(ScriptCommands, EnableArmsTheUnfinishedTimersItNamesAndSkipsUnknownNames) {
    LoadTimers("[timer a]\ntime 1\n[timer b]\ntime 1\n[timer c]\ntime 1\n");
    TIMER::Start(TIMER::FindByName("b"), 0);  // stopped: finished
    // The unknown name "nothere" must not keep the line from building.
    ASSERT_NE(Build("O timer enable a b nothere c"), nullptr);
    Run("O timer enable a b nothere c");
    EXPECT_NE(TIMER::FindByName("a")->flags & TIMER_FLAG_ARMED, 0u);
    EXPECT_EQ(TIMER::FindByName("b")->flags & TIMER_FLAG_ARMED, 0u);
    // c stands after the unknown name, so finding it armed shows that the list is read on past
    // "nothere" instead of ending there.
    EXPECT_NE(TIMER::FindByName("c")->flags & TIMER_FLAG_ARMED, 0u);
    Run("O timer disable c");
    EXPECT_EQ(TIMER::FindByName("c")->flags & TIMER_FLAG_ARMED, 0u);
    // Disabling c must leave a as it was, since a line touches just the timers it names.
    EXPECT_NE(TIMER::FindByName("a")->flags & TIMER_FLAG_ARMED, 0u);
}

TEST_F(ScriptCommands, ATimerNameAndABooleanStartOrStopThatTimer) {
    LoadTimers("[timer a]\ntime 1\n[timer b]\ntime 1\n");
    Run("O timer a on");
    // Comparing the whole flags word, not single bits, also shows that no other flag was set.
    // Starting a timer by name both runs and arms it, whereas the enable line was checked for
    // arming alone.
    EXPECT_EQ(TIMER::FindByName("a")->flags, TIMER_FLAG_RUNNING | TIMER_FLAG_ARMED);
    Run("O timer b off");
    EXPECT_EQ(TIMER::FindByName("b")->flags, TIMER_FLAG_FINISHED);
    Run("O timer b on");  // a stopped timer stays stopped
    EXPECT_EQ(TIMER::FindByName("b")->flags, TIMER_FLAG_FINISHED);
}

TEST_F(ScriptCommands, ASoundGivesItsVoiceToItsTimerAndArmsItUnlessFinished) {
    LoadTimers("[timer alarm]\ncondition voicedone\n[timer done]\n");
    // Stopping the timer marks it finished, which is the state in which a sound must not arm it
    // again.
    TIMER::Start(TIMER::FindByName("done"), 0);
    // The voice number the fake hands out for the sounds started below.
    fake_.nextVoice = 42;
    const struct {
        const char* line;
        const char* timer;
    } cases[] = {
        {"O sound bank effect alarm", "alarm"},
        {"O sound bank effect 1 2 3 alarm", "alarm"},
        {"O player speech bank hello alarm", "alarm"},
        {"O npc guard speech bank hi alarm", "alarm"},
        {"O object crate1 sound bank creak alarm", "alarm"},
    };
    for (const auto& c : cases) {
        TIMER_RECORD* timer = TIMER::FindByName(c.timer);
        // The cases share one timer, so its voice and flags are cleared each time. Otherwise the
        // 42 and the armed flag from an earlier case would let a later one pass without doing
        // anything.
        timer->voice = -1;
        timer->flags = 0;
        Run(c.line);
        EXPECT_EQ(timer->voice, 42) << c.line;
        EXPECT_EQ(timer->flags, TIMER_FLAG_ARMED) << c.line;
    }
    Run("O sound bank effect done");
    // A finished timer still receives the voice; it is only the arming that it is spared.
    EXPECT_EQ(TIMER::FindByName("done")->voice, 42);
    EXPECT_EQ(TIMER::FindByName("done")->flags, TIMER_FLAG_FINISHED);
}

// --- lasting commands ---

TEST_F(ScriptCommands, TimedDebugTextPrintsWhileItsFramesLast) {
    // Three frames at 30 a second last 0.1 seconds. Running the command only takes an active slot;
    // the text is printed by the updates that follow.
    SCRIPT_COMMAND* command = Build("O debugtext 3 10 20 hello");
    command->Execute();
    EXPECT_EQ(SCRIPT::ActiveCount(), 1);
    SCRIPT::UpdateActive(0.05f);  // 1.5 frames
    EXPECT_EQ(fake_.Take(), (Calls{"PrintAt(10, 20, hello)"}));
    // The two steps add up to 0.11 seconds, or 3.3 frames. The update that passes the limit ends
    // the command without printing once more.
    SCRIPT::UpdateActive(0.06f);  // past 3 frames: over
    EXPECT_TRUE(fake_.Take().empty());
    EXPECT_EQ(SCRIPT::ActiveCount(), 0);
}

TEST_F(ScriptCommands, AScriptedMoveWithANegativeTimeOutEndsOnlyWithTheMove) {
    // 4 stands for whatever state the player was in before the move, and is the value that must
    // come back at the end.
    fake_.stateWord = 4;
    EXPECT_EQ(Run("O player run 1 2 3"), (Calls{"PlayerEnterScripted()", "PlayerRunTo(1 2 3, 1)"}));
    // The line gives no time, so a hundred seconds of updates must not end the move.
    for (int frame = 0; frame < 100; ++frame) SCRIPT::UpdateActive(1.0f);
    EXPECT_TRUE(fake_.Take().empty());
    // 6 is the state the fake is in while a scripted move holds the player.
    EXPECT_EQ(fake_.stateWord, 6);
    // A move mode of 0 tells the command that the move is over, so the next update finishes it.
    fake_.moveMode = 0;
    SCRIPT::UpdateActive(0.1f);
    // The player is first put at the exact target and then given back his state. The second
    // argument of the placing call is the heading, -1 here because the line names none.
    EXPECT_EQ(fake_.Take(), (Calls{"PlayerSetPosition(1 2 3, -1)", "PlayerRestoreState(4)"}));
    EXPECT_EQ(SCRIPT::ActiveCount(), 0);
}

TEST_F(ScriptCommands, AMoveWithATimeOutEndsWhenItPassesEvenIfTheMoveGoesOn) {
    Run("O player walk 1 2 3 30");  // 30 frames: 1 s
    SCRIPT::UpdateActive(0.5f);
    EXPECT_TRUE(fake_.Take().empty());
    // The steps sum to exactly 1 second, so reaching the limit already ends the move. The move
    // mode was never cleared, which leaves the time-out as the reason for the end.
    SCRIPT::UpdateActive(0.5f);
    EXPECT_EQ(fake_.Take(), (Calls{"PlayerSetPosition(1 2 3, -1)", "PlayerRestoreState(0)"}));
    // The animated move keeps the player where the animation took it.
    EXPECT_EQ(Run("O player anim wave 3"), (Calls{"PlayerEnterScripted()", "PlayerAnimMove(12)"}));
    // 0.2 seconds are 6 frames, past the 3 the line allows.
    SCRIPT::UpdateActive(0.2f);
    // There is no PlayerSetPosition here, unlike after a walk or run, because an animated move has
    // no target point to put the player at.
    EXPECT_EQ(fake_.Take(), (Calls{"PlayerRestoreState(0)"}));
}

// A name the animation table lacks starts no move and places the player nowhere: he is given
// back his state where he stood, with or without a time-out.
TEST_F(ScriptCommands, AnAnimatedMoveOfAnUnknownAnimationLeavesThePlayerWhereHeStood) {
    for (const char* line : {"O player anim typo", "O player anim typo 30"}) {
        SCOPED_TRACE(line);
        // Both lines run in one fixture, so the state and the move mode are set afresh for each of
        // them.
        fake_.stateWord = 4;
        fake_.moveMode = 0;
        EXPECT_EQ(Run(line), (Calls{"PlayerEnterScripted()"}));
        // A single frame is enough even for the line that allows 30, so the command does not wait
        // out its time when no move was started.
        SCRIPT::UpdateActive(1.0f / 30.0f);
        EXPECT_EQ(fake_.Take(), (Calls{"PlayerRestoreState(4)"}));
        EXPECT_EQ(SCRIPT::ActiveCount(), 0);
    }
}

TEST_F(ScriptCommands, AMoveWithNoActiveSlotGivesThePlayerBackAtOnce) {
    // The debug texts fill all the active slots. 900 frames are 30 seconds and no update runs in
    // this test, so none of them frees its slot.
    for (int i = 0; i < SCRIPT_MAX_ACTIVE; ++i) Build("O debugtext 900 0 0 busy")->Execute();
    ASSERT_EQ(SCRIPT::ActiveCount(), SCRIPT_MAX_ACTIVE);
    fake_.stateWord = 4;
    // With no slot there would be no later update to end the move, so the same Execute has to
    // place the player and restore his state right after starting him.
    EXPECT_EQ(Run("O player walk 1 2 3"), (Calls{"PlayerEnterScripted()", "PlayerRunTo(1 2 3, 0)",
                                                 "PlayerSetPosition(1 2 3, -1)", "PlayerRestoreState(4)"}));
    EXPECT_EQ(fake_.stateWord, 4);
}

TEST_F(ScriptCommands, AMoveRunAgainWhileItLastsGivesBackTheStateFromBeforeTheFirstRun) {
    fake_.stateWord = 4;
    SCRIPT_COMMAND* command = Build("O player walk 1 2 3");
    command->Execute();
    command->Execute();  // the player is in state 6 now
    // The second run must reuse the active slot of the first, not take another.
    EXPECT_EQ(SCRIPT::ActiveCount(), 1);
    // The calls of both runs are dropped, so the check below sees just the ending.
    fake_.Take();
    fake_.moveMode = 0;
    SCRIPT::UpdateActive(0.1f);
    // Had the second run saved the state again, it would have stored 6 and given the player back
    // to the scripted state for good. The 4 from before the first run has to survive.
    EXPECT_EQ(fake_.Take(), (Calls{"PlayerSetPosition(1 2 3, -1)", "PlayerRestoreState(4)"}));
}

// --- spawn ---

TEST_F(ScriptCommands, ASpawnHandsThePlayersPartOverOnlyFromTheMatchingSide) {
    EXPECT_EQ(Run("O player npc"), (Calls{"PlayerSpawnCharacter()", "PlayerResetAfterSpawn()"}));
    EXPECT_TRUE(Run("O player player").empty());  // not spawned out: nothing, whatever "player" names
    // The test sets this itself, since the fake's spawn call only records that it was made. From
    // here "npc" has nothing to do and "player" brings the player back.
    fake_.spawned = true;
    EXPECT_TRUE(Run("O player npc").empty());
    EXPECT_EQ(Run("O player player"), (Calls{"PlayerReturnFromCharacter()"}));
}

// --- NPC groups ---

TEST_F(ScriptCommands, AGroupIsMadeOnFirstUseAndLaterMembersAreReached) {
    SCRIPT_COMMAND* command = Build("O npcgroup gang wake");
    // Building the line must not create the group; the first run does, and it starts with no
    // members.
    ASSERT_EQ(ENTITY_GROUP::Find(NAMEID("gang"), 0), nullptr);
    command->Execute();
    EXPECT_TRUE(fake_.Take().empty());
    ENTITY_GROUP* group = ENTITY_GROUP::Find(NAMEID("gang"), 0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->memberCount, 0);

    ENTITY_GROUP_LINK links[2] = {};
    ENTITY_GROUP::SetAndJoin(&links[0], fake_.AddNpc("first"), NAMEID("gang"));
    ENTITY_GROUP::SetAndJoin(&links[1], fake_.AddNpc("second"), NAMEID("gang"));
    command->Execute();
    // Members are reached newest first, so "second", which joined last, comes before "first". The
    // command was built before either NPC existed.
    EXPECT_EQ(fake_.Take(), (Calls{"NpcLifeState(second, 0)", "NpcLifeState(first, 0)"}));
    // The last argument of the damage call is 1 for a group line and 0 for a line that names one
    // NPC.
    EXPECT_EQ(Run("O npcgroup gang damage 5"), (Calls{"NpcDamage(second, 5, 1)", "NpcDamage(first, 5, 1)"}));
    // A group line names one NPC for the kinds that address a single one.
    EXPECT_TRUE(Run("O npcgroup gang place door1").empty());
    // The links are local to this test, so they have to leave the group before they go out of
    // scope; the groups themselves are freed later, in TearDown.
    ENTITY_GROUP::Leave(&links[0]);
    ENTITY_GROUP::Leave(&links[1]);
}

// --- texts and names kept whole ---

TEST_F(ScriptCommands, ACutsceneNameLongerThanFifteenCharactersIsKeptWhole) {
    // The name has 20 characters, and it has to come through whole at all three points: loading,
    // playing and unloading.
    SCRIPT_COMMAND* command = Build("O cutscene the_long_cutscene_20");
    EXPECT_EQ(built_, (Calls{"CutsceneLoad(the_long_cutscene_20)"}));
    command->Execute();
    EXPECT_EQ(fake_.Take(), (Calls{"CutscenePlay(the_long_cutscene_20)"}));
    // The command loaded the cutscene when it was built, so destroying the command has to unload
    // it under the same name.
    SCRIPT::DestroyCommand(command);
    EXPECT_EQ(fake_.Take(), (Calls{"CutsceneUnload(the_long_cutscene_20)"}));
}

TEST_F(ScriptCommands, MarkerTextBytesAboveSevenBitsAreLatin1) {
    // Where char is signed, the byte E9 holds -23, so widening it directly would not give U+00E9.
    // The expected text spells the character as its code point.
    EXPECT_EQ(Run("O npc guard marker on off Caf\xE9"), (Calls{"NpcMarker(guard, 1, 0, CafU+00E9)"}));
}

// --- the game's own NPC life state: the global list ---

class ScriptGameServices : public ScriptFixture {
protected:
    // NPCS_init has to come before npc(), which finds the NPC manager by its name.
    void SetUp() override {
        ScriptFixture::SetUp();
        NPCS_init();
    }
    void TearDown() override {
        // The global list holds pointers to entities, so it is emptied before the NPCs are freed.
        LEVEL::ClearGlobalEntities();
        NPCS_free();
        ScriptFixture::TearDown();
    }
    static CHARACTER* npc(const char* name) {
        return ENTITY_MANAGER_new<CHARACTER>(ENTITY_MANAGER::Find(NPCS_MANAGER_NAME), name);
    }
    // The game's real services. Most tests call them directly; a test that runs script lines has
    // to install them with SCRIPT_setServices first.
    SCRIPT_SERVICES game_;
};

TEST_F(ScriptGameServices, AWakeThatFindsTheGlobalListFullLeavesTheNpcUnmarkedForALaterSleep) {
    // These objects belong to this vector, while the global list gets just their raw pointers.
    std::vector<std::unique_ptr<FakeNpc>> others;
    for (int i = 0; i < LEVEL_MAX_GLOBAL_ENTITIES; ++i) {
        others.push_back(std::make_unique<FakeNpc>("other"));
        ASSERT_EQ(LEVEL::AddGlobalEntity(others.back().get()), 1);
    }
    CHARACTER* guard = npc("guard");
    guard->characterFlags = CHARACTER_FLAG_GLOBAL;  // joins the global list when awake
    game_.NpcLifeState(guard, SCRIPT_LIFE_WAKE);
    EXPECT_EQ(guard->characterFlags & CHARACTER_FLAG_ACTIVE, CHARACTER_FLAG_ACTIVE);
    // The NPC is awake but was refused a place, so it must not carry the mark. The mark has to
    // mean that it really is in the list, because going to sleep removes a marked NPC from it.
    EXPECT_EQ(guard->flags & ENTITY_FLAG_GLOBAL, 0u);
    game_.NpcLifeState(guard, SCRIPT_LIFE_SLEEP);  // would end the program if marked
    EXPECT_EQ(guard->characterFlags & CHARACTER_FLAG_ACTIVE, 0u);

    // One place is freed, so the next wake can add the guard and mark it.
    LEVEL::RemoveGlobalEntity(others.back().get());
    game_.NpcLifeState(guard, SCRIPT_LIFE_WAKE);
    EXPECT_NE(guard->flags & ENTITY_FLAG_GLOBAL, 0u);
    game_.NpcLifeState(guard, SCRIPT_LIFE_SLEEP);
    EXPECT_EQ(guard->flags & ENTITY_FLAG_GLOBAL, 0u);
    // The guard has left again and one of the others was removed by hand, so one place is free.
    EXPECT_EQ(LEVEL::GlobalEntityCount(), LEVEL_MAX_GLOBAL_ENTITIES - 1);
    // The list has to be cleared here: the vector destroys its objects when the test body ends,
    // before TearDown runs.
    LEVEL::ClearGlobalEntities();
}

// The state line reaches the NPC's brain with the record its words give; the dead keep theirs.
TEST_F(ScriptGameServices, TheStateCommandEntersTheStateWithItsRecordUnlessTheNpcIsDead) {
    CHARACTER* guard = npc("guard");
    NPC_initBrainEmpty(&guard->brain, guard);
    const char* words[] = {"onfire", "delete"};
    uint32_t record[16] = {};
    // The last argument is the size of the record in bytes, 64 for sixteen 32-bit words. The two
    // words together make the first of them 3.
    ASSERT_TRUE(game_.NpcStateParams(NPC_STATE_DIE, words, 2, record, sizeof record));
    EXPECT_EQ(record[0], 3u);
    game_.NpcEnterState(guard, NPC_STATE_FLEE, nullptr);
    EXPECT_EQ(guard->brain.stateId, NPC_STATE_FLEE);
    ASSERT_NE(guard->brain.currentState, nullptr);
    EXPECT_EQ(guard->brain.currentState->Id(), NPC_STATE_FLEE);
    guard->characterFlags |= CHARACTER_FLAG_DEAD;
    game_.NpcEnterState(guard, NPC_STATE_COWER, nullptr);
    // The refused change must leave the old state in place, not just fail to enter the new one.
    EXPECT_EQ(guard->brain.stateId, NPC_STATE_FLEE);
    // With no words there is no record to give for this state, and the result is false.
    EXPECT_FALSE(game_.NpcStateParams(NPC_STATE_CUTSCENE, words, 0, record, sizeof record));
}

// The place lines move the NPC; a heading of 0 or more turns it.
TEST_F(ScriptGameServices, PlacingAnNpcMovesItAndTurnsItOnlyForAHeading) {
    CHARACTER* guard = npc("guard");
    guard->animation = new CHARANIM();
    // The starting heading is not 0, so keeping it can be told apart from resetting it.
    // CHAR_heading reads this third component.
    guard->animation->orientation[2] = 30.0f;
    game_.NpcPlaceAtPoint(guard, VEC3{4.0f, 5.0f, 6.0f}, -1.0f);
    EXPECT_EQ(CHAR_position(guard).x, 4.0f);
    EXPECT_EQ(CHAR_heading(guard), 30.0f);
    // A heading of 450 is a full turn plus a quarter, so it comes back as 450 - 360 = 90.
    game_.NpcPlaceAtPoint(guard, VEC3{1.0f, 2.0f, 3.0f}, 450.0f);
    EXPECT_EQ(CHAR_position(guard).y, 2.0f);
    EXPECT_EQ(CHAR_heading(guard), 90.0f);
    game_.NpcWideSwitch(0);
    EXPECT_EQ(NPCS_fireSwitch, 0);
    game_.NpcWideSwitch(1);
    EXPECT_EQ(NPCS_fireSwitch, 1);
}

// The state line read and run by the game's own services: the words after the state's name
// become the record the NPC's brain enters the state with.
TEST_F(ScriptGameServices, AStateLineEntersTheStateWithTheRecordOfItsWords) {
    // The real services are installed so that both the parsing and the running of the lines reach
    // them.
    SCRIPT_setServices(&game_);
    CHARACTER* guard = npc("guard");
    NPC_initBrainEmpty(&guard->brain, guard);
    // Parses and runs one line as ScriptCommands does, but with nothing recorded: the effect is
    // read from the guard's brain. The tokens are freed before Execute, so the state's record has
    // to live in the command.
    const auto run = [](const char* line) {
        INIFILE_TOKENS* tokens = INIFILE_allocTokens();
        INIFILE_tokenizeLine(line, line + std::strlen(line), tokens);
        SCRIPT_COMMAND* command = SCRIPT::ParseCommand(tokens);
        INIFILE_freeTokens(tokens);
        EXPECT_NE(command, nullptr) << line;
        if (command != nullptr) command->Execute();
        return command;
    };
    run("O npc guard state state_flee Exit_A");
    EXPECT_EQ(guard->brain.stateId, NPC_STATE_FLEE);
    // The line says "Exit_A" and the expected hash is of "exit_a", so the name is matched without
    // regard to case.
    EXPECT_EQ(NPC_readRecord<NPC_FLEE_RECORD>(guard->brain.stateParameter).nameHash, NAMEHASH_fromString("exit_a"));
    run("O npc guard state state_cower");
    EXPECT_EQ(guard->brain.stateId, NPC_STATE_COWER);
    // Entering a state without words must also replace the record left by the flee line before it.
    EXPECT_EQ(guard->brain.stateParameter, nullptr) << "no words: no record";
    guard->characterFlags |= CHARACTER_FLAG_DEAD;
    run("O npc guard state state_flee");
    EXPECT_EQ(guard->brain.stateId, NPC_STATE_COWER) << "the dead keep their state";
    // game_ is destroyed with the fixture and this fixture's TearDown does not clear the pointer,
    // so the test does.
    SCRIPT_setServices(nullptr);
}

// Go-to lines give the NPC a point to go for, or take its target away; damage
// lines take health from all but the invulnerable.
TEST_F(ScriptGameServices, GoToLinesSetTheTargetAndDamageLinesTakeHealth) {
    CHARACTER* guard = npc("guard");
    NPC_initBrainEmpty(&guard->brain, guard);
    // A name hash of 0 means that no name was given, so the point itself becomes the target.
    game_.NpcGoTo(guard, VEC3{5.0f, 6.0f, 0.0f}, 0);
    ASSERT_TRUE(NPC_hasTarget(&guard->brain));
    EXPECT_NE(guard->brain.target.flags & NPC_TARGET_POINT, 0u);
    EXPECT_EQ(guard->brain.target.position[0], 5.0f);
    // The new guard stands at the origin, so the squared distance is 5 * 5 + 6 * 6 + 0 = 61.
    EXPECT_EQ(guard->brain.target.distanceSquared, 61.0f);
    game_.NpcGoTo(guard, VEC3{}, NAMEHASH_fromString("nobody"));
    EXPECT_EQ(guard->brain.target.position[0], 5.0f) << "a name that is nobody changes nothing";
    // "reset" is recognised by its hash and takes the target away, unlike any other name that
    // finds nobody.
    game_.NpcGoTo(guard, VEC3{}, NAMEHASH_fromString("reset"));
    EXPECT_FALSE(NPC_hasTarget(&guard->brain));

    guard->health = 50.0f;
    game_.NpcDamage(guard, 20.0f, 0);
    EXPECT_EQ(guard->health, 30.0f);
    guard->characterFlags |= CHARACTER_FLAG_INVULNERABLE;
    // The last argument is 1, as in a group line; invulnerability holds for that form too, so
    // health stays at 50 - 20 = 30.
    game_.NpcDamage(guard, 20.0f, 1);
    EXPECT_EQ(guard->health, 30.0f);
}

// The kill word (and a negative damage, which kills the same way) takes player1's health to the
// game's death floor, as the cutscenes' kill does; the stance word holds him standing where a
// walk was carrying him.
TEST_F(ScriptGameServices, TheKillWordTakesHealthToTheDeathFloorAndTheStanceWordStandsHimStill) {
    PLAYER* player = playertest::makePlayer1();
    ASSERT_NE(player, nullptr);
    // The player starts out walking, so the change to standing can be seen.
    player->stance = PLAYER_STANCE_WALKING;
    game_.PlayerStance(1);
    EXPECT_EQ(player->stateWord, PLAYER_STATE_SCRIPTED);
    EXPECT_EQ(player->stance, PLAYER_STANCE_STANDING);
    player->health = 50.0f;
    game_.PlayerKill();
    EXPECT_EQ(player->health, GAME_STATE.minimumHealth);
    // The floor lies below zero, so a kill leaves less health than an ordinary drop to 0 would.
    EXPECT_LT(player->health, 0.0f);
    // The player is made in this test and the fixture's own TearDown handles just NPCs and the
    // global list, so he is destroyed here.
    PLAYER::DestroyAll();
}

// The head's talking word moves the mouth (and stops any line the NPC was saying); off closes it.
TEST_F(ScriptGameServices, TheTalkingWordOpensAndClosesTheMouth) {
    CHARACTER* guard = npc("guard");
    // The talking word touches both the brain, which holds the voice, and the model's head, so the
    // guard needs both before the call.
    NPC_initBrainEmpty(&guard->brain, guard);
    guard->animation = new CHARANIM();
    game_.NpcHead(guard, 0, 1.0f);
    EXPECT_EQ(guard->animation->model.head.talking, 1u);
    // -1 means that the NPC has no line playing.
    EXPECT_EQ(guard->brain.speechVoice, -1);
    game_.NpcHead(guard, 0, 0.0f);
    EXPECT_EQ(guard->animation->model.head.talking, 0u);
    // Clearing the talking flag is not enough: the face is also set to closed, so the mouth does
    // not stay in the shape it last had.
    EXPECT_EQ(guard->animation->model.head.face, HEAD_FACE_CLOSED);
}

}  // namespace
