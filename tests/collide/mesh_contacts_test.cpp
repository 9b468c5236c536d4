// The mesh contact generators on small hand-laid triangle soups: flat
// patches, a convex ridge, a valley, a pyramid and degenerate triangles.
#include "collide/mesh/mesh_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "collide/primitive.h"
#include "physics/contact.h"
#include "shape_fixtures.h"

namespace {

using collide_test::v3;
using collide_test::operator+;
using collide_test::operator-;
using collide_test::operator*;

// A triangle soup: vertices, index triples and the unit winding normals.
struct Soup {
    std::vector<VEC3> vertices;
    std::vector<uint32_t> triangles;
    std::vector<VEC3> normals;

    void add(uint32_t a, uint32_t b, uint32_t c) {
        triangles.insert(triangles.end(), {a, b, c});
        const VEC3 n = collide_test::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        const float length = collide_test::len(n);
        normals.push_back(length > 0.0f ? n * (1.0f / length) : v3(0, 0, 0));
    }
    uint32_t vertexCount() const { return uint32_t(vertices.size()); }
    uint32_t triangleCount() const { return uint32_t(normals.size()); }
};

// The square [-2, 2]^2 at z = 0, split along its y = x diagonal.
Soup flatSquare() {
    Soup s;
    s.vertices = {v3(-2, -2, 0), v3(2, -2, 0), v3(2, 2, 0), v3(-2, 2, 0)};
    s.add(0, 1, 2);
    s.add(0, 2, 3);
    return s;
}

// Two slopes meeting in a convex ridge along y at x = 0, z = 0.
Soup ridge() {
    Soup s;
    s.vertices = {v3(0, -1, 0), v3(0, 1, 0), v3(-1, 0, -1), v3(1, 0, -1)};
    s.add(0, 1, 2);  // left slope, normal (-1, 0, 1) / sqrt 2
    s.add(0, 3, 1);  // right slope, normal (1, 0, 1) / sqrt 2
    return s;
}

// Two slopes meeting in a valley along y at x = 0, z = 0.
Soup valley() {
    Soup s;
    s.vertices = {v3(0, -1, 0), v3(0, 1, 0), v3(-1, 0, 1), v3(1, 0, 1)};
    s.add(0, 1, 2);  // normal (1, 0, 1) / sqrt 2
    s.add(0, 3, 1);  // normal (-1, 0, 1) / sqrt 2
    return s;
}

// A four-sided pyramid with its apex (vertex 0) at (0, 0, apexHeight).
Soup pyramid(float apexHeight, VEC3 at = v3(0, 0, 0)) {
    Soup s;
    s.vertices = {at + v3(0, 0, apexHeight), at + v3(-1, -1, 0), at + v3(1, -1, 0), at + v3(1, 1, 0),
                  at + v3(-1, 1, 0)};
    s.add(0, 1, 2);
    s.add(0, 2, 3);
    s.add(0, 3, 4);
    s.add(0, 4, 1);
    return s;
}

// A flat floor at z = 0 of cells x cells unit squares sharing their vertices,
// centred on the origin, each square split along its y = x diagonal.
Soup squareFloor(int cells) {
    Soup s;
    const float first = -0.5f * float(cells);
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) s.vertices.push_back(v3(first + float(i), first + float(j), 0));
    }
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            const uint32_t a = uint32_t(j * (cells + 1) + i), b = a + 1, c = b + uint32_t(cells + 1), d = c - 1;
            s.add(a, b, c);
            s.add(a, c, d);
        }
    }
    return s;
}

CSpherePrimitive sphereAt(VEC3 centre, float radius) {
    CSpherePrimitive sphere;
    COLSHAPE_initSphere(&sphere, centre, radius, nullptr);
    return sphere;
}

CCapsulePrimitive capsuleAt(VEC3 base, VEC3 axis, float length, float radius) {
    CCapsulePrimitive capsule;
    COLSHAPE_initCapsule(&capsule, base, radius, length, nullptr);
    capsule.axis = axis;
    return capsule;
}

