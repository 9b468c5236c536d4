#include "game/npc/npc_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "base/maths/random.h"
#include "base/maths/vector.h"
#include "base/sound/library.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_sounds.h"
#include "game/cells/cell_entity.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/char_model.h"
#include "game/characters/character.h"
#include "game/collision/world_query.h"
#include "game/common/target.h"
#include "game/core/call_trace.h"
#include "game/entities/entity_flags.h"
#include "game/furniture/furniture.h"
#include "game/nav/game_clock.h"
#include "game/npc/npc_board.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_route.h"
#include "game/npc/npc_state_kinds.h"
#include "game/npc/speech.h"
#include "game/player/player.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

constexpr int32_t kActFirstHostileSide = 2;
constexpr int32_t kActLastHostileSide = 5;
constexpr float kActNearDistance = 5.0f;
constexpr float kActNearSlope = 0.33333334f;
constexpr float kActNearStart = 2.0f;
constexpr uint32_t kActHeavyFlags = 0x1800000;
constexpr float kActHeavyDistance = 20.0f;
constexpr float kActHeavyError = 0.25f;
constexpr float kActErrorBand = 0.1f;
constexpr float kActErrorFloor = 0.075f;
constexpr float kActShotJitter = 0.15f;
constexpr float kActBarrelExtra = 0.2f;
constexpr int32_t kActShoulderBone = 11;
// The other hand's upper arm, for a gun drawn in hand 0.
constexpr int32_t kActOtherShoulderBone = 3;
// How fast a gun arm comes up or goes down: the whole way in a tenth of a second.
constexpr float kActGunArmRate = 10.0f;
constexpr float kActDegreesPerRadian = 57.29578f;
constexpr int32_t kActThrowHandBone = 6;
constexpr uint32_t kActBarrelFilter = 0x80;
constexpr uint32_t kActBarrelMask = 0x82;
constexpr float kActThrowFrame = 18.0f;
constexpr float kActGravity = 9.81f;
constexpr float kActThrowMinimum = 0.01f;
constexpr int32_t kActThrowKind = 21;
constexpr int32_t kActMeleeKind = 22;
constexpr int32_t kActIdleKind = 0;
constexpr int32_t kActWalkKind = 1;
constexpr int32_t kActStrikeKind = 22;
constexpr float kActMeleeReachSquared = 1.44f;
constexpr float kActMeleeWindow = 2.0f;
constexpr float kActPlayerPush = -0.7f;
constexpr float kActBlend = 0.1333333f;
constexpr float kActSpeechStep = 0.0666667f;
constexpr float kActLookSquared = 529.0f;
constexpr float kActChargeFar = 20.0f;
constexpr float kActChargeStrike = 1.7f;
constexpr float kActChargeLand = 1.75f;
constexpr float kActChargeSlow = 4.0f;
constexpr float kActChargeGrow = 0.2f;
constexpr float kActTurnSpeed = 30.0f;
constexpr float kActChargeStrength = -1.35f;
constexpr float kActChargeDamage = 5.0f;
constexpr float kActPitchMinimum = 10.0f;
constexpr float kActPitchMost = 45.0f;
constexpr float kActLookHold = 0.5f;
constexpr float kActConfirmedAge = 0.3f;
constexpr float kActRetargetNearSquared = 16.0f;
constexpr float kActRetargetCloseSquared = 6.25f;
constexpr float kActRetargetDelay = 0.5f;
constexpr uint32_t kActLookSeenBits = NPC_SEES_PLAYER | NPC_SEES_ENEMY | NPC_SEES_CORPSE;
constexpr uint32_t kActQuietCharacter = 0x20;
constexpr uint32_t kActLookFlags = CHARANIM_LOOK | CHARANIM_LOOK_DROP;
constexpr float kActDegrees = 57.29578f;
const char* const kActThrowables[3] = {"grenade", "molotov", "pipebomb"};

float actRandom() {
    return RAND_nextUnit();
}

bool actHostileSide(int32_t side) {
    return side >= kActFirstHostileSide && side <= kActLastHostileSide;
}

bool actPlayerAlive() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr && player->health > 0.0f && PLAYER::IsDead() == 0;
}

bool actPlayerBlocked() {
    const PLAYER* player = GAME_getPlayer1();
    return player != nullptr && CHAR_isDamageBlocked(player);
}

// The inventory that fires for the character: player1's for the player's own character.
INVENTORY* actInventory(CHARACTER* c) {
    if ((c->characterFlags & CHARACTER_FLAG_PLAYER) != 0) {
        PLAYER* player = GAME_getPlayer1();
        if (player != nullptr && player->inventory != nullptr) return player->inventory;
    }
    return &c->inventory;
}

