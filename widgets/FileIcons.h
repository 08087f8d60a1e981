#pragma once
// Icons from the desktop's icon theme by file name and kind, without looking
// at any file: a folder icon for directories, the type's icon for files.
// One icon per kind, type and size is made and then shared.

#include <map>
#include <string>
#include <tuple>
#include <wx/icon.h>
#include <wx/string.h>

// Names that share an icon share this key: every directory one, every file
// its lower-case extension (none when the name has no dot); a link's key is
// its target's, marked as a link's.
std::wstring IconKind(const wxString& name, bool isDirectory, bool isLink = false);

class CFileIcons {
public:
    // The icon for size x size logical pixels on a display of this scale: it
    // is made from the theme at size x scale pixels and marked with the
    // scale, so that it is drawn sharp on a 2x display.
    // A link's icon carries the link's arrow in its lower left corner.
    wxIcon Icon(const wxString& name, bool isDirectory, int size, double scale = 1.0,
                bool isLink = false);

private:
    // By kind, logical size and scale (in percent): a 16-pixel icon at 2x has
    // the pixels of a 32-pixel one at 1x but not its scale.
    std::map<std::tuple<std::wstring, int, int>, wxIcon> cache;
};

// The program-wide icon cache (main thread only).
CFileIcons& FileIcons();
