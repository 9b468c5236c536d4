#include "physics/crib.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/ini_passed_over.h"
#include "base/text/name_hash.h"

// Value lines of each section kind, by their position in the section:
//
//   line  [body]                   [hinge]             [universal]
//   0     name                     name                name
//   1     active (int)             active              active
//   2     parent (name)            parent              parent
//   3     offset (vector)          offset              offset
//   4     attach point (vector)    attach point        attach point
//   5     reference point (vector) body A (name)       body A (name)
//   6     shape                    body B (name)       body B (name)
//   7     size (vector)            axis (vector)       a1 (vector)
//   8     density                  (vector, kept)      a2 (vector)
//   9     spare                    (vector, kept)      b1 (vector)
//   10    surface coefficient      upper limit (deg)   b2 (vector)
//   11    bone count (int)         lower limit (deg)   limit 1 (deg)
//   12    first bone (int)         limit softness      limit 2
//   13    first bone offset        -                   limit 3
//   14-16 first bone rotation rows -                   limits 4, 5, 6
//   17    up bone (int)            -                   cone softness
//   18    from bone (int)          -                   -
//   19    to bone (int)            -                   -
//   20    frame sign (int)         -                   -
//   21+   second, third ... bone   -                   -
//
// [main] line 0 is the gravity vector. A float is token 1 (a leading "-" negates
// the rest, so a lone "-" reads -0.0), a vector tokens 1-3, a name the id of
// token 1 (0 when absent).

namespace {

enum SectionKind : int32_t {
    KIND_MAIN = 0,
    KIND_BODY = 1,
    KIND_HINGE = 2,
    KIND_UNIVERSAL = 3,
    KIND_IGNORED = 4,
    KIND_POINT = 5,  // no section makes points; named in messages only
};

constexpr uint32_t SECTION_MAIN = NAMEID("main");
constexpr uint32_t SECTION_BODY = NAMEID("body");
constexpr uint32_t SECTION_HINGE = NAMEID("hinge");
constexpr uint32_t SECTION_UNIVERSAL = NAMEID("universal");
constexpr uint32_t SHAPE_BOX = NAMEID("BOX");
constexpr uint32_t SHAPE_SPHERE = NAMEID("SPHERE");
constexpr uint32_t SHAPE_CAPSULE = NAMEID("CAPSULE");

constexpr const char* WORLD_TEXT = "World";
constexpr VEC3 DEFAULT_GRAVITY = {0.0f, 0.0f, -9.81f};

const char* kindName(int32_t kind) {
    switch (kind) {
        case KIND_BODY: return "body";
        case KIND_HINGE: return "hinge";
        case KIND_UNIVERSAL: return "universal";
        case KIND_POINT: return "point";
        default: return "main";
    }
}

// The file being read: only one at a time.
struct Parser {
    CRIB* crib = nullptr;
    BinifileClass* ini = nullptr;
    const char* fileName = "";
    int32_t kind = KIND_IGNORED;
    int32_t line = 0;                 // value index within the section
    int32_t section = 0;              // section heads seen
    uint32_t lastFileLine = 0;        // of the section's last value line
    uint32_t firstExtraFileLine = 0;  // of a joint's first line past its last value
    uint32_t lowerLimitFileLine = 0;  // of a hinge's lower limit
};

Parser g_parser;

// Limit angles past a whole turn either way are a slip of the pen, not a joint's range.
constexpr float LIMIT_MOST_DEGREES = 360.0f;
// The softest a joint limit may be: the sample cribs use 2, and far softer a limit lets the bones
// through as if it were not there.
constexpr float SOFTNESS_MOST = 100.0f;

// ---- Description arrays -------------------------------------------------------------------------

template <typename T>
T* allocateEntries(int32_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (count <= 0) return nullptr;
    const size_t size = static_cast<size_t>(count) * sizeof(T);
    T* entries = static_cast<T*>(MEM_alloc(size, 0));
    if (entries == nullptr) DEBUG_ABORT("CRIB > out of memory (%zu bytes)\n", size);
    for (int32_t i = 0; i < count; ++i) new (&entries[i]) T();
    return entries;
}

template <typename T>
void freeEntries(T*& entries) {
    if (entries != nullptr) MEM_freeMemory(entries);
    entries = nullptr;
}

template <typename T>
T* copyEntries(const T* source, int32_t count) {
    T* entries = allocateEntries<T>(count);
    for (int32_t i = 0; i < count; ++i) entries[i] = source[i];
    return entries;
}

// Makes room for one more entry when the array is full: twice the capacity (at
// least one), the entries kept.
template <typename T>
void makeRoom(T*& entries, int32_t count, int32_t* capacity) {
    if (count < *capacity) return;
    const int32_t grown = *capacity > 0 ? *capacity * 2 : 1;
    T* fresh = allocateEntries<T>(grown);
    for (int32_t i = 0; i < count; ++i) fresh[i] = entries[i];
    freeEntries(entries);
    entries = fresh;
    *capacity = grown;
}

}  // namespace

