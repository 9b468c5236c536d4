// Everything that hurts the player: the one damage step with immortality, spawn protection,
// cutscenes and armour, the hit reactions, and the ray test that lets bullets find the body.
#include <algorithm>
#include <cstdlib>

#include "base/maths/random.h"
#include "base/maths/vector.h"
#include "collide/primitive.h"
#include "game/audio/game_sounds.h"
#include "game/characters/char_bones.h"
#include "game/core/bullet_type.h"
#include "game/core/call_trace.h"
#include "game/core/constants.h"
#include "game/core/cutscene_calls.h"
#include "game/core/game_state.h"
#include "game/core/hud_calls.h"
#include "game/npc/npc_board.h"
#include "game/player/player.h"
#include "game/player/player_effects.h"
#include "game/player/player_steps.h"

namespace {

// Squared distance within which a line is tested against the body parts (1.2 units).
constexpr float kBodyTestRange2 = 1.44f;
// Squared as well, so a bullet counts as a near miss when it passes less than 3 units from the
// player's model position.
constexpr float kNearMissRange2 = 9.0f;

// Either condition is enough: a nonzero block flag, or protection time still left to run.
int playerDamageBlocked(const PLAYER* player) {
    return player->wumoBlock != 0 || player->wumoProtectionTime > 0.0f;
}

}  // namespace

// Null and entities that are not a PLAYER both fail the cast and come back as not blocked.
bool CHAR_isDamageBlocked(const ENTITY* entity) {
    const auto* player = dynamic_cast<const PLAYER*>(entity);
    return player != nullptr && playerDamageBlocked(player) != 0;
}

// Works on the player from GAME_getPlayer1. Returns 1 once the damage step has run, even if armour
// took the whole amount, and 0 if something blocked it, in which case health, armour and the
// damage timer stay as they were.
int PLAYER::ApplyDamage(float damage) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || CUTSCENE_isPlaying() != 0 ||
        (player->playerFlags & (PLAYER_FLAG_IMMORTAL | PLAYER_FLAG_SPAWN_PROTECTED)) != 0 ||
        playerDamageBlocked(player)) {
        return 0;
    }
    player->timeSinceDamage = 0.0f;
    if (player->armour > 0.0f) {
        // The percentage is clamped so the two shares always add up to the full damage. With 80
        // percent, 30 armour and 50 damage, armour should absorb 40 but has only 30. The 10 left
        // over joins the 10 meant for health, so health loses 20 and armour ends at 0.
        const float p = std::clamp(CONSTANTS.armourPercent, 0.0f, 100.0f) * 0.01f;
        const float absorbed = p * damage;
        float toHealth = (1.0f - p) * damage;
        if (absorbed > player->armour) toHealth += absorbed - player->armour;
        player->armour = std::max(0.0f, player->armour - absorbed);
        player->health -= toHealth;
    } else {
        player->health -= damage;
    }
    // Health stops at exactly zero, so the callers' tests for death use <= 0.
    if (player->health < 0.0f) player->health = 0.0f;
    return 1;
}

// Blood and the direction flash come before the immortality test, so an immortal player still sees
// where the damage came from. Without a source both are skipped, but the damage still applies.
void PLAYER::OnDamage(ENTITY* source, float, float damage) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr || GAME_STATE.paused != 0) return;
    if (source != nullptr) {
        VEC3 from{};
        source->GetPosition(&from);
        PLAYER_blood(from, nullptr, 0);
        const VEC3 at = player->ModelPosition();
        HUD_flashDirection(VEC3{from.x - at.x, from.y - at.y, from.z - at.z});
    }
    if ((player->playerFlags & PLAYER_FLAG_IMMORTAL) != 0) return;
    if (ApplyDamage(damage) != 0) GAME_noteCallf("PLAYER hit health %.0f", player->health);
    // Bit 0 of bodyFlags is cleared here, so further damage to a dead player does not start the
    // death again.
    if (player->health <= 0.0f && (player->bodyFlags & 1u) != 0) {
        player->bodyFlags &= ~1u;
        player->health = std::min(player->health, 0.0f);
        // The alive bit is gone: the death runs through the damage variant regardless.
        Die(1);
    }
}

// Returns 1 on contact and fills out with six floats, the contact point and then its normal. On a
// miss out is left untouched.
int PLAYER::TestBodyParts(const VEC3& start, const VEC3& direction, float* out) {
    // Measured from the middle of the body, as for the characters: from the feet, a guard's shot
    // at the chest passed more than 1.2 above them and never reached the body parts.
    const VEC3 at = ANIM_bodyCentre(&anim, ModelPosition());
    const float len2 = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    float t = 0.0f;
    // Finds the point of the segment closest to the body. Direction carries the full length of the
    // shot, so t is clamped to 0..1 to stay between its ends. A zero direction leaves t at 0 and
    // tests the start point alone.
    if (len2 > 0.0f) {
        t = ((at.x - start.x) * direction.x + (at.y - start.y) * direction.y + (at.z - start.z) * direction.z) / len2;
        t = std::clamp(t, 0.0f, 1.0f);
    }
    const VEC3 nearest{start.x + direction.x * t, start.y + direction.y * t, start.z + direction.z * t};
    const float dx = nearest.x - at.x, dy = nearest.y - at.y, dz = nearest.z - at.z;
    if (dx * dx + dy * dy + dz * dz >= kBodyTestRange2) return 0;
    PLAYER_noteStep("ANIM_testBodyParts");
    if (anim.model.instance == nullptr) return 0;  // no model, no body parts
    CLinePrimitive line;
    COLSHAPE_initLine(&line, start, direction);
    VEC3 point{}, normal{};
    if (ANIM_testBodyParts(&anim, line, &point, &normal) == ANIM_BODY_PART_NONE) return 0;
    out[0] = point.x;
    out[1] = point.y;
    out[2] = point.z;
    out[3] = normal.x;
    out[4] = normal.y;
    out[5] = normal.z;
    return 1;
}

