#pragma once
// Passwords in the desktop's keyring: the Secret Service on the session bus
// (GNOME Keyring, KWallet and KeePassXC all serve it), through libsecret.
// An entry is found by what it belongs to (a site's label, host, port and
// user), so that it can be moved when the site changes. Any thread; the
// calls block while the service answers (or asks the user to unlock it).

#include <mutex>
#include <optional>
#include <string>

using SecretService = struct _SecretService;

namespace platform {

struct KeyringEntry {
    std::wstring label;
    std::wstring host;
    int port = 21;
    std::wstring user;
    bool operator==(const KeyringEntry&) const = default;
};

class CKeyring {
public:
    CKeyring() = default;
    ~CKeyring();
    CKeyring(const CKeyring&) = delete;
    CKeyring& operator=(const CKeyring&) = delete;

    // True when the service answers (asked once; a failure is asked again).
    bool Available();
    // Stores the password, replacing the entry's old one. On failure error
    // says why.
    bool Store(const KeyringEntry& entry, const std::wstring& password, std::wstring& error);
    // The entry's password; none with error empty when there is none, none
    // with error set when the keyring could not be asked.
    std::optional<std::wstring> Lookup(const KeyringEntry& entry, std::wstring& error);
    // Removes the entry (none is not an error).
    bool Remove(const KeyringEntry& entry, std::wstring& error);

private:
    // The open service, opened on first use; nullptr (error set) when the
    // service cannot be reached. Under lock.
    SecretService* Service(std::wstring& error);

    std::mutex lock;
    SecretService* service = nullptr;
};

// The keyring the program uses (nullptr: none; passwords then stay in the
// settings file, masked). Set once at start-up; tests set their own.
void SetKeyring(CKeyring* keyring);
CKeyring* Keyring();

} // namespace platform
