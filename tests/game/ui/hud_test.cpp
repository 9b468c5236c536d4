// The HUD screen on a page holding its objects by their layout names: bars, indicators, messages,
// the cutscene freeze, and every HUD call with no HUD at all.
#include <cmath>
#include <cstring>
#include <string>

#include "../screen/screen_camera.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/core/settings.h"
#include "game/cutscene/cutscene.h"
#include "game/player/player_fixture.h"
#include "game/player/slow_motion.h"
#include "game/script/script.h"
#include "game/script/script_fixture.h"
#include "game/script/script_services.h"
#include "game/ui/hud.h"
#include "game/ui/lay_object.h"
#include "game/ui/pips.h"
#include "game/ui/ui_fixture.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "lm/resources/lm_texture.h"

namespace {

// Drives a HudScreen over a page built in memory and checks what it leaves on the layout objects:
// hidden flags, fills, colours, string ids, arguments and textures. HudTest builds the page, the
// screen and a player; HudWeaponTest adds an armoury parsed from text and three carried weapons. A
// test changes the player, the inventory or global state, calls update with a frame time or one of
// the HUD_ functions, then reads the objects back by name. The constants, the slow-motion meter
// and the hudAllowed word outlive a test, so both ends of the fixture set them. Frame times
// matter, since fades, pulses and prompts run down by the time given to update.
class HudTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        LayPage_init(&page_.lay);
        page_.lay.alpha = 1.0f;
        for (const char* name :
             {"health",         "healthframe",   "armour",     "armourframe", "killrack",     "killrackframe",
              "killrackframea", "hitn",          "hits",       "hite",        "hitw",         "ammo2",
              "ammo1",          "ammo0",         "hintframe",  "weaponslot0", "weapon",       "weaponslot2",
              "dualweapon",     "dual",          "clipsframe", "pickuptext",  "pickupweapon", "pickupprojectile",
              "projectile",     "projectiletext"}) {
            // The key count is fixed at creation, so "dual" asks for the one key that is added to
            // it below.
            add(name, "SHAPE", std::string(name) == "dual" ? 1 : 0);
        }
        // The single gun's reload effect plays a key half a second after its start.
        LayKey key{};
        // Key times are in layout frames, so 15 is the half second at 30 frames a second.
        key.time = 15.0f;
        key.width = 100;
        key.height = 10;
        key.x = 40.0f;
        object("dual")->addKey(key);
        for (const char* name :
             {"clips", "hint", "message", "ammoslot0", "ammoslot1", "ammoslot2", "weapontext", "actiontext",
              "actionbutton", "pickupinfo", "pickupactiontext", "pickupactionbutton", "projectiles"}) {
            add(name, "TEXT_EX");
        }
        hud_ = new HudScreen(&page_, nullptr);
        // The whole record is kept because tests overwrite its maximums, one of them with 0;
        // TearDown copies it back.
        savedConstants_ = CONSTANTS;
        CONSTANTS.healthInitial = 100.0f;
        CONSTANTS.armourInitial = 100.0f;
        GAME_STATE.hudAllowed = 1;
        // The kill rack's bar reads the slow-motion meter, which a level loaded by an earlier
        // test in this process leaves with its own full mark: the program's start values.
        SLOWMOTION_setMeter(0.0f);
        SLOWMOTION_setMeterMaximum(1.0f);
        player_ = playertest::makePlayer1();
        // Both maximums are 100, so these start the health bar at 100 / 100 = 1 and the armour at
        // 0, which hides its bar.
        player_->health = 100.0f;
        player_->armour = 0.0f;
    }
    void TearDown() override {
        PLAYER::DestroyAll();
        CONSTANTS = savedConstants_;
        GAME_STATE.hudAllowed = 0;
        SLOWMOTION_setMeter(0.0f);
        SLOWMOTION_setMeterMaximum(1.0f);
        // The screen goes before the objects of the page it was built on. A test that has already
        // deleted it leaves null here, which delete ignores.
        delete hud_;
        LayPage_destroyAll(&page_.lay);
        UiTest::TearDown();
    }

    // The assertion sits in a helper, so a failure returns from here but does not stop the caller:
    // SetUp would carry on without that object.
    void add(const char* name, const char* type, int32_t keys = 0) {
        LayDescription d{};
        d.name = name;
        d.keyCount = keys;
        d.type = type;
        d.width = 100;
        d.height = 10;
        d.colour[0] = d.colour[1] = d.colour[2] = d.colour[3] = 1.0f;
        ASSERT_NE(LAY_create(&page_.lay, d), nullptr) << name;
    }
    // The helpers below use the result unchecked, so the name has to be one already added to the
    // page.
    LayObject* object(const char* name) { return LayPage_findObjectByName(&page_.lay, name); }
    // The cast gives null for another kind of object: fill and image are for names added as SHAPE,
    // text is for those added as TEXT_EX.
    float fill(const char* name) { return dynamic_cast<LayImage*>(object(name))->fill[0]; }
    LayImage* image(const char* name) { return dynamic_cast<LayImage*>(object(name)); }
    LayText* text(const char* name) { return dynamic_cast<LayText*>(object(name)); }
    // Looks at the object's own hidden flag alone. An object that has faded out or sits on a
    // transparent page still counts as shown.
    bool shown(const char* name) { return (object(name)->flags & LAY_HIDDEN) == 0; }

    PIP_PAGE page_{};
    HudScreen* hud_ = nullptr;
    PLAYER* player_ = nullptr;
    CONSTANTS_RECORD savedConstants_{};
};

