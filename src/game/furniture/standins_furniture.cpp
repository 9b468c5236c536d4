// The engine's model cache and instances, as far as the
// furniture reaches them, until those modules are built.
#include "game/furniture/standins_furniture.h"

#include "game/furniture/furniture.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/files/file.h"
#include "base/maths/matrix.h"
#include "platform/ascii_case.h"

namespace {

// The scene loader thread creates furniture while the main thread frees it.
std::mutex g_furnStandinLock;
std::map<std::string, STANDIN_DATABASE*> g_furnStandinDatabases;

}  // namespace

STANDIN_DATABASE* STANDIN_furnLoadDatabase(const char* path) {
    if (!FILE_exists(path)) return nullptr;
    const std::lock_guard<std::mutex> hold(g_furnStandinLock);
    std::string key(path);
    for (char& c : key) c = (c == '\\') ? '/' : PLATFORM_toLowerAscii(c);
    auto found = g_furnStandinDatabases.find(key);
    if (found != g_furnStandinDatabases.end()) return found->second;
    auto* database = new STANDIN_DATABASE{};
    std::snprintf(database->path, sizeof database->path, "%s", key.c_str());
    g_furnStandinDatabases[key] = database;
    return database;
}

void STANDIN_furnReleaseDatabase(STANDIN_DATABASE* database) {
    if (database == nullptr) return;
    const std::lock_guard<std::mutex> hold(g_furnStandinLock);
    if (database->references > 0) --database->references;
    if (database->references == 0) {
        g_furnStandinDatabases.erase(database->path);
        delete database;
    }
}

void STANDIN_furnResetDatabases() {
    const std::lock_guard<std::mutex> hold(g_furnStandinLock);
    for (auto& entry : g_furnStandinDatabases) delete entry.second;
    g_furnStandinDatabases.clear();
}

int32_t STANDIN_furnDatabaseCount() {
    const std::lock_guard<std::mutex> hold(g_furnStandinLock);
    return static_cast<int32_t>(g_furnStandinDatabases.size());
}

STANDIN_RENDER_INSTANCE* STANDIN_furnCreateInstance(STANDIN_DATABASE* database) {
    if (database == nullptr) return nullptr;
    auto* instance = new STANDIN_RENDER_INSTANCE{};
    instance->database = database;
    MAT_identity(&instance->world);
    return instance;
}

void STANDIN_furnDestroyInstance(STANDIN_RENDER_INSTANCE* instance) {
    delete instance;
}

void STANDIN_furnShowInWorld(STANDIN_RENDER_INSTANCE* instance, int on) {
    if (instance != nullptr) instance->inWorld = on;
}

namespace {
std::atomic<int32_t> g_furnStandinSounds{0};
}  // namespace

void STANDIN_furnPlaySound(GAMESOUND*, const VEC3&) {
    ++g_furnStandinSounds;
}

int32_t STANDIN_furnSoundsPlayed() {
    return g_furnStandinSounds.load();
}

namespace {
std::vector<STANDIN_PICKUP_TYPE> g_furnStandinPickupTypes;
}  // namespace

const STANDIN_PICKUP_TYPE* STANDIN_furnFindPickupType(uint32_t id) {
    const std::lock_guard<std::mutex> hold(g_furnStandinLock);
    for (const STANDIN_PICKUP_TYPE& type : g_furnStandinPickupTypes) {
        if (type.id == id) return &type;
    }
    return nullptr;
}

void STANDIN_furnAddPickupType(const STANDIN_PICKUP_TYPE* type) {
    const std::lock_guard<std::mutex> hold(g_furnStandinLock);
    if (type == nullptr) {
        g_furnStandinPickupTypes.clear();
        return;
    }
    // Records stay where they are while the lists live: reserve once.
    if (g_furnStandinPickupTypes.capacity() == 0) g_furnStandinPickupTypes.reserve(64);
    if (g_furnStandinPickupTypes.size() < g_furnStandinPickupTypes.capacity())
        g_furnStandinPickupTypes.push_back(*type);
}

