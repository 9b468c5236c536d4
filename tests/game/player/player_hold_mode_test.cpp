// The cover slots of the hold mode with an animation database behind them: in cover, a new grip
// takes over the pair that plays, at the same phase for the shuffling pairs and from its start for
// the others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../characters/anim_db_support.h"
#include "../characters/char_body_support.h"
#include "anim/anm_system.h"
#include "base/files/file_layer_fixture.h"
#include "game/player/player.h"
#include "game/player/player_fixture.h"
#include "game/player/player_pose_sets.h"

namespace {

class PlayerHoldMode : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        std::vector<tools::AnimDbEntry> entries(160);
        for (size_t i = 0; i < entries.size(); ++i) entries[i].name = "unused_" + std::to_string(i);
        entries[80] = animdbtest::stillEntry("pair1_one_handed", 31.0f);
        entries[126] = animdbtest::stillEntry("pair1_two_handed", 21.0f);
        entries[86] = animdbtest::stillEntry("pair3_one_handed", 11.0f);
        entries[132] = animdbtest::stillEntry("pair3_two_handed", 41.0f);
        entries[45] = animdbtest::stillEntry("run_to_wall_one_handed", 25.0f);
        entries[153] = animdbtest::stillEntry("no_wall_stand", 31.0f);
        animdbtest::loadGlobal(dataRoot(), entries);
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        player_->stateWord = PLAYER_STATE_COVER;
    }
    void TearDown() override {
        player_->anim.base.current = nullptr;
        player_->anim.base.idA = -1;
        PLAYER::DestroyAll();
        ANIMDB_shutdown();
        ANM_shutdown();
        FileLayerTest::TearDown();
    }
    void playing(int32_t id, float frame) {
        ANIMSLOT& slot = player_->anim.base;
        slot.idA = id;
        slot.current = &slot.controllers[0];
        slot.controllers[0].time = frame;
        slot.targetTime = -1.0f;
    }
    chartest::BareTemplate body_;  // outlives the player, which TearDown destroys
    PLAYER* player_ = nullptr;
};

TEST_F(PlayerHoldMode, AShufflingPairKeepsItsPhaseAndAnotherStartsAtItsBeginning) {
    ASSERT_EQ(player_->holdMode, 1);
    playing(80, 15.0f);  // half of frames 0-30
    PLAYER::SetHoldMode(player_, 2);
    EXPECT_FLOAT_EQ(player_->anim.base.targetTime, 10.0f) << "half of the new pair's frames 0-20";
    EXPECT_EQ(player_->anim.base.timeMode, 0);

    playing(132, 20.0f);
    PLAYER::SetHoldMode(player_, 1);
    EXPECT_FLOAT_EQ(player_->anim.base.targetTime, -1.0f) << "pair 3 starts from its first frame";

    // Out of cover the slots change and nothing is played.
    player_->stateWord = PLAYER_STATE_NORMAL;
    playing(80, 15.0f);
    PLAYER::SetHoldMode(player_, 2);
    EXPECT_FLOAT_EQ(player_->anim.base.targetTime, -1.0f);
    EXPECT_EQ(player_->coverPairs[0][0], 126);
    EXPECT_FLOAT_EQ(player_->approachLengths[1], 0.0f) << "an animation the database lacks has length 0";
}

// With no wall where the approach looks, the stand carries him on at 5 x 30 / (0.62 x the run's
// length) a second before he leaves cover: the one-handed run lasts frames 0-24 here.
TEST_F(PlayerHoldMode, WithNoWallTheStandCarriesHimAtTheRunsPace) {
    ASSERT_FLOAT_EQ(player_->approachLengths[0], 24.0f);
    CHARMODEL_setBody(&player_->anim.model, body_.instance());
    ANM_getSystem()->frameTime = 1.0f / 30.0f;
    player_->coverFlags = PLAYER_COVER_BIT;
    PLAYER::UpdateCover(player_, 1.0f / 30.0f);
    ASSERT_EQ(PLAYER::CoverSubState(player_), 5);
    PLAYER::UpdateCover(player_, 1.0f / 30.0f);
    ASSERT_EQ(player_->anim.base.idA, 153);
    EXPECT_NEAR(player_->approachSpeed, 5.0f * 30.0f / (0.62f * 24.0f), 1e-3f);
}

}  // namespace
