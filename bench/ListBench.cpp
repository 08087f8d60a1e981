// Shows a listing of many entries in the browser view, side by side with a
// plain report list control filled row by row (every row's five texts put in
// up front), and prints the times, their ratio and the memory each one took.
// Needs an X display (scripts/bench list runs it under Xvfb):
//   list_bench [--rows N] [--rounds R]
// With a server, lists one of its folders through the program's connection
// and shows it in the view, and prints the times, the memory an entry
// takes and the peak memory of the process (scripts/bench listing):
//   list_bench --host H --port P --user U --password W --dir D

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/listctrl.h>

#include "browser/QuarnView.h"
#include "connection/QuarnDoc.h"
#include "connection/Utilities.h"
#include "platform/SettingsStore.h"
#include "sites/Site.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory now (VmRSS), or its peak so far (VmHWM), from /proc.
long RssKib(const char* field = "VmRSS:") {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Lets the window paint what it shows.
void Settle() {
    for (int i = 0; i < 20; ++i) {
        wxTheApp->Yield(true);
    }
}

std::vector<ListingEntry> Listing(long rows) {
    std::vector<ListingEntry> entries;
    entries.reserve(static_cast<std::size_t>(rows));
    for (long i = 0; i < rows; ++i) {
        ListingEntry e;
        e.isDirectory = i % 10 == 0;
        e.name = L"entry-" + std::to_wstring(i) + (e.isDirectory ? L"" : L".txt");
        e.size = i * 37;
        e.modified = platform::FILETIME{0xD0000000u + static_cast<std::uint32_t>(i), 0x01D9F000u};
        e.attributes = e.isDirectory ? L"drwxr-xr-x" : L"-rw-r--r--";
        e.owner = L"user";
        entries.push_back(std::move(e));
    }
    return entries;
}

// The view's own way: the listing cache (already filled) shown through
// ShowListing.
double ShowInView(CQuarnDoc& document, wxFrame& frame) {
    auto* view = new CQuarnView(&frame, document);
    frame.SendSizeEvent();
    Settle();
    const auto start = Clock::now();
    view->ShowListing();
    Settle();
    const double seconds = Seconds(start);
    view->Destroy();
    Settle();
    return seconds;
}

// A report list filled with every row's texts before it shows any.
double ShowFilled(wxFrame& frame, const std::vector<ListingEntry>& entries) {
    auto* list = new wxListCtrl(&frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    for (const wchar_t* heading : {L"Name", L"Time", L"Size", L"Attributes", L"Owner"}) {
        list->AppendColumn(heading);
    }
    frame.SendSizeEvent();
    Settle();
    const auto start = Clock::now();
    list->Freeze();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ListingEntry& e = entries[i];
        const long row = list->InsertItem(static_cast<long>(i), e.ListedName());
        list->SetItem(row, 1, FormatTimeText(TimeFromFileTime(e.modified)));
        list->SetItem(row, 2, FormatSizeText(e.size));
        list->SetItem(row, 3, e.attributes.str());
        list->SetItem(row, 4, e.owner.str());
        list->SetItemData(row, static_cast<long>(i));
    }
    list->Thaw();
    Settle();
    const double seconds = Seconds(start);
    list->Destroy();
    Settle();
    return seconds;
}

// Lists a server's folder into the view, as opening that folder does.
int ListFromServer(CQuarnDoc& document, wxFrame& frame, const std::wstring& host, int port,
                   const std::wstring& user, const std::wstring& password,
                   const std::wstring& dir) {
    Site site;
    site.host = host;
    site.port = port;
    site.userName = user;
    site.password = password;
    site.timeoutSeconds = 60;
    site.encryption = nsFTP::Encryption::Plain;
    if (!document.connection.ConnectToSite(site) ||
        !document.connection.ChangeWorkingDirectory(dir)) {
        std::fprintf(stderr, "cannot open %ls\n", dir.c_str());
        return 1;
    }
    auto* view = new CQuarnView(&frame, document);
    frame.SendSizeEvent();
    Settle();
    const long before = RssKib();
    const auto start = Clock::now();
    if (!document.connection.RefreshListing()) {
        std::fprintf(stderr, "the listing failed\n");
        return 1;
    }
    const double listed = Seconds(start);
    view->ShowListing();
    Settle();
    const double shown = Seconds(start);
    const long after = RssKib();
    const std::size_t entries = document.connection.listingCache.size();
    std::printf("listing_entries %zu\n", entries);
    std::printf("listed_seconds %.3f\n", listed);
    std::printf("listed_and_shown_seconds %.3f\n", shown);
    std::printf("bytes_per_entry %.0f\n", entries ? static_cast<double>(after - before) * 1024.0 /
                                                        static_cast<double>(entries)
                                                  : 0.0);
    std::printf("rss_before_listing_mib %.1f\n", static_cast<double>(before) / 1024.0);
    std::printf("peak_rss_mib %.1f\n", static_cast<double>(RssKib("VmHWM:")) / 1024.0);
    std::printf("peak_growth_mib %.1f\n", static_cast<double>(RssKib("VmHWM:") - before) / 1024.0);
    view->Destroy();
    Settle();
    document.connection.Quit();
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    long rows = 100000;
    int rounds = 3;
    std::wstring host, user, password, folder;
    int port = 21;
    auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rows") {
            rows = std::stol(argv[i + 1]);
        } else if (option == "--rounds") {
            rounds = std::max(1, std::stoi(argv[i + 1]));
        } else if (option == "--host") {
            host = wide(argv[i + 1]);
        } else if (option == "--port") {
            port = std::stoi(argv[i + 1]);
        } else if (option == "--user") {
            user = wide(argv[i + 1]);
        } else if (option == "--password") {
            password = wide(argv[i + 1]);
        } else if (option == "--dir") {
            folder = wide(argv[i + 1]);
        }
    }
    wxApp::SetInstance(new wxApp);
    int toolkitArgc = 1; // the options above are ours, not the toolkit's
    if (!wxEntryStart(toolkitArgc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "list_bench needs an X display\n");
        return 1;
    }
    {
        // A settings store of its own, removed at the end.
        std::string dir = (std::filesystem::temp_directory_path() / "list-bench-XXXXXX").string();
        if (!::mkdtemp(dir.data())) {
            std::fprintf(stderr, "cannot create a temp directory\n");
            return 1;
        }
        platform::CSettingsStore store(std::filesystem::path(dir) / "settings.reg");
        CQuarnDoc document(store);
        auto* frame =
            new wxFrame(nullptr, wxID_ANY, wxT("list_bench"), wxPoint(0, 0), wxSize(800, 600));
        frame->Show();
        Settle();
        if (!host.empty()) {
            const int result = ListFromServer(document, *frame, host, port, user, password, folder);
            frame->Destroy();
            Settle();
            std::filesystem::remove_all(dir);
            wxTheApp->OnExit();
            wxEntryCleanup();
            return result;
        }
        const std::vector<ListingEntry> entries = Listing(rows);
        document.connection.listingCache = entries;
        std::vector<double> ours, filled;
        long oursKib = 0, filledKib = 0;
        for (int round = 0; round < rounds; ++round) {
            long before = RssKib();
            ours.push_back(ShowInView(document, *frame));
            oursKib = std::max(oursKib, RssKib() - before);
            before = RssKib();
            filled.push_back(ShowFilled(*frame, entries));
            filledKib = std::max(filledKib, RssKib() - before);
        }
        const double a = Median(ours), b = Median(filled);
        std::printf("rows %ld rounds %d\n", rows, rounds);
        std::printf("view_show_seconds %.4f\n", a);
        std::printf("filled_report_seconds %.4f\n", b);
        std::printf("filled_over_view_ratio %.1f\n", a > 0 ? b / a : 0.0);
        std::printf("rss_growth_kib view %ld filled %ld\n", oursKib, filledKib);
        frame->Destroy();
        Settle();
        std::filesystem::remove_all(dir);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
