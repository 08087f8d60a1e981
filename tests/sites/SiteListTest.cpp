// The stored record at byte level, and the site list against a real store file.

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/SettingsStore.h"
#include "sites/SiteList.h"
#include "sites/SiteRecord.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"

using platform::CSettingsStore;
using testsupport::CTempDir;

namespace {

// Only the label and host are set; every other field keeps the default that a new Site gets.
Site NewSite(const std::wstring& label, const std::wstring& host = L"ftp.example") {
    Site site;
    site.label = label;
    site.host = host;
    return site;
}

std::vector<std::uint8_t> Stored(CSettingsStore& store, const std::wstring& name) {
    return store.QueryValue(SitesKey, name).value().data;
}

// Stored bytes equal the record bytes XOR 0x5D, so masking twice gives back the input; this helper
// both masks and unmasks.
std::vector<std::uint8_t> Masked(std::vector<std::uint8_t> bytes) {
    MaskSiteBytes(bytes.data(), bytes.size());
    return bytes;
}

// Reads little-endian, so four 0xFF bytes give -1. The top byte is widened to unsigned before the
// shift by 24 so that the signed int it would be promoted to is not overflowed.
std::int32_t Int32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::int32_t>(bytes[offset] | bytes[offset + 1] << 8 |
                                     bytes[offset + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

} // namespace

// Each test gets its own temporary directory and settings file, so no stored sites carry over
// between tests; messages records the boxes shown.
struct SiteListTest : ::testing::Test {
    CTempDir dir;
    CSettingsStore store{dir / "settings.reg"};
    SiteList sites{store};
    testsupport::CRecordingMessages messages;
};

TEST_F(SiteListTest, DefaultsAndLayout) {
    Site site;
    site.host = L"h\u00e9";
    std::vector<std::uint8_t> bytes = EncodeSiteRecord(site);
    ASSERT_EQ(bytes.size(), 1208u);
    // Offsets and values a default Site writes; the decode test below reads back port 21, passive
    // 1, timeout 10, keep-alive 1 and both group ids -1.
    const std::pair<std::size_t, std::int32_t> defaults[] = {
        {384, 21}, {388, 1}, {784, 1}, {988, 10}, {1184, 1}, {1192, -1}, {1196, -1}};
    for (const auto& [offset, value] : defaults) {
        EXPECT_EQ(Int32At(bytes, offset), value) << "offset " << offset;
    }
    // The host field starts at byte 192, right after the 96-unit label field, and is UTF-16LE: 'h'
    // is 68 00 and e-acute is E9 00.
    EXPECT_EQ(bytes[192], 'h');
    EXPECT_EQ(bytes[193], 0);
    EXPECT_EQ(bytes[194], 0xE9);
    EXPECT_EQ(bytes[195], 0);
    // A zeroed site encodes to all-zero bytes, so the defaults come from Site itself and not from
    // the encoder.
    for (std::uint8_t b : EncodeSiteRecord(Site::Zeroed())) {
        ASSERT_EQ(b, 0);
    }
}

TEST_F(SiteListTest, StoredBytesAreMaskedRecordBytes) {
    Site site = NewSite(L"My Site", L"ftp.secret.example");
    site.password = L"hunter2";
    site.reserved4 = 0x12345678;
    site.reservedText = L"carried";
    // AddSite returns the new site's index, 0 for the first, and -1 when it refuses.
    ASSERT_EQ(sites.AddSite(site), 0);
    std::vector<std::uint8_t> stored = Stored(store, L"My Site");
    std::vector<std::uint8_t> plain = EncodeSiteRecord(site);
    ASSERT_EQ(stored.size(), 1208u);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(stored[i], plain[i] ^ 0x5D) << "byte " << i;
    }
    std::ifstream in(store.File());
    std::string file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(file.find("hunter2"), std::string::npos);
    EXPECT_EQ(Masked(stored), plain);

    SiteList reloaded(store);
    reloaded.LoadSites();
    ASSERT_EQ(reloaded.Count(), 1);
    // Fields the list does not use, such as reserved4 and reservedText, survive a save and a
    // reload byte for byte.
    EXPECT_EQ(EncodeSiteRecord(*reloaded.SiteAt(0)), plain)
        << "reserved fields are carried unchanged";
    EXPECT_EQ(reloaded.SiteAt(0)->reservedText, L"carried");
}

TEST_F(SiteListTest, ShortEmptyAndLongValues) {
    std::vector<std::uint8_t> shortValue = EncodeSiteRecord(NewSite(L"short", L"host.example"));
    // Cut to 384 bytes, so only the label and host fields are left; decoding must supply defaults
    // for everything after them.
    shortValue.resize(384);
    store.SetValue(SitesKey, L"short", platform::ValueType::Binary, Masked(shortValue));
    store.SetValue(SitesKey, L"empty", platform::ValueType::Binary, {});
    // One byte over the 1208-byte record, so this value is skipped: four values stored, three
    // sites loaded.
    store.SetValue(SitesKey, L"too long", platform::ValueType::Binary,
                   std::vector<std::uint8_t>(1209, 0x5D));
    store.SetValue(SitesKey, L"normal", platform::ValueType::Binary,
                   Masked(EncodeSiteRecord(NewSite(L"normal"))));
    sites.LoadSites();
    // Sites come back in the order their values were written: short, empty, normal.
    ASSERT_EQ(sites.Count(), 3);
    const Site* s = sites.SiteAt(0);
    EXPECT_EQ(s->label, L"short");
    EXPECT_EQ(s->host, L"host.example");
    EXPECT_EQ(s->port, 21);
    EXPECT_EQ(s->passiveMode, 1);
    EXPECT_EQ(s->timeoutSeconds, 10);
    EXPECT_EQ(s->keepAlive, 1);
    EXPECT_EQ(s->groupId, -1);
    EXPECT_EQ(s->parentGroupId, -1);
    // An empty value is a record of no bytes: every field its default.
    EXPECT_EQ(sites.SiteAt(1)->label, L"");
    EXPECT_EQ(sites.SiteAt(1)->port, 21);
    EXPECT_EQ(sites.SiteAt(2)->label, L"normal");
    EXPECT_EQ(sites.SiteAt(-1), nullptr);
    EXPECT_EQ(sites.SiteAt(3), nullptr);
    // A null buffer of length 0 decodes to an all-default site, the same as the empty stored
    // value.
    EXPECT_EQ(DecodeSiteRecord(nullptr, 0).port, 21);
}

TEST_F(SiteListTest, EmptyStoreGivesEmptyListAndCreatesTheKey) {
    sites.LoadSites();
    EXPECT_EQ(sites.Count(), 0);
    // A second store opened on the same file sees the key, so loading an empty list creates the
    // key on disk and not only in memory.
    EXPECT_TRUE(CSettingsStore(dir / "settings.reg").KeyExists(SitesKey));
}

TEST_F(SiteListTest, LabelsAreUniqueWithoutRegardToCase) {
    ASSERT_EQ(sites.AddSite(NewSite(L"Home")), 0);
    EXPECT_NE(sites.FindSite(L"HOME"), nullptr);
    // The labels differ only in case, so the add is refused with one message box and neither the
    // list nor the store gains an entry.
    EXPECT_EQ(sites.AddSite(NewSite(L"hOmE")), -1);
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].text, L"A site with this label already exists.");
    EXPECT_EQ(messages.Shown()[0].flags, 0x10u);
    EXPECT_EQ(sites.Count(), 1);
    EXPECT_EQ(store.ValueNames(SitesKey).size(), 1u);
}

