#pragma once
// What a job run behind the progress dialog leaves for the queue when the
// user sends it to the background: the files it has not moved yet, once
// its plan stands, or else the entries the user chose. The job is stopped
// with the parts of its unfinished files kept, and the queue goes on from
// them.

#include <atomic>
#include <functional>
#include <vector>

#include "transfer/plan/TransferList.h"
#include "transfer/queue/TransferQueue.h"
#include "transfer/run/FileEvents.h"

class CHandOverRecord final : public IFileEvents {
public:
    // chosen may be none (a job without a list does nothing).
    CHandOverRecord(const TransferList* chosen, TransferMode mode, std::wstring targetFolder);

    // Window thread, while the job runs: what is left is to be handed over.
    void Request() { requested = true; }
    bool Requested() const { return requested; }
    // Once the job has ended: what the queue takes on (no site yet; no
    // entries when nothing was left).
    QueueRequest Take();

    // IFileEvents, on the job's threads.
    void Planned(std::size_t count, const std::function<PlannedFile(std::size_t)>& fileAt) override;
    void Started(std::size_t) override {}
    void Moved(std::size_t, std::int64_t) override {}
    void Interrupted(std::size_t) override {}
    void Ended(std::size_t file, const FileResult& result) override;
    void RunEnded() override;

private:
    const TransferMode mode;
    const std::wstring targetFolder;
    std::vector<QueueEntry> chosen;
    std::atomic<bool> requested{false};
    std::function<PlannedFile(std::size_t)> fileAt;
    // One flag a file, each set by the connection that moved it.
    std::vector<char> done;
    bool planned = false;
    std::vector<PlannedFile> left;
};
