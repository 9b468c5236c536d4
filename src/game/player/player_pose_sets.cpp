// The player's animation sets: the weapon pose set chosen by what hand 1 holds, the sixteen
// stance animations of locomotion chosen by crouching, water and grip, the idle and fidgets, and
// the cover animation slots chosen by the hold mode.
#include "game/player/player_pose_sets.h"
#include "game/player/player_weapon.h"

#include <cmath>

#include "anim/anm_system.h"
#include "game/characters/anim_db.h"
#include "game/player/player.h"
#include "game/player/player_steps.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"

namespace {

// A field a set leaves as the previous set wrote it.
constexpr float kKeep = -1.0f;
// copyFrames tests only the start of a window, so a start of -1 keeps the whole pair. Zero is a
// real frame and is copied, which is how the melee set can clear a window with {0, 0}.
constexpr PLAYER_WINDOW kKeepFrames = {kKeep, kKeep};

// ChoosePoseSet writes these two default rates before it looks at the weapon, and a set written
// afterwards replaces both. They stay in force for bare hands, for kinds other than gun and melee,
// and for a gun whose choice is to keep the set.
constexpr float kDefaultTurnSpeed = 1600.0f;
constexpr float kBareQuarterTurnRate = 520.0f;
constexpr float kArmedQuarterTurnRate = 1000.0f;
constexpr int32_t kBareLocomotion = 35;
constexpr int32_t kBareLocomotionLast = 25;
constexpr uint16_t kBarePoses[3] = {223, 224, 225};
constexpr float kLocomotionRefreshBlend = 0.1f;

// Locomotion index 0 and 6-8 name fixed entries of the global list.
constexpr int32_t kLocomotionEntryZero = 35;
constexpr int32_t kLocomotionEntrySix = 27;

// Sets A, B, C, D, E, F, H and melee in that order. The locomotion columns hold the values
// outside water and cover; the exceptions are applied when a set is chosen.
const PLAYER_POSE_SET kPoseSets[PLAYER_POSE_SET_COUNT] = {
    // A
    {900.0f,
     kArmedQuarterTurnRate,
     {15, 24, 20, 18, 25},
     {238, 239, 240},
     3.0f,
     {3, 9},
     {104, 111},
     {123, 129},
     {10, 18},
     {{19, 23}, {24, 28}, {29, 33}, kKeepFrames, kKeepFrames},
     0.0f,
     {kKeep, kKeep},
     {34, 45},
     {130, 135},
     {183, 189},
     {146, 160},
     {161, 182},
     {79, 88},
     kKeep,
     kKeep,
     68.0f,
     {190, 203}},
    // B
    {900.0f,
     kArmedQuarterTurnRate,
     {15, 24, 20, 18, 25},
     {238, 239, 240},
     0.0f,
     {0, 9},
     {104, 119},
     {120, 129},
     {10, 18},
     {{19, 23}, {24, 28}, {29, 33}, kKeepFrames, kKeepFrames},
     0.0f,
     {kKeep, kKeep},
     {34, 45},
     {130, 145},
     {183, 189},
     {146, 160},
     {161, 182},
     {57, 90},
     79.0f,
     88.0f,
     68.0f,
     {190, 203}},
    // C
    {1400.0f,
     kArmedQuarterTurnRate,
     {11, 31, 12, 35, 25},
     {229, 230, 231},
     0.0f,
     {0, 9},
     {110, 128},
     {129, 142},
     {10, 18},
     {{19, 41}, {19, 41}, {19, 41}, kKeepFrames, kKeepFrames},
     0.0f,
     {33.0f, kKeep},
     {42, 51},
     {143, 158},
     {185, 192},
     {159, 168},
     {169, 184},
     {58, 95},
     80.0f,
     89.0f,
     68.0f,
     {193, 206}},
    // D
    {1400.0f,
     kArmedQuarterTurnRate,
     {11, 31, 23, 21, 25},
     {232, 233, 234},
     0.0f,
     {0, 9},
     {117, 132},
     {133, 145},
     {10, 18},
     {{19, 54}, {19, 54}, {19, 54}, kKeepFrames, kKeepFrames},
     22.0f,
     {33.0f, 39.0f},
     {55, 66},
     {146, 161},
     {199, 205},
     {162, 176},
     {177, 198},
     {73, 103},
     92.0f,
     101.0f,
     68.0f,
     {206, 219}},
    // E
    {900.0f,
     kArmedQuarterTurnRate,
     {15, 24, 16, 35, 25},
     {235, 236, 237},
     0.0f,
     {0, 9},
     {99, 116},
     {117, 127},
     {10, 18},
     {{19, 22}, {24, 28}, {29, 33}, kKeepFrames, kKeepFrames},
     0.0f,
     {kKeep, kKeep},
     {34, 43},
     {128, 144},
     {173, 184},
     {145, 157},
     {158, 172},
     {53, 85},
     67.0f,
     75.0f,
     68.0f,
     {185, 198}},
    // F
    {1800.0f,
     kArmedQuarterTurnRate,
     {0, 24, 1, 2, 26},
     {223, 224, 225},
     0.0f,
     {0, 9},
     {120, 135},
     {136, 145},
     {10, 18},
     {{19, 26}, {27, 34}, {35, 39}, {40, 44}, {45, 49}},
     0.0f,
     {kKeep, kKeep},
     {50, 61},
     {146, 161},
     {190, 198},
     {162, 170},
     {171, 189},
     {73, 100},
     85.0f,
     96.0f,
     82.0f,
     {199, 210}},
    // H
    {1800.0f,
     kArmedQuarterTurnRate,
     {7, 24, 8, 9, 25},
     {226, 227, 228},
     0.0f,
     {0, 9},
     {120, 135},
     {136, 145},
     {10, 18},
     {{19, 26}, {27, 34}, {35, 39}, {40, 44}, {45, 49}},
     0.0f,
     {kKeep, kKeep},
     {50, 61},
     {146, 161},
     {199, 205},
     {162, 176},
     {177, 198},
     {73, 106},
     94.0f,
     104.0f,
     98.0f,
     {206, 219}},
    // melee: the rest frame and the first two windows become 0, nothing else is written
    {1800.0f,
     kArmedQuarterTurnRate,
     {0, 24, 1, 2, 26},
     {241, 242, 243},
     0.0f,
     {0, 0},
     {0, 0},
     kKeepFrames,
     kKeepFrames,
     {kKeepFrames, kKeepFrames, kKeepFrames, kKeepFrames, kKeepFrames},
     kKeep,
     {kKeep, kKeep},
     kKeepFrames,
     kKeepFrames,
     kKeepFrames,
     kKeepFrames,
     kKeepFrames,
     kKeepFrames,
     kKeep,
     kKeep,
     kKeep,
     kKeepFrames},
};

// Rows are picked by the PLAYER_STANCE_TABLE_ values and columns by the PLAYER_STANCE_ values, so
// the order here must agree with those constants. Reordering either side alone gives wrong
// animations with no compile error.
const uint16_t kStanceTables[PLAYER_STANCE_TABLE_COUNT][PLAYER_STANCE_ANIM_COUNT] = {
    {33, 173, 175, 177, 179, 181, 192, 183, 189, 190, 191, 194, 195, 196, 170, 168},
    {34, 174, 176, 178, 180, 182, 193, 184, 197, 198, 199, 200, 201, 202, 171, 169},
    {207, 209, 209, 209, 209, 209, 211, 0, 212, 213, 211, 212, 213, 211, 170, 168},
    {208, 210, 210, 177, 210, 210, 211, 0, 215, 216, 214, 215, 216, 214, 171, 169},
    {187, 185, 185, 185, 185, 185, 191, 185, 189, 190, 191, 189, 190, 191, 170, 168},
    {188, 186, 186, 186, 186, 186, 199, 186, 197, 198, 199, 197, 198, 199, 171, 169},
};

// Cover slots by hold mode (index 0 for mode 1, 1 for mode 2).
const uint16_t kCoverPairs[2][7][2] = {
    {{80, 79}, {84, 83}, {86, 85}, {82, 81}, {92, 91}, {94, 93}, {154, 154}},
    {{126, 125}, {130, 129}, {132, 131}, {128, 127}, {138, 137}, {140, 139}, {156, 156}},
};
// Single 9 (index 8) is written by crouching; the table holds the standing id.
const uint16_t kCoverSingles[2][37] = {
    {75, 77, 76, 78, 89, 90, 87, 88, 51, 95, 96, 97, 98, 99, 100, 101, 102, 45, 46,
     47, 48, 50, 49, 61, 63, 62, 64, 69, 71, 70, 72, 65, 67, 66,  68,  73,  74},
    {121, 77, 122, 77, 135, 136, 133, 134, 59,  141, 142, 143, 144, 145, 146, 147, 148, 53, 54,
     55,  56, 58,  57, 107, 109, 108, 110, 115, 117, 116, 118, 111, 113, 112, 114, 119, 120},
};
// Replaces single 8 when the player is crouched as the hold mode changes: 52 in place of 51 for
// mode 1, and 60 in place of 59 for mode 2.
const uint16_t kCoverStepInCrouched[2] = {52, 60};
constexpr int32_t kCoverPairsKeepingPhase = 2;
// The fixed database animations whose lengths give the last two approach lengths.
constexpr int32_t kApproachFixed[2] = {50, 153};

// Gives the last frame of an animation counted from zero, so a length of 30 gives 29. An id of 0
// or less, or an animation without length, gives 0, and callers must test for that before
// dividing.
float animLengthMinusOne(int32_t id) {
    if (id <= 0) return 0.0f;
    const float length = ANIMDB_getAnimLength(id);
    return length > 0.0f ? length - 1.0f : 0.0f;
}

void copyFrames(PLAYER_WINDOW* to, const PLAYER_WINDOW& from) {
    if (from.start != kKeep) *to = from;
}

// The exact comparison works because the marker is copied unchanged from the constant and never
// calculated. A frame of 0 passes the test and is written.
void copyFrame(float* to, float from) {
    if (from != kKeep) *to = from;
}

// Writes a set over the player's; fields the set does not hold keep their values.
void writePoseSet(PLAYER* player, int set) {
    // The turn rates, locomotion and pose ids are always copied, but the frames after them may be
    // kept, so the result depends on which sets came before. Going from F to C, for instance,
    // leaves the last two recoil windows at F's {40, 44} and {45, 49}.
    const PLAYER_POSE_SET& from = kPoseSets[set];
    PLAYER_POSE_SET& to = player->poseSet;
    to.turnSpeed = from.turnSpeed;
    to.quarterTurnRate = from.quarterTurnRate;
    for (int i = 0; i < 5; ++i) to.locomotion[i] = from.locomotion[i];
    for (int i = 0; i < 3; ++i) to.poseIds[i] = from.poseIds[i];
    copyFrame(&to.restFrame, from.restFrame);
    copyFrames(&to.aim, from.aim);
    copyFrames(&to.raiseToAim, from.raiseToAim);
    copyFrames(&to.raise, from.raise);
    copyFrames(&to.alternateRaise, from.alternateRaise);
    for (int i = 0; i < 5; ++i) copyFrames(&to.recoil[i], from.recoil[i]);
    copyFrame(&to.secondGunFrame, from.secondGunFrame);
    // The two pump frames are kept or written separately. Set C writes 33 to the first and keeps
    // the second, so after set D the second is still 39.
    copyFrame(&to.pumpFrames[0], from.pumpFrames[0]);
    copyFrame(&to.pumpFrames[1], from.pumpFrames[1]);
    copyFrames(&to.aimHold, from.aimHold);
    copyFrames(&to.lower, from.lower);
    copyFrames(&to.reloadStartShot, from.reloadStartShot);
    copyFrames(&to.reloadStartIdle, from.reloadStartIdle);
    copyFrames(&to.reloadEnd, from.reloadEnd);
    copyFrames(&to.shellLoop, from.shellLoop);
    copyFrame(&to.loopBackFrame, from.loopBackFrame);
    copyFrame(&to.cartridgeInFrame, from.cartridgeInFrame);
    copyFrame(&to.reloadSoundFrame, from.reloadSoundFrame);
    copyFrames(&to.coverPopUp2, from.coverPopUp2);

    // The fourth and fifth locomotion animations change in water and in cover.
    const bool cover = player->stateWord == PLAYER_STATE_COVER;
    const bool water = player->inWater != 0;
    // These exceptions must follow the copy above, which would otherwise put the table's values
    // back. They are worked out only when a set is written, so entering or leaving water or cover
    // shows here only after the set is chosen again.
    if (set == PLAYER_POSE_SET_D && water) to.locomotion[3] = 22;
    if (set == PLAYER_POSE_SET_E && cover) to.locomotion[3] = to.locomotion[4] = 35;
    // Water is tested before cover, so a player in both gets 3 and not 4. With neither, the value
    // is 2, as in the table.
    if (set == PLAYER_POSE_SET_F) to.locomotion[3] = water ? 3 : (cover ? 4 : 2);
    if (set == PLAYER_POSE_SET_H && cover) to.locomotion[3] = 10;
}

// The set, camera value and hold mode for a gun; -1 for the set when it stays.
struct GUN_CHOICE {
    int set;
    float camera;
    int32_t holdMode;  // 0: not set
};

// Decides from its arguments alone and changes nothing; ChoosePoseSet applies the result. The
// class is looked at first, then the hand mode, then whether there is a pair. Crouching matters in
// one case only: a pair of class 2, 5 or 8 held with WEAPON_HAND_BOTH takes A when crouched and B
// when standing.
GUN_CHOICE chooseForGun(int32_t weaponClass, int32_t handMode, bool dual, bool crouched) {
    const int oneHanded = dual ? PLAYER_POSE_SET_H : PLAYER_POSE_SET_F;
    switch (weaponClass) {
        case 0: return {oneHanded, 0.075f, 1};
        case WEAPON_CLASS_PELLET:
            if (handMode == WEAPON_HAND_SINGLE) return {oneHanded, 0.025f, 1};
            return {dual ? PLAYER_POSE_SET_D : PLAYER_POSE_SET_C, 0.1f, 2};
        case 2:
        case 5:
        case 8:
            if (handMode == WEAPON_HAND_SINGLE) return {oneHanded, 0.025f, 1};
            if (handMode == WEAPON_HAND_BOTH) {
                if (!dual) return {PLAYER_POSE_SET_E, 0.025f, 2};
                return {crouched ? PLAYER_POSE_SET_A : PLAYER_POSE_SET_B, 0.025f, 2};
            }
            // Any other hand mode leaves the hold mode alone. A single gun still takes E, while a
            // pair gives -1, so the frames and locomotion of the previous set remain and only the
            // camera value and the default turn rates change.
            return {dual ? -1 : PLAYER_POSE_SET_E, 0.025f, 0};
        case 6: return {PLAYER_POSE_SET_E, 0.1f, 2};
        default: return {PLAYER_POSE_SET_F, 0.075f, 1};
    }
}

// idB counts whenever it is not -1, otherwise idA does. The result can be negative if idA is, so
// SetHoldMode checks for that before matching it against the cover pairs.
int baseCurrentId(const PLAYER* player) {
    return player->anim.base.idB != -1 ? player->anim.base.idB : player->anim.base.idA;
}

}  // namespace

