// The level's cells: set-up from CELLPORT.BIN records, the cell table and list,
// the point and volume queries and the colour map. Lights are in
// cell_lights.cpp, the cell INI in cell_ini.cpp.
#include "game/cells/cell.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "collide/primitive.h"
#include "game/cells/cell_entity.h"
#include "game/cells/cell_internal.h"
#include "game/cells/cell_scene.h"
#include "game/cells/portal.h"
#include "game/cells/section.h"
#include "game/effects/lights.h"
#include "game/entities/entity_flags.h"
#include "game/entities/level_selection.h"
#include "game/furniture/furniture.h"
#include "lm/core/lm_pool.h"

namespace {

// Half of the thickness that fillBoxFields gives the thinnest axis of the widened box, so that
// side always ends up 0.01 units thick.
constexpr float kWidenedHalfThickness = 0.005f;

// Owns the level's cells, one element per record read. The list and the table below hold bare
// pointers into this array, so they become stale the moment it is deleted. A cell that Setup left
// out stays here but is in neither of them.
CELL* g_cellArray = nullptr;
int32_t g_cellArrayCount = 0;
CELL* g_listHead = nullptr;
CELL* g_listTail = nullptr;
int32_t g_listCount = 0;
HASHTABLE g_cellTable = {0, 0xFFFFFFFFu, 0, nullptr};
// Tells whether g_cellTable has been initialised. FindByName and EndLevel check it, so both can be
// called before the first BeginLevel.
bool g_cellTableMade = false;

// Axis 0 is x, 1 is y, and any other number reads z.
float cellAxis(const VEC3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

float& cellAxisRef(VEC3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The comparison is exact and takes the four listed values only: -90 or 360 does not count, and
// CELL_buildVolume then leaves the extents unswapped.
bool isRightAngle(float angle) {
    return angle == 0.0f || angle == 90.0f || angle == 180.0f || angle == 270.0f;
}

// Each 90 degrees about an axis exchanges the extents of the two other axes.
void swapForAngle(float angle, float* a, float* b) {
    // 90 swaps once, 180 swaps twice and so changes nothing, 270 swaps three times, which equals
    // one swap. The angle must have passed isRightAngle.
    while (angle > 0.0f) {
        std::swap(*a, *b);
        angle -= 90.0f;
    }
}

// Derives the remaining fields from centre and halfExtents, which must be set first. Nothing keeps
// them in step later, so a change to either calls for another run.
void fillBoxFields(CELL_VOLUME* volume) {
    const VEC3 c = volume->centre;
    const VEC3 h = volume->halfExtents;
    volume->radiusSquared = h.x * h.x + h.y * h.y + h.z * h.z;
    volume->radius = std::sqrt(volume->radiusSquared);
    volume->min = {c.x - h.x, c.y - h.y, c.z - h.z};
    volume->max = {c.x + h.x, c.y + h.y, c.z + h.z};
    volume->widenedMin = volume->min;
    volume->widenedMax = volume->max;
    // Finds the axis with the smallest half extent. On a tie z wins over y, and both win over x:
    // half extents (2, 2, 3) give y, (2, 3, 2) give z.
    int thin = 1;
    if (h.x < h.y && h.x < h.z) {
        thin = 0;
    } else if (h.z <= h.y) {
        thin = 2;
    }
    // The thin axis is replaced, not extended: a flat box with centre y = 4 and half extent 0 gets
    // 3.995 to 4.005, and a thicker one gets the same range.
    cellAxisRef(volume->widenedMin, thin) = cellAxis(c, thin) - kWidenedHalfThickness;
    cellAxisRef(volume->widenedMax, thin) = cellAxis(c, thin) + kWidenedHalfThickness;
}

// Appending keeps the cells in record order, which decides the winner when FindCellAtPoint meets
// overlapping cells.
void appendToCellList(CELL* cell) {
    cell->next = nullptr;
    cell->previous = g_listTail;
    if (g_listTail != nullptr) {
        g_listTail->next = cell;
    } else {
        g_listHead = cell;
    }
    g_listTail = cell;
    ++g_listCount;
}

void setUpSubBoxes(CELL* cell, const CELLBIN_CELL& record) {
    if (record.subBoxCount == 0) return;
    cell->subBoxCount = static_cast<int32_t>(record.subBoxCount);
    cell->subBoxes = new CELL_SUBBOX[record.subBoxCount]();
    // The bounds start from the cell's own box, so sub-boxes can enlarge the volume but never
    // shrink it. ContainsPoint relies on this: it rejects a point by the outer volume before it
    // looks at the sub-boxes.
    VEC3 low = cell->volume.min;
    VEC3 high = cell->volume.max;
    for (uint32_t i = 0; i < record.subBoxCount; ++i) {
        CELL_SUBBOX& box = cell->subBoxes[i];
        CELLBIN_subBox(record, i, &box.centre, &box.halfExtents);
        const VEC3 c = box.centre;
        const VEC3 h = box.halfExtents;
        box.radiusSquared = h.x * h.x + h.y * h.y + h.z * h.z;
        box.min = {c.x - h.x, c.y - h.y, c.z - h.z};
        box.max = {c.x + h.x, c.y + h.y, c.z + h.z};
        low = {std::fmin(low.x, box.min.x), std::fmin(low.y, box.min.y), std::fmin(low.z, box.min.z)};
        high = {std::fmax(high.x, box.max.x), std::fmax(high.y, box.max.y), std::fmax(high.z, box.max.z)};
    }
    const CELL_VOLUME& v = cell->volume;
    // The volume is rebuilt only when a sub-box reached outside it. The comparison is bitwise, so
    // at worst 0.0 against -0.0 causes a needless rebuild with equal bounds.
    if (std::memcmp(&low, &v.min, sizeof low) != 0 || std::memcmp(&high, &v.max, sizeof high) != 0) {
        CELL_volumeFromBox(&cell->volume, low, high);
    }
}

void setUpColourMap(CELL* cell, const CELLBIN_CELL& record) {
    // Multiplied in 64 bits, so that two large 32-bit sizes cannot wrap round to a small texel
    // count. With no texels colourMap is not allocated, and SampleColourMap answers with its
    // default colours.
    const uint64_t texels = uint64_t{record.gridWidth} * record.gridHeight;
    if (texels == 0) return;
    cell->gridWidth = static_cast<int32_t>(record.gridWidth);
    cell->gridHeight = static_cast<int32_t>(record.gridHeight);
    cell->colourMap = new uint32_t[texels];
    for (uint64_t i = 0; i < texels; ++i) {
        const uint32_t index = static_cast<uint32_t>(i);
        // Colour A comes from grid1 and sits in the low 16 bits, colour B comes from grid2 and
        // sits above it. sampleColourRow unpacks them in the same way.
        cell->colourMap[i] =
            (uint32_t{CELLBIN_gridValue(record.grid2, index)} << 16) | CELLBIN_gridValue(record.grid1, index);
    }
    cell->memoryAll += texels * sizeof(uint32_t);
}

// Releases what the cell owns and resets it to an empty cell, so no freed pointer stays behind in
// it. It does not unlink the cell from the list or the table; EndLevel drops those as a whole.
void freeCell(CELL* cell) {
    // The entities and point lights belong to their managers, which the level
    // unload empties on its own; the cell only lets go of them.
    CELL::ClearEntityList(&cell->entities);
    CELL::ClearEntityList(&cell->pointLights);
    // Unlike the point lights above, these lights are owned by the cell and are deleted here.
    for (LIGHT*& light : cell->lights) {
        delete light;
        light = nullptr;
    }
    delete[] cell->subBoxes;
    delete[] cell->colourMap;
    delete[] cell->portalArray;
    if (cell->cellList != nullptr) {
        HASHTABLE_destroy(cell->cellList);
        delete cell->cellList;
    }
    CELL_freeScene(cell->scene);
    CELL::FreeCollision(cell);
    CELL::FreeConstraintSet(cell);
    *cell = CELL{};
}

// Scales 5 bits of red, 6 of green and 5 of blue to 0..1 each: 0xF800 gives (1, 0, 0) and 0xFFFF
// gives (1, 1, 1).
VEC3 decodeRgb565(uint32_t value) {
    return {static_cast<float>((value >> 11) & 31) / 31.0f, static_cast<float>((value >> 5) & 63) / 63.0f,
            static_cast<float>(value & 31) / 31.0f};
}

VEC3 mixColour(VEC3 a, VEC3 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Colour A and B of one grid row at column u, mixed with the right neighbour;
// a texel without data gives way to the other. False when neither has data.
bool sampleColourRow(const CELL* cell, int32_t row, int32_t column, float fraction, VEC3* a, VEC3* b) {
    const uint32_t* texels = cell->colourMap + static_cast<int64_t>(row) * cell->gridWidth;
    const uint32_t left = texels[column];
    // The last column has no right neighbour. Treating it as a texel without data makes the left
    // one stand in for it, so the mix returns the left colour whatever the fraction is.
    const uint32_t right = column + 1 < cell->gridWidth ? texels[column + 1] : CELL_NO_COLOUR_DATA;
    // The marker is compared with the whole 32-bit texel, so colours A and B are present or absent
    // together.
    const bool leftData = left != CELL_NO_COLOUR_DATA;
    const bool rightData = right != CELL_NO_COLOUR_DATA;
    if (!leftData && !rightData) return false;
    const uint32_t first = leftData ? left : right;
    const uint32_t second = rightData ? right : left;
    *a = mixColour(decodeRgb565(first & 0xFFFF), decodeRgb565(second & 0xFFFF), fraction);
    *b = mixColour(decodeRgb565(first >> 16), decodeRgb565(second >> 16), fraction);
    return true;
}

// Grid coordinate of one axis: its whole part clamped into the grid (a point
// outside the box must not read outside the map) and its fraction in 0..1.
void gridCoordinate(float value, float low, float high, int32_t cells, int32_t* whole, float* fraction) {
    // The half is taken off before scaling. With a box from 0 to 10 and 10 cells, 3.75 gives
    // offset 3.25, hence whole part 3 and fraction 0.25.
    const float offset = (value - low) - 0.5f;
    float u = offset < 0.0f ? 0.0f : static_cast<float>(cells) / (high - low) * offset;
    // Written as a negated test so that NaN also becomes 0. It can arise from a box without
    // extent, and converting it to an integer would be undefined.
    if (!(u >= 0.0f)) u = 0.0f;
    // The upper bound is tested before the conversion, which keeps the cast in range. In the same
    // 10-cell box, 50 gives u = 49.5 and index 9.
    int32_t index = u >= static_cast<float>(cells) ? cells - 1 : static_cast<int32_t>(u);
    float part = u - static_cast<float>(index);
    // Past the far edge the remainder exceeds 1, 40.5 in that case, and is dropped so that the
    // last texel is used unmixed.
    if (part < 0.0f || part > 1.0f) part = 0.0f;
    *whole = index;
    *fraction = part;
}

}  // namespace

// --- Volumes --------------------------------------------------------------------------------

void CELL_buildVolume(CELL_VOLUME* volume, VEC3 centre, VEC3 halfExtents, VEC3 angles) {
    // Turns the extents instead of the box, so the result stays aligned to the axes. The swaps run
    // in the order x, y, z, and each works on the outcome of the one before: (1, 2, 3) with angles
    // (90, 90, 0) becomes (1, 3, 2), then (2, 3, 1). If one angle is not a right angle, no swap is
    // made at all.
    VEC3 h = halfExtents;
    if (isRightAngle(angles.x) && isRightAngle(angles.y) && isRightAngle(angles.z)) {
        swapForAngle(angles.x, &h.y, &h.z);
        swapForAngle(angles.y, &h.x, &h.z);
        swapForAngle(angles.z, &h.x, &h.y);
    }
    volume->centre = centre;
    volume->halfExtents = h;
    fillBoxFields(volume);
}

void CELL_volumeFromBox(CELL_VOLUME* volume, VEC3 min, VEC3 max) {
    volume->centre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    volume->halfExtents = {(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
    fillBoxFields(volume);
    // fillBoxFields has computed the corners from centre and half extents, which can round. The
    // given corners are put back exactly.
    volume->min = min;
    volume->max = max;
}

bool CELL_boxContains(VEC3 min, VEC3 max, VEC3 point) {
    return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y && point.z >= min.z &&
           point.z <= max.z;
}

// --- Portals of a cell ----------------------------------------------------------------------

PORTAL* CELL_portal(const CELL* cell, int32_t index) {
    // The portal count alone decides which storage is in use, here, in CELL_setPortal and in
    // Setup. Changing portalCount after Setup would make these look in the wrong place. Null is
    // returned for a bad index and for a slot not linked yet.
    if (index < 0 || index >= cell->portalCount) return nullptr;
    return cell->portalCount > CELL_HELD_PORTALS ? cell->portalArray[index] : cell->heldPortals[index];
}

void CELL_setPortal(CELL* cell, int32_t index, PORTAL* portal) {
    if (index < 0 || index >= cell->portalCount) return;
    if (cell->portalCount > CELL_HELD_PORTALS) {
        cell->portalArray[index] = portal;
    } else {
        cell->heldPortals[index] = portal;
    }
}

// The cell is expected to be one of the portal's two sides; for an unrelated cell the result is
// simply firstCell.
CELL* CELL_otherCell(const PORTAL* portal, const CELL* cell) {
    if (portal == nullptr) return nullptr;
    return portal->firstCell == cell ? portal->secondCell : portal->firstCell;
}

// --- Level state ----------------------------------------------------------------------------

void CELL::BeginLevel() {
    // Clears the previous level first, so starting twice in a row leaks nothing. It must run
    // before SetupCells, because Setup inserts into the table made here.
    EndLevel();
    HASHTABLE_init(&g_cellTable, 0);
    g_cellTableMade = true;
    CELLS_INTERNAL_resetIni();
    CELLS_INTERNAL_resetDynamicLight();
}

// Call it once per BeginLevel, since it replaces the array pointer without freeing. The records
// from index first onwards become cells: 10 records with first 4 give 6 cells, and first 12 gives
// none instead of wrapping. The returned count includes cells that Setup left out.
int32_t CELL::SetupCells(const CELLBIN* bin, uint32_t first, FILE_RECORD* collision) {
    const uint32_t count = bin->cellCount > first ? bin->cellCount - first : 0;
    g_cellArray = count == 0 ? nullptr : new CELL[count]();
    g_cellArrayCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        CELLBIN_CELL record;
        CELLBIN_readCell(bin, first + i, &record);
        Setup(&g_cellArray[i], record, collision);
    }
    return g_cellArrayCount;
}

// Array index i belongs to record first + i, so bin and first must be the ones SetupCells was
// given. It is a separate pass because the portals are looked up by name and have to exist by
// then.
void CELL::LinkPortals(const CELLBIN* bin, uint32_t first) {
    for (int32_t i = 0; i < g_cellArrayCount; ++i) {
        CELL* cell = &g_cellArray[i];
        // Passes over cells that Setup left out: they have no name id or are not what the table
        // holds under it.
        if (cell->nameId == 0 || FindByName(cell->nameId) != cell) continue;
        CELLBIN_CELL record;
        if (!CELLBIN_readCell(bin, first + static_cast<uint32_t>(i), &record)) continue;
        for (int32_t p = 0; p < cell->portalCount; ++p) {
            CELL_setPortal(cell, p, PORTAL::FindByName(CELLBIN_portalRef(record, static_cast<uint32_t>(p))));
        }
    }
}

void CELL::EndLevel() {
    ReleaseDynamicLight();
    CELLS_INTERNAL_resetDynamicLight();
    PORTAL::FreeAll();
    for (int32_t i = 0; i < g_cellArrayCount; ++i) freeCell(&g_cellArray[i]);
    delete[] g_cellArray;
    g_cellArray = nullptr;
    g_cellArrayCount = 0;
    // The list and table entries point into the array just deleted, so they are dropped along with
    // it. From here First and FindByName return null until new cells are set up.
    g_listHead = nullptr;
    g_listTail = nullptr;
    g_listCount = 0;
    if (g_cellTableMade) HASHTABLE_destroy(&g_cellTable);
    g_cellTableMade = false;
    CELLS_INTERNAL_resetIni();
    CELLS_INTERNAL_releaseLineTests();
    PORTAL::ResetVisibility();
    CELLS_INTERNAL_releaseProjectors();
}

bool CELL::Setup(CELL* cell, const CELLBIN_CELL& record) {
    return Setup(cell, record, nullptr);
}

// Returns false when the cell file is missing; the cell then stays out of the list and the table.
// The collision record is read in step with the cells, one entry per call, so calls must follow
// record order. Null means that no collision is loaded.
bool CELL::Setup(CELL* cell, const CELLBIN_CELL& record, FILE_RECORD* collision) {
    char path[LEVEL_PATH_SIZE + 2 * CELLBIN_NAME_SIZE];
    std::snprintf(path, sizeof path, "%s\\cells\\%s.wcd", LEVEL::Folder(), record.name);
    if (!FILE_exists(path)) {
        std::fprintf(stderr, "CELL::Setup > Missing cell file '%s': cell '%s' left out\n", path, record.name);
        // Its COLLISION.BIN entry is still passed over, so that the cells after
        // it read their own.
        if (collision != nullptr) {
            LoadCollision(cell, collision);
            FreeCollision(cell);
        }
        return false;
    }
    std::snprintf(cell->name, sizeof cell->name, "%s", record.name);
    // The hash ignores case, so names that differ only in case count as duplicates below.
    cell->nameId = STRING_hashNoCase(0, record.name);
    if (HASHTABLE_find(&g_cellTable, cell->nameId) != nullptr) {
        DEBUG_abortPrintf("CELL::Setup > Duplicate cell name '%s'\n", record.name);
    }
    if (!HASHTABLE_insert(&g_cellTable, cell->nameId, cell)) DEBUG_abortPrintf("CELL::Setup > Out of memory\n");
    appendToCellList(cell);
    for (LIGHT*& light : cell->lights) light = nullptr;
    cell->bloomKind = 0;
    cell->cellList = nullptr;
    cell->flags = CELL_FLAG_VISIBLE | CELL_FLAG_AWAKE;
    cell->previousFlags = cell->flags;
    cell->shadowIntensity = 1.0f;

    // Without sections the whole level is loaded at once, so scene and furniture come in here and
    // the cell is active immediately. With sections the cell starts without the loaded and active
    // flags, and UpdateTransition skips it until it gets the latter. The sections must therefore
    // be known before the cells are set up.
    if (SECTION::Count() == 0) {
        std::snprintf(path, sizeof path, "%s\\cells\\%s", LEVEL::Folder(), record.name);
        LoadScene(cell, path);
        FURNITURE::LoadInstances(path, cell);
        cell->flags |= CELL_FLAG_LOADED | CELL_FLAG_ACTIVE;
    }
    if (collision != nullptr) LoadCollisionCounted(cell, collision);
    cell->portalCount = static_cast<int32_t>(record.portalRefCount);

    CELL_buildVolume(&cell->volume, record.centre, record.halfExtents, record.angles);
    // Copied before setUpSubBoxes can enlarge the volume. The colour map is laid over the record's
    // own box, and SampleColourMap would read shifted texels if it used the enlarged one.
    cell->baseMin = cell->volume.min;
    cell->baseMax = cell->volume.max;
    setUpSubBoxes(cell, record);
    setUpColourMap(cell, record);
    CELLS_INTERNAL_setUpLights(cell, record);
    // Zeroed, so CELL_portal returns null for each slot until LinkPortals fills it.
    if (cell->portalCount > CELL_HELD_PORTALS) cell->portalArray = new PORTAL*[cell->portalCount]();
    return true;
}

CELL_MEMORY_SAMPLE CELL::SampleMemory() {
    MEM_POOL_SUMMARY all{};
    MEM_sumPoolStats(&all);
    MEM_POOL_STATS engine{};
    // When the engine pool's statistics cannot be had, it counts as 0 bytes.
    if (MEM_getPoolStats(LM_POOL_NAME, &engine) == 0) engine.requested = 0;
    return CELL_MEMORY_SAMPLE{all.requested, engine.requested};
}

// Use it in pairs: call SampleMemory before a loading step and pass the sample here afterwards.
// The difference is added to the cell's totals, so several steps accumulate.
void CELL::AddMemorySince(CELL* cell, const CELL_MEMORY_SAMPLE& before) {
    const CELL_MEMORY_SAMPLE now = SampleMemory();
    // Unsigned wrap-around: a step that freed more than it took lowers the total.
    cell->memoryAll += now.all - before.all;
    cell->memoryEngine += now.engine - before.engine;
}

int32_t CELL::Count() {
    return g_cellArrayCount;
}

// Reaches left-out cells too, as it indexes the array; walk from First to meet just those that
// were set up.
CELL* CELL::At(int32_t index) {
    return index >= 0 && index < g_cellArrayCount ? &g_cellArray[index] : nullptr;
}

CELL* CELL::First() {
    return g_listHead;
}

CELL* CELL::FindByName(uint32_t nameId) {
    if (!g_cellTableMade) return nullptr;
    return static_cast<CELL*>(HASHTABLE_find(&g_cellTable, nameId));
}

// --- Queries --------------------------------------------------------------------------------

bool CELL::ContainsPoint(const CELL* cell, VEC3 point) {
    if (!CELL_boxContains(cell->volume.min, cell->volume.max, point)) return false;
    // A cell without sub-boxes is its whole volume. With them, a point in the volume but between
    // the sub-boxes is outside the cell.
    if (cell->subBoxCount == 0) return true;
    for (int32_t i = 0; i < cell->subBoxCount; ++i) {
        if (CELL_boxContains(cell->subBoxes[i].min, cell->subBoxes[i].max, point)) return true;
    }
    return false;
}

// The bounds are inclusive, so a point on a face shared by two cells belongs to both, and the
// earlier record wins.
CELL* CELL::FindCellAtPoint(VEC3 point) {
    for (CELL* cell = g_listHead; cell != nullptr; cell = cell->next) {
        if (ContainsPoint(cell, point)) return cell;
    }
    return nullptr;
}

CELL* CELL::FindCellContaining(VEC3 point) {
    return FindCellAtPoint(point);
}

CELL* CELL::FindCellForVolume(const CPrimitive* primitive) {
    const VEC3 centre = primitive->position;
    // A cell that holds the centre takes precedence over one that is merely near. The radius is
    // needed only after this fails, and shapes other than box and sphere then get null.
    if (CELL* cell = FindCellAtPoint(centre)) return cell;
    float r = 0.0f;
    if (primitive->type == COLSHAPE_BOX) {
        r = primitive->GetBoundingRadius();
    } else if (primitive->type == COLSHAPE_SPHERE) {
        r = static_cast<const CSpherePrimitive*>(primitive)->radius;
    } else {
        return nullptr;
    }
    for (CELL* cell = g_listHead; cell != nullptr; cell = cell->next) {
        const VEC3 c = cell->volume.centre;
        const float dx = c.x - centre.x;
        const float dy = c.y - centre.y;
        const float dz = c.z - centre.z;
        if (dx * dx + dy * dy + dz * dz < cell->volume.radiusSquared + r * r) return cell;
    }
    return nullptr;
}

// Looks one portal away and does not test the given cell itself. Unlinked portals yield null from
// CELL_otherCell and are skipped.
CELL* CELL::NeighbourAtPoint(const CELL* cell, VEC3 point) {
    if (cell == nullptr) return nullptr;
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        CELL* other = CELL_otherCell(CELL_portal(cell, i), cell);
        if (other != nullptr && ContainsPoint(other, point)) return other;
    }
    return nullptr;
}

float CELL::PrimitiveVolume(const CPrimitive* primitive) {
    switch (primitive->type) {
        case COLSHAPE_BOX: {
            const VEC3 h = static_cast<const CBoxPrimitive*>(primitive)->halfExtents;
            return 2.0f * h.x * h.y * h.z;
        }
        case COLSHAPE_SPHERE: {
            const float r = static_cast<const CSpherePrimitive*>(primitive)->radius;
            return 4.18879f * r * r * r;
        }
        case COLSHAPE_CAPSULE: {
            const auto* capsule = static_cast<const CCapsulePrimitive*>(primitive);
            const float r = capsule->radius;
            // A sphere plus a cylinder with pi * r * r factored out, where length is the
            // cylinder's part without the caps. Radius 1 and length 2 give about 10.47.
            return (1.33333f * r + capsule->length) * r * r * 3.1415927f;
        }
        default: return 0.0f;
    }
}

// Mixes the four texels around the point, first along x within two rows, then along y between
// them; z plays no part. On false the outputs keep the defaults set first, so a caller can use
// them either way.
bool CELL::SampleColourMap(const CELL* cell, VEC3 point, VEC3* colourA, VEC3* colourB) {
    *colourA = {1.0f, 1.0f, 1.0f};
    *colourB = {0.5f, 0.5f, 0.5f};
    if (cell == nullptr || cell->colourMap == nullptr) return false;
    int32_t column = 0;
    int32_t row = 0;
    float fu = 0.0f;
    float fv = 0.0f;
    gridCoordinate(point.x, cell->baseMin.x, cell->baseMax.x, cell->gridWidth, &column, &fu);
    gridCoordinate(point.y, cell->baseMin.y, cell->baseMax.y, cell->gridHeight, &row, &fv);
    VEC3 a0;
    VEC3 b0;
    VEC3 a1;
    VEC3 b1;
    const bool first = sampleColourRow(cell, row, column, fu, &a0, &b0);
    const bool second = row + 1 < cell->gridHeight ? sampleColourRow(cell, row + 1, column, fu, &a1, &b1) : false;
    if (!first && !second) return false;
    // A row without data takes the other row's colours, so the mix along y returns those unchanged
    // instead of blending in unset values.
    if (!first) {
        a0 = a1;
        b0 = b1;
    }
    if (!second || row + 1 >= cell->gridHeight) {
        a1 = a0;
        b1 = b0;
    }
    *colourA = mixColour(a0, a1, fv);
    *colourB = mixColour(b0, b1, fv);
    return true;
}

// --- Per frame ------------------------------------------------------------------------------

void CELL::RenderEntities() {
    for (CELL* cell = g_listHead; cell != nullptr; cell = cell->next) {
        if ((cell->flags & CELL_FLAG_VISIBLE) == 0) continue;
        // The next pointer is read after Render, so an entity must not leave this list while it is
        // being drawn. The cast requires that the list hold CELL_ENTITY objects only.
        for (ENTITY* e = cell->entities.first; e != nullptr; e = e->cellNext) {
            if ((e->flags & (ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED)) != 0) continue;
            static_cast<CELL_ENTITY*>(e)->Render();
        }
    }
}

void CELL::UpdateTransition(float dt) {
    CELLS_INTERNAL_ageDynamicLight(dt);
    for (CELL* cell = g_listHead; cell != nullptr; cell = cell->next) {
        // Both flags are needed. Visibility is not tested, so a hidden cell still advances its
        // entities and doors.
        if ((cell->flags & (CELL_FLAG_AWAKE | CELL_FLAG_ACTIVE)) != (CELL_FLAG_AWAKE | CELL_FLAG_ACTIVE)) continue;
        ENTITY_updateCellList(&cell->entities.first, dt);
        DECALMESH_updateList(&cell->meshDecals, dt);
        DECAL_drawList(&cell->decals);
        for (int32_t i = 0; i < cell->portalCount; ++i) {
            if (PORTAL* portal = CELL_portal(cell, i)) PORTAL::UpdateDoors(portal, dt);
        }
    }
}
