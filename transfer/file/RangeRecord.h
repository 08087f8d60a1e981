#pragma once
// What a download in ranges has in its part: kept beside the part while
// the ranges fill it, so that a job that stopped (or a program that ended
// mid-file) is gone on from range by range. A part with such a record has
// holes and is never gone on from at its end.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RangeRecord {
    // The whole file's size; its ranges are the size cut in done.size()
    // equal pieces, the last one taking what is left.
    std::int64_t size = 0;
    // Bytes at the start of each range that are in the part.
    std::vector<std::int64_t> done;

    std::int64_t Begin(std::size_t range) const;
    std::int64_t End(std::size_t range) const;
    std::int64_t Arrived() const;
};

// The record kept beside the part of localPath.
std::wstring RangeRecordPath(const std::wstring& localPath);
// The record of localPath's part; none when there is none or it does not
// hold together (then the part is not gone on from range by range).
std::optional<RangeRecord> ReadRangeRecord(const std::wstring& localPath);
// Replaces the record at once (a crash leaves the old one or the new one).
bool WriteRangeRecord(const std::wstring& localPath, const RangeRecord& record);
void RemoveRangeRecord(const std::wstring& localPath);
