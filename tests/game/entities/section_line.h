// One line of a level set-up section handed to its handler, as the section pass tokenises it:
// the words in order, begins 1 for the section's header line.
#pragma once

#include <string>
#include <vector>

#include "base/text/ini_file.h"
#include "game/entities/level_setup.h"

inline void sectionLine(LEVEL_SECTION_CALLBACK handler, int begins, std::vector<std::string> words) {
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    INIFILE_TOKENS tokens{static_cast<uint32_t>(pointers.size()), pointers.data(), nullptr, 0, 0};
    handler(begins, &tokens);
}
