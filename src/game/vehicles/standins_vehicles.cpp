/*
 * Keeps one shared pointer to the character counted as dead; queries compare addresses with it,
 * and null is never dead.
 */
#include "game/vehicles/standins_vehicles.h"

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

int STANDIN_carCharacterDead(const ENTITY* character) {
    return character != nullptr && character == g_carStandins.state.deadCharacter ? 1 : 0;
}
