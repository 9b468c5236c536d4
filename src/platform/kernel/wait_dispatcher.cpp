#include "platform/kernel/wait_dispatcher.h"

#include <cstdlib>
#include <new>

namespace {

struct Dispatcher {
    std::mutex mutex;
    std::condition_variable condition;
};

// Never destroyed: detached threads may still wait while the process exits.
Dispatcher& dispatcher() {
    static Dispatcher* instance = new (std::malloc(sizeof(Dispatcher))) Dispatcher();
    return *instance;
}

}  // namespace

std::mutex& DISPATCHER_mutex() {
    return dispatcher().mutex;
}

std::condition_variable& DISPATCHER_condition() {
    return dispatcher().condition;
}
