/*
 * Keeps the background queue in an SQLite database of jobs and the items belonging to them. Open
 * creates the file with owner-only permissions, opens it for use from several threads, sets the
 * journal and applies the schema. The other methods run statements through CStatement, and
 * AddItems writes its batch in one transaction. Text is stored as UTF-8, and finished items are
 * deleted rather than kept as Done rows.
 */
#include "transfer/queue/QueueStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TextCodec.h"

namespace fs = std::filesystem;

namespace {

// A prepared statement, finalised when it goes.
class CStatement {
public:
    // A failed prepare leaves statement null: Step then returns SQLITE_ERROR and finalising null
    // does nothing, so a bad statement makes Run return false.
    CStatement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            statement = nullptr;
        }
    }
    ~CStatement() { sqlite3_finalize(statement); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    explicit operator bool() const { return statement != nullptr; }
    CStatement& Bind(int index, std::int64_t value) {
        sqlite3_bind_int64(statement, index, value);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the temporary strings callers pass from
    // ToUtf8 may be gone before the statement runs.
    CStatement& Bind(int index, const std::string& text) {
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // One step; true for a row (row() then reads it) or the statement's end.
    int Step() { return statement ? sqlite3_step(statement) : SQLITE_ERROR; }
    // Resets and clears the bindings after each step so the same prepared statement can run again
    // with the next item's values; only SQLITE_DONE counts as success, so a statement that returns
    // a row reports false.
    bool Run() {
        const int result = Step();
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return result == SQLITE_DONE;
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(statement, column); }
    // Uses the column's byte count rather than a terminator, so the text comes back whole; a NULL
    // column gives an empty string.
    std::string Text(int column) const {
        const unsigned char* text = sqlite3_column_text(statement, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                    : std::string();
    }

private:
    sqlite3_stmt* statement = nullptr;
};

// Deleting a job deletes its items through ON DELETE CASCADE, which holds only because Open turns
// foreign_keys on for the connection.
constexpr const char* Schema = R"(
CREATE TABLE IF NOT EXISTS jobs (
    id INTEGER PRIMARY KEY,
    site TEXT NOT NULL,
    mode INTEGER NOT NULL,
    target TEXT NOT NULL,
    source TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS items (
    id INTEGER PRIMARY KEY,
    job INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
    direction INTEGER NOT NULL,
    local TEXT NOT NULL,
    remote TEXT NOT NULL,
    size INTEGER NOT NULL,
    state INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    reason TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS items_by_job ON items(job);
PRAGMA user_version = 1;
)";

} // namespace

// XDG_DATA_HOME counts only when it begins with '/'; otherwise HOME's .local/share is used, and
// /tmp stands in when HOME is unset.
fs::path DefaultQueuePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path folder;
    if (data && *data == '/') {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        folder = fs::path(home ? home : "/tmp") / ".local/share";
    }
    return folder / "PellixFTP" / "queue.sqlite3";
}

std::unique_ptr<CQueueStore> CQueueStore::Open(const fs::path& path, std::wstring& error) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    // Made 0600 before SQLite opens it: the queue names the user's files
    // and sites. The journal files SQLite makes take the same mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_NOFOLLOW makes the open fail on a symbolic link, and the fchmod below narrows a file that
    // already existed, which O_CREAT's mode would leave as it was.
    if (fd < 0) {
        error = L"The transfer queue " + platform::FromUtf8(path.string()) +
                L" cannot be opened: " + platform::FromUtf8(std::strerror(errno)) + L".";
        return nullptr;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    sqlite3* db = nullptr;
    // No SQLITE_OPEN_CREATE is needed since the file now exists; FULLMUTEX serializes the
    // connection so several threads may share it.
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        error = L"The transfer queue " + platform::FromUtf8(path.string()) +
                L" cannot be opened: " + platform::FromUtf8(sqlite3_errmsg(db)) + L".";
        // sqlite3_open_v2 may hand back a handle even on failure, so it is closed here.
        sqlite3_close(db);
        return nullptr;
    }
    // A lock held by another connection is waited on for up to two seconds before a statement
    // fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 2000);
    std::unique_ptr<CQueueStore> store(new CQueueStore(db));
    // Written as items change state, many times a second: the write-ahead
    // log makes each change one append, and NORMAL sync keeps the
    // database whole after a crash (the last changes may be lost, never
    // the file).
    if (!store->Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                        "PRAGMA foreign_keys = ON;") ||
        !store->Execute(Schema)) {
        error = L"The transfer queue " + platform::FromUtf8(path.string()) +
                L" is not a queue this program can read: " +
                platform::FromUtf8(sqlite3_errmsg(db)) + L".";
        return nullptr;
    }
    return store;
}

CQueueStore::~CQueueStore() {
    sqlite3_close(db);
}

