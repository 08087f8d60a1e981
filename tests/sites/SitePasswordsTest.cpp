// Saved passwords in a real Secret Service (gnome-keyring-daemon on a
// session bus of the test's own): kept there with the site, moved when it
// is renamed, removed when it is deleted; older masked passwords moved in
// when the user agrees; masked in the record only where no keyring answers.
// The settings file is read as bytes to see that no password is left in it.

#include <gtest/gtest.h>

#include "connection/ServerConnection.h"
#include "platform/Keyring.h"
#include "platform/SettingsStore.h"
#include "sites/KeyringMigration.h"
#include "sites/SitePasswords.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RealServerFixture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestKeyring.h"

using platform::CKeyring;
using platform::KeyringEntry;
using testsupport::CTempDir;

namespace {

// True when the settings file holds the password, in clear (UTF-8) or as
// the masked UTF-16 bytes of a record's field ("hex:2d,5d,...").
bool FileHolds(const std::filesystem::path& file, const std::wstring& password) {
    // The raw bytes are searched for the clear password, while a copy without backslashes, line
    // ends and spaces lets a masked value wrapped over continuation lines read as one unbroken run
    // of hex pairs.
    std::string text = testsupport::ReadBytes(file);
    std::string hex;
    for (char c : text) {
        if (c != '\\' && c != '\r' && c != '\n' && c != ' ') {
            hex += c;
        }
    }
    std::string masked;
    for (wchar_t c : password) {
        // Each character gives two bytes, low then high, each XORed with 0x5D and written as two
        // lowercase hex digits and a comma; for example L"a" (0x0061) gives 0x61^0x5D = 3c and
        // 0x00^0x5D = 5d, so "3c,5d,".
        for (unsigned byte : {static_cast<unsigned>(c) & 0xFF, static_cast<unsigned>(c) >> 8}) {
            char two[4];
            // Four bytes hold the two digits, the comma and the terminating NUL.
            std::snprintf(two, sizeof two, "%02x,", (byte ^ 0x5D) & 0xFF);
            masked += two;
        }
    }
    // The clear form keeps only the low byte of each character, so it matches passwords made of
    // ASCII characters, as all the ones checked here are.
    const std::string clear(password.begin(), password.end());
    return text.find(clear) != std::string::npos || hex.find(masked) != std::string::npos;
}

Site NewSite(const std::wstring& label, const std::wstring& password) {
    Site site;
    site.label = label;
    site.host = L"ftp.example.org";
    site.port = 2121;
    site.userName = L"ada";
    site.password = password;
    return site;
}

} // namespace

class SitePasswords : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::CTestKeyring::Shared();
        // Makes this fixture's keyring the one the code under test uses; TearDown sets none again
        // so the next test starts without it.
        platform::SetKeyring(&keyring);
    }
    void TearDown() override { platform::SetKeyring(nullptr); }
    // Fails the test when the lookup reports an error, so a nullopt here means the entry is absent
    // rather than that the keyring failed.
    std::optional<std::wstring> InKeyring(const KeyringEntry& entry) {
        std::wstring error;
        auto password = keyring.Lookup(entry, error);
        EXPECT_EQ(error, L"");
        return password;
    }

    CTempDir dir;
    platform::CSettingsStore store{dir / "settings.reg"};
    testsupport::CRecordingMessages messages;
    CKeyring keyring;
};

TEST_F(SitePasswords, TheKeyringStoresFindsReplacesAndRemoves) {
    ASSERT_TRUE(keyring.Available());
    // The label holds non-ASCII characters to show that wide text survives the keyring, and port
    // 21 differs from the 2121 the site tests use.
    const KeyringEntry entry{L"Büro", L"ftp.example.org", 21, L"ada"};
    std::wstring error;
    EXPECT_EQ(InKeyring(entry), std::nullopt) << "nothing there: no error either";
    ASSERT_TRUE(keyring.Store(entry, L"pässwörd 1", error)) << error;
    EXPECT_EQ(InKeyring(entry), L"pässwörd 1");
    ASSERT_TRUE(keyring.Store(entry, L"second", error)) << error;
    EXPECT_EQ(InKeyring(entry), L"second") << "stored again: replaced, not added";
    KeyringEntry otherPort = entry;
    otherPort.port = 2121;
    EXPECT_EQ(InKeyring(otherPort), std::nullopt) << "every part of the key counts";
    ASSERT_TRUE(keyring.Remove(entry, error)) << error;
    EXPECT_EQ(InKeyring(entry), std::nullopt);
    EXPECT_TRUE(keyring.Remove(entry, error)) << "removing what is gone is no error";
}

