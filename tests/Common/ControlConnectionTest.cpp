// The control connection against the scripted peer: reply framing, the code
// rules, time-outs and refusals that real servers do not produce on demand.

#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#include "tests/support/ClientFixture.h"

using namespace nsFTP;
using testsupport::ClientFixture;
using testsupport::CScriptedPeer;

namespace {

// One row of the reply table: `writes` are fed to the peer one at a time with a pause after each,
// so a reply can arrive split over several receives; `parsed`, `code` and `text` are what
// ReadReply must give back.
struct ReplyCase {
    const char* label;
    std::vector<std::string> writes; // what the server sends, write by write
    bool parsed;
    std::wstring code;
    std::wstring text;
};

// Lets googletest print a failing case by its label rather than as raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.label;
}

// Copies the reply's code into a std::wstring so EXPECT_EQ compares text, whatever type `code` has
// in FTPReply.
std::wstring Code(const FTPReply& reply) {
    return std::wstring(reply.code);
}

} // namespace

class ReplyReading : public ::testing::TestWithParam<ReplyCase> {};

// Each case checks the whole result: the return value, the code and the full text. It also checks
// that no message box is shown, even when the code is not accepted, and that exactly the reply's
// last line reaches status-bar pane 0.
TEST_P(ReplyReading, GivesCodeAndText) {
    const ReplyCase& c = GetParam();
    CScriptedPeer peer;
    for (const std::string& w : c.writes) {
        // The 30-unit pause after each write keeps the pieces in separate reads, so the split
        // cases really test joining across receives.
        peer.Send(w).Pause(30);
    }
    ClientFixture f;
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    EXPECT_EQ(f.client->ReadReply(reply, true), c.parsed);
    EXPECT_EQ(Code(reply), c.code);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_TRUE(f.messages.Shown().empty());
    ASSERT_FALSE(f.statusBar.Texts().empty());
    // The status bar shows one line: the reply's last.
    EXPECT_EQ(
        f.statusBar.Texts().back().text,
        c.text.substr(c.text.rfind(L"\r\n") == std::wstring::npos ? 0 : c.text.rfind(L"\r\n") + 2));
    // The status text for "multi" is worked out like this: the last "\r\n" is found, and
    // everything after it is kept, giving "230 done". For "lfOnlyKeepsLf" there is no "\r\n", so
    // the whole "200 fine\n" is expected, bare LF included.
    EXPECT_EQ(f.statusBar.Texts().back().pane, 0);
}

// The cases state the code rules. "multiInnerLinesDoNotEnd" shows that only a line with the same
// code followed by a space ends a multi-line reply. A line such as "231 other code" or " 230
// indented" does not. The first digit must be 1 to 5 and the second a digit. The third is not
// checked, so "15a" passes. Fewer than three characters fails. A failed parse still fills in the
// text but leaves the code empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyReading,
    ::testing::Values(
        ReplyCase{"single", {"220 Service ready\r\n"}, true, L"220", L"220 Service ready"},
        ReplyCase{"multi",
                  {"230-Welcome\r\n230-more\r\n230 done\r\n"},
                  true,
                  L"230",
                  L"230-Welcome\r\n230-more\r\n230 done"},
        ReplyCase{"multiInnerLinesDoNotEnd",
                  {"230-a\r\n230-b\r\n231 other code\r\n 230 indented\r\n230 end\r\n"},
                  true,
                  L"230",
                  L"230-a\r\n230-b\r\n231 other code\r\n 230 indented\r\n230 end"},
        ReplyCase{"multiSplitAcrossReads",
                  {"230-first\r\n23", "0-second\r", "\n230 last\r\n"},
                  true,
                  L"230",
                  L"230-first\r\n230-second\r\n230 last"},
        ReplyCase{
            "lineSplitAcrossReads", {"22", "0 sl", "ow link\r\n"}, true, L"220", L"220 slow link"},
        ReplyCase{"lfOnlyKeepsLf", {"200 fine\n"}, true, L"200", L"200 fine\n"},
        ReplyCase{"firstDigitAbove5", {"900 odd\r\n"}, false, L"", L"900 odd"},
        ReplyCase{"secondDigitLetter", {"2x0 odd\r\n"}, false, L"", L"2x0 odd"},
        ReplyCase{"thirdNotExamined", {"15a fine\r\n"}, true, L"15a", L"15a fine"},
        ReplyCase{"tooShort", {"22\r\n"}, false, L"", L"22"}),
    [](const auto& info) { return std::string(info.param.label); });

