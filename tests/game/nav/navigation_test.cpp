// Navigation nodes from entity sections: links, sets, leases, nearest searches,
// cover windows and routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory/memory_pool.h"
#include "base/text/name_hash.h"
#include "game/app/game_main.h"
#include "game/app/game_update.h"
#include "game/entities/entity_manager.h"
#include "game/nav/nav_sections.h"
#include "game/nav/navigation.h"
#include "lib/ini_text_writer.h"

namespace {

using tools::iniNumber;

// One entity section to be written: each link becomes a numbered link key, and the pairs in extra
// follow as key lines of their own. The set comes last so that a spot can leave it out and land in
// "walk"; a test that names another set has to fill in extra first, if only with {}.
struct NavSpot {
    std::string name;
    float x, y;
    std::vector<std::string> links;
    std::vector<std::pair<std::string, std::string>> extra = {};
    std::string set = "walk";
};

// Gives each test an empty node store, a clock it can move by hand and one route to search into.
// Tests load text through the same key reader, Add and ResolveLinks steps, then make leases run
// out by raising clock_.gameTime instead of waiting.
class NavGraph : public ::testing::Test {
protected:
    void SetUp() override {
        // A new node is stamped ten seconds back, at 90 here, so it starts out free and not
        // leased.
        clock_.gameTime = 100.0f;
        GAME_STATE.instance = &clock_;
        NAVNODE::Init();
    }
    void TearDown() override {
        // A long route leaves an overflow array behind, and Clear is what lets go of it.
        NAVROUTE::Clear(&route_);
        NAVNODE::Shutdown();
        GAME_STATE.instance = nullptr;
    }

    static std::string sectionsFor(const std::vector<NavSpot>& spots) {
        tools::IniTextWriter ini;
        for (const NavSpot& s : spots) {
            ini.section(s.name);
            ini.line("set", {s.set});
            ini.line("pos", {iniNumber(s.x), iniNumber(s.y), "0"});
            // Link keys count from 1, so links {"A", "C"} become link1 = A and link2 = C.
            for (size_t i = 0; i < s.links.size(); ++i) ini.line("link" + std::to_string(i + 1), {s.links[i]});
            for (const auto& [key, value] : s.extra) ini.line(key, {value});
        }
        return ini.text();
    }

    // Turns each section into a node as it ends. The ASSERT inside the lambda leaves only the
    // lambda, so after a failed allocation the remaining sections are still read and the links are
    // still resolved.
    static void load(const std::string& text) {
        NAVTEST_feed<NAVNODE_SECTION>(text, NAVNODE::ReadKey, [](NAVNODE_SECTION* record, const std::string& name) {
            // The feeder passes the section name separately from the zeroed record, so it has to
            // be copied in before Add; a name too long for the field is cut short.
            std::snprintf(record->name, sizeof(record->name), "%s", name.c_str());
            NAVNODE* node = NAVNODE::Allocate();
            ASSERT_NE(node, nullptr);
            NAVNODE::Add(node, record);
        });
        // Links are resolved only once the whole text is loaded, because a section may link to one
        // that comes after it, as A does to B.
        NAVNODE::ResolveLinks();
    }

    // The hash ignores case and starts from seed 0; a look-up with another seed would not match.
    static NAVNODE* node(const char* name) { return NAVNODE::FindByName(STRING_hashNoCase(0, name)); }
    static NAV_POSITION at(float x, float y) { return NAV_POSITION{x, y, 0.0f, 0.0f}; }

    // Spells out the route from start to goal. Only nodes called A to D are recognised: a node
    // with another name is left out without notice, so use this only with graphs built from those
    // four.
    std::vector<std::string> routeNames() const {
        std::vector<std::string> names;
        for (int n = 0; n < NAVROUTE::GetCount(&route_); ++n) {
            for (const char* candidate : {"A", "B", "C", "D"}) {
                if (NAVROUTE::GetNode(&route_, n) == node(candidate)) names.emplace_back(candidate);
            }
        }
        return names;
    }

