// The registry's file form: an INI-like text in the user's data folder.
//
//   ; comment
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Orbelle Studios Ltd.\Vantrel]
//   "Levels"=dword:00000003
//   "Name"="text with \"quotes\" and \\ backslashes"
//   @="the key's default value"
//   "Blob"=hex:01,02,ff
//   "Other"=hex(7):61,00,00      (any other type, its number in hex)
//
// In quoted text \\ is a backslash, \" a quote and \xHH any other byte (control
// characters are always written so). A string value is written in quotes when
// its data ends with its only zero byte; other data is written as hex. Reading
// is forgiving: lines that do not parse, and keys under an unknown root, are
// skipped; the rest is kept.
#pragma once

#include "platform/platform_allocator.h"
#include "platform/win_types.h"

#include <string_view>

// The longest value name the registry takes, as Windows allows.
constexpr size_t kRegistryValueNameLimit = 16383;

struct RegistryValue {
    PlatformString name;  // as given; "" is the key's default value
    DWORD type = 0;
    PlatformVector<BYTE> data;
};

struct RegistryKeyRecord {
    PlatformString path;                                // "HKEY_LOCAL_MACHINE\SOFTWARE\..."
    PlatformMap<PlatformString, RegistryValue> values;  // by lower-case name
};

// Keys by lower-case path. Parents of every key are present.
using RegistryTree = PlatformMap<PlatformString, RegistryKeyRecord>;

constexpr size_t REGISTRY_VALUE_LIMIT = 1u << 20;

// The lower-case form used for keys and value names (ASCII letters only).
PlatformString REGTEXT_lower(std::string_view text);
// The canonical spelling of a root key name, or null when it is not one.
const char* REGTEXT_rootName(std::string_view name);
// Adds a key and its missing parents; returns the key.
RegistryKeyRecord& REGTEXT_addKey(RegistryTree* tree, std::string_view path);

// The number of the first line that was skipped as damaged, 0 when every line was read.
size_t REGTEXT_parse(std::string_view text, RegistryTree* tree);
PlatformString REGTEXT_write(const RegistryTree& tree);