// The hand whose gun the shots use. A placed NPC's first weapon is drawn in hand 1 and only its
// second in hand 0, so an NPC given one gun would otherwise never fire: hand 0 when it holds a
// gun, else hand 1.
int32_t actGunHand(INVENTORY* inventory) {
    return WEAPON::AsGun(inventory->InHand(0)) == nullptr && WEAPON::AsGun(inventory->InHand(1)) != nullptr ? 1 : 0;
}

GunInstance* actGun(INVENTORY* inventory) {
    return WEAPON::AsGun(inventory->InHand(actGunHand(inventory)));
}

int32_t actAllowance() {
    return std::max<int32_t>(1, NPC_aiConstants()->shotAllowance);
}

VEC3 actTargetPosition(const NPC_BRAIN* brain) {
    const float* p = brain->target.position;
    return VEC3{p[0], p[1], p[2]};
}

float actDistanceSquared(const VEC3& a, const VEC3& b) {
    return VEC_distanceSquared(&a, &b);
}

float actFolded(float degrees) {
    degrees = std::fmod(degrees, 360.0f);
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

// The character a character target names (player1 for the player's target).
CELL_ENTITY* actTargetEntity(const NPC_BRAIN* brain) {
    if (!NPC_hasCharacterTarget(brain)) return nullptr;
    if ((brain->target.flags & NPC_TARGET_PLAYER) != 0) return GAME_getPlayer1();
    return NPC_findCharacter(brain->target.nameId);
}

void actQueue(CHARACTER* c, int32_t animation, uint32_t flags, float blendTime) {
    CHARANIM* a = c->animation;
    if (a == nullptr || animation < 0) return;
    if (a->base.idA == animation && ANIM_isFinished(a) == 0) return;
    NPCSTATE_play(c, animation);
    (void)flags;
    (void)blendTime;
}

// r jitters the time of the shot; an aimed shot passes the number its aim drew, so one shot
// takes one number from the sequence.
void actNoteShot(NPC_BRAIN* brain, float r) {
    CHARACTER* c = brain->owner;
    NPC_SHOT_TIMING& s = brain->shots;
    if (s.shotCount < actAllowance()) ++s.shotCount;
    // A long-burst weapon keeps its own count of twenty; the character's burst size is for the others.
    const GunInstance* gun = actGun(actInventory(c));
    const bool longBurst = gun != nullptr && gun->Gun() != nullptr && gun->Gun()->weaponClass == NPC_BURST_WEAPON_CLASS;
    if (!longBurst && c->burstSize > 0.0f && static_cast<float>(s.burstCount) >= c->burstSize) s.burstCount = 0;
    ++s.burstCount;
    ++s.totalShots;
    s.lastShotTime = GAMECLOCK_now() + (2.0f * r - 1.0f) * kActShotJitter;
    s.shotTimer = -1.0f;
}

int32_t actFire(CHARACTER* c, const VEC3& from, const VEC3& at) {
    INVENTORY* inventory = actInventory(c);
    FIRE_REQUEST request;
    request.source = from;
    request.target = at;
    request.shooter = (c->characterFlags & CHARACTER_FLAG_PLAYER) != 0 ? nullptr : c;
    request.shooterSide = c->side;
    request.infiniteAmmo = (inventory->flags & INVENTORY_FLAG_INFINITE_AMMO) != 0 ? 1 : 0;
    const int32_t hand = actGunHand(inventory);
    request.handModel = inventory->handModels[hand];
    char note[48];
    std::snprintf(note, sizeof note, "NPC shot %s", c->name);
    GAME_noteCall(note);
    return inventory->Fire(hand, request);
}

bool actBarrelBlocked(CHARACTER* c, INVENTORY* inventory) {
    const int32_t hand = actGunHand(inventory);
    GunInstance* gun = WEAPON::AsGun(inventory->InHand(hand));
    if (gun == nullptr || inventory->handModels[hand] == nullptr || c->animation == nullptr) return false;
    gun->ComputeMuzzle(inventory->handModels[hand]);
    VEC3 shoulder{};
    ANIM_getBoneWorldPos(c->animation, kActShoulderBone, &shoulder);
    const VEC3 d{gun->muzzle.x - shoulder.x, gun->muzzle.y - shoulder.y, gun->muzzle.z - shoulder.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length <= 0.0f) return false;
    const float scale = (length + kActBarrelExtra) / length;
    const VEC3 end{shoulder.x + d.x * scale, shoulder.y + d.y * scale, gun->muzzle.z};
    return WORLD_queryAnyLine(&WORLD_query, kActBarrelFilter, 1, shoulder, end, c->cell, kActBarrelMask, 0.0f);
}

// A target the NPC may fire at: a character, and player1 only once this NPC has seen him. A bare
// point (heard, passed on by the group or given by a script) is somewhere to look, not to shoot.
bool actMayFireAtTarget(const NPC_BRAIN* brain) {
    if (!NPC_hasTarget(brain)) return false;
    const NPC_TARGET& t = brain->target;
    if ((t.flags & NPC_TARGET_POINT) != 0) return false;
    // A hit by player1 names him by his id, without the player bit.
    const PLAYER* player = GAME_getPlayer1();
    const bool isPlayer = (t.flags & NPC_TARGET_PLAYER) != 0 || (player != nullptr && t.nameId == player->nameId);
    return !isPlayer || brain->perception.player1EverSeen;
}

}  // namespace