    GAMEINST clock_{};
    NAVROUTE route_{};
};

TEST_F(NavGraph, LinksResolveToNodesWithTheirLengths) {
    load(sectionsFor({{"A", 0, 0, {}, {{"link3", "B"}, {"link4", "nowhere"}}}, {"B", 3, 4, {}}}));
    const NAVNODE* a = node("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->links[0].target, node("B"));  // link3 takes the first free slot
    // A lies at (0, 0) and B at (3, 4), so the length is the square root of 9 + 16.
    EXPECT_FLOAT_EQ(a->links[0].length, 5.0f);
    EXPECT_EQ(a->links[1].target, nullptr);  // names no node
    // Only two links were given, so the third slot still has a zero id.
    EXPECT_EQ(a->links[2].targetId, 0u);
    EXPECT_EQ(node("B")->links[0].target, nullptr);  // one-way
    EXPECT_FLOAT_EQ(a->lastUse, 90.0f);
}

TEST_F(NavGraph, DuplicateNodeNameEndsTheProgram) {
    // The two names differ only in case and so have the same hash. The message shows the spelling
    // of the second one, the node that could not be added.
    EXPECT_EXIT(load(sectionsFor({{"twin", 0, 0, {}}, {"TWIN", 1, 0, {}}})), ::testing::ExitedWithCode(3),
                "NAVNODE > Duplicate node name 'TWIN'");
}

TEST_F(NavGraph, SetsChainLaterNodesBehindTheFirst) {
    load(sectionsFor({{"A", 0, 0, {}}, {"B", 1, 0, {}}, {"C", 2, 0, {}}, {"D", 3, 0, {}, {}, "other"}}));
    const uint32_t walk = STRING_hashNoCase(0, "walk");
    EXPECT_TRUE(NAVNODE::GroupExists(walk));
    EXPECT_FALSE(NAVNODE::GroupExists(STRING_hashNoCase(0, "none")));
    // A node joining a set goes right behind the first one, not to the end: A, then A B, then A C
    // B.
    EXPECT_EQ(node("A")->next, node("C"));
    EXPECT_EQ(node("C")->next, node("B"));
    EXPECT_EQ(NAVNODE::FindInGroup(walk, STRING_hashNoCase(0, "B")), node("B"));
    // D exists, but in the set "other", so a search limited to "walk" must not find it.
    EXPECT_EQ(NAVNODE::FindInGroup(walk, STRING_hashNoCase(0, "D")), nullptr);
}

TEST_F(NavGraph, NearestFreeNodeSkipsLeasesAndStopsAt316Units) {
    // Seen from the origin, A is 300 away, B 310 and C 400, so C is out of reach even when it is
    // free.
    load(sectionsFor({{"A", 300, 0, {}}, {"B", 0, 310, {}}, {"C", 0, -400, {}}}));
    const uint32_t walk = STRING_hashNoCase(0, "walk");
    EXPECT_EQ(NAVNODE::FindNearest(walk, at(0, 0)), node("A"));
    node("A")->lastUse = clock_.gameTime - 0.05f;  // leased
    EXPECT_EQ(NAVNODE::FindNearest(walk, at(0, 0)), node("B"));
    clock_.gameTime += 0.03f;  // 0.08 s after the stamp the lease is over
    EXPECT_EQ(NAVNODE::FindNearest(walk, at(0, 0)), node("A"));
    // Every node 400 units away: none.
    EXPECT_EQ(NAVNODE::FindNearest(walk, at(0, -800)), nullptr);
}

TEST_F(NavGraph, RouteAvoidsALeasedNodeUntilItsLeaseRunsOut) {
    load(sectionsFor({{"A", 0, 0, {"B"}}, {"B", 10, 0, {"A", "C"}}, {"C", 20, 0, {"B"}}}));
    node("B")->lastUse = clock_.gameTime;
    // The stamp on B is now 0.05 s old and still holds. B is the only way from A to C, so the
    // search fails and the route stays empty.
    clock_.gameTime += 0.05f;
    EXPECT_EQ(NAVNODE::FindRoute(&route_, node("A"), node("C")), 0);
    EXPECT_EQ(NAVROUTE::GetCount(&route_), 0);
    // That makes 0.08 s since the stamp, enough for the lease to be over.
    clock_.gameTime += 0.03f;
    NAVNODE::FindRoute(&route_, node("A"), node("C"));
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(route_.position, 0u);
    // With the start as the goal, the route is that single node, not an empty one.
    NAVNODE::FindRoute(&route_, node("B"), node("B"));
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"B"}));
}

