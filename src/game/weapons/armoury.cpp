#include "game/weapons/armoury.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/maths/random.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/ini_parse.h"
#include "base/text/name_hash.h"
#include "game/audio/game_audio.h"
#include "game/effects/hit_shots.h"
#include "game/effects/particles.h"
#include "game/furniture/data_blob.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/weapons/weapon.h"
#include "lm/core/lm_lib.h"
#include "lm/database/lm_model_cache.h"
#include "lm/instance/lm_instance.h"
#include "lm/resources/lm_texture.h"

namespace {

struct ArmouryNameNumber {
    const char* name;
    int32_t number;
};

// The built-in weapon numbers; the blank name ends the table.
constexpr ArmouryNameNumber kArmouryNumbers[] = {
    {"Beretta", 154}, {"silenced", 155}, {"DEAGLE", 246},   {"SW357", 284},    {"AK47", 285},
    {"coltm16", 286}, {"sniper", 293},   {"MAC10", 287},    {"UZI", 290},      {"mossberg", 291},
    {"sawnoff", 292}, {"BKNIFE", 302},   {"sword", 446},    {"baseball", 303}, {"crowbar", 304},
    {"Grenade", 294}, {"Molotov", 296},  {"Pipebomb", 431}, {" ", -1},
};

// Where the current section's lines go.
enum class ArmourySection { None, Weapon, Bullet, Box, Preload };

struct Armoury {
    BulletType* bullets = nullptr;
    WeaponType* types = nullptr;
    WeaponInstance* instances = nullptr;
    BoxType* boxes[4] = {nullptr, nullptr, nullptr, nullptr};
};

Armoury* g_armoury = nullptr;
float g_armouryFurnitureUnit = ARMOURY_DEFAULT_FURNITURE_UNIT;
int32_t g_armouryHealthAmounts[2] = {25, 50};
int32_t g_armouryArmourAmounts[2] = {25, 50};
ArmourySection g_armourySection = ArmourySection::None;
WeaponType* g_armouryWeapon = nullptr;
BulletType* g_armouryBullet = nullptr;
BoxType* g_armouryBox = nullptr;
const char* g_armouryFileName = "armoury.ini";
// Where the armoury was last read from, for messages about what it lacks.
char g_armouryReadFrom[ENV_PATH_SIZE] = "armoury.ini";

template <typename T>
void armouryAppend(T** head, T* record) {
    if (record == nullptr) return;
    T** link = head;
    while (*link != nullptr) link = &(*link)->next;
    *link = record;
}

template <typename T>
T* armouryFind(T* head, uint32_t id) {
    for (T* record = head; record != nullptr; record = record->next) {
        if (record->id == id) return record;
    }
    return nullptr;
}

bool armouryIsKey(const INI_WORK* work, const char* key) {
    return NAMEHASH_fromString(work->tokens[0]) == NAMEHASH_fromString(key);
}

const char* armouryWord(const INI_WORK* work, int index) {
    return index < work->count ? work->tokens[index] : nullptr;
}

float armouryFloat(const INI_WORK* work, int index) {
    return index < work->count ? std::strtof(work->tokens[index], nullptr) : 0.0f;
}

// The line's values as the file gives them, for a message; "(no value)" for none.
std::string armouryValues(const INI_WORK* work) {
    std::string values;
    for (int i = 1; i < work->count; ++i) values += (i > 1 ? " " : "") + std::string(work->tokens[i]);
    return values.empty() ? "(no value)" : values;
}

// Whether the line gives exactly `count` values, each a number a float holds, into out.
bool armouryNumbers(const INI_WORK* work, int count, double* out) {
    if (work->count != count + 1) return false;
    for (int i = 0; i < count; ++i) {
        float value = 0.0f;
        if (!INIFILE_isFloat(work->tokens[1 + i], &value)) return false;
        out[i] = static_cast<double>(value);
    }
    return true;
}

// Where a line stands, for a message about it: the file, the line and the weapon whose section
// holds it.
std::string armouryAt(const INI_WORK* work, const char* weapon) {
    return std::string(g_armouryFileName) + " line " + std::to_string(work->line) + ", " + weapon;
}

// Whether the line gives exactly `count` numbers a float holds, each from low to high, into out;
// when not, the line is refused with one message naming the weapon, the key and what it takes, and
// the fields keep their values.
bool armouryNumbersFrom(const char* weapon, const INI_WORK* work, int count, double low, double high, double* out,
                        const char* takes) {
    bool sound = armouryNumbers(work, count, out);
    for (int i = 0; sound && i < count; ++i) sound = out[i] >= low && out[i] <= high;
    if (!sound) {
        DEBUG_printf("ARMOURY > %s: %s %s is refused: it takes %s\n", armouryAt(work, weapon).c_str(), work->tokens[0],
                     armouryValues(work).c_str(), takes);
    }
    return sound;
}

// A gun's count that a line sets: the value, whether a line of its section gave it, what it takes
// when none did, and its name in a message ("clip size").
struct ArmouryCount {
    int32_t* value;
    bool* given;
    int32_t builtIn;
    const char* name;
};

// Whether token `index` is a whole number from low to high, into the count; when not, the line is
// refused as armouryNumbersFrom refuses one, and the count keeps what an earlier line gave or takes
// its built-in value, which the message says. The bounds keep a gun's rounds, its clips times its
// clip size and every sum of them inside an int.
bool armouryWholeFrom(const char* weapon, const INI_WORK* work, int index, int32_t low, int32_t high,
                      const ArmouryCount& count, const char* takes) {
    double value = 0.0;
    const bool sound = index < work->count && INIFILE_isNumber(work->tokens[index], &value) &&
                       value >= static_cast<double>(low) && value <= static_cast<double>(high) &&
                       value == std::floor(value);
    if (!sound) {
        if (!*count.given) *count.value = count.builtIn;
        DEBUG_printf("ARMOURY > %s: %s %s is refused: it takes %s; %s %s of %d\n", armouryAt(work, weapon).c_str(),
                     work->tokens[0], armouryValues(work).c_str(), takes,
                     *count.given ? "the gun keeps the earlier line's" : "the gun takes the built-in", count.name,
                     *count.value);
        return false;
    }
    *count.value = static_cast<int32_t>(value);
    *count.given = true;
    return true;
}

int32_t armouryInt(const INI_WORK* work, int index) {
    return index < work->count ? static_cast<int32_t>(std::strtol(work->tokens[index], nullptr, 10)) : 0;
}

int32_t armouryBool(const INI_WORK* work, int index) {
    const char* word = armouryWord(work, index);
    if (word == nullptr) return 0;
    const uint32_t id = NAMEHASH_fromString(word);
    return (id == NAMEID("1") || id == NAMEID("on") || id == NAMEID("yes") || id == NAMEID("true")) ? 1 : 0;
}

uint32_t armouryWordId(const INI_WORK* work, int index) {
    return NAMEHASH_fromString(armouryWord(work, index));
}

// A pool count from the file, held within 1..WEAPON_MAX_PARTICLE_POOL.
int32_t armouryPool(const INI_WORK* work, int index, int32_t fallback) {
    int32_t pool = index < work->count ? armouryInt(work, index) : fallback;
    if (pool < 1) pool = 1;
    if (pool > WEAPON_MAX_PARTICLE_POOL) pool = WEAPON_MAX_PARTICLE_POOL;
    return pool;
}

// The effect of that file, found among those loaded or loaded with the pool; none for a missing
// name or file.
PARTICLEDEF* armouryParticle(const char* name, int32_t pool) {
    if (name == nullptr) return nullptr;
    PARTICLEDEF* effect = nullptr;
    PARTICLES_getSystem(name, pool, &effect);
    return effect;
}

LM_Texture* armouryTexture(const char* name) {
    if (name == nullptr || !LMLIB_isOpen()) return nullptr;
    return LMTEXTURE_acquire(name);
}

const char* soundrefSplit(const char* name, char (&bank)[64]);

// A sound is named bank::effect: a word without both halves names no sound, and kept it would be
// a silent shot (one of a gun's fire sounds, picked at random). Refused naming the owner and key,
// and the reference keeps what it had; false then.
bool armourySound(const INI_WORK* work, int index, SOUNDREF* ref, const char* owner) {
    const char* word = armouryWord(work, index);
    char bank[64];
    const char* effect = soundrefSplit(word, bank);
    if (word != nullptr && (effect == nullptr || *effect == '\0')) {
        DEBUG_printf("ARMOURY > %s line %d, %s: %s %s is refused: a sound is written bank::effect\n", g_armouryFileName,
                     work->line, owner, work->tokens[0], word);
        return false;
    }
    SOUNDREF_set(word, ref);
    return true;
}

void armouryCopyModelName(WeaponType* type, const INI_WORK* work, const char* name) {
    if (name == nullptr) {
        type->modelName[0] = '\0';
        return;
    }
    if (std::strlen(name) >= WEAPON_MODEL_NAME_SIZE) {
        DEBUG_printf("ARMOURY > %s: the model name '%s' is longer than %zu characters and is refused\n",
                     armouryAt(work, type->name).c_str(), name, WEAPON_MODEL_NAME_SIZE - 1);
        return;
    }
    std::snprintf(type->modelName, sizeof type->modelName, "%s", name);
}

void armouryParseBullet(BulletType* bullet, const INI_WORK* work) {
    if (armouryIsKey(work, "furniture_unit")) {
        // A setting of every furniture hit, whichever projectile section it sits in.
        g_armouryFurnitureUnit = armouryFloat(work, 1);
        return;
    }
    if (bullet == nullptr) return;
    if (armouryIsKey(work, "mass")) {
        // "- 2" is a negative mass written with the sign apart.
        const char* first = armouryWord(work, 1);
        if (first != nullptr && std::strcmp(first, "-") == 0) {
            bullet->mass = -armouryFloat(work, 2);
        } else {
            bullet->mass = armouryFloat(work, 1);
        }
    } else if (armouryIsKey(work, "blast")) {
        bullet->blast = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "damage")) {
        bullet->damage = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "ricochet")) {
        bullet->ricochet = armouryBool(work, 1);
    } else if (armouryIsKey(work, "head_multiply")) {
        bullet->headMultiply = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "limb_multiply")) {
        bullet->limbMultiply = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "body_multiply")) {
        bullet->bodyMultiply = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "damage_min")) {
        bullet->damageMin = armouryFloat(work, 1);
    }
}

