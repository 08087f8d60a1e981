// Servers that misbehave on purpose: replies trickled byte by byte, listings
// that never end, a control connection closed at every step, data
// addresses out of range. Each ends in bounded time and memory with one
// clear error.

#include <gtest/gtest.h>

#include "Common/PassiveReply.h"
#include "tests/support/ClientFixture.h"
#include "tests/support/DataListener.h"

using namespace nsFTP;
using testsupport::CDataListener;
using testsupport::ClientFixture;
using testsupport::CScriptedPeer;

namespace {

// Answers the logon exchange a client to this peer goes through: greeting, USER accepted at once,
// FEAT unknown, and PWD giving "/". It returns the peer so a test can chain its own steps after
// it.
CScriptedPeer& ScriptLogon(CScriptedPeer& peer) {
    return peer.Send("220 hi\r\n")
        .Expect("USER u")
        .Send("230 in\r\n")
        .Expect("FEAT")
        .Send("500 unknown\r\n")
        .Expect("PWD")
        .Send("257 \"/\"\r\n");
}

// Logon parameters for the scripted peer: loopback, its port and user "u", with no password, which
// the script does not expect.
LogonParameters PeerLogon(const CScriptedPeer& peer) {
    LogonParameters p;
    p.host = L"127.0.0.1";
    p.port = peer.Port();
    p.user = L"u";
    return p;
}

// The host:port form in which the client names the server in its messages.
std::wstring Server(const CScriptedPeer& peer) {
    return L"127.0.0.1:" + std::to_wstring(peer.Port());
}

// Elapsed wall time in seconds on the monotonic clock, used to prove no step waited for a
// time-out.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using Entries = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;

} // namespace

TEST(HostileServer, AReplyTrickledByteByByteMeetsOneDeadline) {
    // Every byte comes well within the time-out; the reply never ends.
    CScriptedPeer peer;
    // The multi-line reply opener plus 100 bytes, with no line end ever sent.
    peer.Trickle("220-" + std::string(100, 'x'), 250);
    peer.Start();
    ClientFixture f;
    ASSERT_TRUE(f.client->OpenControlConnection(L"127.0.0.1", peer.Port()));
    // The time-out is set after connecting and before the read, so it governs the reply read
    // below.
    f.client->SetTimeoutSeconds(2);
    const auto start = std::chrono::steady_clock::now();
    FTPReply reply;
    EXPECT_FALSE(f.client->ReadReply(reply, true));
    // A time-out that restarted with every byte would never fire here; finishing in under 4.5
    // seconds shows the 2-second limit covers the whole reply.
    EXPECT_LT(SecondsSince(start), 4.5) << "one reply had longer than its time-out";
    // One text: the receive time-out, the server, the system error text and the ETIMEDOUT value as
    // the error code.
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{L"Unable to receive data (receive timeout).\n" +
                                        Server(peer) + L": Connection timed out\n\nError code: " +
                                        std::to_wstring(ETIMEDOUT)});
    // A timed-out reply also ends the connection.
    EXPECT_FALSE(f.client->IsConnected());
}

TEST(HostileServer, AListingThatNeverEndsStopsAtItsLimit) {
    CDataListener data;
    CScriptedPeer peer;
    std::size_t streamed = 0;
    const std::string line = "-rw-r--r-- 1 u g 7 Jan 1 2020 again-and-again\r\n";
    // The data listener offers 64 MiB of one repeated line. The server then reports the aborted
    // transfer with 426 and still answers NOOP, so the test can check the control connection
    // survived.
    ScriptLogon(peer)
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) { streamed = data.AcceptAndStream(line, 64u << 20); })
        .Send("426 Connection closed; transfer aborted.\r\n")
        .Expect("NOOP")
        .Send("200 still here\r\n");
    peer.Start();
    ClientFixture f;
    ASSERT_TRUE(f.client->LogOn(PeerLogon(peer), 5));
    // The first limit is the listing's size in bytes, 1 MiB here, and the second its entry count.
    f.client->SetListingLimits({1u << 20, 2'000'000});
    Entries entries;
    EXPECT_FALSE(f.client->ListDirectory(L"", entries, true));
    // A listing over its limit gives no entries at all, not the part read so far.
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{
                  L"The listing of / is larger than 1 MiB; it was not read.\n" + Server(peer)});
    // The client must stop well before the 64 MiB offered; 8 MiB leaves room for buffering past
    // the 1 MiB limit.
    EXPECT_LT(streamed, 8u << 20) << "the client went on reading past its limit";
    // NOOP succeeding shows the 426 was read and the connection stayed in step.
    EXPECT_EQ(f.client->ExchangeCommand(L"NOOP"), 0) << "the connection is still good";
    f.client->CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
}

