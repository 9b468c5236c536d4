#include "physics/crib.h"
#include "support/source_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_layer_fixture.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "crib_fixtures.h"
#include "dynamics/crib_build.h"
#include "lib/cribs_ini_writer.h"
#include "lib/ini_text_writer.h"

namespace {

using tools::CribBody;
using tools::CribHinge;
using tools::CribRig;
using tools::CribUniversal;
using tools::IniTextWriter;

void parseText(CRIB* crib, const std::string& text) {
    std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text.data(), text.size()));
    CRIB_parse(crib, ini.get());
}

// Reads through the whole reader; the refusal message, if any, goes to *messages.
int32_t readText(CRIB* crib, const std::string& text, std::string* messages = nullptr) {
    std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text.data(), text.size()));
    testing::internal::CaptureStderr();
    const int32_t result = CRIB_read(crib, ini.get(), "test.ini");
    const std::string printed = testing::internal::GetCapturedStderr();
    if (messages != nullptr) *messages = printed;
    return result;
}

bool sameVec(const VEC3& a, const VEC3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

CribBody rigBox(const std::string& name, const std::string& parent, VEC3 size = {0.2f, 0.4f, 0.6f}) {
    CribBody b;
    b.name = name;
    b.parent = parent;
    b.size = size;
    b.density = 1000.0f;
    b.bones = {1};
    return b;
}

// ---- Reading ------------------------------------------------------------------------------------

TEST(CribReader, EveryValueLineLandsInItsField) {
    CribRig rig;
    rig.gravity = {1.0f, -2.0f, 3.5f};
    CribBody b;
    b.name = "Thing";
    b.active = 0;
    b.parent = "Other";
    b.offset = {1, 2, 3};
    b.attach = {4, 5, 6};
    b.reference = {7, 8, 9};
    b.shape = "capsule";
    b.size = {10, 11, 12};
    b.density = 13;
    b.spare = 14;
    b.surface = 15;
    b.bones = {3, 4, 5, 6, 7};
    b.boneOffset = {16, 17, 18};
    b.boneRotation[0] = {19, 20, 21};
    b.boneRotation[1] = {22, 23, 24};
    b.boneRotation[2] = {25, 26, 27};
    b.upBone = 8;
    b.fromBone = 9;
    b.toBone = 10;
    b.frameSign = -1;
    rig.bodies.push_back(b);
    CribHinge h;
    h.name = "Hinge";
    h.parent = "Thing";
    h.offset = {1, 1, 1};
    h.attach = {0, 0, -1};
    h.bodyA = "Thing";
    h.bodyB = "The World";
    h.axis = {0, 1, 0};
    h.upperLimit = 45;
    h.lowerLimit = -30;
    h.softness = 3;
    rig.hinges.push_back(h);
    CribUniversal u;
    u.name = "Joint";
    u.active = 7;
    u.parent = "World";
    u.bodyA = "World";
    u.bodyB = "Thing";
    u.a1 = {1, 0, 0};
    u.a2 = {0, 1, 0};
    u.b1 = {0, 0, 1};
    u.b2 = {1, 1, 0};
    for (int i = 0; i < 6; ++i) u.limits[i] = 10.0f * static_cast<float>(i + 1);
    u.coneSoftness = 0.5f;
    rig.universals.push_back(u);

    Crib crib;
    parseText(&crib, tools::writeCribsIni(rig));
    expectVec(crib.gravity, rig.gravity, "gravity");
    ASSERT_EQ(crib.bodyCount, 1);
    ASSERT_EQ(crib.hingeCount, 1);
    ASSERT_EQ(crib.universalCount, 1);
    EXPECT_EQ(crib.pointCount, 0);
    const CCribBody& body = crib.bodies[0];
    EXPECT_EQ(body.name, NAMEID("thing"));
    EXPECT_EQ(body.active, 0);
    EXPECT_EQ(body.parentName, NAMEID("Other"));
    EXPECT_EQ(body.parentIsWorld, 0);
    EXPECT_TRUE(sameVec(body.offset, {1, 2, 3}) && sameVec(body.attach, {4, 5, 6}) &&
                sameVec(body.reference, {7, 8, 9}));
    EXPECT_EQ(body.shape, CRIB_SHAPE_CAPSULE);
    EXPECT_TRUE(sameVec(body.size, {10, 11, 12}));
    EXPECT_EQ(body.density, 13.0f);
    EXPECT_EQ(body.spare, 14.0f);
    EXPECT_EQ(body.surface, 15.0f);
    EXPECT_EQ(body.boneCount, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(body.bones[i], 3 + i);
    EXPECT_TRUE(sameVec(body.boneOffsets[0], {16, 17, 18}));
    EXPECT_TRUE(sameVec(body.boneRotations[0][0], {19, 20, 21}) && sameVec(body.boneRotations[0][1], {22, 23, 24}) &&
                sameVec(body.boneRotations[0][2], {25, 26, 27}));
    EXPECT_EQ(body.upBone, 8);
    EXPECT_EQ(body.fromBone, 9);
    EXPECT_EQ(body.toBone, 10);
    EXPECT_EQ(body.frameSign, -1);
    EXPECT_EQ(body.liveIndex, -1);
    EXPECT_EQ(body.section, 2);

    const CCribHinge& hinge = crib.hinges[0];
    EXPECT_EQ(hinge.name, NAMEID("Hinge"));
    EXPECT_EQ(hinge.parentName, NAMEID("Thing"));
    EXPECT_TRUE(sameVec(hinge.offset, {1, 1, 1}) && sameVec(hinge.attach, {0, 0, -1}));
    EXPECT_EQ(hinge.bodyAName, NAMEID("Thing"));
    EXPECT_EQ(hinge.bodyAIsWorld, 0);
    EXPECT_EQ(hinge.bodyBName, NAMEID("The World"));
    EXPECT_EQ(hinge.bodyBIsWorld, 1);
    EXPECT_TRUE(sameVec(hinge.axis, {0, 1, 0}));
    EXPECT_EQ(hinge.upperLimit, 45.0f);
    EXPECT_EQ(hinge.lowerLimit, -30.0f);
    EXPECT_EQ(hinge.softness, 3.0f);
    EXPECT_EQ(hinge.section, 3);

    const CCribUniversal& universal = crib.universals[0];
    EXPECT_EQ(universal.active, 7);
    EXPECT_EQ(universal.parentIsWorld, 1);
    EXPECT_EQ(universal.bodyAIsWorld, 1);
    EXPECT_EQ(universal.bodyBName, NAMEID("Thing"));
    EXPECT_TRUE(sameVec(universal.a1, {1, 0, 0}) && sameVec(universal.a2, {0, 1, 0}) &&
                sameVec(universal.b1, {0, 0, 1}) && sameVec(universal.b2, {1, 1, 0}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(universal.limits[i], 10.0f * static_cast<float>(i + 1));
    EXPECT_EQ(universal.coneSoftness, 0.5f);
}

TEST(CribReader, ShapeNamesIgnoreCase) {
    const std::pair<const char*, int32_t> cases[] = {
        {"BOX", CRIB_SHAPE_BOX},        {"sphere", CRIB_SHAPE_SPHERE}, {"Capsule", CRIB_SHAPE_CAPSULE},
        {"CYLINDER", CRIB_SHAPE_OTHER}, {"", CRIB_SHAPE_OTHER},
    };
    CribRig rig;
    for (const auto& [shape, kind] : cases) {
        CribBody b = rigBox("B", "World");
        b.shape = shape;
        rig.bodies.push_back(b);
    }
    Crib crib;
    parseText(&crib, tools::writeCribsIni(rig));
    ASSERT_EQ(crib.bodyCount, static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(crib.bodies[i].shape, cases[i].second) << cases[i].first;
}

TEST(CribReader, SectionsLinesAndDefaults) {
    IniTextWriter ini;
    ini.raw("name before_any_section");
    ini.section("BODY");  // an empty section still adds an entry
    ini.section("skeleton");
    ini.line("name", {"ignored"});
    ini.section("body");
    ini.line("name", {"Second"});
    ini.section("Main");
    ini.line("gravity", {"0", "0", "-1"});
    ini.line("gravity", {"5", "5", "5"});  // only line 0 counts
    Crib crib;
    parseText(&crib, ini.text());
    ASSERT_EQ(crib.bodyCount, 2);
    EXPECT_EQ(crib.hingeCount, 0);
    EXPECT_EQ(crib.universalCount, 0);
    const CCribBody& empty = crib.bodies[0];
    EXPECT_EQ(empty.name, 0u);
    EXPECT_EQ(empty.parentName, 0u);
    EXPECT_EQ(empty.active, 1);
    EXPECT_EQ(empty.placed, 0);
    EXPECT_EQ(empty.liveIndex, -1);
    EXPECT_EQ(crib.bodies[1].name, NAMEID("second"));
    EXPECT_EQ(crib.bodies[1].section, 3);
    expectVec(crib.gravity, {0, 0, -1}, "gravity");
    // Fresh capacities: the points have none and no array.
    EXPECT_EQ(crib.bodyCapacity, CRIB_INITIAL_BODIES);
    EXPECT_EQ(crib.hingeCapacity, CRIB_INITIAL_HINGES);
    EXPECT_EQ(crib.universalCapacity, CRIB_INITIAL_UNIVERSALS);
    EXPECT_EQ(crib.pointCapacity, 0);
    EXPECT_EQ(crib.points, nullptr);
    // Universal joints start with a cone softness of 1.
    EXPECT_EQ(crib.universals[0].coneSoftness, 1.0f);
    EXPECT_EQ(crib.hinges[0].bodyA, CRIB_BODY_UNLINKED);

    Crib withoutMain;
    parseText(&withoutMain, "[body]\n");
    expectVec(withoutMain.gravity, {0.0f, 0.0f, -9.81f}, "default gravity");
}

TEST(CribReader, SplitMinusReadsAsNegativeZeroAndShiftsTheVector) {
    Crib crib;
    parseText(&crib, "[body]\nname a\nactive 1\nparent World\noffset - 1.5 2\nattach -0.5 - -\n");
    const CCribBody& b = crib.bodies[0];
    EXPECT_EQ(b.offset.x, 0.0f);
    EXPECT_TRUE(std::signbit(b.offset.x));
    EXPECT_EQ(b.offset.y, 1.5f);
    EXPECT_EQ(b.offset.z, 2.0f);
    EXPECT_EQ(b.attach.x, -0.5f);
    EXPECT_TRUE(std::signbit(b.attach.y) && std::signbit(b.attach.z));
}

TEST(CribReader, BoneLinesPastTheFifthAreIgnored) {
    CribBody b = rigBox("B", "World");
    b.bones = {1, 2, 3, 4, 5, 6, 7, 8};
    b.boneCount = 5;
    CribRig rig;
    rig.bodies = {b, rigBox("Next", "World")};
    Crib crib;
    parseText(&crib, tools::writeCribsIni(rig));
    ASSERT_EQ(crib.bodyCount, 2);
    for (int i = 0; i < CRIB_MAX_BONES; ++i) EXPECT_EQ(crib.bodies[0].bones[i], i + 1);
    EXPECT_EQ(crib.bodies[1].name, NAMEID("Next"));
}

TEST(CribReader, TwelfthBodyDoublesTheArrayKeepingTheFirstEleven) {
    CribRig rig;
    for (int i = 0; i < 23; ++i) {
        CribBody b = rigBox("B" + std::to_string(i), "World");
        b.offset = {static_cast<float>(i), 0, 0};
        rig.bodies.push_back(b);
    }
    struct Case {
        int bodies;
        int capacity;
    };
    for (const Case c : {Case{11, 11}, Case{12, 22}, Case{22, 22}, Case{23, 44}}) {
        CribRig part = rig;
        part.bodies.resize(static_cast<size_t>(c.bodies));
        Crib crib;
        parseText(&crib, tools::writeCribsIni(part));
        ASSERT_EQ(crib.bodyCount, c.bodies);
        EXPECT_EQ(crib.bodyCapacity, c.capacity) << c.bodies;
        for (int i = 0; i < c.bodies; ++i) {
            EXPECT_EQ(crib.bodies[i].name, STRING_hashNoCase(0, ("B" + std::to_string(i)).c_str())) << i;
            EXPECT_EQ(crib.bodies[i].offset.x, static_cast<float>(i)) << i;
        }
        // Entries past the count keep the constructor's values.
        for (int i = c.bodies; i < c.capacity; ++i) EXPECT_EQ(crib.bodies[i].name, 0u) << i;
    }
}

TEST(CribReader, JointArraysGrowToo) {
    CribRig rig;
    rig.bodies = {rigBox("A", "World"), rigBox("B", "World")};
    for (int i = 0; i < 5; ++i) rig.hinges.push_back(hingeBetween("H" + std::to_string(i), "A", "B"));
    for (int i = 0; i < 7; ++i) rig.universals.push_back(universalBetween("U" + std::to_string(i), "A", "B"));
    Crib crib;
    parseText(&crib, tools::writeCribsIni(rig));
    EXPECT_EQ(crib.hingeCount, 5);
    EXPECT_EQ(crib.hingeCapacity, 8);
    EXPECT_EQ(crib.universalCount, 7);
    EXPECT_EQ(crib.universalCapacity, 12);
    EXPECT_EQ(crib.hinges[4].name, NAMEID("H4"));
    EXPECT_EQ(crib.universals[6].name, NAMEID("U6"));
}

// ---- Placement ----------------------------------------------------------------------------------

TEST(CribPlacement, BodiesAndJointsArePlacedOnTheirParents) {
    CribRig rig;
    CribBody root = rigBox("Root", "World", {0.2f, 0.4f, 0.6f});
    root.offset = {1.0f, 2.0f, 3.0f};
    root.reference = {1.0f, -1.0f, 0.5f};
    CribBody child = rigBox("Child", "Root", {0.1f, 0.2f, 0.3f});
    child.attach = {0.0f, 0.0f, 1.0f};
    child.offset = {0.0f, 0.0f, 0.05f};
    child.reference = {0.0f, 0.0f, -1.0f};
    // Hung on the hinge below: placed in the pass after the hinge.
    CribBody onHinge = rigBox("OnHinge", "Elbow", {0.1f, 0.1f, 0.4f});
    onHinge.offset = {0.0f, 0.01f, 0.0f};
    onHinge.reference = {0.0f, 0.0f, 1.0f};
    rig.bodies = {onHinge, root, child};
    CribHinge elbow = hingeBetween("Elbow", "Child", "OnHinge");
    elbow.attach = {1.0f, 0.0f, -1.0f};
    elbow.offset = {0.0f, 0.0f, -0.02f};
    CribHinge fixed = hingeBetween("Fixed", "Root", "Root");
    fixed.parent = "World";
    fixed.bodyA = "World";
    fixed.offset = {4.0f, 5.0f, 6.0f};
    rig.hinges = {elbow, fixed};
    Crib crib;
    parseText(&crib, tools::writeCribsIni(rig));
    ASSERT_EQ(CRIB_resolvePositions(&crib), 1);

    const VEC3 rootAt = {1.0f - 0.1f, 2.0f + 0.2f, 3.0f - 0.15f};  // offset - size (x) reference / 2
    const VEC3 childAt = {rootAt.x, rootAt.y, rootAt.z + 0.3f + 0.05f + 0.15f};
    const VEC3 elbowAt = {childAt.x + 0.05f, childAt.y, childAt.z - 0.15f - 0.02f};
    expectVec(crib.bodies[1].position, rootAt, "root");
    expectVec(crib.bodies[2].position, childAt, "child");
    expectVec(crib.hinges[0].position, elbowAt, "elbow");
    expectVec(crib.bodies[0].position, {elbowAt.x, elbowAt.y + 0.01f, elbowAt.z - 0.2f}, "on hinge");
    expectVec(crib.hinges[1].position, {4.0f, 5.0f, 6.0f}, "world joint");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(crib.bodies[i].placed, 1);
    // Sides link to body indices; a world side is -2.
    EXPECT_EQ(crib.hinges[0].bodyA, 2);
    EXPECT_EQ(crib.hinges[0].bodyB, 0);
    EXPECT_EQ(crib.hinges[1].bodyA, CRIB_BODY_WORLD);
    EXPECT_EQ(crib.hinges[1].bodyB, 1);
}

TEST(CribPlacement, DeepChainsListedBackwardsSettle) {
    const auto seeds = tools::cribsIniFuzzSeeds();
    Crib crib;
    parseText(&crib, seeds[1].second);  // twelve bodies on eleven hinges, deepest first
    ASSERT_EQ(crib.bodyCount, 12);
    ASSERT_EQ(CRIB_resolvePositions(&crib), 1);
    // B0 hangs from the world; each next body hangs 0.3 below the hinge at the bottom of the one before.
    for (int i = 0; i < 12; ++i) {
        const CCribBody& b = crib.bodies[11 - i];
        EXPECT_EQ(b.placed, 1) << i;
        expectVec(b.position, {0.0f, 0.0f, -0.15f - 0.3f * static_cast<float>(i)}, "B" + std::to_string(i));
    }
}

TEST(CribPlacement, InactiveBodiesLeaveTheirJointsOut) {
    CribRig rig;
    CribBody off = rigBox("Off", "World");
    off.active = 0;
    rig.bodies = {rigBox("On", "World"), off};
    rig.hinges = {hingeBetween("ToOff", "On", "Off"), hingeBetween("Between", "On", "On")};
    rig.universals = {universalBetween("FromOff", "Off", "On")};
    Crib crib;
    parseText(&crib, tools::writeCribsIni(rig));
    ASSERT_EQ(CRIB_resolvePositions(&crib), 1);
    EXPECT_EQ(crib.hinges[0].active, 0);
    EXPECT_EQ(crib.hinges[1].active, 1);
    EXPECT_EQ(crib.universals[0].active, 0);
    // Still placed: the description stays whole for copies.
    EXPECT_EQ(crib.universals[0].placed, 1);
}

TEST(CribPlacement, MissingBodies) {
    struct Case {
        const char* what;
        std::function<void(CribRig&)> change;
        int32_t result;
    };
    const Case cases[] = {
        {"joint side names no body", [](CribRig& r) { r.hinges[0].bodyB = "Nobody"; }, 0},
        {"joint parent names no body", [](CribRig& r) { r.universals[0].parent = "Nobody"; }, 0},
        {"joint parent is a joint", [](CribRig& r) { r.universals[0].parent = "H"; }, 0},
        {"body parent names nothing", [](CribRig& r) { r.bodies[1].parent = "Nobody"; }, 1},
    };
    for (const Case& c : cases) {
        CribRig rig;
        rig.bodies = {rigBox("A", "World"), rigBox("B", "A")};
        rig.hinges = {hingeBetween("H", "A", "B")};
        rig.universals = {universalBetween("U", "A", "B")};
        c.change(rig);
        Crib crib;
        parseText(&crib, tools::writeCribsIni(rig));
        EXPECT_EQ(CRIB_resolvePositions(&crib), c.result) << c.what;
    }
}

// ---- Refusals -----------------------------------------------------------------------------------

// Two bodies, a hinge and a universal joint: sound, each case spoils one thing.
CribRig soundRig() {
    CribRig rig;
    CribBody upper = rigBox("Upper", "World");
    upper.bones = {2, 3};
    upper.upBone = 4;
    upper.fromBone = 2;
    upper.toBone = 3;
    CribBody lower = rigBox("Lower", "Upper");
    lower.attach = {0, 0, -1};
    lower.reference = {0, 0, 1};
    lower.shape = "SPHERE";
    rig.bodies = {upper, lower};
    rig.hinges = {hingeBetween("Hinge", "Upper", "Lower")};
    rig.universals = {universalBetween("Universal", "Upper", "Lower")};
    return rig;
}

TEST(CribRefusal, EachRuleRefusesTheCribAndNamesTheSection) {
    struct Case {
        const char* what;
        std::function<void(CribRig&)> change;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"sound", [](CribRig&) {}, ""},
        {"joint body missing", [](CribRig& r) { r.universals[0].bodyA = "Gone"; },
         "section 5 [universal]: a joint side names a body that does not exist"},
        {"shape", [](CribRig& r) { r.bodies[1].shape = "CONE"; },
         "section 3 [body]: the shape is not BOX, SPHERE or CAPSULE"},
        {"shape of an inactive body", [](CribRig& r) { r.bodies[1].shape = "CONE", r.bodies[1].active = 0; },
         "section 3 [body]: the shape is not BOX, SPHERE or CAPSULE"},
        {"density", [](CribRig& r) { r.bodies[0].density = 0.0f; },
         "section 2 [body]: the density and every size must be above 0"},
        {"size", [](CribRig& r) { r.bodies[1].size.y = -0.1f; },
         "section 3 [body]: the density and every size must be above 0"},
        {"inactive body with no size", [](CribRig& r) { r.bodies[1].size = {}, r.bodies[1].active = 0; }, ""},
        {"bone index", [](CribRig& r) { r.bodies[0].bones[1] = 20; }, "section 2 [body]: a bone index is not 0 to 19"},
        {"first bone", [](CribRig& r) { r.bodies[1].bones = {-1}; }, "section 3 [body]: a bone index is not 0 to 19"},
        {"bone count", [](CribRig& r) { r.bodies[0].boneCount = 6; }, "section 2 [body]: the bone count is not 0 to 5"},
        {"up bone -1", [](CribRig& r) { r.bodies[0].upBone = -1, r.bodies[0].fromBone = 99; }, ""},
        {"up bone", [](CribRig& r) { r.bodies[0].upBone = -2; },
         "section 2 [body]: a frame bone is not 0 to 19 (the up bone may be -1)"},
        {"to bone", [](CribRig& r) { r.bodies[0].toBone = 20; },
         "section 2 [body]: a frame bone is not 0 to 19 (the up bone may be -1)"},
        {"unplaceable body", [](CribRig& r) { r.bodies[1].parent = "Nowhere"; }, ""},
        {"hinge axis", [](CribRig& r) { r.hinges[0].axis = {}; }, "section 4 [hinge]: the axis is zero"},
        {"inactive hinge axis", [](CribRig& r) { r.hinges[0].axis = {}, r.hinges[0].active = 0; }, ""},
        {"universal axis", [](CribRig& r) { r.universals[0].b2 = {}; }, "section 5 [universal]: an axis is zero"},
        {"joint parent", [](CribRig& r) { r.hinges[0].parent = "Nowhere"; },
         "section 4 [hinge]: the parent names a body that does not exist"},
        {"universal joining a body to itself", [](CribRig& r) { r.universals[0].bodyB = "Upper"; },
         "section 5 [universal]: a joint joins a body to itself"},
        {"hinge joining a body to itself", [](CribRig& r) { r.hinges[0].bodyA = "Lower"; },
         "section 4 [hinge]: a joint joins a body to itself"},
        {"joint from the world to a body", [](CribRig& r) { r.hinges[0].bodyA = "World"; }, ""},
    };
    for (const Case& c : cases) {
        CribRig rig = soundRig();
        c.change(rig);
        Crib crib;
        std::string messages;
        const int32_t result = readText(&crib, tools::writeCribsIni(rig), &messages);
        if (c.message[0] == '\0') {
            EXPECT_EQ(result, 1) << c.what << ": " << messages;
            EXPECT_EQ(messages, "") << c.what;
            EXPECT_EQ(crib.bodyCount, 2) << c.what;
            continue;
        }
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(messages, std::string("CRIB > 'test.ini' refused: ") + c.message + "\n") << c.what;
        // Nothing of a refused crib is left.
        EXPECT_EQ(crib.bodies, nullptr) << c.what;
        EXPECT_EQ(crib.hinges, nullptr) << c.what;
        EXPECT_EQ(crib.universals, nullptr) << c.what;
        EXPECT_EQ(crib.bodyCount + crib.hingeCount + crib.universalCount, 0) << c.what;
    }
}

// The lines of a text, and the 1-based number of the n-th (from 0) whose first word is the key.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

size_t indexOf(const std::vector<std::string>& lines, const std::string& key, int nth) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if ((lines[i] == key || lines[i].rfind(key + " ", 0) == 0) && nth-- == 0) return i;
    }
    ADD_FAILURE() << "no line " << key;
    return 0;
}

// A joint's limit lines as the file gives them, a value at a time: the written sound rig, with
// one edit, read whole. A limit that is not one angle within a turn and a softness that is not one
// number a float holds are refused, naming the section and the line, and read as 0; a joint that
// lost or gained a limit or softness line keeps none of them (the first line too many, or the last
// line of a joint that lacks one, is named). Every joint stays in the rig, so the bodies it joins
// stay joined and a limp body keeps its limbs.
TEST(CribRefusal, JointLimitsThatAreNotAnglesAreNamedAndReadAsZeroKeepingTheJoint) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        std::function<void(Lines&)> edit;
        const char* key;  // the line named, found after the edit; null when accepted
        int nth;
        const char* message;
    };
    const auto set = [](const char* key, int nth, const char* line) {
        return [=](Lines& l) { l[indexOf(l, key, nth)] = line; };
    };
    const Case cases[] = {
        {"limits at a whole turn", set("limit", 0, "limit -360"), nullptr, 0, ""},
        {"a signed and an exponent limit",
         [](Lines& l) {
             l[indexOf(l, "limit", 1)] = "limit +15";
             l[indexOf(l, "upper_limit", 0)] = "upper_limit 1e2";
         },
         nullptr, 0, ""},
        {"a word", set("upper_limit", 0, "upper_limit wide"), "upper_limit", 0,
         "section 4 [hinge], line %d: the upper limit 'wide' is not a number"},
        {"nan", set("lower_limit", 0, "lower_limit nan"), "lower_limit", 0,
         "section 4 [hinge], line %d: the lower limit 'nan' is not a number"},
        {"inf", set("limit", 1, "limit inf"), "limit", 1,
         "section 5 [universal], line %d: the limit 2 'inf' is not a number"},
        {"past the double range", set("limit", 2, "limit 1e400"), "limit", 2,
         "section 5 [universal], line %d: the limit 3 1e400 is a number no float holds"},
        {"past the float range", set("cone_softness", 0, "cone_softness 1e39"), "cone_softness", 0,
         "section 5 [universal], line %d: the cone softness 1e39 is a number no float holds"},
        {"a cone softness a float holds but no limit can use", set("cone_softness", 0, "cone_softness 3e38"),
         "cone_softness", 0, "section 5 [universal], line %d: the cone softness 3e38 is not a softness of 0 to 100"},
        {"a negative softness", set("softness", 0, "softness -2"), "softness", 0,
         "section 4 [hinge], line %d: the limit softness -2 is not a softness of 0 to 100"},
        {"a softness past the float range", set("softness", 0, "softness -1e39"), "softness", 0,
         "section 4 [hinge], line %d: the limit softness -1e39 is a number no float holds"},
        {"1e20 degrees", set("limit", 3, "limit 1e20"), "limit", 3,
         "section 5 [universal], line %d: the limit 4 1e20 is not an angle of -360 to 360 degrees"},
        {"past a turn", set("limit", 5, "limit -361"), "limit", 5,
         "section 5 [universal], line %d: the limit 6 -361 is not an angle of -360 to 360 degrees"},
        {"no number", set("limit", 0, "limit"), "limit", 0,
         "section 5 [universal], line %d: the limit 1 gives no number"},
        {"a lone minus", set("limit", 4, "limit -"), "limit", 4,
         "section 5 [universal], line %d: the limit 5 '-' is not a number"},
        {"two numbers", set("limit", 0, "limit -20 20"), "limit", 0,
         "section 5 [universal], line %d: the limit 1 gives 2 values where it takes one"},
        {"a softness word", set("softness", 0, "softness hard"), "softness", 0,
         "section 4 [hinge], line %d: the limit softness 'hard' is not a number"},
        {"a cone softness nan", set("cone_softness", 0, "cone_softness nan"), "cone_softness", 0,
         "section 5 [universal], line %d: the cone softness 'nan' is not a number"},
        {"three limit lines",
         [](Lines& l) { l.erase(l.begin() + indexOf(l, "limit", 3), l.begin() + indexOf(l, "limit", 5) + 1); },
         "cone_softness", 0,
         "section 5 [universal], line %d: a universal joint takes its six limits and a cone softness on its last 7 of "
         "18 lines; this one has 15 lines"},
        {"eight limit lines", [](Lines& l) { l.insert(l.begin() + indexOf(l, "limit", 5), 2, "limit 0"); }, "limit", 7,
         "section 5 [universal], line %d: a universal joint takes its six limits and a cone softness on its last 7 of "
         "18 lines; this one has 20 lines"},
        // One line short: a lost limit (the softness then read as the sixth limit) and a missing
        // softness look the same.
        {"a universal joint without its cone softness",
         [](Lines& l) { l.erase(l.begin() + indexOf(l, "cone_softness", 0)); }, "limit", 5,
         "section 5 [universal], line %d: a universal joint takes its six limits and a cone softness on its last 7 of "
         "18 lines; this one has 17 lines"},
        {"a universal joint with one limit lost", [](Lines& l) { l.erase(l.begin() + indexOf(l, "limit", 2)); },
         "cone_softness", 0,
         "section 5 [universal], line %d: a universal joint takes its six limits and a cone softness on its last 7 of "
         "18 lines; this one has 17 lines"},
        {"a hinge without its softness", [](Lines& l) { l.erase(l.begin() + indexOf(l, "softness", 0)); },
         "lower_limit", 0,
         "section 4 [hinge], line %d: a hinge takes its two limits and a softness on its last 3 of 13 lines; this one "
         "has 12 lines"},
        {"one hinge limit",
         [](Lines& l) { l.erase(l.begin() + indexOf(l, "lower_limit", 0), l.begin() + indexOf(l, "softness", 0) + 1); },
         "upper_limit", 0,
         "section 4 [hinge], line %d: a hinge takes its two limits and a softness on its last 3 of 13 lines; this one "
         "has 11 lines"},
        // A range that ends before it begins holds the hinge nowhere.
        {"an upper limit below the lower", set("upper_limit", 0, "upper_limit -50"), "lower_limit", 0,
         "section 4 [hinge], line %d: the upper limit -50 is below the lower limit 0"},
        {"an upper limit at the lower", set("upper_limit", 0, "upper_limit 0"), nullptr, 0, ""},
        {"a hinge line past the softness", [](Lines& l) { l.insert(l.begin() + indexOf(l, "softness", 0) + 1, "x 1"); },
         "x", 0,
         "section 4 [hinge], line %d: a hinge takes its two limits and a softness on its last 3 of 13 lines; this one "
         "has 14 lines"},
    };
    for (const Case& c : cases) {
        Lines lines = linesOf(tools::writeCribsIni(soundRig()));
        c.edit(lines);
        Crib crib;
        std::string messages;
        const int32_t result = readText(&crib, joined(lines), &messages);
        if (c.key == nullptr) {
            EXPECT_EQ(result, 1) << c.what << ": " << messages;
            EXPECT_EQ(messages, "") << c.what;
            continue;
        }
        char expected[320];
        std::snprintf(expected, sizeof expected, c.message, static_cast<int>(indexOf(lines, c.key, c.nth)) + 1);
        const bool lineCount = std::strstr(c.message, " lines; this one has ") != nullptr ||
                               std::strstr(c.message, " is below the lower limit ") != nullptr;
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(messages,
                  std::string("CRIB > 'test.ini': ") + expected +
                      (lineCount ? "; its limits are 0: the joint is held in its rest pose\n" : "; 0 is taken\n"))
            << c.what;
        ASSERT_EQ(crib.bodyCount, 2) << c.what;
        ASSERT_EQ(crib.hingeCount, 1) << c.what;
        ASSERT_EQ(crib.universalCount, 1) << c.what;
        EXPECT_EQ(crib.hinges[0].active + crib.universals[0].active, 2) << c.what;
        EXPECT_EQ(crib.bodies[0].active + crib.bodies[1].active, 2) << c.what;
        // What the refused line held is 0; a joint with a lost or extra line holds no limit.
        const CCribHinge& h = crib.hinges[0];
        const CCribUniversal& u = crib.universals[0];
        const std::string line = lines[indexOf(lines, c.key, c.nth)];
        if (lineCount && std::strstr(c.message, "[hinge]") != nullptr) {
            EXPECT_EQ(h.upperLimit, 0.0f) << c.what;
            EXPECT_EQ(h.lowerLimit, 0.0f) << c.what;
            EXPECT_EQ(h.softness, 0.0f) << c.what;
        } else if (lineCount) {
            for (float limit : u.limits) EXPECT_EQ(limit, 0.0f) << c.what;
            EXPECT_EQ(u.coneSoftness, 0.0f) << c.what;
        } else if (std::strcmp(c.key, "upper_limit") == 0) {
            EXPECT_EQ(h.upperLimit, 0.0f) << c.what;
        } else if (std::strcmp(c.key, "lower_limit") == 0) {
            EXPECT_EQ(h.lowerLimit, 0.0f) << c.what;
        } else if (std::strcmp(c.key, "softness") == 0) {
            EXPECT_EQ(h.softness, 0.0f) << c.what;
        } else if (std::strcmp(c.key, "cone_softness") == 0) {
            EXPECT_EQ(u.coneSoftness, 0.0f) << c.what;
        } else {
            EXPECT_EQ(u.limits[c.nth], 0.0f) << c.what << ": " << line;
        }
        // Every joint gets its live record: the two bodies stay joined.
        CRIB_build(&crib);
        EXPECT_EQ(crib.liveBodyCount, 2) << c.what;
        EXPECT_EQ(crib.liveHingeCount + crib.liveUniversalCount, 2) << c.what;
    }
}

