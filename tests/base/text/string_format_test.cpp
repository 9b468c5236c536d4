/*
 * Runs the narrow-string helpers over small case tables and checks both the returned count and the
 * bytes left behind. Buffers in the table tests are filled with '#' first, so the byte just past
 * the given size shows whether a helper kept to its limit. The two bounded writers report shortage
 * differently: the formatter answers -1, the copy answers how many characters it kept.
 */
#include "base/text/string_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(StringFormat, ReturnsLengthWhenTheTextFitsAndMinusOneWhenItDoesNot) {
    struct Case {
        size_t size;
        const char* text;
        int expected;
        const char* stored;
    };
    const Case cases[] = {
        {8, "hello world!", -1, "hello w"},  // 12 characters into 8 bytes: 7 and a terminator
        {8, "1234567", 7, "1234567"},        // fits with its terminator
        {8, "12345678", -1, "1234567"},      // exactly fills the buffer: no room for the terminator
        {1, "x", -1, ""},
        {16, "", 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(STRING_snprintf(buffer, c.size, "%s", c.text), c.expected) << c.text;
        EXPECT_STREQ(buffer, c.stored) << c.text;
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the given size for " << c.text;
    }
}

TEST(StringFormat, FormatsArgumentsAndRefusesAZeroSize) {
    char buffer[32];
    // 6 for the name, 1 for the equals sign, 3 for -12, a space, two brackets and 4 for 2.50 make
    // 17; the terminator is not counted.
    EXPECT_EQ(STRING_snprintf(buffer, sizeof buffer, "%s=%d (%.2f)", "damage", -12, 2.5), 17);
    EXPECT_STREQ(buffer, "damage=-12 (2.50)");
    buffer[0] = '#';
    EXPECT_EQ(STRING_snprintf(buffer, 0, "abc"), -1);
    EXPECT_EQ(buffer[0], '#');
}

TEST(StringCopyBounded, CopiesAtMostSizeMinusOneAndTerminates) {
    struct Case {
        size_t size;
        const char* source;
        size_t expected;
        std::string stored;
    };
    const Case cases[] = {
        {16, "player", 6, "player"},
        {4, "player", 3, "pla"},
        {7, "player", 6, "player"},
        {1, "player", 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(STRING_copyBounded(c.size, buffer, c.source), c.expected) << c.size;
        EXPECT_EQ(std::string(buffer), c.stored) << c.size;
        EXPECT_EQ(buffer[c.size], '#') << c.size;
    }
}

TEST(StringCopyBounded, CountsWithoutDestinationAndAnswersSizeForANullSource) {
    // Without a destination the result is the smaller of size - 1 and the source length.
    EXPECT_EQ(STRING_copyBounded(4, nullptr, "player"), 3u);
    EXPECT_EQ(STRING_copyBounded(64, nullptr, "player"), 6u);
    char buffer[8] = "junk";
    // For a nonzero size a real copy stops at size - 1, so a result equal to the size marks the
    // null source.
    EXPECT_EQ(STRING_copyBounded(8, buffer, nullptr), 8u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(STRING_copyBounded(0, buffer, "player"), 0u);
}

TEST(StringCase, ChangesAsciiLettersOnly) {
    // 0xC3 and 0xE0 are letters in Latin-1; bytes above 0x7F must survive both conversions.
    char text[] = "Mixed Case 09_\xC3\xA9\xE0!";
    STRING_toUpper(text);
    EXPECT_STREQ(text, "MIXED CASE 09_\xC3\xA9\xE0!");
    STRING_toLower(text);
    EXPECT_STREQ(text, "mixed case 09_\xC3\xA9\xE0!");
    STRING_toUpper(nullptr);
    STRING_toLower(nullptr);
}

}  // namespace
