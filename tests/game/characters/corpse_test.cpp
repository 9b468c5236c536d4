// Corpses: the ring of sixteen, water, fire and smoke, hits on the dead and the victim's offer.
#include "game/characters/corpse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/anm_system.h"
#include "anim_db_support.h"
#include "base/text/name_hash.h"
#include "char_body_support.h"
#include "character_fixture.h"
#include "game/camera/camera.h"
#include "game/camera/camera_collision.h"
#include "game/camera/npc_watcher.h"
#include "game/core/call_trace.h"
#include "game/effects/hit_shots.h"
#include "game/entities/entity_manager.h"
#include "game/particles/pe_engine.h"
#include "lib/ani_writer.h"
#include "lib/anim_db_writer.h"
#include "standing_pose_support.h"

namespace {

std::vector<std::string>* g_corpseSounds = nullptr;

class Corpses : public chartest::CharacterRoom {
protected:
    void SetUp() override {
        CharacterRoom::SetUp();
        g_corpseSounds = &sounds;
        GAME_setCallObserver([](const char* step, float) {
            const std::string said(step);
            if (said.rfind("CHAR sound ", 0) == 0) g_corpseSounds->push_back(said.substr(11));
        });
    }
    void TearDown() override {
        GAME_setCallObserver(nullptr);
        g_corpseSounds = nullptr;
        CharacterRoom::TearDown();
    }

    // A guard killed by a body shot, lying as an ordinary corpse (no death animation left).
    CORPSE* corpseOf(CHARACTER* c) {
        CHAR_damage(c, 1000.0f);
        CORPSE* corpse = CORPSE_ringAt((CORPSE_count() - 1) % CORPSE_RING_SIZE);
        if (corpse != nullptr) RAGDOLL_release(&corpse->ragdoll);
        return corpse;
    }
    CORPSE* corpse(const char* name = "guard1", uint32_t extraFlags = 0) { return corpseOf(guard(name, extraFlags)); }
    int32_t said(const std::string& what) const {
        return static_cast<int32_t>(std::count(sounds.begin(), sounds.end(), what));
    }
    // Every emitter of the effect has been told to stop.
    static bool stopped(const PARTICLESYS* effect) {
        if (effect == nullptr || effect->system == nullptr) return false;
        for (const PE_EMITTER* e = effect->system->firstEmitter; e != nullptr; e = e->next) {
            if ((e->flags & PE_EMITTER_STOPPING) == 0) return false;
        }
        return true;
    }

