// Weapon instances: one weapon carried in an inventory slot. An instance points to its type
// in the armoury and holds what changes in play. Only guns do anything when updated or
// fired: clips, reserve, reloads, the shot cadence, the shot flags handed to the hit
// effects, pellets and the firing sound. Melee weapons and throwables only carry data that
// the melee and throw code reads.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "base/sound/game_sound.h"

class WeaponType;
class WeaponTypeGun;
class WeaponTypeThrowable;
class FURNITURE;
class ENTITY;
class CELL_ENTITY;
struct CELL;
struct HITFX_GUN;
struct HITFX_SHOT;

// Shot flags handed to the hit effects.
constexpr uint32_t SHOT_FLAG_SHOT = 0x1;
constexpr uint32_t SHOT_FLAG_TRACER_TOGGLE = 0x2;
constexpr uint32_t SHOT_FLAG_NO_TRACER = 0x4;
constexpr uint32_t SHOT_FLAG_EXTRA = 0x8;
constexpr uint32_t SHOT_FLAG_PLAYER = 0x10;
constexpr uint32_t SHOT_FLAG_FIXED_HANDS_NPC = 0x20;
constexpr uint32_t SHOT_FLAG_FIXED_HANDS_PLAYER = 0x70;
constexpr uint32_t SHOT_FLAG_SNIPER = 0x81;
constexpr uint32_t SHOT_FLAG_SILENCED = 0x101;
constexpr uint32_t SHOT_FLAG_PELLET = 0x6;

// Every bullet flies at this speed (units a second); how far it reaches is its gun type's.
constexpr float GUN_BULLET_SPEED = 400.0f;

// How long an automatic gun's fire loop outlives its last shot.
constexpr float GUN_LOOP_TAIL = 0.225f;
// The reload time is given in frames of 1/30 s.
constexpr float GUN_RELOAD_FRAME = 0.033333335f;
// The timer of a reload that ends on the next update.
constexpr float GUN_RELOAD_AT_ONCE = 1e-6f;

// The bullet flags of a shot of these flags: always aimed at a point, a streak unless the
// shot has no tracer, a cartridge and the muzzle flash for a gun's own shot, neither for the
// further pellets; the fixed-hands guns' alternative flash, the player's fixed-hands aim (from the
// manned gun's aim points) and the sniper and silenced bytes pass on as they are.
uint32_t GUN_hitfxFlags(uint32_t shotFlags);
// How far a gun type's shots reach: its own range, or as far as any shot can when it names none.
float GUN_shotRange(const WeaponTypeGun& gun);
// One bullet from the gun's muzzle at the target point; none when nothing was fired.
HITFX_SHOT* GUN_fireShot(const HITFX_GUN* bullet, CELL_ENTITY* shooter, const VEC3& target, float range,
                         uint32_t shotFlags);

// What one Fire call is given. The shooter is null for player1.
struct FIRE_REQUEST {
    VEC3 source{};
    VEC3 target{};  // the point aimed at: a target at the muzzle fires nothing
    ENTITY* shooter = nullptr;
    int32_t shooterSide = 0;  // the NPC shooter's side, for the noise it makes
    int32_t infiniteAmmo = 0;
    FURNITURE* handModel = nullptr;
    int32_t extra = 0;  // adds SHOT_FLAG_EXTRA
    int32_t dry = 0;    // a shot that spends nothing and is not refused for an empty clip
    // Where the shot's line starts when it is aimed through the view's crosshair (the view's own
    // line); null: it leaves the muzzle.
    const VEC3* lineFrom = nullptr;
};

class WeaponInstance {
public:
    explicit WeaponInstance(uint32_t typeId);
    virtual ~WeaponInstance();
    virtual void Update(FURNITURE* handModel, float dt, ENTITY* owner);
    // 1 when the hit effects fired the shot, 0 when nothing was fired.
    virtual int32_t Fire(const FIRE_REQUEST& request);

    WeaponType* type;
    uint32_t valid = 0;
    uint32_t dual = 0;
    uint32_t word = 0;
    // A second gun of the type is carried: the dual flag says whether both are out.
    uint32_t pairCarried = 0;
    WeaponInstance* next = nullptr;
};

