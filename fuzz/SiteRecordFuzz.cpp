// The site record decoder: any stored bytes decode, and a decoded site
// encodes back to bytes that decode to the same site.

#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "sites/SiteRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Site site = DecodeSiteRecord(size == 0 ? nullptr : data, size);
    const std::vector<std::uint8_t> bytes = EncodeSiteRecord(site);
    if (bytes.size() != SiteRecordSize) {
        std::abort();
    }
    const Site again = DecodeSiteRecord(bytes.data(), bytes.size());
    if (again.label != site.label || again.host != site.host || again.port != site.port ||
        again.password != site.password || again.initialDirectory != site.initialDirectory ||
        again.groupId != site.groupId || again.reserved7 != site.reserved7) {
        std::abort();
    }
    // Numbers keep their exact bytes (texts may be cut at a character
    // boundary or mended where their UTF-16 is broken).
    for (std::size_t offset : {384u, 388u, 776u, 988u, 1184u, 1192u, 1196u, 1204u}) {
        for (std::size_t i = offset; i < offset + 4 && i < size; ++i) {
            if (bytes[i] != data[i]) {
                std::abort();
            }
        }
    }
    return 0;
}
