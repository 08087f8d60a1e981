// Names on the wire: UTF-8 both ways, Latin-1 for text that is not UTF-8,
// and the exact bytes of such names sent back; against real servers with and
// without UTF8 announced.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "Common/ServerFeatures.h"
#include "Common/WireNames.h"
#include "Common/WireText.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RealServerFixture.h"

using namespace nsFTP;
using testsupport::RealServerTest;
using testsupport::ServerKind;
namespace fs = std::filesystem;

namespace {

using Entries = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;

} // namespace

// Invalid UTF-8 anywhere makes the whole text be read as Latin-1, each byte becoming the character
// with the same number. That lets the text map back to its exact bytes. Overlong forms, encoded
// surrogates, values above U+10FFFF and cut-short sequences all count as invalid.
TEST(WireText, DecodesUtf8AndFallsBackToLatin1ForTheWholeText) {
    struct Row {
        const char* label;
        std::string bytes;
        std::wstring text;
        bool fellBack;
    } rows[] = {
        {"ascii", "plain.txt", L"plain.txt", false},
        {"two-byte", "caf\xc3\xa9", L"caf\u00e9", false},
        {"cyrillic", "\xd0\x9c\xd0\xb8\xd1\x80", L"\u041c\u0438\u0440", false},
        {"japanese", "\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c", false},
        {"four-byte", "\xf0\x9f\x98\x80", L"\U0001F600", false},
        {"latin-1 byte", "caf\xe9", L"caf\u00e9", true},
        // Valid UTF-8 before a stray byte is read as Latin-1 too: one text,
        // one reading, so every character stands for its byte.
        {"mixed", "\xc3\xa9\xe9", L"\u00c3\u00a9\u00e9", true},
        {"overlong", "\xc0\xaf", L"\u00c0\u00af", true},
        {"surrogate", "\xed\xa0\x80", L"\u00ed\u00a0\u0080", true},
        {"above U+10FFFF", "\xf4\x90\x80\x80", L"\u00f4\u0090\u0080\u0080", true},
        {"cut short", "\xe6\x97", L"\u00e6\u0097", true},
    };
    for (const Row& row : rows) {
        // fellBack starts as the opposite of the expected value, which proves DecodeWireText
        // writes it in both cases.
        bool fellBack = !row.fellBack;
        EXPECT_EQ(DecodeWireText(row.bytes, WireEncoding::Utf8, &fellBack), row.text) << row.label;
        EXPECT_EQ(fellBack, row.fellBack) << row.label;
        // IsValidUtf8 must agree with the fall-back decision on every row.
        EXPECT_EQ(IsValidUtf8(row.bytes), !row.fellBack) << row.label;
    }
    std::string out;
    // U+1F600 must become four bytes whether wchar_t holds it as one unit or as a surrogate pair.
    EXPECT_TRUE(EncodeWireText(L"\u041c\u0438\u0440/\U0001F600", WireEncoding::Utf8, out));
    EXPECT_EQ(out, "\xd0\x9c\xd0\xb8\xd1\x80/\xf0\x9f\x98\x80");
    EXPECT_FALSE(EncodeWireText(L"\xD800", WireEncoding::Utf8, out)) << "a lone surrogate";
    // A character above U+00FF has no Latin-1 byte, so encoding fails rather than substituting
    // one.
    EXPECT_FALSE(EncodeWireText(L"\u041c", WireEncoding::Latin1, out));
}

// CWireNames maps remembered decoded paths back to the bytes they came from. A name read as
// Latin-1 therefore reaches the server as its original bytes, not re-encoded as UTF-8.
TEST(WireNames, RememberedPathsKeepTheirBytes) {
    CWireNames names;
    // A folder and a file below it are both remembered, so the longest match can be tested.
    names.Remember(L"/d\u00e9", "/d\xe9");
    names.Remember(L"/d\u00e9/f\u00e9", "/d\xe9/f\xe9");
    struct Row {
        const char* label;
        std::wstring command;
        std::string bytes;
    } rows[] = {
        {"the path itself", L"CWD /d\u00e9", "CWD /d\xe9"},
        {"the longest remembered path", L"RETR /d\u00e9/f\u00e9", "RETR /d\xe9/f\xe9"},
        {"a new name below it", L"STOR /d\u00e9/n\u00e9", "STOR /d\xe9/n\xc3\xa9"},
        {"only whole names", L"MKD /d\u00e9x", "MKD /d\xc3\xa9x"},
        {"a path after other words", L"SITE CHMOD 644 /d\u00e9/f\u00e9",
         "SITE CHMOD 644 /d\xe9/f\xe9"},
        {"not in the middle of a word", L"CWD x/d\u00e9", "CWD x/d\xc3\xa9"},
    };
    // The remembered bytes replace a path only where it starts a word of the command and ends at
    // the word's end or at a '/'. Anything after it, such as a new name, is encoded as UTF-8. A
    // word that merely begins with, or contains, a remembered path is encoded wholly as UTF-8.
    for (const Row& row : rows) {
        std::string out;
        ASSERT_TRUE(names.Encode(row.command, WireEncoding::Utf8, out)) << row.label;
        EXPECT_EQ(out, row.bytes) << row.label;
    }
}

