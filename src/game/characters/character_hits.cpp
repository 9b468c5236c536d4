// How a character is found by a bullet, loses health, reacts, catches fire and dies.
#include <algorithm>
#include <cmath>

#include "base/maths/random.h"
#include "collide/primitive.h"
#include "collide/vec3_ops.h"
#include "game/characters/bone_control.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/char_model.h"
#include "game/characters/char_world.h"
#include "game/characters/character.h"
#include "game/characters/corpse.h"
#include "game/collision/character_motion.h"
#include "game/common/target.h"
#include "game/core/bullet_type.h"
#include "game/core/call_trace.h"
#include "game/core/hud_calls.h"
#include "game/core/person.h"
#include "game/effects/hit_shots.h"
#include "game/entities/entity_manager.h"
#include "game/furniture/furniture.h"
#include "game/npc/npc_actions.h"
#include "game/npc/npc_brain.h"
#include "game/npc/npc_state_kinds.h"
#include "game/player/player.h"
#include "game/ragdoll/ragdoll.h"
#include "game/weapons/armoury.h"
#include "game/weapons/weapon.h"
#include "physics/contact.h"

namespace {

// The limit is 1.2 squared. It is compared with a squared distance, so the test needs no square
// root.
constexpr float kCharHitReachSquared = 1.44f;
constexpr int32_t kNpcStateMental = 7;
// The share (percent) of a flinch the lower of the two spine bones takes for a character: all of it.
constexpr float kFlinchSpineShare = 100.0f;

// The flames went out by themselves.
void charFireEnded(void* character) {
    // CHAR_attachFire hands this to CHAR_keepEffect with the character as its argument. Clearing
    // the pointer keeps CHAR_attachFire and CHAR_kill from dropping an effect that has already
    // ended. The burning flag is left as it is.
    static_cast<CHARACTER*>(character)->fire = nullptr;
}

bool charIsDead(const CHARACTER* character) {
    return (character->characterFlags & CHARACTER_FLAG_DEAD) != 0;
}

// A null entity fails the cast as well, so an empty link or a member that is no character counts
// as not living.
bool memberAlive(const ENTITY* entity) {
    const auto* member = dynamic_cast<const CHARACTER*>(entity);
    return member != nullptr && !charIsDead(member);
}

// Either flag alone mutes the hurt and death sounds in CHAR_takeHit. Lines spoken through
// NPC_speak do not ask this.
bool charSilent(const CHARACTER* character) {
    return (character->flags2 & (CHARACTER_FLAG2_RECORD_100 | CHARACTER_FLAG2_ALT_BODY)) != 0;
}

// The group's members that still live, newest member first.
int32_t livingMembers(const CHARACTER* character, CHARACTER** out, int32_t capacity) {
    // The count goes on past the capacity while the writing stops. With 70 living members and room
    // for 64, out holds 64 and the result is 70, so a caller must cap the result before using it
    // as an index.
    int32_t count = 0;
    if (character->group.group == nullptr) return 0;
    for (ENTITY_GROUP_LINK* link = character->group.group->first; link != nullptr; link = link->next) {
        if (!memberAlive(link->member)) continue;
        if (count < capacity) out[count] = static_cast<CHARACTER*>(link->member);
        ++count;
    }
    return count;
}

constexpr int32_t kGroupMembersSeen = 64;

// CHAR_kill calls this after setting the dead flag, so the victim is neither counted nor picked. A
// lone survivor says nothing, as at least two living members are needed.
void speakRandomMember(CHARACTER* character, int32_t kind) {
    CHARACTER* members[kGroupMembersSeen];
    const int32_t count = std::min(livingMembers(character, members, kGroupMembersSeen), kGroupMembersSeen);
    if (count < 2) return;
    NPC_speak(&members[RAND_next() % static_cast<uint32_t>(count)]->brain, kind);
}

// The point is projected onto the segment and t is held to 0..1, so the result never lies beyond
// an end. With start (0,0,0), delta (10,0,0) and point (3,4,0), t is 30 / 100 = 0.3 and the result
// is (3,0,0). A segment of no length gives its start.
VEC3 hitClosestOnSegment(const VEC3& start, const VEC3& delta, const VEC3& point) {
    const float length2 = cv::lengthSq(delta);
    float t = length2 > 0.0f ? cv::dot(cv::sub(point, start), delta) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return cv::madd(start, delta, t);
}

}  // namespace

