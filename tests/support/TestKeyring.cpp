#include "tests/support/TestKeyring.h"

#include <chrono>
#include <fstream>
#include <gio/gio.h>
#include <stdexcept>
#include <thread>

#include "platform/Keyring.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

CTestKeyring& CTestKeyring::Shared() {
    static CTestKeyring keyring;
    return keyring;
}

CTestKeyring::CTestKeyring() {
    for (const char* folder : {"home", "data", "run"}) {
        fs::create_directories(dir / folder);
    }
    fs::permissions(dir / "run", fs::perms::owner_all);
    // A session bus that only this test knows, on a socket in its folder;
    // no service files, so nothing is started on demand.
    std::ofstream(dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << (dir / "run").string()
        << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";
    bus = CChildProcess({"/usr/bin/dbus-daemon", "--config-file=" + (dir / "bus.conf").string(),
                         "--nofork", "--print-address=1"},
                        dir / "bus.log");
    std::string address;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; address.empty();) {
        const std::string text = ReadText(dir / "bus.log");
        if (const std::size_t end = text.find('\n'); end != std::string::npos) {
            address = text.substr(0, end);
        } else if (bus.Exited() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("dbus-daemon did not start: " + text);
        } else {
            std::this_thread::sleep_for(20ms);
        }
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // The process's session bus connection must outlive the bus quietly:
    // GLib would end the process when the bus goes away at its exit.
    if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        g_object_unref(connection);
    }
    std::ofstream(dir / "password") << "keyring-test-password";
    // The daemon reads the login password on its standard input and makes
    // (then unlocks) the login keyring with it.
    const std::string run =
        "exec env HOME='" + (dir / "home").string() + "' XDG_DATA_HOME='" +
        (dir / "data").string() + "' XDG_RUNTIME_DIR='" + (dir / "run").string() +
        "' DBUS_SESSION_BUS_ADDRESS='" + address +
        "' /usr/bin/gnome-keyring-daemon --foreground --unlock --components=secrets < '" +
        (dir / "password").string() + "'";
    keyring = CChildProcess({"/bin/sh", "-c", run}, dir / "keyring.log");
    platform::CKeyring probe;
    for (auto deadline = std::chrono::steady_clock::now() + 15s; !probe.Available();) {
        if (keyring.Exited() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("gnome-keyring-daemon did not start: " +
                                     ReadText(dir / "keyring.log"));
        }
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace testsupport
