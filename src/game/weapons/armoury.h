// The armoury: the game's weapons database, read once from "$(INIS)/armoury.ini" at start-up
// and kept for the whole run. It holds the weapon types (guns, melee weapons, throwables),
// the bullet types, the four kinds of box (ammunition, health, armour, game pickups), the
// list of live weapon instances, and the models and textures kept loaded for every level.
// Every record is known by the name id of its section name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/maths/math_types.h"
#include "base/sound/game_sound.h"
#include "game/core/bullet_type.h"

struct FURNITURE_MODEL;
struct LM_Texture;
struct PARTICLEDEF;
struct CELL;
class FURNITURE;
class WeaponInstance;

// Weapon kinds.
constexpr int32_t WEAPON_KIND_GUN = 0;
constexpr int32_t WEAPON_KIND_MELEE = 1;
constexpr int32_t WEAPON_KIND_THROWABLE = 2;

// The weapon number of a name outside the built-in table.
constexpr int32_t WEAPON_NUMBER_UNKNOWN = 6;

// What armoury.ini's numbers may be: a hundred times the most health any character has, ten
// minutes of frames, and an offset from the weapon's model no model reaches.
constexpr double ARMOURY_MOST_DAMAGE = 100000.0;
constexpr double ARMOURY_LONGEST_RELOAD = 18000.0;
constexpr double ARMOURY_FARTHEST_OFFSET = 1000.0;
// A gun's rounds: with both bounds, its clips and the loaded one, doubled for a pair, stay far
// inside an int.
constexpr int32_t ARMOURY_MOST_CLIP_SIZE = 10000;
constexpr int32_t ARMOURY_MOST_CLIPS = 1000;
// What a gun takes when its clip_size or clips line is refused and no earlier line gave one: a
// gun left at 0 rounds would never fire, and one left without clips would be spent at once.
constexpr int32_t ARMOURY_BUILT_IN_CLIP_SIZE = 10;
constexpr int32_t ARMOURY_BUILT_IN_CLIPS = 3;
// Hand modes.
constexpr int32_t WEAPON_HAND_SINGLE = 0;
constexpr int32_t WEAPON_HAND_BOTH = 1;
constexpr int32_t WEAPON_HAND_BOTH_FIXED = 2;
// The class of a gun whose class word is none of the named ones; 4 is the pellet gun.
constexpr int32_t WEAPON_CLASS_PELLET = 4;
constexpr int32_t WEAPON_CLASS_OTHER = 9;
// Throw types.
constexpr int32_t THROW_TYPE_THROWABLE = 0;
constexpr int32_t THROW_TYPE_GRENADE = 1;
constexpr int32_t THROW_TYPE_MOLOTOV = 2;
constexpr int32_t THROW_TYPE_PIPEBOMB = 3;
constexpr int32_t THROW_TYPE_OTHER = 4;
// Box kinds.
constexpr int32_t BOX_KIND_AMMO = 0;
constexpr int32_t BOX_KIND_HEALTH = 1;
constexpr int32_t BOX_KIND_ARMOUR = 2;
constexpr int32_t BOX_KIND_GAME = 3;

constexpr size_t WEAPON_MODEL_NAME_SIZE = 64;
constexpr size_t WEAPON_NAME_SIZE = 32;
constexpr int32_t WEAPON_MAX_FIRE_SOUNDS = 4;
// Particle pools asked for by the file are held to this many instances.
constexpr int32_t WEAPON_MAX_PARTICLE_POOL = 64;
constexpr float ARMOURY_DEFAULT_FURNITURE_UNIT = 1000.0f;

