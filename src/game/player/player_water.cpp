// The player in water: the ground's collision material decides; entering swaps the animation set
// and splashes, leaving takes the ripple away. The water surface lies at the level's one height.
#include "base/maths/matrix.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_sounds.h"
#include "game/collision/world_query.h"
#include "game/effects/particles.h"
#include "game/entities/entity_flags.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "physics/collision_material.h"

namespace {

constexpr uint32_t kWater = NAMEID("WATER");
constexpr uint32_t kMoving = NAMEID("MOVING");
// The ground contact: what a short line through the feet meets.
constexpr float kContactAbove = 0.3f;
constexpr float kContactBelow = 0.3f;
constexpr uint32_t kFurnitureTypes = 0x42;

// The material of the ground the feet stand on; null with no ground contact.
const COLLISMATERIAL* groundMaterial(PLAYER* player) {
    if (player->cell == nullptr) return nullptr;
    const VEC3 at = player->ModelPosition();
    const float feet = at.z - player->footOffset;
    const VEC3 from{at.x, at.y, feet + kContactAbove};
    const VEC3 to{at.x, at.y, feet - kContactBelow};
    if (!WORLD_queryContactsLine(&WORLD_query, 0, 1, from, to, player->cell, kFurnitureTypes, 0.0f)) return nullptr;
    return WORLD_query.hitMaterial != nullptr ? WORLD_query.hitMaterial : WORLD_defaultMaterial();
}

void playWaterDrop(PLAYER* player) {
    GAMESOUND sound;
    GAMESOUND_init(&sound);
    AUDIO::FindEffect(GAME_soundBank(GAME_SOUND_M26_WATER_DROP), GAME_soundName(GAME_SOUND_M26_WATER_DROP), &sound);
    AUDIO::PlayHandleAtEntity(&sound, player);
    PLAYER_noteStep(GAME_soundName(GAME_SOUND_M26_WATER_DROP));
}

// A particle effect of the water at the point: its handle, 0 when none could be made.
PARTICLES_HANDLE playerWaterEffect(const char* file, const VEC3& at) {
    PLAYER_noteStep(file);
    const PARTICLESYS* effect = PARTICLESYS::CreateByName(file, at, nullptr, nullptr);
    return effect != nullptr ? effect->handle : 0;
}

}  // namespace

float PLAYER::GetWaterLevel() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr ? player->waterLevel : 0.0f;
}

void PLAYER::UpdateWater(PLAYER* player) {
    PLAYER_noteStep("PLAYER::UpdateWater");
    player->onMovingSurface = 0;
    // Standing in a portal between two cells the ground test would ask the cell being left:
    // the in-water state waits until the crossing is done.
    if (player->portal != nullptr) return;
    const COLLISMATERIAL* material = groundMaterial(player);
    if (material == nullptr) return;
    const VEC3 at = player->ModelPosition();
    if (material->nameHash == kWater) {
        player->rippleLocal.m[3][0] = at.x;
        player->rippleLocal.m[3][1] = at.y;
        player->rippleLocal.m[3][2] = player->waterLevel;
        player->rippleWorld = player->rippleLocal;
        // The ripple rides on the node.
        if (PARTICLESYS* ripple = PARTICLES_fromHandle(player->rippleEffect)) {
            ripple->SetPosition(VEC3{at.x, at.y, player->waterLevel});
        }
        if (player->inWater != 0) return;
        player->inWater = 1;
        if (player->crouched != 0) {
            CrouchedStanceSet(player);
        } else {
            StandingStanceSet(player);
        }
        playWaterDrop(player);
        playerWaterEffect("effects\\weapons\\Body-splash.pea", VEC3{at.x, at.y, player->waterLevel});
        player->rippleEffect = playerWaterEffect("effects\\m26\\bodyripple.pea", VEC3{at.x, at.y, player->waterLevel});
        return;
    }
    if (material->nameHash == kMoving) {
        player->idleTime = 0.0f;
        player->onMovingSurface = 1;
    }
    if (player->inWater == 0) return;
    if (player->rippleEffect != 0) {
        PLAYER_noteStep("delete effect");
        if (PARTICLESYS* ripple = PARTICLES_fromHandle(player->rippleEffect))
            ripple->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    }
    player->rippleEffect = 0;
    player->inWater = 0;
    if (player->crouched != 0) {
        CrouchedStanceSet(player);
    } else {
        StandingStanceSet(player);
    }
}
