#pragma once
// One large file fetched in ranges on several connections at once, into
// one part file: each range starts with REST at its first byte missing and
// ends with ABOR once its bytes are in (the last one with the data's end).
// The last range to arrive verifies the whole file and puts it in place.
// A range whose connection is lost goes on from where it stopped; what each
// range has in the part is kept in a record beside it, so that the next
// job goes on range by range too.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileTime.h"
#include "transfer/file/FileResult.h"
#include "transfer/file/LocalFd.h"
#include "transfer/file/RangeRecord.h"

struct TransferJob;
struct TransferLane;
class ITransferDialog;
class CJobProgress;

// Files this large are split where the server can start in the middle.
inline constexpr std::int64_t SegmentedFromBytes = std::int64_t{64} << 20;
// No range is smaller than this.
inline constexpr std::int64_t SmallestSegment = std::int64_t{16} << 20;

// How many ranges a file of this size is fetched in on this many
// connections (1: in one piece).
int SegmentsFor(std::int64_t size, int connections);

class CSegmentedDownload {
public:
    // A fresh download in this many ranges.
    CSegmentedDownload(std::wstring remotePath, std::wstring localPath, std::int64_t size,
                       platform::FILETIME modified, int segments, ITransferDialog& dialog);
    // One gone on from the part an earlier job left, as its record says.
    CSegmentedDownload(std::wstring remotePath, std::wstring localPath, RangeRecord resumed,
                       platform::FILETIME modified);
    CSegmentedDownload(const CSegmentedDownload&) = delete;
    CSegmentedDownload& operator=(const CSegmentedDownload&) = delete;
    // A file whose connections were lost keeps its part and record for the
    // next job, as does one the user stopped after going on from them; one
    // that failed or that the user stopped at its first try leaves nothing.
    ~CSegmentedDownload();

    int Segments() const { return static_cast<int>(ranges.done.size()); }
    const std::wstring& RemotePath() const { return remotePath; }
    // Fetches one range. Done for every range that arrived (the last of
    // them also verified the file and put it in place); Cancelled for a
    // range left because another one failed the file; Mismatch, with the
    // part gone, when the whole file's checksum is not the server's (the
    // file then goes once more in one piece).
    FileResult Fetch(TransferJob& job, TransferLane& lane, int segment, CJobProgress& progress);

private:
    // Where the file stands: its part not made yet, being filled, stopped
    // by the user, given up (a range failed), removed for a checksum that
    // differs, or renamed into place.
    enum class Stage { NotOpen, Filling, Stopped, Failed, Mismatched, InPlace };
    // Makes or opens the part on the first range's start (under the lock).
    FileResult OpenPart(CJobProgress& progress);
    // A range's bytes are in: the last one checks the file and renames it
    // over the target.
    FileResult RangeDone(TransferJob& job, TransferLane& lane, CJobProgress& progress);
    FileResult Finish(TransferJob& job, TransferLane& lane, CJobProgress& progress);
    // Gives the file up (under the lock).
    FileResult Fail(FileResult result);
    // The part and its record go (under the lock).
    void RemovePart();

    const std::wstring remotePath;
    const std::wstring localPath;
    const platform::FILETIME modified;
    // Gone on from an earlier job's part (what arrives is then kept when
    // the user stops the file).
    const bool resumed;
    // Asked at the end whether a stopped file keeps its part (none: only a
    // resumed one does).
    ITransferDialog* const dialog;
    std::mutex lock;
    CLocalFd part;
    // The part's name once it has been made ("" before).
    std::string partPath;
    Stage stage = Stage::NotOpen;
    // The size and the bytes of each range in the part so far.
    RangeRecord ranges;
    // What the record on disk says has arrived.
    std::int64_t recorded = 0;
    int rangesLeft;
};