TEST(HostileServer, AListingOfTooManyEntriesIsNotRead) {
    CDataListener data;
    CScriptedPeer peer;
    std::string listing;
    // f0 to f100 make 101 entries, one over the limit of 100 set below, while the bytes stay far
    // under 1 MiB.
    for (int i = 0; i < 101; ++i) {
        listing += "-rw-r--r-- 1 u g 7 Jan 1 2020 f" + std::to_string(i) + "\r\n";
    }
    ScriptLogon(peer)
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST /many")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend(listing); })
        .Send("226 done\r\n");
    peer.Start();
    ClientFixture f;
    ASSERT_TRUE(f.client->LogOn(PeerLogon(peer), 5));
    f.client->SetListingLimits({1u << 20, 100});
    Entries entries;
    // The listing is refused on its entry count alone, and the message names the path asked for.
    EXPECT_FALSE(f.client->ListDirectory(L"/many", entries, true));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(
        f.messages.Texts(),
        std::vector<std::wstring>{
            L"The listing of /many has more than 100 entries; it was not read.\n" + Server(peer)});
    f.client->CloseControlConnection();
    peer.Finish();
}

// Each row closes the control connection at a later step. The first three fall before logon
// completes, so LogOn fails; the others log on and the listing fails. Every row must end quickly,
// with one message and the client disconnected.
TEST(HostileServer, AControlConnectionClosedAtAnyStepIsToldOnceAndEndsTheClient) {
    struct Row {
        const char* step;
        std::function<void(CScriptedPeer&, CDataListener&)> script;
        // Whether LogOn is expected to succeed before the connection is closed.
        bool logsOn;
    };
    const Row rows[] = {
        {"before the greeting", [](CScriptedPeer& p, CDataListener&) { p.Close(); }, false},
        {"after USER",
         [](CScriptedPeer& p, CDataListener&) { p.Send("220 hi\r\n").Expect("USER u").Close(); },
         false},
        {"after PWD",
         [](CScriptedPeer& p, CDataListener&) {
             p.Send("220 hi\r\n")
                 .Expect("USER u")
                 .Send("230 in\r\n")
                 .Expect("FEAT")
                 .Send("500 unknown\r\n")
                 .Expect("PWD")
                 .Close();
         },
         false},
        {"after PASV",
         [](CScriptedPeer& p, CDataListener&) { ScriptLogon(p).Expect("PASV").Close(); }, true},
        {"after LIST",
         [](CScriptedPeer& p, CDataListener& d) {
             ScriptLogon(p).Expect("PASV").Send(d.PassiveReply()).Expect("LIST").Close();
         },
         true},
        {"after the listing, before its final reply",
         [](CScriptedPeer& p, CDataListener& d) {
             ScriptLogon(p)
                 .Expect("PASV")
                 .Send(d.PassiveReply())
                 .Expect("LIST")
                 .Send("150 here\r\n")
                 .Run([&d](int) { d.AcceptAndSend("-rw-r--r-- 1 u g 7 Jan 1 2020 f\r\n"); })
                 .Close();
         },
         true},
    };
    for (const Row& row : rows) {
        // A fresh listener and peer per row, so no row sees another's connection.
        CDataListener data;
        CScriptedPeer peer;
        row.script(peer, data);
        peer.Start();
        ClientFixture f;
        const auto start = std::chrono::steady_clock::now();
        const bool loggedOn = f.client->LogOn(PeerLogon(peer), 5);
        EXPECT_EQ(loggedOn, row.logsOn) << row.step;
        if (loggedOn) {
            Entries entries;
            EXPECT_FALSE(f.client->ListDirectory(L"", entries, true)) << row.step;
        }
        // LogOn's time-out is 5 seconds, so finishing in under 4 shows the close was noticed, not
        // waited out.
        EXPECT_LT(SecondsSince(start), 4.0) << row.step << ": waited for a time-out";
        // Before the greeting the box also says so in the user's terms.
        const std::wstring greeting = std::string(row.step) == "before the greeting"
                                          ? L"\n\nThe server at " + Server(peer) +
                                                L" ended the connection without a greeting."
                                          : L"";
        // Exactly one text per row: the close, the server, and for the greeting row the added
        // sentence.
        EXPECT_EQ(f.messages.Texts(),
                  std::vector<std::wstring>{L"The server closed the connection.\n" + Server(peer) +
                                            greeting})
            << row.step;
        EXPECT_FALSE(f.client->IsConnected()) << row.step;
        peer.Finish();
    }
}

