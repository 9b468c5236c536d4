#include "game/characters/person.h"

#include "game/characters/character.h"
#include "game/characters/corpse.h"
#include "game/player/player.h"

MOTIONBODY* PERSON_body(CELL_ENTITY* entity) {
    if (auto* character = dynamic_cast<CHARACTER*>(entity)) return &character->body;
    if (auto* corpse = dynamic_cast<CORPSE*>(entity)) return &corpse->body;
    return nullptr;
}

CHARANIM* PERSON_animation(CELL_ENTITY* entity) {
    if (auto* player = dynamic_cast<PLAYER*>(entity)) return &player->anim;
    if (auto* character = dynamic_cast<CHARACTER*>(entity)) return character->animation;
    if (auto* corpse = dynamic_cast<CORPSE*>(entity)) return corpse->animation;
    return nullptr;
}

RAGDOLL* PERSON_ragdoll(CELL_ENTITY* entity) {
    if (auto* player = dynamic_cast<PLAYER*>(entity)) return &player->ragdoll;
    if (auto* corpse = dynamic_cast<CORPSE*>(entity)) return &corpse->ragdoll;
    return nullptr;
}

float PERSON_floorHeight(CELL_ENTITY* entity) {
    if (auto* player = dynamic_cast<PLAYER*>(entity)) return player->ModelPosition().z;
    if (auto* character = dynamic_cast<CHARACTER*>(entity)) return character->groundHeight;
    if (auto* corpse = dynamic_cast<CORPSE*>(entity)) return corpse->groundHeight;
    return 0.0f;
}

bool PERSON_collidable(CELL_ENTITY* entity) {
    const auto* character = dynamic_cast<const CHARACTER*>(entity);
    return character != nullptr &&
           (character->characterFlags & (CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_DEAD)) == CHARACTER_FLAG_ACTIVE;
}
