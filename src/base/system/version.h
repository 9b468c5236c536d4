// Library version records: each library adds its entry from a static
// initialiser, before the program's entry point runs.
#pragma once

#include <cstdint>

// The packed number holds one byte per component from the most significant
// (major, minor, build, revision), each byte the component's decimal digits read
// as two hexadecimal digits: version 1.2.10.14 packs as 0x01021014.
struct SYS_VERSION {
    const char* name;
    const char* version;
    uint32_t packed;
    const char* comment;
};

constexpr int SYS_VERSION_CAPACITY = 16;

// Adds an entry (the texts are kept, not copied); 1, or 0 when the table is full.
int SYS_addVersion(const char* name, const char* version, uint32_t packed, const char* comment);
int SYS_getVersionCount();
// The i-th entry in order of addition, or null.
const SYS_VERSION* SYS_getVersion(int i);
// The entry with that name, or null.
const SYS_VERSION* SYS_findVersion(const char* name);

// Byte i of the packed number (0 the lowest); 0 for i outside 0..3.
uint32_t VERSION_getByte(const SYS_VERSION* record, int i);
// How many of the three low bytes are non-zero, plus one when the number is
// 0x1000000 or more.
int VERSION_countParts(const SYS_VERSION* record);