// A server that refuses at its greeting and then keeps silent: the
// connection ends with the refusal, and no QUIT waits for an answer.
TEST(HostileServer, ARefusingGreetingEndsTheLogonAtOnce) {
    CScriptedPeer peer;
    // The peer keeps the connection open and silent for 4 seconds after the 421, so a client
    // waiting for an answer to QUIT would stall.
    peer.Send("421 Too many users, try again later.\r\n").Pause(4000);
    peer.Start();
    ClientFixture f;
    EXPECT_FALSE(f.client->LogOn(PeerLogon(peer), 10));
    EXPECT_FALSE(f.client->IsConnected()) << "ended at once";
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{L"421 Too many users, try again later."});
    peer.Finish();
    // The peer received nothing at all: no QUIT and no USER.
    EXPECT_TRUE(peer.Received().empty()) << testing::PrintToString(peer.Received());
}

// An unusable answer to EPSV is named as such, not as one to PASV.
TEST(HostileServer, AnExtendedPassivePortOutOfRangeIsNeverDialled) {
    CScriptedPeer peer;
    // Port 70000 is above 65535, so the reply cannot be dialled.
    ScriptLogon(peer).Expect("EPSV").Send("229 Entering Extended Passive Mode (|||70000|)\r\n");
    peer.Start();
    ClientFixture f;
    ASSERT_TRUE(f.client->LogOn(PeerLogon(peer), 5));
    Entries entries;
    EXPECT_FALSE(f.client->ListDirectory(L"", entries, true));
    const std::vector<std::wstring> texts = f.messages.Texts();
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    EXPECT_EQ(texts[0],
              UnusableExtendedPassiveReplyText(L"229 Entering Extended Passive Mode (|||70000|)"));
    EXPECT_EQ(texts[0].rfind(L"The server's answer to EPSV", 0), 0u);
    f.client->CloseControlConnection();
    peer.Finish();
    // The last command the peer received is EPSV, so nothing followed it.
    EXPECT_EQ(peer.Received().back(), "EPSV") << "LIST was never sent";
}

TEST(HostileServer, APassiveAddressOutOfRangeIsNeverDialled) {
    CScriptedPeer peer;
    // 391 is above 255 and cannot be one byte of the address or port in a PASV reply.
    ScriptLogon(peer).Expect("PASV").Send("227 Entering Passive Mode (127,0,0,1,391,183)\r\n");
    peer.Start();
    ClientFixture f;
    ASSERT_TRUE(f.client->LogOn(PeerLogon(peer), 5));
    Entries entries;
    EXPECT_FALSE(f.client->ListDirectory(L"", entries, true));
    EXPECT_EQ(f.messages.Texts(), std::vector<std::wstring>{UnusablePassiveReplyText(
                                      L"227 Entering Passive Mode (127,0,0,1,391,183)")});
    // The bad reply is refused without closing the control connection.
    EXPECT_TRUE(f.client->IsConnected()) << "a refusal, not a broken connection";
    f.client->CloseControlConnection();
    peer.Finish();
    // PASV is the last command received, so no data connection was tried and LIST was not sent.
    EXPECT_EQ(peer.Received().back(), "PASV") << "LIST was never sent";
}
