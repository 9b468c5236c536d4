/*
 * Checks the binary form of collision models by saving built models, loading the bytes back and
 * comparing both the models and a second save. A grouped file runs in a fixed order: magic, remap
 * count and table, leaf count and table, flags, node count, then the tree; the plain form drops
 * the remap and leaf parts. The offsets after a table depend on the count before it, so the
 * corruption tests first walk a good file to find its fields, then damage one and expect a refusal
 * that leaves the model empty.
 */
#include "colltree/model/saved_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "colltree/tree/colltree_fixtures.h"
#include "lib/collision_model_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// EXPECT is used because an ASSERT cannot return from a function that has a result. The bytes are
// copied out since the writer and its buffer end with this call.
Bytes saved(const CollisionModel& model) {
    BufferModelWriter writer;
    EXPECT_TRUE(model.save(writer)) << writer.message();
    return Bytes(writer.data(), writer.data() + writer.size());
}

// A grouped model built over a mesh.
struct SavedBuilt : colltree_test::BuiltModel<GroupedCollisionModel> {
    // The first build option stays true because the layout it selects has a saved form; with
    // false, save() refuses the model.
    explicit SavedBuilt(tools::TriangleMesh m, bool quantized = true) : BuiltModel(std::move(m)) {
        EXPECT_TRUE(build({true, quantized}));
    }
};

uint32_t u32At(const Bytes& bytes, size_t offset) {
    return LE_getU32(bytes.data() + offset);
}
void putU32(Bytes& bytes, size_t offset, uint32_t value) {
    LE_putU32(bytes.data() + offset, value);
}

// Offsets of the fields of a grouped file with a quantized tree.
struct Layout {
    size_t remapCount = 4, remap = 8, leafCount, leaves, flags, nodeCount, nodes;
    uint32_t remapEntries, leafEntries, nodeEntries;
    // Walks the file front to back, since each count has to be read before the next field can be
    // placed. With 100 remap entries and 9 leaves, the leaf count is at 408, the leaves at 412,
    // the flags at 448, the node count at 452 and the nodes at 480. It does no bounds checks, so
    // it must be given a complete file.
    explicit Layout(const Bytes& b) {
        remapEntries = u32At(b, remapCount);
        leafCount = remap + 4 * size_t(remapEntries);
        leafEntries = u32At(b, leafCount);
        leaves = leafCount + 4;
        // A single leaf has no stored table, so the flags then follow the count directly.
        flags = leaves + (leafEntries > 1 ? 4 * size_t(leafEntries) : 0);
        nodeCount = flags + 4;
        nodeEntries = u32At(b, nodeCount);
        // Skips the node count itself and the 24 bytes of dequantization coefficients that precede
        // quantized nodes.
        nodes = nodeCount + 4 + 24;
    }
    // A quantized node takes 20 bytes: 12 for the box, then the positive and the negative link. A
    // link to another node is a byte offset into the node array, hence a multiple of 20.
    size_t node(uint32_t i) const { return nodes + 20 * size_t(i); }
    size_t positiveLink(uint32_t i) const { return node(i) + 12; }
    size_t negativeLink(uint32_t i) const { return node(i) + 16; }
};

bool loads(const Bytes& bytes, GroupedCollisionModel& model, std::string* message = nullptr) {
    SpanModelReader reader(bytes.data(), bytes.size());
    const bool ok = model.load(reader);
    // Copied into the caller's string because the reader is gone once this returns.
    if (message) *message = reader.message();
    return ok;
}

