/*
 * Checks the INI reader at four levels: splitting a line into tokens, reading values from tokens,
 * storing a line through a row table, and parsing whole texts. Most tests fill one token list
 * through tokenize() and compare its words or the values read from it. Table tests pass that list
 * on to INIFILE_processLine, which writes into a Record. Parse tests give INIFILE_parse plain
 * handlers, or override the virtual ones, and compare what those append to g_log. g_log outlives a
 * test, so each test that checks it clears it first.
 */
#include "base/text/ini_file.h"
#include "base/files/file.h"
#include "base/system/debug.h"
#include "platform/kernel/platform_folders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A token list comes from INIFILE_allocTokens and has to go back through INIFILE_freeTokens, so a
// plain delete would be the wrong release.
struct TokensDeleter {
    void operator()(INIFILE_TOKENS* tokens) const { INIFILE_freeTokens(tokens); }
};
using TokensPtr = std::unique_ptr<INIFILE_TOKENS, TokensDeleter>;

using Words = std::vector<std::string>;

// Copies the words, so the result stays valid after the same token list is filled again.
Words wordsOf(const INIFILE_TOKENS* tokens) {
    Words words;
    for (uint32_t i = 0; i < tokens->count; ++i) words.emplace_back(tokens->tokens[i]);
    return words;
}

// Passes exactly the characters of the line, without the terminator, and drops the returned
// position, so only the first line of a longer text would be read. The list stays filled
// afterwards for the value readers and INIFILE_processLine.
Words tokenize(const std::string& line, TokensPtr& tokens) {
    INIFILE_tokenizeLine(line.data(), line.data() + line.size(), tokens.get());
    return wordsOf(tokens.get());
}

TEST(IniTokenizer, SplitsLinesIntoTokens) {
    TokensPtr tokens(INIFILE_allocTokens());
    struct Case {
        std::string line;
        Words expected;
    };
    // Blanks and "=" only separate, so a run of them adds nothing, while two commas enclose an
    // empty token even with blanks between them. A comma at the end adds none. Inside quotes the
    // separators, ";" and "]" are plain text, and quoted and unquoted pieces that touch form one
    // token: a"b c"d gives "ab cd".
    const Case cases[] = {
        {"damage = 10, 20 ; base", {"damage", "10", "20"}},
        {"name = \"Big Gun\"", {"name", "Big Gun"}},
        {"key = \"; \", c", {"key", "; ", "c"}},
        {"a,,b", {"a", "", "b"}},
        {"a , , b", {"a", "", "b"}},
        {"a,b,", {"a", "b"}},
        {"[weapons]", {"weapons"}},
        {"  [ Section ] ; note", {"Section"}},
        {"[]", {}},
        {"; only a comment", {}},
        {"", {}},
        {" \t ", {}},
        {"\tkey\t=\tvalue", {"key", "value"}},
        {"x = = y", {"x", "y"}},
        {"k=v]w", {"k", "v", "w"}},
        {"k \"\"", {"k", ""}},
        {"a\"b c\"d", {"ab cd"}},
        {"quoted \"a;b=c,d]e\"", {"quoted", "a;b=c,d]e"}},
        {"key\x01junk after a control character", {"key"}},
        {"say \"open quote, no close", {"say", "open quote, no close"}},
        {"utf8 caf\xC3\xA9", {"utf8", "caf\xC3\xA9"}},
    };
    // One list serves all the cases, so words left over from an earlier line would show up as a
    // mismatch in the next.
    for (const Case& c : cases) EXPECT_EQ(tokenize(c.line, tokens), c.expected) << c.line;
}

