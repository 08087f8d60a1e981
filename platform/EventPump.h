#pragma once
// Waiting on a thread that may be a window thread. A window thread must keep
// handling its events while it waits (a worker may be asking it a question
// at that moment), so the GUI installs a pump that runs the event loop;
// without one the wait simply sleeps between looks.

#include <functional>

namespace platform {

class IEventPump {
public:
    // Returns once done() holds, handling the window thread's events meanwhile.
    virtual void RunUntil(const std::function<bool()>& done) = 0;

protected:
    ~IEventPump() = default;
};

// Installs the pump (nullptr: none). Main thread only.
void SetEventPump(IEventPump* pump);

// Waits until done() holds: through the installed pump on the main thread,
// else by looking every few milliseconds.
void RunEventsUntil(const std::function<bool()>& done);

// Marks the calling thread as the window thread (the pump runs there only).
void SetWindowThread();

} // namespace platform
