#include "transfer/file/SegmentedDownload.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/FileDigest.h"
#include "platform/TextCodec.h"
#include "transfer/TransferJob.h"
#include "transfer/file/DataLoop.h"
#include "transfer/file/FailureRecord.h"
#include "transfer/file/PartFile.h"
#include "transfer/run/TransferLanes.h"

int SegmentsFor(std::int64_t size, int connections) {
    if (size < SegmentedFromBytes || connections < 2) {
        return 1;
    }
    return static_cast<int>(std::min<std::int64_t>(connections, size / SmallestSegment));
}

CSegmentedDownload::CSegmentedDownload(std::wstring remote, std::wstring local, std::int64_t bytes,
                                       platform::FILETIME listed, int segments)
    : remotePath(std::move(remote)), localPath(std::move(local)), size(bytes), modified(listed),
      done(static_cast<std::size_t>(std::max(segments, 1)), 0), rangesLeft(Segments()) {}

CSegmentedDownload::~CSegmentedDownload() {
    if (stage != Stage::InPlace && !partPath.empty()) {
        part.Close();
        ::unlink(partPath.c_str());
    }
}

std::int64_t CSegmentedDownload::Begin(int segment) const {
    return size / Segments() * segment;
}

std::int64_t CSegmentedDownload::End(int segment) const {
    return segment + 1 == Segments() ? size : Begin(segment + 1);
}

FileResult CSegmentedDownload::Fetch(TransferJob& job, TransferLane& lane, int segment,
                                     CJobProgress& progress) {
    if (job.dialog.IsCancelRequested()) {
        return {FileResult::End::Cancelled, {}};
    }
    std::int64_t from = 0;
    {
        std::lock_guard guard(lock);
        if (stage == Stage::Failed) {
            return {FileResult::End::Cancelled, {}};
        }
        if (stage == Stage::NotOpen) {
            // Written beside the target, as a download in one piece is,
            // and renamed over it only once every range is in.
            part.Reset(OpenPartFile(localPath, false, partPath));
            if (part.Get() < 0) {
                const int error = errno;
                partPath.clear(); // nothing of ours to remove
                stage = Stage::Failed;
                return LocalFailure(error, true);
            }
            stage = Stage::Filling;
        }
        from = Begin(segment) + done[static_cast<std::size_t>(segment)];
    }
    const std::int64_t end = End(segment);
    nsFTP::CFTPClient& client = lane.client;
    CFailureRecord record(client);
    std::unique_ptr<nsSocket::IBlockingSocket> data = lane.OpenTransfer(remotePath, false, from);
    if (!data) {
        const FileResult result = Unfinished(job, record);
        if (result.end == FileResult::End::Failed) {
            std::lock_guard guard(lock);
            stage = Stage::Failed;
        }
        return result;
    }
    job.dialog.PostCurrentPath(remotePath);
    // Each range writes through a descriptor of its own, placed at its
    // first missing byte, so that the kernel can move its bytes straight
    // from the socket into the file.
    CLocalFd mine(::open(partPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (mine.Get() < 0 || ::lseek(mine.Get(), static_cast<off_t>(from), SEEK_SET) != from) {
        const int error = errno;
        client.StopTransfer();
        client.CloseTransfer(std::move(data));
        std::lock_guard guard(lock);
        stage = Stage::Failed;
        return LocalFailure(error, true);
    }
    const DataLoopEnd moved = MoveData(
        client, *data, mine.Get(), DataDirection::Receive, from, job.blockSize, nullptr,
        [&](int count) {
            progress.Add(count);
            std::lock_guard guard(lock);
            done[static_cast<std::size_t>(segment)] += count;
        },
        [&job] { return job.dialog.IsCancelRequested(); }, end - from);
    const std::int64_t at = from + moved.moved;
    const int writeError = moved.localError;
    const bool receiveFailed = moved.networkFailed;
    const bool dataEnded = moved.ended;
    std::vector<char> block(1);
    const bool cancelled = job.dialog.IsCancelRequested();
    // A range that has its bytes before the server's data ends (every range
    // but the last) is ended with ABOR; so is one the user or a local
    // failure stops. The last range's end is the data's own.
    const bool whole = at == end;
    bool closed = false;
    if (whole && segment + 1 == Segments()) {
        int extra = 0;
        // The server's copy may have grown since it was listed.
        if (!client.ReceiveBlock(*data, block.data(), 1, extra) || extra != 0) {
            client.StopTransfer();
            client.CloseTransfer(std::move(data));
            std::lock_guard guard(lock);
            stage = Stage::Failed;
            return {FileResult::End::Failed,
                    extra != 0 ? SizeMismatchText(size + 1, size) : record.Reason()};
        }
        closed = client.CloseTransfer(std::move(data));
    } else {
        if (whole || cancelled || writeError != 0) {
            client.StopTransfer();
        }
        closed = client.CloseTransfer(std::move(data)) || whole;
    }
    if (writeError != 0 && !cancelled) {
        std::lock_guard guard(lock);
        stage = Stage::Failed;
        return LocalFailure(writeError, true);
    }
    if (!whole || !closed || receiveFailed) {
        FileResult result =
            cancelled ? FileResult{FileResult::End::Cancelled, {}} : Unfinished(job, record);
        if (dataEnded && closed && !cancelled) {
            // The server says it sent it all: its copy is shorter now.
            result = {FileResult::End::Failed, SizeMismatchText(at, end)};
        }
        if (result.end == FileResult::End::Failed) {
            std::lock_guard guard(lock);
            stage = Stage::Failed;
        }
        return result;
    }
    {
        std::lock_guard guard(lock);
        if (--rangesLeft > 0) {
            return {};
        }
    }
    return Finish(job, lane);
}

FileResult CSegmentedDownload::Finish(TransferJob& job, TransferLane& lane) {
    nsFTP::CFTPClient& client = lane.client;
    // Where the server can tell the file's checksum, the part is read once
    // and summed: its ranges came in no order a running sum could follow.
    if (const nsFTP::HashAlgorithm hash = client.VerifyingHash();
        hash != nsFTP::HashAlgorithm::None) {
        nsFTP::CFileDigest digest(hash);
        const std::optional<std::wstring> theirs = digest.UpdateFromFile(part.Get(), size)
                                                       ? client.RemoteFileHash(remotePath)
                                                       : std::nullopt;
        if (theirs && *theirs != digest.Hex()) {
            std::lock_guard guard(lock);
            stage = Stage::Failed;
            return {FileResult::End::Failed, ChecksumMismatchText(hash)};
        }
    }
    const std::string target = platform::ToUtf8(localPath);
    const bool replacing = ::access(target.c_str(), F_OK) == 0;
    struct stat info {};
    int error = 0;
    if (::fstat(part.Get(), &info) != 0 || info.st_size != size) {
        error = EIO;
    } else if ((replacing && ::fsync(part.Get()) != 0) || !part.Close()) {
        error = errno;
    } else if (::rename(partPath.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    std::lock_guard guard(lock);
    if (error != 0) {
        stage = Stage::Failed;
        return job.dialog.IsCancelRequested() ? FileResult{FileResult::End::Cancelled, {}}
                                              : LocalFailure(error, true);
    }
    stage = Stage::InPlace;
    KeepListedTime(localPath, modified);
    return {};
}
