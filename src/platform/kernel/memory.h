// Virtual memory over the host's page mappings: reserve and commit regions,
// change and query page protection, and the system's page size and memory
// figures. Reservations are aligned to 64 KB as on Windows. Executable and
// guard-page protections are not offered (the program never runs code it
// makes); asking for them fails with ERROR_INVALID_PARAMETER.
#pragma once

#include "platform/win_types.h"

constexpr DWORD MEM_COMMIT = 0x00001000;
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_DECOMMIT = 0x00004000;
constexpr DWORD MEM_RELEASE = 0x00008000;
constexpr DWORD MEM_FREE = 0x00010000;
constexpr DWORD MEM_PRIVATE = 0x00020000;
constexpr DWORD MEM_MAPPED = 0x00040000;
constexpr DWORD MEM_RESET = 0x00080000;
constexpr DWORD MEM_TOP_DOWN = 0x00100000;
constexpr DWORD MEM_LARGE_PAGES = 0x20000000;

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD PAGE_EXECUTE = 0x10;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
constexpr DWORD PAGE_EXECUTE_WRITECOPY = 0x80;
constexpr DWORD PAGE_GUARD = 0x100;
constexpr DWORD PAGE_NOCACHE = 0x200;

struct MEMORY_BASIC_INFORMATION {
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};
using PMEMORY_BASIC_INFORMATION = MEMORY_BASIC_INFORMATION*;

constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr DWORD PROCESSOR_AMD_X8664 = 8664;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;

// MEM_RESERVE, MEM_COMMIT or both. With no address, a new region is reserved
// (and committed when asked); committing inside a reserved region needs the
// address. Freshly committed pages read as zero.
// MEM_LARGE_PAGES asks for a new region backed by large pages: it needs
// MEM_RESERVE | MEM_COMMIT, no address, read-write pages and a size that is a
// multiple of GetLargePageMinimum(), and fails with ERROR_INVALID_PARAMETER
// otherwise (ERROR_NOT_SUPPORTED when the host has no large pages). The region
// starts on a large-page boundary and the host is advised to back it with
// transparent huge pages, which it does as far as it has them free: unlike
// Windows' large pages they are neither locked nor guaranteed.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_RELEASE (size 0, the region's base) or MEM_DECOMMIT (pages go back to reserved).
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
// Describes the run of pages from the page of the address that share state and
// protection. Regions made by VirtualAlloc are described exactly; other
// memory of the process from the host's map of its mappings.
SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length);
// Every page touched by [address, address + size) gets the new protection; the
// old protection of the first page is returned. Inside a region made by
// VirtualAlloc all those pages must be committed.
BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect);

void GetSystemInfo(LPSYSTEM_INFO info);
// The large-page size (the host's transparent huge page), or 0 when the host
// does not offer them to programs that ask.
SIZE_T GetLargePageMinimum();
void GlobalMemoryStatus(LPMEMORYSTATUS status);
