// A program that runs one download in a background queue kept in a queue
// database and waits to be killed: the test kills it in the middle of the
// file, as a crash or a power cut would end the program.
//
//   queue_child DB SETTINGS HOST PORT USER PASSWORD REMOTE-FILE SIZE LOCAL-FOLDER

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "transfer/queue/TransferQueue.h"

int main(int argc, char** argv) {
    if (argc != 10) {
        std::fprintf(stderr, "usage: queue_child DB SETTINGS HOST PORT USER PASSWORD REMOTE "
                             "SIZE LOCAL-FOLDER\n");
        return 2;
    }
    std::wstring error;
    auto db = CQueueStore::Open(argv[1], error);
    if (!db) {
        std::fprintf(stderr, "%s\n", platform::ToUtf8(error).c_str());
        return 1;
    }
    platform::CSettingsStore settings{std::filesystem::path(argv[2])};
    CTransferQueue queue(settings, std::move(db));
    queue.SetConnections(1, 0);
    QueueRequest request;
    request.site.label = L"test";
    request.site.host = platform::FromUtf8(argv[3]);
    request.site.port = std::stoi(argv[4]);
    request.site.userName = platform::FromUtf8(argv[5]);
    request.site.password = platform::FromUtf8(argv[6]);
    request.site.passwordKnown = true;
    request.site.encryption = nsFTP::Encryption::Plain;
    request.mode = ModeDownload;
    request.targetFolder = platform::FromUtf8(argv[9]);
    QueueEntry entry;
    const std::wstring remote = platform::FromUtf8(argv[7]);
    entry.source = remote;
    entry.target = remote.substr(remote.find_last_of(L'/') + 1);
    entry.size = std::stoll(argv[8]);
    request.entries.push_back(entry);
    queue.Add(std::move(request));
    std::puts("queued");
    std::fflush(stdout);
    // Runs until killed (at most a minute).
    for (int second = 0; second < 60 && queue.Busy(); ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
}
