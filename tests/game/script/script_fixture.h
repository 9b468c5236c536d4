// The level's script arena and list table made per test, and the command lines that ran
// (what recording commands report through the call trace).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/text/ini_file.h"
#include "game/core/call_trace.h"
#include "game/script/script.h"

// Records the words of every recording command that runs ("note <words>" gives "<words>") into
// `ran` until the call observer is cleared.
inline void recordScriptCommands(std::vector<std::string>* ran) {
    static std::vector<std::string>* s_into = nullptr;
    s_into = ran;
    GAME_setCallObserver([](const char* step, float) {
        const std::string text = step;
        if (text.rfind("SCRIPT command ", 0) == 0) s_into->push_back(text.substr(15));
    });
}

// Builds the line's command (through the services installed) and runs it once.
inline void runScriptLine(const char* line) {
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    INIFILE_tokenizeLine(line, line + std::strlen(line), tokens);
    SCRIPT_COMMAND* command = SCRIPT::ParseCommand(tokens);
    INIFILE_freeTokens(tokens);
    ASSERT_NE(command, nullptr) << line;
    command->Execute();
}

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SCRIPT::Init();
        s_ran = &ran_;
        GAME_setCallObserver([](const char* step, float) {
            const std::string text = step;
            if (text.rfind("SCRIPT command ", 0) == 0) {
                s_ran->push_back(text.substr(15));
            } else if (text.rfind("SCRIPT ", 0) == 0) {
                s_ran->push_back("<" + text.substr(7) + ">");
            }
        });
    }
    void TearDown() override {
        GAME_setCallObserver(nullptr);
        SCRIPT::Shutdown();
    }

    // Tokenises one line and parses it into the list.
    static void parseInto(const char* line, SCRIPT_LIST* list) {
        INIFILE_TOKENS* tokens = INIFILE_allocTokens();
        INIFILE_tokenizeLine(line, line + std::strlen(line), tokens);
        SCRIPT::ParseIntoList(tokens, list);
        INIFILE_freeTokens(tokens);
    }

    // The commands run since the last call: recording commands by their words, others as
    // "<kind>".
    std::vector<std::string> takeRan() { return std::exchange(ran_, {}); }

    std::vector<std::string> ran_;
    static inline std::vector<std::string>* s_ran = nullptr;
};
