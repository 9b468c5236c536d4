// An auto-reset event for handshakes between a test and the threads it starts.
#pragma once

#include "base/system/event.h"

class Signal {
public:
    Signal() : m_event(EVENT_create()) {}
    ~Signal() { EVENT_close(m_event); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void set() { EVENT_set(m_event); }
    void wait() { EVENT_wait(m_event); }

private:
    EVENT_RECORD* m_event;
};
