/*
 * Checks how collision primitive images are accepted, read and turned into shapes. Most tests
 * describe records, have the writer turn them into bytes, attach a holder to those bytes and build
 * from it, then compare the shapes, the centre and the materials with values worked out by hand.
 * An image is an 8-byte header with version and count, then records of 60 bytes in version 1 or 64
 * in version 2, then the names. Damaged images must be refused with a message and an empty holder.
 * The file tests go through a data tree on disk, where the material table has to be loaded before
 * a build asks for materials.
 */
#include "game/furniture/collisprim_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_layer_fixture.h"
#include "base/system/debug.h"
#include "collide/primitive.h"
#include "lib/collis_ini_writer.h"
#include "lib/cpr_writer.h"
#include "physics/collision_material.h"
#include "platform/little_endian.h"

namespace {

// Owns the shapes a build makes.
struct CprBuilt {
    std::vector<CPrimitive*> shapes;
    std::vector<COLLISMATERIAL*> materials;
    // An unlikely start value, so a test can tell a centre that was left alone from one set to
    // zero.
    VEC3 cog{-7.0f, -7.0f, -7.0f};
    int32_t made = 0;
    // Deletes just the shapes the build reported; the slots after them are null. The materials
    // belong to the material table and are not deleted here.
    ~CprBuilt() {
        for (int32_t i = 0; i < made; ++i) delete shapes[i];
    }
};

// Builds an image held by a non-owning holder; the bytes live as long as the test.
class CprImage {
public:
    // The last argument 0 leaves the bytes with this object, and the destructor frees the holder
    // before the vector goes. EXPECT is used because ASSERT returns from the function, which a
    // constructor does not allow.
    explicit CprImage(const tools::CprDescription& description) : bytes_(tools::writeCpr(description)) {
        EXPECT_EQ(COLLISPRIM_init(&holder_, bytes_.data(), static_cast<uint32_t>(bytes_.size()), 0), 1);
    }
    ~CprImage() { COLLISPRIM_free(&holder_); }
    COLLISPRIM_FILE* holder() { return &holder_; }

