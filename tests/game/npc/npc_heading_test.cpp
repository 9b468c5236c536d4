// Every step that sends a character towards a point, played with a real walk: a second later it is
// nearer the point and its head looks at it. A step that took the bearing in the other sense
// walks its character away, or walks it along with its back to where it goes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../characters/character_fixture.h"
#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/camera/npc_watcher.h"
#include "game/characters/anim_object_fixture.h"
#include "game/characters/char_bones.h"
#include "game/characters/character.h"
#include "game/core/constants.h"
#include "game/core/game_state.h"
#include "game/nav/nav_sections.h"
#include "game/nav/navigation.h"
#include "game/nav/path.h"
#include "game/nav/waypoint.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_board.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_combat.h"
#include "game/npc/npc_patrol.h"
#include "game/npc/npc_route.h"
#include "game/npc/npc_state.h"
#include "game/npc/npc_state_records.h"
#include "game/player/player.h"
#include "game/player/player_fixture.h"
#include "game/screen/screen_camera.h"
#include "lib/ini_text_writer.h"

namespace {

using tools::AnimDbEntry;

constexpr float kHeadingDegrees = 57.2957795f;
constexpr int kHeadBone = 1;
constexpr float kReach = 6.0f;
constexpr int kSecondOfFrames = 30;
// The walk of a character that holds nothing, whose first pose the look control's row holds.
constexpr int32_t kHeldWalkPose = 251;

// What a row drives: an NPC, or player1 for the player's scripted moves.
struct HeadingScene {
    CHARACTER* npc;
    PLAYER* player;
    uint32_t set;        // the nav set the NPC's routes use
    NPC_CHARGE* charge;  // the NPC's charge record
};

struct HeadingStep {
    const char* name;
    bool player;  // the step moves player1, not the NPC
    bool moves;   // false: a turn on the spot, only the face is read
    // One frame of the step sending the character towards the point, its animation updated.
    void (*frame)(const HeadingScene& scene, const VEC3& point, int frame);
};

void npcFrame(const HeadingScene& scene) {
    scene.npc->animation->Update(nullptr);
}
void moveFacing(const HeadingScene& scene, const VEC3& point, int) {
    CHAR_moveTowards(scene.npc, point, -1, point, 0);
    npcFrame(scene);
}
void turnAndWalk(const HeadingScene& scene, const VEC3& point, int) {
    CHAR_turnTowards(scene.npc, point, 1);
    npcFrame(scene);
}
void routeApproach(const HeadingScene& scene, const VEC3& point, int) {
    NPC_TARGET& target = scene.npc->brain.target;
    target.position[0] = point.x;
    target.position[1] = point.y;
    target.position[2] = point.z;
    target.age = 0.0f;
    NPCNAV_findApproach(&scene.npc->brain.route, scene.npc, scene.set);
    npcFrame(scene);
}
void routeToNode(const HeadingScene& scene, const VEC3& point, int) {
    NAVNODE* goal = NAVNODE::FindNearest(scene.set, NAV_POSITION{point.x, point.y, point.z, 1.0f});
    if (goal != nullptr) NPCNAV_goToNode(&scene.npc->brain.route, scene.npc, goal, 0, scene.set);
    npcFrame(scene);
}
void routeMove(const HeadingScene& scene, const VEC3& point, int) {
    NPCNAV_moveTo(&scene.npc->brain.route, scene.npc, point, scene.set);
    npcFrame(scene);
}
// The point ends a patrol path from where the NPC stands; the first frame sets it patrolling.
void patrolWalk(const HeadingScene& scene, const VEC3&, int frame) {
    if (frame == 0) {
        NPC_PATROL_RECORD record{};
        record.path = STRING_hashNoCase(0, "beat");
        record.moveanim = -1;
        scene.npc->brain.owner = scene.npc;
        NPC_enterState(&scene.npc->brain, NPC_STATE_PATROL, &record);
    }
    if (scene.npc->brain.currentState != nullptr)
        scene.npc->brain.currentState->Update(1.0f / kSecondOfFrames, nullptr);
    npcFrame(scene);
}
// The point is the charger's target, close enough for the charge to turn it on the spot.
void charge(const HeadingScene& scene, const VEC3& point, int) {
    NPC_BRAIN& brain = scene.npc->brain;
    brain.owner = scene.npc;
    brain.aiFlags |= NPC_AI_SCRIPTED_TARGET;
    brain.target.position[0] = point.x;
    brain.target.position[1] = point.y;
    brain.target.position[2] = point.z;
    brain.target.age = 0.0f;
    NPC_charge(&brain, scene.charge, 1, 1.0f / kSecondOfFrames);
    npcFrame(scene);
}
// The NPC stands and looks at the point: its look control turns its head onto it. It holds the
// walk's first pose (the look acts on a posed skeleton).
void lookAtPoint(const HeadingScene& scene, const VEC3& point, int frame) {
    CHARANIM* a = scene.npc->animation;
    if (frame == 0) {
        ANIM_queueRequest(&a->base.queue, kHeldWalkPose, 1, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
        a->flags |= CHARANIM_LOOK;
        ANIM_lookAt(a, point.x, point.y, point.z);
    }
    npcFrame(scene);
    ANIM_setSpeed(a, 0.0f);
}
void playerScripted(const HeadingScene& scene) {
    PLAYER::ScriptedState(scene.player, 1.0f / kSecondOfFrames);
}
void playerRun(const HeadingScene& scene, const VEC3& point, int frame) {
    if (frame == 0) {
        PLAYER::RunTo(point);
        PLAYER::SetMoveState(PLAYER_STATE_SCRIPTED);
    }
    playerScripted(scene);
}
void playerWalk(const HeadingScene& scene, const VEC3& point, int frame) {
    if (frame == 0) {
        PLAYER::WalkTo(point);
        PLAYER::SetMoveState(PLAYER_STATE_SCRIPTED);
    }
    playerScripted(scene);
}
void playerTurn(const HeadingScene& scene, const VEC3& point, int frame) {
    if (frame == 0) {
        PLAYER::TurnInPlace(point, 0);
        PLAYER::SetMoveState(PLAYER_STATE_SCRIPTED);
    }
    playerScripted(scene);
}
// The point is the current camera's eye: the kill turns him to face it as the body lies there.
void playerKilled(const HeadingScene& scene, const VEC3&, int frame) {
    if (frame == 0) PLAYER::Kill();
    PLAYER::DeadState(scene.player, 1.0f / kSecondOfFrames);
}

const HeadingStep kSteps[] = {
    {"CHAR_moveTowards", false, true, moveFacing},
    {"CHAR_turnTowards", false, true, turnAndWalk},
    {"NPCNAV_findApproach", false, true, routeApproach},
    {"NPCNAV_goToNode", false, true, routeToNode},
    {"NPCNAV_moveTo", false, true, routeMove},
    {"NPC_charge", false, false, charge},
    {"patrol walk", false, true, patrolWalk},
    {"the look control", false, false, lookAtPoint},
    {"PLAYER::RunTo", true, true, playerRun},
    {"PLAYER::WalkTo", true, true, playerWalk},
    {"PLAYER::TurnInPlace", true, false, playerTurn},
    {"PLAYER::Kill", true, false, playerKilled},
};

class HeadingSense : public AnimObjectFixture {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        std::vector<AnimDbEntry> entries = tools::walkAnimDbEntries();
        const AnimDbEntry walk = entries.back();
        while (entries.size() < 251) {
            AnimDbEntry unused;
            unused.name = "unused" + std::to_string(entries.size());
            entries.push_back(unused);
        }
        entries.push_back(walk);  // 251: the walk of a character that holds nothing
        // player1's idle, walk and run: the same stride.
        for (const int32_t id : {PLAYER_ANIM_IDLE, PLAYER_ANIM_WALK, PLAYER_ANIM_RUN}) entries[id] = walk;
        loadDatabase(entries);
        CONSTANTS_reset();
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.frameTimeMs = 1000.0f / kSecondOfFrames;
        clock_.gameTime = 100.0f;
        GAME_STATE.instance = &clock_;
    }
    void TearDown() override {
        PLAYER::DestroyAll();
        PATH::FreeAll();
        WAYPOINTS::FreeAll();
        NAVNODE::Shutdown();
        GAME_STATE = GAME_STATE_RECORD{};
        CONSTANTS_reset();
        AnimObjectFixture::TearDown();
    }

    // The patrol path "beat" from where the walker stands to the point.
    void layBeat(const VEC3& point) {
        PATH::FreeAll();
        WAYPOINTS::FreeAll();
        WAYPOINTS_load();
        for (int i = 0; i < 3; ++i) {
            WAYPOINT_SECTION record{};
            std::snprintf(record.name, sizeof record.name, "beat%d", i);
            std::snprintf(record.group, sizeof record.group, "beat");
            record.position[0] = point.x * static_cast<float>(i) * 0.5f;
            record.position[1] = point.y * static_cast<float>(i) * 0.5f;
            record.order = static_cast<float>(i + 1);
            WAYPOINTS::Create(WAYPOINTS::Allocate(), &record);
        }
        PATH::BuildAll();
    }

    // Two linked nodes of the set "walk": one where the walker stands, one at the point.
    void layNodes(const VEC3& point) {
        NAVNODE::Shutdown();
        NAVNODE::Init();
        tools::IniTextWriter ini;
        const VEC3 spots[] = {VEC3{0.0f, 0.0f, 0.0f}, point};
        for (int i = 0; i < 2; ++i) {
            ini.section(i == 0 ? "here" : "there");
            ini.line("set", {"walk"});
            ini.line("pos", {tools::iniNumber(spots[i].x), tools::iniNumber(spots[i].y), "0"});
            ini.line("link1", {i == 0 ? "there" : "here"});
        }
        NAVTEST_feed<NAVNODE_SECTION>(ini.text(), NAVNODE::ReadKey,
                                      [](NAVNODE_SECTION* record, const std::string& name) {
                                          std::snprintf(record->name, sizeof(record->name), "%s", name.c_str());
                                          NAVNODE::Add(NAVNODE::Allocate(), record);
                                      });
        NAVNODE::ResolveLinks();
    }

    // The way the head bone looks, as a heading.
    static float faceHeading(const CHARANIM* animation) {
        MATRIX rotation;
        ANIM_getBoneWorldRotation(animation, kHeadBone, &rotation);
        float h = std::atan2(rotation.m[1][0], rotation.m[1][1]) * kHeadingDegrees;
        return h < 0.0f ? h + 360.0f : h;
    }
    static float apart(float a, float b) {
        const float d = std::fmod(std::fabs(a - b), 360.0f);
        return d > 180.0f ? 360.0f - d : d;
    }

    GAMEINST clock_{};
};

TEST_F(HeadingSense, EveryStepTowardsAPointBringsTheCharacterNearerWithItsFaceOnIt) {
    const uint32_t set = STRING_hashNoCase(0, "walk");
    for (const HeadingStep& step : kSteps) {
        for (const float bearing : {0.0f, 90.0f, 180.0f, 270.0f}) {
            const std::string row = std::string(step.name) + " at " + std::to_string(static_cast<int>(bearing));
            const float b = bearing / kHeadingDegrees;
            const VEC3 point{std::sin(b) * kReach, std::cos(b) * kReach, 0.0f};
            layNodes(point);
            layBeat(point);
            // It stands at the origin looking (and last moving) 30 degrees left of the point.
            const float startHeading = std::fmod(bearing + 330.0f, 360.0f);
            CHARACTER npc(nullptr, "walker");
            NPC_CHARGE charging{};
            HeadingScene scene{&npc, nullptr, set, &charging};
            CHARANIM* animation = nullptr;
            std::optional<screen_test::ScreenCamera> view;
            if (step.player) {
                view.emplace();
                view->camera()->eye = VEC3{point.x, point.y, 2.0f};
                PLAYER::DestroyAll();
                scene.player = playertest::makePlayer1();
                ASSERT_NE(scene.player, nullptr);
                CHARMODEL_setBody(&scene.player->anim.model, body.instance());
                scene.player->health = 100.0f;
                scene.player->SetModelPosition(VEC3{0.0f, 0.0f, 0.0f});
                scene.player->heading = startHeading;
                animation = &scene.player->anim;
            } else {
                npc.animation = object().release();
                animation = npc.animation;
            }
            animation->orientation[2] = startHeading;
            animation->rootHeading = startHeading;
            animation->Update(nullptr);
            for (int frame = 0; frame < kSecondOfFrames; ++frame) step.frame(scene, point, frame);
            const MATRIX& world = *CHARMODEL_world(&animation->model);
            const VEC3 at{world.m[3][0], world.m[3][1], 0.0f};
            const float left = std::hypot(point.x - at.x, point.y - at.y);
            if (step.moves) {
                EXPECT_LT(left, kReach - 0.2f) << row << ": from (" << at.x << ", " << at.y << ")";
            }
            EXPECT_LT(apart(faceHeading(animation), bearing), 3.0f)
                << row << ": the face looks along " << faceHeading(animation);
            if (step.player) PLAYER::DestroyAll();
        }
    }
}

// Every step that reads a heading against a bearing without walking anyone there: a guard of the
// character room stands at (1, 0) looking along a heading, and what it reads lies along a bearing
// from it. Taken in the other sense each would turn its gun, its camera or its reaction to the
// wrong side, or let it see only behind it.
class HeadingSenseReadings : public chartest::CharacterRoom {
protected:
    void SetUp() override {
        CharacterRoom::SetUp();
        if (HasFatalFailure()) return;
        const std::string armoury =
            std::string(chartest::kCharacterArmoury) + "[gun M60]\nclip_size 50\nclips 2\nclass heavy\n";
        ARMOURY::Shutdown();
        ARMOURY::LoadText(armoury.data(), armoury.size());
        // Bodies whose world matrix the animation update turns by the heading, as in the game.
        animdbtest::loadGlobal(dataRoot(), tools::walkAnimDbEntries());
        ANM_getSystem()->frameTime = 1.0f / kSecondOfFrames;
        NPC_initAi(nullptr, 1);
        NPCS_fireSwitch = 1;
        clock_.gameTime = 100.0f;
        saved_ = GAME_STATE;
        GAME_STATE.instance = &clock_;
        GAME_STATE.frameTimeMs = 1000.0f / kSecondOfFrames;
        // A living player1, whom the NPCs fire at.
        player_ = playertest::makePlayer1();
        ASSERT_NE(player_, nullptr);
        player_->health = 100.0f;
        NAVNODE::Init();
        NPCWATCHER::Init();
        ENTITY_MANAGER::Create(&furniture_, "Furniture", sizeof(GunMount), 4, 4);
        keptHook_ = NAV_setFurnitureMatrixHook(&GunMount::matrix);
    }
    void TearDown() override {
        NAV_setFurnitureMatrixHook(keptHook_);
        ENTITY_MANAGER::Destroy(&furniture_);
        NPCWATCHER::DestroyManager();
        CAMERA::Destroy();
        NAVNODE::Shutdown();
        PLAYER::DestroyAll();
        GAME_STATE = saved_;
        // The guards' bodies hold skeletons, tracks and work areas of the animation system: they
        // go before it does, or freeing them writes into the lists its shutdown gave back. The
        // shutdown also ends the tick set above; the next user starts a system at the default.
        NPCS_free();
        CORPSE_free();
        ANIMDB_shutdown();
        ANM_shutdown();
        CharacterRoom::TearDown();
    }