TEST(IniTokenizer, ReturnsTheStartOfTheNextLine) {
    TokensPtr tokens(INIFILE_allocTokens());
    // The first call skips the comment and then the whole run of line breaks, in which \x01 counts
    // like \r and \n. It stops before the two blanks, because indentation belongs to the next
    // line.
    const std::string text = "a = 1 ; c\r\n\r\n\x01  b = \"open\n\tnext";
    const char* end = text.data() + text.size();
    const char* second = INIFILE_tokenizeLine(text.data(), end, tokens.get());
    EXPECT_EQ(std::string(second, end), "  b = \"open\n\tnext");
    const char* third = INIFILE_tokenizeLine(second, end, tokens.get());
    EXPECT_EQ(wordsOf(tokens.get()), (Words{"b", "open"}));
    // The newline closes the open quote, and the tab after it is kept although its code lies below
    // that of a blank.
    EXPECT_EQ(std::string(third, end), "\tnext");
    EXPECT_EQ(INIFILE_tokenizeLine(third, end, tokens.get()), end);
    // An empty range returns its own end and still resets the list, which held "next" from the
    // call before.
    EXPECT_EQ(INIFILE_tokenizeLine(end, end, tokens.get()), end);
    EXPECT_EQ(tokens->count, 0u);
}

TEST(IniTokenizer, StopsStoringAtCapacity) {
    TokensPtr tokens(INIFILE_allocTokens());

    std::string many;
    // Each token takes two bytes with its terminator, 6000 in all, which fits the text buffer, so
    // the limit met here is the number of tokens.
    for (int i = 0; i < 3000; ++i) many += "a ";
    Words words = tokenize(many, tokens);
    ASSERT_EQ(words.size(), INIFILE_MAX_TOKENS);
    for (const std::string& w : words) ASSERT_EQ(w, "a");

    // A single token longer than the whole text buffer is cut to leave one byte for its
    // terminator, and its remainder does not become a second token.
    std::string huge(10000, 'x');
    words = tokenize(huge, tokens);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], std::string(INIFILE_TOKEN_TEXT_BYTES - 1, 'x'));

    // 1000 tokens of 10 characters need 11000 bytes: 744 fit whole, the 745th is cut to the 7
    // characters that leave room for its terminator, the rest are not stored.
    std::string wide;
    for (int i = 0; i < 1000; ++i) wide += "0123456789,";
    words = tokenize(wide, tokens);
    ASSERT_EQ(words.size(), 745u);
    EXPECT_EQ(words[743], "0123456789");
    EXPECT_EQ(words[744], "0123456");
}

TEST(IniTokenizer, DropTokensRemovesFromTheFront) {
    TokensPtr tokens(INIFILE_allocTokens());
    // The line gives four tokens, so dropping two removes the first key with its value and moves
    // "windowed" to the front.
    tokenize("level=m05 windowed=1", tokens);
    INIFILE_dropTokens(2, tokens.get());
    EXPECT_EQ(wordsOf(tokens.get()), (Words{"windowed", "1"}));
    INIFILE_dropTokens(0, tokens.get());
    EXPECT_EQ(tokens->count, 2u);
    // Dropping more than the list holds empties it. The count is unsigned, so a plain 2 - 5 would
    // wrap to a huge number.
    INIFILE_dropTokens(5, tokens.get());
    EXPECT_EQ(tokens->count, 0u);
}

TEST(IniTokenizer, SkipToSectionFindsTheFirstHeadLine) {
    // A line is a head only if its first character after blanks is "[", which rules out both the
    // comment and "b [x]". The result points at the start of the line, blanks included, so a
    // caller needs INIFILE_skipBlanks to reach the bracket.
    const std::string text = "a = 1\n  ; [not a head]\nb [x]\n \t[head]\nk = v\n";
    const char* end = text.data() + text.size();
    const char* head = INIFILE_skipToSection(text.data(), end);
    EXPECT_EQ(std::string(head, end), " \t[head]\nk = v\n");
    const std::string none = "a = 1\n; [x]\n";
    // Without any head the result is the end of the text, not null.
    EXPECT_EQ(INIFILE_skipToSection(none.data(), none.data() + none.size()), none.data() + none.size());
    EXPECT_EQ(std::string(INIFILE_skipBlanks(head, end), end), "[head]\nk = v\n");
}