// The key texts of the file, one per role. The base keys (every weapon kind):
inline constexpr const char* ARMOURY_KEY_TEXTURE = "texture";                // texture name
inline constexpr const char* ARMOURY_KEY_SETTING = "setting";                // one float
inline constexpr const char* ARMOURY_KEY_FLAG = "flag";                      // word, "false" clears
inline constexpr const char* ARMOURY_KEY_HOLD = "hold";                      // HoldAny / HoldBoth
inline constexpr const char* ARMOURY_KEY_EFFECT = "effect";                  // particle [.. pool]
inline constexpr const char* ARMOURY_KEY_EFFECTS = "effects";                // 3 x (particle, word, pool)
inline constexpr const char* ARMOURY_KEY_CROSSHAIR = "crosshair";            // one or two textures
inline constexpr const char* ARMOURY_KEY_HANDS = "hands";                    // hand mode word
inline constexpr const char* ARMOURY_KEY_CROSSHAIR_SIZE = "crosshair_size";  // two floats
inline constexpr const char* ARMOURY_KEY_SCALE = "scale";                    // three floats
inline constexpr const char* ARMOURY_KEY_LOUD = "loud";                      // boolean, 1 by default
inline constexpr const char* ARMOURY_KEY_MODEL = "model";                    // model name
// The gun keys:
inline constexpr const char* ARMOURY_KEY_SIGHT = "sight";            // single / burst / automatic
inline constexpr const char* ARMOURY_KEY_RANGE = "range";            // how far a shot reaches
inline constexpr const char* ARMOURY_KEY_DAMAGE = "damage";          // the shot's damage
inline constexpr const char* ARMOURY_KEY_RATE = "rate_of_fire";      // rounds per minute
inline constexpr const char* ARMOURY_KEY_RELOAD = "reload_time";     // frames of 1/30 s
inline constexpr const char* ARMOURY_KEY_CLIP = "clip_size";         // n [shells]
inline constexpr const char* ARMOURY_KEY_BULLET = "bullet";          // projectile section name
inline constexpr const char* ARMOURY_KEY_CLIPS = "clips";            // clip count
inline constexpr const char* ARMOURY_KEY_FIRE_SOUND = "fire_sound";  // up to four sounds
inline constexpr const char* ARMOURY_KEY_EMPTY_SOUND = "empty_sound";
inline constexpr const char* ARMOURY_KEY_RELOAD_SOUND = "reload_sound";
inline constexpr const char* ARMOURY_KEY_READY_SOUND = "ready_sound";
inline constexpr const char* ARMOURY_KEY_AIM = "aim";                // word [float]
inline constexpr const char* ARMOURY_KEY_CLASS = "class";            // weapon class word
inline constexpr const char* ARMOURY_KEY_RECOIL = "recoil";          // four floats
inline constexpr const char* ARMOURY_KEY_SWAY = "sway";              // four floats
inline constexpr const char* ARMOURY_KEY_MUZZLE = "muzzle";          // int, three floats
inline constexpr const char* ARMOURY_KEY_POSE = "pose";              // int
inline constexpr const char* ARMOURY_KEY_STANCE = "stance";          // int
inline constexpr const char* ARMOURY_KEY_ZOOM = "zoom";              // five floats
inline constexpr const char* ARMOURY_KEY_COVER_ZOOM = "cover_zoom";  // four floats
// The words of the sight key (modes 1 and 2), the clip key's shell-by-shell word and the
// aim key's word that clears its flag.
inline constexpr const char* ARMOURY_WORD_SIGHT_BURST = "burst";
inline constexpr const char* ARMOURY_WORD_SIGHT_AUTOMATIC = "automatic";
inline constexpr const char* ARMOURY_WORD_SHELLS = "shells";
inline constexpr const char* ARMOURY_WORD_FREE_AIM = "free";
// The class words, classes 0 to 8 in order; any other word is class 9. Class 8 is the guns
// that stand on a pivot in the world and are manned, not carried.
inline constexpr const char* ARMOURY_CLASS_WORDS[9] = {"pistol", "revolver", "smg",   "rifle",  "shotgun",
                                                       "sniper", "heavy",    "melee", "mounted"};

// A sound named "bank::effect", with the handle the game audio found for it.
struct SOUNDREF {
    GAMESOUND sound;
    char name[128];  // empty: plays nothing (a token holds at most 127 characters)
};
// Sets the reference from "bank::effect"; null or a name without "::" leaves it empty.
void SOUNDREF_set(const char* name, SOUNDREF* ref);
bool SOUNDREF_isEmpty(const SOUNDREF* ref);