void armouryParseBox(BoxType* box, const INI_WORK* work) {
    if (box == nullptr) return;
    if (armouryIsKey(work, "Sample")) {
        armourySound(work, 1, &box->sample, "the box");
        return;
    }
    switch (box->kind) {
        case BOX_KIND_AMMO:
            if (armouryIsKey(work, "Weapon")) {
                box->weaponId = armouryWordId(work, 1);
            } else if (armouryIsKey(work, "NumClips")) {
                box->amount = armouryInt(work, 1);
            }
            break;
        case BOX_KIND_HEALTH:
        case BOX_KIND_ARMOUR:
            if (armouryIsKey(work, "type")) {
                const int32_t* amounts = box->kind == BOX_KIND_HEALTH ? g_armouryHealthAmounts : g_armouryArmourAmounts;
                box->amount = amounts[armouryInt(work, 1) == 0 ? 0 : 1];
            }
            break;
        default:
            if (armouryIsKey(work, "type")) {
                box->amount = armouryInt(work, 1);
            } else if (armouryIsKey(work, "time")) {
                const float time = armouryFloat(work, 1);
                std::memcpy(&box->weaponId, &time, sizeof time);
            } else if (armouryIsKey(work, "pickup")) {
                box->pickupId = armouryWordId(work, 1);
            }
            break;
    }
}

