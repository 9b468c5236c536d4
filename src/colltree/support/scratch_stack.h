// A work stack for the library's tree walks. Trees can be as deep as they have primitives
// (a split may cut off one primitive at a time), so walks keep their pending nodes here rather
// than on the call stack. The first entries live inside the object; more come from the
// library's allocator, and a refused allocation makes push return false.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "colltree/support/alloc.h"

template <typename T, size_t InlineCount = 64>
class ScratchStack {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ScratchStack() = default;
    ScratchStack(const ScratchStack&) = delete;
    ScratchStack& operator=(const ScratchStack&) = delete;
    ~ScratchStack() {
        if (data_ != inline_) COLLTREE_free(data_);
    }

    bool push(const T& value) {
        if (count_ == capacity_ && !grow()) return false;
        data_[count_++] = value;
        return true;
    }
    bool pop(T& value) {
        if (count_ == 0) return false;
        value = data_[--count_];
        return true;
    }
    bool empty() const { return count_ == 0; }

private:
    // Out of line, so that the common push stays small enough to inline into the walks.
    [[gnu::noinline]] bool grow() {
        const size_t capacity = capacity_ * 2;
        T* data = COLLTREE_allocArray<T>(capacity);
        if (!data) return false;
        std::memcpy(static_cast<void*>(data), data_, count_ * sizeof(T));
        if (data_ != inline_) COLLTREE_free(data_);
        data_ = data;
        capacity_ = capacity;
        return true;
    }

    T inline_[InlineCount];
    T* data_ = inline_;
    size_t count_ = 0;
    size_t capacity_ = InlineCount;
};
