// vantrel-tool anim-db: entry tables and animation images written from a list, and the sample
// tree's global list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "anim/anm_file.h"
#include "anim/anm_system.h"
#include "base/text/name_hash.h"
#include "lib/ani_writer.h"
#include "lib/anim_db_writer.h"
#include "lib/byte_writer.h"
#include "lib/input_file.h"
#include "support/temp_folder.h"

namespace {

struct Entry {
    uint32_t offset, size, morph, hash, flags;
    float speed, vector[3];
    uint32_t word;
};
static_assert(sizeof(Entry) == 40);

std::vector<Entry> entriesOf(const std::vector<uint8_t>& ent) {
    std::vector<Entry> entries(ent.size() / sizeof(Entry));
    std::memcpy(entries.data(), ent.data(), entries.size() * sizeof(Entry));
    return entries;
}

class AnimDbTool : public ::testing::Test {
protected:
    void SetUp() override { ANM_shutdown(); }
    void TearDown() override { ANM_shutdown(); }

    int tool(const std::string& arguments, std::string* errors) const {
        std::string out;
        return test_support::runCommandApart("'" + std::string(VANTREL_TOOL) + "' " + arguments, temp_.path(), &out,
                                             errors);
    }
    std::string path(const std::string& name) const { return (temp_.path() / name).string(); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    std::vector<uint8_t> read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test_support::TempFolder temp_;
};

TEST_F(AnimDbTool, AListBecomesEntriesOverAlignedAnimations) {
    tools::AniDescription odd;
    odd.length = 3.0f;
    odd.padding = 3;  // an image whose size is not a multiple of 16
    odd.bones.push_back(tools::AniBone{});
    odd.bones[0].rotations = {{0, {0, 0, 0, 1}}};
    ASSERT_TRUE(tools::writeFile(path("odd.ani"), tools::writeAni(odd)));
    write("list.txt",
          "# a file, a placeholder, the walk cycle with every option\n"
          "anim first odd.ani\n"
          "placeholder later\n"
          "walk Walk flags=0x12 speed=0.5 morph=3 vector=1,2,3 word=7\n"
          "fill 5\n");
    std::string errors;
    ASSERT_EQ(tool("anim-db '" + path("list.txt") + "' '" + path("OUT") + "'", &errors), 0) << errors;
    const std::vector<Entry> entries = entriesOf(read("OUT.ENT"));
    const std::vector<uint8_t> dat = read("OUT.DAT");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(read("OUT.ENT").size(), 200u);

    EXPECT_EQ(entries[0].offset, 0u);
    EXPECT_EQ(entries[0].morph, 0xFFFFFFFFu);
    EXPECT_EQ(entries[0].speed, 1.0f);
    EXPECT_EQ(entries[1].size, 0u);
    EXPECT_EQ(entries[1].hash, STRING_hashNoCase(0, "later"));
    EXPECT_EQ(entries[2].offset % 16, 0u) << "each animation starts on a 16-byte boundary";
    EXPECT_GT(entries[2].offset, entries[0].size - 1);
    EXPECT_EQ(entries[2].hash, STRING_hashNoCase(0, "walk"));
    EXPECT_EQ(entries[2].flags, 0x12u);
    EXPECT_EQ(entries[2].speed, 0.5f);
    EXPECT_EQ(entries[2].morph, 3u);
    EXPECT_EQ(entries[2].vector[2], 3.0f);
    EXPECT_EQ(entries[2].word, 7u);
    EXPECT_EQ(entries[3].hash, STRING_hashNoCase(0, "unused_3"));
    EXPECT_EQ(entries[4].size, 0u);
    ASSERT_EQ(dat.size(), size_t{entries[2].offset} + entries[2].size);
    for (int i : {0, 2}) {
        ANM_FILECONTROLLER* file = ANM_createFileController(dat.data() + entries[i].offset, entries[i].size);
        ASSERT_NE(file, nullptr) << i;
        EXPECT_NE(ANM_findTrack(file, ANM_TRACK_ROTATION), nullptr) << i;
    }
}

TEST_F(AnimDbTool, BadListsAreRefusedWithTheirLine) {
    const struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"anim a\n", "line 1: expected anim <name> <file.ani>"},
        {"placeholder a\nanim b missing.ani\n", "line 2: "},
        {"walk w speed=fast\n", "line 1: bad option \"speed=fast\""},
        {"walk w colour=1\n", "bad option"},
        {"walk w travel=1\n", "line 1: bad option \"travel=1\""},
        {"blow b frames=18\n", "line 1: bad option \"frames=18\""},
        {"blow b frames=x\n", "line 1: bad option \"frames=x\""},
        {"walk w frames=25\n", "line 1: bad option \"frames=25\""},
        {"placeholder p flags=1\n", "a placeholder takes no options"},
        {"fill\n", "expected fill <count>"},
        {"pose x\n", "expected pose <name> <one|both>"},
        {"pose x three\n", "expected pose <name> <one|both>"},
        {"fall x\n", "expected fall <name> <back|front>"},
        {"fall x sideways\n", "expected fall <name> <back|front>"},
        {"stance x\n",
         "expected anim, walk, stand, crouch, crouchwalk, sweep, pose, blow, headblow, throw, fall, placeholder or "
         "fill"},
    };
    for (const auto& c : cases) {
        write("bad.txt", c.list);
        std::string errors;
        EXPECT_EQ(tool("anim-db '" + path("bad.txt") + "' '" + path("BAD") + "'", &errors), 1) << c.list;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.list << errors;
    }
    std::string errors;
    EXPECT_EQ(tool("anim-db '" + path("bad.txt") + "'", &errors), 2);
}