// The index is not checked, so it must be from 0 to PLAYER_POSE_SET_COUNT - 1. The -1 that
// chooseForGun uses for keeping the set must be filtered out first. The reference is to the
// constant table, without the water and cover exceptions.
const PLAYER_POSE_SET& PLAYER_poseSetTable(int set) {
    return kPoseSets[set];
}

const uint16_t* PLAYER_stanceTable(int table) {
    return kStanceTables[table];
}

// Returns seven rows of two ids, the first for the base slot and the second for the layer. Any
// mode other than 2, including 0, gets the rows of mode 1.
const uint16_t (*PLAYER_coverPairTable(int32_t holdMode))[2] {
    return kCoverPairs[holdMode == 2 ? 1 : 0];
}

const uint16_t* PLAYER_coverSingleTable(int32_t holdMode) {
    return kCoverSingles[holdMode == 2 ? 1 : 0];
}

// The mode is only stored; the set follows from the weapon in hand 1, a throw in progress,
// crouching, water and cover. A missing inventory counts as bare hands, which replace the
// locomotion and pose ids but leave the frame windows of the last set untouched.
void PLAYER::ChoosePoseSet(PLAYER* player, int32_t mode) {
    player->setMode = mode;
    player->poseSet.turnSpeed = kDefaultTurnSpeed;
    player->poseSet.quarterTurnRate = kBareQuarterTurnRate;
    const WeaponInstance* held = player->inventory != nullptr ? player->inventory->InHand(1) : nullptr;
    if (held == nullptr || held->type == nullptr) {
        for (int i = 0; i < 4; ++i) player->poseSet.locomotion[i] = kBareLocomotion;
        player->poseSet.locomotion[4] = kBareLocomotionLast;
        for (int i = 0; i < 3; ++i) player->poseSet.poseIds[i] = kBarePoses[i];
        return;
    }
    const WeaponType* type = held->type;
    if (type->kind == WEAPON_KIND_MELEE) {
        player->cameraValue = 0.075f;
        SetHoldMode(player, 1);
        // During a throw a melee weapon borrows set F, which has real frames for everything but
        // the pump frames. The melee set only zeroes the rest frame, aim and raise-to-aim, and
        // keeps the other windows.
        writePoseSet(player, player->throwPhase != 0 ? PLAYER_POSE_SET_F : PLAYER_POSE_SET_MELEE);
        return;
    }
    if (type->kind != WEAPON_KIND_GUN) return;
    const auto* gun = static_cast<const WeaponTypeGun*>(type);
    const GUN_CHOICE choice = chooseForGun(gun->weaponClass, type->handMode, held->dual != 0, player->crouched != 0);
    player->cameraValue = choice.camera;
    if (choice.holdMode != 0) SetHoldMode(player, choice.holdMode);
    if (choice.set >= 0) writePoseSet(player, choice.set);
}