// --- shots ----------------------------------------------------------------------------------

void NPC_initShotTimer(NPC_BRAIN* brain) {
    NPC_SHOT_TIMING& s = brain->shots;
    s.lastShotTime = 0.0f;
    s.shotCount = 0;
    s.burstCount = 0;
    s.totalShots = 0;
    s.shotTimer = GAMECLOCK_now() + actRandom() * 1.5f + 0.5f;
    s.randomValue = 2.0f * actRandom() - 1.0f;
}

int NPC_tryShoot(NPC_BRAIN* brain) {
    NPC_TURN_QUEUE* queue = NPC_shotQueue();
    if (!NPC_takeTurn(queue, &brain->shots.turnTicket, NPC_frameCounter())) return NPC_SHOT_NOT_NOW;
    NPC_requeue(queue, &brain->shots.turnTicket);
    NPC_SHOT_TIMING& s = brain->shots;
    if (NPCS_fireSwitch == 0 || s.shotTimer > 0.0f) return NPC_SHOT_NOT_NOW;
    CHARACTER* c = brain->owner;
    INVENTORY* inventory = actInventory(c);
    GunInstance* gun = actGun(inventory);
    if (gun == nullptr || gun->Gun() == nullptr) return NPC_SHOT_NO_GUN;
    if (inventory->IsReloading(actGunHand(inventory)) != 0) return NPC_SHOT_NOT_NOW;
    if (gun->clip <= 0) return NPC_SHOT_PRIME;
    if (!actPlayerAlive()) return NPC_SHOT_PLAYER_DEAD;
    // He fires at player1 only once he has seen him, then at him or where he last saw him: a
    // noise heard, a friend's alarm or a hit tells him where to look, not where to shoot, and
    // a guard firing at a player he never saw would shoot him through the walls between them.
    if (!actMayFireAtTarget(brain)) return NPC_SHOT_NOT_NOW;
    if (s.shotCount > 0) {
        const float since = GAMECLOCK_now() - s.lastShotTime;
        if (gun->Gun()->weaponClass == NPC_BURST_WEAPON_CLASS) {
            if (s.burstCount > NPC_LONG_BURST_SHOTS) {
                if (since < NPC_LONG_BURST_PAUSE) return NPC_SHOT_BURST_PAUSE;
                s.burstCount = 0;
            }
            if (since < NPC_LONG_BURST_INTERVAL) return NPC_SHOT_NOT_NOW;
        } else {
            if (c->burstSize > 0.0f && static_cast<float>(s.burstCount) >= c->burstSize && since < c->burstPause) {
                return NPC_SHOT_BURST_PAUSE;
            }
            if (since < c->shotInterval) return NPC_SHOT_NOT_NOW;
        }
    }
    if (actBarrelBlocked(c, inventory)) return NPC_SHOT_BLOCKED;
    return NPC_SHOT_FIRE;
}

float NPC_aimError(int32_t allowance, int32_t shotCount, float distance, uint32_t characterFlags) {
    allowance = std::max<int32_t>(1, allowance);
    float e = static_cast<float>(allowance - shotCount) / static_cast<float>(allowance);
    if (distance < kActNearDistance) e = std::min(e, std::max(0.0f, (distance - kActNearStart) * kActNearSlope));
    if ((characterFlags & kActHeavyFlags) != 0 && distance > kActHeavyDistance && e < kActHeavyError) {
        e = kActHeavyError;
    }
    return e;
}

float NPC_missRadius(float error, float r) {
    float lo = error - kActErrorBand;
    if (lo < 0.0f) {
        error = kActErrorFloor;
        lo = 0.0f;
    }
    return lo + (error - lo) * r;
}

VEC3 NPC_aimPoint(const NPC_BRAIN* brain, float r) {
    const CHARACTER* c = brain->owner;
    const VEC3 me = CHAR_position(c);
    const VEC3 target = actTargetPosition(brain);
    VEC3 d{target.x - me.x, target.y - me.y, target.z - me.z};
    const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Across the line of fire: side = d x up, up = side x d, both unit; a vertical shot uses x.
    VEC3 side{d.y, -d.x, 0.0f};
    float sl = std::sqrt(side.x * side.x + side.y * side.y);
    if (sl <= 0.0f) side = VEC3{1.0f, 0.0f, 0.0f}, sl = 1.0f;
    side = VEC3{side.x / sl, side.y / sl, 0.0f};
    VEC3 up{side.y * d.z, -side.x * d.z, side.x * d.y - side.y * d.x};
    const float ul = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    up = ul > 0.0f ? VEC3{up.x / ul, up.y / ul, up.z / ul} : VEC3{0.0f, 0.0f, 1.0f};
    const float e = NPC_aimError(NPC_aiConstants()->shotAllowance, brain->shots.shotCount, dist, c->characterFlags);
    const float m = NPC_missRadius(e, r);
    const float angle = 3.14159265f * brain->shots.randomValue;
    const float s = std::sin(angle) * m, k = std::cos(angle) * m;
    const float* second = brain->target.secondPosition;
    return VEC3{second[0] + s * side.x + k * up.x, second[1] + s * side.y + k * up.y,
                second[2] + s * side.z + k * up.z};
}

