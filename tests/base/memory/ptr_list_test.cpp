/*
 * Checks a linked list of raw pointers in which the newest entry comes first and a pointer can be
 * held only once. One test follows the order and the back links through adds and removals. The
 * other keeps two lists alive together, because they share node storage that must outlast
 * whichever list is destroyed first.
 */
#include "base/memory/ptr_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<void*> valuesOf(const PTRLIST& list) {
    std::vector<void*> values;
    // Passing null asks for the head, and passing a node asks for its successor.
    for (PTRLIST_NODE* node = PTRLIST_next(&list, nullptr); node != nullptr; node = PTRLIST_next(&list, node)) {
        values.push_back(node->value);
    }
    return values;
}

}  // namespace

TEST(PtrList, AddPrependsOnceAndRemoveRelinksBothNeighbours) {
    int a = 0, b = 0, c = 0;
    PTRLIST list;
    PTRLIST_init(&list);
    EXPECT_EQ(PTRLIST_isEmpty(&list), 1);
    EXPECT_EQ(PTRLIST_add(&list, &a), 1);
    EXPECT_EQ(PTRLIST_add(&list, &b), 1);
    EXPECT_EQ(PTRLIST_add(&list, &c), 1);
    EXPECT_EQ(PTRLIST_add(&list, &b), 0);
    EXPECT_EQ(PTRLIST_count(&list), 3u);
    EXPECT_EQ(valuesOf(list), (std::vector<void*>{&c, &b, &a}));

    EXPECT_EQ(PTRLIST_remove(&list, &b), 1);  // middle
    EXPECT_EQ(valuesOf(list), (std::vector<void*>{&c, &a}));
    EXPECT_EQ(PTRLIST_find(&list, &a)->previous, PTRLIST_find(&list, &c));
    EXPECT_EQ(PTRLIST_remove(&list, &c), 1);  // head
    EXPECT_EQ(PTRLIST_find(&list, &a)->previous, nullptr);
    EXPECT_EQ(PTRLIST_remove(&list, &c), 0);
    EXPECT_EQ(PTRLIST_contains(&list, &a), 1);
    EXPECT_EQ(PTRLIST_contains(&list, &b), 0);
    PTRLIST_destroy(&list);
    EXPECT_EQ(PTRLIST_count(&list), 0u);
}

TEST(PtrList, TheSharedNodeListLivesAsLongAsAnyPointerList) {
    // Counting from a starting value keeps lists alive elsewhere from upsetting the check.
    const uint32_t before = PTRLIST_countLists();
    PTRLIST first;
    PTRLIST second;
    PTRLIST_init(&first);
    PTRLIST_init(&second);
    EXPECT_EQ(PTRLIST_countLists(), before + 2);
    int values[100];
    for (int& v : values) {
        PTRLIST_add(&first, &v);  // more than one block of nodes
    }
    PTRLIST_destroy(&first);
    // The second list must still get nodes after the first has gone.
    EXPECT_EQ(PTRLIST_add(&second, &values[0]), 1);
    PTRLIST_destroy(&second);
    EXPECT_EQ(PTRLIST_countLists(), before);
}