// Whole-model equality through the saved form and the tables.
void expectSameModel(const GroupedCollisionModel& a, const GroupedCollisionModel& b) {
    EXPECT_EQ(a.flags, b.flags);
    ASSERT_EQ(a.leafCount, b.leafCount);
    ASSERT_EQ(a.remapCount, b.remapCount);
    // Whether a table is present is compared first, so the memcmp below never gets one null
    // pointer and one real one.
    ASSERT_EQ(a.leafTable == nullptr, b.leafTable == nullptr);
    ASSERT_EQ(a.remapTable == nullptr, b.remapTable == nullptr);
    if (a.leafTable) {
        EXPECT_EQ(0, std::memcmp(a.leafTable, b.leafTable, 4 * a.leafCount));
    }
    if (a.remapTable) {
        EXPECT_EQ(0, std::memcmp(a.remapTable, b.remapTable, 4 * a.remapCount));
    }
    ASSERT_EQ(a.tree == nullptr, b.tree == nullptr);
    // A single-leaf model has no tree, so nothing is left to compare.
    if (!a.tree) return;
    ASSERT_EQ(a.tree->nodeCount, b.tree->nodeCount);
    if (a.flags & MODEL_QUANTIZED) {
        // The flag tells which concrete tree type stands behind the base pointer, so the cast must
        // follow it.
        const auto& ta = static_cast<const QuantizedNoLeafTree&>(*a.tree);
        const auto& tb = static_cast<const QuantizedNoLeafTree&>(*b.tree);
        for (uint32_t i = 0; i < ta.nodeCount; ++i) {
            AABB boxA, boxB;
            // Comparing dequantized boxes covers the packed node values and the coefficients in
            // one go: a change in either one that moves a box shows up.
            COLLTREE_dequantize(ta.nodes[i].centre, ta.nodes[i].extents, ta.centreCoefficients, ta.extentCoefficients,
                                boxA);
            COLLTREE_dequantize(tb.nodes[i].centre, tb.nodes[i].extents, tb.centreCoefficients, tb.extentCoefficients,
                                boxB);
            // Compared as bits rather than as floats, so even a changed sign of zero counts as a
            // difference.
            EXPECT_EQ(0, std::memcmp(&boxA, &boxB, sizeof boxA)) << i;
            EXPECT_EQ(ta.nodes[i].positive, tb.nodes[i].positive) << i;
            EXPECT_EQ(ta.nodes[i].negative, tb.nodes[i].negative) << i;
        }
    } else {
        const auto& ta = static_cast<const NoLeafTree&>(*a.tree);
        const auto& tb = static_cast<const NoLeafTree&>(*b.tree);
        EXPECT_EQ(0, std::memcmp(ta.nodes, tb.nodes, sizeof(NoLeafTreeNode) * ta.nodeCount));
    }
}

