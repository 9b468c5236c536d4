// A strict reader of RFC 4180 CSV text for tests: quoted fields, doubled quotes,
// CRLF or LF line ends. Malformed text (a stray quote, an unterminated quoted
// field) is reported instead of guessed at.
#pragma once

#include <optional>
#include <string>
#include <vector>

using CsvRow = std::vector<std::string>;

inline std::optional<std::vector<CsvRow>> parseCsv(const std::string& text) {
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string field;
    bool quoted = false;
    bool fieldWasQuoted = false;
    size_t i = 0;
    auto endField = [&] {
        row.push_back(field);
        field.clear();
        fieldWasQuoted = false;
    };
    while (i < text.size()) {
        char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else {
                field += c;
            }
            ++i;
            continue;
        }
        if (c == '"') {
            if (!field.empty() || fieldWasQuoted) return std::nullopt;
            quoted = fieldWasQuoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return std::nullopt;
            if (c == '\r') ++i;
            endField();
            rows.push_back(row);
            row.clear();
        } else {
            if (fieldWasQuoted) return std::nullopt;
            field += c;
        }
        ++i;
    }
    if (quoted) return std::nullopt;
    if (!field.empty() || !row.empty()) {
        endField();
        rows.push_back(row);
    }
    return rows;
}