TEST_F(HudTest, HealthIsRedAboveThirtyPercentBlinksBelowAndPulsesWhileImmortal) {
    hud_->update(0.1f);
    EXPECT_FLOAT_EQ(fill("health"), 1.0f);
    EXPECT_FLOAT_EQ(object("health")->colour[0], 0.87f);

    // 20 of 100 is a fill of 0.2, under the thirty percent mark. The colour is sampled after each
    // of two equal frames, because a blink can only be seen as a change over time.
    player_->health = 20.0f;
    hud_->update(0.1f);
    const float first = object("health")->colour[0];
    hud_->update(0.1f);
    EXPECT_FLOAT_EQ(fill("health"), 0.2f);
    EXPECT_NE(object("health")->colour[0], first) << "low health blinks";
    EXPECT_GT(object("health")->colour[0], 0.87f);
    EXPECT_EQ(object("health")->colour[1], 0.0f);

    // Health goes back to full, so a fill below 1 can come only from the immortal pulse and not
    // from lost health.
    player_->playerFlags = PLAYER_FLAG_IMMORTAL;
    player_->health = 100.0f;
    hud_->update(0.25f);
    const float pulsed = fill("health");
    hud_->update(0.25f);
    EXPECT_NE(fill("health"), pulsed);
    EXPECT_LT(pulsed, 1.0f);

    // The flag is cleared first, or the pulse would drive the fill. Health of 100 and a meter of 5
    // over maximums of 0 would divide to infinity; both bars have to read 0 instead.
    player_->playerFlags = 0;
    CONSTANTS.healthInitial = 0.0f;
    SLOWMOTION_setMeterMaximum(0.0f);
    SLOWMOTION_setMeter(5.0f);
    hud_->update(0.1f);
    EXPECT_EQ(fill("health"), 0.0f) << "a maximum of 0 gives an empty bar";
    EXPECT_EQ(fill("killrack"), 0.0f);
    EXPECT_FALSE(std::isnan(object("killrack")->colour[0]));
}

TEST_F(HudTest, TheLivingPlayersObjectsShowWhileTheGamesHudWordIsSet) {
    // A layout object under one of the twelve ids the HUD shows for a living player.
    add("panel", "SHAPE");
    // Replacing the id makes the object answer to the HUD's lookup by number; the name "panel" no
    // longer matters, and the lambda below finds it by the same id.
    object("panel")->nameId = 0x66062A44u;
    const auto panel = [&] { return (hud_->findObject(0x66062A44u)->flags & LAY_HIDDEN) == 0; };
    // Entering the page hides the object, and the next update shows it once the player and the
    // hudAllowed word permit.
    hud_->enter();
    EXPECT_FALSE(panel());
    hud_->update(0.1f);
    EXPECT_TRUE(panel());
    GAME_STATE.hudAllowed = 0;
    hud_->update(0.1f);
    EXPECT_FALSE(panel());
    // The word is set again so that the player's health of 0 is the one reason left for hiding.
    GAME_STATE.hudAllowed = 1;
    player_->health = 0.0f;
    hud_->update(0.1f);
    EXPECT_FALSE(panel()) << "a dead player's HUD keeps them hidden";
}

