/*
 * Maps the keys of an INI file's sections onto the float fields of one global record by byte
 * offset, with a check that can refuse a line before it is stored. Loading hands the section
 * table, the record and the check to INIFILE_readSchema, which calls the check once a line's
 * values fit their row's type. An empty string accepts the line; other text is the reason printed
 * when it is refused. Loads add up: a second file changes just the fields it names unless a reset
 * comes between.
 */
#include "game/core/constants.h"

#include "game/core/ini_sections.h"
#include "platform/ascii_case.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Static storage zeroes the fields that have no initialiser of their own; a local record declared
// this way would leave them indeterminate.
CONSTANTS_RECORD CONSTANTS;

namespace {

// The count must not exceed the floats in the field, or storing would run on into the next one: 3
// for "width" fills bulletWidth[0] to bulletWidth[2].
#define CONSTANT_ROW(key, count, field) \
    { key, INIFILE_FLOATS, count, offsetof(CONSTANTS_RECORD, field) }

// The key search stops at the null keyword, so the last row has to stay last.
const INFILE_LINE_DATA kConstantsHealthKeys[] = {
    CONSTANT_ROW("health_initial", 1, healthInitial),
    CONSTANT_ROW("armour_initial", 1, armourInitial),
    CONSTANT_ROW("small_health_pickup", 1, smallHealthPickup),
    CONSTANT_ROW("big_health_pickup", 1, bigHealthPickup),
    CONSTANT_ROW("small_armour_pickup", 1, smallArmourPickup),
    CONSTANT_ROW("big_armour_pickup", 1, bigArmourPickup),
    CONSTANT_ROW("armour_percent", 1, armourPercent),
    CONSTANT_ROW("time_spawn", 1, spawnTime),
    CONSTANT_ROW("combat_damage_npc", 1, combatDamageNpc),
    CONSTANT_ROW("combat_damage_furniture", 1, combatDamageFurniture),
    {nullptr, 0, 0, 0},
};

const INFILE_LINE_DATA kConstantsKillRackKeys[] = {
    CONSTANT_ROW("full_count", 1, fullCount),
    CONSTANT_ROW("secondary_count", 1, secondaryCount),
    CONSTANT_ROW("primary_timer", 1, primaryTimer),
    CONSTANT_ROW("secondary_timer", 1, secondaryTimer),
    CONSTANT_ROW("bullet_kill", 1, bulletKill),
    CONSTANT_ROW("bullet_head_kill", 1, bulletHeadKill),
    CONSTANT_ROW("melee_kill", 1, meleeKill),
    CONSTANT_ROW("unarmeed_kill", 1, unarmedKill),
    CONSTANT_ROW("stealth_kill", 1, stealthKill),
    CONSTANT_ROW("sniper_kill", 1, sniperKill),
    CONSTANT_ROW("sniper_head_kill", 1, sniperHeadKill),
    CONSTANT_ROW("friendly", 1, friendly),
    CONSTANT_ROW("retort", 1, retort),
    {nullptr, 0, 0, 0},
};

const INFILE_LINE_DATA kConstantsMuzzleFlashKeys[] = {
    CONSTANT_ROW("model_colour", 3, modelColour),
    CONSTANT_ROW("model_intensity", 1, modelIntensity),
    CONSTANT_ROW("model_time", 2, modelTime),
    CONSTANT_ROW("cell_colour", 3, cellColour),
    CONSTANT_ROW("cell_intensity", 1, cellIntensity),
    CONSTANT_ROW("cell_time", 1, cellTime),
    {nullptr, 0, 0, 0},
};

const INFILE_LINE_DATA kConstantsBulletKeys[] = {
    CONSTANT_ROW("length", 1, bulletLength),
    CONSTANT_ROW("width", 3, bulletWidth),
    CONSTANT_ROW("alpha", 1, bulletAlpha),
    {nullptr, 0, 0, 0},
};

const INFILE_LINE_DATA kConstantsBulletTrailKeys[] = {
    CONSTANT_ROW("speed", 1, trailSpeed),
    CONSTANT_ROW("width", 3, trailWidth),
    CONSTANT_ROW("alpha_scale", 1, trailAlphaScale),
    CONSTANT_ROW("diff", 2, trailDiff),
    CONSTANT_ROW("y_cap", 1, trailYCap),
    {nullptr, 0, 0, 0},
};

#undef CONSTANT_ROW

constexpr APP_INI_SECTION kConstantsSections[] = {
    {"health", kConstantsHealthKeys},           {"killrack", kConstantsKillRackKeys},
    {"muzzleflash", kConstantsMuzzleFlashKeys}, {"bullet", kConstantsBulletKeys},
    {"bullettrail", kConstantsBulletTrailKeys}, {nullptr, nullptr},
};

// The [health] numbers a player can live with: a start of no health is dead, a negative amount
// or wait takes away, and the armour share is a percentage.
std::string constantsHealthProblem(const char* section, const INIFILE_TOKENS* tokens) {
    // The kill rack fills over a count of kills and holds for a time: neither runs backwards.
    if (PLATFORM_equalsIgnoringCase(section, "killrack") && tokens->count >= 2) {
        const char* key = tokens->tokens[0];
        float value = 0.0f;
        // Values of 0 or more pass at once, so the key tests below see negative numbers alone.
        if (!INIFILE_isFloat(tokens->tokens[1], &value) || value >= 0.0f) return {};
        if (PLATFORM_equalsIgnoringCase(key, "full_count") || PLATFORM_equalsIgnoringCase(key, "secondary_count"))
            return "a count is 0 or more";
        if (PLATFORM_equalsIgnoringCase(key, "primary_timer") || PLATFORM_equalsIgnoringCase(key, "secondary_timer"))
            return "a time is 0 seconds or more";
        // Other negative kill rack values are accepted: "friendly -5" is stored as it stands.
        return {};
    }
    if (!PLATFORM_equalsIgnoringCase(section, "health") || tokens->count < 2) return {};
    float value = 0.0f;
    if (!INIFILE_isFloat(tokens->tokens[1], &value)) return {};
    const char* key = tokens->tokens[0];
    if (PLATFORM_equalsIgnoringCase(key, "health_initial"))
        return value > 0.0f ? "" : "a player starts with more than 0";
    // Both ends are allowed: 0 and 100 pass, 100.5 is refused.
    if (PLATFORM_equalsIgnoringCase(key, "armour_percent"))
        return value >= 0.0f && value <= 100.0f ? "" : "a share is from 0 to 100 percent";
    if (PLATFORM_equalsIgnoringCase(key, "time_spawn")) return value >= 0.0f ? "" : "a wait is 0 seconds or more";
    // Catches the remaining [health] keys, so one added to the table refuses negative values
    // unless it gets a test of its own above.
    return value >= 0.0f ? "" : "an amount is 0 or more";
}

// The streak is scaled by its longest length and the trail fades over its widest width: neither
// may be 0. Values a line leaves out are stored as 0.
std::string constantsShotProblem(const char* section, const INIFILE_TOKENS* tokens) {
    const char* key = tokens->tokens[0];
    // Zeros stand in for values the line leaves out, matching what will be stored: a trail "width
    // 0.01" is judged as 0.01 + 0 and passes.
    float values[2] = {};
    for (uint32_t i = 0; i < 2 && i + 1 < tokens->count; ++i) {
        if (!INIFILE_isFloat(tokens->tokens[i + 1], &values[i])) return {};
    }
    if (PLATFORM_equalsIgnoringCase(section, "bullet") && PLATFORM_equalsIgnoringCase(key, "length"))
        return values[0] != 0.0f ? "" : "a streak is longer than 0";
    // The sum is what counts, not each width: "0 0.02 0.03" passes, while "0 0 0.03" is refused
    // because the third width is not looked at.
    if (PLATFORM_equalsIgnoringCase(section, "bullettrail") && PLATFORM_equalsIgnoringCase(key, "width"))
        return values[0] + values[1] != 0.0f ? "" : "the first two widths must not add up to 0";
    return {};
}

// The two checks judge different sections, so at most one of them has a reason to give for a line.
std::string constantsProblem(const char* section, const INIFILE_TOKENS* tokens) {
    std::string problem = constantsHealthProblem(section, tokens);
    return problem.empty() ? constantsShotProblem(section, tokens) : problem;
}

}  // namespace

void CONSTANTS_load(const char* fileName) {
    INIFILE_readSchema(fileName, kConstantsSections, &CONSTANTS, constantsProblem);
}

// The empty braces zero each field without an initialiser and give the others theirs, so
// healthInitial returns to 100.
void CONSTANTS_reset() {
    CONSTANTS = CONSTANTS_RECORD{};
}