void armouryParsePreload(const INI_WORK* work) {
    const char* name = armouryWord(work, 1);
    if (name == nullptr || !LMLIB_isOpen()) return;
    // Kept through every purge: the models and textures stay loaded for every level.
    if (armouryIsKey(work, "model")) {
        if (LM_loadDatabase(name, 0) == nullptr) return;
        LM_Instance* model = LM_findModel(name, 1);
        if (model != nullptr) model->flags |= LM_MODEL_KEEP;
    } else if (armouryIsKey(work, "texture")) {
        // The reference taken here is never given back, so no purge drops the texture.
        LMTEXTURE_acquire(name);
    }
}

int armouryOnSection(INI_WORK* work) {
    if (g_armoury == nullptr) return 0;
    const uint32_t kind = NAMEHASH_fromString(work->tokens[0]);
    const char* name = work->count > 1 ? work->tokens[1] : "";
    // A head of a kind the armoury does not know sends its lines nowhere until the next
    // known head, so that they cannot land in the record before it.
    g_armourySection = ArmourySection::None;
    g_armouryWeapon = nullptr;
    g_armouryBullet = nullptr;
    g_armouryBox = nullptr;
    // Weapon instances find their type by id: a second weapon section of a known name would make
    // a record no instance ever reads, under a name that guns of the first already carry.
    const bool weaponKind = kind == NAMEID("melee") || kind == NAMEID("gun") || kind == NAMEID("missile");
    if (weaponKind && armouryFind(g_armoury->types, NAMEHASH_fromString(name)) != nullptr) {
        DEBUG_printf("ARMOURY > %s line %d: the section [%s %s] is given twice; the second and its lines are refused\n",
                     g_armouryFileName, work->line, work->tokens[0], name);
        return 0;
    }
    WeaponType* weapon = nullptr;
    if (kind == NAMEID("melee")) {
        weapon = new WeaponTypeMelee(name);
    } else if (kind == NAMEID("gun")) {
        weapon = new WeaponTypeGun(name);
    } else if (kind == NAMEID("missile")) {
        weapon = new WeaponTypeThrowable(name);
    } else if (kind == NAMEID("projectile")) {
        g_armouryBullet = new BulletType();
        g_armouryBullet->id = NAMEHASH_fromString(name);
        armouryAppend(&g_armoury->bullets, g_armouryBullet);
        g_armourySection = ArmourySection::Bullet;
        return 0;
    } else if (kind == NAMEID("preload")) {
        g_armourySection = ArmourySection::Preload;
        return 0;
    } else {
        static constexpr uint32_t kBoxKinds[4] = {NAMEID("AmmoBox"), NAMEID("HealthBox"), NAMEID("ArmourBox"),
                                                  NAMEID("GameBox")};
        for (int32_t b = 0; b < 4; ++b) {
            if (kind != kBoxKinds[b]) continue;
            g_armouryBox = new BoxType(NAMEHASH_fromString(name), b);
            armouryAppend(&g_armoury->boxes[b], g_armouryBox);
            g_armourySection = ArmourySection::Box;
            return 0;
        }
        return 0;
    }
    g_armouryWeapon = weapon;
    armouryAppend(&g_armoury->types, weapon);
    g_armourySection = ArmourySection::Weapon;
    return 0;
}

int armouryOnLine(INI_WORK* work) {
    if (g_armoury == nullptr || work->count < 1) return 0;
    switch (g_armourySection) {
        case ArmourySection::Weapon:
            if (g_armouryWeapon != nullptr) g_armouryWeapon->ParseLine(work);
            break;
        case ArmourySection::Bullet: armouryParseBullet(g_armouryBullet, work); break;
        case ArmourySection::Box: armouryParseBox(g_armouryBox, work); break;
        case ArmourySection::Preload: armouryParsePreload(work); break;
        case ArmourySection::None: break;
    }
    return 0;
}

template <typename T>
void armouryDeleteList(T** head) {
    T* record = *head;
    while (record != nullptr) {
        T* next = record->next;
        delete record;
        record = next;
    }
    *head = nullptr;
}

// The model of a weapon type: the furniture table's, or a new one made and loaded.
FURNITURE_MODEL* armouryModelFor(const char* name) {
    FURNITURE_MODEL* model = FURNITURE_MODEL::Find(name);
    if (model != nullptr) return model;
    model = FURNITURE_MODEL::New();
    if (model == nullptr) return nullptr;
    if (!FURNITURE_MODEL::Create(model, name, name)) {
        FURNITURE_MODEL::Delete(model);
        return nullptr;
    }
    if (!model->Load(name, BLOB_LOAD_FLAGS)) {
        FURNITURE_MODEL::Destroy(model);
        FURNITURE_MODEL::Delete(model);
        return nullptr;
    }
    return model;
}

}  // namespace

// --- Sound references ------------------------------------------------------------------------