TEST_F(SiteListTest, RemoveAndReplace) {
    sites.AddSite(NewSite(L"one"));
    sites.AddSite(NewSite(L"two"));
    sites.AddSite(NewSite(L"three"));
    // With the flag clear, only the stored value is deleted and the in-memory list still holds
    // "one".
    sites.RemoveSite(L"ONE", false);
    EXPECT_EQ(sites.Count(), 3) << "the list keeps the site when the flag is clear";
    EXPECT_EQ(store.ValueNames(SitesKey), (std::vector<std::wstring>{L"two", L"three"}));
    sites.RemoveSite(L"two", true);
    EXPECT_EQ(sites.SiteAt(1)->label, L"three");

    // A rename is one replacement: the new name takes the old one's place.
    sites.AddSite(NewSite(L"four"));
    Site renamed = *sites.FindSite(L"three");
    renamed.label = L"Drei";
    renamed.host = L"new.example";
    // The renamed value takes the old one's place in the store order, ahead of "four", rather than
    // being appended.
    ASSERT_TRUE(sites.ReplaceSite(L"three", renamed));
    EXPECT_EQ(store.ValueNames(SitesKey), (std::vector<std::wstring>{L"Drei", L"four"}));
    EXPECT_EQ(sites.FindSite(L"drei")->host, L"new.example");
    // Only the letter case: the stored name changes too.
    renamed.label = L"DREI";
    ASSERT_TRUE(sites.ReplaceSite(L"Drei", renamed));
    EXPECT_EQ(store.ValueNames(SitesKey), (std::vector<std::wstring>{L"DREI", L"four"}));
    SiteList reloaded(store);
    reloaded.LoadSites();
    EXPECT_EQ(reloaded.SiteAt(0)->host, L"new.example");
}

