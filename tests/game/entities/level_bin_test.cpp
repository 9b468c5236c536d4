/*
 * Checks that a level.bin image is either taken apart correctly or refused with a message. The
 * tests that need an image build its bytes with the writer in tools and hand them to
 * LEVELBIN_parse; the first one goes through a file and the current selection instead, so Select
 * has to come before ReadLevelBin. The refusal tests start from one sample image, cut it short or
 * overwrite a single word, and expect a return of 0. The last test starts from a text description,
 * which covers the path from text through written bytes to the parsed result.
 */
#include "game/entities/level_bin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/text/name_hash.h"
#include "game/entities/level_selection.h"
#include "level_fixture.h"
#include "lib/level_bin_writer.h"
#include "platform/little_endian.h"

namespace {

using LevelBinFile = WorldLevelFixture;

// The iterator range keeps the zero bytes of a binary image; a string built from a plain char
// pointer would stop at the first of them.
std::string asText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(LevelBinFile, AWrittenLevelIsPublishedWholeAndFreed) {
    writeHostFile("places/test/t01/level.bin", asText(tools::writeLevelBin(tools::sampleLevelBin())));
    LEVEL::Select("places/test/t01", 1, LEVEL_MODE_FRONTEND_BACKGROUND);
    ASSERT_EQ(LEVEL::ReadLevelBin(), 1);
    const LEVELBIN* bin = LEVEL::LevelBin();
    ASSERT_NE(bin, nullptr);

    EXPECT_EQ(bin->nodeCount, 3u);
    EXPECT_EQ(bin->targetCount, 2u);
    // 8 bytes of counts, 40 and then another 8 for each of three nodes, and 4 for each of two
    // graph offsets: 8 + 120 + 24 + 8 = 160. The targets are therefore expected at 160 and 168,
    // and section A ends at 176.
    const uint32_t afterOffsets = 8 + 3 * 40 + 3 * 8 + 2 * 4;
    EXPECT_EQ(LEVELBIN_graphTarget(bin, 0), afterOffsets);
    EXPECT_EQ(LEVELBIN_graphTarget(bin, 1), afterOffsets + 8);
    EXPECT_EQ(bin->sizeA, afterOffsets + 16);

    ASSERT_EQ(bin->npcCount, 2u);
    // Different words tell the two records apart: 3 at byte 8 of the first, 4 at the start of the
    // second. Index 2 equals the count, so the accessor has to answer null instead of pointing
    // behind the records.
    EXPECT_EQ(LE_getU32(LEVELBIN_npcRecord(bin, 0) + 8), 3u);
    EXPECT_EQ(LE_getU32(LEVELBIN_npcRecord(bin, 1)), 4u);
    EXPECT_EQ(LEVELBIN_npcRecord(bin, 2), nullptr);

    ASSERT_EQ(bin->typeCount, 3u);
    EXPECT_EQ(LEVELBIN_typeNameId(bin, 0), NAMEID("default"));
    EXPECT_EQ(LEVELBIN_typeNameId(bin, 1), NAMEID("crate"));
    EXPECT_EQ(LE_getU32(LEVELBIN_typeRecord(bin, 2) + LEVELBIN_TYPE_KIND_AT), 6u);
    EXPECT_STREQ(reinterpret_cast<const char*>(LEVELBIN_typeRecord(bin, 2) + 332), "props");
    // typeStages fills the array and returns the number of stages; both go on to stageForDamage,
    // whose result counts from 0, so 1 is the second of the three stages.
    float thresholds[LEVELBIN_MAX_STAGES];
    ASSERT_EQ(LEVELBIN_typeStages(bin, 1, thresholds), 3);
    EXPECT_EQ(LEVELBIN_stageForDamage(3, thresholds, 15.0f), 1);

    uint32_t parameter = 0;
    EXPECT_STREQ(LEVELBIN_effectName(bin, 1, LEVELBIN_EFFECT_DESTRUCTION, &parameter), "crate_smash");
    EXPECT_EQ(parameter, 7u);
    EXPECT_EQ(LEVELBIN_effectName(bin, 1, LEVELBIN_EFFECT_STAGE_CHANGE, &parameter), nullptr);
    EXPECT_STREQ(LEVELBIN_effectName(bin, 2, LEVELBIN_EFFECT_IDLE, &parameter), "barrel_drip");
    EXPECT_EQ(parameter, 2u);
    const char* sample = nullptr;
    EXPECT_STREQ(LEVELBIN_soundName(bin, 1, LEVELBIN_SOUND_DESTRUCTION, &sample), "FURN");
    EXPECT_STREQ(sample, "WOODBREAK");
    // BANK5 and its terminator take 6 bytes, so two more lie between it and the sample name.
    // Comparing the pointers checks the place, comparing the text checks what is found there.
    const char* bank = LEVELBIN_soundName(bin, 2, LEVELBIN_SOUND_LAST_STAGE, &sample);
    EXPECT_STREQ(bank, "BANK5");
    EXPECT_EQ(sample, bank + 8);  // a 5-character bank name puts the sample 8 bytes on
    EXPECT_STREQ(sample, "CLANG");
    EXPECT_EQ(LEVELBIN_soundName(bin, 0, LEVELBIN_SOUND_DESTRUCTION, &sample), nullptr);

    LEVEL::FreeLevelBin();
    EXPECT_EQ(LEVEL::LevelBin(), nullptr);
}

// A default description still yields a well-formed image, so the parse succeeds with zero counts:
// a level without types is valid, not an error.
TEST_F(LevelBinFile, ALevelWithoutTypesHasAnEmptyTable) {
    const std::vector<uint8_t> bytes = tools::writeLevelBin(tools::LevelBinDescription{});
    LEVELBIN bin;
    ASSERT_EQ(LEVELBIN_parse(bytes.data(), bytes.size(), "empty", &bin), 1);
    EXPECT_EQ(bin.typeCount, 0u);
    EXPECT_EQ(bin.nodeCount, 0u);
    EXPECT_EQ(bin.npcCount, 0u);
    EXPECT_EQ(bin.stringSize, 0u);
}

TEST_F(LevelBinFile, AMissingFileFailsWithItsName) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(LEVEL::ReadLevelBinFrom("places/none"), 0);
    // Folder and file name are joined with a single backslash, which the literal has to double.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("places/none\\level.bin"), std::string::npos);
    EXPECT_EQ(LEVEL::LevelBin(), nullptr);
}

