// Corpses: the ring of the level's last sixteen, the kill rack, the death pose, water, fire and
// smoke, hits on the dead and the victim's offer to the player's finishing move.
#include "game/characters/corpse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "base/maths/random.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_sounds.h"
#include "game/camera/camera.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/char_model.h"
#include "game/characters/char_world.h"
#include "game/characters/character.h"
#include "game/collision/character_motion.h"
#include "game/collision/world_query.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/core/objective_events.h"
#include "game/effects/light_slots.h"
#include "game/entities/entity_manager.h"
#include "game/npc/speech.h"
#include "game/player/player.h"
#include "game/player/slow_motion.h"

namespace {

// Set by CORPSE_init and null again after CORPSE_free, so the walks in CORPSE_removeAll and
// CORPSE_hasNeighbour test it first.
ENTITY_MANAGER* g_corpses = nullptr;
// Plain pointers that own nothing. A corpse's destructor nulls its own slot, so a slot holds
// either null or a corpse that still exists.
CORPSE* g_corpseRing[CORPSE_RING_SIZE] = {};
// The slot the next corpse takes. Once the ring has gone round, it is also the slot of the oldest
// one.
int32_t g_corpseRingIndex = 0;
// Counts corpses made since the last CORPSE_init or CORPSE_removeAll. It does not drop when a
// corpse is deleted, so it can pass the ring's size.
int32_t g_corpseCount = 0;
// One offer shared by all corpses. A waiting victim does nothing while `offered` is set, so one
// victim at a time lies in the offer pose.
CORPSE_TARGET_OFFER g_corpseOffer = {};

// This and the two ages below are compared with the corpse's `age`, which runs from its creation
// and not from the moment it caught fire.
constexpr float kSmokeAge = 3.0f;
constexpr float kFlamesStopAge = 5.0f;
constexpr float kBurntOutAge = 10.0f;
constexpr float kCoughFrom = 0.25f;
constexpr float kCoughUntil = 1.5f;
// Loaded into the offer's cooldown when the victim takes its pose. Once the player comes within
// reach, kTalkTime replaces what is left.
constexpr float kOfferTime = 25.0f;
constexpr float kTalkTime = 12.0f;
// The dying victim's line (said at the body) and the line it hands to the finishing move.
constexpr int32_t kVictimLine = 3;
constexpr int32_t kVictimLastLine = 4;
// How near (squared, across the ground) the player comes for a victim's offer and its move.
constexpr float kOfferReach2 = 64.0f;
constexpr float kFloatBelowSurface = 0.1f;
// The second burst of a shot victim, this far along the finishing camera's line from the first.
constexpr float kVictimBloodStep = 0.1f;
constexpr float kBob = 0.07f;
// Added to or taken from the rise speed once per update, without dt. From rest it takes 300
// updates to reach kRiseMax.
constexpr float kRiseStep = 0.0001f;
constexpr float kRiseMax = 0.03f;
constexpr float kFallSoundShare = 0.6f;

// Paired by index with the gains in gainForKind, so both lists must keep the same order. The order
// is also the priority when several bits are set.
uint32_t g_corpseKillKinds[6] = {0x1000000, 0x800000, 0x80000, 0x100000, 0x200000, 0x400000};

// The first matching bit decides: flags holding both 0x1000000 and 0x800000 give sniperHeadKill.
// With none of the six set, the kill counts as bulletKill. The gains are gathered on each call, so
// they follow the current CONSTANTS.
float gainForKind(uint32_t flags2) {
    const float gains[6] = {CONSTANTS.sniperHeadKill, CONSTANTS.sniperKill,  CONSTANTS.bulletHeadKill,
                            CONSTANTS.meleeKill,      CONSTANTS.unarmedKill, CONSTANTS.stealthKill};
    for (int32_t i = 0; i < 6; ++i) {
        if (flags2 & g_corpseKillKinds[i]) return gains[i];
    }
    return CONSTANTS.bulletKill;
}

float killRackMultiplier() {
    const PLAYER* player1 = GAME_getPlayer1();
    return player1 != nullptr ? player1->killRackMultiplier : 1.0f;
}

void corpseModelOn(CORPSE* corpse, bool on) {
    if (corpse->animation != nullptr) corpse->animation->model.SetVisible(on);
}

// Writes the height to both the stored position and the model's matrix. CORPSE_position reads the
// matrix first, so changing `position` alone would not move a corpse that has a model.
void corpseSetHeight(CORPSE* corpse, float z) {
    corpse->position.z = z;
    if (corpse->animation == nullptr) return;
    if (MATRIX* world = CHARMODEL_world(&corpse->animation->model)) world->m[3][2] = z;
}

// Used when an offer or the talk after it runs out of time. The motion scale must be passed in,
// because CORPSE_resetPose leaves it as it was.
void releaseVictim(CORPSE* corpse, float motionScale) {
    CORPSE_resetPose(corpse);
    corpse->motionScale = motionScale;
}

// Restarts the base slot with one animation over whatever played.
void corpseRestartWith(CORPSE* corpse, int32_t animationId, float blend) {
    CHARANIM* animation = corpse->animation;
    if (animation == nullptr) return;
    animation->base.flagsA = 0x200;
    animation->base.flagsB = 0x200;
    // Drops whatever was still queued, so the request below does not wait behind older ones.
    // CORPSE_update reads the same equality as an empty queue.
    animation->base.queue.read = animation->base.queue.write;
    ANIM_endBlend(animation);
    ANIM_endBlend(animation);
    ANIM_queueRequest(&animation->base.queue, animationId, 0, 0.0f, blend, 0.0f, 1.0f, 0.0f);
}

// Room to fall backwards: nothing within 2.0 behind the body.
bool corpseHasRoomBehind(CORPSE* corpse) {
    // Without a model there is no heading to test. The answer is then no, and CORPSE_create picks
    // the forward fall.
    if (corpse->animation == nullptr) return false;
    return RAGDOLL_isHeadingClear(CHARMODEL_world(&corpse->animation->model), corpse->cell, 180.0f, 2.0f);
}

CHARMODEL* corpseModel(CORPSE* corpse) {
    return corpse->animation != nullptr ? &corpse->animation->model : nullptr;
}

// A burning effect that went out by itself takes its sound with it.
void corpseEffectEnded(CORPSE* corpse, PARTICLESYS** held) {
    *held = nullptr;
    if (corpse->effectVoice != -1) AUDIO::StopSound(static_cast<uint32_t>(corpse->effectVoice));
    corpse->effectVoice = -1;
}

// Handed over with the flames in CORPSE_setOnFire, with the corpse as its argument. Clearing
// `fire` keeps CORPSE_update from calling Stop on an effect that has already ended.
void corpseFireEnded(void* corpse) {
    auto* owner = static_cast<CORPSE*>(corpse);
    corpseEffectEnded(owner, &owner->fire);
}

void corpseSmokeEnded(void* corpse) {
    auto* owner = static_cast<CORPSE*>(corpse);
    corpseEffectEnded(owner, &owner->smoke);
}

}  // namespace

