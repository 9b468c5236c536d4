// What an NPC does with its target: the aim error, the shot decision's turn and cadence, the
// grenade cooldown and launch, the melee frames, its lines through the speech table; and the
// fighting states built on them: cover offsets and poses, the mounted gun's slot, the held
// cover point, the defender that stays, and the attack's way into cover and out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../characters/anim_db_support.h"
#include "../characters/char_body_support.h"
#include "../characters/character_fixture.h"
#include "anim/anm_system.h"
#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/text/name_hash.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_model.h"
#include "game/common/target.h"
#include "game/core/call_trace.h"
#include "game/core/game_state.h"
#include "game/entities/entity_group.h"
#include "game/nav/game_clock.h"
#include "game/nav/navigation.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_board.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_combat.h"
#include "game/npc/npc_route.h"
#include "game/npc/npc_state.h"
#include "game/npc/npc_state_records.h"
#include "game/npc/speech.h"
#include "game/player/player.h"
#include "game/player/player_fixture.h"
#include "game/script/script_services.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

TEST(NpcAim, TheErrorFallsWithEachShotAndNearTheTarget) {
    struct Case {
        int32_t allowance, shots;
        float distance;
        uint32_t flags;
        float error;
    };
    const Case cases[] = {
        {10, 5, 50.0f, 0, 0.5f},           // accuracy 50: the first shot
        {10, 6, 50.0f, 0, 0.4f},           // one shot later
        {10, 9, 50.0f, 0, 0.1f},           //
        {10, 10, 50.0f, 0, 0.0f},          // the allowance reached
        {10, 5, 3.0f, 0, 0.33333334f},     // near: at most 0.33
        {10, 5, 2.0f, 0, 0.0f},            // 2 units or less: none before the floor
        {10, 10, 30.0f, 0x800000, 0.25f},  // a heavy weapon far off misses more
        {10, 10, 10.0f, 0x800000, 0.0f},   // but not near
        {0, 0, 50.0f, 0, 1.0f},            // an allowance below 1 counts as 1
        {-5, 0, 50.0f, 0, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(NPC_aimError(c.allowance, c.shots, c.distance, c.flags), c.error, 1e-5f)
            << c.allowance << " " << c.shots << " " << c.distance;
    }
}

TEST(NpcAim, TheMissRadiusLiesInItsBandAndNeverBelowTheFloorForSureShots) {
    for (float r : {0.0f, 0.25f, 0.5f, 0.999f}) {
        const float sure = NPC_missRadius(0.0f, r);
        EXPECT_GE(sure, 0.0f);
        EXPECT_LE(sure, 0.075f);
        const float wide = NPC_missRadius(0.5f, r);
        EXPECT_GE(wide, 0.4f);
        EXPECT_LE(wide, 0.5f);
    }
}

TEST(NpcThrow, ALaunchReachesOutAndANearTargetGoesStraightUp) {
    const VEC3 far = NPC_throwVelocity(8.0f, 6.0f);
    const float v = 2.0f * std::sqrt(9.81f * 10.0f);
    EXPECT_NEAR(far.x, 8.0f * 0.05f * v, 1e-4f);
    EXPECT_NEAR(far.y, 6.0f * 0.05f * v, 1e-4f);
    EXPECT_NEAR(far.z, v * 0.25f, 1e-4f);
    const VEC3 up = NPC_throwVelocity(0.005f, 0.0f);
    EXPECT_EQ(up.x, 0.0f);
    EXPECT_EQ(up.y, 0.0f);
    EXPECT_GT(up.z, 0.0f);
    EXPECT_TRUE(std::isfinite(NPC_throwVelocity(0.0f, 0.0f).z));
}

TEST(NpcMelee, EachBlowLandsOnItsTabledFrame) {
    struct Case {
        int32_t animation;
        float time;
        const char* sound;
        float frame;
    };
    const Case cases[] = {
        {158, 5.0f, "PUNCH", 9.0f},
        {158, 27.0f, "PUNCH", 26.0f},
        {160, 1.0f, "HEADBUTT", 7.0f},
        {161, 30.0f, "HEADBUTT", 7.0f},
        {162, 24.0f, "HEADBUTT", 23.0f},
        {163, 3.0f, "BULLETHITFLESH3", 6.0f},
        {163, 18.0f, "BULLETHITFLESH3", 17.0f},
        {159, 5.0f, nullptr, 0.0f},
        {400, 5.0f, nullptr, 0.0f},
    };
    for (const Case& c : cases) {
        const char* sound = "unset";
        EXPECT_EQ(NPC_meleeHitFrame(c.animation, c.time, &sound), c.frame) << c.animation << " at " << c.time;
        if (c.sound == nullptr) {
            EXPECT_EQ(sound, nullptr);
        } else {
            ASSERT_NE(sound, nullptr);
            EXPECT_STREQ(sound, c.sound);
        }
    }
}

std::vector<std::string>* g_actionCalls = nullptr;

void noteActionCall(const char* step, float) {
    if (g_actionCalls != nullptr) g_actionCalls->push_back(step);
}

const char* const kBurstGun = "[gun m60]\nclip_size 200\nclips 2\nclass mounted\n";

// Guards of the character room facing a living player1, with the game clock under the test's hand.
class NpcActions : public chartest::CharacterRoom {
protected:
    void SetUp() override {
        CharacterRoom::SetUp();
        if (HasFatalFailure()) return;
        const std::string armoury = std::string(chartest::kCharacterArmoury) + kBurstGun;
        ARMOURY::Shutdown();
        ARMOURY::LoadText(armoury.data(), armoury.size());
        NPC_initAi(nullptr, 1);
        instance_ = GAMEINST{};
        instance_.gameTime = 100.0f;
        savedInstance_ = GAME_STATE.instance;
        GAME_STATE.instance = &instance_;
        NPCS_fireSwitch = 1;
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        player_->health = 100.0f;
        g_actionCalls = &calls_;
        GAME_setCallObserver(noteActionCall);
    }
    void TearDown() override {
        GAME_setCallObserver(nullptr);
        g_actionCalls = nullptr;
        PLAYER::DestroyAll();
        GAME_STATE.instance = savedInstance_;
        CharacterRoom::TearDown();
    }

    // A guard whose target is player1, seen 10 units off, ready to fire now.
    CHARACTER* shooter(const char* name) {
        CHARACTER* c = guard(name);
        EXPECT_NE(c, nullptr);
        c->inventory.Select(0, NAMEHASH_fromString("beretta"));
        NPCTARGET_setPoint(&c->brain, VEC3{11.0f, 0.0f, 1.0f}, 5, 100.0f);
        c->brain.target.flags = NPC_TARGET_PLAYER;  // a character target standing at the point
        c->brain.perception.player1EverSeen = true;
        c->brain.shots.shotTimer = -1.0f;
        return c;
    }
    // One game step of dt: the clock, the board's frame and the NPC's shot timer.
    void step(CHARACTER* c, float dt) {
        instance_.gameTime += dt;
        NPC_stepBoard(dt);
        if (c != nullptr && c->brain.shots.shotTimer >= 0.0f) c->brain.shots.shotTimer -= dt;
    }
    int count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls_) n += c == call;
        return n;
    }

    GAMEINST instance_{};
    GAMEINST* savedInstance_ = nullptr;
    PLAYER* player_ = nullptr;
    std::vector<std::string> calls_;
};

TEST_F(NpcActions, OnlyOneNpcTakesItsShotDecisionInAFrame) {
    CHARACTER* a = shooter("guard1");
    CHARACTER* b = shooter("guard2");
    for (int frame = 0; frame < 12; ++frame) {
        step(nullptr, 0.05f);
        const int ra = NPC_tryShoot(&a->brain);
        const int rb = NPC_tryShoot(&b->brain);
        EXPECT_FALSE(ra != NPC_SHOT_NOT_NOW && rb != NPC_SHOT_NOT_NOW) << "frame " << frame;
        EXPECT_TRUE(ra == NPC_SHOT_FIRE || ra == NPC_SHOT_NOT_NOW);
    }
}

TEST_F(NpcActions, WithoutAGunOrWithAnEmptyClipItSaysSoAndADeadPlayerIsNotShot) {
    CHARACTER* c = shooter("guard1");
    const auto decide = [&] {
        int answer = NPC_SHOT_NOT_NOW;
        for (int i = 0; i < 4 && answer == NPC_SHOT_NOT_NOW; ++i) {
            step(nullptr, 0.05f);
            answer = NPC_tryShoot(&c->brain);
        }
        return answer;
    };
    EXPECT_EQ(decide(), NPC_SHOT_FIRE);
    GunInstance* gun = WEAPON::AsGun(c->inventory.InHand(0));
    ASSERT_NE(gun, nullptr);
    gun->clip = 0;
    EXPECT_EQ(decide(), NPC_SHOT_PRIME);
    NPC_primeWeapon(&c->brain);
    EXPECT_EQ(gun->reserve, 60);
    gun->clip = 5;
    gun->reloadTimer = 0.0f;
    player_->health = 0.0f;
    EXPECT_EQ(decide(), NPC_SHOT_PLAYER_DEAD);
    player_->health = 100.0f;
    NPCS_fireSwitch = 0;
    EXPECT_EQ(decide(), NPC_SHOT_NOT_NOW);
    NPCS_fireSwitch = 1;
    // Its first weapon, drawn in hand 1 by the placement, still fires with hand 0 empty; with
    // both hands empty it has no gun.
    c->inventory.Holster(0);
    ASSERT_NE(WEAPON::AsGun(c->inventory.InHand(1)), nullptr);
    EXPECT_EQ(decide(), NPC_SHOT_FIRE);
    c->inventory.Holster(1);
    EXPECT_EQ(decide(), NPC_SHOT_NO_GUN);
}