// Without flag A the head never counts. With A alone it always does, and with A and B it counts
// only while the inventory holds no prop. When this is false, CHAR_takeHit gives a head hit the
// limb multiplier and limb blood.
bool CHAR_headCounts(const CHARACTER* character) {
    const uint32_t mode = character->characterFlags & (CHARACTER_FLAG_HEAD_A | CHARACTER_FLAG_HEAD_B);
    if ((mode & CHARACTER_FLAG_HEAD_A) == 0) return false;
    if ((mode & CHARACTER_FLAG_HEAD_B) == 0) return true;
    return character->inventory.prop == nullptr;
}

// A cheap distance test against the body centre comes first, then the exact test of the body
// parts. The part found stays in lastHitPart, which CHAR_takeHit reads later, so this has to run
// for the same shot before the damage is applied.
int CHAR_rayHit(CHARACTER* character, const CHAR_SHOT& shot, CHAR_HIT* hit) {
    if ((character->characterFlags & CHARACTER_FLAG_ACTIVE) == 0 || charIsDead(character)) return 0;
    const VEC3 at = ANIM_bodyCentre(character->animation, CHAR_position(character));
    const VEC3 nearest = hitClosestOnSegment(shot.segmentStart, shot.segmentDelta, at);
    // Written as a negated "less than" so that a distance that is not a number also ends as a
    // miss.
    if (!(cv::lengthSq(cv::sub(nearest, at)) < kCharHitReachSquared)) return 0;
    // Reset here so that the near-miss path below does not leave the part of an earlier shot for
    // CHAR_takeHit.
    character->lastHitPart = 0;
    if (character->animation != nullptr) {
        CLinePrimitive line;
        line.position = shot.segmentStart;
        line.vector = shot.segmentDelta;
        VEC3 point{}, normal{};
        const int32_t part = ANIM_testBodyParts(character->animation, line, &point, &normal);
        if (part != ANIM_BODY_PART_NONE) {
            character->lastHitPart = part;
            hit->point = point;
            hit->normal = normal;
            return 1;
        }
    }
    // A near miss on a gang member still hits while the player's override word is set or the
    // player holds a shotgun: the spread of the pellets makes up for the body parts missed.
    if (!CHARACTER::IsGangSide(character)) return 0;
    PLAYER* player1 = GAME_getPlayer1();
    if (player1 == nullptr || (player1->hitOverride == 0 && PLAYER::IsHoldingShotgun(player1) == 0)) return 0;
    // CHARACTER::HitTest fills in only the segment, so the segment's own direction has to serve
    // when none is given.
    VEC3 along = shot.direction;
    if (cv::lengthSq(along) == 0.0f) along = shot.segmentDelta;
    const float length = cv::length(along);
    // A near miss has no surface to report. The body centre stands in for the point, and the
    // normal is the unit vector back along the shot, or zero if the shot has no length.
    hit->point = at;
    hit->normal = length > 0.0f ? cv::scale(along, -1.0f / length) : VEC3{};
    return 1;
}

// Shots by player 1 count as unowned too, not only those without a shooter. CHAR_takeHit records
// the answer on a killing hit.
bool CHAR_shotIsUnowned(const CHAR_SHOT& shot) {
    return shot.shooter == nullptr || static_cast<const ENTITY*>(GAME_getPlayer1()) == shot.shooter;
}

// The counter goes up before any of the early returns, so it also counts hits that move no bone:
// those on the player's own record and on a character without a skeleton.
void CHAR_flinch(CHARACTER* character, float dx, float dy, float strength) {
    character->flinches += 1;
    // The player's own character record shares player1's skeleton, whose spine player1 drives.
    if ((character->characterFlags & CHARACTER_FLAG_PLAYER) != 0) return;
    ANM_SKELETON* skeleton =
        character->animation != nullptr ? CHARMODEL_skeleton(&character->animation->model) : nullptr;
    if (skeleton == nullptr) return;
    // The spine control is attached at the first flinch and again if the model has got another
    // skeleton. Further hits add to the control already in place.
    if (character->boneControl.skeleton != skeleton) {
        BONECTRL_attachSkeleton(&character->boneControl, skeleton);
        // Shared half and half, the neck's half turned little more than the head about itself:
        // from where he shoots, a player could not see the body thrown back at all. The spine
        // takes most of it, and the head, a long way up from it, goes back with the chest.
        BONECTRL_setStrength(&character->boneControl, kFlinchSpineShare);
        GAME_noteCallf("BONECTRL_attach %s", character->name);
    }
    BONECTRL_addHitFlinch(&character->boneControl, dx, dy, strength, CHAR_heading(character));
}

