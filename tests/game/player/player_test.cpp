// "player1" without a level: its set-up lines, its frame, its states and death, the damage it
// takes and the queries others make of it. The modules it calls that are not built yet record
// their calls, which is how the tests read the order of its frame.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/input/keys.h"
#include "base/input/manager.h"
#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/controls/controls.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/core/settings.h"
#include "game/core/ui_hooks.h"
#include "game/entities/entity.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_selection.h"
#include "game/player/player_checkpoint.h"
#include "game/player/player_fixture.h"
#include "game/player/player_steps.h"
#include "game/screen/screen_camera.h"
#include "game/ui/profile_file.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapons_fixture.h"
#include "game/weapons/world_weapon.h"
#include "lm/camera/lm_camera.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;

std::vector<std::string>* g_steps = nullptr;

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CONSTANTS_reset();
        CONSTANTS.healthInitial = 100.0f;
        CONSTANTS.armourInitial = 50.0f;
        CONSTANTS.armourPercent = 75.0f;
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.frameTimeMs = 1000.0f * kFrame;
        ENTITY_setFrame(1, kFrame);
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        g_steps = &steps_;
        PLAYER_setStepObserver([](const char* step) { g_steps->push_back(step); });
    }
    void TearDown() override {
        PLAYER_setStepObserver(nullptr);
        g_steps = nullptr;
        PLAYER::DestroyAll();
        PROFILE_setCurrent(nullptr);
        CONSTANTS_reset();
        GAME_STATE = GAME_STATE_RECORD{};
    }

    static void line(const char* text) { playertest::readPlayerLine(text); }
    bool noted(const std::string& step) const {
        for (const std::string& s : steps_) {
            if (s == step) return true;
        }
        return false;
    }
    // Frames of the player's own update at the frame time, one game frame each.
    void frames(int count, float dt = kFrame) {
        for (int i = 0; i < count; ++i) {
            ENTITY_setFrame(++frame_, dt);
            player_->Update(dt);
        }
    }

    PLAYER* player_ = nullptr;
    std::vector<std::string> steps_;
    uint32_t frame_ = 1;
};

// --- set-up ---------------------------------------------------------------------------------

TEST_F(PlayerTest, TheSectionKeysSetThePlayerUpAndASecondHeadChangesNothing) {
    EXPECT_EQ(player_->heading, 0.0f);
    EXPECT_EQ(player_->holstered, 1);
    EXPECT_EQ(player_->health, 100.0f);
    EXPECT_EQ(player_->armour, 50.0f);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL);
    EXPECT_EQ(player_->weaponState, PLAYER_WEAPON_IDLE);
    EXPECT_EQ(player_->idleAnimation, PLAYER_ANIM_IDLE);
    EXPECT_EQ(player_->talkVoice, -1);
    EXPECT_EQ(player_->bodyFlags & 1u, 1u) << "alive";
    EXPECT_NE(player_->flags & ENTITY_FLAG_GLOBAL, 0u);
    EXPECT_EQ(player_->type, static_cast<uint32_t>(CELL_ENTITY_PLAYER));

    line("angle 370");
    EXPECT_FLOAT_EQ(player_->heading, 10.0f);
    EXPECT_EQ(player_->angleGiven, 1);
    line("position 1 2 3");
    EXPECT_EQ(player_->positionGiven, 1);
    EXPECT_FLOAT_EQ(player_->startPosition.z, 3.0f);
    line("health_start 0.5");
    line("crouch_start 2");
    line("water_level 1.5");
    line("kill_rack_multiplier 3");
    line("dont_shoot");
    line("juggle 4");

    line("[player other]");
    EXPECT_EQ(GAME_getPlayer1(), player_) << "the second head makes no second player";
    EXPECT_FLOAT_EQ(player_->heading, 10.0f);
    EXPECT_FLOAT_EQ(player_->healthStart, 0.5f) << "nor resets the first one's values";
    line("angle -30");
    EXPECT_FLOAT_EQ(player_->heading, -30.0f) << "its keys still reach the one player";
    EXPECT_EQ(player_->crouchStart, 1);
    EXPECT_FLOAT_EQ(player_->killRackMultiplier, 3.0f);

    playertest::readPlayerLine("collision_radius 0.6", PLAYER::ReadVarLine);
    playertest::readPlayerLine("cover_unstick_time 0.3", PLAYER::ReadVarLine);
    EXPECT_FLOAT_EQ(player_->body.capsule.radius, 0.6f);
    EXPECT_FLOAT_EQ(player_->coverUnstickTime, 0.3f);
}

TEST_F(PlayerTest, ASectionNumberOnlyEverRaisesTheStart) {
    const int32_t before = LEVEL::StartPoint();
    const std::string high = "section " + std::to_string(before + 5);
    const std::string low = "section " + std::to_string(before + 2);
    line(high.c_str());
    line(low.c_str());
    EXPECT_EQ(LEVEL::StartPoint(), before + 5);
}

TEST_F(PlayerTest, KeysWithoutAPlayerAreIgnored) {
    PLAYER::Register();
    line("angle 20");
    playertest::readPlayerLine("collision_radius 2", PLAYER::ReadVarLine);
    EXPECT_EQ(GAME_getPlayer1(), nullptr);
    line("[player player1]");
    ASSERT_NE(GAME_getPlayer1(), nullptr);
    EXPECT_EQ(GAME_getPlayer1()->heading, 0.0f);
    player_ = GAME_getPlayer1();
}

class PlayerWeapons : public PlayerTest {
protected:
    void SetUp() override {
        ARMOURY::Shutdown();
        ARMOURY::LoadText(kWeaponsFixtureText, std::strlen(kWeaponsFixtureText));
        PlayerTest::SetUp();
    }
    void TearDown() override {
        PlayerTest::TearDown();
        ARMOURY::Shutdown();
    }
    int32_t grenades() const {
        const auto* thrown = dynamic_cast<const ThrowableInstance*>(player_->inventory->GetSlot(3));
        return thrown != nullptr ? thrown->count : 0;
    }
};

TEST_F(PlayerWeapons, WeaponKeysFillTheInventoryUnlessAProfileStateIsSaved) {
    line("weapon_add grenade");
    EXPECT_EQ(grenades(), 1) << "a throwable alone is one, in slot 3";
    line("weapon_add beretta 2");
    const int32_t beretta = player_->inventory->FindSlotByName("beretta");
    EXPECT_EQ(beretta, 0);
    line("weapon_start 4");
    EXPECT_EQ(player_->holstered, 1) << "an empty slot starts nothing";
    line("weapon_start -1");
    EXPECT_EQ(player_->holstered, 1);
    line("weapon_start 0");
    EXPECT_EQ(player_->holstered, 0);
    EXPECT_EQ(player_->inventory->current[1], 0);

    PLAYER::DestroyAll();
    player_ = playertest::makePlayer1();
    line("weapon_add grenade 3");
    EXPECT_EQ(grenades(), 3);

    PLAYER::DestroyAll();
    player_ = playertest::makePlayer1();
    // A current profile that holds a saved game gives the player its own weapons instead.
    PROFILE_RECORD saved{};
    saved.block[PROFILE_WORD_LEVEL] = NAMEID("m02");
    PROFILE_setCurrent(&saved);
    line("weapon_add grenade 3");
    line("weapon_add beretta 2");
    EXPECT_EQ(grenades(), 0);
    EXPECT_EQ(player_->inventory->FindSlotByName("beretta"), -1);
}