TEST(SavedModel, SingleLeafModelIsSixteenBytes) {
    SavedBuilt b(colltree_test::trianglesAt({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}));
    const Bytes bytes = saved(b.model);
    // Four little-endian words: the magic, remap count 0, leaf count 1 and flags 4, which is
    // MODEL_SINGLE_LEAF. The file does not say how many triangles there are.
    const Bytes expected = {'B', 'Y', 'H', 'O', 0, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    GroupedCollisionModel loaded;
    ASSERT_TRUE(loads(bytes, loaded));
    EXPECT_EQ(loaded.flags, MODEL_SINGLE_LEAF);
    EXPECT_EQ(loaded.leafCount, 1u);
    EXPECT_EQ(loaded.tree, nullptr);
    EXPECT_TRUE(AABBTREE_attachMesh(loaded, &b.view));
}

// A model of 100 remapped triangles in 9 leaves over a quantized tree of 8 nodes.
TEST(SavedModel, WorkedSizeOfASmallGroupedModel) {
    std::vector<AABB> leafBoxes;
    for (int i = 0; i < 9; ++i) leafBoxes.push_back(colltree_test::box({float(i * 3), float(i % 2), 0}, {1, 1, 1}));
    BoxTreeBuilder builder;
    builder.boxes = leafBoxes.data();
    builder.primitiveCount = 9;
    BuildTree boxTree;
    ASSERT_TRUE(boxTree.build(&builder));

    GroupedCollisionModel model;
    model.remapCount = 100;
    model.remapTable = COLLTREE_allocArray<uint32_t>(100);
    // Reversed order is a valid permutation that differs from the identity, so a lost or defaulted
    // remap table would be noticed.
    for (uint32_t i = 0; i < 100; ++i) model.remapTable[i] = 99 - i;
    model.leafCount = 9;
    model.leafTable = COLLTREE_allocArray<uint32_t>(9);
    // Eight leaves of 12 triangles cover 0 to 95 and the last one takes 96 to 99, so the runs meet
    // without gap or overlap and add up to the 100 remap entries.
    for (uint32_t i = 0; i < 9; ++i) model.leafTable[i] = LEAFWORD_make(i * 12, i == 8 ? 4 : 12);
    ASSERT_TRUE(AABBTREE_createTree(model, true, true));
    ASSERT_TRUE(model.tree->buildFrom(&boxTree));
    // A binary tree over 9 leaves has 8 inner nodes, and this layout stores only those; the leaves
    // sit in the links.
    ASSERT_EQ(model.tree->nodeCount, 8u);

    const Bytes bytes = saved(model);
    // In file order: magic, remap count, 100 remap entries, leaf count, 9 leaf words, flags, and
    // the tree with its node count, coefficients and 8 nodes of 20 bytes.
    EXPECT_EQ(bytes.size(), 4u + 4 + 400 + 4 + 36 + 4 + (4 + 24 + 160));
    EXPECT_EQ(bytes.size(), 640u);
    GroupedCollisionModel loaded;
    std::string message;
    ASSERT_TRUE(loads(bytes, loaded, &message)) << message;
    expectSameModel(model, loaded);
    EXPECT_EQ(saved(loaded), bytes);
}

// Both node layouts are covered. The second save catches losses on loading that a comparison of
// the two models could miss.
TEST(SavedModel, RoundTripsByteForByte) {
    for (bool quantized : {true, false}) {
        tools::TownSettings settings;
        settings.gridCells = 40;
        settings.buildings = 20;
        SavedBuilt b(tools::generateTown(settings), quantized);
        const Bytes bytes = saved(b.model);
        GroupedCollisionModel loaded;
        std::string message;
        ASSERT_TRUE(loads(bytes, loaded, &message)) << message;
        expectSameModel(b.model, loaded);
        EXPECT_EQ(saved(loaded), bytes);
        EXPECT_EQ(loaded.mesh, nullptr) << "a loaded model waits for its mesh";
        EXPECT_TRUE(AABBTREE_attachMesh(loaded, &b.view));
        // Loading again into the same model replaces its tables and tree.
        ASSERT_TRUE(loads(bytes, loaded, &message)) << message;
        expectSameModel(b.model, loaded);
    }
}

// The saved form holds no total length, so the loader must work out from the counts alone where
// the model ends and leave the reader exactly there.
TEST(SavedModel, LoaderStopsAtTheEndOfTheModel) {
    SavedBuilt b(colltree_test::smallTown());
    Bytes bytes = saved(b.model);
    const size_t size = bytes.size();
    bytes.insert(bytes.end(), {0xAA, 0xBB, 0xCC, 0xDD});  // what the cell's file holds next
    SpanModelReader reader(bytes.data(), bytes.size());
    GroupedCollisionModel loaded;
    ASSERT_TRUE(loaded.load(reader));
    EXPECT_EQ(reader.position(), size);
}

TEST(SavedModel, PlainFormRoundTrips) {
    for (bool quantized : {true, false}) {
        colltree_test::BuiltModel<PlainCollisionModel> b(colltree_test::smallTown(6, 2, 3));
        ASSERT_TRUE(b.build({true, quantized}));
        const PlainCollisionModel& model = b.model;
        MeshInterface& view = b.view;
        const Bytes bytes = saved(model);
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "LDMO");
        EXPECT_EQ(u32At(bytes, 4), model.flags);
        // The plain form has one triangle per leaf, so N triangles make N - 1 nodes.
        const size_t nodes = view.triangleCount - 1;
        // Magic, flags and node count come first. Quantized trees add 24 bytes of coefficients and
        // 20 bytes per node; float trees have no coefficients but take 32 bytes per node.
        EXPECT_EQ(bytes.size(), 4u + 4 + 4 + (quantized ? 24 + 20 * nodes : 32 * nodes));
        PlainCollisionModel loaded;
        SpanModelReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(loaded.load(reader)) << reader.message();
        EXPECT_EQ(saved(loaded), bytes);
        const char* problem = nullptr;
        EXPECT_TRUE(AABBTREE_attachMesh(loaded, &view, &problem)) << problem;
        MeshInterface fewer = view;
        // The tree still has a leaf for the last triangle, which the smaller mesh no longer
        // contains, so attaching has to fail.
        fewer.triangleCount -= 1;
        EXPECT_FALSE(AABBTREE_attachMesh(loaded, &fewer, &problem)) << "a leaf names a missing triangle";

        GroupedCollisionModel grouped;
        EXPECT_FALSE(loads(bytes, grouped)) << "the grouped loader wants \"BYHO\"";

        // Leaves are triangles 0 .. N of an N-node tree: a leaf beyond them fits no mesh.
        Bytes beyond = bytes;
        // The file ends with the last node, and a node ends with its negative link, so these are
        // the final four bytes.
        const size_t lastNegative = bytes.size() - 4;
        // Makes sure a leaf link is being replaced; otherwise the test would damage a link of the
        // other kind and could fail for another reason.
        ASSERT_TRUE(LINK_isLeaf(u32At(beyond, lastNegative)));
        putU32(beyond, lastNegative, LINK_fromLeaf(uint32_t(nodes) + 5));
        SpanModelReader beyondReader(beyond.data(), beyond.size());
        EXPECT_FALSE(loaded.load(beyondReader));
        EXPECT_NE(std::string(beyondReader.message()).find("leaf link beyond"), std::string::npos)
            << beyondReader.message();
    }
}

