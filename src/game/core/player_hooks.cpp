/*
 * Holds a copy of the player callbacks; until one is set, the defaults report no player and ignore
 * what is sent.
 */
#include "game/core/player_hooks.h"

namespace {

// Without a player: no player1, and whatever would reach it goes nowhere.
const PLAYER_HOOKS kNoPlayer = {
    [] { return static_cast<ENTITY*>(nullptr); },
    [](ENTITY*) { return static_cast<MOTIONBODY*>(nullptr); },
    [](const ENTITY*) { return 0.0f; },
    [](ENTITY*, float, float) {},
    [](const VEC3&) {},
    [] {},
    [] {},
    [](ENTITY*, const VEC3&, const VEC3&, const VEC3&, const BulletType&, float, float) {},
};

PLAYER_HOOKS g_playerHooks = kNoPlayer;

}  // namespace

void PLAYER_setHooks(const PLAYER_HOOKS& hooks) {
    g_playerHooks = hooks;
}

const PLAYER_HOOKS& PLAYER_hooks() {
    return g_playerHooks;
}

// Null is ruled out first: without a player, player1() returns null too, and the two would compare
// equal.
bool PLAYER_isPlayer1(const ENTITY* entity) {
    return entity != nullptr && g_playerHooks.player1() == entity;
}
