/*
 * Turns the text of a particle effect into systems, emitters and operations. PE_parseSystemText
 * upper-cases a copy, goes through it line by line and lets the first token choose the command.
 * The order of lines matters: group sets the current system, newsystem and duplicatesystem set the
 * current emitter, and addpop adds an operation to that emitter. Keys are found by prefix, and a
 * missing key leaves the value already there, which for an operation is its default. Known
 * commands are checked against the engine's limits before they run, and one value beyond them
 * refuses the whole text.
 */
#include "game/particles/pe_parse.h"

#include "base/files/file.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/particles/pe_engine.h"
#include "game/particles/pe_operation.h"
#include "lm/context/lm_context.h"
#include "lm/core/lm_lib.h"
#include "lm/resources/lm_texture.h"
#include "platform/ascii_case.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The "TYPE:" words, in the order their ids are searched, and the type each creates.
struct PeTypeWord {
    const char* word;
    uint32_t type;
};
// PE_OP_UNNAMED has no word, so text cannot create it; that is why there are 37 rows for 38 types.
constexpr PeTypeWord kPeTypeWords[] = {
    {"POINTEMITTERS", PE_OP_POINTEMITTERS},
    {"RINGEMITTER", PE_OP_RINGEMITTER},
    {"TICKAGE", PE_OP_TICKAGE},
    {"WIND", PE_OP_WIND},
    {"DRAG", PE_OP_DRAG},
    {"UPDATEPOS_VEL", PE_OP_UPDATEPOS_VEL},
    {"KILLBYAGE", PE_OP_KILLBYAGE},
    {"KILLBYDISTANCE", PE_OP_KILLBYDISTANCE},
    {"RGBACOLORINIT", PE_OP_RGBACOLORINIT},
    {"AXISCOLLIDER", PE_OP_AXISCOLLIDER},
    {"LINEEMITTERS", PE_OP_LINEEMITTERS},
    {"PLANEEMITTERS", PE_OP_PLANEEMITTERS},
    {"NOISE2DWIND", PE_OP_NOISE2DWIND},
    {"COLORFADEUPDOWN", PE_OP_COLORFADEUPDOWN},
    {"ALPHAFADEUPDOWN", PE_OP_ALPHAFADEUPDOWN},
    {"RENDERSTRIP", PE_OP_RENDERSTRIP},
    {"SPHERECOLLIDER", PE_OP_SPHERECOLLIDER},
    {"RENDERBILLBOARDS", PE_OP_RENDERBILLBOARDS},
    {"RENDERSTRIPSEGMENTS", PE_OP_RENDERSTRIPSEGMENTS},
    {"PULLALONG", PE_OP_PULLALONG},
    {"PUSHALONG", PE_OP_PUSHALONG},
    {"STEP", PE_OP_STEP},
    {"INSERTDEGENERATE", PE_OP_INSERTDEGENERATE},
    {"GRIDEMITTER", PE_OP_GRIDEMITTER},
    {"SETRENDERSTATES", PE_OP_SETRENDERSTATES},
    {"RENDERTOFFEE", PE_OP_RENDERTOFFEE},
    {"RENDERFLATQUAD", PE_OP_RENDERFLATQUAD},
    {"WINDENTITY", PE_OP_WINDENTITY},
    {"UVPLANEPROJECT", PE_OP_UVPLANEPROJECT},
    {"ARCEMITTER", PE_OP_ARCEMITTER},
    {"VORTEX", PE_OP_VORTEX},
    {"RENDERRAIN", PE_OP_RENDERRAIN},
    {"INITVELOCITYSCALE", PE_OP_INITVELOCITYSCALE},
    {"RENDERKITE", PE_OP_RENDERKITE},
    {"INITLIFESPANSCALE", PE_OP_INITLIFESPANSCALE},
    {"SCALEUPDOWN", PE_OP_SCALEUPDOWN},
    {"INITSCALESCALE", PE_OP_INITSCALESCALE},
};
// PE_parseOperation uses the literal 37 for its id array, its fill loop and its search, so adding
// a word means changing those along with this check.
static_assert(sizeof kPeTypeWords / sizeof kPeTypeWords[0] == 37);

// Degrees to radians: 90 becomes about 1.5708.
constexpr float kPeDegrees = 0.0174533f;

// The text after the key in the first token (after the command) that starts with it.
const char* peKey(const INIFILE_TOKENS* tokens, const char* key) {
    const size_t length = std::strlen(key);
    // Starts at 1 because token 0 is the command. Keys are passed with their colon, which keeps
    // MIN: from matching MINSCALE:. If a key is repeated on the line, the first one counts. The
    // result points into the token, so it must be used before the next line is tokenised.
    for (uint32_t i = 1; i < tokens->count; ++i) {
        if (std::strncmp(tokens->tokens[i], key, length) == 0) return tokens->tokens[i] + length;
    }
    return nullptr;
}

