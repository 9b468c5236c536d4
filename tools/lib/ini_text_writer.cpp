/*
 * Collects INI text line by line in one string and saves finished texts to disk. Names, keys and
 * values pass through iniToken for quoting, while comments and raw lines are added as given.
 */
#include "ini_text_writer.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "byte_writer.h"

namespace tools {

void IniTextWriter::comment(std::string_view text) {
    text_ += "; ";
    text_ += text;
    text_ += '\n';
}

void IniTextWriter::blankLine() {
    text_ += '\n';
}

void IniTextWriter::section(std::string_view name) {
    text_ += '[';
    text_ += iniToken(name);
    text_ += "]\n";
}

void IniTextWriter::line(std::string_view key, const std::vector<std::string>& values) {
    text_ += iniToken(key);
    for (const std::string& value : values) {
        text_ += ' ';
        text_ += iniToken(value);
    }
    text_ += '\n';
}

void IniTextWriter::raw(std::string_view text) {
    text_ += text;
    text_ += '\n';
}

std::string iniToken(std::string_view value) {
    // An empty value needs quotes, or it would vanish between the blanks and shift the values
    // after it.
    bool quote = value.empty();
    for (char c : value) {
        if (c == ' ' || c == '\t' || c == ';' || c == '=' || c == ',' || c == ']' || c == '[') quote = true;
    }
    if (!quote) return std::string(value);
    return "\"" + std::string(value) + "\"";
}

std::string iniNumber(float value) {
    char buffer[64];
    // to_chars ignores the locale, so the decimal point stays a point; it writes no terminator, so
    // the length comes from the returned pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string iniNumber(int32_t value) {
    return std::to_string(value);
}

bool writeTextFile(const std::string& path, const std::string& text) {
    return writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool writeTextFiles(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const auto& [name, text] : files) {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        // A name may hold subfolders, so its own parent is made as well. Folder errors are not
        // checked here; they show when the write fails, which ends the loop and leaves the earlier
        // files in place.
        std::filesystem::create_directories(path.parent_path(), error);
        if (!writeTextFile(path.string(), text)) return false;
    }
    return true;
}

}  // namespace tools
