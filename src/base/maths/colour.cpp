/*
 * Converts colour records between RGB and HSB in place and adjusts their contrast, level and
 * brightness. The mode field steers everything: each conversion returns at once when the record is
 * already in the wanted form, so an adjustment can call it unconditionally. An adjustment notes
 * the mode first, converts, changes the channels and converts back if needed. Each conversion
 * truncates to integers, so a round trip can shift a channel slightly.
 */
#include "base/maths/colour.h"

#include <cmath>

namespace {

// 1/255 and 255/360 as the colour code has always written them.
constexpr float kByteToUnit = 0.003921569f;
constexpr float kByteToDegrees = 1.4117647f;

// A float result as a channel: truncated toward zero and kept within 0-255, so
// that out-of-range settings cannot push a record outside its range (or overflow
// the conversion to an integer).
int32_t toChannel(float value) {
    // Written as a negated test so that a not-a-number also ends here as 0 and never reaches the
    // integer cast.
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 255.0f) {
        return 255;
    }
    return static_cast<int32_t>(value);
}

int32_t clampChannel(int32_t value) {
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

bool isRgb(const COLOUR* colour) {
    return colour->mode != COLOUR_MODE_HSB;
}

void setChannels(COLOUR* colour, int32_t a, int32_t b, int32_t c) {
    colour->channel[0] = a;
    colour->channel[1] = b;
    colour->channel[2] = c;
}

}  // namespace

// Hue comes from which channel is largest, plus the difference of the other two. Example: (255,
// 128, 0) has d = 255 and h = 128/255 x 60 = 30.1 degrees, stored as 21, so the record becomes
// (21, 255, 255).
void COLOUR_rgbToHsb(COLOUR* colour) {
    if (!isRgb(colour)) {
        return;
    }
    const int32_t r = clampChannel(colour->channel[0]);
    const int32_t g = clampChannel(colour->channel[1]);
    const int32_t b = clampChannel(colour->channel[2]);
    colour->mode = COLOUR_MODE_HSB;
    const int32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    // Black returns early because the saturation below divides by max.
    if (max == 0) {
        setChannels(colour, 0, 0, 0);
        return;
    }
    const int32_t d = max - min;
    float h = 0.0f;
    if (d != 0) {
        const auto fd = static_cast<float>(d);
        if (r == max) {
            h = static_cast<float>(g - b) / fd;
        } else if (g == max) {
            h = static_cast<float>(b - r) / fd + 2.0f;
        } else {
            h = static_cast<float>(r - g) / fd + 4.0f;
        }
    }
    h *= 60.0f;
    // Negative when red is largest and blue exceeds green: (255, 0, 128) gives -30.1, which
    // becomes 329.9 degrees.
    if (h < 0.0f) {
        h += 360.0f;
    }
    const float saturation = static_cast<float>(d) / static_cast<float>(max) * 255.0f;
    setChannels(colour, toChannel(h * 255.0f * 0.0027777778f), toChannel(saturation), max);
}

void COLOUR_hsbToRgb(COLOUR* colour) {
    if (isRgb(colour)) {
        return;
    }
    const int32_t v = clampChannel(colour->channel[2]);
    float hue = static_cast<float>(clampChannel(colour->channel[0])) * kByteToDegrees;
    // Hue 255 scales to 360 degrees, which is red again. Without the wrap, sector 6 would fall to
    // the default case and give magenta.
    if (hue == 360.0f) {
        hue = 0.0f;
    }
    const float s = static_cast<float>(clampChannel(colour->channel[1])) * kByteToUnit;
    const float value = static_cast<float>(v) * kByteToUnit;
    colour->mode = COLOUR_MODE_RGB;
    // Saturations 0 to 2 count as grey: 2/255 + 0.99 stays below 1, while 3/255 + 0.99 passes it.
    if (static_cast<int32_t>(s + 0.99f) == 0) {
        setChannels(colour, v, v, v);
        return;
    }
    const float sixth = hue / 60.0f;
    const float sector = std::floor(sixth);
    const float f = sixth - sector;
    // Within a sector p is the lowest channel, q falls from value to p and t rises from p to value
    // as f grows.
    const float p = (1.0f - s) * value;
    const float q = (1.0f - f * s) * value;
    const float t = (1.0f - (1.0f - f) * s) * value;
    float rgb[3];
    switch (static_cast<int32_t>(sector)) {
        case 0:
            rgb[0] = value;
            rgb[1] = t;
            rgb[2] = p;
            break;
        case 1:
            rgb[0] = q;
            rgb[1] = value;
            rgb[2] = p;
            break;
        case 2:
            rgb[0] = p;
            rgb[1] = value;
            rgb[2] = t;
            break;
        case 3:
            rgb[0] = p;
            rgb[1] = q;
            rgb[2] = value;
            break;
        case 4:
            rgb[0] = t;
            rgb[1] = p;
            rgb[2] = value;
            break;
        default:
            rgb[0] = value;
            rgb[1] = p;
            rgb[2] = q;
            break;
    }
    setChannels(colour, toChannel(rgb[0] * 255.0f), toChannel(rgb[1] * 255.0f), toChannel(rgb[2] * 255.0f));
}

