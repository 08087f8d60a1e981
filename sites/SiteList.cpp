/*
 * SiteList keeps the sites in memory in stored order and mirrors each one into the store as a
 * masked binary record named by its label. The encryption choice, the security bits and the
 * password place sit in other keys under the same label. Loading reads these side values back onto
 * each decoded record, and saving writes them before the record. Passwords go through
 * CSitePasswords. Run-only passwords live in a map keyed by the lowered label, which LoadSites
 * leaves alone.
 */
#include "sites/SiteList.h"

#include <algorithm>
#include <cwctype>

#include "platform/MessageService.h"
#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "sites/SitePasswords.h"
#include "sites/SiteRecord.h"

namespace {

// The record as stored: a password kept elsewhere leaves its field empty.
std::vector<std::uint8_t> MaskedRecord(const Site& site) {
    // Works on a copy, so the caller's in-memory password is kept while the stored field is
    // emptied.
    Site stored = site;
    if (site.passwordPlace != PasswordPlace::Record) {
        stored.password.clear();
    }
    std::vector<std::uint8_t> bytes = EncodeSiteRecord(stored);
    // LoadSiteValue runs the same call over the stored bytes before decoding them.
    MaskSiteBytes(bytes.data(), bytes.size());
    return bytes;
}

// Run passwords are found by label without regard to case, as sites are.
std::wstring RunKey(const std::wstring& label) {
    std::wstring key = label;
    for (wchar_t& c : key) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return key;
}

} // namespace

SiteList::SiteList() : store(nullptr) {}

SiteList::SiteList(platform::CSettingsStore& settings) : store(&settings) {}

platform::CSettingsStore& SiteList::Store() {
    // The default constructor leaves store null, so the program's own settings store is used.
    return store ? *store : platform::Settings();
}

void SiteList::ReportWriteFailure(const std::wstring& label) {
    platform::ShowMessage(L"The site \"" + label + L"\" could not be saved in the settings file\n" +
                              platform::FromUtf8(Store().File().string()) + L".",
                          platform::ProgramCaption(), platform::MbIconError);
}

void SiteList::LoadSites() {
    sites.clear();
    // If the key cannot be created, the list stays empty.
    if (!Store().CreateKey(SitesKey)) {
        return;
    }
    for (const std::wstring& name : Store().ValueNames(SitesKey)) {
        LoadSiteValue(name);
    }
}

void SiteList::LoadSiteValue(const std::wstring& valueName) {
    std::optional<platform::SettingsValue> value = Store().QueryValue(SitesKey, valueName);
    // A value longer than SiteRecordSize is skipped; a shorter one is decoded with its own size.
    if (!value || value->data.size() > SiteRecordSize) {
        return;
    }
    MaskSiteBytes(value->data.data(), value->data.size());
    sites.push_back(DecodeSiteRecord(value->data.data(), value->data.size()));
    sites.back().encryption = StoredEncryption(valueName);
    sites.back().security = Store().QueryDword(SiteSecurityKey, valueName).value_or(0);
    Site& site = sites.back();
    // The side values are looked up under the value's name, which is the site's label.
    site.passwordPlace = CSitePasswords(Store()).StoredPlace(valueName);
    site.savePassword = site.passwordPlace != PasswordPlace::NotSaved;
    // A keyring password stays unread until FetchPassword, so passwordKnown tells callers that the
    // empty field is not the password.
    site.passwordKnown = site.passwordPlace != PasswordPlace::Keyring;
    // Any password text left in the record of a site kept elsewhere is dropped, so it cannot be
    // used.
    if (site.passwordPlace != PasswordPlace::Record) {
        site.password.clear();
    }
}

nsFTP::Encryption SiteList::StoredEncryption(const std::wstring& label) {
    const std::optional<std::uint32_t> stored = Store().QueryDword(SiteEncryptionKey, label);
    if (!stored) {
        // An absent value gives Plain, whereas a new Site defaults to ExplicitIfAvailable.
        return nsFTP::Encryption::Plain;
    }
    // A value this program does not know (a later version's) must not
    // become plain FTP: it is read as TLS required.
    if (*stored >= static_cast<std::uint32_t>(nsFTP::EncryptionCount)) {
        return nsFTP::Encryption::RequireExplicit;
    }
    return static_cast<nsFTP::Encryption>(*stored);
}