TEST_F(SitePasswords, ASitesPasswordLivesInTheKeyringAndMovesAndGoesWithIt) {
    SiteList sites(store);
    ASSERT_GE(sites.AddSite(NewSite(L"work", L"s3cret-pw")), 0);
    EXPECT_EQ(sites.FindSite(L"work")->passwordPlace, PasswordPlace::Keyring);
    // The entry is looked up by label, host, port and user, the values NewSite filled in.
    EXPECT_EQ(InKeyring({L"work", L"ftp.example.org", 2121, L"ada"}), L"s3cret-pw");
    // Once the keyring took the password, the record must not hold it in clear or masked form.
    EXPECT_FALSE(FileHolds(store.File(), L"s3cret-pw"));

    // Loaded again: known to be in the keyring, read when needed.
    SiteList loaded(store);
    loaded.LoadSites();
    Site work = *loaded.FindSite(L"work");
    // A fresh load leaves the password empty and unknown; only FetchPassword reads it from the
    // keyring.
    EXPECT_EQ(work.password, L"");
    EXPECT_FALSE(work.passwordKnown);
    std::wstring error;
    ASSERT_TRUE(loaded.FetchPassword(work, error)) << error;
    EXPECT_EQ(work.password, L"s3cret-pw");

    // Renamed, and another user: the entry moves, the old one goes.
    Site renamed = *loaded.FindSite(L"work");
    renamed.label = L"office";
    renamed.userName = L"bob";
    // Both the label and the user name change, two parts of the keyring key, so the entry must be
    // written under the new key and the old one removed.
    ASSERT_TRUE(loaded.ReplaceSite(L"work", renamed));
    EXPECT_EQ(InKeyring({L"work", L"ftp.example.org", 2121, L"ada"}), std::nullopt);
    EXPECT_EQ(InKeyring({L"office", L"ftp.example.org", 2121, L"bob"}), L"s3cret-pw");
    EXPECT_FALSE(store.QueryDword(SitePasswordsKey, L"work"));

    loaded.RemoveSite(L"office", true);
    EXPECT_EQ(InKeyring({L"office", L"ftp.example.org", 2121, L"bob"}), std::nullopt);
    EXPECT_FALSE(store.QueryDword(SitePasswordsKey, L"office"));
    EXPECT_TRUE(messages.Texts().empty()) << testing::PrintToString(messages.Texts());
}

TEST_F(SitePasswords, APasswordNotSavedIsKeptForTheRunOnly) {
    SiteList sites(store);
    Site site = NewSite(L"once", L"typed-each-time");
    site.savePassword = false;
    ASSERT_GE(sites.AddSite(site), 0);
    EXPECT_EQ(sites.FindSite(L"once")->passwordPlace, PasswordPlace::NotSaved);
    EXPECT_EQ(InKeyring(CSitePasswords::EntryOf(site)), std::nullopt);
    EXPECT_FALSE(FileHolds(store.File(), L"typed-each-time"));
    // Kept under "ONCE" and read under "once": the run password lookup ignores label case, and the
    // password survives a reload of the list but not the site's removal.
    sites.KeepRunPassword(L"ONCE", L"typed-each-time");
    sites.LoadSites();
    EXPECT_FALSE(sites.FindSite(L"once")->savePassword);
    EXPECT_EQ(sites.RunPassword(L"once"), L"typed-each-time");
    sites.RemoveSite(L"once", true);
    EXPECT_EQ(sites.RunPassword(L"once"), std::nullopt);
}

// Stores written before the keyring: the passwords move in once the user
// agrees, asked once; afterwards the settings file holds none of them.
TEST_F(SitePasswords, MaskedPasswordsMoveIntoTheKeyringWhenTheUserAgrees) {
    // With no keyring installed, AddSite writes the passwords masked into the record, as stores
    // did before keyrings; the inner scope ends that list before the new one reads the store.
    platform::SetKeyring(nullptr);
    {
        SiteList old(store);
        ASSERT_GE(old.AddSite(NewSite(L"first", L"first-pw")), 0);
        ASSERT_GE(old.AddSite(NewSite(L"second", L"second-pw")), 0);
    }
    ASSERT_TRUE(FileHolds(store.File(), L"first-pw")) << "masked in the record, as before";
    platform::SetKeyring(&keyring);

    SiteList sites(store);
    // The queued Yes answers the one question OfferKeyringMigration asks.
    messages.QueueAnswer(platform::IdYes);
    OfferKeyringMigration(sites);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0],
              L"The passwords of your saved sites are kept in the settings file, masked but not "
              L"encrypted. Move them into the desktop's keyring?");
    EXPECT_FALSE(FileHolds(store.File(), L"first-pw"));
    EXPECT_FALSE(FileHolds(store.File(), L"second-pw"));
    EXPECT_EQ(InKeyring({L"second", L"ftp.example.org", 2121, L"ada"}), L"second-pw");
    sites.LoadSites();
    Site first = *sites.FindSite(L"first");
    std::wstring error;
    ASSERT_TRUE(sites.FetchPassword(first, error)) << error;
    // A password that moved is read back from the keyring after a reload, not from the record.
    EXPECT_EQ(first.password, L"first-pw");

    OfferKeyringMigration(sites);
    EXPECT_EQ(messages.Texts().size(), 1u) << "asked once";
}

