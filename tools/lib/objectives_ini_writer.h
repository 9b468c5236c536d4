// Writers of a level's objective definitions ("[objective <name>]" sections of
// conditions, flags and outcome commands) and of the monster-generator
// sections of entities.ini.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tools {

class IniTextWriter;

struct ObjectiveDefinition {
    std::string name{};
    // One "type" line per entry: its {condition type, target} pairs.
    std::vector<std::vector<std::pair<std::string, std::string>>> conditionLines{};
    bool active = true;
    bool any = false;                     // one met condition completes the objective
    int section = 0;                      // written when not 0
    std::vector<std::string> outcomes{};  // script command lines
};

std::string writeObjectivesIni(const std::vector<ObjectiveDefinition>& objectives);

struct MonsterGeneratorSection {
    std::string name{};
    float position[3] = {0.0f, 0.0f, 0.0f};
    bool active = true;
    bool onscreen = false;
    bool randomOrder = false;
    int spawns = 1;
    int perSpawn = 1;
    float delay = 0.0f;
    std::vector<std::string> npcs{};  // template NPC names
};

// Appends a "[monster_generator <name>]" section.
void writeMonsterGeneratorSection(IniTextWriter& ini, const MonsterGeneratorSection& generator);

}  // namespace tools
