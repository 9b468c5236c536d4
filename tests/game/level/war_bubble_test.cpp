// War bubbles in a row of generated cells with a floor: their entities.ini keys, the explosions
// they stage (alternating effects, the guarded spots, the tracer from above), and the blast ring
// as it grows, with people and corpses handled by recording services.
#include "game/level/war_bubble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../collision/collision_fixture.h"
#include "base/maths/random.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/effects/tracers.h"

namespace {

using collision_test::WorldCollisionTest;

struct Recorded {
    std::vector<CELL_ENTITY*> damaged;
    std::vector<CELL_ENTITY*> pushed;
    std::vector<float> shakes;
};
Recorded g_recorded;

// The blast kills: a character it damages lies there as a corpse afterwards.
const WARBUBBLE_SERVICES kRecording = {
    [](CELL_ENTITY* person) { return person->type == CELL_ENTITY_CORPSE ? 0 : 1; },
    [](CELL_ENTITY* person, float amount) {
        EXPECT_EQ(amount, 50000.0f);
        g_recorded.damaged.push_back(person);
        if (person->type == CELL_ENTITY_CHARACTER) person->type = CELL_ENTITY_CORPSE;
    },
    [](CELL_ENTITY* corpse, VEC3 direction, float) {
        EXPECT_GT(direction.z, 0.0f);
        g_recorded.pushed.push_back(corpse);
    },
    [](float, float amount) { g_recorded.shakes.push_back(amount); },
};

// Tokens of one key line, as the level's reader hands them over.
struct KeyLine {
    explicit KeyLine(const std::vector<std::string>& words) : text(words) {
        for (std::string& w : text) pointers.push_back(w.data());
        tokens.count = static_cast<uint32_t>(pointers.size());
        tokens.tokens = pointers.data();
    }
    std::vector<std::string> text;
    std::vector<char*> pointers;
    INIFILE_TOKENS tokens{};
};

void readKey(const std::vector<std::string>& words) {
    KeyLine line(words);
    WarBubble::ReadKey(&line.tokens);
}

class WarBubbles : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        RAND_seed(3184);
        g_recorded = Recorded{};
        WARBUBBLE_setServices(&kRecording);
        buildRow(2);
        tools::TriangleMesh floor;
        const float a[3] = {-5, -5, -4}, b[3] = {5, -5, -4}, c[3] = {5, 5, -4}, d[3] = {-5, 5, -4};
        tree_test::appendQuad(floor, a, b, c, d);
        attachTree(cellAt(0), floor);
        cellAt(0)->flags |= CELL_FLAG_VISIBLE;
        WarBubble::Init();
        HITFX_initTracers(10);
        WarBubble::BeginSection("bubble1");
        readKey({"active", "on"});
        readKey({"include_cell", "c0", "nowhere"});
        readKey({"effect1", "30", "boom", "x", "2"});
        readKey({"exclude_radius", "0"});
    }
    void TearDown() override {
        WarBubble::Shutdown();
        HITFX_freeTracers();
        WARBUBBLE_setServices(nullptr);
        WorldCollisionTest::TearDown();
    }
};

TEST_F(WarBubbles, KeysFillTheSectionAndOnlyFourOrSixValueEffectLinesCount) {
    readKey({"effect2", "10", "boom", "x"});                 // three values
    readKey({"EFFECT3", "10", "boom", "x", "2", "bank"});    // five values
    readKey({"effectx", "12", "bang", "x", "1", "b", "s"});  // six
    readKey({"exclude_npc", "guard", "all"});
    readKey({"exclude_furn", "all", "crate"});
    const WARBUBBLE_SECTION* s = WarBubble::Staging();
    EXPECT_STREQ(s->idTag, "bubble1");
    EXPECT_EQ(s->active, 1);
    EXPECT_EQ(s->tracerActive, 1);
    EXPECT_EQ(s->fixedInterval, 0.5f);
    ASSERT_EQ(s->effectCount, 2);
    EXPECT_EQ(s->effects[1].radius, 12.0f);
    EXPECT_EQ(s->npcs.all, 0);  // "all" counts only first
    ASSERT_EQ(s->npcs.count, 2);
    EXPECT_EQ(s->npcs.ids[0], STRING_hashNoCase(0, "guard"));
    EXPECT_EQ(s->furniture.all, 1);
    EXPECT_EQ(s->furniture.count, 0);

    // Names of no cell drop out, and the bubble's own cell joins its list.
    readKey({"pos", "10", "0", "0"});
    WarBubble* bubble = WarBubble::Create();
    ASSERT_NE(bubble, nullptr);
    ASSERT_EQ(bubble->cellCount, 2);
    EXPECT_EQ(bubble->cells[0], cellAt(0));
    EXPECT_EQ(bubble->cells[1], cellAt(1));
}

