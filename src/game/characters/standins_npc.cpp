/*
 * Tests nearness against the player's model position and hands back whatever water level was last
 * set.
 */
#include "game/characters/standins_npc.h"

#include "game/player/player.h"

namespace {

float g_waterLevel = 0.0f;

}  // namespace

int STANDIN_playerIsNearPointLate(const PLAYER* player, const VEC3& point) {
    return STANDIN_playerIsNearPoint(player, point);
}

int STANDIN_playerIsNearPoint(const PLAYER* player, const VEC3& point) {
    if (player == nullptr) return 0;
    const VEC3 at = const_cast<PLAYER*>(player)->ModelPosition();
    const float dx = at.x - point.x, dy = at.y - point.y;
    // Height is bounded on one side only: a player far below the point passes, one 1.5 above it
    // fails.
    return at.z - point.z < 1.5f && dx * dx + dy * dy <= 64.0f ? 1 : 0;
}

float STANDIN_playerWaterLevel() {
    return g_waterLevel;
}

void STANDIN_setPlayerWaterLevel(float level) {
    g_waterLevel = level;
}