// Both replies arrive in one write. The second ReadReply must be served from bytes already
// buffered, so the receive count must not move.
TEST(ControlConnection, TwoRepliesInOneReadNeedOneReceive) {
    CScriptedPeer peer;
    peer.Send("220 hello\r\n200 second\r\n");
    ClientFixture f;
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply first, second;
    ASSERT_TRUE(f.client->ReadReply(first, true));
    std::size_t receives = f.ReceiveCount();
    ASSERT_TRUE(f.client->ReadReply(second, true));
    EXPECT_EQ(f.ReceiveCount(), receives) << "the second reply came from a new receive";
    EXPECT_EQ(first.text, L"220 hello");
    EXPECT_EQ(second.text, L"200 second");
}

TEST(ControlConnection, PartialLineAtCloseIsTheLastLine) {
    CScriptedPeer peer;
    // "221 bye" has no line end and is followed by a close. The bytes held at close form the
    // reply's final line.
    peer.Send("221 bye").Close();
    ClientFixture f;
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    ASSERT_TRUE(f.client->ReadReply(reply, true));
    EXPECT_EQ(reply.text, L"221 bye");
    EXPECT_TRUE(f.messages.Shown().empty());
    // Nothing more will come: the user is told once, and the client is
    // closed, so the connection counts as lost.
    EXPECT_FALSE(f.client->ReadReply(reply, true));
    // The closure is told once, naming the peer's address and port. The third ReadReply fails but
    // adds no second message, so the count stays at 1.
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{L"The server closed the connection.\n127.0.0.1:" +
                                        std::to_wstring(peer.Port())});
    EXPECT_FALSE(f.client->IsConnected());
    EXPECT_FALSE(f.client->ReadReply(reply, true));
    EXPECT_EQ(f.messages.Texts().size(), 1u);
}

// The peer waits 2500 with nothing sent, which outlasts the one-second time-out. The message ends
// with the system's ETIMEDOUT number.
TEST(ControlConnection, ReceiveTimeoutIsShownAndClosesTheSocket) {
    CScriptedPeer peer;
    peer.Pause(2500);
    ClientFixture f;
    f.client->SetTimeoutSeconds(1);
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    EXPECT_FALSE(f.client->ReadReply(reply, true));
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{L"Unable to receive data (receive timeout).\n127.0.0.1:" +
                                        std::to_wstring(peer.Port()) +
                                        L": Connection timed out\n\nError code: " +
                                        std::to_wstring(ETIMEDOUT)});
    EXPECT_FALSE(f.client->IsConnected());
}

// ReadReplyLine with reporting off still fails on time-out and still disconnects. It just shows no
// message.
TEST(ControlConnection, TimeoutWithReportOffShowsNothing) {
    CScriptedPeer peer;
    peer.Pause(2500);
    ClientFixture f;
    f.client->SetTimeoutSeconds(1);
    ASSERT_TRUE(f.ConnectTo(peer));
    std::wstring line;
    EXPECT_FALSE(f.client->ReadReplyLine(line, false));
    EXPECT_TRUE(f.messages.Shown().empty());
    EXPECT_FALSE(f.client->IsConnected());
}

