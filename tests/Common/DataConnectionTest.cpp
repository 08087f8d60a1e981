// Listings and block transfers over passive and active data connections.

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include "Common/PassiveReply.h"
#include "tests/support/DataListener.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RealServerFixture.h"

using namespace nsFTP;
using testsupport::CDataListener;
using testsupport::ClientFixture;
using testsupport::CScriptedPeer;
using testsupport::RealServerTest;
namespace fs = std::filesystem;

namespace {

using Entries = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;

// The fixed seed 42 makes every run produce the same content. Each 64-bit draw is cut to one char,
// so any byte value can occur.
std::string RandomBytes(std::size_t size) {
    std::mt19937_64 generator(42);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator());
    }
    return bytes;
}

// A linear scan that returns the first entry with that name, or nullptr. The pointer is valid only
// while `entries` holds the entry.
const CFTPFileStatus* Find(const Entries& entries, const std::wstring& name) {
    for (const auto& e : entries) {
        if (e->name == name) {
            return e.get();
        }
    }
    return nullptr;
}

// Logs on to a scripted peer: USER -> 230, PWD -> "/".
CScriptedPeer& ScriptLogon(CScriptedPeer& peer) {
    // FEAT is answered with 500 between USER and PWD. The tests that follow script their data
    // commands after this point.
    return peer.Send("220 hi\r\n")
        .Expect("USER u")
        .Send("230 in\r\n")
        .Expect("FEAT")
        .Send("500 unknown\r\n")
        .Expect("PWD")
        .Send("257 \"/\"\r\n");
}

// No password is set. The scripted logon answers USER with 230 and asks for none.
LogonParameters PeerLogon(const CScriptedPeer& peer) {
    LogonParameters p;
    p.host = L"127.0.0.1";
    p.port = peer.Port();
    p.user = L"u";
    return p;
}

} // namespace

class DataConnections : public RealServerTest {
protected:
    // The files give known sizes: "abc" is 3 bytes and "12345" is 5. `sub` has one file, so its
    // listing has exactly one entry.
    void MakeTree() {
        fs::create_directory(server->Root() / "sub");
        std::ofstream(server->Root() / "a.txt") << "abc";
        std::ofstream(server->Root() / "name with space.txt") << "12345";
        std::ofstream(server->Root() / "sub" / "inner.bin") << "x";
        server->HandOver(server->Root());
    }
};

TEST_P(DataConnections, ListsRealDirectoriesInBothModes) {
    MakeTree();
    LogOn();
    // Each check runs once in passive mode and once in active mode over the same control
    // connection.
    for (bool passive : {true, false}) {
        Entries entries;
        ASSERT_TRUE(f.client->ListDirectory(L"", entries, passive)) << passive;
        const CFTPFileStatus* a = Find(entries, L"a.txt");
        const CFTPFileStatus* spaced = Find(entries, L"name with space.txt");
        const CFTPFileStatus* sub = Find(entries, L"sub");
        ASSERT_TRUE(a && spaced && sub) << passive;
        EXPECT_EQ(a->size, 3);
        EXPECT_TRUE(a->tryRetr);
        EXPECT_EQ(spaced->size, 5);
        EXPECT_TRUE(sub->tryCwd);
        EXPECT_FALSE(sub->tryRetr);
        // Entries from a root listing have an empty path. Those from "sub" carry "sub", which the
        // inner listing checks.
        EXPECT_EQ(a->path, L"");
        EXPECT_GT(a->modificationTime, 0);

        Entries inner;
        ASSERT_TRUE(f.client->ListDirectory(L"sub", inner, passive));
        ASSERT_EQ(inner.size(), 1u);
        EXPECT_EQ(inner[0]->name, L"inner.bin");
        EXPECT_EQ(inner[0]->path, L"sub");
    }
    EXPECT_TRUE(f.messages.Shown().empty());
}

