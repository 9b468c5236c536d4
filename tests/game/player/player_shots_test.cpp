// Bullets between player1 and the characters: the fall-off both sides share, the damage a
// bullet takes off player1 by difficulty, the near miss a shotgun still lands on a gang member,
// and the alert level of the start section that keeps the near-miss count up.
#include <gtest/gtest.h>

#include <cstring>

#include "base/text/name_hash.h"
#include "game/cells/section.h"
#include "game/characters/character.h"
#include "game/collision/collision_fixture.h"
#include "game/core/bullet_type.h"
#include "game/npc/npc_board.h"
#include "game/player/player.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"

namespace {

using collision_test::WorldCollisionTest;

const char* const kShotsArmoury = R"([projectile bullet9mm]
damage 40
damage_min 10
head_multiply 3
limb_multiply 0.5
body_multiply 1
[projectile steady]
damage 25
damage_min 25
body_multiply 1
[gun Beretta]
damage 30
clip_size 15
clips 4
bullet bullet9mm
class pistol
[gun mossberg]
damage 150
clip_size 6
clips 3
class shotgun
)";

BulletType bulletOf(float damage, float damageMin) {
    BulletType bullet;
    bullet.damage = damage;
    bullet.damageMin = damageMin;
    return bullet;
}

// The fall-off: full at the muzzle, none at the end of the range; a bullet whose damage equals its
// damage_min hits at full damage at every distance, on a character and on player1 alike.
TEST(BulletFallOff, FallsWithDistanceUnlessTheTwoDamagesAreEqual) {
    struct Case {
        float damage, damageMin, travelled, range, want;
    };
    const Case cases[] = {
        {40.0f, 10.0f, 0.0f, 100.0f, 1.0f},   {40.0f, 10.0f, 25.0f, 100.0f, 0.75f},
        {40.0f, 10.0f, 100.0f, 100.0f, 0.0f}, {40.0f, 10.0f, 150.0f, 100.0f, 0.0f},  // past the range: no heal
        {25.0f, 25.0f, 0.0f, 100.0f, 1.0f},   {25.0f, 25.0f, 90.0f, 100.0f, 1.0f},
        {40.0f, 10.0f, 10.0f, 0.0f, 1.0f},  // no range: no fall-off
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(BULLET_fallOff(bulletOf(c.damage, c.damageMin), c.travelled, c.range), c.want)
            << c.damage << "/" << c.damageMin << " at " << c.travelled;
    }
}

class PlayerShots : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        buildRow(2);
        ARMOURY::LoadText(kShotsArmoury, std::strlen(kShotsArmoury));
        player = addPlayer(cellAt(0), VEC3{-3.0f, 0.0f, 0.0f});
        ASSERT_NE(player, nullptr);
        player->playerFlags = 0;
        player->stepTime = 0.1f;
        NPC_initAi(nullptr, 1);
        player->inventory->AddWeapon(0, NAMEID("Beretta"), 1, 0, nullptr);
        player->inventory->AddWeapon(1, NAMEID("mossberg"), 1, 0, nullptr);
        player->holstered = 0;
    }
    void TearDown() override {
        if (player != nullptr && player->inventory != nullptr) player->inventory->handModels[1] = nullptr;
        SECTION::UnloadAll();
        NPC_initAi(nullptr, 1);
        WorldCollisionTest::TearDown();
        ARMOURY::Clear();
    }
    void holdWeapon(const char* name) { player->inventory->SelectSlot(1, std::strcmp(name, "Beretta") == 0 ? 0 : 1); }
    CHARACTER* person(int32_t side) {
        auto* c = static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, cellAt(0), VEC3{0, 0, 0}));
        c->side = side;
        return c;
    }
    // A shot along +x that passes `miss` beside the character's position.
    static CHAR_SHOT passing(float miss) {
        CHAR_SHOT shot{};
        shot.segmentStart = VEC3{-5.0f, miss, 0.0f};
        shot.segmentDelta = VEC3{10.0f, 0.0f, 0.0f};
        shot.direction = VEC3{1.0f, 0.0f, 0.0f};
        return shot;
    }

    PLAYER* player = nullptr;
};

TEST_F(PlayerShots, TheSameBulletHurtsBothSidesAlikeAndTheDifficultyScalesPlayer1sShare) {
    const BulletType* steady = ARMOURY::FindBullet(NAMEID("steady"));
    const BulletType* falling = ARMOURY::FindBullet(NAMEID("bullet9mm"));
    ASSERT_NE(steady, nullptr);
    ASSERT_NE(falling, nullptr);
    // Equal damages: full damage far out, on a character's torso and on player1.
    CHARACTER* c = person(2);
    c->lastHitPart = CHARACTER_PART_TORSO;
    CHAR_SHOT shot = passing(0.0f);
    shot.bullet = steady;
    shot.travelled = 90.0f;
    shot.range = 100.0f;
    CHAR_takeHit(c, shot, CHAR_HIT{});
    EXPECT_FLOAT_EQ(c->health, 75.0f) << "a bullet whose two damages are equal still hurts";
    EXPECT_FLOAT_EQ(PLAYER::BulletDamage(*steady, 90.0f, 100.0f), 25.0f);

    // The AI's player-damage factor of each difficulty, times the fall-off, times the damage.
    struct Case {
        int32_t difficulty;
        float travelled, want;
    };
    for (const Case& k : {Case{0, 0.0f, 0.8f * 40.0f}, Case{1, 0.0f, 40.0f}, Case{2, 0.0f, 1.3f * 40.0f},
                          Case{2, 50.0f, 1.3f * 20.0f}}) {
        NPC_initAi(nullptr, k.difficulty);
        EXPECT_FLOAT_EQ(PLAYER::BulletDamage(*falling, k.travelled, 100.0f), k.want) << k.difficulty;
    }
    // No body-part multiplier for player1: the hit takes the bullet's share off the health.
    NPC_initAi(nullptr, 2);
    PLAYER::OnHit(player, VEC3{-10.0f, 0.0f, 0.0f}, player->ModelPosition(), VEC3{-1.0f, 0.0f, 0.0f},
                  VEC3{1.0f, 0.0f, 0.0f}, PLAYER::BulletDamage(*falling, 0.0f, 100.0f), falling->blast, falling->mass,
                  0);
    EXPECT_FLOAT_EQ(player->health, 100.0f - 52.0f);
}

