#pragma once
// The local copies of remote files the user opened: fetched into the
// temporary folder and handed to the desktop. They are removed when the
// program ends, and the ones a run that crashed left in the private folder
// at the next start; a copy the user changed (saved in an editor) is kept.
// Several running copies of the program share the private folder: a start
// cleans it up only when no other one is running.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

class COpenedCopies {
public:
    COpenedCopies() = default;
    // Removes the copies of this run that nobody changed.
    ~COpenedCopies();
    COpenedCopies(const COpenedCopies&) = delete;
    COpenedCopies& operator=(const COpenedCopies&) = delete;

    // Takes the private folder for this run: what earlier runs left there
    // unchanged is removed now unless another running copy uses it.
    void UseFolder(const std::filesystem::path& privateFolder);
    // A copy just fetched, as it is now.
    void Record(const std::filesystem::path& copy);
    // Removes the recorded copies that are as they were fetched.
    void RemoveUnchanged();

    // The name of the list of copies kept in the private folder.
    static constexpr const char* ListName = ".opened-copies";

private:
    struct Copy {
        std::filesystem::path file;
        std::uintmax_t size = 0;
        std::int64_t modifiedNs = 0;
    };
    static bool Unchanged(const Copy& copy);
    static bool Describe(const std::filesystem::path& file, Copy& copy);
    // The private folder's list, read and rewritten under its lock.
    std::vector<Copy> ReadList() const;
    void WriteList(const std::vector<Copy>& copies) const;

    std::mutex lock;
    std::vector<Copy> copies;
    std::filesystem::path folder;
    // Held shared while this run uses the folder.
    int runLock = -1;
};
