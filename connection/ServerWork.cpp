/*
 * Runs one piece of blocking server work on a worker thread while the window thread keeps pumping
 * events, and refuses a second run while one is in progress. The worker takes the connection's
 * client lease for the whole work and reports its end through an atomic flag and an idle wakeup.
 * Meanwhile the window thread holds back user input to the windows that were already open, waits a
 * short delay, then shows a busy dialog whose Cancel aborts the connection. The file-level current
 * pointer lets CancelServerWork and DismissBusyDialog reach the running work from elsewhere on the
 * window thread.
 */
#include "connection/ServerWork.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <vector>
#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "connection/ServerConnection.h"
#include "widgets/BusyDlg.h"
#include "widgets/EventLoop.h"
#include "widgets/FrontWindow.h"

namespace {

struct Running {
    CServerConnection& connection;
    bool cancelled = false;
    CBusyDlg* busy = nullptr;
};
// The server work that runs (window thread only).
Running* current = nullptr;

bool IsUserInput(const wxEvent& event) {
    static const wxEventType types[] = {wxEVT_KEY_DOWN,      wxEVT_KEY_UP,      wxEVT_CHAR,
                                        wxEVT_CHAR_HOOK,     wxEVT_LEFT_DOWN,   wxEVT_LEFT_UP,
                                        wxEVT_LEFT_DCLICK,   wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                                        wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN,  wxEVT_RIGHT_UP,
                                        wxEVT_RIGHT_DCLICK,  wxEVT_AUX1_DOWN,   wxEVT_AUX2_DOWN,
                                        wxEVT_CONTEXT_MENU,  wxEVT_MENU};
    for (wxEventType type : types) {
        if (event.GetEventType() == type) {
            return true;
        }
    }
    return false;
}

// Holds back the user's clicks, keys and commands aimed at the windows that
// were open when the work began; windows opened since (the busy dialog, the
// boxes the work asks for) get theirs. Nothing is greyed, so quick work does
// not make the window flicker.
class CInputHold final : public wxEventFilter {
public:
    CInputHold() {
        for (wxWindow* window : wxTopLevelWindows) {
            held.emplace_back(window);
        }
        wxEvtHandler::AddFilter(this);
    }
    ~CInputHold() override { wxEvtHandler::RemoveFilter(this); }
    CInputHold(const CInputHold&) = delete;
    CInputHold& operator=(const CInputHold&) = delete;

    int FilterEvent(wxEvent& event) override {
        if (!IsUserInput(event)) {
            return Event_Skip;
        }
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (!window) {
            // A menu command: the menus belong to the held main window.
            return event.GetEventType() == wxEVT_MENU ? Event_Processed : Event_Skip;
        }
        wxWindow* top = wxGetTopLevelParent(window);
        for (const wxWeakRef<wxWindow>& h : held) {
            // Weak references let a held window that closed during the work drop out of the
            // comparison.
            if (h && h.get() == top) {
                return Event_Processed;
            }
        }
        return Event_Skip;
    }

private:
    std::vector<wxWeakRef<wxWindow>> held;
};

} // namespace

ServerWorkResult RunServerWork(CServerConnection& connection, const wxString& text,
                               const std::function<void()>& work) {
    // current is only touched on the window thread, so this check needs no lock; a nested call,
    // such as one from an event handled in the wait below, is refused.
    if (current) {
        return ServerWorkResult::Refused;
    }
    Running running{connection};
    current = &running;
    // Cleared before starting so an abort left from earlier work does not end this one at once.
    connection.ResetAbort();
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            CServerConnection::CClientLease lease = connection.HoldClient();
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // done is set only after any exception is stored, and wxWakeUpIdle makes the window
        // thread's loop check it again.
        done = true;
        wxWakeUpIdle();
    });
    {
        CInputHold hold;
        // optional so that the busy cursor can be removed when the dialog takes over.
        std::optional<wxBusyCursor> cursor(std::in_place);
        const auto started = std::chrono::steady_clock::now();
        // A moment without a dialog: most work ends within it.
        RunEventLoopUntil([&] {
            // Waits up to BusyDialogDelayMs, 300 ms, for the work; a cancel during that time skips
            // the dialog.
            return done || (!running.cancelled && std::chrono::steady_clock::now() - started >=
                                                      std::chrono::milliseconds(BusyDialogDelayMs));
        });
        if (!done && !running.cancelled) {
            cursor.reset();
            CBusyDlg busy(FrontWindow(), text, [&] {
                running.cancelled = true;
                connection.AbortServerWork();
            });
            running.busy = &busy;
            busy.RunUntil([&] { return done.load(); });
            running.busy = nullptr;
        }
        // Cancelled before the dialog showed: the abort ends the work soon.
        RunEventLoopUntil([&] { return done.load(); });
    }
    worker.join();
    // Reset again so that the connection's later calls on the window thread are not aborted.
    connection.ResetAbort();
    current = nullptr;
    if (failure) {
        std::rethrow_exception(failure);
    }
    return running.cancelled ? ServerWorkResult::Cancelled : ServerWorkResult::Done;
}

bool ServerWorkRunning() {
    return current != nullptr;
}

void DismissBusyDialog() {
    if (current && current->busy) {
        current->busy->StandAside();
    }
}

void CancelServerWork() {
    if (!current) {
        return;
    }
    if (current->busy) {
        current->busy->Cancel();
        return;
    }
    current->cancelled = true;
    current->connection.AbortServerWork();
}