namespace {

// The bank part of "bank::effect" into `bank`; the effect part, or null for a name without one.
const char* soundrefSplit(const char* name, char (&bank)[64]) {
    const char* colons = name != nullptr ? std::strstr(name, "::") : nullptr;
    if (colons == nullptr || colons == name) return nullptr;
    const size_t bankLength =
        static_cast<size_t>(colons - name) < sizeof bank - 1 ? static_cast<size_t>(colons - name) : sizeof bank - 1;
    std::memcpy(bank, name, bankLength);
    bank[bankLength] = '\0';
    return colons + 2;
}

void soundrefFill(const char* name, SOUNDREF* ref, bool quietly) {
    GAMESOUND_init(&ref->sound);
    ref->name[0] = '\0';
    char bank[64];
    const char* effect = soundrefSplit(name, bank);
    if (effect == nullptr) return;
    std::snprintf(ref->name, sizeof ref->name, "%s", name);
    if (quietly) {
        AUDIO::FindEffectQuietly(bank, effect, &ref->sound);
    } else {
        AUDIO::FindEffect(bank, effect, &ref->sound);
    }
}

// A record's own default, which its section may replace: a miss is named only if it stays.
void soundrefSetDefault(const char* name, SOUNDREF* ref) {
    soundrefFill(name, ref, true);
}

void soundrefReportMissing(const SOUNDREF& ref) {
    char bank[64];
    const char* effect = soundrefSplit(ref.name, bank);
    if (effect != nullptr && ref.sound.bank == nullptr) AUDIO::ReportMissingEffect(bank, effect);
}

// Every sound the armoury's records name that no bank holds is named once in the log, the
// defaults their sections kept included.
void armouryReportMissingSounds() {
    for (WeaponType* type = g_armoury->types; type != nullptr; type = type->next) {
        if (type->kind == WEAPON_KIND_GUN) {
            const auto* gun = static_cast<const WeaponTypeGun*>(type);
            for (int32_t i = 0; i < gun->fireSoundCount; ++i) soundrefReportMissing(gun->fireSounds[i]);
            for (const SOUNDREF* ref : {&gun->emptySound, &gun->reloadSound, &gun->readySound})
                soundrefReportMissing(*ref);
        }
    }
    for (BoxType* list : g_armoury->boxes) {
        for (BoxType* box = list; box != nullptr; box = box->next) soundrefReportMissing(box->sample);
    }
}

}  // namespace

void SOUNDREF_set(const char* name, SOUNDREF* ref) {
    soundrefFill(name, ref, false);
}

bool SOUNDREF_isEmpty(const SOUNDREF* ref) {
    return ref->name[0] == '\0';
}

// --- Records -----------------------------------------------------------------------------------

BoxType::BoxType(uint32_t nameId, int32_t boxKind) : id(nameId), kind(boxKind) {
    soundrefSetDefault("global_effects::reload", &sample);
}

float BoxType::Time() const {
    float time;
    std::memcpy(&time, &weaponId, sizeof time);
    return time;
}

int32_t ARMOURY_weaponIdFromName(uint32_t nameId) {
    for (const ArmouryNameNumber& entry : kArmouryNumbers) {
        if (entry.number < 0) break;
        if (NAMEHASH_fromString(entry.name) == nameId) return entry.number;
    }
    return WEAPON_NUMBER_UNKNOWN;
}

const char* ARMOURY_weaponName(uint32_t nameId) {
    if (const WeaponType* type = ARMOURY::FindType(nameId)) return type->name;
    for (const ArmouryNameNumber& entry : kArmouryNumbers) {
        if (entry.number < 0) break;
        if (NAMEHASH_fromString(entry.name) == nameId) return entry.name;
    }
    return nullptr;
}

WeaponType::WeaponType(const char* sectionName, int32_t weaponKind)
    : id(NAMEHASH_fromString(sectionName)), number(ARMOURY_weaponIdFromName(id)), kind(weaponKind) {
    std::snprintf(name, sizeof name, "%s", sectionName != nullptr ? sectionName : "");
}

WeaponType::~WeaponType() {
    for (LM_Texture*& t : crosshair) {
        if (t != nullptr) LMTEXTURE_release(t);
        t = nullptr;
    }
    if (texture != nullptr) LMTEXTURE_release(texture);
    texture = nullptr;
}

bool WeaponType::ParseLine(const INI_WORK* work) {
    if (armouryIsKey(work, ARMOURY_KEY_TEXTURE)) {
        if (texture != nullptr) LMTEXTURE_release(texture);
        texture = armouryTexture(armouryWord(work, 1));
    } else if (armouryIsKey(work, ARMOURY_KEY_SETTING)) {
        setting = armouryFloat(work, 1);
    } else if (armouryIsKey(work, ARMOURY_KEY_FLAG)) {
        flag = armouryWordId(work, 1) == NAMEID("false") ? 0 : 1;
    } else if (armouryIsKey(work, ARMOURY_KEY_HOLD)) {
        holdBoth = armouryWordId(work, 1) == NAMEID("HoldBoth") ? 1 : 0;
    } else if (armouryIsKey(work, ARMOURY_KEY_EFFECT)) {
        // "effect name" or "effect name word word count".
        const int32_t pool = work->count == 5 ? armouryPool(work, 4, 5) : 5;
        effect = armouryParticle(armouryWord(work, 1), pool);
    } else if (armouryIsKey(work, ARMOURY_KEY_EFFECTS)) {
        for (int e = 0; e < 3; ++e) {
            const int at = 1 + e * 3;
            if (at >= work->count) break;
            effects[e] = armouryParticle(armouryWord(work, at), armouryPool(work, at + 2, 5));
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_CROSSHAIR)) {
        for (int t = 0; t < 2; ++t) {
            if (crosshair[t] != nullptr) LMTEXTURE_release(crosshair[t]);
            crosshair[t] = armouryTexture(armouryWord(work, 1 + t));
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_HANDS)) {
        const uint32_t word = armouryWordId(work, 1);
        handMode = word == NAMEID("HoldBothHanded")        ? WEAPON_HAND_BOTH
                   : word == NAMEID("HoldBothHandedFixed") ? WEAPON_HAND_BOTH_FIXED
                                                           : WEAPON_HAND_SINGLE;
    } else if (armouryIsKey(work, ARMOURY_KEY_CROSSHAIR_SIZE)) {
        // Drawn on the 640x480 virtual screen: a size past it, or none, is no crosshair.
        double size[2] = {};
        if (armouryNumbersFrom(name, work, 2, 1.0, 640.0, size,
                               "a width and a height of 1 to 640 pixels of the virtual screen")) {
            crosshairSize[0] = static_cast<float>(size[0]);
            crosshairSize[1] = static_cast<float>(size[1]);
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_SCALE)) {
        scale = VEC3{armouryFloat(work, 1), armouryFloat(work, 2), armouryFloat(work, 3)};
    } else if (armouryIsKey(work, ARMOURY_KEY_LOUD)) {
        loud = armouryBool(work, 1);
    } else if (armouryIsKey(work, ARMOURY_KEY_MODEL)) {
        armouryCopyModelName(this, work, armouryWord(work, 1));
    } else {
        return false;
    }
    return true;
}