// Value readers read token i + 1.
TEST(IniValues, NumbersRoundAndReadTheSignRule) {
    TokensPtr tokens(INIFILE_allocTokens());
    struct Case {
        const char* text;
        int32_t asInt;
        float asFloat;
    };
    // Integers are rounded to the nearest value, not cut, so -2.9 gives -3. Reading stops at the
    // first character that cannot continue the number: "12abc" gives 12, and "7e" gives 7 because
    // no digit follows the exponent letter. Values beyond the int32_t range stop at its limits,
    // and 1e400 becomes infinity as a float.
    const Case cases[] = {
        {"-2.9", -3, -2.9f},
        {"2.5", 2, 2.5f},  // ties go to even
        {"3.5", 4, 3.5f},
        {"-2.5", -2, -2.5f},
        {"0.5", 0, 0.5f},
        {".5", 0, 0.5f},
        {"5.", 5, 5.0f},
        {"1e3", 1000, 1000.0f},
        {"1.5e-3", 0, 0.0015f},
        {"12abc", 12, 12.0f},
        {"7e", 7, 7.0f},
        {"abc", 0, 0.0f},
        {"--5", 5, 5.0f},  // "-" negates the rest, which reads as -5
        {"+7", 7, 7.0f},
        {"0x10", 0, 0.0f},  // decimal only
        {"99999999999", INT32_MAX, 99999999999.0f},
        {"-99999999999", INT32_MIN, -99999999999.0f},
        {"1e400", INT32_MAX, HUGE_VALF},
        {"1e-400", 0, 0.0f},
    };
    for (const Case& c : cases) {
        std::string line = std::string("key ") + c.text;
        tokenize(line, tokens);
        EXPECT_EQ(INIFILE_getInt(0, tokens.get()), c.asInt) << c.text;
        EXPECT_EQ(INIFILE_getFloat(0, tokens.get()), c.asFloat) << c.text;
        EXPECT_STREQ(INIFILE_getString(0, tokens.get()), c.text);
    }
    // With only the key present, index 0 asks for a token that does not exist: the number readers
    // answer 0 and the string reader null.
    tokenize("key", tokens);
    EXPECT_EQ(INIFILE_getInt(0, tokens.get()), 0);
    EXPECT_EQ(INIFILE_getFloat(0, tokens.get()), 0.0f);
    EXPECT_EQ(INIFILE_getString(0, tokens.get()), nullptr);
    // Index -5 would mean token -4, so the lower bound has to be checked as well as the upper one.
    EXPECT_EQ(INIFILE_getString(-5, tokens.get()), nullptr);
}

TEST(IniValues, EnumsAndTruthIgnoreCase) {
    // The entry with a null name ends the list. "MEDIUM" equals "medium" when case is ignored, so
    // its 99 can only be returned if the search runs past the first match.
    static const INIFILE_ENUM kSizes[] = {{"small", 1}, {"medium", 2}, {"MEDIUM", 99}, {nullptr, 0}};
    TokensPtr tokens(INIFILE_allocTokens());
    tokenize("size Medium LARGE", tokens);
    EXPECT_EQ(INIFILE_getEnum(0, kSizes, tokens.get()), 2);  // the first equal name wins
    // An unknown word, an index past the last token and a null list all give 0, so a caller cannot
    // tell these from an entry whose value is 0.
    EXPECT_EQ(INIFILE_getEnum(1, kSizes, tokens.get()), 0);
    EXPECT_EQ(INIFILE_getEnum(2, kSizes, tokens.get()), 0);
    EXPECT_EQ(INIFILE_getEnum(0, nullptr, tokens.get()), 0);

    struct Case {
        const char* text;
        int32_t value;
    };
    // Only 1, on, yes and true count as true, in any case and as whole words. Everything else
    // reads as 0, including "2" and "onx".
    const Case truth[] = {{"1", 1},    {"0", 0},     {"ON", 1}, {"off", 0}, {"Yes", 1}, {"no", 0},
                          {"TRUE", 1}, {"False", 0}, {"2", 0},  {"y", 0},   {"onx", 0}};
    for (const Case& c : truth) {
        tokenize(std::string("flag ") + c.text, tokens);
        EXPECT_EQ(INIFILE_getBool(0, tokens.get()), c.value) << c.text;
    }
}