// Given back by a cutscene, an empty hand takes up the weapon it held before, or the first one,
// unless the weapons were put away.
TEST_F(PlayerWeapons, GivenBackThePlayerTakesUpAWeaponAgain) {
    line("weapon_add beretta 2");
    line("weapon_add mossberg 1");
    PLAYER::AddToRenderList(player_);
    EXPECT_EQ(player_->inventory->current[1], -1) << "put away";
    player_->holstered = 0;
    PLAYER::AddToRenderList(player_);
    EXPECT_EQ(player_->inventory->current[1], 0) << "none before: the first";
    player_->inventory->SelectSlot(1, 1);
    player_->inventory->Holster(1);
    ASSERT_EQ(player_->inventory->previous[1], 1);
    PLAYER::AddToRenderList(player_);
    EXPECT_EQ(player_->inventory->current[1], 1) << "the one held before";
    PLAYER::AddToRenderList(player_);
    EXPECT_EQ(player_->inventory->current[1], 1) << "a held weapon stays";
}

// Weapons lying in the world, as the pickup step hands them over: loose objects that know their
// type and the rounds they carry.
class WorldWeapons : public PlayerWeapons {
protected:
    FURNITURE* lying(const char* type, int32_t rounds) {
        items_.push_back(std::make_unique<FURNITURE>(nullptr, "lying"));
        WORLDWEAPON_set(items_.back().get(), ARMOURY::FindType(NAMEHASH_fromString(type)), rounds);
        return items_.back().get();
    }
    static bool taken(const FURNITURE* item) { return (item->flags & ENTITY_FLAG_DELETE_REQUESTED) != 0; }
    const GunInstance* gun(const char* type) const {
        return WEAPON::AsGun(player_->inventory->GetWeapon(NAMEHASH_fromString(type)));
    }
    std::vector<std::unique_ptr<FURNITURE>> items_;
};

TEST_F(WorldWeapons, GrenadesFromTheWorldFillTheCarriedOnesUpToTen) {
    line("weapon_add grenade 8");
    FURNITURE* offered = lying("grenade", 5);
    PLAYER::TakeWorldWeapon(player_, offered);
    EXPECT_EQ(grenades(), 10);
    EXPECT_TRUE(taken(offered));
    EXPECT_EQ(player_->nearItem, 1);

    FURNITURE* more = lying("grenade", 1);
    PLAYER::TakeWorldWeapon(player_, more);
    EXPECT_EQ(grenades(), 10);
    EXPECT_FALSE(taken(more)) << "ten carried refuse more";
}

// A gun or a blade not carried yet goes into the first free slot of the first three with the
// rounds it carries; an unarmed player takes it in hand. Rifles stay where they lie.
TEST_F(WorldWeapons, ANewGunOrBladeTakesTheFirstFreeSlotWithItsRounds) {
    struct Case {
        const char* type;
        int32_t rounds;
        bool taken;
        int32_t clip;
        int32_t reserve;
    };
    const Case cases[] = {
        {"beretta", 40, true, 15, 25}, {"beretta", 4, true, 4, 0}, {"mossberg", 0, true, 0, 0},
        {"bknife", 0, true, 0, 0},     {"ak47", 30, false, 0, 0},
    };
    for (const Case& c : cases) {
        PLAYER::DestroyAll();
        player_ = playertest::makePlayer1();
        line("weapon_add grenade");
        FURNITURE* item = lying(c.type, c.rounds);
        player_->useLatch = 1;
        PLAYER::TakeWorldWeapon(player_, item);
        EXPECT_EQ(taken(item), c.taken) << c.type;
        const int32_t slot = player_->inventory->FindSlotByName(c.type);
        if (!c.taken) {
            EXPECT_EQ(slot, -1) << c.type;
            continue;
        }
        EXPECT_EQ(slot, 0) << c.type;
        EXPECT_EQ(player_->pickedUp, 1);
        EXPECT_EQ(player_->useLatch, 0) << "a take spends the use press";
        EXPECT_EQ(player_->inventory->current[1], 0) << c.type << ": the unarmed player holds it";
        EXPECT_EQ(player_->holstered, 0);
        EXPECT_FLOAT_EQ(player_->hudFlashTimers[0], 1.0f);
        if (const GunInstance* g = gun(c.type)) {
            EXPECT_EQ(g->clip, c.clip) << c.type;
            EXPECT_EQ(g->reserve, c.reserve) << c.type;
        }
    }
}

// A carried gun takes what fits of the rounds (what does not fit stays on the ground, and is not
// taken again until he has left it); a full one refuses. A gun that can be carried as a pair
// becomes one first. A carried blade takes nothing.
TEST_F(WorldWeapons, ACarriedGunTakesRoundsOrItsPairAndACarriedBladeNothing) {
    line("weapon_add beretta 3");  // a full clip and 45 of the 60
    line("weapon_add bknife");
    FURNITURE* clips = lying("beretta", 20);
    PLAYER::TakeWorldWeapon(player_, clips);
    EXPECT_EQ(gun("beretta")->clip + gun("beretta")->reserve, 60);
    EXPECT_EQ(player_->roundsTaken, 15);
    EXPECT_FALSE(taken(clips));
    EXPECT_EQ(clips->weaponRounds, 5);
    // Still standing on it he takes from it no more, even with room made; walked off, he would.
    auto* held = WEAPON::AsGun(player_->inventory->GetWeapon(NAMEHASH_fromString("beretta")));
    ASSERT_NE(held, nullptr);
    held->clip -= 1;
    PLAYER::TakeWorldWeapon(player_, clips);
    EXPECT_EQ(clips->weaponRounds, 5) << "taken from once while he stays on it";
    held->clip += 1;
    player_->toppedUpFrom = nullptr;
    PLAYER::TakeWorldWeapon(player_, clips);
    EXPECT_EQ(player_->swapRefused, 1) << "nothing fits a full gun";
    EXPECT_EQ(player_->roundsTaken, 0);

    ARMOURY::FindType(NAMEHASH_fromString("beretta"))->holdBoth = 1;
    FURNITURE* second = lying("beretta", 15);
    PLAYER::TakeWorldWeapon(player_, second);
    EXPECT_TRUE(taken(second));
    EXPECT_EQ(player_->inventory->GetWeapon(NAMEHASH_fromString("beretta"))->dual, 1u);

    FURNITURE* blade = lying("bknife", 0);
    PLAYER::TakeWorldWeapon(player_, blade);
    EXPECT_FALSE(taken(blade));
}

// With the first three slots full, a new gun waits for the use press unless the weapons are put
// away; the press drops the one in hand and takes the new one into its slot.
TEST_F(WorldWeapons, WithEveryCarriedSlotFullTheUsePressSwapsForTheHeldWeapon) {
    line("weapon_add beretta 2");
    line("weapon_add bknife");
    line("weapon_add ak47 1");
    FURNITURE* shotgun = lying("mossberg", 12);
    PLAYER::TakeWorldWeapon(player_, shotgun);
    EXPECT_EQ(player_->swapNeeded, 0) << "put away: nothing is offered";
    EXPECT_FALSE(taken(shotgun));

    line("weapon_start 1");
    PLAYER::TakeWorldWeapon(player_, shotgun);
    EXPECT_EQ(player_->swapNeeded, 1);
    EXPECT_FALSE(taken(shotgun));
    EXPECT_EQ(player_->inventory->FindSlotByName("mossberg"), -1);

    player_->useLatch = 1;
    PLAYER::TakeWorldWeapon(player_, shotgun);
    EXPECT_TRUE(taken(shotgun));
    EXPECT_EQ(player_->inventory->FindSlotByName("bknife"), -1) << "the blade in hand went";
    EXPECT_EQ(player_->inventory->FindSlotByName("mossberg"), 1);
    EXPECT_EQ(player_->inventory->current[1], 1);
    EXPECT_EQ(gun("mossberg")->clip + gun("mossberg")->reserve, 12);
}

