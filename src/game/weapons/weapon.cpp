/*
 * Keeps the changing state of carried weapons and gives thrown objects their flight records. A
 * started reload moves rounds from a gun's reserve to its clip when the timer runs out in Update;
 * Fire spends them, works out the muzzle and the shot flags, and sends the bullets to the hit
 * effects. The player pointer and the clock are shared by all guns: Update compares the hand
 * model's owner with that player, and Fire takes a null shooter to mean the same entity and dates
 * the end of the fire loop by the clock.
 */
#include "game/weapons/weapon.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/cells/cell_entity.h"
#include "game/effects/hit_shots.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/npc/npc_board.h"
#include "game/weapons/armoury.h"
#include "game/weapons/projectile.h"

namespace {

ENTITY* g_weaponPlayer = nullptr;
float g_weaponClock = 0.0f;

float weaponUnitRandom() {
    return static_cast<float>(RAND_next()) * (1.0f / 4294967296.0f);
}

}  // namespace

void WEAPON_setPlayer(ENTITY* player) {
    g_weaponPlayer = player;
}

ENTITY* WEAPON_player() {
    return g_weaponPlayer;
}

void WEAPON_setClock(float now) {
    g_weaponClock = now;
}

float WEAPON_clock() {
    return g_weaponClock;
}

// --- The base ----------------------------------------------------------------------------------

WeaponInstance::WeaponInstance(uint32_t typeId) : type(ARMOURY::FindType(typeId)) {}

// Only the links are cleared: neither the type nor the next instance is deleted, so freeing a
// chain means reading next before deleting this one.
WeaponInstance::~WeaponInstance() {
    type = nullptr;
    next = nullptr;
}

void WeaponInstance::Update(FURNITURE*, float, ENTITY*) {}

int32_t WeaponInstance::Fire(const FIRE_REQUEST&) {
    return 0;
}

// valid stays 0 when the type is null or is not a melee type, since the cast then gives null.
MeleeInstance::MeleeInstance(uint32_t typeId, int32_t given) : WeaponInstance(typeId), value(given) {
    if (const auto* melee = dynamic_cast<const WeaponTypeMelee*>(type); melee != nullptr) {
        valid = static_cast<uint32_t>(melee->storable);
    }
}

ThrowableInstance::ThrowableInstance(uint32_t typeId, int32_t carried) : WeaponInstance(typeId), count(carried) {
    if (const auto* throwable = dynamic_cast<const WeaponTypeThrowable*>(type); throwable != nullptr) {
        valid = static_cast<uint32_t>(throwable->storable);
        throwType = throwable->throwType;
    }
}

// --- Guns --------------------------------------------------------------------------------------

GunInstance::GunInstance(uint32_t typeId, int32_t rounds, int32_t reserveRounds) : WeaponInstance(typeId) {
    valid = 1;
    reserve = reserveRounds;
    const WeaponTypeGun* gun = Gun();
    if (gun == nullptr) return;
    cooldown = gun->timeBetweenShots;
    shellByShell = static_cast<uint32_t>(gun->shellByShell);
    if (rounds < 0) {
        clip = gun->clipSize;
    } else if (rounds <= gun->clipSize) {
        clip = rounds;
    } else {
        clip = gun->clipSize;
        reserve += rounds - gun->clipSize;
    }
}

// The kind decides the cast, so a type marked WEAPON_KIND_GUN must really be a WeaponTypeGun.
WeaponTypeGun* GunInstance::Gun() const {
    return type != nullptr && type->kind == WEAPON_KIND_GUN ? static_cast<WeaponTypeGun*>(type) : nullptr;
}

int32_t GunInstance::ClipSize() const {
    const WeaponTypeGun* gun = Gun();
    return gun != nullptr ? gun->clipSize : 0;
}

int32_t GunInstance::Capacity() const {
    const WeaponTypeGun* gun = Gun();
    if (gun == nullptr) return 0;
    // The product is taken in 64 bits and cut to INT32_MAX, so a huge clip count cannot wrap to a
    // negative capacity.
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(gun->clipSize) * gun->clipCount, INT32_MAX));
}