TEST_P(DataConnections, FilesMoveByteIdenticalInBothModes) {
    // The size is 5 MiB plus 123 bytes, which is not a whole number of 64 KiB blocks. The upload
    // loop therefore runs 81 times, and the last block is 123 bytes.
    const std::string content = RandomBytes(5 * 1024 * 1024 + 123);
    std::ofstream(server->Root() / "source.bin", std::ios::binary) << content;
    server->HandOver(server->Root());
    LogOn();
    std::vector<char> block(64 * 1024);
    for (bool passive : {true, false}) {
        // Download.
        auto data = f.client->OpenTransfer(L"source.bin", passive, false);
        ASSERT_TRUE(data) << testing::PrintToString(f.messages.Texts());
        const std::optional<std::string> whole =
            testsupport::ReceiveAll(*f.client, std::move(data));
        ASSERT_TRUE(whole) << testing::PrintToString(f.messages.Texts());
        const std::string& received = *whole;
        EXPECT_EQ(received.size(), content.size());
        EXPECT_TRUE(received == content) << "download differs, passive=" << passive;

        // Upload.
        const std::wstring target = passive ? L"up-passive.bin" : L"up-active.bin";
        data = f.client->OpenTransfer(target, passive, true);
        ASSERT_TRUE(data);
        for (std::size_t offset = 0; offset < content.size(); offset += block.size()) {
            // `size` is the smaller of the block size and the bytes left. At offset 5,242,880 that
            // gives 123.
            int size = static_cast<int>(std::min(block.size(), content.size() - offset));
            int sent = 0;
            ASSERT_TRUE(f.client->SendBlock(*data, content.data() + offset, size, sent));
            EXPECT_EQ(sent, size);
        }
        EXPECT_TRUE(f.client->CloseTransfer(std::move(data)));
        // The wide target name is narrowed character by character to build the server-side path.
        // This is correct because both names are ASCII.
        EXPECT_TRUE(testsupport::ReadBytes(server->Root() /
                                           std::string(target.begin(), target.end())) == content)
            << "upload differs, passive=" << passive;
    }
    EXPECT_TRUE(f.messages.Shown().empty());
    // The EPSV/PASV check runs only against the Pyftpdlib server kind.
    if (GetParam() == testsupport::ServerKind::Pyftpdlib) {
        // Passive mode went through EPSV, which the server has.
        const std::vector<std::string> commands = server->Commands();
        EXPECT_NE(std::find(commands.begin(), commands.end(), "EPSV"), commands.end());
        EXPECT_EQ(std::find(commands.begin(), commands.end(), "PASV"), commands.end());
    }
}

TEST_P(DataConnections, ADownloadStartsWhereRestSays) {
    const std::string content = RandomBytes(200 * 1024 + 3);
    std::ofstream(server->Root() / "source.bin", std::ios::binary) << content;
    server->HandOver(server->Root());
    LogOn();
    EXPECT_TRUE(f.client->Features().restStream);
    for (bool passive : {true, false}) {
        // Content is 204,803 bytes, so starting at 123,457 the download must be the last 81,346
        // bytes.
        const std::int64_t offset = 123457;
        auto data = f.client->OpenTransfer(L"source.bin", passive, false, offset);
        ASSERT_TRUE(data) << testing::PrintToString(f.messages.Texts());
        const std::optional<std::string> whole =
            testsupport::ReceiveAll(*f.client, std::move(data));
        ASSERT_TRUE(whole) << testing::PrintToString(f.messages.Texts());
        const std::string& received = *whole;
        EXPECT_TRUE(received == content.substr(offset)) << "passive=" << passive;
    }
    EXPECT_TRUE(f.messages.Shown().empty());
}

TEST_P(DataConnections, NoListingWhileATransferIsOpen) {
    std::ofstream(server->Root() / "f.bin") << "data";
    server->HandOver(server->Root());
    LogOn();
    auto data = f.client->OpenTransfer(L"f.bin", true, false);
    ASSERT_TRUE(data);
    Entries entries;
    // While a transfer is open, a listing is refused without a box.
    EXPECT_FALSE(f.client->ListDirectory(L"", entries, true));
    EXPECT_TRUE(f.messages.Shown().empty());
    // Read to the end: closing a download early makes some servers answer 426.
    char block[64];
    int got = 0;
    // The loop reads at most 100 blocks of 64 bytes. It stops as soon as a read fails or returns 0
    // bytes, which is the end of the 4-byte file.
    for (int i = 0; i < 100 && f.client->ReceiveBlock(*data, block, sizeof block, got) && got > 0;
         ++i) {
    }
    EXPECT_TRUE(f.client->CloseTransfer(std::move(data)));
    std::size_t posted = f.statusBar.Texts().size();
    // CloseTransfer with no socket succeeds and adds no status-bar post, so it sent nothing to the
    // server.
    EXPECT_TRUE(f.client->CloseTransfer(nullptr));
    EXPECT_EQ(f.statusBar.Texts().size(), posted) << "CloseTransfer(nullptr) talked to the server";
    EXPECT_TRUE(f.client->ListDirectory(L"", entries, true))
        << testing::PrintToString(f.messages.Texts());
}

