/*
 * Drives an NPC through three states: attacking from cover, defending a place or a cover, and
 * shooting while seated on a carrier. Attack and defend are mode machines: Update refreshes the
 * held cover, stops while an animation or weapon priming has to finish, renews the target, then
 * runs the step of the current mode, which may pick the next one through SetMode. Both share the
 * cover point, the shot counter and the refused-route timer, and both fire through ShotTest, whose
 * request to prime is carried out by ReadyWeapon on a later Update. A cover point is claimed by
 * stamping its last-use time, so a state has to keep stamping it while it stays and let it go
 * through Release. The NPCCOVER helpers hold the geometry and pose arithmetic, and the mounted gun
 * is one mode of the attack state.
 */
#include "game/npc/npc_combat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/text/name_hash.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_model.h"
#include "game/characters/character.h"
#include "game/common/target.h"
#include "game/core/call_trace.h"
#include "game/entities/entity_flags.h"
#include "game/entities/entity_manager.h"
#include "game/furniture/furniture.h"
#include "game/nav/game_clock.h"
#include "game/nav/navigation.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_route.h"
#include "game/npc/npc_state_kinds.h"
#include "game/npc/npc_state_records.h"
#include "game/player/player.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

constexpr float kCombatBlend = 0.1333333f;
constexpr float kCombatKeepBlend = 0.4f;
constexpr int32_t kCombatIdleKind = 0;
constexpr int32_t kCombatWalkKind = 1;
constexpr int32_t kCombatRunKind = 2;
constexpr int32_t kCombatPopOutKind = 5;
constexpr int32_t kCombatStanceKind = 16;
constexpr int32_t kCombatFireKind = 17;
constexpr int32_t kCombatReadyKind = 20;
// Either of these flags2 bits makes mode 1 charge the target directly instead of looking for
// cover.
constexpr uint32_t kCombatAlerted = 0x3;
// While this flag is set, the attack and defend Updates return before their mode step, so a
// started animation is not cut short by the next decision.
constexpr uint32_t kCombatBusy = NPC_AI_WAIT_ANIMATION;
constexpr uint32_t kCombatHold = NPC_AI_SCRIPTED_TARGET << 1;  // 16384
constexpr uint32_t kCombatInCover = CHARACTER_FLAG2_STANCE_SET;
constexpr uint32_t kCombatSeekFlags = 0x80;
// Seconds since the target was last known after which an NPC at cover treats it as lost and ducks.
constexpr float kCombatTargetLost = 3.0f;
constexpr float kCombatDuckOut = 3.0f;
// Fraction of the half width beyond which a picked offset is moved out to the very end of the
// cover.
constexpr float kCombatSnap = 0.8f;
constexpr float kCombatLeanEdge = 0.9f;
// A newly picked offset replaces the old one only when it lies more than this far away, which
// keeps the NPC from shuffling along its cover in tiny steps.
constexpr float kCombatOffsetChange = 0.5f;
constexpr float kCombatTurnRate = 100.0f;
// Release backdates the last-use stamp by this many seconds, so the point no longer reads as held
// just now.
constexpr float kCombatReleaseAge = 1.0f;
// After a route to cover is refused the NPC fights from where it stands this long before it
// looks for cover again: choosing the point at once, it would go back and forth between finding
// the point and being refused it every frame, and never fire.
constexpr float kCombatRouteRetry = 1.0f;
// A guard standing at a fixed position gives up its guard stance after this long.
constexpr float kCombatGuardHold = 3.0f;
// A defender ducked in cover comes out on its own after this long.
constexpr float kCombatDefendWait = 4.0f;
// A point-only target farther than 20 units.
constexpr float kCombatFarPoint = 400.0f;
// A mounted gun turns at most this far either side of its rest.
constexpr float kCombatGunRange = 135.0f;
// How far the gun's barrel swings either side of its rest while it is manned.
constexpr float kCombatGunSwing = 45.0f;
constexpr float kCombatDegreesToRadians = 0.017453292f;
// The gunner's body at a mounted gun, and how often it looks for its target again.
constexpr int32_t kCombatGunnerAnimation = 319;
constexpr uint32_t kCombatGunnerRequest = 129;
constexpr float kCombatGunnerBlend = 0.1333333f;
constexpr float kCombatGunnerReaim = 0.3f;
constexpr uint32_t kCombatGunnerSees = NPC_SEES_PLAYER | NPC_SEES_ENEMY | NPC_SEES_CORPSE;
// A gunner told to wait between bursts waits 20 hundredths of a second times the delay factor,
// which this game leaves at 1.
constexpr float kCombatGunnerBurstWait = 20.0f * 0.01f;
constexpr float kCombatShotDelayFactor = 1.0f;
// Below this horizontal length the carrier's axis is taken as vertical and no yaw is read from it.
constexpr float kCombatSmall = 1.1920929e-07f;
constexpr int32_t kCombatAttachAnimation = 413;
constexpr uint32_t kCombatAttachFlag = 512;
constexpr float kCombatAttachQuiet = 3.0f;
constexpr float kCombatSeatHeight = 0.8f;

float combatRandom() {
    return RAND_nextUnit();
}

NAV_POSITION combatNav(const VEC3& v) {
    return NAV_POSITION{v.x, v.y, v.z, 0.0f};
}

VEC3 combatTarget(const NPC_BRAIN* brain) {
    return VEC3{brain->target.position[0], brain->target.position[1], brain->target.position[2]};
}

