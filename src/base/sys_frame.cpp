/*
 * Runs one frame step: clock first, then SYSMSG_FRAMESYNC, queued messages, and finally the
 * release of removed handlers.
 */
#include "base/sys_frame.h"

#include "base/message.h"
#include "base/sys_clock.h"
#include "base/sys_init.h"

int SYS_frameSync() {
    SYS_init();
    SYS_advanceFrameClock();
    MSG_send("SYSMSG_FRAMESYNC");
    MSG_deliverQueued();
    return MSG_releaseRemovedHandlers();
}