// --- the module ----------------------------------------------------------------------------

ENTITY_MANAGER* CORPSE_init() {
    // Makes a repeated start harmless: a manager left from before is destroyed first, not leaked.
    CORPSE_free();
    g_corpses = new (std::nothrow) ENTITY_MANAGER{};
    if (g_corpses == nullptr) DEBUG_ABORT("CORPSEs > out of memory for the manager\n");
    ENTITY_MANAGER::Create(g_corpses, CORPSES_MANAGER_NAME, sizeof(CORPSE), 20, 4);
    std::fill(std::begin(g_corpseRing), std::end(g_corpseRing), nullptr);
    g_corpseRingIndex = 0;
    g_corpseCount = 0;
    // The kill rack is the slow-motion meter: it starts each level empty, and its full mark is
    // the meter's maximum, so the HUD's bar is full when a run may start.
    SLOWMOTION_setMeter(0.0f);
    // The fallback keeps the meter's maximum above zero: a fullCount of 0 gives a maximum of 1.
    SLOWMOTION_setMeterMaximum(CONSTANTS.fullCount > 0.0f ? CONSTANTS.fullCount : 1.0f);
    g_corpseOffer = CORPSE_TARGET_OFFER{};
    return g_corpses;
}

void CORPSE_free() {
    // Done even when there is no manager, so CORPSE_ringAt cannot hand out corpses that are about
    // to go.
    std::fill(std::begin(g_corpseRing), std::end(g_corpseRing), nullptr);
    if (g_corpses == nullptr) return;
    ENTITY_MANAGER::Destroy(g_corpses);
    delete g_corpses;
    g_corpses = nullptr;
}

void CORPSE_removeAll() {
    if (g_corpses != nullptr) {
        for (ENTITY* e = ENTITY_MANAGER::First(g_corpses); e != nullptr; e = ENTITY_MANAGER::Next(g_corpses, e)) {
            // The loop still calls Next on this entity afterwards, so it relies on the request
            // only marking it and not freeing it at once.
            e->RequestDelete();
        }
    }
    std::fill(std::begin(g_corpseRing), std::end(g_corpseRing), nullptr);
    g_corpseRingIndex = 0;
    g_corpseCount = 0;
}

CORPSE_TARGET_OFFER* CORPSE_targetOffer() {
    return &g_corpseOffer;
}

int32_t CORPSE_count() {
    return g_corpseCount;
}

// Null means either a slot out of range or one that is empty. Slots are in storage order, so slot
// 0 is not necessarily the oldest.
CORPSE* CORPSE_ringAt(int32_t slot) {
    return slot >= 0 && slot < CORPSE_RING_SIZE ? g_corpseRing[slot] : nullptr;
}

float CORPSE_killRack() {
    return SLOWMOTION_meter();
}