bool StoreSiteSecurity(platform::CSettingsStore& store, const Site& site) {
    // Groups store no side values and count as stored.
    if (site.IsGroup()) {
        return true;
    }
    if (!store.SetDword(SiteEncryptionKey, site.label,
                        static_cast<std::uint32_t>(site.encryption))) {
        return false;
    }
    // Older stores have no bits: nothing learned yet.
    return site.security == 0 && !store.QueryDword(SiteSecurityKey, site.label)
               ? true
               : store.SetDword(SiteSecurityKey, site.label, site.security);
}

void SiteList::ReloadSiteSecurity(const std::wstring& label) {
    if (Site* site = FindSite(label); site && !site->IsGroup()) {
        site->encryption = StoredEncryption(label);
        site->security = Store().QueryDword(SiteSecurityKey, label).value_or(0);
    }
}

Site* SiteList::FindSite(const std::wstring& label) {
    for (Site& site : sites) {
        if (platform::EqualNoCase(site.label, label)) {
            return &site;
        }
    }
    return nullptr;
}

Site* SiteList::SiteAt(int index) {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return &sites[static_cast<std::size_t>(index)];
}

int SiteList::AddSite(const Site& added) {
    // FindSite compares without case, so "Home" and "home" count as duplicates.
    if (FindSite(added.label)) {
        platform::ShowMessage(L"A site with this label already exists.", platform::ProgramCaption(),
                              platform::MbIconError);
        return -1;
    }
    Site site = added;
    // Keep gets no previous site; its warning is shown only after the save succeeds.
    const std::wstring warning = CSitePasswords(Store()).Keep(site, nullptr);
    sites.push_back(site);
    if (!SaveSite(site.label)) {
        // A failed save undoes both the Keep and the append.
        CSitePasswords(Store()).Forget(site);
        sites.pop_back();
        return -1;
    }
    Warn(warning);
    // The index of the site just appended.
    return Count() - 1;
}

void SiteList::Warn(const std::wstring& warning) {
    if (!warning.empty()) {
        platform::ShowMessage(warning, platform::ProgramCaption(), platform::MbIconWarning);
    }
}

void SiteList::RemoveSite(const std::wstring& label, bool removeFromList) {
    if (const Site* site = FindSite(label)) {
        // The password is forgotten through the site as found, before it can be erased from the
        // list.
        CSitePasswords(Store()).Forget(*site);
    }
    // The run password goes even when the site stays in the list.
    runPasswords.erase(RunKey(label));
    if (removeFromList) {
        for (auto it = sites.begin(); it != sites.end(); ++it) {
            if (platform::EqualNoCase(it->label, label)) {
                sites.erase(it);
                break;
            }
        }
    }
    // The stored values are deleted even when no site with this label is loaded.
    Store().DeleteValue(SitesKey, label);
    Store().DeleteValue(SiteEncryptionKey, label);
    Store().DeleteValue(SiteSecurityKey, label);
}

bool SiteList::SaveSite(const std::wstring& label) {
    const Site* site = FindSite(label);
    if (!site) {
        // An unknown label writes nothing and reports success.
        return true;
    }
    // The choice goes first: a record is never stored without it, which would
    // read back as plain FTP.
    if (!StoreSiteSecurity(Store(), *site) || !CSitePasswords(Store()).StorePlace(*site) ||
        !Store().SetValue(SitesKey, label, platform::ValueType::Binary, MaskedRecord(*site))) {
        ReportWriteFailure(label);
        return false;
    }
    return true;
}

