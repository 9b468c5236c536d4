// player1's arms with a weapon: the weapon state machine from the fire request to the shot, the
// recoil, the reloads and the weapon choice; the trigger; the throw; and slow motion. The player
// stands in a room of its own with guns of a small armoury; frames are stepped at fixed times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/common/target.h"
#include "game/controls/controls.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/core/settings.h"
#include "game/effects/hit_shots.h"
#include "game/entities/entity.h"
#include "game/entities/entity_flags.h"
#include "game/entities/level_global_entities.h"
#include "game/furniture/furniture.h"
#include "game/player/player_fixture.h"
#include "game/player/player_steps.h"
#include "game/player/player_weapon.h"
#include "game/screen/flash.h"
#include "game/screen/tint.h"
#include "game/script/script_services.h"
#include "game/view/crosshair.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "physics/collision_material.h"

namespace {

constexpr const char* kArmouryText = R"([projectile round]
damage 40
[gun pistol]
clip_size 15
clips 4
rate_of_fire 300
reload_time 30
bullet round
class pistol
[gun sniper]
clip_size 5
clips 2
rate_of_fire 60
bullet round
class sniper
[gun rifle]
hands HoldBothHanded
clip_size 30
clips 2
rate_of_fire 600
bullet round
sight automatic
class rifle
[gun mossberg]
hands HoldBothHanded
clip_size 6 shells
clips 3
rate_of_fire 60
reload_time 15
bullet round
class shotgun
[missile stone]
type throwable
[missile pebble]
type grenade
trigger_timer 3.0
damage_player_radius 4.0
harms_player yes
)";

constexpr int kAttack = ACTION_ATTACK;
constexpr uint32_t kR2 = 13;  // the pad's analogue right trigger

std::vector<std::string>* g_weaponSteps = nullptr;

class PlayerWeapon : public ::testing::Test {
protected:
    void SetUp() override {
        CONSTANTS_reset();
        GAME_STATE = GAME_STATE_RECORD{};
        // The meter as a run of the program starts it: a level loaded by an earlier test in this
        // process leaves its kill rack's full mark as the maximum.
        SLOWMOTION_setMeter(0.0f);
        SLOWMOTION_setMeterMaximum(1.0f);
        ENTITY_setFrame(1, dt_);
        ARMOURY::Shutdown();
        ARMOURY::LoadText(kArmouryText, std::strlen(kArmouryText));
        HITFX_initPools(HITFX_SHOT_POOL);
        COLLISMATERIAL_load();
        FLASH_init();
        CONTROLS::Reset();
        CONTROLS::EnablePad(0, 1);
        keyboard_ = SETTINGS_get()->keyboard;
        SETTINGS_get()->keyboard = 0;
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        player_->cell = &room_;
        player_->health = 100.0f;
        WEAPON_setPlayer(player_);
        g_weaponSteps = &steps_;
        PLAYER_setStepObserver([](const char* step) { g_weaponSteps->push_back(step); });
    }
    void TearDown() override {
        if (player_ != nullptr && player_->inventory != nullptr && player_->inventory->handModels[1] == &handModel_)
            player_->inventory->handModels[1] = nullptr;
        PLAYER_setStepObserver(nullptr);
        g_weaponSteps = nullptr;
        PLAYER::DestroyAll();
        WEAPON_setPlayer(nullptr);
        CELL::ReleaseDynamicLight();
        CONTROLS::Reset();
        SETTINGS_get()->keyboard = keyboard_;
        FLASH_shutdown();
        COLLISMATERIAL_free();
        HITFX_freePools();
        ARMOURY::Shutdown();
        SLOWMOTION_setMeter(0.0f);
        SLOWMOTION_setMeterMaximum(1.0f);
        // The entity frame these tests stepped goes back to where a process starts it.
        ENTITY_setFrame(0, 0.0f);
        GAME_STATE = GAME_STATE_RECORD{};
    }

    // The gun of that name in hand 1, drawn, its pose set chosen and held low at the ready.
    GunInstance* hold(const char* name, bool dual = false) {
        playertest::readPlayerLine((std::string("weapon_add ") + name + " 3").c_str());
        const int32_t slot = player_->inventory->FindSlotByName(name);
        playertest::readPlayerLine(("weapon_start " + std::to_string(slot)).c_str());
        GunInstance* gun = PLAYER_gun(player_);
        if (gun != nullptr && dual) gun->dual = 1;
        PLAYER::ReArm(player_);
        PLAYER::ChoosePoseSet(player_, 0);
        player_->weaponLowered = 1;
        player_->settleCount = 1;
        return gun;
    }
    // A new "player1" in the room, for the next case of a table.
    void freshPlayer() {
        PLAYER::DestroyAll();
        player_ = playertest::makePlayer1();
        player_->cell = &room_;
        player_->health = 100.0f;
        WEAPON_setPlayer(player_);
    }
    // One frame of the machine (and of the guns, which load their cartridges as they update).
    void frame() {
        player_->stepTime = player_->frameTime = dt_;
        GAME_STATE.frameTimeMs = 1000.0f * dt_;
        ENTITY_setFrame(++frameNumber_, dt_);
        if (aimStep_) PLAYER::UpdateAimOffset(player_);
        PLAYER::UpdateCombat(player_, dt_);
        player_->inventory->UpdateModels(dt_, player_);
    }
    // One frame of the trigger as the player's frames read it: the aim, its posture, the combat input.
    void combatFrame() {
        player_->stepTime = player_->frameTime = dt_;
        ENTITY_setFrame(++frameNumber_, dt_);
        PLAYER::UpdateAimOffset(player_);
        PLAYER::UpdateAimPosture(player_);
        PLAYER::CombatInputStep(player_);
        player_->inventory->UpdateModels(dt_, player_);
    }
    // The trigger (action 58) at an analogue value, on the pad's right trigger.
    static void trigger(float value) {
        INPUT_PAD* pad = CONTROLS::CurrentPad();
        INPUT_ACTION* action = CONTROLS::Action(pad, kAttack);
        action->bindingCount = 1;
        action->codes[0] = kR2;
        action->devices[0] = CONTROLS_DEVICE_PAD;
        action->mode = CONTROLS_MODE_ANY;
        pad->buttonValues[kR2] = value;
        if (value > 0.0f) {
            pad->padHeld |= 1u << kR2;
        } else {
            pad->padHeld &= ~(1u << kR2);
        }
    }
    // A hand model for the gun in hand 1, so that a shell gun loads as the player's does.
    void giveHandModel() {
        handModel_.owner = player_;
        player_->inventory->handModels[1] = &handModel_;
    }
    // An action bound to a pad button, pressed (or not) this frame.
    static void pressButton(int action, uint32_t button, bool on) {
        INPUT_PAD* pad = CONTROLS::CurrentPad();
        INPUT_ACTION* a = CONTROLS::Action(pad, action);
        a->bindingCount = 1;
        a->codes[0] = button;
        a->devices[0] = CONTROLS_DEVICE_PAD;
        a->mode = CONTROLS_MODE_ANY;
        pad->buttonValues[button] = on ? 1.0f : 0.0f;
        const uint32_t bit = 1u << button;
        pad->padHeld = on ? pad->padHeld | bit : pad->padHeld & ~bit;
        pad->padPressed = on ? pad->padPressed | bit : pad->padPressed & ~bit;
    }
    int count(const std::string& step) const {
        int n = 0;
        for (const std::string& s : steps_) n += s == step ? 1 : 0;
        return n;
    }

