/*
 * Turns the words of a button-prompt line into a list of control actions. The constructor reads
 * the mode and the count, allocates the list and resolves each word through the action table,
 * keeping an unknown word with a warning. The destructor frees the list, and execute leaves it
 * unused.
 */
#include "game/cutscene/cutscene_prompts.h"

#include "base/memory/memory_pool.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/cutscene/cutscene_tokens.h"

namespace {

// A word's position here is the index stored in actionIndex, so reordering the entries changes the
// index of each word moved.
constexpr uint32_t kPromptActions[CUTSCENE_PROMPT_ACTIONS] = {
    NAMEID("forward"),      NAMEID("backward"),    NAMEID("left"),          NAMEID("right"),       NAMEID("shoot_up"),
    NAMEID("shoot_down"),   NAMEID("shoot_left"),  NAMEID("shoot_right"),   NAMEID("cross_up"),    NAMEID("cross_down"),
    NAMEID("cross_left"),   NAMEID("cross_right"), NAMEID("change_weapon"), NAMEID("fight_punch"), NAMEID("fight_kick"),
    NAMEID("fight_shield"), NAMEID("action"),      NAMEID("cover"),
};

// The most prompts one line can name: every token after the name, the mode and the count.
constexpr int32_t kPromptMostPlain = static_cast<int32_t>(INIFILE_MAX_TOKENS) - 3;
// A combination spends two tokens on each prompt, the action and its press time.
constexpr int32_t kPromptMostCombo = kPromptMostPlain / 2;

}  // namespace

int32_t CUTSCENE_promptActionIndex(uint32_t nameId) {
    if (nameId == NAMEID("PAUSE")) return CUTSCENE_PROMPT_PAUSE;
    // A miss becomes CUTSCENE_PROMPT_NONE, because -1 already means PAUSE.
    const int32_t index = NAMEID_indexOf(kPromptActions, CUTSCENE_PROMPT_ACTIONS, nameId);
    return index >= 0 ? index : CUTSCENE_PROMPT_NONE;
}

CutscenePromptCommand::CutscenePromptCommand(uint32_t commandId, const INIFILE_TOKENS* tokens)
    : CutsceneCommand(commandId) {
    duration = 1.0f;
    combo = CUTSCENE_isWord(tokens, 1, "combo") ? 0 : 1;
    const int32_t count = CUTSCENE_token(tokens, 2) != nullptr ? INIFILE_getInt(1, tokens) : 0;
    if (count < 1) return;
    const int32_t most = combo == 0 ? kPromptMostCombo : kPromptMostPlain;
    // Checked before the allocation, so an oversized count never sizes the array or reads past the
    // tokens.
    if (count > most) {
        CUTSCENE_warn("%d prompts do not fit on one line; none kept", count);
        return;
    }
    entries = static_cast<CUTSCENE_PROMPT*>(
        MEM_allocMemory(MEM_getThreadDefaultPool(), sizeof(CUTSCENE_PROMPT) * static_cast<uint32_t>(count), MEM_ZERO));
    if (entries == nullptr) return;
    // Set only once the array exists, so a count above zero implies entries is not null.
    entryCount = count;
    const uint32_t stride = combo == 0 ? 2 : 1;
    for (int32_t i = 0; i < count; ++i) {
        // With two prompts, a combination reads its actions at tokens 3 and 5 and its times at 4
        // and 6; a plain set reads actions at 3 and 4.
        const uint32_t at = 3 + static_cast<uint32_t>(i) * stride;
        CUTSCENE_PROMPT& entry = entries[i];
        entry.action = CUTSCENE_nameId(tokens, at);
        entry.actionIndex = CUTSCENE_promptActionIndex(entry.action);
        if (entry.actionIndex == CUTSCENE_PROMPT_NONE && CUTSCENE_token(tokens, at) != nullptr) {
            CUTSCENE_warn("'%s' names no control action", CUTSCENE_token(tokens, at));
        }
        if (combo == 0) entry.pressTime = CUTSCENE_number(tokens, at + 1);
    }
}

CutscenePromptCommand::~CutscenePromptCommand() {
    if (entries != nullptr) MEM_freeMemory(entries);
}

// Showing the prompts and waiting for the presses is still to come: reaching the command changes
// nothing, and the cutscene plays on.
void CutscenePromptCommand::execute(CUTSCENE*, int, int, float) {}
