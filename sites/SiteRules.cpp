/*
 * Holds the Site Properties checks that need no window. Each check returns an empty string when
 * the value passes, or else the message to show. The label check asks the SiteList for duplicates.
 * The length check uses the record's UTF-16 limit.
 */
#include "sites/SiteRules.h"

#include "platform/TextCodec.h"
#include "sites/SiteList.h"
#include "sites/SiteRecord.h"

// The checks run in order: empty, then control characters, then duplicates. When the label matches
// openingLabel ignoring case, the lookup is skipped, so renaming "Home" to "HOME" is not refused
// as its own duplicate.
std::wstring CheckSiteLabel(const std::wstring& label, const std::wstring& openingLabel,
                            SiteList& sites) {
    if (label.empty()) {
        return L"The site label cannot be empty.";
    }
    for (wchar_t c : label) {
        // Covers tab, CR, LF and DEL; characters at 0x20 and above, other than DEL, pass.
        if (c < 0x20 || c == 0x7F) {
            return L"The site label cannot hold line breaks or other control characters.";
        }
    }
    if (!platform::EqualNoCase(label, openingLabel) && sites.FindSite(label)) {
        return L"A site or group with this label already exists.";
    }
    return {};
}

std::wstring StripFtpScheme(const std::wstring& host) {
    if (host.size() >= 6 && platform::EqualNoCase(host.substr(0, 6), L"ftp://")) {
        return host.substr(6);
    }
    return host;
}

int SiteTimeoutSeconds(const Site& site) {
    // The bounds are inclusive: 0 gives 10, 3600 stays 3600, 3601 gives 10.
    return site.timeoutSeconds >= 1 && site.timeoutSeconds <= 3600 ? site.timeoutSeconds : 10;
}

std::wstring CheckTimeout(long long seconds) {
    if (seconds >= 1 && seconds <= 3600) {
        return {};
    }
    return L"The time-out must be a number of seconds from 1 to 3600.";
}

std::wstring CheckPort(long long port) {
    if (port >= 1 && port <= 65535) {
        return {};
    }
    return L"The port must be a number from 1 to 65535.";
}

std::wstring CheckFieldLength(const std::wstring& fieldName, const std::wstring& text) {
    // Counts UTF-16 units, so 95 pass and 96 fail; a character outside the Basic Multilingual
    // Plane uses two.
    if (Utf16Length(text) <= MaxTextUnits) {
        return {};
    }
    return L"The " + fieldName + L" is too long: at most " + std::to_wstring(MaxTextUnits) +
           L" characters fit.";
}
