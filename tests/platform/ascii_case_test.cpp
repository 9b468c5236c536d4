// Names compare with their ASCII letters folded and nothing else: a locale that folds other bytes
// (or folds 'I' to a dotless i) must not make two names the same or different.
#include <gtest/gtest.h>

#include <clocale>

#include "platform/ascii_case.h"

namespace {

int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(AsciiCase, NamesCompareWithTheirLettersFoldedAndOtherBytesAsTheyAre) {
    struct Row {
        const char* a;
        const char* b;
        int whole;     // the sign of the whole comparison
        size_t count;  // the count of the bounded comparison
        int bounded;   // its sign
    };
    const Row rows[] = {
        {"Player1", "PLAYER1", 0, 7, 0},
        {"player", "player1", -1, 6, 0},
        {"B", "a", 1, 1, 1},
        {"[cell]", "[CELL]", 0, 6, 0},
        {"\xC9t\xE9", "\xE9t\xE9", -1, 3, -1},  // Latin-1 letters are bytes, not letters
        {"abc", "abd", -1, 2, 0},
        {"", "", 0, 4, 0},
        {"@", "`", -1, 1, -1},  // the bytes before 'A' and after 'Z' are not folded
    };
    for (const char* locale : {"C", "C.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        for (const Row& row : rows) {
            EXPECT_EQ(sign(PLATFORM_compareIgnoringCase(row.a, row.b)), row.whole) << row.a << " " << row.b;
            EXPECT_EQ(sign(PLATFORM_compareIgnoringCase(row.b, row.a)), -row.whole) << row.a << " " << row.b;
            EXPECT_EQ(sign(PLATFORM_compareIgnoringCaseN(row.a, row.b, row.count)), row.bounded)
                << row.a << " " << row.b;
        }
    }
    std::setlocale(LC_ALL, "C");
}

}  // namespace
