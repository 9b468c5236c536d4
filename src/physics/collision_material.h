// Collision materials: what a surface does to world queries and which effects an
// impact or a footstep on it makes.
//
// The level's static primitives and collision triangles keep a material index;
// COLLISMATERIAL_get turns it into one of these records. The table is read once
// at start-up from "collis.ini" in "global\inis" (COLLISMATERIAL_load) and freed
// once at shutdown (COLLISMATERIAL_free); the game's global initialisation and
// shutdown make those two calls. Between them the table never changes, and
// lookups are an index compare and an array access.
//
// The file's sections are materials in file order (the first section is index
// 0). Keys, flag names and choice names are recognised by name id only:
//
//   static_friction    number      coefficient 1
//   dynamic_friction   number      coefficient 2
//   rolling_resistance number      coefficient 3
//   primitive_collision flags...   query flags (union of the named bits)
//   collision_opacity  integer     collide percentage
//   bullet_particle    name name [count]      impact particle effect
//   bullet_sound       bank sample [sample]... impact sounds (1 to 5 samples)
//   bullet_decal       name        impact decal texture
//   ricochet_chance    integer     ricochetChance
//   ricochet_react     choice      none, reflect, through or ping90
//   footstep_particle  name name [count]      footstep particle effect
//   footstep_sound     bank sample footstep sound
//   type               choice      solid, soft or liquid
//
// Names the table turns into references (particle definitions, decal textures,
// sound effects) are resolved through COLLISMATERIAL_SERVICES, which the game
// registers at start-up; until it does, every reference stays empty.
#pragma once

#include <cstdint>

#include "base/sound/game_sound.h"

class BinifileClass;
struct INIFILE_TOKENS;
struct LM_Texture;
struct PARTICLEDEF;
struct SOUND_BANK;

// The folder "collis.ini" is read from and the file's name in it.
inline constexpr const char* COLLISMATERIAL_FOLDER = "global\\inis";
inline constexpr const char* COLLISMATERIAL_FILE_NAME = "collis.ini";
// The built-in material every unknown index stands for.
inline constexpr const char* COLLISMATERIAL_DEFAULT_NAME = "DEFAULT";

// Impact sound variants a material holds.
inline constexpr int32_t COLLISMATERIAL_IMPACT_SOUNDS = 5;
// Longest name or value text a material line keeps; longer texts are cut.
inline constexpr int32_t COLLISMATERIAL_TEXT_LENGTH = 259;
// Particle instances made for an effect whose line gives no count.
inline constexpr int32_t COLLISMATERIAL_PARTICLE_INSTANCES = 10;

// Query flag bits of a material (the world queries apply them, see the material
// filter of the collision queries). Class 8, 16 and 32 queries each have a stop
// bit and a pass bit; "player" lets through every query without query bit 64,
// and the last bit every query with query bit 128. The pass bits have no known
// flag names: files cannot set them by name.
inline constexpr uint32_t COLLISMATERIAL_FLAG_CAMERA = 0x2;  // "camera": stops class 8
inline constexpr uint32_t COLLISMATERIAL_FLAG_CAMERA_PASS = 0x4;
inline constexpr uint32_t COLLISMATERIAL_FLAG_COVER = 0x8;  // "cover": stops class 16
inline constexpr uint32_t COLLISMATERIAL_FLAG_COVER_PASS = 0x10;
inline constexpr uint32_t COLLISMATERIAL_FLAG_BULLET = 0x20;  // "bullet": stops class 32
inline constexpr uint32_t COLLISMATERIAL_FLAG_BULLET_PASS = 0x40;
inline constexpr uint32_t COLLISMATERIAL_FLAG_PLAYER = 0x80;  // "player"
inline constexpr uint32_t COLLISMATERIAL_FLAG_MARKED_PASS = 0x100;

// ricochetReact values.
enum : int32_t {
    COLLISMATERIAL_RICOCHET_NONE = 0,     // "none"
    COLLISMATERIAL_RICOCHET_REFLECT = 1,  // "reflect"
    COLLISMATERIAL_RICOCHET_THROUGH = 2,  // "through"
    COLLISMATERIAL_RICOCHET_PING90 = 3,   // "ping90"
};

// type values.
enum : int32_t {
    COLLISMATERIAL_TYPE_SOLID = 0,   // "solid"
    COLLISMATERIAL_TYPE_SOFT = 1,    // "soft"
    COLLISMATERIAL_TYPE_LIQUID = 2,  // "liquid"
};