int GunInstance::AddClips(int32_t clips) {
    const int32_t capacity = Capacity();
    // Counted wide: a box of many clips must not wrap. A gun made with more than its type holds
    // (a set-up's generous weapon_add) is full: filling it up to the capacity would take rounds
    // away, below zero when its clip alone is past it.
    const int64_t added = static_cast<int64_t>(ClipSize()) * std::max(clips, 0);
    const int64_t held = static_cast<int64_t>(clip) + reserve;
    if (added + held < capacity) {
        reserve += static_cast<int32_t>(added);
        return 1;
    }
    if (held >= capacity) return 0;
    // A partial fit fills the gun to the brim: with a capacity of 90, a clip of 30 and a reserve
    // of 40, one more clip of 30 would make 100, so the reserve becomes 60. The result cannot be
    // negative, as held is below the capacity here.
    reserve = capacity - clip;
    return 1;
}

// Answers how many rounds fitted: 50 offered with room for 20 adds and returns 20. The clip is
// untouched; a reload brings them in.
int32_t GunInstance::AddRounds(int32_t rounds) {
    const int32_t room = Capacity() - clip - reserve;
    if (room <= 0) return 0;
    const int32_t added = std::min(rounds, room);
    reserve += added;
    return added;
}

// A count within one clip replaces the clip and leaves the reserve alone. Beyond that the clip is
// filled and the rest is added to the reserve as far as the capacity allows: with a clip size of
// 30, a capacity of 90 and 50 in reserve, 45 rounds add 10 of the extra 15 and the answer is 40.
int32_t GunInstance::SetRounds(int32_t rounds) {
    const int32_t size = ClipSize();
    if (rounds <= size) {
        clip = rounds;
        return rounds;
    }
    clip = size;
    const int32_t extra = std::max(0, std::min(rounds - size, Capacity() - clip - reserve));
    reserve += extra;
    return size + extra;
}

// Adds a whole clip on top of what is loaded, so the clip can end above one clip size, as a pair
// of guns needs. The total of clip and reserve does not change.
void GunInstance::LoadClip() {
    const int32_t size = ClipSize();
    if (reserve > size) {
        clip += size;
        reserve -= size;
    } else {
        clip += reserve;
        reserve = 0;
    }
}

// Takes back one full clip size, not just the excess: with a size of 15, a clip of 22 becomes 7
// and 15 go to the reserve.
void GunInstance::UnloadSecondClip() {
    const int32_t size = ClipSize();
    if (clip > size) {
        clip -= size;
        reserve += size;
    }
}

void GunInstance::StartReload() {
    const WeaponTypeGun* gun = Gun();
    if (gun == nullptr) return;
    // A reload time of 60 frames gives 2 seconds. The timer must end up above 0, because Update
    // reads 0 or less as no reload running.
    reloadTimer = gun->reloadTime * GUN_RELOAD_FRAME;
    // No reload time: the next update reloads.
    if (reloadTimer <= 0.0f) reloadTimer = GUN_RELOAD_AT_ONCE;
}

void GunInstance::SetReloadTimer(float value) {
    const WeaponTypeGun* gun = Gun();
    if (value == -1.0f) {
        // A gun without a reload time reloads at once: a timer just above 0 ends on the next update.
        value = (gun != nullptr && gun->reloadTime > 0.0f) ? 20.0f / gun->reloadTime : GUN_RELOAD_AT_ONCE;
    }
    reloadTimer = value;
}

// A running timer with an empty reserve does not count, matching Update, which holds such a reload
// still.
bool GunInstance::IsReloading() const {
    return reloadTimer > 0.0f && reserve != 0;
}

void GunInstance::ComputeMuzzle(const FURNITURE* handModel) {
    const WeaponTypeGun* gun = Gun();
    // Without a drawn hand model the muzzle keeps its last value, so sounds and shots use the old
    // position.
    if (handModel == nullptr || gun == nullptr || handModel->renderInstance == nullptr) return;
    const VEC3 offset{gun->muzzle[0], gun->muzzle[1], gun->muzzle[2]};
    MAT_transformPoint(FURNITURE_renderMatrix(handModel), &offset, &muzzle);
}

