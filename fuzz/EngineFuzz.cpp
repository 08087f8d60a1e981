// The engine against a server made of fuzz bytes: the control and data
// connections read from the input, in pieces of the sizes it chooses, and
// may fail where it says. Every command line that reaches the socket must
// be one line: no CR, LF or NUL before its final CR LF, whatever the server
// listed.

#include <arpa/inet.h>
#include <cstdlib>
#include <memory>

#include "Common/FTPClient.h"
#include "connection/Utilities.h"
#include "fuzz/FuzzInput.h"
#include "platform/MessageService.h"

namespace {

class CQuietMessages final : public platform::IMessageService {
public:
    int ShowMessage(const std::wstring&, const std::wstring&, unsigned) override {
        return platform::IdOk;
    }
};

class CFuzzSocket final : public nsSocket::IBlockingSocket {
public:
    CFuzzSocket(fuzz::CInput& source, bool data) : input(source), isData(data) {}

    std::unique_ptr<IBlockingSocket> NewInstance() override {
        return std::make_unique<CFuzzSocket>(input, true);
    }
    void SetAbortSignal(std::shared_ptr<nsSocket::CAbortSignal>) override {}
    nsSocket::SocketHandle CreateHandle(int, int) override { return handle = isData ? 4 : 3; }
    void Connect(const nsSocket::CSocketAddress&, int) override { MaybeFail(); }
    void Bind(const nsSocket::CSocketAddress&) override {}
    void Listen() override {}
    void CloseQuietly() noexcept override { handle = nsSocket::NoSocket; }
    bool Accept(IBlockingSocket& target, nsSocket::CSocketAddress&, int) override {
        MaybeFail();
        target.SetHandle(5);
        return true;
    }
    void Close() override { handle = nsSocket::NoSocket; }
    int SendAll(const char* data, int length, int) override {
        if (!isData) {
            // One command line: CR LF at the end and nowhere else.
            const std::string_view line(data, static_cast<std::size_t>(length));
            if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n" ||
                line.substr(0, line.size() - 2).find_first_of(std::string_view("\r\n\0", 3)) !=
                    std::string_view::npos) {
                std::abort();
            }
        }
        MaybeFail();
        return length;
    }
    // A byte gives the size of the piece; 0 is the peer closing.
    int ReceiveTimed(char* buffer, int size, int) override {
        MaybeFail();
        const std::string_view piece =
            input.Take(std::min<std::size_t>(static_cast<std::size_t>(size), input.Byte()));
        std::copy(piece.begin(), piece.end(), buffer);
        return static_cast<int>(piece.size());
    }
    void GetLocalAddress(nsSocket::CSocketAddress& local) override { local = Loopback(40000); }
    nsSocket::CSocketAddress GetPeerAddress() override { return Loopback(21); }
    nsSocket::SocketHandle GetHandle() const override { return handle; }
    void SetHandle(nsSocket::SocketHandle h) override { handle = h; }
    bool HasPendingData() override { return (input.Byte() & 1) != 0; }
    std::vector<nsSocket::CSocketAddress> ResolveHost(const std::string&, unsigned short port,
                                                      int) override {
        return {Loopback(port)};
    }
    std::string ResolveAddress(const nsSocket::CSocketAddress&) override { return "localhost"; }

private:
    static sockaddr_in Loopback(unsigned short port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    // A byte 0xEE before an operation makes it fail as a socket would.
    void MaybeFail() {
        if (input.Byte() == 0xEE) {
            throw nsSocket::CBlockingSocketException(L"fuzzed failure", 104);
        }
    }

    fuzz::CInput& input;
    bool isData;
    nsSocket::SocketHandle handle = nsSocket::NoSocket;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CQuietMessages quiet;
    platform::SetMessageService(&quiet);
    fuzz::CInput input(data, size);
    nsFTP::CFTPClient client(std::make_unique<CFuzzSocket>(input, false));
    nsFTP::LogonParameters logon;
    logon.host = L"ftp.example";
    logon.user = L"u";
    logon.password = L"p";
    if (!client.LogOn(logon, 5)) {
        return 0;
    }
    const bool passive = (input.Byte() & 1) != 0;
    std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
    if (client.ListDirectory(L"/pub", entries, passive)) {
        // Commands built from listed names: whatever the server listed, no
        // second command may ride in one of them.
        for (const auto& entry : entries) {
            client.DeleteRemoteFile(JoinRemotePath(L"/pub", entry->name));
            client.ChangeDirectory(entry->name);
            if (!client.IsConnected()) {
                return 0;
            }
        }
    }
    std::unique_ptr<nsSocket::IBlockingSocket> transfer =
        client.OpenTransfer(L"/f", passive, false);
    if (transfer) {
        char block[512];
        int received = 0;
        for (int i = 0; i < 64 && client.ReceiveBlock(*transfer, block, sizeof block, received) &&
                        received > 0;
             ++i) {
        }
        client.CloseTransfer(std::move(transfer));
    }
    client.RenameRemote(L"a", L"b");
    client.Quit();
    return 0;
}
