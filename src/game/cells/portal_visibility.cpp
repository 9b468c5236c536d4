// Portal visibility: which cells each camera sees, found by walking portals
// outward from the camera's cell and narrowing the view through every portal
// passed; then the activity pass that shows, hides, wakes and sleeps cells.
//
// The window test is a conservative outcode test (never a polygon clip): it
// may let a cell through that a clip would reject, never the reverse.
#include <cmath>

#include "game/cells/cell_entity.h"
#include "game/cells/cell_internal.h"
#include "game/cells/cell_scene.h"
#include "game/cells/portal.h"
#include "lm/camera/lm_camera.h"

namespace {

constexpr int kSidePlanes = 5;
constexpr int kChainDepth = 256;

uint32_t g_visibilityFrame = 0;
int32_t g_viewsThisFrame = 0;
float g_planes[kSidePlanes + 1][4];  // five side planes, then the near plane
VEC3 g_cameraPosition = {};
bool g_passMade = false;            // the planes hold a camera's (the camera itself may be gone)
const CELL* g_listOwner = nullptr;  // the start cell whose cell list steers the pass
PORTAL* g_chain[kChainDepth];
int g_chainDepth = 0;

float planeDistance(const PORTAL_PLANE& plane, const VEC3& p) {
    return plane.normal.x * p.x + plane.normal.y * p.y + plane.normal.z * p.z + plane.d;
}

float cameraPlaneDistance(const float plane[4], const VEC3& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

VEC3 subtract(const VEC3& a, const VEC3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

VEC3 cross(const VEC3& a, const VEC3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Edge planes face outward from the view through the quad: a point seen
// through the portal is on their non-positive side.
void computeViewPlanes(PORTAL* portal) {
    portal->planeStamp = g_visibilityFrame;
    portal->cameraBehind = planeDistance(portal->plane, g_cameraPosition) < 0.0f ? 1 : 0;
    const VEC3 eye = g_cameraPosition;
    VEC3 middle = {0.0f, 0.0f, 0.0f};
    for (const VEC3& c : portal->corners)
        middle = {middle.x + c.x * 0.25f, middle.y + c.y * 0.25f, middle.z + c.z * 0.25f};
    for (int i = 0; i < 4; ++i) {
        const VEC3 a = subtract(portal->corners[i], eye);
        const VEC3 b = subtract(portal->corners[(i + 1) % 4], eye);
        VEC3 n = cross(a, b);
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length > 0.0f) n = {n.x / length, n.y / length, n.z / length};
        PORTAL_PLANE& edge = portal->edges[i];
        edge.normal = n;
        edge.d = -(n.x * eye.x + n.y * eye.y + n.z * eye.z);
        // Which way the cross product faces depends on the side the camera is
        // on; the quad's middle must come out inside either way.
        if (planeDistance(edge, middle) > 0.0f) {
            edge.normal = {-n.x, -n.y, -n.z};
            edge.d = -edge.d;
        }
    }
    bool behind = true;
    for (const VEC3& c : portal->corners) behind = behind && cameraPlaneDistance(g_planes[kSidePlanes], c) >= 0.0f;
    portal->inView = 0;
    if (behind) return;
    for (int p = 0; p < kSidePlanes; ++p) {
        bool outside = true;
        for (const VEC3& c : portal->corners) outside = outside && cameraPlaneDistance(g_planes[p], c) >= 0.0f;
        if (outside) return;
    }
    portal->inView = 1;
}

// Bits of the planes of window that a point is outside of: 1 its own plane on
// the camera's side (only when ownPlane), 2 to 16 its four edge planes.
uint32_t outcode(const PORTAL* window, const VEC3& p, bool ownPlane) {
    uint32_t code = 0;
    if (ownPlane) {
        const float side = planeDistance(window->plane, p);
        if (window->cameraBehind != 0 ? side < 0.0f : side > 0.0f) code |= 1;
    }
    for (int i = 0; i < 4; ++i) {
        if (planeDistance(window->edges[i], p) > 0.0f) code |= 2u << i;
    }
    return code;
}

// Portal a seen through portal b.
bool windowsOverlap(const PORTAL* a, const PORTAL* b) {
    uint32_t all = ~0u;
    for (const VEC3& c : a->corners) {
        const uint32_t code = outcode(b, c, true);
        if (code == 0) return true;
        all &= code;
    }
    if (all != 0) return false;
    all = ~0u;
    for (const VEC3& c : b->corners) {
        const uint32_t code = outcode(a, c, false);
        if (code == 0) return true;
        all &= code;
    }
    return all == 0;
}

bool portalPassable(const PORTAL* portal) {
    return (portal->flags & (PORTAL_FLAG_OPEN | PORTAL_FLAG_TRANSPARENT)) != 0;
}

// A cell the start cell lists as "off" or "update_contents" is never entered.
// Mode 0 (keys the cell INI does not know) is meant to have no effect.
bool listBarsCell(const CELL* cell) {
    if (g_listOwner == nullptr) return false;
    bool listed = false;
    const uint32_t mode = CELL_listMode(g_listOwner, cell->nameId, &listed);
    return listed && mode != CELL_MODE_NONE && (mode & CELL_MODE_ENTERED) == 0;
}

void cellWalk(CELL* cell, PORTAL* entry) {
    if ((cell->flags & CELL_FLAG_VISITING) != 0 || listBarsCell(cell)) return;
    cell->flags |= CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE | CELL_FLAG_VISITING;
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        PORTAL* portal = CELL_portal(cell, i);
        if (portal == nullptr || portal == entry || portal->visitStamp == g_visibilityFrame || !portalPassable(portal))
            continue;
        CELL* other = CELL_otherCell(portal, cell);
        if (other == nullptr || (other->flags & CELL_FLAG_VISITING) != 0) continue;
        if (portal->planeStamp != g_visibilityFrame) computeViewPlanes(portal);
        if (portal->inView == 0) continue;
        if (entry != nullptr && !windowsOverlap(portal, entry)) continue;
        portal->visitStamp = g_visibilityFrame;
        cellWalk(other, portal);
    }
    cell->flags &= ~CELL_FLAG_VISITING;
}

void chainWalk(CELL* from, PORTAL* portal) {
    CELL* other = CELL_otherCell(portal, from);
    if (other == nullptr || !portalPassable(portal) || listBarsCell(other)) {
        portal->flags &= ~PORTAL_FLAG_SEEN;
        return;
    }
    if (portal->visitStamp != g_visibilityFrame) {
        portal->visitStamp = g_visibilityFrame;
        computeViewPlanes(portal);
        portal->flags &= ~PORTAL_FLAG_SEEN;
    }
    if (portal->inView == 0) {
        portal->flags &= ~PORTAL_FLAG_SEEN;
        return;
    }
    for (int i = g_chainDepth - 1; i >= 0; --i) {
        if (!windowsOverlap(portal, g_chain[i])) {
            portal->flags &= ~PORTAL_FLAG_SEEN;
            return;
        }
    }
    if (g_chainDepth == kChainDepth) return;
    other->flags |= CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE;
    g_chain[g_chainDepth++] = portal;
    portal->flags |= PORTAL_FLAG_SEEN | PORTAL_FLAG_ON_CHAIN;
    for (int32_t i = 0; i < other->portalCount; ++i) {
        PORTAL* next = CELL_portal(other, i);
        if (next != nullptr && (next->flags & PORTAL_FLAG_ON_CHAIN) == 0) chainWalk(other, next);
    }
    --g_chainDepth;
    portal->flags &= ~PORTAL_FLAG_ON_CHAIN;
    portal->flags |= PORTAL_FLAG_SEEN;
}

void showCell(CELL* cell) {
    CELL_showScene(cell->scene, 1);
    CELLS_INTERNAL_projectorsShown(cell);
}

void hideCell(CELL* cell) {
    CELL_showScene(cell->scene, 0);
    CELLS_INTERNAL_projectorsHidden(cell);
}

}  // namespace

int32_t PORTAL::ViewsThisFrame() {
    return g_viewsThisFrame;
}

uint32_t PORTAL::VisibilityFrame() {
    return g_visibilityFrame;
}

void PORTAL::ResetVisibility() {
    g_visibilityFrame = 0;
    g_viewsThisFrame = 0;
    g_passMade = false;
    g_listOwner = nullptr;
    g_chainDepth = 0;
}

void PORTAL::BeginFrame() {
    g_viewsThisFrame = 0;
    for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) {
        cell->previousFlags = cell->flags;
        cell->flags &= ~(CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE | CELL_FLAG_START);
    }
    // Projectors that cells still use stay on whatever the last pass switched off.
    CELLS_INTERNAL_keepUsedProjectorsOn();
}

