// Opening and closing the control connection against real servers.

#include <gtest/gtest.h>

#include "tests/support/ClientFixture.h"
#include "tests/support/RealServerFixture.h"

using namespace nsFTP;
using testsupport::ClientFixture;
using testsupport::CTestFtpServer;
using testsupport::ServerKind;

// Each test runs once per ServerKind given to INSTANTIATE_TEST_SUITE_P. SetUp starts a fresh
// server, which the unique_ptr owns until the test ends.
class RealServerConnect : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override { server = CTestFtpServer::Start(GetParam()); }
    std::unique_ptr<CTestFtpServer> server;
};

TEST_P(RealServerConnect, GreetingAndQuitByAddressAndByName) {
    // The name "localhost" checks name resolution as well as a numeric address. A new fixture each
    // round keeps the first pass's messages and status texts out of the second.
    for (const wchar_t* host : {L"127.0.0.1", L"localhost"}) {
        ClientFixture f;
        ASSERT_TRUE(f.client->OpenControlConnection(host, server->Port())) << host;
        EXPECT_TRUE(f.client->IsConnected());
        FTPReply greeting;
        // The greeting must also be the last status-bar text, with exactly the reply's text.
        ASSERT_TRUE(f.client->ReadReply(greeting, true));
        EXPECT_EQ(std::wstring(greeting.code), L"220");
        EXPECT_EQ(f.statusBar.Texts().back().text, greeting.text);
        // Quit returns 0 and leaves the client disconnected. A clean round shows no message box.
        EXPECT_EQ(f.client->Quit(), 0);
        EXPECT_FALSE(f.client->IsConnected());
        EXPECT_TRUE(f.messages.Shown().empty());
    }
}

TEST_P(RealServerConnect, MultiLineHelpReply) {
    ClientFixture f;
    ASSERT_TRUE(f.client->OpenControlConnection(L"127.0.0.1", server->Port()));
    FTPReply reply;
    ASSERT_TRUE(f.client->ReadReply(reply, true));
    const std::string& user = server->User();
    const std::string& password = server->Password();
    // The credentials are widened by copying each char into a wchar_t, so only single-byte
    // characters come across unchanged.
    ASSERT_TRUE(f.client->SendCommandAndReadReply(L"USER " + std::wstring(user.begin(), user.end()),
                                                  reply, true));
    EXPECT_EQ(std::wstring(reply.code), L"331");
    ASSERT_TRUE(f.client->SendCommandAndReadReply(
        L"PASS " + std::wstring(password.begin(), password.end()), reply, true));
    EXPECT_EQ(std::wstring(reply.code), L"230") << testing::PrintToString(reply.text);
    ASSERT_TRUE(f.client->SendCommandAndReadReply(L"HELP", reply, true));
    EXPECT_EQ(std::wstring(reply.code), L"214");
    // The whole multi-line reply stays in reply.text, with CRLF between lines. Its final line
    // starts "214 ", so the last "214 " must sit right after the last CRLF.
    EXPECT_NE(reply.text.find(L"\r\n"), std::wstring::npos) << "HELP is a multi-line reply";
    EXPECT_EQ(reply.text.rfind(L"214 "), reply.text.rfind(L"\r\n") + 2);
    EXPECT_EQ(f.client->Quit(), 0);
}

// The name generator gives each instance ServerName's text as its suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(Servers, RealServerConnect,
                         ::testing::Values(ServerKind::Pyftpdlib, ServerKind::Vsftpd),
                         [](const auto& info) { return testsupport::ServerName(info.param); });

// The four failing attempts below each add exactly one message, in order.
TEST(ConnectFailures, RefusedPortAndUnknownHost) {
    ClientFixture f;
    unsigned short closedPort = testsupport::FreePort();
    EXPECT_FALSE(f.client->OpenControlConnection(L"127.0.0.1", closedPort));
    EXPECT_FALSE(f.client->OpenControlConnection(L"no..such.host", 21));
    // Never another port than the one asked for.
    EXPECT_FALSE(f.client->OpenControlConnection(L"127.0.0.1", closedPort + 65536));
    EXPECT_FALSE(f.client->OpenControlConnection(L"127.0.0.1", 0));
    auto texts = f.messages.Texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], L"Cannot establish a connection to the server.\n127.0.0.1:" +
                            std::to_wstring(closedPort) + L": Connection refused\n\nError code: " +
                            std::to_wstring(ECONNREFUSED));
    // rfind with position 0 tests that the text starts with the prefix. The resolver's wording
    // after "host:port: " varies, so only the prefix and the error-code marker are checked.
    EXPECT_EQ(texts[1].rfind(L"The host 'no..such.host' could not be found. Please make sure you "
                             L"are connected to the Internet and verify that you have entered the "
                             L"server name correctly.\nno..such.host:21: ",
                             0),
              0u)
        << testing::PrintToString(texts[1]);
    EXPECT_NE(texts[1].find(L"\n\nError code: "), std::wstring::npos);
    // Out-of-range ports are refused before any connect, with a message naming the accepted range.
    // Port 0 is refused the same way.
    EXPECT_EQ(texts[2], L"Cannot connect to 127.0.0.1: the port " +
                            std::to_wstring(closedPort + 65536) +
                            L" is not a port number (1 to 65535).");
    EXPECT_EQ(texts[3],
              L"Cannot connect to 127.0.0.1: the port 0 is not a port number (1 to 65535).");
    EXPECT_FALSE(f.client->IsConnected());
}