// --- the frame --------------------------------------------------------------------------------

TEST_F(PlayerTest, TheFrameRunsItsStepsInOrder) {
    player_->health = 100.0f;
    frames(1);
    const std::vector<std::string> want = {"rumble",
                                           "PLAYER::UpdateCoverOverlay",
                                           "talk",
                                           "time step",
                                           "PLAYER::UpdateSectionCheckpoint",
                                           "PLAYER::UpdateWeaponView",
                                           "PLAYER::UpdateAccuracy",
                                           "heading matrix",
                                           "eye height",
                                           "PLAYER::RefreshLocomotion",
                                           "current pad",
                                           "spawn protection",
                                           "time since damage",
                                           "death test",
                                           "skeleton callback mode",
                                           "PLAYER::NormalState",
                                           "PLAYER::Throw",
                                           "weapon choice",
                                           "PLAYER::LookStep",
                                           "PLAYER::UpdateAimOffset",
                                           "PLAYER::EndLookIfAligned",
                                           "aim posture",
                                           "PLAYER::CombatInputStep",
                                           "PLAYER::WumoStep",
                                           "melee input",
                                           "door step",
                                           "eye point",
                                           "PLAYER::UpdateWater",
                                           "clock timer",
                                           "PLAYER::UpdateAimBend",
                                           "look offsets",
                                           "model lighting",
                                           "CHARMODEL_update",
                                           "respawn tint",
                                           "look-at",
                                           "INVENTORY::UpdateModels",
                                           "animation clock"};
    EXPECT_EQ(steps_, want);

    // Paused, the step is the argument: 0 stops the frame after the locomotion refresh.
    steps_.clear();
    GAME_STATE.paused = 1;
    ENTITY_setFrame(++frame_, kFrame);
    player_->Update(0.0f);
    ASSERT_FALSE(steps_.empty());
    EXPECT_EQ(steps_.back(), "PLAYER::RefreshLocomotion");
    EXPECT_EQ(player_->stepTime, 0.0f);
    GAME_STATE.paused = 0;

    // Suspended: only the eye point follows.
    steps_.clear();
    player_->flags |= PLAYER_ENTITY_SUSPENDED;
    frames(1);
    EXPECT_EQ(steps_, std::vector<std::string>{"rumble"});
}

TEST_F(PlayerTest, SlowMotionHalvesThePlayersStepButNotTheRumblesOrTheClock) {
    player_->health = 100.0f;
    player_->slowMotion.remaining = 1.0f;
    PLAYER::StartRumble(0, 1.0f, 1.0f, 1.0f);
    frames(3);
    EXPECT_FLOAT_EQ(player_->stepTime, kFrame * 0.5f);
    EXPECT_FLOAT_EQ(player_->frameTime, kFrame);
    EXPECT_FLOAT_EQ(player_->rumble[0].timer, 3.0f * kFrame);
    EXPECT_FLOAT_EQ(player_->clockTimer, 3.0f * kFrame);
    EXPECT_FLOAT_EQ(player_->timeSinceDamage, 1.5f * kFrame);
}

