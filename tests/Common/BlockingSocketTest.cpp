/*
 * Tests CBlockingSocket on real loopback sockets: error texts, handle life, sending and receiving,
 * time-outs, activity messages, name lookup, signal interruption, abort signals and kernel-side
 * file transfer. ConnectedPair gives an accepted client and server. ActivityRecorder catches
 * posted activity messages. DroppingPeer gives an address whose handshakes never finish. Several
 * tests rely on timing and extra threads, and one installs a signal handler for its duration.
 */
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <fcntl.h>

#include "Common/BlockingSocket.h"
#include "platform/WindowTarget.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"

using namespace nsSocket;
using testsupport::CRecordingWindow;

namespace {

// Port 0 lets the system pick a free port, which is read back afterwards with GetLocalAddress or
// getsockname.
sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A connected pair: a listening CBlockingSocket accepts a connection made by
// another CBlockingSocket.
struct ConnectedPair {
    CBlockingSocket listener;
    CBlockingSocket client;
    CBlockingSocket server;

    // The listener must be listening before the client connects. The handshake then completes in
    // the backlog, so Accept on the same thread finds the connection without a second thread.
    ConnectedPair() {
        listener.CreateHandle(SOCK_STREAM);
        listener.Bind(Loopback(0));
        listener.Listen();
        CSocketAddress local;
        listener.GetLocalAddress(local);
        client.CreateHandle(SOCK_STREAM);
        client.Connect(local, 5);
        CSocketAddress peer;
        EXPECT_TRUE(listener.Accept(server, peer, 5));
    }
    // Closes all three quietly, also when an assertion in the constructor failed.
    ~ConnectedPair() {
        listener.CloseQuietly();
        client.CloseQuietly();
        server.CloseQuietly();
    }
};

struct ActivityRecorder {
    CRecordingWindow window;
    // Installs the recording window as the activity target for the object's lifetime. The
    // destructor clears it so later tests post nowhere.
    ActivityRecorder() { SetActivityWindow(&window); }
    ~ActivityRecorder() { SetActivityWindow(nullptr); }
    std::size_t Count() { return window.Messages().size(); }
};

} // namespace

// The expected text is the message, then the context and the system's error description joined by
// ": " (or whichever one exists), then a blank line and the code. Code 0 has no description, so
// the third row shows the context alone and the fourth shows nothing between message and code.
TEST(SocketException, DisplayTextNamesWhatFailedBetweenMessageAndCode) {
    struct Row {
        const wchar_t* message;
        int code;
        const wchar_t* context;
        const wchar_t* expected;
    } rows[] = {
        {L"Cannot establish a connection to the server.", ECONNREFUSED, L"127.0.0.1:2121",
         L"Cannot establish a connection to the server.\n127.0.0.1:2121: Connection "
         L"refused\n\nError code: 111"},
        {L"Cannot not create socket.", EMFILE, L"",
         L"Cannot not create socket.\nToo many open files\n\nError code: 24"},
        {L"x", 0, L"h:21", L"x\nh:21\n\nError code: 0"},
        {L"x", 0, L"", L"x\n\nError code: 0"},
    };
    for (const Row& row : rows) {
        CBlockingSocketException e(row.message, row.code);
        e.SetContext(row.context);
        EXPECT_EQ(e.GetErrorText(), row.expected);
        std::wstring text;
        EXPECT_TRUE(e.FormatErrorText(text));
        EXPECT_EQ(text, row.expected);
        // A copied exception must give the same text as the original.
        CBlockingSocketException copy(e);
        EXPECT_EQ(copy.GetErrorText(), row.expected);
    }
}

// Closing a socket that never had a handle is a no-op, not an error.
TEST(BlockingSocket, CloseWithoutHandleKeepsZero) {
    CBlockingSocket socket;
    EXPECT_EQ(socket.GetHandle(), NoSocket);
    socket.Close();
    EXPECT_EQ(socket.GetHandle(), NoSocket);
    socket.CloseQuietly();
    EXPECT_EQ(socket.GetHandle(), NoSocket);
}