// "211" with no space after it does not close "211-start". The reply stays open until the
// time-out, which is reported once.
TEST(ControlConnection, MultiLineReplyWithoutClosingLineTimesOut) {
    CScriptedPeer peer;
    peer.Send("211-start\r\n211\r\n").Pause(2500);
    ClientFixture f;
    f.client->SetTimeoutSeconds(1);
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    EXPECT_FALSE(f.client->ReadReply(reply, true));
    ASSERT_EQ(f.messages.Texts().size(), 1u);
    EXPECT_EQ(f.messages.Texts()[0].rfind(L"Unable to receive data (receive timeout).", 0), 0u);
}

// The 70 KiB line is over the 65536-byte per-line limit, so the read fails as a transport failure
// and the connection is closed.
TEST(ControlConnection, OverlongLineIsATransportFailure) {
    CScriptedPeer peer;
    peer.Send("220 " + std::string(70 * 1024, 'x') + "\r\n");
    ClientFixture f;
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    EXPECT_FALSE(f.client->ReadReply(reply, true));
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{L"The server sent a reply line longer than 65536 bytes; "
                                        L"the connection was closed.\n127.0.0.1:" +
                                        std::to_wstring(peer.Port())});
    EXPECT_FALSE(f.client->IsConnected());
}

TEST(ControlConnection, AReplyOfManyLongLinesIsBoundedByItsSize) {
    // Twenty lines of 60 KiB: each line is allowed, the whole is not.
    const std::string line = "220-" + std::string(60 * 1024, 'x') + "\r\n";
    CScriptedPeer peer;
    peer.Send("220-start\r\n");
    for (int i = 0; i < 20; ++i) {
        peer.Send(line);
    }
    peer.Send("220 end\r\n");
    ClientFixture f;
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    EXPECT_FALSE(f.client->ReadReply(reply, true));
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{
                  L"The server sent a reply larger than 1 MiB; the connection was closed.\n"
                  L"127.0.0.1:" +
                  std::to_wstring(peer.Port())});
    EXPECT_FALSE(f.client->IsConnected());
    // A reply dropped for its size leaves `reply.text` empty rather than holding a partial text.
    EXPECT_TRUE(reply.text.empty());
}

TEST(ControlConnection, UnsafeCommandsAreRefusedAndNotSent) {
    CScriptedPeer peer;
    peer.Send("220 hi\r\n").Expect("NOOP").Send("200 ok\r\n").Expect("QUIT").Send("221 bye\r\n");
    ClientFixture f;
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    ASSERT_TRUE(f.client->ReadReply(reply, true));
    // The four refused commands cover: CRLF, a bare LF, an embedded NUL, and a lone high
    // surrogate, which has no encoding. The length of 8 keeps the NUL inside the std::wstring;
    // without it the string would end before 'b'.
    const std::wstring refused[] = {L"DELE a\r\nDELE b", L"DELE a\nb",
                                    std::wstring(L"DELE a\0b", 8), L"DELE \xD800"};
    for (const std::wstring& command : refused) {
        EXPECT_FALSE(f.client->SendCommandLine(command, true));
    }
    // There is one box per refused command. The first three share the line-break/NUL text, and
    // only the surrogate gets the "cannot be sent" text.
    EXPECT_EQ(f.messages.Texts().size(), 4u);
    EXPECT_EQ(f.messages.Texts()[0],
              L"The command was not sent: it contains a line break or a NUL character.");
    EXPECT_EQ(f.messages.Texts()[3],
              L"The command was not sent: it contains characters that cannot be sent to the "
              L"server.");
    EXPECT_TRUE(f.client->IsConnected());
    EXPECT_EQ(f.client->ExchangeCommand(L"NOOP"), 0);
    EXPECT_EQ(f.client->Quit(), 0);
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
    // The peer's log proves the refused commands never reached the wire: only NOOP and QUIT
    // arrived.
    EXPECT_EQ(peer.Received(), (std::vector<std::string>{"NOOP", "QUIT"}));
}

