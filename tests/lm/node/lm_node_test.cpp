#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/maths/maths.h"
#include "lm/node/lm_node.h"

namespace {

float maxDifference(const MATRIX& a, const MATRIX& b) {
    float d = 0.0f;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            d = std::fmax(d, std::fabs(a.m[r][c] - b.m[r][c]));
        }
    }
    return d;
}

// The plain product a b (for row vectors: a applied first).
MATRIX product(const MATRIX& a, const MATRIX& b) {
    MATRIX r;
    MAT_multiply(&b, &a, &r);
    return r;
}

MATRIX placement(float angle, float x, float y, float z) {
    MATRIX m;
    MAT_fromEuler(&m, 0.1f * angle, 0.2f, angle);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The children of a node in sibling order, checking the links both ways on the way.
std::vector<LM_Node*> childrenOf(const LM_Node* parent) {
    std::vector<LM_Node*> children;
    const LM_Node* previous = nullptr;
    for (LM_Node* c = parent->firstChild; c != nullptr; c = c->nextSibling) {
        EXPECT_EQ(c->parent, parent);
        EXPECT_EQ(c->prevSibling, previous);
        children.push_back(c);
        previous = c;
    }
    return children;
}

bool isBare(const LM_Node& n) {
    return n.parent == nullptr && n.firstChild == nullptr && n.prevSibling == nullptr && n.nextSibling == nullptr;
}

// Nodes with distinct local placements, all initialised.
struct Forest {
    explicit Forest(int count) : nodes(count) {
        for (int i = 0; i < count; ++i) {
            LMNODE_init(&nodes[i]);
            nodes[i].local = placement(0.3f * float(i + 1), float(i), 2.0f * float(i), 1.0f);
        }
    }
    LM_Node* operator[](int i) { return &nodes[i]; }
    std::vector<LM_Node> nodes;
};

}  // namespace

TEST(LmNode, InitGivesABareIdentityNode) {
    LM_Node n;
    n.kind = 0;
    n.parent = n.firstChild = n.prevSibling = n.nextSibling = &n;
    EXPECT_EQ(LMNODE_init(&n), 0);
    EXPECT_EQ(n.kind, 4u);
    EXPECT_TRUE(isBare(n));
    EXPECT_EQ(MAT_isIdentity(&n.local), 1);
    EXPECT_EQ(MAT_isIdentity(&n.world), 1);
}

TEST(LmNode, AttachInsertsAtTheFrontAndIgnoresTheCurrentParent) {
    Forest f(4);
    LM_Node* root = f[0];
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(LMNODE_attach(f[i], root), f[i]);
    }
    EXPECT_EQ(childrenOf(root), (std::vector<LM_Node*>{f[3], f[2], f[1]}));

    // Attaching to the current parent leaves order and links alone.
    EXPECT_EQ(LMNODE_attach(f[1], root), f[1]);
    EXPECT_EQ(childrenOf(root), (std::vector<LM_Node*>{f[3], f[2], f[1]}));

    // attachTo with the current parent moves the node to the front.
    EXPECT_EQ(LMNODE_attachTo(f[1], root), f[1]);
    EXPECT_EQ(childrenOf(root), (std::vector<LM_Node*>{f[1], f[3], f[2]}));
    EXPECT_EQ(LMNODE_attachTo(f[2], root), f[2]);
    EXPECT_EQ(childrenOf(root), (std::vector<LM_Node*>{f[2], f[1], f[3]}));

    // Attaching to null makes a root and closes the gap.
    EXPECT_EQ(LMNODE_attach(f[1], nullptr), f[1]);
    EXPECT_TRUE(isBare(*f[1]));
    EXPECT_EQ(childrenOf(root), (std::vector<LM_Node*>{f[2], f[3]}));
}

TEST(LmNode, UnlinkMendsTheSiblingListAtEveryPosition) {
    // Remove the first, a middle and the last child in turn.
    for (int which = 0; which < 3; ++which) {
        Forest f(5);
        LM_Node* root = f[0];
        for (int i = 1; i <= 3; ++i) {
            LMNODE_attach(f[i], root);
        }
        LMNODE_attach(f[4], f[2]);  // the unlinked node's own child stays with it
        std::vector<LM_Node*> expected{f[3], f[2], f[1]};
        LM_Node* victim = expected[which];
        expected.erase(expected.begin() + which);
        EXPECT_EQ(LMNODE_unlink(victim), victim);
        EXPECT_EQ(childrenOf(root), expected) << which;
        EXPECT_EQ(victim->parent, nullptr);
        EXPECT_EQ(victim->prevSibling, nullptr);
        EXPECT_EQ(victim->nextSibling, nullptr);
        EXPECT_EQ(childrenOf(f[2]), (std::vector<LM_Node*>{f[4]}));
    }
}

