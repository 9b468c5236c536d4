// The HUD screen on a page holding its objects by their layout names: bars, indicators, messages,
// the cutscene freeze, and every HUD call with no HUD at all.
#include <cmath>
#include <string>

#include "base/text/name_hash.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/standins_cutscene.h"
#include "game/player/player_fixture.h"
#include "game/ui/hud.h"
#include "game/ui/lay_object.h"
#include "game/ui/pips.h"
#include "game/ui/ui_fixture.h"

namespace {

class HudTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        LayPage_init(&page_.lay);
        page_.lay.alpha = 1.0f;
        for (const char* name :
             {"health", "healthframe", "armour", "armourframe", "killrack", "killrackframe", "killrackframea", "hitn",
              "hits", "hite", "hitw", "ammo2", "ammo1", "ammo0", "hintframe"}) {
            add(name, "SHAPE");
        }
        for (const char* name : {"clips", "hint", "message"}) add(name, "TEXT_EX");
        hud_ = new HudScreen(&page_, nullptr);
        *STANDIN_player1Hud() = STANDIN_PLAYER1_HUD{};
        player_ = playertest::makePlayer1();
        player_->health = 100.0f;
    }
    void TearDown() override {
        PLAYER::DestroyAll();
        *STANDIN_player1Hud() = STANDIN_PLAYER1_HUD{};
        delete hud_;
        LayPage_destroyAll(&page_.lay);
        UiTest::TearDown();
    }

    void add(const char* name, const char* type) {
        LayDescription d{};
        d.name = name;
        d.type = type;
        d.width = 100;
        d.height = 10;
        d.colour[0] = d.colour[1] = d.colour[2] = d.colour[3] = 1.0f;
        ASSERT_NE(LAY_create(&page_.lay, d), nullptr) << name;
    }
    LayObject* object(const char* name) { return LayPage_findObjectByName(&page_.lay, name); }
    float fill(const char* name) { return dynamic_cast<LayImage*>(object(name))->fill[0]; }
    bool shown(const char* name) { return (object(name)->flags & LAY_HIDDEN) == 0; }

    PIP_PAGE page_{};
    HudScreen* hud_ = nullptr;
    PLAYER* player_ = nullptr;
};

TEST_F(HudTest, AmmunitionFillsTenRoundsABarAndCapsAtThirty) {
    struct Case {
        int32_t loaded;
        float fills[3];
        bool shown[3];
    };
    const Case cases[] = {{35, {1.0f, 1.0f, 1.0f}, {true, true, true}},
                          {15, {1.0f, 0.5f, 0.0f}, {true, true, false}},
                          {0, {0.0f, 0.0f, 0.0f}, {false, false, false}}};
    STANDIN_player1Hud()->hasWeapon = 1;
    STANDIN_player1Hud()->spareRounds = 40;
    for (const Case& c : cases) {
        STANDIN_player1Hud()->loadedRounds = c.loaded;
        hud_->update(0.1f);
        const char* bars[3] = {"ammo2", "ammo1", "ammo0"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(fill(bars[i]), c.fills[i]) << c.loaded << " bar " << i;
            EXPECT_EQ(shown(bars[i]), c.shown[i]) << c.loaded << " bar " << i;
        }
        EXPECT_EQ(dynamic_cast<LayText*>(object("clips"))->args[0], c.loaded + 40);
    }
    STANDIN_player1Hud()->inSlowMotion = 1;
    hud_->update(0.1f);
    EXPECT_FALSE(shown("clips")) << "slow motion hides the weapon";
}

TEST_F(HudTest, HealthIsRedAboveThirtyPercentBlinksBelowAndPulsesWhileImmortal) {
    hud_->update(0.1f);
    EXPECT_FLOAT_EQ(fill("health"), 1.0f);
    EXPECT_FLOAT_EQ(object("health")->colour[0], 0.87f);

    player_->health = 20.0f;
    hud_->update(0.1f);
    const float first = object("health")->colour[0];
    hud_->update(0.1f);
    EXPECT_FLOAT_EQ(fill("health"), 0.2f);
    EXPECT_NE(object("health")->colour[0], first) << "low health blinks";
    EXPECT_GT(object("health")->colour[0], 0.87f);
    EXPECT_EQ(object("health")->colour[1], 0.0f);

    player_->playerFlags = PLAYER_FLAG_IMMORTAL;
    player_->health = 100.0f;
    hud_->update(0.25f);
    const float pulsed = fill("health");
    hud_->update(0.25f);
    EXPECT_NE(fill("health"), pulsed);
    EXPECT_LT(pulsed, 1.0f);

    player_->playerFlags = 0;
    STANDIN_player1Hud()->maxHealth = 0.0f;
    STANDIN_player1Hud()->maxSlowMotion = 0.0f;
    STANDIN_player1Hud()->slowMotionEnergy = 5.0f;
    hud_->update(0.1f);
    EXPECT_EQ(fill("health"), 0.0f) << "a maximum of 0 gives an empty bar";
    EXPECT_EQ(fill("killrack"), 0.0f);
    EXPECT_FALSE(std::isnan(object("killrack")->colour[0]));
}

