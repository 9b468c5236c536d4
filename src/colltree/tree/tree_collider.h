// What every collider shares: the flag word, the base records, the rules that reject contradictory
// settings, and the query records that let a query reuse the previous one (temporal coherence).
//
// A query leaves its result in the collider's flag word (COLLIDER_CONTACT, COLLIDER_TEMPORAL_HIT)
// and, for the volume colliders, in the touched list of the caller's query record: mesh triangle
// numbers in the order found. Colliders and records are used by one thread at a time and one
// query at a time.
#pragma once

#include <cstdint>

#include "colltree/support/alloc.h"
#include "colltree/support/growable_array.h"
#include "colltree/tree/tree_shapes.h"

class CollisionModel;
struct MeshInterface;

// Flag word. Settings are written by the collider's owner, status bits by the queries.
constexpr uint32_t COLLIDER_FIRST_CONTACT = 1;          // setting: stop at the first touched triangle
constexpr uint32_t COLLIDER_TEMPORAL_COHERENCE = 2;     // setting: reuse the previous query's result
constexpr uint32_t COLLIDER_CONTACT = 4;                // status: something was touched
constexpr uint32_t COLLIDER_TEMPORAL_HIT = 8;           // status: the result came from the previous query
constexpr uint32_t COLLIDER_SKIP_PRIMITIVE_TESTS = 16;  // setting: report leaves whose box is touched

// The settings rules' texts, returned by validateSettings.
inline constexpr const char COLLIDER_RULE_BOUND[] = "Higher distance bound must be positive!";
inline constexpr const char COLLIDER_RULE_TEMPORAL[] = "Temporal coherence only works with First contact mode!";
inline constexpr const char COLLIDER_RULE_CLOSEST[] = "Closest hit doesn't work with First contact mode!";
inline constexpr const char COLLIDER_RULE_SKIP[] =
    "SkipPrimitiveTests not possible for RayCollider ! (not implemented)";

// The first-contact rule: temporal coherence set without first-contact mode breaks it.
inline const char* COLLIDER_checkFirstContactRule(uint32_t flags) {
    return (flags & COLLIDER_TEMPORAL_COHERENCE) && !(flags & COLLIDER_FIRST_CONTACT) ? COLLIDER_RULE_TEMPORAL
                                                                                      : nullptr;
}

class TreeCollider : public ColltreeObject {
public:
    TreeCollider(const TreeCollider&) = delete;
    TreeCollider& operator=(const TreeCollider&) = delete;
    virtual ~TreeCollider() = default;

    // The text of the first broken settings rule, or nullptr. No query calls it.
    virtual const char* validateSettings() const = 0;
    // Clears COLLIDER_CONTACT and COLLIDER_TEMPORAL_HIT.
    virtual void initQuery() { flags &= ~(COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT); }

    bool touchedSomething() const { return (flags & COLLIDER_CONTACT) != 0; }
    // (flags AND 21) == 5: first-contact mode has its contact and primitive tests are on.
    bool firstContactReached() const {
        return (flags & (COLLIDER_FIRST_CONTACT | COLLIDER_CONTACT | COLLIDER_SKIP_PRIMITIVE_TESTS)) ==
               (COLLIDER_FIRST_CONTACT | COLLIDER_CONTACT);
    }

    uint32_t flags = 0;
    const CollisionModel* model = nullptr;  // of the query in progress; not owned
    const MeshInterface* mesh = nullptr;    // that model's mesh; not owned

protected:
    TreeCollider() = default;
};

// Base of the sphere, capsule, oriented-box, axis-aligned-box and planes colliders.
class VolumeTreeCollider : public TreeCollider {
public:
    ~VolumeTreeCollider() override { touched = nullptr; }
    const char* validateSettings() const override { return nullptr; }
    // Status bits and both counters.
    void initQuery() override {
        TreeCollider::initQuery();
        nodeTests = 0;
        primitiveTests = 0;
    }

    GrowableArray* touched = nullptr;         // receives this query's results; not owned
    float centreCoefficients[3] = {0, 0, 0};  // of the quantized tree being walked
    float extentCoefficients[3] = {0, 0, 0};
    uint32_t nodeTests = 0;       // volume against node box, last query
    uint32_t primitiveTests = 0;  // volume against triangle, last query

protected:
    VolumeTreeCollider() = default;
};

// What a caller keeps between two queries of one shape against one model.
struct QueryRecord {
    GrowableArray touched;                      // triangles touched by the last query, in the order found
    const CollisionModel* model = nullptr;      // the model the kept volume refers to
    const CollisionModel* listModel = nullptr;  // the model whose triangles the list names
    float inflation = 1.1f;                     // growth of a volume kept under temporal coherence

    // Empty list, no model, inflation 1.1.
    void clear() {
        touched.empty();
        touched.growth = 2.0f;
        model = nullptr;
        listModel = nullptr;
        inflation = 1.1f;
    }
};

struct SphereQueryRecord : QueryRecord {
    float keptCentre[3] = {0, 0, 0};
    float keptRadius2 = 0.0f;
};

struct CapsuleQueryRecord : QueryRecord {
    float keptStart[3] = {0, 0, 0};
    float keptEnd[3] = {0, 0, 0};
    float keptRadius2 = 0.0f;
};

struct BoxQueryRecord : QueryRecord {
    OBB kept{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
};

struct AabbQueryRecord : QueryRecord {
    AABB kept{{0, 0, 0}, {0, 0, 0}};
};

// Back to the state of a new record: empty list, no model, inflation 1.1, kept volume at rest
// (box: centre 0, identity rotation, extents 0; capsule and sphere: all 0).
void COLLIDER_initBoxQuery(BoxQueryRecord& record);
void COLLIDER_initCapsuleQuery(CapsuleQueryRecord& record);
void COLLIDER_initSphereQuery(SphereQueryRecord& record);
void COLLIDER_initAabbQuery(AabbQueryRecord& record);
