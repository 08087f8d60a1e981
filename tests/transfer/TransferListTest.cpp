/*
 * Checks TransferList, which turns chosen files and folders into a flat list of items. It covers
 * the counters and cursor kept as items are added, paths kept exactly as given, removal of items
 * and the checks on local names. It also covers folder expansion, both on disk and over a live FTP
 * connection, in breadth-first order. Expansion appends each folder's children after the items
 * already there, so the tests read targets level by level and compare each level as a set, leaving
 * order within a level open. Remote cases run once per server kind, with and without following
 * links; a budget callback can cut local expansion short.
 */
#include <gtest/gtest.h>
#include <set>

#include "tests/support/TransferFixture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Collects each item's target path in list order, so a test can check the order expansion produced
// as one vector.
std::vector<std::wstring> Targets(const TransferList& list) {
    std::vector<std::wstring> targets;
    for (const TransferItem& item : list.Items()) {
        targets.push_back(item.TargetPath());
    }
    return targets;
}

} // namespace

TEST(TransferList, CountersAndCursor) {
    // A list made with nullptr has no connection, so it can be filled and walked without a server.
    TransferList list(nullptr);
    // A nonzero second argument marks the item as a directory; its size of 100 still goes into
    // totalSize.
    list.AddItem(100, 1, L"dir", L"/r/dir", {});
    list.AddItem(5, 0, L"a", L"/r/a", {});
    list.AddItem(UnknownSize, 0, L"b", L"/r/b", {});
    ASSERT_EQ(list.Items().size(), 3u);
    // fileIndex counts only the files added before an item, so the folder and a both get 0 and b
    // gets 1, while itemIndex counts every item, so b has 2.
    EXPECT_EQ(list.Items()[0].fileIndex, 0);
    EXPECT_EQ(list.Items()[1].fileIndex, 0);
    EXPECT_EQ(list.Items()[2].fileIndex, 1);
    EXPECT_EQ(list.Items()[2].itemIndex, 2);
    EXPECT_EQ(list.fileCount, 2);
    EXPECT_EQ(list.itemCount, 3);
    // 100 from the folder plus 5 from a gives 105; b, added with UnknownSize, adds nothing.
    EXPECT_EQ(list.totalSize, 105) << "directory sizes count, unknown sizes do not";
    // FirstItem(true) skips directories, so the walk starts at a, NextItem(true) reaches b and
    // then runs out; FirstItem(false) takes the folder too and starts at it.
    EXPECT_EQ(list.FirstItem(true)->TargetPath(), L"a");
    EXPECT_EQ(list.NextItem(true)->TargetPath(), L"b");
    EXPECT_EQ(list.NextItem(true), nullptr);
    EXPECT_EQ(list.FirstItem(false)->TargetPath(), L"dir");
    list.ExpandRemoteDirectories(); // no connection: nothing happens
    EXPECT_EQ(list.Items().size(), 3u);
    // ClearItems resets the cursor and all counters along with the items, as the checks after it
    // show.
    list.ClearItems();
    EXPECT_EQ(list.FirstItem(false), nullptr);
    EXPECT_EQ(list.totalSize, 0);
    EXPECT_EQ(list.fileCount + list.itemCount, 0);
}

// Every item gives back the paths it was added with, whatever its name holds
// and however its two paths relate.
TEST(TransferList, ItemsGiveBackTheirPaths) {
    const std::wstring odd{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x1000C3),
                           static_cast<wchar_t>(0x1000A9), static_cast<wchar_t>(0x1F600)};
    // Each case pairs a target with a source, so the list must keep both strings as given rather
    // than derive one from the other.
    struct Case {
        std::wstring target;
        std::wstring source;
    } cases[] = {
        {L"a.txt", L"/r/a.txt"},                   // one folder, one name
        {L"a.txt", L"a.txt"},                      // no folder
        {L"b", L"/a/b/"},                          // the source ends in "/"
        {L"new name.txt", L"/r/old name.txt"},     // a name that changes
        {L"x", L"/r/ax"},                          // a name that only ends the same
        {L"dir/inner.txt", L"/srv/dir/inner.txt"}, // a path below the target
        {L"été 日本.txt", L"/r/été 日本.txt"},
        {odd, L"/r/" + odd}, // escaped bytes, a lone surrogate
        {std::wstring(300, L'n'), L"/" + std::wstring(300, L'n')},
    };
    TransferList list(nullptr);
    for (const Case& c : cases) {
        // Every item goes in as a file of size 1, so only the pair of paths differs between cases.
        list.AddItem(1, 0, c.target, c.source, {});
    }
    ASSERT_EQ(list.Items().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(list.Items()[i].TargetPath(), cases[i].target) << i;
        EXPECT_EQ(list.Items()[i].SourcePath(), cases[i].source) << i;
    }
    // Removing items keeps the others' paths.
    list.RemoveItems({0, 2});
    ASSERT_EQ(list.Items().size(), std::size(cases) - 2);
    // Removing indexes 0 and 2 leaves the second case first (source a.txt) and the fourth case
    // second (the renamed file).
    EXPECT_EQ(list.Items()[0].SourcePath(), L"a.txt");
    EXPECT_EQ(list.Items()[1].TargetPath(), L"new name.txt");
    // itemIndex is renumbered to the new position after removal, so the renamed file now reports
    // 1, not 3.
    EXPECT_EQ(list.Items()[1].itemIndex, 1);
}

