// Cutscene commands built straight from command lines into a keyframe of the test's own, and
// driven the way the cutscene player drives them.
#pragma once

#include <string>

#include "base/text/ini_file.h"
#include "game/cutscene/cutscene.h"
#include "game/cutscene/cutscene_command.h"

namespace cutscenetest {

class CommandLines {
public:
    CommandLines() : tokens_(INIFILE_allocTokens()) {}
    ~CommandLines() {
        while (CutsceneCommand* command = keyframe_.commands) {
            keyframe_.commands = command->next;
            delete command;
        }
        INIFILE_freeTokens(tokens_);
    }
    CommandLines(const CommandLines&) = delete;
    CommandLines& operator=(const CommandLines&) = delete;

    // The command the line builds (null when it builds none), appended to the keyframe.
    template <class T = CutsceneCommand>
    T* add(const std::string& line) {
        INIFILE_tokenizeLine(line.data(), line.data() + line.size(), tokens_);
        if (tokens_->count == 0) return nullptr;
        const uint32_t id = CUTSCENE_commandId(tokens_->tokens[0]);
        return static_cast<T*>(CUTSCENE_createCommand(tokens_, id, &keyframe_));
    }

    int count() const {
        int n = 0;
        for (const CutsceneCommand* c = keyframe_.commands; c != nullptr; c = c->next) ++n;
        return n;
    }

private:
    INIFILE_TOKENS* tokens_;
    CUTSCENE_KEYFRAME keyframe_{0.0f, -1.0f, nullptr, nullptr};
};

// The player's calls: the firing step, then later steps.
inline void fire(CutsceneCommand* command, float step = 0.0f) {
    command->execute(nullptr, 1, 0, step);
}
inline void later(CutsceneCommand* command, float step) {
    command->execute(nullptr, 0, 0, step);
}

}  // namespace cutscenetest