bool CQueueStore::Execute(const char* sql) const {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::int64_t CQueueStore::AddJob(const StoredJob& job) {
    CStatement insert(db, "INSERT INTO jobs (site, mode, target, source) VALUES (?, ?, ?, ?)");
    if (!insert.Bind(1, platform::ToUtf8(job.site))
             .Bind(2, static_cast<std::int64_t>(job.mode))
             .Bind(3, platform::ToUtf8(job.targetFolder))
             .Bind(4, platform::ToUtf8(job.sourceFolder))
             .Run()) {
        return 0;
    }
    return sqlite3_last_insert_rowid(db);
}

bool CQueueStore::AddItems(const std::vector<QueueItem*>& items,
                           const std::vector<std::int64_t>& replaced) {
    // The whole batch and the removal of the rows it replaces form one transaction, so they are
    // stored together or not at all.
    if (!Execute("BEGIN")) {
        return false;
    }
    bool written = true;
    {
        CStatement insert(db, "INSERT INTO items (job, direction, local, remote, size, state, "
                              "kind, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (QueueItem* item : items) {
            // After the first failure the && skips every later Run and each later item gets id 0;
            // ROLLBACK below then undoes the batch.
            written = written && insert.Bind(1, item->job)
                                     .Bind(2, static_cast<std::int64_t>(item->direction))
                                     .Bind(3, item->localPath)
                                     .Bind(4, item->remotePath)
                                     .Bind(5, item->size)
                                     .Bind(6, static_cast<std::int64_t>(item->state))
                                     .Bind(7, static_cast<std::int64_t>(item->kind))
                                     .Bind(8, item->reason)
                                     .Run();
            item->id = written ? sqlite3_last_insert_rowid(db) : 0;
        }
        CStatement remove(db, "DELETE FROM items WHERE id = ?");
        for (std::int64_t id : replaced) {
            written = written && remove.Bind(1, id).Run();
        }
    }
    // True only when every write succeeded and COMMIT went through; a failed batch returns false
    // even when its ROLLBACK succeeds.
    return Execute(written ? "COMMIT" : "ROLLBACK") && written;
}

bool CQueueStore::SetState(const QueueItem& item) {
    // A Done item leaves the database at once, so only unfinished items are reloaded; the moved
    // byte count is never stored.
    if (item.state == QueueState::Done) {
        return RemoveItem(item.id);
    }
    CStatement update(db, "UPDATE items SET state = ?, reason = ? WHERE id = ?");
    return update.Bind(1, static_cast<std::int64_t>(item.state))
        .Bind(2, item.reason)
        .Bind(3, item.id)
        .Run();
}

bool CQueueStore::RemoveItem(std::int64_t id) {
    CStatement remove(db, "DELETE FROM items WHERE id = ?");
    return remove.Bind(1, id).Run();
}

bool CQueueStore::RemoveJob(std::int64_t job) {
    CStatement items(db, "DELETE FROM items WHERE job = ?");
    CStatement jobs(db, "DELETE FROM jobs WHERE id = ?");
    // Items go first; when that delete fails, the && leaves the job row in place.
    return items.Bind(1, job).Run() && jobs.Bind(1, job).Run();
}

std::vector<StoredJob> CQueueStore::Jobs() const {
    std::vector<StoredJob> jobs;
    CStatement select(db, "SELECT id, site, mode, target, source FROM jobs ORDER BY id");
    // Reading stops at the first step that is not a row, the end or an error alike, so an error
    // yields the jobs read so far.
    while (select.Step() == SQLITE_ROW) {
        jobs.push_back({select.Int(0), platform::FromUtf8(select.Text(1)),
                        static_cast<TransferMode>(select.Int(2)),
                        platform::FromUtf8(select.Text(3)), platform::FromUtf8(select.Text(4))});
    }
    return jobs;
}

std::vector<QueueItem> CQueueStore::Items() const {
    std::vector<QueueItem> items;
    CStatement select(db, "SELECT id, job, direction, local, remote, size, state, reason, "
                          "kind FROM items ORDER BY id");
    while (select.Step() == SQLITE_ROW) {
        QueueItem item;
        item.id = select.Int(0);
        item.job = select.Int(1);
        item.direction = static_cast<TransferMode>(select.Int(2));
        item.localPath = select.Text(3);
        item.remotePath = select.Text(4);
        item.size = select.Int(5);
        const std::int64_t state = select.Int(6);
        // A state or kind outside its enumeration loads as Waiting or File instead of becoming an
        // invalid enum value.
        item.state = state >= 0 && state <= static_cast<std::int64_t>(QueueState::Stopped)
                         ? static_cast<QueueState>(state)
                         : QueueState::Waiting;
        item.reason = select.Text(7);
        const std::int64_t kind = select.Int(8);
        item.kind =
            kind >= 0 && kind <= 2 ? static_cast<QueueItem::Kind>(kind) : QueueItem::Kind::File;
        items.push_back(std::move(item));
    }
    return items;
}

bool CQueueStore::Clear() {
    // Items are deleted before jobs; sqlite3_exec runs both statements in turn and stops at the
    // first error.
    return Execute("DELETE FROM items; DELETE FROM jobs;");
}
