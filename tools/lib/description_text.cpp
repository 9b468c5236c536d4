/*
 * Splits description text into lines and words for a caller's handler, and turns single words into
 * numbers that must use up the whole word.
 */
#include "lib/description_text.h"

#include <cstdlib>
#include <sstream>

namespace tools {

bool parseNumber(const std::string& text, uint32_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // The parse is 64 bits wide so that 0x100000000 is seen as too large instead of wrapping to 0;
    // "12x" fails because the end pointer stops at the x.
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || parsed > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

bool parseFloat(const std::string& text, float* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtof(text.c_str(), &end);
    return *end == '\0';
}

bool parseFloatList(const std::string& text, float* out, int count) {
    std::stringstream list(text);
    std::string item;
    int n = 0;
    while (std::getline(list, item, ',')) {
        if (n == count || !parseFloat(item, &out[n])) return false;
        ++n;
    }
    // getline yields no item after a trailing comma, so "1,2," would pass as two floats without
    // the test of the last character.
    return n == count && (text.empty() || text.back() != ',');
}

std::vector<std::string> descriptionWords(std::string line) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> out;
    for (std::string word; words >> word;) out.push_back(word);
    return out;
}

bool forEachDescriptionLine(const std::string& text, const DescriptionLineHandler& handle, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in an error is the line's place in the
        // text.
        ++number;
        const std::vector<std::string> words = descriptionWords(line);
        if (words.empty()) continue;
        std::string what;
        if (!handle(words, &what)) {
            *error = "line " + std::to_string(number) + ": " + what;
            return false;
        }
    }
    return true;
}

}  // namespace tools
