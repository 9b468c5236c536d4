// Every step that sends a character towards a point, played with a real walk: a second later it is
// nearer the point and its head looks at it. A step that took the bearing in the other sense
// walks its character away, or walks it along with its back to where it goes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/text/name_hash.h"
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
#include "game/npc/npc_brain.h"
#include "game/npc/npc_patrol.h"
#include "game/npc/npc_route.h"
#include "game/npc/npc_state.h"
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

}  // namespace