TEST_F(HudTest, ArmourShowsOnlyWhenWornAndSlowMotionPicksItsStateObject) {
    hud_->update(0.1f);
    EXPECT_FALSE(shown("armour"));
    EXPECT_FALSE(shown("armourframe"));
    EXPECT_TRUE(shown("killrackframe"));
    EXPECT_FALSE(shown("killrackframea"));
    STANDIN_player1Hud()->armour = 25.0f;
    STANDIN_player1Hud()->slowMotionEnergy = 250.0f;
    STANDIN_player1Hud()->inSlowMotion = 1;
    hud_->update(0.1f);
    EXPECT_TRUE(shown("armour"));
    EXPECT_FLOAT_EQ(fill("armour"), 0.25f);
    EXPECT_FLOAT_EQ(fill("killrack"), 1.0f) << "capped at 1";
    EXPECT_FLOAT_EQ(object("killrack")->colour[2], 0.98f - 0.95f);
    EXPECT_FALSE(shown("killrackframe"));
    EXPECT_TRUE(shown("killrackframea"));
}

TEST_F(HudTest, AHitLightsTheIndicatorItComesFromAndFades) {
    struct Case {
        VEC3 direction;
        int lit;
    };
    const Case cases[] = {{{0.0f, 1.0f, 0.0f}, 1},
                          {{0.0f, -1.0f, 0.0f}, 0},
                          {{0.8f, 0.6f, 0.0f}, 2},
                          {{-0.8f, 0.6f, 0.0f}, 3},
                          {{0.78f, 0.62f, 0.0f}, 1}};
    for (const Case& c : cases) {
        hud_->enter();
        HUD_flashDirection(c.direction);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(hud_->indicators[i], i == c.lit ? 1.0f : 0.0f) << c.lit;
    }
    hud_->update(0.2f);
    EXPECT_FLOAT_EQ(hud_->indicators[1], 0.5f);
    EXPECT_TRUE(shown("hits"));
    EXPECT_FLOAT_EQ(object("hits")->colour[3], 0.5f);
    hud_->update(0.3f);
    EXPECT_FALSE(shown("hits"));
}

TEST_F(HudTest, AFullScreenMessageHidesEverythingElseAndHoldsTheUpdate) {
    HUD_setMessage(12);
    EXPECT_TRUE(shown("hint"));
    EXPECT_EQ(dynamic_cast<LayText*>(object("hint"))->stringId, 12u);
    HUD_setMessage(static_cast<int32_t>(0x80000000u | 7u));
    EXPECT_TRUE(shown("message"));
    EXPECT_EQ(dynamic_cast<LayText*>(object("message"))->stringId, 7u);
    for (const char* name : {"health", "hint", "killrack", "armour"}) EXPECT_FALSE(shown(name)) << name;
    HUD_flashDirection(VEC3{0.0f, 1.0f, 0.0f});
    hud_->update(0.2f);
    EXPECT_EQ(hud_->indicators[1], 1.0f) << "nothing runs while the full-screen message shows";
    HUD_setMessage(0);
    EXPECT_FALSE(shown("message"));
    hud_->update(0.2f);
    EXPECT_LT(hud_->indicators[1], 1.0f);
}

TEST_F(HudTest, WhileACutscenePlaysThePageIsFrozenAndStopped) {
    CUTSCENE_createManager();
    g_cutsceneManager->playing = 1;
    hud_->update(0.1f);
    EXPECT_EQ(page_.lay.flags & (LAYPAGE_FROZEN | LAYPAGE_STOPPED), LAYPAGE_FROZEN | LAYPAGE_STOPPED);
    g_cutsceneManager->playing = 0;
    hud_->update(0.1f);
    EXPECT_EQ(page_.lay.flags & (LAYPAGE_FROZEN | LAYPAGE_STOPPED), 0u);
    CUTSCENE_destroyAll();
}

TEST_F(HudTest, TheOpacityIsThePagesAndEveryCallIsSafeWithoutAHud) {
    HUD_setAlpha(0.75f);
    EXPECT_EQ(page_.lay.alpha, 0.25f);
    delete hud_;
    hud_ = nullptr;
    EXPECT_EQ(HUD_get(), nullptr);
    HUD_setMeter(50.0f);
    HUD_show(3);
    HUD_hideMeter();
    HUD_setMessage(-1);
    HUD_setOpacity(0.5f);
    HUD_flashDirection(VEC3{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(page_.lay.alpha, 0.25f);
}

}  // namespace