// The objective events fire only when the meter crosses a mark upwards. With a fullCount of 10, a
// meter at 9.5, a gain of 0.5 and a multiplier of 2, the result is 10.5 and event 0x80 is raised.
// The next gain starts at or above the mark and raises nothing. Kills and the finishing move both
// add through here.
void CORPSE_addToKillRack(float gain) {
    const float before = SLOWMOTION_meter();
    const float after = before + gain * killRackMultiplier();
    SLOWMOTION_setMeter(after);
    GAME_noteCallf("kill rack %.2f", static_cast<double>(after));
    if (before < CONSTANTS.fullCount && after >= CONSTANTS.fullCount) OBJECTIVE_raiseEvent(0x80);
    if (before < CONSTANTS.secondaryCount && after >= CONSTANTS.secondaryCount) OBJECTIVE_raiseEvent(0x100);
}

// --- the entity ----------------------------------------------------------------------------

CORPSE::CORPSE(ENTITY_MANAGER* manager, uint32_t nameId)
    : CELL_ENTITY(manager, Unnamed{}, nameId, CELL_ENTITY_CORPSE, 0) {
    CHARMOTION_initBody(&body);
    body.rigidBody = nullptr;
    // Shape and query point into this object's own body, so a corpse must stay at the address
    // where it was built and must not be copied.
    body.shape = &body.capsule;
    body.query = &body.capsuleQuery;
    body.offset = VEC3{0.0f, 0.0f, 0.2f};
    ragdoll.slot = -1;
}

CORPSE::~CORPSE() {
    // Everything outside that refers to the corpse is cut first: the ragdoll code here, then the
    // ring. Only after that do the effects, the model and the collision body go.
    RAGDOLL_forgetEntity(this);
    for (CORPSE*& slot : g_corpseRing) {
        // A stale pointer here would make a later CORPSE_create call RequestDelete on freed memory
        // when the ring came round to this slot.
        if (slot == this) slot = nullptr;
    }
    // The flames and smoke hang under the model's body: they let go of it before it goes.
    CHAR_dropEffect(fire);
    CHAR_dropEffect(smoke);
    fire = smoke = nullptr;
    if (animation != nullptr) {
        CHAR_hideModel(&animation->model);
        delete animation;
        animation = nullptr;
    }
    CHARMOTION_releaseBody(&body);
    CELL_ENTITY::SetCell(this, nullptr);
}

void CORPSE::Update(float dt) {
    CORPSE_update(this, dt);
}

// The translation row of the model's world matrix comes first, because that is where the fall has
// carried the body. The stored position keeps the x and y taken from the character at creation and
// serves only when there is no model or no matrix.
VEC3 CORPSE_position(const CORPSE* corpse) {
    if (corpse->animation != nullptr) {
        if (const MATRIX* world = CHARMODEL_world(&corpse->animation->model)) {
            return VEC3{world->m[3][0], world->m[3][1], world->m[3][2]};
        }
    }
    return corpse->position;
}

void CORPSE::GetPosition(VEC3* out) {
    *out = CORPSE_position(this);
}

void CORPSE::GetSecondPosition(VEC3* out) {
    *out = CORPSE_position(this);
}

