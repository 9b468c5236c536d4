/*
 * Turns stream layouts into Direct3D 9 vertex element lists in a caller's buffer. One path walks
 * stream descriptions and translates each element's kind and size code; the pass builder is that
 * same path with no blend weights. The other path picks ready elements from a table and rebases
 * their offsets. Both finish in one helper that appends the optional blend pair and the end marker
 * and counts the build, so a list given up on earlier is never counted.
 */
#include "lm/objects/lm_vdecl.h"

#include <atomic>

namespace {

// Atomic, so builds finishing on different threads lose no increment.
std::atomic<uint32_t> g_declarationBuilds{0};

// Lies outside the Direct3D declaration types, so it can mean "no translation" without hiding a
// real type.
constexpr uint8_t kNoDeclType = 0xFF;

// Direct3D usage and usage index of each element kind; kinds 4 and 5 are colours.
struct KindUsage {
    uint8_t usage;
    uint8_t index;
    // Lets size code 7 be read as a packed colour; for other usages that code has no type.
    bool colour;
    bool known;
};

// Kinds 6 to 9 become texture coordinate sets 0 to 3, so kind 8 gives TEXCOORD with index 2. An
// unlisted kind comes back with known false, and its zero usage must not be used.
KindUsage usageOfKind(uint32_t kind) {
    switch (kind) {
        case 0: return {D3DDECLUSAGE_POSITION, 0, false, true};
        case 1: return {D3DDECLUSAGE_NORMAL, 0, false, true};
        case 4: return {D3DDECLUSAGE_COLOR, 0, true, true};
        case 5: return {D3DDECLUSAGE_COLOR, 1, true, true};
        case 6:
        case 7:
        case 8:
        case 9: return {D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(kind - 6), false, true};
        default: return {0, 0, false, false};
    }
}

uint8_t typeOfSizeCode(uint32_t sizeCode, bool colour) {
    switch (sizeCode) {
        case 0: return D3DDECLTYPE_FLOAT1;
        case 1: return D3DDECLTYPE_FLOAT2;
        case 2: return D3DDECLTYPE_FLOAT3;
        case 3: return D3DDECLTYPE_FLOAT4;
        case 7: return colour ? static_cast<uint8_t>(D3DDECLTYPE_D3DCOLOR) : kNoDeclType;
        default: return kNoDeclType;
    }
}

// Covers each type the size codes can yield, so offsets in the skin builder advance by at least 4.
uint16_t declTypeBytes(uint8_t type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1: return 4;
        case D3DDECLTYPE_FLOAT2: return 8;
        case D3DDECLTYPE_FLOAT3: return 12;
        case D3DDECLTYPE_FLOAT4: return 16;
        case D3DDECLTYPE_D3DCOLOR: return 4;
        default: return 0;
    }
}

// Relies on FLOAT1 to FLOAT4 being consecutive values. The count must be 1 to 4: zero would wrap
// round, which is why the caller tests for it first.
uint8_t floatType(uint32_t count) {
    return static_cast<uint8_t>(D3DDECLTYPE_FLOAT1 + (count - 1));
}

// Blend weights and indices of FLOAT(count) in their own stream, then the end marker.
uint32_t finishWithBlend(D3DVERTEXELEMENT9* out, uint32_t at, uint32_t capacity, uint32_t stream, uint32_t count) {
    if (count > 4) return 0;
    if (count != 0) {
        // Weights, indices and the end marker need three free entries. The subtraction cannot
        // wrap, because both builders keep the position at or below the capacity.
        if (capacity - at < 3) return 0;
        out[at++] = {static_cast<WORD>(stream), 0, floatType(count), D3DDECLMETHOD_DEFAULT,
                     D3DDECLUSAGE_BLENDWEIGHT,  0};
        // The indices directly follow the weights: with a count of 3, the weights fill bytes 0 to
        // 11 and the indices start at 12.
        out[at++] = {static_cast<WORD>(stream), static_cast<WORD>(4 * count), floatType(count),
                     D3DDECLMETHOD_DEFAULT,     D3DDECLUSAGE_BLENDINDICES,    0};
    } else if (capacity - at < 1) {
        return 0;
    }
    out[at++] = D3DDECL_END();
    ++g_declarationBuilds;
    return at;
}

}  // namespace