TEST_P(DataConnections, MissingFileIsRefusedWithTheServersText) {
    LogOn();
    EXPECT_FALSE(f.client->OpenTransfer(L"missing.bin", true, false));
    auto texts = f.messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    // The box carries the server's own reply, so it starts with the code 550, and no transfer is
    // left marked as in progress.
    EXPECT_EQ(texts[0].rfind(L"550", 0), 0u);
    EXPECT_FALSE(f.client->TransferInProgress());
}

PELLIX_FOR_EACH_SERVER(DataConnections);

TEST(DataConnectionsScripted, TypeIsSentOnlyWhenTheKindChanges) {
    CDataListener data;
    CScriptedPeer peer;
    ScriptLogon(peer)
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend("-rw-r--r-- 1 u g 1 Jan 1 2020 f\r\n"); })
        .Send("226 done\r\n")
        .Expect("TYPE I")
        .Send("200 binary\r\n")
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("RETR f")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend("x"); })
        .Send("226 done\r\n")
        .Expect("TYPE A N")
        .Send("200 ascii\r\n")
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST d")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend(""); })
        .Send("226 done\r\n")
        .Expect("TYPE I")
        .Send("200 binary\r\n")
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("RETR f")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend("x"); })
        .Send("226 done\r\n")
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("STOR g")
        .Send("150 go\r\n")
        .Run([&](int) {
            std::string ignored;
            data.AcceptAndReceive(ignored);
        })
        .Send("226 stored\r\n");
    peer.Start();
    ClientFixture f;
    ASSERT_TRUE(f.client->LogOn(PeerLogon(peer), 5));
    Entries entries;
    ASSERT_TRUE(f.client->ListDirectory(L"", entries, true));
    EXPECT_EQ(entries.size(), 1u);
    char block[16];
    int got = 0;
    // The first pass downloads f and then lists d. The second pass only downloads f, because the
    // empty listing string is skipped. This matches the TYPE changes the script expects.
    for (const wchar_t* listing : {L"d", L""}) {
        auto socket = f.client->OpenTransfer(L"f", true, false);
        ASSERT_TRUE(socket);
        EXPECT_TRUE(f.client->ReceiveBlock(*socket, block, sizeof block, got));
        // A ReceiveBlock with a zero-size buffer succeeds and reports 0 bytes.
        EXPECT_TRUE(f.client->ReceiveBlock(*socket, block, 0, got));
        EXPECT_EQ(got, 0);
        EXPECT_TRUE(f.client->CloseTransfer(std::move(socket)));
        // Dereferencing `listing` is false only for the empty string, so that pass runs no
        // listing.
        if (*listing) {
            ASSERT_TRUE(f.client->ListDirectory(listing, entries, true));
            // The listing of d comes back empty, and `entries` is emptied with it.
            EXPECT_TRUE(entries.empty());
        }
    }
    auto upload = f.client->OpenTransfer(L"g", true, true);
    ASSERT_TRUE(upload);
    int sent = 0;
    EXPECT_TRUE(f.client->SendBlock(*upload, "abc", 3, sent));
    EXPECT_TRUE(f.client->CloseTransfer(std::move(upload)));
    // The control connection is closed before Finish, so the peer's script can end and its
    // failures be checked.
    f.client->CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
    EXPECT_TRUE(f.messages.Shown().empty()) << testing::PrintToString(f.messages.Texts());
}

