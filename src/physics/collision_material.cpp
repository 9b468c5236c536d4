#include "physics/collision_material.h"

#include "base/maths/random.h"

void COLLISMATERIAL_init(COLLISMATERIAL* material) {
    material->nameHash = 0;
    material->coefficient1 = 0.6f;
    material->coefficient2 = 1.3f;
    material->coefficient3 = 0.0f;
    material->queryFlags = 0;
    material->collidePercent = 100;
}

bool COLLISMATERIAL_rollPercent(const COLLISMATERIAL* material) {
    const int32_t percent = material->collidePercent;
    if (percent < 1) {
        return false;
    }
    if (percent > 99) {
        return true;
    }
    return RAND_next() % 100u < static_cast<uint32_t>(percent);
}