// Brings a heading into one positive turn. fmod keeps the sign of its input, so negative results
// need the extra turn: -30 becomes 330, and 725 becomes 5.
float combatFolded(float degrees) {
    degrees = std::fmod(degrees, 360.0f);
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

// The heading a mounted gun at the NPC takes to bear on its target: the bearing from the NPC to
// the target, the sense its barrel's rest is read in.
float combatGunHeading(const CHARACTER* c, const NPC_BRAIN* brain) {
    return combatFolded(CHAR_headingTo(CHAR_position(c), combatTarget(brain)));
}

// The way a mounted gun's barrel points at rest: along its matrix's first row, as the player's
// mount reads it, so that the gun a gunner turns onto a bearing is drawn pointing along it.
float combatGunRest(const float* m) {
    // Without a matrix, or when its first row gives no heading, the rest falls back to 0 so that
    // callers can always subtract it.
    if (m == nullptr) return 0.0f;
    const float heading = TARGET::HeadingFromVector(m[0], m[1]);
    return heading == HEADING_NONE ? 0.0f : combatFolded(heading);
}

// Starts the animation the character has for this kind, but leaves it alone while that same
// animation is still running. Callers can therefore ask every Update without restarting it from
// its first frame; once it has finished, the same request starts it again.
void combatPlay(CHARACTER* c, int32_t kind) {
    const int32_t animation = CHAR_selectAnim(c, kind);
    if (c->animation != nullptr && c->animation->base.idA == animation && ANIM_isFinished(c->animation) == 0) return;
    NPCSTATE_play(c, animation);
}

void combatKeep(CHARACTER* c, int32_t kind) {
    NPCSTATE_playOnce(c, CHAR_selectAnim(c, kind), kCombatKeepBlend);
}

// The heading an NPC at a cover point faces: a cover's heading runs from the threat across the
// point (the sense its protected range takes), and the NPC behind it looks back along it, at the
// threat.
float combatCoverFacing(const NAVCOVER* cover) {
    return combatFolded(cover->angle + 180.0f);
}

// Turns the character at once, without a turn rate, by writing its heading. Does nothing for a
// character without animation data, since the heading is stored there.
void combatFace(CHARACTER* c, const VEC3& at) {
    if (c->animation == nullptr) return;
    const VEC3 me = CHAR_position(c);
    c->animation->orientation[2] = combatFolded(CHAR_headingTo(me, at));
}

void combatNoteMode(CHARACTER* c, const char* kind, int32_t mode) {
    char note[64];
    std::snprintf(note, sizeof note, "NPC %s %s mode %d", c->name, kind, static_cast<int>(mode));
    GAME_noteCall(note);
}

uint32_t combatOwnGroup(const CHARACTER* c) {
    return c->group.group != nullptr ? c->group.group->key : 0;
}

// The heading of the target seen from the cover point: whether the cover protects against it.
bool combatProtects(const NAVNODE* node, const NPC_BRAIN* brain) {
    if (node == nullptr || node->cover == nullptr) return false;
    if (!NPC_hasTarget(brain)) return true;
    const float heading = NAV_headingFrom(combatNav(combatTarget(brain)), node->position);
    return heading < 0.0f || NAVCOVER::WindowPasses(node->cover, heading);
}

// The character's look-at hook has a look target with some weight.
bool combatLooking(const CHARACTER* c) {
    const CHARANIM* a = c->animation;
    return a != nullptr && a->lookWeight != 0.0f && (a->flags & CHARANIM_LOOK_TARGET) != 0;
}

// The brain's direct-attack record starts afresh; a locked fighter keeps its heading while it
// charges.
void combatStartCharge(NPC_BRAIN* brain, bool locked) {
    if (brain->charge == nullptr) brain->charge = new (std::nothrow) NPC_CHARGE{};
    if (brain->charge == nullptr) return;
    *brain->charge = NPC_CHARGE{};
    if (locked) brain->charge->flags |= NPC_CHARGE_NO_TURN;
}

// Line 12 when cover is given up for lack of a target: only with company and after the NPC saw
// player1 or an enemy.
void combatSayCoverLost(NPC_BRAIN* brain) {
    if (brain->livingGroupMembers >= 2 && (brain->perception.seenBits & (NPC_SEES_PLAYER | NPC_SEES_ENEMY)) != 0) {
        NPC_speak(brain, NPC_LINE_COVER_LOST);
    }
}

// The model matrix of what a rider rides: a character's model or a piece of furniture's render
// instance; null for anything else.
const MATRIX* combatRiddenMatrix(ENTITY* ridden) {
    if (auto* character = dynamic_cast<CHARACTER*>(ridden); character != nullptr && character->animation != nullptr) {
        return CHARMODEL_world(&character->animation->model);
    }
    if (auto* piece = dynamic_cast<FURNITURE*>(ridden)) return FURNITURE_renderMatrix(piece);
    return nullptr;
}

// Choosing a target happens only when the timer allows it, but the angles are renewed on every
// call while there is a target, because both the NPC and its target may have moved since.
void combatRefreshTarget(NPC_BRAIN* brain, NPC_RETARGET_TIMER* timer, float dt) {
    if (NPC_shouldRetarget(brain, timer, dt) != 0) NPC_chooseTarget(brain);
    if (NPC_hasTarget(brain)) NPCTARGET_refreshAngles(brain);
}

}  // namespace

// --- cover helpers --------------------------------------------------------------------------

float NPCCOVER_pickOffset(float width, bool low, float old, float r) {
    const float half = width * 0.5f;
    float v = -half + r * width;
    if (v > kCombatSnap * half) v = half;
    if (v < -kCombatSnap * half) v = -half;
    if (!low) v = v < 0.0f ? -half : half;
    return std::fabs(v - old) > kCombatOffsetChange ? v : old;
}

// Turns the cover's flags into the stance code stored by NPCCOVER_setPose. A cover that can be
// fired over needs no lean and gives 0. Kneeling sides win over standing ones, and leanSide
// matters only when both sides of the same kind are open: kneel left and right give 5 when it is
// true and 9 when it is false. With no side open the code is 0 as well.
uint32_t NPCCOVER_poseCode(uint32_t coverFlags, bool leanSide) {
    if ((coverFlags & NAVCOVER_OVER) != 0) return 0;
    const auto pair = [&](uint32_t a, uint32_t b, uint32_t codeA, uint32_t codeB) -> uint32_t {
        if ((coverFlags & a) != 0 && (coverFlags & b) != 0) return leanSide ? codeA : codeB;
        if ((coverFlags & a) != 0) return codeA;
        if ((coverFlags & b) != 0) return codeB;
        return 0xFFFFFFFFu;
    };
    const uint32_t kneel = pair(NAVCOVER_KNEEL_LEFT, NAVCOVER_KNEEL_RIGHT, 5, 9);
    if (kneel != 0xFFFFFFFFu) return kneel;
    const uint32_t stand = pair(NAVCOVER_STAND_LEFT, NAVCOVER_STAND_RIGHT, 6, 10);
    return stand != 0xFFFFFFFFu ? stand : 0;
}

// Replaces the whole stance field, so no bits of an earlier pose are left, and marks the character
// as in cover. Only the low four bits of the code are used: code 9 is stored as 0x9000.
void NPCCOVER_setPose(CHARACTER* character, uint32_t code) {
    character->flags2 = (character->flags2 & ~CHARACTER_FLAG2_STANCE_MASK) | kCombatInCover | ((code & 0xF) << 12);
}

void NPCCOVER_clearPose(CHARACTER* character) {
    character->flags2 &= ~(CHARACTER_FLAG2_STANCE_MASK | kCombatInCover);
}

// Folds the difference of two headings to -180..180 before testing it, so it may be passed
// unfolded. Headings 350 and 20 differ by 330, which folds to -30 and is in range; a difference of
// 200 folds to -160 and is not.
bool NPCCOVER_gunInRange(float relativeYaw) {
    float v = std::fmod(relativeYaw, 360.0f);
    if (v > 180.0f) v -= 360.0f;
    if (v < -180.0f) v += 360.0f;
    return v >= -kCombatGunRange && v <= kCombatGunRange;
}

// Writes the barrel's matrix and returns the angle it really took. The turn is always built from
// the cached rest matrix and not from the last drawn one, so it does not add up from frame to
// frame. A relative yaw of 60 is held at 45, and the caller recognises the end of the swing by
// that value.
float NPCCOVER_aimMountedGun(const float cached[16], float relativeYaw, MATRIX* model) {
    float v = std::fmod(relativeYaw, 360.0f);
    if (v > 180.0f) v -= 360.0f;
    if (v < -180.0f) v += 360.0f;
    const float held = std::clamp(v, -kCombatGunSwing, kCombatGunSwing);
    MATRIX base{};
    std::memcpy(&base.m[0][0], cached, sizeof base.m);
    // The sign is turned round because a model of heading h carries a turn of -h about its
    // vertical.
    MAT_rotateZ(&base, -held * kCombatDegreesToRadians, model);
    return held;
}

// Spreads the swing over the animation's frames: -45 gives frame 0, 0 the middle and 45 the last.
// With 31 frames a yaw of 0 gives 45 / 90 * 30 = 15. The frame count less one keeps the result on
// an existing frame.
float NPCCOVER_gunnerFrame(float relativeYaw, float frames) {
    const float held = std::clamp(relativeYaw, -kCombatGunSwing, kCombatGunSwing);
    return (held + kCombatGunSwing) / (2.0f * kCombatGunSwing) * (frames - 1.0f);
}

// Uses the gunner animation as a table of poses: its speed is set to zero and its time follows the
// angle of the barrel. The heldYaw has to be the clamped angle from NPCCOVER_aimMountedGun, so
// that body and gun agree.
void NPCCOVER_holdGunnerPose(CHARACTER* character, float heldYaw) {
    CHARANIM* a = character->animation;
    if (a == nullptr) return;
    ANIMSLOT& slot = a->base;
    // Looks at the newest entry of the request ring, the one just before the write index; adding
    // the ring size first keeps the index from going negative when write is 0. Without this test a
    // new request would be queued on each Update until the first one had started.
    const bool queued =
        slot.queue.read != slot.queue.write &&
        slot.queue.entries[(slot.queue.write + ANIM_REQUEST_RING_SIZE - 1) % ANIM_REQUEST_RING_SIZE].id ==
            kCombatGunnerAnimation;
    if (slot.idA != kCombatGunnerAnimation && !queued) {
        ANIM_queueRequest(&slot.queue, kCombatGunnerAnimation, kCombatGunnerRequest, 0.0f, kCombatGunnerBlend, 0.0f,
                          1.0f, 0.0f);
    }
    // Until the request has started the slot plays the old animation, which is left running.
    if (slot.idA == kCombatGunnerAnimation) {
        ANIM_setSpeed(a, 0.0f);
        ANIM_setTime(a, NPCCOVER_gunnerFrame(heldYaw, ANIMDB_getAnimLength(kCombatGunnerAnimation)));
    }
    a->flags |= CHARANIM_FORCE_ROOT_MOTION;
}

