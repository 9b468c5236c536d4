// Definitions, the ini's bounds and fire tables, start-up, the per-frame update and the level's
// unload. The entity itself is particle_system.cpp.
#include "game/effects/particles.h"

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/memory/hash_table.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/ini_passed_over.h"
#include "base/text/name_hash.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_flags.h"
#include "game/particles/pe_engine.h"
#include "game/particles/pe_parse.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

// Non-zero while globals are being loaded. PARTICLES_loadSystem then skips its level-loading check
// and puts the definition in group 1, which PARTICLES_unloadLevel does not remove.
uint32_t PARTICLES_loadingGlobals = 0;

namespace {

// The engine's small requests, by size, in fixed-size lists of its pool.
MEM_SMALL_LIST g_particleSmallLists[] = {
    {"PESMALL 00-16", 0, 16, 2000, 100, nullptr, {}},  {"PESMALL 17-20", 17, 20, 1800, 100, nullptr, {}},
    {"PESMALL 24-24", 24, 24, 2000, 100, nullptr, {}}, {"PESMALL 28-28", 28, 28, 1700, 100, nullptr, {}},
    {"PESMALL 32-36", 32, 36, 930, 50, nullptr, {}},   {"PESMALL 37-52", 37, 52, 380, 50, nullptr, {}},
    {"PESMALL 53-64", 53, 64, 250, 20, nullptr, {}},   {"PESMALL 65-72", 65, 72, 1950, 100, nullptr, {}},
    {"PESMALL 73-88", 73, 88, 650, 50, nullptr, {}},
};

// Used as a stack: loads append at the end and removal takes from the end, so a definition does
// not move while others come and go, and pointers to it hold until it is freed.
PARTICLEDEF g_particleDefinitions[PARTICLES_MAX_DEFINITIONS];
int32_t g_particleDefinitionCount = 0;
// Effect name hash to radius, with the float's bits stored in the pointer itself. These pointers
// must not be followed or freed.
HASHTABLE g_particleBounds = {};
// Effect name hash to the emitter's name hash, also stored as a pointer value. A missing entry
// reads as 0, which means no fire.
HASHTABLE g_particleFire = {};
ENTITY_MANAGER g_particleManagerStorage = {};
ENTITY_MANAGER* g_particleManager = nullptr;
// PARTICLES_setViewCameras drops cameras beyond this number.
constexpr int32_t kParticleMaxViews = 4;
LM_Camera* g_particleViews[kParticleMaxViews] = {};
int32_t g_particleViewCount = 0;
bool g_particleSectionSeen = false;

// These hashes are compared with NAMEHASH_fromString of the ini's tokens, so both hashes must give
// the same number for a name.
constexpr uint32_t kBoundsSection = NAMEID("particle_bounds");
constexpr uint32_t kRadiusKey = NAMEID("radius");
constexpr uint32_t kFireKey = NAMEID("fire");

// The file being read, for messages about refused lines.
const char* g_particlesPath = "particles.ini";
// Set just for the time of the parse; particlesLine gives 0 when it is null.
const BinifileClass* g_particlesIni = nullptr;
INIFILE_PASSED_OVER g_particlesPassedOver;
// The line of each effect's bound and fire line, for one given again.
std::unordered_map<uint32_t, uint32_t> g_particlesBoundLines;
// Kept apart from the bound lines, so an effect may have one radius line and one fire line without
// either counting as a repeat.
std::unordered_map<uint32_t, uint32_t> g_particlesFireLines;

uint32_t particlesLine() {
    return g_particlesIni != nullptr ? g_particlesIni->line : 0u;
}

// Whether the line is the first of its key for the effect; a later one is said, the first stays.
bool particlesFirstFor(std::unordered_map<uint32_t, uint32_t>* lines, uint32_t effect, const INIFILE_TOKENS* tokens) {
    const auto [at, first] = lines->emplace(effect, particlesLine());
    if (first) return true;
    char given[160];
    INIFILE_passOver(&g_particlesPassedOver, particlesLine(),
                     std::string(tokens->tokens[0]) + INIFILE_valuesText(tokens, given, sizeof given) +
                         " is given a second time (first at line " + std::to_string(at->second) +
                         "); the first stays and the line is passed over");
    return false;
}

void particlesOnSection(INIFILE_TOKENS* tokens) {
    // Once seen, every later line counts: the file has only the one section.
    if (tokens->count > 0 && NAMEHASH_fromString(tokens->tokens[0]) == kBoundsSection) g_particleSectionSeen = true;
}

// Handles one ini line of key, effect and value. Lines before the section are ignored, and a line
// with another number of tokens is reported if its key is radius or fire. A missing effect file is
// reported too, but its line still counts.
void particlesOnKey(INIFILE_TOKENS* tokens) {
    if (!g_particleSectionSeen || tokens->count < 1) return;
    const uint32_t key = NAMEHASH_fromString(tokens->tokens[0]);
    if (tokens->count != 3) {
        // A bound or fire line without its effect and value would leave the effect's default
        // without a word.
        if (key == kRadiusKey || key == kFireKey) {
            char given[160];
            DEBUG_printf("PARTICLES > %s line %u: %s%s is refused: it takes an effect and %s\n", g_particlesPath,
                         g_particlesIni != nullptr ? g_particlesIni->line : 0u, tokens->tokens[0],
                         INIFILE_valuesText(tokens, given, sizeof given),
                         key == kRadiusKey ? "a radius" : "an emitter");
        }
        return;
    }
    const uint32_t effect = NAMEHASH_fromString(tokens->tokens[1]);
    // A warning alone; the code goes on to store the value.
    if ((key == kRadiusKey || key == kFireKey) && !FILE_exists(tokens->tokens[1])) {
        // A bound or fire emitter for an effect no file holds is most likely a misspelt name: said,
        // and kept for an effect of that name a level may yet bring.
        char given[160];
        DEBUG_printf("PARTICLES > %s line %u: %s%s: the effect file %s was not found; the line is kept for it\n",
                     g_particlesPath, particlesLine(), tokens->tokens[0],
                     INIFILE_valuesText(tokens, given, sizeof given), INIFILE_shownToken(tokens->tokens[1]).c_str());
    }
    if (key == kRadiusKey) {
        float radius = 0.0f;
        if (!INIFILE_isFloat(tokens->tokens[2], &radius) || radius < 0.0f) {
            // nan or a negative bound would cull the effect everywhere or nowhere without a word.
            DEBUG_printf(
                "PARTICLES > %s line %u: radius %s %s is refused: it takes a radius of 0 or more; %s keeps the "
                "bound of %g\n",
                g_particlesPath, g_particlesIni != nullptr ? g_particlesIni->line : 0u, tokens->tokens[1],
                tokens->tokens[2], tokens->tokens[1], static_cast<double>(PARTICLES_getBounds(effect)));
            return;
        }
        // Asked after the radius was accepted, so a refused line does not claim the effect and a
        // good line further down can still set it.
        if (!particlesFirstFor(&g_particlesBoundLines, effect, tokens)) return;
        // Starts at zero because the pointer-sized word may be wider than the four bytes copied
        // in. A radius of 1 becomes 0x3F800000.
        uintptr_t bits = 0;
        std::memcpy(&bits, &radius, sizeof(radius));
        // A radius of 0 would read as an empty slot; it is stored as a negative zero instead.
        if (bits == 0) bits = 0x80000000u;
        HASHTABLE_insert(&g_particleBounds, effect, reinterpret_cast<void*>(bits));
    } else if (key == kFireKey) {
        if (!particlesFirstFor(&g_particlesFireLines, effect, tokens)) return;
        const uint32_t emitter = NAMEHASH_fromString(tokens->tokens[2]);
        // An emitter hash of 0 is not stored, since 0 already means "no fire" to
        // PARTICLES_getFireEmitter.
        if (emitter != 0) HASHTABLE_insert(&g_particleFire, effect, reinterpret_cast<void*>(uintptr_t{emitter}));
    }
}

// Goes from the last slot down to slot 0, so the template is destroyed after the copies made from
// it. No effect may still hold one of these systems. The entry ends up empty.
void particlesFreeDefinition(PARTICLEDEF* definition) {
    for (int32_t i = static_cast<int32_t>(definition->instanceCount) - 1; i >= 0; --i) {
        if (definition->slots[i].system != nullptr) PE_destroySystem(definition->slots[i].system);
    }
    MEM_freeMemory(definition->slots);
    *definition = PARTICLEDEF{};
}

// Deletes the effects at once instead of flagging them, because their destructors walk the
// emitters of systems that the caller is about to free.
void particlesDeleteAll() {
    if (g_particleManager == nullptr) return;
    ENTITY* entity = ENTITY_MANAGER::First(g_particleManager);
    while (entity != nullptr) {
        // Fetched before Delete, after which the entity can no longer be asked for its successor.
        ENTITY* next = ENTITY_MANAGER::Next(g_particleManager, entity);
        entity->Delete(1);
        entity = next;
    }
}

}  // namespace

