#include "game/audio/standins_sound_entity.h"

#include <deque>

#include "base/text/name_hash.h"

namespace {

struct SOUNDSTANDIN_CELL {
    uint32_t nameId;
    VEC3 minimum;
    VEC3 maximum;
};

struct SOUNDSTANDIN_PORTAL {
    uint32_t nameId;
    bool passes;
};

// Deques keep the handles stable while more are added.
std::deque<SOUNDSTANDIN_CELL> g_standinCells;
std::deque<SOUNDSTANDIN_PORTAL> g_standinPortals;
VEC3 g_standinListener = {};
CELL* g_standinListenerCell = nullptr;

}  // namespace

void SOUNDSTANDIN_listener(VEC3* position, CELL** cell) {
    *position = g_standinListener;
    *cell = g_standinListenerCell;
}

CELL* SOUNDSTANDIN_findCell(uint32_t nameId) {
    for (SOUNDSTANDIN_CELL& cell : g_standinCells) {
        if (cell.nameId == nameId) return reinterpret_cast<CELL*>(&cell);
    }
    return nullptr;
}

PORTAL* SOUNDSTANDIN_findPortal(uint32_t nameId) {
    for (SOUNDSTANDIN_PORTAL& portal : g_standinPortals) {
        if (portal.nameId == nameId) return reinterpret_cast<PORTAL*>(&portal);
    }
    return nullptr;
}

CELL* SOUNDSTANDIN_cellContaining(const VEC3& p) {
    for (SOUNDSTANDIN_CELL& cell : g_standinCells) {
        if (p.x >= cell.minimum.x && p.x <= cell.maximum.x && p.y >= cell.minimum.y && p.y <= cell.maximum.y &&
            p.z >= cell.minimum.z && p.z <= cell.maximum.z) {
            return reinterpret_cast<CELL*>(&cell);
        }
    }
    return nullptr;
}

bool SOUNDSTANDIN_portalPasses(const PORTAL* portal) {
    return portal != nullptr && reinterpret_cast<const SOUNDSTANDIN_PORTAL*>(portal)->passes;
}

CELL* SOUNDSTANDIN_addCell(const char* name, const VEC3& minimum, const VEC3& maximum) {
    g_standinCells.push_back(SOUNDSTANDIN_CELL{STRING_hashNoCase(0, name), minimum, maximum});
    return reinterpret_cast<CELL*>(&g_standinCells.back());
}

PORTAL* SOUNDSTANDIN_addPortal(const char* name, bool passes) {
    g_standinPortals.push_back(SOUNDSTANDIN_PORTAL{STRING_hashNoCase(0, name), passes});
    return reinterpret_cast<PORTAL*>(&g_standinPortals.back());
}

void SOUNDSTANDIN_setPortalPasses(PORTAL* portal, bool passes) {
    reinterpret_cast<SOUNDSTANDIN_PORTAL*>(portal)->passes = passes;
}

void SOUNDSTANDIN_setListener(const VEC3& position, CELL* cell) {
    g_standinListener = position;
    g_standinListenerCell = cell;
}

void SOUNDSTANDIN_reset() {
    g_standinCells.clear();
    g_standinPortals.clear();
    g_standinListener = VEC3{};
    g_standinListenerCell = nullptr;
}
