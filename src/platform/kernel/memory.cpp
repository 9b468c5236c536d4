/*
 * Provides Windows-style virtual memory calls on top of mmap, mprotect, madvise and munmap. A
 * process-wide table, guarded by one mutex, records each region handed out and the protection of
 * each of its pages, because the host cannot tell a reserved page from a committed one without
 * access. Allocating, freeing and protecting change the host's mappings first and the table after,
 * under the lock, so that the two agree. A region must be reserved before pages in it can be
 * committed by address, and is released only as a whole, by its base. Queries consult the table
 * first and read the host's own map for other memory. The last functions report system and memory
 * figures.
 */
#include "platform/kernel/memory.h"

#include "platform/kernel/last_error.h"
#include "platform/platform_allocator.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define LSAN_REGISTER_ROOT_REGION(p, size) __lsan_register_root_region((p), (size))
#define LSAN_UNREGISTER_ROOT_REGION(p, size) __lsan_unregister_root_region((p), (size))
#else
#define LSAN_REGISTER_ROOT_REGION(p, size) ((void)0)
#define LSAN_UNREGISTER_ROOT_REGION(p, size) ((void)0)
#endif

namespace {

constexpr uintptr_t kGranularity = 0x10000;
constexpr uintptr_t kMinimumAddress = 0x10000;
// The last usable address, inclusive; code that needs the end of the range adds 1, giving
// 0x7FFFFFFF0000.
constexpr uintptr_t kMaximumAddress = 0x00007FFFFFFEFFFFull;

// A region made by VirtualAlloc: per page 0 while only reserved, else its protection.
struct Region {
    // In bytes and a whole number of pages; pages holds exactly one entry for each of them.
    size_t size = 0;
    // The protection given at reservation. Later commits and protection changes alter the entries
    // in pages, not this.
    DWORD allocationProtect = 0;
    // Zero can stand for "reserved" because even PAGE_NOACCESS, a committed state, has the value
    // 1.
    PlatformVector<DWORD> pages;
};

// Regions are keyed by base address and do not overlap. The ordering is what lets findRegion
// locate an address inside one.
struct RegionTable {
    std::mutex mutex;
    PlatformMap<uintptr_t, Region> regions;
};

// Never destroyed: memory handed out here outlives every static destructor.
RegionTable& regionTable() {
    // The static's initialisation runs once even when several threads arrive together, so callers
    // need no lock to get the table, only to use it.
    static RegionTable* instance = new (std::malloc(sizeof(RegionTable))) RegionTable();
    return *instance;
}

uintptr_t pageSize() {
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

uintptr_t roundDown(uintptr_t value, uintptr_t unit) {
    return value / unit * unit;
}
// A multiple of the unit stays as it is; otherwise 0x12345 with unit 0x1000 gives 0x13000. The sum
// must not overflow, so callers bound their sizes first.
uintptr_t roundUp(uintptr_t value, uintptr_t unit) {
    return (value + unit - 1) / unit * unit;
}

// Compares the whole value, not single bits: PAGE_READWRITE with PAGE_GUARD added is 0x104,
// matches no case and is refused. On refusal *prot is left unset.
bool hostProtection(DWORD protect, int* prot) {
    switch (protect) {
        case PAGE_NOACCESS: *prot = PROT_NONE; return true;
        case PAGE_READONLY: *prot = PROT_READ; return true;
        case PAGE_READWRITE: *prot = PROT_READ | PROT_WRITE; return true;
        default: return false;
    }
}

// The region holding the address, or null. Table lock held.
std::pair<const uintptr_t, Region>* findRegion(RegionTable& table, uintptr_t address) {
    // Finds the first base above the address; the entry before it is the only region that can hold
    // it. With regions at 0x10000 (size 0x2000) and 0x40000, address 0x11000 steps back to 0x10000
    // and is inside, while 0x12000 is just past the end and gives null.
    auto it = table.regions.upper_bound(address);
    if (it == table.regions.begin()) return nullptr;
    --it;
    if (address >= it->first + it->second.size) return nullptr;
    return &*it;
}

// One mapping of the host's map of this process (/proc/self/maps).
struct HostMapping {
    uintptr_t start = 0;
    // Exclusive: the first address after the mapping.
    uintptr_t end = 0;
    DWORD protect = PAGE_NOACCESS;
    bool fileBacked = false;
};

// Takes permissions in the host's form, such as "r-xp", and needs at least three characters.
// Windows has no write-only protection, so write without read is reported as read-write.
DWORD protectionFromPermissions(const char* perms) {
    bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    if (x) return w ? PAGE_EXECUTE_READWRITE : (r ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
    if (w) return PAGE_READWRITE;
    return r ? PAGE_READONLY : PAGE_NOACCESS;
}

// Expects "start-end perms offset device inode path", with the addresses in hex. On a false return
// the mapping is untouched.
bool parseMapsLine(const char* line, HostMapping* mapping) {
    char* end = nullptr;
    unsigned long long start = std::strtoull(line, &end, 16);
    if (*end != '-') return false;
    unsigned long long stop = std::strtoull(end + 1, &end, 16);
    // Five characters are the space and the four permission letters; this makes the reads in
    // protectionFromPermissions and the step to end + 5 stay inside the string.
    if (*end != ' ' || std::strlen(end) < 5) return false;
    mapping->start = static_cast<uintptr_t>(start);
    mapping->end = static_cast<uintptr_t>(stop);
    mapping->protect = protectionFromPermissions(end + 1);
    // Fields after the permissions: offset, device, inode, then the path when there is one.
    const char* p = end + 5;
    for (int field = 0; field < 3 && *p; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    // File paths are absolute. Anonymous memory has nothing here, and names such as "[heap]" or
    // "[stack]" start with a bracket, so both count as not file backed.
    mapping->fileBacked = *p == '/';
    return true;
}

// Finds the host mapping holding the address, or the first one above it.
// Returns 1 when one holds it, 0 when the address lies in a gap (next filled
// in when a mapping follows; next.start is 0 otherwise), -1 when the map cannot be read.
int findHostMapping(uintptr_t address, HostMapping* holding, HostMapping* next) {
    // The walk uses plain reads into stack buffers and allocates nothing itself. The host lists
    // mappings by rising address, so the first one above the address ends the search.
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buffer[4096];
    char line[256];
    // Kept across reads, because a line may begin in one block of the buffer and finish in the
    // next.
    size_t lineLength = 0;
    int result = 0;
    next->start = 0;
    bool done = false;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && !done; ++i) {
            if (buffer[i] != '\n') {
                // Characters beyond 255 are dropped. The fields that matter stand at the front of
                // the line, so only the tail of a long path is lost.
                if (lineLength + 1 < sizeof(line)) line[lineLength++] = buffer[i];
                continue;
            }
            line[lineLength] = '\0';
            lineLength = 0;
            HostMapping mapping;
            if (!parseMapsLine(line, &mapping)) continue;
            if (address >= mapping.start && address < mapping.end) {
                *holding = mapping;
                result = 1;
                done = true;
            } else if (mapping.start > address) {
                *next = mapping;
                done = true;
            }
        }
        if (done) break;
    }
    close(fd);
    return result;
}

// The page must lie in the region. The run is followed forwards only, so the description starts at
// the page asked about: with page entries {4, 4, 0, 2}, asking for the second gives one committed
// page, not two.
void describeRegion(uintptr_t base, const Region& region, uintptr_t page, MEMORY_BASIC_INFORMATION* info) {
    size_t first = (page - base) / pageSize();
    size_t last = first;
    while (last < region.pages.size() && region.pages[last] == region.pages[first]) ++last;
    info->BaseAddress = reinterpret_cast<PVOID>(page);
    info->AllocationBase = reinterpret_cast<PVOID>(base);
    info->AllocationProtect = region.allocationProtect;
    info->RegionSize = (last - first) * pageSize();
    info->State = region.pages[first] != 0 ? MEM_COMMIT : MEM_RESERVE;
    // Zero for a reserved page, which has no protection yet.
    info->Protect = region.pages[first];
    info->Type = MEM_PRIVATE;
}

bool describeHostMemory(uintptr_t page, MEMORY_BASIC_INFORMATION* info) {
    HostMapping holding, next;
    int found = findHostMapping(page, &holding, &next);
    if (found < 0) return PLATFORM_failWith(ERROR_GEN_FAILURE);
    info->BaseAddress = reinterpret_cast<PVOID>(page);
    if (found == 1) {
        info->AllocationBase = reinterpret_cast<PVOID>(holding.start);
        info->AllocationProtect = holding.protect;
        // Runs to the end of this one host mapping; a neighbour with the same protection is not
        // joined to it.
        info->RegionSize = holding.end - page;
        info->State = MEM_COMMIT;
        info->Protect = holding.protect;
        info->Type = holding.fileBacked ? MEM_MAPPED : MEM_PRIVATE;
    } else {
        info->AllocationBase = nullptr;
        info->AllocationProtect = 0;
        // A gap ends where the next mapping starts or, with none above, at the end of the
        // application range.
        info->RegionSize = (next.start != 0 ? next.start : kMaximumAddress + 1) - page;
        info->State = MEM_FREE;
        info->Protect = PAGE_NOACCESS;
        info->Type = 0;
    }
    return true;
}

// A new region of size bytes at address (0: anywhere, starting on a multiple of alignment, which is
// kGranularity or a larger power of two). Table lock held.
LPVOID reserveRegion(RegionTable& table, uintptr_t address, SIZE_T size, DWORD protect, bool commit, int prot,
                     uintptr_t alignment = kGranularity) {
    // A requested address is moved down to a 64 KB boundary, and the distance is added to the
    // length so that the requested end is still covered. Address 0x12345678 with size 0x1000 gives
    // base 0x12340000 and length 0x6678, rounded up to 0x7000 with 4 KB pages.
    uintptr_t base = roundDown(address, kGranularity);
    // Bounding the size here keeps the sums below from wrapping round.
    if (size > kMaximumAddress) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    uintptr_t length = roundUp(size + (address - base), pageSize());
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (address != 0) {
        // The flag makes the host refuse a range that is already in use instead of replacing what
        // is there.
        void* p = mmap(reinterpret_cast<void*>(base), length, PROT_NONE, flags | MAP_FIXED_NOREPLACE, -1, 0);
        // A kernel that does not know the flag treats the address as a hint and may map elsewhere;
        // such a mapping is given back and the call fails.
        if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) != base) {
            if (p != MAP_FAILED) munmap(p, length);
            SetLastError(ERROR_INVALID_ADDRESS);
            return nullptr;
        }
    } else {
        // The host aligns only to its page size, so one extra alignment unit is mapped; an aligned
        // start with the full length after it must then lie inside.
        void* p = mmap(nullptr, length + alignment, PROT_NONE, flags, -1, 0);
        if (p == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        uintptr_t raw = reinterpret_cast<uintptr_t>(p);
        // With raw 0x7F0000005000, length 0x3000 and alignment 0x10000, base becomes
        // 0x7F0000010000. The 0xB000 bytes before it and the 0x5000 after the region are unmapped,
        // together the extra 0x10000. An aligned raw has nothing to cut in front.
        base = roundUp(raw, alignment);
        if (base > raw) munmap(p, base - raw);
        uintptr_t tail = raw + length + alignment - (base + length);
        if (tail > 0) munmap(reinterpret_cast<void*>(base + length), tail);
    }
    // The mapping starts without access, which is what a reserved page needs; committing opens it.
    // On failure it is removed before the table has heard of it.
    if (commit && mprotect(reinterpret_cast<void*>(base), length, prot) != 0) {
        munmap(reinterpret_cast<void*>(base), length);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Pointers kept in these regions are what keeps many heap blocks alive: the leak checker
    // must read them, as it reads the heap and the globals.
    LSAN_REGISTER_ROOT_REGION(reinterpret_cast<void*>(base), length);
    // Entered only once the host calls have succeeded, so no failure path has an entry to take
    // back.
    Region& region = table.regions[base];
    region.size = length;
    region.allocationProtect = protect;
    region.pages.assign(length / pageSize(), commit ? protect : 0);
    return reinterpret_cast<LPVOID>(base);
}

// The host's transparent huge page size, 0 when it gives none to programs that ask: the host's
// setting is "never", or the kernel has no such pages.
uintptr_t largePageSize() {
    // Read once and kept for the life of the process; a later change of the host's setting is not
    // noticed.
    static const uintptr_t size = [] {
        char setting[128] = {};
        int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return uintptr_t(0);
        ssize_t got = read(fd, setting, sizeof setting - 1);
        close(fd);
        // The host puts brackets round the active choice. In "always [madvise] never" the word
        // never is present but not chosen, so the search includes the brackets.
        if (got <= 0 || std::strstr(setting, "[never]")) return uintptr_t(0);
        char text[32] = {};
        fd = open("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return uintptr_t(0);
        got = read(fd, text, sizeof text - 1);
        close(fd);
        if (got <= 0) return uintptr_t(0);
        // The text is decimal, so "2097152" gives 0x200000. The bit test below passes it, as
        // 0x200000 & 0x1FFFFF is 0; 0x300000 would leave 0x200000 and be refused.
        const unsigned long long bytes = std::strtoull(text, nullptr, 10);
        // Only a power of two above the page size can align a region.
        if (bytes <= pageSize() || (bytes & (bytes - 1)) != 0 || bytes > (1ull << 30)) return uintptr_t(0);
        return uintptr_t(bytes);
    }();
    return size;
}

// Takes the table lock itself, so it must be called without it. Missing host support is reported
// before the arguments are checked.
LPVOID reserveLargePages(uintptr_t where, SIZE_T size, DWORD protect, bool reserveAndCommit, int prot) {
    const uintptr_t large = largePageSize();
    if (large == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // With 2 MB pages a size of 3 MB leaves a remainder of 1 MB and is refused, not rounded up.
    if (where != 0 || !reserveAndCommit || protect != PAGE_READWRITE || size % large != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LPVOID base;
    {
        RegionTable& table = regionTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        base = reserveRegion(table, 0, size, protect, true, prot, large);
    }
    // Advice only: where the host has no huge page free the region is backed by ordinary pages,
    // which serve the same.
    if (base) madvise(base, size, MADV_HUGEPAGE);
    return base;
}

}  // namespace

SIZE_T GetLargePageMinimum() {
    return largePageSize();
}

// Three paths follow the shared checks: a large-page region, a new region, or a commit inside an
// existing one. Only the last leaves the table's set of regions as it was.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
    int prot = 0;
    bool reserve = (allocationType & MEM_RESERVE) != 0;
    bool commit = (allocationType & MEM_COMMIT) != 0;
    // MEM_TOP_DOWN is accepted but does not influence where the region is placed; allocation bits
    // outside this list are refused.
    if (size == 0 || !hostProtection(protect, &prot) || (!reserve && !commit) ||
        (allocationType & ~(MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN | MEM_LARGE_PAGES)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uintptr_t where = reinterpret_cast<uintptr_t>(address);
    // Must come before the lock below: reserveLargePages locks the same mutex, which is not
    // recursive, so the thread would block on itself.
    if (allocationType & MEM_LARGE_PAGES) return reserveLargePages(where, size, protect, reserve && commit, prot);
    RegionTable& table = regionTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // With no address, MEM_COMMIT alone also makes a new region, reserved and committed in one
    // step.
    if (where == 0 || reserve) return reserveRegion(table, where, size, protect, commit, prot);

    auto* found = findRegion(table, where);
    // Compares the size with the bytes left after the address rather than adding the two, as the
    // sum could overflow.
    if (!found || size > found->first + found->second.size - where) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    // Each page touched is committed whole: address 0x20FFF with size 2 spans 0x20000 to 0x22000,
    // two pages of 4 KB. Regions end on a page boundary, so rounding up cannot leave the region.
    uintptr_t first = roundDown(where, pageSize());
    uintptr_t last = roundUp(where + size, pageSize());
    if (mprotect(reinterpret_cast<void*>(first), last - first, prot) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Pages already committed may be included; they keep their contents and take the new
    // protection.
    for (uintptr_t page = first; page < last; page += pageSize()) {
        found->second.pages[(page - found->first) / pageSize()] = protect;
    }
    // The start of the first page, which may lie below the address passed in.
    return reinterpret_cast<LPVOID>(first);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    uintptr_t where = reinterpret_cast<uintptr_t>(address);
    RegionTable& table = regionTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Compared as a whole value, so combining MEM_RELEASE with MEM_DECOMMIT is refused.
    if (freeType == MEM_RELEASE) {
        if (size != 0) return PLATFORM_failWith(ERROR_INVALID_PARAMETER);
        // An exact match on the base; an address further inside the region does not release it.
        auto it = table.regions.find(where);
        if (it == table.regions.end()) return PLATFORM_failWith(ERROR_INVALID_ADDRESS);
        // The leak checker must be told with the same base and size as at registration, and before
        // the memory goes, since it would otherwise read unmapped pages.
        LSAN_UNREGISTER_ROOT_REGION(reinterpret_cast<void*>(it->first), it->second.size);
        munmap(reinterpret_cast<void*>(it->first), it->second.size);
        table.regions.erase(it);
        return TRUE;
    }
    if (freeType != MEM_DECOMMIT) return PLATFORM_failWith(ERROR_INVALID_PARAMETER);
    auto* found = findRegion(table, where);
    if (!found) return PLATFORM_failWith(ERROR_INVALID_ADDRESS);
    uintptr_t regionEnd = found->first + found->second.size;
    // Size 0 means the whole region and is accepted only together with its base.
    if (size == 0) {
        if (where != found->first) return PLATFORM_failWith(ERROR_INVALID_PARAMETER);
        size = found->second.size;
    }
    if (size > regionEnd - where) return PLATFORM_failWith(ERROR_INVALID_ADDRESS);
    uintptr_t first = roundDown(where, pageSize());
    uintptr_t last = roundUp(where + size, pageSize());
    // Drops the contents, so a page committed again reads as zero. Changing the protection alone
    // would bring the old data back.
    madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    mprotect(reinterpret_cast<void*>(first), last - first, PROT_NONE);
    for (uintptr_t page = first; page < last; page += pageSize()) {
        found->second.pages[(page - found->first) / pageSize()] = 0;
    }
    return TRUE;
}

SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length) {
    uintptr_t where = reinterpret_cast<uintptr_t>(address);
    if (!buffer || length < sizeof(MEMORY_BASIC_INFORMATION) || where > kMaximumAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    uintptr_t page = roundDown(where, pageSize());
    MEMORY_BASIC_INFORMATION info{};
    {
        RegionTable& table = regionTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        // The table is asked first because the host's map shows reserved pages and committed
        // PAGE_NOACCESS pages alike, both without access.
        if (auto* found = findRegion(table, page)) {
            describeRegion(found->first, found->second, page, &info);
            *buffer = info;
            return sizeof(MEMORY_BASIC_INFORMATION);
        }
    }
    // Reached after the table lock has been released. On failure the caller's buffer is left
    // unwritten, as the result is built in a local first.
    if (!describeHostMemory(page, &info)) return 0;
    *buffer = info;
    return sizeof(MEMORY_BASIC_INFORMATION);
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect) {
    int prot = 0;
    if (!oldProtect || !hostProtection(newProtect, &prot)) return PLATFORM_failWith(ERROR_INVALID_PARAMETER);
    uintptr_t where = reinterpret_cast<uintptr_t>(address);
    // The second test subtracts so that it cannot wrap, and the end computed below stays within
    // range.
    if (where > kMaximumAddress || size > kMaximumAddress - where) return PLATFORM_failWith(ERROR_INVALID_ADDRESS);
    uintptr_t first = roundDown(where, pageSize());
    // Size 0 gives an empty range: no protection changes, but the page is still checked and its
    // protection returned.
    uintptr_t last = size == 0 ? first : roundUp(where + size, pageSize());

    RegionTable& table = regionTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (auto* found = findRegion(table, first)) {
        Region& region = found->second;
        // A range may not run out of the region, even into another region directly after it.
        if (last > found->first + region.size) return PLATFORM_failWith(ERROR_INVALID_ADDRESS);
        size_t firstPage = (first - found->first) / pageSize();
        size_t lastPage = (last - found->first) / pageSize();
        // All pages are checked before the host is called, so a reserved page in the middle fails
        // the call with nothing changed.
        for (size_t i = firstPage; i < lastPage; ++i) {
            if (region.pages[i] == 0) return PLATFORM_failWith(ERROR_INVALID_ADDRESS);
        }
        // Needed for size 0, where the loop above does not run.
        if (region.pages[firstPage] == 0) return PLATFORM_failWith(ERROR_INVALID_ADDRESS);
        DWORD old = region.pages[firstPage];
        if (last > first && mprotect(reinterpret_cast<void*>(first), last - first, prot) != 0) {
            return PLATFORM_failWith(PLATFORM_errorFromErrno(errno));
        }
        for (size_t i = firstPage; i < lastPage; ++i) region.pages[i] = newProtect;
        *oldProtect = old;
        return TRUE;
    }

    // Memory that did not come from VirtualAlloc (the C heap, in builds that route the pools there).
    HostMapping holding, next;
    // Looked up before the change, as this is where the old protection comes from. It checks the
    // first page only; for a gap further on, mprotect reports ENOMEM, which becomes
    // ERROR_INVALID_ADDRESS.
    if (findHostMapping(first, &holding, &next) != 1) return PLATFORM_failWith(ERROR_INVALID_ADDRESS);
    if (last > first && mprotect(reinterpret_cast<void*>(first), last - first, prot) != 0) {
        return PLATFORM_failWith(errno == ENOMEM ? ERROR_INVALID_ADDRESS : PLATFORM_errorFromErrno(errno));
    }
    *oldProtect = holding.protect;
    return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // The host's query returns -1 on failure; at least one processor is reported.
    if (processors < 1) processors = 1;
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwPageSize = static_cast<DWORD>(pageSize());
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(kMinimumAddress);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(kMaximumAddress);
    info->dwNumberOfProcessors = static_cast<DWORD>(processors);
    // One bit per processor: 8 give (1 << 8) - 1 = 0xFF. Shifting a 64-bit value by 64 is
    // undefined, so 64 or more are handled apart, with all bits set.
    info->dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << processors) - 1;
    info->dwProcessorType = PROCESSOR_AMD_X8664;
    info->dwAllocationGranularity = static_cast<DWORD>(kGranularity);
    info->wProcessorLevel = 6;
}

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
    if (!status) return;
    *status = MEMORYSTATUS{};
    status->dwLength = sizeof(MEMORYSTATUS);
    struct sysinfo host;
    // If the host call fails, the physical and page file figures stay 0 and the virtual ones are
    // still filled in.
    if (sysinfo(&host) == 0) {
        // The host counts memory in units of this many bytes; 0 is taken as single bytes.
        SIZE_T unit = host.mem_unit ? host.mem_unit : 1;
        status->dwTotalPhys = host.totalram * unit;
        status->dwAvailPhys = (host.freeram + host.bufferram) * unit;
        // The page file figures include physical memory, with swap added on top.
        status->dwTotalPageFile = status->dwTotalPhys + host.totalswap * unit;
        status->dwAvailPageFile = status->dwAvailPhys + host.freeswap * unit;
        if (status->dwTotalPhys > 0) {
            // With 16 GB in total and 4 GB available this is 100 - 25 = 75. The test above keeps a
            // zero total out of the division.
            status->dwMemoryLoad = static_cast<DWORD>(100 - (status->dwAvailPhys * 100) / status->dwTotalPhys);
        }
    }
    SIZE_T reserved = 0;
    {
        RegionTable& table = regionTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        // Counts whole regions, committed or not. Mappings made outside VirtualAlloc are not in
        // the table and so do not lower the available figure.
        for (const auto& entry : table.regions) reserved += entry.second.size;
    }
    status->dwTotalVirtual = kMaximumAddress + 1 - kMinimumAddress;
    status->dwAvailVirtual = status->dwTotalVirtual - reserved;
}
