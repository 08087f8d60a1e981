/*
 * Connects a transfer job on a worker thread to a progress window. The job's reports are stored
 * under reportLock, keeping only the newest path and position, and a report asks the window for a
 * wake-up only when none is pending. On the window thread, OnWake takes the stored values and
 * turns them into texts, the bar and the close. If the worker has not finished, the destructor
 * cuts it short and waits for it, keeping events running meanwhile.
 */
#include "transfer/ui/TransferDialogCore.h"

#include "connection/ServerConnection.h"
#include "platform/EventPump.h"
#include "platform/MessageService.h"
#include "transfer/run/TransferConnections.h"

// handOver is declared before job, so it reads the list's pointer before the list moves into the
// job; moving a unique_ptr keeps its target, so that pointer stays valid.
CTransferDialogCore::CTransferDialogCore(CServerConnection& connection,
                                         std::unique_ptr<TransferList> list,
                                         std::wstring targetDirectory, TransferMode mode,
                                         ITransferWindow& owner)
    : handOver(list.get(), mode, targetDirectory), job{connection, std::move(list),
                                                       std::move(targetDirectory), mode, *this},
      window(owner) {
    job.events = &handOver;
    // The connection count and reconnect tries come from stored settings; the setters may override
    // them before Start.
    job.connections = StoredTransferConnections(connection.Sites().Store());
    job.reconnectTries = StoredReconnectTries(connection.Sites().Store());
}

CTransferDialogCore::~CTransferDialogCore() {
    if (worker.joinable() && !finished) {
        // Normally the dialog ends only after its job; if not, the job is
        // cut short and waited for with the window's events running, so a
        // question it is asking now still gets its answer.
        cancel = true;
        job.connection.AbortServerWork();
        platform::RunEventsUntil([this] { return finished.load(); });
    }
    JoinWorker();
}

bool CTransferDialogCore::Start() {
    // TitleText is empty for a mode it does not know, which rules out unknown modes. A joinable
    // worker means Start already ran.
    if (!job.list || TitleText(job.mode).empty() || worker.joinable()) {
        return false;
    }
    // A cancel that cut an earlier job short must not cut this one.
    job.connection.ResetAbort();
    worker = std::thread([this] {
        RunJob(job);
        // finished is set before the final Wake, so the window reads it as true once woken.
        finished = true;
        Wake();
    });
    return true;
}

void CTransferDialogCore::RequestHandOver() {
    // The hand-over is marked before the cancel, so KeepsStoppedParts already answers true when
    // the job sees the stop.
    handOver.Request();
    RequestCancel();
}

void CTransferDialogCore::RequestCancel() {
    cancel = true;
    job.connection.StopTransfers();
}

void CTransferDialogCore::JoinWorker() {
    if (worker.joinable()) {
        worker.join();
    }
}

void CTransferDialogCore::Wake() {
    // Only the first report since the last OnWake asks the window; later ones just overwrite the
    // pending values. A thousand PostPosition calls between two wake-ups cost one RequestWake.
    if (!wakePending.exchange(true)) {
        window.RequestWake();
    }
}

void CTransferDialogCore::PostCurrentPath(std::wstring path) {
    {
        std::lock_guard guard(reportLock);
        pendingPath = std::move(path);
    }
    Wake();
}

void CTransferDialogCore::PostPosition(std::uint64_t position) {
    {
        std::lock_guard guard(reportLock);
        pendingPosition = position;
    }
    Wake();
}

void CTransferDialogCore::SetProgressRange(std::uint64_t total) {
    {
        std::lock_guard guard(reportLock);
        range = total;
        rangeChanged = true;
    }
    Wake();
}

void CTransferDialogCore::PostClose(int result) {
    {
        std::lock_guard guard(reportLock);
        closeResult = result;
    }
    Wake();
}

int CTransferDialogCore::AskReplace(bool isDirectory, const std::wstring& name,
                                    const std::wstring& serverText, const std::wstring& localText,
                                    bool offerResume) {
    const int answer =
        window.AskReplaceOnWindowThread(isDirectory, name, serverText, localText, offerResume);
    // "Do the same for the remaining items" after Resume: an item with
    // nothing to resume is replaced.
    return answer == platform::IdResume && !offerResume ? platform::IdOk : answer;
}

void CTransferDialogCore::OnWake() {
    // Cleared before the values are taken, so a report arriving during this call asks for a new
    // wake-up instead of waiting unseen.
    wakePending = false;
    std::optional<std::wstring> path;
    std::optional<std::uint64_t> position;
    std::optional<int> close;
    std::uint64_t total;
    bool newRange;
    {
        std::lock_guard guard(reportLock);
        // Swapping empties the pending values, so each report is shown once.
        path.swap(pendingPath);
        position.swap(pendingPosition);
        close.swap(closeResult);
        total = range;
        newRange = rangeChanged;
        rangeChanged = false;
    }
    if (closed) {
        return; // reports after the dialog has ended are dropped
    }
    if (path) {
        window.ShowPathText(*path);
    }
    // A position is shown against the latest range; a new range with no position resets the bar to
    // zero.
    if (position) {
        window.ShowCountText(CountText(job.mode, *position, total));
        window.SetBar(*position, total);
    } else if (newRange) {
        window.SetBar(0, total);
    }
    if (close) {
        // Once set, every later report is dropped at the check above.
        closed = true;
        window.OnWorkerClose(*close);
    }
}
