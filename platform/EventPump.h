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
    // The same with the user's input to the windows held back meanwhile.
    virtual void RunUntilWithoutInput(const std::function<bool()>& done) { RunUntil(done); }

protected:
    ~IEventPump() = default;
};

// Installs the pump (nullptr: none). Main thread only.
void SetEventPump(IEventPump* pump);

// Waits until done() holds: through the installed pump on the main thread,
// else by looking every few milliseconds.
void RunEventsUntil(const std::function<bool()>& done);

// Runs work to its end. On the window thread it runs on a thread of its own
// while the window's events are handled (the user's input held back), so
// that a call that may block for long (the keyring asking to be unlocked)
// never freezes the window; elsewhere it runs on the calling thread.
void RunOffWindowThread(const std::function<void()>& work);

// Marks the calling thread as the window thread (the pump runs there only).
void SetWindowThread();

} // namespace platform