namespace {

// Files refused beyond this number are not remembered, so each new request parses them again.
constexpr int32_t kMaxRefusedParticleFiles = 64;
uint32_t g_refusedParticleFiles[kMaxRefusedParticleFiles];
int32_t g_refusedParticleFileCount = 0;

}  // namespace

// Returns 0 when the engine cannot start. A null path or an ini that does not open is no failure:
// bounds then stay at 1 and no effect burns.
int PARTICLES_init(const char* iniPath) {
    if (PE_init(PARTICLES_POOL_SIZE, g_particleSmallLists,
                static_cast<uint32_t>(sizeof(g_particleSmallLists) / sizeof(g_particleSmallLists[0]))) == 0) {
        return 0;
    }
    // Both tables must exist before the ini is parsed, because particlesOnKey inserts into them.
    HASHTABLE_init(&g_particleBounds, 128);
    HASHTABLE_init(&g_particleFire, 64);
    g_particleManager = ENTITY_MANAGER::Create(&g_particleManagerStorage, "PARTICLESYS", sizeof(PARTICLESYS), 50, 25);
    PARTICLES_loadingGlobals = 1;
    g_particleSectionSeen = false;
    g_particleDefinitionCount = 0;
    if (iniPath != nullptr) {
        BinifileClass* ini = INIFILE_open(iniPath, 0x20000);
        if (ini != nullptr) {
            // Messages name the file read, not the macros that lead to it.
            static char s_path[ENV_PATH_SIZE];
            if (!ENV_expandAllMacros(iniPath, s_path)) std::snprintf(s_path, sizeof s_path, "%s", iniPath);
            g_particlesPath = s_path;
            g_particlesIni = ini;
            g_particlesPassedOver = INIFILE_PASSED_OVER{"PARTICLES > ", s_path, 0, false};
            INIFILE_parseSaying(ini, particlesOnSection, particlesOnKey, nullptr, &g_particlesPassedOver);
            // Left filled, these would make the next PARTICLES_init take the same lines for
            // repeats and store nothing from them.
            g_particlesBoundLines.clear();
            g_particlesFireLines.clear();
            g_particlesIni = nullptr;
            g_particlesPath = "particles.ini";
            INIFILE_close(ini);
            delete ini;
        }
    }
    // From here a load needs a level being loaded, or PARTICLES_setLoadGroup with a non-zero
    // group.
    PARTICLES_loadingGlobals = 0;
    return 1;
}