TEST(DataConnectionsScripted, PassiveAddressOtherThanTheServersIsNotUsed) {
    // The peer listens on 127.0.0.1 only; a client that followed the
    // announced 127.0.0.2 would be refused.
    CDataListener data;
    CScriptedPeer peer;
    ScriptLogon(peer)
        .Expect("PASV")
        .Send(data.PassiveReply("127,0,0,2"))
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend("-rw-r--r-- 1 u g 1 Jan 1 2020 f\n"); })
        .Send("226 done\r\n");
    peer.Start();
    ClientFixture f;
    ASSERT_TRUE(f.client->LogOn(PeerLogon(peer), 5));
    Entries entries;
    EXPECT_TRUE(f.client->ListDirectory(L"", entries, true));
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(f.messages.Shown().empty()) << testing::PrintToString(f.messages.Texts());
    f.client->CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
}

TEST(DataConnectionsScripted, ListingLinesEndingInLfAndALastLineWithoutEnd) {
    CDataListener data;
    CScriptedPeer peer;
    ScriptLogon(peer)
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) {
            // The listing mixes LF and CRLF endings and ends with a line that has no terminator.
            // The "total 3" line gives no entry, so three files are expected.
            data.AcceptAndSend("total 3\n-rw-r--r-- 1 u g 1 Jan 1 2020 one\n"
                               "-rw-r--r-- 1 u g 2 Jan 1 2020 two\r\n"
                               "-rw-r--r-- 1 u g 3 Jan 1 2020 three");
        })
        .Send("226 done\r\n");
    peer.Start();
    ClientFixture f;
    ASSERT_TRUE(f.client->LogOn(PeerLogon(peer), 5));
    Entries entries;
    ASSERT_TRUE(f.client->ListDirectory(L"", entries, true));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->name, L"one");
    EXPECT_EQ(entries[1]->name, L"two");
    EXPECT_EQ(entries[2]->name, L"three");
    f.client->CloseControlConnection();
    peer.Finish();
}

TEST(DataConnectionsScripted, RefusalsAndTimeoutsOnTheDataConnection) {
    CDataListener data;
    CScriptedPeer peer;
    // The four failing listings in order are: a 227 reply without parentheses, a refused LIST, a
    // silent data connection, and an active mode where the server never connects back.
    ScriptLogon(peer)
        // PASV without parentheses.
        .Expect("PASV")
        .Send("227 Entering Passive Mode 127,0,0,1,1,2\r\n")
        // LIST refused.
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("550 no\r\n")
        // The data connection opens but stays silent: a time-out, then ABOR
        // (the final reply is read quietly, not waited for in vain and told
        // as a second failure).
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndKeepOpen(); })
        .Send("426 aborted\r\n")
        .Expect("ABOR")
        .Send("226 ABOR done\r\n")
        .Expect("NOOP")
        .Send("200 ok\r\n")
        // Active mode: the server never connects back.
        .ExpectAny()
        .Send("200 ok\r\n")
        .Expect("LIST")
        .Send("150 here\r\n")
        .Pause(2500);
    peer.Start();
    ClientFixture f;
    // A logon time-out of 1 makes the silent data connection and the missing connect-back fail
    // quickly, well within the 2500 pause.
    ASSERT_TRUE(f.client->LogOn(PeerLogon(peer), 1));
    Entries entries;
    // `entries` holds one entry before any listing, so the tests can show that failed listings
    // leave it untouched.
    auto kept = nsSP::MakeRC<CFTPFileStatus>();
    entries.push_back(kept);
    EXPECT_FALSE(f.client->ListDirectory(L"", entries, true));
    EXPECT_FALSE(f.client->ListDirectory(L"", entries, true));
    EXPECT_FALSE(f.client->ListDirectory(L"", entries, true));
    EXPECT_EQ(entries.size(), 1u) << "a failed listing keeps the caller's entries";
    EXPECT_FALSE(f.client->ListDirectory(L"", entries, false));
    auto texts = f.messages.Texts();
    ASSERT_EQ(texts.size(), 4u) << testing::PrintToString(texts);
    // The texts show each failure reported once, in order. The unusable PASV reply, the server's
    // own 550, the receive time-out, and the active-mode wait each give one box.
    EXPECT_EQ(texts[0], UnusablePassiveReplyText(L"227 Entering Passive Mode 127,0,0,1,1,2"));
    EXPECT_EQ(texts[1], L"550 no");
    EXPECT_EQ(texts[2].rfind(L"Unable to receive data (receive timeout).", 0), 0u);
    EXPECT_EQ(texts[3].rfind(L"The server did not open the data connection in time", 0), 0u);
    f.client->CloseControlConnection();
    peer.Finish();
    // The received commands are USER, FEAT, PWD, PASV, PASV, LIST, PASV, LIST, ABOR, NOOP. That
    // puts the active-mode command that ExpectAny accepted at index 10, and it must be a PORT to
    // 127.0.0.1.
    EXPECT_EQ(peer.Received().at(10).rfind("PORT 127,0,0,1,", 0), 0u)
        << testing::PrintToString(peer.Received());
}

