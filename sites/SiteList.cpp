#include "sites/SiteList.h"

#include "platform/MessageService.h"
#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "sites/SiteRecord.h"

namespace {

std::vector<std::uint8_t> MaskedRecord(const Site& site) {
    std::vector<std::uint8_t> bytes = EncodeSiteRecord(site);
    MaskSiteBytes(bytes.data(), bytes.size());
    return bytes;
}

} // namespace

SiteList::SiteList() : store(nullptr) {}

SiteList::SiteList(platform::CSettingsStore& settings) : store(&settings) {}

platform::CSettingsStore& SiteList::Store() {
    return store ? *store : platform::Settings();
}

void SiteList::ReportWriteFailure(const std::wstring& label) {
    platform::ShowMessage(L"The site \"" + label + L"\" could not be saved in the settings file\n" +
                              platform::FromUtf8(Store().File().string()) + L".",
                          platform::ProgramCaption(), platform::MbIconError);
}

void SiteList::LoadSites() {
    sites.clear();
    if (!Store().CreateKey(SitesKey)) {
        return;
    }
    for (const std::wstring& name : Store().ValueNames(SitesKey)) {
        LoadSiteValue(name);
    }
}

void SiteList::LoadSiteValue(const std::wstring& valueName) {
    std::optional<platform::SettingsValue> value = Store().QueryValue(SitesKey, valueName);
    if (!value || value->data.size() > SiteRecordSize) {
        return;
    }
    MaskSiteBytes(value->data.data(), value->data.size());
    sites.push_back(DecodeSiteRecord(value->data.data(), value->data.size()));
    sites.back().encryption = StoredEncryption(valueName);
    sites.back().security = Store().QueryDword(SiteSecurityKey, valueName).value_or(0);
}

nsFTP::Encryption SiteList::StoredEncryption(const std::wstring& label) {
    const std::optional<std::uint32_t> stored = Store().QueryDword(SiteEncryptionKey, label);
    if (!stored) {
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

int SiteList::AddSite(const Site& site) {
    if (FindSite(site.label)) {
        platform::ShowMessage(L"A site with this label already exists.", platform::ProgramCaption(),
                              platform::MbIconError);
        return -1;
    }
    sites.push_back(site);
    if (!SaveSite(site.label)) {
        sites.pop_back();
        return -1;
    }
    return Count() - 1;
}

void SiteList::RemoveSite(const std::wstring& label, bool removeFromList) {
    if (removeFromList) {
        for (auto it = sites.begin(); it != sites.end(); ++it) {
            if (platform::EqualNoCase(it->label, label)) {
                sites.erase(it);
                break;
            }
        }
    }
    Store().DeleteValue(SitesKey, label);
    Store().DeleteValue(SiteEncryptionKey, label);
    Store().DeleteValue(SiteSecurityKey, label);
}

bool SiteList::SaveSite(const std::wstring& label) {
    const Site* site = FindSite(label);
    if (!site) {
        return true;
    }
    // The choice goes first: a record is never stored without it, which would
    // read back as plain FTP.
    if (!StoreSiteSecurity(Store(), *site) ||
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
    if (!platform::EqualNoCase(site->host, updated.host) || site->port != updated.port) {
        // Another server: what the old one showed says nothing about it.
        updated.security = 0;
    }
    // The new label's choice first, then the record in one write, then the
    // old label's choice: a crash in between leaves an unused value at worst.
    if (!StoreSiteSecurity(Store(), updated) ||
        !Store().ReplaceValue(SitesKey, oldLabel, updated.label, platform::ValueType::Binary,
                              MaskedRecord(updated))) {
        ReportWriteFailure(updated.label);
        return false;
    }
    if (!platform::EqualNoCase(oldLabel, updated.label)) {
        Store().DeleteValue(SiteEncryptionKey, oldLabel);
        Store().DeleteValue(SiteSecurityKey, oldLabel);
    }
    *site = updated;
    return true;
}