struct BoxType {
    explicit BoxType(uint32_t nameId, int32_t boxKind);
    virtual ~BoxType() = default;
    uint32_t id;
    int32_t kind;
    SOUNDREF sample;
    BoxType* next = nullptr;
    int32_t amount = 0;     // ammunition: clips; health, armour: the amount; game box: its type
    uint32_t weaponId = 0;  // ammunition: the weapon's name id; game box: the time's bits
    uint32_t pickupId = 0;  // game box: the item handed out
    float Time() const;     // a game box's time
};

struct INI_WORK;

class WeaponType {
public:
    WeaponType(const char* sectionName, int32_t weaponKind);
    virtual ~WeaponType();
    // Takes one line of the type's section; the base form knows the keys every kind shares.
    // True when the line was one of its keys.
    virtual bool ParseLine(const INI_WORK* work);

    // The visible model through ARMOURY::CreateWeaponModel (the given name, or the type's).
    FURNITURE* CreateModel(const char* modelName, uint32_t flags) const;

    uint32_t id;
    int32_t number;
    int32_t kind;
    int32_t holdBoth = 0;
    int32_t handMode = WEAPON_HAND_SINGLE;
    float setting = 0.0f;
    PARTICLEDEF* effect = nullptr;
    PARTICLEDEF* effects[3] = {nullptr, nullptr, nullptr};
    int32_t flag = 0;
    VEC3 scale{1.0f, 1.0f, 1.0f};
    int32_t loud = 1;
    LM_Texture* crosshair[2] = {nullptr, nullptr};
    LM_Texture* texture = nullptr;
    float crosshairSize[2] = {0.0f, 0.0f};
    char modelName[WEAPON_MODEL_NAME_SIZE] = {};
    char name[WEAPON_NAME_SIZE] = {};
    FURNITURE_MODEL* model = nullptr;
    WeaponType* next = nullptr;
};

class WeaponTypeGun : public WeaponType {
public:
    explicit WeaponTypeGun(const char* sectionName);
    bool ParseLine(const INI_WORK* work) override;
    // One of the fire sounds at random; null when the gun has none.
    SOUNDREF* RandomFireSound();

    int32_t fireSoundCount = 0;
    int32_t word = 0;
    int32_t sightMode = 0;
    int32_t weaponClass = WEAPON_CLASS_OTHER;
    // How far its shots reach; 0 (none given) reaches as far as any shot can.
    float range = 0.0f;
    float damage = 0.0f;
    float timeBetweenShots = 0.0f;
    float reloadTime = 0.0f;
    int32_t clipSize = 0;
    int32_t clipCount = 0;
    bool clipSizeGiven = false;   // a clip_size line of its section was taken
    bool clipCountGiven = false;  // a clips line of its section was taken
    int32_t aimFlag = 0;
    float aimValue = 30.0f;
    int32_t shellByShell = 0;
    int32_t pose = 0;
    int32_t stance = 0;
    float zoom[4] = {};
    float zoomLast = 0.0f;
    float coverZoom[4] = {};  // the close aim view's offset and field of view in cover
    float recoil[4] = {};
    float sway[4] = {};
    int32_t muzzleIndex = 0;
    float muzzle[3] = {};
    SOUNDREF fireSounds[WEAPON_MAX_FIRE_SOUNDS] = {};
    SOUNDREF emptySound;
    SOUNDREF reloadSound;
    SOUNDREF readySound;
    BulletType* bullet = nullptr;
};

class WeaponTypeMelee : public WeaponType {
public:
    explicit WeaponTypeMelee(const char* sectionName);
    bool ParseLine(const INI_WORK* work) override;

    SOUNDREF launchSound = {};
    SOUNDREF impactSound = {};
    int32_t storable = 0;
    float damage = 0.0f;
    float blastFactor = 1.0f;
    float strength = 1.0f;
    float damageNpc = 0.0f;
    float damageFurniture = 0.0f;
};

