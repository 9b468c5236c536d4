/*
 * Turns the sections of an INI file into an array of surface records that other code looks up by
 * index. The INI text is parsed twice: a pass without handlers gives the count that sizes the
 * array, then a second pass gathers the key lines of a section in a scratch description, and a
 * commit step copies that into the current record and resolves its names into effects. The
 * handlers take no context argument, so they share the file-level table, the reading state used
 * for messages, and the registered services. Services therefore have to be registered before
 * loading, because names are resolved during the read and not at lookup. The built-in fallback
 * record is allocated apart from the array and also marks the table as loaded.
 */
#include "physics/collision_material.h"

#include <cstdio>
#include <cstring>

#include "base/maths/random.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"

namespace {

// Keys of "collis.ini".
constexpr uint32_t KEY_STATIC_FRICTION = NAMEID("static_friction");
constexpr uint32_t KEY_DYNAMIC_FRICTION = NAMEID("dynamic_friction");
constexpr uint32_t KEY_ROLLING_RESISTANCE = NAMEID("rolling_resistance");
constexpr uint32_t KEY_PRIMITIVE_COLLISION = NAMEID("primitive_collision");
constexpr uint32_t KEY_COLLISION_OPACITY = NAMEID("collision_opacity");
constexpr uint32_t KEY_BULLET_PARTICLE = NAMEID("bullet_particle");
constexpr uint32_t KEY_BULLET_SOUND = NAMEID("bullet_sound");
constexpr uint32_t KEY_BULLET_DECAL = NAMEID("bullet_decal");
constexpr uint32_t KEY_RICOCHET_CHANCE = NAMEID("ricochet_chance");
constexpr uint32_t KEY_RICOCHET_REACT = NAMEID("ricochet_react");
constexpr uint32_t KEY_FOOTSTEP_PARTICLE = NAMEID("footstep_particle");
constexpr uint32_t KEY_FOOTSTEP_SOUND = NAMEID("footstep_sound");
constexpr uint32_t KEY_TYPE = NAMEID("type");

// The ids the data files were written against.
static_assert(KEY_STATIC_FRICTION == 0x49308645u);
static_assert(KEY_DYNAMIC_FRICTION == 0x7E341D94u);
static_assert(KEY_ROLLING_RESISTANCE == 0xF6CFC961u);
static_assert(KEY_PRIMITIVE_COLLISION == 0xE7E3A46Cu);
static_assert(KEY_COLLISION_OPACITY == 0x869E88F7u);
static_assert(KEY_BULLET_PARTICLE == 0x155399A3u);
static_assert(KEY_BULLET_SOUND == 0x48FAD791u);
static_assert(KEY_BULLET_DECAL == 0xEE2B565Eu);
static_assert(KEY_RICOCHET_CHANCE == 0x268A6B40u);
static_assert(KEY_RICOCHET_REACT == 0x5FA11CA4u);
static_assert(KEY_FOOTSTEP_PARTICLE == 0xA2538F81u);
static_assert(KEY_FOOTSTEP_SOUND == 0xF3BE240Cu);
static_assert(KEY_TYPE == 0x5ABB4D2Bu);

// One row of a word table. The id is compared with STRING_hashNoCase of the word in the file, so
// NAMEID and that function must give the same number for the same word; the key switch in
// COLLISMATERIAL_onLine depends on the same agreement.
struct NamedValue {
    uint32_t id;
    uint32_t value;
};

// Flag names of the primitive_collision key. The pass bits' names are not
// known as texts, only as ids.
constexpr NamedValue FLAG_NAMES[] = {
    {NAMEID("camera"), COLLISMATERIAL_FLAG_CAMERA}, {0xE45C96B4u, COLLISMATERIAL_FLAG_CAMERA_PASS},
    {NAMEID("cover"), COLLISMATERIAL_FLAG_COVER},   {0xD8AC0A15u, COLLISMATERIAL_FLAG_COVER_PASS},
    {NAMEID("bullet"), COLLISMATERIAL_FLAG_BULLET}, {0xBD62AB3Bu, COLLISMATERIAL_FLAG_BULLET_PASS},
    {NAMEID("player"), COLLISMATERIAL_FLAG_PLAYER}, {0xE2552221u, COLLISMATERIAL_FLAG_MARKED_PASS},
};
// Only the even rows are computed from text, so only they are pinned here; the odd rows already
// hold literal ids. The asserts go by position, so moving a row means moving its check.
static_assert(FLAG_NAMES[0].id == 0xA8A267FDu && FLAG_NAMES[2].id == 0xDE3409CEu);
static_assert(FLAG_NAMES[4].id == 0x828BAFBDu && FLAG_NAMES[6].id == 0xEAEDF26Fu);

constexpr NamedValue RICOCHET_NAMES[] = {
    {NAMEID("none"), COLLISMATERIAL_RICOCHET_NONE},
    {NAMEID("reflect"), COLLISMATERIAL_RICOCHET_REFLECT},
    {NAMEID("through"), COLLISMATERIAL_RICOCHET_THROUGH},
    {NAMEID("ping90"), COLLISMATERIAL_RICOCHET_PING90},
};
static_assert(RICOCHET_NAMES[0].id == 0x4F966B08u && RICOCHET_NAMES[1].id == 0xCDCCC52Eu);
static_assert(RICOCHET_NAMES[2].id == 0xA3CA85F4u && RICOCHET_NAMES[3].id == 0x35C924EBu);

constexpr NamedValue TYPE_NAMES[] = {
    {NAMEID("solid"), COLLISMATERIAL_TYPE_SOLID},
    {NAMEID("soft"), COLLISMATERIAL_TYPE_SOFT},
    {NAMEID("liquid"), COLLISMATERIAL_TYPE_LIQUID},
};
static_assert(TYPE_NAMES[0].id == 0x77921DFBu && TYPE_NAMES[1].id == 0xC0BB449Bu && TYPE_NAMES[2].id == 0x8FF05A68u);

using Text = char[COLLISMATERIAL_TEXT_LENGTH + 1];

// The key lines of one section, collected before they become a material.
struct Description {
    // Static, dynamic and rolling, in that order; commit copies them to coefficient1, coefficient2
    // and coefficient3.
    float coefficients[3];
    uint32_t queryFlags;
    int32_t collidePercent;
    // Matters only when the effect has to be loaded; a definition that is already there is used
    // with the instances it has.
    int32_t impactParticleCount;
    Text impactParticle;
    Text impactParticleSecond;  // kept as read; effects are found by the first name
    // The line names one bank, which is repeated for each of its samples. An empty bank text marks
    // a variant as unused, and commit skips it.
    Text impactBanks[COLLISMATERIAL_IMPACT_SOUNDS];
    Text impactSamples[COLLISMATERIAL_IMPACT_SOUNDS];
    Text impactDecal;
    int32_t ricochetChance;  // this and the next carry over into the next section
    int32_t ricochetReact;
    int32_t footstepParticleCount;
    Text footstepParticle;
    Text footstepParticleSecond;
    Text footstepBank;
    Text footstepSample;
    int32_t type;  // carries over too
};

// Everything but the three values that carry over from section to section.
void resetDescription(Description* d) {
    // These defaults repeat those of COLLISMATERIAL_init. Commit copies the description over the
    // record, so for a material from the file the values here are the ones that count; change both
    // places together.
    d->coefficients[0] = 0.6f;
    d->coefficients[1] = 1.3f;
    d->coefficients[2] = 0.0f;
    d->queryFlags = 0;
    d->collidePercent = 100;
    d->impactParticleCount = COLLISMATERIAL_PARTICLE_INSTANCES;
    // Clearing the first character is enough, since commit tests just that character to see
    // whether a name was given.
    d->impactParticle[0] = '\0';
    d->impactParticleSecond[0] = '\0';
    for (int i = 0; i < COLLISMATERIAL_IMPACT_SOUNDS; ++i) {
        d->impactBanks[i][0] = '\0';
        d->impactSamples[i][0] = '\0';
    }
    d->impactDecal[0] = '\0';
    d->footstepParticleCount = COLLISMATERIAL_PARTICLE_INSTANCES;
    d->footstepParticle[0] = '\0';
    d->footstepParticleSecond[0] = '\0';
    d->footstepBank[0] = '\0';
    d->footstepSample[0] = '\0';
}

// The table and the state of the file being read.
struct Table {
    COLLISMATERIAL* materials = nullptr;
    uint32_t count = 0;
    // Has its own allocation, so rereading the file replaces the array but leaves this record and
    // pointers to it valid.
    COLLISMATERIAL* fallback = nullptr;  // "DEFAULT"
    // Records handed out so far, which is also the index of the next one. It starts at 0 for each
    // read and does not pass count.
    uint32_t taken = 0;
    COLLISMATERIAL* current = nullptr;
    // Set only during the second parse. The section, line and commit handlers do nothing while it
    // is null.
    Description* description = nullptr;
};

Table g_table;

constexpr double kCollisLargest = 3.4028234663852886e38;  // the largest float

// The file being read and its current section, for messages about refused lines.
struct CollisReading {
    // Points into a local buffer of COLLISMATERIAL_readFile during a read, so it has to be set
    // back to the constant before that function returns.
    const char* path = COLLISMATERIAL_FILE_NAME;
    const BinifileClass* ini = nullptr;
    char section[64] = {};
} g_collisReading;

// The line's one value into *out when it is a number a float holds from low to high (and whole
// when asked); otherwise one line names the file, line, material and key, and *out keeps its value.
template <typename T>
void collisTakeNumber(const INIFILE_TOKENS* tokens, double low, double high, bool whole, const char* takes, T* out) {
    if (tokens->count == 1) {
        // A number key alone stores 0, as it always has.
        *out = T{};
        return;
    }
    double value = 0.0;
    float single = 0.0f;
    // The order of the tests matters: the range check comes before the cast to int32_t, which is
    // undefined for a double that does not fit, and nan fails both comparisons. For a percentage,
    // 62.5 is refused because the cast gives 62, and 101 because it is above the upper bound. Two
    // values after the key make the count 3 and are refused as well.
    const bool sound = tokens->count == 2 && INIFILE_isFloat(tokens->tokens[1], &single) &&
                       INIFILE_isNumber(tokens->tokens[1], &value) && value >= low && value <= high &&
                       (!whole || value == static_cast<double>(static_cast<int32_t>(value)));
    if (sound) {
        *out = static_cast<T>(whole ? value : static_cast<double>(single));
        return;
    }
    char given[160];
    // The value printed as kept is what the description held before this line: the section's
    // default, an earlier line's value or, for ricochet_chance, possibly the value of a previous
    // section.
    DEBUG_printf("COLLISMATERIAL > %s line %u: [%s] %s%s is refused: it takes %s; the material keeps %g\n",
                 g_collisReading.path, g_collisReading.ini != nullptr ? g_collisReading.ini->line : 0u,
                 g_collisReading.section, tokens->tokens[0], INIFILE_valuesText(tokens, given, sizeof given), takes,
                 static_cast<double>(*out));
}

// ---- The game's services ------------------------------------------------------------------------

// Until the game registers its own, no sound reference is filled and no particle definition or
// decal texture is found, loaded or set: every member is null and checked where it is called.
COLLISMATERIAL_SERVICES g_services = {};

// ---- Reading ------------------------------------------------------------------------------------

void* allocate(size_t size) {
    // Callers use the result without a null check and must write every field themselves, as
    // nothing here clears the block.
    void* block = MEM_alloc(size, 0);
    if (block == nullptr) DEBUG_ABORT("COLLISMATERIAL > out of memory (%zu bytes)\n", size);
    return block;
}

// Copies a value, cut to the field.
void copyText(Text& out, const char* text) {
    // At most 259 characters are copied, which leaves the last of the 260 bytes for the
    // terminator.
    const size_t length = strnlen(text, COLLISMATERIAL_TEXT_LENGTH);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Values after the key.
uint32_t valueCount(const INIFILE_TOKENS* tokens) {
    // The count is unsigned, so subtracting from an empty line would wrap to a huge number; the
    // test gives 0 instead.
    return tokens->count > 0 ? tokens->count - 1 : 0;
}

// Null for a word that is not in the table. The callers then skip the word, so a misspelt flag or
// choice passes without a message.
const NamedValue* findName(const NamedValue* table, size_t size, const char* name) {
    const uint32_t id = STRING_hashNoCase(0, name);
    for (size_t i = 0; i < size; ++i) {
        if (table[i].id == id) return &table[i];
    }
    return nullptr;
}

// Takes the row count from the array's type, so a table can grow without its callers changing.
template <size_t N>
const NamedValue* findName(const NamedValue (&table)[N], const char* name) {
    return findName(table, N, name);
}

// name, second name, optional instance count.
void readParticle(const INIFILE_TOKENS* tokens, Text& name, Text& second, int32_t* count) {
    // With fewer than two values the whole line is dropped and the names and count stay as they
    // were. Two names alone leave the count at its default of 10; a third value of 4 makes it 4.
    if (valueCount(tokens) < 2) return;
    copyText(name, INIFILE_getString(0, tokens));
    copyText(second, INIFILE_getString(1, tokens));
    if (valueCount(tokens) >= 3) *count = INIFILE_getInt(2, tokens);
}

// The reference ends up initialised either way: without a registered service it is made empty
// rather than left as it was.
void materialFindEffect(GAMESOUND* sound, const char* bank, const char* effect) {
    if (g_services.findEffect == nullptr) {
        GAMESOUND_init(sound);
        return;
    }
    g_services.findEffect(sound, bank, effect);
}

// Looking first lets materials that name the same effect share one definition. The first material
// to load it fixes the number of instances, and a different count in a later section has no
// effect. The effect's name serves as both file name and definition name.
PARTICLEDEF* findOrLoadParticle(const char* name, int32_t instances) {
    PARTICLEDEF* found = g_services.findParticleSystem != nullptr ? g_services.findParticleSystem(name) : nullptr;
    if (found != nullptr || g_services.loadParticleSystem == nullptr) return found;
    return g_services.loadParticleSystem(instances, name, name);
}

}  // namespace

// The old set is cleared before the new members are copied, so a null member also drops a service
// registered earlier. Records already read keep the references they were given.
void COLLISMATERIAL_setServices(const COLLISMATERIAL_SERVICES* services) {
    g_services = COLLISMATERIAL_SERVICES{};
    if (services == nullptr) return;
    if (services->findEffect != nullptr) g_services.findEffect = services->findEffect;
    if (services->findParticleSystem != nullptr) g_services.findParticleSystem = services->findParticleSystem;
    if (services->loadParticleSystem != nullptr) g_services.loadParticleSystem = services->loadParticleSystem;
    if (services->setParticleLoadGroup != nullptr) g_services.setParticleLoadGroup = services->setParticleLoadGroup;
    if (services->loadDecalTexture != nullptr) g_services.loadDecalTexture = services->loadDecalTexture;
}

// Works on raw memory from allocate, so each field has to be written here; a field added to the
// record needs a line too. It releases nothing the record referred to before.
void COLLISMATERIAL_init(COLLISMATERIAL* material) {
    material->nameHash = 0;
    material->coefficient1 = 0.6f;
    material->coefficient2 = 1.3f;
    material->coefficient3 = 0.0f;
    material->queryFlags = 0;
    material->collidePercent = 100;
    material->impactParticle = nullptr;
    material->impactDecal = nullptr;
    for (GAMESOUND& sound : material->impactSounds) GAMESOUND_init(&sound);
    material->impactSoundCount = 0;
    material->ricochetChance = 0;
    material->ricochetReact = 0;
    material->footstepParticle = nullptr;
    GAMESOUND_init(&material->footstepSound);
    material->type = 0;
}

void COLLISMATERIAL_load() {
    // Commit loads particle definitions while the file is read, so the group has to be set before
    // the read. Afterwards it is set to the level group, not to whatever it was before the call.
    if (g_services.setParticleLoadGroup != nullptr) g_services.setParticleLoadGroup(COLLISMATERIAL_LOAD_GROUP_STARTUP);
    COLLISMATERIAL_readFile(COLLISMATERIAL_FOLDER);
    if (g_services.setParticleLoadGroup != nullptr) g_services.setParticleLoadGroup(COLLISMATERIAL_LOAD_GROUP_LEVEL);
    // A second load reuses the existing record, so pointers to the fallback stay valid while
    // pointers into the array do not.
    if (g_table.fallback == nullptr) {
        g_table.fallback = static_cast<COLLISMATERIAL*>(allocate(sizeof(COLLISMATERIAL)));
    }
    COLLISMATERIAL_init(g_table.fallback);
    // Has to follow COLLISMATERIAL_init, which sets the name id to 0.
    g_table.fallback->nameHash = STRING_hashNoCase(0, COLLISMATERIAL_DEFAULT_NAME);
}

void COLLISMATERIAL_readFile(const char* folder) {
    const size_t length = std::strlen(folder);
    // The length test keeps an empty folder from reading before the start of the string; such a
    // folder gives "/collis.ini".
    const bool separated = length > 0 && (folder[length - 1] == '/' || folder[length - 1] == '\\');
    char path[512];
    const int written =
        std::snprintf(path, sizeof path, "%s%s%s", folder, separated ? "" : "/", COLLISMATERIAL_FILE_NAME);
    BinifileClass* ini = nullptr;
    // snprintf returns the length the whole path would have had, so 512 or more means it was cut.
    // A cut path is not opened, and the message for a missing file is printed instead.
    if (written > 0 && static_cast<size_t>(written) < sizeof path) ini = INIFILE_open(path, 0);
    if (ini == nullptr || ini->text == nullptr) {
        DEBUG_printf("COLLISMATERIAL > no materials: '%s%s%s' is missing or empty\n", folder, separated ? "" : "/",
                     COLLISMATERIAL_FILE_NAME);
    }
    g_collisReading.path = path;
    // Runs even when nothing was opened: a null reader still frees the previous array and leaves a
    // table of no materials.
    COLLISMATERIAL_readIni(ini);
    g_collisReading.path = COLLISMATERIAL_FILE_NAME;
    delete ini;
}

// Replaces the array, so pointers obtained from COLLISMATERIAL_get for file materials are invalid
// after this call. The fallback is neither made nor changed here; that is left to
// COLLISMATERIAL_load.
void COLLISMATERIAL_readIni(BinifileClass* ini) {
    if (g_table.materials != nullptr) MEM_freeMemory(g_table.materials);
    g_table.materials = nullptr;
    g_table.count = 0;
    const uint32_t count = ini != nullptr ? INIFILE_parse(ini, nullptr, nullptr, nullptr) : 0;
    if (count > 0) {
        g_table.materials = static_cast<COLLISMATERIAL*>(allocate(size_t{count} * sizeof(COLLISMATERIAL)));
        // Every record is initialised up front because lookups go by count, not by how many were
        // taken, and because commit leaves the fields of unnamed effects untouched.
        for (uint32_t i = 0; i < count; ++i) COLLISMATERIAL_init(&g_table.materials[i]);
    }
    g_table.count = count;
    g_table.taken = 0;
    g_table.current = nullptr;
    if (count == 0) return;

    Description* description = static_cast<Description*>(allocate(sizeof(Description)));
    resetDescription(description);
    // Cleared once per file and not per section. If the first section sets ricochet_chance to 30
    // and the second leaves it out, the second gets 30 as well; a section that wants none after
    // that has to say 0.
    description->ricochetChance = 0;
    description->ricochetReact = 0;
    description->type = 0;
    g_table.description = description;
    g_collisReading.ini = ini;
    // The third handler is needed for the last section, as no section head follows it to commit
    // it. Committing the same section again would write the same description into the same record.
    INIFILE_parse(ini, COLLISMATERIAL_onSection, COLLISMATERIAL_onLine, COLLISMATERIAL_commit);
    g_collisReading.ini = nullptr;
    // From here on the handlers ignore calls. The block itself is freed through the local pointer
    // below.
    g_table.description = nullptr;
    g_table.current = nullptr;
    MEM_freeMemory(description);
}

void COLLISMATERIAL_onSection(INIFILE_TOKENS* tokens) {
    if (g_table.description == nullptr) return;
    // Must come before the reset, because commit reads the description that the reset wipes. At
    // the first section there is no current record and nothing to commit.
    if (g_table.current != nullptr) COLLISMATERIAL_commit(nullptr);
    resetDescription(g_table.description);
    const char* name = INIFILE_getString(-1, tokens);
    std::snprintf(g_collisReading.section, sizeof g_collisReading.section, "%s", name != nullptr ? name : "");
    // Null when the records have run out; the lines of that section are still gathered, but commit
    // then drops them.
    g_table.current = COLLISMATERIAL_take(name);
}

void COLLISMATERIAL_onLine(INIFILE_TOKENS* tokens) {
    Description* d = g_table.description;
    if (d == nullptr || tokens->count == 0) return;
    const uint32_t values = valueCount(tokens);
    // The key is matched by its id without regard to case, and an unknown key is ignored without a
    // message. When a number, flag or choice key is repeated in a section, the last accepted line
    // wins.
    switch (STRING_hashNoCase(0, tokens->tokens[0])) {
        // nan or a value no float holds would spread through every contact the material takes part in.
        case KEY_STATIC_FRICTION:
            collisTakeNumber(tokens, -kCollisLargest, kCollisLargest, false, "one number", &d->coefficients[0]);
            break;
        case KEY_DYNAMIC_FRICTION:
            collisTakeNumber(tokens, -kCollisLargest, kCollisLargest, false, "one number", &d->coefficients[1]);
            break;
        case KEY_ROLLING_RESISTANCE:
            collisTakeNumber(tokens, -kCollisLargest, kCollisLargest, false, "one number", &d->coefficients[2]);
            break;
        case KEY_PRIMITIVE_COLLISION: {
            if (values < 1) break;
            // Gathered from zero, so a second line replaces the flags of the first instead of
            // adding to them. For example, camera and bullet give 0x2 | 0x20 = 0x22. A line of
            // only unknown words gives 0, while a key without values changes nothing.
            uint32_t flags = 0;
            for (uint32_t i = 0; i < values; ++i) {
                const NamedValue* flag = findName(FLAG_NAMES, INIFILE_getString(static_cast<int>(i), tokens));
                if (flag != nullptr) flags |= flag->value;
            }
            d->queryFlags = flags;
            break;
        }
        case KEY_COLLISION_OPACITY:
            collisTakeNumber(tokens, 0.0, 100.0, true, "a whole percentage of 0 to 100", &d->collidePercent);
            break;
        case KEY_BULLET_PARTICLE:
            readParticle(tokens, d->impactParticle, d->impactParticleSecond, &d->impactParticleCount);
            break;
        case KEY_BULLET_SOUND:
            // A bank and one to five samples; anything else is not a sound line.
            if (values < 2 || values > 1 + COLLISMATERIAL_IMPACT_SOUNDS) break;
            // values counts the bank too, so a bank with three samples has values 4 and fills
            // variants 0 to 2.
            for (uint32_t i = 0; i + 1 < values; ++i) {
                copyText(d->impactBanks[i], INIFILE_getString(0, tokens));
                copyText(d->impactSamples[i], INIFILE_getString(static_cast<int>(i) + 1, tokens));
            }
            break;
        case KEY_BULLET_DECAL:
            if (values >= 1) copyText(d->impactDecal, INIFILE_getString(0, tokens));
            break;
        case KEY_RICOCHET_CHANCE:
            // A refused value keeps what the description holds, which may have come from an
            // earlier section.
            collisTakeNumber(tokens, 0.0, 100.0, true, "a whole percentage of 0 to 100", &d->ricochetChance);
            break;
        case KEY_RICOCHET_REACT:
            if (values >= 1) {
                const NamedValue* choice = findName(RICOCHET_NAMES, INIFILE_getString(0, tokens));
                if (choice != nullptr) d->ricochetReact = static_cast<int32_t>(choice->value);
            }
            break;
        case KEY_FOOTSTEP_PARTICLE:
            readParticle(tokens, d->footstepParticle, d->footstepParticleSecond, &d->footstepParticleCount);
            break;
        case KEY_FOOTSTEP_SOUND:
            // Needs both bank and sample; values after the second are ignored.
            if (values < 2) break;
            copyText(d->footstepBank, INIFILE_getString(0, tokens));
            copyText(d->footstepSample, INIFILE_getString(1, tokens));
            break;
        case KEY_TYPE:
            if (values >= 1) {
                const NamedValue* choice = findName(TYPE_NAMES, INIFILE_getString(0, tokens));
                if (choice != nullptr) d->type = static_cast<int32_t>(choice->value);
            }
            break;
        default: break;
    }
}

// Serves as a parser handler and is also called directly with null by COLLISMATERIAL_onSection, so
// the argument must stay unused.
void COLLISMATERIAL_commit(INIFILE_TOKENS*) {
    const Description* d = g_table.description;
    COLLISMATERIAL* m = g_table.current;
    if (d == nullptr || m == nullptr) return;
    m->coefficient1 = d->coefficients[0];
    m->coefficient2 = d->coefficients[1];
    m->coefficient3 = d->coefficients[2];
    m->ricochetChance = d->ricochetChance;
    m->ricochetReact = d->ricochetReact;
    m->queryFlags = d->queryFlags;
    m->collidePercent = d->collidePercent;
    // An empty name leaves the null that COLLISMATERIAL_init wrote, which means no effect.
    if (d->impactParticle[0] != '\0') m->impactParticle = findOrLoadParticle(d->impactParticle, d->impactParticleCount);
    m->impactSoundCount = 0;
    for (int32_t i = 0; i < COLLISMATERIAL_IMPACT_SOUNDS; ++i) {
        if (d->impactBanks[i][0] == '\0') continue;
        materialFindEffect(&m->impactSounds[i], d->impactBanks[i], d->impactSamples[i]);
        // Index of the last used variant plus one. Sound lines fill from variant 0 without gaps,
        // so three samples give 3. It counts the variants named in the file, even if the service
        // found no sound for them.
        m->impactSoundCount = i + 1;
    }
    if (d->impactDecal[0] != '\0' && g_services.loadDecalTexture != nullptr) {
        g_services.loadDecalTexture(d->impactDecal, &m->impactDecal);
    }
    if (d->footstepParticle[0] != '\0') {
        m->footstepParticle = findOrLoadParticle(d->footstepParticle, d->footstepParticleCount);
    }
    if (d->footstepBank[0] != '\0') materialFindEffect(&m->footstepSound, d->footstepBank, d->footstepSample);
    m->type = d->type;
}

COLLISMATERIAL* COLLISMATERIAL_take(const char* name) {
    // The first parse fixed the size of the array, so this bound keeps the second from writing
    // past its end.
    if (g_table.taken >= g_table.count) return nullptr;
    COLLISMATERIAL* material = &g_table.materials[g_table.taken++];
    // The name is stored but not checked against the others: two sections of the same name get two
    // records, each with its own index.
    material->nameHash = STRING_hashNoCase(0, name);
    return material;
}

COLLISMATERIAL* COLLISMATERIAL_get(uint32_t index) {
    // The index is unsigned, so -1 arrives as 4294967295 and falls through to the fallback, as
    // does every index when the file gave no materials.
    if (index < g_table.count) return &g_table.materials[index];
    if (g_table.fallback == nullptr) DEBUG_ABORT("COLLISMATERIAL > material %u looked up before loading\n", index);
    return g_table.fallback;
}

uint32_t COLLISMATERIAL_count() {
    return g_table.count;
}

bool COLLISMATERIAL_isLoaded() {
    // Tests the fallback rather than the count, because a load that found no materials is still a
    // finished load. Calling COLLISMATERIAL_readFile or COLLISMATERIAL_readIni alone does not make
    // this true.
    return g_table.fallback != nullptr;
}

bool COLLISMATERIAL_rollPercent(const COLLISMATERIAL* material) {
    const int32_t percent = material->collidePercent;
    if (percent < 1) {
        return false;
    }
    if (percent > 99) {
        return true;
    }
    // With 30 percent, the remainders 0 to 29 return true and 30 to 99 return false. The returns
    // above leave 1 to 99 here, so the cast cannot turn a negative percentage into a huge one.
    return RAND_next() % 100u < static_cast<uint32_t>(percent);
}

GAMESOUND* COLLISMATERIAL_pickImpactSound(COLLISMATERIAL* material, int32_t variant) {
    if (variant == -1) {
        // Also keeps the modulo below from dividing by zero.
        if (material->impactSoundCount <= 0) return &material->impactSounds[0];
        return &material->impactSounds[RAND_next() % static_cast<uint32_t>(material->impactSoundCount)];
    }
    if (variant < 0 || variant >= COLLISMATERIAL_IMPACT_SOUNDS) {
        DEBUG_ABORT("COLLISMATERIAL > impact sound variant %d out of range\n", variant);
    }
    // The bound is the size of the array, not impactSoundCount: variant 4 of a material with two
    // samples gives the empty reference from COLLISMATERIAL_init.
    return &material->impactSounds[variant];
}

// Can be called twice or before any load, since both blocks are tested and their pointers cleared.
// The registered services stay, so a later load can resolve names again.
void COLLISMATERIAL_free() {
    g_table.count = 0;
    g_table.taken = 0;
    g_table.current = nullptr;
    // Sound references own nothing: freeing the records is all their destruction needs.
    if (g_table.materials != nullptr) MEM_freeMemory(g_table.materials);
    g_table.materials = nullptr;
    if (g_table.fallback != nullptr) MEM_freeMemory(g_table.fallback);
    g_table.fallback = nullptr;
}
