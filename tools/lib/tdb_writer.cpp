/*
 * Takes UI strings from an editable text source to their binary table. parseTdbSource splits the
 * source into named tables and converts each text with utf8ToUtf16; writeTdb then serialises the
 * strings of one table. The parser and the converter report failure with an empty optional, and
 * the parser adds the line number and the reason.
 */
#include "lib/tdb_writer.h"

#include "lib/byte_writer.h"

#include <cstdlib>
#include <sstream>

namespace tools {

std::vector<uint8_t> writeTdb(const std::vector<TdbString>& strings, const std::vector<uint32_t>& extraWords) {
    ByteWriter out;
    out.text("TDB1");
    // Fills the header up to byte 28, where the string count belongs.
    out.zeros(24);
    out.u32(static_cast<uint32_t>(strings.size()));
    out.u32(static_cast<uint32_t>(extraWords.size()));
    for (uint32_t word : extraWords) out.u32(word);
    // Counts 16-bit units, not bytes, and includes each terminator: "AB" followed by "C" gives
    // offsets 0 and 3.
    uint32_t offset = 0;
    for (const TdbString& s : strings) {
        out.u32(s.id);
        out.u32(offset);
        offset += static_cast<uint32_t>(s.text.size()) + 1;
    }
    // Must run in the order of the entry loop above, since the offsets were summed in that order.
    for (const TdbString& s : strings) {
        for (char16_t unit : s.text) out.u16(unit);
        out.u16(0);
    }
    return out.take();
}

std::optional<std::u16string> utf8ToUtf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        size_t more = 0;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            // Three bytes carry at most 16 bits, so each accepted code fits one char16_t. Lead
            // bytes of longer forms and stray continuation bytes fall through to the refusal
            // below.
            more = 2;
        } else {
            return std::nullopt;
        }
        for (size_t k = 1; k <= more; ++k) {
            // A sequence cut off by the end of the text is refused instead of read past it.
            if (i + k >= text.size()) return std::nullopt;
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        out.push_back(static_cast<char16_t>(code));
        i += more + 1;
    }
    return out;
}

std::optional<std::map<std::string, std::vector<TdbString>>> parseTdbSource(const std::string& source,
                                                                            std::string* error) {
    std::map<std::string, std::vector<TdbString>> tables;
    std::istringstream in(source);
    std::string line;
    std::string current;
    int number = 0;
    auto fail = [&](const char* why) {
        if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++number;
        // getline splits at the line feed only, so files with Windows line ends still carry a
        // carriage return here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t end = line.find(']');
            // "[]" is refused too, which lets an empty current mean that no table has been
            // started.
            if (end == std::string::npos || end == 1) return fail("a table name needs [NAME]");
            current = line.substr(1, end - 1);
            // The bare lookup creates the table, so a heading without strings still appears in the
            // result. A repeated heading continues the earlier table.
            tables[current];
            continue;
        }
        if (current.empty()) return fail("a string before any [NAME]");
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return fail("expected id = text");
        char* end = nullptr;
        const std::string idText = line.substr(0, equals);
        // Base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0, so "010" is 8.
        const unsigned long id = std::strtoul(idText.c_str(), &end, 0);
        while (end != nullptr && *end == ' ') ++end;
        // Refuses an id without digits or with anything but spaces behind them. The upper limit
        // matters where unsigned long has 64 bits.
        if (end == idText.c_str() || (end != nullptr && *end != '\0') || id > 0xFFFFFFFFul)
            return fail("the id is not a number");
        std::string text = line.substr(equals + 1);
        // Drops just the one space after '='; further spaces belong to the text.
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        std::string unescaped;
        for (size_t i = 0; i < text.size(); ++i) {
            // Only \n is an escape. A backslash before any other character, or at the end, is kept
            // as it is.
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
                unescaped.push_back('\n');
                ++i;
            } else {
                unescaped.push_back(text[i]);
            }
        }
        std::optional<std::u16string> wide = utf8ToUtf16(unescaped);
        if (!wide) return fail("the text is not UTF-8 of the first plane");
        tables[current].push_back({static_cast<uint32_t>(id), *wide});
    }
    return tables;
}

}  // namespace tools