int32_t NPC_fireAt(NPC_BRAIN* brain) {
    CHARACTER* c = brain->owner;
    const float r = actRandom();
    const VEC3 aim = NPC_aimPoint(brain, r);
    int32_t answer = 0;
    if (!actPlayerBlocked()) answer = actFire(c, CHAR_position(c), aim);
    actNoteShot(brain, r);
    return answer;
}

void NPC_updateGunArm(NPC_BRAIN* brain, float dt) {
    CHARACTER* c = brain->owner;
    if ((c->characterFlags & CHARACTER_FLAG_PLAYER) != 0 || c->animation == nullptr) return;
    INVENTORY* inventory = &c->inventory;
    const int32_t hand = actGunHand(inventory);
    ANM_SKELETON* skeleton = CHARMODEL_skeleton(&c->animation->model);
    const bool armed = actGun(inventory) != nullptr && inventory->handModels[hand] != nullptr;
    const int32_t bone = hand == 1 ? kActShoulderBone : kActOtherShoulderBone;
    // A dead guard's skeleton goes on with his body, which must not call back into him.
    if (skeleton == nullptr || !armed || c->Dead()) {
        GUNARM_detach(&c->gunArm);
        return;
    }
    if (c->gunArm.skeleton != skeleton || c->gunArm.bone != bone) GUNARM_attach(&c->gunArm, skeleton, bone);
    const bool up = actMayFireAtTarget(brain);
    float pitch = 0.0f;
    if (up) {
        // At his body between head and hips, from the shoulder.
        VEC3 shoulder{};
        ANIM_getBoneWorldPos(c->animation, bone, &shoulder);
        const float* head = brain->target.position;
        const float* hips = brain->target.secondPosition;
        const VEC3 at{(head[0] + hips[0]) * 0.5f, (head[1] + hips[1]) * 0.5f, (head[2] + hips[2]) * 0.5f};
        const float level = std::hypot(at.x - shoulder.x, at.y - shoulder.y);
        pitch = std::atan2(at.z - shoulder.z, std::max(level, 0.01f)) * kActDegreesPerRadian;
    }
    GUNARM_step(&c->gunArm, up, up ? pitch : c->gunArm.pitch, dt, kActGunArmRate);
}

int32_t NPC_fireWeaponAt(CHARACTER* shooter, const VEC3& target) {
    const int32_t answer = actFire(shooter, CHAR_position(shooter), target);
    // A script's shot has no aim of its own, so its time takes a number of its own.
    actNoteShot(&shooter->brain, actRandom());
    return answer;
}

void NPC_primeWeapon(NPC_BRAIN* brain) {
    GunInstance* gun = actGun(actInventory(brain->owner));
    if (gun == nullptr || gun->Gun() == nullptr) return;
    gun->reserve = gun->Gun()->clipSize * gun->Gun()->clipCount;
    gun->SetReloadTimer(-1.0f);
}

// --- grenades -------------------------------------------------------------------------------

int NPC_canThrow(const NPC_BRAIN* brain) {
    return NPC_hasTarget(brain) && (brain->perception.seenBits & NPC_SEES_ENEMY) == 0 &&
                   brain->shots.shotTimer <= 0.0f &&
                   (brain->owner->characterFlags & CHARACTER_FLAG_EXTRA_THROWABLE) != 0 && NPC_grenadeCooldown() <= 0.0f
               ? 1
               : 0;
}

void NPC_playAnimKind21(NPC_BRAIN* brain) {
    actQueue(brain->owner, CHAR_selectAnim(brain->owner, kActThrowKind), 1, kActBlend);
    brain->aiFlags |= NPC_AI_THROW_PENDING | NPC_AI_WAIT_ANIMATION;
}

VEC3 NPC_throwVelocity(float dx, float dy) {
    const float h = std::sqrt(dx * dx + dy * dy);
    if (h < kActThrowMinimum) return VEC3{0.0f, 0.0f, std::sqrt(2.0f * kActGravity)};
    const float v = 2.0f * std::sqrt(kActGravity * h);
    return VEC3{dx * (0.5f / h) * v, dy * (0.5f / h) * v, v * 0.25f};
}

