/*
 * Exercises the Windows virtual memory calls on the host: reserve, commit, protect, decommit,
 * release and query. A typical test makes a region with VirtualAlloc, changes some of its pages,
 * reads their state back through query() and releases the region at its end. Refusals are checked
 * by the returned value together with GetLastError(). Sizes are multiples of the host's page size,
 * because state and protection change by whole pages. In address sanitizer builds a further test
 * covers the range check for heap blocks; faults that must end the program run in death tests,
 * away from the test process itself.
 */
#include "platform/kernel/memory.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/sanitizer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Asked of the host at start-up, since page sizes differ between machines: 4 KiB on many, 16 or 64
// KiB on others.
const SIZE_T kPage = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));

// VirtualQuery returns the number of bytes it filled in, so the full size means success. A failure
// is recorded without stopping the test, and info starts zeroed so that a call that wrote nothing
// does not hand back garbage.
MEMORY_BASIC_INFORMATION query(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    EXPECT_EQ(VirtualQuery(address, &info, sizeof(info)), sizeof(info));
    return info;
}

// Offsets count bytes; the cast is needed because standard C++ has no arithmetic on void*.
char* at(void* base, SIZE_T offset) {
    return static_cast<char*>(base) + offset;
}

TEST(VirtualMemory, ReservedRegionsAreCommittedPageByPageAndReadAsZero) {
    void* base = VirtualAlloc(nullptr, 4 * kPage, MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(base, nullptr);
    // A region starts on a multiple of 64 KiB, the granularity GetSystemInfo() reports below, even
    // where pages are smaller.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 0x10000, 0u);
    // Byte 5 lies inside the first page. The query rounds down to the page start, which is why
    // BaseAddress comes back as base.
    MEMORY_BASIC_INFORMATION info = query(at(base, 5));
    EXPECT_EQ(info.BaseAddress, base);
    EXPECT_EQ(info.AllocationBase, base);
    EXPECT_EQ(info.State, MEM_RESERVE);
    EXPECT_EQ(info.RegionSize, 4 * kPage);
    EXPECT_EQ(info.AllocationProtect, PAGE_READWRITE);
    EXPECT_EQ(info.Type, MEM_PRIVATE);

    // Commit the middle two pages through an address inside the first of them.
    EXPECT_EQ(VirtualAlloc(at(base, kPage + 100), kPage, MEM_COMMIT, PAGE_READWRITE), at(base, kPage));
    info = query(at(base, kPage));
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_READWRITE);
    // The commit ran from kPage + 100 to 2 * kPage + 100. It touched pages 1 and 2, so both were
    // committed whole although only one page's worth of bytes was asked for; page 3 stays
    // reserved.
    EXPECT_EQ(info.RegionSize, 2 * kPage);
    EXPECT_EQ(query(at(base, 3 * kPage)).State, MEM_RESERVE);
    for (SIZE_T i = kPage; i < 3 * kPage; i += 512) EXPECT_EQ(*at(base, i), 0);
    // The fill has to come before the decommit: on pages that were still zero, reading 0 after the
    // second commit would prove nothing.
    std::memset(at(base, kPage), 0x5A, 2 * kPage);

    // Decommitted pages are reserved again and come back zeroed.
    EXPECT_TRUE(VirtualFree(at(base, 2 * kPage), kPage, MEM_DECOMMIT));
    EXPECT_EQ(query(at(base, 2 * kPage)).State, MEM_RESERVE);
    EXPECT_EQ(VirtualAlloc(at(base, 2 * kPage), kPage, MEM_COMMIT, PAGE_READWRITE), at(base, 2 * kPage));
    EXPECT_EQ(*at(base, 2 * kPage), 0);
    // The neighbouring page keeps its bytes, so the decommit stopped at the page boundary.
    EXPECT_EQ(*at(base, kPage), 0x5A);

    // MEM_RELEASE gives back whole regions: the size must be 0 and the address the region's start.
    // A size is refused as a bad parameter, an address inside the region as a bad address.
    EXPECT_FALSE(VirtualFree(base, kPage, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(VirtualFree(at(base, kPage), 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    // The first release ended the region, so the same call now has nothing to release.
    EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemory, CommitWithoutAnAddressGivesFreshReadWritePages) {
    // The memory pools' allocator hook asks for its heap this way.
    const SIZE_T size = 1 << 20;
    // A null address with MEM_COMMIT alone reserves and commits in one step; with a given address
    // the same flag needs an existing region.
    char* heap = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap[0], 0);
    EXPECT_EQ(heap[size - 1], 0);
    // Touching the last byte shows that the pages are writable up to the full size.
    heap[size - 1] = 1;
    MEMORY_BASIC_INFORMATION info = query(heap);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.RegionSize, size);
    EXPECT_TRUE(VirtualFree(heap, 0, MEM_RELEASE));
}

TEST(VirtualMemory, ProtectionChangesAreReportedAndEnforced) {
    char* base = static_cast<char*>(VirtualAlloc(nullptr, 3 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    // Written while the page is still writable, so that the read under PAGE_READONLY has a value
    // to find.
    base[kPage] = 'x';
    DWORD old = 0;
    // The range starts 10 bytes into page 1 and ends at (kPage + 10) + (kPage - 10) = 2 * kPage,
    // so page 1 changes and page 2 does not.
    ASSERT_TRUE(VirtualProtect(base + kPage + 10, kPage - 10, PAGE_READONLY, &old));
    EXPECT_EQ(old, PAGE_READWRITE);
    MEMORY_BASIC_INFORMATION info = query(base + kPage);
    EXPECT_EQ(info.Protect, PAGE_READONLY);
    // A run ends where the protection changes: page 2 is still read-write, which leaves one page.
    EXPECT_EQ(info.RegionSize, kPage);
    EXPECT_EQ(query(base).Protect, PAGE_READWRITE);
    EXPECT_EQ(base[kPage], 'x');  // still readable
    // volatile keeps the compiler from dropping the store. The statement runs in a child process,
    // so the byte here stays 'x', and the empty pattern accepts whatever the child prints.
    EXPECT_DEATH(*const_cast<volatile char*>(base + kPage) = 'y', "");

    ASSERT_TRUE(VirtualProtect(base + kPage, kPage, PAGE_READWRITE, &old));
    EXPECT_EQ(old, PAGE_READONLY);
    base[kPage] = 'y';
    EXPECT_EQ(base[kPage], 'y');
    EXPECT_EQ(query(base).RegionSize, 3 * kPage);  // one run again
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemory, BadRequestsAreRefused) {
    // Reserved and never committed: the rows below depend on that state. Protecting its pages
    // fails because nothing is committed, and a commit of two pages from base + kPage would end
    // one page past the region.
    char* base = static_cast<char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    DWORD old = 0;
    struct Case {
        const char* what;
        // A returned pointer converts to true when it is not null; the BOOL calls are compared
        // with FALSE to give the same meaning.
        std::function<bool()> call;  // true when the call succeeded
        DWORD error;
    } cases[] = {
        {"protect a reserved page", [&] { return VirtualProtect(base, kPage, PAGE_READONLY, &old) != FALSE; },
         ERROR_INVALID_ADDRESS},
        {"protect without an old-protection word",
         [&] { return VirtualProtect(base, kPage, PAGE_READONLY, nullptr) != FALSE; }, ERROR_INVALID_PARAMETER},
        {"executable pages", [] { return VirtualAlloc(nullptr, kPage, MEM_COMMIT, PAGE_EXECUTE_READWRITE); },
         ERROR_INVALID_PARAMETER},
        {"guard pages", [] { return VirtualAlloc(nullptr, kPage, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD); },
         ERROR_INVALID_PARAMETER},
        {"size 0", [] { return VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE); }, ERROR_INVALID_PARAMETER},
        {"neither reserve nor commit", [] { return VirtualAlloc(nullptr, kPage, 0, PAGE_READWRITE); },
         ERROR_INVALID_PARAMETER},
        {"commit past the region", [&] { return VirtualAlloc(base + kPage, 2 * kPage, MEM_COMMIT, PAGE_READWRITE); },
         ERROR_INVALID_ADDRESS},
        {"commit outside every region",
         [&] { return VirtualAlloc(reinterpret_cast<void*>(0x10000), kPage, MEM_COMMIT, PAGE_READWRITE); },
         ERROR_INVALID_ADDRESS},
        {"reserve over a region", [&] { return VirtualAlloc(base, kPage, MEM_RESERVE, PAGE_READWRITE); },
         ERROR_INVALID_ADDRESS},
        {"free with both kinds", [&] { return VirtualFree(base, 0, MEM_RELEASE | MEM_DECOMMIT) != FALSE; },
         ERROR_INVALID_PARAMETER},
        {"decommit outside every region",
         [&] { return VirtualFree(reinterpret_cast<void*>(0x10000), kPage, MEM_DECOMMIT) != FALSE; },
         ERROR_INVALID_ADDRESS},
    };
    for (const Case& c : cases) {
        // Clears the previous row's error, which could otherwise pass for this row's when a call
        // fails without setting one.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The region can still be released, so the refused calls did not end it.
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

// Large-page regions start on a large page and are ordinary read-write regions otherwise; what
// they cannot serve is refused before anything is mapped. A host without large pages refuses all.
TEST(VirtualMemory, LargePageRegionsStartOnALargePage) {
    const SIZE_T large = GetLargePageMinimum();
    const DWORD both = MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES;
    // Zero means that the host offers no large pages; the refusal is then the one thing left to
    // check.
    if (large == 0) {
        EXPECT_EQ(VirtualAlloc(nullptr, 2 * kPage, both, PAGE_READWRITE), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
        return;
    }
    // A power of two has a single bit set, so the AND gives 0: 0x200000 & 0x1FFFFF is 0.
    EXPECT_EQ(large & (large - 1), 0u);
    EXPECT_GT(large, kPage);

    void* base = VirtualAlloc(nullptr, 2 * large, both, PAGE_READWRITE);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % large, 0u);
    MEMORY_BASIC_INFORMATION info = query(at(base, large + 5));
    EXPECT_EQ(info.AllocationBase, base);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_READWRITE);
    // The query address lies 5 bytes into the second large page. RegionSize counts from that page
    // to the end of the run, which leaves one of the two, while AllocationBase still names the
    // start.
    EXPECT_EQ(info.RegionSize, large);
    EXPECT_EQ(*at(base, 2 * large - 1), 0);
    std::memset(base, 0x5A, 2 * large);
    EXPECT_EQ(*at(base, large), 0x5A);
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));

    struct Refused {
        const char* why;
        LPVOID address;
        SIZE_T size;
        DWORD type;
        DWORD protect;
    };
    // Each row departs from the accepted request above in one respect. The fixed address is 64
    // GiB, a multiple of the usual large page sizes, so its alignment is not what fails; uintptr_t
    // keeps the shift from overflowing an int.
    const Refused refused[] = {
        {"not a whole number of large pages", nullptr, large + kPage, both, PAGE_READWRITE},
        {"reserved only", nullptr, large, MEM_RESERVE | MEM_LARGE_PAGES, PAGE_READWRITE},
        {"committed only", nullptr, large, MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE},
        {"read-only", nullptr, large, both, PAGE_READONLY},
        {"at an address", reinterpret_cast<LPVOID>(uintptr_t(64) << 30), large, both, PAGE_READWRITE},
    };
    for (const Refused& r : refused) {
        SetLastError(0);
        EXPECT_EQ(VirtualAlloc(r.address, r.size, r.type, r.protect), nullptr) << r.why;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << r.why;
    }
}

TEST(VirtualMemory, MemoryFromElsewhereIsDescribedAndCanBeProtected) {
    // Builds that route the pools to the C heap protect pages of heap blocks.
    int onStack = 0;
    // The stack was not made by VirtualAlloc, yet it has to be described as committed read-write
    // memory.
    MEMORY_BASIC_INFORMATION info = query(&onStack);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_READWRITE);

    // Aligned to a page and four pages long, because protection works on whole pages: a block that
    // shared a page with other heap data would turn that data read-only too. Pages 1 and 2 are
    // changed, so the block's first and last page stay writable.
    char* block = static_cast<char*>(std::aligned_alloc(kPage, 4 * kPage));
    ASSERT_NE(block, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(block + kPage, 2 * kPage, PAGE_READONLY, &old));
    EXPECT_EQ(old, PAGE_READWRITE);
    EXPECT_EQ(query(block + kPage).Protect, PAGE_READONLY);
    // Read-write access must be back before free(), since the heap may write into a block it takes
    // back.
    ASSERT_TRUE(VirtualProtect(block + kPage, 2 * kPage, PAGE_READWRITE, &old));
    EXPECT_EQ(old, PAGE_READONLY);
    block[kPage] = 1;
    std::free(block);

    // Relies on the process having nothing mapped at 64 KiB.
    EXPECT_EQ(query(reinterpret_cast<void*>(0x10000)).State, MEM_FREE);
    MEMORY_BASIC_INFORMATION unused{};
    // One byte less than the structure needs is enough to make the query return 0.
    EXPECT_EQ(VirtualQuery(&onStack, &unused, sizeof(unused) - 1), 0u);
}

TEST(VirtualMemory, SystemFiguresAreSensible) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    EXPECT_EQ(system.dwPageSize, kPage);
    EXPECT_EQ(system.dwAllocationGranularity, 0x10000u);
    EXPECT_GE(system.dwNumberOfProcessors, 1u);
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    // The caller left dwLength at 0, so the call itself fills it in.
    EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_GT(status.dwTotalPhys, 0u);
    // The figures differ from machine to machine, so they are held against each other and against
    // fixed bounds.
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    EXPECT_LE(status.dwAvailVirtual, status.dwTotalVirtual);
}

