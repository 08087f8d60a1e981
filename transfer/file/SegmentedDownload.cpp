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

namespace {

// The record on disk is brought up to date after this many bytes, so that a
// program that ends mid-file loses at most this much of each file.
constexpr std::int64_t RecordEvery = std::int64_t{32} << 20;

RangeRecord FreshRanges(std::int64_t size, int segments) {
    RangeRecord ranges;
    ranges.size = size;
    ranges.done.assign(static_cast<std::size_t>(std::max(segments, 1)), 0);
    return ranges;
}

} // namespace

CSegmentedDownload::CSegmentedDownload(std::wstring remote, std::wstring local, std::int64_t bytes,
                                       platform::FILETIME listed, int segments,
                                       ITransferDialog& stops)
    : remotePath(std::move(remote)), localPath(std::move(local)), modified(listed), resumed(false),
      dialog(&stops), ranges(FreshRanges(bytes, segments)), rangesLeft(Segments()) {}

CSegmentedDownload::CSegmentedDownload(std::wstring remote, std::wstring local, RangeRecord earlier,
                                       platform::FILETIME listed)
    : remotePath(std::move(remote)), localPath(std::move(local)), modified(listed), resumed(true),
      dialog(nullptr), ranges(std::move(earlier)), recorded(ranges.Arrived()),
      rangesLeft(Segments()) {}

CSegmentedDownload::~CSegmentedDownload() {
    const bool keep =
        (stage == Stage::Filling ||
         (stage == Stage::Stopped && (resumed || (dialog && dialog->KeepsStoppedParts())))) &&
        ranges.Arrived() > 0;
    if (keep) {
        part.Close();
        WriteRangeRecord(localPath, ranges);
    } else if (stage != Stage::InPlace && stage != Stage::NotOpen) {
        RemovePart();
    }
}

void CSegmentedDownload::RemovePart() {
    part.Close();
    if (!partPath.empty()) {
        ::unlink(partPath.c_str());
        partPath.clear();
    }
    RemoveRangeRecord(localPath);
}

FileResult CSegmentedDownload::Fail(FileResult result) {
    if (stage == Stage::Filling) {
        stage = Stage::Failed;
    }
    return result;
}

FileResult CSegmentedDownload::OpenPart(CJobProgress& progress) {
    // Written beside the target, as a download in one piece is, and renamed
    // over it only once every range is in. The record goes down before the
    // first byte, so that a part with holes is never taken for one that
    // only lacks its end.
    part.Reset(OpenPartFile(localPath, resumed, partPath));
    const bool opened = part.Get() >= 0;
    if (!opened || (!resumed && !WriteRangeRecord(localPath, ranges))) {
        const int error = errno;
        if (opened) {
            RemovePart();
        }
        partPath.clear(); // nothing of ours to remove
        stage = Stage::Failed;
        return LocalFailure(error, true);
    }
    stage = Stage::Filling;
    progress.Add(ranges.Arrived());
    return {};
}