void NPC_updateThrow(NPC_BRAIN* brain) {
    CHARACTER* c = brain->owner;
    // A throw animation that ends before its release frame still lets the grenade go.
    if (c->animation != nullptr && ANIM_getTime(c->animation) <= kActThrowFrame && ANIM_isFinished(c->animation) == 0) {
        return;
    }
    brain->aiFlags &= ~NPC_AI_THROW_PENDING;
    INVENTORY& inventory = c->inventory;
    int32_t slot = -1;
    for (int32_t i = 0; i < INVENTORY_SLOTS && slot < 0; ++i) {
        WeaponInstance* w = inventory.weapons[i];
        if (w == nullptr || w->type == nullptr || w->type->kind != WEAPON_KIND_THROWABLE) continue;
        for (const char* name : kActThrowables) {
            if (inventory.FindSlotByName(name) == i) slot = i;
        }
    }
    if (slot < 0) return;
    NPC_startGrenadeCooldown();
    GAME_noteCall("NPC throw");
    inventory.SelectSlot(0, slot);
    auto* thrown = static_cast<ThrowableInstance*>(inventory.weapons[slot]);
    const uint32_t typeId = thrown->type->id;
    FURNITURE* object = inventory.DetachHandModel(0);
    if (object != nullptr) {
        FURNITURE::SetOwner(object, c, 0);
        // The hand model was only made by the slot's selection above and has not yet been put in
        // the hand: unplaced it would leave from wherever it was made, not from the thrower.
        if (c->animation != nullptr) {
            MATRIX hand{};
            ANIM_getBoneWorldMatrix(c->animation, kActThrowHandBone, &hand);
            FURNITURE::PlaceAtOwnerBone(object, hand, VEC3{}, VEC3{});
        }
        const VEC3 me = CHAR_position(c);
        const VEC3 target = actTargetPosition(brain);
        FURNITURE::Launch(object, NPC_throwVelocity(target.x - me.x, target.y - me.y), VEC3{11.0f, 14.0f, 18.0f});
        PROJECTILE::Attach(object, typeId, 0);
    }
    if (--thrown->count <= 0) {
        inventory.RemoveWeapon(typeId);
        c->characterFlags &= ~CHARACTER_FLAG_EXTRA_THROWABLE;
    }
    if (inventory.current[0] >= 0) inventory.previous[0] = inventory.current[0];
    inventory.current[0] = -1;
}

// --- melee and the charge --------------------------------------------------------------------

float NPC_meleeHitFrame(int32_t animation, float time, const char** sound) {
    struct Row {
        int32_t animation;
        const char* sound;
        float first, second;
    };
    static constexpr Row kRows[] = {{158, GAME_soundName(GAME_SOUND_PUNCH), 9.0f, 26.0f},
                                    {160, GAME_soundName(GAME_SOUND_HEADBUTT), 7.0f, 0.0f},
                                    {161, GAME_soundName(GAME_SOUND_HEADBUTT), 7.0f, 0.0f},
                                    {162, GAME_soundName(GAME_SOUND_HEADBUTT), 7.0f, 23.0f},
                                    {163, GAME_soundName(GAME_SOUND_BULLETHITFLESH3), 6.0f, 17.0f}};
    for (const Row& row : kRows) {
        if (row.animation != animation) continue;
        *sound = row.sound;
        return row.second > 0.0f && time > row.second ? row.second : row.first;
    }
    *sound = nullptr;
    return 0.0f;
}