void CRIB_freeLiveRig(CRIB* crib) {
    // Shapes own nothing: each is one block of the pools.
    if (crib->shapes != nullptr) {
        for (int32_t i = 0; i < crib->liveBodyCount; ++i) {
            if (crib->shapes[i] != nullptr) MEM_freeMemory(crib->shapes[i]);
        }
    }
    freeEntries(crib->shapes);
    freeEntries(crib->liveBodies);
    freeEntries(crib->liveHinges);
    freeEntries(crib->livePoints);
    freeEntries(crib->liveUniversals);
    crib->liveBodyCount = 0;
    crib->liveHingeCount = 0;
    crib->livePointCount = 0;
    crib->liveUniversalCount = 0;
}

namespace {

// ---- Values -------------------------------------------------------------------------------------

float readFloat(const INIFILE_TOKENS* tokens, int i = 0) {
    return INIFILE_getFloat(i, tokens);
}

VEC3 readVector(const INIFILE_TOKENS* tokens) {
    return {readFloat(tokens, 0), readFloat(tokens, 1), readFloat(tokens, 2)};
}

int32_t readInt(const INIFILE_TOKENS* tokens) {
    return INIFILE_getInt(0, tokens);
}

uint32_t readName(const INIFILE_TOKENS* tokens, int32_t* isWorld = nullptr) {
    const char* text = INIFILE_getString(0, tokens);
    if (isWorld != nullptr) *isWorld = text != nullptr && std::strstr(text, WORLD_TEXT) != nullptr;
    return text != nullptr ? STRING_hashNoCase(0, text) : 0;
}

int32_t readShape(const INIFILE_TOKENS* tokens) {
    switch (readName(tokens)) {
        case SHAPE_BOX: return CRIB_SHAPE_BOX;
        case SHAPE_SPHERE: return CRIB_SHAPE_SPHERE;
        case SHAPE_CAPSULE: return CRIB_SHAPE_CAPSULE;
        default: return CRIB_SHAPE_OTHER;
    }
}

// Lines 0-4, common to every entry kind. False for any other line.
bool readHead(CCribItem* item, int32_t line, const INIFILE_TOKENS* tokens) {
    switch (line) {
        case 0: item->name = readName(tokens); return true;
        case 1: item->active = readInt(tokens); return true;
        case 2: item->parentName = readName(tokens, &item->parentIsWorld); return true;
        case 3: item->offset = readVector(tokens); return true;
        case 4: item->attach = readVector(tokens); return true;
        default: return false;
    }
}

// Lines 5 and 6 of a joint. False for any other line.
bool readJointSides(CCribJoint* joint, int32_t line, const INIFILE_TOKENS* tokens) {
    if (line == 5) {
        joint->bodyAName = readName(tokens, &joint->bodyAIsWorld);
        return true;
    }
    if (line == 6) {
        joint->bodyBName = readName(tokens, &joint->bodyBIsWorld);
        return true;
    }
    return false;
}

void readBodyLine(CCribBody* body, int32_t line, const INIFILE_TOKENS* tokens) {
    if (readHead(body, line, tokens)) return;
    switch (line) {
        case 5: body->reference = readVector(tokens); return;
        case 6: body->shape = readShape(tokens); return;
        case 7: body->size = readVector(tokens); return;
        case 8: body->density = readFloat(tokens); return;
        case 9: body->spare = readFloat(tokens); return;
        case 10: body->surface = readFloat(tokens); return;
        case 11: body->boneCount = readInt(tokens); return;
        case 12: body->bones[0] = readInt(tokens); return;
        case 13: body->boneOffsets[0] = readVector(tokens); return;
        case 14:
        case 15:
        case 16: body->boneRotations[0][line - 14] = readVector(tokens); return;
        case 17: body->upBone = readInt(tokens); return;
        case 18: body->fromBone = readInt(tokens); return;
        case 19: body->toBone = readInt(tokens); return;
        case 20: body->frameSign = readInt(tokens); return;
        default:
            if (line - 20 < CRIB_MAX_BONES) body->bones[line - 20] = readInt(tokens);
            return;
    }
}

// A joint line that cannot be taken, named with the file, section and line, and what is taken in
// its place.
__attribute__((format(printf, 3, 4))) void sayJointFault(uint32_t fileLine, const char* taken, const char* format,
                                                         ...) {
    char reason[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    DEBUG_printf("CRIB > '%s': section %d [%s], line %u: %s; %s\n", g_parser.fileName, g_parser.section,
                 kindName(g_parser.kind), fileLine != 0 ? fileLine : 1u, reason, taken);
}

// What a refused limit or softness line holds: 0, the value the file's reader gives a line with no
// number. The joint stays in the rig, so its two bodies stay joined.
constexpr const char* TAKEN_AS_ZERO = "0 is taken";

uint32_t currentFileLine() {
    return g_parser.ini != nullptr ? g_parser.ini->line : 0u;
}

// A joint's limit or softness line: one number, and for a limit an angle within a turn either
// way. False, with a line, for one that cannot be taken: a word or a missing value would read as
// 0 without a word, and a value past the float range as infinity, which no solver step can use.
bool checkJointValue(const char* what, bool angle, const INIFILE_TOKENS* tokens) {
    const char* text = INIFILE_getString(0, tokens);
    float value = 0.0f;
    if (text == nullptr) {
        sayJointFault(currentFileLine(), TAKEN_AS_ZERO, "the %s gives no number", what);
    } else if (tokens->count > 2) {
        sayJointFault(currentFileLine(), TAKEN_AS_ZERO, "the %s gives %u values where it takes one", what,
                      tokens->count - 1);
    } else if (!INIFILE_isFloat(text, &value)) {
        double number = 0.0;
        if (INIFILE_isNumber(text, &number)) {
            sayJointFault(currentFileLine(), TAKEN_AS_ZERO, "the %s %s is a number no float holds", what, text);
        } else {
            sayJointFault(currentFileLine(), TAKEN_AS_ZERO, "the %s '%s' is not a number", what, text);
        }
    } else if (angle && std::fabs(value) > LIMIT_MOST_DEGREES) {
        sayJointFault(currentFileLine(), TAKEN_AS_ZERO, "the %s %s is not an angle of -360 to 360 degrees", what, text);
    } else if (!angle && !(value >= 0.0f && value <= SOFTNESS_MOST)) {
        // 0 is a hard limit; past the most, the limit gives way so far that it no longer holds.
        sayJointFault(currentFileLine(), TAKEN_AS_ZERO, "the %s %s is not a softness of 0 to %g", what, text,
                      static_cast<double>(SOFTNESS_MOST));
    } else {
        return true;
    }
    return false;
}

// A limit or softness line's value, or 0 for a line that cannot be taken.
float readJointValue(const char* what, bool angle, const INIFILE_TOKENS* tokens) {
    return checkJointValue(what, angle, tokens) ? INIFILE_getFloat(0, tokens) : 0.0f;
}

// The file is positional, so a joint that lost or gained a limit line reads every later value
// into the wrong field (a softness as a limit, a limit as the softness). A joint that gives any
// limit must give all of them and its softness, and nothing after: a joint one line short cannot
// tell a lost limit from a missing softness. Such a joint keeps none of those values: it is read
// as one that gives no limit lines, which stays in the rig and keeps its two bodies joined.
void checkJointLineCount(CRIB* crib) {
    const int32_t lines = g_parser.line;
    // A line too many is named where it stands; a missing one after the section's last line.
    const bool hingeLong = g_parser.kind == KIND_HINGE && lines > 13;
    const bool universalLong = g_parser.kind == KIND_UNIVERSAL && lines > 18;
    const uint32_t at = hingeLong || universalLong ? g_parser.firstExtraFileLine : g_parser.lastFileLine;
    constexpr const char* TAKEN_AS_NONE = "its limits are 0: the joint is held in its rest pose";
    if (g_parser.kind == KIND_HINGE && lines > 10 && lines != 13) {
        sayJointFault(at, TAKEN_AS_NONE,
                      "a hinge takes its two limits and a softness on its last 3 of 13 lines; this one has %d lines",
                      lines);
        CCribHinge& hinge = crib->hinges[crib->hingeCount];
        hinge.upperLimit = hinge.lowerLimit = hinge.softness = 0.0f;
    }
    if (g_parser.kind == KIND_HINGE && lines == 13) {
        // A range that ends before it begins holds the hinge nowhere: the solver would push it
        // back and forth between the two limits.
        CCribHinge& hinge = crib->hinges[crib->hingeCount];
        if (hinge.upperLimit < hinge.lowerLimit) {
            sayJointFault(g_parser.lowerLimitFileLine, TAKEN_AS_NONE, "the upper limit %g is below the lower limit %g",
                          static_cast<double>(hinge.upperLimit), static_cast<double>(hinge.lowerLimit));
            hinge.upperLimit = hinge.lowerLimit = hinge.softness = 0.0f;
        }
    }
    if (g_parser.kind == KIND_UNIVERSAL && lines > 11 && lines != 18) {
        sayJointFault(
            at, TAKEN_AS_NONE,
            "a universal joint takes its six limits and a cone softness on its last 7 of 18 lines; this one has %d "
            "lines",
            lines);
        CCribUniversal& universal = crib->universals[crib->universalCount];
        for (float& limit : universal.limits) limit = 0.0f;
        universal.coneSoftness = 0.0f;
    }
}

void readHingeLine(CCribHinge* hinge, int32_t line, const INIFILE_TOKENS* tokens) {
    if (readHead(hinge, line, tokens) || readJointSides(hinge, line, tokens)) return;
    switch (line) {
        case 7: hinge->axis = readVector(tokens); return;
        case 8: hinge->extra1 = readVector(tokens); return;
        case 9: hinge->extra2 = readVector(tokens); return;
        case 10: hinge->upperLimit = readJointValue("upper limit", true, tokens); return;
        case 11:
            hinge->lowerLimit = readJointValue("lower limit", true, tokens);
            g_parser.lowerLimitFileLine = currentFileLine();
            return;
        case 12: hinge->softness = readJointValue("limit softness", false, tokens); return;
        default: return;
    }
}

void readUniversalLine(CCribUniversal* universal, int32_t line, const INIFILE_TOKENS* tokens) {
    if (readHead(universal, line, tokens) || readJointSides(universal, line, tokens)) return;
    switch (line) {
        case 7: universal->a1 = readVector(tokens); return;
        case 8: universal->a2 = readVector(tokens); return;
        case 9: universal->b1 = readVector(tokens); return;
        case 10: universal->b2 = readVector(tokens); return;
        case 17: universal->coneSoftness = readJointValue("cone softness", false, tokens); return;
        default:
            if (line >= 11 && line <= 16) {
                static constexpr const char* LIMIT_NAMES[6] = {"limit 1", "limit 2", "limit 3",
                                                               "limit 4", "limit 5", "limit 6"};
                universal->limits[line - 11] = readJointValue(LIMIT_NAMES[line - 11], true, tokens);
            }
            return;
    }
}

// The section that just ended adds its entry.
void closeSection() {
    CRIB* crib = g_parser.crib;
    if (crib == nullptr) return;
    checkJointLineCount(crib);
    if (g_parser.kind == KIND_BODY) ++crib->bodyCount;
    if (g_parser.kind == KIND_HINGE) ++crib->hingeCount;
    if (g_parser.kind == KIND_UNIVERSAL) ++crib->universalCount;
    g_parser.kind = KIND_IGNORED;
    g_parser.line = 0;
}

// ---- Placement ----------------------------------------------------------------------------------

template <typename T>
int32_t findFirst(const T* entries, int32_t count, uint32_t name) {
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].name == name) return i;
    }
    return -1;
}