TEST_F(SiteListTest, AFailedWriteIsToldAndChangesNothing) {
    sites.AddSite(NewSite(L"kept"));
    // Makes every store write fail, so the rename and the add below each fail and each shows one
    // message.
    store.beforeReplace = [] { return false; };
    Site renamed = *sites.FindSite(L"kept");
    renamed.label = L"lost";
    EXPECT_FALSE(sites.ReplaceSite(L"kept", renamed));
    EXPECT_EQ(sites.AddSite(NewSite(L"new")), -1);
    store.beforeReplace = nullptr;
    ASSERT_EQ(messages.Texts().size(), 2u);
    EXPECT_EQ(
        messages.Texts()[0].rfind(L"The site \"lost\" could not be saved in the settings file", 0),
        0u);
    EXPECT_EQ(sites.Count(), 1);
    EXPECT_EQ(sites.SiteAt(0)->label, L"kept");
    EXPECT_EQ(store.ValueNames(SitesKey), std::vector<std::wstring>{L"kept"});
    // A label the store cannot hold (a line break) is refused, not lost quietly.
    EXPECT_EQ(sites.AddSite(NewSite(L"two\nlines")), -1);
    EXPECT_EQ(messages.Texts().size(), 3u);
}

TEST_F(SiteListTest, ARenameKilledAtAnyMomentKeepsTheSite) {
    sites.AddSite(NewSite(L"A"));
    for (int round = 0; round < 12; ++round) {
        // A child process renames the single site between "A" and "B" while the parent kills it at
        // a different moment each round.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Renames back and forth until killed.
            CSettingsStore own(dir / "settings.reg");
            SiteList list(own);
            for (int i = 0; i < 100000; ++i) {
                list.LoadSites();
                // Exit code 3 marks a reload that saw no site or two sites, which a half-finished
                // rename would leave behind.
                if (list.Count() != 1) {
                    ::_exit(3);
                }
                Site site = *list.SiteAt(0);
                const std::wstring old = site.label;
                site.label = old == L"A" ? L"B" : L"A";
                list.ReplaceSite(old, site);
            }
            ::_exit(0);
        }
        // Delays grow from 5 ms to 82 ms over the 12 rounds, so the kill lands at different points
        // of a rename.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 7));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child must have been killed; an exit on its own means it either finished all renames
        // or saw a broken list.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        SiteList after(store);
        after.LoadSites();
        // Whatever moment the kill hit, the store holds exactly one site under one of the two
        // labels.
        ASSERT_EQ(after.Count(), 1) << "round " << round;
        EXPECT_TRUE(after.SiteAt(0)->label == L"A" || after.SiteAt(0)->label == L"B");
    }
}

