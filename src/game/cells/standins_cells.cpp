// Stand-ins for calls the cells and portals make into parts not built yet; see
// the header for what each stands for.
#include "game/cells/standins_cells.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/text/name_hash.h"
#include "game/cells/cellport_bin.h"
#include "game/cells/portal.h"
#include "platform/little_endian.h"

namespace {

std::vector<CELL_PROJECTOR*> g_projectors;
std::vector<CELL_PROJECTOR*> g_listedProjectors;

}  // namespace

CELL_PROJECTOR* STANDIN_findProjector(uint32_t nameId) {
    for (CELL_PROJECTOR* projector : g_projectors) {
        if (projector->nameId == nameId) return projector;
    }
    return nullptr;
}

void STANDIN_listProjector(CELL_PROJECTOR* projector) {
    projector->listed = 1;
    g_listedProjectors.push_back(projector);
}

CELL_PROJECTOR* STANDIN_listedProjector(int index) {
    return index >= 0 && static_cast<size_t>(index) < g_listedProjectors.size() ? g_listedProjectors[index] : nullptr;
}

CELL_PROJECTOR* STANDIN_addProjector(uint32_t nameId) {
    g_projectors.push_back(new CELL_PROJECTOR{nameId, 0, 0, 0});
    return g_projectors.back();
}

void STANDIN_clearProjectors() {
    for (CELL_PROJECTOR* projector : g_projectors) delete projector;
    g_projectors.clear();
    g_listedProjectors.clear();
}

void STANDIN_hideEntityRender(ENTITY*) {}

int32_t STANDIN_skyboxAddModel(const char*) {
    return 0;
}

int STANDIN_skyboxNeedsSelect(int32_t) {
    return 0;
}

int32_t STANDIN_skyboxCurrent() {
    return 0;
}

void STANDIN_skyboxUnloadCurrent() {}

void STANDIN_skyboxSelect(int32_t) {}