    float dt_ = 1.0f / 30.0f;
    bool aimStep_ = true;  // the aim offset step settles the aim every frame
    uint32_t frameNumber_ = 1;
    PLAYER* player_ = nullptr;
    CELL room_{};
    FURNITURE handModel_{nullptr, "hand"};
    std::vector<std::string> steps_;
    int keyboard_ = 0;
};

// --- the fire request to the shot -----------------------------------------------------------

TEST_F(PlayerWeapon, ALoweredGunRaisesSettlesAndFiresOnTheFrameTheSettleEnds) {
    // At 0.03 s a frame: a quarter (half for a two-handed gun) of the raise window of 9 frames at
    // 24 a second, then 0.066 s of settling, 0.055 s for the sniper rifle.
    const struct {
        const char* gun;
        int shotFrame;
    } cases[] = {{"pistol", 9}, {"sniper", 8}, {"rifle", 12}};
    dt_ = 0.03f;
    for (const auto& c : cases) {
        GunInstance* gun = hold(c.gun);
        ASSERT_NE(gun, nullptr) << c.gun;
        const int32_t full = gun->clip;
        PLAYER::RequestFire(player_);
        ASSERT_EQ(player_->weaponState, 1) << c.gun;
        int shot = 0;
        for (int f = 1; f <= 20 && shot == 0; ++f) {
            frame();
            if (f == 1) {
                EXPECT_EQ(player_->poseKind, 1) << c.gun << ": the raised pose is asked for at once";
            }
            if (gun->clip < full) shot = f;
        }
        EXPECT_EQ(shot, c.shotFrame) << c.gun;
        EXPECT_EQ(player_->weaponState, 6) << c.gun << ": recoiling";
        freshPlayer();
    }
}

TEST_F(PlayerWeapon, AnUnsettledAimHoldsTheShotUntilTheFirstSettledFrame) {
    GunInstance* gun = hold("pistol");
    dt_ = 0.03f;
    aimStep_ = false;
    player_->settleCount = 0;
    PLAYER::RequestFire(player_);
    for (int f = 0; f < 12; ++f) frame();
    EXPECT_EQ(gun->clip, 15);
    EXPECT_EQ(player_->weaponState, 5) << "waiting in the fire state";
    player_->settleCount = 1;
    frame();
    EXPECT_EQ(gun->clip, 14);
    frame();
    EXPECT_EQ(gun->clip, 14) << "one shot per request";
}

TEST_F(PlayerWeapon, ADualPairFiresTheSecondGunAsTheRecoilPassesItsFrameOnTheOtherSide) {
    hold("pistol", true);
    ASSERT_NE(player_->triggerFlags & PLAYER_TRIGGER_DUAL, 0u);
    ASSERT_NE(player_->inventory->InHand(0), nullptr);
    player_->poseSet.secondGunFrame = 22.0f;  // inside the first recoil window, 19-26
    PLAYER::RequestFire(player_);
    const VEC3 aim = player_->shotTarget;
    std::vector<int32_t> hands;
    std::vector<float> sideways;
    int32_t shots = 0;
    for (int f = 0; f < 20; ++f) {
        frame();
        if (player_->shotCount != shots) {
            shots = player_->shotCount;
            hands.push_back(player_->lastHandFired);
            sideways.push_back(player_->shotTarget.x);
            EXPECT_EQ(hands.size() == 1 ? player_->weaponState : 6, 6);
        }
    }
    ASSERT_EQ(hands, (std::vector<int32_t>{1, 0}));
    // Without a view the right is +x: hand 1 to the right of the aim point, hand 0 moved back left.
    EXPECT_GE(sideways[0] - aim.x, 0.035f);
    EXPECT_LE(sideways[0] - aim.x, 0.07f);
    EXPECT_GE(sideways[0] - sideways[1], 0.035f);
    EXPECT_LE(sideways[0] - sideways[1], 0.07f);
}

TEST_F(PlayerWeapon, OnlyThePumpShotgunCyclesWithASoundAtTheRightHandAndTheLeftForAPair) {
    const struct {
        const char* gun;
        bool dual;
        int right, left;
    } cases[] = {{"mossberg", false, 1, 0}, {"mossberg", true, 1, 1}, {"pistol", false, 0, 0}, {"rifle", false, 0, 0}};
    for (const auto& c : cases) {
        hold(c.gun, c.dual);
        player_->poseSet.pumpFrames[0] = 21.0f;
        player_->poseSet.pumpFrames[1] = 23.0f;
        steps_.clear();
        PLAYER::RequestFire(player_);
        for (int f = 0; f < 60; ++f) frame();
        EXPECT_EQ(count("MOSSBERG_RELOAD 14"), c.right) << c.gun << (c.dual ? " pair" : "");
        EXPECT_EQ(count("MOSSBERG_RELOAD 6"), c.left) << c.gun << (c.dual ? " pair" : "");
        EXPECT_EQ(player_->weaponState, PLAYER_WEAPON_IDLE) << c.gun;
        freshPlayer();
    }
}

// --- reloads ----------------------------------------------------------------------------------

TEST_F(PlayerWeapon, AShellGunLoadsOneCartridgePerPassUntilFullAndEndsRaisedAtRest) {
    GunInstance* gun = hold("mossberg");
    giveHandModel();
    ASSERT_EQ(gun->shellByShell, 1u);
    gun->clip = 2;
    player_->aimPosture = 2;
    player_->reloadRequest = 1;
    std::vector<int32_t> clips{gun->clip};
    bool wentBack = false;
    float lastFrame = 0.0f;
    for (int f = 0; f < 400; ++f) {
        frame();
        if (player_->weaponState == 13 && player_->layerFrame < lastFrame) wentBack = true;
        lastFrame = player_->layerFrame;
        if (gun->clip != clips.back()) clips.push_back(gun->clip);
        if (f > 2 && player_->weaponState == PLAYER_WEAPON_IDLE) break;
    }
    EXPECT_EQ(clips, (std::vector<int32_t>{2, 3, 4, 5, 6})) << "one cartridge at a time";
    EXPECT_EQ(count("cartridge"), 3) << "the first shell comes with the reload's own start";
    EXPECT_TRUE(wentBack) << "the loop plays back and forth";
    EXPECT_EQ(player_->weaponState, PLAYER_WEAPON_IDLE);
    EXPECT_EQ(player_->aimPosture, 0);
    EXPECT_EQ(player_->poseKind, 4);
    EXPECT_EQ(player_->weaponLowered, 0);
    EXPECT_EQ(player_->reloadRequest, 0);
}

