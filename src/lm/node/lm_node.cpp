/*
 * Maintains a tree of transform nodes joined by parent, first-child and sibling links, and derives
 * world matrices from local ones. Linking never recomputes a world matrix, so LMNODE_updateWorld
 * has to run after links or local matrices change. Links carry no ownership; memory is handled by
 * the array functions at the end.
 */
#include "lm/node/lm_node.h"

#include <new>

#include "base/maths/matrix.h"

namespace {

void clearLinks(LM_Node* node) {
    node->parent = nullptr;
    node->firstChild = nullptr;
    node->prevSibling = nullptr;
    node->nextSibling = nullptr;
}

// The node must already be unlinked, since its old neighbours are not mended here. New children go
// to the front: attaching A then B gives the order B, A.
void insertFirstChild(LM_Node* node, LM_Node* parent) {
    node->parent = parent;
    node->prevSibling = nullptr;
    node->nextSibling = parent->firstChild;
    if (parent->firstChild != nullptr) {
        parent->firstChild->prevSibling = node;
    }
    parent->firstChild = node;
}

// True when candidate is node or lies below it; linking node under it would close a loop that
// the world update would never leave.
bool isInSubtree(const LM_Node* candidate, const LM_Node* node) {
    for (const LM_Node* n = candidate; n != nullptr; n = n->parent) {
        if (n == node) {
            return true;
        }
    }
    return false;
}

}  // namespace

int LMNODE_init(LM_Node* node) {
    node->kind = LMNODE_KIND;
    clearLinks(node);
    MAT_identity(&node->local);
    MAT_identity(&node->world);
    return 0;
}

LM_Node* LMNODE_attach(LM_Node* node, LM_Node* newParent) {
    // Keeps the node's place among its siblings, and also covers a root being attached to null.
    if (newParent == node->parent) {
        return node;
    }
    // Tested before anything is unlinked, so a refused attach leaves the tree as it was.
    if (newParent != nullptr && isInSubtree(newParent, node)) {
        return nullptr;
    }
    LMNODE_unlink(node);
    if (newParent != nullptr) {
        insertFirstChild(node, newParent);
    }
    return node;
}

LM_Node* LMNODE_attachTo(LM_Node* node, LM_Node* newParent) {
    // Unlike LMNODE_attach, newParent must not be null, and attaching to the current parent again
    // moves the node to the front.
    if (isInSubtree(newParent, node)) {
        return nullptr;
    }
    LMNODE_unlink(node);
    insertFirstChild(node, newParent);
    return node;
}

LM_Node* LMNODE_unlink(LM_Node* node) {
    // A node with a parent but no previous sibling is the first child, so the parent's link must
    // move on. The node's own children stay attached to it.
    if (node->prevSibling != nullptr) {
        node->prevSibling->nextSibling = node->nextSibling;
    } else if (node->parent != nullptr) {
        node->parent->firstChild = node->nextSibling;
    }
    if (node->nextSibling != nullptr) {
        node->nextSibling->prevSibling = node->prevSibling;
    }
    node->parent = nullptr;
    node->prevSibling = nullptr;
    node->nextSibling = nullptr;
    return node;
}

LM_Node* LMNODE_detach(LM_Node* node) {
    LMNODE_unlink(node);
    // Each unlink advances firstChild, so the loop ends; the children keep their own subtrees.
    while (node->firstChild != nullptr) {
        LMNODE_unlink(node->firstChild);
    }
    return node;
}

LM_Node* LMNODE_makeRoot(LM_Node* node) {
    // A node without a parent takes its local matrix as world, so this copy keeps it in place at
    // the next update. It relies on world being current.
    node->local = node->world;
    return LMNODE_unlink(node);
}

void LMNODE_detachTree(LM_Node* node) {
    if (node == nullptr) {
        return;
    }
    // Walks down to a leaf, takes it off, and climbs back to its parent: no recursion, so a
    // deep chain cannot exhaust the stack.
    LM_Node* current = node;
    for (;;) {
        while (current->firstChild != nullptr) {
            current = current->firstChild;
        }
        if (current == node) {
            break;
        }
        // Read before the unlink, which clears it.
        LM_Node* parent = current->parent;
        LMNODE_unlink(current);
        clearLinks(current);
        current = parent;
    }
    LMNODE_unlink(node);
    clearLinks(node);
}

void LMNODE_updateWorld(LM_Node* node) {
    // Pre-order walk over the subtree through the links themselves (no recursion): each node
    // is reached after its parent and before its next sibling.
    LM_Node* current = node;
    for (;;) {
        if (current->parent == nullptr) {
            current->world = current->local;
        } else {
            // The start node uses its parent's world matrix as it stands, so the ancestors must be
            // up to date first.
            MAT_multiply(&current->parent->world, &current->local, &current->world);
        }
        if (current->firstChild != nullptr) {
            current = current->firstChild;
            continue;
        }
        // Climbs to the nearest node with a next sibling; stopping at the start node keeps the
        // walk out of that node's own siblings.
        while (current != node && current->nextSibling == nullptr) {
            current = current->parent;
        }
        if (current == node) {
            return;
        }
        current = current->nextSibling;
    }
}

LM_Node* LMNODE_allocArray(std::size_t count) {
    // The division rejects counts whose byte size would wrap and allocate too little.
    if (count == 0 || count > static_cast<std::size_t>(-1) / sizeof(LM_Node)) {
        return nullptr;
    }
    auto* nodes = static_cast<LM_Node*>(::operator new(count * sizeof(LM_Node), std::nothrow));
    if (nodes == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < count; ++i) {
        LMNODE_init(new (&nodes[i]) LM_Node);
    }
    return nodes;
}

void LMNODE_freeArray(LM_Node* nodes, std::size_t count) {
    if (nodes == nullptr) {
        return;
    }
    // Clears links in both directions, so surviving nodes keep no pointers into the freed memory.
    // The count must match the one allocated.
    for (std::size_t i = 0; i < count; ++i) {
        LMNODE_detachTree(&nodes[i]);
    }
    ::operator delete(nodes);
}

void LMNODE_free(LM_Node* node) {
    LMNODE_freeArray(node, 1);
}
