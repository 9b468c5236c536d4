#include "colltree/support/alloc.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/last_error.h"
#include "platform/kernel/memory.h"

namespace {

// Arrays of many megabytes take another path than small ones (large pages where the host has them):
// both must hand out whole, writable, suitably aligned blocks, count under the refusal hook, and be
// released by the matching call without disturbing the caller's last error.
TEST(ColltreeAlloc, LargeAndSmallArraysAreWholeAlignedAndReleased) {
    const size_t sizes[] = {1, 4096, (size_t(4) << 20) - 1, size_t(4) << 20, (size_t(9) << 20) + 12345};
    for (size_t size : sizes) {
        SetLastError(1234);
        auto* plain = static_cast<unsigned char*>(COLLTREE_alloc(size));
        auto* lines = static_cast<unsigned char*>(COLLTREE_allocLines(size));
        ASSERT_NE(plain, nullptr) << size;
        ASSERT_NE(lines, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % alignof(std::max_align_t), 0u) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(lines) % 64, 0u) << size;
        std::memset(plain, 0xA5, size);
        std::memset(lines, 0x5A, size);
        EXPECT_EQ(plain[size - 1], 0xA5) << size;
        EXPECT_EQ(lines[0], 0x5A) << size;
        COLLTREE_free(plain);
        COLLTREE_freeLines(lines);
        EXPECT_EQ(GetLastError(), 1234u) << size;
    }
}

TEST(ColltreeAlloc, LargeArraysAreRefusedUnderTheHook) {
    const size_t large = size_t(8) << 20;
    COLLTREE_refuseAllocationsAfter(1);
    void* first = COLLTREE_allocLines(large);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(COLLTREE_alloc(large), nullptr);
    EXPECT_EQ(COLLTREE_allocLines(large), nullptr);
    COLLTREE_refuseAllocationsAfter(-1);
    COLLTREE_freeLines(first);
    void* again = COLLTREE_alloc(large);
    EXPECT_NE(again, nullptr);
    COLLTREE_free(again);
}

}  // namespace
