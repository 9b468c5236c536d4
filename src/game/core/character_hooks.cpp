/*
 * Holds a copy of the character callbacks, starting with ones that do nothing, so calls work
 * before any are set.
 */
#include "game/core/character_hooks.h"

namespace {

// Without characters: nobody to burn.
const CHARACTER_HOOKS kNoCharacters = {
    [](const ENTITY*) { return false; },
    [](ENTITY*) {},
};

CHARACTER_HOOKS g_characterHooks = kNoCharacters;

}  // namespace

void CHARACTER_setHooks(const CHARACTER_HOOKS& hooks) {
    g_characterHooks = hooks;
}

const CHARACTER_HOOKS& CHARACTER_hooks() {
    return g_characterHooks;
}