// Player1's target record counts every shot handed to a character: one that hurts, one that
// only makes an invulnerable character flinch, and those a dead or disabled character ignores.
TEST_F(PlayerShots, EveryShotHandedToACharacterCountsInPlayer1sTargetRecord) {
    CHAR_SHOT shot = passing(0.0f);
    shot.bullet = ARMOURY::FindBullet(NAMEID("steady"));
    ASSERT_NE(shot.bullet, nullptr);
    shot.range = 100.0f;
    CHARACTER* living = person(2);
    living->lastHitPart = CHARACTER_PART_TORSO;
    CHARACTER* invulnerable = person(2);
    invulnerable->characterFlags |= CHARACTER_FLAG_INVULNERABLE;
    CHARACTER* disabled = person(2);
    disabled->characterFlags &= ~CHARACTER_FLAG_ACTIVE;
    CHARACTER* dead = person(2);
    dead->characterFlags |= CHARACTER_FLAG_DEAD;
    const uint32_t before = player->target.hitCount;
    for (CHARACTER* c : {living, invulnerable, disabled, dead}) CHAR_takeHit(c, shot, CHAR_HIT{});
    EXPECT_EQ(player->target.hitCount, before + 4);
    EXPECT_LT(living->health, 100.0f) << "the count does not stand in for the hit";
}

// A shot that passes a gang member without touching a body part still hits it while player1
// holds a shotgun or its override word is set: at the character's position, the normal against
// the shot. Other sides, other guns and shots farther out than 1.2 are misses.
TEST_F(PlayerShots, AShotgunsNearMissStillHitsAGangMember) {
    struct Case {
        const char* gun;
        int32_t override;
        int32_t side;
        float miss;
        int want;
    };
    const Case cases[] = {
        {"Beretta", 0, 2, 0.5f, 0},  {"mossberg", 0, 2, 0.5f, 1}, {"mossberg", 0, 5, 1.1f, 1},
        {"mossberg", 0, 6, 0.5f, 0}, {"mossberg", 0, 2, 1.3f, 0}, {"Beretta", 1, 3, 0.5f, 1},
    };
    for (const Case& k : cases) {
        holdWeapon(k.gun);
        player->hitOverride = k.override;
        CHARACTER* c = person(k.side);
        CHAR_HIT hit{};
        hit.point = VEC3{9.0f, 9.0f, 9.0f};
        EXPECT_EQ(CHAR_rayHit(c, passing(k.miss), &hit), k.want) << k.gun << " side " << k.side << " " << k.miss;
        if (k.want == 1) {
            EXPECT_FLOAT_EQ(hit.point.x, 0.0f);
            EXPECT_FLOAT_EQ(hit.point.y, 0.0f);
            EXPECT_FLOAT_EQ(hit.normal.x, -1.0f) << "against the shot";
            EXPECT_EQ(c->lastHitPart, 0) << "no body part: the limb multiplier";
        }
        CELL_ENTITY::SetCell(c, nullptr);
    }
}

// The start section's alert level is the least the near-miss count falls to; another section's
// level does not count, and a count above it still falls.
TEST_F(PlayerShots, TheStartSectionsAlertKeepsTheNearMissCountUp) {
    writeHostFile("sections.ini", "[section 1]\nalert 2\n[section 2]\nalert 1\n[section 3]\n");
    SECTION::LoadAllFrom("sections.ini");
    ASSERT_EQ(SECTION::Count(), 3);
    struct Case {
        int32_t section;
        uint32_t count;
        float timer;
        uint32_t want;
    };
    const Case cases[] = {
        {1, 0, 0.0f, 2},  {2, 0, 0.0f, 1}, {3, 0, 0.0f, 0}, {7, 0, 0.0f, 0},  // no such section
        {2, 2, 0.05f, 1},                                                     // falls to 1, kept there
        {3, 2, 0.05f, 1},                                                     // falls to 1 by itself
    };
    for (const Case& k : cases) {
        player->startSection = k.section;
        player->nearMissCount = k.count;
        player->nearMissTimer = k.timer;
        EXPECT_EQ(PLAYER::UpdateNearMissCount(player), k.want) << "section " << k.section << " count " << k.count;
    }
}

}  // namespace
