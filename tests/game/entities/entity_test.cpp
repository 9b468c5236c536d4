/*
 * Runs probe entities through their managers and checks when they are updated, freed and found. A
 * manager pass, a cell walk and the global list can each reach the same entity, and a frame stamp
 * on it keeps that to one update a frame. Removal by request takes two passes, one to arm it and
 * one to free, while Delete acts at once. The probes write each update and free to a log that the
 * tests count, so the frame number must move on between passes that are meant to update again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/name_hash.h"
#include "entity_probe.h"
#include "game/entities/cell_entity_type.h"

namespace {

using EntityLifecycle = WorldEntityFixture;

// One row of the table below. presentAfter has three entries, so passes must not go above 3.
struct LifecycleCase {
    const char* what;
    uint32_t flagsAtStart;  // set on the entity right after it is made
    int passes;
    int updates;          // Update calls seen over the passes
    int presentAfter[3];  // after pass 1, 2 and 3 (1 present, 0 freed)
};

// A requested delete outranks frozen, and neither the pass that arms it nor the one that frees it
// updates the entity, so those rows expect 0 updates. With the armed flag already set, the first
// pass frees.
const LifecycleCase kLifecycleCases[] = {
    {"plain entity updates once per pass", 0, 3, 3, {1, 1, 1}},
    {"delete request arms on the first pass, frees on the second", ENTITY_FLAG_DELETE_REQUESTED, 3, 0, {1, 0, 0}},
    {"frozen entity is kept but never updated", ENTITY_FLAG_FROZEN, 3, 0, {1, 1, 1}},
    {"frozen entity marked for delete is still deleted",
     ENTITY_FLAG_FROZEN | ENTITY_FLAG_DELETE_REQUESTED,
     3,
     0,
     {1, 0, 0}},
    {"armed entity goes on the next pass", ENTITY_FLAG_DELETE_REQUESTED | ENTITY_FLAG_DELETE_ARMED, 3, 0, {0, 0, 0}},
};

TEST_F(EntityLifecycle, TableOfPasses) {
    for (const LifecycleCase& c : kLifecycleCases) {
        SCOPED_TRACE(c.what);
        // The counts are per row, so the lines of the row before must go.
        log.clear();
        WorldProbeEntity* e = make("subject");
        e->flags |= c.flagsAtStart;
        for (int p = 0; p < c.passes; ++p) {
            pass();
            EXPECT_EQ(present("subject") ? 1 : 0, c.presentAfter[p]) << "after pass " << p + 1;
        }
        EXPECT_EQ(count("update subject"), c.updates);
        // Rows whose entity survives delete it here, so every row ends with exactly one free and
        // the next starts with an empty manager.
        if (present("subject")) ENTITY_MANAGER::FindByName(&manager, "subject")->Delete(1);
        EXPECT_EQ(count("free subject"), 1);
        EXPECT_EQ(manager.count, 0);
    }
}

TEST_F(EntityLifecycle, EntityMadeDuringAFrameIsUpdatedInThatFrame) {
    ENTITY_setFrame(500, 0.25f);
    WorldProbeEntity* e = make("fresh");
    // A new entity is stamped one frame back, 499 in frame 500, so the pass for frame 500 does not
    // take it for already updated.
    EXPECT_EQ(e->frameStamp, 499u);
    ENTITY_MANAGER::Update(&manager, 500, 0.25f);
    EXPECT_EQ(count("update fresh"), 1);
}

TEST_F(EntityLifecycle, TwoWalksInOneFrameUpdateOnce) {
    WorldProbeEntity* e = make("walked");
    ENTITY* cellHead = e;
    // This builds a cell list of one entity: the head points at it, and it points back at the
    // head.
    e->cellList = &cellHead;
    pass();
    // The pass has stamped the entity with this frame, so the direct update, the cell walk and a
    // repeated manager pass all have to leave it alone.
    ENTITY_updateOne(e);
    ENTITY_updateCellList(&cellHead, 0.5f);
    ENTITY_MANAGER::Update(&manager, ENTITY_getFrameNumber(), 0.5f);
    EXPECT_EQ(count("update walked"), 1);
    pass();
    EXPECT_EQ(count("update walked"), 2);
    // The list head is a local variable, and the probe's destructor walks cellList when TearDown
    // frees it, so the pointer must be cleared before the head goes out of scope.
    e->cellList = nullptr;
}

TEST_F(EntityLifecycle, DeleteRequestedDuringAnUpdateFreesOnlyOnTheNextPass) {
    // "first" asks for "second" to go while updating; "second" comes later in
    // the same walk, so that walk arms the request and the next one frees it.
    WorldProbeEntity* first = make("first");
    WorldProbeEntity* second = make("second");
    first->victim = second;
    first->onUpdate = [](WorldProbeEntity* self) {
        if (self->victim != nullptr) self->victim->RequestDelete();
        // Clearing the victim makes the request happen once. This callback runs again on the next
        // pass, when the second entity is being freed.
        self->victim = nullptr;
    };
    pass();
    EXPECT_TRUE(present("second"));
    EXPECT_EQ(count("update second"), 0);
    EXPECT_NE(second->flags & ENTITY_FLAG_DELETE_ARMED, 0u);
    pass();
    EXPECT_FALSE(present("second"));
    EXPECT_EQ(count("free second"), 1);

    // An entity that asks for its own removal stays through the next pass.
    first->onUpdate = [](WorldProbeEntity* self) { self->RequestDelete(); };
    // The request is made inside this pass's update, after the entity's own delete check, so it
    // takes three passes: one to ask, one to arm, one to free.
    pass();
    EXPECT_TRUE(present("first"));
    pass();
    EXPECT_TRUE(present("first"));
    pass();
    EXPECT_FALSE(present("first"));
}

TEST_F(EntityLifecycle, CellWalkSurvivesAnUpdateThatFreesTheNextEntity) {
    std::vector<WorldProbeEntity*> cell = {make("a"), make("b"), make("c")};
    ENTITY* head = cell[0];
    for (size_t i = 0; i < cell.size(); ++i) {
        cell[i]->cellList = &head;
        cell[i]->cellNext = i + 1 < cell.size() ? cell[i + 1] : nullptr;
    }
    cell[0]->victim = cell[1];
    cell[0]->onUpdate = [](WorldProbeEntity* self) {
        // This frees b while the walk stands on a. The probe's destructor unlinks b, which turns
        // a's cellNext to c, so the walk has to read cellNext after the update; a pointer saved
        // earlier would lead into freed memory.
        if (self->victim != nullptr) self->victim->Delete(1);
        self->victim = nullptr;
    };
    ENTITY_setFrame(ENTITY_getFrameNumber() + 1, 0.5f);
    ENTITY_updateCellList(&head, 0.5f);
    EXPECT_EQ(count("update a"), 1);
    EXPECT_EQ(count("free b"), 1);
    EXPECT_EQ(count("update c"), 1);
    EXPECT_EQ(head, cell[0]);
    EXPECT_EQ(cell[0]->cellNext, cell[2]);
    // The head is local here too, so each entity lets go of it before TearDown runs the
    // destructors.
    for (ENTITY* e = head; e != nullptr; e = e->cellNext) e->cellList = nullptr;
}

TEST_F(EntityLifecycle, RecordsReturnToTheirManagerAndOtherStorageToThePools) {
    // The count is taken as a starting value because the call names no manager, so the checks
    // compare differences, not totals.
    const int32_t liveBefore = ENTITY_MANAGER_liveRecords();
    WorldProbeEntity* managed = make("managed");
    EXPECT_NE(managed->flags & ENTITY_FLAG_FROM_MANAGER, 0u);
    EXPECT_EQ(ENTITY_MANAGER_liveRecords(), liveBefore + 1);
    // An entity made with plain new still joins the manager's list and can be found by name, but
    // it uses none of the manager's records. The missing flag tells the two kinds of storage apart
    // when they are freed.
    auto* outside = new WorldProbeEntity(&manager, "outside", &log);
    EXPECT_EQ(outside->flags & ENTITY_FLAG_FROM_MANAGER, 0u);
    EXPECT_EQ(manager.count, 2);
    EXPECT_TRUE(present("outside"));
    outside->Delete(1);
    managed->Delete(1);
    EXPECT_EQ(ENTITY_MANAGER_liveRecords(), liveBefore);
    EXPECT_EQ(manager.count, 0);
    // A freed record is handed out again.
    EXPECT_EQ(make("again"), managed);
}

TEST_F(EntityLifecycle, DestroyingTheManagerFreesEveryEntityWhateverItsFlags) {
    make("one")->flags |= ENTITY_FLAG_FROZEN;
    make("two")->flags |= ENTITY_FLAG_DELETE_REQUESTED;
    // The third is on the global list as well, and destroying its manager must take it off, or the
    // list would keep a pointer to a freed entity.
    LEVEL::AddGlobalEntity(make("three"));
    ENTITY_MANAGER::Destroy(&manager);
    // The log shows the frees in creation order, with no update lines and no wait for the delete
    // request to be armed.
    EXPECT_EQ((std::vector<std::string>{"free one", "free two", "free three"}), log);
    EXPECT_EQ(LEVEL::GlobalEntityCount(), 0);
    EXPECT_EQ(ENTITY_MANAGER::Find("Probes"), nullptr);
}

TEST_F(EntityLifecycle, ListRunsInCreationOrder) {
    make("x");
    make("y");
    make("z");
    std::string order;
    for (ENTITY* e = ENTITY_MANAGER::First(&manager); e != nullptr; e = ENTITY_MANAGER::Next(&manager, e)) {
        order += e->name;
    }
    EXPECT_EQ(order, "xyz");
    EXPECT_EQ(ENTITY_MANAGER::First(&manager)->Query(), 0.0f);
}

using EntityNames = WorldEntityFixture;

TEST_F(EntityNames, LookupsByIdByTextAndAcrossManagers) {
    WorldProbeEntity* guard = make("Guard01");
    EXPECT_EQ(guard->nameId, NAMEID("guard01"));
    EXPECT_EQ(ENTITY_MANAGER::FindById(&manager, NAMEID("GUARD01")), guard);
    EXPECT_EQ(ENTITY_MANAGER::FindByName(&manager, "guard01"), guard);
    EXPECT_EQ(ENTITY_MANAGER::FindByName(&manager, "guard02"), nullptr);
    // Id 0 marks an entity without a name, so looking it up finds nothing.
    EXPECT_EQ(ENTITY_MANAGER::FindById(&manager, 0), nullptr);

    // A newer manager holding the same name answers first across managers.
    ENTITY_MANAGER newer{};
    ENTITY_MANAGER::Create(&newer, "Others", sizeof(WorldProbeEntity), 1, 2);
    WorldProbeEntity* other = ENTITY_MANAGER_new<WorldProbeEntity>(&newer, "guard01", &log);
    WorldProbeEntity* only = ENTITY_MANAGER_new<WorldProbeEntity>(&newer, "boss", &log);
    // Both managers hold this name, and the newer one answers. Once it is destroyed below, the
    // same lookup falls back to the older manager's entity.
    EXPECT_EQ(ENTITY_MANAGER::FindAny(NAMEID("guard01")), other);
    EXPECT_EQ(ENTITY_MANAGER::FindAny(NAMEID("boss")), only);
    EXPECT_EQ(ENTITY_MANAGER::FindAny(NAMEID("nobody")), nullptr);
    EXPECT_EQ(ENTITY_MANAGER::Find("others"), &newer);
    EXPECT_EQ(ENTITY_MANAGER::Find("Probes"), &manager);
    EXPECT_EQ(ENTITY_MANAGER::Find("Missing"), nullptr);
    // This manager is a local variable, so it has to be destroyed before the test returns; the
    // fixture only cleans up its own.
    ENTITY_MANAGER::Destroy(&newer);
    EXPECT_EQ(ENTITY_MANAGER::FindAny(NAMEID("guard01")), guard);
}

TEST_F(EntityNames, TwoEntitiesOfOneNameAreBothKept) {
    WorldProbeEntity* first = make("twin");
    WorldProbeEntity* second = make("twin");
    EXPECT_EQ(second->nameId, NAMEID("twin"));
    // The older twin answers while both live. Freeing it must not take the shared name with it, as
    // the second has to be found from then on.
    EXPECT_EQ(ENTITY_MANAGER::FindByName(&manager, "twin"), first);
    first->Delete(1);
    EXPECT_EQ(ENTITY_MANAGER::FindByName(&manager, "twin"), second);
    second->Delete(1);
    EXPECT_EQ(ENTITY_MANAGER::FindByName(&manager, "twin"), nullptr);
}

TEST_F(EntityNames, UnnamedAndOverlongNames) {
    // The uint32_t argument picks the constructor that takes an id instead of a text.
    auto* unnamed = ENTITY_MANAGER_new<WorldProbeEntity>(&manager, uint32_t{0}, &log);
    EXPECT_STREQ(unnamed->name, "NOT NAMED");
    EXPECT_EQ(unnamed->nameId, 0u);
    // The placeholder is only text for display: the id stays 0, so searching for it finds nothing.
    EXPECT_EQ(ENTITY_MANAGER::FindByName(&manager, "NOT NAMED"), nullptr);

    auto* byId = ENTITY_MANAGER_new<WorldProbeEntity>(&manager, NAMEID("corpse7"), &log);
    EXPECT_STREQ(byId->name, "NOT NAMED");
    // An entity made from an id alone is found by the name that hashes to it, although its own
    // text still reads as unnamed.
    EXPECT_EQ(ENTITY_MANAGER::FindByName(&manager, "corpse7"), byId);

    const char* longName = "a_name_that_is_far_longer_than_the_field";
    WorldProbeEntity* longOne = make(longName);
    // The stored name is cut to leave room for the closing zero, yet the full text still finds the
    // entity.
    EXPECT_EQ(std::string(longOne->name), std::string(longName).substr(0, ENTITY_NAME_SIZE - 1));
    EXPECT_EQ(ENTITY_MANAGER::FindByName(&manager, longName), longOne);

    WorldProbeEntity* empty = make("");
    EXPECT_EQ(empty->nameId, 0u);
    EXPECT_STREQ(empty->name, "");
}

using GlobalEntities = WorldEntityFixture;

TEST_F(GlobalEntities, AddTwiceKeepsOneEntryAndAFullListRefuses) {
    WorldProbeEntity* e = make("global");
    EXPECT_EQ(LEVEL::AddGlobalEntity(e), 1);
    // Adding an entity again reports success but takes no second slot.
    EXPECT_EQ(LEVEL::AddGlobalEntity(e), 1);
    EXPECT_EQ(LEVEL::GlobalEntityCount(), 1);
    EXPECT_NE(e->flags & ENTITY_FLAG_GLOBAL, 0u);

    ENTITY_MANAGER big{};
    ENTITY_MANAGER::Create(&big, "Many", sizeof(WorldProbeEntity), 40, 40);
    // The loop starts at 1 because the first entity already has a slot, so it fills the list
    // exactly.
    for (int i = 1; i < LEVEL_MAX_GLOBAL_ENTITIES; ++i) {
        const std::string text = "g" + std::to_string(i);
        EXPECT_EQ(LEVEL::AddGlobalEntity(ENTITY_MANAGER_new<WorldProbeEntity>(&big, text.c_str(), &log)), 1);
    }
    WorldProbeEntity* extra = ENTITY_MANAGER_new<WorldProbeEntity>(&big, "extra", &log);
    EXPECT_EQ(LEVEL::AddGlobalEntity(extra), 0);
    // A refused entity must not carry the flag, since removing a flagged entity that is not in the
    // list stops the program.
    EXPECT_EQ(extra->flags & ENTITY_FLAG_GLOBAL, 0u);
    EXPECT_EQ(LEVEL::GlobalEntityCount(), LEVEL_MAX_GLOBAL_ENTITIES);
    ENTITY_MANAGER::Destroy(&big);
    EXPECT_EQ(LEVEL::GlobalEntityCount(), 1);
    EXPECT_EQ(LEVEL::GlobalEntityAt(0), e);
}

TEST_F(GlobalEntities, DeletingDuringTheWalkDoesNotSkipTheNextEntry) {
    WorldProbeEntity* doomed = make("doomed");
    WorldProbeEntity* after = make("after");
    LEVEL::AddGlobalEntity(doomed);
    LEVEL::AddGlobalEntity(after);
    doomed->RequestDelete();
    // The global walk takes no frame argument and goes by the frame set here. The entities were
    // made in frame 100 and stamped 99, so both are due.
    ENTITY_setFrame(200, 0.5f);
    LEVEL::UpdateGlobalEntities();  // arms
    EXPECT_EQ(LEVEL::GlobalEntityCount(), 2);
    EXPECT_EQ(count("update after"), 1);
    ENTITY_setFrame(201, 0.5f);
    LEVEL::UpdateGlobalEntities();  // frees "doomed"; "after" moves into its slot and still runs
    EXPECT_EQ(count("free doomed"), 1);
    EXPECT_EQ(count("update after"), 2);
    EXPECT_EQ(LEVEL::GlobalEntityCount(), 1);
    EXPECT_EQ(LEVEL::GlobalEntityAt(0), after);
    LEVEL::UpdateGlobalEntities();  // same frame: nothing runs twice
    EXPECT_EQ(count("update after"), 2);
}

TEST_F(GlobalEntities, ClearingKeepsTheEntitiesAlive) {
    WorldProbeEntity* e = make("kept");
    LEVEL::AddGlobalEntity(e);
    LEVEL::ClearGlobalEntities();
    EXPECT_EQ(LEVEL::GlobalEntityCount(), 0);
    // Clearing the list must also clear each entity's flag; otherwise the Delete below would
    // search for an entry that is no longer there.
    EXPECT_EQ(e->flags & ENTITY_FLAG_GLOBAL, 0u);
    e->Delete(1);  // must not look for itself in the emptied list
    EXPECT_EQ(count("free kept"), 1);
}

TEST_F(GlobalEntities, FlaggedEntityMissingFromTheListStopsTheProgram) {
    WorldProbeEntity* e = make("stray");
    e->flags |= ENTITY_FLAG_GLOBAL;
    // The exit check runs the call in a child process, so the entity here is untouched and the
    // test goes on.
    EXPECT_EXIT(LEVEL::RemoveGlobalEntity(e), ::testing::ExitedWithCode(3),
                "LEVEL > Global entity not found and cannot be removed");
    // The flag comes off again, or freeing the entity in TearDown would run into the same exit.
    e->flags &= ~ENTITY_FLAG_GLOBAL;
}

TEST(EntityManagerRecords, AKindLargerThanItsRecordsStopsTheProgram) {
    ENTITY_MANAGER small{};
    // Records of 16 bytes cannot hold the probe: its own three pointers alone take 24 on a 64-bit
    // build. The creation has to stop before it writes past the record.
    ENTITY_MANAGER::Create(&small, "Small", 16, 1, 1);
    std::vector<std::string> log;
    EXPECT_EXIT(ENTITY_MANAGER_new<WorldProbeEntity>(&small, "big", &log), ::testing::ExitedWithCode(3),
                "ENTITY_MANAGER:CreateEntity");
    ENTITY_MANAGER::Destroy(&small);
}

TEST(CellEntityTypes, PlayerAndCharactersAreBothPeople) {
    EXPECT_TRUE(CELL_ENTITY_isPerson(CELL_ENTITY_PLAYER));
    EXPECT_TRUE(CELL_ENTITY_isPerson(CELL_ENTITY_CHARACTER));
    // A corpse does not count as a person, so code that asks this question passes the dead over.
    EXPECT_FALSE(CELL_ENTITY_isPerson(CELL_ENTITY_CORPSE));
    EXPECT_TRUE(CELL_ENTITY_isFurniture(CELL_ENTITY_FURNITURE_SECOND));
    EXPECT_FALSE(CELL_ENTITY_isFurniture(CELL_ENTITY_PICKUP));
}

}  // namespace