    // Sizes both arrays by the solid count, since markers make no shape. The extra slot keeps the
    // arrays non-empty when there are only markers. The result lives on the heap and owns its
    // shapes, so it can be handed on without a second delete.
    std::unique_ptr<CprBuilt> build(bool model, bool subtractCog, bool withMaterials) {
        auto built = std::make_unique<CprBuilt>();
        const int32_t solid = COLLISPRIM_countSolid(&holder_);
        built->shapes.assign(static_cast<size_t>(solid) + 1, nullptr);
        built->materials.assign(static_cast<size_t>(solid) + 1, nullptr);
        // Both builders share one signature. The model one leaves a capsule's start at the
        // record's position, while the other shifts it back by half its length.
        auto* build = model ? COLLISPRIM_buildModel : COLLISPRIM_build;
        built->made = build(&holder_, built->shapes.data(), &built->cog, subtractCog ? 1 : 0,
                            withMaterials ? built->materials.data() : nullptr);
        return built;
    }

private:
    // Declared before the holder, so the bytes exist before the holder points at them and are
    // destroyed after it.
    std::vector<uint8_t> bytes_;
    COLLISPRIM_FILE holder_{};
};

tools::CprDescription cprOf(std::vector<tools::CprRecord> records, uint32_t version = 2) {
    tools::CprDescription description;
    description.version = version;
    description.records = std::move(records);
    return description;
}

void expectVec(const VEC3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}

TEST(CprBuildShapes, BoxSizesComeFromXThenZThenYOffsets) {
    // The helper takes x, y, z: 2, 6, 4 is stored as 2, 4, 6 and comes back as half extents 1, 3,
    // 2. Three different sizes make a swapped axis visible.
    tools::CprRecord box = tools::cprBox("box", 2.0f, 6.0f, 4.0f);
    CprImage image(cprOf({box}));
    const uint8_t* record = COLLISPRIM_getRecord(image.holder(), 0);
    ASSERT_NE(record, nullptr);
    // The file order is x, z, y.
    EXPECT_EQ(LE_getF32(record + 44), 2.0f);
    EXPECT_EQ(LE_getF32(record + 48), 4.0f);
    EXPECT_EQ(LE_getF32(record + 52), 6.0f);

    auto built = image.build(false, false, false);
    ASSERT_EQ(built->made, 1);
    ASSERT_EQ(built->shapes[0]->type, COLSHAPE_BOX);
    const auto* shape = static_cast<CBoxPrimitive*>(built->shapes[0]);
    expectVec(shape->halfExtents, 1.0f, 3.0f, 2.0f);
}

TEST(CprBuildShapes, SizesAndRadiiAreMagnitudesScaledPerAxis) {
    // The sign is dropped and the radius takes the x scale alone: 0.5 x 2 = 1, where y would give
    // 1.5 and z 2.
    tools::CprRecord sphere = tools::cprSphere("ball", -0.5f);
    sphere.scale[0] = 2.0f;
    sphere.scale[1] = 3.0f;
    sphere.scale[2] = 4.0f;
    // Half extents are size x scale / 2 for each axis: 2 x 1 / 2 = 1, 2 x 2 / 2 = 2 and 2 x 3 / 2
    // = 3.
    tools::CprRecord box = tools::cprBox("box", -2.0f, 2.0f, -2.0f);
    box.scale[0] = 1.0f;
    box.scale[1] = 2.0f;
    box.scale[2] = 3.0f;
    box.position[0] = 5.0f;  // positions are never scaled
    CprImage image(cprOf({sphere, box}));
    auto built = image.build(false, false, false);
    ASSERT_EQ(built->made, 2);
    EXPECT_FLOAT_EQ(static_cast<CSpherePrimitive*>(built->shapes[0])->radius, 1.0f);
    const auto* shape = static_cast<CBoxPrimitive*>(built->shapes[1]);
    expectVec(shape->halfExtents, 1.0f, 2.0f, 3.0f);
    expectVec(shape->position, 5.0f, 0.0f, 0.0f);
}

TEST(CprBuildShapes, CapsuleIsCentredInCellsAndStartsAtThePositionInModels) {
    // The record holds the whole length with both caps, the shape just the segment between them: 3
    // - 2 x 0.5 = 2. Centring then moves the start back by half of that, to z = -1.
    CprImage image(cprOf({tools::cprCapsule("pipe", 0.5f, 3.0f)}));
    auto cell = image.build(false, false, false);
    ASSERT_EQ(cell->made, 1);
    const auto* centred = static_cast<CCapsulePrimitive*>(cell->shapes[0]);
    EXPECT_FLOAT_EQ(centred->length, 2.0f);
    expectVec(centred->axis, 0.0f, 0.0f, 1.0f);
    expectVec(centred->position, 0.0f, 0.0f, -1.0f);

    auto model = image.build(true, false, false);
    expectVec(model->shapes[0]->position, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(image.holder()->capsuleOrigin, 0u);  // cleared again after the model build
}

TEST(CprBuildShapes, RotatedCapsuleAxisFollowsTheRecordAngles) {
    tools::CprRecord capsule = tools::cprCapsule("pipe", 0.25f, 2.5f);
    capsule.angles[0] = 450.0f;  // 90 about x after the reduction by 360
    capsule.position[1] = 4.0f;
    CprImage image(cprOf({capsule}));
    auto built = image.build(false, false, false);
    const auto* shape = static_cast<CCapsulePrimitive*>(built->shapes[0]);
    // The test leaves the direction of the turn open, and the midpoint check fits both: the
    // segment is 2.5 - 2 x 0.25 = 2 long, so it starts at y = 3 if the axis points up and at y = 5
    // if it points down.
    EXPECT_NEAR(std::fabs(shape->axis.y), 1.0f, 1e-6f);
    EXPECT_NEAR(shape->axis.z, 0.0f, 1e-6f);
    // Centred on the record's position along the turned axis.
    EXPECT_NEAR(shape->position.y + shape->axis.y * shape->length * 0.5f, 4.0f, 1e-6f);
    // The basis rows are the rotation's: row 2 is the turned +z.
    expectVec(shape->orientation[2], shape->axis.x, shape->axis.y, shape->axis.z);
}

TEST(CprBuildShapes, ACapsuleShorterThanItsCapsHasNoNegativeSegment) {
    // The caps alone take 2 x 1 = 2 of the 1.5, which would leave -0.5. The segment is held at 0,
    // so the centring shift is 0 too and the capsule stays at its position.
    CprImage image(cprOf({tools::cprCapsule("stub", 1.0f, 1.5f)}));
    auto built = image.build(false, false, false);
    const auto* shape = static_cast<CCapsulePrimitive*>(built->shapes[0]);
    EXPECT_EQ(shape->length, 0.0f);
    expectVec(shape->position, 0.0f, 0.0f, 0.0f);
}

TEST(CprBuildCentre, CogMarkerSetsTheCentreWithoutAShape) {
    // The suffix is matched without regard to case. The marker's position becomes the centre
    // although no shape is made.
    CprImage image(cprOf({tools::cprMarker("crate:COG", 1.0f, 2.0f, 3.0f)}));
    auto built = image.build(false, true, false);
    EXPECT_EQ(built->made, 0);
    expectVec(built->cog, 1.0f, 2.0f, 3.0f);
}

TEST(CprBuildCentre, SubtractingTheCogMovesEveryShapeMadeInTheCall) {
    tools::CprRecord box = tools::cprBox("box", 1.0f, 1.0f, 1.0f);
    box.position[1] = 1.0f;
    tools::CprRecord capsule = tools::cprCapsule("pipe", 0.5f, 3.0f);
    capsule.position[1] = 1.0f;
    // The later of two ":cog" markers wins, and the marker may come after the shapes.
    CprImage image(cprOf({box, tools::cprMarker("first:cog", 9.0f, 9.0f, 9.0f), capsule,
                          tools::cprMarker("second:cog", 0.0f, 1.0f, 0.0f)}));
    // The centre is taken off after the whole list has been read: the box goes from y = 1 to 0
    // although the winning marker is the last record. Using the first marker would give y = -8.
    auto subtracted = image.build(false, true, false);
    ASSERT_EQ(subtracted->made, 2);
    expectVec(subtracted->cog, 0.0f, 1.0f, 0.0f);
    expectVec(subtracted->shapes[0]->position, 0.0f, 0.0f, 0.0f);
    expectVec(subtracted->shapes[1]->position, 0.0f, 0.0f, -1.0f);  // after its centring shift

    // Without the subtraction the centre is still reported, but the shapes keep the positions of
    // their records.
    auto kept = image.build(false, false, false);
    expectVec(kept->cog, 0.0f, 1.0f, 0.0f);
    expectVec(kept->shapes[0]->position, 0.0f, 1.0f, 0.0f);
}

TEST(CprBuildCentre, OnlyAWholeCogSuffixCounts) {
    // The three near misses lack the colon, lack the last letter, or have the text at the front
    // instead of the end.
    CprImage image(cprOf({tools::cprMarker("cog", 1.0f, 1.0f, 1.0f), tools::cprMarker(":co", 2.0f, 2.0f, 2.0f),
                          tools::cprMarker("cog:", 3.0f, 3.0f, 3.0f)}));
    auto built = image.build(false, true, false);
    expectVec(built->cog, -7.0f, -7.0f, -7.0f);  // untouched
}

TEST(CprBuildCentre, TheSampleModelCountsItsSolidRecords) {
    CprImage image(tools::sampleCpr());
    // Four of the seven records make no shape, so arrays sized by the solid count are enough for a
    // build. Index 7 is the first one past the end and gives null.
    EXPECT_EQ(COLLISPRIM_getCount(image.holder()), 7);
    EXPECT_EQ(COLLISPRIM_countSolid(image.holder()), 3);
    auto built = image.build(true, false, false);
    EXPECT_EQ(built->made, COLLISPRIM_countSolid(image.holder()));
    EXPECT_STREQ(COLLISPRIM_getName(image.holder(), 5), "crate:fire");
    EXPECT_EQ(COLLISPRIM_getName(image.holder(), 7), nullptr);
}

TEST(CprAccessors, AnglesAreReducedKeepingTheirSignAndEmptyHoldersReadZero) {
    tools::CprRecord marker = tools::cprMarker("m", 0.0f, 0.0f, 0.0f);
    // The reduction keeps the sign of the angle, as fmod does: -370 becomes -10 and not 350, and
    // two whole turns become 0.
    marker.angles[0] = 370.0f;
    marker.angles[1] = -370.0f;
    marker.angles[2] = 720.0f;
    CprImage image(cprOf({marker}));
    expectVec(COLLISPRIM_getAngles(image.holder(), 0), 10.0f, -10.0f, 0.0f);

    COLLISPRIM_FILE empty{};
    EXPECT_EQ(COLLISPRIM_getCount(&empty), 0);
    EXPECT_EQ(COLLISPRIM_getRecord(&empty, 0), nullptr);
    EXPECT_EQ(COLLISPRIM_getName(&empty, 0), nullptr);
    EXPECT_EQ(COLLISPRIM_getType(&empty, 0), 0u);
    expectVec(COLLISPRIM_getSize(&empty, 0), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(COLLISPRIM_getMaterialIndex(&empty, 0), -1);
    // Null arrays are accepted here because an empty holder has no record to write a shape for.
    EXPECT_EQ(COLLISPRIM_build(&empty, nullptr, nullptr, 1, nullptr), 0);
}

TEST(CprRefusal, BadImagesAreRefusedWithAMessageAndLeaveTheHolderEmpty) {
    std::vector<uint8_t> good = tools::writeCpr(tools::sampleCpr());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    // The cases change one thing in a good image, so each refusal has a single cause. The copy is
    // restored before a different field is damaged.
    std::vector<uint8_t> bytes = good;
    LE_putU32(bytes.data(), 3);
    cases.push_back({"version 3", bytes, "unknown version (3)"});
    LE_putU32(bytes.data(), 0);
    cases.push_back({"version 0", bytes, "unknown version (0)"});
    bytes = good;
    LE_putU32(bytes.data() + 4, 1000);
    cases.push_back({"count past the end", bytes, "records run past the end"});
    bytes = good;
    // The count times 64 does not fit in 32 bits: it would wrap to 0xFFFFFFC0, which is -64 when
    // signed and would seem to fit in the image.
    LE_putU32(bytes.data() + 4, 0x7FFFFFFF);
    cases.push_back({"huge count", bytes, "records run past the end"});
    bytes = good;
    // Skips the header and record 0 to reach the name offset, 4 bytes into record 1. An offset
    // equal to the size is the first one outside the image.
    LE_putU32(bytes.data() + 8 + 64 + 4, static_cast<uint32_t>(good.size()));
    cases.push_back({"name offset at the end", bytes, "record name outside the image; record (1)"});
    bytes = good;
    bytes.back() = 'x';  // the last name loses its terminator
    cases.push_back({"unterminated name", bytes, "record name outside the image; record (6)"});
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 6), "shorter than its header"});

