// Stand-ins for the player, weapons and targeting.
#include "game/app/standins.h"
#include "game/core/call_trace.h"
#include "game/entities/entity_manager.h"

namespace {

// "player1" as what looks the player up by name sees it: a point where the level placed it.
class STANDIN_PLAYER final : public ENTITY {
public:
    STANDIN_PLAYER(ENTITY_MANAGER* manager, const char* name) : ENTITY(manager, name, nullptr) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = at; }
    void GetSecondPosition(VEC3* out) override { *out = at; }
    VEC3 at = {};
};

ENTITY_MANAGER g_standinPlayers = {};
bool g_standinPlayersMade = false;

}  // namespace

void STANDIN_playerPlace(VEC3 at) {
    if (!g_standinPlayersMade) {
        ENTITY_MANAGER::Create(&g_standinPlayers, "Players", sizeof(STANDIN_PLAYER), 1, 1);
        g_standinPlayersMade = true;
    }
    auto* player = static_cast<STANDIN_PLAYER*>(ENTITY_MANAGER::FindByName(&g_standinPlayers, "player1"));
    if (player == nullptr) player = ENTITY_MANAGER_new<STANDIN_PLAYER>(&g_standinPlayers, "player1");
    player->at = at;
}

void STANDIN_playerDestroyAll() {
    if (!g_standinPlayersMade) return;
    ENTITY_MANAGER::Destroy(&g_standinPlayers);
    g_standinPlayersMade = false;
}

int STANDIN_playerIsAlive() {
    return STANDIN_get()->playerAlive;
}

int STANDIN_playerIsDead() {
    return STANDIN_get()->playerDead;
}

int STANDIN_playerIsPauseBlocked() {
    return STANDIN_get()->pauseBlocked;
}

int STANDIN_slowMotion() {
    return STANDIN_get()->slowMotion;
}

void STANDIN_targetUpdate(float dt) {
    GAME_noteCall("TARGET::Update", dt);
}

uint32_t STANDIN_playerUnarmedWord() {
    return STANDIN_get()->playerUnarmedWord;
}

uint32_t STANDIN_playerState() {
    return STANDIN_get()->playerState;
}

uint32_t STANDIN_playerCoverWord() {
    return STANDIN_get()->playerCoverWord;
}
