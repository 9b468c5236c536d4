/*
 * Checks the intrusive list helpers by linking nodes embedded in local items and reading the ids
 * back in order. The doubly linked list is read from both ends, so a wrong back link or tail shows
 * up as a difference between the two walks. The singly linked list has only a head pointer, which
 * the helpers take by address so they can replace it.
 */
#include "base/memory/linked_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The node must stay the first member, because the walks cast a node pointer straight back to its
// item.
struct Item {
    LIST_NODE node;
    int id;
};

struct SItem {
    SLIST_NODE node;
    int id;
};

std::vector<int> forward(const LIST_HEADS& list) {
    std::vector<int> ids;
    for (LIST_NODE* n = list.head; n != nullptr; n = n->next) {
        ids.push_back(reinterpret_cast<Item*>(n)->id);
    }
    return ids;
}

std::vector<int> backward(const LIST_HEADS& list) {
    std::vector<int> ids;
    for (LIST_NODE* n = list.tail; n != nullptr; n = n->previous) {
        // Inserting at the front turns the tail-to-head walk into head-to-tail order, so the
        // result compares directly with forward().
        ids.insert(ids.begin(), reinterpret_cast<Item*>(n)->id);
    }
    return ids;
}

std::vector<int> walk(SLIST_NODE* head) {
    std::vector<int> ids;
    for (SLIST_NODE* n = head; n != nullptr; n = n->next) {
        ids.push_back(reinterpret_cast<SItem*>(n)->id);
    }
    return ids;
}

}  // namespace

TEST(LinkedList, DoublyLinkedHelpersKeepBothDirectionsConsistent) {
    Item items[5] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
    LIST_HEADS list{};
    LIST_append(&list, &items[1].node);
    LIST_append(&list, &items[2].node);
    LIST_prepend(&list, &items[0].node);
    // Item 4 goes in behind the current tail, so the tail must move; item 3 then lands between 2
    // and 4.
    LIST_insertAfter(&list, &items[2].node, &items[4].node);
    LIST_insertAfter(&list, &items[2].node, &items[3].node);
    EXPECT_EQ(forward(list), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(backward(list), forward(list));
    // Removes the head, then the tail, then 2 from the middle of 1, 2, 3.
    LIST_unlink(&list, &items[0].node);
    LIST_unlink(&list, &items[4].node);
    LIST_unlink(&list, &items[2].node);
    EXPECT_EQ(forward(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(backward(list), forward(list));
}

TEST(LinkedList, AddressOrderedInsertsSortBothKinds) {
    Item items[6];
    SItem sitems[6];
    for (int i = 0; i < 6; ++i) {
        items[i].id = i;
        sitems[i].id = i;
    }
    LIST_HEADS list{};
    SLIST_NODE* head = nullptr;
    // Array elements rise in address with their index, so address order equals id order.
    for (int i : {3, 0, 5, 1, 4, 2}) {
        LIST_insertByAddress(&list, &items[i].node);
        SLIST_insertByAddress(&head, &sitems[i].node);
    }
    const std::vector<int> sorted{0, 1, 2, 3, 4, 5};
    EXPECT_EQ(forward(list), sorted);
    EXPECT_EQ(backward(list), sorted);
    EXPECT_EQ(walk(head), sorted);
}

TEST(LinkedList, SinglyLinkedAppendPushAndUnlink) {
    SItem items[4] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}};
    SLIST_NODE* head = nullptr;
    SLIST_append(&head, &items[1].node);
    SLIST_append(&head, &items[2].node);
    SLIST_push(&head, &items[0].node);
    EXPECT_EQ(walk(head), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(SLIST_unlink(&head, &items[1].node), 1);
    // Item 3 was never linked, so the call reports 0 and leaves the list alone.
    EXPECT_EQ(SLIST_unlink(&head, &items[3].node), 0);
    EXPECT_EQ(walk(head), (std::vector<int>{0, 2}));
    EXPECT_EQ(SLIST_unlink(&head, &items[0].node), 1);
    EXPECT_EQ(walk(head), (std::vector<int>{2}));
}