void PLAYER::ChoosePoseSetByStance(PLAYER* player) {
    switch (player->stance) {
        case PLAYER_STANCE_WALKING: ChoosePoseSet(player, 1); break;
        case PLAYER_STANCE_STRAFING:
        case PLAYER_STANCE_RUNNING: ChoosePoseSet(player, 3); break;
        default: ChoosePoseSet(player, 0); break;
    }
}

// Index 0 plays entry 35, 1-5 the set's locomotion animations, 6-8 entries 27-29.
static int32_t locomotionEntry(const PLAYER* player, int32_t index) {
    if (index == 0) return kLocomotionEntryZero;
    if (index >= 1 && index <= 5) return player->poseSet.locomotion[index - 1];
    if (index >= 6 && index <= 8) return kLocomotionEntrySix + index - 6;
    return -1;
}

// An index outside 0 to 8 is ignored, and what was remembered stays. Otherwise the index and entry
// are stored even if there is no layer to play on, because RefreshLocomotion compares against them
// later.
void PLAYER::PlayLocomotion(PLAYER* player, int32_t index, float blend) {
    const int32_t entry = locomotionEntry(player, index);
    if (entry < 0) return;
    player->locomotionIndex = index;
    player->locomotionAnimation = entry;
    player->locomotionBlend = blend;
    // Over the upper body, where the cover's layer plays: the arms take the set's carriage.
    if (ANIMSLOT* layer = player->anim.Layer(0)) {
        ANIM_playSlot(&player->anim, layer, entry, PLAYERANIM_PLAY_SOFT, 0.0f, blend, 0.0f, 1.0f, 0.0f);
    }
}