FURNITURE* WeaponType::CreateModel(const char* givenName, uint32_t flags) const {
    return ARMOURY::CreateWeaponModel(givenName != nullptr ? givenName : modelName, nullptr, scale, flags);
}

WeaponTypeGun::WeaponTypeGun(const char* sectionName) : WeaponType(sectionName, WEAPON_KIND_GUN) {
    soundrefSetDefault("global_effects::Empty_Click", &emptySound);
    soundrefSetDefault("global_effects::empty_click", &reloadSound);
    soundrefSetDefault("global_effects::empty_click", &readySound);
}

bool WeaponTypeGun::ParseLine(const INI_WORK* work) {
    if (WeaponType::ParseLine(work)) return true;
    if (armouryIsKey(work, ARMOURY_KEY_SIGHT)) {
        const uint32_t word = armouryWordId(work, 1);
        sightMode = word == NAMEHASH_fromString(ARMOURY_WORD_SIGHT_AUTOMATIC) ? 2
                    : word == NAMEHASH_fromString(ARMOURY_WORD_SIGHT_BURST)   ? 1
                                                                              : 0;
    } else if (armouryIsKey(work, ARMOURY_KEY_RANGE)) {
        double read = 0.0;
        if (!armouryNumbers(work, 1, &read)) {
            DEBUG_printf("ARMOURY > %s: range %s is not one number; the line is refused\n",
                         armouryAt(work, name).c_str(), armouryValues(work).c_str());
        } else if (read > static_cast<double>(HITFX_LONGEST_RANGE)) {
            // No shot reaches past the longest range: a farther one would promise what never hits.
            range = HITFX_LONGEST_RANGE;
            DEBUG_printf("ARMOURY > %s: range %s is past the farthest a shot reaches; it reaches %g\n",
                         armouryAt(work, name).c_str(), work->tokens[1], static_cast<double>(HITFX_LONGEST_RANGE));
        } else if (static_cast<float>(read) > 0.0f) {
            range = static_cast<float>(read);
        } else {
            // A gun whose shots stop at the muzzle would look broken; keep it reaching.
            DEBUG_printf("ARMOURY > %s: a range of %g reaches nothing; its shots reach as far as any shot can\n",
                         armouryAt(work, name).c_str(), read);
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_DAMAGE)) {
        // A shot's damage against health counted in hundreds: past a hundred times the most any
        // character has, a value is a slip of the pen, and a negative one would heal.
        double read = 0.0;
        if (armouryNumbersFrom(name, work, 1, 0.0, ARMOURY_MOST_DAMAGE, &read, "one amount of 0 to 100000")) {
            damage = static_cast<float>(read);
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_RATE)) {
        const float rate = armouryFloat(work, 1);
        if (rate > 0.0f) {
            timeBetweenShots = 60.0f / rate;
        } else {
            timeBetweenShots = 0.0f;
            DEBUG_printf("ARMOURY > %s: a rate of fire of %g sets no limit between shots\n",
                         armouryAt(work, name).c_str(), static_cast<double>(rate));
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_RELOAD)) {
        // A negative time would reload at once, a day-long one never: frames of 0 to 10 minutes.
        double read = 0.0;
        if (armouryNumbersFrom(name, work, 1, 0.0, ARMOURY_LONGEST_RELOAD, &read, "one time of 0 to 18000 frames")) {
            reloadTime = static_cast<float>(read);
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_CLIP)) {
        // A negative size would make every clip operation go below zero.
        const ArmouryCount count{&clipSize, &clipSizeGiven, ARMOURY_BUILT_IN_CLIP_SIZE, "clip size"};
        if (armouryWholeFrom(name, work, 1, 0, ARMOURY_MOST_CLIP_SIZE, count, "a whole clip size of 0 to 10000")) {
            shellByShell =
                (work->count == 3 && armouryWordId(work, 2) == NAMEHASH_fromString(ARMOURY_WORD_SHELLS)) ? 1 : 0;
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_BULLET)) {
        bullet = ARMOURY::FindBullet(armouryWordId(work, 1));
    } else if (armouryIsKey(work, ARMOURY_KEY_CLIPS)) {
        const ArmouryCount count{&clipCount, &clipCountGiven, ARMOURY_BUILT_IN_CLIPS, "number of clips"};
        armouryWholeFrom(name, work, 1, 0, ARMOURY_MOST_CLIPS, count, "a whole number of clips of 0 to 1000");
    } else if (armouryIsKey(work, ARMOURY_KEY_FIRE_SOUND)) {
        for (int s = 1; s < work->count; ++s) {
            if (fireSoundCount >= WEAPON_MAX_FIRE_SOUNDS) {
                // A sound past the last slot would never be heard, and the file would not say so.
                DEBUG_printf("ARMOURY > %s: fire_sound %s is refused: a gun has at most %d fire sounds\n",
                             armouryAt(work, name).c_str(), work->tokens[s], WEAPON_MAX_FIRE_SOUNDS);
                continue;
            }
            if (armourySound(work, s, &fireSounds[fireSoundCount], name)) ++fireSoundCount;
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_EMPTY_SOUND)) {
        armourySound(work, 1, &emptySound, name);
    } else if (armouryIsKey(work, ARMOURY_KEY_RELOAD_SOUND)) {
        armourySound(work, 1, &reloadSound, name);
    } else if (armouryIsKey(work, ARMOURY_KEY_READY_SOUND)) {
        armourySound(work, 1, &readySound, name);
    } else if (armouryIsKey(work, ARMOURY_KEY_AIM)) {
        aimFlag = armouryWordId(work, 1) == NAMEHASH_fromString(ARMOURY_WORD_FREE_AIM) ? 0 : 1;
        aimValue = work->count == 3 ? armouryFloat(work, 2) : 30.0f;
    } else if (armouryIsKey(work, ARMOURY_KEY_CLASS)) {
        const uint32_t word = armouryWordId(work, 1);
        weaponClass = WEAPON_CLASS_OTHER;
        for (int32_t c = 0; c < 9; ++c) {
            if (word == NAMEHASH_fromString(ARMOURY_CLASS_WORDS[c])) weaponClass = c;
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_RECOIL)) {
        for (int i = 0; i < 4; ++i) recoil[i] = armouryFloat(work, 1 + i);
    } else if (armouryIsKey(work, ARMOURY_KEY_SWAY)) {
        for (int i = 0; i < 4; ++i) sway[i] = armouryFloat(work, 1 + i);
    } else if (armouryIsKey(work, ARMOURY_KEY_MUZZLE)) {
        // An index and an offset X Y Z: a value that is no number would put the muzzle nowhere.
        double values[4] = {};
        bool sound = armouryNumbers(work, 4, values) && values[0] >= 0.0 && values[0] <= 255.0 &&
                     values[0] == static_cast<double>(static_cast<int32_t>(values[0]));
        for (int i = 1; sound && i < 4; ++i) sound = std::fabs(values[i]) <= ARMOURY_FARTHEST_OFFSET;
        if (!sound) {
            DEBUG_printf(
                "ARMOURY > %s: muzzle %s is refused: it takes a whole index of 0 to 255 and an offset X Y Z "
                "within 1000\n",
                armouryAt(work, name).c_str(), armouryValues(work).c_str());
        } else {
            muzzleIndex = static_cast<int32_t>(values[0]);
            for (int i = 0; i < 3; ++i) muzzle[i] = static_cast<float>(values[1 + i]);
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_POSE)) {
        pose = armouryInt(work, 1);
    } else if (armouryIsKey(work, ARMOURY_KEY_STANCE)) {
        stance = armouryInt(work, 1);
    } else if (armouryIsKey(work, ARMOURY_KEY_ZOOM)) {
        // As cover_zoom: an offset and a field of view the camera can draw with, and the last
        // value when the line gives one.
        const bool withLast = work->count == 6;
        double values[5] = {};
        if (!armouryNumbers(work, withLast ? 5 : 4, values) || !(values[3] > 0.0) || !(values[3] < 180.0)) {
            DEBUG_printf(
                "ARMOURY > %s: zoom %s is refused: it takes an offset X Y Z, a field of view above 0 and below 180 "
                "degrees and an optional last number\n",
                armouryAt(work, name).c_str(), armouryValues(work).c_str());
        } else {
            for (int i = 0; i < 4; ++i) zoom[i] = static_cast<float>(values[i]);
            zoomLast = withLast ? static_cast<float>(values[4]) : 0.0f;
        }
    } else if (armouryIsKey(work, ARMOURY_KEY_COVER_ZOOM)) {
        // An offset and a field of view the camera can draw with: a view of 0 or of a half turn
        // and more shows nothing, and a value that is not a number would reach the camera as one.
        double values[4] = {};
        if (!armouryNumbers(work, 4, values) || !(values[3] > 0.0) || !(values[3] < 180.0)) {
            DEBUG_printf(
                "ARMOURY > %s: cover_zoom %s is refused: it takes an offset X Y Z and a field of view above 0 and "
                "below 180 degrees\n",
                armouryAt(work, name).c_str(), armouryValues(work).c_str());
        } else {
            for (int i = 0; i < 4; ++i) coverZoom[i] = static_cast<float>(values[i]);
        }
    } else {
        return false;
    }
    return true;
}

