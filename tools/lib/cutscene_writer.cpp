#include "cutscene_writer.h"

#include "game/cutscene/cutscene_names.h"
#include "ini_text_writer.h"

namespace tools {

std::string writeCutsceneFile(const std::vector<CutsceneSection>& sections) {
    IniTextWriter ini;
    for (const CutsceneSection& section : sections) {
        if (section.nonInterruptableBefore) ini.section("NON_INTERRUPTABLE");
        // The frame head is two tokens, so it is not quoted as one.
        if (section.byFrame) {
            ini.raw("[FRAME " + iniNumber(section.at) + "]");
        } else {
            ini.section(iniNumber(section.at));
        }
        for (const std::vector<std::string>& command : section.commands) {
            if (command.empty()) continue;
            ini.line(command[0], std::vector<std::string>(command.begin() + 1, command.end()));
        }
    }
    return ini.text();
}

std::string cutsceneCommandName(unsigned id) {
    if (id >= CUTSCENE_COMMAND_COUNT) return {};
    return CUTSCENE_commandNames[id];
}

}  // namespace tools
