// Waypoints read from entity sections, their trigger and animation lists, and
// the path splines built through each group.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../characters/anim_db_support.h"
#include "base/files/file_layer_fixture.h"
#include "base/text/name_hash.h"
#include "game/level/level_entities.h"
#include "game/nav/nav_sections.h"
#include "game/nav/path.h"
#include "game/nav/waypoint.h"
#include "lib/ini_text_writer.h"

namespace {

using tools::iniNumber;

// Feeds waypoint sections written as text through the real key reader into the global waypoint
// table, builds paths from their groups and checks the results through lookups by name. Waypoints
// have to be loaded before PATH::BuildAll runs, because a path is made from the groups already in
// the table and points at their waypoints. Tests of trigger and animation lists stop after loading
// and inspect the packed data instead. The tables are shared by the whole process, so each test
// starts with a fresh load and ends by freeing them.
class WaypointPaths : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        // The position in this list matters: the tests below expect "wave", "look" and "crouch" to
        // be stored as 1, 2 and 3, while "idle" in first place would be 0 and counts as no
        // animation.
        animdbtest::loadNames(dataRoot(), {"idle", "wave", "look", "crouch"});
        WAYPOINTS_load();
    }
    void TearDown() override {
        // Paths hold pointers to waypoints, so they go before the waypoint table does.
        PATH::FreeAll();
        WAYPOINTS::FreeAll();
        ANIMDB_shutdown();
        FileLayerTest::TearDown();
    }

    struct Spot {
        std::string name;
        std::string group;
        float x, y, z;
        float order;
        float velocity = 0.0f;
        bool looped = false;
    };

    static std::string sectionsFor(const std::vector<Spot>& spots) {
        tools::IniTextWriter ini;
        for (const Spot& s : spots) {
            ini.section(s.name);
            // An empty group leaves the key out altogether, which is how a test gets an ungrouped
            // waypoint.
            if (!s.group.empty()) ini.line("group", {s.group});
            ini.line("pos", {iniNumber(s.x), iniNumber(s.y), iniNumber(s.z)});
            ini.line("order", {iniNumber(s.order)});
            ini.line("velocity", {iniNumber(s.velocity)});
            if (s.looped) ini.line("looped", {"yes"});
        }
        return ini.text();
    }

    static void load(const std::string& text) {
        // The callback adds the name and the source file to the record before Create turns it into
        // a waypoint. The file is a fixed path because the warning about too many groups quotes
        // it. A failed ASSERT here leaves only the callback, not the calling test.
        NAVTEST_feed<WAYPOINT_SECTION>(text, WAYPOINTS::ReadKey, [](WAYPOINT_SECTION* record, const std::string& name) {
            std::snprintf(record->name, sizeof(record->name), "%s", name.c_str());
            record->file = "places\\test\\t01\\entities.ini";
            WAYPOINT* waypoint = WAYPOINTS::Allocate();
            ASSERT_NE(waypoint, nullptr);
            WAYPOINTS::Create(waypoint, record);
        });
    }

    // The hash ignores case, so names differing only in case find the same waypoint.
    static WAYPOINT* byName(const char* name) { return WAYPOINTS::Find(STRING_hashNoCase(0, name)); }

    static void expectAt(PATH_POINT p, float x, float y, float z, const char* what) {
        EXPECT_NEAR(p.x, x, 1e-4f) << what;
        EXPECT_NEAR(p.y, y, 1e-4f) << what;
        EXPECT_NEAR(p.z, z, 1e-4f) << what;
    }

    static PATH_POINT sampleOf(const PATH* path, int i) {
        float p[3];
        // EXPECT is used because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(PATH::CopyPoint(path, i, p), 1) << i;
        return PATH_POINT{p[0], p[1], p[2]};
    }

    // The Catmull-Rom point of four control points, written out independently.
    static PATH_POINT catmullRom(const float* p0, const float* p1, const float* p2, const float* p3, float t) {
        float out[3];
        for (int a = 0; a < 3; ++a) {
            // At t = 0 this reduces to p1 and at t = 1 to p2, so the curve passes through the
            // waypoints, while p0 and p3 only bend it in between.
            out[a] = 0.5f * ((2.0f * p1[a]) + (-p0[a] + p2[a]) * t +
                             (2.0f * p0[a] - 5.0f * p1[a] + 4.0f * p2[a] - p3[a]) * t * t +
                             (-p0[a] + 3.0f * p1[a] - 3.0f * p2[a] + p3[a]) * t * t * t);
        }
        return PATH_POINT{out[0], out[1], out[2]};
    }
};

