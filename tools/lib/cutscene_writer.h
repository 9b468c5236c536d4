// Cutscene files: time sections (in seconds, or in frames of 1/30 s) holding command lines, with
// the command names of the game's cutscene name table.
#pragma once

#include <string>
#include <vector>

namespace tools {

struct CutsceneSection {
    // "[FRAME n]" when byFrame, else "[seconds]".
    bool byFrame = false;
    float at = 0.0f;
    // A non-interruptable head written before this section's head.
    bool nonInterruptableBefore = false;
    // Each line: the command name, then its arguments.
    std::vector<std::vector<std::string>> commands{};
};

// The file's text, sections in the order given (the reader sorts them by time).
std::string writeCutsceneFile(const std::vector<CutsceneSection>& sections);

// The name of a command id from the game's table; empty for an id outside it.
std::string cutsceneCommandName(unsigned id);

}  // namespace tools