void PORTAL::UpdateVisibility(CELL* focusCell, CELL* startCell, const LM_Camera* camera) {
    ++g_visibilityFrame;
    if (g_visibilityFrame == 0) g_visibilityFrame = 1;
    ++g_viewsThisFrame;
    const VEC3 eye = {camera->world.m[3][0], camera->world.m[3][1], camera->world.m[3][2]};
    if (startCell == nullptr) startCell = CELL::FindCellAtPoint(eye);
    if (startCell == nullptr) return;
    static constexpr int kPlaneOrder[kSidePlanes + 1] = {LM_PLANE_RIGHT,  LM_PLANE_LEFT, LM_PLANE_TOP,
                                                         LM_PLANE_BOTTOM, LM_PLANE_FAR,  LM_PLANE_NEAR};
    for (int p = 0; p <= kSidePlanes; ++p) {
        for (int k = 0; k < 4; ++k) g_planes[p][k] = camera->planes[kPlaneOrder[p]][k];
    }
    g_cameraPosition = eye;
    g_passMade = true;
    g_listOwner = startCell->cellList != nullptr ? startCell : nullptr;
    g_chainDepth = 0;

    if ((startCell->flags & CELL_FLAG_PORTAL_SCENES) != 0) {
        startCell->flags |= CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE | CELL_FLAG_START;
        if (focusCell != nullptr && focusCell != startCell) focusCell->flags |= CELL_FLAG_START;
        for (int32_t i = 0; i < startCell->portalCount; ++i) {
            PORTAL* portal = CELL_portal(startCell, i);
            if (portal != nullptr) chainWalk(startCell, portal);
        }
    } else {
        startCell->flags |= CELL_FLAG_START;
        cellWalk(startCell, nullptr);
        if (focusCell != nullptr && focusCell != startCell) {
            focusCell->flags |= CELL_FLAG_START;
            cellWalk(focusCell, nullptr);
        }
    }
    if (g_listOwner != nullptr) {
        for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) {
            bool listed = false;
            const uint32_t mode = CELL_listMode(g_listOwner, cell->nameId, &listed);
            if (listed && (mode & CELL_MODE_ENTERED) != 0) cell->flags |= CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE;
        }
    }
    CELLS_INTERNAL_setProjectors(startCell->projectorsOff, false);
}

