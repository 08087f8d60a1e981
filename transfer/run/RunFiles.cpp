/*
 * Drives a transfer job from start to end. BeginJob prepares the job or gives up on it. RunFiles
 * hands each file to the job's connections and sorts every outcome into failures and file events.
 * EndJob hands back the job's own connection, shows or passes on the failures and closes the
 * dialog with its ending code. In RunFiles a mismatched file goes once more through
 * LaneWork::Again and a lost one through LaneWork::Lost, while a failure that stops the job sets a
 * flag the lanes poll before they take more work.
 */
#include "transfer/run/RunFiles.h"

#include <atomic>
#include <mutex>

#include "platform/MessageService.h"
#include "transfer/plan/JobPlan.h"

bool BeginJob(TransferJob& job, bool quietWhenCancelled) {
    if (quietWhenCancelled && job.dialog.IsCancelRequested()) {
        job.list.reset();
        return false;
    }
    if (!PrepareJob(job)) {
        job.list.reset();
        job.dialog.PostClose(platform::IdCancel);
        return false;
    }
    return true;
}

void EndJob(TransferJob& job, CJobFailures& failures, bool failed) {
    // Skipped on a cancel, so a stopped job starts no fresh logon here.
    if (job.lanes && !job.dialog.IsCancelRequested()) {
        // Handed back logged on, before the dialog learns the job is done.
        job.lanes->RestoreFirst();
    }
    if (job.failureSink) {
        job.failureSink(failures);
    } else {
        failures.Show(job.mode);
    }
    // Any recorded failure makes the job fail even when the caller passed false.
    failed = failed || !failures.Empty();
    job.list.reset();
    // Cancel outranks failure: a cancelled job closes with IdCancel even when it has failures.
    job.dialog.PostClose(job.dialog.IsCancelRequested() ? platform::IdCancel
                         : failed                       ? platform::IdAbort
                                                        : platform::IdOk);
}

void UseReconnectPolicy(TransferJob& job, CTransferLanes& lanes) {
    lanes.SetReconnectPolicy(
        {job.reconnectTries, job.reconnectPause, [&job](int attempt, int tries) {
             // With 5 tries, the second logon shows "Reconnecting (2 of 5)...".
             job.dialog.PostCurrentPath(L"Reconnecting (" + std::to_wstring(attempt) + L" of " +
                                        std::to_wstring(tries) + L")...");
         }});
}

void RunFiles(TransferJob& job, CTransferLanes& lanes, CJobFailures& failures,
              std::vector<FileAttempt>& attempts,
              const std::function<std::wstring(std::size_t)>& subject,
              const std::function<FileResult(TransferLane&, std::size_t, FileAttempt&)>& file,
              const std::function<std::size_t(std::size_t)>& fileOf) {
    const std::size_t count = attempts.size();
    IFileEvents* const events = job.events;
    // However the run ends, the events learn it while the files still stand.
    struct CRunEnded {
        IFileEvents* events;
        // The destructor sends RunEnded on every way out of RunFiles, the early return included,
        // and before the locals above it are destroyed.
        ~CRunEnded() {
            if (events) {
                events->RunEnded();
            }
        }
    } runEnded{events};
    // With no fileOf the index is used as it is; otherwise each index is mapped to the planned
    // file it belongs to.
    auto fileIndex = [&fileOf](std::size_t index) { return fileOf ? fileOf(index) : index; };
    auto fail = [&](std::size_t index, const std::wstring& reason) {
        if (events) {
            events->Ended(fileIndex(index), {FileResult::End::Failed, reason});
        }
    };
    // Files whose task has ended, one way or another (each set by the
    // connection that holds the file; read once every connection is done).
    std::vector<char> settled(count, 0);
    // Atomic because any lane thread may set it while stop reads it on others.
    std::atomic<bool> ended{false};
    std::mutex lostLock;
    std::wstring lastLost;
    UseReconnectPolicy(job, lanes);
    // The lanes poll this before each claim; once it is true no new index is taken.
    auto stop = [&] { return ended || job.dialog.IsCancelRequested(); };
    lanes.Run(
        count,
        [&](TransferLane& lane, std::size_t index) {
            FileAttempt& attempt = attempts[index];
            if (events) {
                events->Started(fileIndex(index));
            }
            // Until the work returns, the bytes this thread reports count for this file.
            const CJobProgress::CFileScope scope(fileIndex(index));
            const FileResult result = file(lane, index, attempt);
            switch (result.end) {
            case FileResult::End::Done:
            case FileResult::End::Cancelled:
                settled[index] = 1;
                // A result that is only part of a file sends no Ended event here.
                if (events && !result.partOfFile) {
                    events->Ended(fileIndex(index), result);
                }
                return LaneWork::Done;
            case FileResult::End::Mismatch:
                // The first mismatch gives a count of 1 and another try; the second gives 2 and
                // falls through to failure.
                if (++attempt.mismatches < 2) {
                    return LaneWork::Again;
                }
                break;
            case FileResult::End::Lost: {
                // The braces hold the lock only for the write, since lane threads share lastLost.
                std::lock_guard guard(lostLock);
                lastLost = result.reason;
            }
                attempt.lostReason = result.reason;
                // A file that keeps losing its connection fails alone.
                if (++attempt.lost <= job.reconnectTries) {
                    if (events) {
                        events->Interrupted(fileIndex(index));
                    }
                    return LaneWork::Lost;
                }
                break;
            case FileResult::End::Failed:
                // Once set it stays set; other lanes finish the file they hold but take no more.
                ended = ended || result.stopsJob;
                break;
            }
            // Every case that breaks out of the switch ends here: recorded, reported and settled.
            failures.Add(subject(index), result.reason);
            fail(index, result.reason);
            settled[index] = 1;
            return LaneWork::Done;
        },
        stop);
    // After a cancel no file is named as not tried.
    if (ended && !job.dialog.IsCancelRequested()) {
        // Stopped by a failure nothing else could get past: every file it
        // left is named.
        std::vector<std::wstring> notTried;
        for (std::size_t index = 0; index < count; ++index) {
            if (!settled[index]) {
                notTried.push_back(subject(index));
                fail(index, L"Not tried: the job ended before it.");
            }
        }
        if (!notTried.empty()) {
            failures.NotTried(std::move(notTried));
        }
        return;
    }
    if (!lanes.Left().empty() && !job.dialog.IsCancelRequested()) {
        // A file that was under way when the last connection went failed
        // with it; the ones never tried were not done.
        std::vector<std::wstring> notDone;
        for (std::size_t index : lanes.Left()) {
            // A nonzero lost count means the file was under way on a connection that went, so its
            // own loss reason is given.
            if (attempts[index].lost > 0) {
                failures.Add(subject(index), attempts[index].lostReason);
                fail(index, attempts[index].lostReason);
            } else {
                notDone.push_back(subject(index));
                fail(index,
                     lastLost.empty() ? std::wstring(L"No connection was left for it.") : lastLost);
            }
        }
        if (!notDone.empty()) {
            failures.NotDone(std::move(notDone), lastLost);
        }
    }
}