TEST_F(NavGraph, RouteTakesTheCheaperOfTwoWays) {
    // A-B-D is 20 long, A-C-D about 28: the search must not settle for the first way it sees.
    load(sectionsFor({{"A", 0, 0, {"C", "B"}}, {"B", 10, 0, {"D"}}, {"C", 10, 10, {"D"}}, {"D", 20, 0, {}}}));
    NAVNODE::FindRoute(&route_, node("A"), node("D"));
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"A", "B", "D"}));
    // Unreachable goal: the route is empty.
    NAVNODE::FindRoute(&route_, node("D"), node("A"));
    // Links are one-way: D has none of its own, so nothing leads back to A.
    EXPECT_EQ(NAVROUTE::GetCount(&route_), 0);
    NAVNODE::FindRoute(&route_, nullptr, node("A"));
    EXPECT_EQ(NAVROUTE::GetCount(&route_), 0);
}

TEST_F(NavGraph, LongRoutesSpillIntoAGrowingOverflowArray) {
    // These nodes never join the graph; Append only needs their addresses, so the vector must stay
    // in place while the route points into it.
    std::vector<NAVNODE> nodes(200);
    for (int i = 0; i < 200; ++i) NAVROUTE::Append(&route_, &nodes[i]);
    EXPECT_EQ(route_.inlineNodes[0], &nodes[0]);  // the goal end goes inline
    EXPECT_EQ(route_.capacity, 256);              // 64, 128, 256
    // Nodes are appended from the goal back to the start, while GetNode counts from the start.
    // With 200 nodes, index n is the one appended at 199 - n, so index 150 gives nodes[49].
    EXPECT_EQ(NAVROUTE::GetNode(&route_, 0), &nodes[199]);
    EXPECT_EQ(NAVROUTE::GetNode(&route_, 199), &nodes[0]);
    EXPECT_EQ(NAVROUTE::GetNode(&route_, 150), &nodes[49]);
    // An index past either end gives null, so a caller can step off the route without checking the
    // count first.
    EXPECT_EQ(NAVROUTE::GetNode(&route_, 200), nullptr);
    EXPECT_EQ(NAVROUTE::GetNode(&route_, -1), nullptr);
    NAVROUTE::Clear(&route_);
    EXPECT_EQ(route_.overflow, nullptr);

    // Forty nodes in a line: the start is still node 0.
    std::vector<NavSpot> line;
    for (int i = 0; i < 40; ++i) {
        std::vector<std::string> links;
        // Each node links only to the next, and the last has no link, so there is one way through
        // and it has exactly 40 nodes.
        if (i + 1 < 40) links.push_back("n" + std::to_string(i + 1));
        line.push_back({"n" + std::to_string(i), float(i), 0, links});
    }
    load(sectionsFor(line));
    NAVNODE::FindRoute(&route_, node("n0"), node("n39"));
    ASSERT_EQ(NAVROUTE::GetCount(&route_), 40);
    // Forty nodes are more than the inline part holds, so a route from a real search uses the
    // overflow array too.
    EXPECT_NE(route_.overflow, nullptr);
    EXPECT_EQ(NAVROUTE::GetNode(&route_, 0), node("n0"));
    EXPECT_EQ(NAVROUTE::GetNode(&route_, 39), node("n39"));
    EXPECT_EQ(NAVROUTE::GetNode(&route_, 5), node("n5"));
}

