// The script's spawn swap: player1 hands its part to a character and later takes the
// character's place again.
#include "game/cells/cell_entity.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_model.h"
#include "game/characters/character.h"
#include "game/characters/player_anim.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"

namespace {

// The character that stood in for player1 hands back its heading and matrix (it may share the
// player's own animation object, which then holds them already).
void takePoseOfStandIn(PLAYER* player, CELL_ENTITY* entity) {
    if (entity->type != CELL_ENTITY_CHARACTER) return;
    CHARANIM* from = static_cast<CHARACTER*>(entity)->animation;
    if (from == nullptr || from == &player->anim) return;
    player->anim.orientation[2] = from->orientation[2];
    const MATRIX* world = CHARMODEL_world(&from->model);
    MATRIX* target = CHARMODEL_world(&player->anim.model);
    if (world != nullptr && target != nullptr) *target = *world;
}

}  // namespace

void PLAYER::ResetAfterSpawn(PLAYER* player) {
    if (player == nullptr) return;
    // Buttons still held must be let go before they act again.
    LatchButtons();
    ResetActionFlags();
    // Each hand's layer lets go of what it plays, so that the body handed back later starts from
    // the base animation alone rather than an arm still held in a pose.
    for (int layer = 0; layer < PLAYERANIM_LAYERS; ++layer) {
        ANIMSLOT& hand = player->anim.layers[layer];
        ANIM_endBlendSlot(&player->anim, &hand);
        if (hand.current == nullptr) continue;
        hand.flagsA &= ~ANIMDB_WAIT_FOR_END;
        ANIM_unlinkFromBlend(&player->anim, layer, hand.current);
        hand.current = nullptr;
        hand.idA = -1;
    }
    player->boneControl.enabled = 0;
    player->boneControlAngle = 50.0f;
    player->boneControl.angleX = 0.0f;
    player->boneControl.angleY = 0.0f;
    player->boneControl.flinchStrength = 0.0f;
    player->boneControl.flinchTime = 0.0f;
    player->boneControl.flinchOffsetX = 0.0f;
    PLAYER_noteStep("PLAYER::ResetStance");
    PLAYER::ResetStance(player);
    player->flags |= PLAYER_ENTITY_SUSPENDED;
    if ((player->coverFlags & PLAYER_COVER_BIT) != 0) PLAYER::LeaveCover(player, 0);
    if (player->aimView != 0) PLAYER::ResetAim(player);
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
    takePoseOfStandIn(player, entity);
    player->anim.model.SetVisible(true);
}
