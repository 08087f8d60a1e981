#include "platform/LaunchRisk.h"

#include <array>
#include <fstream>
#include <gio/gio.h>
#include <memory>
#include <sys/stat.h>

#include "platform/TextCodec.h"

namespace platform {
namespace {

// Types whose default handler runs the file, installs or launches
// something, with their subtypes (GIO knows the hierarchy and the aliases).
constexpr std::array RunningTypes = {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-elf",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/vnd.appimage",
    "application/x-appimage",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/x-perl",
    "application/x-ruby",
    "application/x-csh",
    "application/x-mswinurl",
};

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

bool IsRunningType(const gchar* type) {
    for (const char* running : RunningTypes) {
        if (g_content_type_is_a(type, running)) {
            return true;
        }
    }
    return false;
}

LaunchRisk Describe(const gchar* type, bool runs) {
    LaunchRisk risk;
    risk.runs = runs;
    if (GText mime{g_content_type_get_mime_type(type)}) {
        risk.mimeType = mime.get();
    }
    if (GText description{g_content_type_get_description(type)}) {
        risk.description = FromUtf8(description.get());
    }
    return risk;
}

} // namespace

LaunchRisk JudgeLaunch(const std::filesystem::path& file, bool executable) {
    // The first bytes, as much as the database's magic rules look at.
    std::array<char, 4096> head{};
    std::size_t length = 0;
    if (std::ifstream in{file, std::ios::binary}) {
        in.read(head.data(), head.size());
        length = static_cast<std::size_t>(in.gcount());
    }
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && (info.st_mode & 0111) != 0) {
        executable = true;
    }
    const std::string name = file.filename().string();
    // By the name alone (what a file manager would go by) and by name and
    // content together (what the handler may find): either may run it.
    GText byName{g_content_type_guess(name.c_str(), nullptr, 0, nullptr)};
    GText byContent{g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(head.data()),
                                         length, nullptr)};
    GText byBytes{g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()),
                                       length, nullptr)};
    for (const gchar* type : {byName.get(), byContent.get(), byBytes.get()}) {
        if (type && IsRunningType(type)) {
            return Describe(type, true);
        }
    }
    return Describe(byContent ? byContent.get() : "application/octet-stream", executable);
}

} // namespace platform
