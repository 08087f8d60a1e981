/*
 * Plays a scripted FTP exchange against one client on a loopback listener. The builder calls only
 * append Steps, Start runs Play on a worker thread, and Finish joins it. Play accepts a single
 * connection, walks the steps in order, then records whatever the client still sends. ReadLine
 * appends every line to received, and Fail appends to failures; both are guarded by lock because
 * the test thread reads them while the worker writes. The script must be complete before Start,
 * since Play reads steps without the lock.
 */
#include "tests/support/ScriptedPeer.h"
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

constexpr int AcceptTimeoutMs = 10000;
constexpr int LineTimeoutMs = 10000;
constexpr int DrainTimeoutMs = 5000;

} // namespace

CScriptedPeer::CScriptedPeer() {
    listenFd = ListenOnLoopback(port);
}

CScriptedPeer::~CScriptedPeer() {
    // The shutdown comes before the join and the close after it, so the listening descriptor a
    // running Play may still poll or accept on stays open until the worker has ended.
    if (listenFd >= 0) {
        ::shutdown(listenFd, SHUT_RDWR);
    }
    if (worker.joinable()) {
        worker.join();
    }
    if (listenFd >= 0) {
        ::close(listenFd);
    }
}

CScriptedPeer& CScriptedPeer::Send(std::string bytes) {
    // Fields are kind, text, milliseconds and action, in that order; nothing reaches the socket
    // until Play comes to the step.
    steps.push_back({Step::Kind::Send, std::move(bytes), 0, {}});
    return *this;
}

CScriptedPeer& CScriptedPeer::Expect(std::string commandLine) {
    steps.push_back({Step::Kind::Expect, std::move(commandLine), 0, {}});
    return *this;
}

CScriptedPeer& CScriptedPeer::ExpectAny() {
    steps.push_back({Step::Kind::ExpectAny, {}, 0, {}});
    return *this;
}

CScriptedPeer& CScriptedPeer::Pause(int milliseconds) {
    steps.push_back({Step::Kind::Pause, {}, milliseconds, {}});
    return *this;
}

CScriptedPeer& CScriptedPeer::Close() {
    steps.push_back({Step::Kind::Close, {}, 0, {}});
    return *this;
}

CScriptedPeer& CScriptedPeer::Trickle(std::string bytes, int millisecondsEach) {
    // Built on Run, so it happens in script order on the peer thread. MSG_NOSIGNAL turns a write
    // to a closed client into a failed send, which ends the loop, instead of a SIGPIPE.
    return Run([bytes = std::move(bytes), millisecondsEach](int fd) {
        for (char c : bytes) {
            if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(millisecondsEach));
        }
    });
}

CScriptedPeer& CScriptedPeer::Run(std::function<void(int)> action) {
    steps.push_back({Step::Kind::Run, {}, 0, std::move(action)});
    return *this;
}

// Call once, after the whole script is built: assigning to a joinable std::thread calls
// std::terminate.
void CScriptedPeer::Start() {
    worker = std::thread([this] { Play(); });
}

void CScriptedPeer::Finish() {
    if (worker.joinable()) {
        worker.join();
    }
}

std::vector<std::string> CScriptedPeer::Received() {
    std::lock_guard guard(lock);
    return received;
}

std::string CScriptedPeer::Failures() {
    std::lock_guard guard(lock);
    return failures;
}

void CScriptedPeer::Fail(const std::string& what) {
    std::lock_guard guard(lock);
    failures += what + "\n";
}

void CScriptedPeer::ForgetLastLine() {
    std::lock_guard guard(lock);
    if (!received.empty()) {
        received.pop_back();
    }
}

// The deadline covers the whole call, not each recv: a line trickled at one byte per second fails
// after about ten bytes without CR LF. Bytes after the first CR LF stay in readBuffer for the next
// call, so two commands arriving in one segment are read as two lines. Returns false on time-out,
// poll error, peer close or recv error.
bool CScriptedPeer::ReadLine(int fd, std::string& line, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t end = readBuffer.find("\r\n");
        if (end != std::string::npos) {
            line = readBuffer.substr(0, end);
            readBuffer.erase(0, end + 2);
            std::lock_guard guard(lock);
            received.push_back(line);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return false;
        }
        readBuffer.append(chunk, static_cast<std::size_t>(got));
    }
}

void CScriptedPeer::Play() {
    pollfd waiting{listenFd, POLLIN, 0};
    if (::poll(&waiting, 1, AcceptTimeoutMs) <= 0) {
        Fail("no client connected");
        return;
    }
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        Fail("accept failed");
        return;
    }
    bool open = true;
    // open goes false on Close or when an expected line never came; the remaining steps are then
    // skipped, so a lost client is reported once rather than once per step.
    for (const Step& step : steps) {
        if (!open) {
            break;
        }
        std::string line;
        switch (step.kind) {
        case Step::Kind::Send:
            if (::send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(step.text.size())) {
                Fail("send failed: " + step.text);
            }
            break;
        case Step::Kind::Expect: {
            bool got = ReadLine(fd, line, LineTimeoutMs);
            // Like the older servers these scripts stand for, the peer does
            // not know EPSV unless a step expects it.
            while (got && line == "EPSV" && step.text != "EPSV") {
                // The refused EPSV is taken back out of received, so Received() checks need not
                // mention it. The client's next line is then matched against the same step.
                ForgetLastLine();
                const char refusal[] = "500 Unknown command.\r\n";
                ::send(fd, refusal, sizeof refusal - 1, MSG_NOSIGNAL);
                got = ReadLine(fd, line, LineTimeoutMs);
            }
            if (!got) {
                Fail("expected '" + step.text + "', got nothing");
                open = false;
            } else if (line != step.text) {
                Fail("expected '" + step.text + "', got '" + line + "'");
            }
            break;
        }
        case Step::Kind::ExpectAny:
            if (!ReadLine(fd, line, LineTimeoutMs)) {
                Fail("expected a line, got nothing");
                open = false;
            }
            break;
        case Step::Kind::Pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
            break;
        case Step::Kind::Close:
            ::close(fd);
            fd = -1;
            open = false;
            break;
        case Step::Kind::Run:
            step.action(fd);
            break;
        }
    }
    // Also reached after an Expect that got nothing, since only a Close step sets fd to -1.
    if (fd >= 0) {
        // Record what else the client sends until it closes; a QUIT is
        // answered so clients end as they would with a real server.
        std::string line;
        // Each line gets the full DrainTimeoutMs afresh, and lines read here go into received as
        // well.
        while (ReadLine(fd, line, DrainTimeoutMs)) {
            if (line == "QUIT") {
                ::send(fd, "221 Goodbye.\r\n", 14, MSG_NOSIGNAL);
                break;
            }
        }
        ::close(fd);
    }
}

} // namespace testsupport