CBoxPrimitive boxAt(VEC3 centre, VEC3 half) {
    CBoxPrimitive box;
    COLSHAPE_initBox(&box, centre, 2 * half.x, 2 * half.y, 2 * half.z, nullptr);
    box.orientation[0] = v3(1, 0, 0);
    box.orientation[1] = v3(0, 1, 0);
    box.orientation[2] = v3(0, 0, 1);
    return box;
}

struct MeshContactsResult {
    bool complete;
    std::vector<CONTACT> contacts;
};

RIGIDBODY* const kOwner = reinterpret_cast<RIGIDBODY*>(0x40);

MeshContactsResult sphereContacts(const Soup& s, const CSpherePrimitive& sphere, uint32_t room = 64) {
    std::vector<CONTACT> list(room + 1);
    uint32_t count = room;
    const bool complete = PHYS_generateSphereMeshContacts(s.vertexCount(), kOwner, list.data(), s.vertices.data(),
                                                          s.triangles.data(), s.normals.data(), s.triangleCount(),
                                                          sphere, 0.25f, 0.75f, MESH_SPHERE_TOLERANCE, &count);
    list.resize(count);
    return {complete, list};
}

MeshContactsResult capsuleContacts(const Soup& s, const CCapsulePrimitive& capsule, uint32_t room = 64) {
    std::vector<CONTACT> list(room + 1);
    uint32_t count = room;
    const bool complete = PHYS_generateCapsuleMeshContacts(s.vertexCount(), kOwner, list.data(), s.vertices.data(),
                                                           s.triangles.data(), s.normals.data(), s.triangleCount(),
                                                           capsule, 0.25f, 0.75f, MESH_CAPSULE_TOLERANCE, &count);
    list.resize(count);
    return {complete, list};
}

MeshContactsResult boxContacts(const Soup& s, const CBoxPrimitive& box, uint32_t room = 64) {
    std::vector<CONTACT> list(room + 1);
    uint32_t count = room;
    const bool complete = PHYS_generateBoxMeshContacts(s.vertexCount(), kOwner, list.data(), &count, s.vertices.data(),
                                                       s.normals.data(), s.triangleCount(), s.triangles.data(), box,
                                                       0.25f, 0.75f, MESH_BOX_EXTENSION, MESH_BOX_TOLERANCE);
    list.resize(count);
    return {complete, list};
}

void expectFinite(const std::vector<CONTACT>& contacts) {
    for (const CONTACT& c : contacts) {
        EXPECT_TRUE(std::isfinite(c.depth) && std::isfinite(c.point.x + c.point.y + c.point.z) &&
                    std::isfinite(c.normal.x + c.normal.y + c.normal.z));
        EXPECT_NEAR(collide_test::len(c.normal), 1.0f, 1e-5f);
    }
}

// --- Sphere ---

TEST(SphereMeshContacts, FlatSeamGivesOneFaceContactPerTriangleAndNoEdgeContact) {
    // Centre straight above the shared diagonal: both faces, not the seam.
    const MeshContactsResult r = sphereContacts(flatSquare(), sphereAt(v3(0.5f, 0.5f, 0.5f), 1.0f));
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.contacts.size(), 2u);
    for (const CONTACT& c : r.contacts) {
        EXPECT_VEC_NEAR(v3(0, 0, 1), c.normal, 1e-6f);
        EXPECT_NEAR(c.depth, 0.5f, 1e-6f);
        EXPECT_VEC_NEAR(v3(0.5f, 0.5f, -0.5f), c.point, 1e-6f);
        EXPECT_EQ(c.bodyA, kOwner);
        EXPECT_EQ(c.bodyB, nullptr);
        EXPECT_EQ(c.secondProduct, 0.25f);
        EXPECT_EQ(c.friction, 0.75f);
    }
}