// The decimal number at the start of text, read inside the text only; *end gets the first
// character after it. No number reads as 0; values too large for a float are held at its
// largest, so that no infinity reaches a particle.
float peReadNumber(const char* text, const char** end) {
    // Scanning by hand first means that strtod sees only a sign, digits, a point and an exponent.
    // Words such as INF or NAN therefore read as 0, and 0X10 stops at the X and also gives 0.
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p;
    }
    // A sign or a point alone is not a number, while .5 and 12. both are. The end goes back to the
    // start of the text, sign included, so the caller can tell that nothing was read.
    if (p == digits || (p == digits + 1 && *digits == '.')) {
        if (end != nullptr) *end = text;
        return 0.0f;
    }
    // The E belongs to the number only if a digit follows it, with or without a sign between: 2E3
    // is 2000, but 2E reads as 2 and leaves the end at the E.
    if (*p == 'E' || *p == 'e') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-') ++exponent;
        if (*exponent >= '0' && *exponent <= '9') {
            p = exponent;
            while (*p >= '0' && *p <= '9') ++p;
        }
    }
    char buffer[64];
    // At most 63 characters are copied, which leaves room for the terminator strtod needs.
    const size_t length =
        static_cast<size_t>(p - text) < sizeof buffer - 1 ? static_cast<size_t>(p - text) : sizeof buffer - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    if (end != nullptr) *end = p;
    const double value = std::strtod(buffer, nullptr);
    // The compare is negated so that a NaN would enter the branch too and become 0. A value such
    // as 1E39 fits a double but not a float and is held at FLT_MAX.
    if (!(value <= FLT_MAX)) return value != value ? 0.0f : FLT_MAX;
    if (!(value >= -FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(value);
}

// False means that the key is absent, and *out is then untouched, which is how defaults survive. A
// key with no readable number behind it still returns true and writes 0.
bool peNumber(const INIFILE_TOKENS* t, const char* key, float* out) {
    const char* value = peKey(t, key);
    if (value == nullptr) return false;
    *out = peReadNumber(value, nullptr);
    return true;
}

// Converting a float outside the int32_t range is undefined in C++, so both ends are held first.
// 2147483520 is the largest float below 2^31; that value and anything above it give INT32_MAX. A
// NaN fails the first compare and becomes 0.
int32_t peTruncate(float value) {
    if (!(value > -2147483520.0f)) return value != value ? 0 : INT32_MIN;
    if (!(value < 2147483520.0f)) return INT32_MAX;
    return static_cast<int32_t>(value);
}

// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. The value passes through a
// float, so whole numbers above 16777216 may lose their last digits.
bool peWhole(const INIFILE_TOKENS* t, const char* key, int32_t* out) {
    float value = 0.0f;
    if (!peNumber(t, key, &value)) return false;
    *out = peTruncate(value);
    return true;
}

// n numbers after the character that opens the list, each separated from the next by one
// character; the list stops at the end of the token.
bool peNumbers(const INIFILE_TOKENS* t, const char* key, float* out, int n) {
    // Commas are colons by the time this runs. POSITION:(1,2,3) arrives here as (1:2:3): the
    // bracket is skipped, 1 is read, the colon is skipped, then 2 and 3 follow in the same way.
    // The closing bracket is never looked at.
    const char* p = peKey(t, key);
    if (p == nullptr) return false;
    if (*p != '\0') ++p;
    for (int i = 0; i < n; ++i) {
        const char* end = p;
        // Where no number stands, the read gives 0 and the position stays. A short list is thus
        // filled up with zeros and not with the defaults: (5) read as three numbers gives 5, 0, 0.
        out[i] = peReadNumber(p, &end);
        p = end;
        if (i + 1 < n && *p != '\0') ++p;
    }
    return true;
}

// Relies on x, y and z lying next to each other as floats, because peNumbers writes all three
// through a pointer to the first.
bool peVector(const INIFILE_TOKENS* t, const char* key, VEC3* out) {
    return peNumbers(t, key, &out->x, 3);
}

bool peColour(const INIFILE_TOKENS* t, const char* key, VEC4* out) {
    return peNumbers(t, key, &out->x, 4);
}

// The text is upper-cased before tokenising, so words compare exactly.
const char* peWord(const INIFILE_TOKENS* t, const char* key) {
    return peKey(t, key);
}

void peSetTranslation(LM_Node* node, const VEC3& v) {
    // Both matrices get the position because PE_nodeFrame uses the local one for a node without a
    // parent and the world one for a node with a parent.
    node->local.m[3][0] = v.x;
    node->local.m[3][1] = v.y;
    node->local.m[3][2] = v.z;
    node->world.m[3][0] = v.x;
    node->world.m[3][1] = v.y;
    node->world.m[3][2] = v.z;
}

// "SYSTEMLINK:" not 0 links the operation's node under the emitter's.
void peSystemLink(const INIFILE_TOKENS* t, PE_EMITTER* e, PE_OPERATION* op) {
    float link = 0.0f;
    // A missing key or a value of 0 leaves the node unlinked. The flag is stored besides the link
    // itself because the clone hooks read PE_OP_LINKED to decide whether the copy is linked as
    // well.
    if (peNumber(t, "SYSTEMLINK:", &link) && link != 0.0f) {
        op->flags |= PE_OP_LINKED;
        PE_linkOpNode(e, op);
    }
}

// A comparator word, or the presence of the key that selects "lessthan".
void peComparator(const INIFILE_TOKENS* t, const char* presenceKey, int32_t* comparator) {
    // Only the presence of the key counts here, so INSIDE:0 selects the same comparator as
    // INSIDE:1. COMPARATOR: is read afterwards and wins if both are given; a word it does not know
    // changes nothing.
    if (peKey(t, presenceKey) != nullptr) *comparator = PE_COMPARE_LESS;
    if (const char* word = peWord(t, "COMPARATOR:")) {
        if (std::strcmp(word, "LESSTHAN") == 0) *comparator = PE_COMPARE_LESS;
        if (std::strcmp(word, "GREATERTHAN") == 0) *comparator = PE_COMPARE_GREATER;
    }
}

void peSwitchBit(const INIFILE_TOKENS* t, const char* key, uint32_t bit, uint32_t* flags) {
    float value = 0.0f;
    if (!peNumber(t, key, &value)) return;
    // Bit 0 of the whole part decides: 1 and 3 set the flag, 0 and 2 clear it. Without the key the
    // flag keeps its default.
    if ((peTruncate(value) & 1) != 0) {
        *flags |= bit;
    } else {
        *flags &= ~bit;
    }
}

void peReadRenderStates(const INIFILE_TOKENS* t, PE_RenderStateParams* p) {
    if (const char* texture = peWord(t, "TEXTURE:")) {
        // Gives back the texture held so far, but only if this operation acquired it; a shared
        // texture or the back buffer is not its own to release.
        if (p->texture != nullptr && (p->stateFlags & (PE_RS_SHARED_TEXTURE | PE_RS_BACKBUFFER)) == 0) {
            LMTEXTURE_release(p->texture);
        }
        if (std::strcmp(texture, "BACKBUFFER") == 0) {
            // The back buffer is looked up rather than acquired, so it is marked shared below to
            // keep PE_releaseRenderStateTexture from releasing it. The name here is a literal and
            // is not affected by the upper-casing of the text.
            p->texture = LMTEXTURE_find("backBuffer");
            p->stateFlags |= PE_RS_SHARED_TEXTURE | PE_RS_BACKBUFFER;
            p->stage[6] = 7;
        } else {
            // Without the engine (tools, tests reading the tree's effects) there is nothing to
            // load the picture into: the effect parses and draws untextured.
            p->texture = LMLIB_isOpen() ? LMTEXTURE_acquire(texture) : nullptr;
            // This operation now owns what it acquired, so the shared bit must be off for its
            // destroy hook to release the texture.
            p->stateFlags &= ~PE_RS_SHARED_TEXTURE;
        }
    }
    if (const char* context = peWord(t, "CONTEXT:")) {
        // The id is taken from the current context after the lookup, so this relies on
        // LMCONTEXT_findByName selecting what it finds. The context that was current before is
        // therefore put back afterwards, or cleared if there was none; otherwise reading an effect
        // would change the caller's context.
        const int32_t current = LMCONTEXT_getCurrentId();
        if (LMCONTEXT_findByName(context) != nullptr) p->contextId = LMCONTEXT_getCurrentId();
        if (current >= 0) {
            LMCONTEXT_select(static_cast<uint32_t>(current));
        } else {
            LMCONTEXT_setCurrent(nullptr);
        }
    }
    if (const char* blend = peWord(t, "BLEND:")) {
        static constexpr struct {
            const char* word;
            uint32_t value;
        } kBlends[] = {{"ALPHA", 8},    {"SATURATION", 11}, {"ADD", 6},
                       {"SUBTRACT", 7}, {"MULTIPLY", 1},    {"MULTIPLYADD", 10}};
        // A word that is not in the table leaves the blend as it was, without a message.
        for (const auto& b : kBlends) {
            if (std::strcmp(blend, b.word) == 0) p->blend = b.value;
        }
    }
    if (const char* cull = peWord(t, "CULL:")) {
        if (std::strcmp(cull, "NONE") == 0) p->cull = 0;
        if (std::strcmp(cull, "CW") == 0) p->cull = 2;
        if (std::strcmp(cull, "CCW") == 0) p->cull = 1;
    }
    peSwitchBit(t, "ZTEST:", PE_RS_ZTEST, &p->stateFlags);
    peSwitchBit(t, "FOG:", PE_RS_FOG, &p->stateFlags);
    peSwitchBit(t, "ZWRITE:", PE_RS_ZWRITE, &p->stateFlags);
    peSwitchBit(t, "ALPHATEST:", PE_RS_ALPHATEST, &p->stateFlags);
    peSwitchBit(t, "ALPHAWRITE:", PE_RS_ALPHAWRITE, &p->stateFlags);
    peSwitchBit(t, "LIGHTING:", PE_RS_LIGHTING, &p->stateFlags);
    peSwitchBit(t, "SCISSORING:", PE_RS_SCISSORING, &p->stateFlags);
    peWhole(t, "PRIORITY:", &p->priority);
    int32_t threshold = 0;
    // Only the low byte is kept, since the field holds a byte: 300 becomes 44 and -1 becomes 255.
    if (peWhole(t, "ALPHATHRESHOLD:", &threshold)) p->alphaThreshold = static_cast<uint32_t>(threshold) & 0xFFu;
    // These two keys work by presence, whatever value follows. The MODE keys are read after them,
    // so CLAMPUMODE:WRAP on the same line overrides CLAMPU:.
    if (peKey(t, "CLAMPU:") != nullptr) p->stage[2] = 1;
    if (peKey(t, "CLAMPV:") != nullptr) p->stage[3] = 1;
    auto mode = [&](const char* key, uint32_t* word) {
        if (const char* w = peWord(t, key)) {
            if (std::strcmp(w, "CLAMP") == 0) *word = 1;
            if (std::strcmp(w, "WRAP") == 0) *word = 0;
        }
    };
    mode("CLAMPUMODE:", &p->stage[2]);
    mode("CLAMPVMODE:", &p->stage[3]);
}

// Called once the operation has its defaults, so only keys found on the line change anything. The
// struct used in a case must be the one the function table gives for that type, since it decides
// how the bytes after the header are read. Types without a case, such as PE_OP_TICKAGE, take just
// the keys that PE_parseOperation reads itself.
void peReadKeys(const INIFILE_TOKENS* t, PE_EMITTER* e, PE_OPERATION* op) {
    switch (op->type) {
        case PE_OP_POINTEMITTERS: {
            auto* p = PE_params<PE_PointEmitterParams>(op);
            peNumber(t, "COUNT:", &p->count);
            peVector(t, "POSITION:", &p->position);
            peVector(t, "VELOCITY:", &p->velocity);
            peNumber(t, "LIFESPAN:", &p->lifespan);
            break;
        }
        case PE_OP_RINGEMITTER: {
            auto* p = PE_params<PE_RingEmitterParams>(op);
            peNumber(t, "COUNT:", &p->count);
            peNumber(t, "RADIUS:", &p->radius);
            peNumber(t, "SPIN:", &p->spin);
            peNumber(t, "INERTIA:", &p->inertia);
            peNumber(t, "LIFESPAN:", &p->lifespan);
            peWhole(t, "SEGMENTS:", &p->segments);
            peVector(t, "POSITION:", &p->position);
            peVector(t, "VELOCITY:", &p->velocity);
            float flag = 0.0f;
            // The shared variable is safe to reuse because each test looks at it only after its
            // own key was found. Any value above 0 sets the flag, and 0 or less clears it.
            if (peNumber(t, "DEGENERATE:", &flag)) p->degenerate = flag > 0.0f ? 1 : 0;
            if (peNumber(t, "CLOSED:", &flag)) p->closed = flag > 0.0f ? 1 : 0;
            break;
        }
        case PE_OP_ARCEMITTER: {
            auto* p = PE_params<PE_ArcEmitterParams>(op);
            peNumber(t, "COUNT:", &p->count);
            peNumber(t, "RADIUS:", &p->radius);
            peNumber(t, "LIFESPAN:", &p->lifespan);
            peVector(t, "POSITION:", &p->position);
            peVector(t, "VELOCITY:", &p->velocity);
            // Scaled only when the key was read. The default is already in radians, and converting
            // it a second time would turn 1.5708 into about 0.027.
            if (peNumber(t, "ANGLEFROM:", &p->angleFrom)) p->angleFrom *= kPeDegrees;
            if (peNumber(t, "ANGLETO:", &p->angleTo)) p->angleTo *= kPeDegrees;
            break;
        }
        case PE_OP_LINEEMITTERS: {
            auto* p = PE_params<PE_LineEmitterParams>(op);
            peNumber(t, "COUNT:", &p->count);
            peVector(t, "POINT1:", &p->point1);
            peVector(t, "POINT2:", &p->point2);
            peVector(t, "VELOCITY:", &p->velocity);
            peNumber(t, "INERTIA:", &p->inertia);
            peNumber(t, "LIFESPAN:", &p->lifespan);
            break;
        }
        case PE_OP_PLANEEMITTERS: {
            auto* p = PE_params<PE_PlaneEmitterParams>(op);
            peNumber(t, "COUNT:", &p->count);
            peNumber(t, "LIFESPAN:", &p->lifespan);
            peVector(t, "POINT1:", &p->point1);
            peVector(t, "POINT2:", &p->point2);
            peVector(t, "VELOCITY:", &p->velocity);
            break;
        }
        case PE_OP_GRIDEMITTER: {
            auto* p = PE_params<PE_GridEmitterParams>(op);
            peVector(t, "POINT1:", &p->point1);
            peVector(t, "POINT2:", &p->point2);
            peVector(t, "SIZE:", &p->size);
            peNumber(t, "LIFESPAN:", &p->lifespan);
            peWhole(t, "COLLUMNS:", &p->columns);
            peWhole(t, "ROWS:", &p->rows);
            break;
        }
        case PE_OP_KILLBYDISTANCE: {
            auto* p = PE_params<PE_KillByDistanceParams>(op);
            peNumber(t, "DISTANCE:", &p->distance);
            peComparator(t, "INSIDE:", &p->comparator);
            VEC3 position{};
            if (peVector(t, "POSITION:", &position)) peSetTranslation(&p->node, position);
            peSystemLink(t, e, op);
            break;
        }
        case PE_OP_RGBACOLORINIT: peColour(t, "COLOR:", &PE_params<PE_ColourInitParams>(op)->colour); break;
        case PE_OP_RENDERBILLBOARDS: {
            auto* p = PE_params<PE_BillboardParams>(op);
            peWhole(t, "RANDROT:", &p->randRot);
            peNumber(t, "SIZE:", &p->size);
            peNumber(t, "ROTSPEED:", &p->rotSpeed);
            break;
        }
        case PE_OP_RENDERFLATQUAD: {
            auto* p = PE_params<PE_FlatQuadParams>(op);
            peNumber(t, "SIZE:", &p->size);
            peNumber(t, "ROTSPEED:", &p->rotSpeed);
            break;
        }
        case PE_OP_RENDERTOFFEE: {
            auto* p = PE_params<PE_ToffeeParams>(op);
            peNumber(t, "SIZE:", &p->size);
            peNumber(t, "POWER:", &p->power);
            peNumber(t, "ZBIAS:", &p->zBias);
            peColour(t, "INCOLOR:", &p->inColour);
            peColour(t, "OUTCOLOR:", &p->outColour);
            break;
        }
        case PE_OP_RENDERKITE: {
            auto* p = PE_params<PE_KiteParams>(op);
            peNumber(t, "SIZE:", &p->size);
            peNumber(t, "POWER:", &p->power);
            peNumber(t, "ZBIAS:", &p->zBias);
            break;
        }
        case PE_OP_COLORFADEUPDOWN: {
            auto* p = PE_params<PE_ColourFadeParams>(op);
            peNumber(t, "FADEUP:", &p->fadeUp);
            peNumber(t, "FADEDOWN:", &p->fadeDown);
            peColour(t, "MINCOLOR:", &p->minColour);
            peColour(t, "MAXCOLOR:", &p->maxColour);
            break;
        }
        case PE_OP_ALPHAFADEUPDOWN: {
            auto* p = PE_params<PE_AlphaFadeParams>(op);
            peNumber(t, "FADEUP:", &p->fadeUp);
            peNumber(t, "FADEDOWN:", &p->fadeDown);
            peNumber(t, "MINALPHA:", &p->minAlpha);
            peNumber(t, "MAXALPHA:", &p->maxAlpha);
            break;
        }
        case PE_OP_SCALEUPDOWN: {
            auto* p = PE_params<PE_ScaleFadeParams>(op);
            peNumber(t, "SCALEUP:", &p->scaleUp);
            peNumber(t, "SCALEDOWN:", &p->scaleDown);
            peNumber(t, "MINSCALE:", &p->minScale);
            peNumber(t, "MAXSCALE:", &p->maxScale);
            break;
        }
        case PE_OP_NOISE2DWIND: {
            auto* p = PE_params<PE_NoiseWindParams>(op);
            peVector(t, "POWER:", &p->power);
            peVector(t, "SCALE:", &p->scale);
            peNumber(t, "SPEED:", &p->speed);
            break;
        }
        case PE_OP_WIND:
        case PE_OP_STEP: peVector(t, "DIRECTION:", &PE_params<PE_VectorParams>(op)->direction); break;
        case PE_OP_WINDENTITY: {
            auto* p = PE_params<PE_WindEntityParams>(op);
            peNumber(t, "POWER:", &p->power);
            peWhole(t, "PERPARTICLE:", &p->perParticle);
            peSystemLink(t, e, op);
            break;
        }
        case PE_OP_DRAG:
        case PE_OP_PULLALONG:
        case PE_OP_PUSHALONG: peNumber(t, "POWER:", &PE_params<PE_PowerParams>(op)->power); break;
        case PE_OP_RENDERSTRIP: peNumber(t, "VTILE:", &PE_params<PE_StripParams>(op)->vTile); break;
        case PE_OP_RENDERSTRIPSEGMENTS: {
            auto* p = PE_params<PE_StripSegmentParams>(op);
            peWhole(t, "COUNT:", &p->count);
            peNumber(t, "UTILE:", &p->uTile);
            peNumber(t, "VTILE:", &p->vTile);
            peNumber(t, "VSCROLL:", &p->vScroll);
            float closed = 0.0f;
            // Only a value of exactly 1 closes the strip, whereas the ring emitter takes any
            // positive number for its CLOSED key.
            if (peNumber(t, "CLOSED:", &closed)) p->closed = closed == 1.0f ? 1 : 0;
            break;
        }
        case PE_OP_AXISCOLLIDER: {
            auto* p = PE_params<PE_AxisColliderParams>(op);
            peVector(t, "POSITION:", &p->position);
            peNumber(t, "BOUNCE:", &p->bounce);
            if (const char* axis = peWord(t, "AXIS:")) {
                // Any other word leaves the axis as it was, which after creation is 0, the same as
                // X.
                if (std::strcmp(axis, "X") == 0) p->axis = 0;
                if (std::strcmp(axis, "Y") == 0) p->axis = 1;
                if (std::strcmp(axis, "Z") == 0) p->axis = 2;
            }
            peComparator(t, "UNDER:", &p->comparator);
            peSystemLink(t, e, op);
            break;
        }
        case PE_OP_SPHERECOLLIDER: {
            auto* p = PE_params<PE_SphereColliderParams>(op);
            float flag = 0.0f;
            // Both fields start at 1, so only an explicit 0 changes them.
            if (peNumber(t, "OUTSIDE:", &flag) && flag == 0.0f) p->outside = 0;
            if (peNumber(t, "MATRIX:", &flag) && flag == 0.0f) p->matrix = 0;
            peNumber(t, "RADIUS:", &p->radius);
            peNumber(t, "BOUNCE:", &p->bounce);
            peVector(t, "POSITION:", &p->position);
            peSystemLink(t, e, op);
            break;
        }
        case PE_OP_VORTEX: {
            auto* p = PE_params<PE_VortexParams>(op);
            VEC3 position{};
            if (peVector(t, "POSITION:", &position)) peSetTranslation(&p->node, position);
            peNumber(t, "TANGENT:", &p->tangent);
            peNumber(t, "AXIAL:", &p->axial);
            peNumber(t, "ATTRACTOR:", &p->attractor);
            peNumber(t, "INNER:", &p->inner);
            peNumber(t, "OUTER:", &p->outer);
            peSystemLink(t, e, op);
            break;
        }
        case PE_OP_UVPLANEPROJECT: {
            auto* p = PE_params<PE_UVProjectParams>(op);
            peVector(t, "POS:", &p->pos);
            peVector(t, "UP:", &p->up);
            peVector(t, "DIR:", &p->dir);
            peNumber(t, "WIDTH:", &p->width);
            peNumber(t, "HEIGHT:", &p->height);
            float matrix = 0.0f;
            const bool link = peNumber(t, "MATRIX:", &matrix) && matrix != 0.0f;
            // Must follow the reads of POS, UP and DIR, from which it builds the frame. It runs
            // even when none of them is on the line.
            PE_rebuildUVProjection(op);
            if (link) {
                op->flags |= PE_OP_LINKED;
                // Attached directly instead of through PE_linkOpNode, which would re-initialise
                // the node to identity after the frame has been built.
                LMNODE_attach(&p->node, &e->node);
            }
            break;
        }
        case PE_OP_RENDERRAIN: {
            auto* p = PE_params<PE_RainParams>(op);
            peNumber(t, "WIDTH:", &p->width);
            peNumber(t, "HEIGHT:", &p->height);
            peNumber(t, "USCROLL:", &p->uScroll);
            peNumber(t, "VSCROLL:", &p->vScroll);
            peNumber(t, "USTRIDE:", &p->uStride);
            peNumber(t, "VSTRIDE:", &p->vStride);
            peNumber(t, "USCALE:", &p->uScale);
            peNumber(t, "VSCALE:", &p->vScale);
            peNumber(t, "FADEDISTANCENEAR:", &p->fadeNear);
            peNumber(t, "FADEDISTANCEFAR:", &p->fadeFar);
            peNumber(t, "FADEDISTANCEMAX:", &p->fadeMax);
            peColour(t, "COLOR:", &p->colour);
            peColour(t, "FADECOLOR:", &p->fadeColour);
            if (peVector(t, "DIRECTION:", &p->direction)) {
                const VEC3 d = p->direction;
                const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // Brings the direction to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6,
                // 0.8). A zero vector is kept as it is, which avoids a division by 0.
                if (length > 0.0f) p->direction = VEC3{d.x / length, d.y / length, d.z / length};
            }
            VEC3 position{};
            if (peVector(t, "POSITION:", &position)) peSetTranslation(&p->node, position);
            peSystemLink(t, e, op);
            break;
        }
        case PE_OP_SETRENDERSTATES: peReadRenderStates(t, PE_params<PE_RenderStateParams>(op)); break;
        case PE_OP_INITVELOCITYSCALE:
        case PE_OP_INITLIFESPANSCALE:
        case PE_OP_INITSCALESCALE: {
            auto* p = PE_params<PE_RandomScaleParams>(op);
            peNumber(t, "MIN:", &p->min);
            peNumber(t, "MAX:", &p->max);
            break;
        }
        default: break;
    }
}

// Emitter keys shared by "newsystem" and "duplicatesystem".
void peEmitterKeys(const INIFILE_TOKENS* t, PE_EMITTER* e) {
    if (const char* name = peWord(t, "NAME:")) PE_setEmitterName(e, name);
    float value = 0.0f;
    // Only turns the flag on. ENABLED:0 leaves the emitter's flag as creation or cloning set it,
    // unlike ENABLED on an operation, which can also clear it.
    if (peNumber(t, "ENABLED:", &value) && value > 0.0f) e->flags |= PE_EMITTER_ENABLED;
    VEC3 position{};
    if (peVector(t, "POSITION:", &position)) {
        // Only the translation row is replaced; the rest of the local matrix stays. Without a
        // POSITION key a duplicate stays where PE_cloneEmitter put it.
        e->node.local.m[3][0] = position.x;
        e->node.local.m[3][1] = position.y;
        e->node.local.m[3][2] = position.z;
    }
}

// The state carried from line to line. The system and the emitter are the latest ones made and
// stay current until a later line replaces them; while one is null, the commands that need it do
// nothing. The label is borrowed and used only in messages.
struct PeParse {
    uint32_t fileNameId;
    const char* label;
    uint32_t line;
    PE_SYSTEM* system;
    PE_EMITTER* emitter;
};

// The keys whose values the engine holds as counts, lives and sizes, and how far each may go
// either side of 0. A key means the same wherever it stands, so one table serves every command.
struct PeLimit {
    const char* key;
    float limit;
};
constexpr PeLimit kPeLimits[] = {
    {"COUNT:", PE_MAX_PARTICLES},  {"SEGMENTS:", PE_MAX_PARTICLES},  {"COLLUMNS:", PE_MAX_PARTICLES},
    {"ROWS:", PE_MAX_PARTICLES},   {"WARMUP:", PE_MAX_WARMUP_STEPS}, {"LIFESPAN:", PE_MAX_LIFE_FRAMES},
    {"TIME:", PE_MAX_LIFE_FRAMES}, {"SIZE:", PE_MAX_SIZE},           {"WIDTH:", PE_MAX_SIZE},
    {"HEIGHT:", PE_MAX_SIZE},      {"RADIUS:", PE_MAX_SIZE},         {"MIN:", PE_MAX_SIZE},
    {"MAX:", PE_MAX_SIZE},         {"MINSCALE:", PE_MAX_SIZE},       {"MAXSCALE:", PE_MAX_SIZE},
};

// False, with a message naming the file, the line and the key, when a value of the line is
// beyond what the engine can hold. A key may carry one number or a bracketed list.
bool peWithinLimits(const PeParse* s, const INIFILE_TOKENS* t) {
    for (const PeLimit& limit : kPeLimits) {
        const char* text = peKey(t, limit.key);
        if (text == nullptr) continue;
        // Four is the length of the longest list, a colour. Places that are not filled stay 0 and
        // pass the test.
        float values[4] = {};
        // The bracket has to be tested because peNumbers drops the first character unread: a plain
        // 25 would be checked as 5.
        if (*text == '(' || *text == '[') {
            peNumbers(t, limit.key, values, 4);
        } else {
            values[0] = peReadNumber(text, nullptr);
        }
        for (float value : values) {
            // The limit itself is still allowed, and both signs are covered. peReadNumber returns
            // neither NaN nor infinity, so even 1E99 arrives as FLT_MAX and fails this compare as
            // it should.
            if (std::fabs(value) <= limit.limit) continue;
            DEBUG_printf("%s(%u): %s%s is beyond the %g the particle engine holds; the file is refused\n", s->label,
                         s->line, limit.key, text, static_cast<double>(limit.limit));
            return false;
        }
    }
    return true;
}

void peGroup(PeParse* s, const INIFILE_TOKENS* t) {
    // The id is hashed from the upper-cased name. A group line without NAME: makes no system, and
    // its ENABLED key then applies to the one already current.
    if (const char* name = peWord(t, "NAME:")) {
        PE_SYSTEM* system = PE_newSystem(s->fileNameId, NAMEHASH_fromString(name));
        if (system != nullptr) s->system = system;
    }
    float enabled = 0.0f;
    if (s->system != nullptr && peNumber(t, "ENABLED:", &enabled) && enabled > 0.0f) s->system->active = 1;
}

void peNewSystem(PeParse* s, const INIFILE_TOKENS* t) {
    if (s->system == nullptr) return;
    int32_t count = 0;
    // The key must be present and its whole part positive, so COUNT:0.5 is cut to 0 and makes no
    // emitter. This also makes the cast to unsigned below harmless; the upper bound was already
    // checked by peWithinLimits.
    if (!peWhole(t, "COUNT:", &count) || count <= 0) {
        DEBUG_printf("%s(%u): newsystem without a positive COUNT makes no emitter\n", s->label, s->line);
        return;
    }
    PE_EMITTER* e = PE_createEmitter(s->system, static_cast<uint32_t>(count));
    if (e == nullptr) return;
    s->emitter = e;
    peEmitterKeys(t, e);
    peNumber(t, "WARMUP:", &e->warmUp);
    float value = 0.0f;
    if (peNumber(t, "MATRIX:", &value) && value > 0.0f) e->flags |= PE_EMITTER_PLACED;
    if (peNumber(t, "SINGLESHOT:", &value) && value > 0.0f) e->flags |= PE_EMITTER_SINGLE_SHOT;
}

void peSelfDestruct(PeParse* s, const INIFILE_TOKENS* t) {
    if (s->emitter == nullptr) return;
    // Set even if the line has no TIME key, in which case lifeTime keeps the value it had.
    s->emitter->flags |= PE_EMITTER_TIMED;
    peNumber(t, "TIME:", &s->emitter->lifeTime);
}

void peDuplicate(PeParse* s, const INIFILE_TOKENS* t) {
    if (s->emitter == nullptr) return;
    PE_EMITTER* clone = PE_cloneEmitter(s->emitter);
    if (clone == nullptr) return;
    // The clone becomes the current emitter, so addpop and selfdestruct lines that follow change
    // the clone and not its source.
    s->emitter = clone;
    peEmitterKeys(t, clone);
}

}  // namespace

