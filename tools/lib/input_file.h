// Reading the files the tools are given. A folder, a missing or unreadable file
// is refused with a message that names it, never with an exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The whole file. False with "<path>: <what is wrong>" in error otherwise.
bool readInputFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
bool readInputText(const std::string& path, std::string* text, std::string* error);

}  // namespace tools
