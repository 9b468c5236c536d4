/*
 * Checks colour conversion between RGB and HSB, and the brightness and contrast adjustments built
 * on it, against tables of exact integers. Each case copies its input record, changes the copy in
 * place and compares mode and channels together. Results are truncated rather than rounded, so a
 * change in the arithmetic that moves a value by less than one step can still fail a case.
 */
#include "base/maths/colour.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace {

COLOUR rgb(int32_t r, int32_t g, int32_t b) {
    return COLOUR{COLOUR_MODE_RGB, {r, g, b}};
}

COLOUR hsb(int32_t h, int32_t s, int32_t v) {
    return COLOUR{COLOUR_MODE_HSB, {h, s, v}};
}

// Puts the mode first, so a leading 0 in the expected arrays means HSB and 1 means RGB.
std::array<int32_t, 4> fields(const COLOUR& c) {
    return {c.mode, c.channel[0], c.channel[1], c.channel[2]};
}

}  // namespace

TEST(Colour, RgbToHsbAndBack) {
    struct Case {
        COLOUR from;
        std::array<int32_t, 4> hsb;
        std::array<int32_t, 4> back;
    };
    // Hue keeps 256 steps for 360 degrees, so some colours come back slightly changed.
    const Case cases[] = {
        {rgb(255, 0, 0), {0, 0, 255, 255}, {1, 255, 0, 0}},
        {rgb(0, 255, 0), {0, 85, 255, 255}, {1, 0, 255, 0}},
        {rgb(0, 0, 255), {0, 170, 255, 255}, {1, 0, 0, 255}},
        {rgb(255, 0, 255), {0, 212, 255, 255}, {1, 252, 0, 255}},  // negative hue wraps to 300 degrees
        {rgb(100, 200, 127), {0, 96, 127, 200}, {1, 100, 200, 126}},
        {rgb(0, 0, 0), {0, 0, 0, 0}, {1, 0, 0, 0}},
        {rgb(90, 90, 90), {0, 0, 0, 90}, {1, 90, 90, 90}},
    };
    // The way back starts from the truncated HSB values, not from the original colour. Magenta is
    // 300 degrees, 300 * 255 / 360 = 212.5, kept as 212; that is 299.3 degrees, and red returns as
    // 252.
    for (const Case& c : cases) {
        COLOUR colour = c.from;
        SCOPED_TRACE(testing::Message() << c.from.channel[0] << "," << c.from.channel[1] << "," << c.from.channel[2]);
        COLOUR_rgbToHsb(&colour);
        EXPECT_EQ(fields(colour), c.hsb);
        COLOUR_hsbToRgb(&colour);
        EXPECT_EQ(fields(colour), c.back);
    }
}

TEST(Colour, ConversionsLeaveARecordAlreadyInTheirTargetMode) {
    COLOUR colour = rgb(10, 20, 30);
    COLOUR_hsbToRgb(&colour);
    EXPECT_EQ(fields(colour), fields(rgb(10, 20, 30)));
    colour = hsb(10, 20, 30);
    COLOUR_rgbToHsb(&colour);
    EXPECT_EQ(fields(colour), fields(hsb(10, 20, 30)));
}

// A sector is 60 degrees, or 42.5 hue steps, so hues 21, 64, 100, 150, 200 and 240 land in one
// sector each. Saturation 3 is 1.18 per cent, just enough to count as colour: 140 * (1 - 3/255) =
// 138.4 gives 138.
TEST(Colour, HsbToRgbCoversEverySectorAndTreatsLowSaturationAsGrey) {
    struct Case {
        COLOUR from;
        std::array<int32_t, 3> rgb;
    };
    // Hue 255 is 360 degrees, which counts as 0. Saturation 2 is below 1 per cent.
    const Case cases[] = {
        {hsb(0, 255, 255), {255, 0, 0}},     {hsb(255, 255, 255), {255, 0, 0}},  {hsb(21, 255, 255), {255, 126, 0}},
        {hsb(64, 255, 200), {98, 200, 0}},   {hsb(100, 255, 255), {0, 255, 89}}, {hsb(150, 128, 255), {126, 187, 255}},
        {hsb(200, 255, 255), {179, 0, 255}}, {hsb(240, 255, 255), {255, 0, 89}}, {hsb(77, 2, 140), {140, 140, 140}},
        {hsb(77, 0, 33), {33, 33, 33}},      {hsb(77, 3, 140), {138, 140, 138}},
    };
    for (const Case& c : cases) {
        COLOUR colour = c.from;
        SCOPED_TRACE(testing::Message() << c.from.channel[0] << "," << c.from.channel[1] << "," << c.from.channel[2]);
        COLOUR_hsbToRgb(&colour);
        EXPECT_EQ(colour.mode, COLOUR_MODE_RGB);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ((std::array<int32_t, 3>{colour.channel[0], colour.channel[1], colour.channel[2]}), c.rgb);
    }
}

