// Writer of a level's "audio.ini": a [default] section and [cell ...] or
// [swap ...] sections naming the ambience, music and reverb of their cells.
#pragma once

#include <string>
#include <vector>

namespace tools {

struct AudioIniSection {
    std::string head = "default";    // "default", "cell" or "swap" (or anything, to test refusal)
    std::vector<std::string> cells;  // the cell names after "cell" or "swap"
    std::string misc;                // bank names; written only when not empty
    std::string speech;
    std::string ambient;  // sample names; written only when not empty
    std::string music;
    std::string reverb;
};

std::string writeAudioIni(const std::vector<AudioIniSection>& sections);

}  // namespace tools