// The target that kRows describes by offsets. The fields lie next to each other, so a store that
// runs past its field changes a neighbour and expectOnlyChanged reports it.
struct Record {
    int32_t ints[3];
    float floats[2];
    int32_t on;
    uint32_t flags;
    char name[8];
    int32_t choice;
    // Never written: the "call" row only hands its address to recordCall.
    int32_t called;
};

// recordCall leaves its arguments here, as its fixed signature has no room for a context pointer.
void* g_handlerField = nullptr;
uint32_t g_handlerTokenCount = 0;

void recordCall(void* field, INIFILE_TOKENS* tokens) {
    g_handlerField = field;
    g_handlerTokenCount = tokens->count;
}

const INIFILE_ENUM kChoices[] = {{"low", 10}, {"high", 20}, {nullptr, 0}};

// Each row holds a key, a kind, an argument whose meaning depends on the kind, and the byte offset
// of the field. The argument is the element count for ints and floats, the bit mask for flags, the
// size in bytes for text, the list for a choice and the function for a call. A null key ends the
// table.
const INFILE_LINE_DATA kRows[] = {
    {"ints", INIFILE_INTS, 3, offsetof(Record, ints)},
    {"floats", INIFILE_FLOATS, 2, offsetof(Record, floats)},
    {"on", INIFILE_BOOL, 0, offsetof(Record, on)},
    {"flags", INIFILE_FLAGS, 0x6u, offsetof(Record, flags)},
    {"name", INIFILE_TEXT, 8, offsetof(Record, name)},
    {"choice", INIFILE_CHOICE, kChoices, offsetof(Record, choice)},
    {"call", INIFILE_CALL, recordCall, offsetof(Record, called)},
    {"INTS", INIFILE_BOOL, 0, offsetof(Record, on)},  // shadowed: only the first matching row applies
    {nullptr, 0, 0, 0},
};

// Runs lines through kRows into a record with a known fill, so that a test can check what changed
// and also what did not.
class IniLineTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Every byte of the fill is non-zero, so a store that writes zeros is as visible as any
        // other.
        std::memset(&record, 0x55, sizeof record);
        before = record;
    }
    // The record is not reset between calls, so a later line works on what the earlier ones left.
    void store(const std::string& line) {
        tokenize(line, tokens);
        INIFILE_processLine(kRows, tokens.get(), &record);
    }
    // Every byte outside [offset, offset + size) is unchanged.
    void expectOnlyChanged(size_t offset, size_t size) {
        auto* now = reinterpret_cast<const unsigned char*>(&record);
        auto* old = reinterpret_cast<const unsigned char*>(&before);
        // A failed ASSERT_EQ leaves only this helper, so the first wrong byte is reported and the
        // calling test goes on.
        for (size_t i = 0; i < sizeof record; ++i) {
            if (i < offset || i >= offset + size) {
                ASSERT_EQ(now[i], old[i]) << "byte " << i;
            }
        }
    }
    TokensPtr tokens{INIFILE_allocTokens()};
    Record record;
    Record before;
};

TEST_F(IniLineTable, IntegersAndFloats) {
    store("INTS = 1, -2.9, 2.5");
    EXPECT_EQ(record.ints[0], 1);
    EXPECT_EQ(record.ints[1], -3);
    EXPECT_EQ(record.ints[2], 2);
    EXPECT_NE(record.on, 0) << "shadowed row applied";
    // This range leaves out the field "on", which must still hold its 0x55 bytes although a later
    // row also answers to this key.
    expectOnlyChanged(offsetof(Record, ints), sizeof record.ints);

    store("ints = 5");  // missing values read as 0
    EXPECT_EQ(record.ints[1], 0);
    EXPECT_EQ(record.ints[2], 0);

    store("floats = 1.5 -0.25");
    EXPECT_EQ(record.floats[0], 1.5f);
    EXPECT_EQ(record.floats[1], -0.25f);
}