TEST_F(HudTest, ArmourShowsOnlyWhenWornAndSlowMotionPicksItsStateObject) {
    hud_->update(0.1f);
    EXPECT_FALSE(shown("armour"));
    EXPECT_FALSE(shown("armourframe"));
    EXPECT_TRUE(shown("killrackframe"));
    EXPECT_FALSE(shown("killrackframea"));
    player_->armour = 25.0f;
    // A meter of 2.5 against a maximum of 1 would overfill the bar. The time remaining, not the
    // meter, is what swaps the plain frame for the active one.
    SLOWMOTION_setMeter(2.5f);
    player_->slowMotion.remaining = 1.0f;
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
    // With no camera set up here, +y is ahead. The last two rows of the table close in on the
    // border between ahead and the side: a forward part of 0.6 still lights the side, while 0.62
    // lights the front, so the front sector reaches a little past 45 degrees.
    const Case cases[] = {{{0.0f, 1.0f, 0.0f}, 1},
                          {{0.0f, -1.0f, 0.0f}, 0},
                          {{0.8f, 0.6f, 0.0f}, 2},
                          {{-0.8f, 0.6f, 0.0f}, 3},
                          {{0.78f, 0.62f, 0.0f}, 1}};
    for (const Case& c : cases) {
        // Entering clears the indicators; without it the one lit by the case before would still
        // read 1 and fail the check for 0.
        hud_->enter();
        HUD_flashDirection(c.direction);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(hud_->indicators[i], i == c.lit ? 1.0f : 0.0f) << c.lit;
    }
    // The last case left indicator 1 at full. Losing 0.5 in 0.2 seconds, it would be used up after
    // 0.4, so the further 0.3 seconds take it past zero and hide its object.
    hud_->update(0.2f);
    EXPECT_FLOAT_EQ(hud_->indicators[1], 0.5f);
    EXPECT_TRUE(shown("hits"));
    EXPECT_FLOAT_EQ(object("hits")->colour[3], 0.5f);
    hud_->update(0.3f);
    EXPECT_FALSE(shown("hits"));
}

// The indicators measure a hit against the current camera: turned to look along +x, a hit
// coming from +x is ahead and one from +y is on its left.
TEST_F(HudTest, TheIndicatorsFollowTheCurrentCamerasAxes) {
    screen_test::ScreenCamera camera;
    MATRIX& m = camera.camera()->transform;
    // Cleared first, since the loop writes just the three axis rows and leaves the other entries
    // at their cleared value.
    m = MATRIX{};
    const float rows[3][3] = {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}};  // right, up, forward
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m.m[r][c] = rows[r][c];
    }
    struct Case {
        VEC3 direction;
        int lit;
    };
    // The right axis is -y here, so a direction of (0, -1, 0) gives 1 along it and lights
    // indicator 2, the one +x lights when no camera is set up.
    const Case cases[] = {
        {{1.0f, 0.0f, 0.0f}, 1}, {{-1.0f, 0.0f, 0.0f}, 0}, {{0.0f, -1.0f, 0.0f}, 2}, {{0.0f, 1.0f, 0.0f}, 3}};
    for (const Case& c : cases) {
        hud_->enter();
        HUD_flashDirection(c.direction);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(hud_->indicators[i], i == c.lit ? 1.0f : 0.0f) << c.lit;
    }
}

TEST_F(HudTest, AFullScreenMessageHidesEverythingElseAndHoldsTheUpdate) {
    // A plain id goes to the "hint" line and takes effect at once, with no update in between.
    HUD_setMessage(12);
    EXPECT_TRUE(shown("hint"));
    EXPECT_EQ(dynamic_cast<LayText*>(object("hint"))->stringId, 12u);
    // The top bit picks the full-screen message and the rest is the string id: 0x80000007 shows
    // string 7.
    HUD_setMessage(static_cast<int32_t>(0x80000000u | 7u));
    EXPECT_TRUE(shown("message"));
    EXPECT_EQ(dynamic_cast<LayText*>(object("message"))->stringId, 7u);
    for (const char* name : {"health", "hint", "killrack", "armour"}) EXPECT_FALSE(shown(name)) << name;
    // The flash is still recorded under the message. The update that follows would bring it to 0.5
    // if it ran, so a value of exactly 1 proves that it did not.
    HUD_flashDirection(VEC3{0.0f, 1.0f, 0.0f});
    hud_->update(0.2f);
    EXPECT_EQ(hud_->indicators[1], 1.0f) << "nothing runs while the full-screen message shows";
    // A message of 0 takes the full-screen text away, and the next update fades the waiting
    // indicator again.
    HUD_setMessage(0);
    EXPECT_FALSE(shown("message"));
    hud_->update(0.2f);
    EXPECT_LT(hud_->indicators[1], 1.0f);
}

