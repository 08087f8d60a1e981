#include "transfer/TransferJobs.h"

#include <sys/stat.h>

#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "platform/TextCodec.h"
#include "transfer/file/DownloadFile.h"
#include "transfer/file/PartFile.h"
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
    CJobProgress progress(job.dialog);
    auto localPathOf = [&job](const TransferItem& item) {
        return JoinLocalPath(job.targetDirectory, item.TargetPath());
    };
    RunFiles(
        job, *lanes, failures, files.size(), [&](std::size_t i) { return localPathOf(*files[i]); },
        [&](TransferLane& lane, std::size_t i, FileAttempt& attempt) {
            const TransferItem& item = *files[i];
            const ClaimNextDownload claimNext = [&]() -> std::optional<NextDownload> {
                const std::optional<std::size_t> next =
                    lane.claimNext ? lane.claimNext() : std::nullopt;
                if (!next) {
                    return std::nullopt;
                }
                const TransferItem& following = *files[*next];
                return NextDownload{following.SourcePath(),
                                    job.resumeParts.count(localPathOf(following)) != 0};
            };
            FileResult result = DownloadFile(job, lane, item.SourcePath(), localPathOf(item),
                                             item.size, progress, claimNext, &attempt);
            if (result.end == FileResult::End::Done) {
                KeepListedTime(localPathOf(item), item.modified);
            }
            return result;
        });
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
