// Collision shapes: the box, sphere, capsule and line that bodies, furniture,
// characters, cameras and queries carry.
//
// A shape is a small value object held inside its owner (arrays, entity
// records, stack frames). It owns nothing and is copied field by field. The
// `type` word, not the C++ class, is what the pair dispatch reads.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CONTACT;
struct RIGIDBODY;

// Shape type codes. Any other code gives no contact and no overlap.
enum : int32_t {
    COLSHAPE_BOX = 0,
    COLSHAPE_SPHERE = 1,
    COLSHAPE_CAPSULE = 2,
    COLSHAPE_LINE = 3,
};

// The orientation every constructor writes: local x along world y, local y
// along world z, local z along world x. It is deliberately not the identity.
inline constexpr VEC3 COLSHAPE_DEFAULT_ORIENTATION[3] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}};

// The common part of every shape. Used on its own it is the line's behaviour:
// a line has no operations of its own.
class CPrimitive {
public:
    virtual ~CPrimitive() = default;

    // Places the shape at `offset` in the body's frame, turned by the local
    // orientation rows (which only boxes and capsules use).
    virtual void PlaceAtBodyOriented(const RIGIDBODY& body, const VEC3& offset, const VEC3 local[3]);
    // position = body position + offset taken through the body's rows.
    virtual void PlaceAtBody(const RIGIDBODY& body, const VEC3& offset);
    // position = body position.
    virtual void MatchBody(const RIGIDBODY& body);
    // Radius of a sphere about `position` that holds the shape (0 for a line).
    virtual float GetBoundingRadius() const;

    int32_t type;
    // Centre of a box or sphere, start of a capsule's axis, origin of a line.
    VEC3 position;
    // Row i is the world direction of local axis i. The pair tests read it for
    // boxes only.
    VEC3 orientation[3];
    // The owner's rigid body, copied into every contact made with the shape;
    // null for static geometry.
    RIGIDBODY* id;
    // Every contact stores the product of the two shapes' coefficientA and of
    // their coefficientB (the friction coefficient).
    float coefficientA;
    float coefficientB;

protected:
    // Writes the common defaults with the given type.
    explicit CPrimitive(int32_t shapeType);
    CPrimitive(const CPrimitive&) = default;
    CPrimitive& operator=(const CPrimitive&) = default;
};

class CSpherePrimitive : public CPrimitive {
public:
    // Radius 1.
    CSpherePrimitive();
    float GetBoundingRadius() const override;

    float radius;
};

// The points within `radius` of the segment from `position` to
// `position` + `axis` * `length`.
class CCapsulePrimitive : public CPrimitive {
public:
    // Radius 1, length 1, axis +z, centreRadius 1.5.
    CCapsulePrimitive();
    void PlaceAtBodyOriented(const RIGIDBODY& body, const VEC3& offset, const VEC3 local[3]) override;
    void PlaceAtBody(const RIGIDBODY& body, const VEC3& offset) override;
    void MatchBody(const RIGIDBODY& body) override;
    // length + radius: measured from `position`, the segment's start.
    float GetBoundingRadius() const override;

    // axis = unit vector of world axis `axisIndex` (0 x, 1 y, 2 z); position =
    // point lowered along z by half the length, whatever the axis. Any other
    // index changes nothing.
    void SetFromPointAxis(const VEC3& point, int axisIndex);
    // With m2 = matrix row 2: axis = -m2 normalised (kept as is when m2 is
    // zero), position = point + m2 * length / 2 with m2 as given.
    void SetFromPointOrientation(const VEC3& point, const VEC3 matrix[3]);

    float radius;
    // Unit length; the pair routines use it without normalising.
    VEC3 axis;
    float length;
    // length / 2 + radius, the bounding radius about the segment's midpoint.
    // Set by the constructors only.
    float centreRadius;
};

class CBoxPrimitive : public CPrimitive {
public:
    // Zero half extents and half diagonal.
    CBoxPrimitive();
    void PlaceAtBodyOriented(const RIGIDBODY& body, const VEC3& offset, const VEC3 local[3]) override;
    void PlaceAtBody(const RIGIDBODY& body, const VEC3& offset) override;
    void MatchBody(const RIGIDBODY& body) override;
    // halfDiagonal * sqrt(2).
    float GetBoundingRadius() const override;

    // Half sizes along local x, y, z; non-negative.
    VEC3 halfExtents;
    // Length of halfExtents, set by the sizing constructors.
    float halfDiagonal;
};

// A segment from `position` to `position` + `vector`, thickened by `radius`
// into a swept sphere (0 for a plain ray).
class CLinePrimitive : public CPrimitive {
public:
    // Origin 0, vector +z (length 1), radius 0.
    CLinePrimitive();

    VEC3 vector;
    float radius;
};

// Constructors: each writes the whole common part (type, position 0, default
// orientation, id null, coefficients 0 and 1) and then the shape's own fields,
// and returns the shape. The sizes of the box constructors are full sizes.
CSpherePrimitive* COLSHAPE_initSphereDefault(CSpherePrimitive* shape);
CSpherePrimitive* COLSHAPE_initSphere(CSpherePrimitive* shape, const VEC3& position, float radius, RIGIDBODY* id);
CCapsulePrimitive* COLSHAPE_initCapsuleDefault(CCapsulePrimitive* shape);
CCapsulePrimitive* COLSHAPE_initCapsule(CCapsulePrimitive* shape, const VEC3& position, float radius, float length,
                                        RIGIDBODY* id);
CBoxPrimitive* COLSHAPE_initBoxDefault(CBoxPrimitive* shape);
CBoxPrimitive* COLSHAPE_initBox(CBoxPrimitive* shape, const VEC3& centre, float sizeX, float sizeY, float sizeZ,
                                RIGIDBODY* id);
CBoxPrimitive* COLSHAPE_initBoxFromSize(CBoxPrimitive* shape, const VEC3& centre, const VEC3& size);
CLinePrimitive* COLSHAPE_initLineDefault(CLinePrimitive* shape);
CLinePrimitive* COLSHAPE_initLine(CLinePrimitive* shape, const VEC3& origin, const VEC3& vector);
CLinePrimitive* COLSHAPE_initLineFromDir(CLinePrimitive* shape, const VEC3& origin, const VEC3& direction,
                                         float length);

// Copies type, position, orientation, id and both coefficients.
void COLSHAPE_copyBase(CPrimitive* destination, const CPrimitive& source);
// Copy every field.
void COLSHAPE_copyCapsule(CCapsulePrimitive* destination, const CCapsulePrimitive& source);
void COLSHAPE_copyBox(CBoxPrimitive* destination, const CBoxPrimitive& source);

// Mode 2: position = point and orientation = identity rows. Any other mode
// changes nothing.
void COLSHAPE_setPositionIdentity(int mode, CPrimitive* shape, const VEC3& point);

// Writes what every contact carries of its two shapes: bodyA = first's id,
// bodyB = second's id, and the products of their coefficients.
void COLSHAPE_stampContact(CONTACT* contact, const CPrimitive& first, const CPrimitive& second);