TEST_F(HudTest, WhileACutscenePlaysThePageIsFrozenAndStopped) {
    CUTSCENE_createManager();
    // The flag is set by hand, so no cutscene has to be loaded. The HUD reads it at each update,
    // which is why clearing it needs one more update before the page runs again.
    g_cutsceneManager->playing = 1;
    hud_->update(0.1f);
    EXPECT_EQ(page_.lay.flags & (LAYPAGE_FROZEN | LAYPAGE_STOPPED), LAYPAGE_FROZEN | LAYPAGE_STOPPED);
    g_cutsceneManager->playing = 0;
    hud_->update(0.1f);
    EXPECT_EQ(page_.lay.flags & (LAYPAGE_FROZEN | LAYPAGE_STOPPED), 0u);
    CUTSCENE_destroyAll();
}

TEST_F(HudTest, TheOpacityIsThePagesAndEveryCallIsSafeWithoutAHud) {
    // The value counts as transparency: the page gets 1 - 0.75 = 0.25.
    HUD_setAlpha(0.75f);
    EXPECT_EQ(page_.lay.alpha, 0.25f);
    delete hud_;
    // Cleared so that TearDown does not delete the screen a second time. The page outlives the
    // screen, which lets the last check show that HUD_setOpacity left its alpha alone.
    hud_ = nullptr;
    EXPECT_EQ(HUD_get(), nullptr);
    HUD_setMeter(50.0f);
    HUD_show(3);
    HUD_hideMeter();
    HUD_setMessage(-1);
    HUD_setOpacity(0.5f);
    HUD_showPrompt(2.0f, 84, 0, 0, nullptr);
    HUD_flashDirection(VEC3{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(page_.lay.alpha, 0.25f);
}

// The player's inventory through the armoury: pictures from the weapon types' textures.
class HudWeaponTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // The pictures are planted before the armoury text is loaded, because the types in that
        // text name them as textures.
        plantSolid("weapons/beretta.wim", 0xFFFF0000u);
        plantSolid("weapons/mossberg.wim", 0xFF00FF00u);
        plantSolid("weapons/knife.wim", 0xFF0000FFu);
        plantSolid("weapons/grenade.wim", 0xFFFFFF00u);
        // The armoury is shared by the process, so it is shut down before this test's own types
        // are loaded.
        ARMOURY::Shutdown();
        const std::string armoury =
            "[gun Beretta]\ntexture weapons/beretta\nclip_size 15\nclips 4\nreload_time 30\n"
            "[gun mossberg]\ntexture weapons/mossberg\nclip_size 6\nclips 3\n"
            "[melee BKNIFE]\ntexture weapons/knife\n"
            "[gun minigun]\nhands HoldBothHandedFixed\nclip_size 100\n"
            "[missile Grenade]\ntype grenade\ntexture weapons/grenade\n";
        ARMOURY::LoadText(armoury.data(), armoury.size());
        inventory_ = player_->inventory;
        ASSERT_NE(inventory_, nullptr);
        // The third argument counts clips for a gun: two Beretta clips of 15 give 30 rounds and
        // one mossberg clip gives 6. Slot 2 stays empty on purpose for the neighbour test, which
        // has to skip over it.
        ASSERT_EQ(inventory_->AddWeapon(0, NAMEID("BKNIFE"), 1, 0, nullptr), 1);
        ASSERT_EQ(inventory_->AddWeapon(1, NAMEID("Beretta"), 2, 0, nullptr), 1);
        ASSERT_EQ(inventory_->AddWeapon(3, NAMEID("mossberg"), 1, 0, nullptr), 1);
    }
    void TearDown() override {
        // The weapons refer to armoury types and belong to the player, so they go before both. The
        // pointer is null when SetUp failed early, as TearDown runs even then.
        if (inventory_ != nullptr) inventory_->Clear();
        ARMOURY::Shutdown();
        HudTest::TearDown();
    }
    // Pictures are compared by pointer, so a match means the HUD uses the very texture of the
    // weapon type, not one that looks alike.
    const LM_Texture* picture(const char* name) { return image(name)->texture; }
    // The type is used unchecked, so the name has to be one from the armoury text.
    const LM_Texture* typePicture(const char* weapon) {
        return ARMOURY::FindType(NAMEHASH_fromString(weapon))->texture;
    }

    // The gun in the hand with its change of weapon shown and done.
    GunInstance* holdBeretta() {
        EXPECT_EQ(inventory_->SelectSlot(1, 1), 1);
        // A whole second runs the change-of-weapon pulse out, but that frame still draws it; the
        // empty update after it brings up the settled weapon and its ammunition.
        hud_->update(1.0f);
        hud_->update(0.0f);
        return WEAPON::AsGun(inventory_->InHand(1));
    }

    INVENTORY* inventory_ = nullptr;
};