// The tail begins at the flags, after the grouped form's own tables, so it must equal the full
// file from that offset on.
TEST(SavedModel, TailIsTheCommonEndOfBothForms) {
    SavedBuilt b(colltree_test::smallTown());
    const Bytes full = saved(b.model);
    BufferModelWriter writer;
    ASSERT_TRUE(AABBTREE_saveModelTail(b.model, writer));
    const Layout layout(full);
    EXPECT_EQ(Bytes(writer.data(), writer.data() + writer.size()),
              Bytes(full.begin() + long(layout.flags), full.end()));
}

TEST(SavedModel, LeafLayoutsAreRefusedNotFatal) {
    colltree_test::BuiltModel<GroupedCollisionModel> b(colltree_test::smallTown());
    // With the first option false the tree gets the layout that has leaf nodes. Saving it must
    // return false with a message instead of aborting.
    ASSERT_TRUE(b.build({false, true}));
    const GroupedCollisionModel& model = b.model;
    BufferModelWriter writer;
    EXPECT_FALSE(model.save(writer));
    EXPECT_NE(std::string(writer.message()).find("no saved form"), std::string::npos);
}

// A writer whose file fills up after a number of bytes.
class FullDiskWriter final : public ModelWriter {
public:
    explicit FullDiskWriter(size_t room) : room_(room) {}
    // A write is taken whole or not at all, and a refused one leaves the remaining room as it was,
    // so a smaller write afterwards could still succeed. This class does not record the refusal;
    // failed() comes from the base.
    bool write(const void*, size_t count) override {
        if (count > room_) return false;
        room_ -= count;
        return true;
    }

private:
    size_t room_;
};

TEST(SavedModel, ShortWritesFailTheSave) {
    SavedBuilt b(colltree_test::smallTown());
    const size_t size = saved(b.model).size();
    // The disk fills up at once, inside the magic, shortly after the first two words, and on the
    // very last byte.
    for (size_t room : {size_t(0), size_t(3), size_t(10), size - 1}) {
        FullDiskWriter writer(room);
        EXPECT_FALSE(b.model.save(writer)) << room;
        EXPECT_TRUE(writer.failed());
    }
    // Room for exactly the file's size is enough, which shows that the refusals above come from
    // the limit and not from the writer.
    FullDiskWriter enough(size);
    EXPECT_TRUE(b.model.save(enough));
}

TEST(SavedModel, EveryTruncationIsRefused) {
    SavedBuilt b(colltree_test::smallTown());
    const Bytes bytes = saved(b.model);
    // Cuts the file at each length from 0 to one byte short, so the end falls inside every field
    // in turn.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const Bytes cut(bytes.begin(), bytes.begin() + long(length));
        GroupedCollisionModel model;
        std::string message;
        ASSERT_FALSE(loads(cut, model, &message)) << length;
        EXPECT_FALSE(message.empty());
        // A failed load leaves no tree and no tables behind, even when the cut comes after they
        // were read.
        EXPECT_EQ(model.tree, nullptr);
        EXPECT_EQ(model.leafTable, nullptr);
        EXPECT_EQ(model.remapTable, nullptr);
    }
}

