// The player's blows, the mounted gun and the WUMO interaction, in a row of three cells with a
// real player1 at the origin. The player has no skeleton here, so every bone stands at its
// model's origin: a blow's shape is centred on the player, and a target put there is struck.
#include <gtest/gtest.h>

#include "game/characters/character.h"
#include "game/characters/corpse.h"

#include <cmath>
#include <string>
#include <vector>

#include "anim/anm_system.h"
#include "base/input/keys.h"
#include "base/input/manager.h"
#include "base/maths/vector.h"
#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/characters/anim_db_support.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_body_support.h"
#include "game/collision/collision_fixture.h"
#include "game/common/target.h"
#include "game/controls/controls.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/core/settings.h"
#include "game/core/ui_hooks.h"
#include "game/effects/hit_shots.h"
#include "game/furniture/furniture.h"
#include "game/player/aim_fixture.h"
#include "game/player/player.h"
#include "game/player/player_fixture.h"
#include "game/player/player_steps.h"
#include "game/screen/screen_camera.h"
#include "game/view/crosshair.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "game/weapons/world_weapon.h"
#include "lib/ani_writer.h"
#include "lib/anim_db_writer.h"
#include "lm/camera/lm_camera.h"

namespace {

using collision_test::WorldCollisionTest;

const char* const kPlayerArms = R"([gun Beretta]
damage 30
clip_size 15
clips 4
class pistol
crosshair_size 16 8
[gun Maxim]
damage 60
clip_size 100
clips 3
class mounted
crosshair_size 24 24
[melee BKNIFE]
damage_npc 33
damage_furniture 7
impactsound global_effects::knife_hit
launchsound global_effects::knife_swish
)";

// The test's keys: F1 attack (58), F2 action (54), F3 the WUMO action (51).
const char* const kPlayerKeys = "[keyboard_game]\nattack KEY_F1\naction KEY_F2\nretort_kill KEY_F3\n";
constexpr int kAttackKey = KEY_F1;
constexpr int kUseKey = KEY_F1 + 1;
constexpr int kWumoKey = KEY_F1 + 2;

std::vector<std::string> g_meleeSteps;
void noteMeleeStep(const char* step) {
    g_meleeSteps.emplace_back(step);
}
int meleeStepCount(const char* step) {
    int n = 0;
    for (const std::string& s : g_meleeSteps) n += s == step ? 1 : 0;
    return n;
}

class PlayerMelee : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        buildRow(3);
        ARMOURY::LoadText(kPlayerArms, std::strlen(kPlayerArms));
        player = addPlayer(cellAt(0), VEC3{0, 0, 0});
        ASSERT_NE(player, nullptr);
        player->playerFlags = 0;
        player->stepTime = 0.1f;
        CONSTANTS.combatDamageNpc = 10.0f;
        CONSTANTS.combatDamageFurniture = 5.0f;
        keyboard = SETTINGS_get()->keyboard;
        SETTINGS_get()->keyboard = 1;
        CONTROLS::Reset();
        CONTROLS::ParseSettings(kPlayerKeys, std::strlen(kPlayerKeys));
        CONTROLS::EnablePad(0, 1);
        *CORPSE_targetOffer() = CORPSE_TARGET_OFFER{};
        HITFX_freePools();
        g_meleeSteps.clear();
        PLAYER_setStepObserver(noteMeleeStep);
    }
    void TearDown() override {
        PLAYER_setStepObserver(nullptr);
        release();
        CONTROLS::Reset();
        SETTINGS_get()->keyboard = keyboard;
        if (player != nullptr && player->inventory != nullptr) player->inventory->handModels[1] = nullptr;
        *CORPSE_targetOffer() = CORPSE_TARGET_OFFER{};
        HITFX_freePools();
        WorldCollisionTest::TearDown();
        ARMOURY::Clear();
        CONSTANTS_reset();
    }

    static void key(int code, bool now, bool down) {
        INPUT_state().newPress[code] = now ? 1 : 0;
        INPUT_state().down[code] = down ? 1 : 0;
        CONTROLS::Update();
    }
    static void press(int code) { key(code, true, true); }
    static void hold(int code) { key(code, false, true); }
    static void release() {
        for (int code : {kAttackKey, kUseKey, kWumoKey}) {
            INPUT_state().newPress[code] = 0;
            INPUT_state().down[code] = 0;
        }
        CONTROLS::Update();
    }

    int32_t queued() const {
        const ANIM_REQUEST_RING& q = player->anim.base.queue;
        return q.read != q.write ? q.entries[q.read].id : -1;
    }
    // One frame of a blow's hit window.
    void strike() {
        player->anim.flags |= CHARANIM_EVENT_MARK;
        PLAYER::UpdateMelee(player);
    }
    // A gang member on his guard (the attack state's mark): blows hurt him by their own numbers.
    CHARACTER* guard() {
        auto* p = static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, cellAt(0), VEC3{0, 0, 0}));
        p->maxHealth = p->health = 1000.0f;
        p->side = 2;
        p->flags2 = CHARACTER_FLAG2_NO_HEAD_KILL;
        return p;
    }
    void holdWeapon(const char* name, int32_t slot) {
        player->inventory->AddWeapon(slot, NAMEID(name), 1, 0, nullptr);
        player->inventory->SelectSlot(1, slot);
        player->holstered = 0;
    }

    PLAYER* player = nullptr;
    int keyboard = 0;
};

