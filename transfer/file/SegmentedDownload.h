#pragma once
// One large file fetched in ranges on several connections at once, into
// one part file: each range starts with REST at its first byte missing and
// ends with ABOR once its bytes are in (the last one with the data's end).
// The last range to arrive verifies the whole file and puts it in place.
// A range whose connection is lost goes on from where it stopped.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileTime.h"
#include "transfer/file/FileResult.h"
#include "transfer/file/LocalFd.h"

struct TransferJob;
struct TransferLane;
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
    CSegmentedDownload(std::wstring remotePath, std::wstring localPath, std::int64_t size,
                       platform::FILETIME modified, int segments);
    CSegmentedDownload(const CSegmentedDownload&) = delete;
    CSegmentedDownload& operator=(const CSegmentedDownload&) = delete;
    // A file that did not arrive leaves no part behind: its ranges are not
    // known to the next job.
    ~CSegmentedDownload();

    int Segments() const { return static_cast<int>(done.size()); }
    const std::wstring& RemotePath() const { return remotePath; }
    // Fetches one range. Done for every range that arrived (the last of
    // them also verified the file and put it in place); Cancelled for a
    // range left because another one failed the file.
    FileResult Fetch(TransferJob& job, TransferLane& lane, int segment, CJobProgress& progress);

private:
    std::int64_t Begin(int segment) const;
    std::int64_t End(int segment) const;
    // The file is whole: checked and renamed over the target.
    FileResult Finish(TransferJob& job, TransferLane& lane);

    const std::wstring remotePath;
    const std::wstring localPath;
    const std::int64_t size;
    const platform::FILETIME modified;
    std::mutex lock;
    CLocalFd part;
    // The part's name once it has been made ("" before).
    std::string partPath;
    // Where the file stands: its part not made yet, being filled, given up
    // (a range failed), or renamed into place.
    enum class Stage { NotOpen, Filling, Failed, InPlace };
    Stage stage = Stage::NotOpen;
    // Bytes of each range in the part so far.
    std::vector<std::int64_t> done;
    int rangesLeft;
};
