// Runs one upload or download job through the transfer dialog core, as the
// program does, and reports the bytes moved, the time and the peak RSS:
//   jobs_bench --host H --port P --user U --password W --mode upload|download
//              --target DIR [--block BYTES] [--direct-uploads]
//              [--tls explicit|implicit|if-available|none] [--allow-plain] [--trust-fingerprint
//              HEX]
//              [--connections N] [--cancel-after-mib N] [--plan-only] ITEM...
// Upload items are local paths; download items are remote paths. Uploads go
// to a temporary name and are renamed over their targets, as the program
// does, unless --direct-uploads asks for plain STOR. --cancel-after-mib
// presses Cancel once N MiB have moved and reports what still moved after
// it and how long the job took to end. --plan-only (downloads) lists the
// trees and plans the job as the program does, without moving a byte, and
// reports the files planned, the time and the memory the plan took.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "bench/TlsOptions.h"
#include "connection/ServerConnection.h"
#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "tests/support/HeadlessTransferWindow.h"
#include "transfer/TransferJob.h"
#include "transfer/plan/JobPlan.h"
#include "transfer/plan/LocalDirectory.h"
#include "transfer/run/RunFiles.h"

namespace {

// A progress dialog nobody sees, for planning a job alone.
class CPlanOnlyDialog final : public ITransferDialog {
public:
    void PostCurrentPath(std::wstring) override {}
    void PostPosition(std::uint64_t) override {}
    void SetProgressRange(std::uint64_t) override {}
    void PostClose(int) override {}
    int AskReplace(bool, const std::wstring&, const std::wstring&, const std::wstring&,
                   bool) override {
        return platform::IdOk;
    }
    bool IsCancelRequested() override { return false; }
};

// This process's resident memory, in KiB: now (VmRSS) or at its peak
// (VmHWM, which unlike the rusage figure starts afresh at exec).
long ResidentKib(const char* which = "VmRSS") {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, which, std::strlen(which)) == 0 &&
            std::sscanf(line + std::strlen(which), ": %ld kB", &kib) == 1) {
            break;
        }
    }
    if (status) {
        std::fclose(status);
    }
    return kib;
}

std::wstring Wide(const std::string& text) {
    return platform::FromUtf8(text);
}

