/*
 * Drives cell membership, iteration, portal moves, unloading, drawing and updating with stub
 * entities that record what is done to them. Each test builds a level, places probes by cell name,
 * calls the cell functions and then reads the probes' counters, the cell lists or the shared log
 * of SetActive values. Probes live in an entity manager that the fixture creates after the base
 * set-up and destroys before the base tear-down, so a test holds plain pointers and frees nothing
 * itself.
 */
#include "game/cells/cell_entity.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cells_fixture.h"
#include "game/cells/cell.h"
#include "game/entities/cell_entity_type.h"
#include "game/entities/level_global_entities.h"

namespace {

class CellsEntityProbe : public CELL_ENTITY {
public:
    CellsEntityProbe(ENTITY_MANAGER* owner, const char* text, uint32_t typeCode, uint32_t kind, std::vector<int>* calls)
        : CELL_ENTITY(owner, text, typeCode, kind), m_calls(calls) {}
    void Update(float) override { ++updates; }
    // Both position queries answer the origin, so the tests that move a probe pass the target
    // point explicitly.
    void GetPosition(VEC3* out) override { *out = {}; }
    void GetSecondPosition(VEC3* out) override { *out = {}; }
    void SetActive(int on) override { m_calls->push_back(on); }
    void Render() override { ++renders; }
    int updates = 0;
    int renders = 0;

private:
    // Borrowed from the fixture, which must outlive the probe; SetActive writes through it without
    // a null check. One vector serves all probes, so it keeps the order of calls across them.
    std::vector<int>* m_calls;
};

class CellsEntities : public CellsLevelFixture {
protected:
    void SetUp() override {
        CellsLevelFixture::SetUp();
        ENTITY_MANAGER::Create(&probes, "CellsEntityProbes", sizeof(CellsEntityProbe), 16, 8);
    }
    void TearDown() override {
        // The cell lists and the global list hold pointers to probes, so both are emptied before
        // the manager that owns the probes goes.
        CELL::EndLevel();
        LEVEL::ClearGlobalEntities();
        ENTITY_MANAGER::Destroy(&probes);
        CellsLevelFixture::TearDown();
    }

    CellsEntityProbe* make(const char* name, uint32_t type, const char* where, uint32_t kind = 0) {
        CellsEntityProbe* e = ENTITY_MANAGER_new<CellsEntityProbe>(&probes, name, type, kind, &calls);
        // A null place leaves the probe in no cell, which several tests rely on.
        if (where != nullptr) CELL_ENTITY::SetCell(e, cell(where));
        return e;
    }

    // Names met by the iterator, in order.
    static std::vector<std::string> walk(CELL* home, uint32_t flags, uint32_t a = 0, uint32_t b = 0) {
        std::vector<std::string> names;
        CELL_ENTITY_ITER iter;
        CELL_ENTITY_ITER_init(&iter, home, flags, a, b);
        // The init call has already put the first match in iter.current, so the loop starts from
        // it and advances afterwards; null means an empty or finished walk.
        for (ENTITY* e = iter.current; e != nullptr; e = CELL_ENTITY_ITER_advance(&iter)) names.push_back(e->name);
        return names;
    }