    std::vector<std::string> sounds;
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

// A corpse is keyed by the name id of the character it comes from (its text stays "NOT NAMED"),
// so an NPC watcher set to that character goes on with its corpse.
TEST_F(Corpses, ACorpseKeepsItsCharactersNameAndItsWatcherFindsIt) {
    NPCWATCHER::Init();
    CHARACTER* dying = guard("guard7");
    NPCWATCHER* watcher = NPCWATCHER::ForCharacter(NAMEID("guard7"), true);
    ASSERT_NE(watcher, nullptr);
    watcher->Update(0.1f);
    EXPECT_EQ(watcher->kind, NPCWATCHER_CHARACTER);
    CORPSE* made = corpseOf(dying);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->nameId, NAMEID("guard7"));
    EXPECT_STREQ(made->name, ENTITY_UNNAMED_TEXT);
    EXPECT_EQ(ENTITY_MANAGER::FindById(ENTITY_MANAGER::Find("CORPSEs"), NAMEID("guard7")), made);
    dying->RequestDelete();
    watcher->Update(0.1f);
    EXPECT_EQ(watcher->kind, NPCWATCHER_CORPSE);
    EXPECT_EQ(watcher->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    NPCWATCHER::DestroyManager();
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
    EXPECT_EQ(DECALMESH_usedCount(), 0) << "no blood pool in water";
}

// A corpse at rest on the floor leaves one pool of blood under itself; with no floor under it no
// decal is taken from the pool.
TEST_F(Corpses, ABodyAtRestLeavesOneBloodPoolOnTheFloorUnderIt) {
    CORPSE* body = corpse();
    ASSERT_NE(body, nullptr);
    for (int i = 0; i < 3; ++i) CORPSE_update(body, 1.0f / 30.0f);
    EXPECT_NE(body->corpseFlags & CORPSE_FLAG_BLOOD_POOL, 0u);
    EXPECT_EQ(DECALMESH_usedCount(), 0) << "nothing under the body";
    tools::TriangleMesh floor;
    tree_test::appendFloor(floor, 4, 2.0f);
    attachTree(cellAt(0), std::move(floor));
    NPC_PLACEMENT above = placement("guard2");
    above.position[2] = 0.5f;
    CORPSE* second = corpseOf(make(above));
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 3; ++i) CORPSE_update(second, 1.0f / 30.0f);
    EXPECT_EQ(DECALMESH_usedCount(), 1);
    EXPECT_EQ(cellAt(0)->meshDecals.count, 1);
}

TEST_F(Corpses, SetOnFireTwiceItBurnsOnceThroughItsTimeline) {
    CORPSE* body = corpse();
    CORPSE_setOnFire(body, nullptr);
    CORPSE_setOnFire(body, nullptr);
    EXPECT_EQ(said("FIRECRACKLE"), 1);
    EXPECT_EQ(effectsOf("effects\\jfireperson.pea"), 1);
    EXPECT_TRUE(plays(body->fire, "effects\\jfireperson.pea"));
    PARTICLESYS* flames = body->fire;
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
    EXPECT_EQ(effectsOf("effects\\corpse_smoke.pea"), 1);
    EXPECT_TRUE(plays(body->smoke, "effects\\corpse_smoke.pea"));
    EXPECT_TRUE(stopped(body->smoke)) << "the smoke fades once burnt out";
    EXPECT_EQ(body->fire, nullptr) << "burnt out";
    EXPECT_NE(flames->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u) << "the flames go";
    EXPECT_EQ(flames->release, nullptr) << "and no longer report to the corpse";
}

// Flames that end by themselves clear the corpse's hold on them; a corpse that goes takes its
// flames and smoke with it.
TEST_F(Corpses, BurningEffectsAndTheirCorpseLetGoOfEachOther) {
    CORPSE* body = corpse();
    CORPSE_setOnFire(body, nullptr);
    ASSERT_NE(body->fire, nullptr);
    body->fire->Delete(1);
    EXPECT_EQ(body->fire, nullptr);
    CORPSE* other = corpse("guard2");
    CORPSE_setOnFire(other, nullptr);
    CORPSE_update(other, 3.5f);
    PARTICLESYS* flames = other->fire;
    PARTICLESYS* smoke = other->smoke;
    ASSERT_NE(flames, nullptr);
    ASSERT_NE(smoke, nullptr);
    other->Delete(1);
    EXPECT_NE(flames->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_NE(smoke->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_EQ(effectsLive(), 0);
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
        sounds.clear();
        CORPSE* body = corpse(row.name, row.recordFlags);
        ASSERT_NE(body, nullptr);
        body->age = row.age;
        body->voice = -1;
        CORPSE_takeHit(body, CHAR_SHOT{}, CHAR_HIT{});
        ASSERT_FALSE(sounds.empty()) << row.name;
        const std::string& last = sounds.back();
        EXPECT_EQ(last.rfind("COUGH", 0) == 0, row.coughs) << row.name << ": " << last;
        if (!row.coughs) {
            EXPECT_EQ(last.rfind("BULLETHITFLESH", 0), 0u) << row.name;
        }
    }
}

// The view's probes meet the dead as they meet the living: a probe through a body stops short of
// it, one beside it passes, and a hidden body is met by none.
TEST_F(Corpses, TheViewsProbesStopAtADeadBody) {
    CORPSE* body = corpse();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->animation, nullptr);
    chartest::BareTemplate figure;
    CHARMODEL_setBody(&body->animation->model, figure.instance());
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&body->animation->model);
    ASSERT_NE(skeleton, nullptr);
    chartest::poseStanding(skeleton);
    VEC3 at{};
    body->GetPosition(&at);
    MAT_translation(CHARMODEL_world(&body->animation->model), at.x, at.y, at.z);
    const float radius = 0.1f;
    // Across his chest from 2 either side: stopped at his chest's near side, less the probe's reach.
    const VEC3 from{at.x, at.y - 2.0f, at.z + 1.2f};
    const VEC3 through{at.x, at.y + 2.0f, at.z + 1.2f};
    const float met = CAMERA_freeReach(from, through, radius);
    EXPECT_LT(met, 2.0f - radius);
    EXPECT_GT(met, 1.5f);
    // A metre and a half beside him, past his held-out arms' reach.
    const VEC3 besideFrom{at.x + 1.5f, at.y - 2.0f, at.z + 1.2f};
    const VEC3 besideTo{at.x + 1.5f, at.y + 2.0f, at.z + 1.2f};
    EXPECT_FLOAT_EQ(CAMERA_freeReach(besideFrom, besideTo, radius), 4.0f);
    body->corpseFlags |= CORPSE_FLAG_HIDDEN;
    EXPECT_FLOAT_EQ(CAMERA_freeReach(from, through, radius), 4.0f);
    body->corpseFlags &= ~CORPSE_FLAG_HIDDEN;
    CHARMODEL_setBody(&body->animation->model, nullptr);
}

// While it falls (animated or limp) the face's timer runs down to nothing and stays there.
TEST_F(Corpses, AFallingBodysFaceTimerRunsDownToNothing) {
    CHARACTER* c = guard("faller");
    ASSERT_NE(c, nullptr);
    CHAR_damage(c, 1000.0f);
    CORPSE* body = CORPSE_ringAt((CORPSE_count() - 1) % CORPSE_RING_SIZE);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->animation, nullptr);
    ASSERT_NE(body->ragdoll.state, RAGDOLL_STATE_NONE);
    body->animation->model.head.timer = 0.25f;
    CORPSE_update(body, 0.1f);
    EXPECT_NEAR(body->animation->model.head.timer, 0.15f, 1e-6f);
    CORPSE_update(body, 0.1f);
    CORPSE_update(body, 0.1f);
    EXPECT_EQ(body->animation->model.head.timer, 0.0f);
}

