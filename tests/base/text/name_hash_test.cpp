/*
 * Checks the 32-bit name hash in its run-time forms and in NAMEID, which also works at compile
 * time. A table of names with fixed ids anchors the results, and many other checks compare one
 * form with another, so that length limits, case folding and bytes above ASCII are pinned down for
 * each. The last test covers searching and sorting arrays of ids. The static_asserts stop the
 * build if the compile-time form changes.
 */
#include "base/text/name_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct NameCase {
    const char* text;
    uint32_t id;
};

// Ids the game's readers compare, with the names known to produce them. Lengths
// 2 to 26 reach every tail length of the hash, with and without whole 12-byte blocks.
const NameCase kKnownNames[] = {
    {"abc", 0x251E4793},
    {"player", 0xEAEDF26F},
    {"trigger", 0xFADB1064},
    {"monster_generator", 0x3521A34C},
    {"hud", 0xFC3A1942},
    {"camera", 0xA8A267FD},
    {"pause", 0x83DFAF9E},
    {"options", 0x5EBF9366},
    {"quit", 0x87FF3871},
    {"dy", 0x3DE6442D},
    {"hitn", 0x0AB08290},
    {"ammo1", 0x1BBED98B},
    {"whimper", 0x08CA3038},
    {"levelnum", 0x0553020C},
    {"hintframe", 0x116D512F},
    {"projectile", 0x17E40087},
    {"attack_text", 0x02D789D3},
    {"killrackfull", 0x15CE55C1},
    {"messageframe2", 0x0505E914},
    {"healthframenpc", 0x112348C2},
    {"previous_weapon", 0x11079619},
    {"front_wing_chord", 0x052AD37C},
    {"steer_speed_factor", 0x1D1F4BAD},
    {"fe_debuglevelselect", 0x3A071F35},
    {"fe_difficultyoptions", 0x12D72C82},
    {"straightening_damping", 0x7CDD9A6A},
    {"handbrake_enable_front", 0x93AAC06F},
    {"suspension_damping_rear", 0xCB7586C8},
    {"suspension_damping_front", 0x3DF3AEBD},
    {"brake_center_speed_factor", 0x64DD82FF},
    {"suspension_stiffness_front", 0x8CDA9782},
};

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, so each character goes through
    // unsigned char first.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Raises every second character, starting with the first: "player" becomes "PlAyEr".
std::string mixedCase(std::string s) {
    for (size_t i = 0; i < s.size(); i += 2) {
        s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    }
    return s;
}

// Compile-time ids serve as case labels.
int kindOf(uint32_t id) {
    // Case labels must be constants and all different, so this compiles only if NAMEID is
    // evaluated at compile time and the two names do not share an id.
    switch (id) {
        case NAMEID("player"): return 1;
        case NAMEID("Trigger"): return 2;
        default: return 0;
    }
}

}  // namespace

static_assert(NAMEID("abc") == 0x251E4793u);
static_assert(NAMEID("ABC") == NAMEID("abc"));
static_assert(NAMEID("monster_generator") == 0x3521A34Cu);

TEST(NameId, KnownNamesGiveTheirIdsInAnyCase) {
    for (const NameCase& c : kKnownNames) {
        // Adds the name to each failure message inside the loop, since the ids alone would not
        // tell which entry failed.
        SCOPED_TRACE(c.text);
        // A count of 0 means the whole text and not an empty one.
        EXPECT_EQ(STRING_hashNoCase(0, c.text), c.id);
        EXPECT_EQ(STRING_hashNoCase(0, upper(c.text).c_str()), c.id);
        EXPECT_EQ(STRING_hashNoCase(0, mixedCase(c.text).c_str()), c.id);
        EXPECT_EQ(NAMEID(upper(c.text)), c.id);
        EXPECT_EQ(NAMEHASH_fromString(mixedCase(c.text).c_str()), c.id);
        // The lower-case spelling hashed with its case kept is the same id.
        EXPECT_EQ(STRING_hash(c.text), c.id);
    }
    // STRING_hash keeps the case, so it matches an id only for text that is already in lower case.
    EXPECT_NE(STRING_hash("ABC"), NAMEID("abc"));
    EXPECT_EQ(NAMEHASH_fromString(nullptr), 0u) << "a null text has no name, unlike the empty one";
    EXPECT_NE(NAMEHASH_fromString(""), 0u);
    EXPECT_EQ(kindOf(STRING_hashNoCase(0, "PLAYER")), 1);
    EXPECT_EQ(kindOf(STRING_hashNoCase(0, "trigger")), 2);
    EXPECT_EQ(kindOf(STRING_hashNoCase(0, "hud")), 0);
}

