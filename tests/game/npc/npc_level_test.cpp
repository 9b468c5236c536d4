// A level's NPC definitions and placements as the level.bin writer makes them: read, checked,
// and refused where they do not fit their sections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/npc/npc_level.h"
#include "game/npc/npc_state.h"
#include "game/npc/npc_state_records.h"
#include "lib/level_bin_writer.h"
#include "platform/little_endian.h"

namespace {

// Builds level.bin bytes from a text description with the level tools, cuts out sections A and B,
// and feeds them to the NPC loaders. Section A carries the definitions, their responses and the
// parameter records; section B carries the placements. The tests look up what was loaded by index,
// then damage the bytes or the text and expect a refusal with a message. Loaded data lives in the
// NPC module and not in the fixture, so it has to be freed between tests.
struct Sections {
    std::vector<uint8_t> file;
    std::vector<uint8_t> a, b;
};

// A parse failure is recorded here without stopping the test, since a function that returns a
// value cannot use ASSERT.
Sections npcSections(const std::string& text) {
    tools::LevelBinDescription level;
    std::string error;
    EXPECT_TRUE(tools::parseLevelBinDescription(text, &level, &error)) << error;
    Sections s;
    s.file = tools::writeLevelBin(level);
    // The header is little-endian words: the offsets of A and B, counted from the start of the
    // file, at bytes 0 and 4, and their sizes at 12 and 16.
    const uint32_t offsetA = LE_getU32(s.file.data()), offsetB = LE_getU32(s.file.data() + 4);
    const uint32_t sizeA = LE_getU32(s.file.data() + 12), sizeB = LE_getU32(s.file.data() + 16);
    s.a.assign(s.file.begin() + offsetA, s.file.begin() + offsetA + sizeA);
    s.b.assign(s.file.begin() + offsetB, s.file.begin() + offsetB + sizeB);
    return s;
}

// The tests rely on the order of these lines: guard is definition 0 and idler 1, the anim record
// is parameter 0 and the mental one parameter 1. Guard leaves out listen= on purpose, while idler
// gives it.
const char* const kGuards =
    "definition guard\n"
    "response state_anim event_see_enemy state_mental 1\n"
    "response state_anim event_hear_noise state_cower\n"
    "definition idler listen=event_force\n"
    "response state_anim event_force state_anim 0\n"
    "param anim loop 31 32\n"
    "param mental squad preanim 40\n"
    "placement first side=3 definition=1 state=state_anim param=0 pos=1,2,3\n"
    "placement second side=2 definition=1 state=-1\n";

class NpcLevel : public ::testing::Test {
protected:
    // Without this the counts and records of one test would still be there for the next.
    void TearDown() override { NPC_freeLevel(); }
};

TEST_F(NpcLevel, DefinitionsResponsesAndRecordsAsWritten) {
    const Sections s = npcSections(kGuards);
    ASSERT_EQ(NPC_loadDefinitions(s.a.data(), s.a.size(), "test"), 1);
    ASSERT_EQ(NPC_definitionCount(), 2);
    const NPC_DEFINITION* guard = NPC_definition(0);
    EXPECT_STREQ(guard->name, "guard");
    ASSERT_EQ(guard->responseCount, 2u);
    // The mask has one bit per event number. The two responses' events are numbers 7 and 10, so
    // the mask is 128 + 1024 = 1152.
    EXPECT_EQ(guard->listenMask, (1u << 7) | (1u << 10)) << "without listen= it hears its responses' events";
    EXPECT_EQ(guard->responses[0].newState, NPC_STATE_MENTAL);
    EXPECT_EQ(guard->responses[0].parameter, 1);
    // The second response line ends after its new state, which has to be told apart from a
    // response naming record 0.
    EXPECT_EQ(guard->responses[1].parameter, NPC_NO_PARAMETER);
    EXPECT_EQ(NPC_definition(1)->listenMask, 1u << 1);

    ASSERT_EQ(NPC_parameterCount(), 2);
    // The caller passes the size it is about to read, so that a record reaching past the section
    // can be refused before it is read.
    const auto anim = NPC_readRecord<NPC_ANIM_RECORD>(NPC_parameter(0, NPCSTATE_recordSize(NPC_STATE_ANIM)));
    // "loop" becomes a flag and takes no animation slot, so "loop 31 32" counts two animations and
    // 32 lands at index 1.
    EXPECT_EQ(anim.count, 2);
    EXPECT_EQ(anim.flags, NPC_ANIM_LOOP);
    EXPECT_EQ(anim.animations[1], 32);
    const auto mental = NPC_readRecord<NPC_MENTAL_RECORD>(NPC_parameter(1, NPCSTATE_recordSize(NPC_STATE_MENTAL)));
    EXPECT_EQ(mental.preanim, 40);
    EXPECT_EQ(NPC_parameter(NPC_NO_PARAMETER, 4), nullptr);

    ASSERT_EQ(NPC_loadPlacements(s.b.data(), s.b.size(), "test"), 1);
    ASSERT_EQ(NPC_placementCount(), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(NPC_placement(0)), "first");
    // definition=1 is an index in the order of the definition lines, so it means idler.
    EXPECT_EQ(LE_getU32(NPC_placement(0) + NPC_PLACEMENT_DEFINITION_AT), 1u);
    // The state is stored in 16 bits; without the signed cast the -1 would read as 65535.
    EXPECT_EQ(static_cast<int16_t>(LE_getU16(NPC_placement(1) + NPC_PLACEMENT_INITIAL_STATE_AT)), -1);
    // Byte 44 of a placement holds the third coordinate, the 3 of pos=1,2,3.
    EXPECT_FLOAT_EQ(LE_getF32(NPC_placement(0) + 44), 3.0f);
}

TEST_F(NpcLevel, IndicesPastTheCountsGiveNothingAndSayWhy) {
    const Sections s = npcSections(kGuards);
    ASSERT_EQ(NPC_loadDefinitions(s.a.data(), s.a.size(), "test"), 1);
    testing::internal::CaptureStderr();
    // With two definitions and two records the valid indices are 0 and 1, so 2 is the first one
    // past the end.
    EXPECT_EQ(NPC_definition(2), nullptr);
    EXPECT_EQ(NPC_parameter(2, 4), nullptr);
    // The last record is the mental one, 8 bytes: a 40-byte read would run past the section.
    EXPECT_EQ(NPC_parameter(1, 40), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("definition 2 does not exist"), std::string::npos) << said;
    EXPECT_NE(said.find("parameter record 2 does not exist"), std::string::npos) << said;
    EXPECT_NE(said.find("cut short"), std::string::npos) << said;
}

TEST_F(NpcLevel, SectionsThatDoNotFitAreRefusedWhole) {
    const Sections s = npcSections(kGuards);
    // A value of 0 leaves the bytes as written and a cutTo of 0 keeps the full size. The two
    // counts fill bytes 0 to 7 and the first definition starts at 8, with its response count 32
    // bytes in. A cut to 10 therefore leaves both counts but just 2 bytes of a definition, and a
    // cut to 6 does not even hold the counts.
    const struct {
        const char* what;
        size_t at;  // a word of section A set to a huge value, or the size cut
        uint32_t value;
        size_t cutTo;
        const char* message;
    } cases[] = {
        {"definition count", 0, 1000, 0, "an NPC definition runs past its section"},
        {"response count", 8 + 32, 5000, 0, "responses of an NPC definition run past"},
        {"parameter count", 4, 100000, 0, "parameter offsets run past"},
        {"cut short", 0, 0, 10, "an NPC definition runs past its section"},
        {"too short", 0, 0, 6, "too short for their counts"},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps the damage of one from reaching the next.
        std::vector<uint8_t> a = s.a;
        if (c.cutTo != 0) a.resize(c.cutTo);
        if (c.value != 0) LE_putU32(a.data() + c.at, c.value);
        testing::internal::CaptureStderr();
        EXPECT_EQ(NPC_loadDefinitions(a.data(), a.size(), "test"), 0) << c.what;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
        // A refused load must leave no half-read definitions behind, even when the first of them
        // was sound.
        EXPECT_EQ(NPC_definitionCount(), 0) << c.what;
    }
    // An empty section holds none, and is no fault.
    EXPECT_EQ(NPC_loadDefinitions(nullptr, 0, "test"), 1);
    EXPECT_EQ(NPC_loadPlacements(nullptr, 0, "test"), 1);
    EXPECT_EQ(NPC_placementCount(), 0);
}

TEST_F(NpcLevel, APlacementOnASideWithoutATableRowIsLeftOut) {
    // Sides 0 to 7 are accepted, so 8 and -1 test just beyond both ends. The load still returns 1:
    // a bad side costs its own placement and not the section.
    const Sections s = npcSections("placement kept side=7\nplacement lost side=8\nplacement also side=-1\n");
    testing::internal::CaptureStderr();
    ASSERT_EQ(NPC_loadPlacements(s.b.data(), s.b.size(), "test"), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(NPC_placementCount(), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(NPC_placement(0)), "kept");
    EXPECT_NE(said.find("side outside 0-7"), std::string::npos) << said;
}

// Needs no fixture, because parsing fills a local description and loads nothing into the NPC
// module.
TEST(NpcLevelText, FaultyLinesNameTheirFault) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"response state_anim event_force state_anim\n", "line 1: response before any definition"},
        {"definition a\nresponse state_fly event_force state_anim\n", "line 2: expected response"},
        {"definition a listen=event_boo\n", "line 1: definition: unknown event 'event_boo'"},
        {"param cower\n", "line 1: expected param cower <animation>"},
        {"param dance\n", "line 1: unknown param kind 'dance'"},
        {"placement a side=x\n", "line 1: placement: bad number in 'side=x'"},
        {"placement a state=state_fly\n", "line 1: placement: unknown state 'state_fly'"},
        {"definition a\nnode 2\n", "named NPC definitions and raw node, target or tail lines cannot share section A"},
    };
    for (const auto& c : cases) {
        tools::LevelBinDescription level;
        std::string error;
        EXPECT_FALSE(tools::parseLevelBinDescription(c.text, &level, &error)) << c.text;
        // rfind with position 0 matches at the very start or not at all, so the message must begin
        // with the expected text but may go on after it.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
}

}  // namespace