TEST(PassiveReply, Parses) {
    struct Row {
        std::wstring text;
        bool ok;
        std::uint32_t address;
        unsigned short port;
    } rows[] = {
        {L"227 Entering Passive Mode (192,168,1,2,19,137).", true, 0xC0A80102u, 5001},
        {L"227 =(127,0,0,1,4,1)", true, 0x7F000001u, 1025},
        {L"227 (0,0,0,0,255,255)", true, 0u, 65535},
        // Out of range: never wrapped into another address or port.
        {L"227 (1,2,3,300,0,1)", false, 0, 0},
        {L"227 (1,2,3,4,391,183)", false, 0, 0},
        {L"227 (1,2,3,4,1,256)", false, 0, 0},
        {L"227 (1,2,3,4,0,0)", false, 0, 0},
        {L"227 (,,,,,)", false, 0, 0},
        {L"227 (1,2,3,4,0001,1)", false, 0, 0},
        {L"227 (1,2,3,4,5,6,7)", false, 0, 0},
        {L"227 Entering Passive Mode 1,2,3,4,5,6", false, 0, 0},
        {L"227 (1,2,3,4, 5,6)", false, 0, 0},
        {L"227 (1,2,3,4,5)", false, 0, 0},
        {L"227 (1,2,3,4,5,6", false, 0, 0},
    };
    for (const Row& row : rows) {
        std::uint32_t address = 0;
        unsigned short port = 0;
        // `address` and `port` are compared only for rows that parse.
        EXPECT_EQ(ParsePassiveReply(row.text, address, port), row.ok)
            << testing::PrintToString(row.text);
        if (row.ok) {
            EXPECT_EQ(address, row.address) << testing::PrintToString(row.text);
            EXPECT_EQ(port, row.port) << testing::PrintToString(row.text);
        }
    }
}

TEST(DataConnectionsIPv6, ASiteOnTheIPv6LoopbackConnectsListsAndMovesFiles) {
    if (!testsupport::HasIPv6Loopback()) {
        GTEST_SKIP() << "this machine cannot listen on ::1";
    }
    // A server on ::1 is started only after the skip check, so machines without IPv6 loopback
    // never try to listen there.
    auto server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::PyftpdlibIPv6);
    const std::string content = RandomBytes(300 * 1024 + 7);
    std::ofstream(server->Root() / "source.bin", std::ios::binary) << content;
    // Written bare and in brackets, as in URLs.
    for (const wchar_t* host : {L"::1", L"[::1]"}) {
        ClientFixture f;
        LogonParameters p;
        p.host = host;
        p.port = server->Port();
        p.user = testsupport::Wide(server->User());
        p.password = testsupport::Wide(server->Password());
        ASSERT_TRUE(f.client->LogOn(p, 10)) << testing::PrintToString(f.messages.Texts());
        EXPECT_EQ(f.client->ServerText(), L"[::1]:" + std::to_wstring(server->Port()));
        for (bool passive : {true, false}) {
            Entries entries;
            ASSERT_TRUE(f.client->ListDirectory(L"", entries, passive));
            EXPECT_NE(Find(entries, L"source.bin"), nullptr);
            auto data = f.client->OpenTransfer(L"source.bin", passive, false);
            ASSERT_TRUE(data) << testing::PrintToString(f.messages.Texts());
            const std::optional<std::string> whole =
                testsupport::ReceiveAll(*f.client, std::move(data));
            ASSERT_TRUE(whole) << testing::PrintToString(f.messages.Texts());
            const std::string& received = *whole;
            EXPECT_TRUE(received == content) << "passive=" << passive;
        }
        EXPECT_TRUE(f.messages.Shown().empty()) << testing::PrintToString(f.messages.Texts());
    }
    // Passive through EPSV, active through EPRT with the IPv6 address.
    const std::vector<std::string> commands = server->Commands();
    // The server's command log shows the IPv6 path was used. There must be an EPSV and an EPRT
    // with family 2 and address ::1, and no PORT or PASV.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "EPSV"), commands.end());
    EXPECT_NE(std::find_if(commands.begin(), commands.end(),
                           [](const std::string& c) { return c.rfind("EPRT |2|::1|", 0) == 0; }),
              commands.end());
    EXPECT_EQ(std::find_if(commands.begin(), commands.end(),
                           [](const std::string& c) {
                               return c.rfind("PORT", 0) == 0 || c.rfind("PASV", 0) == 0;
                           }),
              commands.end());
}

