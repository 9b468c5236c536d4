// Writers of the two INI files the game reads at start-up: "settings.ini" (the
// start folder's [options], [registration], [env] and [pc] sections) and
// "global\inis\constants.ini" (the tuning numbers). Both are sections of key
// lines; a key line is written only when the sample or the fixture sets it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tools {

// One section: its name and its key lines {key, values}.
struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::string>>> lines;
};

// Sections in order, each head followed by its key lines; an optional comment first.
std::string writeSectionedIni(const std::vector<IniSection>& sections, const std::string& comment = {});

// The sample data tree's settings: windowed 800 x 600, sound on, no level (the
// front end starts), English text.
std::vector<IniSection> sampleSettings();
// The sample data tree's tuning numbers, every key of every section set.
std::vector<IniSection> sampleConstants();

}  // namespace tools
