// What the rest of the game asks of the player, the button detectors of combat, and placing the
// player at a point.
#include <cmath>

#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/sound/library.h"
#include "collide/contact_dispatch.h"
#include "collide/primitive.h"

#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/cells/portal.h"
#include "game/cells/section.h"
#include "game/characters/char_model.h"
#include "game/collision/character_motion.h"
#include "game/collision/collision_parts.h"
#include "game/collision/shape_query.h"
#include "game/controls/controls.h"
#include "game/core/constants.h"
#include "game/core/ui_hooks.h"
#include "game/furniture/furniture.h"
#include "game/player/player.h"
#include "game/player/player_checkpoint.h"
#include "game/player/player_weapon.h"
#include "game/weapons/inventory.h"
#include "game/weapons/world_weapon.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/context/lm_render_list.h"

namespace {

constexpr float kTapLimit = 0.25f;
// The cover class with its base pass and the bullet class: what stands solid in his way.
constexpr uint32_t kPlaceQueryFilter = 0x31;
// A placed body's radius: a little narrower than the collision body, which a place against a wall
// (or a door standing open along its jamb) may touch.
constexpr float kPlaceRadius = 0.3f;

void playerClearDetector(PLAYER_DETECTOR* d) {
    *d = PLAYER_DETECTOR{};
}

}  // namespace

int PLAYER::IsDead() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr && player->stateWord == PLAYER_STATE_DEAD ? 1 : 0;
}

int PLAYER::IsAlive() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr && (player->flags & PLAYER_ENTITY_SUSPENDED) == 0 &&
                   player->stateWord != PLAYER_STATE_SCRIPTED
               ? 1
               : 0;
}

// A HUD page id of 0 is no page: it never matches the "no current page" answer.
int PLAYER::IsPauseBlocked() {
    const PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return 0;
    if (player->wumoBlock != 0) return 1;
    return player->hudPageId != 0 && player->hudPageId == UI_hooks().currentPageName() ? 1 : 0;
}

int PLAYER::IsCoverActionAllowed() {
    const PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || player->stateWord != PLAYER_STATE_COVER) return 1;
    const uint32_t sub = (player->coverFlags >> 21) & 0xFFu;
    const bool busy = sub == 8 || sub == 9 || (sub >= 11 && sub <= 17) || sub == 20 || sub == 21;
    return busy ? 0 : 1;
}

void PLAYER::ResetActionFlags() {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    player->throwPhase = 0;
    player->throwHoldWord = 0;
    player->triggerFlags &= ~0x10u;
    player->triggerNote = 0;
    player->weaponState = PLAYER_WEAPON_IDLE;
}

void PLAYER::LatchButtons() {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    player->pendingInput[0] = player->pendingInput[1] = 0;
    player->combatLatch = 1;
    player->coverLatch = 1;
    player->tapLatch[0] = player->tapLatch[1] = 1;
}

int PLAYER::DetectTap(int32_t slot, int32_t action) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || slot < 0 || slot > 1) return 0;
    PLAYER_DETECTOR& d = player->detectors[slot];
    if (player->tapLatch[slot] != 0) {
        if (PLAYER_actionHeld(action) != 0.0f) return 0;
        player->tapLatch[slot] = 0;
    }
    if (PLAYER_actionPressed(action)) {
        d.tapPressed = 1;
        d.tapHeld = 0.0f;
        return 0;
    }
    if (d.tapPressed != 0) {
        if (PLAYER_actionHeld(action) != 0.0f) {
            d.tapHeld += player->stepTime;
            return 0;
        }
        if (d.tapHeld < kTapLimit) {
            playerClearDetector(&d);
            return 1;
        }
    }
    d.tapPressed = 0;
    d.tapHeld = 0.0f;
    return 0;
}

int PLAYER::DetectHold(int32_t slot, int32_t action) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || slot < 0 || slot > 1) return 0;
    PLAYER_DETECTOR& d = player->detectors[slot];
    if (PLAYER_actionPressed(action)) {
        d.holdPressed = 1;
        d.holdHeld = 0.0f;
        return 0;
    }
    if (d.holdPressed != 0 && (PLAYER_actionHeld(action) != 0.0f)) {
        d.holdHeld += player->stepTime;
        if (d.holdHeld > kTapLimit) {
            playerClearDetector(&d);
            return 1;
        }
        return 0;
    }
    d.holdPressed = 0;
    d.holdHeld = 0.0f;
    return 0;
}

