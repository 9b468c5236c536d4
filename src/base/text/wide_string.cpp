/*
 * Builds 16-bit text from printf-style formats, and upper-cases, compares, copies and widens
 * strings. The formatter walks the format once: it gathers a conversion's flags, width and
 * precision in a Field, turns a number into narrow digits, and pads the result into a single
 * Output. Output goes on counting when the buffer is full, which is how a caller learns that the
 * text was cut. Arguments are taken strictly in the order the format asks for them, so both must
 * agree in type and order. The string helpers at the end share no state with the formatter.
 */
#include "base/text/wide_string.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

struct CasePair {
    uint16_t lower;
    uint16_t upper;
};

// Must stay sorted by ascending lower code, because WSTR_toUpper finds its pair by binary search.
constexpr CasePair kUpperTable[] = {
#include "base/text/wide_upper_table.inc"
};
static_assert(std::size(kUpperTable) == 706, "the upper-case table is the 706 pairs of Unicode 3.0");

// Field flags, in the bit order the formatter has always used.
enum : unsigned {
    kPrecisionGiven = 1u << 0,
    kWidthGiven = 1u << 1,
    kLeftJustify = 1u << 2,
    kPlusSign = 1u << 3,
    kBlankSign = 1u << 4,
    kAlternate = 1u << 5,
    kZeroFill = 1u << 6,
};

// Widths and precisions come from text the game reads; keep an absurd one from running for ages.
constexpr int kMaxFieldSize = 4096;
// Enough for a 64-bit value in hexadecimal (16 digits) and a 32-bit one in octal (11 digits).
constexpr int kMaxIntegerDigits = 16;

// The width pads only when one was given, so an empty conversion prints nothing.
struct Field {
    unsigned flags = 0;
    int width = 1;
    // The default of 6 matters to formatDouble alone; integers and strings look at kPrecisionGiven
    // before they use a precision.
    int precision = 6;
};

// Bounded sink for the formatter. count_ is the length of the whole text, not of the stored part:
// with size 4, "abcdef" stores "abc" and a terminator, and finish() returns 6.
class Output {
public:
    Output(WCHAR* buffer, size_t size) : buffer_(buffer), size_(size) {}

    void put(WCHAR c) {
        // The + 1 keeps the last element free for the terminator. Written as a sum, the test also
        // holds for size 0, where size_ - 1 would wrap round.
        if (buffer_ != nullptr && count_ + 1 < size_) buffer_[count_] = c;
        ++count_;
    }
    void repeat(WCHAR c, int n) {
        for (int i = 0; i < n; ++i) put(c);
    }
    void putNarrow(std::string_view text) {
        // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended into a
        // 16-bit code such as 0xFFE9.
        for (char c : text) put(static_cast<WCHAR>(static_cast<unsigned char>(c)));
    }
    int finish() {
        // A cut text gets its terminator in the last element, a shorter one right after its last
        // character.
        if (buffer_ != nullptr && size_ > 0) buffer_[std::min(count_, size_ - 1)] = 0;
        return count_ > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count_);
    }

private:
    WCHAR* buffer_;
    size_t size_;
    size_t count_ = 0;
};

int clampField(long value) {
    if (value < 0) value = -value;
    return value > kMaxFieldSize ? kMaxFieldSize : static_cast<int>(value);
}

// Writes prefix (sign or "0x") and digits into the field's width. Zero filling goes between the
// prefix and the digits, as printf does.
void emitPadded(Output& out, const Field& field, std::string_view prefix, std::string_view digits,
                bool zeroFillAllowed) {
    int length = static_cast<int>(prefix.size() + digits.size());
    // Prefix and digits both count towards the width: -42 with "%06d" has length 3, so pad is 3
    // and the result is "-00042".
    int pad = (field.flags & kWidthGiven) && field.width > length ? field.width - length : 0;
    // Tested before the zero fill, so "-" wins when a format gives both flags; zeros after the
    // digits would change the number.
    if (field.flags & kLeftJustify) {
        out.putNarrow(prefix);
        out.putNarrow(digits);
        out.repeat(u' ', pad);
    } else if ((field.flags & kZeroFill) && zeroFillAllowed) {
        out.putNarrow(prefix);
        out.repeat(u'0', pad);
        out.putNarrow(digits);
    } else {
        out.repeat(u' ', pad);
        out.putNarrow(prefix);
        out.putNarrow(digits);
    }
}