SOUNDREF* WeaponTypeGun::RandomFireSound() {
    if (fireSoundCount <= 0) return nullptr;
    return &fireSounds[RAND_next() % static_cast<uint32_t>(fireSoundCount)];
}

WeaponTypeMelee::WeaponTypeMelee(const char* sectionName) : WeaponType(sectionName, WEAPON_KIND_MELEE) {
    SOUNDREF_set(nullptr, &launchSound);
    SOUNDREF_set(nullptr, &impactSound);
}

bool WeaponTypeMelee::ParseLine(const INI_WORK* work) {
    if (WeaponType::ParseLine(work)) return true;
    if (armouryIsKey(work, "storable")) {
        storable = armouryBool(work, 1);
    } else if (armouryIsKey(work, "damage")) {
        damage = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "blastfactor")) {
        blastFactor = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "strength")) {
        strength = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "launchsound")) {
        armourySound(work, 1, &launchSound, name);
    } else if (armouryIsKey(work, "impactsound")) {
        armourySound(work, 1, &impactSound, name);
    } else if (armouryIsKey(work, "damage_npc")) {
        damageNpc = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "damage_furniture")) {
        damageFurniture = armouryFloat(work, 1);
    } else {
        return false;
    }
    return true;
}

WeaponTypeThrowable::WeaponTypeThrowable(const char* sectionName) : WeaponType(sectionName, WEAPON_KIND_THROWABLE) {
    for (THROW_SURFACE& surface : surfaces) {
        for (SOUNDREF& sound : surface.sounds) SOUNDREF_set(nullptr, &sound);
    }
}

