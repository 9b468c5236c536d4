/*
 * Advances the frame clock before sending the sync message, so its handlers read fresh values.
 */
#include "base/system/frame.h"

#include "base/messages/message.h"
#include "base/system/clock.h"
#include "base/system/startup.h"

int SYS_frameSync() {
    SYS_init();
    SYS_advanceFrameClock();
    MSG_send("SYSMSG_FRAMESYNC");
    MSG_deliverQueued();
    return MSG_releaseRemovedHandlers();
}
