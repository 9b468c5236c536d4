/*
 * Exercises formatting, upper-casing, comparing, copying and widening of 16-bit strings. The
 * format helper passes its arguments through formatInto to WSTR_vsprintf and checks the returned
 * count on the way, so the tables built on it test length and text together. Truncation and
 * measuring call formatInto directly, because there the count and the stored text differ.
 * Upper-casing is checked by walking the 16-bit codes in step with the included table, which
 * therefore has to be sorted.
 */
#include "base/text/wide_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace {

// The field order follows the rows of the included table, whose first row is 0x0061, 0x0041.
struct CasePair {
    uint16_t lower;
    uint16_t upper;
};

// The generated table itself, to check what WSTR_toUpper does for every code against it.
constexpr CasePair kExpectedTable[] = {
#include "base/text/wide_upper_table.inc"
};

// WSTR_vsprintf takes a va_list, so this supplies the variadic call. A null buffer with size 0
// passes through unchanged and only measures.
int formatInto(WCHAR* buffer, size_t size, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int count = WSTR_vsprintf(buffer, size, format, args);
    va_end(args);
    return count;
}

template <typename... Args>
std::u16string format(const WCHAR* text, Args... args) {
    // The count check below holds only while the text fits, so a case here may produce at most 255
    // codes plus the terminator.
    WCHAR buffer[256];
    int count = formatInto(buffer, std::size(buffer), text, args...);
    std::u16string result(buffer);
    EXPECT_EQ(static_cast<size_t>(count), result.size()) << "count differs from the text written";
    return result;
}

