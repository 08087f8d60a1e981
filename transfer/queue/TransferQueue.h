#pragma once
// Transfers that run in the background while the user browses: each job on
// connections of its own (never the browser's), at most a few jobs at once,
// the rest waiting. Every file of a job is an item the queue pane shows;
// waiting, running and failed items are kept in the queue database as they
// change state, so that what a crash or a quit left can be gone on with.
// Items are changed by the jobs' threads and read by the window thread
// under the queue's lock; only the window thread takes items off the list.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileTime.h"
#include "sites/Site.h"
#include "transfer/queue/QueueItem.h"
#include "transfer/queue/QueueStore.h"

class TransferList;
namespace platform {
class CSettingsStore;
}

// One entry the user chose (a file or a folder), as the transfer list takes
// it: its path where it is, and its path relative to the target folder.
struct QueueEntry {
    std::int64_t size = 0;
    bool isDirectory = false;
    bool isLink = false;
    std::wstring source;
    std::wstring target;
    platform::FILETIME modified{};
};

// The entries of a list as the user chose them (its items, unexpanded).
std::vector<QueueEntry> QueueEntries(const TransferList& list);
// The part of path below folder ("" when path is not below it).
std::wstring PathBelow(const std::wstring& folder, const std::wstring& path);

struct QueueRequest {
    Site site;
    // ModeDownload or ModeUpload.
    TransferMode mode = ModeDownload;
    // Where the files go (download: local, upload: remote), and the folder
    // the entries were chosen in (download: remote, upload: local).
    std::wstring targetFolder;
    std::wstring sourceFolder;
    std::vector<QueueEntry> entries;
    // The user chose these files already (an earlier run's work, a retry):
    // the replace question is answered without asking, going on from what
    // an earlier try left where that can be done, replacing otherwise.
    bool carriesOn = false;
};

// The user's answer to a background job's replace question, and whether
// it holds for the job's remaining items.
struct QueueAnswer {
    int answer = 0;
    bool forRemaining = false;
};

// Asks the user the replace question for a background job; any thread,
// waits for the answer (the window shows it when no other dialog is open).
using QueueQuestion = std::function<QueueAnswer(
    const std::wstring& site, bool isDirectory, const std::wstring& name,
    const std::wstring& serverText, const std::wstring& localText, bool offerResume)>;

// The sums of the queue for the status bar.
struct QueueTotals {
    std::int64_t bytes = 0;
    std::int64_t moved = 0;
    int filesLeft = 0;
    int running = 0;
    int failed = 0;
};

class CTransferQueue {
public:
    // db may be none (nothing outlives the run).
    CTransferQueue(platform::CSettingsStore& settings, std::unique_ptr<CQueueStore> db);
    // Running jobs are stopped (their parts kept) and waited for.
    ~CTransferQueue();
    CTransferQueue(const CTransferQueue&) = delete;
    CTransferQueue& operator=(const CTransferQueue&) = delete;

    void SetQuestion(QueueQuestion ask) { question = std::move(ask); }
    // Called (on any thread) when items changed, once until TakeWake.
    void SetListener(std::function<void()> wake);
    void TakeWake();
    // Jobs that run at once (1 to 10).
    void SetMaxRunning(int jobs);
    // Connections each job runs on, and how lost ones come back.
    void SetConnections(int count, int reconnectTries,
                        std::chrono::milliseconds firstPause = std::chrono::seconds(1));
    // Called on the job's thread when a job has ended, with what it moved.
    void SetJobEnded(std::function<void(TransferMode, int done, int failed)> ended) {
        jobEnded = std::move(ended);
    }

    // Queues a job; it starts when fewer than the most jobs run.
    std::int64_t Add(QueueRequest request);

    // The items a page shows (window thread): valid until the next Prune,
    // read under Lock().
    std::vector<const QueueItem*> Rows(bool failedPage) const;
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock(lock); }
    // Changes whenever items come, go or move between the pages; the rows
    // of a page stand as long as it does not.
    std::uint64_t Layout() const { return layout; }
    // The site a job logs on to (under Lock()).
    std::wstring SiteOf(const QueueItem& item) const;
    QueueTotals Totals() const;
    // Jobs running or waiting.
    bool Busy() const;
    int RunningJobs() const;

    // The user's commands on items (window thread).
    void Stop(const std::vector<const QueueItem*>& items);
    void Remove(const std::vector<const QueueItem*>& items);
    // Failed or stopped items go again, as a job of their own that goes on
    // from what they left.
    void Retry(const std::vector<const QueueItem*>& items);
    // Waiting jobs change places with the waiting job before (after) them.
    void MoveUp(const QueueItem& item);
    void MoveDown(const QueueItem& item);
    // Done items leave the list (Prune at once).
    void ClearFinished();
    // Done items older than keepSeconds leave the list (window thread).
    void Prune(int keepSeconds);
    // Seconds since the queue started (for Prune).
    std::uint32_t Now() const;

    // The jobs the database kept from an earlier run, and their items left.
    struct Left {
        int items = 0;
        std::vector<StoredJob> jobs;
    };
    Left LeftFromLastTime() const;
    // Queues them again, going on from what they left, with the sites found
    // by label (a job whose site is gone fails its items, saying so).
    void ResumeLeft(const std::function<std::optional<Site>(const std::wstring&)>& siteOf);
    // Forgets them.
    void ForgetLeft();
    // Stops every job now (window thread): their parts stay for next time.
    void StopAll();

private:
    struct Job;
    class CJobRun;
    void Schedule();
    void Run(Job& job);
    // Under the lock: the listener is to be told, once the lock is let go.
    void Notify();
    // Holds the lock for a change, and tells the listener after it.
    class CChange {
    public:
        explicit CChange(CTransferQueue& queue);
        ~CChange();
        CChange(const CChange&) = delete;
        CChange& operator=(const CChange&) = delete;

    private:
        CTransferQueue& queue;
        std::unique_lock<std::mutex> guard;
    };
    Job* JobOf(std::int64_t id) const;
    void Persist(const QueueItem& item);
    std::int64_t AddLocked(QueueRequest request);
    // A job with an item for each of its entries, not started (under the
    // lock).
    Job& MakeJob(QueueRequest request);
    // Takes an item off the list (window thread, under the lock).
    std::list<QueueItem>::iterator EraseItem(std::list<QueueItem>::iterator item);

    platform::CSettingsStore& settings;
    std::unique_ptr<CQueueStore> db;
    QueueQuestion question;
    std::function<void(TransferMode, int, int)> jobEnded;
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    mutable std::mutex lock;
    std::list<QueueItem> items;
    std::list<std::unique_ptr<Job>> jobs;
    std::function<void()> listener;
    bool wakePending = false;
    bool notifyPending = false;
    std::atomic<std::uint64_t> layout{0};
    int maxRunning = 2;
    int connections = 2;
    int reconnectTries = 5;
    std::chrono::milliseconds reconnectPause{1000};
    bool closing = false;
};