TEST_F(PlayerWeapon, AHeldTriggerWithCartridgesInTheClipStopsTheLoading) {
    GunInstance* gun = hold("mossberg");
    giveHandModel();
    gun->clip = 1;
    player_->reloadRequest = 1;
    // Into the loop: the reload's start plays the shotgun set's window first.
    for (int f = 0; f < 60 && player_->weaponState != 13; ++f) frame();
    ASSERT_EQ(player_->weaponState, 13);
    player_->triggerNote = 1;
    const int32_t atPull = gun->clip;
    for (int f = 0; f < 200 && player_->weaponState != PLAYER_WEAPON_IDLE; ++f) {
        frame();
        player_->triggerNote = 1;
    }
    EXPECT_LE(gun->clip, atPull + 1) << "at most the cartridge already in hand";
    EXPECT_LT(gun->clip, 6);
}

// --- weapon choice ----------------------------------------------------------------------------

TEST_F(PlayerWeapon, PreviousWinsOverNextAndChoiceWaitsForThrowsAndLoadingReloads) {
    hold("pistol");
    hold("sniper");
    hold("rifle");
    ASSERT_EQ(player_->inventory->current[1], 2);
    pressButton(42, 0, true);
    pressButton(43, 1, true);
    PLAYER::UpdateWeaponChoice(player_);
    EXPECT_EQ(player_->inventory->current[1], 1) << "the previous weapon only";
    EXPECT_EQ(player_->weaponState, PLAYER_WEAPON_IDLE);
    EXPECT_EQ(player_->weaponLowered, 1);
    EXPECT_EQ(player_->poseKind, 4);

    player_->throwPhase = 1;
    PLAYER::UpdateWeaponChoice(player_);
    EXPECT_EQ(player_->inventory->current[1], 1) << "refused during a throw";
    player_->throwPhase = 0;

    GunInstance* gun = hold("mossberg");
    gun->clip = 1;
    player_->weaponState = 13;
    PLAYER::UpdateWeaponChoice(player_);
    EXPECT_EQ(player_->inventory->current[1], player_->inventory->FindSlotByName("mossberg"))
        << "refused while the reload can load";
    gun->clip = 6;
    PLAYER::UpdateWeaponChoice(player_);
    EXPECT_NE(player_->inventory->current[1], player_->inventory->FindSlotByName("mossberg"));
    pressButton(42, 0, false);
    pressButton(43, 1, false);
}

// One aim enable word: choosing a gun other than the sniper rifle sets it, the sniper leaves it
// as it was, death clears it; and the arms' aim heading follows the view only while it is set.
TEST_F(PlayerWeapon, WeaponChoiceSetsTheOneAimEnableWordThatDeathClears) {
    hold("sniper");
    hold("pistol");
    PLAYER::SetAimEnable(player_, 0);
    pressButton(42, 0, true);
    PLAYER::UpdateWeaponChoice(player_);
    pressButton(42, 0, false);
    ASSERT_EQ(PLAYER::IsHoldingSniper(player_), 1);
    EXPECT_EQ(PLAYER::IsAimEnabled(player_), 0) << "the sniper rifle sets nothing";
    pressButton(43, 1, true);
    PLAYER::UpdateWeaponChoice(player_);
    pressButton(43, 1, false);
    ASSERT_EQ(PLAYER::IsHoldingSniper(player_), 0);
    EXPECT_EQ(PLAYER::IsAimEnabled(player_), 1);

    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    CAMERA::SetCurrent(&camera);
    camera.eye = VEC3{0.0f, 0.0f, 1.0f};
    camera.lookAt = VEC3{5.0f, 0.0f, 1.0f};
    // Headings face the way a body turns to look at a point: the view along +x gives 270.
    EXPECT_NEAR(PLAYER::GetCameraAimHeading(player_, nullptr), 270.0f, 1e-3f);
    player_->health = 0.0f;
    PLAYER::Die(0);
    EXPECT_EQ(PLAYER::IsAimEnabled(player_), 0);
    EXPECT_NEAR(PLAYER::GetCameraAimHeading(player_, nullptr), 180.0f, 1e-3f) << "no longer the view's";
    CAMERA::SetCurrent(nullptr);
}

// The weapon view's third word is the type's own texture, or the default crosshair for a type
// without one.
TEST_F(PlayerWeapon, TheWeaponViewsThirdWordIsTheTypesTextureOrTheDefault) {
    GunInstance* gun = hold("pistol");
    ASSERT_NE(gun, nullptr);
    LM_Texture* own = reinterpret_cast<LM_Texture*>(&player_->target);  // any address stands for one
    LM_Texture* const saved = gun->type->texture;
    gun->type->texture = own;
    PLAYER::UpdateWeaponView(player_);
    EXPECT_EQ(player_->target.thirdTexture, own);
    gun->type->texture = nullptr;
    PLAYER::UpdateWeaponView(player_);
    EXPECT_EQ(player_->target.thirdTexture, CROSSHAIR::DefaultTexture());
    gun->type->texture = saved;
}

// Action 44 brings out a carried second gun and puts it away again, the second clip joining the
// first and going back to the reserve; a gun without a second one ignores it. A blow refuses
// every weapon choice and holds the aim posture where it is, its timer cleared.
TEST_F(PlayerWeapon, TheDualActionTogglesACarriedPairAndABlowBlocksChoiceAndPosture) {
    constexpr int kDual = 44;
    GunInstance* gun = hold("pistol");
    ASSERT_NE(gun, nullptr);
    gun->clip = 15;
    gun->reserve = 45;
    pressButton(kDual, 2, true);
    PLAYER::UpdateWeaponChoice(player_);
    EXPECT_EQ(gun->dual, 0u) << "no second gun carried";
    EXPECT_EQ(gun->clip, 15);

    gun->pairCarried = 1;
    PLAYER::UpdateWeaponChoice(player_);
    EXPECT_EQ(gun->dual, 1u);
    EXPECT_EQ(gun->clip, 30);
    EXPECT_EQ(gun->reserve, 30);
    EXPECT_NE(player_->triggerFlags & PLAYER_TRIGGER_DUAL, 0u);
    EXPECT_EQ(player_->inventory->InHand(0), gun) << "the second gun is out";

    PLAYER::UpdateWeaponChoice(player_);
    EXPECT_EQ(gun->dual, 0u);
    EXPECT_EQ(gun->clip, 15);
    EXPECT_EQ(gun->reserve, 45);
    EXPECT_EQ(player_->triggerFlags & PLAYER_TRIGGER_DUAL, 0u);
    EXPECT_EQ(player_->inventory->InHand(0), nullptr);

    gun->clip = 4;
    gun->reserve = 5;
    PLAYER::UpdateWeaponChoice(player_);
    EXPECT_EQ(gun->clip, 9) << "a short reserve joins the clip whole";
    EXPECT_EQ(gun->reserve, 0);
    pressButton(kDual, 2, false);

    hold("rifle");
    player_->meleeState = 1;
    pressButton(42, 0, true);
    PLAYER::UpdateWeaponChoice(player_);
    EXPECT_EQ(player_->inventory->current[1], player_->inventory->FindSlotByName("rifle")) << "refused in a blow";
    pressButton(42, 0, false);

    player_->armedStance = 1;
    player_->aimPosture = 0;
    player_->aimPostureTimer = 2.0f;
    player_->stepTime = dt_;
    PLAYER::UpdateAimPosture(player_);
    EXPECT_EQ(player_->aimPosture, 0) << "the trigger's raise waits for the blow";
    EXPECT_EQ(player_->aimPostureTimer, 0.0f);
    player_->meleeState = 0;
    player_->aimPostureTimer = 2.0f;
    PLAYER::UpdateAimPosture(player_);
    EXPECT_EQ(player_->aimPosture, 2);
}