// Brings the playing animation into line after the pose set has changed under it. If index 4 plays
// entry 2 of set F and the set is rewritten in water, the entry becomes 3, differs from the
// remembered one and is played again. Indices 6 to 8 are fixed entries that no set can change.
void PLAYER::RefreshLocomotion(PLAYER* player) {
    PLAYER_noteStep("PLAYER::RefreshLocomotion");
    const int32_t index = player->locomotionIndex;
    if (index < 0 || index > 5) return;
    if (locomotionEntry(player, index) == player->locomotionAnimation) return;
    PlayLocomotion(player, index, kLocomotionRefreshBlend);
}

// The walk and run lengths are measured again only when their ids change, so both comparisons must
// come before the copy loop. After it the ids would always match and the old lengths would stay.
void PLAYER::ApplyStanceTable(PLAYER* player, const uint16_t* table) {
    if (table[PLAYER_STANCE_WALK] != player->stanceAnims[PLAYER_STANCE_WALK]) {
        player->walkLength = animLengthMinusOne(table[PLAYER_STANCE_WALK]);
    }
    if (table[PLAYER_STANCE_RUN] != player->stanceAnims[PLAYER_STANCE_RUN]) {
        player->runLength = animLengthMinusOne(table[PLAYER_STANCE_RUN]);
    }
    for (int i = 0; i < PLAYER_STANCE_ANIM_COUNT; ++i) player->stanceAnims[i] = table[i];
    player->idleAnimation = table[PLAYER_STANCE_IDLE];
}

