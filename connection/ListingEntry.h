#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/FTPFileStatus.h"
#include "connection/SharedText.h"
#include "platform/FileTime.h"

// One remote directory entry as the list, the operations and the search use
// it. Kept small (a listing may hold millions): the texts entries have in
// common are shared, and a link's listed form is kept only for links.
struct ListingEntry {
    // 1 for a folder; 0 for a file and for a link, whose target is found
    // only when it is opened.
    std::int32_t isDirectory = 0;
    // 1 when the attributes begin with "l".
    std::int32_t isLink = 0;
    // The size is the listing's rounded one ("9.0M"): about so many bytes.
    bool sizeApproximate = false;
    // Bytes as listed; UnknownSize (-1) when the listing gave none.
    std::int64_t size = 0;
    // The UTC instant of the listed time; zero when the listing gave none.
    platform::FILETIME modified;
    // For a link, the part before " -> ".
    std::wstring name;
    // The directory that was listed.
    SharedText directory;
    SharedText attributes;
    SharedText owner;
    // The server's unique id of the file (MLSD's "unique"), or empty: a
    // link the listing does not mark shares its target's id.
    SharedText id;

    // The name as listed, with a link's arrow and target.
    const std::wstring& ListedName() const { return linkText.empty() ? name : linkText.str(); }
    void SetListedName(const std::wstring& listed) {
        linkText = listed == name ? SharedText() : SharedText(listed);
    }

private:
    // The listed name when it differs from name (a link's "a -> b").
    SharedText linkText;
};

// The entry for one parsed listing line; with a pool, the texts entries
// have in common are shared with the pool's other entries.
ListingEntry MakeListingEntry(const nsFTP::CFTPFileStatus& status, CTextPool* pool = nullptr);

// Directories first, then names without regard to case (A-Z only).
bool CompareListingEntries(const ListingEntry& a, const ListingEntry& b);
