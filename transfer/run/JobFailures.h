#pragma once
// What went wrong in one job, gathered from all its connections and told
// once when it ends: the files that failed, each with its reason, and the
// files nothing could be done with because every connection was lost.

#include <mutex>
#include <string>
#include <vector>

#include "transfer/TransferMode.h"

// The failures of one job, each file named once (a file fetched in ranges
// on several connections fails once, not once a range).
class CJobFailures {
public:
    // Any thread.
    void Add(std::wstring subject, std::wstring reason);
    // Files no connection was left for, and why the last one went.
    void NotDone(std::vector<std::wstring> subjects, std::wstring reason);
    // Files never tried because a failure above ended the job.
    void NotTried(std::vector<std::wstring> subjects);
    bool Empty();
    // The one message of the job (nothing when nothing failed).
    void Show(TransferMode mode);
    // Its text ("" when nothing failed).
    std::wstring Text(TransferMode mode);

private:
    struct Entry {
        std::wstring subject;
        std::wstring reason;
    };
    // Under lock: the subject is named already.
    bool Named(const std::wstring& subject) const;

    std::mutex lock;
    std::vector<Entry> failed;
    std::vector<std::wstring> notDone;
    std::wstring lostReason;
    // notDone holds files the job stopped before, not files a lost
    // connection left.
    bool stopped = false;
};