// Builds the rider's matrix from the carrier's, so the tilt carries over, while the yaw taken from
// the first column cancels the carrier's own turn and leaves the rider at the given heading. The
// carrier's translation is replaced by the seat at the end, after the rotation has been written.
void NPCATTACH_riderMatrix(const MATRIX& ridden, float heading, const VEC3& seat, MATRIX* out) {
    const float across = std::sqrt(ridden.m[0][0] * ridden.m[0][0] + ridden.m[1][0] * ridden.m[1][0]);
    const float yaw = across > kCombatSmall ? std::atan2(ridden.m[1][0], ridden.m[0][0]) : 0.0f;
    // A model of heading h carries the turn -h about its vertical (the characters' own facing).
    MAT_rotateZ(&ridden, yaw - heading * kCombatDegreesToRadians, out);
    out->m[3][0] = seat.x;
    out->m[3][1] = seat.y;
    out->m[3][2] = seat.z;
}

// Puts the mounted gun into the NPC's hand and returns 1 when he has it. A gun already in the
// inventory only gets ammunition, which is the case on manning it a second time. Otherwise it
// needs an empty slot; with none free, or when adding fails, it returns 0 before anything in his
// hands has changed.
int NPCCOVER_takeMountedGun(CHARACTER* character) {
    const uint32_t m60 = NAMEHASH_fromString("M60");
    INVENTORY& inventory = character->inventory;
    if (inventory.GetWeapon(m60) == nullptr) {
        int32_t empty = -1;
        for (int32_t i = 0; i < INVENTORY_SLOTS && empty < 0; ++i) {
            if (inventory.weapons[i] == nullptr) empty = i;
        }
        if (empty < 0) return 0;
        if (inventory.AddWeapon(empty, m60, 1, 0, nullptr) == 0) return 0;
    } else {
        inventory.GiveAmmo(m60, 1);
    }
    // The gunner's hands are on the gun: nothing of his own is drawn while he mans it.
    inventory.Holster(0);
    inventory.Holster(1);
    // Selecting comes after both hands are emptied, and the owner is set after that, because the
    // hand model read on the next line is the one the selection put there.
    inventory.Select(0, m60);
    if (FURNITURE* held = inventory.handModels[0]) FURNITURE::SetOwner(held, character, 0);
    inventory.SetInfiniteAmmo(1);
    return inventory.GetWeapon(m60) != nullptr ? 1 : 0;
}

// Undoes the grip but does not take the gun out of the inventory. When the first slot is empty or
// holds the gun itself, the NPC is left with empty hands and the function stops there.
void NPCCOVER_leaveMountedGun(CHARACTER* character) {
    INVENTORY& inventory = character->inventory;
    inventory.Holster(0);
    inventory.Holster(1);
    // He walks off with his own weapon; a gun that sits in his first slot stays at its mount.
    const WeaponInstance* first = inventory.GetSlot(0);
    if (first == nullptr || first->type == nullptr || first->type->id == NAMEHASH_fromString("M60")) return;
    inventory.SelectSlot(0, 0);
    if (FURNITURE* held = inventory.handModels[0]) FURNITURE::SetOwner(held, character, 0);
    inventory.SetInfiniteAmmo(1);
}

NPC_STATE* NPCSTATE_createAttack(CHARACTER* owner) {
    return new (std::nothrow) NpcAttackState(owner);
}

NPC_STATE* NPCSTATE_createDefend(CHARACTER* owner) {
    return new (std::nothrow) NpcDefendState(owner);
}

NPC_STATE* NPCSTATE_createAttach(CHARACTER* owner) {
    return new (std::nothrow) NpcAttachState(owner);
}

// --- shared by attack and defend --------------------------------------------------------------

void NpcCombatState::SetMode(int32_t newMode) {
    previousMode = mode;
    mode = newMode;
    timeInMode = combatRandom() * 0.5f;
    flags |= changedBit;
    shots = 0;
    NPCNAV_clear(&owner->brain.route);
    combatNoteMode(owner, kind, newMode);
}

// Sets what both states share before Enter reads its record. Mode 1 is written directly and not
// through SetMode, so it has no first step and no random start time. The flags are cleared here,
// so Enter must add its own after this call.
void NpcCombatState::Begin() {
    owner->flags2 |= kCombatSeekFlags;
    mode = 1;
    previousMode = 0;
    group = combatOwnGroup(owner);
    flags = 0;
    cover = nullptr;
    aimTimer = 0.0f;
    timeInMode = 0.0f;
    retarget = NPC_RETARGET_TIMER{};
    routeRefused = false;
    combatNoteMode(owner, kind, mode);
}

// Starts the pause during which neither state looks for cover. Callers use it together with a
// change to a mode that can fight without cover.
void NpcCombatState::RefuseRoute() {
    routeRefused = true;
    routeRefusedAt = GAMECLOCK_now();
}

bool NpcCombatState::RouteRefusedLately() const {
    return routeRefused && GAMECLOCK_now() - routeRefusedAt < kCombatRouteRetry;
}

// Claims the point by stamping it with the current time. The stamp goes stale by itself, so each
// Update renews it for as long as the state keeps the cover.
void NpcCombatState::Hold(NAVNODE* node) {
    cover = node;
    if (node != nullptr && node->cover != nullptr) node->cover->lastUse = GAMECLOCK_now();
}

// Backdates the stamp instead of waiting for it to grow old, and forgets the point. Calling it
// with no cover is harmless, which lets the searching modes call it on every Update.
void NpcCombatState::Release() {
    if (cover != nullptr && cover->cover != nullptr) cover->cover->lastUse = GAMECLOCK_now() - kCombatReleaseAge;
    cover = nullptr;
}

void NpcCombatState::Exit() {
    Release();
    NPCCOVER_clearPose(owner);
}

// Carries out the priming that ShotTest asked for. It returns true when it started the ready
// animation, and the caller must then end its Update: the busy flag set here keeps the following
// ones from moving on until it is cleared.
bool NpcCombatState::ReadyWeapon() {
    if ((flags & readyBit) == 0) return false;
    NPC_BRAIN* brain = &owner->brain;
    NPC_primeWeapon(brain);
    combatPlay(owner, kCombatReadyKind);
    flags &= ~readyBit;
    brain->aiFlags = (brain->aiFlags & ~NPC_AI_THROW_PENDING) | kCombatBusy;
    return true;
}

// Fires at most one shot, and only at a character; a bare point is refused before the shot routine
// is asked. A weapon that needs priming only sets the ready bit. The shot counter goes up just
// when a shot was fired, and the bursts and StandAndFire depend on that.
void NpcCombatState::ShotTest() {
    NPC_BRAIN* brain = &owner->brain;
    if (!NPC_hasTarget(brain) || (brain->target.flags & NPC_TARGET_POINT) != 0) return;
    const int answer = NPC_tryShoot(brain);
    if (answer == NPC_SHOT_PRIME) {
        flags |= readyBit;
    } else if (answer == NPC_SHOT_FIRE && (flags & readyBit) == 0 && (brain->aiFlags & kCombatHold) == 0) {
        NPC_fireAt(brain);
        ++shots;
    }
}

// --- state_attack ---------------------------------------------------------------------------