void PLAYER::CrouchedStanceSet(PLAYER* player) {
    const int table =
        PLAYER_canUseWeapon(player) ? PLAYER_STANCE_TABLE_CROUCHED_TWO_HANDED : PLAYER_STANCE_TABLE_CROUCHED;
    ApplyStanceTable(player, kStanceTables[table]);
}

void PLAYER::StandingStanceSet(PLAYER* player) {
    const bool twoHanded = PLAYER_canUseWeapon(player) != 0;
    int table = twoHanded ? PLAYER_STANCE_TABLE_STANDING_TWO_HANDED : PLAYER_STANCE_TABLE_STANDING;
    // Water replaces the standing table but still keeps the two-handed distinction.
    // CrouchedStanceSet has no such step, so water makes no difference to a crouched player's
    // table.
    if (player->inWater != 0) table = twoHanded ? PLAYER_STANCE_TABLE_WATER_TWO_HANDED : PLAYER_STANCE_TABLE_WATER;
    ApplyStanceTable(player, kStanceTables[table]);
}

void PLAYER::ResetStanceAngle(PLAYER* player) {
    StandingStanceSet(player);
    // The old angle has to be saved before it is cleared, or the previous angle would always be 0.
    player->previousStanceAngle = player->stanceAngle;
    player->stanceAngle = 0;
    ChoosePoseSetByStance(player);
}