// Undoes PARTICLES_init in an order that matters: the manager before the definitions, because an
// effect's destructor touches its system, and the engine last, because the definitions' systems
// are destroyed through it.
void PARTICLES_shutdown() {
    g_particleViewCount = 0;
    if (g_particleManager != nullptr) {
        ENTITY_MANAGER::Destroy(g_particleManager);
        g_particleManager = nullptr;
    }
    for (int32_t i = g_particleDefinitionCount - 1; i >= 0; --i) particlesFreeDefinition(&g_particleDefinitions[i]);
    g_particleDefinitionCount = 0;
    // The refusals were of the files as they stood for this run of the module: the next may find
    // them written.
    g_refusedParticleFileCount = 0;
    HASHTABLE_destroy(&g_particleBounds);
    HASHTABLE_destroy(&g_particleFire);
    PE_shutdown();
}

// Replaces the whole list. The pointers are kept and used at each PARTICLES_update, so the cameras
// must live until the list is set again.
void PARTICLES_setViewCameras(LM_Camera* const* cameras, int32_t count) {
    g_particleViewCount = 0;
    for (int32_t i = 0; i < count && i < kParticleMaxViews; ++i) g_particleViews[g_particleViewCount++] = cameras[i];
}

// Runs the engine once per view and then the effects, whose Update sees the systems as this
// frame's step left them. With no views the particles stand still, though the effects are still
// updated.
void PARTICLES_update(float dt) {
    if (PE_getState() == nullptr) return;
    // The first view gets the time step in thirtieths of a second: dt = 1/60 gives 0.5 and dt =
    // 1/30 gives 1. The others get 0, so two views do not double the speed.
    for (int32_t i = 0; i < g_particleViewCount; ++i) {
        PE_setCamera(g_particleViews[i]);
        // Each view draws, but the particles move once.
        PE_update(i == 0 ? dt * 30.0f : 0.0f);
    }
    if (g_particleManager != nullptr) ENTITY_MANAGER::Update(g_particleManager, ENTITY_getFrameNumber(), dt);
}