int NPC_melee(NPC_BRAIN* brain) {
    const NPC_TARGET& t = brain->target;
    if (!NPC_hasCharacterTarget(brain) || t.distanceSquared >= kActMeleeReachSquared || !actPlayerAlive()) return 0;
    CELL_ENTITY* target = actTargetEntity(brain);
    if (target == nullptr) return 0;
    const bool isPlayer = target == GAME_getPlayer1();
    if (!isPlayer && (static_cast<CHARACTER*>(target)->characterFlags & CHARACTER_FLAG_INVULNERABLE) != 0) return 0;
    CHARACTER* c = brain->owner;
    const VEC3 me = CHAR_position(c);
    const VEC3 at = actTargetPosition(brain);
    // The body turns along the bearing to the target, as a character turning towards a point
    // does: the swing goes out at the one it strikes.
    if (c->animation != nullptr) c->animation->orientation[2] = actFolded(CHAR_headingTo(me, at));
    const int32_t animation = CHAR_selectAnim(c, kActMeleeKind);
    // The hit window spans two frames of the clip, which the world's step at up to 90 a second
    // visits several times: each visit landing would take a swing's damage two to six times over,
    // so one blow lands per hit frame of a swing. A swing is over for this only once the clip has
    // gone back before the frame that landed (the next swing has begun) or another clip plays:
    // a clip that counts as finished while its time still lies in the hit window (it blends out
    // before its last frame) would otherwise land the same blow again on the next frame.
    if (c->animation != nullptr &&
        (c->animation->base.idA != animation ||
         (brain->meleeLanded != 0 && ANIM_getTime(c->animation) < static_cast<float>(brain->meleeLanded - 1))))
        brain->meleeLanded = 0;
    actQueue(c, animation, 1, kActBlend);
    if (actPlayerBlocked() || c->animation == nullptr) return 1;
    const float time = ANIM_getTime(c->animation);
    const char* sound = nullptr;
    const float frame = NPC_meleeHitFrame(c->animation->base.idA, time, &sound);
    const int32_t blow = static_cast<int32_t>(frame) + 1;
    // Only the swing's own clip lands it, not the one it blends out of.
    if (c->animation->base.idA != animation || time < frame || time > frame + kActMeleeWindow ||
        brain->meleeLanded == blow)
        return 1;
    brain->meleeLanded = blow;
    char note[48];
    std::snprintf(note, sizeof note, "NPC blow %s", c->name);
    GAME_noteCall(note);
    const float position[3] = {me.x, me.y, me.z};
    if (!isPlayer && NPC_sidesHostile(c->side, static_cast<CHARACTER*>(target)->side)) {
        const NPC_AI_CONSTANTS* ai = NPC_aiConstants();
        const float reach = (c->characterFlags & (CHARACTER_FLAG_MELEE | CHARACTER_FLAG_KNIFE)) != 0 ? ai->meleeReachB
                                                                                                     : ai->meleeReachA;
        CHAR_meleeHit(static_cast<CHARACTER*>(target), me, reach, 1.0f, 0, 0);
        if (sound != nullptr) AUDIO::PlayEffectAt("GLOBAL_EFFECTS", sound, position);
    } else if (isPlayer && actHostileSide(c->side)) {
        if (sound != nullptr) AUDIO::PlayEffectAt("GLOBAL_EFFECTS", sound, position);
        PLAYER::OnDamage(c, kActPlayerPush, NPC_aiConstants()->meleeReachA);
    }
    return 1;
}

namespace {

void actHoldHorizontal(CHARACTER* c, float x, float y) {
    c->positionCopy.x = x;
    c->positionCopy.y = y;
    if (c->animation == nullptr) return;
    if (MATRIX* world = CHARMODEL_world(&c->animation->model)) {
        world->m[3][0] = x;
        world->m[3][1] = y;
    }
}

}  // namespace

int NPC_charge(NPC_BRAIN* brain, NPC_CHARGE* charge, int moving, float dt) {
    CHARACTER* c = brain->owner;
    NPC_chooseTarget(brain);
    const VEC3 me = CHAR_position(c);
    if ((charge->flags & NPC_CHARGE_STORED) == 0) {
        charge->flags |= NPC_CHARGE_STORED;
        charge->stored[0] = me.x, charge->stored[1] = me.y, charge->stored[2] = me.z;
    }
    if (!NPC_hasTarget(brain)) {
        actQueue(c, CHAR_selectAnim(c, kActIdleKind), 1, kActBlend);
        if (moving) charge->mode = 0;
        return 0;
    }
    const VEC3 at = actTargetPosition(brain);
    const float d2 = actDistanceSquared(me, at);
    const float dist = std::sqrt(d2);
    const float heading = actFolded(CHAR_headingTo(me, at));
    if (d2 < kActLookSquared) brain->aiFlags |= NPC_AI_LOOK_TARGET_POINT;
    const float turn = dist < kActNearDistance ? kActTurnSpeed : 360.0f;
    if (charge->mode == 0) {
        charge->speed = std::min(1.0f, charge->speed + kActChargeGrow * dt);
        if (dist >= kActChargeFar) {
            if (!moving) return 0;
            NPC_moveTo(brain, at);
            actQueue(c, CHAR_selectAnim(c, kActWalkKind), 1, kActBlend);
        } else {
            charge->mode = 2;
            charge->stored[0] = me.x, charge->stored[1] = me.y, charge->stored[2] = me.z;
        }
    } else {
        charge->speed = std::max(0.0f, charge->speed - kActChargeGrow * dt);
        if (dist < kActChargeSlow) charge->speed *= 0.5f;
        if (dist > kActChargeFar) {
            charge->mode = 0;
        } else if (dist >= kActChargeStrike) {
            actQueue(c, CHAR_selectAnim(c, kActWalkKind), 1, kActBlend);
        } else {
            actQueue(c, CHAR_selectAnim(c, kActStrikeKind), 1, kActBlend);
            const float facing = c->animation != nullptr ? c->animation->orientation[2] : heading;
            const float angle = TARGET::AngleBetween(facing, heading);
            if (!actPlayerBlocked() && dist < kActChargeLand && (angle < 45.0f || angle > 315.0f) &&
                (brain->target.flags & NPC_TARGET_PLAYER) != 0) {
                PLAYER::OnDamage(c, kActChargeStrength, kActChargeDamage);
            }
        }
        // Close in, the approach and strike clips carry root motion that would walk the NPC
        // through its target: it stays where it closed, on whatever ground it stands.
        if (charge->mode == 2) actHoldHorizontal(c, charge->stored[0], charge->stored[1]);
    }
    if ((charge->flags & NPC_CHARGE_NO_TURN) == 0 && c->animation != nullptr) {
        float& h = c->animation->orientation[2];
        h = actFolded(TARGET::TurnTowards(h, heading, turn, 0));
    }
    return 1;
}

