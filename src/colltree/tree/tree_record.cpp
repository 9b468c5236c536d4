// The tree record of the saved collision model, for the two no-leaf layouts:
//   u32 node count N
//   (quantized only) 3 x f32 centre coefficients, 3 x f32 extent coefficients
//   N nodes: the box (6 x f32, or 3 x i16 centre and 3 x u16 half extents), then the positive and
//   the negative link. A leaf link is stored as it is (2 x leaf + 1); a node link as the child's
//   byte offset from the start of the node array.
#include <initializer_list>

#include "colltree/model/model_stream.h"
#include "colltree/tree/collision_tree.h"
#include "colltree/tree/tree_layout.h"

namespace {

// This size is also the unit of the stored link offsets, so a change to either node struct changes
// the saved format.
template <typename Node>
constexpr uint32_t kRecordBytes = sizeof(Node);  // 32 and 20: the saved node sizes

// Centre goes to bytes 0-11 and half extents to bytes 12-23; decodeBox must mirror these offsets.
void encodeBox(const NoLeafTreeNode& node, uint8_t* out) {
    for (int a = 0; a < 3; ++a) {
        LE_putF32(out + 4 * a, node.box.centre[a]);
        LE_putF32(out + 12 + 4 * a, node.box.extents[a]);
    }
}
void decodeBox(const uint8_t* in, NoLeafTreeNode& node) {
    for (int a = 0; a < 3; ++a) {
        node.box.centre[a] = LE_getF32(in + 4 * a);
        node.box.extents[a] = LE_getF32(in + 12 + 4 * a);
    }
}
// The signed centre travels as its 16-bit pattern: -1 is stored as 0xFFFF, and the int16_t cast in
// decodeBox restores it.
void encodeBox(const QuantizedNoLeafTreeNode& node, uint8_t* out) {
    for (int a = 0; a < 3; ++a) {
        LE_putU16(out + 2 * a, uint16_t(node.centre[a]));
        LE_putU16(out + 6 + 2 * a, node.extents[a]);
    }
}
void decodeBox(const uint8_t* in, QuantizedNoLeafTreeNode& node) {
    for (int a = 0; a < 3; ++a) {
        node.centre[a] = int16_t(LE_getU16(in + 2 * a));
        node.extents[a] = LE_getU16(in + 6 + 2 * a);
    }
}
// The 8 bytes taken off are the two 32-bit links that follow the box, which leaves 24 or 12.
template <typename Node>
constexpr uint32_t kBoxBytes = sizeof(Node) - 8;

// Null centreCoefficients selects the float layout and omits the coefficient group; otherwise both
// pointers must name three floats.
template <typename Node>
bool saveRecord(ModelWriter& writer, const Node* nodes, uint32_t count, const float* centreCoefficients,
                const float* extentCoefficients) {
    constexpr uint32_t size = kRecordBytes<Node>;
    if (count == 0 || !nodes) return writer.fail("tree has no nodes");
    // Besides bounding the array, this keeps the largest link offset, (count - 1) * size, within
    // 32 bits.
    if (uint64_t(count) * size > UINT32_MAX) return writer.fail("tree of %u nodes is too large to save", count);
    if (!writer.writeU32(count)) return writer.fail("cannot write the node count");
    if (centreCoefficients) {
        uint8_t group[12];
        for (const float* coefficients : {centreCoefficients, extentCoefficients}) {
            for (int a = 0; a < 3; ++a) LE_putF32(group + 4 * a, coefficients[a]);
            if (!writer.write(group, sizeof group)) return writer.fail("cannot write the coefficients");
        }
    }
    uint8_t record[size];
    for (uint32_t i = 0; i < count; ++i) {
        encodeBox(nodes[i], record);
        const uint32_t links[2] = {nodes[i].positive, nodes[i].negative};
        for (int k = 0; k < 2; ++k) {
            // Both node sizes are even, so a node offset never has the low bit that marks a leaf
            // link. With 20-byte nodes, node 3 is stored as 60 while leaf 3 is stored as 7.
            const uint32_t link = LINK_isLeaf(links[k]) ? links[k] : LINK_node(links[k]) * size;
            LE_putU32(record + kBoxBytes<Node> + 4 * k, link);
        }
        if (!writer.write(record, size)) return writer.fail("cannot write node %u", i);
    }
    return true;
}

// Everything is read into locals and a fresh array first; nodes, nodeCount and the coefficients
// are assigned only once the whole record has passed its checks.
template <typename Node>
bool loadRecord(ModelReader& reader, uint32_t leafCount, Node*& nodes, uint32_t& nodeCount, float* centreCoefficients,
                float* extentCoefficients) {
    constexpr uint32_t size = kRecordBytes<Node>;
    uint32_t count = 0;
    if (!reader.readU32(count, "the node count")) return false;
    if (count == 0) return reader.fail("tree has no nodes");
    float coefficients[6] = {0, 0, 0, 0, 0, 0};
    if (centreCoefficients) {
        for (float& c : coefficients)
            if (!reader.readF32(c, "the tree coefficients")) return false;
    }
    // Tested before allocating, so a corrupt count cannot request a huge array. Dividing the
    // remaining bytes avoids the overflow that count * size could have.
    if (count > reader.remaining() / size)
        return reader.fail("node count %u does not fit in the %zu bytes left", count, reader.remaining());
    Node* loaded = COLLTREE_allocArray<Node>(count);
    if (!loaded) return reader.fail("out of memory for %u nodes", count);
    uint8_t record[size];
    for (uint32_t i = 0; i < count; ++i) {
        if (!reader.readBytes(record, size, "the node array")) {
            COLLTREE_free(loaded);
            return false;
        }
        Node& node = loaded[i];
        decodeBox(record, node);
        uint32_t links[2];
        for (int k = 0; k < 2; ++k) {
            const uint32_t stored = LE_getU32(record + kBoxBytes<Node> + 4 * k);
            // Leaf numbers are not range-checked here; checkLinks does that below, and only when
            // leafCount is non-zero.
            if (LINK_isLeaf(stored)) {
                // With 20-byte nodes and a count of 3, offset 30 fails the remainder test and
                // offset 60 fails the range test, since 60 / 20 = 3.
                links[k] = stored;
            } else if (stored % size != 0 || stored / size >= count) {
                COLLTREE_free(loaded);
                return reader.fail("node %u: link offset %u is not a node of the array", i, stored);
            } else {
                links[k] = LINK_fromNode(stored / size);
            }
        }
        node.positive = links[0];
        node.negative = links[1];
    }
    const char* problem = nullptr;
    // Offsets inside the array could still form a cycle or share a child. This check demands
    // forward links that name each node but the root once, so a walk over the loaded tree ends.
    if (!colltree_layout::checkLinks(loaded, count, leafCount, &problem)) {
        COLLTREE_free(loaded);
        return reader.fail("bad tree: %s", problem);
    }
    // The previous array is released only now, as an earlier return must leave the caller's
    // pointer valid.
    COLLTREE_free(nodes);
    nodes = loaded;
    nodeCount = count;
    if (centreCoefficients) {
        for (int a = 0; a < 3; ++a) {
            centreCoefficients[a] = coefficients[a];
            extentCoefficients[a] = coefficients[3 + a];
        }
    }
    return true;
}

}  // namespace

// The null coefficients must match those in save, or the reader would take node bytes for
// coefficients.
bool NoLeafTree::load(ModelReader& reader, uint32_t leafCount) {
    return COLLTREE_afterFill(*this, loadRecord(reader, leafCount, nodes, nodeCount, nullptr, nullptr));
}

bool NoLeafTree::save(ModelWriter& writer) const {
    return saveRecord(writer, nodes, nodeCount, nullptr, nullptr);
}

// Passing the member arrays makes loadRecord expect 24 bytes of coefficients between the count and
// the nodes.
bool QuantizedNoLeafTree::load(ModelReader& reader, uint32_t leafCount) {
    return COLLTREE_afterFill(*this,
                              loadRecord(reader, leafCount, nodes, nodeCount, centreCoefficients, extentCoefficients));
}

bool QuantizedNoLeafTree::save(ModelWriter& writer) const {
    return saveRecord(writer, nodes, nodeCount, centreCoefficients, extentCoefficients);
}