TEST_F(PlayerTest, ABusyRumbleChannelKeepsItsEffectAndNoFallTimeStopsIt) {
    PLAYER::StartRumble(0, 1.0f, 1.0f / 30.0f, 0.0f);
    PLAYER::StartRumble(0, 0.2f, 5.0f, 5.0f);
    EXPECT_EQ(player_->rumble[0].strength, 1.0f) << "a busy channel is left alone";
    std::vector<int32_t> states;
    for (int i = 0; i < 4; ++i) {
        player_->frameTime = 0.05f;
        PLAYER::UpdateRumble(player_);
        states.push_back(player_->rumble[0].state);
    }
    EXPECT_EQ(states, (std::vector<int32_t>{2, 3, 0, 0}));
    PLAYER::StartRumble(1, 1.0f, 1.0f, 1.0f);
    PLAYER::StartRumble(-1, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(player_->rumble[1].state, 0);
}

TEST_F(PlayerTest, SpawnProtectionLastsFiveSeconds) {
    player_->health = 100.0f;
    PLAYER::Spawn();
    frames(149);  // 4.97 s
    EXPECT_NE(player_->playerFlags & PLAYER_FLAG_SPAWN_PROTECTED, 0u);
    EXPECT_EQ(PLAYER::ApplyDamage(10.0f), 0);
    frames(2);
    EXPECT_EQ(player_->playerFlags & PLAYER_FLAG_SPAWN_PROTECTED, 0u);
    EXPECT_EQ(PLAYER::ApplyDamage(10.0f), 1);
}

TEST_F(PlayerTest, TheRespawnTintPulsesTwiceASecondForFiveSeconds) {
    PLAYER::StartRespawnTint(player_);
    std::vector<float> weights;
    float elapsed = 0.0f;
    while (player_->respawnTint.running != 0 && elapsed < 10.0f) {
        PLAYER::UpdateRespawnTint(player_, 0.125f);
        elapsed += 0.125f;
        weights.push_back(player_->anim.model.tint[0]);
    }
    EXPECT_FLOAT_EQ(elapsed, 5.125f) << "ends once the remaining time is below 0";
    // Phase steps of 0.5: weights 0.5, 1, 0.5, 0, ... of the colour's red (0x40).
    EXPECT_NEAR(weights[0], std::round(0x40 * 0.5f) / 255.0f, 1e-6f);
    EXPECT_NEAR(weights[1], 0x40 / 255.0f, 1e-6f);
    EXPECT_NEAR(weights[3], 0.0f, 1e-6f);
    EXPECT_NEAR(weights[5], 0x40 / 255.0f, 1e-6f) << "a full pulse every half second";
    EXPECT_EQ(player_->anim.model.flags & 8u, 0u);
}

// The head turns to the nearest person of the player's cell strictly within 50 units.
TEST_F(PlayerTest, APersonExactlyFiftyAwayIsNotLookedAt) {
    ENTITY_MANAGER people{};
    ENTITY_MANAGER::Create(&people, "Test People", sizeof(CHARACTER), 2, 2);
    CHARACTER* person = ENTITY_MANAGER_new<CHARACTER>(&people, "guard");
    person->characterFlags |= CHARACTER_FLAG_ACTIVE;
    CELL room{};
    CELL_ENTITY::SetCell(person, &room);
    CELL_ENTITY::SetCell(player_, &room);
    player_->health = 100.0f;
    player_->flags |= PLAYER_ENTITY_LOOK_NEAREST;
    for (const float x : {50.0f, 49.9f}) {
        person->positionCopy = VEC3{x, 0.0f, 0.0f};
        player_->anim.flags = 0;
        PLAYER::UpdateLookAt(player_, kFrame);
        EXPECT_EQ((player_->anim.flags & CHARANIM_LOOK) != 0, x < 50.0f) << x;
    }
    EXPECT_FLOAT_EQ(player_->anim.lookTarget.x, 49.9f);
    player_->weaponState = 5;
    PLAYER::UpdateLookAt(player_, kFrame);
    EXPECT_EQ(player_->anim.flags & CHARANIM_LOOK, 0u) << "a busy weapon hand looks nowhere";
    CELL_ENTITY::SetCell(person, nullptr);
    CELL_ENTITY::SetCell(player_, nullptr);
    ENTITY_MANAGER::Destroy(&people);
}

// The straight-ahead mode: while the named entity is there, made by its manager and not frozen,
// the head looks straight ahead with no target, before any other mode; otherwise the next mode
// the flags ask for (here the stored angles) decides.
TEST_F(PlayerTest, TheStraightAheadLookHoldsWhileItsNamedEntityIsThereAndAwake) {
    ENTITY_MANAGER people{};
    ENTITY_MANAGER::Create(&people, "Test People", sizeof(CHARACTER), 2, 2);
    CHARACTER* person = ENTITY_MANAGER_new<CHARACTER>(&people, "watcher");
    player_->health = 100.0f;
    player_->flags |= PLAYER_ENTITY_LOOK_AHEAD | PLAYER_ENTITY_LOOK_ANGLES;
    player_->lookAngles[0] = 30.0f;
    player_->lookAngles[1] = -5.0f;
    struct Case {
        const char* what;
        uint32_t id;
        bool frozen;
        float yaw;
    };
    const Case cases[] = {
        {"there and awake", person->nameId, false, 0.0f},
        {"frozen", person->nameId, true, 30.0f},
        {"no such entity", NAMEHASH_fromString("nobody"), false, 30.0f},
    };
    for (const Case& c : cases) {
        player_->lookTargetId = c.id;
        if (c.frozen) {
            person->flags |= ENTITY_FLAG_FROZEN;
        } else {
            person->flags &= ~ENTITY_FLAG_FROZEN;
        }
        player_->anim.flags = CHARANIM_LOOK_TARGET;
        player_->anim.lookYaw = player_->anim.lookPitch = 99.0f;
        PLAYER::UpdateLookAt(player_, kFrame);
        EXPECT_NE(player_->anim.flags & CHARANIM_LOOK, 0u) << c.what;
        EXPECT_FLOAT_EQ(player_->anim.lookYaw, c.yaw) << c.what;
        if (c.yaw == 0.0f) {
            EXPECT_EQ(player_->anim.flags & CHARANIM_LOOK_TARGET, 0u) << c.what << ": the look target is cleared";
            EXPECT_FLOAT_EQ(player_->anim.lookPitch, 0.0f) << c.what;
        }
    }
    ENTITY_MANAGER::Destroy(&people);
}

// The eye height the camera gets follows the base height plus the base animation's own second
// value; the reset of a respawn leaves the view where it settles, its springs snapped.
TEST_F(PlayerTest, TheEyeFollowsTheBaseAnimationsHeightAndTheResetSnapsTheView) {
    player_->eyeBaseHeight = 1.0f;
    player_->anim.base.orientation.y = 0.25f;
    PLAYER::UpdateEyeHeight(player_, kFrame);
    EXPECT_FLOAT_EQ(player_->eyeFollowedHeight, 1.25f);

    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    CAMERA::SetCurrent(&camera);
    camera.source.desiredPosition = VEC3{1.0f, 2.0f, 3.0f};
    camera.source.smoothedPosition = VEC3{};
    camera.dest.desiredOffset = VEC3{0.5f, 0.1f, 2.0f};
    camera.dest.smoothedOffset = VEC3{};
    PLAYER::ResetRuntimeState(player_);
    EXPECT_FLOAT_EQ(camera.source.smoothedPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(camera.dest.smoothedOffset.z, 2.0f);
    CAMERA::SetCurrent(nullptr);
}

// Each person keeps its own look timer: the head stays on the nearest for 5 s, then turns to the
// next while the first rests; 15 s after it was first looked at the first may be looked at again.
// A disabled person is never looked at.
TEST_F(PlayerTest, TheHeadLooksAtTheNearestForFiveSecondsThenLetsItRest) {
    ENTITY_MANAGER people{};
    ENTITY_MANAGER::Create(&people, "Test People", sizeof(CHARACTER), 3, 3);
    CHARACTER* near = ENTITY_MANAGER_new<CHARACTER>(&people, "near");
    CHARACTER* far = ENTITY_MANAGER_new<CHARACTER>(&people, "far");
    CHARACTER* off = ENTITY_MANAGER_new<CHARACTER>(&people, "off");
    near->characterFlags |= CHARACTER_FLAG_ACTIVE;
    far->characterFlags |= CHARACTER_FLAG_ACTIVE;
    near->positionCopy = VEC3{2.0f, 0.0f, 0.0f};
    far->positionCopy = VEC3{10.0f, 0.0f, 0.0f};
    off->positionCopy = VEC3{1.0f, 0.0f, 0.0f};
    CELL room{};
    for (CELL_ENTITY* e : {static_cast<CELL_ENTITY*>(near), static_cast<CELL_ENTITY*>(far),
                           static_cast<CELL_ENTITY*>(off), static_cast<CELL_ENTITY*>(player_)}) {
        CELL_ENTITY::SetCell(e, &room);
    }
    player_->health = 100.0f;
    player_->flags |= PLAYER_ENTITY_LOOK_NEAREST;
    const float dt = 0.25f;
    auto lookedAtX = [&](float seconds) {
        float x = -1.0f;
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) {
            player_->anim.flags = 0;
            PLAYER::UpdateLookAt(player_, dt);
            x = (player_->anim.flags & CHARANIM_LOOK) != 0 ? player_->anim.lookTarget.x : -1.0f;
        }
        return x;
    };
    EXPECT_FLOAT_EQ(lookedAtX(5.0f), 2.0f) << "the nearest, for its 5 s";
    EXPECT_FLOAT_EQ(near->playerLookTimer, 5.0f);
    EXPECT_FLOAT_EQ(lookedAtX(dt), 10.0f) << "then the other while the first rests";
    EXPECT_FLOAT_EQ(lookedAtX(4.75f), 10.0f);
    EXPECT_FLOAT_EQ(far->playerLookTimer, 5.0f);
    EXPECT_FLOAT_EQ(lookedAtX(5.0f - dt), -1.0f) << "both resting: nowhere";
    EXPECT_FLOAT_EQ(lookedAtX(dt), -1.0f) << "the first's timer goes round at 15 s";
    EXPECT_FLOAT_EQ(near->playerLookTimer, 0.0f);
    EXPECT_FLOAT_EQ(lookedAtX(dt), 2.0f) << "and it is looked at again";
    EXPECT_FLOAT_EQ(off->playerLookTimer, 0.0f);
    for (CELL_ENTITY* e : {static_cast<CELL_ENTITY*>(near), static_cast<CELL_ENTITY*>(far),
                           static_cast<CELL_ENTITY*>(off), static_cast<CELL_ENTITY*>(player_)}) {
        CELL_ENTITY::SetCell(e, nullptr);
    }
    ENTITY_MANAGER::Destroy(&people);
}

// --- damage -----------------------------------------------------------------------------------

TEST_F(PlayerTest, ArmourAbsorbsItsShareAndTheRestGoesToHealth) {
    struct Case {
        float armour;
        float damage;
        uint32_t flags;
        float wantArmour;
        float wantHealth;
        int applied;
    };
    const Case cases[] = {
        {10.0f, 20.0f, 0, 0.0f, 90.0f, 1},                       // 15 absorbed: 5 past the armour
        {40.0f, 20.0f, 0, 25.0f, 95.0f, 1},                      // 15 absorbed, 5 to health
        {0.0f, 20.0f, 0, 0.0f, 80.0f, 1},                        // no armour: all of it
        {50.0f, 500.0f, 0, 0.0f, 0.0f, 1},                       // more than both: both 0
        {10.0f, 20.0f, PLAYER_FLAG_IMMORTAL, 10.0f, 100.0f, 0},  // immortal
        {10.0f, 20.0f, PLAYER_FLAG_SPAWN_PROTECTED, 10.0f, 100.0f, 0},
    };
    for (const Case& c : cases) {
        player_->health = 100.0f;
        player_->armour = c.armour;
        player_->playerFlags = c.flags;
        player_->timeSinceDamage = 3.0f;
        EXPECT_EQ(PLAYER::ApplyDamage(c.damage), c.applied) << c.armour << " " << c.damage;
        EXPECT_FLOAT_EQ(player_->armour, c.wantArmour) << c.armour << " " << c.damage;
        EXPECT_FLOAT_EQ(player_->health, c.wantHealth) << c.armour << " " << c.damage;
        EXPECT_EQ(player_->timeSinceDamage == 0.0f, c.applied == 1);
    }
    player_->playerFlags = 0;
    player_->wumoBlock = 1;
    EXPECT_EQ(PLAYER::ApplyDamage(1.0f), 0) << "the interaction's block word refuses damage";
    player_->wumoBlock = 0;
    // A cutscene refuses damage while it plays, whatever the state word (cutscenes hold the
    // player in the scripted state); the word alone refuses nothing.
    PLAYER::SetMoveState(PLAYER_STATE_CUTSCENE);
    EXPECT_EQ(PLAYER::ApplyDamage(1.0f), 1) << "no cutscene plays";
}

TEST_F(PlayerTest, ABulletShowsFlashAndBloodUnlessProtectedAndImmortalityKeepsTheHealth) {
    const VEC3 from{0.0f, -10.0f, 1.0f}, at{0.0f, 0.0f, 1.0f}, normal{0.0f, -1.0f, 0.0f}, along{0.0f, 1.0f, 0.0f};
    player_->health = 100.0f;
    player_->armour = 0.0f;
    player_->playerFlags = PLAYER_FLAG_IMMORTAL;
    PLAYER::OnHit(player_, from, at, normal, along, 30.0f, 2.0f, 0.01f, 0);
    EXPECT_TRUE(noted("hit flash"));
    EXPECT_TRUE(noted("blood"));
    EXPECT_EQ(player_->health, 100.0f);

    steps_.clear();
    player_->playerFlags = PLAYER_FLAG_SPAWN_PROTECTED;
    PLAYER::OnHit(player_, from, at, normal, along, 30.0f, 2.0f, 0.01f, 0);
    EXPECT_FALSE(noted("hit flash"));
    EXPECT_FALSE(noted("blood"));
    EXPECT_EQ(player_->health, 100.0f);
    EXPECT_EQ(player_->idleTime, -1.0f) << "the flinch still plays";

    steps_.clear();
    player_->playerFlags = 0;
    PLAYER::OnHit(player_, from, at, normal, along, 30.0f, 2.0f, 0.01f, 0);
    EXPECT_EQ(player_->health, 70.0f);
    EXPECT_EQ(player_->rumble[0].state, 1);
    EXPECT_EQ(player_->nearMissCount, 1u);
    EXPECT_FLOAT_EQ(player_->nearMissTimer, 10.0f);
    PLAYER::NoteNearMiss(VEC3{2.9f, 0.0f, 0.0f});
    PLAYER::NoteNearMiss(VEC3{1.0f, 1.0f, 0.0f});
    PLAYER::NoteNearMiss(VEC3{3.0f, 0.0f, 0.0f});
    EXPECT_EQ(player_->nearMissCount, 2u) << "counts up to 2, only within 3.0";
    EXPECT_FLOAT_EQ(player_->nearMissTimer, 5.0f);
}

TEST_F(PlayerTest, BlowsAreBlockedWhileTheInteractionRunsAndJustAfter) {
    EXPECT_FALSE(CHAR_isDamageBlocked(player_));
    player_->wumoProtectionTime = 0.5f;
    EXPECT_TRUE(CHAR_isDamageBlocked(player_));
    player_->wumoProtectionTime = 0.0f;
    player_->wumoBlock = 1;
    EXPECT_TRUE(CHAR_isDamageBlocked(player_));
    EXPECT_FALSE(CHAR_isDamageBlocked(nullptr));
}

TEST_F(PlayerTest, OnlyLinesWithinOnePointTwoReachTheBodyPartTest) {
    float out[6] = {};
    struct Case {
        VEC3 start;
        bool tested;
    };
    const Case cases[] = {
        {{1.3f, -5.0f, 0.0f}, false},  // passes 1.3 from the player
        {{1.1f, -5.0f, 0.0f}, true},
        {{0.0f, 3.0f, 0.0f}, false},  // the nearest point is the start, 3 away
    };
    for (const Case& c : cases) {
        steps_.clear();
        player_->TestBodyParts(c.start, VEC3{0.0f, 10.0f, 0.0f}, out);
        EXPECT_EQ(noted("ANIM_testBodyParts"), c.tested) << c.start.x << " " << c.start.y;
    }
}

// --- death ------------------------------------------------------------------------------------

TEST_F(PlayerTest, DeathWaitsByItsCauseThenRespawns) {
    struct Case {
        const char* cause;
        float delay;
    };
    // The game's checkpoint record holds slow motion saved with the last checkpoint.
    uint32_t record[GAMEINST_SAVE_WORDS] = {GAMEINST_SAVE_EMPTY};
    static int s_pagesClosed = 0;
    const UI_HOOKS hooks = UI_hooks();
    UI_hooks().closePage = [] { ++s_pagesClosed; };
    GAMEINST game{};
    game.saveRecord = record;
    GAME_STATE.instance = &game;
    for (const Case& c : {Case{"damage", 8.0f}, Case{"script", 4.0f}, Case{"other", 0.1f}}) {
        PLAYER::DestroyAll();
        player_ = playertest::makePlayer1();
        player_->talkVoice = 7;
        record[PLAYER_CHECKPOINT_METER] = std::bit_cast<uint32_t>(3.5f);
        player_->health = 100.0f;
        player_->armour = 0.0f;
        player_->restartPosition = VEC3{5.0f, 0.0f, 0.0f};
        const std::string cause = c.cause;
        if (cause == "damage") {
            PLAYER::OnDamage(nullptr, 0.0f, 150.0f);
        } else if (cause == "script") {
            PLAYER::Kill();
        } else {
            player_->health = 0.0f;
            PLAYER::Die(0);
        }
        ASSERT_EQ(PLAYER::IsDead(), 1) << c.cause;
        EXPECT_FLOAT_EQ(player_->deathDelay, c.delay) << c.cause;
        EXPECT_EQ(player_->bodyFlags & 1u, 0u) << c.cause;
        EXPECT_EQ(player_->spawned, 0) << c.cause;
        EXPECT_EQ(GAME_STATE.playerDied, 1) << c.cause;
        EXPECT_EQ(record[PLAYER_CHECKPOINT_METER], std::bit_cast<uint32_t>(0.0f))
            << c.cause << ": the saved meter goes";
        EXPECT_EQ(player_->talkVoice, -1) << c.cause;
        player_->health = 100.0f;  // the dead state's frames take no more deaths
        player_->timeSinceDeath = 0.0f;
        s_pagesClosed = 0;
        PLAYER::DeadState(player_, c.delay);
        EXPECT_EQ(s_pagesClosed, 1) << c.cause << ": the HUD page closes";
        EXPECT_FLOAT_EQ(player_->timeSinceDeath, c.delay) << c.cause << ": not yet past the delay";
        PLAYER::DeadState(player_, 0.01f);
        EXPECT_EQ(player_->timeSinceDeath, PLAYER_TIME_SINCE_DEATH_RESPAWNED) << c.cause;
        EXPECT_EQ(player_->bodyFlags & 1u, 1u) << c.cause;
        EXPECT_EQ(player_->respawnTint.running, 1) << c.cause;
        EXPECT_FLOAT_EQ(player_->respawnTint.rate, 4.0f);
        EXPECT_FLOAT_EQ(player_->ModelPosition().x, 5.0f) << c.cause;
        EXPECT_EQ(GAME_STATE.playerDied, 0) << c.cause;
    }
    UI_hooks() = hooks;
    // Dying again while dead changes nothing.
    player_->health = 0.0f;
    PLAYER::SetMoveState(PLAYER_STATE_DEAD);
    player_->deathDelay = 2.0f;
    PLAYER::Die(1);
    EXPECT_FLOAT_EQ(player_->deathDelay, 2.0f);
}

using playertest::startFade;

// Death by any cause, a kill by script and the return to the idle all stop the arms' second
// layer mixing in: its fade ends on the animation it was fading to.
TEST_F(PlayerTest, DeathAKillAndTheReturnToIdleEndTheSecondLayersFade) {
    for (const char* cause : {"damage", "other", "script", "idle"}) {
        PLAYER::DestroyAll();
        player_ = playertest::makePlayer1();
        player_->health = 100.0f;
        player_->armour = 0.0f;
        ANIMSLOT& layer = *player_->anim.Layer(1);
        startFade(layer);
        const std::string c = cause;
        if (c == "damage") {
            PLAYER::OnDamage(nullptr, 0.0f, 150.0f);
        } else if (c == "other") {
            player_->health = 0.0f;
            PLAYER::Die(0);
        } else if (c == "script") {
            PLAYER::Kill();
        } else {
            PLAYER::ReturnToIdleAnim(player_);
        }
        EXPECT_EQ(layer.blend, nullptr) << cause;
        EXPECT_EQ(layer.idA, 21) << cause;
        EXPECT_EQ(layer.incoming, nullptr) << cause;
        EXPECT_EQ(player_->anim.base.blend, nullptr) << cause << ": the base slot was not fading";
    }
}

// A scripted animated move takes the whole body at once: the fades of both arm layers end on the
// animation each was fading to, with the base slot's, before its animation is queued.
TEST_F(PlayerTest, TheAnimatedMoveEndsTheFadesOfBothLayers) {
    for (int n = 0; n < 2; ++n) startFade(*player_->anim.Layer(n));
    startFade(player_->anim.base);
    PLAYER::AnimMoveTo(player_, PLAYER_ANIM_IDLE);
    for (int n = 0; n < 2; ++n) {
        const ANIMSLOT& layer = *player_->anim.Layer(n);
        EXPECT_EQ(layer.blend, nullptr) << "layer " << n;
        EXPECT_EQ(layer.idA, 21) << "layer " << n;
        EXPECT_EQ(layer.incoming, nullptr) << "layer " << n;
    }
    EXPECT_EQ(player_->anim.base.blend, nullptr);
    EXPECT_EQ(ANIM_lastRequestId(&player_->anim.base.queue), PLAYER_ANIM_IDLE);
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_ANIMATED);
}

