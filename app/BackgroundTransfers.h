#pragma once
// The main window's side of the background queue: the queue itself (kept
// in the user's queue database), the transfers the view sends to it when
// "Transfer in Background" is on, the replace questions of its jobs (shown
// when no other dialog is open), the question at start about what the last
// run left, and a desktop notification when a job ends while the window is
// not in front.

#include <functional>
#include <memory>
#include <string>
#include <wx/window.h>

#include "transfer/TransferMode.h"
#include "transfer/queue/TransferQueue.h"

class CQuarnDoc;
class TransferList;

namespace platform {
class CSettingsStore;
}

class CBackgroundTransfers {
public:
    CBackgroundTransfers(wxWindow& frame, CQuarnDoc& document, platform::CSettingsStore& store);
    ~CBackgroundTransfers();
    CBackgroundTransfers(const CBackgroundTransfers&) = delete;
    CBackgroundTransfers& operator=(const CBackgroundTransfers&) = delete;

    CTransferQueue& Queue() { return *queue; }
    // Why the queue database could not be used ("" when it is).
    const std::wstring& StoreProblem() const { return storeProblem; }

    // Whether downloads and uploads the user starts go to the queue.
    bool Enabled() const;
    void SetEnabled(bool enabled);
    // Queues the items (when enabled) on a connection of their own to the
    // site the window is connected to; false leaves them to the dialog.
    bool Send(const TransferList& items, const std::wstring& target, TransferMode mode);
    // Queues what a progress dialog sent to the background left, on the
    // site the window is connected to.
    void HandOver(QueueRequest&& left);
    // Applies the stored connection settings to the queue's next jobs.
    void ReadSettings();

    // Called on the window thread when a background upload has put files on
    // the server (the folder on show may hold them now).
    std::function<void()> uploadEnded;

    // At start: asks whether to go on with what the last run left.
    void OfferLeftFromLastTime();
    // Closing: pending questions are answered Cancel, running jobs stop
    // (their parts stay for the next start).
    void StopAll();

private:
    QueueAnswer Ask(const std::wstring& site, bool isDirectory, const std::wstring& name,
                    const std::wstring& serverText, const std::wstring& localText,
                    bool offerResume);
    void Notify(TransferMode mode, int done, int failed);

    wxWindow& frame;
    CQuarnDoc& document;
    platform::CSettingsStore& store;
    std::wstring storeProblem;
    std::unique_ptr<CTransferQueue> queue;
    // Set on the window thread when the window closes.
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
};
