/*
 * Checks reading from memory and from a file stream's buffer, then the splitting of numbers into
 * digits and the length of wide strings. The stream tests move one position through a small known
 * array and compare both the returned count and where the position ends up. The number tests
 * compare counted digit arrays, turned into plain strings by digitsOf().
 */
#include "base/files/stream.h"
#include "base/text/number_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

// The rows run in order on one stream, so a row relative to the current position starts where the
// previous one ended: 40 plus 10 is 50, then minus 80 stops at 0. From the end, the offset is
// subtracted: 10 gives 90, and -10 would give 110 but stops at 100.
TEST(MemoryStream, SeekClampsToTheData) {
    uint8_t data[100] = {};
    MEMSTREAM stream;
    MEMSTREAM_open(&stream, data, sizeof data);
    struct Case {
        int64_t offset;
        int origin;
        int64_t expected;
    } cases[] = {
        {150, STREAM_SEEK_SET, 100}, {-5, STREAM_SEEK_SET, 0},  {40, STREAM_SEEK_SET, 40},
        {10, STREAM_SEEK_CUR, 50},   {-80, STREAM_SEEK_CUR, 0}, {10, STREAM_SEEK_END, 90},
        {-10, STREAM_SEEK_END, 100}, {300, STREAM_SEEK_END, 0}, {7, 9, 0},  // an unknown origin keeps the position
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MEMSTREAM_seek(&stream, c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
        EXPECT_EQ(stream.position - stream.start, c.expected);
    }
}

TEST(MemoryStream, ReadStopsAtTheEnd) {
    const char text[] = "0123456789";
    MEMSTREAM stream;
    // Ten bytes are opened, which leaves the literal's terminator outside the stream.
    MEMSTREAM_open(&stream, text, 10);
    char out[16] = {};
    EXPECT_EQ(MEMSTREAM_read(4, &stream, out), 4);
    EXPECT_EQ(std::string(out, 4), "0123");
    EXPECT_EQ(MEMSTREAM_read(0, &stream, out), 0);
    EXPECT_EQ(MEMSTREAM_read(-3, &stream, out), 0);
    EXPECT_EQ(stream.position - stream.start, 4);
    // The fill shows that a short read leaves the rest alone: six bytes arrive and the seventh is
    // still '#'.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(MEMSTREAM_read(16, &stream, out), 6);
    EXPECT_EQ(std::string(out, 7), "456789#");
    EXPECT_EQ(MEMSTREAM_read(1, &stream, out), 0);
}

TEST(FileBuffer, CopiesOnlyWhatTheBufferHoldsAtThePosition) {
    uint8_t buffer[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // The position 42 is two past the buffer's first byte at 40, so reading starts at 'c'.
    FILE_STREAM stream{100, 42, 40, 8, 8, buffer};  // data 40..47 is buffered
    char out[16] = {};
    EXPECT_EQ(STREAM_readFromBuffer(out, 3, &stream), 3u);
    EXPECT_EQ(std::string(out, 3), "cde");
    EXPECT_EQ(stream.position, 45u);
    EXPECT_EQ(STREAM_readFromBuffer(out, 10, &stream), 3u);
    EXPECT_EQ(std::string(out, 3), "fgh");
    EXPECT_EQ(STREAM_readFromBuffer(out, 10, &stream), 0u);  // past the buffered data
    // One byte before the buffered range.
    stream.position = 39;
    EXPECT_EQ(STREAM_readFromBuffer(out, 10, &stream), 0u);  // before it
}

// Takes exactly count digits, so the array needs no terminator.
std::string digitsOf(const WCHAR* digits, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text += static_cast<char>(digits[i]);
    return text;
}

// Rounding comes before the split, so 9.999 with two places carries over into "10" and "00".
// Halves round away from zero: -7.5 gives 8 with the sign kept apart. A whole part of zero has no
// digits at all, so 0.0 gives "" and "00".
TEST(NumberDigits, RoundsAndSplits) {
    struct Case {
        double value;
        int fraction;
        uint32_t negative;
        const char* integer;
        const char* fractionDigits;
    } cases[] = {
        {-7.5, 0, 1, "8", ""},
        {0.0, 2, 0, "", "00"},
        {0.4, 0, 0, "", ""},
        {0.5, 0, 0, "1", ""},
        {123.456, 2, 0, "123", "46"},
        {-0.125, 3, 1, "", "125"},
        {9.999, 2, 0, "10", "00"},
        {1000000.0, 1, 0, "1000000", "0"},
        // Whole numbers past a few million keep every digit.
        {1234567890123.0, 0, 0, "1234567890123", ""},
        {98765432.0, 0, 0, "98765432", ""},
    };
    for (const auto& c : cases) {
        NUMBER_DIGITS digits;
        NUMBER_toDigits(c.value, c.fraction, &digits);
        EXPECT_EQ(digits.negative, c.negative) << c.value;
        EXPECT_EQ(digitsOf(digits.integer, digits.integerCount), c.integer) << c.value;
        EXPECT_EQ(digits.fractionCount, static_cast<uint32_t>(c.fraction));
        EXPECT_EQ(digitsOf(digits.fraction, digits.fractionCount), c.fractionDigits) << c.value;
    }
}

TEST(NumberDigits, KeepsTheLowestSixteenDigitsAndSurvivesOddInput) {
    NUMBER_DIGITS digits;
    // 1e20 has 21 digits, but the count stops at 16.
    NUMBER_toDigits(1e20, 0, &digits);
    EXPECT_EQ(digits.integerCount, 16u);
    NUMBER_toDigits(std::numeric_limits<double>::infinity(), 2, &digits);
    EXPECT_EQ(digits.integerCount, 0u);
    // A request for 99 places is cut to the maximum.
    NUMBER_toDigits(1.5, 99, &digits);
    EXPECT_EQ(digits.fractionCount, static_cast<uint32_t>(NUMBER_MAX_FRACTION_DIGITS));
    EXPECT_EQ(digits.fraction[0], u'5');
}

TEST(WideLength, CountsUpToTheTerminator) {
    EXPECT_EQ(WSTR_length(u""), 0u);
    // The accented letter is a single UTF-16 unit, hence four.
    EXPECT_EQ(WSTR_length(u"abc\u00e9"), 4u);
    EXPECT_EQ(WSTR_length(nullptr), 0u);
}

}  // namespace