    // A guard at (1, 0) with a body, looking along the heading.
    CHARACTER* facing(float heading) {
        CHARACTER* c = guard(("reader" + std::to_string(made_++)).c_str());
        EXPECT_NE(c->animation, nullptr);
        if (c->animation == nullptr) return c;
        CHARMODEL_setBody(&c->animation->model, body_.instance());
        c->animation->orientation[2] = heading;
        c->animation->rootHeading = heading;
        c->animation->Update(nullptr);
        return c;
    }
    static VEC3 along(const VEC3& from, float bearing, float distance) {
        const float b = bearing / kHeadingDegrees;
        return VEC3{from.x + std::sin(b) * distance, from.y + std::cos(b) * distance, from.z};
    }
    void step(float dt) {
        clock_.gameTime += dt;
        NPC_stepBoard(dt);
    }

    // A mounted gun of the "Furniture" manager; its mount's matrix is the test's.
    class GunMount : public ENTITY {
    public:
        GunMount(ENTITY_MANAGER* owner, const char* name) : ENTITY(owner, name, nullptr) {}
        void Update(float) override {}
        void GetPosition(VEC3* out) override { *out = {}; }
        void GetSecondPosition(VEC3* out) override { *out = {}; }
        // The sample's gun: its barrel along the first row, turned to the rest heading.
        static bool matrix(ENTITY*, float out[16]) {
            const float r = restHeading / kHeadingDegrees;
            const float m[16] = {std::sin(r), std::cos(r), 0, 0, -std::cos(r), std::sin(r), 0, 0, 0, 0, 1, 0,
                                 1,           0,           1, 1};
            std::copy(std::begin(m), std::end(m), out);
            return true;
        }
        static inline float restHeading = 0.0f;
    };

