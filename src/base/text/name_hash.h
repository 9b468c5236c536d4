// Name ids and the string hash under them.
//
// Everything named in the program is found by a 32-bit name id: the hash of the
// name with its letters folded to lower case, so any spelling of a name gives the
// same id. The hash is Bob Jenkins' lookup2 with one twist kept for the ids the
// data already holds: every byte is read as a signed 8-bit value, so bytes above
// 0x7F add negative amounts.
//
// NAMEID("control.ini") gives the same id at compile time, for tables of known
// names, static_assert and switch cases.
#pragma once

#include "platform/ascii_case.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The longest prefix of a name that takes part in its id.
constexpr uint32_t NAMEID_MAX_LENGTH = 255;

// NAMETABLE_hashString flag: fold letters to lower case before hashing.
constexpr uint32_t NAMEHASH_NO_CASE = 1;
// The longest prefix of a key that the case-folding form of NAMETABLE_hashString reads.
constexpr uint32_t NAMEHASH_NO_CASE_MAX_LENGTH = 254;

namespace name_hash_detail {

// A key byte as the hash adds it: sign-extended from 8 bits.
constexpr uint32_t signedByte(char c, bool fold) {
    const char b = fold ? PLATFORM_toLowerAscii(c) : c;
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(b)));
}

constexpr void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
}

constexpr uint32_t word(const char* k, bool fold) {
    return signedByte(k[0], fold) + (signedByte(k[1], fold) << 8) + (signedByte(k[2], fold) << 16) +
           (signedByte(k[3], fold) << 24);
}

// lookup2 over length bytes of key, optionally folding letters to lower case on the way.
constexpr uint32_t lookup2(const char* key, size_t length, uint32_t initial, bool fold) {
    uint32_t a = 0x9E3779B9u;
    uint32_t b = 0x9E3779B9u;
    uint32_t c = initial;
    size_t remaining = length;
    const char* k = key;
    while (remaining >= 12) {
        a += word(k, fold);
        b += word(k + 4, fold);
        c += word(k + 8, fold);
        mix(a, b, c);
        k += 12;
        remaining -= 12;
    }
    c += static_cast<uint32_t>(length);
    // The tail's byte 8 goes one byte up in c: the low byte of c holds the length.
    switch (remaining) {
        case 11: c += signedByte(k[10], fold) << 24; [[fallthrough]];
        case 10: c += signedByte(k[9], fold) << 16; [[fallthrough]];
        case 9: c += signedByte(k[8], fold) << 8; [[fallthrough]];
        case 8: b += signedByte(k[7], fold) << 24; [[fallthrough]];
        case 7: b += signedByte(k[6], fold) << 16; [[fallthrough]];
        case 6: b += signedByte(k[5], fold) << 8; [[fallthrough]];
        case 5: b += signedByte(k[4], fold); [[fallthrough]];
        case 4: a += signedByte(k[3], fold) << 24; [[fallthrough]];
        case 3: a += signedByte(k[2], fold) << 16; [[fallthrough]];
        case 2: a += signedByte(k[1], fold) << 8; [[fallthrough]];
        case 1: a += signedByte(k[0], fold); [[fallthrough]];
        default: break;
    }
    mix(a, b, c);
    return c;
}

}  // namespace name_hash_detail

// The name id of a name known at compile time; equals STRING_hashNoCase(0, name).
// A name ends at its first NUL and only its first 255 characters count.
constexpr uint32_t NAMEID(std::string_view name) {
    size_t length = 0;
    while (length < name.size() && length < NAMEID_MAX_LENGTH && name[length] != '\0') {
        ++length;
    }
    return name_hash_detail::lookup2(name.data(), length, 0, true);
}

// The hash of length bytes of key, starting from initial. With NAMEHASH_NO_CASE the
// letters are folded to lower case and the key is read up to its first NUL, at most
// 254 characters (the hash covers no more than that). Safe to call from any thread.
uint32_t NAMETABLE_hashString(const char* key, uint32_t length, uint32_t initial, uint32_t flags);

// The name id of the first n characters of text (the whole text, up to 255
// characters, when n is 0; n above 255 counts as 255). A null text hashes as "".
uint32_t STRING_hashNoCase(uint32_t n, const char* text);

// The name id of a whole text, STRING_hashNoCase(0, text); 0 for a null text.
uint32_t NAMEHASH_fromString(const char* text);

// The hash of the whole text with its case kept.
uint32_t STRING_hash(const char* text);

// The index of value among the n words of values, or -1 (also for n < 1).
int32_t NAMEID_indexOf(const uint32_t* values, int32_t n, uint32_t value);

// Orders two 32-bit keys as unsigned numbers: 1, -1 or 0. Takes pointers to the
// keys, so it sorts tables of name ids with qsort.
int NAMEID_compare(const void* a, const void* b);
