#pragma once
// Helpers for tests that drive real windows under Xvfb.

#include <functional>

namespace guitest {

// Runs the event loop until the condition holds or the time runs out;
// returns the condition's last value.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the event loop for a while.
void Pump(int milliseconds);

} // namespace guitest

#include <string>
#include <vector>
#include <wx/timer.h>

namespace guitest {

// Steps played one after the other from a timer, so that each acts inside
// whatever modal loop runs at that moment, as a user would. A wait step
// ends when its condition holds; one that times out ends the script with
// its name as the failure.
class CSteps {
public:
    CSteps();
    CSteps& Wait(std::string what, std::function<bool()> until, int timeoutMs = 8000);
    CSteps& Do(std::string what, std::function<void()> action);
    // Starts playing (the steps added later are played too).
    void Start();
    bool Done() const { return next >= steps.size() || !failure.empty(); }
    const std::string& Failure() const { return failure; }

private:
    struct Step {
        std::string what;
        std::function<bool()> until;
        std::function<void()> action;
        int timeoutMs = 0;
    };
    void Tick();

    std::vector<Step> steps;
    std::size_t next = 0;
    long long stepStartedMs = -1;
    std::string failure;
    wxTimer timer;
};

} // namespace guitest
