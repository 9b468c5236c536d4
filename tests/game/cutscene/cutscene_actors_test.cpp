// The actor commands of cutscenes on a real "player1" and NPC records of the "NPCS" manager: the
// placements with their locked and restore options, scripted moves that end on arrival, dives
// that cancel moves, way points and NPC groups.
#include "game/cutscene/cutscene_actors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/files/file_layer_fixture.h"
#include "base/text/name_hash.h"
#include "cutscene_lines.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/core/constants.h"
#include "game/cutscene/cutscene.h"
#include "game/entities/entity_group.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"
#include "game/nav/waypoint.h"
#include "game/player/player_fixture.h"

namespace {

using cutscenetest::CommandLines;
using cutscenetest::fire;
using cutscenetest::later;

// Each test gets its own "player1", way point table and NPC manager. The player, way points,
// groups and global list are reached through static calls, so whatever a test leaves there would
// show up in the next one unless TearDown clears it.
class CutsceneActors : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        player_ = playertest::makePlayer1();
        // A fatal failure here makes googletest skip the test body but still call TearDown, which
        // then runs without the way points or NPC manager having been set up.
        ASSERT_NE(player_, nullptr);
        PLAYER::SetPosition(0.0f, 0.0f, 0.0f, 0.0f);
        WAYPOINTS_load();
        npcs_ = NPCS_init();
    }
    // The global list and the groups refer to NPCs, so both are emptied before NPCS_free takes the
    // characters away. The base class comes last, mirroring SetUp.
    void TearDown() override {
        LEVEL::ClearGlobalEntities();
        ENTITY_GROUP::FreeAll();
        NPCS_free();
        WAYPOINTS::FreeAll();
        PLAYER::DestroyAll();
        CUTSCENE_destroyAll();
        FileLayerTest::TearDown();
    }
    // The assertion needs a void function and, on failure, returns only from this helper; the
    // calling test goes on without the way point.
    static void addWaypoint(const char* name, float x, float y, float z) {
        WAYPOINT_SECTION section{};
        std::snprintf(section.name, sizeof section.name, "%s", name);
        section.position[0] = x;
        section.position[1] = y;
        section.position[2] = z;
        ASSERT_NE(WAYPOINTS::Create(WAYPOINTS::Allocate(), &section), nullptr);
    }
    // An NPC with an animation object of its own (no model), which keeps its heading.
    CHARACTER* addNpc(const char* name) {
        CHARACTER* npc = ENTITY_MANAGER_new<CHARACTER>(npcs_, name);
        npc->animation = new CHARANIM();
        return npc;
    }
    // The heading is written straight into the animation object, so it is stored unwrapped (400
    // stays 400) and the NPC must have come from addNpc.
    static void place(CHARACTER* npc, float x, float y, float z, float heading) {
        CHAR_setPosition(npc, x, y, z);
        npc->animation->orientation[2] = heading;
    }
    VEC3 where() const { return player_->ModelPosition(); }

    PLAYER* player_ = nullptr;
    ENTITY_MANAGER* npcs_ = nullptr;
};

// Every line asks for one second at (5, 6, 0) facing 90. The player is pushed to (9, 9) in
// between, so the rows tell apart holding the place (locked) and returning to the start (restore).
TEST_F(CutsceneActors, PlacementsHoldTheirActorAndPutItBackOnlyWithRestore) {
    struct Case {
        const char* line;
        VEC3 whileHeld;  // after a step inside the duration, the player having drifted
        VEC3 after;
        float headingAfter;
    };
    // Without options the drift to (9, 9) stands both times; restore alone lets it drift, then
    // returns it to the origin with heading 0; locked pulls it back to (5, 6) during the hold.
    const Case cases[] = {
        {"PlayerPosition 1 5 6 0 90", {9, 9, 0}, {9, 9, 0}, 90.0f},
        {"PlayerPosition 1 5 6 0 90 restore", {9, 9, 0}, {0, 0, 0}, 0.0f},
        {"PlayerPosition 1 5 6 0 90 LOCKED", {5, 6, 0}, {5, 6, 0}, 90.0f},
        {"PlayerPosition 1 5 6 0 90 locked restore", {5, 6, 0}, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        // The same player serves all rows, so position and state are set back before each one.
        PLAYER::SetPosition(0.0f, 0.0f, 0.0f, 0.0f);
        PLAYER::SetMoveState(PLAYER_STATE_NORMAL);
        CommandLines lines;
        auto* place = lines.add<CutscenePlacement>(c.line);
        ASSERT_NE(place, nullptr) << c.line;
        fire(place);
        EXPECT_EQ(where().x, 5.0f) << c.line;
        EXPECT_EQ(player_->heading, 90.0f) << c.line;
        EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED) << c.line;
        // A heading of -1 is not taken as an angle: the unlocked first row still ends at 90 after
        // this push.
        PLAYER::SetPosition(9.0f, 9.0f, 0.0f, -1.0f);
        later(place, 0.5f);
        EXPECT_EQ(where().x, c.whileHeld.x) << c.line;
        EXPECT_EQ(where().y, c.whileHeld.y) << c.line;
        // 0.5 and 0.6 make 1.1 seconds, just past the duration of 1, so this step ends the
        // placement.
        later(place, 0.6f);
        EXPECT_EQ(where().x, c.after.x) << c.line;
        EXPECT_EQ(where().y, c.after.y) << c.line;
        EXPECT_EQ(player_->heading, c.headingAfter) << c.line;
        EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL) << c.line;
        // The state word and the handler pointer are separate fields and must change together;
        // checking the word alone would miss a player still run by the scripted handler.
        EXPECT_EQ(player_->currentState, player_->stateFunctions[PLAYER_STATE_NORMAL]) << c.line;
        EXPECT_EQ(place->state, 0u);
    }
}