// --- the trigger ------------------------------------------------------------------------------

TEST_F(PlayerWeapon, ASingleShotNeedsTheTriggerLetGoAndAnAutomaticFiresWhileHeld) {
    hold("pistol");
    const struct {
        float value;
        int single;
    } pulls[] = {{0.0f, 0}, {0.6f, 1}, {0.6f, 0}, {0.47f, 0}, {0.6f, 0}, {0.45f, 0}, {0.49f, 0}, {0.5f, 1}};
    for (const auto& p : pulls) {
        trigger(p.value);
        EXPECT_EQ(PLAYER::ReadTrigger(player_), p.single) << p.value;
    }
    hold("rifle");
    player_->triggerReleased = 0;
    const struct {
        float value;
        int automatic;
    } holds[] = {{0.8f, 0}, {0.3f, 0}, {0.5f, 1}, {0.9f, 1}, {0.47f, 0}, {1.0f, 1}};
    for (const auto& h : holds) {
        trigger(h.value);
        EXPECT_EQ(PLAYER::ReadTrigger(player_), h.automatic) << h.value;
    }
    trigger(0.0f);
}

TEST_F(PlayerWeapon, OnePullOfThePistolThroughTheCombatInputFiresOneShot) {
    GunInstance* gun = hold("pistol");
    const auto step = [this] { combatFrame(); };
    step();
    trigger(1.0f);
    step();
    trigger(0.0f);
    for (int f = 0; f < 60; ++f) step();
    EXPECT_EQ(gun->clip, 14);
    EXPECT_EQ(player_->weaponState, PLAYER_WEAPON_IDLE);
    trigger(1.0f);
    for (int f = 0; f < 60; ++f) step();
    EXPECT_EQ(gun->clip, 13) << "held on, a single-shot gun fires once";
    trigger(0.0f);
}

// A pull the gun cannot take yet waits for it, but not one made in a lean's shot hold: there it is
// dropped even while the last shot's recoil still runs, or it would fire as the recoil ended after
// the hold lifted, at a wall's end where the gun had been busy as the lean began, and nowhere
// else. Standing, the same pull is kept and fires once the recoil is over.
TEST_F(PlayerWeapon, APullInALeansShotHoldIsDroppedEvenWhileTheGunIsStillBusy) {
    const uint32_t kLeaningOut = 18u << 21;  // the lean's sub-state, its entered bit clear: the hold
    const struct {
        const char* where;
        bool leaning;
        int shots;
    } cases[] = {{"standing", false, 2}, {"in a lean's shot hold", true, 1}};
    for (const auto& c : cases) {
        freshPlayer();
        GunInstance* gun = hold("pistol");
        const int loaded = gun->clip;
        const auto step = [this] { combatFrame(); };
        const auto pull = [&] {
            trigger(1.0f);
            step();
            trigger(0.0f);
            step();
        };
        step();
        pull();
        for (int f = 0; f < 60 && gun->clip == loaded; ++f) step();
        ASSERT_EQ(loaded - gun->clip, 1) << c.where << ": the first shot";
        ASSERT_NE(player_->weaponState, PLAYER_WEAPON_IDLE) << c.where << ": the gun still in its recoil";
        if (c.leaning) {
            player_->stateWord = PLAYER_STATE_COVER;
            player_->coverFlags = kLeaningOut;
        }
        pull();
        // The hold lifts while the recoil runs on, well inside the time a press is kept.
        if (c.leaning) player_->coverFlags |= 0x1u;
        for (int f = 0; f < 30; ++f) step();
        EXPECT_EQ(loaded - gun->clip, c.shots) << c.where;
    }
}

// Under normal control the player stands in the armed stance: the gun rests at its rest frame
// (the posture's countdown run out stays at 0) until the trigger raises it; the pull of a
// single-shot gun, noted while the gun rested, is the shot; after it the return plays the aim
// hold, not the lowering window; once the aim-hold time has run out the arms come down, and the
// next pull brings the gun up again before its shot.
TEST_F(PlayerWeapon, InTheArmedStanceTheGunRestsUntilThePullThatFiresItAndReturnsThroughTheAimHold) {
    GunInstance* gun = hold("pistol");
    const PLAYER_POSE_SET& s = player_->poseSet;
    ASSERT_NE(s.aimHold.start, s.lower.start);
    player_->armedStance = 0;  // the normal state's own dispatch sets it
    player_->aimPosture = 0;   // at rest, as a weapon choice leaves it
    const auto step = [this] {
        player_->stepTime = player_->frameTime = dt_;
        GAME_STATE.frameTimeMs = 1000.0f * dt_;
        ENTITY_setFrame(++frameNumber_, dt_);
        PLAYER::NormalState(player_, dt_);
        player_->inventory->UpdateModels(dt_, player_);
    };
    for (int f = 0; f < 3; ++f) step();
    EXPECT_EQ(player_->aimPosture, 0) << "at rest";
    EXPECT_EQ(player_->weaponLowered, 0);
    EXPECT_FLOAT_EQ(player_->layerFrame, s.restFrame);

    trigger(1.0f);
    step();
    EXPECT_EQ(player_->aimPosture, 0) << "the pull is noted while the gun rests";
    step();
    trigger(0.0f);
    EXPECT_EQ(player_->aimPosture, 2) << "the trigger raises the gun from rest";
    int returnFrames = 0;
    for (int f = 0; f < 60; ++f) {
        step();
        if (player_->weaponState != 10) continue;
        ++returnFrames;
        EXPECT_GE(player_->layerFrame, std::min(s.aimHold.start, s.aimHold.end));
        EXPECT_LE(player_->layerFrame, std::max(s.aimHold.start, s.aimHold.end));
    }
    EXPECT_EQ(gun->clip, 14);
    EXPECT_GT(returnFrames, 0);

    for (int f = 0; f < 90; ++f) step();  // past the aim-hold time
    EXPECT_EQ(PLAYER::IsArmsRaised(player_), 0);
    EXPECT_EQ(player_->aimPosture, 3) << "the arms brought down";
    trigger(1.0f);
    std::vector<int32_t> postures;
    for (int f = 0; f < 10 && gun->clip == 14; ++f) {
        step();
        postures.push_back(player_->aimPosture);
    }
    trigger(0.0f);
    EXPECT_EQ(gun->clip, 13);
    // The pull is read after the frame's posture step; the next frames play the window back to the
    // raise (posture 1) and hold the gun up (posture 2) until it is settled for the shot.
    postures.erase(std::unique(postures.begin(), postures.end()), postures.end());
    EXPECT_EQ(postures, (std::vector<int32_t>{3, 1, 2})) << "the gun comes up before the shot";
}

