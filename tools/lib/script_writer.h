// Script lines, trigger sections and timers files, with their words from the game's script
// vocabulary: a kind and its arguments become the line that makes that kind.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/script/script_words.h"
#include "ini_text_writer.h"

namespace tools {

// The words of a line of the kind: the keyword, then for group kinds the target (the first
// argument of NPC, object and screen fog kinds) and the selector, then the arguments. Empty
// for a kind no line makes.
std::vector<std::string> scriptWords(SCRIPT_KIND kind, const std::vector<std::string>& arguments = {});
// The same joined by blanks.
std::string scriptLine(SCRIPT_KIND kind, const std::vector<std::string>& arguments = {});
// The arguments a line of the kind takes, by role, in the order `scriptWords` wants them
// (optional ones in brackets, "..." for a list); empty for a kind without arguments.
std::vector<std::string> scriptArgumentRoles(SCRIPT_KIND kind);
// A line of the kind with an example value for each argument.
std::string scriptExampleLine(SCRIPT_KIND kind);
// A line that reports its words when it runs.
std::string scriptNoteLine(const std::string& words);

struct TriggerSection {
    std::string name;
    std::array<float, 3> position{};
    bool sphere = false;
    float radius = 0.0f;
    std::array<float, 3> size{1.0f, 1.0f, 1.0f};
    bool enabled = true;
    // By slot: '1' to '9' and 'A'; each a script line (its words become the key's values).
    std::vector<std::pair<char, std::string>> outcomes{};
};

// "[trigger name]" and its keys, for an entities.ini.
void writeTriggerSection(IniTextWriter& ini, const TriggerSection& trigger);

struct TimerSection {
    std::string name;
    bool hasTime = false;
    float time = 0.0f;
    int run = -1;                 // -1 no key, 0 or 1 the value
    int armed = -1;               // -1 no key
    std::string state{};          // NPC state name, empty for no key
    int condition = -1;           // 0-4 a condition word, -1 no key
    std::string conditionWord{};  // written instead of the condition's word when not empty
    std::string npc{};
    std::vector<std::string> outcomes{};  // script lines, in file order
};

std::string writeTimersFile(const std::vector<TimerSection>& timers);

}  // namespace tools
