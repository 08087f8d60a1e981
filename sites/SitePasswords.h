#pragma once
// Where the saved sites' passwords are kept: in the desktop's keyring when
// one answers, keyed by the site's label, host, port and user; otherwise in
// the site's record, masked, as older stores have them; or nowhere, for a
// site whose password the user does not want saved. The place is a 32-bit
// value beside the record, named by the label.

#include <functional>
#include <string>

#include "platform/Keyring.h"
#include "sites/Site.h"

namespace platform {
class CSettingsStore;
}

inline const wchar_t* const SitePasswordsKey = L"Software\\PellixFTP\\Site Passwords";

class CSitePasswords {
public:
    explicit CSitePasswords(platform::CSettingsStore& store) : store(store) {}

    // The place the stored value names (Record when there is none).
    PasswordPlace StoredPlace(const std::wstring& label);
    // Puts the site's password where it is to go and sets passwordPlace;
    // before: the site as it was stored (nullptr for a new one), whose
    // keyring entry is removed when the site's moved. Returns a warning
    // when the keyring refused and the settings file took the password.
    std::wstring Keep(Site& site, const Site* before);
    // Writes the place value of the site (none for Record).
    bool StorePlace(const Site& site);
    // Removes the site's keyring entry and its place value.
    void Forget(const Site& site);
    // Reads a keyring site's password into the site; false with error.
    bool Fetch(Site& site, std::wstring& error);

    static platform::KeyringEntry EntryOf(const Site& site);

private:
    platform::CSettingsStore& store;
};

// Runs a keyring call where it may block: off the window thread, whose
// events keep running meanwhile (without the user's input).
void RunKeyringCall(const std::function<void()>& call);