void NPC_freeCharge(NPC_BRAIN* brain) {
    delete brain->charge;
    brain->charge = nullptr;
}

// --- targets --------------------------------------------------------------------------------

int NPC_chooseTarget(NPC_BRAIN* brain) {
    if ((brain->aiFlags & NPC_AI_SCRIPTED_TARGET) != 0) return NPC_hasTarget(brain) ? 1 : 0;
    CHARACTER* c = brain->owner;
    const NPC_PERCEPTION& seen = brain->perception;
    CELL_ENTITY* candidate = nullptr;
    float best = 0.0f;
    if (actHostileSide(c->side) && seen.player1DistanceSquared > 0.1f) {
        candidate = GAME_getPlayer1();
        best = seen.player1DistanceSquared;
    }
    if ((seen.seenBits & NPC_SEES_ENEMY) != 0 && (candidate == nullptr || seen.enemyDistanceSquared < best)) {
        if (CHARACTER* enemy = NPC_findCharacter(seen.enemyNameId)) {
            candidate = enemy;
            best = seen.enemyDistanceSquared;
        }
    }
    if (!NPC_hasTarget(brain) || (brain->target.flags & NPC_TARGET_POINT) != 0)
        brain->aiFlags |= NPC_AI_NO_VISIBLE_TARGET;
    if (candidate == nullptr) return NPC_hasTarget(brain) ? 1 : 0;
    NPCTARGET_setEntity(brain, candidate, best);
    return 1;
}

int NPC_shouldRetarget(NPC_BRAIN* brain, NPC_RETARGET_TIMER* timer, float dt) {
    if (!actHostileSide(brain->owner->side)) return 0;
    if (NPC_hasCharacterTarget(brain) && (brain->target.flags & NPC_TARGET_PLAYER) != 0 &&
        brain->target.age < kActConfirmedAge) {
        return 0;
    }
    const bool sees = (brain->perception.seenBits & kActLookSeenBits) != 0;
    const float d2 = brain->perception.player1DistanceSquared;
    if (sees && d2 < kActRetargetNearSquared) return 1;
    if (d2 >= kActRetargetCloseSquared) {
        if (sees && (brain->owner->characterFlags & CHARACTER_FLAG_EXTRA_THROWABLE) != 0) return 1;
        timer->armed = 0;
        return 0;
    }
    if (timer->armed == 0) {
        timer->armed = 1;
        timer->countdown = kActRetargetDelay;
        return 0;
    }
    timer->countdown -= dt;
    return timer->countdown < 0.0f ? 1 : 0;
}

void NPC_alertOnHit(NPC_BRAIN* brain, const VEC3& from, ENTITY* shooter) {
    if ((brain->aiFlags & NPC_AI_SCRIPTED_TARGET) != 0) return;
    VEC3 me{};
    brain->owner->GetPosition(&me);
    NPCTARGET_setPoint(brain, from, 5, actDistanceSquared(me, from));
    NPC_TARGET& t = brain->target;
    t.secondPosition[0] = from.x, t.secondPosition[1] = from.y, t.secondPosition[2] = from.z;
    t.secondPosition[3] = 1.0f;
    t.flags = 0;
    if (shooter == nullptr) {
        t.flags = NPC_TARGET_PLAYER;
        if (PLAYER* player = GAME_getPlayer1()) t.nameId = player->nameId;
    } else {
        t.nameId = shooter->nameId;
    }
}

void NPC_turnTowards(NPC_BRAIN* brain) {
    NPC_TARGET& t = brain->target;
    t.pitch = 0.0f;
    if (NPC_hasTarget(brain)) {
        const VEC3 me = CHAR_position(brain->owner);
        const VEC3 at = actTargetPosition(brain);
        const float d = std::sqrt(actDistanceSquared(me, at));
        if (d > 0.0f) t.pitch = std::asin(std::clamp((me.z - at.z) / d, -1.0f, 1.0f)) * kActDegrees;
    }
    if (t.pitch < kActPitchMinimum) return;
    CHARACTER* c = brain->owner;
    c->lookAngle = std::min(t.pitch, kActPitchMost);
    c->lookHoldTime = kActLookHold;
    c->lookHoldLength = kActLookHold;
}