// The gun arm is detached before the early return, because it must let go even when no flinch ever
// attached the spine control.
void CHAR_releaseFlinch(CHARACTER* character) {
    GUNARM_detach(&character->gunArm);
    if (character->boneControl.skeleton == nullptr) return;
    BONECTRL_detach(&character->boneControl);
    BONECTRL_init(&character->boneControl);
}

// Damage, blood, sounds and death come first and the flinch last. The part struck is not in the
// arguments: it is read from lastHitPart, as CHAR_rayHit left it.
void CHAR_takeHit(CHARACTER* character, const CHAR_SHOT& shot, const CHAR_HIT& hit) {
    // Counted ahead of the checks below, so a hit on a character already dead still adds to the
    // count.
    if (PLAYER* player1 = GAME_getPlayer1(); player1 != nullptr) ++player1->target.hitCount;
    if ((character->characterFlags & CHARACTER_FLAG_ACTIVE) == 0 || charIsDead(character)) return;
    const BulletType* bullet = shot.bullet;
    // Such a hit skips the whole damage block, with its blood, sounds and alert, and goes straight
    // to the flinch.
    const bool flinchOnly = (character->characterFlags & CHARACTER_FLAG_INVULNERABLE) != 0 || hit.noDamage != 0;
    if (!flinchOnly) {
        GAME_noteCallf("CHAR_takeHit %s", character->name);
        // A killing hit sets one of these four further down. Clearing them first keeps the cause
        // of death to the latest hit.
        character->flags2 &= ~(CHARACTER_FLAG2_KILLED_BODY | CHARACTER_FLAG2_KILLED_HEAD |
                               CHARACTER_FLAG2_KILLED_BODY_INSTA | CHARACTER_FLAG2_KILLED_HEAD_INSTA);
        const int32_t part = character->lastHitPart;
        const bool headCounts = part == CHARACTER_PART_HEAD && CHAR_headCounts(character);
        float severity = 80.0f;
        float fallOff = 1.0f;
        // These hits ignore the bullet's damage and set the health below zero, which leads to the
        // kill further down. The test goes by the part alone, not by headCounts, so a head covered
        // by a prop does not save him. No alert is raised on this path.
        if (((part == CHARACTER_PART_HEAD || part == CHARACTER_PART_TORSO) && shot.instaKill) ||
            (part == CHARACTER_PART_HEAD && shot.headInstaKill &&
             (character->flags2 & CHARACTER_FLAG2_NO_HEAD_KILL) == 0)) {
            character->health = -1.0f;
        } else {
            const float damage = bullet != nullptr ? bullet->damage : 0.0f;
            // Without a bullet both damage and fall-off are 0, so the hit takes no health.
            fallOff = bullet != nullptr ? BULLET_fallOff(*bullet, shot.travelled, shot.range) : 0.0f;
            const float dealt = damage * fallOff;
            // The limb multiplier is the starting value, and a head that does not count keeps it.
            // With damage 20, fall-off 0.5, a torso multiplier of 2 and a damage scale of 1, the
            // hit takes 20 health.
            float multiplier = bullet != nullptr ? bullet->limbMultiply : 1.0f;
            if (headCounts) {
                multiplier = bullet != nullptr ? bullet->headMultiply : 1.0f;
            } else if (part == CHARACTER_PART_TORSO) {
                multiplier = bullet != nullptr ? bullet->bodyMultiply : 1.0f;
            }
            character->health -= NPCS_damageScale() * multiplier * dealt;
            GAME_noteCallf("CHAR_health %s part %d %.1f", character->name, static_cast<int>(part),
                           static_cast<double>(character->health));
            // Severity is taken from the damage before the multiplier and the scale, so where the
            // shot landed does not change it.
            severity = std::clamp(dealt, 1.0f, 80.0f);
            NPC_alertOnHit(&character->brain, shot.shooterPosition, shot.shooter);
        }
        // Blood.
        int32_t index = static_cast<int32_t>(severity * 0.0125f * 2.0f) + (fallOff > 0.9f ? 1 : 0);
        // The index runs from 0 to 2. Dealt damage of 30 at full strength gives 0 + 1 = 1, and 15
        // at a fall-off of 0.5 gives 0. Anything above 1 is cut to 1, and a killing hit then adds
        // one more.
        index = std::clamp(index, 0, 1) + (character->health <= 0.0f ? 1 : 0);
        const int32_t zone = headCounts                     ? CHAR_BLOOD_HEAD
                             : part == CHARACTER_PART_TORSO ? CHAR_BLOOD_TORSO
                                                            : CHAR_BLOOD_LIMB;
        CHAR_blood(zone, index, hit.point, hit.normal);
        // The prop goes when the hit takes enough of the health.
        if (100.0f - character->health * 100.0f / character->maxHealth > character->propDropThreshold &&
            character->inventory.prop != nullptr) {
            // The test is on the share of health lost: with 20 left of 50 it is 60 percent, enough
            // for a threshold of 50 but not for one of 60. headCounts was worked out earlier, so
            // the hit that knocks the prop off is still judged as if the prop were on.
            character->inventory.DropProp(0.0f, 0.0f);
        }
        // A hit that leaves nothing kills: a guard left at 0 would fight on, unhurt by anything
        // short of the next blow.
        if (character->health <= 0.0f) {
            // The cause of death is written before CHAR_kill, which makes the corpse from this
            // character and then asks for his deletion.
            if (CHAR_shotIsUnowned(shot)) {
                character->flags2 |= CHARACTER_FLAG2_KILLED_UNOWNED;
            } else {
                character->flags2 &= ~CHARACTER_FLAG2_KILLED_UNOWNED;
            }
            // Only instaKill selects the two INSTA flags. A death through headInstaKill gets the
            // plain one, and a head that did not count is recorded as a body kill.
            if (headCounts) {
                character->flags2 |= shot.instaKill ? CHARACTER_FLAG2_KILLED_HEAD_INSTA : CHARACTER_FLAG2_KILLED_HEAD;
            } else {
                character->flags2 |= shot.instaKill ? CHARACTER_FLAG2_KILLED_BODY_INSTA : CHARACTER_FLAG2_KILLED_BODY;
            }
            if (!charSilent(character)) {
                CHAR_playSound(character, CHAR_randomSound((character->characterFlags & CHARACTER_FLAG_FEMALE)
                                                               ? CHAR_SOUNDS_FEMALE_DEATH
                                                               : CHAR_SOUNDS_DEATH));
            }
            CHAR_kill(character, &shot, &hit);
            // Leaving here also skips the flinch, which would attach the spine control again just
            // after CHAR_kill released it.
            return;
        }
        CHAR_raiseHealthEvent(character);
        if (!charSilent(character)) CHAR_playSound(character, CHAR_randomSound(CHAR_SOUNDS_HURT));
        NPC_speak(&character->brain, 2);
        // One of the others may call out.
        if ((character->flags2 & CHARACTER_FLAG2_NO_HEAD_KILL) == 0) {
            // The victim himself is in this list, so more than two living members means at least
            // two others who could speak.
            CHARACTER* members[kGroupMembersSeen];
            const int32_t count = std::min(livingMembers(character, members, kGroupMembersSeen), kGroupMembersSeen);
            if (count > 2) {
                // The pick can be one higher than the number of others, and then nobody calls out.
                // With 4 living members, 0 to 2 choose one of the three others and 3 means
                // silence.
                int32_t pick = static_cast<int32_t>(RAND_next() % static_cast<uint32_t>(count));
                for (int32_t i = 0; i < count; ++i) {
                    if (members[i] == character) continue;
                    if (pick-- == 0) {
                        NPC_speak(&members[i]->brain, 10);
                        break;
                    }
                }
            }
        }
    }
    if ((character->flags2 & CHARACTER_FLAG2_NO_FLINCH) == 0) {
        CHAR_flinch(character, shot.direction.x, shot.direction.y, bullet != nullptr ? bullet->blast : 0.0f);
    }
}

