/*
 * Relays loopback connections from a client to a server port, one thread per accepted connection,
 * recording each command line the client sends in clear and tampering as the Plan decides for that
 * connection's index. Until the server accepts AUTH with 234 or 334, client bytes are split into
 * lines so they can be recorded, refused or replaced; after that both directions pass through
 * untouched. The destructor sets stopping, shuts the listener, joins the acceptor and then every
 * relay; the loops poll in 50 ms ticks, so they notice stopping promptly.
 */
#include "tests/support/ManInTheMiddle.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/LoopbackListener.h"

namespace testsupport {
namespace {

constexpr int TickMs = 50;
// A relay ends when neither side has said anything for this long.
constexpr int IdleLimitMs = 30000;

int ConnectToServer(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect closes the socket and yields -1, as a failed socket call does.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    // send may take only part of the bytes, so it repeats until all are out or a call fails.
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Takes the first whole line (with its LF) out of buffer, or "".
std::string TakeLine(std::string& buffer) {
    const std::size_t lf = buffer.find('\n');
    if (lf == std::string::npos) {
        return {};
    }
    std::string line = buffer.substr(0, lf + 1);
    buffer.erase(0, lf + 1);
    return line;
}

// A loopback port that nothing listens on (bound, then let go).
unsigned short DeadPort() {
    unsigned short port = 0;
    ::close(ListenOnLoopback(port));
    return port;
}

std::string WithoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

} // namespace

CManInTheMiddle::CManInTheMiddle(unsigned short server, Plan tamperPlan)
    : serverPort(server), plan(std::move(tamperPlan)) {
    listenFd = ListenOnLoopback(port);
    acceptor = std::thread([this] { AcceptLoop(); });
}

CManInTheMiddle::~CManInTheMiddle() {
    stopping = true;
    ::shutdown(listenFd, SHUT_RDWR);
    acceptor.join();
    ::close(listenFd);
    // Relays are swapped out under the lock and joined outside it, because Record takes the same
    // lock and a relay blocked there could never finish.
    std::vector<std::thread> running;
    {
        std::lock_guard guard(lock);
        running.swap(relays);
    }
    for (std::thread& relay : running) {
        relay.join();
    }
}

void CManInTheMiddle::AcceptLoop() {
    while (!stopping) {
        pollfd entry{listenFd, POLLIN, 0};
        if (::poll(&entry, 1, TickMs) <= 0) {
            continue;
        }
        const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // Indexes count accepted connections from 0 in order; the Plan and the recorded lines are
        // keyed by them.
        const int index = connections++;
        std::lock_guard guard(lock);
        relays.emplace_back([this, client, index] { Relay(client, index); });
    }
}

void CManInTheMiddle::Record(int index, const std::string& line) {
    std::lock_guard guard(lock);
    clear.push_back(std::to_string(index) + ": " + WithoutLineEnd(line));
}

std::vector<std::string> CManInTheMiddle::ClearCommands() {
    std::lock_guard guard(lock);
    return clear;
}

bool CManInTheMiddle::CredentialsSeen() {
    for (const std::string& entry : ClearCommands()) {
        // Entries look like "2: USER ada"; the text after the first ": " is tested for a USER or
        // PASS prefix.
        const std::string line = entry.substr(entry.find(": ") + 2);
        if (line.rfind("USER", 0) == 0 || line.rfind("PASS", 0) == 0) {
            return true;
        }
    }
    return false;
}

void CManInTheMiddle::Relay(int client, int index) {
    const Tamper tamper = plan ? plan(index) : Tamper{};
    const int server = ConnectToServer(serverPort);
    // An unreachable server ends this relay by closing the client at once.
    if (server < 0) {
        ::close(client);
        return;
    }
    bool encrypted = false;
    bool authSent = false;
    bool faultPlayed = false;
    std::string fromClient;
    std::string fromServer;
    // Any readable event resets the idle clock; only 30 s without one on either side ends the
    // relay.
    auto idleSince = std::chrono::steady_clock::now();
    char buffer[16384];
    while (!stopping) {
        pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(entries, 2, TickMs) <= 0) {
            if (std::chrono::steady_clock::now() - idleSince >
                std::chrono::milliseconds(IdleLimitMs)) {
                break;
            }
            continue;
        }
        idleSince = std::chrono::steady_clock::now();
        bool closed = false;
        if (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = true;
            } else if (encrypted) {
                closed = !SendAll(server, std::string(buffer, static_cast<std::size_t>(n)));
            } else {
                fromClient.append(buffer, static_cast<std::size_t>(n));
                // A line without its LF yet stays in fromClient until the rest arrives.
                for (std::string line = TakeLine(fromClient); !line.empty() && !closed;
                     line = TakeLine(fromClient)) {
                    Record(index, line);
                    // The fault fires once per relay, on the first client line that begins with
                    // faultAt.
                    if (!faultPlayed && tamper.fault != Tamper::Fault::None &&
                        line.rfind(tamper.faultAt, 0) == 0) {
                        faultPlayed = true;
                        ++faultsPlayed;
                        switch (tamper.fault) {
                        case Tamper::Fault::Drop:
                            // Drop passes the command on, waits 30 ms, then closes both sides, so
                            // the server has it but the client never gets a reply.
                            SendAll(server, line);
                            ::usleep(30000);
                            closed = true;
                            break;
                        case Tamper::Fault::Close421:
                            // The client gets 421 and the command never reaches the server.
                            SendAll(client, "421 Service not available, closing control "
                                            "connection.\r\n");
                            closed = true;
                            break;
                        case Tamper::Fault::DeadPassivePort: {
                            const unsigned port = DeadPort();
                            // The passive command is answered here with a port nothing listens on:
                            // EPSV gets the 229 form, others the 227 form, e.g. port 40000 as
                            // 156,64.
                            closed =
                                !SendAll(client, line.rfind("EPSV", 0) == 0
                                                     ? "229 Entering Extended Passive Mode (|||" +
                                                           std::to_string(port) + "|)\r\n"
                                                     : "227 Entering Passive Mode (127,0,0,1," +
                                                           std::to_string(port / 256) + "," +
                                                           std::to_string(port % 256) + ")\r\n");
                            break;
                        }
                        case Tamper::Fault::None:
                            break;
                        }
                        continue;
                    }
                    // With refuseAuth the client is told AUTH is not understood and the server
                    // never sees it.
                    if (line.rfind("AUTH", 0) == 0 && tamper.refuseAuth) {
                        closed = !SendAll(client, "500 Command not understood.\r\n");
                        continue;
                    }
                    // authSent reflects only the last line forwarded, so the next server reply is
                    // examined as the answer to AUTH only when that line was AUTH.
                    authSent = line.rfind("AUTH", 0) == 0;
                    closed = !SendAll(server, line);
                }
            }
        }
        if (!closed && (entries[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = true;
            } else if (!authSent) {
                closed = !SendAll(client, std::string(buffer, static_cast<std::size_t>(n)));
            } else {
                fromServer.append(buffer, static_cast<std::size_t>(n));
                // Only the first full reply line decides; any bytes after it go out with it in the
                // same send.
                const std::string reply = TakeLine(fromServer);
                if (!reply.empty()) {
                    authSent = false;
                    if (reply.rfind("234", 0) == 0 || reply.rfind("334", 0) == 0) {
                        // From here on the two talk TLS; the injected text
                        // goes out with the reply, as one read of the client's.
                        encrypted = true;
                        closed = !SendAll(client, reply + tamper.afterAuthReply + fromServer);
                        fromServer.clear();
                    } else {
                        // Any other reply to AUTH keeps the relay in clear mode, reading and
                        // recording lines.
                        closed = !SendAll(client, reply + fromServer);
                        fromServer.clear();
                    }
                }
            }
        }
        if (closed) {
            break;
        }
    }
    ::close(client);
    ::close(server);
}

} // namespace testsupport