class GunInstance : public WeaponInstance {
public:
    GunInstance(uint32_t typeId, int32_t rounds, int32_t reserveRounds);
    void Update(FURNITURE* handModel, float dt, ENTITY* owner) override;
    int32_t Fire(const FIRE_REQUEST& request) override;

    // Null when the type is not a gun.
    WeaponTypeGun* Gun() const;
    int32_t Capacity() const;
    int32_t ClipSize() const;
    int AddClips(int32_t clips);
    int32_t AddRounds(int32_t rounds);
    int32_t SetRounds(int32_t rounds);
    void LoadClip();
    void UnloadSecondClip();
    void StartReload();
    // -1.0 gives 20 / the type's reload time.
    void SetReloadTimer(float value);
    bool IsReloading() const;
    // The muzzle from the hand model's model and world matrix (left alone without one).
    void ComputeMuzzle(const FURNITURE* handModel);

    int32_t shotCounter = 1000;
    int32_t clip = 0;
    float cooldown = 0.0f;
    int32_t reserve = 0;
    float reloadTimer = 0.0f;
    uint32_t empty = 0;
    VEC3 muzzle{0.0f, 0.0f, 0.0f};
    uint32_t firingVoice = 0;
    uint32_t shellByShell = 0;
    // When the fire loop stops, by WEAPON_clock (0: no loop started).
    float loopEnd = 0.0f;
};

class MeleeInstance : public WeaponInstance {
public:
    MeleeInstance(uint32_t typeId, int32_t value);
    int32_t value;
};

class ThrowableInstance : public WeaponInstance {
public:
    ThrowableInstance(uint32_t typeId, int32_t carried);
    int32_t throwType = 0;
    int32_t count;
};

namespace WEAPON {
// The gun operations by instance; a non-gun answers 0, except that clips added to a throwable
// are that many more of it.
int AddClips(WeaponInstance* instance, int32_t clips);
void StartReload(WeaponInstance* instance);
GunInstance* AsGun(WeaponInstance* instance);
const GunInstance* AsGun(const WeaponInstance* instance);
}  // namespace WEAPON

// player1's entity: a shell-by-shell gun whose hand model it owns reloads one shell at a
// time. The player sets it when it is made and clears it when it goes.
void WEAPON_setPlayer(ENTITY* player);
ENTITY* WEAPON_player();

// The time the fire loops are measured against (seconds); the game clock sets it.
void WEAPON_setClock(float now);
float WEAPON_clock();

namespace PROJECTILE {
// Flight states and blast phases.
constexpr int32_t FLIGHT_ARMED = 0;
constexpr int32_t FLIGHT_EXPLODING = 1;
constexpr int32_t FLIGHT_FINISHED = 2;

// The flight of a thrown object: its fuse, its blast shell and what it sounds and hurts with.
struct FLIGHT {
    float fuse;  // seconds before the explosion
    int32_t state;
    float shellInner;  // the blast front: what lies between the two radii is reached this frame
    float shellOuter;
    float limit;        // how far the front runs in this phase
    float extraRadius;  // taken off a character's distance, and added to the second phase's run
    float fireRadius;
    float playerRadius;
    float damage;
    int32_t phase;  // 0 first, 1 second, 2 done
    const WeaponTypeThrowable* type;
    uint32_t ownType;        // the object is the weapon itself: its model hides when it explodes
    ENTITY* attached;        // a burning rag and the like, deleted by an explode-on-contact hit
    uint32_t inWater;        // the explosion happened over water
    uint32_t contactLatch;   // set while the object touches something: one sound per landing
    uint32_t playerReached;  // the blast front has reached the player once: it hurts him once
    uint32_t tracked;        // lastPosition and lastCell hold where the object was a frame ago
    VEC3 lastPosition;
    CELL* lastCell;
    CELL* room;  // the room whose ground plan holds it: it leaves only through a doorway
    GAMESOUND explosionSound;
    GAMESOUND contactSound;
    float lifeTimer;  // how long the finished object stays
};
// Gives the object a flight record from a throwable type (the id's, or with id 0 the type
// named like the object's model, the flag then 1) and installs the flight as its update.
// 0 when there is no such throwable type.
int Attach(FURNITURE* object, uint32_t typeId, int32_t flag);
// The object's flight record, null when it has none.
FLIGHT* FlightOf(const FURNITURE* object);
void Detach(FURNITURE* object);
}  // namespace PROJECTILE
