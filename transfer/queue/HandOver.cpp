/*
 * Collects what a handed-over job leaves for the queue. Planned makes one done flag per planned
 * file, Ended sets a flag when its file ends Done, and RunEnded, only after Request, copies each
 * unflagged file into left. Take then builds the queue request from those files, or from the
 * chosen entries when no plan came.
 */
#include "transfer/queue/HandOver.h"

#include "transfer/file/FileResult.h"

CHandOverRecord::CHandOverRecord(const TransferList* list, TransferMode jobMode,
                                 std::wstring target)
    : mode(jobMode), targetFolder(std::move(target)) {
    if (list) {
        chosen = QueueEntries(*list);
    }
}

void CHandOverRecord::Planned(std::size_t count,
                              const std::function<PlannedFile(std::size_t)>& files) {
    fileAt = files;
    done.assign(count, 0);
    planned = true;
}

void CHandOverRecord::Ended(std::size_t file, const FileResult& result) {
    if (file < done.size() && result.end == FileResult::End::Done) {
        done[file] = 1;
    }
}

void CHandOverRecord::RunEnded() {
    if (requested) {
        for (std::size_t i = 0; i < done.size(); ++i) {
            if (!done[i]) {
                left.push_back(fileAt(i));
            }
        }
    }
    fileAt = nullptr;
}

QueueRequest CHandOverRecord::Take() {
    QueueRequest request;
    request.mode = mode;
    request.targetFolder = targetFolder;
    // Without a Planned call no files were counted, so the chosen entries go over instead.
    if (!planned) {
        // Stopped while it was being planned: planned again in the queue,
        // asking what it asked.
        request.entries = std::move(chosen);
        return request;
    }
    // The user answered its questions already.
    request.carriesOn = true;
    for (PlannedFile& file : left) {
        // An upload's source is local and its target remote, and a download the reverse. The
        // target is kept relative to the job's target folder when PathBelow gives a non-empty
        // path, otherwise whole.
        const bool upload = mode == ModeUpload;
        const std::wstring& target = upload ? file.remotePath : file.localPath;
        QueueEntry entry;
        entry.size = file.size;
        entry.source = upload ? file.localPath : file.remotePath;
        const std::wstring below = PathBelow(targetFolder, target);
        entry.target = below.empty() ? target : below;
        request.entries.push_back(std::move(entry));
    }
    left.clear();
    return request;
}