// Returns 1 only if the character took the damage and lives. 0 means either that he is
// invulnerable or that this killed him. With no shot passed on, the corpse gets no push.
int CHAR_damage(CHARACTER* character, float amount) {
    if (character->characterFlags & CHARACTER_FLAG_INVULNERABLE) return 0;
    character->health -= amount;
    if (character->health <= 0.0f) {
        CHAR_kill(character, nullptr, nullptr);
        return 0;
    }
    CHAR_raiseHealthEvent(character);
    return 1;
}

// Shot and hit may be null, as they are from CHAR_damage, and the ragdoll is then left unpushed.
// The order matters: the dead flag precedes the group count, the corpse takes over before weapon
// and prop are dropped, and the deletion is requested last.
void CHAR_kill(CHARACTER* character, const CHAR_SHOT* shot, const CHAR_HIT* hit) {
    GAME_noteCallf("CHAR_kill %s", character->name);
    // The skeleton goes on with the corpse, without the spine control that points back here.
    CHAR_releaseFlinch(character);
    // Set before livingMembers is called below, so the victim is not among those remaining.
    character->characterFlags |= CHARACTER_FLAG_DEAD;
    if (character->flags2 & CHARACTER_FLAG2_HUD_METER) HUD_hideMeter();
    if (character->flags2 & CHARACTER_FLAG2_KILLS_PLAYER) {
        PLAYER* player1 = GAME_getPlayer1();
        // The health check keeps PLAYER::Die from being called for a player who is already dead.
        if (player1 != nullptr && player1->health > 0.0f) {
            player1->health = 0.0f;
            PLAYER::Die(1);
        }
    }
    // The group learns how many are left.
    CHARACTER* members[kGroupMembersSeen];
    const int32_t remaining = livingMembers(character, members, kGroupMembersSeen);
    NPC_stopSpeech(&character->brain);
    // Only 1 to 10 survivors have an event bit. With 3 left, bit base + 3 is raised for every
    // character in the group, including those already dead.
    if (remaining >= 1 && remaining <= 10 && character->group.group != nullptr) {
        for (ENTITY_GROUP_LINK* link = character->group.group->first; link != nullptr; link = link->next) {
            if (auto* member = dynamic_cast<CHARACTER*>(link->member)) {
                member->brain.raisedEvents |= 1u << (NPC_EVENT_GROUP_REMAINING_BASE + remaining);
            }
        }
    }
    if ((character->flags2 & CHARACTER_FLAG2_GROUP_BOSS) != 0) NPC_setGroupBossDead(character->group.group);
    // Lost from the world: nothing is left behind.
    if (character->characterFlags & CHARACTER_FLAG_LOST) {
        // This way out makes no corpse and drops no weapon, and the prop is deleted instead of
        // falling.
        if (character->animation != nullptr) {
            character->animation->model.SetVisible(false);
            character->animation->flags &= ~(CHARANIM_LOOK | CHARANIM_LOOK_TARGET);
        }
        character->inventory.DeleteProp();
        character->inventory.flags &= ~0x2u;
        character->RequestDelete();
        return;
    }
    if (character->animation != nullptr) ANIM_dropLook(character->animation);
    CORPSE* corpse = nullptr;
    // The corpse stays null if its manager is not found, which is why the fire and the push below
    // test for it.
    if (ENTITY_MANAGER* corpses = ENTITY_MANAGER::Find(CORPSES_MANAGER_NAME)) {
        corpse = CORPSE_create(ENTITY_MANAGER::CreateEntity(corpses), character);
    }
    speakRandomMember(character, 11);
    // The effect is taken off the character before it is passed on. It goes either to the corpse
    // or to CHAR_dropEffect, and the character no longer points to it.
    PARTICLESYS* fire = character->fire;
    character->fire = nullptr;
    // The flag decides, not the effect: flames that went out by themselves clear the pointer but
    // leave the flag, so the effect handed over can be null.
    if ((character->characterFlags & CHARACTER_FLAG_BURNING) && corpse != nullptr) {
        CORPSE_setOnFire(corpse, fire);
    } else {
        CHAR_dropEffect(fire);
    }
    // A corpse still playing its death has no rig yet: the ragdoll takes no push then.
    if (corpse != nullptr && shot != nullptr && hit != nullptr && shot->bullet != nullptr) {
        const float strengths[2] = {shot->bullet->mass, shot->bullet->blast};
        // A death push stored on the character replaces the bullet's direction and strength. The
        // bullet only supplies the point struck.
        if (character->characterFlags & CHARACTER_FLAG_DEATH_PUSH) {
            RAGDOLL_push(&corpse->ragdoll, character->deathPushDirection, hit->point, character->deathPushStrength,
                         0.0f);
        } else {
            RAGDOLL_hitScaled(&corpse->ragdoll, shot->direction, hit->point, strengths, 1.0f);
        }
    }
    CHAR_dropWeapon(character);
    character->inventory.DropProp(0.0f, 0.0f);
    character->RequestDelete();
}