#if defined(__SANITIZE_ADDRESS__)
// What the sanitizer build's uninstrumented span routines rely on: a range that runs past its
// heap block at either end, or lies in a freed block, ends the program, naming the range; one
// within a live block passes, to its last byte.
TEST(SanitizerRange, ARangeOutsideItsLiveHeapBlockEndsTheProgram) {
    std::unique_ptr<char[]> block(new char[16]);
    SANITIZER_checkRange(block.get(), 16, block.get(), 16, "the block");
    // Offset 15 with length 1 ends exactly at byte 16, the furthest a range may reach.
    SANITIZER_checkRange(block.get() + 15, 1, block.get(), 16, "the block's last byte");
    // 8 + 9 = 17, one byte past the block.
    EXPECT_DEATH(SANITIZER_checkRange(block.get() + 8, 9, block.get(), 16, "the block's tail"),
                 "the block's tail runs outside its block");
    EXPECT_DEATH(SANITIZER_checkRange(block.get() - 1, 4, block.get(), 16, "the block's head"),
                 "the block's head runs outside its block");
    // Memory this far away may belong to something else and be readable, so the poison alone could
    // miss it; the message shows that the block's bounds caught it.
    EXPECT_DEATH(SANITIZER_checkRange(block.get() + 4096, 4, block.get(), 16, "a far row"),
                 "a far row runs outside its block");
    char* freed = new char[16];
    delete[] freed;
    // Bytes 4 to 11 lie within the old bounds, so here the poison has to end the program, hence
    // the other message. The sanitizer holds freed blocks back for a while, which keeps them
    // poisoned.
    EXPECT_DEATH(SANITIZER_checkRange(freed + 4, 8, freed, 16, "the freed block"),
                 "the freed block reaches a poisoned byte");
}
#endif

}  // namespace