TEST_F(PlayerMelee, BareHandsAlternatePunchAndKick) {
    const int32_t expected[] = {158, 159, 158, 159};
    for (int32_t animation : expected) {
        PLAYER::StartMelee(player);
        EXPECT_EQ(queued(), animation);
        EXPECT_EQ(player->meleeKind, animation == 158 ? PLAYER_BLOW_PUNCH : PLAYER_BLOW_KICK);
        EXPECT_EQ(player->meleeState, PLAYER_MELEE_RUNNING);
        // A start while the blow runs changes nothing.
        PLAYER::StartMelee(player);
        EXPECT_EQ(queued(), animation);
        player->meleeState = PLAYER_MELEE_NONE;
    }
    EXPECT_EQ(player->nearMissCount, 1u);
    EXPECT_FLOAT_EQ(player->nearMissTimer, 10.0f);
}

TEST_F(PlayerMelee, APunchAndAKnifeHurtByTheirOwnNumbers) {
    struct Case {
        bool knife;
        float damage;
        const char* sound;
        int32_t animation;
        std::vector<std::string> weaponSounds;  // the knife's own swing and stab, in the call log
    };
    const Case cases[] = {
        {false, 10.0f, "PUNCH", 158, {}},
        {true,
         33.0f,
         "global_effects::knife_hit",
         163,
         {"PLAYER melee sound global_effects::knife_swish", "PLAYER melee sound global_effects::knife_hit"}},
    };
    static std::vector<std::string> s_calls;
    GAME_setCallObserver([](const char* step, float) {
        if (std::string(step).starts_with("PLAYER melee sound")) s_calls.emplace_back(step);
    });
    // The blow's kind bits of the character: the player's stealth note (still up) marks both.
    constexpr uint32_t kBlowKinds = 0x700000u;
    FURNITURE knifeModel(nullptr, "knife");
    knifeModel.bodyPosition = VEC3{0.1f, 0, 0};
    for (const Case& c : cases) {
        CHARACTER* target = guard();
        if (c.knife) {
            holdWeapon("BKNIFE", 0);
            player->inventory->handModels[1] = &knifeModel;
        }
        g_meleeSteps.clear();
        s_calls.clear();
        PLAYER::StartMelee(player);
        EXPECT_EQ(queued(), c.animation);
        strike();
        EXPECT_FLOAT_EQ(1000.0f - target->health, c.damage);
        EXPECT_EQ(meleeStepCount(c.sound), 1);
        EXPECT_EQ(s_calls, c.weaponSounds);
        EXPECT_EQ(target->flags2 & kBlowKinds, 0x400000u);
        // The blow lands once per hit window.
        strike();
        EXPECT_FLOAT_EQ(1000.0f - target->health, c.damage);
        player->meleeState = PLAYER_MELEE_NONE;
        target->health = 0.0f;
        target->characterFlags |= CHARACTER_FLAG_DEAD;
        CELL_ENTITY::SetCell(target, nullptr);
    }
    GAME_setCallObserver(nullptr);
}

TEST_F(PlayerMelee, AnUnawareTargetTakesTwentyTimesTheBlow) {
    struct Case {
        uint32_t flags2;
        int32_t side;
        float damage;   // outside the gangs a blow only makes the body flinch
        uint32_t kind;  // the blow's kind bit: the stealth note, or a plain punch once it is spent
    };
    const Case cases[] = {
        {CHARACTER_FLAG2_NO_HEAD_KILL, 2, 10.0f, 0x400000u},
        {0, 6, 0.0f, 0u},
        {0, 5, 200.0f, 0x200000u},
    };
    for (const Case& c : cases) {
        CHARACTER* target = guard();
        target->flags2 = c.flags2;
        target->side = c.side;
        player->stealthNote = 1;
        PLAYER::StartMelee(player);
        strike();
        EXPECT_FLOAT_EQ(1000.0f - target->health, c.damage) << c.flags2 << " " << c.side;
        EXPECT_EQ(target->flinches, 1) << "no reaction animation: the body flinches";
        EXPECT_EQ(target->flags2 & 0x700000u, c.kind) << c.side;
        EXPECT_EQ(player->stealthNote, c.damage > 10.0f ? 0 : 1);
        player->meleeState = PLAYER_MELEE_NONE;
        CELL_ENTITY::SetCell(target, nullptr);
    }
}

TEST_F(PlayerMelee, HoldingTheAttackDoesNotRepeatTheBlow) {
    press(kAttackKey);
    PLAYER::MeleeInput(player);
    EXPECT_EQ(player->meleeState, PLAYER_MELEE_NONE) << "no blow before the trigger has been let go once";
    release();
    PLAYER::MeleeInput(player);
    press(kAttackKey);
    PLAYER::MeleeInput(player);
    EXPECT_EQ(player->meleeState, PLAYER_MELEE_RUNNING);
    player->meleeState = PLAYER_MELEE_NONE;
    for (int i = 0; i < 5; ++i) {
        hold(kAttackKey);
        PLAYER::MeleeInput(player);
    }
    EXPECT_EQ(player->meleeState, PLAYER_MELEE_NONE);
    release();
    PLAYER::MeleeInput(player);
    press(kAttackKey);
    PLAYER::MeleeInput(player);
    EXPECT_EQ(player->meleeState, PLAYER_MELEE_RUNNING);
}