// Removes what the level brought: the effects first, as they borrow from the definitions, then the
// refusals and the definitions of group 0.
void PARTICLES_unloadLevel() {
    particlesDeleteAll();
    g_refusedParticleFileCount = 0;
    // Takes from the end and stops at the first global definition. Groups 1, 1, 0, 0 shrink from 4
    // to 2. This relies on the globals having been loaded before the level's own.
    while (g_particleDefinitionCount > 0 && g_particleDefinitions[g_particleDefinitionCount - 1].group == 0) {
        particlesFreeDefinition(&g_particleDefinitions[--g_particleDefinitionCount]);
    }
}

// Reads an effect file and makes its pool of systems. It does not look for an earlier definition
// of the same name; PARTICLES_getSystem and CreateByName call PARTICLES_findSystem first. A
// failure returns null and adds no definition.
PARTICLEDEF* PARTICLES_loadSystem(int32_t instanceCount, const char* fileName, const char* name) {
    if (PARTICLES_loadingGlobals == 0) {
        const uint32_t level = LEVEL_FLAGS.load(std::memory_order_acquire);
        // A level's definitions may be made while it is loading, but not when the load is that of
        // the frontend background.
        if ((level & LEVEL_FLAG_LOADING) == 0 || (level & LEVEL_FLAG_FRONTEND_BACKGROUND) != 0) return nullptr;
    }
    if (g_particleDefinitionCount >= PARTICLES_MAX_DEFINITIONS || fileName == nullptr) return nullptr;
    if (PE_getState() == nullptr) return nullptr;
    // A file the reader refused stays refused for the level: asking again would only name it again.
    const uint32_t fileId = NAMEHASH_fromString(fileName);
    for (int32_t i = 0; i < g_refusedParticleFileCount; ++i) {
        if (g_refusedParticleFiles[i] == fileId) return nullptr;
    }
    PE_SYSTEM* templateSystem = PE_parseSystemFile(fileName);
    if (templateSystem == nullptr) {
        if (g_refusedParticleFileCount < kMaxRefusedParticleFiles)
            g_refusedParticleFiles[g_refusedParticleFileCount++] = fileId;
        return nullptr;
    }
    templateSystem->active = 0;
    const uint32_t count = instanceCount < 1 ? PARTICLES_DEFAULT_INSTANCES : static_cast<uint32_t>(instanceCount);
    auto* slots = static_cast<PARTICLES_SLOT*>(
        MEM_allocMemory(MEM_getThreadDefaultPool(), sizeof(PARTICLES_SLOT) * count, MEM_ZERO));
    // The template belongs to no definition yet, so it must be destroyed here or it would be lost.
    if (slots == nullptr) {
        PE_destroySystem(templateSystem);
        return nullptr;
    }
    PARTICLEDEF* definition = &g_particleDefinitions[g_particleDefinitionCount];
    definition->slots = slots;
    definition->cursor = 0;
    definition->nameId = name != nullptr ? NAMEHASH_fromString(name) : 0;
    definition->group = PARTICLES_loadingGlobals != 0 ? 1 : 0;
    // The template is lent out like its copies, so a count of 1 needs no copy at all.
    slots[0] = PARTICLES_SLOT{nullptr, templateSystem};
    uint32_t made = 1;
    // A copy that cannot be made ends the loop without failing the load. If 8 were asked for and
    // the copy for slot 5 fails, made is 5 and slots 0 to 4 are used.
    for (; made < count; ++made) {
        PE_SYSTEM* copy = PE_createSystem(templateSystem);
        if (copy == nullptr) break;
        slots[made] = PARTICLES_SLOT{nullptr, copy};
    }
    // Holds the number really made, not the number asked for: particleTakeSlot wraps its cursor at
    // it, so slots without a system are never handed out.
    definition->instanceCount = made;
    ++g_particleDefinitionCount;
    return definition;
}

