/*
 * Reads and writes the server log level as a DWORD named "Log Level" under SettingsKeyPath.
 */
#include "transfer/ui/LogLevelSetting.h"

#include "connection/Utilities.h"
#include "platform/SettingsStore.h"

namespace {
const wchar_t* const ValueName = L"Log Level";
} // namespace

nsFTP::LogLevel StoredLogLevel(platform::CSettingsStore& store) {
    const std::optional<std::uint32_t> stored = store.QueryDword(SettingsKeyPath, ValueName);
    // A missing value, or one above WithListings such as 7, gives CommandsAndReplies.
    if (!stored || *stored > static_cast<std::uint32_t>(nsFTP::LogLevel::WithListings)) {
        return nsFTP::LogLevel::CommandsAndReplies;
    }
    return static_cast<nsFTP::LogLevel>(*stored);
}

bool StoreLogLevel(platform::CSettingsStore& store, nsFTP::LogLevel level) {
    return store.SetDword(SettingsKeyPath, ValueName, static_cast<std::uint32_t>(level));
}
