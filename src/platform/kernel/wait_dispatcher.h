// Everything a thread can wait for (thread ends, events) and every suspended
// thread sleep on one lock and one condition, so that waits on several
// objects and suspension need no per-object wiring. The program has a handful
// of threads; waking all of them on a change costs nothing worth measuring.
#pragma once

#include "platform/kernel/handle_table.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class WaitableObject : public KernelObject {
public:
    using KernelObject::KernelObject;
    // Both are called with the dispatcher lock held.
    virtual bool isSignalled() const = 0;
    // A wait that this object satisfied takes its signal (auto-reset events).
    virtual void onWaitSatisfied() {}
};

std::mutex& DISPATCHER_mutex();
std::condition_variable& DISPATCHER_condition();

// The calling thread's own object (what GetCurrentThread stands for).
std::shared_ptr<WaitableObject> THREADS_currentObject();

// Parks the calling thread while another thread has suspended it. Called at the
// points where a thread may be stopped from outside: Sleep and the end of a wait.
void THREADS_honourPendingSuspend();