// The return to the idle asks for it only when it is not already on its way: current, coming in
// and still running, or the last request waiting.
TEST_F(PlayerTest, TheReturnToIdleAsksForTheIdleOnlyWhenItIsNotOnItsWay) {
    const int32_t idle = PLAYER_ANIM_IDLE;
    struct Case {
        const char* what;
        int32_t current;
        int32_t incoming;  // -1: none
        bool incomingRunning;
        int32_t queued;  // -1: nothing waiting
        bool asks;
    };
    const Case cases[] = {
        {"nothing plays", -1, -1, false, -1, true},
        {"another plays", 40, -1, false, -1, true},
        {"the idle plays", idle, -1, false, -1, false},
        {"the idle comes in", 40, idle, true, -1, false},
        {"the idle came in and is over", 40, idle, false, -1, true},
        {"another comes in", 40, 41, true, -1, true},
        {"the idle waits last", 40, -1, false, idle, false},
        {"another waits last", 40, -1, false, 42, true},
    };
    for (const Case& c : cases) {
        ANIMSLOT& base = player_->anim.base;
        ANIM_endBlend(&player_->anim);
        base.queue = ANIM_REQUEST_RING{};
        base.current = c.current >= 0 ? &base.controllers[0] : nullptr;
        base.idA = c.current;
        base.incoming = nullptr;
        base.idB = -1;
        if (c.incoming >= 0) {
            startFade(base);
            base.idA = c.current;
            base.idB = c.incoming;
            base.incoming->time = 0.0f;
            base.incoming->end = c.incomingRunning ? 100.0f : 0.0f;
        }
        if (c.queued >= 0) ANIM_queueRequest(&base.queue, c.queued, 0, 0.0f, 0.1f, 0.0f, 1.0f, 0.0f);
        const ANIM_REQUEST_RING before = base.queue;
        PLAYER::ReturnToIdleAnim(player_);
        EXPECT_EQ(base.flagsA, 0x200u) << c.what;
        const ANIM_REQUEST_RING& after = base.queue;
        const ANIM_REQUEST& last = after.entries[(after.write + ANIM_REQUEST_RING_SIZE - 1) % ANIM_REQUEST_RING_SIZE];
        if (c.asks) {
            // Asked with its own near-instant blend, in place of anything waiting.
            EXPECT_EQ(ANIM_lastRequestId(&after), idle) << c.what;
            EXPECT_LT(last.blendDuration, 0.01f) << c.what;
        } else {
            EXPECT_EQ(after.write, before.write) << c.what << ": nothing asked";
            EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << c.what << ": nothing asked";
        }
    }
}