TEST(LmNode, DetachOfANodeWithThreeChildrenLeavesFourRoots) {
    Forest f(6);
    LMNODE_attach(f[1], f[0]);
    for (int i = 2; i <= 4; ++i) {
        LMNODE_attach(f[i], f[1]);
    }
    LMNODE_attach(f[5], f[3]);
    EXPECT_EQ(LMNODE_detach(f[1]), f[1]);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(f[i]->parent, nullptr) << i;
        EXPECT_EQ(f[i]->prevSibling, nullptr) << i;
        EXPECT_EQ(f[i]->nextSibling, nullptr) << i;
    }
    EXPECT_EQ(f[1]->firstChild, nullptr);
    EXPECT_EQ(f[0]->firstChild, nullptr);
    // A child keeps its own children.
    EXPECT_EQ(childrenOf(f[3]), (std::vector<LM_Node*>{f[5]}));
}

TEST(LmNode, WorldIsLocalTimesTheParentsWorldDownTheTree) {
    // Elements of products of placements (translations up to about 10): a few ulps of 10,
    // 1e-5 is the bound.
    Forest f(5);
    LMNODE_attach(f[1], f[0]);
    LMNODE_attach(f[2], f[1]);
    LMNODE_attach(f[3], f[0]);
    LMNODE_attach(f[4], f[2]);
    LMNODE_updateWorld(f[0]);

    const MATRIX& root = f[0]->local;
    EXPECT_EQ(maxDifference(f[0]->world, root), 0.0f);
    EXPECT_LT(maxDifference(f[1]->world, product(f[1]->local, root)), 1e-5f);
    // The grandchild: its local, then the child's local, then the root's.
    EXPECT_LT(maxDifference(f[2]->world, product(product(f[2]->local, f[1]->local), root)), 1e-5f);
    EXPECT_LT(maxDifference(f[3]->world, product(f[3]->local, root)), 1e-5f);
    EXPECT_LT(maxDifference(f[4]->world, product(f[4]->local, f[2]->world)), 1e-5f);

    // A point at the origin of the grandchild lands where the chain puts it.
    const VEC3 origin{f[2]->world.m[3][0], f[2]->world.m[3][1], f[2]->world.m[3][2]};
    MATRIX chain = product(product(f[2]->local, f[1]->local), root);
    EXPECT_LT(
        std::fabs(origin.x - chain.m[3][0]) + std::fabs(origin.y - chain.m[3][1]) + std::fabs(origin.z - chain.m[3][2]),
        1e-5f);

    // Updating from a child uses its parent's current world and leaves the parent alone.
    f[1]->local = placement(2.0f, 5.0f, 0.0f, 0.0f);
    const MATRIX rootWorld = f[0]->world;
    LMNODE_updateWorld(f[1]);
    EXPECT_EQ(maxDifference(f[0]->world, rootWorld), 0.0f);
    EXPECT_LT(maxDifference(f[1]->world, product(f[1]->local, rootWorld)), 1e-5f);
    EXPECT_LT(maxDifference(f[4]->world, product(f[4]->local, f[2]->world)), 1e-5f);
}

TEST(LmNode, ReparentingAndMakeRootKeepWorldsConsistent) {
    Forest f(5);
    LMNODE_attach(f[1], f[0]);
    LMNODE_attach(f[2], f[1]);
    LMNODE_attach(f[3], f[2]);
    LMNODE_updateWorld(f[0]);

    // makeRoot: the world placement stays, and the local now equals it.
    const MATRIX before = f[2]->world;
    EXPECT_EQ(LMNODE_makeRoot(f[2]), f[2]);
    EXPECT_EQ(maxDifference(f[2]->world, before), 0.0f);
    EXPECT_EQ(maxDifference(f[2]->local, before), 0.0f);
    EXPECT_EQ(f[2]->parent, nullptr);
    EXPECT_EQ(f[1]->firstChild, nullptr);
    const MATRIX childBefore = f[3]->world;
    LMNODE_updateWorld(f[2]);
    EXPECT_EQ(maxDifference(f[2]->world, before), 0.0f);
    EXPECT_LT(maxDifference(f[3]->world, childBefore), 1e-5f);

    // Re-parent the subtree under another root: the next update follows the new parent.
    LMNODE_attach(f[2], f[4]);
    LMNODE_updateWorld(f[4]);
    EXPECT_LT(maxDifference(f[2]->world, product(f[2]->local, f[4]->local)), 1e-5f);
    EXPECT_LT(maxDifference(f[3]->world, product(f[3]->local, f[2]->world)), 1e-5f);
}