TEST_F(WaypointPaths, ThreeWaypointsSortByOrderIntoFortyOneSamples) {
    // The sections are written out of order (3, 1, 2) so that the checks fail unless the build
    // sorts by the order value.
    load(sectionsFor({{"w3", "route", 20, 0, 0, 3.0f, 4.0f},
                      {"w1", "route", 0, 0, 0, 1.0f, 2.0f},
                      {"w2", "route", 10, 10, 0, 2.0f, 4.0f}}));
    PATH::BuildAll();
    // The group was written as "route": finding it in capitals shows that the lookup ignores case.
    const PATH* path = PATH::Find("ROUTE");
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->waypointCount, 3);
    EXPECT_EQ(path->waypoints[0], byName("w1"));
    EXPECT_EQ(path->waypoints[1], byName("w2"));
    EXPECT_EQ(path->waypoints[2], byName("w3"));
    // Each segment has 20 steps and the end point is added once: 2 * 20 + 1 = 41, which puts
    // waypoint n at sample 20 * n.
    ASSERT_EQ(path->sampleCount, 41);
    expectAt(sampleOf(path, 0), 0, 0, 0, "first");
    expectAt(sampleOf(path, 20), 10, 10, 0, "middle waypoint");
    expectAt(sampleOf(path, 40), 20, 0, 0, "last waypoint");
    // The first segment clamps P0 to the first waypoint.
    const float* w1 = byName("w1")->position;
    const float* w2 = byName("w2")->position;
    const float* w3 = byName("w3")->position;
    // Sample 5 is 5/20 of the way along the first segment. The curve gives about (1.797, 2.266)
    // there, well away from the (2.5, 2.5) of a straight line, so linear interpolation would fail.
    const PATH_POINT quarter = catmullRom(w1, w1, w2, w3, 0.25f);
    expectAt(sampleOf(path, 5), quarter.x, quarter.y, quarter.z, "curve");

    // Sample 10 lies midway between velocities 2 and 4, hence 3. An index past the end, such as
    // 500, takes the last waypoint's velocity.
    EXPECT_FLOAT_EQ(PATH::GetVelocity(path, 10), 3.0f);
    EXPECT_FLOAT_EQ(PATH::GetVelocity(path, 20), 4.0f);
    EXPECT_FLOAT_EQ(PATH::GetVelocity(path, 0), 2.0f);
    EXPECT_FLOAT_EQ(PATH::GetVelocity(path, 500), 4.0f);

    // The parameter runs over the samples and is clamped at both ends.
    expectAt(PATH::Sample(path, -1.0f), 0, 0, 0, "t below 0");
    expectAt(PATH::Sample(path, 2.0f), 20, 0, 0, "t above 1");
    expectAt(PATH::Sample(path, 0.5f), 10, 10, 0, "half way");
    // Segments count from 0, so segment 1 runs from w2 to w3.
    expectAt(PATH::SampleSegment(path, 1, 1.0f), 20, 0, 0, "end of segment 1");
    expectAt(PATH::GetWaypointPosition(path, 1), 10, 10, 0, "waypoint 1");
    expectAt(PATH::GetWaypointPosition(path, 9), 20, 0, 0, "beyond the last");
    expectAt(PATH::GetEndPosition(path), 20, 0, 0, "end");
    float unused[3];
    // Unlike the calls above, CopyPoint does not clamp: it returns 0 for an index outside 0 to 40.
    EXPECT_EQ(PATH::CopyPoint(path, 41, unused), 0);
    EXPECT_EQ(PATH::CopyPoint(path, -1, unused), 0);
}

