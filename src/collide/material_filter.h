// Which collision materials a world query sees. A query carries a filter word
// F; a candidate's material its flag word M (COLLISMATERIAL::queryFlags). The
// rules run in a fixed order and each may overwrite the verdict of the ones
// before:
//   base     F 0x1 pass; else F 0x2 reject; else F 0x4 pass by the material's
//            chance (COLLISMATERIAL_rollPercent); else pass
//   F 0x8    set: M 0x2 pass, else M 0x4 reject; clear: M 0x2 reject
//   F 0x10   set: M 0x8 pass, else M 0x10 reject; clear: M 0x8 reject
//   F 0x20   set: M 0x20 pass, else M 0x40 reject; clear: M 0x20 reject
//   F 0x80   set and M 0x100: reject
//   F 0x40   clear and M 0x80: reject
// So materials marked 0x2, 0x8 and 0x20 are seen only by queries that ask for
// them, and "player" materials (0x80) only by queries with F 0x40.
#pragma once

#include <cstdint>

struct COLLISMATERIAL;

// Every rule, for the segment queries. A null material passes the base rule only.
bool WORLDQUERY_passesMaterial(uint32_t filter, const COLLISMATERIAL* material);
// The static-primitive set of the shape queries: base without the chance, the
// 0x8, 0x10 and 0x40 rules, on the low eight bits of F and M.
bool WORLD_primitiveMaterialPasses(uint32_t filter, uint32_t materialFlags);
// Furniture and cars in the shape queries: base with the chance, the 0x8,
// 0x10, 0x20 and 0x80 rules.
bool WORLD_furnitureMaterialPasses(uint32_t filter, const COLLISMATERIAL* material);
// Doors in the shape queries: the base rule with the chance only.
bool WORLD_doorMaterialPasses(uint32_t filter, const COLLISMATERIAL* material);