TEST(NameId, CountsOnlyTheFirstNCharactersUpTo255) {
    EXPECT_EQ(STRING_hashNoCase(3, "abcdef"), NAMEID("abc"));
    EXPECT_EQ(STRING_hashNoCase(6, "abc"), NAMEID("abc"));  // the copy ends at the terminator
    EXPECT_EQ(STRING_hashNoCase(0, ""), 0xBD49D10Du);
    // Here a null text counts as the empty one, whereas NAMEHASH_fromString answers 0 for null.
    EXPECT_EQ(STRING_hashNoCase(0, nullptr), STRING_hashNoCase(0, ""));
    // The view is five characters long, but NAMEID stops at the NUL inside it, as the functions
    // that take C strings do.
    EXPECT_EQ(NAMEID(std::string_view("ab\0cd", 5)), NAMEID("ab"));

    std::string name;
    // 300 letters, 45 more than are counted. All forms must agree with the first 255, and the
    // 254-character prefix must differ, which shows that the 255th still counts.
    for (int i = 0; i < 300; ++i) {
        name += static_cast<char>('A' + i % 26);
    }
    const uint32_t first255 = STRING_hashNoCase(0, name.substr(0, 255).c_str());
    EXPECT_EQ(STRING_hashNoCase(0, name.c_str()), first255);
    EXPECT_EQ(STRING_hashNoCase(1000, name.c_str()), first255);
    EXPECT_EQ(NAMEID(name), first255);
    EXPECT_NE(STRING_hashNoCase(0, name.substr(0, 254).c_str()), first255);
}

TEST(NameId, BytesAboveAsciiCountAsNegativeAndAreNotFolded) {
    // Values from the signed-byte rule; read as unsigned bytes they would be
    // 0xBE275798 and 0xDA21F539.
    EXPECT_EQ(STRING_hash("\xE9t\xE9"), 0xC632356Eu);
    // The literal is split because a hex escape takes every hex digit after it, and the final "e"
    // would otherwise become part of \xE9.
    EXPECT_EQ(STRING_hash("caf\xE9_cr\xE8me_br\xFBl\xE9"
                          "e"),
              0xCACEEA1Eu);
    EXPECT_EQ(STRING_hashNoCase(0,
                                "CAF\xE9_CR\xE8ME_BR\xFBL\xE9"
                                "E"),
              0xCACEEA1Eu);
    // 0xC9 and 0xE9 are the two cases of one letter in Latin-1, yet they give different ids
    // because only ASCII letters are folded.
    EXPECT_NE(STRING_hashNoCase(0, "\xC9t\xC9"), STRING_hashNoCase(0, "\xE9t\xE9"));
}

TEST(HashString, LengthInitialValueAndCaseFolding) {
    EXPECT_EQ(NAMETABLE_hashString("abcdef", 3, 0, 0), NAMEID("abc"));
    EXPECT_EQ(NAMETABLE_hashString("ABC", 3, 0, 0), 0x3E36495Du);
    EXPECT_EQ(NAMETABLE_hashString("ABC", 3, 0, NAMEHASH_NO_CASE), NAMEID("abc"));
    // The third argument is the starting value. Passing the hash of one text as the start for the
    // next chains the two, which is how a table hashes a pair of keys.
    EXPECT_EQ(NAMETABLE_hashString("second", 6, NAMETABLE_hashString("first", 5, 0, 0), 0), 0xD655FA3Cu);
    // Without folding the given length is hashed as it is, bytes after a NUL included.
    EXPECT_NE(NAMETABLE_hashString("ab\0c", 4, 0, 0), NAMETABLE_hashString("ab", 2, 0, 0));
}