TEST(WarBubbleKeysDeathTest, TooManyNamesOrNamesTooLongEndTheProgram) {
    for (const char* key : {"exclude_npc", "exclude_furn", "include_cell"}) {
        std::vector<std::string> line = {key};
        for (int i = 0; i < 33; ++i) line.push_back("n" + std::to_string(i));
        EXPECT_EXIT(
            {
                WarBubble::BeginSection("b");
                readKey(line);
            },
            ::testing::ExitedWithCode(3), "more than 32 names")
            << key;
    }
    EXPECT_EXIT(
        {
            WarBubble::BeginSection("b");
            readKey({"include_cell", std::string(128, 'c')});
        },
        ::testing::ExitedWithCode(3), "longer than 127");
}

TEST_F(WarBubbles, ExplosionsAlternateBetweenTwoEffectsLandOnTheFloorAndSendATracer) {
    readKey({"effect2", "20", "bang", "x", "2"});
    WarBubble* bubble = WarBubble::Create();
    ASSERT_NE(bubble, nullptr);
    int32_t last = -1;
    for (int shot = 0; shot < 6; ++shot) {
        ASSERT_TRUE(bubble->Fire()) << shot;
        EXPECT_NE(bubble->currentEffect, last);
        last = bubble->currentEffect;
        EXPECT_NEAR(bubble->blastCentre.z, -4.0f, 1e-4f);
        EXPECT_EQ(bubble->blastCell, cellAt(0));
        for (int step = 0; step < 4; ++step) bubble->StepBlast(0.1f);
        EXPECT_EQ(bubble->state, WARBUBBLE_IDLE);
    }
    ASSERT_NE(HITFX_firstTracer(), nullptr);
    EXPECT_EQ(HITFX_activeTracers(), 6);
    EXPECT_LT(HITFX_firstTracer()->direction.z, 0.0f);  // from the sky down to the blast

    // A cell nobody sees has no explosion; the countdown waits for it.
    cellAt(0)->flags &= ~CELL_FLAG_VISIBLE;
    bubble->countdown = 0.0f;
    bubble->Update(0.1f);
    EXPECT_EQ(bubble->state, WARBUBBLE_IDLE);
    EXPECT_LE(bubble->countdown, 0.0f);
}

// A ball lying on the floor right where an explosion lands: the next explosion on that spot
// lands on the floor beside it, under its top, not on it.
TEST_F(WarBubbles, ExplosionsLandOnTheCellsOwnGroundNotOnFurnitureOverIt) {
    WarBubble* bubble = WarBubble::Create();
    ASSERT_NE(bubble, nullptr);
    RAND_seed(77);
    ASSERT_TRUE(bubble->Fire());
    const VEC3 spot = bubble->blastCentre;
    for (int step = 0; step < 4; ++step) bubble->StepBlast(0.1f);
    ASSERT_EQ(bubble->state, WARBUBBLE_IDLE);
    CSpherePrimitive ball;
    COLSHAPE_initSphere(&ball, VEC3{spot.x, spot.y, -3.5f}, 0.5f, nullptr);
    addSolid(CELL_ENTITY_FURNITURE, cellAt(0))->addShape(&ball);
    RAND_seed(77);
    ASSERT_TRUE(bubble->Fire());
    EXPECT_FLOAT_EQ(bubble->blastCentre.x, spot.x) << "the same spot";
    EXPECT_NEAR(bubble->blastCentre.z, -4.0f, 1e-4f);
}

