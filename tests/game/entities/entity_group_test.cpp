/*
 * Checks the named groups that entities join through a link placed in their own storage. A join
 * finds or makes the group by the hash of its name, puts the link at the head of the member list
 * and raises two counts; leaving lowers only the member count. The groups sit in one global list,
 * so each test has to leave it empty for the next.
 */
#include "game/entities/entity_group.h"

#include <gtest/gtest.h>

#include "base/text/name_hash.h"

namespace {

class EntityGroups : public ::testing::Test {
protected:
    void TearDown() override { ENTITY_GROUP::FreeAll(); }
};

TEST_F(EntityGroups, CountsFollowJoinsAndLeaves) {
    ENTITY_GROUP_LINK a{};
    ENTITY_GROUP_LINK b{};
    ENTITY_GROUP::JoinByName(&a, "Gang");
    ENTITY_GROUP::JoinByName(&b, "gang");
    ENTITY_GROUP* gang = ENTITY_GROUP::FindByName("GANG", 0);
    ASSERT_NE(gang, nullptr);
    EXPECT_EQ(gang->key, NAMEID("gang"));
    EXPECT_EQ(gang->first, &b);  // newest member first
    EXPECT_EQ(b.next, &a);
    ENTITY_GROUP::Leave(&a);
    EXPECT_EQ(gang->memberCount, 1);
    EXPECT_EQ(gang->totalCount, 2);
    EXPECT_EQ(a.group, nullptr);
    ENTITY_GROUP::Leave(&a);  // no group: nothing
    EXPECT_EQ(gang->memberCount, 1);
}

TEST_F(EntityGroups, JoiningASecondGroupLeavesTheFirst) {
    ENTITY_GROUP_LINK link{};
    ENTITY_GROUP::SetAndJoin(&link, nullptr, NAMEID("first"));
    ENTITY_GROUP* first = link.group;
    // Joining takes the link out of its old group first, since its single next pointer can serve
    // only one list.
    ENTITY_GROUP::SetAndJoinByName(&link, nullptr, "second");
    EXPECT_EQ(first->memberCount, 0);
    EXPECT_EQ(first->totalCount, 1);
    EXPECT_EQ(first->first, nullptr);
    EXPECT_EQ(link.group, ENTITY_GROUP::Find(NAMEID("second"), 0));
    EXPECT_EQ(link.group->memberCount, 1);
}

TEST_F(EntityGroups, LookupsMakeEmptyGroupsOnlyWhenAsked) {
    EXPECT_EQ(ENTITY_GROUP::FindByName("nobody", 0), nullptr);
    ENTITY_GROUP* made = ENTITY_GROUP::FindByName("nobody", 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->memberCount, 0);
    EXPECT_EQ(made->totalCount, 0);
    EXPECT_EQ(ENTITY_GROUP::FindByName("nobody", 1), made);
    EXPECT_EQ(ENTITY_GROUP::First(), made);

    ENTITY_GROUP_LINK anonymous{};
    // A null name is accepted and joins the group with key 0.
    ENTITY_GROUP::JoinByName(&anonymous, nullptr);
    EXPECT_EQ(anonymous.group->key, 0u);
}

TEST_F(EntityGroups, ALinkMissingFromItsGroupOnlyLosesItsPointer) {
    ENTITY_GROUP_LINK member{};
    ENTITY_GROUP::JoinByName(&member, "crew");
    ENTITY_GROUP_LINK stray{};
    stray.group = member.group;
    // The stray was never linked in, so the count must not drop for it; only its own group pointer
    // is cleared.
    ENTITY_GROUP::Leave(&stray);
    EXPECT_EQ(stray.group, nullptr);
    EXPECT_EQ(member.group->memberCount, 1);
}

TEST_F(EntityGroups, CallerStorageAndUnlinking) {
    ENTITY_GROUP record;
    ENTITY_GROUP::Make(&record, 77);
    EXPECT_EQ(ENTITY_GROUP::Find(77, 0), &record);
    // The record lives on this test's stack and is gone before TearDown walks the groups, so it
    // must be out of the list by then.
    ENTITY_GROUP::Unlink(&record);
    EXPECT_EQ(ENTITY_GROUP::Find(77, 0), nullptr);
    ENTITY_GROUP::Make(&record, 78);
    ENTITY_GROUP::Forget();  // emptied without freeing: caller storage is safe
    EXPECT_EQ(ENTITY_GROUP::First(), nullptr);
}

}  // namespace