bool WeaponTypeThrowable::ParseLine(const INI_WORK* work) {
    if (WeaponType::ParseLine(work)) return true;
    static constexpr const char* kSurfaceKeys[4] = {"effect_attach", "effect_solid", "effect_mud", "effect_water"};
    for (int s = 0; s < 4; ++s) {
        if (!armouryIsKey(work, kSurfaceKeys[s])) continue;
        THROW_SURFACE& surface = surfaces[s];
        surface.effect = armouryParticle(armouryWord(work, 1), armouryPool(work, 3, 5));
        // The values after the key: particle, a word, the pool, a word, the sound, a word and,
        // on a line of exactly eight words, the second sound.
        armourySound(work, 5, &surface.sounds[0], name);
        surface.soundCount = 1;
        if (work->count == 8) {
            armourySound(work, 7, &surface.sounds[1], name);
            surface.soundCount = 2;
        }
        return true;
    }
    if (armouryIsKey(work, "trigger_timer")) {
        triggerTimer = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "explode_on_contact")) {
        explodeOnContact = armouryInt(work, 1);
    } else if (armouryIsKey(work, "set_on_fire")) {
        setOnFire = armouryInt(work, 1);
    } else if (armouryIsKey(work, "effective_radius")) {
        effectiveRadius = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "set_on_fire_radius")) {
        setOnFireRadius = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "damage_player_radius")) {
        damagePlayerRadius = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "light_colour")) {
        for (int i = 0; i < 3; ++i) lightColour[i] = armouryFloat(work, 1 + i);
    } else if (armouryIsKey(work, "light_time")) {
        lightTime = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "light_intensity")) {
        lightIntensity = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "storable")) {
        storable = armouryBool(work, 1);
    } else if (armouryIsKey(work, "damage")) {
        damage = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "strength")) {
        strength = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "type")) {
        const uint32_t word = armouryWordId(work, 1);
        throwType = word == NAMEID("throwable")  ? THROW_TYPE_THROWABLE
                    : word == NAMEID("grenade")  ? THROW_TYPE_GRENADE
                    : word == NAMEID("molotov")  ? THROW_TYPE_MOLOTOV
                    : word == NAMEID("pipebomb") ? THROW_TYPE_PIPEBOMB
                                                 : THROW_TYPE_OTHER;
    } else if (armouryIsKey(work, "shake")) {
        shake[0] = armouryFloat(work, 1);
        shake[1] = armouryFloat(work, 2);
    } else if (armouryIsKey(work, "harms_player")) {
        harmsPlayer = armouryBool(work, 1);
    } else if (armouryIsKey(work, "default_ammo")) {
        defaultAmmo = armouryInt(work, 1);
    } else if (armouryIsKey(work, "extra_radius")) {
        extraRadius = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "life_timer")) {
        lifeTimer = armouryFloat(work, 1);
    } else if (armouryIsKey(work, "deletes_furniture")) {
        deletesFurniture = armouryBool(work, 1);
    } else {
        return false;
    }
    return true;
}

// --- The armoury -------------------------------------------------------------------------------

void ARMOURY::LoadText(const char* text, size_t size, const char* fileName) {
    if (g_armoury == nullptr) g_armoury = new Armoury();
    g_armourySection = ArmourySection::None;
    g_armouryFileName = fileName != nullptr ? fileName : "armoury.ini";
    std::snprintf(g_armouryReadFrom, sizeof g_armouryReadFrom, "%s", g_armouryFileName);
    INI_parseBuffer(text, size, armouryOnSection, armouryOnLine);
    armouryReportMissingSounds();
    g_armouryFileName = "armoury.ini";
    g_armourySection = ArmourySection::None;
    g_armouryWeapon = nullptr;
    g_armouryBullet = nullptr;
    g_armouryBox = nullptr;
}

void ARMOURY::Init() {
    if (g_armoury != nullptr) return;
    g_armoury = new Armoury();
    // Particle systems named by the file are kept for the whole run.
    const uint32_t loadingGlobals = PARTICLES_loadingGlobals;
    PARTICLES_loadingGlobals = 1;
    size_t size = 0;
    // Messages name the file where it was looked for, not the macro the game asks for, and as the
    // game names it (the data tree's own path), as every other reader does.
    char path[ENV_PATH_SIZE];
    if (!ENV_expandAllMacros("$(INIS)/armoury.ini", path)) std::snprintf(path, sizeof path, "armoury.ini");
    std::snprintf(g_armouryReadFrom, sizeof g_armouryReadFrom, "%s", path);
    void* text = FILE_load("$(INIS)/armoury.ini", 0, &size);
    if (text == nullptr) {
        DEBUG_printf("ARMOURY > %s %s: the armoury is empty\n", path,
                     FILE_exists("$(INIS)/armoury.ini") ? "holds nothing" : "was not found");
    } else {
        LoadText(static_cast<const char*>(text), size, path);
        MEM_freeMemory(text);
    }
    PARTICLES_loadingGlobals = loadingGlobals;
}