TEST(PassiveReply, ParsesTheExtendedForm) {
    struct Row {
        std::wstring text;
        bool ok;
        unsigned short port;
    } rows[] = {
        {L"229 Entering Extended Passive Mode (|||6446|)", true, 6446},
        {L"229 (!!!1!)", true, 1},
        {L"229 (|||65535|)", true, 65535},
        {L"229 (|||65536|)", false, 0},
        {L"229 (|||0|)", false, 0},
        {L"229 (||1|6446|)", false, 0},
        {L"229 (|||6446!)", false, 0},
        {L"229 (|||6446|", false, 0},
        {L"229 (|||  6446|)", false, 0},
        {L"229 Entering Extended Passive Mode", false, 0},
    };
    for (const Row& row : rows) {
        unsigned short port = 0;
        EXPECT_EQ(ParseExtendedPassiveReply(row.text, port), row.ok)
            << testing::PrintToString(row.text);
        if (row.ok) {
            EXPECT_EQ(port, row.port) << testing::PrintToString(row.text);
        }
    }
}

TEST(DataConnectionsScripted, EpsvFirstThenPasvOnceRefusedAndEprtWherePortIsRefused) {
    const std::string listing = "-rw-r--r-- 1 u g 1 Jan 1 2020 f\n";
    CDataListener data;
    CScriptedPeer peer;
    // Dials the port the client's last EPRT line announced and sends the listing.
    auto answerEprt = [&](int) {
        const std::vector<std::string> lines = peer.Received();
        const std::string& eprt = lines.at(lines.size() - 2);
        const std::size_t end = eprt.rfind('|');
        const std::size_t start = eprt.rfind('|', end - 1);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<unsigned short>(std::stoi(eprt.substr(start + 1))));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The listing is sent only if the connect succeeds. The descriptor is closed either way.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            ::send(fd, listing.data(), listing.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    };
    ScriptLogon(peer)
        // Extended passive mode: the port alone, the address the server's.
        .Expect("EPSV")
        .Send("229 Entering Extended Passive Mode (|||" + std::to_string(data.Port()) + "|)\r\n")
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend(listing); })
        .Send("226 done\r\n")
        // Refused: PASV now, and for the rest of the connection.
        .Expect("EPSV")
        .Send("502 EPSV not implemented\r\n")
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend(listing); })
        .Send("226 done\r\n")
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend(listing); })
        .Send("226 done\r\n")
        // Active mode: PORT refused, EPRT taken.
        .ExpectAny()
        .Send("500 PORT not allowed\r\n")
        .ExpectAny()
        .Send("200 EPRT ok\r\n")
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run(answerEprt)
        .Send("226 done\r\n");
    peer.Start();
    ClientFixture f;
    ASSERT_TRUE(f.client->LogOn(PeerLogon(peer), 5));
    // The sequence is three passive listings and then one active listing: EPSV accepted, EPSV
    // refused then PASV, PASV directly, and finally PORT refused then EPRT.
    for (bool passive : {true, true, true, false}) {
        Entries entries;
        ASSERT_TRUE(f.client->ListDirectory(L"", entries, passive));
        EXPECT_EQ(entries.size(), 1u);
    }
    EXPECT_TRUE(f.messages.Shown().empty()) << testing::PrintToString(f.messages.Texts());
    f.client->CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
    const std::vector<std::string> lines = peer.Received();
    ASSERT_GE(lines.size(), 3u);
    // LIST is the last command, so PORT and EPRT are the two before it. EPRT uses family 1 with
    // the IPv4 loopback address.
    EXPECT_EQ(lines[lines.size() - 3].rfind("PORT 127,0,0,1,", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("EPRT |1|127.0.0.1|", 0), 0u);
}