// Example at 50 percent: the exponent is 2, so 64 becomes 32 and 192 becomes 223. At -50 percent
// 64 moves halfway to mid-grey, to 95.
int32_t COLOUR_contrastChannel(int32_t channel, float percent) {
    const float amount = percent * 0.01f;
    const float x = static_cast<float>(channel) * kByteToUnit;
    if (amount < 0.0f) {
        const float a = std::fabs(amount);
        return toChannel(((1.0f - a) * x + a * 0.5f) * 255.0f);
    }
    // The upper half is mirrored so that one curve serves both sides. A channel above 255 would
    // make m negative, and a power of that can be not-a-number, hence the floor at 0.
    float m = x > 0.5f ? 1.0f - x : x;
    if (m < 0.0f) {
        m = 0.0f;
    }
    // 100 percent would divide by zero; the exponent 127 stands in and drives values away from the
    // middle to black or white.
    const float exponent = amount == 1.0f ? 127.0f : 1.0f / (1.0f - amount);
    float r = std::pow(2.0f * m, exponent) * 0.5f;
    if (r > 1.0f) {
        r = 1.0f;
    }
    if (r < 0.0f) {
        r = 0.0f;
    }
    return toChannel((x > 0.5f ? 1.0f - r : r) * 255.0f);
}

void COLOUR_adjustContrast(COLOUR* colour, float percent) {
    if (percent == 0.0f) {
        return;
    }
    // Must be read before the conversion, which overwrites the mode.
    const bool wasHsb = !isRgb(colour);
    COLOUR_hsbToRgb(colour);
    for (int32_t& c : colour->channel) {
        c = COLOUR_contrastChannel(c, percent);
    }
    if (wasHsb) {
        COLOUR_rgbToHsb(colour);
    }
}

void COLOUR_adjust(COLOUR* colour, float amount) {
    if (amount == 0.0f) {
        return;
    }
    const bool wasHsb = !isRgb(colour);
    COLOUR_hsbToRgb(colour);
    const float offset = amount * 2.56f;
    for (int32_t& c : colour->channel) {
        c = toChannel(static_cast<float>(c) + offset);
    }
    if (wasHsb) {
        COLOUR_rgbToHsb(colour);
    }
}

// Only the HSB brightness changes, so hue and saturation hold up to rounding.
void COLOUR_scaleBrightness(COLOUR* colour, float percent) {
    if (percent == 100.0f) {
        return;
    }
    const bool wasRgb = isRgb(colour);
    COLOUR_rgbToHsb(colour);
    colour->channel[2] = toChannel(percent * 0.01f * static_cast<float>(colour->channel[2]));
    if (wasRgb) {
        COLOUR_hsbToRgb(colour);
    }
}

// The order matters: 128 darkens to 102 and the contrast then gives 96, while contrast first would
// end at 102.
void COLOUR_darkenContrast(COLOUR* colour) {
    COLOUR_adjust(colour, -10.0f);
    COLOUR_adjustContrast(colour, 20.0f);
}