TEST_F(IniLineTable, TruthValuesAndFlagBits) {
    store("on = ON");
    EXPECT_EQ(record.on, 1);
    // An unknown word stores 0; it does not leave the 1 from the line before.
    store("on = maybe");
    EXPECT_EQ(record.on, 0);

    // The row's mask is 0x6. "off" clears those two bits, 0xFF to 0xF9, and a true word sets them
    // again. Bits outside the mask are kept, so 0x100 becomes 0x106.
    record.flags = 0xFF;
    store("flags = off");
    EXPECT_EQ(record.flags, 0xF9u);
    store("flags = yes");
    EXPECT_EQ(record.flags, 0xFFu);
    record.flags = 0x100;
    store("flags = 1");
    EXPECT_EQ(record.flags, 0x106u);
}

TEST_F(IniLineTable, TextFieldsAreAlwaysTerminated) {
    // The bytes behind the text are all zeroed, not just the first, otherwise the 0x55 fill would
    // remain after the terminator.
    store("name = Gun");
    EXPECT_EQ(std::memcmp(record.name, "Gun\0\0\0\0\0", 8), 0);
    expectOnlyChanged(offsetof(Record, name), sizeof record.name);
    // The field holds 8 bytes, so 7 characters fit before the terminator: "Longer" and the blank
    // after it.
    store("name = \"Longer than eight\"");
    EXPECT_EQ(std::memcmp(record.name, "Longer \0", 8), 0);
    store("name");  // no value clears the field
    EXPECT_EQ(std::memcmp(record.name, "\0\0\0\0\0\0\0\0", 8), 0);
}

TEST_F(IniLineTable, ChoicesHandlersAndUnknownKeys) {
    store("choice = HIGH");
    EXPECT_EQ(record.choice, 20);
    // An unknown choice overwrites the 20 with 0.
    store("choice = medium");
    EXPECT_EQ(record.choice, 0);

    // The handler gets the address of the field and the whole list with the key still in front, so
    // "call a b" counts 3.
    store("call a b");
    EXPECT_EQ(g_handlerField, &record.called);
    EXPECT_EQ(g_handlerTokenCount, 3u);

    // Neither an unknown key nor an empty token list may touch the record. Record has no padding
    // between its fields, so memcmp compares nothing but their values.
    Record snapshot = record;
    store("unknown = 5");
    store("");
    EXPECT_EQ(std::memcmp(&record, &snapshot, sizeof record), 0);
}

TEST(IniLineTableDeath, UnknownProcessTypeIsFatalOnlyWhenItsRowMatches) {
    // Offset 0 lets a single int32_t serve as the record. The "good" line succeeds although the
    // table contains kind 7, so kinds are checked when a row is applied and not for the table as a
    // whole.
    static const INFILE_LINE_DATA kBadRows[] = {
        {"good", INIFILE_BOOL, 0, 0},
        {"bad", 7, 0, 0},
        {nullptr, 0, 0, 0},
    };
    TokensPtr tokens(INIFILE_allocTokens());
    int32_t field = 0;
    tokenize("good = yes", tokens);
    INIFILE_processLine(kBadRows, tokens.get(), &field);
    EXPECT_EQ(field, 1);
    tokenize("bad = 1", tokens);
    // The fatal call runs in a child process, and the test continues after it. The pattern is a
    // regular expression, hence the escaped parentheses.
    EXPECT_EXIT(INIFILE_processLine(kBadRows, tokens.get(), &field), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
                "fatal: INFILE_LINE_DATA: Unknown Process type \\(BinifileClass, line 475\\)");
}

// A parse log shared by the plain handlers and the virtual ones.
std::vector<std::string> g_log;

