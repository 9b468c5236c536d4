// The game's tuning numbers from "global\inis\constants.ini": health and
// armour, the kill rack (scoring of kills), the muzzle-flash light and the
// bullet tracer. All 0.0 until the file sets them.
#pragma once

struct CONSTANTS_RECORD {
    // [health]
    float healthInitial;
    float armourInitial;
    float smallHealthPickup;
    float bigHealthPickup;
    float smallArmourPickup;
    float bigArmourPickup;
    float armourPercent;
    float spawnTime;
    float combatDamageNpc;
    float combatDamageFurniture;
    // [killrack]
    float fullCount;
    float secondaryCount;
    float primaryTimer;
    float secondaryTimer;
    float bulletKill;
    float bulletHeadKill;
    float meleeKill;
    float unarmedKill;
    float stealthKill;
    float sniperKill;
    float sniperHeadKill;
    float friendly;
    float retort;
    // [muzzleflash]
    float modelColour[3];
    float modelIntensity;
    float modelTime[2];
    float cellColour[3];
    float cellIntensity;
    float cellTime;
    // [bullet]
    float bulletLength;
    float bulletWidth[3];
    float bulletAlpha;
    // [bullettrail]
    float trailSpeed;
    float trailWidth[3];
    float trailAlphaScale;
    float trailDiff[2];
    float trailYCap;
};

extern CONSTANTS_RECORD CONSTANTS;

constexpr const char* CONSTANTS_FILE = "global\\inis\\constants.ini";

// Reads the file (or the named one) into CONSTANTS; a missing file leaves every
// value as it was (0.0 at start).
void CONSTANTS_load(const char* fileName = CONSTANTS_FILE);
// Every value back to 0.0.
void CONSTANTS_reset();