const char* ARMOURY::FilePath() {
    return g_armouryReadFrom;
}

bool ARMOURY::Exists() {
    return g_armoury != nullptr;
}

WeaponType* ARMOURY::FindType(uint32_t id) {
    return g_armoury != nullptr ? armouryFind(g_armoury->types, id) : nullptr;
}

BulletType* ARMOURY::FindBullet(uint32_t id) {
    return g_armoury != nullptr ? armouryFind(g_armoury->bullets, id) : nullptr;
}

BoxType* ARMOURY::FindAmmoBox(uint32_t id) {
    return g_armoury != nullptr ? armouryFind(g_armoury->boxes[BOX_KIND_AMMO], id) : nullptr;
}

BoxType* ARMOURY::FindHealthBox(uint32_t id) {
    return g_armoury != nullptr ? armouryFind(g_armoury->boxes[BOX_KIND_HEALTH], id) : nullptr;
}

BoxType* ARMOURY::FindArmourBox(uint32_t id) {
    return g_armoury != nullptr ? armouryFind(g_armoury->boxes[BOX_KIND_ARMOUR], id) : nullptr;
}

BoxType* ARMOURY::FindPickupType(uint32_t id) {
    return g_armoury != nullptr ? armouryFind(g_armoury->boxes[BOX_KIND_GAME], id) : nullptr;
}

BoxType* ARMOURY::FindBox(uint32_t id) {
    if (g_armoury == nullptr) return nullptr;
    for (BoxType* head : g_armoury->boxes) {
        if (BoxType* found = armouryFind(head, id); found != nullptr) return found;
    }
    return nullptr;
}

WeaponType* ARMOURY::FirstType() {
    return g_armoury != nullptr ? g_armoury->types : nullptr;
}

BoxType* ARMOURY::FirstBox(int32_t boxKind) {
    if (g_armoury == nullptr || boxKind < 0 || boxKind > 3) return nullptr;
    return g_armoury->boxes[boxKind];
}

WeaponInstance* ARMOURY::CreateWeapon(uint32_t typeId, int32_t first, int32_t second) {
    const WeaponType* type = FindType(typeId);
    if (type == nullptr) return nullptr;
    WeaponInstance* instance = nullptr;
    switch (type->kind) {
        case WEAPON_KIND_GUN: instance = new GunInstance(typeId, first, second); break;
        case WEAPON_KIND_MELEE: instance = new MeleeInstance(typeId, second); break;
        case WEAPON_KIND_THROWABLE: instance = new ThrowableInstance(typeId, first); break;
        default: return nullptr;
    }
    armouryAppend(&g_armoury->instances, instance);
    return instance;
}

void ARMOURY::UnlinkWeapon(WeaponInstance* instance) {
    if (g_armoury == nullptr || instance == nullptr) return;
    for (WeaponInstance** link = &g_armoury->instances; *link != nullptr; link = &(*link)->next) {
        if (*link == instance) {
            *link = instance->next;
            instance->next = nullptr;
            return;
        }
    }
}

void ARMOURY::DestroyWeapon(WeaponInstance* instance) {
    if (instance == nullptr) return;
    UnlinkWeapon(instance);
    delete instance;
}

int32_t ARMOURY::InstanceCount() {
    int32_t count = 0;
    if (g_armoury == nullptr) return 0;
    for (const WeaponInstance* i = g_armoury->instances; i != nullptr; i = i->next) ++count;
    return count;
}

void ARMOURY::LoadWeaponModels() {
    if (g_armoury == nullptr) return;
    for (WeaponType* type = g_armoury->types; type != nullptr; type = type->next) {
        type->model = type->modelName[0] != '\0' ? armouryModelFor(type->modelName) : nullptr;
    }
}

FURNITURE* ARMOURY::CreateWeaponModel(const char* modelName, const char* textureName, const VEC3& scale,
                                      uint32_t flags) {
    (void)textureName;
    (void)flags;
    if (modelName == nullptr || modelName[0] == '\0') return nullptr;
    FURNITURE_MODEL* model = armouryModelFor(modelName);
    if (model == nullptr) return nullptr;
    static uint32_t s_made = 0;
    char name[24];
    std::snprintf(name, sizeof name, "weapon%08x", s_made++);
    BLOB blob{};
    INSTANCE_buildBlob(&blob, scale, VEC3{0.0f, 0.0f, 0.0f}, VEC3{0.0f, 0.0f, 0.0f}, name, modelName);
    FURNITURE* made = FURNITURE::CreateInstance(nullptr, blob.data, INSTANCE_record(&blob, 0), model);
    BLOB_free(&blob);
    return made;
}

float ARMOURY::FurnitureUnit() {
    return g_armouryFurnitureUnit;
}

void ARMOURY::SetBoxAmounts(int32_t health0, int32_t health1, int32_t armour0, int32_t armour1) {
    g_armouryHealthAmounts[0] = health0;
    g_armouryHealthAmounts[1] = health1;
    g_armouryArmourAmounts[0] = armour0;
    g_armouryArmourAmounts[1] = armour1;
}

void ARMOURY::Clear() {
    if (g_armoury == nullptr) return;
    armouryDeleteList(&g_armoury->instances);
    armouryDeleteList(&g_armoury->types);
    armouryDeleteList(&g_armoury->bullets);
    for (BoxType*& head : g_armoury->boxes) armouryDeleteList(&head);
    g_armouryFurnitureUnit = ARMOURY_DEFAULT_FURNITURE_UNIT;
}

void ARMOURY::Shutdown() {
    Clear();
    delete g_armoury;
    g_armoury = nullptr;
}
