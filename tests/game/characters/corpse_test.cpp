// Corpses: the ring of sixteen, water, fire and smoke, hits on the dead and the victim's offer.
#include "game/characters/corpse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "character_fixture.h"
#include "game/effects/hit_shots.h"

namespace {

class Corpses : public chartest::CharacterRoom {
protected:
    // A guard killed by a body shot, lying as an ordinary corpse (no death animation left).
    CORPSE* corpseOf(CHARACTER* c) {
        CHAR_damage(c, 1000.0f);
        CORPSE* corpse = CORPSE_ringAt((CORPSE_count() - 1) % CORPSE_RING_SIZE);
        if (corpse != nullptr) RAGDOLL_release(&corpse->ragdoll);
        return corpse;
    }
    CORPSE* corpse(const char* name = "guard1", uint32_t extraFlags = 0) { return corpseOf(guard(name, extraFlags)); }
    static int32_t count(const std::string& what) {
        int32_t n = 0;
        for (const std::string& s : STANDIN_npcLog()->sounds) n += s == what;
        for (const std::string& s : STANDIN_npcLog()->effects) n += s == what;
        return n;
    }
};

TEST_F(Corpses, TheSeventeenthRemovesTheFirst) {
    CORPSE* first = nullptr;
    for (int i = 0; i < 17; ++i) {
        CORPSE* made = corpse(("g" + std::to_string(i)).c_str());
        ASSERT_NE(made, nullptr) << i;
        if (i == 0) first = made;
        EXPECT_EQ(first->flags & ENTITY_FLAG_DELETE_REQUESTED, i < 16 ? 0u : ENTITY_FLAG_DELETE_REQUESTED) << i;
    }
    EXPECT_EQ(CORPSE_count(), 17);
    EXPECT_EQ(liveCorpses(), 16);
}

TEST_F(Corpses, ACorpseInWaterRisesBelowTheSurfaceAndBobs) {
    // The water's surface is the one the player's level set-up gave.
    PLAYER* player = addPlayer(cellAt(1), VEC3{30.0f, 0.0f, 0.0f});
    ASSERT_NE(player, nullptr);
    player->waterLevel = 1.0f;
    CORPSE* body = corpse();
    ASSERT_NE(body, nullptr);
    body->corpseFlags |= CORPSE_FLAG_IN_WATER;
    int frames = 0;
    while ((body->corpseFlags & CORPSE_FLAG_FLOATING) == 0 && frames < 2000) {
        const float before = CORPSE_position(body).z;
        CORPSE_update(body, 1.0f / 30.0f);
        EXPECT_GE(CORPSE_position(body).z, before);
        ++frames;
    }
    ASSERT_NE(body->corpseFlags & CORPSE_FLAG_FLOATING, 0u);
    EXPECT_FLOAT_EQ(CORPSE_position(body).z, 0.9f);
    EXPECT_FLOAT_EQ(body->age, 0.5f);
    float low = 10.0f, high = -10.0f;
    for (int i = 0; i < 400; ++i) {
        CORPSE_update(body, 1.0f / 30.0f);
        low = std::fmin(low, CORPSE_position(body).z);
        high = std::fmax(high, CORPSE_position(body).z);
    }
    EXPECT_NEAR(low, 0.9f - 0.07f, 1e-3f);
    EXPECT_NEAR(high, 0.9f + 0.07f, 1e-3f);
    EXPECT_EQ(STANDIN_npcLog()->bloodPools, 0) << "no blood pool in water";
}

TEST_F(Corpses, SetOnFireTwiceItBurnsOnceThroughItsTimeline) {
    CORPSE* body = corpse();
    CORPSE_setOnFire(body, nullptr);
    CORPSE_setOnFire(body, nullptr);
    EXPECT_EQ(count("FIRECRACKLE"), 1);
    EXPECT_EQ(count("effects\\jfireperson.pea"), 1);
    struct Step {
        float age;
        uint32_t flags;
    };
    const uint32_t burning = CORPSE_FLAG_BURNING;
    for (const Step& step :
         {Step{2.9f, burning}, Step{3.1f, burning | CORPSE_FLAG_SMOKING},
          Step{5.1f, burning | CORPSE_FLAG_SMOKING | CORPSE_FLAG_FLAMES_STOPPED},
          Step{10.1f, burning | CORPSE_FLAG_SMOKING | CORPSE_FLAG_FLAMES_STOPPED | CORPSE_FLAG_BURNT_OUT}}) {
        CORPSE_update(body, step.age - body->age);
        EXPECT_EQ(body->corpseFlags & (burning | 0xE0u), step.flags) << step.age;
    }
    EXPECT_EQ(count("effects\\corpse_smoke.pea"), 1);
    EXPECT_EQ(body->fire, nullptr) << "burnt out";
    EXPECT_EQ(STANDIN_npcLog()->effectsStopped, 2) << "the flames, then the smoke";
}

TEST_F(Corpses, AFreshCorpseCoughsWhenShotAndASilentOneOnlyHurts) {
    struct Row {
        const char* name;
        uint32_t recordFlags;
        float age;
        bool coughs;
    };
    for (const Row& row : {Row{"too fresh", 0, 0.2f, false}, Row{"fresh", 0, 0.25f, true}, Row{"late", 0, 1.5f, true},
                           Row{"cold", 0, 1.6f, false}, Row{"silent", NPC_RECORD_SPECIAL_BODY, 1.0f, false}}) {
        STANDIN_npcLog()->sounds.clear();
        CORPSE* body = corpse(row.name, row.recordFlags);
        ASSERT_NE(body, nullptr);
        body->age = row.age;
        body->voice = -1;
        CORPSE_takeHit(body, CHAR_SHOT{}, CHAR_HIT{});
        ASSERT_FALSE(STANDIN_npcLog()->sounds.empty()) << row.name;
        const std::string& said = STANDIN_npcLog()->sounds.back();
        EXPECT_EQ(said.rfind("COUGH", 0) == 0, row.coughs) << row.name << ": " << said;
        if (!row.coughs) {
            EXPECT_EQ(said.rfind("BULLETHITFLESH", 0), 0u) << row.name;
        }
    }
}

class Victims : public Corpses {
protected:
    void SetUp() override {
        Corpses::SetUp();
        if (HasFatalFailure()) return;
        player = addPlayer(cellAt(0), VEC3{3.0f, 0.0f, 0.0f});
        ASSERT_NE(player, nullptr);
        // The offer waits until no shot has been fired for 2 s.
        HITFX_freePools();
        HITFX_update(2.0f);
    }
    void TearDown() override {
        HITFX_freePools();
        Corpses::TearDown();
    }
    // A victim lying on its idle animation, its death animation over.
    CORPSE* victim(const char* name = "victim") {
        NPC_PLACEMENT p = placement(name, NPC_RECORD_VICTIM);
        p.idleAnimation = 30;
        CHARACTER* c = make(p);
        CORPSE* body = corpseOf(c);
        EXPECT_EQ(body->victimMode, static_cast<uint32_t>(CORPSE_VICTIM_WAITING));
        return body;
    }
    static int32_t lastQueued(const CORPSE* body) {
        const ANIM_REQUEST_RING& q = body->animation->base.queue;
        return q.entries[(q.write + ANIM_REQUEST_RING_SIZE - 1) % ANIM_REQUEST_RING_SIZE].id;
    }
    PLAYER* player = nullptr;
};

TEST_F(Victims, ABlockedVictimNeverOffersItself) {
    CORPSE* body = victim();
    addPerson(CELL_ENTITY_CHARACTER, cellAt(0), CORPSE_position(body));
    CORPSE_update(body, 0.1f);
    EXPECT_EQ(body->victimMode, static_cast<uint32_t>(CORPSE_VICTIM_NONE));
    EXPECT_EQ(CORPSE_targetOffer()->offered, 0);
}

TEST_F(Victims, AnOfferLeftAloneReturnsToAPlainCorpse) {
    CORPSE* body = victim();
    player->SetModelPosition(VEC3{30.0f, 0.0f, 0.0f});
    CORPSE_update(body, 0.1f);
    EXPECT_EQ(body->victimMode, static_cast<uint32_t>(CORPSE_VICTIM_WAITING)) << "the player is out of reach";
    player->SetModelPosition(VEC3{3.0f, 0.0f, 0.0f});
    HITFX_freePools();
    HITFX_update(1.9f);
    CORPSE_update(body, 0.1f);
    EXPECT_EQ(body->victimMode, static_cast<uint32_t>(CORPSE_VICTIM_WAITING)) << "a shot was fired 1.9 s ago";
    HITFX_update(0.2f);
    CORPSE_update(body, 0.1f);
    ASSERT_EQ(body->victimMode, static_cast<uint32_t>(CORPSE_VICTIM_OFFERED));
    EXPECT_EQ(CORPSE_targetOffer()->offered, 1);
    EXPECT_EQ(lastQueued(body), CORPSE_ANIM_OFFER);
    // The player walks away and never comes back.
    player->SetModelPosition(VEC3{30.0f, 0.0f, 0.0f});
    for (int i = 0; i < 249; ++i) CORPSE_update(body, 0.1f);
    EXPECT_EQ(body->victimMode, static_cast<uint32_t>(CORPSE_VICTIM_OFFERED)) << "24.9 s";
    CORPSE_update(body, 0.1f);
    CORPSE_update(body, 0.1f);
    EXPECT_EQ(body->victimMode, static_cast<uint32_t>(CORPSE_VICTIM_NONE));
    EXPECT_EQ(CORPSE_targetOffer()->offered, 0);
    EXPECT_EQ(lastQueued(body), CORPSE_ANIM_RELEASED);
}

}  // namespace
