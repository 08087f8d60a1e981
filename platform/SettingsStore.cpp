/*
 * Keeps a settings file's keys and values in memory and writes every change back by replacing the
 * whole file. Each public method takes the mutex, and Refresh compares the file's device, inode,
 * modification time and size with those recorded at the last Load or WriteFile, re-reading the
 * file when they differ. Changes go through Modify: it takes an exclusive flock on a sibling
 * ".lock" file, refreshes again, and lets a lambda edit the keys. WriteFile then writes a
 * temporary file, flushes it and renames it over the settings file. Settings() returns the store
 * given to SetSettingsStore, or else one made on first use at the default path.
 */
#include "platform/SettingsStore.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LittleEndian.h"
#include "platform/MessageService.h"
#include "platform/SettingsFile.h"
#include "platform/TextCodec.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Read by Settings() with acquire ordering, so that a store installed on another thread is seen
// fully built; null means the default store is used.
std::atomic<CSettingsStore*> installedStore{nullptr};

// A descriptor closed when it goes out of scope.
struct FileDescriptor {
    // -1 marks no descriptor, so a failed open can be passed straight in and the destructor then
    // closes nothing.
    int fd = -1;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Copying is deleted so that two objects never close the same descriptor.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// Loops because write may store fewer bytes than asked. An interrupted call (EINTR) is retried,
// and any other error or a zero-byte write returns false. An empty text writes nothing and returns
// true.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// First value whose name matches without regard to case, or null. The pointer points into
// key.values and becomes invalid when that vector grows or shrinks.
SettingsValue* FindValue(SettingsKey& key, const std::wstring& name) {
    for (SettingsValue& v : key.values) {
        if (EqualNoCase(v.name, name)) {
            return &v;
        }
    }
    return nullptr;
}

} // namespace

// Loads under the mutex, like every later access; a missing file leaves the store empty.
CSettingsStore::CSettingsStore(fs::path path) : file(std::move(path)) {
    std::lock_guard guard(lock);
    Load();
}