void PLAYER::SetPosition(float x, float y, float z, float newHeading) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    const VEC3 at{x, y, z};
    player->SetModelPosition(at);
    if (newHeading != -1.0f) {
        player->heading = std::fmod(newHeading, 360.0f);
        player->anim.orientation[2] = player->heading;
    }
    player->startPosition = at;
    player->restartPosition = at;
    player->previousPosition = at;
    // A fidget that moved his model puts it back where it began when it ends: placed meanwhile,
    // that is the new place, not the one he was taken from.
    player->fidgetSavedPosition = at;
    CELL_ENTITY::SetCell(player, CELL::FindCellContaining(at));
    player->portal = nullptr;
    CELL_ENTITY::MoveToCell(player, at);
    ResetMotionHead(player);
    CHARMOTION_resetBody(&player->body);
}

void PLAYER::PlaceForDeveloper(float x, float y, float newHeading) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    player->playerFlags |= PLAYER_FLAG_IMMORTAL | PLAYER_FLAG_PLACED;
    // A place in a section not streamed in is loaded first, as the level's own switch would: he
    // would fall through a floor that is not there yet.
    const VEC3 to{x, y, player->ModelPosition().z + 0.5f};
    CELL* cell = CELL::FindCellContaining(to);
    const auto holds = [cell](const SECTION* section) {
        for (int32_t i = 0; section != nullptr && i < section->cellCount; ++i) {
            if (section->cells[i].cell == cell) return true;
        }
        return false;
    };
    if (cell != nullptr && !holds(SECTION::Find(SECTION::Current()))) {
        for (int32_t i = 0; i < SECTION::Count(); ++i) {
            if (!holds(SECTION::At(i))) continue;
            SECTION::SetCurrent(SECTION::At(i)->number, 1, 0);
            while (!SECTION::LoadScene()) CELL::WaitForLoader(10);
            break;
        }
    }
    // He stands where he is put: the wall he had his back to stays behind, and so does cover,
    // without the step off it (it would carry him from the place).
    if (player->stateWord == PLAYER_STATE_COVER) {
        SetMoveState(PLAYER_STATE_NORMAL);
        ResetBaseSlot(player, player->idleAnimation, 0.0001f);
    }
    // A place is no checkpoint: the level's own restart point stays where it was, and so does
    // what the record keeps of him. Taken in the section he is put in, it held what he carried
    // then, and a restart from the pause page gave him the grenades of an earlier place.
    PLAYER_enterSectionWithoutCheckpoint(SECTION::Current());
    const VEC3 start = player->startPosition;
    const VEC3 restart = player->restartPosition;
    SetPosition(x, y, player->ModelPosition().z, newHeading);
    player->startPosition = start;
    player->restartPosition = restart;
    // Placed in a doorway whose door stands in him (shut, or swung into his place), he has come
    // through it: the door stands open out of his way at once, the way a push from behind him opens
    // it where that clears him, else the other. A door swinging open through him would fill the
    // view, and one left shut would hold him inside its leaf.
    const VEC3 feet = player->ModelPosition();
    if (PORTAL* door = PORTAL::DoorInBody(player->cell, feet, kPlaceRadius)) {
        const float turn = player->heading * CAMERA_DEGREES_TO_RADIANS;
        const VEC3 behind{feet.x - std::sin(turn), feet.y - std::cos(turn), feet.z + 0.5f};
        const float way = PORTAL::ClearingDirection(door, CELL::FindCellContaining(behind), feet, kPlaceRadius);
        if (way != 0.0f) PORTAL::OpenDoorsAtOnce(door, way);
    }
    if (CAMERA* camera = CAMERA::FindByName("player1")) {
        CAMERA::PlaceBehindPlayer(camera, newHeading);
        // The view starts afresh where he stands: no pull or cell of the last place carries over.
        CAMERA_resetCollision(&camera->collision, 0);
    }
}

namespace {

// Furniture standing solid in his walk (none with a body of its own: a crate is pushed aside) or a
// car of the cell that holds some of the body.
bool standingThingHolds(const CPrimitive& body, const CELL* cell) {
    for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
        auto* entity = static_cast<CELL_ENTITY*>(e);
        if (entity->type != CELL_ENTITY_FURNITURE && entity->type != CELL_ENTITY_CAR) continue;
        if (entity->type == CELL_ENTITY_FURNITURE && static_cast<FURNITURE*>(entity)->body != nullptr) continue;
        // A weapon standing in the level (the mounted gun) is manned or taken from where he stands
        // at it: the place it is used from reaches into it.
        int32_t rounds = 0;
        if (entity->type == CELL_ENTITY_FURNITURE && WORLDWEAPON_type(entity, &rounds) != nullptr) continue;
        COLLISION_PARTS parts;
        if (!CHARMOTION_walkMeets(entity, &parts)) continue;
        for (int32_t i = 0; i < parts.primitiveCount; ++i) {
            if (parts.primitives[i] != nullptr && COLL_overlap(body, *parts.primitives[i])) return true;
        }
    }
    return false;
}

}  // namespace

