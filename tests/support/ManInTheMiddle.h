#pragma once
// Someone on the path between the client and a real server on 127.0.0.1:
// it relays every connection to the server and sees what crosses in clear.
// Until a connection has switched to TLS it may answer AUTH itself with a
// refusal (as if the server had no TLS) or put text of its own after the
// server's 234; from the switch on it only relays the encrypted bytes.
// Every wait is bounded; the destructor ends all connections.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class CManInTheMiddle {
public:
    struct Tamper {
        Tamper(bool refuse = false, std::string afterAuth = {}) // NOLINT: braced as a pair
            : refuseAuth(refuse), afterAuthReply(std::move(afterAuth)) {}
        // Answers AUTH with "500 Command not understood." without asking
        // the server.
        bool refuseAuth = false;
        // Sent right after the server's 234 reply, in the same write.
        std::string afterAuthReply;
        // What goes wrong on this connection, once, at the first command
        // line that starts with faultAt ("RETR", "STOR", "EPSV").
        enum class Fault {
            None,
            // The command reaches the server; the connection breaks soon after.
            Drop,
            // "421" instead of the server's answer, and the connection closes.
            Close421,
            // A passive reply (EPSV or PASV) naming a port nobody listens on.
            DeadPassivePort,
        };
        Fault fault = Fault::None;
        std::string faultAt;
    };
    // What to do with the control connection of the given number (0 first).
    using Plan = std::function<Tamper(int connection)>;

    CManInTheMiddle(unsigned short serverPort, Plan plan);
    ~CManInTheMiddle();
    CManInTheMiddle(const CManInTheMiddle&) = delete;
    CManInTheMiddle& operator=(const CManInTheMiddle&) = delete;

    unsigned short Port() const { return port; }
    // Every command line the client sent in clear, as "N: line" (N the
    // connection's number).
    std::vector<std::string> ClearCommands();
    // True when a USER or PASS command crossed in clear.
    bool CredentialsSeen();
    // How many connections the client made.
    int Connections() const { return connections; }
    // How many faults were played.
    int FaultsPlayed() const { return faultsPlayed; }

private:
    void AcceptLoop();
    void Relay(int client, int index);
    void Record(int index, const std::string& line);

    unsigned short serverPort;
    Plan plan;
    int listenFd = -1;
    unsigned short port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> connections{0};
    std::atomic<int> faultsPlayed{0};
    std::thread acceptor;
    std::mutex lock;
    std::vector<std::thread> relays;
    std::vector<std::string> clear;
};

} // namespace testsupport
