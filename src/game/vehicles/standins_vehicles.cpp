#include "game/vehicles/standins_vehicles.h"

#include "base/text/name_hash.h"
#include "game/furniture/furniture.h"
#include "game/furniture/standins_furniture.h"

namespace {

struct CarStandins {
    STANDIN_CAR_STATE state;
};

CarStandins g_carStandins;

}  // namespace

STANDIN_CAR_STATE* STANDIN_carState() {
    return &g_carStandins.state;
}

void STANDIN_carReset() {
    g_carStandins = CarStandins{};
}

STANDIN_SNIPER_CAMERA* STANDIN_carFindSniperCamera(uint32_t nameId) {
    return nameId == NAMEID("PIP_Sniper") ? g_carStandins.state.sniperCamera : nullptr;
}

int STANDIN_carCharacterDead(const ENTITY* character) {
    return character != nullptr && character == g_carStandins.state.deadCharacter ? 1 : 0;
}
