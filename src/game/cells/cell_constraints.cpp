/*
 * Manages a cell's fixed-size pool of bodies and joint records, and the rig through which the
 * solver sees the joints in use. Creating the pool allocates the arrays once; after that, records
 * are taken from the end of the used part, and removal closes the gaps, so the used records are
 * always the first `count` of each array. The rig holds its own copies of the hinge and universal
 * counts, which have to be refreshed whenever those change. Nothing grows: a request that does not
 * fit is refused.
 */
#include "game/cells/cell_constraints.h"

#include <cstdio>
#include <new>

#include "dynamics/hinge_joint.h"
#include "dynamics/point_joint.h"
#include "dynamics/universal_joint.h"
#include "game/cells/cell.h"
#include "physics/rigid_body.h"

namespace {

// Null means either that no records were asked for or that memory ran out; the caller tells the
// two apart by the count.
template <typename T>
T* makeRecords(int32_t count) {
    return count > 0 ? new (std::nothrow) T[count]() : nullptr;
}

// The solver takes the joints in use; reserved point records wait for a joint and are not solved.
void refreshRig(CELL_CONSTRAINT_SET* set) {
    set->rig.liveHinges = set->hinges;
    set->rig.liveHingeCount = set->count[CELL_CONSTRAINT_HINGE];
    set->rig.liveUniversals = set->universals;
    set->rig.liveUniversalCount = set->count[CELL_CONSTRAINT_UNIVERSAL];
}

// Drops every record the test picks, moving the later ones down one place each.
template <typename T, typename Picks>
void removeWhere(T* records, int32_t* count, Picks picks) {
    // `kept` is the next place to fill. With bodies A, B, A, C and A picked, B moves to place 0
    // and C to place 1, and places 2 and 3 are cleared. Order is preserved, but a pointer to a
    // later record may now show a different one.
    int32_t kept = 0;
    for (int32_t i = 0; i < *count; ++i) {
        if (picks(records[i])) continue;
        if (kept != i) records[kept] = records[i];
        ++kept;
    }
    for (int32_t i = kept; i < *count; ++i) records[i] = T{};
    *count = kept;
}

}  // namespace

bool CELL::CreateConstraintSet(CELL* cell, int32_t first, int32_t second, int32_t third, int32_t fourth) {
    if (cell == nullptr) return false;
    // An existing pool counts as success whatever its room; the sizes passed are then ignored.
    if (cell->constraints != nullptr) return true;
    auto* set = new (std::nothrow) CELL_CONSTRAINT_SET{};
    if (set == nullptr) return false;
    const int32_t room[CELL_CONSTRAINT_KINDS] = {first, second, third, fourth};
    set->bodies = makeRecords<RIGIDBODY>(first);
    set->points = makeRecords<PHYS_POINT>(second);
    set->hinges = makeRecords<PHYS_HINGE>(third);
    set->universals = makeRecords<PHYS_UNIVERSAL>(fourth);
    // A null array is a failure only where records were asked for.
    const bool made = (first <= 0 || set->bodies) && (second <= 0 || set->points) && (third <= 0 || set->hinges) &&
                      (fourth <= 0 || set->universals);
    for (int32_t k = 0; k < CELL_CONSTRAINT_KINDS; ++k) set->capacity[k] = room[k] > 0 ? room[k] : 0;
    // Stored before the check so that FreeConstraintSet can find and release a half-made set.
    cell->constraints = set;
    if (!made) {
        FreeConstraintSet(cell);
        return false;
    }
    CRIB_construct(&set->rig);
    refreshRig(set);
    // Points inside the set, so it must not outlive it.
    cell->crib = &set->rig;
    return true;
}

int32_t CELL::ReservePointConstraints(CELL* cell, RIGIDBODY* body, int32_t count) {
    CELL_CONSTRAINT_SET* set = cell != nullptr ? cell->constraints : nullptr;
    if (set == nullptr || count <= 0) return 0;
    int32_t& used = set->count[CELL_CONSTRAINT_POINT];
    // With room for 8 and 6 used, a request for 3 is refused and the count stays 6, while a
    // request for 2 fills the pool.
    if (used + count > set->capacity[CELL_CONSTRAINT_POINT]) {
        std::fprintf(stderr,
                     "CELL > the constraint pool of a cell is full: %d point records not reserved (%d of %d used)\n",
                     count, used, set->capacity[CELL_CONSTRAINT_POINT]);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        PHYS_POINT& record = set->points[used++];
        record = PHYS_POINT{};
        record.bodyA = body;
    }
    return count;
}

PHYS_UNIVERSAL* CELL::TakeUniversal(CELL* cell) {
    CELL_CONSTRAINT_SET* set = cell != nullptr ? cell->constraints : nullptr;
    if (set == nullptr) return nullptr;
    int32_t& used = set->count[CELL_CONSTRAINT_UNIVERSAL];
    if (used >= set->capacity[CELL_CONSTRAINT_UNIVERSAL]) {
        std::fprintf(stderr, "CELL > the constraint pool of a cell is full: no universal joint made\n");
        return nullptr;
    }
    PHYS_UNIVERSAL* joint = &set->universals[used++];
    *joint = PHYS_UNIVERSAL{};
    // The rig counts the joint from here on though it is still empty; the caller fills it through
    // the returned pointer.
    refreshRig(set);
    return joint;
}

void CELL::RemoveBodyConstraints(CELL* cell, const RIGIDBODY* body) {
    CELL_CONSTRAINT_SET* set = cell != nullptr ? cell->constraints : nullptr;
    if (set == nullptr || body == nullptr) return;
    removeWhere(set->points, &set->count[CELL_CONSTRAINT_POINT],
                [body](const PHYS_POINT& p) { return p.bodyA == body || p.bodyB == body; });
    // A joint left holding a body that is going away would be solved against freed memory.
    removeWhere(set->universals, &set->count[CELL_CONSTRAINT_UNIVERSAL],
                [body](const PHYS_UNIVERSAL& u) { return u.bodyA == body || u.bodyB == body; });
    refreshRig(set);
}

void CELL::FreeConstraintSet(CELL* cell) {
    if (cell == nullptr || cell->constraints == nullptr) return;
    CELL_CONSTRAINT_SET* set = cell->constraints;
    // After a failed creation `crib` was never set to this rig, so any other value is left alone.
    if (cell->crib == &set->rig) cell->crib = nullptr;
    delete[] set->bodies;
    delete[] set->points;
    delete[] set->hinges;
    delete[] set->universals;
    delete set;
    cell->constraints = nullptr;
}
