// Script lines run through the game's own services onto real characters of the character room:
// what an NPC line leaves on the NPC (health, flags, settings, target, patrol point), and what
// the level lines leave on the HUD, the current camera, the fog cell table and the game state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../characters/character_fixture.h"
#include "../effects/effects_fixture.h"
#include "../entities/section_line.h"
#include "../screen/screen_camera.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/characters/char_anim.h"
#include "game/common/target.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/effects/particles.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_group.h"
#include "game/furniture/pickup.h"
#include "game/nav/path.h"
#include "game/nav/waypoint.h"
#include "game/npc/npc_board.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_patrol.h"
#include "game/player/player.h"
#include "game/player/player_fixture.h"
#include "game/screen/screen_fog.h"
#include "game/script/script.h"
#include "game/script/script_fixture.h"
#include "game/script/script_services.h"

namespace {

// Feeds script lines as text to runScriptLine with no replacement services set, then reads the
// fields of real guards, player1, cameras, fog settings and pickups to see what each line changed.
// Every fixture builds its part of the world around SCRIPT::Init and SCRIPT::Shutdown, which have
// to enclose all lines run. What leaves no field behind is observed in other ways: shots through
// the game's call observer, which reaches the running test's list through this pointer, and spoken
// complaints through captured stderr.
std::vector<std::string>* g_serviceCalls = nullptr;

// Fixture for lines about NPCs: a character room to stand guards in, the script system on top of
// it, and a list of the steps the game reports while a line runs.
class ScriptRealNpcs : public chartest::CharacterRoom {
protected:
    void SetUp() override {
        CharacterRoom::SetUp();
        // A fatal failure inside the base SetUp only leaves that function, so it has to be asked
        // for here before anything is built on the room.
        if (HasFatalFailure()) return;
        SCRIPT::Init();
        // Null instead of a recording fake, so the commands act on the room's characters.
        SCRIPT_setServices(nullptr);
        // Set before the observer is installed, since the observer uses the pointer without
        // testing it.
        g_serviceCalls = &calls_;
        // The lambda captures nothing, so it cannot hold the fixture itself and goes through the
        // global.
        GAME_setCallObserver([](const char* step, float) { g_serviceCalls->push_back(step); });
    }
    void TearDown() override {
        // The observer goes first; with the pointer cleared before it, a step reported in between
        // would write through null.
        GAME_setCallObserver(nullptr);
        g_serviceCalls = nullptr;
        SCRIPT::Shutdown();
        CharacterRoom::TearDown();
    }

    static void Run(const char* line) { runScriptLine(line); }
    // Looks for the whole text, not a part of it. The list keeps growing during a test, so a check
    // that something did not happen needs calls_ cleared first.
    bool Noted(const std::string& step) const {
        for (const std::string& c : calls_) {
            if (c == step) return true;
        }
        return false;
    }

