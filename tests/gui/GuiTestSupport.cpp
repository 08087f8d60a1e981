/*
 * Runs the wx event loop from test code, either until a condition holds or for a fixed time, and
 * plays queued steps from a 20 ms timer. CSteps keeps the index of the next step and the time that
 * step began; a failure or the end of the queue stops the timer.
 */
#include "tests/gui/GuiTestSupport.h"

#include <chrono>
#include <thread>
#include <wx/app.h>

namespace guitest {

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        wxTheApp->Yield(true);
        // Posted calls, such as a dialog script's CallAfter steps, run here before the condition
        // is read.
        wxTheApp->ProcessPendingEvents();
        if (condition()) {
            return true;
        }
        // The condition is checked before the deadline, so even a zero timeout tests it once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Pump(int milliseconds) {
    // The condition never holds, so this always runs the full time.
    PumpUntil([] { return false; }, milliseconds);
}

} // namespace guitest

#include <cstdio>
#include <cstdlib>
#include <wx/dialog.h>
#include <wx/time.h>

namespace guitest {

CSteps::CSteps() {
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
}

CSteps& CSteps::Wait(std::string what, std::function<bool()> until, int timeoutMs) {
    steps.push_back({std::move(what), std::move(until), nullptr, timeoutMs});
    return *this;
}

CSteps& CSteps::Do(std::string what, std::function<void()> action) {
    steps.push_back({std::move(what), nullptr, std::move(action), 0});
    return *this;
}

void CSteps::Start() {
    stepStartedMs = -1;
    timer.Start(20);
}

void CSteps::Tick() {
    if (Done()) {
        timer.Stop();
        return;
    }
    const long long now = wxGetLocalTimeMillis().GetValue();
    // A step's first tick marks its start, and the timeout counts from there: with 8000, the step
    // fails on the first tick more than 8000 ms later.
    if (stepStartedMs < 0) {
        stepStartedMs = now;
    }
    Step& step = steps[next];
    if (stepStartedMs == now && std::getenv("PELLIX_TEST_STEPS")) {
        std::fprintf(stderr, "step: %s\n", step.what.c_str());
    }
    if (step.action) {
        // The timer is not fired again while an action runs.
        timer.Stop();
        step.action();
        ++next;
        stepStartedMs = -1;
        timer.Start(20);
        return;
    }
    if (step.until()) {
        ++next;
        stepStartedMs = -1;
    } else if (now - stepStartedMs > step.timeoutMs) {
        // A non-empty failure makes Done true, so the next tick stops the timer.
        failure = step.what;
        timer.Stop();
        std::fprintf(stderr, "step timed out: %s\n", failure.c_str());
        // A failed script must not leave the test inside a modal loop.
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                dialog->EndModal(wxID_CANCEL);
            }
        }
    }
}

} // namespace guitest
