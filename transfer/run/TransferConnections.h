#pragma once
// How many connections a transfer job runs its files on at once: a setting
// of the program ("Transfer Connections" in its settings key).

namespace platform {
class CSettingsStore;
}

inline constexpr int DefaultTransferConnections = 4;
inline constexpr int MinTransferConnections = 1;
inline constexpr int MaxTransferConnections = 10;

// The stored count, brought into 1-10; the default when none is stored.
int StoredTransferConnections(platform::CSettingsStore& store);
// False when the store cannot be written.
bool StoreTransferConnections(platform::CSettingsStore& store, int count);

// How often a transfer job logs on again after its connection was lost
// ("Reconnect Tries" in the settings key): 0 never.
inline constexpr int DefaultReconnectTries = 5;
inline constexpr int MaxReconnectTries = 10;
int StoredReconnectTries(platform::CSettingsStore& store);
bool StoreReconnectTries(platform::CSettingsStore& store, int tries);

// How many background jobs run at once ("Background Jobs" in the settings
// key): 1-10, 2 when none is stored.
inline constexpr int DefaultBackgroundJobs = 2;
int StoredBackgroundJobs(platform::CSettingsStore& store);
bool StoreBackgroundJobs(platform::CSettingsStore& store, int jobs);
