/*
 * Manages a heap buffer of 32-bit values with separate capacity and count. Growing and shrinking
 * go through one helper that allocates the new buffer before freeing the old, so a refused
 * allocation leaves the values in place. Setting a size and copying free the old buffer first
 * instead. The append functions report a refused growth by returning false.
 */
#include "colltree/support/growable_array.h"

#include <cstring>

#include "colltree/support/alloc.h"

namespace {

// Moves the values into a new buffer of the given capacity (at least the count).
bool regrow(GrowableArray& array, uint32_t capacity) {
    uint32_t* buffer = COLLTREE_allocArray<uint32_t>(capacity);
    if (!buffer) return false;
    if (array.count) std::memcpy(buffer, array.data, sizeof(uint32_t) * array.count);
    COLLTREE_free(array.data);
    array.data = buffer;
    array.capacity = capacity;
    return true;
}

}  // namespace

GrowableArray::GrowableArray(uint32_t size, float g) : growth(g) {
    setSize(size);
}

// If memory is refused the copy is simply empty, which shows only in its count.
GrowableArray::GrowableArray(const GrowableArray& other) {
    if (setSize(other.count)) {
        std::memcpy(data, other.data, sizeof(uint32_t) * other.count);
        count = capacity;
    }
}

GrowableArray& GrowableArray::operator=(const GrowableArray& other) {
    // Without this test setSize would free the source before it is copied.
    if (this == &other) return *this;
    // setSize drops the old values first, so a refused allocation leaves this array empty.
    if (setSize(other.count)) {
        std::memcpy(data, other.data, sizeof(uint32_t) * other.count);
        count = capacity;
    }
    return *this;
}

GrowableArray::~GrowableArray() {
    COLLTREE_free(data);
}

// n = 0 also returns false, so false need not mean that memory was refused.
bool GrowableArray::setSize(uint32_t n) {
    empty();
    if (n == 0) return false;
    data = COLLTREE_allocArray<uint32_t>(n);
    if (data) capacity = n;
    return data != nullptr;
}

void GrowableArray::empty() {
    COLLTREE_free(data);
    data = nullptr;
    capacity = 0;
    count = 0;
}

bool GrowableArray::shrinkToFit() {
    if (count == capacity) return false;
    if (count == 0) {
        empty();
        return false;
    }
    return regrow(*this, count);  // when refused, the larger buffer keeps serving
}

// With {5, 7, 9}, 7 becomes 5, while 5 becomes 9 with wrap and stays 5 without.
void GrowableArray::previous(uint32_t& value, bool wrap) const {
    uint32_t i = 0;
    if (!contains(value, &i)) return;
    if (i > 0)
        value = data[i - 1];
    else if (wrap)
        value = data[count - 1];
}

void GrowableArray::next(uint32_t& value, bool wrap) const {
    uint32_t i = 0;
    if (!contains(value, &i)) return;
    if (i + 1 < count)
        value = data[i + 1];
    else if (wrap)
        value = data[0];
}

bool GrowableArray::contains(uint32_t value, uint32_t* position) const {
    for (uint32_t i = 0; i < count; ++i) {
        if (data[i] == value) {
            if (position) *position = i;
            return true;
        }
    }
    return false;
}

bool GrowableArray::deleteInOrder(uint32_t value) {
    uint32_t i = 0;
    if (!contains(value, &i)) return false;
    // The ranges overlap, hence memmove. Removing 2 from {1, 2, 3, 4} shifts two values down by
    // one.
    std::memmove(data + i, data + i + 1, sizeof(uint32_t) * (count - i - 1));
    --count;
    return true;
}

bool GrowableArray::deleteFast(uint32_t value) {
    uint32_t i = 0;
    if (!contains(value, &i)) return false;
    // Removing 1 from {1, 2, 3, 4} gives {4, 2, 3}. If the match is the last element, it is copied
    // onto itself.
    data[i] = data[--count];
    return true;
}

bool AABBTREE_containerResize(GrowableArray& array, uint32_t needed) {
    // Summed in 64 bits so that a total above the 32-bit range is seen instead of wrapping.
    const uint64_t least = uint64_t(array.count) + needed;
    if (least > UINT32_MAX) return false;
    uint64_t capacity = 2;
    if (array.capacity != 0) {
        // Truncated like an unsigned conversion; a growth factor that is not a positive number
        // (or overflows) simply leaves the least capacity.
        const double grown = double(array.capacity) * double(array.growth);
        capacity = grown >= 0.0 && grown < 4294967296.0 ? uint64_t(grown) : 0;
    }
    // Even a growth factor of 1 makes progress: a full array of 8 that needs 1 more gets capacity
    // 9.
    if (capacity < least) capacity = least;
    return regrow(array, uint32_t(capacity));
}

bool AABBTREE_containerPush(GrowableArray& array, uint32_t value) {
    if (array.count == array.capacity && !AABBTREE_containerResize(array, 1)) return false;
    array.data[array.count++] = value;
    return true;
}

bool AABBTREE_containerPushFour(GrowableArray& array, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Room for the whole record first, so that a refused growth never leaves half a record.
    const uint32_t room = array.capacity - array.count;
    if (room < 4 && !AABBTREE_containerResize(array, 4)) return false;
    uint32_t* out = array.data + array.count;
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
    array.count += 4;
    return true;
}

// Bypasses the growth factor, so repeated small appends to a full array reallocate each time. The
// values must not lie in the array's own buffer, because growing frees that buffer before they are
// copied.
bool AABBTREE_containerAppend(GrowableArray& array, const uint32_t* values, uint32_t n) {
    if (n == 0) return true;
    const uint64_t wanted = uint64_t(array.count) + n;
    // Grown exactly to count + n, as one block.
    if (wanted > array.capacity && (wanted > UINT32_MAX || !regrow(array, uint32_t(wanted)))) return false;
    std::memcpy(array.data + array.count, values, sizeof(uint32_t) * n);
    array.count += n;
    return true;
}