// Builds the corpse in `record`, raw memory that must be large enough for a CORPSE, and moves the
// character's state into it. The steps run from ring and kill rack to body, animation, cell, flags
// and pose. The pose comes last because it relies on the animation, cell and flags being set.
CORPSE* CORPSE_create(void* record, CHARACTER* character) {
    if (record == nullptr || character == nullptr) return nullptr;
    // The corpse takes the character's name id, so whatever followed the character by name (an
    // NPC watcher) finds its corpse in the "CORPSEs" manager.
    auto* corpse = new (record) CORPSE(g_corpses, character->nameId);
    GAME_noteCallf("CORPSE_create %s", character->name);
    std::snprintf(corpse->characterName, sizeof corpse->characterName, "%s", character->name);
    // The ring keeps the last sixteen.
    if (CORPSE* oldest = g_corpseRing[g_corpseRingIndex]) {
        // Hidden at once, because the deletion is only requested here and the body could otherwise
        // still be drawn until it happens.
        corpseModelOn(oldest, false);
        oldest->RequestDelete();
    }
    g_corpseRing[g_corpseRingIndex] = corpse;
    // Wraps round: with sixteen slots, 15 is followed by (15 + 1) % 16 = 0.
    g_corpseRingIndex = (g_corpseRingIndex + 1) % CORPSE_RING_SIZE;
    ++g_corpseCount;
    // Kill rack.
    const PLAYER* player1 = GAME_getPlayer1();
    // Kills made while slow motion is running add nothing, so a run cannot refill the meter it is
    // spending.
    const bool slowed = player1 != nullptr && player1->slowMotion.remaining > 0.0f;
    if ((character->flags2 & CHARACTER_FLAG2_KILLED_UNOWNED) && !slowed) {
        if (character->side >= 2 && character->side <= 5) {
            CORPSE_addToKillRack(gainForKind(character->flags2));
        } else {
            // Victims outside sides 2 to 5 earn one fixed gain, whatever the kind of kill. With a
            // fullCount of 10, a `friendly` of -3 gives 0 and one of 14 gives 10. fullCount must
            // not be negative, since std::clamp needs its low bound to be no higher than its high
            // one.
            const float gain = std::clamp(CONSTANTS.friendly, 0.0f, CONSTANTS.fullCount);
            CORPSE_addToKillRack(gain);
        }
    }
    // The body.
    CHARMOTION_setCharacterShapes(&corpse->body, nullptr);
    // The radii are set after CHARMOTION_setCharacterShapes so that these values are the ones that
    // stand.
    corpse->body.sphere.radius = 0.5f;
    corpse->body.capsule.radius = 0.2f;
    corpse->motionScale = 2.0f;
    corpse->position = CHAR_position(character);
    // Ownership passes to the corpse, whose destructor deletes the animation. A character that is
    // not the player loses its pointer on the next line; a player character keeps its own, so both
    // then refer to the same object.
    corpse->animation = character->animation;
    if ((character->characterFlags & CHARACTER_FLAG_PLAYER) == 0) character->animation = nullptr;
    if (corpse->animation != nullptr) {
        corpse->animation->owner = corpse;
        corpse->animation->model.SetVisible(true);
        corpse->animation->base.flagsA |= 0x800;
        corpse->animation->flags &= ~CHARANIM_LOOK_TARGET;
    }
    CELL_ENTITY::SetCell(corpse, character->cell);
    corpse->groundHeight = character->groundHeight;
    // Flags.
    if (character->side >= 2 && character->side <= 5) corpse->corpseFlags |= CORPSE_FLAG_ENEMY_SIDE;
    // Counting as fallen from the start suppresses the body-fall sound. The water flag rules out
    // the blood pool and later makes the settled body float.
    if (character->flags2 & CHARACTER_FLAG2_IN_WATER) corpse->corpseFlags |= CORPSE_FLAG_FALLEN | CORPSE_FLAG_IN_WATER;
    // A female corpse is never marked silent. The silent flag makes CORPSE_takeHit play a hurt
    // sound where it might have played a cough.
    if (character->characterFlags & CHARACTER_FLAG_FEMALE) {
        corpse->corpseFlags |= CORPSE_FLAG_FEMALE;
    } else if (character->flags2 & (CHARACTER_FLAG2_RECORD_100 | CHARACTER_FLAG2_ALT_BODY)) {
        corpse->corpseFlags |= CORPSE_FLAG_SILENT;
    }
    corpse->speaker = character->nameIdB;
    if (character->characterFlags & CHARACTER_FLAG_RECORD_80) corpse->victimMode = CORPSE_VICTIM_WAITING;
    // Pose.
    if (character->characterFlags & CHARACTER_FLAG_IDLE_SET) {
        RAGDOLL_startCorpse(corpse, &corpse->ragdoll, character->idleAnimation);
    } else if ((character->flags2 & CHARACTER_FLAG2_KILLED_HEAD) == 0 ||
               (character->characterFlags & (CHARACTER_FLAG_RECORD_40 | CHARACTER_FLAG_RECORD_80)) != 0) {
        const int32_t fall = corpseHasRoomBehind(corpse) ? CORPSE_ANIM_FALL_BACKWARD : CORPSE_ANIM_FALL_FORWARD;
        RAGDOLL_start(corpse, &corpse->ragdoll, 0, fall, VEC3{0.0f, 0.0f, 0.0f});
        if (corpse->corpseFlags & CORPSE_FLAG_IN_WATER) corpse->ragdollFloat = 2.0f;
        // With every ragdoll slot the ordinary path may use taken, the fall is the animation's.
        if (corpse->ragdoll.state == RAGDOLL_STATE_RAGDOLL) {
            GAME_noteCallf("CORPSE %s falls limp", character->name);
        } else {
            GAME_noteCallf("CORPSE %s plays animation %d", character->name, static_cast<int>(fall));
        }
    } else {
        // True for the guard flag, or when STANCE_SET is set and 0x2000 is clear. The mask keeps
        // both bits, so if both are set the comparison fails.
        const bool guard = (character->flags2 & CHARACTER_FLAG2_GUARD) != 0 ||
                           (character->flags2 & (CHARACTER_FLAG2_STANCE_SET | 0x2000u)) == CHARACTER_FLAG2_STANCE_SET;
        const int32_t death = guard ? CORPSE_ANIM_HEAD_SHOT_GUARD : CORPSE_ANIM_HEAD_SHOT;
        RAGDOLL_startCorpse(corpse, &corpse->ragdoll, death);
        GAME_noteCallf("CORPSE %s plays animation %d", character->name, static_cast<int>(death));
    }
    return corpse;
}