TEST(SavedModel, CorruptionsAreRefusedWithAReason) {
    SavedBuilt b(colltree_test::smallTown(6, 2, 7));
    const Bytes good = saved(b.model);
    // Measured once on the good file. The offsets hold for each damaged copy because the
    // corruptions overwrite bytes in place and do not change the size.
    const Layout at(good);
    // The corruptions below need a second leaf word and a last node that is not the root.
    ASSERT_GE(at.leafEntries, 4u);
    ASSERT_EQ(at.nodeEntries, at.leafEntries - 1);
    // The root's negative child is a node when the second node is not its positive child.
    const struct {
        const char* name;
        void (*corrupt)(Bytes&, const Layout&);
        const char* reason;  // part of the message
    } cases[] = {
        {"magic", [](Bytes& f, const Layout&) { f[0] = 'X'; }, "bad magic"},
        {"plain magic", [](Bytes& f, const Layout&) { std::memcpy(f.data(), "LDMO", 4); }, "bad magic"},
        {"remap count beyond the file", [](Bytes& f, const Layout& l) { putU32(f, l.remapCount, 0x7FFFFFFF); },
         "does not fit"},
        {"remap entry beyond the triangles", [](Bytes& f, const Layout& l) { putU32(f, l.remap + 8, l.remapEntries); },
         "names triangle"},
        {"remap entry twice", [](Bytes& f, const Layout& l) { putU32(f, l.remap + 8, u32At(f, l.remap + 4)); },
         "twice"},
        {"leaf count beyond the file", [](Bytes& f, const Layout& l) { putU32(f, l.leafCount, 0x40000000); },
         "does not fit"},
        {"leaf run past the order",
         [](Bytes& f, const Layout& l) { putU32(f, l.leaves + 4, LEAFWORD_make(l.remapEntries - 2, 3)); }, "runs past"},
        {"leaf runs overlap",
         [](Bytes& f, const Layout& l) {
             const uint32_t second = u32At(f, l.leaves + 4);
             // Moves the second run one triangle back while keeping its length, so it starts on a
             // triangle before its own range.
             putU32(f, l.leaves + 4, LEAFWORD_make(LEAFWORD_first(second) - 1, LEAFWORD_count(second)));
         },
         ""},
        {"leaves miss triangles",
         [](Bytes& f, const Layout& l) {
             const uint32_t first = u32At(f, l.leaves);
             // Shortens the first run by one, so a triangle in the order belongs to no leaf.
             putU32(f, l.leaves, LEAFWORD_make(0, LEAFWORD_count(first) - 1));
         },
         ""},
        {"unknown flag", [](Bytes& f, const Layout& l) { putU32(f, l.flags, 0x13); }, "unknown model flags"},
        {"leaf-node layout", [](Bytes& f, const Layout& l) { putU32(f, l.flags, MODEL_QUANTIZED); }, "unsupported"},
        {"single leaf with a table", [](Bytes& f, const Layout& l) { putU32(f, l.flags, MODEL_SINGLE_LEAF); },
         "single-leaf"},
        {"float layout over quantized nodes", [](Bytes& f, const Layout& l) { putU32(f, l.flags, MODEL_NO_LEAF); }, ""},
        {"no nodes", [](Bytes& f, const Layout& l) { putU32(f, l.nodeCount, 0); }, "no nodes"},
        {"too many nodes", [](Bytes& f, const Layout& l) { putU32(f, l.nodeCount, 0x10000000); }, "does not fit"},
        {"one node too few", [](Bytes& f, const Layout& l) { putU32(f, l.nodeCount, l.nodeEntries - 1); }, ""},
        {"misaligned link", [](Bytes& f, const Layout& l) { putU32(f, l.positiveLink(0), 22); }, "not a node"},
        {"link beyond the array", [](Bytes& f, const Layout& l) { putU32(f, l.positiveLink(0), 20 * l.nodeEntries); },
         "not a node"},
        {"link to the root", [](Bytes& f, const Layout& l) { putU32(f, l.positiveLink(0), 0); }, "root"},
        {"link back", [](Bytes& f, const Layout& l) { putU32(f, l.positiveLink(l.nodeEntries - 1), 20); }, ""},
        {"leaf beyond the leaf count",
         [](Bytes& f, const Layout& l) { putU32(f, l.negativeLink(l.nodeEntries - 1), LINK_fromLeaf(l.leafEntries)); },
         "beyond the leaf count"},
        {"leaf named twice",
         [](Bytes& f, const Layout& l) {
             // A tree with one node fewer than leaves has exactly one link per leaf, so naming a
             // leaf twice also means that another is never named.
             putU32(f, l.negativeLink(l.nodeEntries - 1), u32At(f, l.positiveLink(l.nodeEntries - 1)));
         },
         "twice"},
    };
    for (const auto& c : cases) {
        Bytes file = good;
        c.corrupt(file, at);
        // Proves that the corruption changed something; a value that happened to match the old one
        // would make the case meaningless.
        ASSERT_NE(file, good) << c.name;
        GroupedCollisionModel model;
        std::string message;
        EXPECT_FALSE(loads(file, model, &message)) << c.name;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
        EXPECT_FALSE(message.empty()) << c.name;
        EXPECT_EQ(model.tree, nullptr) << c.name;
        EXPECT_EQ(model.leafTable, nullptr) << c.name;
        EXPECT_EQ(model.remapTable, nullptr) << c.name;
        // The flags are back at 0 as well, so a refused model does not pass for a loaded one of
        // some layout.
        EXPECT_EQ(model.flags, 0u) << c.name;
    }
}