TEST_F(CutsceneActors, APlacementOfNoDurationPlacesOnFiringAndReleasesTheNextStep) {
    writeHostFile("cuts/place.ini", "[0]\nPlayerPosition 0 3 4 0 45 locked\n");
    CUTSCENE_createManager();
    CUTSCENE* cutscene = CUTSCENE_load("cuts/place.ini");
    ASSERT_NE(cutscene, nullptr);
    // The keyframe at time 0 fires inside the play call, so the position is checked before any
    // update.
    ASSERT_EQ(CUTSCENE_play(cutscene), 1);
    EXPECT_EQ(where().x, 3.0f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED);
    CUTSCENE_updateAll(0.1f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL) << "released, though the keyframe fires again";
}

TEST_F(CutsceneActors, AMoveLastsUntilArrivalAndADiveCancelsIt) {
    writeHostFile("cuts/move.ini", "[0]\nPlayerMoveTo 4 0 0 Run\n[0.5]\nPlayerMoveTo 8 0 0\n");
    writeHostFile("cuts/dive.ini", "[0]\nPlayerMoveTo 4 0 0\n[0.2]\nPlayerDive 1 1 0 2 slide left\n");
    CUTSCENE_createManager();
    CUTSCENE* move = CUTSCENE_load("cuts/move.ini");
    ASSERT_NE(move, nullptr);
    // The last keyframe stands at 0.5 and adds one frame; how long the walk takes is unknown at
    // load time.
    EXPECT_FLOAT_EQ(move->length, 0.5f + CUTSCENE_FRAME_SECONDS) << "a move adds no length";
    ASSERT_EQ(CUTSCENE_play(move), 1);
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_RUN);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED);
    CUTSCENE_updateAll(0.1f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED) << "still on its way";
    // The player reports arrival short of the point: the move puts it there and gives it back.
    PLAYER::SetPosition(3.5f, 0.2f, 0.0f, 30.0f);
    // Clearing the move mode is the sign of arrival the command watches for. The test gives it by
    // hand, half a unit short of x = 4.
    player_->moveMode = PLAYER_MOVE_NONE;
    CUTSCENE_updateAll(0.1f);
    EXPECT_EQ(where().x, 4.0f);
    EXPECT_EQ(where().y, 0.0f);
    EXPECT_EQ(player_->heading, 30.0f) << "the heading is kept";
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL);
    // Only 0.2 seconds have been played, so the move to x = 8 at 0.5 has not fired and cannot
    // disturb the checks above.
    CUTSCENE_unload(move);

    PLAYER::SetPosition(0.0f, 0.0f, 0.0f, 0.0f);
    CUTSCENE* dive = CUTSCENE_load("cuts/dive.ini");
    ASSERT_NE(dive, nullptr);
    ASSERT_EQ(CUTSCENE_play(dive), 1);
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_WALK);
    // 0.25 passes the dive's keyframe at 0.2. The first command of the first keyframe is the move,
    // so that is where the cancel mark is expected.
    CUTSCENE_updateAll(0.25f);
    EXPECT_EQ(dive->keyframes->commands->cancelled, 1u);
    // The cancelled move is not watched any more: arriving snaps nothing.
    PLAYER::SetPosition(1.0f, 1.0f, 0.0f, -1.0f);
    player_->moveMode = PLAYER_MOVE_NONE;
    CUTSCENE_updateAll(0.1f);
    EXPECT_EQ(where().x, 1.0f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED) << "the cancelled move does not give the player back";
    // A second step shows that the release is not merely one update late.
    CUTSCENE_updateAll(0.1f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED);
}