    std::vector<std::string> calls_;
};

TEST_F(ScriptRealNpcs, DamageTakesHealthKillsBelowZeroAndSparesTheInvulnerable) {
    // The call is qualified because the new variable guard already hides the function of the same
    // name inside its own initializer.
    CHARACTER* guard = chartest::CharacterRoom::guard("guard1");
    ASSERT_NE(guard, nullptr);
    Run("O npc guard1 damage 30");
    // A guard starts with 100 health, so 30 damage leaves 70, enough of a loss to raise the
    // injured event.
    EXPECT_FLOAT_EQ(guard->health, 70.0f);
    EXPECT_TRUE(raised(guard, NPC_EVENT_HEALTH_INJURED));

    Run("O npc guard1 invulnerable on");
    // More than enough to kill, so an unchanged 70 can only come from the invulnerable flag.
    Run("O npc guard1 damage 500");
    EXPECT_FLOAT_EQ(guard->health, 70.0f);
    Run("O npc guard1 invulnerable off");
    // One more than the 70 that are left, which takes health past zero instead of exactly to it.
    Run("O npc guard1 damage 71");
    EXPECT_TRUE(guard->Dead());
}

TEST_F(ScriptRealNpcs, AGroupLineDamagesEveryMemberButNotTheInvulnerableOne) {
    CHARACTER* first = chartest::CharacterRoom::guard("first");
    CHARACTER* second = chartest::CharacterRoom::guard("second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ENTITY_GROUP_LINK links[2] = {};
    // Each member needs its own link record, and both links join the same group name, which is how
    // a single npcgroup line reaches the two guards.
    ENTITY_GROUP::SetAndJoin(&links[0], first, NAMEID("gang"));
    ENTITY_GROUP::SetAndJoin(&links[1], second, NAMEID("gang"));
    // Set directly on the field, so this test doesn't depend on the "invulnerable" word working.
    second->characterFlags |= CHARACTER_FLAG_INVULNERABLE;
    Run("O npcgroup gang damage 80");
    // 100 less 80 leaves 20 and raises the low event, where the 70 left in the single-guard test
    // raised the injured one.
    EXPECT_FLOAT_EQ(first->health, 20.0f);
    EXPECT_TRUE(raised(first, NPC_EVENT_HEALTH_LOW));
    EXPECT_FLOAT_EQ(second->health, 100.0f);
    // The links live in this function's array and must leave the group before it returns, or the
    // group would keep pointers to dead stack memory. The checks after joining are EXPECTs, which
    // don't return early, so these lines are reached even when one fails.
    ENTITY_GROUP::Leave(&links[0]);
    ENTITY_GROUP::Leave(&links[1]);
}

TEST_F(ScriptRealNpcs, FlagWordsSetTheFirstBitAndClearTheOthersWhenSwitchedOn) {
    CHARACTER* guard = chartest::CharacterRoom::guard("guard1");
    ASSERT_NE(guard, nullptr);
    struct FlagCase {
        const char* word;
        // A pointer to member, because the words do not share one field: three bits are in
        // characterFlags and the one for "nofollow" is in flags2.
        uint32_t CHARACTER::*flags;
        uint32_t bit;
        // True for "invulnerable" alone. The "no..." words work the other way round: "noshoot on"
        // clears bit 5 and "noshoot off" sets it.
        bool setWhenOn;
    };
    const FlagCase cases[] = {
        {"invulnerable", &CHARACTER::characterFlags, 0x40u, true},
        {"noshoot", &CHARACTER::characterFlags, 1u << 5, false},
        {"nolook", &CHARACTER::characterFlags, 1u << 15, false},
        {"nofollow", &CHARACTER::flags2, 1u << 17, false},
    };
    for (const FlagCase& c : cases) {
        const std::string on = std::string("O npc guard1 ") + c.word + " on";
        const std::string off = std::string("O npc guard1 ") + c.word + " off";
        Run(on.c_str());
        // The parentheses around the & are needed, since != binds tighter than &; ->* binds
        // tighter than both.
        EXPECT_EQ((guard->*c.flags & c.bit) != 0, c.setWhenOn) << on;
        Run(off.c_str());
        // Checking "off" as well matters for the cleared bits: a bit that was never set would pass
        // the "on" check without the line doing anything.
        EXPECT_EQ((guard->*c.flags & c.bit) != 0, !c.setWhenOn) << off;
    }
}

TEST_F(ScriptRealNpcs, SettingsLandInTheNpcsFields) {
    CHARACTER* guard = chartest::CharacterRoom::guard("guard1");
    ASSERT_NE(guard, nullptr);
    // The three forms build on each other. A bare number sets health to 40, "m" takes 15 away and
    // leaves 25, and "p" adds 500, which would make 525 and stops at 100.
    Run("O npc guard1 setting 40");
    EXPECT_FLOAT_EQ(guard->health, 40.0f);
    Run("O npc guard1 setting 15 m");
    EXPECT_FLOAT_EQ(guard->health, 25.0f);
    Run("O npc guard1 setting 500 p");  // never above its full health
    EXPECT_FLOAT_EQ(guard->health, 100.0f);

    Run("O npc guard1 value 7.5");
    EXPECT_FLOAT_EQ(guard->memoryTime, 7.5f);
    Run("O npc guard1 range 33");
    EXPECT_FLOAT_EQ(guard->sightRange, 33.0f);
    // One line fills two fields, the angle and then the range, so the 33 set by the range line
    // above gives way to 45.
    Run("O npc guard1 fov 120 45");
    EXPECT_FLOAT_EQ(guard->viewAngle, 120.0f);
    EXPECT_FLOAT_EQ(guard->sightRange, 45.0f);
    Run("O npc guard1 alertness 80");
    EXPECT_FLOAT_EQ(guard->accuracy, 80.0f);
    // The line also renews the shot count; the expected number is asked from NPC_startShotCount
    // after the change, so it follows the new accuracy.
    EXPECT_EQ(guard->brain.shots.shotCount, NPC_startShotCount(guard));

    // The side is a code worked out from the word's hash. "neutral" comes second, so its 0 has to
    // replace the side set here and cannot be a leftover default.
    Run("O npc guard1 team enemy_2");
    EXPECT_EQ(guard->side, NPC_codeFromHash(NAMEID("enemy_2")));
    Run("O npc guard1 team neutral");
    EXPECT_EQ(guard->side, 0);
}

TEST_F(ScriptRealNpcs, GoToAndTargetLinesGiveTheBrainAScriptedTargetUntilReset) {
    CHARACTER* guard = chartest::CharacterRoom::guard("guard1");
    CHARACTER* other = chartest::CharacterRoom::guard("other");
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(other, nullptr);
    NPC_BRAIN* brain = &guard->brain;

    // Three numbers alone make a point target. The scripted flag in aiFlags is checked apart from
    // the target, since reset has to take back both.
    Run("O npc guard1 goto 4 0 2");
    ASSERT_TRUE(NPC_hasTarget(brain));
    EXPECT_NE(brain->aiFlags & NPC_AI_SCRIPTED_TARGET, 0u);
    EXPECT_NE(brain->target.flags & NPC_TARGET_POINT, 0u);
    EXPECT_FLOAT_EQ(brain->target.position[0], 4.0f);
    EXPECT_FLOAT_EQ(brain->target.position[2], 2.0f);

    // With a fourth word the target is the named character, and the three zeros are not used as a
    // point.
    Run("O npc guard1 goto 0 0 0 other");
    ASSERT_TRUE(NPC_hasCharacterTarget(brain));
    EXPECT_EQ(brain->target.nameId, other->nameId);

    Run("O npc guard1 goto 0 0 0 reset");
    EXPECT_FALSE(NPC_hasTarget(brain));
    EXPECT_EQ(brain->aiFlags & NPC_AI_SCRIPTED_TARGET, 0u);

    // The target words are run after a reset, so what is found here cannot be left over from the
    // goto lines.
    Run("O npc guard1 target npc other");
    EXPECT_TRUE(NPC_hasCharacterTarget(brain));
    EXPECT_EQ(brain->target.nameId, other->nameId);
    // A point replaces the character target directly, with no reset between them.
    Run("O npc guard1 target 1 0 5");
    EXPECT_NE(brain->target.flags & NPC_TARGET_POINT, 0u);
    EXPECT_FLOAT_EQ(brain->target.position[2], 5.0f);
    // "goto" after "target" switches only the look flag; it names no new target.
    Run("O npc guard1 target goto on");
    EXPECT_NE(brain->aiFlags & NPC_AI_LOOK_TARGET_POINT, 0u);
    Run("O npc guard1 target goto off");
    EXPECT_EQ(brain->aiFlags & NPC_AI_LOOK_TARGET_POINT, 0u);
    Run("O npc guard1 target reset");
    EXPECT_FALSE(NPC_hasTarget(brain));

    // A name that is nobody leaves the target as it was.
    Run("O npc guard1 goto 0 0 0 nobody");
    // The reset above left no target, so this also shows that the 0 0 0 in front of an unknown
    // name isn't taken as a point.
    EXPECT_FALSE(NPC_hasTarget(brain));
}

TEST_F(ScriptRealNpcs, FireAtShootsThePointOrANamedCharacterAndNotANameThatIsNobody) {
    CHARACTER* guard = chartest::CharacterRoom::guard("guard1");
    ASSERT_NE(chartest::CharacterRoom::guard("other"), nullptr);
    ASSERT_NE(guard, nullptr);
    Run("O npc guard1 fireat 5 1 0");
    // The shot is known from the step the game reports to the observer, and the burst count shows
    // that it was a single one.
    EXPECT_TRUE(Noted("NPC shot guard1"));
    EXPECT_EQ(guard->brain.shots.burstCount, 1);
    // Without this the first shot would still be in the list and the next check, that no shot was
    // fired, would fail.
    calls_.clear();
    // The unknown name stops the shot altogether; the zeros before it are not fired at instead.
    Run("O npc guard1 fireat 0 0 0 nobody head");
    EXPECT_FALSE(Noted("NPC shot guard1"));
    Run("O npc guard1 fireat 0 0 0 other head");
    EXPECT_TRUE(Noted("NPC shot guard1"));
}

TEST_F(ScriptRealNpcs, HeadLinesDriveTheModelsMouthAndBoneScale) {
    CHARACTER* guard = chartest::CharacterRoom::guard("guard1");
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(guard->animation, nullptr);
    CHARMODEL* model = &guard->animation->model;
    guard->brain.speechVoice = -1;
    Run("O npc guard1 head talk on");
    EXPECT_EQ(model->head.talking, 1u);
    Run("O npc guard1 head talk off");
    EXPECT_EQ(model->head.talking, 0u);
    Run("O npc guard1 head mouth 1200");
    EXPECT_EQ(model->head.soundLevel, 1200u);
    Run("O npc guard1 head grow 50");
    // Growing by 50 gives 1 + 0.002 * 50 = 1.1, spelled out as a sum to show the step for each
    // unit.
    EXPECT_FLOAT_EQ(model->scaleTarget, 1.0f + 0.002f * 50.0f);
    Run("O npc guard1 head shrink 100");
    // Only the direction is checked here: shrinking ends below the normal scale of 1, although the
    // scale was 1.1 just before.
    EXPECT_LT(model->scaleTarget, 1.0f);
}

// --- the patrol placement, on a path of the character room ---

class ScriptPatrolPlacement : public ScriptRealNpcs {
protected:
    void SetUp() override {
        ScriptRealNpcs::SetUp();
        // The same guard as in the base class: no waypoints are laid when the room or the script
        // system could not be set up.
        if (HasFatalFailure()) return;
        WAYPOINTS_load();
        const struct {
            const char* name;
            float x, y, order;
        } spots[] = {{"p1", 1, 0, 1}, {"p2", 11, 0, 2}, {"p3", 11, 10, 3}};
        // Lays an L-shaped path named "walk": p1 at (1, 0), p2 at (11, 0), p3 at (11, 10).
        // Neighbouring points differ in one coordinate only, so the tests can tell them apart by x
        // and y.
        for (const auto& s : spots) {
            // Starts zeroed for every point, so fields not filled below, such as the height, are
            // 0.
            WAYPOINT_SECTION record{};
            std::snprintf(record.name, sizeof record.name, "%s", s.name);
            std::snprintf(record.group, sizeof record.group, "%s", "walk");
            record.position[0] = s.x, record.position[1] = s.y;
            // The order value gives each point its place on the path, counted from 1 here, while
            // the patrol command counts its posts from 0.
            record.order = s.order;
            WAYPOINT* w = WAYPOINTS::Allocate();
            ASSERT_NE(w, nullptr);
            WAYPOINTS::Create(w, &record);
        }
        // Comes after the loop because the path is put together from the waypoints that exist at
        // this moment.
        PATH::BuildAll();
    }
    void TearDown() override {
        // Paths go before the waypoints they were built from, and the room goes last.
        PATH::FreeAll();
        WAYPOINTS::FreeAll();
        ScriptRealNpcs::TearDown();
    }
    // The guard "walker", patrolling the path "walk"; null when it could not be made so.
    static CHARACTER* patrollingWalker() {
        CHARACTER* walker = chartest::CharacterRoom::guard("walker");
        if (walker == nullptr) return nullptr;
        NPC_PATROL_RECORD record{};
        // The patrol finds its path by the hash of the group name given to the waypoints in SetUp;
        // the two texts must stay the same.
        record.path = STRING_hashNoCase(0, "walk");
        record.moveanim = -1;
        NPC_enterState(&walker->brain, NPC_STATE_PATROL, &record);
        // Entering the state gives no answer that is used here, so the state id is read back, and
        // callers get either a walker that really patrols or null.
        return walker->brain.stateId == NPC_STATE_PATROL ? walker : nullptr;
    }
};

TEST_F(ScriptPatrolPlacement, APatrollingNpcIsPutOnAPointOrANodeOfItsPathAndAnotherStaysPut) {
    CHARACTER* walker = patrollingWalker();
    CHARACTER* idle = chartest::CharacterRoom::guard("idle");
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(idle, nullptr);

    // Posts count from 0, so 2 is the third point, p3 at (11, 10).
    Run("O npc walker patrol 2");
    EXPECT_FLOAT_EQ(CHAR_position(walker).x, 11.0f);
    EXPECT_FLOAT_EQ(CHAR_position(walker).y, 10.0f);
    // A word instead of a number is looked up as a waypoint name. p2 differs from p3 in y only, so
    // the second check is the one that shows the move.
    Run("O npc walker patrol p2");
    EXPECT_FLOAT_EQ(CHAR_position(walker).x, 11.0f);
    EXPECT_FLOAT_EQ(CHAR_position(walker).y, 0.0f);

    // The idle guard was never put on a patrol, so there is no path to place it on and its
    // position must not change.
    const VEC3 before = CHAR_position(idle);
    Run("O npc idle patrol 2");
    EXPECT_FLOAT_EQ(CHAR_position(idle).x, before.x);
    EXPECT_FLOAT_EQ(CHAR_position(idle).y, before.y);
}

// A post or navnode the NPC's path lacks leaves it where it stands, and an NPC name that is not in
// the level does nothing; each says so in one line (a name once), where a post past the last was
// taken as the last and a missing name or node passed without a word.
TEST_F(ScriptPatrolPlacement, AnUnknownPostNavnodeOrNpcIsSaidAndMovesNobody) {
    CHARACTER* walker = patrollingWalker();
    ASSERT_NE(walker, nullptr);
    Run("O npc walker patrol 2");
    // The walker is first put on p3, a known point of the path, so both a jump to another post and
    // a fall back to the first would show against this position.
    const VEC3 before = CHAR_position(walker);
    struct Case {
        const char* line;
        const char* said;
    };
    // The order of the cases counts. A path of 3 has posts 0 to 2, so 9 is out of range. The two
    // "thrower" lines are the same on purpose: the first speaks, the second must stay silent
    // because that name has already been reported.
    const Case cases[] = {
        {"O npc walker patrol 9", "script: npc 'walker' patrol 9 is no post of its path of 3; it stays\n"},
        {"O npc walker patrol nowhere", "script: npc 'walker' patrol 'nowhere' is no point of its path; it stays\n"},
        {"O npc thrower wake", "script: no NPC named 'thrower' is in the level; its npc line does nothing\n"},
        {"O npc thrower wake", ""},
    };
    for (const Case& c : cases) {
        // Capturing starts anew for each case, and GetCapturedStderr ends it, so each text is
        // compared with the output of its own line only.
        testing::internal::CaptureStderr();
        Run(c.line);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.line;
        EXPECT_FLOAT_EQ(CHAR_position(walker).x, before.x) << c.line;
        EXPECT_FLOAT_EQ(CHAR_position(walker).y, before.y) << c.line;
    }
    // A line read from a file (an entities.ini outcome) starts with its file and line.
    SCRIPT_LIST* placed = SCRIPT::FindOrCreateList(STRING_hashNoCase(0, "placed"));
    ASSERT_NE(placed, nullptr);
    const std::string line = "O npc walker patrol 9";
    // The tokens are built by hand here because runScriptLine takes only the text, while this part
    // needs a file and line number attached.
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    INIFILE_tokenizeLine(line.data(), line.data() + line.size(), tokens);
    SCRIPT::SetReadingPlace("places/hall/entities.ini", 12);
    SCRIPT::ParseIntoList(tokens, placed);
    SCRIPT::SetReadingPlace(nullptr, 0);
    // Freed before the list runs, so the parsed command must not depend on these tokens any
    // longer.
    INIFILE_freeTokens(tokens);
    // Starts after parsing, so the captured text is what running the list says.
    testing::internal::CaptureStderr();
    SCRIPT::RunList(placed);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "script: places/hall/entities.ini line 12: npc 'walker' patrol 9 is no post of its path of 3; it stays\n");
}

// A target NPC, a fight's navnode set or its held navnode that the level lacks is said in one line
// naming the NPC and the name the line gave: a target line naming nobody does nothing (the target
// stays), and the fight is entered as asked, keeping to where the NPC stands.
TEST_F(ScriptRealNpcs, AFightsTargetOrNavnodeTheLevelLacksIsSaidNamingIt) {
    CHARACTER* guard = chartest::CharacterRoom::guard("guard1");
    CHARACTER* other = chartest::CharacterRoom::guard("other");
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(other, nullptr);
    // Gives the guard a real target first; otherwise "the target stays" could not be told from
    // having none.
    Run("O npc guard1 target npc other");
    ASSERT_TRUE(NPC_hasCharacterTarget(&guard->brain));
    struct Case {
        const char* line;
        const char* said;
    };
    // The three cases run on the same guard one after another. The first is refused outright,
    // while the other two complain about the navnode and still change the state.
    const Case cases[] = {
        {"O npc guard1 target npc nosuch",
         "script: no NPC named 'nosuch' is in the level; its npc line does nothing\n"},
        {"O npc guard1 state state_defend nopost",
         "script: npc 'guard1' state_defend: the navnode set 'nopost' is none of the level's; the NPC keeps to where "
         "it stands\n"},
        {"O npc guard1 state state_attack target nonode",
         "script: npc 'guard1' state_attack: target 'nonode' is no navnode of its set; the NPC holds none\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        Run(c.line);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.line;
        // Holds after the state changes too: neither entering defend nor entering attack with a
        // bad navnode may drop the target.
        EXPECT_EQ(guard->brain.target.nameId, other->nameId) << c.line;
    }
    // The last case was the attack line, so the missing navnode did not keep the guard from
    // entering the fight.
    EXPECT_EQ(guard->brain.stateId, NPC_STATE_ATTACK);
}

// --- level lines onto the game state, the camera and the fog table ---

class ScriptRealLevel : public ::testing::Test {
protected:
    void SetUp() override {
        SCRIPT::Init();
        SCRIPT_setServices(nullptr);
        // A copy of the whole record, so a test may change any field without listing it for
        // TearDown.
        saved_ = GAME_STATE;
    }
    void TearDown() override {
        // Restored before the script system shuts down, since by now GAME_STATE.instance may point
        // at a local of the finished test.
        GAME_STATE = saved_;
        SCRIPT::Shutdown();
    }
    GAME_STATE_RECORD saved_{};
};

TEST_F(ScriptRealLevel, TheEndOfLevelWordAsksTheOuterLoopForTheNextLevel) {
    GAMEINST instance{};
    // The command sets a flag on the current instance, so there has to be one; a zeroed local is
    // enough, with no flag set beforehand.
    GAME_STATE.instance = &instance;
    GAME_STATE.nextLevelRequested = 0;
    runScriptLine("O death endlevel");
    // The request shows in two places, a field of the game state and a flag of the instance, and
    // both are checked.
    EXPECT_EQ(GAME_STATE.nextLevelRequested, 1);
    EXPECT_NE(instance.flags & GAMEINST_END_REQUESTED, 0u);
}

TEST_F(ScriptRealLevel, TheViewCameraEffectShakesTheCurrentCameraOnceAtATime) {
    // Supplies the current camera for as long as the test runs; the script line itself names none
    // of the test's objects.
    screen_test::ScreenCamera view;
    runScriptLine("O viewcam x 3");
    CAMERA* camera = view.camera();
    EXPECT_NE(camera->cameraFlags & CAMERA_FLAG_SHAKING, 0u);
    EXPECT_FLOAT_EQ(camera->shakeIntensity, 3.0f);
    EXPECT_FLOAT_EQ(camera->shakeDuration, 1.0f);
    runScriptLine("O viewcam x 9");  // the running effect is left alone
    // The first effect is still marked as shaking, so the 9 is ignored and the intensity remains
    // 3.
    EXPECT_FLOAT_EQ(camera->shakeIntensity, 3.0f);
}

TEST_F(ScriptRealLevel, FogCellLinesEnterTheirCellsUnderTheSettingAndUnknownSettingsDoNothing) {
    SCREENFOG_register(nullptr);
    sectionLine(SCREENFOG_keyHandler, 1, {"fog", "mist"});
    // Puts the cell "yard" under "mist" before the script runs, so the script line has to move a
    // cell that already belongs elsewhere, besides adding "roof", which is new.
    sectionLine(SCREENFOG_keyHandler, 0, {"cells", "yard"});
    sectionLine(SCREENFOG_keyHandler, 1, {"fog", "smoke"});
    SCREENFOG_SETTING* smoke = SCREENFOG_findSetting(NAMEID("smoke"));
    ASSERT_NE(smoke, nullptr);
    runScriptLine("O screenfog smoke cells yard roof");
    // A cell has one setting at a time: "yard" now answers with "smoke" and no longer with "mist".
    EXPECT_EQ(SCREENFOG_cellSetting(NAMEID("yard")), smoke);
    EXPECT_EQ(SCREENFOG_cellSetting(NAMEID("roof")), smoke);
    runScriptLine("O screenfog nothing cells hall");
    // An unknown setting is not created on the way, so the cell has no entry and the lookup gives
    // null.
    EXPECT_EQ(SCREENFOG_cellSetting(NAMEID("hall")), nullptr);
    SCREENFOG_release();
}

TEST_F(ScriptRealLevel, AnObjectNamedOnlyAmongThePickupsIsStillFoundAndRemoved) {
    Pickup::RegisterManager();
    Pickup* medkit = ENTITY_MANAGER_new<Pickup>(Pickup::Manager(), "medkit");
    ASSERT_NE(medkit, nullptr);
    // A name that matches no object comes first, to show that the pickup isn't marked by just any
    // remove line.
    runScriptLine("O object nothing remove");
    EXPECT_EQ(medkit->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    runScriptLine("O object medkit remove");
    // Removal is a request flag on the entity, which is why medkit can still be read here after
    // the line has run.
    EXPECT_NE(medkit->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    Pickup::DestroyManager();
}

// --- player1's control mode ---

class ScriptPlayerControl : public ::testing::Test {
protected:
    void SetUp() override {
        // Constants are reset before the player is made, so he starts from the default values and
        // not from what another test left.
        CONSTANTS_reset();
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        SCRIPT::Init();
        SCRIPT_setServices(nullptr);
    }
    void TearDown() override {
        SCRIPT::Shutdown();
        // The players go after the script system, in the reverse order of SetUp.
        PLAYER::DestroyAll();
        CONSTANTS_reset();
    }
    PLAYER* player_ = nullptr;
};

TEST_F(ScriptPlayerControl, TheGoToWordHoldsTheSticksMovementAndTheResetWordReleasesTheAim) {
    runScriptLine("O player target goto on");
    EXPECT_EQ(player_->scriptedControl, 1);
    runScriptLine("O player target goto off");
    EXPECT_EQ(player_->scriptedControl, 0);
    // An aim is put in place by hand first, so the reset has something to release; on a fresh
    // player the checks could pass with no effect at all.
    player_->aimView = 1;
    player_->aimCameraOffset = VEC3{1.0f, 2.0f, 3.0f};
    runScriptLine("O player target reset");
    EXPECT_EQ(player_->aimView, 0);
    EXPECT_FLOAT_EQ(player_->aimCameraOffset.y, 0.0f);
}

// An aim at a point turns player1 to face it the way a walk to it would, and the look ends once he
// does; an aim at an NPC or an object draws his head towards where it stands; the reset word
// releases both.
TEST_F(ScriptPlayerControl, APointTurnsPlayer1ToFaceItAndANamedOneDrawsHisHeadUntilTheReset) {
    // The frame time is part of the shared game state, which this fixture doesn't save by itself.
    const float savedFrame = GAME_STATE.frameTimeMs;
    GAME_STATE.frameTimeMs = 1000.0f / 30.0f;
    player_->health = 100.0f;
    player_->heading = 0.0f;
    const VEC3 point{-3.0f, 4.0f, 0.0f};
    // The walk is used only to learn the heading that a walk to this point takes; the expected
    // value is therefore not a separately worked angle. The move mode is then cleared so that no
    // walk is running when the look begins.
    PLAYER::WalkTo(point);
    const float walkHeading = player_->moveTargetHeading;
    player_->moveMode = PLAYER_MOVE_NONE;
    runScriptLine("O player target -3 4 0");
    // Fatal, because without the look bit the loop below would not run a single step and the rest
    // would mean nothing.
    ASSERT_NE(player_->lookFlags & 0x1u, 0u);
    EXPECT_FLOAT_EQ(player_->lookHeading, walkHeading);
    int frames = 0;
    // At a thirtieth of a second a frame, 60 frames allow two seconds for the turn. The limit
    // keeps the test from hanging if the look never ends, and the check after the loop then
    // reports it.
    for (; frames < 60 && (player_->lookFlags & 0x1u) != 0; ++frames) {
        PLAYER::LookStep(player_);
        PLAYER::EndLookIfAligned(player_);
    }
    EXPECT_EQ(player_->lookFlags & 0x1u, 0u) << "the look ends once he faces the point";
    EXPECT_NEAR(TARGET::AngleBetween(player_->heading, walkHeading), 0.0f, 0.1f);
    EXPECT_GT(frames, 1) << "he turns at a rate, not at once";

    Pickup::RegisterManager();
    // A pickup serves for both lines below, "object" and "npc", since what counts is that the name
    // leads to an entity with a position.
    Pickup* crate = ENTITY_MANAGER_new<Pickup>(Pickup::Manager(), "crate");
    ASSERT_NE(crate, nullptr);
    crate->bodyPosition = VEC3{3.0f, 1.0f, 2.0f};
    for (const char* line : {"O player target object crate", "O player target npc crate"}) {
        // Cleared before each line, so the second cannot pass on flags that the first left set.
        player_->anim.flags &= ~(CHARANIM_LOOK | CHARANIM_LOOK_TARGET);
        runScriptLine(line);
        // The script line only stores whom to look at; this update turns it into a target for the
        // animation's head.
        PLAYER::UpdateLookAt(player_, 1.0f / 30.0f);
        EXPECT_NE(player_->anim.flags & CHARANIM_LOOK_TARGET, 0u) << line;
        EXPECT_FLOAT_EQ(player_->anim.lookTarget.x, 3.0f) << line;
        EXPECT_FLOAT_EQ(player_->anim.lookTarget.z, 2.0f) << line;
    }
    // The look at the point ended by itself above, so its bit is set again by hand to give the
    // reset both kinds of look to release.
    player_->lookFlags |= 0x1u;
    runScriptLine("O player target reset");
    EXPECT_EQ(player_->flags & PLAYER_ENTITY_LOOK_NAMED, 0u);
    EXPECT_EQ(player_->lookFlags & 0x1u, 0u);
    // The reset clears the player's own flags, and one more update is needed before the
    // animation's look flag follows.
    PLAYER::UpdateLookAt(player_, 1.0f / 30.0f);
    EXPECT_EQ(player_->anim.flags & CHARANIM_LOOK, 0u) << "released: the head looks nowhere";
    Pickup::DestroyManager();
    GAME_STATE.frameTimeMs = savedFrame;
}

// --- an object's particle effect: found or loaded while the line is built, made at the object ---

class ScriptObjectEffect : public effects_test::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // The effect file is planted before start(), so it is there when a line asks for it by the
        // same path.
        plantEffect("effects/spark.pea", effects_test::loopingEffect());
        start();
        if (HasFatalFailure()) return;
        SCRIPT::Init();
        SCRIPT_setServices(nullptr);
        Pickup::RegisterManager();
    }
    void TearDown() override {
        // Taken down in reverse: the pickups, then the script system, then the effects underneath
        // them.
        Pickup::DestroyManager();
        SCRIPT::Shutdown();
        EffectsTest::TearDown();
    }
    // Counts the running effects by walking the particle manager's entities from first to last;
    // with none running the loop doesn't start and the result is 0.
    static int32_t effects() {
        int32_t n = 0;
        ENTITY_MANAGER* manager = PARTICLES_manager();
        for (ENTITY* e = ENTITY_MANAGER::First(manager); e != nullptr; e = ENTITY_MANAGER::Next(manager, e)) ++n;
        return n;
    }
};

TEST_F(ScriptObjectEffect, TheEffectStartsAtTheObjectsPositionAndNotWithoutAnObjectOrAnEffect) {
    Pickup* crate = ENTITY_MANAGER_new<Pickup>(Pickup::Manager(), "crate");
    ASSERT_NE(crate, nullptr);
    crate->bodyPosition = VEC3{3.0f, 1.0f, 2.0f};
    runScriptLine("O object crate effect effects/spark.pea");
    // Fatal, since the next step takes the first effect without testing it for null.
    ASSERT_EQ(effects(), 1);
    VEC3 at{};
    // The position is asked from the effect itself and compared with the crate's, in x and z,
    // which have different values, so a swap would be noticed.
    ENTITY_MANAGER::First(PARTICLES_manager())->GetPosition(&at);
    EXPECT_FLOAT_EQ(at.x, 3.0f);
    EXPECT_FLOAT_EQ(at.z, 2.0f);
    // A missing object, or an effect that neither is loaded nor loads, starts nothing.
    runScriptLine("O object nothing effect effects/spark.pea");
    runScriptLine("O object crate effect effects/missing.pea");
    // Still the one effect from the first line: neither the missing object nor the missing file
    // added another.
    EXPECT_EQ(effects(), 1);
}

}  // namespace
