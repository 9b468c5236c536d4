// The action kinds NPC states ask for, turned into animations of the database by the
// character's weapon pose, movement code, stance and burning; and the two steering steps that
// walk or turn a character toward a point at the animation's own speed.
#include <cmath>

#include "base/maths/random.h"
#include "game/cells/section.h"
#include "game/characters/anim_db.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/common/target.h"
#include "game/core/call_trace.h"
#include "game/core/hud_calls.h"

namespace {

// The pose flags are tested independently, so more than one can be set; the order of the tests in
// each chooser decides which wins. With none set the choosers fall through to their last id.
struct CHAR_POSE {
    bool a, b, c, longGun, melee, knife;
};

CHAR_POSE poseOf(const CHARACTER* character) {
    const uint32_t f = character->characterFlags;
    CHAR_POSE pose{};
    pose.a = (f & CHARACTER_FLAG_POSE_RIFLE) != 0;
    pose.b = (f & CHARACTER_FLAG_POSE_HEAVY) != 0;
    pose.c = (f & (CHARACTER_FLAG_POSE_PISTOL | CHARACTER_FLAG_POSE_LAUNCHER)) != 0;
    // This covers the heavy, pistol and launcher poses but not the rifle, so choosers that need
    // all three groups test a before it.
    pose.longGun = pose.b || pose.c;
    pose.melee = (f & CHARACTER_FLAG_MELEE) != 0;
    pose.knife = (f & CHARACTER_FLAG_KNIFE) != 0;
    return pose;
}

// Special bodies have seven ids, 425 to 431, and the alternate body has the next seven in the same
// order. Kind 27 gives 428 + 1 = 429, or 436 for the alternate body. Kinds outside the ranges give
// -1, which playLocomotion takes as nothing to play.
int32_t specialBody(const CHARACTER* character, int32_t kind) {
    int32_t id = -1;
    if (kind == 0 || kind == 23) {
        id = 425;
    } else if (kind == 1 || kind == 2 || (kind >= 8 && kind <= 15) || kind == 24) {
        id = 426;
    } else if (kind == 16 || kind == 25) {
        id = 427;
    } else if (kind >= 26 && kind <= 29) {
        id = 428 + (kind - 26);
    }
    // This must come before the shift by 7, or an unmapped kind on the alternate body would come
    // out as id 6 instead of -1.
    if (id == -1) return -1;
    return (character->flags2 & CHARACTER_FLAG2_ALT_BODY) ? id + 7 : id;
}

// Heavy is tested first here and the rifle last, the reverse of kind4 and kind18, so the order
// matters for a character with several pose flags.
int32_t kind16(const CHARACTER* character, const CHAR_POSE& p) {
    if (character->flags2 & CHARACTER_FLAG2_GUARD) return p.b ? 324 : p.c ? 325 : p.a ? 323 : 336;
    return p.b ? 314 : p.c ? 315 : p.a ? 313 : 383;
}

// Each id is the first of a pair: kind 5 plays the one after it. The bits are those
// CHAR_setMoveCode writes; 0x8000 is not read, a clear 0x4000 stands for it. With 0x1000 and
// 0x4000 set and pose c, kind 4 gives 342 and kind 5 gives 343.
int32_t kind4(const CHARACTER* character, const CHAR_POSE& p) {
    const uint32_t f2 = character->flags2;
    if (f2 & 0x1000) {
        if (f2 & 0x4000) return p.a ? 340 : p.c ? 342 : 344;
        return p.a ? 346 : p.c ? 348 : 350;
    }
    if (f2 & 0x2000) {
        if (f2 & 0x4000) return p.a ? 387 : 389;
        return p.a ? 397 : 399;
    }
    return p.a ? 364 : p.c ? 366 : 368;
}

// Laid out like kind4, with kind 19 taking the id after each. Under 0x2000, pose c has ids of its
// own here, while kind4 gives it the same as an unarmed character.
int32_t kind18(const CHARACTER* character, const CHAR_POSE& p) {
    const uint32_t f2 = character->flags2;
    if (f2 & 0x1000) {
        if (f2 & 0x4000) return p.a ? 352 : p.c ? 354 : 356;
        return p.a ? 358 : p.c ? 360 : 362;
    }
    if (f2 & 0x2000) {
        if (f2 & 0x4000) return p.a ? 391 : p.c ? 393 : 395;
        return p.a ? 401 : p.c ? 403 : 405;
    }
    return p.a ? 370 : p.c ? 372 : 374;
}

// The id picked first is only a default: a set stance overrides it, and after that the guard flag
// does, for the player as well as for others.
int32_t kind0(const CHARACTER* character, const CHAR_POSE& p) {
    const uint32_t f2 = character->flags2;
    int32_t id = 244;
    if (character->characterFlags & CHARACTER_FLAG_PLAYER) {
        // An alerted stretch of the level keeps the player's stance tense.
        const SECTION* section = SECTION::Find(SECTION::Current());
        if (section != nullptr && section->alert > 0) {
            id = p.longGun ? 208 : 207;
        } else if (f2 & CHARACTER_FLAG2_NO_HEAD_KILL) {
            id = p.longGun ? 247 : 246;
        }
    } else if (f2 & CHARACTER_FLAG2_NO_HEAD_KILL) {
        id = kind16(character, p);
    }
    if (f2 & CHARACTER_FLAG2_STANCE_SET) {
        if (f2 & 0x2000) return p.a ? 382 : 383;
        return p.a ? 334 : p.c ? 335 : 336;
    }
    if (f2 & CHARACTER_FLAG2_GUARD) return p.b ? 324 : p.c ? 325 : 323;
    return id;
}

// Kinds with no case and outside 8 to 15, such as 23 to 29, give -1; those are answered only for
// special bodies.
int32_t plainKind(const CHARACTER* character, int32_t kind) {
    const CHAR_POSE p = poseOf(character);
    const uint32_t f2 = character->flags2;
    const bool female = (character->characterFlags & CHARACTER_FLAG_FEMALE) != 0;
    switch (kind) {
        case 0: return kind0(character, p);
        case 1: {
            const int32_t walk = female ? 252 : 251;
            if (p.melee || p.knife) return walk;
            // This stands before the player test, so a player with the flag gets 255 or 256;
            // without it he keeps the plain walk whatever gun he holds.
            if (f2 & CHARACTER_FLAG2_NO_HEAD_KILL) return p.longGun ? 256 : 255;
            if (character->characterFlags & CHARACTER_FLAG_PLAYER) return walk;
            return p.a ? 253 : p.longGun ? 254 : walk;
        }
        case 2:
            if (p.melee || p.knife) return 305;
            return p.a ? 306 : p.longGun ? 307 : 305;
        case 3: return p.a ? 308 : 309;
        case 4: return kind4(character, p);
        case 5: return kind4(character, p) + 1;
        case 6: return p.a ? 376 : p.c ? 377 : 378;
        case 7: return p.a ? 379 : p.c ? 380 : 381;
        case 16: return kind16(character, p);
        case 17:
            if (f2 & CHARACTER_FLAG2_GUARD) return p.b ? 327 : p.c ? 328 : 326;
            return p.b ? 317 : p.c ? 318 : 316;
        case 18: return kind18(character, p);
        case 19: return kind18(character, p) + 1;
        case 20:
            if (f2 & CHARACTER_FLAG2_STANCE_SET) {
                if (f2 & 0x2000) return p.b ? 386 : p.c ? 385 : 384;
                return p.b ? 339 : p.c ? 338 : 337;
            }
            if (f2 & CHARACTER_FLAG2_GUARD) return p.b ? 330 : p.c ? 331 : 329;
            return p.b ? 321 : p.c ? 322 : 320;
        case 21: return (f2 & CHARACTER_FLAG2_GUARD) ? 407 : 408;
        case 22: return p.a ? 160 : p.longGun ? 161 : p.knife ? 163 : p.melee ? 162 : 158;
        default: break;
    }
    // Each pose has eight consecutive ids, indexed by n. Running moves to another block, but in
    // poses b and c kinds 8 and 9 keep their ordinary ids. For kind 10 in pose b, n is 2: 267
    // normally, 291 when running.
    if (kind >= 8 && kind <= 15) {
        const int32_t n = kind - 8;
        if ((f2 & CHARACTER_FLAG2_RUNNING) == 0) return p.b ? 265 + n : p.c ? 273 + n : 257 + n;
        const bool early = kind <= 9;
        if (p.b) return early ? 265 + n : 289 + n;
        if (p.c) return early ? 273 + n : 297 + n;
        return 281 + n;
    }
    return -1;
}

// Height is left out, and the result stays squared, so callers compare it with the square of their
// reach.
float steerDistanceSquared(const VEC3& a, const VEC3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Queues the chosen animation unless it already plays or waits, and sets its rate.
void playLocomotion(CHARACTER* character, int32_t kind) {
    CHARANIM* animation = character->animation;
    if (animation == nullptr) return;
    const int32_t id = CHAR_selectAnim(character, kind);
    if (id < 0) return;
    ANIMSLOT& slot = animation->base;
    // Only the newest request counts. It sits one before the write index, and adding the ring size
    // first makes a write index of 0 wrap to the last entry. Equal indices mean an empty ring,
    // whose old entries must not match.
    const bool queued =
        slot.queue.read != slot.queue.write &&
        slot.queue.entries[(slot.queue.write + ANIM_REQUEST_RING_SIZE - 1) % ANIM_REQUEST_RING_SIZE].id == id;
    // A finished animation does not count as playing, so it is asked for again as long as the
    // steering goes on.
    const bool playing = slot.idA == id && !ANIM_isFinished(animation);
    if (!queued && !playing) ANIM_queueRequest(&slot.queue, id, 0, 0.0f, 0.4f, 0.0f, 1.0f, 0.0f);
    // The database's speed is a factor of 30 frames a second, as ANIM_setSpeed takes it.
    const ANIMDB* database = ANIMDB_get();
    // An id past the table, or no database, plays at the plain rate of 1. The rate is set on every
    // call, so entering water slows an animation already under way.
    float speed = database != nullptr && id < database->count ? database->entries[id].speed : 1.0f;
    if (character->flags2 & CHARACTER_FLAG2_IN_WATER) speed *= 0.75f;
    ANIM_setSpeed(animation, speed);
}

}  // namespace

// Special bodies return before the burning test, so fire never changes their animation. For others
// burning replaces only kinds 0, 1, 2 and 16.
int32_t CHAR_selectAnim(const CHARACTER* character, int32_t kind) {
    if (character->flags2 & (CHARACTER_FLAG2_RECORD_100 | CHARACTER_FLAG2_ALT_BODY)) {
        return specialBody(character, kind);
    }
    const int32_t id = plainKind(character, kind);
    if (character->characterFlags & CHARACTER_FLAG_BURNING) {
        if (kind == 0 || kind == 16) return 250;
        if (kind == 1 || kind == 2) return 312;
    }
    return id;
}

float CHAR_headingTo(const VEC3& from, const VEC3& to) {
    return TARGET::HeadingFromVector(to.x - from.x, to.y - from.y);
}

// Returns 1 once the target is within 0.08 on the plane (0.08 squared is 0.0064), leaving the
// animation alone, and 0 while there is still way to go. The heading is set at once, not eased. A
// negative kind turns without choosing an animation.
int CHAR_turnTowards(CHARACTER* character, const VEC3& target, int32_t kind) {
    const VEC3 at = CHAR_position(character);
    if (steerDistanceSquared(at, target) < 0.0064f) return 1;
    if (character->animation != nullptr) character->animation->orientation[2] = CHAR_headingTo(at, target);
    if (kind >= 0) playLocomotion(character, kind);
    return 0;
}

// Returns 1 on arrival, within 0.04, or when the target lies behind. A negative kind plays its
// positive counterpart while the body is turned to `face`. Melee, knife and burning characters go
// through CHAR_turnTowards instead, with its wider reach and without using `face` or
// allowBackwards.
int CHAR_moveTowards(CHARACTER* character, const VEC3& target, int32_t kind, const VEC3& face, int allowBackwards) {
    if ((character->characterFlags & (CHARACTER_FLAG_MELEE | CHARACTER_FLAG_KNIFE | CHARACTER_FLAG_BURNING)) != 0) {
        return CHAR_turnTowards(character, target, kind);
    }
    const VEC3 at = CHAR_position(character);
    if (steerDistanceSquared(at, target) < 0.0016f) return 1;
    const float heading = CHAR_headingTo(at, target);
    CHARANIM* animation = character->animation;
    const float facing = animation != nullptr ? animation->rootHeading : 0.0f;
    if (!allowBackwards) {
        // std::fmod keeps the sign of the difference, hence the added turn. Heading 10 with facing
        // 200 gives -190, then 170, which is within 45 degrees of straight behind and ends the
        // move.
        float off = std::fmod(heading - facing, 360.0f);
        if (off < 0.0f) off += 360.0f;
        if (off >= 135.0f && off <= 225.0f) return 1;
    }
    if (kind < 0 && animation != nullptr) animation->orientation[2] = CHAR_headingTo(at, face);
    playLocomotion(character, kind < 0 ? -kind : kind);
    if (animation != nullptr) ANIM_setRootHeading(animation, heading);
    return 0;
}

// The low four bits choose the code kind4 and kind18 read; where a pair of bits is set, preference
// picks one. Request 0x3 gives 0x1000 | 0x4000 with preference and 0x1000 | 0x8000 without.
void CHAR_setMoveCode(CHARACTER* character, uint32_t request, int preference) {
    uint32_t& f2 = character->flags2;
    if (request & 0x20) {
        f2 |= CHARACTER_FLAG2_STANCE_SET;
        f2 &= ~CHARACTER_FLAG2_STANCE_MASK;
        return;
    }
    const uint32_t d = request & 0xF;
    uint32_t code = 0;
    if (d == 0x1 || (d == 0x3 && preference)) {
        code = 0x1000 | 0x4000;
    } else if (d == 0x2 || (d == 0x3 && !preference)) {
        code = 0x1000 | 0x8000;
    } else if (d == 0x4 || (d == 0xC && preference)) {
        code = 0x2000 | 0x4000;
    } else if (d == 0x8 || (d == 0xC && !preference)) {
        code = 0x2000 | 0x8000;
    } else {
        // No bits, or a mix such as 0x5, leaves the earlier stance as it was.
        return;
    }
    f2 = (f2 & ~CHARACTER_FLAG2_STANCE_MASK) | CHARACTER_FLAG2_STANCE_SET | code;
}

void CHAR_setBossMeter(CHARACTER* character, int show, int deathKillsPlayer) {
    // The meter's owner: the bar the HUD draws is his health.
    GAME_noteCallf("HUD meter %s %s health %.1f of %.1f", character->name, show ? "shown" : "hidden",
                   static_cast<double>(character->health), static_cast<double>(character->maxHealth));
    if (show) {
        character->flags2 |= CHARACTER_FLAG2_HUD_METER;
        // The boss meter has no label value of its own.
        HUD_show(0);
    } else {
        character->flags2 &= ~CHARACTER_FLAG2_HUD_METER;
        HUD_hideMeter();
    }
    // Independent of the meter: hiding the bar can still leave the flag set, and each call
    // rewrites both.
    if (deathKillsPlayer) {
        character->flags2 |= CHARACTER_FLAG2_KILLS_PLAYER;
    } else {
        character->flags2 &= ~CHARACTER_FLAG2_KILLS_PLAYER;
    }
}

// The angle between the character's heading and the blow's is brought into 0 to 360 and compared
// with 180. Heading 30 and blow 300 give -270, then 90, so 332. Special bodies have no reaction
// and give -1.
int32_t CHAR_hitReactionAnim(const CHARACTER* character, float blowHeading) {
    if (character->flags2 & (CHARACTER_FLAG2_RECORD_100 | CHARACTER_FLAG2_ALT_BODY)) return -1;
    float a = std::fmod(CHAR_heading(character) - blowHeading, 360.0f);
    if (a < 0.0f) a += 360.0f;
    if (a - 180.0f < -10.0f) return 332;
    if (a - 180.0f > 10.0f) return 333;
    // Within 10 degrees of opposite headings neither side is clear, so a random draw picks; the
    // other cases take no draw.
    return (RAND_next() & 1u) ? 333 : 332;
}
