/*
 * Reads and writes three program settings as DWORD values under SettingsKeyPath. Each value is
 * forced into its allowed range both when stored and when read, and a missing value gives its
 * default.
 */
#include "transfer/run/TransferConnections.h"

#include <algorithm>

#include "connection/Utilities.h"
#include "platform/SettingsStore.h"

namespace {
const wchar_t* const ValueName = L"Transfer Connections";
const wchar_t* const TriesName = L"Reconnect Tries";
const wchar_t* const JobsName = L"Background Jobs";
} // namespace

int StoredTransferConnections(platform::CSettingsStore& store) {
    const std::optional<std::uint32_t> stored = store.QueryDword(SettingsKeyPath, ValueName);
    if (!stored) {
        return DefaultTransferConnections;
    }
    // Clamped as unsigned before the cast, so a huge stored value cannot turn negative: 0 reads as
    // 1 and 25 reads as 10.
    return static_cast<int>(
        std::clamp<std::uint32_t>(*stored, MinTransferConnections, MaxTransferConnections));
}

bool StoreTransferConnections(platform::CSettingsStore& store, int count) {
    return store.SetDword(SettingsKeyPath, ValueName,
                          static_cast<std::uint32_t>(
                              std::clamp(count, MinTransferConnections, MaxTransferConnections)));
}

int StoredReconnectTries(platform::CSettingsStore& store) {
    const std::optional<std::uint32_t> stored = store.QueryDword(SettingsKeyPath, TriesName);
    if (!stored) {
        return DefaultReconnectTries;
    }
    // Only an upper bound is needed, since an unsigned value is never below 0; 0 (never reconnect)
    // passes and 40 reads as 10.
    return static_cast<int>(std::min<std::uint32_t>(*stored, MaxReconnectTries));
}

bool StoreReconnectTries(platform::CSettingsStore& store, int tries) {
    return store.SetDword(SettingsKeyPath, TriesName,
                          static_cast<std::uint32_t>(std::clamp(tries, 0, MaxReconnectTries)));
}

int StoredBackgroundJobs(platform::CSettingsStore& store) {
    const std::optional<std::uint32_t> stored = store.QueryDword(SettingsKeyPath, JobsName);
    // Stored 0 reads as 1 and stored 12 reads as 10.
    return stored ? static_cast<int>(std::clamp<std::uint32_t>(*stored, 1, 10))
                  : DefaultBackgroundJobs;
}

bool StoreBackgroundJobs(platform::CSettingsStore& store, int jobs) {
    return store.SetDword(SettingsKeyPath, JobsName,
                          static_cast<std::uint32_t>(std::clamp(jobs, 1, 10)));
}
