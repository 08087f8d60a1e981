#pragma once
// The wx side of the core's user-interface services: message boxes shown on
// the main thread for any caller, and the status bar fed from any thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <wx/statusbr.h>
#include <wx/weakref.h>

#include "platform/MessageService.h"
#include "platform/WindowTarget.h"

// Shows message boxes on the main thread. A worker thread's request is handed
// to the main thread and the worker waits for the answer.
class CWxMessageService final : public platform::IMessageService {
public:
    int ShowMessage(const std::wstring& text, const std::wstring& caption, unsigned flags) override;
};

// The status bar as a target of posted pane texts; the frame attaches its
// status bar once it exists. Texts are coalesced: each pane shows the last
// one posted, and one delivery at a time waits in the main thread's queue,
// so a worker's stream of server replies cannot crowd out other posts.
class CWxStatusBarTarget final : public platform::IStatusBarTarget {
public:
    CWxStatusBarTarget();
    // Main thread only.
    void Attach(wxStatusBar* bar);
    void PostPaneText(int pane, std::wstring text) override;

private:
    struct Shared {
        std::mutex lock;
        std::map<int, std::wstring> texts; // not yet shown, by pane
        bool deliveryPosted = false;
        wxWeakRef<wxStatusBar> statusBar; // touched on the main thread only
    };
    // Shared with the posted deliveries, which may outlive the target.
    std::shared_ptr<Shared> shared;
};

// Runs the call on the main thread and returns its result: at once on the
// main thread; from any other thread it is handed to the main thread, and
// the caller waits for it.
int RunOnWindowThread(const std::function<int()>& call);

// Shows one box now; main thread only.
int ShowMessageBoxNow(const std::wstring& text, const std::wstring& caption, unsigned flags);
