#include "transfer/TransferJobs.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "transfer/file/PartFile.h"
#include "transfer/file/UploadFile.h"
#include "transfer/plan/ReplaceMatcher.h"
#include "transfer/run/RunFiles.h"

void RunUpload(TransferJob& job) {
    CJobLanes lanes(job);
    if (!BeginJob(job, false)) {
        return;
    }
    CJobFailures failures;
    UseReconnectPolicy(job, *lanes);
    // Every folder of the tree exists before what it holds is sent, empty
    // folders too; a server that has one already refuses quietly. A folder
    // made by this job holds nothing yet: what goes into it cannot replace
    // anything, and needs no temporary name. The folders are made first,
    // level after level, the folders of a level on all connections at once;
    // then the files go on all of them.
    std::set<std::wstring> madeHere;
    std::mutex madeLock;
    if (lanes->First().MakeDirectory(job.targetDirectory, false)) {
        madeHere.insert(job.targetDirectory);
    }
    struct Folder {
        std::wstring remotePath;
        std::size_t depth;
    };
    std::vector<Folder> folders;
    for (TransferItem* item = job.list->FirstItem(false); item; item = job.list->NextItem(false)) {
        if (item->isDirectory) {
            const std::wstring& path = item->TargetPath();
            folders.push_back(
                {JoinRemotePath(job.targetDirectory, path),
                 static_cast<std::size_t>(std::count(path.begin(), path.end(), L'/'))});
        }
    }
    // Parents before children, whatever order the items came in.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder& a, const Folder& b) { return a.depth < b.depth; });
    RunDepthByDepth<Folder>(job, *lanes, folders, [&](TransferLane& lane, const Folder& folder) {
        if (lane.MakeDirectory(folder.remotePath, false)) {
            std::lock_guard guard(madeLock);
            madeHere.insert(folder.remotePath);
            return true;
        }
        return false;
    });
    // The paths are made as each file goes, so that a tree of millions of
    // files keeps no second copy of them.
    struct File {
        const TransferItem* item;
        bool mayExist;
    };
    auto remotePathOf = [&job](const File& file) {
        return JoinRemotePath(job.targetDirectory, file.item->TargetPath());
    };
    std::vector<File> files;
    for (TransferItem* item = job.list->FirstItem(true); item; item = job.list->NextItem(true)) {
        const std::wstring target = item->TargetPath();
        const std::wstring remotePath = JoinRemotePath(job.targetDirectory, target);
        const std::wstring folder = remotePath.substr(0, remotePath.find_last_of(L'/'));
        const bool inNewFolder = madeHere.count(folder.empty() ? L"/" : folder) != 0;
        const bool topLevel = target.find(L'/') == std::wstring::npos;
        const bool mayExist = !inNewFolder && !(topLevel && job.targetNames &&
                                                !job.targetNames->count(FoldCase(target)));
        files.push_back({item, mayExist});
    }
    CJobProgress progress(job.dialog, job.events);
    if (job.events) {
        job.events->Planned(files.size(), [&](std::size_t i) {
            return PlannedFile{files[i].item->SourcePath(), remotePathOf(files[i]),
                               files[i].item->size};
        });
    }
    std::vector<FileAttempt> attempts(files.size());
    RunFiles(
        job, *lanes, failures, attempts, [&](std::size_t i) { return files[i].item->SourcePath(); },
        [&](TransferLane& lane, std::size_t i, FileAttempt& attempt) {
            const File& file = files[i];
            const std::wstring remotePath = remotePathOf(file);
            FileResult result = UploadFile(job, lane, remotePath, file.item->SourcePath(),
                                           file.item->size, progress, file.mayExist, &attempt);
            if (result.end == FileResult::End::Done) {
                // The file keeps its time where the server lets it be set;
                // when this connection has another file to send, that
                // file's passive port is asked for at the same time, and
                // its STOR too when it goes to a name nothing has yet (a
                // temporary one, or one in a folder this job made).
                const std::optional<std::size_t> next =
                    lane.passive && lane.claimNext ? lane.claimNext() : std::nullopt;
                std::optional<std::wstring> nextStore;
                const std::wstring following = next ? remotePathOf(files[*next]) : L"";
                // Not for a file whose connection was lost under it: the
                // bytes it left on the server are gone on from, not emptied.
                if (next && !job.resumeUploads.count(following) && attempts[*next].lost == 0) {
                    if (!files[*next].mayExist) {
                        nextStore = following;
                    } else if (job.connection.SafeUploads()) {
                        nextStore = TemporaryUploadPath(following);
                    }
                }
                lane.client.SetRemoteFileTime(remotePath,
                                              platform::UnixFromFileTime(file.item->modified),
                                              next.has_value(), nextStore ? &*nextStore : nullptr);
            }
            return result;
        });
    job.connectionsUsed = lanes->ConnectionsUsed();
    EndJob(job, failures);
}