void GunInstance::Update(FURNITURE* handModel, float dt, ENTITY*) {
    const WeaponTypeGun* gun = Gun();
    if (gun == nullptr) return;
    if (reloadTimer <= 0.0f) {
        // The cooldown runs only while no reload does. It may finish slightly below 0, which Fire
        // treats as ready.
        if (cooldown > 0.0f) cooldown -= dt;
        empty = (reserve == 0 && clip == 0) ? 1u : 0u;
        return;
    }
    // A reload whose reserve is empty waits where it is.
    if (reserve == 0) return;
    reloadTimer -= dt;
    if (reloadTimer > 0.0f) return;
    empty = 0;
    reloadTimer = 0.0f;
    const int32_t lanes = dual ? 2 : 1;
    // A pair shares one clip count, so it is filled to two clip sizes: with a size of 15, a clip
    // of 4 and 20 in reserve, 26 are wanted and 20 are moved.
    int32_t wanted = gun->clipSize * lanes - clip;
    const bool players = handModel != nullptr && g_weaponPlayer != nullptr && handModel->owner == g_weaponPlayer;
    // The player gets one shell per finished timer, or one for each gun of a pair, and the timer
    // must be started again for the next. Other owners get the whole clip at once.
    if (shellByShell && players) wanted = lanes;
    // A clip already above its size makes wanted negative; the lower bound keeps rounds from
    // flowing back into the reserve.
    const int32_t moved = std::max(0, std::min(wanted, reserve));
    reserve -= moved;
    clip += moved;
    cooldown = 0.0f;
    if (shellByShell) AUDIO::PlayHandleAt(&const_cast<WeaponTypeGun*>(gun)->reloadSound.sound, &muzzle.x);
}

uint32_t GUN_hitfxFlags(uint32_t shotFlags) {
    uint32_t flags = HITFX_FLAG_AT_POINT;
    if ((shotFlags & SHOT_FLAG_NO_TRACER) == 0) flags |= HITFX_FLAG_STREAK;
    // The sniper and silenced values include the SHOT bit and so drop a cartridge too.
    // SHOT_FLAG_PELLET lacks it and carries the no-tracer bit, so a pellet gets neither streak nor
    // flash.
    if ((shotFlags & SHOT_FLAG_SHOT) != 0) {
        flags |= HITFX_FLAG_CARTRIDGE;
    } else {
        // The pellets after the first leave through the same flash and drop no more cartridges.
        flags |= HITFX_FLAG_NO_FLASH;
    }
    // A fixed-hands gun (a manned gun, the player's or an NPC's) flashes its alternative effects.
    return flags |
           (shotFlags & (HITFX_FLAG_ALTERNATE_FLASH | HITFX_FLAG_AIM_POINTS | HITFX_FLAG_BYTE_1 | HITFX_FLAG_BYTE_2));
}

float GUN_shotRange(const WeaponTypeGun& gun) {
    return gun.range > 0.0f ? gun.range : HITFX_LONGEST_RANGE;
}

HITFX_SHOT* GUN_fireShot(const HITFX_GUN* bullet, CELL_ENTITY* shooter, const VEC3& target, float range,
                         uint32_t shotFlags) {
    return HITFX_fireShot(bullet, shooter, target, GUN_BULLET_SPEED, range, GUN_hitfxFlags(shotFlags));
}