TEST_F(WarBubbles, TheRingReachesThirtyAfterATenthOfASecondAndEndsOnTheNextStep) {
    WarBubble* bubble = WarBubble::Create();
    ASSERT_TRUE(bubble->Fire());
    bubble->StepBlast(0.05f);
    EXPECT_EQ(bubble->state, WARBUBBLE_EXPANDING);
    EXPECT_EQ(bubble->finalRadius, 30.0f);
    bubble->StepBlast(0.05f);
    EXPECT_FLOAT_EQ(bubble->radius, 15.0f);
    bubble->StepBlast(0.05f);
    EXPECT_EQ(bubble->radius, 30.0f);
    EXPECT_EQ(bubble->state, WARBUBBLE_FINISHED);
    bubble->StepBlast(0.05f);
    EXPECT_EQ(bubble->state, WARBUBBLE_IDLE);
}

TEST_F(WarBubbles, TheBlastKillsPeopleOnceAndThrowsTheirCorpsesFromTheNextStep) {
    WarBubble* bubble = WarBubble::Create();
    ASSERT_TRUE(bubble->Fire());
    const VEC3 centre = bubble->blastCentre;
    CELL_ENTITY* npc = addPerson(CELL_ENTITY_CHARACTER, cellAt(0), {centre.x + 1.0f, centre.y, centre.z});
    PLAYER* player = addPlayer(cellAt(0), {centre.x, centre.y + 2.0f, centre.z});
    bubble->StepBlast(0.01f);  // the targets are gathered
    EXPECT_EQ(bubble->targetCount, 2);
    bubble->StepBlast(0.01f);  // radius 3: both inside
    ASSERT_EQ(g_recorded.damaged.size(), 2u);
    EXPECT_TRUE(g_recorded.pushed.empty());
    EXPECT_EQ(npc->type, CELL_ENTITY_CORPSE);
    bubble->StepBlast(0.01f);  // the corpse joins the targets and is thrown
    ASSERT_EQ(g_recorded.pushed.size(), 1u);
    EXPECT_EQ(g_recorded.pushed[0], npc);
    bubble->StepBlast(0.01f);
    EXPECT_EQ(g_recorded.pushed.size(), 2u);
    EXPECT_EQ(g_recorded.damaged.size(), 2u);  // the people were hit once
    (void)player;

    // One taken out of the cell while the ring grows is skipped.
    CELL_ENTITY::SetCell(npc, nullptr);
    bubble->StepBlast(0.01f);
    EXPECT_EQ(g_recorded.pushed.size(), 2u);
}

TEST_F(WarBubbles, TheGamesBlastKillsPlayer1ThroughItsDamageStepAndHitsItOnce) {
    WARBUBBLE_setServices(nullptr);
    WarBubble* bubble = WarBubble::Create();
    ASSERT_TRUE(bubble->Fire());
    const VEC3 centre = bubble->blastCentre;
    PLAYER* player = addPlayer(cellAt(0), {centre.x, centre.y + 2.0f, centre.z});
    bubble->StepBlast(0.01f);  // the targets are gathered
    bubble->StepBlast(0.01f);  // radius 3: inside
    EXPECT_EQ(player->health, 0.0f);
    EXPECT_EQ(player->bodyFlags & 1u, 0u) << "dead";
    player->health = 10.0f;  // a player brought back stays alive: the blast hit it once
    bubble->StepBlast(0.01f);
    EXPECT_EQ(player->health, 10.0f);
}

TEST_F(WarBubbles, WithoutAnExclusionRadiusNoSpotIsGuardedAndNothingShakes) {
    WarBubble* bubble = WarBubble::Create();
    // The player stands everywhere the blast could land: nothing is guarded and nobody seen.
    addPlayer(cellAt(0), {0.0f, 0.0f, -4.0f});
    for (int shot = 0; shot < 5; ++shot) {
        ASSERT_TRUE(bubble->Fire());
        EXPECT_EQ(bubble->playerSeen, nullptr);
        for (int step = 0; step < 4; ++step) bubble->StepBlast(0.1f);
    }
    EXPECT_TRUE(g_recorded.shakes.empty());

    // With one, a protected NPC over the whole cell keeps every explosion out of it.
    bubble->setup.excludeRadius = 1.0f;
    bubble->setup.npcs.all = 1;
    addPerson(CELL_ENTITY_CHARACTER, cellAt(0), {0.0f, 0.0f, -4.0f});
    EXPECT_FALSE(bubble->Fire());
}

}  // namespace
