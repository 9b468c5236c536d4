// The frame step: once per frame the game's main function calls SYS_frameSync.
#pragma once

// Measures the frame (sys_clock.h), sends "SYSMSG_FRAMESYNC" (window pump,
// input, movie player, engine), delivers the messages other threads queued and
// releases the handlers removed during the frame. Returns 0.
int SYS_frameSync();