TEST(LmNode, AttachRefusesLoops) {
    Forest f(3);
    LMNODE_attach(f[1], f[0]);
    LMNODE_attach(f[2], f[1]);
    EXPECT_EQ(LMNODE_attach(f[0], f[2]), nullptr);
    EXPECT_EQ(LMNODE_attachTo(f[0], f[2]), nullptr);
    EXPECT_EQ(LMNODE_attachTo(f[1], f[1]), nullptr);
    EXPECT_EQ(LMNODE_attach(f[1], f[1]), nullptr);
    // Nothing moved.
    EXPECT_EQ(f[0]->parent, nullptr);
    EXPECT_EQ(childrenOf(f[0]), (std::vector<LM_Node*>{f[1]}));
    EXPECT_EQ(childrenOf(f[1]), (std::vector<LM_Node*>{f[2]}));
    LMNODE_updateWorld(f[0]);  // terminates
}

TEST(LmNode, DetachTreeClearsEveryLinkInTheSubtree) {
    Forest f(7);
    LMNODE_attach(f[1], f[0]);
    LMNODE_attach(f[6], f[0]);
    LMNODE_attach(f[2], f[1]);
    LMNODE_attach(f[3], f[1]);
    LMNODE_attach(f[4], f[3]);
    LMNODE_attach(f[5], f[3]);
    LMNODE_detachTree(f[1]);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(isBare(*f[i])) << i;
    }
    EXPECT_EQ(childrenOf(f[0]), (std::vector<LM_Node*>{f[6]}));
    LMNODE_detachTree(nullptr);
}

TEST(LmNode, DeepChainsNeedNoRecursion) {
    // A chain deeper than any call stack would allow for recursive walks. It is linked from
    // the bottom up so that each new parent is still a root (the loop check stays short).
    const int depth = 200000;
    Forest f(depth);
    for (int i = depth - 1; i >= 1; --i) {
        MAT_translation(&f[i]->local, 1.0f, 0.0f, 0.0f);
        LMNODE_attach(f[i], f[i - 1]);
    }
    MAT_identity(&f[0]->local);
    LMNODE_updateWorld(f[0]);
    // Translations of 1 accumulate exactly while they stay integers below 2^24.
    EXPECT_EQ(f[depth - 1]->world.m[3][0], float(depth - 1));
    LMNODE_detachTree(f[0]);
    EXPECT_TRUE(isBare(*f[depth / 2]));
    EXPECT_TRUE(isBare(*f[0]));
}

TEST(LmNode, FreeingTakesTheSubtreeApartFirst) {
    LM_Node outsideParent, outsideChild, outsideGrandchild;
    LMNODE_init(&outsideParent);
    LMNODE_init(&outsideChild);
    LMNODE_init(&outsideGrandchild);

    LM_Node* nodes = LMNODE_allocArray(3);
    ASSERT_NE(nodes, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nodes[i].kind, 4u);
        EXPECT_TRUE(isBare(nodes[i]));
    }
    LMNODE_attach(&nodes[0], &outsideParent);
    LMNODE_attach(&nodes[1], &nodes[0]);
    LMNODE_attach(&outsideChild, &nodes[2]);
    LMNODE_attach(&outsideGrandchild, &outsideChild);
    LMNODE_freeArray(nodes, 3);
    // No node outside the block points into it any more.
    EXPECT_EQ(outsideParent.firstChild, nullptr);
    EXPECT_TRUE(isBare(outsideChild));
    EXPECT_TRUE(isBare(outsideGrandchild));

    LM_Node* single = LMNODE_allocArray(1);
    ASSERT_NE(single, nullptr);
    LMNODE_attach(single, &outsideParent);
    LMNODE_free(single);
    EXPECT_EQ(outsideParent.firstChild, nullptr);

    EXPECT_EQ(LMNODE_allocArray(0), nullptr);
    EXPECT_EQ(LMNODE_allocArray(static_cast<std::size_t>(-1)), nullptr);
    LMNODE_free(nullptr);
    LMNODE_freeArray(nullptr, 4);
}