TEST_F(SiteListTest, LongTextIsCutAtACharacterBoundary) {
    // The label field is 96 UTF-16 units, one of them kept for the terminator, so 95 units fit.
    const std::wstring label95(95, L'x');
    sites.AddSite(NewSite(label95));
    SiteList reloaded(store);
    reloaded.LoadSites();
    EXPECT_EQ(reloaded.SiteAt(0)->label, label95);

    struct Row {
        std::wstring text;
        std::wstring kept;
    } rows[] = {
        {std::wstring(200, L'y'), std::wstring(95, L'y')},
        // 94 units and an emoji (two units) does not fit: the pair is not split.
        {std::wstring(94, L'z') + L"\U0001F600", std::wstring(94, L'z')},
        {std::wstring(93, L'z') + L"\U0001F600", std::wstring(93, L'z') + L"\U0001F600"},
    };
    for (const Row& row : rows) {
        // Lengths count UTF-16 units: the emoji is one wchar_t here but a surrogate pair when
        // stored, so 94 + 2 units exceeds 95 and the whole pair is dropped.
        std::vector<std::uint8_t> bytes = EncodeSiteRecord(NewSite(row.text));
        EXPECT_EQ(DecodeSiteRecord(bytes.data(), bytes.size()).label, row.kept);
    }
    // A stored field with no terminator holds 95 units, all a field can.
    std::vector<std::uint8_t> full = EncodeSiteRecord(NewSite(L"x"));
    // Fills all 96 units of the label field with no terminator; the decoder still reads no more
    // than 95.
    for (std::size_t i = 0; i < 192; i += 2) {
        full[i] = 'w';
        full[i + 1] = 0;
    }
    const Site unterminated = DecodeSiteRecord(full.data(), full.size());
    EXPECT_EQ(unterminated.label, std::wstring(95, L'w'));
    // Re-encoding the 95-unit label and decoding it again gives the same label.
    EXPECT_EQ(DecodeSiteRecord(EncodeSiteRecord(unterminated).data(), SiteRecordSize).label,
              unterminated.label);

    // A shorter text leaves the rest of the stored field as it was.
    std::vector<std::uint8_t> bytes = EncodeSiteRecord(NewSite(std::wstring(10, L'z')));
    Site read = DecodeSiteRecord(bytes.data(), bytes.size());
    read.label = L"ab";
    bytes = EncodeSiteRecord(read);
    // "ab" writes units 0 and 1 and a terminator at unit 2 (bytes 4-5); byte 6 is unit 3 and keeps
    // its 'z' from the old ten-letter label.
    EXPECT_EQ(bytes[6], 'z') << "the unit after the terminator keeps its byte";
    // One unit for "a" and two for the emoji's surrogate pair, giving 3.
    EXPECT_EQ(Utf16Length(L"a\U0001F600"), 3u);
}

// The encryption choice lives beside the record: the record keeps its bytes,
// a store from before the choice existed loads as plain FTP, and the choice
// follows the site through rename and delete.
TEST_F(SiteListTest, EncryptionIsKeptBesideTheRecord) {
    using nsFTP::Encryption;
    Site site = NewSite(L"secure");
    EXPECT_EQ(site.encryption, Encryption::ExplicitIfAvailable) << "new sites try TLS";
    const std::vector<std::uint8_t> plainRecord = EncodeSiteRecord(site);
    site.encryption = Encryption::RequireImplicit;
    // The encryption choice is not part of the 1208-byte record, so changing it leaves the record
    // bytes unchanged.
    EXPECT_EQ(EncodeSiteRecord(site), plainRecord);
    ASSERT_GE(sites.AddSite(site), 0);
    // The choice is stored as a number under its own key, using the site's label as the value
    // name; RequireImplicit is written as 3.
    EXPECT_EQ(store.QueryDword(SiteEncryptionKey, L"secure"), 3u);

    // An older store: a record without its value.
    ASSERT_TRUE(store.SetValue(SitesKey, L"old", platform::ValueType::Binary,
                               Masked(EncodeSiteRecord(NewSite(L"old")))));
    // A value from a later version is read as TLS required, never as plain.
    ASSERT_TRUE(store.SetValue(SitesKey, L"future", platform::ValueType::Binary,
                               Masked(EncodeSiteRecord(NewSite(L"future")))));
    // 17 is outside the known choices; loading maps it to RequireExplicit so the connection still
    // needs TLS.
    ASSERT_TRUE(store.SetDword(SiteEncryptionKey, L"future", 17));
    SiteList loaded(store);
    loaded.LoadSites();
    EXPECT_EQ(loaded.FindSite(L"secure")->encryption, Encryption::RequireImplicit);
    // No value under the encryption key means plain FTP, as for sites saved before the choice was
    // stored.
    EXPECT_EQ(loaded.FindSite(L"old")->encryption, Encryption::Plain);
    EXPECT_EQ(loaded.FindSite(L"future")->encryption, Encryption::RequireExplicit);

    Site renamed = *loaded.FindSite(L"secure");
    renamed.label = L"renamed";
    ASSERT_TRUE(loaded.ReplaceSite(L"secure", renamed));
    // A rename moves the stored choice to the new label, and removing the site with the flag set
    // deletes it.
    EXPECT_FALSE(store.QueryDword(SiteEncryptionKey, L"secure").has_value());
    EXPECT_EQ(store.QueryDword(SiteEncryptionKey, L"renamed"), 3u);
    loaded.RemoveSite(L"renamed", true);
    EXPECT_FALSE(store.QueryDword(SiteEncryptionKey, L"renamed").has_value());
}
