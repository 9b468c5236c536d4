// A named pool laid over memory of its own (from the C heap, so never inside
// another pool), destroyed when the test is done with it.
#pragma once

#include "base/memory/memory_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>

class TestPool {
public:
    TestPool(const char* name, size_t size, uint32_t flags = 0) : m_name(name), m_size(size) {
        m_area = std::aligned_alloc(64, (size + 63) / 64 * 64);
        m_pool = MEM_createPool(name, m_area, size, flags);
    }
    ~TestPool() {
        MEM_destroyPool(m_name);
        std::free(m_area);
    }
    TestPool(const TestPool&) = delete;
    TestPool& operator=(const TestPool&) = delete;

    MEM_POOL* pool() const { return m_pool; }
    const char* name() const { return m_name; }
    void* area() const { return m_area; }
    size_t size() const { return m_size; }

    MEM_POOL_STATS stats() const {
        MEM_POOL_STATS s{};
        EXPECT_EQ(MEM_getPoolStats(m_name, &s), 1);
        return s;
    }

    // Every block back in the free list as one block, nothing in use.
    void expectEmpty() const {
        const MEM_POOL_STATS s = stats();
        EXPECT_EQ(s.allocations, 0u);
        EXPECT_EQ(s.requested, 0u);
        EXPECT_EQ(s.blockBytes, 0u);
        EXPECT_EQ(s.freeBlocks, 0);
        EXPECT_EQ(MEM_countBlocks(m_pool), 1u);
        EXPECT_EQ(MEM_countFreeListBlocks(m_pool), 1u);
    }

private:
    const char* m_name;
    size_t m_size;
    void* m_area = nullptr;
    MEM_POOL* m_pool = nullptr;
};