TEST(ControlConnection, Utf8OnTheWireWithLatin1ForTheRest) {
    CScriptedPeer peer;
    // The first greeting has a byte that is not valid UTF-8, so that line falls back to Latin-1.
    // The second is valid UTF-8 and decodes to the wide text asserted below. Commands go out as
    // UTF-8 until SetEncoding switches to Latin-1, after which the next CWD is sent one byte per
    // character.
    peer.Send("220 caf\xe9\r\n")
        .Send("220 caf\xc3\xa9 \xd0\x9c\xd0\xb8\xd1\x80 \xe6\x97\xa5\r\n")
        .Expect("CWD d\xc3\xbcr/\xd0\x9c\xd0\xb8\xd1\x80/\xe6\x97\xa5")
        .Send("250 ok\r\n")
        .Expect("CWD d\xfcr")
        .Send("250 ok\r\n");
    ClientFixture f;
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    ASSERT_TRUE(f.client->ReadReply(reply, true));
    EXPECT_EQ(reply.text, L"220 caf\u00e9") << "not UTF-8: read as Latin-1";
    ASSERT_TRUE(f.client->ReadReply(reply, true));
    EXPECT_EQ(reply.text, L"220 caf\u00e9 \u041c\u0438\u0440 \u65e5");
    EXPECT_EQ(f.client->ExchangeCommand(L"CWD d\u00fcr/\u041c\u0438\u0440/\u65e5"), 0);
    f.client->SetEncoding(WireEncoding::Latin1);
    EXPECT_EQ(f.client->ExchangeCommand(L"CWD d\u00fcr"), 0);
    // Resetting the client ends the session before Finish, so the peer's script can complete and
    // Failures() be checked.
    f.client.reset();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
}

TEST(ControlConnection, ExchangeResultsAndBoxes) {
    // The table maps each reply class to an ExchangeCommand result. 2xx gives 0 with no box. 4xx
    // and 5xx give 1. 1xx, 3xx and an invalid code give -1. Every non-2xx reply also shows a box.
    struct Row {
        const char* reply;
        CommandResult result;
        bool box;
    } rows[] = {{"200 ok\r\n", 0, false},     {"250 fine\r\n", 0, false},
                {"421 closing\r\n", 1, true}, {"550 no\r\n", 1, true},
                {"350 more\r\n", -1, true},   {"150 opening\r\n", -1, true},
                {"999 junk\r\n", -1, true}};
    CScriptedPeer peer;
    peer.Send("220 hi\r\n");
    for (const Row& row : rows) {
        peer.Expect("NOOP").Send(row.reply);
    }
    ClientFixture f;
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply greeting;
    ASSERT_TRUE(f.client->ReadReply(greeting, true));
    for (const Row& row : rows) {
        f.messages.Clear();
        EXPECT_EQ(f.client->ExchangeCommand(L"NOOP"), row.result) << row.reply;
        // The expected box text is the reply without its trailing CRLF. It is widened byte by
        // byte, which is correct here because every row is ASCII.
        std::string text(row.reply, std::strlen(row.reply) - 2);
        EXPECT_EQ(f.messages.Texts(),
                  row.box ? std::vector<std::wstring>{std::wstring(text.begin(), text.end())}
                          : std::vector<std::wstring>{})
            << row.reply;
    }
    EXPECT_TRUE(f.client->IsConnected()) << "a 421 does not close the connection";
}

TEST(ControlConnection, RepliesReadWithReportOffAreNotPosted) {
    CScriptedPeer peer;
    peer.Send("220 hi\r\n").Expect("PWD").Send("257 \"/\"\r\n");
    ClientFixture f;
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    ASSERT_TRUE(f.client->ReadReply(reply, true));
    // With reporting off, the 257 reply posts nothing, so the status bar still holds only the
    // greeting.
    ASSERT_TRUE(f.client->SendCommandAndReadReply(L"PWD", reply, false));
    ASSERT_EQ(f.statusBar.Texts().size(), 1u);
    EXPECT_EQ(f.statusBar.Texts()[0].text, L"220 hi");
}

