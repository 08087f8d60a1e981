#pragma once
// A page of the queue pane: the files of the background jobs ("Queue") or
// the ones that failed, with their reasons ("Failed"). A virtual list: it
// shows only the rows on the screen, so a queue of a hundred thousand
// files scrolls as one of ten.

#include <functional>
#include <map>
#include <vector>
#include <wx/listctrl.h>
#include <wx/panel.h>

#include "transfer/queue/TransferQueue.h"

class CQueueList;

class CQueuePage final : public wxPanel {
public:
    // The context menu's commands.
    enum : int {
        IdStop = 5401,
        IdRemove,
        IdRetry,
        IdMoveUp,
        IdMoveDown,
        IdOpenFolder,
        IdClearFinished,
    };

    CQueuePage(wxWindow* parent, CTransferQueue& queue, bool failedPage);

    // Takes the queue's items afresh (window thread).
    void Reload();
    long RowCount() const { return static_cast<long>(rows.size()); }
    // A cell as shown.
    wxString CellText(long row, long column) const;
    wxListCtrl* List() const;
    // The items of the selected rows.
    std::vector<const QueueItem*> Selected() const;
    // Runs a context menu command on the selection.
    void RunCommand(int id);
    bool IsCommandEnabled(int id) const;
    // Called after a command changed the queue.
    std::function<void()> afterCommand;

private:
    void ShowMenu();
    void MeasureSpeeds();

    CTransferQueue& queue;
    const bool failedPage;
    CQueueList* list;
    std::vector<const QueueItem*> rows;
    // The queue's layout the rows were taken at.
    std::uint64_t rowsLayout = 0;
    bool rowsTaken = false;
    // Bytes a running item had at the last measure, and its speed since.
    struct Speed {
        std::int64_t moved = 0;
        double bytesPerSecond = 0;
    };
    std::map<const QueueItem*, Speed> speeds;
    long long measuredAtMs = 0;
};
