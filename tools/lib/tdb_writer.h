// String tables of the UI (".tdb"): a 36-byte header (string count at 28, extra word count at
// 32), the extra words, 8-byte entries (id, offset in 16-bit units into the string area) and
// the zero-terminated 16-bit strings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct TdbString {
    uint32_t id = 0;
    std::u16string text;
};

std::vector<uint8_t> writeTdb(const std::vector<TdbString>& strings, const std::vector<uint32_t>& extraWords = {});

// UTF-8 to 16-bit units (characters beyond the first plane are refused: nothing).
std::optional<std::u16string> utf8ToUtf16(const std::string& text);

// A string source: "[NAME]" starts the table NAME; "id = text" lines add to it ("\n" in the
// text is a line feed); blank lines and lines starting with ';' are skipped. The tables in
// name order, or nothing with the line that failed in error.
std::optional<std::map<std::string, std::vector<TdbString>>> parseTdbSource(const std::string& source,
                                                                            std::string* error);

}  // namespace tools
