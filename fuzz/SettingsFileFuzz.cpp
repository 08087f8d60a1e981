// The settings file: whatever parses must come back the same after a save.

#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/SettingsFile.h"

namespace {

bool Same(const std::vector<platform::SettingsKey>& a,
          const std::vector<platform::SettingsKey>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].path != b[k].path || a[k].values.size() != b[k].values.size()) {
            return false;
        }
        for (std::size_t v = 0; v < a[k].values.size(); ++v) {
            const auto& x = a[k].values[v];
            const auto& y = b[k].values[v];
            if (x.name != y.name || x.type != y.type || x.data != y.data) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<platform::SettingsKey> keys;
    std::string error;
    if (!platform::ParseSettingsFile(text, keys, error)) {
        return 0;
    }
    std::vector<platform::SettingsKey> again;
    if (!platform::ParseSettingsFile(platform::FormatSettingsFile(keys), again, error) ||
        !Same(keys, again)) {
        std::abort();
    }
    return 0;
}