std::wstring Parent(const std::wstring& path) {
    std::size_t slash = path.find_last_of(L'/');
    return slash == 0 || slash == std::wstring::npos ? L"/" : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1", user, password, mode, target;
    int port = 21;
    int block = DefaultTransferBlockSize;
    bool directUploads = false;
    int connections = 0; // the program's setting
    long cancelAfterMib = 0;
    bool planOnly = false;
    TlsOptions tls;
    std::vector<std::string> items;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (const int taken = ReadTlsOption(a, next, tls); taken != 0) {
            if (taken < 0) {
                return 2;
            }
        } else if (a == "--host") {
            host = next();
        } else if (a == "--port") {
            port = std::stoi(next());
        } else if (a == "--user") {
            user = next();
        } else if (a == "--password") {
            password = next();
        } else if (a == "--mode") {
            mode = next();
        } else if (a == "--target") {
            target = next();
        } else if (a == "--block") {
            block = std::stoi(next());
        } else if (a == "--connections") {
            connections = std::stoi(next());
        } else if (a == "--cancel-after-mib") {
            cancelAfterMib = std::stol(next());
        } else if (a == "--plan-only") {
            planOnly = true;
        } else if (a == "--direct-uploads") {
            directUploads = true;
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        } else {
            items.push_back(a);
        }
    }
    if ((mode != "upload" && mode != "download") || target.empty() || items.empty()) {
        std::fprintf(
            stderr,
            "usage: jobs_bench --host H --port P --user U --password W "
            "--mode upload|download --target DIR [--block BYTES] "
            "[--direct-uploads] [--tls explicit|implicit|if-available|none] [--allow-plain] "
            "[--trust-fingerprint HEX] [--connections N] ITEM...\n");
        return 2;
    }
    const std::filesystem::path storePath = std::filesystem::temp_directory_path() /
                                            ("jobs-bench-" + std::to_string(::getpid()) + ".reg");
    platform::CSettingsStore store(storePath);
    CServerConnection connection(store);
    Site site;
    site.host = Wide(host);
    site.port = port;
    site.userName = Wide(user);
    site.password = Wide(password);
    site.timeoutSeconds = 30;
    site.encryption = tls.encryption;
    InstallCertificateJudge(tls);
    connection.SetDowngradeQuestion(
        [question = CommandLineDowngrade(tls), &connection](nsFTP::Downgrade what, const Site&) {
            return question(what, connection.ServerText());
        });
    if (!connection.ConnectToSite(site)) {
        return 1;
    }
    // How the connection is protected, for the runner to match curl's cipher.
    const std::wstring security = connection.Client().SecurityText();
    if (directUploads) {
        connection.UseDirectUploads();
    }
    auto list = std::make_unique<TransferList>(&connection);
    for (const std::string& item : items) {
        const std::wstring path = Wide(item);
        if (mode == "upload") {
            LocalEntry entry;
            if (!ReadLocalEntry(path, entry)) {
                std::fprintf(stderr, "cannot read %s\n", item.c_str());
                return 1;
            }
            list->AddItem(entry.size, entry.isDirectory ? LocalDirectoryAttribute : 0, entry.name,
                          path, entry.modified);
            continue;
        }
        const auto entries = connection.ListFolder(Parent(path));
        const std::wstring name = path.substr(path.find_last_of(L'/') + 1);
        for (const ListingEntry& entry : entries.value_or(std::vector<ListingEntry>{})) {
            if (entry.name == name) {
                list->AddItem(entry.size, entry.isDirectory, entry.name, path, entry.modified);
            }
        }
    }
    if (planOnly) {
        CPlanOnlyDialog dialog;
        const long before = ResidentKib();
        const auto start = std::chrono::steady_clock::now();
        TransferJob job{connection, std::move(list), Wide(target), ModeDownload, dialog};
        if (connections > 0) {
            job.connections = connections;
        }
        bool planned = false;
        {
            CJobLanes lanes(job);
            planned = PrepareJob(job);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peak = ResidentKib("VmHWM");
        if (!planned) {
            std::fprintf(stderr, "the job could not be planned\n");
            return 1;
        }
        std::printf("planned_files %d planned_items %d plan_seconds %.3f plan_bytes %lld "
                    "rss_before_kib %ld peak_rss_kib %ld\n",
                    job.list->fileCount, job.list->itemCount, seconds,
                    static_cast<long long>(job.list->PlanBytes()), before, peak);
        connection.Quit();
        std::filesystem::remove(storePath);
        std::filesystem::remove(storePath.string() + ".lock");
        return 0;
    }
    testsupport::CHeadlessTransferWindow window;
    std::uint64_t atCancel = 0;
    std::chrono::steady_clock::time_point pressed;
    // When the plan was done and the files began (the progress range is set
    // then): what comes after is the files' own cost.
    std::optional<std::chrono::steady_clock::time_point> planned;
    window.pressCancelWhen = [&](testsupport::CHeadlessTransferWindow& w) {
        if (!planned && w.barRange > 0) {
            planned = std::chrono::steady_clock::now();
        }
        return false;
    };
    if (cancelAfterMib > 0) {
        window.pressCancelWhen = [&](testsupport::CHeadlessTransferWindow& w) {
            if (w.barPosition < static_cast<std::uint64_t>(cancelAfterMib) * 1024 * 1024) {
                return false;
            }
            if (atCancel == 0) {
                atCancel = w.barPosition;
                pressed = std::chrono::steady_clock::now();
            }
            return true;
        };
    }
    auto start = std::chrono::steady_clock::now();
    int result;
    {
        CTransferDialogCore core(connection, std::move(list), Wide(target),
                                 mode == "upload" ? ModeUpload : ModeDownload, window);
        core.SetBlockSize(block);
        if (connections > 0) {
            core.SetConnections(connections);
        }
        result = window.Run(core, 3600 * 1000);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cancelMs =
        atCancel == 0
            ? 0
            : std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed)
                  .count();
    connection.Quit();
    std::filesystem::remove(storePath);
    std::filesystem::remove(storePath.string() + ".lock");
    if (cancelAfterMib > 0) {
        if (result != platform::IdCancel || atCancel == 0) {
            std::fprintf(stderr, "the job was not cancelled\n");
            return 1;
        }
        std::printf("bytes_after_cancel %llu cancel_ms %.1f\n",
                    static_cast<unsigned long long>(window.barPosition - atCancel), cancelMs);
        return 0;
    }
    if (result != platform::IdOk || window.barPosition != window.barRange) {
        std::fprintf(stderr, "the job did not finish (%llu of %llu bytes)\n",
                     static_cast<unsigned long long>(window.barPosition),
                     static_cast<unsigned long long>(window.barRange));
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double planSeconds =
        planned ? std::chrono::duration<double>(*planned - start).count() : 0.0;
    std::printf("bytes %llu seconds %.6f peak_rss_kib %ld planned_after_seconds %.6f\n",
                static_cast<unsigned long long>(window.barPosition), seconds, usage.ru_maxrss,
                planSeconds);
    if (!security.empty()) {
        std::printf("security %s\n", platform::ToUtf8(security).c_str());
    }
    return 0;
}