// Used by "c" and "s". The zero-fill flag has no effect here: text is padded with blanks on one
// side only.
void emitText(Output& out, const Field& field, const WCHAR* text, size_t length) {
    int fieldWidth = (field.flags & kWidthGiven) ? field.width : 0;
    int pad = fieldWidth > static_cast<int>(length) ? fieldWidth - static_cast<int>(length) : 0;
    if (!(field.flags & kLeftJustify)) out.repeat(u' ', pad);
    for (size_t i = 0; i < length; ++i) out.put(text[i]);
    if (field.flags & kLeftJustify) out.repeat(u' ', pad);
}

// Takes magnitude and sign apart, so one digit loop serves signed, unsigned and pointer values.
// Digits, leading zeros included, are built here; sign, "0x" and padding are left to emitPadded.
void formatInteger(Output& out, const Field& field, uint64_t magnitude, bool negative, bool isSigned, unsigned base,
                   bool upperDigits) {
    static const char kLowerDigits[] = "0123456789abcdef";
    static const char kUpperDigits[] = "0123456789ABCDEF";
    const char* digitSet = upperDigits ? kUpperDigits : kLowerDigits;

    char reversed[kMaxIntegerDigits];
    int count = 0;
    // The remainders come out lowest digit first, hence the reversed array. Zero yields no digit
    // at all; its "0" comes from the minimum of 1 below, so a precision of 0 prints zero as no
    // digits.
    for (uint64_t v = magnitude; v != 0 && count < kMaxIntegerDigits; v /= base) reversed[count++] = digitSet[v % base];

    int minimum = (field.flags & kPrecisionGiven) ? std::min(field.precision, kMaxIntegerDigits) : 1;
    bool octalZero = base == 8 && (field.flags & kAlternate);
    // For 8 with "%#o" the digits are "10", count is 2 and minimum becomes 3, giving "010". Zero
    // without a precision already gets its single "0", since count 0 is below minimum 1.
    if (octalZero && count >= minimum) minimum = count + 1;  // "#" makes octal start with 0
    // Limits the result again after the octal step, because digits has room for just
    // kMaxIntegerDigits characters.
    minimum = std::min(minimum, kMaxIntegerDigits);

    char digits[kMaxIntegerDigits];
    int length = 0;
    for (int i = count; i < minimum; ++i) digits[length++] = '0';
    for (int i = count - 1; i >= 0; --i) digits[length++] = reversed[i];

    std::string_view prefix;
    if (isSigned) {
        if (negative)
            prefix = "-";
        else if (field.flags & kPlusSign)
            prefix = "+";
        else if (field.flags & kBlankSign)
            prefix = " ";
    } else if (base == 16 && (field.flags & kAlternate) && magnitude != 0) {
        prefix = upperDigits ? "0X" : "0x";
    }
    // A precision sets the digit count itself, so "0" fill then does not apply (as in printf).
    emitPadded(out, field, prefix, std::string_view(digits, static_cast<size_t>(length)),
               !(field.flags & kPrecisionGiven));
}

// g and G print the digits a double carries; a float promoted to double shows its binary tail as
// "1.200000048". A run of more than four zeros in the fraction ends the useful digits: the run and
// what follows it (up to the exponent) are dropped, and a bare "." with them.
void dropZeroRun(std::string& body) {
    // With "1.200000048" the run starts after the 2 and "1.2" remains; "1.200000048e+10" keeps its
    // exponent and becomes "1.2e+10". In "1.00000012" the run follows the point directly, so the
    // point goes too, leaving "1".
    size_t point = body.find('.');
    if (point == std::string::npos) return;
    size_t exponent = body.find_first_of("eE", point);
    size_t fractionEnd = exponent == std::string::npos ? body.size() : exponent;
    size_t run = body.find("00000", point + 1);
    if (run == std::string::npos || run >= fractionEnd) return;
    size_t cutFrom = run == point + 1 ? point : run;
    body.erase(cutFrom, fractionEnd - cutFrom);
}