TEST(WideFormat, Conversions) {
    const WCHAR* none = nullptr;
    struct Case {
        std::u16string got;
        std::u16string expected;
    };
    // Several rows pin down how flags combine. In "%08.3d" the precision turns 5 into 005 and the
    // zero flag then gives way, leaving five spaces. A width of -4 taken from an argument pads on
    // the left as 4 does, where standard C would left-justify. A null string prints as (NULL), and
    // a precision of 3 cuts that to (NU. INT32_MIN has no positive counterpart in 32 bits, so its
    // digits cannot come from plain negation.
    const Case cases[] = {
        {format(u"%X", 0x9A), u"9A"},
        {format(u"%x", 0x9A), u"9a"},
        {format(u"%#x %#X %#x", 255, 255, 0), u"0xff 0XFF 0"},
        {format(u"%d %i", -42, 7), u"-42 7"},
        {format(u"%d", INT32_MIN), u"-2147483648"},
        {format(u"%u", 4294967295u), u"4294967295"},
        {format(u"%o %#o %#o", 8u, 8u, 0u), u"10 010 0"},
        {format(u"[%5d] [%-5d] [%05d]", 42, 42, -42), u"[   42] [42   ] [-0042]"},
        {format(u"%+d % d %+d", 5, 5, -5), u"+5  5 -5"},
        {format(u"[%.3d] [%08.3d]", 5, 5), u"[005] [     005]"},
        {format(u"[%*d] [%*d] [%.*d]", 4, 7, -4, 7, 3, 7), u"[   7] [   7] [007]"},
        {format(u"%p", reinterpret_cast<void*>(0x1234ABu)), u"00001234AB"},
        {format(u"%c%c[%3c]", u'h', 0x263A, u'x'), u"h\u263A[  x]"},
        {format(u"%s|%8s|%-4s|%.2s", u"abc", u"right", u"le", u"cut"), u"abc|   right|le  |cu"},
        {format(u"%s %.3s", none, none), u"(NULL) (NU"},
        {format(u"%.2f %08.2f %+.1f", 3.14159, -3.5, 2.0), u"3.14 -0003.50 +2.0"},
        {format(u"%e %E", 12345.678, 0.5), u"1.234568e+04 5.000000E-01"},
        {format(u"%g %G %g", 0.0001, 1e-10, 100000.0), u"0.0001 1E-10 100000"},
        {format(u"[%8g]", 2.5), u"[     2.5]"},
        {format(u"[%s][%.0d]", u"", 0), u"[][]"},  // no width given: nothing to pad
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(WideFormat, GeneralFormCutsTheFractionAtARunOfMoreThanFourZeros) {
    double fromFloat = 1.2f;  // 1.2000000476837158 once promoted
    // Ten significant digits give 1.200000048; the six zeros after the 2 end the fraction there.
    EXPECT_EQ(format(u"%.10g", fromFloat), u"1.2");
    EXPECT_EQ(format(u"%.10g", 1.0000001), u"1");
    // The cut removes fraction digits only, so the exponent stays in place.
    EXPECT_EQ(format(u"%.10G", 2.50000001e-20), u"2.5E-20");
    EXPECT_EQ(format(u"%.10g", 1.20001), u"1.20001");  // four zeros are kept
    // The # flag switches the cut off.
    EXPECT_EQ(format(u"%#.10g", fromFloat), u"1.200000048");
    EXPECT_EQ(format(u"%.10f", fromFloat), u"1.2000000477");  // only g and G cut
}

TEST(WideFormat, LettersWithoutHandlerAreCopiedAndTakeNoArgument) {
    // "n" would store through a pointer argument; it is an unknown letter here.
    EXPECT_EQ(format(u"%n%d", 7), u"n7");
    // The letter l is copied like an unknown one, not read as a length modifier; the 7 is still
    // there for the %d that follows.
    EXPECT_EQ(format(u"%l%d", 7), u"l7");
    EXPECT_EQ(format(u"100%% %q"), u"100% q");
    // A percent sign or an unfinished specification at the end of the format produces nothing.
    EXPECT_EQ(format(u"ends with %"), u"ends with ");
    EXPECT_EQ(format(u"ends with %-08."), u"ends with ");
}

TEST(WideFormat, TruncatesToTheBufferAndCountsTheWholeText) {
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The whole text "abcdef-12" has 9 codes. Size 5 stores four of them and a terminator at index
    // 4, so index 5 keeps its fill.
    EXPECT_EQ(formatInto(buffer, 5, u"%s-%d", u"abcdef", 12), 9);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(buffer[5], u'#');

    EXPECT_EQ(formatInto(nullptr, 0, u"%s-%d", u"abcdef", 12), 9);
    EXPECT_EQ(formatInto(buffer, 0, u"abc"), 3);
    EXPECT_EQ(buffer[0], u'a');  // size 0: nothing written, not even a terminator
    EXPECT_EQ(formatInto(buffer, 1, u"abc"), 3);
    EXPECT_EQ(buffer[0], 0);
}

TEST(WideFormat, HugeWidthsAndPrecisionsAreClamped) {
    EXPECT_EQ(formatInto(nullptr, 0, u"%999999999d", 1), 4096);
    EXPECT_EQ(formatInto(nullptr, 0, u"%*s", 2000000000, u"x"), 4096);
    // The digit 1 and the decimal point are the 2; the precision of 99999 is held to 4096 digits.
    EXPECT_EQ(formatInto(nullptr, 0, u"%.99999f", 1.0), 2 + 4096);
}

TEST(WideUpper, ChangesTableLettersOnly) {
    // Both small sigmas, the ordinary and the final one, become the same capital, so the mapping
    // cannot be undone.
    WCHAR text[] = u"caf\u00E9 \u4E00 \u03C3\u03C2 \u0431 \uFF41 ok!";
    WSTR_toUpper(text);
    EXPECT_EQ(std::u16string(text), u"CAF\u00C9 \u4E00 \u03A3\u03A3 \u0411 \uFF21 OK!");
    WSTR_toUpper(nullptr);
}

TEST(WideUpper, TableIsTheUnicode30SetAndEveryCodeFollowsIt) {
    ASSERT_EQ(std::size(kExpectedTable), 706u);
    EXPECT_EQ(kExpectedTable[0].lower, 0x0061);
    EXPECT_EQ(kExpectedTable[0].upper, 0x0041);
    EXPECT_EQ(kExpectedTable[705].lower, 0xFF5A);
    EXPECT_EQ(kExpectedTable[705].upper, 0xFF3A);
    size_t next = 0;
    // Starts at 1 because code 0 is the terminator. The counter is wider than 16 bits: a uint16_t
    // would wrap from 0xFFFF to 0 and the loop would not end.
    for (uint32_t code = 1; code <= 0xFFFF; ++code) {
        WCHAR text[2] = {static_cast<WCHAR>(code), 0};
        WSTR_toUpper(text);
        uint16_t expected = static_cast<uint16_t>(code);
        if (next < std::size(kExpectedTable) && kExpectedTable[next].lower == code) {
            if (next > 0) {
                ASSERT_LT(kExpectedTable[next - 1].lower, kExpectedTable[next].lower);
            }
            expected = kExpectedTable[next++].upper;
        }
        ASSERT_EQ(text[0], expected) << std::hex << code;
    }
    // A row whose lower code has already been passed is never matched, so next stalls on it and
    // ends short of the table size.
    EXPECT_EQ(next, std::size(kExpectedTable)) << "table not sorted by the lower code";

    // The edition's own mappings: lunate sigma to capital sigma; a mapping added later is absent.
    WCHAR edition[] = {0x03F2, 0x0250, 0x0180, 0x10D0, 0x01C6, 0x00FF, 0x00B5, 0};
    // Some results leave the block of their source: 0x00FF goes to 0x0178 and 0x00B5 to 0x039C.
    WSTR_toUpper(edition);
    const WCHAR expected[] = {0x03A3, 0x0250, 0x0180, 0x10D0, 0x01C4, 0x0178, 0x039C, 0};
    EXPECT_EQ(std::u16string(edition), std::u16string(expected));
}

TEST(WideCompare, DifferenceOfTheFirstDifferingCodes) {
    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        int expected;
    };
    // The exact difference is expected, not just its sign. Where one text ends first its
    // terminator counts as 0, so "ab" against "abc" gives 0 - 99. A null pointer compares as an
    // empty text.
    const Case cases[] = {
        {u"abc", u"abc", 0},    {u"abd", u"abc", 1},
        {u"ab", u"abc", -u'c'}, {u"\uFFFF", u"a", 0xFFFF - u'a'},  // codes compare unsigned
        {u"", nullptr, 0},      {nullptr, u"a", -u'a'},
    };
    for (const Case& c : cases) EXPECT_EQ(WSTR_compare(c.a, c.b), c.expected);
}

TEST(WideCopy, CopiesWithTheTerminatorAndReturnsTheDestination) {
    WCHAR destination[8];
    std::fill(std::begin(destination), std::end(destination), u'#');
    EXPECT_EQ(WSTR_copy(u"name", destination), destination);
    EXPECT_EQ(std::u16string(destination), u"name");
    EXPECT_EQ(destination[5], u'#');
    EXPECT_EQ(WSTR_copy(nullptr, destination), destination);
    EXPECT_EQ(destination[0], 0);
    EXPECT_EQ(WSTR_copy(u"x", nullptr), nullptr);
}

TEST(WideWiden, BytesAboveSevenBitsAreLatin1AndATextThatDoesNotFitIsRefused) {
    WCHAR out[8] = {};
    // The last argument is a size in bytes, not in codes. 0xE9 must become 0x00E9 even where char
    // is signed, without sign extension to 0xFFE9.
    ASSERT_EQ(STRING_widen("Caf\xE9\xFF", out, sizeof out), out);
    EXPECT_EQ(std::u16string(out), u"Caf\u00E9\u00FF");
    WCHAR untouched[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(STRING_widen("abcd", untouched, sizeof untouched), nullptr);  // 10 bytes wanted
    EXPECT_EQ(untouched[0], u'x');
    // Size 0 turns the check off, so the caller must guarantee the room; "abc" with its terminator
    // takes exactly the 8 bytes here.
    EXPECT_EQ(STRING_widen("abc", untouched, 0), untouched);  // no size: taken to fit
    EXPECT_EQ(std::u16string(untouched), u"abc");
    EXPECT_EQ(STRING_widen(nullptr, out, sizeof out), nullptr);
}

}  // namespace