TEST_F(PlayerWeapon, TheSpreadRisesWithEachShotUpToItsCapsAndSettlesToTheStancesLeast) {
    GunInstance* gun = hold("pistol");
    WeaponTypeGun* type = gun->Gun();
    type->recoil[0] = 0.5f;  // per shot
    type->recoil[1] = 1.0f;  // the gun's cap
    type->recoil[2] = 2.0f;  // recovery a second
    PLAYER::UpdateAccuracy(player_, 0.0f);
    player_->spread = 0.0f;
    player_->shotTarget = VEC3{0.0f, 10.0f, 0.0f};  // ahead, clear of the muzzle
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PLAYER::FireHand(player_, 1), 1);
    EXPECT_FLOAT_EQ(player_->spread, 1.0f) << "held at the gun's cap";
    EXPECT_FLOAT_EQ(player_->spreadRecovery, 0.0f);
    const struct {
        uint16_t stance;
        int32_t crouched;
        float least;
    } cases[] = {{0, 0, 0.125f}, {2, 0, 0.2f}, {3, 0, 0.2f}, {4, 0, 0.3f}, {4, 1, 0.0f}};
    for (const auto& c : cases) {
        player_->stance = c.stance;
        player_->crouched = c.crouched;
        player_->spread = 1.0f;
        for (int f = 0; f < 120; ++f) PLAYER::UpdateAccuracy(player_, dt_);
        EXPECT_FLOAT_EQ(player_->spread, c.least) << c.stance << (c.crouched ? " crouched" : "");
    }
    type->recoil[1] = 3.0f;
    player_->spread = 1.2f;
    PLAYER::UpdateAccuracy(player_, 0.0f);
    ASSERT_EQ(PLAYER::FireHand(player_, 1), 1);
    EXPECT_FLOAT_EQ(player_->spread, 1.3f) << "never above 1.3";
}

// The sway grows with the spread beyond 0.3, by the gun's two scales, and a fifth more while the
// game's sway boost word is set.
TEST_F(PlayerWeapon, TheSwayBoostWordAddsAFifthToTheSway) {
    GunInstance* gun = hold("pistol");
    WeaponTypeGun* type = gun->Gun();
    type->sway[0] = 2.0f;
    type->sway[1] = 1.0f;
    type->recoil[2] = 0.0f;  // no recovery: the spread stays where it is put
    for (const int32_t boost : {0, 1}) {
        GAME_STATE.swayBoost = boost;
        player_->spread = 0.8f;
        PLAYER::UpdateAccuracy(player_, 0.0f);
        const float f = boost != 0 ? 1.2f : 1.0f;
        EXPECT_FLOAT_EQ(player_->sway[0], 2.0f * 0.5f * f) << boost;
        EXPECT_FLOAT_EQ(player_->sway[1], 1.0f * 0.5f * f) << boost;
        EXPECT_FLOAT_EQ(player_->sway[2], 0.0f);
    }
    GAME_STATE.swayBoost = 0;
}

TEST_F(PlayerWeapon, AFailedShotOnlySetsAutoSwitch) {
    GunInstance* gun = hold("pistol");
    gun->clip = 0;
    gun->reserve = 0;
    player_->spread = 0.4f;
    EXPECT_EQ(PLAYER::FireHand(player_, 1), 0);
    EXPECT_EQ(player_->autoSwitch, 1);
    EXPECT_EQ(player_->shotCount, 0);
    EXPECT_FLOAT_EQ(player_->spread, 0.4f);
}

// --- the throw --------------------------------------------------------------------------------

TEST_F(PlayerWeapon, AThrowChargedForASecondIsHeldAtThreeQuartersAndNeedsLettingGo) {
    playertest::readPlayerLine("weapon_add stone 2");
    hold("pistol");
    player_->aimPosture = 2;  // in aim hold
    pressButton(ACTION_THROW, 2, true);
    PLAYER::Throw(player_, dt_);
    EXPECT_EQ(player_->weaponState, 16);
    EXPECT_FLOAT_EQ(player_->throwWindow.start, 211.0f);
    EXPECT_FLOAT_EQ(player_->throwWindow.end, 240.0f);
    EXPECT_EQ(player_->throwMode, 2);
    for (int f = 0; f < 30; ++f) PLAYER::Throw(player_, dt_);
    EXPECT_FLOAT_EQ(player_->throwCharge, 0.75f);
    // Released at the window's follow-through: the stone flies from the hand, with no view along
    // the body's forward axis, at 21.75 and 2.15 upward more.
    player_->throwPhase = 3;
    handModel_.owner = player_;
    player_->inventory->handModels[0] = &handModel_;
    PLAYER::Throw(player_, dt_);
    EXPECT_EQ(player_->throwPhase, -1);
    EXPECT_EQ(player_->inventory->handModels[0], nullptr) << "the model left the hand";
    EXPECT_FLOAT_EQ(player_->throwVelocity.y, 21.75f);
    EXPECT_FLOAT_EQ(player_->throwVelocity.z, 2.15f);
    EXPECT_EQ(player_->inventory->GetWeaponByName("stone"), nullptr) << "a plain throwable is gone";
    playertest::readPlayerLine("weapon_add stone 2");

    // A second throw waits for the action to fall below 0.2 first.
    player_->throwPhase = 0;
    player_->weaponState = PLAYER_WEAPON_IDLE;
    PLAYER::Throw(player_, dt_);
    EXPECT_EQ(player_->weaponState, PLAYER_WEAPON_IDLE);
    pressButton(ACTION_THROW, 2, false);
    PLAYER::Throw(player_, dt_);
    EXPECT_EQ(player_->releaseNeeded, 0);
    pressButton(ACTION_THROW, 2, true);
    PLAYER::Throw(player_, dt_);
    EXPECT_EQ(player_->weaponState, 16);
    pressButton(ACTION_THROW, 2, false);
}