// A guard fires only at what he has seen: not at a bare point (a noise, a friend's alarm, a
// script's place) and not at a player1 no look of his has seen yet, however he learnt of him.
TEST_F(NpcActions, ItFiresOnlyAtAPlayer1ItHasSeen) {
    const struct {
        const char* what;
        uint32_t targetFlags;
        bool hitByPlayer1;
        bool seen;
        int answer;
    } cases[] = {
        {"a point heard", NPC_TARGET_POINT, false, true, NPC_SHOT_NOT_NOW},
        {"player1, never seen", NPC_TARGET_PLAYER, false, false, NPC_SHOT_NOT_NOW},
        {"player1's hit, never seen", 0, true, false, NPC_SHOT_NOT_NOW},
        {"player1, seen", NPC_TARGET_PLAYER, false, true, NPC_SHOT_FIRE},
        {"player1's hit, seen", 0, true, true, NPC_SHOT_FIRE},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        CHARACTER* c = shooter(k.what);
        ASSERT_NE(c, nullptr);
        c->brain.target.flags = k.targetFlags;
        if (k.hitByPlayer1) c->brain.target.nameId = player_->nameId;
        c->brain.perception.player1EverSeen = k.seen;
        int answer = NPC_SHOT_NOT_NOW;
        for (int i = 0; i < 12 && answer == NPC_SHOT_NOT_NOW; ++i) {
            step(nullptr, 0.05f);
            answer = NPC_tryShoot(&c->brain);
        }
        EXPECT_EQ(answer, k.answer);
    }
}

TEST_F(NpcActions, AClassEightGunFiresTwentyShotBurstsWithPauses) {
    CHARACTER* c = shooter("guard1");
    const uint32_t m60 = NAMEHASH_fromString("m60");
    ASSERT_EQ(c->inventory.AddWeapon(-1, m60, 2, 0, nullptr), 1);
    c->inventory.Select(0, m60);
    GunInstance* gun = WEAPON::AsGun(c->inventory.InHand(0));
    ASSERT_NE(gun, nullptr);
    gun->clip = 200;
    c->brain.shots.shotCount = 1;
    std::vector<float> shots;
    for (int frame = 0; frame < 300; ++frame) {  // 0.05 s frames: 15 s
        step(c, 0.05f);
        gun->clip = 200;
        gun->reloadTimer = 0.0f;
        if (NPC_tryShoot(&c->brain) == NPC_SHOT_FIRE) {
            NPC_fireAt(&c->brain);
            c->brain.shots.lastShotTime = instance_.gameTime;  // no jitter: the cadence alone
            shots.push_back(instance_.gameTime);
        }
    }
    ASSERT_GE(shots.size(), 42u);
    int longGaps = 0;
    int run = 1;
    for (size_t i = 1; i < shots.size(); ++i) {
        const float gap = shots[i] - shots[i - 1];
        EXPECT_GE(gap, 0.15f - 1e-3f);
        if (gap >= 1.2f - 1e-3f) {
            ++longGaps;
            EXPECT_EQ(run, 21) << "a burst ends after its 21st shot counts past twenty";
            run = 1;
        } else {
            EXPECT_LT(gap, 0.25f);
            ++run;
        }
    }
    EXPECT_GE(longGaps, 2);
}

TEST_F(NpcActions, ShotsCountTowardsTheAllowanceAndTheMissStaysOnItsCircle) {
    CHARACTER* c = shooter("guard1");
    c->brain.target.secondPosition[0] = 11.0f, c->brain.target.secondPosition[2] = 1.0f;
    const int32_t allowance = NPC_aiConstants()->shotAllowance;
    c->brain.shots.shotCount = allowance;  // sure shots: the floor of 0.075
    for (float r : {0.0f, 0.5f, 0.99f}) {
        const VEC3 aim = NPC_aimPoint(&c->brain, r);
        const float off =
            std::sqrt((aim.x - 11.0f) * (aim.x - 11.0f) + aim.y * aim.y + (aim.z - 1.0f) * (aim.z - 1.0f));
        EXPECT_LE(off, 0.075f + 1e-5f);
        const VEC3 me = CHAR_position(c);
        const float along = (aim.x - 11.0f) * (11.0f - me.x) - aim.y * me.y + (aim.z - 1.0f) * (1.0f - me.z);
        EXPECT_NEAR(along, 0.0f, 1e-4f) << "the miss lies across the line of fire";
    }
    c->brain.shots.shotCount = allowance - 1;
    NPC_fireAt(&c->brain);
    EXPECT_EQ(c->brain.shots.shotCount, allowance);
    NPC_fireAt(&c->brain);
    EXPECT_EQ(c->brain.shots.shotCount, allowance) << "never past the allowance";
    EXPECT_EQ(c->brain.shots.totalShots, 2);
    EXPECT_EQ(c->brain.shots.shotTimer, -1.0f);
    EXPECT_EQ(count("NPC shot guard1"), 2);
}

// An aimed shot takes one number for its miss and for the jitter of its time, before anything
// the shot itself draws.
TEST_F(NpcActions, AnAimedShotTimesItselfWithTheNumberOfItsAim) {
    CHARACTER* c = shooter("guard1");
    for (const uint32_t seed : {77u, 1234u, 9u}) {
        RAND_seed(seed);
        const float first = RAND_nextUnit();
        RAND_seed(seed);
        const float now = GAMECLOCK_now();
        NPC_fireAt(&c->brain);
        EXPECT_NEAR(c->brain.shots.lastShotTime, now + (2.0f * first - 1.0f) * 0.15f, 1e-5f) << "seed " << seed;
    }
}

TEST_F(NpcActions, AThrowBlocksEveryNpcsThrowsForSevenSeconds) {
    CHARACTER* a = shooter("guard1");
    CHARACTER* b = shooter("guard2");
    for (CHARACTER* c : {a, b}) {
        ASSERT_EQ(c->inventory.AddWeapon(-1, NAMEHASH_fromString("grenade"), 2, 0, nullptr), 1);
        c->characterFlags |= CHARACTER_FLAG_EXTRA_THROWABLE;
    }
    ASSERT_EQ(NPC_canThrow(&a->brain), 1);
    ASSERT_EQ(NPC_canThrow(&b->brain), 1);
    a->brain.aiFlags |= NPC_AI_THROW_PENDING;
    NPC_updateThrow(&a->brain);  // no skeleton: the throw's frame has passed
    EXPECT_EQ(count("NPC throw"), 1);
    EXPECT_EQ(a->brain.aiFlags & NPC_AI_THROW_PENDING, 0u);
    EXPECT_EQ(NPC_canThrow(&b->brain), 0);
    for (int i = 0; i < 69; ++i) step(nullptr, 0.1f);
    EXPECT_EQ(NPC_canThrow(&b->brain), 0) << "6.9 s";
    step(nullptr, 0.11f);
    EXPECT_EQ(NPC_canThrow(&b->brain), 1);
    b->brain.perception.seenBits |= NPC_SEES_ENEMY;
    EXPECT_EQ(NPC_canThrow(&b->brain), 0) << "not while an enemy is in sight";
}

TEST_F(NpcActions, AHitMakesTheShooterThePointToLookAtAndPlayersShotsNamePlayer1) {
    CHARACTER* c = guard("guard1");
    NPC_alertOnHit(&c->brain, VEC3{4.0f, 3.0f, 0.0f}, nullptr);
    EXPECT_EQ(c->brain.target.age, 0.0f);
    EXPECT_EQ(c->brain.target.priority, 5);
    EXPECT_EQ(c->brain.target.flags, NPC_TARGET_PLAYER);
    EXPECT_EQ(c->brain.target.nameId, player_->nameId);
    EXPECT_NEAR(c->brain.target.distanceSquared, 9.0f + 9.0f, 1e-3f);
    CHARACTER* other = guard("guard2");
    NPC_alertOnHit(&c->brain, VEC3{1.0f, 5.0f, 0.0f}, other);
    EXPECT_EQ(c->brain.target.flags, 0u);
    EXPECT_EQ(c->brain.target.nameId, other->nameId);
    c->brain.aiFlags |= NPC_AI_SCRIPTED_TARGET;
    NPC_alertOnHit(&c->brain, VEC3{9.0f, 9.0f, 0.0f}, nullptr);
    EXPECT_EQ(c->brain.target.position[0], 1.0f) << "a scripted target is kept";
}

// Closed in, the charge keeps the NPC where it closed whatever its clips' root motion does;
// once the target is far again it walks freely.
TEST_F(NpcActions, AChargingNpcIsHeldWhereItClosedUntilTheTargetDrawsAway) {
    struct Case {
        const char* name;
        float targetX;  // the guard stands at x 1
        bool held;
    };
    const Case cases[] = {{"guard1", 2.2f, true}, {"guard2", 11.0f, true}, {"guard3", 31.0f, false}};
    for (const Case& k : cases) {
        CHARACTER* c = guard(k.name);
        ASSERT_NE(c, nullptr);
        c->brain.aiFlags |= NPC_AI_SCRIPTED_TARGET;
        const VEC3 start = CHAR_position(c);
        NPC_CHARGE charge{};
        NPCTARGET_setPoint(&c->brain, VEC3{2.2f, 0.0f, 0.0f}, 5, 100.0f);
        EXPECT_EQ(NPC_charge(&c->brain, &charge, 1, 0.05f), 1);
        ASSERT_EQ(charge.mode, 2);
        NPCTARGET_setPoint(&c->brain, VEC3{k.targetX, 0.0f, 0.0f}, 5, 100.0f);
        // What a strike's root motion would do between two brain steps.
        CHAR_setPosition(c, start.x + 0.4f, start.y + 0.3f, start.z);
        NPC_charge(&c->brain, &charge, 1, 0.05f);
        const VEC3 at = CHAR_position(c);
        EXPECT_EQ(charge.mode, k.held ? 2 : 0) << k.targetX;
        EXPECT_NEAR(at.x, k.held ? start.x : start.x + 0.4f, 1e-4f) << k.targetX;
        EXPECT_NEAR(at.y, k.held ? start.y : start.y + 0.3f, 1e-4f) << k.targetX;
    }
}

