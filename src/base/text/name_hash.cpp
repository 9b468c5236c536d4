/*
 * Runs the header's lookup2 hash over run-time strings, and searches or orders the resulting ids.
 * The hash functions differ in how much of the text they take in, whether letters are folded and
 * what a null text gives; the folding ones first measure the text with boundedLength.
 */
#include "base/text/name_hash.h"

#include <algorithm>
#include <cstring>

namespace {

size_t boundedLength(const char* text, size_t limit) {
    if (text == nullptr) {
        return 0;
    }
    return strnlen(text, limit);
}

}  // namespace

uint32_t NAMETABLE_hashString(const char* key, uint32_t length, uint32_t initial, uint32_t flags) {
    if ((flags & NAMEHASH_NO_CASE) == 0) {
        return name_hash_detail::lookup2(key, key != nullptr ? length : 0, initial, false);
    }
    // Folding happens byte by byte as the hash reads them, so no copy (and no
    // shared buffer) is needed; the hash never reads past the key's terminator.
    const size_t limit = std::min(size_t{NAMEHASH_NO_CASE_MAX_LENGTH}, size_t{length});
    // A folded key longer than 254 characters can hash differently here than in STRING_hashNoCase,
    // which takes in 255.
    return name_hash_detail::lookup2(key, boundedLength(key, limit), initial, true);
}

uint32_t STRING_hashNoCase(uint32_t n, const char* text) {
    const uint32_t limit = (n == 0 || n > NAMEID_MAX_LENGTH) ? NAMEID_MAX_LENGTH : n;
    return name_hash_detail::lookup2(text, boundedLength(text, limit), 0, true);
}

uint32_t NAMEHASH_fromString(const char* text) {
    return text == nullptr ? 0 : STRING_hashNoCase(0, text);
}

uint32_t STRING_hash(const char* text) {
    return name_hash_detail::lookup2(text, text != nullptr ? std::strlen(text) : 0, 0, false);
}

int32_t NAMEID_indexOf(const uint32_t* values, int32_t n, uint32_t value) {
    for (int32_t i = 0; i < n; ++i) {
        if (values[i] == value) {
            return i;
        }
    }
    return -1;
}

int NAMEID_compare(const void* a, const void* b) {
    uint32_t x = 0;
    uint32_t y = 0;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Compared and not subtracted: 0xFFFFFFFF - 1 would turn negative as an int and sort the
    // larger key first.
    return x > y ? 1 : (x < y ? -1 : 0);
}