TEST_F(WaypointPaths, LoopedGroupRepeatsItsFirstWaypointAndWrapsItsControlPoints) {
    // Only the first waypoint carries the looped line, and that is enough to close the whole
    // group.
    load(sectionsFor(
        {{"a", "ring", 0, 0, 0, 1.0f, 0.0f, true}, {"b", "ring", 10, 0, 0, 2.0f}, {"c", "ring", 10, 10, 0, 3.0f}}));
    PATH::BuildAll();
    const PATH* path = PATH::Find("ring");
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->waypointCount, 4);
    EXPECT_EQ(path->waypoints[3], byName("a"));
    // Four entries make three segments, the last one leading from c back to a: 3 * 20 + 1 = 61.
    ASSERT_EQ(path->sampleCount, 61);
    const float* a = byName("a")->position;
    const float* b = byName("b")->position;
    const float* c = byName("c")->position;
    // Wrapping has to skip the repeated entry: the neighbour before a is c, not the second a at
    // index 3. Sample 10 is the middle of the segment.
    const PATH_POINT first = catmullRom(c, a, b, c, 0.5f);  // P0 wraps to C
    expectAt(sampleOf(path, 10), first.x, first.y, first.z, "first segment");
    const PATH_POINT last = catmullRom(b, c, a, b, 0.5f);  // P3 wraps to B
    expectAt(sampleOf(path, 50), last.x, last.y, last.z, "last segment");
    expectAt(sampleOf(path, 60), 0, 0, 0, "back at the start");
}

TEST_F(WaypointPaths, TwoWaypointsMakeAStraightLineWhoseLengthIsTheirDistance) {
    load(sectionsFor({{"p", "line", 1, 2, 3, 1.0f}, {"q", "line", 4, 6, 3, 2.0f}}));
    PATH::BuildAll();
    const PATH* path = PATH::Find("line");
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->sampleCount, 21);
    for (int k = 0; k <= 20; ++k) {
        // Two waypoints need true linear steps. Catmull-Rom with both ends clamped would keep to
        // the line but space the points unevenly, reaching only about 0.203 of the way at t =
        // 0.25. Here k = 5 must give (1.75, 3, 3).
        const float f = static_cast<float>(k) * 0.05f;
        expectAt(sampleOf(path, k), 1 + 3 * f, 2 + 4 * f, 3, "on the line");
    }
    EXPECT_EQ(path->samples[0].length, 0.0f);
    // The offsets 3 and 4 give a distance of 5, held by the last sample, while the first holds 0.
    EXPECT_NEAR(path->samples[20].length, 5.0f, 1e-4f);
}

TEST_F(WaypointPaths, LoneAndUngroupedWaypointsMakeNoPath) {
    // x and y would be enough for a path if having no group counted as sharing one.
    load(sectionsFor({{"solo", "alone", 0, 0, 0, 1.0f}, {"x", "", 0, 0, 0, 1.0f}, {"y", "", 5, 0, 0, 2.0f}}));
    EXPECT_EQ(byName("x")->groupId, STRING_hashNoCase(0, ""));
    PATH::BuildAll();
    EXPECT_EQ(PATH::First(), nullptr);
    EXPECT_EQ(PATH::Find("alone"), nullptr);
    EXPECT_EQ(PATH::Find(nullptr), nullptr);
}