// One surface entry of a throwable: its effect, up to two sounds and their count.
struct THROW_SURFACE {
    PARTICLEDEF* effect = nullptr;
    SOUNDREF sounds[2] = {};
    int32_t soundCount = 0;
};

class WeaponTypeThrowable : public WeaponType {
public:
    explicit WeaponTypeThrowable(const char* sectionName);
    bool ParseLine(const INI_WORK* work) override;

    int32_t storable = 0;
    float damage = 0.0f;
    float strength = 1.0f;
    int32_t throwType = THROW_TYPE_OTHER;
    float triggerTimer = 0.0f;
    float effectiveRadius = 0.0f;
    float setOnFireRadius = 0.0f;
    float damagePlayerRadius = 0.0f;
    float extraRadius = 0.0f;
    float lifeTimer = 0.0f;
    int32_t explodeOnContact = 0;
    int32_t setOnFire = 0;
    float lightColour[3] = {};
    float lightTime = 0.0f;
    float lightIntensity = 0.0f;
    float shake[2] = {};
    int32_t harmsPlayer = 0;
    int32_t deletesFurniture = 0;
    int32_t defaultAmmo = 0;
    // attach, solid, mud, water
    THROW_SURFACE surfaces[4] = {};
};

// The weapon number of a name id (WEAPON_NUMBER_UNKNOWN outside the table).
int32_t ARMOURY_weaponIdFromName(uint32_t nameId);
// The name of a weapon's name id, for messages: a loaded type's section name, else the game's own
// weapon name of that id; null when neither has it.
const char* ARMOURY_weaponName(uint32_t nameId);

namespace ARMOURY {

// Creates the armoury and reads "$(INIS)/armoury.ini"; a second call does nothing.
void Init();
// Reads armoury text into the armoury (made empty first when it does not exist); the
// loader and the tests use it. fileName names the text in messages. A weapon section whose name
// is already a weapon type's (a second "[gun g]") is refused with a message, and its lines with
// it: the finders only ever reach the first.
void LoadText(const char* text, size_t size, const char* fileName = "armoury.ini");
// The file the armoury was last read from (its macros expanded), or the name of the last text
// loaded; for messages about what it lacks.
const char* FilePath();
bool Exists();

WeaponType* FindType(uint32_t id);
BulletType* FindBullet(uint32_t id);
BoxType* FindAmmoBox(uint32_t id);
BoxType* FindHealthBox(uint32_t id);
BoxType* FindArmourBox(uint32_t id);
BoxType* FindPickupType(uint32_t id);
// The box of that id in any of the four box lists, looked for in kind order (the pickups' records).
BoxType* FindBox(uint32_t id);
WeaponType* FirstType();
BoxType* FirstBox(int32_t boxKind);

// A new instance of the type by its kind: a gun (first = clip rounds or -1 for full,
// second = reserve), a melee weapon (second recorded) or a throwable (first = count).
// Null for an unknown id.
WeaponInstance* CreateWeapon(uint32_t typeId, int32_t first, int32_t second);
void DestroyWeapon(WeaponInstance* instance);
// Takes the instance off the list of live instances (it stays allocated).
void UnlinkWeapon(WeaponInstance* instance);
int32_t InstanceCount();

// Finds or makes and loads the furniture model of every weapon type (level load, after the
// furniture models are set up).
void LoadWeaponModels();
// A weapon's visible model as a furniture instance (outside any cell until it is placed).
FURNITURE* CreateWeaponModel(const char* modelName, const char* textureName, const VEC3& scale, uint32_t flags);

// The damage unit of every furniture hit ("furniture_unit" in a projectile section).
float FurnitureUnit();

// The two amounts of health boxes and of armour boxes ("type" 0 gives the first).
void SetBoxAmounts(int32_t health0, int32_t health1, int32_t armour0, int32_t armour1);

// Deletes every record of every list; Shutdown also frees the armoury.
void Clear();
void Shutdown();

}  // namespace ARMOURY
