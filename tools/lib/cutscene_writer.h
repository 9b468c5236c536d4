// Cutscene files: time sections (in seconds, or in frames of 1/30 s) holding command lines, with
// the command names of the game's cutscene name table; the tokens each command takes; and the
// text files of the DisplayText command.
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

// The tokens a command line takes after the name, one letter each: 'n' a number, 'i' a whole
// number, 's' a name or text, 'b' a truth word ("yes", "no", "1", "0", "on", "off", "true",
// "false"), 'w' one of the command's option words; what follows '|' may be left off. Null for a
// name the game does not know, or one it recognises and drops. The prompts' entries follow their
// count and are checked apart.
const char* cutsceneCommandTokens(const std::string& name);

// Whether a command line (the name, then its tokens) is one the game builds as written; *what
// says why not.
bool checkCutsceneCommand(const std::vector<std::string>& line, std::string* what);

// The text file of a DisplayText command: a "TeleType" (letter by letter) or "Scroll" section.
struct CutsceneTextFile {
    bool teletype = true;
    std::string font;  // empty: not written
    float size[2] = {640.0f, 480.0f};
    float startPos[2] = {0.0f, 0.0f};
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::string text;
    float letterDelay = -1.0f;  // below 0: not written (a letter every update)
    float scrollSpeed = -1.0f;  // below 0: not written
};

std::string writeCutsceneTextFile(const CutsceneTextFile& file);

}  // namespace tools