// ---- Copy and free ------------------------------------------------------------------------------

template <typename T>
void expectSameEntries(const T* copy, const T* source, int32_t count, const char* what) {
    if (count == 0) {
        EXPECT_EQ(copy, nullptr) << what;
        return;
    }
    ASSERT_NE(copy, nullptr) << what;
    EXPECT_NE(copy, source) << what;
    EXPECT_EQ(std::memcmp(copy, source, sizeof(T) * static_cast<size_t>(count)), 0) << what;
}

TEST(CribCopy, CopiesEqualTheSourceWithTheirOwnArrays) {
    Crib source;
    ASSERT_EQ(readText(&source, tools::writeCribsIni(tools::sampleCribRig())), 1);
    CRIB_build(&source);
    Crib copy;
    CRIB_copy(&copy, &source);
    expectVec(copy.gravity, source.gravity, "gravity");
    EXPECT_EQ(copy.bodyCount, source.bodyCount);
    EXPECT_EQ(copy.hingeCount, source.hingeCount);
    EXPECT_EQ(copy.universalCount, source.universalCount);
    EXPECT_EQ(copy.pointCount, 0);
    EXPECT_EQ(copy.bodyCapacity, source.bodyCount);
    EXPECT_EQ(copy.hingeCapacity, source.hingeCount);
    EXPECT_EQ(copy.universalCapacity, source.universalCount);
    expectSameEntries(copy.bodies, source.bodies, source.bodyCount, "bodies");
    expectSameEntries(copy.hinges, source.hinges, source.hingeCount, "hinges");
    expectSameEntries(copy.universals, source.universals, source.universalCount, "universals");
    expectSameEntries(copy.points, source.points, 0, "points");

    // A copy of a copy (the ragdoll slots chain them), and copying over a filled crib.
    Crib second;
    CRIB_copy(&second, &copy);
    CRIB_copy(&second, &copy);
    expectSameEntries(second.bodies, copy.bodies, copy.bodyCount, "second bodies");

    // Changing the copy leaves the source alone.
    copy.bodies[0].position.x += 1.0f;
    EXPECT_NE(copy.bodies[0].position.x, source.bodies[0].position.x);

    CRIB_free(&copy);
    EXPECT_EQ(copy.bodies, nullptr);
    EXPECT_EQ(copy.hinges, nullptr);
    EXPECT_EQ(copy.points, nullptr);
    EXPECT_EQ(copy.universals, nullptr);
    EXPECT_EQ(copy.shapes, nullptr);
    EXPECT_EQ(copy.liveBodies, nullptr);
    EXPECT_EQ(copy.bodyCount, 0);
    CRIB_free(&copy);  // freeing twice is harmless
}

