/*
 * Decides from a query's filter bits and a material's flag word whether the candidate is seen. A
 * base verdict comes first and is handed through the paired rules in turn, so a later rule can
 * overturn it. The segment-query test reuses the furniture test and adds one last rejection.
 */
#include "collide/material_filter.h"

#include "physics/collision_material.h"

namespace {

bool filterBase(uint32_t f, const COLLISMATERIAL* material, bool roll) {
    if (f & 0x1u) return true;
    if (f & 0x2u) return false;
    // The chance is rolled only when 0x1 and 0x2 are both clear; a null material passes without a
    // roll.
    if ((f & 0x4u) && roll) return material == nullptr || COLLISMATERIAL_rollPercent(material);
    return true;
}

// One of the three paired rules: with the filter bit a marked material passes
// and an excluded one is rejected; without it a marked material is rejected.
bool filterPair(bool pass, uint32_t f, uint32_t m, uint32_t filterBit, uint32_t markBit, uint32_t excludeBit) {
    if (f & filterBit) {
        if (m & markBit) return true;
        if (m & excludeBit) return false;
        return pass;
    }
    return (m & markBit) ? false : pass;
}

}  // namespace

bool WORLDQUERY_passesMaterial(uint32_t f, const COLLISMATERIAL* material) {
    bool pass = WORLD_furnitureMaterialPasses(f, material);
    if (material != nullptr && !(f & 0x40u) && (material->queryFlags & 0x80u)) pass = false;
    return pass;
}

bool WORLD_primitiveMaterialPasses(uint32_t filter, uint32_t materialFlags) {
    const uint32_t f = filter & 0xFFu;
    const uint32_t m = materialFlags & 0xFFu;
    // Without a material to roll, filter bit 0x4 changes nothing here.
    bool pass = filterBase(f, nullptr, false);
    // A mark can undo a base rejection: filter 0xA fails the base through 0x2, yet material flag
    // 0x2 passes.
    pass = filterPair(pass, f, m, 0x8u, 0x2u, 0x4u);
    pass = filterPair(pass, f, m, 0x10u, 0x8u, 0x10u);
    if (!(f & 0x40u) && (m & 0x80u)) pass = false;
    return pass;
}

bool WORLD_furnitureMaterialPasses(uint32_t f, const COLLISMATERIAL* material) {
    bool pass = filterBase(f, material, true);
    if (material == nullptr) return pass;
    const uint32_t m = material->queryFlags;
    pass = filterPair(pass, f, m, 0x8u, 0x2u, 0x4u);
    pass = filterPair(pass, f, m, 0x10u, 0x8u, 0x10u);
    pass = filterPair(pass, f, m, 0x20u, 0x20u, 0x40u);
    if ((f & 0x80u) && (m & 0x100u)) pass = false;
    return pass;
}

bool WORLD_doorMaterialPasses(uint32_t f, const COLLISMATERIAL* material) {
    return filterBase(f, material, true);
}