// Adds one operation from an addpop line. A line without TYPE:, or with a word that is not in
// kPeTypeWords, adds nothing and prints nothing. The limits are not tested here:
// PE_parseSystemText does that before it calls this.
void PE_parseOperation(const INIFILE_TOKENS* tokens, PE_EMITTER* emitter) {
    if (tokens == nullptr || emitter == nullptr) return;
    static uint32_t typeIds[37];
    static bool haveIds = false;
    // The hashes are worked out on the first call and kept for all later ones.
    if (!haveIds) {
        for (size_t i = 0; i < 37; ++i) typeIds[i] = NAMEHASH_fromString(kPeTypeWords[i].word);
        haveIds = true;
    }
    const char* word = peWord(tokens, "TYPE:");
    if (word == nullptr) return;
    // The position of an id in typeIds is also the row in kPeTypeWords, so the two must keep the
    // same order.
    const int32_t index = NAMEID_indexOf(typeIds, 37, NAMEHASH_fromString(word));
    if (index < 0) return;
    PE_OPERATION* op = PE_addOperation(emitter, kPeTypeWords[index].type);
    if (op == nullptr) return;
    // Creation comes first because it writes the defaults; run the other way round, they would
    // overwrite the values from the line.
    peReadKeys(tokens, emitter, op);
    float value = 0.0f;
    if (peNumber(tokens, "ENABLED:", &value)) {
        // Creation sets PE_OP_ENABLED, so the key matters mostly for turning an operation off. As
        // with the render state switches, bit 0 of the whole part decides.
        if ((peTruncate(value) & 1) != 0) {
            op->flags |= PE_OP_ENABLED;
        } else {
            op->flags &= ~PE_OP_ENABLED;
        }
    }
    // Also on from creation, so only 0 has an effect; PE_opStep then returns a full step of 1 for
    // this operation.
    if (peNumber(tokens, "FRAMECOMP:", &value) && value == 0.0f) op->flags &= ~PE_OP_FRAMECOMP;
}

