/*
 * Keeps the text record beside a part file that says how many bytes each range holds: a header
 * line, the file size, the range count, then one count per range. Reading rejects any record whose
 * numbers do not fit the ranges that Begin and End derive from the size. Writing goes to a ".new"
 * file, which is then renamed over the record.
 */
#include "transfer/file/RangeRecord.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/TextCodec.h"
#include "transfer/file/PartFile.h"

namespace {

constexpr const char* Header = "pellix-ranges 1";
// More ranges than any job's connections: a record saying otherwise is
// not ours.
constexpr std::size_t MostRanges = 64;

} // namespace

std::int64_t RangeRecord::Begin(std::size_t range) const {
    // Every range but the last is size / count long: a size of 100 in 3 ranges begins at 0, 33 and
    // 66, and End gives the last range 34 bytes.
    return size / static_cast<std::int64_t>(done.size()) * static_cast<std::int64_t>(range);
}

std::int64_t RangeRecord::End(std::size_t range) const {
    return range + 1 == done.size() ? size : Begin(range + 1);
}

std::int64_t RangeRecord::Arrived() const {
    std::int64_t sum = 0;
    for (std::int64_t bytes : done) {
        sum += bytes;
    }
    return sum;
}

std::wstring RangeRecordPath(const std::wstring& localPath) {
    return PartFilePath(localPath) + L".ranges";
}

std::optional<RangeRecord> ReadRangeRecord(const std::wstring& localPath) {
    std::ifstream in(platform::ToUtf8(RangeRecordPath(localPath)));
    std::string header;
    if (!in || !std::getline(in, header) || header != Header) {
        return std::nullopt;
    }
    RangeRecord record;
    std::size_t count = 0;
    // A count above the size would make size / count zero, so every range would begin at 0.
    if (!(in >> record.size >> count) || record.size <= 0 || count < 1 || count > MostRanges ||
        static_cast<std::int64_t>(count) > record.size) {
        return std::nullopt;
    }
    record.done.resize(count);
    for (std::size_t range = 0; range < count; ++range) {
        std::int64_t bytes = -1;
        // No range may hold more than its own length, so Arrived never exceeds size.
        if (!(in >> bytes) || bytes < 0 || bytes > record.End(range) - record.Begin(range)) {
            return std::nullopt;
        }
        record.done[range] = bytes;
    }
    return record;
}

bool WriteRangeRecord(const std::wstring& localPath, const RangeRecord& record) {
    const std::string path = platform::ToUtf8(RangeRecordPath(localPath));
    const std::string fresh = path + ".new";
    std::ostringstream text;
    text << Header << '\n' << record.size << '\n' << record.done.size() << '\n';
    for (std::int64_t bytes : record.done) {
        text << bytes << '\n';
    }
    const std::string bytes = text.str();
    const int fd =
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The old record is replaced only once the new one was written in full and closed; otherwise
    // the ".new" file is removed and the old record stays.
    if (::close(fd) != 0 || !written || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

void RemoveRangeRecord(const std::wstring& localPath) {
    ::unlink(platform::ToUtf8(RangeRecordPath(localPath)).c_str());
}