// Picks the base folder, creates the base and then the program folder with mode 0700, and checks
// that the folder can be written and entered. Any failure returns an empty file with a message
// saying why; success returns settings.reg in the folder and an empty problem.
CSettingsStore::Location CSettingsStore::FindLocation() {
    // A relative XDG_CONFIG_HOME is to be ignored (XDG Base Directory).
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    fs::path base;
    if (config && *config == '/') {
        base = config;
    } else if (home && *home == '/' && fs::is_directory(home)) {
        base = fs::path(home) / ".config";
    } else {
        return {{},
                home && *home ? L"The home folder \"" + FromUtf8(home) +
                                    L"\" (HOME) is not a folder, and XDG_CONFIG_HOME does not "
                                    L"name one either, so there is nowhere to keep the settings."
                              : L"Neither HOME nor XDG_CONFIG_HOME is set, so there is nowhere "
                                L"to keep the settings."};
    }
    const fs::path folder = base / "PellixFTP";
    // The base is made before the folder because mkdir creates only the last component of a path.
    // An existing folder (EEXIST) counts as success, and mkdir leaves its mode as it is.
    for (const fs::path& each : {base, folder}) {
        if (::mkdir(each.c_str(), 0700) != 0 && errno != EEXIST) {
            return {{},
                    L"The settings folder \"" + FromUtf8(each.string()) + L"\" cannot be made: " +
                        FromUtf8(std::strerror(errno)) + L"."};
        }
    }
    // Both write and search permission are needed to create the temporary and lock files in the
    // folder.
    if (!fs::is_directory(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        return {{},
                L"The settings folder \"" + FromUtf8(folder.string()) + L"\" cannot be written."};
    }
    return {folder / "settings.reg", {}};
}

fs::path CSettingsStore::DefaultPath() {
    return FindLocation().file;
}

// Snapshot used to tell whether the file changed on disk. Device and inode change when a writer
// renames a new file into place, and modification time plus size catch edits in place. Returns
// nullopt when stat fails, for example when the file does not exist.
std::optional<CSettingsStore::FileIdentity> CSettingsStore::Identity() const {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Nanoseconds since the epoch, e.g. 5 s and 250 ns give 5000000250.
    return FileIdentity{info.st_dev, info.st_ino,
                        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                            info.st_mtim.tv_nsec,
                        info.st_size};
}

// Rebuilds keys from the file. The identity is taken before reading, so a replacement that lands
// during the read leaves a mismatch, and the next Refresh loads again. A missing file gives an
// empty store.
void CSettingsStore::Load() {
    keys.clear();
    loaded = Identity();
    if (!loaded) {
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<SettingsKey> parsed;
    std::string error;
    if (!in.bad() && ParseSettingsFile(text, parsed, error)) {
        // Merge repeated keys and values, as a registry import would.
        for (SettingsKey& k : parsed) {
            // AddKey folds a repeated key into its first occurrence, matching without regard to
            // case. A later value with an existing name replaces the earlier one in the earlier
            // one's position.
            Key& target = AddKey(k.path);
            for (SettingsValue& v : k.values) {
                if (SettingsValue* existing = FindValue(target, v.name)) {
                    *existing = std::move(v);
                } else {
                    target.values.push_back(std::move(v));
                }
            }
        }
        return;
    }
    // Never overwrite what cannot be read: keep it aside and start empty.
    char stamp[32];
    // The file is renamed aside with a local-time stamp, ".unreadable-YYYYMMDD-HHMMSS". If that
    // name exists, suffixes -1 up to -999 are tried in turn, and the last one tried is used.
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    fs::path kept = file;
    kept += std::string(".unreadable-") + stamp;
    for (int n = 1; fs::exists(kept) && n < 1000; ++n) {
        kept = file;
        kept += std::string(".unreadable-") + stamp + "-" + std::to_string(n);
    }
    std::error_code renameError;
    // The rename's error is ignored. loaded is taken again afterwards, so Refresh does not keep
    // reloading a file that was just moved away.
    fs::rename(file, kept, renameError);
    loaded = Identity();
    ShowMessage(L"The settings file\n" + FromUtf8(file.string()) + L"\ncould not be read (" +
                    FromUtf8(error) + L").\n\nIt was kept as\n" + FromUtf8(kept.string()) +
                    L"\nand Pellix FTP starts with empty settings.",
                ProgramCaption(), MbIconWarning);
}

// Compares optionals, so a file that stays absent causes no reload, while one that appears,
// disappears or is replaced does.
void CSettingsStore::Refresh() {
    if (Identity() != loaded) {
        Load();
    }
}

// Linear search without regard to case. The pointer points into keys and becomes invalid when
// AddKey appends.
CSettingsStore::Key* CSettingsStore::FindKey(const std::wstring& key) {
    for (Key& k : keys) {
        if (EqualNoCase(k.path, key)) {
            return &k;
        }
    }
    return nullptr;
}

// On a match that ignores case, the existing key is returned, so the first spelling of a path is
// the one kept; otherwise an empty key is appended.
CSettingsStore::Key& CSettingsStore::AddKey(const std::wstring& key) {
    if (Key* existing = FindKey(key)) {
        return *existing;
    }
    keys.push_back({key, {}});
    return keys.back();
}

// Returns false only when there is no file path, the lock cannot be taken or the write fails. A
// change that reports nothing to do returns true without writing. Callers hold the mutex, which
// orders threads in this process, while the flock orders processes.
template <typename Change> bool CSettingsStore::Modify(Change change) {
    if (file.empty()) {
        return false; // no place for settings (FindLocation said why)
    }
    std::error_code ignored;
    // The folder is made again and set back to 0700 in case it was removed or its mode changed;
    // errors here surface as a failing open below.
    fs::create_directories(file.parent_path(), ignored);
    ::chmod(file.parent_path().c_str(), 0700);
    fs::path lockPath = file;
    lockPath += ".lock";
    // The lock is on a separate file because the settings file is replaced by rename, and a lock
    // on the old inode would not exclude a writer that opens the new one.
    FileDescriptor lockFile(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFile.fd < 0) {
        return false;
    }
    int locked;
    // flock blocks until other holders release it, and an EINTR from a signal is retried. The lock
    // is released when lockFile closes on return.
    do {
        locked = ::flock(lockFile.fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        return false;
    }
    // Another process may have saved since we last looked: change its content.
    Refresh();
    RemoveStaleTemporaryFiles();
    // A false return means nothing was altered, so the file is left untouched.
    if (!change()) {
        return true;
    }
    if (!WriteFile()) {
        // What is in memory must stay what the file holds.
        Load();
        return false;
    }
    return true;
}

void CSettingsStore::RemoveStaleTemporaryFiles() {
    // Temporary files are written only under the lock, which this process
    // holds now: any that exist were left by a writer that died mid-save,
    // and they hold (masked) passwords.
    const std::string prefix = file.filename().string() + ".tmp-";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            fs::remove(entry.path(), error);
        }
    }
}

// Writes all keys to a new temporary file, flushes it, then renames it over the settings file, so
// readers see either the old or the new content in full. A failure before the rename removes the
// temporary file and returns false, leaving the settings file as it was.
bool CSettingsStore::WriteFile() {
    static std::atomic<unsigned> counter{0};
    fs::path temp = file;
    // The process id plus a counter per process keeps names distinct across processes and across
    // stores in one process, e.g. settings.reg.tmp-4312-7.
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    {
        // O_EXCL refuses to reuse an existing file, and mode 0600 limits reading to the owner.
        FileDescriptor out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.fd < 0) {
            return false;
        }
        // fsync before the rename makes the data durable before the file can take the new name, so
        // a crash does not leave the name on an empty file.
        if (!WriteAll(out.fd, FormatSettingsFile(keys)) || ::fsync(out.fd) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    if ((beforeReplace && !beforeReplace()) || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Flushing the directory makes the rename itself durable. A failure here is not reported,
    // since the new content is already in place.
    FileDescriptor directory(
        ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd >= 0) {
        ::fsync(directory.fd);
    }
    // Recording the new identity keeps the next Refresh from re-reading what was just written.
    loaded = Identity();
    return true;
}

// Checks first without the file lock, so an existing key costs neither a lock nor a write. Inside
// Modify it checks again, because another process may have added the key meanwhile.
bool CSettingsStore::CreateKey(const std::wstring& key) {
    std::lock_guard guard(lock);
    Refresh();
    if (FindKey(key)) {
        return true;
    }
    return Modify([&] {
        if (FindKey(key)) {
            return false;
        }
        AddKey(key);
        return true;
    });
}

bool CSettingsStore::KeyExists(const std::wstring& key) {
    std::lock_guard guard(lock);
    Refresh();
    return FindKey(key) != nullptr;
}

// Copies the names in stored order, or returns an empty list for a missing key. The copies stay
// valid after the mutex is released, unlike pointers into keys.
std::vector<std::wstring> CSettingsStore::ValueNames(const std::wstring& key) {
    std::lock_guard guard(lock);
    Refresh();
    std::vector<std::wstring> names;
    if (Key* k = FindKey(key)) {
        for (const SettingsValue& v : k->values) {
            names.push_back(v.name);
        }
    }
    return names;
}

// Returns a copy, so the caller's value stays valid after the mutex is released and keys changes.
std::optional<SettingsValue> CSettingsStore::QueryValue(const std::wstring& key,
                                                        const std::wstring& name) {
    std::lock_guard guard(lock);
    Refresh();
    if (Key* k = FindKey(key)) {
        if (SettingsValue* v = FindValue(*k, name)) {
            return *v;
        }
    }
    return std::nullopt;
}

bool CSettingsStore::SetValue(const std::wstring& key, const std::wstring& name, ValueType type,
                              const std::vector<std::uint8_t>& data) {
    // Names are checked before the mutex and the file lock are taken, so an unstorable name never
    // touches the file.
    if (!IsStorableName(name) || !IsStorableName(key)) {
        return false;
    }
    std::lock_guard guard(lock);
    // The change always reports an edit, so the file is rewritten even when the same bytes are
    // already stored.
    return Modify([&] {
        Key& k = AddKey(key);
        if (SettingsValue* existing = FindValue(k, name)) {
            // The first-written name and position stay; type and bytes change.
            existing->type = type;
            existing->data = data;
        } else {
            k.values.push_back({name, type, data});
        }
        return true;
    });
}

// Finds oldName, removes any other value named newName, then overwrites oldName's slot, or appends
// when oldName is absent. All of this is one change, so the file is written once.
bool CSettingsStore::ReplaceValue(const std::wstring& key, const std::wstring& oldName,
                                  const std::wstring& newName, ValueType type,
                                  const std::vector<std::uint8_t>& data) {
    if (!IsStorableName(newName) || !IsStorableName(key)) {
        return false;
    }
    std::lock_guard guard(lock);
    return Modify([&] {
        Key& k = AddKey(key);
        auto old = k.values.end();
        for (auto it = k.values.begin(); it != k.values.end(); ++it) {
            if (EqualNoCase(it->name, oldName)) {
                old = it;
                break;
            }
        }
        // A value already stored under the new name gives way.
        for (auto it = k.values.begin(); it != k.values.end(); ++it) {
            // Skipping old itself means a newName that differs from oldName only in case renames
            // the value in place.
            if (it != old && EqualNoCase(it->name, newName)) {
                const bool before = old != k.values.end() && it < old;
                k.values.erase(it);
                if (before) {
                    --old;
                }
                break;
            }
        }
        // When oldName was absent, the new value goes at the end, as in SetValue.
        if (old == k.values.end()) {
            k.values.push_back({newName, type, data});
        } else {
            *old = {newName, type, data};
        }
        return true;
    });
}

bool CSettingsStore::SetDword(const std::wstring& key, const std::wstring& name,
                              std::uint32_t value) {
    return SetValue(key, name, ValueType::Dword, Le32Bytes(value));
}

std::optional<std::uint32_t> CSettingsStore::QueryDword(const std::wstring& key,
                                                        const std::wstring& name) {
    std::optional<SettingsValue> value = QueryValue(key, name);
    // A value of any other length reads as absent; the type field is not checked.
    if (!value || value->data.size() != 4) {
        return std::nullopt;
    }
    return ReadLe32(value->data);
}

bool CSettingsStore::DeleteValue(const std::wstring& key, const std::wstring& name) {
    std::lock_guard guard(lock);
    // A missing key or value makes the change report nothing, so Modify returns true without
    // writing; false comes only from locking or writing.
    return Modify([&] {
        Key* k = FindKey(key);
        if (!k) {
            return false;
        }
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            if (EqualNoCase(it->name, name)) {
                // Only the first match that ignores case is erased, and the loop returns at once
                // because erase invalidates the iterator.
                k->values.erase(it);
                return true;
            }
        }
        return false;
    });
}

void SetSettingsStore(CSettingsStore* store) {
    installedStore.store(store, std::memory_order_release);
}

// The static local is built once even when threads race, and only if nothing was installed at the
// first call. When FindLocation fails, its path is empty and every change returns false.
CSettingsStore& Settings() {
    if (CSettingsStore* store = installedStore.load(std::memory_order_acquire)) {
        return *store;
    }
    static CSettingsStore defaultStore(CSettingsStore::DefaultPath());
    return defaultStore;
}

} // namespace platform