TEST_F(WaypointPaths, GroupsAndWaypointsPastTheTablesAreRefusedWithAWarning) {
    std::vector<Spot> spots;
    // Two more than the 64 a path holds.
    for (int i = 0; i < 66; ++i) spots.push_back({"big" + std::to_string(i), "big", float(i), 0, 0, float(i)});
    for (int i = 0; i < 65; ++i) {
        // Only the first ring waypoint is looped. The closing repeat needs one of the 64 places,
        // so just 63 of these 65 can be kept.
        spots.push_back({"ring" + std::to_string(i), "ring", 0, float(i), 0, float(i), 0.0f, i == 0});
    }
    // With big and ring these make 98 groups, two more than the table of 96 takes.
    for (int g = 0; g < 96; ++g) {
        for (int k = 0; k < 2; ++k)
            spots.push_back(
                {"g" + std::to_string(g) + "_" + std::to_string(k), "g" + std::to_string(g), float(k), 0, 0, float(k)});
    }
    load(sectionsFor(spots));
    // Capturing starts after the load, so the text checked holds only what BuildAll writes.
    testing::internal::CaptureStderr();
    PATH::BuildAll();
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("more than 64 waypoints"), std::string::npos) << warnings;
    // The first group past the table (after big, ring and g0-g93) and the file it came from.
    EXPECT_NE(warnings.find("places\\test\\t01\\entities.ini: More than 96 waypoint groups, the rest make no "
                            "path, from \"g94\" on"),
              std::string::npos)
        << warnings;
    const PATH* big = PATH::Find("big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->waypointCount, 64);
    const PATH* ring = PATH::Find("ring");
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->waypointCount, 64);  // 63 and the first again
    EXPECT_EQ(ring->waypoints[63], ring->waypoints[0]);
    int paths = 0;
    for (PATH* p = PATH::First(); p != nullptr; p = p->next) ++paths;
    EXPECT_EQ(paths, 96);  // big, ring and the first 94 small groups
}

// The level's entity reader hands each waypoint its file: a group keeps its text as first
// written and the file of its first waypoint.
TEST_F(WaypointPaths, AGroupKeepsItsTextAndTheFileOfItsFirstWaypoint) {
    tools::IniTextWriter ini;
    for (const char* section : {"[waypoint a]", "[waypoint b]"}) {
        ini.raw(section);
        // Index 10 is the letter after "[waypoint ", so a gets "Beat" and b gets "BEAT".
        ini.line("group", {section[10] == 'a' ? "Beat" : "BEAT"});
    }
    writeHostFile("places/test/t01/entities.ini", ini.text());
    // This goes through the level's own reader instead of load(), so the file name comes from the
    // reader and not from the fixture.
    LEVEL::ReadEntitiesFrom("places\\test\\t01\\entities.ini");
    ASSERT_NE(byName("a"), nullptr);
    // Asking with b's group id still returns a's spelling, since both spellings hash to one id and
    // the first waypoint's text is kept.
    const WAYPOINT_GROUP_SOURCE* source = WAYPOINTS::GroupSource(byName("b")->groupId);
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->group, "Beat");
    EXPECT_STREQ(source->file, "places\\test\\t01\\entities.ini");
    EXPECT_EQ(WAYPOINTS::GroupSource(STRING_hashNoCase(0, "other")), nullptr);
}