TEST(CribCopy, EmptyCribsCopyToNullArrays) {
    Crib source;
    parseText(&source, "[main]\ngravity 0 0 -1\n");
    Crib copy;
    CRIB_copy(&copy, &source);
    EXPECT_EQ(copy.bodies, nullptr);
    EXPECT_EQ(copy.hinges, nullptr);
    EXPECT_EQ(copy.universals, nullptr);
    expectVec(copy.gravity, {0, 0, -1}, "gravity");
}

TEST(CribConstruct, ZeroesAllButGravity) {
    CRIB crib;
    std::memset(static_cast<void*>(&crib), 0x5A, sizeof crib);
    crib.gravity = {1, 2, 3};
    CRIB_construct(&crib);
    expectVec(crib.gravity, {1, 2, 3}, "gravity");
    EXPECT_EQ(crib.bodies, nullptr);
    EXPECT_EQ(crib.bodyCount, 0);
    EXPECT_EQ(crib.liveUniversals, nullptr);
}

// ---- The sample rig and the files -------------------------------------------------------------

using CribFiles = FileLayerTest;

TEST_F(CribFiles, SampleRigIsTheWritersAndLoads) {
    const std::string sample = tools::writeCribsIni(tools::sampleCribRig());
    EXPECT_EQ(readSourceFile("data/chars/global/cribs.ini"), sample);
    writeHostFile("chars/global/cribs.ini", sample);
    Crib crib;
    ASSERT_EQ(CRIB_loadDefault(&crib), 1);
    expectVec(crib.gravity, {0.0f, 0.0f, -9.81f}, "gravity");
    ASSERT_EQ(crib.bodyCount, 11);
    EXPECT_EQ(crib.hingeCount, 4);
    EXPECT_EQ(crib.universalCount, 6);
    // The ragdolls' body-part order.
    const char* parts[] = {"Chest",        "Pelvis",        "Head",        "RightUpperarm",
                           "LeftUpperarm", "RightForearm",  "LeftForearm", "RightUpperleg",
                           "LeftUpperleg", "RightLowerleg", "LeftLowerleg"};
    for (int i = 0; i < 11; ++i) {
        const CCribBody& b = crib.bodies[i];
        EXPECT_EQ(b.name, STRING_hashNoCase(0, parts[i])) << parts[i];
        EXPECT_EQ(b.active, 1) << parts[i];
        EXPECT_GT(b.density * b.size.x * b.size.y * b.size.z, 0.0f) << parts[i];
    }
    // Standing: pelvis at 1 m, chest above it, head on top, feet near the floor.
    expectVec(crib.bodies[1].position, {0.0f, 0.0f, 1.0f}, "pelvis");
    expectVec(crib.bodies[0].position, {0.0f, 0.0f, 1.34f}, "chest");
    EXPECT_NEAR(crib.bodies[2].position.z, 1.73f, 1e-5f);
    const CCribBody& shin = crib.bodies[9];
    EXPECT_NEAR(shin.position.z - 0.5f * shin.size.z, 0.03f, 1e-5f);
    EXPECT_GT(crib.bodies[3].position.x, 0.0f);
    EXPECT_NEAR(crib.bodies[3].position.x, -crib.bodies[4].position.x, 1e-6f);
    // Every joint hangs where its body B starts (its top for the limbs).
    for (int i = 0; i < crib.hingeCount; ++i) {
        const CCribHinge& h = crib.hinges[i];
        const CCribBody& b = crib.bodies[h.bodyB];
        expectVec(h.position, {b.position.x, b.position.y, b.position.z + 0.5f * b.size.z}, "hinge");
    }
}

