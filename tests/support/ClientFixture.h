#pragma once
// A CFTPClient with recording user-interface services, for protocol tests.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/FTPClient.h"
#include "Common/TlsSocket.h"
#include "platform/StatusText.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScriptedPeer.h"

namespace testsupport {

// Reads an open download to its end (a bounded number of 64 KiB blocks) and
// closes it; nothing when a block or the close failed.
inline std::optional<std::string> ReceiveAll(nsFTP::CFTPClient& client,
                                             std::unique_ptr<nsSocket::IBlockingSocket> data) {
    std::string received;
    std::vector<char> block(64 * 1024);
    for (int rounds = 0; rounds < 100000; ++rounds) {
        int got = 0;
        if (!client.ReceiveBlock(*data, block.data(), static_cast<int>(block.size()), got)) {
            client.CloseTransfer(std::move(data));
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        received.append(block.data(), static_cast<std::size_t>(got));
    }
    if (!client.CloseTransfer(std::move(data))) {
        return std::nullopt;
    }
    return received;
}

struct ClientFixture {
    CRecordingMessages messages;
    CRecordingWindow activity;
    CRecordingStatusBar statusBar;
    std::unique_ptr<nsFTP::CFTPClient> client =
        std::make_unique<nsFTP::CFTPClient>(std::make_unique<nsSocket::CTlsSocket>());

    ClientFixture() {
        nsSocket::SetActivityWindow(&activity);
        platform::SetStatusBarWindow(&statusBar);
    }
    ~ClientFixture() {
        client.reset();
        platform::SetStatusBarWindow(nullptr);
        nsSocket::SetActivityWindow(nullptr);
    }
    // Connects to the peer after starting its script.
    bool ConnectTo(CScriptedPeer& peer) {
        peer.Start();
        return client->OpenControlConnection(L"127.0.0.1", peer.Port());
    }
    std::size_t ReceiveCount() { return activity.Messages().size(); }
};

} // namespace testsupport