// Past its budget the list asks once whether it may grow on; refused, the
// expansion stops where it is and says so.
TEST(TransferList, APlanPastItsBudgetAsksBeforeItGrowsOn) {
    CTempDir dir;
    // Three folders of five one-byte files give 15 files in all, so a budget of 7 is passed
    // partway through.
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 5; ++i) {
            WriteBytes(dir.Path() / ("f" + std::to_string(f)) / ("file" + std::to_string(i)), "x");
        }
    }
    for (bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "the user goes on" : "the user stops");
        TransferList list(nullptr);
        for (int f = 0; f < 3; ++f) {
            const fs::path folder = dir.Path() / ("f" + std::to_string(f));
            // Each folder goes in with size 0 and the local directory attribute, so folders add
            // nothing to fileCount and expansion reads them from disk.
            list.AddItem(0, LocalDirectoryAttribute, folder.filename().wstring(), folder.wstring(),
                         {});
        }
        // The budget is checked after a whole folder: after f0 the count is 5, within 7; after f1
        // it is 10, past it, which is where the question comes.
        list.budget.files = 7;
        int asked = 0;
        // The callback sees the list as it stands when the budget is passed and returns whether to
        // go on; the count of calls shows it is asked once, even when going on lets the third
        // folder in.
        list.pastBudget = [&](const TransferList& at) {
            ++asked;
            EXPECT_GT(at.fileCount, 7);
            return goOn;
        };
        list.ExpandLocalDirectories();
        EXPECT_EQ(asked, 1);
        // budgetRefused records the refusal so a caller can tell the list was cut short.
        EXPECT_EQ(list.budgetRefused, !goOn);
        EXPECT_EQ(list.fileCount, goOn ? 15 : 10) << "stopped after the folder that passed it";
        EXPECT_GT(list.PlanBytes(), 0);
    }
}

TEST(TransferList, SafeNames) {
    // IsSafeLocalName takes a single name: empty, dot, dot-dot and anything with a forward slash
    // are refused.
    for (const wchar_t* name : {L"", L".", L"..", L"a/b", L"../evil", L"/abs"}) {
        EXPECT_FALSE(IsSafeLocalName(name)) << testing::PrintToString(std::wstring(name));
    }
    // The length 3 keeps the embedded NUL inside the string; built from the bare pointer, the name
    // would end at a.
    EXPECT_FALSE(IsSafeLocalName(std::wstring(L"a\0b", 3)));
    // Names that only start with or contain dots, spaces or a backslash pass.
    for (const wchar_t* name : {L"a", L"...", L".hidden", L"with space", L"back\\slash"}) {
        EXPECT_TRUE(IsSafeLocalName(name));
    }
    // IsSafeRelativePath allows slashes between parts but refuses a dot-dot part and the empty
    // part a doubled slash makes.
    EXPECT_TRUE(IsSafeRelativePath(L"A/B/G"));
    EXPECT_FALSE(IsSafeRelativePath(L"A/../G"));
    EXPECT_FALSE(IsSafeRelativePath(L"A//G"));
}