// A dead character gets just the flag, with no effect and no change of state.
void CHAR_setOnFire(CHARACTER* character) {
    if (character->characterFlags & CHARACTER_FLAG_FIREPROOF) return;
    if (charIsDead(character)) {
        character->characterFlags |= CHARACTER_FLAG_BURNING;
        return;
    }
    CHAR_attachFire(character, CHAR_FIRE_EFFECT);
    // If no effect could be made, he is not marked as burning and keeps his weapon and state.
    if (character->fire == nullptr) return;
    character->characterFlags |= CHARACTER_FLAG_BURNING;
    // An invulnerable character burns visibly but carries on with what he was doing, weapon in
    // hand.
    if ((character->characterFlags & CHARACTER_FLAG_INVULNERABLE) == 0) {
        CHAR_dropWeapon(character);
        NPC_enterState(&character->brain, kNpcStateMental, nullptr);
    }
}

void CHAR_attachFire(CHARACTER* character, const char* system) {
    // Any older fire goes first, so a character has at most one. The pointer to it would otherwise
    // be overwritten and the effect could no longer be dropped.
    CHAR_dropEffect(character->fire);
    CHARMODEL* model = character->animation != nullptr ? &character->animation->model : nullptr;
    character->fire = CHAR_keepEffect(system, model, CHAR_position(character), charFireEnded, character);
}