TEST_F(NavGraph, RoutesOfAnOldGenerationAreCleared) {
    load(sectionsFor({{"A", 0, 0, {"B"}}, {"B", 10, 0, {}}}));
    NAVNODE::FindRoute(&route_, node("A"), node("B"));
    ASSERT_EQ(NAVROUTE::GetCount(&route_), 2);
    const uint32_t generation = NAVNODE::RouteGeneration();
    NAVNODE::InvalidateRoutes();
    // Invalidating only raises the shared counter. The route takes over the new number at its next
    // FindRoute, which here has no start or goal and so leaves it empty.
    EXPECT_EQ(NAVNODE::RouteGeneration(), generation + 1);
    NAVNODE::FindRoute(&route_, nullptr, nullptr);
    EXPECT_EQ(route_.generation, generation + 1);
    EXPECT_EQ(NAVROUTE::GetCount(&route_), 0);
}

class NavCover : public NavGraph {
protected:
    // Builds a cover directly from its angle and ranges, without loading a section. The ranges are
    // offsets from the angle, so the minus one is given as a negative number.
    static NAVCOVER window(float angle, float minus, float plus, uint32_t flags = NAVCOVER_STAND) {
        NAVNODE_SECTION record{};
        record.coverAngle = angle;
        record.coverRangeMinus = minus;
        record.coverRangePlus = plus;
        record.coverStand = (flags & NAVCOVER_STAND) != 0;
        record.coverOver = (flags & NAVCOVER_OVER) != 0;
        record.coverKneelLeft = (flags & NAVCOVER_KNEEL_LEFT) != 0;
        record.coverStandLeft = (flags & NAVCOVER_STAND_LEFT) != 0;
        record.coverKneelRight = (flags & NAVCOVER_KNEEL_RIGHT) != 0;
        record.coverStandRight = (flags & NAVCOVER_STAND_RIGHT) != 0;
        NAVCOVER cover{};
        NAVNODE owner{};
        NAVCOVER::Init(&cover, &owner, &record);
        // The owner is a local that ends with this function, so the returned copy must not keep
        // pointing to it.
        cover.owner = nullptr;
        return cover;
    }
};

TEST_F(NavCover, WindowWrapsThroughNorthWithExclusiveBounds) {
    const NAVCOVER cover = window(350, -20, 30);
    // 350 - 20 is 330, and 350 + 30 is 380, which wraps to 20. With the low bound above the high
    // one, a heading passes when it is above 330 or below 20.
    EXPECT_FLOAT_EQ(cover.windowLow, 330.0f);
    EXPECT_FLOAT_EQ(cover.windowHigh, 20.0f);
    const struct {
        float heading;
        bool passes;
    } kCases[] = {{10, true}, {20, false}, {340, true}, {330, false}, {0, true}, {180, false}, {331, true}};
    for (const auto& c : kCases) EXPECT_EQ(NAVCOVER::WindowPasses(&cover, c.heading), c.passes) << c.heading;
    // This window runs from 45 to 135 without wrapping, so a heading must lie between the two
    // bounds, and 135 itself fails.
    const NAVCOVER plain = window(90, -45, 45);
    EXPECT_TRUE(NAVCOVER::WindowPasses(&plain, 90));
    EXPECT_FALSE(NAVCOVER::WindowPasses(&plain, 135));
    EXPECT_FALSE(NAVCOVER::WindowPasses(&plain, 300));
}

TEST_F(NavCover, CoversHeadingDependsOnTheSidesTheCoverOffers) {
    const struct {
        float angle;
        float heading;
        uint32_t flags;
        bool covers;
    } kCases[] = {
        {10, 350, NAVCOVER_STAND, false},  // -10: 20 below, no left side
        {10, 350, NAVCOVER_KNEEL_LEFT, true},   {10, 350, NAVCOVER_STAND_LEFT, true},
        {10, 350, NAVCOVER_KNEEL_RIGHT, false}, {10, 40, NAVCOVER_STAND, false},   // 30 above, no right side
        {10, 40, NAVCOVER_STAND_RIGHT, true},   {10, 10, NAVCOVER_STAND, true},    // straight on
        {10, 100, NAVCOVER_STAND, true},                                           // 90 or more away
        {10, 350, NAVCOVER_OVER, true},         {350, 10, NAVCOVER_STAND, false},  // 370: 20 above
        {350, 10, NAVCOVER_KNEEL_RIGHT, true},
    };
    for (const auto& c : kCases) {
        // Ten degrees either way makes a cover at 10 span 0 to 20. Heading 350 counts as -10 and
        // falls off the low side, so a left flag or NAVCOVER_OVER has to admit it; heading 40
        // falls off the high side and needs a right flag.
        const NAVCOVER cover = window(c.angle, -10, 10, c.flags);
        EXPECT_EQ(NAVCOVER::CoversHeading(&cover, c.heading), c.covers)
            << c.angle << " " << c.heading << " flags " << c.flags;
    }
}

