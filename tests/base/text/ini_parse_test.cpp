/*
 * Checks the callback INI parser, which calls one function for each section head and another for
 * each key line, and the scanning helpers under it. The local parse() clears the logs and runs
 * INI_parseBuffer, while record() notes the tokens and line number of each call. g_stopAfter
 * decides when record() asks the parser to stop, so a test that changes it must set it back to -1
 * or later parses end early.
 */
#include "base/text/ini_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_parseLog;
std::vector<int> g_parseLines;
int g_stopAfter = -1;  // callbacks return 1 once this many have run

// The entry is added before the size is compared, so the call that stops the parse is itself in
// the log. A size never equals -1, which lets the parse run to its end.
int record(const char* kind, INI_WORK* work) {
    std::string entry = kind;
    for (int i = 0; i < work->count; ++i) entry += " [" + std::string(work->tokens[i]) + "]";
    g_parseLog.push_back(entry);
    g_parseLines.push_back(work->line);
    return static_cast<int>(g_parseLog.size()) == g_stopAfter ? 1 : 0;
}
int onSection(INI_WORK* work) {
    return record("section", work);
}
int onLine(INI_WORK* work) {
    return record("line", work);
}

// Returns what INI_parseBuffer returns, the number of section heads met. Either callback may be
// null.
int parse(const std::string& text, INI_CALLBACK section = onSection, INI_CALLBACK line = onLine) {
    g_parseLog.clear();
    g_parseLines.clear();
    return INI_parseBuffer(text.data(), text.size(), section, line);
}

const std::string kControls =
    "jump = before the first section\r\n"
    "[Keys]\r\n"
    "jump = SPACE, PAD_A ; the pad too\r\n"
    "say = \"hello there\", x\r\n"
    "skip,,this\r\n"
    "; a comment line\r\n"
    "\t  \r\n"
    "\x01 control = line\r\n"
    "  [Other\r\n"
    "= value";

TEST(IniCallbackParser, PassesTokensOfEachLineToItsCallback) {
    EXPECT_EQ(parse(kControls), 2);
    // Two commas in a row enclose no token here, so "skip,,this" gives two. A head needs no
    // closing bracket, and a line that starts with "=" simply begins with its value.
    const std::vector<std::string> expected = {
        "section [Keys]",
        "line [jump] [SPACE] [PAD_A]",
        "line [say] [hello there] [x]",
        "line [skip] [this]",
        "line [control] [line]",  // a control character breaks the line like CR and LF do
        "section [Other]",
        "line [value]",
    };
    EXPECT_EQ(g_parseLog, expected);
    // Each line's own number in the file, blank and comment lines counted, so a reader can name it.
    EXPECT_EQ(g_parseLines, (std::vector<int>{2, 3, 4, 5, 8, 9, 10}));
}

TEST(IniCallbackParser, AByteOrderMarkBeforeTheFirstSectionIsSkipped) {
    EXPECT_EQ(parse("\xEF\xBB\xBF[Keys]\r\njump = SPACE\r\n"), 1);
    EXPECT_EQ(g_parseLog, (std::vector<std::string>{"section [Keys]", "line [jump] [SPACE]"}));
    EXPECT_EQ(parse("\xEF\xBB\xBF"), 0);
    EXPECT_EQ(parse("\xEF\xBB[Keys]\n"), 0);  // not a whole mark: the line is text before any section
}

TEST(IniCallbackParser, ACallbackReturningNonZeroEndsTheParse) {
    g_stopAfter = 1;
    EXPECT_EQ(parse(kControls), 1);
    EXPECT_EQ(g_parseLog, (std::vector<std::string>{"section [Keys]"}));
    g_stopAfter = 3;
    // The third call is the second key line of [Keys], so only one section has been counted when
    // the parse stops.
    EXPECT_EQ(parse(kControls), 1);
    EXPECT_EQ(g_parseLog.size(), 3u);
    g_stopAfter = -1;
}

TEST(IniCallbackParser, NullCallbacksSkipTheirLines) {
    // Without a section callback the heads are still counted, and the five key lines still arrive.
    EXPECT_EQ(parse(kControls, nullptr, onLine), 2);
    EXPECT_EQ(g_parseLog.size(), 5u);
    EXPECT_EQ(parse(kControls, onSection, nullptr), 2);
    EXPECT_EQ(g_parseLog, (std::vector<std::string>{"section [Keys]", "section [Other]"}));
    EXPECT_EQ(parse("no sections here\n"), 0);
    EXPECT_EQ(parse(""), 0);
    EXPECT_TRUE(g_parseLog.empty());
}

TEST(IniCallbackParser, LongTokensAndLinesKeepToTheWorkRecord) {
    std::string text = "[s]\nk = " + std::string(200, 'x') + ", next\n";
    // Writes 200 short tokens on one line, more than a work record holds, to reach the limit on
    // their number.
    for (int i = 0; i < 200; ++i) text += "t" + std::to_string(i) + " ";
    text += "\nafter = \"open quote\n" + std::string("last 1");
    EXPECT_EQ(parse(text), 1);
    ASSERT_EQ(g_parseLog.size(), 5u);
    // The 200 characters are cut to what fits before the terminator. The rest is skipped, so
    // "next" is the following token.
    EXPECT_EQ(g_parseLog[1], "line [k] [" + std::string(INI_TOKEN_BYTES - 1, 'x') + "] [next]");
    std::string capped = "line";
    for (int i = 0; i < INI_MAX_TOKENS; ++i) capped += " [t" + std::to_string(i) + "]";
    EXPECT_EQ(g_parseLog[2], capped);  // the rest of that line is skipped, not read as a new line
    EXPECT_EQ(g_parseLog[3], "line [after] [open quote]");
    EXPECT_EQ(g_parseLog[4], "line [last] [1]");
}

TEST(IniCallbackParser, ReadTokenAndLineHelpers) {
    char token[INI_TOKEN_BYTES];
    struct Case {
        std::string text;
        std::string token;
        std::string rest;
        int lineEnd;
    };
    // The returned position lies behind the token and the separators after it, but in front of a
    // comment or line break. lineEnd tells whether the line ended there: "a ; c" still gives 0,
    // and only the next read, starting at ";", gives an empty token and 1.
    const Case cases[] = {
        {"  jump = SPACE", "jump", "SPACE", 0},
        {"a ,b", "a", "b", 0},
        {"a ; c", "a", "; c", 0},
        {"; c", "", "; c", 1},
        {"last\r\nnext", "last", "\r\nnext", 1},
        {"\"q ; t\"x]", "q ; tx", "", 1},
        {"", "", "", 1},
    };
    for (const Case& c : cases) {
        int lineEnd = 0;
        const char* end = c.text.data() + c.text.size();
        const char* next = INI_readToken(token, c.text.data(), &lineEnd, end);
        EXPECT_EQ(std::string(token), c.token) << c.text;
        EXPECT_EQ(std::string(next, end), c.rest) << c.text;
        EXPECT_EQ(lineEnd, c.lineEnd) << c.text;
    }

    const std::string text = "rest of line\t;\r\n\r\n\tnext";
    const char* end = text.data() + text.size();
    // Besides the rest of the line this passes the whole run of line breaks and the indentation of
    // the next line that has text.
    EXPECT_EQ(std::string(INI_nextLine(text.data(), end), end), "next");
    // "rest of line" is 12 characters long, so the scan starts at the tab and stops at the ";".
    EXPECT_EQ(std::string(INI_skipBlanks(text.data() + 12, end), end), ";\r\n\r\n\tnext");
}

}  // namespace
