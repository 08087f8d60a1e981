#pragma once
// The queue that outlives a run: an SQLite database of the background
// jobs and of their files that are waiting, running or failed, written as
// they change state. A job names its site by its label; no password is
// ever written here.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/queue/QueueItem.h"

struct sqlite3;

// Where the queue is kept: $XDG_DATA_HOME/PellixFTP/queue.sqlite3
// (~/.local/share/PellixFTP/ without XDG_DATA_HOME).
std::filesystem::path DefaultQueuePath();

struct StoredJob {
    std::int64_t id = 0;
    std::wstring site;
    TransferMode mode = ModeDownload;
    // Where its files go, and the folder they were chosen in.
    std::wstring targetFolder;
    std::wstring sourceFolder;
};

class CQueueStore {
public:
    // Opens the database at path, making it (and its folder) when it is not
    // there: mode 0600, write-ahead log. None, with error saying why, when it
    // cannot be opened or is not a queue.
    static std::unique_ptr<CQueueStore> Open(const std::filesystem::path& path,
                                             std::wstring& error);
    ~CQueueStore();
    CQueueStore(const CQueueStore&) = delete;
    CQueueStore& operator=(const CQueueStore&) = delete;

    // 0 when it could not be written.
    std::int64_t AddJob(const StoredJob& job);
    // Gives each item its row (id), and removes the rows of the items
    // replaced, in one transaction.
    bool AddItems(const std::vector<QueueItem*>& items,
                  const std::vector<std::int64_t>& replaced = {});
    bool SetState(const QueueItem& item);
    // A done item leaves the database; so does a removed one.
    bool RemoveItem(std::int64_t id);
    // A job leaves with whatever items it still has.
    bool RemoveJob(std::int64_t job);

    std::vector<StoredJob> Jobs() const;
    // Every item kept, in the order they were added (a running one comes
    // back as it was left).
    std::vector<QueueItem> Items() const;
    bool Clear();

private:
    explicit CQueueStore(sqlite3* db) : db(db) {}
    bool Execute(const char* sql) const;

    sqlite3* db;
};