TEST(ControlConnection, QuitWith221ClosesAndReturnsZero) {
    CScriptedPeer peer;
    peer.Send("220 hi\r\n").Expect("QUIT").Send("221 Goodbye\r\n");
    ClientFixture f;
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    ASSERT_TRUE(f.client->ReadReply(reply, true));
    // A 221 answer to QUIT gives 0 and closes the connection without a box.
    EXPECT_EQ(f.client->Quit(), 0);
    EXPECT_FALSE(f.client->IsConnected());
    EXPECT_TRUE(f.messages.Shown().empty());
}

TEST(ControlConnection, QuitWithoutAnswerTimesOut) {
    CScriptedPeer peer;
    peer.Send("220 hi\r\n").Expect("QUIT").Pause(2500);
    ClientFixture f;
    f.client->SetTimeoutSeconds(1);
    ASSERT_TRUE(f.ConnectTo(peer));
    FTPReply reply;
    ASSERT_TRUE(f.client->ReadReply(reply, true));
    // A QUIT with no answer gives -1, reports the receive time-out like any other read, and
    // disconnects.
    EXPECT_EQ(f.client->Quit(), -1);
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{L"Unable to receive data (receive timeout).\n127.0.0.1:" +
                                        std::to_wstring(peer.Port()) +
                                        L": Connection timed out\n\nError code: " +
                                        std::to_wstring(ETIMEDOUT)});
    EXPECT_FALSE(f.client->IsConnected());
}

TEST(ControlConnection, UnconnectedClientRefusesSilently) {
    ClientFixture f;
    FTPReply reply;
    std::wstring line;
    EXPECT_FALSE(f.client->IsConnected());
    // Every call on a client that never connected fails without a message box or a status-bar
    // post.
    EXPECT_FALSE(f.client->SendCommandLine(L"NOOP", true));
    EXPECT_FALSE(f.client->ReadReplyLine(line, true));
    EXPECT_FALSE(f.client->ReadReply(reply, true));
    EXPECT_FALSE(f.client->SendCommandAndReadReply(L"NOOP", reply, true));
    EXPECT_EQ(f.client->ExchangeCommand(L"NOOP"), -1);
    EXPECT_EQ(f.client->Quit(), -1);
    EXPECT_TRUE(f.messages.Shown().empty());
    EXPECT_TRUE(f.statusBar.Texts().empty());
}

TEST(ControlConnection, DestructorSendsQuit) {
    CScriptedPeer peer;
    peer.Send("220 hi\r\n").Expect("QUIT").Send("221 bye\r\n");
    {
        // The fixture going out of scope destroys the client. The peer's script, which expects
        // QUIT and checks it through Failures(), shows that the destructor sent it.
        ClientFixture f;
        ASSERT_TRUE(f.ConnectTo(peer));
        FTPReply reply;
        ASSERT_TRUE(f.client->ReadReply(reply, true));
    }
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
}

TEST(ControlConnection, AnAbortEndsALogonWaitingForASilentServerWithoutABox) {
    CScriptedPeer peer;
    // This test logs on directly rather than through ConnectTo, so it starts the peer explicitly
    // before LogOn.
    peer.Pause(1500); // accepts, never greets
    peer.Start();
    ClientFixture f;
    nsFTP::LogonParameters logon;
    logon.host = L"127.0.0.1";
    logon.port = peer.Port();
    // A second thread plays the user. It calls Abort 300 ms into the LogOn, which is waiting for a
    // greeting that never comes.
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        f.client->Abort();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(f.client->LogOn(logon, 30));
    user.join();
    // A 5 s limit against the 30 s LogOn time-out shows that the abort cut the wait short rather
    // than waiting it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "the 30 s time-out was not cut short";
    // An abort is not reported as an error, so no box is shown. The Texts() dump on failure shows
    // whatever was shown instead.
    EXPECT_TRUE(f.messages.Shown().empty()) << testing::PrintToString(f.messages.Texts());
    EXPECT_FALSE(f.client->IsConnected());
    // Reset, the client works again.
    f.client->ResetAbort();
    // The abort flag stays raised after LogOn returns until ResetAbort clears it.
    EXPECT_FALSE(f.client->AbortRaised());
}