TEST_F(HudWeaponTest, AmmunitionFillsTenRoundsABarAndCapsAtThirty) {
    struct Case {
        int32_t loaded;
        float fills[3];
        bool shown[3];
    };
    // The bars fill in the order ammo2, ammo1, ammo0. With 15 rounds the first takes 10 and the
    // second 5, a fill of 0.5; with 35 the last 5 have no bar left to go in.
    const Case cases[] = {{35, {1.0f, 1.0f, 1.0f}, {true, true, true}},
                          {15, {1.0f, 0.5f, 0.0f}, {true, true, false}},
                          {0, {0.0f, 0.0f, 0.0f}, {false, false, false}}};
    GunInstance* gun = holdBeretta();
    ASSERT_NE(gun, nullptr);
    gun->reserve = 40;
    for (const Case& c : cases) {
        // Written straight into the gun, so 35 may exceed the Beretta's clip of 15. The printed
        // count adds the reserve of 40 and is not capped: 75, 55 and 40.
        gun->clip = c.loaded;
        hud_->update(0.1f);
        const char* bars[3] = {"ammo2", "ammo1", "ammo0"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(fill(bars[i]), c.fills[i]) << c.loaded << " bar " << i;
            EXPECT_EQ(shown(bars[i]), c.shown[i]) << c.loaded << " bar " << i;
        }
        EXPECT_EQ(text("clips")->args[0], c.loaded + 40);
    }

    // The player's first HUD timer swells the count after a reload or a pick-up.
    player_->hudFlashTimers[0] = 0.25f;
    // A frame of no length lets the swelling be read before the timer runs down: the scale is
    // 1.0625. The next 0.25 seconds bring the timer to exactly 0.
    hud_->update(0.0f);
    EXPECT_FLOAT_EQ(text("clips")->textScale, 1.0f + 0.25f * 0.25f);
    hud_->update(0.25f);
    EXPECT_FLOAT_EQ(player_->hudFlashTimers[0], 0.0f);

    player_->slowMotion.remaining = 1.0f;
    hud_->update(0.1f);
    EXPECT_FALSE(shown("clips")) << "slow motion hides the weapon";
}