// A blow turns the striker's body along its bearing to player1, so that the swing goes out at him.
TEST_F(NpcActions, AStrikerTurnsTowardsPlayer1) {
    struct Case {
        float x, y;  // player1 from the guard at (1, 0)
    };
    const Case cases[] = {{0.6f, 0.8f}, {-1.0f, 0.0f}, {0.0f, -0.9f}, {-0.5f, 0.5f}};
    int n = 0;
    for (const Case& k : cases) {
        CHARACTER* c = guard(("striker" + std::to_string(n++)).c_str());
        ASSERT_NE(c->animation, nullptr);
        const VEC3 me = CHAR_position(c);
        NPC_alertOnHit(&c->brain, VEC3{me.x + k.x, me.y + k.y, me.z}, nullptr);
        c->brain.target.distanceSquared = k.x * k.x + k.y * k.y;  // within reach on the ground
        player_->health = 100.0f;
        ASSERT_EQ(NPC_melee(&c->brain), 1) << k.x << " " << k.y;
        EXPECT_NEAR(c->animation->orientation[2], TARGET::HeadingFromVector(k.x, k.y), 1e-3f) << k.x << " " << k.y;
    }
}

TEST_F(NpcActions, LinesComeFromTheSpeechTableByTheVoiceOfTheNpc) {
    SPEECH_TABLE* table = SPEECH_table();
    SPEECH_free(table);
    const std::string text = "[event seeenemy]\nvoice_a x a1\nvoice_a x a2\n";
    SPEECH_parse(table, text.data(), text.size(), "test.txt");
    static int fakeBank;
    for (int32_t i = 0; i < table->lineCount; ++i) table->lines[i].bank = reinterpret_cast<SOUND_BANK*>(&fakeBank);
    table->gapLength = 3.0f;
    table->gapTimer = 0.0f;
    table->repeatTimer = 0.0f;
    CHARACTER* c = guard("guard1");
    EXPECT_EQ(NPC_speak(&c->brain, NPC_LINE_SEE_ENEMY), 1);
    EXPECT_EQ(table->lastSpeaker, NAMEHASH_fromString("voice_a"));
    EXPECT_EQ(NPC_speak(&c->brain, NPC_LINE_SEE_ENEMY), 0) << "the gap runs";
    SPEECH_updateTimers(3.5f, table);
    EXPECT_EQ(NPC_speak(&c->brain, NPC_LINE_HEAR_NOISE), 0) << "a kind without lines";
    c->characterFlags |= 0x20;
    EXPECT_EQ(NPC_speak(&c->brain, NPC_LINE_SEE_ENEMY), 0) << "a silent character";
    EXPECT_EQ(count("NPC_speak 5"), 3);
    SPEECH_free(table);
}

TEST(NpcCover, OffsetsAlongCoverSnapToTheEdgesAndSmallChangesAreIgnored) {
    struct Case {
        bool low;
        float old, r, expected;
    };
    const Case cases[] = {
        {true, 0.0f, 0.5f, 0.0f},    // the middle of 2 units: no change from 0
        {true, 0.0f, 0.8f, 0.6f},    // 0.6 lies within the snap band
        {true, 0.0f, 0.95f, 1.0f},   // beyond 0.8: the edge
        {true, 0.0f, 0.02f, -1.0f},  //
        {true, 0.6f, 0.75f, 0.6f},   // 0.5 is no more than 0.5 away: kept
        {false, 0.0f, 0.6f, 1.0f},   // high cover: the nearer edge
        {false, 0.0f, 0.4f, -1.0f},  //
        {false, 1.0f, 0.9f, 1.0f},
    };
    for (const Case& c : cases) {
        const float v = NPCCOVER_pickOffset(2.0f, c.low, c.old, c.r);
        EXPECT_NEAR(v, c.expected, 1e-5f) << c.low << " " << c.old << " " << c.r;
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(NpcCover, AMountedGunKeepsToItsRangeEitherSideOfItsRest) {
    for (float yaw : {0.0f, 135.0f, -135.0f, 225.0f, -225.0f, 360.0f, 495.0f}) {
        EXPECT_TRUE(NPCCOVER_gunInRange(yaw)) << yaw;
    }
    for (float yaw : {136.0f, -136.0f, 180.0f, 200.0f, -200.0f, 540.0f}) {
        EXPECT_FALSE(NPCCOVER_gunInRange(yaw)) << yaw;
    }
}

// A manned gun's barrel follows the aim up to 45 degrees either side of its rest and is held
// there; its model is its mount's matrix turned about the vertical by minus the held turn, in
// place (the translation stays).
TEST(NpcCover, AMountedGunsModelTurnsWithItsAimHeldToFortyFiveDegrees) {
    // A mount facing along y (yaw 90) at (4, 5, 6).
    const float mount[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    struct Case {
        float turn, held;
    };
    const Case cases[] = {{0.0f, 0.0f},   {30.0f, 30.0f},   {-30.0f, -30.0f}, {45.0f, 45.0f},
                          {80.0f, 45.0f}, {-80.0f, -45.0f}, {350.0f, -10.0f}, {-340.0f, 20.0f}};
    for (const Case& c : cases) {
        MATRIX model{};
        EXPECT_NEAR(NPCCOVER_aimMountedGun(mount, c.turn, &model), c.held, 1e-4f) << c.turn;
        // The forward row turns by minus the held turn from the mount's 90 degrees.
        const float yaw = std::atan2(model.m[0][1], model.m[0][0]) * 57.29578f;
        EXPECT_NEAR(yaw, 90.0f - c.held, 1e-3f) << c.turn;
        EXPECT_NEAR(model.m[2][2], 1.0f, 1e-6f) << "the vertical stays vertical";
        EXPECT_FLOAT_EQ(model.m[3][0], 4.0f);
        EXPECT_FLOAT_EQ(model.m[3][1], 5.0f);
        EXPECT_FLOAT_EQ(model.m[3][2], 6.0f);
    }
}

// The gunner's body follows the gun over the frames of its animation: a turn held at 45 degrees
// either side sits on the first or last frame and does not fire; the middle of the swing is the
// middle frame; an animation missing from the database counts one frame.
TEST(NpcCover, TheGunnersBodyIsHeldAtTheFrameOfTheGunsTurn) {
    const float mount[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Case {
        float turn;
        float frame;  // of 31
        bool atClamp;
    };
    const Case cases[] = {{-60.0f, 0.0f, true}, {-45.0f, 0.0f, true}, {0.0f, 15.0f, false}, {45.0f, 30.0f, true}};
    for (const Case& c : cases) {
        MATRIX model{};
        const float held = NPCCOVER_aimMountedGun(mount, c.turn, &model);
        EXPECT_FLOAT_EQ(NPCCOVER_gunnerFrame(held, 31.0f), c.frame) << c.turn;
        EXPECT_EQ(std::fabs(held) >= 45.0f, c.atClamp) << c.turn;
        EXPECT_FLOAT_EQ(NPCCOVER_gunnerFrame(held, 1.0f), 0.0f) << c.turn;
    }
}

// A rider copies the whole matrix of what it rides: on a level carrier it faces the heading as a
// character standing on the ground would; on a tilted one it keeps the carrier's tilt (the up
// row is the carrier's), turned about it; it sits at the seat, wherever the carrier's origin is.
TEST(NpcAttach, ARiderCopiesTheWholeMatrixOfWhatItRidesTurnedToItsHeading) {
    constexpr float kRad = 0.017453292f;
    const VEC3 seat{7.0f, -2.0f, 1.5f};
    for (const float carrierHeading : {0.0f, 30.0f, 200.0f}) {
        for (const float heading : {0.0f, 90.0f, 135.0f, 300.0f}) {
            MATRIX level{};
            MAT_fromEuler(&level, 0.0f, 0.0f, -carrierHeading * kRad);
            level.m[3][0] = 100.0f;  // the carrier's own origin is not the seat
            MATRIX rider{};
            NPCATTACH_riderMatrix(level, heading, seat, &rider);
            MATRIX standing{};
            MAT_fromEuler(&standing, 0.0f, 0.0f, -heading * kRad);
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(rider.m[r][c], standing.m[r][c], 1e-5f)
                        << carrierHeading << " " << heading << " [" << r << "][" << c << "]";
                }
            }
            EXPECT_FLOAT_EQ(rider.m[3][0], seat.x);
            EXPECT_FLOAT_EQ(rider.m[3][1], seat.y);
            EXPECT_FLOAT_EQ(rider.m[3][2], seat.z);

            MATRIX tilted{};
            MAT_fromEuler(&tilted, 20.0f * kRad, -10.0f * kRad, -carrierHeading * kRad);
            NPCATTACH_riderMatrix(tilted, heading, seat, &rider);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(rider.m[2][c], tilted.m[2][c], 1e-6f) << "the carrier's up row, column " << c;
            }
            EXPECT_GT(std::fabs(rider.m[0][2]) + std::fabs(rider.m[1][2]), 0.1f) << "the tilt is not levelled";
        }
    }
}

TEST(NpcCover, PosesFollowTheCoverFlagsAndTheLeanSide) {
    EXPECT_EQ(NPCCOVER_poseCode(NAVCOVER_OVER | NAVCOVER_KNEEL_LEFT, true), 0u);
    EXPECT_EQ(NPCCOVER_poseCode(NAVCOVER_KNEEL_LEFT | NAVCOVER_KNEEL_RIGHT, true), 5u);
    EXPECT_EQ(NPCCOVER_poseCode(NAVCOVER_KNEEL_LEFT | NAVCOVER_KNEEL_RIGHT, false), 9u);
    EXPECT_EQ(NPCCOVER_poseCode(NAVCOVER_KNEEL_RIGHT, true), 9u);
    EXPECT_EQ(NPCCOVER_poseCode(NAVCOVER_STAND_LEFT, false), 6u);
    EXPECT_EQ(NPCCOVER_poseCode(NAVCOVER_STAND_LEFT | NAVCOVER_STAND_RIGHT, false), 10u);
    EXPECT_EQ(NPCCOVER_poseCode(0, true), 0u);
}

class NpcCombat : public NpcActions {
protected:
    void SetUp() override {
        NpcActions::SetUp();
        if (HasFatalFailure()) return;
        NAVNODE::Init();
    }
    void TearDown() override {
        NAVNODE::Shutdown();
        NpcActions::TearDown();
    }
    // A cover node of the set "post" at (x, y), protecting against headings inside its window.
    static NAVNODE* coverAt(const char* name, float x, float y, float angle, uint32_t flags) {
        return navNode(name, "post", x, y, {}, flags, angle);
    }
    // A node of a set at (x, y) linked to nodes by name (ResolveLinks joins them), with a cover
    // record when it has cover flags.
    static NAVNODE* navNode(const char* name, const char* set, float x, float y, const std::vector<std::string>& links,
                            uint32_t coverFlags = 0, float angle = 0.0f) {
        NAVNODE_SECTION record{};
        std::snprintf(record.name, sizeof record.name, "%s", name);
        std::snprintf(record.set, sizeof record.set, "%s", set);
        record.position = NAV_POSITION{x, y, 0.0f, 0.0f};
        for (size_t i = 0; i < links.size() && i < NAVNODE_LINKS; ++i) {
            std::snprintf(record.links[i], sizeof record.links[i], "%s", links[i].c_str());
        }
        record.coverAngle = angle;
        record.coverRangeMinus = -90.0f;
        record.coverRangePlus = 90.0f;
        record.coverStand = (coverFlags & NAVCOVER_STAND) != 0;
        record.coverKneelLeft = (coverFlags & NAVCOVER_KNEEL_LEFT) != 0;
        record.coverKneelRight = (coverFlags & NAVCOVER_KNEEL_RIGHT) != 0;
        record.coverOver = (coverFlags & NAVCOVER_OVER) != 0;
        record.fixedGun = (coverFlags & NAVCOVER_FIXED_GUN) != 0;
        NAVNODE* node = NAVNODE::Allocate();
        EXPECT_NE(node, nullptr);
        NAVNODE::Add(node, &record);
        return node;
    }
    std::vector<int> modes(const char* name, const char* kind) const {
        std::vector<int> out;
        const std::string prefix = std::string("NPC ") + name + " " + kind + " mode ";
        for (const std::string& c : calls_) {
            if (c.rfind(prefix, 0) == 0) out.push_back(std::stoi(c.substr(prefix.size())));
        }
        return out;
    }
};

TEST_F(NpcCombat, AnAttackWithoutParametersStartsInModeOneAndHoldsNothingButItsLeanSide) {
    CHARACTER* c = guard("guard1");
    NpcAttackState attack(c);
    attack.Enter(nullptr);
    EXPECT_EQ(attack.mode, 1);
    EXPECT_EQ(attack.flags & ~NPC_ATTACK_LEAN, 0u);
    EXPECT_EQ(attack.cover, nullptr);
    bool sides[2] = {false, false};
    for (int i = 0; i < 64; ++i) {
        attack.Enter(nullptr);
        sides[(attack.flags & NPC_ATTACK_LEAN) != 0] = true;
    }
    EXPECT_TRUE(sides[0] && sides[1]) << "the lean side is drawn at random";
}

TEST_F(NpcCombat, TheMountedGunTakesOnlyAnEmptySlot) {
    const std::string armoury =
        std::string(chartest::kCharacterArmoury) + "[gun M60]\nclip_size 50\nclips 2\nclass heavy\n";
    ARMOURY::Shutdown();
    ARMOURY::LoadText(armoury.data(), armoury.size());
    CHARACTER* c = guard("guard1");
    for (const char* name : {"dudgun", "mossberg", "BKNIFE", "grenade", "molotov"}) {
        c->inventory.AddWeapon(-1, NAMEHASH_fromString(name), 1, 0, nullptr);
    }
    int held = 0;
    for (int32_t i = 0; i < INVENTORY_SLOTS; ++i) held += c->inventory.weapons[i] != nullptr;
    ASSERT_EQ(held, INVENTORY_SLOTS);
    EXPECT_EQ(NPCCOVER_takeMountedGun(c), 0);
    EXPECT_EQ(c->inventory.GetWeapon(NAMEHASH_fromString("M60")), nullptr);
    c->inventory.RemoveWeapon(NAMEHASH_fromString("mossberg"));
    EXPECT_EQ(NPCCOVER_takeMountedGun(c), 1);
    EXPECT_NE(c->inventory.GetWeapon(NAMEHASH_fromString("M60")), nullptr);
}

TEST_F(NpcCombat, ACoverPointFreedByExitIsFreeAtOnce) {
    NAVNODE* node = coverAt("n1", 5.0f, 0.0f, 0.0f, NAVCOVER_KNEEL_LEFT);
    CHARACTER* c = guard("guard1");
    NpcAttackState attack(c);
    NPC_COMBAT_RECORD record{NAMEHASH_fromString("post"), NAMEHASH_fromString("n1"), -1, 0};
    attack.Enter(&record);
    EXPECT_EQ(attack.mode, 3);
    ASSERT_EQ(attack.cover, node);
    EXPECT_EQ(NAVNODE::IsCoverTaken(node), 1);
    attack.Exit();
    EXPECT_EQ(NAVNODE::IsCoverTaken(node), 0);
}

TEST_F(NpcCombat, ADefenderThatStaysHoldsUntilItsLookAtStarts) {
    coverAt("n1", 5.0f, 0.0f, 0.0f, NAVCOVER_KNEEL_LEFT);
    CHARACTER* c = guard("guard1");
    ASSERT_NE(c->animation, nullptr);
    NpcDefendState defend(c);
    NPC_COMBAT_RECORD record{NAMEHASH_fromString("post"), 0, -1, NPC_DEFEND_STAY};
    defend.Enter(&record);
    const VEC3 start = CHAR_position(c);
    for (int i = 0; i < 10; ++i) defend.Update(0.1f, &record);
    EXPECT_EQ(defend.mode, 2);
    EXPECT_EQ(CHAR_position(c).x, start.x);
    c->animation->lookWeight = 1.0f;
    c->animation->flags |= CHARANIM_LOOK_TARGET;
    defend.Update(0.1f, &record);
    EXPECT_EQ(defend.mode, 4) << "a look-at that starts sends it to look for cover";
}

TEST_F(NpcCombat, TheAttackSeeksCoverGoesThereFiresABurstAndStaysAtCover) {
    // The cover faces the threat's heading to it, so that it protects against the threat.
    const float facing = NAV_headingFrom(NAV_POSITION{11.0f, 0.0f, 0.0f, 0.0f}, NAV_POSITION{1.0f, 0.0f, 0.0f, 0.0f});
    coverAt("n1", 1.0f, 0.0f, facing, NAVCOVER_KNEEL_LEFT | NAVCOVER_KNEEL_RIGHT);
    CHARACTER* c = shooter("guard1");
    c->burstSize = 2.0f;
    c->shotInterval = 0.0f;
    c->group = ENTITY_GROUP_LINK{};
    NpcAttackState attack(c);
    NPC_COMBAT_RECORD record{NAMEHASH_fromString("post"), 0, -1, 0};
    attack.Enter(&record);
    for (int frame = 0; frame < 60; ++frame) {
        step(c, 0.1f);
        NPCTARGET_setPoint(&c->brain, VEC3{11.0f, 0.0f, 0.0f}, 5, 100.0f);
        c->brain.target.flags = NPC_TARGET_PLAYER;  // a character target standing at the point
        c->brain.aiFlags &= ~NPC_AI_WAIT_ANIMATION;
        attack.Update(0.1f, &record);
    }
    const std::vector<int> trace = modes("guard1", "attack");
    const std::vector<int> wanted = {1, 2, 3, 4, 7, 4};
    ASSERT_GE(trace.size(), wanted.size());
    EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), trace.begin())) << ::testing::PrintToString(trace);
}