// Lets snprintf produce the digits, but withholds width, "-" and "0" from it. Padding has to wait
// until dropZeroRun has shortened the text, or the field would come out too narrow.
void formatDouble(Output& out, const Field& field, double value, char conversion) {
    std::string format = "%";
    if (field.flags & kPlusSign) format += '+';
    if (field.flags & kBlankSign) format += ' ';
    if (field.flags & kAlternate) format += '#';
    format += '.';
    format += std::to_string(field.precision);
    format += conversion;

    char small[64];
    std::string body;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // snprintf returns the full length even when small cannot hold it. "%f" of 1e300 needs over
    // 300 characters, so that length sizes the second attempt.
    int length = std::snprintf(small, sizeof small, format.c_str(), value);
    if (length < 0) return;
    if (static_cast<size_t>(length) < sizeof small) {
        body.assign(small, static_cast<size_t>(length));
    } else {
        // One extra element for the terminator snprintf writes; the resize after the call takes it
        // off again.
        body.resize(static_cast<size_t>(length) + 1);
        std::snprintf(body.data(), body.size(), format.c_str(), value);
        body.resize(static_cast<size_t>(length));
    }
#pragma GCC diagnostic pop
    if ((conversion == 'g' || conversion == 'G') && !(field.flags & kAlternate)) dropZeroRun(body);

    std::string_view text(body);
    std::string_view prefix;
    // Splitting off the sign lets zeros go behind it: -3.14159 with "%08.2f" gives "-3.14", then
    // "-0003.14".
    if (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
        prefix = text.substr(0, 1);
        text.remove_prefix(1);
    }
    // Infinity and NaN begin with a letter, so they are padded with blanks even when "0" was
    // given.
    bool finite = !text.empty() && text[0] >= '0' && text[0] <= '9';
    emitPadded(out, field, prefix, text, finite);
}

}  // namespace

