// For fixtures that start the base library, or some of its modules, afresh.
#pragma once

#include "base/system/startup.h"

// Start-up runs once until a shutdown: a suite that ran earlier in the process may have left the
// library started, and only its shutdown lets the next start-up begin again.
inline void closeLibraryIfStarted() {
    if (SYS_isInitialised()) SYS_sendShutdown();
}
