/*
 * Keeps one flag per thread, so a change touches only its caller.
 */
#include "platform/kernel/quiet_thread.h"

namespace {
thread_local bool t_quiet = false;
}

void PLATFORM_setThreadQuiet(bool quiet) {
    t_quiet = quiet;
}

bool PLATFORM_isThreadQuiet() {
    return t_quiet;
}
