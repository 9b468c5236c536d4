// One rule for a press the move under way cannot take: the press waits, and is taken by the
// first frame that asks for it within PLAYER_PRESS_KEPT_SECONDS of the press, as if pressed then;
// a press nobody asks for in that time is dropped. A move that has no use for a key simply does not
// ask for it, so every key and every move follow the same rule without a list of exceptions, and
// after a move ends every key acts again.
#include "game/controls/controls.h"
#include "game/player/player_weapon.h"

namespace {

struct KeptPress {
    float age = 0.0f;
    bool kept = false;
    bool taken = false;
};

KeptPress g_presses[CONTROLS_ACTION_COUNT];

KeptPress* keptPress(int32_t action) {
    if (action < CONTROLS_FIRST_ACTION || action > CONTROLS_LAST_ACTION) return nullptr;
    return &g_presses[action - CONTROLS_FIRST_ACTION];
}

bool shareAKey(const INPUT_ACTION* a, const INPUT_ACTION* b) {
    for (int32_t i = 0; i < a->bindingCount && i < CONTROLS_MAX_BINDINGS; ++i) {
        for (int32_t j = 0; j < b->bindingCount && j < CONTROLS_MAX_BINDINGS; ++j) {
            if (a->devices[i] == b->devices[j] && a->codes[i] == b->codes[j]) return true;
        }
    }
    return false;
}

// One key may stand for several actions (E both takes and uses): the press is one, so the
// action that takes it spends it for the others it made at the same moment.
void takeSharedPress(int32_t action, const KeptPress& taken) {
    INPUT_PAD* pad = CONTROLS::CurrentPad();
    const INPUT_ACTION* mine = pad != nullptr ? CONTROLS::Action(pad, action) : nullptr;
    if (mine == nullptr) return;
    for (int32_t other = CONTROLS_FIRST_ACTION; other <= CONTROLS_LAST_ACTION; ++other) {
        KeptPress& p = g_presses[other - CONTROLS_FIRST_ACTION];
        if (other == action || !p.kept || p.age != taken.age) continue;
        const INPUT_ACTION* theirs = CONTROLS::Action(pad, other);
        if (theirs != nullptr && shareAKey(mine, theirs)) p.taken = true;
    }
}

}  // namespace

void PLAYER_keepPresses(float frameTime) {
    for (int32_t action = CONTROLS_FIRST_ACTION; action <= CONTROLS_LAST_ACTION; ++action) {
        KeptPress& p = g_presses[action - CONTROLS_FIRST_ACTION];
        // Every reader of a frame sees the same press: it is spent only once the frame that took
        // it is over.
        if (p.taken) p = KeptPress{};
        if (p.kept) {
            p.age += frameTime;
            if (p.age > PLAYER_PRESS_KEPT_SECONDS) p = KeptPress{};
        }
        if (CONTROLS::IsActionActive(action, CONTROLS_QUERY_PRESSED) != 0.0f) p = KeptPress{0.0f, true, false};
    }
}

void PLAYER_forgetPresses() {
    for (KeptPress& p : g_presses) p = KeptPress{};
}

bool PLAYER_actionPressed(int32_t action) {
    KeptPress* p = keptPress(action);
    if (p != nullptr && p->kept) {
        if (!p->taken) takeSharedPress(action, *p);
        p->taken = true;
        return true;
    }
    return CONTROLS::IsActionActive(action, CONTROLS_QUERY_PRESSED) != 0.0f;
}
