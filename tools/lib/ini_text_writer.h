// Text of INI files in the base library's token syntax (section heads, key lines
// of values separated by blanks, ";" comments). Values holding blanks, separators,
// ";" or nothing at all are written in double quotes so that they read back as
// one token; a value cannot hold a double quote or a control character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

class IniTextWriter {
public:
    void comment(std::string_view text);
    void blankLine();
    void section(std::string_view name);
    // "key value value ..." (the values quoted where they need it).
    void line(std::string_view key, const std::vector<std::string>& values = {});
    // A line written exactly as given, for fixtures that must hold what no key
    // line makes (a lone "-", stray text).
    void raw(std::string_view text);

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A value as a token: quoted when it would not read back as itself.
std::string iniToken(std::string_view value);
// The shortest decimal text that reads back as the same float.
std::string iniNumber(float value);
std::string iniNumber(int32_t value);

// Writes text to a file, replacing it. Returns false with a message on stderr on failure.
bool writeTextFile(const std::string& path, const std::string& text);
// Writes {file name, text} pairs into a folder (made when missing).
bool writeTextFiles(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace tools