// The pose bits are cleared even when the hand is empty. A throwable, or the weapon of a character
// flagged to keep it, is put away instead of falling.
void CHAR_dropWeapon(CHARACTER* character) {
    character->characterFlags &= ~CHARACTER_FLAG_POSE_MASK;
    INVENTORY& inventory = character->inventory;
    WeaponInstance* held = inventory.InHand(1);
    if (held == nullptr) return;
    const bool throwable = held->type != nullptr && held->type->kind == WEAPON_KIND_THROWABLE;
    if (!throwable && (character->characterFlags & CHARACTER_FLAG_KEEPS_WEAPON) == 0) {
        // The loose weapon the inventory makes falls from the hand (the hand model goes).
        FURNITURE* model = inventory.DropWeapon(inventory.current[1], 1, character);
        if (model != nullptr) {
            // The spin is random so that dropped weapons do not all turn alike as they fall.
            const float spin = RAND_nextUnit() * 3.14159265f;
            FURNITURE::Launch(model, VEC3{0.0f, 0.0f, -0.4f}, VEC3{spin, 0.0f, 0.0f});
        }
    } else {
        inventory.Holster(1);
        inventory.Holster(0);
    }
}

// Only the gang side bleeds, loses health and plays a reaction. Everyone else just flinches, as
// does a gang member with no reaction to play.
void CHAR_meleeHit(CHARACTER* character, const VEC3& blow, float damage, float strength, int32_t kindA, int32_t kindB) {
    const VEC3 at = CHAR_position(character);
    VEC3 direction = cv::sub(at, blow);
    const float length = std::sqrt(cv::lengthSq(direction));
    // A blow exactly at the character's position has no direction. The vector then stays zero
    // instead of being divided by zero.
    if (length > 0.0f) direction = cv::scale(direction, 1.0f / length);
    if (CHARACTER::IsGangSide(character)) {
        CHAR_blood(CHAR_BLOOD_TORSO, 1, blow, direction);
        // The mask covers the three bits of the next line, so exactly one remains set. A non-zero
        // kindB wins. Otherwise kindA decides: zero gives 0x200000, anything else 0x100000. This
        // is done before the damage, which may kill.
        character->flags2 &= ~0x700000u;
        character->flags2 |= kindB != 0 ? 0x400000u : kindA == 0 ? 0x200000u : 0x100000u;
        CHAR_damage(character, damage);
        // CHAR_kill has by now made the corpse and requested deletion, so no reaction or flinch
        // may be started on him.
        if (charIsDead(character)) return;
        // The blow's heading is the way it travels, from the blow to the character: a character
        // looks along his heading, so a blow from straight ahead comes the opposite way and the
        // reaction's side is the side of him it struck.
        const float heading = TARGET::HeadingFromVector(direction.x, direction.y);
        const int32_t reaction = CHAR_hitReactionAnim(character, heading == HEADING_NONE ? 0.0f : heading);
        if (reaction != -1 && character->animation != nullptr) {
            // The blow's reaction cuts in: what was queued and the cross-fade under way go.
            NPCSTATE_play(character, reaction, 129);
            character->brain.aiFlags |= 0x1000u;
            character->brain.aiFlags &= ~0x800u;
            return;
        }
    }
    CHAR_flinch(character, direction.x, direction.y, strength);
}

