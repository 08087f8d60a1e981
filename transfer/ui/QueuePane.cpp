/*
 * Shows the transfer queue as a notebook with two queue pages and a log page, and keeps them
 * current from the queue's wake-ups. The queue's listener only posts a call to the window thread,
 * which finds the pane through a file-level pointer that the destructor clears. OnQueueChanged
 * starts a half-second timer and reloads at most every 250 ms. The timer prunes done items,
 * reloads, and stops once the queue is idle and the Queue page is empty. Reload refreshes both
 * pages and the Failed tab's count, and at most once a second the status bar text from StatusText.
 */
#include "transfer/ui/QueuePane.h"

#include <wx/app.h>
#include <wx/time.h>

#include "platform/StatusText.h"
#include "transfer/queue/TransferQueue.h"
#include "transfer/ui/QueuePage.h"
#include "transfer/ui/ServerLogPage.h"

namespace {

// The pane that takes the queue's wake-ups (window thread only).
CQueuePane* livePane = nullptr;

} // namespace

CQueuePane::CQueuePane(wxWindow* parent, CTransferQueue& transfers)
    : wxNotebook(parent, wxID_ANY), queue(transfers), refresh(this) {
    queuePage = new CQueuePage(this, queue, false);
    failedPage = new CQueuePage(this, queue, true);
    log = new CServerLogPage(this);
    AddPage(queuePage, wxT("Queue"));
    AddPage(failedPage, wxT("Failed"));
    AddPage(log, wxT("Log"));
    for (CQueuePage* page : {queuePage, failedPage}) {
        // A command may take items off the list: both pages read it again.
        page->afterCommand = [this] { Reload(); };
    }
    // Set before the listener, so a wake-up posted at once already finds the pane; a second pane
    // would take the pointer over.
    livePane = this;
    queue.SetListener([] {
        if (wxTheApp) {
            // The pane is looked up when the posted call runs, not captured, so a call still
            // queued when the destructor runs finds null and does nothing.
            wxTheApp->CallAfter([] {
                if (livePane) {
                    livePane->OnQueueChanged();
                }
            });
        }
    });
    // Prune gets keepDone seconds, so a done item leaves the Queue page after about that long (5
    // unless set otherwise).
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        queue.Prune(keepDone);
        Reload();
        // The timer stops only when nothing runs and the Queue page shows no rows; the next
        // OnQueueChanged starts it again.
        if (!queue.Busy() && queuePage->RowCount() == 0) {
            refresh.Stop();
        }
    });
}

CQueuePane::~CQueuePane() {
    // The queue may be gone already: its owner takes its listener back.
    livePane = nullptr;
}

void CQueuePane::OnQueueChanged() {
    queue.TakeWake();
    const bool busy = queue.Busy();
    // workArrived fires only on the idle-to-busy edge, when wasBusy is false and busy is true;
    // three changes in a row while busy call it once.
    if (busy && !wasBusy && workArrived) {
        workArrived();
    }
    wasBusy = busy;
    if (!refresh.IsRunning()) {
        refresh.Start(500);
    }
    // At most four times a second: a fast queue changes far more often.
    const long long now = wxGetLocalTimeMillis().GetValue();
    // A change within 250 ms of the last reload is not shown here, but the running 500 ms timer
    // reloads soon after, so the last change still appears.
    if (now - reloadedAtMs >= 250) {
        Reload();
    }
}

void CQueuePane::Reload() {
    // Stamped before the pages reload, so both the 250 ms check in OnQueueChanged and the 1 s
    // status check below measure from the start of this reload.
    reloadedAtMs = wxGetLocalTimeMillis().GetValue();
    queuePage->Reload();
    failedPage->Reload();
    const wxString failedTitle = failedPage->RowCount() > 0
                                     ? wxString::Format(wxT("Failed (%ld)"), failedPage->RowCount())
                                     : wxString(wxT("Failed"));
    // Only a changed title is set: "Failed (3)" is left untouched while the count stays 3.
    if (GetPageText(FailedPage) != failedTitle) {
        SetPageText(FailedPage, failedTitle);
    }
    // The sums go over every item: once a second is enough for them.
    if (reloadedAtMs - statusAtMs >= 1000) {
        statusAtMs = reloadedAtMs;
        const std::wstring text = StatusText();
        // When idle (empty text), the status is posted as "Ready" only if the queue was busy at
        // its last change; otherwise the status bar is left alone.
        if (!text.empty() || wasBusy) {
            platform::PostStatusText(platform::PaneMessage, text.empty() ? L"Ready" : text);
        }
    }
}

std::wstring CQueuePane::StatusText() {
    const QueueTotals totals = queue.Totals();
    if (totals.filesLeft == 0) {
        return {};
    }
    const long long now = wxGetLocalTimeMillis().GetValue();
    // Speed is sampled every 2 s or more, as bytes moved since the last sample over the time
    // between: 4,000,000 more bytes after 2,000 ms gives 2,000,000 bytes/s. The first sample only
    // records, and a drop in moved keeps the old speed.
    if (now - sampledAtMs >= 2000) {
        if (sampledAtMs != 0 && totals.moved >= sampledMoved) {
            bytesPerSecond = static_cast<double>(totals.moved - sampledMoved) * 1000.0 /
                             static_cast<double>(now - sampledAtMs);
        }
        sampledAtMs = now;
        sampledMoved = totals.moved;
    }
    // Whole percent of all bytes, rounded down; 0 when the totals hold no bytes.
    const int percent = totals.bytes > 0 ? static_cast<int>(totals.moved * 100 / totals.bytes) : 0;
    std::wstring text = L"Queue: " + std::to_wstring(totals.filesLeft) +
                        (totals.filesLeft == 1 ? L" file left, " : L" files left, ") +
                        std::to_wstring(percent) + L"%";
    // Time left is bytes left over the sampled speed: 9,000,000 bytes at 2,000,000 bytes/s gives 4
    // s, and 7,500 s reads "2 h 5 min left".
    if (bytesPerSecond > 0 && totals.bytes > totals.moved) {
        const auto seconds = static_cast<long long>(
            static_cast<double>(totals.bytes - totals.moved) / bytesPerSecond);
        text += seconds >= 3600 ? L", " + std::to_wstring(seconds / 3600) + L" h " +
                                      std::to_wstring(seconds / 60 % 60) + L" min left"
                : seconds >= 60 ? L", " + std::to_wstring(seconds / 60) + L" min " +
                                      std::to_wstring(seconds % 60) + L" s left"
                                : L", " + std::to_wstring(seconds) + L" s left";
    }
    return text;
}