// Writes the idle to the same two places as ApplyStanceTable, so whichever runs last decides it.
// Applying a stance table after this call replaces the idle chosen here but leaves the fidgets.
void PLAYER::ChooseIdle(PLAYER* player) {
    const bool twoHanded = PLAYER_canUseWeapon(player) != 0;
    uint16_t idle = 0;
    uint16_t fidgets[3] = {};
    if (player->crouched != 0) {
        idle = twoHanded ? 208 : 207;
        fidgets[0] = fidgets[1] = fidgets[2] = idle;
    } else {
        // The count is updated only for a standing player. Counts 1 and 2 give idles 43 and 44
        // two-handed, or 38 and 39 otherwise, with all fidgets the same. Any other count gives 40
        // with fidgets 40 to 42, or 35 with 35 to 37.
        const uint32_t n = PLAYER::UpdateNearMissCount(player);
        if (n == 1 || n == 2) {
            idle = static_cast<uint16_t>(twoHanded ? 42 + n : 37 + n);
            fidgets[0] = fidgets[1] = fidgets[2] = idle;
        } else {
            idle = twoHanded ? 40 : 35;
            fidgets[0] = idle;
            fidgets[1] = static_cast<uint16_t>(idle + 1);
            fidgets[2] = static_cast<uint16_t>(idle + 2);
        }
    }
    player->idleAnimation = idle;
    player->stanceAnims[PLAYER_STANCE_IDLE] = idle;
    for (int i = 0; i < 3; ++i) player->fidgets[i] = fidgets[i];
}