// A file of other bytes (a picture saved under the name) is said as every reader says one: its
// first lines and a count of the rest; the lines before the first section of a rig, the same.
TEST(CribReader, LinesBeforeTheFirstSectionAreSaidFirstFewThenCounted) {
    std::string bytes;
    for (int line = 0; line < 10; ++line) bytes += std::string("\x89PNG\xff\xfe\n", 7);
    std::string expected;
    for (int line = 1; line <= 8; ++line) {
        expected += "CRIB > test.ini line " + std::to_string(line) +
                    ": '?PNG?"
                    "?' stands before any section; the line is passed over\n";
    }
    expected += "CRIB > test.ini: 2 more lines are passed over\n";
    Crib crib;
    std::string messages;
    readText(&crib, bytes, &messages);
    EXPECT_EQ(messages.substr(0, expected.size()), expected) << messages;
    Crib rig;
    readText(&rig, "gravity 0 0 -9.81\n" + tools::writeCribsIni(soundRig()), &messages);
    EXPECT_EQ(messages, "CRIB > test.ini line 1: 'gravity' stands before any section; the line is passed over\n");
    EXPECT_EQ(rig.bodyCount, 2);

    // Two joints of one name: a body placed on the name hangs on one of them; the rig is kept.
    CribRig named = soundRig();
    named.universals[0].name = named.hinges[0].name;
    Crib twice;
    EXPECT_EQ(readText(&twice, tools::writeCribsIni(named), &messages), 1);
    EXPECT_EQ(messages,
              "CRIB > 'test.ini' section 5 [universal]: the joint's name is the name of the joint of section 4; a "
              "body placed on the name hangs on one of them\n");
    EXPECT_EQ(twice.universalCount, 1);
}

TEST_F(CribFiles, MissingFileIsRefused) {
    Crib crib;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CRIB_loadDefault(&crib), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CRIB > 'chars/global/cribs.ini' is missing or empty\n");
    EXPECT_EQ(crib.bodies, nullptr);
}

TEST(CribFuzzSeeds, AreWriterOutput) {
    const auto seeds = tools::cribsIniFuzzSeeds();
    for (const auto& [name, text] : seeds) {
        EXPECT_EQ(readSourceFile("tests/fuzz/corpus/cribs_ini/" + name), text) << name;
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VANTREL_SOURCE_DIR) /
                                                                 "tests/fuzz/corpus/cribs_ini")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, seeds.size());
}

}  // namespace