TEST(DataCommands, Texts) {
    // With an empty argument, LIST and NLST are sent bare. RETR keeps its trailing space, as "RETR
    // ".
    EXPECT_EQ(CFTPClient::BuildDataCommand(DataCommand::List, L""), L"LIST");
    EXPECT_EQ(CFTPClient::BuildDataCommand(DataCommand::List, L"/a b"), L"LIST /a b");
    EXPECT_EQ(CFTPClient::BuildDataCommand(DataCommand::Nlst, L""), L"NLST");
    EXPECT_EQ(CFTPClient::BuildDataCommand(DataCommand::Retr, L""), L"RETR ");
    EXPECT_EQ(CFTPClient::BuildDataCommand(DataCommand::Stor, L"x"), L"STOR x");
    EXPECT_EQ(CFTPClient::BuildDataCommand(DataCommand::Stou, L"x"), L"STOU x");
    EXPECT_EQ(CFTPClient::BuildDataCommand(DataCommand::Appe, L"x"), L"APPE x");
}

TEST(DataConnectionsScripted, AbortWithoutATransferSendsAbor) {
    CScriptedPeer peer;
    ScriptLogon(peer).Expect("ABOR").Send("225 No transfer to abort\r\n");
    peer.Start();
    ClientFixture f;
    ASSERT_TRUE(f.client->LogOn(PeerLogon(peer), 5));
    // AbortTransfer sends ABOR even with no transfer open. A 225 answer gives 0 and no box.
    EXPECT_EQ(f.client->AbortTransfer(), 0);
    EXPECT_TRUE(f.messages.Shown().empty());
    f.client->CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
}

// What one connection learns a server refuses, a connection sharing its
// facts knows without asking: EPSV refused on the first, the second goes
// straight to PASV.
TEST(DataConnectionsScripted, AConnectionSharingFactsDoesNotAskAgain) {
    const std::string listing = "-rw-r--r-- 1 u g 5 Jan 1 2020 f\r\n";
    CDataListener data;
    CScriptedPeer first;
    ScriptLogon(first)
        .Expect("EPSV")
        .Send("502 EPSV not implemented\r\n")
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend(listing); })
        .Send("226 done\r\n");
    CScriptedPeer second;
    ScriptLogon(second)
        .ExpectAny()
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) { data.AcceptAndSend(listing); })
        .Send("226 done\r\n");
    first.Start();
    second.Start();
    ClientFixture a;
    ClientFixture b;
    ASSERT_TRUE(a.client->LogOn(PeerLogon(first), 5));
    Entries entries;
    ASSERT_TRUE(a.client->ListDirectory(L"", entries, true));
    ASSERT_TRUE(b.client->LogOn(PeerLogon(second), 5));
    // Facts are shared after the second client has logged on and before its first listing, so the
    // EPSV refusal learned by the first client applies to that listing.
    b.client->ShareFacts(*a.client);
    entries.clear();
    EXPECT_TRUE(b.client->ListDirectory(L"", entries, true));
    EXPECT_EQ(entries.size(), 1u);
    a.client->CloseControlConnection();
    b.client->CloseControlConnection();
    first.Finish();
    second.Finish();
    const std::vector<std::string> asked = second.Received();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "EPSV"), 0) << testing::PrintToString(asked);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "PASV"), 1) << testing::PrintToString(asked);
}