// One step of a fighting state set up in a mode: the threat at (11, 0) as a character target
// of that age (no target at all with age 99999), and what the step leaves.
struct CombatCase {
    const char* what;
    bool defend;
    int32_t mode;
    uint32_t flags;
    float timeInMode;
    float targetAge;
    uint32_t targetFlags;
    uint32_t seenBits;
    int32_t living;
    bool onGun;  // the held point is a gun's, else kneeling cover facing the threat
    bool secondCover;
    int32_t wantMode;
    int32_t wantLine;  // -1: no cover line said
};

TEST_F(NpcCombat, EachCombatModeLeavesByItsOwnRules) {
    const float facing = NAV_headingFrom(NAV_POSITION{11.0f, 0.0f, 0.0f, 0.0f}, NAV_POSITION{1.0f, 0.0f, 0.0f, 0.0f});
    constexpr float kNone = NPC_NO_TARGET_AGE;
    const CombatCase cases[] = {
        {"attack: lost for 3 s with company, ducks and says so", false, 4, 0, 0.0f, 3.5f, NPC_TARGET_PLAYER,
         NPC_SEES_PLAYER, 2, false, false, 6, NPC_LINE_COVER_LOST},
        {"attack: lost alone, ducks without a word", false, 4, 0, 0.0f, 3.5f, NPC_TARGET_PLAYER, NPC_SEES_PLAYER, 1,
         false, false, 6, -1},
        {"attack: look-at seen and free cover, sets out and tells the group", false, 4, NPC_ATTACK_LOOK_SEEN, 0.0f,
         0.0f, NPC_TARGET_PLAYER, 0, 2, false, true, 2, NPC_LINE_COVER_MOVE},
        {"attack: look-at seen but no other cover, stays", false, 4, NPC_ATTACK_LOOK_SEEN, 0.0f, 0.0f,
         NPC_TARGET_PLAYER, 0, 2, false, false, 4, -1},
        {"attack: only a point, after 2 s ducks", false, 4, 0, 2.5f, 0.0f, NPC_TARGET_POINT, 0, 1, false, false, 6, -1},
        {"attack: burst over, back at the cover", false, 7, 0, 0.0f, kNone, 0, 0, 1, false, false, 4, -1},
        {"attack: burst over on wide cover, back to strafing", false, 7, NPC_ATTACK_WIDE, 0.0f, kNone, 0, 0, 1, false,
         false, 5, -1},
        {"attack: ducked a quarter second, another cover found", false, 6, 0, 0.3f, 0.0f, NPC_TARGET_PLAYER, 0, 1,
         false, true, 2, -1},
        {"attack: ducked with a fresh look-at, looks at once", false, 6, NPC_ATTACK_LOOK_FRESH, 0.0f, 0.0f,
         NPC_TARGET_PLAYER, 0, 1, false, true, 2, -1},
        {"attack: ducked and seen by player1, comes out after 0.5 s", false, 6, 0, 0.6f, 0.0f, NPC_TARGET_PLAYER,
         NPC_SEES_PLAYER, 1, false, true, 4, -1},
        {"attack: ducked 3 s without a target, comes out", false, 6, 0, 3.1f, kNone, 0, 0, 1, false, false, 4, -1},
        {"attack: at a gun's point with the threat in front, mans it again", false, 8, 0, 0.0f, 0.0f, NPC_TARGET_PLAYER,
         0, 1, true, false, 11, -1},
        {"attack: at a fixed point, look-at seen and free cover, sets out", false, 8, NPC_ATTACK_LOOK_SEEN, 0.0f, 0.0f,
         NPC_TARGET_PLAYER, 0, 1, true, true, 2, -1},
        {"defend: in cover, lost for 3 s with company, waits and says so", true, 6, 0, 0.0f, 3.5f, NPC_TARGET_PLAYER,
         NPC_SEES_ENEMY, 2, false, false, 7, NPC_LINE_COVER_LOST},
        {"defend: waiting, an armed gang NPC seeing player1 comes out after 0.5 s", true, 7, 0, 0.6f, 0.0f,
         NPC_TARGET_PLAYER, NPC_SEES_PLAYER, 1, false, false, 6, -1},
        {"defend: waiting and seeing nobody, stays until 4 s", true, 7, 0, 0.6f, 0.0f, NPC_TARGET_PLAYER, 0, 1, false,
         false, 7, -1},
        {"defend: waiting 4 s, comes out", true, 7, 0, 4.1f, 0.0f, NPC_TARGET_PLAYER, 0, 1, false, false, 6, -1},
        {"defend: the burst ends at a point-only target", true, 8, 0, 0.0f, 0.0f, NPC_TARGET_POINT, 0, 1, false, false,
         6, -1},
        {"defend: look-at just started, looks for cover facing", true, 6, NPC_DEFEND_LOOK_STARTED, 0.0f, 0.0f,
         NPC_TARGET_PLAYER, 0, 1, false, false, 4, -1},
    };
    for (const CombatCase& k : cases) {
        SCOPED_TRACE(k.what);
        NAVNODE::Shutdown();
        NAVNODE::Init();
        NAVNODE* point =
            coverAt("held", 1.0f, 0.0f, facing,
                    k.onGun ? (NAVCOVER_STAND | NAVCOVER_FIXED_GUN) : (NAVCOVER_KNEEL_LEFT | NAVCOVER_KNEEL_RIGHT));
        NAVNODE* other = k.secondCover ? coverAt("other", 1.0f, 4.0f, facing, NAVCOVER_KNEEL_LEFT) : nullptr;
        CHARACTER* c = guard("fighter");
        ASSERT_NE(c, nullptr);
        c->inventory.Select(0, NAMEHASH_fromString("beretta"));
        CHAR_setPosition(c, 1.0f, 0.0f, 0.0f);
        c->brain.shots.shotTimer = 100.0f;  // no shot is due: the mode's own exits decide
        c->brain.livingGroupMembers = k.living;
        c->brain.perception.seenBits = k.seenBits;
        c->brain.perception.player1DistanceSquared = 1.0e6f;
        const uint32_t group = NAMEHASH_fromString("post");
        NpcAttackState attack(c);
        NpcDefendState defend(c);
        NpcCombatState& state = k.defend ? static_cast<NpcCombatState&>(defend) : attack;
        NPC_COMBAT_RECORD record{group, 0, -1, 0};
        state.Enter(&record);
        state.group = group;
        state.cover = point;
        NAVNODE::ClaimCover(point);
        state.mode = k.mode;
        state.flags = (state.flags & (NPC_ATTACK_LEAN | NPC_DEFEND_SIDE)) | k.flags;
        state.timeInMode = k.timeInMode;
        if (k.targetAge < kNone) {
            NPCTARGET_setPoint(&c->brain, VEC3{11.0f, 0.0f, 0.0f}, 5, 100.0f);
            c->brain.target.flags = k.targetFlags;
            c->brain.target.age = k.targetAge;
        } else {
            c->brain.target.age = kNone;
        }
        calls_.clear();
        step(nullptr, 0.01f);
        state.Update(0.0f, &record);
        EXPECT_EQ(state.mode, k.wantMode);
        const bool said12 = count("NPC_speak 12") > 0, said13 = count("NPC_speak 13") > 0;
        EXPECT_EQ(said12, k.wantLine == NPC_LINE_COVER_LOST);
        EXPECT_EQ(said13, k.wantLine == NPC_LINE_COVER_MOVE);
        if (k.mode == 6 && k.wantMode == 2 && !k.defend) {
            EXPECT_EQ(state.cover, other) << "the new point is taken, the old one kept from it for a frame";
            step(nullptr, 0.01f);
            state.Update(0.01f, &record);
            EXPECT_EQ(state.mode, 3);
            EXPECT_EQ(state.cover, other) << "mode 2 lets the held point go and finds the new one again";
        }
        state.Exit();
    }
}

