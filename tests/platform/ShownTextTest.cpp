// Server text as the program shows it: invisible format characters written
// out, and boxes, panes and names kept to a size that lays out at once.

#include <gtest/gtest.h>

#include "platform/ShownText.h"
#include "platform/StatusText.h"
#include "tests/support/ClientFixture.h"

using platform::LimitText;
using platform::ShownName;
using platform::ShownText;

TEST(ShownText, InvisibleCharactersAreWrittenOut) {
    struct Row {
        const wchar_t* text;
        const wchar_t* name;  // as a name shows
        const wchar_t* shown; // as a text shows
    };
    const Row rows[] = {
        {L"plain.txt", L"plain.txt", L"plain.txt"},
        // Right-to-left override: "invoice\u202Efdp.exe" looks like "invoiceexe.pdf".
        {L"invoice\u202Efdp.exe", L"invoice\\u202Efdp.exe", L"invoice\\u202Efdp.exe"},
        {L"a\u2066b\u2069c\u200Fd\u200Ee", L"a\\u2066b\\u2069c\\u200Fd\\u200Ee",
         L"a\\u2066b\\u2069c\\u200Fd\\u200Ee"},
        {L"c1\u0085\u009B", L"c1\\u0085\\u009B", L"c1\\u0085\\u009B"},
        {L"bom\uFEFFzw\u200Bsp", L"bom\\uFEFFzw\\u200Bsp", L"bom\\uFEFFzw\\u200Bsp"},
        {L"tag\U000E0041", L"tag\\U000E0041", L"tag\\U000E0041"},
        // Joiners that scripts and emoji need stay.
        {L"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
         L"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
         L"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {L"\U0001F469\u200D\U0001F4BB", L"\U0001F469\u200D\U0001F4BB",
         L"\U0001F469\u200D\U0001F4BB"},
        // Line breaks belong to a text, never to a name.
        {L"line\r\nnext\tx", L"line\\u000D\\u000Anext\\u0009x", L"line\r\nnext\tx"},
        {L"bell\a", L"bell\\u0007", L"bell\\u0007"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::VisibleName(row.text), row.name) << testing::PrintToString(row.text);
        EXPECT_EQ(ShownText(row.text), row.shown) << testing::PrintToString(row.text);
    }
}

TEST(ShownText, LongTextsAndNamesAreCut) {
    EXPECT_EQ(LimitText(std::wstring(1000, L'x')), std::wstring(1000, L'x'));
    EXPECT_EQ(LimitText(std::wstring(1001, L'x')), std::wstring(1000, L'x') + L"\u2026");
    std::wstring lines;
    for (int i = 0; i < 30; ++i) {
        lines += L"line " + std::to_wstring(i) + L"\n";
    }
    const std::wstring cut = LimitText(lines);
    EXPECT_EQ(std::count(cut.begin(), cut.end(), L'\n'), 20);
    EXPECT_EQ(cut.substr(cut.size() - 9), L"line 19\n\u2026");

    const std::wstring huge = L"start-" + std::wstring(2 * 1024 * 1024, L'm') + L"-end.pdf";
    const std::wstring name = ShownName(huge);
    EXPECT_EQ(name.size(), platform::ShownNameChars);
    EXPECT_EQ(name.rfind(L"start-", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 8), L"-end.pdf") << "the extension stays in view";
    EXPECT_NE(name.find(L'\u2026'), std::wstring::npos);
    EXPECT_LE(ShownText(std::wstring(900 * 1024, L'\u202E')).size(), 1001u);
}

// A refusal of about 0.9 MB, under the reply limit: the box and the status
// pane get a cut of it, with its hidden characters written out.
TEST(ShownText, AHugeRefusalReachesTheBoxAndThePaneCut) {
    std::string reply;
    for (int i = 0; reply.size() < 900 * 1024; ++i) {
        reply += "530-line " + std::to_string(i) + " \xE2\x80\xAE" + std::string(80, 'r') + "\r\n";
    }
    reply += "530 No.\r\n";
    testsupport::CScriptedPeer peer;
    peer.Send("220 hi\r\n").Expect("USER u").Send(reply);
    peer.Start();
    testsupport::ClientFixture f;
    nsFTP::LogonParameters logon;
    logon.host = L"127.0.0.1";
    logon.port = peer.Port();
    logon.user = L"u";
    EXPECT_FALSE(f.client->LogOn(logon, 10));
    const auto texts = f.messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_LE(texts[0].size(), 1001u);
    EXPECT_LE(std::count(texts[0].begin(), texts[0].end(), L'\n'), 20);
    EXPECT_EQ(texts[0].rfind(L"530-line 0 \\u202E", 0), 0u) << testing::PrintToString(texts[0]);
    EXPECT_EQ(texts[0].back(), L'\u2026');
    for (const auto& posted : f.statusBar.Texts()) {
        EXPECT_LE(posted.text.size(), 1001u);
    }
    f.client->CloseControlConnection();
    peer.Finish();
}