FileResult CSegmentedDownload::Fetch(TransferJob& job, TransferLane& lane, int segment,
                                     CJobProgress& progress) {
    const auto range = static_cast<std::size_t>(segment);
    std::int64_t from = 0;
    {
        std::lock_guard guard(lock);
        if (job.dialog.IsCancelRequested()) {
            if (stage == Stage::Filling) {
                stage = Stage::Stopped;
            }
            return {FileResult::End::Cancelled, {}};
        }
        if (stage == Stage::Failed || stage == Stage::Stopped) {
            // The file's end was told by the range that failed or stopped it.
            FileResult left{FileResult::End::Cancelled, {}};
            left.partOfFile = true;
            return left;
        }
        if (stage == Stage::NotOpen) {
            if (FileResult opened = OpenPart(progress); opened.end != FileResult::End::Done) {
                return opened;
            }
        }
        from = ranges.Begin(range) + ranges.done[range];
    }
    const std::int64_t end = ranges.End(range);
    if (from == end) {
        // An earlier job brought this range in whole.
        return RangeDone(job, lane, progress);
    }
    nsFTP::CFTPClient& client = lane.client;
    CFailureRecord record(client);
    std::unique_ptr<nsSocket::IBlockingSocket> data = lane.OpenTransfer(remotePath, false, from);
    if (!data) {
        const FileResult result = Unfinished(job, record);
        std::lock_guard guard(lock);
        return result.end == FileResult::End::Failed ? Fail(result) : result;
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
        return Fail(LocalFailure(error, true));
    }
    const DataLoopEnd moved = MoveData(
        client, *data, mine.Get(), DataDirection::Receive, from, job.blockSize, nullptr,
        [&](int count) {
            progress.Add(count);
            std::lock_guard guard(lock);
            ranges.done[range] += count;
            if (const std::int64_t arrived = ranges.Arrived(); arrived - recorded >= RecordEvery) {
                WriteRangeRecord(localPath, ranges);
                recorded = arrived;
            }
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
            return Fail(
                {FileResult::End::Failed,
                 extra != 0 ? SizeMismatchText(ranges.size + 1, ranges.size) : record.Reason()});
        }
        closed = client.CloseTransfer(std::move(data));
    } else {
        if (whole || cancelled || writeError != 0) {
            client.StopTransfer();
        }
        closed = client.CloseTransfer(std::move(data)) || whole;
    }
    if (cancelled) {
        std::lock_guard guard(lock);
        if (stage == Stage::Filling) {
            stage = Stage::Stopped;
        }
        return {FileResult::End::Cancelled, {}};
    }
    if (writeError != 0) {
        std::lock_guard guard(lock);
        return Fail(LocalFailure(writeError, true));
    }
    if (!whole || !closed || receiveFailed) {
        FileResult result = Unfinished(job, record);
        if (dataEnded && closed) {
            // The server says it sent it all: its copy is shorter now.
            result = {FileResult::End::Failed, SizeMismatchText(at, end)};
        }
        std::lock_guard guard(lock);
        return result.end == FileResult::End::Failed ? Fail(result) : result;
    }
    return RangeDone(job, lane, progress);
}

FileResult CSegmentedDownload::RangeDone(TransferJob& job, TransferLane& lane,
                                         CJobProgress& progress) {
    {
        std::lock_guard guard(lock);
        if (--rangesLeft > 0) {
            FileResult range;
            range.partOfFile = true;
            return range;
        }
    }
    return Finish(job, lane, progress);
}

FileResult CSegmentedDownload::Finish(TransferJob& job, TransferLane& lane,
                                      CJobProgress& progress) {
    nsFTP::CFTPClient& client = lane.client;
    const std::int64_t size = ranges.size;
    // Where the server can tell the file's checksum, the part is read once
    // and summed: its ranges came in no order a running sum could follow.
    if (const nsFTP::HashAlgorithm hash = client.VerifyingHash();
        hash != nsFTP::HashAlgorithm::None) {
        nsFTP::CFileDigest digest(hash);
        const std::optional<std::wstring> theirs = digest.UpdateFromFile(part.Get(), size)
                                                       ? client.RemoteFileHash(remotePath)
                                                       : std::nullopt;
        if (theirs && *theirs != digest.Hex()) {
            // Which range is wrong cannot be told: the file goes again in
            // one piece, counted afresh.
            std::lock_guard guard(lock);
            RemovePart();
            stage = Stage::Mismatched;
            progress.Add(-size);
            return {FileResult::End::Mismatch, ChecksumMismatchText(hash)};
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
        if (job.dialog.IsCancelRequested()) {
            stage = Stage::Stopped;
            return {FileResult::End::Cancelled, {}};
        }
        return Fail(LocalFailure(error, true));
    }
    stage = Stage::InPlace;
    RemoveRangeRecord(localPath);
    KeepListedTime(localPath, modified);
    return {};
}
