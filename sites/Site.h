#pragma once
// One saved site as the program uses it: the dialogs, the site list and the
// connection all work with this value. Its stored form, a fixed 1208-byte
// record, exists only where the store is read and written (SiteRecord.h).

#include <cstdint>
#include <string>
#include <vector>

#include "Common/LogonParameters.h"

// What a site's server has shown, kept so that it cannot quietly be taken
// back by somebody on the way.
enum SiteSecurity : std::uint32_t {
    // A logon to the server ran TLS: a refused AUTH later is an error.
    SiteTlsSeen = 1,
    // The user accepted listings and files in clear from this server, which
    // takes TLS but refuses PROT P ("Always for this site").
    SiteClearDataAccepted = 2,
};

// Where a site's password is kept; stored beside the record per label (no
// value: in the record, masked, as older stores have it).
enum class PasswordPlace : std::uint32_t {
    Record = 0,
    // In the desktop's keyring; the record's password field is empty.
    Keyring = 1,
    // Nowhere: asked at connect and kept for the program's run only.
    NotSaved = 2,
};

struct Site {
    std::wstring label;
    std::wstring host;
    std::int32_t port = 21;
    std::int32_t passiveMode = 1;
    std::wstring userName;
    std::wstring password;
    std::int32_t anonymous = 0;
    // Fields nobody interprets: carried through every edit unchanged.
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 1;
    std::int32_t reserved3 = 0;
    std::wstring reservedText;
    std::int32_t reserved4 = 0;
    std::int32_t timeoutSeconds = 10;
    std::wstring initialDirectory;
    std::int32_t keepAlive = 1;
    std::int32_t reserved5 = 0;
    // -1 for a site; 0 or more makes this a group with that id.
    std::int32_t groupId = -1;
    std::int32_t parentGroupId = -1;
    std::int32_t reserved6 = 0;
    std::int32_t reserved7 = 0;
    // The stored bytes this site was read from (empty for a new site). The
    // record is written over them, so bytes that no field covers (after a
    // text's terminator) keep what they held.
    std::vector<std::uint8_t> storedBytes;
    // Not part of the record: stored beside it per label. A new site tries
    // TLS; a stored site without the value keeps the plain FTP it always had.
    nsFTP::Encryption encryption = nsFTP::Encryption::ExplicitIfAvailable;
    // Not part of the record either: what the program learned about the
    // site's server (SiteSecurity bits), stored beside it per label.
    std::uint32_t security = 0;
    // The user wants the password kept (the "Save password" check box).
    bool savePassword = true;
    // Where the site list keeps the password now.
    PasswordPlace passwordPlace = PasswordPlace::Record;
    // password holds the password; false for a site whose password is in
    // the keyring and has not been read yet (SiteList::FetchPassword).
    bool passwordKnown = true;

    bool IsGroup() const { return groupId >= 0; }
    // Every number 0 and every text empty: the state before any logon.
    static Site Zeroed();
};