TEST_F(CutsceneActors, ADiveBeforeTheMoveFiresKeepsItFromStarting) {
    writeHostFile("cuts/early.ini", "[0]\nPlayerDive 0 0 0 0\n[0.5]\nPlayerMoveTo 4 0 0\n");
    CUTSCENE_createManager();
    CUTSCENE* cutscene = CUTSCENE_load("cuts/early.ini");
    ASSERT_NE(cutscene, nullptr);
    // Played, not reset afterwards: the dive's cancel stands when the move's time comes.
    ASSERT_EQ(CUTSCENE_play(cutscene), 1);
    // 0.6 is past the move's keyframe at 0.5, so a move mode of none means it was held back, not
    // that its time had not come.
    CUTSCENE_updateAll(0.6f);
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_NONE);
}

TEST_F(CutsceneActors, WayPointMovesSteerThePlayerAndLeaveNpcsAlone) {
    addWaypoint("door", 6.0f, 2.0f, 0.0f);
    CHARACTER* guard = addNpc("guard");
    CommandLines lines;
    auto* npcOnly = lines.add<CutsceneWayPointMove>("MoveToWayPoint guard door Run");
    fire(npcOnly);
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_NONE);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL);
    EXPECT_EQ(CHAR_position(guard).x, 0.0f) << "the NPC stays where it is";

    // An unknown way point does not stop the line from being parsed; the command is built, but
    // firing it leaves it idle and the player untouched.
    auto* nowhere = lines.add<CutsceneWayPointMove>("MoveToWayPoint player1 nowhere Run");
    fire(nowhere);
    EXPECT_EQ(nowhere->state, 0u);
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_NONE);

    auto* run = lines.add<CutsceneWayPointMove>("MoveToWayPoint player1 door Run");
    fire(run);
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_RUN);
    EXPECT_EQ(player_->moveTarget.x, 6.0f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED);
    // The player has not moved yet, so x = 6 can only come from the reset, which finishes the move
    // instead of dropping it.
    run->reset();
    EXPECT_EQ(where().x, 6.0f) << "a reset ends the move at the way point";
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL);

    auto* placed = lines.add<CutscenePositionAtWayPoint>("PositionAtWayPoint 1 guard door restore");
    fire(placed);
    EXPECT_EQ(CHAR_position(guard).x, 6.0f);
    // An NPC removed mid-cutscene is not touched again.
    guard->Delete(1);
    // Two seconds outlast the duration of 1, so the restore falls due with its NPC gone. Only the
    // command's state is checked, as the guard pointer must not be read after Delete.
    later(placed, 2.0f);
    EXPECT_EQ(placed->state, 0u);
}

TEST_F(CutsceneActors, NpcPlacementsTakeTheNpcByNameAndRestoreItsHeadingTurnedOnce) {
    CHARACTER* guard = addNpc("guard");
    // 400 is one full turn plus 40, so the restored heading below reads 40. This call must precede
    // the local variable named place, which hides the helper from there on.
    place(guard, 1, 1, 0, 400.0f);
    CommandLines lines;
    // The name is matched without regard to case: GUARD finds "guard".
    auto* place = lines.add<CutsceneNPCPosition>("NPCPosition GUARD 0.5 7 8 0 180 restore");
    fire(place);
    EXPECT_EQ(CHAR_position(guard).x, 7.0f);
    EXPECT_EQ(CHAR_heading(guard), 180.0f);
    later(place, 1.0f);
    EXPECT_EQ(CHAR_position(guard).x, 1.0f);
    EXPECT_EQ(CHAR_heading(guard), 40.0f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL) << "the player is not involved";
}