// Reports one contact at most. The count is set to 0 first, so it is valid on every failing
// return.
bool CHAR_queryBodyParts(const CLinePrimitive& line, CELL_ENTITY* entity, uint32_t* count, CONTACT* record) {
    *count = 0;
    auto* character = dynamic_cast<CHARACTER*>(entity);
    if (character == nullptr) return false;
    // One masked compare asks two things at once: the active bit has to be set and the dead bit
    // clear.
    if ((character->characterFlags & (CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_DEAD)) != CHARACTER_FLAG_ACTIVE) {
        return false;
    }
    // The bone test comes first and can end the query before the body parts are tested.
    if (!WORLD_lineNearestBone(&character->body, line, character)) return false;
    if (character->animation == nullptr) return false;
    VEC3 point{}, normal{};
    if (ANIM_testBodyParts(character->animation, line, &point, &normal) == ANIM_BODY_PART_NONE) return false;
    record->point = point;
    record->normal = normal;
    *count = 1;
    return true;
}

// --- the cell entity's hit operations --------------------------------------------------------

int CHARACTER::HitTest(const VEC3* origin, const VEC3* direction, float* fraction) {
    // This is the first half of a hit. The line is kept in hitOrigin and hitStretch for ApplyHit,
    // which is given only a point and an impulse, so the two must be called in this order for the
    // same shot.
    CHAR_SHOT shot{};
    shot.segmentStart = *origin;
    shot.segmentDelta = *direction;
    CHAR_HIT hit{};
    if (!CHAR_rayHit(this, shot, &hit)) return 0;
    hitOrigin = *origin;
    hitStretch = *direction;
    // The fraction is the hit point projected onto the line. With origin (0,0,0), direction
    // (20,0,0) and a hit at (5,1,0) it is 100 / 400 = 0.25. The clamp is needed because a near
    // miss reports the body centre, which may lie beyond either end.
    const float length2 = cv::lengthSq(*direction);
    *fraction =
        length2 > 0.0f ? std::clamp(cv::dot(cv::sub(hit.point, *origin), *direction) / length2, 0.0f, 1.0f) : 0.0f;
    return 1;
}

// The shot in flight brings its bullet type (or, for a gun that names none, a stand-in with the
// gun's damage), its shooter and how far it flew.
void CHARACTER::ApplyHit(const VEC3* point, const VEC3* impulse) {
    CHAR_SHOT shot{};
    BulletType carried{};
    // Multipliers of 1 leave the damage unchanged when no shot in flight supplies its own bullet.
    carried.bodyMultiply = carried.headMultiply = carried.limbMultiply = 1.0f;
    if (const HITFX_SHOT* flying = HITFX_shotBeingApplied()) {
        carried = HITFX_effectiveBullet(*flying);
        shot.shooter = flying->shooter;
        shot.shooterPosition = flying->start;
        shot.travelled = flying->travelled;
        shot.range = flying->range;
    }
    // The shot points at a local copy, which lives only until this method returns.
    shot.bullet = &carried;
    shot.direction = *impulse;
    shot.segmentStart = hitOrigin;
    shot.segmentDelta = hitStretch;
    CHAR_HIT hit{};
    hit.point = *point;
    hit.normal = cv::neg(*impulse);
    CHAR_takeHit(this, shot, hit);
}