PE_SYSTEM* PE_parseSystemText(const char* text, size_t size, uint32_t fileNameId, const char* label) {
    if (text == nullptr || size == 0 || PE_getState() == nullptr) return nullptr;
    // The text is changed in place below, so it is copied and the caller's buffer stays as it was.
    // The extra byte holds the terminator.
    auto* copy = static_cast<char*>(MEM_allocThreadPool(size + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, size);
    copy[size] = '\0';
    // Upper-cased, and commas made colons so that they never split a token.
    for (size_t i = 0; i < size; ++i) copy[i] = copy[i] == ',' ? ':' : PLATFORM_toUpperAscii(copy[i]);
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    // Tokens are upper case by now while these names are lower case, so the match depends on the
    // name hash treating both alike.
    static constexpr uint32_t kGroup = NAMEID("group"), kNewSystem = NAMEID("newsystem"),
                              kSelfDestruct = NAMEID("selfdestruct"), kDuplicate = NAMEID("duplicatesystem"),
                              kAddPop = NAMEID("addpop");
    PeParse state{fileNameId, label != nullptr ? label : "(text)", 0, nullptr, nullptr};
    // Has to be read before the first line runs; taken later, it could be a system of this text,
    // which a refusal would then leave in place.
    PE_SYSTEM* const before = PE_getState()->systems;
    bool refused = false;
    const char* p = copy;
    const char* end = copy + size;
    while (p < end && !refused) {
        // Counted before empty lines are skipped, so messages give the line number of the source
        // text, starting at 1.
        ++state.line;
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
        INIFILE_tokenizeLine(p, lineEnd, tokens);
        // Steps over the newline. A last line without one puts p at the end of the text, which
        // ends the loop.
        p = lineEnd < end ? lineEnd + 1 : end;
        if (tokens->count == 0) continue;
        const uint32_t command = NAMEHASH_fromString(tokens->tokens[0]);
        // A line with an unknown first token, such as a remark, is passed over without a limit
        // check, so a large number in it does not refuse the text.
        const bool known = command == kGroup || command == kNewSystem || command == kSelfDestruct ||
                           command == kDuplicate || command == kAddPop;
        if (known && !peWithinLimits(&state, tokens)) {
            refused = true;
        } else if (command == kGroup) {
            peGroup(&state, tokens);
        } else if (command == kNewSystem) {
            peNewSystem(&state, tokens);
        } else if (command == kSelfDestruct) {
            peSelfDestruct(&state, tokens);
        } else if (command == kDuplicate) {
            peDuplicate(&state, tokens);
        } else if (command == kAddPop) {
            if (state.emitter != nullptr) PE_parseOperation(tokens, state.emitter);
        }
    }
    // Freed before the outcome is looked at, so a refused text and an accepted one release the
    // same two blocks.
    INIFILE_freeTokens(tokens);
    MEM_freeMemory(copy);
    if (refused) {
        // Nothing of a refused file stays: the systems it made so far are the ones in front of
        // those that were there before.
        while (PE_getState()->systems != before && PE_getState()->systems != nullptr)
            PE_destroySystem(PE_getState()->systems);
        return nullptr;
    }
    // The system of the last group line that made one, or null if there was none. A text with
    // several groups makes several systems, but only this one is returned.
    return state.system;
}

PE_SYSTEM* PE_parseSystemFile(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    size_t size = 0;
    auto* text = static_cast<char*>(FILE_load(fileName, 0, &size, 1));
    if (text == nullptr) return nullptr;
    // The parser works on its own copy, so the loaded text can be freed right after the call. The
    // file name serves twice, as the source of the id stored with the systems and as the label in
    // messages.
    PE_SYSTEM* system = PE_parseSystemText(text, size, PE_fileNameId(fileName), fileName);
    MEM_freeMemory(text);
    return system;
}