TEST_F(NavCover, CoverSearchesPreferFixedGunsAndFacingCoverBeyondTheAsker) {
    // The threat stands at the origin; covers face it from the north (heading 0 from it).
    const std::vector<std::pair<std::string, std::string>> facing = {
        {"cover_stand", "1"}, {"cover_angle", "0"}, {"cover_range_minus", "-45"}, {"cover_range_plus", "45"}};
    std::vector<std::pair<std::string, std::string>> gun = facing;
    gun.emplace_back("fixed_gun", "1");
    load(sectionsFor({{"near", 0, 20, {}, facing, "cov"},
                      {"far", 0, 60, {}, facing, "cov"},
                      {"gun", 5, 100, {}, gun, "cov"},
                      {"south", 0, -30, {}, facing, "cov"},
                      {"bare", 0, 10, {}, {{"fixed_gun", "1"}}, "cov"}}));
    EXPECT_EQ(node("bare")->cover, nullptr);  // a fixed gun alone is no cover point
    // Cover points chain in load order here: far follows near although gun and south came later.
    // The nodes of a set would have the latest one right behind the first.
    EXPECT_EQ(node("near")->cover->next, node("far"));
    const uint32_t set = STRING_hashNoCase(0, "cov");
    const NAV_POSITION threat = at(0, 0);

    // near is only 5 units from the asker and gun about 75, yet the fixed gun wins: distance
    // decides only among covers of the same kind.
    EXPECT_EQ(NAVCOVER::FindNearest(set, at(0, 25), threat), node("gun"));
    // The clock stands still in this test, so the claim holds until the release at the end, and
    // the searches in between must do without the gun.
    ASSERT_EQ(NAVNODE::ClaimCover(node("gun")), 1);
    EXPECT_EQ(NAVNODE::IsCoverTaken(node("gun")), 1);
    EXPECT_EQ(NAVCOVER::FindNearest(set, at(0, 25), threat), node("near"));
    // "south" is nearer to (0, -25) but faces the wrong way.
    EXPECT_EQ(NAVCOVER::FindNearest(set, at(0, -25), threat), node("near"));
    // A threat standing on a cover point gives no heading (-1), which lies inside a window that
    // wraps through north: the point still counts as facing it.
    EXPECT_FLOAT_EQ(NAV_headingFrom(at(0, 20), at(0, 20)), -1.0f);
    EXPECT_EQ(NAVCOVER::FindNearest(set, at(0, 21), at(0, 20)), node("near"));

    // Facing search: the cover must lie farther from the threat than the asker.
    EXPECT_EQ(NAVCOVER::FindNearestFacing(set, at(0, 30), threat), node("far"));
    // Seen from the threat, the asker is at 10 and near at 20, so near now lies beyond the asker
    // and is closer to it than far.
    EXPECT_EQ(NAVCOVER::FindNearestFacing(set, at(0, 10), threat), node("near"));
    // Within one unit of the asker does not count as moving into cover.
    EXPECT_EQ(NAVCOVER::FindNearestFacing(set, at(0, 19.5f), threat), node("far"));

    ASSERT_EQ(NAVNODE::ReleaseCover(node("gun")), 1);
    // A release takes effect at once, without the clock having to move.
    EXPECT_EQ(NAVNODE::IsCoverTaken(node("gun")), 0);
}

