/*
 * Waits on the window thread: a 5 ms timer asks stop() and exits only the loop it started, and
 * only while no dialog opened since is still open.
 */
#include "widgets/EventLoop.h"

#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "widgets/FrontWindow.h"

void CWxEventPump::RunUntilWithoutInput(const std::function<bool()>& done) {
    if (done()) {
        return;
    }
    // Disables every top-level window for the wait, so events still run but the user's input is
    // ignored.
    const wxWindowDisabler noInput;
    RunEventLoopUntil(done);
}

void RunEventLoopUntil(const std::function<bool()>& stop) {
    if (stop()) {
        return;
    }
    wxGUIEventLoop loop;
    const int dialogs = OpenModalDialogs();
    wxTimer tick;
    tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Exiting while an inner loop runs would end that one instead.
        if (wxEventLoopBase::GetActive() == &loop && OpenModalDialogs() <= dialogs && stop()) {
            loop.Exit();
        }
    });
    tick.Start(5);
    loop.Run();
}
