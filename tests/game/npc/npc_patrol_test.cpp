// The patrol state on a guard of the character room: the path's curve walked as the guard
// moves, the end of an open path and a looping one, the waits at points, the hard turn, and
// the record the level tools write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../characters/character_fixture.h"
#include "base/text/name_hash.h"
#include "game/common/target.h"
#include "game/core/game_state.h"
#include "game/nav/path.h"
#include "game/nav/waypoint.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_patrol.h"
#include "game/script/script_services.h"
#include "lib/npc_description.h"
#include "platform/little_endian.h"

namespace {

// Lays out small waypoint paths, sends guards of the character room along them and checks where
// the patrol state puts them, when it waits and which events it raises. Waypoints are created
// first, PATH::BuildAll then makes paths of them, and only after that can a guard enter the state,
// which finds its path by the hash of its name. Each simulated frame moves the guard and then
// updates the state. Waypoints, paths and the frame time are global, so the fixture puts them back
// after each test. One test needs no room and checks the record the level tools write from text.
struct Spot {
    const char* name;
    float x, y;
    float order;
    float delay = 0.0f;
    // Hash of an NPC group's name; 0 when the point names no group.
    uint32_t npcGroup = 0;
};

class NpcPatrol : public chartest::CharacterRoom {
protected:
    void SetUp() override {
        CharacterRoom::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        WAYPOINTS_load();
        savedFrameMs_ = GAME_STATE.frameTimeMs;
        // 100 ms matches the 0.1 s that frame() passes to Update; change both together.
        GAME_STATE.frameTimeMs = 100.0f;
    }
    void TearDown() override {
        GAME_STATE.frameTimeMs = savedFrameMs_;
        // Paths go before the waypoints they were built from, and the room goes last.
        PATH::FreeAll();
        WAYPOINTS::FreeAll();
        CharacterRoom::TearDown();
    }

    // Adds one waypoint per spot, with the group as the path's name. It can be called for several
    // paths, but none of them exists until PATH::BuildAll has run. It returns void because
    // ASSERT_NE needs that.
    static void path(const char* group, const std::vector<Spot>& spots, bool looped = false) {
        for (const Spot& s : spots) {
            // Zeroed first, so the fields not set below do not hold stray values.
            WAYPOINT_SECTION record{};
            std::snprintf(record.name, sizeof record.name, "%s", s.name);
            std::snprintf(record.group, sizeof record.group, "%s", group);
            record.position[0] = s.x, record.position[1] = s.y;
            record.order = s.order;
            record.delay = s.delay;
            record.npcGroupId = s.npcGroup;
            record.looped = looped ? 1 : 0;
            WAYPOINT* w = WAYPOINTS::Allocate();
            ASSERT_NE(w, nullptr);
            WAYPOINTS::Create(w, &record);
        }
    }
    // Two legs at a right angle: 10 units along x, then 10 along y, about 20 units in all.
    static std::vector<Spot> square() { return {{"p1", 1, 0, 1}, {"p2", 11, 0, 2}, {"p3", 11, 10, 3}}; }

    // The record is local and gone once this returns, and the later updates are passed no record.
    // The cast holds only while patrol is the brain's current state.
    NpcPatrolState* patrol(CHARACTER* c, const char* pathName, uint32_t flags) {
        NPC_PATROL_RECORD record{};
        record.path = STRING_hashNoCase(0, pathName);
        record.flags = flags;
        // Zero is a valid animation id, so -1 has to stand for none.
        record.moveanim = -1;
        NPC_enterState(&c->brain, NPC_STATE_PATROL, &record);
        return static_cast<NpcPatrolState*>(c->brain.currentState);
    }
    // One frame in which the guard walked `step` units (its animation would have carried it).
    static void frame(CHARACTER* c, float step, float dt = 0.1f) {
        const VEC3 at = CHAR_position(c);
        // The step goes along x even where the path runs along y. The distance walked is what
        // counts, as the state itself puts the guard on the curve.
        CHAR_setPosition(c, at.x + step, at.y, at.z);
        c->brain.currentState->Update(dt, nullptr);
    }
    // Gives 0 or 1 and clears all raised events, so a call reports what happened since the one
    // before it.
    static int arrivals(CHARACTER* c) {
        const int raised = (c->brain.raisedEvents >> NPC_EVENT_ARRIVED) & 1;
        c->brain.raisedEvents = 0;
        return raised;
    }