// The trigger on an empty clip with rounds in reserve reloads as the machine's own reloads do: the
// reload pose, and the reload sound ready to play again.
TEST_F(PlayerWeapon, TheTriggerOnAnEmptyClipStartsAReloadWithItsPoseAndItsSound) {
    GunInstance* gun = hold("pistol");
    gun->clip = 0;
    gun->reserve = 30;
    player_->reloadSoundPlayed = 1;
    player_->poseKind = 4;
    PLAYER::RequestFire(player_);
    EXPECT_EQ(player_->weaponState, 12);
    EXPECT_EQ(player_->reloadRequest, 1);
    EXPECT_EQ(player_->poseKind, 2);
    EXPECT_EQ(player_->reloadSoundPlayed, 0);
    EXPECT_TRUE(gun->IsReloading());
}

// In slow motion a pull is a shot, and it leaves the gun dry: the clip keeps its rounds, and an
// empty one fires on rather than reloading until the run is over.
TEST_F(PlayerWeapon, InSlowMotionAPullFiresWithoutSpendingRoundsAndAnEmptyClipFiresOn) {
    const struct {
        int32_t clip;
        const char* what;
    } cases[] = {{15, "a full clip"}, {0, "an empty clip"}};
    dt_ = 0.03f;
    for (const auto& c : cases) {
        GunInstance* gun = hold("pistol");
        gun->clip = c.clip;
        gun->reserve = 30;
        SLOWMOTION::Start(&player_->slowMotion, 4.0f);
        PLAYER::RequestFire(player_);
        EXPECT_EQ(player_->weaponState, 1) << c.what << ": a shot is asked for";
        EXPECT_FALSE(gun->IsReloading()) << c.what;
        bool recoiled = false;
        for (int f = 0; f < 20; ++f) {
            frame();
            recoiled = recoiled || player_->weaponState == 6;
        }
        EXPECT_TRUE(recoiled) << c.what << ": the shot was fired";
        EXPECT_EQ(player_->armAction, 5) << c.what << ": by the fire step";
        EXPECT_EQ(gun->clip, c.clip) << c.what << ": the shot is dry";
        SLOWMOTION::Reset(&player_->slowMotion);
        freshPlayer();
    }
}