// Reaching a threshold is enough to enter its stage: with 0, 10, 20 a damage of 10 gives stage 1,
// 15 stays in 1 and 25 gives 2. The last row puts 99 first and still expects stage 0 at no damage,
// so stage 0 does not depend on its own threshold. With 0 or 1 stages the result is 0 even at
// damage 50.
struct StageCase {
    int32_t stages;
    float thresholds[3];
    float damage;
    int32_t stage;
};

const StageCase kStageCases[] = {
    {0, {0.0f, 10.0f, 20.0f}, 50.0f, 0}, {1, {0.0f, 10.0f, 20.0f}, 50.0f, 0}, {3, {0.0f, 10.0f, 20.0f}, 15.0f, 1},
    {3, {0.0f, 10.0f, 20.0f}, 25.0f, 2}, {3, {0.0f, 10.0f, 20.0f}, 5.0f, 0},  {3, {0.0f, 10.0f, 20.0f}, 10.0f, 1},
    {3, {99.0f, 10.0f, 20.0f}, 0.0f, 0},
};

TEST(LevelBinStages, StageForDamage) {
    for (const StageCase& c : kStageCases) {
        // The elements after the three given ones are zero and must not be taken for further
        // stages; c.stages sets the limit.
        float thresholds[LEVELBIN_MAX_STAGES] = {c.thresholds[0], c.thresholds[1], c.thresholds[2]};
        EXPECT_EQ(LEVELBIN_stageForDamage(c.stages, thresholds, c.damage), c.stage)
            << c.stages << " stages, damage " << c.damage;
    }
}