int32_t GunInstance::Fire(const FIRE_REQUEST& request) {
    WeaponTypeGun* gun = Gun();
    if (gun == nullptr) return 0;
    const bool player = request.shooter == nullptr;
    if (clip <= 0 && !request.dry) {
        ComputeMuzzle(request.handModel);
        if (AUDIO::IsPlaying()) AUDIO::PlayHandleAt(&gun->emptySound.sound, &muzzle.x);
        // With nothing left to load, a pending reload is cancelled as well. If the reserve still
        // holds rounds, a running reload carries on.
        if (reserve == 0) {
            empty = 1;
            reloadTimer = 0.0f;
        }
        return 0;
    }
    uint32_t flags = SHOT_FLAG_SHOT;
    if (player) {
        // Plain assignment is enough, as both special values already contain SHOT_FLAG_SHOT.
        if (gun->model != nullptr && gun->model->nameId == NAMEID("sniper")) flags = SHOT_FLAG_SNIPER;
        // Only other shooters are held back by the cooldown; the player's rate of fire is not
        // checked here.
        if (gun->model != nullptr && gun->model->nameId == NAMEID("silenced")) flags = SHOT_FLAG_SILENCED;
    } else if (cooldown > 0.0f) {
        return 0;
    }
    cooldown = gun->timeBetweenShots;
    if (!request.dry) {
        --clip;
        // Endless ammunition never leaves the gun without a clip to reload.
        if (request.infiniteAmmo && clip == 0) ++reserve;
    }
    // The muzzle must be fresh before the noise, the bullet and the sound below, which all start
    // from it.
    ComputeMuzzle(request.handModel);
    if (request.extra) flags |= SHOT_FLAG_EXTRA;
    if (gun->loud) NPC_postStimulus(muzzle, 2, player ? 1 : request.shooterSide, muzzle);
    if (player) {
        // In sight mode 2 every third shot of the player's has a tracer. The counter starts at
        // 1000, so the first shot has one, then the fourth and the seventh; in other modes each
        // shot does.
        const int32_t cadence = gun->sightMode == 2 ? 3 : 1;
        if (++shotCounter < cadence) {
            flags ^= SHOT_FLAG_TRACER_TOGGLE;
            flags |= SHOT_FLAG_NO_TRACER;
        } else {
            shotCounter = 0;
            flags ^= SHOT_FLAG_TRACER_TOGGLE;
        }
        // The fixed-hands value 0x70 already includes the player bit 0x10.
        flags |= gun->handMode == WEAPON_HAND_BOTH_FIXED ? SHOT_FLAG_FIXED_HANDS_PLAYER : SHOT_FLAG_PLAYER;
    } else if (gun->handMode == WEAPON_HAND_BOTH_FIXED) {
        flags |= SHOT_FLAG_FIXED_HANDS_NPC;
    }
    // Only what stands in a cell can fire.
    auto* shooter = dynamic_cast<CELL_ENTITY*>(player ? g_weaponPlayer : request.shooter);
    HITFX_GUN bullet{muzzle,
                     muzzle,
                     gun->bullet,
                     gun->damage,
                     {gun->effect, {gun->effects[0], gun->effects[1], gun->effects[2]}},
                     request.lineFrom};
    // The answer comes from this first bullet alone; pellets that follow do not change it.
    const int32_t answer = GUN_fireShot(&bullet, shooter, request.target, GUN_shotRange(*gun), flags) ? 1 : 0;
    if (gun->weaponClass == WEAPON_CLASS_PELLET) {
        const int32_t pellets = player ? 6 : 1;
        const uint32_t pelletFlags = request.extra ? (SHOT_FLAG_PELLET | SHOT_FLAG_EXTRA) : SHOT_FLAG_PELLET;
        for (int32_t p = 0; p < pellets; ++p) {
            // The bullet record is reused, so the loss builds up from pellet to pellet until
            // damage is 100 or less: 160 gives 135, 110, 85 and then stays at 85.
            if (bullet.damage > 100.0f) bullet.damage -= 25.0f;
            // The scatter is added to the target point, up to 0.4 on x and y and 0.15 on z, so the
            // spread in angle narrows as the target gets farther away.
            const float dx = weaponUnitRandom() * 0.8f - 0.4f;
            const float dy = weaponUnitRandom() * 0.8f - 0.4f;
            const float dz = weaponUnitRandom() * 0.3f - 0.15f;
            const VEC3 aim{request.target.x + dx, request.target.y + dy, request.target.z + dz};
            GUN_fireShot(&bullet, shooter, aim, GUN_shotRange(*gun), pelletFlags);
        }
    }
    SOUNDREF* sound = gun->RandomFireSound();
    if (sound != nullptr) {
        if (gun->sightMode == 0) {
            if (AUDIO::IsPlaying()) AUDIO::PlayHandleAt(&sound->sound, &muzzle.x);
        } else {
            // One voice serves the whole burst: it is started again only when it is gone, and each
            // shot extends it instead of stacking a new sound.
            if (firingVoice == 0 || !AUDIO::IsHandleValid(firingVoice)) {
                firingVoice = AUDIO::PlayEffect(&sound->sound, &muzzle.x);
            }
            if (firingVoice != 0) AUDIO::ExtendSound(firingVoice, GUN_LOOP_TAIL, 1);
            loopEnd = g_weaponClock + GUN_LOOP_TAIL;
        }
    }
    return answer;
}