// After Close, the same object can create a fresh handle.
TEST(BlockingSocket, ReusableAfterClose) {
    CBlockingSocket socket;
    EXPECT_GT(socket.CreateHandle(SOCK_STREAM), 0);
    socket.Close();
    EXPECT_EQ(socket.GetHandle(), NoSocket);
    EXPECT_GT(socket.CreateHandle(SOCK_STREAM), 0);
    socket.CloseQuietly();
    EXPECT_EQ(socket.GetHandle(), NoSocket);
}

TEST(BlockingSocket, SendAndReceiveOverLoopback) {
    ConnectedPair pair;
    EXPECT_EQ(pair.client.SendAll("hello", 5, 5), 5);
    char buffer[16] = {};
    EXPECT_EQ(pair.server.ReceiveTimed(buffer, sizeof buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // Pending data is false once the 5 bytes are drained. The second byte arrives asynchronously,
    // so the loop polls up to 100 times at 10 ms, about 1 s.
    EXPECT_FALSE(pair.server.HasPendingData());
    pair.client.SendAll("x", 1, 5);
    for (int i = 0; i < 100 && !pair.server.HasPendingData(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(pair.server.HasPendingData());
}

// An orderly close by the peer reads as 0, the end of the stream, not an exception.
TEST(BlockingSocket, ReceiveAfterPeerCloseReturnsZero) {
    ConnectedPair pair;
    pair.client.Close();
    char buffer[8];
    EXPECT_EQ(pair.server.ReceiveTimed(buffer, sizeof buffer, 5), 0);
}

// A 1 s wait with nothing sent throws. The handle is left open and unchanged, so the caller
// decides whether to close it.
TEST(BlockingSocket, ReceiveTimeoutThrowsAndLeavesHandleOpen) {
    ConnectedPair pair;
    char buffer[8];
    SocketHandle before = pair.server.GetHandle();
    try {
        pair.server.ReceiveTimed(buffer, sizeof buffer, 1);
        FAIL() << "no time-out";
    } catch (CBlockingSocketException& e) {
        EXPECT_EQ(e.Message(), L"Unable to receive data (receive timeout).");
        EXPECT_EQ(
            e.GetErrorText(),
            L"Unable to receive data (receive timeout).\nConnection timed out\n\nError code: " +
                std::to_wstring(ETIMEDOUT));
    }
    EXPECT_EQ(pair.server.GetHandle(), before);
}

// Counting: the pair's accept posts once and its connect posts nothing, giving 1. The empty
// SendAll makes 2, and "ab" plus the receive make 4. HasPendingData and ResolveHost add none. Each
// message carries zero parameters.
TEST(BlockingSocket, ActivityIsPostedBeforeSendReceiveAndAcceptOnly) {
    ActivityRecorder activity;
    ConnectedPair pair; // one Accept, one Connect
    EXPECT_EQ(activity.Count(), 1u);
    pair.client.SendAll("", 0, 5); // a zero-length SendAll still makes one send
    EXPECT_EQ(activity.Count(), 2u);
    pair.client.SendAll("ab", 2, 5);
    char buffer[4];
    pair.server.ReceiveTimed(buffer, sizeof buffer, 5);
    EXPECT_EQ(activity.Count(), 4u);
    pair.server.HasPendingData();
    pair.server.ResolveHost("127.0.0.1", 21, 5);
    EXPECT_EQ(activity.Count(), 4u);
    for (const auto& posted : activity.window.Messages()) {
        EXPECT_EQ(posted.message, SocketActivityMessage);
        EXPECT_EQ(posted.wParam, 0u);
        EXPECT_EQ(posted.lParam, 0);
    }
}

// Binding a probe to port 0 and closing it gives a port nobody listens on, so the connect is
// refused.
TEST(BlockingSocket, ConnectRefusedAndUnknownHostTexts) {
    CBlockingSocket probe;
    probe.CreateHandle(SOCK_STREAM);
    probe.Bind(Loopback(0));
    CSocketAddress unused;
    probe.GetLocalAddress(unused);
    probe.Close(); // the port is now closed

    CBlockingSocket socket;
    socket.CreateHandle(SOCK_STREAM);
    try {
        socket.Connect(unused, 5);
        FAIL() << "connected to a closed port";
    } catch (CBlockingSocketException& e) {
        EXPECT_EQ(
            e.GetErrorText(),
            L"Cannot establish a connection to the server.\nConnection refused\n\nError code: " +
                std::to_wstring(ECONNREFUSED));
    }
    socket.CloseQuietly();

    try {
        // The empty label between the two dots makes the name invalid. The message quotes the
        // host, and code and description come from the resolver.
        socket.ResolveHost("no..such.host", 21, 5);
        FAIL() << "resolved an impossible name";
    } catch (CBlockingSocketException& e) {
        EXPECT_EQ(e.Message(), L"The host 'no..such.host' could not be found. Please make sure "
                               L"you are connected to the Internet and verify that you have "
                               L"entered the server name correctly.");
        EXPECT_NE(e.ErrorCode(), 0);
        EXPECT_FALSE(e.Description().empty()) << "the resolver's own description";
    }
}

// Lookup needs no handle and leaves none. Every address carries the requested port, and only the
// two loopback forms may appear.
TEST(BlockingSocket, ResolveHostFillsFamilyPortAndAddress) {
    CBlockingSocket socket;
    const std::vector<CSocketAddress> addresses = socket.ResolveHost("localhost", 2121, 5);
    ASSERT_FALSE(addresses.empty());
    std::vector<std::wstring> texts;
    for (const CSocketAddress& address : addresses) {
        EXPECT_EQ(address.Port(), 2121);
        texts.push_back(AddressText(address));
    }
    // IPv4 and, where the system has it, IPv6.
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"127.0.0.1"), texts.end());
    for (const std::wstring& text : texts) {
        EXPECT_TRUE(text == L"127.0.0.1" || text == L"::1") << text;
    }
    EXPECT_EQ(socket.GetHandle(), NoSocket);
}

// With a 1 s limit and no client, Accept throws and the target stays without a handle.
TEST(BlockingSocket, AcceptTimesOutWhenNobodyConnects) {
    CBlockingSocket listener;
    listener.CreateHandle(SOCK_STREAM);
    listener.Bind(Loopback(0));
    listener.Listen();
    CBlockingSocket target;
    CSocketAddress peer;
    EXPECT_THROW(listener.Accept(target, peer, 1), CBlockingSocketException);
    EXPECT_EQ(target.GetHandle(), NoSocket);
    listener.Close();
}

namespace {
void IgnoreSignal(int) {}
} // namespace

// The handler is installed without SA_RESTART, so the blocked accept is interrupted. Accept then
// returns false instead of throwing, and the target holds InvalidSocket. The previous handler is
// restored at the end.
TEST(BlockingSocket, InterruptedAcceptReturnsFalse) {
    struct sigaction action {};
    action.sa_handler = IgnoreSignal; // no SA_RESTART: accept sees EINTR
    struct sigaction previous {};
    sigaction(SIGUSR1, &action, &previous);

    CBlockingSocket listener;
    listener.CreateHandle(SOCK_STREAM);
    listener.Bind(Loopback(0));
    listener.Listen();
    CBlockingSocket target;
    bool accepted = true;
    std::thread waiter([&] {
        CSocketAddress peer;
        accepted = listener.Accept(target, peer, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The 200 ms sleep gives the waiter time to block in Accept before the signal is sent to that
    // thread.
    pthread_kill(waiter.native_handle(), SIGUSR1);
    waiter.join();
    EXPECT_FALSE(accepted);
    EXPECT_EQ(target.GetHandle(), InvalidSocket);
    listener.Close();
    sigaction(SIGUSR1, &previous, nullptr);
}

// The empty text shows no box, so only the second call is recorded.
TEST(BlockingSocket, ShowErrorShowsNonEmptyTextsWithTheErrorIcon) {
    testsupport::CRecordingMessages messages;
    ShowError(L"");
    ShowError(L"Unable to send data.\n\nError code: 32");
    auto shown = messages.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"Unable to send data.\n\nError code: 32");
    EXPECT_EQ(shown[0].flags, 0x10u);
}

namespace {

// A listener whose accept queue is full: the system drops every further
// handshake, as a host behind a packet-dropping firewall does.
struct DroppingPeer {
    int listener = -1;
    std::vector<int> queued;
    sockaddr_in address{};

    // A backlog of 0 plus three non-blocking connects fill the accept queue, so later handshakes
    // get no reply. The raw calls bypass CBlockingSocket, so the socket under test is not what
    // builds the peer. The 100 ms sleep lets the queued handshakes settle.
    DroppingPeer() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address = Loopback(0);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        for (int i = 0; i < 3; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            queued.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~DroppingPeer() {
        for (int fd : queued) {
            ::close(fd);
        }
        ::close(listener);
    }
};

// Uses the steady clock, so changes to the wall clock cannot skew the measured times.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// With a 1 s limit the connect fails with ETIMEDOUT. The 10 s bound shows the socket's own limit
// ended the wait.
TEST(BlockingSocket, ConnectToAPeerThatDropsTheHandshakeTimesOut) {
    DroppingPeer peer;
    CBlockingSocket socket;
    socket.CreateHandle(SOCK_STREAM);
    const auto start = std::chrono::steady_clock::now();
    try {
        socket.Connect(peer.address, 1);
        FAIL() << "connected through a full accept queue";
    } catch (CBlockingSocketException& e) {
        EXPECT_EQ(e.Message(), L"Cannot establish a connection to the server.");
        EXPECT_EQ(e.ErrorCode(), ETIMEDOUT);
    }
    EXPECT_LT(SecondsSince(start), 10.0) << "bounded by the time-out, not by the system's retries";
    socket.CloseQuietly();
}

// Each wait is given 30 s, and another thread raises the abort signal after 200 ms. Every wait
// must throw AbortedText with ECANCELED within 5 s.
TEST(BlockingSocket, AnAbortCutsEveryWaitShort) {
    struct Row {
        const char* what;
        std::function<void(CBlockingSocket& socket)> wait;
    };
    DroppingPeer dropping;
    ConnectedPair pair;
    const Row rows[] = {
        {"connect",
         [&](CBlockingSocket& s) {
             s.CreateHandle(SOCK_STREAM);
             s.Connect(dropping.address, 30);
         }},
        {"receive",
         [&](CBlockingSocket& s) {
             // A dup'd descriptor lets the test socket close its handle without closing
             // pair.server.
             s.SetHandle(::dup(pair.server.GetHandle()));
             char buffer[8];
             s.ReceiveTimed(buffer, sizeof buffer, 30);
         }},
        {"accept",
         [&](CBlockingSocket& s) {
             // The accepted socket gets its own fresh signal, so only s's signal can cut this
             // wait.
             CBlockingSocket listener(std::make_shared<CAbortSignal>());
             s.CreateHandle(SOCK_STREAM);
             s.Bind(Loopback(0));
             s.Listen();
             CSocketAddress peer;
             s.Accept(listener, peer, 30);
         }},
    };
    for (const Row& row : rows) {
        auto signal = std::make_shared<CAbortSignal>();
        CBlockingSocket socket(signal);
        std::thread aborter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            signal->Raise();
        });
        const auto start = std::chrono::steady_clock::now();
        try {
            row.wait(socket);
            ADD_FAILURE() << row.what << ": not aborted";
        } catch (CBlockingSocketException& e) {
            EXPECT_EQ(e.Message(), AbortedText) << row.what;
            EXPECT_EQ(e.ErrorCode(), ECANCELED) << row.what;
        }
        aborter.join();
        EXPECT_LT(SecondsSince(start), 5.0) << row.what << ": the 30 s wait was not cut short";
        socket.CloseQuietly();
        // Raised, it refuses at once; reset, the socket works again.
        EXPECT_TRUE(signal->IsRaised());
        signal->Reset();
        EXPECT_FALSE(signal->IsRaised());
    }
    // New sockets made by an aborted one share its signal.
    auto signal = std::make_shared<CAbortSignal>();
    CBlockingSocket parent(signal);
    // Raising the parent's signal after NewInstance still makes the child's receive throw, because
    // the two share the signal.
    std::unique_ptr<IBlockingSocket> child = parent.NewInstance();
    signal->Raise();
    child->SetHandle(::dup(pair.server.GetHandle()));
    char buffer[8];
    EXPECT_THROW(child->ReceiveTimed(buffer, sizeof buffer, 30), CBlockingSocketException);
    child->CloseQuietly();
}

// Downloads spliced into a file and uploads sent from one by the kernel:
// every byte arrives, in order, whatever the file's mode; a peer that went
// away is an error, not the end of the program (no SIGPIPE).
TEST(ZeroCopy, FileDataMovesBothWaysWithoutLoss) {
    testsupport::CTempDir dir;
    // 3 MiB plus 777 bytes is not a whole number of 256 KiB blocks. The position-dependent pattern
    // makes a lost or reordered block change the content.
    std::string bytes(3 * 1024 * 1024 + 777, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    // Into a file opened for writing, and into one opened for appending
    // (which splice refuses: the pipe's bytes go by copy).
    for (int extraFlags : {0, O_APPEND}) {
        SCOPED_TRACE(extraFlags ? "append" : "write");
        ConnectedPair pair;
        std::thread sender([&] {
            pair.server.SendAll(bytes.data(), static_cast<int>(bytes.size()), 5);
            // Closing after sending lets ReceiveIntoFile reach its 0 return, which ends the loop.
            pair.server.Close();
        });
        const auto path = dir.Path() / (extraFlags ? "append.bin" : "write.bin");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | extraFlags, 0600);
        ASSERT_GE(fd, 0);
        std::size_t total = 0;
        // The round cap stops a stuck loop. A negative byte count means the socket did not splice,
        // and a nonzero fileError means the file write failed.
        for (int round = 0; round < 100000; ++round) {
            const FileMove move = pair.client.ReceiveIntoFile(fd, 256 * 1024, 5);
            ASSERT_GE(move.bytes, 0) << "TCP sockets splice";
            ASSERT_EQ(move.fileError, 0);
            if (move.bytes == 0) {
                break;
            }
            total += static_cast<std::size_t>(move.bytes);
        }
        ::close(fd);
        sender.join();
        EXPECT_EQ(total, bytes.size());
        EXPECT_TRUE(testsupport::ReadBytes(path) == bytes);
    }

    // From a file, from an offset.
    const auto source = dir.Path() / "source.bin";
    testsupport::WriteBytes(source, bytes);
    {
        ConnectedPair pair;
        const int fd = ::open(source.c_str(), O_RDONLY);
        std::string received;
        std::thread reader([&] {
            std::vector<char> block(65536);
            for (int round = 0; round < 100000; ++round) {
                const int got =
                    pair.server.ReceiveTimed(block.data(), static_cast<int>(block.size()), 5);
                if (got <= 0) {
                    break;
                }
                received.append(block.data(), static_cast<std::size_t>(got));
            }
        });
        // Starting at offset 1000 tests that the offset is honoured: the reader must get exactly
        // the bytes from 1000 on.
        std::int64_t offset = 1000;
        for (int round = 0; round < 1000 && offset < static_cast<std::int64_t>(bytes.size());
             ++round) {
            const int sent = pair.client.SendFromFile(fd, offset, 256 * 1024, 5);
            ASSERT_GT(sent, 0);
            offset += sent;
        }
        // Closing the client gives the reader its 0, so its loop ends and join returns.
        pair.client.Close();
        reader.join();
        ::close(fd);
        EXPECT_TRUE(received == bytes.substr(1000));
    }

    // A peer that closed: an exception, and the process lives on.
    {
        ConnectedPair pair;
        // Early sends may still land in the socket buffers, so up to 100 tries are made. One of
        // them must throw rather than let SIGPIPE end the process.
        pair.server.Close();
        const int fd = ::open(source.c_str(), O_RDONLY);
        bool failed = false;
        try {
            for (int round = 0; round < 100; ++round) {
                pair.client.SendFromFile(fd, 0, static_cast<int>(bytes.size()), 5);
            }
        } catch (CBlockingSocketException&) {
            failed = true;
        }
        ::close(fd);
        EXPECT_TRUE(failed);
    }
}