    for (const Case& c : cases) {
        COLLISPRIM_FILE holder{};
        // The capture is started and collected inside the loop, because gtest allows one stderr
        // capture at a time and each message must belong to its own case.
        testing::internal::CaptureStderr();
        EXPECT_EQ(COLLISPRIM_init(&holder, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 0), 0) << c.what;
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(holder.image, nullptr) << c.what;
        EXPECT_EQ(COLLISPRIM_getCount(&holder), 0) << c.what;
    }
}

TEST(CprRefusal, ACountOfZeroOrLessMeansNoRecords) {
    std::vector<uint8_t> bytes = tools::writeCpr(tools::sampleCpr());
    // These bits are -1 as a signed number. The image is accepted with no records, unlike the huge
    // positive count, which is refused.
    LE_putU32(bytes.data() + 4, 0xFFFFFFFFu);
    COLLISPRIM_FILE holder{};
    ASSERT_EQ(COLLISPRIM_init(&holder, bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 1);
    EXPECT_EQ(COLLISPRIM_getCount(&holder), 0);
    EXPECT_EQ(COLLISPRIM_countSolid(&holder), 0);
}

TEST(CprRefusalDeath, AnUnknownRecordTypeEndsTheProgram) {
    tools::CprRecord odd = tools::cprBox("odd", 1.0f, 1.0f, 1.0f);
    odd.type = 4;
    // The image is made inside the statement, so it exists just in the child process that exits.
    // The exit code and the text on stderr must both match.
    EXPECT_EXIT(
        {
            CprImage image(cprOf({odd}));
            image.build(false, false, false);
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "FURNITURE_MODEL: Unknown primitive type");
}

// A data tree with a two-material collis.ini, for the files and the materials.
class CprFiles : public FileLayerTest {
protected:
    // The ini file has to be on disk before the table is loaded from it. With two materials, index
    // 1 is the last one in the table and 2 is the first outside.
    void SetUp() override {
        FileLayerTest::SetUp();
        tools::CollisMaterial wood;
        wood.name = "wood";
        tools::CollisMaterial metal;
        metal.name = "metal";
        writeHostFile("global/inis/collis.ini", tools::writeCollisIni({wood, metal}));
        COLLISMATERIAL_load();
    }
    // The table is released first, while the file layer set up by the base class is still there.
    void TearDown() override {
        COLLISMATERIAL_free();
        FileLayerTest::TearDown();
    }
    void writeCpr(const std::string& relative, const tools::CprDescription& description) {
        const std::vector<uint8_t> bytes = tools::writeCpr(description);
        // Built from a range and not from a C string, because the image contains zero bytes that
        // would end the text early.
        writeHostFile(relative, std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(CprFiles, VersionOneFilesUseTheShortStrideAndTheDefaultMaterial) {
    tools::CprRecord a = tools::cprBox("a", 1.0f, 1.0f, 1.0f);
    // Set on purpose: version 1 records have no material field, so this 1 must be lost and the
    // index read back as -1.
    a.material = 1;
    tools::CprRecord b = tools::cprSphere("b", 2.0f);
    b.material = 1;
    tools::CprRecord c = tools::cprCapsule("c", 0.5f, 4.0f);
    c.position[2] = 7.0f;
    writeCpr("furn/old.cpr", cprOf({a, b, c}, 1));
    COLLISPRIM_FILE holder{};
    // The path is given without its extension, with a backslash and in capitals, and must still
    // find furn/old.cpr.
    ASSERT_EQ(COLLISPRIM_load(&holder, "furn\\OLD", COLLISPRIM_LOAD_FLAGS), 1);
    EXPECT_EQ(holder.owned, 1u);
    // Header, three 60-byte records, and three one-letter names with their terminators.
    EXPECT_EQ(holder.size, 8u + 3 * 60 + 6);
    EXPECT_EQ(COLLISPRIM_getRecord(&holder, 2) - COLLISPRIM_getRecord(&holder, 1), 60);

    std::vector<CPrimitive*> shapes(3);
    std::vector<COLLISMATERIAL*> materials(3);
    VEC3 cog{};
    // Subtraction is asked for but there is no marker, so the centre stays zero and nothing moves.
    // The capsule's segment is 4 - 2 x 0.5 = 3, so it starts at z = 7 - 1.5 = 5.5.
    ASSERT_EQ(COLLISPRIM_build(&holder, shapes.data(), &cog, 1, materials.data()), 3);
    EXPECT_EQ(shapes[0]->type, COLSHAPE_BOX);
    EXPECT_EQ(shapes[1]->type, COLSHAPE_SPHERE);
    EXPECT_EQ(shapes[2]->type, COLSHAPE_CAPSULE);
    expectVec(shapes[2]->position, 0.0f, 0.0f, 5.5f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(COLLISPRIM_getMaterialIndex(&holder, i), -1);
        EXPECT_EQ(materials[i], COLLISMATERIAL_get(0xFFFFFFFFu)) << i;
        delete shapes[i];
    }
    COLLISPRIM_free(&holder);
    EXPECT_EQ(holder.image, nullptr);
}

TEST_F(CprFiles, VersionTwoMaterialsIndexTheTableAndFallBackPastIt) {
    tools::CprRecord indexed = tools::cprBox("a", 1.0f, 1.0f, 1.0f);
    indexed.material = 1;
    tools::CprRecord outside = tools::cprBox("b", 1.0f, 1.0f, 1.0f);
    outside.material = 2;
    tools::CprRecord fallback = tools::cprBox("c", 1.0f, 1.0f, 1.0f);
    writeCpr("cell.cpr", cprOf({indexed, outside, fallback}));
    COLLISPRIM_FILE holder{};
    ASSERT_EQ(COLLISPRIM_load(&holder, "cell", 0), 1);
    std::vector<CPrimitive*> shapes(3);
    std::vector<COLLISMATERIAL*> materials(3);
    // The centre may be null when no subtraction is asked for.
    ASSERT_EQ(COLLISPRIM_build(&holder, shapes.data(), nullptr, 0, materials.data()), 3);
    EXPECT_EQ(materials[0], COLLISMATERIAL_get(1));
    EXPECT_NE(materials[0], COLLISMATERIAL_get(0xFFFFFFFFu));
    EXPECT_EQ(materials[1], COLLISMATERIAL_get(0xFFFFFFFFu));
    EXPECT_EQ(materials[2], COLLISMATERIAL_get(0xFFFFFFFFu));
    for (CPrimitive* shape : shapes) delete shape;
    COLLISPRIM_free(&holder);
}

TEST_F(CprFiles, MissingAndRefusedFilesGiveAnEmptyHolder) {
    COLLISPRIM_FILE holder{};
    EXPECT_EQ(COLLISPRIM_load(&holder, "furn/none", 0), 0);
    EXPECT_EQ(holder.image, nullptr);
    EXPECT_EQ(COLLISPRIM_countSolid(&holder), 0);

    // The explicit length keeps the zero bytes: version 5, count 0. The message must name the file
    // with the extension that the load added.
    writeHostFile("furn/bad.cpr", std::string("\x05\0\0\0\0\0\0\0", 8));
    testing::internal::CaptureStderr();
    EXPECT_EQ(COLLISPRIM_load(&holder, "furn/bad", 0), 0);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("bad.cpr: unknown version (5)"), std::string::npos) << message;
    EXPECT_EQ(holder.image, nullptr);
}

TEST_F(CprFiles, ReadTakesTheBlockFromAStream) {
    const std::vector<uint8_t> image = tools::writeCpr(tools::sampleCpr());
    std::vector<uint8_t> stream = {0xAA, 0xBB};  // the bytes before the block are not the image's
    stream.insert(stream.end(), image.begin(), image.end());
    FILE_RECORD* record = FILE_openMemory(stream.data(), static_cast<uint32_t>(stream.size()));
    ASSERT_NE(record, nullptr);
    uint8_t skip[2];
    // Moves the stream to the start of the block, since the read begins at the current position
    // and not at the start of the stream.
    ASSERT_EQ(FILE_read(2, skip, record), 2u);
    COLLISPRIM_FILE holder{};
    ASSERT_EQ(COLLISPRIM_read(&holder, record, static_cast<uint32_t>(image.size())), 1);
    EXPECT_EQ(COLLISPRIM_countSolid(&holder), 3);
    COLLISPRIM_free(&holder);
    // A block longer than what is left is refused.
    EXPECT_EQ(COLLISPRIM_read(&holder, record, 16), 0);
    EXPECT_EQ(holder.image, nullptr);
    FILE_close(record);
}

}  // namespace
