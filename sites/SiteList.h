#pragma once
// The saved sites: an ordered list of sites, loaded from and saved to the
// settings store one masked 1208-byte record per site, named by its label.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sites/Site.h"

namespace platform {
class CSettingsStore;
}

inline const wchar_t* const SitesKey = L"Software\\PellixFTP\\Sites";
// Each site's encryption choice, a 32-bit value named by its label; the
// records keep their 1208 bytes, and older stores load (as plain FTP).
inline const wchar_t* const SiteEncryptionKey = L"Software\\PellixFTP\\Site Encryption";
// Each site's SiteSecurity bits, a 32-bit value named by its label.
inline const wchar_t* const SiteSecurityKey = L"Software\\PellixFTP\\Site Security";

// Stores the site's encryption choice and security bits beside its record.
// Any thread: the store keeps its own lock.
bool StoreSiteSecurity(platform::CSettingsStore& store, const Site& site);

class SiteList {
public:
    // Uses the program's settings store unless another is given.
    SiteList();
    explicit SiteList(platform::CSettingsStore& store);

    // Empties the list and reads every stored site, in stored order.
    void LoadSites();
    // Reads one stored value and appends it; skips values over 1208 bytes.
    void LoadSiteValue(const std::wstring& valueName);
    // The first site whose label matches without regard to case.
    Site* FindSite(const std::wstring& label);
    Site* SiteAt(int index);
    // Appends and saves the site; -1 (with a message) for a duplicate label
    // or when it cannot be saved.
    int AddSite(const Site& site);
    // Deletes the stored value, and the site too when removeFromList is set.
    void RemoveSite(const std::wstring& label, bool removeFromList);
    // Reads the site's encryption choice and security bits again (another
    // thread may have stored new ones during a logon).
    void ReloadSiteSecurity(const std::wstring& label);
    // Stores the site found by label under that label; false (with a
    // message) when the store cannot be written.
    bool SaveSite(const std::wstring& label);
    // Replaces the site stored as oldLabel by updated, under updated's label,
    // in one write of the store: a crash leaves it under the old label or the
    // new one, never under neither. False (with a message) when it cannot be
    // written; the list is then unchanged.
    bool ReplaceSite(const std::wstring& oldLabel, const Site& updated);

    // Reads the password of a site whose password is in the keyring into
    // it; false with error when it cannot be had.
    bool FetchPassword(Site& site, std::wstring& error);
    // The passwords of sites that keep none, given at connect and kept for
    // the program's run only (they survive LoadSites).
    std::optional<std::wstring> RunPassword(const std::wstring& label) const;
    void KeepRunPassword(const std::wstring& label, const std::wstring& password);
    void ForgetRunPassword(const std::wstring& label);

    // Some site keeps its password in its record (masked, not encrypted).
    bool HasMaskedPasswords() const;
    struct Moved {
        int count = 0;
        int failed = 0;
        std::wstring error; // the last failure's
    };
    // Moves the passwords kept in records into the keyring (each record is
    // then written with an empty password field).
    Moved MovePasswordsToKeyring();

    int Count() const { return static_cast<int>(sites.size()); }
    const std::vector<Site>& Sites() const { return sites; }
    // The store the sites live in, which holds the program's other settings.
    platform::CSettingsStore& Store();

private:
    void ReportWriteFailure(const std::wstring& label);
    // Shows a warning about where a password went, when there is one.
    static void Warn(const std::wstring& warning);
    nsFTP::Encryption StoredEncryption(const std::wstring& label);

    platform::CSettingsStore* store;
    std::vector<Site> sites;
    std::map<std::wstring, std::wstring> runPasswords;
};