    ENTITY_MANAGER probes{};
    std::vector<int> calls;
};

// The frame's drawing walk: the render operation of each entity of a cell the view sees, once,
// and none of an entity whose deletion was asked for or of a cell out of sight.
TEST_F(CellsEntities, TheDrawingWalkRendersTheEntitiesOfVisibleCellsOnly) {
    buildLevel(kCellsThreeRooms);
    CellsEntityProbe* seen = make("seen", CELL_ENTITY_CHARACTER, "hall");
    CellsEntityProbe* going = make("going", CELL_ENTITY_CORPSE, "hall");
    CellsEntityProbe* hidden = make("hidden", CELL_ENTITY_CHARACTER, "yard");
    CellsEntityProbe* nowhere = make("nowhere", CELL_ENTITY_CHARACTER, nullptr);
    // The request only marks the probe: the object stays alive, and its counter is still read
    // after the draw.
    going->RequestDelete();
    cell("yard")->flags &= ~CELL_FLAG_VISIBLE;
    CELL::RenderEntities();
    EXPECT_EQ(seen->renders, 1);
    EXPECT_EQ(going->renders, 0);
    EXPECT_EQ(hidden->renders, 0);
    EXPECT_EQ(nowhere->renders, 0);
    cell("yard")->flags |= CELL_FLAG_VISIBLE;
    // The frame number is not stepped between the two draws, yet the count reaches 2: unlike
    // updates, rendering is not limited to once per frame number.
    CELL::RenderEntities();
    EXPECT_EQ(seen->renders, 2);
    EXPECT_EQ(hidden->renders, 1);
}

TEST_F(CellsEntities, ListsCountTheirMembersAndIgnoreStrangers) {
    buildLevel(kCellsThreeRooms);
    CellsEntityProbe* a = make("a", CELL_ENTITY_FURNITURE, "hall");
    CellsEntityProbe* b = make("b", CELL_ENTITY_PICKUP, "hall");
    CELL* hall = cell("hall");
    EXPECT_EQ(hall->entities.count, 2);
    // New members go to the front, so b, placed last, heads the list.
    EXPECT_EQ(hall->entities.first, b);
    EXPECT_EQ(a->cell, hall);
    // Setting the same cell again must change nothing. Unlinking and linking anew would move a to
    // the front, which the check on first would catch.
    CELL_ENTITY::SetCell(a, hall);
    EXPECT_EQ(hall->entities.count, 2) << "already there";
    EXPECT_EQ(hall->entities.first, b);

    CellsEntityProbe* stranger = make("stranger", CELL_ENTITY_FURNITURE, nullptr);
    CELL_ENTITY::RemoveFromCell(&hall->entities, stranger);
    EXPECT_EQ(hall->entities.count, 2);
    stranger->Delete(1);
    EXPECT_EQ(hall->entities.count, 2);

    // Names are compared without regard to case: "A" finds a.
    EXPECT_EQ(CELL::FindEntityByName("A", &hall->entities), a);
    EXPECT_EQ(CELL::FindEntityByName("c", &hall->entities), nullptr);

    CELL_ENTITY::SetCell(a, cell("kitchen"));
    EXPECT_EQ(hall->entities.count, 1);
    EXPECT_EQ(cell("kitchen")->entities.first, a);
    // Deletion unlinks the entity from its cell; b was the last one left, so the head becomes null
    // as well.
    b->Delete(1);
    EXPECT_EQ(hall->entities.count, 0);
    EXPECT_EQ(hall->entities.first, nullptr);

    // No cell holds this height, so the entity drops out of the kitchen altogether. The next call
    // finds the yard from the point alone, with no current cell to start from.
    CELL_ENTITY::UpdateCellAtPosition(a, {0.0f, 0.0f, 99.0f});
    EXPECT_EQ(a->cell, nullptr);
    EXPECT_EQ(a->cellList, nullptr);
    EXPECT_EQ(cell("kitchen")->entities.count, 0);
    CELL_ENTITY::UpdateCellAtPosition(a, {0.0f, 7.0f, 0.0f});
    EXPECT_EQ(a->cell, cell("yard"));

    make("c", CELL_ENTITY_CAR, "yard");
    // Clearing unlinks the members without destroying them: a is still read afterwards, and its
    // back pointer is null.
    CELL::ClearEntityList(&cell("yard")->entities);
    EXPECT_EQ(cell("yard")->entities.count, 0);
    EXPECT_EQ(a->cellList, nullptr);
}

TEST_F(CellsEntities, TheIteratorFiltersAndWalksEachNeighbourOnce) {
    // Two portals join a and b; c hangs off b only.
    buildLevel(R"(
cell a centre=0,0,0 half=5,5,2
ref p1
ref p2
ref p3
cell b centre=10,0,0 half=5,5,2
ref p1
ref p2
cell c centre=0,10,0 half=5,5,2
ref p3
portal p1 a b centre=5,-2,0 half=0.1,1,1
portal p2 b a centre=5,2,0 half=0.1,1,1
portal p3 a c centre=0,5,0 half=1,0.1,1
)");
    // Within a cell the walk runs newest first, so guard comes before sofa and van before medkit.
    // The trailing 9 is the kind that the subkind filter looks for.
    make("sofa", CELL_ENTITY_FURNITURE, "a");
    make("guard", CELL_ENTITY_CHARACTER, "a", 9);
    make("medkit", CELL_ENTITY_PICKUP, "b", 9);
    make("van", CELL_ENTITY_CAR, "b");
    make("crate", CELL_ENTITY_FURNITURE_SECOND, "c");

    EXPECT_EQ(walk(cell("a"), 0), (std::vector<std::string>{"guard", "sofa"}));
    // Cell b is reachable through both p1 and p2 but contributes its entities once; crate follows
    // through p3, which joins a and c.
    EXPECT_EQ(walk(cell("a"), CELL_ITER_NEIGHBOURS),
              (std::vector<std::string>{"guard", "sofa", "van", "medkit", "crate"}));
    EXPECT_EQ(walk(cell("a"), CELL_ITER_SKIP_HOME | CELL_ITER_NEIGHBOURS),
              (std::vector<std::string>{"van", "medkit", "crate"}));
    // With both match flags the two values are alternatives for the type: sofa fits the first,
    // medkit the second, and crate's FURNITURE_SECOND neither. With the subkind flag alone, as
    // below, they are compared with the kind.
    EXPECT_EQ(walk(cell("a"), CELL_ITER_NEIGHBOURS | CELL_ITER_MATCH_TYPE | CELL_ITER_MATCH_SUBKIND,
                   CELL_ENTITY_FURNITURE, CELL_ENTITY_PICKUP),
              (std::vector<std::string>{"sofa", "medkit"}));
    EXPECT_EQ(walk(cell("a"), CELL_ITER_NEIGHBOURS | CELL_ITER_MATCH_SUBKIND, 9, 9),
              (std::vector<std::string>{"guard", "medkit"}));
    // Skipping home without asking for neighbours leaves nothing to visit.
    EXPECT_TRUE(walk(cell("c"), CELL_ITER_SKIP_HOME).empty());
}

TEST_F(CellsEntities, MovingThroughPortalsChangesCellsOnlyOnceThePortalIsLeft) {
    buildLevel(kCellsThreeRooms);
    CellsEntityProbe* walker = make("walker", CELL_ENTITY_CHARACTER, "hall");
    cell("kitchen")->flags &= ~CELL_FLAG_AWAKE;
    // The steps form one path: each starts from the cell and portal the previous one left, so
    // their order matters.
    const struct {
        VEC3 point;
        const char* cell;
        const char* portal;
    } steps[] = {
        {{4.0f, 0.0f, 0.0f}, "hall", nullptr},
        {{5.05f, 0.0f, 0.0f}, "hall", "door_a"},  // in the door's box: still the hall
        {{5.0f, 0.5f, 0.0f}, "hall", "door_a"},
        {{6.0f, 0.0f, 0.0f}, "kitchen", nullptr},
        {{60.0f, 0.0f, 0.0f}, "kitchen", nullptr},  // out of the level: the last cell stays
        {{4.0f, 0.0f, 0.0f}, "hall", nullptr},      // straight through the face, beyond a portal
        {{0.0f, 7.0f, 0.0f}, "yard", nullptr},
    };
    for (const auto& step : steps) {
        CELL_ENTITY::MoveToCell(walker, step.point);
        EXPECT_EQ(walker->cell, cell(step.cell)) << step.point.x << "," << step.point.y;
        EXPECT_EQ(walker->portal, step.portal == nullptr ? nullptr : portal(step.portal)) << step.point.x;
        // cellList points at the head field of the cell's list, so it has to change together with
        // cell.
        EXPECT_EQ(walker->cellList, &cell(step.cell)->entities.first);
    }
    // Kitchen asleep, hall and yard awake.
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(cell("kitchen")->entities.count, 0);
    EXPECT_EQ(cell("yard")->entities.count, 1);

    CellsEntityProbe* nowhere = make("nowhere", CELL_ENTITY_CHARACTER, nullptr);
    // A move works from the current cell, so an entity without one stays without;
    // UpdateCellAtPosition is the call that places it.
    CELL_ENTITY::MoveToCell(nowhere, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(nowhere->cell, nullptr);
}

TEST_F(CellsEntities, UnloadingACellFreesOrParksItsInstancesButNotCarriedOnes) {
    buildLevel(kCellsThreeRooms);
    CellsEntityProbe* chair = make("chair", CELL_ENTITY_FURNITURE, "hall");
    CellsEntityProbe* carried = make("carried", CELL_ENTITY_PICKUP, "hall");
    CellsEntityProbe* guard = make("guard", CELL_ENTITY_CHARACTER, "hall");
    // Having an owner is what marks the pickup as carried and spares it from both unloads.
    carried->owner = guard;
    ASSERT_EQ(LEVEL::AddGlobalEntity(guard), 1);
    CELL::UnloadInstances(cell("hall"), 0);
    EXPECT_EQ(LEVEL::GlobalEntityCount(), 1) << "only a release lets characters go";
    // Without release the chair is only parked: both flags must be set, and its memory is still
    // readable.
    EXPECT_EQ(chair->flags & (ENTITY_FLAG_FROZEN | ENTITY_FLAG_DELETE_REQUESTED),
              ENTITY_FLAG_FROZEN | ENTITY_FLAG_DELETE_REQUESTED);
    EXPECT_EQ(carried->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_EQ(guard->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);

    CELL::UnloadInstances(cell("hall"), 1);
    // The release frees the chair, so its pointer may no longer be used and the manager is asked
    // by name instead.
    EXPECT_EQ(ENTITY_MANAGER::FindByName(&probes, "chair"), nullptr);
    EXPECT_NE(ENTITY_MANAGER::FindByName(&probes, "carried"), nullptr);
    // The two left are carried and guard; the guard loses its global entry and flag but stays in
    // the hall.
    EXPECT_EQ(cell("hall")->entities.count, 2);
    EXPECT_EQ(LEVEL::GlobalEntityCount(), 0);
    EXPECT_EQ(guard->flags & ENTITY_FLAG_GLOBAL, 0u);
}

TEST_F(CellsEntities, AwakeActiveCellsUpdateTheirEntitiesOncePerFrame) {
    buildLevel(kCellsThreeRooms);
    CellsEntityProbe* awake = make("awake", CELL_ENTITY_FURNITURE, "hall");
    CellsEntityProbe* asleep = make("asleep", CELL_ENTITY_FURNITURE, "kitchen");
    cell("kitchen")->flags &= ~CELL_FLAG_AWAKE;
    // The next frame, as the game's update steps it: entities are stamped with the frame before
    // the one they are made in, so a fixed number could be theirs already.
    ENTITY_setFrame(ENTITY_getFrameNumber() + 1, 0.1f);
    CELL::UpdateTransition(0.1f);
    // Repeated under the same frame number, the second call finds the probe already stamped, so
    // the count stays at 1.
    CELL::UpdateTransition(0.1f);
    EXPECT_EQ(awake->updates, 1);
    EXPECT_EQ(asleep->updates, 0);
}

}  // namespace
