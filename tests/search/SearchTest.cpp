// The name rules of Find, and the search walk against a real server: depth
// first, no listing when subfolders are left out, links and over-deep trees
// not followed.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "connection/ServerConnection.h"
#include "platform/SettingsStore.h"
#include "search/MatchName.h"
#include "search/SearchWalk.h"
#include "tests/support/ClientFixture.h"
#include "tests/support/RealServerFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFtpServer.h"
#include "transfer/plan/TransferList.h"

namespace fs = std::filesystem;

TEST(MatchName, TextWordCaseAndPatternRules) {
    struct Row {
        const wchar_t* find;
        bool matchCase, wholeWord;
        const wchar_t* name;
        bool match;
    } rows[] = {
        // Plain text: anywhere in the name.
        {L"file", false, false, L"profile.txt", true},
        {L"file", false, false, L"fil", false},
        // Whole word: between punctuation, white space or the ends.
        {L"file", false, true, L"file.txt", true},
        {L"file", false, true, L"file", true},
        {L"file", false, true, L"my file", true},
        {L"file", false, true, L"profile.txt", false},
        {L"file", false, true, L"files", false},
        // The first occurrence fails, a later separate one counts.
        {L"file", false, true, L"profile-file.txt", true},
        {L"file", false, true, L"profiles.file", true},
        // Case.
        {L"FILE", false, false, L"readme.file", true},
        {L"FILE", true, false, L"readme.file", false},
        {L"File", true, false, L"File.txt", true},
        // Patterns over the whole name.
        {L"*.txt", false, false, L"notes.TXT", true},
        {L"*.txt", true, false, L"notes.TXT", false},
        {L"*.txt", false, false, L"notes.txt.bak", false},
        {L"re?d*", false, false, L"README.md", true},
        {L"re?d*", false, false, L"rd", false},
        {L"a*b*c", false, false, L"aXXbYYbZc", true},
        {L"a*b*c", false, false, L"aXXbYYcZ", false},
        {L"*", false, true, L"anything", true},
    };
    for (const Row& row : rows) {
        SearchOptions options;
        options.findWhat = row.find;
        options.matchCase = row.matchCase;
        options.matchWholeWord = row.wholeWord;
        EXPECT_EQ(MatchName(row.name, options), row.match)
            << testing::PrintToString(std::wstring(row.find)) << " in "
            << testing::PrintToString(std::wstring(row.name)) << " case " << row.matchCase
            << " word " << row.wholeWord;
    }
}

namespace {

class CRecordingSink final : public ISearchSink {
public:
    bool StopRequested() override {
        return stopAfter >= 0 && examined.size() >= static_cast<std::size_t>(stopAfter);
    }
    void Examining(const std::wstring& path) override { examined.push_back(path); }
    void Found(const ListingEntry& entry) override { found.push_back(entry); }
    void FolderSearched() override { ++folders; }

    long stopAfter = -1;
    std::vector<std::wstring> examined;
    std::vector<ListingEntry> found;
    int folders = 0;
};

std::vector<std::wstring> PathsOf(const std::vector<ListingEntry>& entries) {
    std::vector<std::wstring> paths;
    for (const ListingEntry& entry : entries) {
        paths.push_back(entry.directory.str() + L"|" + entry.ListedName());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::size_t ListCommands(const std::vector<std::string>& commands) {
    return static_cast<std::size_t>(
        std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
            return c.rfind("LIST", 0) == 0 || c.rfind("MLSD", 0) == 0 || c.rfind("NLST", 0) == 0;
        }));
}

} // namespace

class SearchWalk : public ::testing::Test {
protected:
    void SetUp() override {
        server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib);
    }
    void Write(const std::string& path) {
        fs::create_directories((server->Root() / path).parent_path());
        std::ofstream(server->Root() / path) << "x";
    }
    void Connect() {
        Site site;
        site.host = L"127.0.0.1";
        site.port = server->Port();
        site.userName = testsupport::Wide(server->User());
        site.password = testsupport::Wide(server->Password());
        site.encryption = nsFTP::Encryption::Plain;
        ASSERT_TRUE(connection.ConnectToSite(site));
        ASSERT_TRUE(connection.RefreshListing());
    }
    bool Search(const std::wstring& text, bool subfolders, CRecordingSink& sink) {
        SearchOptions options;
        options.findWhat = text;
        options.searchSubdirectories = subfolders;
        return SearchTree(connection, connection.listingCache, L"/", options, sink);
    }

    std::unique_ptr<testsupport::CTestFtpServer> server;
    testsupport::CTempDir dir;
    platform::CSettingsStore store{dir / "settings.reg"};
    testsupport::ClientFixture ui;
    CServerConnection connection{store};
};