TEST_F(HudWeaponTest, AChangeOfWeaponShowsItsNeighboursAndPulsesThenTheAmmunition) {
    ASSERT_EQ(inventory_->SelectSlot(1, 1), 1);
    hud_->update(0.1f);
    // The Beretta in slot 1 between the knife (slot 0) and the shotgun (slot 3, slot 2 is empty).
    EXPECT_EQ(picture("weapon"), typePicture("Beretta"));
    EXPECT_EQ(picture("weaponslot0"), typePicture("BKNIFE"));
    EXPECT_EQ(picture("weaponslot2"), typePicture("mossberg"));
    for (const char* name : {"weaponslot0", "weapon", "weaponslot2", "weapontext", "ammoslot1", "ammoslot2"}) {
        EXPECT_TRUE(shown(name)) << name;
    }
    EXPECT_FALSE(shown("ammoslot0")) << "a melee weapon has no count";
    EXPECT_EQ(text("ammoslot1")->args[0], 30);
    EXPECT_EQ(text("ammoslot2")->args[0], 6);
    // The weapon's name is set as text of its own, so it is compared as characters and not by a
    // string id.
    EXPECT_EQ(std::u16string(text("weapontext")->text), u"Beretta");
    EXPECT_FALSE(shown("clips")) << "the ammunition waits for the pulse to end";
    const float pulsed = image("weapon")->scale[0];
    EXPECT_GT(pulsed, 1.0f);
    // The page opened again (a Resume) is no change of weapon: the pulse under way goes on.
    const float left = hud_->weaponPulse;
    hud_->enter();
    EXPECT_FLOAT_EQ(hud_->weaponPulse, left);
    hud_->update(0.0f);
    EXPECT_TRUE(shown("weaponslot0")) << "the neighbours still show after a Resume";
    EXPECT_FALSE(shown("clips"));

    hud_->update(1.0f);  // the pulse's last frame
    EXPECT_FALSE(shown("clips"));
    hud_->update(0.0f);
    EXPECT_FLOAT_EQ(image("weapon")->scale[0], 1.0f);
    EXPECT_FALSE(shown("weaponslot0"));
    EXPECT_TRUE(shown("weapon"));
    EXPECT_TRUE(shown("clips"));
    EXPECT_TRUE(shown("clipsframe"));
    EXPECT_EQ(text("clips")->args[0], 30);
    EXPECT_FLOAT_EQ(fill("ammo2"), 1.0f);
    EXPECT_FLOAT_EQ(fill("ammo1"), 0.5f);
    EXPECT_FALSE(shown("ammo0"));

    // A pair of weapons shows each gun's half; a reload shows the single gun's effect above it.
    const_cast<WeaponInstance*>(inventory_->InHand(1))->dual = 1;
    hud_->update(0.1f);
    EXPECT_FLOAT_EQ(fill("ammo2"), 0.7f);
    EXPECT_FALSE(shown("ammo1"));
    const_cast<WeaponInstance*>(inventory_->InHand(1))->dual = 0;
    // The pair flag is already cleared, so the reload shows "dual" alone, two units above the
    // weapon picture.
    WEAPON::StartReload(inventory_->InHand(1));
    hud_->update(0.01f);
    EXPECT_TRUE(shown("dual"));
    EXPECT_FALSE(shown("dualweapon"));
    EXPECT_FLOAT_EQ(object("dual")->y, object("weapon")->y - 2.0f);

    // Each reload plays the effect from its start; frames within one reload let it run on.
    LayTrack* track = object("dual")->track;
    // One second is past the key at half a second, so updating the object by hand plays it and
    // moves the track's index from 0 to 1. A restart would put the index back to 0, which is what
    // the checks below look for.
    page_.lay.time = 1.0f;
    object("dual")->update(0);
    EXPECT_EQ(track->previous, 1u) << "the effect played its key";
    hud_->update(0.01f);
    EXPECT_EQ(track->previous, 1u) << "the same reload does not restart it";
    GunInstance* gun = WEAPON::AsGun(const_cast<WeaponInstance*>(inventory_->InHand(1)));
    ASSERT_NE(gun, nullptr);
    // Ends the reload by hand. The update in between lets the HUD see the gun idle and hide the
    // effect, so that the next reload counts as a new one.
    gun->reloadTimer = 0.0f;
    ASSERT_FALSE(gun->IsReloading());
    hud_->update(0.01f);
    EXPECT_FALSE(shown("dual"));
    WEAPON::StartReload(gun);
    // The page clock is moved on first, so a start at this time can be told from one at zero or
    // from the earlier run.
    page_.lay.time = 2.0f;
    hud_->update(0.01f);
    EXPECT_TRUE(shown("dual"));
    EXPECT_EQ(track->previous, 0u) << "a new reload starts the effect again";
    EXPECT_FLOAT_EQ(track->segmentStart, 2.0f * LAY_FRAMES_PER_SECOND);

    // The knife: a new pulse, then nothing more than its picture.
    ASSERT_EQ(inventory_->SelectSlot(1, 0), 1);
    hud_->update(0.1f);
    EXPECT_EQ(picture("weapon"), typePicture("BKNIFE"));
    EXPECT_FALSE(shown("weaponslot0")) << "nothing before the first slot";
    hud_->update(1.0f);
    hud_->update(0.0f);
    EXPECT_TRUE(shown("weapon"));
    EXPECT_FALSE(shown("clips"));

    // A fixed two-handed weapon or slow motion hides the whole weapon line.
    ASSERT_EQ(inventory_->AddWeapon(4, NAMEID("minigun"), 1, 0, nullptr), 1);
    ASSERT_EQ(inventory_->SelectSlot(1, 4), 1);
    hud_->update(0.1f);
    EXPECT_FALSE(shown("weapon"));
    // Back to the Beretta, which shows the line again; otherwise the slow-motion check would pass
    // on what the minigun had already hidden.
    ASSERT_EQ(inventory_->SelectSlot(1, 1), 1);
    hud_->update(0.1f);
    EXPECT_TRUE(shown("weapon"));
    player_->slowMotion.remaining = 1.0f;
    hud_->update(0.1f);
    EXPECT_FALSE(shown("weapon"));
}