// Every step that turns a fighting NPC towards its target turns its heading, the way its model
// looks, along the bearing from it to the target, as a character turning towards a point does:
// with the target due north, east, south or west of it the heading is that bearing, whichever way
// it faced before (the same for a blow, above). Placed on a cover point that protects it from the
// target (the point's heading runs from the threat across it), it faces the target too.
// A fighter whose way to its cover is refused, pressed against a person (which bars every route),
// fights where it stands for a second at a time: it neither chooses the same point again on the
// next frame nor stops asking for its shot, so it fires; freed, it sets out for the cover.
TEST_F(NpcCombat, AFighterRefusedItsWayToCoverFiresWhereItStandsAndSetsOutOnceFree) {
    // Behind the guard, away from the threat: the defence's search for cover facing it takes only
    // a point farther from the threat than the guard.
    const float facing = NAV_headingFrom(NAV_POSITION{11.0f, 0.0f, 0.0f, 0.0f}, NAV_POSITION{-2.0f, 0.0f, 0.0f, 0.0f});
    coverAt("n1", -2.0f, 0.0f, facing, NAVCOVER_KNEEL_LEFT | NAVCOVER_KNEEL_RIGHT);
    struct Case {
        bool defend;
        int32_t goesToCover;
        const char* name;
    };
    for (const Case& k : {Case{false, 3, "guard1"}, Case{true, 5, "guard2"}}) {
        const char* kind = k.defend ? "defend" : "attack";
        calls_.clear();
        CHARACTER* c = shooter(k.name);
        c->shotInterval = 0.0f;
        c->group = ENTITY_GROUP_LINK{};
        NpcAttackState attack(c);
        NpcDefendState defend(c);
        NpcCombatState& state = k.defend ? static_cast<NpcCombatState&>(defend) : attack;
        NPC_COMBAT_RECORD record{NAMEHASH_fromString("post"), 0, -1, 0};
        state.Enter(&record);
        long lastChange = -10, longestRun = 0, run = 0;
        size_t seen = 0;
        const auto frame = [&](long f, bool pressed) {
            step(c, 0.1f);
            NPCTARGET_setPoint(&c->brain, VEC3{11.0f, 0.0f, 0.0f}, 5, 100.0f);
            c->brain.target.flags = NPC_TARGET_PLAYER;
            c->brain.aiFlags &= ~NPC_AI_WAIT_ANIMATION;
            c->flags2 = pressed ? c->flags2 | CHARACTER_FLAG2_CONTACT_3 : c->flags2 & ~CHARACTER_FLAG2_CONTACT_3;
            state.Update(0.1f, &record);
            const size_t changes = modes(k.name, kind).size();
            if (changes != seen) {
                run = f == lastChange + 1 ? run + 1 : 1;
                lastChange = f;
                longestRun = std::max(longestRun, run);
                seen = changes;
            }
        };
        for (long f = 0; f < 40; ++f) frame(f, true);
        EXPECT_LE(longestRun, 3) << kind << ": " << ::testing::PrintToString(modes(k.name, kind));
        EXPECT_GE(count(std::string("NPC shot ") + k.name), 1) << kind << ": fired where it stood";
        // Freed, within the second it sets out for the cover and keeps going.
        for (long f = 40; f < 52; ++f) frame(f, false);
        const size_t setOut = modes(k.name, kind).size();
        for (long f = 52; f < 82; ++f) frame(f, false);
        EXPECT_EQ(state.mode, k.goesToCover) << kind << ": " << ::testing::PrintToString(modes(k.name, kind));
        EXPECT_EQ(modes(k.name, kind).size(), setOut) << kind << ": " << ::testing::PrintToString(modes(k.name, kind));
        state.Exit();
    }
}

