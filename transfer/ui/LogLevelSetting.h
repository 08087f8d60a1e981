#pragma once
// The server log's level as stored in the settings ("Log Level": 0 off,
// 1 commands and replies, 2 with listings).

#include "Common/ServerLog.h"

namespace platform {
class CSettingsStore;
}

nsFTP::LogLevel StoredLogLevel(platform::CSettingsStore& store);
bool StoreLogLevel(platform::CSettingsStore& store, nsFTP::LogLevel level);
