#pragma once
// Waiting on the window thread without blocking it.

#include <functional>

#include "platform/EventPump.h"

// Runs a nested event loop until stop() holds. stop() is asked every few
// milliseconds, and only while no dialog opened after the loop began is in
// front (such a dialog's own loop runs inside this one and ends first).
void RunEventLoopUntil(const std::function<bool()>& stop);

// The window thread's waits for workers (platform::RunEventsUntil) run the
// event loop through this pump.
class CWxEventPump final : public platform::IEventPump {
public:
    void RunUntil(const std::function<bool()>& done) override { RunEventLoopUntil(done); }
    void RunUntilWithoutInput(const std::function<bool()>& done) override;
};