TEST(LevelBinRefusal, EveryTruncationThatCutsDataIsRefused) {
    const std::vector<uint8_t> full = tools::writeLevelBin(tools::sampleLevelBin());
    LEVELBIN whole;
    ASSERT_EQ(LEVELBIN_parse(full.data(), full.size(), "full", &whole), 1);
    // The shortest accepted length: every length below it is refused, every
    // length from it on accepted, and it lies past every section.
    size_t shortest = full.size();
    // Refused lengths write to stderr, so the output is captured around the loop and dropped after
    // it.
    testing::internal::CaptureStderr();
    for (size_t length = 0; length <= full.size(); ++length) {
        // A copy of exactly this length makes a read past the end leave the vector, where a memory
        // checker can notice it; the full buffer with a smaller length would hide it. At length 0
        // data() may be null, and that has to be refused as well.
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        LEVELBIN bin;
        const int accepted = LEVELBIN_parse(cut.data(), cut.size(), "cut", &bin);
        // full.size() doubles as "none accepted yet", so just the first accepted length is stored.
        // A refusal at a later length then fails the check below.
        if (accepted && shortest == full.size()) shortest = length;
        if (length >= shortest) {
            EXPECT_EQ(accepted, 1) << length;
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GT(shortest, whole.stringOffset);
    EXPECT_GT(shortest, full.size() - 4);  // only the padding after the last string may go
}

// corrupt changes a copy of the sample image. Its second argument is the parse of the intact
// image, whose offsets still fit the copy because words are overwritten and the length stays the
// same. message is part of the expected text, so a refusal for a different reason does not pass.
struct CorruptionCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&, const LEVELBIN&)> corrupt;
    const char* message;
};

// at counts bytes from the start of the image, not words, and four bytes have to be left from
// there.
void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    LE_putU32(bytes.data() + at, value);
}

// Header words 0 and 8 hold the offsets of sections A and C, words at 12 and 16 the sizes of A and
// B. Some values test the arithmetic: 0x40000000 offsets of 4 bytes make 0x100000000, which is 0
// in 32 bits and would slip past a 32-bit check. Graph offset 16 is inside section A but falls in
// the first node, far before the targets at 160. String offset stringSize is the first one outside
// the area, while stringSize - 2 starts inside with two bytes left.
const CorruptionCase kCorruptions[] = {
    {"section A past the end", [](auto& b, const auto&) { putWord(b, 0, static_cast<uint32_t>(b.size())); },
     "section A lies outside"},
    {"section B size past the end", [](auto& b, const auto&) { putWord(b, 16, 0xFFFFFFF0u); },
     "section B lies outside"},
    {"section C offset wraps", [](auto& b, const auto&) { putWord(b, 8, 0xFFFFFFFFu); }, "section C lies outside"},
    {"node links past section A", [](auto& b, const auto& bin) { putWord(b, bin.offsetA + 8 + 32, 0x10000000u); },
     "links of a node"},
    {"node count past section A", [](auto& b, const auto& bin) { putWord(b, bin.offsetA, 1000); }, "node runs past"},
    {"graph offset outside section A", [](auto& b, const auto& bin) { putWord(b, bin.offsetA + bin.targetsAt, 16); },
     "graph offset points outside"},
    {"offset count past section A", [](auto& b, const auto& bin) { putWord(b, bin.offsetA + 4, 0x40000000u); },
     "graph offsets run past"},
    {"NPC count past section B", [](auto& b, const auto& bin) { putWord(b, bin.offsetB, 3); }, "NPC records"},
    {"type count past section C", [](auto& b, const auto& bin) { putWord(b, bin.offsetC, 0x00FFFFFFu); },
     "furniture types run past"},
    {"nine damage stages",
     [](auto& b, const auto& bin) { putWord(b, bin.offsetC + 4 + 396 + LEVELBIN_TYPE_STAGE_COUNT_AT, 9); },
     "bad stages"},
    {"string offset past the area",
     [](auto& b, const auto& bin) { putWord(b, bin.offsetC + 4 + 3 * 396 + 28, bin.stringSize); },
     "outside the string area"},
    {"effect name without its end",
     [](auto& b, const auto& bin) { putWord(b, bin.offsetC + 4 + 3 * 396 + 28, bin.stringSize - 2); },
     "outside the string area"},
    {"section A too small for its counts", [](auto& b, const auto&) { putWord(b, 12, 4); }, "section A is too small"},
};

