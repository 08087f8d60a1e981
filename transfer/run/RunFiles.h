#pragma once
// How a job runs: its connections lent to it while it runs, its files as
// a queue of tasks on them (a file whose connection was lost goes to the
// head of the queue for the next free one while its own logs on again),
// the levels of a tree a depth at a time, and its one message at the end.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "transfer/TransferJob.h"
#include "transfer/file/FailureRecord.h"
#include "transfer/file/FileResult.h"
#include "transfer/run/JobFailures.h"
#include "transfer/run/TransferLanes.h"

// The connections of one job run, lent to the job while it runs. Logons
// start at once when the job may have several things to do, so that the
// connections are ready when the folders are listed or the files go.
class CJobLanes {
public:
    explicit CJobLanes(TransferJob& running)
        : job(running), lanes(running.connection, running.connections) {
        if (job.awaitLogons) {
            lanes.AwaitLogons();
        }
        const auto& items = job.list->Items();
        if (job.dialog.IsCancelRequested()) {
            // Nothing will be done.
        } else if (items.size() > 1 ||
                   std::any_of(items.begin(), items.end(),
                               [](const auto& item) { return item.isDirectory != 0; })) {
            lanes.Prepare();
        }
        job.lanes = &lanes;
    }
    ~CJobLanes() { job.lanes = nullptr; }
    CJobLanes(const CJobLanes&) = delete;
    CJobLanes& operator=(const CJobLanes&) = delete;
    CTransferLanes* operator->() { return &lanes; }
    CTransferLanes& operator*() { return lanes; }

private:
    TransferJob& job;
    CTransferLanes lanes;
};

// The common start of every job: the preparation, and the end of a job the
// user refused (IdCancel). A delete or move that finds the dialog already
// cancelled ends without a word, the dialog being on its way out.
bool BeginJob(TransferJob& job, bool quietWhenCancelled);

// The common end: the job's one message when anything failed (or its
// failures handed to the job's sink), then the list goes, and the dialog
// learns how the job ended.
void EndJob(TransferJob& job, CJobFailures& failures, bool failed = false);

// How lost connections come back for this job; the dialog says so while
// nothing moves.
void UseReconnectPolicy(TransferJob& job, CTransferLanes& lanes);

// Runs the files of a job on its connections as file tasks. A file whose
// connection was lost goes again on the next free connection, from where
// it stopped where it can, while its connection logs on again; a file that
// did not arrive whole goes once more; a file the server refuses fails with
// its reason and the others go on; a local file that cannot be written ends
// the job. Every failure lands in failures, named by subject(index). The
// files are attempts.size(); each one's attempt says what its earlier tries
// left (a file a connection has claimed may be read by that connection).
// The job's file events (when it has them) learn of each file as it goes;
// fileOf turns an index into the index of the planned file it is part of
// (none: the same).
void RunFiles(TransferJob& job, CTransferLanes& lanes, CJobFailures& failures,
              std::vector<FileAttempt>& attempts,
              const std::function<std::wstring(std::size_t)>& subject,
              const std::function<FileResult(TransferLane&, std::size_t, FileAttempt&)>& file,
              const std::function<std::size_t(std::size_t)>& fileOf = {});

// Runs the levels of a tree, a depth at a time (the items are sorted by
// depth): the items of one depth on all the job's connections at once, the
// next depth once they are all done. Stops between depths on a cancel. An
// item whose connection is lost goes again on another. left learns the
// items no connection was left for.
template <typename Item>
void RunDepthByDepth(TransferJob& job, CTransferLanes& lanes, const std::vector<Item>& items,
                     const std::function<bool(TransferLane&, const Item&)>& work,
                     std::vector<std::size_t>* left = nullptr) {
    for (std::size_t start = 0; start < items.size() && !job.dialog.IsCancelRequested();) {
        std::size_t end = start;
        while (end < items.size() && items[end].depth == items[start].depth) {
            ++end;
        }
        lanes.Run(
            end - start,
            [&](TransferLane& lane, std::size_t i) {
                CFailureRecord record(lane.client);
                if (work(lane, items[start + i]) || !record.ConnectionLost() ||
                    job.dialog.IsCancelRequested()) {
                    record.PassOn();
                    return LaneWork::Done;
                }
                return LaneWork::Lost;
            },
            [&] { return job.dialog.IsCancelRequested(); });
        if (left) {
            for (std::size_t i : lanes.Left()) {
                left->push_back(start + i);
            }
        }
        start = end;
    }
}