// --- speech ---------------------------------------------------------------------------------

namespace {

// How often a talking head reads its voice's level: set by every line an NPC starts.
float g_speechLevelStep = kActSpeechStep;

// The head talks while the brain's voice plays.
void actStartTalking(NPC_BRAIN* brain) {
    g_speechLevelStep = kActSpeechStep;
    brain->speechLevelAt = GAMECLOCK_now();
    CHARANIM* a = brain->owner->animation;
    if (brain->speechVoice >= 0 && a != nullptr && SOUND_isPlaying(brain->speechVoice) != 0) {
        HEAD_setTalking(1, &a->model);
    }
}

}  // namespace

int NPC_speak(NPC_BRAIN* brain, int32_t kind) {
    CHARACTER* c = brain->owner;
    char note[32];
    std::snprintf(note, sizeof note, "NPC_speak %d", static_cast<int>(kind));
    GAME_noteCall(note);
    if ((c->characterFlags & kActQuietCharacter) != 0 || NPC_updateSpeech(brain) != 0) return 0;
    GAMESOUND* line = SPEECH_pickLine(SPEECH_table(), c->nameIdB, kind, 0);
    if (line == nullptr) return 0;
    brain->speechVoice = AUDIO::PlayHandleAtEntityVoice(line, c);
    actStartTalking(brain);
    return 1;
}

int NPC_updateSpeech(NPC_BRAIN* brain) {
    if (brain->speechVoice < 0) return 0;
    if (SOUND_isPlaying(brain->speechVoice) != 0 && actPlayerAlive()) {
        CHARACTER* c = brain->owner;
        VEC3 at{};
        c->GetPosition(&at);
        const float position[3] = {at.x, at.y, at.z};
        SOUND_setPosition(brain->speechVoice, position);
        // The mouth opens on the loud stretches of the line and shuts in its pauses; reading the
        // level at a steady rate keeps it from flickering with every frame's sample.
        CHARANIM* a = c->animation;
        const float now = GAMECLOCK_now();
        if (a != nullptr && a->model.head.talking != 0 && now >= brain->speechLevelAt) {
            a->model.head.soundLevel = SOUND_getVoiceLevel(brain->speechVoice);
            brain->speechLevelAt = now + g_speechLevelStep;
        }
        return 1;
    }
    NPC_stopSpeech(brain);
    return 0;
}

void NPC_say(NPC_BRAIN* brain, int32_t voice) {
    NPC_stopSpeech(brain);
    brain->speechVoice = voice;
    actStartTalking(brain);
}

void NPC_stopSpeech(NPC_BRAIN* brain) {
    if (brain->speechVoice >= 0) SOUND_stopVoice(brain->speechVoice, 0);
    brain->speechVoice = -1;
    CHARANIM* a = brain->owner != nullptr ? brain->owner->animation : nullptr;
    if (a != nullptr) HEAD_setTalking(0, &a->model);
}

// --- the head's look-at ---------------------------------------------------------------------

void NPC_lookAtTarget(NPC_BRAIN* brain) {
    const VEC3 at = actTargetPosition(brain);
    brain->lookAt[0] = at.x, brain->lookAt[1] = at.y, brain->lookAt[2] = at.z;
    CHARANIM* a = brain->owner->animation;
    if (a == nullptr) return;
    a->flags |= kActLookFlags;
    ANIM_setLookTarget(a, at);
}

void NPC_lookAtSubject(NPC_BRAIN* brain) {
    VEC3 at{};
    bool have = false;
    if ((brain->aiFlags & NPC_AI_LOOK_PLAYER_HEAD) != 0) {
        if (PLAYER* player = GAME_getPlayer1()) {
            ANIM_getBoneWorldPos(&player->anim, ANIM_HEAD_BONE, &at);
            have = true;
        }
    } else if (CELL_ENTITY* target = actTargetEntity(brain)) {
        const bool isPlayer = target == GAME_getPlayer1();
        auto* other = static_cast<CHARACTER*>(target);
        if ((brain->aiFlags & NPC_AI_LOOK_TARGET_HEAD) != 0 && !isPlayer) {
            if (!other->Dead() && (other->characterFlags & CHARACTER_FLAG_ACTIVE) != 0 && other->animation != nullptr) {
                ANIM_getBoneWorldPos(other->animation, ANIM_HEAD_BONE, &at);
                have = true;
            }
        } else if ((brain->aiFlags & NPC_AI_LOOK_TARGET) != 0) {
            target->GetPosition(&at);
            have = true;
        }
    }
    if (!have) return;
    brain->lookAt[0] = at.x, brain->lookAt[1] = at.y, brain->lookAt[2] = at.z;
    CHARANIM* a = brain->owner->animation;
    if (a == nullptr) return;
    a->flags |= kActLookFlags;
    ANIM_setLookTarget(a, at);
}