TEST(LevelBinRefusal, CorruptFieldsAreRefusedWithTheFileName) {
    const std::vector<uint8_t> good = tools::writeLevelBin(tools::sampleLevelBin());
    LEVELBIN layout;
    ASSERT_EQ(LEVELBIN_parse(good.data(), good.size(), "good", &layout), 1);
    for (const CorruptionCase& c : kCorruptions) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.corrupt(bytes, layout);
        LEVELBIN bin;
        testing::internal::CaptureStderr();
        EXPECT_EQ(LEVELBIN_parse(bytes.data(), bytes.size(), "places/x/level.bin", &bin), 0);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("LEVEL > places/x/level.bin: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // A refused parse leaves image null, so a caller can tell the structure holds no level.
        EXPECT_EQ(bin.image, nullptr);
    }
}

TEST(LevelBinDescriptionText, ReadsEveryItemAndNamesTheBadLine) {
    tools::LevelBinDescription level;
    std::string error;
    ASSERT_TRUE(
        tools::parseLevelBinDescription("# a level\n"
                                        "node 2\nnode 0\ntarget 4\ntail 8\n"
                                        "npc 1 2\n"
                                        "type crate stages=3 thresholds=0,10,20 kind=6 folder=props\n"
                                        "effect idle 3 drip\n"
                                        "sound last BANK CLANG  # trailing comment\n",
                                        &level, &error))
        << error;
    const std::vector<uint8_t> bytes = tools::writeLevelBin(level);
    LEVELBIN bin;
    ASSERT_EQ(LEVELBIN_parse(bytes.data(), bytes.size(), "text", &bin), 1);
    EXPECT_EQ(bin.nodeCount, 2u);
    // Counts, two nodes and one offset make 8 + 80 + 16 + 4 = 108; the last 4 brings the target to
    // 112.
    EXPECT_EQ(LEVELBIN_graphTarget(&bin, 0), 8u + 2 * 40 + 2 * 8 + 4 + 4);
    const char* sample = nullptr;
    EXPECT_STREQ(LEVELBIN_soundName(&bin, 0, LEVELBIN_SOUND_LAST_STAGE, &sample), "BANK");
    EXPECT_STREQ(sample, "CLANG");

    // Each row pairs a bad text with a part of the error it must give. Lines count from 1, an
    // effect needs a type line before it, "idle" is a kind of effect but not of sound, and nine
    // thresholds are too many.
    const char* const kBad[][2] = {
        {"node\n", "line 1"},
        {"type a\nbogus 1\n", "line 2: unknown item"},
        {"effect idle 1 x\n", "effect before any type"},
        {"type a stages=x\n", "bad type option"},
        {"type a\nsound idle b s\n", "expected sound"},
        {"type a thresholds=1,2,3,4,5,6,7,8,9\n", "bad type option"},
    };
    for (const auto& bad : kBad) {
        EXPECT_FALSE(tools::parseLevelBinDescription(bad[0], &level, &error)) << bad[0];
        EXPECT_NE(error.find(bad[1]), std::string::npos) << error;
    }
}

}  // namespace