TEST_F(PlayerMelee, AnUnbreakableObjectStillSoundsAndEndsTheBlow) {
    collision_test::SolidFixture* post = addSolid(CELL_ENTITY_FURNITURE, cellAt(0));
    CSpherePrimitive shape;
    COLSHAPE_initSphere(&shape, VEC3{0, 0, 0}, 0.3f, nullptr);
    post->addShape(&shape);
    PLAYER::StartMelee(player);
    strike();
    EXPECT_EQ(meleeStepCount("STAMP"), 1);
    EXPECT_EQ(player->meleeState, PLAYER_MELEE_LANDED);
    EXPECT_FLOAT_EQ(post->damage, 0.0f);
    EXPECT_EQ(post->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
}

// --- The mounted gun ---

class PlayerMountedGun : public PlayerMelee {
protected:
    void SetUp() override {
        PlayerMelee::SetUp();
        gun.bodyPosition = VEC3{0, 1, 0};
        WORLDWEAPON_set(&gun, ARMOURY::FindType(NAMEID("Maxim")), 100);
    }
    FURNITURE gun{nullptr, "maxim"};
};

TEST_F(PlayerMountedGun, EmptyHandsComeBackEmpty) {
    ASSERT_EQ(PLAYER::MountGun(player, &gun), 1);
    EXPECT_EQ(player->stateWord, PLAYER_STATE_MOUNTED_GUN);
    EXPECT_EQ(player->mountedGun, 1);
    ASSERT_NE(player->inventory->InHand(1), nullptr);
    EXPECT_EQ(player->inventory->InHand(1)->type->id, NAMEID("Maxim"));
    EXPECT_EQ(player->inventory->GetSlot(4), player->inventory->InHand(1));
    PLAYER::LeaveState8(player);
    EXPECT_EQ(player->stateWord, PLAYER_STATE_NORMAL);
    EXPECT_EQ(player->mountedGun, 0);
    EXPECT_EQ(player->inventory->InHand(0), nullptr);
    EXPECT_EQ(player->inventory->InHand(1), nullptr);
    EXPECT_EQ(player->inventory->GetSlot(4), nullptr);
}

TEST_F(PlayerMountedGun, ADualPairComesBackAsAPair) {
    holdWeapon("Beretta", 0);
    player->inventory->InHand(1)->dual = 1;
    ASSERT_EQ(PLAYER::MountGun(player, &gun), 1);
    EXPECT_EQ(player->inventory->InHand(1)->type->id, NAMEID("Maxim"));
    PLAYER::LeaveState8(player);
    ASSERT_NE(player->inventory->InHand(1), nullptr);
    EXPECT_EQ(player->inventory->InHand(1)->type->id, NAMEID("Beretta"));
    EXPECT_EQ(player->inventory->InHand(1)->dual, 1u);
}

// Manned, the hand keeps the gun without a model: the gun's own crosshair shows, at its size. On
// leaving, the pistol held before brings its own back, and hands that were empty show none.
TEST_F(PlayerMountedGun, TheMannedGunShowsItsCrosshairAndLeavingGivesTheHandsBack) {
    const auto view = [&](int* state) {
        PLAYER::UpdateWeaponView(player);
        *state = PLAYER::CrosshairRenderState(player);
        return player->target.visible != 0 && *state != CROSSHAIR_HIDDEN ? player->target.baseSize : 0.0f;
    };
    int state = -1;
    for (const bool pistol : {false, true}) {
        if (pistol) holdWeapon("Beretta", 0);
        ASSERT_EQ(PLAYER::MountGun(player, &gun), 1) << pistol;
        EXPECT_EQ(player->inventory->handModels[1], nullptr) << "no second gun in the hand";
        EXPECT_FLOAT_EQ(view(&state), 24.0f) << pistol;
        EXPECT_EQ(state, CROSSHAIR_READY) << pistol;
        PLAYER::LeaveState8(player);
        EXPECT_FLOAT_EQ(view(&state), pistol ? 16.0f : 0.0f) << pistol;
        EXPECT_EQ(state, pistol ? CROSSHAIR_READY : CROSSHAIR_HIDDEN) << pistol;
    }
}

// The gun turns with the view: its yaw is the heading the current camera looks along, never
// further than a quarter turn from where it stood; the body keeps its heading. Without a camera
// the gun stays where it was.
TEST_F(PlayerMountedGun, TheGunTurnsWithTheViewNeverBeyondAQuarterTurn) {
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    CAMERA::SetCurrent(&camera);
    ASSERT_EQ(PLAYER::MountGun(player, &gun), 1);
    // The gun's model points along +x: a rest heading of 90.
    ASSERT_FLOAT_EQ(player->gunRestHeading, 90.0f);
    struct Case {
        float view;
        float turned;
    };
    const Case cases[] = {{90.0f, 90.0f}, {150.0f, 150.0f}, {200.0f, 180.0f}, {270.0f, 180.0f},
                          {10.0f, 10.0f}, {350.0f, 0.0f},   {300.0f, 0.0f}};
    for (const Case& c : cases) {
        const float r = c.view * 0.017453292f;
        camera.eye = VEC3{1.0f, 1.0f, 1.0f};
        camera.lookAt = VEC3{1.0f + 2.0f * std::sin(r), 1.0f + 2.0f * std::cos(r), 1.0f};
        CAMERA::BuildViewMatrix(&camera, camera.eye, camera.lookAt);
        PLAYER::MountedGunState(player, 0.1f);
        EXPECT_NEAR(player->gunYaw, c.turned, 1e-3f) << c.view;
        EXPECT_EQ(player->gunTargetYaw, player->gunYaw);
        EXPECT_FLOAT_EQ(player->heading, 90.0f) << "the body keeps its heading";
    }
    CAMERA::SetCurrent(nullptr);
    PLAYER::MountedGunState(player, 0.1f);
    EXPECT_NEAR(player->gunYaw, 0.0f, 1e-3f);
}

// Manned, the view starts along the barrel, and the aim step lets it turn a quarter turn either
// way of the barrel and no further: the step is handed the heading behind the gun.
TEST_F(PlayerMountedGun, TheViewStartsAlongTheBarrelAndTurnsAQuarterTurnEitherWay) {
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    camera.settings.sourceOffset[2] = 4.0f;
    camera.source.desiredOffset.x = 3.0f;  // looking elsewhere before
    CAMERA::Snap(&camera.source);
    CAMERA::SetCurrent(&camera);
    ASSERT_EQ(PLAYER::MountGun(player, &gun), 1);
    EXPECT_FLOAT_EQ(player->mountedGunHeading, 270.0f);
    constexpr float kDegrees = 57.29578f;
    EXPECT_NEAR(camera.source.smoothedOffset.x * kDegrees, 90.0f, 1e-3f) << "along the barrel";
    player->spawned = 1;
    player->health = 100.0f;
    player->target.owner = player;
    player->target.frameTime = 0.1f;
    aimtest::PadInput pad;
    struct Case {
        int action;
        float limit;  // the view heading it stops at
    };
    for (const Case& c : {Case{ACTION_AIM_RIGHT, 180.0f}, Case{ACTION_AIM_LEFT, 0.0f}}) {
        pad.set(ACTION_AIM_RIGHT, 0.0f);
        pad.set(ACTION_AIM_LEFT, 0.0f);
        pad.set(c.action, 1.0f);
        float last = camera.source.smoothedOffset.x * kDegrees;
        for (int frame = 0; frame < 400; ++frame) {
            TARGET::Update(&player->target);
            const float now = std::fmod(camera.source.smoothedOffset.x * kDegrees + 360.0f, 360.0f);
            EXPECT_TRUE(now >= -1e-3f && now <= 180.0f + 1e-3f) << now;
            last = now;
        }
        EXPECT_NEAR(last, c.limit, 1e-2f) << c.action;
    }
    CAMERA::SetCurrent(nullptr);
}

// Leaving, he stands up behind the gun facing the way it last pointed, his model too, on the
// ground he crouched on (the gun's pivot stands above it), and the view is turned behind him as
// when he spawns. He walked up facing elsewhere: the manned view, ahead of his body, never
// showed which way his model faced, and the view left where it was saw his face.
TEST_F(PlayerMountedGun, LeavingStandsHimOnTheGroundFacingWhereTheGunPointedWithTheViewBehindHim) {
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    camera.settings.sourceOffset[2] = 4.0f;
    CAMERA::SetCurrent(&camera);
    gun.bodyPosition.z = 0.8f;
    player->heading = 200.0f;
    player->anim.orientation[2] = 200.0f;
    const float ground = player->ModelPosition().z;
    ASSERT_EQ(PLAYER::MountGun(player, &gun), 1);
    // The view, and the gun with it, turned from the rest heading (90) to 150.
    const float r = 150.0f * CAMERA_DEGREES_TO_RADIANS;
    camera.eye = VEC3{1.0f, 1.0f, 1.0f};
    camera.lookAt = VEC3{1.0f + 2.0f * std::sin(r), 1.0f + 2.0f * std::cos(r), 1.0f};
    CAMERA::BuildViewMatrix(&camera, camera.eye, camera.lookAt);
    PLAYER::MountedGunState(player, 0.1f);
    ASSERT_NEAR(player->gunYaw, 150.0f, 1e-3f);
    PLAYER::LeaveState8(player);
    EXPECT_NEAR(player->heading, 150.0f, 1e-3f);
    EXPECT_NEAR(player->anim.orientation[2], 150.0f, 1e-3f) << "his model faces it too";
    EXPECT_NEAR(camera.source.smoothedOffset.x * CAMERA_RADIANS_TO_DEGREES, 150.0f, 1e-3f) << "the eye behind him";
    EXPECT_NEAR(camera.source.desiredOffset.x * CAMERA_RADIANS_TO_DEGREES, 150.0f, 1e-3f);
    EXPECT_FLOAT_EQ(player->ModelPosition().z, ground) << "not at the height of the gun's grip";
    CAMERA::SetCurrent(nullptr);
}

// Mounting keeps the gunner on the ground and starts the arms lowered at rest with no reload
// asked for; leaving asks for the rest pose.
TEST_F(PlayerMountedGun, MountingKeepsHimOnTheGroundWithTheArmsAtRestAndLeavingAsksForTheRestPose) {
    holdWeapon("Beretta", 0);
    player->reloadRequest = 1;
    player->aimPosture = 3;
    player->postureActive = 1;
    player->weaponLowered = 0;
    player->aimPostureTimer = 2.0f;
    const float ground = player->ModelPosition().z;
    ASSERT_EQ(PLAYER::MountGun(player, &gun), 1);
    EXPECT_FLOAT_EQ(player->ModelPosition().z, ground) << "he crouches where he stood, not a metre up";
    EXPECT_EQ(player->reloadRequest, 0);
    EXPECT_EQ(player->aimPosture, 0);
    EXPECT_EQ(player->postureActive, 0);
    EXPECT_EQ(player->weaponLowered, 1);
    EXPECT_EQ(player->aimPostureTimer, 0.0f);
    EXPECT_EQ(player->weaponState, PLAYER_WEAPON_IDLE);
    // The gun is held without a second model of it in the hand.
    EXPECT_EQ(player->inventory->InHand(1)->type->id, NAMEID("Maxim"));
    EXPECT_EQ(player->inventory->handModels[1], nullptr);
    player->poseKind = 0;
    player->posePending = 0;
    PLAYER::LeaveState8(player);
    EXPECT_EQ(player->poseKind, 4);
    EXPECT_EQ(player->posePending, 1);
}

// The manned gun's bullets leave from its pivot: the update publishes its two aim points, and
// leaving the gun withdraws them.
TEST_F(PlayerMountedGun, TheUpdatePublishesThePivotAndMuzzleUntilTheGunIsLeft) {
    ASSERT_EQ(PLAYER::MountGun(player, &gun), 1);
    PLAYER::MountedGunState(player, 0.1f);
    const TARGET_AIM_POINTS& aim = TARGET_aimPoints();
    ASSERT_TRUE(aim.published);
    EXPECT_FLOAT_EQ(aim.first.x, player->gunPivot.x);
    EXPECT_FLOAT_EQ(aim.first.y, player->gunPivot.y);
    EXPECT_FLOAT_EQ(aim.first.z, player->gunPivot.z + 0.05f);
    const auto* maxim = dynamic_cast<const WeaponTypeGun*>(ARMOURY::FindType(NAMEID("Maxim")));
    ASSERT_NE(maxim, nullptr);
    // The muzzle is carried by the gun's matrix as it stood before this update turned it: a
    // model-less gun stands at its position unturned.
    ASSERT_EQ(FURNITURE_renderMatrix(&gun), nullptr);
    const VEC3 muzzle{player->gunPivot.x + maxim->muzzle[0], player->gunPivot.y + maxim->muzzle[1],
                      player->gunPivot.z + maxim->muzzle[2]};
    EXPECT_NEAR(aim.second.x, muzzle.x, 1e-5f);
    EXPECT_NEAR(aim.second.y, muzzle.y, 1e-5f);
    EXPECT_NEAR(aim.second.z, muzzle.z, 1e-5f);
    // Held without a hand model, the gun sounds and flashes at that muzzle.
    const auto* held = dynamic_cast<const GunInstance*>(player->inventory->InHand(1));
    ASSERT_NE(held, nullptr);
    EXPECT_NEAR(held->muzzle.x, muzzle.x, 1e-5f);
    EXPECT_NEAR(held->muzzle.y, muzzle.y, 1e-5f);
    EXPECT_NEAR(held->muzzle.z, muzzle.z, 1e-5f);
    PLAYER::LeaveState8(player);
    EXPECT_FALSE(TARGET_aimPoints().published);
}

// The barrel follows the view up and down: its pitch is the camera's, level without a camera.
TEST_F(PlayerMountedGun, TheGunPitchesWithTheCamera) {
    ASSERT_EQ(PLAYER::MountGun(player, &gun), 1);
    CAMERA camera{nullptr, CAMERA_SETTINGS{}};
    CAMERA::SetCurrent(&camera);
    struct Case {
        VEC3 look;
        float pitch;
    };
    const Case cases[] = {{{3.0f, 0.0f, 3.0f}, 45.0f}, {{0.0f, 4.0f, -3.0f}, -36.869898f}, {{2.0f, 2.0f, 0.0f}, 0.0f}};
    for (const Case& c : cases) {
        camera.eye = VEC3{1.0f, 1.0f, 1.0f};
        camera.lookAt = VEC3{1.0f + c.look.x, 1.0f + c.look.y, 1.0f + c.look.z};
        CAMERA::BuildViewMatrix(&camera, camera.eye, camera.lookAt);
        PLAYER::MountedGunState(player, 0.1f);
        EXPECT_NEAR(player->gunPitch, c.pitch, 1e-3f) << c.look.z;
        EXPECT_EQ(player->gunTargetPitch, player->gunPitch);
    }
    CAMERA::SetCurrent(nullptr);
    PLAYER::MountedGunState(player, 0.1f);
    EXPECT_EQ(player->gunPitch, 0.0f);
}

// Manned, the view looks from over the barrel: the camera follows a point a unit ahead of the
// gun's stand point along its rest heading, a metre above the feet (not the eye height of the
// camera height step, whose offsets mounting sets to 0 and -0.15), with no side offset, through a
// lens of 0.96 radians; a fade the base slot had under way is cut. Leaving gives the player's own
// view back, its side offset too.
TEST_F(PlayerMountedGun, TheMannedViewHangsOverTheBarrelAheadOfTheStandPointWithItsOwnLens) {
    const CAMERA_GLOBAL_SETTINGS saved = *CAMERA_globalSettings();
    CAMERA_globalSettings()->fov = 60.0f;
    LM_Camera lens{};
    lens.fieldOfView = 60.0f * CAMERA_DEGREES_TO_RADIANS;
    screen_test::ScreenCamera view(&lens);
    CAMERA* camera = view.camera();
    // The player's view looks past his shoulder, 0.6 to the side.
    camera->settings.destOffset[0] = 0.6f;
    VEC3& d = camera->dest.desiredOffset;
    const VEC3 pastShoulder{0.6f, 0.0f, 0.6f};
    VEC3_toSpherical(&pastShoulder, &d.x, &d.y, &d.z);
    ANIMSLOT& base = player->anim.base;
    playertest::startFade(base);
    player->footOffset = 0.1f;

    ASSERT_EQ(PLAYER::MountGun(player, &gun), 1);
    EXPECT_EQ(base.blend, nullptr) << "the base fade is ended";
    EXPECT_EQ(base.idA, 21);
    EXPECT_FLOAT_EQ(player->cameraLean, 0.0f);
    EXPECT_FLOAT_EQ(player->cameraHeight, -0.15f);
    EXPECT_EQ(camera->source.mode & CAMERA_MODE_SHORT_RADIUS, static_cast<uint32_t>(CAMERA_MODE_SHORT_RADIUS));

    PLAYER::MountedGunState(player, 0.1f);
    const VEC3 feet = player->ModelPosition();
    const VEC3 anchor = PLAYER::CameraAnchor(player);
    const float rest = player->gunRestHeading * CAMERA_DEGREES_TO_RADIANS;
    EXPECT_NEAR(anchor.x, player->gunStand.x + std::sin(rest), 1e-5f);
    EXPECT_NEAR(anchor.y, player->gunStand.y + std::cos(rest), 1e-5f);
    EXPECT_FLOAT_EQ(anchor.z, feet.z - 0.1f + 1.0f) << "a metre above the feet, not the eye height";
    const VEC3& side = camera->dest.desiredOffset;
    VEC3 sideVector;
    VEC3_fromSpherical(&sideVector, side.x, side.y, side.z);
    EXPECT_NEAR(sideVector.x, 0.0f, 1e-5f) << "straight along the barrel";
    EXPECT_NEAR(lens.fieldOfView, 0.96f, 1e-6f);
    EXPECT_NE(lens.flags & LM_CAMERA_DIRTY, 0u);

    PLAYER::LeaveState8(player);
    EXPECT_NEAR(lens.fieldOfView, 60.0f * CAMERA_DEGREES_TO_RADIANS, 1e-6f) << "the cameras' own lens again";
    const VEC3 after = PLAYER::CameraAnchor(player);
    EXPECT_FLOAT_EQ(after.z, player->ModelPosition().z - 0.1f + player->cameraHeight);
    VEC3_fromSpherical(&sideVector, side.x, side.y, side.z);
    EXPECT_NEAR(sideVector.x, camera->settings.destOffset[0], 1e-5f) << "past the shoulder again";
    *CAMERA_globalSettings() = saved;
}

TEST_F(PlayerMountedGun, TheUseActionHeldThroughTheLeaveActsOnlyAfterItsRelease) {
    ASSERT_EQ(PLAYER::MountGun(player, &gun), 1);
    press(kUseKey);
    PLAYER::MountedGunState(player, 0.1f);
    EXPECT_EQ(player->stateWord, PLAYER_STATE_NORMAL);
    // Still held: the tap test stays quiet however long it is held and let go.
    for (int i = 0; i < 2; ++i) {
        hold(kUseKey);
        EXPECT_EQ(PLAYER::DetectTap(1, 54), 0);
    }
    release();
    EXPECT_EQ(PLAYER::DetectTap(1, 54), 0);
    press(kUseKey);
    EXPECT_EQ(PLAYER::DetectTap(1, 54), 0);
    release();
    EXPECT_EQ(PLAYER::DetectTap(1, 54), 1) << "a fresh press and release is a tap again";
}

// --- The WUMO interaction ---

class PlayerWumo : public PlayerMelee {
protected:
    void SetUp() override {
        PlayerMelee::SetUp();
        // No cell: the line tests have nothing to hit.
        CELL_ENTITY::SetCell(player, nullptr);
        offer = CORPSE_targetOffer();
        offer->offered = 1;
        offer->active = 1;
        offer->cooldown = 12.0f;
    }
    void offerAt(float distance) {
        offer->pointA = VEC3{0, distance, 0};
        offer->pointB = VEC3{0, distance + 10.0f, 0};
    }
    void start() {
        press(kWumoKey);
        PLAYER::UpdateWumo(player);
        release();
    }
    // A fresh move on a victim offered at a distance, a ready pistol in hand or not.
    void startFresh(float distance, bool gun) {
        player->wumoStarted = player->wumoFar = player->wumoBlock = 0;
        player->wumoBlowPending = 0;
        offer->cooldown = 12.0f;
        player->inventory->Clear();
        player->holstered = 1;
        if (gun) holdWeapon("Beretta", 0);
        offerAt(distance);
        start();
    }
    CORPSE_TARGET_OFFER* offer = nullptr;
};

TEST_F(PlayerWumo, TheDistanceAndAReadyGunChooseTheVariant) {
    struct Case {
        float distance;
        bool gun;
        int started;
        int far;
    };
    const Case cases[] = {
        {1.2f, true, 1, 1}, {1.2f, false, 1, 0}, {3.0f, false, 0, 0}, {5.0f, true, 0, 0}, {4.4f, true, 1, 1}};
    for (const Case& c : cases) {
        startFresh(c.distance, c.gun);
        EXPECT_EQ(player->wumoStarted, c.started) << c.distance << " " << c.gun;
        EXPECT_EQ(player->wumoFar, c.far) << c.distance << " " << c.gun;
        EXPECT_EQ(player->wumoBlowPending, c.started != 0 && c.far == 0 ? 1 : 0);
    }
}

TEST_F(PlayerWumo, AStartNeedsTheCooldownAndRestartsIt) {
    offerAt(1.0f);
    offer->cooldown = 0.2f;
    start();
    EXPECT_EQ(player->wumoStarted, 0);
    EXPECT_EQ(player->wumoReady, 1) << "in reach, waiting for the cooldown";
    offer->cooldown = 0.25f;
    start();
    EXPECT_EQ(player->wumoStarted, 1);
    EXPECT_EQ(player->wumoBlock, 1);
    EXPECT_FLOAT_EQ(offer->cooldown, 12.0f);
    // The move's first frame has run already.
    EXPECT_NEAR(player->wumoRemaining, 2.1f - 0.1f, 1e-5f);
}

TEST_F(PlayerWumo, NoDamageFromTheStartUntilASecondAfterTheBlock) {
    offerAt(1.0f);
    player->health = 100.0f;
    start();
    ASSERT_EQ(player->wumoStarted, 1);
    // 2.1 s of move: the block ends below 1.0 s left, the protection a second later.
    float elapsed = 0.1f;
    float blockEnded = -1.0f;
    float firstDamage = -1.0f;
    for (int frame = 0; frame < 60 && firstDamage < 0.0f; ++frame) {
        PLAYER::UpdateWumo(player);
        elapsed += 0.1f;
        if (blockEnded < 0.0f && player->wumoBlock == 0) blockEnded = elapsed;
        if (PLAYER::ApplyDamage(1.0f)) firstDamage = elapsed;
    }
    ASSERT_GT(blockEnded, 0.0f);
    EXPECT_NEAR(firstDamage - blockEnded, 1.0f, 0.11f);
    EXPECT_GT(meleeStepCount("M1_VOCAL_ATTACK"), 0) << "the close variant's blow";
}

TEST_F(PlayerWumo, TheFarVariantsShotsLeaveAtTheirTimes) {
    holdWeapon("Beretta", 0);
    offerAt(3.0f);
    start();
    ASSERT_EQ(player->wumoFar, 1);
    std::vector<float> shots;
    for (int frame = 0; frame < 40; ++frame) {
        PLAYER::UpdateWumo(player);
        if (PLAYER::WumoShotDue(player)) shots.push_back(player->wumoRemaining);
    }
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_LE(shots[0], 1.5f);
    EXPECT_GT(shots[0], 1.35f);
    EXPECT_LE(shots[1], 0.9f);
    EXPECT_GT(shots[1], 0.75f);
    EXPECT_EQ(player->wumoBlock, 0) << "the second shot ends the block";
}

// The aim step reads the move's block word from the aim record: each variant sets it there with
// the player's own as the move starts and clears both where the block ends (the close move below
// a second left, the far one at its second shot), and leaving the living clears it too.
TEST_F(PlayerWumo, TheAimRecordsBlockWordFollowsTheMovesBlock) {
    struct Case {
        float distance;
        bool gun;
        bool dies;
    };
    for (const Case c : {Case{1.0f, false, false}, Case{3.0f, true, false}, Case{1.0f, false, true}}) {
        player->wumoFinished = player->wumoRunning = 0;
        player->wumoRemaining = 0.0f;
        startFresh(c.distance, c.gun);
        ASSERT_EQ(player->wumoStarted, 1) << c.distance;
        EXPECT_EQ(player->target.wumoBlock, 1u) << c.distance << ": the move has started";
        // A scripted death takes him out of the living: the move is over for him.
        const int32_t state = player->stateWord;
        if (c.dies) player->stateWord = PLAYER_STATE_SCRIPTED;
        for (int frame = 0; frame < 40 && player->wumoBlock != 0; ++frame) {
            PLAYER::UpdateWumo(player);
            if (player->wumoBlock != 0) PLAYER::WumoShotDue(player);
            EXPECT_EQ(player->target.wumoBlock, static_cast<uint32_t>(player->wumoBlock)) << c.distance << " " << frame;
        }
        EXPECT_EQ(player->wumoBlock, 0) << c.distance;
        EXPECT_EQ(player->target.wumoBlock, 0u) << c.distance << (c.dies ? ": he died" : ": the block is over");
        player->stateWord = state;
    }
}

TEST_F(PlayerWumo, NearPointTests) {
    struct Case {
        VEC3 point;
        float radius2;
        float quiet;  // seconds since the last shot
        int near;
        int nearWhenHit;
    };
    const Case cases[] = {
        {{1, 0, -1.0f}, 2.0f, 2.0f, 1, 1},
        {{1, 0, -1.6f}, 2.0f, 2.0f, 0, 0},
        {{1, 1, 0}, 1.5f, 2.0f, 0, 0},
        {{1, 1, 0}, 2.0f, 1.9f, 1, 0},
    };
    for (const Case& c : cases) {
        HITFX_freePools();
        HITFX_update(c.quiet);
        EXPECT_EQ(PLAYER::IsNearPoint(player, c.point, c.radius2), c.near);
        EXPECT_EQ(PLAYER::IsNearPointWhenHit(player, c.point, c.radius2), c.nearWhenHit);
    }
}

// The move shows its own page: the in-game UI's open page closes and "WUMO" opens at the start,
// and closes again when the block ends; aiming is off for the move and on again after it.
TEST_F(PlayerWumo, TheMovesPageShowsWhileItRunsAndAimingWaitsForItsEnd) {
    static std::vector<std::string> pages;
    pages.clear();
    UI_HOOKS& hooks = UI_hooks();
    const UI_HOOKS saved = hooks;
    hooks.openInGamePage = [](const char* page) { pages.push_back(std::string("open ") + page); };
    hooks.closeInGamePage = [] { pages.push_back("close"); };
    offerAt(1.0f);
    // A fade the base slot has under way, and a request waiting, give way to the move's own start.
    ANIMSLOT& base = player->anim.base;
    playertest::startFade(base);
    ANIM_queueRequest(&base.queue, 40, 0, 0.0f, 0.1f, 0.0f, 1.0f, 0.0f);
    start();
    ASSERT_EQ(player->wumoStarted, 1);
    EXPECT_EQ(base.blend, nullptr);
    EXPECT_EQ(ANIM_lastRequestId(&base.queue), 165);
    EXPECT_EQ(base.queue.read, 0);
    EXPECT_EQ(base.queue.write, 1) << "the waiting request is dropped";
    EXPECT_EQ(pages, (std::vector<std::string>{"close", "open WUMO"}));
    EXPECT_EQ(PLAYER::IsAimEnabled(player), 0);
    EXPECT_NEAR(player->wumoLookPoint.z, offer->pointA.z + 0.75f, 1e-6f) << "over the nearer point";
    for (int frame = 0; frame < 40 && player->wumoStarted != 0; ++frame) PLAYER::UpdateWumo(player);
    EXPECT_EQ(player->wumoStarted, 0);
    EXPECT_EQ(pages, (std::vector<std::string>{"close", "open WUMO", "close"}));
    EXPECT_EQ(PLAYER::IsAimEnabled(player), 1);
    hooks = saved;
}

TEST_F(PlayerWumo, TheHeadBlowMarksTheOffer) {
    HEADBUTT::PlayImpact(player);
    EXPECT_EQ(offer->hitFlag, 1);
    EXPECT_EQ(meleeStepCount("HEADBUTT"), 1);
}

// A clip's head-blow event strikes only for player1's own body: the same clip on a guard's body
// crosses the event as well, and strikes nothing.
TEST_F(PlayerWumo, AClipsHeadBlowEventStrikesOnlyForPlayer1) {
    std::vector<tools::AnimDbEntry> entries = tools::walkAnimDbEntries();
    tools::AniDescription blow = tools::standAni();
    blow.events.push_back({10.0f, ANIM_EVENT_HEAD_BLOW});
    tools::AnimDbEntry entry;
    entry.name = "headblow";
    entry.animation = tools::writeAni(blow);
    entries.push_back(entry);
    animdbtest::loadGlobal(dataRoot(), entries);
    const int32_t clip = ANIMDB_get()->count - 1;
    ANM_getSystem()->frameTime = 1.0f / 30.0f;
    chartest::BareTemplate body;
    struct Row {
        const char* owner;
        CELL_ENTITY* entity;
        uint32_t flags;
        int blows;
    };
    for (const Row& row :
         {Row{"a guard", guard(), CHARANIM_FOOTSTEP_SOUNDS, 0}, Row{"player1 without foot events", player, 0, 0},
          Row{"player1", player, CHARANIM_FOOTSTEP_SOUNDS, 1}}) {
        offer->hitFlag = 0;
        g_meleeSteps.clear();
        CHARANIM head;
        CHARMODEL_setBody(&head.model, body.instance());
        head.owner = row.entity;
        head.flags |= row.flags;
        ASSERT_EQ(ANIM_playBase(&head, clip, 0, 0.0f, 0.1333333f, 0.0f, 1.0f, 0.0f), 1);
        uint32_t crossed = 0;
        for (int frame = 0; frame < 20; ++frame) {
            head.Update(nullptr);
            crossed |= CHARMODEL_skeleton(&head.model)->events;
        }
        EXPECT_NE(crossed & ANIM_EVENT_HEAD_BLOW, 0u) << row.owner << ": the clip reaches its event";
        EXPECT_EQ(offer->hitFlag, row.blows) << row.owner;
        EXPECT_EQ(meleeStepCount("HEADBUTT"), row.blows) << row.owner;
    }
    ANIMDB_shutdown();
}

}  // namespace