// --- By instance -------------------------------------------------------------------------------

GunInstance* WEAPON::AsGun(WeaponInstance* instance) {
    if (instance == nullptr || instance->type == nullptr || instance->type->kind != WEAPON_KIND_GUN) return nullptr;
    // The cast relies on each instance with a gun type having been built as a GunInstance.
    return static_cast<GunInstance*>(instance);
}

const GunInstance* WEAPON::AsGun(const WeaponInstance* instance) {
    return AsGun(const_cast<WeaponInstance*>(instance));
}

int WEAPON::AddClips(WeaponInstance* instance, int32_t clips) {
    if (GunInstance* gun = AsGun(instance)) return gun->AddClips(clips);
    // A throwable's clip is one more of it: a second grenade given raises the count.
    if (instance != nullptr && instance->type != nullptr && instance->type->kind == WEAPON_KIND_THROWABLE &&
        clips > 0) {
        // No upper limit is applied to the count here.
        static_cast<ThrowableInstance*>(instance)->count += clips;
        return 1;
    }
    return 0;
}

void WEAPON::StartReload(WeaponInstance* instance) {
    GunInstance* gun = AsGun(instance);
    if (gun != nullptr) gun->StartReload();
}

// --- Thrown objects ----------------------------------------------------------------------------

int PROJECTILE::Attach(FURNITURE* object, uint32_t typeId, int32_t flag) {
    if (object == nullptr) return 0;
    uint32_t id = typeId;
    if (id == 0) {
        if (object->model == nullptr) return 0;
        id = object->model->nameId;
        flag = 1;
    }
    const WeaponType* found = ARMOURY::FindType(id);
    // Only throwables fly: a gun or a blade named here has no fuse or blast to give.
    if (found == nullptr || found->kind != WEAPON_KIND_THROWABLE) return 0;
    const auto* type = static_cast<const WeaponTypeThrowable*>(found);
    // The old flight is dropped only after the type has been accepted, so a failed call leaves the
    // object as it was.
    Detach(object);
    // The record is freed through a plain operator delete with no destructor call, so FLIGHT must
    // not gain members that need one. The empty braces zero the rest, which makes the state
    // FLIGHT_ARMED and the phase 0.
    auto* flight = new (::operator new(sizeof(FLIGHT))) FLIGHT{};
    flight->fuse = type->triggerTimer;
    flight->limit = type->effectiveRadius;
    flight->fireRadius = type->setOnFireRadius;
    flight->playerRadius = type->damagePlayerRadius;
    flight->damage = type->strength;
    flight->type = type;
    flight->ownType = static_cast<uint32_t>(flag);
    flight->lifeTimer = type->lifeTimer;
    GAMESOUND_init(&flight->explosionSound);
    GAMESOUND_init(&flight->contactSound);
    // Detach has cleared any earlier flight, so what is still owned here is another kind of
    // parameters.
    if (object->ownsParameters) ::operator delete(object->parameters);
    object->parameters = flight;
    object->ownsParameters = 1;
    object->updateHook = PROJECTILE_update;
    return 1;
}

PROJECTILE::FLIGHT* PROJECTILE::FlightOf(const FURNITURE* object) {
    // The update hook marks what parameters points to; without this check another kind of record
    // would be read as a FLIGHT.
    if (object == nullptr || object->updateHook != PROJECTILE_update) return nullptr;
    return static_cast<FLIGHT*>(object->parameters);
}

void PROJECTILE::Detach(FURNITURE* object) {
    if (FlightOf(object) == nullptr) return;
    ::operator delete(object->parameters);
    object->parameters = nullptr;
    object->ownsParameters = 0;
    object->updateHook = nullptr;
}