    float savedFrameMs_ = 0.0f;
};

TEST_F(NpcPatrol, AnUnknownPathLeavesTheNpcStanding) {
    path("walk", square());
    PATH::BuildAll();
    CHARACTER* c = guard();
    const VEC3 start = CHAR_position(c);
    patrol(c, "nowhere", 0);
    // Calls Update directly, because frame() would move the guard itself and spoil the comparison.
    for (int i = 0; i < 10; ++i) c->brain.currentState->Update(0.1f, nullptr);
    const VEC3 now = CHAR_position(c);
    EXPECT_EQ(now.x, start.x);
    EXPECT_EQ(now.y, start.y);
    EXPECT_EQ(arrivals(c), 0);
}

TEST_F(NpcPatrol, AnOpenPathEndsOnceOnItsLastSampleAndALoopingOneNeverEnds) {
    path("walk", square());
    path("ring", {{"r1", 1, 0, 1}, {"r2", 11, 0, 2}, {"r3", 11, 10, 3}}, true);
    PATH::BuildAll();
    CHARACTER* walker = guard("guard1");
    CHARACTER* ringer = guard("guard2");
    NpcPatrolState* open = patrol(walker, "walk", 0);
    patrol(ringer, "ring", 0);
    ASSERT_NE(open->path, nullptr);
    const VEC3 first = CHAR_position(walker);
    EXPECT_NEAR(first.x, 1.0f, 1e-4f) << "placed on the first point";
    int ended = 0, ringEnded = 0;
    // 300 frames of 0.5 make 150 units, against about 20 for the open path and 34 for one round of
    // the ring. The walker is thus long past its end and the ringer has gone round several times.
    for (int i = 0; i < 300; ++i) {
        frame(walker, 0.5f);
        frame(ringer, 0.5f);
        // Read in each frame and summed, so an arrival raised again after the end would make the
        // total exceed 1.
        ended += arrivals(walker);
        ringEnded += arrivals(ringer);
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ringEnded, 0);
    const PATH_POINT end = PATH::GetEndPosition(open->path);
    // frame() keeps pushing the guard along x after the end, so this also shows that the state
    // holds it on the last sample.
    EXPECT_NEAR(CHAR_position(walker).x, end.x, 1e-3f);
    EXPECT_NEAR(CHAR_position(walker).y, end.y, 1e-3f);
}

TEST_F(NpcPatrol, ADelayHoldsForItsSecondsAndAGroupWaitEndsItWhenTheGroupIsGone) {
    path("walk", {{"p1", 1, 0, 1}, {"p2", 11, 0, 2, 2.0f}, {"p3", 11, 10, 3}});
    // The middle point carries both a 2.0 s delay and a group without members, so that the two
    // waits start together.
    path("hall", {{"h1", 1, 0, 1}, {"h2", 11, 0, 2, 2.0f, NAMEHASH_fromString("nobody")}, {"h3", 11, 10, 3}});
    PATH::BuildAll();
    CHARACTER* c = guard("guard1");
    NpcPatrolState* s = patrol(c, "walk", NPC_PATROL_DELAY);
    int frames = 0, held = 0;
    while (s->pointIndex < 1 && frames < 200) frame(c, 0.5f), ++frames;
    // The loop above gives up after 200 frames; this tells reaching the point from running out of
    // frames.
    ASSERT_EQ(s->pointIndex, 1);
    while ((s->flags & NPC_PATROL_WAITS) != 0 && held < 100) frame(c, 0.5f), ++held;
    EXPECT_EQ(held, 20) << "2.0 s in frames of 0.1 s";

    CHARACTER* d = guard("guard2");
    NpcPatrolState* g = patrol(d, "hall", NPC_PATROL_DELAY | NPC_PATROL_GROUP);
    frames = 0;
    while (g->pointIndex < 1 && frames < 200) frame(d, 0.5f), ++frames;
    ASSERT_EQ(g->pointIndex, 1);
    EXPECT_NE(g->flags & NPC_PATROL_WAIT_GROUP, 0u);
    // One frame is 0.1 s, far short of the 2.0 s delay, so the waits can have ended only through
    // the group.
    frame(d, 0.5f);
    EXPECT_EQ(g->flags & NPC_PATROL_WAITS, 0u) << "an empty group ends both waits at once";
}

TEST_F(NpcPatrol, AHardTurnFreezesProgressForAFrame) {
    path("walk", square());
    PATH::BuildAll();
    CHARACTER* c = guard();
    NpcPatrolState* s = patrol(c, "walk", 0);
    c->flags2 |= 1;  // alerted: turns at its rate instead of at once
    ASSERT_NE(c->animation, nullptr);
    // Bearing 0 points along +y and the first leg runs along +x, bearing 90, so the guard is a
    // quarter turn off.
    c->animation->orientation[2] = 0.0f;  // facing away from the path's first leg
    frame(c, 0.5f);
    // Taken after the frame that sets the turning flag; the frame after it is the one that must
    // not advance. The comparison is exact because the value should not be touched at all.
    const float before = s->progress;
    EXPECT_NE(s->flags & NPC_PATROL_TURNING, 0u);
    frame(c, 0.5f);
    EXPECT_EQ(s->progress, before) << "no progress while turning hard";
}

TEST(NpcPatrolRecord, TheToolsWriteTheRecordAndLeaveOutAKeywordWithoutItsValue) {
    tools::NpcLevelText npcs;
    std::string what;
    ASSERT_TRUE(
        tools::parseNpcLine({"param", "patrol", "walk", "delay", "run", "anim", "2", "start", "p2"}, &npcs, &what))
        << what;
    ASSERT_TRUE(tools::parseNpcLine({"param", "patrol", "walk", "group", "anim"}, &npcs, &what)) << what;
    ASSERT_EQ(npcs.parameters.size(), 2u);
    const std::vector<uint8_t>& full = npcs.parameters[0];
    // The size is asserted before the copy below, which reads a whole record from these bytes.
    ASSERT_EQ(full.size(), sizeof(NPC_PATROL_RECORD));
    NPC_PATROL_RECORD r{};
    std::memcpy(&r, full.data(), sizeof r);
    EXPECT_EQ(r.path, NAMEHASH_fromString("walk"));
    EXPECT_EQ(r.flags, NPC_PATROL_DELAY | NPC_PATROL_RUN | NPC_PATROL_ANIM);
    // The text counts animations from 1 and the record from 0, so "anim 2" is stored as 1.
    EXPECT_EQ(r.anim, 1);
    EXPECT_EQ(r.moveanim, -1);
    EXPECT_EQ(r.start, NAMEHASH_fromString("p2"));
    std::memcpy(&r, npcs.parameters[1].data(), sizeof r);
    EXPECT_EQ(r.flags, NPC_PATROL_GROUP) << "\"anim\" as the last token is ignored";
    what.clear();
    tools::parseNpcLine({"param", "patrol"}, &npcs, &what);
    EXPECT_NE(what, "") << "a patrol without its path is faulty";
}

// A patroller looks the way it walks: placed on a point its heading is the bearing to the next
// point, and walking a leg it is the bearing along the leg, due north, east, south or west.
TEST_F(NpcPatrol, APatrollerFacesTheNextPointAndTheWayItWalks) {
    // Numbers the names, because the paths of earlier rounds stay until TearDown and a repeated
    // name would add points to an old path.
    int n = 0;
    for (const float bearing : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(bearing);
        // The factor turns degrees into radians. Sine for x and cosine for y make 0 point along +y
        // and 90 along +x; for 90 the points are (2,2), (6,2) and (10,2).
        const float dx = std::sin(bearing * 0.017453292f), dy = std::cos(bearing * 0.017453292f);
        const std::string name = "leg" + std::to_string(n++);
        // A Spot keeps bare pointers, so these strings must outlive the path() call.
        const std::string p[3] = {name + "a", name + "b", name + "c"};
        path(name.c_str(), {{p[0].c_str(), 2.0f, 2.0f, 1},
                            {p[1].c_str(), 2.0f + 4.0f * dx, 2.0f + 4.0f * dy, 2},
                            {p[2].c_str(), 2.0f + 8.0f * dx, 2.0f + 8.0f * dy, 3}});
        PATH::BuildAll();
        CHARACTER* c = guard(name.c_str());
        ASSERT_NE(c->animation, nullptr);
        NpcPatrolState* s = patrol(c, name.c_str(), 0);
        // Turned 135 degrees off first, so that a heading left alone cannot pass. For 270 this
        // gives 405, wrapped to 45.
        c->animation->orientation[2] = std::fmod(bearing + 135.0f, 360.0f);
        s->PlaceAt(1);
        EXPECT_LT(TARGET::AngleBetween(c->animation->orientation[2], bearing), 0.01f)
            << "placed: " << c->animation->orientation[2];
        s->PlaceAt(0);
        // PlaceAt has just set the heading right, so it is spoiled again before the walking check.
        c->animation->orientation[2] = std::fmod(bearing + 135.0f, 360.0f);
        const VEC3 at = CHAR_position(c);
        // Steps along the leg itself; frame() steps along x and would be wrong for the other
        // bearings.
        CHAR_setPosition(c, at.x + 0.5f * dx, at.y + 0.5f * dy, at.z);
        s->Update(0.1f, nullptr);
        EXPECT_LT(TARGET::AngleBetween(c->animation->orientation[2], bearing), 0.5f)
            << "walking: " << c->animation->orientation[2];
    }
}

// A script's patrol line places a patrolling NPC on a point of its path by number or by the way
// point's name; an NPC doing anything else is left alone.
TEST_F(NpcPatrol, AScriptPlacesAPatrollerOnAPointOfItsPath) {
    path("walk", square());
    PATH::BuildAll();
    CHARACTER* c = guard();
    NpcPatrolState* p = patrol(c, "walk", 0);
    SCRIPT_SERVICES game;
    // Points count from 0, so 2 is p3 at (11, 10).
    game.NpcPatrol(c, 2, 0);
    EXPECT_EQ(p->pointIndex, 2);
    EXPECT_EQ(CHAR_position(c).x, 11.0f);
    EXPECT_EQ(CHAR_position(c).y, 10.0f);
    // A negative number selects the point by its name's hash instead; p2 is point 1 at (11, 0).
    game.NpcPatrol(c, -1, STRING_hashNoCase(0, "p2"));
    EXPECT_EQ(p->pointIndex, 1);
    EXPECT_EQ(CHAR_position(c).y, 0.0f);
    NPC_enterState(&c->brain, NPC_STATE_FLEE, nullptr);
    game.NpcPatrol(c, 0, 0);
    // Point 0 lies at x = 1, so an x still at 11 shows the call had no effect.
    EXPECT_EQ(CHAR_position(c).x, 11.0f) << "not patrolling: not moved";
}

}  // namespace
