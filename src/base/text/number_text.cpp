#include "base/text/number_text.h"

#include <cmath>

namespace {

// One tenth as a single-precision constant: the rounding term is formed from it, so a
// value that sits exactly on a half rounds up by a hair more than half a unit.
constexpr double kTenth = static_cast<double>(0.1f);

}  // namespace

void NUMBER_toDigits(double value, int fractionDigits, NUMBER_DIGITS* digits) {
    if (fractionDigits < 0) fractionDigits = 0;
    if (fractionDigits > NUMBER_MAX_FRACTION_DIGITS) fractionDigits = NUMBER_MAX_FRACTION_DIGITS;
    if (!std::isfinite(value)) value = 0.0;  // no digits to give for infinities and NaN
    digits->negative = value < 0.0 ? 1 : 0;
    if (value < 0.0) value = -value;
    double rounding = 5.0;
    for (int i = 0; i <= fractionDigits; ++i) rounding *= kTenth;
    value += rounding;

    // Integer digits by exact division of the integer part: repeated multiplication by a
    // tenth drifts once the integer part reaches a few million.
    double integerPart = std::floor(value);
    WCHAR reversed[NUMBER_MAX_INTEGER_DIGITS];
    int count = 0;
    while (integerPart > 0.0 && count < NUMBER_MAX_INTEGER_DIGITS) {
        const double digit = std::fmod(integerPart, 10.0);
        reversed[count++] = static_cast<WCHAR>(u'0' + static_cast<int>(digit));
        integerPart = (integerPart - digit) / 10.0;
    }
    if (count == 1 && reversed[0] == u'0') count = 0;
    for (int i = 0; i < count; ++i) digits->integer[i] = reversed[count - 1 - i];
    digits->integerCount = static_cast<uint32_t>(count);

    double fraction = value - std::floor(value);
    for (int i = 0; i < fractionDigits; ++i) {
        fraction *= 10.0;
        int digit = static_cast<int>(fraction);
        if (digit > 9) digit = 9;
        digits->fraction[i] = static_cast<WCHAR>(u'0' + digit);
        fraction -= digit;
    }
    digits->fractionCount = static_cast<uint32_t>(fractionDigits);
}

size_t WSTR_length(const WCHAR* text) {
    if (text == nullptr) return 0;
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}