TEST_F(HudWeaponTest, TheHeldItemShowsItsPictureAndCountUnlessAThrowableIsInHand) {
    ASSERT_EQ(inventory_->SelectSlot(1, 1), 1);
    hud_->update(0.0f);
    EXPECT_FALSE(shown("projectiletext")) << "no throwable carried";
    ASSERT_EQ(inventory_->AddWeapon(4, NAMEID("Grenade"), 2, 0, nullptr), 1);
    // The second timer swells the item's count as the first does the ammunition's: 0.25 gives a
    // scale of 1.0625.
    player_->hudFlashTimers[1] = 0.25f;
    hud_->update(0.0f);
    for (const char* name : {"projectile", "projectiletext", "projectiles"}) EXPECT_TRUE(shown(name)) << name;
    EXPECT_EQ(picture("projectiletext"), typePicture("Grenade"));
    EXPECT_EQ(text("projectiles")->args[0], 2);
    EXPECT_FLOAT_EQ(text("projectiles")->textScale, 1.0f + 0.25f * 0.25f);
    hud_->update(0.25f);
    EXPECT_FLOAT_EQ(player_->hudFlashTimers[1], 0.0f);
    // One more empty update sets the scale from the timer that has now run out, bringing it back
    // to 1.
    hud_->update(0.0f);
    EXPECT_FLOAT_EQ(text("projectiles")->textScale, 1.0f);

    ASSERT_EQ(inventory_->SelectSlot(1, 4), 1);
    hud_->update(0.1f);
    EXPECT_FALSE(shown("projectiletext")) << "the throwable in hand is the item";
}

TEST_F(HudWeaponTest, ThePlayersPromptWordsPickTheFirstPromptThatHolds) {
    PLAYER_PROMPTS& words = player_->prompts;
    // A text id of 0 stands for a hidden object. The setters capture nothing, which lets the
    // lambdas convert to plain function pointers.
    struct Case {
        const char* what;
        void (*set)(PLAYER_PROMPTS&);
        int32_t keyboard;
        uint32_t a, b;                 // one-line texts
        uint32_t title, line1, line2;  // the three-line set
    };
    const Case cases[] = {
        {"pick-up",
         [](PLAYER_PROMPTS& w) {
             w.pickupWeapon = NAMEID("mossberg");
             w.wordA = 1;
         },
         1, 434, 0, 0, 0, 0},
        {"blocked",
         [](PLAYER_PROMPTS& w) {
             w.pickupWeapon = NAMEID("BKNIFE");
             w.pickupBlocked = 1;
         },
         0, 0, 0, 643, 449, 0},
        {"notice",
         [](PLAYER_PROMPTS& w) {
             // The notice and word B are both set, and the notice's 84 has to win over word B's
             // 645. The next case pairs B with C in the same way, so the table also checks the
             // order of the prompts.
             w.notice1 = 1;
             w.wordB = 1;
         },
         1, 84, 0, 0, 0, 0},
        {"word B",
         [](PLAYER_PROMPTS& w) {
             w.wordB = 1;
             w.wordC = 1;
         },
         1, 0, 0, 645, 387, 439},
        {"word C pad", [](PLAYER_PROMPTS& w) { w.wordC = 1; }, 0, 0, 0, 652, 452, 427},
        {"word C keys", [](PLAYER_PROMPTS& w) { w.wordC = 1; }, 1, 0, 0, 652, 680, 427},
        {"word D keys",
         [](PLAYER_PROMPTS& w) {
             w.wordD = 1;
             w.context = 5;
         },
         1, 0, 0, 645, 153, 289},
        {"context 4 full", [](PLAYER_PROMPTS& w) { w.context = 4; }, 1, 441, 0, 0, 0, 0},
        {"context 7", [](PLAYER_PROMPTS& w) { w.context = 7; }, 1, 0, 0, 645, 450, 426},
    };
    // The grenades are filled to the item limit that a fresh PLAYER_PROMPTS holds, which is what
    // the "context 4 full" case needs to show 441.
    ASSERT_EQ(inventory_->AddWeapon(4, NAMEID("Grenade"), PLAYER_PROMPTS{}.itemLimit, 0, nullptr), 1);
    for (const Case& c : cases) {
        // Entering drops the prompt of the case before, whose time would otherwise still be
        // running.
        hud_->enter();
        words = PLAYER_PROMPTS{};
        c.set(words);
        SETTINGS_get()->keyboard = c.keyboard;
        hud_->update(0.01f);
        // A hidden object keeps its old string id, so the id counts only while the object shows.
        auto id = [&](const char* name) { return shown(name) ? text(name)->stringId : 0u; };
        EXPECT_EQ(id("actiontext"), c.a) << c.what;
        EXPECT_EQ(id("actionbutton"), c.b) << c.what;
        EXPECT_EQ(id("pickupinfo"), c.title) << c.what;
        EXPECT_EQ(id("pickupactiontext"), c.line1) << c.what;
        EXPECT_EQ(id("pickupactionbutton"), c.line2) << c.what;
        EXPECT_EQ(shown("pickuptext"), c.title != 0) << c.what;
        EXPECT_EQ(words.context, 0) << c.what << ": the context word lasts one frame";
    }
    SETTINGS_get()->keyboard = 1;
    EXPECT_EQ(words.notice1, 0);

    // A notice lasts two seconds; a word's prompt goes two frames after the word does.
    hud_->enter();
    words = PLAYER_PROMPTS{};
    words.notice2 = 1;
    // The word is used up in the frame that reads it, and the prompt then runs on its own time:
    // 1.9 seconds is inside the two, 2.1 is past them.
    hud_->update(1.9f);
    EXPECT_EQ(words.notice2, 0);
    EXPECT_TRUE(shown("actiontext"));
    hud_->update(0.2f);
    EXPECT_FALSE(shown("actiontext"));
    words.context = 7;
    words.contextFlag = 1;
    hud_->update(0.01f);
    EXPECT_FALSE(shown("pickupinfo")) << "context 7 waits for its flag to clear";
    words.wordA = 1;
    hud_->update(0.01f);
    // The prompt outlives its word for a moment: it still shows 0.04 seconds after the word has
    // gone and is hidden after 0.08.
    words.wordA = 0;
    hud_->update(0.04f);
    EXPECT_TRUE(shown("actiontext"));
    hud_->update(0.04f);
    EXPECT_FALSE(shown("actiontext"));
}