TEST(ServerFeatures, ReadsTheFeatureLines) {
    // Feature names are matched in any case and the leading space is optional. MLST's facts are
    // kept verbatim after the name.
    const ServerFeatures f =
        ParseFeatures(L"211-Features:\r\n MDTM\r\n MLST type*;size*;modify*;\r\n"
                      L" REST STREAM\r\n SIZE\r\n utf8\r\nEPSV\r\n211 End");
    EXPECT_TRUE(f.utf8) << "names are not case sensitive";
    EXPECT_TRUE(f.mlst);
    EXPECT_EQ(f.mlstFacts, L"type*;size*;modify*;");
    EXPECT_TRUE(f.restStream);
    EXPECT_TRUE(f.size);
    EXPECT_TRUE(f.epsv) << "the leading space is optional";
    // A reply without a feature list leaves every flag false and no algorithms.
    const ServerFeatures none = ParseFeatures(L"211 no features");
    EXPECT_FALSE(none.utf8 || none.mlst || none.restStream || none.size || none.epsv);
    EXPECT_TRUE(none.hashAlgorithms.empty());
    // The checksums a server offers, and the one in force.
    const ServerFeatures hash =
        ParseFeatures(L"211-Features:\r\n HASH sha-1;SHA-256*;MD5 \r\n XMD5\r\n211 End");
    // HASH algorithms are trimmed and upper-cased, and the one marked with '*' is the one in
    // force. XMD5 on its own line sets only xmd5.
    EXPECT_EQ(hash.hashAlgorithms, (std::vector<std::wstring>{L"SHA-1", L"SHA-256", L"MD5"}));
    EXPECT_EQ(hash.hashChosen, L"SHA-256");
    EXPECT_TRUE(hash.xmd5);
    EXPECT_FALSE(hash.xsha256 || hash.xsha1);
}

class Utf8Names : public RealServerTest {};

// The files are created straight on the server's disk under the listed bytes. The client must list
// each under its decoded name and then reach it by that name. The Latin-1 one works only if its
// remembered bytes go back unchanged.
TEST_P(Utf8Names, ListTransferRenameAndDeleteByExactName) {
    // The names as the server's disk has them; the last is not UTF-8.
    const std::vector<std::pair<std::string, std::wstring>> names = {
        {"caf\xc3\xa9 \xc3\xbcn\xc3\xaf"
         "code.txt",
         L"caf\u00e9 \u00fcn\u00efcode.txt"},
        {"\xd0\x9c\xd0\xb8\xd1\x80.txt", L"\u041c\u0438\u0440.txt"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", L"\u65e5\u672c\u8a9e.txt"},
        {"bad\xe9name.txt", L"bad\u00e9name.txt"},
    };
    const fs::path folder = server->Root() / "names";
    fs::create_directory(folder);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::ofstream(folder / names[i].first, std::ios::binary) << "content " << i;
        server->HandOver(folder / names[i].first);
    }
    server->HandOver(folder);
    server->HandOver(server->Root());
    LogOn();
    // Only plain vsftpd leaves UTF8 unannounced; the other two kinds announce it.
    EXPECT_EQ(f.client->Features().utf8, GetParam() != ServerKind::Vsftpd);

    Entries entries;
    ASSERT_TRUE(f.client->ListDirectory(L"/names", entries, true));
    std::vector<std::wstring> listed;
    for (const auto& entry : entries) {
        listed.push_back(entry->name);
    }
    // Both lists are sorted because the listing comes in the server's order.
    std::sort(listed.begin(), listed.end());
    std::vector<std::wstring> expected;
    for (const auto& name : names) {
        expected.push_back(name.second);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::wstring path = L"/names/" + names[i].second;
        SCOPED_TRACE(names[i].first);
        // Download.
        auto data = f.client->OpenTransfer(path, true, false);
        ASSERT_TRUE(data) << testing::PrintToString(f.messages.Texts());
        const std::optional<std::string> whole =
            testsupport::ReceiveAll(*f.client, std::move(data));
        ASSERT_TRUE(whole) << testing::PrintToString(f.messages.Texts());
        const std::string& received = *whole;
        EXPECT_EQ(received, "content " + std::to_string(i));
        // Upload over it.
        data = f.client->OpenTransfer(path, true, true);
        ASSERT_TRUE(data);
        int sent = 0;
        ASSERT_TRUE(f.client->SendBlock(*data, "replaced", 8, sent));
        EXPECT_TRUE(f.client->CloseTransfer(std::move(data)));
        // The file on disk, still under its original bytes, must now hold the upload, proving the
        // same name was sent.
        EXPECT_EQ(testsupport::ReadBytes(folder / names[i].first), "replaced");
        // Rename to a name of its own, and back.
        const std::wstring moved = L"/names/moved-" + std::to_wstring(i);
        // Renaming away and back proves the original bytes work both as a source name and as a
        // target name.
        EXPECT_EQ(f.client->RenameRemote(path, moved), 0);
        EXPECT_TRUE(fs::exists(folder / ("moved-" + std::to_string(i))));
        EXPECT_FALSE(fs::exists(folder / names[i].first));
        EXPECT_EQ(f.client->RenameRemote(moved, path), 0);
        EXPECT_TRUE(fs::exists(folder / names[i].first));
        // Delete.
        EXPECT_EQ(f.client->DeleteRemoteFile(path), 0);
        EXPECT_FALSE(fs::exists(folder / names[i].first));
    }
    // A folder named in Cyrillic, typed: made and entered in UTF-8.
    EXPECT_EQ(f.client->CreateRemoteDirectory(L"/names/\u041f\u0430\u043f\u043a\u0430", true), 0);
    EXPECT_TRUE(fs::is_directory(folder / "\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0"));
    EXPECT_EQ(f.client->ChangeDirectory(L"/names/\u041f\u0430\u043f\u043a\u0430"), 0);
    // No message box may have appeared at any point in the run.
    EXPECT_TRUE(f.messages.Shown().empty()) << testing::PrintToString(f.messages.Texts());
}

INSTANTIATE_TEST_SUITE_P(Servers, Utf8Names,
                         ::testing::Values(ServerKind::Pyftpdlib, ServerKind::Vsftpd,
                                           ServerKind::VsftpdUtf8),
                         [](const auto& info) { return testsupport::ServerName(info.param); });
