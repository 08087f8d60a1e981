/*
 * Finds the directory for opened files and stores its setting. GetTempDirectory reads the "Tep"
 * setting's bytes into a zero-filled buffer and decodes them as UTF-16LE units up to the first
 * zero unit. It falls back to PrivateTempDirectory when the setting is missing, too large or
 * empty. EncodeTempDirSetting writes the same form that is read here. OpenWithShell runs the
 * callback itself when the desktop opener reports at once that it failed.
 */
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "connection/Utilities.h"
#include "platform/SettingsStore.h"
#include "platform/ShellOpen.h"
#include "platform/TextCodec.h"

namespace {

// The most bytes read. A larger stored value fails the read, and the private folder is used
// instead.
constexpr std::size_t TempSettingLimit = 8192;

} // namespace

std::wstring PrivateTempDirectory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    // Only an absolute XDG_CACHE_HOME counts. Otherwise HOME/.cache is used, and without an
    // absolute HOME the base is "//.cache".
    if (cache && *cache == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home == '/' ? home : "/") + "/.cache";
    }
    const std::string program = base + "/PellixFTP";
    const std::string opened = program + "/opened";
    ::mkdir(base.c_str(), 0700);
    ::mkdir(program.c_str(), 0700);
    ::mkdir(opened.c_str(), 0700);
    ::chmod(opened.c_str(), 0700);
    // mkdir errors are not checked here, and an existing folder is kept. chmod sets mode 0700 on
    // the last level even when it already existed.
    return platform::FromUtf8(opened) + L"/";
}

bool ReadTempDirSetting(std::uint8_t* buffer, std::size_t size) {
    platform::CSettingsStore& store = platform::Settings();
    if (!store.KeyExists(SettingsKeyPath)) {
        return false;
    }
    std::optional<platform::SettingsValue> value = store.QueryValue(SettingsKeyPath, L"Tep");
    if (!value || value->data.size() > size) {
        return false;
    }
    std::memcpy(buffer, value->data.data(), value->data.size());
    return true;
}

bool WriteTempDirSetting(const std::uint8_t* bytes, std::size_t count) {
    return platform::Settings().SetValue(SettingsKeyPath, L"Tep", platform::ValueType::Binary,
                                         std::vector<std::uint8_t>(bytes, bytes + count));
}

std::vector<std::uint8_t> EncodeTempDirSetting(const std::wstring& path) {
    std::u16string units = platform::ToUtf16(path);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2 + 1);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        // Low byte first, so the unit 0x00E9 gives the bytes E9 then 00.
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // The text ends with one zero byte, not two. The zero-filled read buffer supplies the other
    // half of the zero unit.
    bytes.push_back(0);
    return bytes;
}

std::wstring GetTempDirectory() {
    std::vector<std::uint8_t> buffer(TempSettingLimit, 0);
    if (ReadTempDirSetting(buffer.data(), buffer.size())) {
        std::u16string units;
        // The zero-filled buffer ends the text; a full buffer ends at its end.
        for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
            char16_t unit = static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8);
            if (unit == 0) {
                break;
            }
            units.push_back(unit);
        }
        // A setting that decodes to no units, such as a single zero byte, counts as unset.
        if (!units.empty()) {
            return platform::FromUtf16(units);
        }
    }
    return PrivateTempDirectory();
}

void OpenWithShell(const std::wstring& target, const std::function<void()>& failed) {
    if (!platform::OpenWithDesktop(target, failed) && failed) {
        failed();
    }
}