const char* PLAYER::DeveloperPlaceProblem(float x, float y) {
    const PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return nullptr;
    // His body as his walk holds it, on his floor's height there and clear of the floor below it:
    // the walk's radius, less the room its push-outs leave (a place that near a wall or a piece of
    // furniture only touches it, as he stands after walking up to it).
    const float radius = player->collisionRadius - CHARMOTION_PUSH_MARGIN;
    constexpr float kLift = 0.6f;
    constexpr float kLength = 0.8f;
    const VEC3 base{x, y, player->ModelPosition().z + kLift};
    CELL* cell = CELL::FindCellContaining(base);
    if (cell == nullptr) return "outside every cell of the level";
    // By a door's hinge the jamb's wall is within his reach too: the hinge is the place's fault.
    const VEC3 feet{x, y, player->ModelPosition().z};
    if (PORTAL* door = PORTAL::DoorInBody(cell, feet, kPlaceRadius);
        door != nullptr && PORTAL::ClearingDirection(door, nullptr, feet, kPlaceRadius) == 0.0f)
        return "by a door's hinge, where its leaf stands in him open or shut";
    // The walls and floors of his cell and of the cells behind its portals; a place whose body
    // would stand in them is one he could only be pushed out of. A doorway's door is left out here:
    // placed in its leaf, he finds it standing open out of his way (PlaceForDeveloper), unless it
    // stands in him whichever way it opens (by its hinge, where the open leaf lies along the jamb).
    CELL_ENTITY* hit = nullptr;
    if (WORLD_queryCapsule(base, kLength, radius, VEC3{0.0f, 0.0f, 1.0f}, cell, 0, kPlaceQueryFilter, 1, 1, &hit, 1, 0))
        return "inside the level's walls";
    // Furniture that never moves and cars stand solid in his walk as walls do, and a body placed in
    // one is never pushed out of it: he would stay there. Whatever his walk passes through (the
    // mounted gun he mans) is no obstacle.
    CCapsulePrimitive body;
    COLSHAPE_initCapsule(&body, base, radius, kLength, nullptr);
    body.axis = VEC3{0.0f, 0.0f, 1.0f};
    if (standingThingHolds(body, cell)) return "inside solid furniture";
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        const PORTAL* portal = CELL_portal(cell, i);
        if (portal == nullptr) continue;
        const CELL* other = portal->firstCell == cell ? portal->secondCell : portal->firstCell;
        if (other != nullptr && WORLD_shapeReachesPortal(portal, body) && standingThingHolds(body, other))
            return "inside solid furniture";
    }
    return nullptr;
}

void PLAYER::MoveBody(PLAYER* player, VEC3* position) {
    MATRIX frame;
    if (player->stateWord == PLAYER_STATE_COVER) {
        MAT_identity(&frame);
    } else {
        // The body leans 12 degrees, as the capsule stands in the walking pose.
        MAT_fromEuler(&frame, 0.20943952f, 0.0f, -player->heading * 0.017453292f);
    }
    player->motionAnswer = CHARMOTION_moveStanding(&player->body, player, frame, position);
}

void PLAYER::SetTalkVoice(int32_t voice) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    player->talkVoice = voice;
    if (voice == -1 || !SOUND_isPlaying(voice) || player->talking != 0) return;
    player->talking = 1;
    HEAD_setTalking(1, &player->anim.model);
    player->voiceLevel = 0x8000;
    player->jawRate = static_cast<float>(RAND_next() % 4u) * 0.03f + 0.05f;
}

void PLAYER::ResetMotionHead(PLAYER* player) {
    const float head[6] = {0.5f, -10000.0f, 0.0f, 0.0f, 0.0f, -1.0f};
    for (int i = 0; i < 6; ++i) player->motionHead[i] = head[i];
}

int PLAYER::AddHealth(PLAYER* player, float amount) {
    if (player->health >= CONSTANTS.healthInitial) return 0;
    player->health = std::fmin(player->health + amount, CONSTANTS.healthInitial);
    return 1;
}

int PLAYER::AddArmour(PLAYER* player, float amount) {
    if (player->armour >= CONSTANTS.armourInitial) return 0;
    player->armour = std::fmin(player->armour + amount, CONSTANTS.armourInitial);
    return 1;
}

void PLAYER::AddToRenderList(PLAYER* player) {
    if (player == nullptr) return;
    LM_Instance* instance = player->anim.model.instance;
    if (instance != nullptr) {
        LM_Context* world = CONTEXT_get(CONTEXT_WORLD);
        if (world != nullptr && !LM_renderListContains(world, instance)) CONTEXT_addInstance(CONTEXT_WORLD, instance);
    }
    INVENTORY* inventory = player->inventory;
    if (inventory == nullptr) return;
    // An empty hand takes up what it held before, or the first weapon carried; weapons put away
    // stay away.
    if (inventory->current[1] < 0 && player->holstered == 0) inventory->Toggle(1);
    if (FURNITURE* model = inventory->handModels[1]) FURNITURE::SetOwner(model, player, 1);
}
