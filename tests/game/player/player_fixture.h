// A real "player1" for tests that need one without loading a level: the "Players" pool, and the
// player made and set up by "player" section lines as the level set-up hands them over.
#pragma once

#include <cstring>
#include <new>

#include "base/text/ini_file.h"
#include "game/characters/char_anim.h"
#include "game/player/player.h"

namespace playertest {

// One line of the "player" section: "[player player1]" is the head, anything else a key line.
inline void readPlayerLine(const char* line, void (*handler)(int, INIFILE_TOKENS*) = PLAYER::ReadLine) {
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    const bool head = line[0] == '[';
    const char* text = head ? line + 1 : line;
    char buffer[256] = {};
    std::strncpy(buffer, text, sizeof buffer - 1);
    if (head) {
        if (char* close = std::strchr(buffer, ']')) *close = '\0';
    }
    INIFILE_tokenizeLine(buffer, buffer + std::strlen(buffer), tokens);
    handler(head ? 1 : 0, tokens);
    INIFILE_freeTokens(tokens);
}

// A fresh pool with "player1" in it.
inline PLAYER* makePlayer1() {
    PLAYER::Register();
    readPlayerLine("[player player1]");
    return GAME_getPlayer1();
}

// A cross-fade under way in one of the body's slots, from animation 20 to 21 (the incoming
// animation's database flags as given).
inline void startFade(ANIMSLOT& slot, uint32_t incomingFlags = 0) {
    slot.current = &slot.controllers[0];
    slot.incoming = &slot.controllers[1];
    slot.idA = 20;
    slot.idB = 21;
    slot.flagsB = incomingFlags;
    slot.blend = new (slot.blendStorage) ANM_BLENDCONTROLLER(slot.current, 0, slot.incoming, 1, 0, 4);
}

}  // namespace playertest