// Turns the contact into a fraction of the line by projecting it on direction. With direction (10,
// 0, 0) and a contact 4 units along, that is 40 / 100 = 0.4. On a miss, fraction and hitNormal
// keep their old values.
int PLAYER::HitTest(const VEC3* origin, const VEC3* direction, float* fraction) {
    float contact[6] = {};
    if (TestBodyParts(*origin, *direction, contact) == 0) return 0;
    const VEC3 toContact{contact[0] - origin->x, contact[1] - origin->y, contact[2] - origin->z};
    const float len2 = VEC_dot(direction, direction);
    const float along = VEC_dot(&toContact, direction);
    *fraction = len2 > 0.0f ? std::clamp(along / len2, 0.0f, 1.0f) : 0.0f;
    hitNormal = VEC3{contact[3], contact[4], contact[5]};
    return 1;
}

// The first near miss sets the timer to 10 and later ones to 5 while the count is above zero. The
// count stops at 2, and nearMissPrevious keeps the value from before this call.
void PLAYER::RaiseNearMiss(PLAYER* player) {
    player->nearMissPrevious = player->nearMissCount;
    player->nearMissTimer = player->nearMissCount == 0 ? 10.0f : 5.0f;
    player->nearMissCount = std::min(player->nearMissCount + 1u, 2u);
}

void PLAYER::NoteNearMiss(const VEC3& point) {
    PLAYER* player = GAME_getPlayer1();
    if (player == nullptr) return;
    const VEC3 at = player->ModelPosition();
    const float dx = point.x - at.x, dy = point.y - at.y, dz = point.z - at.z;
    if (dx * dx + dy * dy + dz * dz < kNearMissRange2) RaiseNearMiss(player);
}

float PLAYER::BulletDamage(const BulletType& bullet, float travelled, float range) {
    return NPC_aiConstants()->playerDamageFactor * BULLET_fallOff(bullet, travelled, range) * bullet.damage;
}

void PLAYER::OnHit(PLAYER* player, const VEC3& origin, const VEC3& point, const VEC3& normal, const VEC3& direction,
                   float damage, float blast, float mass, int32_t noDamage) {
    // A body whose alive bit is cleared takes no more hits, not even a flinch.
    if (player == nullptr || (player->bodyFlags & 1u) == 0) return;
    if (noDamage == 0) {
        player->hitOrigin = origin;
        player->hitPoint = point;
        player->hitDirection = direction;
        if ((player->playerFlags & PLAYER_FLAG_SPAWN_PROTECTED) == 0) {
            // Taken before the damage is applied, so the flash reflects health before this hit:
            // 0.4 at full health, 0.6 at half, and close to 0.8 near death.
            const float share = CONSTANTS.healthInitial > 0.0f ? player->health / CONSTANTS.healthInitial : 1.0f;
            PLAYER_hitFlash((1.0f - share) * 0.4f + 0.4f);
            PLAYER_blood(point, &normal, (RAND_next() & 3u) == 0 ? 0 : 1);
        }
        if (ApplyDamage(damage) != 0) {
            // The call log shows each hit that cost health, with what is left.
            GAME_noteCallf("PLAYER hit health %.0f", player->health);
            StartRumble(0, 1.0f, 1.0f / 30.0f, 0.0f);
            // Runs for each hit that got through, not just fatal ones; the health test comes after
            // it.
            Die(1);
            if (player->health <= 0.0f) {
                const float strengths[2] = {mass, blast};
                // A fatal hit pushes the ragdoll and returns, so the near miss, sound, direction
                // flash and flinch below are for survivors.
                RAGDOLL_hitScaled(&player->ragdoll, direction, point, strengths, 1.0f);
                PLAYER_noteStep("RAGDOLL_hitScaled");
                return;
            }
            RaiseNearMiss(player);
            if (PLAYER_isVoiceSilent(player)) {
                static const char* const kFlesh[3] = {GAME_soundName(GAME_SOUND_BULLETHITFLESH),
                                                      GAME_soundName(GAME_SOUND_BULLETHITFLESH2),
                                                      GAME_soundName(GAME_SOUND_BULLETHITFLESH3)};
                PLAYER_playSound(player, (RAND_next() & 3u) == 0 ? GAME_soundName(GAME_SOUND_M1_VOCAL_GUTS)
                                                                 : kFlesh[RAND_next() % 3u]);
            }
            const VEC3 at = player->ModelPosition();
            HUD_flashDirection(VEC3{origin.x - at.x, origin.y - at.y, origin.z - at.z});
        }
    }
    // The flinch takes the way the hit travels, from its origin to him, as a character's does: his
    // upper body reels away from where it came from.
    const VEC3 at = player->ModelPosition();
    // Also reached when noDamage is set or the damage was blocked, so such hits still make him
    // flinch.
    BONECTRL_addHitFlinch(&player->boneControl, at.x - origin.x, at.y - origin.y, blast * 0.5f, player->heading);
    player->idleTime = -1.0f;
}
