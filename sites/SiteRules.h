#pragma once
// The checks of the Site Properties dialog that need no window.

#include <string>

class SiteList;
struct Site;

// The time-out a site's stored value stands for: a value outside 1-3600
// seconds (0 would fail every logon; a huge one would never time out) is
// read as the default of 10.
int SiteTimeoutSeconds(const Site& site);
// "" for a time-out from 1 to 3600 seconds, else the message to show.
std::wstring CheckTimeout(long long seconds);

// "" when the label may be stored, else the message to show. A label that
// differs from the opening label only in letter case is the same site's; a
// label with a control character (a line break) cannot be stored.
std::wstring CheckSiteLabel(const std::wstring& label, const std::wstring& openingLabel,
                            SiteList& sites);
// The host without a leading "ftp://" (any letter case).
std::wstring StripFtpScheme(const std::wstring& host);
// "" for a port from 1 to 65535, else the message to show.
std::wstring CheckPort(long long port);
// "" when every text fits a record field, else the message to show.
std::wstring CheckFieldLength(const std::wstring& fieldName, const std::wstring& text);