TEST_F(NavCover, FindFreeAndClaimsWorkOnLeases) {
    load(sectionsFor({{"only", 0, 0, {}, {{"cover_over", "1"}}, "cov"}, {"plain", 1, 0, {}}}));
    const uint32_t set = STRING_hashNoCase(0, "cov");
    EXPECT_TRUE(NAVCOVER::FindFree(set));
    NAVNODE::ClaimCover(node("only"));
    EXPECT_FALSE(NAVCOVER::FindFree(set));
    // A claimed cover also keeps its node from the nearest-node search.
    EXPECT_EQ(NAVNODE::FindNearest(set, at(0, 0)), nullptr);
    // Nobody released the cover: a claim runs out by itself, so whoever wants to keep a cover has
    // to claim it again in time.
    clock_.gameTime += 0.101f;  // just past the lease (100.1 is not exact in float)
    EXPECT_TRUE(NAVCOVER::FindFree(set));
    // A node without a cover point can be neither claimed nor released; both calls return 0, and
    // it never counts as taken.
    EXPECT_EQ(NAVNODE::ClaimCover(node("plain")), 0);
    EXPECT_EQ(NAVNODE::ReleaseCover(node("plain")), 0);
    EXPECT_EQ(NAVNODE::IsCoverTaken(node("plain")), 0);
    // The set exists, but its only node, plain, has no cover point to offer.
    EXPECT_FALSE(NAVCOVER::FindFree(STRING_hashNoCase(0, "walk")));
}

// The least an entity needs to be created in a manager and found by name; it stays at the origin
// and does nothing on update.
class NavFurnitureProbe : public ENTITY {
public:
    NavFurnitureProbe(ENTITY_MANAGER* owner, const char* text) : ENTITY(owner, text, nullptr) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = {}; }
    void GetSecondPosition(VEC3* out) override { *out = {}; }
};

TEST_F(NavCover, FurnitureMatrixCopiesAreFreedAtShutdown) {
    ENTITY_MANAGER furniture{};
    ENTITY_MANAGER::Create(&furniture, "Furniture", sizeof(NavFurnitureProbe), 8, 4);
    NavFurnitureProbe* crate = ENTITY_MANAGER_new<NavFurnitureProbe>(&furniture, "crate");
    // The probe is no furniture: its matrix comes from a look-up of the test's own.
    const NAV_FURNITURE_MATRIX_HOOK kept = NAV_setFurnitureMatrixHook([](ENTITY*, float out[16]) {
        // Each element holds its own index, so reading 7 at index 7 later shows that the cover has
        // the hook's values.
        for (int i = 0; i < 16; ++i) out[i] = float(i);
        return true;
    });

    // SetUp has already started navigation. Shutting it down first keeps its allocations out of
    // the count taken next; the furniture manager already exists by then and so weighs equally in
    // both counts.
    NAVNODE::Shutdown();
    MEM_POOL_SUMMARY before{};
    MEM_sumPoolStats(&before);
    NAVNODE::Init();
    load(sectionsFor({{"box", 0, 0, {}, {{"cover_stand", "1"}, {"furn_object", "crate"}}, "cov"},
                      {"lost", 0, 0, {}, {{"cover_stand", "1"}, {"furn_object", "nothing"}}, "cov"}}));
    NAVCOVER* cover = node("box")->cover;
    EXPECT_EQ(NAVCOVER::CacheFurnitureMatrix(cover), crate);
    ASSERT_NE(cover->matrix, nullptr);
    EXPECT_EQ(cover->matrix[7], 7.0f);
    // A furn_object that names no entity gives null instead of ending the program.
    EXPECT_EQ(NAVCOVER::CacheFurnitureMatrix(node("lost")->cover), nullptr);
    // This frees the nodes, covers and matrix copies, so cover must not be used below. TearDown
    // calls Shutdown once more, so it has to bear being called twice in a row.
    NAVNODE::Shutdown();
    MEM_POOL_SUMMARY after{};
    MEM_sumPoolStats(&after);
    EXPECT_EQ(after.allocations, before.allocations);

    // The hook is global and outlives the test, so the earlier one has to go back for the tests
    // that follow.
    NAV_setFurnitureMatrixHook(kept);
    ENTITY_MANAGER::Destroy(&furniture);
}

}  // namespace