    GAMEINST clock_{};
    GAME_STATE_RECORD saved_{};
    PLAYER* player_ = nullptr;
    ENTITY_MANAGER furniture_{};
    NAV_FURNITURE_MATRIX_HOOK keptHook_ = nullptr;
    chartest::BareTemplate body_;
    int made_ = 0;
};

float headingOfRow(const float* row) {
    return TARGET::HeadingFromVector(row[0], row[1]);
}
float headingsApart(float a, float b) {
    const float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
}

// The manned gun: player1's bearing lies 30 degrees round from the gun's rest, within its swing.
// A second later the barrel, drawn as the gunner's step draws it, lies on him, and the gunner has
// fired; read the other way round the gun ran to the end of its swing and was held there.
TEST_F(HeadingSenseReadings, TheMannedGunBearsOnItsTargetAndFires) {
    for (const float bearing : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE("the manned gun at " + std::to_string(static_cast<int>(bearing)));
        NAVNODE::Shutdown();
        NAVNODE::Init();
        GunMount::restHeading = std::fmod(bearing + 330.0f, 360.0f);
        const std::string gunName = "gun" + std::to_string(made_);
        ENTITY_MANAGER_new<GunMount>(&furniture_, gunName.c_str());
        NAVNODE_SECTION record{};
        std::snprintf(record.name, sizeof record.name, "post%d", made_);
        std::snprintf(record.set, sizeof record.set, "post");
        std::snprintf(record.furnObject, sizeof record.furnObject, "%s", gunName.c_str());
        record.position = NAV_POSITION{1.0f, 0.0f, 0.0f, 0.0f};
        record.coverStand = 1;
        record.fixedGun = 1;
        record.coverRangeMinus = -179.0f;
        record.coverRangePlus = 179.0f;
        NAVNODE* point = NAVNODE::Allocate();
        ASSERT_NE(point, nullptr);
        NAVNODE::Add(point, &record);

        CHARACTER* c = facing(bearing);
        c->brain.shots.shotTimer = -1.0f;
        c->brain.aiFlags |= NPC_AI_SCRIPTED_TARGET;  // player1 stays its target
        NpcAttackState attack(c);
        NPC_COMBAT_RECORD parameters{NAMEHASH_fromString("post"), 0, -1, 0};
        attack.Enter(&parameters);
        attack.cover = point;
        NAVNODE::ClaimCover(point);
        attack.mode = 11;
        attack.flags |= NPC_ATTACK_MODE_CHANGED;
        NPCTARGET_setPoint(&c->brain, along(VEC3{1.0f, 0.0f, 0.0f}, bearing, 8.0f), 5, 64.0f);
        c->brain.target.flags = NPC_TARGET_PLAYER;
        c->brain.perception.player1EverSeen = true;
        const int32_t before = c->brain.shots.totalShots;
        for (int frame = 0; frame < kSecondOfFrames; ++frame) {
            step(1.0f / kSecondOfFrames);
            c->brain.target.age = 0.0f;
            attack.Update(1.0f / kSecondOfFrames, &parameters);
        }
        ASSERT_EQ(attack.mode, 11) << "the gunner keeps the gun";
        ASSERT_NE(point->cover->matrix, nullptr);
        MATRIX drawn{};
        NPCCOVER_aimMountedGun(point->cover->matrix, attack.gunHeading - attack.gunRest, &drawn);
        EXPECT_LT(headingsApart(headingOfRow(drawn.m[0]), bearing), 3.0f)
            << "the barrel points along " << headingOfRow(drawn.m[0]);
        EXPECT_GT(c->brain.shots.totalShots, before) << "the gunner fires the gun";
        attack.Exit();
    }
}

// A camera following an NPC stands behind him, on the side opposite the way he looks, whichever
// way that is: it reads his heading through his watcher.
TEST_F(HeadingSenseReadings, ACameraFollowingAnNpcStandsBehindHim) {
    for (const float heading : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE("a camera on an NPC looking along " + std::to_string(static_cast<int>(heading)));
        CHARACTER* c = facing(heading);
        CAMERA camera(nullptr, CAMERA_SETTINGS{});
        camera.source.mode = CAMERA_MODE_TARGET;
        camera.source.relative = 1;
        // Level with him, four units off, no azimuth of its own.
        CAMERA::SetTargetSpherical(&camera.source, NAMEID("npcs"), c->nameId, VEC3{0.0f, 0.0f, 4.0f});
        NPCWATCHER* watcher = NPCWATCHER::ForCharacter(c->nameId, false);
        ASSERT_NE(watcher, nullptr);
        watcher->Update(1.0f / kSecondOfFrames);
        CAMERA::UpdateViewState(&camera, &camera.source, 1.0f / kSecondOfFrames);
        const VEC3 me = CHAR_position(c);
        const VEC3 eye = camera.source.result;
        const float from = TARGET::HeadingFromVector(eye.x - me.x, eye.y - me.y);
        EXPECT_LT(headingsApart(from, heading + 180.0f), 1.0f) << "the eye stands along " << from << " from him";
    }
}

// A blow picks the reaction to the side of him it struck: from his left 333, from his right 332,
// either from straight ahead, and by the side it came from when it comes from behind.
TEST_F(HeadingSenseReadings, AHitReactionReelsToTheSideTheBlowStruck) {
    const struct {
        const char* from;
        float offset;      // the way to the blow, from his heading
        bool left, right;  // the reactions it may pick
    } blows[] = {
        {"ahead", 0.0f, true, true},
        {"his left", 270.0f, true, false},
        {"his right", 90.0f, false, true},
        {"behind on his left", 200.0f, true, false},
        {"behind on his right", 160.0f, false, true},
    };
    for (const float heading : {0.0f, 90.0f, 180.0f, 270.0f}) {
        for (const auto& blow : blows) {
            SCOPED_TRACE(std::string("a blow from ") + blow.from + " at " + std::to_string(static_cast<int>(heading)));
            CHARACTER* c = facing(heading);
            bool picked[2] = {false, false};  // 333, 332
            for (int i = 0; i < 24; ++i) {
                ANIM_REQUEST_RING& queue = c->animation->base.queue;
                queue.read = queue.write;
                c->health = 100.0f;
                CHAR_meleeHit(c, along(CHAR_position(c), heading + blow.offset, 1.0f), 1.0f, 1.0f, 0, 0);
                ASSERT_NE(queue.read, queue.write) << "a reaction";
                const int32_t id = queue.entries[queue.read].id;
                ASSERT_TRUE(id == 332 || id == 333) << id;
                picked[id == 332] = true;
            }
            EXPECT_EQ(picked[0], blow.left) << "333";
            EXPECT_EQ(picked[1], blow.right) << "332";
        }
    }
}

// A hit's flinch bends the upper body away from where the hit came from: a shot from ahead tips
// him back, one from his left over to his right. Each row hits a guard (a shot's flinch, its
// direction the way the bullet travels) or player1 (his hit handler, given the shot's origin)
// looking along each heading; read in the other sense a body reeled into the hit.
TEST_F(HeadingSenseReadings, AHitFlinchBendsTheUpperBodyAwayFromWhereTheHitCameFrom) {
    constexpr int kPelvisBone = 2;
    constexpr int32_t kReadingsWalk = 11;  // the walk of the readings' database
    const struct {
        const char* from;
        float offset;  // the way to where the hit came from, from his heading
    } hits[] = {{"ahead", 0.0f}, {"his left", 270.0f}, {"his right", 90.0f}, {"behind", 180.0f}};
    PLAYER* player = player_;
    CHARMODEL_setBody(&player->anim.model, body_.instance());
    BONECTRL_attachSkeleton(&player->boneControl, CHARMODEL_skeleton(&player->anim.model));
    player->bodyFlags |= 1u;
    // The head's place over the pelvis, across the ground.
    const auto lean = [](const CHARANIM* animation) {
        VEC3 head{}, pelvis{};
        ANIM_getBoneWorldPos(animation, kHeadBone, &head);
        ANIM_getBoneWorldPos(animation, kPelvisBone, &pelvis);
        return VEC3{head.x - pelvis.x, head.y - pelvis.y, 0.0f};
    };
    for (const bool isPlayer : {false, true}) {
        for (const float heading : {0.0f, 90.0f, 180.0f, 270.0f}) {
            for (const auto& hit : hits) {
                SCOPED_TRACE(std::string(isPlayer ? "player1" : "a guard") + " hit from " + hit.from + " at " +
                             std::to_string(static_cast<int>(heading)));
                CHARANIM* animation = nullptr;
                CHARACTER* guardHit = nullptr;
                if (isPlayer) {
                    BONECTRL_init(&player->boneControl);
                    BONECTRL_attachSkeleton(&player->boneControl, CHARMODEL_skeleton(&player->anim.model));
                    player->heading = heading;
                    player->anim.orientation[2] = heading;
                    player->anim.rootHeading = heading;
                    animation = &player->anim;
                } else {
                    guardHit = facing(heading);
                    animation = guardHit->animation;
                }
                ASSERT_NE(animation, nullptr);
                // He holds the walk's first pose: the flinch bends a posed skeleton.
                ANIM_queueRequest(&animation->base.queue, kReadingsWalk, 1, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
                animation->Update(nullptr);
                ANIM_setSpeed(animation, 0.0f);
                animation->Update(nullptr);
                const VEC3 before = lean(animation);
                const VEC3 at = isPlayer ? player->ModelPosition() : CHAR_position(guardHit);
                const VEC3 origin = along(at, heading + hit.offset, 5.0f);
                const VEC3 travel{at.x - origin.x, at.y - origin.y, 0.0f};
                if (isPlayer) {
                    PLAYER::OnHit(player, origin, at, VEC3{}, travel, 0.0f, 20.0f, 1.0f, 1);
                } else {
                    CHAR_flinch(guardHit, travel.x / 5.0f, travel.y / 5.0f, 10.0f);
                }
                for (int frame = 0; frame < 2; ++frame) animation->Update(nullptr);
                const VEC3 after = lean(animation);
                // How far the head went along the way the hit travels, and across it.
                const float ahead = ((after.x - before.x) * travel.x + (after.y - before.y) * travel.y) / 5.0f;
                const float across = ((after.x - before.x) * travel.y - (after.y - before.y) * travel.x) / 5.0f;
                EXPECT_GT(ahead, 0.05f) << "the head went " << ahead << " along the hit";
                EXPECT_LT(std::fabs(across), 0.5f * ahead) << "and " << across << " across it";
            }
        }
    }
}

// The sight cone: player1 three units straight ahead is seen whichever way the guard looks, and
// not three units behind him.
TEST_F(HeadingSenseReadings, TheSightConeSeesPlayer1AheadAndNotBehind) {
    PLAYER* player = player_;
    CHARMODEL_setBody(&player->anim.model, body_.instance());
    CELL_ENTITY::SetCell(player, cellAt(0));
    for (const float heading : {0.0f, 90.0f, 180.0f, 270.0f}) {
        for (const bool ahead : {true, false}) {
            SCOPED_TRACE(std::string(ahead ? "ahead" : "behind") + " of a guard looking along " +
                         std::to_string(static_cast<int>(heading)));
            CHARACTER* c = facing(heading);
            const VEC3 at = along(CHAR_position(c), ahead ? heading : heading + 180.0f, 3.0f);
            player->SetModelPosition(at);
            player->heading = 0.0f;
            player->anim.Update(nullptr);
            int looked = 0;
            for (int frame = 0; frame < 8 && looked == 0; ++frame) {
                step(1.0f / kSecondOfFrames);
                looked = NPC_perceive(&c->brain);
            }
            ASSERT_EQ(looked, 1);
            EXPECT_EQ((c->brain.perception.seenBits & NPC_SEES_PLAYER) != 0, ahead)
                << "bearing " << c->brain.perception.player1Bearing;
            c->Delete(1);
        }
    }
}

}  // namespace
