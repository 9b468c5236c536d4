// Crouching on the sample's own animation list: player1's head and the view come down when he
// crouches, and go back up when he stands.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/characters/anim_object_fixture.h"
#include "game/characters/char_bones.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/player/player.h"
#include "game/player/player_fixture.h"
#include "lib/anim_db_writer.h"

namespace {

// Runs a crouch toggle through the real player and animation code and checks the result by
// measured heights. The fixture loads the sample's animation list, resets the global constants and
// game state, and places player1 at the origin. The test then toggles his crouch and lets each
// pose settle before comparing head and view heights with the first standing reading.
constexpr float kCrouchStep = 1.0f / 30.0f;
constexpr int kCrouchHeadBone = 1;
constexpr int kCrouchSettleFrames = 60;

class SampleCrouch : public AnimObjectFixture {
protected:
    void SetUp() override {
        // Calls FileLayerTest directly, not AnimObjectFixture, because the animation database is
        // loaded below from the parsed list.
        FileLayerTest::SetUp();
        std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/chars/anim_db_global.txt");
        std::stringstream text;
        text << in.rdbuf();
        std::vector<tools::AnimDbEntry> entries;
        std::string error;
        // A fatal failure here ends SetUp, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(
            tools::parseAnimDbList(text.str(), std::string(VANTREL_SOURCE_DIR) + "/data/chars", &entries, &error))
            << error;
        loadDatabase(entries);
        CONSTANTS_reset();
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.frameTimeMs = 1000.0f * kCrouchStep;
        clock_.gameTime = 100.0f;
        // Must follow the reset of GAME_STATE above, which would overwrite the pointer. TearDown
        // resets the record again, so it does not keep pointing at this fixture's clock.
        GAME_STATE.instance = &clock_;
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        CHARMODEL_setBody(&player_->anim.model, body.instance());
        player_->SetModelPosition(VEC3{0.0f, 0.0f, 0.0f});
        player_->stepTime = kCrouchStep;
    }
    void TearDown() override {
        PLAYER::DestroyAll();
        GAME_STATE = GAME_STATE_RECORD{};
        CONSTANTS_reset();
        AnimObjectFixture::TearDown();
    }

    // Two seconds standing still (the stick let go); then the height of his head and of the view's
    // anchor.
    struct Heights {
        float head, view;
    };
    Heights settle() {
        // Sixty steps of 1/30 s give the pose and the camera height time to finish moving before
        // either is measured.
        for (int frame = 0; frame < kCrouchSettleFrames; ++frame) {
            PLAYER::UpdateCameraHeight(player_, kCrouchStep);
            PLAYER::LocomotionStep(player_, 0.0f, 0.0f);
            player_->anim.Update(nullptr);
        }
        VEC3 head{};
        ANIM_getBoneWorldPos(&player_->anim, kCrouchHeadBone, &head);
        return Heights{head.z, PLAYER::CameraAnchor(player_).z};
    }

    GAMEINST clock_{};
    PLAYER* player_ = nullptr;
};

TEST_F(SampleCrouch, CrouchingLowersHisHeadAndTheViewAndStandingRaisesThemAgain) {
    // Set by hand so that the first toggle goes from crouched to standing, whatever state he was
    // made in.
    player_->crouched = 1;
    PLAYER::ToggleCrouch(player_);  // stands him up on the standing idle
    ASSERT_EQ(player_->crouched, 0);
    const Heights standing = settle();
    ASSERT_GT(standing.head, 1.3f) << "a standing man's head";

    PLAYER::ToggleCrouch(player_);
    ASSERT_EQ(player_->crouched, 1);
    const Heights crouched = settle();
    // Relative to the standing reading: a head at 1.6 standing must end below 1.3, yet above the
    // fixed floor of 0.6.
    EXPECT_LT(crouched.head, standing.head - 0.3f) << "his head comes down";
    EXPECT_GT(crouched.head, 0.6f) << "crouched, not lying down";
    EXPECT_LT(crouched.view, standing.view - 0.4f) << "the view comes down";

    PLAYER::ToggleCrouch(player_);
    const Heights up = settle();
    EXPECT_NEAR(up.head, standing.head, 0.02f) << "his head goes back up";
    EXPECT_NEAR(up.view, standing.view, 0.02f) << "the view goes back up";
}

}  // namespace