TEST_F(NpcCombat, EveryStepThatFacesTheTargetTurnsTheNpcAlongItsBearingToIt) {
    enum Kind { kDefend, kAttack, kCover, kCharge };
    struct Place {
        const char* what;
        Kind kind;
        int32_t mode;  // the attack's mode
    };
    const Place places[] = {{"defend: holding", kDefend, 0},
                            {"attack: stand and fire", kAttack, 10},
                            {"attack: fire burst, turning at its rate", kAttack, 7},
                            {"attack: placed on the cover point that protects it", kCover, 4},
                            {"the direct attack, turning at its rate", kCharge, 0}};
    auto step = [](const Place& place, CHARACTER* c) {
        if (place.kind == kCover) {
            // The point under the NPC, its cover heading running from the threat across it.
            NAVNODE::Shutdown();
            NAVNODE::Init();
            const VEC3 me = CHAR_position(c);
            const NAV_POSITION threat{c->brain.target.position[0], c->brain.target.position[1], 0.0f, 0.0f};
            NAVNODE* point = coverAt("held", me.x, me.y, NAV_headingFrom(threat, NAV_POSITION{me.x, me.y, 0.0f, 0.0f}),
                                     NAVCOVER_KNEEL_LEFT | NAVCOVER_KNEEL_RIGHT);
            NpcAttackState attack(c);
            attack.Enter(nullptr);
            attack.cover = point;
            attack.mode = place.mode;
            attack.flags |= NPC_ATTACK_MODE_CHANGED;
            attack.Update(0.0f, nullptr);
            attack.Exit();
        } else if (place.kind == kCharge) {
            NPC_CHARGE charge{};
            NPC_charge(&c->brain, &charge, 1, 0.05f);
        } else if (place.kind == kDefend) {
            NpcDefendState defend(c);
            NPC_COMBAT_RECORD record{0, 0, -1, NPC_DEFEND_STAY};
            defend.Enter(&record);
            defend.Update(0.0f, &record);  // stays: holds where it stands
            defend.Update(0.0f, &record);
            EXPECT_EQ(defend.mode, 2);
            defend.Exit();
        } else {
            NpcAttackState attack(c);
            attack.Enter(nullptr);
            attack.mode = place.mode;
            attack.Update(0.0f, nullptr);
            attack.Exit();
        }
    };
    const float savedFrameMs = GAME_STATE.frameTimeMs;
    GAME_STATE.frameTimeMs = 10000.0f;  // a frame long enough for a turn at any rate to arrive
    int n = 0;
    for (const Place& place : places) {
        for (const float bearing : {0.0f, 90.0f, 180.0f, 270.0f}) {
            SCOPED_TRACE(std::string(place.what) + " at " + std::to_string(bearing));
            CHARACTER* c = guard(("facer" + std::to_string(n++)).c_str());
            ASSERT_NE(c->animation, nullptr);
            c->inventory.Select(0, NAMEHASH_fromString("beretta"));
            c->brain.shots.shotTimer = 100.0f;  // no shot is due
            c->brain.aiFlags |= NPC_AI_SCRIPTED_TARGET;
            c->animation->orientation[2] = std::fmod(bearing + 135.0f, 360.0f);
            const VEC3 me = CHAR_position(c);
            const float radians = bearing * 0.017453292f;
            // A character three units off: beyond a blow's reach, within the charge's close range.
            const VEC3 at{me.x + 3.0f * std::sin(radians), me.y + 3.0f * std::cos(radians), me.z};
            NPCTARGET_setPoint(&c->brain, at, 5, 9.0f);
            c->brain.target.flags = NPC_TARGET_PLAYER;
            step(place, c);
            EXPECT_LT(TARGET::AngleBetween(c->animation->orientation[2], bearing), 0.01f)
                << c->animation->orientation[2];
        }
    }
    GAME_STATE.frameTimeMs = savedFrameMs;
}