// A thrown grenade joins the level's global entities, so that its fuse burns on in a cell that
// goes to sleep; a plain throwable is only launched. Launched while the throw's window plays, the
// throw is marked launched until the window ends; launched after it has ended (its follow-through
// reached in its last frame), nothing is left to end it, and the throw is over with the launch.
TEST_F(PlayerWeapon, AThrownGrenadeJoinsTheLevelsGlobalEntities) {
    const struct {
        const char* name;
        bool global;
        int32_t weaponState;
        int32_t phase;  // after the launch
    } cases[] = {{"stone", false, 16, -1}, {"pebble", true, 16, -1}, {"pebble", true, PLAYER_WEAPON_IDLE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in weapon state " + std::to_string(c.weaponState));
        freshPlayer();
        playertest::readPlayerLine((std::string("weapon_add ") + c.name + " 2").c_str());
        FURNITURE thrown{nullptr, "thrown"};
        thrown.owner = player_;
        player_->inventory->handModels[0] = &thrown;
        player_->weaponState = c.weaponState;
        player_->throwPhase = 3;
        PLAYER::Throw(player_, dt_);
        EXPECT_EQ(player_->throwPhase, c.phase);
        EXPECT_EQ(PROJECTILE::FlightOf(&thrown) != nullptr, c.global);
        EXPECT_EQ((thrown.flags & ENTITY_FLAG_GLOBAL) != 0, c.global);
        LEVEL::RemoveGlobalEntity(&thrown);
        PROJECTILE::Detach(&thrown);
    }
}

// Every throw flies as its charge sends it, from the hand along the aim (here +y): a tap of a
// grenade whose blast reaches its thrower as well, however near him it comes down.
TEST_F(PlayerWeapon, AThrowFliesAsItsChargeSendsIt) {
    const struct {
        const char* name;
        float charge;
    } cases[] = {{"pebble", 0.0f}, {"pebble", 0.6f}, {"stone", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " charged " + std::to_string(c.charge));
        freshPlayer();
        playertest::readPlayerLine((std::string("weapon_add ") + c.name + " 2").c_str());
        FURNITURE thrown{nullptr, "thrown"};
        thrown.owner = player_;
        player_->inventory->handModels[0] = &thrown;
        player_->throwCharge = c.charge;
        player_->weaponState = 16;
        player_->throwPhase = 3;
        PLAYER::Throw(player_, dt_);
        ASSERT_EQ(player_->throwPhase, -1);
        const VEC3 v = player_->throwVelocity;
        EXPECT_FLOAT_EQ(player_->throwCharge, c.charge);
        EXPECT_FLOAT_EQ(v.y, c.charge * 25.0f + 3.0f);
        EXPECT_FLOAT_EQ(v.z, c.charge * 2.2f + 0.5f);
        LEVEL::RemoveGlobalEntity(&thrown);
        PROJECTILE::Detach(&thrown);
    }
}

// --- the state machine's bounds ---------------------------------------------------------------

TEST_F(PlayerWeapon, EmptyWindowsAndALongFrameNeverLoopWithoutEnd) {
    GunInstance* gun = hold("rifle");
    player_->poseSet = PLAYER_POSE_SET{};  // every window empty
    player_->triggerFlags |= PLAYER_TRIGGER_HELD;
    dt_ = 5.0f;
    PLAYER::RequestFire(player_);
    for (int f = 0; f < 5; ++f) frame();
    EXPECT_LT(gun->clip, 30);
    EXPECT_EQ(PLAYER::WindowTime(PLAYER_WINDOW{3.0f, 3.0f}, 24.0f), 0.00001f);
    EXPECT_EQ(PLAYER::WindowTime(PLAYER_WINDOW{0.0f, 12.0f}, 0.0f), 0.00001f) << "no rate is an empty window";
    EXPECT_FLOAT_EQ(PLAYER::WindowTime(PLAYER_WINDOW{12.0f, 0.0f}, 24.0f), 0.5f);
}

// --- slow motion ------------------------------------------------------------------------------

TEST_F(PlayerWeapon, TheSlowMotionActionCutsARunShortOnlyBetweenItsGraceAndTheEaseOut) {
    const struct {
        float left;  // seconds left when the action is pressed
        bool cut;
    } cases[] = {{4.7f, false}, {3.0f, true}, {1.5f, false}};
    for (const auto& c : cases) {
        SLOWMOTION& record = player_->slowMotion;
        SLOWMOTION::Reset(&record);
        SLOWMOTION::Start(&record, 5.0f);
        SLOWMOTION::Update(&record, player_, 5.0f - c.left);
        ASSERT_NEAR(record.remaining, c.left, 1e-5f);
        pressButton(ACTION_SLOW_MOTION, 3, true);
        SLOWMOTION::Update(&record, player_, 0.01f);
        pressButton(ACTION_SLOW_MOTION, 3, false);
        EXPECT_EQ(record.ending, c.cut ? 1 : 0) << c.left;
        if (c.cut) {
            EXPECT_FLOAT_EQ(record.remaining, 2.0f) << "the two-second ease-out";
            EXPECT_EQ(GAME_STATE.slowMotion, 0);
            SLOWMOTION::Update(&record, player_, 0.5f);
            EXPECT_EQ(GAME_STATE.slowMotion, 1) << "the ease-out still slows the world";
            EXPECT_FLOAT_EQ(record.remaining, 1.5f);
        } else {
            EXPECT_NEAR(record.remaining, c.left - 0.01f, 1e-5f) << c.left;
        }
    }
}

TEST_F(PlayerWeapon, ARunScalesTheWorldAndParticlesEveryFrameAndEndsByItself) {
    SLOWMOTION& record = player_->slowMotion;
    SLOWMOTION::Start(&record, 0.0f);
    EXPECT_EQ(record.flash, nullptr) << "no run of no length";
    SLOWMOTION::Start(&record, 3.0f);
    GAME_STATE.slowWorldScale = GAME_STATE.slowParticleScale = 1.0f;
    SLOWMOTION::Update(&record, player_, 0.5f);
    EXPECT_EQ(GAME_STATE.slowMotion, 1);
    EXPECT_FLOAT_EQ(GAME_STATE.slowWorldScale, 0.25f);
    EXPECT_FLOAT_EQ(GAME_STATE.slowParticleScale, 0.5f);
    EXPECT_FLOAT_EQ(SLOWMOTION_meter(), 2.5f / 3.0f);
    ASSERT_NE(record.flash, nullptr);
    SLOWMOTION::Update(&record, player_, 0.6f);
    EXPECT_EQ(record.speedUpStarted, 1);
    EXPECT_FLOAT_EQ(record.flash->hold, record.flash->age - 0.4f) << "the flash starts fading";
    SLOWMOTION::Update(&record, player_, 2.0f);
    SLOWMOTION::Update(&record, player_, 0.1f);
    EXPECT_EQ(GAME_STATE.slowMotion, 0);

    // A death ends a run with the ease-out.
    SLOWMOTION::Start(&record, 3.0f);
    player_->stateWord = PLAYER_STATE_DEAD;
    SLOWMOTION::Update(&record, player_, 0.1f);
    EXPECT_EQ(record.ending, 1);
    EXPECT_FLOAT_EQ(SLOWMOTION_meter(), 0.0f);
}

// The run as the player's frames drive it: the combat input step updates it while it slows the
// world, so the frame that finds its time spent gives the world its own step back, a run cut
// short with its ease-out ends the same way, and a level's end clears a run of either kind, from
// its first seconds to its very last frame.
TEST_F(PlayerWeapon, ARunDrivenByTheCombatInputStepGivesTheWorldItsOwnStepBack) {
    const auto framesUntilTheWorldRuns = [this](SLOWMOTION& record) {
        int frames = 0;
        for (; frames < 200 && (GAME_STATE.slowMotion != 0 || SLOWMOTION::IsRunning(&record)); ++frames) {
            player_->stepTime = player_->frameTime = 1.0f / 30.0f;
            PLAYER::CombatInputStep(player_);
        }
        return frames;
    };
    SLOWMOTION& record = player_->slowMotion;
    SLOWMOTION::Start(&record, 1.0f);
    EXPECT_NEAR(framesUntilTheWorldRuns(record), 31, 1) << "30 frames of the run and the one that ends it";
    EXPECT_EQ(GAME_STATE.slowMotion, 0);

    SLOWMOTION::Start(&record, 5.0f);
    for (int f = 0; f < 40; ++f) PLAYER::CombatInputStep(player_);
    pressButton(ACTION_SLOW_MOTION, 3, true);
    PLAYER::CombatInputStep(player_);
    pressButton(ACTION_SLOW_MOTION, 3, false);
    ASSERT_EQ(record.ending, 1) << "cut short";
    EXPECT_NEAR(framesUntilTheWorldRuns(record), 61, 1) << "the two-second ease-out, then its end";

    // The level's end while the world is slowed: mid-run, and on the frame its time ran out.
    for (int spent : {10, 30}) {
        SLOWMOTION::Start(&player_->slowMotion, 1.0f);
        for (int f = 0; f < spent; ++f) PLAYER::CombatInputStep(player_);
        ASSERT_EQ(GAME_STATE.slowMotion, 1) << spent;
        PLAYER::DestroyAll();
        EXPECT_EQ(GAME_STATE.slowMotion, 0) << spent;
        freshPlayer();
        EXPECT_EQ(GAME_STATE.slowMotion, 0) << spent;
        EXPECT_FALSE(SLOWMOTION::IsRunning(&player_->slowMotion)) << spent;
    }
}

// A script's pips page ends a run as a death does: the two-second ease-out, the tint taken off,
// and then the world's own step back; a cancel would skip the ease-out.
TEST_F(PlayerWeapon, APipsPageFromAScriptEndsARunWithItsEaseOutAndTakesTheTintOff) {
    SLOWMOTION& record = player_->slowMotion;
    SLOWMOTION::Start(&record, 5.0f);
    SLOWMOTION::Update(&record, player_, 1.0f);
    ASSERT_EQ(FADE_get()->overrideOn, 1) << "the run's tint";
    SCRIPT_SERVICES services;
    services.SlowMotionEnd();
    EXPECT_EQ(record.ending, 1);
    EXPECT_FLOAT_EQ(record.remaining, 2.0f);
    EXPECT_EQ(FADE_get()->overrideOn, 0);
    SLOWMOTION::Update(&record, player_, 0.5f);
    EXPECT_EQ(GAME_STATE.slowMotion, 1) << "the ease-out";
    SLOWMOTION::Update(&record, player_, 1.6f);
    SLOWMOTION::Update(&record, player_, 0.1f);
    EXPECT_EQ(GAME_STATE.slowMotion, 0);
    services.SlowMotionEnd();
    EXPECT_FALSE(SLOWMOTION::IsRunning(&record)) << "no run: nothing to end";
    FADE_reset();
}

// The run's tint goes as the run eases out by itself, not when its own long time is spent; a
// cancel takes it off at once, and a cancel with no run leaves a script's tint alone.
TEST_F(PlayerWeapon, ARunsTintGoesWithItsEaseOutOrItsCancel) {
    SLOWMOTION& record = player_->slowMotion;
    FADE_TINT* tint = FADE_get();
    SLOWMOTION::Start(&record, 4.0f);
    SLOWMOTION::Update(&record, player_, 1.9f);
    EXPECT_EQ(tint->overrideOn, 1) << "the run's tint";
    SLOWMOTION::Update(&record, player_, 0.2f);
    ASSERT_EQ(record.speedUpStarted, 1);
    EXPECT_EQ(tint->overrideOn, 0) << "eased out with the world";
    EXPECT_EQ(GAME_STATE.slowMotion, 1) << "which still runs slowed";

    SLOWMOTION::Start(&record, 4.0f);
    SLOWMOTION::Update(&record, player_, 0.5f);
    SLOWMOTION::Cancel(&record);
    EXPECT_EQ(tint->overrideOn, 0) << "cancelled";
    SLOWMOTION::Update(&record, player_, 0.1f);
    EXPECT_EQ(GAME_STATE.slowMotion, 0);

    FADE_setTarget(tint, 0.0f, 0.0f, 0.5f, 0.0f);
    SLOWMOTION::Cancel(&record);
    EXPECT_EQ(tint->overrideOn, 1) << "a script's tint with no run";
    FADE_reset();
}

TEST_F(PlayerWeapon, AFifthRunReusesTheFirstFlashSlotAndResetReleasesIt) {
    std::vector<FLASH_RECORD*> slots;
    for (int i = 0; i < 5; ++i) {
        SLOWMOTION::Start(&player_->slowMotion, 5.0f);
        slots.push_back(player_->slowMotion.flash);
    }
    EXPECT_NE(slots[0], slots[1]);
    EXPECT_EQ(slots[4], slots[0]);
    SLOWMOTION::Reset(&player_->slowMotion);
    EXPECT_EQ(player_->slowMotion.flash, nullptr);
    EXPECT_EQ(slots[4]->active, 0);
    EXPECT_FLOAT_EQ(player_->slowMotion.remaining, -1.0f);
}

}  // namespace

