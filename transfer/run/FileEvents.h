#pragma once
// What a job tells about its files as they go, for a queue that shows each
// file: the files once the plan is made, then each one's start, bytes and
// end. Called on the job's connections' threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FileResult;

struct PlannedFile {
    std::wstring localPath;
    std::wstring remotePath;
    std::int64_t size = 0;
};

class IFileEvents {
public:
    // The job's files, indexed as the calls below index them: count of
    // them, each made by fileAt on demand (valid until RunEnded), so that
    // nobody pays for paths that are not wanted.
    virtual void Planned(std::size_t count,
                         const std::function<PlannedFile(std::size_t)>& fileAt) = 0;
    virtual void Started(std::size_t file) = 0;
    // Bytes of the file moved (negative: taken back for a file that starts
    // over).
    virtual void Moved(std::size_t file, std::int64_t bytes) = 0;
    // Its connection was lost: it waits for another one.
    virtual void Interrupted(std::size_t file) = 0;
    virtual void Ended(std::size_t file, const FileResult& result) = 0;
    // The files have all been run (or left): fileAt goes.
    virtual void RunEnded() {}

protected:
    ~IFileEvents() = default;
};