// A null list is written as "null", which keeps it apart from an empty list, where the kind stands
// alone.
std::string describe(const char* kind, const INIFILE_TOKENS* tokens) {
    std::string entry = kind;
    if (tokens == nullptr) return entry + " null";
    for (const std::string& w : wordsOf(tokens)) entry += " [" + w + "]";
    return entry;
}

void logSection(INIFILE_TOKENS* tokens) {
    g_log.push_back(describe("section", tokens));
}
void logKey(INIFILE_TOKENS* tokens) {
    g_log.push_back(describe("key", tokens));
}
void logEnd(INIFILE_TOKENS* tokens) {
    g_log.push_back(describe("end", tokens));
}

// Mixes \r\n with \n and ends without a line break. The key line before the first head, the
// commented head and the empty head "[ ]" must leave no trace in the log.
const char kSample[] =
    "key before = the first head\r\n"
    "; [commented head]\r\n"
    "[Weapons]\r\n"
    "damage = 10, 20 ; base\r\n"
    "\r\n"
    "   \t\r\n"
    "name = \"Big Gun\"\r\n"
    "[ ]\r\n"
    "  [Section]\n"
    "\tlast = 1";

const std::vector<std::string> kSampleLog = {
    "section [Weapons]", "key [damage] [10] [20]", "key [name] [Big Gun]",
    "section [Section]", "key [last] [1]",         "end null",
};

TEST(IniParse, HandsSectionAndKeyLinesToTheirHandlers) {
    g_log.clear();
    // The length leaves out the terminator, and ownsText stays 0 because the text remains the
    // caller's, who must keep it alive while the reader is used.
    std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(kSample, sizeof kSample - 1));
    EXPECT_EQ(ini->ownsText, 0u);
    EXPECT_EQ(INIFILE_parse(ini.get(), logSection, logKey, logEnd), 2u);
    EXPECT_EQ(g_log, kSampleLog);
    EXPECT_EQ(ini->sectionCount, 2u);
    EXPECT_EQ(ini->keyLineCount, 3u);

    // Without handlers it only counts.
    EXPECT_EQ(INIFILE_parse(ini.get(), nullptr, nullptr, nullptr), 2u);
    // Still 3 and not 6: each parse starts again at the top of the text with its counts at zero.
    EXPECT_EQ(ini->keyLineCount, 3u);
}

// A handler reads the line it is given, counted over comment, blank and \r\n lines alike.
TEST(IniParse, HandlersSeeTheLineNumberOfTheirLine) {
    static const char text[] = "; head\r\n\r\n[one]\r\nkey 1\n\n   ; note\nother 2\n[two]";
    static BinifileClass* s_ini = nullptr;
    static std::vector<uint32_t> s_lines;
    std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text, sizeof text - 1));
    s_ini = ini.get();
    s_lines.clear();
    // A lambda without captures converts to the plain function pointer a handler needs. It can
    // still use the reader and the list because both are static.
    const auto note = [](INIFILE_TOKENS*) { s_lines.push_back(s_ini->line); };
    INIFILE_parse(ini.get(), note, note, nullptr);
    EXPECT_EQ(s_lines, (std::vector<uint32_t>{3, 4, 7, 8}));
}

// Sends the virtual handlers to the same log functions as the plain ones, so one expected log
// serves both ways of parsing.
class LoggingReader : public BinifileClass {
public:
    using BinifileClass::BinifileClass;
    void onSection(INIFILE_TOKENS* tokens) override { logSection(tokens); }
    void onKeyLine(INIFILE_TOKENS* tokens) override { logKey(tokens); }
    void onEnd(INIFILE_TOKENS* tokens) override { logEnd(tokens); }
};

TEST(IniParse, VirtualHandlersSeeTheSameLines) {
    g_log.clear();
    LoggingReader reader(kSample, sizeof kSample - 1);
    EXPECT_EQ(INIFILE_parseVirtual(&reader), 2u);
    EXPECT_EQ(g_log, kSampleLog);
}