// Runs in two phases. While the ragdoll state is not NONE the body is still coming down, and the
// function returns before the later steps. Once settled, it handles the victim, the blood pool or
// floating, and burning.
void CORPSE_update(CORPSE* corpse, float dt) {
    corpse->age += dt;
    if (corpse->ragdoll.state == RAGDOLL_STATE_NONE) {
        if (corpse->animation != nullptr) {
            LIGHTS_lightModel(&corpse->animation->model.light, corpse->cell, nullptr, 1);
            CHARMODEL_update(&corpse->animation->model, corpse, 1);
            corpse->animation->flags &= ~(CHARANIM_LOOK | CHARANIM_LOOK_TARGET);
        }
    } else {
        // A face caught mid-word or mid-blink settles: nothing advances it again.
        if (corpse->animation != nullptr) {
            float& face = corpse->animation->model.head.timer;
            face = std::max(0.0f, face - dt);
        }
        // Checked on each update of the fall, so a body that died on land and drops into water is
        // caught too. Nothing here clears the flags again.
        if (CHAR_groundIsWater(corpse->cell, CORPSE_position(corpse))) {
            corpse->corpseFlags |= CORPSE_FLAG_FALLEN | CORPSE_FLAG_IN_WATER;
        }
        if (corpse->ragdoll.state == RAGDOLL_STATE_ANIMATED && corpse->animation != nullptr) {
            // The pose leaves its root's height out: the body stands that high over its ground,
            // so a death clip that brings the root down lays it on the floor.
            corpseSetHeight(corpse, corpse->groundHeight + ANIM_getRootHeight(corpse->animation));
            corpse->animation->Update(corpse->cell);
            const float time = ANIM_getTime(corpse->animation);
            ANIMCTRL* current = corpse->animation->base.current;
            // With an end of 49 the length is 50, and the body-fall sound plays once the time
            // passes 0.6 * 50 = 30. The FALLEN flag makes it play once.
            const float length = current != nullptr ? current->GetEnd() + 1.0f : 0.0f;
            if ((corpse->corpseFlags & CORPSE_FLAG_FALLEN) == 0 && time >= 0.0f && time > kFallSoundShare * length) {
                corpse->corpseFlags |= CORPSE_FLAG_FALLEN;
                CORPSE_playSound(corpse, GAME_soundName(GAME_SOUND_BODYFALL));
            }
            // The fall is over only when nothing is queued and the current clip has finished. A
            // queued clip keeps the body in this phase.
            if (corpse->animation->base.queue.read == corpse->animation->base.queue.write &&
                (current == nullptr || ANIM_isFinished(corpse->animation))) {
                RAGDOLL_release(&corpse->ragdoll);
            }
        }
    }
    corpse->body.lastPosition = CORPSE_position(corpse);
    if (corpse->ragdoll.state != RAGDOLL_STATE_NONE) return;
    // Read after `state` has become NONE, so this copy has to keep how the body came down. Only
    // bodies laid down by animation go on animating and can act as victims.
    if (corpse->ragdoll.stateCopy == RAGDOLL_STATE_ANIMATED) {
        CORPSE_updateVictim(corpse, dt);
        if (corpse->animation != nullptr) corpse->animation->Update(corpse->cell);
    }
    if ((corpse->corpseFlags & (CORPSE_FLAG_IN_WATER | CORPSE_FLAG_BLOOD_POOL)) == 0) {
        corpse->corpseFlags |= CORPSE_FLAG_BLOOD_POOL;
        CHAR_bloodPool(corpse);
    } else if (corpse->corpseFlags & CORPSE_FLAG_IN_WATER) {
        const float target = PLAYER::GetWaterLevel() - kFloatBelowSurface;
        if ((corpse->corpseFlags & CORPSE_FLAG_FLOATING) == 0) {
            const float z = CORPSE_position(corpse).z;
            const float gap = target - z;
            // The body gathers speed while it is 0.3 or more below its target and slows over the
            // last stretch. The second test gives speed back once it has dropped to a single step,
            // so the body cannot stall short of the surface.
            if (gap >= 0.3f || corpse->riseSpeed <= kRiseStep) {
                corpse->riseSpeed = std::min(kRiseMax, corpse->riseSpeed + kRiseStep);
            } else {
                corpse->riseSpeed -= kRiseStep;
            }
            const float raised = z + corpse->riseSpeed;
            // Also true for a body already above the target, which is set down onto it in one
            // update.
            if (raised >= target) {
                corpse->corpseFlags |= CORPSE_FLAG_FLOATING;
                // Age becomes the phase of the bobbing: sin(0.5) * 0.07 starts it about 0.034
                // above the target. Everything else that reads `age`, such as the burning stages,
                // continues from 0.5 as well.
                corpse->age = 0.5f;
                corpseSetHeight(corpse, target);
            } else {
                corpseSetHeight(corpse, raised);
            }
        } else {
            corpseSetHeight(corpse, target + kBob * std::sin(corpse->age));
        }
    }
    // Burning: smoke, then the flames die, then it is burnt out.
    if ((corpse->corpseFlags & CORPSE_FLAG_BURNING) && (corpse->corpseFlags & CORPSE_FLAG_BURNT_OUT) == 0) {
        if (corpse->animation != nullptr) {
            // Darkens the model as it burns: 0.6 at age 4, then a floor of 0.2 from age 8. The
            // tint is not touched after burning out, so the charred look stays.
            const float share = std::max(0.2f, 1.0f - corpse->age / kBurntOutAge);
            CHARMODEL_setTint(&corpse->animation->model, share, share, share, 1.0f);
        }
        // The flag, not the pointer, records that smoke was started. The pointer turns null when
        // the smoke ends by itself, and testing it would start the smoke again.
        if (corpse->age > kSmokeAge && (corpse->corpseFlags & CORPSE_FLAG_SMOKING) == 0) {
            corpse->corpseFlags |= CORPSE_FLAG_SMOKING;
            corpse->smoke = CHAR_keepEffect(CHAR_SMOKE_EFFECT, corpseModel(corpse), CORPSE_position(corpse),
                                            corpseSmokeEnded, corpse);
        }
        if (corpse->age > kFlamesStopAge && (corpse->corpseFlags & CORPSE_FLAG_FLAMES_STOPPED) == 0) {
            corpse->corpseFlags |= CORPSE_FLAG_FLAMES_STOPPED;
            // Stop only ends the flames; the corpse holds the effect until corpseFireEnded clears
            // it or burning out drops it.
            if (corpse->fire != nullptr) corpse->fire->Stop();
        }
        if (corpse->age > kBurntOutAge) {
            corpse->corpseFlags |= CORPSE_FLAG_BURNT_OUT;
            if (corpse->smoke != nullptr) corpse->smoke->Stop();
            CHAR_dropEffect(corpse->fire);
            corpse->fire = nullptr;
        }
    }
}