namespace {

// The machine plays what the set chooser wrote for the weapon in hand: the poses of a request and
// the reload's window come from the pistol's one-handed set, the pair's set or the shotgun's set.
TEST_F(PlayerWeapon, TheMachinePlaysThePosesAndWindowsOfTheChosenSet) {
    struct Case {
        const char* gun;
        bool dual;
        int32_t raised;            // the first pose of the set
        PLAYER_WINDOW reloadIdle;  // the reload's start from rest
    };
    const Case cases[] = {
        {"pistol", false, 223, {162, 170}},
        {"pistol", true, 226, {162, 176}},
        {"mossberg", false, 229, {159, 168}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gun);
        freshPlayer();
        hold(c.gun, c.dual);
        EXPECT_EQ(player_->poseSet.poseIds[0], c.raised);
        for (int32_t kind : {1, 2, 3, 4}) {
            PLAYER::RequestPose(player_, kind, 0.1f);
            EXPECT_EQ(player_->poseRequested, kind == 4 ? c.raised : c.raised + kind - 1) << kind;
        }
        PLAYER::SetLayerFrame(player_, 5.0f);
        EXPECT_EQ(player_->layerPair[0], c.raised) << "the layer is bound to the set's pose";
        player_->reloadRequest = 1;
        PLAYER::SetWeaponState(player_, PLAYER_WEAPON_IDLE, 1);
        frame();
        ASSERT_EQ(player_->weaponState, 12);
        EXPECT_EQ(player_->reloadStartCurrent.start, c.reloadIdle.start);
        EXPECT_EQ(player_->reloadStartCurrent.end, c.reloadIdle.end);
    }
}

// With a pair of guns out and the trigger held, the return turns the body after the aim (the
// way the view looks) at 1200 degrees a second, the short way, and stops on it; one gun, or a
// pair with the trigger let go, leaves the body where it faces.
TEST_F(PlayerWeapon, ThePairsReturnTurnsTheBodyAfterTheAimWhileTheTriggerIsHeld) {
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    CAMERA::SetCurrent(&camera);
    camera.eye = VEC3{0.0f, 0.0f, 1.0f};
    camera.lookAt = VEC3{5.0f, 0.0f, 1.0f};
    const float view = TARGET::HeadingFromVector(5.0f, 0.0f);
    const struct {
        bool dual;
        bool held;
        float from;  // the body's heading, degrees off the view (+ turns it the positive way)
        float turned;
    } cases[] = {
        {true, true, 90.0f, 40.0f}, {true, true, -90.0f, 40.0f}, {true, true, 20.0f, 20.0f},
        {false, true, 90.0f, 0.0f}, {true, false, 90.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.dual ? "a pair" : "one gun") << (c.held ? ", held" : ", let go") << ", "
                                        << c.from << " degrees off");
        freshPlayer();
        GunInstance* gun = hold("pistol", c.dual);
        ASSERT_NE(gun, nullptr);
        ASSERT_EQ((player_->triggerFlags & PLAYER_TRIGGER_DUAL) != 0, c.dual);
        PLAYER::SetAimEnable(player_, 1);
        gun->clip = 0;  // nothing to fire again: the return runs its whole time
        player_->heading = player_->anim.orientation[2] = std::fmod(view - c.from + 360.0f, 360.0f);
        PLAYER::SetWeaponState(player_, 10, 1);
        frame();
        ASSERT_EQ(player_->weaponState, 10);
        if (c.held) player_->triggerFlags |= PLAYER_TRIGGER_HELD;
        const float before = TARGET::AngleBetween(player_->heading, view);
        frame();
        EXPECT_EQ(player_->weaponState, 10);
        EXPECT_NEAR(before - TARGET::AngleBetween(player_->heading, view), c.turned, 0.01f);
        EXPECT_EQ(player_->anim.orientation[2], player_->heading) << "the model turns with the body";
    }
    CAMERA::SetCurrent(nullptr);
}

// Turning the stick about (strictly behind, pushed past 0.9) cuts the ready wait short and halves
// the return; a stick at the edge of the half behind, or not pushed far enough, changes nothing.
TEST_F(PlayerWeapon, TurningTheStickAboutEndsTheReadyWaitAndHalvesTheReturn) {
    const struct {
        float heading;
        float magnitude;
        bool turned;
    } cases[] = {{180.0f, 1.0f, true}, {90.0f, 1.0f, false}, {270.0f, 1.0f, false}, {180.0f, 0.9f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heading << " degrees at " << c.magnitude);
        freshPlayer();
        hold("pistol");
        player_->stickHeading = c.heading;
        player_->stickMagnitude = c.magnitude;
        EXPECT_EQ(PLAYER_turnedAbout(player_), c.turned);
        PLAYER::SetWeaponState(player_, 9, 1);
        player_->weaponTimer = player_->weaponTimerLength = 0.35f;
        frame();
        if (c.turned) {
            EXPECT_EQ(player_->weaponState, 10) << "the ready wait ends at once";
            EXPECT_FLOAT_EQ(player_->weaponTimerLength, 0.225f);
        } else {
            EXPECT_EQ(player_->weaponState, 9);
            EXPECT_FLOAT_EQ(player_->weaponTimer, 0.35f - dt_);
            player_->weaponTimer = 0.0f;
            frame();
            EXPECT_EQ(player_->weaponState, 10);
            EXPECT_FLOAT_EQ(player_->weaponTimerLength, 0.45f);
        }
    }
}

}  // namespace