TEST_F(WaypointPaths, TriggerAndAnimationListsArePackedIntoTheScratchBuffer) {
    tools::IniTextWriter ini;
    ini.section("gate");
    ini.line("group", {"patrol"});
    // Only the first value is used as the NPC group.
    ini.line("npc_group", {"guards", "spare"});
    ini.line("delay", {"1.5"});
    ini.line("waittrigger", {"door_open", "alarm"});
    ini.line("triptrigger", {"lights"});
    // The name missing from the database is dropped without leaving a gap, so "crouch" becomes
    // entry 1.
    ini.line("anim2", {"wave", "missing", "crouch"});
    ini.line("anim4", {"idle", "look"});  // the first animation reads as none
    ini.section("plain");
    load(ini.text());

    const WAYPOINT* gate = byName("gate");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->npcGroupId, STRING_hashNoCase(0, "guards"));
    EXPECT_FLOAT_EQ(gate->delay, 1.5f);
    EXPECT_EQ(gate->flags, WAYPOINT_HAS_WAIT_TRIGGERS | WAYPOINT_HAS_TRIP_TRIGGERS | WAYPOINT_HAS_ANIMATIONS);
    ASSERT_EQ(WAYPOINTS::GetWaitTriggerCount(gate), 2);
    EXPECT_EQ(WAYPOINTS::GetWaitTrigger(gate, 1), STRING_hashNoCase(0, "alarm"));
    ASSERT_EQ(WAYPOINTS::GetTripTriggerCount(gate), 1);
    EXPECT_EQ(WAYPOINTS::GetTripTrigger(gate, 0), STRING_hashNoCase(0, "lights"));
    // Lists count from 0, so anim1 is list 0 and anim4 is list 3. GetAnim takes the entry first
    // and the list second.
    EXPECT_EQ(WAYPOINTS::GetAnimCount(gate, 0), 0);
    ASSERT_EQ(WAYPOINTS::GetAnimCount(gate, 1), 2);
    EXPECT_EQ(WAYPOINTS::GetAnim(gate, 0, 1), 1);  // "wave" is value 2
    EXPECT_EQ(WAYPOINTS::GetAnim(gate, 1, 1), 3);  // "crouch" is value 4
    ASSERT_EQ(WAYPOINTS::GetAnimCount(gate, 3), 1);
    EXPECT_EQ(WAYPOINTS::GetAnim(gate, 0, 3), 2);  // "look"
    // Counts and ids: 3 + 2 words of triggers, 5 counts and 3 entries.
    EXPECT_EQ(WAYPOINTS::ScratchUsed(), 4u * (3 + 2 + 5 + 3));

    const WAYPOINT* plain = byName("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags, 0u);
    EXPECT_EQ(WAYPOINTS::GetWaitTriggerCount(plain), 0);
    EXPECT_EQ(WAYPOINTS::GetAnimCount(plain, 1), 0);
}

TEST_F(WaypointPaths, ListLinesKeepEightValuesAndWarnAboutTheRest) {
    tools::IniTextWriter ini;
    ini.section("crowded");
    std::vector<std::string> triggers;
    for (int i = 0; i < 10; ++i) triggers.push_back("t" + std::to_string(i));
    ini.line("waittrigger", triggers);
    // The ninth value differs from the rest, so entry 7 reading as "wave" shows that the surplus
    // is cut from the end.
    ini.line("anim1", {"wave", "wave", "wave", "wave", "wave", "wave", "wave", "wave", "look"});
    // These warnings come while the lines are read, so capturing has to begin before the load.
    testing::internal::CaptureStderr();
    load(ini.text());
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("'waittrigger' holds more than 8 values"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("'anim1' holds more than 8 values"), std::string::npos) << warnings;
    const WAYPOINT* crowded = byName("crowded");
    ASSERT_EQ(WAYPOINTS::GetWaitTriggerCount(crowded), 8);
    EXPECT_EQ(WAYPOINTS::GetWaitTrigger(crowded, 7), STRING_hashNoCase(0, "t7"));
    ASSERT_EQ(WAYPOINTS::GetAnimCount(crowded, 0), 8);
    EXPECT_EQ(WAYPOINTS::GetAnim(crowded, 7, 0), 1);
}

TEST_F(WaypointPaths, AListThatNoLongerFitsTheScratchBufferIsDropped) {
    // Each waypoint takes 9 words of triggers: 4096 bytes hold 113 of them.
    tools::IniTextWriter ini;
    // One count and eight ids take 36 bytes. After 113 waypoints 4068 bytes are used, and the 28
    // left cannot hold another list.
    for (int i = 0; i < 114; ++i) {
        ini.section("w" + std::to_string(i));
        ini.line("triptrigger", {"a", "b", "c", "d", "e", "f", "g", "h"});
    }
    load(ini.text());
    EXPECT_EQ(WAYPOINTS::GetTripTriggerCount(byName("w112")), 8);
    const WAYPOINT* last = byName("w113");
    // The list is dropped whole, not shortened, and its flag stays clear so that the count reads
    // as 0.
    EXPECT_EQ(last->flags & WAYPOINT_HAS_TRIP_TRIGGERS, 0u);
    EXPECT_EQ(WAYPOINTS::GetTripTriggerCount(last), 0);
}

}  // namespace
