// The quantized layouts: a float tree of the matching layout is filled first and then turned into
// 16-bit boxes whose dequantized form always holds the float box.
#include <cmath>

#include "colltree/tree/collision_tree.h"
#include "colltree/tree/tree_layout.h"

namespace layout = colltree_layout;

namespace {

int16_t truncateToI16(float value) {
    if (!(value == value)) return 0;
    if (value >= 32767.0f) return 32767;
    if (value <= -32767.0f) return -32767;
    return int16_t(value);
}

uint32_t truncateToU16(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 65535.0f) return 65535;
    return uint32_t(value);
}

// Smallest half extent q >= start whose box [c - q k, c + q k] holds [low, high] on one axis;
// 65535 when none does. The same answer as adding 1 until it holds, found by bisection (the
// test only gets easier as q grows).
uint16_t widen(uint32_t start, float centre, float coefficient, float low, float high) {
    auto holds = [&](uint32_t q) {
        const float e = float(q) * coefficient;
        return !(high > centre + e) && !(centre - e > low);
    };
    if (holds(start)) return uint16_t(start);
    if (!holds(65535)) return 65535;
    uint32_t fails = start, passes = 65535;
    while (passes - fails > 1) {
        const uint32_t mid = fails + (passes - fails) / 2;
        if (holds(mid))
            passes = mid;
        else
            fails = mid;
    }
    return uint16_t(passes);
}

template <typename FloatNode, typename QuantizedNode>
void quantize(const FloatNode* source, uint32_t count, QuantizedNode* target, float centreCoefficients[3],
              float extentCoefficients[3]) {
    float largestCentre[3] = {-COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX};
    float largestExtent[3] = {-COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX, -COLLTREE_FLOAT_MAX};
    for (uint32_t i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) {
            const float c = std::fabs(source[i].box.centre[a]);
            if (c > largestCentre[a]) largestCentre[a] = c;
            if (source[i].box.extents[a] > largestExtent[a]) largestExtent[a] = source[i].box.extents[a];
        }
    }
    float centreScale[3], extentScale[3];
    for (int a = 0; a < 3; ++a) {
        // Centres are truncated, so a dequantized centre can be off by up to one centre step and
        // the half extent must be able to cover that. On an axis where every box is much thinner
        // than a centre step (a flat floor far from the origin) the extent range is raised to two
        // centre steps; otherwise the widening below would saturate without holding the box.
        const float centreSteps = largestCentre[a] * (2.0f / 32767.0f);
        if (largestExtent[a] < centreSteps) largestExtent[a] = centreSteps;
        centreScale[a] =
            largestCentre[a] > 0.0f && std::isfinite(largestCentre[a]) ? 32767.0f / largestCentre[a] : 0.0f;
        extentScale[a] =
            largestExtent[a] > 0.0f && std::isfinite(largestExtent[a]) ? 32767.0f / largestExtent[a] : 0.0f;
        centreCoefficients[a] = centreScale[a] != 0.0f ? 1.0f / centreScale[a] : 0.0f;
        extentCoefficients[a] = extentScale[a] != 0.0f ? 1.0f / extentScale[a] : 0.0f;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const AABB& box = source[i].box;
        QuantizedNode& node = target[i];
        for (int a = 0; a < 3; ++a) {
            node.centre[a] = truncateToI16(box.centre[a] * centreScale[a]);
            const float centre = float(node.centre[a]) * centreCoefficients[a];
            node.extents[a] = widen(truncateToU16(box.extents[a] * extentScale[a]), centre, extentCoefficients[a],
                                    box.centre[a] - box.extents[a], box.centre[a] + box.extents[a]);
        }
        // Links are node numbers, the same in both arrays.
        if constexpr (layout::kHasLeafNodes<QuantizedNode>) {
            node.data = source[i].data;
        } else {
            node.positive = source[i].positive;
            node.negative = source[i].negative;
        }
    }
}

// Fills a temporary float tree, then quantizes it into a fresh node array.
template <typename FloatNode, typename QuantizedNode, typename Fill>
bool buildQuantized(const BuildTree* tree, QuantizedNode*& nodes, uint32_t& nodeCount, float centreCoefficients[3],
                    float extentCoefficients[3], Fill fill) {
    COLLTREE_free(nodes);
    nodes = nullptr;
    nodeCount = 0;
    const uint32_t count = layout::nodeCountFor<FloatNode>(tree);
    if (count == 0) return false;
    FloatNode* temporary = COLLTREE_allocArray<FloatNode>(count);
    QuantizedNode* quantized = COLLTREE_allocArray<QuantizedNode>(count);
    const bool ok = temporary && quantized && fill(*tree, temporary);
    if (ok) {
        quantize(temporary, count, quantized, centreCoefficients, extentCoefficients);
        nodes = quantized;
        nodeCount = count;
    } else {
        COLLTREE_free(quantized);
    }
    COLLTREE_free(temporary);
    return ok;
}

}  // namespace

bool QuantizedLeafTree::buildFrom(const BuildTree* tree) {
    return COLLTREE_afterFill(
        *this, buildQuantized<LeafTreeNode>(tree, nodes, nodeCount, centreCoefficients, extentCoefficients,
                                            layout::fillLeafLayout<LeafTreeNode>));
}

bool QuantizedNoLeafTree::buildFrom(const BuildTree* tree) {
    return COLLTREE_afterFill(
        *this, buildQuantized<NoLeafTreeNode>(tree, nodes, nodeCount, centreCoefficients, extentCoefficients,
                                              layout::fillNoLeafLayout<NoLeafTreeNode>));
}