TEST(IniParse, TextWithoutSectionHeadOnlyEnds) {
    g_log.clear();
    // Key lines ahead of any head are neither passed on nor counted, but the end handler still
    // runs once.
    const char text[] = "a = 1\nb = 2\n";
    std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text, sizeof text - 1));
    EXPECT_EQ(INIFILE_parse(ini.get(), logSection, logKey, logEnd), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"end null"}));
    EXPECT_EQ(ini->keyLineCount, 0u);
}

TEST(IniOpen, LoadsAFileAndOwnsItsText) {
    std::string path = ::testing::TempDir() + "ini_open_test.ini";
    // Binary mode writes the \r\n pairs unchanged, which the comparison of textSize below depends
    // on.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(kSample, 1, sizeof kSample - 1, file);
    std::fclose(file);

    // Names are data-tree names: the file lies in the data root. The file layer keeps the folder
    // it started in, so it starts again in this one; both go back afterwards.
    const std::string rootBefore = PLATFORM_getDataRoot();
    FILE_clear();
    ASSERT_TRUE(PLATFORM_setDataRoot(::testing::TempDir().c_str()));
    FILE_init();
    g_log.clear();
    // The file was written as ini_open_test.ini, so finding it under this spelling relies on names
    // being matched without regard to case.
    BinifileClass* ini = INIFILE_open("INI_OPEN_TEST.ini", 0);
    ASSERT_NE(ini->text, nullptr);
    EXPECT_EQ(ini->ownsText, 1u);
    EXPECT_EQ(ini->textSize, sizeof kSample - 1);
    EXPECT_EQ(INIFILE_parse(ini, logSection, logKey, logEnd), 2u);
    EXPECT_EQ(g_log, kSampleLog);
    INIFILE_close(ini);  // the destructor closes again; that must be harmless
    EXPECT_EQ(ini->text, nullptr);
    delete ini;
    std::remove(path.c_str());
    FILE_clear();
    PLATFORM_setDataRoot(rootBefore.c_str());
}

TEST(IniOpen, AMissingFileParsesToNothing) {
    g_log.clear();
    // A missing file still yields an object, with null text. Parsing it returns 0 and does not
    // even call the end handler, unlike a text that merely has no section.
    std::unique_ptr<BinifileClass> ini(INIFILE_open("no/such/file.ini", 0));
    EXPECT_EQ(ini->text, nullptr);
    EXPECT_EQ(INIFILE_parse(ini.get(), logSection, logKey, logEnd), 0u);
    EXPECT_EQ(INIFILE_parseVirtual(ini.get()), 0u);
    EXPECT_TRUE(g_log.empty());
}

}  // namespace

TEST(IniParse, AByteOrderMarkBeforeTheFirstSectionIsSkipped) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> log;
    };
    // The mark is dropped only at the very start of the text; further on its three bytes become
    // part of the key. A text that holds nothing else still reaches the end handler. A hex escape
    // swallows every hex digit after it, so the character following \xBF must not be one.
    const Case cases[] = {
        {"mark then section",
         "\xEF\xBB\xBF[Weapons]\r\nammo = 5\r\n",
         {"section [Weapons]", "key [ammo] [5]", "end null"}},
        {"mark then key lines", "\xEF\xBB\xBFkey = 1\n[A]\nb = 2\n", {"section [A]", "key [b] [2]", "end null"}},
        {"only a mark", "\xEF\xBB\xBF", {"end null"}},
        {"a mark later is text", "[A]\n\xEF\xBB\xBFx = 1\n", {"section [A]", "key [\xEF\xBB\xBFx] [1]", "end null"}},
    };
    for (const Case& c : cases) {
        g_log.clear();
        std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(c.text.data(), c.text.size()));
        INIFILE_parse(ini.get(), logSection, logKey, logEnd);
        EXPECT_EQ(g_log, c.log) << c.what;
    }
}
