/*
 * Turns objective and monster generator records into ini text through an IniTextWriter. Objectives
 * go into a writer of their own whose whole text is returned, while a generator section is
 * appended to the caller's writer, so its place among other sections depends on when the call is
 * made. Names in section headers pass through iniToken, numbers through iniNumber, and flags
 * become yes or no.
 */
#include "objectives_ini_writer.h"

#include "ini_text_writer.h"

namespace tools {

namespace {

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

}  // namespace

std::string writeObjectivesIni(const std::vector<ObjectiveDefinition>& objectives) {
    IniTextWriter ini;
    for (const ObjectiveDefinition& objective : objectives) {
        ini.raw("[objective " + iniToken(objective.name) + "]");
        for (const auto& pairs : objective.conditionLines) {
            // The pairs are laid flat in their order, so an entry of two pairs gives one line of
            // four values: type, target, type, target.
            std::vector<std::string> values;
            for (const auto& [type, target] : pairs) {
                values.push_back(type);
                values.push_back(target);
            }
            ini.line("type", values);
        }
        ini.line("active", {yesNo(objective.active)});
        ini.line("any_type", {yesNo(objective.any)});
        if (objective.section != 0) ini.line("section", {iniNumber(objective.section)});
        // An outcome is a script line: its words go out as they stand.
        for (const std::string& outcome : objective.outcomes) ini.raw("outcome " + outcome);
    }
    return ini.text();
}

void writeMonsterGeneratorSection(IniTextWriter& ini, const MonsterGeneratorSection& generator) {
    ini.raw("[monster_generator " + iniToken(generator.name) + "]");
    ini.line("pos",
             {iniNumber(generator.position[0]), iniNumber(generator.position[1]), iniNumber(generator.position[2])});
    ini.line("active", {yesNo(generator.active)});
    ini.line("onscreen", {yesNo(generator.onscreen)});
    ini.line("random_order", {yesNo(generator.randomOrder)});
    ini.line("num_spawns", {iniNumber(generator.spawns)});
    ini.line("num_per_spawn", {iniNumber(generator.perSpawn)});
    ini.line("spawn_delay", {iniNumber(generator.delay)});
    if (!generator.npcs.empty()) ini.line("npc", generator.npcs);
}

}  // namespace tools
