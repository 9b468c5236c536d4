#pragma once

#include <cstddef>
#include <cstdint>

#include "base/maths/math_types.h"

// Transform nodes: hierarchies that place model parts, lights and effects. Each node has a
// local matrix relative to its parent and a world matrix computed down the tree (row vectors:
// world = local x parent's world, the local transform applying first).

// The word a node carries once initialised.
inline constexpr std::uint32_t LMNODE_KIND = 4;

struct LM_Node {
    std::uint32_t kind;   // LMNODE_KIND once initialised
    LM_Node* parent;      // null at a root
    LM_Node* firstChild;  // children are a doubly linked list through the sibling links
    LM_Node* prevSibling;
    LM_Node* nextSibling;
    MATRIX local;
    MATRIX world;
};

// No parent, children or siblings; local and world identity. Returns 0.
int LMNODE_init(LM_Node* node);

// Links node as the first child of newParent (null makes it a root) after unlinking it from
// its current parent; nothing happens when newParent already is the parent. Returns the node,
// or null (and changes nothing) when newParent is the node itself or one of its descendants.
LM_Node* LMNODE_attach(LM_Node* node, LM_Node* newParent);
// As LMNODE_attach with a parent that is not null, but always re-inserts: attaching to the
// current parent moves the node to the front of its siblings.
LM_Node* LMNODE_attachTo(LM_Node* node, LM_Node* newParent);
// Unlinks the node from its parent and siblings; it keeps its own children. Returns the node.
LM_Node* LMNODE_unlink(LM_Node* node);
// Unlinks the node from its parent, then every child from it: each child becomes a root with
// its own children. Returns the node.
LM_Node* LMNODE_detach(LM_Node* node);
// Makes the node a root that stays where it was in the world: local = world, then unlink.
// Returns the node.
LM_Node* LMNODE_makeRoot(LM_Node* node);
// Takes the node's whole subtree apart, deepest first: every node in it, and then the node
// itself, ends with all four links null. Null is allowed.
void LMNODE_detachTree(LM_Node* node);

// Recomputes the world matrices of the node and its whole subtree, parents first and children
// in sibling order. A node with a parent takes that parent's current world matrix.
void LMNODE_updateWorld(LM_Node* node);

// count initialised nodes in one block from the global allocator (so that the pools serve
// it); null when count is 0 or the block cannot be had.
LM_Node* LMNODE_allocArray(std::size_t count);
// Takes each node's subtree apart, then frees the block (from LMNODE_allocArray). Null is
// allowed.
void LMNODE_freeArray(LM_Node* nodes, std::size_t count);
// Takes the node's subtree apart, then frees it (a block of one from LMNODE_allocArray). Null
// is allowed.
void LMNODE_free(LM_Node* node);
