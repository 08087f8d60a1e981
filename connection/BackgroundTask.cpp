/*
 * Runs one job at a time on its own thread. Start sets running before launching, the thread clears
 * it after the work, and the destructor pumps events until it clears, then joins.
 */
#include "connection/BackgroundTask.h"

#include "platform/EventPump.h"

CBackgroundTask::~CBackgroundTask() {
    platform::RunEventsUntil([this] { return !running.load(); });
    if (thread.joinable()) {
        thread.join();
    }
}

bool CBackgroundTask::Start(std::function<void()> work) {
    if (running) {
        return false;
    }
    if (thread.joinable()) {
        thread.join(); // ended already: this does not wait
    }
    running = true;
    thread = std::thread([this, work = std::move(work)] {
        work();
        running = false;
    });
    return true;
}
