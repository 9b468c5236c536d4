// The game's tuning numbers from "global\inis\constants.ini": health and
// armour, the kill rack (scoring of kills), the muzzle-flash light and the
// bullet tracer. 0.0 until the file sets them, but for the few whose 0 no level can be played
// with: a player who starts dead, a streak or a trail with nothing to scale by.
#pragma once

struct CONSTANTS_RECORD {
    // [health]
    float healthInitial = 100.0f;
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
    float bulletLength = 3.0f;
    float bulletWidth[3];
    float bulletAlpha;
    // [bullettrail]
    float trailSpeed;
    float trailWidth[3] = {0.01f, 0.02f, 0.03f};
    float trailAlphaScale;
    float trailDiff[2];
    float trailYCap;
};

extern CONSTANTS_RECORD CONSTANTS;

constexpr const char* CONSTANTS_FILE = "global\\inis\\constants.ini";

// Reads the file (or the named one) into CONSTANTS; a missing file, key or refused line leaves
// the value as it was (the built-in one at start).
void CONSTANTS_load(const char* fileName = CONSTANTS_FILE);
// Every value back to the built-in one.
void CONSTANTS_reset();
