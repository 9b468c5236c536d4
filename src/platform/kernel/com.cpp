/*
 * Counts initialisations per thread, so threads do not affect each other.
 */
#include "platform/kernel/com.h"

namespace {

thread_local int t_initialisations = 0;

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD) {
    return t_initialisations++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    // Surplus calls leave the count at zero.
    if (t_initialisations > 0) --t_initialisations;
}