void PLAYER::SetHoldMode(PLAYER* player, int32_t mode) {
    // ChoosePoseSet calls this on each choice for a melee weapon and most guns, so an unchanged
    // mode must leave at once or the cover animations would restart. It also means that crouching
    // alone does not rewrite single 8 here.
    if (mode == player->holdMode) return;
    player->holdMode = mode;
    int remembered = -1;
    bool keepPhase = false;

    // The phase of what the base slot plays.
    const int32_t playing = baseCurrentId(player);
    const float length = animLengthMinusOne(playing);
    float time = player->anim.base.blend != nullptr || player->anim.base.current != nullptr ? BaseTime(player) : 0.0f;
    // The time is held between 0 and the last frame, so the phase stays from 0 to 1. Frame 15 of
    // 30 gives 0.5, and a new animation whose last frame is 20 then resumes at frame 10.
    time = std::fmax(0.0f, std::fmin(time, length));
    const float phase = length > 0.0f ? time / length : 0.0f;

    const uint16_t(*pairs)[2] = PLAYER_coverPairTable(mode);
    for (int i = 0; i < 7; ++i) {
        // The old id must be compared before the lines below overwrite it. If base 84 of mode 1 is
        // playing, row 1 is remembered, and the change to mode 2 continues with base 130 and layer
        // 129. Rows 0 and 1 also keep their phase.
        if (playing >= 0 && player->coverPairs[i][0] == playing) {
            remembered = i;
            keepPhase = i < kCoverPairsKeepingPhase;
        }
        player->coverPairs[i][0] = pairs[i][0];
        player->coverPairs[i][1] = pairs[i][1];
    }
    const uint16_t* singles = PLAYER_coverSingleTable(mode);
    for (int i = 0; i < 37; ++i) player->coverSingles[i] = singles[i];
    if (player->crouched != 0) player->coverSingles[8] = kCoverStepInCrouched[mode == 2 ? 1 : 0];

    // Singles 17 and 18 differ between the modes, so these lengths are read after the new ids are
    // in place.
    player->approachLengths[0] = animLengthMinusOne(player->coverSingles[17]);
    player->approachLengths[1] = animLengthMinusOne(player->coverSingles[18]);
    player->approachLengths[2] = animLengthMinusOne(kApproachFixed[0]);
    player->approachLengths[3] = animLengthMinusOne(kApproachFixed[1]);

    // Outside cover, or when no cover pair was playing, only the tables and lengths change and the
    // current animation carries on.
    if (player->stateWord != PLAYER_STATE_COVER || remembered < 0) return;
    const int32_t baseId = player->coverPairs[remembered][0];
    const int32_t layerId = player->coverPairs[remembered][1];
    const float weight = player->standFactor;
    if (!keepPhase) {
        ANIM_playBaseAndLayer(&player->anim, 0, baseId, layerId, 0.0f, 0.1f, weight);
        return;
    }
    ANIM_playBaseAndLayer(&player->anim, 0, baseId, layerId, 0.0f, 0.000001f, weight);
    // The update runs with a frame time of zero, so the new pair is taken up without time passing.
    // The frame time belongs to the shared animation system and must be put back before anything
    // else uses it.
    const float saved = ANM_getSystem()->frameTime;
    ANM_getSystem()->frameTime = 0.0f;
    player->anim.Update(nullptr);
    ANM_getSystem()->frameTime = saved;
    // The frame comes from the length of the new base animation and is given to both base and
    // layer, which keeps the two halves of the body together.
    const float frame = phase * animLengthMinusOne(baseId);
    player->anim.base.targetTime = frame;
    player->anim.base.timeMode = 0;
    ANIM_setTime(&player->anim, frame);
    ANIM_setLayerTime(&player->anim, 0, frame);
}