TEST(HashString, FoldingReadsNoFurtherThanTheKeyOr254Characters) {
    // A length past the terminator hashes only the key's own characters.
    EXPECT_EQ(NAMETABLE_hashString("Abc", 200, 0, NAMEHASH_NO_CASE), NAMEID("abc"));

    // When folding, this function counts 254 characters, one fewer than STRING_hashNoCase. Lengths
    // 300 and 254 therefore agree, while 253 gives another value.
    const std::string longKey(300, 'Q');
    const std::string folded254(254, 'q');
    const uint32_t expected = NAMETABLE_hashString(folded254.c_str(), 254, 0, 0);
    EXPECT_EQ(NAMETABLE_hashString(longKey.c_str(), 300, 0, NAMEHASH_NO_CASE), expected);
    EXPECT_EQ(NAMETABLE_hashString(longKey.c_str(), 254, 0, NAMEHASH_NO_CASE), expected);
    EXPECT_NE(NAMETABLE_hashString(longKey.c_str(), 253, 0, NAMEHASH_NO_CASE), expected);

    // An exactly sized buffer without a terminator is read only as far as length.
    const char unterminated[3] = {'X', 'Y', 'Z'};
    EXPECT_EQ(NAMETABLE_hashString(unterminated, 3, 0, NAMEHASH_NO_CASE), NAMEID("xyz"));
}

TEST(HashString, FoldingIsSafeFromSeveralThreadsAtOnce) {
    std::vector<std::string> names;
    std::vector<uint32_t> expected;
    for (int i = 0; i < 64; ++i) {
        names.push_back("Some_Entity_Name_" + std::to_string(i * 7919));
        // The expected ids are computed before any thread starts and are only read afterwards, so
        // they need no lock.
        expected.push_back(NAMEID(names.back()));
    }
    // Each thread counts in its own element, so the counters need no lock either.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; ++round) {
                // Thread t visits the names t, t + 4, t + 8 and so on; thread 1 takes 1, 5, up to
                // 61. No two threads ever fold the same name, so a buffer shared between them
                // would produce wrong ids.
                const size_t i = static_cast<size_t>((round * 4 + t) % 64);
                const auto length = static_cast<uint32_t>(names[i].size());
                if (NAMETABLE_hashString(names[i].c_str(), length, 0, NAMEHASH_NO_CASE) != expected[i] ||
                    STRING_hashNoCase(0, names[i].c_str()) != expected[i]) {
                    ++mismatches[static_cast<size_t>(t)];
                }
            }
        });
    }
    // The counters may be read only after every join, and destroying a thread that is still
    // joinable would end the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(NameIdArrays, IndexOfAndUnsignedOrder) {
    // 7 occurs twice and the first position is returned. The count limits the search, so 3 is not
    // found among the first two, and a count of zero or less finds nothing.
    const uint32_t ids[] = {7, 0x80000000u, 3, 7};
    EXPECT_EQ(NAMEID_indexOf(ids, 4, 7), 0);
    EXPECT_EQ(NAMEID_indexOf(ids, 4, 3), 2);
    EXPECT_EQ(NAMEID_indexOf(ids, 4, 4), -1);
    EXPECT_EQ(NAMEID_indexOf(ids, 2, 3), -1);
    EXPECT_EQ(NAMEID_indexOf(ids, 0, 7), -1);
    EXPECT_EQ(NAMEID_indexOf(ids, -1, 7), -1);

    // Holds values on both sides of 0x80000000. Compared as signed numbers, the upper half would
    // sort in front of 0.
    uint32_t table[] = {0xFFFFFFFFu, 2, 0x80000000u, 0, 2, 0x7FFFFFFFu};
    std::qsort(table, 6, sizeof table[0], NAMEID_compare);
    const uint32_t sorted[] = {0, 2, 2, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    EXPECT_TRUE(std::equal(std::begin(table), std::end(table), std::begin(sorted)));
    const uint32_t one = 1;
    const uint32_t big = 0x90000000u;
    // 0x90000000 is negative as a signed number, so this pair would come out the wrong way round
    // if the order were signed.
    EXPECT_EQ(NAMEID_compare(&big, &one), 1);
    EXPECT_EQ(NAMEID_compare(&one, &big), -1);
    EXPECT_EQ(NAMEID_compare(&one, &one), 0);
}