// position = base + 0.5 (size (x) point), per axis.
VEC3 halfScaled(const VEC3& base, const VEC3& size, const VEC3& point, float sign) {
    return {base.x + sign * 0.5f * size.x * point.x, base.y + sign * 0.5f * size.y * point.y,
            base.z + sign * 0.5f * size.z * point.z};
}

VEC3 added(const VEC3& a, const VEC3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// The first placed joint among the first point, hinge and universal of a name.
const CCribItem* placedJointNamed(const CRIB* crib, uint32_t name) {
    const int32_t point = findFirst(crib->points, crib->pointCount, name);
    if (point >= 0 && crib->points[point].placed) return &crib->points[point];
    const int32_t hinge = findFirst(crib->hinges, crib->hingeCount, name);
    if (hinge >= 0 && crib->hinges[hinge].placed) return &crib->hinges[hinge];
    const int32_t universal = findFirst(crib->universals, crib->universalCount, name);
    if (universal >= 0 && crib->universals[universal].placed) return &crib->universals[universal];
    return nullptr;
}

// Calls f(joint) for every point, hinge and universal, in that order.
template <typename F>
void forEachJoint(CRIB* crib, F&& f) {
    for (int32_t i = 0; i < crib->pointCount; ++i) f(crib->points[i]);
    for (int32_t i = 0; i < crib->hingeCount; ++i) f(crib->hinges[i]);
    for (int32_t i = 0; i < crib->universalCount; ++i) f(crib->universals[i]);
}
template <typename F>
void forEachJoint(const CRIB* crib, F&& f) {
    for (int32_t i = 0; i < crib->pointCount; ++i) f(crib->points[i], KIND_POINT);
    for (int32_t i = 0; i < crib->hingeCount; ++i) f(crib->hinges[i], KIND_HINGE);
    for (int32_t i = 0; i < crib->universalCount; ++i) f(crib->universals[i], KIND_UNIVERSAL);
}

// One placement pass over the unplaced entries. parents[i] is the first body
// named by entry i's parent (bodies first, then the joints in forEachJoint
// order), -1 for none. Returns whether an entry is left waiting; sets *missing
// when a joint's parent names no body.
bool placementPass(CRIB* crib, const int32_t* parents, bool* missing) {
    bool waiting = false;
    for (int32_t i = 0; i < crib->bodyCount; ++i) {
        CCribBody& body = crib->bodies[i];
        if (body.placed) continue;
        VEC3 spot;
        if (body.parentIsWorld) {
            spot = body.offset;
        } else if (parents[i] >= 0 && crib->bodies[parents[i]].placed) {
            const CCribBody& parent = crib->bodies[parents[i]];
            spot = added(halfScaled(parent.position, parent.size, body.attach, 1.0f), body.offset);
        } else if (const CCribItem* joint = placedJointNamed(crib, body.parentName)) {
            spot = added(joint->position, body.offset);
        } else {
            waiting = true;
            continue;
        }
        body.position = halfScaled(spot, body.size, body.reference, -1.0f);
        body.placed = 1;
    }
    int32_t entry = crib->bodyCount;
    forEachJoint(crib, [&](CCribJoint& joint) {
        const int32_t parent = parents[entry++];
        if (joint.placed || *missing) return;
        if (joint.parentIsWorld) {
            joint.position = joint.offset;
        } else if (parent < 0) {
            *missing = true;
            return;
        } else if (crib->bodies[parent].placed) {
            const CCribBody& body = crib->bodies[parent];
            joint.position = added(halfScaled(body.position, body.size, joint.attach, 1.0f), joint.offset);
        } else {
            waiting = true;
            return;
        }
        joint.placed = 1;
    });
    return waiting;
}

// ---- Checks -------------------------------------------------------------------------------------

struct Refusal {
    int32_t kind;
    int32_t section;
    const char* reason;
};

bool isZero(const VEC3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

bool isBone(int32_t bone) {
    return bone >= 0 && bone < CRIB_SKELETON_BONES;
}

const char* bodyFault(const CCribBody& body) {
    if (body.shape != CRIB_SHAPE_BOX && body.shape != CRIB_SHAPE_SPHERE && body.shape != CRIB_SHAPE_CAPSULE) {
        return "the shape is not BOX, SPHERE or CAPSULE";
    }
    if (!body.active) return nullptr;
    if (!(body.density > 0.0f) || !(body.size.x > 0.0f) || !(body.size.y > 0.0f) || !(body.size.z > 0.0f)) {
        return "the density and every size must be above 0";
    }
    if (body.boneCount < 0 || body.boneCount > CRIB_MAX_BONES) return "the bone count is not 0 to 5";
    // The first bone places the body on a pose even when it drives none.
    for (int32_t b = 0; b < (body.boneCount > 0 ? body.boneCount : 1); ++b) {
        if (!isBone(body.bones[b])) return "a bone index is not 0 to 19";
    }
    if (body.upBone != -1 && (!isBone(body.upBone) || !isBone(body.fromBone) || !isBone(body.toBone))) {
        return "a frame bone is not 0 to 19 (the up bone may be -1)";
    }
    // A body that cannot be placed (its parent is nowhere) is read all the same: it keeps the
    // position it was made with until a pose places it.
    return nullptr;
}

// A joint side or parent naming no body: the joints cannot be linked.
const char* jointLinkFault(const CRIB* crib, const CCribJoint& joint) {
    if ((!joint.bodyAIsWorld && findFirst(crib->bodies, crib->bodyCount, joint.bodyAName) < 0) ||
        (!joint.bodyBIsWorld && findFirst(crib->bodies, crib->bodyCount, joint.bodyBName) < 0)) {
        return "a joint side names a body that does not exist";
    }
    // A joint holds two bodies together: one joining a body to itself constrains nothing and
    // leaves the rig one joint short.
    if (!joint.bodyAIsWorld && !joint.bodyBIsWorld && joint.bodyAName == joint.bodyBName) {
        return "a joint joins a body to itself";
    }
    if (!joint.parentIsWorld && findFirst(crib->bodies, crib->bodyCount, joint.parentName) < 0) {
        return "the parent names a body that does not exist";
    }
    return nullptr;
}

const char* jointFault(const CCribJoint& joint, int32_t kind) {
    if (!joint.active) return nullptr;
    if (kind == KIND_HINGE && isZero(static_cast<const CCribHinge&>(joint).axis)) return "the axis is zero";
    if (kind == KIND_UNIVERSAL) {
        const auto& u = static_cast<const CCribUniversal&>(joint);
        if (isZero(u.a1) || isZero(u.a2) || isZero(u.b1) || isZero(u.b2)) return "an axis is zero";
    }
    return nullptr;
}

// The first joint the fault function finds fault with.
template <typename Fault>
bool findJointRefusal(const CRIB* crib, Fault&& fault, Refusal* refusal) {
    bool found = false;
    forEachJoint(crib, [&](const CCribJoint& joint, int32_t kind) {
        if (found) return;
        if (const char* reason = fault(joint, kind)) {
            *refusal = {kind, joint.section, reason};
            found = true;
        }
    });
    return found;
}

// Each joint whose name an earlier joint of the file has: a body placed on the name hangs on the
// first point, hinge or universal of it, so the other is no place to hang one, which is said.
void sayJointsOfOneName(const CRIB* crib, const char* fileName) {
    forEachJoint(crib, [&](const CCribJoint& joint, int32_t kind) {
        int32_t first = -1;
        forEachJoint(crib, [&](const CCribJoint& other, int32_t) {
            if (&other == &joint || joint.name == 0 || other.name != joint.name || other.section > joint.section)
                return;
            if (first < 0 || other.section < first) first = other.section;
        });
        if (first < 0) return;
        DEBUG_printf(
            "CRIB > '%s' section %d [%s]: the joint's name is the name of the joint of section %d; a body placed on "
            "the name hangs on one of them\n",
            fileName, joint.section, kindName(kind), first);
    });
}

// The first faulty entry. Joints that cannot be linked come first: nothing is
// placed after them. Then the bodies, then the other joint faults.
bool findRefusal(const CRIB* crib, Refusal* refusal) {
    if (findJointRefusal(
            crib, [crib](const CCribJoint& joint, int32_t) { return jointLinkFault(crib, joint); }, refusal)) {
        return true;
    }
    for (int32_t i = 0; i < crib->bodyCount; ++i) {
        if (const char* fault = bodyFault(crib->bodies[i])) {
            *refusal = {KIND_BODY, crib->bodies[i].section, fault};
            return true;
        }
    }
    return findJointRefusal(crib, jointFault, refusal);
}

}  // namespace

void CRIB_construct(CRIB* crib) {
    const VEC3 gravity = crib->gravity;
    std::memset(static_cast<void*>(crib), 0, sizeof *crib);
    crib->gravity = gravity;
}

void CRIB_reset(CRIB* crib) {
    CRIB_free(crib);
    crib->gravity = DEFAULT_GRAVITY;
    crib->bodyCapacity = CRIB_INITIAL_BODIES;
    crib->hingeCapacity = CRIB_INITIAL_HINGES;
    crib->pointCapacity = CRIB_INITIAL_POINTS;
    crib->universalCapacity = CRIB_INITIAL_UNIVERSALS;
    crib->bodies = allocateEntries<CCribBody>(crib->bodyCapacity);
    crib->hinges = allocateEntries<CCribHinge>(crib->hingeCapacity);
    crib->points = allocateEntries<CCribPoint>(crib->pointCapacity);
    crib->universals = allocateEntries<CCribUniversal>(crib->universalCapacity);
}

int32_t CRIB_loadDescription(CRIB* crib, const char* fileName) {
    BinifileClass* ini = INIFILE_open(fileName, 0);
    int32_t result = 0;
    if (ini->text == nullptr) {
        CRIB_free(crib);
        DEBUG_printf("CRIB > '%s' is missing or empty\n", fileName);
    } else {
        result = CRIB_read(crib, ini, fileName);
    }
    delete ini;
    return result;
}

namespace {

void parseFile(CRIB* crib, BinifileClass* ini, const char* fileName) {
    CRIB_reset(crib);
    g_parser = Parser{};
    g_parser.crib = crib;
    g_parser.ini = ini;
    g_parser.fileName = fileName != nullptr ? fileName : "";
    INIFILE_PASSED_OVER said{"CRIB > ", g_parser.fileName, 0, false};
    INIFILE_parseSaying(ini, CRIB_onSection, CRIB_onKey, CRIB_onEnd, &said);
    g_parser = Parser{};
}

}  // namespace

void CRIB_parse(CRIB* crib, BinifileClass* ini) {
    parseFile(crib, ini, "");
}

int32_t CRIB_read(CRIB* crib, BinifileClass* ini, const char* fileName) {
    parseFile(crib, ini, fileName);
    const int32_t linked = CRIB_resolvePositions(crib);
    sayJointsOfOneName(crib, fileName);
    Refusal refusal = {KIND_BODY, 0, "a joint names a body that does not exist"};
    if (findRefusal(crib, &refusal) || !linked) {
        DEBUG_printf("CRIB > '%s' refused: section %d [%s]: %s\n", fileName, refusal.section, kindName(refusal.kind),
                     refusal.reason);
        CRIB_free(crib);
        return 0;
    }
    return 1;
}

void CRIB_onSection(INIFILE_TOKENS* tokens) {
    CRIB* crib = g_parser.crib;
    if (crib == nullptr) return;
    closeSection();
    ++g_parser.section;
    switch (STRING_hashNoCase(0, INIFILE_getString(-1, tokens))) {
        case SECTION_MAIN: g_parser.kind = KIND_MAIN; break;
        case SECTION_BODY:
            g_parser.kind = KIND_BODY;
            makeRoom(crib->bodies, crib->bodyCount, &crib->bodyCapacity);
            crib->bodies[crib->bodyCount].section = g_parser.section;
            break;
        case SECTION_HINGE:
            g_parser.kind = KIND_HINGE;
            makeRoom(crib->hinges, crib->hingeCount, &crib->hingeCapacity);
            crib->hinges[crib->hingeCount].section = g_parser.section;
            break;
        case SECTION_UNIVERSAL:
            g_parser.kind = KIND_UNIVERSAL;
            makeRoom(crib->universals, crib->universalCount, &crib->universalCapacity);
            crib->universals[crib->universalCount].section = g_parser.section;
            break;
        default: break;
    }
}

void CRIB_onKey(INIFILE_TOKENS* tokens) {
    CRIB* crib = g_parser.crib;
    if (crib == nullptr || g_parser.kind == KIND_IGNORED) return;
    const int32_t line = g_parser.line++;
    g_parser.lastFileLine = currentFileLine();
    if ((g_parser.kind == KIND_HINGE && line == 13) || (g_parser.kind == KIND_UNIVERSAL && line == 18)) {
        g_parser.firstExtraFileLine = g_parser.lastFileLine;
    }
    switch (g_parser.kind) {
        case KIND_MAIN:
            if (line == 0) crib->gravity = readVector(tokens);
            break;
        case KIND_BODY: readBodyLine(&crib->bodies[crib->bodyCount], line, tokens); break;
        case KIND_HINGE: readHingeLine(&crib->hinges[crib->hingeCount], line, tokens); break;
        case KIND_UNIVERSAL: readUniversalLine(&crib->universals[crib->universalCount], line, tokens); break;
        default: break;
    }
}

void CRIB_onEnd(INIFILE_TOKENS*) {
    closeSection();
}

int32_t CRIB_resolvePositions(CRIB* crib) {
    // Joint sides: the first body of the name; an inactive one leaves the joint out.
    bool linked = true;
    forEachJoint(crib, [&](CCribJoint& joint) {
        for (int side = 0; side < 2 && linked; ++side) {
            if (side == 0 ? joint.bodyAIsWorld : joint.bodyBIsWorld) continue;
            const int32_t body =
                findFirst(crib->bodies, crib->bodyCount, side == 0 ? joint.bodyAName : joint.bodyBName);
            if (body < 0) {
                linked = false;
            } else if (!crib->bodies[body].active) {
                joint.active = 0;
            }
        }
    });
    if (!linked) return 0;
    forEachJoint(crib, [&](CCribJoint& joint) {
        joint.bodyA = joint.bodyAIsWorld ? CRIB_BODY_WORLD : findFirst(crib->bodies, crib->bodyCount, joint.bodyAName);
        joint.bodyB = joint.bodyBIsWorld ? CRIB_BODY_WORLD : findFirst(crib->bodies, crib->bodyCount, joint.bodyBName);
    });

    const int32_t total = crib->bodyCount + crib->pointCount + crib->hingeCount + crib->universalCount;
    if (total == 0) return 1;
    // Names do not change while placing: find every entry's parent body once.
    auto* parents = static_cast<int32_t*>(MEM_alloc(static_cast<size_t>(total) * sizeof(int32_t), 0));
    if (parents == nullptr) DEBUG_ABORT("CRIB > out of memory (%d entries)\n", total);
    for (int32_t i = 0; i < crib->bodyCount; ++i) {
        parents[i] = findFirst(crib->bodies, crib->bodyCount, crib->bodies[i].parentName);
    }
    int32_t entry = crib->bodyCount;
    forEachJoint(crib, [&](CCribJoint& joint) {
        parents[entry++] = findFirst(crib->bodies, crib->bodyCount, joint.parentName);
    });
    bool missing = false;
    for (int32_t pass = 0; pass < total; ++pass) {
        const bool waiting = placementPass(crib, parents, &missing);
        if (missing || !waiting) break;
    }
    MEM_freeMemory(parents);
    return missing ? 0 : 1;
}

void CRIB_copyDescription(CRIB* destination, const CRIB* source) {
    CRIB_free(destination);
    destination->gravity = source->gravity;
    destination->bodyCount = destination->bodyCapacity = source->bodyCount;
    destination->hingeCount = destination->hingeCapacity = source->hingeCount;
    destination->pointCount = destination->pointCapacity = source->pointCount;
    destination->universalCount = destination->universalCapacity = source->universalCount;
    destination->bodies = copyEntries(source->bodies, source->bodyCount);
    destination->hinges = copyEntries(source->hinges, source->hingeCount);
    destination->points = copyEntries(source->points, source->pointCount);
    destination->universals = copyEntries(source->universals, source->universalCount);
}

void CRIB_free(CRIB* crib) {
    CRIB_freeLiveRig(crib);
    freeEntries(crib->bodies);
    freeEntries(crib->hinges);
    freeEntries(crib->points);
    freeEntries(crib->universals);
    crib->bodyCount = crib->hingeCount = crib->pointCount = crib->universalCount = 0;
    crib->bodyCapacity = crib->hingeCapacity = crib->pointCapacity = crib->universalCapacity = 0;
}
