/*
 * Builds INI text from lists of sections and supplies two ready-made lists, one of start-up
 * settings and one of gameplay numbers. The sample functions only return data; writeSectionedIni
 * passes such a list through one IniTextWriter, keeping sections and keys in the order given.
 * Values are strings throughout, so no number is parsed or reformatted here.
 */
#include "lib/startup_ini_writer.h"

#include "lib/ini_text_writer.h"

namespace tools {

std::string writeSectionedIni(const std::vector<IniSection>& sections, const std::string& comment) {
    IniTextWriter writer;
    if (!comment.empty()) writer.comment(comment);
    for (const IniSection& section : sections) {
        // The blank line depends on what is already written: it parts the comment from the first
        // section and each section from the next, but the text never opens with one.
        if (!writer.text().empty()) writer.blankLine();
        writer.section(section.name);
        // A key hands over all its values at once. A section without lines adds only its head.
        for (const auto& [key, values] : section.lines) writer.line(key, values);
    }
    return writer.text();
}

// The "env" section has no lines and so yields just its head, while "level" is present with one
// empty value, which is not the same as leaving the key out.
std::vector<IniSection> sampleSettings() {
    return {
        {"options", {{"level", {""}}, {"audio", {"1"}}, {"musicvol", {"80"}}, {"sfxvol", {"100"}}}},
        {"registration",
         {{"territory", {"europe"}},
          {"language", {"english"}},
          {"tv", {"pal"}},
          {"name", {"VANTREL"}},
          {"savegame", {"VANTREL"}}}},
        {"env", {}},
        {"pc",
         {{"width", {"800"}},
          {"height", {"600"}},
          {"depth", {"32"}},
          {"windowed", {"1"}},
          {"keyboard", {"1"}},
          {"editor", {"0"}}}},
    };
}

// Some keys hold several values, such as the three of "model_colour" or the two of "model_time";
// each value is its own string in the list, not one joined text.
std::vector<IniSection> sampleConstants() {
    return {
        {"health",
         {{"health_initial", {"100"}},
          {"armour_initial", {"0"}},
          {"small_health_pickup", {"25"}},
          {"big_health_pickup", {"50"}},
          {"small_armour_pickup", {"25"}},
          {"big_armour_pickup", {"50"}},
          {"armour_percent", {"50"}},
          {"time_spawn", {"3"}},
          {"combat_damage_npc", {"20"}},
          {"combat_damage_furniture", {"10"}}}},
        {"killrack",
         {{"full_count", {"5"}},
          {"secondary_count", {"3"}},
          {"primary_timer", {"4"}},
          {"secondary_timer", {"2"}},
          {"bullet_kill", {"10"}},
          {"bullet_head_kill", {"25"}},
          {"melee_kill", {"20"}},
          {"unarmeed_kill", {"30"}},
          {"stealth_kill", {"40"}},
          {"sniper_kill", {"15"}},
          {"sniper_head_kill", {"35"}},
          {"friendly", {"-50"}},
          {"retort", {"5"}}}},
        {"muzzleflash",
         {{"model_colour", {"1", "0.8", "0.4"}},
          {"model_intensity", {"2"}},
          {"model_time", {"0.05", "0.1"}},
          {"cell_colour", {"1", "0.7", "0.3"}},
          {"cell_intensity", {"1.5"}},
          {"cell_time", {"0.08"}}}},
        {"bullet", {{"length", {"3"}}, {"width", {"0.02", "0.03", "0.04"}}, {"alpha", {"0.6"}}}},
        {"bullettrail",
         {{"speed", {"400"}},
          {"width", {"0.01", "0.02", "0.03"}},
          {"alpha_scale", {"0.5"}},
          {"diff", {"0.1", "0.2"}},
          {"y_cap", {"0.9"}}}},
    };
}

}  // namespace tools