// A null name is looked up as id 0, the id PARTICLES_loadSystem gives to a definition without a
// name.
PARTICLEDEF* PARTICLES_findSystem(const char* name) {
    const uint32_t id = name != nullptr ? NAMEHASH_fromString(name) : 0;
    for (int32_t i = 0; i < g_particleDefinitionCount; ++i) {
        if (g_particleDefinitions[i].nameId == id) return &g_particleDefinitions[i];
    }
    return nullptr;
}

// Writes null when the effect is neither known nor loadable. PARTICLESYS::Create accepts a pointer
// to such a null definition.
void PARTICLES_getSystem(const char* name, int32_t instanceCount, PARTICLEDEF** out) {
    PARTICLEDEF* found = PARTICLES_findSystem(name);
    if (found == nullptr) found = PARTICLES_loadSystem(instanceCount, name, name);
    *out = found;
}

// An effect without a radius line gets 1. A radius given as 0 was stored as negative zero, whose
// bits are not 0, so it comes back as zero and not as the default.
float PARTICLES_getBounds(uint32_t effectNameId) {
    const uintptr_t bits = reinterpret_cast<uintptr_t>(HASHTABLE_find(&g_particleBounds, effectNameId));
    if (bits == 0) return 1.0f;
    const auto word = static_cast<uint32_t>(bits);
    float radius = 0.0f;
    std::memcpy(&radius, &word, sizeof(radius));
    return radius;
}

uint32_t PARTICLES_getFireEmitter(uint32_t effectNameId) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(HASHTABLE_find(&g_particleFire, effectNameId)));
}

// Lets loads outside PARTICLES_init go into the global group. It stays in force until called again
// with 0, so the caller must end it before the level's own effects load.
void PARTICLES_setLoadGroup(int32_t group) {
    PARTICLES_loadingGlobals = group != 0 ? 1 : 0;
}

// Ends the effects that burn and leaves the others running. They are flagged, not deleted, so the
// list does not change during the walk and the next entity can be read from the current one.
void PARTICLES_killFlagged() {
    if (g_particleManager == nullptr) return;
    for (ENTITY* e = ENTITY_MANAGER::First(g_particleManager); e != nullptr;
         e = ENTITY_MANAGER::Next(g_particleManager, e)) {
        if ((e->flags & PARTICLESYS_FLAG_FIRE_ZONE) == 0) continue;
        if ((e->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0) continue;
        e->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    }
}

int32_t PARTICLES_definitionCount() {
    return g_particleDefinitionCount;
}

// Null for an index outside 0 to count - 1. Unloading a level shortens that range.
PARTICLEDEF* PARTICLES_definition(int32_t index) {
    return index >= 0 && index < g_particleDefinitionCount ? &g_particleDefinitions[index] : nullptr;
}

// Null before PARTICLES_init and after PARTICLES_shutdown; PARTICLESYS::Create relies on this to
// refuse new effects.
ENTITY_MANAGER* PARTICLES_manager() {
    return g_particleManager;
}