TEST_F(SearchWalk, DepthFirstThroughEverySubfolderAndOnlyTheListingOnShowWithout) {
    Write("file.txt");
    Write("profile.txt");
    Write("a/file/inner.txt");
    Write("a/b/c/deep-file.bin");
    Write("a/b/other.txt");
    Write("a/z.txt");
    Write("d/file-list.txt");
    fs::create_directories(server->Root() / "empty");
    Connect();

    CRecordingSink sink;
    EXPECT_TRUE(Search(L"file", true, sink));
    EXPECT_EQ(PathsOf(sink.found),
              (std::vector<std::wstring>{L"/a/b/c|deep-file.bin", L"/a|file", L"/d|file-list.txt",
                                         L"/|file.txt", L"/|profile.txt"}));
    EXPECT_EQ(sink.folders, 7) << "/, a, a/file, a/b, a/b/c, d, empty";
    // Depth first: every folder's whole subtree is looked at in one stretch.
    for (const std::wstring folder : {L"/a", L"/a/b", L"/a/b/c", L"/a/file", L"/d"}) {
        std::vector<std::size_t> inside;
        for (std::size_t i = 0; i < sink.examined.size(); ++i) {
            if (sink.examined[i].rfind(folder + L"/", 0) == 0) {
                inside.push_back(i);
            }
        }
        ASSERT_FALSE(inside.empty()) << testing::PrintToString(folder);
        EXPECT_EQ(inside.back() - inside.front() + 1, inside.size())
            << testing::PrintToString(folder) << testing::PrintToString(sink.examined);
    }
    EXPECT_TRUE(ui.messages.Shown().empty());

    // Without subfolders: the listing on show only, and not one listing asked for.
    const std::size_t listsBefore = ListCommands(server->Commands());
    CRecordingSink top;
    EXPECT_TRUE(Search(L"file", false, top));
    EXPECT_EQ(PathsOf(top.found), (std::vector<std::wstring>{L"/|file.txt", L"/|profile.txt"}));
    EXPECT_EQ(ListCommands(server->Commands()), listsBefore);

    // Stopped: the walk ends at once, with what it found so far.
    CRecordingSink stopped;
    stopped.stopAfter = 2;
    EXPECT_FALSE(Search(L"file", true, stopped));
    EXPECT_EQ(stopped.examined.size(), 2u);
}

TEST_F(SearchWalk, LinksAndOverDeepTreesAreNotFollowed) {
    Write("real/found-me.txt");
    fs::create_directory_symlink(".", server->Root() / "loop");
    std::string deep;
    for (int level = 0; level < MaxTreeDepth + 6; ++level) {
        deep += "d/";
    }
    Write(deep + "too-deep-found.txt");
    Connect();

    CRecordingSink sink;
    const std::size_t listsBefore = ListCommands(server->Commands());
    EXPECT_TRUE(Search(L"found", true, sink));
    const std::vector<std::wstring> found = PathsOf(sink.found);
    const bool linksMarked = !connection.Client().Features().mlst;
    // Found once; through the link first where links are not marked.
    EXPECT_EQ(found, std::vector<std::wstring>{linksMarked ? L"/real|found-me.txt"
                                                           : L"/loop/real|found-me.txt"});
    // One listing per folder: "real" and the levels of d/ down to the limit;
    // the link to "." none where the listing marks links (LIST), and one
    // where it does not (MLSD shows the link as the folder it points to: the
    // folders met again inside it are not searched again).
    EXPECT_EQ(ListCommands(server->Commands()) - listsBefore,
              1u + MaxTreeDepth + (linksMarked ? 0u : 1u));
}
