#include "game/vehicles/standins_vehicles.h"

#include "base/text/name_hash.h"
#include "game/furniture/furniture.h"
#include "game/furniture/standins_furniture.h"

namespace {

constexpr int kCarParticleSlots = 16;

struct CarStandins {
    STANDIN_CAR_STATE state;
    STANDIN_PARTICLE_DEF definitions[kCarParticleSlots];
    int32_t definitionCount = 0;
    int32_t particlesStarted = 0;
    STANDIN_PARTICLE_DEF blood{NAMEID("effects\\bodyblood.pea"), 1};
};

CarStandins g_carStandins;

}  // namespace

STANDIN_CAR_STATE* STANDIN_carState() {
    return &g_carStandins.state;
}

void STANDIN_carReset() {
    g_carStandins = CarStandins{};
}

STANDIN_PARTICLE_DEF* STANDIN_carFindParticles(const char* name) {
    const uint32_t id = STRING_hashNoCase(0, name);
    for (int32_t i = 0; i < g_carStandins.definitionCount; ++i) {
        if (g_carStandins.definitions[i].nameId == id) return &g_carStandins.definitions[i];
    }
    return nullptr;
}

STANDIN_PARTICLE_DEF* STANDIN_carLoadParticles(int32_t instances, const char* fileName, const char* name) {
    if (fileName == nullptr || fileName[0] == '\0' || g_carStandins.definitionCount == kCarParticleSlots)
        return nullptr;
    STANDIN_PARTICLE_DEF* definition = &g_carStandins.definitions[g_carStandins.definitionCount++];
    *definition = STANDIN_PARTICLE_DEF{STRING_hashNoCase(0, name), instances};
    return definition;
}

int32_t STANDIN_carParticleDefinitions() {
    return g_carStandins.definitionCount;
}

void STANDIN_carStartParticles(const STANDIN_PARTICLE_DEF* definition, VEC3 position, VEC3 direction) {
    (void)position;
    (void)direction;
    if (definition != nullptr) ++g_carStandins.particlesStarted;
}

int32_t STANDIN_carParticlesStarted() {
    return g_carStandins.particlesStarted;
}

const STANDIN_PARTICLE_DEF* STANDIN_carBloodEffect() {
    return &g_carStandins.blood;
}

void STANDIN_carLightModel(LM_Instance* instance, int lit) {
    FURNITURE_lightModel(instance, lit);
}

STANDIN_SNIPER_CAMERA* STANDIN_carFindSniperCamera(uint32_t nameId) {
    return nameId == NAMEID("PIP_Sniper") ? g_carStandins.state.sniperCamera : nullptr;
}

int STANDIN_carPipOn() {
    return g_carStandins.state.pipOn;
}

int STANDIN_carPipHasPage() {
    return g_carStandins.state.pipHasPage;
}

int STANDIN_carPipSetFlag(int flag) {
    const int old = g_carStandins.state.pipFlag;
    g_carStandins.state.pipFlag = flag & 1;
    return old;
}

int STANDIN_carCharacterDead(const ENTITY* character) {
    return character != nullptr && character == g_carStandins.state.deadCharacter ? 1 : 0;
}
