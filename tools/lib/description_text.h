// Pieces shared by the writers that read a text description: numbers in C
// notation and lines split into words, "#" starting a comment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tools {

// A whole word as an unsigned 32-bit number (decimal, 0x hexadecimal or 0 octal).
bool parseNumber(const std::string& text, uint32_t* value);
// A whole word as a float.
bool parseFloat(const std::string& text, float* value);
// "a,b,..." into exactly count floats; false otherwise.
bool parseFloatList(const std::string& text, float* out, int count);

// The blank-separated words of one description line, without its comment.
std::vector<std::string> descriptionWords(std::string line);

// Hands the words of every line that has any to handle. A handler that finds a
// fault returns false with what is wrong in *what; the walk then stops and
// error reads "line N: <what>".
using DescriptionLineHandler = std::function<bool(const std::vector<std::string>& words, std::string* what)>;
bool forEachDescriptionLine(const std::string& text, const DescriptionLineHandler& handle, std::string* error);

}  // namespace tools