uint32_t LMVDECL_sizeCodeBytes(uint32_t sizeCode) {
    static constexpr uint8_t kBytes[13] = {4, 8, 12, 16, 1, 2, 3, 4, 2, 2, 4, 6, 8};
    return sizeCode < 13 ? kBytes[sizeCode] : 0;
}

uint32_t LMVDECL_buildSkin(const LM_StreamDesc* streams, uint32_t streamCount, uint32_t weights, D3DVERTEXELEMENT9* out,
                           uint32_t capacity) {
    uint32_t at = 0;
    // Kinds and size codes outside the tables keep the usage or type of the element before them.
    KindUsage usage{D3DDECLUSAGE_POSITION, 0, false, true};
    // Declared outside both loops, so the fallback also carries over from one stream to the next;
    // an untranslatable first element becomes a FLOAT3 position.
    uint8_t type = D3DDECLTYPE_FLOAT3;
    for (uint32_t s = 0; s < streamCount; ++s) {
        uint16_t offset = 0;
        for (uint32_t e = 0; e < streams[s].elementCount; ++e) {
            if (at >= capacity) return 0;
            const LM_StreamElement& element = streams[s].elements[e];
            const KindUsage kind = usageOfKind(element.words[0]);
            if (kind.known) usage = kind;
            // Tests the usage in force rather than the looked-up kind, so an unknown kind after a
            // colour still accepts size code 7.
            const uint8_t sizeType = typeOfSizeCode(element.words[1], usage.colour);
            if (sizeType != kNoDeclType) type = sizeType;
            out[at++] = {static_cast<WORD>(s), offset, type, D3DDECLMETHOD_DEFAULT, usage.usage, usage.index};
            // Advances by the type actually written: FLOAT3, D3DCOLOR and FLOAT2 land at 0, 12 and
            // 16.
            offset = static_cast<uint16_t>(offset + declTypeBytes(type));
        }
    }
    // The data streams are 0 to streamCount - 1, so streamCount itself is the free number for the
    // blend stream.
    return finishWithBlend(out, at, capacity, streamCount, weights);
}

uint32_t LMVDECL_buildPass(const LM_PASS* pass, D3DVERTEXELEMENT9* out, uint32_t capacity) {
    return LMVDECL_buildSkin(pass->streams, pass->streamCount, 0, out, capacity);
}

uint32_t LMVDECL_buildProjRcvr(const D3DVERTEXELEMENT9* table, uint32_t tableSize, const LMVDECL_StreamMap* streams,
                               uint32_t streamCount, uint32_t kind, D3DVERTEXELEMENT9* out, uint32_t capacity) {
    uint32_t at = 0;
    for (uint32_t s = 0; s < streamCount; ++s) {
        // An empty list has no first index to read. Its stream number stays reserved, so later
        // streams keep their places.
        if (streams[s].count == 0) continue;
        if (streams[s].indices[0] >= tableSize) return 0;
        // Taken from the first listed entry even if that entry is skipped below. Table offsets 12
        // and 24 become 0 and 12; the first entry must have the lowest offset, as the result is
        // unsigned.
        const WORD base = table[streams[s].indices[0]].Offset;
        for (uint32_t i = 0; i < streams[s].count; ++i) {
            const uint8_t index = streams[s].indices[i];
            if (index >= tableSize) return 0;
            const D3DVERTEXELEMENT9& entry = table[index];
            if (entry.Type >= 255) continue;
            if (at >= capacity) return 0;
            out[at] = entry;
            out[at].Stream = static_cast<WORD>(s);
            out[at].Offset = static_cast<WORD>(entry.Offset - base);
            ++at;
        }
    }
    return finishWithBlend(out, at, capacity, streamCount, kind);
}

uint32_t LMVDECL_getBuildCount() {
    return g_declarationBuilds.load();
}
