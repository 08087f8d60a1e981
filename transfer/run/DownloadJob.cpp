#include "transfer/TransferJobs.h"

#include <sys/stat.h>

#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "platform/TextCodec.h"
#include "transfer/file/DownloadFile.h"
#include "transfer/file/PartFile.h"
#include "transfer/file/RangeRecord.h"
#include "transfer/file/SegmentedDownload.h"
#include "transfer/plan/JobPlan.h"
#include "transfer/run/RunFiles.h"

namespace {

// Creates the local folders of a relative path below the target folder, one
// level after the other; never anything outside the target.
void MakeLocalFolders(const std::wstring& target, const std::wstring& relative) {
    ::mkdir(platform::ToUtf8(target).c_str(), 0777);
    std::wstring path = target;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t slash = relative.find(L'/', start);
        if (slash == std::wstring::npos) {
            slash = relative.size();
        }
        path = JoinLocalPath(path, relative.substr(start, slash - start));
        ::mkdir(platform::ToUtf8(path).c_str(), 0777);
        start = slash + 1;
    }
}

} // namespace

void RunDownload(TransferJob& job) {
    CJobLanes lanes(job);
    if (!BeginJob(job, false)) {
        return;
    }
    CJobFailures failures;
    std::vector<std::wstring> unsafe;
    std::vector<const TransferItem*> files;
    for (TransferItem* item = job.list->FirstItem(false); item; item = job.list->NextItem(false)) {
        if (job.dialog.IsCancelRequested()) {
            break;
        }
        // Names come from the server: none may lead out of the target folder.
        if (!IsSafeRelativePath(item->TargetPath())) {
            unsafe.push_back(item->SourcePath());
            continue;
        }
        // Every level of the path is made, so a folder that holds only
        // folders arrives, and so do empty folders.
        if (item->isDirectory) {
            MakeLocalFolders(job.targetDirectory, item->TargetPath());
            continue;
        }
        const std::wstring folder = FolderOfPath(item->TargetPath());
        MakeLocalFolders(job.targetDirectory,
                         folder.empty() ? folder : folder.substr(0, folder.size() - 1));
        files.push_back(item);
    }
    CJobProgress progress(job.dialog, job.events);
    auto localPathOf = [&job](const TransferItem& item) {
        return JoinLocalPath(job.targetDirectory, item.TargetPath());
    };
    // A large file goes in ranges on the job's connections at once, where
    // the server can start in the middle of a file: one connection often
    // gets only a share of a long link. Each range is a task of its own.
    struct Task {
        std::size_t file;
        int segment;
    };
    std::vector<Task> tasks;
    std::vector<std::unique_ptr<CSegmentedDownload>> segmented(files.size());
    const bool canSplit = job.connection.Client().Features().restStream;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TransferItem& item = *files[i];
        // Ranges need the file's exact size. A part an earlier job filled in
        // ranges is gone on from in the same ranges.
        const bool exact = canSplit && item.size != UnknownSize && !item.sizeApproximate;
        const bool resumes = job.resumeParts.count(localPathOf(item)) != 0;
        std::optional<RangeRecord> earlier;
        if (exact && resumes) {
            earlier = ReadRangeRecord(localPathOf(item));
            if (earlier && earlier->size != item.size) {
                earlier.reset();
            }
        }
        int segments = 1;
        if (earlier) {
            segments = static_cast<int>(earlier->done.size());
            segmented[i] = std::make_unique<CSegmentedDownload>(
                item.SourcePath(), localPathOf(item), std::move(*earlier), item.modified);
        } else if (exact && !resumes && SegmentsFor(item.size, job.connections) > 1) {
            segments = SegmentsFor(item.size, job.connections);
            segmented[i] = std::make_unique<CSegmentedDownload>(
                item.SourcePath(), localPathOf(item), item.size, item.modified, segments,
                job.dialog);
        }
        for (int segment = 0; segment < segments; ++segment) {
            tasks.push_back({i, segmented[i] ? segment : -1});
        }
    }
    if (job.events) {
        job.events->Planned(files.size(), [&](std::size_t i) {
            return PlannedFile{localPathOf(*files[i]), files[i]->SourcePath(), files[i]->size};
        });
    }
    std::vector<FileAttempt> attempts(tasks.size());
    RunFiles(
        job, *lanes, failures, attempts,
        [&](std::size_t t) { return localPathOf(*files[tasks[t].file]); },
        [&](TransferLane& lane, std::size_t t, FileAttempt& attempt) {
            const Task& task = tasks[t];
            // A file in ranges whose checksum differed goes again in one
            // piece (its part is gone).
            if (task.segment >= 0 && attempt.mismatches == 0) {
                return segmented[task.file]->Fetch(job, lane, task.segment, progress);
            }
            const TransferItem& item = *files[task.file];
            const ClaimNextDownload claimNext = [&]() -> std::optional<NextDownload> {
                const std::optional<std::size_t> next =
                    lane.claimNext ? lane.claimNext() : std::nullopt;
                if (!next) {
                    return std::nullopt;
                }
                const TransferItem& following = *files[tasks[*next].file];
                if (following.sizeApproximate) {
                    return std::nullopt; // its SIZE goes first
                }
                // A range, and a file whose connection was lost under it (it
                // goes on from its part), start with REST: only the passive
                // port goes early.
                return NextDownload{following.SourcePath(),
                                    tasks[*next].segment >= 0 || attempts[*next].lost > 0 ||
                                        job.resumeParts.count(localPathOf(following)) != 0};
            };
            // A size the listing gave rounded is asked of the server: what
            // arrives is checked against the server's own figure.
            std::int64_t expected = item.size;
            if (item.sizeApproximate) {
                nsFTP::CFTPClient::CWithoutRefusals quiet(lane.client);
                expected = lane.client.RemoteFileSize(item.SourcePath()).value_or(UnknownSize);
            }
            FileResult result = DownloadFile(job, lane, item.SourcePath(), localPathOf(item),
                                             expected, progress, claimNext, &attempt);
            if (result.end == FileResult::End::Done) {
                KeepListedTime(localPathOf(item), item.modified);
            }
            return result;
        },
        [&tasks](std::size_t t) { return tasks[t].file; });
    job.connectionsUsed = lanes->ConnectionsUsed();
    if (!unsafe.empty()) {
        TransferList report(nullptr);
        report.rejectedNames = std::move(unsafe);
        ReportLeftOut(report);
    }
    // Folders no connection was left to list (named when they were left
    // out) leave the job unfinished.
    EndJob(job, failures, !job.list->unlistedFolders.empty());
}
