#pragma once
// The pane under the file list: the transfers going on in the background
// ("Queue"), the ones that failed ("Failed") and the server log ("Log").
// It takes the queue's changes on the window thread, at most a few times a
// second, and shows the whole queue's progress in the status bar.

#include <functional>
#include <wx/notebook.h>
#include <wx/timer.h>

class CServerLogPage;
class CQueuePage;
class CTransferQueue;

class CQueuePane final : public wxNotebook {
public:
    static constexpr int QueuePage = 0;
    static constexpr int FailedPage = 1;
    static constexpr int LogPage = 2;
    // Seconds a done item stays on the Queue page, unless set otherwise
    // ("Keep Done Seconds" in the settings).
    static constexpr int KeepDoneSeconds = 5;

    // The queue outlives the pane, or its owner takes the queue's listener
    // back before the pane goes.
    CQueuePane(wxWindow* parent, CTransferQueue& queue);
    ~CQueuePane() override;

    CServerLogPage* Log() const { return log; }
    CQueuePage* Queue() const { return queuePage; }
    CQueuePage* Failed() const { return failedPage; }
    // Takes the queue's items afresh on both pages, and the status text.
    void Reload();
    // The queue's progress as the status bar shows it ("" when idle).
    std::wstring StatusText();
    void SetKeepDoneSeconds(int seconds) { keepDone = seconds; }
    // Told when the queue gets work (the frame shows the pane).
    std::function<void()> workArrived;

private:
    void OnQueueChanged();

    CTransferQueue& queue;
    CQueuePage* queuePage;
    CQueuePage* failedPage;
    CServerLogPage* log;
    wxTimer refresh;
    int keepDone = KeepDoneSeconds;
    long long reloadedAtMs = 0;
    long long statusAtMs = 0;
    bool wasBusy = false;
    // Time left is measured over the last seconds' bytes.
    long long sampledAtMs = 0;
    std::int64_t sampledMoved = 0;
    double bytesPerSecond = 0;
};
