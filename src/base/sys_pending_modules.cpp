// Headless stand-ins for the modules named in sys_pending_modules.h. Each does
// the least that lets start-up, the frame loop and shutdown run: nothing, or
// success. Delete each one when its module lands.
#include "base/sys_pending_modules.h"

// --- Files and devices ------------------------------------------------------------
void FILE_reset() {}
void FILE_init() {}
void FILE_clear() {}

// --- Path macros, environment and region ---------------------------------------------
void SYS_initAppInfo() {}
void ENV_reset() {}
void ENV_applyStoredRegion() {}
int ENV_open() {
    return 1;
}
void ENV_close() {}
void ENV_clearRegion() {}