int WSTR_vsprintf(WCHAR* buffer, size_t size, const WCHAR* format, va_list args) {
    Output out(buffer, size);
    if (format == nullptr) return out.finish();

    va_list ap;
    // Reading from a copy leaves the caller's args where they were; each path after this line must
    // reach va_end.
    va_copy(ap, args);
    const WCHAR* p = format;
    while (*p != 0) {
        if (*p != u'%') {
            out.put(*p++);
            continue;
        }
        ++p;

        Field field;
        // Flags may come in any order and repeat. A leading 0 is consumed here, so in "%08d" it is
        // a flag and the width starts at 8.
        for (;; ++p) {
            if (*p == u' ')
                field.flags |= kBlankSign;
            else if (*p == u'#')
                field.flags |= kAlternate;
            else if (*p == u'+')
                field.flags |= kPlusSign;
            else if (*p == u'-')
                field.flags |= kLeftJustify;
            else if (*p == u'0')
                field.flags |= kZeroFill;
            else
                break;
        }
        if (*p == u'*') {
            field.width = clampField(va_arg(ap, int));
            field.flags |= kWidthGiven;
            ++p;
        } else if (*p >= u'1' && *p <= u'9') {
            long width = 0;
            // Capping at every digit, not just at the end, keeps a long run of digits from
            // overflowing.
            for (; *p >= u'0' && *p <= u'9'; ++p) width = std::min<long>(width * 10 + (*p - u'0'), kMaxFieldSize);
            field.width = clampField(width);
            field.flags |= kWidthGiven;
        }
        if (*p == u'.') {
            ++p;
            // A "." with no digits after it therefore means precision 0, not the default of 6.
            long precision = 0;
            bool given = true;
            if (*p == u'*') {
                precision = va_arg(ap, int);
                given = precision >= 0;  // a negative precision counts as none, as in printf
                ++p;
            } else {
                for (; *p >= u'0' && *p <= u'9'; ++p)
                    precision = std::min<long>(precision * 10 + (*p - u'0'), kMaxFieldSize);
            }
            if (given) {
                field.precision = clampField(precision);
                field.flags |= kPrecisionGiven;
            }
        }
        // The format ended inside a conversion: stop here, as the p++ below would step past the
        // terminator.
        if (*p == 0) break;

        WCHAR conversion = *p++;
        switch (conversion) {
            case u'c': {
                WCHAR c = static_cast<WCHAR>(va_arg(ap, int));
                emitText(out, field, &c, 1);
                break;
            }
            case u'd':
            case u'i': {
                int32_t value = va_arg(ap, int32_t);
                // Negating in 64 unsigned bits also works for the lowest value: -2147483648 gives
                // 2147483648, which an int32_t cannot hold.
                uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(static_cast<int64_t>(value))
                                               : static_cast<uint64_t>(value);
                formatInteger(out, field, magnitude, value < 0, true, 10, false);
                break;
            }
            case u'u': formatInteger(out, field, va_arg(ap, uint32_t), false, false, 10, false); break;
            case u'o': formatInteger(out, field, va_arg(ap, uint32_t), false, false, 8, false); break;
            case u'x': formatInteger(out, field, va_arg(ap, uint32_t), false, false, 16, false); break;
            case u'X': formatInteger(out, field, va_arg(ap, uint32_t), false, false, 16, true); break;
            case u'p': {
                // A separate Field replaces whatever flags and width the format gave, so
                // 0x1234ABCD always prints as "001234ABCD".
                Field pointer;
                pointer.width = 10;
                pointer.flags = kWidthGiven | kZeroFill;
                auto value = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
                formatInteger(out, pointer, value, false, false, 16, true);
                break;
            }
            case u'e':
            case u'E':
            case u'f':
            case u'g':
            case u'G': formatDouble(out, field, va_arg(ap, double), static_cast<char>(conversion)); break;
            case u's': {
                const WCHAR* text = va_arg(ap, const WCHAR*);
                if (text == nullptr) text = u"(NULL)";
                size_t length = 0;
                // The limit is tested before the character is read, so text with a precision need
                // not be terminated within that many characters.
                size_t limit = (field.flags & kPrecisionGiven) ? static_cast<size_t>(field.precision) : SIZE_MAX;
                while (length < limit && text[length] != 0) ++length;
                emitText(out, field, text, length);
                break;
            }
            // "%ld" thus prints "ld", and the argument meant for it goes to the next conversion
            // that takes one.
            default:
                // No handler (this includes "%", "n" and size letters such as "l"): the letter is
                // copied and no argument is taken. "%n" would store through a pointer taken from
                // the arguments, and the formats come from the string tables, data that a
                // translator or modder edits: such a string could write anywhere.
                // The printer passes integers where a "%n" would look for that pointer.
                out.put(conversion);
                break;
        }
    }
    va_end(ap);
    return out.finish();
}

void WSTR_toUpper(WCHAR* text) {
    if (text == nullptr) return;
    for (; *text != 0; ++text) {
        auto found = std::lower_bound(std::begin(kUpperTable), std::end(kUpperTable), *text,
                                      [](const CasePair& pair, WCHAR c) { return pair.lower < c; });
        // lower_bound gives the first pair not below the character, which may belong to a higher
        // code, so equality is checked as well.
        if (found != std::end(kUpperTable) && found->lower == *text) *text = found->upper;
    }
}

// A shorter string sorts first, as its terminator is the lowest code: "ab" against "abc" gives 0 -
// 99 = -99.
int WSTR_compare(const WCHAR* a, const WCHAR* b) {
    if (a == nullptr) a = u"";
    if (b == nullptr) b = u"";
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

WCHAR* WSTR_copy(const WCHAR* source, WCHAR* destination) {
    if (destination == nullptr) return nullptr;
    if (source == nullptr) source = u"";
    WCHAR* out = destination;
    while ((*out++ = *source++) != 0) {
    }
    return destination;
}

WCHAR* STRING_widen(const char* text, WCHAR* buffer, size_t bytes) {
    if (text == nullptr || buffer == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    // Counted in bytes, unlike the size of WSTR_vsprintf: "abc" needs 8, two for each character
    // and two for the terminator.
    const size_t needed = 2 * length + 2;
    if (bytes != 0 && bytes < needed) return nullptr;
    for (size_t i = 0; i <= length; ++i) buffer[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    return buffer;
}
