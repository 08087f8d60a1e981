/*
 * Keeps track of where each saved site's password is stored. Keep picks the place, puts the
 * password in the keyring when it can, and drops a keyring entry that no longer applies.
 * StorePlace writes the place into the settings store under the site's label, and StoredPlace
 * reads it back. Fetch gets a keyring password back into a site, and Forget clears both the entry
 * and the place value. Every keyring call goes through RunKeyringCall.
 */
#include "sites/SitePasswords.h"

#include "platform/EventPump.h"
#include "platform/SettingsStore.h"

// Every keyring call goes through here, so none of them runs on the window thread.
void RunKeyringCall(const std::function<void()>& call) {
    platform::RunOffWindowThread(call);
}

// The keyring key is built from the label, host, port and user name, so a change to any of them
// points to a different entry.
platform::KeyringEntry CSitePasswords::EntryOf(const Site& site) {
    return {site.label, site.host, site.port, site.userName};
}

// Any value other than Keyring or NotSaved, including a missing one, reads as Record.
PasswordPlace CSitePasswords::StoredPlace(const std::wstring& label) {
    const std::optional<std::uint32_t> stored = store.QueryDword(SitePasswordsKey, label);
    if (stored == static_cast<std::uint32_t>(PasswordPlace::Keyring)) {
        return PasswordPlace::Keyring;
    }
    if (stored == static_cast<std::uint32_t>(PasswordPlace::NotSaved)) {
        return PasswordPlace::NotSaved;
    }
    return PasswordPlace::Record;
}

// The place is chosen in this order: groups go to Record, sites that don't save go to NotSaved, an
// empty password or no keyring goes to Record, and otherwise the keyring is tried.
std::wstring CSitePasswords::Keep(Site& site, const Site* before) {
    platform::CKeyring* keyring = platform::Keyring();
    const bool wasInKeyring = before && before->passwordPlace == PasswordPlace::Keyring;
    std::wstring warning;
    if (site.IsGroup()) {
        site.passwordPlace = PasswordPlace::Record;
    } else if (!site.savePassword) {
        site.passwordPlace = PasswordPlace::NotSaved;
    } else if (site.password.empty() || !keyring) {
        site.passwordPlace = PasswordPlace::Record;
    } else {
        std::wstring error;
        bool stored = false;
        // The call blocks this method until it ends; a failure falls back to Record.
        RunKeyringCall([&] { stored = keyring->Store(EntryOf(site), site.password, error); });
        site.passwordPlace = stored ? PasswordPlace::Keyring : PasswordPlace::Record;
        // No warning is given when the keyring cannot be reached at all, only when it refused.
        if (!stored && keyring->Available()) {
            // A keyring that is there but refused (locked, the user said no
            // to unlocking it): the password is not lost, and the user knows
            // where it went.
            warning = error + L"\nThe password of \"" + site.label +
                      L"\" is kept in the settings file, masked but not encrypted.";
        }
    }
    // The old entry is removed when the password leaves the keyring or its key changed. A host
    // changed from a to b stores the new entry under b and removes the one under a.
    if (wasInKeyring &&
        (site.passwordPlace != PasswordPlace::Keyring || !(EntryOf(site) == EntryOf(*before)))) {
        std::wstring ignored;
        RunKeyringCall([&] { keyring && keyring->Remove(EntryOf(*before), ignored); });
    }
    return warning;
}

// Record writes no value and deletes any old one, because an absent value reads back as Record in
// StoredPlace.
bool CSitePasswords::StorePlace(const Site& site) {
    if (site.passwordPlace == PasswordPlace::Record) {
        store.DeleteValue(SitePasswordsKey, site.label);
        return true;
    }
    return store.SetDword(SitePasswordsKey, site.label,
                          static_cast<std::uint32_t>(site.passwordPlace));
}

// The keyring entry is removed only when the site's place is Keyring. The place value is deleted
// in every case.
void CSitePasswords::Forget(const Site& site) {
    if (site.passwordPlace == PasswordPlace::Keyring) {
        if (platform::CKeyring* keyring = platform::Keyring()) {
            std::wstring ignored;
            RunKeyringCall([&] { keyring->Remove(EntryOf(site), ignored); });
        }
    }
    store.DeleteValue(SitePasswordsKey, site.label);
}

bool CSitePasswords::Fetch(Site& site, std::wstring& error) {
    // A password already filled in, as for Record sites or after an earlier fetch, needs no
    // lookup.
    if (site.passwordKnown) {
        return true;
    }
    platform::CKeyring* keyring = platform::Keyring();
    if (!keyring) {
        error = L"The password of \"" + site.label +
                L"\" is in the desktop's keyring, which cannot be reached.";
        return false;
    }
    std::optional<std::wstring> password;
    RunKeyringCall([&] { password = keyring->Lookup(EntryOf(site), error); });
    if (!password) {
        // The keyring may fail without an error text; this message stands in for that case.
        if (error.empty()) {
            error = L"The desktop's keyring holds no password for \"" + site.label + L"\".";
        }
        return false;
    }
    site.password = *password;
    site.passwordKnown = true;
    return true;
}