TEST_F(SitePasswords, ANoKeepsThePasswordsMaskedAndIsNotAskedAgain) {
    platform::SetKeyring(nullptr);
    ASSERT_GE(SiteList(store).AddSite(NewSite(L"kept", L"kept-pw")), 0);
    platform::SetKeyring(&keyring);
    SiteList sites(store);
    messages.QueueAnswer(platform::IdNo);
    OfferKeyringMigration(sites);
    OfferKeyringMigration(sites);
    // Two offers after a No still show only one box, and the masked password stays readable in the
    // record.
    EXPECT_EQ(messages.Texts().size(), 1u);
    EXPECT_TRUE(FileHolds(store.File(), L"kept-pw"));
    EXPECT_EQ(sites.FindSite(L"kept")->password, L"kept-pw");
}

// A logon reads the password from the keyring on its own thread.
TEST_F(SitePasswords, ALogonReadsThePasswordFromTheKeyring) {
    // A real FTP server checks the whole logon, so the keyring password must reach the server for
    // ConnectToSite to succeed.
    auto server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib);
    CServerConnection connection(store);
    Site site = NewSite(L"local", testsupport::Wide(server->Password()));
    site.host = L"127.0.0.1";
    site.port = server->Port();
    site.userName = testsupport::Wide(server->User());
    site.encryption = nsFTP::Encryption::Plain;
    ASSERT_GE(connection.Sites().AddSite(site), 0);
    connection.Sites().LoadSites();
    const Site stored = *connection.Sites().FindSite(L"local");
    // The reloaded site does not know its password, so the connection has to fetch it from the
    // keyring.
    ASSERT_FALSE(stored.passwordKnown);
    EXPECT_TRUE(connection.ConnectToSite(stored)) << testing::PrintToString(messages.Texts());
    connection.Quit();
}

// Where no Secret Service answers, the password stays masked in the
// record, as before, without a word. A process of its own, whose session
// bus is not there (a process keeps the one it first reached).
std::string MaskedWithoutKeyring() {
    CTempDir dir;
    platform::CSettingsStore store{dir / "settings.reg"};
    testsupport::CRecordingMessages messages;
    CKeyring none;
    platform::SetKeyring(&none);
    std::string wrong;
    // Failures are collected as text rather than as test assertions because this runs in a
    // death-test child, whose only report is its exit code and stderr.
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            wrong += std::string(what) + "; ";
        }
    };
    check(!none.Available(), "a keyring answered");
    std::wstring error;
    // Storing must fail and also leave an error text.
    check(!none.Store({L"a", L"h", 21, L"u"}, L"pw", error) && !error.empty(),
          "stored without a keyring");
    SiteList sites(store);
    check(sites.AddSite(NewSite(L"plain", L"masked-pw")) >= 0, "not added");
    check(sites.FindSite(L"plain")->passwordPlace == PasswordPlace::Record, "not in the record");
    check(FileHolds(store.File(), L"masked-pw"), "not in the settings file");
    // With the password in the record, no place value is written under SitePasswordsKey.
    check(!store.QueryDword(SitePasswordsKey, L"plain"), "a place value written");
    sites.LoadSites();
    check(sites.FindSite(L"plain")->password == L"masked-pw", "not read back");
    check(messages.Texts().empty(), "a box was shown");
    platform::SetKeyring(nullptr);
    return wrong;
}

TEST(SitePasswordsWithoutKeyring, StayMaskedInTheRecord) {
    // The threadsafe style re-runs the test binary for the child, so the child is a new process
    // that first reaches the session bus under the address set below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Points the session bus at a path that does not exist, for the child started by EXPECT_EXIT.
    testsupport::CScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS",
                                        std::string("unix:path=/nonexistent/pellix-no-bus"));
    // The empty pattern accepts any stderr; a failing child prints its list of what went wrong
    // there and exits with 1.
    EXPECT_EXIT(
        {
            const std::string wrong = MaskedWithoutKeyring();
            std::fprintf(stderr, "%s", wrong.c_str());
            std::exit(wrong.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