TEST(TransferList, LocalExpansionIsBreadthFirst) {
    CTempDir dir;
    // A holds the file F, a folder B with G in it and an empty folder E, and loose sits beside A;
    // the file sizes 1, 2 and 5 add up to the 8 checked below.
    WriteBytes(dir / "A/F", "f");
    WriteBytes(dir / "A/B/G", "gg");
    fs::create_directories(dir / "A/E");
    WriteBytes(dir / "loose", "12345");
    TransferList list(nullptr);
    AddLocal(list, dir / "A");
    AddLocal(list, dir / "loose");
    // The two top items stay first, A's three children follow them and B's child comes last,
    // giving six items; the empty E adds nothing.
    list.ExpandLocalDirectories();
    auto targets = Targets(list);
    ASSERT_EQ(targets.size(), 6u);
    EXPECT_EQ(targets[0], L"A");
    EXPECT_EQ(targets[1], L"loose");
    // The second level is compared as a set because the order within one folder's listing is left
    // open.
    std::set<std::wstring> second(targets.begin() + 2, targets.begin() + 5);
    EXPECT_EQ(second, (std::set<std::wstring>{L"A/F", L"A/B", L"A/E"}));
    EXPECT_EQ(targets[5], L"A/B/G");
    EXPECT_EQ(list.Items()[5].SourcePath(), (dir / "A/B/G").wstring());
    EXPECT_EQ(list.totalSize, 8);
    // The folder added by AddLocal keeps LocalDirectoryAttribute as its isDirectory value through
    // expansion.
    EXPECT_EQ(list.Items()[0].isDirectory, LocalDirectoryAttribute);
    list.ExpandLocalDirectories();
    EXPECT_EQ(list.Items().size(), 6u) << "a second expansion changes nothing";
}

// Takes its server and connection from TransferTest; the macro at the end runs it once per server
// kind.
class RemoteExpansion : public TransferTest {};

TEST_P(RemoteExpansion, BreadthFirstWithLinksCutAndFailuresLeftUnexpanded) {
    WriteBytes(server->Root() / "A/F", "f");
    WriteBytes(server->Root() / "A/B/G", "gg");
    // A/L is a relative link to B, so walking into it shows G a second time, as A/L/G.
    fs::create_symlink("B", server->Root() / "A/L");
    fs::create_directories(server->Root() / "dots");
    HandOver();
    // LIST marks links; MLSD (pyftpdlib) shows a link as what it leads to.
    const bool marksLinks = !connection.Client().Features().mlst;
    // A delete or a move takes a link as itself (never what it leads to);
    // a download follows it: the server enters it, so it is a folder.
    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "followed" : "as itself");
        auto list = NewList();
        // The two roots are taken from / and a folder that does not exist is added by hand, so the
        // top level is A, dots and missing, in that order.
        AddRemote(*list, connection, L"/", {L"A", L"dots"});
        list->AddItem(0, 1, L"missing", L"/missing", {});
        list->followLinks = follow;
        list->ExpandRemoteDirectories();
        auto targets = Targets(*list);
        // The link is walked into when following is on or when the listing cannot tell it is a
        // link; then the third level holds G twice, giving 3 + 3 + 2 = 8 items instead of 7.
        const bool throughLink = follow || !marksLinks;
        ASSERT_EQ(targets.size(), throughLink ? 8u : 7u) << testing::PrintToString(targets);
        EXPECT_EQ((std::vector<std::wstring>(targets.begin(), targets.begin() + 3)),
                  (std::vector<std::wstring>{L"A", L"dots", L"missing"}));
        // The second level is compared as a set, since listing order within A is left open.
        std::set<std::wstring> second(targets.begin() + 3, targets.begin() + 6);
        EXPECT_EQ(second, (std::set<std::wstring>{L"A/F", L"A/B", L"A/L"}));
        EXPECT_EQ((std::set<std::wstring>(targets.begin() + 6, targets.end())),
                  throughLink ? (std::set<std::wstring>{L"A/B/G", L"A/L/G"})
                              : (std::set<std::wstring>{L"A/B/G"}));
    }
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"A", L"dots"});
    list->AddItem(0, 1, L"missing", L"/missing", {});
    list->ExpandRemoteDirectories();
    // Every source is the target with a leading slash, since the roots came from / and each child
    // appends its name to both paths.
    for (const TransferItem& item : list->Items()) {
        EXPECT_EQ(item.SourcePath(), L"/" + item.TargetPath());
    }
    // Item 1 is dots, the folder with nothing in it.
    EXPECT_EQ(list->Items()[1].expanded, 1) << "an empty folder is expanded";
    // vsftpd lists a missing folder as an empty one; pyftpdlib refuses it.
    if (GetParam() == ServerKind::Pyftpdlib) {
        // Item 2 is missing, the folder added by hand that does not exist.
        EXPECT_EQ(list->Items()[2].expanded, 0) << "a folder that cannot be listed stays as it is";
    }
    // Every name the servers listed here was taken, so rejectedNames stays empty.
    EXPECT_TRUE(list->rejectedNames.empty());
}

// Instantiates the fixture once per server kind, which GetParam returns inside the tests.
PELLIX_FOR_EACH_SERVER(RemoteExpansion);