TEST_F(CutsceneActors, AGroupWakesItsMembersAndNotActiveAfterPutsThemBackToSleep) {
    const uint32_t key = NAMEHASH_fromString("squad");
    CHARACTER* sleeper = addNpc("sleeper");
    CHARACTER* dead = addNpc("dead");
    CHARACTER* roamer = addNpc("roamer");
    // Joining happens once, outside the loop; the rows below change only flags, and the membership
    // carries over.
    for (CHARACTER* npc : {sleeper, dead, roamer}) ENTITY_GROUP::SetAndJoin(&npc->group, npc, key);
    struct Case {
        const char* line;
        // Compared directly with the masked flag, so 1 stands for the active bit itself.
        uint32_t activeAfterReset;
    };
    for (const Case& c : {Case{"ActivateNPCGroup squad", 1u}, Case{"ActivateNPCGroup squad NotActiveAfter", 0u}}) {
        sleeper->characterFlags = 0;
        dead->characterFlags = CHARACTER_FLAG_DEAD;
        roamer->characterFlags = CHARACTER_FLAG_GLOBAL;
        // Emptied for each row, or the roamer from the first row could upset the count of exactly
        // one in the second.
        LEVEL::ClearGlobalEntities();
        CommandLines lines;
        auto* wake = lines.add<CutsceneActivateNPCGroup>(c.line);
        wake->reset();
        EXPECT_EQ(sleeper->characterFlags & CHARACTER_FLAG_ACTIVE, 0u) << "nothing to undo before it ran";
        fire(wake);
        EXPECT_EQ(sleeper->characterFlags & CHARACTER_FLAG_ACTIVE, CHARACTER_FLAG_ACTIVE) << c.line;
        EXPECT_EQ(dead->characterFlags & CHARACTER_FLAG_ACTIVE, 0u) << "the dead stay as they are";
        EXPECT_NE(roamer->flags & ENTITY_FLAG_GLOBAL, 0u) << "a global member joins the global list";
        EXPECT_EQ(LEVEL::GlobalEntityCount(), 1) << c.line;
        EXPECT_EQ(sleeper->flags & ENTITY_FLAG_GLOBAL, 0u) << c.line;
        // The first line leaves both members awake after the reset; NotActiveAfter clears the
        // active bit on the sleeper and the global roamer alike.
        wake->reset();
        EXPECT_EQ(sleeper->characterFlags & CHARACTER_FLAG_ACTIVE, c.activeAfterReset) << c.line;
        EXPECT_EQ(roamer->characterFlags & CHARACTER_FLAG_ACTIVE, c.activeAfterReset) << c.line;
    }
}

TEST_F(CutsceneActors, HealthTopsUpOnceAndTheFacingCommandsTurnInPlace) {
    // CONSTANTS is shared by the whole program, so the old value is kept and put back below. The
    // checks in between are EXPECTs, which carry on after a failure; an ASSERT there could return
    // before the value is restored.
    const float initial = CONSTANTS.healthInitial;
    CONSTANTS.healthInitial = 30.0f;
    player_->health = 10.0f;
    CommandLines lines;
    // 10 + 25 would be 35, so the limit of 30 decides the result.
    auto* health = lines.add<CutscenePlayerHealthReplenish>("PlayerHealthReplenish 25");
    fire(health);
    EXPECT_EQ(player_->health, 30.0f) << "up to the initial health";
    // Lowered again so that a second top-up would show as 30 instead of 10.
    player_->health = 10.0f;
    fire(health);
    EXPECT_EQ(player_->health, 10.0f) << "the step after firing only ends it";
    CONSTANTS.healthInitial = initial;
    EXPECT_EQ(health->state, 0u);

    CHARACTER* guard = addNpc("guard");
    place(guard, 0, 5, 0, 0.0f);
    auto* face = lines.add<CutscenePlayerFace>("PlayerFaceCharacter guard");
    fire(face);
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_TURN);
    EXPECT_EQ(player_->moveTarget.y, 5.0f);
    // Unlike the move cancelled by a dive, which leaves the player scripted, a signalled facing
    // command returns it to normal.
    face->signal();
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL) << "a cancel gives the player back";

    // An animation name that is not found still gives a command, with -1 as its index.
    auto* anim = lines.add<CutscenePlayerAnim>("PlayerAnim no_such_animation 3");
    EXPECT_EQ(anim->animation, -1);
    // These lines are accepted and can be fired, but the guard keeps y = 5; a move carried out
    // would have put it at y = 2.
    for (const char* line :
         {"NPCMoveTo guard 1 2 3 Run", "NPCFacePoint guard 1 2 3 Snap", "NPCFaceCharacter guard x"}) {
        auto* npc = lines.add<CutsceneNPCMove>(line);
        ASSERT_NE(npc, nullptr) << line;
        fire(npc);
        EXPECT_EQ(CHAR_position(guard).y, 5.0f) << line;
    }
}

}  // namespace
