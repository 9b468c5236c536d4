// The script's spawn swap: player1 hands its part to a character and later takes the
// character's place again.
#include "game/cells/cell_entity.h"
#include "game/player/player.h"
#include "game/player/standins_player.h"
#include "game/script/standins_script.h"

void PLAYER::ResetAfterSpawn(PLAYER* player) {
    if (player == nullptr) return;
    // Buttons still held must be let go before they act again.
    LatchButtons();
    ResetActionFlags();
    STANDIN_playerEndHandSlots(player);
    player->boneControl.enabled = 0;
    player->boneControlAngle = 50.0f;
    player->boneControl.angleX = 0.0f;
    player->boneControl.angleY = 0.0f;
    player->boneControl.flinchStrength = 0.0f;
    player->boneControl.flinchTime = 0.0f;
    player->boneControl.flinchOffsetX = 0.0f;
    player->stance = PLAYER_NO_STANCE;
    PLAYER_noteStep("PLAYER::ResetStance");
    player->flags |= PLAYER_ENTITY_SUSPENDED;
    if ((player->coverFlags & PLAYER_COVER_BIT) != 0) PLAYER::LeaveCover(player, 0);
    PLAYER::ResetAim(player);
    if (player->stateWord == PLAYER_STATE_MOUNTED_GUN) {
        PLAYER::LeaveState8(player);
        player->stateWord = PLAYER_STATE_NORMAL;
        player->currentState = player->stateFunctions[PLAYER_STATE_NORMAL];
    }
}

void PLAYER::PlaceAtEntity(PLAYER* player, CELL_ENTITY* entity) {
    if (player == nullptr || entity == nullptr) return;
    player->flags &= ~PLAYER_ENTITY_SUSPENDED;
    VEC3 at{};
    entity->GetPosition(&at);
    player->SetModelPosition(at);
    player->previousPosition = at;
    player->startPosition = at;
    player->restartPosition = at;
    player->moveMode = PLAYER_MOVE_NONE;
    CELL_ENTITY::SetCell(player, entity->cell);
    CHAR_copyPose(player, entity);
    STANDIN_playerShowModel(player);
}