void PORTAL::UpdateActivity() {
    for (CELL* cell = CELL::First(); cell != nullptr; cell = cell->next) {
        if ((cell->flags & CELL_FLAG_ACTIVE) != 0 && cell->scene != nullptr) {
            const bool visible = (cell->flags & CELL_FLAG_VISIBLE) != 0;
            if (visible && cell->scene->shown == 0) showCell(cell);
            if (!visible && cell->scene->shown != 0) hideCell(cell);
        }
        if (((cell->flags ^ cell->previousFlags) & CELL_FLAG_AWAKE) == 0) continue;
        const bool awake = (cell->flags & CELL_FLAG_AWAKE) != 0;
        for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
            if ((e->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0) continue;
            auto* entity = static_cast<CELL_ENTITY*>(e);
            if (awake) {
                entity->flags &= ~ENTITY_FLAG_CELL_ASLEEP;
                entity->SetActive(1);
            } else {
                entity->flags |= ENTITY_FLAG_CELL_ASLEEP;
                entity->SetActive(0);
            }
        }
        for (int32_t i = 0; i < cell->portalCount; ++i) {
            if (PORTAL* portal = CELL_portal(cell, i)) UpdateDoorLighting(portal);
        }
    }
}

bool PORTAL::SphereInView(VEC3 centre, const CELL* cell, float radius) {
    if (!g_passMade || cell == nullptr) return false;
    // The camera's sphere test, on the planes copied at the pass's start.
    for (const float* plane : g_planes) {
        if (cameraPlaneDistance(plane, centre) > radius) return false;
    }
    if ((cell->flags & (CELL_FLAG_NO_OBJECT_CULL | CELL_FLAG_START)) != 0) return true;
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        const PORTAL* portal = CELL_portal(cell, i);
        if (portal == nullptr || portal->planeStamp != g_visibilityFrame) continue;
        bool inside = true;
        for (const PORTAL_PLANE& edge : portal->edges) inside = inside && planeDistance(edge, centre) <= radius;
        if (inside) return true;
    }
    return false;
}

bool PORTAL::PointInView(const PORTAL* portal, VEC3 point, float eps) {
    for (const PORTAL_PLANE& edge : portal->edges) {
        if (planeDistance(edge, point) > eps) return false;
    }
    return true;
}
