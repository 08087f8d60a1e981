#include "platform/EventPump.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

std::atomic<IEventPump*> installedPump{nullptr};
std::atomic<std::thread::id> windowThread{};

} // namespace

void SetEventPump(IEventPump* pump) {
    installedPump.store(pump, std::memory_order_release);
}

void SetWindowThread() {
    windowThread.store(std::this_thread::get_id());
}

void RunEventsUntil(const std::function<bool()>& done) {
    IEventPump* pump = installedPump.load(std::memory_order_acquire);
    if (pump && std::this_thread::get_id() == windowThread.load()) {
        pump->RunUntil(done);
        return;
    }
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void RunOffWindowThread(const std::function<void()>& work) {
    IEventPump* pump = installedPump.load(std::memory_order_acquire);
    if (!pump || std::this_thread::get_id() != windowThread.load()) {
        work();
        return;
    }
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    pump->RunUntilWithoutInput([&] { return done.load(); });
    worker.join();
}

} // namespace platform