TEST_F(HudWeaponTest, APromptPictureShowsTheFrameNearestItsSize) {
    plant("ui/frame_small.wim",
          tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 16, 16, false, 1,
                                               [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; })}));
    plant("ui/frame_wide.wim",
          tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 64, 16, false, 1,
                                               [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; })}));
    // Each frame object is told apart by its texture's size: 16 x 16 for the first and 64 x 16 for
    // the second.
    image("pickupweapon")->setTexture(LMTEXTURE_acquire("ui/frame_small"), false);
    image("pickupprojectile")->setTexture(LMTEXTURE_acquire("ui/frame_wide"), false);
    plant("ui/long.wim", tools::writeWim({tools::makeWimImage(tools::WimFormat::A8R8G8B8, 48, 8, false, 1,
                                                              [](uint32_t, uint32_t, uint32_t) { return 0u; })}));
    LM_Texture* longPicture = LMTEXTURE_acquire("ui/long");
    ASSERT_NE(longPicture, nullptr);
    // The 48 x 8 picture is 16 away from the wide frame in width but 32 from the small one, and
    // equally far from both in height. The call picks the frame at once, without an update.
    HUD_showPrompt(2.0f, 434, 0, 0, longPicture);
    EXPECT_FALSE(shown("pickupweapon"));
    EXPECT_TRUE(shown("pickupprojectile"));
    // The beretta's 4 x 4 picture: the small frame.
    HUD_showPrompt(2.0f, 434, 0, 0, typePicture("Beretta"));
    EXPECT_TRUE(shown("pickupweapon"));
    EXPECT_FALSE(shown("pickupprojectile"));
    // With no picture to frame, the frame shown for the Beretta has to go too.
    HUD_showPrompt(2.0f, 434, 0, 0, nullptr);
    EXPECT_FALSE(shown("pickupweapon"));
    // Gives back the reference acquired in this test, once the prompt above has been replaced by
    // one with no picture.
    LMTEXTURE_release(longPicture);
}

// A script's message lines reach the HUD: "exclusive" shows the full-screen set alone.
TEST_F(HudTest, AScriptsExclusiveMessageShowsTheFullScreenSetAlone) {
    SCRIPT::Init();
    SCRIPT_setServices(nullptr);
    const auto run = runScriptLine;
    run("O hud message 12");
    EXPECT_TRUE(shown("hint"));
    EXPECT_EQ(dynamic_cast<LayText*>(object("hint"))->stringId, 12u);
    // The script word has the effect of the top bit in HUD_setMessage: string 7 goes to the
    // full-screen text and the hint set by the line before is hidden.
    run("O hud exclusive 7");
    EXPECT_TRUE(shown("message"));
    EXPECT_EQ(dynamic_cast<LayText*>(object("message"))->stringId, 7u);
    for (const char* name : {"health", "hint", "armour"}) EXPECT_FALSE(shown(name)) << name;
    // An id of 0 ends the full-screen message, just as HUD_setMessage(0) does.
    run("O hud exclusive 0");
    EXPECT_FALSE(shown("message"));
    SCRIPT::Shutdown();
}

}  // namespace
