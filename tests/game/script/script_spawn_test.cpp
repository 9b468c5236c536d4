// The spawn swap on the real player1: handing its part to a character resets it and marks it
// spawned out, whether or not a character record could be had; taking the character's place
// back puts it where the character stands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/text/ini_file.h"
#include "game/cells/cell_entity.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_anim.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/player/player.h"
#include "game/player/player_fixture.h"
#include "game/script/script.h"
#include "game/script/script_fixture.h"

namespace {

// Where player1 is put back: a plain cell entity, not a character (a character would also hand
// back its pose, and only a real CHARACTER may claim that type).
class SpawnStandIn final : public CELL_ENTITY {
public:
    SpawnStandIn() : CELL_ENTITY(nullptr, "player", 0, 0) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = {7.0f, -2.0f, 0.5f}; }
    void GetSecondPosition(VEC3* out) override { GetPosition(out); }
};

class ScriptSpawn : public ::testing::Test {
protected:
    void SetUp() override {
        CONSTANTS_reset();
        GAME_STATE = GAME_STATE_RECORD{};
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        SCRIPT::Init();
    }
    void TearDown() override {
        SCRIPT::Shutdown();
        PLAYER::DestroyAll();
        CONSTANTS_reset();
    }
    static void run(const char* line) { runScriptLine(line); }
    PLAYER* player_ = nullptr;
};

TEST_F(ScriptSpawn, HandingThePartOverResetsPlayer1EvenWithNoCharacterRecordAndLeavesStateEight) {
    // No "NPCS" manager: no record for the character, the player is reset all the same.
    player_->stateWord = PLAYER_STATE_MOUNTED_GUN;
    player_->boneControl.enabled = 1;
    player_->boneControlAngle = 10.0f;
    run("O player npc");
    EXPECT_NE(player_->flags & PLAYER_ENTITY_SUSPENDED, 0u);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL);
    EXPECT_EQ(player_->boneControl.enabled, 0u);
    EXPECT_EQ(player_->boneControlAngle, 50.0f);

    // Another state word is kept; a second hand-over while spawned out does nothing.
    player_->stateWord = PLAYER_STATE_COVER;
    player_->boneControlAngle = 10.0f;
    run("O player npc");
    EXPECT_EQ(player_->boneControlAngle, 10.0f);
    player_->flags &= ~PLAYER_ENTITY_SUSPENDED;
    run("O player npc");
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_COVER);
    EXPECT_EQ(player_->boneControlAngle, 50.0f);
}

// A walking player1 with an animation in each hand's layer (a cross-fade in the first) hands its
// part over: the walk ends (standing, the walk remembered, the idle asked for), both hand layers
// let go of their animations, and the aim is reset only when the aim view is on: a pending
// resume of the view alone stays.
TEST_F(ScriptSpawn, HandingThePartOverEndsTheWalkEmptiesTheHandLayersAndEndsOnlyAnAimView) {
    struct Case {
        int32_t aimView, aimResume;
        int32_t wantResume;
        float wantCameraOffset;
    };
    const Case cases[] = {{1, 1, 0, 0.0f}, {0, 1, 1, 2.0f}};
    for (const Case& c : cases) {
        player_->flags &= ~PLAYER_ENTITY_SUSPENDED;
        player_->stance = PLAYER_STANCE_WALKING;
        ANIMSLOT& hand0 = player_->anim.layers[0];
        ANIMSLOT& hand1 = player_->anim.layers[1];
        playertest::startFade(hand0, ANIMDB_WAIT_FOR_END);
        hand1.current = &hand1.controllers[0];
        hand1.idA = 30;
        hand1.flagsA = ANIMDB_WAIT_FOR_END;
        player_->aimView = c.aimView;
        player_->aimResume = c.aimResume;
        player_->aimCameraOffset = VEC3{0.0f, 2.0f, 0.0f};
        run("O player npc");
        const std::string what = "aim view " + std::to_string(c.aimView);
        EXPECT_EQ(player_->stance, PLAYER_STANCE_STANDING) << what;
        EXPECT_EQ(player_->previousStance, PLAYER_STANCE_WALKING) << what;
        const ANIMSLOT& base = player_->anim.base;
        EXPECT_TRUE(base.idA == player_->idleAnimation || base.idB == player_->idleAnimation ||
                    ANIM_lastRequestId(&base.queue) == player_->idleAnimation)
            << what;
        for (const ANIMSLOT* hand : {&hand0, &hand1}) {
            EXPECT_EQ(hand->blend, nullptr) << what;
            EXPECT_EQ(hand->current, nullptr) << what;
            EXPECT_EQ(hand->incoming, nullptr) << what;
            EXPECT_EQ(hand->idA, -1) << what;
            EXPECT_EQ(hand->flagsA & ANIMDB_WAIT_FOR_END, 0u) << what;
        }
        EXPECT_EQ(player_->aimView, 0) << what;
        EXPECT_EQ(player_->aimResume, c.wantResume) << what;
        EXPECT_EQ(player_->aimCameraOffset.y, c.wantCameraOffset) << what;
    }
}

TEST_F(ScriptSpawn, TakingThePlaceBackNeedsTheSpawnedFlagAndPutsPlayer1WhereTheCharacterStands) {
    player_->SetModelPosition({1.0f, 1.0f, 0.0f});
    run("O player player");  // not spawned out: nothing
    EXPECT_EQ(player_->ModelPosition().x, 1.0f);

    SpawnStandIn stand;
    player_->flags |= PLAYER_ENTITY_SUSPENDED;
    player_->moveMode = PLAYER_MOVE_WALK;
    PLAYER::PlaceAtEntity(player_, &stand);
    EXPECT_EQ(player_->flags & PLAYER_ENTITY_SUSPENDED, 0u);
    const VEC3 at = player_->ModelPosition();
    EXPECT_EQ(at.x, 7.0f);
    EXPECT_EQ(at.y, -2.0f);
    EXPECT_EQ(player_->previousPosition.x, 7.0f);
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_NONE);
}

}  // namespace
