// The file lists of drag-and-drop and the clipboard: URIs both ways, the
// copied-files text, the X Direct Save answer, and the private folders the
// copied files wait in.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "dragdrop/FileLists.h"
#include "dragdrop/StagingFolder.h"
#include "platform/TextCodec.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

// Each line of the list is judged alone: the comment line, the blank line, the line naming another
// host, the http line, the line whose decoded path holds a NUL and the line without "//" all give
// nothing. "localhost" and an upper-case scheme still count as local files. Escapes decode as
// UTF-8 bytes, so %C3%A9 gives é and %2F gives a slash inside the path, while the invalid %zz
// stays as written. Lines may end in CRLF or LF, and the last line needs no line end.
TEST(FileLists, UriListsGiveTheLocalPathsOnly) {
    const std::string text = "# a comment\r\n"
                             "file:///home/u/a%20b.txt\r\n"
                             "file://localhost/srv/x\r\n"
                             "FILE:///upper/case\r\n"
                             "\r\n"
                             "file://otherhost/share/y\r\n"
                             "http://example.invalid/z\r\n"
                             "file:///cut%00here\r\n"
                             "file:///caf%C3%A9%2Fslash\n"
                             "file:relative\n"
                             "file:///percent%zz";
    EXPECT_EQ(PathsOfUriList(text),
              (std::vector<std::wstring>{L"/home/u/a b.txt", L"/srv/x", L"/upper/case",
                                         L"/caf\u00e9/slash", L"/percent%zz"}));
    // The copied-files text: its "copy" line is no URI and drops out.
    EXPECT_EQ(PathsOfUriList("copy\nfile:///a\nfile:///b"),
              (std::vector<std::wstring>{L"/a", L"/b"}));
}

TEST(FileLists, PathsRoundTripThroughUris) {
    const std::vector<std::wstring> paths = {L"/plain/name.txt", L"/with space/and#hash",
                                             L"/100%/?query",    L"/\u00fcml\u00e4ut/\u65e5\u672c",
                                             L"/line\nbreak",    L"/"};
    for (const std::wstring& path : paths) {
        const std::string uri = UriOfPath(path);
        EXPECT_EQ(uri.find_first_of(" #?\n\r", 7), std::string::npos) << uri;
        EXPECT_EQ(PathsOfUriList(uri), std::vector<std::wstring>{path}) << uri;
    }
    // The exact forms: a space becomes %20. The copied-files text starts with "copy" and joins its
    // lines with LF, with none after the last. The URI list ends every line, the last included,
    // with CRLF.
    EXPECT_EQ(UriOfPath(L"/a b"), "file:///a%20b");
    EXPECT_EQ(CopiedFilesText({L"/a", L"/b c"}), "copy\nfile:///a\nfile:///b%20c");
    EXPECT_EQ(UriListText({L"/a", L"/b"}), "file:///a\r\nfile:///b\r\n");
}

TEST(FileLists, DirectSaveAnswersGiveTheFolder) {
    // Each row pairs an answer with the folder expected from it. The last part of the path is cut
    // off, so a file at the top gives "/". A trailing NUL byte is ignored and %20 still decodes.
    // Another host, an empty answer or a non-file scheme give no folder at all.
    const std::pair<std::string, std::optional<std::wstring>> rows[] = {
        {"file:///home/u/Desktop/name.txt", L"/home/u/Desktop"},
        {"file:///name.txt", L"/"},
        {std::string("file:///tmp/with%20space/Pellix%20FTP") + '\0', L"/tmp/with space"},
        {"file://otherhost/tmp/x", std::nullopt},
        {"", std::nullopt},
        {"http://x/y", std::nullopt},
    };
    for (const auto& [uri, folder] : rows) {
        EXPECT_EQ(FolderOfDirectSaveUri(uri), folder) << uri;
    }
}

// The missing path "gone" is skipped, so three paths give two items. Each target is only the last
// part of its path, not the temporary folder's full path.
TEST(FileLists, DroppedPathsBecomeItemsNamedByTheirLastPart) {
    testsupport::CTempDir dir;
    std::ofstream(dir / "file.txt") << "12345";
    fs::create_directories(dir / "folder");
    auto list = LocalFileList({platform::FromUtf8((dir / "file.txt").string()),
                               platform::FromUtf8((dir / "gone").string()),
                               platform::FromUtf8((dir / "folder").string())},
                              nullptr);
    ASSERT_EQ(list->itemCount, 2);
    // FirstItem and NextItem return the items in the order the paths were given. The size of 5 is
    // the count of bytes written to the file above.
    const TransferItem* first = list->FirstItem(false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->TargetPath(), L"file.txt");
    EXPECT_EQ(first->size, 5);
    EXPECT_FALSE(first->isDirectory);
    const TransferItem* second = list->NextItem(false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->TargetPath(), L"folder");
    EXPECT_TRUE(second->isDirectory);
}

// XDG_CACHE_HOME is pointed at a temporary folder, so the staging folders are made there and the
// real cache is left alone. The variable is restored at the end.
TEST(StagingFolders, PrivateFoldersThatGoWithTheirOwner) {
    testsupport::CTempDir cache;
    const char* old = std::getenv("XDG_CACHE_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    // A folder left by a program that ended without removing it goes; one
    // of a program that runs stays.
    fs::create_directories(cache / "PellixFTP/copied-999999999/1");
    // The parent process is surely still running, so the folder named after its id must survive
    // the sweep.
    const fs::path running = cache / ("PellixFTP/copied-" + std::to_string(::getppid()));
    fs::create_directories(running / "1");
    fs::path first, second;
    {
        // By the time two folders have been made, the stale folder is gone and the live one is
        // kept. The test checks both inside this scope.
        CStagingFolders staging;
        first = platform::ToUtf8(staging.NewFolder());
        second = platform::ToUtf8(staging.NewFolder());
        ASSERT_FALSE(first.empty());
        EXPECT_NE(first, second);
        // A new folder starts empty. It and its per-process parent may be used by their owner only
        // (mode 0700).
        EXPECT_TRUE(fs::is_empty(first));
        for (const fs::path& folder : {first, first.parent_path()}) {
            struct stat info {};
            ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
        }
        // The file inside makes the folder non-empty, so leaving the scope must remove the
        // contents as well. Both the folder and its parent are gone afterwards.
        std::ofstream(first / "copied.txt") << "x";
        EXPECT_FALSE(fs::exists(cache / "PellixFTP/copied-999999999"));
        EXPECT_TRUE(fs::exists(running / "1"));
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(first.parent_path()));
    // An empty saved value is put back as an unset variable.
    if (saved.empty()) {
        unsetenv("XDG_CACHE_HOME");
    } else {
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    }
}