// The corpse takes over the flames it is given, or starts its own when `fire` is null. Either way
// corpseFireEnded is registered, so the held pointer is cleared when the flames end.
void CORPSE_setOnFire(CORPSE* corpse, PARTICLESYS* fire) {
    if (corpse->corpseFlags & CORPSE_FLAG_BURNING) {
        // Flames handed over to a corpse already burning have no one left to hold them.
        CHAR_dropEffect(fire);
        return;
    }
    // Writing over a held effect would lose the only pointer through which this corpse can stop or
    // drop it.
    if (corpse->fire != nullptr) DEBUG_ABORT("CORPSE > a corpse holds flames without burning\n");
    if (fire != nullptr) {
        CHAR_passEffect(fire, corpseModel(corpse), corpseFireEnded, corpse);
        corpse->fire = fire;
    } else {
        corpse->fire =
            CHAR_keepEffect(CHAR_FIRE_EFFECT, corpseModel(corpse), CORPSE_position(corpse), corpseFireEnded, corpse);
    }
    CORPSE_playSound(corpse, GAME_soundName(GAME_SOUND_FIRECRACKLE));
    corpse->corpseFlags |= CORPSE_FLAG_BURNING;
}

// Does nothing for a corpse that is no victim, so such a corpse cannot cancel another's offer.
// Otherwise it frees the shared offer, and the next waiting victim may take it.
void CORPSE_resetPose(CORPSE* corpse) {
    if (corpse->victimMode == CORPSE_VICTIM_NONE) return;
    corpseRestartWith(corpse, CORPSE_ANIM_RELEASED, 0.25f);
    corpse->victimMode = CORPSE_VICTIM_NONE;
    g_corpseOffer.offered = 0;
}

namespace {

// The victim says its line at the body, and the move that finishes it gets the line that answers
// it: the last-line rotation is brought to the line said, when the speaker has such a line.
void victimSpeaks(CORPSE* corpse) {
    SPEECH_TABLE* table = SPEECH_table();
    // Cleared first, so a speaker without a last line does not leave the previous victim's voice
    // in the offer.
    g_corpseOffer.voiceBank = nullptr;
    g_corpseOffer.voiceSample = -1;
    SPEECH_matchLine(table, corpse->speaker, kVictimLastLine, kVictimLine);
    if (GAMESOUND* line = SPEECH_pickLine(table, corpse->speaker, kVictimLine, 1)) {
        corpse->effectVoice = AUDIO::PlayHandleAtEntityVoice(line, corpse);
        GAME_noteCallf("CORPSE victim says line %d", static_cast<int>(kVictimLine));
    }
    if (const GAMESOUND* last = SPEECH_pickLine(table, corpse->speaker, kVictimLastLine, 1)) {
        g_corpseOffer.voiceBank = last->bank;
        g_corpseOffer.voiceSample = last->sample;
    }
}

}  // namespace

