// A thread whose text output the terminal does not show: a thread that hands control to foreign
// libraries known to write their complaints to stderr (the sound device search) marks itself
// quiet, and the program's route of its output keeps that thread's lines off the terminal
// without silencing the other threads.
#pragma once

void PLATFORM_setThreadQuiet(bool quiet);
bool PLATFORM_isThreadQuiet();

// Marks the calling thread quiet for its scope.
class PlatformQuietThread {
public:
    PlatformQuietThread() { PLATFORM_setThreadQuiet(true); }
    ~PlatformQuietThread() { PLATFORM_setThreadQuiet(false); }
    PlatformQuietThread(const PlatformQuietThread&) = delete;
    PlatformQuietThread& operator=(const PlatformQuietThread&) = delete;
};
