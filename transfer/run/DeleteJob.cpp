#include "transfer/TransferJobs.h"

#include <algorithm>
#include <atomic>

#include "connection/ServerConnection.h"
#include "transfer/run/RunFiles.h"

void RunDelete(TransferJob& job) {
    CJobLanes lanes(job);
    if (!BeginJob(job, true)) {
        return;
    }
    CJobFailures failures;
    if (!job.list->leftOutFolders.empty() || !job.list->unlistedFolders.empty()) {
        // Half a tree is worse than none: nothing is deleted.
        EndJob(job, failures, true);
        return;
    }
    UseReconnectPolicy(job, *lanes);
    struct Doomed {
        const TransferItem* item;
        std::size_t depth;
    };
    std::vector<Doomed> doomed;
    for (TransferItem* item = job.list->FirstItem(false); item; item = job.list->NextItem(false)) {
        if (job.dialog.IsCancelRequested()) {
            break;
        }
        const std::wstring path = item->SourcePath();
        doomed.push_back(
            {item, static_cast<std::size_t>(std::count(path.begin(), path.end(), L'/'))});
    }
    // Deepest first: everything inside a folder goes before the folder. The
    // items of one depth go on all connections at once; the next depth
    // starts when they are all done.
    std::stable_sort(doomed.begin(), doomed.end(),
                     [](const Doomed& a, const Doomed& b) { return a.depth > b.depth; });
    std::atomic<std::uint64_t> done{0};
    std::vector<std::size_t> left;
    RunDepthByDepth<Doomed>(
        job, *lanes, doomed,
        [&](TransferLane& lane, const Doomed& doomedItem) {
            const std::wstring path = doomedItem.item->SourcePath();
            job.dialog.PostCurrentPath(path);
            CFailureRecord record(lane.client);
            const bool deleted = doomedItem.item->isDirectory != 0 ? lane.RemoveDirectory(path)
                                                                   : lane.DeleteFile(path);
            if (!deleted && record.ConnectionLost() && !job.dialog.IsCancelRequested()) {
                // Gone with the connection: tried again on another.
                record.PassOn();
                return false;
            }
            if (!deleted) {
                failures.Add(path, record.Reason());
            }
            record.Clear();
            job.dialog.PostPosition(done++);
            return true;
        },
        &left);
    if (!left.empty() && !job.dialog.IsCancelRequested()) {
        std::vector<std::wstring> notDone;
        for (std::size_t i : left) {
            notDone.push_back(doomed[i].item->SourcePath());
        }
        failures.NotDone(std::move(notDone), {});
    }
    job.connectionsUsed = lanes->ConnectionsUsed();
    EndJob(job, failures);
}
