// The queue pane with a queue of many waiting files: the memory each item
// takes, and the time of one update pass of the pane (the items read
// afresh and the rows on show painted), at the top, the middle and the
// end of the list. Goals: under 300 bytes an item, under 16 ms a pass.
// Needs an X display (scripts/bench queue runs it under Xvfb):
//   queue_bench [--items N] [--rounds R]

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/listctrl.h>

#include "platform/SettingsStore.h"
#include "transfer/queue/TransferQueue.h"
#include "transfer/ui/QueuePage.h"
#include "transfer/ui/QueuePane.h"

namespace {

using Clock = std::chrono::steady_clock;

long RssKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

void Settle() {
    for (int i = 0; i < 20; ++i) {
        wxTheApp->Yield(true);
    }
}

// A port that takes connections and never answers: the queue's jobs wait
// for its greeting, so their files stay waiting while the pane is timed.
class CSilentPort {
public:
    CSilentPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 16);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~CSilentPort() { ::close(fd); }
    int port = 0;

private:
    int fd = -1;
};

} // namespace

int main(int argc, char** argv) {
    int items = 100000;
    int rounds = 20;
    for (int i = 1; i < argc; i += 2) {
        const bool known =
            std::strcmp(argv[i], "--items") == 0 || std::strcmp(argv[i], "--rounds") == 0;
        if (!known || i + 1 >= argc) {
            std::fprintf(stderr, "usage: queue_bench [--items N] [--rounds R]\n");
            return 2;
        }
        (std::strcmp(argv[i], "--items") == 0 ? items : rounds) = std::stoi(argv[i + 1]);
    }
    wxApp::SetInstance(new wxApp);
    int toolkitArgc = 1; // the options above are ours, not the toolkit's
    if (!wxEntryStart(toolkitArgc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "queue_bench needs an X display\n");
        return 1;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("queue-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    platform::CSettingsStore store(dir / "settings.reg");
    CSilentPort silent;
    auto queue = std::make_unique<CTransferQueue>(store, nullptr);
    queue->SetMaxRunning(1);

    QueueRequest request;
    request.site.label = L"bench";
    request.site.host = L"127.0.0.1";
    request.site.port = silent.port;
    request.site.userName = L"u";
    request.site.password = L"p";
    request.site.encryption = nsFTP::Encryption::Plain;
    request.mode = ModeDownload;
    request.targetFolder = (dir / "in").wstring();
    // The first job holds the one running place; the large one waits.
    QueueRequest first = request;
    first.entries.push_back({10, false, false, L"/pub/first.bin", L"first.bin", {}});
    queue->Add(std::move(first));
    for (long i = 0; i < items; ++i) {
        const std::wstring name =
            L"folder-" + std::to_wstring(i / 1000) + L"/file-" + std::to_wstring(i) + L".bin";
        request.entries.push_back({i * 37, false, false, L"/pub/data/" + name, name, {}});
    }
    const long before = RssKib();
    queue->Add(std::move(request));
    const long after = RssKib();

    auto* frame =
        new wxFrame(nullptr, wxID_ANY, wxT("queue bench"), wxDefaultPosition, wxSize(1000, 400));
    auto* pane = new CQueuePane(frame, *queue);
    frame->Show();
    Settle();
    pane->SetSelection(CQueuePane::QueuePage);
    pane->Reload();
    Settle();
    wxListCtrl* list = pane->Queue()->List();
    double worst = 0;
    double total = 0;
    for (int round = 0; round < rounds; ++round) {
        // Top, middle and end of the list in turn.
        const long row = (round % 3) * (list->GetItemCount() - 1) / 2;
        list->EnsureVisible(row);
        Settle();
        const auto start = Clock::now();
        pane->Reload();
        list->Update();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        worst = std::max(worst, ms);
        total += ms;
    }
    // When items come or go the rows are taken afresh: one pass over them.
    double retake = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        auto guard = queue->Lock();
        const std::size_t taken = queue->Rows(false).size() + queue->Rows(true).size();
        retake += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (taken == 0) {
            std::printf("no rows\n");
        }
    }
    std::printf("queue_items %ld\n", static_cast<long>(pane->Queue()->RowCount()));
    std::printf("queue_rows_retaken_ms_mean %.2f (both pages, when items come or go)\n",
                retake / rounds);
    std::printf("queue_bytes_per_item %.0f (goal: under 300)\n",
                static_cast<double>(after - before) * 1024.0 / static_cast<double>(items));
    std::printf("queue_update_pass_ms_mean %.2f\n", total / rounds);
    std::printf("queue_update_pass_ms_worst %.2f (goal: under 16)\n", worst);
    queue->SetListener({});
    frame->Destroy();
    Settle();
    queue->StopAll();
    queue.reset();
    std::filesystem::remove_all(dir);
    wxEntryCleanup();
    return 0;
}