// A gunner that has left its gun (attack mode 8 at the gun's point) takes it again only once the
// gun could bear on the threat: one the gun left behind, beyond its range from the rest, keeps it
// fighting from the point, where it would otherwise man and leave the gun every other frame.
// Manning the gun the gunner holds the gun alone; leaving it he draws his own first weapon again,
// and nothing when the gun itself sits in his first slot.
TEST_F(NpcCombat, AGunnerHoldsOnlyTheGunAndLeavesWithHisOwnWeapon) {
    const std::string armoury =
        std::string(chartest::kCharacterArmoury) + "[gun M60]\nclip_size 50\nclips 2\nclass heavy\n";
    ARMOURY::Shutdown();
    ARMOURY::LoadText(armoury.data(), armoury.size());
    const uint32_t m60 = NAMEHASH_fromString("M60");
    const struct {
        const char* what;
        bool ownWeapon;
        uint32_t drawnAfter;  // 0: nothing drawn
    } cases[] = {
        {"a pistol in the first slot", true, NAMEHASH_fromString("beretta")},
        {"the gun in the first slot", false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        CHARACTER* c = guard(k.ownWeapon ? "armed" : "unarmed");
        ASSERT_NE(c, nullptr);
        c->inventory.Clear();
        if (k.ownWeapon) {
            c->inventory.AddWeapon(0, NAMEHASH_fromString("beretta"), 1, 0, nullptr);
            c->inventory.Select(0, NAMEHASH_fromString("beretta"));
            c->inventory.SelectSlot(1, 0);
        }
        ASSERT_EQ(NPCCOVER_takeMountedGun(c), 1);
        ASSERT_NE(c->inventory.InHand(0), nullptr);
        EXPECT_EQ(c->inventory.InHand(0)->type->id, m60);
        EXPECT_EQ(c->inventory.InHand(1), nullptr) << "the other hand is on the gun too";
        EXPECT_EQ(c->inventory.handModels[1], nullptr);
        EXPECT_NE(c->inventory.flags & INVENTORY_FLAG_INFINITE_AMMO, 0u);

        NPCCOVER_leaveMountedGun(c);
        EXPECT_EQ(c->inventory.InHand(1), nullptr);
        if (k.drawnAfter == 0) {
            EXPECT_EQ(c->inventory.InHand(0), nullptr) << "the gun stays at its mount";
            EXPECT_EQ(c->inventory.handModels[0], nullptr);
        } else {
            ASSERT_NE(c->inventory.InHand(0), nullptr);
            EXPECT_EQ(c->inventory.InHand(0)->type->id, k.drawnAfter);
            EXPECT_NE(c->inventory.flags & INVENTORY_FLAG_INFINITE_AMMO, 0u);
        }
    }
}

TEST_F(NpcCombat, AGunnerOffItsGunMansItAgainOnlyWhenTheGunCanBearOnTheThreat) {
    const float facing = NAV_headingFrom(NAV_POSITION{11.0f, 0.0f, 0.0f, 0.0f}, NAV_POSITION{1.0f, 0.0f, 0.0f, 0.0f});
    // From (1, 0) the gun bears on a threat at (11, 0) with its barrel along 90 degrees.
    const struct {
        const char* what;
        float rest;
        int wantMode;
    } cases[] = {
        {"the threat ahead of the rest", 90.0f, 11},
        {"the threat 135 degrees round, the range's edge", 315.0f, 11},
        {"the threat behind the rest", 270.0f, 8},
        {"the threat just past the range", 310.0f, 8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        NAVNODE::Shutdown();
        NAVNODE::Init();
        NAVNODE* point = coverAt("held", 1.0f, 0.0f, facing, NAVCOVER_STAND | NAVCOVER_FIXED_GUN);
        CHARACTER* c = guard("gunner");
        ASSERT_NE(c, nullptr);
        c->inventory.Select(0, NAMEHASH_fromString("beretta"));
        CHAR_setPosition(c, 1.0f, 0.0f, 0.0f);
        c->brain.shots.shotTimer = 100.0f;
        c->brain.perception.player1DistanceSquared = 1.0e6f;
        NpcAttackState attack(c);
        NPC_COMBAT_RECORD record{NAMEHASH_fromString("post"), 0, -1, 0};
        attack.Enter(&record);
        attack.cover = point;
        NAVNODE::ClaimCover(point);
        attack.mode = 8;
        attack.gunRest = k.rest;
        NPCTARGET_setPoint(&c->brain, VEC3{11.0f, 0.0f, 0.0f}, 5, 100.0f);
        c->brain.target.flags = NPC_TARGET_PLAYER;
        c->brain.target.age = 0.0f;
        step(nullptr, 0.01f);
        attack.Update(0.0f, &record);
        EXPECT_EQ(attack.mode, k.wantMode);
        attack.Exit();
    }
}

TEST_F(NpcCombat, HighCoverLetsADefenderAimOnlyOutOfALeanSideAndADuckFlipsTheLean) {
    // High cover leaning out to the lower side only (kneel left): a defender may aim less than 90
    // degrees below its heading, never above it, and low cover lets it aim anywhere.
    struct Case {
        uint32_t flags;
        float cover;
        float target;
        bool may;
    };
    const Case cases[] = {
        {NAVCOVER_KNEEL_LEFT, 100.0f, 70.0f, true},    {NAVCOVER_KNEEL_LEFT, 100.0f, 130.0f, false},
        {NAVCOVER_KNEEL_LEFT, 100.0f, 5.0f, false},    {NAVCOVER_STAND_RIGHT, 100.0f, 189.0f, true},
        {NAVCOVER_STAND_RIGHT, 100.0f, 100.0f, false}, {NAVCOVER_OVER, 100.0f, 270.0f, true},
        {NAVCOVER_KNEEL_RIGHT, 10.0f, 350.0f, false},  {NAVCOVER_KNEEL_LEFT, 10.0f, 350.0f, true},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(NPCCOVER_mayAim(k.flags, k.cover, k.target), k.may) << k.flags << " at " << k.target;
    }
    // A duck that runs out its 3 s comes back out on the other lean side, in that side's pose.
    const float facing = NAV_headingFrom(NAV_POSITION{11.0f, 0.0f, 0.0f, 0.0f}, NAV_POSITION{1.0f, 0.0f, 0.0f, 0.0f});
    NAVNODE* point = coverAt("held", 1.0f, 0.0f, facing, NAVCOVER_KNEEL_LEFT | NAVCOVER_KNEEL_RIGHT);
    CHARACTER* c = guard("fighter");
    NpcAttackState attack(c);
    attack.Enter(nullptr);
    attack.cover = point;
    attack.mode = 6;
    attack.flags &= NPC_ATTACK_LEAN;
    const bool lean = (attack.flags & NPC_ATTACK_LEAN) != 0;
    attack.timeInMode = 3.1f;
    c->brain.target.age = NPC_NO_TARGET_AGE;
    attack.Update(0.0f, nullptr);
    EXPECT_EQ(attack.mode, 4);
    EXPECT_NE((attack.flags & NPC_ATTACK_LEAN) != 0, lean);
    EXPECT_EQ((c->flags2 >> 12) & 0xF, NPCCOVER_poseCode(point->cover->flags, !lean));
}

// Told to fight while alerted, both states hand over to the direct attack, whose record starts
// afresh and keeps the heading only for a locked fighter.
TEST_F(NpcCombat, AnAlertedFighterChargesAndALockedOneKeepsItsHeading) {
    for (const bool defend : {false, true}) {
        for (const bool locked : {false, true}) {
            CHARACTER* c = guard("fighter");
            c->flags2 |= 0x1;
            NpcAttackState attack(c);
            NpcDefendState defending(c);
            NpcCombatState& state = defend ? static_cast<NpcCombatState&>(defending) : attack;
            const uint32_t lock = defend ? NPC_DEFEND_LOCKED : NPC_ATTACK_LOCK;
            NPC_COMBAT_RECORD record{0, 0, -1, locked ? lock : 0u};
            state.Enter(&record);
            state.Update(0.0f, &record);
            EXPECT_EQ(state.mode, defend ? 9 : 12) << defend;
            ASSERT_NE(c->brain.charge, nullptr);
            EXPECT_EQ((c->brain.charge->flags & NPC_CHARGE_NO_TURN) != 0, locked) << defend;
        }
    }
}

// A defender in cover facing its threat throws when it may; flanked, it sets out for other cover.
TEST_F(NpcCombat, ADefenderInCoverThrowsAndAFlankedOneMoves) {
    const float facing = NAV_headingFrom(NAV_POSITION{11.0f, 0.0f, 0.0f, 0.0f}, NAV_POSITION{1.0f, 0.0f, 0.0f, 0.0f});
    NAVNODE* point = coverAt("held", 1.0f, 0.0f, facing, NAVCOVER_KNEEL_LEFT | NAVCOVER_KNEEL_RIGHT);
    CHARACTER* c = guard("fighter");
    c->characterFlags |= CHARACTER_FLAG_EXTRA_THROWABLE;
    NpcDefendState defend(c);
    NPC_COMBAT_RECORD record{NAMEHASH_fromString("post"), 0, -1, 0};
    defend.Enter(&record);
    defend.cover = point;
    defend.mode = 6;
    c->brain.shots.shotTimer = -1.0f;
    c->brain.perception.player1DistanceSquared = 1.0e6f;
    NPCTARGET_setPoint(&c->brain, VEC3{11.0f, 0.0f, 0.0f}, 5, 100.0f);
    c->brain.target.flags = NPC_TARGET_PLAYER;
    c->brain.target.age = 0.0f;
    defend.Update(0.0f, &record);
    EXPECT_NE(c->brain.aiFlags & NPC_AI_THROW_PENDING, 0u) << "a throw from cover";
    EXPECT_EQ(defend.mode, 6);
    // The threat comes round behind the cover: outside its protected range.
    c->brain.aiFlags &= ~(NPC_AI_THROW_PENDING | NPC_AI_WAIT_ANIMATION);
    c->characterFlags &= ~CHARACTER_FLAG_EXTRA_THROWABLE;
    c->brain.shots.shotTimer = 100.0f;
    NPCTARGET_setPoint(&c->brain, VEC3{-9.0f, 0.0f, 0.0f}, 5, 100.0f);
    c->brain.target.flags = NPC_TARGET_PLAYER;
    c->brain.target.age = 0.0f;
    defend.Update(0.0f, &record);
    EXPECT_NE(defend.flags & NPC_DEFEND_LOOK_STARTED, 0u);
    defend.Update(0.0f, &record);
    EXPECT_EQ(defend.mode, 4) << "flanked: it looks for cover facing the threat";
    defend.Exit();
}

// A rider sits 0.8 above what it rides, out of the walkers' collisions, and calls out to
// player1 in sight every 3 s.
TEST_F(NpcCombat, ARiderSitsAboveWhatItRidesAndCallsOutToPlayer1InSight) {
    CHARACTER* mount = guard("mount");
    CHARACTER* rider = guard("rider");
    ASSERT_NE(mount->animation, nullptr);
    CHAR_setPosition(mount, 4.0f, 2.0f, 1.0f);
    rider->collisionMask |= 0x20;
    NpcAttachState attach(rider);
    const NPC_ATTACH_RECORD record{NAMEHASH_fromString("mount"), 0};
    attach.Enter(&record);
    ASSERT_EQ(attach.ridden, mount);
    EXPECT_EQ(rider->collisionMask & 0x20, 0u);
    rider->brain.perception.seenBits = NPC_SEES_PLAYER;
    rider->brain.shots.shotTimer = 100.0f;
    int said = 0;
    for (int frame = 0; frame < 35; ++frame) {  // 3.5 s
        calls_.clear();
        step(nullptr, 0.1f);
        attach.Update(0.1f, &record);
        said += count("NPC_speak 15");
        const VEC3 at = CHAR_position(rider);
        ASSERT_NEAR(at.x, 4.0f, 1e-5f);
        ASSERT_NEAR(at.y, 2.0f, 1e-5f);
        ASSERT_NEAR(at.z, 1.8f, 1e-5f) << "0.8 above the ridden origin";
    }
    EXPECT_EQ(said, 1) << "once, after 3 s in sight";
    attach.Exit();
}

// Routes: an NPC whose next node is a cover another NPC holds waits with answer 3 for as long as
// it is held; a route of more than 32 nodes is walked node by node through its overflow.
TEST_F(NpcCombat, ASecondNpcHeadingForAHeldCoverNodeGetsThreeUntilItIsLetGo) {
    const uint32_t set = NAMEHASH_fromString("walk");
    navNode("s1", "walk", 0.0f, 0.0f, {"p1"});
    NAVNODE* post = navNode("p1", "walk", 10.0f, 0.0f, {"s1", "g1"}, NAVCOVER_STAND);
    NAVNODE* far = navNode("g1", "walk", 20.0f, 0.0f, {"p1"});
    NAVNODE::ResolveLinks();
    CHARACTER* second = guard("guard2");
    CHAR_setPosition(second, 0.0f, 0.0f, 0.0f);
    // The NPC sets out through the free cover to the node beyond it...
    EXPECT_EQ(NPCNAV_goToNode(&second->brain.route, second, far, 0, set), 0) << "s1, where it stands, is passed";
    EXPECT_EQ(NAVROUTE::GetCount(&second->brain.route.nodes), 3);
    // ...and another NPC takes the cover, holding it every frame as the fighting states do.
    for (int frame = 0; frame < 3; ++frame) {
        step(nullptr, 0.05f);
        NAVNODE::ClaimCover(post);
        EXPECT_EQ(NPCNAV_goToNode(&second->brain.route, second, far, 0, set), 3) << frame;
        EXPECT_EQ(CHAR_position(second).x, 0.0f) << "it waits where it is";
    }
    step(nullptr, 0.5f);
    EXPECT_EQ(NPCNAV_goToNode(&second->brain.route, second, far, 0, set), 0) << "let go: the way is free";
    EXPECT_EQ(second->brain.route.currentNode, post);
}

TEST_F(NpcCombat, ARouteOfMoreThanThirtyTwoNodesIsWalkedThroughItsOverflow) {
    constexpr int kNodes = 40;
    const uint32_t set = NAMEHASH_fromString("walk");
    for (int i = 0; i < kNodes; ++i) {
        std::vector<std::string> links;
        if (i > 0) links.push_back("w" + std::to_string(i - 1));
        if (i + 1 < kNodes) links.push_back("w" + std::to_string(i + 1));
        navNode(("w" + std::to_string(i)).c_str(), "walk", 2.0f * static_cast<float>(i), 0.0f, links);
    }
    NAVNODE::ResolveLinks();
    CHARACTER* c = guard("guard1");
    CHAR_setPosition(c, 0.0f, 0.0f, 0.0f);
    const VEC3 goal{2.0f * (kNodes - 1), 0.0f, 0.0f};
    std::vector<float> passed;
    int answer = 0;
    for (int frame = 0; frame < 4 * kNodes && answer == 0; ++frame) {
        step(nullptr, 0.2f);
        answer = NPCNAV_moveTo(&c->brain.route, c, goal, set);
        if (frame == 0) {
            EXPECT_EQ(NAVROUTE::GetCount(&c->brain.route.nodes), kNodes);
        }
        // The walk itself: the NPC arrives at the node it was sent to by the next frame (its
        // model moved as its steps would move it: a placement would drop the route).
        if (const NAVNODE* node = c->brain.route.currentNode) {
            if (passed.empty() || passed.back() != node->position.x) passed.push_back(node->position.x);
            c->positionCopy = VEC3{node->position.x, node->position.y, 0.0f};
            if (c->animation != nullptr) {
                if (MATRIX* world = CHARMODEL_world(&c->animation->model)) {
                    world->m[3][0] = node->position.x;
                    world->m[3][1] = node->position.y;
                }
            }
        }
    }
    EXPECT_EQ(answer, 1);
    std::vector<float> wanted;
    for (int i = 0; i < kNodes; ++i) wanted.push_back(2.0f * static_cast<float>(i));
    EXPECT_EQ(passed, wanted) << "every node once, in order, those past the 32nd too";
}

// Every route follower steps with the walk, or the run while the running flag is up: the
// standing clip has no root motion, so an NPC asked to stand turns on the spot and never arrives.
// A follower that moves rather than turns keeps the body towards its target.
TEST_F(NpcCombat, RouteStepsWalkOrRunAndAMovingStepFacesTheTarget) {
    const uint32_t set = NAMEHASH_fromString("walk");
    navNode("s1", "walk", 0.0f, 0.0f, {"g1"});
    NAVNODE* goal = navNode("g1", "walk", 10.0f, 0.0f, {"s1"});
    NAVNODE::ResolveLinks();
    enum Follower { kGoTurning, kGoMoving, kMoveTo, kApproach };
    struct Case {
        Follower follower;
        bool running;
        const char* name;
    };
    const Case cases[] = {
        {kGoTurning, false, "to a node, turning"},
        {kGoTurning, true, "to a node, turning, running"},
        {kGoMoving, false, "to a node, moving"},
        {kGoMoving, true, "to a node, moving, running"},
        {kMoveTo, false, "to a point"},
        {kMoveTo, true, "to a point, running"},
        {kApproach, false, "to the target"},
        {kApproach, true, "to the target, running"},
    };
    int n = 0;
    for (const Case& k : cases) {
        step(nullptr, 1.0f);  // the last case's nodes are free again
        CHARACTER* c = guard(("walker" + std::to_string(n++)).c_str());
        ASSERT_NE(c->animation, nullptr);
        CHAR_setPosition(c, -3.0f, 0.0f, 0.0f);
        c->characterFlags &= ~CHARACTER_FLAG_RUNS;  // the flag stays as the case sets it
        if (k.running) c->flags2 |= CHARACTER_FLAG2_RUNNING;
        // The target stands off the route, to the side, so facing it differs from facing the node.
        const VEC3 target = k.follower == kApproach ? VEC3{10.0f, 0.0f, 0.0f} : VEC3{-3.0f, 8.0f, 0.0f};
        NPCTARGET_setPoint(&c->brain, target, 5, 100.0f);
        c->brain.target.age = 0.0f;
        int answer = -1;
        switch (k.follower) {
            case kGoTurning: answer = NPCNAV_goToNode(&c->brain.route, c, goal, 1, set); break;
            case kGoMoving: answer = NPCNAV_goToNode(&c->brain.route, c, goal, 0, set); break;
            case kMoveTo: answer = NPCNAV_moveTo(&c->brain.route, c, VEC3{10.0f, 0.0f, 0.0f}, set); break;
            case kApproach: answer = NPCNAV_findApproach(&c->brain.route, c, set); break;
        }
        EXPECT_EQ(answer, 0) << k.name << ": on its way";
        ASSERT_NE(c->brain.route.currentNode, nullptr) << k.name;
        EXPECT_EQ(c->brain.route.currentNode->position.x, 0.0f) << k.name << ": s1 first";
        const ANIMSLOT& slot = c->animation->base;
        ASSERT_NE(slot.queue.read, slot.queue.write) << k.name << ": a clip is asked for";
        const int32_t asked =
            slot.queue.entries[(slot.queue.write + ANIM_REQUEST_RING_SIZE - 1) % ANIM_REQUEST_RING_SIZE].id;
        EXPECT_EQ(asked, CHAR_selectAnim(c, k.running ? 2 : 1)) << k.name;
        EXPECT_NE(asked, CHAR_selectAnim(c, 0)) << k.name << ": not the standing clip";
        const float toTarget = TARGET::HeadingFromVector(target.x + 3.0f, target.y);
        const float toNode = TARGET::HeadingFromVector(3.0f, 0.0f);
        if (k.follower != kApproach) {  // the approach's move leaves the body's facing alone
            EXPECT_NEAR(c->animation->orientation[2], k.follower == kGoMoving ? toTarget : toNode, 1e-3f) << k.name;
        }
    }
}

// A gang boss drives its group through its cycle; the mental mode (3) is set only while the boss
// sees player1, so a boss that never does leaves the group in the previous entry's mode.
TEST_F(NpcCombat, AGangBossThatNeverSeesPlayer1NeverSetsModeThree) {
    CHARACTER* boss = guard("boss");
    CHARACTER* member = guard("member");
    const uint32_t key = NAMEHASH_fromString("gang");
    for (CHARACTER* c : {boss, member}) ENTITY_GROUP::SetAndJoin(&c->group, c, key);
    ENTITY_GROUP* group = boss->group.group;
    ASSERT_NE(group, nullptr);
    ASSERT_GE(group->memberCount, 2);
    NPC_STATE* gang = NPCSTATE_create(NPC_STATE_GANG, boss);
    ASSERT_NE(gang, nullptr);
    const NPC_GANG_RECORD record{NPC_GANG_BOSS};
    gang->Enter(&record);
    EXPECT_NE(boss->flags2 & CHARACTER_FLAG2_GROUP_BOSS, 0u);
    const auto cycle = [&](uint32_t seen) {
        std::vector<int32_t> modes;
        for (int frame = 0; frame < 400; ++frame) {  // 40 s: the whole 38-second cycle
            step(boss, 0.1f);
            boss->brain.perception.seenBits = seen;
            gang->Update(0.1f, &record);
            const int32_t mode = NPC_groupMode(group);
            if (modes.empty() || modes.back() != mode) modes.push_back(mode);
        }
        return modes;
    };
    EXPECT_EQ(cycle(0), (std::vector<int32_t>{1, 2, 1})) << "defend, attack, and round again";
    const std::vector<int32_t> seeing = cycle(NPC_SEES_PLAYER);
    EXPECT_NE(std::find(seeing.begin(), seeing.end(), 3), seeing.end()) << "seen: the mental entries count";
    NPCSTATE_destroy(gang);
    ENTITY_GROUP::FreeAll();
}

// A mental NPC whose clip runs dry reloads on the shot decision's "prime" answer, as every
// other fighting state does, and fires again; without it a gang member whose boss is dead
// fires one clip and never again.
TEST_F(NpcActions, AMentalNpcWithAnEmptyClipReloadsAndFiresAgain) {
    CHARACTER* c = shooter("guard1");
    GunInstance* gun = WEAPON::AsGun(c->inventory.InHand(0));
    ASSERT_NE(gun, nullptr);
    gun->clip = 0;
    NPC_STATE* mental = NPCSTATE_create(NPC_STATE_MENTAL, c);
    ASSERT_NE(mental, nullptr);
    mental->Enter(nullptr);
    float reloadedAt = -1.0f, firedAt = -1.0f;
    for (int frame = 1; frame <= 40 && firedAt < 0.0f; ++frame) {  // 0.05 s frames: 2 s
        step(c, 0.05f);
        CHAR_updateInventory(c, 0.05f);
        // No body: the wait for the stance animation ends at once, as the brain finds.
        c->brain.aiFlags &= ~NPC_AI_WAIT_ANIMATION;
        mental->Update(0.05f, nullptr);
        if (reloadedAt < 0.0f && gun->clip > 0) reloadedAt = 0.05f * static_cast<float>(frame);
        if (firedAt < 0.0f && c->brain.shots.totalShots > 0) firedAt = 0.05f * static_cast<float>(frame);
    }
    EXPECT_GT(reloadedAt, 0.0f) << "the clip was never filled";
    EXPECT_LE(reloadedAt, 1.0f);
    EXPECT_GE(firedAt, reloadedAt) << "it fires once loaded";
    NPCSTATE_destroy(mental);
}

// A script's fire-at line: at its point, at player1 for the player keyword, and not at all when
// the named target is nobody.
TEST_F(NpcActions, AScriptFiresTheNpcsGunAtAPointOrANamedTarget) {
    CHARACTER* c = shooter("guard1");
    SCRIPT_SERVICES game;
    game.NpcFireAt(c, VEC3{5.0f, 0.0f, 1.0f}, 0, 0);
    EXPECT_EQ(c->brain.shots.totalShots, 1);
    game.NpcFireAt(c, VEC3{5.0f, 0.0f, 1.0f}, NAMEHASH_fromString("nobody"), 0);
    EXPECT_EQ(c->brain.shots.totalShots, 1) << "no such target: no shot";
    game.NpcFireAt(c, VEC3{}, NAMEHASH_fromString("player"), NAMEHASH_fromString("head"));
    EXPECT_EQ(c->brain.shots.totalShots, 2);
}

// Guards with bodies whose swings are the generated blow, 30 frames long, for the blows' timing.
class NpcSwing : public NpcActions {
protected:
    void SetUp() override {
        NpcActions::SetUp();
        if (HasFatalFailure()) return;
        std::vector<tools::AnimDbEntry> entries = tools::walkAnimDbEntries();
        while (entries.size() < 164) {
            tools::AnimDbEntry blow;
            blow.name = "blow_" + std::to_string(entries.size());
            blow.animation = tools::writeAni(tools::blowAni(30.0f));
            entries.push_back(blow);
        }
        animdbtest::loadGlobal(dataRoot(), entries);
        ANM_getSystem()->frameTime = 1.0f / 90.0f;
    }
    void TearDown() override {
        // The bodies hold the animation system's skeletons and tracks: they go before it does.
        NPCS_free();
        CORPSE_free();
        ANIMDB_shutdown();
        ANM_shutdown();
        NpcActions::TearDown();
    }
    chartest::BareTemplate body_;
};

// A swing's hit frame lands once, however many world steps visit its window and even when the
// clip counts as finished inside it (a clip blending out counts so before its last frame): it lands
// again only once the clip has gone back before it, the next swing begun. Each row moves the
// swing's clip to a time and says whether that visit lands a blow on player1.
TEST_F(NpcSwing, AHitFrameLandsOnceASwingEvenWhereItsClipCountsAsFinished) {
    CHARACTER* c = guard("striker");
    ASSERT_NE(c->animation, nullptr);
    CHARMODEL_setBody(&c->animation->model, body_.instance());
    const VEC3 me = CHAR_position(c);
    NPC_alertOnHit(&c->brain, VEC3{me.x + 0.6f, me.y, me.z}, nullptr);
    c->brain.target.distanceSquared = 0.36f;
    ASSERT_EQ(NPC_melee(&c->brain), 1);
    c->animation->Update(nullptr);
    ANIM_endBlend(c->animation);
    const int32_t swing = c->animation->base.idA;
    ASSERT_GE(swing, 158) << "the swing plays";
    ASSERT_NE(c->animation->base.current, nullptr);
    const char* sound = nullptr;
    const float hit = NPC_meleeHitFrame(swing, 0.0f, &sound);
    ASSERT_GT(hit, 1.0f) << swing;
    const struct {
        const char* what;
        float time;
        bool finished;  // the clip counts as finished at that time
        bool lands;
    } rows[] = {
        {"before the hit frame", hit - 2.0f, false, false},
        {"the first visit of the window", hit + 0.3f, false, true},
        {"a later visit", hit + 0.9f, false, false},
        {"a visit where the clip counts as finished", hit + 1.5f, true, false},
        {"the next swing begun", 1.0f, false, false},
        {"its window", hit + 0.3f, false, true},
    };
    int blows = 0;
    for (const auto& row : rows) {
        ANIMCTRL* clip = c->animation->base.current;
        ASSERT_NE(clip, nullptr) << row.what;
        ASSERT_EQ(c->animation->base.idA, swing) << row.what;
        clip->time = row.time;
        clip->end = row.finished ? row.time : 30.0f;
        ASSERT_EQ(ANIM_isFinished(c->animation), row.finished ? 1 : 0) << row.what;
        calls_.clear();
        player_->health = 100.0f;
        ASSERT_EQ(NPC_melee(&c->brain), 1) << row.what;
        const int landed = count("NPC blow striker");
        blows += landed;
        EXPECT_EQ(landed, row.lands ? 1 : 0) << row.what << " at " << row.time;
        EXPECT_EQ(player_->health < 100.0f, row.lands) << row.what;
        // A finished clip may have been queued again: the swing goes on from where it stood.
        ANIM_endBlend(c->animation);
    }
    EXPECT_EQ(blows, 2);
}

}  // namespace
