// What the effects reach of the characters. The characters stand above the effects (they wear
// fire and blood the effects make), so the fire zones cannot name them: the characters fill this
// record when their manager is made. Until then the record answers as a level without people:
// nobody catches fire.
#pragma once

class ENTITY;

struct CHARACTER_HOOKS {
    // Whether a character can be set alight: enabled, alive and not burning already.
    bool (*canCatchFire)(const ENTITY* character);
    // CHAR_setOnFire.
    void (*setOnFire)(ENTITY* character);
};

void CHARACTER_setHooks(const CHARACTER_HOOKS& hooks);
const CHARACTER_HOOKS& CHARACTER_hooks();