TEST(AnimDbSampleList, TheGlobalListHoldsTheNumberedAnimationsTheGamePlays) {
    std::string text, error;
    const std::string folder = std::string(VANTREL_SOURCE_DIR) + "/data/chars";
    ASSERT_TRUE(tools::readInputText(folder + "/anim_db_global.txt", &text, &error)) << error;
    std::vector<tools::AnimDbEntry> entries;
    ASSERT_TRUE(tools::parseAnimDbList(text, folder, &entries, &error)) << error;
    ASSERT_GE(entries.size(), 440u);
    // The falls of a body that cannot go limp (21 and 24), a victim's offer and end (22-23), the
    // wounded guard's dying (25), the idles and the player's stance tables (33-44,
    // 168-171, 173-220 and the standing start), the cover animations' numbers, the blows
    // (bare-handed and with a gun), the close finishing move's head blow and door moves, the NPCs' walks, a gunner's body at its gun and
    // an NPC's grenade throw.
    const std::set<size_t> cover{45, 46, 47, 48, 49, 50, 51, 52, 61, 63,  75,  76,  77, 78,
                                 80, 82, 84, 86, 87, 89, 92, 94, 99, 101, 153, 154, 155};
    const std::set<size_t> blows{158, 159, 160, 161, 164, 166, 167};
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool generated = (i >= 21 && i <= 25) || (i >= 33 && i <= 44) || (i >= 168 && i <= 220 && i != 172) ||
                               i == 244 || (i >= 223 && i <= 228) || (i >= 251 && i <= 256) || i == 319 || i == 407 ||
                               i == 408 || cover.count(i) != 0 || blows.count(i) != 0;
        EXPECT_EQ(!entries[i].animation.empty(), generated) << i;
    }
    EXPECT_EQ(entries[155].flags & 0x2u, 0x2u) << "the hold against the wall loops";
    EXPECT_EQ(entries[154].flags & 0x2u, 0u) << "settling at the wall plays once";
    EXPECT_EQ(entries[166].flags & 0x2u, 0u) << "a door kick plays once, so that the blow ends";
    EXPECT_EQ(entries[408].flags & 0x2u, 0u) << "a throw plays once, so that the grenade is let go";
    EXPECT_EQ(entries[21].flags & 0x2u, 0u) << "a fall plays once and lies still";
    EXPECT_EQ(entries[24].flags & 0x2u, 0u) << "a fall plays once and lies still";
    EXPECT_EQ(entries[23].flags & 0x2u, 0u) << "a victim's end is a fall: it plays once and lies still";
    EXPECT_EQ(entries[164].flags & 0x2u, 0u) << "the head blow plays once, so that the blow ends";
    // A fall ends with the pelvis, which carries the body, a body's thickness over the floor and a
    // quarter turn over, forwards or backwards.
    for (const bool backward : {false, true}) {
        const tools::AniDescription fall = tools::fallAni(backward);
        const tools::AniBone& pelvis = fall.bones.at(1);
        ASSERT_FALSE(pelvis.positions.empty());
        EXPECT_LT(pelvis.positions.back().v[2], 0.2f);
        EXPECT_LT(pelvis.positions.back().time, fall.length);
        const float turned = 2.0f * std::atan2(pelvis.rotations.back().q[0], pelvis.rotations.back().q[3]) -
                             2.0f * std::atan2(pelvis.rotations.front().q[0], pelvis.rotations.front().q[3]);
        EXPECT_NEAR(turned, backward ? -1.5707963f : 1.5707963f, 1e-3f) << backward;
    }
    // The blows are the generated blow, whose hit window opens (event 0x20) and closes again
    // (event 0x40) inside the animation: without it no blow can land.
    const tools::AniDescription blow = tools::blowAni();
    ASSERT_EQ(blow.events.size(), 2u);
    EXPECT_EQ(blow.events[0].bits, 0x20u);
    EXPECT_EQ(blow.events[1].bits, 0x40u);
    EXPECT_LT(blow.events[0].time, blow.events[1].time);
    EXPECT_LT(blow.events[1].time, blow.length);
    for (size_t i : {159u, 160u, 161u}) EXPECT_EQ(entries[i].animation, tools::writeAni(blow)) << i;
    // The close finishing move's head blow lands by its own event (0x200), inside the animation,
    // and a victim's end is the forward fall.
    const tools::AniDescription headBlow = tools::headBlowAni();
    ASSERT_EQ(headBlow.events.size(), 1u);
    EXPECT_EQ(headBlow.events[0].bits, 0x200u);
    EXPECT_LT(headBlow.events[0].time, headBlow.length);
    EXPECT_EQ(entries[164].animation, tools::writeAni(headBlow));
    EXPECT_EQ(entries[23].animation, tools::writeAni(tools::fallAni(false)));
    // The punch, an unarmed guard's swing too, ends before its second hit frame (past 26): one
    // blow a swing.
    EXPECT_EQ(entries[158].animation, tools::writeAni(tools::blowAni(25.0f)));
    // An NPC's throw swings the arm alone: the blow's lean carried the thrower's hand, where his
    // grenade starts, on into the way of its aimed path.
    for (size_t i : {407u, 408u}) {
        EXPECT_EQ(entries[i].animation, tools::writeAni(tools::blowAni(30.0f, false))) << i;
        EXPECT_NE(entries[i].animation, tools::writeAni(blow)) << i;
    }
    EXPECT_EQ(entries[244].flags & 0x30u, 0x10u) << "the standing start is held as a pose";
    // A victim's body offers itself where it fell, and its end plays once (so that the body is let
    // go).
    EXPECT_EQ(entries[22].flags & 0x12u, 0x12u);
    EXPECT_EQ(entries[23].flags & 0x12u, 0u);
    EXPECT_EQ(entries[35].flags & 0x30u, 0x10u) << "the idle stands";
    // What stands still holds the standing pose, not the walk's first frame (a stride).
    for (size_t i : {33u, 35u, 168u, 187u, 203u, 244u}) {
        EXPECT_EQ(entries[i].animation, tools::writeAni(tools::standAni())) << i;
    }
    // Crouched, he holds the crouched pose and walks and steps the crouched walk, not the
    // standing ones.
    for (size_t i : {207u, 208u, 217u, 220u}) {
        EXPECT_EQ(entries[i].animation, tools::writeAni(tools::crouchAni(false))) << i;
    }
    EXPECT_EQ(entries[209].animation, tools::writeAni(tools::crouchAni(true, 0.0f, 0.9f)));
    EXPECT_EQ(entries[212].animation, tools::writeAni(tools::crouchAni(true, 1.0f, 0.0f)));
    // A gunner's body is held at a frame of 319 chosen by its gun's turn, from 45 degrees one way
    // (the first frame) to 45 the other (the last): the spine turns about the vertical over that
    // span and the legs stand as in the standing pose.
    const tools::AniDescription sweep = tools::turnSweepAni();
    EXPECT_EQ(entries[319].animation, tools::writeAni(sweep));
    const std::vector<tools::AniRotationKey>& spine = sweep.bones[2].rotations;
    ASSERT_GE(spine.size(), 2u);
    EXPECT_FLOAT_EQ(spine.front().time, 0.0f);
    EXPECT_FLOAT_EQ(spine.back().time, sweep.length);
    const float halfTurn = std::sin(22.5f * 3.14159265f / 180.0f);
    EXPECT_NEAR(spine.front().q[2], halfTurn, 1e-5f);
    EXPECT_NEAR(spine.back().q[2], -halfTurn, 1e-5f);
    EXPECT_EQ(sweep.bones[15].rotations.size(), tools::standAni().bones[15].rotations.size());
    EXPECT_EQ(entries[173].flags & 0x2u, 0x2u) << "walking loops";
    EXPECT_EQ(entries[251].flags & 0x2u, 0x2u) << "an NPC's walk loops";
    // Walks, side-steps and back-steps travel differently.
    EXPECT_NE(entries[173].animation, entries[189].animation);
    EXPECT_NE(entries[189].animation, entries[190].animation);
    EXPECT_NE(entries[173].animation, entries[191].animation);
    EXPECT_EQ(entries[173].animation, entries[174].animation);
    // The weapon poses: held, not played, over the upper body's morph map.
    for (size_t i = 223; i <= 228; ++i) {
        EXPECT_EQ(entries[i].flags & 0x30u, 0x30u) << i;
        EXPECT_EQ(entries[i].morphMap, 0u) << i;
    }
    EXPECT_NE(entries[223].animation, entries[226].animation) << "the pair moves both arms";
}

}  // namespace