// Moves a victim from waiting to offered to talking, one step per update at most. A timeout or the
// player's death ends the offer through CORPSE_resetPose, which sets the mode to NONE. A hit ends
// it through the branch below, ahead of the switch.
void CORPSE_updateVictim(CORPSE* corpse, float dt) {
    PLAYER* player1 = GAME_getPlayer1();
    const bool playerAlive = player1 != nullptr && player1->health > 0.0f;
    const VEC3 at = CORPSE_position(corpse);
    if (corpse->victimMode == CORPSE_VICTIM_FINISHED || g_corpseOffer.hitFlag != 0) {
        if (corpse->victimMode == CORPSE_VICTIM_NONE) return;
        // CORPSE_resetPose turns this into NONE a few lines on, so the closing sound is asked for
        // once per victim.
        corpse->victimMode = CORPSE_VICTIM_FINISHED;
        if (corpse->effectVoice != -1) AUDIO::StopSound(static_cast<uint32_t>(corpse->effectVoice));
        corpse->effectVoice = -1;
        CORPSE_playSound(corpse, GAME_soundName(GAME_SOUND_M2_VOCAL_GUTS));
        CORPSE_resetPose(corpse);
        g_corpseOffer.offered = 0;
        return;
    }
    switch (corpse->victimMode) {
        case CORPSE_VICTIM_WAITING: {
            if (g_corpseOffer.offered || (corpse->corpseFlags & CORPSE_FLAG_BURNING)) return;
            // The reach is squared: 64 means 8 units.
            if (!playerAlive || !PLAYER::IsNearPointWhenHit(player1, at, kOfferReach2)) return;
            const VEC3 centre{at.x, at.y, at.z + 0.15f};
            // The line is only 0.001 long, so this tests the space just around the body and not a
            // path. Any hit ends the victim's chance for good, since only CORPSE_create sets the
            // waiting mode.
            if (WORLD_queryAnyLine(&WORLD_query, 0, 1, centre, VEC3{centre.x, centre.y, centre.z + 0.001f},
                                   corpse->cell, 0x9A, 0.3f)) {
                corpse->victimMode = CORPSE_VICTIM_NONE;
                return;
            }
            corpseRestartWith(corpse, CORPSE_ANIM_OFFER, 0.2f);
            g_corpseOffer.cooldown = kOfferTime;
            corpse->victimMode = CORPSE_VICTIM_OFFERED;
            corpse->motionScale = 2.0f;
            g_corpseOffer.offered = 1;
            g_corpseOffer.hitFlag = 0;
            return;
        }
        case CORPSE_VICTIM_OFFERED: {
            if (!playerAlive) {
                CORPSE_resetPose(corpse);
                return;
            }
            if (corpse->animation != nullptr) {
                ANIM_getBoneWorldPos(corpse->animation, 2, &g_corpseOffer.pointA);
                ANIM_getBoneWorldPos(corpse->animation, 1, &g_corpseOffer.pointB);
            } else {
                g_corpseOffer.pointA = g_corpseOffer.pointB = at;
            }
            g_corpseOffer.cooldown -= dt;
            // Time is taken off before the reach is tested, so a player who arrives on the very
            // update the offer runs out is too late.
            if (g_corpseOffer.cooldown > 0.0f && PLAYER::IsNearPoint(player1, at, kOfferReach2)) {
                g_corpseOffer.inReach = 1;
                victimSpeaks(corpse);
                g_corpseOffer.cooldown = kTalkTime;
                corpse->victimMode = CORPSE_VICTIM_TALKING;
                g_corpseOffer.active = 1;
            } else if (g_corpseOffer.cooldown <= 0.0f) {
                releaseVictim(corpse, 1.0f);
            }
            return;
        }
        case CORPSE_VICTIM_TALKING: {
            if (!playerAlive) {
                CORPSE_resetPose(corpse);
                return;
            }
            g_corpseOffer.pointA = at;
            g_corpseOffer.cooldown -= dt;
            if (g_corpseOffer.cooldown <= 0.0f) releaseVictim(corpse, 1.0f);
            return;
        }
        default: return;
    }
}

void CORPSE_hide(CORPSE* corpse) {
    corpse->corpseFlags |= CORPSE_FLAG_HIDDEN;
    corpseModelOn(corpse, false);
}

// The distance is squared and the limit included: pass 4 for corpses up to 2 units away. The
// corpse itself and those already due for deletion do not count.
int CORPSE_hasNeighbour(const CORPSE* corpse, float distanceSquared) {
    if (g_corpses == nullptr) return 0;
    const VEC3 at = CORPSE_position(corpse);
    for (ENTITY* e = ENTITY_MANAGER::First(g_corpses); e != nullptr; e = ENTITY_MANAGER::Next(g_corpses, e)) {
        if (e == corpse || (e->flags & ENTITY_FLAG_DELETE_REQUESTED)) continue;
        const VEC3 other = CORPSE_position(static_cast<const CORPSE*>(e));
        if (cv::lengthSq(cv::sub(other, at)) <= distanceSquared) return 1;
    }
    return 0;
}

// A corpse has one voice for these sounds. While it is still playing, a new sound is dropped, not
// queued. A corpse due for deletion starts none.
void CORPSE_playSound(CORPSE* corpse, const char* sound) {
    if (corpse->voice != -1 && AUDIO::IsHandleValid(static_cast<uint32_t>(corpse->voice))) return;
    if (corpse->flags & ENTITY_FLAG_DELETE_REQUESTED) {
        corpse->voice = -1;
        return;
    }
    corpse->voice = CHAR_playSoundAt(sound, CORPSE_position(corpse));
}