TEST(Colour, ContrastChannel) {
    for (int32_t c : {0, 1, 100, 127, 128, 200, 255}) {
        EXPECT_EQ(COLOUR_contrastChannel(c, -100.0f), 127) << c;
        EXPECT_EQ(COLOUR_contrastChannel(c, 0.0f), c) << c;
    }
    struct Case {
        int32_t channel;
        float percent;
        int32_t result;
    };
    // The results fit a midpoint of 127.5. At -50 the distance to it halves: 127.5 + 72.5 / 2 =
    // 163.75, kept as 163. At +50 the distance from the nearer end is squared as a share of 127.5:
    // 127.5 * (100 / 127.5)^2 = 78.4, kept as 78.
    const Case cases[] = {
        {200, -50.0f, 163}, {50, -50.0f, 88},                        // halfway to mid-grey
        {100, 50.0f, 78},   {200, 50.0f, 231},   {127, 50.0f, 126},  // away from mid-grey
        {100, 100.0f, 0},   {200, 100.0f, 255},                      // 100 per cent: black or white
        {60, 250.0f, 210},  {200, 250.0f, 31},                       // beyond 100 the curve turns over
        {200, -1000.0f, 0}, {50, -1000.0f, 255},                     // stays a channel however far
    };
    for (const Case& c : cases) {
        EXPECT_EQ(COLOUR_contrastChannel(c.channel, c.percent), c.result) << c.channel << " " << c.percent;
    }
}

TEST(Colour, AdjustmentsWorkInTheFormTheyNeedAndKeepTheRecordMode) {
    using Adjustment = void (*)(COLOUR*, float);
    const Adjustment add = COLOUR_adjust;
    const Adjustment scale = COLOUR_scaleBrightness;
    const Adjustment contrast = COLOUR_adjustContrast;
    struct Case {
        const char* what;
        COLOUR from;
        Adjustment adjust;
        float amount;
        COLOUR expected;
    };
    // The cases that leave a record alone also show that no conversion takes place: a round trip
    // would turn rgb(200, 100, 50) into (200, 99, 50), and would clamp hsb(300, -5, 999). Halving
    // the same colour does go through HSB (14, 191, 200), and brightness 100 then gives (100, 49,
    // 25).
    const Case cases[] = {
        {"each channel passes 255", rgb(200, 10, 0), add, 100.0f, rgb(255, 255, 255)},
        {"-25.6 added before truncation", rgb(100, 20, 255), add, -10.0f, rgb(74, 0, 229)},
        {"HSB adjusted in RGB", hsb(0, 255, 200), add, -10.0f, hsb(0, 255, 174)},
        {"0 leaves the record alone", hsb(300, -5, 999), add, 0.0f, hsb(300, -5, 999)},
        {"out-of-range channels clamped", hsb(300, -5, 999), add, 1.0f, hsb(0, 0, 255)},
        {"100 per cent leaves it alone", rgb(200, 100, 50), scale, 100.0f, rgb(200, 100, 50)},
        {"RGB scaled in HSB", rgb(200, 100, 50), scale, 50.0f, rgb(100, 49, 25)},
        {"brightness clamps at 255", rgb(100, 49, 25), scale, 1000.0f, rgb(255, 122, 63)},
        {"HSB scaled directly", hsb(30, 200, 100), scale, 150.0f, hsb(30, 200, 150)},
        {"contrast per channel", rgb(100, 200, 127), contrast, 50.0f, rgb(78, 231, 126)},
        {"contrast 0 leaves it alone", rgb(100, 200, 127), contrast, 0.0f, rgb(100, 200, 127)},
        {"HSB contrast in RGB", hsb(0, 0, 200), contrast, 50.0f, hsb(0, 0, 231)},
    };
    for (const Case& c : cases) {
        COLOUR colour = c.from;
        c.adjust(&colour, c.amount);
        EXPECT_EQ(fields(colour), fields(c.expected)) << c.what;
    }
}

// The first check ties the shortcut to its two steps, and the second pins the numbers, so a change
// that shifts both sides alike still fails. After the -10 step the channels are 154, 64 and 4.
TEST(Colour, DarkenContrastIsAdjustMinus10ThenContrast20) {
    COLOUR expected = rgb(180, 90, 30);
    COLOUR_adjust(&expected, -10.0f);
    COLOUR_adjustContrast(&expected, 20.0f);
    COLOUR colour = rgb(180, 90, 30);
    COLOUR_darkenContrast(&colour);
    EXPECT_EQ(fields(colour), fields(expected));
    EXPECT_EQ(fields(colour), fields(rgb(159, 53, 1)));
}
