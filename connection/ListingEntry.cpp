#include "connection/ListingEntry.h"

#include <algorithm>

#include "connection/Utilities.h"

ListingEntry MakeListingEntry(const nsFTP::CFTPFileStatus& status, CTextPool* pool) {
    ListingEntry entry;
    entry.isLink = !status.attributes.empty() && status.attributes[0] == L'l' ? 1 : 0;
    // What a link leads to is found when it is opened (CWD tried, else a
    // file): until then it is neither folder nor file, sorted and counted
    // with the files.
    entry.isDirectory = status.tryCwd && !entry.isLink ? 1 : 0;
    entry.name = status.name;
    if (entry.isLink) {
        std::size_t arrow = status.name.find(L" -> ");
        if (arrow != std::wstring::npos) {
            entry.name.resize(arrow);
            entry.SetListedName(status.name);
        }
    }
    entry.name.shrink_to_fit();
    auto share = [pool](const std::wstring& text) {
        return pool ? pool->Share(text) : SharedText(text);
    };
    // A listing that gives no size (VMS, EPLF without "s", DOS folders) must not
    // look like an empty file: the download would then refuse the real bytes.
    entry.size = status.sizeKnown == 0 || status.size < 0 ? UnknownSize : status.size;
    entry.sizeApproximate = status.sizeApproximate && entry.size != UnknownSize;
    if (status.modificationTime != 0) {
        entry.modified = platform::FileTimeFromUnix(status.modificationTime);
    }
    entry.directory = share(status.path);
    entry.attributes = share(status.attributes);
    entry.owner = share(status.owner);
    if (status.idKnown) {
        entry.id = status.id; // one per file: nothing to share
    }
    return entry;
}

bool CompareListingEntries(const ListingEntry& a, const ListingEntry& b) {
    if (a.isDirectory != b.isDirectory) {
        return a.isDirectory > b.isDirectory;
    }
    auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; };
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [&](wchar_t x, wchar_t y) { return fold(x) < fold(y); });
}