struct COLLISMATERIAL {
    // Name id of the material's section name ("DEFAULT" for the built-in one).
    uint32_t nameHash;
    // Per-material factors for the material's users (static friction, dynamic
    // friction, rolling resistance).
    float coefficient1;
    float coefficient2;
    float coefficient3;
    // Which world queries the surface stops or lets through (COLLISMATERIAL_FLAG_*).
    uint32_t queryFlags;
    // Chance, in percent, that a chance-tested query is stopped: 0 or less
    // never, 100 or more always.
    int32_t collidePercent;
    // Spawned at the point of an impact; null for none.
    PARTICLEDEF* impactParticle;
    // Placed at the point of an impact; null for none.
    LM_Texture* impactDecal;
    // The variants of the impact sound; the first impactSoundCount were filled.
    GAMESOUND impactSounds[COLLISMATERIAL_IMPACT_SOUNDS];
    int32_t impactSoundCount;
    // Percent chance that a bullet hitting the surface makes a follow-up shot.
    int32_t ricochetChance;
    // What the follow-up shot does (COLLISMATERIAL_RICOCHET_*).
    int32_t ricochetReact;
    // Spawned where a character's foot touches the surface; null for none.
    PARTICLEDEF* footstepParticle;
    // Played for that footstep; holds the voice it last started.
    GAMESOUND footstepSound;
    // COLLISMATERIAL_TYPE_*.
    int32_t type;
};

// What the materials need of the game's audio and effects modules. The game
// registers its own at start-up; until then no sound reference is filled and no
// particle definition or decal texture is found, loaded or set.
struct COLLISMATERIAL_SERVICES {
    // AUDIO::FindEffect: fills the reference with the bank and the effect in
    // it; no bank when either is missing or sound is off (sample -1 when the
    // bank was found but not the effect).
    void (*findEffect)(GAMESOUND* sound, const char* bank, const char* effect);
    // PARTICLES_findSystem: the loaded particle definition of that name id, or null.
    PARTICLEDEF* (*findParticleSystem)(const char* name);
    // PARTICLES_loadSystem: loads a particle effect file into a new definition
    // of the current load group with that many instances; null when it refuses.
    PARTICLEDEF* (*loadParticleSystem)(int32_t instances, const char* fileName, const char* name);
    // The particle definitions' load group (COLLISMATERIAL_LOAD_GROUP_*).
    void (*setParticleLoadGroup)(int32_t group);
    // DECAL_loadTexture: the decal texture of that name, found or loaded; null
    // when it cannot be loaded.
    void (*loadDecalTexture)(const char* name, LM_Texture** texture);
};

// Particle load groups: definitions made in the start-up group stay for the
// whole program, those of the level group go with the level.
inline constexpr int32_t COLLISMATERIAL_LOAD_GROUP_LEVEL = 0;
inline constexpr int32_t COLLISMATERIAL_LOAD_GROUP_STARTUP = 1;

// Registers the services (copied; a null member keeps what the table does
// without it). Null forgets every registered service.
void COLLISMATERIAL_setServices(const COLLISMATERIAL_SERVICES* services);

// Writes the values of a freshly made record: name id 0, coefficients 0.6,
// 1.3 and 0.0, no query flags, collide percentage 100, no effects, empty sound
// references, impact sound count 0, values ricochetChance, ricochetReact and type 0.
void COLLISMATERIAL_init(COLLISMATERIAL* material);

// Builds the table: reads "collis.ini" of COLLISMATERIAL_FOLDER with the
// particle load group set to start-up, then makes "DEFAULT". A missing file
// gives an empty table and one message naming the file. A table already loaded
// is freed first.
void COLLISMATERIAL_load();

// Reads "collis.ini" of a folder ("/" is added unless the folder ends with "/"
// or "\") into a new table, replacing the file's materials of any earlier read.
void COLLISMATERIAL_readFile(const char* folder);
// Reads the table from an open INI reader object (the object stays the caller's).
void COLLISMATERIAL_readIni(BinifileClass* ini);

// The INI reader's handlers while a file is read: a section head starts the
// next material (committing the one before), a key line goes into the current
// material's description, and commit turns the description into the material.
void COLLISMATERIAL_onSection(INIFILE_TOKENS* tokens);
void COLLISMATERIAL_onLine(INIFILE_TOKENS* tokens);
void COLLISMATERIAL_commit(INIFILE_TOKENS* tokens);
// The next record of the table, named; null when every record is taken.
COLLISMATERIAL* COLLISMATERIAL_take(const char* name);

// The material at an index below the count; "DEFAULT" for any other index
// (-1 included). Aborts when the table is not loaded.
COLLISMATERIAL* COLLISMATERIAL_get(uint32_t index);
// Number of materials the file gave.
uint32_t COLLISMATERIAL_count();
// Whether a table is loaded, so that COLLISMATERIAL_get answers (a file may give no materials).
bool COLLISMATERIAL_isLoaded();

// Whether a chance-tested query is stopped by the material: never for a
// percentage below 1, always above 99; otherwise the base library's random
// generator modulo 100 decides (below the percentage: stopped). A value is
// drawn only in that last case.
bool COLLISMATERIAL_rollPercent(const COLLISMATERIAL* material);

// The impact sound to play: variant 0-4, or -1 for a random one among the
// filled variants (the first, empty one when none was filled). Another
// variant number is a caller's fault and aborts.
GAMESOUND* COLLISMATERIAL_pickImpactSound(COLLISMATERIAL* material, int32_t variant);

// Releases the table and "DEFAULT"; lookups abort until the next load. The
// referenced particle definitions, textures and banks belong to their modules.
void COLLISMATERIAL_free();