// The respawn puts the body back in the reset pose at once: the base slot's fade is ended and
// its wait for the animation's end dropped before the pose is queued, and the ragdoll's slot goes
// back to the level.
TEST_F(PlayerTest, TheRespawnCutsTheBaseSlotToTheResetPoseAndGivesTheRagdollSlotBack) {
    player_->health = 0.0f;
    PLAYER::Die(0);
    ASSERT_EQ(PLAYER::IsDead(), 1);
    player_->ragdoll.state = RAGDOLL_STATE_RAGDOLL;
    player_->ragdoll.slot = 2;
    ANIMSLOT& base = player_->anim.base;
    startFade(base, ANIMDB_WAIT_FOR_END);
    ANIM_queueRequest(&base.queue, 40, 0, 0.0f, 0.1f, 0.0f, 1.0f, 0.0f);
    player_->timeSinceDeath = 0.0f;
    PLAYER::DeadState(player_, player_->deathDelay + 0.01f);
    ASSERT_EQ(player_->timeSinceDeath, PLAYER_TIME_SINCE_DEATH_RESPAWNED);
    EXPECT_EQ(base.blend, nullptr);
    EXPECT_EQ(base.idA, 21) << "the fade ended on the animation it was fading to";
    EXPECT_EQ(base.flagsA & ANIMDB_WAIT_FOR_END, 0u) << "which no longer holds the queue";
    EXPECT_EQ(ANIM_lastRequestId(&base.queue), PLAYER_ANIM_RESET_POSE);
    EXPECT_EQ((base.queue.write + ANIM_REQUEST_RING_SIZE - base.queue.read) % ANIM_REQUEST_RING_SIZE, 1)
        << "the request waiting before is dropped";
    EXPECT_EQ(player_->ragdoll.slot, -1);
    EXPECT_EQ(player_->ragdoll.state, RAGDOLL_STATE_NONE);
}