TEST(SphereMeshContacts, ConvexRidgeGivesOneEdgeContact) {
    // The ridge edge is listed by both triangles but stored and tested once.
    const MeshContactsResult r = sphereContacts(ridge(), sphereAt(v3(0, 0, 0.5f), 1.0f));
    ASSERT_EQ(r.contacts.size(), 1u);
    EXPECT_VEC_NEAR(v3(0, 0, 1), r.contacts[0].normal, 1e-6f);
    EXPECT_NEAR(r.contacts[0].depth, 0.5f, 1e-6f);
    EXPECT_VEC_NEAR(v3(0, 0, -0.5f), r.contacts[0].point, 1e-6f);
}

TEST(SphereMeshContacts, FeaturesThatGiveNoContact) {
    Soup single;
    single.vertices = {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)};
    single.add(0, 1, 2);
    const struct {
        const char* name;
        Soup soup;
        VEC3 centre;
    } cases[] = {
        // Border edges have one triangle and are never tested.
        {"border edge", single, v3(0.5f, -0.3f, 0.1f)},
        // A border vertex never gives a vertex contact.
        {"border vertex", single, v3(-0.3f, -0.3f, 0.1f)},
        // A valley edge is flat: its faces answer for it.
        {"valley edge from below", valley(), v3(0, 0, -0.4f)},
        // More than the radius in front of the face.
        {"out of reach", flatSquare(), v3(0.3f, 0.1f, 1.01f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshContactsResult r = sphereContacts(c.soup, sphereAt(c.centre, 1.0f));
        EXPECT_TRUE(r.complete);
        EXPECT_TRUE(r.contacts.empty());
    }
}

TEST(SphereMeshContacts, ConvexCornerGivesOneVertexContact) {
    const MeshContactsResult r = sphereContacts(pyramid(1.0f), sphereAt(v3(0, 0, 1.5f), 1.0f));
    ASSERT_EQ(r.contacts.size(), 1u);
    EXPECT_VEC_NEAR(v3(0, 0, 1), r.contacts[0].normal, 1e-6f);
    EXPECT_NEAR(r.contacts[0].depth, 0.5f, 1e-6f);
}

TEST(SphereMeshContacts, FullListKeepsTheFirstContactAndReportsIt) {
    const CSpherePrimitive sphere = sphereAt(v3(0.5f, 0.5f, 0.5f), 1.0f);
    const MeshContactsResult one = sphereContacts(flatSquare(), sphere, 1);
    EXPECT_FALSE(one.complete);
    ASSERT_EQ(one.contacts.size(), 1u);
    EXPECT_NEAR(one.contacts[0].depth, 0.5f, 1e-6f);
    const MeshContactsResult none = sphereContacts(flatSquare(), sphere, 0);
    EXPECT_FALSE(none.complete);
    EXPECT_TRUE(none.contacts.empty());
}

TEST(SphereMeshContacts, DegenerateTrianglesAndOversizedSoupsGiveNothing) {
    Soup s = flatSquare();
    s.vertices.push_back(v3(5, 5, 0));
    s.add(0, 0, 1);  // repeated vertex
    s.add(0, 2, 4);  // three points on one line: zero normal
    const MeshContactsResult r = sphereContacts(s, sphereAt(v3(0.5f, -0.5f, 0.5f), 1.0f));
    EXPECT_EQ(r.contacts.size(), 1u);
    expectFinite(r.contacts);

    Soup bad = flatSquare();
    bad.triangles[1] = 9;  // beyond the vertices
    EXPECT_TRUE(sphereContacts(bad, sphereAt(v3(0.5f, -0.5f, 0.5f), 1.0f)).contacts.empty());
}

TEST(SphereMeshContacts, ManyTrianglesOverFewVerticesStayBounded) {
    // 32 triangles, all over the same four vertices: many more edges listed
    // than vertices, and every edge shared by several triangles.
    Soup s = flatSquare();
    for (int k = 0; k < 15; ++k) {
        s.add(0, 1, 2);
        s.add(0, 2, 3);
    }
    ASSERT_EQ(s.triangleCount(), MESH_MAX_TRIANGLES);
    const MeshContactsResult r = sphereContacts(s, sphereAt(v3(0.5f, -0.5f, 0.5f), 1.0f), 80);
    EXPECT_EQ(r.contacts.size(), 16u);
    expectFinite(r.contacts);
}

// --- Capsule ---

TEST(CapsuleMeshContacts, FacesEdgesAndSunkenAxis) {
    const float s2 = std::sqrt(0.5f);
    const struct {
        const char* name;
        Soup soup;
        CCapsulePrimitive capsule;
        std::vector<std::pair<VEC3, float>> expected;  // normal, depth
    } cases[] = {
        {"lying flat: one contact per end",
         flatSquare(),
         capsuleAt(v3(-1, 0.5f, 0.4f), v3(1, 0, 0), 1.0f, 0.5f),
         {{v3(0, 0, 1), 0.1f}, {v3(0, 0, 1), 0.1f}}},
        {"standing: base end only",
         flatSquare(),
         capsuleAt(v3(0.5f, -0.5f, 0.4f), v3(0, 0, 1), 1.0f, 0.5f),
         {{v3(0, 0, 1), 0.1f}}},
        {"across a ridge", ridge(), capsuleAt(v3(-1, 0, 0.5f), v3(1, 0, 0), 2.0f, 1.0f), {{v3(0, 0, 1), 0.5f}}},
        {"axis sunk below a ridge",
         ridge(),
         capsuleAt(v3(-1, 0, -0.3f), v3(1, 0, 0), 2.0f, 0.5f),
         {{v3(0, 0, 1), 0.8f}}},
        {"across a flat seam",
         flatSquare(),
         capsuleAt(v3(-1, 1, 0.4f), v3(s2, -s2, 0), 2.8f, 0.5f),
         {{v3(0, 0, 1), 0.1f}, {v3(0, 0, 1), 0.1f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshContactsResult r = capsuleContacts(c.soup, c.capsule);
        EXPECT_TRUE(r.complete);
        ASSERT_EQ(r.contacts.size(), c.expected.size());
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_VEC_NEAR(c.expected[k].first, r.contacts[k].normal, 1e-5f);
            EXPECT_NEAR(c.expected[k].second, r.contacts[k].depth, 1e-5f);
        }
    }
}

TEST(CapsuleMeshContacts, FullListStopsAfterTheContactThatFilledIt) {
    // Both ends lie over the diagonal, so each face answers for each end.
    const CCapsulePrimitive capsule = capsuleAt(v3(-1, -1, 0.4f), v3(std::sqrt(0.5f), std::sqrt(0.5f), 0), 2.0f, 0.5f);
    EXPECT_EQ(capsuleContacts(flatSquare(), capsule).contacts.size(), 4u);
    const MeshContactsResult two = capsuleContacts(flatSquare(), capsule, 2);
    EXPECT_FALSE(two.complete);
    EXPECT_EQ(two.contacts.size(), 2u);
    const MeshContactsResult none = capsuleContacts(flatSquare(), capsule, 0);
    EXPECT_FALSE(none.complete);
    EXPECT_TRUE(none.contacts.empty());
}

// --- Box ---

TEST(BoxMeshContacts, RestingOnAFlatPatchGivesOneFaceContactPerCorner) {
    const MeshContactsResult r = boxContacts(flatSquare(), boxAt(v3(0.2f, 0, 0.45f), v3(0.5f, 0.5f, 0.5f)));
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.contacts.size(), 4u);
    for (const CONTACT& c : r.contacts) {
        EXPECT_VEC_NEAR(v3(0, 0, 1), c.normal, 1e-6f);
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(c.point.z, -0.05f, 1e-5f);
        EXPECT_NEAR(std::fabs(c.point.x - 0.2f), 0.5f, 1e-5f);
        EXPECT_NEAR(std::fabs(c.point.y), 0.5f, 1e-5f);
    }
}

TEST(BoxMeshContacts, TiltDecidesFaceEdgeOrCorner) {
    // A floor normal with two small components in the box's frame takes the
    // whole bottom face, one small component a bottom edge, none one corner.
    const struct {
        const char* name;
        float aboutX;
        float aboutY;
        size_t corners;
    } cases[] = {
        {"slight tilt", 0.1f, 0.0f, 4},
        {"tilted about one axis", 0.4f, 0.0f, 2},
        {"tilted about two axes", 0.4f, 0.4f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBoxPrimitive box = boxAt(v3(0.3f, 0.1f, 0.0f), v3(0.5f, 0.5f, 0.5f));
        const float cx = std::cos(c.aboutX), sx = std::sin(c.aboutX), cy = std::cos(c.aboutY), sy = std::sin(c.aboutY);
        // Rows: rotation about x, then about y.
        box.orientation[0] = v3(cy, 0, -sy);
        box.orientation[1] = v3(sx * sy, cx, sx * cy);
        box.orientation[2] = v3(cx * sy, -sx, cx * cy);
        // Sink the lowest corner 0.2 below the floor, deeper than a slight tilt lifts the others.
        float lowest = 0.0f;
        for (int k = 0; k < 8; ++k) {
            const VEC3 l = v3(k & 1 ? 0.5f : -0.5f, k & 2 ? 0.5f : -0.5f, k & 4 ? 0.5f : -0.5f);
            const float z = l.x * box.orientation[0].z + l.y * box.orientation[1].z + l.z * box.orientation[2].z;
            lowest = std::min(lowest, z);
        }
        box.position.z = -lowest - 0.2f;
        const MeshContactsResult r = boxContacts(flatSquare(), box);
        std::vector<CONTACT> face;
        for (const CONTACT& contact : r.contacts) {
            if (contact.normal.z > 0.999999f) face.push_back(contact);
        }
        EXPECT_EQ(face.size(), c.corners);
        expectFinite(r.contacts);
    }
}

TEST(BoxMeshContacts, SpikeIntoTheBottomPushesAlongTheShallowestAxis) {
    const CBoxPrimitive box = boxAt(v3(0, 0, 0.5f), v3(0.5f, 0.5f, 0.5f));
    auto upward = [](const MeshContactsResult& r) {
        std::vector<CONTACT> up;
        for (const CONTACT& c : r.contacts) {
            if (c.normal.x == 0.0f && c.normal.y == 0.0f && c.normal.z == 1.0f) up.push_back(c);
        }
        return up;
    };
    const std::vector<CONTACT> one = upward(boxContacts(pyramid(0.2f), box));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].depth, 0.2f, 1e-5f);
    EXPECT_VEC_NEAR(v3(0, 0, 0), one[0].point, 1e-5f);

    // A second, deeper spike with the same normal replaces the first.
    Soup two = pyramid(0.2f, v3(-0.2f, 0, 0));
    const Soup deeper = pyramid(0.3f, v3(0.2f, 0, 0));
    for (uint32_t t = 0; t < deeper.triangleCount(); ++t) {
        for (int k = 0; k < 3; ++k) two.triangles.push_back(deeper.triangles[3 * t + k] + 5);
        two.normals.push_back(deeper.normals[t]);
    }
    two.vertices.insert(two.vertices.end(), deeper.vertices.begin(), deeper.vertices.end());
    const std::vector<CONTACT> merged = upward(boxContacts(two, box));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(merged[0].depth, 0.3f, 1e-5f);
    EXPECT_VEC_NEAR(v3(0.2f, 0, 0), merged[0].point, 1e-5f);
}

TEST(BoxMeshContacts, CornerSunkBelowAValleyEdgePointsToTheEdge) {
    const CBoxPrimitive box = boxAt(v3(0, 0, 0.1f), v3(0.1f, 0.1f, 0.3f));
    const MeshContactsResult r = boxContacts(valley(), box);
    expectFinite(r.contacts);
    for (float x : {-0.1f, 0.1f}) {
        for (float y : {-0.1f, 0.1f}) {
            SCOPED_TRACE(testing::Message() << "corner " << x << ", " << y);
            const VEC3 corner = v3(x, y, -0.2f);
            const VEC3 toEdge = collide_test::unit(v3(-x, 0, 0.2f));
            int found = 0;
            for (const CONTACT& c : r.contacts) {
                if (collide_test::len(c.point - corner) < 1e-5f && collide_test::len(c.normal - toEdge) < 1e-5f) {
                    ++found;
                    EXPECT_NEAR(c.depth, std::sqrt(0.05f), 1e-5f);
                }
            }
            EXPECT_EQ(found, 1);
        }
    }
}

TEST(BoxMeshContacts, CornersOverFloorVerticesArePushedUpOnly) {
    // A unit box whose four bottom corners stand on four inner vertices of a
    // floor of shared-vertex squares: its top corners lie straight above those
    // vertices too, and must not be pulled down to them.
    const Soup floor = squareFloor(4);
    ASSERT_EQ(floor.triangleCount(), MESH_MAX_TRIANGLES);
    const struct {
        const char* name;
        float sunk;
        size_t contacts;
    } cases[] = {
        {"resting exactly", 0.0f, 0},
        // Each bottom corner: a face contact from each of the six triangles
        // around its vertex (the hit test takes a triangle's border) and one
        // toward the vertex.
        {"sunk a little", 0.05f, 4 * 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshContactsResult r = boxContacts(floor, boxAt(v3(0.5f, 0.5f, 0.5f - c.sunk), v3(0.5f, 0.5f, 0.5f)));
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.contacts.size(), c.contacts);
        for (const CONTACT& contact : r.contacts) {
            EXPECT_VEC_NEAR(v3(0, 0, 1), contact.normal, 1e-6f);
            EXPECT_NEAR(contact.depth, c.sunk, 1e-5f);
            EXPECT_NEAR(contact.point.z, -c.sunk, 1e-5f);
        }
    }
}

TEST(BoxMeshContacts, CornerSunkUnderAPitBottomPointsToIt) {
    // An upside-down pyramid: its bottom vertex is a concave corner. The box's
    // corner 0 lies 0.1 straight below it; no other corner is behind all its edges.
    const CBoxPrimitive box = boxAt(v3(0.2f, 0.2f, -0.9f), v3(0.2f, 0.2f, 0.2f));
    const MeshContactsResult r = boxContacts(pyramid(-1.0f), box);
    expectFinite(r.contacts);
    int found = 0;
    for (const CONTACT& c : r.contacts) {
        if (collide_test::len(c.point - v3(0, 0, -1.1f)) > 1e-5f || c.normal.z < 0.999999f) continue;
        ++found;
        EXPECT_NEAR(c.depth, 0.1f, 1e-5f);
    }
    EXPECT_EQ(found, 1);
}

TEST(BoxMeshContacts, FullListReportsAndNeverOverruns) {
    const CBoxPrimitive box = boxAt(v3(0.2f, 0, 0.45f), v3(0.5f, 0.5f, 0.5f));
    for (uint32_t room : {0u, 1u, 3u}) {
        SCOPED_TRACE(room);
        std::vector<CONTACT> list(room + 1);
        list[room].depth = -9.0f;
        uint32_t count = room;
        const Soup s = flatSquare();
        EXPECT_FALSE(PHYS_generateBoxMeshContacts(s.vertexCount(), kOwner, list.data(), &count, s.vertices.data(),
                                                  s.normals.data(), s.triangleCount(), s.triangles.data(), box, 0, 1,
                                                  MESH_BOX_EXTENSION, MESH_BOX_TOLERANCE));
        EXPECT_EQ(count, room);
        EXPECT_EQ(list[room].depth, -9.0f);
    }
}

}  // namespace