// Bodies whose death is a clip, on a skinned model: the template outlives the corpses, and the
// clips the database that plays them.
class DeathClips : public Corpses {
protected:
    void TearDown() override {
        Corpses::TearDown();
        ANIMDB_shutdown();
    }
    chartest::BareTemplate body;
};

// A death clip that brings its root down lays the body down with it: the model stands on its
// ground at the root's height, whether the root's height reaches the root record whole or as its
// change from frame to frame.
TEST_F(DeathClips, AnAnimatedDeathHoldsTheBodyOverItsGroundAtTheRootsHeight) {
    std::vector<tools::AnimDbEntry> entries = tools::walkAnimDbEntries();
    tools::AniDescription fall = tools::standAni();
    // The root (file bone 0) held 0.6 up for ten frames, brought down to 0.1 by frame 20.
    fall.bones[0].positions = {{0.0f, {0.0f, 0.0f, 0.6f}},
                               {10.0f, {0.0f, 0.0f, 0.6f}},
                               {20.0f, {0.0f, 0.0f, 0.1f}},
                               {29.0f, {0.0f, 0.0f, 0.1f}}};
    tools::AnimDbEntry entry;
    entry.name = "fall";
    entry.animation = tools::writeAni(fall);
    entries.push_back(entry);
    animdbtest::loadGlobal(dataRoot(), entries);
    ANM_getSystem()->frameTime = 1.0f / 30.0f;
    for (const int rootInPose : {0, 1}) {
        NPC_PLACEMENT p = placement(rootInPose != 0 ? "held" : "moved");
        p.idleAnimation = ANIMDB_get()->count - 1;
        CHARACTER* c = make(p);
        ASSERT_NE(c, nullptr);
        CHARMODEL_setBody(&c->animation->model, body.instance());
        ANIM_setRootMode(c->animation, rootInPose);
        CHAR_damage(c, 1000.0f);
        CORPSE* corpse = CORPSE_ringAt((CORPSE_count() - 1) % CORPSE_RING_SIZE);
        ASSERT_NE(corpse, nullptr);
        ASSERT_EQ(corpse->ragdoll.state, RAGDOLL_STATE_ANIMATED);
        corpse->groundHeight = 0.5f;
        for (int frame = 0; frame < 6; ++frame) CORPSE_update(corpse, 1.0f / 30.0f);
        EXPECT_NEAR(CORPSE_position(corpse).z, 1.1f, 1e-3f) << rootInPose << ": the root held up";
        for (int frame = 6; frame < 26; ++frame) CORPSE_update(corpse, 1.0f / 30.0f);
        EXPECT_NEAR(CORPSE_position(corpse).z, 0.6f, 1e-3f) << rootInPose << ": the root down";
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

// The blow that finishes a talking victim cuts its line short and it gurgles.
TEST_F(Victims, TheFinishingBlowCutsTheVictimsLineShort) {
    CORPSE* body = victim();
    body->victimMode = CORPSE_VICTIM_TALKING;
    body->effectVoice = 7;
    body->voice = -1;
    CORPSE_targetOffer()->offered = 1;
    CORPSE_targetOffer()->hitFlag = 1;
    CORPSE_update(body, 0.1f);
    EXPECT_EQ(body->effectVoice, -1);
    EXPECT_EQ(said("M2_VOCAL_GUTS"), 1);
    EXPECT_EQ(body->victimMode, static_cast<uint32_t>(CORPSE_VICTIM_NONE));
    EXPECT_EQ(CORPSE_targetOffer()->offered, 0);
    CORPSE_targetOffer()->hitFlag = 0;
}

// A victim shot during the finishing move bleeds into the move's camera: from its eye along its
// look, the second burst a little further on; without that camera, at the hit.
TEST(VictimBlood, TheBurstsFollowTheFinishingCamerasLineOrStayAtTheHit) {
    CHAR_HIT hit{};
    hit.point = VEC3{1.0f, 2.0f, 3.0f};
    hit.normal = VEC3{0.0f, 0.0f, 1.0f};
    VEC3 from{}, along{};
    CORPSE_victimBloodLine(hit, &from, &along);
    EXPECT_EQ(from.x, 1.0f);
    EXPECT_EQ(along.z, 1.0f);
    CAMERA_SETTINGS settings{};
    std::snprintf(settings.name, sizeof(settings.name), "WUMO");
    CAMERA* wumo = ENTITY_MANAGER_new<CAMERA>(CAMERA::Manager(), settings);
    ASSERT_NE(wumo, nullptr);
    wumo->eye = VEC3{5.0f, 0.0f, 1.5f};
    wumo->lookAt = VEC3{5.0f, 4.0f, 1.5f};
    CORPSE_victimBloodLine(hit, &from, &along);
    EXPECT_FLOAT_EQ(from.x, 5.0f);
    EXPECT_FLOAT_EQ(from.z, 1.5f);
    EXPECT_FLOAT_EQ(along.y, 1.0f);
    EXPECT_FLOAT_EQ(along.x, 0.0f);
    CAMERA::Destroy();
}

}  // namespace