// A new player's arms aim straight ahead (offset 0) and follow the aim target angle from there.
// Standing with the arms up, an aim a little off to the side stays with the arms; one further
// round turns the body on the spot, the shorter way, until he faces it, and then he stays. The
// aim is taken afresh each frame from its world heading, as the aim target step does.
TEST_F(PlayerTest, TheArmsFollowTheAimAndAnAimFurtherRoundTurnsTheStandingBodyToFaceIt) {
    EXPECT_EQ(player_->aimOffset, 0.0f);
    struct Case {
        float angle;
        float heading;
    };
    for (const Case& c : {Case{10.0f, 90.0f}, Case{60.0f, 150.0f}, Case{300.0f, 30.0f}, Case{150.0f, 240.0f}}) {
        PLAYER::DestroyAll();
        player_ = playertest::makePlayer1();
        player_->heading = 90.0f;
        player_->stance = PLAYER_STANCE_STANDING;
        player_->holstered = 0;
        player_->weaponState = 9;
        player_->aimPostureTimer = 3.0f;
        player_->poseSet.quarterTurnRate = 1000.0f;
        player_->stepTime = player_->frameTime = 1.0f / 30.0f;
        const float world = std::fmod(90.0f + c.angle, 360.0f);
        for (int frame = 0; frame < 60; ++frame) {
            PLAYER::SetAimTargetAngle(player_, std::fmod(world - player_->heading + 360.0f, 360.0f));
            PLAYER::LookStep(player_);
            PLAYER::UpdateAimOffset(player_);
            PLAYER::EndLookIfAligned(player_);
            PLAYER::IdleTurnStep(player_);
            if (player_->stance == PLAYER_NO_STANCE) player_->stance = PLAYER_STANCE_STANDING;
            if (frame == 6) {
                EXPECT_NEAR(player_->heading, 90.0f, 0.01f) << c.angle << ": the arms first, then the body";
                EXPECT_NEAR(TARGET::AngleBetween(player_->aimOffset, c.angle), 0.0f, 0.5f) << c.angle;
            }
        }
        EXPECT_NEAR(TARGET::AngleBetween(player_->heading, c.heading), 0.0f, 0.5f) << c.angle;
        if (c.heading != 90.0f) {
            EXPECT_NEAR(player_->anim.orientation[2], player_->heading, 0.01f) << "the model turns with him";
        }
        EXPECT_LT(TARGET::AngleBetween(player_->aimOffset, 0.0f), 15.0f) << c.angle;
    }
}

// With the arms down the aim tilt returns towards level at 45 degrees a second, unless an aiming
// action runs: one of the aiming weapon states with the fire step's arm action (bit 0) set.
TEST_F(PlayerTest, TheAimTiltHoldsOnlyForAnAimingActionTheFireStepSetGoing) {
    struct Case {
        int32_t weaponState;
        int32_t armAction;
        float tilt;
    };
    const Case cases[] = {
        {4, 5, 10.0f}, {9, 5, 10.0f}, {4, 0, 5.5f}, {9, 4, 5.5f}, {1, 5, 5.5f}, {PLAYER_WEAPON_IDLE, 5, 5.5f},
    };
    for (const Case& c : cases) {
        player_->holstered = 1;  // the arms are down
        player_->stepTime = 0.1f;
        player_->weaponState = c.weaponState;
        player_->armAction = c.armAction;
        player_->aimTilt = 10.0f;
        PLAYER::UpdateAimOffset(player_);
        EXPECT_NEAR(player_->aimTilt, c.tilt, 1e-5f) << c.weaponState << " " << c.armAction;
    }
}

// A kill by script closes the view in on the body, 35 degrees, and it stays so while the body
// lies there; a death by damage or by any other cause only takes an aim's zoom off, back to the
// cameras' own lens.
TEST_F(PlayerTest, OnlyAKillByScriptNarrowsTheView) {
    const CAMERA_GLOBAL_SETTINGS saved = *CAMERA_globalSettings();
    CAMERA_globalSettings()->fov = 60.0f;
    struct Case {
        const char* cause;
        float degrees;
    };
    for (const Case& c : {Case{"script", 35.0f}, Case{"damage", 60.0f}, Case{"other", 60.0f}}) {
        PLAYER::DestroyAll();
        player_ = playertest::makePlayer1();
        player_->health = 100.0f;
        player_->armour = 0.0f;
        LM_Camera lens{};
        lens.fieldOfView = 20.0f * CAMERA_DEGREES_TO_RADIANS;  // zoomed in by an aim
        screen_test::ScreenCamera view(&lens);
        const std::string cause = c.cause;
        if (cause == "script") {
            PLAYER::Kill();
        } else if (cause == "damage") {
            PLAYER::OnDamage(nullptr, 0.0f, 150.0f);
        } else {
            player_->health = 0.0f;
            PLAYER::Die(0);
        }
        ASSERT_EQ(PLAYER::IsDead(), 1) << c.cause;
        EXPECT_NEAR(lens.fieldOfView, c.degrees * CAMERA_DEGREES_TO_RADIANS, 1e-6f) << c.cause;
        EXPECT_NE(lens.flags & LM_CAMERA_DIRTY, 0u) << c.cause << ": the projection is made again";
        PLAYER::DeadState(player_, 0.05f);  // well within every death's delay
        EXPECT_NEAR(lens.fieldOfView, c.degrees * CAMERA_DEGREES_TO_RADIANS, 1e-6f)
            << c.cause << ": while the body lies there";
    }
    *CAMERA_globalSettings() = saved;
}

// The state reads its actions from the current pad: each frame makes it the player's own before
// the state runs, whatever a menu or another reader selected.
TEST_F(PlayerTest, EachFrameMakesThePlayersPadTheCurrentOne) {
    CONTROLS::SelectPad(3);
    player_->padIndex = 1;
    frames(1);
    EXPECT_EQ(CONTROLS::CurrentPad(), CONTROLS::Pad(1));
    player_->padIndex = 0;
    frames(1);
    EXPECT_EQ(CONTROLS::CurrentPad(), CONTROLS::Pad(0));
}