void NpcAttackState::Enter(const void* parameter) {
    Begin();
    gun = nullptr;
    gunRefused = false;
    if (parameter != nullptr) {
        const NPC_COMBAT_RECORD record = NPC_readRecord<NPC_COMBAT_RECORD>(parameter);
        // This assignment replaces all flags, so it has to come before SetMode and before the lean
        // side is drawn below, or their bits would be lost.
        flags = record.flags & NPC_ATTACK_LOCK;
        if (record.group != 0) group = record.group;
        if (record.preanim >= 0) {
            NPCSTATE_play(owner, record.preanim);
            owner->brain.aiFlags = (owner->brain.aiFlags & ~NPC_AI_THROW_PENDING) | kCombatBusy;
        }
        if (record.target != 0) {
            if (NAVNODE* node = NAVNODE::FindInGroup(group, record.target)) {
                Hold(node);
                SetMode(3);
            }
        }
    }
    // Draws the first side to lean to, so that NPCs at covers open on both sides do not all start
    // on the same one.
    if ((RAND_next() & 1) != 0) flags |= NPC_ATTACK_LEAN;
}

bool NpcAttackState::Protects() const {
    return combatProtects(cover, &owner->brain);
}

// Claims the nearest cover against the current target. It fails without a target, as there is
// nothing to be covered from, and during the pause after a refused route.
bool NpcAttackState::SeekCover() {
    NPC_BRAIN* brain = &owner->brain;
    if (!NPC_hasTarget(brain) || RouteRefusedLately()) return false;
    NAVNODE* node = NAVCOVER::FindNearest(group, combatNav(CHAR_position(owner)), combatNav(combatTarget(brain)));
    if (node == nullptr) return false;
    Hold(node);
    return true;
}

// Gives up the present place when the NPC has had a look target and the group has a free cover. It
// returns true after changing the mode, and the caller must then leave its step.
bool NpcAttackState::LeaveForFreeCover() {
    if ((flags & NPC_ATTACK_LOOK_SEEN) == 0 || !NAVCOVER::FindFree(group)) return false;
    NPCCOVER_clearPose(owner);
    if (owner->brain.livingGroupMembers >= 2) NPC_speak(&owner->brain, NPC_LINE_COVER_MOVE);
    SetMode(2);
    return true;
}

// Ends the ducking of mode 6. When nothing forced him out, an NPC at a narrow cover swaps his lean
// side, so he shows up at the other end from last time. A forced return keeps the side, and a wide
// cover sets its pose from the offset in mode 5.
void NpcAttackState::ComeOut(bool forced) {
    combatPlay(owner, kCombatPopOutKind);
    const bool wide = (flags & NPC_ATTACK_WIDE) != 0;
    if (!forced && !wide) {
        flags ^= NPC_ATTACK_LEAN;
        if (cover != nullptr && cover->cover != nullptr) {
            NPCCOVER_setPose(owner, NPCCOVER_poseCode(cover->cover->flags, (flags & NPC_ATTACK_LEAN) != 0));
        }
    }
    SetMode(wide ? 5 : 4);
}

void NpcAttackState::StandAndFire() {
    // ShotTest returns nothing, so a changed counter is the sign that a shot went off and the
    // stance animation should start anew.
    const int32_t before = shots;
    ShotTest();
    if (shots != before) {
        combatPlay(owner, kCombatStanceKind);
    } else if ((flags & NPC_ATTACK_READY_WEAPON) != 0) {
        combatPlay(owner, kCombatReadyKind);
    } else {
        combatKeep(owner, kCombatStanceKind);
    }
}

// Decides what an NPC behind cover does next and returns true when he has acted, so that the
// caller does not also try to leave for another cover. The order matters: a lost target comes
// first, then a cover that no longer protects, then reasons not to fire, then throwing, and
// shooting last.
bool NpcAttackState::AtCover(bool hasTarget, bool pointOnly) {
    NPC_BRAIN* brain = &owner->brain;
    if (!hasTarget || brain->target.age > kCombatTargetLost) {
        // A target can be absent while its age is still within the limit; the NPC then keeps his
        // place and changes nothing.
        if (brain->target.age <= kCombatTargetLost) return false;
        combatKeep(owner, kCombatRunKind);
        combatSayCoverLost(brain);
        SetMode(6);
        return true;
    }
    if (!Protects()) {
        NPCCOVER_clearPose(owner);
        SetMode(2);
        return true;
    }
    if (pointOnly || (brain->aiFlags & kCombatHold) != 0) {
        // Only a point to fire at, or told to hold fire: duck, or look for other cover at once.
        if (pointOnly && mode == 4 && (owner->characterFlags & CHARACTER_FLAG_RECORD_8000) != 0) {
            SetMode(2);
            return true;
        }
        if (mode == 5 || timeInMode > 2.0f) {
            combatKeep(owner, kCombatRunKind);
            SetMode(6);
            return true;
        }
        return false;
    }
    if (NPC_canThrow(brain) != 0) {
        NPC_playAnimKind21(brain);
        return true;
    }
    // The answer only decides whether to pop out. The shots themselves are fired in mode 7 through
    // ShotTest.
    if (NPC_tryShoot(brain) == NPC_SHOT_FIRE) {
        combatPlay(owner, kCombatPopOutKind);
        NPC_speak(brain, NPC_LINE_POP_OUT);
        SetMode(7);
        return true;
    }
    return false;
}

