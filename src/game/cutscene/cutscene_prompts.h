// Control prompts of cutscenes: WaitForButtons and GameResumeByButtons name the control actions the
// player is to press, as a plain set of buttons or as a timed combination. They keep their list of
// prompts; showing them and waiting for the presses is not done yet, so running one does nothing.
#pragma once

#include <cstdint>

#include "game/cutscene/cutscene_command.h"

struct INIFILE_TOKENS;

constexpr int32_t CUTSCENE_PROMPT_ACTIONS = 18;
constexpr int32_t CUTSCENE_PROMPT_PAUSE = -1;
// The index of a word that names no action.
constexpr int32_t CUTSCENE_PROMPT_NONE = -2;

struct CUTSCENE_PROMPT {
    uint32_t action;      // name id of the action word (0: none given)
    int32_t actionIndex;  // in the action table, CUTSCENE_PROMPT_PAUSE or CUTSCENE_PROMPT_NONE
    float pressTime;      // seconds, for combinations
};

// The index of an action word's name id: its place in the action table, CUTSCENE_PROMPT_PAUSE for
// "PAUSE", else CUTSCENE_PROMPT_NONE.
int32_t CUTSCENE_promptActionIndex(uint32_t nameId);

class CutscenePromptCommand : public CutsceneCommand {
public:
    CutscenePromptCommand(uint32_t commandId, const INIFILE_TOKENS* tokens);
    ~CutscenePromptCommand() override;
    void execute(CUTSCENE* cutscene, int fired, int forced, float step) override;

    int32_t combo = 1;  // 0 for a combination
    int32_t entryCount = 0;
    CUTSCENE_PROMPT* entries = nullptr;
};

class CutsceneWaitForButtons final : public CutscenePromptCommand {
public:
    explicit CutsceneWaitForButtons(const INIFILE_TOKENS* tokens) : CutscenePromptCommand(3, tokens) {}
};

class CutsceneResumeByButtons final : public CutscenePromptCommand {
public:
    explicit CutsceneResumeByButtons(const INIFILE_TOKENS* tokens) : CutscenePromptCommand(2, tokens) {}
};