TEST(SavedModel, OddCountsOfTheHeader) {
    // Hand-written files for combinations of counts and flags that the writer does not produce,
    // beside the valid single leaf. The second has one remap entry in front of a single leaf, and
    // the fourth has flags 2 instead of 4 and so claims a tree of one node over one leaf.
    const struct {
        const char* name;
        Bytes file;
        bool loads;
    } cases[] = {
        {"leaf count 0", {'B', 'Y', 'H', 'O', 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}, false},
        {"single leaf with remap", {'B', 'Y', 'H', 'O', 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0}, false},
        {"single leaf", {'B', 'Y', 'H', 'O', 0, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0}, true},
        {"tree over one leaf", {'B', 'Y', 'H', 'O', 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        GroupedCollisionModel model;
        std::string message;
        EXPECT_EQ(loads(c.file, model, &message), c.loads) << c.name << ": " << message;
        // Holds for the accepted file too, because a single leaf is stored and loaded without a
        // table.
        EXPECT_EQ(model.leafTable, nullptr) << c.name;
    }
}

// Random damage never crashes the loader, and whatever it accepts saves back to the same bytes.
TEST(SavedModel, RandomDamageIsHandled) {
    SavedBuilt b(colltree_test::smallTown(5, 1, 2));
    const Bytes good = saved(b.model);
    // A fixed start value makes the damage the same on each run, so a failing round can be
    // repeated. The shift drops the lowest bits, which repeat after short periods in a generator
    // of this kind.
    uint32_t state = 99;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes file = good;
        const int flips = 1 + int(next() % 4);
        // Since C++17 the right side of a compound assignment is evaluated first, so the bit is
        // drawn before the byte position. Splitting the line in the other order would change the
        // whole sequence of damage.
        for (int k = 0; k < flips; ++k) file[next() % file.size()] ^= uint8_t(1u << (next() % 8));
        SpanModelReader reader(file.data(), file.size());
        GroupedCollisionModel model;
        if (!model.load(reader)) continue;
        ++accepted;
        // Only the bytes up to the reader's position are compared, because a damaged file may
        // describe a model shorter than the file.
        EXPECT_EQ(saved(model), Bytes(file.begin(), file.begin() + long(reader.position())));
    }
    EXPECT_GT(accepted, 0) << "box bytes are not checked, so some damage loads";
}

// The fuzz target's seed files are models our writer made.
TEST(SavedModel, FuzzSeedsAreWriterOutput) {
    // Built from the source directory set at compile time, so the test does not depend on where it
    // is started.
    const std::filesystem::path folder =
        std::filesystem::path(VANTREL_SOURCE_DIR) / "tests/fuzz/corpus/collision_model";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SpanModelReader reader(bytes.data(), bytes.size());
        GroupedCollisionModel grouped;
        PlainCollisionModel plain;
        // The first byte tells the forms apart: 'L' starts the plain magic, and anything else goes
        // to the grouped loader, which checks the full magic itself. The size test comes first so
        // that a very short file is not indexed.
        const bool ok = bytes.size() >= 4 && bytes[0] == 'L' ? plain.load(reader) : grouped.load(reader);
        EXPECT_TRUE(ok) << entry.path() << ": " << reader.message();
        // A seed must be one model and nothing more, with no trailing bytes.
        EXPECT_EQ(reader.position(), bytes.size()) << entry.path();
        EXPECT_LE(bytes.size(), 4096u) << entry.path();
        ++files;
    }
    // Without a minimum, an empty folder would pass, as the loop would have nothing to check.
    EXPECT_GE(files, 4);
}

}  // namespace