void NpcAttackState::Update(float dt, const void*) {
    NPC_BRAIN* brain = &owner->brain;
    // Renewed before the busy test, so the claim on the cover does not run out during a long
    // animation.
    if (cover != nullptr && cover->cover != nullptr) cover->cover->lastUse = GAMECLOCK_now();
    // FRESH is cleared at the end of a full Update, while SEEN stays on after it. An Update that
    // returns early does not reach that end, so a look noticed during an animation still counts as
    // fresh afterwards.
    if (combatLooking(owner)) flags |= NPC_ATTACK_LOOK_FRESH | NPC_ATTACK_LOOK_SEEN;
    if ((brain->aiFlags & kCombatBusy) != 0 || ReadyWeapon()) return;
    timeInMode += dt;
    aimTimer += dt;
    combatRefreshTarget(brain, &retarget, dt);
    // True only on the first full Update of a mode. The bit is cleared before the switch, so that
    // a SetMode inside it marks the following Update and not this one.
    const bool first = (flags & NPC_ATTACK_MODE_CHANGED) != 0;
    flags &= ~NPC_ATTACK_MODE_CHANGED;
    const bool hasTarget = NPC_hasTarget(brain);
    const bool pointOnly = hasTarget && (brain->target.flags & NPC_TARGET_POINT) != 0;
    switch (mode) {
        case 1:
            if ((owner->flags2 & kCombatAlerted) == 0) {
                SetMode(2);
            } else {
                combatStartCharge(brain, (flags & NPC_ATTACK_LOCK) != 0);
                SetMode(12);
            }
            break;
        case 2:
            // Dropping the old point before the search makes it available again, also to this NPC.
            // SeekCover claims the new one at once.
            Release();
            owner->flags2 &= ~CHARACTER_FLAG2_RUNNING;
            if (SeekCover()) {
                SetMode(3);
            } else if (hasTarget) {
                if (pointOnly) {
                    combatFace(owner, combatTarget(brain));
                } else if (NPCNAV_findApproach(&brain->route, owner, group) == 1) {
                    combatFace(owner, combatTarget(brain));
                    combatKeep(owner, kCombatStanceKind);
                    ShotTest();
                    if ((flags & NPC_ATTACK_READY_WEAPON) != 0) combatPlay(owner, kCombatReadyKind);
                } else {
                    ShotTest();
                }
            } else {
                NPCNAV_clear(&brain->route);
                combatKeep(owner, kCombatIdleKind);
            }
            break;
        case 3: {
            if (NPC_melee(brain) != 0) break;
            if (cover == nullptr) {
                SetMode(2);
                break;
            }
            // The route answers 0 while he is on his way, 1 on arrival and anything else when it
            // is refused. He may shoot while walking, and gives the point up halfway if the target
            // has moved to where it no longer protects.
            const int answer =
                NPCNAV_goToNode(&brain->route, owner, cover, (flags & NPC_ATTACK_RUN) != 0 ? 0 : 1, group);
            if (answer == 0) {
                ShotTest();
                if (!Protects()) {
                    combatKeep(owner, kCombatRunKind);
                    SetMode(2);
                }
            } else if (answer == 1) {
                // Arrival starts a new stay, so all flags outside this mask are dropped. It has to
                // run before WIDE is set and before SetMode, whose changed bit would be lost
                // otherwise.
                flags &= 15 | NPC_ATTACK_LOCK | NPC_ATTACK_LEAN;
                const uint32_t coverFlags = cover->cover != nullptr ? cover->cover->flags : 0;
                if ((coverFlags & NAVCOVER_STAND) != 0) {
                    SetMode((coverFlags & NAVCOVER_FIXED_GUN) != 0 ? 11 : 8);
                } else {
                    NPCCOVER_setPose(owner, NPCCOVER_poseCode(coverFlags, (flags & NPC_ATTACK_LEAN) != 0));
                    if (cover->cover != nullptr && cover->cover->width > 0.0f) {
                        offset = 0.0f;
                        flags |= NPC_ATTACK_WIDE;
                        SetMode(5);
                    } else {
                        SetMode(4);
                    }
                }
            } else {
                // The pause is started before returning to mode 2, because that mode would
                // otherwise choose the same point again on the next Update.
                RefuseRoute();
                SetMode(2);
            }
            break;
        }
        case 4:
        case 5: {
            // Puts him exactly on the point, since the route may end a little beside it. His own
            // height is kept, so he stays on the ground he stands on.
            if (first && cover != nullptr && mode == 4) {
                const VEC3 me = CHAR_position(owner);
                CHAR_setPosition(owner, cover->position.x, cover->position.y, me.z);
                if (owner->animation != nullptr && cover->cover != nullptr)
                    owner->animation->orientation[2] = combatCoverFacing(cover->cover);
                combatPlay(owner, (flags & NPC_ATTACK_READY_WEAPON) != 0 ? kCombatReadyKind : kCombatStanceKind);
            }
            if (mode == 5 && cover != nullptr && cover->cover != nullptr) {
                const float w = cover->cover->width;
                const bool low = (cover->cover->flags & NAVCOVER_OVER) != 0;
                // At a high cover the offset of 0 means that no end has been chosen yet. Once the
                // target has not been known for over a second, a new spot may be drawn on each
                // Update, though small changes are ignored.
                if ((offset == 0.0f && !low) || brain->target.age > 1.0f) {
                    offset = NPCCOVER_pickOffset(w, low, offset, combatRandom());
                }
                // The width runs at right angles to the cover's heading. With angle 0 the side is
                // 90 degrees, and an offset of 1 moves the spot by +1 in x; with angle 90 the side
                // is 180 degrees and the same offset moves it by +1 in y.
                const float side = (cover->cover->angle + 90.0f) * 0.017453292f;
                const VEC3 spot{cover->position.x + std::sin(side) * offset,
                                cover->position.y - std::cos(side) * offset, cover->position.z};
                if (NPC_moveTo(brain, spot) == 1) {
                    uint32_t code = 0;
                    // Only within the outer tenth of the half width does he lean round the end:
                    // with width 2 that is beyond 0.9 either way. Elsewhere the code stays 0. The
                    // pose is set on arrival, not while he is still moving.
                    if (offset > kCombatLeanEdge * w * 0.5f || offset < -kCombatLeanEdge * w * 0.5f) {
                        code = NPCCOVER_poseCode(cover->cover->flags, offset > 0.0f);
                    }
                    NPCCOVER_setPose(owner, code);
                }
            }
            if (AtCover(hasTarget, pointOnly)) break;
            LeaveForFreeCover();
            break;
        }
        case 6: {
            if (first) break;
            // A player counts as an enemy in sight only for an NPC on a gang side.
            const bool sees = (brain->perception.seenBits & NPC_SEES_ENEMY) != 0 ||
                              (CHARACTER::IsGangSide(owner) && (brain->perception.seenBits & NPC_SEES_PLAYER) != 0);
            if (sees && timeInMode > 0.5f) {
                ComeOut(true);
                break;
            }
            if (!sees && hasTarget && (timeInMode > 0.25f || (flags & NPC_ATTACK_LOOK_FRESH) != 0)) {
                // The held point was refreshed this frame, so the search finds another one; going
                // to 2 lets the held one go while its last frame's hold keeps it from being taken
                // again, and the NPC runs to the new point.
                NAVNODE* node =
                    NAVCOVER::FindNearest(group, combatNav(CHAR_position(owner)), combatNav(combatTarget(brain)));
                if (node != nullptr) {
                    if ((flags & NPC_ATTACK_WIDE) == 0 && cover != nullptr) {
                        const VEC3 me = CHAR_position(owner);
                        CHAR_setPosition(owner, cover->position.x, cover->position.y, me.z);
                    }
                    cover = node;
                    SetMode(2);
                    break;
                }
            }
            // With no target a fresh look brings him out early; otherwise the time limit does, so
            // he never stays down for good.
            if ((!hasTarget && (flags & NPC_ATTACK_LOOK_FRESH) != 0) || timeInMode > kCombatDuckOut) ComeOut(false);
            break;
        }
        case 7:
            if (owner->animation != nullptr && hasTarget) {
                const VEC3 me = CHAR_position(owner), at = combatTarget(brain);
                // A reference into the animation record, so the assignment below turns the
                // character itself, at a limited rate and not at once as combatFace does.
                float& h = owner->animation->orientation[2];
                h = combatFolded(TARGET::TurnTowards(h, combatFolded(CHAR_headingTo(me, at)), kCombatTurnRate, 0));
            }
            // The burst has at least one shot even when burstSize is 0. A fraction rounds up: with
            // 2.5 the counts 0, 1 and 2 all pass, which makes three shots.
            if (hasTarget && static_cast<float>(shots) < std::max(owner->burstSize, 1.0f) &&
                (flags & NPC_ATTACK_READY_WEAPON) == 0) {
                ShotTest();
                break;
            }
            // The burst is over: back behind the same cover.
            combatPlay(owner, kCombatStanceKind);
            SetMode((flags & NPC_ATTACK_WIDE) != 0 ? 5 : 4);
            break;
        case 8: {
            NPC_turnTowards(brain);
            if (LeaveForFreeCover()) break;
            if (!hasTarget) {
                combatKeep(owner, kCombatIdleKind);
                // The time is put back to 2 on each Update without a target. When one appears, it
                // therefore takes only about one more second to pass the guard limit of 3 and
                // leave the guard stance.
                if (timeInMode > 2.0f) {
                    owner->flags2 |= CHARACTER_FLAG2_GUARD;
                    timeInMode = 2.0f;
                }
                break;
            }
            if (NPC_melee(brain) != 0) {
                owner->flags2 &= ~CHARACTER_FLAG2_GUARD;
                break;
            }
            if ((owner->flags2 & CHARACTER_FLAG2_GUARD) != 0 && timeInMode > kCombatGuardHold) {
                owner->flags2 &= ~CHARACTER_FLAG2_GUARD;
                combatKeep(owner, kCombatRunKind);
            }
            if (cover != nullptr && !Protects()) {
                NPCCOVER_clearPose(owner);
                SetMode(2);
                break;
            }
            // Back in front of the gun: man it again, but only once the gun could bear on the
            // target, or the gun it has just left would be taken again at once.
            if (!gunRefused && cover != nullptr && cover->cover != nullptr &&
                (cover->cover->flags & NAVCOVER_FIXED_GUN) != 0 &&
                NPCCOVER_gunInRange(combatGunHeading(owner, brain) - gunRest)) {
                NPCCOVER_clearPose(owner);
                SetMode(11);
                break;
            }
            // A bare point over 20 units away is not worth standing up to for long: some NPCs go
            // looking for cover again after 2 seconds, and the others stop turning and firing at
            // it after 5.
            if (pointOnly && brain->target.distanceSquared > kCombatFarPoint) {
                if ((owner->characterFlags & CHARACTER_FLAG_RECORD_8000) != 0 && timeInMode > 2.0f) {
                    SetMode(2);
                    break;
                }
                if (timeInMode > 5.0f) break;
            }
            combatFace(owner, combatTarget(brain));
            if (NPC_canThrow(brain) != 0) {
                NPC_playAnimKind21(brain);
                break;
            }
            StandAndFire();
            break;
        }
        case 10:
            if (!hasTarget) {
                combatKeep(owner, kCombatIdleKind);
                break;
            }
            combatFace(owner, combatTarget(brain));
            StandAndFire();
            if (timeInMode > 2.0f && pointOnly && (owner->characterFlags & CHARACTER_FLAG_RECORD_8000) != 0) SetMode(2);
            break;
        case 9:
            // Waits for the running animation to end, then returns to the cover mode that fits the
            // width of the cover.
            if (NPCSTATE_animationIdle(owner)) SetMode((flags & NPC_ATTACK_WIDE) != 0 ? 5 : 4);
            break;
        case 11: {
            // The gun is manned once, on the first step. If there is no gun or the NPC cannot take
            // it, gunRefused keeps mode 8 from sending him back here; it is also what stops mode 8
            // from reading a gunRest that was never set.
            if (first) {
                gun = cover != nullptr && cover->cover != nullptr ? NAVCOVER::CacheFurnitureMatrix(cover->cover)
                                                                  : nullptr;
                if (gun == nullptr || NPCCOVER_takeMountedGun(owner) == 0) {
                    gunRefused = true;
                    SetMode(8);
                    break;
                }
                gunRest = combatGunRest(cover->cover->matrix);
                // The aim starts at the barrel's rest, so the gun swings towards the target from
                // where it is drawn.
                gunHeading = gunRest;
            }
            if (cover != nullptr) {
                const VEC3 me = CHAR_position(owner);
                CHAR_setPosition(owner, cover->position.x, cover->position.y, me.z);
            }
            // Looks for a target on its own timer, in addition to the usual renewal. A target
            // first found here takes effect on the next Update, as hasTarget was read before.
            if ((brain->perception.seenBits & kCombatGunnerSees) != 0 && aimTimer >= kCombatGunnerReaim) {
                aimTimer = 0.0f;
                NPC_chooseTarget(brain);
                if (NPC_hasTarget(brain)) NPCTARGET_refreshAngles(brain);
            }
            // Without a target the gun swings back to its rest.
            float wanted = gunRest;
            if (hasTarget) wanted = combatGunHeading(owner, brain);
            gunHeading = combatFolded(TARGET::TurnTowards(gunHeading, wanted, kCombatTurnRate, 0));
            // Two limits apply to the same angle. With a rest of 90 and a target at 120 the
            // relative yaw is 30 and he fires; at 150 it is 60, the barrel stops at 45 and he
            // holds his fire; beyond 135 he leaves the gun.
            if (!NPCCOVER_gunInRange(gunHeading - gunRest)) {
                // Out of the gun's range: the NPC leaves it and fights from the point.
                NPCCOVER_leaveMountedGun(owner);
                gun = nullptr;
                SetMode(8);
                break;
            }
            // The barrel swings with the aim as far as its mount lets it; held at the end of its
            // swing it does not fire.
            static const float kUnturned[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            const float* cached = cover != nullptr && cover->cover != nullptr ? cover->cover->matrix : nullptr;
            MATRIX model{};
            const float held =
                NPCCOVER_aimMountedGun(cached != nullptr ? cached : kUnturned, gunHeading - gunRest, &model);
            // The piece is redrawn only when the cover has a cached matrix; the unturned one
            // merely stands in for the arithmetic.
            if (auto* piece = cached != nullptr ? dynamic_cast<FURNITURE*>(gun) : nullptr) {
                FURNITURE_setRenderMatrix(piece, model);
            }
            NPCCOVER_holdGunnerPose(owner, held);
            const bool atClamp = std::fabs(held) >= kCombatGunSwing;
            if (hasTarget && !atClamp) {
                combatFace(owner, combatTarget(brain));
                const int answer = NPC_tryShoot(brain);
                if (answer == NPC_SHOT_PRIME) {
                    NPC_primeWeapon(brain);
                } else if (answer == NPC_SHOT_FIRE || answer == NPC_SHOT_BLOCKED) {
                    NPC_fireAt(brain);
                } else if (answer == NPC_SHOT_BURST_PAUSE) {
                    brain->shots.shotTimer = kCombatGunnerBurstWait * kCombatShotDelayFactor;
                }
            }
            break;
        }
        case 12: {
            // Tries again if the record could not be allocated when the charge began. Without a
            // record he does nothing in this mode.
            if (brain->charge == nullptr) brain->charge = new (std::nothrow) NPC_CHARGE{};
            if (brain->charge != nullptr) NPC_charge(brain, brain->charge, 1, dt);
            break;
        }
        default: break;
    }
    flags &= ~NPC_ATTACK_LOOK_FRESH;
}

// --- state_defend ---------------------------------------------------------------------------

void NpcDefendState::Enter(const void* parameter) {
    Begin();
    const NPC_COMBAT_RECORD record = NPC_readRecord<NPC_COMBAT_RECORD>(parameter);
    if (parameter != nullptr) {
        flags = record.flags & (NPC_DEFEND_CROUCH | NPC_DEFEND_STAY | NPC_DEFEND_LOCKED);
        if (record.group != 0) group = record.group;
    }
    if (parameter != nullptr && record.preanim >= 0) {
        NPCSTATE_play(owner, record.preanim);
        owner->brain.aiFlags = (owner->brain.aiFlags & ~NPC_AI_THROW_PENDING) | kCombatBusy;
    } else {
        combatPlay(owner, kCombatStanceKind);
    }
    // Without a group there are no cover points to look for, so he defends the spot he stands on.
    // This is decided before the guard test below, which therefore also applies to a crouching
    // defender who has no group.
    if (!NAVNODE::GroupExists(group)) flags |= NPC_DEFEND_STAY;
    if (parameter != nullptr && record.target != 0) {
        if (NAVNODE* node = NAVNODE::FindInGroup(group, record.target)) {
            Hold(node);
            SetMode(5);
        }
    }
    if ((flags & (NPC_DEFEND_CROUCH | NPC_DEFEND_STAY)) == (NPC_DEFEND_CROUCH | NPC_DEFEND_STAY) &&
        (owner->flags2 & CHARACTER_FLAG2_IN_WATER) == 0) {
        owner->flags2 |= CHARACTER_FLAG2_GUARD;
    }
    if ((RAND_next() & 1) != 0) flags |= NPC_DEFEND_SIDE;
}

// One step of defending a spot without cover, used by mode 2 and by modes 3 and 4 while no cover
// is found. It puts him back on the held x and y on each call, so blows or animations cannot move
// him away, and leaves his height alone.
void NpcDefendState::HoldStep() {
    NPC_BRAIN* brain = &owner->brain;
    NPC_turnTowards(brain);
    const VEC3 me = CHAR_position(owner);
    CHAR_setPosition(owner, hold.x, hold.y, me.z);
    // A look that has just started sends him to search for cover facing the threat. The bit is
    // cleared first, so one look causes one search.
    if ((flags & NPC_DEFEND_LOOK_STARTED) != 0 && NAVNODE::GroupExists(group)) {
        flags &= ~NPC_DEFEND_LOOK_STARTED;
        SetMode(4);
        return;
    }
    if ((flags & NPC_DEFEND_READY_WEAPON) != 0) {
        combatPlay(owner, kCombatStanceKind);
        NPC_primeWeapon(brain);
        flags &= ~NPC_DEFEND_READY_WEAPON;
        brain->aiFlags = (brain->aiFlags & ~NPC_AI_THROW_PENDING) | kCombatBusy;
        return;
    }
    const bool hasTarget = NPC_hasTarget(brain);
    // A locked defender neither strikes nor is turned to face the target here, but may still throw
    // and shoot.
    if ((flags & NPC_DEFEND_LOCKED) == 0 && hasTarget) {
        if (NPC_melee(brain) != 0) return;
        combatFace(owner, combatTarget(brain));
    }
    combatKeep(owner, kCombatStanceKind);
    // Throwing and shooting exclude each other within one step.
    if (!Throw()) ShotTest();
}

bool NpcDefendState::Throw() {
    NPC_BRAIN* brain = &owner->brain;
    if (!NPC_hasTarget(brain) || NPC_canThrow(brain) == 0) return false;
    NPC_playAnimKind21(brain);
    return true;
}

// The ducked step of a defender: it leaves for better cover, reports a lost target or pops out to
// fire. The checks run in that order, and each one that applies ends the step.
void NpcDefendState::AtCover(bool first) {
    NPC_BRAIN* brain = &owner->brain;
    if ((flags & NPC_DEFEND_LOOK_STARTED) != 0) {
        flags &= ~NPC_DEFEND_LOOK_STARTED;
        SetMode(4);
        return;
    }
    if (first && cover != nullptr) {
        const VEC3 me = CHAR_position(owner);
        CHAR_setPosition(owner, cover->position.x, cover->position.y, me.z);
        if (owner->animation != nullptr && cover->cover != nullptr)
            owner->animation->orientation[2] = combatCoverFacing(cover->cover);
        combatPlay(owner, kCombatStanceKind);
        if ((flags & NPC_DEFEND_READY_WEAPON) != 0) {
            NPC_primeWeapon(brain);
            flags &= ~NPC_DEFEND_READY_WEAPON;
            brain->aiFlags = (brain->aiFlags & ~NPC_AI_THROW_PENDING) | kCombatBusy;
        }
    }
    // As for the attacker, a missing target whose age is within the limit changes nothing, and he
    // waits behind his cover.
    if (!NPC_hasTarget(brain) || brain->target.age > kCombatTargetLost) {
        if (brain->target.age > kCombatTargetLost) {
            combatPlay(owner, kCombatStanceKind);
            SetMode(7);
            combatSayCoverLost(brain);
        }
        return;
    }
    if (cover == nullptr || cover->cover == nullptr) return;
    const float heading = NAV_headingFrom(combatNav(combatTarget(brain)), cover->position);
    // Flanked: the look-at flag sends the defender to cover that faces the threat next frame.
    if (heading >= 0.0f && !NAVCOVER::WindowPasses(cover->cover, heading)) flags |= NPC_DEFEND_LOOK_STARTED;
    combatFace(owner, combatTarget(brain));
    // A heading can lie inside the window that keeps him at this cover and still be outside what
    // the cover serves for firing; he then stays down and faces the target.
    if (heading >= 0.0f && !NAVCOVER::CoversHeading(cover->cover, heading)) return;
    if (Throw()) return;
    // Popping out is for a shot, and the shot test never fires at a bare point (a script's
    // target, a noise heard): ready for one, the defender would pop out, find nothing to fire at
    // and duck again every few frames, calling out each time. The shot routine is asked all the
    // same: asking takes his turn among the shooters, whose order the others' shots follow.
    const bool ready = NPC_tryShoot(brain) == NPC_SHOT_FIRE;
    if (ready && (brain->target.flags & NPC_TARGET_POINT) == 0) {
        combatPlay(owner, kCombatPopOutKind);
        NPC_speak(brain, NPC_LINE_POP_OUT);
        SetMode(8);
    }
}

// Tells whether the target lies on a side on which the cover is open. With a cover heading of 350
// and a target heading of 20 the difference is -330, which folds to 30, so a right side is needed.
// Exactly 0, or 90 and more either way, gives false unless the cover can be fired over.
bool NPCCOVER_mayAim(uint32_t coverFlags, float coverHeading, float targetHeading) {
    if ((coverFlags & NAVCOVER_OVER) != 0) return true;
    float d = std::fmod(targetHeading - coverHeading, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    if (d < 0.0f && d > -90.0f) return (coverFlags & (NAVCOVER_KNEEL_LEFT | NAVCOVER_STAND_LEFT)) != 0;
    if (d > 0.0f && d < 90.0f) return (coverFlags & (NAVCOVER_KNEEL_RIGHT | NAVCOVER_STAND_RIGHT)) != 0;
    return false;
}

// One step of the burst after popping out. It ends in mode 6 when the target is lost or only a
// point, when the burst is used up, when the weapon needs priming, or when he has waited too long
// for a target he cannot aim at.
void NpcDefendState::FireFromCover() {
    NPC_BRAIN* brain = &owner->brain;
    const bool hasTarget = NPC_hasTarget(brain);
    bool mayAim = false;
    if (hasTarget && cover != nullptr && cover->cover != nullptr) {
        const VEC3 me = CHAR_position(owner), at = combatTarget(brain);
        // Measured from the target to the NPC, which is the sense a cover's heading has, so the
        // two can be compared.
        const float heading = combatFolded(TARGET::HeadingFromVector(me.x - at.x, me.y - at.y));
        mayAim = NPCCOVER_mayAim(cover->cover->flags, cover->cover->angle, heading);
    } else if (hasTarget) {
        mayAim = true;
    }
    if (mayAim) combatFace(owner, combatTarget(brain));
    const bool lost = !hasTarget || brain->target.age > kCombatTargetLost;
    if (lost || (brain->target.flags & NPC_TARGET_POINT) != 0 ||
        static_cast<float>(shots) >= std::max(owner->burstSize, 1.0f)) {
        if (!lost) Throw();
        combatPlay(owner, kCombatStanceKind);
        SetMode(6);
        return;
    }
    // The first shot is tried even when the target is outside the open side, so popping out is not
    // wasted. After that he waits for it to come back in range, up to 2 seconds counted from the
    // random start time.
    if (mayAim || shots == 0) {
        ShotTest();
        if ((flags & NPC_DEFEND_READY_WEAPON) == 0) return;
    } else if (timeInMode <= 2.0f) {
        return;
    }
    combatPlay(owner, kCombatStanceKind);
    SetMode(6);
}

void NpcDefendState::Update(float dt, const void*) {
    NPC_BRAIN* brain = &owner->brain;
    if (cover != nullptr && cover->cover != nullptr) cover->cover->lastUse = GAMECLOCK_now();
    CHARANIM* a = owner->animation;
    const bool looking = a != nullptr && a->lookWeight != 0.0f && (a->flags & CHARANIM_LOOK_TARGET) != 0;
    // Catches only the start of a look: STARTED is set once, and not again until the look has
    // ended. This runs before the busy test, so a look that begins during an animation is not
    // missed.
    if (looking && (flags & NPC_DEFEND_LOOK_SEEN) == 0) flags |= NPC_DEFEND_LOOK_SEEN | NPC_DEFEND_LOOK_STARTED;
    if (!looking) flags &= ~NPC_DEFEND_LOOK_SEEN;
    if ((brain->aiFlags & kCombatBusy) != 0 || ReadyWeapon()) return;
    timeInMode += dt;
    aimTimer += dt;
    combatRefreshTarget(brain, &retarget, dt);
    const bool first = (flags & NPC_DEFEND_MODE_CHANGED) != 0;
    flags &= ~NPC_DEFEND_MODE_CHANGED;
    switch (mode) {
        case 1:
            if ((owner->flags2 & kCombatAlerted) != 0) {
                combatStartCharge(brain, (flags & NPC_DEFEND_LOCKED) != 0);
                SetMode(9);
            } else {
                SetMode((flags & NPC_DEFEND_STAY) != 0 ? 2 : 3);
            }
            break;
        case 2:
            if (first) {
                hold = CHAR_position(owner);
                holdHeading = a != nullptr ? a->orientation[2] : 0.0f;
            }
            HoldStep();
            break;
        case 3:
        case 4: {
            // Both searching modes let the old point go first. Mode 4 follows a flanking or a look
            // and asks for cover that faces the threat, while mode 3 takes the nearest.
            Release();
            NAVNODE* node = nullptr;
            if (NPC_hasTarget(brain) && !RouteRefusedLately()) {
                const NAV_POSITION me = combatNav(CHAR_position(owner)), threat = combatNav(combatTarget(brain));
                node = mode == 4 ? NAVCOVER::FindNearestFacing(group, me, threat)
                                 : NAVCOVER::FindNearest(group, me, threat);
            }
            if (node != nullptr) {
                Hold(node);
                SetMode(5);
            } else {
                // The spot to hold is noted only on the first step; noting it each time would let
                // him drift away from it.
                if (first) hold = CHAR_position(owner);
                HoldStep();
            }
            break;
        }
        case 5: {
            if (cover == nullptr) {
                SetMode(3);
                break;
            }
            const int answer = NPCNAV_goToNode(&brain->route, owner, cover, 1, group);
            if (answer == 0) {
                ShotTest();
                if (!combatProtects(cover, brain)) combatKeep(owner, kCombatRunKind);
            } else if (answer == 1) {
                if (cover->cover == nullptr) {
                    SetMode(3);
                    break;
                }
                // A look noticed on the way must not make him leave the cover he has just reached.
                flags &= ~NPC_DEFEND_LOOK_STARTED;
                combatPlay(owner, kCombatStanceKind);
                if ((cover->cover->flags & NAVCOVER_STAND) != 0) {
                    hold = VEC3{cover->position.x, cover->position.y, cover->position.z};
                    SetMode(2);
                } else {
                    NPCCOVER_setPose(owner, NPCCOVER_poseCode(cover->cover->flags, (flags & NPC_DEFEND_SIDE) != 0));
                    SetMode(6);
                }
            } else {
                combatPlay(owner, kCombatStanceKind);
                // Starts the pause, during which mode 4 skips its search and holds the present
                // spot, firing from there.
                RefuseRoute();
                SetMode(4);
            }
            break;
        }
        case 6: AtCover(first); break;
        case 7: {
            const uint32_t seen = brain->perception.seenBits;
            // To come up for the player, a gang member must also have something in his right of
            // use: the first hand may not be empty. An enemy in sight needs no such test.
            const bool sees = (seen & NPC_SEES_ENEMY) != 0 ||
                              (CHARACTER::IsGangSide(owner) && owner->inventory.InHand(0) != nullptr &&
                               (seen & NPC_SEES_PLAYER) != 0);
            if (sees && timeInMode > 0.5f) {
                combatPlay(owner, kCombatStanceKind);
                SetMode(6);
            } else if (timeInMode > kCombatDefendWait) {
                combatPlay(owner, kCombatStanceKind);
                flags ^= NPC_DEFEND_SIDE;
                if (cover != nullptr && cover->cover != nullptr) {
                    NPCCOVER_setPose(owner, NPCCOVER_poseCode(cover->cover->flags, (flags & NPC_DEFEND_SIDE) != 0));
                }
                SetMode(6);
            }
            break;
        }
        case 8: FireFromCover(); break;
        case 9:
            if (brain->charge == nullptr) brain->charge = new (std::nothrow) NPC_CHARGE{};
            if (brain->charge != nullptr) NPC_charge(brain, brain->charge, 1, dt);
            break;
        default: break;
    }
}

// --- state_attach ---------------------------------------------------------------------------

void NpcAttachState::Enter(const void* parameter) {
    const NPC_ATTACH_RECORD record = NPC_readRecord<NPC_ATTACH_RECORD>(parameter);
    ridden = record.entity != 0 ? ENTITY_MANAGER::FindAny(record.entity) : nullptr;
    waitBit = 0;
    if (ridden == nullptr) {
        owner->flags |= ENTITY_FLAG_DELETE_REQUESTED;
        return;
    }
    // Seated on what it rides, it no longer collides as a walker does.
    owner->collisionMask &= ~NPC_SEATED_MASK_BIT;
    VEC3 origin{};
    ridden->GetPosition(&origin);
    NPCSEAT_place(owner, combatRiddenMatrix(ridden), NPC_RIDER_SEAT,
                  VEC3{origin.x, origin.y, origin.z + kCombatSeatHeight});
    notedTime = GAMECLOCK_now();
    NPCSTATE_playOnce(owner, kCombatAttachAnimation, kCombatBlend);
    owner->characterFlags |= kCombatAttachFlag;
    owner->flags2 |= CHARACTER_FLAG2_GUARD;
}

void NpcAttachState::Exit() {
    if (owner->animation != nullptr) owner->animation->flags &= ~CHARANIM_KEEP_ROTATION;
}

// Keeps the rider on his seat, facing the player, and lets him shoot. Position, heading and matrix
// are renewed on each call because the carrier moves; the heading has to be set before the matrix,
// which is built from it.
void NpcAttachState::Update(float, const void*) {
    if (ridden == nullptr) return;
    NPC_BRAIN* brain = &owner->brain;
    const MATRIX* carrier = combatRiddenMatrix(ridden);
    VEC3 origin{};
    ridden->GetPosition(&origin);
    // When the carrier has no matrix, the seat falls back to 0.8 above its origin, the same
    // fallback as in Enter.
    const VEC3 seat = NPCSEAT_worldPos(carrier, NPC_RIDER_SEAT, VEC3{origin.x, origin.y, origin.z + kCombatSeatHeight});
    CHAR_setPosition(owner, seat.x, seat.y, seat.z);
    PLAYER* player = GAME_getPlayer1();
    if (player != nullptr) {
        if ((brain->perception.seenBits & NPC_SEES_PLAYER) == 0) {
            NPC_speak(brain, NPC_LINE_ATTACHED_HIDDEN);
        } else if (GAMECLOCK_now() - notedTime > kCombatAttachQuiet) {
            // The time is noted again with each of these lines, so they come at least 3 seconds
            // apart while the player stays in sight.
            NPC_speak(brain, NPC_LINE_ATTACHED_MISSING);
            notedTime = GAMECLOCK_now();
        }
        VEC3 at{};
        player->GetPosition(&at);
        combatFace(owner, at);
    }
    // The rider leans and tilts with what it rides, turned on it to face the player.
    if (carrier != nullptr && owner->animation != nullptr) {
        NPCATTACH_riderMatrix(*carrier, owner->animation->orientation[2], seat,
                              CHARMODEL_world(&owner->animation->model));
        // Marks the matrix written above to be kept; Exit takes the mark away, so that the
        // character turns in the usual way again.
        owner->animation->flags |= CHARANIM_KEEP_ROTATION;
    }
    // Only sides 2 to 5 go on to shoot; riders of other sides just hold their stance.
    if (owner->side < 2 || owner->side > 5) {
        combatPlay(owner, kCombatStanceKind);
        return;
    }
    // Set after priming: no further shot is asked for until the ready animation has ended.
    if (waitBit != 0) {
        if (NPCSTATE_animationIdle(owner)) waitBit = 0;
        return;
    }
    const int answer = NPC_tryShoot(brain);
    if (answer == NPC_SHOT_PRIME) {
        NPC_primeWeapon(brain);
        combatPlay(owner, kCombatReadyKind);
        waitBit = 1;
    } else if (answer == NPC_SHOT_FIRE) {
        NPC_fireAt(brain);
        combatPlay(owner, kCombatFireKind);
        brain->aiFlags = (brain->aiFlags & ~NPC_AI_THROW_PENDING) | kCombatBusy;
    } else if ((brain->aiFlags & kCombatBusy) == 0) {
        combatPlay(owner, kCombatStanceKind);
    }
    (void)kCombatWalkKind;
}
