/*
 * Reads images of collision primitive records and turns them into collision shapes. An image
 * arrives from memory, a .cpr file or an open stream, and is attached to a holder only after
 * COLLISPRIM_check has accepted it. The getters decode fields straight from the image on each call
 * and lean on that check for their bounds. COLLISPRIM_build walks the records through the getters,
 * creates the shapes and can shift them to a centre given by a marker record. The holder remembers
 * whether it must free the image.
 */
#include "game/furniture/collisprim_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/files/file.h"
#include "base/maths/matrix.h"
#include "base/maths/vector.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "collide/primitive.h"
#include "physics/collision_material.h"
#include "platform/ascii_case.h"
#include "platform/little_endian.h"

namespace {

constexpr float COLLISPRIM_DEGREES_TO_RADIANS = 0.017453292f;
constexpr size_t COLLISPRIM_PATH_SIZE = 260;

// Only version 2 records carry a material index, so the record size depends on the version. Every
// record address has to use the stride of the image's own version.
uint32_t cprRecordStride(uint32_t version) {
    return version == 2 ? COLLISPRIM_RECORD_SIZE_V2 : COLLISPRIM_RECORD_SIZE_V1;
}

void cprRefuseImage(const char* name, const char* what, uint32_t value) {
    std::fprintf(stderr, "COLLISPRIM > %s: %s (%u)\n", name != nullptr ? name : "<image>", what, value);
}

VEC3 cprReadVector(const uint8_t* record, uint32_t at) {
    return VEC3{LE_getF32(record + at), LE_getF32(record + at + 4), LE_getF32(record + at + 8)};
}

// Forgets the image without freeing it. The init, load and read functions start with this, so a
// holder that still owns an image must go through COLLISPRIM_free before it is filled again.
void cprClearHolder(COLLISPRIM_FILE* holder) {
    holder->image = nullptr;
    holder->size = 0;
    holder->owned = 0;
    holder->capsuleOrigin = 0;
}

// Turns row vector v by the upper-left 3x3 of m.
VEC3 cprRotateRow(const VEC3& v, const MATRIX& m) {
    return VEC3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

}  // namespace

// Accepts an image when its header, all its records and the text of each record name lie inside
// it. A count of zero or less passes as an empty image. Primitive types are not looked at here;
// COLLISPRIM_build deals with an unknown one.
int COLLISPRIM_check(const uint8_t* image, size_t size, const char* name) {
    if (image == nullptr || size < COLLISPRIM_HEADER_SIZE) {
        cprRefuseImage(name, "image shorter than its header", static_cast<uint32_t>(size));
        return 0;
    }
    const uint32_t version = LE_getU32(image);
    if (version != 1 && version != 2) {
        cprRefuseImage(name, "unknown version", version);
        return 0;
    }
    const int32_t count = static_cast<int32_t>(LE_getU32(image + 4));
    if (count <= 0) return 1;
    // Worked out in 64 bits, because a large count times the stride could wrap in 32 bits and look
    // as if it fitted.
    const uint64_t end = COLLISPRIM_HEADER_SIZE + static_cast<uint64_t>(count) * cprRecordStride(version);
    if (end > size) {
        cprRefuseImage(name, "records run past the end of the image; count", static_cast<uint32_t>(count));
        return 0;
    }
    for (int32_t n = 0; n < count; ++n) {
        const uint8_t* record = image + COLLISPRIM_HEADER_SIZE + static_cast<size_t>(n) * cprRecordStride(version);
        const uint32_t nameAt = LE_getU32(record + COLLISPRIM_NAME_AT);
        // The offset is tested first, so size - nameAt cannot wrap. The search for a zero byte
        // then ensures that COLLISPRIM_getName returns a string ending inside the image.
        if (nameAt >= size || std::memchr(image + nameAt, 0, size - nameAt) == nullptr) {
            cprRefuseImage(name, "record name outside the image; record", static_cast<uint32_t>(n));
            return 0;
        }
    }
    return 1;
}

// With owned set, the image belongs to this call even on failure: a refused image is freed here
// and the caller must not free it again. An image that is not owned stays the caller's and has to
// outlive the holder's use of it.
int COLLISPRIM_init(COLLISPRIM_FILE* holder, const uint8_t* image, uint32_t size, uint32_t owned) {
    cprClearHolder(holder);
    if (image == nullptr) return 0;
    if (!COLLISPRIM_check(image, size, nullptr)) {
        if (owned) MEM_freeMemory(const_cast<uint8_t*>(image));
        return 0;
    }
    holder->image = image;
    holder->size = size;
    holder->owned = owned;
    return 1;
}

// The name comes without its extension. A missing file returns 0 with no message, while an image
// that fails the check is reported under its file name.
int COLLISPRIM_load(COLLISPRIM_FILE* holder, const char* name, uint32_t flags) {
    cprClearHolder(holder);
    char fileName[COLLISPRIM_PATH_SIZE];
    std::snprintf(fileName, sizeof fileName, "%s.cpr", name);
    if (!FILE_exists(fileName)) return 0;
    size_t size = 0;
    auto* image = static_cast<uint8_t*>(FILE_load(fileName, flags, &size));
    if (image == nullptr) return 0;
    // The holder keeps the size in 32 bits, so a larger file is refused before the cast below
    // could cut it.
    if (size > UINT32_MAX || !COLLISPRIM_check(image, size, fileName)) {
        MEM_freeMemory(image);
        return 0;
    }
    holder->image = image;
    holder->size = static_cast<uint32_t>(size);
    holder->owned = 1;
    return 1;
}

int COLLISPRIM_read(COLLISPRIM_FILE* holder, FILE_RECORD* stream, uint32_t byteCount) {
    cprClearHolder(holder);
    if (byteCount == 0) return 0;
    auto* image = static_cast<uint8_t*>(MEM_allocThreadPool(byteCount));
    if (image == nullptr) return 0;
    if (FILE_read(byteCount, image, stream) != byteCount) {
        cprRefuseImage("COLLISION.BIN", "primitive block cut short; size", byteCount);
        MEM_freeMemory(image);
        return 0;
    }
    // Ownership passes on here: COLLISPRIM_init frees the block itself if the check refuses it.
    return COLLISPRIM_init(holder, image, byteCount, 1);
}

// Clearing the holder afterwards makes a second call harmless.
void COLLISPRIM_free(COLLISPRIM_FILE* holder) {
    if (holder->owned && holder->image != nullptr) MEM_freeMemory(const_cast<uint8_t*>(holder->image));
    cprClearHolder(holder);
}

// The count is read as signed, as in the check: a stored 0xFFFFFFFF is -1 and gives 0 records.
int32_t COLLISPRIM_getCount(const COLLISPRIM_FILE* holder) {
    if (holder->image == nullptr) return 0;
    const int32_t count = static_cast<int32_t>(LE_getU32(holder->image + 4));
    return count > 0 ? count : 0;
}

// Null for an empty holder or an index out of range; the field getters turn that into zeros, a
// null name or -1.
const uint8_t* COLLISPRIM_getRecord(const COLLISPRIM_FILE* holder, int32_t n) {
    if (holder->image == nullptr || n < 0 || n >= COLLISPRIM_getCount(holder)) return nullptr;
    return holder->image + COLLISPRIM_HEADER_SIZE + static_cast<size_t>(n) * cprRecordStride(LE_getU32(holder->image));
}

uint32_t COLLISPRIM_getType(const COLLISPRIM_FILE* holder, int32_t n) {
    const uint8_t* record = COLLISPRIM_getRecord(holder, n);
    return record != nullptr ? LE_getU32(record + COLLISPRIM_TYPE_AT) : 0;
}

const char* COLLISPRIM_getName(const COLLISPRIM_FILE* holder, int32_t n) {
    const uint8_t* record = COLLISPRIM_getRecord(holder, n);
    if (record == nullptr) return nullptr;
    return reinterpret_cast<const char*>(holder->image + LE_getU32(record + COLLISPRIM_NAME_AT));
}

VEC3 COLLISPRIM_getPosition(const COLLISPRIM_FILE* holder, int32_t n) {
    const uint8_t* record = COLLISPRIM_getRecord(holder, n);
    return record != nullptr ? cprReadVector(record, COLLISPRIM_POSITION_AT) : VEC3{0.0f, 0.0f, 0.0f};
}

VEC3 COLLISPRIM_getScale(const COLLISPRIM_FILE* holder, int32_t n) {
    const uint8_t* record = COLLISPRIM_getRecord(holder, n);
    return record != nullptr ? cprReadVector(record, COLLISPRIM_SCALE_AT) : VEC3{0.0f, 0.0f, 0.0f};
}

VEC3 COLLISPRIM_getAngles(const COLLISPRIM_FILE* holder, int32_t n) {
    const uint8_t* record = COLLISPRIM_getRecord(holder, n);
    if (record == nullptr) return VEC3{0.0f, 0.0f, 0.0f};
    const VEC3 a = cprReadVector(record, COLLISPRIM_ANGLES_AT);
    // The remainder keeps the sign of the angle: 725 becomes 5 and -450 becomes -90.
    return VEC3{std::fmod(a.x, 360.0f), std::fmod(a.y, 360.0f), std::fmod(a.z, 360.0f)};
}

VEC3 COLLISPRIM_getSize(const COLLISPRIM_FILE* holder, int32_t n) {
    const uint8_t* record = COLLISPRIM_getRecord(holder, n);
    if (record == nullptr) return VEC3{0.0f, 0.0f, 0.0f};
    return VEC3{std::fabs(LE_getF32(record + COLLISPRIM_SIZE_X_AT)),
                std::fabs(LE_getF32(record + COLLISPRIM_SIZE_Y_AT)),
                std::fabs(LE_getF32(record + COLLISPRIM_SIZE_Z_AT))};
}

float COLLISPRIM_getRadius(const COLLISPRIM_FILE* holder, int32_t n) {
    const uint8_t* record = COLLISPRIM_getRecord(holder, n);
    return record != nullptr ? std::fabs(LE_getF32(record + COLLISPRIM_RADIUS_AT)) : 0.0f;
}

// -1 stands for no material, either because the record does not exist or because a version 1 image
// stores none.
int32_t COLLISPRIM_getMaterialIndex(const COLLISPRIM_FILE* holder, int32_t n) {
    const uint8_t* record = COLLISPRIM_getRecord(holder, n);
    if (record == nullptr || LE_getU32(holder->image) < 2) return -1;
    return static_cast<int32_t>(LE_getU32(record + COLLISPRIM_MATERIAL_AT));
}

// Relies on the order of the type numbers: whatever is numbered up to COLLISPRIM_CAPSULE counts as
// solid.
int32_t COLLISPRIM_countSolid(const COLLISPRIM_FILE* holder) {
    int32_t solid = 0;
    const int32_t count = COLLISPRIM_getCount(holder);
    for (int32_t n = 0; n < count; ++n) {
        if (COLLISPRIM_getType(holder, n) <= COLLISPRIM_CAPSULE) ++solid;
    }
    return solid;
}

bool COLLISPRIM_nameEndsWith(const char* name, const char* suffix) {
    if (name == nullptr) return false;
    const std::string_view text(name);
    const std::string_view tail(suffix);
    // The length test must come first, since a suffix longer than the name would make the start
    // position wrap. "body:COG" matches ":cog".
    return text.size() >= tail.size() && PLATFORM_equalsIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

// Shapes are packed without gaps: a box, a marker and a sphere fill shapes[0] and shapes[1] and
// return 2. The caller's arrays need room for every record that is not a marker, and materialsOut
// uses the same indices as shapes. The shapes are allocated with new and left to the caller.
int32_t COLLISPRIM_build(COLLISPRIM_FILE* holder, CPrimitive** shapes, VEC3* cogOut, int subtractCog,
                         COLLISMATERIAL** materialsOut) {
    int32_t made = 0;
    bool cogFound = false;
    const int32_t count = COLLISPRIM_getCount(holder);
    for (int32_t n = 0; n < count; ++n) {
        const uint32_t type = COLLISPRIM_getType(holder, n);
        const VEC3 scale = COLLISPRIM_getScale(holder, n);
        const VEC3 angles = COLLISPRIM_getAngles(holder, n);
        const VEC3 position = COLLISPRIM_getPosition(holder, n);
        VEC3 size = COLLISPRIM_getSize(holder, n);
        size.x *= scale.x;
        size.y *= scale.y;
        size.z *= scale.z;
        // Radii follow the scale's x only: the tools scale round shapes uniformly.
        const float radius = COLLISPRIM_getRadius(holder, n) * scale.x;
        const int32_t material = COLLISPRIM_getMaterialIndex(holder, n);
        MATRIX rotation;
        MAT_fromEuler(&rotation, angles.x * COLLISPRIM_DEGREES_TO_RADIANS, angles.y * COLLISPRIM_DEGREES_TO_RADIANS,
                      angles.z * COLLISPRIM_DEGREES_TO_RADIANS);

        CPrimitive* shape = nullptr;
        switch (type) {
            case COLLISPRIM_BOX:
                shape = COLSHAPE_initBox(new CBoxPrimitive, position, size.x, size.y, size.z, nullptr);
                break;
            case COLLISPRIM_SPHERE: shape = COLSHAPE_initSphere(new CSpherePrimitive, position, radius, nullptr); break;
            case COLLISPRIM_CAPSULE: {
                // A capsule shorter than its two caps is a sphere: the segment never
                // runs backwards.
                const float segment = std::fmax(size.z - 2.0f * radius, 0.0f);
                auto* capsule = COLSHAPE_initCapsule(new CCapsulePrimitive, position, radius, segment, nullptr);
                // The capsule runs along its local z axis, so its direction is that axis turned by
                // the record's rotation. The length test below avoids normalizing a zero vector.
                VEC3 axis = cprRotateRow(VEC3{0.0f, 0.0f, 1.0f}, rotation);
                if (VEC_length(&axis) > 0.0f) VEC3_normalize(&axis);
                capsule->axis = axis;
                // Moves the position from the middle of the segment to its start. With size.z 10
                // and radius 2 the segment is 6, so the position goes back 3 along the axis. A
                // non-zero capsuleOrigin keeps the record's position.
                if (holder->capsuleOrigin == 0) {
                    capsule->position.x -= axis.x * segment * 0.5f;
                    capsule->position.y -= axis.y * segment * 0.5f;
                    capsule->position.z -= axis.z * segment * 0.5f;
                }
                shape = capsule;
                break;
            }
            case COLLISPRIM_MARKER:
                // A marker makes no shape. If several names end in ":cog", the last one sets the
                // centre.
                if (COLLISPRIM_nameEndsWith(COLLISPRIM_getName(holder, n), ":cog")) {
                    if (cogOut != nullptr) *cogOut = position;
                    cogFound = true;
                }
                continue;
            default: DEBUG_abortPrintf("FURNITURE_MODEL: Unknown primitive type\n");
        }
        if (materialsOut != nullptr) {
            // COLLISMATERIAL_get gives the default material for -1 and for any
            // index past the table.
            materialsOut[made] = COLLISMATERIAL_get(static_cast<uint32_t>(material));
        }
        for (int row = 0; row < 3; ++row) {
            shape->orientation[row] = VEC3{rotation.m[row][0], rotation.m[row][1], rotation.m[row][2]};
        }
        shapes[made++] = shape;
    }
    // Done after the loop because the marker may follow shapes it applies to. A centre of (0, 2,
    // 0) takes a shape at (1, 5, 0) to (1, 3, 0). Without a marker the shapes stay put and cogOut
    // keeps what the caller had in it.
    if (cogFound && subtractCog && cogOut != nullptr) {
        for (int32_t i = 0; i < made; ++i) {
            shapes[i]->position.x -= cogOut->x;
            shapes[i]->position.y -= cogOut->y;
            shapes[i]->position.z -= cogOut->z;
        }
    }
    return made;
}

int32_t COLLISPRIM_buildModel(COLLISPRIM_FILE* holder, CPrimitive** shapes, VEC3* cogOut, int subtractCog,
                              COLLISMATERIAL** materialsOut) {
    // The flag holds for this one build, leaving capsule positions as recorded, and is then set to
    // 0 so that a later COLLISPRIM_build shifts them again.
    holder->capsuleOrigin = 1;
    const int32_t made = COLLISPRIM_build(holder, shapes, cogOut, subtractCog, materialsOut);
    holder->capsuleOrigin = 0;
    return made;
}