// The fraction is the hit point projected onto the line. From the origin along (10, 0, 0), a hit
// at (4, 1, 0) gives 40 / 100 = 0.4. A line of no length gives 0. On a miss `fraction` is left
// untouched.
int CORPSE::HitTest(const VEC3* origin, const VEC3* direction, float* fraction) {
    if (flags & ENTITY_FLAG_DELETE_REQUESTED) return 0;
    if (animation == nullptr) return 0;
    CLinePrimitive line;
    line.position = *origin;
    line.vector = *direction;
    VEC3 point{}, normal{};
    if (ANIM_testBodyParts(animation, line, &point, &normal) == ANIM_BODY_PART_NONE) return 0;
    const float length2 = cv::lengthSq(*direction);
    *fraction = length2 > 0.0f ? std::clamp(cv::dot(cv::sub(point, *origin), *direction) / length2, 0.0f, 1.0f) : 0.0f;
    return 1;
}

void CORPSE::HideRender() {
    if (animation != nullptr) CHAR_hideModel(&animation->model);
}

void CORPSE::Render() {
    if (animation != nullptr && (corpseFlags & CORPSE_FLAG_HIDDEN) == 0)
        CHAR_renderModel(&animation->model, nullptr, characterName);
}

void CORPSE::ApplyHit(const VEC3* point, const VEC3* impulse) {
    CHAR_SHOT shot{};
    shot.direction = *impulse;
    CHAR_HIT hit{};
    hit.point = *point;
    // The impulse stands in for a surface normal: reversed, it sends the blood back the way the
    // hit came. It is not scaled to unit length.
    hit.normal = cv::neg(*impulse);
    CORPSE_takeHit(this, shot, hit);
}

// Starts with the hit's own point and normal, which stand if the camera is not found or its eye
// and look-at point coincide. The latter would otherwise divide by zero.
void CORPSE_victimBloodLine(const CHAR_HIT& hit, VEC3* from, VEC3* along) {
    *from = hit.point;
    *along = hit.normal;
    // The finishing move is seen through its own camera: the blood flies at that lens.
    const CAMERA* wumo = CAMERA::FindById(NAMEID("WUMO"));
    if (wumo == nullptr) return;
    const VEC3 look = cv::sub(wumo->lookAt, wumo->eye);
    const float length = std::sqrt(cv::lengthSq(look));
    if (length <= 0.0f) return;
    *from = wumo->eye;
    *along = cv::scale(look, 1.0f / length);
}

// A hit on a talking or finished victim counts as the finishing move: it pays out and returns.
// Other hits draw blood and a sound.
void CORPSE_takeHit(CORPSE* corpse, const CHAR_SHOT&, const CHAR_HIT& hit) {
    if (corpse->victimMode == CORPSE_VICTIM_TALKING || corpse->victimMode == CORPSE_VICTIM_FINISHED) {
        VEC3 from{}, along{};
        CORPSE_victimBloodLine(hit, &from, &along);
        CHAR_blood(CHAR_BLOOD_TORSO, 2, from, along);
        CHAR_blood(CHAR_BLOOD_TORSO, 2, cv::add(from, cv::scale(along, kVictimBloodStep)), along);
        PLAYER* player1 = GAME_getPlayer1();
        // Health is only ever raised: with a healthInitial of 100, 30 becomes 100 and 120 stays. A
        // dead player is not revived.
        if (player1 != nullptr && player1->health > 0.0f && player1->health < CONSTANTS.healthInitial) {
            player1->health = CONSTANTS.healthInitial;
        }
        CORPSE_addToKillRack(CONSTANTS.retort);
        return;
    }
    // The low two bits give 0 to 3 and only 0 picks the torso blood, so about one hit in four.
    CHAR_blood((RAND_next() & 3u) == 0 ? CHAR_BLOOD_TORSO : CHAR_BLOOD_LIMB, 1, hit.point, hit.normal);
    // Coughs belong to a body hit between 0.25 and 1.5 after death, both ends included. Earlier,
    // later or silent ones get a random hurt sound.
    if ((corpse->corpseFlags & CORPSE_FLAG_SILENT) || corpse->age < kCoughFrom || corpse->age > kCoughUntil) {
        CORPSE_playSound(corpse, CHAR_randomSound(CHAR_SOUNDS_HURT));
    } else {
        const bool female = (corpse->corpseFlags & CORPSE_FLAG_FEMALE) != 0;
        const uint32_t pick = RAND_next() & 1u;
        static const char* const kCoughs[2][2] = {
            {GAME_soundName(GAME_SOUND_COUGH1), GAME_soundName(GAME_SOUND_COUGH2)},
            {GAME_soundName(GAME_SOUND_COUGH1_F), GAME_soundName(GAME_SOUND_COUGH2_F)}};
        CORPSE_playSound(corpse, kCoughs[female ? 1 : 0][pick]);
    }
    if ((corpse->flags & ENTITY_FLAG_DELETE_REQUESTED) == 0 && corpse->ragdoll.state != RAGDOLL_STATE_RAGDOLL &&
        g_corpseOffer.offered) {
        corpse->victimMode = CORPSE_VICTIM_FINISHED;
    }
}
