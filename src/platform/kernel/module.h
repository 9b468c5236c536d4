// The program's own module: its handle and the path of its executable.
#pragma once

#include "platform/win_types.h"

// Only the program itself (a null name) is a module here.
HMODULE GetModuleHandleA(LPCSTR moduleName);
// The executable's host path. A buffer that is too small gets the path cut to
// fit (terminated), the result is then the buffer size and the error
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