FURNITURE* STANDIN_furnSpawnWeaponModel(uint32_t, CELL*, const VEC3&) {
    return nullptr;
}

STANDIN_NODE* STANDIN_furnFindNode(STANDIN_RENDER_INSTANCE* instance, uint32_t nameId) {
    if (instance == nullptr) return nullptr;
    for (int32_t i = 0; i < instance->nodeCount; ++i) {
        if (instance->nodes[i].nameId == nameId) return &instance->nodes[i];
    }
    return nullptr;
}

namespace {
std::atomic<int32_t> g_furnStandinEffects{0};
std::atomic<int32_t> g_furnStandinEffectsLive{0};
std::atomic<int32_t> g_furnStandinProjectiles{0};
float g_furnStandinUnit = 1000.0f;
// Effects are only told apart by address.
char g_furnStandinEffectToken[1];
}  // namespace

void* STANDIN_furnCreateEffect(uint32_t, const VEC3&) {
    ++g_furnStandinEffects;
    ++g_furnStandinEffectsLive;
    return g_furnStandinEffectToken;
}

void STANDIN_furnDeleteEffect(void* effect) {
    if (effect != nullptr) --g_furnStandinEffectsLive;
}

int32_t STANDIN_furnEffectsCreated() {
    return g_furnStandinEffects.load();
}

int32_t STANDIN_furnEffectsLive() {
    return g_furnStandinEffectsLive.load();
}

void STANDIN_furnAttachProjectile(FURNITURE*, uint32_t, int) {
    ++g_furnStandinProjectiles;
}

int32_t STANDIN_furnProjectilesAttached() {
    return g_furnStandinProjectiles.load();
}

float STANDIN_furnUnit() {
    return g_furnStandinUnit;
}

void STANDIN_furnSetUnit(float unit) {
    g_furnStandinUnit = unit;
}

namespace {
std::atomic<int32_t> g_furnStandinDecalsDrawn{0};
std::atomic<int32_t> g_furnStandinDecalsLive{0};
std::atomic<int32_t> g_furnStandinPlayerShots{0};
}  // namespace

void STANDIN_furnAddDecal(FURNITURE* instance, const VEC3& point, const VEC3& normal) {
    auto* decal = new STANDIN_DECAL{point, normal, static_cast<STANDIN_DECAL*>(instance->decals)};
    instance->decals = decal;
    ++instance->decalCount;
    ++g_furnStandinDecalsLive;
}

void STANDIN_furnDrawDecals(const STANDIN_DECAL* head, int32_t count, const MATRIX&) {
    for (const STANDIN_DECAL* d = head; d != nullptr && count > 0; d = d->next, --count) ++g_furnStandinDecalsDrawn;
}

void STANDIN_furnFreeDecals(STANDIN_DECAL* head) {
    while (head != nullptr) {
        STANDIN_DECAL* next = head->next;
        delete head;
        --g_furnStandinDecalsLive;
        head = next;
    }
}

int32_t STANDIN_furnDecalsDrawn() {
    return g_furnStandinDecalsDrawn.load();
}

int32_t STANDIN_furnDecalsLive() {
    return g_furnStandinDecalsLive.load();
}

void STANDIN_furnPlayerShot() {
    ++g_furnStandinPlayerShots;
}

int32_t STANDIN_furnPlayerShots() {
    return g_furnStandinPlayerShots.load();
}

void STANDIN_furnOscillatorInit(STANDIN_OSCILLATOR* oscillator) {
    MAT_identity(&oscillator->base);
    oscillator->channels = 0;
    oscillator->updates = 0;
}

void STANDIN_furnOscillatorSetBase(STANDIN_OSCILLATOR* oscillator, const MATRIX& base) {
    oscillator->base = base;
}

void STANDIN_furnOscillatorReadChannel(STANDIN_OSCILLATOR* oscillator, const char* const*, uint32_t) {
    ++oscillator->channels;
}

void STANDIN_furnOscillatorUpdate(STANDIN_OSCILLATOR* oscillator, MATRIX* out, float) {
    ++oscillator->updates;
    if (oscillator->channels > 0) *out = oscillator->base;
}
