// Collision primitive images: a small table of boxes, spheres, capsules and
// named marker points. A furniture model has its own ".cpr" file beside its
// database; every cell's block in COLLISION.BIN embeds the same image for the
// cell's static shapes. The holder keeps the image read-only and every field
// is read through the accessors below, from offsets checked when the image
// was taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/maths/math_types.h"

class CPrimitive;
struct COLLISMATERIAL;
struct FILE_RECORD;

constexpr uint32_t COLLISPRIM_HEADER_SIZE = 8;
constexpr uint32_t COLLISPRIM_RECORD_SIZE_V1 = 60;  // no material index
constexpr uint32_t COLLISPRIM_RECORD_SIZE_V2 = 64;
constexpr uint32_t COLLISPRIM_LOAD_FLAGS = 0x20000;

// Offsets inside a record. The size at 48 is along z and the one at 52 along
// y, so that a capsule's overall length (its z size) sits beside the x size.
constexpr uint32_t COLLISPRIM_TYPE_AT = 0;
constexpr uint32_t COLLISPRIM_NAME_AT = 4;
constexpr uint32_t COLLISPRIM_POSITION_AT = 8;
constexpr uint32_t COLLISPRIM_SCALE_AT = 20;
constexpr uint32_t COLLISPRIM_ANGLES_AT = 32;
constexpr uint32_t COLLISPRIM_SIZE_X_AT = 44;
constexpr uint32_t COLLISPRIM_SIZE_Z_AT = 48;
constexpr uint32_t COLLISPRIM_SIZE_Y_AT = 52;
constexpr uint32_t COLLISPRIM_RADIUS_AT = 56;
constexpr uint32_t COLLISPRIM_MATERIAL_AT = 60;

enum COLLISPRIM_TYPE : uint32_t {
    COLLISPRIM_BOX = 0,
    COLLISPRIM_SPHERE = 1,
    COLLISPRIM_CAPSULE = 2,
    COLLISPRIM_MARKER = 3,
};

struct COLLISPRIM_FILE {
    const uint8_t* image;  // null when no image was found or the image was refused
    uint32_t size;
    uint32_t owned;  // the holder frees the image
    // 0: a capsule record's position is the capsule's centre (cells). Non-zero:
    // it is the start of the capsule's axis (furniture models).
    uint32_t capsuleOrigin;
};

// Checks an image against its length: version 1 or 2, the records inside the
// image, every record's name a terminated string inside the image. 1, or 0
// with a message naming `name` on stderr.
int COLLISPRIM_check(const uint8_t* image, size_t size, const char* name);

// Loads "<name>.cpr" (name given without extension, path macros resolved) with
// the given memory flags. A missing file gives an empty holder; a refused one
// gives an empty holder and a message. 1 when an image is held.
int COLLISPRIM_load(COLLISPRIM_FILE* holder, const char* name, uint32_t flags);
// Reads byteCount bytes of a cell collision stream into a block of the
// calling thread's pool, then checks them as COLLISPRIM_init does.
int COLLISPRIM_read(COLLISPRIM_FILE* holder, FILE_RECORD* stream, uint32_t byteCount);
// Takes an image (an owned one is freed at once when it is refused). 1 when
// the image was accepted.
int COLLISPRIM_init(COLLISPRIM_FILE* holder, const uint8_t* image, uint32_t size, uint32_t owned);
void COLLISPRIM_free(COLLISPRIM_FILE* holder);

// Record count (0 without image or with a count of 0 or less).
int32_t COLLISPRIM_getCount(const COLLISPRIM_FILE* holder);
// Record n, or null without image or for n outside the records.
const uint8_t* COLLISPRIM_getRecord(const COLLISPRIM_FILE* holder, int32_t n);
// Fields of record n; without the record the type is 0, the name null, the
// vectors and the radius zero and the material index -1.
uint32_t COLLISPRIM_getType(const COLLISPRIM_FILE* holder, int32_t n);
const char* COLLISPRIM_getName(const COLLISPRIM_FILE* holder, int32_t n);
VEC3 COLLISPRIM_getPosition(const COLLISPRIM_FILE* holder, int32_t n);
VEC3 COLLISPRIM_getScale(const COLLISPRIM_FILE* holder, int32_t n);
// Each angle reduced by fmod 360 (the sign of the stored angle is kept).
VEC3 COLLISPRIM_getAngles(const COLLISPRIM_FILE* holder, int32_t n);
// Absolute sizes (x from 44, y from 52, z from 48).
VEC3 COLLISPRIM_getSize(const COLLISPRIM_FILE* holder, int32_t n);
float COLLISPRIM_getRadius(const COLLISPRIM_FILE* holder, int32_t n);
// -1 (the default material) for version 1 images.
int32_t COLLISPRIM_getMaterialIndex(const COLLISPRIM_FILE* holder, int32_t n);
// Records of type box, sphere or capsule: the size the callers give their
// shape and material arrays.
int32_t COLLISPRIM_countSolid(const COLLISPRIM_FILE* holder);

// Builds a shape for each box, sphere and capsule record into shapes[] (the
// shapes are allocated here; the caller frees them), in file order. The last
// ":cog" marker's position goes to cogOut; with subtractCog it is subtracted
// from every shape made. materialsOut, when given, receives each shape's
// collision material. Returns the number of shapes made. A record type above
// 3 ends the program.
int32_t COLLISPRIM_build(COLLISPRIM_FILE* holder, CPrimitive** shapes, VEC3* cogOut, int subtractCog,
                         COLLISMATERIAL** materialsOut);
// The same with capsule positions read as axis starts.
int32_t COLLISPRIM_buildModel(COLLISPRIM_FILE* holder, CPrimitive** shapes, VEC3* cogOut, int subtractCog,
                              COLLISMATERIAL** materialsOut);

// Whether a name ends in a suffix, compared without regard to case (the marker
// names ":cog", ":link", ":fire", ":eject" and the car seats).
bool COLLISPRIM_nameEndsWith(const char* name, const char* suffix);
