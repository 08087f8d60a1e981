#pragma once
// One piece of work at a time on a thread of its own, for work nobody waits
// for (the keep-alive). Destroying the task waits for the work that runs,
// with the window thread's events running meanwhile.

#include <atomic>
#include <functional>
#include <thread>

class CBackgroundTask {
public:
    CBackgroundTask() = default;
    ~CBackgroundTask();
    CBackgroundTask(const CBackgroundTask&) = delete;
    CBackgroundTask& operator=(const CBackgroundTask&) = delete;

    // Starts work unless earlier work still runs (then false).
    bool Start(std::function<void()> work);
    bool Busy() const { return running; }

private:
    std::thread thread;
    std::atomic<bool> running{false};
};
