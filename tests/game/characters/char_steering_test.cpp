// Animation choice by action kind, row by row, and the two steering steps.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/common/target.h"

namespace {

// One case of the choice table: the two flag words a character carries, the action kind asked for,
// and the animation number CHAR_selectAnim must return. An expected -1 means no animation exists
// for that combination.
struct Row {
    const char* what;
    uint32_t flags;
    // Holds the move code bits 0x1000 to 0x8000 as well as named flags, so rows combine both in
    // one value.
    uint32_t flags2;
    int32_t kind;
    int32_t animation;
};

constexpr uint32_t A = CHARACTER_FLAG_POSE_RIFLE;
constexpr uint32_t B = CHARACTER_FLAG_POSE_HEAVY;
constexpr uint32_t C = CHARACTER_FLAG_POSE_PISTOL;
// A knife sets both bits. The melee bit alone is the pipe row, and kind 22 tells them apart: 163
// with both, 162 with melee only.
constexpr uint32_t KNIFE = CHARACTER_FLAG_MELEE | CHARACTER_FLAG_KNIFE;
constexpr uint32_t FIRE = CHARACTER_FLAG_BURNING;

// The rows also pin which condition wins. Kind 3 gives 309 on a plain body but -1 on the special
// one, and burning overrides the held weapon, so idles give 250 and both walk and run give 312.
const Row kRows[] = {
    {"special body idles", 0, CHARACTER_FLAG2_RECORD_100, 0, 425},
    {"alternative body idles", 0, CHARACTER_FLAG2_ALT_BODY, 0, 432},
    {"special body walks", 0, CHARACTER_FLAG2_RECORD_100, 12, 426},
    {"alternative body, kind 29", 0, CHARACTER_FLAG2_ALT_BODY, 29, 438},
    {"special body, no such kind", 0, CHARACTER_FLAG2_RECORD_100, 3, -1},
    {"plain idle", 0, 0, 0, 244},
    {"idle in cover, lean 0x2000, pose A", A, CHARACTER_FLAG2_STANCE_SET | 0x2000, 0, 382},
    {"idle in cover, pose C", C, CHARACTER_FLAG2_STANCE_SET, 0, 335},
    {"guard idle, pose B", B, CHARACTER_FLAG2_GUARD, 0, 324},
    {"attack idle takes kind 16", A, CHARACTER_FLAG2_NO_HEAD_KILL, 0, 313},
    {"guard idle, pose A", A, CHARACTER_FLAG2_GUARD, 0, 323},
    {"walk, female, unarmed", CHARACTER_FLAG_FEMALE, 0, 1, 252},
    {"walk, pose A", A, 0, 1, 253},
    {"walk, long gun in attack", B, CHARACTER_FLAG2_NO_HEAD_KILL, 1, 256},
    {"walk with a knife", KNIFE, 0, 1, 251},
    {"run, long gun", C, 0, 2, 307},
    {"kind 3", 0, 0, 3, 309},
    {"kind 4, code 0x1000|0x4000, C", C, 0x1000 | 0x4000, 4, 342},
    {"kind 4, code 0x2000, A", A, 0x2000, 4, 397},
    {"kind 5 is kind 4 plus one", 0, 0, 5, 369},
    {"kind 6, C", C, 0, 6, 377},
    {"kind 7", 0, 0, 7, 381},
    {"kind 10, B, not running", B, 0, 10, 267},
    {"kind 9, B, running", B, CHARACTER_FLAG2_RUNNING, 9, 266},
    {"kind 12, C, running", C, CHARACTER_FLAG2_RUNNING, 12, 301},
    {"kind 15, unarmed, running", 0, CHARACTER_FLAG2_RUNNING, 15, 288},
    {"kind 16, guard, unarmed", 0, CHARACTER_FLAG2_GUARD, 16, 336},
    {"kind 16, A", A, 0, 16, 313},
    {"kind 17, guard, C", C, CHARACTER_FLAG2_GUARD, 17, 328},
    {"kind 18, code 0x1000, C", C, 0x1000, 18, 360},
    {"kind 19, code 0x2000|0x4000, A", A, 0x2000 | 0x4000, 19, 392},
    {"kind 20 in cover, 0x2000, B", B, CHARACTER_FLAG2_STANCE_SET | 0x2000, 20, 386},
    {"kind 20, plain", 0, 0, 20, 320},
    {"kind 21, guard", 0, CHARACTER_FLAG2_GUARD, 21, 407},
    {"kind 22 with a knife", KNIFE, 0, 22, 163},
    {"kind 22 with a pipe", CHARACTER_FLAG_MELEE, 0, 22, 162},
    {"kind 22 unarmed", 0, 0, 22, 158},
    {"unknown kind", 0, 0, 30, -1},
    {"burning idle whatever it holds", FIRE | A, 0, 0, 250},
    {"burning guard idle", FIRE | B, CHARACTER_FLAG2_GUARD, 16, 250},
    {"burning walk", FIRE | C, 0, 1, 312},
    {"burning run", FIRE | KNIFE, 0, 2, 312},
};

TEST(CharacterAnimationChoice, EveryRowOfTheTable) {
    for (const Row& row : kRows) {
        // A new character for each row keeps one row's flags from leaking into the next.
        CHARACTER c(nullptr, "chooser");
        c.characterFlags = row.flags;
        c.flags2 = row.flags2;
        EXPECT_EQ(CHAR_selectAnim(&c, row.kind), row.animation) << row.what;
    }
}

TEST(CharacterAnimationChoice, MoveCodesFromRequestDirections) {
    struct Code {
        uint32_t request;
        // Decides only when the request holds both bits of a pair: 0x3 gives 0x5000 with 1 and
        // 0x9000 with 0, while 0x1 alone gives 0x5000 even with 0.
        int preference;
        uint32_t code;
    };
    for (const Code& code : {Code{0x1, 0, 0x5000}, Code{0x3, 1, 0x5000}, Code{0x2, 1, 0x9000}, Code{0x3, 0, 0x9000},
                             Code{0x4, 0, 0x6000}, Code{0xC, 1, 0x6000}, Code{0x8, 1, 0xA000}, Code{0xC, 0, 0xA000}}) {
        CHARACTER c(nullptr, "mover");
        // Starts with both 0x1000 and 0x2000 set, so the old code has to be cleared first. Merely
        // adding 0x5000 would leave 0x7000 and fail.
        c.flags2 = 0x3000;
        CHAR_setMoveCode(&c, code.request, code.preference);
        EXPECT_EQ(c.flags2, CHARACTER_FLAG2_STANCE_SET | code.code) << code.request << " " << code.preference;
    }
    CHARACTER c(nullptr, "mover");
    c.flags2 = 0x5000;
    CHAR_setMoveCode(&c, 0x0, 1);
    EXPECT_EQ(c.flags2, 0x5000u) << "no direction leaves the code";
    // 0x21 also holds direction 0x1, which alone would give 0x5000, so this shows that 0x20 takes
    // precedence.
    CHAR_setMoveCode(&c, 0x21, 1);
    EXPECT_EQ(c.flags2, CHARACTER_FLAG2_STANCE_SET) << "0x20 clears the code";
}

TEST(CharacterAnimationChoice, HitReactionsBySide) {
    CHARACTER c(nullptr, "struck");
    c.animation = new CHARANIM;
    // The expected sides fit a as this heading minus the hit angle, wrapped into 0 to 360: 90 -
    // 290 = -200, which wraps to 160 and lies 20 below 180.
    c.animation->orientation[2] = 90.0f;
    EXPECT_EQ(CHAR_hitReactionAnim(&c, 270.0f + 20.0f), 332);  // a - 180 = -20
    EXPECT_EQ(CHAR_hitReactionAnim(&c, 270.0f - 20.0f), 333);  // a - 180 = +20
    // Here the difference is exactly 180, on the border between the two sides, so either reaction
    // is accepted.
    const int32_t either = CHAR_hitReactionAnim(&c, 270.0f);
    EXPECT_TRUE(either == 332 || either == 333);
    c.flags2 |= CHARACTER_FLAG2_ALT_BODY;
    EXPECT_EQ(CHAR_hitReactionAnim(&c, 0.0f), -1);
}

TEST(CharacterSteering, ATargetBehindAForwardOnlyMoveEndsIt) {
    CHARACTER c(nullptr, "walker");
    c.animation = new CHARANIM;
    c.positionCopy = VEC3{0.0f, 0.0f, 0.0f};
    const VEC3 ahead = VEC3{0.0f, 5.0f, 0.0f};
    // The heading comes from the same vector helper, so the test needn't assume which way heading
    // zero points.
    ANIM_setRootHeading(c.animation, TARGET::HeadingFromVector(ahead.x, ahead.y));
    const VEC3 behind{-ahead.x, -ahead.y, 0.0f};
    EXPECT_EQ(CHAR_moveTowards(&c, behind, 1, behind, 0), 1) << "exactly behind";
    EXPECT_EQ(CHAR_moveTowards(&c, behind, 1, behind, 1), 0) << "backwards allowed";
    // This target lies diagonally forward, not behind, so the 1 comes from being close enough.
    EXPECT_EQ(CHAR_moveTowards(&c, VEC3{0.01f, 0.01f, 0.0f}, 1, behind, 0), 1) << "arrived";
}

TEST(CharacterSteering, AKnifeWalksByTurning) {
    CHARACTER c(nullptr, "stabber");
    c.animation = new CHARANIM;
    c.characterFlags = KNIFE;
    c.animation->orientation[2] = 0.0f;
    const VEC3 target{0.0f, -5.0f, 0.0f};
    // The last argument is 0, as in the forward-only case above that returned 1, yet here the move
    // goes on.
    EXPECT_EQ(CHAR_moveTowards(&c, target, 1, target, 0), 0) << "turned, not refused as behind";
    EXPECT_FLOAT_EQ(c.animation->orientation[2], TARGET::HeadingFromVector(target.x, target.y))
        << "the body faces the target at once";
    // The offset is about 0.071 long, just inside the limit.
    EXPECT_EQ(CHAR_turnTowards(&c, VEC3{0.05f, 0.05f, 0.0f}, 1), 1) << "within 0.08";
}

}  // namespace