bool SiteList::ReplaceSite(const std::wstring& oldLabel, const Site& edited) {
    Site* site = FindSite(oldLabel);
    if (!site) {
        return false;
    }
    Site updated = edited;
    // Hosts are compared without case; a change of host or of port clears the learned bits.
    if (!platform::EqualNoCase(site->host, updated.host) || site->port != updated.port) {
        // Another server: what the old one showed says nothing about it.
        updated.security = 0;
    }
    CSitePasswords passwords(Store());
    if (!updated.passwordKnown) {
        // Never read from the keyring: it moves with the site all the same,
        // read under the site's old name.
        Site stored = *site;
        // Fetch reads from the old site's copy, so the keyring entry is looked up under the old
        // label.
        std::wstring error;
        if (!passwords.Fetch(stored, error)) {
            platform::ShowMessage(error, platform::ProgramCaption(), platform::MbIconError);
            return false;
        }
        updated.password = stored.password;
        updated.passwordKnown = true;
    }
    const Site before = *site;
    // Keep gets the site as it was, so it can tell where the password went before.
    const std::wstring warning = passwords.Keep(updated, &before);
    // The new label's values first, then the record in one write, then the
    // old label's values: a crash in between leaves an unused value at worst.
    if (!StoreSiteSecurity(Store(), updated) || !passwords.StorePlace(updated) ||
        !Store().ReplaceValue(SitesKey, oldLabel, updated.label, platform::ValueType::Binary,
                              MaskedRecord(updated))) {
        ReportWriteFailure(updated.label);
        return false;
    }
    // Labels that differ only in case share one name, so their side values are not deleted.
    if (!platform::EqualNoCase(oldLabel, updated.label)) {
        Store().DeleteValue(SiteEncryptionKey, oldLabel);
        Store().DeleteValue(SiteSecurityKey, oldLabel);
        Store().DeleteValue(SitePasswordsKey, oldLabel);
        // extract gives an empty node when no run password was kept, and then nothing moves.
        if (auto kept = runPasswords.extract(RunKey(oldLabel)); !kept.empty()) {
            runPasswords[RunKey(updated.label)] = std::move(kept.mapped());
        }
    }
    *site = updated;
    Warn(warning);
    return true;
}

bool SiteList::FetchPassword(Site& site, std::wstring& error) {
    return CSitePasswords(Store()).Fetch(site, error);
}

std::optional<std::wstring> SiteList::RunPassword(const std::wstring& label) const {
    const auto kept = runPasswords.find(RunKey(label));
    return kept == runPasswords.end() ? std::nullopt : std::optional(kept->second);
}

void SiteList::KeepRunPassword(const std::wstring& label, const std::wstring& password) {
    runPasswords[RunKey(label)] = password;
}

void SiteList::ForgetRunPassword(const std::wstring& label) {
    runPasswords.erase(RunKey(label));
}

bool SiteList::HasMaskedPasswords() const {
    // The same test that MovePasswordsToKeyring uses to pick the sites it moves.
    return std::any_of(sites.begin(), sites.end(), [](const Site& site) {
        return !site.IsGroup() && site.passwordPlace == PasswordPlace::Record &&
               !site.password.empty();
    });
}

SiteList::Moved SiteList::MovePasswordsToKeyring() {
    Moved moved;
    platform::CKeyring* keyring = platform::Keyring();
    if (!keyring) {
        return moved;
    }
    CSitePasswords passwords(Store());
    for (Site& site : sites) {
        if (site.IsGroup() || site.passwordPlace != PasswordPlace::Record ||
            site.password.empty()) {
            continue;
        }
        std::wstring error;
        bool stored = false;
        RunKeyringCall(
            [&] { stored = keyring->Store(CSitePasswords::EntryOf(site), site.password, error); });
        if (!stored) {
            ++moved.failed;
            // Only the last failure's text is kept.
            moved.error = error;
            continue;
        }
        Site updated = site;
        updated.passwordPlace = PasswordPlace::Keyring;
        // The place first: a crash before the record is written leaves the
        // password in both, never in neither.
        if (!passwords.StorePlace(updated) ||
            !Store().SetValue(SitesKey, site.label, platform::ValueType::Binary,
                              MaskedRecord(updated))) {
            // The in-memory site stays in Record and its place is written back. This failure
            // counts, but it leaves error as it was.
            site.passwordPlace = PasswordPlace::Record;
            passwords.StorePlace(site);
            ++moved.failed;
            continue;
        }
        site = updated;
        ++moved.count;
    }
    return moved;
}