TEST_F(PlayerTest, AStateWithoutAFunctionIsRefused) {
    for (int32_t state : {3, 5, 7, 9, -1}) {
        PLAYER::SetMoveState(state);
        EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL) << state;
    }
    PLAYER::SetMoveState(PLAYER_STATE_SCRIPTED);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED);
    EXPECT_EQ(PLAYER::IsAlive(), 0) << "not alive during a scripted move";
    EXPECT_EQ(PLAYER::IsDead(), 0) << "nor dead";
}

TEST_F(PlayerTest, ARunToANearTargetTurnsAtOnceAndEndsTheNextFrame) {
    player_->health = 100.0f;
    PLAYER::RunTo(VEC3{0.5f, 0.5f, 0.0f});
    PLAYER::SetMoveState(PLAYER_STATE_SCRIPTED);
    frames(1);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_SCRIPTED);
    EXPECT_EQ(player_->movePhase, 2);
    EXPECT_FLOAT_EQ(player_->heading, 45.0f);
    frames(1);
    EXPECT_EQ(player_->stateWord, PLAYER_STATE_NORMAL);
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_NONE);
}

TEST_F(PlayerTest, AWalkTurnOfHalfACircleTakesThreeSeconds) {
    player_->health = 100.0f;
    PLAYER::WalkTo(VEC3{0.0f, -10.0f, 0.0f});  // behind: heading 180
    PLAYER::RunTo(VEC3{5.0f, 0.0f, 0.0f});     // a move is running: ignored
    EXPECT_EQ(player_->moveMode, PLAYER_MOVE_WALK);
    PLAYER::SetMoveState(PLAYER_STATE_SCRIPTED);
    int turning = 0;
    while (player_->movePhase == 0 && turning < 200) {
        frames(1);
        ++turning;
    }
    EXPECT_NEAR(turning, 90, 1) << "60 degrees a second";
    EXPECT_EQ(player_->movePhase, 1);
}

// --- queries ----------------------------------------------------------------------------------

TEST_F(PlayerTest, SetPositionMovesEveryStartPointAndKeepsTheHeadingForMinusOne) {
    player_->heading = 33.0f;
    PLAYER::SetPosition(1.0f, 2.0f, 3.0f, HEADING_NONE);
    EXPECT_FLOAT_EQ(player_->heading, 33.0f);
    for (const VEC3& p : {player_->startPosition, player_->restartPosition, player_->previousPosition}) {
        EXPECT_FLOAT_EQ(p.y, 2.0f);
    }
    PLAYER::SetPosition(0.0f, 0.0f, 0.0f, 400.0f);
    EXPECT_FLOAT_EQ(player_->heading, 40.0f);
    EXPECT_FLOAT_EQ(player_->motionHead[1], -10000.0f);
}

TEST_F(PlayerTest, WithoutAPlayerEveryQueryAnswersNo) {
    PLAYER::DestroyAll();
    player_ = nullptr;
    EXPECT_EQ(GAME_getPlayer1(), nullptr);
    EXPECT_EQ(PLAYER::IsAlive(), 0);
    EXPECT_EQ(PLAYER::IsDead(), 0);
    EXPECT_EQ(PLAYER::IsPauseBlocked(), 0);
    EXPECT_EQ(PLAYER::ApplyDamage(5.0f), 0);
    PLAYER::SetPosition(1.0f, 1.0f, 1.0f, 0.0f);
    PLAYER::Kill();
    player_ = playertest::makePlayer1();
}

TEST_F(PlayerTest, CoverSubStatesThatBusyThePlayerRefuseTheCoverAction) {
    EXPECT_EQ(PLAYER::IsCoverActionAllowed(), 1) << "out of cover";
    player_->stateWord = PLAYER_STATE_COVER;
    for (uint32_t sub = 0; sub < 24; ++sub) {
        player_->coverFlags = PLAYER_COVER_BIT | sub << 21;
        const bool busy = sub == 8 || sub == 9 || (sub >= 11 && sub <= 17) || sub == 20 || sub == 21;
        EXPECT_EQ(PLAYER::IsCoverActionAllowed(), busy ? 0 : 1) << sub;
    }
    player_->weaponState = 4;
    player_->throwPhase = 2;
    player_->triggerFlags = 0x11;
    PLAYER::ResetActionFlags();
    EXPECT_EQ(player_->weaponState, PLAYER_WEAPON_IDLE);
    EXPECT_EQ(player_->throwPhase, 0);
    EXPECT_EQ(player_->triggerFlags, 0x1u);
}

TEST_F(PlayerTest, HealthAndArmourAreAddedUpToTheirMaximum) {
    player_->health = 100.0f;
    EXPECT_EQ(PLAYER::AddHealth(player_, 25.0f), 0) << "a full player takes no health";
    player_->health = 90.0f;
    EXPECT_EQ(PLAYER::AddHealth(player_, 25.0f), 1);
    EXPECT_FLOAT_EQ(player_->health, 100.0f);
    player_->armour = 40.0f;
    EXPECT_EQ(PLAYER::AddArmour(player_, 25.0f), 1);
    EXPECT_FLOAT_EQ(player_->armour, 50.0f);
}

// The pause action on the escape key, as the sample controls bind it.
class PlayerButtons : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        CONTROLS::Reset();
        keyboard_ = SETTINGS_get()->keyboard;
        SETTINGS_get()->keyboard = 1;
        const char controls[] = "[keyboard_general]\npause KEY_ESCAPE\n";
        CONTROLS::ParseSettings(controls, sizeof controls - 1);
        CONTROLS::EnablePad(0, 1);
    }
    void TearDown() override {
        press(false, false);
        CONTROLS::Reset();
        SETTINGS_get()->keyboard = keyboard_;
        PlayerTest::TearDown();
    }
    static void press(bool now, bool down) {
        INPUT_state().newPress[KEY_ESCAPE] = now ? 1 : 0;
        INPUT_state().down[KEY_ESCAPE] = down ? 1 : 0;
        CONTROLS::Update();
    }
    // A press held for `frames` steps of 1/16 s, then let go: whether the tap test answered 1.
    int tapHeldFor(int frames) {
        player_->stepTime = 0.0625f;
        press(true, true);
        int answer = PLAYER::DetectTap(0, ACTION_PAUSE);
        for (int i = 0; i < frames; ++i) {
            press(false, true);
            answer |= PLAYER::DetectTap(0, ACTION_PAUSE);
        }
        press(false, false);
        return answer | PLAYER::DetectTap(0, ACTION_PAUSE);
    }
    int keyboard_ = 0;
};

TEST_F(PlayerButtons, ATapIsAPressLetGoWithinAQuarterSecond) {
    EXPECT_EQ(tapHeldFor(3), 1) << "0.1875 s";
    EXPECT_EQ(tapHeldFor(4), 0) << "exactly 0.25 s is no tap";
    PLAYER::LatchButtons();
    press(true, true);
    EXPECT_EQ(PLAYER::DetectTap(0, ACTION_PAUSE), 0) << "a latched button held on does nothing";
    press(false, false);
    EXPECT_EQ(PLAYER::DetectTap(0, ACTION_PAUSE), 0);
    EXPECT_EQ(player_->tapLatch[0], 0) << "letting go clears the latch";
}

}  // namespace
