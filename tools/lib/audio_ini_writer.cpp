#include "audio_ini_writer.h"

#include "ini_text_writer.h"

namespace tools {

std::string writeAudioIni(const std::vector<AudioIniSection>& sections) {
    IniTextWriter ini;
    for (const AudioIniSection& section : sections) {
        // The head's words are separate tokens, so the section cannot go through section().
        // Appended piece by piece: GCC 12 at -O3 takes "[" + a temporary for an overlapping copy.
        std::string head = "[";
        head += iniToken(section.head);
        for (const std::string& cell : section.cells) {
            head += ' ';
            head += iniToken(cell);
        }
        ini.raw(head + "]");
        const std::pair<const char*, const std::string*> keys[] = {{"misc", &section.misc},
                                                                   {"speech", &section.speech},
                                                                   {"ambient", &section.ambient},
                                                                   {"music", &section.music},
                                                                   {"reverb", &section.reverb}};
        for (const auto& [key, value] : keys) {
            if (!value->empty()) ini.line(key, {*value});
        }
    }
    return ini.text();
}

}  // namespace tools
