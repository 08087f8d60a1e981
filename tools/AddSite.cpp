// Adds a saved site to the user's store unless one with that label exists:
//   pellix-add-site LABEL HOST PORT USER PASSWORD
// Used by scripts/run to offer the demo server.

#include <cstdio>
#include <string>

#include "platform/Keyring.h"
#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "sites/SiteList.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: pellix-add-site LABEL HOST PORT USER PASSWORD\n");
        return 2;
    }
    const platform::CSettingsStore::Location location = platform::CSettingsStore::FindLocation();
    if (!location.problem.empty()) {
        std::fprintf(stderr, "pellix-add-site: %ls\n", location.problem.c_str());
        return 1;
    }
    platform::CSettingsStore store(location.file);
    // The password goes into the desktop's keyring when one answers.
    platform::CKeyring keyring;
    platform::SetKeyring(&keyring);
    SiteList sites(store);
    sites.LoadSites();
    const std::wstring label = platform::FromUtf8(argv[1]);
    if (sites.FindSite(label)) {
        return 0;
    }
    Site site;
    site.label = label;
    site.host = platform::FromUtf8(argv[2]);
    site.port = std::stoi(argv[3]);
    site.userName = platform::FromUtf8(argv[4]);
    site.password = platform::FromUtf8(argv[5]);
    // The demo server has no TLS: a plain site, so the demo asks nothing.
    site.encryption = nsFTP::Encryption::Plain;
    return sites.AddSite(site) >= 0 ? 0 : 1;
}
