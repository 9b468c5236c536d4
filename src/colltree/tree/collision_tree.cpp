/*
 * Fills the two float layouts from a complete build tree, refits the no-leaf one from a mesh or
 * from caller-supplied leaf boxes, and chooses the class for a set of model flags. A fill counts
 * the nodes, sizes the array and lets the layout code write it. Fills and refits end in
 * COLLTREE_afterFill, which keeps the wide copy in step with the nodes.
 */
#include "colltree/tree/collision_tree.h"

#include <initializer_list>

#include "colltree/geometry/bounding_box.h"
#include "colltree/model/model_stream.h"
#include "colltree/tree/tree_layout.h"
#include "colltree/tree/wide_tree.h"

namespace layout = colltree_layout;

namespace {

// Float layouts keep their node array when the count is unchanged.
template <typename Node>
bool resizeNodes(Node*& nodes, uint32_t& nodeCount, uint32_t count) {
    if (nodes && nodeCount == count) return true;
    COLLTREE_free(nodes);
    nodes = COLLTREE_allocArray<Node>(count);
    // The count follows the array, so a refused allocation leaves a null array with count 0.
    nodeCount = nodes ? count : 0;
    return nodes != nullptr;
}

// Measures leaves for NoLeafTree::refit, where a leaf number is a triangle number and context must
// point to the mesh. The triangle and its three vertex indices are checked before any position is
// read; a false result ends the refit.
bool triangleBounds(uint32_t triangle, float minimum[3], float maximum[3], const void* context) {
    const MeshInterface& mesh = *static_cast<const MeshInterface*>(context);
    if (triangle >= mesh.triangleCount) return false;
    // Widened before multiplying, because triangle x 3 no longer fits 32 bits above triangle
    // 1431655765.
    const uint32_t* index = mesh.triangles + size_t(triangle) * 3;
    if (index[0] >= mesh.vertexCount || index[1] >= mesh.vertexCount || index[2] >= mesh.vertexCount) return false;
    const float* v[3];
    MESH_getTriangleVertices(mesh, triangle, v);
    AABB_triangleBounds(v[0], v[1], v[2], minimum, maximum);
    return true;
}

}  // namespace

// The tree owns its wide copy; the node array is freed by CompactTree's destructor, which runs
// before this one.
CollisionTree::~CollisionTree() {
    delete wide;
}

bool COLLTREE_afterFill(CollisionTree& tree, bool filled) {
    if (filled) {
        COLLTREE_updateWideTree(tree);
    } else {
        delete tree.wide;
        // Must be reset, since the destructor and a later failed fill delete this pointer again.
        tree.wide = nullptr;
    }
    return filled;
}

bool CollisionTree::refit(const MeshInterface*) {
    return false;
}

CollisionTree* COLLTREE_newTree(uint32_t modelFlags) {
    // Other bits are masked off: flags 6 (single leaf and no leaf) reduce to 2 and give a
    // NoLeafTree.
    switch (modelFlags & (MODEL_NO_LEAF | MODEL_QUANTIZED)) {
        case MODEL_NO_LEAF | MODEL_QUANTIZED: return new (std::nothrow) QuantizedNoLeafTree();
        case MODEL_NO_LEAF: return new (std::nothrow) NoLeafTree();
        case MODEL_QUANTIZED: return new (std::nothrow) QuantizedLeafTree();
        default: return new (std::nothrow) LeafTree();
    }
}

// ---- What all layouts share

template <typename Node, uint32_t LayoutFlags>
bool CompactTree<Node, LayoutFlags>::load(ModelReader& reader, uint32_t) {
    // Reached only by the layouts with leaf nodes, since both no-leaf classes override load and
    // save.
    return reader.fail("trees with leaf nodes have no saved form");
}

template <typename Node, uint32_t LayoutFlags>
bool CompactTree<Node, LayoutFlags>::save(ModelWriter& writer) const {
    return writer.fail("trees with leaf nodes have no saved form");
}

template <typename Node, uint32_t LayoutFlags>
bool CompactTree<Node, LayoutFlags>::walk(TreeWalkCallback callback, void* user) const {
    return layout::walk(nodes, nodeCount, callback, user);
}

template <typename Node, uint32_t LayoutFlags>
bool CompactTree<Node, LayoutFlags>::checkLinks(uint32_t leafCount, const char** problem) const {
    return layout::checkLinks(nodes, nodeCount, leafCount, problem);
}

// These instantiations match the extern template declarations in the header. The member bodies
// above are visible only here, so a new layout needs a line in both places.
template class CompactTree<LeafTreeNode, 0>;
template class CompactTree<NoLeafTreeNode, MODEL_NO_LEAF>;
template class CompactTree<QuantizedLeafTreeNode, MODEL_QUANTIZED>;
template class CompactTree<QuantizedNoLeafTreeNode, MODEL_NO_LEAF | MODEL_QUANTIZED>;

// ---- The float layouts

bool LeafTree::buildFrom(const BuildTree* tree) {
    const uint32_t count = layout::nodeCountFor<LeafTreeNode>(tree);
    // A count of 0 means the build tree cannot fill this layout; that and refused memory both drop
    // the wide copy.
    if (count == 0 || !resizeNodes(nodes, nodeCount, count)) return COLLTREE_afterFill(*this, false);
    return COLLTREE_afterFill(*this, layout::fillLeafLayout(*tree, nodes));
}

bool NoLeafTree::buildFrom(const BuildTree* tree) {
    const uint32_t count = layout::nodeCountFor<NoLeafTreeNode>(tree);
    if (count == 0 || !resizeNodes(nodes, nodeCount, count)) return COLLTREE_afterFill(*this, false);
    return COLLTREE_afterFill(*this, layout::fillNoLeafLayout(*tree, nodes));
}

bool NoLeafTree::refit(const MeshInterface* mesh) {
    // Refused before any box changes, so the nodes and the wide copy still belong together.
    if (!mesh || !mesh->triangles || !mesh->vertices) return false;
    return refitWith(triangleBounds, mesh);
}

bool NoLeafTree::refitWith(LeafBoundsFunction bounds, const void* context) {
    // A failure partway has already rewritten the later nodes, so the wide copy is dropped with
    // it.
    return COLLTREE_afterFill(*this, refitBoxes(bounds, context));
}

bool NoLeafTree::refitBoxes(LeafBoundsFunction bounds, const void* context) {
    // Children come after their parent, so walking backwards meets every child refitted.
    for (uint32_t i = nodeCount; i-- > 0;) {
        NoLeafTreeNode& node = nodes[i];
        // Starts inside out, so the first child's box replaces both corners.
        float minimum[3] = {COLLTREE_FLOAT_MAX, COLLTREE_FLOAT_MAX, COLLTREE_FLOAT_MAX};
        float maximum[3] = {-COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX};
        for (uint32_t link : {node.positive, node.negative}) {
            float childMin[3], childMax[3];
            if (LINK_isLeaf(link)) {
                if (!bounds(LINK_leaf(link), childMin, childMax, context)) return false;
            } else {
                const uint32_t child = LINK_node(link);
                // A child at or before its parent would not be refitted yet. At node 2, link 6
                // names node 3 and is accepted; link 4 names node 2 itself and ends the refit.
                if (child <= i || child >= nodeCount) return false;
                AABB_minMax(nodes[child].box, childMin, childMax);
            }
            for (int a = 0; a < 3; ++a) {
                if (childMin[a] < minimum[a]) minimum[a] = childMin[a];
                if (childMax[a] > maximum[a]) maximum[a] = childMax[a];
            }
        }
        AABB_fromMinMax(node.box, minimum, maximum);
    }
    return true;
}
