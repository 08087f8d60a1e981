#pragma once
// A transfer job against the scripted peer: a connection logged on to it,
// a local folder, and a headless dialog that runs the job.

#include <gtest/gtest.h>

#include "tests/support/DataListener.h"
#include "tests/support/TransferFixture.h"
#include "transfer/run/TransferConnections.h"

namespace testsupport {

struct ScriptedJob {
    CDataListener data;
    CScriptedPeer peer;
    CTempDir local;
    platform::CSettingsStore store{local / ".settings.reg"};
    ClientFixture ui;
    CServerConnection connection{store};
    CHeadlessTransferWindow window;

    // featReply: the server's answer to FEAT (with CR LF).
    explicit ScriptedJob(const std::string& featReply = "500 unknown\r\n") {
        // The script serves one connection, once.
        StoreTransferConnections(store, 1);
        StoreReconnectTries(store, 0);
        peer.Send("220 hi\r\n")
            .Expect("USER u")
            .Send("230 in\r\n")
            .Expect("FEAT")
            .Send(featReply)
            .Expect("PWD")
            .Send("257 \"/\"\r\n");
    }
    // A passive LIST or RETR whose data connection sends the bytes.
    CScriptedPeer& Data(const std::string& command, const std::string& bytes,
                        const std::string& final = "226 done") {
        return peer.Expect("PASV")
            .Send(data.PassiveReply())
            .Expect(command)
            .Send("150 here\r\n")
            .Run([this, bytes](int) { data.AcceptAndSend(bytes); })
            .Send(final + "\r\n");
    }
    // timeoutSeconds: the site's time-out (0: the default).
    void Connect(int timeoutSeconds = 0) {
        peer.Start();
        Site site;
        if (timeoutSeconds > 0) {
            site.timeoutSeconds = timeoutSeconds;
        }
        site.host = L"127.0.0.1";
        site.port = peer.Port();
        site.userName = L"u";
        site.encryption = nsFTP::Encryption::Plain; // the script is a plain logon
        ASSERT_TRUE(connection.ConnectToSite(site));
    }
    int Run(std::unique_ptr<TransferList> list, const std::wstring& target, TransferMode mode) {
        CTransferDialogCore core(connection, std::move(list), target, mode, window);
        return window.Run(core);
    }
    std::vector<std::string> Finish() {
        connection.Client().CloseControlConnection();
        peer.Finish();
        EXPECT_EQ(peer.Failures(), "");
        return peer.Received();
    }
};

inline std::string Line(const std::string& name, int size = 7) {
    return "-rw-r--r-- 1 u g " + std::to_string(size) + " Jan 1 2020 " + name + "\r\n";
}

} // namespace testsupport
