// GrowableArray: the growable array of 32-bit values that carries every collider result (touched
// triangles, touched leaves, ray hit records). Colliders empty and reuse these arrays from query
// to query, so a steady stream of queries allocates nothing after warm-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct GrowableArray {
    uint32_t capacity = 0;     // values the buffer holds
    uint32_t count = 0;        // values in use (never above capacity)
    uint32_t* data = nullptr;  // owned; none while nothing was ever allocated
    float growth = 2.0f;       // capacity factor of each growth

    GrowableArray() = default;
    // growth = g, then setSize(size).
    GrowableArray(uint32_t size, float g);
    // Holds a copy of the other's values (count = capacity = other's count), growth 2.0.
    GrowableArray(const GrowableArray& other);
    // Copies the other's values (count = capacity = other's count); the growth factor stays.
    GrowableArray& operator=(const GrowableArray& other);
    ~GrowableArray();

    // Frees the buffer and zeroes capacity and count; for n > 0 allocates room for n values.
    // Returns whether a buffer is held.
    bool setSize(uint32_t n);
    // Frees the buffer; capacity = count = 0.
    void empty();
    // count = 0, buffer kept.
    void reset() {
        if (count != 0) count = 0;
    }
    // capacity = count, the values moved into a buffer of exactly that size (an empty array gives
    // its buffer back). Returns whether a new buffer was made.
    bool shrinkToFit();

    // The element before (previous) or after (next) the first element equal to value, written
    // over value. At the first (last) element, wrap gives the last (first) element, otherwise the
    // value stays. A value not in the array stays as it is.
    void previous(uint32_t& value, bool wrap) const;
    void next(uint32_t& value, bool wrap) const;
    // True when an element equals value; position (optional) receives the first such index.
    bool contains(uint32_t value, uint32_t* position = nullptr) const;
    // Removes the first element equal to value keeping the order of the rest; false when absent.
    bool deleteInOrder(uint32_t value);
    // Removes the first element equal to value by moving the last element into its place.
    bool deleteFast(uint32_t value);
    // capacity x 4 + 16.
    size_t usedBytes() const { return size_t(capacity) * 4 + 16; }
};

// Makes room for `needed` more values: the capacity grows by the growth factor (to 2 from 0), at
// least to count + needed. False, with the array unchanged, when memory is refused or the count
// would overflow.
bool AABBTREE_containerResize(GrowableArray& array, uint32_t needed);
// Appends a value, growing first when full. False (value dropped, array unchanged) when the array
// cannot grow.
bool AABBTREE_containerPush(GrowableArray& array, uint32_t value);
// Appends four values (a ray hit record); all four or, when the array cannot grow, none.
bool AABBTREE_containerPushFour(GrowableArray& array, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// Appends n values in one block, growing once to count + n when needed.
bool AABBTREE_containerAppend(GrowableArray& array, const uint32_t* values, uint32_t n);
