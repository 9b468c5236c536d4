// The registry: keys and values kept in "registry.ini" in the user's data
// folder (format in registry_text.h). Key and value names ignore letter case.
// Every change is written to the file at once, through a temporary file that
// replaces the old one, so a crash leaves the old or the new registry, never a
// mix. HKEY_LOCAL_MACHINE is writable (it is the user's file). A key handle
// only allows what it was opened for: setting a value through a key opened
// with KEY_QUERY_VALUE alone gives ERROR_ACCESS_DENIED.
#pragma once

#include "platform/platform_allocator.h"
#include "platform/win_types.h"

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000u)));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001u)));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u)));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000003u)));

using REGSAM = DWORD;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = 0x00020019;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
constexpr DWORD REG_OPTION_VOLATILE = 0x00000001;
constexpr DWORD REG_CREATED_NEW_KEY = 0x00000001;
constexpr DWORD REG_OPENED_EXISTING_KEY = 0x00000002;

// All calls answer an error code: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such
// key or value), ERROR_ACCESS_DENIED, ERROR_MORE_DATA (the buffer is too small;
// the size needed is given back), ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER,
// ERROR_KEY_DELETED, or the error of writing the file (the change is then
// kept in memory and written with the next one).
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM desired,
                        LPSECURITY_ATTRIBUTES attributes, PHKEY result, LPDWORD disposition);
// A null or empty name is the key's default value.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// The data is stored as given (a REG_SZ keeps the terminator the caller counted).
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// Only a key without sub-keys can be deleted (else ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
LSTATUS RegCloseKey(HKEY key);

// Forgets the registry held in memory; the next call reads the file again, as
// a new run of the program would. (A change of the user's data folder is
// noticed by itself.)
void PLATFORM_reloadRegistry();
// Why the last write of the registry file failed, for the player: the file and the reason (no
// space, a folder in its place); "" when the last write worked.
PlatformString PLATFORM_registrySaveProblem();
