#pragma once
// Private folders (mode 0700, in the user's cache directory) that hold the
// files copied to the clipboard until the program ends. File managers read
// a paste from them, so they must outlive the copy; they are removed with
// this object.

#include <filesystem>
#include <string>

class CStagingFolders {
public:
    CStagingFolders() = default;
    // Removes every folder made.
    ~CStagingFolders();
    CStagingFolders(const CStagingFolders&) = delete;
    CStagingFolders& operator=(const CStagingFolders&) = delete;

    // A new, empty folder for one copy; empty when it cannot be made.
    std::wstring NewFolder();

private:
    std::filesystem::path base;
};
