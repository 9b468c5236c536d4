/*
 * Sets up sphere, capsule, box and line shapes, places them from a rigid body and combines two
 * shapes' owners and coefficients into a contact. The constructors run the same init functions
 * that callers can use to reset a shape: these clear the common fields first, then write the
 * geometry and the sizes derived from it. Placement carries the offset and local axes into world
 * through the body's rows. A capsule's position is one end of its axis, so its length must be set
 * before it is placed, and placed again after a change.
 */
#include "collide/primitive.h"

#include "collide/vec3_ops.h"
#include "physics/contact.h"
#include "physics/rigid_body.h"

namespace {

const VEC3 kIdentityRows[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// Clears position and id too, so the init functions call it before storing their own values, and
// coefficients set earlier are lost. With coefficientB at 1 a shape leaves the other's factor
// unchanged in a contact's friction, while coefficientA at 0 makes the second product 0.
void writeCommon(CPrimitive* shape, int32_t type) {
    shape->type = type;
    shape->position = cv::make(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        shape->orientation[i] = COLSHAPE_DEFAULT_ORIENTATION[i];
    }
    shape->id = nullptr;
    shape->coefficientA = 0.0f;
    shape->coefficientB = 1.0f;
}

// Row vector times the body's rows: v.x * R0 + v.y * R1 + v.z * R2.
VEC3 throughBody(const RIGIDBODY& body, const VEC3& v) {
    return cv::fromFrame(body.rotation, v);
}

// The shared first step of every placement: the body's position plus the
// offset turned into world by the body's rows.
VEC3 placedPoint(const RIGIDBODY& body, const VEC3& offset) {
    return cv::add(body.position, throughBody(body, offset));
}

}  // namespace

// --- CPrimitive: also the line's behaviour ---

CPrimitive::CPrimitive(int32_t shapeType) {
    writeCommon(this, shapeType);
}

// The local rows are ignored, since this placement moves only the point.
void CPrimitive::PlaceAtBodyOriented(const RIGIDBODY& body, const VEC3& offset, const VEC3[3]) {
    PlaceAtBody(body, offset);
}

// Orientation stays as it was, and so does a line's vector: the body's rotation acts on the offset
// alone.
void CPrimitive::PlaceAtBody(const RIGIDBODY& body, const VEC3& offset) {
    position = placedPoint(body, offset);
}

void CPrimitive::MatchBody(const RIGIDBODY& body) {
    position = body.position;
}

float CPrimitive::GetBoundingRadius() const {
    return 0.0f;
}

// --- Sphere ---

CSpherePrimitive::CSpherePrimitive() : CPrimitive(COLSHAPE_SPHERE) {
    COLSHAPE_initSphereDefault(this);
}

float CSpherePrimitive::GetBoundingRadius() const {
    return radius;
}

// --- Capsule ---

CCapsulePrimitive::CCapsulePrimitive() : CPrimitive(COLSHAPE_CAPSULE) {
    COLSHAPE_initCapsuleDefault(this);
}

void CCapsulePrimitive::PlaceAtBodyOriented(const RIGIDBODY& body, const VEC3& offset, const VEC3 local[3]) {
    // The capsule is centred on the placed point and runs against the local z
    // axis taken to world.
    const VEC3 a = throughBody(body, local[2]);
    // Starting half a length up along a and running back along -a puts the middle on the placed
    // point. With length 2, a = +z and a placed height of 5, the axis runs from 6 down to 4.
    position = cv::madd(placedPoint(body, offset), a, length * 0.5f);
    axis = cv::neg(a);
}

void CCapsulePrimitive::PlaceAtBody(const RIGIDBODY& body, const VEC3& offset) {
    // MatchBody places the capsule from the body position alone, so the offset
    // has no effect: a capsule placed this way is always centred on its body.
    position = placedPoint(body, offset);
    MatchBody(body);
}

void CCapsulePrimitive::MatchBody(const RIGIDBODY& body) {
    const VEC3& a = body.rotation[2];
    axis = cv::neg(a);
    position = cv::madd(body.position, a, length * 0.5f);
}

float CCapsulePrimitive::GetBoundingRadius() const {
    return length + radius;
}

void CCapsulePrimitive::SetFromPointAxis(const VEC3& point, int axisIndex) {
    // An index outside 0 to 2 leaves the shape untouched. For index 2 the capsule is centred on
    // the point but starts at its lower end, with axis +z: length 2 at height 5 runs from 4 to 6.
    if (axisIndex < 0 || axisIndex > 2) {
        return;
    }
    axis = kIdentityRows[axisIndex];
    // Lowered along z whatever the axis: the callers stand capsules upright.
    position = cv::make(point.x, point.y, point.z - length * 0.5f);
}

void CCapsulePrimitive::SetFromPointOrientation(const VEC3& point, const VEC3 matrix[3]) {
    // Only the axis is normalised; the half-length shift uses the row as given, so the capsule is
    // centred on the point only when row 2 is unit.
    const VEC3 m2 = matrix[2];
    VEC3 a = cv::neg(m2);
    VEC3_normalize(&a);
    axis = a;
    position = cv::madd(point, m2, length * 0.5f);
}

// --- Box ---

CBoxPrimitive::CBoxPrimitive() : CPrimitive(COLSHAPE_BOX) {
    COLSHAPE_initBoxDefault(this);
}

void CBoxPrimitive::PlaceAtBodyOriented(const RIGIDBODY& body, const VEC3& offset, const VEC3 local[3]) {
    position = placedPoint(body, offset);
    // Turning each local row through the body gives the rows of local times the body's rotation;
    // identity local rows give the same result as PlaceAtBody.
    for (int i = 0; i < 3; ++i) {
        orientation[i] = throughBody(body, local[i]);
    }
}

void CBoxPrimitive::PlaceAtBody(const RIGIDBODY& body, const VEC3& offset) {
    position = placedPoint(body, offset);
    for (int i = 0; i < 3; ++i) {
        orientation[i] = body.rotation[i];
    }
}

void CBoxPrimitive::MatchBody(const RIGIDBODY& body) {
    position = body.position;
    for (int i = 0; i < 3; ++i) {
        orientation[i] = body.rotation[i];
    }
}

float CBoxPrimitive::GetBoundingRadius() const {
    // The corners already lie at halfDiagonal from the centre, so the factor only widens the
    // bound: half extents (1, 2, 2) have a halfDiagonal of 3 and return about 4.24.
    return halfDiagonal * 1.4142135f;
}

// --- Line ---

CLinePrimitive::CLinePrimitive() : CPrimitive(COLSHAPE_LINE) {
    COLSHAPE_initLineDefault(this);
}

// --- Constructors ---

CSpherePrimitive* COLSHAPE_initSphereDefault(CSpherePrimitive* shape) {
    return COLSHAPE_initSphere(shape, cv::make(0.0f, 0.0f, 0.0f), 1.0f, nullptr);
}

CSpherePrimitive* COLSHAPE_initSphere(CSpherePrimitive* shape, const VEC3& position, float radius, RIGIDBODY* id) {
    writeCommon(shape, COLSHAPE_SPHERE);
    shape->position = position;
    shape->id = id;
    shape->radius = radius;
    return shape;
}

CCapsulePrimitive* COLSHAPE_initCapsuleDefault(CCapsulePrimitive* shape) {
    return COLSHAPE_initCapsule(shape, cv::make(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, nullptr);
}

CCapsulePrimitive* COLSHAPE_initCapsule(CCapsulePrimitive* shape, const VEC3& position, float radius, float length,
                                        RIGIDBODY* id) {
    writeCommon(shape, COLSHAPE_CAPSULE);
    shape->position = position;
    shape->id = id;
    shape->radius = radius;
    shape->axis = cv::make(0.0f, 0.0f, 1.0f);
    shape->length = length;
    // Reach from the middle of the axis to the tip of a cap. It is stored, not recomputed, so code
    // that changes length or radius directly must refresh it.
    shape->centreRadius = length * 0.5f + radius;
    return shape;
}

CBoxPrimitive* COLSHAPE_initBoxDefault(CBoxPrimitive* shape) {
    writeCommon(shape, COLSHAPE_BOX);
    // Unlike the default sphere and capsule, which have unit sizes, a default box is a single
    // point until it is given a size.
    shape->halfExtents = cv::make(0.0f, 0.0f, 0.0f);
    shape->halfDiagonal = 0.0f;
    return shape;
}

CBoxPrimitive* COLSHAPE_initBox(CBoxPrimitive* shape, const VEC3& centre, float sizeX, float sizeY, float sizeZ,
                                RIGIDBODY* id) {
    writeCommon(shape, COLSHAPE_BOX);
    shape->position = centre;
    shape->id = id;
    // The sizes are full edge lengths: (2, 4, 4) is stored as half extents (1, 2, 2) with
    // halfDiagonal 3. The diagonal is derived here, so it has to follow any later change of the
    // half extents.
    shape->halfExtents = cv::make(sizeX * 0.5f, sizeY * 0.5f, sizeZ * 0.5f);
    shape->halfDiagonal = cv::length(shape->halfExtents);
    return shape;
}

CBoxPrimitive* COLSHAPE_initBoxFromSize(CBoxPrimitive* shape, const VEC3& centre, const VEC3& size) {
    return COLSHAPE_initBox(shape, centre, size.x, size.y, size.z, nullptr);
}

CLinePrimitive* COLSHAPE_initLineDefault(CLinePrimitive* shape) {
    return COLSHAPE_initLine(shape, cv::make(0.0f, 0.0f, 0.0f), cv::make(0.0f, 0.0f, 1.0f));
}

CLinePrimitive* COLSHAPE_initLine(CLinePrimitive* shape, const VEC3& origin, const VEC3& vector) {
    writeCommon(shape, COLSHAPE_LINE);
    shape->position = origin;
    shape->vector = vector;
    shape->radius = 0.0f;
    return shape;
}

CLinePrimitive* COLSHAPE_initLineFromDir(CLinePrimitive* shape, const VEC3& origin, const VEC3& direction,
                                         float length) {
    // The direction is scaled, not normalised: (0, 0, 1) with length 3 ends 3 above the origin,
    // but (0, 0, 2) would end 6 above it.
    return COLSHAPE_initLine(shape, origin, cv::scale(direction, length));
}

// --- Copies ---

void COLSHAPE_copyBase(CPrimitive* destination, const CPrimitive& source) {
    // Copies the common fields only, type included, while sizes and axis in the destination stay
    // as they were; both shapes should therefore be of the same kind.
    destination->type = source.type;
    destination->position = source.position;
    for (int i = 0; i < 3; ++i) {
        destination->orientation[i] = source.orientation[i];
    }
    destination->id = source.id;
    destination->coefficientA = source.coefficientA;
    destination->coefficientB = source.coefficientB;
}

void COLSHAPE_copyCapsule(CCapsulePrimitive* destination, const CCapsulePrimitive& source) {
    *destination = source;
}

void COLSHAPE_copyBox(CBoxPrimitive* destination, const CBoxPrimitive& source) {
    *destination = source;
}

void COLSHAPE_setPositionIdentity(int mode, CPrimitive* shape, const VEC3& point) {
    // Any mode other than 2 leaves the shape as it is. Even in mode 2 a capsule's axis and a
    // line's vector are not reset.
    if (mode != 2) {
        return;
    }
    shape->position = point;
    for (int i = 0; i < 3; ++i) {
        shape->orientation[i] = kIdentityRows[i];
    }
}

void COLSHAPE_stampContact(CONTACT* contact, const CPrimitive& first, const CPrimitive& second) {
    // The order of the shapes decides which body is A, but the products are the same either way:
    // coefficientB values 0.5 and 0.8 give friction 0.4. The contact's other fields are left to
    // the caller.
    contact->bodyA = first.id;
    contact->bodyB = second.id;
    contact->secondProduct = first.coefficientA * second.coefficientA;
    contact->friction = first.coefficientB * second.coefficientB;
}
